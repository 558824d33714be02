// cl_console.cpp: the client's console, not built yet: printed text reaches the terminal
// and the log only (the core prints there itself).

#include "client/cl_local.h"

int g_console_field_width = 78;

void Con_Init(void) {
}

void Con_Shutdown(void) {
}

void Con_Close(void) {
}

void Con_RunConsole(void) {
}

void Con_ClearNotify(void) {
}

void Con_DrawConsole(void) {
}

void CL_ConsolePrint(const char *text) {
}
