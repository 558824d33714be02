// tr_shadow_volume.cpp: the geometry of a stencil shadow volume, shared by both renderer
// libraries. A batch of the stencil-shadow shader is not shaded: its positions get an
// extruded copy 512 units along the light, the edges of the triangles that face the light
// are matched up per vertex, and every edge with no lit partner (a silhouette edge) becomes
// a quad from the edge to its copy.
//
// The edge tables are fixed arrays sized by the batch limits; the step touches only tess,
// so that it can be checked without a device.

#include "renderer/vulkan/tr_shade_calc.h"

namespace {

constexpr int MAX_EDGE_DEFS = 32;

struct edgeDef_t {
	int i2;
	int facing;
};

edgeDef_t edgeDefs[SHADER_MAX_VERTEXES][MAX_EDGE_DEFS];
int numEdgeDefs[SHADER_MAX_VERTEXES];
int facing[SHADER_MAX_INDEXES / 3];

void R_AddEdgeDef(int i1, int i2, int facingFlag) {
	const int c = numEdgeDefs[i1];
	if (c == MAX_EDGE_DEFS)
		return;  // dropped: the list never grows past its room
	edgeDefs[i1][c].i2 = i2;
	edgeDefs[i1][c].facing = facingFlag;
	numEdgeDefs[i1]++;
}

}  // namespace

void RB_ShadowVolumeGeometry(const vec3_t lightDir) {
	vec3_t light;
	VectorCopy(lightDir, light);
	// A light from high above would stretch the volume far below the model: it is leant
	// down to a z of 0.1.
	if ((double)light[2] > 0.1) {
		const double scale = 0.1 / (double)light[2];
		for (int k = 0; k < 3; k++)
			light[k] = (float)(light[k] * scale);
	}

	const int n = tess.numVertexes;
	for (int i = 0; i < n; i++) {
		for (int k = 0; k < 3; k++)
			tess.xyz[n + i][k] = tess.xyz[i][k] - 512.0f * light[k];
	}
	memset(numEdgeDefs, 0, (size_t)n * sizeof(numEdgeDefs[0]));

	const int numTris = tess.numIndexes / 3;
	for (int t = 0; t < numTris; t++) {
		const uint32_t i1 = tess.indexes[t * 3 + 0];
		const uint32_t i2 = tess.indexes[t * 3 + 1];
		const uint32_t i3 = tess.indexes[t * 3 + 2];
		facing[t] = 0;
		// Only vertexes of this batch have edge lists (and positions to read).
		if (i1 >= (uint32_t)n || i2 >= (uint32_t)n || i3 >= (uint32_t)n)
			continue;
		vec3_t d1, d2, normal;
		VectorSubtract(tess.xyz[i2], tess.xyz[i1], d1);
		VectorSubtract(tess.xyz[i3], tess.xyz[i1], d2);
		CrossProduct(d1, d2, normal);
		facing[t] = DotProduct(normal, light) > 0 ? 1 : 0;
		R_AddEdgeDef((int)i1, (int)i2, facing[t]);
		R_AddEdgeDef((int)i2, (int)i3, facing[t]);
		R_AddEdgeDef((int)i3, (int)i1, facing[t]);
	}

	int numIndexes = 0;
	for (int i = 0; i < n && numIndexes <= SHADER_MAX_INDEXES - 6; i++) {
		for (int j = 0; j < numEdgeDefs[i]; j++) {
			if (!edgeDefs[i][j].facing)
				continue;
			const int i2 = edgeDefs[i][j].i2;
			bool inside = false;
			for (int k = 0; k < numEdgeDefs[i2]; k++) {
				if (edgeDefs[i2][k].i2 == i && edgeDefs[i2][k].facing) {
					inside = true;
					break;
				}
			}
			if (inside)
				continue;
			if (numIndexes > SHADER_MAX_INDEXES - 6)
				break;
			uint32_t *out = &tess.indexes[numIndexes];
			out[0] = (uint32_t)i;
			out[1] = (uint32_t)i2;
			out[2] = (uint32_t)(i + n);
			out[3] = (uint32_t)i2;
			out[4] = (uint32_t)(i2 + n);
			out[5] = (uint32_t)(i + n);
			numIndexes += 6;
		}
	}
	tess.numIndexes = numIndexes;

	tess.numVertexes = n * 2;
	for (int i = 0; i < tess.numVertexes; i++) {
		tess.colors[i][0] = tess.colors[i][1] = tess.colors[i][2] = 50;
		tess.colors[i][3] = 255;
	}
}

