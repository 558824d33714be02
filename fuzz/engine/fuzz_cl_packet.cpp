// Fuzzes the client's packet entry, CL_PacketEvent: the engine started for real as the
// client program (the recording renderer, no sockets: what the client sends goes nowhere),
// and the client set by hand into a connection with a fixed server address. The first
// byte picks the protocol (bit 0: 68) and the state (bits 1-2: connecting, challenging,
// connected). Then a run of packets, each a control byte, a 16-bit length and that many
// bytes:
//   control & 3    the sender: 0 the server, 1 its address with another port, 2 another
//                  address, 3 the loopback;
//   control & 4    connectionless: the four 0xFF bytes go in front;
//   control & 8    sequenced: a valid channel header goes in front (the next sequence and,
//                  for protocol 71, its checksum), with & 16 as a fragment;
//   control & 32   the message head too (the reliable acknowledgement), the bytes then
//                  coded as symbols of the bit stream and for protocol 68 scrambled as the
//                  server would: gamestates, snapshots and server commands as they parse;
//   control 0xFF   a client frame of (length & 255) ms instead of a packet.
// A drop error ends the input (the client disconnects, as it does in the program) and the
// next input connects again; anything else (a crash, an overrun, a hang) is a finding.
#include <csetjmp>
#include <cstring>
#include <string>

#include "client/cl_local.h"
#include "fuzz_support.h"

namespace {

constexpr int kChallenge = 0x1d2c3b4a;

netadr_t Address(int kind) {
	netadr_t a{};
	a.type = NA_IP;
	a.ip[0] = 10;
	a.ip[1] = 1;
	a.ip[2] = 2;
	a.ip[3] = kind == 2 ? 9 : 3;
	a.port = BigShort((short)(kind == 1 ? 27961 : 27960));
	if (kind == 3) {
		a = netadr_t{};
		a.type = NA_LOOPBACK;
	}
	return a;
}

// A fresh connection to the fixed server address, in the state the input asks for.
void SetUpConnection(bool legacy, int stateChoice) {
	if (cls.state != CA_DISCONNECTED)
		CL_Disconnect(false);
	const netadr_t server = Address(0);
	clc.serverAddress = server;
	clc.challenge = kChallenge;
	clc.compat = legacy;
	clc.lastPacketTime = cls.realtime;
	static const connstate_t states[4] = {CA_CONNECTING, CA_CHALLENGING, CA_CONNECTED, CA_CONNECTED};
	cls.state = states[stateChoice & 3];
	Y_strncpyz(cls.servername, "10.1.2.3", sizeof(cls.servername));
	if (cls.state == CA_CONNECTED)
		Netchan_Setup(NS_CLIENT, &clc.netchan, &server, Cvar_VariableIntegerValue("net_yPort"), kChallenge, legacy);
}

void SendPacket(int control, const uint8_t *data, int length) {
	static byte buf[MAX_MSGLEN_BUF];
	msg_t msg;
	MSG_InitOOB(&msg, buf, MAX_MSGLEN);
	const int sequence = clc.netchan.incomingSequence + 1;
	if (control & 4)
		MSG_WriteLong(&msg, -1);
	if (control & 8) {
		const bool fragment = (control & 16) != 0;
		MSG_WriteLong(&msg, fragment ? (int)(sequence | 0x80000000u) : sequence);
		if (!clc.netchan.legacy)
			MSG_WriteLong(&msg, (int)((uint32_t)kChallenge ^ ((uint32_t)sequence * (uint32_t)kChallenge)));
		if (fragment) {
			MSG_WriteShort(&msg, clc.netchan.fragmentSequence == sequence ? clc.netchan.fragmentLength : 0);
			MSG_WriteShort(&msg, length > FRAGMENT_SIZE ? FRAGMENT_SIZE : length);
		}
	}
	if (control & 32) {
		static byte body[MAX_MSGLEN];
		msg_t m;
		MSG_Init(&m, body, sizeof(body));
		MSG_WriteLong(&m, clc.reliableSequence);
		for (int i = 0; i < length && !m.overflowed; i++)
			MSG_WriteByte(&m, data[i]);
		if (clc.netchan.legacy && m.cursize > 4)
			SV_Netchan_Scramble(m.data, 4, m.cursize, kChallenge ^ sequence,
			                    clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)]);
		MSG_WriteData(&msg, body, m.cursize);
	} else {
		MSG_WriteData(&msg, data, length);
	}
	if (msg.overflowed)
		return;
	const netadr_t from = Address(control & 3);
	msg.readcount = 0;
	msg.bit = 0;
	CL_PacketEvent(&from, &msg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		LF_FuzzStartClient("clpacket");
		ready = true;
	}
	if (size < 1)
		return 0;
	com_recoveryPointSet = true;
	if (setjmp(abortframe)) {
		com_recoveryPointSet = false;  // a drop error: disconnected until the next input
		LF_FuzzSilence();
		return 0;
	}
	SetUpConnection((data[0] & 1) != 0, data[0] >> 1);
	size_t at = 1;
	while (at + 3 <= size) {
		const int control = data[at];
		const int length = data[at + 1] | data[at + 2] << 8;
		at += 3;
		if (control == 0xFF) {
			com_frameTime += length & 255;
			CL_Frame(length & 255, length & 255);
			continue;
		}
		const int n = (int)(size - at < (size_t)length ? size - at : (size_t)length);
		SendPacket(control, data + at, n);
		at += n;
	}
	com_recoveryPointSet = false;
	return 0;
}
