// Clients over the network against the dedicated server on the sample game: the handshake
// to the game over IPv4 and IPv6, the refusals of connect, reliable commands both ways,
// the built-in client commands and their limits, lost commands, the pure check, the drop
// to a zombie and the free slot after it, the time-out, reconnecting from a live slot, and
// the operator commands on network clients. The test client (tests/support) speaks the
// protocol with the engine's own code.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server_process.h"
#include "test_client.h"

namespace {

using lftest::ServerProcess;
using lftest::TestClient;

constexpr char kReady[] = "sv-ready\n";

// A server on the sample map with a free port, ready to take connects.
struct Server {
	int port;
	ServerProcess process;
	// The dedicated program speaks IPv4 only; IPv6 is served by the client program run as
	// a dedicated server.
	explicit Server(const std::vector<std::string> &extra, bool ipv6 = false, int port_ = lftest::FreeUdpPort())
	    : port(port_),
	      process(Args(port_, extra,
	                   ipv6 ? std::vector<std::string>{"+set", "dedicated", "1", "+set", "net_enabled", "2"}
	                        : std::vector<std::string>{"+set", "net_enabled", "1"}),
	              {}, ipv6 ? "Lumenforge.client.x64" : "Lumenforge.server.x64") {
		process.Send("echo sv-ready\n");
		ready = process.WaitFor(kReady, 60000);
	}
	static std::vector<std::string> Args(int port, const std::vector<std::string> &extra,
	                                     const std::vector<std::string> &net) {
		std::vector<std::string> args = net;
		for (const std::string &a : {std::string("+set"), std::string("net_port"), std::to_string(port),
		                             std::string("+set"), std::string("net_port6"), std::to_string(port),
		                             std::string("+set"), std::string("developer"), std::string("1"),
		                             std::string("+set"), std::string("sv_pure"), std::string("0")})
			args.push_back(a);
		args.insert(args.end(), extra.begin(), extra.end());
		args.push_back("+map");
		args.push_back("arena");
		return args;
	}
	bool ready = false;
};

bool Active(ServerProcess &p, const std::string &name) {
	return p.WaitFor("Going from CS_PRIMED to CS_ACTIVE for " + name + "\n", 30000);
}

}  // namespace

TEST(ConnectE2E, HandshakeToTheGameOverIPv4AndIPv6) {
	for (const int family : {AF_INET, AF_INET6}) {
		SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
		Server server({}, family == AF_INET6);
		ASSERT_TRUE(server.ready) << server.process.Output();
		TestClient client(family);
		ASSERT_TRUE(client.ok());
		client.userinfo["name"] = "Alice";
		ASSERT_TRUE(client.Handshake(server.port)) << server.process.Output();
		EXPECT_TRUE(server.process.WaitFor("Going from CS_FREE to CS_CONNECTED for Alice\n"));
		ASSERT_TRUE(client.RunUntil([&] { return client.gotGamestate; })) << server.process.Output();
		EXPECT_EQ(client.clientNum, 0);
		EXPECT_NE(client.configstrings[0].find("\\mapname\\arena"), std::string::npos);
		EXPECT_NE(client.serverId, 0);
		EXPECT_FALSE(client.baselines.empty());
		EXPECT_TRUE(server.process.WaitFor("Going from CS_CONNECTED to CS_PRIMED for Alice\n"));
		EXPECT_TRUE(client.RunUntil([&] { return server.process.Count("CS_PRIMED to CS_ACTIVE for Alice\n") > 0; }))
		    << server.process.Output();
		EXPECT_TRUE(server.process.WaitFor("Game: client 0 begins at"));
	}
}

namespace {

// A userinfo text of the keys given, in order.
std::string Info(const std::vector<std::pair<std::string, std::string>> &pairs) {
	std::string s;
	for (const auto &[k, v] : pairs)
		s += "\\" + k + "\\" + v;
	return s;
}

// The reply to a connect with this userinfo, sent from its own address.
std::string ConnectReply(int port, int lastByte, const std::function<std::string(int challenge)> &userinfo) {
	TestClient c(AF_INET, lastByte);
	EXPECT_TRUE(c.ok());
	const int challenge = c.GetChallenge(port);
	EXPECT_NE(challenge, 0);
	c.SendConnectPacket(port, userinfo(challenge));
	return c.ReceiveOOB();
}

}  // namespace

TEST(ConnectE2E, EveryRefusalWithItsText) {
	Server server({"+set", "sv_maxClients", "1", "+set", "sv_reconnectLimit", "1"});
	ASSERT_TRUE(server.ready) << server.process.Output();
	struct Row {
		const char *what;
		std::function<std::string(int)> userinfo;
		std::string reply;
	};
	const std::vector<Row> rows = {
	    {"no challenge", [](int) { return Info({{"protocol", "71"}, {"yport", "5"}}); },
	     "print\nMissing challenge in userinfo.\n"},
	    {"wrong challenge",
	     [](int c) { return Info({{"challenge", std::to_string(c ^ 0x155)}, {"protocol", "71"}, {"yport", "5"}}); },
	     "print\nIncorrect challenge, please reconnect.\n"},
	    {"no protocol", [](int c) { return Info({{"challenge", std::to_string(c)}, {"yport", "5"}}); },
	     "print\nMissing protocol in userinfo.\n"},
	    {"other protocol",
	     [](int c) { return Info({{"challenge", std::to_string(c)}, {"protocol", "70"}, {"yport", "5"}}); },
	     "print\nServer uses protocol version 71 (yours is 70).\n"},
	    {"no yport", [](int c) { return Info({{"challenge", std::to_string(c)}, {"protocol", "71"}}); },
	     "print\nMissing yport in userinfo.\n"},
	};
	int lastByte = 10;
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		EXPECT_EQ(ConnectReply(server.port, lastByte++, row.userinfo), row.reply);
	}
	EXPECT_TRUE(server.process.WaitFor("    rejected connect from version 70\n"));

	// One slot: the first client takes it, the next is told the server is full.
	TestClient first(AF_INET, 30);
	first.userinfo["name"] = "First";
	ASSERT_TRUE(first.Handshake(server.port)) << server.process.Output();
	ASSERT_TRUE(first.RunUntil([&] { return first.gotGamestate; }));
	TestClient second(AF_INET, 31);
	const int challenge = second.GetChallenge(server.port);
	EXPECT_EQ(second.Connect(server.port, challenge), "print\nServer is full.\n");
	EXPECT_TRUE(server.process.WaitFor("Rejected a connection.\n"));

	// The same address and port again within sv_reconnectLimit: told to wait, in seconds
	// rounded up, "second" without its plural for one.
	EXPECT_EQ(first.Connect(server.port, first.GetChallenge(server.port)),
	          "print\nReconnecting, please wait 1 second.\n");
	server.process.Send("sv_reconnectLimit 3\necho limit-3\n");
	ASSERT_TRUE(server.process.WaitFor("limit-3\n"));
	const std::string wait3 = first.Connect(server.port, first.GetChallenge(server.port));
	EXPECT_TRUE(wait3 == "print\nReconnecting, please wait 3 seconds.\n" ||
	            wait3 == "print\nReconnecting, please wait 2 seconds.\n")
	    << wait3;
	EXPECT_TRUE(server.process.WaitFor("127.0.0.30:reconnect rejected : too soon\n"));
}

TEST(ConnectE2E, ConnectionsPerAddressAndTheSharedRefusalLimit) {
	Server server({"+set", "sv_maxClientsPerIP", "1"});
	ASSERT_TRUE(server.ready) << server.process.Output();
	TestClient a(AF_INET, 40);
	ASSERT_TRUE(a.Handshake(server.port));
	// A slot counts once it has spoken: until then a silent connect does not block others.
	ASSERT_TRUE(a.RunUntil([&] { return a.gotGamestate; }));
	TestClient b(AF_INET, 40);
	EXPECT_EQ(b.Connect(server.port, b.GetChallenge(server.port)), "print\nToo many connections.\n");

	// Bad connects from three addresses at once: every refusal holds, but the replies
	// share one limit of ten per 200 ms.
	std::vector<std::unique_ptr<TestClient>> senders;
	for (int i = 0; i < 3; i++)
		senders.push_back(std::make_unique<TestClient>(AF_INET, 41 + i));
	const auto start = std::chrono::steady_clock::now();
	for (int round = 0; round < 10; round++)
		for (auto &s : senders)
			s->SendConnectPacket(server.port, Info({{"protocol", "71"}}));
	TestClient sentinel(AF_INET, 45);
	sentinel.SendOOB(server.port, "getinfo");
	ASSERT_NE(sentinel.ReceiveOOB().find("infoResponse"), std::string::npos);
	const long long elapsed =
	    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
	int replies = 0;
	for (auto &s : senders)
		for (std::string r = s->ReceiveOOB(0); !r.empty(); r = s->ReceiveOOB(0)) {
			EXPECT_EQ(r, "print\nMissing challenge in userinfo.\n");
			replies++;
		}
	// "Too many connections" above took one reply of the limit too.
	EXPECT_GE(replies, 9);
	EXPECT_LE(replies + 1, 10 + elapsed / 200 + 1);
}

namespace {

// Handshake and play until the server has the client in the game.
bool Join(TestClient &c, Server &server, const std::string &name) {
	c.userinfo["name"] = name;
	if (!c.Handshake(server.port))
		return false;
	return c.RunUntil(
	    [&] { return server.process.Count("Going from CS_PRIMED to CS_ACTIVE for " + name + "\n") > 0; });
}

// Waits for an echo of the console, so that what came before it has run.
bool Sync(Server &server, const std::string &tag) {
	server.process.Send("echo " + tag + "\n");
	return server.process.WaitFor(tag + "\n");
}

}  // namespace

TEST(ConnectE2E, ClientCommandsTheirLimitsAndLostOnes) {
	Server server({});
	ASSERT_TRUE(server.ready) << server.process.Output();
	TestClient c;
	ASSERT_TRUE(Join(c, server, "Alice")) << server.process.Output();

	// Twelve game commands in one message: eight reach the game, four are dropped.
	for (int i = 0; i < 12; i++)
		c.AddCommand("hello");
	c.SendMove();
	ASSERT_TRUE(c.RunUntil([&] { return server.process.Count("client text ignored for Alice: hello\n") == 4; }))
	    << server.process.Output();
	EXPECT_EQ(server.process.Count("Game: client 0 says hello\n"), 8u);

	// Six userinfo changes at once: five run, the sixth is not acknowledged and runs when
	// it comes again.
	const int base = c.reliableSequence();
	for (int i = 1; i <= 6; i++)
		c.AddCommand("userinfo \"\\name\\Alice" + std::to_string(i) + "\\rate\\25000\"");
	c.AddCommand("vdr");  // runs only after the sixth has
	c.SendMove();
	const std::string sixth = ": " + std::to_string(base + 6) + " : userinfo";
	ASSERT_TRUE(c.RunUntil([&] { return server.process.Count("clientCommand: Alice6 : " + std::to_string(base + 7) + " : vdr\n"); }))
	    << server.process.Output();
	EXPECT_GE(server.process.Count(sixth), 2u) << server.process.Output();
	EXPECT_EQ(server.process.Count(": " + std::to_string(base + 5) + " : userinfo"), 1u);

	// The same command number twice runs once; a gap drops the client.
	c.sendMoves = false;
	const int next = c.reliableSequence() + 1;
	const size_t hellos = server.process.Count("Game: client 0 says hello\n");
	c.SendCommandWithSequence(next, "hello");
	c.SendCommandWithSequence(next, "hello");
	c.SendCommandWithSequence(next + 2, "hello");
	ASSERT_TRUE(server.process.WaitFor("Client Alice6 lost 1 clientCommands\n")) << server.process.Output();
	EXPECT_TRUE(server.process.WaitFor("Going to CS_ZOMBIE for Alice6\n"));
	EXPECT_EQ(server.process.Count("Game: client 0 says hello\n"), hellos + 1);
	EXPECT_TRUE(server.process.WaitFor("Lost reliable commands"));
}
