// Downloads in the test's own process, against a loopback scripted server that references
// archives the client lacks and plays the server's download side block by block, and the
// HTTP(S) handler of download_fixture.h for the transfers from the server's download
// address and from the cl_dlURL template: the way chosen by the client's and the server's
// flags, the blocks and their faults, the checksum test, the archive signature, the reply
// header's file name, the map check, the name beside an existing archive, Escape, and the
// automatic map download.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "download_fixture.h"
#include "core/keys.h"
#include "engine_fixture.h"
#include "vm/vm.h"

namespace {

using lftest::ScriptedServer;

constexpr int kNoSize = INT_MIN;

std::string Home(const std::string &rel) {
	return cltest::HomePath() + "/" + rel;
}

// The folder of this test program's archives and the handler's files.
const std::string &Work() {
	static const std::string dir = lftest::MakeTempDir("cldl");
	return dir;
}

// Makes an archive under the work folder; its bytes and its checksum as the engine reads it.
struct Archive {
	std::string path, bytes;
	int checksum = 0;
	Archive(const std::string &name, const std::vector<std::string> &entries) : path(Work() + "/" + name) {
		cltest::StartClientEngine();
		dltest::MakePk3(path, entries);
		bytes = dltest::ReadBytes(path);
		checksum = FS_GetZipChecksum(path.c_str());
	}
};

// A gamestate whose system info references the archives (home-relative names without
// ".pk3", with their checksums) and whose server info carries the extra keys.
void SendGamestate(ScriptedServer &server, const std::string &serverInfo,
                   const std::vector<std::pair<std::string, int>> &paks, const std::string &map = "arena") {
	std::string sums, names;
	for (const auto &p : paks) {
		sums += std::to_string(p.second) + " ";
		names += p.first + " ";
	}
	server.SendMessage([&](msg_t *m) {
		ScriptedServer::WriteGamestate(m, 0,
		                               {{CS_SERVERINFO, "\\mapname\\" + map + "\\sv_hostname\\scripted" + serverInfo},
		                                {CS_SYSTEMINFO, "\\sv_serverID\\77\\sv_pure\\0\\sv_cheats\\1"
		                                                "\\sv_referencedPaks\\" +
		                                                    sums + "\\sv_referencedPakNames\\" + names}},
		                               {}, 3, 0x5eed);
	});
}

// A fresh connection that received that gamestate (in the frame that parsed it).
std::unique_ptr<ScriptedServer> Connect(const std::string &serverInfo,
                                        const std::vector<std::pair<std::string, int>> &paks, bool *dropped,
                                        const std::string &map = "arena") {
	cltest::StartClientEngine();
	auto server = cltest::Connect();
	if (!server)
		return nullptr;
	// A second gamestate on the same connection starts its downloads as the first would.
	SendGamestate(*server, serverInfo, paks, map);
	*dropped = LF_RAISES_ERROR(cltest::PumpClient());
	return server;
}

// One block: the number, the size when given (block 0), the length and the data.
void WriteBlock(msg_t *m, int block, int size, const std::string &data, int length = -1) {
	MSG_WriteByte(m, svc_download);
	MSG_WriteShort(m, block);
	if (size != kNoSize)
		MSG_WriteLong(m, size);
	MSG_WriteShort(m, length < 0 ? (int)data.size() : length);
	MSG_WriteData(m, data.data(), (int)data.size());
}

bool SendBlock(ScriptedServer &server, int block, int size, const std::string &data) {
	return cltest::Deliver(server, [&](msg_t *m) { WriteBlock(m, block, size, data); });
}

// Sends a whole file as the server does: 1024-byte blocks, the size in block 0, the
// zero-length end block (from block first on). True when no block ended in a drop error.
bool SendFile(ScriptedServer &server, const std::string &bytes, int first = 0) {
	int block = first;
	for (size_t at = 0; at < bytes.size(); at += 1024, block++)
		if (SendBlock(server, block, block == 0 ? (int)bytes.size() : kNoSize, bytes.substr(at, 1024)))
			return false;
	return !SendBlock(server, block, kNoSize, "");
}

std::vector<std::string> CommandsFrom(const ScriptedServer &server, const std::string &prefix) {
	std::vector<std::string> out;
	for (const std::string &c : server.commands)
		if (c.rfind(prefix, 0) == 0)
			out.push_back(c);
	return out;
}

// Removes what a test put into the home path's game folder, and lets the file system
// forget it.
void ForgetHomeArchives(const std::vector<std::string> &rels) {
	cltest::Exec("disconnect");
	for (const std::string &r : rels)
		std::filesystem::remove(Home(r));
	FS_Restart(0);
}

// Frames until the template download ended (bounded).
bool RunMapDownload(int timeoutMs = 30000) {
	const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	while (Com_DL_InProgress(&download)) {
		if (std::chrono::steady_clock::now() > end)
			return false;
		if (LF_RAISES_ERROR(cltest::PumpClient()))
			return true;
	}
	return true;
}

std::vector<std::string> TempFiles(const std::string &dir) {
	std::vector<std::string> out;
	if (!std::filesystem::exists(dir))
		return out;
	for (const auto &e : std::filesystem::directory_iterator(dir))
		if (e.path().extension() == ".tmp")
			out.push_back(e.path().filename().string());
	return out;
}

}  // namespace

TEST(Downloads, SignatureAndFileNameRules) {
	struct Sig {
		std::string bytes;
		bool valid;
	};
	const std::string pad(18, 'x');
	const std::vector<Sig> sigs = {
	    {std::string("PK\3\4") + pad, true},           {std::string("PK\5\6") + pad, true},
	    {std::string("PK\3\4") + pad.substr(1), false}, {std::string("PK\5\6") + pad.substr(1), false},
	    {std::string("PK\1\2") + pad, false},          {std::string("pk\3\4") + pad, false},
	    {std::string("PK\3\6") + pad, false},          {"", false},
	};
	for (const Sig &s : sigs)
		EXPECT_EQ(CL_ValidPakSignature((const byte *)s.bytes.data(), (int)s.bytes.size()), s.valid)
		    << s.bytes.size() << " bytes";

	struct Name {
		std::string name;
		bool valid;
	};
	const std::vector<Name> names = {{"map_x.pk3", true}, {"", true},          {"a b~!.pk3", true},
	                                 {"a/b.pk3", false},  {"a\\b.pk3", false}, {"c:.pk3", false},
	                                 {"tab\t.pk3", false}, {"\x7f.pk3", false}, {"\xc3\xa9.pk3", false}};
	for (const Name &n : names)
		EXPECT_EQ(Com_DL_ValidFileName(n.name.c_str()), n.valid) << n.name;
}

TEST(Downloads, TheReplyHeaderMayNameTheFile) {
	cltest::StartClientEngine();
	struct Row {
		std::string line;
		bool accepted;
		std::string name;  // the record's name afterwards
	};
	const std::string longName = std::string(300, 'n') + ".pk3";
	const std::string line1023 = "X-Pad: " + std::string(1023 - 9, 'a') + "\r\n";
	const std::string line1024 = "X-Pad: " + std::string(1024 - 9, 'a') + "\r\n";
	const std::vector<Row> rows = {
	    {"Content-Disposition: attachment; filename=\"map_x.pk3\"\r\n", true, "map_x"},
	    {"content-disposition: attachment; FILENAME='Map_Y.PK3'\r\n", true, "Map_Y"},
	    {"Content-Disposition: attachment; filename=plain.pk3\r\n", true, "plain"},
	    {"Content-Type: application/zip\r\n", true, "asked"},
	    {"Content-Disposition: inline\r\n", true, "asked"},
	    {"X-Note: filename=\"other.pk3\"\r\n", true, "asked"},
	    {line1023, true, "asked"},
	    {line1024, false, "asked"},
	    {"Content-Disposition: attachment; filename=\"c:map.pk3\"\r\n", false, "asked"},
	    {"Content-Disposition: attachment; filename=\"../up.pk3\"\r\n", false, "asked"},
	    {"Content-Disposition: attachment; filename=\"a\\b.pk3\"\r\n", false, "asked"},
	    {"Content-Disposition: attachment; filename=\".pk3\"\r\n", false, "asked"},
	    {"Content-Disposition: attachment; filename=\"map.zip\"\r\n", false, "asked"},
	    {"Content-Disposition: attachment; filename=\"map\"\r\n", false, "asked"},
	    {"Content-Disposition: attachment; filename=\"" + longName + "\"\r\n", false, "asked"},
	    {"Content-Disposition: attachment; filename=\"unterminated.pk3\r\n", true, "unterminated"},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.line.substr(0, 80));
		download_t dl = {};
		strcpy(dl.Name, "asked");
		std::string line = row.line;
		lftest::PrintCapture capture;
		const size_t r = Com_DL_HeaderCallback(line.data(), 1, line.size(), &dl);
		EXPECT_EQ(r == line.size(), row.accepted) << capture.text();
		if (!row.accepted)
			EXPECT_EQ(r, 0u);
		EXPECT_EQ(std::string(dl.Name), row.name);
		if (!row.accepted)
			EXPECT_TRUE(capture.text().find(row.line.size() > 1023 ? "header is too large" : "bad file name") !=
			            std::string::npos)
			    << capture.text();
	}
}

TEST(Downloads, MissingArchivesComeBlockByBlockThenTheGameStarts) {
	const Archive a("udp_a.pk3", {"--store", "data/a.dat#3000"});
	const Archive b("udp_b.pk3", {"data/b.txt=second archive"});
	bool dropped = false;
	lftest::PrintCapture capture;
	auto server = Connect("\\sv_allowDownload\\1", {{"base/udp_a", a.checksum}, {"base/udp_b", b.checksum}}, &dropped);
	ASSERT_TRUE(server && !dropped);
	EXPECT_NE(capture.text().find("Need paks: @base/udp_a.pk3@base/udp_a.pk3@base/udp_b.pk3@base/udp_b.pk3"),
	          std::string::npos);
	EXPECT_EQ(cls.state, CA_CONNECTED);
	ASSERT_TRUE(server->RunUntil([&] { return server->HasCommand("download base/udp_a.pk3"); }));
	EXPECT_EQ(std::string(Cvar_VariableString("cl_downloadName")), "base/udp_a.pk3");

	// While the blocks come the client sends a packet every 50 ms (frames of 16 ms: every
	// fourth), not once a second as a connected client otherwise does.
	server->Drain();
	const size_t before = server->packets.size();
	for (int i = 0; i < 64; i++)
		cltest::PumpClient(16);
	server->Drain();
	EXPECT_EQ(server->packets.size() - before, 16u);
	// A block out of order is ignored; the right one is then taken.
	EXPECT_FALSE(SendBlock(*server, 1, kNoSize, a.bytes.substr(1024, 1024)));
	// The progress the user interface reads.
	ASSERT_FALSE(SendBlock(*server, 0, (int)a.bytes.size(), a.bytes.substr(0, 1024)));
	EXPECT_EQ(Cvar_VariableIntegerValue("cl_downloadSize"), (int)a.bytes.size());
	EXPECT_EQ(Cvar_VariableIntegerValue("cl_downloadCount"), 1024);
	// The sample connection screen shows it, in both forms of the module.
	for (const char *form : {"2", "0"}) {
		SCOPED_TRACE(std::string("vm_ui ") + form);
		Cvar_Set("vm_ui", form);
		CL_ShutdownUI();
		CL_InitUI();
		ASSERT_TRUE(uivm);
		EXPECT_EQ(uivm->dllHandle != nullptr, form[0] == '0');
		cltest::ClearRendererLog();
		UI_DrawConnectScreen(false);
		const std::string log = cltest::RendererLog();
		EXPECT_NE(log.find(dltest::Glyphs(32, 96, "downloading ") + dltest::Glyphs(224, 96, "base/udp_a.pk3")),
		          std::string::npos)
		    << log;
		EXPECT_NE(log.find(dltest::Glyphs(32, 128, "1024 of " + std::to_string(a.bytes.size()))), std::string::npos)
		    << log;
	}
	Cvar_Set("vm_ui", "2");
	// Block 0 again (its acknowledgement was late): its size is read and the copy ignored.
	EXPECT_FALSE(SendBlock(*server, 0, (int)a.bytes.size(), a.bytes.substr(0, 1024)));
	EXPECT_EQ(Cvar_VariableIntegerValue("cl_downloadCount"), 1024);
	ASSERT_TRUE(SendFile(*server, a.bytes.substr(1024), 1));
	ASSERT_TRUE(server->RunUntil([&] { return server->HasCommand("download base/udp_b.pk3"); }));
	// Every block is acknowledged once, the end block too, and nothing twice.
	const int blocks = (int)(a.bytes.size() + 1023) / 1024;
	std::vector<std::string> expected;
	for (int i = 0; i <= blocks; i++)
		expected.push_back("nextdl " + std::to_string(i));
	EXPECT_EQ(CommandsFrom(*server, "nextdl"), expected);
	EXPECT_TRUE(dltest::ReadBytes(Home("base/udp_a.pk3")) == a.bytes);
	EXPECT_FALSE(dltest::Exists(Home("base/udp_a.pk3.tmp")));

	ASSERT_TRUE(SendFile(*server, b.bytes));
	ASSERT_TRUE(server->RunUntil([&] { return server->HasCommand("donedl"); }));
	EXPECT_TRUE(dltest::ReadBytes(Home("base/udp_b.pk3")) == b.bytes);
	EXPECT_EQ(std::string(Cvar_VariableString("cl_downloadName")), "");
	// The file system took them in: the fresh gamestate finds nothing missing and the game
	// starts.
	{
		fileHandle_t f = 0;
		EXPECT_GT(FS_FOpenFileRead("data/b.txt", &f, false), 0);
		FS_FCloseFile(f);
	}
	SendGamestate(*server, "\\sv_allowDownload\\1", {{"base/udp_a", a.checksum}, {"base/udp_b", b.checksum}});
	ASSERT_FALSE(LF_RAISES_ERROR(cltest::PumpClient()));
	EXPECT_EQ(cls.state, CA_PRIMED);
	ForgetHomeArchives({"base/udp_a.pk3", "base/udp_b.pk3"});
}

TEST(Downloads, BlockFaultsAndRefusals) {
	const Archive good("fault_ok.pk3", {"data/ok.txt=ok"});
	const Archive other("fault_other.pk3", {"data/other.txt=not the listed one"});
	struct Row {
		std::string what;
		std::function<bool(ScriptedServer &)> send;  // true when it ended in a drop error
		std::string error;     // the drop error expected, or ""
		std::string printed;   // text expected on the console
		bool stopdl;           // "stopdl" expected
	};
	const std::string pk21 = std::string("PK\3\4") + std::string(17, 'z');
	const std::vector<Row> rows = {
	    {"a refusal carries the server's text",
	     [](ScriptedServer &s) {
		     return cltest::Deliver(s, [](msg_t *m) {
			     MSG_WriteByte(m, svc_download);
			     MSG_WriteShort(m, 0);
			     MSG_WriteLong(m, -1);
			     MSG_WriteString(m, "File \"base/fault.pk3\" is not referenced and cannot be downloaded.");
		     });
	     },
	     "File \"base/fault.pk3\" is not referenced and cannot be downloaded.", "", false},
	    {"an oversized block",
	     [&](ScriptedServer &s) {
		     return cltest::Deliver(s, [&](msg_t *m) { WriteBlock(m, 0, 100, good.bytes, 16385); });
	     },
	     "CL_ParseDownload: Invalid size 16385 for download chunk", "", false},
	    {"a first block of 21 bytes is no archive", [&](ScriptedServer &s) { return SendBlock(s, 0, 21, pk21); }, "",
	     "Invalid pak signature for base/fault.pk3", true},
	    {"an archive that is not the listed one", [&](ScriptedServer &s) { return !SendFile(s, other.bytes); },
	     "Incorrect checksum for file: base/fault.pk3", "", false},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		bool dropped = false;
		auto server = Connect("\\sv_allowDownload\\1", {{"base/fault", good.checksum}}, &dropped);
		ASSERT_TRUE(server && !dropped);
		ASSERT_TRUE(server->RunUntil([&] { return server->HasCommand("download base/fault.pk3"); }));
		lftest::PrintCapture capture;
		EXPECT_EQ(row.send(*server), !row.error.empty());
		if (!row.error.empty())
			EXPECT_EQ(lftest::Plain(cltest::ErrorMessage()), row.error);
		if (!row.printed.empty())
			EXPECT_NE(capture.text().find(row.printed), std::string::npos) << capture.text();
		if (row.stopdl)
			EXPECT_TRUE(server->RunUntil([&] { return server->HasCommand("stopdl"); }));
		// Nothing damaged is left where the next start would load it.
		EXPECT_FALSE(dltest::Exists(Home("base/fault.pk3")));
	}

	// A block nobody asked for is refused with "stopdl".
	auto server = cltest::Connect();
	ASSERT_TRUE(server);
	lftest::PrintCapture capture;
	EXPECT_FALSE(SendBlock(*server, 0, 30, good.bytes.substr(0, 30)));
	EXPECT_NE(capture.text().find("Server sending download, but no download was requested"), std::string::npos);
	EXPECT_TRUE(server->RunUntil([&] { return server->HasCommand("stopdl"); }));
	ForgetHomeArchives({"base/fault.pk3.tmp"});
}

TEST(MapDownloads, ANameTooLongToKeepWholeIsRefused) {
	// A map name from the server can be that long; the file would get a cut name.
	cltest::StartClientEngine();
	lftest::PrintCapture capture;
	EXPECT_FALSE(Com_DL_Begin(&download, std::string(300, 'n').c_str(), "http://127.0.0.1:1/x", false, false, ""));
	EXPECT_NE(capture.text().find("Com_DL_Begin: the name is too long"), std::string::npos);
	EXPECT_FALSE(Com_DL_InProgress(&download));
	EXPECT_TRUE(TempFiles(Home("base")).empty());
}

TEST(Downloads, TheWayFollowsTheClientsAndTheServersFlags) {
	cltest::StartClientEngine();
	const Archive a("flags.pk3", {"data/flags.txt=flags"});
	std::filesystem::create_directories(Work() + "/site/base");
	std::filesystem::copy_file(a.path, Work() + "/site/base/flags.pk3",
	                           std::filesystem::copy_options::overwrite_existing);
	dltest::HttpHandler http(Work() + "/site");
	ASSERT_GT(http.port, 0) << http.process->Output();
	enum Way { UDP, HTTP_STAY, HTTP_LEAVE, UDP_OFF, NONE };
	struct Row {
		int client;
		int server;
		bool url;
		std::string warning;
		Way way;
	};
	const std::vector<Row> rows = {
	    {1, 1, false, "Server allows download redirection, but does not have sv_dlURL set.", UDP},
	    {3, 1, true, "Server allows download redirection, but it disabled by client configuration (cl_allowDownload is 3)",
	     UDP},
	    {3, 3, true, "", UDP},
	    {1, 3, true, "Server does not allow download redirection (sv_allowDownload is 3)", UDP},
	    {7, 1, true, "(cl_allowDownload is 7)", UDP_OFF},
	    {5, 9, true, "", HTTP_STAY},
	    {1, 1, true, "", HTTP_LEAVE},
	    {0, 1, true, "You are missing some files referenced by the server:\n base/flags.pk3\n", NONE},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE("cl_allowDownload " + std::to_string(row.client) + ", sv_allowDownload " +
		             std::to_string(row.server));
		Cvar_SetIntegerValue("cl_allowDownload", row.client);
		const std::string info = "\\sv_allowDownload\\" + std::to_string(row.server) +
		                         (row.url ? "\\sv_dlURL\\" + http.Url() + "/" : "");
		lftest::PrintCapture capture;
		bool dropped = false;
		auto server = Connect(info, {{"base/flags", a.checksum}}, &dropped);
		ASSERT_TRUE(server);
		if (!row.warning.empty())
			EXPECT_NE(capture.text().find(row.warning), std::string::npos) << capture.text();
		switch (row.way) {
		case UDP:
			EXPECT_FALSE(dropped);
			EXPECT_TRUE(server->RunUntil([&] { return server->HasCommand("download base/flags.pk3"); }));
			break;
		case UDP_OFF:
			EXPECT_TRUE(dropped);
			EXPECT_EQ(cltest::ErrorMessage(), "UDP Downloads are disabled on your client (cl_allowDownload is 7)");
			break;
		case HTTP_STAY:
		case HTTP_LEAVE:
			EXPECT_FALSE(dropped);
			// The address gets no second '/' from the server's trailing one.
			EXPECT_NE(capture.text().find("URL: " + http.Url() + "/base/flags.pk3\n"), std::string::npos);
			if (row.way == HTTP_STAY) {
				EXPECT_TRUE(server->RunUntil([&] { return server->HasCommand("donedl"); }));
				EXPECT_FALSE(server->HasCommand("disconnect"));
			} else {
				// The client left for the transfer; at its end the file system restarts and the
				// client connects again.
				EXPECT_TRUE(server->RunUntil([&] { return server->HasCommand("disconnect"); }));
				EXPECT_TRUE(server->RunUntil([&] { return !clc.cURLUsed; }));
				EXPECT_FALSE(server->HasCommand("donedl"));
				Cbuf_Execute();
				EXPECT_EQ(cls.state, CA_CHALLENGING);
			}
			EXPECT_TRUE(dltest::ReadBytes(Home("base/flags.pk3")) == a.bytes);
			EXPECT_TRUE(http.WaitForRequest("/base/flags.pk3"));
			break;
		case NONE:
			EXPECT_FALSE(dropped);
			EXPECT_EQ(cls.state, CA_PRIMED);
			EXPECT_FALSE(server->HasCommand("download"));
			break;
		}
		ForgetHomeArchives({"base/flags.pk3", "base/flags.pk3.tmp"});
	}
	Cvar_Set("cl_allowDownload", "1");
}

namespace {

// The handler's folder for the template downloads, with the archives the rows fetch.
struct MapSite {
	std::string root = Work() + "/mapsite";
	std::unique_ptr<dltest::HttpHandler> http;
	MapSite() {
		dltest::MakePk3(root + "/dlx.pk3", {"maps/dlx.bsp=not drawn here"});
		dltest::MakePk3(root + "/dlx2.pk3", {"maps/dlx2.bsp=not drawn here"});
		dltest::MakePk3(root + "/dlx3.pk3", {"maps/dlx3.bsp=not drawn here"});
		dltest::MakePk3(root + "/dlslow.pk3", {"maps/dlslow.bsp=in pieces of 7 bytes"});
		dltest::MakePk3(root + "/nomap.pk3", {"readme.txt=no map in here"});
		dltest::MakePk3(root + "/big.pk3", {"--store", "maps/big.bsp#60000"});
		lftest::WriteFile(root + "/notzip.pk3", "this is not an archive, whatever its name says\n");
		http = std::make_unique<dltest::HttpHandler>(root);
	}
};

std::string RunCommand(const std::string &command) {
	lftest::PrintCapture capture;
	cltest::Exec(command);
	EXPECT_TRUE(RunMapDownload());
	return lftest::Plain(capture.text());
}

}  // namespace

TEST(MapDownloads, FromTheTemplateAndItsFaults) {
	cltest::StartClientEngine();
	cltest::Exec("disconnect");
	MapSite site;
	ASSERT_GT(site.http->port, 0) << site.http->process->Output();
	const std::string url = site.http->Url();
	struct Row {
		std::string command, dlURL;
		std::vector<std::string> printed;
		std::string kept;         // the file it leaves in the home path's game folder, or ""
		std::string keptFrom;     // ... with the bytes of this file of the site
	};
	const std::vector<Row> rows = {
	    {"dlMap dlx", url + "/%1", {"URL: " + url + "/dlx\n", "base/dlx.pk3 downloaded"}, "base/dlx.pk3", "dlx.pk3"},
	    // Now it is in an archive of the search path.
	    {"dlMap dlx", url + "/%1", {"Map dlx already exists in base/dlx.pk3"}, "", ""},
	    {"dlMap dlx2.pk3", url + "/%1?cd=%22map_x.pk3%22", {"base/map_x.pk3 downloaded"}, "base/map_x.pk3", "dlx2.pk3"},
	    {"dlMap dlx3.pk3", url, {"URL: " + url + "/dlx3.pk3\n", "base/dlx3.pk3 downloaded"}, "base/dlx3.pk3",
	     "dlx3.pk3"},
	    {"dlMap dlslow.pk3", url + "/%1?slow=7", {"base/dlslow.pk3 downloaded"}, "base/dlslow.pk3", "dlslow.pk3"},
	    {"dlMap x", url + "/%1?status=404", {"Download Error: HTTP response code said error Code: 404"}, "", ""},
	    {"download dlx.pk3", url + "/%1?cd=%22c:x.pk3%22", {"bad file name 'c:x.pk3'", "Download Error: "}, "", ""},
	    {"dlMap notzip.pk3", url + "/%1", {"Download Error: "}, "", ""},
	    {"dlMap nomap.pk3", url + "/%1", {"nomap is not an archive holding maps/nomap.bsp: deleted", "Download Error: "},
	     "", ""},
	    {"dlMap a:b", url + "/%1", {"Invalid file name: 'a:b'."}, "", ""},
	    {"dlMap dlx", "", {"cl_dlURL cvar is not set."}, "", ""},
	    {"dlMap", url + "/%1", {"usage: dlMap <mapname>"}, "", ""},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.command + " from " + row.dlURL);
		Cvar_Set("cl_dlURL", row.dlURL.c_str());
		const std::string out = RunCommand(row.command);
		for (const std::string &p : row.printed)
			EXPECT_NE(out.find(p), std::string::npos) << out;
		if (!row.kept.empty())
			EXPECT_TRUE(dltest::ReadBytes(Home(row.kept)) == dltest::ReadBytes(site.root + "/" + row.keptFrom));
		EXPECT_TRUE(TempFiles(Home("base")).empty());
	}
	EXPECT_FALSE(dltest::Exists(Home("base/nomap.pk3")));
	EXPECT_FALSE(dltest::Exists(Home("base/notzip.pk3")));
	EXPECT_FALSE(dltest::Exists(Home("base/x.pk3")));

	// "download" takes any archive; beside one of the same name it keeps the new one under
	// the name with the old one's checksum.
	Cvar_Set("cl_dlURL", (url + "/%1").c_str());
	const int old = FS_GetZipChecksum(Home("base/dlx.pk3").c_str());
	char beside[64];
	snprintf(beside, sizeof(beside), "base/dlx.%08x.pk3", (unsigned)old);
	const std::string out = RunCommand("download dlx.pk3");
	EXPECT_NE(out.find(std::string(beside) + " downloaded"), std::string::npos) << out;
	EXPECT_TRUE(dltest::ReadBytes(Home(beside)) == dltest::ReadBytes(site.root + "/dlx.pk3"));
	EXPECT_TRUE(dltest::ReadBytes(Home("base/dlx.pk3")) == dltest::ReadBytes(site.root + "/dlx.pk3"));

	// The request: the engine's agent, the address as referrer.
	EXPECT_TRUE(site.http->process->WaitFor("request /dlx.pk3 ua=Lumenforge 0.5.0 referer=" + url + "/dlx.pk3\n"));
	ForgetHomeArchives({"base/dlx.pk3", beside, "base/map_x.pk3", "base/dlx3.pk3", "base/dlslow.pk3"});
}

TEST(MapDownloads, ProgressTextAndCancel) {
	cltest::StartClientEngine();
	cltest::Exec("disconnect");
	MapSite site;
	ASSERT_GT(site.http->port, 0);
	Cvar_Set("cl_dlURL", (site.http->Url() + "/%1?stall=20480").c_str());
	cltest::Exec("dlMap big");
	ASSERT_TRUE(Com_DL_InProgress(&download));
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	while (download.Count < 20480 && std::chrono::steady_clock::now() < end)
		cltest::PumpClient();
	ASSERT_EQ(download.Count, 20480);
	const int total = (int)dltest::ReadBytes(site.root + "/big.pk3").size();
	EXPECT_EQ(download.Size, total);
	const std::string progress = Com_DL_Progress(&download);
	const std::string expected = " downloading big: 20KB (" + std::to_string(20480 * 100 / total) + "%)";
	EXPECT_EQ(progress.substr(0, expected.size()), expected);
	const std::vector<std::string> temps = TempFiles(Home("base"));
	ASSERT_EQ(temps.size(), 1u);
	EXPECT_TRUE(std::regex_match(temps[0], std::regex("big\\.[0-9a-f]{8}\\.tmp"))) << temps[0];
	// Not started automatically: the template download's cvars stay as they were.
	EXPECT_EQ(std::string(Cvar_VariableString("cl_downloadName")), "");

	cltest::Exec("dlMap -");
	EXPECT_FALSE(Com_DL_InProgress(&download));
	EXPECT_EQ(std::string(Com_DL_Progress(&download)), "");
	EXPECT_TRUE(TempFiles(Home("base")).empty());
	EXPECT_FALSE(dltest::Exists(Home("base/big.pk3")));
}

TEST(MapDownloads, AutomaticWhenTheServerSendsNothing) {
	cltest::StartClientEngine();
	MapSite site;
	ASSERT_GT(site.http->port, 0);
	dltest::MakePk3(site.root + "/autox.pk3", {"maps/autox.bsp@" LF_SAMPLE_GEN_DIR "/arena.bsp"});
	Cvar_Set("cl_mapAutoDownload", "1");

	// Escape ends an automatic download; so does a failure, which drops the connection.
	{
		Cvar_Set("cl_dlURL", (site.http->Url() + "/%1?stall=100").c_str());
		bool dropped = false;
		auto server = Connect("\\sv_allowDownload\\0", {}, &dropped, "big");
		ASSERT_TRUE(server && !dropped);
		ASSERT_TRUE(Com_DL_InProgress(&download));
		EXPECT_EQ(cls.state, CA_CONNECTED);
		EXPECT_EQ(std::string(Cvar_VariableString("cl_downloadName")), "big");
		// Frames until the handler has the request and sent its first bytes.
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
		while (download.Count < 100 && std::chrono::steady_clock::now() < end)
			cltest::PumpClient();
		ASSERT_EQ(download.Count, 100);
		EXPECT_EQ(Cvar_VariableIntegerValue("cl_downloadCount"), 100);
		CL_KeyEvent(K_ESCAPE, true, 0);
		CL_KeyEvent(K_ESCAPE, false, 0);
		EXPECT_FALSE(Com_DL_InProgress(&download));
		EXPECT_EQ(std::string(Cvar_VariableString("cl_downloadName")), "");
		EXPECT_TRUE(TempFiles(Home("base")).empty());

		Cvar_Set("cl_dlURL", (site.http->Url() + "/%1?status=404").c_str());
		server = Connect("\\sv_allowDownload\\0", {}, &dropped, "big");
		ASSERT_TRUE(server && !dropped);
		lftest::PrintCapture capture;
		ASSERT_TRUE(RunMapDownload());
		EXPECT_NE(capture.text().find("Code: 404"), std::string::npos);
		EXPECT_EQ(lftest::Plain(cltest::ErrorMessage()), "download error\n");
		EXPECT_EQ(cls.state, CA_DISCONNECTED);
	}

	// The map comes; the client says "donedl", and the fresh gamestate starts the game on it.
	Cvar_Set("cl_dlURL", (site.http->Url() + "/%1").c_str());
	bool dropped = false;
	auto server = Connect("\\sv_allowDownload\\0", {}, &dropped, "autox");
	ASSERT_TRUE(server && !dropped);
	ASSERT_TRUE(RunMapDownload());
	EXPECT_TRUE(dltest::Exists(Home("base/autox.pk3")));
	ASSERT_TRUE(server->RunUntil([&] { return server->HasCommand("donedl"); }));
	SendGamestate(*server, "\\sv_allowDownload\\0", {}, "autox");
	EXPECT_FALSE(LF_RAISES_ERROR(cltest::PumpClient())) << cltest::ErrorMessage();
	EXPECT_EQ(cls.state, CA_PRIMED);
	Cvar_Set("cl_mapAutoDownload", "0");
	ForgetHomeArchives({"base/autox.pk3"});
}

TEST(MapDownloads, OverHttpsWithCertificatesChecked) {
	cltest::StartClientEngine();
	cltest::Exec("disconnect");
	std::string cert, key;
	if (!dltest::MakeCertificate(Work(), &cert, &key))
		GTEST_SKIP() << "openssl is not installed";
	const std::string root = Work() + "/tlssite";
	dltest::MakePk3(root + "/dltls.pk3", {"maps/dltls.bsp=over TLS"});
	dltest::HttpHandler https(root, cert, key);
	ASSERT_GT(https.port, 0) << https.process->Output();
	Cvar_Set("cl_dlURL", (https.Url("https") + "/%1").c_str());

	// A certificate nobody vouches for is refused.
	std::string out = RunCommand("dlMap dltls");
	EXPECT_NE(out.find("Download Error: "), std::string::npos) << out;
	EXPECT_FALSE(dltest::Exists(Home("base/dltls.pk3")));

	Cvar_Set("cl_dlCAFile", cert.c_str());
	out = RunCommand("dlMap dltls");
	EXPECT_NE(out.find("base/dltls.pk3 downloaded"), std::string::npos) << out;
	EXPECT_TRUE(dltest::ReadBytes(Home("base/dltls.pk3")) == dltest::ReadBytes(root + "/dltls.pk3"));
	Cvar_Set("cl_dlCAFile", "");
	ForgetHomeArchives({"base/dltls.pk3"});
}

TEST(Downloads, FromTheServersAddressAndItsFaults) {
	const Archive a("sd.pk3", {"--store", "data/sd.dat#200"});
	const Archive other("sd_other.pk3", {"data/sd.txt=not the listed one"});
	const std::string root = Work() + "/sdsite";
	std::filesystem::create_directories(root + "/base");
	std::filesystem::create_directories(root + "/bad/base");
	std::filesystem::create_directories(root + "/text/base");
	std::filesystem::copy_file(a.path, root + "/base/sd.pk3", std::filesystem::copy_options::overwrite_existing);
	std::filesystem::copy_file(other.path, root + "/bad/base/sd.pk3", std::filesystem::copy_options::overwrite_existing);
	lftest::WriteFile(root + "/text/base/sd.pk3", "<html>not an archive</html>\n");
	dltest::HttpHandler http(root);
	ASSERT_GT(http.port, 0);
	struct Row {
		std::string dir;    // under the handler's root; "/q/..." chooses a reply mode
		std::string error;  // the drop error, or "" when the archive arrives
	};
	const std::vector<Row> rows = {
	    {"", ""},
	    {"/q/slow=7", ""},  // the signature is judged on the first 22 bytes, however they come
	    {"/q/status=404", "Download Error: HTTP response code said error Code: 404 URL: " + http.Url() +
	                          "/q/status=404/base/sd.pk3"},
	    {"/text", "CL_cURL_CallbackWrite: invalid pak signature for base/sd.pk3"},
	    {"/bad", "Incorrect checksum for file: base/sd.pk3"},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.dir);
		bool dropped = false;
		auto server = Connect("\\sv_allowDownload\\9\\sv_dlURL\\" + http.Url() + row.dir, {{"base/sd", a.checksum}},
		                      &dropped);
		ASSERT_TRUE(server && !dropped);
		EXPECT_EQ(std::string(Cvar_VariableString("cl_downloadName")), "base/sd.pk3");
		if (row.error.empty()) {
			ASSERT_TRUE(server->RunUntil([&] { return server->HasCommand("donedl"); }));
			EXPECT_TRUE(dltest::ReadBytes(Home("base/sd.pk3")) == a.bytes);
			EXPECT_EQ(Cvar_VariableIntegerValue("cl_downloadCount"), (int)a.bytes.size());
			EXPECT_FALSE(dltest::Exists(Home("base/sd.pk3.tmp")));
		} else {
			const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
			while (!dropped && std::chrono::steady_clock::now() < end)
				dropped = LF_RAISES_ERROR(cltest::PumpClient());
			ASSERT_TRUE(dropped);
			EXPECT_EQ(lftest::Plain(cltest::ErrorMessage()), row.error);
			EXPECT_FALSE(dltest::Exists(Home("base/sd.pk3")));
			EXPECT_FALSE(clc.cURLUsed);
		}
		EXPECT_FALSE(server->HasCommand("disconnect"));
		ForgetHomeArchives({"base/sd.pk3", "base/sd.pk3.tmp"});
	}
}
