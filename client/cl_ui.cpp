// cl_ui.cpp: the user-interface module's host, not built yet: no module is loaded, no menu
// shows, and every question to it answers "none".

#include "client/cl_local.h"

void CL_InitUI(void) {
}

void CL_ShutdownUI(void) {
	Key_SetCatcher(Key_GetCatcher() & ~KEYCATCH_UI);
	cls.uiStarted = 0;
}

bool UI_GameCommand(void) {
	return false;
}

bool CL_UIRunning(void) {
	return false;
}

bool CL_UIInCall(void) {
	return false;
}

void CL_UISetActiveMenu(int menu) {
}

void UI_MouseEvent(int dx, int dy) {
}
