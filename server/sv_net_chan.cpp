// sv_net_chan.cpp: the server's layer over the sequenced channel: the end opcode, the
// per-client send queue behind unsent fragments, and the legacy protocol's scramble.
#include <cstring>

#include "core/common.h"
#include "core/memory.h"
#include "server/server.h"

void SV_Netchan_Transmit(client_t *client, msg_t *msg) {
	MSG_WriteByte(msg, svc_EOF);
	Netchan_Transmit(&client->netchan, msg->cursize, msg->data);
}

int SV_Netchan_TransmitNextFragment(client_t *client) {
	if (!client->netchan.unsentFragments)
		return -1;
	Netchan_TransmitNextFragment(&client->netchan);
	return SV_RateMsec(client);
}

bool SV_Netchan_Process(client_t *client, msg_t *msg) {
	return Netchan_Process(&client->netchan, msg);
}

void SV_Netchan_FreeQueue(client_t *client) {
	netchan_buffer_t *b = client->netchan_start_queue;
	while (b) {
		netchan_buffer_t *next = b->next;
		Z_Free(b);
		b = next;
	}
	client->netchan_start_queue = nullptr;
	client->netchan_end_queue = &client->netchan_start_queue;
}
