// cl_demo.cpp: demo recording and playback, not built yet. These are the places the rest
// of the client calls: the commands say so, and nothing records or plays.

#include "client/cl_local.h"

void CL_Record_f(void) {
	// The automatic recording of the frame asks every frame: tell it once.
	static bool told;
	if (!told)
		CL_NotBuilt("Demo recording");
	told = true;
}

void CL_StopRecord_f(void) {
	if (!clc.demorecording)
		Com_Printf("Not recording a demo.\n");
}

void CL_PlayDemo_f(void) {
	CL_NotBuilt("Demo playback");
}

void CL_CompleteRecordName(const char *args, int argNum) {
}

void CL_CompleteDemoName(const char *args, int argNum) {
}

void CL_WriteDemoMessage(msg_t *msg, int headerBytes) {
}

void CL_CloseDemoFile(void) {
}

void CL_ReadDemoMessage(void) {
}
