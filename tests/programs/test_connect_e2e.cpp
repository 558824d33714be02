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
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "program_runner.h"
#include "server_process.h"
#include "shared/md4.h"
#include "shared/y_hash.h"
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
	// a dedicated server (without the bots its settings bring).
	explicit Server(const std::vector<std::string> &extra, bool ipv6 = false,
	                const std::vector<std::string> &env = {}, int port_ = lftest::FreeUdpPort())
	    : port(port_),
	      process(Args(port_, extra,
	                   ipv6 ? std::vector<std::string>{"+set", "dedicated", "1", "+set", "net_enabled", "2", "+set",
	                                                   "sample_bots", "0"}
	                        : std::vector<std::string>{"+set", "net_enabled", "1"}),
	              env, ipv6 ? "Lumenforge.client.x64" : "Lumenforge.server.x64") {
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

}  // namespace

TEST(ConnectE2E, HandshakeToTheGameOverIPv4AndIPv6) {
	for (const int family : {AF_INET, AF_INET6}) {
		SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
		Server server({}, family == AF_INET6);
		const size_t from = server.process.OutputSize();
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
		EXPECT_TRUE(client.RunUntil([&] { return server.process.Contains("CS_PRIMED to CS_ACTIVE for Alice\n", from); }))
		    << server.process.Output();
		EXPECT_TRUE(server.process.WaitFor("Game: client 0 begins at"));

		// Snapshots: the first is full, later ones delta against what was acknowledged; the
		// sample game's marker (entity 64) moves two units a frame across the room.
		ASSERT_TRUE(client.RunUntil([&] { return client.snapshots > 0; })) << server.process.Output();
		ASSERT_TRUE(client.RunUntil([&] { return client.snapshots > 4 && client.lastDeltaNum > 0; }))
		    << server.process.Output();
		EXPECT_EQ(client.badSnapshots, 0);
		std::set<float> positions;
		ASSERT_TRUE(client.RunUntil([&] {
			const auto marker = client.lastSnapshot.entities.find(64);
			if (marker == client.lastSnapshot.entities.end())
				return false;
			const int levelTime = client.lastSnapshot.serverTime;
			EXPECT_EQ(marker->second.pos.trBase[0], (float)(32 + (levelTime / 50) % 64 * 2)) << levelTime;
			EXPECT_EQ(marker->second.pos.trBase[1], 200.0f);
			positions.insert(marker->second.pos.trBase[0]);
			return positions.size() >= 3;
		})) << server.process.Output();
		EXPECT_EQ(client.lastSnapshot.ps.clientNum, 0);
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
	const size_t from = server.process.OutputSize();
	if (!c.Handshake(server.port))
		return false;
	return c.RunUntil(
	    [&] { return server.process.Contains("Going from CS_PRIMED to CS_ACTIVE for " + name + "\n", from); });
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

// A move runs once: moves that come again with the server time of the last one run (as a
// client resends its latest moves in every packet) are skipped. The sample game steps a
// client forward by its forward move on each move it runs.
TEST(ConnectE2E, AMoveWithTheLastMovesServerTimeDoesNotRunAgain) {
	Server server({});
	ASSERT_TRUE(server.ready) << server.process.Output();
	TestClient c;
	ASSERT_TRUE(Join(c, server, "Walker")) << server.process.Output();
	const int from = c.snapshots;
	ASSERT_TRUE(c.RunUntil([&] { return c.snapshots > from + 2; })) << server.process.Output();
	const float start = c.lastSnapshot.ps.origin[0];
	c.forwardmove = 4;
	c.repeatMoveTime = true;
	for (int i = 0; i < 3; i++)
		c.SendMove();  // the time of the last move, which already ran
	c.repeatMoveTime = false;
	c.SendMove();  // a new time: runs once
	c.forwardmove = 0;
	const int sent = c.snapshots;
	ASSERT_TRUE(c.RunUntil([&] { return c.snapshots > sent + 5; })) << server.process.Output();
	EXPECT_EQ(c.lastSnapshot.ps.origin[0], start + 4);
}

TEST(ConnectE2E, ServerCommandsReachTheClientAndTheSixtyFifthPendingDropsIt) {
	Server server({});
	ASSERT_TRUE(server.ready) << server.process.Output();
	TestClient c;
	ASSERT_TRUE(Join(c, server, "Alice")) << server.process.Output();
	server.process.Send("tell 0 just for you\nsay to all\n");
	// Commands travel in the next message the client gets: a snapshot, or the gamestate of
	// the next map.
	ASSERT_TRUE(c.RunUntil([&] { return c.HasCommand("to all"); })) << server.process.Output();
	EXPECT_TRUE(c.HasCommand("chat \"^6console: just for you\""));
	EXPECT_TRUE(c.HasCommand("chat \"console: to all\""));
	// And the other way: the game answers a client command with a server command.
	c.AddCommand("hello");
	ASSERT_TRUE(c.RunUntil([&] { return c.HasCommand("print \"Hello from the sample game\n\""); }))
	    << server.process.Output();

	// The client stops acknowledging: 64 pending commands are kept, the 65th drops it.
	c.withholdAcks = true;
	c.RunUntil([] { return false; }, 200);
	std::string tells;
	for (int i = 0; i < 64; i++)
		tells += "tell 0 n" + std::to_string(i) + "\n";
	server.process.Send(tells);
	ASSERT_TRUE(Sync(server, "sixty-four"));
	EXPECT_EQ(server.process.Count("Server command overflow"), 0u) << server.process.Output();
	server.process.Send("tell 0 one too many\n");
	ASSERT_TRUE(server.process.WaitFor("===== pending server commands =====\n")) << server.process.Output();
	EXPECT_TRUE(server.process.WaitFor("one too many\n"));
	EXPECT_TRUE(server.process.WaitFor("Server command overflow"));
	EXPECT_TRUE(server.process.WaitFor("Going to CS_ZOMBIE for Alice\n"));
}

TEST(ConnectE2E, DisconnectZombieFreeAndTimeOuts) {
	Server server({"+set", "sv_zombieTime", "1", "+set", "sv_timeout", "4"});
	ASSERT_TRUE(server.ready) << server.process.Output();
	TestClient a(AF_INET, 50), b(AF_INET, 51), silent(AF_INET, 52);
	ASSERT_TRUE(Join(a, server, "Alice")) << server.process.Output();
	ASSERT_TRUE(Join(b, server, "Bob")) << server.process.Output();
	silent.userinfo["name"] = "Silent";
	ASSERT_TRUE(silent.Handshake(server.port));  // and never a packet after it

	a.AddCommand("disconnect");
	ASSERT_TRUE(a.RunUntil([&] { return server.process.Count("Going to CS_ZOMBIE for Alice\n") > 0; }))
	    << server.process.Output();
	EXPECT_TRUE(server.process.WaitFor("broadcast: print \"Alice disconnected\\n\"\n"));
	EXPECT_TRUE(server.process.WaitFor("Game: client 0 disconnects\n"));
	// The zombie swallows what still comes and is freed after sv_zombieTime.
	ASSERT_TRUE(a.RunUntil([&] { return server.process.Count("Going from CS_ZOMBIE to CS_FREE for client 0\n") > 0; }))
	    << server.process.Output();

	// Bob goes quiet: timed out after sv_timeout. The silent connect is dropped without a
	// message once 4 s pass without its first packet.
	ASSERT_TRUE(server.process.WaitFor("Game: client 2 disconnects\n", 20000)) << server.process.Output();
	ASSERT_TRUE(server.process.WaitFor("Bob timed out", 20000)) << server.process.Output();
	EXPECT_EQ(server.process.Count("Silent timed out"), 0u);
	server.process.Send("status\n");
	ASSERT_TRUE(Sync(server, "after-status"));
	const std::string out = server.process.Output();
	const std::string status = out.substr(out.rfind("map: arena"));
	EXPECT_EQ(status.find("Bob"), std::string::npos) << status;
	EXPECT_EQ(status.find("Silent"), std::string::npos) << status;
}

TEST(ConnectE2E, AConnectFromALiveSlotsAddressDropsThatSlotFirst) {
	Server server({"+set", "sv_reconnectLimit", "0"});
	ASSERT_TRUE(server.ready) << server.process.Output();
	TestClient c;
	ASSERT_TRUE(Join(c, server, "Alice")) << server.process.Output();
	const size_t before = server.process.OutputSize();
	ASSERT_TRUE(Join(c, server, "Alice")) << server.process.Output();  // same address, port and yport
	ASSERT_TRUE(server.process.WaitFor("Game: client 0 connects, bot 0\n", 30000, before));
	const std::string out = server.process.Output().substr(before);
	const size_t reconnect = out.find("127.0.0.1:reconnect\n");
	const size_t gone = out.find("Game: client 0 disconnects\n");
	const size_t again = out.find("Game: client 0 connects, bot 0\n");
	ASSERT_NE(reconnect, std::string::npos) << out;
	ASSERT_NE(gone, std::string::npos) << out;
	ASSERT_NE(again, std::string::npos) << out;
	EXPECT_LT(reconnect, gone);
	EXPECT_LT(gone, again);
	// One slot in use, not two.
	server.process.Send("status\n");
	ASSERT_TRUE(Sync(server, "after-status"));
	const std::string all = server.process.Output();
	EXPECT_EQ(all.substr(all.rfind("map: arena")).find(" 1     0 "), std::string::npos);
}

TEST(ConnectE2E, OperatorCommandsOnNetworkClientsAndTheirRates) {
	Server server({"+set", "sv_lanForceRate", "0"});
	ASSERT_TRUE(server.ready) << server.process.Output();
	TestClient a(AF_INET, 60), b(AF_INET, 61), c(AF_INET, 62);
	a.userinfo["rate"] = "500";  // raised to the least a remote client gets
	a.userinfo["handicap"] = "0";
	b.userinfo["rate"] = "999999";  // cut to the most
	b.userinfo["handicap"] = "50";
	c.userinfo["handicap"] = "00050";
	ASSERT_TRUE(Join(a, server, "Alice")) << server.process.Output();
	ASSERT_TRUE(Join(b, server, "Bob")) << server.process.Output();
	ASSERT_TRUE(Join(c, server, "Cid")) << server.process.Output();

	// The clients keep playing while the console answers: a ping is the mean over the last
	// 32 snapshots that were acknowledged, measured at the frame after an acknowledgement.
	auto lastStatus = [&] {
		const std::string tag = "status-" + std::to_string(server.process.OutputSize());
		server.process.Send("status\necho " + tag + "\n");
		EXPECT_TRUE(a.RunUntil([&] {
			b.Frame(0);
			c.Frame(0);
			return server.process.Contains(tag + "\n");
		}));
		const std::string out = server.process.Output();
		return out.substr(out.rfind("map: arena"));
	};
	std::string status = lastStatus();
	for (int i = 0; i < 100 && status.find(" 999 ") != std::string::npos; i++)
		status = lastStatus();
	EXPECT_NE(status.find("cl score ping name  address    rate\n"), std::string::npos) << status;
	// Slot, score, the measured ping, name, address and rate.
	auto row = [](const std::string &text) { return std::regex("\n " + text + "\n"); };
	EXPECT_TRUE(std::regex_search(status, row("0     0 +[0-9]+ Alice 127\\.0\\.0\\.60  1000"))) << status;
	EXPECT_TRUE(std::regex_search(status, row("1     0 +[0-9]+ Bob   127\\.0\\.0\\.61 60000"))) << status;
	EXPECT_TRUE(std::regex_search(status, row("2     0 +[0-9]+ Cid   127\\.0\\.0\\.62 10000"))) << status;
	EXPECT_EQ(status.find(" 999 "), std::string::npos) << status;

	// Rates follow the cvars; a LAN client is unlimited again with sv_lanForceRate.
	server.process.Send("sv_maxRate 25000\n");
	ASSERT_TRUE(Sync(server, "max-rate"));  // applied by the next frame
	status = lastStatus();
	EXPECT_NE(status.find("Bob   127.0.0.61 25000\n"), std::string::npos) << status;
	server.process.Send("sv_lanForceRate 1\n");
	ASSERT_TRUE(Sync(server, "lan-rate"));
	status = lastStatus();
	EXPECT_NE(status.find("Bob   127.0.0.61     0\n"), std::string::npos) << status;

	server.process.Send("dumpUser Alice\ndumpUser 1\ndumpUser Cid\necho dumped\n");
	ASSERT_TRUE(server.process.WaitFor("dumped\n"));
	const std::string out = server.process.Output();
	EXPECT_NE(out.find("ip                   127.0.0.60\n"), std::string::npos) << out;
	EXPECT_NE(out.find("name                 Bob\n"), std::string::npos) << out;
	const size_t alice = out.find("name                 Alice\n");
	ASSERT_NE(alice, std::string::npos);
	EXPECT_EQ(out.find("handicap             50\n"), out.rfind("handicap             50\n")) << out;  // Bob only
	EXPECT_NE(out.find("handicap             100\n"), out.rfind("handicap             100\n")) << out;  // Alice, Cid

	server.process.Send("kick Alice\nkickNum 1\necho kicked\n");
	ASSERT_TRUE(server.process.WaitFor("kicked\n"));
	EXPECT_TRUE(server.process.WaitFor("broadcast: print \"Alice was kicked\\n\"\n"));
	EXPECT_TRUE(server.process.WaitFor("broadcast: print \"Bob was kicked\\n\"\n"));
	EXPECT_TRUE(server.process.WaitFor("Going to CS_ZOMBIE for Alice\n"));
	EXPECT_TRUE(server.process.WaitFor("Going to CS_ZOMBIE for Bob\n"));
	status = lastStatus();
	EXPECT_NE(status.find(" 0     0 ZMB Alice"), std::string::npos) << status;
	EXPECT_TRUE(std::regex_search(status, row("2     0 +[0-9]+ Cid   127\\.0\\.0\\.62     0"))) << status;
}

TEST(ConnectE2E, LegacyProtocolScrambledBothWays) {
	Server server({});
	ASSERT_TRUE(server.ready) << server.process.Output();
	TestClient c;
	c.protocol = 68;
	c.userinfo["client"] = "some client";  // never long commands on protocol 68
	ASSERT_TRUE(Join(c, server, "Old")) << server.process.Output();
	ASSERT_TRUE(c.RunUntil([&] { return c.snapshots > 4 && c.lastDeltaNum > 0; })) << server.process.Output();
	EXPECT_EQ(c.badSnapshots, 0);
	// Commands both ways, so that the scramble runs over non-empty texts on both ends.
	for (int i = 0; i < 3; i++) {
		c.AddCommand("hello");
		const size_t want = (size_t)i + 1;
		ASSERT_TRUE(c.RunUntil([&] {
			size_t n = 0;
			for (const std::string &cmd : c.serverCommands)
				n += cmd == "print \"Hello from the sample game\n\"";
			return n == want;
		})) << server.process.Output();
	}
	EXPECT_TRUE(server.process.WaitForCount("Game: client 0 says hello\n", 3));
	EXPECT_EQ(server.process.Count("Game: client 0 says hello\n"), 3u);
	const int before = c.snapshots;
	ASSERT_TRUE(c.RunUntil([&] { return c.snapshots > before + 4; }));
	EXPECT_EQ(c.badSnapshots, 0);
	EXPECT_EQ(server.process.Count("Bad command byte"), 0u);
}

namespace {

// A home path whose game folder holds an archive with the two client modules, so that a
// pure server has something to check; its files, in archive order.
const std::vector<std::pair<std::string, std::string>> kModules = {{"vm/cgame.yvm", "client game module bytes"},
                                                                   {"vm/ui.yvm", "user interface module bytes"}};

std::string HomeWithModules() {
	const std::string home = lftest::MakeTempDir("connect-pure");
	const std::string game = home + "/Lumenforge/base";
	std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
	for (const auto &[name, text] : kModules)
		script += "z.writestr('" + name + "', '" + text + "')\n";
	script += "z.close()\n";
	lftest::WriteFile(home + "/make.py", script);
	lftest::WriteFile(game + "/placeholder", "");
	EXPECT_EQ(system(("python3 '" + home + "/make.py' '" + game + "/zz_modules.pk3'").c_str()), 0);
	return home;
}

// The archive's pure checksum under a checksum feed: the block checksum of the feed and
// the CRCs of its files.
int PureChecksum(int feed) {
	std::vector<uint32_t> longs = {(uint32_t)feed};
	for (const auto &[name, text] : kModules)
		longs.push_back(crc32_buffer((const byte *)text.data(), (unsigned)text.size()));
	return (int)Com_BlockChecksum(longs.data(), (int)(4 * longs.size()));
}

std::string CpAnswer(const TestClient &c, const std::vector<int> &sums) {
	const int pak = PureChecksum(c.checksumFeed);
	std::string cp = "cp " + std::to_string(c.serverId) + " " + std::to_string(pak) + " " + std::to_string(pak) + " @";
	int check = c.checksumFeed;
	for (int s : sums) {
		cp += " " + std::to_string(s);
		check ^= s;
	}
	return cp + " " + std::to_string(check ^ (int)sums.size());
}

}  // namespace

TEST(ConnectE2E, ThePureCheck) {
	Server server({"+set", "sv_pure", "1"}, false, {"XDG_DATA_HOME=" + HomeWithModules()});
	ASSERT_TRUE(server.ready) << server.process.Output();
	TestClient pure(AF_INET, 70), twice(AF_INET, 71), silent(AF_INET, 72);
	pure.onGamestate = [](TestClient &c) { c.AddCommand(CpAnswer(c, {PureChecksum(c.checksumFeed)})); };
	twice.onGamestate = [](TestClient &c) {
		const int s = PureChecksum(c.checksumFeed);
		c.AddCommand(CpAnswer(c, {s, s}));
	};
	ASSERT_TRUE(Join(pure, server, "Pure")) << server.process.Output();
	ASSERT_TRUE(pure.RunUntil([&] { return pure.snapshots > 2; }));

	twice.userinfo["name"] = "Twice";
	ASSERT_TRUE(twice.Handshake(server.port));
	ASSERT_TRUE(twice.RunUntil([&] { return server.process.Contains("Going to CS_ZOMBIE for Twice\n"); }))
	    << server.process.Output();
	EXPECT_TRUE(server.process.WaitFor("Twice Unpure client detected. Invalid .PK3 files referenced!"));
	EXPECT_TRUE(twice.RunUntil([&] { return twice.HasCommand("disconnect \"Unpure client detected."); }));

	// No answer at all: the gamestate comes again and again, the game never.
	silent.userinfo["name"] = "Silent";
	ASSERT_TRUE(silent.Handshake(server.port));
	ASSERT_TRUE(silent.RunUntil([&] { return silent.gamestates >= 3; })) << server.process.Output();
	EXPECT_TRUE(server.process.WaitFor("Silent: didn't get cp command, resending gamestate\n"));
	// Nor does asking for a gamestate as after a download help, with no download done.
	silent.AddCommand("donedl");
	ASSERT_TRUE(silent.RunUntil(
	    [&] { return server.process.Contains("clientDownload: Silent : donedl without a finished download ignored\n"); }))
	    << server.process.Output();
	EXPECT_FALSE(server.process.Contains("CS_ACTIVE for Silent"));
	EXPECT_FALSE(server.process.Contains("CS_ACTIVE for Twice"));
}

TEST(ConnectE2E, PrivateSlotsAndTheSlotChoice) {
	Server server({"+set", "sv_maxClients", "3", "+set", "sv_privateClients", "1", "+set", "sv_privatePassword",
	               "let me in"});
	ASSERT_TRUE(server.ready) << server.process.Output();
	TestClient a(AF_INET, 80), b(AF_INET, 81), c(AF_INET, 82), d(AF_INET, 83), e(AF_INET, 84);
	b.userinfo["password"] = "let me in";
	c.userinfo["password"] = "wrong";
	auto join = [&](TestClient &t) { return t.Handshake(server.port) && t.RunUntil([&] { return t.gotGamestate; }); };
	ASSERT_TRUE(join(a)) << server.process.Output();
	ASSERT_TRUE(join(c)) << server.process.Output();
	EXPECT_EQ(a.clientNum, 1);  // the public slots first, a wrong password as none
	EXPECT_EQ(c.clientNum, 2);
	// Only the private slot is free: without the password it is not taken.
	EXPECT_EQ(d.Connect(server.port, d.GetChallenge(server.port)), "print\nServer is full.\n");
	ASSERT_TRUE(join(b)) << server.process.Output();
	EXPECT_EQ(b.clientNum, 0);  // the private one with the password
	EXPECT_EQ(e.Connect(server.port, e.GetChallenge(server.port)), "print\nServer is full.\n");
	EXPECT_EQ(server.process.Count("let me in"), 0u);  // the password is never printed
}

TEST(ConnectE2E, GarbageFromAConnectedClientHurtsNoOneElse) {
	Server server({});
	ASSERT_TRUE(server.ready) << server.process.Output();
	TestClient bad(AF_INET, 90), good(AF_INET, 91);
	ASSERT_TRUE(Join(bad, server, "Bad")) << server.process.Output();
	ASSERT_TRUE(Join(good, server, "Good")) << server.process.Output();
	// Packets that fail the channel's checks, then messages the channel accepts but whose
	// contents are random: each ends with a warning, a drop or nothing, never more.
	// In rounds small enough for the server's socket buffer, each closed by a request from
	// another address whose answer shows that the round was read.
	for (int round = 0; round < 10; round++) {
		for (int i = round * 20; i < round * 20 + 20; i++) {
			bad.SendGarbage(8 + (size_t)i * 7 % 1300);
			bad.SendGarbageMessage(1 + (size_t)i * 13 % 1100);
		}
		TestClient sentinel(AF_INET, 100 + round);
		sentinel.SendOOB(server.port, "getinfo after");
		ASSERT_NE(sentinel.ReceiveOOB().find("infoResponse"), std::string::npos) << server.process.Output();
	}
	const int before = good.snapshots;
	ASSERT_TRUE(good.RunUntil([&] { return good.snapshots > before + 5; })) << server.process.Output();
	EXPECT_EQ(good.badSnapshots, 0);
	EXPECT_FALSE(server.process.Contains("Going to CS_ZOMBIE for Good"));
	// The random messages did reach the message parser.
	EXPECT_TRUE(server.process.Contains("Bad command byte") || server.process.Contains("Going to CS_ZOMBIE for Bad"))
	    << server.process.Output();
}
