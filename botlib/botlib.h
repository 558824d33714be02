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
