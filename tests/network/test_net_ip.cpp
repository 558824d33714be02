// The sockets on real loopback addresses: opening with port retries, sending and
// receiving on IPv4 and IPv6, where datagrams are delivered, the bounded read per wait,
// oversize and simulated loss, the plain sleep without sockets, the multicast group and
// the secrecy of the relay credentials.
#include <gtest/gtest.h>

#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net_testutil.h"

namespace {

using lfnet::Collector;
using lfnet::HostUdp;
using lftest::PrintCapture;

bool HaveIpv6Loopback() {
	HostUdp probe(true);
	return probe.ok();
}

class SocketTest : public ::testing::Test {
protected:
	void SetUp() override { lfnet::InitNet(); }
	void TearDown() override {
		lfnet::CloseSockets();
		Cvar_Set("developer", "0");
	}
};

TEST_F(SocketTest, TakenPortsAreSkipped) {
	// Ten consecutive free ports, all held by the test: the engine must give up on IPv4.
	// They lie below the range the system hands out for port 0 (and below the game's own
	// ports), so that no socket of another test takes one while the engine is between binds
	// (a restart first looks up the host name, which may take seconds).
	int lowest = 32768, highest = 60999;
	std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> lowest >> highest;
	const long top = std::min(lowest, 27900) - 10;
	std::vector<std::unique_ptr<HostUdp>> held;
	uint16_t base = 0;
	for (long attempt = 0; attempt < 50 && !base; attempt++) {
		// Where the system's range leaves no room below, a port of that range will do.
		const long below = top > 10000 ? 10000 + ((long)getpid() * 7919 + attempt * 104729) % (top - 10000) : 0;
		HostUdp first(false, (uint16_t)below);
		if (!first.ok() || first.port() > 65000)
			continue;
		const uint16_t p = first.port();
		held.clear();
		bool all = true;
		for (int i = 1; i < 10 && all; i++) {
			held.push_back(std::make_unique<HostUdp>(false, (uint16_t)(p + i)));
			all = held.back()->ok();
		}
		if (all)
			base = p;  // `first` is closed on leaving the block: p itself is free again
	}
	ASSERT_NE(base, 0) << "no run of ten free ports";

	// The first port free, the next nine taken: the engine binds the first.
	lfnet::NetRestart({{"net_enabled", "1"}, {"net_ip", "127.0.0.1"}, {"net_port", std::to_string(base)}});
	EXPECT_EQ(lfnet::EnginePort(), base);

	// The first taken too: nothing left, and in developer mode the warning says so.
	lfnet::CloseSockets();
	HostUdp blocker(false, base);
	ASSERT_TRUE(blocker.ok());
	Cvar_Set("developer", "1");
	{
		PrintCapture cap;
		lfnet::NetRestart({{"net_port", std::to_string(base)}});
		const std::string out = cap.text();
		for (int i = 0; i < 10; i++)
			EXPECT_NE(out.find("Opening IP socket: 127.0.0.1:" + std::to_string(base + i) + "\n"), std::string::npos)
			    << out;
		EXPECT_NE(out.find("NET_IPSocket: bind:^7EADDRINUSE\n"), std::string::npos) << out;
		EXPECT_NE(out.find("Couldn't bind to a v4 IP Address.\n"), std::string::npos) << out;
	}
	// No socket: a packet to an IPv4 peer goes nowhere.
	HostUdp peer(false);
	const netadr_t to = peer.adr();
	Sys_SendPacket(3, "abc", &to);
	std::vector<byte> got;
	EXPECT_FALSE(peer.Recv(&got, 100));

	// One port freed in the middle of the run: the retry finds it and net_port shows it.
	held[4].reset();
	lfnet::CloseSockets();
	lfnet::NetRestart({{"net_port", std::to_string(base)}});
	EXPECT_EQ(lfnet::EnginePort(), base + 5);
}

TEST_F(SocketTest, DatagramsGoBothWaysAndToTheRightSide) {
	struct Family {
		bool v6;
		int enabled;
	};
	for (const Family f : {Family{false, NET_ENABLEV4}, Family{true, NET_ENABLEV6}}) {
		SCOPED_TRACE(f.v6 ? "IPv6" : "IPv4");
		if (f.v6 && !HaveIpv6Loopback())
			GTEST_SKIP() << "the host has no IPv6 loopback";
		lfnet::OpenLoopbackSockets(f.enabled);
		const uint16_t port = f.v6 ? lfnet::EnginePort6() : lfnet::EnginePort();
		ASSERT_NE(port, 0);
		HostUdp peer(f.v6);
		ASSERT_TRUE(peer.ok());

		Collector c;
		ASSERT_TRUE(peer.SendTo(port, "\xff\xff\xff\xffgetinfo", 11));
		ASSERT_EQ(c.WaitFor(1), 1u);
		const lfnet::Received &r = Collector::packets()[0];
		EXPECT_EQ(std::string(r.data.begin(), r.data.end()), "\xff\xff\xff\xffgetinfo");
		const netadr_t expect = peer.adr();
		EXPECT_TRUE(NET_CompareAdr(&r.from, &expect)) << NET_AdrToStringwPort(&r.from);
		EXPECT_EQ(r.side, NS_CLIENT) << "no server runs: the client gets it";

		// While a server runs, datagrams are the server's.
		cvar_t *saved = com_sv_running;
		com_sv_running = Cvar_Get("sv_running", "0", CVAR_ROM);
		Cvar_Set("sv_running", "1");
		ASSERT_TRUE(peer.SendTo(port, "x", 1));
		ASSERT_EQ(c.WaitFor(2), 2u);
		EXPECT_EQ(Collector::packets()[1].side, NS_SERVER);
		Cvar_Set("sv_running", "0");
		com_sv_running = saved;

		// And back: the engine sends to the peer.
		std::vector<byte> got;
		Sys_SendPacket(5, "hello", &expect);
		ASSERT_TRUE(peer.Recv(&got));
		EXPECT_EQ(std::string(got.begin(), got.end()), "hello");

		// The other family's packets are dropped without a socket for them.
		HostUdp other(!f.v6);
		if (other.ok()) {
			const netadr_t otherAdr = other.adr();
			Sys_SendPacket(5, "hello", &otherAdr);
			EXPECT_FALSE(other.Recv(&got, 100));
		}
	}
}

TEST_F(SocketTest, AFloodIsReadInBoundedBatches) {
	lfnet::OpenLoopbackSockets(NET_ENABLEV4);
	HostUdp peer(false);
	ASSERT_TRUE(peer.ok());
	int sent = 0;
	for (int i = 0; i < 3 * NET_MAX_PACKETS_PER_WAIT; i++)
		sent += peer.SendTo(lfnet::EnginePort(), &i, sizeof(i)) ? 1 : 0;
	ASSERT_GT(sent, NET_MAX_PACKETS_PER_WAIT);

	Collector c;
	EXPECT_EQ(NET_Sleep(0), 0);
	// More than one batch waits (the receive buffer may have dropped some of the flood,
	// never so many), so the first wait reads exactly its share and returns.
	EXPECT_EQ(Collector::packets().size(), (size_t)NET_MAX_PACKETS_PER_WAIT)
	    << "one wait read more than its share (the frame would starve) or less";
	for (int i = 0; i < 10 && NET_Sleep(0) == 0; i++) {
	}
	EXPECT_GT(Collector::packets().size(), (size_t)NET_MAX_PACKETS_PER_WAIT);
	EXPECT_LE(Collector::packets().size(), (size_t)sent);
	int last = -1;
	for (const lfnet::Received &r : Collector::packets()) {
		int v;
		memcpy(&v, r.data.data(), sizeof(v));
		EXPECT_GT(v, last) << "out of order";
		last = v;
	}
	EXPECT_EQ(NET_Sleep(0), 1) << "nothing left, yet packets were handled";
}

size_t Count(const std::string &text, const std::string &what) {
	size_t n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		n++;
	return n;
}

TEST_F(SocketTest, OversizeAndSimulatedLoss) {
	lfnet::OpenLoopbackSockets(NET_ENABLEV4);
	HostUdp peer(false);
	ASSERT_TRUE(peer.ok());
	Collector c;
	PrintCapture cap;

	// Oversize datagrams between good ones: each is dropped, the reading goes on behind it,
	// and the line about them is not repeated for every one of a burst.
	std::vector<byte> big(MAX_MSGLEN, 'b');
	for (int i = 0; i < 5; i++) {
		ASSERT_TRUE(peer.SendTo(lfnet::EnginePort(), big.data(), big.size()));
		ASSERT_TRUE(peer.SendTo(lfnet::EnginePort(), &i, sizeof(i)));
	}
	big.resize(MAX_MSGLEN_BUF + 100);  // longer than the buffer: cut by the read, still seen
	ASSERT_TRUE(peer.SendTo(lfnet::EnginePort(), big.data(), big.size()));
	ASSERT_TRUE(peer.SendTo(lfnet::EnginePort(), "after", 5));
	int passes = 0;
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
	while (Collector::packets().size() < 6 && std::chrono::steady_clock::now() < end)
		passes += NET_Sleep(20000) == 0 ? 1 : 0;
	ASSERT_EQ(Collector::packets().size(), 6u) << "an oversize datagram was delivered, or a good one lost";
	EXPECT_EQ(Collector::packets()[5].data.size(), 5u);
	EXPECT_LT(passes, 6) << "every oversize datagram ended the reading pass";
	EXPECT_EQ(Count(cap.text(), "Oversize packet from 127.0.0.1\n"), 1u) << cap.text();

	// One byte less passes.
	big.resize(MAX_MSGLEN - 1);
	ASSERT_TRUE(peer.SendTo(lfnet::EnginePort(), big.data(), big.size()));
	ASSERT_EQ(c.WaitFor(7), 7u);
	EXPECT_EQ(Collector::packets()[6].data.size(), (size_t)MAX_MSGLEN - 1);

	// 100 percent loss leaves only a datagram whose random number is 32767.
	Cvar_Set("net_dropSim", "100");
	for (int i = 0; i < 50; i++)
		peer.SendTo(lfnet::EnginePort(), "lost", 4);
	for (int i = 0; i < 20; i++)
		NET_Sleep(5000);
	Cvar_Set("net_dropSim", "0");
	EXPECT_LE(Collector::packets().size(), 8u);
}

// The channel's receiving end, fed from inside the engine's delivery with the engine's own
// receive buffer.
netchan_t g_receiver;
std::vector<byte> g_body;
void ProcessInPlace(netsrc_t, const netadr_t *, msg_t *msg) {
	if (Netchan_Process(&g_receiver, msg))
		g_body.assign(msg->data + msg->readcount, msg->data + msg->cursize);
}

// Every message the channel sends arrives through the socket, the largest included: the
// reassembly rebuilds it with the 4-byte sequence in front, and the receive buffer must
// have room for that too.
TEST_F(SocketTest, LargestChannelMessagesArriveThroughTheSocket) {
	lfnet::OpenLoopbackSockets(NET_ENABLEV4);
	HostUdp relay(false);  // takes the channel's packets and hands them back to the engine
	ASSERT_TRUE(relay.ok());
	const netadr_t relayAdr = relay.adr();
	static netchan_t sender;
	Netchan_Setup(NS_SERVER, &sender, &relayAdr, 0, 77, false);
	Netchan_Setup(NS_CLIENT, &g_receiver, &relayAdr, 0, 77, false);
	net_packetHook = ProcessInPlace;
	for (const int len : {16380, 16381, 16383, MAX_MSGLEN}) {
		SCOPED_TRACE(len);
		std::vector<byte> data(len);
		for (int i = 0; i < len; i++)
			data[i] = (byte)(i * 7 + len);
		Netchan_Transmit(&sender, len, data.data());
		while (sender.unsentFragments)
			Netchan_TransmitNextFragment(&sender);
		for (int i = 0; i <= len / FRAGMENT_SIZE; i++) {
			std::vector<byte> packet;
			ASSERT_TRUE(relay.Recv(&packet)) << "fragment " << i;
			ASSERT_TRUE(relay.SendTo(lfnet::EnginePort(), packet.data(), packet.size()));
		}
		g_body.clear();
		PrintCapture cap;
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
		while (g_body.empty() && std::chrono::steady_clock::now() < end)
			NET_Sleep(20000);
		EXPECT_EQ(g_body, data) << cap.text();
	}
	net_packetHook = nullptr;
}

TEST_F(SocketTest, WithoutSocketsTheWaitIsASleep) {
	lfnet::NetRestart({{"net_enabled", "0"}});
	const auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(NET_Sleep(30000), 1);
	const auto ms =
	    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
	EXPECT_GE(ms, 25);
	EXPECT_LT(ms, 10000) << "the wait took the microseconds for milliseconds";

	// With sockets, the wait ends at the time too when nothing comes.
	lfnet::OpenLoopbackSockets(NET_ENABLEV4);
	const auto start2 = std::chrono::steady_clock::now();
	EXPECT_EQ(NET_Sleep(30000), 1);
	const auto ms2 =
	    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start2).count();
	EXPECT_GE(ms2, 25);
	EXPECT_EQ(NET_Sleep(-5), 1) << "a negative wait counts as none";
}

// The groups the loopback interface has joined, as the kernel lists them.
bool LoopbackHasGroup(const std::string &hexGroup) {
	std::ifstream in("/proc/net/igmp6");
	std::string line;
	while (std::getline(in, line)) {
		std::istringstream fields(line);
		std::string index, name, group;
		fields >> index >> name >> group;
		if (name == "lo" && group == hexGroup)
			return true;
	}
	return false;
}

TEST_F(SocketTest, MulticastGroupIsJoinedAndLeft) {
	if (!HaveIpv6Loopback())
		GTEST_SKIP() << "the host has no IPv6 loopback";
	const unsigned lo = if_nametoindex("lo");
	if (!lo)
		GTEST_SKIP() << "no loopback interface named lo";

	// The IPv6 socket is bound to ::1, so the group gets a socket of its own.
	PrintCapture cap;
	lfnet::OpenLoopbackSockets(NET_ENABLEV6);
	lfnet::NetRestart({{"net_mcast6addr", "ff12::5d17:20a4"}, {"net_mcast6iface", std::to_string(lo)}});
	NET_JoinMulticast6();
	const std::string out = cap.text();
	if (out.find("Couldn't join multicast group") != std::string::npos)
		GTEST_SKIP() << "the host refuses multicast on loopback: " << out;
	EXPECT_EQ(out.find("Couldn't set scope"), std::string::npos) << out;
	EXPECT_NE(out.find("Opening IP6 socket: [ff12::5d17:20a4]:" + std::to_string(lfnet::EnginePort6())),
	          std::string::npos)
	    << out;
	const std::string group = "ff1200000000000000000000" "5d1720a4";
	EXPECT_TRUE(LoopbackHasGroup(group)) << "the kernel does not list the group on lo";

	NET_LeaveMulticast6();
	EXPECT_FALSE(LoopbackHasGroup(group)) << "the group outlived NET_LeaveMulticast6";
	Cvar_Set("net_mcast6iface", "0");
}

TEST_F(SocketTest, UnusableMulticastAddressDisablesMulticast) {
	lfnet::OpenLoopbackSockets(NET_ENABLEV4);
	Cvar_Set("developer", "1");
	PrintCapture cap;
	lfnet::NetRestart({{"net_mcast6addr", ""}});
	EXPECT_EQ(Cvar_VariableIntegerValue("net_enabled"), NET_ENABLEV4 | NET_DISABLEMCAST);
	EXPECT_NE(cap.text().find("NET_JoinMulticast6: Incorrect multicast address given, please set cvar "
	                          "net_mcast6addr to a sane value.\n"),
	          std::string::npos)
	    << cap.text();
	// Multicast packets are then dropped.
	netadr_t mc{};
	mc.type = NA_MULTICAST6;
	mc.port = htons(27960);
	Sys_SendPacket(1, "x", &mc);
}

TEST_F(SocketTest, NetRestartReopensOnlyWhenSomethingChanged) {
	lfnet::OpenLoopbackSockets(NET_ENABLEV4);
	// The bound port stored into net_port counts as a change once.
	Cbuf_ExecuteText(EXEC_NOW, "net_restart\n");
	const uint16_t port = lfnet::EnginePort();
	{
		PrintCapture cap;
		Cbuf_ExecuteText(EXEC_NOW, "net_restart\n");
		EXPECT_EQ(cap.text().find("Opening IP socket"), std::string::npos) << "nothing changed, yet it reopened";
	}
	// A latched change takes effect at the restart.
	Cvar_SetLatched("net_port", std::to_string(port + 1).c_str());
	{
		PrintCapture cap;
		Cbuf_ExecuteText(EXEC_NOW, "net_restart\n");
		EXPECT_NE(cap.text().find("Opening IP socket: 127.0.0.1:" + std::to_string(port + 1)), std::string::npos)
		    << cap.text();
	}
}

TEST_F(SocketTest, RelayCredentialsAreSecrets) {
	for (const char *name : {"net_socksPassword", "net_socksUsername"}) {
		const unsigned flags = Cvar_Flags(name);
		ASSERT_NE(flags, CVAR_NONEXISTENT) << name;
		EXPECT_TRUE(flags & CVAR_PRIVATE) << name;
		EXPECT_TRUE(flags & CVAR_PROTECTED) << name;
	}
	EXPECT_FALSE(Cvar_Flags("net_socksPassword") & CVAR_ARCHIVE) << "the password would be written to the config";
}

}  // namespace
