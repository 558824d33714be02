// vm_local.h: what the module loader, the interpreter and (later) the translator share:
// the YVM opcode set and its table, the image header, the decoded instruction record and
// the preparation steps between them.
#pragma once

#include <cstdint>

#include "vm/vm.h"

enum opcode_t : uint8_t {
	OP_UNDEF, OP_IGNORE, OP_BREAK, OP_ENTER, OP_LEAVE, OP_CALL, OP_PUSH, OP_POP, OP_CONST, OP_LOCAL,
	OP_JUMP,
	OP_EQ, OP_NE, OP_LTI, OP_LEI, OP_GTI, OP_GEI, OP_LTU, OP_LEU, OP_GTU, OP_GEU,
	OP_EQF, OP_NEF, OP_LTF, OP_LEF, OP_GTF, OP_GEF,
	OP_LOAD1, OP_LOAD2, OP_LOAD4, OP_STORE1, OP_STORE2, OP_STORE4,
	OP_ARG, OP_BLOCK_COPY, OP_SEX8, OP_SEX16, OP_NEGI,
	OP_ADD, OP_SUB, OP_DIVI, OP_DIVU, OP_MODI, OP_MODU, OP_MULI, OP_MULU, OP_BAND, OP_BOR, OP_BXOR,
	OP_BCOM, OP_LSH, OP_RSHI, OP_RSHU,
	OP_NEGF, OP_ADDF, OP_SUBF, OP_DIVF, OP_MULF, OP_CVIF, OP_CVFI,
	OP_MAX  // 60: the first number past the file format; executors fuse from here on
};
static_assert(OP_MAX == 60);

constexpr int OPF_JUMP = 1;   // conditional jump
constexpr int OPF_FLOAT = 2;  // float operands

struct vmOpInfo_t {
	uint8_t size;   // operand bytes: 0, 1 or 4
	int8_t stack;   // stack effect in bytes
	uint8_t flags;
};
extern const vmOpInfo_t ops[OP_MAX];
extern const char *const opname[OP_MAX];
const char *VM_OpName(int op);  // any number, for messages

constexpr int32_t VM_MAGIC = 0x12721444;
constexpr int32_t VM_MAGIC_VER2 = 0x12721445;

struct vmHeader_t {
	int32_t vmMagic;
	int32_t instructionCount;
	int32_t codeOffset;
	int32_t codeLength;
	int32_t dataOffset;
	int32_t dataLength;
	int32_t litLength;
	int32_t bssLength;
	int32_t jtrgLength;  // version 2 only
};
static_assert(sizeof(vmHeader_t) == 36);
constexpr int VM_HEADER_V1_SIZE = 32;

constexpr int VM_STACK_SIZE = 0x18000;      // program stack below the top of the data area
constexpr int VM_DATA_GUARD = 1024;         // spare bytes behind the power-of-two area
constexpr int VM_MAX_OPSTACK_DEPTH = 119;   // bytes of operand stack a procedure may use

struct vmInstruction_t {
	int32_t value;
	uint8_t op;
	uint8_t opStack;       // depth in bytes before; an ENTER holds its procedure's largest
	uint8_t jused : 1;     // jump target
	uint8_t swtch : 1;     // computed jump inside (on an ENTER)
	uint8_t safe : 1;      // store proven inside the data
	uint8_t endp : 1;      // the LEAVE that closes a procedure
	uint8_t land : 1;      // where a skip lands (translator)
	uint8_t local : 1;     // an OP_LOCAL that only addresses a store, and that store (translator)
	uint8_t kept : 1;      // such a pair with a call between: the OP_LOCAL's slot stays reserved
};
constexpr int VM_INSTRUCTION_PAD = 8;  // zero records behind the last, for look-ahead

// ---- Loading (vm_load.cpp) --------------------------------------------------------------------
// The image file in memory (free with FS_FreeFile), or null with the slot freed.
vmHeader_t *VM_LoadYVM(vm_t *vm, bool alloc);
const char *VM_LoadInstructions(const byte *code, int codeLength, int instructionCount, vmInstruction_t *buf);
const char *VM_CheckInstructions(vmInstruction_t *buf, int instructionCount, const int32_t *jumpTableTargets,
                                 int numJumpTableTargets, int dataLength);
void VM_ReplaceInstructions(vm_t *vm, vmInstruction_t *buf);
void VM_IgnoreInstructions(vmInstruction_t *i, int count);

// One known image and what to do to it. The table of real entries is empty; a test may
// install its own with VM_SetPatchTable.
struct vmPatch_t {
	int slot;
	uint32_t crc32sum;
	int instructionCount;
	int exactDataLength;
	// An instruction patch: when the record at `index` holds `expectOp` and `expectValue`,
	// it becomes `newOp` with `newValue`; with ignoreCount > 0 that many records from
	// `index` are ignored instead.
	int index;
	uint8_t expectOp;
	int32_t expectValue;
	uint8_t newOp;
	int32_t newValue;
	int ignoreCount;
	int setForceDataMask;  // 1: translated code masks data addresses for this image
};
void VM_SetPatchTable(const vmPatch_t *table, int count);

// ---- Interpreter (vm_interpreted.cpp) ------------------------------------------------------------
bool VM_PrepareInterpreter2(vm_t *vm, vmHeader_t *header);
int VM_CallInterpreted2(vm_t *vm, int nargs, int32_t *args);
void VM_StackTrace(vm_t *vm, int programCounter, int programStack);
const char *VM_Indent(vm_t *vm);
// Builds with LF_VM_INSTRUCTION_BUDGET (the fuzz targets') count the records the
// interpreter executes: while the budget is positive each one spends one, and the one that
// spends the last raises the drop error "VM instruction budget used up". Negative: no limit.
extern int64_t vm_instructionBudget;

// ---- Translator (vm_x86.cpp) ----------------------------------------------------------------------
// Translates the image to x86-64 code (codeBase, codeSize, codeLength and destroy set);
// false when it cannot, with nothing left allocated, and the interpreter runs the module.
bool VM_Compile(vm_t *vm, vmHeader_t *header);
// One call of translated code: the command and arguments as for the interpreter.
int VM_CallCompiled(vm_t *vm, int nargs, int32_t *args);
// Whether the next translation uses the optimised forms (merged constants, direct calls,
// inlined math system calls). Only tests turn it off, to compare both translations.
extern bool vm_optimiseTranslation;

// The lowest program-stack offset for a module of this image: never inside its own data.
int VM_StackBottom(const vm_t *vm);
