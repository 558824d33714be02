// botlib.h: the bot library's seam with the engine. The server fills botlib_import_t with
// the engine services the library may use and receives botlib_export_t from GetBotLibAPI;
// nothing else crosses between them (the library's own fatal error of the token memory and
// the path of its log aside). Both tables are plain structs of function pointers whose slot
// order is part of the interface: the game module's system calls map onto export slots.
#pragma once

#include "filesystem/files.h"
#include "shared/y_math.h"
#include "shared/y_shared.h"

constexpr int BOTLIB_API_VERSION = 2;

// Message types of the import's Print.
enum : int {
	PRT_MESSAGE = 1,
	PRT_WARNING = 2,
	PRT_ERROR = 3,
	PRT_FATAL = 4,  // printed only; the library decides what follows
	PRT_EXIT = 5,   // the host raises a drop error and does not return
};

// Result codes of the library's functions; 0 is success.
enum : int {
	BLERR_NOERROR = 0,
	BLERR_LIBRARYNOTSETUP = 1,
	BLERR_INVALIDENTITYNUMBER = 2,
	BLERR_NOAASFILE = 3,
	BLERR_CANNOTOPENAASFILE = 4,
	BLERR_WRONGAASFILEID = 5,
	BLERR_WRONGAASFILEVERSION = 6,
	BLERR_CANNOTREADAASLUMP = 7,
	BLERR_CANNOTLOADICHAT = 8,
	BLERR_CANNOTLOADITEMWEIGHTS = 9,
	BLERR_CANNOTLOADITEMCONFIG = 10,
	BLERR_CANNOTLOADWEAPONWEIGHTS = 11,
	BLERR_CANNOTLOADWEAPONCONFIG = 12,
};

// The plane of a trace as the library sees it.
struct cplane_bot_t {
	vec3_t normal;
	float dist;
	byte type;
	byte signbits;
	byte pad[2];
};

struct bsp_surface_t {
	char name[16];
	int flags;
	int value;
};

// One trace result handed to the library (the host fills it from its own trace).
struct bsp_trace_t {
	int allsolid;
	int startsolid;
	float fraction;
	vec3_t endpos;
	cplane_bot_t plane;
	float exp_dist;
	int sidenum;
	bsp_surface_t surface;
	int contents;
	int ent;  // 1022 the world, 1023 nothing
};

// The state of one entity as the server game module passes it in: 28 32-bit words, shared
// with the module's memory, so the layout is fixed.
struct bot_entitystate_t {
	int type;
	int flags;
	vec3_t origin;
	vec3_t angles;
	vec3_t old_origin;
	vec3_t mins;
	vec3_t maxs;
	int groundent;
	int solid;  // 2 box (mins and maxs), 3 inline model (angles and modelindex)
	int modelindex;
	int modelindex2;
	int frame;
	int event;
	int eventParm;
	int powerups;
	int weapon;
	int legsAnim;
	int torsoAnim;
};
static_assert(sizeof(bot_entitystate_t) == 28 * 4);

// The engine services, in slot order. Every pointer may be assumed set by the host.
struct botlib_import_t {
	// 0: prints at most 2047 characters; types 1-4 return, type 5 does not (drop error).
	void (*Print)(int type, const char *fmt, ...) LF_PRINTF(2, 3);
	// 1: sweeps the box through the world and every entity but passent.
	void (*Trace)(bsp_trace_t *trace, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int passent, int contentmask);
	// 2: sweeps the box against one entity only.
	void (*EntityTrace)(bsp_trace_t *trace, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int entnum, int contentmask);
	// 3: the content bits at a point, entities included.
	int (*PointContents)(vec3_t point);
	// 4: non-zero when p2 is potentially visible from p1.
	int (*inPVS)(vec3_t p1, vec3_t p2);
	// 5: the map's entity text, owned by the engine until the next map.
	char *(*BSPEntityData)(void);
	// 6: an inline model's bounds (a cube of its radius when rotated); origin always zero;
	// every output optional.
	void (*BSPModelMinsMaxsOrigin)(int modelnum, vec3_t angles, vec3_t mins, vec3_t maxs, vec3_t origin);
	// 7: runs the text as a client command of a bot's slot.
	void (*BotClientCommand)(int client, const char *command);
	// 8, 9, 10: long-lived memory that outlives maps, its release, the bytes still available.
	void *(*GetMemory)(int size);
	void (*FreeMemory)(void *ptr);
	int (*AvailableMemory)(void);
	// 11: per-map memory; asking while hunk marks are set is a drop error of the host.
	void *(*HunkAlloc)(int size);
	// 12-16: game files. Open returns the length when reading, 0 when writing, -1 and a
	// handle of 0 when the file cannot be opened.
	int (*FS_FOpenFile)(const char *qpath, fileHandle_t *file, fsMode_t mode);
	int (*FS_Read)(void *buffer, int len, fileHandle_t f);
	int (*FS_Write)(const void *buffer, int len, fileHandle_t f);
	void (*FS_FCloseFile)(fileHandle_t f);
	int (*FS_Seek)(fileHandle_t f, long offset, fsOrigin_t origin);
	// 17-21: debug lines and polygons; create returns a number, 0 when none is free.
	int (*DebugLineCreate)(void);
	void (*DebugLineDelete)(int line);
	void (*DebugLineShow)(int line, vec3_t start, vec3_t end, int color);
	int (*DebugPolygonCreate)(int color, int numPoints, vec3_t *points);
	void (*DebugPolygonDelete)(int id);
	// 22: a millisecond clock.
	int (*MilliSeconds)(void);
};

// Records that cross the export table into the game module's memory. Those whose owners
// come later are declared here only by name; their layouts belong to those owners.
struct bot_consolemessage_t;
struct bot_match_t;
struct weaponinfo_t;
struct pc_token_t;  // 1040 bytes

// The library's record of one entity, copied out to the game module unchanged.
struct aas_entityinfo_t {
	int valid;  // updated since the last start of frame
	int type;
	int flags;
	float ltime;        // library time of the latest update
	float update_time;  // time between the two latest updates
	int number;
	vec3_t origin;
	vec3_t angles;
	vec3_t old_origin;
	vec3_t lastvisorigin;
	vec3_t mins;
	vec3_t maxs;
	int groundent;
	int solid;
	int modelindex;
	int modelindex2;
	int frame;
	int event;
	int eventParm;
	int powerups;
	int weapon;
	int legsAnim;
	int torsoAnim;
};
static_assert(sizeof(aas_entityinfo_t) == 35 * 4);

// The public description of one area (export slot 8), copied to the game module.
struct aas_areainfo_t {
	int contents;
	int flags;
	int presencetype;
	int cluster;  // > 0 the cluster, < 0 minus the portal the area forms
	vec3_t mins;
	vec3_t maxs;
	vec3_t center;
};
static_assert(sizeof(aas_areainfo_t) == 52);

// The result of a box trace through the navigation areas.
struct aas_trace_t {
	int startsolid;  // blocked at the start point
	float fraction;  // part of the line completed, 1 when nothing was hit
	vec3_t endpos;   // where the box stopped
	int ent;         // the entity hit, 0 when none
	int lastarea;    // the last area the box was in, 0 when none
	int area;        // the area whose presence types did not fit; 0 for solid, an entity or no hit
	int planenum;    // the plane hit, of its pair the one facing the trace's start
};
static_assert(sizeof(aas_trace_t) == 36);

// The result of one movement prediction (export slot 21), written into the game module's
// memory.
struct aas_clientmove_t {
	vec3_t endpos;     // where the prediction stopped
	int endarea;       // the area of endpos, 0 in solid
	vec3_t velocity;   // units per second at the end
	aas_trace_t trace; // the last box trace (zero for the liquid stops)
	int presencetype;  // at the end
	int stopevent;     // the event (SE_ bits) that ended it, 0 when the frame limit did
	int endcontents;   // the world contents under the feet for the liquid stops
	float time;        // frames x frame time
	int frames;        // the frame the prediction stopped in (0-based), or the frame limit
};
static_assert(sizeof(aas_clientmove_t) == 84);

// A goal the game module and the library pass around (14 words).
struct bot_goal_t {
	vec3_t origin;  // where to go
	int areanum;    // the navigation area of the origin (0 none)
	vec3_t mins, maxs;  // the goal box, relative to the origin
	int entitynum;  // 0 when none
	int number;     // a level item's number
	int flags;      // GFL_ bits
	int iteminfo;   // the item kind's index in the item configuration
};
static_assert(sizeof(bot_goal_t) == 56);
enum { GFL_ITEM = 1, GFL_ROAM = 2, GFL_DROPPED = 4 };

// One bot's input gathered by the elementary actions over a think, copied out whole to the
// game module (10 words).
struct bot_input_t {
	float thinktime;
	vec3_t dir;  // as given, not normalised
	float speed; // -400 to 400
	vec3_t viewangles;
	int actionflags;  // ACTION_ bits
	int weapon;
};
static_assert(sizeof(bot_input_t) == 40);

// The action bits of bot_input_t.
enum {
	ACTION_ATTACK = 0x1, ACTION_USE = 0x2, ACTION_RESPAWN = 0x8, ACTION_JUMP = 0x10,
	ACTION_MOVEUP = 0x20, ACTION_CROUCH = 0x80, ACTION_MOVEDOWN = 0x100, ACTION_MOVEFORWARD = 0x200,
	ACTION_MOVEBACK = 0x800, ACTION_MOVELEFT = 0x1000, ACTION_MOVERIGHT = 0x2000,
	ACTION_DELAYEDJUMP = 0x8000, ACTION_TALK = 0x10000, ACTION_GESTURE = 0x20000, ACTION_WALK = 0x80000,
	ACTION_JUMPEDLASTFRAME = 0x10000000,
};

// What the game module tells the movement code about a bot each frame (17 words).
struct bot_initmove_t {
	vec3_t origin;
	vec3_t velocity;
	vec3_t viewoffset;  // eye position relative to the origin
	int entitynum;
	int client;
	float thinktime;
	int presencetype;
	vec3_t viewangles;
	int or_moveflags;  // MFL_ bits to set
};
static_assert(sizeof(bot_initmove_t) == 68);

// Move state flags.
enum {
	MFL_BARRIERJUMP = 0x1, MFL_ONGROUND = 0x2, MFL_SWIMMING = 0x4, MFL_AGAINSTLADDER = 0x8,
	MFL_WATERJUMP = 0x10, MFL_TELEPORTED = 0x20, MFL_GRAPPLEPULL = 0x40, MFL_ACTIVEGRAPPLE = 0x80,
	MFL_GRAPPLERESET = 0x100, MFL_WALK = 0x200,
};

// The result of one movement step (13 words).
struct bot_moveresult_t {
	int failure;
	int type;  // RESULTTYPE_
	int blocked;
	int blockentity;
	int traveltype;
	int flags;  // MOVERESULT_ bits
	int weapon;
	vec3_t movedir;
	vec3_t ideal_viewangles;
};
static_assert(sizeof(bot_moveresult_t) == 52);

enum { RESULTTYPE_ELEVATORUP = 1, RESULTTYPE_WAITFORFUNCBOBBING = 2, RESULTTYPE_INSOLIDAREA = 8 };
enum {
	MOVERESULT_MOVEMENTVIEW = 0x1, MOVERESULT_SWIMVIEW = 0x2, MOVERESULT_WAITING = 0x4,
	MOVERESULT_MOVEMENTVIEWSET = 0x8, MOVERESULT_MOVEMENTWEAPON = 0x10, MOVERESULT_ONTOPOFOBSTACLE = 0x20,
	MOVERESULT_ONTOPOF_FUNCBOB = 0x40, MOVERESULT_ONTOPOF_ELEVATOR = 0x80, MOVERESULT_BLOCKEDBYAVOIDSPOT = 0x100,
};

// One alternative route goal, written into the game module's array.
// Where a route prediction ended and why (filled in the game module's memory).
struct aas_predictroute_t {
	vec3_t endpos;
	int endarea;
	int stopevent;  // 0 goal or a limit, 1 no route, 2 a travel flag, 4 contents, 8 the stop area
	int endcontents;
	int endtravelflags;
	int numareas;  // left as the caller set it
	int time;
};
static_assert(sizeof(aas_predictroute_t) == 36);
// Route prediction stop events.
enum : int {
	RSE_NONE = 0,
	RSE_NOROUTE = 1,
	RSE_USETRAVELTYPE = 2,
	RSE_ENTERCONTENTS = 4,
	RSE_ENTERAREA = 8,
};

struct aas_altroutegoal_t {
	vec3_t origin;
	int areanum;
	unsigned short starttraveltime;
	unsigned short goaltraveltime;
	unsigned short extratraveltime;
};
static_assert(sizeof(aas_altroutegoal_t) == 24);

// The file name buffer PC_SourceFileAndLine fills: at most this many bytes with the
// terminator (the game module's calls give it no size of their own).
constexpr int MAX_SOURCEFILENAME = 1024;

// The library's functions, in slot order (134 slots). Every slot is always set.
struct botlib_export_t {
	// ---- Navigation, slots 0 to 21 ----
	// 0: copies the entity record; zeroed (with a type 4 message) before the world is initialised
	void (*AAS_EntityInfo)(int entnum, aas_entityinfo_t *info);
	// 1: non-zero once reachabilities, clusters and routing are complete
	int (*AAS_Initialized)(void);
	// 2: the box of a presence type
	void (*AAS_PresenceTypeBoundingBox)(int presencetype, vec3_t mins, vec3_t maxs);
	// 3: the time of the last start of frame
	float (*AAS_Time)(void);
	// 4: the area at a point, 0 in solid
	int (*AAS_PointAreaNum)(vec3_t point);
	// 5: the reachability area index of a point, 0 when none; a null point gives the number of
	// reachability areas
	int (*AAS_PointReachabilityAreaIndex)(vec3_t point);
	// 6: the areas a line crosses (at most maxareas, points optional); their count
	int (*AAS_TraceAreas)(vec3_t start, vec3_t end, int *areas, vec3_t *points, int maxareas);
	// 7: the areas a box touches (at most maxareas); their count
	int (*AAS_BBoxAreas)(vec3_t absmins, vec3_t absmaxs, int *areas, int maxareas);
	// 8: fills the area record and answers its size (52); 0 for a bad area
	int (*AAS_AreaInfo)(int areanum, aas_areainfo_t *info);
	// 9: the world contents at a point
	int (*AAS_PointContents)(vec3_t point);
	// 10: the next map entity after ent, 0 at the end
	int (*AAS_NextBSPEntity)(int ent);
	// 11: the value text of a key (bounded by size); 0 when absent
	int (*AAS_ValueForBSPEpairKey)(int ent, const char *key, char *value, int size);
	// 12: a key read as a vector; 0 when absent
	int (*AAS_VectorForBSPEpairKey)(int ent, const char *key, vec3_t v);
	// 13: a key read as a float; 0 when absent
	int (*AAS_FloatForBSPEpairKey)(int ent, const char *key, float *value);
	// 14: a key read as an integer; 0 when absent
	int (*AAS_IntForBSPEpairKey)(int ent, const char *key, int *value);
	// 15: the number of reachabilities leaving an area
	int (*AAS_AreaReachability)(int areanum);
	// 16: travel time in hundredths of a second, 0 when there is no route
	int (*AAS_AreaTravelTimeToGoalArea)(int areanum, vec3_t origin, int goalareanum, int travelflags);
	// 17: switches routing through an area; the former state
	int (*AAS_EnableRoutingArea)(int areanum, int enable);
	// 18: follows the route until a stop event; non-zero when one happened
	int (*AAS_PredictRoute)(aas_predictroute_t *route, int areanum, vec3_t origin, int goalareanum, int travelflags, int maxareas, int maxtime, int stopevent, int stopcontents, int stoptfl, int stopareanum);
	// 19: alternative route goals (at most maxaltroutegoals); their count
	int (*AAS_AlternativeRouteGoals)(vec3_t start, int startareanum, vec3_t goal, int goalareanum, int travelflags, aas_altroutegoal_t *altroutegoals, int maxaltroutegoals, int type);
	// 20: non-zero in water, slime or lava (2 units below the point)
	int (*AAS_Swimming)(vec3_t origin);
	// 21: predicts a client movement (at most 1000 frames; the box event is never reported);
	// 1 when a stop event or the frame limit ended it, 0 when a frame needed more than 20
	// traces or a record or vector is missing
	int (*AAS_PredictClientMovement)(aas_clientmove_t *move, int entnum, vec3_t origin, int presencetype, int onground, vec3_t velocity, vec3_t cmdmove, int cmdframes, int maxframes, float frametime, int stopevent, int stopareanum, int visualize);
	// ---- Elementary actions, slots 22 to 45 ----
	// 22: a client command for the bot
	void (*EA_Command)(int client, const char *command);
	// 23: says a text
	void (*EA_Say)(int client, const char *str);
	// 24: says a text to the team
	void (*EA_SayTeam)(int client, const char *str);
	// 25: sets action bits
	void (*EA_Action)(int client, int action);
	// 26
	void (*EA_Gesture)(int client);
	// 27
	void (*EA_Talk)(int client);
	// 28
	void (*EA_Attack)(int client);
	// 29
	void (*EA_Use)(int client);
	// 30
	void (*EA_Respawn)(int client);
	// 31
	void (*EA_MoveUp)(int client);
	// 32
	void (*EA_MoveDown)(int client);
	// 33
	void (*EA_MoveForward)(int client);
	// 34
	void (*EA_MoveBack)(int client);
	// 35
	void (*EA_MoveLeft)(int client);
	// 36
	void (*EA_MoveRight)(int client);
	// 37
	void (*EA_Crouch)(int client);
	// 38
	void (*EA_SelectWeapon)(int client, int weapon);
	// 39
	void (*EA_Jump)(int client);
	// 40
	void (*EA_DelayedJump)(int client);
	// 41
	void (*EA_Move)(int client, vec3_t dir, float speed);
	// 42
	void (*EA_View)(int client, vec3_t viewangles);
	// 43
	void (*EA_EndRegular)(int client, float thinktime);
	// 44: copies the bot's gathered input
	void (*EA_GetInput)(int client, float thinktime, bot_input_t *input);
	// 45
	void (*EA_ResetInput)(int client);
	// ---- Characters, slots 46 to 52 ----
	// 46: a character handle, 0 on failure
	int (*BotLoadCharacter)(const char *charfile, float skill);
	// 47
	void (*BotFreeCharacter)(int character);
	// 48
	float (*Characteristic_Float)(int character, int index);
	// 49
	float (*Characteristic_BFloat)(int character, int index, float min, float max);
	// 50
	int (*Characteristic_Integer)(int character, int index);
	// 51
	int (*Characteristic_BInteger)(int character, int index, int min, int max);
	// 52
	void (*Characteristic_String)(int character, int index, char *buf, int size);
	// ---- Chat, slots 53 to 72 ----
	// 53: a chat state handle, 0 when none is free
	int (*BotAllocChatState)(void);
	// 54
	void (*BotFreeChatState)(int handle);
	// 55
	void (*BotQueueConsoleMessage)(int chatstate, int type, const char *message);
	// 56
	void (*BotRemoveConsoleMessage)(int chatstate, int handle);
	// 57: the next message's handle, 0 when none
	int (*BotNextConsoleMessage)(int chatstate, bot_consolemessage_t *cm);
	// 58
	int (*BotNumConsoleMessages)(int chatstate);
	// 59
	void (*BotInitialChat)(int chatstate, const char *type, int mcontext, const char *var0, const char *var1, const char *var2, const char *var3, const char *var4, const char *var5, const char *var6, const char *var7);
	// 60
	int (*BotNumInitialChats)(int chatstate, const char *type);
	// 61: non-zero when a reply was chosen
	int (*BotReplyChat)(int chatstate, const char *message, int mcontext, int vcontext, const char *var0, const char *var1, const char *var2, const char *var3, const char *var4, const char *var5, const char *var6, const char *var7);
	// 62
	int (*BotChatLength)(int chatstate);
	// 63
	void (*BotEnterChat)(int chatstate, int clientto, int sendto);
	// 64
	void (*BotGetChatMessage)(int chatstate, char *buf, int size);
	// 65: the position of str2 in str1, -1 when absent
	int (*StringContains)(const char *str1, const char *str2, int casesensitive);
	// 66: non-zero when a match template fits
	int (*BotFindMatch)(const char *str, bot_match_t *match, int context);
	// 67
	void (*BotMatchVariable)(bot_match_t *match, int variable, char *buf, int size);
	// 68
	void (*UnifyWhiteSpaces)(char *string);
	// 69
	void (*BotReplaceSynonyms)(char *string, int context);
	// 70: a result code
	int (*BotLoadChatFile)(int chatstate, const char *chatfile, const char *chatname);
	// 71
	void (*BotSetChatGender)(int chatstate, int gender);
	// 72
	void (*BotSetChatName)(int chatstate, const char *name, int client);
	// ---- Goals and item weights, slots 73 to 101 ----
	// 73
	void (*BotResetGoalState)(int goalstate);
	// 74
	void (*BotResetAvoidGoals)(int goalstate);
	// 75
	void (*BotRemoveFromAvoidGoals)(int goalstate, int number);
	// 76
	void (*BotPushGoal)(int goalstate, bot_goal_t *goal);
	// 77
	void (*BotPopGoal)(int goalstate);
	// 78
	void (*BotEmptyGoalStack)(int goalstate);
	// 79
	void (*BotDumpAvoidGoals)(int goalstate);
	// 80
	void (*BotDumpGoalStack)(int goalstate);
	// 81
	void (*BotGoalName)(int number, char *name, int size);
	// 82
	int (*BotGetTopGoal)(int goalstate, bot_goal_t *goal);
	// 83
	int (*BotGetSecondGoal)(int goalstate, bot_goal_t *goal);
	// 84
	int (*BotChooseLTGItem)(int goalstate, vec3_t origin, int *inventory, int travelflags);
	// 85
	int (*BotChooseNBGItem)(int goalstate, vec3_t origin, int *inventory, int travelflags, bot_goal_t *ltg, float maxtime);
	// 86
	int (*BotTouchingGoal)(vec3_t origin, bot_goal_t *goal);
	// 87
	int (*BotItemGoalInVisButNotVisible)(int viewer, vec3_t eye, vec3_t viewangles, bot_goal_t *goal);
	// 88: the next index, -1 when none
	int (*BotGetLevelItemGoal)(int index, const char *classname, bot_goal_t *goal);
	// 89
	int (*BotGetNextCampSpotGoal)(int num, bot_goal_t *goal);
	// 90
	int (*BotGetMapLocationGoal)(const char *name, bot_goal_t *goal);
	// 91
	float (*BotAvoidGoalTime)(int goalstate, int number);
	// 92
	void (*BotSetAvoidGoalTime)(int goalstate, int number, float avoidtime);
	// 93
	void (*BotInitLevelItems)(void);
	// 94
	void (*BotUpdateEntityItems)(void);
	// 95: a result code
	int (*BotLoadItemWeights)(int goalstate, const char *filename);
	// 96
	void (*BotFreeItemWeights)(int goalstate);
	// 97
	void (*BotInterbreedGoalFuzzyLogic)(int parent1, int parent2, int child);
	// 98
	void (*BotSaveGoalFuzzyLogic)(int goalstate, const char *filename);
	// 99
	void (*BotMutateGoalFuzzyLogic)(int goalstate, float range);
	// 100: a goal state handle, 0 when none is free
	int (*BotAllocGoalState)(int client);
	// 101
	void (*BotFreeGoalState)(int handle);
	// ---- Movement, slots 102 to 113 ----
	// 102
	void (*BotResetMoveState)(int movestate);
	// 103
	void (*BotMoveToGoal)(bot_moveresult_t *result, int movestate, bot_goal_t *goal, int travelflags);
	// 104
	int (*BotMoveInDirection)(int movestate, vec3_t dir, float speed, int type);
	// 105
	void (*BotResetAvoidReach)(int movestate);
	// 106
	void (*BotResetLastAvoidReach)(int movestate);
	// 107
	int (*BotReachabilityArea)(vec3_t origin, int testground);
	// 108
	int (*BotMovementViewTarget)(int movestate, bot_goal_t *goal, int travelflags, float lookahead, vec3_t target);
	// 109
	int (*BotPredictVisiblePosition)(vec3_t origin, int areanum, bot_goal_t *goal, int travelflags, vec3_t target);
	// 110: a move state handle, 0 when none is free
	int (*BotAllocMoveState)(void);
	// 111
	void (*BotFreeMoveState)(int handle);
	// 112
	void (*BotInitMoveState)(int handle, bot_initmove_t *initmove);
	// 113
	void (*BotAddAvoidSpot)(int movestate, vec3_t origin, float radius, int type);
	// ---- Weapons, slots 114 to 119 ----
	// 114
	int (*BotChooseBestFightWeapon)(int weaponstate, int *inventory);
	// 115
	void (*BotGetWeaponInfo)(int weaponstate, int weapon, weaponinfo_t *weaponinfo);
	// 116: a result code
	int (*BotLoadWeaponWeights)(int weaponstate, const char *filename);
	// 117: a weapon state handle, 0 when none is free
	int (*BotAllocWeaponState)(void);
	// 118
	void (*BotFreeWeaponState)(int weaponstate);
	// 119
	void (*BotResetWeaponState)(int weaponstate);
	// ---- Genetic selection, slot 120 ----
	// 120: non-zero when a selection was made
	int (*GeneticParentsAndChildSelection)(int numranks, float *ranks, int *parent1, int *parent2, int *child);
	// ---- Library, slots 121 to 133 ----
	// 121: sets the library up; 0 or the first failing module's code
	int (*Export_BotLibSetup)(void);
	// 122: shuts the library down; 1 when it was not set up
	int (*Export_BotLibShutdown)(void);
	// 123: sets a library variable (allowed before set-up); 0
	int (*Export_BotLibVarSet)(const char *var_name, const char *value);
	// 124: copies a variable's text bounded by size ("" when absent); 0
	int (*Export_BotLibVarGet)(const char *var_name, char *value, int size);
	// 125: a define for every source loaded afterwards; 1 or 0
	int (*PC_AddGlobalDefine)(char *string);
	// 126: a source handle 1 to 63, 0 on failure
	int (*PC_LoadSourceHandle)(const char *filename);
	// 127: 1, or 0 for a bad handle
	int (*PC_FreeSourceHandle)(int handle);
	// 128: the next token; 1, or 0 at the end or for a bad handle
	int (*PC_ReadTokenHandle)(int handle, pc_token_t *pc_token);
	// 129: the file name (at most MAX_SOURCEFILENAME bytes with the terminator) and line; 1, or 0 for a bad handle
	int (*PC_SourceFileAndLine)(int handle, char *filename, int *line);
	// 130: the start of a library frame, time in seconds; a result code
	int (*Export_BotLibStartFrame)(float time);
	// 131: loads a map's navigation data and level items; a result code
	int (*Export_BotLibLoadMap)(const char *mapname);
	// 132: one entity's state (null unlinks it); a result code
	int (*Export_BotLibUpdateEntity)(int ent, bot_entitystate_t *state);
	// 133: a test hook; does nothing; 0
	int (*BotExportTest)(int parm0, char *parm1, vec3_t parm2, vec3_t parm3);
};
static_assert(sizeof(botlib_export_t) == 134 * sizeof(void (*)(void)));

// The library's only entry: copies the imports, and returns the export table, or null
// (with a type 3 message) when apiVersion is not BOTLIB_API_VERSION.
botlib_export_t *GetBotLibAPI(int apiVersion, botlib_import_t *import);
