// y_netstates.h: the records that travel every frame between server, client and the game
// modules: the user command, the entity state and the player state. Their layouts are
// shared with the modules (native and bytecode alike) and with demo files, so every size
// and offset is pinned below; the delta coders in network/msg_delta.cpp walk them by
// offset through their field tables.
#pragma once

#include "shared/y_shared.h"

// Entity numbers travel in 10 bits; the last number marks "no entity" and removals.
constexpr int GENTITYNUM_BITS = 10;
constexpr int MAX_GENTITIES = 1 << GENTITYNUM_BITS;
constexpr int ENTITYNUM_NONE = MAX_GENTITIES - 1;

// The area bits of a snapshot and of a view: one bit per map area.
constexpr int MAX_MAP_AREA_BYTES = 32;

constexpr int MAX_STATS = 16;
constexpr int MAX_PERSISTANT = 16;
constexpr int MAX_POWERUPS = 16;
constexpr int MAX_WEAPONS = 16;
constexpr int MAX_PS_EVENTS = 2;

// One user command, built by the client each frame. Angles are 16-bit angle units kept
// in ints; the moves run from -127 to 127 (the reader turns -128 into -127).
struct usercmd_t {
	int serverTime;
	int angles[3];
	int buttons;
	byte weapon;
	signed char forwardmove;
	signed char rightmove;
	signed char upmove;
};

// A movement the client can evaluate at any time without more packets.
struct trajectory_t {
	int trType;
	int trTime;
	int trDuration;
	vec3_t trBase;
	vec3_t trDelta;
};

// Every member is a 4-byte int or float: the delta coder compares them as 32-bit patterns.
struct entityState_t {
	int number;  // entity index
	int eType;
	int eFlags;

	trajectory_t pos;
	trajectory_t apos;

	int time;
	int time2;

	vec3_t origin;
	vec3_t origin2;

	vec3_t angles;
	vec3_t angles2;

	int otherEntityNum;
	int otherEntityNum2;

	int groundEntityNum;  // ENTITYNUM_NONE when in the air

	int constantLight;
	int loopSound;

	int modelindex;
	int modelindex2;
	int clientNum;
	int frame;

	int solid;  // packed bounding box of a moving entity

	int event;
	int eventParm;

	int powerups;
	int weapon;
	int legsAnim;
	int torsoAnim;

	int generic1;
};

struct playerState_t {
	int commandTime;
	int pm_type;
	int bobCycle;
	int pm_flags;
	int pm_time;

	vec3_t origin;
	vec3_t velocity;
	int weaponTime;
	int gravity;
	int speed;
	int delta_angles[3];

	int groundEntityNum;

	int legsTimer;
	int legsAnim;

	int torsoTimer;
	int torsoAnim;

	int movementDir;

	vec3_t grapplePoint;

	int eFlags;

	int eventSequence;
	int events[MAX_PS_EVENTS];
	int eventParms[MAX_PS_EVENTS];

	int externalEvent;
	int externalEventParm;
	int externalEventTime;  // not sent

	int clientNum;
	int weapon;
	int weaponstate;

	vec3_t viewangles;
	int viewheight;

	int damageEvent;
	int damageYaw;
	int damagePitch;
	int damageCount;

	int stats[MAX_STATS];
	int persistant[MAX_PERSISTANT];
	int powerups[MAX_POWERUPS];
	int ammo[MAX_WEAPONS];

	int generic1;
	int loopSound;
	int jumppad_ent;

	// Not sent: the server fills the ping; the rest are the modules' own bookkeeping.
	int ping;
	int pmove_framecount;
	int jumppad_frame;
	int entityEventSequence;
};

static_assert(sizeof(usercmd_t) == 24);
static_assert(offsetof(usercmd_t, weapon) == 20 && offsetof(usercmd_t, upmove) == 23);

static_assert(sizeof(trajectory_t) == 36);
static_assert(sizeof(entityState_t) == 208);
static_assert(offsetof(entityState_t, pos) == 12 && offsetof(entityState_t, apos) == 48);
static_assert(offsetof(entityState_t, time) == 84 && offsetof(entityState_t, origin) == 92);
static_assert(offsetof(entityState_t, otherEntityNum) == 140);
static_assert(offsetof(entityState_t, frame) == 172 && offsetof(entityState_t, generic1) == 204);

static_assert(sizeof(playerState_t) == 468);
static_assert(offsetof(playerState_t, origin) == 20 && offsetof(playerState_t, delta_angles) == 56);
static_assert(offsetof(playerState_t, grapplePoint) == 92 && offsetof(playerState_t, events) == 112);
static_assert(offsetof(playerState_t, externalEventTime) == 136 && offsetof(playerState_t, viewangles) == 152);
static_assert(offsetof(playerState_t, stats) == 184 && offsetof(playerState_t, persistant) == 248);
static_assert(offsetof(playerState_t, powerups) == 312 && offsetof(playerState_t, ammo) == 376);
static_assert(offsetof(playerState_t, generic1) == 440 && offsetof(playerState_t, ping) == 452);
