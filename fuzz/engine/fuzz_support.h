// Brings up the least of the engine that a fuzz target needs (zone, cvars, commands), once,
// and gives each iteration a recovery point for the drop errors that bad input raises.
#pragma once

#include <cstdlib>

#include "core/common.h"

// Every error comes a second after the one before: bad inputs raise drop errors back to
// back, and the burst rule must not turn them into fatal ones.
inline int LF_FuzzErrorClock(void) {
	static int now;
	return now += 1000;
}

inline void LF_FuzzEngineInit(void) {
	static bool done;
	if (done)
		return;
	done = true;
	com_dedicatedProgram = true;
	com_errorClock = LF_FuzzErrorClock;
	Z_InitSmallZoneMemory();
	Cvar_Init();
	Cbuf_Init();
	constexpr int zoneBytes = 16 * 1024 * 1024;
	Z_InitMemory((byte *)calloc(zoneBytes, 1), zoneBytes);
	Cmd_Init();
	com_developer = Cvar_Get("developer", "0", CVAR_TEMP);
}

// Each iteration sets its recovery point before calling code that may raise a drop error:
//     com_recoveryPointSet = true;
//     if (setjmp(abortframe)) return 0;   // a drop error unwound here
