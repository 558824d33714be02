// snd_device.h: the sound system's record of the audio device and its sample-rate cvar
// (snd_device.cpp), and the platform's audio device as the sound system calls it: the
// device fills the record when it opens, the mixer reads it and paints into its ring
// buffer between SNDDMA_BeginPainting and SNDDMA_Submit.
#pragma once

#include "core/cvar.h"
#include "shared/y_shared.h"

struct sndDevice_t {
	int channels;
	int samples;           // the ring buffer's size in samples (one channel's value each)
	int fullsamples;       // samples / channels: the frames in the buffer
	int submission_chunk;  // always 1
	int samplebits;        // 8, 16, or 32 for floats
	int isfloat;
	int speed;             // frames per second
	byte *buffer;          // the ring, zero-filled when the device opens
};

extern sndDevice_t dma;
extern cvar_t *s_khz;

// Registers s_kHz ("22", 11..48) and, with a warning, puts it back to its default unless it
// is one of the rates the device knows: 11, 22, 44 or 48.
void S_RegisterKHz(void);

// ---- The audio device (platform/sdl/sdl_snd.cpp) --------------------------------------------------
// Opens the device and fills dma with a zero-filled ring; true also when already open, false
// with a printed reason.
bool SNDDMA_Init(void);
void SNDDMA_Shutdown(void);  // closes the device and frees the ring
int SNDDMA_GetDMAPos(void);  // the sample value the device reads next
void SNDDMA_BeginPainting(void);  // takes the device lock: the device's thread waits
void SNDDMA_Submit(void);         // releases it
