// Module slots: the native library first (and every way back to bytecode), the used slot
// returned as it is, restarts, freeing a running module, the range tests of pointer
// arguments, the symbol file and the vmInfo / vmProfile commands.
#include <unistd.h>

#include <filesystem>

#include "programs/program_runner.h"
#include "vm_fixture.h"

using namespace vmtest;

namespace {

// Returns the counter's old value and adds one: the first load leaves that value on the stack
// beneath the store, and ret returns it. Calls on one load give 0, 1, 2 and so on, which tells
// kept data from reloaded data. Nothing here calls helper; it gives the symbol tests a second
// function.
const char *const kCounter = R"(
proc vmMain 8
  CONST counter
  LOAD4
  CONST counter
  CONST counter
  LOAD4
  CONST 1
  ADD
  STORE4
  ret
endproc
proc helper 8
  CONST 1
  CONST 2
  ADD
  ret
endproc
.data
counter: .word 0
)";

class Slots : public VmTest {
protected:
	// A library left behind would be loaded ahead of the bytecode by the next test that creates
	// the module in mode 0.
	void TearDown() override {
		RemoveGameFile("ygamex86_64.so");
		VmTest::TearDown();
	}
	// copy_file reports an error for an existing target by default, so overwriting is asked for.
	static void InstallLibrary(const char *dir) {
		std::filesystem::copy_file(std::string(dir) + "/ygamex86_64.so", GameDir() + "/ygamex86_64.so",
		                           std::filesystem::copy_options::overwrite_existing);
	}
};

TEST_F(Slots, ModeCvarsOfTheDedicatedProgram) {
	// Only the server game runs in the dedicated program; the client-side modes are absent.
	ASSERT_NE(Cvar_FindVar("vm_game"), nullptr);
	EXPECT_STREQ(Cvar_VariableString("vm_game"), "2");
	EXPECT_EQ(Cvar_Flags("vm_game") & (CVAR_ARCHIVE | CVAR_PROTECTED), (unsigned)(CVAR_ARCHIVE | CVAR_PROTECTED));
	EXPECT_EQ(Cvar_FindVar("vm_cgame"), nullptr);
	EXPECT_EQ(Cvar_FindVar("vm_ui"), nullptr);
}

TEST_F(Slots, NativeLibraryComesFirst) {
	InstallGame(kCounter);
	InstallLibrary(LF_TEST_NATIVE_DIR);
	lftest::PrintCapture capture;
	vm_t *vm = Create(0);
	ASSERT_NE(vm, nullptr);
	const std::string out = capture.text();
	EXPECT_NE(out.find("Loading dll file ygame.\n"), std::string::npos) << out;
	EXPECT_NE(out.find("VM_LoadDLL 'base/ygamex86_64.so' ok"), std::string::npos) << out;
	EXPECT_NE(out.find("VM_LoadDll(ygame) found **vmMain** at"), std::string::npos) << out;
	EXPECT_NE(out.find("VM_LoadDll(ygame) succeeded!"), std::string::npos) << out;
	// A native module has no data block. Its mask of all ones leaves an offset unchanged, and its
	// privateFlag is 0, where a bytecode module gets CVAR_PRIVATE.
	EXPECT_NE(vm->dllHandle, nullptr);
	EXPECT_EQ(vm->dataBase, nullptr);
	EXPECT_EQ(vm->dataMask, ~0u);
	EXPECT_EQ(vm->dataAlloc, -1);
	EXPECT_EQ(vm->privateFlag, 0);
	EXPECT_EQ(VM_Call(vm, 3, 0, 1, 2, 3), 1006);
	EXPECT_EQ(VM_Call(vm, 0, 1), 7);
	EXPECT_NE(capture.text().find("native module says hi"), std::string::npos);
	// Its pointers are real: the range test passes and the pointer is used as it is.
	handler = [&](intptr_t *args) -> intptr_t {
		// The casts keep the low 32 bits of a real address. The test passes all the same, because
		// a mask of all ones admits any range; VM_ArgPtr gets the whole value, which memset needs.
		VM_CheckBounds(vm, (unsigned)args[1], (unsigned)args[3]);
		memset(VM_ArgPtr(vm, args[1]), (int)args[2], (size_t)args[3]);
		return args[1];
	};
	EXPECT_EQ(VM_Call(vm, 0, 2), 1);
	// The capture keeps growing, so its length is noted to look only at what the next command
	// prints.
	const size_t mark = capture.text().size();
	Cmd_ExecuteString("vmInfo");
	EXPECT_NE(capture.text().substr(mark).find("Registered virtual machines:\nygame : native\n"), std::string::npos);
	const size_t profiled = capture.text().size();
	Cmd_ExecuteString("vmProfile game");
	EXPECT_EQ(capture.text().substr(profiled), "") << "no symbols, nothing to print";

	// A restart loads the library again; with fs_restrict set meanwhile it comes back as
	// bytecode.
	vm = VM_Restart(vm);
	ASSERT_NE(vm, nullptr);
	EXPECT_NE(vm->dllHandle, nullptr);
	EXPECT_EQ(VM_Call(vm, 0, 1), 7);
	// The library is still in place, so it is this setting that turns the second restart to
	// bytecode, whose counter then starts at 0.
	Cvar_Set2("fs_restrict", "1", true);
	vm = VM_Restart(vm);
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(vm->dllHandle, nullptr);
	EXPECT_NE(vm->dataBase, nullptr);
	EXPECT_EQ(VM_Call(vm, 0, 0), 0);
}

// A drop error raised in a system call unwinds the module's call: in each form the module
// is then at rest again (no call in progress, all its program stack and return entries
// free), however often it happens, and the next call runs as the first did.
TEST_F(Slots, ADropErrorInASystemCallLeavesTheModuleAtRest) {
	// Command 0 takes the EQ branch and returns 42; another command makes system call 5, which the
	// handler turns into a drop error. The frame is 64 bytes and the first argument lies 8 above
	// it, hence LOCAL 72.
	InstallGame("proc vmMain 64\n  LOCAL 72\n  LOAD4\n  CONST 0\n  EQ plain\n  syscall 5\n  POP\n"
	            "plain:\n  CONST 42\n  ret\nendproc\n");
	InstallLibrary(LF_TEST_NATIVE_DIR);
	for (int mode : {0, 1, 2}) {
		SCOPED_TRACE("mode " + std::to_string(mode));
		vm_t *vm = Create(mode);
		ASSERT_NE(vm, nullptr);
		ASSERT_EQ(vm->dllHandle != nullptr, mode == 0);
		handler = [](intptr_t *args) -> intptr_t {
			if (args[0] == 5)
				Com_Error(ERR_DROP, "refused in the system call");
			return 0;
		};
		const int command = mode == 0 ? 1005 : 1;  // the native test module makes call N - 1000
		const int top = vm->programStack;
		// Enough calls for a leak to show: one lost 64-byte frame per call would add up to 192000
		// bytes, more than the 0x18000 (98304) bytes of stack that a module with little data has.
		for (int i = 0; i < 3000; i++)
			ASSERT_EQ(VM_DROP_MESSAGE(VM_Call(vm, 0, command)), "refused in the system call") << i;
		EXPECT_EQ(vm->callLevel, 0);
		EXPECT_EQ(vm->programStack, top);
		EXPECT_EQ(vm->returnDepth, 0);
		// The native module brings its own vmMain, so the 42 of the source above holds for the
		// bytecode modes alone.
		if (mode != 0)
			EXPECT_EQ(VM_Call(vm, 0, 0), 42);
	}
}

TEST_F(Slots, FallsBackToBytecode) {
	struct Case {
		const char *what;
		const char *library;  // null: none
		bool restrict;
		const char *printed;
		const char *notPrinted;
	};
	// The library is absent, opens but lacks its entry point, or is not looked for at all. In the
	// second row "ok" means only that the file was opened, so the expected text runs on into the
	// fallback. notPrinted is a step that the row must not reach.
	const Case cases[] = {
	    {"no library", nullptr, false, "VM_LoadDLL 'base/ygamex86_64.so' failed\nFailed to load dll, looking for yvm.\n",
	     "succeeded"},
	    {"a library without dllEntry", LF_TEST_NATIVE_NOENTRY_DIR, false,
	     "VM_LoadDLL 'base/ygamex86_64.so' ok\nFailed to load dll, looking for yvm.\n", "found **vmMain**"},
	    {"fs_restrict set", LF_TEST_NATIVE_DIR, true, "Loading vm file vm/ygame.yvm", "Loading dll file"},
	};
	InstallGame(kCounter);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// The library of the previous row is removed, and fs_restrict is set in each pass, 0
		// included, so that no row inherits the state of another.
		RemoveGameFile("ygamex86_64.so");
		if (c.library)
			InstallLibrary(c.library);
		Cvar_Set2("fs_restrict", c.restrict ? "1" : "0", true);
		lftest::PrintCapture capture;
		vm_t *vm = Create(0);
		ASSERT_NE(vm, nullptr);
		const std::string out = capture.text();
		EXPECT_NE(out.find(c.printed), std::string::npos) << out;
		EXPECT_EQ(out.find(c.notPrinted), std::string::npos) << out;
		EXPECT_EQ(vm->dllHandle, nullptr);
		EXPECT_NE(vm->dataBase, nullptr);
		EXPECT_EQ(vm->privateFlag, CVAR_PRIVATE);
		EXPECT_EQ(VM_Call(vm, 0, 0), 0);
		VM_Clear();
	}
}

TEST_F(Slots, UsedSlotIsReturnedUnchanged) {
	InstallGame(kCounter);
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(VM_Call(vm, 0, 0), 0);
	lftest::PrintCapture capture;
	// Calls VM_Create directly on the slot in use. The empty output here and the counter moving on
	// to 1 below show together that no image was read.
	EXPECT_EQ(VM_Create(VM_GAME, Dispatch, DllDispatch, 1), vm);
	EXPECT_EQ(capture.text(), "");
	EXPECT_EQ(VM_Call(vm, 0, 0), 1) << "nothing was reloaded";
	EXPECT_NE(VM_DROP_MESSAGE(VM_Create((vmSlot_t)5, Dispatch, DllDispatch, 1)).find("VM_Create: bad vm index 5"),
	          std::string::npos);
}

TEST_F(Slots, MissingImage) {
	RemoveGameFile("vm/ygame.yvm");
	lftest::PrintCapture capture;
	EXPECT_EQ(Create(), nullptr);
	EXPECT_NE(capture.text().find("Loading vm file vm/ygame.yvm...\nFailed.\n"), std::string::npos);
	EXPECT_EQ(vmTable[VM_GAME].name, nullptr);
}

TEST_F(Slots, RestartResetsTheDataOrFreesTheSlot) {
	InstallGame(kCounter);
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(VM_Call(vm, 0, 0), 0);
	EXPECT_EQ(VM_Call(vm, 0, 0), 1);
	lftest::PrintCapture capture;
	EXPECT_EQ(VM_Restart(vm), vm);
	EXPECT_NE(capture.text().find("VM_Restart()\n"), std::string::npos);
	EXPECT_EQ(VM_Call(vm, 0, 0), 0);

	// More data in the same area: the stack's floor rises with it, above the new data.
	InstallGame(std::string(kCounter) + ".bss\n.space 0x10000\n");
	EXPECT_EQ(VM_Restart(vm), vm);
	EXPECT_EQ(vm->dataMask + 1, 0x20000u);
	// Four bytes of counter and 0x10000 zero-filled ones. The usual floor, 0x20000 - 0x18000 =
	// 0x8000, would lie inside them, so the floor is raised to the end of the data.
	EXPECT_EQ(vm->exactDataLength, 0x10004);
	EXPECT_EQ(vm->stackBottom, 0x10004);
	EXPECT_EQ(VM_Call(vm, 0, 0), 0);

	// The image on disk now needs a larger data area. The freed slot releases what a
	// translator allocated.
	static int destroyed;
	// The counter is static so that the lambda can use it without a capture. It keeps its value if
	// the test is repeated in one process, so it is set to 0 here.
	destroyed = 0;
	vm->destroy = [](vm_t *) { destroyed++; };
	// A restart keeps the area of 0x20000 bytes, which cannot hold more than 0x40000 bytes of
	// data, so it has to fail and free the slot.
	InstallGame(std::string(kCounter) + ".bss\n.space 0x40000\n");
	EXPECT_EQ(VM_Restart(vm), nullptr);
	EXPECT_EQ(destroyed, 1);
	EXPECT_NE(lftest::Plain(capture.text()).find("VM_Restart() failed"), std::string::npos);
	EXPECT_EQ(vmTable[VM_GAME].name, nullptr);
}

TEST_F(Slots, FreeingARunningModule) {
	// The child of a death test must not remove the parent's temporary folders at exit.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	InstallGame(kCounter);
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	// Makes the module look as if a call were in progress. VM_Free ends the program for such a
	// module unless a forced unload is on, as it is here.
	vm->callLevel = 1;
	VM_Forced_Unload_Start();
	lftest::PrintCapture capture;
	VM_Free(vm);
	VM_Forced_Unload_Done();
	EXPECT_NE(capture.text().find("forcefully unloading ygame vm\n"), std::string::npos);
	EXPECT_EQ(vmTable[VM_GAME].name, nullptr);

	vm = Create();
	ASSERT_NE(vm, nullptr);
	vm->callLevel = 1;
	// The block runs in a child process, so the parent survives the exit and keeps its module.
	// EXPECT_EXIT compares the child's stderr, and dup2 sends there what the program writes to
	// stdout.
	EXPECT_EXIT(
	    {
		    dup2(STDERR_FILENO, STDOUT_FILENO);
		    VM_Free(vm);
	    },
	    ::testing::ExitedWithCode(1), "VM_Free\\(ygame\\) on running vm");
	// The parent's module was not freed by the child. With the level still at 1, freeing it at the
	// end would end the test program too.
	vm->callLevel = 0;
	EXPECT_EXIT(
	    {
		    dup2(STDERR_FILENO, STDOUT_FILENO);
		    VM_Create(VM_CGAME, nullptr, nullptr, 1);
	    },
	    ::testing::ExitedWithCode(1), "VM_Create: bad parms");
	EXPECT_EXIT(
	    {
		    dup2(STDERR_FILENO, STDOUT_FILENO);
		    VM_Call(nullptr, 0, 0);
	    },
	    ::testing::ExitedWithCode(1), "VM_Call with NULL vm");
}

TEST_F(Slots, RangeTestsAtTheTopOfTheDataSegment) {
	InstallGame(kCounter);
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	const unsigned top = vm->dataMask + 1;
	struct Case {
		unsigned dest, src, length;
		bool passes;
	};
	// A range passes while offset + length is at most top - 1: top - 17 + 16 gives top - 1 and
	// passes, top - 16 + 16 gives top and is refused. In the last two rows the 32-bit sum wraps,
	// 0xFFFFFFF0 + 32 to 16 and 16 + 0xFFFFFFF8 to 8, so a test of the sum alone would let them
	// through.
	const Case cases[] = {
	    {top - 17, 0, 16, true},  {top - 16, 0, 16, false}, {0, top - 17, 16, true},  {0, top - 16, 16, false},
	    {0, 0, top - 1, true},    {0, 0, top, false},       {0xFFFFFFF0u, 0, 32, false}, {16, 0, 0xFFFFFFF8u, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.dest << " " << c.src << " " << c.length);
		const std::string two = VM_DROP_MESSAGE(VM_CheckBounds2(vm, c.dest, c.src, c.length));
		EXPECT_EQ(two.empty(), c.passes) << two;
		// VM_CheckBounds takes no source, so a row whose result may depend on src says nothing
		// about it.
		if (c.src == 0) {
			const std::string one = VM_DROP_MESSAGE(VM_CheckBounds(vm, c.dest, c.length));
			EXPECT_EQ(one.empty(), c.passes) << one;
			if (!c.passes)
				EXPECT_EQ(one, "program tried to bypass data segment bounds");
		}
	}
	// A native module's pointers are real addresses: the tests always pass.
	vm_t native = {};
	// Nothing but the mask is set, which shows that the range tests need no other sign of a native
	// module.
	native.dataMask = ~0u;
	EXPECT_EQ(VM_DROP_MESSAGE(VM_CheckBounds(&native, 0xFFFFFFF0u, 0x100)), "");
	EXPECT_EQ(VM_DROP_MESSAGE(VM_CheckBounds2(&native, 0xFFFFFFF0u, 5, 0x100)), "");

	// Strings: null stays null; the terminator must lie inside the segment.
	EXPECT_EQ(VM_ArgString(vm, 0), nullptr);
	// These are the last four bytes of the segment and none is zero, so the string would run past
	// its end. A zero in the very last byte, written below, is just in time.
	memcpy(vm->dataBase + top - 4, "abcd", 4);
	EXPECT_EQ(VM_DROP_MESSAGE(VM_ArgString(vm, top - 4)), "program tried to bypass data segment bounds");
	vm->dataBase[top - 1] = 0;
	EXPECT_STREQ(VM_ArgString(vm, top - 4), "abc");
	// top is a power of two, so masking 2 * top - 4 with top - 1 gives top - 4, the same string as
	// before.
	EXPECT_STREQ(VM_ArgString(vm, 2 * top - 4), "abc") << "offsets are masked";
}

TEST_F(Slots, SymbolsFromTheMapFile) {
	InstallGame(kCounter, {"--map"});
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	EXPECT_STREQ(VM_ValueToSymbol(vm, 3), "NO SYMBOLS") << "symbols load only in developer mode";
	VM_Clear();

	Cvar_Set("developer", "1");
	lftest::PrintCapture capture;
	vm = Create();
	ASSERT_NE(vm, nullptr);
	EXPECT_NE(capture.text().find("2 symbols parsed from vm/ygame.map\n"), std::string::npos) << capture.text();
	const int helper = VM_SymbolToValue(vm, "helper");
	// vmMain takes instructions 0 to 11: the entry, eight in the body, ret and two for endproc.
	EXPECT_EQ(helper, 12);
	EXPECT_STREQ(VM_ValueToSymbol(vm, 0), "vmMain");
	EXPECT_STREQ(VM_ValueToSymbol(vm, 3), "vmMain+3");
	EXPECT_STREQ(VM_ValueToSymbol(vm, helper + 2), "helper+2");
	EXPECT_STREQ(VM_ValueToFunctionSymbol(vm, helper + 1)->name, "helper");
	EXPECT_EQ(VM_SymbolToValue(vm, "nothing"), 0);
	EXPECT_EQ(ParseHex("1aF"), 0x1AF);
	EXPECT_EQ(ParseHex("0x10"), 0x10);
	EXPECT_EQ(ParseHex("ffffffff"), -1);
	EXPECT_EQ(ParseHex("123456789"), 0x23456789) << "only the low 32 bits are kept";

	// Values far apart in a damaged file: lookups still answer.
	VM_Clear();
	// In 32 bits these values are -2147483648 and -16. The distance from near to 0x7fffffff is
	// 2147483647 + 16, more than a signed int holds, so the lookup below checks the name and the
	// plus sign but not the number.
	lftest::WriteFile(GameDir() + "/vm/ygame.map", "0 80000000 far\n0 fffffffff0 near\n");
	vm = Create();
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(VM_SymbolToValue(vm, "near"), -16);
	EXPECT_EQ(std::string(VM_ValueToSymbol(vm, 0x7fffffff)).rfind("near+", 0), 0u);

	// A line cut short ends the parse with a warning; a missing file is reported.
	VM_Clear();
	// The second line stops before its name, so only vmMain counts as a symbol.
	lftest::WriteFile(GameDir() + "/vm/ygame.map", "0 00000000 vmMain\n0 0000000c\n");
	size_t mark = capture.text().size();
	vm = Create();
	ASSERT_NE(vm, nullptr);
	EXPECT_NE(capture.text().substr(mark).find("Incomplete line at end of file.\n1 symbols parsed"), std::string::npos)
	    << capture.text();
	VM_Clear();
	RemoveGameFile("vm/ygame.map");
	mark = capture.text().size();
	vm = Create();
	EXPECT_NE(capture.text().substr(mark).find("Couldn't load symbol file: vm/ygame.map\n"), std::string::npos);
}

TEST_F(Slots, InfoAndProfileCommands) {
	Cvar_Set("developer", "1");
	InstallGame(kCounter, {"--map"});
	vm_t *vm = Create();
	ASSERT_NE(vm, nullptr);
	lftest::PrintCapture capture;
	Cmd_ExecuteString("vmInfo");
	// Twelve of the 19 instructions have a four-byte operand and take 5 bytes, the other seven
	// take 1: 60 + 7 = 67. The table has four bytes for each instruction, 19 * 4 = 76, and the
	// data length is the whole area of 0x20000 bytes.
	EXPECT_NE(capture.text().find("Registered virtual machines:\nygame : interpreted\n    code length :      67\n"
	                              "    table length:      76\n    data length :  131072\n"),
	          std::string::npos)
	    << capture.text();

	struct Case {
		const char *command;
		const char *printed;
	};
	// The list starts with vmMain and goes on to helper. Counts of 3 and 1 out of 4 give 75% and
	// 25%, printed from the least used upward.
	vm->symbols->profileCount = 3;
	vm->symbols->next->profileCount = 1;
	// The order of the rows matters: GAME, which also shows that case is ignored, prints the
	// counts and clears them. The two rows after it then see zeros, where a total of 0 must still
	// give 0%.
	const Case cases[] = {
	    {"vmProfile", "Usage: vmProfile <game|cgame|ui>"},
	    {"vmProfile world", " unknown VM name 'world'\n"},
	    {"vmProfile cgame", " cgame is not running.\n"},
	    {"vmProfile GAME", "25%         1 helper\n75%         3 vmMain\n            4 total\n"},
	    {"vmProfile game", " 0%         0 helper\n"},  // the counts were reset
	    {"vmProfile game", "            0 total\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.command);
		const size_t mark = capture.text().size();
		Cmd_ExecuteString(c.command);
		const std::string out = lftest::Plain(capture.text().substr(mark));
		EXPECT_NE(out.find(c.printed), std::string::npos) << out;
	}
}

}  // namespace
