// tr_shader.cpp: the shader registry's look-up by handle.

#include "renderer/common/tr_local.h"

renderShader_t *R_GetShaderByHandle(qhandle_t hShader) {
	if (hShader < 0 || hShader >= tr.numShaders) {
		ri.Printf(PRINT_WARNING, "R_GetShaderByHandle: out of range hShader '%d'\n", hShader);
		return tr.defaultShader;
	}
	return tr.shaders[hShader];
}
