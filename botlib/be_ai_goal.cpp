// be_ai_goal.cpp: goal states and goal choice. A goal state holds a bot's goal stack, the
// item numbers it avoids with the library time until which each is avoided, and its item
// weights with, per item kind, the weight named like the kind. The long-term choice scores
// every level item the bot may take by its undecided weight over the travel time to it and
// pushes the best; the nearby choice does the same within a time limit and only for items
// that do not lead away from the long-term goal. A chosen item is avoided for about its
// respawn time so that bots spread over the map.
#include "botlib/be_ai_goal.h"

#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_entity.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_ai_goal_def.h"
#include "botlib/be_ai_goal_items.h"
#include "botlib/be_ai_move_goal.h"
#include "botlib/be_ai_weight.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"

namespace {

struct bot_goalstate_t {
	weightconfig_t *itemweightconfig;
	int *itemweightindex;  // per item kind, the weight's index or -1
	int client;
	int lastreachabilityarea;
	bot_goal_t goalstack[MAX_GOALSTACK];
	int goalstacktop;
	int avoidgoals[MAX_AVOIDGOALS];
	float avoidgoaltimes[MAX_AVOIDGOALS];
	// Entries from this one on have never been set since the last reset: the goal choice
	// looks up every item, so the lookups stop there.
	int numavoidgoals;
};

bot_goalstate_t *botgoalstates[MAX_GOALSTATES + 1];

bot_goalstate_t *BotGoalStateFromHandle(int handle) {
	if (handle <= 0 || handle > MAX_GOALSTATES) {
		botimport.Print(PRT_FATAL, "goal state handle %d out of range\n", handle);
		return nullptr;
	}
	if (!botgoalstates[handle]) {
		botimport.Print(PRT_FATAL, "invalid goal state %d\n", handle);
		return nullptr;
	}
	return botgoalstates[handle];
}

// The seconds left of the first current entry for the number, or 0.
float AvoidTimeLeft(const bot_goalstate_t *gs, int number) {
	const float now = AAS_Time();
	for (int i = 0; i < gs->numavoidgoals; i++)
		if (gs->avoidgoals[i] == number && gs->avoidgoaltimes[i] > now)
			return gs->avoidgoaltimes[i] - now;
	return 0;
}

void AddToAvoidGoals(bot_goalstate_t *gs, int number, float seconds) {
	const float now = AAS_Time();
	for (int i = 0; i < gs->numavoidgoals; i++)
		if (gs->avoidgoals[i] == number) {
			gs->avoidgoaltimes[i] = now + seconds;
			return;
		}
	for (int i = 0; i < MAX_AVOIDGOALS; i++)
		if (gs->avoidgoaltimes[i] <= now) {
			gs->avoidgoals[i] = number;
			gs->avoidgoaltimes[i] = now + seconds;
			if (i >= gs->numavoidgoals)
				gs->numavoidgoals = i + 1;
			return;
		}
}

// How long an item of the kind is avoided once chosen: its respawn time, at least 10 s.
float KindAvoidTime(const iteminfo_t *ic) {
	if (ic->respawntime == 0)
		return 30;
	return ic->respawntime < 10 ? 10 : ic->respawntime;
}

// The bot's area for goal choice, remembering the last one with reachabilities; 0 none.
int ChoiceArea(bot_goalstate_t *gs, vec3_t origin) {
	const int areanum = BotReachabilityArea(origin, gs->client);
	if (areanum && AAS_AreaReachability(areanum))
		gs->lastreachabilityarea = areanum;
	return gs->lastreachabilityarea;
}

// The level item's weight for this bot, 0 or less when the bot should not go for it.
float ItemWeight(const bot_goalstate_t *gs, const levelitem_t *li, int *inventory) {
	if (!GameTypeAllows(li->flags) || (li->flags & IFL_NOTBOT) || !li->goalareanum)
		return 0;
	if (!(li->flags & IFL_ROAM) && !li->entitynum)
		return 0;
	const int index = gs->itemweightindex[li->iteminfo];
	if (index < 0)
		return 0;
	float weight = FuzzyWeightUndecided(inventory, gs->itemweightconfig, index);
	if (li->timeout)
		weight += LibVarValue("droppedweight", "1000");
	if (li->flags & IFL_ROAM)
		weight *= li->weight;
	return weight;
}

// Pushes the chosen item as a goal and avoids it for a while.
void TakeItemGoal(bot_goalstate_t *gs, const levelitem_t *li, int handle) {
	bot_goal_t goal;
	memset(&goal, 0, sizeof(goal));
	FillItemGoal(li, &goal);
	if (li->flags & IFL_ROAM)
		goal.flags |= GFL_ROAM;
	AddToAvoidGoals(gs, li->number, li->timeout ? 10 : KindAvoidTime(&itemconfig->iteminfo[li->iteminfo]));
	BotPushGoal(handle, &goal);
}

// The long-term and the nearby choice: the item with the best weight per travel time is
// pushed and avoided. A nearby goal lies within the time limit, and from it the long-term
// goal (if any) must be no farther than from the bot.
int ChooseItemGoal(int handle, vec3_t origin, int *inventory, int travelflags, bool nearby, bot_goal_t *ltg,
                   float maxtime) {
	bot_goalstate_t *gs = BotGoalStateFromHandle(handle);
	if (!gs || !gs->itemweightconfig || !gs->itemweightindex || !origin || !inventory)
		return 0;
	const int areanum = ChoiceArea(gs, origin);
	if (!areanum || !itemconfig || !levelitems)
		return 0;
	if (!nearby)
		ltg = nullptr;
	const int ltgtime = ltg ? AAS_AreaTravelTimeToGoalArea(areanum, origin, ltg->areanum, travelflags) : 99999;
	const levelitem_t *best = nullptr;
	float bestscore = 0;
	for (const levelitem_t *li = levelitems; li; li = li->next) {
		const float weight = ItemWeight(gs, li, inventory);
		if (weight <= 0)
			continue;
		const int t = AAS_AreaTravelTimeToGoalArea(areanum, origin, li->goalareanum, travelflags);
		if (t <= 0 || (nearby && (float)t >= maxtime) || AvoidTimeLeft(gs, li->number) - (float)t * 0.009f > 0)
			continue;
		const float score = weight * 100 / (float)t;
		if (score <= bestscore)
			continue;
		if (ltg && !li->timeout) {
			vec3_t from;
			VectorCopy(li->goalorigin, from);
			if (AAS_AreaTravelTimeToGoalArea(li->goalareanum, from, ltg->areanum, travelflags) > ltgtime)
				continue;
		}
		bestscore = score;
		best = li;
	}
	if (!best)
		return 0;
	TakeItemGoal(gs, best, handle);
	return 1;
}

}  // namespace

int BotAllocGoalState(int client) {
	for (int i = 1; i <= MAX_GOALSTATES; i++)
		if (!botgoalstates[i]) {
			botgoalstates[i] = (bot_goalstate_t *)GetClearedMemory(sizeof(bot_goalstate_t));
			if (!botgoalstates[i])
				return 0;
			botgoalstates[i]->client = client;
			return i;
		}
	return 0;
}

void BotFreeGoalState(int handle) {
	if (handle <= 0 || handle > MAX_GOALSTATES) {
		botimport.Print(PRT_FATAL, "goal state handle %d out of range\n", handle);
		return;
	}
	if (!botgoalstates[handle]) {
		botimport.Print(PRT_FATAL, "invalid goal state handle %d\n", handle);
		return;
	}
	BotFreeItemWeights(handle);
	FreeMemory(botgoalstates[handle]);
	botgoalstates[handle] = nullptr;
}

void BotFreeAllGoalStates(void) {
	for (int i = 1; i <= MAX_GOALSTATES; i++)
		if (botgoalstates[i])
			BotFreeGoalState(i);
}

int BotLoadItemWeights(int goalstate, const char *filename) {
	bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
	if (!gs)
		return BLERR_CANNOTLOADITEMWEIGHTS;
	BotFreeItemWeights(goalstate);  // a second load does not lose the first
	gs->itemweightconfig = ReadWeightConfig(filename ? filename : "");
	if (!gs->itemweightconfig) {
		botimport.Print(PRT_FATAL, "couldn't load weights\n");
		return BLERR_CANNOTLOADITEMWEIGHTS;
	}
	if (!itemconfig)
		return BLERR_CANNOTLOADITEMWEIGHTS;
	const int n = itemconfig->numiteminfo;
	gs->itemweightindex = (int *)GetClearedMemory(sizeof(int) * (unsigned)(n > 0 ? n : 1));
	if (!gs->itemweightindex)
		return BLERR_CANNOTLOADITEMWEIGHTS;
	for (int i = 0; i < n; i++) {
		gs->itemweightindex[i] = FindFuzzyWeight(gs->itemweightconfig, itemconfig->iteminfo[i].classname);
		if (gs->itemweightindex[i] < 0)
			Log_Write("item info %d \"%s\" has no fuzzy weight\r\n", i, itemconfig->iteminfo[i].classname);
	}
	return BLERR_NOERROR;
}

void BotFreeItemWeights(int goalstate) {
	bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
	if (!gs)
		return;
	FreeWeightConfig(gs->itemweightconfig);
	FreeMemory(gs->itemweightindex);
	gs->itemweightconfig = nullptr;
	gs->itemweightindex = nullptr;
}

void BotResetGoalState(int goalstate) {
	bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
	if (!gs)
		return;
	memset(gs->goalstack, 0, sizeof(gs->goalstack));
	gs->goalstacktop = 0;
	BotResetAvoidGoals(goalstate);
}

void BotResetAvoidGoals(int goalstate) {
	bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
	if (!gs)
		return;
	memset(gs->avoidgoals, 0, sizeof(gs->avoidgoals));
	memset(gs->avoidgoaltimes, 0, sizeof(gs->avoidgoaltimes));
	gs->numavoidgoals = 0;
}

void BotPushGoal(int goalstate, bot_goal_t *goal) {
	bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
	if (!gs || !goal)
		return;
	if (gs->goalstacktop >= MAX_GOALSTACK - 1) {
		botimport.Print(PRT_ERROR, "goal heap overflow\n");
		BotDumpGoalStack(goalstate);
		return;
	}
	gs->goalstacktop++;
	memcpy(&gs->goalstack[gs->goalstacktop], goal, sizeof(bot_goal_t));
}

void BotPopGoal(int goalstate) {
	bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
	if (gs && gs->goalstacktop > 0)
		gs->goalstacktop--;
}

void BotEmptyGoalStack(int goalstate) {
	bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
	if (gs)
		gs->goalstacktop = 0;
}

int BotGetTopGoal(int goalstate, bot_goal_t *goal) {
	bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
	if (!gs || !goal || gs->goalstacktop <= 0)
		return 0;
	memcpy(goal, &gs->goalstack[gs->goalstacktop], sizeof(bot_goal_t));
	return 1;
}

int BotGetSecondGoal(int goalstate, bot_goal_t *goal) {
	bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
	if (!gs || !goal || gs->goalstacktop <= 1)
		return 0;
	memcpy(goal, &gs->goalstack[gs->goalstacktop - 1], sizeof(bot_goal_t));
	return 1;
}

void BotDumpGoalStack(int goalstate) {
	bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
	if (!gs)
		return;
	for (int i = 1; i <= gs->goalstacktop; i++) {
		char name[32];
		BotGoalName(gs->goalstack[i].number, name, sizeof(name));
		Log_Write("%d: %s", i, name);
	}
}

void BotDumpAvoidGoals(int goalstate) {
	bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
	if (!gs)
		return;
	const float now = AAS_Time();
	for (int i = 0; i < MAX_AVOIDGOALS; i++)
		if (gs->avoidgoaltimes[i] > now) {
			char name[32];
			BotGoalName(gs->avoidgoals[i], name, sizeof(name));
			Log_Write("avoid goal %s, number %d for %f seconds", name, gs->avoidgoals[i],
			          (double)(gs->avoidgoaltimes[i] - now));
		}
}

float BotAvoidGoalTime(int goalstate, int number) {
	bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
	return gs ? AvoidTimeLeft(gs, number) : 0;
}

void BotSetAvoidGoalTime(int goalstate, int number, float avoidtime) {
	bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
	if (!gs)
		return;
	if (avoidtime < 0) {
		if (!itemconfig)
			return;
		const levelitem_t *li = levelitems;
		while (li && li->number != number)
			li = li->next;
		if (!li)
			return;
		avoidtime = KindAvoidTime(&itemconfig->iteminfo[li->iteminfo]);
	}
	AddToAvoidGoals(gs, number, avoidtime);
}

void BotRemoveFromAvoidGoals(int goalstate, int number) {
	bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
	if (!gs)
		return;
	const float now = AAS_Time();
	for (int i = 0; i < MAX_AVOIDGOALS; i++)
		if (gs->avoidgoals[i] == number && gs->avoidgoaltimes[i] > now) {
			gs->avoidgoaltimes[i] = 0;
			return;
		}
}

int BotChooseLTGItem(int goalstate, vec3_t origin, int *inventory, int travelflags) {
	return ChooseItemGoal(goalstate, origin, inventory, travelflags, false, nullptr, 0);
}

int BotChooseNBGItem(int goalstate, vec3_t origin, int *inventory, int travelflags, bot_goal_t *ltg,
                     float maxtime) {
	return ChooseItemGoal(goalstate, origin, inventory, travelflags, true, ltg, maxtime);
}

int BotTouchingGoal(vec3_t origin, bot_goal_t *goal) {
	if (!origin || !goal)
		return 0;
	vec3_t boxmins, boxmaxs;
	AAS_PresenceTypeBoundingBox(PRESENCE_NORMAL, boxmins, boxmaxs);
	for (int i = 0; i < 3; i++)
		if (origin[i] < goal->origin[i] + goal->mins[i] - boxmaxs[i] ||
		    origin[i] > goal->origin[i] + goal->maxs[i] - boxmins[i])
			return 0;
	return 1;
}

int BotItemGoalInVisButNotVisible(int viewer, vec3_t eye, vec3_t viewangles, bot_goal_t *goal) {
	(void)viewangles;
	if (!eye || !goal || !(goal->flags & GFL_ITEM))
		return 0;
	vec3_t middle;
	VectorAdd(goal->origin, goal->mins, middle);
	const bsp_trace_t trace = AAS_Trace(eye, nullptr, nullptr, middle, viewer, MAPCONTENTS_SOLID);
	if (trace.fraction < 1 || goal->entitynum <= 0)
		return 0;
	aas_entityinfo_t info;
	AAS_EntityInfo(goal->entitynum, &info);
	return info.ltime < AAS_Time() - 0.5f ? 1 : 0;
}

void BotInterbreedGoalFuzzyLogic(int parent1, int parent2, int child) {
	bot_goalstate_t *p1 = BotGoalStateFromHandle(parent1);
	bot_goalstate_t *p2 = BotGoalStateFromHandle(parent2);
	bot_goalstate_t *c = BotGoalStateFromHandle(child);
	if (p1 && p2 && c)
		InterbreedWeightConfigs(p1->itemweightconfig, p2->itemweightconfig, c->itemweightconfig);
}

void BotSaveGoalFuzzyLogic(int goalstate, const char *filename) {
	(void)goalstate;
	(void)filename;
}

void BotMutateGoalFuzzyLogic(int goalstate, float range) {
	(void)range;
	bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
	if (gs)
		EvolveWeightConfig(gs->itemweightconfig);
}
