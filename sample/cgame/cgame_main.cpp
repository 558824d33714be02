// cgame_main.cpp: the sample client game as a native library (base/cgamex86_64.so). It is
// the same module as cgame.asm, in behaviour and in what it prints, so that the engine can
// be run and tested on either. At init it reads the game state and the map name of the
// server info, loads the map's clip model and world, registers the triangle model it draws
// for every entity and the bone and IQM models it draws beside it, the sample sounds, takes the display description and starts the sample
// music. Each frame it sets the sensitivity scale, takes the newest snapshot, runs every
// server command up to the snapshot's sequence, and draws: one entity per snapshot entity,
// then the view from the player state (its origin raised by the view height, its angles, a
// 90-degree field of view, the snapshot's area mask). Then the sound: every entity's
// position, the hum looping on the server game's marker, the hit on the marker each time
// it turns back, and the listener at the view. cg_sampleSound 0 (read at init) leaves the
// music and the sounds out. cg_sampleMarks 1 (read at init) marks the first room's floor:
// one mark-fragment request for a 32-unit square at (128, 200) projected down, its count
// printed ("sample cgame: marks N"), and each fragment drawn every frame as a polygon of
// the decal shader. No prediction. With cg_sampleLog 1 it prints each new
// snapshot ("sample cgame: snapshot N, M entities"), the player's origin when it changed,
// and the first word of each server command it runs.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "renderer/common/tr_types.h"
#include "shared/y_netstates.h"

namespace {

typedef intptr_t (*syscall_t)(intptr_t arg, ...);
syscall_t engineSyscall;

// The engine reads the number and 9 arguments of every call: each call passes all 9, so
// that nothing is read that the call did not put there.
intptr_t trap(intptr_t n, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0, intptr_t a4 = 0) {
	return engineSyscall(n, a1, a2, a3, a4, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0);
}

enum : int {
	CG_PRINT = 0, CG_CVAR_REGISTER = 3, CG_ARGV = 8, CG_CM_LOADMAP = 18, CG_S_STARTSOUND = 28,
	CG_S_CLEARLOOPINGSOUNDS = 30, CG_S_ADDLOOPINGSOUND = 31, CG_S_UPDATEENTITYPOSITION = 32, CG_S_RESPATIALIZE = 33,
	CG_S_REGISTERSOUND = 34, CG_S_STARTBACKGROUNDTRACK = 35, CG_R_LOADWORLDMAP = 36, CG_R_REGISTERMODEL = 37,
	CG_R_REGISTERSHADER = 39, CG_R_CLEARSCENE = 40, CG_R_ADDREFENTITYTOSCENE = 41, CG_R_ADDPOLYTOSCENE = 42,
	CG_CM_MARKFRAGMENTS = 27,
	CG_R_RENDERSCENE = 44, CG_GETGLCONFIG = 49, CG_GETGAMESTATE = 50, CG_GETCURRENTSNAPSHOTNUMBER = 51,
	CG_GETSNAPSHOT = 52, CG_GETSERVERCOMMAND = 53, CG_SETUSERCMDVALUE = 56, CG_SIN = 103, CG_COS = 104,
	CG_ATAN2 = 105, CG_INTEGER_TEXT = 109,
};

// The records the engine fills, as it lays them out.
struct vmCvar_t {
	int handle, modificationCount;
	float value;
	int integer;
	char string[256];
};
static_assert(sizeof(vmCvar_t) == 272, "cvar record");

struct gameState_t {
	int stringOffsets[1024];
	char stringData[16000];
	int dataCount;
};
static_assert(sizeof(gameState_t) == 20100, "game state");

struct glconfig_t {
	char strings[11264];
	int maxTextureSize, numTextureUnits, colorBits, depthBits, stencilBits, driverType, hardwareType;
	int deviceSupportsGamma, textureCompression, textureEnvAddAvailable, vidWidth, vidHeight;
	float windowAspect;
	int displayFrequency, isFullscreen, stereoEnabled, unused;
};
static_assert(sizeof(glconfig_t) == 11332 && offsetof(glconfig_t, vidWidth) == 11304, "display description");

struct snapshot_t {
	int snapFlags, ping, serverTime;
	byte areamask[32];
	playerState_t ps;
	int numEntities;
	entityState_t entities[256];
	int numServerCommands, serverCommandSequence;
};
static_assert(sizeof(snapshot_t) == 53772, "snapshot");

constexpr float DEG2RAD = 0.017453292f;  // pi / 180
constexpr float RAD2DEG2 = 114.59156f;   // 360 / pi: twice an angle, in degrees

constexpr int MARKER = 64;  // the server game's marker entity
constexpr int CHAN_AUTO = 0;

vmCvar_t cg_sampleLog;
vmCvar_t cg_sampleSound;
vmCvar_t cg_sampleMarks;
gameState_t g_gameState;
glconfig_t g_glconfig;
snapshot_t g_snap;
refEntity_t g_refent;
refdef_t g_refdef;
char g_mapname[64];
char g_mappath[80];
int g_model;
int g_boneModel, g_iqmModel;
int g_lastCommand;
int g_lastLogged = -1;
int g_loggedOrigin[3];
int g_hitSound, g_humSound;
bool g_markerSeen;
float g_markerX;
const float g_still[3] = {0, 0, 0};

// The marked floor: the mark's corners clockwise seen from above, its projection, and what
// came back, the points as polygon vertexes (white, texture coordinates 0).
constexpr int MARK_POINTS = 64, MARK_FRAGMENTS = 8;
const float g_markCorners[4][3] = {{112, 184, 8}, {112, 216, 8}, {144, 216, 8}, {144, 184, 8}};
const float g_markProjection[3] = {0, 0, -32};
float g_markPoints[MARK_POINTS][3];
markFragment_t g_markFragments[MARK_FRAGMENTS];
polyVert_t g_markVerts[MARK_POINTS];
int g_numMarks;
int g_markShader;

intptr_t FloatArg(float f) {
	int32_t bits;
	memcpy(&bits, &f, sizeof(bits));
	return bits;
}

float FloatResult(intptr_t r) {
	const int32_t bits = (int32_t)r;
	float f;
	memcpy(&f, &bits, sizeof(f));
	return f;
}

float Sin(float a) {
	return FloatResult(trap(CG_SIN, FloatArg(a)));
}

float Cos(float a) {
	return FloatResult(trap(CG_COS, FloatArg(a)));
}

void Print(const char *text) {
	trap(CG_PRINT, (intptr_t)text);
}

void PrintInt(int n) {
	char text[16];
	trap(CG_INTEGER_TEXT, (intptr_t)text, (intptr_t)n);
	Print(text);
}

// One field of an info string ("\key\value..."): at most 63 characters of it, up to the
// next backslash or the end; p moves to that delimiter.
void ReadField(const char **p, char *out) {
	int n = 0;
	const char *s = *p;
	while (*s && *s != '\\') {
		if (n < 63)
			out[n++] = *s;
		s++;
	}
	out[n] = '\0';
	*p = s;
}

// The value of key in an info string, "" when it has none.
void InfoValue(const char *info, const char *key, char *out) {
	char k[64], v[64];
	const char *p = info;
	for (;;) {
		if (*p == '\\')
			p++;
		if (!*p)
			break;
		ReadField(&p, k);
		if (*p == '\\')
			p++;
		ReadField(&p, v);
		if (!strcmp(k, key)) {
			strcpy(out, v);
			return;
		}
	}
	out[0] = '\0';
}

void AnglesToAxis(const float angles[3], float axis[3][3]) {
	const float sp = Sin(angles[0] * DEG2RAD), cp = Cos(angles[0] * DEG2RAD);
	const float sy = Sin(angles[1] * DEG2RAD), cy = Cos(angles[1] * DEG2RAD);
	const float sr = Sin(angles[2] * DEG2RAD), cr = Cos(angles[2] * DEG2RAD);
	axis[0][0] = cp * cy;
	axis[0][1] = cp * sy;
	axis[0][2] = -sp;
	axis[1][0] = sr * sp * cy - cr * sy;
	axis[1][1] = sr * sp * sy + cr * cy;
	axis[1][2] = sr * cp;
	axis[2][0] = cr * sp * cy + sr * sy;
	axis[2][1] = cr * sp * sy - sr * cy;
	axis[2][2] = cr * cp;
}

void MarkFloor(void) {
	g_numMarks = 0;
	if (!cg_sampleMarks.integer)
		return;
	g_markShader = (int)trap(CG_R_REGISTERSHADER, (intptr_t) "textures/lf/decal");
	g_numMarks = (int)engineSyscall(CG_CM_MARKFRAGMENTS, 4, (intptr_t)g_markCorners, (intptr_t)g_markProjection,
	                                MARK_POINTS, (intptr_t)g_markPoints, MARK_FRAGMENTS, (intptr_t)g_markFragments,
	                                (intptr_t)0, (intptr_t)0);
	memset(g_markVerts, 0, sizeof(g_markVerts));
	for (int i = 0; i < MARK_POINTS; i++) {
		memcpy(g_markVerts[i].xyz, g_markPoints[i], sizeof(g_markVerts[i].xyz));
		memset(g_markVerts[i].modulate, 255, sizeof(g_markVerts[i].modulate));
	}
	Print("sample cgame: marks ");
	PrintInt(g_numMarks);
	Print("\n");
}

void AddMarks(void) {
	for (int i = 0; i < g_numMarks; i++) {
		trap(CG_R_ADDPOLYTOSCENE, g_markShader, g_markFragments[i].numPoints,
		     (intptr_t)&g_markVerts[g_markFragments[i].firstPoint]);
	}
}

void Init(int serverCommandSequence) {
	trap(CG_CVAR_REGISTER, (intptr_t)&cg_sampleLog, (intptr_t) "cg_sampleLog", (intptr_t) "0", 0);
	trap(CG_CVAR_REGISTER, (intptr_t)&cg_sampleSound, (intptr_t) "cg_sampleSound", (intptr_t) "1", 0);
	trap(CG_CVAR_REGISTER, (intptr_t)&cg_sampleMarks, (intptr_t) "cg_sampleMarks", (intptr_t) "0", 0);
	g_lastCommand = serverCommandSequence;
	g_lastLogged = -1;
	g_markerSeen = false;
	trap(CG_GETGAMESTATE, (intptr_t)&g_gameState);
	InfoValue(g_gameState.stringData + g_gameState.stringOffsets[0], "mapname", g_mapname);
	snprintf(g_mappath, sizeof(g_mappath), "maps/%s.bsp", g_mapname);
	trap(CG_CM_LOADMAP, (intptr_t)g_mappath);
	trap(CG_R_LOADWORLDMAP, (intptr_t)g_mappath);
	g_model = (int)trap(CG_R_REGISTERMODEL, (intptr_t) "models/sample/entity.md3");
	g_boneModel = (int)trap(CG_R_REGISTERMODEL, (intptr_t) "models/lf/bones.mdr");
	g_iqmModel = (int)trap(CG_R_REGISTERMODEL, (intptr_t) "models/lf/joints.iqm");
	g_hitSound = (int)trap(CG_S_REGISTERSOUND, (intptr_t) "sound/feedback/hit.wav", 0);
	g_humSound = (int)trap(CG_S_REGISTERSOUND, (intptr_t) "sound/world/marker_hum.wav", 0);
	trap(CG_S_REGISTERSOUND, (intptr_t) "sound/misc/menu_click.wav", 0);
	trap(CG_GETGLCONFIG, (intptr_t)&g_glconfig);
	if (cg_sampleSound.integer)
		trap(CG_S_STARTBACKGROUNDTRACK, (intptr_t) "music/intro.ogg", (intptr_t) "music/loop.ogg");
	MarkFloor();
}

void RunServerCommands(void) {
	while (g_lastCommand < g_snap.serverCommandSequence) {
		g_lastCommand++;
		if (!trap(CG_GETSERVERCOMMAND, (intptr_t)g_lastCommand) || !cg_sampleLog.integer)
			continue;
		char word[64];
		trap(CG_ARGV, 0, (intptr_t)word, (intptr_t)sizeof(word));
		Print("sample cgame: server command ");
		Print(word);
		Print("\n");
	}
}

void AddEntities(void) {
	for (int i = 0; i < g_snap.numEntities; i++) {
		const entityState_t *es = &g_snap.entities[i];
		memset(&g_refent, 0, sizeof(g_refent));
		g_refent.hModel = g_model;
		g_refent.axis[0][0] = g_refent.axis[1][1] = g_refent.axis[2][2] = 1.0f;
		for (int k = 0; k < 3; k++)
			g_refent.origin[k] = es->pos.trBase[k];
		trap(CG_R_ADDREFENTITYTOSCENE, (intptr_t)&g_refent);
		// The bone model 32 units to its left, the IQM model 32 to its right.
		g_refent.hModel = g_boneModel;
		g_refent.origin[1] += 32.0f;
		trap(CG_R_ADDREFENTITYTOSCENE, (intptr_t)&g_refent);
		g_refent.hModel = g_iqmModel;
		g_refent.origin[1] -= 64.0f;
		trap(CG_R_ADDREFENTITYTOSCENE, (intptr_t)&g_refent);
	}
}

void RenderView(int serverTime) {
	memset(&g_refdef, 0, sizeof(g_refdef));
	g_refdef.width = g_glconfig.vidWidth;
	g_refdef.height = g_glconfig.vidHeight;
	g_refdef.fov_x = 90.0f;
	g_refdef.fov_y = FloatResult(trap(CG_ATAN2, FloatArg((float)g_refdef.height), FloatArg((float)g_refdef.width))) *
	                 RAD2DEG2;
	for (int k = 0; k < 3; k++)
		g_refdef.vieworg[k] = g_snap.ps.origin[k];
	g_refdef.vieworg[2] += (float)g_snap.ps.viewheight;
	AnglesToAxis(g_snap.ps.viewangles, g_refdef.viewaxis);
	g_refdef.time = serverTime;
	memcpy(g_refdef.areamask, g_snap.areamask, sizeof(g_refdef.areamask));
	trap(CG_R_RENDERSCENE, (intptr_t)&g_refdef);
}

// The frame's loops are added again each frame; the marker moves forward along x and jumps
// back to its start, and that jump is its turn.
void UpdateSound(void) {
	if (!cg_sampleSound.integer)
		return;
	trap(CG_S_CLEARLOOPINGSOUNDS, 0);
	for (int i = 0; i < g_snap.numEntities; i++) {
		entityState_t *es = &g_snap.entities[i];
		trap(CG_S_UPDATEENTITYPOSITION, es->number, (intptr_t)es->pos.trBase);
		if (es->number != MARKER)
			continue;
		trap(CG_S_ADDLOOPINGSOUND, MARKER, (intptr_t)es->pos.trBase, (intptr_t)g_still, g_humSound);
		if (g_markerSeen && es->pos.trBase[0] < g_markerX)
			trap(CG_S_STARTSOUND, 0, MARKER, CHAN_AUTO, g_hitSound);
		g_markerX = es->pos.trBase[0];
		g_markerSeen = true;
	}
	trap(CG_S_UPDATEENTITYPOSITION, g_snap.ps.clientNum, (intptr_t)g_refdef.vieworg);
	trap(CG_S_RESPATIALIZE, g_snap.ps.clientNum, (intptr_t)g_refdef.vieworg, (intptr_t)g_refdef.viewaxis, 0);
}

void Log(int snapNum) {
	if (!cg_sampleLog.integer || snapNum == g_lastLogged)
		return;
	g_lastLogged = snapNum;
	Print("sample cgame: snapshot ");
	PrintInt(snapNum);
	Print(", ");
	PrintInt(g_snap.numEntities);
	Print(" entities\n");
	bool moved = false;
	for (int k = 0; k < 3; k++) {
		const int o = (int)g_snap.ps.origin[k];
		if (o != g_loggedOrigin[k])
			moved = true;
		g_loggedOrigin[k] = o;
	}
	if (!moved)
		return;
	Print("sample cgame: origin ");
	for (int k = 0; k < 3; k++) {
		PrintInt(g_loggedOrigin[k]);
		Print(k < 2 ? " " : "\n");
	}
}

void DrawActiveFrame(int serverTime) {
	trap(CG_SETUSERCMDVALUE, 0, FloatArg(1.0f));
	int snapNum, snapTime;
	trap(CG_GETCURRENTSNAPSHOTNUMBER, (intptr_t)&snapNum, (intptr_t)&snapTime);
	if (!trap(CG_GETSNAPSHOT, (intptr_t)snapNum, (intptr_t)&g_snap))
		return;
	RunServerCommands();
	trap(CG_R_CLEARSCENE);
	AddEntities();
	AddMarks();
	RenderView(serverTime);
	UpdateSound();
	Log(snapNum);
}

enum : int {
	CG_INIT = 0, CG_SHUTDOWN = 1, CG_CONSOLE_COMMAND = 2, CG_DRAW_ACTIVE_FRAME = 3, CG_CROSSHAIR_PLAYER = 4,
	CG_LAST_ATTACKER = 5, CG_KEY_EVENT = 6, CG_MOUSE_EVENT = 7, CG_EVENT_HANDLING = 8
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void dllEntry(syscall_t syscallptr) {
	engineSyscall = syscallptr;
}

extern "C" __attribute__((visibility("default"))) intptr_t vmMain(int command, int arg0, int arg1, int arg2) {
	switch (command) {
	case CG_INIT:
		Init(arg1);
		return 0;
	case CG_DRAW_ACTIVE_FRAME:
		DrawActiveFrame(arg0);
		return 0;
	case CG_CROSSHAIR_PLAYER:
	case CG_LAST_ATTACKER:
		return -1;
	case CG_KEY_EVENT:
		if (cg_sampleLog.integer) {
			Print("sample cgame: key ");
			PrintInt(arg0);
			Print(" ");
			PrintInt(arg1);
			Print("\n");
		}
		return 0;
	default:
		return 0;
	}
}
