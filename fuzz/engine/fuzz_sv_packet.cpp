// Fuzzes the server's packet entry, SV_PacketEvent, on a running server: the engine started
// for real as the dedicated program (no sockets: replies go nowhere), the sample arena map
// with its game module, and slot 0 a live client set up by hand (in the game, its channel
// to a fixed address, protocol 71 or 68 as the input says). Each input is a run of packets;
// each packet is a control byte, a 16-bit length and that many bytes:
//   control & 3    the sender: 0 the live client, 1 its address with another port,
//                  2 another address (the next byte picks it), 3 the loopback;
//   control & 4    connectionless: the four 0xFF bytes go in front;
//   control & 8    sequenced: a valid channel header for slot 0 goes in front (the next
//                  sequence, the client's port, the checksum), with & 16 as a fragment at
//                  the channel's reassembly point;
//   control & 32   the client message head too (server id, acknowledgements), the bytes
//                  then coded as symbols of the bit stream, and for protocol 68 scrambled
//                  as the client would;
//   control & 64   everything after the first 12 bytes compressed as a client's connect
//                  request is (a connect from the loopback needs no challenge);
//   control 0xFF   a server frame of (length & 255) ms instead of a packet.
// A drop error ends the input (the server shuts down, as it does in the program) and the
// next input starts a fresh one; anything else (a crash, an overrun) is a finding.
#include <csetjmp>
#include <cstring>
#include <string>

#include "core/cmd.h"
#include "core/memory.h"
#include "fuzz_support.h"
#include "network/huffman.h"
#include "network/net.h"
#include "server/server.h"

namespace {

constexpr int kQport = 0x2345;
constexpr int kChallenge = 0x1d2c3b4a;

netadr_t Address(int kind, int pick) {
	netadr_t a{};
	a.type = NA_IP;
	a.ip[0] = 10;
	a.ip[1] = 1;
	a.ip[2] = 2;
	a.ip[3] = 3;
	a.port = BigShort(27960);
	switch (kind) {
	case 1: a.port = BigShort((short)(27961 + (pick & 7))); break;
	case 2: a.ip[3] = (byte)(4 + pick); break;
	case 3: a = netadr_t{}; a.type = NA_LOOPBACK; break;
	default: break;
	}
	return a;
}

// The server's output goes nowhere, unless LF_FUZZ_VERBOSE is set (to read what one input
// does when it is run alone).
char sink[65536];
void Silence(void) {
	if (!getenv("LF_FUZZ_VERBOSE"))
		Com_BeginRedirect(sink, sizeof(sink), [](const char *) {});
}

void StartEngine(void) {
	char home[] = "/tmp/lf_fuzz_svpacket_XXXXXX";
	if (!mkdtemp(home))
		abort();
	setenv("XDG_DATA_HOME", home, 1);
	static char commandLine[1024];
	snprintf(commandLine, sizeof(commandLine),
	         "+set fs_basePath %s +set fs_homePath %s +set dedicated 1 +set sv_maxClients 4 +set sv_pure 0",
	         LF_RUNTIME_DIR, home);
	com_dedicatedProgram = true;
	Com_Init(commandLine);
	// Errors a second apart, so that inputs raising drop errors back to back never meet the
	// burst rule that turns them fatal.
	com_errorClock = lftest::SteppingErrorClock;
	Silence();
}

// True when a map runs (starting one when none does). The inputs' frames add up to far
// more server time than a real run sees: a fresh run long before the clock nears its limit.
bool EnsureServer(void) {
	if (com_sv_running->integer && sv.state == SS_GAME && svs.time < (1 << 30))
		return true;
	com_recoveryPointSet = true;
	if (setjmp(abortframe)) {
		com_recoveryPointSet = false;
		Silence();
		return false;
	}
	if (com_sv_running->integer)
		SV_Shutdown("fuzz: a fresh server run");
	SV_SpawnServer("arena", false);
	com_recoveryPointSet = false;
	return sv.state == SS_GAME;
}

// Every slot free, then slot 0 connected and in the game, as a connect and its first
// move would leave it.
void SetUpClient(bool legacy) {
	for (int i = 0; i < sv_maxclients->integer; i++) {
		client_t *cl = &svs.clients[i];
		if (cl->state != CS_FREE && cl->state != CS_ZOMBIE)
			SV_DropClient(cl, nullptr);
		SV_FreeClient(cl);
		memset(cl, 0, sizeof(*cl));
		cl->netchan_end_queue = &cl->netchan_start_queue;
	}
	client_t *cl = &svs.clients[0];
	const netadr_t adr = Address(0, 0);
	Netchan_Setup(NS_SERVER, &cl->netchan, &adr, kQport, kChallenge, legacy);
	cl->remoteAddress = adr;
	cl->challenge = kChallenge;
	cl->legacyProtocol = legacy;
	cl->longCommands = !legacy;
	SV_SetUserinfo(0, "\\name\\fuzzer\\rate\\25000\\snaps\\20\\ip\\10.1.2.3");
	Y_strncpyz(cl->name, "fuzzer", sizeof(cl->name));
	cl->rate = 25000;
	cl->snapshotMsec = 50;
	cl->gamestateMessageNum = 0;
	cl->deltaMessage = -1;
	cl->lastPacketTime = svs.time;
	cl->lastConnectTime = svs.time;
	cl->state = CS_CONNECTED;
	cl->gentity = SV_GentityNum(0);
	VM_Call(gvm, 3, 2, 0, 1, 0);
	cl->state = CS_PRIMED;
	SV_ClientEnterWorld(cl, nullptr);
}

// One packet as the control byte says, handed to the server.
void SendPacket(int control, int pick, const uint8_t *data, int length) {
	static byte buf[MAX_MSGLEN_BUF];
	msg_t msg;
	MSG_InitOOB(&msg, buf, MAX_MSGLEN);
	client_t *cl = &svs.clients[0];
	if (control & 4)
		MSG_WriteLong(&msg, -1);
	if (control & 8) {
		const int sequence = cl->netchan.incomingSequence + 1;
		const bool fragment = (control & 16) != 0;
		MSG_WriteLong(&msg, fragment ? (int)(sequence | 0x80000000u) : sequence);
		MSG_WriteShort(&msg, kQport);
		if (!cl->netchan.legacy)
			MSG_WriteLong(&msg, (int)((uint32_t)kChallenge ^ ((uint32_t)sequence * (uint32_t)kChallenge)));
		if (fragment) {
			MSG_WriteShort(&msg, cl->netchan.fragmentSequence == sequence ? cl->netchan.fragmentLength : 0);
			MSG_WriteShort(&msg, length > FRAGMENT_SIZE ? FRAGMENT_SIZE : length);
		}
	}
	if (control & 32) {
		// The message head and the bytes as symbols, in a message of its own so that the
		// client's scramble sees the message as the client's channel would.
		static byte body[MAX_MSGLEN];
		static char serverCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
		msg_t m;
		MSG_Init(&m, body, sizeof(body));
		MSG_WriteLong(&m, sv.serverId);
		MSG_WriteLong(&m, cl->netchan.outgoingSequence - 1);
		MSG_WriteLong(&m, cl->reliableSequence);
		for (int i = 0; i < length && !m.overflowed; i++)
			MSG_WriteByte(&m, data[i]);
		if (cl->legacyProtocol) {
			memcpy(serverCommands, cl->reliableCommands, sizeof(serverCommands));
			SV_Netchan_ClientEncode(&m, kChallenge, serverCommands);
		}
		MSG_WriteData(&msg, body, m.cursize);
	} else {
		MSG_WriteData(&msg, data, length);
	}
	if ((control & 64) && msg.cursize > 12 && msg.cursize <= 2048)
		Huff_Compress(&msg, 12);
	if (msg.overflowed)
		return;
	const netadr_t from = Address(control & 3, pick);
	msg.readcount = 0;
	msg.bit = 0;
	SV_PacketEvent(&from, &msg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		StartEngine();
		ready = true;
	}
	if (size < 1 || !EnsureServer())
		return 0;

	com_recoveryPointSet = true;
	if (setjmp(abortframe)) {
		com_recoveryPointSet = false;  // a drop error: the server is down until the next input
		Silence();
		return 0;
	}
	SetUpClient((data[0] & 1) != 0);
	size_t at = 1;
	while (at + 3 <= size) {
		const int control = data[at];
		const int length = data[at + 1] | data[at + 2] << 8;
		at += 3;
		if (control == 0xFF) {
			SV_Frame(length & 255);
			continue;
		}
		const int pick = at < size ? data[at] : 0;
		const int n = (int)(size - at < (size_t)length ? size - at : (size_t)length);
		SendPacket(control, pick, data + at, n);
		at += n;
	}
	com_recoveryPointSet = false;
	return 0;
}
