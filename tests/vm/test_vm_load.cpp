// YVM images: every header check and validation rule refuses a broken image with its own
// message (one table, each row a valid image damaged one way), the data area's sizing and
// the program stack's floor, the jump-target lists, the rewrites and the patch table.
#include <filesystem>

#include "programs/program_runner.h"
#include "vm_fixture.h"

using namespace vmtest;

namespace {

// vmMain(command) returns command + 1; 16 bytes of data.
const char *const kValid = R"(
proc vmMain 8
  LOCAL 16
  LOAD4
  CONST 1
  ADD
  ret
endproc
.data
  .word 1, 2, 3, 4
)";

// Thirty pushes of four bytes with nothing popped. The entry is instruction 0 and the CONSTs are 1
// to 30, so the first 29 fill 116 bytes and the one at 30 makes 120, the first size above the
// 119-byte limit. The loop count and the "at 30" of the expected message belong together.
std::string Overflow() {
	std::string s = "proc vmMain 8\n";
	for (int i = 0; i < 30; i++)
		s += "CONST 1\n";
	return s + "endproc\n";
}

// One way to break an image: the source, the assembler options that alter the finished image, and
// the text the loader must print. Header rows leave the source empty and damage kValid through the
// options; opcode and validation rows carry their own source and no options.
struct RefusedCase {
	const char *what;
	std::string source;  // empty: kValid
	// --header sets one field, --truncate cuts the file to that many bytes and --append adds the
	// given bytes at its end.
	std::vector<std::string> options;
	// Searched for as a substring. Its numbers follow from the source, so they change when a row
	// gains or loses an instruction.
	const char *message;
};

// Header and size checks, then decoding, then validation.
const std::vector<RefusedCase> &Refused() {
	// Instruction numbers in the messages count from 0, with proc and ret as one instruction and
	// endproc as two: in the "end outside a procedure" row the second LEAVE is therefore 4.
	// Offsets count bytes: the raw opcode stands at 5 because the ENTER before it takes one opcode
	// byte and four operand bytes. Address rows sit at an edge: with 16 bytes of data a LOAD4 at
	// 13 would need bytes 13 to 16, and 12 is the last address that fits.
	static const std::vector<RefusedCase> cases = {
    {"short file", "", {"--truncate", "20"}, "truncated image header (20 bytes long)"},
    {"short version-2 header", "", {"--truncate", "34"}, "truncated image header (34 bytes long)"},
    {"version-1 header alone passes the size test", "", {"--version", "1", "--truncate", "32"},
     "bad code segment offset 32"},
    {"magic", "", {"--header", "magic=0x12345678"}, "bad file magic 12345678"},
    {"code offset", "", {"--header", "codeOffset=5000"}, "bad code segment offset 5000"},
    {"negative code offset", "", {"--header", "codeOffset=-8"}, "bad code segment offset -8"},
    {"empty code", "", {"--header", "codeLength=0"}, "bad code segment length 0"},
    {"code past the end", "", {"--header", "codeLength=0x7ffffff0"}, "bad code segment length 2147483632"},
    {"no instructions", "", {"--header", "instructionCount=0"}, "bad instruction count 0"},
    {"more instructions than bytes", "", {"--header", "instructionCount=1000"}, "bad instruction count 1000"},
    {"data offset", "", {"--header", "dataOffset=40"}, "bad data segment offset 40"},
    {"data past the end", "", {"--header", "dataLength=0x7ffffff0"}, "bad data segment length 2147483632"},
    {"negative data", "", {"--header", "dataLength=-4"}, "bad data segment length -4"},
    {"version-1 trailing bytes", "", {"--version", "1", "--append", "00"}, "bad lit segment length 0"},
    {"version-2 trailing bytes", "", {"--append", "00000000"}, "bad lit/jtrg segment length"},
    {"negative jump-target length", "", {"--header", "jtrgLength=-4"}, "bad lit/jtrg segment length"},
    {"negative zero-filled length", "", {"--header", "bssLength=-4"}, "bad bss segment length -4"},
    {"data area of 2 GB", "", {"--header", "bssLength=0x7fff0000"}, "VM_LoadYVM: data segment is too large"},

    {"opcode past the set", "proc vmMain 8\n.rawinsn 0x3c\n", {}, "bad opcode 3C at offset 5"},
    {"operand cut by the end of the code", "proc vmMain 8\n.rawinsn 8 1\n", {}, "code_pos > code_end"},
    {"last operand one byte short", "proc vmMain 8\nPUSH\n.rawinsn 4 8 0 0\n", {}, "code_pos > code_end"},

    {"pop below the stack", "proc vmMain 8\nPOP\nendproc\n", {}, "opStack underflow at 1"},
    {"more than 119 bytes on the stack", Overflow(), {}, "opStack overflow at 30"},
    {"nested procedure", "proc vmMain 8\nproc f 8\nendproc\n", {}, "missing proc end before 1"},
    {"procedure entered with values", "CONST 1\nproc vmMain 8\nendproc\n", {}, "bad entry opstack 4 at 1"},
    {"frame not a multiple of 4", "proc vmMain 6\nendproc\n", {}, "bad entry programStack 6 at 0"},
    {"frame above 64 KB", "proc vmMain 0x10000\nendproc\n", {}, "bad entry programStack 65536 at 0"},
    {"no end", "proc vmMain 8\nCONST 1\nLEAVE 8\n", {}, "missing end proc for 0"},
    {"leave with another frame", "proc vmMain 8\nCONST 1\nLEAVE 12\nendproc\n", {}, "bad programStack 12 at 2"},
    {"leave with two values", "proc vmMain 8\nCONST 1\nCONST 2\nLEAVE 8\nendproc\n", {}, "bad opStack 8 at 3"},
    {"end outside a procedure", "proc vmMain 8\nendproc\nPUSH\nLEAVE 8\n", {}, "unexpected proc end at 4"},
    {"conditional jump with one value", "proc vmMain 8\nCONST 1\nCONST 2\nCONST 3\nEQ done\ndone: POP\nendproc\n", {},
     "bad jump opStack 12 at 4"},
    {"conditional jump into another procedure",
     "proc vmMain 8\nCONST 1\nCONST 2\nEQ inside\nendproc\nproc f 8\ninside: endproc\n", {},
     "jump target 7 at 2 is out of range (1,4)"},
    {"conditional jump to a busy stack", "proc vmMain 8\nCONST 9\nmid: CONST 1\nEQ mid\nendproc\n", {},
     "jump target 2 has bad opStack 4"},
    {"jump with two values", "proc vmMain 8\nCONST 1\nCONST 2\nJUMP\nPOP\nendproc\n", {}, "bad jump opStack 8 at 3"},
    {"jump to a procedure start", "CONST 2\nJUMP\nproc vmMain 8\nendproc\n", {}, "jump target 2 has bad opcode OP_ENTER"},
    {"jump to itself", "proc vmMain 8\nloop: goto loop\nendproc\n", {}, "self loop at 1"},
    {"call with nothing to call", "proc vmMain 8\nCALL\nendproc\n", {}, "bad call opStack at 1"},
    {"call past the code", "proc vmMain 8\ncall 99\nPOP\nendproc\n", {}, "call target 99 is out of range"},
    {"call into a procedure body", "proc vmMain 8\nbody: call body\nPOP\nendproc\n", {},
     "call target 1 has bad opcode OP_CONST"},
    {"call of vmMain", "proc vmMain 8\ncall vmMain\nPOP\nendproc\n", {}, "explicit vmMain call inside VM at 2"},
    {"argument outside a procedure", "CONST 1\nARG 8\nproc vmMain 8\nendproc\n", {},
     "missing proc frame for OP_ARG 8 at 1"},
    {"argument in the call mechanism", "proc vmMain 16\nCONST 1\nARG 4\nendproc\n", {}, "bad argument address 4 at 2"},
    {"argument past the frame", "proc vmMain 16\nCONST 1\nARG 16\nendproc\n", {}, "bad argument address 16 at 2"},
    {"local outside a procedure", "LOCAL 8\nPOP\nproc vmMain 8\nendproc\n", {}, "missing proc frame for OP_LOCAL 8 at 0"},
    {"local load from the call mechanism", "proc vmMain 8\nLOCAL 4\nLOAD4\nret\nendproc\n", {},
     "bad OP_LOCAL address 4 at 1"},
    {"local load past the argument area", "proc vmMain 8\nLOCAL 264\nLOAD4\nret\nendproc\n", {},
     "bad OP_LOCAL address 264 at 1"},
    {"constant load past the data", "proc vmMain 8\nCONST 13\nLOAD4\nret\nendproc\n.data\n.word 1,2,3,4\n", {},
     "bad OP_LOAD4 address 13 at 1"},
    {"constant load below the data", "proc vmMain 8\nCONST -1\nLOAD1\nret\nendproc\n.data\n.word 1,2,3,4\n", {},
     "bad OP_LOAD1 address -1 at 1"},
    {"constant store below the data", "proc vmMain 8\nCONST -4\nCONST 1\nSTORE4\nendproc\n.data\n.word 1\n", {},
     "bad OP_STORE4 address -4 at 1"},
    {"constant store past the data", "proc vmMain 8\nCONST 4\nCONST 1\nSTORE2\nendproc\n.data\n.word 1\n", {},
     "bad OP_STORE2 address 4 at 1"},
    {"local store into the call mechanism", "proc vmMain 8\nLOCAL 0\nCONST 1\nSTORE4\nendproc\n", {},
     "bad OP_STORE4 address 0 at 1"},
    {"block copy as large as the data",
     "proc vmMain 8\nCONST 0\nCONST 4\nBLOCK_COPY 16\nendproc\n.data\n.word 1,2,3,4\n", {},
     "bad count 16 for block copy at 2"},
    {"block copy from past the data",
     "proc vmMain 8\nCONST 0\nCONST 99\nBLOCK_COPY 4\nendproc\n.data\n.word 1,2,3,4\n", {},
     "bad src for block copy at 1"},
    {"block copy to past the data",
     "proc vmMain 8\nCONST 99\nCONST 0\nBLOCK_COPY 4\nendproc\n.data\n.word 1,2,3,4\n", {},
     "bad dst for block copy at 1"},
    {"code after the last return", "proc vmMain 8\nendproc\nCONST 1\nPOP\n", {},
     "missing return instruction at the end of the image"},
	};
	// The table is built on the first call and kept, so a row has the same index each time and
	// references into it stay valid.
	return cases;
}

class Loader : public VmTest {};

TEST_F(Loader, EveryBrokenImageIsRefusedWithItsMessage) {
	// The jobs are pushed in table order and the images are read back by the same index, which is
	// how an image finds its expected message. Skipping a row here would shift all the later ones.
	std::vector<AsmJob> jobs;
	for (const RefusedCase &c : Refused())
		jobs.push_back({c.source.empty() ? kValid : c.source, c.options});
	const std::vector<std::string> images = AssembleBatch(jobs, lftest::MakeTempDir("vmrefused"));
	for (size_t i = 0; i < images.size(); i++) {
		const RefusedCase &c = Refused()[i];
		SCOPED_TRACE(c.what);
		InstallImage(images[i]);
		// Begins after the image is installed and ends with the pass, so the text holds the load
		// of this row alone.
		lftest::PrintCapture capture;
		vm_t *vm = Create();
		EXPECT_EQ(vm, nullptr);
		const std::string out = lftest::Plain(capture.text());
		EXPECT_NE(out.find(c.message), std::string::npos) << out;
		// A refusal must give back the slot as well as return null: VM_Create returns a used slot
		// as it is, so a half-loaded module left here could be handed out later as a finished one.
		EXPECT_EQ(vmTable[VM_GAME].name, nullptr) << "the slot stays free";
	}
}

TEST_F(Loader, ValidImageLoadsAndRuns) {
	InstallGame(kValid);
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	// The 0 is the number of arguments after the command. The command itself lies 8 bytes above
	// the frame, which is why kValid, with a frame of 8, reads it from LOCAL 16.
	EXPECT_EQ(VM_Call(vm, 0, 41), 42);
	EXPECT_EQ(vm->exactDataLength, 16);
	EXPECT_EQ(VM_Call(vm, 0, -1), 0);
}

// The area is a power of two in these rows, so dataMask is area - 1. The floor is area - 0x18000
// unless the data reaches higher, and then it is the end of the data. With 0x18000 bytes of data,
// 0x8000 are left for the stack; one byte more doubles the area to 0x40000, and the floor is again
// 0x40000 - 0x18000 = 0x28000.
TEST_F(Loader, DataAreaSizingAndStackFloor) {
	struct Case {
		int bss;
		uint32_t area;
		int stackBottom;
	};
	// exact data = 16 + bss. The third row is where the plain rounding would put the
	// stack's floor inside the data (0x20000 - 0x18000 = 0x8000 < 0x18000).
	const Case cases[] = {
	    {0, 0x20000, 0x8000},
	    {0x10000 - 16, 0x20000, 0x10000},
	    {0x18000 - 16, 0x20000, 0x18000},
	    {0x18001 - 16, 0x40000, 0x28000},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.bss);
		// kValid ends inside .data, so the added lines have to switch to .bss themselves.
		InstallGame(std::string(kValid) + ".bss\n.space " + std::to_string(c.bss) + "\n");
		vm_t *vm = Create();
		ASSERT_NE(vm, nullptr);
		EXPECT_EQ(vm->dataMask + 1, c.area);
		// The block is 1024 bytes longer than the range dataMask can reach, so a four-byte access
		// that starts at the last masked address still stays inside it.
		EXPECT_EQ(vm->dataAlloc, (int)c.area + 1024);
		EXPECT_EQ(vm->stackBottom, c.stackBottom);
		// At rest the program stack is empty and its pointer stands at the top of the area; calls
		// take their frames downward from here, toward stackBottom.
		EXPECT_EQ(vm->programStack, (int)c.area);
		EXPECT_EQ(VM_Call(vm, 0, 1), 2);
		VM_Clear();
	}
}

// vmMain(i) jumps through a table of two labels in the data: returns 10 or 20.
const char *const kSwitch = R"(
proc vmMain 8
  LOCAL 16
  LOAD4
  CONST 2
  LSH
  CONST table
  ADD
  LOAD4
  JUMP
case0:
  CONST 10
  ret
case1:
  CONST 20
  ret
endproc
.data
table: .word case0, case1
)";

// A computed jump may land only on a marked instruction. A usable list marks its own entries;
// without a list, or with a bad entry in it, the loader falls back to a marking that makes both
// cases reachable. An empty version-2 list is usable and so forbids the jump. Counted from
// vmMain's entry at 0, case0 is 9 and case1 is 11; instruction 2 is the LOAD4 that is reached with
// LOCAL's four bytes on the stack.
TEST_F(Loader, JumpTargetLists) {
	struct Case {
		const char *what;
		// Added behind kSwitch, which ends in .data, so a row with targets goes back to .code
		// first.
		std::string extra;               // source lines added
		std::vector<std::string> options;
		const char *printed;             // expected in the output ("" for nothing)
		bool switchWorks;
	};
	const Case cases[] = {
	    {"version 2 with both targets", ".code\n.target case0 case1\n", {}, "Loading 2 jump table targets", true},
	    {"version 2 with an empty list: no computed targets", "", {}, "Loading 0 jump table targets", false},
	    {"version 2 with an entry out of range falls back", ".code\n.target case0 500\n", {},
	     "Jump target 1 set on instruction 500 that is out of range [0..", true},
	    {"version 2 with an entry at depth 4 falls back", ".code\n.target case0 2\n", {},
	     "Jump target 1 set on instruction 2 (OP_LOAD4) with bad opStack 4", true},
	    {"version 1 without a file falls back", "", {"--version", "1"}, "", true},
	    {"version 1 with its file", ".code\n.target case0\n", {"--version", "1", "--jts"},
	     "Loading 1 external jump table targets", true},
	};
	Cvar_Set("developer", "1");  // the list's warnings are developer messages
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		InstallGame(std::string(kSwitch) + c.extra, c.options);
		lftest::PrintCapture capture;
		vm_t *vm = Create();
		ASSERT_NE(vm, nullptr);
		const std::string out = lftest::Plain(capture.text());
		if (c.printed[0])
			EXPECT_NE(out.find(c.printed), std::string::npos) << out;
		// The macro yields the text of a drop error, or an empty string, and r0 is assigned inside
		// it, so a single call gives both the result and the error to check.
		intptr_t r0 = 0;
		const std::string drop = VM_DROP_MESSAGE(r0 = VM_Call(vm, 0, 0));
		if (c.switchWorks) {
			EXPECT_EQ(drop, "");
			EXPECT_EQ(r0, 10);
		} else {
			EXPECT_NE(drop.find("is not valid in OP_JUMP"), std::string::npos) << drop;
		}
		// VM_Free ends the program if a call is still in progress, unless a forced unload is on.
		// The pair lets the row with the dropped jump be cleaned up whatever state the call left.
		VM_Forced_Unload_Start();
		VM_Clear();
		VM_Forced_Unload_Done();
	}
	// Listed exactly: a target left off the list is refused at run time.
	InstallGame(std::string(kSwitch) + ".code\n.target case0\n", {"--version", "1", "--jts"});
	// The list holds case0, instruction 9, alone. Command 0 arrives there; the table entry of
	// command 1 is 11, which is not marked, so its jump is dropped.
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(VM_Call(vm, 0, 0), 10);
	EXPECT_NE(VM_DROP_MESSAGE(VM_Call(vm, 0, 1)).find("is not valid"), std::string::npos);
}

// The image on disk is replaced while the module is loaded. A version-2 list must keep its length,
// or the restart fails and frees the slot; a version-1 list comes from its own file, may change
// its length and is then loaded anew.
TEST_F(Loader, RestartReloadsTheJumpTargets) {
	struct Case {
		const char *what;
		std::vector<std::string> options;
		const char *before, *after;  // .target lines of the first and the reloaded image
		bool restarts;
		const char *printed;
		int count;  // targets after the restart
	};
	const Case cases[] = {
	    {"version 2, same count", {}, "case0 case1", "case1 case0", true, "Loading 2 jump table targets", 2},
	    {"version 2, another count", {}, "case0 case1", "case0", false,
	     "Jump table size of vm/ygame.yvm not matching after VM_Restart().", 0},
	    {"version 1, same count", {"--version", "1", "--jts"}, "case0", "case1", true,
	     "Loading 1 external jump table targets.\nLoading jts file vm/ygame.jts...", 1},
	    {"version 1, another count", {"--version", "1", "--jts"}, "case0", "case0 case1", true,
	     "Reload jts file.\nWARNING: Loading 2 external jump table targets.\nLoading jts file vm/ygame.jts...", 2},
	};
	Cvar_Set("developer", "1");  // the warnings are developer messages
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		InstallGame(std::string(kSwitch) + ".code\n.target " + c.before + "\n", c.options);
		vm_t *vm = Create();
		ASSERT_NE(vm, nullptr);
		InstallGame(std::string(kSwitch) + ".code\n.target " + c.after + "\n", c.options);
		lftest::PrintCapture capture;
		vm_t *again = VM_Restart(vm);
		const std::string out = lftest::Plain(capture.text());
		EXPECT_NE(out.find(c.printed), std::string::npos) << out;
		// The failed restart has already freed the slot, so this row needs no VM_Clear.
		if (!c.restarts) {
			EXPECT_EQ(again, nullptr);
			EXPECT_EQ(vmTable[VM_GAME].name, nullptr);
			continue;
		}
		ASSERT_EQ(again, vm);
		// These must stop the test on failure, because the list is indexed next.
		ASSERT_EQ(vm->numJumpTableTargets, c.count);
		ASSERT_NE(vm->jumpTableTargets, nullptr);
		// rfind at position 0 is a starts-with test. The first entry must be the case named first
		// in the new list, 9 for case0 or 11 for case1, which shows that the list was really
		// replaced.
		EXPECT_EQ(vm->jumpTableTargets[0], std::string(c.after).rfind("case0", 0) == 0 ? 9 : 11);
		// Command 0 jumps to 9. In the third row the new list names only case1, at 11, and the
		// jump still arrives: the marks in the code date from the first load, and the restart
		// renews the list alone.
		EXPECT_EQ(VM_Call(vm, 0, 0), 10) << "the prepared code is kept";
		VM_Clear();
	}
}

TEST_F(Loader, JumpTargetFileMustMatchTheImage) {
	// A file whose checksum or size does not match is ignored: the fallback marking makes
	// both cases reachable.
	struct Case {
		const char *what;
		std::function<void(std::string &)> damage;
	};
	// The damage follows the layout of the file: a checksum that includes f[0], then a 32-bit
	// length with f[7] as its high byte, so 0x80 there sets the sign bit. The four added bytes
	// make the file longer than its length says, and six bytes cannot hold both fields.
	const Case cases[] = {
	    {"checksum", [](std::string &f) { f[0] ^= 1; }},
	    {"size", [](std::string &f) { f += "xxxx"; }},
	    {"negative length", [](std::string &f) { f[7] = (char)0x80; }},
	    {"short", [](std::string &f) { f.resize(6); }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		InstallGame(std::string(kSwitch) + ".code\n.target case0\n", {"--version", "1", "--jts"});
		std::string jts = lftest::ReadFile(GameDir() + "/vm/ygame.jts");
		c.damage(jts);
		lftest::WriteFile(GameDir() + "/vm/ygame.jts", jts);
		lftest::PrintCapture capture;
		vm_t *vm = Create();
		ASSERT_NE(vm, nullptr);
		EXPECT_EQ(capture.text().find("external jump table"), std::string::npos);
		EXPECT_EQ(vm->jumpTableTargets, nullptr);
		// The undamaged file lists case0 alone, so reaching case1 proves that its list is not in
		// use.
		EXPECT_EQ(VM_Call(vm, 0, 1), 20);
		VM_Clear();
	}
}

// The image and its target file have to come from the same archive. Both are built from the same
// source and match each other, so the separate pk3 files are the only reason to ignore the list.
// The loose copies are removed first, or they could be found instead.
TEST_F(Loader, JumpTargetFileFromAnotherArchiveIsIgnored) {
	const std::string dir = lftest::MakeTempDir("vmjts");
	AssembleTo(std::string(kSwitch) + ".code\n.target case0\n", dir, "ygame", {"--version", "1", "--jts"});
	// ASSERT_EQ needs a function that returns void, as this lambda does; on failure it leaves the
	// lambda and not the test.
	auto pk3 = [&](const std::string &name, const std::string &entry, const std::string &file) {
		const std::string cmd = "python3 '" + std::string(LF_SOURCE_DIR) + "/tools/make_pk3.py' '" + GameDir() + "/" +
		                        name + "' '" + entry + "@" + file + "'";
		ASSERT_EQ(system(cmd.c_str()), 0);
	};
	RemoveGameFile("vm/ygame.yvm");
	RemoveGameFile("vm/ygame.jts");
	pk3("zz_image.pk3", "vm/ygame.yvm", dir + "/ygame.yvm");
	pk3("aa_targets.pk3", "vm/ygame.jts", dir + "/ygame.jts");
	Cvar_Set("developer", "1");
	lftest::PrintCapture capture;
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	EXPECT_NE(lftest::Plain(capture.text()).find("invalid pak index"), std::string::npos) << capture.text();
	EXPECT_EQ(vm->jumpTableTargets, nullptr);
	EXPECT_EQ(VM_Call(vm, 0, 1), 20);  // the fallback marking
	VM_Clear();
	// Left in the game folder, the archives could supply an image or a target list to a later
	// test.
	RemoveGameFile("zz_image.pk3");
	RemoveGameFile("aa_targets.pk3");
}

// The prepared code has one record for each instruction of the source, ignored ones included, so
// the index is the instruction number counted from the first proc at 0.
const vmInstruction_t *Records(const vm_t *vm) {
	return (const vmInstruction_t *)vm->codeBase;
}

// Jump targets are instruction numbers, so a rewrite may not move the code behind it: instructions
// that are no longer needed become OP_IGNORE in their place. The numbers in the source are the
// record indexes tested below.
TEST_F(Loader, RewritesOfCompilerIdioms) {
	const char *source = R"(
proc vmMain 16
  LOCAL 8        ; 1: a local assigned to itself
  LOCAL 8
  LOAD4
  STORE4
  LOCAL 12       ; 5: the call's result through a temporary
  CONST f
  CALL
  STORE4
  CONST result   ; 9
  LOCAL 12
  LOAD4
  STORE4
  CONST result   ; 13
  LOAD4
  LEAVE 16       ; 15: a return, then a jump to the end
  CONST theEnd
  JUMP
theEnd:
endproc
proc f 8
  CONST 33
  ret
endproc
.data
result: .word 0
)";
	InstallGame(source);
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	const vmInstruction_t *r = Records(vm);
	EXPECT_EQ(r[1].op, OP_IGNORE);
	// The first ignored record carries the number of ignored ones that follow it, here records 2,
	// 3 and 4.
	EXPECT_EQ(r[1].value, 3);
	for (int i = 2; i <= 4; i++)
		EXPECT_EQ(r[i].op, OP_IGNORE) << i;
	EXPECT_EQ(r[5].op, OP_CONST);  // the destination moved in front of the call
	// With the address of result already pushed at 5, the STORE4 at 8 writes f's value straight
	// there, and the copy from the temporary in 9 to 12 has nothing left to do.
	for (int i = 9; i <= 12; i++)
		EXPECT_EQ(r[i].op, OP_IGNORE) << i;
	// The LEAVE at 15 has already returned and no jump leads to 16, so the CONST and the JUMP
	// cannot be reached.
	EXPECT_EQ(r[16].op, OP_IGNORE);
	EXPECT_EQ(r[17].op, OP_IGNORE);
	// The value goes from f into result and comes back through the load at 13; a store lost in the
	// rewrite would give 0, the initial value.
	EXPECT_EQ(VM_Call(vm, 0, 0), 33);
}

// The same call and copy as in the test above, but LOCAL 12 is read once more for the return
// value. Storing straight into result would leave that local unset, so the copy has to stay. It
// begins at 5 here, with CONST result.
TEST_F(Loader, TemporaryStillReadLaterIsKept) {
	const char *source = R"(
proc vmMain 16
  LOCAL 12
  CONST f
  CALL
  STORE4
  CONST result
  LOCAL 12
  LOAD4
  STORE4
  LOCAL 12
  LOAD4
  ret
endproc
proc f 8
  CONST 5
  ret
endproc
.data
result: .word 0
)";
	InstallGame(source);
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	EXPECT_NE(Records(vm)[5].op, OP_IGNORE);
	EXPECT_EQ(VM_Call(vm, 0, 0), 5);
}

// The checksum depends on the assembled bytes, so it is taken from a first load. The 8 and 16 in
// the rows agree with kValid's instruction count (entry, four in the body, ret, two for endproc)
// and its bytes of data.
TEST_F(Loader, PatchTableAppliesToTheMatchingImageOnly) {
	InstallGame(kValid);
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	const uint32_t crc = vm->crc32sum;
	VM_Clear();
	// CONST 1 (the record at index 3) becomes CONST 100 in this image alone.
	const vmPatch_t patches[] = {
	    {VM_GAME, crc + 1, 8, 16, 3, OP_CONST, 1, OP_CONST, 50, 0, 0},
	    {VM_GAME, crc, 8, 16, 3, OP_CONST, 1, OP_CONST, 100, 0, 1},
	};
	// The table must be set before Create, as the patches are applied during loading.
	VM_SetPatchTable(patches, 2);
	vm = Create();
	ASSERT_NE(vm, nullptr);
	// 1 + 100. The row with the other checksum would give 51, and the unpatched image 2.
	EXPECT_EQ(VM_Call(vm, 0, 1), 101);
	// This is the last column of the matching row; the other row has 0 there.
	EXPECT_EQ(vm->forceDataMask, 1);
}

}  // namespace
