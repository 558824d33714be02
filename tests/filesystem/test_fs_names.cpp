// The name rules of the file system: operating-system paths, refused extensions, name
// comparison and sorting, traversal refusals.
#include <gtest/gtest.h>

#include "fs_fixture.h"

TEST(FsNames, BuildOSPathUsesTheCurrentGameFolderAndTheHostSeparator) {
	const fstest::Roots roots = fstest::MakeRoots("ospath");
	fstest::StartFS(roots);
	// The empty game argument falls back to the current game folder, which is base here because
	// StartFS was given no game.
	EXPECT_STREQ(FS_BuildOSPath("/b", "", "maps\\a.bsp"), "/b/base/maps/a.bsp");
	EXPECT_STREQ(FS_BuildOSPath("/b", "mod", nullptr), "/b/mod");
	// Two results may be used together; a third call reuses the first buffer.
	const char *one = FS_BuildOSPath("/x", "g", "1");
	const char *two = FS_BuildOSPath("/x", "g", "2");
	EXPECT_STREQ(one, "/x/g/1");
	EXPECT_STREQ(two, "/x/g/2");
	EXPECT_EQ(FS_BuildOSPath("/x", "g", "3"), one);
	fstest::StopFS();
}

TEST(FsNames, RefusedExtensions) {
	struct Case {
		const char *name;
		bool archivesAllowed;
		bool allowed;
		const char *ext;
	} cases[] = {
	    {"lib.so.1", false, false, "so.1"}, {"x/LIB.SO.7", true, false, "SO.7"}, {"a.DLL", true, false, "DLL"},
	    {"q.Yvm", true, false, "Yvm"},      {"m.exe", true, false, "exe"},        {"d.dylib", true, false, "dylib"},
	    {"p.pk3", false, false, "pk3"},     {"p.pk3", true, true, ""},           {"noext", false, true, ""},
	    {"a.txt", false, true, ""},         {"so.1", false, true, ""},           {"a.so.x", false, true, ""},
	};
	// A number after .so is still refused, as in lib.so.1, but so.1 has no dot before its so and
	// a.so.x ends in no number, so both pass. ext starts empty to show that an allowed name leaves
	// it that way.
	for (const Case &c : cases) {
		const char *ext = "";
		EXPECT_EQ(FS_AllowedExtension(c.name, c.archivesAllowed, &ext), c.allowed) << c.name;
		EXPECT_STREQ(ext, c.ext) << c.name;
	}
}

TEST(FsNames, CompareAndSort) {
	EXPECT_EQ(FS_FilenameCompare("Maps\\A.bsp", "maps/a.BSP"), 0);
	EXPECT_EQ(FS_FilenameCompare("a:b", "A/B"), 0);
	EXPECT_EQ(FS_FilenameCompare("a.bsp", "a.bsp2"), 1);
	// Upper-cased signed bytes: '_' sorts after the letters, bytes above 127 before all.
	EXPECT_EQ(FS_PathCmp("a_", "aZ"), 1);
	// As a signed byte \xe9 is -23, below the 65 of 'A'.
	EXPECT_EQ(FS_PathCmp("\xe9", "A"), -1);
	EXPECT_EQ(FS_PathCmp("pak1", "PAK1"), 0);
	char a[] = "zz.pk3dir", b[] = "pak1.pk3", c[] = "PAK0.pk3", d[] = "_x.pk3";
	char *list[] = {a, b, c, d};
	// The count of 3 leaves the fourth entry, _x.pk3, out of the sort.
	FS_SortFileList(list, 3);
	EXPECT_STREQ(list[0], "PAK0.pk3");
	EXPECT_STREQ(list[1], "pak1.pk3");
	EXPECT_STREQ(list[2], "zz.pk3dir");
	EXPECT_STREQ(list[3], "_x.pk3");
	char ext[] = "FILE.PK3";
	EXPECT_TRUE(FS_StripExt(ext, ".pk3"));
	EXPECT_STREQ(ext, "FILE");
	// The name is shorter than the extension, so it cannot end in it.
	EXPECT_FALSE(FS_IsExt("a", ".pk3", 1));
}

TEST(FsNames, TraversalAndGameFolderNames) {
	for (const char *bad : {"../x", "a/..\\b", "a::b", "..", "./..", "maps\\.."})
		EXPECT_TRUE(FS_CheckDirTraversal(bad)) << bad;
	// Two dots climb only when they are a whole path component: ..b and ... are ordinary names.
	for (const char *good : {"a/..b/c", ".", "a/.b", "..."})
		EXPECT_FALSE(FS_CheckDirTraversal(good)) << good;
	for (const char *bad : {".", "..", "a/b", "a\\b"})
		EXPECT_TRUE(FS_InvalidGameDir(bad)) << bad;
	EXPECT_FALSE(FS_InvalidGameDir("mymod"));

	fstest::InitEngine();
	const std::string top = fstest::TempDir("createpath");
	fstest::Capture cap;
	// The whole path is checked before any folder is made, so the refusal must not leave even the
	// harmless leading x behind.
	EXPECT_EQ(FS_CreatePath((top + "/x/..\\y/file").c_str()), 1);
	EXPECT_NE(cap.text().find("Refusing to create relative path"), std::string::npos);
	EXPECT_FALSE(fstest::Exists(top + "/x"));
	// The backslash separates folders here, giving p/q, and the last component is taken as a file
	// name and not created.
	EXPECT_EQ(FS_CreatePath((top + "/p\\q/file").c_str()), 0);
	EXPECT_TRUE(fstest::Exists(top + "/p/q"));
	EXPECT_FALSE(fstest::Exists(top + "/p/q/file"));
}
