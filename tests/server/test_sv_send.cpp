// The server's sending between frames and the per-frame client bookkeeping, in process:
// the rate wait (headers, timeScale, unlimited and tiny rates), the smallest wait over the
// clients, the pacing of download batches at sv_dlRate (through the download seam), pings
// from acknowledged snapshots, time-outs (zombies freed with their queue, connects that
// never spoke penalised at their address), and heartbeats to masters on loopback sockets.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "engine_fixture.h"
#include "net_testutil.h"
#include "network/net.h"
#include "platform/sys.h"
#include "server/server.h"

namespace {

class ServerSending : public ::testing::Test {
protected:
	void SetUp() override {
		lftest::InitCore();
		static bool once;
		if (!once) {
			once = true;
			Netchan_Init(0x4242);
		}
		com_dedicated = Cvar_Get("dedicated", "0", 0);
		com_timescale = Cvar_Get("timeScale", "1", 0);
		Cvar_Set("timeScale", "1");
		sv_maxclients = Cvar_Get("sv_maxClients", "4", 0);
		savedMaxClients_ = sv_maxclients->string;
		Cvar_Set("sv_maxClients", "4");
		sv_dlRate = Cvar_Get("sv_dlRate", "100", 0);
		sv_timeout = Cvar_Get("sv_timeout", "200", 0);
		sv_zombieTime = Cvar_Get("sv_zombieTime", "2", 0);
		clients_ = (client_t *)calloc(4, sizeof(client_t));
		for (int i = 0; i < 4; i++)
			clients_[i].netchan_end_queue = &clients_[i].netchan_start_queue;
		svs.clients = clients_;
		svs.time = 0;
	}
	void TearDown() override {
		for (int i = 0; i < 4; i++)
			SV_Netchan_FreeQueue(&clients_[i]);
		svs.clients = nullptr;
		free(clients_);
		sv_sendDownloads = SV_SendDownloadMessages;
		Cvar_Set("timeScale", "1");
		Cvar_Set("sv_maxClients", savedMaxClients_.c_str());  // other tests size their arrays by it
	}

	client_t *Client(int i, netadrtype_t type, int rate) {
		client_t *cl = &clients_[i];
		cl->state = CS_ACTIVE;
		cl->rate = rate;
		netadr_t adr{};
		adr.type = type;
		Netchan_Setup(NS_SERVER, &cl->netchan, &adr, 1, 1, false);
		cl->netchan.remoteAddress.type = type;  // the header size is chosen by the type alone
		return cl;
	}

	client_t *clients_ = nullptr;
	std::string savedMaxClients_;
};

TEST_F(ServerSending, RateWaitFollowsTheLastDatagramTheHeaderAndTimeScale) {
	struct Case {
		netadrtype_t type;
		int size, rate;
		const char *timeScale;
		int wait;  // for a datagram sent just now
	} cases[] = {
	    {NA_IP, 472, 5000, "1", 100},     // (472 + 28) * 1000 / 5000
	    {NA_IP6, 472, 5000, "1", 104},    // a 48-byte header for IPv6
	    {NA_IP, 472, 5000, "0.5", 200},   // half speed: half the rate
	    {NA_IP, 472, 0, "1", 0},          // unlimited
	    {NA_IP, 472, 500, "0.001", 500000},  // the scaled rate rounds to 0: divided by 1
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.size) + " bytes at rate " + std::to_string(c.rate) + " timeScale " + c.timeScale);
		Cvar_Set("timeScale", c.timeScale);
		client_t *cl = Client(0, c.type, c.rate);
		cl->netchan.lastSentSize = c.size;
		const int before = Sys_Milliseconds();
		cl->netchan.lastSentTime = before;
		const int wait = SV_RateMsec(cl);
		const int elapsed = Sys_Milliseconds() - before;
		EXPECT_LE(wait, c.wait);
		EXPECT_GE(wait, c.wait > 0 ? c.wait - elapsed : 0);
		// Long enough ago, nothing is left to wait.
		cl->netchan.lastSentTime = before - c.wait - 1;
		EXPECT_EQ(SV_RateMsec(cl), 0);
	}
}

TEST_F(ServerSending, QueuedMessagesGoAsEachRateAllowsAndTheSmallestWaitIsReturned) {
	EXPECT_EQ(SV_SendQueuedMessages(), -1);  // every slot free
	client_t *fast = Client(0, NA_LOOPBACK, 0);
	client_t *slow = Client(1, NA_LOOPBACK, 100);  // a fragment costs it over 13 s
	slow->netchan.lastSentTime = Sys_Milliseconds() - 100000;
	EXPECT_EQ(SV_SendQueuedMessages(), -1);  // nothing pending anywhere

	// A message in fragments for each: the unlimited one gets its next fragment at once, the
	// limited one waits for its rate.
	std::vector<byte> data(4000, 7);
	Netchan_Transmit(&fast->netchan, (int)data.size(), data.data());
	Netchan_Transmit(&slow->netchan, (int)data.size(), data.data());
	const int fastStart = fast->netchan.unsentFragmentStart;
	const int slowStart = slow->netchan.unsentFragmentStart;
	const int wait = SV_SendQueuedMessages();
	EXPECT_EQ(wait, 0);
	EXPECT_GT(fast->netchan.unsentFragmentStart, fastStart);
	EXPECT_EQ(slow->netchan.unsentFragmentStart, slowStart);
	Cvar_Set("sv_maxClients", "2");
	fast->state = CS_FREE;
	const int slowWait = SV_SendQueuedMessages();
	EXPECT_GT(slowWait, 0);
	EXPECT_LE(slowWait, (FRAGMENT_SIZE + 12 + 28) * 1000 / 100);
	netadr_t from;
	byte buf[MAX_MSGLEN];
	msg_t msg;
	MSG_Init(&msg, buf, sizeof(buf));
	while (NET_GetLoopPacket(NS_CLIENT, &from, &msg))
		MSG_Init(&msg, buf, sizeof(buf));
}

int downloadsSent, downloadCalls;
int FakeDownloads(void) {
	downloadCalls++;
	return downloadsSent;
}

TEST_F(ServerSending, DownloadBatchesArePacedByTheDownloadRate) {
	sv_sendDownloads = FakeDownloads;
	Cvar_Set("sv_maxClients", "1");

	// No download rate: sent at once, and the caller comes back at once while any went.
	Cvar_Set("sv_dlRate", "0");
	downloadsSent = 3;
	EXPECT_EQ(SV_SendQueuedPackets(), 0);
	downloadsSent = 0;
	EXPECT_EQ(SV_SendQueuedPackets(), INT_MAX);

	// 100 KB/s and ten 1 KB messages: the next batch 100 ms after this one began.
	Cvar_Set("sv_dlRate", "100");
	downloadsSent = 10;
	downloadCalls = 0;
	const int before = Sys_Milliseconds();
	const int first = SV_SendQueuedPackets();
	const int elapsed = Sys_Milliseconds() - before;
	EXPECT_EQ(downloadCalls, 1);
	if (elapsed + 1 >= 100)
		return;  // a machine so slow that the call took the batch's whole time tells nothing
	EXPECT_LE(first, 100);
	EXPECT_GE(first, 100 - elapsed);
	// Until then nothing more is sent; the wait counts down to the batch time.
	const int second = SV_SendQueuedPackets();
	const int elapsed2 = Sys_Milliseconds() - before;
	if (elapsed2 >= 100)
		return;  // the batch time came before the call could look
	EXPECT_EQ(downloadCalls, 1);
	EXPECT_LE(second, 101);
	EXPECT_GE(second, 100 - elapsed2);
}

TEST_F(ServerSending, PingsAreTheMeanOfAcknowledgedSnapshotsCappedAt999) {
	static playerState_t players[4];
	static sharedEntity_t entities[4];
	memset(players, 0, sizeof(players));
	memset(entities, 0, sizeof(entities));
	sv.gameClients = players;
	sv.gameClientSize = sizeof(playerState_t);
	struct Case {
		clientState_t state;
		bool entity, bot;
		std::vector<std::pair<int, int>> frames;  // sent, acknowledged
		int ping;
	} cases[] = {
	    {CS_PRIMED, true, false, {{1000, 1040}}, 999},                  // not in the game yet
	    {CS_ACTIVE, true, true, {}, 0},                                 // a bot
	    {CS_ACTIVE, true, false, {{1000, 0}, {1100, 0}}, 999},          // nothing acknowledged
	    {CS_ACTIVE, true, false, {{1000, 1050}, {2000, 2030}, {2100, 0}}, 40},
	};
	for (int i = 0; i < 4; i++) {
		client_t *cl = &clients_[i];
		cl->state = cases[i].state;
		cl->gentity = cases[i].entity ? &entities[i] : nullptr;
		entities[i].r.svFlags = cases[i].bot ? SVF_BOT : 0;
		for (size_t f = 0; f < cases[i].frames.size(); f++) {
			cl->frames[f].messageSent = cases[i].frames[f].first;
			cl->frames[f].messageAcked = cases[i].frames[f].second;
		}
	}
	SV_CalcPings();
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(clients_[i].ping, cases[i].ping) << i;
	EXPECT_EQ(players[3].ping, 40);

	// A slow client is capped; every frame counts, frames never sent acknowledged after a
	// long uptime included.
	for (clientSnapshot_t &f : clients_[3].frames) {
		f.messageSent = 0;
		f.messageAcked = 2000000000;
	}
	SV_CalcPings();
	EXPECT_EQ(clients_[3].ping, 999);
	EXPECT_EQ(players[3].ping, 999);
	sv.gameClients = nullptr;
}

int fakeNow;
int FakeClock(void) {
	return fakeNow;
}

TEST_F(ServerSending, SilentConnectsArePenalisedAndZombiesFreedWithTheirQueue) {
	int (*savedClock)(void) = svc_clock;
	svc_clock = FakeClock;
	SVC_ResetRateLimits();
	fakeNow = 100000;
	netadr_t adr{};
	adr.type = NA_IP;
	adr.ip[0] = 10;
	adr.ip[3] = 9;

	// A connect that never spoke again for more than 4 s is freed, and its address's
	// record filled with one full burst per penalty: the first such connect costs the
	// address a second before its next request, the second one eleven.
	svs.time = 0;
	for (int penalty = 1; penalty <= 2; penalty++) {
		SCOPED_TRACE(penalty);
		client_t *silent = Client(0, NA_IP, 0);
		silent->state = CS_CONNECTED;
		silent->netchan.remoteAddress = adr;
		silent->justConnected = 1;
		silent->lastPacketTime = svs.time;
		svs.time += 4000;
		SV_CheckTimeouts();
		EXPECT_EQ(silent->state, CS_CONNECTED);  // 4 s is not yet too long
		svs.time += 1;
		SV_CheckTimeouts();
		EXPECT_EQ(silent->state, CS_FREE);
		const int start = fakeNow;
		fakeNow = start + 1000 * (10 * penalty - 9) - 1;
		EXPECT_TRUE(SVC_RateLimitAddress(&adr, 10, 1000));
		fakeNow = start + 1000 * (10 * penalty - 9);
		EXPECT_FALSE(SVC_RateLimitAddress(&adr, 10, 1000));
		fakeNow += 100000;
	}

	// A zombie past sv_zombieTime is freed with what it still had queued.
	const int blocks = lftest::ZoneBlocks();
	client_t *zombie = Client(1, NA_LOOPBACK, 0);
	std::vector<byte> data(4000, 1);
	Netchan_Transmit(&zombie->netchan, (int)data.size(), data.data());
	byte buf[64];
	msg_t msg;
	MSG_Init(&msg, buf, sizeof(buf));
	MSG_WriteLong(&msg, 0);
	SV_Netchan_Transmit(zombie, &msg);
	ASSERT_EQ(zombie->netchan_queue_count, 1);
	zombie->state = CS_ZOMBIE;
	zombie->lastPacketTime = svs.time;
	svs.time += 2001;
	SV_CheckTimeouts();
	EXPECT_EQ(zombie->state, CS_FREE);
	EXPECT_EQ(zombie->netchan_start_queue, nullptr);
	EXPECT_EQ(lftest::ZoneBlocks(), blocks);

	netadr_t from;
	byte in[MAX_MSGLEN];
	MSG_Init(&msg, in, sizeof(in));
	while (NET_GetLoopPacket(NS_CLIENT, &from, &msg))
		MSG_Init(&msg, in, sizeof(in));
	svc_clock = savedClock;
	SVC_ResetRateLimits();
}

}  // namespace

// ---- Heartbeats -------------------------------------------------------------------------------------

namespace {

TEST(ServerHeartbeat, EachFamilyIsResolvedOnceAndEveryAddressTold) {
	// Masters of both families: the server of the client program (the dedicated program is
	// IPv4 only, and an earlier test of this program may have made it that one).
	struct ProgramGuard {
		bool saved = com_dedicatedProgram;
		~ProgramGuard() { com_dedicatedProgram = saved; }
	} guard;
	com_dedicatedProgram = false;
	lfnet::InitNet();
	// The network cvars are registered once a program, by whichever test comes first.
	Cvar_CheckRange(Cvar_Get("net_enabled", "3", 0), "0", "15", CV_INTEGER);
	lfnet::OpenLoopbackSockets(NET_ENABLEV4 | NET_ENABLEV6);
	lfnet::HostUdp four(false), six(true);
	ASSERT_TRUE(four.ok() && six.ok());
	com_dedicated = Cvar_Get("dedicated", "2", 0);
	Cvar_Set("dedicated", "2");
	const std::string name4 = "127.0.0.1:" + std::to_string(four.port());
	const std::string name6 = "[::1]:" + std::to_string(six.port());
	Cvar_Get("sv_master1", "", 0);
	Cvar_Get("sv_master2", "", 0);
	Cvar_Get("sv_master3", "", 0);
	Cvar_Set("sv_master1", name4.c_str());
	Cvar_Set("sv_master2", "");
	Cvar_Set("sv_master3", name6.c_str());
	svs.time = 1000;
	svs.nextHeartbeatTime = 1000;
	const std::string heartbeat = "\xff\xff\xff\xffheartbeat YalvoTarsa-1\n";
	auto received = [](const lfnet::HostUdp &u) {
		std::vector<byte> d;
		return u.Recv(&d) ? std::string(d.begin(), d.end()) : std::string();
	};
	auto beat = [] {
		lftest::PrintCapture capture;
		SV_MasterHeartbeat();
		return capture.text();
	};

	std::string out = beat();
	EXPECT_NE(out.find("Resolving " + name4 + " (IPv4)\n" + name4 + " resolved to " + name4 + "\n"), std::string::npos)
	    << out;
	EXPECT_NE(out.find(name4 + " has no IPv6 address.\n"), std::string::npos) << out;
	EXPECT_NE(out.find(name6 + " has no IPv4 address.\n"), std::string::npos) << out;
	EXPECT_NE(out.find("Resolving " + name6 + " (IPv6)\n" + name6 + " resolved to " + name6 + "\n"), std::string::npos)
	    << out;
	EXPECT_NE(out.find("Sending heartbeat to " + name6 + "\n"), std::string::npos) << out;
	EXPECT_EQ(received(four), heartbeat);
	EXPECT_EQ(received(six), heartbeat);

	// Not again before five minutes; then again, without resolving.
	svs.time += 299999;
	EXPECT_EQ(beat(), "");
	svs.time += 1;
	out = beat();
	EXPECT_EQ(out.find("Resolving"), std::string::npos) << out;
	EXPECT_EQ(received(four), heartbeat);
	EXPECT_EQ(received(six), heartbeat);

	// A changed name is resolved at the next heartbeat; the old address hears no more.
	Cvar_Set("sv_master1", "");
	Cvar_Set("sv_master3", ("127.0.0.1:" + std::to_string(four.port())).c_str());
	svs.nextHeartbeatTime = svs.time;
	out = beat();
	EXPECT_NE(out.find("Resolving 127.0.0.1:" + std::to_string(four.port()) + " (IPv4)\n"), std::string::npos) << out;
	EXPECT_EQ(received(four), heartbeat);
	// Silence shown by a later datagram coming first: loopback keeps the order.
	const netadr_t sixAdr = six.adr();
	NET_OutOfBandPrint(NS_SERVER, &sixAdr, "after");
	EXPECT_EQ(received(six), "\xff\xff\xff\xff" "after");

	// Only a dedicated 2 server tells the masters.
	Cvar_Set("dedicated", "1");
	svs.nextHeartbeatTime = svs.time;
	EXPECT_EQ(beat(), "");
	Cvar_Set("dedicated", "0");
	lfnet::CloseSockets();
}

}  // namespace
