// vm.h: the game-module slots as the engine and the module hosts use them. A module is a
// native library (dllEntry + vmMain) or a YVM bytecode image run by the interpreter (or,
// where a translator exists, as translated code); the hosts call it with VM_Call and
// serve its numbered system calls. vm.cpp: slots, creation, calls, bounds, symbols and the
// vmInfo / vmProfile commands; vm_load.cpp: image loading and validation;
// vm_interpreted.cpp: the interpreter.
#pragma once

#include <cstdint>

#include "shared/y_shared.h"

enum vmSlot_t : int { VM_GAME = 0, VM_CGAME = 1, VM_UI = 2, VM_COUNT = 3 };

// The dispatcher for bytecode: args[0] is the call number, args[1..15] the arguments.
typedef intptr_t (*vmSystemCall_t)(intptr_t *args);
// The system-call function handed to a native module's dllEntry.
typedef intptr_t (*vmDllSyscall_t)(intptr_t arg, ...);
typedef intptr_t (*vmMainFunc_t)(int command, int arg0, int arg1, int arg2);
typedef void (*vmDllEntry_t)(vmDllSyscall_t syscallptr);

struct vmSymbol_t {
	vmSymbol_t *next;
	int value;         // instruction index where the function starts
	int profileCount;  // the hook of a profiling executor; nothing here counts
	char name[1];      // stored inline behind the record
};

struct vm_t {
	vmSystemCall_t systemCall;
	byte *dataBase;      // null for a native module
	int32_t *opStack;    // handed to and taken back from translated code
	int programStack;    // current program-stack offset inside the data segment
	int stackBottom;     // lowest allowed program-stack offset

	const char *name;    // non-null marks the slot as used
	int index;

	void *dllHandle;
	vmMainFunc_t entryPoint;
	vmDllSyscall_t dllSyscall;
	void (*destroy)(vm_t *self);  // releases what a translator allocated, or null

	int compiled;        // the bytecode runs as translated machine code
	void *codeBase;      // translated code, or the interpreter's instruction records
	int codeSize;
	int codeLength;
	int instructionCount;

	uint32_t dataMask;   // power-of-two data size minus one; all ones for a native module
	int dataLength;      // the data size before rounding
	int exactDataLength; // data + literal + zero-filled lengths of the image
	int dataAlloc;       // bytes allocated for the data segment; -1 for a native module

	int numSymbols;
	vmSymbol_t *symbols;

	int callLevel;       // calls into this module in progress
	int breakCount;

	int32_t *jumpTableTargets;
	int numJumpTableTargets;
	uint32_t crc32sum;
	int forceDataMask;
	int privateFlag;     // the cvar flag this module may not read

	// The interpreter's private return stack: return positions never live in module
	// memory, where a computed store could rewrite them. Each entry holds the record to
	// return to and the program stack at the call. Allocated on the hunk with the records.
	struct vmReturn_t *returnStack;
	int returnStackSize;  // in entries
	int returnDepth;      // entries in use by the calls in progress
	// The procedure (its ENTER's index, -1 outside any) of each instruction: a computed
	// jump may only land inside the procedure it leaves.
	int32_t *procOf;
};

constexpr int VM_RETURN_STACK_ENTRIES = 16384;

extern vm_t vmTable[VM_COUNT];
extern const char *const vmName[VM_COUNT];

// ---- Life cycle -------------------------------------------------------------------------------
void VM_Init(void);
// interpret: 0 native library, 1 interpreted bytecode, 2 or more translated bytecode.
vm_t *VM_Create(vmSlot_t index, vmSystemCall_t systemCalls, vmDllSyscall_t dllSyscalls, int interpret);
vm_t *VM_Restart(vm_t *vm);
void VM_Free(vm_t *vm);
void VM_Clear(void);  // forgets every module slot when the hunk is cleared
void VM_Forced_Unload_Start(void);
void VM_Forced_Unload_Done(void);
// An error has unwound every module call in progress (the recovery points lie outside all
// of them): each live module's call level, program stack and return depth go back to rest,
// so that a module called again has all its room.
void VM_CallsUnwound(void);

// ---- Calls ------------------------------------------------------------------------------------
// The command and 0 to 3 32-bit arguments; a bytecode result is sign-extended.
intptr_t VM_Call(vm_t *vm, int nargs, int callnum, ...);
// The same with the values in an array: the command and up to VM_MAX_CALL_ARGS - 1
// arguments. A bytecode module finds them at offsets 8, 12, ... of its caller's frame (a
// 24-byte frame for up to four values); a native vmMain receives the first four.
constexpr int VM_MAX_CALL_ARGS = 13;
intptr_t VM_CallV(vm_t *vm, int count, const int32_t *values);

// Range tests of pointer arguments (module offsets, before masking); each returns only when
// the range lies inside the data segment, else raises "program tried to bypass data segment
// bounds". They always pass for a native module.
void VM_CheckBounds(const vm_t *vm, unsigned int address, unsigned int length);
void VM_CheckBounds2(const vm_t *vm, unsigned int dest, unsigned int src, unsigned int length);
// The same for an array of count records of size bytes that a module chose: the length is
// computed in 64 bits, so no count can wrap it to a small one, and a negative count is
// refused as a huge one (for a native module too, whose other ranges always pass).
void VM_CheckArrayBounds(const vm_t *vm, unsigned int address, int count, unsigned int size);

// A module pointer argument as an engine pointer: null stays null, a bytecode offset is
// masked into the data segment, a native pointer is used as it is.
void *VM_ArgPtr(const vm_t *vm, intptr_t arg);
// A module string argument: as VM_ArgPtr, and for bytecode its terminator must lie inside
// the data segment, else "program tried to bypass data segment bounds".
const char *VM_ArgString(const vm_t *vm, intptr_t arg);

// ---- Symbols ----------------------------------------------------------------------------------
void VM_LoadSymbols(vm_t *vm);
const char *VM_ValueToSymbol(vm_t *vm, int value);
vmSymbol_t *VM_ValueToFunctionSymbol(vm_t *vm, int value);
int VM_SymbolToValue(vm_t *vm, const char *symbol);
int ParseHex(const char *text);
void VM_LogSyscalls(intptr_t *args);
