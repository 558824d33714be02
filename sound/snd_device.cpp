// snd_device.cpp: the audio device record and the sample-rate cvar of the sound system.

#include "sound/snd_device.h"

#include "core/common.h"

sndDevice_t dma;
cvar_t *s_khz;

void S_RegisterKHz(void) {
	s_khz = Cvar_Get("s_kHz", "22", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, "11", "48", CV_INTEGER);
	switch (s_khz->integer) {
	case 11:
	case 22:
	case 44:
	case 48:
		break;
	default:
		Com_WDPrintf("Cvar 's_kHz' must be one of (11, 22, 44, 48), setting to '%s'\n", s_khz->resetString);
		Cvar_ForceReset("s_kHz");
		break;
	}
}
