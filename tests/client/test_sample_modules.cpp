// The sample client game and user interface, each written twice (a native library and YVM
// assembly): every form answers the same to the entries that need no engine behind them,
// run through yvmrun natively, interpreted and translated. The client game's init and
// frame run in the client program (test_cgame_e2e.cpp), and so do the user interface's
// init, menus and commands (test_ui_e2e.cpp), which call on the client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runner.h"

namespace {

std::string LastLine(const std::string &out) {
	std::string s = out;
	while (!s.empty() && s.back() == '\n')
		s.pop_back();
	const size_t nl = s.rfind('\n');
	return nl == std::string::npos ? s : s.substr(nl + 1);
}

TEST(SampleModules, EveryFormGivesTheSameAnswers) {
	struct Module {
		const char *name;
		std::vector<std::pair<int, int>> answers;  // entry, result
	} const modules[] = {
	    // client game: no command handled, no player under the crosshair, no attacker
	    {"cgame", {{2, 0}, {4, -1}, {5, -1}, {99, 0}}},
	    // user interface: interface version 6, no menu full-screen before one is set
	    {"ui", {{0, 6}, {6, 0}, {99, 0}}},
	};
	for (const Module &m : modules) {
		for (const int mode : {0, 1, 2}) {
			const std::string image = mode == 0 ? std::string(LF_RUNTIME_DIR) + "/base/" + m.name + "x86_64.so"
			                                    : std::string(LF_SAMPLE_GEN_DIR) + "/" + m.name + ".yvm";
			for (const auto &[entry, result] : m.answers) {
				SCOPED_TRACE(testing::Message() << m.name << " mode " << mode << " entry " << entry);
				const lftest::ProgramResult r =
				    lftest::RunProgram("yvmrun", {"--mode", std::to_string(mode), image, std::to_string(entry), "1", "2"});
				EXPECT_EQ(r.exitCode, 0) << r.output;
				EXPECT_EQ(LastLine(r.output), std::to_string(result)) << r.output;
			}
		}
	}
}

}  // namespace
