// be_ai_move_travel.h: the travel handlers, one per kind of reachability (each steers one
// step on the ground, swimming, on a ladder, on a platform or on the grapple), and the
// finish handlers that steer in the air after a reachability has been started.
#pragma once

#include "botlib/be_ai_move.h"

bot_moveresult_t BotTravel_Walk(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotFinishTravel_Walk(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotTravel_Crouch(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotTravel_BarrierJump(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotFinishTravel_BarrierJump(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotTravel_Jump(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotFinishTravel_Jump(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotTravel_Ladder(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotTravel_WalkOffLedge(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotFinishTravel_WalkOffLedge(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotTravel_Swim(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotTravel_WaterJump(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotFinishTravel_WaterJump(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotTravel_Teleport(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotTravel_RocketJump(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotTravel_BFGJump(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotFinishTravel_WeaponJump(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotTravel_JumpPad(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotFinishTravel_JumpPad(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotTravel_Elevator(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotFinishTravel_Elevator(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotTravel_FuncBobbing(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotFinishTravel_FuncBobbing(bot_movestate_t *ms, aas_reachability_t *reach);
bot_moveresult_t BotTravel_Grapple(bot_movestate_t *ms, aas_reachability_t *reach);

// Platform helpers over a mover reachability (its model from the face number).
// 1 when a body at origin (entity entnum) stands on the platform.
int BotOnMover(vec3_t origin, int entnum, aas_reachability_t *reach);
// 1 when the elevator's top is below the reachability's start.
int MoverDown(aas_reachability_t *reach);
// The point above the platform's centre at the start's height.
void MoverBottomCenter(aas_reachability_t *reach, vec3_t bottomcenter);
// The bobbing platform's start, end and current centre; 0 (start and end zero, origin the
// model's centre) when no entity carries the model.
int BotFuncBobStartEnd(aas_reachability_t *reach, vec3_t start, vec3_t end, vec3_t origin);
// 0 no grapple, 1 the hook is flying, 2 it pulls.
int GrappleState(bot_movestate_t *ms);
// Releases the grapple once the bot no longer follows a grapple reachability.
void BotResetGrapple(bot_movestate_t *ms);

// a - b brought into -180..180 by one turn.
float AngleDiff(float a, float b);

typedef bot_moveresult_t (*bot_travelhandler_t)(bot_movestate_t *ms, aas_reachability_t *reach);
// The travel (or, with finish, the finish) handler for a travel type without its team bits;
// null for the types this file has no handler for.
bot_travelhandler_t BotTravelHandler(int traveltype, int finish);
