// The search path built from real folders and archives: its exact order, which copy of a
// name wins, the mod folders, the pure list's filtering and reordering, and the rules of
// the start (default.cfg, the fallback to the last valid game folder).
#include <gtest/gtest.h>

#include <filesystem>

#include "fs_fixture.h"

using fstest::MakePk3;
using fstest::WriteFile;

namespace {

// base/base: pak0.pk3, pak1.pk3, zz.pk3dir and plain files; home/base: hpak.pk3;
// base/mod: mpak.pk3; home/mod: plain files. Every place holds its own who.txt.
fstest::Roots MakeTree() {
	fstest::Roots r = fstest::MakeRoots("tree");
	MakePk3(r.baseGame() + "/pak0.pk3", {"--store", "who.txt=pak0", "only0.txt=zero", "shared.txt=pak0"});
	MakePk3(r.baseGame() + "/pak1.pk3", {"who.txt=pak1", "shared.txt=pak1"});
	WriteFile(r.baseGame() + "/zz.pk3dir/who.txt", "zz");
	WriteFile(r.baseGame() + "/who.txt", "plain base");
	WriteFile(r.baseGame() + "/plainonly.txt", "plain");
	WriteFile(r.baseGame() + "/ignored.pk3/inside.txt", "a folder named .pk3 is no archive");
	MakePk3(r.homeGame() + "/hpak.pk3", {"who.txt=hpak", "honly.txt=only in hpak"});
	MakePk3(r.base + "/mod/mpak.pk3", {"who.txt=mpak"});
	WriteFile(r.home + "/mod/who.txt", "plain home mod");
	return r;
}

std::vector<std::string> PathLines() {
	fstest::Capture cap;
	Cmd_ExecuteString("path");
	std::vector<std::string> lines;
	std::string text = cap.text();
	size_t start = text.find("Current search path:\n");
	if (start == std::string::npos)
		return lines;
	start += strlen("Current search path:\n");
	for (size_t end; (end = text.find('\n', start)) != std::string::npos && end != start; start = end + 1)
		lines.push_back(text.substr(start, end - start));
	return lines;
}

}  // namespace

TEST(SearchPath, OrderOfArchivesFoldersAndGameFolders) {
	const fstest::Roots r = MakeTree();
	fstest::StartFS(r, "mod");
	const std::vector<std::string> expected = {
	    r.base + "/mod/mpak.pk3 (1 files)",
	    r.homeGame() + "/hpak.pk3 (2 files)",
	    r.baseGame() + "/zz.pk3dir",
	    r.baseGame() + "/pak1.pk3 (2 files)",
	    r.baseGame() + "/pak0.pk3 (3 files)",
	    r.home + "/mod",
	    r.base + "/mod",
	    r.home + "/base",
	    r.base + "/base",
	};
	EXPECT_EQ(PathLines(), expected);
	EXPECT_STREQ(FS_GetCurrentGameDir(), "mod");

	// The first place that holds a name wins.
	EXPECT_EQ(fstest::ReadGameFile("who.txt"), "mpak");
	EXPECT_EQ(fstest::ReadGameFile("shared.txt"), "pak1");
	EXPECT_EQ(fstest::ReadGameFile("only0.txt"), "zero");
	EXPECT_EQ(fstest::ReadGameFile("plainonly.txt"), "plain");
	EXPECT_EQ(fstest::ReadGameFile("inside.txt"), "<missing>");
	fstest::StopFS();
}

// A root may be longer than the tail of a path: its archives and .pk3dir folders are still found.
TEST(SearchPath, ArchivesUnderALongRoot) {
	fstest::Roots r;
	r.base = fstest::TempDir("longroot") + "/" + std::string(200, 'a') + "/" + std::string(200, 'b') + "/" +
	         std::string(150, 'c');
	r.home = r.base + "/home";
	ASSERT_GT(r.baseGame().size(), (size_t)FS_TAIL_SIZE);
	WriteFile(r.baseGame() + "/default.cfg", "// defaults\n");
	MakePk3(r.baseGame() + "/long.pk3", {"inpak.txt=from the archive"});
	WriteFile(r.baseGame() + "/d.pk3dir/indir.txt", "from the folder");
	fstest::StartFS(r);
	EXPECT_EQ(fs_packCount, 1);
	EXPECT_EQ(fs_pk3dirCount, 1);
	EXPECT_EQ(fstest::ReadGameFile("inpak.txt"), "from the archive");
	EXPECT_EQ(fstest::ReadGameFile("indir.txt"), "from the folder");
	fstest::StopFS();
}

TEST(SearchPath, LookupNamesAndLeadingSlashes) {
	const fstest::Roots r = MakeTree();
	fstest::StartFS(r);
	struct Case {
		const char *name;
		const char *content;
	} cases[] = {
	    {"who.txt", "hpak"},          {"/who.txt", "hpak"},        {"\\only0.txt", "zero"},
	    {"//who.txt", "<missing>"},   {"ONLY0.TXT", "zero"},       {"/plainonly.txt", "plain"},
	    {"//plainonly.txt", "<missing>"}, {"../base/who.txt", "<missing>"}, {"x/../who.txt", "<missing>"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(fstest::ReadGameFile(c.name), c.content) << c.name;
	fstest::StopFS();
}

TEST(SearchPath, ModEqualToBaseGameAndHomeEqualToBase) {
	fstest::Roots r = MakeTree();
	fstest::StartFS(r, "BASE");
	EXPECT_STREQ(Cvar_VariableString("fs_game"), "");
	EXPECT_STREQ(FS_GetCurrentGameDir(), "base");
	fstest::StopFS();

	r.home = r.base;
	fstest::StartFS(r);
	const std::vector<std::string> lines = PathLines();
	EXPECT_EQ(std::count(lines.begin(), lines.end(), r.base + "/base"), 1);
	fstest::StopFS();
}

TEST(SearchPath, PureListHidesOtherArchivesAndPk3dirs) {
	const fstest::Roots r = MakeTree();
	fstest::StartFS(r);
	int pak0 = 0;
	for (searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
		if (sp->pack && !strcmp(sp->pack->pakBasename, "pak0"))
			pak0 = sp->pack->checksum;

	// The dedicated program never filters by the list; the client program does.
	com_dedicatedProgram = false;
	FS_PureServerSetLoadedPaks(va("%i", pak0), "pak0");
	FS_ReorderPurePaks();
	EXPECT_TRUE(fs_searchpaths->pack && !strcmp(fs_searchpaths->pack->pakBasename, "pak0"));
	EXPECT_EQ(fstest::ReadGameFile("who.txt"), "pak0");       // zz.pk3dir and the others are hidden
	EXPECT_EQ(fstest::ReadGameFile("plainonly.txt"), "plain");  // plain folders still count
	// A name that only an archive off the list holds is not there at all, length included.
	EXPECT_EQ(fstest::ReadGameFile("honly.txt"), "<missing>");
	EXPECT_EQ(FS_FOpenFileRead("honly.txt", nullptr, false), -1);
	FS_BypassPure();
	EXPECT_EQ(fstest::ReadGameFile("shared.txt"), "pak0");  // reordered: pak0 is first now
	EXPECT_EQ(fstest::ReadGameFile("honly.txt"), "only in hpak");
	FS_RestorePure();

	// An empty list after a reordering restarts the file system into its own order.
	FS_PureServerSetLoadedPaks("", "");
	EXPECT_EQ(fstest::ReadGameFile("who.txt"), "hpak");
	EXPECT_FALSE(fs_reordered);
	fstest::StopFS();
}

TEST(SearchPath, DefaultCfgIsRequired) {
	fstest::Roots r = fstest::MakeRoots("nodefault");
	WriteFile(r.baseGame() + "/default.cfg", "");  // an empty one does not count
	lastValidBase[0] = '\0';                     // as at the first start of a run
	EXPECT_EQ(FS_ERROR_LEVEL(fstest::StartFS(r)), 2);
	EXPECT_EQ(fstest::lastFatal, "Couldn't load default.cfg");
	fstest::StopFS();

	std::filesystem::remove(r.baseGame() + "/default.cfg");
	MakePk3(r.baseGame() + "/pak0.pk3", {"cfg/default.cfg=// from the archive"});
	EXPECT_EQ(FS_ERROR_LEVEL(fstest::StartFS(r)), 0);
	fstest::StopFS();
}

TEST(SearchPath, FailedRestartFallsBackToTheLastValidFolder) {
	const fstest::Roots good = fstest::MakeRoots("good");
	fstest::Roots bad = fstest::MakeRoots("bad");
	std::filesystem::remove(bad.baseGame() + "/default.cfg");
	WriteFile(good.baseGame() + "/marker.txt", "good");

	fstest::StartFS(good);
	Cvar_Get("fs_restrict", "0", 0);
	Cvar_Set("fs_restrict", "1");
	bad.home = good.home;
	// The start on the bad base path fails, the file system comes back on the good one, and
	// the failure is reported as a drop error.
	EXPECT_EQ(FS_ERROR_LEVEL(fstest::StartFS(bad, "", true)), 1);
	EXPECT_TRUE(FS_Initialized());
	EXPECT_EQ(std::string(Cvar_VariableString("fs_basePath")), good.base);
	EXPECT_EQ(fstest::ReadGameFile("marker.txt"), "good");
	EXPECT_STREQ(Cvar_VariableString("fs_restrict"), "1");
	fstest::StopFS();
}
