// The optimised translation's code shapes, checked against the emitted bytes of small
// images (its results are the differential harness's matter): merged forms appear only in
// the optimised translation, and each has the form it must have.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "programs/program_runner.h"
#include "vm_translate_support.h"

using namespace vmtest;

namespace {

class OptimisedShape : public TranslatorTest {
protected:
	void TearDown() override {
		vm_optimiseTranslation = true;
		TranslatorTest::TearDown();
	}

	// The translated code of a module, plain or optimised. Each text is assembled once.
	std::vector<byte> Code(const std::string &source, bool optimised) {
		static std::map<std::string, std::string> images;
		static std::string dir;
		if (!images.count(source)) {
			if (dir.empty())
				dir = lftest::MakeTempDir("vmshapes");
			const std::string sub = dir + "/" + std::to_string(images.size());
			std::filesystem::create_directories(sub);
			images[source] = AssembleBatch({{source, {}}}, sub)[0];
		}
		InstallImage(images[source]);
		vm_optimiseTranslation = optimised;
		vm_t *vm = Create(2);
		vm_optimiseTranslation = true;
		std::vector<byte> code;
		if (!vm || !vm->compiled) {
			ADD_FAILURE() << "not translated:\n" << source;
			return code;
		}
		code.assign((const byte *)vm->codeBase, (const byte *)vm->codeBase + vm->codeLength);
		VM_Forced_Unload_Start();
		VM_Clear();
		VM_Forced_Unload_Done();
		return code;
	}
};

std::vector<byte> Bytes(std::initializer_list<int> b) {
	std::vector<byte> v;
	for (int x : b)
		v.push_back((byte)x);
	return v;
}

// Where `pattern` first occurs in `code`, or -1.
long Find(const std::vector<byte> &code, const std::vector<byte> &pattern) {
	for (size_t i = 0; i + pattern.size() <= code.size(); i++) {
		if (memcmp(code.data() + i, pattern.data(), pattern.size()) == 0)
			return (long)i;
	}
	return -1;
}

// Record 0 is the ENTER, 1 and 2 the constant and the call: the call returns to record 3.
// The callee is too long to be copied to the call site.
const std::string kCall = "proc vmMain 8\ncall f\nret\nendproc\n" + PadProcedure("f", 60);
// A short callee is copied instead: the return index, then its ENTER's form.
const char kCopiedCall[] = "proc vmMain 8\ncall f\nret\nendproc\nproc f 8\nCONST 1\nret\nendproc\n";

TEST_F(OptimisedShape, AConstantCallTargetCallsTheProcedureDirectly) {
	// The return index for the frame, then a direct call: the callee gives the frame back
	// itself.
	const std::vector<byte> direct = Bytes({0xC7, 0x45, 0x00, 3, 0, 0, 0, 0xE8});
	const std::vector<byte> optimised = Code(kCall, true);
	const long at = Find(optimised, direct);
	ASSERT_GE(at, 0);
	// Behind the call: the result, returned at once, stays in eax (its store to the top
	// taken back) while the return gives the frame back.
	EXPECT_EQ(std::vector<byte>(optimised.begin() + at + (long)direct.size() + 4,
	                            optimised.begin() + at + (long)direct.size() + 6),
	          Bytes({0x83, 0xC6}));
	// It reaches the second procedure's entry: the first ENTER's form begins the block.
	int32_t rel;
	memcpy(&rel, optimised.data() + at + direct.size(), 4);
	const long target = at + (long)direct.size() + 4 + rel;
	ASSERT_GT(target, at);
	ASSERT_LT(target, (long)optimised.size());
	EXPECT_EQ(optimised[(size_t)target], 0x81);  // sub esi, frame
	EXPECT_EQ(Find(Code(kCall, false), direct), -1);
	// With the program-stack test off a frame may be kept at the stack bottom, so the
	// caller saves rbp and rsi (and rbx, for the alignment) around the call.
	SetRtChecks(14);
	EXPECT_GE(Find(Code(kCall, true), Bytes({0xC7, 0x45, 0x00, 3, 0, 0, 0, 0x55, 0x56, 0x53, 0xE8})), 0);
	SetRtChecks(15);
}

TEST_F(OptimisedShape, AShortCalleeIsCopiedToTheCallSite) {
	const std::vector<byte> copied = Bytes({0xC7, 0x45, 0x00, 3, 0, 0, 0, 0x81, 0xEE, 8, 0, 0, 0});
	EXPECT_GE(Find(Code(kCopiedCall, true), copied), 0);
	// Only where the callee gives its frame back.
	SetRtChecks(14);
	EXPECT_EQ(Find(Code(kCopiedCall, true), copied), -1);
	SetRtChecks(15);
	EXPECT_EQ(Find(Code(kCopiedCall, false), copied), -1);
}

TEST_F(OptimisedShape, AConstantSystemCallGoesStraightToTheStub) {
	const char source[] = "proc vmMain 8\nsyscall 113\nret\nendproc\n";
	const std::vector<byte> number = Bytes({0xB8, 113, 0, 0, 0, 0xE8});  // mov eax, 113; call
	EXPECT_GE(Find(Code(source, true), number), 0);
	EXPECT_EQ(Find(Code(source, false), number), -1);
}

// A system call of one float argument, whose result is returned.
std::string OneArgumentCall(int number) {
	return "proc vmMain 16\nLOCAL 28\nLOAD4\nARG 8\nsyscall " + std::to_string(number) + "\nret\nendproc\n";
}

struct InlinedCase {
	int number;
	std::vector<byte> instruction;  // the processor instruction that answers it
	bool needsSse41;
	double (*function)(double);     // what the game's system call computes, in double
};

const InlinedCase kInlined[] = {
    {106, {0xF3, 0x0F, 0x51}, false, sqrt},
    {103, {0xD9, 0x04, 0x0B, 0xD9, 0xFE}, false, sin},  // fld; fsin
    {104, {0xD9, 0x04, 0x0B, 0xD9, 0xFF}, false, cos},  // fld; fcos
    {110, {0x66, 0x0F, 0x3A, 0x0A, 0x04, 0x0B, 0x09}, true, floor},
    {111, {0x66, 0x0F, 0x3A, 0x0A, 0x04, 0x0B, 0x0A}, true, ceil},
};

TEST_F(OptimisedShape, MathSystemCallsAreInlinedOnlyWhereAllowed) {
	const int saved = CPU_Flags;
	for (int sse41 : {0, CPU_SSE41}) {
		CPU_Flags = (saved & ~CPU_SSE41) | sse41;
		for (const InlinedCase &c : kInlined) {
			const std::string what = "system call " + std::to_string(c.number) + (sse41 ? " with" : " without") +
			                         " SSE4.1";
			const bool inlined = !c.needsSse41 || sse41;
			EXPECT_EQ(Find(Code(OneArgumentCall(c.number), true), c.instruction) >= 0, inlined) << what;
			EXPECT_EQ(Find(Code(OneArgumentCall(c.number), false), c.instruction), -1) << what;
		}
		// The other modules' numbers for floor and ceil mean something else in the game
		// module: they keep the stub.
		for (int number : {107, 108}) {
			const std::vector<byte> stub = Bytes({0xB8, number, 0, 0, 0, 0xE8});
			EXPECT_GE(Find(Code(OneArgumentCall(number), true), stub), 0) << number;
		}
	}
	CPU_Flags = saved;
}

TEST_F(OptimisedShape, InlinedMathAgreesWithTheSystemCalls) {
	const int saved = CPU_Flags;
	if (__builtin_cpu_supports("sse4.1"))
		CPU_Flags |= CPU_SSE41;
	std::vector<float> values = {0.0f, -0.0f, INFINITY, -INFINITY, NAN, -NAN, 0.5f, -0.5f, 1.5f, -1.5f,
	                             2.5f, -2.5f, 1e30f, -1e30f, 8388607.5f, -8388607.5f, 16777217.0f, 1e-45f,
	                             -1e-45f, 1.17549435e-38f, 0.49999997f, -0.49999997f, 4.0f, -4.0f, 2.0f};
	// The bound of the inlined sine and cosine, and a dense sweep of magnitudes below and
	// above it (every 65536th float up to 65536), both signs.
	for (float f : {4095.9998f, 4096.0f, 4096.0005f, 9830.3984f, 3.14159265f, 1.57079633f, 1e-20f, 8388608.0f})
		values.insert(values.end(), {f, -f});
	for (uint32_t bits = 0; bits < 0x47800000u; bits += 65536) {
		float f;
		memcpy(&f, &bits, 4);
		values.insert(values.end(), {f, -f});
	}
	// Signalling NaNs are left out: what the system call gives for one depends on how the
	// engine itself was compiled (an inlined floor passes it through, a library call
	// quiets it).
	std::mt19937 random(7);
	for (int i = 0; i < 2000; i++) {
		const uint32_t bits = random();
		if ((bits & 0x7f800000u) == 0x7f800000u && (bits & 0x7fffffu) && !(bits & 0x400000u))
			continue;
		float f;
		memcpy(&f, &bits, 4);
		values.push_back(f);
	}
	std::vector<CallValues> calls;
	for (float v : values)
		calls.push_back({0, Bits(v), 0, 0});
	std::vector<AsmJob> jobs;
	for (const InlinedCase &c : kInlined)
		jobs.push_back({OneArgumentCall(c.number), {}});
	const std::vector<std::string> images = AssembleBatch(jobs, lftest::MakeTempDir("vminlined"));
	for (size_t i = 0; i < images.size(); i++) {
		const InlinedCase &c = kInlined[i];
		const Outcome interp = RunImage(images[i], 1, calls);
		const Outcome inlined = RunImage(images[i], 2, calls);
		ASSERT_EQ(interp.results.size(), values.size());
		ASSERT_TRUE(inlined.compiled);
		ASSERT_EQ(inlined.results.size(), values.size());
		for (size_t k = 0; k < values.size(); k++) {
			const int32_t expected = Bits((float)c.function((double)values[k]));
			EXPECT_EQ(interp.results[k], expected) << c.number << " of " << values[k];
			EXPECT_EQ(inlined.results[k], expected) << c.number << " of " << values[k] << " (bits " << calls[k][1]
			                                        << ")";
		}
	}
	CPU_Flags = saved;
}

struct ConstantForm {
	const char *body;  // after a value on the stack
	std::vector<byte> bytes;
};

// A constant merged with the next instruction: immediates of the width the constant needs.
const ConstantForm kConstantForms[] = {
    {"CONST 100\nADD", {0x83, 0xC0, 100}},                       // add eax, imm8
    {"CONST 200\nADD", {0x05, 200, 0, 0, 0}},                    // add eax, imm32
    {"CONST -128\nSUB", {0x83, 0xE8, 0x80}},                     // sub eax, imm8
    {"CONST -1\nBAND", {0x25, 0xFF, 0xFF, 0xFF, 0xFF}},          // and: imm8 only for 0 to 127
    {"CONST 7\nLSH", {0xC1, 0xE0, 7}},                           // shl eax, 7
    {"CONST 0\nEQ t\nCONST 1\nret\nt:\nCONST 2", {0x85, 0xC0, 0x0F, 0x84}},  // test eax, eax; je
    {"CONST 5\nGTI t\nCONST 1\nret\nt:\nCONST 2", {0x83, 0xF8, 5, 0x0F, 0x8F}},  // cmp eax, 5; jg
};

TEST_F(OptimisedShape, AConstantIsMergedWithTheNextInstruction) {
	for (const ConstantForm &f : kConstantForms) {
		const std::string source = std::string("proc vmMain 16\nLOCAL 28\nLOAD4\n") + f.body + "\nret\nendproc\n";
		EXPECT_GE(Find(Code(source, true), f.bytes), 0) << f.body;
		EXPECT_EQ(Find(Code(source, false), f.bytes), -1) << f.body;
	}
}

// s = s + data[k] * data[k + 1]: the first factor's address finished by one lea into ecx,
// tested only against the lowest program stack (the loop keeps its words in registers
// alone), the factor loaded into ecx, the second multiplied into it from memory and added
// to s's register.
const char kProductLoop[] =
    "LOCAL 8\nCONST 0\nSTORE4\nLOCAL 12\nCONST 0\nSTORE4\ntop:\nLOCAL 12\nLOCAL 12\nLOAD4\nLOCAL 8\nLOAD4\nCONST 2\n"
    "LSH\nCONST 0\nADD\nLOAD4\nLOCAL 8\nLOAD4\nCONST 2\nLSH\nCONST 4\nADD\nLOAD4\nMULI\nADD\nSTORE4\nLOCAL 8\n"
    "LOCAL 8\nLOAD4\nCONST 1\nADD\nSTORE4\nLOCAL 8\nLOAD4\nCONST 2\nLTI top\nCONST 0";

// Code shapes that must appear in the optimised translation only.
struct Shape {
	const char *what;
	const char *body;              // vmMain's body, before its return
	std::vector<byte> bytes;       // present in the optimised code, absent in the plain
	std::vector<byte> forbidden;   // absent in the optimised code
};

const Shape kShapes[] = {
    // The first constant is never stored: eax = 5, eax + 7, and the return takes the
    // result in eax (its push and store taken back: the pointer never moves) and gives
    // the frame back.
    {"a constant added to a constant", "CONST 5\nCONST 7\nADD",
     {0xB8, 5, 0, 0, 0, 0x83, 0xC0, 7, 0x83, 0xC6, 16}, {0xC7, 0x07, 5, 0, 0, 0}},
    // A frame word updated in place, with an immediate of the width the constant needs.
    {"a local add of 100", "LOCAL 8\nLOCAL 8\nLOAD4\nCONST 100\nADD\nSTORE4\nCONST 0",
     {0x83, 0x45, 8, 100}, {}},
    {"a local add of 200", "LOCAL 8\nLOCAL 8\nLOAD4\nCONST 200\nADD\nSTORE4\nCONST 0",
     {0x81, 0x45, 8, 200, 0, 0, 0}, {}},
    {"a local subtract", "LOCAL 12\nLOCAL 12\nLOAD4\nCONST -3\nSUB\nSTORE4\nCONST 0", {0x83, 0x6D, 12, 0xFD}, {}},
    {"a local and", "LOCAL 8\nLOCAL 8\nLOAD4\nCONST 0x1234\nBAND\nSTORE4\nCONST 0",
     {0x81, 0x65, 8, 0x34, 0x12, 0, 0}, {}},
    {"a local or", "LOCAL 8\nLOCAL 8\nLOAD4\nCONST 1\nBOR\nSTORE4\nCONST 0", {0x83, 0x4D, 8, 1}, {}},
    // A constant load from an address inside the data: no test, no mask.
    {"a constant load", "CONST 4\nLOAD4", {0x8B, 0x43, 4}, {0x44, 0x39, 0xC9}},
    // A constant stored to a frame word goes straight to the frame.
    {"a constant stored to a local", "LOCAL 8\nCONST 9\nSTORE4\nCONST 0", {0xC7, 0x45, 8, 9, 0, 0, 0}, {}},
    // A constant argument written straight to the frame.
    {"a constant passed as an argument", "CONST 9\nARG 8\nsyscall 109\nPOP\nCONST 0", {0xC7, 0x45, 8, 9, 0, 0, 0}, {}},
    // A frame word's address held across a call: the slot stays reserved, nothing is
    // stored to it, and the result goes from eax straight to the frame (its push taken
    // back); only the reserved slot is popped.
    {"a call's result stored to a local", "LOCAL 8\ncall f\nSTORE4\nsyscall 109\nret\nendproc\nproc f 8\nCONST 1",
     {0x89, 0x45, 8, 0x48, 0x83, 0xEF, 0x04, 0xB8, 109, 0, 0, 0}, {0x89, 0x04, 0x0B}},
    // A float result passed as an argument straight from xmm0.
    {"a float passed as an argument",
     "LOCAL 24\nLOAD4\nLOCAL 28\nLOAD4\nADDF\nARG 8\nsyscall 109\nPOP\nCONST 0", {0xF3, 0x0F, 0x11, 0x45, 8}, {}},
    // A loop's counter lives in r10d: updated there and written through to the frame (the
    // load from a constant address might read the frame).
    {"a loop counter in a register",
     "LOCAL 8\nCONST 0\nSTORE4\ntop:\nCONST 4\nLOAD4\nPOP\nLOCAL 8\nLOCAL 8\nLOAD4\nCONST 1\nADD\nSTORE4\nLOCAL 8\nLOAD4\nCONST 10\nLTI top\n"
     "CONST 0",
     {0x41, 0x83, 0xC2, 1, 0x44, 0x89, 0x55, 8}, {0x83, 0x45, 8, 1}},
    // Where nothing in the loop reads memory otherwise, the counter is written back only
    // on the way out.
    {"a loop counter written back",
     "LOCAL 8\nCONST 0\nSTORE4\ntop:\nLOCAL 8\nLOCAL 8\nLOAD4\nCONST 1\nADD\nSTORE4\nLOCAL 8\nLOAD4\nCONST 10\nLTI top\n"
     "CONST 0",
     {0x41, 0x83, 0xC2, 1, 0x41, 0x83, 0xFA, 10, 0x0F, 0x8C, 0xF2, 0xFF, 0xFF, 0xFF, 0x44, 0x89, 0x55, 8}, {}},
    // s = s + (i ^ (i >> 3)): s (r11d, the second most used) is never pushed; the
    // addition updates its register, which is written through.
    {"a loop sum taken from its register",
     "LOCAL 8\nCONST 0\nSTORE4\nLOCAL 12\nCONST 0\nSTORE4\ntop:\nCONST 4\nLOAD4\nPOP\nLOCAL 12\nLOCAL 12\nLOAD4\nLOCAL 8\nLOAD4\nLOCAL 8\n"
     "LOAD4\nCONST 3\nRSHI\nBXOR\nADD\nSTORE4\nLOCAL 8\nLOCAL 8\nLOAD4\nCONST 1\nADD\nSTORE4\nLOCAL 8\nLOAD4\nLOCAL 24\n"
     "LOAD4\nLTI top\nCONST 0",
     {0x41, 0x01, 0xC3, 0x44, 0x89, 0x5D, 12}, {}},
    // The loop's test compares the counter's register with the bound's (edx) or with a
    // constant, with no copy into eax.
    {"a loop test between two registers",
     "LOCAL 8\nCONST 0\nSTORE4\ntop:\nLOCAL 8\nLOCAL 8\nLOAD4\nCONST 1\nADD\nSTORE4\nLOCAL 12\nLOCAL 12\nLOAD4\n"
     "LOCAL 24\nLOAD4\nADD\nSTORE4\nLOCAL 8\nLOAD4\nLOCAL 24\nLOAD4\nLTI top\nCONST 0",
     {0x44, 0x3B, 0xD2, 0x0F, 0x8C}, {0x41, 0x8B, 0xC2}},
    {"a loop test against a constant",
     "LOCAL 8\nCONST 0\nSTORE4\ntop:\nLOCAL 8\nLOCAL 8\nLOAD4\nCONST 1\nADD\nSTORE4\nLOCAL 8\nLOAD4\nCONST 10\nLTI top\n"
     "CONST 0",
     {0x41, 0x83, 0xFA, 10, 0x0F, 0x8C}, {0x41, 0x8B, 0xC2}},
    // x = x * 0.5 + 1: x lives in xmm2, is read from there, and is stored and written
    // through from xmm0, never passing through eax.
    {"a loop float word in an xmm register",
     "LOCAL 8\nCONST 0\nSTORE4\nLOCAL 12\nCONST 0\nSTORE4\ntop:\nLOCAL 12\nLOCAL 12\nLOAD4\nCONST 0.5f\nMULF\n"
     "CONST 1.0f\nADDF\nSTORE4\nLOCAL 8\nLOCAL 8\nLOAD4\nCONST 1\nADD\nSTORE4\nLOCAL 8\nLOAD4\nCONST 10\nLTI top\n"
     "CONST 0",
     {0x0F, 0x28, 0xC2}, {0x66, 0x0F, 0x7E, 0xC0}},
    {"a loop float word written through from xmm0",
     "LOCAL 8\nCONST 0\nSTORE4\nLOCAL 12\nCONST 0\nSTORE4\ntop:\nCONST 4\nLOAD4\nPOP\nLOCAL 12\nLOCAL 12\nLOAD4\nCONST 0.5f\nMULF\n"
     "CONST 1.0f\nADDF\nSTORE4\nLOCAL 8\nLOCAL 8\nLOAD4\nCONST 1\nADD\nSTORE4\nLOCAL 8\nLOAD4\nCONST 10\nLTI top\n"
     "CONST 0",
     {0xF3, 0x0F, 0x11, 0x45, 12, 0x0F, 0x28, 0xD0}, {}},
    {"a product's first factor in ecx", kProductLoop,
     {0x8D, 0x0C, 0x85, 0, 0, 0, 0, 0x44, 0x39, 0xE9, 0x0F, 0x83}, {0x0F, 0xAF, 0x07}},
    {"a product added to its sum's register", kProductLoop, {0x0F, 0xAF, 0x0C, 0x03, 0x41, 0x01, 0xCB}, {}},
    // A write-back loop's store through a computed address: one comparison with the lowest
    // program stack before the store, the data test out of line.
    {"a loop store tested against the lowest program stack",
     "LOCAL 8\nCONST 0\nSTORE4\ntop:\nLOCAL 8\nLOAD4\nCONST 4\nADD\nLOCAL 8\nLOAD4\nSTORE1\nLOCAL 8\nLOCAL 8\nLOAD4\n"
     "CONST 1\nADD\nSTORE4\nLOCAL 8\nLOAD4\nCONST 10\nLTI top\nCONST 0",
     {0x44, 0x39, 0xE9, 0x0F, 0x83}, {0x88, 0x04, 0x0B, 0x44, 0x39, 0xE9}},
    // A byte array filled with a constant at once: mov al, 7; rep stosb.
    {"a fill loop",
     "LOCAL 8\nCONST 0\nSTORE4\ntop:\nLOCAL 8\nLOAD4\nCONST 4\nADD\nCONST 7\nSTORE1\nLOCAL 8\nLOCAL 8\nLOAD4\nCONST 1\n"
     "ADD\nSTORE4\nLOCAL 8\nLOAD4\nCONST 10\nLTI top\nCONST 0",
     {0xB0, 7, 0xF3, 0xAA}, {}},
    // The counter of a loop around an inner loop lives in r11d (r10d is the inner loop's),
    // updated there and written through.
    {"an outer loop counter in a register",
     "LOCAL 8\nCONST 0\nSTORE4\nouter:\nLOCAL 12\nLOCAL 8\nLOAD4\nSTORE4\ngoto cj\ninner:\nLOCAL 12\nLOCAL 12\nLOAD4\n"
     "CONST 1\nADD\nSTORE4\ncj:\nLOCAL 12\nLOAD4\nCONST 10\nLTI inner\nLOCAL 8\nLOCAL 8\nLOAD4\nCONST 1\nADD\nSTORE4\n"
     "LOCAL 8\nLOAD4\nCONST 10\nLTI outer\nCONST 0",
     {0x41, 0x83, 0xC3, 1, 0x44, 0x89, 0x5D, 8, 0x41, 0x83, 0xFB, 10}, {0x83, 0x45, 8, 1}},
    // A loop whose loads are proven inside the data on entry: its copy reads the first
    // factor through the pointer in r14, indexed by the counter in r10d (mov ecx,
    // [r14 + r10 * 4]).
    {"a loop's loads through pointers",
     "LOCAL 12\nCONST 0\nSTORE4\nLOCAL 8\nCONST 0\nSTORE4\ngoto c\ntop:\nLOCAL 12\nLOCAL 12\nLOAD4\nLOCAL 8\nLOAD4\n"
     "CONST 2\nLSH\nLOAD4\nLOCAL 8\nLOAD4\nCONST 2\nLSH\nCONST 4\nADD\nLOAD4\nMULI\nADD\nSTORE4\nLOCAL 8\n"
     "LOCAL 8\nLOAD4\nCONST 1\nADD\nSTORE4\nc:\nLOCAL 8\nLOAD4\nCONST 2\nLTI top\nLOCAL 12\nLOAD4",
     {0x43, 0x8B, 0x0C, 0x96}, {}},
};

TEST_F(OptimisedShape, TheOptimisedFormsHaveTheirShapes) {
	for (const Shape &f : kShapes) {
		const std::string source =
		    std::string("proc vmMain 16\n") + f.body + "\nret\nendproc\n.data\n.word 0, 1, 2\n";
		const std::vector<byte> optimised = Code(source, true);
		EXPECT_GE(Find(optimised, f.bytes), 0) << f.what;
		EXPECT_EQ(Find(Code(source, false), f.bytes), -1) << f.what;
		if (!f.forbidden.empty())
			EXPECT_EQ(Find(optimised, f.forbidden), -1) << f.what;
	}
}

TEST_F(OptimisedShape, APopThenAConstantMovesNoPointer) {
	// The system call's result is popped; the constant takes its slot over (and, being
	// returned, goes to eax instead of the slot).
	const char source[] = "proc vmMain 16\nsyscall 109\nPOP\nCONST 9\nret\nendproc\n";
	const std::vector<byte> code = Code(source, true);
	const long at = Find(code, Bytes({0xB8, 9, 0, 0, 0}));
	ASSERT_GE(at, 5);
	EXPECT_EQ(code[(size_t)at - 5], 0xE8) << "the constant follows the call of the stub directly";
}

// A module whose vmMain(dest, src, length) calls the string copy and returns the first
// word at the destination buffer. Data: 0 is kept free; "ab" at 4, "hello, world" at 8,
// a 64-byte buffer at 24.
const char kStringCopy[] = R"(
proc vmMain 24
  LOCAL 36
  LOAD4
  ARG 8
  LOCAL 40
  LOAD4
  ARG 12
  LOCAL 44
  LOAD4
  ARG 16
  syscall 102
  POP
  CONST dst
  LOAD4
  ret
endproc
.data
  .word 0
  .string "ab"
  .byte 0
  .string "hello, world"
  .byte 0, 0, 0
.bss
dst: .space 64
)";

TEST_F(OptimisedShape, TheStringCopyIsInlinedInItsPattern) {
	const std::vector<byte> optimised = Code(kStringCopy, true);
	// The number written to the frame, as the stub writes it, then the string-copy stub.
	EXPECT_GE(Find(optimised, Bytes({0xC7, 0x45, 0x04, 102, 0, 0, 0, 0xE8})), 0);
	EXPECT_EQ(Find(optimised, Bytes({0xB8, 102, 0, 0, 0, 0xE8})), -1);
	// The plain translation pushes the call's target (-103) for the call stub.
	EXPECT_GE(Find(Code(kStringCopy, false), Bytes({0xC7, 0x07, 0x99, 0xFF, 0xFF, 0xFF})), 0);
}

TEST_F(OptimisedShape, TheStringCopyAgreesWithTheSystemCall) {
	const std::vector<std::string> images = AssembleBatch({{kStringCopy, {}}}, lftest::MakeTempDir("vmstrcpy"));
	struct Case {
		CallValues call;
		bool drops;
		int32_t first;  // the first word at the destination after it, when it does not drop
	};
	const Case cases[] = {
	    {{0, 24, 4, 4}, false, 0x6261},             // two characters and two zeros
	    {{0, 24, 8, 5}, false, 0x6c6c6568},         // cut at the length, no terminator
	    {{0, 24, 8, 40}, false, 0x6c6c6568},        // the tail filled with zeros
	    {{0, 24, 4, 0}, false, 0x6c6c6568},         // nothing copied
	    {{0, 10, 8, 16}, false, 0x6c6c0000},        // overlapping: zeros from 22 on
	    {{0, 24, 0x40000004, 4}, false, 0x6261},    // a source offset outside is masked, as the call masks it
	    {{0, 0, 4, 4}, true, 0},                    // a null destination
	    {{0, 24, 0, 4}, true, 0},                   // a null source
	    {{0, 0x7fffff00, 4, 4}, true, 0},           // a destination outside the data
	    {{0, 24, 4, 0x7fffffff}, true, 0},          // a length past the end
	    {{0, 0x1fff0, 4, 0x20}, true, 0},           // a range that ends outside
	};
	// The copies that succeed run one after another in one module (the data segment at the
	// end holds all their effects); each refused one ends a run of its own.
	std::vector<std::vector<CallValues>> runs(1);
	std::vector<int32_t> firsts;
	for (const Case &c : cases) {
		if (c.drops) {
			runs.push_back({c.call});
		} else {
			runs[0].push_back(c.call);
			firsts.push_back(c.first);
		}
	}
	for (size_t r = 0; r < runs.size(); r++) {
		const CallValues &c = runs[r][0];
		const std::string what = r == 0 ? std::string("the copies that succeed")
		                                : "copy to " + std::to_string(c[1]) + " from " + std::to_string(c[2]) +
		                                      " of " + std::to_string(c[3]);
		SetRtChecks(15);
		const Outcome interp = RunImage(images[0], 1, runs[r]);
		EXPECT_EQ(interp.dropped, r > 0) << what << ": " << interp.message;
		if (r == 0)
			EXPECT_EQ(interp.results, firsts);
		for (int checks : {15, 0}) {
			for (bool optimised : {false, true}) {
				SetRtChecks(checks);
				vm_optimiseTranslation = optimised;
				const Outcome o = RunImage(images[0], 2, runs[r]);
				vm_optimiseTranslation = true;
				const std::string how = what + (optimised ? " optimised" : " plain") + " with checks " +
				                        std::to_string(checks);
				ASSERT_TRUE(o.compiled) << how;
				EXPECT_EQ(o.dropped, interp.dropped) << how << ": " << o.message;
				EXPECT_EQ(o.results, interp.results) << how;
				if (!interp.dropped)
					EXPECT_EQ(o.dataHash, interp.dataHash) << how;
				if (optimised)
					EXPECT_TRUE(o.trace.empty()) << how << ": the inlined copy calls no dispatcher";
			}
		}
	}
}

// A constant load whose address a patch moved outside the data after validation keeps the
// plain form's test or mask.
TEST_F(OptimisedShape, AConstantLoadOutsideTheDataKeepsItsTest) {
	const char source[] = "proc vmMain 16\nCONST 4\nLOAD4\nret\nendproc\n.data\n.word 0, 0x11223344\n";
	InstallGame(source);
	vm_t *vm = Create(1);
	ASSERT_NE(vm, nullptr);
	const vmPatch_t patch = {VM_GAME, vm->crc32sum, vm->instructionCount, vm->exactDataLength, 1, OP_CONST, 4,
	                         OP_CONST, (int32_t)(vm->dataMask + 1 + 4), 0, 0};
	VM_Forced_Unload_Start();
	VM_Clear();
	VM_Forced_Unload_Done();
	VM_SetPatchTable(&patch, 1);
	for (int checks : {15, 0}) {
		for (bool optimised : {false, true}) {
			SetRtChecks(checks);
			vm_optimiseTranslation = optimised;
			vm = Create(2);
			vm_optimiseTranslation = true;
			ASSERT_TRUE(vm && vm->compiled);
			intptr_t r = 0;
			const std::string drop = VM_DROP_MESSAGE(r = VM_Call(vm, 0, 0));
			const std::string what = std::string(optimised ? "optimised" : "plain") + " with checks " +
			                         std::to_string(checks);
			if (checks)
				EXPECT_EQ(drop, "program tried to read/write out of data segment") << what;
			else
				EXPECT_EQ(r, 0x11223344) << what << ": the masked address";
			VM_Forced_Unload_Start();
			VM_Clear();
			VM_Forced_Unload_Done();
		}
	}
	VM_SetPatchTable(nullptr, 0);
}

}  // namespace
