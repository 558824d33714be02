// sv_client.cpp: what the server does with a client slot without the network: dropping,
// entering the game, running a user command, freeing the send queue, and the bot slots
// the game module allocates (bots never use the network). Connecting over the network
// comes with the connection side of the server.
#include <cstring>

#include "core/common.h"
#include "core/memory.h"
#include "server/server.h"

void SV_FreeClient(client_t *client) {
	SV_Netchan_FreeQueue(client);
	SV_CloseDownload(client);
}

void SV_DropClient(client_t *drop, const char *reason) {
	if (drop->state == CS_ZOMBIE)
		return;
	const bool isBot = drop->remoteAddress.type == NA_BOT;
	char name[sizeof(drop->name)];
	Y_strncpyz(name, drop->name, sizeof(name));
	SV_FreeClient(drop);
	const int clientNum = (int)(drop - svs.clients);
	if (reason) {
		SV_SendServerCommand(nullptr, "print \"%s^7 %s\n\"", name, reason);
		if (gvm)
			VM_Call(gvm, 1, 5, clientNum);
		SV_SendServerCommand(drop, "disconnect \"%s\"", reason);
	} else if (gvm) {
		VM_Call(gvm, 1, 5, clientNum);
	}
	drop->userinfo[0] = '\0';
	drop->justConnected = 0;
	drop->lastDisconnectTime = svs.time;
	if (isBot) {
		SV_BotFreeClient(clientNum);
		drop->state = CS_FREE;
	} else {
		Com_DPrintf("Going to CS_ZOMBIE for %s\n", name);
		drop->state = CS_ZOMBIE;
	}
	if (reason) {
		bool any = false;
		for (int i = 0; i < sv_maxclients->integer; i++)
			if (svs.clients[i].state >= CS_CONNECTED)
				any = true;
		if (!any)
			svs.nextHeartbeatTime = svs.time;
	}
}

void SV_ClientEnterWorld(client_t *client, const usercmd_t *cmd) {
	Com_DPrintf("Going from CS_PRIMED to CS_ACTIVE for %s\n", client->name);
	client->state = CS_ACTIVE;
	SV_UpdateConfigstrings(client);
	const int clientNum = (int)(client - svs.clients);
	sharedEntity_t *ent = SV_GentityNum(clientNum);
	ent->s.number = clientNum;
	client->gentity = ent;
	client->deltaMessage = -1;
	client->lastSnapshotTime = svs.time - 9999;
	if (cmd)
		client->lastUsercmd = *cmd;
	else
		memset(&client->lastUsercmd, 0, sizeof(client->lastUsercmd));
	VM_Call(gvm, 1, 3, clientNum);
}

void SV_ClientThink(client_t *cl, const usercmd_t *cmd) {
	cl->lastUsercmd = *cmd;
	if (cl->state != CS_ACTIVE)
		return;
	VM_Call(gvm, 1, 7, (int)(cl - svs.clients));
}
