// sv_ccmds.cpp: the operator's console commands: the map commands, map_restart with its
// warm-up delay, status, kick, dumpUser, heartBeat, killServer, listSectors, and the
// dedicated set (serverInfo, systemInfo, say, tell, locations).
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/common_misc.h"
#include "core/completion.h"
#include "filesystem/files.h"
#include "network/net.h"
#include "server/server.h"
#include "server/sv_country.h"

// Gate for the commands that need a live server: it prints the reason itself, so a caller just
// returns on false. SV_GetPlayerByHandle and SV_GetPlayerByNum test the same cvar but stay silent.
bool SV_ServerIsRunning(void) {
	if (!com_sv_running->integer) {
		Com_Printf("^YServer is not running.\n");
		return false;
	}
	return true;
}

// Counts visible characters: a caret plus the character after it is a colour code and adds
// nothing. "^1Bob" gives 3. In "^^1" the first caret counts, then "^1" is skipped, giving 1. A
// caret at the very end counts as a character.
int SV_Strlen(const char *str) {
	int count = 0;
	for (const char *s = str; *s;) {
		if (s[0] == '^' && s[1] && s[1] != '^') {
			s += 2;
			continue;
		}
		count++;
		s++;
	}
	return count;
}

// An empty string passes too, and atoi then makes it slot 0. A minus sign fails, so negative
// numbers never get through as digits.
static bool SV_AllDigits(const char *s) {
	for (; *s; s++)
		if (!isdigit((unsigned char)*s))
			return false;
	return true;
}

// Resolves argument 1 as a slot number first and as a name second. A number that hits no occupied
// slot falls through to the name search, so a player called "42" can still be found. The result is
// null after a printed message, or silently when no server runs.
client_t *SV_GetPlayerByHandle(void) {
	if (!com_sv_running->integer)
		return nullptr;
	if (Cmd_Argc() < 2) {
		Com_Printf("No player specified.\n");
		return nullptr;
	}
	const char *s = Cmd_Argv(1);
	if (SV_AllDigits(s)) {
		const int plid = atoi(s);
		if (plid >= 0 && plid < sv_maxclients->integer && svs.clients[plid].state != CS_FREE)
			return &svs.clients[plid];
	}
	for (int i = 0; i < sv_maxclients->integer; i++) {
		client_t *cl = &svs.clients[i];
		if (cl->state < CS_CONNECTED)
			continue;
		if (!Y_stricmp(cl->name, s))
			return cl;
		// The second comparison uses a copy with the colour codes removed, so the operator can
		// type the plain name. The copy leaves cl->name as it was.
		char cleanName[32];
		Y_strncpyz(cleanName, cl->name, sizeof(cleanName));
		Y_CleanStr(cleanName);
		if (!Y_stricmp(cleanName, s))
			return cl;
	}
	Com_Printf("Player %s is not on the server\n", s);
	return nullptr;
}

// Strict counterpart of SV_GetPlayerByHandle: only a slot number is accepted and a name is an
// error. It keeps a player with a digit name from being hit by mistake.
static client_t *SV_GetPlayerByNum(void) {
	if (!com_sv_running->integer)
		return nullptr;
	if (Cmd_Argc() < 2) {
		Com_Printf("No player specified.\n");
		return nullptr;
	}
	const char *s = Cmd_Argv(1);
	if (!SV_AllDigits(s)) {
		Com_Printf("Bad slot number: %s\n", s);
		return nullptr;
	}
	const int idnum = atoi(s);
	if (idnum < 0 || idnum >= sv_maxclients->integer) {
		Com_Printf("Bad client slot: %i\n", idnum);
		return nullptr;
	}
	client_t *cl = &svs.clients[idnum];
	if (cl->state == CS_FREE) {
		Com_Printf("Client %i is not active\n", idnum);
		return nullptr;
	}
	return cl;
}

// ---- Maps --------------------------------------------------------------------------------------------

static void SV_Map_f(void) {
	// One handler serves map, devmap, spmap and spdevmap; argument 0 tells further down which of
	// them was typed.
	const char *map = Cmd_Argv(1);
	if (!map[0])
		return;
	char expanded[MAX_QPATH];
	Com_sprintf(expanded, sizeof(expanded), "maps/%s.bsp", map);
	// The existence check has to see map files that the pure list would hide. The restore follows
	// directly, before the early return, so the bypass covers this one lookup only.
	FS_BypassPure();
	const int len = FS_FOpenFileRead(expanded, nullptr, false);
	FS_RestorePure();
	if (len == -1) {
		Com_Printf("Can't find map %s\n", expanded);
		return;
	}
	Cvar_Get("g_gametype", "0", CVAR_SERVERINFO | CVAR_USERINFO | CVAR_LATCH, nullptr, nullptr, CV_INTEGER);
	const char *cmd = Cmd_Argv(0);
	bool cheat, killBots;
	// The prefix "sp" selects single player and the rest of the name is compared on its own:
	// "spdevmap" leaves "devmap", so cheats go on, while "spmap" leaves "map" and they stay off.
	// Bots are removed in both cases.
	if (!Y_stricmpn(cmd, "sp", 2)) {
		Cvar_Set("g_gametype", "2");
		Cvar_Set("g_doWarmup", "0");
		Cvar_SetLatched("sv_maxClients", "16");
		cheat = !Y_stricmp(cmd + 2, "devmap");
		killBots = true;
	} else {
		// Game type 2 belongs to the sp commands, so a plain map or devmap after a single-player
		// game goes back to 0. Other game types are kept.
		if (Cvar_VariableIntegerValue("g_gametype") == 2)
			Cvar_Set("g_gametype", "0");
		cheat = !Y_stricmp(cmd, "devmap");
		killBots = cheat;
	}
	// The argument text belongs to the command tokenizer, so the name is copied before the spawn,
	// which may run other commands.
	char mapname[MAX_QPATH];
	Y_strncpyz(mapname, map, sizeof(mapname));
	SV_SpawnServer(mapname, killBots);
	Cvar_Set2("sv_cheats", cheat ? "1" : "0", true);
}

static void SV_CompleteMapName(const char *args, int argNum) {
	// Argument 2 is the first word after the command name; later words get no completion. With
	// sv_pure on, the lowest bit of the mask is left out.
	if (argNum == 2)
		Field_CompleteFilename("maps", "bsp", true, Cvar_VariableIntegerValue("sv_pure") ? 0xE : 0xF);
}

static void SV_MapRestart_f(void) {
	// The restart below sets serverId to com_frameTime, so equality means a restart was already
	// done in this frame and a second one is ignored.
	if (sv.serverId == com_frameTime)
		return;
	if (!SV_ServerIsRunning())
		return;
	// A countdown is already pending; another map_restart neither shortens nor extends it.
	if (sv.restartTime)
		return;
	// The delay is in seconds, 5 when none is given. At sv.time 60000 that sets restartTime to
	// 65000, which clients learn through CS_WARMUP. A delay of 0, or g_doWarmup being on, goes
	// straight to the restart.
	const int delay = Cmd_Argc() > 1 ? atoi(Cmd_Argv(1)) : 5;
	if (delay && !Cvar_VariableIntegerValue("g_doWarmup")) {
		sv.restartTime = sv.time + delay * 1000;
		SV_SetConfigstring(CS_WARMUP, va("%i", sv.restartTime));
		return;
	}
	// The restart in place keeps the slots and the loaded map, so a change to one of these cvars
	// needs a full spawn. The name is copied first, because the spawn may change sv_mapname.
	if (sv_maxclients->modified || sv_gametype->modified || sv_pure->modified) {
		char mapname[MAX_QPATH];
		Com_Printf("variable change -- restarting.\n");
		Y_strncpyz(mapname, sv_mapname->string, sizeof(mapname));
		SV_SpawnServer(mapname, false);
		return;
	}
	// With the new id, SV_ExecuteClientMessage recognises messages sent before the restart by
	// their older id and ignores them.
	sv.serverId = com_frameTime;
	// Flipping the bit, rather than setting it, makes each restart visible to clients as a change
	// from the value before.
	svs.snapFlagServerBit ^= 4;
	Cvar_Set("sv_serverID", va("%i", sv.serverId));
	for (int i = 0; i < sv_maxclients->integer; i++)
		if (svs.clients[i].state == CS_PRIMED)
			svs.clients[i].oldServerTime = 0;
	// While the state is SS_LOADING, SV_ExecuteClientCommand hands no client commands to the game
	// module, which is being restarted here.
	sv.state = SS_LOADING;
	sv.restarting = 1;
	if (sv.time == 0)
		sv.time = 8;
	SV_RestartGameProgs();
	// Three game frames of 100 ms let the fresh game module settle before any client is put back
	// into it.
	for (int i = 0; i < 3; i++) {
		sv.time += 100;
		VM_Call(gvm, 1, 8, sv.time);
	}
	sv.state = SS_GAME;
	sv.restarting = 0;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		client_t *client = &svs.clients[i];
		if (client->state < CS_CONNECTED)
			continue;
		// Queued before the game's connect call, so the client reads map_restart ahead of whatever
		// the game sends it from here on.
		SV_AddServerCommand(client, "map_restart\n");
		const bool isBot = client->remoteAddress.type == NA_BOT;
		// The same game call as in SV_DirectConnect, but with 0 where a new connection passes 1. A
		// null result admits the client; otherwise it is the text of the refusal.
		const char *denied = (const char *)GVM_ArgPtr(VM_Call(gvm, 3, 2, i, 0, isBot ? 1 : 0));
		if (denied) {
			SV_DropClient(client, denied);
			Com_Printf("SV_MapRestart_f(%d): dropped client %i - denied!\n", delay, i);
			continue;
		}
		// An active client carries its last move over, so old move times stay rejected. The others
		// start from a zeroed one.
		SV_ClientEnterWorld(client, client->state == CS_ACTIVE ? &client->lastUsercmd : nullptr);
	}
	sv.time += 100;
	VM_Call(gvm, 1, 8, sv.time);
	svs.time += 100;
}

static void SV_KillServer_f(void) {
	SV_Shutdown("killServer");
}

static void SV_Heartbeat_f(void) {
	svs.nextHeartbeatTime = svs.time;
}

// ---- Clients -----------------------------------------------------------------------------------------

static void SV_DropKicked(client_t *cl) {
	// SV_DropClient leaves lastPacketTime alone; setting it here makes the slot's age count from
	// the kick.
	SV_DropClient(cl, "was kicked");
	cl->lastPacketTime = svs.time;
}

static void SV_Kick_f(void) {
	if (!SV_ServerIsRunning())
		return;
	if (Cmd_Argc() != 2) {
		Cmd_PrintUsage("kick", "<player name>", "Kicks a client by player name.");
		Com_Printf("^Ykick all = kick everyone\nkick allbots = kick all bots\n");
		return;
	}
	// The name search runs first, so a player really named "all" is kicked alone. Only when nobody
	// matches are the two keywords tried.
	client_t *cl = SV_GetPlayerByHandle();
	if (!cl) {
		const bool all = !Y_stricmp(Cmd_Argv(1), "all");
		const bool allbots = !Y_stricmp(Cmd_Argv(1), "allbots");
		if (!all && !allbots)
			return;
		for (int i = 0; i < sv_maxclients->integer; i++) {
			client_t *c = &svs.clients[i];
			// The host's own loopback client is passed over, also for "all", since dropping it
			// would take down the local player.
			if (c->state == CS_FREE || c->remoteAddress.type == NA_LOOPBACK)
				continue;
			if (allbots && c->remoteAddress.type != NA_BOT)
				continue;
			SV_DropKicked(c);
		}
		return;
	}
	if (cl->remoteAddress.type == NA_LOOPBACK) {
		Com_Printf("Cannot kick host player\n");
		return;
	}
	SV_DropKicked(cl);
}

static void SV_KickNum_f(void) {
	if (!SV_ServerIsRunning())
		return;
	if (Cmd_Argc() != 2) {
		Cmd_PrintUsage("kickNum", "<client number>", "Kicks a client by client number.");
		return;
	}
	client_t *cl = SV_GetPlayerByNum();
	if (!cl)
		return;
	if (cl->remoteAddress.type == NA_LOOPBACK) {
		SV_SendServerCommand(nullptr, "print \"%s\"", "Cannot kick host player\n");
		return;
	}
	SV_DropKicked(cl);
}

static void SV_Status_f(void) {
	if (!SV_ServerIsRunning())
		return;
	// The starting widths are the lengths of the headings "name" and "address", so the padding
	// "nameWidth - 4" and "addrWidth - 7" can't go negative.
	int nameWidth = 4, addrWidth = 7;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		const client_t *cl = &svs.clients[i];
		if (cl->state == CS_FREE)
			continue;
		const int n = SV_Strlen(cl->name);
		if (n > nameWidth)
			nameWidth = n;
		const int a = (int)strlen(NET_AdrToString(&cl->remoteAddress));
		if (a > addrWidth)
			addrWidth = a;
	}
	Com_Printf("map: %s\n", sv_mapname->string);
	Com_Printf("cl score ping name%*s address%*s rate\n", nameWidth - 4, "", addrWidth - 7, "");
	// The two limits keep the rule inside its buffer: at most 70 dashes, one space, then dashes up
	// to index 150, where the terminator still fits in 160.
	char rule[160];
	int o = 0;
	for (int i = 0; i < nameWidth && o < 70; i++)
		rule[o++] = '-';
	rule[o++] = ' ';
	for (int i = 0; i < addrWidth && o < 150; i++)
		rule[o++] = '-';
	rule[o] = '\0';
	Com_Printf("-- ----- ---- %s -----\n", rule);
	for (int i = 0; i < sv_maxclients->integer; i++) {
		const client_t *cl = &svs.clients[i];
		if (cl->state == CS_FREE)
			continue;
		Com_Printf("%2i ", i);
		Com_Printf("%5i ", sv.gameClients ? SV_GameClientNum(i)->persistant[0] : 0);
		if (cl->state == CS_PRIMED)
			Com_Printf("PRM ");
		else if (cl->state == CS_CONNECTED)
			Com_Printf("CON ");
		else if (cl->state == CS_ZOMBIE)
			Com_Printf("ZMB ");
		else
			Com_Printf("%4i ", cl->ping < 999 ? cl->ping : 999);
		const char *addr = NET_AdrToString(&cl->remoteAddress);
		// Padding is computed from visible length, because a printf width would count colour
		// codes. With nameWidth 6, "^1Bob" gets 3 spaces. The ^7 stops the name's colour from
		// running into the address.
		Com_Printf("%s%*s^7 %s%*s %5i\n", cl->name, nameWidth - SV_Strlen(cl->name), "", addr,
		           addrWidth - (int)strlen(addr), "", cl->rate);
	}
	Com_Printf("\n");
}

static void SV_DumpUser_f(void) {
	if (!SV_ServerIsRunning())
		return;
	if (Cmd_Argc() != 2) {
		Cmd_PrintUsage("dumpUser", "<userID>", "Returns information on a user.");
		return;
	}
	client_t *cl = SV_GetPlayerByHandle();
	if (!cl)
		return;
	Com_Printf("userinfo\n");
	Com_Printf("--------\n");
	Info_Print(cl->userinfo);
}

// The text of say and tell: null when too long; a leading quote takes the first and last
// characters away.
static const char *SV_ChatText(int firstArg, char *out, int outSize, const char *prefix) {
	const char *p = Cmd_ArgsFrom(firstArg);
	const int len = (int)strlen(p);
	// With at most 1000 characters the text fits the 1024 byte buffer, and with either prefix it
	// still fits the callers' 1100.
	if (len > 1000)
		return nullptr;
	char text[1024];
	if (p[0] == '"' && len >= 2) {
		// The size includes the terminator, so len - 1 copies len - 2 characters: a quoted hi has
		// len 4, size 3, and yields hi. A lone quote would give size 0, hence the branch below.
		Y_strncpyz(text, p + 1, len - 1);
	} else if (p[0] == '"') {
		text[0] = '\0';
	} else {
		Y_strncpyz(text, p, sizeof(text));
	}
	Com_sprintf(out, outSize, "%s%s", prefix, text);
	return out;
}

static void SV_ConSay_f(void) {
	if (!SV_ServerIsRunning())
		return;
	if (Cmd_Argc() < 2)
		return;
	char text[1100];
	if (!SV_ChatText(1, text, sizeof(text), "console: "))
		return;
	SV_SendServerCommand(nullptr, "chat \"%s\"", text);
}

static void SV_ConTell_f(void) {
	if (!SV_ServerIsRunning())
		return;
	if (Cmd_Argc() < 3) {
		Cmd_PrintUsage("tell", "<client number> <text>", "Sends a server message to a specific client.");
		return;
	}
	// Only a slot number is taken here, as every word from argument 2 on is message text.
	client_t *cl = SV_GetPlayerByNum();
	if (!cl)
		return;
	char text[1100];
	if (!SV_ChatText(2, text, sizeof(text), "^6console: "))
		return;
	Com_Printf("%s\n", text);
	SV_SendServerCommand(cl, "chat \"%s\"", text);
}

static void SV_Serverinfo_f(void) {
	if (!SV_ServerIsRunning())
		return;
	Com_Printf("Server info settings:\n");
	if (sv.configstrings[CS_SERVERINFO])
		Info_Print(sv.configstrings[CS_SERVERINFO]);
}

static void SV_Systeminfo_f(void) {
	if (!SV_ServerIsRunning())
		return;
	Com_Printf("System info settings:\n");
	if (sv.configstrings[CS_SYSTEMINFO])
		Info_Print(sv.configstrings[CS_SYSTEMINFO]);
}

static void SV_Locations_f(void) {
	if (!SV_ServerIsRunning())
		return;
	// Without sv_clientTLD, SV_DirectConnect looks up no country for its clients, so there is
	// nothing to list.
	if (!Cvar_VariableIntegerValue("sv_clientTLD")) {
		Com_Printf("Disabled on this server.\n");
		return;
	}
	SV_PrintLocations_f(nullptr);
}

void SV_AddOperatorCommands(void) {
	// The flag makes repeated calls harmless. It is never reset, which fits
	// SV_RemoveOperatorCommands leaving the commands in place.
	static bool initialized;
	if (initialized)
		return;
	initialized = true;
	Cmd_AddCommand("heartBeat", SV_Heartbeat_f);
	Cmd_AddCommand("kick", SV_Kick_f);
	Cmd_AddCommand("kickNum", SV_KickNum_f);
	Cmd_AddCommand("status", SV_Status_f);
	Cmd_AddCommand("dumpUser", SV_DumpUser_f);
	Cmd_AddCommand("map_restart", SV_MapRestart_f);
	Cmd_AddCommand("listSectors", SV_SectorList_f);
	Cmd_AddCommand("map", SV_Map_f);
	Cmd_SetCommandCompletionFunc("map", SV_CompleteMapName);
	Cmd_AddCommand("devmap", SV_Map_f);
	Cmd_SetCommandCompletionFunc("devmap", SV_CompleteMapName);
	Cmd_AddCommand("spmap", SV_Map_f);
	Cmd_SetCommandCompletionFunc("spmap", SV_CompleteMapName);
	Cmd_AddCommand("spdevmap", SV_Map_f);
	Cmd_SetCommandCompletionFunc("spdevmap", SV_CompleteMapName);
	Cmd_AddCommand("killServer", SV_KillServer_f);
	Cmd_AddCommand("filter", SV_AddFilter_f);
	Cmd_AddCommand("filterCmd", SV_AddFilterCmd_f);
}

// The operator set stays for the program's run.
void SV_RemoveOperatorCommands(void) {
}

// Unlike the operator set, this one has no guard. Each name added here needs its line in
// SV_RemoveDedicatedCommands.
void SV_AddDedicatedCommands(void) {
	Cmd_AddCommand("serverInfo", SV_Serverinfo_f);
	Cmd_AddCommand("systemInfo", SV_Systeminfo_f);
	Cmd_AddCommand("tell", SV_ConTell_f);
	Cmd_AddCommand("say", SV_ConSay_f);
	Cmd_AddCommand("locations", SV_Locations_f);
}

void SV_RemoveDedicatedCommands(void) {
	Cmd_RemoveCommand("serverInfo");
	Cmd_RemoveCommand("systemInfo");
	Cmd_RemoveCommand("tell");
	Cmd_RemoveCommand("say");
	Cmd_RemoveCommand("locations");
}
