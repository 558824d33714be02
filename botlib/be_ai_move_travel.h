// be_ai_move_travel.h: the travel handlers, one per kind of reachability that needs no
// moving platform or grapple (each steers one step on the ground, swimming or on a ladder),
// and the finish handlers that steer in the air after a reachability has been started.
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

// a - b brought into -180..180 by one turn.
float AngleDiff(float a, float b);

typedef bot_moveresult_t (*bot_travelhandler_t)(bot_movestate_t *ms, aas_reachability_t *reach);
// The travel (or, with finish, the finish) handler for a travel type without its team bits;
// null for the types this file has no handler for.
bot_travelhandler_t BotTravelHandler(int traveltype, int finish);
