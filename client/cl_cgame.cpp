// cl_cgame.cpp: the client game module's host. The module (slot 1, "cgame") is started
// once a game state and its downloads are complete and runs until the connection, the map
// or the video goes; the engine calls its numbered entries and it reads what the
// connection received through the system calls of cl_cgame_syscalls.cpp: the game state
// (and config-string changes, rebuilt here), snapshots out of the ring of 32, reliable
// server commands out of the ring of 64 (with the pieces of long config strings put
// together) and the user commands the client built. cl_cgame_time.cpp moves its clock.
//
// Numbers the module asks for are outside input: a snapshot or command too old is an
// answer of false, one that does not exist yet a drop error.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "platform/sys.h"
#include "shared/y_info.h"

vm_t *cgvm;

// A config string longer than one server command arrives as "bcs0", "bcs1"..., "bcs2" and
// is put together here into one "cs" command.
static char bigConfigString[BIG_INFO_STRING];

// The commands the module added, so that its shutdown takes them away: a module started
// again then registers each once more, as new. Bounded, as every list a module can grow.
constexpr int CG_MAX_COMMANDS = 1024;
static char *cg_commands[CG_MAX_COMMANDS];
static int cg_numCommands;

static bool cg_shuttingDown;  // the module's own shutdown entry runs

// ---- Start and stop ---------------------------------------------------------------------------------

void CL_InitCGame(void) {
	const int start = Sys_Milliseconds();
	Con_Close();

	const char *info = CL_ConfigString(CS_SERVERINFO);
	Com_sprintf(cl.mapname, sizeof(cl.mapname), "maps/%s.bsp", Info_ValueForKey(info, "mapname"));

	re.VertexLighting(true);

	// A pure server never runs a native client game.
	int interpret = Cvar_VariableIntegerValue("vm_cgame");
	if (cl_connectedToPureServer && interpret != 1 && interpret != 2)
		interpret = 2;
	cgvm = VM_Create(VM_CGAME, CL_CgameSystemCalls, CL_DllSyscall, interpret);
	if (!cgvm)
		Com_Error(ERR_DROP, "VM_Create on cgame failed");

	cls.state = CA_LOADING;
	VM_Call(cgvm, 3, CG_INIT, clc.serverMessageSequence, clc.lastExecutedServerCommand, clc.clientNum);

	if (!cl_connectedToCheatServer && !clc.demoplaying)
		Cvar_SetCheatState();

	cls.state = CA_PRIMED;
	Com_Printf("CL_InitCGame: %5.2f seconds\n", (Sys_Milliseconds() - start) * 0.001);

	re.EndRegistration();
	if (!Sys_LowPhysicalMemory())
		Com_TouchMemory();
	Con_ClearNotify();
	cls.lastVidRestart = Sys_Milliseconds();
}

static void CL_ForgetCgameCommands(void) {
	for (int i = 0; i < cg_numCommands; i++) {
		Cmd_RemoveModuleCommand(cg_commands[i]);
		Z_Free(cg_commands[i]);
		cg_commands[i] = nullptr;
	}
	cg_numCommands = 0;
}

void CL_ShutdownCGame(void) {
	Key_SetCatcher(Key_GetCatcher() & ~KEYCATCH_CGAME);
	cls.cgameStarted = 0;
	if (!cgvm)
		return;
	// An error raised by the module's own shutdown entry comes back here through the
	// error's disconnect: the module is then unloaded without being called again.
	if (!cg_shuttingDown) {
		cg_shuttingDown = true;
		re.VertexLighting(false);
		VM_Call(cgvm, 0, CG_SHUTDOWN);
	}
	cg_shuttingDown = false;
	VM_Free(cgvm);
	cgvm = nullptr;
	FS_VM_CloseFiles(CG_FILE_OWNER);
	CL_ForgetCgameCommands();
}

bool CL_CGameRunning(void) {
	return cgvm != nullptr;
}

bool CL_CGameInCall(void) {
	return cgvm && cgvm->callLevel;
}

bool CL_GameCommand(void) {
	if (!cgvm)
		return false;
	return VM_Call(cgvm, 0, CG_CONSOLE_COMMAND) != 0;
}

void CL_CGameRendering(int stereo) {
	VM_Call(cgvm, 3, CG_DRAW_ACTIVE_FRAME, cl.serverTime, stereo, clc.demoplaying);
}

void CL_CGameMouseEvent(int dx, int dy) {
	if (cgvm)
		VM_Call(cgvm, 2, CG_MOUSE_EVENT, dx, dy);
}

void CL_CGameKeyEvent(int key, bool down) {
	if (cgvm)
		VM_Call(cgvm, 2, CG_KEY_EVENT, key, down);
}

void CL_CGameEventHandling(int type) {
	if (cgvm)
		VM_Call(cgvm, 1, CG_EVENT_HANDLING, type);
}

int CL_CGameClientNumber(int entry) {
	return cgvm ? (int)VM_Call(cgvm, 0, entry) : -1;
}

void CL_AddCgameCommand(const char *name) {
	for (int i = 0; i < cg_numCommands; i++)
		if (!Y_stricmp(cg_commands[i], name))
			return;
	if (cg_numCommands >= CG_MAX_COMMANDS)
		Com_Error(ERR_DROP, "CL_AddCgameCommand: more than %i commands", CG_MAX_COMMANDS);
	Cmd_AddCommand(name, nullptr);
	cg_commands[cg_numCommands++] = CopyString(name);
}

void CL_RemoveCgameCommand(const char *name) {
	Cmd_RemoveCommandSafe(name);
	for (int i = 0; i < cg_numCommands; i++) {
		if (Y_stricmp(cg_commands[i], name))
			continue;
		Z_Free(cg_commands[i]);
		cg_commands[i] = cg_commands[--cg_numCommands];
		cg_commands[cg_numCommands] = nullptr;
		return;
	}
}

// ---- Config strings -------------------------------------------------------------------------------------

void CL_ConfigstringModified(void) {
	const int index = atoi(Cmd_Argv(1));
	if (index < 0 || index >= MAX_CONFIGSTRINGS)
		Com_Error(ERR_DROP, "CL_ConfigstringModified: bad index %i", index);
	const char *s = Cmd_ArgsFrom(2);
	if (!strcmp(s, CL_ConfigString(index)))
		return;

	// Rebuilt from the old copy in index order, so that the text block stays packed.
	static gameState_t old;  // 20 KB: kept off the stack
	old = cl.gameState;
	memset(&cl.gameState, 0, sizeof(cl.gameState));
	cl.gameState.dataCount = 1;  // offset 0 is the empty string
	for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
		const char *dup = i == index ? s : old.stringData + old.stringOffsets[i];
		if (!dup[0])
			continue;
		const int len = (int)strlen(dup);
		if (len + 1 + cl.gameState.dataCount > MAX_GAMESTATE_CHARS)
			Com_Error(ERR_DROP, "MAX_GAMESTATE_CHARS exceeded");
		cl.gameState.stringOffsets[i] = cl.gameState.dataCount;
		memcpy(cl.gameState.stringData + cl.gameState.dataCount, dup, (size_t)len + 1);
		cl.gameState.dataCount += len + 1;
	}

	if (index == CS_SYSTEMINFO)
		CL_SystemInfoChanged(false);
}

// ---- Snapshots, server commands, user commands ------------------------------------------------------------

bool CL_GetSnapshot(int snapshotNumber, snapshot_t *snapshot) {
	if (snapshotNumber > cl.snap.messageNum)
		Com_Error(ERR_DROP, "CL_GetSnapshot: snapshotNumber > cl.snap.messageNum");
	// The module's number may be anything: the distance is taken in 64 bits.
	if ((int64_t)cl.snap.messageNum - snapshotNumber >= PACKET_BACKUP)
		return false;
	const clSnapshot_t *clSnap = &cl.snapshots[snapshotNumber & PACKET_MASK];
	if (!clSnap->valid)
		return false;
	// Its entities were written over by newer snapshots.
	if (cl.parseEntitiesNum - clSnap->parseEntitiesNum >= MAX_PARSE_ENTITIES)
		return false;

	snapshot->snapFlags = clSnap->snapFlags;
	snapshot->serverCommandSequence = clSnap->serverCommandNum;
	snapshot->ping = clSnap->ping;
	snapshot->serverTime = clSnap->serverTime;
	memcpy(snapshot->areamask, clSnap->areamask, sizeof(snapshot->areamask));
	snapshot->ps = clSnap->ps;
	int count = clSnap->numEntities;
	if (count > MAX_SERVER_SNAPSHOT_ENTITIES) {
		Com_DPrintf("CL_GetSnapshot: truncated %i entities to %i\n", count, MAX_SERVER_SNAPSHOT_ENTITIES);
		count = MAX_SERVER_SNAPSHOT_ENTITIES;
	}
	snapshot->numEntities = count;
	// The ring wraps at most once inside one snapshot: two straight copies.
	const int first = clSnap->parseEntitiesNum & PARSE_ENTITIES_MASK;
	const int head = count < MAX_PARSE_ENTITIES - first ? count : MAX_PARSE_ENTITIES - first;
	memcpy(snapshot->entities, &cl.parseEntities[first], (size_t)head * sizeof(entityState_t));
	memcpy(snapshot->entities + head, cl.parseEntities, (size_t)(count - head) * sizeof(entityState_t));
	return true;
}

bool CL_GetServerCommand(int serverCommandNumber) {
	if (serverCommandNumber <= clc.serverCommandSequence - MAX_RELIABLE_COMMANDS) {
		// A demo may skip commands: that is no fault of the module.
		if (clc.demoplaying) {
			Cmd_Clear();
			return false;
		}
		Com_Error(ERR_DROP, "CL_GetServerCommand: a reliable command was cycled out");
	}
	if (serverCommandNumber > clc.serverCommandSequence)
		Com_Error(ERR_DROP, "CL_GetServerCommand: requested a command not received");

	const int index = serverCommandNumber & (MAX_RELIABLE_COMMANDS - 1);
	clc.lastExecutedServerCommand = serverCommandNumber;
	Com_DPrintf("serverCommand: %i : %s\n", serverCommandNumber, clc.serverCommands[index]);

	// The game state that came after it already holds what it would set.
	if (clc.serverCommandsIgnore[index]) {
		Cmd_Clear();
		return false;
	}

	const char *s = clc.serverCommands[index];
	for (;;) {
		Cmd_TokenizeString(s);
		const char *cmd = Cmd_Argv(0);
		if (!strcmp(cmd, "disconnect")) {
			if (Cmd_Argc() >= 2)
				Com_Error(ERR_SERVERDISCONNECT, "Server disconnected - %s", Cmd_Argv(1));
			Com_Error(ERR_SERVERDISCONNECT, "Server disconnected");
		}
		if (!strcmp(cmd, "bcs0")) {
			Com_sprintf(bigConfigString, BIG_INFO_STRING, "cs %s \"%s", Cmd_Argv(1), Cmd_Argv(2));
			return false;
		}
		if (!strcmp(cmd, "bcs1")) {
			const char *piece = Cmd_Argv(2);
			if (strlen(bigConfigString) + strlen(piece) > BIG_INFO_STRING - 1)
				Com_Error(ERR_DROP, "bcs exceeded BIG_INFO_STRING");
			strcat(bigConfigString, piece);
			return false;
		}
		if (!strcmp(cmd, "bcs2")) {
			const char *piece = Cmd_Argv(2);
			if (strlen(bigConfigString) + strlen(piece) + 1 > BIG_INFO_STRING - 1)
				Com_Error(ERR_DROP, "bcs exceeded BIG_INFO_STRING");
			strcat(bigConfigString, piece);
			strcat(bigConfigString, "\"");
			s = bigConfigString;
			continue;  // the whole "cs" command, once more from the top
		}
		if (!strcmp(cmd, "cs")) {
			CL_ConfigstringModified();
			Cmd_TokenizeString(s);  // the module reads the command itself
			return true;
		}
		if (!strcmp(cmd, "map_restart")) {
			Con_ClearNotify();
			Cmd_TokenizeString(s);
			memset(cl.cmds, 0, sizeof(cl.cmds));
			cls.lastVidRestart = Sys_Milliseconds();
			return true;
		}
		if (!strcmp(cmd, "clientLevelShot")) {
			// Only our own server may make us take a picture.
			if (!com_sv_running->integer)
				return false;
			Con_Close();
			Cbuf_AddText("wait ; wait ; wait ; wait ; screenshot levelshot\n");
			return true;
		}
		return true;
	}
}

bool CL_GetUserCmd(int cmdNumber, usercmd_t *ucmd) {
	if (cmdNumber > cl.cmdNumber)
		Com_Error(ERR_DROP, "CL_GetUserCmd: %i >= %i", cmdNumber, cl.cmdNumber);
	if (cmdNumber <= cl.cmdNumber - CMD_BACKUP)
		return false;
	*ucmd = cl.cmds[cmdNumber & CMD_MASK];
	return true;
}
