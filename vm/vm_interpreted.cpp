// vm_interpreted.cpp: the bytecode interpreter. It runs the decoded, validated records of
// vm_load.cpp, with four fused instructions written over common local-variable runs, one
// module call at a time: a 512-slot operand stack on the machine stack, the program stack
// inside the module's data segment, and return positions on a stack of its own in engine
// memory, so that no store of the module can redirect a return. Every data access is
// masked into the data segment; computed jumps and calls must land on validated targets.

#include <cmath>
#include <cstring>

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

// Truncation toward zero; NaN and values outside the 32-bit range give the smallest integer.
static inline int32_t VM_FloatToInt(float f) {
	if (!(f >= -2147483648.0f && f < 2147483648.0f))
		return INT32_MIN;
	return (int32_t)f;
}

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

bool VM_PrepareInterpreter2(vm_t *vm, vmHeader_t *header) {
	const int count = header->instructionCount;
	vmInstruction_t *buf =
	    (vmInstruction_t *)Hunk_Alloc((int)(((int64_t)count + VM_INSTRUCTION_PAD) * sizeof(vmInstruction_t)), h_high);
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
	VM_FuseInstructions(buf, count);
	for (int i = count; i < count + VM_INSTRUCTION_PAD; i++)
		buf[i].op = OP_END_OF_CODE;

	vm->codeBase = buf;
	vm->procOf = procOf;
	vm->returnStackSize = VM_RETURN_STACK_ENTRIES;
	vm->returnStack = (int32_t *)Hunk_Alloc(VM_RETURN_STACK_ENTRIES * 2 * 4, h_high);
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

int64_t vm_instructionBudget = -1;

// One module call. Dispatch is threaded (a jump through a table of labels per record);
// the top of the operand stack lives in `tos`, the slots below it in `stack`, so that most
// instructions touch memory once. sp is the top slot's index: slot 1 is the empty stack.
int VM_CallInterpreted2(vm_t *vm, int nargs, int32_t *args) {
	static const void *dispatch[256];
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
		VM_LABEL(OP_END_OF_CODE)
#undef VM_LABEL
	}

	const vmInstruction_t *const code = (const vmInstruction_t *)vm->codeBase;
	const int32_t *const procOf = vm->procOf;
	byte *const data = vm->dataBase;
	const uint32_t mask = vm->dataMask;
	const uint32_t count = (uint32_t)vm->instructionCount;
	const int stackBottom = vm->stackBottom;
	const int savedProgramStack = vm->programStack;
	const int savedDepth = vm->returnDepth;
	int32_t *const returns = vm->returnStack;
	const int returnLimit = vm->returnStackSize * 2;

	// Slot 0 is never a value; slots past 511 are only a margin that the per-procedure
	// check at OP_ENTER keeps unused.
	int32_t stack[OPSTACK_SLOTS + 8];
	int sp = 1;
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

	int depth = savedDepth * 2;
	if (depth + 2 > returnLimit)
		Com_Error(ERR_DROP, "VM programStack overflow");
	returns[depth] = -1;  // the end marker
	returns[depth + 1] = ps;
	depth += 2;

	const vmInstruction_t *ip = code;
	const vmInstruction_t *ins;
	int32_t a;

#ifdef LF_VM_INSTRUCTION_BUDGET
#define VM_SPEND_INSTRUCTION()                                                      \
	do {                                                                            \
		if (vm_instructionBudget > 0 && --vm_instructionBudget == 0)                \
			Com_Error(ERR_DROP, "VM instruction budget used up");                   \
	} while (0)
#else
#define VM_SPEND_INSTRUCTION() do {} while (0)
#endif
#define NEXT()              \
	do {                    \
		VM_SPEND_INSTRUCTION(); \
		ins = ip++;         \
		goto *dispatch[ins->op]; \
	} while (0)
#define PUSH(v)               \
	do {                      \
		stack[sp++] = tos;    \
		tos = (v);            \
	} while (0)
#define POP() (tos = stack[--sp])

	NEXT();

op_nothing:  // an opcode without a meaning does nothing
	NEXT();
l_OP_IGNORE:
	ip += ins->value;
	NEXT();
l_OP_BREAK:
	vm->breakCount++;
	NEXT();

l_OP_ENTER:
	ps -= ins->value;
	if (ps < stackBottom)
		Com_Error(ERR_DROP, "VM programStack overflow");
	if (sp + (ins->opStack >> 2) >= OPSTACK_SLOTS - 1)
		Com_Error(ERR_DROP, "VM opStack overflow");
	NEXT();
l_OP_LEAVE: {
	ps += ins->value;
	depth -= 2;
	const int32_t target = returns[depth];
	// Frames must pair up: a return that does not restore the caller's program stack
	// came from a jump across procedures.
	if (returns[depth + 1] != ps)
		Com_Error(ERR_DROP, "VM programStack mismatch in OP_LEAVE");
	if (target == -1)
		goto done;
	if ((uint32_t)target >= count)
		Com_Error(ERR_DROP, "VM program counter out of range in OP_LEAVE");
	ip = code + target;
	NEXT();
}
l_OP_CALL: {
	const int32_t target = tos;
	if (target < 0) {
		// A system call: the number and 15 words from the argument area.
		vm->programStack = ps - 8;
		vm->returnDepth = depth / 2;
		const int32_t number = -1 - target;
		VM_Write4(data + ((uint32_t)(ps + 4) & mask), number);
		syscallArgs[0] = number;
		for (int i = 1; i < 16; i++)
			syscallArgs[i] = VM_Read4(data + ((uint32_t)(ps + 4 + 4 * i) & mask));
		tos = (int32_t)vm->systemCall(syscallArgs);
		NEXT();
	}
	if ((uint32_t)target >= count)
		Com_Error(ERR_DROP, "VM program counter out of range in OP_CALL");
	if (code[target].op != OP_ENTER || !code[target].jused)
		Com_Error(ERR_DROP, "VM call target %i is not a procedure", target);
	if (depth + 2 > returnLimit)
		Com_Error(ERR_DROP, "VM programStack overflow");
	const int32_t back = (int32_t)(ip - code);
	returns[depth] = back;
	returns[depth + 1] = ps;
	depth += 2;
	VM_Write4(data + ((uint32_t)ps & mask), back);  // for stack traces only
	POP();
	ip = code + target;
	NEXT();
}
l_OP_PUSH:
	PUSH(0);
	NEXT();
l_OP_POP:
	POP();
	NEXT();
l_OP_CONST:
	PUSH(ins->value);
	NEXT();
l_OP_LOCAL:
	PUSH(ps + ins->value);
	NEXT();
l_OP_JUMP: {
	const int32_t target = tos;
	POP();
	if ((uint32_t)target >= count)
		Com_Error(ERR_DROP, "VM program counter out of range in OP_JUMP");
	if (!code[target].jused || procOf[target] != procOf[ins - code])
		Com_Error(ERR_DROP, "VM jump target %i is not valid in OP_JUMP", target);
	ip = code + target;
	NEXT();
}

	// Conditional jumps: a is the second value, tos the top.
#define VM_CONDITIONAL(opc, cond)          \
	l_##opc : {                            \
		a = stack[sp - 1];                 \
		const int32_t b = tos;             \
		sp -= 2;                           \
		tos = stack[sp];                   \
		if (cond)                          \
			ip = code + ins->value;        \
		NEXT();                            \
	}
	VM_CONDITIONAL(OP_EQ, a == b)
	VM_CONDITIONAL(OP_NE, a != b)
	VM_CONDITIONAL(OP_LTI, a < b)
	VM_CONDITIONAL(OP_LEI, a <= b)
	VM_CONDITIONAL(OP_GTI, a > b)
	VM_CONDITIONAL(OP_GEI, a >= b)
	VM_CONDITIONAL(OP_LTU, (uint32_t)a < (uint32_t)b)
	VM_CONDITIONAL(OP_LEU, (uint32_t)a <= (uint32_t)b)
	VM_CONDITIONAL(OP_GTU, (uint32_t)a > (uint32_t)b)
	VM_CONDITIONAL(OP_GEU, (uint32_t)a >= (uint32_t)b)
	// Equal also when unordered; not-equal only when ordered.
	VM_CONDITIONAL(OP_EQF, !(VM_Float(a) < VM_Float(b) || VM_Float(a) > VM_Float(b)))
	VM_CONDITIONAL(OP_NEF, VM_Float(a) < VM_Float(b) || VM_Float(a) > VM_Float(b))
	VM_CONDITIONAL(OP_LTF, VM_Float(a) < VM_Float(b))
	VM_CONDITIONAL(OP_LEF, VM_Float(a) <= VM_Float(b))
	VM_CONDITIONAL(OP_GTF, VM_Float(a) > VM_Float(b))
	VM_CONDITIONAL(OP_GEF, VM_Float(a) >= VM_Float(b))
#undef VM_CONDITIONAL

l_OP_LOAD1:
	tos = data[(uint32_t)tos & mask];
	NEXT();
l_OP_LOAD2: {
	uint16_t v;
	memcpy(&v, data + ((uint32_t)tos & mask), 2);
	tos = v;
	NEXT();
}
l_OP_LOAD4:
	tos = VM_Read4(data + ((uint32_t)tos & mask));
	NEXT();
l_OP_STORE1:
	data[(uint32_t)stack[sp - 1] & mask] = (byte)tos;
	sp -= 2;
	tos = stack[sp];
	NEXT();
l_OP_STORE2: {
	const uint16_t v = (uint16_t)tos;
	memcpy(data + ((uint32_t)stack[sp - 1] & mask), &v, 2);
	sp -= 2;
	tos = stack[sp];
	NEXT();
}
l_OP_STORE4:
	VM_Write4(data + ((uint32_t)stack[sp - 1] & mask), tos);
	sp -= 2;
	tos = stack[sp];
	NEXT();
l_OP_ARG:
	VM_Write4(data + ((uint32_t)(ps + ins->value) & mask), tos);
	POP();
	NEXT();
l_OP_BLOCK_COPY: {
	const uint32_t src = (uint32_t)tos & mask;
	const uint32_t dst = (uint32_t)stack[sp - 1] & mask;
	uint32_t n = (uint32_t)ins->value;
	const uint32_t top = mask + 1;
	if (n > top - src)
		n = top - src;
	if (n > top - dst)
		n = top - dst;
	memmove(data + dst, data + src, n);
	sp -= 2;
	tos = stack[sp];
	NEXT();
}

l_OP_SEX8:
	tos = (int8_t)tos;
	NEXT();
l_OP_SEX16:
	tos = (int16_t)tos;
	NEXT();
l_OP_NEGI:
	tos = (int32_t)(0u - (uint32_t)tos);
	NEXT();
l_OP_BCOM:
	tos = ~tos;
	NEXT();

#define VM_BINARY(opc, expr)      \
	l_##opc : {                   \
		a = stack[--sp];          \
		const int32_t b = tos;    \
		tos = (expr);             \
		NEXT();                   \
	}
	VM_BINARY(OP_ADD, (int32_t)((uint32_t)a + (uint32_t)b))
	VM_BINARY(OP_SUB, (int32_t)((uint32_t)a - (uint32_t)b))
	VM_BINARY(OP_MULI, (int32_t)((uint32_t)a * (uint32_t)b))
	VM_BINARY(OP_MULU, (int32_t)((uint32_t)a * (uint32_t)b))
	VM_BINARY(OP_BAND, a & b)
	VM_BINARY(OP_BOR, a | b)
	VM_BINARY(OP_BXOR, a ^ b)
	VM_BINARY(OP_LSH, (int32_t)((uint32_t)a << (b & 31)))
	VM_BINARY(OP_RSHI, a >> (b & 31))
	VM_BINARY(OP_RSHU, (int32_t)((uint32_t)a >> (b & 31)))
	VM_BINARY(OP_ADDF, VM_Bits(VM_Float(a) + VM_Float(b)))
	VM_BINARY(OP_SUBF, VM_Bits(VM_Float(a) - VM_Float(b)))
	VM_BINARY(OP_MULF, VM_Bits(VM_Float(a) * VM_Float(b)))
	VM_BINARY(OP_DIVF, VM_Bits(VM_Float(a) / VM_Float(b)))
#undef VM_BINARY

	// Division faults are the interpreter's own drop errors, never a processor trap.
l_OP_DIVI:
l_OP_MODI: {
	a = stack[sp - 1];
	const int32_t b = tos;
	if (b == 0)
		Com_Error(ERR_DROP, "VM integer division by zero");
	if (a == INT32_MIN && b == -1)
		Com_Error(ERR_DROP, "VM integer division overflow");
	sp--;
	tos = ins->op == OP_DIVI ? a / b : a % b;
	NEXT();
}
l_OP_DIVU:
l_OP_MODU: {
	a = stack[sp - 1];
	const int32_t b = tos;
	if (b == 0)
		Com_Error(ERR_DROP, "VM integer division by zero");
	sp--;
	tos = (int32_t)(ins->op == OP_DIVU ? (uint32_t)a / (uint32_t)b : (uint32_t)a % (uint32_t)b);
	NEXT();
}

l_OP_NEGF:
	tos = (int32_t)((uint32_t)tos ^ 0x80000000u);
	NEXT();
l_OP_CVIF:
	tos = VM_Bits((float)tos);
	NEXT();
l_OP_CVFI:
	tos = VM_FloatToInt(VM_Float(tos));
	NEXT();

	// The fused loads read inside the frame or the caller's argument area (proven by the
	// validator); masking them as well keeps even a stray frame in the segment.
l_OP_LOCAL_LOAD:
	PUSH(VM_Read4(data + ((uint32_t)(ps + ins->value) & mask)));
	ip += 1;
	NEXT();
l_OP_LOCAL_LOAD_CONST:
	PUSH(VM_Read4(data + ((uint32_t)(ps + ins->value) & mask)));
	PUSH(ins[2].value);
	ip += 2;
	NEXT();
l_OP_LOCAL_LOCAL:
	PUSH(ps + ins->value);
	PUSH(ps + ins[1].value);
	ip += 1;
	NEXT();
l_OP_LOCAL_LOCAL_LOAD:
	PUSH(ps + ins->value);
	PUSH(VM_Read4(data + ((uint32_t)(ps + ins[1].value) & mask)));
	ip += 2;
	NEXT();

l_OP_END_OF_CODE:
	Com_Error(ERR_DROP, "VM program counter out of range at the end of the code");

#undef NEXT
#undef PUSH
#undef POP

done:
	vm->programStack = savedProgramStack;
	vm->returnDepth = savedDepth;
	if (sp != 2)
		Com_Error(ERR_DROP, "Interpreter error: opStack = %ld", (long)sp);
	return tos;
}
