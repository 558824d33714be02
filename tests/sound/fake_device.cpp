/*
 * Implements the sound system's device calls over plain memory, with no real audio. SNDDMA_Init
 * copies the chosen description into dma and allocates the ring, which SNDDMA_Shutdown frees.
 * Between them the position is whatever was last set, and painting only moves the lock counters.
 */
#include "fake_device.h"

#include <cstdlib>
#include <cstring>

#include "core/common.h"

namespace fakedma {

Description device;
int readPosition;
int lockDepth;
int locksTaken;
bool open;

void Reset() {
	device = Description();
	readPosition = 0;
	lockDepth = 0;
	// open stays untouched: clearing it while a ring is allocated would let the next SNDDMA_Init
	// overwrite and leak that buffer.
	locksTaken = 0;
}

}  // namespace fakedma

bool SNDDMA_Init(void) {
	using namespace fakedma;
	if (open)
		return true;
	if (device.fails) {
		Com_Printf("fake audio device: refused\n");
		return false;
	}
	const int khz = s_khz ? s_khz->integer : 22;
	dma.channels = device.channels;
	dma.samples = device.samples;
	dma.fullsamples = device.channels ? device.samples / device.channels : 0;
	dma.submission_chunk = 1;
	dma.samplebits = device.samplebits;
	dma.isfloat = device.isfloat;
	dma.speed = device.speed ? device.speed : khz == 44 ? 44100 : khz == 48 ? 48000 : khz == 11 ? 11025 : 22050;
	const size_t bytes = (size_t)dma.samples * (size_t)dma.samplebits / 8;
	dma.buffer = (byte *)malloc(bytes ? bytes : 1);
	memset(dma.buffer, 0x55, bytes);  // not silence: the sound system must clear it
	open = true;
	return true;
}

void SNDDMA_Shutdown(void) {
	free(dma.buffer);
	dma.buffer = nullptr;
	fakedma::open = false;
}

int SNDDMA_GetDMAPos(void) {
	return fakedma::readPosition;
}

void SNDDMA_BeginPainting(void) {
	fakedma::lockDepth++;
	fakedma::locksTaken++;
}

void SNDDMA_Submit(void) {
	fakedma::lockDepth--;
}
