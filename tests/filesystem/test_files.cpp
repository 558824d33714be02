// File handles: the table's limit, whole-file reads, the writers under the home path and
// their refusals, the FS_SV_ and FS_Home_ variants, rename, remove, copy, and the calls
// made before the file system is up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "fs_fixture.h"

using fstest::MakePk3;
using fstest::WriteFile;

TEST(Files, CallsBeforeTheStartAreFatal) {
	fstest::InitEngine();
	fstest::StopFS();
	fileHandle_t h;
	EXPECT_EQ(FS_ERROR_LEVEL(FS_FOpenFileRead("a", &h, false)), 2);
	EXPECT_EQ(fstest::lastFatal, "Filesystem call made without initialization");
	EXPECT_EQ(FS_ERROR_LEVEL(FS_FOpenFileWrite("a")), 2);
	EXPECT_EQ(FS_ERROR_LEVEL(FS_ReadFile("a", nullptr)), 2);
}

TEST(Files, HandleTableHas63Entries) {
	const fstest::Roots r = fstest::MakeRoots("handles");
	WriteFile(r.baseGame() + "/f.txt", "x");
	fstest::StartFS(r);
	std::vector<fileHandle_t> open;
	for (int i = 1; i < MAX_FILE_HANDLES; i++) {
		fileHandle_t h;
		ASSERT_EQ(FS_FOpenFileRead("f.txt", &h, false), 1);
		EXPECT_EQ(h, i);
		open.push_back(h);
	}
	fileHandle_t h;
	EXPECT_EQ(FS_ERROR_LEVEL(FS_FOpenFileRead("f.txt", &h, false)), 1);
	EXPECT_EQ(FS_ERROR_LEVEL(FS_SV_FOpenFileRead("missing", &h)), 1);  // taken before the lookup
	FS_FCloseFile(open[10]);
	EXPECT_EQ(FS_FOpenFileRead("f.txt", &h, false), 1);
	EXPECT_EQ(h, open[10]);
	fstest::StopFS();  // closes every handle
	fstest::StartFS(r);
	for (int i = 1; i < MAX_FILE_HANDLES; i++)
		EXPECT_FALSE(fsh[i].handleFiles.o);
	fstest::StopFS();
}

TEST(Files, ReadFileWholeFiles) {
	const fstest::Roots r = fstest::MakeRoots("readfile");
	WriteFile(r.baseGame() + "/empty.txt", "");
	WriteFile(r.baseGame() + "/big.bin", std::string(9 * 1024 * 1024, 'b'));  // more than the 8 MB hunk
	MakePk3(r.baseGame() + "/big.pk3", {"bigentry.bin#9437184"});
	fstest::StartFS(r);
	void *buf = nullptr;
	EXPECT_EQ(FS_ReadFile("empty.txt", &buf), 0);
	ASSERT_TRUE(buf);
	EXPECT_EQ(((char *)buf)[0], '\0');
	EXPECT_EQ(FS_LoadStack(), 1);
	FS_FreeFile(buf);
	EXPECT_EQ(FS_LoadStack(), 0);
	EXPECT_EQ(FS_ReadFile("nothere.txt", &buf), -1);
	EXPECT_EQ(buf, nullptr);
	for (const char *big : {"big.bin", "bigentry.bin"}) {
		buf = (void *)1;
		EXPECT_EQ(FS_ERROR_LEVEL(EXPECT_EQ(FS_ReadFile(big, &buf), -1)), 0) << big;
		EXPECT_EQ(buf, nullptr) << big;
		EXPECT_EQ(FS_ReadFile(big, nullptr), 9 * 1024 * 1024) << big;
	}
	EXPECT_EQ(FS_LoadStack(), 0);
	EXPECT_EQ(FS_ERROR_LEVEL(FS_ReadFile("", &buf)), 2);
	EXPECT_EQ(fstest::lastFatal, "FS_ReadFile with empty name");
	fstest::StopFS();
}

TEST(Files, WritersStayUnderTheHomePath) {
	const fstest::Roots r = fstest::MakeRoots("writers");
	fstest::StartFS(r);
	fileHandle_t h = FS_FOpenFileWrite("deep/er/file.txt");
	ASSERT_NE(h, 0);
	FS_Printf(h, "%s %d", "hello", 42);
	FS_FCloseFile(h);
	EXPECT_EQ(fstest::ReadFile(r.homeGame() + "/deep/er/file.txt"), "hello 42");
	h = FS_FOpenFileAppend("deep/er/file.txt");
	FS_Write("!", 1, h);
	FS_FCloseFile(h);
	EXPECT_EQ(fstest::ReadGameFile("deep/er/file.txt"), "hello 42!");  // found through the search path
	EXPECT_TRUE(FS_WriteFile("whole.txt", "abc", 3));
	EXPECT_EQ(fstest::ReadFile(r.homeGame() + "/whole.txt"), "abc");
	// A whole-file write says when the file did not get its bytes: a full disk, a refused name.
	std::filesystem::create_symlink("/dev/full", r.homeGame() + "/full.txt");
	EXPECT_FALSE(FS_WriteFile("full.txt", "abc", 3));
	EXPECT_FALSE(FS_WriteFile("../whole.txt", "abc", 3));

	h = FS_SV_FOpenFileWrite("downloads/new.pk3");  // archives may be written there
	ASSERT_NE(h, 0);
	FS_FCloseFile(h);
	EXPECT_TRUE(fstest::Exists(r.home + "/downloads/new.pk3"));

	// Names that climb out of the tree are refused by every writer before the disk is touched.
	for (const char *bad : {"../escape.txt", "a/..\\..\\escape.txt", "a::b", "/abs.txt", "\\abs.txt"}) {
		EXPECT_EQ(FS_FOpenFileWrite(bad), 0) << bad;
		EXPECT_EQ(FS_FOpenFileAppend(bad), 0) << bad;
		EXPECT_EQ(FS_SV_FOpenFileWrite(bad), 0) << bad;
		fileHandle_t m = 5;
		EXPECT_EQ(FS_FOpenFileByMode(bad, &m, FS_WRITE), -1) << bad;
		EXPECT_EQ(m, 0) << bad;
	}
	EXPECT_FALSE(fstest::Exists(r.home + "/escape.txt"));
	EXPECT_FALSE(fstest::Exists(std::filesystem::path(r.home).parent_path().string() + "/escape.txt"));
	EXPECT_FALSE(fstest::Exists("/abs.txt"));

	// A refused extension: fatal for the engine's own writers, a refusal for the module opener.
	EXPECT_EQ(FS_ERROR_LEVEL(FS_FOpenFileWrite("evil.so")), 2);
	EXPECT_NE(fstest::lastFatal.find("FS_FOpenFileWrite: Not allowed to manipulate '"), std::string::npos);
	EXPECT_NE(fstest::lastFatal.find("evil.so' due to so extension"), std::string::npos);
	EXPECT_EQ(FS_ERROR_LEVEL(FS_FOpenFileWrite("x.pk3")), 2);
	{
		fstest::Capture cap;
		fileHandle_t m;
		EXPECT_EQ(FS_ERROR_LEVEL(EXPECT_EQ(FS_FOpenFileByMode("vm/ygame.yvm", &m, FS_APPEND), -1)), 0);
		EXPECT_EQ(m, 0);
		EXPECT_NE(cap.text().find("due to yvm extension"), std::string::npos);
	}
	EXPECT_FALSE(fstest::Exists(r.homeGame() + "/evil.so"));
	fileHandle_t m;
	EXPECT_EQ(FS_ERROR_LEVEL(FS_FOpenFileByMode("x", &m, (fsMode_t)4)), 2);
	EXPECT_EQ(fstest::lastFatal, "FSH_FOpenFile: bad mode 4");
	EXPECT_EQ(FS_FOpenFileByMode("sync.txt", &m, FS_APPEND_SYNC), 0);
	EXPECT_TRUE(fsh[m].handleSync);
	FS_Write("s", 1, m);
	EXPECT_EQ(fstest::ReadFile(r.homeGame() + "/sync.txt"), "s");  // flushed at once
	FS_FCloseFile(m);
	fstest::StopFS();
}

// "+set fs_homePath """: the home path is the base path then, for every writer and for
// the cache file, and nothing is written from the top of the host's tree.
TEST(Files, EmptyHomePathMeansTheBasePath) {
	fstest::Roots r = fstest::MakeRoots("emptyhome");
	const std::string base = r.base;
	r.home = "";
	fstest::StartFS(r);
	EXPECT_EQ(std::string(FS_GetHomePath()), base);
	EXPECT_TRUE(fstest::Exists(base + "/" + FS_CacheFileName()));
	fileHandle_t h = FS_FOpenFileWrite("cfg/emptyhome.cfg");
	ASSERT_NE(h, 0);
	FS_FCloseFile(h);
	EXPECT_TRUE(fstest::Exists(base + "/base/cfg/emptyhome.cfg"));
	EXPECT_TRUE(FS_FileExists("cfg/emptyhome.cfg"));
	h = FS_SV_FOpenFileWrite("emptyhome/x.txt");
	ASSERT_NE(h, 0);
	FS_FCloseFile(h);
	EXPECT_TRUE(fstest::Exists(base + "/emptyhome/x.txt"));
	FS_SV_Rename("emptyhome/x.txt", "emptyhome/y.txt");
	EXPECT_TRUE(fstest::Exists(base + "/emptyhome/y.txt"));
	EXPECT_FALSE(fstest::Exists("/base/cfg/emptyhome.cfg"));
	EXPECT_FALSE(fstest::Exists("/emptyhome"));
	// No root at all leaves nothing to write under.
	EXPECT_EQ(FS_BuildWholeOSPath("", "base", "x.txt"), nullptr);
	fstest::StopFS();
}

TEST(Files, OutsideTheGameFolders) {
	fstest::Roots r = fstest::MakeRoots("sv");
	WriteFile(r.base + "/both.txt", "base");
	WriteFile(r.home + "/both.txt", "home");
	WriteFile(r.base + "/baseonly.txt", "base only");
	WriteFile(r.homeGame() + "/h.txt", "home game");
	fstest::StartFS(r);
	char buf[32] = {};
	fileHandle_t h;
	ASSERT_EQ(FS_SV_FOpenFileRead("both.txt", &h), 4);
	FS_Read(buf, 4, h);
	EXPECT_STREQ(buf, "home");
	FS_FCloseFile(h);
	ASSERT_EQ(FS_SV_FOpenFileRead("baseonly.txt", &h), 9);
	FS_FCloseFile(h);
	EXPECT_EQ(FS_SV_FOpenFileRead("nowhere.txt", &h), -1);
	EXPECT_EQ(h, 0);
	EXPECT_EQ(FS_SV_FOpenFileRead("../install/both.txt", &h), -1);
	EXPECT_TRUE(FS_SV_FileExists("baseonly.txt"));
	EXPECT_EQ(FS_Home_FOpenFileRead("h.txt", &h), 9);
	FS_FCloseFile(h);
	EXPECT_EQ(FS_Home_FOpenFileRead("default.cfg", &h), -1);  // only in the base path
	EXPECT_TRUE(FS_FileExists("h.txt"));
	EXPECT_FALSE(FS_FileExists("default.cfg"));
	EXPECT_TRUE(FS_FileExistsInPath("default.cfg", r.base.c_str()));
	fstest::StopFS();
}

TEST(Files, RenameRemoveCopy) {
	const fstest::Roots r = fstest::MakeRoots("rename");
	fstest::StartFS(r);
	WriteFile(r.homeGame() + "/from.txt", "moved");
	WriteFile(r.homeGame() + "/to.txt", "old");
	FS_Rename("from.txt", "to.txt");
	EXPECT_EQ(fstest::ReadFile(r.homeGame() + "/to.txt"), "moved");
	EXPECT_FALSE(fstest::Exists(r.homeGame() + "/from.txt"));

	WriteFile(r.home + "/dl.tmp", "download");
	FS_SV_Rename("dl.tmp", "dl.pk3");
	EXPECT_EQ(fstest::ReadFile(r.home + "/dl.pk3"), "download");

	WriteFile(r.homeGame() + "/stay.txt", "stays");
	FS_Rename("stay.txt", "../outside.txt");
	FS_SV_Rename("../x", "y");
	EXPECT_TRUE(fstest::Exists(r.homeGame() + "/stay.txt"));
	EXPECT_FALSE(fstest::Exists(r.home + "/outside.txt"));

	EXPECT_TRUE(FS_CopyFile((r.homeGame() + "/stay.txt").c_str(), (r.home + "/copies/c.txt").c_str()));
	EXPECT_EQ(fstest::ReadFile(r.home + "/copies/c.txt"), "stays");
	EXPECT_FALSE(FS_CopyFile((r.homeGame() + "/journal.dat").c_str(), (r.home + "/j").c_str()));
	EXPECT_FALSE(FS_CopyFile((r.homeGame() + "/missing").c_str(), (r.home + "/m").c_str()));
	EXPECT_FALSE(fstest::Exists(r.home + "/m"));

	FS_HomeRemove("stay.txt");
	EXPECT_FALSE(fstest::Exists(r.homeGame() + "/stay.txt"));
	FS_HomeRemove("../install/base/default.cfg");
	EXPECT_TRUE(fstest::Exists(r.baseGame() + "/default.cfg"));
	// The path is built outside the error's unwind: a temporary inside would never be freed.
	const std::string lib = r.home + "/lib.dll";
	EXPECT_EQ(FS_ERROR_LEVEL(FS_Remove(lib.c_str())), 2);
	FS_Remove((r.home + "/dl.pk3").c_str());
	EXPECT_FALSE(fstest::Exists(r.home + "/dl.pk3"));

	WriteFile(r.homeGame() + "/ro.cfg", "x");
	chmod((r.homeGame() + "/ro.cfg").c_str(), 0444);
	EXPECT_TRUE(FS_ResetReadOnlyAttribute("ro.cfg"));
	EXPECT_FALSE(FS_ResetReadOnlyAttribute("ro.cfg"));  // not read-only any more
	fstest::StopFS();
}

TEST(Files, DiskSeekTellAndShortReads) {
	const fstest::Roots r = fstest::MakeRoots("disk");
	WriteFile(r.baseGame() + "/d.txt", "0123456789");
	fstest::StartFS(r);
	fileHandle_t h;
	ASSERT_EQ(FS_FOpenFileRead("d.txt", &h, false), 10);
	char buf[16] = {};
	EXPECT_EQ(FS_Seek(h, 3, FS_SEEK_SET), 0);
	EXPECT_EQ(FS_FTell(h), 3);
	EXPECT_EQ(FS_Read(buf, 16, h), 7);  // the end of the file ends the read
	EXPECT_STREQ(buf, "3456789");
	EXPECT_EQ(FS_PakIndexForHandle(h), -1);
	EXPECT_EQ(FS_ERROR_LEVEL(FS_FileForHandle(64)), 1);
	EXPECT_EQ(FS_Read(buf, 4, 0), 0);
	FS_FCloseFile(h);
	EXPECT_EQ(FS_ERROR_LEVEL(FS_FileForHandle(h)), 1);
	fstest::StopFS();
}

TEST(Files, CopyRefusesAFileTooLongForItsLength) {
	const fstest::Roots r = fstest::MakeRoots("bigcopy");
	fstest::StartFS(r);
	// A sparse file: its length is 2 GiB, its disk use nearly nothing.
	const std::string big = r.home + "/big.dat";
	FILE *f = fopen(big.c_str(), "wb");
	ASSERT_NE(f, nullptr);
	ASSERT_EQ(ftruncate(fileno(f), (off_t)0x80000000LL), 0);
	fclose(f);
	EXPECT_FALSE(FS_CopyFile(big.c_str(), (r.home + "/copy.dat").c_str()));
	EXPECT_FALSE(fstest::Exists(r.home + "/copy.dat"));
	struct stat st;
	ASSERT_EQ(stat(big.c_str(), &st), 0);
	EXPECT_EQ(st.st_size, (off_t)0x80000000LL);  // the source is whole
	std::filesystem::remove(big);
	fstest::StopFS();
}
