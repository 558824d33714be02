// Fuzzes the server browser's connectionless answers through the client's packet entry,
// CL_PacketEvent: the engine started for real as the client program (no sockets: what the
// browser sends goes nowhere), a master query open to a fixed master, and ping and status
// slots waiting for a fixed server. The input is a run of packets, each a control byte, a
// 16-bit length and that many bytes:
//   control & 3    the sender: 0 the master, 1 the server, 2 another address, 3 IPv6;
//   control >> 2   the word put in front: 0 none (the bytes as they are), 1
//                  "getserversResponse", 2 "getserversExtResponse", 3 "infoResponse\n",
//                  4 "statusResponse\n", 5 a visible-ping update of list (length & 3)
//                  instead of a packet, then every entry's info string; others: none.
// Anything but a result or a refusal (a crash, an overrun, a hang) is a finding.
#include <csetjmp>
#include <cstring>
#include <string>

#include "client/cl_local.h"
#include "fuzz_support.h"

namespace {

netadr_t Address(int kind) {
	netadr_t a{};
	a.type = NA_IP;
	a.ip[0] = 10;
	a.ip[3] = (uint8_t)(kind + 1);
	a.port = BigShort(27950);
	if (kind == 3) {
		a.type = NA_IP6;
		a.ip6[0] = 0x20;
		a.ip6[15] = 1;
		a.scope_id = 2;
	}
	return a;
}

void SetUp(void) {
	cls.numglobalservers = -1;
	cls.numQueriedMasters = 1;
	cls.queriedMasters[0] = Address(0);
	cls.pingUpdateSource = AS_LOCAL;
	memset(cl_pinglist, 0, sizeof(cl_pinglist));
	memset(cl_serverStatusList, 0, sizeof(cl_serverStatusList));
	cl_pinglist[3].adr = Address(1);
	cl_serverStatusList[5].address = Address(1);
	cl_serverStatusList[5].print = 1;
	LAN_MarkServerVisible(AS_GLOBAL, -1, true);
	LAN_MarkServerVisible(AS_LOCAL, -1, true);
}

void Packet(int control, const uint8_t *data, int length) {
	static const char *const words[] = {"", "getserversResponse", "getserversExtResponse", "infoResponse\n",
	                                    "statusResponse\n"};
	const int word = control >> 2;
	if (word == 5) {
		CL_UpdateVisiblePings_f(length & 3);
		char info[MAX_INFO_STRING];
		for (int i = 0; i < cls.numglobalservers; i++)
			LAN_ServerInfoString(AS_GLOBAL, i, info, sizeof(info));
		return;
	}
	static byte buf[MAX_MSGLEN_BUF];
	msg_t msg;
	MSG_InitOOB(&msg, buf, MAX_MSGLEN);
	MSG_WriteLong(&msg, -1);
	if (word < 5)
		MSG_WriteData(&msg, words[word], (int)strlen(words[word]));
	MSG_WriteData(&msg, data, length);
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
		LF_FuzzStartClient("clbrowser");
		ready = true;
	}
	com_recoveryPointSet = true;
	if (setjmp(abortframe)) {
		com_recoveryPointSet = false;
		LF_FuzzSilence();
		return 0;
	}
	SetUp();
	size_t at = 0;
	while (at + 3 <= size) {
		const int control = data[at];
		const int length = data[at + 1] | data[at + 2] << 8;
		at += 3;
		const int n = (int)(size - at < (size_t)length ? size - at : (size_t)length);
		Packet(control, data + at, n);
		if (control >> 2 != 5)
			at += n;
	}
	com_recoveryPointSet = false;
	return 0;
}
