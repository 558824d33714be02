// be_absent.h: the functions of the bot library's subsystems that this library does not
// have yet, as the rest of the library calls them. Each answers as a library without that
// subsystem (be_absent.cpp). A subsystem that arrives moves its declarations to its own
// header and removes its block from be_absent.cpp; callers and the export table stay as
// they are.
#pragma once

#include "botlib/botlib.h"

// ---- Steps of the library's life cycle ----
// The AI modules' set-up (a result code) and shutdown.

// ---- Export slots ----
// Goals, items and item weights
void BotResetGoalState(int goalstate);
void BotResetAvoidGoals(int goalstate);
void BotRemoveFromAvoidGoals(int goalstate, int number);
void BotPushGoal(int goalstate, bot_goal_t *goal);
void BotPopGoal(int goalstate);
void BotEmptyGoalStack(int goalstate);
void BotDumpAvoidGoals(int goalstate);
void BotDumpGoalStack(int goalstate);
int BotGetTopGoal(int goalstate, bot_goal_t *goal);
int BotGetSecondGoal(int goalstate, bot_goal_t *goal);
int BotChooseLTGItem(int goalstate, vec3_t origin, int *inventory, int travelflags);
int BotChooseNBGItem(int goalstate, vec3_t origin, int *inventory, int travelflags, bot_goal_t *ltg, float maxtime);
int BotTouchingGoal(vec3_t origin, bot_goal_t *goal);
int BotItemGoalInVisButNotVisible(int viewer, vec3_t eye, vec3_t viewangles, bot_goal_t *goal);
float BotAvoidGoalTime(int goalstate, int number);
void BotSetAvoidGoalTime(int goalstate, int number, float avoidtime);
int BotLoadItemWeights(int goalstate, const char *filename);
void BotFreeItemWeights(int goalstate);
void BotInterbreedGoalFuzzyLogic(int parent1, int parent2, int child);
void BotSaveGoalFuzzyLogic(int goalstate, const char *filename);
void BotMutateGoalFuzzyLogic(int goalstate, float range);
int BotAllocGoalState(int client);
void BotFreeGoalState(int handle);
