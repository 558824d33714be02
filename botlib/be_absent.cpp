// be_absent.cpp: what the bot library answers for the subsystems it does not have yet. Each
// block marked ABSENT stands for one subsystem; the subsystem's own file replaces the block
// when it arrives (the export table in be_interface.cpp already points at these names).
// The answers are those of a library whose navigation world has no data to answer from and whose
// AI modules hold nothing: handles and counts 0, searches not found, loads failing with
// their result codes, outputs of fixed size cleared, and nothing written into buffers.
#include "botlib/be_absent.h"

#include "botlib/be_interface.h"

// ==== ABSENT: set-up and shutdown of the AI modules ====


// ==== ABSENT: Goals, items and item weights, export slots 73 to 101 ====

void BotResetGoalState(int goalstate) {
}

void BotResetAvoidGoals(int goalstate) {
}

void BotRemoveFromAvoidGoals(int goalstate, int number) {
}

void BotPushGoal(int goalstate, bot_goal_t *goal) {
}

void BotPopGoal(int goalstate) {
}

void BotEmptyGoalStack(int goalstate) {
}

void BotDumpAvoidGoals(int goalstate) {
}

void BotDumpGoalStack(int goalstate) {
}

int BotGetTopGoal(int goalstate, bot_goal_t *goal) {
	return 0;
}

int BotGetSecondGoal(int goalstate, bot_goal_t *goal) {
	return 0;
}

int BotChooseLTGItem(int goalstate, vec3_t origin, int *inventory, int travelflags) {
	return 0;
}

int BotChooseNBGItem(int goalstate, vec3_t origin, int *inventory, int travelflags, bot_goal_t *ltg, float maxtime) {
	return 0;
}

int BotTouchingGoal(vec3_t origin, bot_goal_t *goal) {
	return 0;
}

int BotItemGoalInVisButNotVisible(int viewer, vec3_t eye, vec3_t viewangles, bot_goal_t *goal) {
	return 0;
}

float BotAvoidGoalTime(int goalstate, int number) {
	return 0;
}

void BotSetAvoidGoalTime(int goalstate, int number, float avoidtime) {
}

int BotLoadItemWeights(int goalstate, const char *filename) {
	return BLERR_CANNOTLOADITEMWEIGHTS;
}

void BotFreeItemWeights(int goalstate) {
}

void BotInterbreedGoalFuzzyLogic(int parent1, int parent2, int child) {
}

void BotSaveGoalFuzzyLogic(int goalstate, const char *filename) {
}

void BotMutateGoalFuzzyLogic(int goalstate, float range) {
}

int BotAllocGoalState(int client) {
	return 0;
}

void BotFreeGoalState(int handle) {
}
