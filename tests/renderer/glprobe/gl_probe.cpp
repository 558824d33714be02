// gl_probe.cpp: the entries of the OpenGL tests' probe library (gl_probe.h).
#include "gl_probe.h"

#include "renderer/opengl/tr_fbo.h"
#include "renderer/opengl/tr_gl.h"

namespace {

void ProbeCull(int cullType, int mirror) {
	backEnd.viewParams.portalView = mirror ? 2 : 0;
	GL_Cull(cullType);
	backEnd.viewParams.portalView = 0;
}

int ProbeVersion(void) {
	return gl_version;
}

int ProbeClampMode(void) {
	return gl_clamp_mode;
}

void *ProbeShader(int handle) {
	return R_GetShaderByHandle(handle);
}

int ProbeImageFormat(const char *name) {
	for (int i = 0; i < tr.numImages; i++) {
		if (!Y_stricmp(tr.images[i]->name, name))
			return GL_Image(tr.images[i])->internalFormat;
	}
	return 0;
}

const void *ProbeGammaTable(void) {
	return s_gammatable;
}

bool ProbeImageUpload(const char *name, int out[3]) {
	for (int i = 0; i < tr.numImages; i++) {
		if (!Y_stricmp(tr.images[i]->name, name)) {
			out[0] = tr.images[i]->uploadWidth;
			out[1] = tr.images[i]->uploadHeight;
			out[2] = GL_Image(tr.images[i])->internalFormat;
			return true;
		}
	}
	return false;
}

void ProbeProjectionZ(void *view) {
	R_SetupProjectionZ((viewParams_t *)view);
}

void ProbeBlitRect(int winWidth, int winHeight, int renderWidth, int renderHeight, int mode, int out[5]) {
	const fboBlitRect_t r = FBO_BlitRect(winWidth, winHeight, renderWidth, renderHeight, mode);
	out[0] = r.x0;
	out[1] = r.y0;
	out[2] = r.x1;
	out[3] = r.y1;
	out[4] = r.filter;
}

const char *ProbeDefToStr(int value) {
	return glDefToStr(value);
}

bool ProbeProgramsCompiled(void) {
	return programCompiled;
}

void ProbeCreateImage(const char *name, int width, int height, int flags) {
	R_CreateImage(name, nullptr, nullptr, width, height, flags);
}

const glProbe_t probe = {GL_State,       RB_ExecuteRenderCommands, GL_SelectTexture, GL_TexEnv,
                         ProbeCull,      R_HaveExtension,          ProbeVersion,     ProbeClampMode,
                         ProbeShader,    ProbeImageFormat,         R_RenderCommandSize, ProbeGammaTable, ProbeCreateImage,
                         ProbeImageUpload, ARB_ProgramText, ProbeProgramsCompiled, ProbeProjectionZ,
                         ProbeBlitRect,  ProbeDefToStr};

}  // namespace

extern "C" LF_EXPORT const glProbe_t *GLProbe(void) {
	return &probe;
}
