// sv_init.cpp: the server's state records and their lifetime: start-up registration, the
// map spawn (clip map, world sectors, game module, settle frames, baselines), resizing the
// client array, the config strings with their split sending, the userinfo store and the
// shutdown with its final messages.
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/memory.h"
#include "filesystem/files.h"
#include "network/msg.h"
#include "network/net.h"
#include "platform/sys.h"
#include "server/server.h"
#include "server/sv_country.h"
#include "shared/y_info.h"

// Holds the running game server's state and takes it through start-up, map changes and shutdown.
// SV_Init must run first, since the other functions read the cvar pointers it stores.
// SV_SpawnServer then builds a map: the first spawn creates the client array, a later one may
// resize it, and clients that are still connected carry over. What belongs to one map lives in sv
// and is wiped by SV_ClearServer, while svs lasts until SV_Shutdown. Config strings are stored
// while a map loads and go out to clients as they change once sv.state is SS_GAME.
server_t sv;
serverStatic_t svs;

// Null until SV_Init has run. SV_SpawnServer binds sv_pure a second time.
cvar_t *sv_fps, *sv_timeout, *sv_zombieTime, *sv_maxclients, *sv_killserver, *sv_mapname, *sv_levelTimeReset,
    *sv_pure, *sv_gametype, *sv_ent_load, *sv_ent_load_path, *sv_ent_dump, *sv_ent_dump_path, *sv_hostname,
    *sv_dlRate;
static cvar_t *sv_minRate, *sv_maxRate, *sv_lanForceRate;

// ---- Config strings -------------------------------------------------------------------------------

void SV_SendConfigstring(client_t *client, int index) {
	// The value must not be null. SV_SpawnServer fills the whole table with empty strings so that
	// strlen has something to read.
	const char *value = sv.configstrings[index];
	const int len = (int)strlen(value);
	constexpr int piece = MAX_STRING_CHARS - 24;  // 1000: the longest value sent whole is 999
	if (len < piece) {
		SV_SendServerCommand(client, "cs %i \"%s\"", index, value);
		return;
	}
	// Pieces of 999 characters: bcs0 first, bcs1 while at least 1000 remain, bcs2 last.
	for (int sent = 0; sent < len; sent += piece - 1) {
		// The split begins at 1000 characters, so there are at least two pieces and the last is a
		// bcs2. A value of 2500 goes out as bcs0 with 999, bcs1 with 999 (1501 remained) and bcs2
		// with 502. A value of 1000 gives bcs0 with 999 and bcs2 with 1.
		const int remaining = len - sent;
		const char *cmd = sent == 0 ? "bcs0" : (remaining >= piece ? "bcs1" : "bcs2");
		char buf[piece];
		// The size includes the terminator, so 999 characters are copied, which matches the step
		// of piece - 1. If the two differed, characters would be lost or sent twice.
		Y_strncpyz(buf, value + sent, piece);
		SV_SendServerCommand(client, "%s %i \"%s\"", cmd, index, buf);
	}
}

// Delivers what SV_SetConfigstring held back while the client was primed. A string that changed
// several times in between goes out once, with its latest value.
void SV_UpdateConfigstrings(client_t *client) {
	for (int index = 0; index < MAX_CONFIGSTRINGS; index++) {
		if (!client->csUpdated[index])
			continue;
		// The flag stays set for an entity that refuses the server info, so the string can still
		// go out in a later call if SVF_NOSERVERINFO has been removed by then.
		if (index == CS_SERVERINFO && client->gentity && (client->gentity->r.svFlags & SVF_NOSERVERINFO))
			continue;
		SV_SendConfigstring(client, index);
		client->csUpdated[index] = 0;
	}
}

void SV_SetConfigstring(int index, const char *val) {
	if (index < 0 || index >= MAX_CONFIGSTRINGS)
		Com_Error(ERR_DROP, "SV_SetConfigstring: bad index %i", index);
	if (!val)
		val = "";
	// An unchanged value stops here, before anything is freed or sent, so callers may set the same
	// string repeatedly without causing traffic. It also covers a caller passing in the stored
	// pointer itself.
	if (sv.configstrings[index] && !strcmp(val, sv.configstrings[index]))
		return;
	if (sv.configstrings[index])
		Z_Free(sv.configstrings[index]);
	sv.configstrings[index] = CopyString(val);
	// While a map loads, the value is stored and not sent. SV_SpawnServer relies on this when it
	// sets the system and server info just before switching to SS_GAME.
	if (sv.state != SS_GAME && !sv.restarting)
		return;
	for (int i = 0; i < sv_maxclients->integer && svs.clients; i++) {
		client_t *client = &svs.clients[i];
		if (client->state < CS_ACTIVE) {
			// A primed client gets a mark for SV_UpdateConfigstrings instead of a command. Clients
			// in earlier states get neither.
			if (client->state == CS_PRIMED)
				client->csUpdated[index] = 1;
			continue;
		}
		if (index == CS_SERVERINFO && client->gentity && (client->gentity->r.svFlags & SVF_NOSERVERINFO))
			continue;
		SV_SendConfigstring(client, index);
	}
}

void SV_GetConfigstring(int index, char *buffer, int bufferSize) {
	if (bufferSize < 1)
		Com_Error(ERR_DROP, "SV_GetConfigstring: bufferSize == %i", bufferSize);
	if (index < 0 || index >= MAX_CONFIGSTRINGS)
		Com_Error(ERR_DROP, "SV_GetConfigstring: bad index %i", index);
	// A slot that holds no string reads as empty, so callers need not tell the two cases apart.
	if (!sv.configstrings[index]) {
		buffer[0] = '\0';
		return;
	}
	Y_strncpyz(buffer, sv.configstrings[index], bufferSize);
}

// ---- Userinfo --------------------------------------------------------------------------------------

void SV_SetUserinfo(int index, const char *val) {
	if (index < 0 || index >= sv_maxclients->integer || !svs.clients)
		Com_Error(ERR_DROP, "SV_SetUserinfo: bad index %i", index);
	if (!val)
		val = "";
	Y_strncpyz(svs.clients[index].userinfo, val, sizeof(svs.clients[index].userinfo));
	// The name is taken from val and not from the stored copy, so it is still found when the
	// userinfo was cut to fit its field. A null val leaves both fields empty, as it was replaced
	// above.
	Y_strncpyz(svs.clients[index].name, Info_ValueForKey(val, "name"), sizeof(svs.clients[index].name));
}

void SV_GetUserinfo(int index, char *buffer, int bufferSize) {
	if (bufferSize < 1)
		Com_Error(ERR_DROP, "SV_GetUserinfo: bufferSize == %i", bufferSize);
	if (index < 0 || index >= sv_maxclients->integer || !svs.clients)
		Com_Error(ERR_DROP, "SV_GetUserinfo: bad index %i", index);
	Y_strncpyz(buffer, svs.clients[index].userinfo, bufferSize);
}

// ---- Client array ----------------------------------------------------------------------------------

void SV_BoundMaxClients(int minimum) {
	Cvar_Get("sv_maxClients", "16", 0, "1", "64", CV_INTEGER);
	sv_maxclients->modified = false;
	if (sv_maxclients->integer < minimum)
		Cvar_SetIntegerValue("sv_maxClients", minimum);
}

// A slot's send queue is a list whose tail points into the slot itself (at the head field
// when empty): a slot that moves must have its tail re-seated, or the next queued message
// would be written into the freed array.
static void SV_ReseatSendQueue(client_t *cl) {
	// This is the right tail for an empty queue. Otherwise the loop moves it to the next field of
	// the last message. The messages lie outside the slot, so the links between them survive a
	// move.
	cl->netchan_end_queue = &cl->netchan_start_queue;
	for (queuedMessage_t *b = cl->netchan_start_queue; b; b = b->next)
		cl->netchan_end_queue = &b->next;
}

// Resizes the client array between maps without renumbering anyone, because a client's slot number
// is also its entity number. The new array must be large enough for the highest connected slot,
// however many slots below it are free.
void SV_ChangeMaxClients(void) {
	int count = -1;
	for (int i = 0; i < sv_maxclients->integer; i++)
		if (svs.clients[i].state >= CS_CONNECTED)
			count = i;
	// Turns the highest connected index into a slot count. With clients in slots 0 and 5, count
	// goes from 5 to 6. With nobody connected it goes from -1 to 0, and the minimum passed on is
	// then 1.
	count++;
	// Read before SV_BoundMaxClients, which can change the cvar. From here on this is the one
	// record of how long the existing array is.
	const int oldMaxClients = sv_maxclients->integer;
	SV_BoundMaxClients(count ? count : 1);
	if (sv_maxclients->integer == oldMaxClients)
		return;
	const int keep = count;
	client_t *oldClients = keep ? (client_t *)Hunk_AllocateTempMemory(keep * (int)sizeof(client_t)) : nullptr;
	for (int i = 0; i < keep; i++) {
		if (svs.clients[i].state >= CS_CONNECTED)
			oldClients[i] = svs.clients[i];
		else
			memset(&oldClients[i], 0, sizeof(client_t));
	}
	// A slot that is not carried over (a zombie still sending behind its fragments, or
	// one past the new count) gives its queued messages back.
	for (int i = 0; i < oldMaxClients; i++)
		if (i >= keep || svs.clients[i].state < CS_CONNECTED)
			SV_Netchan_FreeQueue(&svs.clients[i]);
	Z_Free(svs.clients);
	svs.clients = (client_t *)Z_TagMalloc(sv_maxclients->integer * (int)sizeof(client_t), TAG_CLIENTS);
	memset(svs.clients, 0, sv_maxclients->integer * sizeof(client_t));
	for (int i = 0; i < sv_maxclients->integer; i++)
		SV_ReseatSendQueue(&svs.clients[i]);
	for (int i = 0; i < keep; i++) {
		if (oldClients[i].state >= CS_CONNECTED) {
			// The struct copy brings along a tail that may point into the old array, hence the
			// second reseat. SV_BoundMaxClients was given count as its minimum, so index i fits
			// the new array.
			svs.clients[i] = oldClients[i];
			SV_ReseatSendQueue(&svs.clients[i]);
		}
	}
	if (oldClients)
		Hunk_FreeTempMemory(oldClients);
	svs.numSnapshotEntities = MAX_SNAPSHOT_ENTITIES;
}

// ---- Spawn -------------------------------------------------------------------------------------------

void SV_ClearServer(void) {
	for (int i = 0; i < MAX_CONFIGSTRINGS; i++)
		if (sv.configstrings[i])
			Z_Free(sv.configstrings[i]);
	if (sv.entityText)
		Z_Free(sv.entityText);
	const int time = sv.time;
	memset(&sv, 0, sizeof(sv));
	// With sv_levelTimeReset at 0 the map clock runs on across the wipe, so a time of 45000 is
	// still 45000 afterwards. With any other value it drops to 0 and SV_SpawnServer raises it to
	// 8.
	if (sv_levelTimeReset && !sv_levelTimeReset->integer)
		sv.time = time;
}

static void SV_Startup(void) {
	// A second start without a shutdown would overwrite svs.clients and lose the old array. The
	// memset of svs in SV_Shutdown is what permits another start.
	if (svs.initialized)
		Com_Error(ERR_FATAL, "SV_Startup: svs.initialized");
	SV_BoundMaxClients(1);
	svs.clients = (client_t *)Z_TagMalloc(sv_maxclients->integer * (int)sizeof(client_t), TAG_CLIENTS);
	memset(svs.clients, 0, sv_maxclients->integer * sizeof(client_t));
	for (int i = 0; i < sv_maxclients->integer; i++)
		SV_ReseatSendQueue(&svs.clients[i]);
	svs.numSnapshotEntities = MAX_SNAPSHOT_ENTITIES;
	svs.initialized = 1;
	if (sv_killserver->integer)
		Cvar_Set("sv_killServer", "0");
	// From now on SV_SpawnServer takes its resize branch, and SV_Shutdown has work to do instead
	// of returning at once.
	Cvar_Set("sv_running", "1");
	NET_JoinMulticast6();
}

// One game frame of a spawn or restart: the module's frame entry at the advanced map time.
static void SV_SettleFrame(bool botFrame) {
	sv.time += 100;
	// The 1 counts the arguments that follow the entry number 8. The clock is advanced first, so
	// the module and the bots see the same new time.
	VM_Call(gvm, 1, 8, sv.time);
	if (botFrame)
		SV_BotFrame(sv.time);
}

// Records the state of linked entities as the base that later deltas are written against. It runs
// after the settle frames, so it captures entities as those frames left them. Unlinked entities
// get no baseline and stay unmarked in baselineUsed.
static void SV_CreateBaselines(void) {
	for (int entnum = 0; entnum < sv.num_entities; entnum++) {
		sharedEntity_t *svent = SV_GentityNum(entnum);
		if (!svent->r.linked)
			continue;
		svent->s.number = entnum;
		sv.svEntities[entnum].baseline = svent->s;
		sv.baselineUsed[entnum] = 1;
	}
}

// The room a gamestate leaves: a trial one is written as a client would be sent it, with
// the info strings taken fresh from the cvars.
static int SV_RemainingGameState(void) {
	// Static, so the 16 KB stay off the stack; a nested call would share the buffer.
	static byte data[16384];
	static const entityState_t nullstate = {};
	msg_t msg;
	MSG_Init(&msg, data, sizeof(data));
	MSG_WriteLong(&msg, 0);
	for (int i = 0; i < 256; i++)
		MSG_WriteByte(&msg, i & 127);
	MSG_WriteByte(&msg, 2);  // gamestate
	MSG_WriteLong(&msg, 0);
	for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
		// The stored copies of these two are still empty at this point, because SV_SpawnServer
		// sets them after this measurement. Measuring those would report too much room.
		const char *cs = i == CS_SERVERINFO   ? Cvar_InfoString(CVAR_SERVERINFO, nullptr)
		                 : i == CS_SYSTEMINFO ? Cvar_InfoString_Big(CVAR_SYSTEMINFO, nullptr)
		                                      : sv.configstrings[i];
		if (!cs || !cs[0])
			continue;
		MSG_WriteByte(&msg, 3);  // config string
		MSG_WriteShort(&msg, i);
		MSG_WriteBigString(&msg, cs);
	}
	for (int i = 0; i < MAX_GENTITIES; i++) {
		if (!sv.baselineUsed[i])
			continue;
		MSG_WriteByte(&msg, 4);  // baseline
		MSG_WriteDeltaEntity(&msg, &nullstate, &sv.svEntities[i].baseline, true);
	}
	MSG_WriteByte(&msg, 8);  // end
	MSG_WriteLong(&msg, 0);
	MSG_WriteLong(&msg, sv.checksumFeed);
	MSG_WriteByte(&msg, 8);
	// The limit is 512 bytes below the buffer size. A trial of 9000 bytes leaves 6872. The -1 for
	// an overflow makes the caller's test fail even for an empty list.
	return msg.overflowed ? -1 : 15872 - msg.cursize;  // no room at all when it overflowed
}

void SV_SpawnServer(const char *mapname, bool killBots) {
	char mapName[MAX_QPATH];
	Y_strncpyz(mapName, mapname, sizeof(mapName));  // the caller's text may live in what we free

	// The module is shut down while the old map, the entities and the hunk are still in place.
	// Hunk_Clear below takes that memory away.
	SV_ShutdownGameProgs();
	Com_Printf("------ Server Initialization ------\n");
	Com_Printf("Server: %s\n", mapName);
	Sys_SetStatus("Initializing server...");

	// The listen server's client lets go of everything the hunk holds and waits for this map.
	if (!com_dedicatedProgram) {
		CL_MapLoading();
		CL_ShutdownAll();
	}

	Hunk_Clear();
	CM_ClearMap();
	Cvar_Get("timeScale", "1", 0, "0.001", nullptr, CV_FLOAT);

	// A running server keeps its clients and resizes the array only when the count was changed. A
	// stopped one has no array yet and creates it here.
	if (com_sv_running->integer) {
		if (sv_maxclients->modified)
			SV_ChangeMaxClients();
	} else {
		SV_Startup();
	}
	if (!com_dedicatedProgram) {
		FS_PureServerSetLoadedPaks("", "");
		FS_PureServerSetReferencedPaks("", "");
	}
	FS_ClearPakReferences(0);

	// Hunk_Clear has dropped the previous map's ring, so it is allocated anew, sized by the count
	// that SV_Startup or SV_ChangeMaxClients set.
	svs.snapshotEntities = (entityState_t *)Hunk_Alloc((int)sizeof(entityState_t) * svs.numSnapshotEntities, h_high);
	// Toggling the bit gives this map a different value from the one before: 0 becomes 4, and the
	// next spawn turns it back to 0.
	svs.snapFlagServerBit ^= 4;
	SV_InitSnapshotStorage();
	Cvar_Set("nextmap", "map_restart 0");

	bool anyInUse = false;
	for (int i = 0; i < sv_maxclients->integer; i++)
		if (svs.clients[i].state != CS_FREE)
			anyInUse = true;
	// A clock that normally carries over restarts when no slot is in use. A zombie counts as in
	// use here, as the test is against CS_FREE. This has to precede SV_ClearServer, which
	// preserves whatever time it finds.
	if (!sv_levelTimeReset->integer && !sv.restartTime && !anyInUse)
		sv.time = 0;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		client_t *cl = &svs.clients[i];
		// Saves the old clock for connected clients when it is about to be reset. When the time
		// carries on there is no jump to remember, so 0 is stored.
		cl->oldServerTime = cl->state >= CS_CONNECTED && sv_levelTimeReset->integer ? sv.time : 0;
	}

	SV_ClearServer();
	// SV_ClearServer left null pointers, and SV_SendConfigstring cannot take one.
	for (int i = 0; i < MAX_CONFIGSTRINGS; i++)
		sv.configstrings[i] = CopyString("");
	if (!com_dedicatedProgram)
		Cvar_Set("cl_paused", "0");

	sv_pure = Cvar_Get("sv_pure", "1", CVAR_SYSTEMINFO | CVAR_LATCH, "0", "1", CV_INTEGER);

	srand((unsigned)Com_Milliseconds());
	// Drawn after SV_ClearServer, which would have wiped it, and before FS_Restart, which needs
	// it. The same feed is written into the trial gamestate.
	Com_RandomBytes((byte *)&sv.checksumFeed, sizeof(sv.checksumFeed));
	FS_Restart(sv.checksumFeed);

	Sys_SetStatus("Loading map %s", mapName);
	int checksum = 0;
	CM_LoadMap(va("maps/%s.bsp", mapName), false, &checksum, nullptr);
	Cvar_Set("mapname", mapName);
	Cvar_Set("sv_mapChecksum", va("%i", checksum));
	// A full spawn starts with the three ids equal. The value is published through sv_serverID,
	// which has to be set before the system info string is built below.
	sv.serverId = com_frameTime;
	sv.restartedServerId = sv.serverId;
	sv.checksumFeedServerId = sv.serverId;
	Cvar_Set("sv_serverID", va("%i", sv.serverId));

	SV_ClearWorld();
	sv.state = SS_LOADING;
	// The map clock starts above zero. From 8, the three settle frames run at 108, 208 and 308,
	// and the one after the clients are back runs at 408.
	if (sv.time == 0)
		sv.time = 8;

	SV_InitGameProgs();
	sv_gametype->modified = false;
	sv_pure->modified = false;

	for (int i = 0; i < 3; i++)
		SV_SettleFrame(true);
	SV_CreateBaselines();

	// Takes the clients of the previous map into the new one. The module may refuse a client by
	// returning a reason, which becomes the drop message; a null result lets the client in.
	for (int i = 0; i < sv_maxclients->integer; i++) {
		client_t *cl = &svs.clients[i];
		if (cl->state < CS_CONNECTED)
			continue;
		const bool isBot = cl->remoteAddress.type == NA_BOT;
		if (isBot && killBots) {
			SV_DropClient(cl, "was kicked");
			continue;
		}
		const char *denied = (const char *)GVM_ArgPtr(VM_Call(gvm, 3, 2, i, 0, isBot ? 1 : 0));
		if (denied) {
			SV_DropClient(cl, denied);
			continue;
		}
		if (isBot) {
			// A bot has no remote program that must load the map, so it becomes active and enters
			// the game at once. A human client goes back to CS_CONNECTED, even if it was active
			// before.
			cl->state = CS_ACTIVE;
			sharedEntity_t *ent = SV_GentityNum(i);
			ent->s.number = i;
			cl->gentity = ent;
			cl->deltaMessage = -1;
			// Makes the last snapshot look long past, so the next one counts as overdue.
			cl->lastSnapshotTime = svs.time - 9999;
			VM_Call(gvm, 1, 3, i);
		} else {
			cl->state = CS_CONNECTED;
		}
	}

	SV_SettleFrame(true);
	svs.time += 100;

	// Touching a file marks the archive it comes from as referenced. The references were cleared
	// earlier in this spawn, so this must come before the referenced lists are read below.
	FS_TouchFileInPak("vm/cgame.yvm");
	FS_TouchFileInPak("vm/ui.yvm");
	// Archives fs_excludeReference names leave the lists and are offered to no client; the
	// two module files are then looked up again, in the archives that remain.
	if (FS_ExcludeReference()) {
		FS_TouchFileInPak("vm/cgame.yvm");
		FS_TouchFileInPak("vm/ui.yvm");
	}
	Cvar_Set("sv_referencedPakNames", FS_ReferencedPakNames());
	Cvar_Set("sv_referencedPaks", FS_ReferencedPakChecksums());
	// Emptied before measuring, or the previous map's list would count towards the system info
	// length and the trial gamestate. If the new list turns out too long, the cvar simply stays
	// empty.
	Cvar_Set("sv_paks", "");
	Cvar_Set("sv_pakNames", "");
	if (sv_pure->integer) {
		bool overflowed = false;
		const char *paks = FS_LoadedPakChecksums(&overflowed);
		bool truncated = false;
		const char *systemInfo = Cvar_InfoString_Big(CVAR_SYSTEMINFO, &truncated);
		if (truncated)
			Com_WPrintf("Truncated systeminfo!\n");
		const int remaining = SV_RemainingGameState();
		const int len = (int)strlen(paks);
		// The list must pass two limits: the room left in the gamestate message and the size of
		// the system info string that will carry it. A list cut short by FS_LoadedPakChecksums is
		// not used either. With 6872 bytes left, a list of 6000 passes the first test, as 6009 is
		// below that.
		if (len + 9 > remaining || len + (int)strlen(systemInfo) > BIG_INFO_STRING - 1 || overflowed) {
			Com_DPrintf("^3WARNING: skipping sv_paks setup to avoid gamestate overflow\n");
		} else {
			Cvar_Set("sv_paks", paks);
			if (!paks[0])
				Com_WPrintf("sv_pure set but no PK3 files loaded.\n");
		}
	}

	// Built last, when the cvars that feed it have their values for this map. Clearing the
	// modified bits afterwards records that those changes are already in the strings.
	SV_SetConfigstring(CS_SYSTEMINFO, Cvar_InfoString_Big(CVAR_SYSTEMINFO, nullptr));
	cvar_modifiedFlags &= ~CVAR_SYSTEMINFO;
	SV_SetConfigstring(CS_SERVERINFO, Cvar_InfoString(CVAR_SERVERINFO, nullptr));
	cvar_modifiedFlags &= ~CVAR_SERVERINFO;

	// From here on SV_SetConfigstring sends changes directly, so the switch waits until both info
	// strings are stored.
	sv.state = SS_GAME;
	// Makes a heartbeat due immediately.
	svs.nextHeartbeatTime = svs.time;
	Hunk_SetMark();
	Com_Printf("-----------------------------------\n");
	Sys_SetStatus("Running map %s", mapName);
}

// ---- Start-up ------------------------------------------------------------------------------------------

static cvar_t *SV_Cvar(const char *name, const char *value, int flags, const char *mins = nullptr,
                       const char *maxs = nullptr, cvarValidator_t validator = CV_NONE,
                       const char *description = nullptr) {
	cvar_t *cv = Cvar_Get(name, value, flags, mins, maxs, validator);
	if (description)
		Cvar_SetDescription(cv, description);
	return cv;
}

// Registers the cvars and commands, and creates neither the client array nor a map; SV_SpawnServer
// does that. The flags decide where a value travels: CVAR_SERVERINFO puts it in the CS_SERVERINFO
// string, CVAR_SYSTEMINFO in CS_SYSTEMINFO.
void SV_Init(void) {
	SV_AddOperatorCommands();
	if (com_dedicated->integer)
		SV_AddDedicatedCommands();

	SV_Cvar("dmflags", "0", CVAR_SERVERINFO, nullptr, nullptr, CV_INTEGER);
	SV_Cvar("fraglimit", "20", CVAR_SERVERINFO, nullptr, nullptr, CV_INTEGER);
	SV_Cvar("timelimit", "0", CVAR_SERVERINFO, nullptr, nullptr, CV_INTEGER);
	sv_gametype = SV_Cvar("g_gametype", "0", CVAR_SERVERINFO | CVAR_LATCH, nullptr, nullptr, CV_INTEGER);
	SV_Cvar("sv_keywords", "", CVAR_SERVERINFO);
	SV_Cvar("protocol", "68", CVAR_SERVERINFO | CVAR_ROM, nullptr, nullptr, CV_INTEGER);
	sv_mapname = SV_Cvar("mapname", "nomap", CVAR_SERVERINFO | CVAR_ROM);
	SV_Cvar("sv_privateClients", "0", CVAR_SERVERINFO, "0", "63", CV_INTEGER);
	sv_hostname = SV_Cvar("sv_hostname", "noname", CVAR_ARCHIVE | CVAR_SERVERINFO);
	// SV_BoundMaxClients repeats the default and the bounds of 1 and 64, so a change here has to
	// be made there too.
	sv_maxclients = SV_Cvar("sv_maxClients", "16", CVAR_SERVERINFO | CVAR_LATCH, "1", "64", CV_INTEGER);
	SV_Cvar("sv_maxClientsPerIP", "3", CVAR_ARCHIVE, "1", nullptr, CV_INTEGER,
	        "Limits number of simultaneous connections from the same IP address.");
	SV_Cvar("sv_clientTLD", "0", CVAR_ARCHIVE | CVAR_NODEFAULT, nullptr, nullptr, CV_INTEGER);
	sv_minRate = SV_Cvar("sv_minRate", "0", CVAR_ARCHIVE | CVAR_SERVERINFO | CVAR_NODEFAULT, "0", "60000", CV_INTEGER);
	sv_maxRate = SV_Cvar("sv_maxRate", "0", CVAR_ARCHIVE | CVAR_SERVERINFO | CVAR_NODEFAULT, "0", "60000", CV_INTEGER);
	sv_dlRate = SV_Cvar("sv_dlRate", "100", CVAR_ARCHIVE | CVAR_SERVERINFO, nullptr, nullptr, CV_INTEGER);
	SV_Cvar("sv_floodProtect", "1", CVAR_ARCHIVE | CVAR_SERVERINFO, "0", "1", CV_INTEGER);
	SV_Cvar("sv_cheats", "1", CVAR_SYSTEMINFO | CVAR_ROM);
	SV_Cvar("sv_serverID", "0", CVAR_SYSTEMINFO | CVAR_ROM);
	sv_pure = SV_Cvar("sv_pure", "1", CVAR_SYSTEMINFO | CVAR_LATCH, "0", "1", CV_INTEGER);
	// These four lists start empty. SV_SpawnServer writes them through Cvar_Set for each map, and
	// their length counts towards the system info limit it checks.
	SV_Cvar("sv_paks", "", CVAR_SYSTEMINFO | CVAR_ROM);
	SV_Cvar("sv_pakNames", "", CVAR_SYSTEMINFO | CVAR_ROM);
	SV_Cvar("sv_referencedPaks", "", CVAR_SYSTEMINFO | CVAR_ROM);
	SV_Cvar("sv_referencedPakNames", "", CVAR_SYSTEMINFO | CVAR_ROM);
	SV_Cvar("rconPassword", "", CVAR_TEMP | CVAR_PRIVATE);
	SV_Cvar("sv_privatePassword", "", CVAR_TEMP | CVAR_PRIVATE);
	sv_fps = SV_Cvar("sv_fps", "20", CVAR_TEMP, "10", "125", CV_INTEGER);
	sv_timeout = SV_Cvar("sv_timeout", "200", CVAR_TEMP, "4", nullptr, CV_INTEGER,
	                     "Seconds without any message before automatic client disconnect");
	sv_zombieTime = SV_Cvar("sv_zombieTime", "2", CVAR_TEMP, "1", nullptr, CV_INTEGER,
	                        "Seconds to sink messages after disconnect");
	SV_Cvar("nextmap", "", CVAR_TEMP);
	SV_Cvar("sv_allowDownload", "1", CVAR_SERVERINFO, "0", "1", CV_INTEGER);
	SV_Cvar("sv_dlURL", "", CVAR_ARCHIVE | CVAR_SERVERINFO);
	SV_Cvar("sv_master1", "master.lumenforge.example", CVAR_INIT);
	SV_Cvar("sv_master2", "master2.lumenforge.example", CVAR_INIT);
	SV_Cvar("sv_master3", "master3.lumenforge.example", CVAR_INIT);
	SV_Cvar("sv_master4", "", CVAR_ARCHIVE);
	SV_Cvar("sv_master5", "", CVAR_ARCHIVE);
	SV_Cvar("sv_reconnectLimit", "3", 0, "0", "12", CV_INTEGER);
	SV_Cvar("sv_padPackets", "0", 0, nullptr, nullptr, CV_INTEGER);
	sv_killserver = SV_Cvar("sv_killServer", "0", 0, "0", "2", CV_INTEGER);  // 2: the client stays (a demo starts)
	SV_Cvar("sv_mapChecksum", "", CVAR_ROM);
	sv_lanForceRate = SV_Cvar("sv_lanForceRate", "1", CVAR_ARCHIVE | CVAR_NODEFAULT, nullptr, nullptr, CV_INTEGER);
	sv_levelTimeReset = SV_Cvar("sv_levelTimeReset", "0", CVAR_ARCHIVE | CVAR_NODEFAULT, nullptr, nullptr, CV_INTEGER);
	SV_Cvar("sv_filter", "filter.txt", CVAR_ARCHIVE);
	sv_ent_dump = SV_Cvar("sv_ent_dump", "0", 0, "0", "1", CV_INTEGER,
	                      "Enabling saving .ent entity files on level loads and map_restart.");
	sv_ent_dump_path = SV_Cvar("sv_ent_dump_path", "", 0, nullptr, nullptr, CV_NONE,
	                           "Path within maps/ directory where .ent entity files are to be saved to.");
	sv_ent_load = SV_Cvar("sv_ent_load", "1", 0, "0", "1", CV_INTEGER,
	                      "Enabling loading .ent entity files to override map entities.");
	sv_ent_load_path = SV_Cvar("sv_ent_load_path", "", 0, nullptr, nullptr, CV_NONE,
	                           "Path within maps/ directory where .ent entity files are to be loaded from.");

	// Bound once for the program's run; set up only when the game module asks.
	SV_BotInitCvars();
	SV_BotInitBotLib();

	// The groups are assigned before SV_TrackCvarChanges is called, and need the pointers stored
	// above.
	Cvar_SetGroup(sv_lanForceRate, CVG_SERVER);
	Cvar_SetGroup(sv_minRate, CVG_SERVER);
	Cvar_SetGroup(sv_maxRate, CVG_SERVER);
	Cvar_SetGroup(sv_fps, CVG_SERVER);
	SV_TrackCvarChanges();
	SV_InitChallenger();
}

// ---- Shutdown ------------------------------------------------------------------------------------------

void SV_FinalMessage(const char *message) {
	for (int i = 0; i < sv_maxclients->integer; i++) {
		client_t *cl = &svs.clients[i];
		if (cl->state < CS_CONNECTED)
			continue;
		// The local client is not sent the text, but its state changes and it gets the last
		// snapshot like the others.
		if (cl->remoteAddress.type != NA_LOOPBACK) {
			SV_SendServerCommand(cl, "print \"%s\n\"\n", message);
			SV_SendServerCommand(cl, "disconnect \"%s\"", message);
		}
		cl->state = CS_ZOMBIE;
		cl->lastSnapshotTime = svs.time - 9999;
		// An empty snapshot at once: it carries the queued commands.
		SV_SendClientSnapshot(cl);
	}
}

void SV_Shutdown(const char *finalmsg) {
	if (!com_sv_running || !com_sv_running->integer)
		return;
	Com_Printf("----- Server Shutdown (%s) -----\n", finalmsg);
	NET_LeaveMulticast6();
	// Skipped when the shutdown is part of error handling, and when there is no client array to
	// walk.
	if (svs.clients && !com_errorEntered)
		SV_FinalMessage(finalmsg);
	SV_RemoveOperatorCommands();
	SV_MasterShutdown();
	SV_ShutdownGameProgs();
	SV_InitChallenger();
	SV_ClearServer();
	if (svs.clients) {
		// The slots own memory of their own, so each is released before the array that holds them.
		for (int i = 0; i < sv_maxclients->integer; i++)
			SV_FreeClient(&svs.clients[i]);
		Z_Free(svs.clients);
	}
	SV_FreeIP4DB();
	// Resets svs.initialized so that SV_Startup accepts a new start, and nulls svs.clients, which
	// the config string and userinfo functions test before using the array.
	memset(&svs, 0, sizeof(svs));
	// SV_ClearServer may have kept the clock, and a stopped server must not hand it to the next
	// one.
	sv.time = 0;
	Cvar_Set("sv_running", "0");
	// Lowers the minimum to 0; SV_SpawnServer raises it to 0.001 for as long as a server runs.
	Cvar_Get("timeScale", "1", 0, "0", nullptr, CV_FLOAT);
	if (!com_dedicatedProgram)
		Cvar_Set("ui_singlePlayerActive", "0");
	Com_Printf("---------------------------\n");
	// By now sv_running is 0, so a call back into SV_Shutdown from the disconnect would return at
	// its first test.
	if (!com_dedicatedProgram && sv_killserver->integer != 2)
		CL_Disconnect(false);
	Cvar_Set("sv_referencedPaks", "");
	Cvar_Set("sv_referencedPakNames", "");
	Cvar_Set("sv_mapChecksum", "");
	Cvar_Set("sv_serverID", "0");
	Sys_SetStatus("Server is not running");
}
