// tr_tess.cpp: the batch record and the shading steps both renderer libraries share: the
// overflow rule every surface appender goes through, the surface handler table, and the
// per-stage colours and texture coordinates computed on the processor before a stage is
// drawn. Built once into the shared back-end library.
// The arithmetic of the generators and modifiers is in tr_shade_calc.cpp.

#include <cmath>

#include "renderer/vulkan/tr_shade_calc.h"
#include "renderer/vulkan/tr_vbo.h"

// One global batch carries everything here: appenders write at numVertexes and numIndexes and then
// raise both counts, the colour and coordinate steps read the batch arrays and fill the stage
// arrays, and texCoordPtr tells the draw which array to read. None of it is locked, and the order
// of calls matters.
shaderCommands_t tess;


void RB_CheckOverflow(int verts, int indexes) {
	// Geometry never joins a batch drawn from the static world buffer.
	VBO_Flush();
	// Both limits are strict, so a batch holds at most 999 vertexes and 5999 indexes: 990 held
	// plus 10 asked makes 1000 and starts a new batch.
	if (tess.numVertexes + verts < SHADER_MAX_VERTEXES && tess.numIndexes + indexes < SHADER_MAX_INDEXES)
		return;
	RB_EndSurface();
	// Only an oversized request is an error. It is tested after the flush, because a request that
	// was merely too big for the remaining room now has an empty batch.
	if (verts >= SHADER_MAX_VERTEXES)
		ri.Error(ERR_DROP, "RB_CheckOverflow: verts > MAX (%d > %d)", verts, SHADER_MAX_VERTEXES);
	if (indexes >= SHADER_MAX_INDEXES)
		ri.Error(ERR_DROP, "RB_CheckOverflow: indices > MAX (%d > %d)", indexes, SHADER_MAX_INDEXES);
	// Shader and fog number are read back from tess after the draw, so RB_EndSurface has to leave
	// both in place.
	RB_BeginSurface(tess.shader, tess.fogNum);
}

void RB_AddPictureQuad(const stretchPicCommand_t *cmd) {
	RB_CheckOverflow(4, 6);
	// The counts are read only after RB_CheckOverflow, which may have drawn the batch and opened a
	// new one; an offset taken earlier would point into the old batch.
	const int n = tess.numVertexes;
	uint32_t *index = tess.indexes + tess.numIndexes;
	// Corners run 0 (x, y), 1 (x + w, y), 2 (x + w, y + h), 3 (x, y + h); the triangles 3-0-2 and
	// 2-0-1 share the diagonal 0-2.
	index[0] = (uint32_t)(n + 3);
	index[1] = (uint32_t)n;
	index[2] = (uint32_t)(n + 2);
	index[3] = (uint32_t)(n + 2);
	index[4] = (uint32_t)n;
	index[5] = (uint32_t)(n + 1);
	const float x[4] = {cmd->x, cmd->x + cmd->w, cmd->x + cmd->w, cmd->x};
	const float y[4] = {cmd->y, cmd->y, cmd->y + cmd->h, cmd->y + cmd->h};
	const float s[4] = {cmd->s1, cmd->s2, cmd->s2, cmd->s1};
	const float t[4] = {cmd->t1, cmd->t1, cmd->t2, cmd->t2};
	for (int i = 0; i < 4; i++) {
		memcpy(tess.vertexColors[n + i], backEnd.pictureColor, 4);
		tess.xyz[n + i][0] = x[i];
		tess.xyz[n + i][1] = y[i];
		tess.xyz[n + i][2] = 0.0f;
		tess.xyz[n + i][3] = 1.0f;
		tess.texCoords[n + i][0] = s[i];
		tess.texCoords[n + i][1] = t[i];
	}
	tess.numVertexes += 4;
	tess.numIndexes += 6;
}

// ---- Colours ---------------------------------------------------------------------------------------

static void R_FillColors(byte value) {
	memset(tess.colors, value, (size_t)tess.numVertexes * 4);
}

// Runs in three passes over tess.colors: rgb, then alpha, then fog. Several rgb cases write all
// four bytes, so alpha must come second or it would be overwritten, and AGEN_SKIP keeps whatever
// alpha the rgb pass left.
void R_ComputeColors(const renderStage_t *pStage) {
	const int n = tess.numVertexes;
	if (n <= 0)
		return;
	const bool identity = tr.identityLight == 1.0f;
	switch (pStage->rgbGen) {
	case CGEN_IDENTITY:
		R_FillColors(255);
		break;
	case CGEN_EXACT_VERTEX:
		memcpy(tess.colors, tess.vertexColors, (size_t)n * 4);
		break;
	case CGEN_VERTEX:
		if (identity) {
			memcpy(tess.colors, tess.vertexColors, (size_t)n * 4);
		} else {
			// Only rgb is scaled, alpha is copied as it is: with an identityLight of 0.5 a vertex
			// colour of 200 becomes 100.
			for (int i = 0; i < n; i++) {
				for (int c = 0; c < 3; c++)
					tess.colors[i][c] = (byte)(tess.vertexColors[i][c] * tr.identityLight);
				tess.colors[i][3] = tess.vertexColors[i][3];
			}
		}
		break;
	case CGEN_ONE_MINUS_VERTEX:
		for (int i = 0; i < n; i++) {
			for (int c = 0; c < 3; c++) {
				// The complement is taken on a promoted int, and the cast back to a byte makes it
				// 255 - value: 200 gives 55.
				const byte inverse = (byte)~tess.vertexColors[i][c];
				tess.colors[i][c] = identity ? inverse : (byte)(inverse * tr.identityLight);
			}
		}
		break;
	case CGEN_CONST:
		for (int i = 0; i < n; i++)
			memcpy(tess.colors[i], pStage->constantColor, 4);
		break;
	case CGEN_ENTITY:
		RB_CalcColorFromEntity(tess.colors);
		break;
	case CGEN_ONE_MINUS_ENTITY:
		RB_CalcColorFromOneMinusEntity(tess.colors);
		break;
	case CGEN_WAVEFORM:
		RB_CalcWaveColor(&pStage->rgbWave, tess.colors);
		break;
	case CGEN_LIGHTING_DIFFUSE:
		RB_CalcDiffuseColor(tess.colors);
		break;
	default:
		R_FillColors((byte)tr.identityLightByte);
		break;
	}

	switch (pStage->alphaGen) {
	case AGEN_IDENTITY:
		// CGEN_VERTEX at full identity light copied whole colours, and their vertex alpha is kept
		// here; in the other cases alpha is set to opaque.
		if (pStage->rgbGen != CGEN_VERTEX || !identity) {
			for (int i = 0; i < n; i++)
				tess.colors[i][3] = 255;
		}
		break;
	case AGEN_VERTEX:
		for (int i = 0; i < n; i++)
			tess.colors[i][3] = tess.vertexColors[i][3];
		break;
	case AGEN_ONE_MINUS_VERTEX:
		for (int i = 0; i < n; i++)
			tess.colors[i][3] = (byte)(255 - tess.vertexColors[i][3]);
		break;
	case AGEN_PORTAL: {
		// Alpha grows with the distance from the view origin and is full at the portal's range: at
		// range 256 a vertex 64 away gets 0.25 * 255, cut to 63. Without a positive range it is
		// 255.
		const float range = tess.shader ? tess.shader->portalRange : 0.0f;
		for (int i = 0; i < n; i++) {
			vec3_t v;
			VectorSubtract(tess.xyz[i], backEnd.entityOrientation.viewOrigin, v);
			float a = range > 0.0f ? VectorLength(v) / range : 1.0f;
			if (!(a > 0.0f))
				a = 0.0f;  // NaN too
			else if (a > 1.0f)
				a = 1.0f;
			tess.colors[i][3] = (byte)(a * 255.0f);
		}
		break;
	}
	case AGEN_CONST:
		for (int i = 0; i < n; i++)
			tess.colors[i][3] = pStage->constantColor[3];
		break;
	case AGEN_ENTITY:
		RB_CalcAlphaFromEntity(tess.colors);
		break;
	case AGEN_ONE_MINUS_ENTITY:
		RB_CalcAlphaFromOneMinusEntity(tess.colors);
		break;
	case AGEN_WAVEFORM:
		RB_CalcWaveAlpha(&pStage->alphaWave, tess.colors);
		break;
	case AGEN_LIGHTING_SPECULAR:
		RB_CalcSpecularAlpha(tess.colors);
		break;
	case AGEN_SKIP:
	default:
		break;
	}
	// Fog comes last because it works on the finished rgb and alpha; fog number 0 means no fog
	// volume.
	if (tess.fogNum) {
		switch (pStage->fogColorMode) {
		case FOGCOLOR_RGB: RB_CalcModulateColorsByFog(tess.colors); break;
		case FOGCOLOR_RGBA: RB_CalcModulateRGBAsByFog(tess.colors); break;
		case FOGCOLOR_ALPHA: RB_CalcModulateAlphasByFog(tess.colors); break;
		default: break;
		}
	}
}

// ---- Texture coordinates -------------------------------------------------------------------------

void R_ComputeTexCoords(int t, const stageTexture_t *bundle) {
	// Points at the latest coordinates. With no modifier the draw reads the batch's own array
	// without a copy; the first modifier writes to the stage array, so the surface's coordinates
	// stay intact for other stages.
	float(*src)[2];
	switch (bundle->tcGen) {
	case TCGEN_LIGHTMAP:
		src = tess.lightmapCoords;
		break;
	case TCGEN_TEXTURE:
		src = tess.texCoords;
		break;
	case TCGEN_ENVIRONMENT_MAPPED:
		RB_CalcEnvironmentTexCoords(tess.stageTexCoords[t]);
		src = tess.stageTexCoords[t];
		break;
	case TCGEN_ENVIRONMENT_MAPPED_FP:
		RB_CalcEnvironmentTexCoordsFP(tess.stageTexCoords[t], bundle->isScreenMap);
		src = tess.stageTexCoords[t];
		break;
	case TCGEN_VECTOR:
		for (int i = 0; i < tess.numVertexes; i++) {
			tess.stageTexCoords[t][i][0] = DotProduct(tess.xyz[i], bundle->tcGenVectors[0]);
			tess.stageTexCoords[t][i][1] = DotProduct(tess.xyz[i], bundle->tcGenVectors[1]);
		}
		src = tess.stageTexCoords[t];
		break;
	default:
		// Returns before texCoordPtr[t] is set, so that pointer keeps its previous value.
		return;  // coordinates computed on the device
	}

	const int numTexMods = bundle->numTexMods < TR_MAX_TEXMODS ? bundle->numTexMods : TR_MAX_TEXMODS;
	for (int m = 0; m < numTexMods && bundle->texMods; m++) {
		const int type = bundle->texMods[m].type;
		// An empty slot ends the list, even when numTexMods counts further entries.
		if (type == TMOD_NONE)
			break;
		if (type < TMOD_NONE || type > TMOD_ENTITY_TRANSLATE) {
			ri.Error(ERR_DROP, "ERROR: unknown texmod '%d' in shader '%s'", type,
			         tess.shader ? tess.shader->name : "");
		}
		const texMod_t *tm = &bundle->texMods[m];
		float(*dst)[2] = tess.stageTexCoords[t];
		switch (type) {
		case TMOD_TURBULENT: RB_CalcTurbulentTexCoords(&tm->wave, src, dst); break;
		case TMOD_ENTITY_TRANSLATE: {
			const float *shift = backEnd.drawEntity ? backEnd.drawEntity->e.shaderTexCoord : nullptr;
			// Stands in for a missing draw entity, so that the scroll still runs with no shift and
			// dst gets filled.
			static const float none[2] = {0, 0};
			RB_CalcScrollTexCoords(shift ? shift : none, src, dst);
			break;
		}
		case TMOD_SCROLL: RB_CalcScrollTexCoords(tm->scroll, src, dst); break;
		case TMOD_SCALE: RB_CalcScaleTexCoords(tm->scale, src, dst); break;
		case TMOD_STRETCH: RB_CalcStretchTexCoords(&tm->wave, src, dst); break;
		case TMOD_TRANSFORM: RB_CalcTransformTexCoords(tm, src, dst); break;
		case TMOD_ROTATE: RB_CalcRotateTexCoords(tm->rotateSpeed, src, dst); break;
		default: break;
		}
		src = dst;  // modifiers chain on the stage's own array
	}
	// Lightmap tiles of a merged atlas are mapped into their tile with the atlases.
	tess.texCoordPtr[t] = src;
}

int RB_KeepUnclippedTriangles(const byte *clipBits, uint32_t *kept) {
	int numKept = 0;
	for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
		const uint32_t a = tess.indexes[i], b = tess.indexes[i + 1], c = tess.indexes[i + 2];
		// Must come before the clip test, which would otherwise read clipBits past the batch's
		// vertexes.
		if (a >= (uint32_t)tess.numVertexes || b >= (uint32_t)tess.numVertexes || c >= (uint32_t)tess.numVertexes)
			continue;
		// A common bit means all three corners lie beyond the same side. Words 1, 5 and 9 share
		// bit 1 and are dropped; 1, 2 and 4 share none, so that triangle is kept although each
		// corner is outside.
		if (clipBits[a] & clipBits[b] & clipBits[c])
			continue;
		kept[numKept++] = a;
		kept[numKept++] = b;
		kept[numKept++] = c;
	}
	return numKept;
}

int RB_ProjectDlight(const dynLight_t *dl, uint32_t *hitIndexes) {
	// Static to keep it off the stack. Each call rewrites the entries of the current vertexes
	// before they are read, but two calls cannot run at the same time.
	static byte clipBits[SHADER_MAX_VERTEXES];
	const float radius = dl->radius;
	// Written as a negated test so that NaN is refused along with zero and negative radii, before
	// the divisions below.
	if (!(radius > 0.0f))
		return 0;
	tess.texCoordPtr[0] = tess.stageTexCoords[0];
	for (int i = 0; i < tess.numVertexes; i++) {
		vec3_t d;
		// Points from the vertex to the light, so dl->transformed must already be in the space of
		// tess.xyz.
		VectorSubtract(dl->transformed, tess.xyz[i], d);
		// The box reaches half a radius to each side in x and y, where the coordinates hit 0 and
		// 1, but a whole radius in z.
		const float s = d[0] / radius, t = d[1] / radius;
		tess.stageTexCoords[0][i][0] = s + 0.5f;
		tess.stageTexCoords[0][i][1] = t + 0.5f;
		int clip = 0;
		float modulate = 0.0f;
		if (!r_dlightBacks->integer && DotProduct(d, tess.normal[i]) < 0.0f) {
			// All six bits are set, so a vertex facing away matches any side its neighbours are
			// outside of; its modulate stays 0, which makes it black.
			clip = 63;
		} else {
			if (s < -0.5f)
				clip |= 1;
			else if (s > 0.5f)
				clip |= 2;
			if (t < -0.5f)
				clip |= 4;
			else if (t > 0.5f)
				clip |= 8;
			if (d[2] > radius) {
				clip |= 16;
			} else if (d[2] < -radius) {
				clip |= 32;
			} else {
				const float z = fabsf(d[2]);
				// Full strength up to half the radius, then a straight fall to 0 at the radius.
				// The two parts meet at 255; with radius 200 and z 150 it is 50 * 510 / 200 =
				// 127.5.
				modulate = z < radius * 0.5f ? 255.0f : (radius - z) * 510.0f / radius;
			}
		}
		clipBits[i] = (byte)clip;
		for (int c = 0; c < 3; c++) {
			float v = dl->color[c] * modulate;
			// Clamped before the byte conversion, which is undefined for a float out of range; NaN
			// fails both comparisons and ends as 0.
			v = v > 255.0f ? 255.0f : v > 0.0f ? v : 0.0f;
			tess.colors[i][c] = (byte)v;
		}
		tess.colors[i][3] = 255;
	}
	backEnd.pc.c_dlightVertexes += tess.numVertexes;

	return RB_KeepUnclippedTriangles(clipBits, hitIndexes);
}

renderImage_t *R_BundleImage(const stageTexture_t *bundle) {
	if (bundle->numImages <= 1)
		return bundle->images[0];
	// Frames by whole steps of the shader time; the conversion stays inside an int.
	const double steps = floor(tess.shaderTime * bundle->animSpeed);
	int index = 0;
	// At 2.6 seconds and a speed of 4 there are 10 whole steps, which with 8 images selects image
	// 2.
	if (steps > 0.0)
		index = (int)fmod(steps, (double)bundle->numImages);
	// Guards the fixed image array when numImages is larger than it.
	if (index < 0 || index >= MAX_IMAGE_ANIMATIONS_EXT)
		index = 0;
	return bundle->images[index];
}

void RB_AddSurface(surfaceKind_t *surface) {
	if (!surface)
		return;
	// As unsigned, a negative kind turns into a huge number, so one comparison rejects both ends.
	const unsigned kind = (unsigned)*surface;
	if (kind < (unsigned)SK_NUM_SURFACE_KINDS && rb_surfaceTable[kind])
		rb_surfaceTable[kind](surface);
}

bool RB_SortStartsBatch(bool first, unsigned sort, unsigned oldSort, const renderShader_t *shader) {
	constexpr unsigned entityBits = QSORT_ENTITYNUM_MASK << QSORT_ENTITYNUM_SHIFT;
	// The xor leaves the bits that differ and the mask drops the entity's. Equal keys of a shader
	// that is not entityMergable also give true, so callers must handle repeated keys beforehand.
	return first || ((sort ^ oldSort) & ~entityBits) || !shader->entityMergable;
}

sceneEntity_t *RB_SetDrawEntity(int entityNum, double viewFloatTime) {
	sceneEntity_t *ent = nullptr;
	// An entity that fails these tests falls back to the world, and the null return is how the
	// caller can tell.
	if (entityNum != REFENTITYNUM_WORLD && entityNum >= 0 && entityNum < backEnd.sceneRefdef.num_entities &&
	    backEnd.sceneRefdef.entities)
		ent = &backEnd.sceneRefdef.entities[entityNum];
	if (!ent) {
		backEnd.drawEntity = &tr.worldEntity;
		backEnd.sceneRefdef.floatTime = viewFloatTime;
		backEnd.entityOrientation = backEnd.viewParams.world;
	} else {
		backEnd.drawEntity = ent;
		if (ent->intShaderTime) {
			int ms;
			// With intShaderTime set, the float field holds the bits of an int in milliseconds, so
			// they are copied rather than converted: 1500 takes 1.5 seconds off the view's time.
			memcpy(&ms, &ent->e.shaderTime, sizeof(ms));
			backEnd.sceneRefdef.floatTime = viewFloatTime - ms * 0.001;
		} else {
			backEnd.sceneRefdef.floatTime = viewFloatTime - ent->e.shaderTime;
		}
		R_RotateForEntity(ent, &backEnd.viewParams, &backEnd.entityOrientation);
	}
	// Reads tess.shader, so the batch must have been begun before the entity is set.
	tess.shaderTime = backEnd.sceneRefdef.floatTime - tess.shader->timeOffset;
	if (tess.shader->clampTime != 0.0 && tess.shaderTime >= tess.shader->clampTime)
		tess.shaderTime = tess.shader->clampTime;
	return ent;
}

void RB_RenderLitSurfList(dynLight_t *dl, bool (*drawn)(int entityNum), void (*enterEntity)(int entityNum)) {
	bool first = true, open = false;
	unsigned oldSort = 0;
	int oldEntityNum = -1;
	// A list is at most the frame's lit surfaces long, whatever links it holds.
	int steps = 0;
	for (litSurfEntry_t *entry = dl->head; entry && steps < MAX_LITSURFS; entry = entry->next, steps++) {
		// Compared with the last key that was accepted; a skipped entry does not change oldSort,
		// so its repeats are decomposed and refused again.
		if (!first && entry->sort == oldSort) {
			RB_AddSurface(entry->surface);
			continue;
		}
		int entityNum, fogNum;
		renderShader_t *shader;
		R_DecomposeLitSort(entry->sort, &entityNum, &shader, &fogNum);
		if (!shader || (drawn && !drawn(entityNum)))
			continue;
		if (RB_SortStartsBatch(first, entry->sort, oldSort, shader)) {
			// The old batch is drawn before enterEntity changes the orientation and time it was
			// collected under.
			if (open)
				RB_EndSurface();
			RB_BeginSurface(shader, fogNum);
			open = true;
		}
		first = false;
		oldSort = entry->sort;
		// Comes after RB_BeginSurface because entering an entity works out the shader time from
		// the new batch's shader. The light is transformed after it, as that needs the orientation
		// just set.
		if (entityNum != oldEntityNum) {
			enterEntity(entityNum);
			// Only this light, in the space of what it lights, whatever r_dlightMode says.
			R_TransformDlights(1, dl, &backEnd.entityOrientation);
			tess.dlightUpdate = 1;
			oldEntityNum = entityNum;
		}
		RB_AddSurface(entry->surface);
	}
	// Draws the last batch; when every entry was skipped none was opened, and there is nothing to
	// end.
	if (open)
		RB_EndSurface();
}
