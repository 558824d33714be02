// be_ai_goal_items.h: what bots can go for: the item configuration (one file of item
// kinds), the level items of the map and those that appear in play, the map locations and
// the camp spots, and the goal records filled from them.
#pragma once

#include "botlib/botlib.h"

// Level item flags.
enum { IFL_NOTFREE = 1, IFL_NOTTEAM = 2, IFL_NOTSINGLE = 4, IFL_NOTBOT = 8, IFL_ROAM = 0x10 };

// Library set-up: g_gametype and the item configuration named by itemconfig; code 10 when
// it does not load. Shutdown releases everything this file keeps.
int BotSetupGoalAI(void);
void BotShutdownGoalAI(void);
// Export slot 93, and after every map load: the map locations, camp spots and level items.
void BotInitLevelItems(void);
// Slot 94: the level items in step with the game's item entities.
void BotUpdateEntityItems(void);
// Slot 81: the name of the kind of the level item with that number.
void BotGoalName(int number, char *name, int size);
// Slot 88: the next level item after the start number whose kind has the name; -1 if none.
int BotGetLevelItemGoal(int index, const char *name, bot_goal_t *goal);
// Slot 89: the camp spot at that position of the list; the next position, or 0.
int BotGetNextCampSpotGoal(int num, bot_goal_t *goal);
// Slot 90: the map location with the name; 1 when found.
int BotGetMapLocationGoal(const char *name, bot_goal_t *goal);
