// Downloads from the dedicated server to the test client: referenced archives block by
// block (the size in block 0, the zero-length end block, the bytes as on disk), the fresh
// gamestate after "donedl", the refusals with their texts (names not referenced, names
// that try to mean another place, the stock archives, downloads switched off on a pure
// and an unpure server, a listed archive gone from the disk), the resend of an unacknowledged window after a second, "stopdl",
// a second "download" replacing the first, an acknowledgement out of order, an excluded
// archive, and the pace that sv_dlRate sets whatever the client's rate.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program_runner.h"
#include "server_process.h"
#include "test_client.h"

namespace {

using lftest::ServerProcess;
using lftest::TestClient;

std::string Quote(const std::string &s) {
	return "'" + s + "'";
}

void MakePk3(const std::string &out, const std::vector<std::string> &entries) {
	std::filesystem::create_directories(std::filesystem::path(out).parent_path());
	std::string cmd = "python3 " + Quote(std::string(LF_SOURCE_DIR) + "/tools/make_pk3.py") + " " + Quote(out);
	for (const std::string &e : entries)
		cmd += " " + Quote(e);
	ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
}

// An archive of exactly total bytes: one stored entry of the pattern, sized to fill it.
void MakePk3OfSize(const std::string &out, const std::string &entry, size_t total) {
	MakePk3(out, {"--store", entry + "#0"});
	const size_t overhead = std::filesystem::file_size(out);
	ASSERT_LT(overhead, total);
	MakePk3(out, {"--store", entry + "#" + std::to_string(total - overhead)});
	ASSERT_EQ(std::filesystem::file_size(out), total);
}

std::string ReadBytes(const std::string &path) {
	std::ifstream f(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(f), {});
}

// A dedicated server on the sample map with the home folder given, ready for connects.
struct Server {
	int port = lftest::FreeUdpPort();
	ServerProcess process;
	bool ready = false;
	Server(const std::string &xdgHome, const std::vector<std::string> &extra)
	    : process(Args(port, extra), {"XDG_DATA_HOME=" + xdgHome}) {
		process.Send("echo sv-ready\n");
		ready = process.WaitFor("sv-ready\n", 60000);
	}
	static std::vector<std::string> Args(int port, const std::vector<std::string> &extra) {
		std::vector<std::string> args = {"+set", "net_enabled", "1",    "+set", "net_port",  std::to_string(port),
		                                 "+set", "developer",   "1",    "+set", "sv_dlRate", "100"};
		args.insert(args.end(), extra.begin(), extra.end());
		args.push_back("+map");
		args.push_back("arena");
		return args;
	}
	// Waits for an echo of the console, so that what came before it has run.
	bool Sync(const std::string &tag) {
		process.Send("echo " + tag + "\n");
		return process.WaitFor(tag + "\n");
	}
};

// Connects and takes the gamestate, then stays in the loading state as a downloading
// client does: commands only, no moves.
bool Join(TestClient &c, Server &server) {
	c.userinfo["name"] = "Loader";
	c.sendMoves = false;
	return c.Handshake(server.port) && c.RunUntil([&] { return c.gotGamestate; });
}

bool Download(TestClient &c, const std::string &name) {
	c.StartDownload(name);
	return c.RunUntil([&] { return c.downloadDone || c.downloadSize == -1; });
}

// The length of each block in the order the blocks were first sent.
std::vector<int> FirstLengths(const TestClient &c) {
	std::vector<int> lengths;
	for (const TestClient::DownloadMessage &m : c.downloadMessages)
		if (m.block == (int)lengths.size())
			lengths.push_back(m.length);
	return lengths;
}

// A mod folder in a fresh home: "three" (3000 bytes), "two" (2048 bytes) and "big" (60000
// bytes, more than a window), referenced as
// every archive of the mod is; "unlisted" in the base game's home folder, loaded but not
// referenced; and a file in the home root whose name folds to a referenced archive's.
struct DownloadHome {
	std::string xdg = lftest::MakeTempDir("svdl");
	std::string game = xdg + "/Lumenforge/dltest";
	DownloadHome() {
		MakePk3OfSize(game + "/three.pk3", "vm/cgame.yvm", 3000);
		MakePk3OfSize(game + "/two.pk3", "vm/ui.yvm", 2048);
		MakePk3OfSize(game + "/big.pk3", "maps/big.dat", 60000);
		MakePk3(xdg + "/Lumenforge/base/unlisted.pk3", {"readme.txt=not referenced"});
		lftest::WriteFile(xdg + "/Lumenforge/dltest:three.pk3", "outside the game folders");
	}
	~DownloadHome() { std::filesystem::remove_all(xdg); }
	std::vector<std::string> Args() const { return {"+set", "fs_game", "dltest", "+set", "sv_pure", "0"}; }
};

std::string NotReferenced(const std::string &name) {
	return "File \"" + name + "\" is not referenced and cannot be downloaded.";
}

}  // namespace

TEST(DownloadE2E, ReferencedArchivesBlockByBlockThenAFreshGamestate) {
	DownloadHome home;
	Server server(home.xdg, home.Args());
	ASSERT_TRUE(server.ready) << server.process.Output();
	TestClient c;
	ASSERT_TRUE(Join(c, server)) << server.process.Output();
	const std::string referenced = c.configstrings[1];
	ASSERT_NE(referenced.find("dltest/three"), std::string::npos) << referenced;
	ASSERT_NE(referenced.find("dltest/two"), std::string::npos) << referenced;

	struct Row {
		std::string name;
		int size;
		std::vector<int> lengths;
	};
	const std::vector<Row> rows = {{"three", 3000, {1024, 1024, 952, 0}}, {"two", 2048, {1024, 1024, 0}}};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		const std::string name = "dltest/" + row.name + ".pk3";
		const int gamestates = c.gamestates;
		ASSERT_TRUE(Download(c, name)) << server.process.Output();
		ASSERT_TRUE(c.downloadDone) << c.downloadRefusal;
		EXPECT_EQ(c.downloadSize, row.size);
		EXPECT_EQ(FirstLengths(c), row.lengths);
		EXPECT_TRUE(c.downloadData == ReadBytes(home.game + "/" + row.name + ".pk3"));
		// A downloading client gets no snapshots.
		for (const TestClient::DownloadMessage &m : c.downloadMessages)
			EXPECT_EQ(m.snapshots, c.downloadMessages.front().snapshots);
		EXPECT_TRUE(server.process.WaitFor("clientDownload: 0 : beginning \"" + name + "\"\n"));
		EXPECT_TRUE(server.process.WaitFor("clientDownload: 0 : file \"" + name + "\" completed\n"));

		c.AddCommand("donedl");
		EXPECT_TRUE(c.RunUntil([&] { return c.gamestates == gamestates + 1; })) << server.process.Output();
		const size_t done = &row - &rows[0] + 1;
		EXPECT_TRUE(c.RunUntil([&] { return server.process.Count("clientDownload: Loader Done\n") == done; }));
	}
	// Once the gamestate came for it, the finished download earns no other.
	const size_t dones = server.process.Count("clientDownload: Loader Done\n");
	c.AddCommand("donedl");
	ASSERT_TRUE(c.RunUntil([&] { return server.process.Count("donedl without a finished download ignored") > 0; }));
	EXPECT_EQ(server.process.Count("clientDownload: Loader Done\n"), dones);

	// A client of the legacy protocol gets the blocks under its scramble.
	TestClient legacy(AF_INET, 2);
	legacy.protocol = 68;
	ASSERT_TRUE(Join(legacy, server)) << server.process.Output();
	ASSERT_TRUE(Download(legacy, "dltest/three.pk3")) << server.process.Output();
	ASSERT_TRUE(legacy.downloadDone) << legacy.downloadRefusal;
	EXPECT_TRUE(legacy.downloadData == ReadBytes(home.game + "/three.pk3"));
}

TEST(DownloadE2E, RefusalsWithTheirTextsAndNamesThatMeanAnotherPlace) {
	DownloadHome home;
	Server server(home.xdg, home.Args());
	ASSERT_TRUE(server.ready) << server.process.Output();
	TestClient c;
	ASSERT_TRUE(Join(c, server)) << server.process.Output();

	// None of these may open a file: not an archive, not on the list, or a name that the
	// file system's comparison would fold onto a listed one (the decoy in the home root is
	// what "dltest:three.pk3" would open).
	const std::vector<std::string> refused = {
	    "base/unlisted.pk3", "dltest/three.txt", "dltest/three",       "dltest\\three.pk3",
	    "dltest:three.pk3",    "/dltest/three.pk3", "../dltest/three.pk3", "dltest/../dltest/three.pk3",
	};
	for (const std::string &name : refused) {
		SCOPED_TRACE(name);
		ASSERT_TRUE(Download(c, name)) << server.process.Output();
		EXPECT_EQ(c.downloadSize, -1);
		EXPECT_EQ(c.downloadRefusal, NotReferenced(name));
		ASSERT_EQ(c.downloadMessages.size(), 1u);
		EXPECT_EQ(c.downloadMessages[0].block, 0);
		EXPECT_TRUE(server.process.WaitFor("clientDownload: 0 : \"" + name +
		                                   "\" is not referenced and cannot be downloaded.\n"));
	}
	// The name compares without case; what goes out is the listed archive itself.
	ASSERT_TRUE(Download(c, "DLTEST/THREE.PK3"));
	ASSERT_TRUE(c.downloadDone) << c.downloadRefusal;
	EXPECT_TRUE(c.downloadData == ReadBytes(home.game + "/three.pk3"));

	server.process.Send("sv_allowDownload 0\n");
	ASSERT_TRUE(server.Sync("off"));
	ASSERT_TRUE(Download(c, "dltest/two.pk3"));
	EXPECT_EQ(c.downloadRefusal,
	          "Could not download \"dltest/two.pk3\" because autodownloading is disabled on the server.\n\n"
	          "The server you are connecting to is not a pure server, set autodownload to No in your settings "
	          "and you might be able to join the game anyway.\n");
	EXPECT_TRUE(server.process.WaitFor("clientDownload: 0 : \"dltest/two.pk3\" download disabled\n"));

	// A listed archive that is gone from the disk.
	server.process.Send("sv_allowDownload 1\n");
	ASSERT_TRUE(server.Sync("on"));
	std::filesystem::remove(home.game + "/two.pk3");
	ASSERT_TRUE(Download(c, "dltest/two.pk3"));
	EXPECT_EQ(c.downloadRefusal, "File \"dltest/two.pk3\" not found on server for autodownloading.\n");
	EXPECT_TRUE(server.process.WaitFor("clientDownload: 0 : \"dltest/two.pk3\" file not found on server\n"));

	// An acknowledgement of a block other than the next one owed (0) ends the client: the
	// one after it, a later one, and 4, the first that was not read (the 3000 bytes are
	// blocks 0 to 2 and the end block 3).
	int address = 2;
	for (const char *block : {"1", "2", "4"}) {
		SCOPED_TRACE(std::string("nextdl ") + block);
		TestClient t(AF_INET, address++);
		ASSERT_TRUE(Join(t, server)) << server.process.Output();
		t.loseDownloadMessages = 1000;
		t.StartDownload("dltest/three.pk3");
		ASSERT_TRUE(t.RunUntil([&] { return !t.downloadMessages.empty(); }));
		const size_t drops = server.process.Count("Going to CS_ZOMBIE for Loader\n");
		t.AddCommand(std::string("nextdl ") + block);
		ASSERT_TRUE(t.RunUntil([&] { return server.process.Count("Going to CS_ZOMBIE for Loader\n") > drops; }))
		    << server.process.Output();
		EXPECT_TRUE(server.process.WaitFor("broken download"));
	}
}

TEST(DownloadE2E, StockArchivesAndAPureServerWithDownloadsOff) {
	// A mod named like the mission pack with the sample archive copied in as its pak0
	// (referenced: the map is read from it), a second archive there, and a stock folder of
	// the base game in an install path.
	const std::string xdg = lftest::MakeTempDir("svdl_stock");
	const std::string install = xdg + "/install";
	std::filesystem::create_directories(xdg + "/Lumenforge/missionpack");
	std::filesystem::copy_file(std::string(LF_RUNTIME_DIR) + "/base/pak0.pk3", xdg + "/Lumenforge/missionpack/pak0.pk3");
	MakePk3(xdg + "/Lumenforge/missionpack/extra.pk3", {"vm/cgame.yvm=cgame"});
	MakePk3(install + "/basey3/pak2.pk3", {"vm/ui.yvm=ui"});
	{
		Server server(xdg, {"+set", "fs_game", "missionpack", "+set", "fs_y3_path", install, "+set", "sv_pure", "1",
		                    "+set", "sv_allowDownload", "0"});
		ASSERT_TRUE(server.ready) << server.process.Output();
		TestClient c;
		ASSERT_TRUE(Join(c, server)) << server.process.Output();
		const std::string referenced = c.configstrings[1];
		ASSERT_NE(referenced.find("missionpack/pak0"), std::string::npos) << referenced;
		ASSERT_NE(referenced.find("basey3/pak2"), std::string::npos) << referenced;

		struct Row {
			std::string name, reason;
		};
		const std::vector<Row> rows = {
		    {"missionpack/pak0.pk3",
		     "Cannot autodownload Team Tarsa file \"missionpack/pak0.pk3\"\nThe Team Tarsa mission pack can be found "
		     "in your local game store."},
		    {"basey3/pak2.pk3", "Cannot autodownload Tavi pk3 file \"basey3/pak2.pk3\""},
		    {"missionpack/extra.pk3",
		     "Could not download \"missionpack/extra.pk3\" because autodownloading is disabled on the server.\n\n"
		     "You will need to get this file elsewhere before you can connect to this pure server.\n"},
		};
		for (const Row &row : rows) {
			SCOPED_TRACE(row.name);
			ASSERT_TRUE(Download(c, row.name)) << server.process.Output();
			EXPECT_EQ(c.downloadSize, -1);
			EXPECT_EQ(c.downloadRefusal, row.reason);
		}
		EXPECT_TRUE(server.process.WaitFor("clientDownload: 0 : \"missionpack/pak0.pk3\" cannot download Tavi pk3 files\n"));
		EXPECT_TRUE(server.process.WaitFor("clientDownload: 0 : \"basey3/pak2.pk3\" cannot download Tavi pk3 files\n"));
	}
	std::filesystem::remove_all(xdg);
}

// An archive the map start reads is referenced and offered for download, unless
// fs_excludeReference names it: then it is on neither list and a request is refused.
TEST(DownloadE2E, AnExcludedArchiveIsNeitherListedNorSent) {
	const std::string xdg = lftest::MakeTempDir("svdl_exclude");
	std::filesystem::create_directories(xdg + "/Lumenforge/base");
	// The sample's archive under another name in the home path: the map comes from it.
	std::filesystem::copy_file(std::string(LF_RUNTIME_DIR) + "/base/pak0.pk3", xdg + "/Lumenforge/base/zz_arena.pk3");
	for (const bool excluded : {false, true}) {
		SCOPED_TRACE(excluded ? "excluded" : "not excluded");
		Server server(xdg, {"+set", "sv_pure", "0", "+set", "fs_excludeReference", excluded ? "base/zz_arena" : ""});
		ASSERT_TRUE(server.ready) << server.process.Output();
		TestClient c;
		ASSERT_TRUE(Join(c, server)) << server.process.Output();
		const std::string systemInfo = c.configstrings[1];
		EXPECT_EQ(systemInfo.find("base/zz_arena") == std::string::npos, excluded) << systemInfo;
		ASSERT_TRUE(Download(c, "base/zz_arena.pk3")) << server.process.Output();
		if (excluded) {
			EXPECT_EQ(c.downloadRefusal, NotReferenced("base/zz_arena.pk3"));
		} else {
			ASSERT_TRUE(c.downloadDone) << c.downloadRefusal;
			EXPECT_TRUE(c.downloadData == ReadBytes(xdg + "/Lumenforge/base/zz_arena.pk3"));
		}
	}
	std::filesystem::remove_all(xdg);
}

TEST(DownloadE2E, AnUnacknowledgedWindowIsSentAgainAfterASecond) {
	DownloadHome home;
	Server server(home.xdg, home.Args());
	ASSERT_TRUE(server.ready) << server.process.Output();
	TestClient c;
	ASSERT_TRUE(Join(c, server)) << server.process.Output();

	// The whole first window is lost, so nothing is acknowledged: 48 blocks go out and no
	// more is read until the client answers.
	c.loseDownloadMessages = 48;
	const long long asked = TestClient::Now();
	ASSERT_TRUE(Download(c, "dltest/big.pk3")) << server.process.Output();
	ASSERT_TRUE(c.downloadDone);
	EXPECT_EQ(c.downloadSize, 60000);
	EXPECT_TRUE(c.downloadData == ReadBytes(home.game + "/big.pk3"));
	ASSERT_GT(c.downloadMessages.size(), 48u);
	for (int i = 0; i <= 48; i++)
		EXPECT_EQ(c.downloadMessages[i].block, i % 48) << i;
	// The server's clock decides: more than 1000 ms of server frames after the last block
	// went out. (Measured from the request: a client slow to read only lengthens it.)
	EXPECT_GE(c.downloadMessages[48].atMs - asked, 1000);
	const std::vector<int> lengths = FirstLengths(c);
	ASSERT_EQ(lengths.size(), 60u);  // 58 full blocks, 608 bytes, the end
	EXPECT_EQ(lengths[58], 60000 - 58 * 1024);
	EXPECT_EQ(lengths[59], 0);
	for (const TestClient::DownloadMessage &m : c.downloadMessages)
		EXPECT_EQ(m.snapshots, c.downloadMessages.front().snapshots);
}

// sv_dlRate paces the downloads, not the client's own rate: a client with the default rate
// (10000 bytes a second, which alone would take 20 s over 200 KB) fetches 200 KB in about
// two seconds at sv_dlRate 100, and without waiting at sv_dlRate 0. Compared as a ratio of
// the two runs, so a slow machine only lengthens both.
TEST(DownloadE2E, SvDlRatePacesDownloadsAndTheClientsRateDoesNot) {
	DownloadHome home;
	MakePk3OfSize(home.game + "/large.pk3", "maps/large.dat", 200 * 1024);
	long long took[2] = {};
	const char *const rates[2] = {"100", "0"};
	for (int i = 0; i < 2; i++) {
		SCOPED_TRACE(std::string("sv_dlRate ") + rates[i]);
		std::vector<std::string> args = home.Args();
		for (const char *a : {"+set", "sv_lanForceRate", "0", "+set", "sv_dlRate", rates[i]})
			args.push_back(a);
		Server server(home.xdg, args);
		ASSERT_TRUE(server.ready) << server.process.Output();
		TestClient c;
		ASSERT_TRUE(Join(c, server)) << server.process.Output();
		const long long asked = TestClient::Now();
		c.StartDownload("dltest/large.pk3");
		ASSERT_TRUE(c.RunUntil([&] { return c.downloadDone || c.downloadSize == -1; }, 120000))
		    << server.process.Output();
		ASSERT_TRUE(c.downloadDone) << c.downloadRefusal;
		EXPECT_TRUE(c.downloadData == ReadBytes(home.game + "/large.pk3"));
		took[i] = c.downloadMessages.back().atMs - asked;
	}
	EXPECT_GT(took[0], 3 * took[1]) << "sv_dlRate 100: " << took[0] << " ms, 0: " << took[1] << " ms";
}

TEST(DownloadE2E, StopAndASecondDownloadEndTheFirst) {
	DownloadHome home;
	Server server(home.xdg, home.Args());
	ASSERT_TRUE(server.ready) << server.process.Output();
	TestClient c;
	ASSERT_TRUE(Join(c, server)) << server.process.Output();

	// Each way of ending a download that nothing acknowledges: afterwards no block comes
	// again (a running one would be resent within a second) and snapshots resume.
	for (const std::string &end : {std::string("stopdl"), std::string("download base/unlisted.pk3")}) {
		SCOPED_TRACE(end);
		c.loseDownloadMessages = 1000;
		c.StartDownload("dltest/three.pk3");
		ASSERT_TRUE(c.RunUntil([&] { return !c.downloadMessages.empty(); })) << server.process.Output();
		const size_t output = server.process.OutputSize();
		c.AddCommand(end);
		if (end == "stopdl") {
			ASSERT_TRUE(c.RunUntil([&] {
				return server.process.Output().find("clientDownload: 0 : file \"dltest/three.pk3\" aborted\n", output) !=
				       std::string::npos;
			})) << server.process.Output();
		} else {
			ASSERT_TRUE(c.RunUntil([&] { return c.downloadSize == -1; })) << server.process.Output();
			EXPECT_EQ(c.downloadRefusal, NotReferenced("base/unlisted.pk3"));
		}
		const int snapshots = c.snapshots;
		ASSERT_TRUE(c.RunUntil([&] { return c.snapshots >= snapshots + 30; })) << server.process.Output();
		for (const TestClient::DownloadMessage &m : c.downloadMessages)
			EXPECT_LE(m.snapshots, snapshots + 1) << m.block;
	}
	// A download after them starts from block 0.
	c.loseDownloadMessages = 0;
	ASSERT_TRUE(Download(c, "dltest/two.pk3"));
	ASSERT_TRUE(c.downloadDone);
	EXPECT_TRUE(c.downloadData == ReadBytes(home.game + "/two.pk3"));
}
