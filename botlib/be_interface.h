// be_interface.h: the bot library's global state shared by its parts: the copy of the
// engine's import table, the library-level flags and the developer switch.
#pragma once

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
