// The SOCKS5 relay against the test relay: both methods and the traffic through the
// relay, then every refusal and malformed reply, each leaving the relay unused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net_testutil.h"
#include "socks_relay.h"

namespace {

using lfnet::Collector;
using lfnet::HostUdp;
using lftest::PrintCapture;
using lfnet::SocksRelay;
using lfnet::SocksScript;

// Sent as the real credential and also searched for in the printed output, so it has to be text
// that no ordinary message would contain.
constexpr const char *kPassword = "pa55-w0rd-never-shown";

// Every test goes through the engine's global sockets and cvars. TearDown closes the sockets and
// then clears the relay settings, so a later network start does not pick up this test's relay or
// login.
class SocksTest : public ::testing::Test {
protected:
	void SetUp() override { lfnet::InitNet(); }
	void TearDown() override {
		lfnet::CloseSockets();
		Cvar_Set("net_socksEnabled", "0");
		Cvar_Set("net_socksUsername", "");
		Cvar_Set("net_socksPassword", "");
	}

	// Starts the network with the relay at port; the printed output.
	static std::string StartWithRelay(uint16_t port, const std::string &user, const std::string &pass,
	                                  int enabled = NET_ENABLEV4) {
		// The capture has to exist before the restart, because the relay handshake prints its
		// messages while the network starts.
		PrintCapture cap;
		lfnet::NetRestart({{"net_enabled", std::to_string(enabled)},
		                   {"net_ip", "127.0.0.1"},
		                   {"net_ip6", "::1"},
		                   {"net_port", "-1"},
		                   {"net_port6", "-1"},
		                   {"net_socksEnabled", "1"},
		                   {"net_socksServer", "127.0.0.1"},
		                   {"net_socksPort", std::to_string(port)},
		                   {"net_socksUsername", user},
		                   {"net_socksPassword", pass}});
		return cap.text();
	}

	// An IPv4 packet reaches the target itself: no relay is in use.
	static void ExpectDirect() {
		HostUdp target(false);
		const netadr_t to = target.adr();
		Sys_SendPacket(6, "direct", &to);
		std::vector<byte> got;
		// A packet still wrapped for a relay would arrive elsewhere or with ten header bytes
		// before its text, so both the arrival and the exact payload matter.
		ASSERT_TRUE(target.Recv(&got));
		EXPECT_EQ(std::string(got.begin(), got.end()), "direct");
	}
};

// Takes ints so that callers can list expressions such as port >> 8 inside braces, where a byte
// list would reject the narrowing. Each value keeps its low eight bits.
std::vector<byte> Bytes(std::initializer_list<int> v) {
	std::vector<byte> out;
	for (int b : v)
		out.push_back((byte)b);
	return out;
}

TEST_F(SocksTest, TrafficGoesThroughTheRelay) {
	SocksRelay relay({});
	ASSERT_TRUE(relay.ok());
	const std::string out = StartWithRelay(relay.port(), "", "", NET_ENABLEV4 | NET_ENABLEV6);
	EXPECT_NE(out.find("Opening connection to SOCKS server.\n"), std::string::npos) << out;
	EXPECT_EQ(out.find("NET_OpenSocks:"), std::string::npos) << out;
	// With no user name or password the client offers one method: version 5, a count of 1, then
	// method 0 for no authentication.
	EXPECT_EQ(relay.greeting, Bytes({5, 1, 0}));
	const uint16_t port = lfnet::EnginePort();
	EXPECT_EQ(relay.associateRequest, Bytes({5, 3, 0, 1, 0, 0, 0, 0, port >> 8, port & 0xff}));

	// Out: the 10-byte header names the real destination.
	netadr_t to{};
	to.type = NA_IP;
	to.ip[0] = 192;
	to.ip[1] = 0;
	to.ip[2] = 2;
	to.ip[3] = 77;
	to.port = htons(27961);
	Sys_SendPacket(4, "ping", &to);
	std::vector<byte> got;
	ASSERT_TRUE(relay.udp().Recv(&got));
	// Two reserved bytes, fragment 0 and address type 1 come before the address and port. 27961
	// splits into 109 and 57, the same network order that htons gave the port above.
	EXPECT_EQ(got, Bytes({0, 0, 0, 1, 192, 0, 2, 77, 27961 >> 8, 27961 & 0xff, 'p', 'i', 'n', 'g'}));

	// In: the sender is the one in the header, and the header is gone from the packet.
	Collector c;
	// Address type 3 is a domain name, not IPv4. This packet and the five-byte one, too short for
	// a header, are sent ahead of the good one, so finding "pong" as the first packet shows that
	// both were dropped.
	const std::vector<byte> malformed = Bytes({0, 0, 0, 3, 1, 2, 3, 4, 0, 80, 'x'});
	const std::vector<byte> shortOne = Bytes({0, 0, 0, 1, 1});
	const std::vector<byte> good = Bytes({0, 0, 0, 1, 10, 1, 2, 3, 0x11, 0xd7, 'p', 'o', 'n', 'g'});
	ASSERT_TRUE(relay.udp().SendTo(port, malformed.data(), malformed.size()));
	ASSERT_TRUE(relay.udp().SendTo(port, shortOne.data(), shortOne.size()));
	ASSERT_TRUE(relay.udp().SendTo(port, good.data(), good.size()));
	ASSERT_EQ(c.WaitFor(1), 1u);
	const lfnet::Received &r = Collector::packets()[0];
	// The header's port bytes 0x11, 0xd7 are 17 * 256 + 215 = 4567.
	EXPECT_STREQ(NET_AdrToStringwPort(&r.from), "10.1.2.3:4567");
	EXPECT_EQ(std::string(r.data.begin(), r.data.end()), "pong");

	// IPv6 never takes the relay.
	HostUdp v6(true);
	// Runs only where the host and the engine both have an IPv6 socket; otherwise this part is
	// skipped without failing.
	if (v6.ok() && lfnet::EnginePort6()) {
		const netadr_t to6 = v6.adr();
		Sys_SendPacket(2, "v6", &to6);
		ASSERT_TRUE(v6.Recv(&got));
		EXPECT_EQ(std::string(got.begin(), got.end()), "v6");
	}
	// Closed while the relay still exists: TearDown runs only after the test body's locals are
	// destroyed.
	lfnet::CloseSockets();
}

TEST_F(SocksTest, UserNameAndPassword) {
	SocksScript script;
	// Method 2 is user name and password, so the relay's answer makes the client send its login
	// before the association.
	script.method = 2;
	SocksRelay relay(script);
	ASSERT_TRUE(relay.ok());
	const std::string out = StartWithRelay(relay.port(), "alice", kPassword);
	EXPECT_EQ(out.find("NET_OpenSocks:"), std::string::npos) << out;
	EXPECT_EQ(out.find(kPassword), std::string::npos) << "the password was printed";
	// With credentials set, two methods are offered: 2 first, then 0.
	EXPECT_EQ(relay.greeting, Bytes({5, 2, 2, 0}));
	// The login has its own version byte, 1, then each string behind a one-byte length. Here that
	// is 1 + 1 + 5 + 1 + 21 = 29 bytes.
	std::vector<byte> expect = {1, 5, 'a', 'l', 'i', 'c', 'e', (byte)strlen(kPassword)};
	expect.insert(expect.end(), kPassword, kPassword + strlen(kPassword));
	EXPECT_EQ(relay.authRequest, expect);
	ASSERT_EQ(relay.associateRequest.size(), 10u);

	netadr_t to{};
	to.type = NA_IP;
	to.ip[0] = 127;
	to.ip[3] = 9;
	to.port = htons(5);
	Sys_SendPacket(1, "z", &to);
	std::vector<byte> got;
	ASSERT_TRUE(relay.udp().Recv(&got));
	// Ten bytes of header and one of payload: a login does not change how traffic is wrapped.
	EXPECT_EQ(got.size(), 11u);
	lfnet::CloseSockets();
}

TEST_F(SocksTest, RefusalsAndMalformedRepliesLeaveTheRelayOff) {
	struct Case {
		const char *what;
		SocksScript script;
		std::string user, pass;
		const char *message;
	};
	auto greeting = [](std::vector<byte> b) {
		SocksScript s;
		s.greeting = std::move(b);
		return s;
	};
	// The script has to pick method 2, or the client would never reach the login step that these
	// cases spoil.
	auto auth = [](bool ok, std::optional<std::vector<byte>> raw = std::nullopt) {
		SocksScript s;
		s.method = 2;
		s.authOk = ok;
		s.auth = std::move(raw);
		return s;
	};
	auto associate = [](std::vector<byte> b) {
		SocksScript s;
		s.associate = std::move(b);
		return s;
	};
	SocksScript hangUp;
	hangUp.hangUpAtOnce = true;
	SocksScript wantsLogin;
	wantsLogin.method = 2;

	// Each length travels in one byte, so 255 is the limit. Cut to a byte, 300 would become 44 and
	// the 256 used for the password would become 0.
	const std::string longName(300, 'u');
	const Case cases[] = {
	    {"no acceptable method", greeting(Bytes({5, 0xff})), "", "", "NET_OpenSocks: request denied\n"},
	    {"unknown method", greeting(Bytes({5, 1})), "", "", "NET_OpenSocks: request denied\n"},
	    {"short greeting reply", greeting(Bytes({5})), "", "", "NET_OpenSocks: bad response\n"},
	    {"long greeting reply", greeting(Bytes({5, 0, 0})), "", "", "NET_OpenSocks: bad response\n"},
	    {"wrong version", greeting(Bytes({4, 0})), "", "", "NET_OpenSocks: bad response\n"},
	    // Whether the close arrives as the end of the stream or as a reset is the host's race.
	    {"hang-up", hangUp, "", "", "NET_OpenSocks: "},
	    {"refused login", auth(false), "bob", kPassword, "NET_OpenSocks: authentication failed\n"},
	    {"bad login reply", auth(true, Bytes({5, 0})), "bob", kPassword, "NET_OpenSocks: bad response\n"},
	    {"short login reply", auth(true, Bytes({1})), "bob", kPassword, "NET_OpenSocks: bad response\n"},
	    {"association refused", associate(Bytes({5, 1, 0, 1})), "", "", "NET_OpenSocks: request denied: 1\n"},
	    {"domain relay", associate(Bytes({5, 0, 0, 3, 4, 'h', 'o', 's', 't', 0, 80})), "", "",
	     "NET_OpenSocks: relay address is not IPV4: 3\n"},
	    {"association reply of 2 bytes", associate(Bytes({5, 0})), "", "", "NET_OpenSocks: bad response\n"},
	    {"association reply cut in the address", associate(Bytes({5, 0, 0, 1, 127, 0})), "", "",
	     "NET_OpenSocks: bad response\n"},
	    {"user name over 255 bytes", wantsLogin, longName, kPassword,
	     "NET_OpenSocks: user name or password longer than 255 characters\n"},
	    {"password over 255 bytes", wantsLogin, "bob", std::string(256, 'p'),
	     "NET_OpenSocks: user name or password longer than 255 characters\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		std::string out;
		{
			// The relay lives only inside this block, so the direct packet further down is sent
			// after it has gone.
			SocksRelay relay(c.script);
			ASSERT_TRUE(relay.ok());
			out = StartWithRelay(relay.port(), c.user, c.pass);
			relay.Join();
			if (c.pass.size() > 255 || c.user.size() > 255)
				EXPECT_TRUE(relay.authRequest.empty()) << "over-long credentials were sent";
		}
		// A substring search, because other start-up text surrounds the message and the hang-up
		// case fixes only its prefix.
		EXPECT_NE(out.find(c.message), std::string::npos) << out;
		EXPECT_EQ(out.find(kPassword), std::string::npos) << "the password was printed";
		ExpectDirect();
		lfnet::CloseSockets();
	}
}

TEST_F(SocksTest, NoRelayListening) {
	uint16_t port;
	{
		// The probe exists just to obtain a port number. It is destroyed before the engine starts,
		// so nothing should be listening there and the connection is refused.
		SocksRelay probe(SocksScript{.hangUpAtOnce = true});
		port = probe.port();
	}
	const std::string out = StartWithRelay(port, "", "");
	EXPECT_NE(out.find("NET_OpenSocks: connect: ECONNREFUSED\n"), std::string::npos) << out;
	ExpectDirect();
}

}  // namespace
