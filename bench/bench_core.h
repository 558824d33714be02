// The engine core brought up for a benchmark program: zone and hunk memory, cvars,
// commands, and what is printed sent nowhere.
#pragma once

#include <cstdlib>

#include "core/cmd.h"
#include "core/common.h"
#include "core/memory.h"
#include "platform/sys.h"

inline void BenchStartCore(int zoneBytes, int hunkBytes) {
	static char sink[65536];
	com_dedicatedProgram = true;
	Sys_Milliseconds();
	Z_InitSmallZoneMemory();
	Cvar_Init();
	Cbuf_Init();
	Z_InitMemory((byte *)calloc(zoneBytes, 1), zoneBytes);
	Cmd_Init();
	com_developer = Cvar_Get("developer", "0", CVAR_TEMP);
	com_verbose = Cvar_Get("verbose", "0", CVAR_TEMP);
	com_buildScript = Cvar_Get("com_buildScript", "0", 0);
	com_journal = Cvar_Get("journal", "0", CVAR_INIT);
	Cvar_Get("com_errorMessage", "", CVAR_ROM | CVAR_NORESTART);
	Hunk_InitMemory((byte *)calloc(hunkBytes, 1), hunkBytes);
	Hunk_Clear();
	Com_BeginRedirect(sink, sizeof(sink), [](const char *) {});
}

#ifdef LF_RUNTIME_DIR
// A dedicated server's settings over the build's game folder (before the file system starts).
inline void BenchServerCvars(void) {
	com_dedicated = Cvar_Get("dedicated", "1", 0);
	com_sv_running = Cvar_Get("sv_running", "1", 0);
	Cvar_Get("fs_basePath", "", CVAR_INIT);
	Cvar_Set2("fs_basePath", LF_RUNTIME_DIR, true);
	com_recoveryPointSet = true;
}
#endif
