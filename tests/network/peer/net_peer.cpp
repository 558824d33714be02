// net_peer: the other process of the two-process network test, built from the engine's
// own network code. It opens the engine's sockets on the loopback address of one family,
// then sends to the address it is given: a connectionless text, a compressed connect
// request, and sequenced messages of 1299, 1300, 2601 and 16000 bytes over a channel.
// It then waits for the test's answer (a connectionless "ack" and one sequenced message
// of 2601 bytes), checks it, and prints one result line per step. Exit status 0 when
// everything arrived whole; every wait is bounded.
//
//     net_peer 4|6 <address:port> <challenge>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "network/net.h"
#include "engine_fixture.h"
#include "platform/sys.h"

namespace {

std::vector<std::vector<byte>> g_packets;

void Collect(netsrc_t, const netadr_t *, msg_t *msg) {
	g_packets.emplace_back(msg->data, msg->data + msg->cursize);
}

void InitEngine() {
	lftest::InitCore();
}

}  // namespace

// The test and the peer fill their messages alike.
static std::vector<byte> Pattern(int size) {
	std::vector<byte> v(size);
	for (int i = 0; i < size; i++)
		v[i] = (byte)(i * 13 + size);
	return v;
}

int main(int argc, char **argv) {
	if (argc != 4) {
		fprintf(stderr, "usage: net_peer 4|6 <address:port> <challenge>\n");
		return 2;
	}
	const bool v6 = argv[1][0] == '6';
	const int challenge = atoi(argv[3]);

	InitEngine();
	Netchan_Init(0x7777);
	NET_Config(false);  // registers the cvars before they are set
	Cvar_Set("net_enabled", v6 ? "2" : "1");
	Cvar_Set("net_ip", "127.0.0.1");
	Cvar_Set("net_ip6", "::1");
	Cvar_Set("net_port", "-1");
	Cvar_Set("net_port6", "-1");
	NET_Init();
	net_packetHook = Collect;

	netadr_t to;
	if (NET_StringToAdr(argv[2], &to, v6 ? NA_IP6 : NA_IP) != 1) {
		printf("PEER bad address %s\n", argv[2]);
		return 1;
	}

	NET_OutOfBandPrint(NS_CLIENT, &to, "print\n%s", "hello from the peer");

	std::string connect = "connect \"";
	for (int i = 0; connect.size() < 900; i++)
		connect += "\\k" + std::to_string(i) + "\\v" + std::to_string(i * i);
	connect += "\"";
	NET_OutOfBandCompress(NS_CLIENT, &to, (const byte *)connect.data(), (int)connect.size());

	static netchan_t chan;
	Netchan_Setup(NS_CLIENT, &chan, &to, 0x7777, challenge, false);
	for (int size : {1299, 1300, 2601, 16000}) {
		const std::vector<byte> data = Pattern(size);
		Netchan_Transmit(&chan, size, data.data());
		while (chan.unsentFragments)
			Netchan_TransmitNextFragment(&chan);
	}
	printf("PEER sent\n");
	fflush(stdout);

	// The answer: "ack" and a sequenced message, in any order.
	bool gotAck = false, gotMessage = false;
	// Only a lost test reaches the bound: the other side may be slow to start and answer.
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (!(gotAck && gotMessage) && std::chrono::steady_clock::now() < end) {
		NET_Sleep(50000);
		for (std::vector<byte> &p : g_packets) {
			if (p.size() >= 4 && !memcmp(p.data(), "\xff\xff\xff\xff", 4)) {
				gotAck = gotAck || std::string(p.begin() + 4, p.end()) == "ack";
				continue;
			}
			static byte buf[MAX_MSGLEN];
			if (p.size() > sizeof(buf))
				continue;
			memcpy(buf, p.data(), p.size());
			msg_t msg;
			MSG_Init(&msg, buf, sizeof(buf));
			msg.cursize = (int)p.size();
			if (!Netchan_Process(&chan, &msg))
				continue;
			const std::vector<byte> body(msg.data + msg.readcount, msg.data + msg.cursize);
			gotMessage = body == Pattern(2601);
			printf("PEER message %zu bytes %s\n", body.size(), gotMessage ? "whole" : "damaged");
		}
		g_packets.clear();
	}
	printf("PEER ack %s\n", gotAck ? "yes" : "no");
	NET_Shutdown();
	return gotAck && gotMessage ? 0 : 1;
}
