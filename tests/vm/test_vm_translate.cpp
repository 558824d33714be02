// The translator on its own: every opcode's result in translated code (with the cases
// where it must give the interpreter's result: NaN comparisons, the sign of -(+0.0), block
// copies of any length), each vm_rtChecks bit with its error and its containment when
// clear, processor faults that become drop errors after which the module runs on, the
// operand-stack check at the end of a call, vmInfo, and yvmrun --mode 2.
#include <pthread.h>
#include <signal.h>

#include <cmath>
#include <cstring>

#include "platform/sys.h"

#include "programs/program_runner.h"
#include "vm_translate_support.h"

using namespace vmtest;

namespace {

struct OpCase {
	const char *body;  // leaves one value on the stack; {T} is a fresh label
	int32_t expected;
};

// vmMain's frame is 32 bytes: the command is at local 40.
const OpCase kOps[] = {
    {"CONST 0x7fffffff\nCONST 1\nADD", INT32_MIN},
    {"CONST 5\nCONST 7\nSUB", -2},
    {"CONST 0x10000\nCONST 0x10001\nMULI", 0x10000},
    {"CONST -3\nCONST 0x40000001\nMULU", 1073741821},
    {"CONST -7\nCONST 2\nDIVI", -3},
    {"CONST -7\nCONST 2\nMODI", -1},
    {"CONST -2\nCONST 3\nDIVU", 1431655764},
    {"CONST -1\nCONST 10\nMODU", 5},
    {"CONST 12\nCONST 10\nBAND", 8},
    {"CONST 12\nCONST 10\nBOR", 14},
    {"CONST 12\nCONST 10\nBXOR", 6},
    {"CONST 5\nBCOM", -6},
    {"CONST 1\nCONST 33\nLSH", 2},
    {"CONST -8\nCONST 1\nRSHI", -4},
    {"CONST -8\nCONST 33\nRSHU", 0x7FFFFFFC},
    {"CONST 0x180\nSEX8", -128},
    {"CONST 0x8000\nSEX16", -32768},
    {"CONST 9\nNEGI", -9},
    {"CONST 1.5f\nCONST 2.25f\nADDF", Bits(3.75f)},
    {"CONST 1.5f\nCONST 2.25f\nSUBF", Bits(-0.75f)},
    {"CONST 1.5f\nCONST 2.25f\nMULF", Bits(3.375f)},
    {"CONST 1.0f\nCONST 4.0f\nDIVF", Bits(0.25f)},
    {"CONST 0.0f\nNEGF", (int32_t)0x80000000},  // the sign flips, as in the interpreter
    {"CONST -2.5f\nNEGF", Bits(2.5f)},
    {"CONST -3\nCVIF", Bits(-3.0f)},
    {"CONST -1.9f\nCVFI", -1},
    {"CONST 3e9f\nCVFI", INT32_MIN},
    {"CONST nanf\nCVFI", INT32_MIN},
    {"CONST bytes\nLOAD1", 0xFF},
    {"CONST bytes+2\nLOAD2", 0xFFFE},
    {"CONST words+12\nCONST 0x12345678\nSTORE1\nCONST words+12\nLOAD4", 0x78},
    {"CONST words+12\nCONST 0x12345678\nSTORE2\nCONST words+12\nLOAD4", 0x5678},
    {"LOCAL 8\nCONST 5\nSTORE4\nLOCAL 12\nLOCAL 8\nSUB\nLOCAL 8\nLOAD4\nADD", 9},
    {"PUSH\nPOP\nCONST 4\nBREAK", 4},
    // Calls: arguments, recursion, system calls, a computed call.
    {"CONST 1\nARG 8\nCONST 2\nARG 12\nCONST 3\nARG 16\ncall add3", 6},
    {"CONST 15\nARG 8\ncall fib", 610},
    {"CONST 7\nARG 8\nCONST -3\nARG 12\nsyscall 42", 4},
    {"CONST add3\nCONST 0\nADD\nCONST 1\nARG 8\nCONST 1\nARG 12\nCONST 1\nARG 16\nCALL", 3},
    // A procedure that ends without a value returns 0.
    {"call novalue", 0},
    // Block copies of any length move every byte: 7 bytes, then the 8th stays.
    {"CONST dst\nCONST words\nBLOCK_COPY 7\nCONST dst+4\nLOAD4", 0x00222222},
};

struct CompareCase {
	const char *op;
	const char *a, *b;
	bool taken;
};

// Equal also when unordered; every other float comparison needs ordered values.
const CompareCase kCompares[] = {
    {"EQ", "3", "3", true}, {"NE", "3", "3", false}, {"LTI", "-1", "0", true}, {"LEI", "1", "0", false},
    {"GTI", "-1", "0", false}, {"GEI", "0", "-1", true}, {"LTU", "-1", "0", false}, {"LEU", "0", "-1", true},
    {"GTU", "-1", "0", true}, {"GEU", "0", "-1", false},
    {"EQF", "1.0f", "1.0f", true}, {"EQF", "nanf", "1.0f", true}, {"EQF", "0.0f", "-0.0f", true},
    {"NEF", "nanf", "1.0f", false}, {"NEF", "1.0f", "2.0f", true},
    {"LTF", "nanf", "1.0f", false}, {"LTF", "1.0f", "nanf", false}, {"LTF", "1.0f", "2.0f", true},
    {"LTF", "2.0f", "1.0f", false}, {"LEF", "nanf", "nanf", false}, {"LEF", "2.0f", "2.0f", true},
    {"LEF", "1.0f", "nanf", false}, {"GTF", "2.0f", "1.0f", true}, {"GTF", "1.0f", "nanf", false},
    {"GEF", "1.0f", "1.0f", true}, {"GEF", "nanf", "1.0f", false},
};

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
	for (const CompareCase &c : kCompares)
		add(std::string("CONST ") + c.a + "\nCONST " + c.b + "\n" + c.op + " {T}\nCONST 0\nret\n{T}: CONST 1");
	*count = n;
	src += "CONST -1\nret\nendproc\n";
	src += kCalleeProcs;
	src += R"(proc novalue 8
endproc
.data
words: .word 0x11111111, 0x22222222, 0, 0
bytes: .byte 0xff, 0, 0xfe, 0xff
dst: .word 0, 0
)";
	return src;
}

class Translator : public TranslatorTest {};

TEST_F(Translator, EveryOpcodeGivesItsResult) {
	int count = 0;
	InstallGame(OpsImage(&count));
	vm_t *vm = Create(2);
	ASSERT_NE(vm, nullptr);
	ASSERT_TRUE(vm->compiled);
	const int numOps = (int)(sizeof(kOps) / sizeof(kOps[0]));
	for (int i = 0; i < count; i++) {
		const int32_t expected = i < numOps ? kOps[i].expected : kCompares[i - numOps].taken;
		std::string what = i < numOps ? kOps[i].body : kCompares[i - numOps].op;
		if (i >= numOps)
			what += std::string(" ") + kCompares[i - numOps].a + " " + kCompares[i - numOps].b;
		intptr_t r = 0;
		const std::string drop = VM_DROP_MESSAGE(r = VM_Call(vm, 0, i));
		EXPECT_EQ(drop, "") << what;
		EXPECT_EQ((int32_t)r, expected) << "case " << i << ": " << what;
	}
	EXPECT_EQ(vm->programStack, (int)(vm->dataMask + 1)) << "each call restores the program stack";
	EXPECT_EQ(vm->breakCount, 1);
}

TEST_F(Translator, NestedCallsFromASystemCall) {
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
	vm_t *vm = Create(2);
	ASSERT_NE(vm, nullptr);
	ASSERT_TRUE(vm->compiled);
	int deepest = 0, programStack = 0;
	handler = [&](intptr_t *args) -> intptr_t {
		deepest = std::max(deepest, vm->callLevel);
		if (args[1] == 9)
			programStack = vm->programStack;
		return VM_Call(vm, 0, (int)args[1]);
	};
	EXPECT_EQ(VM_Call(vm, 0, 10), 11);
	EXPECT_EQ(deepest, 10);
	// vmMain's frame of 16 bytes below the call frame of 24, less the 8 of the call mechanism.
	EXPECT_EQ(programStack, (int)(vm->dataMask + 1) - 24 - 16 - 8);
	EXPECT_EQ(vm->programStack, (int)(vm->dataMask + 1));
}

// Faults inside translated code: the drop error, and the next call runs normally.
TEST_F(Translator, ProcessorFaultsAreDropErrorsAndTheModuleRunsOn) {
	InstallGame(R"(
proc vmMain 8
  LOCAL 16
  LOAD4
  CONST 0
  NE second
  CONST 1
  LOCAL 20
  LOAD4
  DIVI
  ret
second:
  LOCAL 16
  LOAD4
  CONST 1
  NE third
  CONST 0x80000000
  LOCAL 20
  LOAD4
  MODI
  ret
third:
  CONST 7
  LOCAL 20
  LOAD4
  DIVU
  ret
endproc
)");
	vm_t *vm = Create(2);
	ASSERT_NE(vm, nullptr);
	ASSERT_TRUE(vm->compiled);
	const struct {
		int command, divisor;
	} faults[] = {{0, 0}, {1, -1}, {2, 0}, {0, 0}};
	for (const auto &f : faults) {
		const std::string drop = VM_DROP_MESSAGE(VM_Call(vm, 2, f.command, f.divisor));
		EXPECT_EQ(drop.rfind("Unhandled exception caught\nException Code: INT_DIVIDE_BY_ZERO", 0), 0u) << drop;
		intptr_t r = 0;
		EXPECT_EQ(VM_DROP_MESSAGE(r = VM_Call(vm, 2, 2, 2)), "");
		EXPECT_EQ(r, 3);
	}
}

TEST_F(Translator, ARestartKeepsTheCodeAndResetsTheData) {
	// Each call adds one to a global and returns it.
	InstallGame("proc vmMain 8\nCONST count\nCONST count\nLOAD4\nCONST 1\nADD\nSTORE4\nCONST count\nLOAD4\n"
	            "ret\nendproc\n.data\ncount: .word 40\n");
	vm_t *vm = Create(2);
	ASSERT_NE(vm, nullptr);
	ASSERT_TRUE(vm->compiled);
	EXPECT_EQ(VM_Call(vm, 0, 0), 41);
	EXPECT_EQ(VM_Call(vm, 0, 0), 42);
	void *code = vm->codeBase;
	ASSERT_EQ(VM_Restart(vm), vm);
	EXPECT_EQ(vm->codeBase, code);
	EXPECT_EQ(VM_Call(vm, 0, 0), 41);
}

struct SmallStackRun {
	vm_t *vm;
	std::string message;
};

void *RunOnSmallStack(void *p) {
	SmallStackRun *run = (SmallStackRun *)p;
	stack_t previous = {};
	sigaltstack(nullptr, &previous);
	Sys_InstallFaultHandlers();  // this thread's alternate signal stack
	run->message = VM_DROP_MESSAGE(VM_Call(run->vm, 0, 0));
	// A sanitizer releases whatever alternate stack a thread ends with: give back its own.
	sigaltstack(&previous, nullptr);
	return nullptr;
}

// Recursion that uses up a thread's machine stack before the module's own bound (8 bytes
// a call, about 132 KB): the fault in translated code is handled on the alternate stack
// and is a drop error.
TEST_F(Translator, AFaultWithTheMachineStackUsedUpIsADropError) {
	InstallGame("proc vmMain 8\ncall f\nret\nendproc\nproc f 0\ncall f\nret\nendproc\n");
	vm_t *vm = Create(2);
	ASSERT_NE(vm, nullptr);
	ASSERT_TRUE(vm->compiled);
	SmallStackRun run = {vm, ""};
	pthread_attr_t attr;
	pthread_attr_init(&attr);
	pthread_attr_setstacksize(&attr, 96 * 1024);
	pthread_t thread;
	ASSERT_EQ(pthread_create(&thread, &attr, RunOnSmallStack, &run), 0);
	pthread_join(thread, nullptr);
	pthread_attr_destroy(&attr);
	EXPECT_EQ(run.message.rfind("Unhandled exception caught\nException Code: ACCESS_VIOLATION", 0), 0u) << run.message;
	Sys_InstallFaultHandlers();  // the main thread's stack again
}

TEST_F(Translator, TwoValuesLeftAtTheEndAreAnError) {
	// No valid image can do this; a patch that turns the POP into nothing can.
	InstallGame("proc vmMain 8\nCONST 1\nCONST 2\nPOP\nret\nendproc\n");
	vm_t *vm = Create(2);
	ASSERT_NE(vm, nullptr);
	const vmPatch_t patch = {VM_GAME, vm->crc32sum, vm->instructionCount, vm->exactDataLength, 3, OP_POP, 0,
	                         OP_UNDEF, 0, 0, 0};
	VM_Clear();
	VM_SetPatchTable(&patch, 1);
	vm = Create(2);
	ASSERT_NE(vm, nullptr);
	ASSERT_TRUE(vm->compiled);
	EXPECT_EQ(VM_DROP_MESSAGE(VM_Call(vm, 0, 0)), "opStack corrupted in compiled code");
}

TEST_F(Translator, SkippedRunsAreSkipped) {
	// A patch that ignores the four instructions that would add 5 and 0.
	InstallGame("proc vmMain 8\nCONST 2\nCONST 5\nADD\nCONST 0\nADD\nret\nendproc\n");
	vm_t *vm = Create(2);
	ASSERT_NE(vm, nullptr);
	const vmPatch_t patch = {VM_GAME, vm->crc32sum, vm->instructionCount, vm->exactDataLength, 2, OP_CONST, 5,
	                         0, 0, 4, 0};
	VM_Clear();
	VM_SetPatchTable(&patch, 1);
	vm = Create(2);
	ASSERT_NE(vm, nullptr);
	ASSERT_TRUE(vm->compiled);
	intptr_t r = 0;
	EXPECT_EQ(VM_DROP_MESSAGE(r = VM_Call(vm, 0, 0)), "");
	EXPECT_EQ(r, 2);
}

TEST_F(Translator, VmInfoSaysCompiledOnLoad) {
	InstallGame("proc vmMain 8\nCONST 0\nret\nendproc\n");
	ASSERT_NE(Create(2), nullptr);
	std::string out;
	{
		lftest::PrintCapture capture;
		Cmd_ExecuteString("vmInfo");
		out = capture.text();
	}
	EXPECT_NE(out.find("ygame : compiled on load\n"), std::string::npos) << out;
	EXPECT_NE(out.find("    code length : "), std::string::npos) << out;
}

TEST_F(Translator, AnImageThatFailsValidationIsRefusedByBoth) {
	InstallGame("proc vmMain 8\nCONST 0\nret\nendproc\nCONST 1\n");
	std::string out;
	{
		lftest::PrintCapture capture;
		EXPECT_EQ(Create(2), nullptr);
		out = capture.text();
	}
	EXPECT_NE(out.find("VM_CompileX86 error: "), std::string::npos) << out;
	EXPECT_NE(out.find("VM_PrepareInterpreter2 error: "), std::string::npos) << out;
}

// ---- vm_rtChecks ---------------------------------------------------------------------------------

struct CheckCase {
	const char *what;
	int bits;
	std::string source;
	CallValues call;
	const char *message;  // "" when the call must return `result`
	int32_t result;
};

const std::string kDeepFrames = R"(
proc vmMain 16
  CONST 3
  ARG 8
  call deep
  ret
endproc
proc deep 0xfff0
  LOCAL 0xfff8
  LOAD4
  CONST 0
  EQ bottom
  LOCAL 0xfff8
  LOAD4
  CONST 1
  SUB
  ARG 8
  call deep
  ret
bottom:
  CONST 42
  ret
endproc
)";

const std::string kOpStack = "proc vmMain 8\ncall f\nret\nendproc\nproc f 8\n" + [] {
	std::string s;
	for (int i = 0; i < 20; i++)
		s += "CONST 1\n";
	s += "call f\n";
	for (int i = 0; i < 20; i++)
		s += "ADD\n";
	return s;
}() + "ret\nendproc\n";

// 16000 nested calls of an empty frame, counted down in a data word: fewer than the
// interpreter's return stack holds, so no bound may stop them.
const std::string kDeepCalls = R"(
proc vmMain 8
  call f
  ret
endproc
proc f 0
  CONST 0
  LOAD4
  CONST 0
  EQ done
  CONST 0
  CONST 0
  LOAD4
  CONST 1
  SUB
  STORE4
  call f
  ret
done:
  CONST 7
  ret
endproc
.data
  .word 16000
)";

// vmMain(command, a): command 0 jumps to instruction a, 1 calls it, 2 stores 77 at
// address a and reads offset 4 back, 3 reads address a.
const std::string kComputed = R"(
proc vmMain 8
  LOCAL 16
  LOAD4
  CONST 0
  NE notJump
  LOCAL 20
  LOAD4
  JUMP
here:
  CONST 1
  ret
notJump:
  LOCAL 16
  LOAD4
  CONST 1
  NE notCall
  LOCAL 20
  LOAD4
  CALL
  ret
notCall:
  LOCAL 16
  LOAD4
  CONST 2
  NE notStore
  LOCAL 20
  LOAD4
  CONST 77
  STORE4
  CONST 4
  LOAD4
  ret
notStore:
  LOCAL 20
  LOAD4
  LOAD4
  ret
endproc
proc other 8
there:
  CONST 2
  ret
endproc
.data
  .word 0, 0
.target here there
)";

TEST_F(Translator, EachRunTimeCheckRaisesItsErrorAndContainsWhenClear) {
	const char *stack = "program tried to overflow program stack";
	const char *data = "program tried to read/write out of data segment";
	const char *bad = "program tried to execute code at bad location inside VM";
	const char *outside = "program tried to execute code outside VM";
	const std::vector<CheckCase> cases = {
	    {"frames below the stack bottom", 15, kDeepFrames, {0, 0, 0, 0}, stack, 0},
	    {"frames clamped at the bottom", 14, kDeepFrames, {0, 0, 0, 0}, "", 42},
	    {"calls nested as deep as the interpreter's", 15, kDeepCalls, {0, 0, 0, 0}, "", 7},
	    {"calls nested as deep as the interpreter's, caller saves the frame", 14, kDeepCalls, {0, 0, 0, 0}, "", 7},
	    {"operand stack exhausted", 15, kOpStack, {0, 0, 0, 0}, "program tried to overflow opcode stack", 0},
	    {"operand stack exhausted, bit clear", 13, kOpStack, {0, 0, 0, 0}, "program tried to overflow opcode stack", 0},
	    {"jump to a listed target", 15, kComputed, {0, 8, 0, 0}, "", 1},
	    {"jump to an instruction that is no target", 15, kComputed, {0, 9, 0, 0}, bad, 0},
	    {"jump past the code", 15, kComputed, {0, 5000, 0, 0}, bad, 0},
	    {"jump past the code, bit clear", 11, kComputed, {0, 5000, 0, 0}, bad, 0},
	    {"jump to a listed target of another procedure", 11, kComputed, {0, 36, 0, 0}, bad, 0},
	    {"call of a procedure", 15, kComputed, {1, 35, 0, 0}, "", 2},
	    {"call of a listed target inside a procedure", 15, kComputed, {1, 36, 0, 0}, bad, 0},
	    {"call past the code", 15, kComputed, {1, 5000, 0, 0}, outside, 0},
	    // The image has 40 instructions: 40 is the first index past the code; padded to 64,
	    // the count is a power of two.
	    {"call of the instruction count", 15, kComputed, {1, 40, 0, 0}, outside, 0},
	    {"jump to the instruction count", 15, kComputed, {0, 40, 0, 0}, bad, 0},
	    {"call of the instruction count, a power of two", 15, kComputed + PadProcedure("pad", 24), {1, 64, 0, 0},
	     outside, 0},
	    {"operand stack full to its last word", 15, OpStackChain(5), {0, 0, 0, 0}, "", 509},
	    {"operand stack one word past", 15, OpStackChain(6), {0, 0, 0, 0}, "program tried to overflow opcode stack", 0},
	    {"operand stack full, addresses held across calls", 15, OpStackChain(5, true), {0, 0, 0, 0}, "", 491},
	    {"operand stack one word past, addresses held across calls", 15, OpStackChain(6, true), {0, 0, 0, 0},
	     "program tried to overflow opcode stack", 0},
	    {"addresses held across calls, frames saved by the caller", 14, OpStackChain(5, true), {0, 0, 0, 0}, "", 491},
	    {"call past the code, masked", 11, kComputed, {1, 5000, 0, 0}, bad, 0},
	    {"call with a masked target that is a procedure", 11, kComputed, {1, 35 + 64, 0, 0}, "", 2},
	    {"store above the mask", 15, kComputed, {2, 0x20004, 0, 0}, data, 0},
	    {"store above the mask, masked", 7, kComputed, {2, 0x20004, 0, 0}, "", 77},
	    {"load above the mask", 15, kComputed, {3, 0x20000, 0, 0}, data, 0},
	    {"load at the mask", 15, kComputed, {3, 0x1ffff, 0, 0}, "", 0},
	};
	// The counts the rows at the end of the code name.
	for (const auto &[source, count] : {std::pair{kComputed, 40}, {kComputed + PadProcedure("pad", 24), 64}}) {
		InstallGame(source);
		vm_t *vm = Create(2);
		ASSERT_NE(vm, nullptr);
		ASSERT_EQ(vm->instructionCount, count);
	}
	std::vector<AsmJob> jobs;
	for (const CheckCase &c : cases)
		jobs.push_back({c.source, {}});
	const std::vector<std::string> images = AssembleBatch(jobs, lftest::MakeTempDir("vmchecks"));
	for (size_t i = 0; i < cases.size(); i++) {
		const CheckCase &c = cases[i];
		SCOPED_TRACE(c.what);
		SetRtChecks(c.bits);
		const Outcome o = RunImage(images[i], 2, {c.call});
		ASSERT_TRUE(o.compiled);
		if (*c.message) {
			EXPECT_EQ(o.message, c.message);
		} else {
			EXPECT_EQ(o.message, "");
			ASSERT_EQ(o.results.size(), 1u);
			EXPECT_EQ(o.results[0], c.result);
		}
	}
}

TEST_F(Translator, KnownImagesMaskDataAddressesWhateverTheBits) {
	InstallGame(kComputed);
	vm_t *vm = Create(2);
	ASSERT_NE(vm, nullptr);
	const vmPatch_t patch = {VM_GAME, vm->crc32sum, vm->instructionCount, vm->exactDataLength, -1, 0, 0,
	                         0, 0, 0, 1};
	VM_Clear();
	VM_SetPatchTable(&patch, 1);
	vm = Create(2);
	ASSERT_NE(vm, nullptr);
	ASSERT_TRUE(vm->forceDataMask);
	intptr_t r = 0;
	EXPECT_EQ(VM_DROP_MESSAGE(r = VM_Call(vm, 1, 2, (int)vm->dataMask + 5)), "");
	EXPECT_EQ(r, 77);
}

// ---- The module runner ----------------------------------------------------------------------------

TEST(TranslatorRunner, ModeTwoTranslatesAndFaultsEndTheCall) {
	const std::string dir = lftest::MakeTempDir("yvmrun2");
	const std::vector<std::string> images = AssembleBatch(
	    {{"proc vmMain 8\nLOCAL 16\nLOAD4\nLOCAL 20\nLOAD4\nMULI\nret\nendproc\n", {}},
	     {"proc vmMain 8\nCONST 1\nLOCAL 16\nLOAD4\nDIVI\nret\nendproc\n", {}}},
	    dir);
	const lftest::ProgramResult ok = lftest::RunProgram("yvmrun", {"--mode", "2", images[0], "6", "7"});
	EXPECT_EQ(ok.exitCode, 0) << ok.output;
	EXPECT_NE(ok.output.find("compiled to"), std::string::npos) << ok.output;
	EXPECT_NE(ok.output.find("\n42\n"), std::string::npos) << ok.output;
	const lftest::ProgramResult fault = lftest::RunProgram("yvmrun", {"--mode", "2", images[1], "0"});
	EXPECT_EQ(fault.exitCode, 3) << fault.output;
	EXPECT_NE(fault.output.find("INT_DIVIDE_BY_ZERO"), std::string::npos) << fault.output;
}

}  // namespace
