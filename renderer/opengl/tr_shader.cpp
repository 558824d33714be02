// tr_shader.cpp: the OpenGL library's steps of shader finishing. Stages merge into
// two-texture stages for the fixed-function multitexture path by the front end's collapse
// table, under this library's conditions (the multitexture entry points, texture-environment
// add only for identity colours, never a third texture); stages need no pipelines.

#include "renderer/opengl/tr_gl.h"

int CollapseMultitexture(renderStage_t *a, renderStage_t *b, int stagesLeft) {
	if (!yglActiveTextureARB || !a->active || !b->active || a->depthFragment || a->bundle[1].images[0])
		return 0;
	if (glConfig.driverType == 2 && a->bundle[0].images[0] && b->bundle[0].images[0]) {
		const glImage_t *ia = GL_Image(a->bundle[0].images[0]), *ib = GL_Image(b->bundle[0].images[0]);
		if (ia && ib && ia->tmu == ib->tmu)
			return 0;
	}
	// Adding needs the environment and a stage colour that adds nothing of its own.
	const unsigned blendB = b->stateBits & GLS_BLEND_BITS;
	if (blendB == (GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE) &&
	    (!glConfig.textureEnvAddAvailable || a->rgbGen != CGEN_IDENTITY))
		return 0;
	return R_CollapseStagePair(a, b, stagesLeft);
}

// The texture environment of a merged stage's second texture.
int GL_CollapseEnv(int collapseMode) {
	return collapseMode == COLLAPSE_ADD ? GL_ADD : GL_MODULATE;
}

int RB_FinishShader(const shaderPipelineDef_t *def, bool createNow) {
	return 0;
}
