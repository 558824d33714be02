// g_main.cpp: the sample server game as a native library (base/ygamex86_64.so). It is the
// same game as ygame.asm, line for line in behaviour and in what it prints, so that the
// engine can be run and tested on either: it registers its entities and clients, reads
// the spawn point, the items and the named places from the entity text, links a marker that
// moves every frame, the arena's door and the items (a client whose box touches an item
// takes it away for its kind's respawn time), accepts clients (refusing the name in g_refuseName), moves them by their
// commands with world traces, and answers a few console commands and one client command.
// It sets the bot library up (when bot_enable is on) with the engine's navigation settings
// and the map's checksum, loads the map's navigation data, adds as many bots at map start
// as its cvar sample_bots says, and in the bot AI frame lets each bot read its console
// messages and snapshot and think. Each bot AI frame it passes the library every entity it
// links (clients, the marker, the door, the items); with sample_bots above 0 it reports what the bots
// do, the navigation area each bot is in when that changes, and the map's message as the
// library reads it from the entity text. Each bot chats through the library: a chat state
// at addbot with the sample chat file, a greeting after it begins, and a reply to every
// line it hears that the library finds one for; the game's say client command prints what a
// client says and sends it to every client as a print. Each bot roams through the library's
// movement: a move state at addbot, and every 100 ms of level time (with sample_roam on) a
// move towards its goal (the level items in turn, its view on the library's view target),
// or without one a move in its direction; the library's input read back into its user
// command, and a roaming bot's turn of 135 degrees when the move is blocked (by the
// library's test, or by the game's own trace stopping it short).
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "shared/y_netstates.h"

namespace {

typedef intptr_t (*syscall_t)(intptr_t arg, ...);
syscall_t engineSyscall;

// The engine reads the number and 13 arguments of every call: each call passes all 13, so
// that nothing is read that the call did not put there.
intptr_t trap(intptr_t n, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0, intptr_t a4 = 0, intptr_t a5 = 0,
              intptr_t a6 = 0, intptr_t a7 = 0, intptr_t a8 = 0, intptr_t a9 = 0, intptr_t a10 = 0,
              intptr_t a11 = 0, intptr_t a12 = 0) {
	return engineSyscall(n, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, (intptr_t)0);
}

// The leading part of every entity record, as the server reads it.
struct entityShared_t {
	entityState_t unused;
	int linked;
	int linkcount;
	int svFlags;
	int singleClient;
	int bmodel;
	float mins[3], maxs[3];
	int contents;
	float absmin[3], absmax[3];
	float currentOrigin[3];
	float currentAngles[3];
	int ownerNum;
};
struct gentity_t {
	entityState_t s;
	entityShared_t r;
};
static_assert(sizeof(gentity_t) == 516, "entity record");

struct trace_t {
	int allsolid, startsolid;
	float fraction;
	float endpos[3];
	float plane[5];
	int surfaceFlags, contents, entityNum;
};
static_assert(sizeof(trace_t) == 56, "trace record");

constexpr int MAX_CLIENTS = 64;
constexpr int MARKER = 64;
constexpr int DOOR = 65;
constexpr int FIRST_ITEM = 66;  // the items of the entity text, in its order
constexpr int MAX_ITEMS = 16;
constexpr int NUM_ENTITIES = FIRST_ITEM + MAX_ITEMS;
constexpr int MAX_LOCATIONS = 4;
constexpr int SVF_BOT = 0x8;
constexpr int VIEW_HEIGHT = 26;  // the eyes above the origin
constexpr int MASK_PLAYER = 0x1;  // players pass through each other

gentity_t g_entities[NUM_ENTITIES];
playerState_t g_clients[MAX_CLIENTS];
int g_isBot[MAX_CLIENTS];
int g_spawn[3];
int g_levelTime;

// The item kinds (those of botfiles/items.c, the bots' item configuration): the class map
// entities use, the name the bot library knows the kind by, its model index, respawn time in
// seconds and box.
struct itemKind_t {
	const char *classname, *name;
	int modelindex, respawn;
	float mins[3], maxs[3];
	int inventory, amount, inventory2, amount2;  // what a bot that takes it gains (by botfiles/inv.h)
};
constexpr int NUM_KINDS = 6;
const itemKind_t ITEM_KINDS[NUM_KINDS] = {
    {"item_sample_vial", "Vial", 20, 20, {-12, -12, -12}, {12, 12, 12}, 1, 25, 0, 0},
    {"item_sample_plate", "Plate", 21, 25, {-12, -12, -12}, {12, 12, 12}, 2, 50, 0, 0},
    {"weapon_sample_bolter", "Bolter", 22, 5, {-16, -16, -12}, {16, 16, 12}, 11, 1, 21, 5},
    {"weapon_sample_arc", "Arc", 23, 5, {-16, -16, -12}, {16, 16, 12}, 10, 1, 20, 20},
    {"ammo_sample_bolts", "Bolts", 24, 20, {-12, -12, -12}, {12, 12, 12}, 21, 10, 0, 0},
    {"ammo_sample_cells", "Cells", 25, 20, {-12, -12, -12}, {12, 12, 12}, 20, 50, 0, 0},
};
int g_numItems;
int g_itemKind[MAX_ITEMS];
int g_itemOrigin[MAX_ITEMS][3];
int g_itemBack[MAX_ITEMS];  // the level time a taken item comes back at
// The named places (target_location): the room a goal lies in is the nearest one's name.
int g_numLocations;
int g_locationOrigin[MAX_LOCATIONS][3];
char g_locationName[MAX_LOCATIONS][64];

enum : int {
	G_PRINT = 0, G_CVAR_VARIABLE_STRING_BUFFER = 7, G_ARGC = 8, G_ARGV = 9, G_LOCATE_GAME_DATA = 15,
	G_SEND_SERVER_COMMAND = 17, G_GET_USERINFO = 20, G_SET_USERINFO = 21, G_SET_BRUSH_MODEL = 23, G_TRACE = 24,
	G_ADJUST_AREA_PORTAL_STATE = 28, G_ATAN2 = 105, G_SQRT = 106, G_AREAS_CONNECTED = 29, G_LINKENTITY = 30, G_UNLINKENTITY = 31,
	G_BOT_ALLOCATE_CLIENT = 34, G_BOT_FREE_CLIENT = 35, G_GET_USERCMD = 36, G_GET_ENTITY_TOKEN = 37,
	G_CVAR_REGISTER = 3, G_CVAR_SET = 5, G_CVAR_VARIABLE_INTEGER_VALUE = 6, G_SEND_CONSOLE_COMMAND = 14,
	BOTLIB_SETUP = 200, BOTLIB_SHUTDOWN = 201, BOTLIB_LIBVAR_SET = 202, BOTLIB_START_FRAME = 205,
	BOTLIB_LOAD_MAP = 206, BOTLIB_UPDATE_ENTITY = 207, BOTLIB_GET_SNAPSHOT_ENTITY = 209,
	BOTLIB_GET_CONSOLE_MESSAGE = 210, BOTLIB_USER_COMMAND = 211, AAS_ENTITY_INFO = 303, AAS_INITIALIZED = 304,
	AAS_POINT_AREA_NUM = 307, AAS_NEXT_BSP_ENTITY = 310, AAS_AREA_TRAVEL_TIME_TO_GOAL_AREA = 316,
	AAS_PREDICT_ROUTE = 576, BOTLIB_EA_SAY = 400, BOTLIB_EA_GET_INPUT = 422, BOTLIB_EA_RESET_INPUT = 423,
	BOTLIB_AI_MOVE_IN_DIRECTION = 550, BOTLIB_AI_ALLOC_MOVE_STATE = 555, BOTLIB_AI_FREE_MOVE_STATE = 556,
	BOTLIB_AI_INIT_MOVE_STATE = 557, BOTLIB_EA_VIEW = 420,
	BOTLIB_AI_UPDATE_ENTITY_ITEMS = 542, BOTLIB_AI_MOVE_TO_GOAL = 549, BOTLIB_AI_MOVEMENT_VIEW_TARGET = 554,
	BOTLIB_AI_TOUCHING_GOAL = 537, BOTLIB_AI_POP_GOAL = 528, BOTLIB_AI_GET_TOP_GOAL = 533,
	BOTLIB_AI_CHOOSE_LTG_ITEM = 535, BOTLIB_AI_CHOOSE_NBG_ITEM = 536, BOTLIB_AI_LOAD_ITEM_WEIGHTS = 543,
	BOTLIB_AI_ALLOC_GOAL_STATE = 546, BOTLIB_AI_FREE_GOAL_STATE = 547, BOTLIB_AI_CHOOSE_BEST_FIGHT_WEAPON = 558,
	BOTLIB_AI_LOAD_WEAPON_WEIGHTS = 560, BOTLIB_AI_ALLOC_WEAPON_STATE = 561, BOTLIB_AI_FREE_WEAPON_STATE = 562,
	TFL_DEFAULT = 0x11C0FBE,  // the travel flags of a plain route
	AAS_VALUE_FOR_BSP_EPAIR_KEY = 311,
	BOTLIB_AI_ALLOC_CHAT_STATE = 507, BOTLIB_AI_FREE_CHAT_STATE = 508, BOTLIB_AI_QUEUE_CONSOLE_MESSAGE = 509, BOTLIB_AI_REMOVE_CONSOLE_MESSAGE = 510,
	BOTLIB_AI_NEXT_CONSOLE_MESSAGE = 511, BOTLIB_AI_INITIAL_CHAT = 513, BOTLIB_AI_REPLY_CHAT = 514,
	BOTLIB_AI_ENTER_CHAT = 516, BOTLIB_AI_FIND_MATCH = 518, BOTLIB_AI_MATCH_VARIABLE = 519,
	BOTLIB_AI_LOAD_CHAT_FILE = 522, BOTLIB_AI_SET_CHAT_GENDER = 523, BOTLIB_AI_SET_CHAT_NAME = 524,
	BOTLIB_AI_LOAD_CHARACTER = 500, BOTLIB_AI_FREE_CHARACTER = 501, BOTLIB_AI_CHARACTERISTIC_INTEGER = 504,
	BOTLIB_AI_CHARACTERISTIC_STRING = 506,
};

// The library's console-message record as far as the library writes it (handle, time,
// type, text); the rest is room for its links.
struct botConsoleMessage_t {
	int handle;
	float time;
	int type;
	char message[256];
	int links[8];
};
// A match: the text, type and subtype, and 8 variables of an offset byte and a length.
struct botMatch_t {
	char string[256];
	int type, subtype;
	struct {
		signed char offset;
		int length;
	} variables[8];
};
static_assert(sizeof(botMatch_t) == 328, "bot match record");
// The chat contexts of the sample chat files and the type of a said line in match.c.
constexpr int CONTEXT_NORMAL = 1, CONTEXT_NAMES = 2, MTCONTEXT_CHAT = 1, MSG_CHAT = 1;
// Every sample bot's character, and the characteristics the game reads from it (the numbers
// of botfiles/chars.h).
const char *const SAMPLE_CHARACTER = "bots/sample_c.c";
constexpr int CHARACTERISTIC_GENDER = 1, CHARACTERISTIC_WEAPONWEIGHTS = 5, CHARACTERISTIC_ITEMWEIGHTS = 6,
              CHARACTERISTIC_CHAT_FILE = 7, CHARACTERISTIC_CHAT_NAME = 8;

// An entity's state as the bot library takes it: 28 words.
struct botEntityState_t {
	int type, flags;
	float origin[3], angles[3], oldOrigin[3], mins[3], maxs[3];
	int groundEnt, solid, modelindex, modelindex2, frame, event, eventParm, powerups, weapon, legsAnim, torsoAnim;
};
static_assert(sizeof(botEntityState_t) == 112, "bot entity state");
// The library's record of an entity: 35 words, the origin it holds at words 6 to 8.
struct aasEntityInfo_t {
	int valid, type, flags;
	float ltime, updateTime;
	int number;
	float origin[3];
	int rest[26];
};
static_assert(sizeof(aasEntityInfo_t) == 140, "bot entity record");
constexpr int ET_GENERAL = 0, ET_PLAYER = 1, ET_ITEM = 2, ET_MOVER = 4;
constexpr int SOLID_BBOX = 2, SOLID_BMODEL = 3;

// What the library's movement is told of a bot (17 words), and the input it gathered (10).
struct botInitMove_t {
	float origin[3], velocity[3], viewoffset[3];
	int entitynum, client;
	float thinktime;
	int presencetype;
	float viewangles[3];
	int or_moveflags;
};
static_assert(sizeof(botInitMove_t) == 68, "bot initial move");
struct botInput_t {
	float thinktime, dir[3], speed, viewangles[3];
	int actionflags, weapon;
};
static_assert(sizeof(botInput_t) == 40, "bot input");
constexpr int PRESENCE_NORMAL = 2, MFL_ONGROUND = 0x2, MOVE_WALK = 1;
// A goal as the library takes it (14 words), and what a move towards it did (13).
struct botGoal_t {
	float origin[3];
	int areanum;
	float mins[3], maxs[3];
	int entitynum, number, flags, iteminfo;
};
static_assert(sizeof(botGoal_t) == 56, "bot goal");
struct botMoveResult_t {
	int failure, type, blocked, blockentity, traveltype, flags, weapon;
	float movedir[3], ideal_viewangles[3];
};
static_assert(sizeof(botMoveResult_t) == 52, "bot move result");
constexpr float VIEW_LOOKAHEAD = 300;  // how far along the route a bot looks
constexpr float DEGREES = 57.2957795f;  // per radian
// Roaming: a think each 100 ms at full speed, in one of eight directions; a blocked bot
// turns three of them (135 degrees), so that its path crosses the room instead of circling
// its walls.
constexpr int ROAM_MSEC = 100;
constexpr float ROAM_THINK = 0.1f, ROAM_SPEED = 400;
const float ROAM_DIRS[8][3] = {{1, 0, 0},   {0.70710678f, 0.70710678f, 0},   {0, 1, 0},  {-0.70710678f, 0.70710678f, 0},
                               {-1, 0, 0},  {-0.70710678f, -0.70710678f, 0}, {0, -1, 0}, {0.70710678f, -0.70710678f, 0}};

// A cvar as the engine mirrors it into the module.
struct vmCvar_t {
	int handle, modificationCount;
	float value;
	int integer;
	char string[256];
};
static_assert(sizeof(vmCvar_t) == 272, "cvar record");

vmCvar_t sample_bots;
vmCvar_t sample_roam;
vmCvar_t sample_botskill;
int g_botlib;                  // this module set the bot library up
int g_botMap;                  // the library holds the map's navigation data
int g_botArea[MAX_CLIENTS];    // the navigation area last reported
int g_botAI[MAX_CLIENTS];      // added by addbot: the bot AI frame runs them
int g_botSeen[MAX_CLIENTS];    // the snapshot entity count last reported
int g_botThought[MAX_CLIENTS];
int g_botChat[MAX_CLIENTS];    // the bot's chat state
int g_botChar[MAX_CLIENTS];    // the bot's character
char g_names[MAX_CLIENTS][32]; // every client's name, from its userinfo at connect
int g_botRouted[MAX_CLIENTS];  // the route to the second room was reported
int g_botMove[MAX_CLIENTS];    // the bot's move state
int g_botDir[MAX_CLIENTS];     // its roaming direction, an index of ROAM_DIRS
int g_botRoamAt[MAX_CLIENTS];  // the level time of its next roaming think
botGoal_t g_botGoal[MAX_CLIENTS];  // the level item it goes for
int g_botGoalLast[MAX_CLIENTS];  // the number of the goal it reported last
float g_botView[MAX_CLIENTS][3];  // its view angles, as its last input gave them
int g_botGoalState[MAX_CLIENTS];
int g_botWeaponState[MAX_CLIENTS];
int g_botNearby[MAX_CLIENTS];  // its goal is a nearby one, above its long-term goal
int g_botWeapon[MAX_CLIENTS];  // the fight weapon it chose last
constexpr int MAX_INVENTORY = 256, INVENTORY_HEALTH = 1, START_HEALTH = 100;
int g_inventory[MAX_CLIENTS][MAX_INVENTORY];  // what it holds, by botfiles/inv.h's numbers
constexpr float NEARBY_TIME = 150;  // how far off (in hundredths of a second) a nearby goal may lie

// A float argument travels as its 32 bits.
intptr_t FloatArg(float f) {
	int32_t bits;
	memcpy(&bits, &f, sizeof(bits));
	return bits;
}

void Print(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Print(const char *fmt, ...) {
	char text[1024];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);
	trap(G_PRINT, (intptr_t)text);
}

// A text copied into a buffer of size bytes, cut to fit, as the bytecode form copies it.
void CopyText(char *to, const char *from, size_t size) {
	size_t n = 0;
	for (; n + 1 < size && from[n]; n++)
		to[n] = from[n];
	to[n] = '\0';
}

// Decimal integers with an optional sign, as the bytecode version reads them.
int ParseInt(const char **p) {
	const char *s = *p;
	while (*s == ' ')
		s++;
	int sign = 1, value = 0;
	if (*s == '-') {
		sign = -1;
		s++;
	}
	while (*s >= '0' && *s <= '9')
		value = value * 10 + (*s++ - '0');
	*p = s;
	return sign * value;
}

// One entity of the text read: the spawn point, an item of a known kind, or a named place.
void AddEntity(const char *classname, const int origin[3], bool hasOrigin, const char *message) {
	if (!hasOrigin)
		return;
	if (!strcmp(classname, "info_player_start")) {
		memcpy(g_spawn, origin, sizeof(g_spawn));
		return;
	}
	if (!strcmp(classname, "target_location")) {
		if (g_numLocations < MAX_LOCATIONS) {
			memcpy(g_locationOrigin[g_numLocations], origin, sizeof(g_locationOrigin[0]));
			CopyText(g_locationName[g_numLocations], message, sizeof(g_locationName[0]));
			g_numLocations++;
		}
		return;
	}
	for (int k = 0; k < NUM_KINDS; k++)
		if (!strcmp(classname, ITEM_KINDS[k].classname) && g_numItems < MAX_ITEMS) {
			g_itemKind[g_numItems] = k;
			memcpy(g_itemOrigin[g_numItems], origin, sizeof(g_itemOrigin[0]));
			g_numItems++;
			return;
		}
}

// The entity text, entity by entity ("{", key and value pairs, "}").
void ReadEntities(void) {
	char token[256], key[64] = "", classname[64] = "", message[64] = "";
	int origin[3] = {0, 0, 0};
	bool isKey = true, hasOrigin = false;
	g_numItems = g_numLocations = 0;
	while (trap(G_GET_ENTITY_TOKEN, (intptr_t)token, (intptr_t)sizeof(token))) {
		if (!strcmp(token, "{")) {
			classname[0] = message[0] = '\0';
			hasOrigin = false;
			isKey = true;
		} else if (!strcmp(token, "}")) {
			AddEntity(classname, origin, hasOrigin, message);
			isKey = true;
		} else if (isKey) {
			CopyText(key, token, sizeof(key));
			isKey = false;
		} else {
			if (!strcmp(key, "classname")) {
				CopyText(classname, token, sizeof(classname));
			} else if (!strcmp(key, "message")) {
				CopyText(message, token, sizeof(message));
			} else if (!strcmp(key, "origin")) {
				const char *p = token;
				for (int i = 0; i < 3; i++)
					origin[i] = ParseInt(&p);
				hasOrigin = true;
			}
			isKey = true;
		}
	}
}

// An item in the world where the entity text put it, for the clients and the bots to see.
void LinkItem(int item) {
	gentity_t *ent = &g_entities[FIRST_ITEM + item];
	const itemKind_t *kind = &ITEM_KINDS[g_itemKind[item]];
	ent->s.number = FIRST_ITEM + item;
	ent->s.eType = ET_ITEM;
	ent->s.modelindex = kind->modelindex;
	memcpy(ent->r.mins, kind->mins, sizeof(ent->r.mins));
	memcpy(ent->r.maxs, kind->maxs, sizeof(ent->r.maxs));
	for (int i = 0; i < 3; i++) {
		ent->r.currentOrigin[i] = (float)g_itemOrigin[item][i];
		ent->s.pos.trBase[i] = (float)g_itemOrigin[item][i];
	}
	trap(G_LINKENTITY, (intptr_t)ent);
}

// A bot took an item: what it holds grows, and it chooses its best fight weapon again;
// with sample_bots above 0 it reports a new choice.
void BotTakes(int clientNum, const itemKind_t *kind) {
	int *inventory = g_inventory[clientNum];
	inventory[kind->inventory] += kind->amount;
	inventory[kind->inventory2] += kind->amount2;
	if (!g_botWeaponState[clientNum])
		return;
	const int weapon =
	    (int)trap(BOTLIB_AI_CHOOSE_BEST_FIGHT_WEAPON, (intptr_t)g_botWeaponState[clientNum], (intptr_t)inventory);
	if (weapon != g_botWeapon[clientNum] && sample_bots.integer > 0)
		Print("Game: bot %i weapon %i\n", clientNum + 1, weapon);
	g_botWeapon[clientNum] = weapon;
}

// Each frame: a client whose box touches an item takes it away for its kind's respawn time;
// an item whose time is up comes back.
void TouchItems(int levelTime) {
	for (int item = 0; item < g_numItems; item++) {
		gentity_t *ent = &g_entities[FIRST_ITEM + item];
		if (!ent->r.linked) {
			if (levelTime >= g_itemBack[item]) {
				LinkItem(item);
				if (sample_bots.integer > 0)
					Print("Game: item %i back\n", FIRST_ITEM + item);
			}
			continue;
		}
		for (int c = 0; c < MAX_CLIENTS; c++) {
			const gentity_t *cl = &g_entities[c];
			bool touch = cl->r.linked != 0;
			for (int i = 0; touch && i < 3; i++)
				touch = cl->r.currentOrigin[i] + cl->r.mins[i] <= ent->r.currentOrigin[i] + ent->r.maxs[i] &&
				        cl->r.currentOrigin[i] + cl->r.maxs[i] >= ent->r.currentOrigin[i] + ent->r.mins[i];
			if (touch) {
				trap(G_UNLINKENTITY, (intptr_t)ent);
				g_itemBack[item] = levelTime + ITEM_KINDS[g_itemKind[item]].respawn * 1000;
				if (sample_bots.integer > 0)
					Print("Game: client %i takes item %i\n", c, FIRST_ITEM + item);
				if (g_botAI[c])
					BotTakes(c, &ITEM_KINDS[g_itemKind[item]]);
				break;
			}
		}
	}
}

void LinkMarker(int levelTime) {
	gentity_t *ent = &g_entities[MARKER];
	ent->s.number = MARKER;
	ent->r.mins[0] = ent->r.mins[1] = ent->r.mins[2] = -8;
	ent->r.maxs[0] = ent->r.maxs[1] = ent->r.maxs[2] = 8;
	// Back and forth across the first room, one step each frame.
	const int x = 32 + (levelTime / 50) % 64 * 2;
	ent->r.currentOrigin[0] = (float)x;
	ent->r.currentOrigin[1] = 200;
	ent->r.currentOrigin[2] = 64;
	ent->s.pos.trBase[0] = (float)x;
	ent->s.pos.trBase[1] = 200;
	ent->s.pos.trBase[2] = 64;
	trap(G_LINKENTITY, (intptr_t)ent);
}

// Hands a cvar's value to the library under the library's own name.
void PassCvar(const char *cvar, const char *libvar) {
	char value[256];
	trap(G_CVAR_VARIABLE_STRING_BUFFER, (intptr_t)cvar, (intptr_t)value, (intptr_t)sizeof(value));
	trap(BOTLIB_LIBVAR_SET, (intptr_t)libvar, (intptr_t)value);
}

// Hands the library the settings it reads and asks for set-up and the map's navigation data.
void BotLibStart(void) {
	char value[256];
	trap(G_CVAR_VARIABLE_STRING_BUFFER, (intptr_t) "bot_developer", (intptr_t)value, (intptr_t)sizeof(value));
	trap(BOTLIB_LIBVAR_SET, (intptr_t) "bot_developer", (intptr_t)value);
	trap(G_CVAR_VARIABLE_STRING_BUFFER, (intptr_t) "logfile", (intptr_t)value, (intptr_t)sizeof(value));
	trap(BOTLIB_LIBVAR_SET, (intptr_t) "log", (intptr_t)value);
	trap(BOTLIB_LIBVAR_SET, (intptr_t) "maxclients", (intptr_t) "64");
	trap(BOTLIB_LIBVAR_SET, (intptr_t) "maxentities", (intptr_t) "1024");
	PassCvar("bot_forceReachability", "forcereachability");
	PassCvar("bot_forceClustering", "forceclustering");
	PassCvar("bot_forceWrite", "forcewrite");
	PassCvar("bot_aasOptimize", "aasoptimize");
	PassCvar("bot_saveRoutingCache", "saveroutingcache");
	const int setup = (int)trap(BOTLIB_SETUP);
	if (sample_bots.integer > 0)
		Print("Game: bot library setup %i\n", setup);
	// With bot_enable 0 the set-up answers 0 and nothing is set up.
	g_botlib = setup == 0 && trap(G_CVAR_VARIABLE_INTEGER_VALUE, (intptr_t) "bot_enable") != 0;
	if (!g_botlib)
		return;
	// The navigation file must belong to this map: the library compares its checksum.
	PassCvar("sv_mapChecksum", "sv_mapChecksum");
	trap(G_CVAR_VARIABLE_STRING_BUFFER, (intptr_t) "mapname", (intptr_t)value, (intptr_t)sizeof(value));
	const int map = (int)trap(BOTLIB_LOAD_MAP, (intptr_t)value);
	g_botMap = map == 0;
	if (sample_bots.integer > 0)
		Print("Game: bot library map %i\n", map);
	// The worldspawn (the first entity) read back through the library's entity keys.
	if (sample_bots.integer > 0 &&
	    trap(AAS_VALUE_FOR_BSP_EPAIR_KEY, trap(AAS_NEXT_BSP_ENTITY, 0), (intptr_t) "message", (intptr_t)value,
	         (intptr_t)sizeof(value)))
		Print("Game: map message %s\n", value);
}

// Shuts the library down at every map change, set up by this module or not: a restart
// reloads the module, which then no longer knows that the library it set up lives on (the
// library answers a shutdown it was not set up for with an error and nothing else).
void BotLibStop(void) {
	const int shutdown = (int)trap(BOTLIB_SHUTDOWN);
	if (g_botlib && sample_bots.integer > 0)
		Print("Game: bot library shutdown %i\n", shutdown);
	g_botlib = 0;
	g_botMap = 0;
}

const char *ClientConnect(int clientNum, int firstTime, int isBot);
void ClientBegin(int clientNum);

// A bot in a free slot, connected and in the game: its client number, or -1.
int AddBot(const char *name) {
	const int clientNum = (int)trap(G_BOT_ALLOCATE_CLIENT);
	if (clientNum < 0) {
		Print("Game: no free client slot\n");
		return -1;
	}
	char userinfo[128];
	snprintf(userinfo, sizeof(userinfo), "\\name\\%s", name);
	trap(G_SET_USERINFO, (intptr_t)clientNum, (intptr_t)userinfo);
	if (ClientConnect(clientNum, 1, 1)) {
		Print("Game: bot refused\n");
		trap(G_BOT_FREE_CLIENT, (intptr_t)clientNum);
		return -1;
	}
	ClientBegin(clientNum);
	// A chat state named after the bot, with the gender, chat file and chat section of its
	// character (loaded at the skill sample_botskill says); the greeting goes out as the
	// bot's say.
	const int cs = g_botlib ? (int)trap(BOTLIB_AI_ALLOC_CHAT_STATE) : 0;
	g_botChat[clientNum] = cs;
	if (cs) {
		const int ch = (int)trap(BOTLIB_AI_LOAD_CHARACTER, (intptr_t)SAMPLE_CHARACTER, FloatArg(sample_botskill.value));
		g_botChar[clientNum] = ch;
		char chatFile[64] = "", chatName[64] = "";
		trap(BOTLIB_AI_CHARACTERISTIC_STRING, (intptr_t)ch, (intptr_t)CHARACTERISTIC_CHAT_FILE, (intptr_t)chatFile,
		     (intptr_t)sizeof(chatFile));
		trap(BOTLIB_AI_CHARACTERISTIC_STRING, (intptr_t)ch, (intptr_t)CHARACTERISTIC_CHAT_NAME, (intptr_t)chatName,
		     (intptr_t)sizeof(chatName));
		const int gender = (int)trap(BOTLIB_AI_CHARACTERISTIC_INTEGER, (intptr_t)ch, (intptr_t)CHARACTERISTIC_GENDER);
		trap(BOTLIB_AI_SET_CHAT_NAME, (intptr_t)cs, (intptr_t)g_names[clientNum], (intptr_t)clientNum);
		trap(BOTLIB_AI_SET_CHAT_GENDER, (intptr_t)cs, (intptr_t)gender);
		if (!trap(BOTLIB_AI_LOAD_CHAT_FILE, (intptr_t)cs, (intptr_t)chatFile, (intptr_t)chatName)) {
			trap(BOTLIB_AI_INITIAL_CHAT, (intptr_t)cs, (intptr_t) "enter_game", (intptr_t)CONTEXT_NORMAL,
			     (intptr_t)g_names[clientNum]);
			trap(BOTLIB_AI_ENTER_CHAT, (intptr_t)cs, (intptr_t)0, (intptr_t)0);
		}
	}
	// A goal state with the character's item weights, a weapon state with its weapon weights,
	// and what a bot holds at the start.
	g_botGoalState[clientNum] = g_botWeaponState[clientNum] = 0;
	if (g_botChar[clientNum]) {
		const int ch = g_botChar[clientNum];
		char itemWeights[64] = "", weaponWeights[64] = "";
		trap(BOTLIB_AI_CHARACTERISTIC_STRING, (intptr_t)ch, (intptr_t)CHARACTERISTIC_ITEMWEIGHTS, (intptr_t)itemWeights,
		     (intptr_t)sizeof(itemWeights));
		trap(BOTLIB_AI_CHARACTERISTIC_STRING, (intptr_t)ch, (intptr_t)CHARACTERISTIC_WEAPONWEIGHTS,
		     (intptr_t)weaponWeights, (intptr_t)sizeof(weaponWeights));
		const int gs = (int)trap(BOTLIB_AI_ALLOC_GOAL_STATE, (intptr_t)clientNum);
		g_botGoalState[clientNum] = gs;
		if (gs)
			trap(BOTLIB_AI_LOAD_ITEM_WEIGHTS, (intptr_t)gs, (intptr_t)itemWeights);
		const int ws = (int)trap(BOTLIB_AI_ALLOC_WEAPON_STATE);
		g_botWeaponState[clientNum] = ws;
		if (ws)
			trap(BOTLIB_AI_LOAD_WEAPON_WEIGHTS, (intptr_t)ws, (intptr_t)weaponWeights);
	}
	memset(g_inventory[clientNum], 0, sizeof(g_inventory[0]));
	g_inventory[clientNum][INVENTORY_HEALTH] = START_HEALTH;
	g_botWeapon[clientNum] = 0;
	g_botNearby[clientNum] = 0;
	// A move state, and a first direction that differs from bot to bot.
	g_botMove[clientNum] = g_botlib ? (int)trap(BOTLIB_AI_ALLOC_MOVE_STATE) : 0;
	g_botDir[clientNum] = clientNum * 3 & 7;
	g_botRoamAt[clientNum] = g_levelTime;
	g_botGoalLast[clientNum] = -1;
	memset(g_botView[clientNum], 0, sizeof(g_botView[0]));
	g_botAI[clientNum] = 1;
	g_botSeen[clientNum] = -1;
	g_botThought[clientNum] = 0;
	g_botRouted[clientNum] = 0;
	g_botArea[clientNum] = -1;
	return clientNum;
}

// Passes the library every linked entity: its box (or inline model) where it stands now.
void BotUpdateEntities(void) {
	for (int i = 0; i < NUM_ENTITIES; i++) {
		const gentity_t *ent = &g_entities[i];
		if (!ent->r.linked)
			continue;
		botEntityState_t state;
		memset(&state, 0, sizeof(state));
		state.type = i < MAX_CLIENTS ? ET_PLAYER : i == DOOR ? ET_MOVER : i >= FIRST_ITEM ? ET_ITEM : ET_GENERAL;
		memcpy(state.origin, ent->r.currentOrigin, sizeof(state.origin));
		memcpy(state.angles, ent->r.currentAngles, sizeof(state.angles));
		memcpy(state.oldOrigin, ent->r.currentOrigin, sizeof(state.oldOrigin));
		memcpy(state.mins, ent->r.mins, sizeof(state.mins));
		memcpy(state.maxs, ent->r.maxs, sizeof(state.maxs));
		state.solid = ent->r.bmodel ? SOLID_BMODEL : SOLID_BBOX;
		state.modelindex = ent->s.modelindex;
		trap(BOTLIB_UPDATE_ENTITY, (intptr_t)i, (intptr_t)&state);
	}
	// The library's level items follow the item entities: taken away, back again.
	trap(BOTLIB_AI_UPDATE_ENTITY_ITEMS);
}

// The text of a print or chat the bot hears, queued in its chat state.
void QueueHeard(int clientNum, const char *message) {
	const char *text;
	if (!strncmp(message, "print \"", 7))
		text = message + 7;
	else if (!strncmp(message, "chat \"", 6))
		text = message + 6;
	else
		return;
	if (!g_botChat[clientNum])
		return;
	char line[256];
	snprintf(line, sizeof(line), "%s", text);
	size_t len = strlen(line);
	if (len && line[len - 1] == '"') {  // and a print's closing newline
		line[--len] = '\0';
		if (len && line[len - 1] == '\n')
			line[--len] = '\0';
	}
	trap(BOTLIB_AI_QUEUE_CONSOLE_MESSAGE, (intptr_t)g_botChat[clientNum], (intptr_t)1, (intptr_t)line);
}

// Each queued line once: a line someone else said ("name: text") gets the reply the library
// builds, said at once.
void ReplyToQueued(int clientNum) {
	const int cs = g_botChat[clientNum];
	botConsoleMessage_t cm;
	botMatch_t match;
	char speaker[32], text[256];
	int handle;
	while (cs && (handle = (int)trap(BOTLIB_AI_NEXT_CONSOLE_MESSAGE, (intptr_t)cs, (intptr_t)&cm))) {
		if (trap(BOTLIB_AI_FIND_MATCH, (intptr_t)cm.message, (intptr_t)&match, (intptr_t)MTCONTEXT_CHAT) &&
		    match.type == MSG_CHAT) {
			trap(BOTLIB_AI_MATCH_VARIABLE, (intptr_t)&match, (intptr_t)0, (intptr_t)speaker, (intptr_t)sizeof(speaker));
			trap(BOTLIB_AI_MATCH_VARIABLE, (intptr_t)&match, (intptr_t)1, (intptr_t)text, (intptr_t)sizeof(text));
			if (strcmp(speaker, g_names[clientNum]) &&
			    trap(BOTLIB_AI_REPLY_CHAT, (intptr_t)cs, (intptr_t)text, (intptr_t)CONTEXT_NORMAL,
			         (intptr_t)CONTEXT_NAMES, (intptr_t)speaker))
				trap(BOTLIB_AI_ENTER_CHAT, (intptr_t)cs, (intptr_t)0, (intptr_t)0);
		}
		trap(BOTLIB_AI_REMOVE_CONSOLE_MESSAGE, (intptr_t)cs, (intptr_t)handle);
	}
}

// The room a point lies in: the name of the nearest named place.
const char *RoomOf(const float *o) {
	int nearest = -1;
	float best = 0;
	for (int i = 0; i < g_numLocations; i++) {
		const float dx = o[0] - (float)g_locationOrigin[i][0], dy = o[1] - (float)g_locationOrigin[i][1],
		            dz = o[2] - (float)g_locationOrigin[i][2];
		const float d = dx * dx + dy * dy + dz * dz;
		if (nearest < 0 || d < best) {
			nearest = i;
			best = d;
		}
	}
	return nearest < 0 ? "nowhere" : g_locationName[nearest];
}

// The bot's goal through the library's choice: with none, a long-term goal (the level item
// its weights and the travel time favour); with a long-term one, a nearby goal on the way
// if one is worth it. 1 when it has a goal, in g_botGoal. With sample_bots above 0 it
// reports each choice and each new goal with the room it lies in.
bool BotChooseGoal(int clientNum) {
	const int gs = g_botGoalState[clientNum];
	if (!gs)
		return false;
	const float *origin = g_clients[clientNum].origin;
	int *inventory = g_inventory[clientNum];
	botGoal_t *goal = &g_botGoal[clientNum];
	bool picked = false;
	if (!trap(BOTLIB_AI_GET_TOP_GOAL, (intptr_t)gs, (intptr_t)goal)) {
		g_botNearby[clientNum] = 0;
		if (!trap(BOTLIB_AI_CHOOSE_LTG_ITEM, (intptr_t)gs, (intptr_t)origin, (intptr_t)inventory, (intptr_t)TFL_DEFAULT))
			return false;
		picked = true;
	} else if (!g_botNearby[clientNum] &&
	           trap(BOTLIB_AI_CHOOSE_NBG_ITEM, (intptr_t)gs, (intptr_t)origin, (intptr_t)inventory,
	                (intptr_t)TFL_DEFAULT, (intptr_t)goal, FloatArg(NEARBY_TIME))) {
		g_botNearby[clientNum] = 1;
		picked = true;
	}
	if (!trap(BOTLIB_AI_GET_TOP_GOAL, (intptr_t)gs, (intptr_t)goal))
		return false;
	if (sample_bots.integer > 0) {
		if (picked)
			Print("Game: bot %i picks %i\n", clientNum + 1, goal->number);
		if (goal->number != g_botGoalLast[clientNum])
			Print("Game: bot %i goal %i in %s\n", clientNum + 1, goal->number, RoomOf(goal->origin));
	}
	g_botGoalLast[clientNum] = goal->number;
	return true;
}

// The bot is done with its goal (reached, or no way there): the goal below it comes next.
void BotDropGoal(int clientNum) {
	trap(BOTLIB_AI_POP_GOAL, (intptr_t)g_botGoalState[clientNum]);
	g_botNearby[clientNum] = 0;
}

// The view towards the library's view target: the eyes' angles to it.
void BotViewTarget(int clientNum, const float target[3]) {
	const float *o = g_clients[clientNum].origin;
	const float dx = target[0] - o[0], dy = target[1] - o[1], dz = target[2] - (o[2] + (float)VIEW_HEIGHT);
	float angles[3];
	const float flat = (float)sqrt((double)(dx * dx + dy * dy));
	angles[0] = -(float)atan2((double)dz, (double)flat) * DEGREES;
	angles[1] = (float)atan2((double)dy, (double)dx) * DEGREES;
	angles[2] = 0;
	trap(BOTLIB_EA_VIEW, (intptr_t)clientNum, (intptr_t)angles);
}

// The bot's user command: with moving on, every ROAM_MSEC a think. A bot with a goal (the
// level items in turn) moves towards it through the library and looks where the library's
// view target lies; one without roams in its direction. Its input is read back as the
// move's x and y (the direction times the speed and the think time, as the client think
// reads them) and its view. A bot that touches its goal reports it reached and takes the
// next; a roaming one turns when the library finds the way blocked or the game's trace
// stops the bot short of half the move.
void BotThink(int clientNum, int time, bool roam) {
	usercmd_t cmd;
	memset(&cmd, 0, sizeof(cmd));
	cmd.serverTime = time;
	const playerState_t *ps = &g_clients[clientNum];
	roam = roam && g_botMove[clientNum] && time >= g_botRoamAt[clientNum];
	bool blocked = false, goal = false, failed = false;
	float from[2] = {ps->origin[0], ps->origin[1]};
	if (roam) {
		g_botRoamAt[clientNum] = time + ROAM_MSEC;
		botInitMove_t init;
		memset(&init, 0, sizeof(init));
		memcpy(init.origin, ps->origin, sizeof(init.origin));
		memcpy(init.velocity, ps->velocity, sizeof(init.velocity));
		init.viewoffset[2] = VIEW_HEIGHT;
		init.entitynum = clientNum;
		init.client = clientNum;
		init.thinktime = ROAM_THINK;
		init.presencetype = PRESENCE_NORMAL;
		memcpy(init.viewangles, g_botView[clientNum], sizeof(init.viewangles));
		init.or_moveflags = MFL_ONGROUND;  // this game's players always stand
		const int ms = g_botMove[clientNum];
		trap(BOTLIB_AI_INIT_MOVE_STATE, (intptr_t)ms, (intptr_t)&init);
		goal = BotChooseGoal(clientNum);
		if (goal) {
			botMoveResult_t result;
			memset(&result, 0, sizeof(result));
			trap(BOTLIB_AI_MOVE_TO_GOAL, (intptr_t)&result, (intptr_t)ms, (intptr_t)&g_botGoal[clientNum],
			     (intptr_t)TFL_DEFAULT);
			float target[3];
			if (trap(BOTLIB_AI_MOVEMENT_VIEW_TARGET, (intptr_t)ms, (intptr_t)&g_botGoal[clientNum],
			         (intptr_t)TFL_DEFAULT, FloatArg(VIEW_LOOKAHEAD), (intptr_t)target))
				BotViewTarget(clientNum, target);
			failed = result.failure != 0;
			if (failed)  // no way there from here: another goal at the next think
				BotDropGoal(clientNum);
		} else {
			blocked = !trap(BOTLIB_AI_MOVE_IN_DIRECTION, (intptr_t)ms, (intptr_t)ROAM_DIRS[g_botDir[clientNum]],
			                FloatArg(ROAM_SPEED), (intptr_t)MOVE_WALK);
		}
		botInput_t input;
		trap(BOTLIB_EA_GET_INPUT, (intptr_t)clientNum, FloatArg(ROAM_THINK), (intptr_t)&input);
		cmd.forwardmove = (signed char)(int)(input.dir[0] * input.speed * ROAM_THINK);
		cmd.rightmove = (signed char)(int)(input.dir[1] * input.speed * ROAM_THINK);
		memcpy(g_botView[clientNum], input.viewangles, sizeof(g_botView[0]));
		trap(BOTLIB_EA_RESET_INPUT, (intptr_t)clientNum);
	}
	trap(BOTLIB_USER_COMMAND, (intptr_t)clientNum, (intptr_t)&cmd);
	if (goal) {
		if (!failed && trap(BOTLIB_AI_TOUCHING_GOAL, (intptr_t)ps->origin, (intptr_t)&g_botGoal[clientNum])) {
			if (sample_bots.integer > 0)
				Print("Game: bot %i reached %i\n", clientNum + 1, g_botGoal[clientNum].number);
			BotDropGoal(clientNum);
			g_botGoalLast[clientNum] = -1;
		}
		return;
	}
	if (roam && !blocked) {
		const float dx = ps->origin[0] - from[0], dy = ps->origin[1] - from[1];
		blocked = (dx * dx + dy * dy) * 4.0f < (float)(cmd.forwardmove * cmd.forwardmove + cmd.rightmove * cmd.rightmove);
	}
	if (blocked) {
		if (sample_bots.integer > 0)
			Print("Game: bot %i blocked, turns\n", clientNum + 1);
		g_botDir[clientNum] = (g_botDir[clientNum] + 3) & 7;
	}
}

// The bot AI frame: a request to save the routing caches passed on, the library's frame
// and the entities, then each bot added by addbot
// reads its console messages and its snapshot, and thinks. With sample_bots above 0 it
// reports a bot's navigation area when that changes, the prints a bot hears, the count of
// entities it sees when that changes, and its first think.
void BotAIFrame(int time) {
	if (!g_botlib)
		return;
	// An operator's request to save the routing caches reaches the library once, at its
	// next frame.
	if (trap(G_CVAR_VARIABLE_INTEGER_VALUE, (intptr_t) "bot_saveRoutingCache")) {
		trap(BOTLIB_LIBVAR_SET, (intptr_t) "saveroutingcache", (intptr_t) "1");
		trap(G_CVAR_SET, (intptr_t) "bot_saveRoutingCache", (intptr_t) "0");
	}
	trap(BOTLIB_START_FRAME, FloatArg((float)time / 1000.0f));
	if (g_botMap)
		BotUpdateEntities();
	char message[256];
	for (int i = 0; i < MAX_CLIENTS; i++) {
		if (!g_botAI[i])
			continue;
		const bool report = sample_bots.integer > 0;
		// The area of the origin the library holds for the bot, as this frame's update gave it.
		aasEntityInfo_t info;
		bool located = false;  // info holds this frame's origin
		if (g_botMap && trap(AAS_INITIALIZED)) {
			trap(AAS_ENTITY_INFO, (intptr_t)i, (intptr_t)&info);
			located = info.valid != 0;
			if (info.valid) {
				const int area = (int)trap(AAS_POINT_AREA_NUM, (intptr_t)info.origin);
				if (report && area != g_botArea[i])
					Print("Game: bot %i in area %i\n", i + 1, area);
				g_botArea[i] = area;
			}
		}
		while (trap(BOTLIB_GET_CONSOLE_MESSAGE, (intptr_t)i, (intptr_t)message, (intptr_t)sizeof(message))) {
			if (report && !strncmp(message, "print ", 6))
				Print("Game: bot %i hears %s\n", i + 1, message);
			QueueHeard(i, message);
		}
		ReplyToQueued(i);
		int seen = 0;
		while (seen < 256 && trap(BOTLIB_GET_SNAPSHOT_ENTITY, (intptr_t)i, (intptr_t)seen) >= 0)
			seen++;
		if (report && seen != g_botSeen[i])
			Print("Game: bot %i sees %i entities\n", i + 1, seen);
		g_botSeen[i] = seen;
		if (report && !g_botThought[i])
			Print("Game: bot %i thinks\n", i + 1);
		// At its first think in a complete world: the route to the second room's centre
		// (the first reachability's destination from a prediction of one step).
		if (report && !g_botRouted[i] && located && g_botArea[i] > 0) {
			static const float roomCentre[3] = {400, 128, 32};
			const int goal = (int)trap(AAS_POINT_AREA_NUM, (intptr_t)roomCentre);
			const int t = (int)trap(AAS_AREA_TRAVEL_TIME_TO_GOAL_AREA, (intptr_t)g_botArea[i], (intptr_t)info.origin,
			                        (intptr_t)goal, (intptr_t)TFL_DEFAULT);
			int route[9];  // end point, end area, stop event, contents, travel flags, areas, time
			memset(route, 0, sizeof(route));
			trap(AAS_PREDICT_ROUTE, (intptr_t)route, (intptr_t)g_botArea[i], (intptr_t)info.origin, (intptr_t)goal,
			     (intptr_t)TFL_DEFAULT, (intptr_t)1, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0);
			Print("Game: bot %i route to area %i time %i first %i\n", i + 1, goal, t, route[3]);
			g_botRouted[i] = 1;
		}
		g_botThought[i] = 1;
		BotThink(i, time, located && sample_roam.integer);
	}
}

void Init(int levelTime, int restart) {
	g_levelTime = levelTime;
	Print("Game: init at %i, restart %i\n", levelTime, restart);
	memset(g_entities, 0, sizeof(g_entities));
	memset(g_clients, 0, sizeof(g_clients));
	memset(g_isBot, 0, sizeof(g_isBot));
	memset(g_botAI, 0, sizeof(g_botAI));
	memset(g_botChat, 0, sizeof(g_botChat));
	memset(g_botMove, 0, sizeof(g_botMove));
	trap(G_CVAR_REGISTER, (intptr_t)&sample_bots, (intptr_t) "sample_bots", (intptr_t) "0", (intptr_t)0);
	trap(G_CVAR_REGISTER, (intptr_t)&sample_roam, (intptr_t) "sample_roam", (intptr_t) "1", (intptr_t)0);
	trap(G_CVAR_REGISTER, (intptr_t)&sample_botskill, (intptr_t) "sample_botskill", (intptr_t) "2", (intptr_t)0);
	trap(G_LOCATE_GAME_DATA, (intptr_t)g_entities, (intptr_t)NUM_ENTITIES, (intptr_t)sizeof(gentity_t),
	     (intptr_t)g_clients, (intptr_t)sizeof(playerState_t));
	ReadEntities();
	Print("Game: spawn point %i %i %i\n", g_spawn[0], g_spawn[1], g_spawn[2]);
	LinkMarker(levelTime);
	for (int item = 0; item < g_numItems; item++)
		LinkItem(item);
	gentity_t *door = &g_entities[DOOR];
	door->s.number = DOOR;
	trap(G_SET_BRUSH_MODEL, (intptr_t)door, (intptr_t) "*1");
	Print("Game: areas connected %i\n", (int)trap(G_AREAS_CONNECTED, (intptr_t)0, (intptr_t)1));
	trap(G_ADJUST_AREA_PORTAL_STATE, (intptr_t)door, (intptr_t)1);
	// Open, it stands out of the way: nothing collides with it (its owner number, 0 from the
	// cleared record, would otherwise let only client 0 through).
	door->r.contents = 0;
	trap(G_LINKENTITY, (intptr_t)door);
	Print("Game: door open, areas connected %i\n", (int)trap(G_AREAS_CONNECTED, (intptr_t)0, (intptr_t)1));
	// The library lives from map to map: a restart keeps it, and keeps the bots.
	// The bots are added once the spawn is complete, as if the operator had typed addbot.
	if (!restart) {
		BotLibStart();
		for (int i = 1; i <= sample_bots.integer; i++) {
			char command[32];
			snprintf(command, sizeof(command), "addbot Bot%i\n", i);
			trap(G_SEND_CONSOLE_COMMAND, (intptr_t)2, (intptr_t)command);
		}
	}
}

const char *ClientConnect(int clientNum, int /*firstTime*/, int isBot) {
	char userinfo[1024], refuse[256], wanted[300];
	trap(G_GET_USERINFO, (intptr_t)clientNum, (intptr_t)userinfo, (intptr_t)sizeof(userinfo));
	trap(G_CVAR_VARIABLE_STRING_BUFFER, (intptr_t) "g_refuseName", (intptr_t)refuse, (intptr_t)sizeof(refuse));
	if (refuse[0]) {
		snprintf(wanted, sizeof(wanted), "\\name\\%s", refuse);
		if (!strcmp(userinfo, wanted))
			return "Refused by the sample game";
	}
	g_isBot[clientNum] = isBot;
	// The name: the userinfo's value of "name", up to the next backslash.
	const char *name = strstr(userinfo, "\\name\\");
	int n = 0;
	if (name)
		for (name += 6; name[n] && name[n] != '\\' && n < 31; n++)
			g_names[clientNum][n] = name[n];
	g_names[clientNum][n] = '\0';
	Print("Game: client %i connects, bot %i\n", clientNum, isBot);
	return nullptr;
}

void ClientBegin(int clientNum) {
	gentity_t *ent = &g_entities[clientNum];
	playerState_t *ps = &g_clients[clientNum];
	ent->s.number = clientNum;
	ent->r.mins[0] = ent->r.mins[1] = -15;
	ent->r.mins[2] = -24;
	ent->r.maxs[0] = ent->r.maxs[1] = 15;
	ent->r.maxs[2] = 32;
	ent->r.contents = 0x2000000;
	ent->r.svFlags = g_isBot[clientNum] * SVF_BOT;  // isBot is 0 or 1
	ent->r.ownerNum = 1023;
	for (int i = 0; i < 3; i++) {
		ent->r.currentOrigin[i] = (float)g_spawn[i];
		ps->origin[i] = (float)g_spawn[i];
	}
	ps->clientNum = clientNum;
	ps->viewheight = VIEW_HEIGHT;
	trap(G_LINKENTITY, (intptr_t)ent);
	Print("Game: client %i begins at %i %i %i\n", clientNum, g_spawn[0], g_spawn[1], g_spawn[2]);
}

void ClientThink(int clientNum) {
	usercmd_t cmd;
	trap(G_GET_USERCMD, (intptr_t)clientNum, (intptr_t)&cmd);
	gentity_t *ent = &g_entities[clientNum];
	playerState_t *ps = &g_clients[clientNum];
	float end[3] = {ps->origin[0] + (float)cmd.forwardmove, ps->origin[1] + (float)cmd.rightmove, ps->origin[2]};
	trace_t tr;
	trap(G_TRACE, (intptr_t)&tr, (intptr_t)ps->origin, (intptr_t)ent->r.mins, (intptr_t)ent->r.maxs, (intptr_t)end,
	     (intptr_t)clientNum, (intptr_t)MASK_PLAYER);
	for (int i = 0; i < 3; i++) {
		ps->origin[i] = tr.endpos[i];
		ent->r.currentOrigin[i] = tr.endpos[i];
	}
	trap(G_LINKENTITY, (intptr_t)ent);
}

void ClientDisconnect(int clientNum) {
	trap(G_UNLINKENTITY, (intptr_t)&g_entities[clientNum]);
	g_isBot[clientNum] = 0;
	g_botAI[clientNum] = 0;
	if (g_botChat[clientNum])
		trap(BOTLIB_AI_FREE_CHAT_STATE, (intptr_t)g_botChat[clientNum]);
	g_botChat[clientNum] = 0;
	if (g_botChar[clientNum])
		trap(BOTLIB_AI_FREE_CHARACTER, (intptr_t)g_botChar[clientNum]);
	g_botChar[clientNum] = 0;
	if (g_botMove[clientNum])
		trap(BOTLIB_AI_FREE_MOVE_STATE, (intptr_t)g_botMove[clientNum]);
	g_botMove[clientNum] = 0;
	if (g_botGoalState[clientNum])
		trap(BOTLIB_AI_FREE_GOAL_STATE, (intptr_t)g_botGoalState[clientNum]);
	g_botGoalState[clientNum] = 0;
	if (g_botWeaponState[clientNum])
		trap(BOTLIB_AI_FREE_WEAPON_STATE, (intptr_t)g_botWeaponState[clientNum]);
	g_botWeaponState[clientNum] = 0;
	Print("Game: client %i disconnects\n", clientNum);
}

// The command's arguments from the first one given, joined by blanks (256 bytes).
void JoinArgs(int first, char *text) {
	char arg[256];
	text[0] = '\0';
	const int argc = (int)trap(G_ARGC);
	for (int i = first; i < argc; i++) {
		trap(G_ARGV, (intptr_t)i, (intptr_t)arg, (intptr_t)sizeof(arg));
		// Appended as far as the text has room, as the bytecode form does.
		if (i > first)
			strncat(text, " ", 255 - strlen(text));
		strncat(text, arg, 255 - strlen(text));
	}
}

// say: the arguments joined by blanks, printed here and sent to every client as a print
// "name: text".
void Say(int clientNum) {
	char text[256], line[320];
	JoinArgs(1, text);
	Print("%s: %s\n", g_names[clientNum & 63], text);
	snprintf(line, sizeof(line), "print \"%s: %s\n\"", g_names[clientNum & 63], text);
	trap(G_SEND_SERVER_COMMAND, (intptr_t)-1, (intptr_t)line);
}

void ClientCommand(int clientNum) {
	char cmd[64];
	trap(G_ARGV, (intptr_t)0, (intptr_t)cmd, (intptr_t)sizeof(cmd));
	if (!strcmp(cmd, "say")) {
		Say(clientNum);
		return;
	}
	if (strcmp(cmd, "hello"))
		return;
	trap(G_SEND_SERVER_COMMAND, (intptr_t)clientNum, (intptr_t) "print \"Hello from the sample game\n\"");
	Print("Game: client %i says hello\n", clientNum);
}

// Reads every bot's pending server commands, as a bot's brain would, so that the server
// hears from its bots every frame.
void BotPoll(void) {
	char message[256];
	for (int i = 0; i < MAX_CLIENTS; i++)
		if (g_isBot[i] && !(g_botlib && g_botAI[i]))  // those the bot AI frame reads itself
			while (trap(BOTLIB_GET_CONSOLE_MESSAGE, (intptr_t)i, (intptr_t)message, (intptr_t)sizeof(message))) {
			}
}

int ConsoleCommand(void) {
	char cmd[64], arg[64];
	trap(G_ARGV, (intptr_t)0, (intptr_t)cmd, (intptr_t)sizeof(cmd));
	trap(G_ARGV, (intptr_t)1, (intptr_t)arg, (intptr_t)sizeof(arg));
	if (!strcmp(cmd, "sample_status")) {
		Print("Game: time %i, marker at %i\n", g_levelTime, (int)g_entities[MARKER].r.currentOrigin[0]);
		return 1;
	}
	if (!strcmp(cmd, "addbot")) {
		AddBot(arg);
		return 1;
	}
	// sample_botsay N TEXT: bot N says the text through the library's say action. Bots are
	// numbered from 1 (client number + 1) in the game's lines and this command, as in their names.
	if (!strcmp(cmd, "sample_botsay")) {
		const char *p = arg;
		const int clientNum = ParseInt(&p) - 1;
		char text[256];
		JoinArgs(2, text);
		trap(BOTLIB_EA_SAY, (intptr_t)clientNum, (intptr_t)text);
		return 1;
	}
	if (!strcmp(cmd, "sample_print")) {
		trap(G_SEND_SERVER_COMMAND, (intptr_t)-1, (intptr_t) "print \"Hello, bots\n\"");
		return 1;
	}
	if (!strcmp(cmd, "botwalk")) {
		const char *p = arg;
		const int clientNum = ParseInt(&p);
		usercmd_t cmd1;
		memset(&cmd1, 0, sizeof(cmd1));
		cmd1.serverTime = g_levelTime;
		cmd1.forwardmove = 100;
		trap(BOTLIB_USER_COMMAND, (intptr_t)clientNum, (intptr_t)&cmd1);
		const float *o = g_clients[clientNum & 63].origin;
		Print("Game: client %i at %i %i %i\n", clientNum, (int)o[0], (int)o[1], (int)o[2]);
		return 1;
	}
	return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void dllEntry(syscall_t syscallptr) {
	engineSyscall = syscallptr;
}

extern "C" __attribute__((visibility("default"))) intptr_t vmMain(int command, int arg0, int arg1, int arg2) {
	switch (command) {
	case 0:
		Init(arg0, arg2);
		return 0;
	case 1:
		Print("Game: shutdown, restart %i\n", arg0);
		if (!arg0)
			BotLibStop();
		return 0;
	case 2:
		return (intptr_t)ClientConnect(arg0, arg1, arg2);
	case 3:
		ClientBegin(arg0);
		return 0;
	case 5:
		ClientDisconnect(arg0);
		return 0;
	case 6:
		ClientCommand(arg0);
		return 0;
	case 7:
		ClientThink(arg0);
		return 0;
	case 8:
		g_levelTime = arg0;
		LinkMarker(arg0);
		TouchItems(arg0);
		BotPoll();
		return 0;
	case 9:
		return ConsoleCommand();
	case 10:
		BotAIFrame(arg0);
		return 0;
	default:
		return 0;  // userinfo changes need nothing here
	}
}
