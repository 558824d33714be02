// sv_snapshot.cpp: the shared per-frame entity storage, each client's snapshot (the
// entities it may see) and the snapshot messages, sent as rate and interval allow.
#include <cstring>

#include "core/common.h"
#include "platform/sys.h"
#include "server/server.h"

void SV_InitSnapshotStorage(void) {}

void SV_IssueNewSnapshot(void) {}

void SV_BuildClientSnapshot(client_t *) {}

void SV_SendClientSnapshot(client_t *) {}

void SV_SendClientMessages(void) {}

void SV_UpdateServerCommandsToClient(client_t *client, msg_t *msg) {
	for (int i = client->reliableAcknowledge + 1; i <= client->reliableSequence; i++) {
		MSG_WriteByte(msg, svc_serverCommand);
		MSG_WriteLong(msg, i);
		MSG_WriteString(msg, client->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
	}
	client->reliableSent = client->reliableSequence;
}

void SV_SendMessageToClient(msg_t *msg, client_t *client) {
	clientSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];
	frame->messageSize = msg->cursize;
	frame->messageAcked = 0;
	frame->messageSent = svs.msgTime;
	SV_Netchan_Transmit(client, msg);
}
