// The client program end to end: the listen server of "+map arena", connections to the
// dedicated server over IPv4 and IPv6 (the server quitting, and vanishing), the handshake
// against the scripted server over UDP for both protocols (the legacy scramble both ways),
// the renderer libraries it binds and refuses, and a second start of the client when the
// program turns dedicated and back.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

#include "program_runner.h"
#include "scripted_server.h"
#include "server/server.h"
#include "client_program.h"
#include "server_process.h"

namespace {

using lftest::ClientProgram;
using lftest::ScriptedServer;
using lftest::ServerProcess;

bool Has(const std::string &text, const std::string &part) {
	return text.find(part) != std::string::npos;
}

TEST(ClientE2E, MapArenaConnectsToTheListenServerAndParsesTheGamestate) {
	ClientProgram client({"+set", "developer", "1", "+set", "sv_pure", "0", "+map", "arena"});
	ASSERT_TRUE(client.process.WaitFor("Going from CS_CONNECTED to CS_PRIMED for Tester\n")) << client.process.Output();
	// The client asked without a challenge: the local server needs none.
	EXPECT_TRUE(client.process.Contains("SV packet loopback : connect\n"));
	EXPECT_TRUE(client.process.Contains("CL packet loopback: connectResponse 0\n"));

	// The client game starts and the first snapshot makes the connection active.
	const std::string out = client.AskUntil("clientInfo\nserverInfo\nsystemInfo\nconfigStrings\nstatus",
	                                        "State: 8\nServer: localhost\n");
	EXPECT_TRUE(Has(out, "State: 8\nServer: localhost\n")) << out;
	EXPECT_TRUE(Has(out, "Server info settings:\n")) << out;
	EXPECT_TRUE(Has(out, "\nmapname              arena\n")) << out;
	EXPECT_TRUE(Has(out, "System info settings:\n")) << out;
	EXPECT_TRUE(Has(out, "\nsv_serverID ")) << out;
	EXPECT_TRUE(Has(out, "   0: \\")) << out;  // configStrings, once in a game
	EXPECT_TRUE(Has(out, " Tester ")) << out;   // the server's status
	// The renderer registered at start-up and let go for the map (window kept).
	EXPECT_EQ(client.RendererLog().rfind("GetRefAPI 8\nBeginRegistration 640x480\n", 0), 0u) << client.RendererLog();
	const std::string log = client.RendererLog();
	EXPECT_NE(log.find("Shutdown 0\n", log.find("RegisterShader console 3\n")), std::string::npos) << log;

	EXPECT_EQ(client.process.Quit(), 0) << client.process.Output();
	// Quitting unloads the renderer fully.
	EXPECT_TRUE(Has(client.RendererLog(), "Shutdown 2\n")) << client.RendererLog();
}

// A dedicated server on the sample map: the server program for IPv4, the client program
// run dedicated for IPv6 (the server program speaks IPv4 only).
struct DedicatedServer {
	int port = lftest::FreeUdpPort();
	ServerProcess process;
	explicit DedicatedServer(bool ipv6)
	    : process(
	          {"+set", "net_enabled", ipv6 ? "2" : "1", "+set", "dedicated", "1", "+set", "net_port",
	           std::to_string(port), "+set", "net_port6", std::to_string(port), "+set", "developer", "1", "+set",
	           "sv_pure", "0", "+map", "arena"},
	          {}, ipv6 ? "Lumenforge.client.x64" : "Lumenforge.server.x64") {
		process.Send("echo sv-ready\n");
		ready = process.WaitFor("sv-ready\n", 60000);
	}
	bool ready = false;
};

TEST(ClientE2E, ConnectsToDedicatedServersOverIPv4AndIPv6) {
	struct Case {
		bool ipv6;
		const char *connect;  // %d: the port
		const char *servername;
	} const cases[] = {
	    {false, "connect 127.0.0.1:%d", "127.0.0.1:%d"},
	    {false, "connect -4 y3t://127.0.0.1:%d/", "127.0.0.1:%d"},
	    {true, "connect -6 [::1]:%d", "[::1]:%d"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.connect);
		DedicatedServer server(c.ipv6);
		ASSERT_TRUE(server.ready) << server.process.Output();
		ClientProgram client({});
		client.Ask(va(c.connect, server.port));
		ASSERT_TRUE(server.process.WaitFor("Going from CS_CONNECTED to CS_PRIMED for Tester\n"))
		    << server.process.Output() << client.process.Output();
		// The gamestate reached the client: its client game runs on the server's map.
		const std::string out = client.AskUntil("clientInfo\nserverInfo", "State: 8\n");
		EXPECT_TRUE(Has(out, std::string("Server: ") + va(c.servername, server.port) + "\n")) << out;
		EXPECT_TRUE(Has(out, "\nmapname              arena\n")) << out;
		server.process.Send("status\n");
		EXPECT_TRUE(server.process.WaitFor(" Tester ")) << server.process.Output();
		if (c.ipv6)
			continue;
		if (Has(c.connect, "y3t")) {
			// The server quits: its last command reaches the client game, and the client
			// leaves at once.
			EXPECT_EQ(server.process.Quit(), 0);
			EXPECT_TRUE(Has(client.AskUntil("clientInfo", "State: 1\n"), "State: 1\n"));
			const std::string reason = client.Ask("com_errorMessage");
			EXPECT_TRUE(Has(reason, "Server disconnected - ")) << reason;
			continue;
		}
		// The server vanishes without a word: after cl_timeout seconds of silence the client
		// gives up.
		client.Ask("cl_timeout 5");
		kill(server.process.pid(), SIGKILL);
		EXPECT_TRUE(client.process.WaitFor("Server connection timed out.\n", 60000)) << client.process.Output();
		EXPECT_TRUE(Has(client.Ask("clientInfo"), "State: 1\n"));
	}
}

TEST(ClientE2E, HandshakeWithTheScriptedServerForBothProtocols) {
	for (const int protocol : {PROTOCOL_VERSION, PROTOCOL_LEGACY_VERSION}) {
		SCOPED_TRACE(protocol);
		ScriptedServer server;
		ASSERT_TRUE(server.ok());
		ClientProgram client({"+connect", "127.0.0.1:" + std::to_string(server.port())});
		const int challenge = 0x2468ace;
		ASSERT_TRUE(server.AnswerChallenge(challenge, protocol)) << client.process.Output();
		ASSERT_TRUE(server.AnswerConnect(challenge, protocol)) << client.process.Output();
		EXPECT_EQ(server.connectInfo["protocol"], std::to_string(protocol));
		EXPECT_EQ(server.connectInfo["challenge"], std::to_string(challenge));
		EXPECT_EQ(server.connectInfo["client"], "Lumenforge 0.5.0");
		EXPECT_EQ(server.connectInfo["name"], "Tester");
		EXPECT_NE(server.connectInfo["yport"], "");
		EXPECT_EQ(server.connectInfo["cl_guid"].size(), 32u);

		// A gamestate and a server command through the channel (scrambled under 68), and the
		// client's answer back (scrambled the other way).
		server.checksumFeed = 0x77;
		server.SendMessage([&](msg_t *m) {
			server.WriteServerCommand(m, 1, "print \"hi\"");
			ScriptedServer::WriteGamestate(m, 1, {{CS_SERVERINFO, "\\mapname\\arena"}, {CS_SYSTEMINFO, "\\sv_serverID\\42"}},
			                               {}, 2, 0x77);
		});
		ASSERT_TRUE(server.RunUntil([&] {
			for (const lftest::ClientPacket &p : server.packets)
				if (p.serverId == 42 && p.reliableAcknowledge == 1)
					return true;
			return false;
		})) << client.process.Output();
		for (const lftest::ClientPacket &p : server.packets)
			EXPECT_FALSE(p.malformed);
		const std::string out = client.Ask("clientInfo\nserverInfo");
		EXPECT_TRUE(Has(out, "State: 7\n")) << out;  // primed: the client game waits for a snapshot
		EXPECT_TRUE(Has(out, "\nmapname              arena\n")) << out;

		// A command the client queues reaches the server, once.
		client.Ask("say hello over " + std::to_string(protocol));
		ASSERT_TRUE(server.RunUntil([&] { return server.HasCommand("say hello over"); })) << client.process.Output();

		// disconnect sends its command three times.
		client.Ask("disconnect");
		ASSERT_TRUE(server.RunUntil([&] {
			int n = 0;
			for (const lftest::ClientPacket &p : server.packets)
				for (const auto &cmd : p.commands)
					n += cmd.second == "disconnect";
			return n == 3;
		})) << client.process.Output();
		EXPECT_TRUE(Has(client.Ask("clientInfo"), "State: 1\n"));

		// reconnect starts over with the same address.
		client.Ask("reconnect");
		EXPECT_TRUE(server.AnswerChallenge(challenge, protocol)) << client.process.Output();
	}
}

TEST(ClientE2E, HandshakeRepliesThatFailTheirChecksAreIgnored) {
	ScriptedServer server;
	ClientProgram client({"+connect", "127.0.0.1:" + std::to_string(server.port())});
	using Clock = std::chrono::steady_clock;
	std::string first = server.ReceiveOOB();
	const auto firstAt = Clock::now();
	ASSERT_EQ(first.rfind("getchallenge ", 0), 0u) << first;
	const std::string ours = first.substr(13);

	// Protocol 71 must echo our challenge.
	server.SendOOB("challengeResponse 555 " + std::to_string(atoi(ours.c_str()) + 1) + " 71");
	EXPECT_TRUE(client.process.WaitFor("Bad challenge for challengeResponse. Ignored.\n")) << client.process.Output();
	// Still asking, every 3 seconds.
	const std::string second = server.ReceiveOOB();
	EXPECT_EQ(second, first);
	EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - firstAt).count(), 2500);

	// The right echo: challenging. A connect response must carry the server's challenge.
	server.SendOOB("challengeResponse 555 " + ours + " 71");
	std::string connect = server.ReceiveOOB();
	ASSERT_EQ(connect.rfind("connect \"", 0), 0u) << connect;
	server.SendOOB("connectResponse 556");
	EXPECT_TRUE(client.process.WaitFor("ConnectResponse with bad challenge received. Ignored.\n"))
	    << client.process.Output();
	EXPECT_TRUE(Has(client.Ask("clientInfo"), "State: 4\n"));
	server.SendOOB("connectResponse 555");
	EXPECT_TRUE(Has(client.AskUntil("clientInfo", "State: 5\n"), "State: 5\n"));
	server.SendOOB("connectResponse 555");
	EXPECT_TRUE(client.process.WaitFor("Dup connect received. Ignored.\n")) << client.process.Output();
}

TEST(ClientE2E, RendererLibrariesThatCannotServeAreFatal) {
	const std::string bare = lftest::MakeTempDir("no-renderers");
	lftest::WriteFile(bare + "/base/default.cfg", "// nothing\n");
	struct Case {
		std::vector<std::string> args;
		std::string expected;
		bool fatal;
	};
	const Case cases[] = {
	    {{"+set", "cl_renderer", "noentry"}, "Can't load symbol GetRefAPI", true},
	    {{"+set", "cl_renderer", "record", "+set", "record_refuse", "1"}, "Couldn't initialize refresh", true},
	    {{"+set", "cl_renderer", "record", "+set", "record_omit", "17"},
	     "Lumenforge_record_x86_64.so leaves renderer export 17 empty", true},
	    // Anything but letters, or a name with no library, falls back once to the default.
	    {{"+set", "cl_renderer", "rec0rd"}, "/Lumenforge_vulkan_x86_64.so\n", false},
	    {{"+set", "cl_renderer", "nosuch"}, "/Lumenforge_vulkan_x86_64.so\n", false},
	    {{"+set", "fs_basePath", bare, "+set", "cl_renderer", "record"},
	     "Failed to load renderer Lumenforge_vulkan_x86_64.so", true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.expected);
		std::vector<std::string> args = {"+set", "fs_debug", "1"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		args.push_back("+quit");
		// No display: a real renderer that gets this far stops at its window.
		const lftest::ProgramResult r = lftest::RunProgram(
		    "Lumenforge.client.x64", args,
		    {"XDG_DATA_HOME=" + lftest::MakeTempDir("cl-ref"), "DISPLAY=", "WAYLAND_DISPLAY="});
		EXPECT_FALSE(r.timedOut);
		if (c.fatal) {
			EXPECT_TRUE(Has(r.output, c.expected)) << r.output;
		} else {
			// The default library loaded instead (what it does then is the renderer's).
			const size_t at = r.output.find("FS_LoadLibrary: loaded ");
			ASSERT_NE(at, std::string::npos) << r.output;
			EXPECT_EQ(r.output.find(c.expected, at), r.output.find('\n', at) - c.expected.size() + 1) << r.output;
		}
		if (c.fatal)
			EXPECT_NE(r.exitCode, 0) << r.output;
	}
}

TEST(ClientE2E, TurningDedicatedAndBackStartsTheClientAgainWithoutDuplicates) {
	ClientProgram client({});
	client.Ask("set dedicated 1");
	ASSERT_TRUE(client.process.WaitFor("----- Client Shutdown () -----\n")) << client.process.Output();
	const size_t from = client.process.OutputSize();
	client.Ask("set dedicated 0");
	ASSERT_TRUE(client.process.WaitFor("----- Client Initialization Complete -----\n", 30000, from))
	    << client.process.Output();
	const std::string out = client.Ask("clientInfo");
	EXPECT_TRUE(Has(out, "State: 1\n")) << out;
	EXPECT_FALSE(client.process.Contains("already defined")) << client.process.Output();
}

}  // namespace
