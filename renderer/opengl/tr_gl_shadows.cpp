// tr_gl_shadows.cpp: the OpenGL library's stencil shadow volumes (cg_shadows 2). The
// volume's geometry is the shared one (tr_shadow_volume.cpp); here its quads count into
// the stencil buffer with colour writes off, back faces up and front faces down, and after
// the view one quad over the viewport darkens every pixel left non-zero.

#include "renderer/opengl/tr_gl.h"
#include "renderer/vulkan/tr_shade_calc.h"

namespace {

bool shadowVolumesDrawn;

// The darkening quad in eye space, drawn as a triangle strip.
const float shadowQuad[4][3] = {{-100, 100, -10}, {100, 100, -10}, {-100, -100, -10}, {100, -100, -10}};

}  // namespace

void RB_ShadowTessEnd(void) {
	if (glConfig.stencilBits < 4)
		return;
	vec3_t light;
	RB_ShadowLightDir(light);
	const int n = tess.numVertexes;
	RB_ShadowVolumeGeometry(light);

	GL_ClientState(1, 0);
	GL_ClientState(0, 0);
	yglVertexPointer(3, GL_FLOAT, sizeof(tess.xyz[0]), tess.xyz);
	if (yglLockArraysEXT)
		yglLockArraysEXT(0, 2 * n);
	yglDisable(GL_TEXTURE_2D);
	GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ZERO);
	yglColor4f(0.2f, 0.2f, 0.2f, 1.0f);
	GLboolean mask[4];
	yglGetBooleanv(GL_COLOR_WRITEMASK, mask);
	yglColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
	yglEnable(GL_STENCIL_TEST);
	yglStencilFunc(GL_ALWAYS, 1, 255);

	// The shared quads are wound the other way round from the model's triangles, so the
	// faces culled as front faces here are the volume's back faces.
	if (tess.numIndexes > 0) {
		GL_Cull(CT_FRONT_SIDED);
		yglStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
		R_DrawElements(tess.numIndexes, tess.indexes);
		GL_Cull(CT_BACK_SIDED);
		yglStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
		R_DrawElements(tess.numIndexes, tess.indexes);
	}

	if (yglUnlockArraysEXT)
		yglUnlockArraysEXT();
	yglColorMask(mask[0], mask[1], mask[2], mask[3]);
	yglEnable(GL_TEXTURE_2D);
	tess.numIndexes = 0;
	tess.numVertexes = n;
	shadowVolumesDrawn = true;
}

void RB_ShadowFinish(void) {
	if (!shadowVolumesDrawn)
		return;
	shadowVolumesDrawn = false;
	if (cg_shadows->integer != 2 || glConfig.stencilBits < 4)
		return;
	yglEnable(GL_STENCIL_TEST);
	yglStencilFunc(GL_NOTEQUAL, 0, 255);
	yglDisable(GL_CLIP_PLANE0);
	GL_Cull(CT_TWO_SIDED);
	yglDisable(GL_TEXTURE_2D);
	yglLoadIdentity();
	yglColor4f(0.6f, 0.6f, 0.6f, 1.0f);
	GL_State(GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO | GLS_DEPTHMASK_TRUE);
	GL_ClientState(0, 0);
	yglVertexPointer(3, GL_FLOAT, 0, shadowQuad);
	yglDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
	yglColor4f(1.0f, 1.0f, 1.0f, 1.0f);
	yglDisable(GL_STENCIL_TEST);
	yglEnable(GL_TEXTURE_2D);
}
