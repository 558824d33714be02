// sv_main.cpp: the server frame: fixed-step game frames at sv_fps, map-time wrap restarts,
// the delayed map_restart, republishing the info config strings, pings and client
// time-outs; the per-client ring of reliable server commands; the rate settings of cvar
// group 2. Snapshots, the channel's send queue and master heartbeats come with the
// network side of the server: until then their steps here send nothing.
#include <climits>
#include <cstdarg>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "platform/sys.h"
#include "server/server.h"

// ---- Reliable commands ------------------------------------------------------------------------------

void SV_AddServerCommand(client_t *client, const char *cmd) {
	if (client->state < CS_PRIMED)
		return;
	client->reliableSequence++;
	// Equality, not "at least": commands queued while the overflow drop runs are stored over
	// the oldest slots without a second drop.
	if (client->reliableSequence - client->reliableAcknowledge == MAX_RELIABLE_COMMANDS + 1) {
		Com_Printf("===== pending server commands =====\n");
		int i;
		for (i = client->reliableAcknowledge + 1; i < client->reliableSequence; i++)
			Com_Printf("cmd %5d: %s\n", i, client->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
		Com_Printf("cmd %5d: %s\n", i, cmd);
		SV_DropClient(client, "Server command overflow");
		return;
	}
	Y_strncpyz(client->reliableCommands[client->reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], cmd,
	           MAX_STRING_CHARS);
}

void SV_SendServerCommand(client_t *cl, const char *fmt, ...) {
	char message[MAX_STRING_CHARS + 128];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(message, sizeof(message), fmt, ap);
	va_end(ap);
	const int len = (int)strlen(message);
	if (cl) {
		if (len < MAX_STRING_CHARS - 1 || cl->longCommands)
			SV_AddServerCommand(cl, message);
		return;
	}
	if (com_dedicated->integer && !strncmp(message, "print", 5)) {
		char echo[2048];
		int o = 0;
		for (const char *s = message; *s && o < (int)sizeof(echo) - 2; s++) {
			if (*s == '\n') {
				echo[o++] = '\\';
				echo[o++] = 'n';
			} else {
				echo[o++] = *s;
			}
		}
		echo[o] = '\0';
		Com_Printf("broadcast: %s\n", echo);
	}
	if (!svs.clients)
		return;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		client_t *client = &svs.clients[i];
		if (len < MAX_STRING_CHARS - 1 || client->longCommands)
			SV_AddServerCommand(client, message);
	}
}

// ---- Cvar group 2 and restarts -----------------------------------------------------------------------

void SV_TrackCvarChanges(void) {
	cvar_t *maxRate = Cvar_FindVar("sv_maxRate");
	cvar_t *minRate = Cvar_FindVar("sv_minRate");
	if (maxRate && maxRate->integer && maxRate->integer < 1000) {
		Cvar_Set("sv_maxRate", "1000");
		Com_DPrintf("sv_maxRate adjusted to 1000\n");
	}
	if (minRate && minRate->integer && minRate->integer < 1000) {
		Cvar_Set("sv_minRate", "1000");
		Com_DPrintf("sv_minRate adjusted to 1000\n");
	}
	Cvar_ResetGroup(CVG_SERVER, false);
	if (sv.state == SS_DEAD || !svs.clients)
		return;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		client_t *cl = &svs.clients[i];
		if (cl->state >= CS_CONNECTED)
			SV_UserinfoChanged(cl, false, false);
	}
}

void SV_Restart(const char *reason) {
	char mapName[MAX_QPATH];
	sv.restartTime = 0;
	sv.time = 0;
	Y_strncpyz(mapName, sv_mapname->string, sizeof(mapName));
	bool anyConnected = false;
	for (int i = 0; i < sv_maxclients->integer; i++)
		if (svs.clients[i].state >= CS_CONNECTED)
			anyConnected = true;
	if (anyConnected)
		SV_Shutdown(reason);
	Cbuf_AddText(va("map %s\n", mapName));
}

// Master servers are told about the server by the network side, not built here yet; the
// heartbeat time is kept so that the commands that request one behave.
void SV_MasterHeartbeat(void) {
	if (com_dedicated->integer != 2)
		return;
	if (svs.time - svs.nextHeartbeatTime < 0)
		return;
	svs.nextHeartbeatTime = svs.time + 300000;
}

void SV_MasterShutdown(void) {
	svs.nextHeartbeatTime = svs.time;
	SV_MasterHeartbeat();
	svs.nextHeartbeatTime = svs.time;
	SV_MasterHeartbeat();
}

// ---- Frame -----------------------------------------------------------------------------------------------

static int SV_FrameLength(void) {
	return (int)(1000.0f / sv_fps->value);
}

int SV_FrameMsec(void) {
	if (!sv_fps)
		return 1;
	const int left = SV_FrameLength() - sv.timeResidual;
	return left > 0 ? left : 0;
}

static void SV_CalcPings(void) {
	for (int i = 0; i < sv_maxclients->integer; i++) {
		client_t *cl = &svs.clients[i];
		if (cl->state != CS_ACTIVE || !cl->gentity) {
			cl->ping = 999;
			continue;
		}
		if (cl->gentity->r.svFlags & SVF_BOT) {
			cl->ping = 0;
			continue;
		}
		// No snapshot has been acknowledged while snapshots are not sent.
		cl->ping = 999;
		SV_GameClientNum(i)->ping = cl->ping;
	}
}

static void SV_CheckTimeouts(void) {
	const int droppoint = svs.time - 1000 * sv_timeout->integer;
	const int zombiepoint = svs.time - 1000 * sv_zombieTime->integer;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		client_t *cl = &svs.clients[i];
		if (cl->state == CS_FREE)
			continue;
		if (cl->lastPacketTime > svs.time)
			cl->lastPacketTime = svs.time;
		if (cl->state == CS_ZOMBIE && cl->lastPacketTime - zombiepoint < 0) {
			Com_DPrintf("Going from CS_ZOMBIE to CS_FREE for client %d\n", i);
			cl->state = CS_FREE;
			continue;
		}
		if (cl->justConnected && svs.time - cl->lastPacketTime > 4000) {
			SV_DropClient(cl, nullptr);
			cl->state = CS_FREE;
			continue;
		}
		if (cl->state >= CS_CONNECTED && cl->lastPacketTime - droppoint < 0) {
			if (++cl->timeoutCount > 5) {
				SV_DropClient(cl, "timed out");
				cl->state = CS_FREE;
			}
		} else {
			cl->timeoutCount = 0;
		}
	}
}

static bool SV_HumanInAnySlot(void) {
	for (int i = 0; i < sv_maxclients->integer; i++) {
		const client_t *cl = &svs.clients[i];
		if (cl->state != CS_FREE && cl->remoteAddress.type != NA_BOT)
			return true;
	}
	return false;
}

void SV_Frame(int msec) {
	if (Cvar_CheckGroup(CVG_SERVER))
		SV_TrackCvarChanges();
	if (sv_killserver && sv_killserver->integer) {
		SV_Shutdown("Server was killed");
		Cvar_Set("sv_killServer", "0");
		return;
	}
	if (!com_sv_running || !com_sv_running->integer) {
		if (com_dedicated && com_dedicated->integer)
			Sys_Sleep(-1);
		return;
	}

	int frameMsec = (int)((float)(1000 / sv_fps->integer) * Cvar_VariableValue("timeScale"));
	if (frameMsec < 1) {
		Cvar_Set("timeScale", va("%f", sv_fps->integer * 0.001f));
		Com_DPrintf("timeScale adjusted to %f\n", sv_fps->integer * 0.001f);
		frameMsec = 1;
	}
	sv.timeResidual += msec;

	if (sv.time > 0x78000000) {
		SV_Restart("Restarting server due to time wrapping");
		return;
	}
	if (sv.time > 43200000 && (!sv_levelTimeReset->integer || sv.time > 0x40000000) && !SV_HumanInAnySlot()) {
		SV_Restart("Restarting server");
		return;
	}
	if (sv.restartTime && sv.time >= sv.restartTime) {
		sv.restartTime = 0;
		Cbuf_AddText("map_restart 0\n");
		return;
	}

	if (cvar_modifiedFlags & CVAR_SERVERINFO) {
		SV_SetConfigstring(CS_SERVERINFO, Cvar_InfoString(CVAR_SERVERINFO, nullptr));
		cvar_modifiedFlags &= ~CVAR_SERVERINFO;
	}
	if (cvar_modifiedFlags & CVAR_SYSTEMINFO) {
		SV_SetConfigstring(CS_SYSTEMINFO, Cvar_InfoString_Big(CVAR_SYSTEMINFO, nullptr));
		cvar_modifiedFlags &= ~CVAR_SYSTEMINFO;
	}

	const int startTime = com_speeds->integer ? Sys_Milliseconds() : 0;
	SV_CalcPings();
	if (com_dedicated->integer)
		SV_BotFrame(sv.time);
	while (sv.timeResidual >= frameMsec) {
		sv.timeResidual -= frameMsec;
		svs.time += frameMsec;
		sv.time += frameMsec;
		VM_Call(gvm, 1, 8, sv.time);
	}
	if (com_speeds->integer)
		time_game = Sys_Milliseconds() - startTime;

	SV_CheckTimeouts();
	SV_IssueNewSnapshot();
	SV_SendClientMessages();
	SV_MasterHeartbeat();
}

int SV_RateMsec(const client_t *client) {
	if (client->rate <= 0)
		return 0;
	const int header = client->netchan.remoteAddress.type == NA_IP6 ? 48 : 28;
	const int rateMsec = (client->netchan.lastSentSize + header) * 1000 / client->rate;
	const int left = rateMsec - (Sys_Milliseconds() - client->netchan.lastSentTime);
	return left > 0 ? left : 0;
}

int SV_SendQueuedMessages(void) {
	return -1;
}

// Nothing is queued while the server sends no messages: the largest wait.
int SV_SendQueuedPackets(void) {
	return INT_MAX;
}

