// The dedicated program driven through its command line: set lines, aliases expanding to
// several commands, a cvar shown by name, the memory report and the quit.
#include <gtest/gtest.h>

#include "program_runner.h"

namespace {

bool Has(const lftest::ProgramResult &r, const std::string &text) {
	return r.output.find(text) != std::string::npos;
}

}  // namespace

TEST(CommandLineScript, AliasSetsAndMemInfoThenQuit) {
	const std::string home = lftest::MakeTempDir("cmdline-e2e");
	// As a shell passes it: the alias text is one argument, which the program quotes.
	const lftest::ProgramResult r =
	    lftest::RunProgram("Lumenforge.server.x64",
	                       {"+set", "a", "1", "+alias", "x", "echo hi;set a 2", "+x", "+a", "+memInfo", "+quit"},
	                       {"XDG_DATA_HOME=" + home});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_TRUE(Has(r, "\nhi\n")) << r.output;
	EXPECT_TRUE(Has(r, "a is \"2\"")) << r.output;
	// Both halves of the memory report, in order.
	const size_t hunk = r.output.find(" bytes total hunk\n");
	const size_t mainZone = r.output.find(" bytes total main zone\n");
	const size_t smallZone = r.output.find(" bytes total small zone\n");
	ASSERT_NE(hunk, std::string::npos) << r.output;
	ASSERT_NE(mainZone, std::string::npos) << r.output;
	ASSERT_NE(smallZone, std::string::npos) << r.output;
	EXPECT_LT(hunk, mainZone);
	EXPECT_LT(mainZone, smallZone);
	EXPECT_TRUE(Has(r, " total hunk in use\n"));
	EXPECT_TRUE(Has(r, " main zone blocks"));
}

TEST(CommandLineScript, ScriptFilesAndAliasLoopsInTheRealProgram) {
	const std::string home = lftest::MakeTempDir("cmdline-e2e");
	lftest::WriteFile(home + "/Lumenforge/base/sv/cfg/autoexec.cfg",
	                  "alias loop \"echo round;loop\"\n/* a comment\n   over lines */ set fromCfg yes\n");
	const lftest::ProgramResult r = lftest::RunProgram(
	    "Lumenforge.server.x64", {"+loop", "+fromCfg", "+exec", "nothere", "+quit"}, {"XDG_DATA_HOME=" + home});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_TRUE(Has(r, "ALIAS_LOOP_COUNT\n")) << r.output;
	EXPECT_TRUE(Has(r, "fromCfg is \"yes\"")) << r.output;
	EXPECT_TRUE(Has(r, "Couldn't exec nothere.cfg\n")) << r.output;
}
