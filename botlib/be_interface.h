// be_interface.h: the bot library's global state shared by its parts: the copy of the
// engine's import table, the library-level flags and the developer switch.
#pragma once

#include <climits>

#include "botlib/botlib.h"

struct botlibglobals_t {
	int botlibsetup;  // 1 after a successful set-up
	int maxentities;
	int maxclients;
	float time;  // the game's time in seconds, set each frame; the log stamps read it
};

extern botlib_import_t botimport;
extern botlibglobals_t botlibglobals;
extern int botDeveloper;  // bot_developer as read at set-up

// A library variable's value truncated to an integer; values beyond the int range saturate
// instead of being converted out of range.
inline int BotLibInt(float value) {
	if (value >= 2147483520.0f)
		return INT_MAX;
	if (value <= -2147483520.0f)
		return INT_MIN;
	return (int)value;
}

// The library's own millisecond clock (monotonic, from the first call), not the import's.
int Sys_MilliSeconds(void);
// Test seam: the clock Sys_MilliSeconds answers from; null restores the library's own.
void Sys_SetMilliSecondsClock(int (*clock)(void));

// The library-level functions behind export slots 121 to 124 and 130 to 133.
int Export_BotLibSetup(void);
int Export_BotLibShutdown(void);
int Export_BotLibVarSet(const char *var_name, const char *value);
int Export_BotLibVarGet(const char *var_name, char *value, int size);
int Export_BotLibStartFrame(float time);
int Export_BotLibLoadMap(const char *mapname);
int Export_BotLibUpdateEntity(int ent, bot_entitystate_t *state);
int BotExportTest(int parm0, char *parm1, vec3_t parm2, vec3_t parm3);
