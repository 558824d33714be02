// tr_light.cpp: entity lighting. Each scene entity gets, once per frame, an ambient and a
// directed colour and a light direction: sampled trilinearly from the world's light grid
// (or a fixed light without one), raised to a minimum, and brightened by the view's
// dynamic lights. Also R_LightForPoint (the grid alone, in world space) and the transform
// that moves dynamic lights into an entity's space.

#include <cmath>

#include "renderer/common/tr_local.h"

// Computes the light values models are shaded with, in stages that build on one another.
// R_SetupEntityLighting is the per-entity entry: it takes a base from R_SetupEntityLightingGrid or
// from constants, adds dynamic lights in world space, and only then turns the summed direction
// into the entity's axes. R_LightForPoint runs the same grid sampler on a temporary entity, so its
// direction stays in world space. R_TransformDlights stands apart and rewrites the lights'
// transformed points in place, so they hold for the last orientation passed.
void R_TransformDlights(int count, dynLight_t *dl, const viewOrientation_t *ori) {
	for (int i = 0; i < count; i++, dl++) {
		vec3_t temp;
		VectorSubtract(dl->origin, ori->origin, temp);
		dl->transformed[0] = DotProduct(temp, ori->axis[0]);
		dl->transformed[1] = DotProduct(temp, ori->axis[1]);
		dl->transformed[2] = DotProduct(temp, ori->axis[2]);
		// A light that is not linear keeps whatever transformed2 held before.
		if (dl->linear) {
			VectorSubtract(dl->origin2, ori->origin, temp);
			dl->transformed2[0] = DotProduct(temp, ori->axis[0]);
			dl->transformed2[1] = DotProduct(temp, ori->axis[1]);
			dl->transformed2[2] = DotProduct(temp, ori->axis[2]);
		}
	}
}

void R_SetupEntityLightingGrid(sceneEntity_t *ent) {
	const worldData_t *w = tr.world;
	vec3_t lightOrigin;
	if (ent->e.renderfx & RF_LIGHTING_ORIGIN)
		VectorCopy(ent->e.lightingOrigin, lightOrigin);
	else
		VectorCopy(ent->e.origin, lightOrigin);

	int pos[3];
	float frac[3];
	for (int i = 0; i < 3; i++) {
		const float v = (lightOrigin[i] - w->lightGridOrigin[i]) * w->lightGridInverseSize[i];
		const float cell = floorf(v);
		frac[i] = v - cell;
		// The loader checked every bound to be at least 1; a far or non-finite position
		// lands on the nearest edge cell.
		const int last = w->lightGridBounds[i] - 1;
		// The negated test also sends NaN to 0, and the upper bound is tested before the cast
		// because converting an out-of-range float to int is undefined.
		pos[i] = !(cell > 0) ? 0 : cell >= (float)last ? last : (int)cell;
		// Infinity minus infinity gives NaN, which would otherwise spread through the weights into
		// the colours.
		if (!std::isfinite(frac[i]))
			frac[i] = 0;
	}

	VectorClear(ent->ambientLight);
	VectorClear(ent->directedLight);
	vec3_t direction = {0, 0, 0};
	// A grid point takes 8 bytes: ambient RGB, directed RGB and two direction angles. With bounds
	// 10 x 20 x n the steps are 8, 80 and 1600 bytes.
	const int step[3] = {8, 8 * w->lightGridBounds[0], 8 * w->lightGridBounds[0] * w->lightGridBounds[1]};
	const byte *base = w->lightGridData + pos[0] * step[0] + pos[1] * step[1] + pos[2] * step[2];
	float totalFactor = 0;
	// Bit j of i picks the far neighbour on axis j, so i = 5 is the corner one step along x and z.
	// The weights of all eight corners sum to 1.
	for (int i = 0; i < 8; i++) {
		float factor = 1.0f;
		const byte *data = base;
		int j;
		for (j = 0; j < 3; j++) {
			if (i & (1 << j)) {
				if (pos[j] >= w->lightGridBounds[j] - 1)
					break;  // no point beyond the grid
				factor *= frac[j];
				data += step[j];
			} else {
				factor *= 1.0f - frac[j];
			}
		}
		// An early break leaves j below 3, which marks a corner outside the grid.
		if (j != 3)
			continue;
		if (data[0] + data[1] + data[2] == 0)
			continue;  // a point inside solid
		totalFactor += factor;
		for (int k = 0; k < 3; k++) {
			ent->ambientLight[k] += factor * data[k];
			ent->directedLight[k] += factor * data[3 + k];
		}
		// Angle bytes become table indexes: 64 gives 256, a quarter turn of the 1024 entries.
		// Adding 256 reads the cosine from the sine table, and the mask wraps the index.
		const int lng = data[6] * 4, lat = data[7] * 4;
		const float sinLng = tr.sinTable[lng & FUNCTABLE_MASK], cosLng = tr.sinTable[(lng + 256) & FUNCTABLE_MASK];
		const float sinLat = tr.sinTable[lat & FUNCTABLE_MASK], cosLat = tr.sinTable[(lat + 256) & FUNCTABLE_MASK];
		const vec3_t normal = {cosLat * sinLng, sinLat * sinLng, cosLng};
		VectorMA(direction, factor, normal, direction);
	}
	// Skipped corners would darken the result, so the rest are scaled up: a total weight of 0.5
	// doubles both colours. The direction needs no such step because it is normalized below.
	if (totalFactor > 0 && totalFactor < 0.99f) {
		const float scale = 1.0f / totalFactor;
		VectorScale(ent->ambientLight, scale, ent->ambientLight);
		VectorScale(ent->directedLight, scale, ent->directedLight);
	}
	VectorScale(ent->ambientLight, r_ambientScale->value, ent->ambientLight);
	VectorScale(ent->directedLight, r_directedScale->value, ent->directedLight);
	VectorNormalize2(direction, ent->lightDir);
}

void R_SetupEntityLighting(const sceneRefdef_t *refdef, sceneEntity_t *ent) {
	if (ent->lightingCalculated)
		return;
	ent->lightingCalculated = 1;

	if ((refdef->rdflags & RDF_NOWORLDMODEL) || !tr.world || !tr.world->lightGridData) {
		const float light = tr.identityLight * 150;
		VectorSet(ent->ambientLight, light, light, light);
		VectorSet(ent->directedLight, light, light, light);
		VectorCopy(tr.sunDirection, ent->lightDir);
	} else {
		R_SetupEntityLightingGrid(ent);
	}

	for (int i = 0; i < 3; i++)
		ent->ambientLight[i] += tr.identityLight * 32;

	vec3_t lightDir;
	// Weighting the direction by the directed strength lets dynamic lights be added as vectors, so
	// the stronger source pulls the result further.
	VectorScale(ent->lightDir, VectorLength(ent->directedLight), lightDir);

	vec3_t lightOrigin;
	// Must pick the same point as the grid sampler, so both kinds of light are measured from one
	// place.
	if (ent->e.renderfx & RF_LIGHTING_ORIGIN)
		VectorCopy(ent->e.lightingOrigin, lightOrigin);
	else
		VectorCopy(ent->e.origin, lightOrigin);
	const bool perPixel = r_dlightMode->integer == 2;
	const bool shadows = perPixel && cg_shadows->integer == 2;
	vec3_t shadowDir;
	VectorCopy(lightDir, shadowDir);
	for (int i = 0; i < refdef->num_dlights; i++) {
		const dynLight_t *dl = &refdef->dlights[i];
		vec3_t dir;
		VectorSubtract(dl->origin, lightOrigin, dir);
		float d = VectorNormalize(dir);
		// The floor avoids division by zero and caps modulate at radius squared / 16. For radius
		// 200 that is 2500, against 64 at distance 100.
		if (d < 16)
			d = 16;
		const float modulate = 16 * dl->radius * dl->radius / (d * d);
		if (!perPixel) {
			VectorMA(ent->directedLight, modulate, dl->color, ent->directedLight);
			VectorMA(lightDir, modulate, dir, lightDir);
		} else if (shadows && !dl->linear) {
			VectorMA(shadowDir, modulate, dir, shadowDir);
		}
	}

	// The cap has to come before the byte conversion below. Directed light gets no cap here.
	for (int i = 0; i < 3; i++) {
		if (ent->ambientLight[i] > tr.identityLightByte)
			ent->ambientLight[i] = (float)tr.identityLightByte;
	}
	if (r_debugLight->integer && (ent->e.renderfx & RF_FIRST_PERSON)) {
		const float amb = std::max(std::max(ent->ambientLight[0], ent->ambientLight[1]), ent->ambientLight[2]);
		const float dirl = std::max(std::max(ent->directedLight[0], ent->directedLight[1]), ent->directedLight[2]);
		ri.Printf(PRINT_ALL, "amb:%i  dir:%i\n", (int)amb, (int)dirl);
	}
	for (int i = 0; i < 3; i++)
		ent->ambientLightInt[i] = (byte)(int)ent->ambientLight[i];
	ent->ambientLightInt[3] = 255;

	VectorNormalize(lightDir);
	for (int k = 0; k < 3; k++)
		ent->lightDir[k] = DotProduct(lightDir, ent->e.axis[k]);
	// Without this shadow mode shadowLightDir is not written.
	if (shadows) {
		VectorNormalize(shadowDir);
		for (int k = 0; k < 3; k++)
			ent->shadowLightDir[k] = DotProduct(shadowDir, ent->e.axis[k]);
	}
}

int R_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir) {
	// On a 0 return the three outputs are left untouched.
	if (!tr.world || !tr.world->lightGridData)
		return 0;
	sceneEntity_t ent;
	// Zeroed renderfx makes the sampler read e.origin, the only position set here.
	memset(&ent, 0, sizeof(ent));
	VectorCopy(point, ent.e.origin);
	R_SetupEntityLightingGrid(&ent);
	VectorCopy(ent.ambientLight, ambientLight);
	VectorCopy(ent.directedLight, directedLight);
	VectorCopy(ent.lightDir, lightDir);
	return 1;
}
