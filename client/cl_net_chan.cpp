// cl_net_chan.cpp: the client's wrappers of the sequenced channel: the end opcode of every
// client message, the overflow check, all fragments of a message sent in the same frame,
// and the byte scramble of the legacy protocol 68 both ways, which is the server's own
// code (its mirror of the client's end), so that the two ends can never drift apart.

#include "client/cl_local.h"

void CL_Netchan_Transmit(netchan_t *chan, msg_t *msg) {
	MSG_WriteByte(msg, clc_EOF);
	if (msg->overflowed) {
		// The disconnect of the error must not try to send again.
		if (cls.state >= CA_CONNECTED && cls.state != CA_CINEMATIC)
			cls.state = CA_CONNECTING;
		Com_Error(ERR_DROP, "%s: message overflowed", "CL_Netchan_Transmit");
	}
	if (chan->legacy && msg->cursize > 12)
		SV_Netchan_ClientEncode(msg, clc.challenge, clc.serverCommands);
	Netchan_Transmit(chan, msg->cursize, msg->data);
	while (chan->unsentFragments) {
		Com_DPrintf(S_COLOR_YELLOW "%s: unsent fragments\n", "CL_Netchan_Transmit");
		Netchan_TransmitNextFragment(chan);
	}
}

bool CL_Netchan_Process(netchan_t *chan, msg_t *msg) {
	if (!Netchan_Process(chan, msg))
		return false;
	if (chan->legacy)
		SV_Netchan_ClientDecode(msg, clc.challenge, chan->incomingSequence, clc.reliableCommands);
	return true;
}
