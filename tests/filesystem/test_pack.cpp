// Archives: entries read back through stored and deflated methods, normalised names,
// banned and unsupported entries, the checksums, readers (shared, second, idle limit),
// seeking inside entries, damaged archives, and the archive directory cache file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>

#include "fs_fixture.h"
#include "shared/md4.h"

using fstest::MakePk3;
using fstest::WriteFile;

namespace {

pack_t *FindPak(const char *basename) {
	for (searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
		if (sp->pack && !strcmp(sp->pack->pakBasename, basename))
			return sp->pack;
	return nullptr;
}

uint32_t Crc(const std::string &s) {
	return (uint32_t)crc32(0, (const Bytef *)s.data(), (uInt)s.size());
}

std::string CacheFile(const fstest::Roots &r) {
	return r.home + "/" + FS_CacheFileName();
}

void Touch(const std::string &path, int secondsAhead) {
	struct stat st;
	stat(path.c_str(), &st);
	struct utimbuf t = {st.st_atime, st.st_mtime + secondsAhead};
	utime(path.c_str(), &t);
}

// A record head that claims far more than the file holds, with a short path.
std::string HugeRecord() {
	std::string rec;
	auto le32 = [&](uint32_t v) {
		for (int i = 0; i < 4; i++)
			rec += (char)(v >> (8 * i));
	};
	le32(8);            // nameLen
	le32(0x7ffffffc);   // contentLen
	le32(0x1fffffff);   // numFiles
	le32(1);            // numHeaderLongs
	le32(0);            // extra
	rec += std::string(20, '\0');
	rec += std::string("/x\0\0\0\0\0\0", 8);
	return rec;
}

// The cache file with its first record's first entry naming the byte at contentLen plus
// beyond (0: exactly the end of the names area).
std::string WithFirstNameOffset(std::string file, uint32_t beyond) {
	auto le32 = [&](size_t at) {
		return (uint32_t)(byte)file[at] | (uint32_t)(byte)file[at + 1] << 8 | (uint32_t)(byte)file[at + 2] << 16 |
		       (uint32_t)(byte)file[at + 3] << 24;
	};
	const uint32_t nameLen = le32(4), contentLen = le32(8);
	const size_t entry = 4 + 40 + nameLen + contentLen;
	const uint32_t ofs = contentLen + beyond;
	for (int i = 0; i < 4; i++)
		file[entry + i] = (char)(ofs >> (8 * i));
	return file;
}

}  // namespace

TEST(Pack, EntriesNamesBannedAndUnsupported) {
	const fstest::Roots r = fstest::MakeRoots("entries");
	const std::string big(100000, 'q');
	fstest::WriteFile(r.base + "/big.bin", big);
	fstest::Capture cap;
	MakePk3(r.baseGame() + "/a.pk3",
	        {"--store", "Dir\\Upper.TXT=stored text", "--deflate", "big.bin@" + r.base + "/big.bin",
	         "autoexec.cfg=echo root", "cfg/autoexec.cfg=echo banned too", "cfg/config.cfg=seta x 1",
	         "other/autoexec.cfg=kept", "empty.txt=", "--bzip2", "bz.txt=unsupported"});
	fstest::StartFS(r);
	EXPECT_EQ(fstest::ReadGameFile("dir/upper.txt"), "stored text");
	EXPECT_EQ(fstest::ReadGameFile("DIR/UPPER.TXT"), "stored text");
	EXPECT_EQ(fstest::ReadGameFile("big.bin"), big);
	EXPECT_EQ(fstest::ReadGameFile("other/autoexec.cfg"), "kept");
	EXPECT_EQ(fstest::ReadGameFile("empty.txt"), "");
	for (const char *gone : {"autoexec.cfg", "cfg/autoexec.cfg", "cfg/config.cfg", "bz.txt"})
		EXPECT_EQ(fstest::ReadGameFile(gone), "<missing>") << gone;
	EXPECT_NE(cap.text().find("a.pk3|bz.txt: unsupported compression method 12\n"), std::string::npos) << cap.text();

	// The checksum covers the CRC-32 of every supported entry of non-zero size, banned or not.
	const pack_t *pak = FindPak("a");
	ASSERT_TRUE(pak);
	EXPECT_EQ(pak->numfiles, 4);
	const uint32_t crcs[] = {Crc("stored text"), Crc(big), Crc("echo root"), Crc("echo banned too"),
	                         Crc("seta x 1"), Crc("kept")};
	EXPECT_EQ((unsigned)pak->checksum, Com_BlockChecksum(crcs, sizeof(crcs)));
	uint32_t withFeed[7] = {0};
	memcpy(withFeed + 1, crcs, sizeof(crcs));
	EXPECT_EQ((unsigned)pak->pure_checksum, Com_BlockChecksum(withFeed, sizeof(withFeed)));

	// A restart with a new feed reuses the record and only recomputes the seeded checksum.
	const int checksum = pak->checksum;
	fstest::Capture cap2;
	FS_Restart(1234);
	EXPECT_EQ(FindPak("a"), pak);
	EXPECT_EQ(pak->checksum, checksum);
	withFeed[0] = 1234;
	EXPECT_EQ((unsigned)pak->pure_checksum, Com_BlockChecksum(withFeed, sizeof(withFeed)));
	fstest::StopFS();
}

// Entry names that could only mean a place outside the game tree (or text for the
// terminal to interpret) are left out when an archive is read, from its zip directory or
// from the cache file; their CRC-32s still count, so the checksums stay every build's.
TEST(Pack, UnsafeEntryNamesAreRefused) {
	const fstest::Roots r = fstest::MakeRoots("unsafe");
	const std::vector<std::string> unsafe = {"../up.txt", "..\\up.txt", "/abs.txt",      "\\abs.txt",
	                                         "c:/d.txt",  "C:\\d.txt",  "a::b.txt",      "ctl\x01.txt",
	                                         "sub/..",    "del\x7f.txt", "esc\x1b[2J.txt"};
	std::vector<std::string> args = {"ok/..x.txt=kept", "safe.txt=also kept"};
	std::vector<uint32_t> crcs = {Crc("kept"), Crc("also kept")};
	for (size_t i = 0; i < unsafe.size(); i++) {
		args.push_back(unsafe[i] + "=u" + std::to_string(i));
		crcs.push_back(Crc("u" + std::to_string(i)));
	}
	MakePk3(r.baseGame() + "/u.pk3", args);
	auto names = [](const pack_t *pak) {
		std::vector<std::string> v;
		for (int i = 0; i < pak->numfiles; i++)
			v.push_back(pak->buildBuffer[i].name);
		std::sort(v.begin(), v.end());
		return v;
	};
	{
		fstest::Capture cap;
		fstest::StartFS(r);
		EXPECT_NE(cap.text().find("u.pk3|esc?[2J.txt: refused entry name\n"), std::string::npos) << cap.text();
	}
	const pack_t *pak = FindPak("u");
	ASSERT_TRUE(pak);
	EXPECT_EQ(names(pak), (std::vector<std::string>{"ok/..x.txt", "safe.txt"}));
	EXPECT_EQ((unsigned)pak->checksum, Com_BlockChecksum(crcs.data(), (int)(4 * crcs.size())));
	EXPECT_EQ(fstest::ReadGameFile("ok/..x.txt"), "kept");
	EXPECT_EQ(fstest::ReadGameFile("up.txt"), "<missing>");
	fstest::StopFS();

	// The cache file is outside input too: a name turned unsafe there is refused as well.
	std::string cache = fstest::ReadFile(CacheFile(r));
	const size_t at = cache.find(std::string("safe.txt\0", 9));
	ASSERT_NE(at, std::string::npos);
	cache[at] = '/';
	WriteFile(CacheFile(r), cache);
	fstest::StartFS(r);
	EXPECT_EQ(fs_paksCached, 1);
	pak = FindPak("u");
	ASSERT_TRUE(pak);
	EXPECT_EQ(names(pak), (std::vector<std::string>{"ok/..x.txt"}));
	EXPECT_EQ((unsigned)pak->checksum, Com_BlockChecksum(crcs.data(), (int)(4 * crcs.size())));
	fstest::StopFS();
}

TEST(Pack, ArchiveOfEmptyEntriesHasNoCrcWords) {
	const fstest::Roots r = fstest::MakeRoots("zerosize");
	MakePk3(r.baseGame() + "/z.pk3", {"a.txt=", "b.txt="});
	fstest::StartFS(r);
	const pack_t *pak = FindPak("z");
	ASSERT_TRUE(pak);
	EXPECT_EQ(pak->numHeaderLongs, 1);
	EXPECT_EQ((unsigned)pak->checksum, Com_BlockChecksum(nullptr, 0));
	const uint32_t feed = 0;
	EXPECT_EQ((unsigned)pak->pure_checksum, Com_BlockChecksum(&feed, 4));
	fstest::StopFS();
}

TEST(Pack, DamagedArchivesAreLeftOut) {
	const fstest::Roots r = fstest::MakeRoots("damaged");
	MakePk3(r.baseGame() + "/good.pk3", {"x.txt=fine"});
	const std::string good = fstest::ReadFile(r.baseGame() + "/good.pk3");
	WriteFile(r.baseGame() + "/garbage.pk3", std::string(5000, 'z'));
	WriteFile(r.baseGame() + "/truncated.pk3", good.substr(0, good.size() / 2));
	WriteFile(r.baseGame() + "/empty.pk3", "");
	fstest::StartFS(r);
	EXPECT_TRUE(FindPak("good"));
	EXPECT_FALSE(FindPak("garbage"));
	EXPECT_FALSE(FindPak("truncated"));
	EXPECT_FALSE(FindPak("empty"));
	fstest::StopFS();

	// A damaged local header: the directory reads, the open fails cleanly.
	const fstest::Roots r2 = fstest::MakeRoots("badlocal");
	std::string badLocal = good;
	badLocal[0] = 'X';
	WriteFile(r2.baseGame() + "/badlocal.pk3", badLocal);
	fstest::StartFS(r2);
	ASSERT_TRUE(FindPak("badlocal"));
	fstest::Capture cap;
	fileHandle_t h = 1;
	EXPECT_EQ(FS_FOpenFileRead("x.txt", &h, false), -1);
	EXPECT_EQ(h, 0);
	EXPECT_EQ(FS_FOpenFileRead("x.txt", &h, true), -1);
	EXPECT_NE(cap.text().find("^1Error opening badlocal@x.txt"), std::string::npos) << cap.text();
	for (int i = 1; i < MAX_FILE_HANDLES; i++)
		EXPECT_FALSE(fsh[i].handleFiles.o);
	EXPECT_EQ(FindPak("badlocal")->handleUsed, 0);
	fstest::StopFS();
}

TEST(Pack, SharedAndSecondReaders) {
	const fstest::Roots r = fstest::MakeRoots("readers");
	MakePk3(r.baseGame() + "/r.pk3", {"a.txt=aaaaaaaa", "b.txt=bbbbbbbb"});
	fstest::StartFS(r);
	char buf[4];
	fileHandle_t a, b;
	// Each with a reader of its own: they read independently.
	ASSERT_EQ(FS_FOpenFileRead("a.txt", &a, true), 8);
	ASSERT_EQ(FS_FOpenFileRead("b.txt", &b, true), 8);
	EXPECT_EQ(FS_Read(buf, 4, a), 4);
	EXPECT_EQ(std::string(buf, 4), "aaaa");
	EXPECT_EQ(FS_Read(buf, 4, b), 4);
	EXPECT_EQ(std::string(buf, 4), "bbbb");
	EXPECT_EQ(FS_Read(buf, 4, a), 4);
	EXPECT_EQ(std::string(buf, 4), "aaaa");
	EXPECT_EQ(FindPak("r")->handleUsed, 2);
	EXPECT_EQ(FS_PakIndexForHandle(a), FindPak("r")->index);
	FS_FCloseFile(a);
	FS_FCloseFile(b);
	EXPECT_EQ(FindPak("r")->handleUsed, 0);
	EXPECT_TRUE(FindPak("r")->next_h);  // idle again

	// On the shared reader the second open takes the entry over.
	ASSERT_EQ(FS_FOpenFileRead("a.txt", &a, false), 8);
	ASSERT_EQ(FS_FOpenFileRead("b.txt", &b, false), 8);
	EXPECT_EQ(FS_Read(buf, 4, a), 4);
	EXPECT_EQ(std::string(buf, 4), "bbbb");
	FS_FCloseFile(a);
	FS_FCloseFile(b);
	fstest::StopFS();
}

TEST(Pack, SeekInsideAnEntry) {
	const fstest::Roots r = fstest::MakeRoots("seek");
	MakePk3(r.baseGame() + "/s.pk3", {"d.txt=0123456789", "--store", "s.txt=0123456789"});
	fstest::StartFS(r);
	for (const char *name : {"d.txt", "s.txt"}) {
		fileHandle_t h;
		ASSERT_EQ(FS_FOpenFileRead(name, &h, true), 10);
		char c;
		FS_Seek(h, 4, FS_SEEK_SET);
		EXPECT_EQ(FS_FTell(h), 4);
		FS_Seek(h, 4, FS_SEEK_SET);  // to the current position: nothing is read
		EXPECT_EQ(FS_FTell(h), 4);
		FS_Read(&c, 1, h);
		EXPECT_EQ(c, '4') << name;
		FS_Seek(h, 2, FS_SEEK_SET);  // backwards: the entry is opened again
		FS_Read(&c, 1, h);
		EXPECT_EQ(c, '2') << name;
		FS_Seek(h, 3, FS_SEEK_CUR);
		FS_Read(&c, 1, h);
		EXPECT_EQ(c, '6') << name;
		FS_Seek(h, -1, FS_SEEK_END);
		FS_Read(&c, 1, h);
		EXPECT_EQ(c, '9') << name;
		FS_Seek(h, 100, FS_SEEK_END);  // stops at the entry's end
		EXPECT_EQ(FS_Read(&c, 1, h), 0);
		EXPECT_EQ(FS_ERROR_LEVEL(FS_Seek(h, 0, (fsOrigin_t)3)), 2);
		EXPECT_EQ(fstest::lastFatal, "Bad origin in FS_Seek");
		FS_FCloseFile(h);
	}
	fstest::StopFS();
}

TEST(Pack, AtMost384IdleReaders) {
	const fstest::Roots r = fstest::MakeRoots("idle");
	fstest::MakeBulkPk3s(r.baseGame(), 400, 1);
	fstest::StartFS(r);
	EXPECT_EQ(fs_packCount, 400);
	EXPECT_EQ(fs_hpaksCount, FS_MAX_IDLE_READERS);
	pack_t *first = FindPak("pak000");
	ASSERT_TRUE(first);
	EXPECT_FALSE(first->handle);  // idled longest ago: its reader was closed
	EXPECT_EQ(fstest::ReadGameFile("data000/file000.txt"), "archive 0 entry 0\n");
	EXPECT_TRUE(first->handle);
	EXPECT_EQ(fs_hpaksCount, FS_MAX_IDLE_READERS);
	// After a restart the readers that stayed open still count toward the limit.
	FS_Restart(0);
	EXPECT_LE(fs_hpaksCount, FS_MAX_IDLE_READERS);
	fstest::StopFS();
}

TEST(Pack, CacheFileIsUsedByTheNextRun) {
	const fstest::Roots r = fstest::MakeRoots("cache");
	for (int i = 0; i < 3; i++)
		MakePk3(r.baseGame() + "/p" + std::to_string(i) + ".pk3",
		        {"autoexec.cfg=banned", "f" + std::to_string(i) + ".txt=content " + std::to_string(i)});
	fstest::StartFS(r);
	EXPECT_EQ(fs_paksReaded, 0);  // counted, then zeroed by the cache write
	ASSERT_TRUE(fstest::Exists(CacheFile(r)));
	const int checksum = FindPak("p1")->checksum;
	fstest::StopFS();

	// A new run (no records in memory): every archive comes from the cache file.
	{
		fstest::Capture cap;
		fstest::StartFS(r);
		EXPECT_NE(cap.text().find("...found 3 cached paks\n"), std::string::npos) << cap.text();
	}
	EXPECT_EQ(fs_paksCached, 3);
	EXPECT_EQ(FindPak("p1")->checksum, checksum);
	EXPECT_FALSE(FindPak("p1")->handle);  // not opened until an entry is read
	EXPECT_EQ(fstest::ReadGameFile("f1.txt"), "content 1");
	EXPECT_EQ(fstest::ReadGameFile("autoexec.cfg"), "<missing>");
	fstest::StopFS();

	// A changed archive is read again; a deleted one is skipped.
	Touch(r.baseGame() + "/p0.pk3", 10);
	std::filesystem::remove(r.baseGame() + "/p2.pk3");
	fstest::StartFS(r);
	EXPECT_EQ(fs_paksCached, 1);
	EXPECT_EQ(fs_paksSkipped, 2);
	EXPECT_EQ(fstest::ReadGameFile("f0.txt"), "content 0");
	EXPECT_EQ(fstest::ReadGameFile("f2.txt"), "<missing>");
	fstest::StopFS();
}

// An archive with more banned entries than bytes of kept names still makes a record that
// the next run reads back (and the archives after it too).
TEST(Pack, CacheRecordOfAnArchiveWithManyBannedEntries) {
	const fstest::Roots r = fstest::MakeRoots("manybanned");
	std::vector<std::string> entries;
	for (int i = 0; i < 40; i++)
		entries.push_back("config.cfg=seta x " + std::to_string(i));
	entries.push_back("a=kept");
	MakePk3(r.baseGame() + "/a.pk3", entries);
	MakePk3(r.baseGame() + "/b.pk3", {"b.txt=b"});
	fstest::StartFS(r);
	const int checksum = FindPak("a")->checksum;
	fstest::StopFS();
	{
		fstest::Capture cap;
		fstest::StartFS(r);
		EXPECT_NE(cap.text().find("...found 2 cached paks\n"), std::string::npos) << cap.text();
	}
	ASSERT_TRUE(FindPak("a"));
	EXPECT_EQ(FindPak("a")->checksum, checksum);
	EXPECT_EQ(FindPak("a")->numfiles, 1);
	EXPECT_EQ(fstest::ReadGameFile("a"), "kept");
	EXPECT_EQ(fstest::ReadGameFile("config.cfg"), "<missing>");
	EXPECT_EQ(fstest::ReadGameFile("b.txt"), "b");
	fstest::StopFS();
}

TEST(Pack, DamagedCacheFileIsIgnoredAndRewritten) {
	const fstest::Roots r = fstest::MakeRoots("badcache");
	for (int i = 0; i < 2; i++)
		MakePk3(r.baseGame() + "/p" + std::to_string(i) + ".pk3", {"f" + std::to_string(i) + ".txt=x"});
	fstest::StartFS(r);
	fstest::StopFS();
	const std::string valid = fstest::ReadFile(CacheFile(r));

	struct Case {
		const char *what;
		std::string bytes;
		int cachedBefore;  // records read before the damage
	} cases[] = {
	    {"wrong header", "XXXX" + valid.substr(4), -1},
	    {"truncated second record", valid.substr(0, valid.size() - 10), 1},
	    {"counts beyond the file", valid.substr(0, 4) + HugeRecord(), 0},
	    {"name offset at the end of the names area", WithFirstNameOffset(valid, 0), 0},
	    {"name offset far past the names area", WithFirstNameOffset(valid, 0x100000), 0},
	};
	for (const Case &c : cases) {
		WriteFile(CacheFile(r), c.bytes);
		fstest::Capture cap;
		fstest::StartFS(r);
		if (c.cachedBefore < 0)
			EXPECT_EQ(cap.text().find("cached paks"), std::string::npos) << c.what;
		else
			EXPECT_NE(cap.text().find("...found " + std::to_string(c.cachedBefore) + " cached paks\n"),
			          std::string::npos)
			    << c.what << cap.text();
		EXPECT_EQ(fstest::ReadGameFile("f0.txt"), "x") << c.what;
		EXPECT_EQ(fstest::ReadGameFile("f1.txt"), "x") << c.what;
		fstest::StopFS();
		EXPECT_EQ(fstest::ReadFile(CacheFile(r)), valid) << c.what;
	}
}
