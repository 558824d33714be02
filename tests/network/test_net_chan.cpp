// The sequenced channel over the loopback queues: headers, fragments and reassembly,
// refused packets, the loopback queues themselves, connectionless packets and the
// delayed-packet queue.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "net_testutil.h"
#include "network/huffman.h"
#include "platform/sys.h"

namespace {

using lftest::PrintCapture;

netadr_t Loopback() {
	netadr_t a{};
	a.type = NA_LOOPBACK;
	return a;
}

std::vector<byte> Pattern(int size, int seed = 0) {
	std::vector<byte> v(size);
	for (int i = 0; i < size; i++)
		v[i] = (byte)(i * 7 + seed + i / 251);
	return v;
}

// Every loopback packet waiting for side, oldest first.
std::vector<std::vector<byte>> Drain(netsrc_t side) {
	std::vector<std::vector<byte>> out;
	byte buf[MAX_MSGLEN];
	msg_t msg;
	netadr_t from;
	MSG_Init(&msg, buf, sizeof(buf));
	while (NET_GetLoopPacket(side, &from, &msg)) {
		EXPECT_EQ(from.type, NA_LOOPBACK);
		out.emplace_back(buf, buf + msg.cursize);
		MSG_Init(&msg, buf, sizeof(buf));
	}
	return out;
}

struct Header {
	int sequence;
	bool fragment;
	int yport = -1, checksum = 0, start = -1, length = -1;
	size_t bodyOffset;
};

int32_t Le32(const std::vector<byte> &p, size_t at) {
	return (int32_t)(p[at] | p[at + 1] << 8 | p[at + 2] << 16 | (uint32_t)p[at + 3] << 24);
}
int Le16(const std::vector<byte> &p, size_t at) {
	return (int16_t)(p[at] | p[at + 1] << 8);
}

// Parses a packet the client side sent (it carries the yport) with a checksum.
Header ParseClientPacket(const std::vector<byte> &p) {
	Header h{};
	const int32_t s = Le32(p, 0);
	h.fragment = (s & (1 << 31)) != 0;
	h.sequence = s & 0x7fffffff;
	h.yport = Le16(p, 4) & 0xffff;
	h.checksum = Le32(p, 6);
	size_t at = 10;
	if (h.fragment) {
		h.start = Le16(p, 10);
		h.length = Le16(p, 12);
		at = 14;
	}
	h.bodyOffset = at;
	return h;
}

class NetchanTest : public ::testing::Test {
protected:
	void SetUp() override {
		lfnet::InitNet();
		Drain(NS_CLIENT);
		Drain(NS_SERVER);
		Cvar_Set("net_showDrop", "0");
		Cvar_Set("net_showPackets", "0");
		const netadr_t lb = Loopback();
		Netchan_Setup(NS_CLIENT, &client_, &lb, 0x4242, kChallenge, false);
		Netchan_Setup(NS_SERVER, &server_, &lb, 0x4242, kChallenge, false);
	}

	// Sends a whole message from the client, fragments and all.
	void SendFromClient(const std::vector<byte> &data) {
		Netchan_Transmit(&client_, (int)data.size(), data.data());
		while (client_.unsentFragments)
			Netchan_TransmitNextFragment(&client_);
	}

	// Feeds one packet to the server's channel; the message body when accepted.
	bool Process(const std::vector<byte> &packet, std::vector<byte> *body = nullptr, int maxsize = MAX_MSGLEN) {
		storage_.assign(maxsize, 0);
		msg_t msg;
		MSG_Init(&msg, storage_.data(), maxsize);
		if (!packet.empty())
			memcpy(storage_.data(), packet.data(), std::min<size_t>(packet.size(), maxsize));
		msg.cursize = (int)std::min<size_t>(packet.size(), maxsize);
		if (!Netchan_Process(&server_, &msg))
			return false;
		if (body)
			body->assign(msg.data + msg.readcount, msg.data + msg.cursize);
		return true;
	}

	static constexpr int kChallenge = 0x1337c0de;
	netchan_t client_, server_;
	std::vector<byte> storage_;
};

TEST_F(NetchanTest, FragmentsFollowTheMessageLength) {
	struct Case {
		int size;
		std::vector<int> fragments;  // empty: one whole packet
	};
	const Case cases[] = {
	    {0, {}},
	    {1299, {}},
	    {1300, {1300, 0}},
	    {2600, {1300, 1300, 0}},
	    {2601, {1300, 1300, 1}},
	    {16000, {1300, 1300, 1300, 1300, 1300, 1300, 1300, 1300, 1300, 1300, 1300, 1300, 400}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE("message of " + std::to_string(c.size) + " bytes");
		const std::vector<byte> data = Pattern(c.size, c.size);
		const int sequence = client_.outgoingSequence;

		Netchan_Transmit(&client_, c.size, data.data());
		std::vector<std::vector<byte>> packets = Drain(NS_SERVER);
		// The sequence grows only once the last fragment has gone.
		while (client_.unsentFragments) {
			EXPECT_EQ(client_.outgoingSequence, sequence);
			Netchan_TransmitNextFragment(&client_);
			for (auto &p : Drain(NS_SERVER))
				packets.push_back(std::move(p));
		}
		EXPECT_EQ(client_.outgoingSequence, sequence + 1);

		const size_t expected = c.fragments.empty() ? 1 : c.fragments.size();
		ASSERT_EQ(packets.size(), expected);
		for (size_t i = 0; i < packets.size(); i++) {
			const Header h = ParseClientPacket(packets[i]);
			EXPECT_EQ(h.sequence, sequence);
			EXPECT_EQ(h.yport, 0x4242);
			EXPECT_EQ(h.checksum, (int)((uint32_t)kChallenge ^ ((uint32_t)sequence * (uint32_t)kChallenge)));
			EXPECT_EQ(h.fragment, !c.fragments.empty());
			if (h.fragment) {
				EXPECT_EQ(h.start, (int)(i * FRAGMENT_SIZE));
				EXPECT_EQ(h.length, c.fragments[i]);
			}
			EXPECT_LE(packets[i].size(), (size_t)MAX_PACKETLEN);
		}

		std::vector<byte> body;
		for (size_t i = 0; i + 1 < packets.size(); i++)
			EXPECT_FALSE(Process(packets[i])) << "fragment " << i << " completed the message";
		ASSERT_TRUE(Process(packets.back(), &body));
		EXPECT_EQ(body, data);
		EXPECT_EQ(server_.incomingSequence, sequence);
	}
}

TEST_F(NetchanTest, ReassembledMessageStartsWithItsSequence) {
	SendFromClient(Pattern(3000));
	const auto packets = Drain(NS_SERVER);
	ASSERT_EQ(packets.size(), 3u);
	Process(packets[0]);
	Process(packets[1]);
	storage_.assign(MAX_MSGLEN, 0);
	msg_t msg;
	MSG_Init(&msg, storage_.data(), MAX_MSGLEN);
	memcpy(storage_.data(), packets[2].data(), packets[2].size());
	msg.cursize = (int)packets[2].size();
	ASSERT_TRUE(Netchan_Process(&server_, &msg));
	EXPECT_EQ(msg.cursize, 3004);
	EXPECT_EQ(msg.readcount, 4);
	EXPECT_EQ(msg.bit, 32);
	EXPECT_EQ(Le32(storage_, 0), 1);
}

TEST_F(NetchanTest, StaleAndForgedPacketsAreRefused) {
	Cvar_Set("net_showDrop", "1");
	const std::vector<byte> data = Pattern(100);
	std::vector<std::vector<byte>> sent;
	for (int i = 0; i < 10; i++) {
		SendFromClient(data);
		sent.push_back(Drain(NS_SERVER).at(0));
	}

	PrintCapture cap;
	ASSERT_TRUE(Process(sent[6]));  // sequence 7
	EXPECT_EQ(server_.dropped, 6);
	EXPECT_FALSE(Process(sent[6])) << "a duplicate is accepted";
	EXPECT_NE(cap.text().find("loopback:Out of order packet 7 at 7\n"), std::string::npos) << cap.text();
	EXPECT_FALSE(Process(sent[3])) << "an older packet is accepted";

	ASSERT_TRUE(Process(sent[9]));  // sequence 10 after 7
	EXPECT_EQ(server_.dropped, 2);
	EXPECT_NE(cap.text().find("loopback:Dropped 2 packets at 10\n"), std::string::npos) << cap.text();

	// A packet of another connection (other challenge) is dropped without a word.
	netchan_t stranger;
	const netadr_t lb = Loopback();
	Netchan_Setup(NS_CLIENT, &stranger, &lb, 0x4242, kChallenge + 1, false);
	stranger.outgoingSequence = 50;
	Netchan_Transmit(&stranger, (int)data.size(), data.data());
	EXPECT_FALSE(Process(Drain(NS_SERVER).at(0)));
	EXPECT_EQ(server_.incomingSequence, 10);
}

TEST_F(NetchanTest, BadFragmentsAreRefusedAndReassemblyGoesOn) {
	Cvar_Set("net_showDrop", "1");
	const std::vector<byte> data = Pattern(2601, 3);
	SendFromClient(data);
	auto packets = Drain(NS_SERVER);
	ASSERT_EQ(packets.size(), 3u);

	PrintCapture cap;
	EXPECT_FALSE(Process(packets[0]));
	EXPECT_FALSE(Process(packets[0])) << "a repeated fragment completed something";
	EXPECT_NE(cap.text().find("loopback:Dropped a message fragment\n"), std::string::npos) << cap.text();

	// Damaged copies of the second fragment: a negative length, one past the packet's end.
	for (int length : {-5, FRAGMENT_SIZE + 1}) {
		std::vector<byte> bad = packets[1];
		bad[12] = (byte)length;
		bad[13] = (byte)(length >> 8);
		EXPECT_FALSE(Process(bad));
	}
	EXPECT_NE(cap.text().find("loopback:illegal fragment length\n"), std::string::npos) << cap.text();

	std::vector<byte> body;
	EXPECT_FALSE(Process(packets[1]));
	ASSERT_TRUE(Process(packets[2], &body));
	EXPECT_EQ(body, data);
}

TEST_F(NetchanTest, ReassemblyNeverPassesTheMessageBuffer) {
	// The rebuilt message needs the reassembled bytes plus the 4-byte sequence: a buffer of
	// exactly the message's size is 4 bytes short and the message is dropped with a word.
	// The storage is a heap block of that exact size, so a write past it cannot go unseen.
	const std::vector<byte> data = Pattern(2601);
	SendFromClient(data);
	auto packets = Drain(NS_SERVER);
	ASSERT_EQ(packets.size(), 3u);
	PrintCapture cap;
	EXPECT_FALSE(Process(packets[0], nullptr, 2601));
	EXPECT_FALSE(Process(packets[1], nullptr, 2601));
	EXPECT_FALSE(Process(packets[2], nullptr, 2601));
	EXPECT_NE(cap.text().find("loopback:fragmentLength 2601 > msg->maxsize\n"), std::string::npos) << cap.text();

	// With room for the sequence too, the next message gets through.
	SendFromClient(data);
	packets = Drain(NS_SERVER);
	std::vector<byte> body;
	EXPECT_FALSE(Process(packets[0], nullptr, 2605));
	EXPECT_FALSE(Process(packets[1], nullptr, 2605));
	ASSERT_TRUE(Process(packets[2], &body, 2605));
	EXPECT_EQ(body, data);
}

TEST_F(NetchanTest, FragmentsMayNotGrowPastTheLargestMessage) {
	Cvar_Set("net_showDrop", "1");
	SendFromClient(Pattern(MAX_MSGLEN));
	auto packets = Drain(NS_SERVER);
	ASSERT_EQ(packets.size(), 13u);
	for (size_t i = 0; i < 12; i++)
		EXPECT_FALSE(Process(packets[i]));
	// A forged last fragment that claims more than what is left of the 16384 bytes.
	std::vector<byte> forged = packets[0];
	const int start = 12 * FRAGMENT_SIZE;
	forged[10] = (byte)start;
	forged[11] = (byte)(start >> 8);
	PrintCapture cap;
	EXPECT_FALSE(Process(forged));
	EXPECT_NE(cap.text().find("illegal fragment length"), std::string::npos) << cap.text();
	// The largest message needs a buffer of its size plus the sequence in front.
	std::vector<byte> body;
	ASSERT_TRUE(Process(packets[12], &body, MAX_MSGLEN + 4));
	EXPECT_EQ(body.size(), (size_t)MAX_MSGLEN);
}

TEST_F(NetchanTest, LegacyChannelHasNoChecksumAndRefusesRunts) {
	const netadr_t lb = Loopback();
	Netchan_Setup(NS_CLIENT, &client_, &lb, 0x4242, kChallenge, true);
	Netchan_Setup(NS_SERVER, &server_, &lb, 0x4242, kChallenge, true);
	const std::vector<byte> data = Pattern(40);
	SendFromClient(data);
	auto packets = Drain(NS_SERVER);
	ASSERT_EQ(packets.size(), 1u);
	EXPECT_EQ(packets[0].size(), 4u + 2u + 40u);
	std::vector<byte> body;
	ASSERT_TRUE(Process(packets[0], &body));
	EXPECT_EQ(body, data);

	// Without a checksum nothing but the length guards a packet cut inside its header:
	// reading past its end must not pass for a sequence number.
	for (size_t cut : {0, 3, 5}) {
		std::vector<byte> runt(packets[0].begin(), packets[0].begin() + cut);
		EXPECT_FALSE(Process(runt)) << "cut at " << cut;
	}
	EXPECT_EQ(server_.incomingSequence, 1);
}

TEST_F(NetchanTest, OverlongMessageIsADropError) {
	std::vector<byte> data(MAX_MSGLEN + 1);
	PrintCapture cap;
	EXPECT_TRUE(LF_RAISES_ERROR(Netchan_Transmit(&client_, (int)data.size(), data.data())));
	EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "Netchan_Transmit: length = 16385");
	EXPECT_TRUE(Drain(NS_SERVER).empty());
}

TEST_F(NetchanTest, LoopbackKeepsTheNewestSixteen) {
	for (int i = 0; i < 20; i++) {
		byte b[3] = {(byte)i, 0xab, 0xcd};
		NET_SendPacket(NS_CLIENT, 3, b, &client_.remoteAddress);
	}
	const auto got = Drain(NS_SERVER);
	ASSERT_EQ(got.size(), 16u);
	for (int i = 0; i < 16; i++)
		EXPECT_EQ(got[i][0], i + 4);
	EXPECT_TRUE(Drain(NS_CLIENT).empty()) << "a packet came back to its sender";

	// The other direction has its own queue; a slot holds MAX_PACKETLEN bytes and a longer
	// packet is refused whole rather than delivered cut.
	std::vector<byte> full(MAX_PACKETLEN, 0x5a), over(MAX_PACKETLEN + 1, 0x5b);
	NET_SendPacket(NS_SERVER, (int)full.size(), full.data(), &client_.remoteAddress);
	NET_SendPacket(NS_SERVER, (int)over.size(), over.data(), &client_.remoteAddress);
	const auto back = Drain(NS_CLIENT);
	ASSERT_EQ(back.size(), 1u);
	EXPECT_EQ(back[0], full);
}

TEST_F(NetchanTest, ConnectionlessPrintIsCutToOnePacket) {
	NET_OutOfBandPrint(NS_SERVER, &client_.remoteAddress, "print\n%s", "hello");
	const std::string longText(3000, 'x');
	NET_OutOfBandPrint(NS_SERVER, &client_.remoteAddress, "%s", longText.c_str());
	const auto got = Drain(NS_CLIENT);
	ASSERT_EQ(got.size(), 2u);
	EXPECT_EQ(Le32(got[0], 0), -1);
	EXPECT_EQ(std::string(got[0].begin() + 4, got[0].end()), "print\nhello");
	EXPECT_EQ(got[1].size(), (size_t)MAX_PACKETLEN);
	EXPECT_EQ(got[1].back(), 0) << "a cut text keeps its terminator";
}

TEST_F(NetchanTest, CompressedConnectExpandsToTheOriginal) {
	std::string userinfo = "connect \"";
	for (int i = 0; userinfo.size() < 1000; i++)
		userinfo += "\\key" + std::to_string(i) + "\\value" + std::to_string(i * 31);
	userinfo += "\"";
	NET_OutOfBandCompress(NS_CLIENT, &client_.remoteAddress, (const byte *)userinfo.data(), (int)userinfo.size());
	auto got = Drain(NS_SERVER);
	ASSERT_EQ(got.size(), 1u);
	const std::vector<byte> &p = got[0];
	EXPECT_LT(p.size(), userinfo.size() + 4) << "nothing was compressed";
	EXPECT_EQ(std::string(p.begin(), p.begin() + 12), std::string("\xff\xff\xff\xff") + "connect ");

	std::vector<byte> buf(MAX_MSGLEN);
	memcpy(buf.data(), p.data(), p.size());
	msg_t msg;
	MSG_Init(&msg, buf.data(), (int)buf.size());
	msg.cursize = (int)p.size();
	Huff_Decompress(&msg, 12);
	EXPECT_EQ(std::string(buf.begin() + 4, buf.begin() + msg.cursize), userinfo);
}

TEST_F(NetchanTest, DelayedPacketsWaitTheirTime) {
	lfnet::OpenLoopbackSockets(NET_ENABLEV4);
	lfnet::HostUdp peer(false);
	ASSERT_TRUE(peer.ok());
	const netadr_t to = peer.adr();
	if (!sv_packetdelay)
		sv_packetdelay = Cvar_Get("sv_packetDelay", "0", CVAR_CHEAT);
	if (!com_timescale)
		com_timescale = Cvar_Get("timeScale", "1", CVAR_CHEAT, "0", "100", CV_FLOAT);

	// A timeScale of 0 leaves the delay as it is (no division by zero, no packet that
	// never or always leaves at once).
	Cvar_Set("sv_packetDelay", "300");
	Cvar_Set("timeScale", "0");
	const int start = Sys_Milliseconds();
	byte a[] = {'a', 1, 2, 3};
	NET_SendPacket(NS_SERVER, sizeof(a), a, &to);
	NET_FlushPacketQueue();
	std::vector<byte> got;
	// Unless the machine stalled past the delay before that flush, nothing may have left.
	if (Sys_Milliseconds() - start < 300)
		EXPECT_FALSE(peer.Recv(&got, 100)) << "a delayed packet went out at once";

	// The flushes the frame loop would make, until the packet arrives (a packet that never
	// leaves fails at the bound).
	while (Sys_Milliseconds() - start < lfnet::kWaitMs && !peer.Recv(&got, 5))
		NET_FlushPacketQueue();
	const int elapsed = Sys_Milliseconds() - start;
	ASSERT_EQ(got, std::vector<byte>(a, a + sizeof(a)));
	EXPECT_GE(elapsed, 300);

	Cvar_Set("sv_packetDelay", "0");
	Cvar_Set("timeScale", "1");
	// Without a delay the packet goes straight to the socket.
	NET_SendPacket(NS_SERVER, sizeof(a), a, &to);
	EXPECT_TRUE(peer.Recv(&got));
	lfnet::CloseSockets();
}

}  // namespace

// A timeScale just above 0 scales the delay far past the range of an int: the packet must
// still be held back rather than leave at once. The held packet would then sit at the
// head of the queue for the rest of the program, so the check runs in a child process.
TEST_F(NetchanTest, TinyTimeScaleStillHoldsThePacket) {
	lfnet::OpenLoopbackSockets(NET_ENABLEV4);
	lfnet::HostUdp peer(false);
	ASSERT_TRUE(peer.ok());
	const netadr_t to = peer.adr();
	if (!sv_packetdelay)
		sv_packetdelay = Cvar_Get("sv_packetDelay", "0", CVAR_CHEAT);
	if (!com_timescale)
		com_timescale = Cvar_Get("timeScale", "1", CVAR_CHEAT, "0", "100", CV_FLOAT);

	auto heldBack = [&to, &peer]() {
		Cvar_Set("sv_packetDelay", "300");
		Cvar_Set("timeScale", "0.0000001");
		byte a[] = {'t', 'i', 'n', 'y'};
		NET_SendPacket(NS_SERVER, sizeof(a), a, &to);
		for (int i = 0; i < 10; i++) {
			NET_FlushPacketQueue();
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		std::vector<byte> got;
		return !peer.Recv(&got, 100);
	};
	EXPECT_EXIT(_exit(heldBack() ? 0 : 1), ::testing::ExitedWithCode(0), "");
	lfnet::CloseSockets();
}
