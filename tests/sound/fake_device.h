// A stand-in for the platform's audio device, for the sound system's tests, fuzz target and
// benchmark: SNDDMA_Init fills the device record from a description the test chose (the
// rate from s_kHz as the real device takes it, unless the test names one) over a ring of our
// own, first filled with a pattern that silence must replace; the read position is whatever
// the test scripts; the lock is counted.
#pragma once

#include "sound/snd_device.h"

namespace fakedma {

struct Description {
	int channels = 2;
	int samples = 16384;
	int samplebits = 16;
	int isfloat = 0;
	int speed = 0;       // 0: from s_kHz
	bool fails = false;  // SNDDMA_Init refuses
};

extern Description device;  // read by the next SNDDMA_Init
extern int readPosition;     // what SNDDMA_GetDMAPos answers
extern int lockDepth;        // BeginPainting minus Submit
extern int locksTaken;
extern bool open;

void Reset();  // the default description, counters cleared (the device must be closed)

}  // namespace fakedma
