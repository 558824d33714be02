// sv_bot.cpp: the server's side of the bot library: bot client slots without a network,
// their console messages, and the game module's bot AI frame.
#include <cstring>

#include "core/common.h"
#include "core/memory.h"
#include "server/server.h"

// ---- Bot slots -----------------------------------------------------------------------------------

int SV_BotAllocateClient(void) {
	int i;
	for (i = 0; i < sv_maxclients->integer; i++)
		if (svs.clients[i].state == CS_FREE)
			break;
	if (i == sv_maxclients->integer)
		return -1;
	client_t *cl = &svs.clients[i];
	cl->gentity = SV_GentityNum(i);
	cl->gentity->s.number = i;
	cl->state = CS_ACTIVE;
	cl->lastPacketTime = svs.time;
	cl->snapshotMsec = 1000 / sv_fps->integer;
	cl->remoteAddress.type = NA_BOT;
	cl->rate = 0;
	cl->tld[0] = '\0';
	cl->country = "BOT";
	return i;
}

void SV_BotFreeClient(int clientNum) {
	if (clientNum < 0 || clientNum >= sv_maxclients->integer)
		Com_Error(ERR_DROP, "SV_BotFreeClient: bad clientNum: %i", clientNum);
	client_t *cl = &svs.clients[clientNum];
	cl->state = CS_FREE;
	cl->name[0] = '\0';
	if (cl->gentity)
		cl->gentity->r.svFlags &= ~SVF_BOT;
}

int SV_BotGetConsoleMessage(int client, char *buf, int size) {
	client_t *cl = &svs.clients[client];
	cl->lastPacketTime = svs.time;
	if (cl->reliableAcknowledge == cl->reliableSequence)
		return 0;
	cl->reliableAcknowledge++;
	const char *msg = cl->reliableCommands[cl->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
	if (!msg[0])
		return 0;
	Y_strncpyz(buf, msg, size);
	return 1;
}

// The module's bot AI frame; its library calls answer as a server without the library.
void SV_BotFrame(int time) {
	if (!gvm_bot_enable || !gvm)
		return;
	VM_Call(gvm, 1, 10, time);
}
