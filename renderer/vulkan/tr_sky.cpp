// tr_sky.cpp: the sky's tables and the steps that need no batch: box points, the box's and
// the cloud layer's texture coordinates, clipping the sky's triangles against the cube
// around the eye, and each side's grid range. Built once into the shared back-end library
// (the shader parser calls R_InitSkyTexCoords, so nothing here may reach the batch).

#include <cmath>

#include "renderer/vulkan/tr_sky.h"

const int sky_texorder[6] = {0, 2, 1, 3, 4, 5};

// The clip planes of the six stages: the diagonals that separate the cube's faces.
static const vec3_t sky_clip[6] = {
	{1, 1, 0}, {1, -1, 0}, {0, -1, 1}, {0, 1, 1}, {1, 0, 1}, {-1, 0, 1},
};
// Per side: the one-based components (negative: negated) of a direction that give s, t
// and the depth, and the ones of (s x size, t x size, size) that give x, y and z.
static const int vec_to_st[6][3] = {
	{-2, 3, 1}, {2, 3, -1}, {1, 3, 2}, {-1, 3, -2}, {-2, -1, 3}, {-2, 1, -3},
};
static const int st_to_vec[6][3] = {
	{3, -1, 2}, {-3, 1, 2}, {1, 3, 2}, {-1, -3, 2}, {-2, -1, 3}, {2, -1, -3},
};

float sky_mins[2][6], sky_maxs[2][6];
float s_skyPoints[SKY_SUBDIVISIONS + 1][SKY_SUBDIVISIONS + 1][3];
float s_skyTexCoords[SKY_SUBDIVISIONS + 1][SKY_SUBDIVISIONS + 1][2];
float s_cloudTexCoords[6][SKY_SUBDIVISIONS + 1][SKY_SUBDIVISIONS + 1][2];

void MakeSkyVec(float s, float t, int side, vec3_t out) {
	const float size = backEnd.viewParams.zFar * SKY_BOX_SCALE;
	const vec3_t b = {s * size, t * size, size};
	for (int j = 0; j < 3; j++) {
		const int k = st_to_vec[side][j];
		out[j] = k < 0 ? -b[-k - 1] : b[k - 1];
	}
}

static float R_Clamp01(float v) {
	return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

void R_InitSkyTexCoords(float heightCloud) {
	// A size for the box before any view was drawn; the next view sets its own.
	backEnd.viewParams.zFar = 1024;
	const float radius = SKY_CLOUD_RADIUS;
	for (int side = 0; side < 6; side++) {
		for (int t = 0; t <= SKY_SUBDIVISIONS; t++) {
			for (int s = 0; s <= SKY_SUBDIVISIONS; s++) {
				vec3_t p;
				MakeSkyVec((float)(s - HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS,
				           (float)(t - HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS, side, p);
				// Where the ray through the box point meets the sphere of the cloud layer, a
				// sphere of that radius whose lowest point lies heightCloud above the eye.
				const float L = DotProduct(p, p), z = p[2];
				const float root = sqrtf(z * z * radius * radius + 2 * radius * heightCloud * L + heightCloud * heightCloud * L);
				const float k = (2 * root - 2 * z * radius) / (2 * L);
				vec3_t w = {p[0] * k, p[1] * k, p[2] * k + radius};
				VectorNormalize(w);
				s_cloudTexCoords[side][t][s][0] = Y_acos(w[0]);
				s_cloudTexCoords[side][t][s][1] = Y_acos(w[1]);
			}
		}
	}
	for (int t = 0; t <= SKY_SUBDIVISIONS; t++) {
		for (int s = 0; s <= SKY_SUBDIVISIONS; s++) {
			const float fs = (float)(s - HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS;
			const float ft = (float)(t - HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS;
			s_skyTexCoords[t][s][0] = R_Clamp01((fs + 1) * 0.5f);
			s_skyTexCoords[t][s][1] = 1.0f - R_Clamp01((ft + 1) * 0.5f);
		}
	}
}

// ---- Clipping -----------------------------------------------------------------------------------------

// The face a polygon lies on (by the sum of its points), widened by its points' s and t.
static void AddSkyPolygon(int numPoints, const vec3_t *points) {
	vec3_t v = {0, 0, 0};
	for (int i = 0; i < numPoints; i++)
		VectorAdd(points[i], v, v);
	const float ax = fabsf(v[0]), ay = fabsf(v[1]), az = fabsf(v[2]);
	int side;
	if (ax > ay && ax > az)
		side = v[0] < 0 ? 1 : 0;
	else if (ay > az && ay > ax)
		side = v[1] < 0 ? 3 : 2;
	else
		side = v[2] < 0 ? 5 : 4;
	const int *map = vec_to_st[side];
	auto component = [](const float *p, int k) { return k < 0 ? -p[-k - 1] : p[k - 1]; };
	for (int i = 0; i < numPoints; i++) {
		const float depth = component(points[i], map[2]);
		if (!(depth >= 0.001f))
			continue;  // too near the eye's plane (NaN too)
		const float s = component(points[i], map[0]) / depth;
		const float t = component(points[i], map[1]) / depth;
		if (s < sky_mins[0][side])
			sky_mins[0][side] = s;
		if (t < sky_mins[1][side])
			sky_mins[1][side] = t;
		if (s > sky_maxs[0][side])
			sky_maxs[0][side] = s;
		if (t > sky_maxs[1][side])
			sky_maxs[1][side] = t;
	}
}

void ClipSkyPolygon(int numPoints, const vec3_t *points, int stage) {
	constexpr float ON_EPSILON = 0.1f;
	if (numPoints > MAX_SKY_CLIP_VERTS)
		ri.Error(ERR_DROP, "ClipSkyPolygon: MAX_CLIP_VERTS");
	if (stage == 6) {
		AddSkyPolygon(numPoints, points);
		return;
	}
	float dists[MAX_SKY_CLIP_VERTS + 1];
	int sides[MAX_SKY_CLIP_VERTS + 1];
	bool front = false, back = false;
	const float *norm = sky_clip[stage];
	for (int i = 0; i < numPoints; i++) {
		const float d = DotProduct(points[i], norm);
		if (d > ON_EPSILON) {
			front = true;
			sides[i] = 0;
		} else if (d < -ON_EPSILON) {
			back = true;
			sides[i] = 1;
		} else {
			sides[i] = 2;
		}
		dists[i] = d;
	}
	if (!front || !back) {
		ClipSkyPolygon(numPoints, points, stage + 1);
		return;
	}
	// The first point again after the last.
	sides[numPoints] = sides[0];
	dists[numPoints] = dists[0];
	vec3_t newv[2][MAX_SKY_CLIP_VERTS];
	int newc[2] = {0, 0};
	auto add = [&](int list, const float *p) {
		if (newc[list] < MAX_SKY_CLIP_VERTS)
			VectorCopy(p, newv[list][newc[list]]);
		newc[list]++;  // counted past the room, so the next stage reports it
	};
	for (int i = 0; i < numPoints; i++) {
		const float *p = points[i];
		switch (sides[i]) {
		case 0: add(0, p); break;
		case 1: add(1, p); break;
		default: add(0, p); add(1, p); break;
		}
		if (sides[i] == 2 || sides[i + 1] == 2 || sides[i + 1] == sides[i])
			continue;
		const float *next = points[(i + 1) % numPoints];
		const float d = dists[i] / (dists[i] - dists[i + 1]);
		vec3_t e;
		for (int j = 0; j < 3; j++)
			e[j] = p[j] + d * (next[j] - p[j]);
		add(0, e);
		add(1, e);
	}
	ClipSkyPolygon(newc[0], newv[0], stage + 1);
	ClipSkyPolygon(newc[1], newv[1], stage + 1);
}

void RB_ClipSkyPolygons(const shaderCommands_t *input) {
	for (int i = 0; i < 6; i++) {
		sky_mins[0][i] = sky_mins[1][i] = 9999;
		sky_maxs[0][i] = sky_maxs[1][i] = -9999;
	}
	const float *eye = backEnd.viewParams.orientation.origin;
	for (int i = 0; i + 2 < input->numIndexes; i += 3) {
		vec3_t p[3];
		bool valid = true;
		for (int j = 0; j < 3; j++) {
			const uint32_t v = input->indexes[i + j];
			if (v >= (uint32_t)input->numVertexes) {
				valid = false;
				break;
			}
			VectorSubtract(input->xyz[v], eye, p[j]);
		}
		if (valid)
			ClipSkyPolygon(3, p, 0);
	}
}

// ---- Grid ranges -------------------------------------------------------------------------------------

static int R_SkyGridBound(float v) {
	// Truncated, kept within the grid (NaN at its middle).
	const float q = v * HALF_SKY_SUBDIVISIONS;
	if (!(q == q))
		return 0;
	if (q < -HALF_SKY_SUBDIVISIONS)
		return -HALF_SKY_SUBDIVISIONS;
	if (q > HALF_SKY_SUBDIVISIONS)
		return HALF_SKY_SUBDIVISIONS;
	return (int)q;
}

bool R_SkyGridRange(int side, int mins[2], int maxs[2]) {
	for (int k = 0; k < 2; k++) {
		sky_mins[k][side] = floorf(sky_mins[k][side] * HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS;
		sky_maxs[k][side] = ceilf(sky_maxs[k][side] * HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS;
	}
	if (!(sky_mins[0][side] < sky_maxs[0][side]) || !(sky_mins[1][side] < sky_maxs[1][side]))
		return false;
	for (int k = 0; k < 2; k++) {
		mins[k] = R_SkyGridBound(sky_mins[k][side]);
		maxs[k] = R_SkyGridBound(sky_maxs[k][side]);
	}
	for (int t = mins[1]; t <= maxs[1]; t++) {
		for (int s = mins[0]; s <= maxs[0]; s++) {
			MakeSkyVec((float)s / HALF_SKY_SUBDIVISIONS, (float)t / HALF_SKY_SUBDIVISIONS, side,
			           s_skyPoints[t + HALF_SKY_SUBDIVISIONS][s + HALF_SKY_SUBDIVISIONS]);
		}
	}
	return true;
}
