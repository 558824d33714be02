// tr_flare_quad.cpp: what both renderer libraries' flare pools share: the flare's point
// in the window, the pool's look-up, the fade, and the quad of a light flare (its size
// grows with r_flareSize and near the eye, its brightness falls off with distance by
// r_flareCoeff and scales with the flare's fade, and a fog it lies in dims its colour).

#include <cmath>

#include "renderer/vulkan/tr_shade_calc.h"

bool R_FlareWindowPoint(const vec3_t point, const vec3_t normal, const float *modelMatrix, float *facing,
                        vec4_t eye, vec4_t clip, vec4_t window) {
	const viewParams_t &view = backEnd.viewParams;
	*facing = 1.0f;
	if (normal && (normal[0] != 0.0f || normal[1] != 0.0f || normal[2] != 0.0f)) {
		vec3_t toEye;
		VectorSubtract(view.orientation.origin, point, toEye);
		*facing = DotProduct(toEye, normal) * Y_rsqrt(DotProduct(toEye, toEye));
		if (*facing < 0.0f)
			return false;
	}
	vec4_t normalized;
	R_TransformModelToClip(point, modelMatrix, view.projectionMatrix, eye, clip);
	// Also refuses a point behind the eye (w at most 0) and a NaN w.
	for (int k = 0; k < 3; k++) {
		if (!(fabsf(clip[k]) < clip[3]))
			return false;
	}
	R_TransformClipToWindow(clip, &view, normalized, window);
	return window[0] >= 0 && window[0] < view.viewportWidth && window[1] >= 0 && window[1] < view.viewportHeight;
}

flareRecord_t *R_FindFlare(void *surface, bool *taken) {
	const viewParams_t &view = backEnd.viewParams;
	*taken = false;
	for (flareRecord_t *f = r_activeFlares; f; f = f->nextFlare) {
		if (f->sourceSurface == surface && f->viewPortal == view.portalView && f->sceneNumber == view.frameSceneNum)
			return f;
	}
	if (!r_inactiveFlares)
		return nullptr;  // the pool is spent: the flare waits for a free record
	flareRecord_t *f = r_inactiveFlares;
	r_inactiveFlares = f->nextFlare;
	f->nextFlare = r_activeFlares;
	r_activeFlares = f;
	f->sourceSurface = surface;
	f->viewPortal = view.portalView;
	f->sceneNumber = view.frameSceneNum;
	*taken = true;
	return f;
}

void R_FlareFade(flareRecord_t *f, bool visible) {
	const int t = backEnd.sceneRefdef.time;
	const float k = r_flareFade->value * 0.001f;
	float value;
	if (visible) {
		if (!f->lastVisible) {
			f->lastVisible = 1;
			f->fadeStart = t - 1;
		}
		value = (float)(t - f->fadeStart) * k;
	} else {
		if (f->lastVisible) {
			f->lastVisible = 0;
			f->fadeStart = t - 1;
		}
		value = 1.0f - (float)(t - f->fadeStart) * k;
	}
	f->intensity = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
}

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
