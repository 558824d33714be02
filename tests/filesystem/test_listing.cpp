// Listings over the search path: folders and depth, duplicates, the pure-server rules and
// flags, the filename callback, the list limit, the text lists for modules (names and the
// mod list with descriptions), completion, and the file-system commands' output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fs_fixture.h"

using fstest::MakePk3;
using fstest::WriteFile;

namespace {

// base/base/pak0.pk3 with maps at three depths, a look-alike folder and a shader script;
// pak1.pk3 with another script; plain files beside them.
fstest::Roots MakeListTree() {
	fstest::Roots r = fstest::MakeRoots("list");
	MakePk3(r.baseGame() + "/pak0.pk3", {"maps/x.bsp=0", "maps/a/x.bsp=1", "maps/a/b/x.bsp=2", "mapsx/y.bsp=3",
	                                     "maps/dup.bsp=4", "scripts/a.shader=5", "maps/n.txt=6"});
	MakePk3(r.baseGame() + "/pak1.pk3", {"scripts/c.shader=7", "maps/q.bsp=8"});
	WriteFile(r.baseGame() + "/maps/Dup.bsp", "plain copy");
	WriteFile(r.baseGame() + "/maps/plain.bsp", "p");
	WriteFile(r.baseGame() + "/scripts/b.shader", "s");
	return r;
}

std::vector<std::string> List(const char *path, const char *ext, int flags = FS_MATCH_ANY) {
	int n = 0;
	char **list = FS_ListFilteredFiles(path, ext, nullptr, &n, flags);
	std::vector<std::string> out;
	for (int i = 0; i < n; i++)
		out.push_back(list[i]);
	FS_FreeFileList(list);
	return out;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
	std::sort(v.begin(), v.end());
	return v;
}

std::vector<std::string> Strings(const char *buf, int count) {
	std::vector<std::string> out;
	for (int i = 0; i < count; i++) {
		out.push_back(buf);
		buf += out.back().size() + 1;
	}
	return out;
}

// The allocated blocks of both zones, as the memory report counts them.
int ZoneBlocks() {
	fstest::Capture cap;
	Z_Meminfo("");
	const std::string t = cap.text();
	int total = 0;
	for (const char *label : {" main zone blocks", " small zone blocks"}) {
		const size_t at = t.find(label);
		EXPECT_NE(at, std::string::npos) << t;
		const size_t start = t.rfind(' ', at - 1) + 1;
		total += std::stoi(t.substr(start, at - start));
	}
	return total;
}

std::vector<std::string> g_completed;
void Collect(const char *s) {
	g_completed.push_back(s);
}

}  // namespace

TEST(Listing, FoldersDepthDuplicatesAndFlags) {
	const fstest::Roots r = MakeListTree();
	fstest::StartFS(r);
	// Archives first (pak1, then pak0 in directory order), then the plain folder; the copy of
	// a name found first wins regardless of case; maps/a/b is too deep, mapsx is no match.
	EXPECT_EQ(List("maps", ".bsp"), (std::vector<std::string>{"q.bsp", "x.bsp", "a/x.bsp", "dup.bsp", "plain.bsp"}));
	EXPECT_EQ(List("maps", ".BSP"), List("maps", ".bsp"));
	EXPECT_EQ(List("maps", ".b?p"), List("maps", ".bsp"));  // patterns match the extension
	EXPECT_EQ(List("maps", ".bsp", FS_MATCH_EXTERN), (std::vector<std::string>{"Dup.bsp", "plain.bsp"}));
	EXPECT_EQ(List("maps", ".bsp", FS_MATCH_PURE).size(), 4u);
	EXPECT_TRUE(List(nullptr, ".bsp").empty());

	// The callback replaces the extension test.
	FS_SetFilenameCallback([](const char *name, int length) {
		return length >= 5 && !strcmp(name + length - 5, "x.bsp");
	});
	EXPECT_EQ(List("maps", ".none"), (std::vector<std::string>{"x.bsp", "a/x.bsp"}));
	FS_SetFilenameCallback(nullptr);

	// A pure server's list: shader scripts only from its archives; other files also from
	// plain folders; a missing folder lists nothing; flag 8 lifts the restrictions.
	com_dedicatedProgram = false;
	FS_PureServerSetLoadedPaks(std::to_string(fstest::FindPak("pak0")->checksum).c_str(), "pak0");
	EXPECT_EQ(List("scripts", ".shader"), (std::vector<std::string>{"a.shader"}));
	EXPECT_EQ(List("maps", ".bsp"), (std::vector<std::string>{"x.bsp", "a/x.bsp", "dup.bsp", "plain.bsp"}));
	EXPECT_TRUE(List(nullptr, ".cfg").empty());
	EXPECT_EQ(Sorted(List("scripts", ".shader", FS_MATCH_ANY | FS_MATCH_STICK)),
	          (std::vector<std::string>{"a.shader", "b.shader", "c.shader"}));
	FS_PureServerSetLoadedPaks("", "");

	// Module text lists: whole names only, and "$modlist" in any case.
	char buf[64];
	memset(buf, '#', sizeof(buf));
	const int n = FS_GetFileList("maps", ".bsp", buf, 16);  // "q.bsp x.bsp" use 12 bytes; a third does not fit
	EXPECT_EQ(Strings(buf, n), (std::vector<std::string>{"q.bsp", "x.bsp"}));
	EXPECT_EQ(buf[12], '#');
	EXPECT_EQ(FS_GetFileList("$MODLIST", "", buf, sizeof(buf)), 0);

	// Completion: sorted, '/' separators, extension stripped on request.
	g_completed.clear();
	FS_FilenameCompletion("maps", ".bsp", true, Collect, FS_MATCH_ANY);
	EXPECT_EQ(g_completed, (std::vector<std::string>{"a/x", "dup", "plain", "q", "x"}));
	fstest::StopFS();
}

TEST(Listing, ListLimit) {
	const fstest::Roots r = fstest::MakeRoots("limit");
	const std::string pk3 = r.baseGame() + "/many.pk3";
	const std::string cmd = "python3 -c \"import zipfile,sys\nwith zipfile.ZipFile(sys.argv[1],'w') as z:\n"
	                        " [z.writestr('many/f%05d.txt' % i, 'x') for i in range(20600)]\" '" + pk3 + "'";
	ASSERT_EQ(system(cmd.c_str()), 0);
	fstest::StartFS(r);
	int n = 0;
	char **list = FS_ListFiles("many", ".txt", &n);
	EXPECT_EQ(n, 20479);
	EXPECT_STREQ(list[n - 1], "f20478.txt");
	EXPECT_EQ(list[n], nullptr);
	FS_FreeFileList(list);
	fstest::StopFS();
}

TEST(Listing, ModList) {
	const fstest::Roots r = fstest::MakeRoots("mods");
	std::filesystem::create_directories(r.base + "/emptymod");
	std::filesystem::create_directories(r.base + "/dirmod/z.pk3dir");
	MakePk3(r.base + "/pakmod/a.pk3", {"a.txt=a"});
	WriteFile(r.base + "/pakmod/description.txt", std::string(300, 'd'));
	MakePk3(r.home + "/homemod/h.pk3", {"h.txt=h"});
	WriteFile(r.home + "/homemod/description.txt", "Home mod");
	std::filesystem::create_directories(r.home + "/PAKMOD");  // the same mod again
	MakePk3(r.home + "/base/hb.pk3", {"b.txt=b"});            // the base game is no mod
	fstest::StartFS(r);

	char buf[2048];
	const int count = FS_GetModList(buf, sizeof(buf));
	std::vector<std::pair<std::string, std::string>> mods;
	const std::vector<std::string> s = Strings(buf, 2 * count);
	for (int i = 0; i < count; i++)
		mods.push_back({s[2 * i], s[2 * i + 1]});
	std::sort(mods.begin(), mods.end());
	const std::vector<std::pair<std::string, std::string>> expected = {
	    {"dirmod", "dirmod"}, {"homemod", "Home mod"}, {"pakmod", std::string(259, 'd')}};
	EXPECT_EQ(mods, expected);
	EXPECT_EQ(FS_GetFileList("$modlist", nullptr, buf, sizeof(buf)), 3);

	// A buffer too small ends the list at the last whole pair.
	char small[24];
	const int fit = FS_GetModList(small, sizeof(small));
	const std::vector<std::string> part = Strings(small, 2 * fit);
	size_t used = 0;
	for (const std::string &p : part)
		used += p.size() + 1;
	EXPECT_LE(used + 2, sizeof(small));
	EXPECT_LT(fit, 3);

	// With every handle taken the description cannot be read: a drop error, and the copied
	// folder names are returned all the same.
	std::vector<fileHandle_t> taken;
	for (fileHandle_t h = 0; FS_HandleAvailable(); taken.push_back(h))
		h = FS_FOpenFileWrite(("held" + std::to_string(taken.size()) + ".txt").c_str());
	EXPECT_EQ(FS_ERROR_LEVEL(FS_GetModList(buf, sizeof(buf))), 1);  // the error's own cvars settle
	const int before = ZoneBlocks();
	EXPECT_EQ(FS_ERROR_LEVEL(FS_GetModList(buf, sizeof(buf))), 1);
	EXPECT_EQ(ZoneBlocks(), before);
	for (fileHandle_t h : taken)
		FS_FCloseFile(h);
	fstest::StopFS();
}

TEST(Listing, Commands) {
	const fstest::Roots r = MakeListTree();
	MakePk3(r.baseGame() + "/pak2.pk3", {"twice.txt=1", "TWICE.TXT=2"});  // one name twice
	WriteFile(r.base + "/above.txt", "beside the game folders");
	fstest::StartFS(r);
	using fstest::Exec;
	EXPECT_EQ(Exec("dir"), "^YUsage: ^Bdir ^7<directory> [extension]\n\n^YLists files within a directory.\n");
	EXPECT_EQ(Exec("dir maps .bsp"), "Directory of maps .bsp\n---------------\nq.bsp\nx.bsp\na/x.bsp\ndup.bsp\nplain.bsp\n");
	EXPECT_EQ(Exec("fdir *x.bsp"), "---------------\nmaps/a/b/x.bsp\nmaps/a/x.bsp\nmaps/x.bsp\n3 files listed\n");
	EXPECT_EQ(Exec("fdir *plain*"), "---------------\nmaps/plain.bsp\n1 files listed\n");
	EXPECT_NE(Exec("fdir").find("^YExample: ^Bfdir ^7*y3dm*.bsp\n\n"), std::string::npos);
	// A final ".." climbs out of the game folder as much as "../" does.
	for (const char *up : {"..", "./..", "maps\\.."})
		EXPECT_EQ(Exec(std::string("dir ") + up), std::string("Directory of ") + up + " \n---------------\n") << up;

	pack_t *pak0 = fstest::FindPak("pak0");
	EXPECT_EQ(pak0->referenced, 0);
	EXPECT_EQ(Exec("touchFile maps/x.bsp"), "");
	EXPECT_EQ(pak0->referenced, FS_GENERAL_REF);
	EXPECT_NE(Exec("touchFile").find("during an \"fs_copyFiles 1\" run."), std::string::npos);
	for (int i = 1; i < MAX_FILE_HANDLES; i++)
		EXPECT_FALSE(fsh[i].handleFiles.o);  // touchFile closed what it opened

	EXPECT_EQ(Exec("which /maps/x.bsp"), "File \"maps/x.bsp\" found in \"" + r.baseGame() + "/pak0.pk3\"\n");
	EXPECT_EQ(Exec("which maps/Dup.bsp"), "File \"maps/Dup.bsp\" found in \"" + r.baseGame() +
	                                          "/pak0.pk3\"\nFile \"maps/Dup.bsp\" found at \"" + r.baseGame() + "\"\n");
	EXPECT_EQ(Exec("which maps/none.bsp"), "File not found: \"maps/none.bsp\"\n");
	const std::string twice = "File \"twice.txt\" found in \"" + r.baseGame() + "/pak2.pk3\"\n";
	EXPECT_EQ(Exec("which twice.txt"), twice + twice);

	fileHandle_t sys, ui;
	FS_FOpenFileRead("maps/plain.bsp", &sys, false);
	FS_VM_OpenFile("maps/x.bsp", &ui, FS_READ, H_UI);
	fsh[ui].owner = 9;  // an unknown owner prints as "??"
	EXPECT_EQ(Exec("lsof"), " " + std::to_string(sys) + " SY maps/plain.bsp\n " + std::to_string(ui) + " ?? maps/x.bsp\n");
	FS_FCloseFile(sys);
	FS_FCloseFile(ui);

	EXPECT_NE(Exec("fs_restart").find("----- FS_Startup -----"), std::string::npos);
	fstest::StopFS();
	EXPECT_EQ(Exec("fdir *").find("files listed"), std::string::npos);  // the commands leave with the search path
}
