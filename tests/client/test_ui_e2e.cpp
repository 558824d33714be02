// The client program with the sample user interface in each of its forms (the native
// library, interpreted and translated bytecode), on the recording renderer: started
// without a map, every frame is the main menu (its background and its three items glyph by
// glyph from the character sheet); choosing the first item connects to a dedicated server,
// and the connection screen follows ("Connecting to <server>" and the packet count), then
// the client game's view from the spawn point at the view height; choosing the second
// quits, deferred past the module's own call.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "client_program.h"

namespace {

using lftest::ClientProgram;
constexpr auto Count = ClientProgram::Count;

bool Has(const std::string &text, const std::string &part) {
	return text.find(part) != std::string::npos;
}

using lftest::Glyphs;

// The main menu, one whole frame: the background (the white shader, handle 2) and the
// three items.
const std::string kMenuFrame = "BeginFrame 0\nSetColor 0.1 0.2 0.4 1\nDrawStretchAspectPic 0 0 640 480 0 0 0 0 2 0\n"
                               "SetColor 1 0.75 0.25 1\n" +
                               Glyphs(256, 200, "Connect") + Glyphs(256, 240, "Quit") + Glyphs(256, 280, "Servers") +
                               "SetColor none\nEndFrame\n";

class SampleUi : public testing::TestWithParam<int> {};

TEST_P(SampleUi, MenuConnectsThroughTheConnectionScreenIntoTheGameAndQuits) {
	const char *const forms[] = {"ui : native\n", "ui : interpreted\n", "ui : compiled on load\n"};
	const int port = lftest::FreeUdpPort();
	lftest::ServerProcess server({"+set", "net_port", std::to_string(port), "+set", "sv_pure", "0", "+map", "arena"});
	server.Send("echo sv-ready\n");
	ASSERT_TRUE(server.WaitFor("sv-ready\n", 60000)) << server.Output();

	const std::string address = "127.0.0.1:" + std::to_string(port);
	ClientProgram client({"+set", "vm_ui", std::to_string(GetParam()), "+set", "ui_sampleServer", address});
	lftest::ServerProcess &p = client.process;
	EXPECT_TRUE(Has(client.Ask("vmInfo"), forms[GetParam()]));

	// Every frame while disconnected is the main menu.
	ASSERT_TRUE(client.WaitForLog(kMenuFrame, 3)) << client.RendererLog();
	std::string log = client.RendererLog();
	EXPECT_TRUE(Has(log, "RegisterShaderNoMip white 2\nRegisterShaderNoMip gfx/2d/bigchars 1\n")) << log;
	const size_t menus = Count(log, kMenuFrame);

	// The first item: the connection screen, then the game.
	client.Ask("ui_sampleSelect 0");
	ASSERT_TRUE(client.WaitForLog("cgame=1 origin=64,64,58 fov=90 ")) << client.RendererLog();
	EXPECT_TRUE(Has(client.AskUntil("clientInfo", "State: 8\n"), "State: 8\n"));
	log = client.RendererLog();
	const size_t connecting = log.find("SetColor 0.1 0.2 0.4 1\nDrawStretchAspectPic 0 0 640 480 0 0 0 0 2 0\n"
	                                   "SetColor 1 1 1 1\n" +
	                                   Glyphs(32, 32, "Connecting to ") + Glyphs(256, 32, address) +
	                                   Glyphs(32, 64, "packets "));
	ASSERT_NE(connecting, std::string::npos) << log;
	// The count's first digit is no 0: the connection screen comes after a packet went out.
	const std::string digit = log.substr(connecting, log.find("SetColor none\n", connecting) - connecting);
	EXPECT_FALSE(Has(digit, Glyphs(160, 64, "0"))) << digit;
	// Loading and primed: the module's frame, then the connection screen as an overlay (no
	// background).
	EXPECT_TRUE(Has(log, "\nSetColor 1 1 1 1\n" + Glyphs(32, 32, "Connecting to ") + Glyphs(256, 32, address)))
	    << log;
	const size_t active = log.rfind("cgame=1 origin=64,64,58 fov=90 ");
	EXPECT_EQ(log.find("Connecting", active), std::string::npos);
	EXPECT_EQ(Count(log.substr(0, connecting), kMenuFrame), Count(log, kMenuFrame));
	EXPECT_GE(Count(log, kMenuFrame), menus);

	// The second item quits, once the module's call has returned.
	const size_t from = p.OutputSize();
	p.Send("ui_sampleSelect 1\n");
	EXPECT_TRUE(p.WaitFor("turning EXEC_NOW 'quit' into EXEC_INSERT\n", 30000, from)) << p.Output();
	EXPECT_EQ(p.Quit(), 0) << p.Output();
}

std::string FormName(const testing::TestParamInfo<int> &info) {
	static const char *const names[] = {"native", "interpreted", "translated"};
	return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Forms, SampleUi, testing::Values(0, 1, 2), FormName);

}  // namespace

namespace {

// The server page of the sample user interface in each form: the local page scans; the
// global page shows what a master played by the test lists (a dedicated server), pings it
// through the visible-ping updates, connects to it, and the list comes back from the server
// cache at the next start on the same home path.
class SampleUiServers : public testing::TestWithParam<int> {};

// A master socket of the test on 127.0.0.1.
struct MasterSocket {
	int fd = socket(AF_INET, SOCK_DGRAM, 0);
	int port = 0;
	MasterSocket() {
		sockaddr_in a{};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t len = sizeof(a);
		if (bind(fd, (sockaddr *)&a, sizeof(a)) == 0 && getsockname(fd, (sockaddr *)&a, &len) == 0)
			port = ntohs(a.sin_port);
	}
	~MasterSocket() { close(fd); }
	// Answers the next query with one reply listing the server; false when no query came.
	bool AnswerWith(int serverPort) {
		pollfd p{fd, POLLIN, 0};
		if (poll(&p, 1, 30000) <= 0)
			return false;
		char buf[2048];
		sockaddr_in from{};
		socklen_t len = sizeof(from);
		if (recvfrom(fd, buf, sizeof(buf), 0, (sockaddr *)&from, &len) <= 0)
			return false;
		std::string reply = "\xff\xff\xff\xffgetserversResponse\\";
		reply += std::string("\x7f\x00\x00\x01", 4);
		reply += (char)(serverPort >> 8), reply += (char)serverPort;
		reply += std::string("\\EOT\0\0\0", 7);
		return sendto(fd, reply.data(), reply.size(), 0, (sockaddr *)&from, len) == (ssize_t)reply.size();
	}
};

TEST_P(SampleUiServers, TheGlobalPageShowsPingsConnectsAndComesBackFromTheCache) {
	const int port = lftest::FreeUdpPort();
	lftest::ServerProcess server({"+set", "net_port", std::to_string(port), "+set", "sv_pure", "0", "+set",
	                              "sv_hostname", "Arena One", "+map", "arena"});
	server.Send("echo sv-ready\n");
	ASSERT_TRUE(server.WaitFor("sv-ready\n", 60000)) << server.Output();
	MasterSocket master;
	ASSERT_NE(master.port, 0);

	const std::vector<std::string> args = {"+set", "vm_ui", std::to_string(GetParam()), "+set", "sv_master1",
	                                       "127.0.0.1:" + std::to_string(master.port)};
	// The row of the one entry, the chosen one: host name, map, players, then the ping's
	// first glyph column.
	const std::string row = "SetColor 1 0.75 0.25 1\n" + Glyphs(32, 64, "Arena One") + Glyphs(224, 64, "arena") +
	                        Glyphs(384, 64, "0");
	std::string home;
	{
		ClientProgram client(args);
		home = client.home;
		lftest::ServerProcess &p = client.process;
		client.Ask("ui_sampleSelect 2");
		EXPECT_TRUE(p.WaitFor("Scanning for servers on the local network...\n")) << p.Output();

		client.Ask("ui_sampleSelect 4\nglobalServers 1 71");
		ASSERT_TRUE(master.AnswerWith(port));
		ASSERT_TRUE(p.WaitFor("getserversResponse:  1 servers parsed (total 1)\n")) << p.Output();
		// The row shows -1 (not pinged) or 0 (pinging) until the server's answer gives a time.
		ASSERT_TRUE(client.WaitForLog(row)) << client.RendererLog();
		const auto pinged = [&] {
			const std::string l = client.RendererLog();
			const size_t at = l.rfind(row);
			if (at == std::string::npos)
				return false;
			const std::string next = l.substr(at + row.size(), Glyphs(480, 64, "0").size());
			return next != Glyphs(480, 64, "0") && next != Glyphs(480, 64, "-");
		};
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
		while (!pinged() && std::chrono::steady_clock::now() < end)
			client.Ask("echo wait");
		EXPECT_TRUE(pinged()) << client.RendererLog();

		client.Ask("ui_sampleSelect 3");
		EXPECT_TRUE(Has(client.AskUntil("clientInfo", "State: 8\n"), "State: 8\n"));
		EXPECT_EQ(p.Quit(), 0) << p.Output();
	}
	// The cache: written at the module's shutdown, read at the next start.
	const std::string cache = lftest::ReadFile(home + "/Lumenforge/base/servercache.dat");
	ASSERT_EQ(cache.size(), 12u + 709632u);
	EXPECT_EQ(cache.substr(0, 4), std::string("\x01\x00\x00\x00", 4));
	ClientProgram again(home, args);
	again.Ask("ui_sampleSelect 4");
	EXPECT_TRUE(again.WaitForLog(row)) << again.RendererLog();
}

INSTANTIATE_TEST_SUITE_P(Forms, SampleUiServers, testing::Values(0, 1, 2), FormName);

}  // namespace
