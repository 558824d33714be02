// cl_cgame.cpp: the client game module's host and its clock, not built yet. No module is
// ever loaded, so the connection waits in the connected state after its gamestate.

#include "client/cl_local.h"

void CL_InitCGame(void) {
}

void CL_ShutdownCGame(void) {
	Key_SetCatcher(Key_GetCatcher() & ~KEYCATCH_CGAME);
	cls.cgameStarted = 0;
}

bool CL_GameCommand(void) {
	return false;
}

void CL_SetCGameTime(void) {
}

bool CL_CGameRunning(void) {
	return false;
}

bool CL_CGameInCall(void) {
	return false;
}

void CL_CGameMouseEvent(int dx, int dy) {
}
