// sdl_gamma.cpp: the window's hardware gamma ramps. The renderer hands three 256-byte
// tables; each byte fills both halves of its 16-bit entry, the lower half of each ramp is
// capped so that dark tones never become glaring, and the ramp is made non-decreasing.
// SDL puts the display's own ramps back when the window goes.

#include "core/common.h"
#include "platform/sdl/sdl_local.h"

static Uint16 s_oldHardwareGamma[3][256];  // the ramps the window had when gamma started

void GLimp_InitGamma(glconfig_t *config) {
	config->deviceSupportsGamma = 0;
	if (!SDL_window ||
	    SDL_GetWindowGammaRamp(SDL_window, s_oldHardwareGamma[0], s_oldHardwareGamma[1], s_oldHardwareGamma[2]) < 0)
		return;
	if (SDL_SetWindowBrightness(SDL_window, 1.0f) == 0)
		config->deviceSupportsGamma = 1;
}

bool GLimp_BuildGammaRamps(const unsigned char red[256], const unsigned char green[256],
                           const unsigned char blue[256], Uint16 ramps[3][256]) {
	const unsigned char *tables[3] = {red, green, blue};
	bool clamped = false;
	for (int j = 0; j < 3; j++) {
		Uint16 *ramp = ramps[j];
		for (int i = 0; i < 256; i++)
			ramp[i] = (Uint16)(tables[j][i] * 257);
		for (int i = 0; i < 128; i++) {
			const int cap = (128 + i) * 256;
			if (ramp[i] > cap) {
				ramp[i] = (Uint16)cap;
				clamped = true;
			}
		}
		if (ramp[127] > 254 * 256) {
			ramp[127] = 254 * 256;
			clamped = true;
		}
		for (int i = 1; i < 256; i++) {
			if (ramp[i] < ramp[i - 1])
				ramp[i] = ramp[i - 1];
		}
	}
	return clamped;
}

void GLimp_SetGamma(const unsigned char red[256], const unsigned char green[256], const unsigned char blue[256]) {
	if (!SDL_window)
		return;
	Uint16 ramps[3][256];
	if (GLimp_BuildGammaRamps(red, green, blue, ramps))
		Com_DPrintf("performing gamma clamp.\n");
	if (SDL_SetWindowGammaRamp(SDL_window, ramps[0], ramps[1], ramps[2]) < 0)
		Com_DPrintf("SDL_SetWindowGammaRamp() failed: %s\n", SDL_GetError());
}
