// The test client: the engine's message, delta, Huffman and channel code over a socket of
// its own. The channel sends through the loopback queue (its peer address is the
// loopback), from which each packet is taken at once and sent to the server's real
// address; so every header, checksum and fragment is the engine's own.
#include "test_client.h"

#include <cstring>
#include <random>

#include "engine_fixture.h"
#include "network/huffman.h"
#include "server/server.h"
#include "shared/y_info.h"

namespace lftest {

TestClient::TestClient(int family, int lastByte) : socket_(new UdpEndpoint(family, lastByte)) {
	InitCore();
	chan_ = new netchan_t();
	// Each ring is one flat, zeroed block seen as 64 rows of MAX_STRING_CHARS, so a sequence
	// number masked with 63 always picks a valid row.
	clientCommandStore_.assign(64 * MAX_STRING_CHARS, 0);
	serverCommandStore_.assign(64 * MAX_STRING_CHARS, 0);
	clientCommands_ = (char(*)[MAX_STRING_CHARS])clientCommandStore_.data();
	serverCommandRing_ = (char(*)[MAX_STRING_CHARS])serverCommandStore_.data();
	std::random_device rd;
	yport = (int)(rd() & 0xffff);
	userinfo["name"] = "tester";
}

TestClient::~TestClient() {
	delete socket_;
	delete chan_;
}

void TestClient::Close() {
	socket_->Close();
}

void TestClient::Reopen(bool samePort) {
	// The endpoint keeps its port number after Close, which is what lets the same port be bound
	// again here.
	socket_->Open(samePort ? socket_->localPort() : 0);
}

void TestClient::SendTo(const void *data, size_t len) {
	socket_->SendTo(serverPort_, data, len);
}

void TestClient::SendRaw(int serverPort, const void *data, size_t len) {
	// The port is remembered because Transmit, which is given no port, sends the channel's packets
	// to the last one used here.
	serverPort_ = serverPort;
	SendTo(data, len);
}

void TestClient::SendOOB(int serverPort, const std::string &text) {
	const std::string packet = "\xff\xff\xff\xff" + text;
	SendRaw(serverPort, packet.data(), packet.size());
}

void TestClient::SendConnectPacket(int serverPort, const std::string &info) {
	std::vector<byte> buf(4200);
	const std::string text = "connect \"" + info + "\"";
	msg_t msg;
	MSG_InitOOB(&msg, buf.data(), (int)buf.size());
	memset(buf.data(), 0xff, 4);
	memcpy(buf.data() + 4, text.data(), text.size());
	buf[4 + text.size()] = 0;
	// The length counts the four marker bytes, the text and its closing zero. Compression starts
	// at offset 12, after the marker (4) and "connect " (8), so the command word stays readable
	// and only the quoted info is packed.
	msg.cursize = (int)text.size() + 5;
	Huff_Compress(&msg, 12);
	SendRaw(serverPort, buf.data(), (size_t)msg.cursize);
}

bool TestClient::ReadPacket(int waitMs, std::vector<byte> &out) {
	return socket_->Receive(waitMs, out);
}

// Texts queued by HandlePacket are handed out first, oldest first. The deadline is fixed at entry,
// so a stream of sequenced packets cannot prolong the wait. Once it has passed, the socket is
// still polled with no wait, and a packet that is already there counts.
std::string TestClient::ReceiveOOB(int waitMs) {
	const long long deadline = NowMs() + waitMs;
	for (;;) {
		if (!pendingOOB_.empty()) {
			std::string s = pendingOOB_.front();
			pendingOOB_.erase(pendingOOB_.begin());
			return s;
		}
		const long long left = deadline - NowMs();
		std::vector<byte> packet;
		if (!ReadPacket((int)(left > 0 ? left : 0), packet))
			return "";
		HandlePacket(packet);
	}
}

int TestClient::GetChallenge(int serverPort, int waitMs) {
	SendOOB(serverPort, "getchallenge 4242");
	const long long deadline = NowMs() + waitMs;
	for (;;) {
		const long long left = deadline - NowMs();
		const std::string reply = ReceiveOOB((int)(left > 0 ? left : 0));
		if (reply.empty())
			return 0;
		// Other texts are skipped until the challenge comes. The number starts at offset 18, the
		// length of "challengeResponse " with its space; one that does not parse gives 0, the same
		// as no answer.
		if (reply.rfind("challengeResponse ", 0) == 0)
			return atoi(reply.c_str() + 18);
	}
}

std::string TestClient::Connect(int serverPort, int challenge, int waitMs) {
	std::string info;
	// Keys with an empty value are left out, so a test drops a key by setting it to "". The result
	// reads like \name\tester\challenge\77\protocol\71\yport\9.
	for (const auto &[k, v] : userinfo)
		if (!v.empty())
			info += "\\" + k + "\\" + v;
	info += "\\challenge\\" + std::to_string(challenge) + "\\protocol\\" + std::to_string(protocol) + "\\yport\\" +
	        std::to_string(yport);
	SendConnectPacket(serverPort, info);
	const long long deadline = NowMs() + waitMs;
	for (;;) {
		const long long left = deadline - NowMs();
		const std::string reply = ReceiveOOB((int)(left > 0 ? left : 0));
		if (reply.empty())
			return "";
		// A late answer to an earlier getchallenge may still be queued and says nothing about this
		// connect. Any other text that is not a connectResponse is returned as the server's reply.
		if (reply.rfind("challengeResponse", 0) == 0)
			continue;
		if (reply.rfind("connectResponse", 0) != 0)
			return reply;
		challenge_ = challenge;
		netadr_t loop{};
		loop.type = NA_LOOPBACK;
		Netchan_Setup(NS_CLIENT, chan_, &loop, yport, challenge, protocol == 68);
		connected_ = true;
		// Both sides count from the start on a new connection, so the sequences, command rings and
		// frames of the last one must go: an old frame could otherwise pass as a delta base, and
		// an old command text would give a wrong move key. Clearing gotGamestate holds moves back
		// until the new gamestate is parsed.
		gotGamestate = false;
		serverId = 0;  // a new connection knows no map yet
		std::fill(clientCommandStore_.begin(), clientCommandStore_.end(), 0);
		std::fill(serverCommandStore_.begin(), serverCommandStore_.end(), 0);
		reliableSequence_ = reliableAcknowledge_ = 0;
		serverCommandSequence_ = ackedMessage_ = ackedReliable_ = 0;
		for (ClientSnapshot &f : frames_)
			f = ClientSnapshot();
		lastSnapshot = ClientSnapshot();
		lastMoveAt_ = 0;
		return "connectResponse";
	}
}

bool TestClient::Handshake(int serverPort, int waitMs) {
	const int challenge = GetChallenge(serverPort, waitMs);
	if (!challenge)
		return false;
	return Connect(serverPort, challenge, waitMs) == "connectResponse";
}

bool TestClient::HasCommand(const std::string &text) const {
	for (const std::string &c : serverCommands)
		if (c.find(text) != std::string::npos)
			return true;
	return false;
}

// ---- Receiving ------------------------------------------------------------------------------------

void TestClient::HandlePacket(std::vector<byte> &packet) {
	// Connectionless texts are queued for ReceiveOOB in any state, and a print is kept in prints
	// as well. Sequenced packets count only after Connect has set up the channel.
	if (packet.size() >= 4 && !memcmp(packet.data(), "\xff\xff\xff\xff", 4)) {
		std::string text((const char *)packet.data() + 4, packet.size() - 4);
		if (text.rfind("print", 0) == 0)
			prints.push_back(text);
		pendingOOB_.push_back(text);
		return;
	}
	if (!connected_)
		return;
	const int len = (int)packet.size();
	// The buffer arrives cut to the datagram's size and is grown again because the channel may put
	// a whole reassembled message in it. MSG_InitOOB empties the message, so the received length
	// is set afterwards.
	packet.resize(MAX_MSGLEN_BUF);
	msg_t msg;
	MSG_InitOOB(&msg, packet.data(), (int)packet.size());
	msg.cursize = len;
	if (!Netchan_Process(chan_, &msg))
		return;
	// Decoding needs the incomingSequence that Netchan_Process has just set, so it comes after
	// that call and before any parsing.
	if (chan_->legacy)
		LegacyDecode(&msg);
	serverMessages++;
	// With withholdAcks the old number stays, and SendMove goes on reporting it while the messages
	// themselves are still parsed.
	if (!withholdAcks)
		ackedMessage_ = chan_->incomingSequence;
	ParseServerMessage(&msg);
}

void TestClient::ParseServerMessage(msg_t *msg) {
	MSG_Bitstream(msg);
	const int ack = MSG_ReadLong(msg);
	// Only an acknowledgement of something sent and not yet acknowledged counts: with 3
	// acknowledged and 5 sent, 4 and 5 are taken, while 3 and 9 are ignored.
	if (ack > reliableAcknowledge_ && ack <= reliableSequence_)
		reliableAcknowledge_ = ack;
	for (;;) {
		if (msg->readcount > msg->cursize)
			return;
		const int cmd = MSG_ReadByte(msg);
		if (cmd == svc_EOF || cmd < 0)
			return;
		switch (cmd) {
		case svc_nop:
			break;
		case svc_serverCommand: {
			const int seq = MSG_ReadLong(msg);
			const std::string text = MSG_ReadString(msg);
			// A command may be repeated until it is acknowledged, so only a higher sequence is
			// new. Its text goes to slot seq & 63 (65 lands in slot 1), where SendMove and the
			// legacy encoding look it up.
			if (seq > serverCommandSequence_) {
				serverCommandSequence_ = seq;
				Y_strncpyz(serverCommandRing_[seq & 63], text.c_str(), MAX_STRING_CHARS);
				serverCommands.push_back(text);
				if (!withholdAcks)
					ackedReliable_ = seq;
			}
			break;
		}
		case svc_gamestate:
			ParseGamestate(msg);
			break;
		case svc_snapshot:
			ParseSnapshot(msg);
			break;
		case svc_download:
			ParseDownload(msg);
			break;
		default:
			return;  // anything else: not for this client
		}
	}
}

void TestClient::ParseGamestate(msg_t *msg) {
	// The gamestate restarts the command count at the server's number, so commands up to it will
	// be ignored as old. Configstrings and baselines are replaced as a whole, not merged.
	serverCommandSequence_ = MSG_ReadLong(msg);
	if (!withholdAcks)
		ackedReliable_ = serverCommandSequence_;
	configstrings.clear();
	baselines.clear();
	static const entityState_t nullstate = {};
	for (;;) {
		const int cmd = MSG_ReadByte(msg);
		if (cmd == svc_EOF || cmd < 0)
			break;
		if (cmd == svc_configstring) {
			const int index = MSG_ReadShort(msg);
			configstrings[index] = MSG_ReadBigString(msg);
		} else if (cmd == svc_baseline) {
			const int number = MSG_ReadBits(msg, GENTITYNUM_BITS);
			entityState_t es;
			MSG_ReadDeltaEntity(msg, &nullstate, &es, number);
			baselines[number] = es;
		} else {
			return;
		}
	}
	clientNum = MSG_ReadLong(msg);
	checksumFeed = MSG_ReadLong(msg);
	serverId = atoi(Info_ValueForKey(configstrings[CS_SYSTEMINFO].c_str(), "sv_serverID"));
	// Frames from before this gamestate must not serve as delta bases, and an invalid lastSnapshot
	// makes the next move ask for a full snapshot through clc_moveNoDelta.
	for (ClientSnapshot &f : frames_)
		f = ClientSnapshot();
	lastSnapshot = ClientSnapshot();
	gotGamestate = true;
	gamestates++;
	// The callback runs with the new state complete, so it can read configstrings and queue
	// commands, which then leave with the move sent at once.
	if (onGamestate)
		onGamestate(*this);
	lastMoveAt_ = 0;  // answer at once
}

void TestClient::ParseSnapshot(msg_t *msg) {
	ClientSnapshot snap;
	snap.messageNum = chan_->incomingSequence;
	snap.serverTime = MSG_ReadLong(msg);
	snap.deltaNum = MSG_ReadByte(msg);
	snap.snapFlags = MSG_ReadByte(msg);
	snap.areabytes = MSG_ReadByte(msg);
	// areabits holds 32 bytes, so any other count is not read into it and the snapshot is dropped
	// at the end.
	bool bad = snap.areabytes < 0 || snap.areabytes > 32;
	if (!bad)
		MSG_ReadData(msg, snap.areabits, snap.areabytes);
	const ClientSnapshot *old = nullptr;
	if (snap.deltaNum) {
		// The base is found by message number: message 100 with deltaNum 3 needs message 97, in
		// slot 97 & 31 = 1. That slot may since have been reused by 129, so the stored number is
		// compared too. Without the base, parsing goes on to read through the message, but the
		// result is not kept.
		old = &frames_[(snap.messageNum - snap.deltaNum) & 31];
		if (!old->valid || old->messageNum != snap.messageNum - snap.deltaNum) {
			bad = true;
			old = nullptr;
		}
	}
	MSG_ReadDeltaPlayerstate(msg, old ? &old->ps : nullptr, &snap.ps);

	static const entityState_t nullstate = {};
	// Without a base both iterators are the same end position, so the merge loops below copy
	// nothing.
	auto oldIt = old ? old->entities.begin() : snap.entities.end();
	auto oldEnd = old ? old->entities.end() : snap.entities.end();
	for (;;) {
		const int number = MSG_ReadBits(msg, GENTITYNUM_BITS);
		if (number == ENTITYNUM_NONE || msg->readcount > msg->cursize)
			break;
		// The old frame and the message both run in ascending entity number, and entities the
		// message does not mention are unchanged. With 3, 7 and 9 in the old frame and only 7 in
		// the message, 3 is copied here, 7 is read as a delta and 9 is copied after the loop.
		while (oldIt != oldEnd && oldIt->first < number) {
			snap.entities[oldIt->first] = oldIt->second;
			++oldIt;
		}
		entityState_t to;
		if (oldIt != oldEnd && oldIt->first == number) {
			MSG_ReadDeltaEntity(msg, &oldIt->second, &to, number);
			++oldIt;
		} else {
			// An entity new to this frame is a delta from its gamestate baseline, or from an
			// all-zero state when it has none.
			const auto base = baselines.find(number);
			MSG_ReadDeltaEntity(msg, base != baselines.end() ? &base->second : &nullstate, &to, number);
		}
		// A removed entity comes back numbered ENTITYNUM_NONE and is left out. The old iterator
		// has already moved past it, so the copy loops do not bring it back.
		if (to.number != ENTITYNUM_NONE)
			snap.entities[number] = to;
	}
	for (; oldIt != oldEnd; ++oldIt)
		snap.entities[oldIt->first] = oldIt->second;

	if (bad) {
		badSnapshots++;
		return;
	}
	snap.valid = true;
	frames_[snap.messageNum & 31] = snap;
	lastSnapshot = snap;
	lastDeltaNum = snap.deltaNum;
	snapshots++;
}

long long TestClient::Now() {
	return NowMs();
}

void TestClient::StartDownload(const std::string &name) {
	// Everything is reset before the request is queued, so an answer always meets a download that
	// expects block 0.
	downloadMessages.clear();
	downloadData.clear();
	downloadSize = -2;
	downloadRefusal.clear();
	downloadDone = false;
	downloadBlock_ = 0;
	AddCommand("download " + name);
	lastMoveAt_ = 0;
}

// A block (with the file size when it is block 0) or a refusal (block 0, size -1, reason).
// Blocks out of order are dropped, as a client that lost the ones before them must.
void TestClient::ParseDownload(msg_t *msg) {
	const int block = MSG_ReadShort(msg);
	// Only block 0 carries the file size. A size of -1 is a refusal: a reason string follows in
	// place of a length and data.
	const int size = block == 0 ? MSG_ReadLong(msg) : -2;
	if (size == -1) {
		downloadMessages.push_back({block, -1, NowMs(), snapshots});
		downloadSize = -1;
		downloadRefusal = MSG_ReadString(msg);
		return;
	}
	const int length = MSG_ReadShort(msg);
	if (length < 0 || length > MAX_DOWNLOAD_BLKSIZE) {
		downloadMessages.push_back({block, -1, NowMs(), snapshots});
		return;
	}
	byte data[MAX_DOWNLOAD_BLKSIZE];
	MSG_ReadData(msg, data, length);
	downloadMessages.push_back({block, length, NowMs(), snapshots});
	// The block has been read and recorded by now, so whatever follows it in the message still
	// parses. It is only not stored or acknowledged, which makes it look lost to the server.
	if (loseDownloadMessages > 0) {
		loseDownloadMessages--;
		return;
	}
	// A repeated block or one beyond a gap gets no "nextdl": while block 2 is awaited, block 3 is
	// ignored.
	if (downloadDone || block != downloadBlock_)
		return;
	if (block == 0)
		downloadSize = size;
	downloadData.append((const char *)data, (size_t)length);
	// The zero-length end block is acknowledged like the others before the download counts as
	// done.
	AddCommand("nextdl " + std::to_string(block));
	downloadBlock_++;
	if (length == 0)
		downloadDone = true;
	lastMoveAt_ = 0;  // acknowledge at once
}

// The legacy scramble, as the server's mirror of it does it for a client.
void TestClient::LegacyDecode(msg_t *msg) {
	SV_Netchan_ClientDecode(msg, challenge_, chan_->incomingSequence, clientCommands_);
}

void TestClient::LegacyEncode(msg_t *msg) {
	SV_Netchan_ClientEncode(msg, challenge_, serverCommandRing_);
}

// ---- Sending --------------------------------------------------------------------------------------

void TestClient::Transmit(msg_t *msg) {
	// The scramble changes the message in place, so it must come before the channel copies the
	// data into packets. The queue is then read as NS_SERVER, the side a client's packets are
	// addressed to.
	if (chan_->legacy)
		LegacyEncode(msg);
	Netchan_Transmit(chan_, msg->cursize, msg->data);
	netadr_t from;
	std::vector<byte> buf(MAX_PACKETLEN);
	msg_t packet;
	MSG_InitOOB(&packet, buf.data(), (int)buf.size());
	while (NET_GetLoopPacket(NS_SERVER, &from, &packet))
		SendTo(packet.data, (size_t)packet.cursize);
}

void TestClient::AddCommand(const std::string &text) {
	// Counting up first makes the first command number 1, matching an acknowledgement of 0 for
	// none. Slots repeat after 64 commands: command 70 overwrites command 6.
	reliableSequence_++;
	Y_strncpyz(clientCommands_[reliableSequence_ & 63], text.c_str(), MAX_STRING_CHARS);
}

void TestClient::BeginMessage(msg_t *msg, std::vector<byte> *buf) const {
	MSG_Init(msg, buf->data(), (int)buf->size());
	MSG_WriteLong(msg, serverId);
	MSG_WriteLong(msg, ackedMessage_);
	MSG_WriteLong(msg, ackedReliable_);
}

void TestClient::SendMove() {
	if (!connected_)
		return;
	std::vector<byte> buf(MAX_MSGLEN);
	msg_t msg;
	BeginMessage(&msg, &buf);
	// Every command the server has not acknowledged is sent again in each message: with 3
	// acknowledged and 5 queued, 4 and 5 go out.
	for (int seq = reliableAcknowledge_ + 1; seq <= reliableSequence_; seq++) {
		MSG_WriteByte(&msg, clc_clientCommand);
		MSG_WriteLong(&msg, seq);
		MSG_WriteString(&msg, clientCommands_[seq & 63]);
	}
	if (sendMoves && gotGamestate) {
		const bool delta = deltaMoves && lastSnapshot.valid;
		MSG_WriteByte(&msg, delta ? clc_move : clc_moveNoDelta);
		MSG_WriteByte(&msg, 1);
		// The server derives the same key from the acknowledgements it reads, so this must use the
		// very values BeginMessage wrote, even while they are withheld. A different value would
		// garble the move.
		const int key = checksumFeed ^ ackedMessage_ ^ MSG_HashKey(serverCommandRing_[ackedReliable_ & 63], 32);
		if (!repeatMoveTime)
			cmdTime_ = std::max(cmdTime_ + frameMsec, lastSnapshot.serverTime);
		usercmd_t cmd{};
		cmd.serverTime = cmdTime_;
		cmd.forwardmove = forwardmove;
		static const usercmd_t nullcmd = {};
		MSG_WriteDeltaUsercmdKey(&msg, key, &nullcmd, &cmd);
	}
	MSG_WriteByte(&msg, clc_EOF);
	Transmit(&msg);
	lastMoveAt_ = NowMs();
}

// Neither the ring nor reliableSequence_ is touched, so the numbering of commands added with
// AddCommand is undisturbed and this one is not repeated.
void TestClient::SendCommandWithSequence(int sequence, const std::string &text) {
	std::vector<byte> buf(MAX_MSGLEN);
	msg_t msg;
	BeginMessage(&msg, &buf);
	MSG_WriteByte(&msg, clc_clientCommand);
	MSG_WriteLong(&msg, sequence);
	MSG_WriteString(&msg, text.c_str());
	MSG_WriteByte(&msg, clc_EOF);
	Transmit(&msg);
}

void TestClient::SendGarbage(size_t len) {
	// The fixed seed gives the same bytes in every run, so a failure can be repeated.
	static std::mt19937 rng(12345);
	std::vector<byte> data(len < 8 ? 8 : len);
	for (byte &b : data)
		b = (byte)rng();
	data[0] &= 0x7f;  // never the connectionless marker
	// The port number goes low byte first after the four sequence bytes, 0x1234 as 0x34 0x12, so
	// the packet can be matched to this client. The minimum of 8 bytes leaves room for it.
	data[4] = (byte)yport;
	data[5] = (byte)(yport >> 8);
	SendTo(data.data(), data.size());
}

void TestClient::SendGarbageMessage(size_t len) {
	static std::mt19937 rng(54321);
	std::vector<byte> buf(MAX_MSGLEN);
	msg_t msg;
	BeginMessage(&msg, &buf);
	// At most 1200 random bytes are written, however large len is.
	for (size_t i = 0; i < len && i < 1200; i++)
		MSG_WriteByte(&msg, (int)(rng() & 0xff));
	Transmit(&msg);
}

void TestClient::Frame(int waitMs) {
	std::vector<byte> packet;
	long long until = NowMs() + waitMs;
	// The wait ends when the next move is due: with the last move at 1000, now 1020, 50 ms frames
	// and waitMs 200, it ends at 1050. An overdue move makes it end now.
	if (connected_ && lastMoveAt_ + frameMsec < until)
		until = std::max(NowMs(), lastMoveAt_ + frameMsec);
	if (ReadPacket((int)(until - NowMs()), packet)) {
		HandlePacket(packet);
		// Whatever else is already waiting.
		while (ReadPacket(0, packet))
			HandlePacket(packet);
	}
	// Sending comes after reading, so the move carries the newest acknowledgements, and a parser
	// that set lastMoveAt_ to 0 gets its answer out in this same frame.
	if (connected_ && NowMs() - lastMoveAt_ >= frameMsec)
		SendMove();
}

bool TestClient::RunUntil(const std::function<bool()> &done, int waitMs) {
	const long long deadline = NowMs() + waitMs;
	// The condition is tested before the time, so one that already holds succeeds even with waitMs
	// 0, and one met by the last frame still counts.
	while (!done()) {
		const long long left = deadline - NowMs();
		if (left <= 0)
			return false;
		Frame((int)left);
	}
	return true;
}

}  // namespace lftest
