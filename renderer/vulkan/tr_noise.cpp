// tr_noise.cpp: the noise tables of the shading calculations, built into both renderer
// libraries. The generator is the classic 15-bit linear congruential one, seeded afresh
// at every build of the tables, so every registration gets the same noise.

#include <cmath>

#include "renderer/vulkan/tr_shade_calc.h"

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

static float NoiseAt(int i, int j, int k, int l) {
	auto perm = [](int n) { return s_noise_perm[n & (NOISE_SIZE - 1)]; };
	return s_noise_table[perm(i + perm(j + perm(k + perm(l))))];
}

static float Lerp(float a, float b, float f) {
	return a + (b - a) * f;
}

float R_NoiseGet4f(float x, float y, float z, double t) {
	// Inputs past the range of an int (NaN too) read the lattice at 0.
	auto split = [](double v, int *i, float *f) {
		if (!(v > -1.0e9 && v < 1.0e9))
			v = 0.0;
		const double fl = std::floor(v);
		*i = (int)fl;
		*f = (float)(v - fl);
	};
	int ix, iy, iz, it;
	float fx, fy, fz, ft;
	split(x, &ix, &fx);
	split(y, &iy, &fy);
	split(z, &iz, &fz);
	split(t, &it, &ft);
	float value[2];
	for (int l = 0; l < 2; l++) {
		float planes[2];
		for (int k = 0; k < 2; k++) {
			const float front = Lerp(NoiseAt(ix, iy, iz + k, it + l), NoiseAt(ix + 1, iy, iz + k, it + l), fx);
			const float back = Lerp(NoiseAt(ix, iy + 1, iz + k, it + l), NoiseAt(ix + 1, iy + 1, iz + k, it + l), fx);
			planes[k] = Lerp(front, back, fy);
		}
		value[l] = Lerp(planes[0], planes[1], fz);
	}
	return Lerp(value[0], value[1], ft);
}
