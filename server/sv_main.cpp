// sv_main.cpp: the server in its least form: it registers its frame rate and keeps the
// frame clock, so that a dedicated program idles between server frames, but it never runs
// a map, so every map-bound call answers as "no server running".

#include "core/common.h"
#include "server/server.h"

static cvar_t *sv_fps;
static int sv_timeResidual;

void SV_Init(void) {
	sv_fps = Cvar_Get("sv_fps", "20", CVAR_TEMP, "10", "125", CV_INTEGER);
}

void SV_Shutdown(const char *finalmsg) {
}

static int SV_FrameLength(void) {
	return (int)(1000.0f / sv_fps->value);
}

void SV_Frame(int msec) {
	if (!sv_fps)
		return;
	const int frameMsec = SV_FrameLength();
	sv_timeResidual += msec;
	if (sv_timeResidual >= frameMsec)
		sv_timeResidual %= frameMsec;
}

int SV_FrameMsec(void) {
	if (!sv_fps)
		return 1;
	const int left = SV_FrameLength() - sv_timeResidual;
	return left > 0 ? left : 0;
}

int SV_SendQueuedPackets(void) {
	return 1000;
}

bool SV_GameCommand(void) {
	return false;
}

void SV_ShutdownGameProgs(void) {
}

void SV_AddDedicatedCommands(void) {
}

void SV_RemoveDedicatedCommands(void) {
}

// No map runs, so no packet has anyone to go to.
void SV_PacketEvent(const netadr_t *from, msg_t *msg) {
}
