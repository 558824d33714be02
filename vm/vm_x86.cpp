// vm_x86.cpp: the x86-64 translator. VM_Compile decodes and validates the image again,
// then writes machine code for every instruction in one block: an entry that loads the
// module's registers, the instructions in order, and the shared stubs (call, system call,
// block copy, the error stubs). Behind the code lie two tables of absolute addresses, one
// for computed jumps and one for computed calls, each padded to a power of two with the
// bad-jump stub, so that a masked index can never leave them.
//
// Every instruction form has a size that depends on the records alone (32-bit relative
// jumps and calls, 64-bit absolute addresses), so the offsets found by a measuring pass
// hold for the next; the block is written once, read-write, and only then turned
// read-execute.
//
// The optimised translation (vm_optimiseTranslation; its forms are in vm_x86_opt.cpp)
// keeps the top of the operand stack in eax or xmm0 between instructions: the register
// cache below remembers what the last emitted code left there, and a consumer that finds
// the top in a register takes back the store (and, when the value was pushed by the same
// instruction, the push) instead of loading it again. A store leaves nothing known but
// its pop: eax then holds the stored value, not the new top. A jump target, a procedure
// entry and a record a skip lands on start with nothing known.

// The generated code gives the interpreter's results: float comparisons are ordered the
// way the interpreter orders them, OP_NEGF flips the sign bit, OP_BLOCK_COPY moves bytes
// with memmove semantics, a pushed undefined value is 0, and the frame words the
// interpreter writes for stack traces (the return index at offset 0, a system call's
// number at offset 4) are written here too, so that even the data segment matches; the
// system-call arguments and stores proven safe are masked where the interpreter masks them.
//
// vm_rtChecks chooses between an error and a containment, never whether a bound holds:
// bit 1 clear keeps a frame at the stack bottom instead of failing; bit 2 keeps its test
// (a clamped operand-stack pointer would let the callers' pops run below the array); bit 4
// clear masks a computed call's index into the padded table (computed jumps are always
// kept inside their procedure, whose frame the validator's proofs assume); bit 8 clear
// (or a known image's forceDataMask) masks data addresses instead of testing them. The
// machine stack, which holds the return addresses, is always bounded.
//
// Registers: rbx data base, esi program stack, rbp rbx + rsi (the frame), rdi the top
// operand-stack word, r8 the jump tables, r9d the data mask, r12 the module's system-call
// dispatcher, r13d the lowest program stack, r14 the last byte of the operand stack, r15
// the lowest machine-stack address generated code may reach. eax, ecx, edx, r10, r11,
// xmm0 and xmm1 are scratch.

#include <sys/mman.h>

#include <cstddef>
#include <cstring>

#include "core/common.h"
#include "vm/vm_local.h"
#include "vm/vm_x86_local.h"

bool vm_optimiseTranslation = true;

namespace vmx86 {

// ---- Translator state (valid during one VM_Compile) ------------------------------------------------


vmInstruction_t *inst;
int32_t *instructionOffsets;
byte *code;           // null while measuring
static int codeLimit;  // the measured length: the final pass writes nothing past it
int compiledOfs;
static int pass;
int funcOffset[FUNC_LAST];
static byte *instructionPointers;  // the jump tables behind the code

const vmInstruction_t *ci;  // current record
int ip;                     // index of the next instruction
// Computed jumps may land in [procStart, procStart + procLength]: the current procedure's
// body, or outside any procedure the code before the first one.
int procStart, procLength;
int procFrame;  // the current procedure's frame size; -1 outside a procedure


// Per translation.
vm_t *cvm;
bool optimise;
int rtChecks;
static int tableSize;  // entries per table: the instruction count rounded up to a power of two
static int recordCount;  // the image's records, for a translation run again (TranslateRecordsAgain)
// Calls in the optimised translation: a procedure returns its result in eax and gives its
// slot back (its push and store taken back, or popped); the caller pushes and stores it,
// where the next consumer takes both back. With the program-stack test on, a procedure
// also gives its frame back itself: its ENTER moved esi down by exactly the frame size
// (anything else raised the error), so its LEAVE adds that back to esi and rbp, and the
// caller saves neither: a call then takes only its return address from the machine stack
// (the call stub jumps to the procedure instead of calling it), and the stubs that call C
// align the stack themselves. With the test off a frame kept at the stack bottom moved
// esi by less, so the caller saves them.
static bool calleeRestoresFrame;

// Direct calls of small procedures made inside a procedure, with the callee giving its
// frame back, are translated as a copy of the callee's records at the call site, one level
// deep: the calls inside a copy stay calls. The copy writes the same frame words and runs
// the same program- and operand-stack tests as the call would, at the same stacks; only
// the machine stack differs (the copy takes no return address, and the caller's ENTER has
// tested its stack pointer), so every result, data segment and error is the call's.
// A procedure qualifies when it is short and its jumps all go forward within it: it then
// holds no loop, no computed jump and no jump back into the original. A forward jump of
// the copy reaches the copy's offset from the pass before (every copy of a procedure has
// the same sizes, so the offsets and the copy's length agree from pass to pass).
constexpr int kInlineRecords = 48;
static int32_t *inlineEnd;     // per ENTER: the closing LEAVE of a procedure that qualifies, else 0
static int32_t *inlineLength;  // per ENTER: the length of its copy, from the last one translated
static int32_t *inlineRel;     // per record: its offset in the last copy, from the copy's start
static int32_t *inlineSaved;   // the procedure's own offsets while a copy is translated
static int inlineFrom = -1, inlineTo = -1;  // the records being copied, or -1
static int inlineExit;         // where a return inside the copy jumps: past its end
static bool inlineDiffers;     // a copy's offsets differed from the last copy's (after the first pass)


// The machine stack generated code may use below the outermost call into a module: a
// bytecode call takes 8 bytes of it when the callee gives its frame back, else 32 (return
// address, saved rbp and rsi, the stub's own return address), so this allows at least as
// many nested calls as the interpreter's return stack (the 4096 hold the operand stack
// and the entry's saved registers).
static uintptr_t MachineStackBudget(int bytesPerCall) {
	return (uintptr_t)VM_RETURN_STACK_ENTRIES * (uintptr_t)bytesPerCall + 4096;
}
static uintptr_t machineStackBase[VM_COUNT];
static uintptr_t machineStackBudget[VM_COUNT];

// ---- Error functions, reached from the error stubs through these pointers -----------------------

[[noreturn]] static void BadStack(void) {
	Com_Error(ERR_DROP, "program tried to overflow program stack");
}
[[noreturn]] static void BadOpStack(void) {
	Com_Error(ERR_DROP, "program tried to overflow opcode stack");
}
[[noreturn]] static void BadJump(void) {
	Com_Error(ERR_DROP, "program tried to execute code at bad location inside VM");
}
[[noreturn]] static void ErrJump(void) {
	Com_Error(ERR_DROP, "program tried to execute code outside VM");
}
[[noreturn]] static void BadData(void) {
	Com_Error(ERR_DROP, "program tried to read/write out of data segment");
}

static void (*badStackPtr)(void) = BadStack;
static void (*badOpStackPtr)(void) = BadOpStack;
static void (*badJumpPtr)(void) = BadJump;
static void (*errJumpPtr)(void) = ErrJump;
static void (*badDataPtr)(void) = BadData;

// ---- Emission -----------------------------------------------------------------------------------------

static void VM_FreeBuffers(void) {
	if (inst)
		Z_Free(inst);
	if (instructionOffsets)
		Z_Free(instructionOffsets);
	inst = nullptr;
	instructionOffsets = nullptr;
	if (inlineEnd)
		Z_Free(inlineEnd);
	inlineEnd = inlineLength = inlineRel = inlineSaved = nullptr;
	VM_FreeLoopRegisters();
}

void Emit1(int v) {
	if (code && compiledOfs < codeLimit)
		code[compiledOfs] = (byte)v;
	compiledOfs++;
}

void Emit4(int32_t v) {
	if (code && compiledOfs <= codeLimit - 4)
		memcpy(code + compiledOfs, &v, 4);
	compiledOfs += 4;
}

// Fills in bytes emitted before (a jump's distance once its target is known).
void PatchCode(int at, const void *bytes, int n) {
	if (code && at >= 0 && at <= codeLimit - n)
		memcpy(code + at, bytes, n);
}

void Emit8(uint64_t v) {
	if (code && compiledOfs <= codeLimit - 8)
		memcpy(code + compiledOfs, &v, 8);
	compiledOfs += 8;
}

static int Hex(int c) {
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'A' && c <= 'F')
		return 10 + c - 'A';
	if (c >= 'a' && c <= 'f')
		return 10 + c - 'a';
	VM_FreeBuffers();
	Com_Error(ERR_DROP, "Hex: bad char '%c'", c);
}

// Machine code as hexadecimal byte pairs, each followed by one separator.
void EmitString(const char *string) {
	for (;;) {
		const int c1 = string[0];
		const int c2 = c1 ? string[1] : 0;
		Emit1((Hex(c1) << 4) | Hex(c2));
		if (!string[2])
			return;
		string += 3;
	}
}

void EmitRexString(const char *string) {
	Emit1(0x48);
	EmitString(string);
}

// A 32-bit distance from the end of the current instruction (4 bytes from here) to `to`.
void EmitRel32(int to) {
	Emit4(to - (compiledOfs + 4));
}

void EmitCallOffset(funcOffset_t func) {
	Emit1(0xE8);
	EmitRel32(funcOffset[func]);
}

// Condition codes of the jump forms, by opcode; 0 for an unconditional jump.
static const char *FarJumpStr(int op) {
	switch (op) {
	case OP_EQ: case OP_EQF: return "0F 84";
	case OP_NE: case OP_NEF: return "0F 85";
	case OP_LTI: return "0F 8C";
	case OP_LEI: return "0F 8E";
	case OP_GTI: return "0F 8F";
	case OP_GEI: return "0F 8D";
	case OP_LTU: return "0F 82";
	case OP_LEU: return "0F 86";
	case OP_GTU: case OP_GTF: case OP_LTF: return "0F 87";  // LTF/LEF compare reversed
	case OP_GEU: case OP_GEF: case OP_LEF: return "0F 83";
	default: return "E9";
	}
}

void EmitJump(int op, int targetOffset) {
	EmitString(FarJumpStr(op));
	EmitRel32(targetOffset);
}

// A conditional jump to a stub ("0F 8x").
void EmitJccToFunc(const char *jcc, funcOffset_t func) {
	EmitString(jcc);
	EmitRel32(funcOffset[func]);
}

void EmitSubEDI4(void) { EmitRexString("83 EF 04"); }  // sub rdi, 4
void EmitSubEDI8(void) { EmitRexString("83 EF 08"); }  // sub rdi, 8

// mov rax, imm64
void EmitMovRAXImm64(uint64_t v) {
	EmitRexString("B8");
	Emit8(v);
}

static void PadTo(int multiple) {
	while (compiledOfs % multiple)
		Emit1(0x90);
}

// The data test on the address in eax (0) or ecx (1) (an error, or a mask when the bit is clear or the
// image is one whose addresses are known to need masking).
void EmitDataTestOn(int reg) {
	const bool test = (rtChecks & RT_DATA) && !cvm->forceDataMask;
	EmitString(test ? "44 39" : "44 21");  // cmp / and reg, r9d
	Emit1(0xC8 | reg);
	if (test)
		EmitJccToFunc("0F 87", FUNC_BADD);
}

void EmitDataTestECX(void) {
	EmitDataTestOn(1);
}

// ---- The register cache ---------------------------------------------------------------------------
//
// What the code just emitted left behind (only in the optimised translation). A state
// holds only while nothing has been emitted after the code that set it, so any other
// emission forgets it on its own; a jump target starts with nothing known. The removable
// code of a state (the store of the top, or the pop) starts at cacheStart.


static int lastCommand;
int32_t lastConst;
static int cacheStart, cacheEnd;
// Where the instruction that stored the top began with its push, when only code that does
// not use rdi lies between the push and the store (else -1): a consumer that pops the top
// may then take back the push as well as the store.
static int cachePush = -1;
int pendingPush = -1;
int curInstruction;  // the record being translated

int CacheState(void) {
	return optimise && compiledOfs == cacheEnd ? lastCommand : LAST_NONE;
}

void SetCache(int state, int start) {
	lastCommand = state;
	cacheStart = start;
	cacheEnd = compiledOfs;
	cachePush = pendingPush;
	pendingPush = -1;
}

void ClearCache(void) {
	lastCommand = LAST_NONE;
	cacheEnd = -1;
}

// Takes back the removable code of the current state. The current instruction's code then
// begins at the new end (nothing jumps to it: a jump target starts with nothing known).
void RemoveCached(void) {
	compiledOfs = cacheStart;
	if (instructionOffsets[curInstruction] > compiledOfs)
		instructionOffsets[curInstruction] = compiledOfs;
	ClearCache();
}

// mov reg, imm32 (xor for 0); reg 0 eax, 1 ecx.
void EmitMovRegImm(int reg, int32_t v) {
	if (v == 0) {
		EmitString(reg ? "31 C9" : "31 C0");
	} else {
		Emit1(0xB8 + reg);
		Emit4(v);
	}
}

// The top into eax. When the store taken back followed its own push with only plain
// register code between, takenPush says where that push is (else -1): a form that then
// computes in registers only and stores eax to the top again may hand it on (pendingPush),
// so that a consumer can still take back push and store together.
int takenPush = -1;

void TopToEAX(void) {
	const int state = CacheState();
	takenPush = state == LAST_EAX_STORED || state == LAST_CONST ? cachePush : -1;
	switch (state) {
	case LAST_EAX_STORED:
		RemoveCached();
		return;
	case LAST_EAX:
		return;
	case LAST_CONST:
		RemoveCached();
		EmitMovRegImm(0, lastConst);
		return;
	case LAST_XMM0_STORED:
		RemoveCached();
		EmitString("66 0F 7E C0");  // movd eax, xmm0
		return;
	default:
		EmitString("8B 07");  // mov eax, [rdi]
	}
}

// The top into ecx.
void TopToECX(void) {
	switch (CacheState()) {
	case LAST_EAX_STORED:
		RemoveCached();
		EmitString("89 C1");  // mov ecx, eax
		return;
	case LAST_EAX:
		EmitString("89 C1");
		return;
	case LAST_CONST:
		RemoveCached();
		EmitMovRegImm(1, lastConst);
		return;
	case LAST_XMM0_STORED:
		RemoveCached();
		EmitString("66 0F 7E C1");  // movd ecx, xmm0
		return;
	default:
		EmitString("8B 0F");  // mov ecx, [rdi]
	}
}

// The top into xmm0.
void TopToXMM0(void) {
	switch (CacheState()) {
	case LAST_XMM0_STORED:
		RemoveCached();
		return;
	case LAST_EAX_STORED:
		RemoveCached();
		EmitString("66 0F 6E C0");  // movd xmm0, eax
		return;
	case LAST_EAX:
		EmitString("66 0F 6E C0");
		return;
	case LAST_CONST:
		RemoveCached();
		if (lastConst == 0) {
			EmitString("0F 57 C0");  // xorps xmm0, xmm0
		} else {
			EmitMovRegImm(0, lastConst);
			EmitString("66 0F 6E C0");
		}
		return;
	default:
		EmitString("F3 0F 10 07");  // movss xmm0, [rdi]
	}
}

// Stores eax to the top: the state that lets the next instruction take it from eax.
void StoreEAXTop(void) {
	const int start = compiledOfs;
	EmitString("89 07");  // mov [rdi], eax
	SetCache(LAST_EAX_STORED, start);
}

void StoreXMM0Top(void) {
	const int start = compiledOfs;
	EmitString("F3 0F 11 07");  // movss [rdi], xmm0
	SetCache(LAST_XMM0_STORED, start);
}

// Moves the stack pointer down by n slots: a push right after takes one of them back.
void EmitPop(int n) {
	const int start = compiledOfs;
	EmitRexString("83 EF");  // sub rdi, 4n
	Emit1(4 * n);
	SetCache(LAST_POP1 + n - 1, start);
}

// A push: a pop just before is taken back, or made one slot shorter. Returns where it
// emitted "add rdi, 4", or -1.
int EmitPush(void) {
	const int state = CacheState();
	if (state == LAST_POP1) {
		RemoveCached();
		return -1;
	}
	if (state == LAST_POP2 || state == LAST_POP3) {
		RemoveCached();
		EmitRexString("83 EF");
		Emit1(state == LAST_POP2 ? 4 : 8);
		return -1;
	}
	const int at = compiledOfs;
	EmitRexString("83 C7 04");  // add rdi, 4
	return at;
}

// The top popped into eax (reg 0) or ecx (reg 1). When the top was just pushed and stored
// by one instruction, the push and the store are both taken back (the code between them
// moves down over the push) and the value is already in eax, or a constant: TakeBackPush
// does only that, and says whether it could.
bool TakeBackPush(int reg) {
	const int state = CacheState();
	if ((state == LAST_EAX_STORED || state == LAST_CONST) && cachePush >= 0) {
		const int push = cachePush, value = cacheStart;
		if (code)
			memmove(code + push, code + push + 4, (size_t)(value - push - 4));
		compiledOfs = value - 4;
		if (instructionOffsets[curInstruction] > compiledOfs)
			instructionOffsets[curInstruction] = compiledOfs;
		ClearCache();
		if (state == LAST_CONST)
			EmitMovRegImm(reg, lastConst);
		else if (reg)
			EmitString("89 C1");  // mov ecx, eax
		return true;
	}
	return false;
}

void PopTopTo(int reg) {
	if (TakeBackPush(reg))
		return;
	if (reg)
		TopToECX();
	else
		TopToEAX();
	EmitPop(1);
}

}  // namespace vmx86

using namespace vmx86;

// ---- The program ------------------------------------------------------------------------------------

static void EmitEntry(void) {
	// Called as entry(vm, stackLimit, programStack): the module's registers come from its
	// record, so a call always sees its current data segment.
	EmitString("53 56 57 55 41 54 41 55 41 56 41 57");  // push rbx, rsi, rdi, rbp, r12-r15
	EmitString("49 89 F7");                             // mov r15, rsi
	EmitString("48 89 F8");                             // mov rax, rdi
	EmitRexString("8B 98");  // mov rbx, [rax + dataBase]
	Emit4((int32_t)offsetof(vm_t, dataBase));
	EmitString("44 8B 88");  // mov r9d, [rax + dataMask]
	Emit4((int32_t)offsetof(vm_t, dataMask));
	EmitString("44 8B A8");  // mov r13d, [rax + stackBottom]
	Emit4((int32_t)offsetof(vm_t, stackBottom));
	EmitString("4C 8B A0");  // mov r12, [rax + systemCall]
	Emit4((int32_t)offsetof(vm_t, systemCall));
	EmitRexString("8B B8");  // mov rdi, [rax + opStack]
	Emit4((int32_t)offsetof(vm_t, opStack));
	EmitString("89 D6");     // mov esi, edx (the call's frame)
	EmitString("49 B8");     // mov r8, imm64 (the jump tables)
	Emit8((uint64_t)(uintptr_t)instructionPointers);
	EmitString("4C 8D B7");  // lea r14, [rdi + 2047]
	Emit4(2047);
	EmitString("48 8D 2C 33");  // lea rbp, [rbx + rsi]
	Emit1(0xE8);             // call instruction 0
	EmitRel32(instructionOffsets[0]);
	if (optimise)
		EmitString("48 83 C7 04 89 07");  // add rdi, 4; mov [rdi], eax: the result, returned in eax
	EmitString("48 8B 44 24 28");  // mov rax, [rsp + 40] (the saved rdi: the module)
	EmitRexString("89 B8");        // mov [rax + opStack], rdi
	Emit4((int32_t)offsetof(vm_t, opStack));
	EmitString("41 5F 41 5E 41 5D 41 5C 5D 5F 5E 5B C3");  // pop r15-r12, rbp, rdi, rsi, rbx; ret
	PadTo(4);
}

// The procedure that begins after the ENTER at index `enter`: computed jumps inside it
// may reach from the next instruction to its closing OP_PUSH.
static bool VM_FindProcRange(int enter, int count) {
	for (int i = enter + 1; i < count; i++) {
		if (inst[i].op == OP_PUSH && i + 1 < count && inst[i + 1].op == OP_LEAVE) {
			procStart = enter + 1;
			procLength = i - procStart;
			return true;
		}
		if (inst[i].op == OP_ENTER)
			break;
	}
	return false;
}

static void EmitEnter(void) {
	procFrame = ci->value;
	EmitString("81 EE");  // sub esi, n
	Emit4(ci->value);
	EmitString("44 39 EE");  // cmp esi, r13d
	if (rtChecks & RT_PSTACK)
		EmitJccToFunc("0F 8C", FUNC_PSOF);  // jl
	else
		EmitString("41 0F 4C F5");  // cmovl esi, r13d: a frame never below the bottom
	// The machine stack holds the return addresses; it is always bounded. A copy at a call
	// site runs on its caller's stack pointer, which the caller's ENTER has tested.
	if (inlineFrom < 0) {
		EmitString("4C 39 FC");  // cmp rsp, r15
		EmitJccToFunc("0F 82", FUNC_PSOF);  // jb
	}
	// The operand stack: the procedure's largest depth must stay two words below the
	// end, where the interpreter stops too.
	// The test stays with the bit clear: a pointer clamped here would let the callers'
	// pops run below the array, so there is no cheaper containment than the test.
	const int depth = ci->opStack & ~3;
	EmitRexString("8D 87");  // lea rax, [rdi + depth + 8]
	Emit4(depth + 8);
	EmitString("4C 39 F0");  // cmp rax, r14
	EmitJccToFunc("0F 87", FUNC_OSOF);  // ja
	EmitString("48 8D 2C 33");  // lea rbp, [rbx + rsi]
}

// The result of a call, returned in eax, pushed and stored: a consumer takes both back.
static void PushResult(void) {
	pendingPush = EmitPush();
	StoreEAXTop();
}

// The procedures whose direct calls are translated as copies (see inlineEnd).
static void VM_FindInlineProcedures(int count) {
	inlineEnd = (int32_t *)Z_Malloc((int)(4 * ((int64_t)count + 1) * (int64_t)sizeof(int32_t)));
	memset(inlineEnd, 0, 4 * ((size_t)count + 1) * sizeof(int32_t));
	inlineLength = inlineEnd + count + 1;
	inlineRel = inlineLength + count + 1;
	inlineSaved = inlineRel + count + 1;
	for (int e = 0; e < count; e++) {
		if (inst[e].op != OP_ENTER)
			continue;
		int end = -1;
		for (int j = e + 1; j < count && j - e < kInlineRecords; j++) {
			const vmInstruction_t *in = &inst[j];
			if (in->op == OP_LEAVE && in->endp) {
				end = j;
				break;
			}
			if (in->op == OP_ENTER || in->op == OP_JUMP)
				break;
			// Conditional jumps only forward (whether to a record of the procedure is
			// checked once its end is known).
			if (in->op >= OP_EQ && in->op <= OP_GEF && in->value <= j)
				break;
		}
		if (end < 0)
			continue;
		bool inside = true;
		for (int j = e + 1; j < end && inside; j++) {
			const vmInstruction_t *in = &inst[j];
			if (in->op >= OP_EQ && in->op <= OP_GEF)
				inside = in->value <= end;
			else if (in->op == OP_IGNORE)
				inside = (int64_t)j + 1 + in->value <= end;
		}
		if (inside)
			inlineEnd[e] = end;
	}
}

// The code of procedure `enter` at the call site; eax holds its result behind it. The
// translator's state of the caller (the record, the procedure's range and frame) is kept
// around it, and the cache starts and ends empty, as around a call.
static void EmitInlineCopy(int enter) {
	const int end = inlineEnd[enter];
	const vmInstruction_t *const callerRecord = ci;
	const int callerIp = ip, callerCurrent = curInstruction;
	const int callerStart = procStart, callerLength = procLength, callerFrame = procFrame;
	VM_FindProcRange(enter, recordCount);
	const int start = compiledOfs;
	inlineFrom = enter;
	inlineTo = end;
	inlineExit = start + inlineLength[enter];
	TranslateRecordsAgain(enter, end, enter, inlineSaved, inlineRel);
	if (pass > 0 && inlineLength[enter] != compiledOfs - start)
		inlineDiffers = true;
	inlineLength[enter] = compiledOfs - start;
	inlineFrom = inlineTo = -1;
	ci = callerRecord;
	ip = callerIp;
	curInstruction = callerCurrent;
	procStart = callerStart;
	procLength = callerLength;
	procFrame = callerFrame;
}

// A call of a procedure's code (the optimised translation's constant targets). The return
// index is written as the interpreter writes it; the machine stack takes as much per call
// as through the call stub, so the depth bound is the same either way (a copy takes none).
void vmx86::EmitDirectCall(int target, int returnIndex) {
	EmitString("C7 45 00");  // mov dword [rbp], return index
	Emit4(returnIndex);
	// Inside a copy the procedure's own records have the copy's offsets: a call reaches
	// the procedure itself.
	const int to = target >= inlineFrom && target <= inlineTo ? inlineSaved[target - inlineFrom]
	                                                           : instructionOffsets[target];
	if (calleeRestoresFrame && inlineEnd && inlineEnd[target] > 0 && inlineFrom < 0 && procFrame >= 0) {
		EmitInlineCopy(target);
	} else if (calleeRestoresFrame) {
		Emit1(0xE8);
		EmitRel32(to);
	} else {
		// Three words, as the call stub takes: 32 bytes per call.
		EmitString("55 56 53");  // push rbp; push rsi; push rbx
		Emit1(0xE8);
		EmitRel32(to);
		EmitString("5B 5E 5D");  // pop rbx; pop rsi; pop rbp
	}
	PushResult();
}

// Always tested, whatever the bits: a jump into another procedure (or from the code before
// the first one into a procedure) would run its code on a frame it was not validated
// for, and the interpreter refuses it too.
static void EmitComputedJump(void) {
	TopToEAX();
	EmitSubEDI4();
	EmitString("89 C1");  // mov ecx, eax
	EmitString("81 E9");  // sub ecx, procStart
	Emit4(procStart);
	EmitString("81 F9");  // cmp ecx, procLength
	Emit4(procLength);
	EmitJccToFunc("0F 87", FUNC_BADJ);  // ja
	EmitString("41 FF 24 C0");  // jmp [r8 + rax * 8]
}

static void EmitInstruction(int count) {
	switch (ci->op) {
	case OP_UNDEF:
		break;
	case OP_IGNORE:
		// The skipped records are still translated (a jump may reach them); the code
		// jumps over them as the interpreter skips them.
		if (ci->value > 0) {
			int64_t to = (int64_t)ip + ci->value;
			if (to > count)
				to = count;
			EmitJumpTo(OP_JUMP, (int)to);
		}
		break;
	case OP_BREAK:
		EmitMovRAXImm64((uint64_t)(uintptr_t)&cvm->breakCount);
		EmitString("FF 00");  // inc dword [rax]
		break;
	case OP_ENTER:
		EmitEnter();
		break;
	case OP_LEAVE:
		if (optimise) {
			// The result to eax and its slot given back: the push and the store of the
			// code just before taken back, or the slot popped.
			if (!TakeBackPush(0)) {
				TopToEAX();
				EmitPop(1);
			}
			if (calleeRestoresFrame && procFrame > 0 && procFrame < 128) {
				EmitString("83 C6");  // add esi, frame
				Emit1(procFrame);
				EmitRexString("83 C5");  // add rbp, frame
				Emit1(procFrame);
			} else if (calleeRestoresFrame && procFrame > 0) {
				EmitString("81 C6");
				Emit4(procFrame);
				EmitRexString("81 C5");
				Emit4(procFrame);
			}
		}
		if (inlineFrom < 0) {
			Emit1(0xC3);  // ret: otherwise the caller restores esi and rbp
		} else if (!ci->endp) {
			Emit1(0xE9);  // a copy's return: past the copy (its last one falls through)
			EmitRel32(inlineExit);
		}
		break;
	case OP_CALL:
		TopToEAX();
		Emit1(0xBA);  // mov edx, return index (written to the frame, as the interpreter does)
		Emit4(ip);
		EmitCallOffset(FUNC_CALL);
		if (optimise)
			PushResult();
		break;
	case OP_PUSH: {
		pendingPush = EmitPush();
		const int start = compiledOfs;
		EmitString("C7 07 00 00 00 00");  // mov dword [rdi], 0
		lastConst = 0;
		SetCache(LAST_CONST, start);
		break;
	}
	case OP_POP:
		// A call's result dropped: its push and store are taken back.
		if (optimise && curInstruction > 0 && inst[curInstruction - 1].op == OP_CALL && TakeBackPush(0))
			break;
		EmitPop(1);
		break;
	case OP_CONST: {
		if (optimise && (EmitProductFactor() || ConstOptimize(count)))
			break;
		pendingPush = EmitPush();
		const int start = compiledOfs;
		EmitString("C7 07");  // mov dword [rdi], c
		Emit4(ci->value);
		lastConst = ci->value;
		SetCache(LAST_CONST, start);
		break;
	}
	case OP_LOCAL:
		// The address of a store that writes the frame word itself: nothing is pushed, and
		// the store pops one slot less (everything between works relative to rdi).
		if (optimise && ci->local) {
			if (ci->kept)
				EmitPush();  // nothing stored: the slot only stays reserved
			break;
		}
		// A loop word that the operation taking it reads from its register.
		if (PushesNothing()) {
			ip++;  // its load
			break;
		}
		if (optimise && EmitLocalLoad())
			break;
		{
			const int push = EmitPush();
			EmitString("8D 86");  // lea eax, [rsi + o]
			Emit4(ci->value);
			pendingPush = push;
			StoreEAXTop();
		}
		break;
	case OP_JUMP:
		EmitComputedJump();
		break;

	case OP_EQ: case OP_NE: case OP_LTI: case OP_LEI: case OP_GTI: case OP_GEI:
	case OP_LTU: case OP_LEU: case OP_GTU: case OP_GEU:
		if (OperandRegister() >= 0) {
			// The first operand was never pushed: it is compared from its loop register.
			PopTopTo(0);
			EmitRegisterOperand("39", OperandRegister());  // cmp reg, eax
			EmitJumpTo(ci->op, ci->value);
			break;
		}
		if (optimise) {
			PopTopTo(0);
			EmitSubEDI4();
		} else {
			TopToEAX();
			EmitSubEDI8();
		}
		EmitString("39 47 04");  // cmp [rdi + 4], eax
		EmitJumpTo(ci->op, ci->value);
		break;
	case OP_EQF: case OP_NEF: case OP_LTF: case OP_LEF: case OP_GTF: case OP_GEF:
		TopToXMM0();                   // (b)
		EmitString("F3 0F 10 4F FC");  // movss xmm1, [rdi - 4]  (a)
		EmitSubEDI8();
		// An unordered pair sets the carry: "below" forms would jump on a NaN, so a < b
		// is tested as b > a.
		if (ci->op == OP_LTF || ci->op == OP_LEF)
			EmitString("0F 2E C1");  // ucomiss xmm0, xmm1
		else
			EmitString("0F 2E C8");  // ucomiss xmm1, xmm0
		EmitJumpTo(ci->op, ci->value);
		break;

	case OP_LOAD4: case OP_LOAD2: case OP_LOAD1: {
		if (EmitProductFactor())
			break;
		const int op = ci->op;
		TopToECX();
		EmitLoadAddressTest(1, ci->safe);
		const bool sex = optimise && NextSignExtends(op);
		if (sex)
			ip++;
		EmitLoadOpcode(op, sex);
		EmitString("04 0B");  // [rbx + rcx]
		StoreEAXTop();
		break;
	}
	case OP_STORE4: case OP_STORE2: case OP_STORE1:
		if (optimise) {
			if (EmitFloatFrameStore())
				break;
			// The value, then the address below it.
			const bool back = TakeBackPush(0);
			if (!back)
				TopToEAX();
			if (ci->local) {
				const int width = ci->op == OP_STORE4 ? 4 : ci->op == OP_STORE2 ? 2 : 1;
				if (!RegisterOnly(ci->value, width))
					EmitStoreToFrame(ci, "89");  // mov [rbp + o], eax / ax / al
				EmitFrameStored(ci->value, width, FROM_EAX, 0);
			} else {
				EmitString(back ? "8B 0F" : "8B 4F FC");  // mov ecx, the address
				EmitStoreAddressTest(ci);
				const int storeAt = compiledOfs;
				EmitString(ci->op == OP_STORE4 ? "89 04 0B" : ci->op == OP_STORE2 ? "66 89 04 0B" : "88 04 0B");
				EmitDataStored(storeAt);
			}
			// eax now holds the value stored, not the new top: only the pop is known.
			const int pops = (back ? 0 : 1) + (ci->local && !ci->kept ? 0 : 1);
			if (pops)
				EmitPop(pops);
			break;
		}
		TopToEAX();
		EmitString("8B 4F FC");  // mov ecx, [rdi - 4]
		// A store proven safe still gets the mask: a frame offset the validator allows
		// (up to 255 bytes above the frame) passes the top of the area in the outermost
		// frame, where the interpreter wraps it to the start.
		EmitStoreAddressTest(ci);
		if (ci->op == OP_STORE4)
			EmitString("89 04 0B");  // mov [rbx + rcx], eax
		else if (ci->op == OP_STORE2)
			EmitString("66 89 04 0B");  // mov [rbx + rcx], ax
		else
			EmitString("88 04 0B");  // mov [rbx + rcx], al
		EmitPop(2);
		break;
	case OP_ARG:
		if (CacheState() == LAST_XMM0_STORED) {
			RemoveCached();
			EmitString("F3 0F 11");  // movss [rbp + o], xmm0
			EmitFrameOperand(0, ci->value);
			EmitPop(1);
		} else if (optimise) {
			PopTopTo(0);
			EmitString("89");  // mov [rbp + o], eax
			EmitFrameOperand(0, ci->value);
		} else {
			EmitString("8B 07 89 85");  // mov eax, [rdi]; mov [rbp + o], eax
			Emit4(ci->value);
			EmitPop(1);
		}
		break;
	case OP_BLOCK_COPY:
		Emit1(0xBA);  // mov edx, byte count
		Emit4(ci->value);
		EmitCallOffset(FUNC_BCPY);
		break;

	case OP_SEX8:
	case OP_SEX16:
		if (optimise) {
			TopToEAX();
			EmitString(ci->op == OP_SEX8 ? "0F BE C0" : "0F BF C0");  // movsx eax, al / ax
			pendingPush = takenPush;
			StoreEAXTop();
		} else {
			EmitString(ci->op == OP_SEX8 ? "0F BE 07 89 07" : "0F BF 07 89 07");  // movsx eax, [rdi]; mov [rdi], eax
		}
		break;
	case OP_NEGI:
	case OP_BCOM:
		if (optimise) {
			TopToEAX();
			EmitString(ci->op == OP_NEGI ? "F7 D8" : "F7 D0");  // neg eax / not eax
			pendingPush = takenPush;
			StoreEAXTop();
		} else {
			EmitString(ci->op == OP_NEGI ? "F7 1F" : "F7 17");  // neg / not dword [rdi]
		}
		break;

	case OP_ADD: case OP_SUB: case OP_BAND: case OP_BOR: case OP_BXOR: case OP_MULI:
		EmitIntegerBinary();
		break;
	case OP_MULU:
		if (optimise && !NextPushes()) {
			PopTopTo(0);
			EmitString("F7 27");  // mul dword [rdi]
			StoreEAXTop();
			break;
		}
		EmitString("8B 47 FC");  // mov eax, [rdi - 4]
		EmitString("F7 27");     // mul dword [rdi]
		EmitString("89 47 FC");  // mov [rdi - 4], eax
		EmitPop(1);
		break;
	// A zero divisor and INT_MIN / -1 raise the processor's fault, which the platform
	// turns into a drop error.
	case OP_DIVI: case OP_MODI: case OP_DIVU: case OP_MODU: {
		const bool isSigned = ci->op == OP_DIVI || ci->op == OP_MODI;
		const bool quotient = ci->op == OP_DIVI || ci->op == OP_DIVU;
		PopTopTo(1);
		EmitString("8B 07");                          // mov eax, [rdi]
		EmitString(isSigned ? "99" : "31 D2");        // cdq / xor edx, edx
		EmitString(isSigned ? "F7 F9" : "F7 F1");     // idiv / div ecx
		if (!quotient)
			EmitString("89 D0");  // mov eax, edx
		StoreEAXTop();
		break;
	}
	case OP_LSH: case OP_RSHI: case OP_RSHU: {
		const int shift = ci->op == OP_LSH ? 0x20 : ci->op == OP_RSHI ? 0x38 : 0x28;  // shl / sar / shr
		if (!optimise || NextPushes()) {
			TopToECX();
			EmitString("D3");  // shift dword [rdi - 4], cl
			Emit1(0x47 | shift);
			Emit1(0xFC);
			EmitPop(1);
		} else {
			PopTopTo(1);
			EmitString("8B 07 D3");  // mov eax, [rdi]; shift eax, cl
			Emit1(0xC0 | shift);
			StoreEAXTop();
		}
		break;
	}

	case OP_NEGF:
		if (optimise) {
			TopToEAX();
			EmitString("35 00 00 00 80");  // xor eax, 0x80000000: the sign of +0 flips too
			pendingPush = takenPush;
			StoreEAXTop();
		} else {
			EmitString("81 37 00 00 00 80");  // xor dword [rdi], 0x80000000
		}
		break;
	case OP_ADDF: case OP_SUBF: case OP_DIVF: case OP_MULF:
		EmitFloatBinary();
		break;
	case OP_CVIF:
		if (CacheState() == LAST_EAX_STORED || CacheState() == LAST_EAX) {
			if (CacheState() == LAST_EAX_STORED)
				RemoveCached();
			EmitString("F3 0F 2A C0");  // cvtsi2ss xmm0, eax
		} else {
			EmitString("F3 0F 2A 07");  // cvtsi2ss xmm0, dword [rdi]
		}
		StoreXMM0Top();
		break;
	case OP_CVFI:
		// The processor's "integer indefinite" for NaN and out-of-range values is the
		// interpreter's INT_MIN.
		if (CacheState() == LAST_XMM0_STORED) {
			RemoveCached();
			EmitString("F3 0F 2C C0");  // cvttss2si eax, xmm0
		} else {
			EmitString("F3 0F 2C 07");  // cvttss2si eax, dword [rdi]
		}
		StoreEAXTop();
		break;

	case OP_LOCAL_ADD: case OP_LOCAL_SUB: case OP_LOCAL_BAND: case OP_LOCAL_BOR:
		EmitLocalUpdate();
		break;
	case OP_STRCPY:
		EmitStringCopy();
		break;
	default:
		VM_FreeBuffers();
		Com_Error(ERR_FATAL, "VM_CompileX86: bad opcode %02X", ci->op);
	}
}

static void EmitCallStub(int count) {
	funcOffset[FUNC_CALL] = compiledOfs;
	EmitString("85 C0");         // test eax, eax
	EmitString("0F 88");         // js the system-call part
	const int jsAt = compiledOfs;
	Emit4(0);
	if (rtChecks & RT_JUMP) {
		EmitString("3D");  // cmp eax, count
		Emit4(count);
		EmitJccToFunc("0F 83", FUNC_OUTJ);  // jae
	} else {
		EmitString("25");  // and eax, tableSize - 1
		Emit4(tableSize - 1);
	}
	EmitString("89 55 00");      // mov [rbp], edx: the return index, as the interpreter writes
	EmitSubEDI4();
	if (calleeRestoresFrame) {
		EmitString("41 FF A4 C0");  // jmp [r8 + rax * 8 + call table]: it returns to the caller
		Emit4(tableSize * 8);
	} else {
		EmitString("55 56");        // push rbp; push rsi
		EmitString("41 FF 94 C0");  // call [r8 + rax * 8 + call table]
		Emit4(tableSize * 8);
		EmitString("5E 5D C3");     // pop rsi; pop rbp; ret
	}
	// System-call part: the number is -1 - target.
	const int32_t rel = compiledOfs - (jsAt + 4);
	PatchCode(jsAt, &rel, 4);
	EmitString("F7 D0");  // not eax
	EmitSubEDI4();
	if (optimise) {
		// The system-call stub pushes its result; a procedure leaves it in eax only.
		EmitCallOffset(FUNC_SYSCALL);
		EmitSubEDI4();
		Emit1(0xC3);
	}
	// otherwise falls through into the system-call stub
}

static void EmitSyscallStub(void) {
	funcOffset[FUNC_SYSCALL] = compiledOfs;
	EmitString("89 45 04");  // mov [rbp + 4], eax: the number, where the interpreter puts it
	// The stack aligned to 16 bytes for the call, whatever the depth, then 208 bytes: 16
	// slots of arguments, the saved rsi, rdi, r8 and r9, and the stack pointer before.
	EmitString("49 89 E3");                 // mov r11, rsp
	EmitRexString("83 E4 F0");              // and rsp, -16
	EmitRexString("81 EC D0 00 00 00");     // sub rsp, 208
	EmitString("4C 89 9C 24 A0 00 00 00");  // mov [rsp + 160], r11
	EmitString("48 89 B4 24 80 00 00 00");  // mov [rsp + 128], rsi
	EmitString("48 89 BC 24 88 00 00 00");  // mov [rsp + 136], rdi
	EmitString("4C 89 84 24 90 00 00 00");  // mov [rsp + 144], r8
	EmitString("4C 89 8C 24 98 00 00 00");  // mov [rsp + 152], r9
	EmitString("48 89 04 24");              // mov [rsp], rax (the number, zero-extended)
	// The argument words are read as the interpreter reads them, masked: near the top of
	// the area the last ones wrap to its start.
	for (int i = 1; i < 16; i++) {
		EmitString("8D 4E");     // lea ecx, [rsi + 4 + 4i]
		Emit1(4 + 4 * i);
		EmitString("44 21 C9");  // and ecx, r9d
		EmitString("48 63 0C 0B");  // movsxd rcx, dword [rbx + rcx]
		EmitString("48 89 4C 24");  // mov [rsp + 8i], rcx
		Emit1(8 * i);
	}
	EmitMovRAXImm64((uint64_t)(uintptr_t)&cvm->programStack);
	EmitString("8D 4E F8");  // lea ecx, [rsi - 8]
	EmitString("89 08");     // mov [rax], ecx
	EmitString("48 89 E7");  // mov rdi, rsp
	EmitString("41 FF D4");  // call r12
	EmitString("48 8B B4 24 80 00 00 00");  // mov rsi, [rsp + 128]
	EmitString("48 8B BC 24 88 00 00 00");  // mov rdi, [rsp + 136]
	EmitString("4C 8B 84 24 90 00 00 00");  // mov r8, [rsp + 144]
	EmitString("4C 8B 8C 24 98 00 00 00");  // mov r9, [rsp + 152]
	EmitRexString("83 C7 04");              // add rdi, 4
	EmitString("89 07");                    // mov [rdi], eax
	EmitString("48 8B A4 24 A0 00 00 00");  // mov rsp, [rsp + 160]
	EmitString("48 8D 2C 33");              // lea rbp, [rbx + rsi]
	Emit1(0xC3);
}

// The machine stack aligned to 16 bytes for a call of C, whatever the depth: rbp keeps
// the stack pointer (the C code preserves it) until "mov rsp, rbp; pop rbp".
static void EmitAlignForC(void) {
	EmitString("55 48 89 E5");   // push rbp; mov rbp, rsp
	EmitRexString("83 E4 F0");   // and rsp, -16
}

static void EmitBlockCopyStub(void) {
	funcOffset[FUNC_BCPY] = compiledOfs;
	EmitString("8B 07 44 21 C8");     // mov eax, [rdi]; and eax, r9d      (source)
	EmitString("8B 4F FC 44 21 C9");  // mov ecx, [rdi - 4]; and ecx, r9d (destination)
	EmitSubEDI8();
	// The count is cut so that neither range passes the end of the area.
	EmitString("45 8D 51 01");  // lea r10d, [r9 + 1]
	EmitString("45 89 D3");     // mov r11d, r10d
	EmitString("41 29 C3");     // sub r11d, eax
	EmitString("44 39 DA");     // cmp edx, r11d
	EmitString("41 0F 47 D3");  // cmova edx, r11d
	EmitString("41 29 CA");     // sub r10d, ecx
	EmitString("44 39 D2");     // cmp edx, r10d
	EmitString("41 0F 47 D2");  // cmova edx, r10d
	EmitString("56 57 41 50 41 51");  // push rsi, rdi, r8, r9
	EmitAlignForC();
	EmitString("48 8D 3C 0B");        // lea rdi, [rbx + rcx]
	EmitString("48 8D 34 03");        // lea rsi, [rbx + rax]
	EmitMovRAXImm64((uint64_t)(uintptr_t)&memmove);
	EmitString("FF D0");              // call rax
	EmitString("48 89 EC 5D");        // mov rsp, rbp; pop rbp
	EmitString("41 59 41 58 5F 5E C3");  // pop r9, r8, rdi, rsi; ret
}

// The string copy of the fused system call, as the system call does it: the destination
// range must lie inside the data and the source must end inside it, or the copy ends in
// the drop error the call raises; otherwise the source's characters are copied up to the
// length and the rest of the length is filled with zeros. Called from the stub with the
// program stack of the frame that holds the arguments.
static void VM_StringCopy(vm_t *vm, int programStack) {
	byte *const data = vm->dataBase;
	const uint32_t mask = vm->dataMask;
	uint32_t args[3];
	for (int i = 0; i < 3; i++)
		memcpy(&args[i], data + ((uint32_t)(programStack + 8 + 4 * i) & mask), 4);
	const uint32_t dest = args[0], src = args[1], count = args[2];
	VM_CheckBounds(vm, dest, count);
	for (int i = 0; i < 2; i++) {
		if (!args[i])
			Com_Error(ERR_DROP, "System call %i: null pointer argument %i", STRCPY_CALL, i + 1);
	}
	const char *from = VM_ArgString(vm, src);
	char *to = (char *)data + dest;
	const size_t length = strnlen(from, count);
	memmove(to, from, length);
	memset(to + length, 0, count - length);
}

static void EmitStringCopyStub(void) {
	funcOffset[FUNC_STRCPY] = compiledOfs;
	EmitString("56 57 41 50 41 51");  // push rsi, rdi, r8, r9
	EmitAlignForC();
	EmitRexString("BF");              // mov rdi, the module (esi is the program stack)
	Emit8((uint64_t)(uintptr_t)cvm);
	EmitMovRAXImm64((uint64_t)(uintptr_t)&VM_StringCopy);
	EmitString("FF D0");              // call rax
	EmitString("48 89 EC 5D");        // mov rsp, rbp; pop rbp
	EmitString("41 59 41 58 5F 5E C3");  // pop r9, r8, rdi, rsi; ret
}

static void EmitErrorStub(funcOffset_t func, void (**ptr)(void)) {
	PadTo(8);
	funcOffset[func] = compiledOfs;
	EmitRexString("83 E4 F0");  // and rsp, -16: reached from any depth, never returns
	EmitMovRAXImm64((uint64_t)(uintptr_t)ptr);
	EmitString("FF 10");  // call [rax]
	EmitString("0F 0B");  // ud2
}

// Records from..to translated once more at the current offset (the unguarded copy of a
// loop, see vm_x86_loops.cpp, or a procedure's copy at a call site). Their offsets are the
// copy's while it is translated, so its own jumps stay inside it, and are put back
// afterwards (into `saved` first), so that every other jump still reaches the first copy.
// With `relative`, the records not yet translated have the copy's offsets from the pass
// before (relative[i] from the copy's start, written back), so forward jumps reach the
// copy too. Returns the copy's offset of record `at`.
int vmx86::TranslateRecordsAgain(int from, int to, int at, int32_t *saved, int32_t *relative) {
	int copyAt = compiledOfs;
	const int start = compiledOfs;
	memcpy(saved, instructionOffsets + from, (size_t)(to - from + 1) * sizeof(int32_t));
	if (relative) {
		for (int i = from; i <= to; i++)
			instructionOffsets[i] = start + relative[i];
	}
	ClearCache();
	for (int i = from; i <= to;) {
		instructionOffsets[i] = compiledOfs;
		if (i == at)
			copyAt = compiledOfs;
		if (Landing(i))
			ClearCache();
		curInstruction = i;
		ci = &inst[i];
		ip = ++i;
		if (!EmitCopyLoad())
			EmitInstruction(recordCount);
		for (; i < ip; i++)
			instructionOffsets[i] = compiledOfs;
	}
	ClearCache();
	if (relative) {
		for (int i = from; i <= to; i++) {
			if (pass > 0 && relative[i] != instructionOffsets[i] - start)
				inlineDiffers = true;
			relative[i] = instructionOffsets[i] - start;
		}
	}
	memcpy(instructionOffsets + from, saved, (size_t)(to - from + 1) * sizeof(int32_t));
	return copyAt;
}

// One whole run over the instructions; false when a procedure has no end.
static bool VM_GenerateProgram(int count) {
	recordCount = count;
	compiledOfs = 0;
	EmitEntry();
	funcOffset[FUNC_ENTRY] = compiledOfs;
	// Code before the first procedure may jump only within itself.
	int firstEnter = 0;
	while (firstEnter < count && inst[firstEnter].op != OP_ENTER)
		firstEnter++;
	const int outsideLength = firstEnter > 0 ? firstEnter - 1 : 0;
	procStart = 0;
	procLength = outsideLength;
	procFrame = -1;
	ClearCache();
	for (int i = 0; i < count;) {
		LoopRecordStart(i);  // the fall-through into a loop loads its registers
		instructionOffsets[i] = compiledOfs;
		if (Landing(i) || inst[i].op == OP_ENTER)
			ClearCache();
		curInstruction = i;
		ci = &inst[i];
		ip = ++i;
		if (ci->op == OP_ENTER && !VM_FindProcRange(i - 1, count)) {
			Com_Printf("VM_CompileX86 error: %s\n", "missing proc end");
			return false;
		}
		EmitInstruction(count);
		// Records consumed by a merged form: no jump reaches them.
		for (; i < ip; i++)
			instructionOffsets[i] = compiledOfs;
		if (ci->op == OP_LEAVE && ci->endp) {
			procStart = 0;
			procLength = outsideLength;
			procFrame = -1;
		}
	}
	// Behind the last instruction: only a skipped run can lead here.
	instructionOffsets[count] = compiledOfs;
	Emit1(0xE9);
	EmitRel32(funcOffset[FUNC_OUTJ]);

	PadTo(8);
	EmitCallStub(count);
	EmitSyscallStub();
	PadTo(8);
	EmitBlockCopyStub();
	PadTo(8);
	EmitStringCopyStub();
	EmitErrorStub(FUNC_PSOF, &badStackPtr);
	EmitErrorStub(FUNC_OSOF, &badOpStackPtr);
	EmitErrorStub(FUNC_BADJ, &badJumpPtr);
	EmitErrorStub(FUNC_OUTJ, &errJumpPtr);
	EmitErrorStub(FUNC_BADD, &badDataPtr);
	return true;
}

// ---- Entry points -------------------------------------------------------------------------------------

static void VM_Destroy_Compiled(vm_t *vm) {
	if (vm->codeBase)
		munmap(vm->codeBase, (size_t)vm->codeSize);
	vm->codeBase = nullptr;
}

bool VM_Compile(vm_t *vm, vmHeader_t *header) {
	const int count = header->instructionCount > 0 ? header->instructionCount : 0;
	// Every instruction takes at least one byte: a larger count cannot decode, and is
	// refused before it sizes an allocation.
	if (count > header->codeLength) {
		Com_Printf("VM_CompileX86 error: %s\n", "code_pos > code_end");
		return false;
	}
	// Code offsets and the tables' 32-bit displacements must fit: far beyond any real
	// module, which the interpreter then runs.
	if (count > (1 << 24)) {
		Com_Printf("VM_CompileX86 error: %s\n", "too many instructions to translate");
		return false;
	}
	inst = (vmInstruction_t *)Z_Malloc((int)(((int64_t)count + VM_INSTRUCTION_PAD) * sizeof(vmInstruction_t)));
	instructionOffsets = (int32_t *)Z_Malloc((count + 1) * 4);
	const byte *image = (const byte *)header + header->codeOffset;
	const char *error = VM_LoadInstructions(image, header->codeLength, header->instructionCount, inst);
	if (!error)
		error = VM_CheckInstructions(inst, header->instructionCount, vm->jumpTableTargets, vm->numJumpTableTargets,
		                             vm->exactDataLength);
	if (error) {
		VM_FreeBuffers();
		Com_Printf("VM_CompileX86 error: %s\n", error);
		return false;
	}
	VM_ReplaceInstructions(vm, inst);
	// Records a skip lands on are entered from elsewhere, like jump targets.
	for (int i = 0; i < count; i++) {
		inst[i].land = 0;
	}
	for (int i = 0; i < count; i++) {
		if (inst[i].op == OP_IGNORE && inst[i].value > 0)
			inst[(int64_t)i + 1 + inst[i].value < count ? i + 1 + inst[i].value : count].land = 1;
	}
	if (vm_optimiseTranslation) {
		VM_FuseInstructions(count);
		VM_FindLoopRegisters(count);
	}

	cvm = vm;
	rtChecks = Cvar_VariableIntegerValue("vm_rtChecks");
	optimise = vm_optimiseTranslation;
	calleeRestoresFrame = optimise && (rtChecks & RT_PSTACK);
	inlineDiffers = false;
	if (calleeRestoresFrame)
		VM_FindInlineProcedures(count);
	tableSize = 1;
	while (tableSize < count)
		tableSize <<= 1;
	memset(funcOffset, 0, sizeof(funcOffset));
	code = nullptr;
	instructionPointers = nullptr;

	// Three measuring runs, each resolving the references of the one before.
	for (pass = 0; pass < 3; pass++) {
		if (!VM_GenerateProgram(count)) {
			VM_FreeBuffers();
			return false;
		}
	}

	const int codeLength = (compiledOfs + 7) & ~7;
	const size_t size = (size_t)codeLength + (size_t)tableSize * 16;
	void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (block == MAP_FAILED) {
		VM_FreeBuffers();
		Com_Error(ERR_FATAL, "VM_CompileX86: VirtualAlloc failed");
	}
	code = (byte *)block;
	instructionPointers = code + codeLength;
	codeLimit = compiledOfs;
	pass = 3;
	VM_GenerateProgram(count);
	// Every offset and jump was resolved from the measured sizes: a final pass of another
	// length would leave wrong code (and has written nothing past the measured end).
	// The same for the copies of a procedure at its call sites: their forward jumps used
	// the offsets of the copy before.
	if (compiledOfs != codeLimit || inlineDiffers) {
		Com_Printf(S_COLOR_YELLOW "VM_CompileX86: %s: the code came out at %d bytes, measured %d%s; interpreting it\n",
		           vm->name, compiledOfs, codeLimit, inlineDiffers ? ", a procedure's copies differ" : "");
		VM_FreeBuffers();
		code = nullptr;
		munmap(block, size);
		return false;
	}

	// The tables: computed jumps may reach the jump targets inside procedures, computed
	// calls only procedure entries; every other entry, and the padding, is the bad jump.
	uint64_t *jumps = (uint64_t *)instructionPointers;
	uint64_t *calls = jumps + tableSize;
	const uint64_t bad = (uint64_t)(uintptr_t)(code + funcOffset[FUNC_BADJ]);
	for (int i = 0; i < tableSize; i++) {
		jumps[i] = bad;
		calls[i] = bad;
		if (i >= count)
			continue;
		const uint64_t at = (uint64_t)(uintptr_t)(code + instructionOffsets[i]);
		if (inst[i].op == OP_ENTER)
			calls[i] = at;
		else if (inst[i].jused)
			jumps[i] = at;
	}
	VM_FreeBuffers();
	code = nullptr;

	if (mprotect(block, size, PROT_READ | PROT_EXEC) != 0) {
		munmap(block, size);
		vm->codeBase = nullptr;
		Com_Printf(S_COLOR_YELLOW "VM_CompileX86: VirtualProtect failed.\n");
		return false;
	}
	machineStackBudget[(unsigned)vm->index < VM_COUNT ? vm->index : 0] = MachineStackBudget(calleeRestoresFrame ? 8 : 32);
	vm->codeBase = block;
	vm->codeSize = (int)size;
	vm->codeLength = codeLength;
	vm->destroy = VM_Destroy_Compiled;
	Com_Printf("VM file %s compiled to %i bytes of code\n", vm->name, codeLength);
	return true;
}

typedef void (*vmEntry_t)(vm_t *vm, uintptr_t stackLimit, int programStack);

#if defined(__clang__)
__attribute__((no_sanitize("function")))  // the entry is generated code, without a type signature
#endif
int VM_CallCompiled(vm_t *vm, int nargs, int32_t *args) {
	byte *const data = vm->dataBase;
	const uint32_t mask = vm->dataMask;
	const int savedProgramStack = vm->programStack;

	// The call frame, as the interpreter lays it out.
	const int values = nargs > 4 ? (nargs < VM_MAX_CALL_ARGS ? nargs : VM_MAX_CALL_ARGS) : 4;
	const int ps = vm->programStack - (8 + 4 * values);
	if (ps < vm->stackBottom)
		Com_Error(ERR_DROP, "program tried to overflow program stack");
	for (int i = 0; i < values; i++) {
		const int32_t v = i < nargs ? args[i] : 0;
		memcpy(data + ((uint32_t)(ps + 8 + 4 * i) & mask), &v, 4);
	}
	const int32_t marker = -1, zero = 0;
	memcpy(data + ((uint32_t)ps & mask), &marker, 4);
	memcpy(data + ((uint32_t)(ps + 4) & mask), &zero, 4);

	// The machine stack below the outermost call of this module is bounded; nested calls
	// (a system call calling back in) share that budget.
	const uintptr_t here = (uintptr_t)__builtin_frame_address(0);
	const int slot = (unsigned)vm->index < VM_COUNT ? vm->index : 0;
	if (vm->callLevel <= 1 || here > machineStackBase[slot])
		machineStackBase[slot] = here;
	const uintptr_t limit = machineStackBase[slot] - machineStackBudget[slot];

	alignas(16) int32_t opStack[512];
	opStack[0] = opStack[1] = 0;
	vm->opStack = opStack;
	((vmEntry_t)vm->codeBase)(vm, limit, ps);
	vm->programStack = savedProgramStack;
	if (vm->opStack != &opStack[1])
		Com_Error(ERR_DROP, "opStack corrupted in compiled code");
	return opStack[1];
}
