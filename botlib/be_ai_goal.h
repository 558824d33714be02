// be_ai_goal.h: goal states: each bot's goal stack, the goals it avoids for a while and its
// item weights, and on them the choice of a long-term and of a nearby item goal; touching
// and visibility of goals; the goal states' fuzzy-logic wrappers (be_ai_goal.cpp).
#pragma once

#include "botlib/botlib.h"

constexpr int MAX_GOALSTATES = 64;   // handles 1 to 64
constexpr int MAX_GOALSTACK = 8;     // slot 0 unused: at most 7 goals
constexpr int MAX_AVOIDGOALS = 256;

// Goal-AI shutdown: frees every goal state.
void BotFreeAllGoalStates(void);

// Export slots
void BotResetGoalState(int goalstate);                                   // 73
void BotResetAvoidGoals(int goalstate);                                  // 74
void BotRemoveFromAvoidGoals(int goalstate, int number);                 // 75
void BotPushGoal(int goalstate, bot_goal_t *goal);                       // 76
void BotPopGoal(int goalstate);                                          // 77
void BotEmptyGoalStack(int goalstate);                                   // 78
void BotDumpAvoidGoals(int goalstate);                                   // 79
void BotDumpGoalStack(int goalstate);                                    // 80
int BotGetTopGoal(int goalstate, bot_goal_t *goal);                      // 82
int BotGetSecondGoal(int goalstate, bot_goal_t *goal);                   // 83
int BotChooseLTGItem(int goalstate, vec3_t origin, int *inventory, int travelflags);  // 84
int BotChooseNBGItem(int goalstate, vec3_t origin, int *inventory, int travelflags, bot_goal_t *ltg,
                     float maxtime);                                     // 85
int BotTouchingGoal(vec3_t origin, bot_goal_t *goal);                    // 86
int BotItemGoalInVisButNotVisible(int viewer, vec3_t eye, vec3_t viewangles, bot_goal_t *goal);  // 87
float BotAvoidGoalTime(int goalstate, int number);                       // 91
void BotSetAvoidGoalTime(int goalstate, int number, float avoidtime);    // 92
int BotLoadItemWeights(int goalstate, const char *filename);             // 95
void BotFreeItemWeights(int goalstate);                                  // 96
void BotInterbreedGoalFuzzyLogic(int parent1, int parent2, int child);   // 97
void BotSaveGoalFuzzyLogic(int goalstate, const char *filename);         // 98
void BotMutateGoalFuzzyLogic(int goalstate, float range);                // 99
int BotAllocGoalState(int client);                                       // 100
void BotFreeGoalState(int handle);                                       // 101
