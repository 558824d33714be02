// The file system as the dedicated server program shows it: the search path of the sample
// folder with `path`, `dir` and `which`, archives in a base path, the archive directory
// cache across runs, and configuration files that archives may not supply.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>

#include "program_runner.h"

using lftest::ProgramResult;
using lftest::RunProgram;

namespace {

bool Has(const ProgramResult &r, const std::string &text) {
	return r.output.find(text) != std::string::npos;
}

void MakePk3(const std::string &out, const std::vector<std::string> &entries) {
	std::string cmd = "python3 '" + std::string(LF_SOURCE_DIR) + "/tools/make_pk3.py' '" + out + "'";
	for (const std::string &e : entries)
		cmd += " '" + e + "'";
	ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
}

}  // namespace

TEST(FilesystemE2E, SampleFolderPathDirWhich) {
	const std::string xdg = lftest::MakeTempDir("fs_e2e");
	const ProgramResult r = RunProgram("Lumenforge.server.x64", {}, {"XDG_DATA_HOME=" + xdg},
	                                   "path\ndir .\nwhich default.cfg\nwhich nothere.cfg\ndir\nquit\n");
	ASSERT_EQ(r.exitCode, 0) << r.output;
	const std::string run = LF_RUNTIME_DIR;
	// The sample folder: its data (settings, map, the three bytecode modules, sounds and
	// music, the arena's textures, the character sheet, the player model, a font, the bots'
	// chat files) packed in pak0.pk3, the native module libraries and the arena's navigation
	// file beside it.
	EXPECT_TRUE(Has(r, "Current search path:\n" + run + "/base/pak0.pk3 (57 files)\n" + xdg + "/Lumenforge/base\n" + run +
	                       "/base\n\n"))
	    << r.output;
	EXPECT_TRUE(Has(r, "Directory of . \n---------------\n")) << r.output;
	EXPECT_TRUE(Has(r, "\npak0.pk3\n")) << r.output;
	EXPECT_TRUE(Has(r, "File \"default.cfg\" found in \"" + run + "/base/pak0.pk3\"\n")) << r.output;
	EXPECT_TRUE(Has(r, "File not found: \"nothere.cfg\"\n")) << r.output;
	EXPECT_TRUE(Has(r, "Usage: dir <directory> [extension]")) << r.output;
}

TEST(FilesystemE2E, ArchivesAndTheCacheAcrossRuns) {
	const std::string base = lftest::MakeTempDir("fs_e2e_base");
	const std::string xdg = lftest::MakeTempDir("fs_e2e_home");
	lftest::WriteFile(base + "/base/default.cfg", "echo defaults ran\n");
	MakePk3(base + "/base/pak0.pk3", {"maps/a.bsp=map", "sv/cfg/autoexec.cfg=echo FROM ARCHIVE",
	                                  "cfg/autoexec.cfg=echo FROM ARCHIVE", "autoexec.cfg=echo FROM ARCHIVE"});
	MakePk3(base + "/mymod/zmod.pk3", {"maps/b.bsp=mod map"});
	lftest::WriteFile(xdg + "/Lumenforge/base/sv/cfg/autoexec.cfg", "echo user autoexec ran\n");
	const std::vector<std::string> args = {"+set", "fs_basePath", base, "+set", "fs_game", "mymod", "+path",
	                                       "+dir", "maps", ".bsp", "+which", "maps/a.bsp", "+quit"};
	const std::vector<std::string> env = {"XDG_DATA_HOME=" + xdg};

	const ProgramResult first = RunProgram("Lumenforge.server.x64", args, env);
	ASSERT_EQ(first.exitCode, 0) << first.output;
	EXPECT_FALSE(Has(first, "cached paks")) << first.output;
	EXPECT_TRUE(Has(first, "2 files in 2 pk3 files\n")) << first.output;
	EXPECT_TRUE(Has(first, base + "/mymod/zmod.pk3 (1 files)\n" + base + "/base/pak0.pk3 (1 files)\n")) << first.output;
	EXPECT_TRUE(Has(first, "---------------\nb.bsp\na.bsp\n")) << first.output;
	EXPECT_TRUE(Has(first, "File \"maps/a.bsp\" found in \"" + base + "/base/pak0.pk3\"\n")) << first.output;
	EXPECT_TRUE(Has(first, "user autoexec ran\n")) << first.output;
	EXPECT_FALSE(Has(first, "FROM ARCHIVE")) << first.output;
	EXPECT_TRUE(std::filesystem::exists(xdg + "/Lumenforge/sv/logs/pk3cache.dat"));

	const ProgramResult second = RunProgram("Lumenforge.server.x64", args, env);
	ASSERT_EQ(second.exitCode, 0) << second.output;
	EXPECT_TRUE(Has(second, "...found 2 cached paks\n")) << second.output;
	EXPECT_TRUE(Has(second, "File \"maps/a.bsp\" found in")) << second.output;

	// A changed archive is read from its zip directory again.
	struct utimbuf later = {time(nullptr) + 100, time(nullptr) + 100};
	utime((base + "/base/pak0.pk3").c_str(), &later);
	const ProgramResult third = RunProgram("Lumenforge.server.x64", args, env);
	ASSERT_EQ(third.exitCode, 0) << third.output;
	EXPECT_TRUE(Has(third, "...found 1 cached paks\n")) << third.output;
	EXPECT_TRUE(Has(third, "---------------\nb.bsp\na.bsp\n")) << third.output;
}
