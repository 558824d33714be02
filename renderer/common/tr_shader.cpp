// tr_shader.cpp: the shader registry. Shader scripts are not read yet: every name becomes
// the default shading of the image file of that name (found with the image registry's
// extension fall-backs), and a name with no image is kept as a defaulted shader so that
// it is looked for once. Records are on the hunk, found through a 1024-bucket name hash.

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

static renderShader_t *R_NewShader(const char *name, renderImage_t *image) {
	if (tr.numShaders == MAX_SHADERS) {
		ri.Printf(PRINT_WARNING, "GeneratePermanentShader - MAX_SHADERS hit\n");
		return tr.defaultShader;
	}
	renderShader_t *sh = (renderShader_t *)ri.Hunk_Alloc(sizeof(renderShader_t), h_low);
	Y_strncpyz(sh->name, name, sizeof(sh->name));
	sh->image = image;
	sh->defaultShader = image == nullptr;
	sh->sort = SS_OPAQUE;
	sh->index = tr.numShaders;
	// Every shader sorts alike until scripts give them classes: sorted order is creation order.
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
	tr.defaultShader = R_NewShader("<default>", tr.defaultImage);
	tr.defaultShader->defaultShader = true;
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
	return R_NewShader(name, image);
}

static qhandle_t R_RegisterShaderHandle(const char *name, bool mipRawImage) {
	if (strlen(name) >= MAX_YPATH) {
		ri.Printf(PRINT_WARNING, "Shader name exceeds MAX_YPATH\n");
		return 0;
	}
	const renderShader_t *sh = R_FindShader(name, -4, mipRawImage);
	return sh->defaultShader ? 0 : sh->index;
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
