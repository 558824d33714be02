// tr_shader.cpp: the shader registry. Shader scripts are not read yet: every name becomes
// the default shading of the image file of that name (found with the image registry's
// extension fall-backs): one stage, finished by the library (its pipelines and stage
// iterator), and a name with no image is kept as a defaulted shader so that it is looked
// for once. Records are on the hunk, found through a 1024-bucket name hash.

#include "renderer/common/tr_local.h"

constexpr int SHADER_HASH_SIZE = 1024;
static renderShader_t *shaderHash[SHADER_HASH_SIZE];

renderShader_t *R_GetShaderByHandle(qhandle_t hShader) {
	if (hShader < 0 || hShader >= tr.numShaders) {
		ri.Printf(PRINT_WARNING, "R_GetShaderByHandle: out of range hShader '%d'\n", hShader);
		return tr.defaultShader;
	}
	return tr.shaders[hShader];
}

// The one stage of an image's default shading for a lightmap index: -4 for 2D pictures
// (vertex colour and alpha, blended, no depth test), -1 for the built-in default shader.
static void R_DefaultShadingStage(renderStage_t *stage, renderImage_t *image, int lightmapIndex) {
	memset(stage, 0, sizeof(*stage));
	stage->active = 1;
	stage->bundle[0].images[0] = image;
	stage->bundle[0].numImages = 1;
	stage->bundle[0].tcGen = TCGEN_TEXTURE;
	if (lightmapIndex == -4) {
		stage->rgbGen = CGEN_VERTEX;
		stage->alphaGen = AGEN_VERTEX;
		stage->stateBits = 0x465;  // source alpha, one minus source alpha, no depth test
		stage->fogColorMode = 3;   // fog modulates the alpha of that blend
	} else {
		stage->stateBits = 0x100;  // depth write
	}
}

// A shader of one stage (the default shading of image unless stage is given) or none.
static renderShader_t *R_NewShader(const char *name, renderImage_t *image, int lightmapIndex,
                                   const renderStage_t *stage = nullptr) {
	if (tr.numShaders == MAX_SHADERS) {
		ri.Printf(PRINT_WARNING, "GeneratePermanentShader - MAX_SHADERS hit\n");
		return tr.defaultShader;
	}
	renderShader_t *sh = (renderShader_t *)ri.Hunk_Alloc(sizeof(renderShader_t), h_low);
	Y_strncpyz(sh->name, name, sizeof(sh->name));
	sh->image = image;
	sh->defaulted = image == nullptr;
	sh->requestedLightmap = sh->lightmapIndex = lightmapIndex;
	sh->portalRange = 256.0f;
	sh->dlightStage = -1;
	// Every shader sorts alike until scripts give them classes: sorted order is creation order.
	sh->sort = SS_OPAQUE;
	sh->fogPass = 1;  // with stages, an opaque shader fogs with depth equal
	renderStage_t stages[MAX_SHADER_STAGES] = {};
	if (image) {
		if (stage)
			stages[0] = *stage;
		else
			R_DefaultShadingStage(&stages[0], image, lightmapIndex);
		sh->numPasses = 1;
	} else {
		sh->fogPass = 0;
	}
	// The library's part: pipelines, the lighting stage, the stage iterator.
	RB_FinishShader(sh, stages);
	for (int i = 0; i < sh->numPasses; i++) {
		sh->stages[i] = (renderStage_t *)ri.Hunk_Alloc(sizeof(renderStage_t), h_low);
		*sh->stages[i] = stages[i];
	}
	sh->index = tr.numShaders;
	sh->sortedPosition = sh->index;
	tr.sortedShaders[sh->index] = sh;
	tr.shaders[tr.numShaders++] = sh;
	const unsigned hash = Com_GenerateHashValue(name, SHADER_HASH_SIZE);
	sh->next = shaderHash[hash];
	shaderHash[hash] = sh;
	return sh;
}

void R_InitShaders(void) {
	memset(shaderHash, 0, sizeof(shaderHash));
	tr.numShaders = 0;
	tr.defaultShader = nullptr;
	tr.defaultShader = R_NewShader("<default>", tr.defaultImage, -1);
	// The cinematic shader draws RE_StretchRaw's frames, its image set for each picture.
	renderStage_t cinematic;
	R_DefaultShadingStage(&cinematic, tr.defaultImage, -1);
	cinematic.rgbGen = CGEN_IDENTITY_LIGHTING;
	cinematic.stateBits = 0x400;  // no depth test
	tr.cinematicShader = R_NewShader("<cinematic>", tr.defaultImage, -1, &cinematic);
}

renderShader_t *R_FindShader(const char *name, int lightmapIndex, bool mipRawImage) {
	if (!name || !name[0])
		return tr.defaultShader;
	for (renderShader_t *sh = shaderHash[Com_GenerateHashValue(name, SHADER_HASH_SIZE)]; sh; sh = sh->next) {
		if (!Y_stricmp(sh->name, name))
			return sh;
	}
	renderImage_t *image = R_FindImageFile(name, mipRawImage ? IMAGE_MIPMAP | IMAGE_PICMIP : IMAGE_CLAMP_TO_EDGE);
	if (!image)
		ri.Printf(PRINT_DEVELOPER, "Couldn't find image file for shader %s\n", name);
	return R_NewShader(name, image, lightmapIndex);
}

static qhandle_t R_RegisterShaderHandle(const char *name, bool mipRawImage) {
	if (strlen(name) >= MAX_YPATH) {
		ri.Printf(PRINT_WARNING, "Shader name exceeds MAX_YPATH\n");
		return 0;
	}
	const renderShader_t *sh = R_FindShader(name, -4, mipRawImage);
	return sh->defaulted ? 0 : sh->index;
}

qhandle_t RE_RegisterShader(const char *name) {
	if (!tr.registered)
		return 0;
	if (!name) {
		ri.Printf(PRINT_WARNING, "NULL shader\n");
		return 0;
	}
	return R_RegisterShaderHandle(name, true);
}

qhandle_t RE_RegisterShaderNoMip(const char *name) {
	if (!tr.registered)
		return 0;
	if (!name) {
		ri.Printf(PRINT_WARNING, "NULL shader\n");
		return 0;
	}
	return R_RegisterShaderHandle(name, false);
}
