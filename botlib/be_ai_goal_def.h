// be_ai_goal_def.h: the item kinds and level items as the goal files share them: the
// configuration and the list that be_ai_goal_items.cpp keeps, read by the goal choice of
// be_ai_goal.cpp.
#pragma once

#include "botlib/botlib.h"
#include "botlib/l_struct.h"

struct iteminfo_t {
	char classname[32];
	char name[MAX_STRINGFIELD];
	char model[MAX_STRINGFIELD];
	int modelindex;
	int type;
	int index;
	float respawntime;
	vec3_t mins;
	vec3_t maxs;
	int number;
};

struct itemconfig_t {
	int numiteminfo;
	iteminfo_t *iteminfo;
};

struct levelitem_t {
	int number;
	int iteminfo;
	int flags;
	float weight;
	vec3_t origin;
	int goalareanum;
	vec3_t goalorigin;
	int entitynum;
	float timeout;
	levelitem_t *prev, *next;
};

extern itemconfig_t *itemconfig;  // none without a loaded configuration
extern levelitem_t *levelitems;   // newest first

// Links the level item to the last entity (in entity order) at rest within 30 units of it
// that shows its kind's model; the link stays as it was when none does.
void BotFindEntityForLevelItem(levelitem_t *li);
// Whether the game type offers items with these level item flags.
bool GameTypeAllows(int flags);
// An item goal for the level item: its goal area and origin, the kind's box, its entity,
// number and kind, flags item and dropped.
void FillItemGoal(const levelitem_t *li, bot_goal_t *goal);
