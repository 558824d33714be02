// Shared scaffolding of the tests that run the dedicated server on small hostile bytecode
// game modules: the module assembled with the project's assembler and shipped in an
// archive of a fresh home path that ranks above the sample's pak0.pk3, and a run that
// stops after the first drop error once the server has answered a status request.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "program_runner.h"

namespace lftest {

inline std::string ShellQuote(const std::string &s) {
	return "'" + s + "'";
}

inline void Sh(const std::string &cmd) {
	ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
}

// The command that runs one of the project's tools/ scripts.
inline std::string Tool(const char *name) {
	return "python3 " + ShellQuote(std::string(LF_SOURCE_DIR) + "/tools/" + name);
}

// A home path (a temporary folder named after tag) whose game folder carries the module.
inline std::string HomeWithModule(const std::string &source, const std::string &tag) {
	const std::string home = MakeTempDir(tag);
	const std::string game = home + "/Lumenforge/base";
	WriteFile(home + "/m.asm", source);
	Sh(Tool("yvmasm.py") + " " + ShellQuote(home + "/m.asm") + " -o " + ShellQuote(home + "/m.yvm"));
	Sh("mkdir -p " + ShellQuote(game) + " && " + Tool("make_pk3.py") + " " + ShellQuote(game + "/zz_hostile.pk3") +
	   " " + ShellQuote("vm/ygame.yvm@" + home + "/m.yvm"));
	return home;
}

// Starts the arena on the module interpreted; after the first drop error asks for the
// status, which a server that recovered answers with "Server is not running.".
inline ProgramResult RunUntilError(const std::string &home, const std::vector<std::string> &extra = {}) {
	std::vector<std::string> args = {"+set", "net_enabled", "0", "+set", "vm_game", "1"};
	args.insert(args.end(), extra.begin(), extra.end());
	args.insert(args.end(), {"+map", "arena"});
	return RunProgram("Lumenforge.server.x64", args, {"XDG_DATA_HOME=" + home}, "", 60,
	                  {{"********************\n", "status\nquit\n"}});
}

}  // namespace lftest
