// cl_parse.cpp: every sequenced message from the server (and every demo record): the
// acknowledgement of the client's reliable commands, then opcodes until svc_EOF: the
// gamestate (config strings, baselines, client number, checksum feed), reliable server
// commands, snapshots delta-coded against an earlier snapshot or the baselines, and
// download blocks. It keeps the ring of 32 snapshots, the ring of 8192 snapshot entities
// that the client game reads, the ring of 64 server commands, and applies the server's
// system info to the client's cvars and file system.
//
// The message comes from outside: every count, index and length is checked before use,
// and a malformed message is a drop error that names what was wrong. A delta against a
// base the client no longer has is no error: the snapshot is read and dropped, and the
// client's next packets ask for a full one.

#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "shared/y_info.h"

const char *const svc_strings[256] = {
	"svc_bad", "svc_nop", "svc_gamestate", "svc_configstring", "svc_baseline", "svc_serverCommand",
	"svc_download", "svc_snapshot", "svc_EOF", "svc_voipSpeex", "svc_voipOpus",
};

void SHOWNET(const msg_t *msg, const char *s) {
	if (cl_showNet->integer >= 2)
		Com_Printf("%3i:%s\n", msg->readcount - 1, s);
}

[[noreturn]] static void CL_ReadPastEnd(void) {
	Com_Error(ERR_DROP, "CL_ParseServerMessage: read past end of server message");
}

// ---- System info ------------------------------------------------------------------------------------

// Keys the client reads itself and never makes into cvars.
static bool CL_SystemInfoKeySkipped(const char *key) {
	static const char *const skipped[] = {"sv_pure",  "sv_serverID",       "sv_fps",
	                                      "sv_paks",  "sv_pakNames",       "sv_referencedPaks",
	                                      "sv_referencedPakNames", "fs_game"};
	for (const char *s : skipped)
		if (!Y_stricmp(key, s))
			return true;
	return false;
}

// Each name the server sends becomes a cvar of the client's table, for the rest of the
// run: without a bound a server (or a series of them) could fill the table, which is
// fatal. Creation stops with this many records left for the code's own registrations.
constexpr int CL_CVARS_KEPT_FOR_CODE = 512;

static void CL_SetCvarFromServer(const char *key, const char *value) {
	// Both are run as commands (at a demo's end, at a map's end): a server that set them
	// would choose commands the client runs later.
	if (!Y_stricmp(key, "nextdemo") || !Y_stricmp(key, "nextmap")) {
		Com_WDPrintf("Server is not allowed to set %s=%s\n", key, value);
		return;
	}
	const unsigned flags = Cvar_Flags(key);
	if (flags == CVAR_NONEXISTENT) {
		if (Cvar_NumIndexes() >= MAX_CVARS - CL_CVARS_KEPT_FOR_CODE) {
			Com_WDPrintf("Server cvar %s not created: too many cvars\n", key);
			return;
		}
		Cvar_Get(key, value, CVAR_SERVER_CREATED | CVAR_ROM);
		return;
	}
	if ((flags & (CVAR_SYSTEMINFO | CVAR_SERVER_CREATED | CVAR_USER_CREATED)) ||
	    !Y_stricmp(key, "g_synchronousClients") || !Y_stricmp(key, "pmove_fixed") || !Y_stricmp(key, "pmove_msec")) {
		Cvar_SetSafe(key, value);
		return;
	}
	Com_WDPrintf("Server is not allowed to set %s=%s\n", key, value);
}

void CL_SystemInfoChanged(bool onlyGame) {
	const char *systemInfo = CL_ConfigString(CS_SYSTEMINFO);
	cl.serverId = atoi(Info_ValueForKey(systemInfo, "sv_serverID"));
	if (clc.demoplaying)
		return;
	cl_connectedToPureServer = atoi(Info_ValueForKey(systemInfo, "sv_pure")) != 0;

	char game[MAX_QPATH];
	Y_strncpyz(game, Info_ValueForKey(systemInfo, "fs_game"), sizeof(game));
	if (FS_InvalidGameDir(game))
		Com_WDPrintf("Server sent invalid fs_game value %s\n", game);
	else
		Cvar_Set("fs_game", game);
	if (!game[0] && Cvar_VariableString("fs_game")[0])
		Cvar_Set("fs_game", "");

	// A game switch follows: the engine's game restart calls this again afterwards.
	if (onlyGame && (Cvar_Flags("fs_game") & CVAR_MODIFIED))
		return;
	if (CL_GameSwitch())
		Cvar_SetModified("fs_game", false);

	cl_connectedToCheatServer = atoi(Info_ValueForKey(systemInfo, "sv_cheats")) != 0;
	if (!cl_connectedToCheatServer)
		Cvar_SetCheatState();

	if (com_sv_running->integer) {
		// Our own server: its archives are ours already.
		FS_PureServerSetLoadedPaks("", "");
		FS_PureServerSetReferencedPaks("", "");
	} else {
		static char sums[BIG_INFO_STRING], names[BIG_INFO_STRING];
		Y_strncpyz(sums, Info_ValueForKey(systemInfo, "sv_paks"), sizeof(sums));
		Y_strncpyz(names, Info_ValueForKey(systemInfo, "sv_pakNames"), sizeof(names));
		FS_PureServerSetLoadedPaks(sums, names);
		Y_strncpyz(sums, Info_ValueForKey(systemInfo, "sv_referencedPaks"), sizeof(sums));
		Y_strncpyz(names, Info_ValueForKey(systemInfo, "sv_referencedPakNames"), sizeof(names));
		FS_PureServerSetReferencedPaks(sums, names);
	}

	static char key[BIG_INFO_STRING], value[BIG_INFO_STRING];
	const char *s = systemInfo;
	for (;;) {
		s = Info_NextPair(s, key, value);
		if (!key[0])
			break;
		if (!CL_SystemInfoKeySkipped(key))
			CL_SetCvarFromServer(key, value);
	}
}

// ---- Gamestate ----------------------------------------------------------------------------------------

static void CL_ParseGamestate(msg_t *msg) {
	Con_Close();
	clc.connectPacketCount = 0;
	Cvar_Set("com_errorMessage", "");
	CL_ClearState();

	// The config strings these commands would set are in the gamestate already.
	for (int i = 0; i < MAX_RELIABLE_COMMANDS; i++) {
		const char *s = clc.serverCommands[i];
		if (!strncmp(s, "cs ", 3) || !strncmp(s, "bcs0 ", 5) || !strncmp(s, "bcs1 ", 5) || !strncmp(s, "bcs2 ", 5))
			clc.serverCommandsIgnore[i] = 1;
	}

	clc.serverCommandSequence = MSG_ReadLong(msg);
	gameState_t *gs = &cl.gameState;
	gs->dataCount = 1;  // offset 0 is the empty string
	for (;;) {
		const int cmd = MSG_ReadByte(msg);
		if (cmd == svc_EOF)
			break;
		if (msg->readcount > msg->cursize)
			CL_ReadPastEnd();
		if (cmd == svc_configstring) {
			const int i = MSG_ReadShort(msg);
			if (i < 0 || i >= MAX_CONFIGSTRINGS)
				Com_Error(ERR_DROP, "configstring > MAX_CONFIGSTRINGS");
			const char *s = MSG_ReadBigString(msg);
			const int len = (int)strlen(s);
			if (len + 1 + gs->dataCount > MAX_GAMESTATE_CHARS)
				Com_Error(ERR_DROP, "MAX_GAMESTATE_CHARS exceeded: %i", len + 1 + gs->dataCount);
			gs->stringOffsets[i] = gs->dataCount;
			memcpy(gs->stringData + gs->dataCount, s, (size_t)len + 1);
			gs->dataCount += len + 1;
		} else if (cmd == svc_baseline) {
			const int number = MSG_ReadBits(msg, GENTITYNUM_BITS);
			if (number < 0 || number >= MAX_GENTITIES)
				Com_Error(ERR_DROP, "Baseline number out of range: %i", number);
			static const entityState_t nullstate = {};
			MSG_ReadDeltaEntity(msg, &nullstate, &cl.entityBaselines[number], number);
			cl.baselineUsed[number] = 1;
		} else {
			Com_Error(ERR_DROP, "CL_ParseGamestate: bad command byte");
		}
	}
	clc.eventMask |= EM_GAMESTATE;
	clc.clientNum = MSG_ReadLong(msg);
	clc.checksumFeed = MSG_ReadLong(msg);

	char oldGame[MAX_QPATH];
	Cvar_VariableStringBuffer("fs_game", oldGame, sizeof(oldGame));

	const char *serverInfo = CL_ConfigString(CS_SERVERINFO);
	clc.sv_allowDownload = atoi(Info_ValueForKey(serverInfo, "sv_allowDownload"));
	Y_strncpyz(clc.sv_dlURL, Info_ValueForKey(serverInfo, "sv_dlURL"), 256);
	const size_t urlLen = strlen(clc.sv_dlURL);
	if (urlLen && clc.sv_dlURL[urlLen - 1] == '/')
		clc.sv_dlURL[urlLen - 1] = '\0';

	CL_SystemInfoChanged(true);

	// The recording ends before the level loads.
	if (cl_autoRecordDemo->integer && clc.demorecording && !clc.demoplaying)
		CL_StopRecord_f();

	const bool gameChanged = (Cvar_Flags("fs_game") & CVAR_MODIFIED) != 0;
	if (gameChanged && !cl_oldGameSet) {
		Y_strncpyz(cl_oldGame, oldGame, sizeof(cl_oldGame));
		cl_oldGameSet = true;
	}
	cls.gameSwitch = gameChanged;
	FS_ConditionalRestart(clc.checksumFeed, gameChanged);
	cls.gameSwitch = false;

	CL_InitDownloads();
	Cvar_Set("cl_paused", "0");
}

// ---- Snapshots -------------------------------------------------------------------------------------------

// One entity of the new snapshot into the ring: the base's entry unchanged, or a delta
// from it. A removed entity is written but not counted, so the next one takes its slot.
static void CL_DeltaEntity(msg_t *msg, clSnapshot_t *frame, int newnum, const entityState_t *old, bool unchanged) {
	entityState_t *state = &cl.parseEntities[cl.parseEntitiesNum & PARSE_ENTITIES_MASK];
	if (unchanged) {
		if (state != old)
			*state = *old;
	} else {
		MSG_ReadDeltaEntity(msg, old, state, newnum);
	}
	if (state->number == ENTITYNUM_NONE)
		return;
	if (frame->numEntities >= MAX_ENTITIES_IN_ONE_SNAPSHOT)
		Com_Error(ERR_DROP, "CL_ParsePacketEntities: more than %i entities", MAX_ENTITIES_IN_ONE_SNAPSHOT);
	cl.parseEntitiesNum++;
	frame->numEntities++;
}

static void CL_ParsePacketEntities(msg_t *msg, const clSnapshot_t *oldframe, clSnapshot_t *newframe) {
	newframe->parseEntitiesNum = cl.parseEntitiesNum;
	newframe->numEntities = 0;

	// Where the new list meets the base's own entries in the ring: its entry room + k takes
	// the place of the base's entry k. A list that would write over a base entry it has
	// not read yet is dropped as too old (a server never sends one that long).
	const int room = oldframe ? MAX_PARSE_ENTITIES - (cl.parseEntitiesNum - oldframe->parseEntitiesNum)
	                          : MAX_PARSE_ENTITIES;
	constexpr int NO_OLD = MAX_GENTITIES + 1;  // above every real number
	int oldindex = 0;
	const entityState_t *oldstate = nullptr;
	int oldnum = NO_OLD;
	auto nextOld = [&] {
		if (!oldframe || oldindex >= oldframe->numEntities) {
			oldnum = NO_OLD;
			return;
		}
		oldstate = &cl.parseEntities[(oldframe->parseEntitiesNum + oldindex) & PARSE_ENTITIES_MASK];
		oldnum = oldstate->number;
		oldindex++;
	};
	auto checkRoom = [&] {
		// oldindex - 1 is the base entry read last, and not yet copied.
		if (newframe->valid && oldframe && oldnum != NO_OLD && newframe->numEntities - room >= oldindex - 1) {
			Com_Printf("Delta parseEntitiesNum too old.\n");
			newframe->valid = 0;
		}
	};
	nextOld();

	int lastnum = -1;
	for (;;) {
		const int newnum = MSG_ReadBits(msg, GENTITYNUM_BITS);
		if (newnum == ENTITYNUM_NONE)
			break;
		if (msg->readcount > msg->cursize)
			Com_Error(ERR_DROP, "CL_ParsePacketEntities: end of message");
		// Numbers rise through the list: a repeat could make one snapshot any length.
		if (newnum <= lastnum)
			Com_Error(ERR_DROP, "CL_ParsePacketEntities: entity %i after %i", newnum, lastnum);
		lastnum = newnum;

		while (oldnum < newnum) {
			if (cl_showNet->integer == 3)
				Com_Printf("%3i:  unchanged: %i\n", msg->readcount, oldnum);
			checkRoom();
			CL_DeltaEntity(msg, newframe, oldnum, oldstate, true);
			nextOld();
		}
		checkRoom();
		if (oldnum == newnum) {
			if (cl_showNet->integer == 3)
				Com_Printf("%3i:  delta: %i\n", msg->readcount, newnum);
			CL_DeltaEntity(msg, newframe, newnum, oldstate, false);
			nextOld();
		} else {
			if (cl_showNet->integer == 3)
				Com_Printf("%3i:  baseline: %i\n", msg->readcount, newnum);
			CL_DeltaEntity(msg, newframe, newnum, &cl.entityBaselines[newnum], false);
		}
	}
	while (oldnum != NO_OLD) {
		if (cl_showNet->integer == 3)
			Com_Printf("%3i:  unchanged: %i\n", msg->readcount, oldnum);
		checkRoom();
		CL_DeltaEntity(msg, newframe, oldnum, oldstate, true);
		nextOld();
	}
}

static void CL_ParseSnapshot(msg_t *msg) {
	static clSnapshot_t newSnap;  // large: kept off the stack
	memset(&newSnap, 0, sizeof(newSnap));
	newSnap.serverCommandNum = clc.serverCommandSequence;
	newSnap.serverTime = MSG_ReadLong(msg);
	if (cl_paused)
		cl_paused->modified = false;
	newSnap.messageNum = clc.serverMessageSequence;
	const int delta = MSG_ReadByte(msg);
	newSnap.deltaNum = delta ? newSnap.messageNum - delta : -1;
	newSnap.snapFlags = MSG_ReadByte(msg);

	const clSnapshot_t *old = nullptr;
	if (newSnap.deltaNum <= 0) {
		newSnap.valid = 1;
		clc.demowaiting = 0;  // a full snapshot: a recording can start from here
	} else {
		old = &cl.snapshots[newSnap.deltaNum & PACKET_MASK];
		if (!old->valid)
			Com_Printf("Delta from invalid frame (not supposed to happen!).\n");
		else if (old->messageNum != newSnap.deltaNum)
			Com_Printf("Delta frame too old.\n");
		else if (cl.parseEntitiesNum - old->parseEntitiesNum > MAX_PARSE_ENTITIES - MAX_SERVER_SNAPSHOT_ENTITIES)
			Com_Printf("Delta parseEntitiesNum too old.\n");
		else
			newSnap.valid = 1;  // an invalid one is read to its end all the same
	}

	const int len = MSG_ReadByte(msg);
	if (len < 0 || len > (int)sizeof(newSnap.areamask))
		Com_Error(ERR_DROP, "CL_ParseSnapshot: Invalid size %d for areamask", len);
	newSnap.areamaskLen = len;
	MSG_ReadData(msg, newSnap.areamask, len);

	SHOWNET(msg, "playerstate");
	MSG_ReadDeltaPlayerstate(msg, old ? &old->ps : nullptr, &newSnap.ps);

	SHOWNET(msg, "packet entities");
	CL_ParsePacketEntities(msg, old, &newSnap);

	if (!newSnap.valid)
		return;

	// The slots skipped since the last snapshot hold older ones: never a base again.
	int oldMessageNum = cl.snap.messageNum + 1;
	if (newSnap.messageNum - oldMessageNum >= PACKET_BACKUP)
		oldMessageNum = newSnap.messageNum - (PACKET_BACKUP - 1);
	for (; oldMessageNum < newSnap.messageNum; oldMessageNum++)
		cl.snapshots[oldMessageNum & PACKET_MASK].valid = 0;

	cl.snap = newSnap;
	cl.snap.ping = 999;
	for (int i = 0; i < PACKET_BACKUP; i++) {
		const int packetNum = (clc.netchan.outgoingSequence - 1 - i) & PACKET_MASK;
		if (cl.snap.ps.commandTime >= cl.outPackets[packetNum].p_serverTime) {
			cl.snap.ping = cls.realtime - cl.outPackets[packetNum].p_realtime;
			break;
		}
	}
	cl.snapshots[cl.snap.messageNum & PACKET_MASK] = cl.snap;
	if (cl_showNet->integer == 3)
		Com_Printf("   snapshot:%i  delta:%i  ping:%i\n", cl.snap.messageNum, cl.snap.deltaNum, cl.snap.ping);
	cl.newSnapshots = 1;
	clc.eventMask |= EM_SNAPSHOT;
}

// ---- Server commands --------------------------------------------------------------------------------------

// False when the command disconnected the client: the rest of the message then belongs to
// a connection that is gone.
static bool CL_ParseCommandString(msg_t *msg) {
	const int seq = MSG_ReadLong(msg);
	const char *s = MSG_ReadString(msg);
	if (cl_showNet->integer >= 3)
		Com_Printf(" %3i(%3i) %s\n", seq, clc.serverCommandSequence, s);
	if (clc.serverCommandSequence >= seq)
		return true;  // a resent copy
	// A server never runs more than the command ring ahead of what it was told was read; a
	// larger jump (a damaged demo or packet) would have the client game step through every
	// number in between.
	if ((int64_t)seq - clc.serverCommandSequence > MAX_RELIABLE_COMMANDS)
		Com_Error(ERR_DROP, "CL_ParseCommandString: command %i is more than %i past %i", seq, MAX_RELIABLE_COMMANDS,
		          clc.serverCommandSequence);
	clc.serverCommandSequence = seq;
	const int index = seq & (MAX_RELIABLE_COMMANDS - 1);
	Y_strncpyz(clc.serverCommands[index], s, MAX_STRING_CHARS);
	clc.serverCommandsIgnore[index] = 0;

	// Before the client game runs nothing else would read a disconnect.
	const bool early = (!CL_CGameRunning() && cls.state == CA_CONNECTED && clc.download) ||
	                   (CL_CGameRunning() && cls.state == CA_PRIMED);
	if (!clc.cURLUsed && early) {
		Cmd_TokenizeString(clc.serverCommands[index]);
		if (!Y_stricmp(Cmd_Argv(0), "disconnect")) {
			const char *text = Cmd_Argc() > 1 ? va("Server disconnected: %s", Cmd_Argv(1)) : "Server disconnected.";
			Cvar_Set("com_errorMessage", text);
			Com_Printf("%s\n", text);
			if (!CL_Disconnect(true))
				CL_FlushMemory();
			return false;
		}
	}
	clc.eventMask |= EM_COMMAND;
	return true;
}

// ---- The message ---------------------------------------------------------------------------------------

void CL_ParseServerMessage(msg_t *msg) {
	if (cl_showNet->integer == 1)
		Com_Printf("%i ", msg->cursize);
	else if (cl_showNet->integer >= 2)
		Com_Printf("------------------\n");

	clc.eventMask = 0;
	MSG_Bitstream(msg);

	// Everything queued counts as acknowledged when the number lies outside what was sent.
	int ack = MSG_ReadLong(msg);
	if (ack < clc.reliableSequence - MAX_RELIABLE_COMMANDS || ack > clc.reliableSequence)
		ack = clc.reliableSequence;
	clc.reliableAcknowledge = ack;

	for (;;) {
		const int cmd = MSG_ReadByte(msg);
		if (cmd == svc_EOF) {
			SHOWNET(msg, "END OF MESSAGE");
			return;
		}
		if (msg->readcount > msg->cursize)
			CL_ReadPastEnd();
		if (cl_showNet->integer >= 2) {
			if (cmd < 0 || !svc_strings[cmd])
				Com_Printf("%3i:BAD CMD %i\n", msg->readcount - 1, cmd);
			else
				SHOWNET(msg, svc_strings[cmd]);
		}
		switch (cmd) {
		case svc_nop:
			break;
		case svc_gamestate:
			CL_ParseGamestate(msg);
			break;
		case svc_serverCommand:
			if (!CL_ParseCommandString(msg))
				return;
			break;
		case svc_download:
			if (clc.demoplaying)
				return;
			CL_ParseDownload(msg);
			break;
		case svc_snapshot:
			CL_ParseSnapshot(msg);
			break;
		case svc_voipSpeex:
		case svc_voipOpus:
			clc.dm68compat = 0;  // voice is not read here; it ends the message
			return;
		default:
			Com_Error(ERR_DROP, "CL_ParseServerMessage: Illegible server message");
		}
	}
}
