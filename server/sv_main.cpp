// sv_main.cpp: the server frame: fixed-step game frames at sv_fps, map-time wrap restarts,
// the delayed map_restart, republishing the info config strings, pings and client
// time-outs; the per-client ring of reliable server commands; the rate settings of cvar
// group 2; master-server heartbeats; and the sending between frames: channel fragments
// and queued messages as each client's rate allows, and download messages at sv_dlRate.
#include <climits>
#include <cstdint>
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

// ---- Master servers ---------------------------------------------------------------------------------

static constexpr int HEARTBEAT_MSEC = 300 * 1000;
static constexpr int MASTER_RESOLVE_MSEC = 24 * 60 * 60 * 1000;
static constexpr int PORT_MASTER = 27950;
static constexpr const char *HEARTBEAT_GAME = "YalvoTarsa-1";

// The resolved addresses of each master, IPv4 and IPv6. They outlive the server run (svs
// is cleared at shutdown): a name is resolved again only when its time comes round or its
// cvar changes.
static netadr_t masterAdr[MAX_MASTER_SERVERS][2];

// Resolves one master name for one family into adr (NA_BAD when it has no address).
static void SV_ResolveMaster(const char *name, netadr_t *adr, netadrtype_t family) {
	const char *familyName = family == NA_IP ? "IPv4" : "IPv6";
	Com_Printf("Resolving %s (%s)\n", name, familyName);
	const int res = NET_StringToAdr(name, adr, family);
	if (res == 2)
		adr->port = BigShort(PORT_MASTER);  // no port in the name
	if (res)
		Com_Printf("%s resolved to %s\n", name, NET_AdrToStringwPort(adr));
	else
		Com_Printf("%s has no %s address.\n", name, familyName);
	if (!res)
		adr->type = NA_BAD;
}

void SV_MasterHeartbeat(void) {
	static cvar_t *masters[MAX_MASTER_SERVERS];
	if (!com_dedicated || com_dedicated->integer != 2)
		return;
	const int enabled = Cvar_VariableIntegerValue("net_enabled");
	if (!(enabled & (NET_ENABLEV4 | NET_ENABLEV6)))
		return;
	if (svs.time - svs.nextHeartbeatTime < 0)
		return;
	svs.nextHeartbeatTime = svs.time + HEARTBEAT_MSEC;

	for (int i = 0; i < MAX_MASTER_SERVERS; i++) {
		if (!masters[i])
			masters[i] = Cvar_FindVar(va("sv_master%i", i + 1));
		cvar_t *master = masters[i];
		if (!master || !master->string[0])
			continue;
		if (master->modified || svs.time - svs.masterResolveTime[i] >= 0) {
			master->modified = false;
			svs.masterResolveTime[i] = svs.time + MASTER_RESOLVE_MSEC;
			masterAdr[i][0].type = masterAdr[i][1].type = NA_BAD;
			if (enabled & NET_ENABLEV4)
				SV_ResolveMaster(master->string, &masterAdr[i][0], NA_IP);
			if (enabled & NET_ENABLEV6)
				SV_ResolveMaster(master->string, &masterAdr[i][1], NA_IP6);
		}
		if (masterAdr[i][0].type == NA_BAD && masterAdr[i][1].type == NA_BAD)
			continue;
		Com_Printf("Sending heartbeat to %s\n", master->string);
		for (const netadr_t &adr : masterAdr[i])
			if (adr.type != NA_BAD)
				NET_OutOfBandPrint(NS_SERVER, &adr, "heartbeat %s\n", HEARTBEAT_GAME);
	}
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

void SV_CalcPings(void) {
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
		// 64-bit: a client may acknowledge frames that were never sent (send time 0), and
		// 32 such spans of a long uptime would overflow an int.
		int64_t total = 0;
		int count = 0;
		for (const clientSnapshot_t &frame : cl->frames) {
			if (frame.messageAcked) {
				total += (int64_t)frame.messageAcked - frame.messageSent;
				count++;
			}
		}
		const int64_t ping = count ? total / count : 999;
		cl->ping = ping > 999 ? 999 : (int)ping;
		SV_GameClientNum(i)->ping = cl->ping;
	}
}

void SV_CheckTimeouts(void) {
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
			SV_Netchan_FreeQueue(cl);  // what the zombie still had behind its fragments
			cl->state = CS_FREE;
			continue;
		}
		if (cl->justConnected && svs.time - cl->lastPacketTime > 4000) {
			// A connect that never spoke again: likely a forged sender, so its address
			// waits longer at the next connect.
			SVC_RateDropAddress(&cl->netchan.remoteAddress, 10, 1000);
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

// ---- Sending between frames ------------------------------------------------------------------------

int (*sv_sendDownloads)(void) = SV_SendDownloadMessages;

int SV_RateMsec(const client_t *client) {
	if (client->rate <= 0)
		return 0;
	const int header = client->netchan.remoteAddress.type == NA_IP6 ? 48 : 28;
	const double timeScale = com_timescale ? com_timescale->value : 1.0;
	const double scaled = (double)client->rate * timeScale;
	// A tiny timeScale must not divide by zero, nor a huge one overflow the conversion.
	const int rate = scaled < 1.0 ? 1 : scaled > (double)INT_MAX ? INT_MAX : (int)scaled;
	const int rateMsec = (int)((int64_t)(client->netchan.lastSentSize + header) * 1000 / rate);
	const int left = rateMsec - (Sys_Milliseconds() - client->netchan.lastSentTime);
	return left > 0 ? left : 0;
}

int SV_SendQueuedMessages(void) {
	if (!svs.clients || !sv_maxclients)
		return -1;
	int best = -1;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		client_t *cl = &svs.clients[i];
		if (cl->state == CS_FREE)
			continue;
		int wait = SV_RateMsec(cl);
		if (wait == 0)
			wait = SV_Netchan_TransmitNextFragment(cl);
		if (wait >= 0 && (best < 0 || wait < best))
			best = wait;
	}
	return best;
}

// The time at which the next batch of download messages may go (Sys_Milliseconds).
static int dlNextTime;

int SV_SendQueuedPackets(void) {
	int wait = SV_SendQueuedMessages();
	if (wait < 0)
		wait = INT_MAX;
	const int dlRate = sv_dlRate ? sv_dlRate->integer : 0;
	if (dlRate <= 0) {
		return sv_sendDownloads() ? 0 : wait;
	}
	const int start = Sys_Milliseconds();
	const int ahead = dlNextTime - start;
	if (ahead > 0)
		return wait < ahead + 1 ? wait : ahead + 1;
	const int sent = sv_sendDownloads();
	if (!sent)
		return wait;
	// Each message counts as 1 KB; the rate is in KB per second.
	const int duration = (int)((int64_t)sent * 1024000 / ((int64_t)dlRate * 1024));
	const int taken = Sys_Milliseconds() - start;
	if (taken + 1 < duration) {
		dlNextTime = start + duration;
		const int left = duration - taken;
		return wait < left ? wait : left;
	}
	dlNextTime = Sys_Milliseconds() + 1;
	return wait < 2 ? wait : 2;
}
