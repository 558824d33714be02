// tr_sky_box.cpp: the sky box's and cloud layer's geometry: each covered side's part of
// the 9 x 9 grid appended to the batch, unless the view's frustum leaves the side out.
// Built once into the shared back-end library.

#include "renderer/vulkan/tr_sky.h"

// Whether the side's grid corners all lie behind one plane of the view's frustum.
static bool SkySideCulled(const int mins[2], const int maxs[2]) {
	if (r_noCull && r_noCull->integer)
		return false;
	const viewParams_t &view = backEnd.viewParams;
	const int corners[4][2] = {{mins[1], mins[0]}, {maxs[1], mins[0]}, {mins[1], maxs[0]}, {maxs[1], maxs[0]}};
	for (const plane_t &plane : view.frustum) {
		int outside = 0;
		for (const auto &c : corners) {
			vec3_t p;
			VectorAdd(s_skyPoints[c[0] + HALF_SKY_SUBDIVISIONS][c[1] + HALF_SKY_SUBDIVISIONS], view.orientation.origin, p);
			if (DotProduct(p, plane.normal) - plane.dist < 0)
				outside++;
		}
		if (outside == 4)
			return true;
	}
	return false;
}

void FillSkySide(const int mins[2], const int maxs[2], const float (*texCoords)[SKY_SUBDIVISIONS + 1][2]) {
	if (SkySideCulled(mins, maxs))
		return;
	const int width = maxs[0] - mins[0] + 1;
	const int height = maxs[1] - mins[1] + 1;
	// A side adds at most 81 vertexes and 384 indexes: six sides fit in one batch.
	const int base = tess.numVertexes;
	const float *origin = backEnd.viewParams.orientation.origin;
	for (int t = mins[1]; t <= maxs[1]; t++) {
		for (int s = mins[0]; s <= maxs[0]; s++) {
			const int v = tess.numVertexes++;
			VectorAdd(s_skyPoints[t + HALF_SKY_SUBDIVISIONS][s + HALF_SKY_SUBDIVISIONS], origin, tess.xyz[v]);
			tess.texCoords[v][0] = texCoords[t + HALF_SKY_SUBDIVISIONS][s + HALF_SKY_SUBDIVISIONS][0];
			tess.texCoords[v][1] = texCoords[t + HALF_SKY_SUBDIVISIONS][s + HALF_SKY_SUBDIVISIONS][1];
		}
	}
	for (int r = 0; r < height - 1; r++) {
		for (int k = 0; k < width - 1; k++) {
			const uint32_t v = (uint32_t)(base + r * width + k), W = (uint32_t)width;
			uint32_t *out = tess.indexes + tess.numIndexes;
			out[0] = v;
			out[1] = v + W;
			out[2] = v + 1;
			out[3] = v + W;
			out[4] = v + W + 1;
			out[5] = v + 1;
			tess.numIndexes += 6;
		}
	}
}

void FillCloudBox(void) {
	for (int side = 0; side < 6; side++) {
		if (side == 5 && !(r_drawSkyFloor && r_drawSkyFloor->integer))
			continue;
		int mins[2], maxs[2];
		if (!R_SkyGridRange(side, mins, maxs))
			continue;
		FillSkySide(mins, maxs, s_cloudTexCoords[side]);
	}
}
