// standins.cpp: the least of the core services that later work replaces: the event loop
// without its queue and journal, key bindings, the console history and the configuration
// writer. Each keeps the interface its callers use, so replacing one means deleting it here.

#include <cstdlib>

#include "core/common.h"
#include "filesystem/files.h"
#include "platform/sys.h"

// ---- Events ------------------------------------------------------------------------------------
void Com_InitPushEvents(void) {
}

int Com_Milliseconds(void) {
	return Sys_Milliseconds();
}

// Hands every line typed on the terminal to the command buffer; returns the event time.
int Com_EventLoop(void) {
	for (;;) {
		const char *line = Sys_ConsoleInput();
		if (!line)
			break;
		Cbuf_AddText(line);
		Cbuf_AddText("\n");
	}
	return Com_Milliseconds();
}

void Com_RandomBytes(byte *string, int len) {
	if (Sys_RandomBytes(string, len))
		return;
	Com_Printf("Com_RandomBytes: using weak randomization\n");
	for (int i = 0; i < len; i++)
		string[i] = (byte)rand();
}

// ---- Key bindings ---------------------------------------------------------------------------------
void Com_InitKeyCommands(void) {
}

// ---- Console history -------------------------------------------------------------------------------
void Con_ResetHistory(void) {
}

// ---- Configuration writing ---------------------------------------------------------------------------
void Com_WriteConfigToFile(const char *filename) {
	Com_DPrintf("Configuration writing is not available yet (%s)\n", filename);
}

void Com_WriteConfig_f(void) {
	Com_Printf("writeConfig is not available yet\n");
}

void Cmd_CompleteWriteCfgName(const char *args, int argNum) {
}
