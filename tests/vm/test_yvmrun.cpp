// The module runner as a program: results on the last line, the server game's system
// calls 0 to 2 and 100 to 113 with their range tests, refused images, drop errors during
// the call, native modules, the translated mode's fallback and the files beside an image.
#include <cmath>
#include <cstring>

#include "programs/program_runner.h"
#include "shared/y_math.h"
#include "vm_fixture.h"

using namespace vmtest;

namespace {

std::string LastLine(const std::string &out) {
	std::string s = out;
	while (!s.empty() && s.back() == '\n')
		s.pop_back();
	const size_t p = s.rfind('\n');
	return p == std::string::npos ? s : s.substr(p + 1);
}

// vmMain(n, ...) runs case n; the frame of 64 bytes leaves room for four outgoing words.
const char *const kCases[] = {
    // 0: print
    "CONST hello\nARG 8\nsyscall 0",
    // 1: error
    "CONST giveUp\nARG 8\nsyscall 1",
    // 2: milliseconds, never negative here
    "syscall 2\nCONST 0\nGEI {T}\nCONST -1\nret\n{T}: CONST 1",
    // 3: memset returns its destination; the bytes are set
    "CONST buf\nARG 8\nCONST 'z'\nARG 12\nCONST 8\nARG 16\nsyscall 100\nPOP\nCONST buf+7\nLOAD1",
    "CONST buf\nARG 8\nCONST 0\nARG 12\nCONST 8\nARG 16\nsyscall 100",
    // 5: memcpy
    "CONST buf\nARG 8\nCONST hello\nARG 12\nCONST 6\nARG 16\nsyscall 101\nPOP\nCONST buf+1\nLOAD1",
    // 6: strncpy pads with zeros
    "CONST buf\nARG 8\nCONST 'z'\nARG 12\nCONST 8\nARG 16\nsyscall 100\nPOP\n"
    "CONST buf\nARG 8\nCONST hi\nARG 12\nCONST 8\nARG 16\nsyscall 102\nPOP\nCONST buf+5\nLOAD1\nCONST buf\nLOAD1\nADD",
    // 7 .. 12: math on floats
    "CONST 0.5f\nARG 8\nsyscall 103",
    "CONST 0.5f\nARG 8\nsyscall 104",
    "CONST 1.0f\nARG 8\nCONST -1.0f\nARG 12\nsyscall 105",
    "CONST 2.0f\nARG 8\nsyscall 106",
    "CONST -1.5f\nARG 8\nsyscall 110",
    "CONST -1.5f\nARG 8\nsyscall 111",
    // 13: matrix product, element [1][2] of identity x m
    "CONST ident\nARG 8\nCONST mat\nARG 12\nCONST out\nARG 16\nsyscall 107\nPOP\nCONST out+20\nLOAD4",
    // 14: angle vectors, the forward vector's y; a null output is skipped
    "CONST angles\nARG 8\nCONST out\nARG 12\nCONST 0\nARG 16\nCONST out+12\nARG 20\nsyscall 108\nPOP\nCONST out+4\nLOAD4",
    // 15: perpendicular vector's z
    "CONST out\nARG 8\nCONST unitx\nARG 12\nsyscall 109\nPOP\nCONST out+8\nLOAD4",
    // 16, 17: number formatting, printed
    "CONST buf\nARG 8\nCONST -1234\nARG 12\nsyscall 112\nCONST buf\nARG 8\nsyscall 0\nPOP",
    "CONST buf\nARG 8\nCONST 1.5f\nARG 12\nsyscall 113\nCONST buf\nARG 8\nsyscall 0\nPOP",
    // 18: a call the runner does not serve
    "syscall 5",
    // 19: memset past the data segment
    "CONST 0x1fff0\nARG 8\nCONST 0\nARG 12\nCONST 16\nARG 16\nsyscall 100",
    // 20: print of a text without a terminator at the top of the segment
    "CONST 0x1fffc\nCONST 0\nADD\nCONST 0x61616161\nSTORE4\nCONST 0x1fffc\nARG 8\nsyscall 0",
    // 21: memcpy from past the segment
    "CONST buf\nARG 8\nCONST 0x1fff8\nARG 12\nCONST 16\nARG 16\nsyscall 101",
    // 22: the sum of the 13 values the call brings
    "LOCAL 72\nLOAD4\nLOCAL 76\nLOAD4\nADD\nLOCAL 80\nLOAD4\nADD\nLOCAL 84\nLOAD4\nADD\nLOCAL 88\nLOAD4\nADD\n"
    "LOCAL 92\nLOAD4\nADD\nLOCAL 96\nLOAD4\nADD\nLOCAL 100\nLOAD4\nADD\nLOCAL 104\nLOAD4\nADD\nLOCAL 108\nLOAD4\nADD\n"
    "LOCAL 112\nLOAD4\nADD\nLOCAL 116\nLOAD4\nADD\nLOCAL 120\nLOAD4\nADD",
};

std::string RunnerImage() {
	std::string src = "proc vmMain 64\n";
	int n = 0;
	for (const char *body : kCases) {
		const std::string skip = "skip" + std::to_string(n);
		src += "LOCAL 72\nLOAD4\nCONST " + std::to_string(n) + "\nNE " + skip + "\n";
		src += Replace(body, "{T}", "t" + std::to_string(n)) + "\nret\n" + skip + ":\n";
		n++;
	}
	src += "CONST -1\nret\nendproc\n";
	src += R"(.data
  .word 0   ; address 0 is the null pointer of system calls: nothing lives there
ident: .float 1, 0, 0, 0, 1, 0, 0, 0, 1
mat: .float 1, 2, 3, 4, 5, 6, 7, 8, 9
angles: .float 0, 90, 0
unitx: .float 1, 0, 0
.lit
hello: .string "hello from bytecode\n"
giveUp: .string "the module gave up"
hi: .string "hi"
.bss
buf: .space 64
out: .space 64
)";
	return src;
}

struct RunCase {
	std::vector<std::string> args;  // the integers
	int exitCode;
	std::string lastLine;           // "" when not checked
	std::string printed;            // "" when not checked
};

class Runner : public VmTest {};

TEST_F(Runner, SystemCallsAndResults) {
	const std::string dir = lftest::MakeTempDir("yvmrun");
	AssembleTo(RunnerImage(), dir, "cases");
	vec3_t forward, up, perp;
	const vec3_t angles = {0, 90, 0}, unitx = {1, 0, 0};
	AngleVectors(angles, forward, nullptr, up);
	PerpendicularVector(perp, unitx);
	auto f = [](double v) { return std::to_string(Bits((float)v)); };
	const std::vector<RunCase> cases = {
	    {{"0"}, 0, "0", "hello from bytecode\n"},
	    {{"1"}, 3, "", "the module gave up"},
	    {{"2"}, 0, "1", ""},
	    {{"3"}, 0, "122", ""},
	    {{"4"}, 0, "143", ""},  // buf's address: 100 bytes of data, 43 of literals
	    {{"5"}, 0, std::to_string('e'), ""},
	    {{"6"}, 0, std::to_string('h'), ""},
	    {{"7"}, 0, f(sin(0.5)), ""},
	    {{"8"}, 0, f(cos(0.5)), ""},
	    {{"9"}, 0, f(atan2(1.0, -1.0)), ""},
	    {{"10"}, 0, f(sqrt(2.0)), ""},
	    {{"11"}, 0, f(-2.0), ""},
	    {{"12"}, 0, f(-1.0), ""},
	    {{"13"}, 0, f(6.0), ""},
	    {{"14"}, 0, std::to_string(Bits(forward[1])), ""},
	    {{"15"}, 0, std::to_string(Bits(perp[2])), ""},
	    {{"16"}, 0, "", "-1234"},
	    {{"17"}, 0, "", "1.500000"},
	    {{"18"}, 3, "", "Bad game system trap: 5"},
	    {{"19"}, 3, "", "program tried to bypass data segment bounds"},
	    {{"20"}, 3, "", "program tried to bypass data segment bounds"},
	    {{"21"}, 3, "", "program tried to bypass data segment bounds"},
	    {{"22", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}, 0, "100", ""},
	    {{"99"}, 0, "-1", ""},
	};
	for (const RunCase &c : cases) {
		SCOPED_TRACE(c.args[0]);
		std::vector<std::string> args = {dir + "/cases.yvm"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		const lftest::ProgramResult r = lftest::RunProgram("yvmrun", args);
		EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
		if (!c.lastLine.empty())
			EXPECT_EQ(LastLine(r.output), c.lastLine) << r.output;
		if (!c.printed.empty())
			EXPECT_NE(r.output.find(c.printed), std::string::npos) << r.output;
	}
}

TEST_F(Runner, ModesAndRefusals) {
	const std::string dir = lftest::MakeTempDir("yvmrun");
	const char *add = "proc vmMain 8\nLOCAL 16\nLOAD4\nLOCAL 20\nLOAD4\nADD\nret\nendproc\n";
	AssembleTo(add, dir, "add");
	AssembleTo(add, dir, "bad", {"--header", "magic=7"});
	struct Case {
		std::vector<std::string> args;
		int exitCode;
		std::string lastLine, printed;
	};
	const std::vector<Case> cases = {
	    {{dir + "/add.yvm", "40", "2"}, 0, "42", ""},
	    {{"--mode", "1", dir + "/add.yvm", "-5"}, 0, "-5", ""},
	    {{"--mode", "2", dir + "/add.yvm", "40", "2"}, 0, "42", ""},  // no translator: interpreted
	    {{dir + "/bad.yvm"}, 2, "", "bad file magic 00000007"},
	    {{dir + "/missing.yvm"}, 2, "", "cannot read"},
	    {{"--mode", "0", std::string(LF_TEST_NATIVE_DIR) + "/ygamex86_64.so", "0", "1", "2"}, 0, "1003",
	     "VM_LoadDll(ygame) succeeded!"},
	    {{"--mode", "0", "--set", "fs_restrict", "1", std::string(LF_TEST_NATIVE_DIR) + "/ygamex86_64.so"}, 2, "",
	     "Loading vm file vm/ygame.yvm...\nFailed."},
	    {{"--mode", "0", std::string(LF_TEST_NATIVE_DIR) + "/ygamex86_64.so", "1050"}, 3, "",
	     "Bad game system trap: 50"},
	    {{dir + "/add.yvm", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14"}, 1, "",
	     "usage: yvmrun"},
	    {{dir + "/add.yvm", "twelve"}, 1, "", "usage: yvmrun"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
		const lftest::ProgramResult r = lftest::RunProgram("yvmrun", c.args);
		EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
		if (!c.lastLine.empty())
			EXPECT_EQ(LastLine(r.output), c.lastLine) << r.output;
		if (!c.printed.empty())
			EXPECT_NE(r.output.find(c.printed), std::string::npos) << r.output;
	}
}

TEST_F(Runner, FilesBesideTheImage) {
	// A version-1 image with its jump-target file and symbols beside it; --set applies
	// before loading, so developer mode shows both being read.
	const std::string dir = lftest::MakeTempDir("yvmrun");
	AssembleTo(R"(
proc vmMain 8
  LOCAL 16
  LOAD4
  CONST table
  ADD
  LOAD4
  JUMP
first:
  CONST 11
  ret
second:
  CONST 22
  ret
endproc
.data
table: .word first, second
.code
.target first second
)",
	           dir, "switch", {"--version", "1", "--jts", "--map"});
	const lftest::ProgramResult r =
	    lftest::RunProgram("yvmrun", {"--set", "developer", "1", "--set", "vm_rtChecks", "3", dir + "/switch.yvm", "4"});
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_EQ(LastLine(r.output), "22");
	EXPECT_NE(r.output.find("Loading 2 external jump table targets."), std::string::npos) << r.output;
	EXPECT_NE(r.output.find("1 symbols parsed from vm/ygame.map"), std::string::npos) << r.output;
}

}  // namespace
