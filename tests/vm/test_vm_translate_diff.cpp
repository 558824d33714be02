// The differential harness: the same images run in the interpreter and in translated code,
// plain and optimised (each with every run-time check, and with none), under the same
// recording system-call
// dispatcher; results, system-call traces, the data segment afterwards and whether a
// drop error ended the run must be identical. The images: hand-written ones that touch
// every opcode and the executors' edges, and random valid programs.
//
// The interpreter's own test images are taken from its test sources (every string
// literal there that holds a whole module), so that each new one is compared too.
//
// LF_VM_DIFF_SEEDS=N runs N random programs instead of the CI's fixed number, and
// LF_VM_DIFF_SEED=S runs only the program of seed S (its text is printed on a mismatch).
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "programs/program_runner.h"
#include "vm_differential.h"

using namespace vmtest;

namespace {

const std::vector<CallValues> kCalls = {{0, 1, 2, 3}, {1, -5, 7, 100}, {2, 0x7fffffff, -1, 0}, {3, 9, 9, 9}};

TEST_F(Differential, RandomProgramsGiveTheInterpretersResults) {
	int seeds = 300;
	uint32_t first = 1;
	if (const char *n = getenv("LF_VM_DIFF_SEEDS"))
		seeds = atoi(n);
	if (const char *s = getenv("LF_VM_DIFF_SEED")) {
		first = (uint32_t)strtoul(s, nullptr, 0);
		seeds = 1;
	}
	std::vector<AsmJob> jobs;
	for (int i = 0; i < seeds; i++)
		jobs.push_back({RandomProgram(first + (uint32_t)i), {}});
	const std::vector<std::string> images = AssembleBatch(jobs, lftest::MakeTempDir("vmdiff"));
	int drops = 0, calls = 0;
	for (int i = 0; i < seeds; i++) {
		const uint32_t seed = first + (uint32_t)i;
		const std::string what = "seed " + std::to_string(seed);
		SetRtChecks(15);
		const Outcome interp = RunImage(images[i], 1, kCalls);
		for (bool optimised : {false, true}) {
			const std::string how = what + (optimised ? " optimised" : " plain");
			SetRtChecks(15);
			const Outcome checked = RunTranslated(images[i], optimised, kCalls);
			SetRtChecks(0);
			const Outcome unchecked = RunTranslated(images[i], optimised, kCalls);
			ExpectSame(Expected(interp, optimised), checked, how);
			ExpectSame(Expected(interp, optimised), unchecked, how + " without run-time checks");
		}
		if (HasFailure()) {
			ADD_FAILURE() << "replay with LF_VM_DIFF_SEED=" << seed << "\n" << jobs[i].source;
			return;
		}
		drops += interp.dropped;
		calls += (int)interp.trace.size();
	}
	// The generator must reach the paths it is meant to: system calls in most programs,
	// and a few division faults.
	if (seeds >= 100) {
		EXPECT_GT(calls, seeds);
		EXPECT_GT(drops, 0);
		EXPECT_LT(drops, seeds / 4);
	}
}

// The modules written out in the interpreter's and loader's tests.
std::vector<std::string> ModulesIn(const std::string &file) {
	const std::string text = lftest::ReadFile(std::string(LF_SOURCE_DIR) + "/tests/vm/" + file);
	std::vector<std::string> found;
	for (size_t at = 0; (at = text.find("R\"(", at)) != std::string::npos;) {
		const size_t end = text.find(")\"", at + 3);
		if (end == std::string::npos)
			break;
		found.push_back(text.substr(at + 3, end - at - 3));
		at = end + 2;
	}
	static const std::regex quoted(R"re("((?:[^"\\\n]|\\.)*)")re");
	for (std::sregex_iterator m(text.begin(), text.end(), quoted), e; m != e; ++m) {
		const std::string raw = (*m)[1].str();
		std::string s;
		for (size_t i = 0; i < raw.size(); i++) {
			if (raw[i] == '\\' && i + 1 < raw.size()) {
				const char c = raw[++i];
				s += c == 'n' ? '\n' : c == 't' ? '\t' : c;
			} else {
				s += raw[i];
			}
		}
		found.push_back(s);
	}
	std::vector<std::string> modules;
	for (const std::string &s : found) {
		if (s.find("proc vmMain") != std::string::npos && s.find("endproc") != std::string::npos)
			modules.push_back(s);
	}
	return modules;
}

TEST_F(Differential, TheInterpreterTestsModulesGiveTheSameResults) {
	std::vector<std::string> modules;
	for (const char *file : {"test_vm_interp.cpp", "test_vm_load.cpp", "test_vm_slots.cpp", "test_yvmrun.cpp"}) {
		const std::vector<std::string> m = ModulesIn(file);
		modules.insert(modules.end(), m.begin(), m.end());
	}
	const std::string dir = lftest::MakeTempDir("vminterpimages");
	std::vector<AsmJob> jobs;
	for (const std::string &m : modules)
		jobs.push_back({m, {}});
	std::vector<std::string> all;
	try {
		all = AssembleBatch(jobs, dir);
	} catch (const std::exception &) {
		// Some literals are fragments completed at run time: the others are assembled.
		for (size_t i = 0; i < jobs.size(); i++)
			all.push_back(dir + "/" + std::to_string(i) + ".yvm");
	}
	std::vector<std::string> images;
	for (const std::string &path : all) {
		if (std::filesystem::exists(path))
			images.push_back(path);
	}
	ASSERT_GE(images.size(), 8u);
	std::vector<CallValues> calls;
	for (int32_t command : {0, 1, 2, 3, 5, 12, 16, 5000})
		calls.push_back({command, command == 0 ? 1 : 0, 3, 0});
	calls.push_back({0, 0, 0, 0});
	for (size_t i = 0; i < images.size(); i++) {
		for (const CallValues &c : calls) {
			const std::string what = "module " + std::to_string(i) + " command " + std::to_string(c[0]);
			SetRtChecks(15);
			const Outcome interp = RunImage(images[i], 1, {c});
			if (!interp.loaded)
				break;
			for (bool optimised : {false, true}) {
				const Outcome trans = RunTranslated(images[i], optimised, {c});
				ASSERT_TRUE(trans.loaded) << what;
				ExpectSame(Expected(interp, optimised), trans, what + (optimised ? " optimised" : " plain"));
			}
			if (HasFailure())
				return;
		}
	}
}

// Hand-written images at the executors' edges.
TEST_F(Differential, EdgeImagesGiveTheInterpretersResults) {
	const std::vector<std::string> sources = {
	    // Block copies: overlapping both ways, odd lengths, cut at the top of the area.
	    R"(
proc vmMain 16
  CONST buf+1
  CONST buf
  BLOCK_COPY 13
  CONST buf
  CONST buf+3
  BLOCK_COPY 9
  LOCAL 24
  LOAD4
  CONST src
  BLOCK_COPY 100
  CONST dst
  LOCAL 28
  LOAD4
  BLOCK_COPY 77
  CONST buf+4
  LOAD4
  ret
endproc
.data
src: .byte 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17
.bss
buf: .space 32
dst: .space 128
)",
	    // Float comparisons and conversions with NaN, infinities and signed zeros.
	    R"(
proc vmMain 16
  LOCAL 24
  LOAD4
  LOCAL 28
  LOAD4
  LTF a
  CONST 1
  ret
a:
  LOCAL 24
  LOAD4
  LOCAL 28
  LOAD4
  LEF b
  CONST 2
  ret
b:
  LOCAL 24
  LOAD4
  NEGF
  LOCAL 28
  LOAD4
  ADDF
  CVFI
  LOCAL 24
  LOAD4
  NEGF
  ADD
  ret
endproc
)",
	    // Frame offsets the validator allows reach past the top of the area from the
	    // outermost frame: the interpreter wraps them to the start.
	    R"(
proc vmMain 48
  LOCAL 99
  CONST 0x41424344
  STORE4
  LOCAL 300
  LOCAL 24
  LOAD4
  STORE4
  CONST 228
  LOAD4
  CONST 24
  LOAD4
  ADD
  ret
endproc
.bss
  .space 300
)",
	    // Code before the first procedure jumps within itself (and falls into vmMain), or
	    // into a procedure's listed target, which both executors refuse.
	    "CONST 4\nCONST 0\nADD\nJUMP\nout:\nCONST 1\nPOP\nproc vmMain 8\ninside:\nCONST 2\nret\nendproc\n"
	    ".target out inside\n",
	    "CONST 7\nCONST 0\nADD\nJUMP\nout:\nCONST 1\nPOP\nproc vmMain 8\ninside:\nCONST 2\nret\nendproc\n"
	    ".target out inside\n",
	    // Constants merged with the next instruction: stores cut to their width, shifts by
	    // 31 and 32, compares against negative and large constants and a NaN, loads from a
	    // constant address sign-extended.
	    R"(
proc vmMain 16
  CONST w
  CONST 0x12345678
  STORE2
  CONST w+5
  CONST 0x1FF
  STORE1
  LOCAL 8
  LOCAL 28
  LOAD4
  CONST 31
  RSHI
  LOCAL 28
  LOAD4
  CONST 32
  LSH
  ADD
  STORE4
  LOCAL 28
  LOAD4
  CONST -5
  LTI a
  LOCAL 12
  CONST 1000000
  STORE4
a:
  LOCAL 28
  LOAD4
  CONST 0x7fc00000
  NEF b
  LOCAL 12
  CONST 7
  STORE4
b:
  LOCAL 28
  LOAD4
  CONST 3000000000
  GEU c
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 3
  MULI
  STORE4
c:
  LOCAL 8
  LOAD4
  LOCAL 12
  LOAD4
  ADD
  CONST w+4
  LOAD2
  SEX16
  ADD
  CONST w+5
  LOAD1
  SEX8
  ADD
  CONST w
  LOAD4
  ADD
  LOCAL 28
  LOAD4
  CONST 2.5f
  DIVF
  CVFI
  ADD
  ret
endproc
.data
w: .word 0, 0x8081
)",
	    // A store between a value and its consumer: after the store, eax holds the stored
	    // value, not the new top. Then a pop whose slot the next constant takes over.
	    R"(
proc vmMain 16
  LOCAL 28
  LOAD4
  LOCAL 8
  CONST 5
  STORE4
  NEGI
  LOCAL 24
  LOAD4
  CONST g
  LOCAL 28
  LOAD4
  STORE2
  ADD
  LOCAL 8
  LOAD4
  CONST 3
  POP
  CONST 1000
  ADD
  ADD
  CONST g
  LOAD2
  SEX16
  ADD
  ret
endproc
.data
g: .word 0
)",
	    // The float operations' own bits, NaN payloads and signs included: commands 0 to 3
	    // are ADDF, SUBF, MULF and DIVF of the two arguments, and then with a NaN constant
	    // as the top (merged with the operation in the optimised form).
	    []() {
		    std::string src = "proc vmMain 16\n";
		    const char *const ops[] = {"ADDF", "SUBF", "MULF", "DIVF"};
		    for (int c = 0; c < 4; c++)
			    src += "  LOCAL 24\n  LOAD4\n  CONST " + std::to_string(c) + "\n  NE not" + std::to_string(c) +
			           "\n  CONST r\n  LOCAL 28\n  LOAD4\n  LOCAL 32\n  LOAD4\n  " + ops[c] +
			           "\n  STORE4\n  LOCAL 28\n  LOAD4\n  CONST 0xffc00005\n  " + ops[c] + "\n  ret\nnot" +
			           std::to_string(c) + ":\n";
		    return src + "  CONST 0\n  ret\nendproc\n.bss\nr: .space 4\n";
	    }(),
	    // Results returned in eax: a frame word's address held across a computed call of a
	    // procedure, a dropped result, a computed system call, a result added to a local.
	    R"(
proc vmMain 24
  LOCAL 12
  LOCAL 28
  LOAD4
  ARG 8
  CONST f
  CONST 0
  ADD
  CALL
  STORE4
  CONST 5
  ARG 8
  call g
  POP
  LOCAL 28
  LOAD4
  ARG 8
  LOCAL 32
  LOAD4
  ARG 12
  CONST -114
  CONST 0
  ADD
  CALL
  LOCAL 12
  LOAD4
  ADD
  CONST w
  LOAD4
  ADD
  ret
endproc
proc f 8
  LOCAL 16
  LOAD4
  CONST 3
  MULI
  ret
endproc
proc g 8
  CONST w
  LOCAL 16
  LOAD4
  STORE4
  CONST 9
  ret
endproc
.bss
w: .space 4
)",
	    // A frame word's address held across a call whose integer result is converted to a
	    // float before the store (the float store then gives back the reserved slot too);
	    // the operand stack is used afterwards, so a slot too many or too few shows.
	    R"(
proc vmMain 24
  CONST 100
  LOCAL 12
  LOCAL 28
  LOAD4
  ARG 8
  call f
  CVIF
  STORE4
  LOCAL 12
  LOAD4
  CVFI
  ADD
  ret
endproc
proc f 8
  LOCAL 16
  LOAD4
  CONST 3
  MULI
  ret
endproc
)",
	    // The system calls' frame words and a nested call.
	    R"(
proc vmMain 24
  LOCAL 24
  LOAD4
  ARG 8
  LOCAL 28
  LOAD4
  ARG 12
  syscall 113
  LOCAL 20
  LOAD4
  ADD
  ret
endproc
)",
	};
	const std::vector<CallValues> calls = {
	    {0, 0x20000 - 40, 0x20000 - 10, 0},   {1, 0x7fc00000, 0x3f800000, 0}, {1, 0x3f800000, 0x7fc00000, 0},
	    {2, (int32_t)0x80000000, 0, 0}, {3, 0x7f800000, (int32_t)0xff800000, 0}, {0, 5, 6, 7},
	    // Two different NaNs (quiet and signalling, either sign) in both orders, one NaN
	    // against a number, and an invalid operation on numbers (infinity minus infinity).
	    {0, 0x7fc00001, (int32_t)0xffc00002, 0}, {1, (int32_t)0xffc00002, 0x7fc00001, 0},
	    {2, 0x7f800003, (int32_t)0xffc00004, 0}, {3, 0x3f800000, (int32_t)0xff800006, 0},
	    {0, 0x7f800000, (int32_t)0xff800000, 0}};
	ExpectSameOnEveryCall(sources, calls, "vmedges");
}


// A write-back loop with stores through computed addresses: to the module's data below
// the stack, onto its own words (a byte, a half and a float word, so that each store form
// is made again over the written-back words), and, when the second argument's low byte is
// 0xF0, at that address once, which ends in the data error when it lies outside the data.
const char kWriteBackStores[] = R"(
proc vmMain 32
  LOCAL 8
  CONST 0
  STORE4
  LOCAL 12
  CONST 0
  STORE4
  LOCAL 16
  CONST 1.5f
  STORE4
  LOCAL 20
  CONST 0.5f
  STORE4
  goto cond
body:
  LOCAL 8
  LOAD4
  CONST 7
  BAND
  CONST 2
  LSH
  CONST buf
  ADD
  LOCAL 12
  LOAD4
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  ADD
  STORE4
  LOCAL 16
  LOCAL 16
  LOAD4
  CONST 1.25f
  MULF
  STORE4
  LOCAL 16
  LOAD4
  CONST 1000.0f
  LEF small
  LOCAL 16
  CONST 1.0f
  STORE4
small:
  LOCAL 8
  LOAD4
  CONST 3
  BAND
  CONST 1
  NE skipA
  LOCAL 13
  CONST 0
  ADD
  CONST 85
  STORE1
  LOCAL 12
  CONST 0
  ADD
  LOCAL 8
  LOAD4
  STORE2
  LOCAL 16
  CONST 0
  ADD
  LOCAL 16
  LOAD4
  LOCAL 20
  LOAD4
  ADDF
  STORE4
skipA:
  LOCAL 8
  LOAD4
  CONST 3
  NE skipB
  LOCAL 48
  LOAD4
  CONST 255
  BAND
  CONST 240
  NE skipB
  LOCAL 48
  LOAD4
  LOCAL 8
  LOAD4
  STORE4
skipB:
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
cond:
  LOCAL 8
  LOAD4
  LOCAL 44
  LOAD4
  CONST 31
  BAND
  LTI body
  LOCAL 12
  LOAD4
  LOCAL 16
  LOAD4
  BXOR
  CONST buf
  LOAD4
  ADD
  CONST buf+12
  LOAD4
  ADD
  ret
endproc
.bss
buf: .space 32
)";

// A loop whose words live in registers alone while it loads through computed addresses:
// its own words read that way (whole, a byte, a half across two of them), a table below
// the stack, and the address the third argument gives (out of the data, the data error).
const char kWriteBackLoads[] = R"(
proc vmMain 32
  LOCAL 8
  CONST 0
  STORE4
  LOCAL 12
  CONST 1
  STORE4
  LOCAL 16
  CONST 0
  STORE4
  goto cond
body:
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 12
  CONST 0
  ADD
  LOAD4
  ADD
  STORE4
  LOCAL 16
  LOCAL 16
  LOAD4
  LOCAL 8
  CONST 0
  ADD
  LOAD1
  ADD
  LOCAL 11
  CONST 0
  ADD
  LOAD2
  ADD
  LOCAL 8
  LOAD4
  CONST 2
  LSH
  LOCAL 48
  LOAD4
  ADD
  CONST 60
  BAND
  CONST tab
  ADD
  LOAD4
  ADD
  LOCAL 52
  LOAD4
  CONST 0
  ADD
  LOAD4
  ADD
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
cond:
  LOCAL 8
  LOAD4
  LOCAL 44
  LOAD4
  CONST 15
  BAND
  LTI body
  LOCAL 12
  LOAD4
  LOCAL 16
  LOAD4
  BXOR
  ret
endproc

.data
tab: .word 3, -9, 27, -81, 243, -729, 2187, -6561, 19683, -59049, 177147, -531441, 1594323, -4782969, 14348907, -43046721
)";

// Loops whose frame words the optimised translation keeps in registers, with every way the
// frame can change under them: stores through computed addresses and of narrower widths,
// updates that overlap two words, a store between a word's load and the operation that
// takes it, jumps into a loop's middle from before it and from another loop, and a float
// word. The first argument and the second (masked small) bound the loops; the second is
// also a float word's first value.
TEST_F(Differential, LoopsWithFrameWordsInRegistersGiveTheInterpretersResults) {
	std::vector<std::string> sources = {
	    R"(
proc vmMain 32
  LOCAL 8
  CONST 0
  STORE4
  LOCAL 12
  CONST 0
  STORE4
  LOCAL 16
  LOCAL 44
  LOAD4
  CONST 15
  BAND
  STORE4
  goto cond
body:
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  ADD
  STORE4
  LOCAL 8
  CONST 0
  ADD
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 13
  CONST 1
  STORE1
  LOCAL 14
  LOCAL 14
  LOAD4
  CONST 3
  ADD
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
cond:
  LOCAL 8
  LOAD4
  LOCAL 16
  LOAD4
  LTI body
  LOCAL 12
  LOAD4
  LOCAL 16
  LOAD4
  BXOR
  ret
endproc
)",
	    R"(
proc vmMain 32
  LOCAL 8
  CONST 0
  STORE4
  LOCAL 12
  LOCAL 44
  LOAD4
  STORE4
  LOCAL 20
  CONST 1
  STORE4
  goto cond
body:
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 12
  CONST 100
  STORE4
  LOCAL 8
  LOAD4
  NEGI
  SUB
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 12
  CONST 0
  BOR
  CONST 7
  STORE4
  LOCAL 8
  LOAD4
  BCOM
  ADD
  STORE4
  LOCAL 20
  LOCAL 20
  LOAD4
  LOCAL 8
  LOAD4
  LOCAL 12
  LOAD4
  SUB
  MULI
  LOCAL 12
  LOAD4
  BXOR
  STORE4
  LOCAL 20
  LOAD4
  LOCAL 12
  LOAD4
  GEU skip
  LOCAL 20
  LOCAL 20
  LOAD4
  LOCAL 8
  LOAD4
  SUB
  STORE4
skip:
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
cond:
  LOCAL 8
  LOAD4
  LOCAL 48
  LOAD4
  CONST 7
  BAND
  LTI body
  LOCAL 12
  LOAD4
  LOCAL 20
  LOAD4
  ADD
  ret
endproc
)",
	    R"(
proc vmMain 32
  LOCAL 8
  CONST 0
  STORE4
  LOCAL 12
  CONST 0
  STORE4
  LOCAL 16
  CONST 0
  STORE4
  LOCAL 44
  LOAD4
  CONST 1
  BAND
  CONST 0
  NE mid
loop1:
  LOCAL 12
  LOCAL 12
  LOAD4
  CONST 5
  ADD
  STORE4
mid:
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  BXOR
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 8
  LOAD4
  LOCAL 44
  LOAD4
  CONST 2
  BAND
  ADD
  CONST 10
  GEI inner2
  LOCAL 8
  LOAD4
  LOCAL 48
  LOAD4
  CONST 15
  BAND
  LTI loop1
  goto done
loop2:
  LOCAL 12
  LOCAL 12
  LOAD4
  CONST 3
  ADD
  STORE4
inner2:
  LOCAL 16
  LOCAL 16
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 12
  LOCAL 16
  LOAD4
  LOCAL 12
  LOAD4
  ADD
  STORE4
  LOCAL 16
  LOAD4
  CONST 6
  LTI loop2
done:
  LOCAL 12
  LOAD4
  LOCAL 16
  LOAD4
  ADD
  LOCAL 8
  LOAD4
  SUB
  ret
endproc
)",
	    R"(
proc vmMain 32
  LOCAL 8
  CONST 0
  STORE4
  LOCAL 12
  LOCAL 48
  LOAD4
  STORE4
  goto cond
body:
  LOCAL 12
  LOCAL 12
  LOAD4
  CONST 0.5f
  MULF
  LOCAL 8
  LOAD4
  CVIF
  ADDF
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
cond:
  LOCAL 8
  LOAD4
  LOCAL 44
  LOAD4
  CONST 31
  BAND
  LTI body
  LOCAL 12
  LOAD4
  CONST 1000.0f
  MULF
  CVFI
  ret
endproc
)",
	    // Float words kept in xmm registers: read by integer operations from the frame,
	    // stored through a computed address, in part, as an immediate, from an integer,
	    // and updated as an integer.
	    R"(
proc vmMain 32
  LOCAL 8
  CONST 0
  STORE4
  LOCAL 12
  CONST 0.0f
  STORE4
  LOCAL 16
  LOCAL 48
  LOAD4
  STORE4
  LOCAL 20
  CONST 0
  STORE4
  LOCAL 24
  CONST 0.25f
  STORE4
  goto cond
body:
  LOCAL 12
  LOCAL 12
  LOAD4
  CONST 0.5f
  MULF
  LOCAL 8
  LOAD4
  CVIF
  ADDF
  STORE4
  LOCAL 16
  LOCAL 16
  LOAD4
  LOCAL 12
  LOAD4
  ADDF
  STORE4
  LOCAL 16
  LOAD4
  CONST 1000.0f
  LEF small
  LOCAL 16
  LOCAL 16
  LOAD4
  CONST 0.5f
  MULF
  STORE4
small:
  LOCAL 20
  LOCAL 20
  LOAD4
  LOCAL 16
  LOAD4
  BXOR
  STORE4
  LOCAL 12
  LOAD4
  CONST 10.0f
  LEF skip1
  LOCAL 12
  CONST 0
  ADD
  LOCAL 12
  LOAD4
  LOCAL 24
  LOAD4
  MULF
  STORE4
  LOCAL 19
  CONST 63
  STORE1
skip1:
  LOCAL 8
  LOAD4
  CONST 3
  BAND
  CONST 0
  NE skip2
  LOCAL 16
  CONST 1.0f
  STORE4
  LOCAL 16
  LOCAL 16
  LOAD4
  CONST 3
  ADD
  STORE4
skip2:
  LOCAL 8
  LOAD4
  CONST 5
  NE skip3
  LOCAL 16
  LOCAL 8
  LOAD4
  STORE4
skip3:
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
cond:
  LOCAL 8
  LOAD4
  LOCAL 44
  LOAD4
  CONST 31
  BAND
  LTI body
  LOCAL 20
  LOAD4
  LOCAL 12
  LOAD4
  BXOR
  LOCAL 16
  LOAD4
  BXOR
  ret
endproc
)",
	    // Loops that touch memory only through their own frame words keep them in registers
	    // alone and write them back on the way out: integer, float and memory words, a jump
	    // inside, a float word read as an integer and stored as one, and a second loop
	    // right behind the first.
	    R"(
proc vmMain 32
  LOCAL 8
  CONST 0
  STORE4
  LOCAL 12
  CONST 0
  STORE4
  LOCAL 16
  LOCAL 48
  LOAD4
  STORE4
  LOCAL 20
  CONST 7
  STORE4
  LOCAL 24
  CONST 0
  STORE4
  goto cond
body:
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  LOCAL 20
  LOAD4
  BXOR
  ADD
  STORE4
  LOCAL 16
  LOCAL 16
  LOAD4
  CONST 0.5f
  MULF
  CONST 1.0f
  ADDF
  STORE4
  LOCAL 16
  LOCAL 16
  LOAD4
  CONST 0.75f
  MULF
  STORE4
  LOCAL 16
  LOAD4
  CONST 100.0f
  GTF nz
  LOCAL 24
  LOCAL 24
  LOAD4
  LOCAL 12
  LOAD4
  SUB
  STORE4
  LOCAL 20
  LOCAL 20
  LOAD4
  LOCAL 16
  LOAD4
  ADD
  STORE4
  LOCAL 8
  LOAD4
  CONST 1
  BAND
  CONST 0
  EQ even
  LOCAL 16
  CONST 2.0f
  STORE4
  goto next
even:
  LOCAL 16
  LOCAL 12
  LOAD4
  CONST 255
  BAND
  STORE4
next:
  LOCAL 16
  LOAD4
  CONST 0
  NE nz
  LOCAL 12
  LOCAL 12
  LOAD4
  CONST 1
  ADD
  STORE4
nz:
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
cond:
  LOCAL 8
  LOAD4
  LOCAL 44
  LOAD4
  CONST 31
  BAND
  LTI body
again:
  LOCAL 20
  LOCAL 20
  LOAD4
  LOCAL 12
  LOAD4
  BXOR
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST -1
  ADD
  STORE4
  LOCAL 8
  LOAD4
  CONST 0
  GTI again
  LOCAL 12
  LOAD4
  LOCAL 16
  LOAD4
  BXOR
  LOCAL 20
  LOAD4
  ADD
  LOCAL 24
  LOAD4
  BXOR
  LOCAL 8
  LOAD4
  ADD
  ret
endproc
)",
	};
	const std::vector<CallValues> calls = {{0, 0, 0, 0}, {0, 5, 9, 0}, {0, 12, -1, 0}, {0, -7, 0x3f800000, 0},
	                                       {0, 3, 0x40490fdb, 0}};
	sources.push_back(kWriteBackStores);
	sources.push_back(kWriteBackLoads);
	ExpectSameOnEveryCall(sources, calls, "vmloops");
}

// Products of two loads through computed addresses inside a loop (the first factor kept
// in a register, the second address tested where it was computed): with the address
// finished by a shift and a constant, by a constant only and by neither; with frame
// words, constants and operations between the two loads; a product stored through a
// computed address and one subtracted; one with an operation between that keeps the
// operand stack. The first argument bounds the loop (its low four bits) and moves the
// first factor's table of one product (its high four bits), the third moves the second
// factor's table of another: out of the data they end in the data error of that load (or
// are masked without the test). The second is mixed into the indexes.
const char kProducts[] = R"(
proc vmMain 32
  LOCAL 8
  CONST 0
  STORE4
  goto condF
fill:
  LOCAL 8
  LOAD4
  CONST 2
  LSH
  CONST tabA
  ADD
  LOCAL 8
  LOAD4
  CONST 3
  MULI
  CONST 97
  SUB
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
condF:
  LOCAL 8
  LOAD4
  CONST 128
  LTI fill
  LOCAL 12
  CONST 0
  STORE4
  LOCAL 16
  LOCAL 48
  LOAD4
  STORE4
  LOCAL 20
  CONST tabA
  LOCAL 52
  LOAD4
  ADD
  STORE4
  LOCAL 24
  CONST tabA
  LOCAL 44
  LOAD4
  CONST -268435456
  BAND
  ADD
  STORE4
  LOCAL 8
  CONST 0
  STORE4
  goto cond
body:
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  LOCAL 16
  LOAD4
  ADD
  CONST 31
  BAND
  CONST 2
  LSH
  CONST tabA
  ADD
  LOAD4
  LOCAL 8
  LOAD4
  CONST 5
  MULI
  LOCAL 16
  LOAD4
  BXOR
  LOCAL 8
  LOAD4
  ADD
  CONST -3
  SUB
  CONST 1
  RSHU
  CONST 63
  BAND
  CONST 2
  LSH
  CONST tabA+4
  ADD
  LOAD4
  MULI
  ADD
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  CONST 4
  LSH
  CONST tabA+8
  ADD
  LOAD4
  LOCAL 8
  LOAD4
  CONST 2
  LSH
  LOCAL 20
  LOAD4
  ADD
  LOAD4
  MULI
  SUB
  STORE4
  LOCAL 8
  LOAD4
  CONST 2
  LSH
  CONST tabC
  ADD
  LOCAL 8
  LOAD4
  CONST 3
  LSH
  LOCAL 24
  LOAD4
  ADD
  LOAD4
  LOCAL 8
  LOAD4
  LOCAL 16
  LOAD4
  BOR
  CONST 15
  BAND
  CONST 2
  LSH
  CONST tabA
  ADD
  LOAD4
  MULI
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  CONST 2
  LSH
  CONST tabA
  ADD
  LOAD4
  LOCAL 8
  LOAD4
  LOCAL 16
  LOAD4
  SUB
  CONST 15
  BAND
  CONST 2
  LSH
  CONST tabA
  ADD
  LOAD4
  MULI
  ADD
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
cond:
  LOCAL 8
  LOAD4
  LOCAL 44
  LOAD4
  CONST 15
  BAND
  LTI body
  LOCAL 12
  LOAD4
  CONST tabC
  LOAD4
  ADD
  CONST tabC+20
  LOAD4
  ADD
  ret
endproc

.bss
tabA: .space 512
tabC: .space 64
)";

TEST_F(Differential, ProductsOfTwoLoadsGiveTheInterpretersResults) {
	const std::string image = AssembleBatch({{kProducts, {}}}, lftest::MakeTempDir("vmproducts"))[0];
	const std::vector<CallValues> inside = {{0, 0, 0, 0}, {0, 15, 7, 0}, {0, 9, -40, 256}, {0, 14, 0x7fffffff, 12}};
	const std::vector<CallValues> outside = {{0, 15, 3, 0x7ffffff0}, {0, 5, -1, -0x800}, {0, 0x10000005, 3, 0},
	                                         {0, -0x7ffffff4, 9, 4}};
	for (const CallValues &c : inside) {
		const std::string what = "arguments " + std::to_string(c[1]) + " " + std::to_string(c[2]) + " " +
		                         std::to_string(c[3]);
		for (int bits : {15, 0}) {
			SetRtChecks(bits);
			const Outcome interp = RunImage(image, 1, {c});
			for (bool optimised : {false, true}) {
				SetRtChecks(bits);
				ExpectSame(Expected(interp, optimised), RunTranslated(image, optimised, {c}),
				           what + (optimised ? " optimised" : " plain") + " checks " + std::to_string(bits));
			}
		}
	}
	for (const CallValues &c : outside) {
		const std::string what = "arguments " + std::to_string(c[1]) + " " + std::to_string(c[3]);
		SetRtChecks(15);
		const Outcome plain = RunTranslated(image, false, {c});
		SetRtChecks(15);
		const Outcome optimised = RunTranslated(image, true, {c});
		ASSERT_TRUE(plain.dropped && optimised.dropped) << what << ": " << Describe(plain) << " / " << Describe(optimised);
		EXPECT_EQ(plain.message, optimised.message) << what;
		EXPECT_EQ(plain.dataHash, optimised.dataHash) << what;
		SetRtChecks(0);
		const Outcome interp = RunImage(image, 1, {c});
		for (bool optimised : {false, true}) {
			SetRtChecks(0);
			ExpectSame(Expected(interp, optimised), RunTranslated(image, optimised, {c}),
			           what + (optimised ? " optimised" : " plain") + " without checks");
		}
	}
}

// The data error of a store inside a loop whose words live in registers alone: the words
// reach the frame before the error, so the data segment is the plain translation's (the
// interpreter masks such an address instead).
TEST_F(Differential, ALoopsDataErrorFindsItsWordsInTheFrame) {
	const std::vector<std::string> images =
	    AssembleBatch({{kWriteBackStores, {}}, {kWriteBackLoads, {}}}, lftest::MakeTempDir("vmloopdrop"));
	ExpectTheSameDataError({images[0]}, {{0, 12, -16, 0}, {0, 9, 0x7ffffff0, 0}});
	ExpectTheSameDataError({images[1]}, {{0, 12, 0, -16}, {0, 9, 5, 0x7ffffff0}});
}

}  // namespace
