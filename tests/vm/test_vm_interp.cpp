// The interpreter: every opcode through one image whose vmMain runs case N for command
// N (a table of expected results), binary operations and conditional jumps in each form the
// interpreter fuses (constant and local operands), the fused local runs, masked data access
// and block copy at the top edge, calls, recursion and system calls, and each run-time
// error: stack overflows, division faults, jumps and calls to places that are no target.
#include <cmath>
#include <cstring>

#include "programs/program_runner.h"
#include "vm_fixture.h"

using namespace vmtest;

namespace {

struct OpCase {
	const char *body;  // leaves one value on the stack; {T} is a fresh label
	int32_t expected;
};

// vmMain's frame is 32 bytes: the command is at local 40; locals 8 to 28 are scratch.
const OpCase kOps[] = {
    {"CONST 5\nBCOM", -6},
    {"CONST 0x180\nSEX8", -128},
    {"CONST 0x17fff\nSEX16", 32767},
    {"CONST 0x8000\nSEX16", -32768},
    {"CONST 0x80000000\nNEGI", INT32_MIN},
    {"CONST 9\nNEGI", -9},
    // Floats.
    {"CONST 0.0f\nNEGF", (int32_t)0x80000000},
    {"CONST -2.5f\nNEGF", Bits(2.5f)},
    {"CONST -3\nCVIF", Bits(-3.0f)},
    {"CONST 0x7fffffff\nCVIF", Bits(2147483648.0f)},
    {"CONST 1.9f\nCVFI", 1},
    {"CONST -1.9f\nCVFI", -1},
    {"CONST 2147483520.0f\nCVFI", 2147483520},
    {"CONST -2147483648.0f\nCVFI", INT32_MIN},
    {"CONST 3e9f\nCVFI", INT32_MIN},
    {"CONST -3e9f\nCVFI", INT32_MIN},
    {"CONST nanf\nCVFI", INT32_MIN},
    {"CONST inff\nCVFI", INT32_MIN},
    // Memory: zero-extended loads, addresses masked into the area (0x20000 bytes here).
    {"CONST bytes\nLOAD1", 0xFF},
    {"CONST bytes+2\nLOAD2", 0xFFFE},
    {"CONST 0x1ffff\nCONST 5\nADD\nLOAD4", 0x22222222},  // the area's mask + 5 reads offset 4
    {"CONST 0x20008\nCONST 0\nADD\nCONST 77\nSTORE4\nCONST words+8\nLOAD4", 77},
    {"CONST words+12\nCONST 0x12345678\nSTORE1\nCONST words+12\nLOAD4", 0x78},
    {"CONST words+12\nCONST 0x12345678\nSTORE2\nCONST words+12\nLOAD4", 0x5678},
    // The same through the plain stores (BCOM twice keeps the constant apart from the store)
    // and the fused loads of a constant offset.
    {"CONST more\nCONST 0x20000\nADD\nCONST 0x1234\nBCOM\nBCOM\nSTORE1\nCONST more\nLOAD4", 0x34},
    {"CONST more+4\nCONST 0x12345678\nBCOM\nBCOM\nSTORE2\nCONST more+4\nLOAD4", 0x5678},
    {"CONST more+8\nCONST 0x12345678\nBCOM\nBCOM\nSTORE4\nCONST more+8\nLOAD4", 0x12345678},
    {"CONST bytes\nCONST 2\nADD\nLOAD1", 0xFE},
    {"CONST 0x1ffff\nCONST bytes+3\nADD\nLOAD2", 0xFFFE},  // masked: reads bytes+2
    // Array elements: a scaled index plus a base, a local index plus a base; masked.
    {"CONST 2\nCONST 0\nLSH\nCONST bytes\nADD\nLOAD1", 0xFE},
    {"CONST 1\nCONST 1\nLSH\nCONST bytes\nADD\nLOAD2", 0xFFFE},
    {"CONST 0x8001\nCONST 2\nLSH\nCONST words\nADD\nLOAD4", 0x22222222},
    {"LOCAL 8\nCONST 2\nSTORE4\nLOCAL 8\nLOAD4\nCONST bytes\nADD\nLOAD1", 0xFE},
    {"LOCAL 8\nCONST 2\nSTORE4\nLOCAL 8\nLOAD4\nCONST bytes\nADD\nLOAD2", 0xFFFE},
    {"LOCAL 8\nCONST 0x20004\nSTORE4\nLOCAL 8\nLOAD4\nCONST words\nADD\nLOAD4", 0x22222222},
    // Two-dimensional: (row on the stack + column in a local), scaled, plus a base; masked.
    {"LOCAL 8\nCONST 1\nSTORE4\nCONST 0\nLOCAL 8\nLOAD4\nADD\nCONST 1\nLSH\nCONST bytes\nADD\nLOAD1", 0xFE},
    {"LOCAL 8\nCONST 0\nSTORE4\nCONST 1\nLOCAL 8\nLOAD4\nADD\nCONST 1\nLSH\nCONST bytes\nADD\nLOAD2", 0xFFFE},
    {"LOCAL 8\nCONST 1\nSTORE4\nCONST 0x8000\nLOCAL 8\nLOAD4\nADD\nCONST 2\nLSH\nCONST words\nADD\nLOAD4",
     0x22222222},
    // A constant stored at a local index plus a base; masked.
    {"LOCAL 8\nCONST 0x20000\nSTORE4\nLOCAL 8\nLOAD4\nCONST more+12\nADD\nCONST 0x1234\nSTORE1\nCONST more+12\nLOAD4",
     0x34},
    {"LOCAL 8\nCONST 4\nSTORE4\nLOCAL 8\nLOAD4\nCONST more+12\nADD\nCONST 0x12345678\nSTORE2\nCONST more+16\nLOAD4",
     0x5678},
    {"LOCAL 8\nCONST 8\nSTORE4\nLOCAL 8\nLOAD4\nCONST more+12\nADD\nCONST -5\nSTORE4\nCONST more+20\nLOAD4", -5},
    // Locals, covering the fused forms: local load, local load + constant, two locals,
    // local + local load.
    {"LOCAL 8\nCONST 5\nSTORE4\nLOCAL 12\nCONST 6\nSTORE4\nLOCAL 8\nLOAD4\nLOCAL 12\nLOAD4\nADD", 11},
    {"LOCAL 8\nCONST 5\nSTORE4\nLOCAL 8\nLOAD4\nCONST 3\nADD", 8},
    {"LOCAL 8\nLOCAL 12\nSUB", -4},
    {"LOCAL 12\nCONST 41\nSTORE4\nLOCAL 8\nLOCAL 12\nLOAD4\nSTORE4\nLOCAL 8\nLOAD4", 41},
    {"LOCAL 8\nCONST 5\nSTORE4\nLOCAL 8\nLOAD4\nCONST 3\nDIVI", 1},
    {"LOCAL 16\nBCOM\nBCOM\nLOCAL 8\nSUB", 8},  // plain locals
    // A counter step: local = local + constant, to itself and to another local.
    {"LOCAL 8\nCONST 5\nSTORE4\nLOCAL 8\nLOCAL 8\nLOAD4\nCONST -7\nADD\nSTORE4\nLOCAL 8\nLOAD4", -2},
    {"LOCAL 8\nCONST 5\nSTORE4\nLOCAL 12\nLOCAL 8\nLOAD4\nCONST 0x7fffffff\nADD\nSTORE4\nLOCAL 12\nLOAD4",
     (int32_t)0x80000004},
    // A nested set whose outer operation is a float one: 1.5 + (0 | (2.25 | 0)).
    {"LOCAL 12\nCONST 1.5f\nSTORE4\nLOCAL 16\nCONST 0\nSTORE4\nLOCAL 20\nCONST 2.25f\nSTORE4\nLOCAL 8\nLOCAL 12\n"
     "LOAD4\nLOCAL 16\nLOAD4\nLOCAL 20\nLOAD4\nCONST 0\nBOR\nBOR\nADDF\nSTORE4\nLOCAL 8\nLOAD4",
     Bits(3.75f)},
    // Loops counted in local 12, stepping local 8, entered at the test (a jump target) or
    // not: a step by a constant or a local, up or down, tested against a constant or a
    // local, signed and unsigned (the stepped value wrapping through zero), and tested
    // against itself.
    {"LOCAL 8\nCONST 0\nSTORE4\nLOCAL 12\nCONST 0\nSTORE4\ngoto {T}c\n{T}b:\nLOCAL 12\nLOCAL 12\nLOAD4\n"
     "CONST 1\nADD\nSTORE4\nLOCAL 8\nLOCAL 8\nLOAD4\nCONST 3\nADD\nSTORE4\n{T}c:\nLOCAL 8\nLOAD4\nCONST 10\n"
     "LTI {T}b\nLOCAL 12\nLOAD4",
     4},
    {"LOCAL 8\nCONST 10\nSTORE4\nLOCAL 12\nCONST 0\nSTORE4\ngoto {T}c\n{T}b:\nLOCAL 12\nLOCAL 12\nLOAD4\n"
     "CONST 1\nADD\nSTORE4\nLOCAL 8\nLOCAL 8\nLOAD4\nCONST 4\nSUB\nSTORE4\n{T}c:\nLOCAL 8\nLOAD4\nCONST 0\n"
     "GTI {T}b\nLOCAL 12\nLOAD4",
     3},
    {"LOCAL 8\nCONST 9\nSTORE4\nLOCAL 16\nCONST 2\nSTORE4\nLOCAL 20\nCONST 1\nSTORE4\nLOCAL 12\nCONST 0\n"
     "STORE4\ngoto {T}c\n{T}b:\nLOCAL 12\nLOCAL 12\nLOAD4\nCONST 1\nADD\nSTORE4\nLOCAL 8\nLOCAL 8\nLOAD4\n"
     "LOCAL 16\nLOAD4\nSUB\nSTORE4\n{T}c:\nLOCAL 8\nLOAD4\nLOCAL 20\nLOAD4\nGEI {T}b\nLOCAL 12\nLOAD4",
     5},
    {"LOCAL 8\nCONST -3\nSTORE4\nLOCAL 16\nCONST 1\nSTORE4\nLOCAL 12\nCONST 0\nSTORE4\n{T}b:\nLOCAL 12\n"
     "LOCAL 12\nLOAD4\nCONST 1\nADD\nSTORE4\nLOCAL 8\nLOCAL 8\nLOAD4\nLOCAL 16\nLOAD4\nADD\nSTORE4\nLOCAL 8\n"
     "LOAD4\nCONST 5\nGTU {T}b\nLOCAL 12\nLOAD4",
     3},
    {"LOCAL 8\nCONST 0\nSTORE4\nLOCAL 12\nCONST 0\nSTORE4\n{T}b:\nLOCAL 12\nLOCAL 12\nLOAD4\nCONST 1\nADD\n"
     "STORE4\nLOCAL 8\nLOCAL 8\nLOAD4\nCONST 1\nADD\nSTORE4\nLOCAL 8\nLOAD4\nLOCAL 8\nLOAD4\nNE {T}b\n"
     "LOCAL 12\nLOAD4\nLOCAL 8\nLOAD4\nADD",
     2},
    // Nested loops, each stepped and tested in one run: the outer loop's jump back must not
    // land where the inner one's went.
    {"LOCAL 8\nCONST 0\nSTORE4\nLOCAL 12\nCONST 0\nSTORE4\n{T}o:\nLOCAL 16\nCONST 0\nSTORE4\n{T}i:\nLOCAL 12\n"
     "LOCAL 12\nLOAD4\nCONST 1\nADD\nSTORE4\nLOCAL 16\nLOCAL 16\nLOAD4\nCONST 1\nADD\nSTORE4\nLOCAL 16\nLOAD4\n"
     "CONST 4\nLTI {T}i\nLOCAL 12\nLOCAL 12\nLOAD4\nCONST 100\nADD\nSTORE4\nLOCAL 8\nLOCAL 8\nLOAD4\nCONST 1\n"
     "ADD\nSTORE4\nLOCAL 8\nLOAD4\nCONST 3\nLTI {T}o\nLOCAL 12\nLOAD4",
     312},
    // Calls: arguments, recursion, a system call, a return the module cannot redirect.
    {"CONST 1\nARG 8\nCONST 2\nARG 12\nCONST 3\nARG 16\ncall add3", 6},
    // Arguments computed with a constant: from the stack, from a local.
    {"LOCAL 24\nCONST 20\nSTORE4\nCONST 10\nBCOM\nCONST 3\nSUB\nARG 8\nLOCAL 24\nLOAD4\nCONST 2\nLSH\nARG 12\n"
     "CONST 1\nARG 16\ncall add3",
     -14 + 80 + 1},
    {"CONST 15\nARG 8\ncall fib", 610},
    {"LOCAL 8\nCONST 20\nSTORE4\nLOCAL 8\nLOAD4\nARG 8\nCONST 1\nARG 12\nLOCAL 8\nLOAD4\nARG 16\ncall add3", 41},
    {"CONST 7\nARG 8\nCONST -3\nARG 12\nsyscall 42", 4},
    {"call clobber\nCONST 1\nADD", 6},
    {"CONST add3\nCONST 0\nADD\nCONST 1\nARG 8\nCONST 1\nARG 12\nCONST 1\nARG 16\nCALL", 3},
};

// Binary operations, each run in the forms the interpreter fuses: both operands computed,
// the top one a constant, the second one a local and the top a constant, the top one a
// local; then the same with the result stored (below).
struct BinaryCase {
	const char *op;
	const char *a, *b;
	int32_t expected;
};

const BinaryCase kBinaries[] = {
    {"ADD", "0x7fffffff", "1", INT32_MIN}, {"SUB", "5", "7", -2}, {"MULI", "0x10000", "0x10001", 0x10000},
    {"MULU", "-3", "0x40000001", 1073741821}, {"DIVI", "-7", "2", -3}, {"MODI", "-7", "2", -1},
    {"DIVU", "-2", "3", 1431655764}, {"MODU", "-1", "10", 5}, {"BAND", "12", "10", 8}, {"BOR", "12", "10", 14},
    {"BXOR", "12", "10", 6}, {"LSH", "1", "33", 2}, {"RSHI", "-8", "1", -4}, {"RSHU", "-8", "33", 0x7FFFFFFC},
    {"ADDF", "1.5f", "2.25f", Bits(3.75f)}, {"SUBF", "1.5f", "2.25f", Bits(-0.75f)},
    {"MULF", "1.5f", "2.25f", Bits(3.375f)}, {"DIVF", "1.0f", "0.0f", Bits(INFINITY)},
};

std::string BinaryForm(const BinaryCase &c, int form) {
	const std::string a = c.a, b = c.b, op = c.op;
	switch (form) {
	case 0:
		return "CONST " + a + "\nCONST " + b + "\nBCOM\nBCOM\n" + op;
	case 1:
		return "CONST " + a + "\nCONST " + b + "\n" + op;
	case 2:
		return "LOCAL 8\nCONST " + a + "\nSTORE4\nLOCAL 8\nLOAD4\nCONST " + b + "\n" + op;
	case 3:
		return "LOCAL 8\nCONST " + b + "\nSTORE4\nCONST " + a + "\nLOCAL 8\nLOAD4\n" + op;
	// The result stored: both operands computed, the top one a constant, the top one a local,
	// a local and a constant into a local, two locals into a local.
	case 4:
		return "LOCAL 8\nCONST " + a + "\nCONST " + b + "\nBCOM\nBCOM\n" + op + "\nSTORE4\nLOCAL 8\nLOAD4";
	case 5:
		return "LOCAL 8\nCONST " + a + "\nCONST " + b + "\n" + op + "\nSTORE4\nLOCAL 8\nLOAD4";
	case 6:
		return "LOCAL 12\nCONST " + b + "\nSTORE4\nLOCAL 8\nCONST " + a + "\nLOCAL 12\nLOAD4\n" + op +
		       "\nSTORE4\nLOCAL 8\nLOAD4";
	case 7:
		return "LOCAL 12\nCONST " + a + "\nSTORE4\nLOCAL 8\nLOCAL 12\nLOAD4\nCONST " + b + "\n" + op +
		       "\nSTORE4\nLOCAL 8\nLOAD4";
	case 8:
		return "LOCAL 12\nCONST " + a + "\nSTORE4\nLOCAL 16\nCONST " + b +
		       "\nSTORE4\nLOCAL 8\nLOCAL 12\nLOAD4\nLOCAL 16\nLOAD4\n" + op + "\nSTORE4\nLOCAL 8\nLOAD4";
	// Two locals pushed and combined.
	default:
		return "LOCAL 12\nCONST " + a + "\nSTORE4\nLOCAL 16\nCONST " + b + "\nSTORE4\nLOCAL 12\nLOAD4\nLOCAL 16\nLOAD4\n" + op;
	}
}
constexpr int kBinaryForms = 10;

// Conditional jumps, each in five forms: both values computed, the top one a constant, a
// local against a constant (returning a constant or a local when not taken), a local
// against a local.
std::string CompareForm(const char *op, const std::string &a, const std::string &b, int form) {
	const std::string jump = std::string(op) + " {T}\nCONST 0\nret\n{T}: CONST 1";
	switch (form) {
	case 0:
		return "CONST " + a + "\nCONST " + b + "\nBCOM\nBCOM\n" + jump;
	case 1:
		return "CONST " + a + "\nCONST " + b + "\n" + jump;
	case 2:
		return "LOCAL 8\nCONST " + a + "\nSTORE4\nLOCAL 8\nLOAD4\nCONST " + b + "\n" + jump;
	case 3:
		return "LOCAL 8\nCONST " + a + "\nSTORE4\nLOCAL 12\nCONST 0\nSTORE4\nLOCAL 8\nLOAD4\nCONST " + b + "\n" + op +
		       " {T}\nLOCAL 12\nLOAD4\nret\n{T}: CONST 1";
	default:
		return "LOCAL 8\nCONST " + a + "\nSTORE4\nLOCAL 12\nCONST " + b +
		       "\nSTORE4\nLOCAL 8\nLOAD4\nLOCAL 12\nLOAD4\n" + jump;
	}
}
constexpr int kCompareForms = 5;

struct CompareCase {
	const char *op;
	const char *a, *b;
	bool taken;
};

const CompareCase kCompares[] = {
    {"EQ", "3", "3", true}, {"NE", "3", "3", false}, {"LTI", "-1", "0", true}, {"LEI", "0", "0", true},
    {"GTI", "-1", "0", false}, {"GEI", "0", "-1", true}, {"LTU", "-1", "0", false}, {"LEU", "0", "-1", true},
    {"GTU", "-1", "0", true}, {"GEU", "0", "-1", false},
    // Equal also when unordered; every other float comparison needs ordered values.
    {"EQF", "1.0f", "1.0f", true}, {"EQF", "nanf", "1.0f", true}, {"EQF", "0.0f", "-0.0f", true},
    {"NEF", "nanf", "1.0f", false}, {"NEF", "1.0f", "2.0f", true}, {"LTF", "nanf", "1.0f", false},
    {"LTF", "1.0f", "2.0f", true}, {"LEF", "nanf", "nanf", false}, {"LEF", "2.0f", "2.0f", true},
    {"GTF", "2.0f", "1.0f", true}, {"GTF", "1.0f", "nanf", false}, {"GEF", "1.0f", "1.0f", true},
    {"GEF", "nanf", "1.0f", false},
};

// A local set to a nested expression, d = s op3 (x op2 (y op1 c)), for every pair of integer
// operations op1, op2: once with ADD as op3, once with one of the others in turn; half of
// them set s itself.
const char *const kIntBinaries[] = {"ADD", "SUB", "MULI", "MULU", "BAND", "BOR", "BXOR", "LSH", "RSHI", "RSHU"};
constexpr int kIntBinaryCount = 10;

int32_t IntBinary(int n, int32_t a, int32_t b) {
	const uint32_t ua = (uint32_t)a, ub = (uint32_t)b;
	switch (n) {
	case 0: return (int32_t)(ua + ub);
	case 1: return (int32_t)(ua - ub);
	case 2:
	case 3: return (int32_t)(ua * ub);
	case 4: return a & b;
	case 5: return a | b;
	case 6: return a ^ b;
	case 7: return (int32_t)(ua << (b & 31));
	case 8: return a >> (b & 31);
	default: return (int32_t)(ua >> (b & 31));
	}
}

struct NestedCase {
	int op1, op2, op3, dest;
	int32_t s, x, y, c;
};

constexpr int kNestedCount = 2 * kIntBinaryCount * kIntBinaryCount;

NestedCase Nested(int k) {
	const int pair = k % (kIntBinaryCount * kIntBinaryCount);
	const int op3 = k == pair ? 0 : 1 + k % (kIntBinaryCount - 1);
	return {pair / kIntBinaryCount, pair % kIntBinaryCount, op3, k % 2 ? 12 : 8,
	        0x1234567 + k, -77 * (k + 1), 0x9abcdef ^ (k << 9), k % 7 + 1};
}

std::string NestedForm(const NestedCase &n) {
	auto set = [](int local, int32_t v) {
		return "LOCAL " + std::to_string(local) + "\nCONST " + std::to_string(v) + "\nSTORE4\n";
	};
	return set(12, n.s) + set(16, n.x) + set(20, n.y) + "LOCAL " + std::to_string(n.dest) +
	       "\nLOCAL 12\nLOAD4\nLOCAL 16\nLOAD4\nLOCAL 20\nLOAD4\nCONST " + std::to_string(n.c) + "\n" +
	       kIntBinaries[n.op1] + "\n" + kIntBinaries[n.op2] + "\n" + kIntBinaries[n.op3] + "\nSTORE4\nLOCAL " +
	       std::to_string(n.dest) + "\nLOAD4";
}

int32_t NestedResult(const NestedCase &n) {
	return IntBinary(n.op3, n.s, IntBinary(n.op2, n.x, IntBinary(n.op1, n.y, n.c)));
}

std::string OpsImage(int *count) {
	std::string src = "proc vmMain 32\n";
	int n = 0;
	auto add = [&](const std::string &body) {
		const std::string skip = "skip" + std::to_string(n);
		src += "LOCAL 40\nLOAD4\nCONST " + std::to_string(n) + "\nNE " + skip + "\n";
		src += Replace(body, "{T}", "t" + std::to_string(n)) + "\nret\n" + skip + ":\n";
		n++;
	};
	for (const OpCase &c : kOps)
		add(c.body);
	for (const BinaryCase &c : kBinaries) {
		for (int form = 0; form < kBinaryForms; form++)
			add(BinaryForm(c, form));
	}
	for (const CompareCase &c : kCompares) {
		for (int form = 0; form < kCompareForms; form++)
			add(CompareForm(c.op, c.a, c.b, form));
	}
	for (int k = 0; k < kNestedCount; k++)
		add(NestedForm(Nested(k)));
	*count = n;
	src += "CONST -1\nret\nendproc\n";
	src += kCalleeProcs;
	src += R"(proc clobber 8
  LOCAL 8          ; the caller's frame word where a return position would live
  CONST 999999
  STORE4
  CONST 5
  ret
endproc
.data
words: .word 0x11111111, 0x22222222, 0, 0
bytes: .byte 0xff, 0, 0xfe, 0xff
more: .word 0, 0, 0, 0, 0, 0
)";
	return src;
}

class Interpreter : public VmTest {};

TEST_F(Interpreter, EveryOpcodeGivesItsResult) {
	int count = 0;
	const std::string src = OpsImage(&count);
	InstallGame(src);
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	const int numOps = (int)(sizeof(kOps) / sizeof(kOps[0]));
	const int numBinaries = (int)(sizeof(kBinaries) / sizeof(kBinaries[0])) * kBinaryForms;
	const int numCompares = (int)(sizeof(kCompares) / sizeof(kCompares[0])) * kCompareForms;
	ASSERT_EQ(count, numOps + numBinaries + numCompares + kNestedCount);
	for (int i = 0; i < count; i++) {
		int32_t expected;
		std::string what;
		if (i < numOps) {
			expected = kOps[i].expected, what = kOps[i].body;
		} else if (i < numOps + numBinaries) {
			const BinaryCase &c = kBinaries[(i - numOps) / kBinaryForms];
			expected = c.expected, what = std::string(c.op) + " form " + std::to_string((i - numOps) % kBinaryForms);
		} else if (i < numOps + numBinaries + numCompares) {
			const int k = i - numOps - numBinaries;
			const CompareCase &c = kCompares[k / kCompareForms];
			expected = c.taken, what = std::string(c.op) + " form " + std::to_string(k % kCompareForms);
		} else {
			const NestedCase c = Nested(i - numOps - numBinaries - numCompares);
			expected = NestedResult(c), what = NestedForm(c);
		}
		intptr_t r = 0;
		const std::string drop = VM_DROP_MESSAGE(r = VM_Call(vm, 0, i));
		EXPECT_EQ(drop, "") << what;
		EXPECT_EQ((int32_t)r, expected) << "case " << i << ": " << what;
	}
	EXPECT_EQ(vm->programStack, (int)(vm->dataMask + 1)) << "each call restores the program stack";

	// The fused operations are in the prepared records.
	bool fused[4] = {};
	const vmInstruction_t *r = (const vmInstruction_t *)vm->codeBase;
	for (int i = 0; i < vm->instructionCount; i++) {
		if (r[i].op >= 60 && r[i].op <= 63)
			fused[r[i].op - 60] = true;
	}
	for (int i = 0; i < 4; i++)
		EXPECT_TRUE(fused[i]) << "fused op " << 60 + i;
}

// Loops that store a constant at a local index, then step the loop's local and test it:
// bytes up to n, entered at the test; halves from 2n down, entered at the store; words with a
// step in a local, tested unsigned; and two loops whose store lands in the frame word of the
// step (k, from 1 to 3) or of the bound (1000, its low byte made 20). vmMain(c), with
// n = c & 63, returns a hash of the area, where the last two loops leave their counters.
const char kLoopStores[] = R"(
proc vmMain 32
  LOCAL 12
  LOCAL 40
  LOAD4
  CONST 63
  BAND
  STORE4
  LOCAL 8
  CONST 0
  STORE4
  goto cA
bA:
  LOCAL 8
  LOAD4
  CONST area
  ADD
  CONST 0x15a
  STORE1
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
cA:
  LOCAL 8
  LOAD4
  LOCAL 12
  LOAD4
  LTI bA
  LOCAL 8
  LOCAL 12
  LOAD4
  LOCAL 12
  LOAD4
  ADD
  STORE4
bB:
  LOCAL 8
  LOAD4
  CONST area+64
  ADD
  CONST 0x1234
  STORE2
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 2
  SUB
  STORE4
  LOCAL 8
  LOAD4
  CONST 0
  GTI bB
  LOCAL 8
  CONST 0
  STORE4
  LOCAL 16
  LOCAL 12
  LOAD4
  CONST 3
  BOR
  STORE4
bC:
  LOCAL 8
  LOAD4
  CONST area+192
  ADD
  CONST -1
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  LOCAL 16
  LOAD4
  ADD
  STORE4
  LOCAL 8
  LOAD4
  CONST 64
  LTU bC
  LOCAL 24
  LOCAL 20
  CONST area
  SUB
  STORE4
  LOCAL 20
  CONST 1
  STORE4
  LOCAL 8
  CONST 0
  STORE4
bD:
  LOCAL 24
  LOAD4
  CONST area
  ADD
  CONST 3
  STORE1
  LOCAL 8
  LOCAL 8
  LOAD4
  LOCAL 20
  LOAD4
  ADD
  STORE4
  LOCAL 8
  LOAD4
  CONST 31
  LTI bD
  CONST area+264
  LOCAL 8
  LOAD4
  STORE4
  LOCAL 24
  LOCAL 16
  CONST area
  SUB
  STORE4
  LOCAL 16
  CONST 1000
  STORE4
  LOCAL 8
  CONST 0
  STORE4
bE:
  LOCAL 24
  LOAD4
  CONST area
  ADD
  CONST 20
  STORE1
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 100
  ADD
  STORE4
  LOCAL 8
  LOAD4
  LOCAL 16
  LOAD4
  LTI bE
  CONST area+268
  LOCAL 8
  LOAD4
  STORE4
  LOCAL 28
  CONST 0
  STORE4
  LOCAL 8
  CONST 0
  STORE4
hash:
  LOCAL 28
  LOCAL 28
  LOAD4
  CONST 33
  MULI
  LOCAL 8
  LOAD4
  CONST area
  ADD
  LOAD1
  ADD
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 8
  LOAD4
  CONST 272
  LTI hash
  LOCAL 28
  LOAD4
  ret
endproc
.bss
area: .space 272
)";

TEST_F(Interpreter, LoopsStoringAtALocalIndexGiveTheirResults) {
	InstallGame(kLoopStores);
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	// The same loops in C, on a copy of the area, which keeps what each call stored.
	uint8_t area[272] = {};
	for (int32_t command : {0, 1, 2, 13, 63, 64 + 5}) {
		const int n = command & 63;
		for (int i = 0; i < n; i++)
			area[i] = 0x5a;
		int i = n + n;
		do {
			area[64 + i] = 0x34, area[64 + i + 1] = 0x12;
			i -= 2;
		} while (i > 0);
		for (uint32_t j = 0; j < 64; j += (uint32_t)(n | 3))
			memset(area + 192 + j, 0xff, 4);
		const int32_t counters[2] = {33, 800};  // steps of 3 up to 31, of 100 up to 788
		memcpy(area + 264, counters, sizeof(counters));
		uint32_t hash = 0;
		for (uint8_t byte : area)
			hash = hash * 33 + byte;
		intptr_t r = 0;
		EXPECT_EQ(VM_DROP_MESSAGE(r = VM_Call(vm, 0, command)), "");
		EXPECT_EQ((int32_t)r, (int32_t)hash) << "command " << command;
	}
}

// Calls in the shapes the interpreter runs with their last argument: a chain in which each
// call's result is the next call's argument, so that any one form gone wrong changes the
// result. v starts as the command (local 56); each step is noted with the C it computes.
// A whole module, so that the differential harness compares it too.
const char kCallForms[] = R"(
proc vmMain 48
  LOCAL 24
  LOCAL 56
  LOAD4
  STORE4
  LOCAL 24          ; v = add3(1, 2, ~v): a plain last argument
  CONST 1
  ARG 8
  CONST 2
  ARG 12
  LOCAL 24
  LOAD4
  BCOM
  ARG 16
  call add3
  STORE4
  LOCAL 24          ; v = add3(v, 2, v): the result's address, then a local, first and last
  LOCAL 24
  LOAD4
  ARG 8
  CONST 2
  ARG 12
  LOCAL 24
  LOAD4
  ARG 16
  call add3
  STORE4
  LOCAL 24          ; v = add3(v, 1, 7): a constant last
  LOCAL 24
  LOAD4
  ARG 8
  CONST 1
  ARG 12
  CONST 7
  ARG 16
  call add3
  STORE4
  LOCAL 24          ; v = add3(1, 2, ~v + 3), then add3(1, 2, ~v - 3)
  CONST 1
  ARG 8
  CONST 2
  ARG 12
  LOCAL 24
  LOAD4
  BCOM
  CONST 3
  ADD
  ARG 16
  call add3
  STORE4
  LOCAL 24
  CONST 1
  ARG 8
  CONST 2
  ARG 12
  LOCAL 24
  LOAD4
  BCOM
  CONST 3
  SUB
  ARG 16
  call add3
  STORE4
  LOCAL 24          ; v = add3(1, 2, v + 5), then add3(1, 2, v - 9)
  CONST 1
  ARG 8
  CONST 2
  ARG 12
  LOCAL 24
  LOAD4
  CONST 5
  ADD
  ARG 16
  call add3
  STORE4
  LOCAL 24
  CONST 1
  ARG 8
  CONST 2
  ARG 12
  LOCAL 24
  LOAD4
  CONST 9
  SUB
  ARG 16
  call add3
  STORE4
  LOCAL 24          ; v = add3(v + 3, 1, 2), then add3(v - 4, 1, 2)
  LOCAL 24
  LOAD4
  CONST 3
  ADD
  ARG 8
  CONST 1
  ARG 12
  CONST 2
  ARG 16
  call add3
  STORE4
  LOCAL 24
  LOCAL 24
  LOAD4
  CONST 4
  SUB
  ARG 8
  CONST 1
  ARG 12
  CONST 2
  ARG 16
  call add3
  STORE4
  LOCAL 24          ; v = twice(v), twice(v + 3), twice(v - 5): the only argument
  LOCAL 24
  LOAD4
  ARG 8
  call twice
  STORE4
  LOCAL 24
  LOCAL 24
  LOAD4
  CONST 3
  ADD
  ARG 8
  call twice
  STORE4
  LOCAL 24
  LOCAL 24
  LOAD4
  CONST 5
  SUB
  ARG 8
  call twice
  STORE4
  LOCAL 24          ; v = diff(v, 100)
  LOCAL 24
  LOAD4
  ARG 8
  CONST 100
  ARG 12
  call diff
  STORE4
  LOCAL 24          ; v = pick(v), then pick(v - 1000)
  LOCAL 24
  LOAD4
  ARG 8
  call pick
  STORE4
  LOCAL 24
  LOCAL 24
  LOAD4
  CONST 1000
  SUB
  ARG 8
  call pick
  STORE4
  LOCAL 24
  LOAD4
  ret
endproc
proc add3 8
  LOCAL 16
  LOAD4
  LOCAL 20
  LOAD4
  ADD
  LOCAL 24
  LOAD4
  ADD
  ret
endproc
proc twice 8
  LOCAL 16
  LOAD4
  LOCAL 16
  LOAD4
  ADD
  ret
endproc
proc diff 8
  LOCAL 16
  LOAD4
  LOCAL 20
  LOAD4
  SUB
  ret
endproc
proc pick 8          ; x < 0 ? x : x ^ 0x55
  LOCAL 16
  LOAD4
  CONST 0
  GEI positive
  LOCAL 16
  LOAD4
  ret
positive:
  LOCAL 16
  LOAD4
  CONST 0x55
  BXOR
  ret
endproc
)";

TEST_F(Interpreter, CallsWithTheirLastArgumentGiveTheirResults) {
	InstallGame(kCallForms);
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	auto pick = [](uint32_t x) { return (int32_t)x < 0 ? x : x ^ 0x55u; };
	for (int32_t command : {0, 1, -7, 600, 123456789, INT32_MIN}) {
		uint32_t v = (uint32_t)command;
		v = 1 + 2 + ~v;
		v = v + 2 + v;
		v = v + 1 + 7;
		v = 1 + 2 + (~v + 3);
		v = 1 + 2 + (~v - 3);
		v = 1 + 2 + (v + 5);
		v = 1 + 2 + (v - 9);
		v = (v + 3) + 1 + 2;
		v = (v - 4) + 1 + 2;
		v = v + v;
		v = 2 * (v + 3);
		v = 2 * (v - 5);
		v = v - 100;
		v = pick(v);
		v = pick(v - 1000);
		intptr_t r = 0;
		EXPECT_EQ(VM_DROP_MESSAGE(r = VM_Call(vm, 0, command)), "");
		EXPECT_EQ((int32_t)r, (int32_t)v) << "command " << command;
	}
	EXPECT_EQ(vm->programStack, (int)(vm->dataMask + 1));
}

TEST_F(Interpreter, BlockCopyIsCutAtTheTopOfTheArea) {
	// Copies 100 bytes from the address in command, to `dest` (case 0), or from `src` to
	// the address in command (case 1).
	InstallGame(R"(
proc vmMain 8
  LOCAL 20
  LOAD4
  CONST 0
  NE toTop
  CONST dest
  LOCAL 16
  LOAD4
  BLOCK_COPY 100
  CONST 0
  ret
toTop:
  LOCAL 16
  LOAD4
  CONST src
  BLOCK_COPY 100
  CONST 1
  ret
endproc
.data
src: .space 100
.bss
dest: .space 200
)");
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	const uint32_t top = vm->dataMask + 1;
	byte *data = vm->dataBase;
	memset(data + top, 0xEE, 1024);  // the spare bytes are never a source
	// The top 16 bytes hold the call's own frame (the command and three arguments).
	EXPECT_EQ(VM_Call(vm, 2, top - 16, 0), 0);
	const uint32_t dest = 100;
	EXPECT_EQ(memcmp(data + dest, data + top - 16, 16), 0);
	int32_t first;
	memcpy(&first, data + dest, 4);
	EXPECT_EQ(first, (int32_t)(top - 16));
	for (int i = 16; i < 100; i++)
		ASSERT_EQ(data[dest + i], 0) << i;

	memset(data, 0x5A, 100);
	EXPECT_EQ(VM_Call(vm, 2, top - 8, 1), 1);
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(data[top - 8 + i], 0x5A);
	EXPECT_EQ(data[top], 0xEE) << "nothing written past the area";
}

TEST_F(Interpreter, SystemCallsSeeFifteenSignExtendedArguments) {
	std::string src = "proc vmMain 72\n";
	for (int i = 0; i < 15; i++)
		src += "CONST " + std::to_string(i == 3 ? -5 : 100 + i) + "\nARG " + std::to_string(8 + 4 * i) + "\n";
	src += "syscall 77\nret\nendproc\n";
	InstallGame(src);
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	std::vector<intptr_t> seen;
	int programStack = 0;
	handler = [&](intptr_t *args) -> intptr_t {
		seen.assign(args, args + 16);
		programStack = vm->programStack;
		return (intptr_t)0x1234567800000009LL;  // only the low 32 bits come back
	};
	EXPECT_EQ(VM_Call(vm, 0, 0), 9);
	ASSERT_EQ(seen.size(), 16u);
	EXPECT_EQ(seen[0], 77);
	for (int i = 0; i < 15; i++)
		EXPECT_EQ(seen[1 + i], i == 3 ? -5 : 100 + i) << i;
	// The frame of vmMain sits 72 bytes below the call frame of 24.
	EXPECT_EQ(programStack, (int)(vm->dataMask + 1) - 24 - 72 - 8);
}

TEST_F(Interpreter, NestedCallsFromASystemCall) {
	// vmMain(n): n == 0 returns 1; else asks the engine for (n - 1) + 1 through call 5,
	// whose handler calls vmMain again.
	InstallGame(R"(
proc vmMain 16
  LOCAL 24
  LOAD4
  CONST 0
  NE more
  CONST 1
  ret
more:
  LOCAL 24
  LOAD4
  CONST 1
  SUB
  ARG 8
  syscall 5
  CONST 1
  ADD
  ret
endproc
)");
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	int deepest = 0;
	handler = [&](intptr_t *args) -> intptr_t {
		deepest = std::max(deepest, vm->callLevel);
		return VM_Call(vm, 0, (int)args[1]);
	};
	EXPECT_EQ(VM_Call(vm, 0, 10), 11);
	EXPECT_EQ(deepest, 10);
	EXPECT_EQ(vm->callLevel, 0);
	EXPECT_EQ(vm->programStack, (int)(vm->dataMask + 1));
}

struct ErrorCase {
	const char *what;
	std::string source;
	int command;
	const char *message;
};

TEST_F(Interpreter, RunTimeErrorsAreDropErrors) {
	const std::string divide = R"(
proc vmMain 8
  LOCAL 16
  LOAD4
  CONST 0
  NE second
  CONST 1
  CONST 0
  DIVI
  ret
second:
  LOCAL 16
  LOAD4
  CONST 1
  NE third
  CONST 0x80000000
  CONST -1
  DIVI
  ret
third:
  LOCAL 16
  LOAD4
  CONST 2
  NE fourth
  CONST 0x80000000
  CONST -1
  MODI
  ret
fourth:
  CONST 1
  CONST 0
  MODU
  ret
endproc
)";
	// vmMain jumps to, or calls, the instruction index given as the command.
	const std::string computed = R"(
proc vmMain 8
  LOCAL 20
  LOAD4
  CONST 0
  EQ jump
  LOCAL 16
  LOAD4
  CALL
  ret
jump:
  LOCAL 16
  LOAD4
  JUMP
here:
  CONST 1
  ret
endproc
proc other 8
there:
  CONST 2
  ret
endproc
.target here there
)";
	const std::vector<ErrorCase> cases = {
	    {"unbounded recursion", "proc vmMain 64\ncall f\nret\nendproc\nproc f 64\ncall f\nret\nendproc\n", 0,
	     "VM programStack overflow"},
	    {"recursion holding values", "proc vmMain 8\ncall f\nret\nendproc\nproc f 8\n" + [] {
		     std::string s;
		     for (int i = 0; i < 20; i++)
			     s += "CONST 1\n";
		     s += "call f\n";
		     for (int i = 0; i < 20; i++)
			     s += "ADD\n";
		     return s;
	     }() + "ret\nendproc\n",
	     0, "VM opStack overflow"},
	    {"division by zero", divide, 0, "VM integer division by zero"},
	    {"smallest integer divided by -1", divide, 1, "VM integer division overflow"},
	    {"its remainder", divide, 2, "VM integer division overflow"},
	    {"unsigned remainder by zero", divide, 3, "VM integer division by zero"},
	    {"jump to a busy stack", computed, 2, "VM jump target 2 is not valid in OP_JUMP"},
	    {"jump to a listed target of another procedure", computed, 17, "VM jump target 17 is not valid in OP_JUMP"},
	    {"jump to an unlisted instruction", computed, 5, "VM jump target 5 is not valid in OP_JUMP"},
	    {"jump past the code", computed, 5000, "VM program counter out of range in OP_JUMP"},
	    {"call into a procedure body", computed, 3, "VM call target 3 is not a procedure"},
	    {"call past the code", computed, 5000, "VM program counter out of range in OP_CALL"},
	    // The image has 21 instructions: the last is 20, the first past the code 21.
	    {"call of the last instruction", computed, 20, "VM call target 20 is not a procedure"},
	    {"call of the instruction count", computed, 21, "VM program counter out of range in OP_CALL"},
	    {"jump to the instruction count", computed, 21, "VM program counter out of range in OP_JUMP"},
	    {"call of the instruction count, a power of two", computed + PadProcedure("pad", 11), 32,
	     "VM program counter out of range in OP_CALL"},
	    {"recursion one word past the operand stack", OpStackChain(6), 0, "VM opStack overflow"},
	    {"code that runs off its end", "CONST 1\nPOP\nUNDEF\n", 0, "VM program counter out of range at the end"},
	};
	std::vector<AsmJob> jobs;
	for (const ErrorCase &c : cases)
		jobs.push_back({c.source, {}});
	const std::vector<std::string> images = AssembleBatch(jobs, lftest::MakeTempDir("vmerrors"));
	for (size_t i = 0; i < cases.size(); i++) {
		const ErrorCase &c = cases[i];
		SCOPED_TRACE(c.what);
		InstallImage(images[i]);
		vm_t *vm = Create();
		ASSERT_NE(vm, nullptr);
		if (c.source.rfind(computed, 0) == 0)
			ASSERT_EQ(vm->instructionCount, c.source == computed ? 21 : 32);
		// The computed image: command = target, first argument 0 selects the jump.
		const bool isCall = c.source.rfind(computed, 0) == 0 && std::string(c.what).rfind("call", 0) == 0;
		const std::string drop = VM_DROP_MESSAGE(VM_Call(vm, 1, c.command, isCall ? 1 : 0));
		EXPECT_NE(drop.find(c.message), std::string::npos) << drop;
		VM_Forced_Unload_Start();
		VM_Clear();
		VM_Forced_Unload_Done();
	}
}

TEST_F(Interpreter, ComputedCallsAndJumpsToTargetsWork) {
	InstallGame(R"(
proc vmMain 8
  LOCAL 20
  LOAD4
  CONST 0
  EQ jump
  LOCAL 16
  LOAD4
  CALL
  ret
jump:
  LOCAL 16
  LOAD4
  JUMP
here:
  CONST 1
  ret
endproc
proc other 8
  CONST 2
  ret
endproc
.target here
)");
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(VM_Call(vm, 1, 12, 0), 1);  // `here`
	EXPECT_EQ(VM_Call(vm, 1, 16, 1), 2);  // `other`
}

TEST_F(Interpreter, TwoValuesLeftAtTheEndAreAnError) {
	// No valid image can do this; a patch that turns the POP into nothing can.
	InstallGame("proc vmMain 8\nCONST 1\nCONST 2\nPOP\nret\nendproc\n");
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	const vmPatch_t patch = {VM_GAME, vm->crc32sum, vm->instructionCount, vm->exactDataLength, 3, OP_POP, 0,
	                         OP_UNDEF, 0, 0, 0};
	VM_Clear();
	VM_SetPatchTable(&patch, 1);
	vm = Create();
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(VM_DROP_MESSAGE(VM_Call(vm, 0, 0)), "Interpreter error: opStack = 3");
}

TEST_F(Interpreter, BreakInstructionsAreCounted) {
	InstallGame("proc vmMain 8\nBREAK\nBREAK\nCONST 0\nret\nendproc\n");
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	VM_Call(vm, 0, 0);
	EXPECT_EQ(vm->breakCount, 2);
}

}  // namespace
