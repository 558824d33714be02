// snd_device.cpp: the audio device record and the sample-rate cvar of the sound system.

#include "sound/snd_device.h"

sndDevice_t dma;
cvar_t *s_khz;

void S_RegisterKHz(void) {
	s_khz = Cvar_Get("s_kHz", "22", CVAR_ARCHIVE | CVAR_LATCH, "11", "48", CV_INTEGER);
	switch (s_khz->integer) {
	case 11:
	case 22:
	case 44:
	case 48:
		break;
	default:
		Cvar_ForceReset("s_kHz");
		break;
	}
}
