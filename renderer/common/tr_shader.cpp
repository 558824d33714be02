// tr_shader.cpp: the shader registry's built-in shaders and its look-up by handle. Shader
// scripts and image shaders are not read yet: the registry holds the default shader alone,
// so every handle draws with it.

#include "renderer/common/tr_local.h"

// The default shader lives as long as the library: nothing else refers to its storage.
// Once shaders are built on the hunk it becomes one of them.
static renderShader_t r_defaultShader;

void R_InitShaders(void) {
	memset(&r_defaultShader, 0, sizeof(r_defaultShader));
	Y_strncpyz(r_defaultShader.name, "<default>", sizeof(r_defaultShader.name));
	r_defaultShader.sort = SS_OPAQUE;
	tr.shaders[0] = tr.sortedShaders[0] = &r_defaultShader;
	tr.numShaders = 1;
	tr.defaultShader = &r_defaultShader;
}

renderShader_t *R_GetShaderByHandle(qhandle_t hShader) {
	if (hShader < 0 || hShader >= tr.numShaders) {
		ri.Printf(PRINT_WARNING, "R_GetShaderByHandle: out of range hShader '%d'\n", hShader);
		return tr.defaultShader;
	}
	return tr.shaders[hShader];
}
