// "Execute now" text from the game module that would stop the server inside the module's
// own call: a map change behind a control byte, the empty text (which would run the whole
// command buffer, with a killServer the module queued), and game_restart. In each form of
// the module (native, interpreted, translated) the text waits until the module has
// returned; the server then restarts the map or stops, keeps taking commands, and exits 0
// at quit. The native module is native/exec_game.cpp; its twin in assembly is below.
#include <gtest/gtest.h>

#include <filesystem>

#include "hostile_module.h"

namespace {

using lftest::ProgramResult;

// The assembly twin of native/exec_game.cpp.
std::string ExecModuleSource() {
	auto exec = [](int when, const char *text) {
		return "  CONST " + std::to_string(when) + "\n  ARG 8\n  CONST " + text + "\n  ARG 12\n  syscall 14\n  POP\n";
	};
	auto path = [&](int n, const std::string &body) {
		return "  CONST path\n  LOAD4\n  CONST " + std::to_string(n) + "\n  NE not" + std::to_string(n) + "\n" + body +
		       "  CONST s_ret\n  ARG 8\n  syscall 0\n  POP\n  CONST 1\n  ret\nnot" + std::to_string(n) + ":\n";
	};
	return "proc vmMain 64\n"
	       "  LOCAL 72\n  LOAD4\n  CONST 0\n  NE command\n"
	       "  CONST ents\n  ARG 8\n  CONST 66\n  ARG 12\n  CONST 516\n  ARG 16\n  CONST clients\n  ARG 20\n"
	       "  CONST 468\n  ARG 24\n  syscall 15\n  POP\n"
	       "  CONST s_init\n  ARG 8\n  syscall 0\n  POP\n  CONST 0\n  ret\n"
	       "command:\n  LOCAL 72\n  LOAD4\n  CONST 9\n  NE none\n"
	       "  CONST path\n  CONST s_path\n  ARG 8\n  syscall 6\n  STORE4\n" +
	       path(1, exec(0, "s_map")) + path(2, exec(2, "s_kill") + exec(0, "s_empty")) + path(3, exec(0, "s_restart")) +
	       "none:\n  CONST 0\n  ret\nendproc\n"
	       ".data\nnullguard: .word 0\n"
	       ".lit\ns_init: .string \"Exec module: init\\n\"\ns_ret: .string \"Exec module: returning\\n\"\n"
	       "s_path: .string \"exec_path\"\ns_map: .string \"\\x0bmap arena\"\ns_kill: .string \"killServer\\n\"\n"
	       "s_empty: .string \"\"\ns_restart: .string \"game_restart\"\n.align 4\n"
	       ".bss\n.align 4\npath: .space 4\nents: .space 34056\nclients: .space 29952\n";
}

struct Path {
	int number;
	const char *what;
	const char *after;  // printed once the module has returned
};

TEST(ExecNowFromTheModule, ServerStopsWaitUntilTheModuleReturnedInEveryForm) {
	// One home for every run: the bytecode in an archive, the native library beside it.
	const std::string home = lftest::HomeWithModule(ExecModuleSource(), "exec-now");
	std::filesystem::copy_file(LF_TEST_EXEC_GAME, home + "/Lumenforge/base/ygamex86_64.so");
	const Path paths[] = {
	    {1, "a map change behind a control byte", "------ Server Initialization ------\n"},
	    {2, "the empty text behind a queued killServer", "----- Server Shutdown (killServer) -----\n"},
	    {3, "game_restart", "----- Server Shutdown (Game directory changed) -----\n"},
	};
	for (const char *form : {"0", "1", "2"}) {
		for (const Path &p : paths) {
			SCOPED_TRACE(std::string("vm_game ") + form + ": " + p.what);
			// "go" reaches the module as a console command; the echo behind it runs once the
			// deferred text has.
			const ProgramResult r = lftest::RunProgram(
			    "Lumenforge.server.x64",
			    {"+set", "net_enabled", "0", "+set", "vm_game", form, "+set", "exec_path", std::to_string(p.number),
			     "+map", "arena"},
			    {"XDG_DATA_HOME=" + home}, "", 60,
			    {{"Exec module: init\n", "go\necho after-go\n"}, {"\nafter-go\n", "status\nquit\n"}});
			ASSERT_FALSE(r.timedOut) << r.output;
			EXPECT_EQ(r.exitCode, 0) << r.output;
			EXPECT_EQ(r.output.find("VM_Free"), std::string::npos) << r.output;
			EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
			const size_t returned = r.output.find("Exec module: returning\n");
			ASSERT_NE(returned, std::string::npos) << r.output;
			const size_t after = r.output.find(p.after, returned);
			ASSERT_NE(after, std::string::npos) << r.output;
			// Deferred text goes in front of the buffer, so before the echo; the module's
			// own killServer was appended behind it.
			if (p.number != 2)
				EXPECT_LT(after, r.output.find("\nafter-go\n")) << r.output;
			if (p.number == 1)  // the map came back, with the module in it
				EXPECT_NE(r.output.find("Exec module: init\n", after), std::string::npos) << r.output;
			else
				EXPECT_NE(r.output.find("Server is not running.\n", after), std::string::npos) << r.output;
		}
	}
}

}  // namespace
