// tr_flare_quad.cpp: the quad of a light flare, shared by both renderer libraries: its size
// grows with r_flareSize and near the eye, its brightness falls off with distance by
// r_flareCoeff and scales with the flare's fade, and a fog it lies in dims its colour.

#include <cmath>

#include "renderer/vulkan/tr_shade_calc.h"

void RB_RenderFlare(flareRecord_t *f) {
	backEnd.pc.c_flareRenders++;
	const float height = (float)backEnd.viewParams.viewportHeight;
	float distance, nearTerm;
	if (f->eyeDepth > -1.0f) {
		distance = 1.0f;
		nearTerm = 8.0f;
	} else {
		distance = -f->eyeDepth;
		nearTerm = -8.0f / f->eyeDepth;
	}
	const float size = height * (r_flareSize->value * 0.0020833334f + nearTerm);
	const float factor = (float)((double)size * sqrt((double)r_flareCoeff->value) + (double)distance);
	const float brightness = size * size * r_flareCoeff->value / (factor * factor) * f->intensity;

	float fogFactors[3] = {255, 255, 255};
	if (tr.world && f->fogNumber > 0 && f->fogNumber < tr.world->numFogs) {
		tess.numVertexes = 1;
		VectorCopy(f->position, tess.xyz[0]);
		tess.fogNum = f->fogNumber;
		byte fogged[1][4] = {{255, 255, 255, 255}};
		RB_CalcModulateColorsByFog(fogged);
		tess.numVertexes = 0;
		if (!fogged[0][0] && !fogged[0][1] && !fogged[0][2])
			return;
		for (int c = 0; c < 3; c++)
			fogFactors[c] = fogged[0][c];
	}

	RB_BeginSurface(tr.flareShader, f->fogNumber);
	byte color[4];
	for (int c = 0; c < 3; c++) {
		// A map's flare colour is any float: out of the int range (or NaN) it gives 0
		// rather than an undefined conversion.
		const float v = f->tint[c] * brightness * fogFactors[c];
		color[c] = v > -2147483648.0f && v < 2147483648.0f ? (byte)(int)v : 0;
	}
	color[3] = 255;
	const float x = (float)f->screenX, y = (float)f->screenY;
	const float corners[4][4] = {
	    {x - size, y - size, 0, 0}, {x - size, y + size, 0, 1}, {x + size, y + size, 1, 1}, {x + size, y - size, 1, 0}};
	for (int i = 0; i < 4; i++) {
		VectorSet(tess.xyz[i], corners[i][0], corners[i][1], 0.0f);
		tess.xyz[i][3] = 1.0f;
		tess.texCoords[i][0] = corners[i][2];
		tess.texCoords[i][1] = corners[i][3];
		memcpy(tess.vertexColors[i], color, 4);
	}
	const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
	memcpy(tess.indexes, quad, sizeof(quad));
	tess.numVertexes = 4;
	tess.numIndexes = 6;
	RB_EndSurface();
}
