// be_ai_move.h: the bots' move states (one per handle, refreshed by the game module each
// frame), the mover kinds of the map's brush models, the movement library variables, and
// the ground movement the states are driven by.
#pragma once

#include "botlib/be_aas_def.h"
#include "botlib/botlib.h"

constexpr int MAX_AVOIDSPOTS = 32;
constexpr int MAX_MOVESTATES = 64;  // handles 1 to 64

struct bot_avoidspot_t {
	vec3_t origin;
	float radius;
	int type;  // 0 clears the list; 1 also stops the search at the spot
};

struct bot_movestate_t {
	// copied from bot_initmove_t each frame
	vec3_t origin;
	vec3_t velocity;
	vec3_t viewoffset;
	int entitynum;
	int client;
	float thinktime;
	int presencetype;
	vec3_t viewangles;
	// kept between frames
	int areanum;
	int lastareanum;
	int lastgoalareanum;
	int lastreachnum;
	vec3_t lastorigin;
	int reachareanum;
	int moveflags;
	int jumpreach;
	float grapplevisible_time;
	float lastgrappledist;
	float reachability_time;
	int avoidreach;
	float avoidreachtime;
	int avoidreachtries;
	bot_avoidspot_t avoidspots[MAX_AVOIDSPOTS];
	int numavoidspots;
};

// Mover kinds of brush models.
enum { MODELTYPE_FUNC_PLAT = 1, MODELTYPE_FUNC_BOB = 2, MODELTYPE_FUNC_DOOR = 3, MODELTYPE_FUNC_STATIC = 4 };
extern int modeltypes[256];

int BotSetupMoveAI(void);
void BotShutdownMoveAI(void);
void BotSetBrushModelTypes(void);

// The state of a handle, or null (printing why) for a handle outside 1 to 64 or a free one.
bot_movestate_t *BotMoveStateFromHandle(int handle);

// Export slots
int BotAllocMoveState(void);                                   // 110
void BotFreeMoveState(int handle);                             // 111
void BotInitMoveState(int handle, bot_initmove_t *initmove);   // 112
void BotResetMoveState(int movestate);                         // 102
void BotResetAvoidReach(int movestate);                        // 105
void BotResetLastAvoidReach(int movestate);                    // 106
void BotAddAvoidSpot(int movestate, vec3_t origin, float radius, int type);  // 113

// The movement library variables' current values.
float BotMove_Step(void);
float BotMove_MaxBarrier(void);
float BotMove_Gravity(void);
int BotMove_WeaponRocketLauncher(void);
int BotMove_WeaponFusion(void);
float BotMove_OffhandGrapple(void);
int BotMove_WeaponGrapple(void);
int BotMove_EntityTypeMissile(void);
const char *BotMove_CmdGrappleOn(void);
const char *BotMove_CmdGrappleOff(void);
