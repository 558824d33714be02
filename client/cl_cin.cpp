// cl_cin.cpp: the RoQ cinematic player, not built yet: a cinematic never starts.

#include "client/cl_local.h"

void CL_PlayCinematic_f(void) {
	CL_NotBuilt("Cinematic playback");
}

void SCR_RunCinematic(void) {
}

void SCR_StopCinematic(void) {
}

void SCR_DrawCinematic(void) {
}

void CIN_CloseAllVideos(void) {
}

void CIN_UploadCinematic(int handle) {
}

int CIN_PlayCinematic(const char *arg0, int xpos, int ypos, int width, int height, int bits) {
	return -1;
}

int CIN_RunCinematic(int handle) {
	return 0;
}

int CIN_StopCinematic(int handle) {
	return 0;
}

void CIN_DrawCinematic(int handle) {
}

void CIN_SetExtents(int handle, int x, int y, int w, int h) {
}
