// tr_shader.cpp: the shader registry. A request names a shader and a lightmap index; the
// registry answers the registered record (a defaulted one answers every index) or builds a
// new one: from its script text, else as the default shading of the image file of that
// name, else as a defaulted, stage-less shader, so that a missing name is looked for once.
// Records are on the hunk, in creation order (the handles), in sort order (the sort keys'
// shader field) and in a 1024-bucket name hash, newest first. Also the built-in shaders,
// remapping by name and the two list commands.

#include "renderer/common/tr_local.h"

static renderShader_t *shaderHash[SHADER_HASH_SIZE];

void R_HashShader(renderShader_t *sh) {
	const unsigned hash = Com_GenerateHashValue(sh->name, SHADER_HASH_SIZE);
	sh->next = shaderHash[hash];
	shaderHash[hash] = sh;
}

renderShader_t *R_GetShaderByHandle(qhandle_t hShader) {
	if (hShader < 0 || hShader >= tr.numShaders) {
		ri.Printf(PRINT_WARNING, "R_GetShaderByHandle: out of range hShader '%d'\n", hShader);
		return tr.defaultShader;
	}
	return tr.shaders[hShader];
}

// The record of a name (without extension) asked with this lightmap index, or a defaulted
// one of that name.
static renderShader_t *R_LookupShader(const char *name, int lightmapIndex) {
	for (renderShader_t *sh = shaderHash[Com_GenerateHashValue(name, SHADER_HASH_SIZE)]; sh; sh = sh->next) {
		if ((sh->requestedLightmap == lightmapIndex || sh->defaulted) && !Y_stricmp(sh->name, name))
			return sh;
	}
	return nullptr;
}

void InitShader(const char *name, int lightmapIndex) {
	memset(&shader, 0, sizeof(shader));
	memset(stages, 0, sizeof(stages));
	memset(texMods, 0, sizeof(texMods));
	Y_strncpyz(shader.name, name, sizeof(shader.name));
	shader.lightmapIndex = shader.requestedLightmap = lightmapIndex;
	shader.portalRange = 256;
	for (int i = 0; i < MAX_SHADER_STAGES; i++)
		stages[i].bundle[0].texMods = texMods[i];
}

static void R_SetStageImage(renderStage_t *stage, renderImage_t *image) {
	stage->active = 1;
	stage->bundle[0].images[0] = image;
	stage->bundle[0].numImages = 1;
}

void R_CreateDefaultShading(renderImage_t *image) {
	renderStage_t *st = &stages[0];
	R_SetStageImage(st, image);
	switch (shader.lightmapIndex) {
	case -2:  // full bright
		st->rgbGen = CGEN_IDENTITY_LIGHTING;
		st->stateBits = GLS_DEPTHMASK_TRUE;
		break;
	case -3:  // vertex lighting
		st->rgbGen = CGEN_EXACT_VERTEX;
		st->alphaGen = AGEN_SKIP;
		st->stateBits = GLS_DEPTHMASK_TRUE;
		break;
	case -4:  // a 2D picture
		st->rgbGen = CGEN_VERTEX;
		st->alphaGen = AGEN_VERTEX;
		st->stateBits = GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
		break;
	default:
		if (shader.lightmapIndex >= 0) {
			// The lightmap, then the image over it.
			renderImage_t *lightmap = shader.lightmapIndex < tr.numLightmaps && tr.lightmaps
			                              ? tr.lightmaps[shader.lightmapIndex]
			                              : nullptr;
			R_SetStageImage(st, lightmap ? lightmap : tr.whiteImage);
			st->bundle[0].isLightmap = 1;
			st->rgbGen = CGEN_IDENTITY;
			st->stateBits = GLS_DEPTHMASK_TRUE;
			R_SetStageImage(&stages[1], image);
			stages[1].rgbGen = CGEN_IDENTITY;
			stages[1].stateBits = GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO;
		} else {  // -1: lit by the entity
			st->rgbGen = CGEN_LIGHTING_DIFFUSE;
			st->stateBits = GLS_DEPTHMASK_TRUE;
		}
		break;
	}
}

renderShader_t *R_FindShader(const char *name, int lightmapIndex, bool mipRawImage) {
	if (!name || !name[0])
		return tr.defaultShader;
	if (lightmapIndex < -4) {
		ri.Printf(PRINT_WARNING, "shader '%s' has invalid lightmap index of %d\n", name, lightmapIndex);
		lightmapIndex = -3;
	} else if (lightmapIndex >= tr.numLightmaps) {
		lightmapIndex = -3;
	}
	char strippedName[MAX_YPATH];
	COM_StripExtension(name, strippedName, sizeof(strippedName));
	if (renderShader_t *sh = R_LookupShader(strippedName, lightmapIndex))
		return sh;

	InitShader(strippedName, lightmapIndex);
	if (r_printShaders->integer)
		ri.Printf(PRINT_ALL, "*SHADER* %s\n", name);
	bool extended;
	const char *text = FindShaderInShaderText(strippedName, &extended);
	if (text) {
		if (!ParseShader(&text, extended))
			shader.defaulted = 1;
		return FinishShader();
	}
	// The image registry refuses names it could not hold; such a name has no image.
	renderImage_t *image = nullptr;
	if (strlen(name) < MAX_YPATH)
		image = R_FindImageFile(name, mipRawImage ? IMAGE_MIPMAP | IMAGE_PICMIP : IMAGE_CLAMP_TO_EDGE);
	if (!image) {
		ri.Printf(PRINT_DEVELOPER, "Couldn't find image file for shader %s\n", name);
		shader.defaulted = 1;
		return FinishShader();
	}
	R_CreateDefaultShading(image);
	return FinishShader();
}

renderShader_t *R_FindShaderByName(const char *name) {
	if (!name || !name[0])
		return tr.defaultShader;
	char strippedName[MAX_YPATH];
	COM_StripExtension(name, strippedName, sizeof(strippedName));
	for (renderShader_t *sh = shaderHash[Com_GenerateHashValue(strippedName, SHADER_HASH_SIZE)]; sh; sh = sh->next) {
		if (!Y_stricmp(sh->name, strippedName))
			return sh;
	}
	return tr.defaultShader;
}

// ---- Handles ---------------------------------------------------------------------------------------

static qhandle_t R_RegisterShaderHandle(const char *name, int lightmapIndex, bool mipRawImage) {
	if (strlen(name) >= MAX_YPATH) {
		ri.Printf(PRINT_WARNING, "Shader name exceeds MAX_YPATH\n");
		return 0;
	}
	const renderShader_t *sh = R_FindShader(name, lightmapIndex, mipRawImage);
	return sh->defaulted ? 0 : sh->index;
}

qhandle_t RE_RegisterShaderLightMap(const char *name, int lightmapIndex) {
	if (!name)
		return 0;
	return R_RegisterShaderHandle(name, lightmapIndex, true);
}

qhandle_t RE_RegisterShader(const char *name) {
	if (!tr.registered)
		return 0;
	if (!name) {
		ri.Printf(PRINT_WARNING, "NULL shader\n");
		return 0;
	}
	return R_RegisterShaderHandle(name, -4, true);
}

qhandle_t RE_RegisterShaderNoMip(const char *name) {
	if (!tr.registered)
		return 0;
	if (!name) {
		ri.Printf(PRINT_WARNING, "NULL shader\n");
		return 0;
	}
	return R_RegisterShaderHandle(name, -4, false);
}

qhandle_t RE_RegisterShaderFromImage(const char *name, int lightmapIndex, renderImage_t *image) {
	if (lightmapIndex >= tr.numLightmaps)
		lightmapIndex = -2;
	if (renderShader_t *sh = R_LookupShader(name, lightmapIndex))
		return sh->index;
	InitShader(name, lightmapIndex);
	R_CreateDefaultShading(image);
	return FinishShader()->index;
}

// ---- Remapping ---------------------------------------------------------------------------------------

// A shader by name for a remap: the first registered record of the name, else the name
// registered with lightmap 0; null when neither gives more than the default shader.
static renderShader_t *R_RemapTarget(const char *name) {
	renderShader_t *sh = R_FindShaderByName(name);
	if (sh == tr.defaultShader || !name[0])
		sh = R_GetShaderByHandle(RE_RegisterShaderLightMap(name, 0));
	return sh == tr.defaultShader ? nullptr : sh;
}

void RE_RemapShader(const char *oldShader, const char *newShader, const char *timeOffset) {
	if (!tr.registered || !oldShader || !newShader)
		return;
	renderShader_t *from = R_RemapTarget(oldShader);
	if (!from) {
		ri.Printf(PRINT_WARNING, "RE_RemapShader: shader %s not found\n", oldShader);
		return;
	}
	renderShader_t *to = R_RemapTarget(newShader);
	if (!to) {
		ri.Printf(PRINT_WARNING, "RE_RemapShader: new shader %s not found\n", newShader);
		return;
	}
	// Every lightmap variant of the old name.
	for (renderShader_t *sh = shaderHash[Com_GenerateHashValue(from->name, SHADER_HASH_SIZE)]; sh; sh = sh->next) {
		if (!Y_stricmp(sh->name, from->name))
			sh->remap = sh == to ? nullptr : to;
	}
	if (timeOffset && timeOffset[0])
		to->timeOffset = Y_atof(timeOffset);
}

// ---- Lists -------------------------------------------------------------------------------------------

void R_ShaderList_f(void) {
	const bool bySort = ri.Cmd_Argc() > 1;
	int defaulted = 0;
	ri.Printf(PRINT_ALL, "------------------\n");
	for (int i = 0; i < tr.numShaders; i++) {
		const renderShader_t *sh = bySort ? tr.sortedShaders[i] : tr.shaders[i];
		const char *iterator = "    ";
		if (sh->stageIterator == RB_StageIteratorGeneric)
			iterator = "gen ";
		else if (sh->stageIterator == RB_StageIteratorSky)
			iterator = "sky ";
		ri.Printf(PRINT_ALL, "%i %s%s%s%s: %s%s\n", sh->numPasses, sh->lightmapIndex >= 0 ? "L " : "  ",
		          sh->collapsed ? "MT(x) " : "      ", sh->scriptDefined ? "E " : "  ", iterator, sh->name,
		          sh->defaulted ? " (DEFAULTED)" : "");
		if (sh->defaulted)
			defaulted++;
	}
	ri.Printf(PRINT_ALL, "\n^7%i ^Ytotal shaders, ^7%i ^Ydefaulted\n", tr.numShaders, defaulted);
	ri.Printf(PRINT_ALL, "------------------\n");
}

void R_DefShaderList_f(void) {
	int defaulted = 0;
	ri.Printf(PRINT_ALL, "------------------\n");
	for (int i = 0; i < tr.numShaders; i++) {
		if (tr.shaders[i]->defaulted) {
			ri.Printf(PRINT_ALL, "%s\n", tr.shaders[i]->name);
			defaulted++;
		}
	}
	ri.Printf(PRINT_ALL, "\n^7%i ^Ytotal defaulted shaders\n", defaulted);
	ri.Printf(PRINT_ALL, "------------------\n");
}

// ---- Start-up ------------------------------------------------------------------------------------------

// A built-in shader of one stage over the default image.
static renderShader_t *R_CreateInternalShader(const char *name, int rgbGen, unsigned stateBits, float sort) {
	InitShader(name, -1);
	R_SetStageImage(&stages[0], tr.defaultImage);
	stages[0].rgbGen = rgbGen;
	stages[0].stateBits = stateBits;
	shader.sort = sort;
	return FinishShader();
}

void R_InitShaders(void) {
	ri.Printf(PRINT_VERBOSE, "Initializing Shaders\n");
	memset(shaderHash, 0, sizeof(shaderHash));
	tr.numShaders = 0;
	tr.defaultShader = nullptr;
	tr.defaultShader = R_CreateInternalShader("<default>", CGEN_BAD, GLS_DEPTHMASK_TRUE, SS_BAD);
	tr.shadowShader = R_CreateInternalShader("<stencil shadow>", CGEN_BAD, GLS_DEPTHMASK_TRUE, SS_STENCIL_SHADOW);
	tr.cinematicShader = R_CreateInternalShader("<cinematic>", CGEN_IDENTITY_LIGHTING, GLS_DEPTHTEST_DISABLE, SS_BAD);

	ScanAndLoadShaderFiles();

	tr.projectionShadowShader = R_FindShader("projectionShadow", -1, true);
	tr.flareShader = R_FindShader("flareShader", -1, true);
	tr.sunShader = R_FindShader("sun", -1, true);
	// Flares are drawn over everything, unfogged.
	if (!tr.flareShader->defaulted) {
		for (int i = 0; i < tr.flareShader->numPasses; i++) {
			tr.flareShader->stages[i]->fogColorMode = FOGCOLOR_NONE;
			tr.flareShader->stages[i]->stateBits |= GLS_DEPTHTEST_DISABLE;
		}
	}
}
