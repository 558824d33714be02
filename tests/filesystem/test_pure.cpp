// The pure-server lists: reference bits and exclusion, the server's loaded and referenced
// lists (whole entries only), the client's copies of them, the reordering, the download
// comparison with its "@remote@local" pairs, the "cp" answer and the local pure list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fs_fixture.h"

using fstest::FindPak;
using fstest::MakePk3;
using fstest::WriteFile;

namespace {

std::string Hex8(int v) {
	char s[16];
	snprintf(s, sizeof(s), "%08x", (unsigned)v);
	return s;
}

}  // namespace

TEST(Pure, ReferenceBitsAndExclusion) {
	const fstest::Roots r = fstest::MakeRoots("refs");
	MakePk3(r.baseGame() + "/pak0.pk3", {"vm/cgame.yvm=c0", "vm/ui.yvm=u0", "maps/a.bsp=a", "scripts/x.shader=s"});
	MakePk3(r.baseGame() + "/pak1.pk3", {"vm/cgame.yvm=c1", "gfx/x.tga=t"});
	fstest::StartFS(r);
	pack_t *pak0 = FindPak("pak0"), *pak1 = FindPak("pak1");
	ASSERT_TRUE(pak0 && pak1);
	EXPECT_STREQ(FS_ReferencedPakNames(), "");  // archives of the base game count once read

	FS_TouchFileInPak("vm/cgame.yvm");  // pak1 is searched first
	EXPECT_EQ(pak1->referenced, FS_CGAME_REF | FS_GENERAL_REF);
	fstest::ReadGameFile("scripts/x.shader");
	EXPECT_EQ(pak0->referenced, 0);  // scripts, configurations and texts set no bit
	fstest::ReadGameFile("vm/ui.yvm");
	EXPECT_EQ(pak0->referenced, FS_UI_REF | FS_GENERAL_REF);
	EXPECT_STREQ(FS_ReferencedPakNames(), "base/pak1 base/pak0");
	EXPECT_EQ(std::string(FS_ReferencedPakChecksums()),
	          std::to_string(pak1->checksum) + " " + std::to_string(pak0->checksum) + " ");

	FS_ClearPakReferences(FS_CGAME_REF);
	EXPECT_EQ(pak1->referenced, FS_GENERAL_REF);

	// An excluded archive serves files but is in none of the server's lists, and a touch
	// marks the next archive that holds the name.
	Cvar_Set2("fs_excludeReference", "other/x base/PAK1", true);
	EXPECT_TRUE(FS_ExcludeReference());
	EXPECT_TRUE(pak1->exclude);
	EXPECT_FALSE(pak0->exclude);
	EXPECT_EQ(fstest::ReadGameFile("gfx/x.tga"), "t");
	EXPECT_EQ(std::string(FS_LoadedPakChecksums(nullptr)), std::to_string(pak0->checksum));
	EXPECT_STREQ(FS_LoadedPakNames(), "pak0");
	EXPECT_STREQ(FS_ReferencedPakNames(), "base/pak0");
	FS_ClearPakReferences(0);
	EXPECT_EQ(pak0->referenced | pak1->referenced, 0);
	FS_TouchFileInPak("vm/cgame.yvm");
	EXPECT_EQ(pak0->referenced, FS_CGAME_REF | FS_GENERAL_REF);
	EXPECT_EQ(pak1->referenced, 0);
	EXPECT_FALSE(FS_FileIsInPAK("gfx/x.tga", nullptr, nullptr));  // only in the excluded one
	Cvar_Set2("fs_excludeReference", "", true);
	fstest::StopFS();

	const struct {
		const char *name;
		bool general;
	} refs[] = {{"maps/a.bsp", true},         {"a.CFG", false},         {"x.shaderx", false},
	            {"vm/ygame.yvm", false},      {"VM/YGAME.YVM", false},  {"levelshots/a.tga", false},
	            {"vm/cgame.yvm", true},       {"noext", true},          {"x.config", false}};
	for (const auto &c : refs)
		EXPECT_EQ(FS_GeneralRef(c.name), c.general) << c.name;
}

TEST(Pure, ServerListsHoldWholeEntriesOnly) {
	// A mod of 1200 archives: every one is referenced, and every list overflows 8192 bytes.
	const fstest::Roots r = fstest::MakeRoots("biglists");
	fstest::MakeBulkPk3s(r.base + "/m", 1200, 1);
	fstest::StartFS(r, "m");
	std::vector<int> sums;
	std::vector<std::string> names;
	for (searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
		if (sp->pack) {
			sums.push_back(sp->pack->checksum);
			names.push_back(sp->pack->pakBasename);
		}
	}
	ASSERT_EQ(sums.size(), 1200u);

	bool overflowed = false;
	const std::string loaded = FS_LoadedPakChecksums(&overflowed);
	const std::string loadedNames = FS_LoadedPakNames();
	const std::string refSums = FS_ReferencedPakChecksums();
	const std::string refNames = FS_ReferencedPakNames();
	EXPECT_TRUE(overflowed);
	for (const std::string *list : {&loaded, &loadedNames, &refSums, &refNames})
		EXPECT_LE(list->size(), 8191u);

	// Each list is a prefix of the archives in search order, of whole entries, and stops
	// only where the next entry would not have fitted.
	const auto checkSums = [&](const std::string &text, bool trailingSpace) {
		std::vector<std::string> words = fstest::Words(text);
		ASSERT_FALSE(words.empty());
		ASSERT_LT(words.size(), sums.size());
		EXPECT_EQ(trailingSpace, text.back() == ' ');
		for (size_t i = 0; i < words.size(); i++)
			EXPECT_EQ(words[i], std::to_string(sums[i])) << i;
		EXPECT_GT(text.size() + 1 + std::to_string(sums[words.size()]).size(), 8191u);
	};
	checkSums(loaded, false);
	checkSums(refSums, true);
	const auto checkNames = [&](const std::string &text, const std::string &prefix) {
		std::vector<std::string> words = fstest::Words(text);
		ASSERT_LT(words.size(), names.size());
		for (size_t i = 0; i < words.size(); i++)
			EXPECT_EQ(words[i], prefix + names[i]) << i;
		EXPECT_GT(text.size() + 1 + (prefix + names[words.size()]).size(), 8191u);
	};
	checkNames(loadedNames, "");
	checkNames(refNames, "m/");

	// The client pairs names and checksums by position (names beyond the checksums are
	// dropped): cut lists still pair correctly.
	FS_PureServerSetReferencedPaks(refSums.c_str(), refNames.c_str());
	EXPECT_EQ(fs_numServerReferencedPaks,
	          (int)std::min(fstest::Words(refNames).size(), fstest::Words(refSums).size()));
	char need[256];
	EXPECT_FALSE(FS_ComparePaks(need, sizeof(need), true));  // every one is here
	FS_PureServerSetReferencedPaks("", "");
	fstest::StopFS();
}

TEST(Pure, ComparePaksListsWhatIsMissing) {
	const fstest::Roots r = fstest::MakeRoots("compare");
	MakePk3(r.baseGame() + "/have.pk3", {"a.txt=a"});
	WriteFile(r.home + "/mod/old.pk3", "a different file of that name");
	fstest::StartFS(r);
	const int have = FindPak("have")->checksum;
	const std::string sums = std::to_string(have) + " 222 333 444 555 666 777";
	FS_PureServerSetReferencedPaks(sums.c_str(), "base/have mod/new mod/old basey3/pak3 ../evil mod/a@b /abs");

	char buf[1024];
	{
		fstest::Capture cap;
		ASSERT_TRUE(FS_ComparePaks(buf, sizeof(buf), true));
		EXPECT_NE(cap.text().find("Invalid download name:^7 ../evil\n"), std::string::npos);
		EXPECT_NE(cap.text().find("Invalid download name:^7 mod/a@b\n"), std::string::npos);
		EXPECT_NE(cap.text().find("Invalid download name:^7 /abs\n"), std::string::npos);
	}
	const std::string pairs = "@mod/new.pk3@mod/new.pk3@mod/old.pk3@mod/old." + Hex8(333) + ".pk3";
	EXPECT_EQ(std::string(buf), pairs);
	ASSERT_TRUE(FS_ComparePaks(buf, sizeof(buf), false));
	EXPECT_STREQ(buf, "mod/new.pk3\nmod/old.pk3 (local file exists with wrong checksum)\n");

	// A pair is whole or not at all; one that reaches size - 1 is taken out too.
	const size_t first = strlen("@mod/new.pk3@mod/new.pk3");
	ASSERT_TRUE(FS_ComparePaks(buf, (int)first + 10, true));
	EXPECT_EQ(std::string(buf), "@mod/new.pk3@mod/new.pk3");
	EXPECT_FALSE(FS_ComparePaks(buf, (int)first + 1, true));
	EXPECT_STREQ(buf, "");

	// The downloaded archive is checked against the referenced checksums.
	EXPECT_TRUE(FS_CompareZipChecksum((r.baseGame() + "/have.pk3").c_str()));
	EXPECT_FALSE(FS_CompareZipChecksum((r.home + "/mod/old.pk3").c_str()));  // not even an archive

	// No referenced archive: false, the buffer untouched.
	FS_PureServerSetReferencedPaks("", "");
	strcpy(buf, "keep");
	EXPECT_FALSE(FS_ComparePaks(buf, sizeof(buf), true));
	EXPECT_STREQ(buf, "keep");
	EXPECT_FALSE(FS_CompareZipChecksum((r.baseGame() + "/have.pk3").c_str()));

	// Names beyond the checksums are dropped; an over-long name is a drop error.
	FS_PureServerSetReferencedPaks("1 2", "mod/x mod/y mod/z");
	EXPECT_EQ(fs_numServerReferencedPaks, 2);
	const std::string longName = "mod/" + std::string(243, 'n');
	const std::string names = "mod/ok " + longName;  // built outside: the error unwinds past the call
	EXPECT_EQ(FS_ERROR_LEVEL(FS_PureServerSetReferencedPaks("1 2", names.c_str())), 1);
	FS_PureServerSetReferencedPaks("", "");
	EXPECT_EQ(fs_numServerReferencedPaks, 0);
	FS_PureServerSetReferencedPaks("1", ("mod/" + std::string(242, 'n')).c_str());  // 246 is allowed
	EXPECT_EQ(fs_numServerReferencedPaks, 1);
	FS_PureServerSetReferencedPaks("", "");
	fstest::StopFS();

	const struct {
		const char *name, *base;
		int count;
		bool stock;
	} stock[] = {{"basey3/pak8", "basey3", 9, true},       {"missionpack/pak4", "missionpack", 4, false},
	             {"missionpack/pak3", "missionpack", 4, true}, {"BASEY3\\PAK0", "basey3", 9, true},
	             {"basey3/pak9", "basey3", 10, false},     {"basey3/pak01", "basey3", 9, false}};
	for (const auto &c : stock)
		EXPECT_EQ(FS_TaviPak(c.name, c.base, c.count), c.stock) << c.name;
}

TEST(Pure, ReorderMovesEachArchiveOnceAndAnEmptyListRestartsOnce) {
	const fstest::Roots r = fstest::MakeRoots("reorder");
	for (const char *n : {"pak0", "pak1", "pak2", "pak3"})
		MakePk3(r.baseGame() + "/" + n + ".pk3", {std::string("x.txt=") + n});  // the contents make the checksum
	fstest::StartFS(r);
	const std::vector<std::string> natural = {"pak3", "pak2", "pak1", "pak0"};
	ASSERT_EQ(fstest::PakOrder(), natural);
	const int c0 = FindPak("pak0")->checksum, c1 = FindPak("pak1")->checksum;
	const std::string list = std::to_string(c1) + " 12345 " + std::to_string(c0) + " " + std::to_string(c1);
	FS_PureServerSetLoadedPaks(list.c_str(), "pak1 nothere pak0 pak1");
	FS_ReorderPurePaks();
	EXPECT_TRUE(fs_reordered);
	EXPECT_EQ(fstest::PakOrder(), (std::vector<std::string>{"pak1", "pak0", "pak3", "pak2"}));

	const auto restarts = [](const char *sums) {
		fstest::Capture cap;
		FS_PureServerSetLoadedPaks(sums, "");
		const std::string t = cap.text();
		int n = 0;
		for (size_t at = 0; (at = t.find("----- FS_Startup -----", at)) != std::string::npos; at++)
			n++;
		return n;
	};
	EXPECT_EQ(restarts(""), 1);
	EXPECT_EQ(fstest::PakOrder(), natural);
	EXPECT_EQ(restarts(""), 0);
	fstest::StopFS();
}

TEST(Pure, ClientAnswer) {
	const fstest::Roots r = fstest::MakeRoots("cp");
	MakePk3(r.baseGame() + "/pak0.pk3", {"vm/cgame.yvm=c"});
	MakePk3(r.baseGame() + "/pak1.pk3", {"vm/ui.yvm=u", "maps/m.bsp=m"});
	MakePk3(r.baseGame() + "/pak2.pk3", {"gfx/a.tga=a", "b.cfg=b"});
	fstest::StartFS(r);
	const int feed = 0x5eed;
	FS_Restart(feed);  // the pure checksums are seeded with the feed
	const int p0 = FindPak("pak0")->pure_checksum, p1 = FindPak("pak1")->pure_checksum,
	          p2 = FindPak("pak2")->pure_checksum;
	const auto num = [](int v) { return std::to_string(v) + " "; };

	fstest::ReadGameFile("b.cfg");  // no bit
	EXPECT_EQ(std::string(FS_ReferencedPakPureChecksums(1000)), "@ " + num(feed));
	fstest::ReadGameFile("gfx/a.tga");
	EXPECT_EQ(std::string(FS_ReferencedPakPureChecksums(1000)), "@ " + num(p2) + num(feed ^ p2 ^ 1));
	fstest::ReadGameFile("vm/cgame.yvm");
	fstest::ReadGameFile("vm/ui.yvm");
	EXPECT_EQ(std::string(FS_ReferencedPakPureChecksums(1000)),
	          num(p0) + num(p1) + "@ " + num(p2) + num(p1) + num(p0) + num(feed ^ p2 ^ p1 ^ p0 ^ 3));

	// The general entry that crosses the limit is shown but not counted, and the text is cut.
	const std::string head = num(p0) + num(p1) + "@ " + num(p2);
	const int maxLength = (int)head.size() + 1;
	const std::string full = head + num(p1) + num(feed ^ p2 ^ 1);
	fstest::Capture cap;
	EXPECT_EQ(std::string(FS_ReferencedPakPureChecksums(maxLength)), full.substr(0, maxLength));
	EXPECT_NE(cap.text().find("Pure checksum list is too long (" + std::to_string(full.size()) + ")"),
	          std::string::npos);
	fstest::StopFS();
}

TEST(Pure, LocalPureList) {
	const fstest::Roots r = fstest::MakeRoots("local");
	fstest::StartFS(r);
	EXPECT_TRUE(FS_IsPureChecksum(1234));  // no archive at all: nothing to hold against
	fstest::StopFS();

	MakePk3(r.baseGame() + "/pak0.pk3", {"maps/m.bsp=m"});
	fstest::StartFS(r);
	const int pure = FindPak("pak0")->pure_checksum;
	EXPECT_TRUE(FS_IsPureChecksum(pure));
	EXPECT_FALSE(FS_IsPureChecksum(pure + 1));

	// 20481 archives overflow the list: it then vouches for no checksum at all.
	std::vector<pack_t> paks(FS_MAX_PURE_CHECKSUMS + 1);
	std::vector<searchpath_t> chain(paks.size());
	for (size_t i = 0; i < paks.size(); i++) {
		paks[i].pure_checksum = pure;
		chain[i].pack = &paks[i];
		chain[i].next = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
	}
	searchpath_t *saved = fs_searchpaths;
	fs_searchpaths = &chain[0];
	{
		fstest::Capture cap;
		FS_SetPureList();
		EXPECT_NE(cap.text().find("Pure checksums overflowed.\n"), std::string::npos);
	}
	fs_searchpaths = saved;
	EXPECT_FALSE(FS_IsPureChecksum(pure));
	EXPECT_FALSE(FS_IsPureChecksum(0));
	FS_SetPureList();
	EXPECT_TRUE(FS_IsPureChecksum(pure));

	int sum = 0;
	char name[FS_GAMEDIR_SIZE] = "";
	EXPECT_TRUE(FS_FileIsInPAK("//\\maps/M.bsp", &sum, name));
	EXPECT_EQ(sum, pure);
	EXPECT_STREQ(name, "base/pak0");
	EXPECT_FALSE(FS_FileIsInPAK("x/../maps/m.bsp", nullptr, nullptr));
	EXPECT_FALSE(FS_FileIsInPAK("maps/none.bsp", nullptr, nullptr));
	EXPECT_EQ(FS_ERROR_LEVEL(FS_FileIsInPAK(nullptr, nullptr, nullptr)), 2);
	EXPECT_EQ(fstest::lastFatal, "FS_FOpenFileRead: NULL 'filename' parameter passed");
	fstest::StopFS();
}
