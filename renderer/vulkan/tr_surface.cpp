// tr_surface.cpp: appending surfaces to the batch: the quad stamps the sprites, beams and
// text deformations are made of. Every appender asks RB_CheckOverflow for room first.
// Built once into the shared back-end library.

#include "renderer/vulkan/tr_shade_calc.h"

void RB_AddQuadStampExt(const vec3_t origin, const vec3_t left, const vec3_t up, const byte color[4], float s1,
                        float t1, float s2, float t2) {
	RB_CheckOverflow(4, 6);
	const int n = tess.numVertexes;
	const int k = tess.numIndexes;
	// Corners upper left, upper right, lower right, lower left as two triangles.
	static const int order[6] = {0, 1, 3, 3, 1, 2};
	for (int i = 0; i < 6; i++)
		tess.indexes[k + i] = (uint32_t)(n + order[i]);
	for (int c = 0; c < 3; c++) {
		tess.xyz[n][c] = origin[c] + left[c] + up[c];
		tess.xyz[n + 1][c] = origin[c] - left[c] + up[c];
		tess.xyz[n + 2][c] = origin[c] - left[c] - up[c];
		tess.xyz[n + 3][c] = origin[c] + left[c] - up[c];
	}
	// The normal faces the viewer.
	vec3_t normal;
	VectorSubtract(vec3_origin, backEnd.viewParams.orientation.axis[0], normal);
	for (int i = 0; i < 4; i++) {
		VectorCopy(normal, tess.normal[n + i]);
		memcpy(tess.vertexColors[n + i], color, 4);
	}
	tess.texCoords[n][0] = s1;
	tess.texCoords[n][1] = t1;
	tess.texCoords[n + 1][0] = s2;
	tess.texCoords[n + 1][1] = t1;
	tess.texCoords[n + 2][0] = s2;
	tess.texCoords[n + 2][1] = t2;
	tess.texCoords[n + 3][0] = s1;
	tess.texCoords[n + 3][1] = t2;
	memcpy(tess.lightmapCoords[n], tess.texCoords[n], sizeof(tess.texCoords[0]) * 4);
	tess.numVertexes += 4;
	tess.numIndexes += 6;
}

void RB_AddQuadStamp(const vec3_t origin, const vec3_t left, const vec3_t up, const byte color[4]) {
	RB_AddQuadStampExt(origin, left, up, color, 0, 0, 1, 1);
}
