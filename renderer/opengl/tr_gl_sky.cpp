// tr_gl_sky.cpp: the OpenGL library's sky: the stage iterator of sky shaders (the covered
// parts of the outer box drawn side by side at the far end of the depth range, then the
// cloud layer through the generic iterator) and the sun's quad. The box's clipping, grids
// and coordinates are the shared ones (tr_sky.cpp, tr_sky_box.cpp).

#include "renderer/opengl/tr_gl.h"
#include "renderer/vulkan/tr_shade_calc.h"
#include "renderer/vulkan/tr_sky.h"
#include "renderer/vulkan/tr_vbo.h"

// The near end of the sky's depth range: one software driver loses the sky at exactly 1.
float GL_SkyMinDepth(void) {
	return !Y_stricmp(glConfig.renderer_string, "GDI Generic") && !Y_stricmp(glConfig.version_string, "1.1.0")
	           ? 0.999f
	           : 1.0f;
}

void RB_StageIteratorSky(void) {
	if (r_dlightMode->integer)
		GL_ProgramDisable();
	if (r_fastSky->integer)
		return;  // the colour clear stands in for the sky
	VBO_UnBind();
	RB_ClipSkyPolygons(&tess);
	const float minDepth = GL_SkyMinDepth();
	if (r_showSky->integer)
		yglDepthRange(0.0, 0.0);
	else
		yglDepthRange(minDepth, 1.0);

	renderShader_t *shader = tess.shader;
	if (shader->outerBox[0] && shader->outerBox[0] != tr.defaultImage) {
		GL_ClientState(1, 0);
		GL_ClientState(0, CLS_TEXCOORD_ARRAY);
		const float l = tr.identityLight;
		yglColor4f(l, l, l, 1.0f);
		GL_State(0);
		GL_Cull(CT_FRONT_SIDED);
		for (int side = 0; side < 6; side++) {
			int mins[2], maxs[2];
			if (!R_SkyGridRange(side, mins, maxs))
				continue;
			tess.numVertexes = tess.numIndexes = 0;
			FillSkySide(mins, maxs, s_skyTexCoords);
			if (tess.numIndexes) {
				GL_SelectTexture(0);
				GL_Bind(shader->outerBox[sky_texorder[side]]);
				yglVertexPointer(3, GL_FLOAT, sizeof(tess.xyz[0]), tess.xyz);
				yglTexCoordPointer(2, GL_FLOAT, 0, tess.texCoords);
				R_DrawElements(tess.numIndexes, tess.indexes);
			}
			tess.numVertexes = tess.numIndexes = 0;
		}
	}

	tess.numVertexes = tess.numIndexes = 0;
	if (shader->cloudHeight != 0.0f && tess.stages && tess.stages[0]) {
		FillCloudBox();
		if (tess.numVertexes)
			RB_StageIteratorGeneric();
	}
	yglDepthRange(0.0, 1.0);
	backEnd.viewHasSky = true;
}

void RB_DrawSun(float scale, renderShader_t *shader) {
	if (!backEnd.viewHasSky || !shader)
		return;
	yglLoadMatrixf(backEnd.viewParams.world.modelMatrix);
	const float dist = backEnd.viewParams.zFar * SKY_BOX_SCALE;
	const float size = dist * scale;
	vec3_t origin, left, up;
	VectorMA(backEnd.viewParams.orientation.origin, dist, tr.sunDirection, origin);
	PerpendicularVector(left, tr.sunDirection);
	CrossProduct(tr.sunDirection, left, up);
	VectorScale(left, size, left);
	VectorScale(up, size, up);
	static const byte white[4] = {255, 255, 255, 255};
	yglDepthRange(GL_SkyMinDepth(), 1.0);
	RB_BeginSurface(shader, 0);
	RB_AddQuadStamp(origin, left, up, white);
	RB_EndSurface();
	yglDepthRange(0.0, 1.0);
}
