// tr_tess.cpp: the batch record and the shading steps both renderer libraries share: the
// overflow rule every surface appender goes through, the surface handler table, and the
// per-stage colours and texture coordinates computed on the processor before a stage is
// drawn. Built once into the shared back-end library.
//
// The generators and modifiers that need the shading calculations (waveforms, entity and
// lighting colours, fog modulation, environment coordinates, the texture-coordinate
// modifiers) and the fog terms of a world's fog volumes are marked below: until they
// exist a colour generator among them gives the identity-light level, an alpha generator
// leaves the alpha as the colour generator made it, and a modifier leaves the coordinates.

#include "renderer/vulkan/tr_tess.h"

shaderCommands_t tess;

// No handler yet for any kind: a view draws only what has one.
surfaceHandler_t rb_surfaceTable[SK_NUM_SURFACE_KINDS];

void RB_CheckOverflow(int verts, int indexes) {
	if (tess.numVertexes + verts < SHADER_MAX_VERTEXES && tess.numIndexes + indexes < SHADER_MAX_INDEXES)
		return;
	RB_EndSurface();
	if (verts >= SHADER_MAX_VERTEXES)
		ri.Error(ERR_DROP, "RB_CheckOverflow: verts > MAX (%d > %d)", verts, SHADER_MAX_VERTEXES);
	if (indexes >= SHADER_MAX_INDEXES)
		ri.Error(ERR_DROP, "RB_CheckOverflow: indices > MAX (%d > %d)", indexes, SHADER_MAX_INDEXES);
	RB_BeginSurface(tess.shader, tess.fogNum);
}

// ---- Colours ---------------------------------------------------------------------------------------

static void R_FillColors(byte value) {
	memset(tess.colors, value, (size_t)tess.numVertexes * 4);
}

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
	case CGEN_ONE_MINUS_ENTITY:
	case CGEN_WAVEFORM:
	case CGEN_LIGHTING_DIFFUSE:
		// The shading calculations compute these; until then they draw as identity lighting.
	default:
		R_FillColors((byte)tr.identityLightByte);
		break;
	}

	switch (pStage->alphaGen) {
	case AGEN_IDENTITY:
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
	case AGEN_SKIP:
	default:
		// Entity, specular and wave alphas come with the shading calculations.
		break;
	}
	// Fog modulation of the stage's fogColorMode (tess.fogNum non-zero) comes with the
	// shading calculations and the world's fog volumes.
}

// ---- Texture coordinates -------------------------------------------------------------------------

void R_ComputeTexCoords(int t, const stageTexture_t *bundle) {
	float(*src)[2];
	switch (bundle->tcGen) {
	case TCGEN_LIGHTMAP:
		src = tess.lightmapCoords;
		break;
	case TCGEN_TEXTURE:
	case TCGEN_ENVIRONMENT_MAPPED:
	case TCGEN_ENVIRONMENT_MAPPED_FP:
		// The environment coordinates come with the shading calculations.
		src = tess.texCoords;
		break;
	case TCGEN_VECTOR:
		for (int i = 0; i < tess.numVertexes; i++) {
			tess.stageTexCoords[t][i][0] = DotProduct(tess.xyz[i], bundle->tcGenVectors[0]);
			tess.stageTexCoords[t][i][1] = DotProduct(tess.xyz[i], bundle->tcGenVectors[1]);
		}
		src = tess.stageTexCoords[t];
		break;
	default:
		return;  // coordinates computed on the device
	}

	const int numTexMods = bundle->numTexMods < TR_MAX_TEXMODS ? bundle->numTexMods : TR_MAX_TEXMODS;
	for (int m = 0; m < numTexMods && bundle->texMods; m++) {
		const int type = bundle->texMods[m].type;
		if (type == TMOD_NONE)
			break;
		if (type < TMOD_NONE || type > TMOD_ENTITY_TRANSLATE) {
			ri.Error(ERR_DROP, "ERROR: unknown texmod '%d' in shader '%s'", type,
			         tess.shader ? tess.shader->name : "");
		}
		// Each known modifier comes with the shading calculations.
	}
	// Lightmap tiles of a merged atlas are mapped into their tile with the atlases.
	tess.texCoordPtr[t] = src;
}

// ---- The shading calculations' least forms -----------------------------------------------------------

// No fog volume can be drawn yet (worlds and their fog records come with the world loader):
// the terms of an eye inside a fog without a surface.
const fogProgramParms_t *RB_CalcFogProgramParms(void) {
	static const float black[4] = {0, 0, 0, 1};
	static fogProgramParms_t parms;
	memset(&parms, 0, sizeof(parms));
	parms.eyeT = 1.0f;
	parms.fogColor = black;
	return &parms;
}

void RB_DeformTessGeometry(void) {
	// Deformations come with the shading calculations.
}
