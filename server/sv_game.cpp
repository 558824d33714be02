// sv_game.cpp: the game module host: creating, restarting and shutting down the server
// game in slot 0, its entry calls, the conversions between entity numbers and the
// module's records, visibility, entity override files, and the system-call dispatcher.
// Every call from the module is outside input: pointers are masked into the module's data
// segment, ranges the engine fills are tested, and entity numbers and records are checked
// against what the module registered before the server touches them. Fixed-size records
// (vectors, traces, commands, a cvar mirror) need no range test: a masked offset plus any
// of them stays inside the spare guard bytes behind the data segment.
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/common_misc.h"
#include "core/memory.h"
#include "filesystem/files.h"
#include "platform/sys.h"
#include "server/server.h"
#include "shared/y_math.h"

vm_t *gvm;
int gvm_bot_enable;

// ---- Pointers and entity records -------------------------------------------------------------------

void *GVM_ArgPtr(intptr_t intValue) {
	if (!intValue || !gvm)
		return nullptr;
	if (gvm->entryPoint)
		return (void *)intValue;
	return gvm->dataBase + ((uint32_t)intValue & gvm->dataMask);
}

sharedEntity_t *SV_GentityNum(int num) {
	if (num < 0 || num >= sv.num_entities || !sv.gentities)
		Com_Error(ERR_DROP, "SV_GentityNum: bad num %i", num);
	return (sharedEntity_t *)((byte *)sv.gentities + (intptr_t)sv.gentitySize * num);
}

playerState_t *SV_GameClientNum(int num) {
	if (num < 0 || num >= sv_maxclients->integer || !sv.gameClients)
		Com_Error(ERR_DROP, "SV_GameClientNum: bad num %i", num);
	return (playerState_t *)((byte *)sv.gameClients + (intptr_t)sv.gameClientSize * num);
}

// The index of a record inside the registered array, or -1 when the pointer is not the
// start of one of its records.
static int SV_GentityIndex(const sharedEntity_t *ent) {
	if (!ent || !sv.gentities || sv.gentitySize <= 0)
		return -1;
	const intptr_t offset = (const byte *)ent - (const byte *)sv.gentities;
	if (offset < 0 || offset % sv.gentitySize)
		return -1;
	const intptr_t index = offset / sv.gentitySize;
	return index < sv.num_entities ? (int)index : -1;
}

int SV_NumForGentity(const sharedEntity_t *ent) {
	const int num = SV_GentityIndex(ent);
	if (num < 0)
		Com_Error(ERR_DROP, "SV_NumForGentity: bad gEnt");
	return num;
}

svEntity_t *SV_SvEntityForGentity(const sharedEntity_t *gEnt) {
	if (SV_GentityIndex(gEnt) < 0 || gEnt->s.number < 0 || gEnt->s.number >= sv.num_entities ||
	    gEnt->s.number >= MAX_GENTITIES)
		Com_Error(ERR_DROP, "SV_SvEntityForGentity: bad gEnt");
	return &sv.svEntities[gEnt->s.number];
}

sharedEntity_t *SV_GEntityForSvEntity(const svEntity_t *svEnt) {
	return SV_GentityNum((int)(svEnt - sv.svEntities));
}

// ---- Visibility -----------------------------------------------------------------------------------

static bool SV_ClusterVisible(const vec3_t p1, const vec3_t p2, int *area1, int *area2) {
	int leafnum = CM_PointLeafnum(p1);
	const int cluster1 = CM_LeafCluster(leafnum);
	*area1 = CM_LeafArea(leafnum);
	const byte *mask = CM_ClusterPVS(cluster1);
	leafnum = CM_PointLeafnum(p2);
	const int cluster = CM_LeafCluster(leafnum);
	*area2 = CM_LeafArea(leafnum);
	// A point outside every cluster has no bit in any row: it is seen by none.
	if (cluster < 0)
		return false;
	return !mask || (mask[cluster >> 3] & (1 << (cluster & 7)));
}

bool SV_inPVS(const vec3_t p1, const vec3_t p2) {
	int area1, area2;
	if (!SV_ClusterVisible(p1, p2, &area1, &area2))
		return false;
	return CM_AreasConnected(area1, area2) != 0;
}

static bool SV_inPVSIgnorePortals(const vec3_t p1, const vec3_t p2) {
	int area1, area2;
	return SV_ClusterVisible(p1, p2, &area1, &area2);
}

// ---- Entity files ---------------------------------------------------------------------------------

// A path that does not fit is skipped (null) rather than cut into the name of another file.
const char *SV_EntityFile_Path(const char *folder, const char *mapname) {
	const size_t len = strlen("maps/") + strlen(folder) + (folder[0] ? 1 : 0) + strlen(mapname) + strlen(".ent");
	if (len >= MAX_QPATH) {
		Com_Printf("Entity file path for %s is too long, skipped.\n", mapname);
		return nullptr;
	}
	return va("maps/%s%s%s.ent", folder, folder[0] ? "/" : "", mapname);
}

static void SV_TakeEntityText(void) {
	if (sv.entityText)
		Z_Free(sv.entityText);
	sv.entityText = CM_EntityString();
	sv.entityParsePoint = sv.entityText;
}

static void SV_InitGameVM(bool restart) {
	bool loaded = false;
	if (sv_ent_load->integer) {
		const char *path = SV_EntityFile_Path(sv_ent_load_path->string, sv_mapname->string);
		void *buffer = nullptr;
		if (path && FS_FileExists(path)) {
			char name[MAX_QPATH];
			Y_strncpyz(name, path, sizeof(name));
			const int length = FS_ReadFile(name, &buffer);
			if (buffer) {
				CMod_OverrideEntityString((const char *)buffer, length);
				SV_TakeEntityText();
				Com_Printf("Entities loaded from %s.\n", name);
				FS_FreeFile(buffer);
				loaded = true;
			}
		}
	}
	if (!loaded) {
		SV_TakeEntityText();
		if (sv_ent_dump->integer) {
			const char *path = SV_EntityFile_Path(sv_ent_dump_path->string, sv_mapname->string);
			if (path && !FS_FileExists(path)) {
				const fileHandle_t f = FS_FOpenFileWrite(path);
				if (f) {
					FS_Write(sv.entityText, (int)strlen(sv.entityText), f);
					FS_FCloseFile(f);
				}
			}
		}
	}
	for (int i = 0; i < sv_maxclients->integer; i++)
		svs.clients[i].gentity = nullptr;
	VM_Call(gvm, 3, 0, sv.time, Com_Milliseconds(), restart ? 1 : 0);
}

// ---- Life cycle -----------------------------------------------------------------------------------

void SV_InitGameProgs(void) {
	cvar_t *botEnable = Cvar_Get("bot_enable", "1", CVAR_LATCH, "0", "1", CV_INTEGER);
	gvm_bot_enable = botEnable ? botEnable->integer : 0;
	gvm = VM_Create(VM_GAME, SV_GameSystemCalls, SV_DllSyscall, Cvar_VariableIntegerValue("vm_game"));
	if (!gvm)
		Com_Error(ERR_DROP, "VM_Create on game failed");
	SV_InitGameVM(false);
	SV_LoadFilters(Cvar_VariableString("sv_filter"));
}

void SV_RestartGameProgs(void) {
	if (!gvm)
		return;
	VM_Call(gvm, 1, 1, 1);
	gvm = VM_Restart(gvm);
	if (!gvm)
		Com_Error(ERR_DROP, "VM_Restart on game failed");
	SV_InitGameVM(true);
	SV_LoadFilters(Cvar_VariableString("sv_filter"));
}

void SV_ShutdownGameProgs(void) {
	if (!gvm)
		return;
	vm_t *vm = gvm;
	VM_Call(vm, 1, 1, 0);
	VM_Free(vm);
	gvm = nullptr;
	FS_VM_CloseFiles(1);
}

bool SV_GameCommand(void) {
	if (sv.state != SS_GAME || !gvm)
		return false;
	return VM_Call(gvm, 0, 9) != 0;
}

// ---- System calls ---------------------------------------------------------------------------------

static inline int A(const intptr_t *args, int i) { return (int)(int32_t)args[i]; }
static inline float F(const intptr_t *args, int i) {
	const int32_t bits = (int32_t)args[i];
	float f;
	memcpy(&f, &bits, sizeof(f));
	return f;
}
static inline intptr_t FloatResult(float f) {
	int32_t bits;
	memcpy(&bits, &f, sizeof(bits));
	return bits;
}
// A pointer the call cannot do without: a null one ends the map instead of being followed.
static void *SV_RequiredPtr(const intptr_t *args, int i) {
	void *p = GVM_ArgPtr(args[i]);
	if (!p)
		Com_Error(ERR_DROP, "Game system call %i: null pointer argument %i", (int)args[0], i);
	return p;
}
static const char *SV_RequiredString(const intptr_t *args, int i) {
	SV_RequiredPtr(args, i);
	return VM_ArgString(gvm, args[i]);
}
// Records of words and floats (vectors, traces, commands, cvar mirrors, calendars) are
// read and written as C structures: a bytecode module's must lie on word boundaries.
static void *SV_WordPtr(const intptr_t *args, int i, bool required) {
	void *p = GVM_ArgPtr(args[i]);
	if (!p && required)
		Com_Error(ERR_DROP, "Game system call %i: null pointer argument %i", (int)args[0], i);
	if (((uintptr_t)p & 3) && !gvm->entryPoint)
		Com_Error(ERR_DROP, "Game system call %i: argument %i not on a word boundary", (int)args[0], i);
	return p;
}
#define OPT(i) GVM_ArgPtr(args[i])
#define W(i) SV_WordPtr(args, i, true)
#define OPTW(i) SV_WordPtr(args, i, false)
#define P(i) SV_RequiredPtr(args, i)
#define S(i) SV_RequiredString(args, i)
#define V(i) ((float *)SV_WordPtr(args, i, true))
#define OPTV(i) ((float *)SV_WordPtr(args, i, false))
#define BOUNDS(addr, len) VM_CheckBounds(gvm, (unsigned)(addr), (unsigned)(len))
// A text buffer: inside the segment, and with room for at least the terminator (the
// engine's string copies treat less as a fault of the engine itself).
static void SV_TextBuffer(const intptr_t *args, int buffer, int size) {
	BOUNDS(args[buffer], A(args, size));
	if (A(args, size) < 1)
		Com_Error(ERR_DROP, "Game system call %i: bad buffer size %i", (int)args[0], A(args, size));
}

static void SV_LocateGameData(intptr_t *args) {
	const int num = A(args, 2), size = A(args, 3), clientSize = A(args, 5);
	// Checked for native and bytecode modules alike: the server walks these arrays by
	// number, so a count or stride it cannot trust would send it outside them.
	if (num < sv_maxclients->integer || num > MAX_GENTITIES)
		Com_Error(ERR_DROP, "%s: bad entity count %i", "SV_LocateGameData", num);
	if (size < (int)sizeof(sharedEntity_t))
		Com_Error(ERR_DROP, "%s: bad entity size %i", "SV_LocateGameData", size);
	if (clientSize < 0)
		Com_Error(ERR_DROP, "%s: bad game client size %i", "SV_LocateGameData", clientSize);
	byte *ents = (byte *)OPT(1);
	byte *clients = (byte *)OPT(4);
	if (!ents)
		Com_Error(ERR_DROP, "%s: entities located out of data segment", "SV_LocateGameData");
	if (!clients)
		Com_Error(ERR_DROP, "%s: clients located out of data segment", "SV_LocateGameData");
	if (!gvm->entryPoint) {
		// The server reads these records as C structures: their words must lie on word
		// boundaries (bytecode addresses are the module's own to choose).
		if (((uintptr_t)ents | (uintptr_t)size) & 3)
			Com_Error(ERR_DROP, "%s: entities not on word boundaries", "SV_LocateGameData");
		if (((uintptr_t)clients | (uintptr_t)clientSize) & 3)
			Com_Error(ERR_DROP, "%s: clients not on word boundaries", "SV_LocateGameData");
		const unsigned exact = (unsigned)gvm->exactDataLength;
		const byte *end = gvm->dataBase + exact;
		if ((unsigned)size > exact / (unsigned)num)
			Com_Error(ERR_DROP, "%s: bad entity size %i", "SV_LocateGameData", size);
		if (ents + (uint32_t)(num * size) > end)
			Com_Error(ERR_DROP, "%s: entities located out of data segment", "SV_LocateGameData");
		if ((unsigned)clientSize > exact / MAX_CLIENTS)
			Com_Error(ERR_DROP, "%s: bad game client size %i", "SV_LocateGameData", clientSize);
		if (clients + (uint32_t)(MAX_CLIENTS * clientSize) > end)
			Com_Error(ERR_DROP, "%s: clients located out of data segment", "SV_LocateGameData");
	}
	sv.gentities = (sharedEntity_t *)ents;
	sv.gentitySize = size;
	sv.num_entities = num;
	sv.gameClients = (playerState_t *)clients;
	sv.gameClientSize = clientSize;
}

static void SV_SetBrushModel(sharedEntity_t *ent, const char *name) {
	if (!name)
		Com_Error(ERR_DROP, "SV_SetBrushModel: NULL");
	if (name[0] != '*')
		Com_Error(ERR_DROP, "SV_SetBrushModel: %s isn't a brush model", name);
	SV_NumForGentity(ent);
	ent->s.modelindex = atoi(name + 1);
	const clipHandle_t h = CM_InlineModel(ent->s.modelindex);
	CM_ModelBounds(h, ent->r.mins, ent->r.maxs);
	ent->r.bmodel = 1;
	ent->r.contents = -1;
	SV_LinkEntity(ent);
}

static int SV_EntityContact(const vec3_t mins, const vec3_t maxs, const sharedEntity_t *gEnt, int capsule) {
	SV_NumForGentity(gEnt);
	const clipHandle_t ch = SV_ClipHandleForEntity(gEnt);
	trace_t trace;
	const vec3_t origin = {0, 0, 0};
	CM_TransformedBoxTrace(&trace, origin, origin, mins, maxs, ch, -1, gEnt->r.currentOrigin, gEnt->r.currentAngles,
	                       capsule);
	return trace.startsolid;
}

static int SV_GetEntityToken(intptr_t *args) {
	const int size = A(args, 2);
	if (size < 1)
		Com_Error(ERR_DROP, "SV_GetEntityToken: bad buffer size %i", size);
	const char *s = COM_Parse(&sv.entityParsePoint);
	BOUNDS(args[1], size);
	char *buffer = (char *)P(1);
	strncpy(buffer, s, (size_t)size - 1);
	buffer[size - 1] = '\0';
	return !sv.entityParsePoint && !s[0] ? 0 : 1;
}

// "Execute now" runs the text inside the module's call: a command that stops, restarts or
// replaces the server, the module or the file system under it would free the module under
// its own feet. Such text waits at the front of the command buffer, which runs it once the
// module has returned. The command is read as the command system will read it (its blanks,
// quotes and comments), so no spelling of a stopper slips past.
static bool SV_StopsServer(const char *text) {
	static const char *const stoppers[] = {"map",        "devmap", "spmap",        "spdevmap",  "map_restart",
	                                       "killServer", "quit",   "game_restart", "fs_restart"};
	const char *command = Cmd_CommandName(text);
	for (const char *stop : stoppers)
		if (!Y_stricmp(command, stop))
			return true;
	return false;
}

static void SV_ModuleExecuteText(int when, const char *text) {
	// The command buffer treats any other value as the engine's own fault (a fatal error).
	if (when < 0 || when > 2)
		Com_Error(ERR_DROP, "Game system call 14: bad exec_when %i", when);
	if (when == 0) {
		// Empty text would run the whole buffer now, whatever the module or the operator
		// queued there (a killServer among it): the buffer runs when the module has returned.
		if (!text[0])
			return;
		if (SV_StopsServer(text))
			when = 1;
	}
	Cbuf_ExecuteText(when, text);
}

static bool SV_IsBotCall(int n) {
	return (n >= 200 && n <= 211) || (n >= 300 && n <= 318) || (n >= 400 && n <= 423) || (n >= 500 && n <= 581);
}

intptr_t SV_GameSystemCalls(intptr_t *args) {
	const int n = A(args, 0);
	if (args[0] != (intptr_t)n)
		Com_Error(ERR_DROP, "Bad game system trap: %ld", (long)args[0]);
	switch (n) {
	case 0:
		Com_Printf("%s", S(1));
		return 0;
	case 1:
		Com_Error(ERR_DROP, "%s", S(1));
	case 2:
		return Sys_Milliseconds();
	case 3:
		Cvar_Register((vmCvar_t *)W(1), S(2), S(3), A(args, 4));
		return 0;
	case 4:
		Cvar_Update((vmCvar_t *)W(1));
		return 0;
	case 5:
		Cvar_SetSafe(S(1), S(2));
		return 0;
	case 6:
		return Cvar_VariableIntegerValue(S(1));
	case 7:
		SV_TextBuffer(args, 2, 3);
		Cvar_VariableStringBufferSafe(S(1), (char *)P(2), A(args, 3), gvm->privateFlag);
		return 0;
	case 8:
		return Cmd_Argc();
	case 9:
		SV_TextBuffer(args, 2, 3);
		Cmd_ArgvBuffer(A(args, 1), (char *)P(2), A(args, 3));
		return 0;
	case 10:
		return FS_VM_OpenFile(S(1), (fileHandle_t *)OPTW(2), (fsMode_t)A(args, 3), 1);
	case 11:
		BOUNDS(args[1], A(args, 2));
		return FS_VM_ReadFile(P(1), A(args, 2), A(args, 3), 1);
	case 12:
		BOUNDS(args[1], A(args, 2));
		FS_VM_WriteFile(P(1), A(args, 2), A(args, 3), 1);
		return 0;
	case 13:
		FS_VM_CloseFile(A(args, 1), 1);
		return 0;
	case 14:
		SV_ModuleExecuteText(A(args, 1), S(2));
		return 0;
	case 15:
		SV_LocateGameData(args);
		return 0;
	case 16: {
		const int client = A(args, 1);
		if (client >= 0 && client < sv_maxclients->integer)
			SV_DropClient(&svs.clients[client], S(2));
		return 0;
	}
	case 17: {
		const int client = A(args, 1);
		if (client == -1)
			SV_SendServerCommand(nullptr, "%s", S(2));
		else if (client >= 0 && client < sv_maxclients->integer)
			SV_SendServerCommand(&svs.clients[client], "%s", S(2));
		return 0;
	}
	case 18:
		SV_SetConfigstring(A(args, 1), S(2));
		return 0;
	case 19:
		BOUNDS(args[2], A(args, 3));
		SV_GetConfigstring(A(args, 1), (char *)P(2), A(args, 3));
		return 0;
	case 20:
		BOUNDS(args[2], A(args, 3));
		SV_GetUserinfo(A(args, 1), (char *)P(2), A(args, 3));
		return 0;
	case 21:
		SV_SetUserinfo(A(args, 1), S(2));
		return 0;
	case 22: {
		const int size = A(args, 2);
		BOUNDS(args[1], size);
		if (size < 1)
			Com_Error(ERR_DROP, "SV_GetServerinfo: bufferSize == %i", size);
		char *buffer = (char *)P(1);
		if (sv.state == SS_GAME && sv.configstrings[CS_SERVERINFO])
			Y_strncpyz(buffer, sv.configstrings[CS_SERVERINFO], size);
		else
			Y_strncpyz(buffer, Cvar_InfoString(CVAR_SERVERINFO, nullptr), size);
		return 0;
	}
	case 23:
		SV_SetBrushModel((sharedEntity_t *)OPT(1), args[2] ? S(2) : nullptr);
		return 0;
	case 24:
	case 43:
		SV_Trace((trace_t *)W(1), V(2), OPTV(3), OPTV(4), V(5), A(args, 6), A(args, 7), n == 43);
		return 0;
	case 25:
		return SV_PointContents(V(1), A(args, 2));
	case 26:
		return SV_inPVS(V(1), V(2));
	case 27:
		return SV_inPVSIgnorePortals(V(1), V(2));
	case 28: {
		const svEntity_t *svEnt = SV_SvEntityForGentity((const sharedEntity_t *)OPT(1));
		if (svEnt->areanum2 != -1)
			CM_AdjustAreaPortalState(svEnt->areanum, svEnt->areanum2, A(args, 2) != 0);
		return 0;
	}
	case 29:
		return CM_AreasConnected(A(args, 1), A(args, 2));
	case 30:
		SV_LinkEntity((sharedEntity_t *)OPT(1));
		return 0;
	case 31:
		SV_UnlinkEntity((sharedEntity_t *)OPT(1));
		return 0;
	case 32: {
		const int maxcount = A(args, 4);
		VM_CheckArrayBounds(gvm, (unsigned)args[3], maxcount, sizeof(int));
		return SV_AreaEntities(V(1), V(2), (int *)P(3), maxcount);
	}
	case 33:
	case 44:
		return SV_EntityContact(V(1), V(2), (const sharedEntity_t *)OPT(3), n == 44);
	case 34:
		return SV_BotAllocateClient();
	case 35:
		SV_BotFreeClient(A(args, 1));
		return 0;
	case 36: {
		const int client = A(args, 1);
		if (client < 0 || client >= sv_maxclients->integer)
			Com_Error(ERR_DROP, "SV_GetUsercmd: bad clientNum:%i", client);
		memcpy(W(2), &svs.clients[client].lastUsercmd, sizeof(usercmd_t));
		return 0;
	}
	case 37:
		return SV_GetEntityToken(args);
	case 38:
		SV_TextBuffer(args, 3, 4);
		return FS_GetFileList(S(1), S(2), (char *)P(3), A(args, 4));
	case 39: {
		// The table holds 128 points a polygon: a larger count is refused before the points
		// are read.
		const int numPoints = A(args, 2);
		if (numPoints < 0 || numPoints > 128)
			return 0;
		VM_CheckArrayBounds(gvm, (unsigned)args[3], numPoints, sizeof(vec3_t));
		return BotImport_DebugPolygonCreate(A(args, 1), numPoints, (vec3_t *)(numPoints ? W(3) : OPTW(3)));
	}
	case 40:
		BotImport_DebugPolygonDelete(A(args, 1));
		return 0;
	case 41:
		return Com_RealTime((qtime_t *)OPTW(1));
	case 42:
		Sys_SnapVector(V(1));
		return 0;
	case 45:
		return FS_VM_SeekFile(A(args, 1), A(args, 2), (fsOrigin_t)A(args, 3), 1);

	case 100:
		BOUNDS(args[1], A(args, 3));
		memset(P(1), A(args, 2), (size_t)(unsigned)A(args, 3));
		return args[1];
	case 101:
		VM_CheckBounds2(gvm, (unsigned)args[1], (unsigned)args[2], (unsigned)A(args, 3));
		memmove(P(1), P(2), (size_t)(unsigned)A(args, 3));
		return args[1];
	case 102: {
		BOUNDS(args[1], A(args, 3));
		// The two may overlap: the source is measured first, then moved.
		const char *src = S(2);
		const size_t count = (size_t)(unsigned)A(args, 3);
		const size_t len = strnlen(src, count);
		char *dest = (char *)P(1);
		memmove(dest, src, len);
		memset(dest + len, 0, count - len);
		return args[1];
	}
	case 103:
		return FloatResult((float)sin((double)F(args, 1)));
	case 104:
		return FloatResult((float)cos((double)F(args, 1)));
	case 105:
		return FloatResult((float)atan2((double)F(args, 1), (double)F(args, 2)));
	case 106:
		return FloatResult((float)sqrt((double)F(args, 1)));
	case 107:
		MatrixMultiply((const float(*)[3])W(1), (const float(*)[3])W(2), (float(*)[3])W(3));
		return 0;
	case 108:
		AngleVectors(V(1), OPTV(2), OPTV(3), OPTV(4));
		return 0;
	case 109:
		PerpendicularVector(V(1), V(2));
		return 0;
	case 110:
		return FloatResult((float)floor((double)F(args, 1)));
	case 111:
		return FloatResult((float)ceil((double)F(args, 1)));
	case 112:
		BOUNDS(args[1], 12);
		return Com_sprintf((char *)P(1), 12, "%i", A(args, 2));
	case 113:
		BOUNDS(args[1], 48);
		return Com_sprintf((char *)P(1), 48, "%f", (double)F(args, 2));

	case 700: {
		BOUNDS(args[1], A(args, 2));
		if (!Y_stricmp(S(3), "SVF_SELF_PORTAL2_Y3E")) {
			if (A(args, 2) > 0)
				Y_strncpyz((char *)P(1), va("%i", SVF_SELF_PORTAL2), A(args, 2));
			return 1;
		}
		return 0;
	}
	default:
		if (SV_IsBotCall(n))
			return SV_BotSystemCall(args);
		Com_Error(ERR_DROP, "Bad game system trap: %ld", (long)args[0]);
	}
}

// The native module's way in: the number and 13 arguments, as an array.
intptr_t SV_DllSyscall(intptr_t arg, ...) {
	intptr_t args[14];
	args[0] = arg;
	va_list ap;
	va_start(ap, arg);
	for (int i = 1; i < 14; i++)
		args[i] = va_arg(ap, intptr_t);
	va_end(ap);
	return SV_GameSystemCalls(args);
}
