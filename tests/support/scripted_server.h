// A server for the client's tests, scripted by the test and built from the engine's own
// message, delta, Huffman and channel code (the same way as the test client): it listens
// on a loopback UDP port of one family, answers the client's handshake as the test
// decides (or not at all), and then sends sequenced messages whose bodies the test writes
// with the message functions: gamestates, snapshots, server commands, and anything
// malformed a test needs. It reads the client's packets as a server does (its
// acknowledgements, reliable commands and keyed moves) and keeps what arrived.
//
// Every wait is bounded and woken by the packets themselves. In loopback mode it serves a
// client running in the same process instead: its packets travel through the engine's
// loopback queues, and each wait runs the test's pump (the client's frames) between reads.
#pragma once

#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "network/msg.h"
#include "network/net.h"
#include "udp_endpoint.h"

struct client_t;  // server/server.h

namespace lftest {

// One packet of the client, as the server read it.
struct ClientPacket {
	int serverId = 0;
	int messageAcknowledge = 0;  // the newest server message the client has
	int reliableAcknowledge = 0; // the newest server command the client has
	std::vector<std::pair<int, std::string>> commands;  // reliable commands carried (seq, text)
	int moveOp = 0;              // clc_move or clc_moveNoDelta; 0 without moves
	std::vector<usercmd_t> moves;
	bool malformed = false;      // an opcode no client sends, or a count out of range
};

class ScriptedServer {
public:
	// port 0: a free one (below the kernel's ephemeral range).
	explicit ScriptedServer(int family = 2 /* AF_INET */, int port = 0);
	// Loopback mode, for a client in this process: pump runs once per wait step.
	struct Loopback {};
	ScriptedServer(Loopback, std::function<void()> pump);
	~ScriptedServer();
	ScriptedServer(const ScriptedServer &) = delete;
	ScriptedServer &operator=(const ScriptedServer &) = delete;

	int port() const { return socket_.localPort(); }
	bool ok() const { return socket_.ok(); }

	// ---- Connectionless ----
	// The next connectionless text from the client ("" when none came in time); a connect
	// request is decompressed first. Sequenced packets that arrive meanwhile are read.
	std::string ReceiveOOB(int waitMs = 20000);
	void SendOOB(const std::string &text);         // four 0xFF bytes and the text
	void SendRaw(const void *data, size_t len);    // to the client's address

	// ---- The handshake ----
	// Waits for "getchallenge" and answers "challengeResponse" with the server's challenge,
	// the client's echoed and the protocol (71); for 68 it answers without the last two.
	// The client's challenge, or 0 when none asked.
	int AnswerChallenge(int challenge, int protocol = 71, int waitMs = 20000);
	// Waits for "connect", keeps its user info, and answers "connectResponse challenge"
	// (protocol 71) or "connectResponse" (68); the channel is then set up. False when no
	// connect came.
	bool AnswerConnect(int challenge, int protocol = 71, int waitMs = 20000);
	bool Handshake(int challenge = 0x1234567, int protocol = 71, int waitMs = 20000);
	std::map<std::string, std::string> connectInfo;  // the connect request's user info

	// ---- Messages to the client ----
	// A sequenced message: the reliable acknowledgement (by default the newest client
	// command received), the body, svc_EOF (unless eof is false); scrambled for protocol 68;
	// fragmented when long. The body writes in bit mode.
	void SendMessage(const std::function<void(msg_t *)> &body, bool eof = true, int reliableAcknowledge = INT_MIN);
	int outgoingSequence() const;  // the channel sequence the next message will carry
	// Bodies.
	static void WriteGamestate(msg_t *msg, int serverCommandSequence, const std::map<int, std::string> &configstrings,
	                           const std::map<int, entityState_t> &baselines, int clientNum, int checksumFeed);
	// A server command with its sequence; the text is kept for the move key and scramble.
	void WriteServerCommand(msg_t *msg, int sequence, const std::string &text);
	struct SnapshotEntity {
		int number;
		const entityState_t *from;  // null: from the all-zero state
		const entityState_t *to;    // null: a removal
	};
	// A snapshot: server time, delta (messages back, 0 full), flags, area mask, a player
	// state delta from `from` (null: nothing) and the entity deltas, ended by 1023.
	static void WriteSnapshot(msg_t *msg, int serverTime, int delta, int snapFlags, const std::vector<byte> &areamask,
	                          const playerState_t *from, const playerState_t &ps,
	                          const std::vector<SnapshotEntity> &entities);

	// ---- The client's packets ----
	// Reads packets until done() holds or waitMs pass; true when done() held.
	bool RunUntil(const std::function<bool()> &done, int waitMs = 20000);
	void Drain();  // reads what has arrived, waiting for nothing (and pumping nothing)
	std::vector<ClientPacket> packets;      // every sequenced packet, in arrival order
	std::vector<std::string> commands;      // reliable commands, each once, in sequence order
	int checksumFeed = 0;                   // for the move key; the gamestate's feed
	bool connected() const { return connected_; }
	netchan_t &chan();
	bool HasCommand(const std::string &prefix) const;

private:
	bool ReadOne(int waitMs);
	void HandlePacket(std::vector<byte> &packet);
	void ParseClientMessage(msg_t *msg);

	bool loopback_ = false;
	std::function<void()> pump_;
	UdpEndpoint socket_;
	int clientPort_ = 0;  // the client's port, from its first packet
	// The server's own record of its client: its channel, protocol, challenge and the ring
	// of commands sent to it, so that the server's channel code reads the client's packets.
	::client_t *cl_;
	bool connected_ = false;
	int challenge_ = 0;
	std::vector<std::string> pendingOOB_;
	// By sequence & 63: the commands the client sent us.
	std::vector<std::string> clientCommands_;
	int lastClientCommand_ = 0;
};

}  // namespace lftest
