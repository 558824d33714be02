// The command line as the programs take it: console lines split at '+', `set` lines applied
// around the configuration files, safe mode, and the lines that never run as commands.
#include <gtest/gtest.h>

#include "program_runner.h"

using lftest::ProgramResult;
using lftest::RunProgram;

namespace {

struct Home {
	std::string root;  // $XDG_DATA_HOME
	std::string game;  // the home path's game folder
	std::vector<std::string> env() const { return {"XDG_DATA_HOME=" + root}; }
};

Home FreshHome() {
	Home h;
	h.root = lftest::MakeTempDir("cmdline");
	h.game = h.root + "/Lumenforge/base";
	return h;
}

bool Has(const ProgramResult &r, const std::string &text) {
	return r.output.find(text) != std::string::npos;
}

}  // namespace

TEST(CommandLine, LinesRunInOrderAndTextBeforeTheFirstPlusIsDropped) {
	// The client program in dedicated mode reports commands nothing claims.
	const ProgramResult r = RunProgram("Lumenforge.client.x64",
	                                   {"leading", "+set", "dedicated", "1", "+echo", "one", "+echo", "\"a+b\"", "+quit"},
	                                   FreshHome().env());
	ASSERT_EQ(r.exitCode, 0) << r.output;
	EXPECT_TRUE(Has(r, "\none\na+b\n")) << r.output;
	EXPECT_FALSE(Has(r, "leading")) << r.output;
}

TEST(CommandLine, SetLinesWinOverTheConfigurationAndOnlyLowerCaseSetCounts) {
	const Home home = FreshHome();
	lftest::WriteFile(home.game + "/sv/cfg/autoexec.cfg", "set fromCfg cfg\nset both cfg\n");
	const ProgramResult r = RunProgram("Lumenforge.server.x64",
	                                   {"+set", "both", "cmdline", "+SET", "upper", "1", "+both", "+fromCfg", "+upper", "+quit"},
	                                   home.env());
	ASSERT_EQ(r.exitCode, 0) << r.output;
	EXPECT_TRUE(Has(r, "both is \"cmdline\"")) << r.output;
	EXPECT_TRUE(Has(r, "fromCfg is \"cfg\"")) << r.output;
	// Neither applied as a start-up value nor queued: the cvar never comes to exist.
	EXPECT_FALSE(Has(r, "upper is")) << r.output;
}

TEST(CommandLine, SafeSkipsTheUserConfigurationButNotTheDefaults) {
	const Home home = FreshHome();
	// Written again before every run: a run writes its configuration back when it quits.
	auto writeScripts = [&] {
		lftest::WriteFile(home.game + "/default.cfg", "echo defaults ran\n");
		lftest::WriteFile(home.game + "/cfg/autoexec.cfg", "echo autoexec ran\n");
		lftest::WriteFile(home.game + "/cfg/config.cfg", "echo config ran\n");
	};
	for (const char *safeWord : {"safe", "cvar_restart"}) {
		writeScripts();
		const ProgramResult safe =
		    RunProgram("Lumenforge.client.x64", {"+set", "dedicated", "1", std::string("+") + safeWord, "+quit"}, home.env());
		ASSERT_EQ(safe.exitCode, 0) << safe.output;
		EXPECT_TRUE(Has(safe, "defaults ran\n")) << safe.output;
		EXPECT_FALSE(Has(safe, "autoexec ran")) << safe.output;
		EXPECT_FALSE(Has(safe, "config ran")) << safe.output;
		EXPECT_FALSE(Has(safe, "Unknown command")) << safe.output;  // the line itself never runs
	}
	writeScripts();
	const ProgramResult normal = RunProgram("Lumenforge.client.x64", {"+set", "dedicated", "1", "+quit"}, home.env());
	EXPECT_TRUE(Has(normal, "config ran\n")) << normal.output;
	EXPECT_TRUE(Has(normal, "autoexec ran\n")) << normal.output;
}

TEST(CommandLine, EarlySettingsNeverRunAsCommands) {
	const ProgramResult r = RunProgram("Lumenforge.client.x64",
	                                   {"+set", "dedicated", "1", "+set", "cl_title", "My", "Game", "+set", "rconPassword2",
	                                    "s3cret", "+cl_title", "+rconPassword2", "+quit"},
	                                   FreshHome().env());
	ASSERT_EQ(r.exitCode, 0) << r.output;
	EXPECT_FALSE(Has(r, "s3cret")) << r.output;
	EXPECT_FALSE(Has(r, "My Game")) << r.output;
}

// developer exists before any range can be given; it is held to 0..1 all the same.
TEST(CommandLine, DeveloperIsHeldToItsRange) {
	const ProgramResult r = RunProgram("Lumenforge.server.x64", {"+set", "developer", "5"}, FreshHome().env(),
	                                   "developer -2\nquit\n");
	ASSERT_EQ(r.exitCode, 0) << r.output;
	EXPECT_TRUE(Has(r, "WARNING: Cvar 'developer' is out of range (max '1'), setting to '1'\n")) << r.output;
	EXPECT_TRUE(Has(r, "WARNING: Cvar 'developer' is out of range (min '0'), setting to '0'\n")) << r.output;
}

TEST(CommandLine, AnArgumentHoldingSpacesStaysOneCommand) {
	// Launchers pass each command as one argument.
	const ProgramResult r = RunProgram("Lumenforge.server.x64", {"+echo one", "+echo hi there", "+set", "x", "a b",
	                                                             "+echo $x", "+quit"},
	                                   FreshHome().env());
	ASSERT_EQ(r.exitCode, 0) << r.output;
	EXPECT_TRUE(Has(r, "\none\nhi there\n$x\n")) << r.output;
}

// The buffer holds 1023 characters; a command that would not fit whole is refused with a
// message, and nothing of it (nor of what follows) runs.
TEST(CommandLine, TheFirstCommandBeyond1023CharactersIsRefused) {
	// "+echo first +echo " is 18 characters.
	for (const int wordLength : {1023 - 18, 1024 - 18}) {
		const std::string word(wordLength, 'w');
		const ProgramResult r =
		    RunProgram("Lumenforge.server.x64", {"+echo", "first", "+echo", word, "+echo", "never"}, FreshHome().env(),
		               "", 30, {{"--- Common Initialization Complete ---", "echo last\nquit\n"}});
		ASSERT_EQ(r.exitCode, 0) << r.output.substr(0, 300);
		const bool fits = wordLength == 1023 - 18;
		EXPECT_TRUE(Has(r, "\nfirst\n")) << wordLength;
		EXPECT_EQ(Has(r, "\n" + word + "\n"), fits) << wordLength;
		const std::string dropped = fits ? "+echo never..." : "+echo www";
		EXPECT_TRUE(Has(r, "The command line is longer than 1023 characters: dropped \"" + dropped)) << wordLength;
		EXPECT_FALSE(Has(r, "\nnever\n")) << wordLength;
		EXPECT_TRUE(Has(r, "\nlast\n")) << wordLength;
	}
}
