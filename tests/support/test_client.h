// A game client for tests, built from the engine's own message, Huffman, delta and
// channel code: it talks to a real dedicated server over a UDP socket of its own (IPv4 or
// IPv6 loopback). It does the handshake (getchallenge, connect with protocol 71 or 68),
// parses the gamestate, sends keyed user moves with its acknowledgements, decodes
// snapshots against the acknowledged frame, exchanges reliable commands both ways, and
// can misbehave on purpose: withhold acknowledgements, flood commands, skip command
// sequences, send garbage, reconnect from the same address and port. It downloads files
// as a client does: "download", each block taken in order and acknowledged with "nextdl",
// the bytes put together until the zero-length end block; it can lose blocks on purpose.
//
// Every wait polls the socket with a bound; between packets the client sends a move every
// frameMsec, as a real client does at its frame rate.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "network/msg.h"
#include "network/net.h"
#include "udp_endpoint.h"

namespace lftest {

struct ClientSnapshot {
	bool valid = false;
	int messageNum = 0;  // the channel sequence it came in
	int serverTime = 0;
	int deltaNum = 0;    // 0: a full snapshot
	int snapFlags = 0;
	int areabytes = 0;
	byte areabits[32] = {};
	playerState_t ps = {};
	std::map<int, entityState_t> entities;  // by number
};

class TestClient {
public:
	// family AF_INET or AF_INET6; the socket is bound to the loopback address of that
	// family (for IPv4 127.0.0.lastByte, so that tests can speak from several addresses).
	explicit TestClient(int family = 2 /* AF_INET */, int lastByte = 1);
	~TestClient();
	TestClient(const TestClient &) = delete;
	TestClient &operator=(const TestClient &) = delete;

	bool ok() const { return socket_->ok(); }
	int localPort() const { return socket_->localPort(); }
	// A fresh socket bound to the same local port (after Close) or to a new one.
	void Reopen(bool samePort);
	void Close();

	// ---- Connectionless ----
	void SendOOB(int serverPort, const std::string &text);
	// "connect " followed by data, compressed as a client sends it.
	void SendConnectPacket(int serverPort, const std::string &userinfo);
	void SendRaw(int serverPort, const void *data, size_t len);
	// The next connectionless text (after its four 0xFF bytes); "" when none came in time.
	// Sequenced packets that arrive meanwhile are handled.
	std::string ReceiveOOB(int waitMs = 20000);
	// getchallenge; the challenge, or 0 when no answer came.
	int GetChallenge(int serverPort, int waitMs = 20000);

	// ---- The handshake ----
	std::map<std::string, std::string> userinfo;  // sent with connect; challenge/protocol/yport added
	int protocol = 71;
	int yport = 1234;
	// Sends connect with the challenge and waits for the reply: "connectResponse" on
	// success (the channel is then set up), else the text that came back ("" for none).
	std::string Connect(int serverPort, int challenge, int waitMs = 20000);
	// getchallenge + connect; true on connectResponse.
	bool Handshake(int serverPort, int waitMs = 20000);

	// ---- Playing ----
	// Runs frames until done() holds or waitMs pass; true when done() held.
	bool RunUntil(const std::function<bool()> &done, int waitMs = 20000);
	// One frame: read what has arrived (waiting at most waitMs for the first packet) and
	// send a move when one is due.
	void Frame(int waitMs);
	void SendMove();  // a message with acknowledgements, pending commands and moves
	void AddCommand(const std::string &text);  // a reliable client command
	// A command with an arbitrary sequence number, sent at once (for gaps and repeats).
	void SendCommandWithSequence(int sequence, const std::string &text);
	void SendGarbage(size_t len);  // a sequenced-looking packet of random bytes
	// A well-formed channel packet whose message is the three leading longs and then len
	// random bytes.
	void SendGarbageMessage(size_t len);

	int frameMsec = 50;          // ms between moves while nothing arrives
	bool withholdAcks = false;   // keep acknowledging what was acknowledged before
	bool sendMoves = true;       // false: messages carry commands only
	bool deltaMoves = true;      // clc_move (true) or clc_moveNoDelta
	signed char forwardmove = 0;
	bool repeatMoveTime = false;  // moves keep the server time of the last one sent
	// Runs right after each gamestate (a test's "cp" answer, for instance).
	std::function<void(TestClient &)> onGamestate;

	// ---- Downloading ----
	// Asks for a file ("download name") and forgets any earlier download.
	void StartDownload(const std::string &name);
	struct DownloadMessage {
		int block;
		int length;      // -1 for a refusal
		long long atMs;  // arrival, on the steady clock
		int snapshots;   // snapshots taken before it arrived
	};
	std::vector<DownloadMessage> downloadMessages;  // every download message, lost ones too
	std::string downloadData;     // the bytes taken, in block order
	int downloadSize = -2;        // from block 0; -1 when refused, -2 before it came
	std::string downloadRefusal;  // the reason of a refusal
	bool downloadDone = false;    // the end block was taken
	int loseDownloadMessages = 0;  // so many of the next download messages are dropped unread
	static long long Now();        // the steady clock in ms

	// ---- What arrived ----
	bool gotGamestate = false;
	int gamestates = 0;
	int serverId = 0;  // from the system info's sv_serverID
	int clientNum = -1;
	int checksumFeed = 0;
	std::map<int, std::string> configstrings;
	std::map<int, entityState_t> baselines;
	std::vector<std::string> serverCommands;  // every server command in arrival order
	std::vector<std::string> prints;          // connectionless texts that arrived while playing
	ClientSnapshot lastSnapshot;
	int snapshots = 0;
	int lastDeltaNum = 0;
	int serverMessages = 0;
	int badSnapshots = 0;  // delta against a frame this client does not hold
	bool HasCommand(const std::string &text) const;
	int connectChallenge() const { return challenge_; }

	netchan_t &chan() { return *chan_; }
	int reliableSequence() const { return reliableSequence_; }

private:
	void SendTo(const void *data, size_t len);
	bool ReadPacket(int waitMs, std::vector<byte> &out);  // false on time-out
	void HandlePacket(std::vector<byte> &packet);
	void ParseServerMessage(msg_t *msg);
	void ParseGamestate(msg_t *msg);
	void ParseSnapshot(msg_t *msg);
	void ParseDownload(msg_t *msg);
	void LegacyEncode(msg_t *msg);
	void LegacyDecode(msg_t *msg);
	// A client message in buf: the server id and the two acknowledgements written.
	void BeginMessage(msg_t *msg, std::vector<byte> *buf) const;
	void Transmit(msg_t *msg);

	UdpEndpoint *socket_;
	int serverPort_ = 0;
	netchan_t *chan_;  // large: on the heap
	bool connected_ = false;
	int challenge_ = 0;
	std::vector<std::string> pendingOOB_;

	// Reliable commands to the server, by sequence & 63 (the rings are in the layout the
	// server's legacy scramble mirror reads).
	std::vector<char> clientCommandStore_;
	char (*clientCommands_)[1024];
	int reliableSequence_ = 0;
	int reliableAcknowledge_ = 0;  // newest of ours the server has run
	// Reliable commands from the server, by sequence & 63.
	std::vector<char> serverCommandStore_;
	char (*serverCommandRing_)[1024];
	int serverCommandSequence_ = 0;
	int ackedMessage_ = 0;        // what this client acknowledges
	int ackedReliable_ = 0;
	std::array<ClientSnapshot, 32> frames_;
	int cmdTime_ = 0;
	long long lastMoveAt_ = 0;
	int downloadBlock_ = 0;  // the next block to take
};

}  // namespace lftest
