// be_ai_weight.h: fuzzy weights: named decision trees read from weight files that map a
// bot's inventory to a float, blending linearly between neighbouring cases; their cache,
// evaluation (plain and undecided), mutation, interbreeding and scaling (be_ai_weight.cpp).
#pragma once

#include "botlib/botlib.h"

constexpr int MAX_WEIGHTS = 128;        // definitions in one file
constexpr int MAX_WEIGHT_FILES = 128;   // cached configurations
constexpr int MAX_WEIGHT_FILENAME = 64; // the name a configuration keeps, with the terminator
constexpr int MAX_INVENTORYVALUE = 999999;  // the value of a default case and of a plain return
// The inventory the game module passes holds this many entries; a weight file switching on
// an index outside it is refused when it is read.
constexpr int MAX_INVENTORY = 256;
// Switches nested deeper than this are refused, so that reading and evaluation stay shallow.
constexpr int MAX_WEIGHT_DEPTH = 64;

enum : int { WT_BALANCE = 1 };

struct fuzzyseperator_t {
	int index;  // the inventory entry this switch tests
	int value;  // the case value (MAX_INVENTORYVALUE for a default)
	int type;   // 0 fixed weight, WT_BALANCE
	float weight;
	float minweight;
	float maxweight;
	fuzzyseperator_t *child;
	fuzzyseperator_t *next;
};

struct weight_t {
	char *name;
	fuzzyseperator_t *firstseperator;
};

struct weightconfig_t {
	int numweights;
	weight_t weights[MAX_WEIGHTS];
	char filename[MAX_WEIGHT_FILENAME];
	// Whether the configuration was stored in the cache when it was read; a cached one is
	// shared and freed only with the cache.
	int cached;
};

weightconfig_t *ReadWeightConfig(const char *filename);
// Frees a configuration that is not the cache's; a cached one stays.
void FreeWeightConfig(weightconfig_t *config);
void FreeWeightConfig2(weightconfig_t *config);  // unconditionally
int FindFuzzyWeight(weightconfig_t *wc, const char *name);
float FuzzyWeight(int *inventory, weightconfig_t *wc, int weightnum);
float FuzzyWeightUndecided(int *inventory, weightconfig_t *wc, int weightnum);
void EvolveWeightConfig(weightconfig_t *config);
void InterbreedWeightConfigs(weightconfig_t *config1, weightconfig_t *config2, weightconfig_t *configout);
void ScaleWeight(weightconfig_t *config, const char *name, float scale);
void ScaleFuzzyBalanceRange(weightconfig_t *config, float scale);
// Library shutdown: frees every cached configuration.
void BotShutdownWeights(void);
