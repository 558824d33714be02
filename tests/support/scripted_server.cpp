// The scripted server: the engine's message, delta, Huffman and channel code over a
// socket of its own. As in the test client, the channel sends through the loopback queue
// (its peer address is the loopback), from which each packet is taken at once and sent to
// the client's real address; the protocol-68 scramble is the engine's own.
#include "scripted_server.h"

#include <cstring>

#include "engine_fixture.h"
#include "network/huffman.h"
#include "server/server.h"
#include "server_process.h"
#include "shared/y_info.h"

namespace lftest {

// Builds the client record that the engine's server channel code works on. The record is
// value-initialized, and the end pointer of its empty send queue has to point at the queue's own
// start pointer, so that an append through it lands at the head.
static client_t *NewClientRecord() {
	client_t *cl = new client_t();
	cl->netchan_end_queue = &cl->netchan_start_queue;
	return cl;
}

ScriptedServer::ScriptedServer(int family, int port)
    : socket_(family, 1, port ? port : FreeUdpPort()), cl_(NewClientRecord()), clientCommands_(64) {
	InitCore();
}

// The socket member is still constructed in this mode, but ReadOne and SendRaw test loopback_
// first and return before they touch it.
ScriptedServer::ScriptedServer(Loopback, std::function<void()> pump)
    : loopback_(true), pump_(std::move(pump)), socket_(2, 1, -1), cl_(NewClientRecord()), clientCommands_(64) {
	InitCore();
}

ScriptedServer::~ScriptedServer() {
	delete cl_;
}

netchan_t &ScriptedServer::chan() {
	return cl_->netchan;
}

void ScriptedServer::SendRaw(const void *data, size_t len) {
	if (loopback_) {
		netadr_t loop{};
		loop.type = NA_LOOPBACK;
		NET_SendPacket(NS_SERVER, (int)len, data, &loop);
		return;
	}
	socket_.SendTo(clientPort_, data, len);
}

void ScriptedServer::SendOOB(const std::string &text) {
	const std::string packet = "\xff\xff\xff\xff" + text;
	SendRaw(packet.data(), packet.size());
}

// One step of every wait: true when a packet was taken and handled. Over UDP it waits up to
// waitMs; in loopback mode waitMs is not used, and an empty queue runs the pump once and returns
// false, so the callers' loops come back to read what that frame sent.
bool ScriptedServer::ReadOne(int waitMs) {
	if (loopback_) {
		// The client's packets of its last frame, else one more frame of it.
		std::vector<byte> packet(MAX_MSGLEN_BUF);
		msg_t msg;
		MSG_InitOOB(&msg, packet.data(), (int)packet.size());
		netadr_t from;
		if (!NET_GetLoopPacket(NS_SERVER, &from, &msg)) {
			if (pump_)
				pump_();
			return false;
		}
		// HandlePacket takes the vector's size as the packet's length, so the buffer is cut to
		// what arrived.
		packet.resize((size_t)msg.cursize);
		HandlePacket(packet);
		return true;
	}
	std::vector<byte> packet;
	int from = 0;
	if (!socket_.Receive(waitMs, packet, &from))
		return false;
	// Replies go to the port of the newest packet, so a client that comes back from another port
	// is followed.
	clientPort_ = from;
	HandlePacket(packet);
	return true;
}

std::string ScriptedServer::ReceiveOOB(int waitMs) {
	const long long deadline = NowMs() + waitMs;
	// Texts already queued are handed out before the deadline is looked at, so they are returned
	// even with a wait of 0. Sequenced packets read meanwhile end up in packets and leave this
	// queue as it is.
	while (pendingOOB_.empty()) {
		const long long left = deadline - NowMs();
		if (left <= 0)
			return "";
		ReadOne((int)left);
	}
	std::string s = pendingOOB_.front();
	pendingOOB_.erase(pendingOOB_.begin());
	return s;
}

void ScriptedServer::HandlePacket(std::vector<byte> &packet) {
	const int len = (int)packet.size();
	// Decompression and fragment reassembly write their result back into this buffer, which can be
	// longer than the packet, so it grows to the full message size while cursize keeps the
	// received length.
	packet.resize(MAX_MSGLEN_BUF);
	msg_t msg;
	MSG_InitOOB(&msg, packet.data(), (int)packet.size());
	msg.cursize = len;
	if (len >= 4 && !memcmp(packet.data(), "\xff\xff\xff\xff", 4)) {
		// The user info after "connect " is Huffman-compressed. It starts at byte 12: four marker
		// bytes and the eight characters of the word with its space.
		if (len >= 12 && !memcmp(packet.data() + 4, "connect ", 8))
			Huff_Decompress(&msg, 12);
		std::string text((const char *)msg.data + 4, (size_t)(msg.cursize - 4));
		while (!text.empty() && text.back() == '\0')
			text.pop_back();
		pendingOOB_.push_back(text);
		return;
	}
	// The server's own channel code: the header, fragments and, for protocol 68, the
	// descramble keyed by our command that the client acknowledges.
	if (!connected_ || !SV_Netchan_Process(cl_, &msg))
		return;
	ParseClientMessage(&msg);
}

void ScriptedServer::ParseClientMessage(msg_t *msg) {
	// The channel header was read as plain bytes; from here on the message is a bitstream. The
	// three numbers must be read in this order, before the first opcode.
	MSG_Bitstream(msg);
	ClientPacket p;
	p.serverId = MSG_ReadLong(msg);
	p.messageAcknowledge = MSG_ReadLong(msg);
	p.reliableAcknowledge = MSG_ReadLong(msg);
	for (;;) {
		const int op = MSG_ReadByte(msg);
		if (op == clc_EOF)
			break;
		// A message that lacks clc_EOF would be read past its end; this check ends the loop and
		// marks the packet instead.
		if (msg->readcount > msg->cursize) {
			p.malformed = true;
			break;
		}
		if (op == clc_clientCommand) {
			const int seq = MSG_ReadLong(msg);
			const std::string text = MSG_ReadString(msg);
			p.commands.emplace_back(seq, text);
			// The client repeats its commands until they are acknowledged, so only the next number
			// in order is new. With lastClientCommand_ at 5, a packet carrying 5, 6 and 7 adds 6
			// and 7 to commands, while p.commands lists all three.
			if (seq == lastClientCommand_ + 1) {
				lastClientCommand_ = seq;
				clientCommands_[seq & 63] = text;
				commands.push_back(text);
			}
		} else if (op == clc_move || op == clc_moveNoDelta) {
			p.moveOp = op;
			const int count = MSG_ReadByte(msg);
			if (count < 1 || count > MAX_PACKET_USERCMDS) {
				p.malformed = true;
				break;
			}
			// The client builds the same key, so moves decode only if checksumFeed equals the feed
			// sent in the gamestate, which the test must set itself, and if the acknowledged
			// command was stored by WriteServerCommand.
			const int key = checksumFeed ^ p.messageAcknowledge ^
			                MSG_HashKey(cl_->reliableCommands[p.reliableAcknowledge & 63], 32);
			// The first move is a delta from an all-zero command, and each later one from the move
			// before it.
			usercmd_t old = {};
			for (int i = 0; i < count; i++) {
				usercmd_t cmd;
				MSG_ReadDeltaUsercmdKey(msg, key, &old, &cmd);
				p.moves.push_back(cmd);
				old = cmd;
			}
		} else {
			p.malformed = true;
			break;
		}
	}
	// Malformed packets are kept too, with whatever was read before the bad part.
	packets.push_back(p);
}

// done() is tested before the first read and again after each step, so a condition that already
// holds succeeds even with a wait of 0.
bool ScriptedServer::RunUntil(const std::function<bool()> &done, int waitMs) {
	const long long deadline = NowMs() + waitMs;
	while (!done()) {
		const long long left = deadline - NowMs();
		if (left <= 0)
			return false;
		ReadOne((int)left);
	}
	return true;
}

void ScriptedServer::Drain() {
	// With the pump taken off, an empty loopback queue ends the loop without running a client
	// frame; it is put back afterwards.
	const std::function<void()> pump = std::move(pump_);
	pump_ = nullptr;
	while (ReadOne(0)) {
	}
	pump_ = pump;
}

bool ScriptedServer::HasCommand(const std::string &prefix) const {
	// The list is not cleared by a new connect, so a match may come from an earlier connection.
	for (const std::string &c : commands)
		if (c.rfind(prefix, 0) == 0)
			return true;
	return false;
}

// ---- The handshake ----------------------------------------------------------------------------------

int ScriptedServer::AnswerChallenge(int challenge, int protocol, int waitMs) {
	// One deadline covers the whole call; other texts that are skipped do not extend it.
	const long long deadline = NowMs() + waitMs;
	for (;;) {
		const long long left = deadline - NowMs();
		const std::string text = ReceiveOOB((int)(left > 0 ? left : 0));
		if (text.empty())
			return 0;
		if (text.rfind("getchallenge ", 0) != 0)
			continue;
		// 13 is the length of "getchallenge " with its space, so "getchallenge 42" gives 42.
		const int theirs = atoi(text.c_str() + 13);
		if (protocol == PROTOCOL_LEGACY_VERSION)
			SendOOB("challengeResponse " + std::to_string(challenge));
		else
			SendOOB("challengeResponse " + std::to_string(challenge) + " " + std::to_string(theirs) + " " +
			        std::to_string(protocol));
		// A client challenge of 0 is returned as 1, because 0 tells the caller that none came.
		return theirs ? theirs : 1;
	}
}

bool ScriptedServer::AnswerConnect(int challenge, int protocol, int waitMs) {
	const long long deadline = NowMs() + waitMs;
	for (;;) {
		const long long left = deadline - NowMs();
		const std::string text = ReceiveOOB((int)(left > 0 ? left : 0));
		if (text.empty())
			return false;
		if (text.rfind("connect ", 0) != 0)
			continue;
		Cmd_TokenizeString(text.c_str());
		const std::string info = Cmd_Argv(1);
		connectInfo.clear();
		char key[BIG_INFO_STRING], value[BIG_INFO_STRING];
		for (const char *s = info.c_str();;) {
			s = Info_NextPair(s, key, value);
			if (!key[0])
				break;
			connectInfo[key] = value;
		}
		challenge_ = challenge;
		// The loopback peer address makes Netchan_Transmit queue its packets in the process, where
		// SendMessage picks them up.
		netadr_t loop{};
		loop.type = NA_LOOPBACK;
		// Old command texts would enter the move key and the descramble of the new connection, so
		// both rings and the command counter start afresh. The strings of clientCommands_ are
		// emptied one by one because its 64 slots must remain for the & 63 index.
		memset(cl_->reliableCommands, 0, sizeof(cl_->reliableCommands));
		cl_->challenge = challenge;
		cl_->legacyProtocol = protocol == PROTOCOL_LEGACY_VERSION;
		Netchan_Setup(NS_SERVER, &cl_->netchan, &loop, atoi(connectInfo["yport"].c_str()), challenge,
		              cl_->legacyProtocol != 0);
		// The channel is ready before the response goes out, so the client's first sequenced
		// packet is accepted.
		connected_ = true;
		for (std::string &c : clientCommands_)
			c.clear();
		lastClientCommand_ = 0;
		if (protocol == PROTOCOL_LEGACY_VERSION)
			SendOOB("connectResponse");
		else
			SendOOB("connectResponse " + std::to_string(challenge));
		return true;
	}
}

// Each half has its own waitMs, so the default can take up to 40 seconds in all.
bool ScriptedServer::Handshake(int challenge, int protocol, int waitMs) {
	return AnswerChallenge(challenge, protocol, waitMs) && AnswerConnect(challenge, protocol, waitMs);
}

// ---- Messages ------------------------------------------------------------------------------------------

int ScriptedServer::outgoingSequence() const {
	return cl_->netchan.outgoingSequence;
}

void ScriptedServer::SendMessage(const std::function<void(msg_t *)> &body, bool eof, int reliableAcknowledge) {
	std::vector<byte> buf(MAX_MSGLEN);
	msg_t msg;
	MSG_Init(&msg, buf.data(), (int)buf.size());
	MSG_Bitstream(&msg);
	// INT_MIN stands for "not given", which leaves 0 and other negative numbers free for a test to
	// send as a wrong acknowledgement.
	MSG_WriteLong(&msg, reliableAcknowledge != INT_MIN ? reliableAcknowledge : lastClientCommand_);
	body(&msg);
	if (eof)
		MSG_WriteByte(&msg, svc_EOF);
	netchan_t *chan = &cl_->netchan;
	// The server's scramble, keyed as the server keys it: the challenge, the sequence the
	// message will go out with and the client's command it acknowledges.
	if (chan->legacy && msg.cursize > 4)
		SV_Netchan_Scramble(msg.data, 4, msg.cursize, challenge_ ^ chan->outgoingSequence,
		                    clientCommands_[lastClientCommand_ & 63].c_str());
	Netchan_Transmit(chan, msg.cursize, msg.data);
	// Netchan_Transmit sends only the first piece of a long message; the rest is pushed out at
	// once, without pacing.
	while (chan->unsentFragments)
		Netchan_TransmitNextFragment(chan);
	if (loopback_)
		return;  // in the client's queue already
	netadr_t from;
	std::vector<byte> out(MAX_PACKETLEN);
	msg_t packet;
	MSG_InitOOB(&packet, out.data(), (int)out.size());
	// The channel sent as the server, so its packets wait at the client's end of the queue and are
	// taken from there.
	while (NET_GetLoopPacket(NS_CLIENT, &from, &packet))
		SendRaw(packet.data, (size_t)packet.cursize);
}

void ScriptedServer::WriteGamestate(msg_t *msg, int serverCommandSequence,
                                    const std::map<int, std::string> &configstrings,
                                    const std::map<int, entityState_t> &baselines, int clientNum, int checksumFeed) {
	MSG_WriteByte(msg, svc_gamestate);
	MSG_WriteLong(msg, serverCommandSequence);
	for (const auto &[index, text] : configstrings) {
		MSG_WriteByte(msg, svc_configstring);
		MSG_WriteShort(msg, index);
		MSG_WriteBigString(msg, text.c_str());
	}
	static const entityState_t nullstate = {};
	for (const auto &[number, es] : baselines) {
		entityState_t e = es;
		e.number = number;
		MSG_WriteByte(msg, svc_baseline);
		MSG_WriteDeltaEntity(msg, &nullstate, &e, true);
	}
	// This svc_EOF closes the list inside the gamestate; SendMessage adds another for the message
	// as a whole.
	MSG_WriteByte(msg, svc_EOF);
	MSG_WriteLong(msg, clientNum);
	MSG_WriteLong(msg, checksumFeed);
}

void ScriptedServer::WriteServerCommand(msg_t *msg, int sequence, const std::string &text) {
	// The slot is shared with the command 64 earlier: sequence 70 replaces 6. The caller chooses
	// the sequence, nothing here advances it.
	Y_strncpyz(cl_->reliableCommands[sequence & 63], text.c_str(), MAX_STRING_CHARS);
	MSG_WriteByte(msg, svc_serverCommand);
	MSG_WriteLong(msg, sequence);
	MSG_WriteString(msg, text.c_str());
}

void ScriptedServer::WriteSnapshot(msg_t *msg, int serverTime, int delta, int snapFlags,
                                   const std::vector<byte> &areamask, const playerState_t *from,
                                   const playerState_t &ps, const std::vector<SnapshotEntity> &entities) {
	MSG_WriteByte(msg, svc_snapshot);
	MSG_WriteLong(msg, serverTime);
	MSG_WriteByte(msg, delta);
	MSG_WriteByte(msg, snapFlags);
	MSG_WriteByte(msg, (int)areamask.size());
	if (!areamask.empty())
		MSG_WriteData(msg, areamask.data(), (int)areamask.size());
	MSG_WriteDeltaPlayerstate(msg, from, &ps);
	for (const SnapshotEntity &e : entities) {
		if (e.to) {
			entityState_t to = *e.to;
			to.number = e.number;
			MSG_WriteDeltaEntity(msg, e.from, &to, true);
		} else {
			// A removal has no new state, so the entity number is taken from the old one. When
			// e.from is null this blank state carries it; otherwise e.from must hold the right
			// number itself.
			entityState_t removed = {};
			removed.number = e.number;
			MSG_WriteDeltaEntity(msg, e.from ? e.from : &removed, nullptr, true);
		}
	}
	// ENTITYNUM_NONE in place of an entity number ends the list.
	MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
}

}  // namespace lftest
