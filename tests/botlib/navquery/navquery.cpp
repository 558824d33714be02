// navquery: a test host for the bot library's navigation. It loads one map into the clip map
// and the server's empty world, binds the library through the server's own import table
// (traces, contents and visibility over the collision model, files through the file
// system), sets the library up, loads the map's navigation file and answers one query per
// line of standard input, so that tests and people can probe navigation data without a
// game.
//
//     navquery [--home DIR] [--set NAME VALUE]... MAP.bsp
//
// MAP.bsp, and MAP.aas beside it when there is one, are copied into a temporary game folder
// (as maps/<name>.bsp and .aas) that is removed on exit; it is the base path, and the home
// path too unless --home names another (where the completed navigation file and the files
// write makes are left, under base/). The library variable sv_mapChecksum is set to the
// map's checksum first, then the --set library variables. What the library
// prints comes out as it is printed (colour codes removed), then "load CODE" with the map
// load's result code. Queries:
//     info                  loaded L initialized I version V checksum C and the record
//                           count of every lump by name (version: the file's, 0 without one)
//     write FILE            writes the navigation data to the game path FILE: 1 or 0
//     frame TIME            one library frame at TIME seconds: its result code
//     complete              library frames, 0.05 s apart, until the world is initialised
//                           (reachabilities and clusters computed, the file written when it
//                           lacked them): the number of frames it took
//     reach A               the reachabilities leaving area A: their count, then for each
//                           " | dest D type T time M start X Y Z end X Y Z face F edge E"
//     entity N KEY          1 and the key's value, or 0 (entity N of the map's entity text)
//     area X Y Z            the area at the point (0 in solid)
//     presence X Y Z        the presence types that fit at the point (1 in solid)
//     trace X1 Y1 Z1 X2 Y2 Z2 PRESENCE [PASSENT]
//                           a box trace through the areas (PASSENT -1, the default, tests no
//                           entities): "startsolid S fraction F end X Y Z ent E lastarea L
//                           area A plane P"
//     lineareas X1 Y1 Z1 X2 Y2 Z2 MAX
//                           the areas the line crosses: their count, then "AREA X Y Z" for
//                           each with the point where the line enters it (MAX at most 1024)
//     boxareas X1 Y1 Z1 X2 Y2 Z2 MAX
//                           the areas the box touches: their count, then each area
//     areainfo A            the area's record: "SIZE contents C flags F presence P cluster K
//                           mins X Y Z maxs X Y Z center X Y Z", or "0" when refused
//     bestarea X Y Z X1 Y1 Z1 X2 Y2 Z2
//                           the area an item at the point with that box counts as lying in,
//                           and its goal point: "AREA goal X Y Z"
//     padarea X Y Z X1 Y1 Z1 X2 Y2 Z2
//                           the jump-pad area whose push reaches the box around the point
//                           (0: none)
//     link N X1 Y1 Z1 X2 Y2 Z2 X Y Z [MODEL]
//                           entity N at that origin, in the server's world and passed to the
//                           library as a game passes its entities: the update's result code.
//                           A box with that box (the server's traces see it as a body, which
//                           the library's traces pass), or with MODEL the map's inline model
//                           of that number, a mover whose brushes block them
//     predict X Y Z VX VY VZ CMDX CMDY CMDZ FRAMES FRAMETIME EVENTS [ENTITY]
//                           a movement prediction through export slot 21 of a standing
//                           player at the origin (on the ground when the ground test at 0.25
//                           above it, where the prediction starts, says so) with that velocity and the command for every frame, at most
//                           FRAMES frames, stop events EVENTS (a number), the traces passing
//                           ENTITY (-1, the default, tests no entities): "RESULT stop E end X Y
//                           Z area A frame F velocity X Y Z presence P contents C areas N
//                           A1 .. AN", the areas the path crosses from frame end to frame end
//     movedir X Y Z VX VY VZ DX DY DZ SPEED TYPE FLAGS
//                           one move in a direction (export slot 104) of client 0, entity 1
//                           standing at the origin with that velocity, think time 0.1 and
//                           the move flags FLAGS given: "RESULT actions A speed S dir X Y Z
//                           moveflags M", the input read back (then cleared) and the state's
//                           flags after the move
//     gap X Y Z DX DY DZ    the distance to a drop ahead along the direction
//     blocked X Y Z DX DY DZ
//                           the blocking test along the direction, the ground checked, for
//                           a standing bot (entity 1): "blocked B entity E flags F"
//     travel FINISH TYPE SX SY SZ EX EY EZ DEST X Y Z VX VY VZ PITCH YAW FLAGS REACHAREA JUMPREACH
//                           one step of the travel handler (FINISH 1: the finish handler) of
//                           a reachability of that type from S to E into area DEST, number 1,
//                           for the bot as movedir sets it up with the view, the move flags,
//                           the area the reachability was chosen in (-1: the bot's) and the
//                           jump reachability: "flags F movedir X Y Z view P Y R weapon W
//                           blocked B | actions A speed S dir X Y Z view P Y R weapon W |
//                           jumpreach J", the result, the input read back (then cleared) and
//                           the state's field; "none" for a type without that handler
//     walk X Y Z DX DY DZ SPEED FRAMES
//                           a bot's game loop for FRAMES frames of 0.1 s: each refreshes the
//                           move state from the bot's origin and velocity (on the ground as
//                           the ground test says), moves in the direction, reads the input
//                           back and applies it with one frame of movement prediction (a jump
//                           as an upward command), then resets the input: "end X Y Z area A
//                           refused R jumps J lowest Z", the moves refused and jumps made, and
//                           the lowest height the bot reached
//     jumprunstart SX SY SZ EX EY EZ
//                           where the run-up of a jump from S to E starts: "X Y Z"
//     route A X Y Z GOAL FLAGS
//                           the route from the point in area A to area GOAL under the travel
//                           flags: "time T reach R dest D" (T 0: no route; R the first
//                           reachability's number, D its destination)
//     predictroute A X Y Z GOAL FLAGS MAXAREAS MAXTIME STOPEVENT STOPCONTENTS STOPTRAVEL STOPAREA
//                           a route prediction through export slot 18: "RESULT stop E area A
//                           contents C travelflags F time T end X Y Z"
//     enable A 0|1          enables or disables area A for routing: whether it was enabled
//     caches                the live routing caches: "area N portal M bytes B"
//     randomgoal A X Y Z    a random goal from area A (default travel flags): "0", or
//                           "1 area G goal X Y Z time T" with the time from the point to it
//     hide A X Y Z ENEMYAREA EX EY EZ FLAGS
//                           the hide area from the point in area A away from the enemy at
//                           EX EY EZ in ENEMYAREA (0: none)
//     altgoals START GOAL FLAGS MAX TYPE
//                           alternative route goals from area START's centre to area GOAL
//                           (export slot 19): their count, then for each " | area A origin X
//                           Y Z start S goal G extra E"
// Floats print with 9 significant digits, so that they read back exactly.
// A malformed query answers "error <reason>"; a drop error raised by a query answers
// "error <message>" and the host goes on. A map the collision model refuses prints its
// message and exits 2; a bad command line exits 1.
//
// Engine code runs between a setjmp and the drop errors that unwind to it, so the query path
// keeps to plain arrays; only start-up and clean-up use the standard library.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "botlib/be_aas.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_file.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_ai_move_ground.h"
#include "botlib/be_ai_move_travel.h"
#include "botlib/botlib.h"
#include "bot_loop.h"
#include "collision/cm_public.h"
#include "core/common.h"
#include "core/cvar.h"
#include "query_host.h"
#include "filesystem/files.h"
#include "server/server.h"

namespace {

char g_print[65536];

// Library and engine prints, without colour codes, in order with the answers.
void PrintOut(const char *text) {
	for (const char *p = text; *p; p++) {
		if (*p == '^' && p[1] && p[1] != '^') {
			p++;
			continue;
		}
		fputc(*p, stdout);
	}
}

void Flush() {
	Com_EndRedirect();
	Com_BeginRedirect(g_print, sizeof(g_print), PrintOut);
	fflush(stdout);
}

std::string g_root;
std::string g_home;  // empty: the temporary folder
char g_mapName[MAX_QPATH];

// The game folder with the map and its navigation file under maps/; fills g_mapName.
std::string PrepareGameFolder(const char *mapPath) {
	g_root = lftest::MakeQueryGameFolder("lf-navquery-");
	std::filesystem::path path(mapPath);
	const std::string stem = path.stem().string();
	Y_strncpyz(g_mapName, stem.c_str(), sizeof(g_mapName));
	std::error_code ec;
	// Missing files are left for the loaders to report.
	std::filesystem::copy_file(path, g_root + "/base/maps/" + stem + ".bsp", ec);
	std::filesystem::copy_file(path.replace_extension(".aas"), g_root + "/base/maps/" + stem + ".aas", ec);
	// The library's set-up reads a weapon configuration: one weapon with its projectile.
	std::filesystem::create_directories(g_root + "/base/botfiles", ec);
	std::ofstream(g_root + "/base/botfiles/weapons.c")
	    << "weaponinfo { number 1 name \"gun\" projectile \"pellet\" }\nprojectileinfo { name \"pellet\" }\n";
	return "maps/" + stem + ".bsp";
}

sharedEntity_t g_entities[MAX_GENTITIES];  // no game: every entity is empty

void StartEngine() {
	// The engine's start-up lines are not the library's: they go nowhere.
	Com_BeginRedirect(g_print, sizeof(g_print), [](const char *) {});
	lftest::StartQueryEngine(g_root, g_home);
	sv_maxclients = Cvar_Get("sv_maxClients", "1", 0);
	sv_fps = Cvar_Get("sv_fps", "20", 0);
	SV_BotInitCvars();
	SV_BotInitBotLib();
	Com_EndRedirect();
	Com_BeginRedirect(g_print, sizeof(g_print), PrintOut);
}

// ---- Queries ------------------------------------------------------------------------------

using lftest::ExpectFields;
using lftest::query_t;
using lftest::queryReason;

// The version on disk of the loaded navigation file: 0 without one.
int FileVersion() {
	if (!aasworld.loaded)
		return 0;
	fileHandle_t f;
	FS_FOpenFileRead(aasworld.filename, &f, true);
	int head[2] = {0, 0};
	if (f) {
		FS_Read(head, sizeof(head), f);
		FS_FCloseFile(f);
	}
	return LittleLong(head[1]);
}

void Info() {
	const int version = FileVersion();
	Flush();
	printf("loaded %d initialized %d version %d checksum %d", aasworld.loaded, aasworld.initialized, version,
	       aasworld.bspchecksum);
	for (int lump = 0; lump < AAS_LUMPS; lump++) {
		char name[32];
		Y_strncpyz(name, AAS_LumpName(lump), sizeof(name));
		for (char *p = name; *p; p++)
			if (*p == ' ')
				*p = '_';
		int count;
		AAS_LumpData(lump, &count);
		printf(" %s %d", name, count);
	}
	printf("\n");
}

void Vec(const float *v) {
	printf("%.9g %.9g %.9g", v[0], v[1], v[2]);
}

// An entity in the server's world (so that the library's traces against it see what a
// game's entity shows them) and in the library's.
bool Link(query_t *q) {
	int ent, model = 0;
	float f[9];
	if (q->count != 11 && q->count != 12) {
		snprintf(queryReason, sizeof(queryReason), "link takes 10 or 11 fields, got %i", q->count - 1);
		return false;
	}
	if (!lftest::ParseInt(q->words[1], &ent) || !lftest::ParseFloats(q, 2, 9, f) ||
	    (q->count == 12 && !lftest::ParseInt(q->words[11], &model)))
		return false;
	bot_entitystate_t state;
	memset(&state, 0, sizeof(state));
	VectorCopy(f, state.mins);
	VectorCopy(f + 3, state.maxs);
	VectorCopy(f + 6, state.origin);
	VectorCopy(f + 6, state.old_origin);
	state.solid = model ? 3 : 2;  // an inline model, or a box
	state.modelindex = model;
	if (ent >= 0 && ent < MAX_GENTITIES) {
		sharedEntity_t *gent = &g_entities[ent];
		SV_UnlinkEntity(gent);
		memset(gent, 0, sizeof(*gent));
		gent->s.number = ent;
		gent->r.ownerNum = ENTITYNUM_NONE;  // owned by no one, as a game spawns it
		VectorCopy(f + 6, gent->r.currentOrigin);
		if (model) {
			// As the game's brush model call makes a mover.
			gent->s.modelindex = model;
			CM_ModelBounds(CM_InlineModel(model), gent->r.mins, gent->r.maxs);
			gent->r.bmodel = 1;
			gent->r.contents = -1;
		} else {
			VectorCopy(f, gent->r.mins);
			VectorCopy(f + 3, gent->r.maxs);
			gent->r.contents = 0x2000000;  // a body, as the game's players are
		}
		SV_LinkEntity(gent);
	}
	const int code = botlib_export->Export_BotLibUpdateEntity(ent, &state);
	Flush();
	printf("%d\n", code);
	return true;
}

constexpr int MAX_LISTED = 1024;

// The areas a predicted path crosses. Its frame ends are found by predicting again with the
// frame limit at each frame before the one it stopped in, which runs the same frames.
int PathAreas(int ent, vec3_t origin, int onground, vec3_t velocity, vec3_t cmd, int frames, float frametime,
              int events, const aas_clientmove_t *last, int *areas, int max) {
	vec3_t from;
	VectorCopy(origin, from);
	from[2] += 0.25f;
	int count = 0;
	for (int k = 1;; k++) {
		aas_clientmove_t move;
		const aas_clientmove_t *at = last;
		if (k <= last->frames && k < frames) {
			botlib_export->AAS_PredictClientMovement(&move, ent, origin, PRESENCE_NORMAL, onground, velocity, cmd,
			                                         frames, k, frametime, events, 0, 0);
			at = &move;
		}
		int crossed[32];
		vec3_t to;
		VectorCopy(at->endpos, to);
		const int n = botlib_export->AAS_TraceAreas(from, to, crossed, nullptr, 32);
		for (int i = 0; i < n && count < max; i++)
			if (!count || areas[count - 1] != crossed[i])
				areas[count++] = crossed[i];
		VectorCopy(to, from);
		if (at == last)
			return count;
	}
}

// The move state the movement queries share, refreshed by each of them.
int handle;
bot_movestate_t *MoveState(const float *origin, const float *velocity, int flags) {
	if (!handle)
		handle = botlib_export->BotAllocMoveState();
	bot_initmove_t init;
	memset(&init, 0, sizeof(init));
	VectorCopy(origin, init.origin);
	VectorCopy(velocity, init.velocity);
	init.entitynum = 1;
	init.thinktime = 0.1f;
	init.presencetype = PRESENCE_NORMAL;
	init.or_moveflags = flags;
	botlib_export->BotInitMoveState(handle, &init);
	bot_movestate_t *ms = BotMoveStateFromHandle(handle);
	if (ms)
		ms->areanum = AAS_PointAreaNum(ms->origin);
	return ms;
}

bool Movement(query_t *q) {
	const char *cmd = q->words[0];
	float f[12];
	int type = 0, flags = 0;
	if (!strcmp(cmd, "movedir")) {
		if (!ExpectFields(q, 12) || !lftest::ParseFloats(q, 1, 10, f) || !lftest::ParseInt(q->words[11], &type) ||
		    !lftest::ParseInt(q->words[12], &flags))
			return false;
		bot_movestate_t *ms = MoveState(f, f + 3, flags);
		const int result = botlib_export->BotMoveInDirection(handle, f + 6, f[9], type);
		bot_input_t in;
		botlib_export->EA_GetInput(0, 0.1f, &in);
		// Twice: the first keeps a jump as the jumped-last-frame bit.
		botlib_export->EA_ResetInput(0);
		botlib_export->EA_ResetInput(0);
		Flush();
		printf("%d actions %d speed %.9g dir ", result, in.actionflags, in.speed);
		Vec(in.dir);
		printf(" moveflags %d\n", ms ? ms->moveflags : -1);
		return true;
	}
	if (!ExpectFields(q, 6) || !lftest::ParseFloats(q, 1, 6, f))
		return false;
	if (!strcmp(cmd, "gap")) {
		const float dist = BotGapDistance(f, f + 3, 1);
		Flush();
		printf("%.9g\n", dist);
		return true;
	}
	vec3_t rest = {0, 0, 0};
	bot_movestate_t *ms = MoveState(f, rest, 0);
	bot_moveresult_t result;
	memset(&result, 0, sizeof(result));
	if (ms)
		BotCheckBlocked(ms, f + 3, 1, &result);
	Flush();
	printf("blocked %d entity %d flags %d\n", result.blocked, result.blockentity, result.flags);
	return true;
}

bool Travel(query_t *q) {
	int finish, type, dest, flags, reacharea, jumpreach;
	float f[14];
	if (!ExpectFields(q, 20) || !lftest::ParseInt(q->words[1], &finish) || !lftest::ParseInt(q->words[2], &type) ||
	    !lftest::ParseFloats(q, 3, 6, f) || !lftest::ParseInt(q->words[9], &dest) ||
	    !lftest::ParseFloats(q, 10, 8, f + 6) || !lftest::ParseInt(q->words[18], &flags) ||
	    !lftest::ParseInt(q->words[19], &reacharea) || !lftest::ParseInt(q->words[20], &jumpreach))
		return false;
	bot_travelhandler_t handler = BotTravelHandler(type, finish);
	bot_movestate_t *ms = MoveState(f + 6, f + 9, flags);
	if (!handler || !ms) {
		Flush();
		printf("none\n");
		return true;
	}
	ms->viewangles[0] = f[12];
	ms->viewangles[1] = f[13];
	ms->moveflags = flags;
	ms->reachareanum = reacharea < 0 ? AAS_PointAreaNum(ms->origin) : reacharea;
	ms->jumpreach = jumpreach;
	ms->lastreachnum = 1;
	aas_reachability_t reach;
	memset(&reach, 0, sizeof(reach));
	reach.areanum = dest;
	reach.traveltype = type;
	VectorCopy(f, reach.start);
	VectorCopy(f + 3, reach.end);
	const bot_moveresult_t r = handler(ms, &reach);
	bot_input_t in;
	botlib_export->EA_GetInput(0, 0.1f, &in);
	botlib_export->EA_ResetInput(0);
	botlib_export->EA_ResetInput(0);
	Flush();
	printf("flags %d movedir ", r.flags);
	Vec(r.movedir);
	printf(" view ");
	Vec(r.ideal_viewangles);
	printf(" weapon %d blocked %d | actions %d speed %.9g dir ", r.weapon, r.blocked, in.actionflags, in.speed);
	Vec(in.dir);
	printf(" view ");
	Vec(in.viewangles);
	printf(" weapon %d | jumpreach %d\n", in.weapon, ms->jumpreach);
	// The view and weapon outlive resets: clear them for the next query.
	vec3_t zero = {0, 0, 0};
	botlib_export->EA_View(0, zero);
	botlib_export->EA_SelectWeapon(0, 0);
	return true;
}

// The walk's movement call: a move in the query's direction at its speed.
int WalkMove(int movestate, void *context) {
	const float *f = (const float *)context;
	return botlib_export->BotMoveInDirection(movestate, (float *)f + 3, f[6], 0);
}

bool Walk(query_t *q) {
	float f[7];
	int frames;
	if (!ExpectFields(q, 8) || !lftest::ParseFloats(q, 1, 7, f) || !lftest::ParseInt(q->words[8], &frames))
		return false;
	navtest::LoopBot bot;
	memset(&bot, 0, sizeof(bot));
	bot.movestate = handle;
	VectorCopy(f, bot.origin);
	int refused = 0, jumps = 0;
	float lowest = bot.origin[2];
	for (int i = 0; i < frames && i < 1000; i++) {
		bot_input_t in;
		bool predicted;
		if (!navtest::BotLoopFrame(&bot, WalkMove, f, &in, &predicted))
			refused++;
		handle = bot.movestate;
		if (in.actionflags & ACTION_JUMP)
			jumps++;
		if (!predicted)
			break;
		if (bot.origin[2] < lowest)
			lowest = bot.origin[2];
	}
	botlib_export->EA_ResetInput(0);
	const int area = AAS_PointAreaNum(bot.origin);
	Flush();
	printf("end ");
	Vec(bot.origin);
	printf(" area %d refused %d jumps %d lowest %.9g\n", area, refused, jumps, lowest);
	return true;
}

bool Predict(query_t *q) {
	float f[9], frametime;
	int frames, events, ent = -1;
	if (q->count != 13 && q->count != 14) {
		snprintf(queryReason, sizeof(queryReason), "predict takes 12 or 13 fields, got %i", q->count - 1);
		return false;
	}
	if (!lftest::ParseFloats(q, 1, 9, f) || !lftest::ParseInt(q->words[10], &frames) ||
	    !lftest::ParseFloat(q->words[11], &frametime) || !lftest::ParseInt(q->words[12], &events) ||
	    (q->count == 14 && !lftest::ParseInt(q->words[13], &ent)))
		return false;
	// The ground test at the point the prediction starts from.
	vec3_t start = {f[0], f[1], f[2] + 0.25f};
	const int onground = AAS_OnGround(start, PRESENCE_NORMAL, ent);
	aas_clientmove_t move;
	const int result = botlib_export->AAS_PredictClientMovement(&move, ent, f, PRESENCE_NORMAL, onground, f + 3, f + 6,
	                                                            frames, frames, frametime, events, 0, 0);
	static int areas[64];
	// A prediction that failed has no path.
	const int numareas =
	    result ? PathAreas(ent, f, onground, f + 3, f + 6, frames, frametime, events, &move, areas, 64) : 0;
	Flush();
	printf("%d stop %d end ", result, move.stopevent);
	Vec(move.endpos);
	printf(" area %d frame %d velocity ", move.endarea, move.frames);
	Vec(move.velocity);
	printf(" presence %d contents %d areas %d", move.presencetype, move.endcontents, numareas);
	for (int i = 0; i < numareas; i++)
		printf(" %d", areas[i]);
	printf("\n");
	return true;
}

// The frames a completion may take before the host gives up: a 10,000-area map needs about
// 1,000.
constexpr int MAX_COMPLETE_FRAMES = 1000000;

bool Complete(query_t *q) {
	if (!ExpectFields(q, 0))
		return false;
	if (!AAS_Loaded()) {
		snprintf(queryReason, sizeof(queryReason), "no navigation file loaded");
		return false;
	}
	static float time;  // library time goes on across queries
	int frames = 0;
	while (!AAS_Initialized() && frames < MAX_COMPLETE_FRAMES) {
		time += 0.05f;
		botlib_export->Export_BotLibStartFrame(time);
		frames++;
	}
	Flush();
	if (!AAS_Initialized()) {
		snprintf(queryReason, sizeof(queryReason), "not initialised after %d frames", frames);
		return false;
	}
	printf("%d\n", frames);
	return true;
}

bool Reach(query_t *q) {
	int area;
	if (!ExpectFields(q, 1) || !lftest::ParseInt(q->words[1], &area))
		return false;
	if (area < 0 || area >= aasworld.numareas) {
		snprintf(queryReason, sizeof(queryReason), "area %d out of range", area);
		return false;
	}
	const aas_areasettings_t &settings = aasworld.areasettings[area];
	Flush();
	printf("%d", settings.numreachableareas);
	for (int i = 0; i < settings.numreachableareas; i++) {
		const aas_reachability_t &r = aasworld.reachability[settings.firstreachablearea + i];
		printf(" | dest %d type %d time %d start ", r.areanum, r.traveltype, r.traveltime);
		Vec(r.start);
		printf(" end ");
		Vec(r.end);
		printf(" face %d edge %d", r.facenum, r.edgenum);
	}
	printf("\n");
	return true;
}

bool Route(query_t *q) {
	float f[3];
	int area, goal, flags;
	if (!ExpectFields(q, 6) || !lftest::ParseInt(q->words[1], &area) || !lftest::ParseFloats(q, 2, 3, f) ||
	    !lftest::ParseInt(q->words[5], &goal) || !lftest::ParseInt(q->words[6], &flags))
		return false;
	const int time = botlib_export->AAS_AreaTravelTimeToGoalArea(area, f, goal, flags);
	const int reach = AAS_AreaReachabilityToGoalArea(area, f, goal, flags);
	aas_reachability_t r;
	AAS_ReachabilityFromNum(reach, &r);
	Flush();
	printf("time %d reach %d dest %d\n", time, reach, reach ? r.areanum : 0);
	return true;
}

bool PredictRoute(query_t *q) {
	float f[3];
	int v[9];
	if (!ExpectFields(q, 12) || !lftest::ParseInt(q->words[1], &v[0]) || !lftest::ParseFloats(q, 2, 3, f))
		return false;
	for (int i = 1; i < 9; i++)
		if (!lftest::ParseInt(q->words[4 + i], &v[i]))
			return false;
	aas_predictroute_t route;
	memset(&route, 0, sizeof(route));
	const int result =
	    botlib_export->AAS_PredictRoute(&route, v[0], f, v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
	Flush();
	printf("%d stop %d area %d contents %d travelflags %d time %d end ", result, route.stopevent, route.endarea,
	       route.endcontents, route.endtravelflags, route.time);
	Vec(route.endpos);
	printf("\n");
	return true;
}

bool RouteGoals(query_t *q) {
	const char *cmd = q->words[0];
	if (!strcmp(cmd, "enable")) {
		int area, enable;
		if (!ExpectFields(q, 2) || !lftest::ParseInt(q->words[1], &area) || !lftest::ParseInt(q->words[2], &enable))
			return false;
		const int was = botlib_export->AAS_EnableRoutingArea(area, enable);
		Flush();
		printf("%d\n", was);
		return true;
	}
	if (!strcmp(cmd, "caches")) {
		if (!ExpectFields(q, 0))
			return false;
		int areacaches, portalcaches, bytes;
		AAS_RoutingCacheCounts(&areacaches, &portalcaches, &bytes);
		printf("area %d portal %d bytes %d\n", areacaches, portalcaches, bytes);
		return true;
	}
	if (!strcmp(cmd, "randomgoal")) {
		float f[3];
		int area;
		if (!ExpectFields(q, 4) || !lftest::ParseInt(q->words[1], &area) || !lftest::ParseFloats(q, 2, 3, f))
			return false;
		int goal = 0;
		vec3_t origin = {0, 0, 0};
		const bool found = AAS_RandomGoalArea(area, TFL_DEFAULT, &goal, origin);
		const int time = found ? botlib_export->AAS_AreaTravelTimeToGoalArea(area, f, goal, TFL_DEFAULT) : 0;
		Flush();
		if (!found) {
			printf("0\n");
			return true;
		}
		printf("1 area %d goal ", goal);
		Vec(origin);
		printf(" time %d\n", time);
		return true;
	}
	if (!strcmp(cmd, "hide")) {
		float f[3], e[3];
		int area, enemyarea, flags;
		if (!ExpectFields(q, 9) || !lftest::ParseInt(q->words[1], &area) || !lftest::ParseFloats(q, 2, 3, f) ||
		    !lftest::ParseInt(q->words[5], &enemyarea) || !lftest::ParseFloats(q, 6, 3, e) ||
		    !lftest::ParseInt(q->words[9], &flags))
			return false;
		const int hide = AAS_NearestHideArea(0, f, area, 1, e, enemyarea, flags);
		Flush();
		printf("%d\n", hide);
		return true;
	}
	// altgoals
	int start, goal, flags, max, type;
	if (!ExpectFields(q, 5) || !lftest::ParseInt(q->words[1], &start) || !lftest::ParseInt(q->words[2], &goal) ||
	    !lftest::ParseInt(q->words[3], &flags) || !lftest::ParseInt(q->words[4], &max) ||
	    !lftest::ParseInt(q->words[5], &type))
		return false;
	if (start < 0 || start >= aasworld.numareas || max > 64) {
		snprintf(queryReason, sizeof(queryReason), "area %d or maximum %d out of range", start, max);
		return false;
	}
	static aas_altroutegoal_t goals[64];
	vec3_t origin;
	VectorCopy(aasworld.areas[start].center, origin);
	const int n = botlib_export->AAS_AlternativeRouteGoals(origin, start, nullptr, goal, flags, goals, max, type);
	Flush();
	printf("%d", n);
	for (int i = 0; i < n; i++) {
		printf(" | area %d origin ", goals[i].areanum);
		Vec(goals[i].origin);
		printf(" start %d goal %d extra %d", goals[i].starttraveltime, goals[i].goaltraveltime,
		       goals[i].extratraveltime);
	}
	printf("\n");
	return true;
}

bool Answer(query_t *q) {
	const char *cmd = q->words[0];
	if (!strcmp(cmd, "route"))
		return Route(q);
	if (!strcmp(cmd, "predictroute"))
		return PredictRoute(q);
	if (!strcmp(cmd, "enable") || !strcmp(cmd, "caches") || !strcmp(cmd, "randomgoal") || !strcmp(cmd, "hide") ||
	    !strcmp(cmd, "altgoals"))
		return RouteGoals(q);
	if (!strcmp(cmd, "complete"))
		return Complete(q);
	if (!strcmp(cmd, "reach"))
		return Reach(q);
	float f[9];
	if (!strcmp(cmd, "area") || !strcmp(cmd, "presence")) {
		if (!ExpectFields(q, 3) || !lftest::ParseFloats(q, 1, 3, f))
			return false;
		const int answer = cmd[0] == 'a' ? botlib_export->AAS_PointAreaNum(f) : AAS_PointPresenceType(f);
		Flush();
		printf("%d\n", answer);
		return true;
	}
	if (!strcmp(cmd, "trace")) {
		int presence, passent = -1;
		if (q->count != 8 && q->count != 9) {
			snprintf(queryReason, sizeof(queryReason), "trace takes 7 or 8 fields, got %i", q->count - 1);
			return false;
		}
		if (!lftest::ParseFloats(q, 1, 6, f) ||
		    !lftest::ParseInt(q->words[7], &presence) || (q->count == 9 && !lftest::ParseInt(q->words[8], &passent)))
			return false;
		const aas_trace_t tr = AAS_TraceClientBBox(f, f + 3, presence, passent);
		Flush();
		printf("startsolid %d fraction %.9g end ", tr.startsolid, tr.fraction);
		Vec(tr.endpos);
		printf(" ent %d lastarea %d area %d plane %d\n", tr.ent, tr.lastarea, tr.area, tr.planenum);
		return true;
	}
	if (!strcmp(cmd, "lineareas") || !strcmp(cmd, "boxareas")) {
		int max;
		if (!ExpectFields(q, 7) || !lftest::ParseFloats(q, 1, 6, f) || !lftest::ParseInt(q->words[7], &max))
			return false;
		if (max > MAX_LISTED) {
			snprintf(queryReason, sizeof(queryReason), "at most %d areas", MAX_LISTED);
			return false;
		}
		static int areas[MAX_LISTED];
		static vec3_t points[MAX_LISTED];
		const bool line = cmd[0] == 'l';
		const int n = line ? botlib_export->AAS_TraceAreas(f, f + 3, areas, points, max)
		                   : botlib_export->AAS_BBoxAreas(f, f + 3, areas, max);
		Flush();
		printf("%d", n);
		for (int i = 0; i < n; i++) {
			printf(" %d", areas[i]);
			if (line) {
				printf(" ");
				Vec(points[i]);
			}
		}
		printf("\n");
		return true;
	}
	if (!strcmp(cmd, "areainfo")) {
		int area;
		if (!ExpectFields(q, 1) || !lftest::ParseInt(q->words[1], &area))
			return false;
		aas_areainfo_t info;
		memset(&info, 0, sizeof(info));
		const int size = botlib_export->AAS_AreaInfo(area, &info);
		Flush();
		printf("%d", size);
		if (size) {
			printf(" contents %d flags %d presence %d cluster %d mins ", info.contents, info.flags, info.presencetype,
			       info.cluster);
			Vec(info.mins);
			printf(" maxs ");
			Vec(info.maxs);
			printf(" center ");
			Vec(info.center);
		}
		printf("\n");
		return true;
	}
	if (!strcmp(cmd, "bestarea")) {
		if (!ExpectFields(q, 9) || !lftest::ParseFloats(q, 1, 9, f))
			return false;
		vec3_t goal = {0, 0, 0};
		const int area = AAS_BestReachableArea(f, f + 3, f + 6, goal);
		Flush();
		printf("%d goal ", area);
		Vec(goal);
		printf("\n");
		return true;
	}
	if (!strcmp(cmd, "padarea")) {
		if (!ExpectFields(q, 9) || !lftest::ParseFloats(q, 1, 9, f))
			return false;
		const int area = AAS_BestReachableFromJumpPadArea(f, f + 3, f + 6);
		Flush();
		printf("%d\n", area);
		return true;
	}
	if (!strcmp(cmd, "link"))
		return Link(q);
	if (!strcmp(cmd, "predict"))
		return Predict(q);
	if (!strcmp(cmd, "movedir") || !strcmp(cmd, "gap") || !strcmp(cmd, "blocked"))
		return Movement(q);
	if (!strcmp(cmd, "travel"))
		return Travel(q);
	if (!strcmp(cmd, "walk"))
		return Walk(q);
	if (!strcmp(cmd, "jumprunstart")) {
		if (!ExpectFields(q, 6) || !lftest::ParseFloats(q, 1, 6, f))
			return false;
		aas_reachability_t reach;
		memset(&reach, 0, sizeof(reach));
		reach.traveltype = TRAVEL_JUMP;
		VectorCopy(f, reach.start);
		VectorCopy(f + 3, reach.end);
		vec3_t runstart;
		AAS_JumpReachRunStart(&reach, runstart);
		Flush();
		Vec(runstart);
		printf("\n");
		return true;
	}
	if (!strcmp(cmd, "info")) {
		if (!ExpectFields(q, 0))
			return false;
		Info();
		return true;
	}
	if (!strcmp(cmd, "write")) {
		if (!ExpectFields(q, 1))
			return false;
		const bool written = AAS_WriteAASFile(q->words[1]);
		Flush();
		printf("%d\n", written ? 1 : 0);
		return true;
	}
	if (!strcmp(cmd, "frame")) {
		float time;
		if (!ExpectFields(q, 1) || !lftest::ParseFloat(q->words[1], &time))
			return false;
		const int code = botlib_export->Export_BotLibStartFrame(time);
		Flush();
		printf("%d\n", code);
		return true;
	}
	if (!strcmp(cmd, "entity")) {
		int ent;
		if (!ExpectFields(q, 2) || !lftest::ParseInt(q->words[1], &ent))
			return false;
		static char value[1024];
		const int found = botlib_export->AAS_ValueForBSPEpairKey(ent, q->words[2], value, sizeof(value));
		Flush();
		if (found)
			printf("1 %s\n", value);
		else
			printf("0\n");
		return true;
	}
	snprintf(queryReason, sizeof(queryReason), "unknown query '%s'", cmd);
	return false;
}

void SetLibraryVariables(int first, int argc, char **argv) {
	for (int i = first; i + 2 < argc && !strcmp(argv[i], "--set"); i += 3)
		botlib_export->Export_BotLibVarSet(argv[i + 1], argv[i + 2]);
}

}  // namespace

int main(int argc, char **argv) {
	int first = 1;
	if (first + 1 < argc && !strcmp(argv[first], "--home")) {
		g_home = argv[first + 1];
		first += 2;
	}
	const int sets = first;
	while (first + 2 < argc && !strcmp(argv[first], "--set"))
		first += 3;
	if (first != argc - 1 || (!g_home.empty() && g_home[0] != '/')) {
		fprintf(stderr, "usage: navquery [--home DIR] [--set NAME VALUE]... MAP.bsp (DIR an absolute path)\n");
		return 1;
	}
	const std::string gamePath = PrepareGameFolder(argv[first]);
	StartEngine();
	if (!botlib_export) {
		fprintf(stderr, "navquery: the bot library refused the binding\n");
		return 1;
	}

	static char mapPath[MAX_QPATH];
	Y_strncpyz(mapPath, gamePath.c_str(), sizeof(mapPath));
	com_recoveryPointSet = true;
	if (setjmp(abortframe)) {
		PrintOut(Cvar_VariableString("com_errorMessage"));
		printf("\n");
		fflush(stdout);
		return 2;
	}
	const int checksum = navtest::LoadBotWorldMap(mapPath, g_entities);

	botlib_export->Export_BotLibVarSet("sv_mapChecksum", va("%i", checksum));
	SetLibraryVariables(sets, argc, argv);
	int code = botlib_export->Export_BotLibSetup();
	if (code == BLERR_NOERROR)
		code = botlib_export->Export_BotLibLoadMap(g_mapName);
	Flush();
	printf("load %d\n", code);
	fflush(stdout);

	lftest::RunQueries(Answer, Flush);
	botlib_export->Export_BotLibShutdown();
	Flush();
	com_recoveryPointSet = false;
	return 0;
}
