// be_ai_weight.cpp: fuzzy weight files through the precompiler, the cache of configurations
// shared while characters are not reloaded, the plain and undecided evaluation of a weight
// over an inventory, and the evolution operations on balance leaves (mutation, interbreeding,
// scaling). A tree is a list of cases per switch; a case holds a leaf weight or a nested switch.
#include "botlib/be_ai_weight.h"

#include <cstring>

#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"
#include "botlib/l_precomp.h"
#include "botlib/l_random.h"

namespace {

// The list owns the cached configurations until BotShutdownWeights; a null entry is a free slot.
weightconfig_t *weightFileList[MAX_WEIGHT_FILES];

// The memory is cleared, so a new case starts as a plain leaf of weight 0 with no child and no
// next. The case added for a missing default relies on that.
fuzzyseperator_t *NewSeperator(int index, int value) {
	fuzzyseperator_t *fs = (fuzzyseperator_t *)GetClearedMemory(sizeof(fuzzyseperator_t));
	if (fs) {
		fs->index = index;
		fs->value = value;
	}
	return fs;
}

// Cases are walked in a loop and only nested switches recurse, so the stack depth follows the
// nesting and not the length of a switch.
void FreeFuzzySeperators_r(fuzzyseperator_t *fs) {
	while (fs) {
		fuzzyseperator_t *next = fs->next;
		FreeFuzzySeperators_r(fs->child);
		FreeMemory(fs);
		fs = next;
	}
}

// A leaf's value: a number; a minus sign before it is warned about and gives 0.
int ReadValue(source_t *source, float *value) {
	token_t token;
	if (!PC_ExpectAnyToken(source, &token))
		return 0;
	if (!strcmp(token.text, "-")) {
		SourceWarning(source, "negative value set to zero");
		// The number after the minus sign must still be there and is consumed, so "-5" reads as 0
		// and parsing goes on behind it.
		if (!PC_ExpectAnyToken(source, &token)) {
			SourceError(source, "Missing return value");
			return 0;
		}
		if (token.type != TOKEN_NUMBER) {
			SourceError(source, "invalid return value %s", token.text);
			return 0;
		}
		*value = 0;
		return 1;
	}
	if (token.type != TOKEN_NUMBER) {
		SourceError(source, "invalid return value %s", token.text);
		return 0;
	}
	*value = token.floatValue;
	return 1;
}

// "number ;" or "balance ( weight , minimum , maximum ) ;" into the case.
int ReadFuzzyWeight(source_t *source, fuzzyseperator_t *fs) {
	if (PC_CheckTokenString(source, "balance")) {
		fs->type = WT_BALANCE;
		if (!PC_ExpectTokenString(source, "(") || !ReadValue(source, &fs->weight) ||
		    !PC_ExpectTokenString(source, ",") || !ReadValue(source, &fs->minweight) ||
		    !PC_ExpectTokenString(source, ",") || !ReadValue(source, &fs->maxweight) ||
		    !PC_ExpectTokenString(source, ")"))
			return 0;
	} else {
		// With both limits equal to the weight, Leaf returns exactly this weight. Type 0 keeps the
		// evolution and scaling functions from changing it.
		fs->type = 0;
		if (!ReadValue(source, &fs->weight))
			return 0;
		fs->minweight = fs->maxweight = fs->weight;
	}
	return PC_ExpectTokenString(source, ";");
}

// "( index ) { cases }" appended to *out as it is read, so that a failure leaves a tree the
// caller frees whole.
int ReadFuzzySeperators_r(source_t *source, fuzzyseperator_t **out, int depth) {
	// This bound also limits the recursion of the functions that later evaluate, change or free
	// the tree.
	if (depth > MAX_WEIGHT_DEPTH) {
		SourceError(source, "switches nested deeper than %d", MAX_WEIGHT_DEPTH);
		return 0;
	}
	token_t token;
	if (!PC_ExpectTokenString(source, "(") || !PC_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_INTEGER, &token))
		return 0;
	// Held as unsigned, so the one compare below covers the whole range; the evaluation indexes
	// the inventory with it unchecked.
	const unsigned int index = token.intValue;
	if (index >= (unsigned int)MAX_INVENTORY) {
		SourceError(source, "inventory index %u out of range [0, %d]", index, MAX_INVENTORY - 1);
		return 0;
	}
	if (!PC_ExpectTokenString(source, ")") || !PC_ExpectTokenString(source, "{"))
		return 0;
	bool founddefault = false;
	// Points at the link that takes the next case: first the caller's pointer, then the next field
	// of the case just added. This keeps the cases in file order.
	fuzzyseperator_t **last = out;
	for (;;) {
		if (!PC_ExpectAnyToken(source, &token))
			return 0;
		if (!strcmp(token.text, "}"))
			break;
		int value;
		if (!strcmp(token.text, "case")) {
			if (!PC_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_INTEGER, &token))
				return 0;
			// Values are not sorted here. The evaluation walks the list from the front and expects
			// them to rise, with the default last.
			value = (int)token.intValue;
		} else if (!strcmp(token.text, "default")) {
			if (founddefault) {
				SourceError(source, "switch already has a default");
				return 0;
			}
			founddefault = true;
			// The default is an ordinary case with the highest value; the evaluation recognises it
			// by that value and does not blend towards it.
			value = MAX_INVENTORYVALUE;
		} else {
			SourceError(source, "invalid name %s", token.text);
			return 0;
		}
		if (!PC_ExpectTokenString(source, ":"))
			return 0;
		fuzzyseperator_t *fs = NewSeperator((int)index, value);
		if (!fs)
			return 0;
		*last = fs;
		last = &fs->next;
		if (!PC_ExpectAnyToken(source, &token))
			return 0;
		// The braces around a case body are optional; an opening one makes the closing one
		// required.
		const bool braced = !strcmp(token.text, "{");
		if (braced && !PC_ExpectAnyToken(source, &token))
			return 0;
		if (!strcmp(token.text, "return")) {
			if (!ReadFuzzyWeight(source, fs))
				return 0;
		} else if (!strcmp(token.text, "switch")) {
			if (!ReadFuzzySeperators_r(source, &fs->child, depth + 1))
				return 0;
		} else {
			SourceError(source, "invalid name %s", token.text);
			return 0;
		}
		if (braced && !PC_ExpectTokenString(source, "}"))
			return 0;
	}
	// The added default has weight 0, so an inventory value at or above the last case value
	// evaluates to 0.
	if (!founddefault) {
		SourceWarning(source, "switch without default");
		fuzzyseperator_t *fs = NewSeperator((int)index, MAX_INVENTORYVALUE);
		if (!fs)
			return 0;
		*last = fs;
	}
	return 1;
}

// One "weight" definition after its keyword, into the configuration's next entry.
int ReadWeight(source_t *source, weight_t *weight) {
	token_t token;
	if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, &token))
		return 0;
	StripDoubleQuotes(token.text);
	const size_t n = strlen(token.text) + 1;
	// The name is stored in the entry before anything else is parsed, so FreeWeightConfig2 finds
	// it if a later step fails.
	weight->name = (char *)GetMemory((unsigned int)n);
	if (!weight->name)
		return 0;
	memcpy(weight->name, token.text, n);
	if (!PC_ExpectAnyToken(source, &token))
		return 0;
	const bool braced = !strcmp(token.text, "{");
	if (braced && !PC_ExpectAnyToken(source, &token))
		return 0;
	if (!strcmp(token.text, "switch")) {
		if (!ReadFuzzySeperators_r(source, &weight->firstseperator, 1))
			return 0;
	} else if (!strcmp(token.text, "return")) {
		// A weight without a switch becomes a single case on inventory entry 0. Whatever that
		// entry holds, the evaluation ends at this leaf, so it needs no special path for
		// constants.
		weight->firstseperator = NewSeperator(0, MAX_INVENTORYVALUE);
		if (!weight->firstseperator || !ReadFuzzyWeight(source, weight->firstseperator))
			return 0;
	} else {
		SourceError(source, "invalid name %s", token.text);
		return 0;
	}
	return !braced || PC_ExpectTokenString(source, "}");
}

// Where v lies between two case values, 0 to 1; in double, as case values may lie far apart.
float Scale(int v, int from, int to) {
	// Callers make sure that from <= v < to, so the divisor is never 0. For example, v = 15
	// between 10 and 20 gives 0.5.
	return (float)(((double)v - from) / ((double)to - from));
}

// The minimum plus a random share of the range; the stored weight itself plays no part.
float Leaf(const fuzzyseperator_t *fs) {
	return fs->minweight + BotRandom() * (fs->maxweight - fs->minweight);
}

// Below the first value the first case applies; between two cases the weights are blended. With
// case 10 giving 20, case 20 giving 40 and the default giving 60, an amount of 5 gives 20, 15
// gives 20 * 0.5 + 40 * 0.5 = 30, and 20 already gives 60, because the next case is then the
// default.
float FuzzyWeight_r(const int *inventory, const fuzzyseperator_t *fs) {
	for (;;) {
		const int v = inventory[fs->index];
		if (v < fs->value)
			return fs->child ? FuzzyWeight_r(inventory, fs->child) : fs->weight;
		const fuzzyseperator_t *n = fs->next;
		if (!n)
			return fs->weight;
		if (v < n->value) {
			const float w1 = fs->child ? FuzzyWeight_r(inventory, fs->child) : fs->weight;
			const float w2 = n->child ? FuzzyWeight_r(inventory, n->child) : n->weight;
			if (n->value == MAX_INVENTORYVALUE)
				return w2;
			const float scale = Scale(v, fs->value, n->value);
			return w1 * (1 - scale) + w2 * scale;
		}
		fs = n;
	}
}

// The same walk as FuzzyWeight_r, but a leaf taken through Leaf gives a random value from its
// range, so two calls with the same inventory may differ.
float FuzzyWeightUndecided_r(const int *inventory, const fuzzyseperator_t *fs) {
	for (;;) {
		const int v = inventory[fs->index];
		if (v < fs->value)
			return fs->child ? FuzzyWeightUndecided_r(inventory, fs->child) : Leaf(fs);
		const fuzzyseperator_t *n = fs->next;
		if (!n)
			return fs->weight;
		if (v < n->value) {
			// Worked out before the test for the default, even though the default then wins;
			// moving it below that test would change how many random numbers are drawn.
			const float w1 = fs->child ? FuzzyWeightUndecided_r(inventory, fs->child) : Leaf(fs);
			const float w2 = n->child ? FuzzyWeight_r(inventory, n->child) : Leaf(n);
			if (n->value == MAX_INVENTORYVALUE)
				return w2;
			const float scale = Scale(v, fs->value, n->value);
			return w1 * (1 - scale) + w2 * scale;
		}
		fs = n;
	}
}

// Turns a bad weight number, such as the -1 from FindFuzzyWeight, into null, which the public
// functions answer with weight 0.
const fuzzyseperator_t *Tree(const weightconfig_t *wc, int weightnum) {
	if (!wc || weightnum < 0 || weightnum >= wc->numweights)
		return nullptr;
	return wc->weights[weightnum].firstseperator;
}

void EvolveFuzzySeperator_r(fuzzyseperator_t *fs) {
	for (; fs; fs = fs->next) {
		if (fs->child) {
			EvolveFuzzySeperator_r(fs->child);
			continue;
		}
		if (fs->type != WT_BALANCE)
			continue;
		const float r1 = BotRandom();
		const float r2 = BotRandom();
		const float range = fs->maxweight - fs->minweight;
		// The shift is proportional to the range, and doubled when r1 falls below 0.01. With a
		// range of 10 and r2 = 0.75 it is 2.5, or 5 in the doubled case.
		fs->weight += r1 < 0.01f ? (r2 - 0.5f) * 2 * range : (r2 - 0.5f) * range;
		// The limits give way to the weight and not the other way round: a weight of 9 in 0 to 10
		// shifted by 2.5 becomes 11.5, and so does the maximum. The next mutation then works with
		// the wider range.
		if (fs->weight < fs->minweight)
			fs->minweight = fs->weight;
		else if (fs->weight > fs->maxweight)
			fs->maxweight = fs->weight;
	}
}

// Walks the three trees in step, led by the first, and writes only balance leaves of the output,
// which must already have the same shape. A mismatch stops the walk, but leaves written before it
// keep their new weights.
int InterbreedFuzzySeperator_r(fuzzyseperator_t *fs1, fuzzyseperator_t *fs2, fuzzyseperator_t *fsout) {
	for (; fs1; fs1 = fs1->next, fs2 = fs2->next, fsout = fsout->next) {
		if (fs1->child) {
			if (!fs2->child || !fsout->child) {
				botimport.Print(PRT_ERROR, "cannot interbreed weight configs, unequal child\n");
				return 0;
			}
			if (!InterbreedFuzzySeperator_r(fs1->child, fs2->child, fsout->child))
				return 0;
		} else if (fs1->type == WT_BALANCE) {
			if (fs2->type != WT_BALANCE || fsout->type != WT_BALANCE) {
				botimport.Print(PRT_ERROR, "cannot interbreed weight configs, unequal balance\n");
				return 0;
			}
			// The parents' mean is kept even outside the output's limits, which widen to hold it:
			// 4 and 10 give 7, and a maximum of 6 becomes 7.
			fsout->weight = (fs1->weight + fs2->weight) / 2;
			if (fsout->weight > fsout->maxweight)
				fsout->maxweight = fsout->weight;
			if (fsout->weight < fsout->minweight)
				fsout->minweight = fsout->weight;
		}
		// Tested before the loop steps on, so that the other two lists still have a case whenever
		// the first one has.
		if (fs1->next && (!fs2->next || !fsout->next)) {
			botimport.Print(PRT_ERROR, "cannot interbreed weight configs, unequal next\n");
			return 0;
		}
		if (!fs1->next)
			break;
	}
	return 1;
}

void ScaleFuzzySeperator_r(fuzzyseperator_t *fs, float scale) {
	for (; fs; fs = fs->next) {
		if (fs->child) {
			ScaleFuzzySeperator_r(fs->child, scale);
		} else if (fs->type == WT_BALANCE) {
			// Derived from the limits and not from the current weight, so repeated calls do not
			// add up. With limits 20 and 60, scale 0.5 gives 40, while 0.1 gives 8 and is raised
			// to 20, and 1 gives 80 and is cut to 60.
			fs->weight = (fs->maxweight + fs->minweight) * scale;
			if (fs->weight < fs->minweight)
				fs->weight = fs->minweight;
			else if (fs->weight > fs->maxweight)
				fs->weight = fs->maxweight;
		}
	}
}

void ScaleFuzzySeperatorBalanceRange_r(fuzzyseperator_t *fs, float scale) {
	for (; fs; fs = fs->next) {
		if (fs->child) {
			ScaleFuzzySeperatorBalanceRange_r(fs->child, scale);
		} else if (fs->type == WT_BALANCE) {
			// Both limits move towards or away from the middle: 20 and 60 at scale 0.5 become 30
			// and 50, at 0 both become 40. The weight stays as it is, and repeated calls add up
			// because each starts from the limits of the last.
			const float mid = (fs->minweight + fs->maxweight) * 0.5f;
			fs->minweight = mid + (fs->minweight - mid) * scale;
			fs->maxweight = mid + (fs->maxweight - mid) * scale;
			if (fs->maxweight < fs->minweight)
				fs->maxweight = fs->minweight;
		}
	}
}

}  // namespace

void FreeWeightConfig2(weightconfig_t *config) {
	if (!config)
		return;
	// Goes over the whole table and not just numweights, because an entry whose reading failed is
	// not counted yet but may hold a name and part of a tree. Unused entries are null from the
	// cleared allocation.
	for (int i = 0; i < MAX_WEIGHTS; i++) {
		FreeFuzzySeperators_r(config->weights[i].firstseperator);
		FreeMemory(config->weights[i].name);
	}
	FreeMemory(config);
}

// The release for ordinary users: a cached configuration is shared and stays until
// BotShutdownWeights.
void FreeWeightConfig(weightconfig_t *config) {
	if (config && !config->cached)
		FreeWeightConfig2(config);
}

weightconfig_t *ReadWeightConfig(const char *filename) {
	// When the variable is non-zero, each call reads the file anew and the caller owns the result.
	const bool cache = !BotLibInt(LibVarGetValue("bot_reloadCharacters"));
	int avail = -1;
	if (cache) {
		// The search goes on past the first free slot, since the file may be listed further on.
		for (int n = 0; n < MAX_WEIGHT_FILES; n++) {
			weightconfig_t *wc = weightFileList[n];
			if (!wc) {
				if (avail == -1)
					avail = n;
			} else if (!strcmp(wc->filename, filename)) {
				// Callers share this very object, so mutating or scaling it changes the weights
				// for all of them.
				return wc;
			}
		}
		if (avail == -1) {
			botimport.Print(PRT_ERROR, "weightFileList was full trying to load %s\n", filename);
			return nullptr;
		}
	}
	PC_SetBaseFolder("botfiles");
	source_t *source = LoadSourceFile(filename);
	if (!source) {
		botimport.Print(PRT_ERROR, "counldn't load %s\n", filename);
		return nullptr;
	}
	weightconfig_t *config = (weightconfig_t *)GetClearedMemory(sizeof(weightconfig_t));
	if (!config) {
		FreeSource(source);
		return nullptr;
	}
	Y_strncpyz(config->filename, filename, sizeof(config->filename));
	token_t token;
	while (PC_ReadToken(source, &token)) {
		if (strcmp(token.text, "weight")) {
			SourceError(source, "invalid name %s", token.text);
			FreeWeightConfig(config);
			FreeSource(source);
			return nullptr;
		}
		// The weights read so far are kept, and the configuration is still returned as loaded.
		if (config->numweights >= MAX_WEIGHTS) {
			SourceWarning(source, "too many fuzzy weights");
			break;
		}
		// The entry holds what was read even on a failure, so that the free below finds it.
		if (!ReadWeight(source, &config->weights[config->numweights])) {
			FreeWeightConfig(config);
			FreeSource(source);
			return nullptr;
		}
		config->numweights++;
	}
	FreeSource(source);
	botimport.Print(PRT_MESSAGE, "loaded %s\n", filename);
	// Marked and listed only after the whole file has been read; until then cached is 0, so
	// FreeWeightConfig on the failure paths above really frees it.
	if (cache) {
		config->cached = 1;
		weightFileList[avail] = config;
	}
	return config;
}

// The first entry wins when a name occurs twice.
int FindFuzzyWeight(weightconfig_t *wc, const char *name) {
	if (!wc || !name)
		return -1;
	for (int i = 0; i < wc->numweights; i++)
		if (!strcmp(wc->weights[i].name, name))
			return i;
	return -1;
}

float FuzzyWeight(int *inventory, weightconfig_t *wc, int weightnum) {
	const fuzzyseperator_t *fs = Tree(wc, weightnum);
	return fs && inventory ? FuzzyWeight_r(inventory, fs) : 0;
}

float FuzzyWeightUndecided(int *inventory, weightconfig_t *wc, int weightnum) {
	const fuzzyseperator_t *fs = Tree(wc, weightnum);
	return fs && inventory ? FuzzyWeightUndecided_r(inventory, fs) : 0;
}

void EvolveWeightConfig(weightconfig_t *config) {
	if (!config)
		return;
	for (int i = 0; i < config->numweights; i++)
		EvolveFuzzySeperator_r(config->weights[i].firstseperator);
}

// Weights are paired by position, not by name, and configout has to be a complete configuration of
// the same shape beforehand. A mismatch inside one weight is printed, and the following weights
// are still combined.
void InterbreedWeightConfigs(weightconfig_t *config1, weightconfig_t *config2, weightconfig_t *configout) {
	if (!config1 || !config2 || !configout)
		return;
	if (config1->numweights != config2->numweights || config1->numweights != configout->numweights) {
		botimport.Print(PRT_ERROR, "cannot interbreed weight configs, unequal numweights\n");
		return;
	}
	for (int i = 0; i < config1->numweights; i++)
		InterbreedFuzzySeperator_r(config1->weights[i].firstseperator, config2->weights[i].firstseperator,
		                           configout->weights[i].firstseperator);
}

void ScaleWeight(weightconfig_t *config, const char *name, float scale) {
	const int i = FindFuzzyWeight(config, name);
	if (i < 0)
		return;
	// Unlike the balance range below, which may grow up to 100 times, this factor is held to 0 to
	// 1.
	if (scale < 0)
		scale = 0;
	else if (scale > 1)
		scale = 1;
	ScaleFuzzySeperator_r(config->weights[i].firstseperator, scale);
}

void ScaleFuzzyBalanceRange(weightconfig_t *config, float scale) {
	if (!config)
		return;
	if (scale < 0)
		scale = 0;
	else if (scale > 100)
		scale = 100;
	for (int i = 0; i < config->numweights; i++)
		ScaleFuzzySeperatorBalanceRange_r(config->weights[i].firstseperator, scale);
}

// Uses FreeWeightConfig2 because FreeWeightConfig would pass over cached entries. Weapon states
// have to release their weights before this runs, since FreeWeightConfig reads the cached flag of
// the configuration they point to.
void BotShutdownWeights(void) {
	for (int n = 0; n < MAX_WEIGHT_FILES; n++) {
		FreeWeightConfig2(weightFileList[n]);
		weightFileList[n] = nullptr;
	}
}
