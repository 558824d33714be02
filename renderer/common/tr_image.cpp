// tr_image.cpp: the image registry's front-end tables: the fog table behind R_FogFactor and
// the per-frame count of image memory used.

#include <cmath>

#include "renderer/common/tr_local.h"

static float r_fogTable[FOG_TABLE_SIZE];

void R_InitFogTable(void) {
	for (int i = 0; i < FOG_TABLE_SIZE; i++)
		r_fogTable[i] = sqrtf(i * (1.0f / 255.0f));
}

float R_FogFactor(float s, float t) {
	if (t < 1.0f / 32.0f || s < 1.0f / 512.0f)
		return 0.0f;
	s -= 1.0f / 512.0f;
	if (t < 31.0f / 32.0f)
		s *= (t - 1.0f / 32.0f) * (16.0f / 15.0f);
	s *= 8.0f;
	if (s > 1.0f)
		s = 1.0f;
	return r_fogTable[(int)(s * (FOG_TABLE_SIZE - 1))];
}

// No image is registered by this renderer yet, so none was used.
int R_SumOfUsedImages(void) {
	return 0;
}
