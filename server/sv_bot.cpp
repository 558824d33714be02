// sv_bot.cpp: the server's side of the bot library. It registers the bot cvars, hands the
// library its 23 engine services and keeps the library's export table (bound once at
// start), sets the library up and shuts it down when the game module asks, gives bots
// client slots without a network, feeds them their reliable commands and snapshot
// entities, runs the module's bot AI frame, and keeps the debug polygons and lines that
// the library and the module draw. The game module's calls into all of this are in
// sv_bot_calls.cpp.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "botlib/botlib.h"
#include "collision/cm_public.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/memory.h"
#include "filesystem/files.h"
#include "platform/sys.h"
#include "server/server.h"

botlib_export_t *botlib_export;

namespace {

constexpr int MAX_DEBUGPOLYGONS_POINTS = 128;

struct bot_debugpoly_t {
	int inuse;
	int color;
	int numPoints;
	vec3_t points[MAX_DEBUGPOLYGONS_POINTS];
};

bot_debugpoly_t *debugpolygons;
int bot_maxdebugpolys;

cvar_t *bot_debug, *bot_reachability, *bot_groundonly, *bot_highlightarea;

// A polygon or line number the table has: others are ignored, whoever passes them.
bot_debugpoly_t *SV_BotDebugPoly(int id) {
	if (!debugpolygons || id < 0 || id >= bot_maxdebugpolys)
		return nullptr;
	return &debugpolygons[id];
}

// ---- The import services -------------------------------------------------------------------------

void BotImport_Print(int type, const char *fmt, ...) {
	char str[2048];
	va_list ap;
	va_start(ap, fmt);
	Y_vsnprintf(str, sizeof(str), fmt, ap);
	va_end(ap);
	switch (type) {
	case PRT_MESSAGE:
		Com_Printf("%s", str);
		break;
	case PRT_WARNING:
		Com_Printf("^EWARNING: ^D%s", str);
		break;
	case PRT_ERROR:
		Com_Printf(S_COLOR_RED "Error: %s", str);
		break;
	case PRT_FATAL:
		Com_Printf(S_COLOR_RED "Fatal: %s", str);
		break;
	case PRT_EXIT:
		Com_Error(ERR_DROP, S_COLOR_RED "Exit: %s", str);
	default:
		Com_Printf("unknown print type\n");
		break;
	}
}

void BotImport_CopyTrace(bsp_trace_t *bsptrace, const trace_t *trace) {
	bsptrace->allsolid = trace->allsolid;
	bsptrace->startsolid = trace->startsolid;
	bsptrace->fraction = trace->fraction;
	VectorCopy(trace->endpos, bsptrace->endpos);
	VectorCopy(trace->plane.normal, bsptrace->plane.normal);
	bsptrace->plane.dist = trace->plane.dist;
	bsptrace->plane.type = trace->plane.type;
	bsptrace->plane.signbits = trace->plane.signbits;
	bsptrace->exp_dist = 0;
	bsptrace->sidenum = 0;
	bsptrace->surface.flags = trace->surfaceFlags;
	bsptrace->surface.value = 0;
	bsptrace->contents = 0;
	bsptrace->ent = trace->entityNum;
}

void BotImport_Trace(bsp_trace_t *bsptrace, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int passent,
                     int contentmask) {
	trace_t trace;
	SV_Trace(&trace, start, mins, maxs, end, passent, contentmask, 0);
	BotImport_CopyTrace(bsptrace, &trace);
}

void BotImport_EntityTrace(bsp_trace_t *bsptrace, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int entnum,
                           int contentmask) {
	trace_t trace;
	SV_ClipToEntity(&trace, start, mins, maxs, end, entnum, contentmask, 0);
	BotImport_CopyTrace(bsptrace, &trace);
}

int BotImport_PointContents(vec3_t point) {
	return SV_PointContents(point, -1);
}

int BotImport_inPVS(vec3_t p1, vec3_t p2) {
	return SV_inPVS(p1, p2);
}

char *BotImport_BSPEntityData(void) {
	return CM_EntityString();
}

void BotImport_BSPModelMinsMaxsOrigin(int modelnum, vec3_t angles, vec3_t outmins, vec3_t outmaxs, vec3_t origin) {
	vec3_t mins = {0, 0, 0}, maxs = {0, 0, 0};
	// A map entity may name a model the map does not have: an empty box, not a drop error
	// in the middle of the library's work.
	if (modelnum < 0 || modelnum >= CM_NumInlineModels())
		Com_Printf(S_COLOR_YELLOW "WARNING: bot library asked for the bounds of model %i, the map has %i\n", modelnum,
		           CM_NumInlineModels());
	else
		CM_ModelBounds(CM_InlineModel(modelnum), mins, maxs);
	if (angles && (angles[0] || angles[1] || angles[2])) {
		const float max = RadiusFromBounds(mins, maxs);
		for (int i = 0; i < 3; i++) {
			mins[i] = -max;
			maxs[i] = max;
		}
	}
	if (outmins)
		VectorCopy(mins, outmins);
	if (outmaxs)
		VectorCopy(maxs, outmaxs);
	if (origin)
		VectorClear(origin);
}

// Runs a command for a bot only: the library passes on numbers the game module chose, and
// a module must not make a human client (or an empty slot) run a command.
void BotClientCommand(int client, const char *command) {
	if (client < 0 || client >= sv_maxclients->integer || svs.clients[client].state == CS_FREE ||
	    svs.clients[client].remoteAddress.type != NA_BOT) {
		Com_Printf("BotClientCommand: client %i is not a bot\n", client);
		return;
	}
	SV_ExecuteClientCommand(&svs.clients[client], command);
}

void *BotImport_GetMemory(int size) {
	return Z_TagMalloc(size, TAG_BOTLIB);
}

void BotImport_FreeMemory(void *ptr) {
	Z_Free(ptr);
}

void *BotImport_HunkAlloc(int size) {
	if (Hunk_CheckMark())
		Com_Error(ERR_DROP, "SV_Bot_HunkAlloc: Alloc with marks already set");
	return Hunk_Alloc(size, h_high);
}

}  // namespace

int BotImport_DebugPolygonCreate(int color, int numPoints, vec3_t *points) {
	if (!debugpolygons || bot_maxdebugpolys < 2)
		return 0;
	// The entry holds 128 points: more, or a count below zero, is refused.
	if (numPoints < 0 || numPoints > MAX_DEBUGPOLYGONS_POINTS || (numPoints && !points))
		return 0;
	int i;
	for (i = 1; i < bot_maxdebugpolys; i++)
		if (!debugpolygons[i].inuse)
			break;
	if (i >= bot_maxdebugpolys)
		return 0;
	bot_debugpoly_t *poly = &debugpolygons[i];
	poly->inuse = 1;
	poly->color = color;
	poly->numPoints = numPoints;
	if (numPoints)
		memcpy(poly->points, points, (size_t)numPoints * sizeof(vec3_t));
	return i;
}

void BotImport_DebugPolygonDelete(int id) {
	bot_debugpoly_t *poly = SV_BotDebugPoly(id);
	if (poly)
		poly->inuse = 0;
}

namespace {

int BotImport_DebugLineCreate(void) {
	vec3_t points[1];
	return BotImport_DebugPolygonCreate(0, 0, points);
}

void BotImport_DebugLineDelete(int line) {
	BotImport_DebugPolygonDelete(line);
}

void BotImport_DebugLineShow(int line, vec3_t start, vec3_t end, int color) {
	bot_debugpoly_t *poly = SV_BotDebugPoly(line);
	if (!poly)
		return;
	vec3_t dir, cross;
	VectorSubtract(end, start, dir);
	VectorNormalize(dir);
	if (dir[2] > 0.99f || dir[2] < -0.99f) {
		VectorSet(cross, 1, 0, 0);
	} else {
		VectorSet(cross, dir[1], -dir[0], 0);
		VectorNormalize(cross);
	}
	VectorMA(start, 2, cross, poly->points[0]);
	VectorMA(start, -2, cross, poly->points[1]);
	VectorMA(end, -2, cross, poly->points[2]);
	VectorMA(end, 2, cross, poly->points[3]);
	poly->numPoints = 4;
	poly->color = color;
	poly->inuse = 1;
}

// The bot cvars, in the order the library's users expect to find them.
struct botCvarDef_t {
	const char *name;
	const char *value;
	int flags;
};
constexpr botCvarDef_t botCvars[] = {
    {"bot_developer", "0", CVAR_CHEAT},     {"bot_debug", "0", CVAR_CHEAT},
    {"bot_maxDebugPolys", "2", 0},          {"bot_groundOnly", "1", 0},
    {"bot_reachability", "0", 0},           {"bot_visualizeJumppads", "0", CVAR_CHEAT},
    {"bot_forceClustering", "0", 0},        {"bot_forceReachability", "0", 0},
    {"bot_forceWrite", "0", 0},             {"bot_aasOptimize", "0", 0},
    {"bot_saveRoutingCache", "0", 0},       {"bot_thinkTime", "100", 0},
    {"bot_reloadCharacters", "0", 0},       {"bot_testIChat", "0", 0},
    {"bot_testRChat", "0", 0},              {"bot_testSolid", "0", CVAR_CHEAT},
    {"bot_testClusters", "0", CVAR_CHEAT},  {"bot_fastChat", "0", 0},
    {"bot_noChat", "0", 0},                 {"bot_pause", "0", CVAR_CHEAT},
    {"bot_report", "0", CVAR_CHEAT},        {"bot_grapple", "0", 0},
    {"bot_rocketJump", "1", 0},             {"bot_challenge", "0", 0},
    {"bot_minPlayers", "0", 0},             {"bot_interbreedChar", "", CVAR_CHEAT},
    {"bot_interbreedBots", "10", CVAR_CHEAT}, {"bot_interbreedCycle", "20", CVAR_CHEAT},
    {"bot_interbreedWrite", "", CVAR_CHEAT},
};

}  // namespace

// ---- Binding, set-up and shutdown -------------------------------------------------------------------

void SV_BotInitCvars(void) {
	Cvar_Get("bot_enable", "1", 0, nullptr, nullptr, CV_INTEGER);
	for (const botCvarDef_t &def : botCvars)
		Cvar_Get(def.name, def.value, def.flags, nullptr, nullptr, def.value[0] ? CV_INTEGER : CV_NONE);
}

void SV_BotInitBotLib(void) {
	if (debugpolygons)
		Z_Free(debugpolygons);
	debugpolygons = nullptr;
	bot_maxdebugpolys = Cvar_VariableIntegerValue("bot_maxDebugPolys");
	// A table whose size the zone cannot even count is refused rather than wrapped.
	if (bot_maxdebugpolys > 0x7fffffff / (int)sizeof(bot_debugpoly_t)) {
		Com_Printf("bot_maxDebugPolys %i is too large: no debug polygons\n", bot_maxdebugpolys);
		bot_maxdebugpolys = 0;
	}
	if (bot_maxdebugpolys > 0)
		debugpolygons = (bot_debugpoly_t *)Z_Malloc((int)sizeof(bot_debugpoly_t) * bot_maxdebugpolys);
	else
		bot_maxdebugpolys = 0;

	botlib_import_t botlib_import;
	botlib_import.Print = BotImport_Print;
	botlib_import.Trace = BotImport_Trace;
	botlib_import.EntityTrace = BotImport_EntityTrace;
	botlib_import.PointContents = BotImport_PointContents;
	botlib_import.inPVS = BotImport_inPVS;
	botlib_import.BSPEntityData = BotImport_BSPEntityData;
	botlib_import.BSPModelMinsMaxsOrigin = BotImport_BSPModelMinsMaxsOrigin;
	botlib_import.BotClientCommand = BotClientCommand;
	botlib_import.GetMemory = BotImport_GetMemory;
	botlib_import.FreeMemory = BotImport_FreeMemory;
	botlib_import.AvailableMemory = Z_AvailableMemory;
	botlib_import.HunkAlloc = BotImport_HunkAlloc;
	botlib_import.FS_FOpenFile = FS_FOpenFileByMode;
	botlib_import.FS_Read = FS_Read;
	botlib_import.FS_Write = FS_Write;
	botlib_import.FS_FCloseFile = FS_FCloseFile;
	botlib_import.FS_Seek = FS_Seek;
	botlib_import.DebugLineCreate = BotImport_DebugLineCreate;
	botlib_import.DebugLineDelete = BotImport_DebugLineDelete;
	botlib_import.DebugLineShow = BotImport_DebugLineShow;
	botlib_import.DebugPolygonCreate = BotImport_DebugPolygonCreate;
	botlib_import.DebugPolygonDelete = BotImport_DebugPolygonDelete;
	botlib_import.MilliSeconds = Sys_Milliseconds;
	botlib_export = GetBotLibAPI(BOTLIB_API_VERSION, &botlib_import);
}

int SV_BotLibSetup(void) {
	if (!gvm_bot_enable)
		return 0;
	if (!botlib_export) {
		Com_Printf(S_COLOR_RED "Error: SV_BotLibSetup without SV_BotInitBotLib\n");
		return -1;
	}
	return botlib_export->Export_BotLibSetup();
}

int SV_BotLibShutdown(void) {
	if (!botlib_export)
		return -1;
	return botlib_export->Export_BotLibShutdown();
}

// ---- Debug drawing ----------------------------------------------------------------------------------

void BotDrawDebugPolygons(void (*drawPoly)(int color, int numPoints, float *points)) {
	if (!debugpolygons || !drawPoly)
		return;
	if (!bot_debug)
		bot_debug = Cvar_Get("bot_debug", "0", 0);
	if (gvm_bot_enable && bot_debug->integer && botlib_export) {
		if (!bot_reachability)
			bot_reachability = Cvar_Get("bot_reachability", "0", 0);
		if (!bot_groundonly)
			bot_groundonly = Cvar_Get("bot_groundOnly", "1", 0);
		if (!bot_highlightarea)
			bot_highlightarea = Cvar_Get("bot_highlightarea", "0", 0);
		botlib_export->Export_BotLibVarSet("bot_highlightarea", bot_highlightarea->string);
		int parm0 = 0;
		vec3_t origin = {0, 0, 0}, angles = {0, 0, 0};
		// Client slot 0 may have no game entity (no map, or nobody in it): zero vectors then.
		if (svs.clients && sv_maxclients->integer > 0) {
			const client_t *cl = &svs.clients[0];
			if (cl->lastUsercmd.buttons & 1)
				parm0 |= 1;
			if (cl->gentity) {
				VectorCopy(cl->gentity->r.currentOrigin, origin);
				VectorCopy(cl->gentity->r.currentAngles, angles);
			}
		}
		if (bot_reachability->integer)
			parm0 |= 2;
		if (bot_groundonly->integer)
			parm0 |= 4;
		botlib_export->BotExportTest(parm0, nullptr, origin, angles);
	}
	for (int i = 0; i < bot_maxdebugpolys; i++) {
		bot_debugpoly_t *poly = &debugpolygons[i];
		if (poly->inuse)
			drawPoly(poly->color, poly->numPoints, (float *)poly->points);
	}
}

// ---- Bot slots ---------------------------------------------------------------------------------------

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
	cl->netchan.remoteAddress.type = NA_BOT;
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

// The entities of the snapshot built for the bot in the last sending pass (a bot is given
// its snapshot instead of a message).
int SV_BotGetSnapshotEntity(int client, int sequence) {
	const client_t *cl = &svs.clients[client];
	const clientSnapshot_t *frame = &cl->frames[cl->netchan.outgoingSequence & PACKET_MASK];
	// A snapshot whose shared frame is no longer stored (a previous map's) lists nothing.
	if (sequence < 0 || sequence >= frame->num_entities || sequence >= MAX_ENTITIES_IN_SNAPSHOT ||
	    frame->frameNum < svs.lastValidFrame || !frame->ents[sequence])
		return -1;
	return frame->ents[sequence]->number;
}

// The module's bot AI frame.
void SV_BotFrame(int time) {
	if (!gvm_bot_enable || !gvm)
		return;
	VM_Call(gvm, 1, 10, time);
}
