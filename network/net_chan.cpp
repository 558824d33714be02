// net_chan.cpp: the network channel in its least form: it keeps the yport that start-up
// drew and has no delayed packets to send.

#include "core/common.h"
#include "network/net.h"

static int netchan_qport;

void Netchan_Init(int qport) {
	netchan_qport = qport & 0xffff;
}

void NET_FlushPacketQueue(void) {
}
