// cl_avi.cpp: video capture, not built yet: no capture ever runs.

#include "client/cl_local.h"

bool CL_VideoRecording(void) {
	return false;
}

void CL_TakeVideoFrame(void) {
}

void CL_CloseAVI(void) {
}

void CL_Video_f(void) {
	CL_NotBuilt("Video capture");
}

void CL_StopVideo_f(void) {
}

void CL_CompleteVideoName(const char *args, int argNum) {
}

void CL_WriteAVIVideoFrame(const byte *buffer, int size) {
}
