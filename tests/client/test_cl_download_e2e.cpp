// Downloads end to end on the real programs: a dedicated server whose mod folder holds an
// archive the client program lacks. Over UDP the client fetches it block by block, checks
// it, restarts its file system, says "donedl" and enters the game; through the server's
// download address (the HTTP handler of download_fixture.h) it leaves the server for the
// transfer and connects again; and the cl_dlURL template fetches a map by command, a 404
// printing its response code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_program.h"
#include "download_fixture.h"

namespace {

using lftest::ClientProgram;
using lftest::ServerProcess;

bool Has(const std::string &text, const std::string &part) {
	return text.find(part) != std::string::npos;
}

// A dedicated server on the sample map with the mod "dlmod", whose archive extra.pk3 is
// in the server's home path only.
struct ModServer {
	std::string xdg = lftest::MakeTempDir("cldl-e2e");
	std::string archive = xdg + "/Lumenforge/dlmod/extra.pk3";
	int port = lftest::FreeUdpPort();
	std::unique_ptr<ServerProcess> process;
	bool ready = false;
	explicit ModServer(const std::vector<std::string> &extra) {
		dltest::MakePk3(archive, {"--store", "docs/extra.txt#5000"});
		std::vector<std::string> args = {"+set", "net_enabled", "1",        "+set", "net_port", std::to_string(port),
		                                 "+set", "developer",   "1",        "+set", "sv_pure",  "0",
		                                 "+set", "fs_game",     "dlmod",    "+set", "sv_allowDownload", "1"};
		args.insert(args.end(), extra.begin(), extra.end());
		args.insert(args.end(), {"+map", "arena"});
		process = std::make_unique<ServerProcess>(args, std::vector<std::string>{"XDG_DATA_HOME=" + xdg});
		process->Send("echo sv-ready\n");
		ready = process->WaitFor("sv-ready\n", 60000);
	}
	~ModServer() {
		process.reset();
		std::filesystem::remove_all(xdg);
	}
};

// The client connects, fetches the archive and plays: the state reaches 8 on the mod.
void ExpectFetchedAndPlaying(ClientProgram &client, ModServer &server) {
	const std::string got = client.home + "/Lumenforge/dlmod/extra.pk3";
	EXPECT_TRUE(client.process.WaitFor("Need paks: @dlmod/extra.pk3@dlmod/extra.pk3\n")) << client.process.Output();
	const std::string out = client.AskUntil("clientInfo", "State: 8\n", 60000);
	ASSERT_TRUE(Has(out, "State: 8\n")) << client.process.Output() << server.process->Output();
	EXPECT_TRUE(dltest::ReadBytes(got) == dltest::ReadBytes(server.archive));
	EXPECT_FALSE(dltest::Exists(got + ".tmp"));
	// The archive is in the client's search path now.
	EXPECT_TRUE(Has(client.Ask("which docs/extra.txt"), "extra.pk3")) << client.process.Output();
}

}  // namespace

TEST(ClientDownloadE2E, TheClientFetchesAMissingArchiveOverUdpAndPlays) {
	ModServer server({"+set", "sv_dlRate", "0"});
	ASSERT_TRUE(server.ready) << server.process->Output();
	ClientProgram client({});
	client.Ask("connect 127.0.0.1:" + std::to_string(server.port));
	ExpectFetchedAndPlaying(client, server);
	EXPECT_TRUE(server.process->WaitFor("clientDownload: 0 : file \"dlmod/extra.pk3\" completed\n"));
	EXPECT_TRUE(server.process->WaitFor("clientDownload: Tester Done\n")) << server.process->Output();
	EXPECT_TRUE(server.process->WaitFor("Going from CS_CONNECTED to CS_PRIMED for Tester\n"));
}

TEST(ClientDownloadE2E, TheClientFetchesFromTheServersAddressAndComesBack) {
	// The handler serves the server's home path: its "dlmod/extra.pk3" is the archive.
	std::unique_ptr<dltest::HttpHandler> http;
	std::string root = lftest::MakeTempDir("cldl-site");
	http = std::make_unique<dltest::HttpHandler>(root);
	ASSERT_GT(http->port, 0) << http->process->Output();
	ModServer server({"+set", "sv_dlURL", http->Url() + "/"});
	ASSERT_TRUE(server.ready) << server.process->Output();
	std::filesystem::create_directories(root + "/dlmod");
	std::filesystem::copy_file(server.archive, root + "/dlmod/extra.pk3");

	ClientProgram client({});
	client.Ask("connect 127.0.0.1:" + std::to_string(server.port));
	ASSERT_TRUE(client.process.WaitFor("URL: " + http->Url() + "/dlmod/extra.pk3\n")) << client.process.Output();
	ExpectFetchedAndPlaying(client, server);
	EXPECT_TRUE(http->process->WaitFor("request /dlmod/extra.pk3 ua=Lumenforge 0.5.0 referer=lfY3://127.0.0.1\n"))
	    << http->process->Output();
	// It left the server for the transfer and came back: two connections, no block sent.
	EXPECT_TRUE(server.process->WaitFor("disconnected")) << server.process->Output();
	EXPECT_FALSE(server.process->Contains("clientDownload: 0 : beginning"));
	std::filesystem::remove_all(root);
}

TEST(ClientDownloadE2E, DlMapFromTheTemplate) {
	const std::string root = lftest::MakeTempDir("cldl-maps");
	dltest::MakePk3(root + "/e2emap.pk3", {"maps/e2emap.bsp=not drawn here"});
	dltest::HttpHandler http(root);
	ASSERT_GT(http.port, 0) << http.process->Output();
	ClientProgram client({"+set", "cl_dlURL", http.Url() + "/%1"});
	client.Ask("dlMap e2emap");
	ASSERT_TRUE(client.process.WaitFor("base/e2emap.pk3 downloaded\n")) << client.process.Output();
	EXPECT_TRUE(dltest::ReadBytes(client.home + "/Lumenforge/base/e2emap.pk3") ==
	            dltest::ReadBytes(root + "/e2emap.pk3"));
	EXPECT_TRUE(Has(client.Ask("which maps/e2emap.bsp"), "e2emap.pk3")) << client.process.Output();

	client.Ask("dlMap missing");
	EXPECT_TRUE(client.process.WaitFor("Download Error: HTTP response code said error Code: 404\n"))
	    << client.process.Output();
	EXPECT_FALSE(dltest::Exists(client.home + "/Lumenforge/base/missing.pk3"));
	std::filesystem::remove_all(root);
}
