// be_ai_move_goal.h: moving a bot towards a goal over the navigation graph (the bot's area,
// the reachability choice with its avoid rules, the dispatch to the travel handlers) and
// the route look-aheads that aim its view.
#pragma once

#include "botlib/be_ai_move.h"

int BotFuzzyPointReachabilityArea(vec3_t origin);
int BotOnTopOfEntity(bot_movestate_t *ms);
float DistanceFromLineSquared(const vec3_t p, const vec3_t a, const vec3_t b);
int BotAvoidSpots(vec3_t origin, aas_reachability_t *reach, bot_avoidspot_t *spots, int numspots);
// The reachability number (0 none) on the quickest route from the area towards the goal,
// skipping the avoided one, the one back into the last area and those an avoid spot blocks
// (flagging MOVERESULT_BLOCKEDBYAVOIDSPOT in *flags when flags is given).
int BotGetReachabilityToGoal(vec3_t origin, int areanum, int lastgoalareanum, int lastareanum, int avoidreach,
                             float avoidreachtime, int avoidreachtries, bot_goal_t *goal, int travelflags,
                             bot_avoidspot_t *avoidspots, int numavoidspots, int *flags);
void BotAddToAvoidReach(bot_movestate_t *ms, int number, float avoidtime);
float BotReachabilityTime(aas_reachability_t *reach);
// Adds the segment to the look-ahead walked so far; 1 (target on it) when it reaches max.
int BotAddToTarget(vec3_t start, vec3_t end, float maxdist, float *dist, vec3_t target);

// Export slots
void BotMoveToGoal(bot_moveresult_t *result, int movestate, bot_goal_t *goal, int travelflags);  // 103
int BotReachabilityArea(vec3_t origin, int client);                                             // 107
int BotMovementViewTarget(int movestate, bot_goal_t *goal, int travelflags, float lookahead, vec3_t target);  // 108
int BotPredictVisiblePosition(vec3_t origin, int areanum, bot_goal_t *goal, int travelflags, vec3_t target);  // 109
