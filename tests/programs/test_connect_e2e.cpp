// Clients over the network against the dedicated server on the sample game: the handshake
// to the game over IPv4 and IPv6, the refusals of connect, reliable commands both ways,
// the built-in client commands and their limits, lost commands, the pure check, the drop
// to a zombie and the free slot after it, the time-out, reconnecting from a live slot, and
// the operator commands on network clients. The test client (tests/support) speaks the
// protocol with the engine's own code.
#include <gtest/gtest.h>

#include <sys/socket.h>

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
