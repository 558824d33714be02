// be_ai_move_ground.h: the ground movement primitives shared by the travel code, and the
// free movement in a direction (export slot 104).
#pragma once

#include "botlib/be_ai_move.h"

// Movement types of BotMoveInDirection (other bits are ignored).
enum { MOVE_CROUCH = 2, MOVE_JUMP = 4 };

int BotMoveInDirection(int movestate, vec3_t dir, float speed, int type);
int BotSwimInDirection(bot_movestate_t *ms, vec3_t dir, float speed, int type);
int BotWalkInDirection(bot_movestate_t *ms, vec3_t dir, float speed, int type);
// Marks the result blocked when an entity is in the way within 3 units along dir, or (with
// checkbottom, in an area without reachabilities) when the bot stands on one.
void BotCheckBlocked(bot_movestate_t *ms, vec3_t dir, int checkbottom, bot_moveresult_t *result);
// Starts a barrier jump onto an obstacle between a step and the barrier height ahead: 1.
int BotCheckBarrierJump(bot_movestate_t *ms, vec3_t dir, float speed);
// The distance ahead at which the floor drops away (8 to 96), 1 with no floor below, 0 for
// none or a drop into water.
float BotGapDistance(vec3_t origin, vec3_t hordir, int entnum);
// Follows the fall; when it passes the goal's height, the direction and speed that steer
// onto the goal from there (1), else a zero direction and speed 400 (0).
int BotAirControl(vec3_t origin, vec3_t velocity, vec3_t goal, vec3_t dir, float *speed);
