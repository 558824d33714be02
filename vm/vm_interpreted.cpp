// vm_interpreted.cpp: the bytecode interpreter. It runs the decoded, validated records of
// vm_load.cpp, one module call at a time: a 512-slot operand stack on the machine stack,
// the program stack inside the module's data segment, and return positions on a stack of
// its own in engine memory, so that no store of the module can redirect a return. Every
// data access is masked into the data segment; computed jumps and calls must land on
// validated targets. The records keep the four fused local instructions; what runs is a
// denser form built from them at preparation: handler addresses with their operands, and
// fused runs for the common stack-machine idioms (operations with a constant or local
// operand, loop counters, loop conditions, a loop's step with its test, argument passing,
// direct calls with their last argument, returns of a local, a local set to a nested
// expression), and loops that store a constant along an array, which go round in one
// handler.

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/common.h"
#include "vm/vm_local.h"

// Internal opcodes of the interpreter's records, past the file format's.
enum : uint8_t {
	OP_LOCAL_LOAD = 60,        // LOCAL o, LOAD4
	OP_LOCAL_LOAD_CONST = 61,  // LOCAL o, LOAD4, CONST c
	OP_LOCAL_LOCAL = 62,       // LOCAL o1, LOCAL o2
	OP_LOCAL_LOCAL_LOAD = 63,  // LOCAL o1, LOCAL o2, LOAD4
	OP_END_OF_CODE = 64,       // the padding behind the last record: running into it is an error
};

// Further fused runs, in the interpreter's own form of the code only (below). Each is
// written over the first record of its run and skips the rest.
enum : int {
	VMI_LOCAL_STORE_CONST = 66,     // LOCAL o, CONST c, STORE4
	VMI_LOCAL_LOAD_ARG = 67,        // LOCAL o, LOAD4, ARG x
	VMI_CONST_ARG = 68,             // CONST c, ARG x
	VMI_CONST_CALL = 69,            // CONST p, CALL, with p a procedure
	VMI_CONST_ADD_LOAD1 = 70,       // CONST c, ADD, LOAD1 (LOAD2, LOAD4 follow)
	VMI_CONST_STORE1 = 73,          // CONST c, STORE1 (STORE2, STORE4 follow)
	VMI_SCALED_LOAD1 = 76,          // CONST s, LSH, CONST c, ADD, LOAD1 (LOAD2, LOAD4): an array element
	VMI_LOCAL_INDEX_LOAD1 = 79,     // LOCAL o, LOAD4, CONST c, ADD, LOAD1 (LOAD2, LOAD4)
	VMI_LOCAL_INDEX_STORE1 = 82,    // LOCAL o, LOAD4, CONST c, ADD, CONST v, STORE1 (STORE2, STORE4)
	VMI_LOCAL_SCALED_LOAD1 = 85,    // LOCAL o, LOAD4, ADD, CONST s, LSH, CONST c, ADD, LOAD1 (LOAD2, LOAD4):
	                                // a two-dimensional array element
	VMI_LOCAL_CONST_JUMP = 90,      // LOCAL o, LOAD4, CONST c, one of EQ .. GEU
	VMI_LOCAL_LOCAL_JUMP = 100,     // LOCAL o1, LOAD4, LOCAL o2, LOAD4, one of EQ .. GEU
	VMI_CONST_JUMP = 110,           // CONST c, one of EQ .. GEU
	// Families of the binary operations below, one handler per operation:
	VMI_CONST_BINARY = 120,         // CONST c, binary
	VMI_LOCAL_CONST_BINARY = 134,   // LOCAL o, LOAD4, CONST c, binary
	VMI_LOCAL_BINARY = 148,         // LOCAL o, LOAD4, binary
	VMI_BINARY_STORE = 162,         // binary, STORE4
	VMI_CONST_BINARY_STORE = 176,   // CONST c, binary, STORE4
	VMI_LOCAL_BINARY_STORE = 190,   // LOCAL o, LOAD4, binary, STORE4
	VMI_SET_LOCAL_CONST = 204,      // LOCAL o1, LOCAL o2, LOAD4, CONST c, binary, STORE4
	VMI_SET_LOCAL_LOCAL = 218,      // LOCAL o1, LOCAL o2, LOAD4, LOCAL o3, LOAD4, binary, STORE4
	// A loop step followed by its test of the stepped local: one of the two runs above with
	// ADD or SUB, then LOCAL o1, LOAD4, and CONST c or LOCAL o, LOAD4, and one of EQ .. GEU.
	// Each family holds ADD's ten conditions, then SUB's.
	VMI_STEP_CONST_TEST_CONST = 232,  // local = local + constant; local against a constant
	VMI_STEP_CONST_TEST_LOCAL = 252,  // local = local + constant; local against a local
	VMI_STEP_LOCAL_TEST_CONST = 272,  // local = local + local; local against a constant
	VMI_STEP_LOCAL_TEST_LOCAL = 292,  // local = local + local; local against a local
	// Arguments computed with a constant, a binary family each:
	VMI_CONST_BINARY_ARG = 312,       // CONST c, binary, ARG x
	VMI_LOCAL_CONST_BINARY_ARG = 326, // LOCAL o, LOAD4, CONST c, binary, ARG x
	// Returns of a computed value:
	VMI_RETURN_LOCAL = 340,           // LOCAL o, LOAD4, LEAVE n
	VMI_LOCAL_BINARY_RETURN = 341,    // LOCAL o, LOAD4, binary, LEAVE n (a binary family)
	// A local set to a nested expression of three locals and a constant,
	// LOCAL d, LOCAL s, LOAD4, LOCAL x, LOAD4, LOCAL y, LOAD4, CONST c, op1, op2, op3, STORE4,
	// that is d = s op3 (x op2 (y op1 c)), op1 and op2 integer operations. A sum (ADD as op3)
	// of a shift or mask (op1) combined by ADD, SUB, BAND, BOR or BXOR (op2) has a handler for
	// each pair (kSumInner, kSumOuter); else the pair is a function of its own
	// (kNestedPairs), then a jump to op3's tail.
	VMI_SET_LOCAL_NESTED = 356,
	VMI_SET_LOCAL_NESTED_ADD = 357,
	// A loop that stores a constant at a local index (VMI_LOCAL_INDEX_STORE1 and its
	// followers), then steps the loop's local and tests it, jumping back to the store: the
	// whole loop runs in a function made for its store size, ADD or SUB and condition.
	VMI_LOOP_INDEX_STORE = 377,
	// The last argument of a direct call, with the call (CONST p, CALL, p a procedure):
	VMI_ARG_CALL = 378,                    // ARG x
	VMI_LOCAL_LOAD_ARG_CALL = 379,         // LOCAL o, LOAD4, ARG x
	VMI_CONST_ARG_CALL = 380,              // CONST c, ARG x
	VMI_CONST_BINARY_ARG_CALL = 381,       // CONST c, ADD or SUB, ARG x
	VMI_LOCAL_CONST_BINARY_ARG_CALL = 383, // LOCAL o, LOAD4, CONST c, ADD or SUB, ARG x
	// The sum or difference of two locals, pushed:
	VMI_LOCAL_LOCAL_BINARY = 385,          // LOCAL o1, LOAD4, LOCAL o2, LOAD4, ADD or SUB
	// A local's address pushed for the result of a call (x = f(...)), then its first argument
	// from a local, alone or with a constant added or subtracted; each also with the call
	// behind it when that argument is the only one:
	VMI_ADDR_LOCAL_LOAD_ARG = 387,         // LOCAL d, LOCAL o, LOAD4, ARG x
	VMI_ADDR_LOCAL_LOAD_ARG_CALL = 388,
	VMI_ADDR_LOCAL_CONST_BINARY_ARG = 389, // LOCAL d, LOCAL o, LOAD4, CONST c, ADD or SUB, ARG x
	VMI_ADDR_LOCAL_CONST_BINARY_ARG_CALL = 391,
	VMI_KINDS = 393
};

// The binary operations that fuse with a constant or local operand (no faults possible),
// in the order of their handlers: a is the second value, b the top.
#define VM_FUSED_BINARIES(X)                                                                            \
	X(OP_ADD, (int32_t)((uint32_t)a + (uint32_t)b))                                                     \
	X(OP_SUB, (int32_t)((uint32_t)a - (uint32_t)b))                                                     \
	X(OP_MULI, (int32_t)((uint32_t)a * (uint32_t)b))                                                    \
	X(OP_MULU, (int32_t)((uint32_t)a * (uint32_t)b))                                                    \
	X(OP_BAND, a &b) X(OP_BOR, a | b) X(OP_BXOR, a ^ b) X(OP_LSH, (int32_t)((uint32_t)a << (b & 31)))   \
	X(OP_RSHI, a >> (b & 31)) X(OP_RSHU, (int32_t)((uint32_t)a >> (b & 31)))                            \
	X(OP_ADDF, VM_FloatResult(a, b, VM_Float(a) + VM_Float(b)))                                          \
	X(OP_SUBF, VM_FloatResult(a, b, VM_Float(a) - VM_Float(b)))                                          \
	X(OP_MULF, VM_FloatResult(a, b, VM_Float(a) * VM_Float(b)))                                          \
	X(OP_DIVF, VM_FloatResult(a, b, VM_Float(a) / VM_Float(b)))
constexpr uint8_t kFusedBinaries[] = {OP_ADD,  OP_SUB,  OP_MULI, OP_MULU, OP_BAND, OP_BOR,  OP_BXOR,
                                      OP_LSH,  OP_RSHI, OP_RSHU, OP_ADDF, OP_SUBF, OP_MULF, OP_DIVF};
static_assert(VMI_LOCAL_CONST_BINARY - VMI_CONST_BINARY == sizeof(kFusedBinaries));
static_assert(kFusedBinaries[0] == OP_ADD && kFusedBinaries[1] == OP_SUB);  // the loop steps' two
static_assert(VMI_SET_LOCAL_LOCAL + sizeof(kFusedBinaries) <= VMI_STEP_CONST_TEST_CONST);
static_assert(VMI_LOCAL_CONST_BINARY_ARG + sizeof(kFusedBinaries) <= VMI_RETURN_LOCAL);
static_assert(VMI_LOCAL_BINARY_RETURN + sizeof(kFusedBinaries) <= VMI_SET_LOCAL_NESTED);
static_assert(kFusedBinaries[9] == OP_RSHU && kFusedBinaries[10] == OP_ADDF);  // ten integer ones first

// The sums of a nested set with a handler of their own, y op1 c being a shift or a mask and
// op2 combining it with x: each handler costs the interpreter's compilation (under the
// sanitizers several seconds), so only these twenty. Their names, with an argument passed
// through, for the handlers of each pair.
constexpr uint8_t kSumInner[] = {OP_LSH, OP_RSHI, OP_RSHU, OP_BAND};
constexpr uint8_t kSumOuter[] = {OP_ADD, OP_SUB, OP_BAND, OP_BOR, OP_BXOR};
#define VM_SUM_INNER_NAMES(X, p) X(p, OP_LSH) X(p, OP_RSHI) X(p, OP_RSHU) X(p, OP_BAND)
#define VM_SUM_OUTER_NAMES(X, p) X(p, OP_ADD) X(p, OP_SUB) X(p, OP_BAND) X(p, OP_BOR) X(p, OP_BXOR)
constexpr int VM_IndexIn(const uint8_t *list, int n, int op) {
	for (int k = 0; k < n; k++) {
		if (list[k] == op)
			return k;
	}
	return -1;
}
constexpr int VM_SumPair(int op1, int op2) {
	const int inner = VM_IndexIn(kSumInner, (int)sizeof(kSumInner), op1);
	const int outer = VM_IndexIn(kSumOuter, (int)sizeof(kSumOuter), op2);
	return inner >= 0 && outer >= 0 ? inner * (int)sizeof(kSumOuter) + outer : -1;
}
static_assert(VMI_SET_LOCAL_NESTED_ADD + sizeof(kSumInner) * sizeof(kSumOuter) <= VMI_LOOP_INDEX_STORE &&
              VMI_LOOP_INDEX_STORE < VMI_KINDS);

// The integer conditional jumps, EQ .. GEU in opcode order.
#define VM_INT_CONDITIONS(X)                                                                            \
	X(OP_EQ, a == b) X(OP_NE, a != b) X(OP_LTI, a < b) X(OP_LEI, a <= b) X(OP_GTI, a > b)               \
	X(OP_GEI, a >= b) X(OP_LTU, (uint32_t)a < (uint32_t)b) X(OP_LEU, (uint32_t)a <= (uint32_t)b)        \
	X(OP_GTU, (uint32_t)a > (uint32_t)b) X(OP_GEU, (uint32_t)a >= (uint32_t)b)
static_assert(OP_GEU - OP_EQ == 9);

// The interpreter's own form of the code: one 16-byte record per instruction, at the same
// index (so return positions and jump targets need no translation), holding its handler's
// address and its operands. Dispatch is then one indirect jump with no table lookup and no
// decoding. A fused run is written over its first record; the records it covers keep their
// plain form (a stray entry there would still run correctly) and lend it their operands.
// It lives behind the module's instruction records, in the same hunk block.
struct vmCode_t {
	const void *handler;
	int32_t a;  // the instruction's value; a fused run's first operand
	int32_t b;  // a fused run's second operand; an ENTER's largest depth in slots
};
static_assert(sizeof(vmCode_t) == 16);

// An entry of the return stack (vm_t::returnStack): the record to go back to, kept as a
// pointer so that a return dispatches without rebuilding it from an index (null marks the
// end of a module call), and the caller's program stack, which the callee's LEAVE must
// restore.
struct vmReturn_t {
	const vmCode_t *pc;
	int32_t programStack;
};
static_assert(sizeof(vmReturn_t) == 16);

static vmCode_t *VM_InterpCode(const vm_t *vm) {
	const size_t records = (size_t)vm->instructionCount + VM_INSTRUCTION_PAD;
	return (vmCode_t *)((byte *)vm->codeBase + records * sizeof(vmInstruction_t));
}

static int VM_Interpret(vm_t *vm, int nargs, int32_t *args, const void *const **labels);

constexpr int OPSTACK_SLOTS = 512;

static inline int32_t VM_Read4(const byte *p) {
	int32_t v;
	memcpy(&v, p, 4);
	return v;
}
static inline void VM_Write4(byte *p, int32_t v) {
	memcpy(p, &v, 4);
}
static inline float VM_Float(int32_t v) {
	float f;
	memcpy(&f, &v, 4);
	return f;
}
static inline int32_t VM_Bits(float f) {
	int32_t v;
	memcpy(&v, &f, 4);
	return v;
}
// The bits of r, the result of a float operation on a (the second value) and b (the top),
// with a NaN given the bits translated code gives in every build: the processor's rule,
// the first NaN operand made quiet (a before b), else its default NaN. Compiled C may
// swap the operands of + and *, and so which NaN comes out. Costs one compare unless r is
// a NaN.
static inline int32_t VM_FloatResult(int32_t a, int32_t b, float r) {
	if (r == r)
		return VM_Bits(r);
	constexpr uint32_t exponent = 0x7f800000u, quiet = 0x00400000u;
	if (((uint32_t)a & 0x7fffffffu) > exponent)
		return (int32_t)((uint32_t)a | quiet);
	if (((uint32_t)b & 0x7fffffffu) > exponent)
		return (int32_t)((uint32_t)b | quiet);
	return (int32_t)0xffc00000u;
}

// Truncation toward zero; NaN and values outside the 32-bit range give the smallest integer.
static inline int32_t VM_FloatToInt(float f) {
	if (!(f >= -2147483648.0f && f < 2147483648.0f))
		return INT32_MIN;
	return (int32_t)f;
}

// Each fused binary operation as a function of its opcode, for handlers made for a
// combination of operations.
template <int Op>
int32_t VM_Binary(int32_t a, int32_t b);
#define VM_BINARY_FUNCTION(opc, expr)                   \
	template <>                                         \
	inline int32_t VM_Binary<opc>(int32_t a, int32_t b) { \
		return (expr);                                  \
	}
VM_FUSED_BINARIES(VM_BINARY_FUNCTION)
#undef VM_BINARY_FUNCTION

template <int Op>
bool VM_Condition(int32_t a, int32_t b);
#define VM_CONDITION_FUNCTION(opc, cond)                 \
	template <>                                          \
	inline bool VM_Condition<opc>(int32_t a, int32_t b) { \
		return (cond);                                   \
	}
VM_INT_CONDITIONS(VM_CONDITION_FUNCTION)
#undef VM_CONDITION_FUNCTION

// The inner pair of a nested set, x op2 (y op1 c), one function for each pair of integer
// operations at op1 * 10 + op2: called through the table, so that a hundred combinations
// cost one handler.
template <int Op1, int Op2>
static int32_t VM_NestedPair(int32_t x, int32_t y, int32_t c) {
	return VM_Binary<Op2>(x, VM_Binary<Op1>(y, c));
}
typedef int32_t (*vmNestedPair_t)(int32_t x, int32_t y, int32_t c);
template <size_t... N>
static constexpr std::array<vmNestedPair_t, sizeof...(N)> VM_NestedPairs(std::index_sequence<N...>) {
	return {&VM_NestedPair<kFusedBinaries[N / 10], kFusedBinaries[N % 10]>...};
}
static constexpr auto kNestedPairs = VM_NestedPairs(std::make_index_sequence<100>());

// ---- Preparation -----------------------------------------------------------------------------------

static void VM_FuseInstructions(vmInstruction_t *buf, int count) {
	for (int i = 0; i < count; i++) {
		vmInstruction_t *in = &buf[i];
		if (in[0].op != OP_LOCAL)
			continue;
		if (in[1].op == OP_LOAD4) {
			if (in[2].op == OP_CONST) {
				in[0].op = OP_LOCAL_LOAD_CONST;
				i += 2;
			} else {
				in[0].op = OP_LOCAL_LOAD;
				i += 1;
			}
		} else if (in[1].op == OP_LOCAL) {
			if (in[2].op == OP_LOAD4) {
				in[0].op = OP_LOCAL_LOCAL_LOAD;
				i += 2;
			} else {
				in[0].op = OP_LOCAL_LOCAL;
				i += 1;
			}
		}
	}
}

static int VM_FusedBinary(int op) {
	for (int n = 0; n < (int)sizeof(kFusedBinaries); n++) {
		if (kFusedBinaries[n] == op)
			return n;
	}
	return -1;
}

static int VM_IntCondition(int op) {
	return op >= OP_EQ && op <= OP_GEU ? op - OP_EQ : -1;
}

// Whether the records from k are CONST p, CALL with p a procedure: the checks of a computed
// call, made once, since the code does not change.
static bool VM_DirectCall(const vmInstruction_t *buf, int count, int k) {
	const int p = buf[k].value;
	return buf[k].op == OP_CONST && buf[k + 1].op == OP_CALL && p >= 0 && p < count && buf[p].op == OP_ENTER &&
	       buf[p].jused;
}
// The operands of a direct call's handler (call_const), in the spare ones of its two records:
// the return index in the CONST's, the callee's frame size and largest depth in the CALL's.
static void VM_SetDirectCall(const vmInstruction_t *buf, vmCode_t *code, int k) {
	const int p = buf[k].value;
	code[k].b = k + 2;
	code[k + 1].a = buf[p].value;
	code[k + 1].b = buf[p].opStack >> 2;
}

// Builds the interpreter's form from the validated, not yet fused records. A run is fused
// only when none of the records it covers is a jump target, so every way into the code
// (jumps, computed jumps, returns behind a CALL) still lands on the start of a run. The
// runs chosen are the stack-machine idioms of compiled loops: address arithmetic with a
// constant, loop counters, loop conditions and argument passing.
static void VM_DecodeInstructions(const vmInstruction_t *buf, int count, vmCode_t *code, const void *const *labels) {
	for (int i = 0; i < count + VM_INSTRUCTION_PAD; i++) {
		int op = i < count ? (int)buf[i].op : (int)OP_END_OF_CODE;
		// Numbers past the file format come only from the patch table: the four record
		// fusions keep their meaning, anything further means nothing, as before.
		if (op > OP_END_OF_CODE)
			op = OP_UNDEF;
		code[i].handler = labels[op];
		code[i].a = i < count ? buf[i].value : 0;
		code[i].b = 0;
		if (op == OP_ENTER)
			code[i].b = buf[i].opStack >> 2;
		else if (op == OP_LOCAL_LOAD_CONST)
			code[i].b = buf[i + 2].value;
		else if (op == OP_LOCAL_LOCAL || op == OP_LOCAL_LOCAL_LOAD)
			code[i].b = buf[i + 1].value;
	}

	int store = -1, storeSize = 0;  // the run just made, when it stores at a local index
	for (int i = 0; i < count;) {
		auto op = [&](int k) { return i + k < count ? (int)buf[i + k].op : -1; };
		auto value = [&](int k) { return buf[i + k].value; };
		int kind = -1, len = 1, a = 0, b = 0;
		const int bin1 = VM_FusedBinary(op(1));
		if (op(0) == OP_LOCAL) {
			const int o = value(0);
			const int bin2 = VM_FusedBinary(op(2));
			const int op1 = VM_FusedBinary(op(8)), op2 = VM_FusedBinary(op(9));
			if (op(1) == OP_LOCAL && op(2) == OP_LOAD4 && op(3) == OP_LOCAL && op(4) == OP_LOAD4 &&
			    op(5) == OP_LOCAL && op(6) == OP_LOAD4 && op(7) == OP_CONST && op1 >= 0 && op1 < 10 &&
			    op2 >= 0 && op2 < 10 && VM_FusedBinary(op(10)) >= 0 && op(11) == OP_STORE4) {
				const int sum = op(10) == OP_ADD ? VM_SumPair(op(8), op(9)) : -1;
				kind = sum >= 0 ? VMI_SET_LOCAL_NESTED_ADD + sum : (int)VMI_SET_LOCAL_NESTED;
				len = 12, a = o, b = value(1);
			} else if (op(1) == OP_LOCAL && op(2) == OP_LOAD4 && op(3) == OP_CONST && VM_FusedBinary(op(4)) >= 0 &&
			    op(5) == OP_STORE4) {
				kind = VMI_SET_LOCAL_CONST + VM_FusedBinary(op(4)), len = 6, a = o, b = value(1);
			} else if (op(1) == OP_LOCAL && op(2) == OP_LOAD4 && op(3) == OP_LOCAL && op(4) == OP_LOAD4 &&
			           VM_FusedBinary(op(5)) >= 0 && op(6) == OP_STORE4) {
				kind = VMI_SET_LOCAL_LOCAL + VM_FusedBinary(op(5)), len = 7, a = o, b = value(1);
			} else if (op(1) == OP_LOAD4 && op(2) == OP_LOCAL && op(3) == OP_LOAD4 && VM_IntCondition(op(4)) >= 0) {
				kind = VMI_LOCAL_LOCAL_JUMP + VM_IntCondition(op(4)), len = 5, a = o, b = value(2);
			} else if (op(1) == OP_LOAD4 && op(2) == OP_LOCAL && op(3) == OP_LOAD4 && (op(4) == OP_ADD || op(4) == OP_SUB)) {
				kind = VMI_LOCAL_LOCAL_BINARY + VM_FusedBinary(op(4)), len = 5, a = o, b = value(2);
			} else if (op(1) == OP_LOCAL && op(2) == OP_LOAD4 && op(3) == OP_ARG) {
				kind = VMI_ADDR_LOCAL_LOAD_ARG, len = 4, a = o, b = value(1);
			} else if (op(1) == OP_LOCAL && op(2) == OP_LOAD4 && op(3) == OP_CONST && (op(4) == OP_ADD || op(4) == OP_SUB) &&
			           op(5) == OP_ARG) {
				kind = VMI_ADDR_LOCAL_CONST_BINARY_ARG + VM_FusedBinary(op(4)), len = 6, a = o, b = value(1);
			} else if (op(1) == OP_LOAD4 && op(2) == OP_CONST && VM_IntCondition(op(3)) >= 0) {
				kind = VMI_LOCAL_CONST_JUMP + VM_IntCondition(op(3)), len = 4, a = o, b = value(2);
			} else if (op(1) == OP_LOAD4 && op(2) == OP_ADD && op(3) == OP_CONST && op(4) == OP_LSH &&
			           op(5) == OP_CONST && op(6) == OP_ADD && op(7) >= OP_LOAD1 && op(7) <= OP_LOAD4) {
				kind = VMI_LOCAL_SCALED_LOAD1 + op(7) - OP_LOAD1, len = 8, a = o, b = value(3);
			} else if (op(1) == OP_LOAD4 && op(2) == OP_CONST && op(3) == OP_ADD && op(4) == OP_CONST &&
			           op(5) >= OP_STORE1 && op(5) <= OP_STORE4) {
				kind = VMI_LOCAL_INDEX_STORE1 + op(5) - OP_STORE1, len = 6, a = o, b = value(2);
			} else if (op(1) == OP_LOAD4 && op(2) == OP_CONST && op(3) == OP_ADD && op(4) >= OP_LOAD1 &&
			           op(4) <= OP_LOAD4) {
				kind = VMI_LOCAL_INDEX_LOAD1 + op(4) - OP_LOAD1, len = 5, a = o, b = value(2);
			} else if (op(1) == OP_LOAD4 && op(2) == OP_CONST && VM_FusedBinary(op(3)) >= 0 && op(4) == OP_ARG) {
				kind = VMI_LOCAL_CONST_BINARY_ARG + VM_FusedBinary(op(3)), len = 5, a = o, b = value(2);
			} else if (op(1) == OP_LOAD4 && op(2) == OP_CONST && VM_FusedBinary(op(3)) >= 0) {
				kind = VMI_LOCAL_CONST_BINARY + VM_FusedBinary(op(3)), len = 4, a = o, b = value(2);
			} else if (op(1) == OP_LOAD4 && op(2) == OP_CONST) {
				kind = OP_LOCAL_LOAD_CONST, len = 3, a = o, b = value(2);
			} else if (op(1) == OP_LOAD4 && op(2) == OP_ARG) {
				kind = VMI_LOCAL_LOAD_ARG, len = 3, a = o, b = value(2);
			} else if (op(1) == OP_LOAD4 && bin2 >= 0 && op(3) == OP_LEAVE) {
				kind = VMI_LOCAL_BINARY_RETURN + bin2, len = 4, a = o;
			} else if (op(1) == OP_LOAD4 && op(2) == OP_LEAVE) {
				kind = VMI_RETURN_LOCAL, len = 3, a = o;
			} else if (op(1) == OP_LOAD4 && bin2 >= 0 && op(3) == OP_STORE4) {
				kind = VMI_LOCAL_BINARY_STORE + bin2, len = 4, a = o;
			} else if (op(1) == OP_LOAD4 && bin2 >= 0) {
				kind = VMI_LOCAL_BINARY + bin2, len = 3, a = o;
			} else if (op(1) == OP_LOAD4) {
				kind = OP_LOCAL_LOAD, len = 2, a = o;
			} else if (op(1) == OP_CONST && op(2) == OP_STORE4) {
				kind = VMI_LOCAL_STORE_CONST, len = 3, a = o, b = value(1);
			} else if (op(1) == OP_LOCAL && op(2) == OP_LOAD4) {
				kind = OP_LOCAL_LOCAL_LOAD, len = 3, a = o, b = value(1);
			} else if (op(1) == OP_LOCAL) {
				kind = OP_LOCAL_LOCAL, len = 2, a = o, b = value(1);
			}
		} else if (op(0) == OP_CONST) {
			const int c = value(0);
			if (op(1) == OP_LSH && op(2) == OP_CONST && op(3) == OP_ADD && op(4) >= OP_LOAD1 && op(4) <= OP_LOAD4) {
				kind = VMI_SCALED_LOAD1 + op(4) - OP_LOAD1, len = 5, a = c, b = value(2);
			} else if (op(1) == OP_ADD && op(2) >= OP_LOAD1 && op(2) <= OP_LOAD4) {
				kind = VMI_CONST_ADD_LOAD1 + op(2) - OP_LOAD1, len = 3, a = c;
			} else if (VM_IntCondition(op(1)) >= 0) {
				kind = VMI_CONST_JUMP + VM_IntCondition(op(1)), len = 2, a = c, b = value(1);
			} else if (bin1 >= 0 && op(2) == OP_ARG) {
				kind = VMI_CONST_BINARY_ARG + bin1, len = 3, a = c;
			} else if (bin1 >= 0 && op(2) == OP_STORE4) {
				kind = VMI_CONST_BINARY_STORE + bin1, len = 3, a = c;
			} else if (bin1 >= 0) {
				kind = VMI_CONST_BINARY + bin1, len = 2, a = c;
			} else if (op(1) >= OP_STORE1 && op(1) <= OP_STORE4) {
				kind = VMI_CONST_STORE1 + op(1) - OP_STORE1, len = 2, a = c;
			} else if (op(1) == OP_ARG) {
				kind = VMI_CONST_ARG, len = 2, a = c, b = value(1);
			} else if (op(1) == OP_CALL && VM_DirectCall(buf, count, i)) {
				kind = VMI_CONST_CALL, len = 2, a = c, b = i + 2;
			}
		} else if (VM_FusedBinary(op(0)) >= 0 && op(1) == OP_STORE4) {
			kind = VMI_BINARY_STORE + VM_FusedBinary(op(0)), len = 2;
		} else if (op(0) == OP_ARG) {
			kind = VMI_ARG_CALL, len = 1, a = value(0);  // only with the call behind it (below)
		}
		for (int k = 1; kind >= 0 && k < len; k++) {
			if (buf[i + k].jused)
				kind = -1;
		}
		// The last argument of a call runs with the call when the call is direct: the
		// argument's handler then goes on into the call's, saving a dispatch per call.
		if (kind >= 0 && op(len) == OP_CONST && op(len + 1) == OP_CALL && !buf[i + len].jused &&
		    !buf[i + len + 1].jused && VM_DirectCall(buf, count, i + len)) {
			const int add = bin1 == 0 || bin1 == 1 ? bin1 : -1;  // ADD or SUB
			const int bin3 = VM_FusedBinary(op(3)), bin4 = VM_FusedBinary(op(4));
			int call = -1;
			if (kind == VMI_ARG_CALL)
				call = VMI_ARG_CALL;
			else if (kind == VMI_LOCAL_LOAD_ARG)
				call = VMI_LOCAL_LOAD_ARG_CALL;
			else if (kind == VMI_CONST_ARG)
				call = VMI_CONST_ARG_CALL;
			else if (kind == VMI_CONST_BINARY_ARG + bin1 && add >= 0)
				call = VMI_CONST_BINARY_ARG_CALL + add;
			else if (kind == VMI_LOCAL_CONST_BINARY_ARG + bin3 && (bin3 == 0 || bin3 == 1))
				call = VMI_LOCAL_CONST_BINARY_ARG_CALL + bin3;
			else if (kind == VMI_ADDR_LOCAL_LOAD_ARG)
				call = VMI_ADDR_LOCAL_LOAD_ARG_CALL;
			else if (kind == VMI_ADDR_LOCAL_CONST_BINARY_ARG + bin4 && (bin4 == 0 || bin4 == 1))
				call = VMI_ADDR_LOCAL_CONST_BINARY_ARG_CALL + bin4;
			if (call >= 0) {
				kind = call;
				VM_SetDirectCall(buf, code, i + len);
				len += 2;
			}
		}
		if (kind == VMI_ARG_CALL && len == 1)
			kind = -1;
		// A loop step (i = i + 1) is nearly always followed by the loop's test of i. Their
		// fused form runs both and compares the stepped value it holds instead of reading
		// it back from the frame, saving a dispatch and a store-to-load wait per iteration.
		// The test usually is a jump target (the loop is entered there), so its records are
		// not covered: they keep their own fused form, and the step's handler reads the
		// test's operands from their plain records. Only ADD and SUB steps fuse this way.
		const int step = len == 6 && (kind == VMI_SET_LOCAL_CONST || kind == VMI_SET_LOCAL_CONST + 1)   ? 0
		                 : len == 7 && (kind == VMI_SET_LOCAL_LOCAL || kind == VMI_SET_LOCAL_LOCAL + 1) ? 1
		                                                                                               : -1;
		if (step >= 0 && op(len) == OP_LOCAL && value(len) == value(0) && op(len + 1) == OP_LOAD4) {
			const int sub = kind - (step ? VMI_SET_LOCAL_LOCAL : VMI_SET_LOCAL_CONST);
			int test = -1;
			if (op(len + 2) == OP_CONST && VM_IntCondition(op(len + 3)) >= 0 && !buf[i + len + 1].jused &&
			    !buf[i + len + 2].jused && !buf[i + len + 3].jused)
				test = step ? VMI_STEP_LOCAL_TEST_CONST : VMI_STEP_CONST_TEST_CONST,
				test += 10 * sub + VM_IntCondition(op(len + 3));
			else if (op(len + 2) == OP_LOCAL && op(len + 3) == OP_LOAD4 && VM_IntCondition(op(len + 4)) >= 0 &&
			         !buf[i + len + 1].jused && !buf[i + len + 2].jused && !buf[i + len + 3].jused &&
			         !buf[i + len + 4].jused)
				test = step ? VMI_STEP_LOCAL_TEST_LOCAL : VMI_STEP_CONST_TEST_LOCAL,
				test += 10 * sub + VM_IntCondition(op(len + 4));
			if (test >= 0)
				kind = test;
		}
		if (kind < 0) {
			store = -1;
			i++;
			continue;
		}
		if (kind == VMI_CONST_CALL)
			VM_SetDirectCall(buf, code, i);
		// A nested set's pair of operations and its last one, in the spare operands of their
		// own records, where no handler holds them.
		if (kind == VMI_SET_LOCAL_NESTED) {
			code[i + 8].b = VM_FusedBinary(op(8)) * 10 + VM_FusedBinary(op(9));
			code[i + 10].b = VM_FusedBinary(op(10));
		}
		// A loop of a constant stored at a local index (an array cleared or filled), stepped
		// and tested straight after, goes round in one function, with no dispatch per element,
		// until the test fails. Whether the step and the test take a constant or a local, and
		// the loop's function, go in the spare operands of the store's second and third records.
		const int form = kind - VMI_STEP_CONST_TEST_CONST;
		if (form >= 0 && form < 80 && store >= 0 && store + 6 == i) {
			const bool testLocal = form / 20 % 2 == 1;
			if (value(len + (testLocal ? 4 : 3)) == store) {
				code[store].handler = labels[VMI_LOOP_INDEX_STORE];
				code[store + 1].b = form / 20;
				code[store + 2].b = storeSize * 20 + form % 20;
			}
		}
		store = -1;
		if (kind >= VMI_LOCAL_INDEX_STORE1 && kind < VMI_LOCAL_INDEX_STORE1 + 3)
			store = i, storeSize = kind - VMI_LOCAL_INDEX_STORE1;
		code[i].handler = labels[kind];
		code[i].a = a;
		code[i].b = b;
		i += len;
	}
}

bool VM_PrepareInterpreter2(vm_t *vm, vmHeader_t *header) {
	const int count = header->instructionCount;
	// The records, then the interpreter's form of the same instructions (VM_InterpCode).
	const int64_t records = (int64_t)count + VM_INSTRUCTION_PAD;
	const int64_t bytes = records * (int64_t)(sizeof(vmInstruction_t) + sizeof(vmCode_t));
	if (bytes > 0x7fffffff) {
		Com_Printf("VM_PrepareInterpreter2 error: %i instructions are too many\n", count);
		return false;
	}
	vmInstruction_t *buf = (vmInstruction_t *)Hunk_Alloc((int)bytes, h_high);
	const byte *code = (const byte *)header + header->codeOffset;
	const char *error = VM_LoadInstructions(code, header->codeLength, count, buf);
	if (!error)
		error = VM_CheckInstructions(buf, count, vm->jumpTableTargets, vm->numJumpTableTargets, vm->exactDataLength);
	if (error) {
		Com_Printf("VM_PrepareInterpreter2 error: %s\n", error);
		return false;
	}
	VM_ReplaceInstructions(vm, buf);

	int32_t *procOf = (int32_t *)Hunk_Alloc(count * 4, h_high);
	int proc = -1;
	for (int i = 0; i < count; i++) {
		if (buf[i].op == OP_ENTER)
			proc = i;
		procOf[i] = proc;
		if (buf[i].op == OP_LEAVE && buf[i].endp)
			proc = -1;
	}
	const void *const *labels = nullptr;
	VM_Interpret(nullptr, 0, nullptr, &labels);
	VM_DecodeInstructions(buf, count, (vmCode_t *)(buf + records), labels);
	VM_FuseInstructions(buf, count);
	for (int i = count; i < count + VM_INSTRUCTION_PAD; i++)
		buf[i].op = OP_END_OF_CODE;

	vm->codeBase = buf;
	vm->procOf = procOf;
	vm->returnStackSize = VM_RETURN_STACK_ENTRIES;
	vm->returnStack = (vmReturn_t *)Hunk_Alloc(VM_RETURN_STACK_ENTRIES * (int)sizeof(vmReturn_t), h_high);
	vm->returnDepth = 0;
	return true;
}

// ---- Diagnostics -----------------------------------------------------------------------------------

void VM_StackTrace(vm_t *vm, int programCounter, int programStack) {
	int count = 0;
	do {
		Com_Printf("%s\n", VM_ValueToSymbol(vm, programCounter));
		const uint32_t frame = (uint32_t)programStack & vm->dataMask;
		programStack = VM_Read4(vm->dataBase + ((frame + 4) & vm->dataMask));
		programCounter = VM_Read4(vm->dataBase + (((uint32_t)programStack) & vm->dataMask));
	} while (programCounter != -1 && ++count < 32);
}

const char *VM_Indent(vm_t *vm) {
	static const char spaces[] = "                                        ";  // 40
	int n = vm->callLevel * 2;
	if (n > 40)
		n = 40;
	return spaces + 40 - n;
}

// ---- Execution ---------------------------------------------------------------------------------------

// A bound on the dispatches of one run, for the fuzz build only: an image that loops for
// ever is then skipped instead of hanging the fuzzer.
int64_t vm_instructionBudget = -1;

#ifdef LF_VM_INSTRUCTION_BUDGET
#define VM_SPEND_INSTRUCTION()                                                      \
	do {                                                                            \
		if (vm_instructionBudget > 0 && --vm_instructionBudget == 0)                \
			Com_Error(ERR_DROP, "VM instruction budget used up");                   \
	} while (0)
#else
#define VM_SPEND_INSTRUCTION() do {} while (0)
#endif

// A loop storing a constant at a local index (pc is the store's record), then stepping and
// testing the loop's local with the records behind it, exactly as the store's and the step's
// own handlers would, round until the test fails; returns the records run past. The step's
// operand and the test's bound are each a frame word or the constant in its record, read
// through a pointer set once. One function for each store size, ADD or SUB and condition.
template <int Size, bool Sub, int Cond>
static int VM_LoopStore(byte *data, uint32_t mask, int32_t ps, const vmCode_t *pc) {
	auto frame = [&](int32_t o) { return data + ((uint32_t)(ps + o) & mask); };
	const vmCode_t *const st = pc + 6;
	const bool stepLocal = pc[1].b >= 2, testLocal = pc[1].b % 2 == 1;
	const int stepLen = stepLocal ? 7 : 6;
	const byte *const by = stepLocal ? frame(st[3].a) : (const byte *)&st[3].a;
	const byte *const bound = testLocal ? frame(st[stepLen + 2].a) : (const byte *)&st[stepLen + 2].a;
	const byte *const index = frame(pc->a);
	const byte *const source = frame(st->b);
	byte *const stepped = frame(st->a);
	const uint32_t base = (uint32_t)pc->b;
	const int32_t value = pc[4].a;
	for (;;) {
		byte *const to = data + (((uint32_t)VM_Read4(index) + base) & mask);
		if (Size == 1) {
			*to = (byte)value;
		} else if (Size == 2) {
			const uint16_t half = (uint16_t)value;
			memcpy(to, &half, 2);
		} else {
			VM_Write4(to, value);
		}
		const uint32_t s = (uint32_t)VM_Read4(source), k = (uint32_t)VM_Read4(by);
		const int32_t v = (int32_t)(Sub ? s - k : s + k);
		VM_Write4(stepped, v);
		if (!VM_Condition<Cond>(v, VM_Read4(bound)))
			return 6 + stepLen + (testLocal ? 5 : 4);
		VM_SPEND_INSTRUCTION();
	}
}
typedef int (*vmLoopStore_t)(byte *data, uint32_t mask, int32_t ps, const vmCode_t *pc);
// At size * 20 + 10 * sub + condition, sizes 1, 2 and 4 bytes.
template <size_t... N>
static constexpr std::array<vmLoopStore_t, sizeof...(N)> VM_LoopStores(std::index_sequence<N...>) {
	return {&VM_LoopStore<N / 20 == 2 ? 4 : (int)(N / 20) + 1, N % 20 >= 10, OP_EQ + (int)(N % 10)>...};
}
static constexpr auto kLoopStores = VM_LoopStores(std::make_index_sequence<60>());

// One module call. Dispatch is direct threading: each record holds its handler's address.
// The top of the operand stack lives in `tos`, the slots below it in `stack`, so that most
// instructions touch memory once. sp points at the top slot: slot 1 is the empty stack.
// With `labels` set it only hands out its table of handler addresses (for the decoder).
static int VM_Interpret(vm_t *vm, int nargs, int32_t *args, const void *const **labels) {
	static const void *dispatch[VMI_KINDS];
	static const void *nestedTails[sizeof(kFusedBinaries)];  // a nested set's last operation
	if (!dispatch[0]) {
		for (const void *&d : dispatch)
			d = &&op_nothing;
#define VM_LABEL(op) dispatch[op] = &&l_##op;
		VM_LABEL(OP_IGNORE) VM_LABEL(OP_BREAK) VM_LABEL(OP_ENTER) VM_LABEL(OP_LEAVE) VM_LABEL(OP_CALL)
		VM_LABEL(OP_PUSH) VM_LABEL(OP_POP) VM_LABEL(OP_CONST) VM_LABEL(OP_LOCAL) VM_LABEL(OP_JUMP)
		VM_LABEL(OP_EQ) VM_LABEL(OP_NE) VM_LABEL(OP_LTI) VM_LABEL(OP_LEI) VM_LABEL(OP_GTI) VM_LABEL(OP_GEI)
		VM_LABEL(OP_LTU) VM_LABEL(OP_LEU) VM_LABEL(OP_GTU) VM_LABEL(OP_GEU) VM_LABEL(OP_EQF) VM_LABEL(OP_NEF)
		VM_LABEL(OP_LTF) VM_LABEL(OP_LEF) VM_LABEL(OP_GTF) VM_LABEL(OP_GEF) VM_LABEL(OP_LOAD1) VM_LABEL(OP_LOAD2)
		VM_LABEL(OP_LOAD4) VM_LABEL(OP_STORE1) VM_LABEL(OP_STORE2) VM_LABEL(OP_STORE4) VM_LABEL(OP_ARG)
		VM_LABEL(OP_BLOCK_COPY) VM_LABEL(OP_SEX8) VM_LABEL(OP_SEX16) VM_LABEL(OP_NEGI) VM_LABEL(OP_ADD)
		VM_LABEL(OP_SUB) VM_LABEL(OP_DIVI) VM_LABEL(OP_DIVU) VM_LABEL(OP_MODI) VM_LABEL(OP_MODU) VM_LABEL(OP_MULI)
		VM_LABEL(OP_MULU) VM_LABEL(OP_BAND) VM_LABEL(OP_BOR) VM_LABEL(OP_BXOR) VM_LABEL(OP_BCOM) VM_LABEL(OP_LSH)
		VM_LABEL(OP_RSHI) VM_LABEL(OP_RSHU) VM_LABEL(OP_NEGF) VM_LABEL(OP_ADDF) VM_LABEL(OP_SUBF)
		VM_LABEL(OP_DIVF) VM_LABEL(OP_MULF) VM_LABEL(OP_CVIF) VM_LABEL(OP_CVFI) VM_LABEL(OP_LOCAL_LOAD)
		VM_LABEL(OP_LOCAL_LOAD_CONST) VM_LABEL(OP_LOCAL_LOCAL) VM_LABEL(OP_LOCAL_LOCAL_LOAD)
		VM_LABEL(OP_END_OF_CODE) VM_LABEL(VMI_LOCAL_STORE_CONST) VM_LABEL(VMI_SET_LOCAL_NESTED)
		VM_LABEL(VMI_LOOP_INDEX_STORE)
		VM_LABEL(VMI_LOCAL_LOAD_ARG) VM_LABEL(VMI_CONST_ARG) VM_LABEL(VMI_CONST_CALL) VM_LABEL(VMI_RETURN_LOCAL)
		VM_LABEL(VMI_ARG_CALL) VM_LABEL(VMI_LOCAL_LOAD_ARG_CALL) VM_LABEL(VMI_CONST_ARG_CALL)
#undef VM_LABEL
		dispatch[VMI_CONST_BINARY_ARG_CALL] = &&cbac_OP_ADD;
		dispatch[VMI_CONST_BINARY_ARG_CALL + 1] = &&cbac_OP_SUB;
		dispatch[VMI_LOCAL_CONST_BINARY_ARG_CALL] = &&lcac_OP_ADD;
		dispatch[VMI_LOCAL_CONST_BINARY_ARG_CALL + 1] = &&lcac_OP_SUB;
		dispatch[VMI_LOCAL_LOCAL_BINARY] = &&llb_OP_ADD;
		dispatch[VMI_LOCAL_LOCAL_BINARY + 1] = &&llb_OP_SUB;
		dispatch[VMI_ADDR_LOCAL_LOAD_ARG] = &&l_VMI_ADDR_LOCAL_LOAD_ARG;
		dispatch[VMI_ADDR_LOCAL_LOAD_ARG_CALL] = &&l_VMI_ADDR_LOCAL_LOAD_ARG_CALL;
		dispatch[VMI_ADDR_LOCAL_CONST_BINARY_ARG] = &&alca_OP_ADD;
		dispatch[VMI_ADDR_LOCAL_CONST_BINARY_ARG + 1] = &&alca_OP_SUB;
		dispatch[VMI_ADDR_LOCAL_CONST_BINARY_ARG_CALL] = &&alcac_OP_ADD;
		dispatch[VMI_ADDR_LOCAL_CONST_BINARY_ARG_CALL + 1] = &&alcac_OP_SUB;
		dispatch[VMI_CONST_ADD_LOAD1] = &&l_const_add_load1;
		dispatch[VMI_CONST_ADD_LOAD1 + 1] = &&l_const_add_load2;
		dispatch[VMI_CONST_ADD_LOAD1 + 2] = &&l_const_add_load4;
		dispatch[VMI_CONST_STORE1] = &&l_const_store1;
		dispatch[VMI_CONST_STORE1 + 1] = &&l_const_store2;
		dispatch[VMI_CONST_STORE1 + 2] = &&l_const_store4;
		dispatch[VMI_SCALED_LOAD1] = &&l_scaled_load1;
		dispatch[VMI_SCALED_LOAD1 + 1] = &&l_scaled_load2;
		dispatch[VMI_SCALED_LOAD1 + 2] = &&l_scaled_load4;
		dispatch[VMI_LOCAL_INDEX_LOAD1] = &&l_local_index_load1;
		dispatch[VMI_LOCAL_INDEX_LOAD1 + 1] = &&l_local_index_load2;
		dispatch[VMI_LOCAL_INDEX_LOAD1 + 2] = &&l_local_index_load4;
		dispatch[VMI_LOCAL_INDEX_STORE1] = &&l_local_index_store1;
		dispatch[VMI_LOCAL_INDEX_STORE1 + 1] = &&l_local_index_store2;
		dispatch[VMI_LOCAL_INDEX_STORE1 + 2] = &&l_local_index_store4;
		dispatch[VMI_LOCAL_SCALED_LOAD1] = &&l_local_scaled_load1;
		dispatch[VMI_LOCAL_SCALED_LOAD1 + 1] = &&l_local_scaled_load2;
		dispatch[VMI_LOCAL_SCALED_LOAD1 + 2] = &&l_local_scaled_load4;
#define VM_LABEL_CONDITION(opc, cond)                            \
	dispatch[VMI_LOCAL_CONST_JUMP + (int)(opc) - (int)OP_EQ] = &&lcj_##opc; \
	dispatch[VMI_LOCAL_LOCAL_JUMP + (int)(opc) - (int)OP_EQ] = &&llj_##opc; \
	dispatch[VMI_CONST_JUMP + (int)(opc) - (int)OP_EQ] = &&cj_##opc;
		VM_INT_CONDITIONS(VM_LABEL_CONDITION)
#undef VM_LABEL_CONDITION
#define VM_LABEL_STEP(opc, cond)                                                           \
	dispatch[VMI_STEP_CONST_TEST_CONST + (int)(opc) - (int)OP_EQ] = &&sc_add_##opc##_const;      \
	dispatch[VMI_STEP_CONST_TEST_CONST + 10 + (int)(opc) - (int)OP_EQ] = &&sc_sub_##opc##_const; \
	dispatch[VMI_STEP_CONST_TEST_LOCAL + (int)(opc) - (int)OP_EQ] = &&sc_add_##opc##_local;      \
	dispatch[VMI_STEP_CONST_TEST_LOCAL + 10 + (int)(opc) - (int)OP_EQ] = &&sc_sub_##opc##_local; \
	dispatch[VMI_STEP_LOCAL_TEST_CONST + (int)(opc) - (int)OP_EQ] = &&sl_add_##opc##_const;      \
	dispatch[VMI_STEP_LOCAL_TEST_CONST + 10 + (int)(opc) - (int)OP_EQ] = &&sl_sub_##opc##_const; \
	dispatch[VMI_STEP_LOCAL_TEST_LOCAL + (int)(opc) - (int)OP_EQ] = &&sl_add_##opc##_local;      \
	dispatch[VMI_STEP_LOCAL_TEST_LOCAL + 10 + (int)(opc) - (int)OP_EQ] = &&sl_sub_##opc##_local;
		VM_INT_CONDITIONS(VM_LABEL_STEP)
#undef VM_LABEL_STEP
		int n = 0;
#define VM_LABEL_BINARY(opc, expr)                        \
	dispatch[VMI_CONST_BINARY + n] = &&cb_##opc;          \
	dispatch[VMI_LOCAL_CONST_BINARY + n] = &&lcb_##opc;   \
	dispatch[VMI_LOCAL_BINARY + n] = &&lb_##opc;          \
	dispatch[VMI_BINARY_STORE + n] = &&bs_##opc;          \
	dispatch[VMI_CONST_BINARY_STORE + n] = &&cbs_##opc;   \
	dispatch[VMI_LOCAL_BINARY_STORE + n] = &&lbs_##opc;   \
	dispatch[VMI_SET_LOCAL_CONST + n] = &&slc_##opc;      \
	dispatch[VMI_SET_LOCAL_LOCAL + n] = &&sll_##opc;      \
	dispatch[VMI_CONST_BINARY_ARG + n] = &&cba_##opc;     \
	dispatch[VMI_LOCAL_CONST_BINARY_ARG + n] = &&lca_##opc; \
	dispatch[VMI_LOCAL_BINARY_RETURN + n] = &&lbr_##opc;  \
	nestedTails[n] = &&nt_##opc;                          \
	n++;
		VM_FUSED_BINARIES(VM_LABEL_BINARY)
#undef VM_LABEL_BINARY
#define VM_LABEL_PAIR(op1, op2) dispatch[VMI_SET_LOCAL_NESTED_ADD + VM_SumPair(op1, op2)] = &&nestadd_##op1##_##op2;
#define VM_LABEL_PAIRS(unused, op1) VM_SUM_OUTER_NAMES(VM_LABEL_PAIR, op1)
		VM_SUM_INNER_NAMES(VM_LABEL_PAIRS, _)
#undef VM_LABEL_PAIRS
#undef VM_LABEL_PAIR
	}
	if (labels) {
		*labels = dispatch;
		return 0;
	}

	const vmCode_t *const code = VM_InterpCode(vm);
	const vmInstruction_t *const records = (const vmInstruction_t *)vm->codeBase;
	const int32_t *const procOf = vm->procOf;
	byte *const data = vm->dataBase;
	const uint32_t mask = vm->dataMask;
	const uint32_t count = (uint32_t)vm->instructionCount;
	const uintptr_t codeBytes = (uintptr_t)count * sizeof(vmCode_t);
	const int stackBottom = vm->stackBottom;
	const int savedProgramStack = vm->programStack;
	const int savedDepth = vm->returnDepth;
	vmReturn_t *const returns = vm->returnStack;
	const vmReturn_t *const returnEnd = returns + vm->returnStackSize;

	// Slot 0 is never a value; slots past 511 are only a margin that the per-procedure
	// check at OP_ENTER keeps unused.
	int32_t stack[OPSTACK_SLOTS + 8];
	int32_t *sp = stack + 1;
	const int32_t *const opStackLimit = stack + OPSTACK_SLOTS - 1;
	int32_t tos = 0;
	stack[0] = stack[1] = 0;
	intptr_t syscallArgs[16];

	// The call frame: two words of the call mechanism, then the values (at least four).
	const int values = nargs > 4 ? (nargs < VM_MAX_CALL_ARGS ? nargs : VM_MAX_CALL_ARGS) : 4;
	int ps = vm->programStack - (8 + 4 * values);
	if (ps < stackBottom)
		Com_Error(ERR_DROP, "VM programStack overflow");
	for (int i = 0; i < values; i++)
		VM_Write4(data + ((uint32_t)(ps + 8 + 4 * i) & mask), i < nargs ? args[i] : 0);
	VM_Write4(data + ((uint32_t)ps & mask), -1);
	VM_Write4(data + ((uint32_t)(ps + 4) & mask), 0);

	vmReturn_t *rp = returns + savedDepth;  // the next free entry
	if (rp >= returnEnd)
		Com_Error(ERR_DROP, "VM programStack overflow");
	*rp++ = {nullptr, ps};  // the end marker

	const vmCode_t *pc = code;
	const vmCode_t *volatile backFrom = nullptr, *volatile backTo = nullptr;  // see LOOP_GOTO
	int32_t target;
	int32_t nested = 0;  // a nested set's inner value, for the tail of its last operation

#define NEXT(n)                   \
	do {                          \
		VM_SPEND_INSTRUCTION();   \
		pc += (n);                \
		goto *pc->handler;        \
	} while (0)
#define GOTO(index)               \
	do {                          \
		VM_SPEND_INSTRUCTION();   \
		pc = code + (index);      \
		goto *pc->handler;        \
	} while (0)
// A loop's taken back jump nearly always comes from the record it came from the last time:
// remembering that record and its target lets the next handler start on its operands at
// once instead of waiting for the target to be read from the code.
#define LOOP_GOTO(index)                                        \
	do {                                                        \
		VM_SPEND_INSTRUCTION();                                 \
		if (__builtin_expect(pc != backFrom, 0)) {              \
			backFrom = pc;                                      \
			backTo = code + (index);                            \
		}                                                       \
		pc = backTo;                                            \
		goto *pc->handler;                                      \
	} while (0)
#define PUSH(v)               \
	do {                      \
		*sp++ = tos;    \
		tos = (v);            \
	} while (0)
#define POP() (tos = *--sp)
// Every data access is masked into the segment, the fused local ones included: their
// offsets were proven to lie in the frame, and the mask keeps even a stray frame inside.
#define LOCAL4(o) VM_Read4(data + ((uint32_t)(ps + (o)) & mask))
#define SET_LOCAL4(o, v) VM_Write4(data + ((uint32_t)(ps + (o)) & mask), (v))

	goto *pc->handler;

op_nothing:  // an opcode without a meaning does nothing
	NEXT(1);
l_OP_IGNORE:
	NEXT(1 + pc->a);
l_OP_BREAK:
	vm->breakCount++;
	NEXT(1);

l_OP_ENTER:
enter:
	ps -= pc->a;
	if (ps < stackBottom)
		Com_Error(ERR_DROP, "VM programStack overflow");
	if (pc->b >= opStackLimit - sp)
		Com_Error(ERR_DROP, "VM opStack overflow");
	NEXT(1);
l_OP_LEAVE:
leave:  // pc is the LEAVE's record
	ps += pc->a;
	rp--;
	// Frames must pair up: a return that does not restore the caller's program stack
	// came from a jump across procedures.
	if (rp->programStack != ps)
		Com_Error(ERR_DROP, "VM programStack mismatch in OP_LEAVE");
	// One comparison in the common case: the end marker (null) lies outside the code too.
	if ((uintptr_t)rp->pc - (uintptr_t)code >= codeBytes) {
		if (!rp->pc)
			goto done;
		Com_Error(ERR_DROP, "VM program counter out of range in OP_LEAVE");
	}
	VM_SPEND_INSTRUCTION();
	pc = rp->pc;
	goto *pc->handler;
l_OP_CALL:
	target = tos;
	if (target < 0) {
		// A system call: the number and 15 words from the argument area.
		vm->programStack = ps - 8;
		vm->returnDepth = (int)(rp - returns);
		const int32_t number = -1 - target;
		VM_Write4(data + ((uint32_t)(ps + 4) & mask), number);
		syscallArgs[0] = number;
		for (int i = 1; i < 16; i++)
			syscallArgs[i] = VM_Read4(data + ((uint32_t)(ps + 4 + 4 * i) & mask));
		tos = (int32_t)vm->systemCall(syscallArgs);
		NEXT(1);
	}
	if ((uint32_t)target >= count)
		Com_Error(ERR_DROP, "VM program counter out of range in OP_CALL");
	if (records[target].op != OP_ENTER || !records[target].jused)
		Com_Error(ERR_DROP, "VM call target %i is not a procedure", target);
	POP();
	pc += 1;
	{
		// pc is the return position
		if (rp >= returnEnd)
			Com_Error(ERR_DROP, "VM programStack overflow");
		const int32_t back = (int32_t)(pc - code);
		*rp++ = {pc, ps};
		VM_Write4(data + ((uint32_t)ps & mask), back);  // for stack traces only
		// The target is a procedure's ENTER (checked above): its work is done here, saving
		// a dispatch per call.
		pc = code + target;
		goto enter;
	}
l_VMI_CONST_CALL:
call_const: {
	// pc is the CONST record of a direct call, whose target was checked when the code was
	// decoded. Its spare operand holds the return index, and the CALL record behind it the
	// callee's frame size and largest depth, so that the callee's ENTER is done here with
	// the same checks, without waiting for the callee's record.
	if (rp >= returnEnd)
		Com_Error(ERR_DROP, "VM programStack overflow");
	*rp++ = {pc + 2, ps};
	VM_Write4(data + ((uint32_t)ps & mask), pc->b);  // for stack traces only
	ps -= pc[1].a;
	if (ps < stackBottom)
		Com_Error(ERR_DROP, "VM programStack overflow");
	if ((uintptr_t)sp + sizeof(*sp) * (uintptr_t)pc[1].b >= (uintptr_t)opStackLimit)  // as at ENTER
		Com_Error(ERR_DROP, "VM opStack overflow");
	VM_SPEND_INSTRUCTION();
	pc = code + 1 + pc->a;  // behind the callee's ENTER
	goto *pc->handler;
}
l_OP_PUSH:
	PUSH(0);
	NEXT(1);
l_OP_POP:
	POP();
	NEXT(1);
l_OP_CONST:
	PUSH(pc->a);
	NEXT(1);
l_OP_LOCAL:
	PUSH(ps + pc->a);
	NEXT(1);
l_OP_JUMP:
	target = tos;
	POP();
	if ((uint32_t)target >= count)
		Com_Error(ERR_DROP, "VM program counter out of range in OP_JUMP");
	if (!records[target].jused || procOf[target] != procOf[pc - code])
		Com_Error(ERR_DROP, "VM jump target %i is not valid in OP_JUMP", target);
	GOTO(target);

	// Conditional jumps: a is the second value, b the top.
#define VM_CONDITIONAL(opc, cond)          \
	l_##opc : {                            \
		const int32_t a = sp[-1];   \
		const int32_t b = tos;             \
		sp -= 2;                           \
		tos = *sp;                   \
		if (cond)                          \
			GOTO(pc->a);                   \
		NEXT(1);                           \
	}
	VM_INT_CONDITIONS(VM_CONDITIONAL)
	// Equal also when unordered; not-equal only when ordered.
	VM_CONDITIONAL(OP_EQF, !(VM_Float(a) < VM_Float(b) || VM_Float(a) > VM_Float(b)))
	VM_CONDITIONAL(OP_NEF, VM_Float(a) < VM_Float(b) || VM_Float(a) > VM_Float(b))
	VM_CONDITIONAL(OP_LTF, VM_Float(a) < VM_Float(b))
	VM_CONDITIONAL(OP_LEF, VM_Float(a) <= VM_Float(b))
	VM_CONDITIONAL(OP_GTF, VM_Float(a) > VM_Float(b))
	VM_CONDITIONAL(OP_GEF, VM_Float(a) >= VM_Float(b))
#undef VM_CONDITIONAL

	// Fused conditional jumps; the target is in the jump's own record.
#define VM_FUSED_CONDITIONALS(opc, cond)      \
	lcj_##opc : {                             \
		const int32_t a = LOCAL4(pc->a);      \
		const int32_t b = pc->b;              \
		if (cond)                             \
			GOTO(pc[3].a);                    \
		NEXT(4);                              \
	}                                         \
	llj_##opc : {                             \
		const int32_t a = LOCAL4(pc->a);      \
		const int32_t b = LOCAL4(pc->b);      \
		if (cond)                             \
			GOTO(pc[4].a);                    \
		NEXT(5);                              \
	}                                         \
	cj_##opc : {                              \
		const int32_t a = tos;                \
		const int32_t b = pc->a;              \
		POP();                                \
		if (cond)                             \
			GOTO(pc->b);                      \
		NEXT(2);                              \
	}
	VM_INT_CONDITIONS(VM_FUSED_CONDITIONALS)
#undef VM_FUSED_CONDITIONALS

l_OP_LOAD1:
	tos = data[(uint32_t)tos & mask];
	NEXT(1);
l_OP_LOAD2: {
	uint16_t v;
	memcpy(&v, data + ((uint32_t)tos & mask), 2);
	tos = v;
	NEXT(1);
}
l_OP_LOAD4:
	tos = VM_Read4(data + ((uint32_t)tos & mask));
	NEXT(1);
l_OP_STORE1:
	data[(uint32_t)sp[-1] & mask] = (byte)tos;
	sp -= 2;
	tos = *sp;
	NEXT(1);
l_OP_STORE2: {
	const uint16_t v = (uint16_t)tos;
	memcpy(data + ((uint32_t)sp[-1] & mask), &v, 2);
	sp -= 2;
	tos = *sp;
	NEXT(1);
}
l_OP_STORE4:
	VM_Write4(data + ((uint32_t)sp[-1] & mask), tos);
	sp -= 2;
	tos = *sp;
	NEXT(1);
l_OP_ARG:
	SET_LOCAL4(pc->a, tos);
	POP();
	NEXT(1);
l_OP_BLOCK_COPY: {
	const uint32_t src = (uint32_t)tos & mask;
	const uint32_t dst = (uint32_t)sp[-1] & mask;
	uint32_t n = (uint32_t)pc->a;
	const uint32_t top = mask + 1;
	if (n > top - src)
		n = top - src;
	if (n > top - dst)
		n = top - dst;
	memmove(data + dst, data + src, n);
	sp -= 2;
	tos = *sp;
	NEXT(1);
}

l_OP_SEX8:
	tos = (int8_t)tos;
	NEXT(1);
l_OP_SEX16:
	tos = (int16_t)tos;
	NEXT(1);
l_OP_NEGI:
	tos = (int32_t)(0u - (uint32_t)tos);
	NEXT(1);
l_OP_BCOM:
	tos = ~tos;
	NEXT(1);

	// Binary operations, plain and fused with a constant or a local as one operand.
#define VM_BINARY(opc, expr)                  \
	l_##opc : {                               \
		const int32_t a = *--sp;        \
		const int32_t b = tos;                \
		tos = (expr);                         \
		NEXT(1);                              \
	}                                         \
	cb_##opc : {                              \
		const int32_t a = tos;                \
		const int32_t b = pc->a;              \
		tos = (expr);                         \
		NEXT(2);                              \
	}                                         \
	lcb_##opc : {                             \
		const int32_t a = LOCAL4(pc->a);      \
		const int32_t b = pc->b;              \
		PUSH(expr);                           \
		NEXT(4);                              \
	}                                         \
	lb_##opc : {                              \
		const int32_t a = tos;                \
		const int32_t b = LOCAL4(pc->a);      \
		tos = (expr);                         \
		NEXT(3);                              \
	}                                         \
	bs_##opc : {                              \
		const int32_t a = sp[-1];             \
		const int32_t b = tos;                \
		VM_Write4(data + ((uint32_t)sp[-2] & mask), (expr)); \
		sp -= 3;                              \
		tos = *sp;                            \
		NEXT(2);                              \
	}                                         \
	cbs_##opc : {                             \
		const int32_t a = tos;                \
		const int32_t b = pc->a;              \
		VM_Write4(data + ((uint32_t)sp[-1] & mask), (expr)); \
		sp -= 2;                              \
		tos = *sp;                            \
		NEXT(3);                              \
	}                                         \
	lbs_##opc : {                             \
		const int32_t a = tos;                \
		const int32_t b = LOCAL4(pc->a);      \
		VM_Write4(data + ((uint32_t)sp[-1] & mask), (expr)); \
		sp -= 2;                              \
		tos = *sp;                            \
		NEXT(4);                              \
	}                                         \
	slc_##opc : {                             \
		const int32_t a = LOCAL4(pc->b);      \
		const int32_t b = pc[3].a;            \
		SET_LOCAL4(pc->a, (expr));            \
		NEXT(6);                              \
	}                                         \
	sll_##opc : {                             \
		const int32_t a = LOCAL4(pc->b);      \
		const int32_t b = LOCAL4(pc[3].a);    \
		SET_LOCAL4(pc->a, (expr));            \
		NEXT(7);                              \
	}                                         \
	cba_##opc : {                             \
		const int32_t a = tos;                \
		const int32_t b = pc->a;              \
		SET_LOCAL4(pc[2].a, (expr));          \
		POP();                                \
		NEXT(3);                              \
	}                                         \
	lca_##opc : {                             \
		const int32_t a = LOCAL4(pc->a);      \
		const int32_t b = pc->b;              \
		SET_LOCAL4(pc[4].a, (expr));          \
		NEXT(5);                              \
	}                                         \
	lbr_##opc : {                             \
		const int32_t a = tos;                \
		const int32_t b = LOCAL4(pc->a);      \
		tos = (expr);                         \
		pc += 3;                              \
		goto leave;                           \
	}                                         \
	nt_##opc : {                              \
		const int32_t a = LOCAL4(pc->b);      \
		const int32_t b = nested;             \
		SET_LOCAL4(pc->a, (expr));            \
		NEXT(12);                             \
	}
	VM_FUSED_BINARIES(VM_BINARY)
#undef VM_BINARY

	// A loop step and its test (see the decoder): `v` is the stepped local's new value, the
	// test's records start at pc + len; the test reads its second operand after the store,
	// so a test against the stepped local itself still sees the new value.
#define VM_STEP_TEST(name, step, len, cond)                                     \
	name##_const : {                                                            \
		const int32_t v = (step);                                               \
		SET_LOCAL4(pc->a, v);                                                   \
		const int32_t a = v;                                                    \
		const int32_t b = pc[(len) + 2].a;                                      \
		if (cond)                                                               \
			LOOP_GOTO(pc[(len) + 3].a);                                         \
		NEXT((len) + 4);                                                        \
	}                                                                           \
	name##_local : {                                                            \
		const int32_t v = (step);                                               \
		SET_LOCAL4(pc->a, v);                                                   \
		const int32_t a = v;                                                    \
		const int32_t b = LOCAL4(pc[(len) + 2].a);                              \
		if (cond)                                                               \
			LOOP_GOTO(pc[(len) + 4].a);                                         \
		NEXT((len) + 5);                                                        \
	}
#define VM_STEP_TESTS(opc, cond)                                                                          \
	VM_STEP_TEST(sc_add_##opc, (int32_t)((uint32_t)LOCAL4(pc->b) + (uint32_t)pc[3].a), 6, cond)          \
	VM_STEP_TEST(sc_sub_##opc, (int32_t)((uint32_t)LOCAL4(pc->b) - (uint32_t)pc[3].a), 6, cond)          \
	VM_STEP_TEST(sl_add_##opc, (int32_t)((uint32_t)LOCAL4(pc->b) + (uint32_t)LOCAL4(pc[3].a)), 7, cond)  \
	VM_STEP_TEST(sl_sub_##opc, (int32_t)((uint32_t)LOCAL4(pc->b) - (uint32_t)LOCAL4(pc[3].a)), 7, cond)
	VM_INT_CONDITIONS(VM_STEP_TESTS)
#undef VM_STEP_TESTS
#undef VM_STEP_TEST

	// A nested set: the pair of inner operations, then the outer one, in its tail or here.
l_VMI_SET_LOCAL_NESTED:
	nested = kNestedPairs[pc[8].b](LOCAL4(pc[3].a), LOCAL4(pc[5].a), pc[7].a);
	goto *nestedTails[pc[10].b];
#define VM_NESTED_SUM(op1, op2)                                                               \
	nestadd_##op1##_##op2 : {                                                                 \
		const int32_t inner = VM_Binary<op2>(LOCAL4(pc[3].a), VM_Binary<op1>(LOCAL4(pc[5].a), pc[7].a)); \
		SET_LOCAL4(pc->a, VM_Binary<OP_ADD>(LOCAL4(pc->b), inner));                            \
		NEXT(12);                                                                             \
	}
#define VM_NESTED_SUMS(unused, op1) VM_SUM_OUTER_NAMES(VM_NESTED_SUM, op1)
	VM_SUM_INNER_NAMES(VM_NESTED_SUMS, _)
#undef VM_NESTED_SUMS
#undef VM_NESTED_SUM
	// A loop filling an array, whole (VM_LoopStore).
l_VMI_LOOP_INDEX_STORE:
	NEXT(kLoopStores[pc[2].b](data, mask, ps, pc));

	// Division faults are the interpreter's own drop errors, never a processor trap.
#define VM_DIVISION(opc, expr, overflow)                                   \
	l_##opc : {                                                            \
		const int32_t a = sp[-1];                                   \
		const int32_t b = tos;                                             \
		if (b == 0)                                                        \
			Com_Error(ERR_DROP, "VM integer division by zero");            \
		if ((overflow) && a == INT32_MIN && b == -1)                       \
			Com_Error(ERR_DROP, "VM integer division overflow");           \
		sp--;                                                              \
		tos = (expr);                                                      \
		NEXT(1);                                                           \
	}
	VM_DIVISION(OP_DIVI, a / b, true)
	VM_DIVISION(OP_MODI, a % b, true)
	VM_DIVISION(OP_DIVU, (int32_t)((uint32_t)a / (uint32_t)b), false)
	VM_DIVISION(OP_MODU, (int32_t)((uint32_t)a % (uint32_t)b), false)
#undef VM_DIVISION

l_OP_NEGF:
	tos = (int32_t)((uint32_t)tos ^ 0x80000000u);
	NEXT(1);
l_OP_CVIF:
	tos = VM_Bits((float)tos);
	NEXT(1);
l_OP_CVFI:
	tos = VM_FloatToInt(VM_Float(tos));
	NEXT(1);

	// Fused local runs.
l_OP_LOCAL_LOAD:
	PUSH(LOCAL4(pc->a));
	NEXT(2);
l_OP_LOCAL_LOAD_CONST:
	PUSH(LOCAL4(pc->a));
	PUSH(pc->b);
	NEXT(3);
l_OP_LOCAL_LOCAL:
	PUSH(ps + pc->a);
	PUSH(ps + pc->b);
	NEXT(2);
l_OP_LOCAL_LOCAL_LOAD:
	PUSH(ps + pc->a);
	PUSH(LOCAL4(pc->b));
	NEXT(3);
l_VMI_LOCAL_STORE_CONST:
	SET_LOCAL4(pc->a, pc->b);
	NEXT(3);
l_VMI_LOCAL_LOAD_ARG:
	SET_LOCAL4(pc->b, LOCAL4(pc->a));
	NEXT(3);
l_VMI_CONST_ARG:
	SET_LOCAL4(pc->b, pc->a);
	NEXT(2);
l_VMI_RETURN_LOCAL:
	PUSH(LOCAL4(pc->a));
	pc += 2;
	goto leave;

	// The last argument of a direct call, then the call (pc moved to its CONST record).
l_VMI_ARG_CALL:
	SET_LOCAL4(pc->a, tos);
	POP();
	pc += 1;
	goto call_const;
l_VMI_LOCAL_LOAD_ARG_CALL:
	SET_LOCAL4(pc->b, LOCAL4(pc->a));
	pc += 3;
	goto call_const;
l_VMI_CONST_ARG_CALL:
	SET_LOCAL4(pc->b, pc->a);
	pc += 2;
	goto call_const;
l_VMI_ADDR_LOCAL_LOAD_ARG:
	PUSH(ps + pc->a);
	SET_LOCAL4(pc[3].a, LOCAL4(pc->b));
	NEXT(4);
l_VMI_ADDR_LOCAL_LOAD_ARG_CALL:
	PUSH(ps + pc->a);
	SET_LOCAL4(pc[3].a, LOCAL4(pc->b));
	pc += 4;
	goto call_const;
	// The forms with ADD or SUB: arguments computed with a constant, then the call; the
	// same after a local's address pushed; two locals combined.
#define VM_ADD_SUB_FORMS(opc)                                          \
	cbac_##opc : {                                                     \
		SET_LOCAL4(pc[2].a, VM_Binary<opc>(tos, pc->a));               \
		POP();                                                         \
		pc += 3;                                                       \
		goto call_const;                                               \
	}                                                                  \
	lcac_##opc : {                                                     \
		SET_LOCAL4(pc[4].a, VM_Binary<opc>(LOCAL4(pc->a), pc->b));     \
		pc += 5;                                                       \
		goto call_const;                                               \
	}                                                                  \
	alca_##opc : {                                                     \
		PUSH(ps + pc->a);                                              \
		SET_LOCAL4(pc[5].a, VM_Binary<opc>(LOCAL4(pc->b), pc[3].a));   \
		NEXT(6);                                                       \
	}                                                                  \
	alcac_##opc : {                                                    \
		PUSH(ps + pc->a);                                              \
		SET_LOCAL4(pc[5].a, VM_Binary<opc>(LOCAL4(pc->b), pc[3].a));   \
		pc += 6;                                                       \
		goto call_const;                                               \
	}                                                                  \
	llb_##opc : {                                                      \
		PUSH(VM_Binary<opc>(LOCAL4(pc->a), LOCAL4(pc->b)));            \
		NEXT(5);                                                       \
	}
	VM_ADD_SUB_FORMS(OP_ADD)
	VM_ADD_SUB_FORMS(OP_SUB)
#undef VM_ADD_SUB_FORMS

	// A constant offset added to an address, then loaded; a constant stored.
l_const_add_load1:
	tos = data[((uint32_t)tos + (uint32_t)pc->a) & mask];
	NEXT(3);
l_const_add_load2: {
	uint16_t v;
	memcpy(&v, data + (((uint32_t)tos + (uint32_t)pc->a) & mask), 2);
	tos = v;
	NEXT(3);
}
l_const_add_load4:
	tos = VM_Read4(data + (((uint32_t)tos + (uint32_t)pc->a) & mask));
	NEXT(3);
l_const_store1:
	data[(uint32_t)tos & mask] = (byte)pc->a;
	POP();
	NEXT(2);
l_const_store2: {
	const uint16_t v = (uint16_t)pc->a;
	memcpy(data + ((uint32_t)tos & mask), &v, 2);
	POP();
	NEXT(2);
}
l_const_store4:
	VM_Write4(data + ((uint32_t)tos & mask), pc->a);
	POP();
	NEXT(2);

	// Array elements: a scaled index plus a base, and a local index plus a base.
l_scaled_load1:
	tos = data[(((uint32_t)tos << (pc->a & 31)) + (uint32_t)pc->b) & mask];
	NEXT(5);
l_scaled_load2: {
	uint16_t v;
	memcpy(&v, data + ((((uint32_t)tos << (pc->a & 31)) + (uint32_t)pc->b) & mask), 2);
	tos = v;
	NEXT(5);
}
l_scaled_load4:
	tos = VM_Read4(data + ((((uint32_t)tos << (pc->a & 31)) + (uint32_t)pc->b) & mask));
	NEXT(5);
l_local_index_load1:
	PUSH(data[((uint32_t)LOCAL4(pc->a) + (uint32_t)pc->b) & mask]);
	NEXT(5);
l_local_index_load2: {
	uint16_t v;
	memcpy(&v, data + (((uint32_t)LOCAL4(pc->a) + (uint32_t)pc->b) & mask), 2);
	PUSH(v);
	NEXT(5);
}
l_local_index_load4:
	PUSH(VM_Read4(data + (((uint32_t)LOCAL4(pc->a) + (uint32_t)pc->b) & mask)));
	NEXT(5);
	// Row plus column, scaled, plus the base: the column in a local, the row on the stack.
#define VM_ELEMENT() ((((uint32_t)tos + (uint32_t)LOCAL4(pc->a)) << (pc->b & 31)) + (uint32_t)pc[5].a)
l_local_scaled_load1:
	tos = data[VM_ELEMENT() & mask];
	NEXT(8);
l_local_scaled_load2: {
	uint16_t v;
	memcpy(&v, data + (VM_ELEMENT() & mask), 2);
	tos = v;
	NEXT(8);
}
l_local_scaled_load4:
	tos = VM_Read4(data + (VM_ELEMENT() & mask));
	NEXT(8);
#undef VM_ELEMENT
l_local_index_store1:
	data[((uint32_t)LOCAL4(pc->a) + (uint32_t)pc->b) & mask] = (byte)pc[4].a;
	NEXT(6);
l_local_index_store2: {
	const uint16_t v = (uint16_t)pc[4].a;
	memcpy(data + (((uint32_t)LOCAL4(pc->a) + (uint32_t)pc->b) & mask), &v, 2);
	NEXT(6);
}
l_local_index_store4:
	VM_Write4(data + (((uint32_t)LOCAL4(pc->a) + (uint32_t)pc->b) & mask), pc[4].a);
	NEXT(6);

l_OP_END_OF_CODE:
	Com_Error(ERR_DROP, "VM program counter out of range at the end of the code");

#undef NEXT
#undef GOTO
#undef LOOP_GOTO
#undef PUSH
#undef POP
#undef LOCAL4
#undef SET_LOCAL4

done:
	vm->programStack = savedProgramStack;
	vm->returnDepth = savedDepth;
	if (sp != stack + 2)
		Com_Error(ERR_DROP, "Interpreter error: opStack = %ld", (long)(sp - stack));
	return tos;
}

int VM_CallInterpreted2(vm_t *vm, int nargs, int32_t *args) {
	return VM_Interpret(vm, nargs, args, nullptr);
}
