// The server's channel layer over real sockets: the send queue behind a message that is
// still going out in fragments (order, developer trace, bounds and the drop past them),
// and the legacy protocol's scramble, both ways, against the client's mirror of it. The
// client's end is a host UDP socket read through a client-side channel; client-to-server
// packets go through the engine's loopback queue.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "net_testutil.h"
#include "server/server.h"

namespace {

using lftest::PrintCapture;

constexpr int kChallenge = 0x5a17c0de;
constexpr int kQport = 0x1234;

// A message as the server writes one: the last client command sequence (none when
// negative), then bytes.
struct Message {
	std::vector<byte> storage = std::vector<byte>(MAX_MSGLEN);
	msg_t msg;
	std::vector<byte> plain;  // the bytes the client must end up with (end opcode included)
};

Message Build(int lastCommand, int bytes, unsigned seed) {
	Message m;
	std::mt19937 rnd(seed);
	std::vector<int> values(bytes);
	for (int &v : values)
		v = (int)(rnd() & 255);
	std::vector<byte> plainStorage(MAX_MSGLEN);
	msg_t plain;
	MSG_Init(&m.msg, m.storage.data(), MAX_MSGLEN);
	MSG_Init(&plain, plainStorage.data(), MAX_MSGLEN);
	for (msg_t *msg : {&m.msg, &plain}) {
		if (lastCommand >= 0)
			MSG_WriteLong(msg, lastCommand);
		for (int v : values)
			MSG_WriteByte(msg, v);
	}
	MSG_WriteByte(&plain, svc_EOF);
	m.plain.assign(plainStorage.begin(), plainStorage.begin() + plain.cursize);
	return m;
}

// The client's end: a host socket and a client-side channel to the engine's server socket.
struct Peer {
	lfnet::HostUdp udp{false};
	netchan_t chan;
	std::vector<byte> storage = std::vector<byte>(MAX_MSGLEN_BUF);
	msg_t msg;  // the last complete message, read position after the channel header

	explicit Peer(bool legacy) {
		netadr_t server{};
		server.type = NA_IP;
		server.ip[0] = 127;
		server.ip[3] = 1;
		server.port = BigShort((short)lfnet::EnginePort());
		Netchan_Setup(NS_CLIENT, &chan, &server, kQport, kChallenge, legacy);
	}

	// The next datagram, raw.
	std::vector<byte> Datagram() {
		std::vector<byte> d;
		EXPECT_TRUE(udp.Recv(&d)) << "no datagram from the server";
		return d;
	}
	// Feeds datagrams into the channel until a message is complete: its body (after the
	// header), through the client's decode when a ring of sent commands is given.
	std::vector<byte> Message(const char clientCommands[][MAX_STRING_CHARS] = nullptr) {
		for (int tries = 0; tries < 64; tries++) {
			std::vector<byte> d = Datagram();
			if (d.empty())
				return {};
			std::vector<byte> body = Feed(d, clientCommands);
			if (!body.empty())
				return body;
		}
		return {};
	}
	// One datagram into the channel: the message body when it completes one, else empty.
	std::vector<byte> Feed(const std::vector<byte> &d, const char clientCommands[][MAX_STRING_CHARS] = nullptr) {
		MSG_Init(&msg, storage.data(), (int)storage.size());
		memcpy(storage.data(), d.data(), d.size());
		msg.cursize = (int)d.size();
		if (!Netchan_Process(&chan, &msg))
			return {};
		if (clientCommands)
			return Decode(clientCommands);
		return std::vector<byte>(msg.data + msg.readcount, msg.data + msg.cursize);
	}
	// Decodes the last message in place.
	std::vector<byte> Decode(const char clientCommands[][MAX_STRING_CHARS]) {
		SV_Netchan_ClientDecode(&msg, kChallenge, chan.incomingSequence, clientCommands);
		return std::vector<byte>(msg.data + msg.readcount, msg.data + msg.cursize);
	}
};

class ServerChannel : public ::testing::Test {
protected:
	void SetUp() override {
		lfnet::InitNet();
		lfnet::OpenLoopbackSockets(NET_ENABLEV4);
		com_dedicated = Cvar_Get("dedicated", "0", 0);
		sv_maxclients = Cvar_Get("sv_maxClients", "1", 0);
		savedMaxClients_ = sv_maxclients->string;
		Cvar_Set("sv_maxClients", "1");
		Cvar_Set("developer", "0");
		client_ = (client_t *)calloc(1, sizeof(client_t));
		svs.clients = client_;
	}
	void TearDown() override {
		SV_Netchan_FreeQueue(client_);
		svs.clients = nullptr;
		free(client_);
		lfnet::CloseSockets();
		Cvar_Set("sv_maxClients", savedMaxClients_.c_str());
	}

	void Connect(const Peer &peer, bool legacy) {
		memset(client_, 0, sizeof(*client_));
		client_->state = CS_ACTIVE;
		Y_strncpyz(client_->name, "tester", sizeof(client_->name));
		client_->netchan_end_queue = &client_->netchan_start_queue;
		client_->challenge = kChallenge;
		client_->legacyProtocol = legacy;
		const netadr_t adr = peer.udp.adr();
		client_->remoteAddress = adr;
		Netchan_Setup(NS_SERVER, &client_->netchan, &adr, kQport, kChallenge, legacy);
	}

	// Sends whatever is pending until the channel and the queue are empty.
	void Drain() {
		for (int i = 0; i < 1000 && SV_Netchan_TransmitNextFragment(client_) >= 0; i++) {
		}
	}

	client_t *client_ = nullptr;
	std::string savedMaxClients_;
};

int SequenceOf(const std::vector<byte> &d) {
	return (int)(d[0] | d[1] << 8 | d[2] << 16 | (uint32_t)d[3] << 24);
}

TEST_F(ServerChannel, LaterMessagesWaitForEveryFragmentOfAnEarlierOne) {
	Peer peer(false);
	ASSERT_TRUE(peer.udp.ok());
	Connect(peer, false);
	Message a = Build(1, 6000, 1), b = Build(1, 3000, 2), c = Build(1, 10, 3);
	std::string trace;
	{
		Cvar_Set("developer", "1");
		PrintCapture capture;
		SV_Netchan_Transmit(client_, &a.msg);
		ASSERT_TRUE(client_->netchan.unsentFragments);
		SV_Netchan_Transmit(client_, &b.msg);
		SV_Netchan_Transmit(client_, &c.msg);
		EXPECT_EQ(client_->netchan_queue_count, 2);
		Drain();
		trace = capture.text();
		Cvar_Set("developer", "0");
	}
	EXPECT_EQ(SV_Netchan_TransmitNextFragment(client_), -1);
	EXPECT_EQ(client_->netchan_start_queue, nullptr);
	EXPECT_EQ(client_->netchan_end_queue, &client_->netchan_start_queue);
	EXPECT_EQ(client_->netchan_queue_bytes, 0);

	// Every fragment of the first message leaves before anything of the second.
	std::vector<std::vector<byte>> messages;
	std::vector<int> sequences;
	while (messages.size() < 3) {
		const std::vector<byte> d = peer.Datagram();
		ASSERT_FALSE(d.empty());
		sequences.push_back(SequenceOf(d) & 0x7fffffff);
		std::vector<byte> body = peer.Feed(d);
		if (!body.empty())
			messages.push_back(body);
	}
	EXPECT_TRUE(std::is_sorted(sequences.begin(), sequences.end()));
	EXPECT_EQ(sequences.back(), 3);
	EXPECT_EQ(messages[0], a.plain);
	EXPECT_EQ(messages[1], b.plain);
	EXPECT_EQ(messages[2], c.plain);

	const std::string stacked = "#462 SV_Netchan_Transmit: unsent fragments, stacked\n";
	const std::string popping = "#462 Netchan_TransmitNextFragment: popping a queued message for transmit\n";
	const std::string expected = stacked + stacked + popping +
	                             "#462 Netchan_TransmitNextFragment: remaining queued message\n" + popping +
	                             "#462 Netchan_TransmitNextFragment: emptied queue\n";
	EXPECT_EQ(lftest::Plain(trace), expected);
}

TEST_F(ServerChannel, LegacyMessagesAreScrambledWithTheTextOfTheirTime) {
	// The client's ring of sent commands: the server saw command 7 last.
	static char clientCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
	Y_strncpyz(clientCommands[7], "say hello %s \xe9t\xe9", MAX_STRING_CHARS);
	Y_strncpyz(clientCommands[8], "team red", MAX_STRING_CHARS);

	struct Case {
		const char *what;
		bool legacy;
		int lastCommand, bytes;
		bool scrambledOnTheWire;
	} cases[] = {
	    {"protocol 71", false, 7, 200, false},
	    {"legacy", true, 7, 200, true},
	    {"legacy under 4 bytes", true, -1, 1, false},
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.what);
		Peer peer(k.legacy);
		ASSERT_TRUE(peer.udp.ok());
		Connect(peer, k.legacy);
		client_->lastClientCommand = 7;
		Y_strncpyz(client_->lastClientCommandString, clientCommands[7], MAX_STRING_CHARS);
		Message m = Build(k.lastCommand, k.bytes, 11);
		if (k.bytes < 4)
			ASSERT_LT(m.plain.size(), 4u);
		SV_Netchan_Transmit(client_, &m.msg);
		const std::vector<byte> wire = peer.Message();
		EXPECT_EQ(wire == m.plain, !k.scrambledOnTheWire);
		if (k.scrambledOnTheWire)
			EXPECT_EQ(peer.Decode(clientCommands), m.plain);
	}

	// A message queued behind fragments keeps the text of its queueing time.
	Peer peer(true);
	ASSERT_TRUE(peer.udp.ok());
	Connect(peer, true);
	client_->lastClientCommand = 7;
	Y_strncpyz(client_->lastClientCommandString, clientCommands[7], MAX_STRING_CHARS);
	Message big = Build(7, 4000, 21), queued = Build(7, 300, 22);
	SV_Netchan_Transmit(client_, &big.msg);
	SV_Netchan_Transmit(client_, &queued.msg);
	ASSERT_EQ(client_->netchan_queue_count, 1);
	client_->lastClientCommand = 8;
	Y_strncpyz(client_->lastClientCommandString, clientCommands[8], MAX_STRING_CHARS);
	Drain();
	EXPECT_EQ(peer.Message(clientCommands), big.plain);
	EXPECT_EQ(peer.Message(clientCommands), queued.plain);
}

// Random messages, random texts (characters above 127 and the excluded one included) and
// random keys: each end's decode undoes the other end's encode. Client to server, the
// server has newer commands queued than the client has received: the text is the one the
// client acknowledges, which both ends hold.
TEST_F(ServerChannel, TheClientMirrorUndoesTheServerScrambleAndBack) {
	static char ring[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
	std::mt19937 rnd(99);
	auto randomText = [&](char *out) {
		const int len = (int)(rnd() % 40);
		for (int i = 0; i < len; i++) {
			const int r = (int)(rnd() % 4);
			out[i] = r == 0 ? (char)LEGACY_SCRAMBLE_EXCLUDED : r == 1 ? (char)(128 + rnd() % 127) : (char)(32 + rnd() % 95);
		}
		out[len] = '\0';
	};
	for (auto &text : ring)
		randomText(text);

	// Server to client.
	Peer peer(true);
	ASSERT_TRUE(peer.udp.ok());
	Connect(peer, true);
	for (int i = 0; i < 40; i++) {
		SCOPED_TRACE(i);
		const int last = 1 + (int)(rnd() % 5000);
		client_->lastClientCommand = last;
		Y_strncpyz(client_->lastClientCommandString, ring[last & 63], MAX_STRING_CHARS);
		Message m = Build(last, (int)(rnd() % 2500), (unsigned)rnd());
		SV_Netchan_Transmit(client_, &m.msg);
		Drain();
		ASSERT_EQ(peer.Message(ring), m.plain);
	}

	// Client to server, through the loopback.
	netadr_t loop{};
	loop.type = NA_LOOPBACK;
	netchan_t clientChan;
	const int challenge = (int)rnd();
	Netchan_Setup(NS_CLIENT, &clientChan, &loop, kQport, challenge, true);
	Netchan_Setup(NS_SERVER, &client_->netchan, &loop, kQport, challenge, true);
	client_->challenge = challenge;
	// The client has received the commands up to 1000; the server has queued 1001 to 1040
	// since, over older commands in their slots.
	const int newestReceived = 1000;
	memcpy(client_->reliableCommands, ring, sizeof(ring));
	for (int seq = newestReceived + 1; seq <= newestReceived + 40; seq++)
		randomText(client_->reliableCommands[seq & 63]);
	client_->reliableSequence = newestReceived + 40;
	netadr_t from;
	std::vector<byte> in(MAX_MSGLEN_BUF);
	msg_t received;
	MSG_Init(&received, in.data(), (int)in.size());
	while (NET_GetLoopPacket(NS_SERVER, &from, &received))
		MSG_Init(&received, in.data(), (int)in.size());
	for (int i = 0; i < 40; i++) {
		SCOPED_TRACE(i);
		std::vector<byte> out(MAX_MSGLEN), plain;
		msg_t msg;
		MSG_Init(&msg, out.data(), MAX_MSGLEN);
		// The server id is the frame time of a spawn; the acknowledgements are sequences.
		MSG_WriteLong(&msg, (int)(rnd() % 10000000));
		MSG_WriteLong(&msg, (int)(rnd() % 100000));
		MSG_WriteLong(&msg, newestReceived);
		const int body = (int)(rnd() % 2500);
		for (int k = 0; k < body; k++)
			MSG_WriteByte(&msg, (int)(rnd() & 255));
		MSG_WriteByte(&msg, clc_EOF);
		plain.assign(out.begin(), out.begin() + msg.cursize);
		SV_Netchan_ClientEncode(&msg, challenge, ring);
		if (msg.cursize > 12)
			EXPECT_NE(std::vector<byte>(out.begin(), out.begin() + msg.cursize), plain);
		Netchan_Transmit(&clientChan, msg.cursize, msg.data);
		while (clientChan.unsentFragments)
			Netchan_TransmitNextFragment(&clientChan);
		bool complete = false;
		while (!complete) {
			MSG_Init(&received, in.data(), (int)in.size());
			ASSERT_TRUE(NET_GetLoopPacket(NS_SERVER, &from, &received));
			complete = SV_Netchan_Process(client_, &received);
		}
		EXPECT_EQ(received.oob, 1);  // the read position and mode are the channel's
		ASSERT_EQ(std::vector<byte>(received.data + received.readcount, received.data + received.cursize), plain);
	}
}

TEST_F(ServerChannel, AClientPastTheQueueBoundIsDroppedAndTheQueueFreed) {
	const int header = (int)offsetof(queuedMessage_t, data);
	struct Case {
		int bytes;
	} cases[] = {{20}, {3000}};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.bytes);
		Peer peer(false);
		ASSERT_TRUE(peer.udp.ok());
		Connect(peer, false);
		const int blocksBefore = lftest::ZoneBlocks();
		Message big = Build(0, 4000, 5);
		SV_Netchan_Transmit(client_, &big.msg);
		ASSERT_TRUE(client_->netchan.unsentFragments);
		const int size = (int)Build(0, k.bytes, 6).plain.size();
		const int expected = std::min(SV_MAX_QUEUED_MESSAGES, SV_MAX_QUEUED_BYTES / (header + size));
		int accepted = 0;
		{
			PrintCapture capture;
			while (client_->state == CS_ACTIVE && accepted <= SV_MAX_QUEUED_MESSAGES) {
				Message m = Build(0, k.bytes, 6);
				SV_Netchan_Transmit(client_, &m.msg);
				if (client_->state == CS_ACTIVE)
					accepted++;
			}
			EXPECT_NE(capture.text().find("tester: send queue overflow"), std::string::npos) << capture.text();
		}
		EXPECT_EQ(accepted, expected);
		EXPECT_EQ(client_->state, CS_ZOMBIE);
		EXPECT_EQ(client_->netchan_start_queue, nullptr);
		EXPECT_EQ(client_->netchan_queue_count, 0);
		EXPECT_STREQ(client_->reliableCommands[client_->reliableSequence & 63],
		             "disconnect \"Server send queue overflow\"");
		EXPECT_EQ(lftest::ZoneBlocks(), blocksBefore);

		// The zombie keeps sending behind the same fragments, within the same bounds and
		// without a second drop.
		const int sequence = client_->reliableSequence;
		for (int i = 0; i < 2 * SV_MAX_QUEUED_MESSAGES; i++) {
			Message m = Build(0, k.bytes, 6);
			SV_Netchan_Transmit(client_, &m.msg);
			ASSERT_LE(client_->netchan_queue_count, SV_MAX_QUEUED_MESSAGES);
			ASSERT_LE(client_->netchan_queue_bytes, SV_MAX_QUEUED_BYTES);
		}
		EXPECT_EQ(client_->state, CS_ZOMBIE);
		EXPECT_EQ(client_->reliableSequence, sequence);
		SV_Netchan_FreeQueue(client_);
		EXPECT_EQ(lftest::ZoneBlocks(), blocksBefore);
	}
}

}  // namespace

namespace {

// Resizing the client array moves the slots: a kept slot's queue follows it (its tail
// re-seated into the new array), a zombie's queue is given back.
TEST(ServerSendQueue, ResizingTheSlotsKeepsLiveQueuesAndFreesTheRest) {
	lfnet::InitNet();
	com_dedicated = Cvar_Get("dedicated", "0", 0);
	// Latched as in the server: the new count takes effect inside the resize.
	sv_maxclients = Cvar_Get("sv_maxClients", "2", CVAR_LATCH);
	const std::string saved = sv_maxclients->string;
	Cvar_Set("sv_maxClients", "2");
	const int blocks = lftest::ZoneBlocks();
	svs.clients = (client_t *)Z_TagMalloc(2 * (int)sizeof(client_t), TAG_CLIENTS);
	memset(svs.clients, 0, 2 * sizeof(client_t));
	netadr_t loop{};
	loop.type = NA_LOOPBACK;
	for (int i = 0; i < 2; i++) {
		client_t *cl = &svs.clients[i];
		cl->state = i == 0 ? CS_ACTIVE : CS_ZOMBIE;
		cl->netchan_end_queue = &cl->netchan_start_queue;
		Netchan_Setup(NS_SERVER, &cl->netchan, &loop, kQport, kChallenge, false);
		Message big = Build(0, 4000, 1), queued = Build(0, 50, 2);
		SV_Netchan_Transmit(cl, &big.msg);
		SV_Netchan_Transmit(cl, &queued.msg);
		ASSERT_EQ(cl->netchan_queue_count, 1);
	}
	Cvar_SetLatched("sv_maxClients", "4");
	ASSERT_EQ(sv_maxclients->integer, 2);
	SV_ChangeMaxClients();
	ASSERT_EQ(sv_maxclients->integer, 4);
	client_t *kept = &svs.clients[0];
	EXPECT_EQ(kept->netchan_queue_count, 1);
	EXPECT_EQ(kept->netchan_end_queue, &kept->netchan_start_queue->next);
	EXPECT_EQ(svs.clients[1].state, CS_FREE);
	EXPECT_EQ(svs.clients[1].netchan_start_queue, nullptr);
	// The kept queue still takes messages at its tail, inside the new array.
	Message later = Build(0, 60, 3);
	SV_Netchan_Transmit(kept, &later.msg);
	EXPECT_EQ(kept->netchan_queue_count, 2);
	for (int i = 0; i < 100 && SV_Netchan_TransmitNextFragment(kept) >= 0; i++) {
	}
	EXPECT_EQ(kept->netchan_start_queue, nullptr);
	Z_Free(svs.clients);
	svs.clients = nullptr;
	EXPECT_EQ(lftest::ZoneBlocks(), blocks);
	netadr_t from;
	byte buf[MAX_MSGLEN];
	msg_t msg;
	MSG_Init(&msg, buf, sizeof(buf));
	while (NET_GetLoopPacket(NS_CLIENT, &from, &msg))
		MSG_Init(&msg, buf, sizeof(buf));
	Cvar_Set("sv_maxClients", saved.c_str());
}

}  // namespace
