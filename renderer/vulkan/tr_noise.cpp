// tr_noise.cpp: the noise tables of the shading calculations, built into both renderer
// libraries. The generator is the classic 15-bit linear congruential one, seeded afresh
// at every build of the tables, so every registration gets the same noise.

#include "renderer/common/tr_local.h"

constexpr int NOISE_SIZE = 256;

float s_noise_table[NOISE_SIZE];
int s_noise_perm[NOISE_SIZE];

void R_NoiseInit(void) {
	unsigned seed = 1;
	auto next = [&seed]() {
		seed = seed * 1103515245u + 12345u;
		return (int)((seed >> 16) & 0x7fff);
	};
	for (int i = 0; i < NOISE_SIZE; i++) {
		s_noise_table[i] = (float)next() / 32767.0f * 2.0f - 1.0f;
		s_noise_perm[i] = (int)((float)next() * 255.0f / 32767.0f) & 0xff;
	}
}
