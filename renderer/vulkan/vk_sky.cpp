// vk_sky.cpp: the Vulkan library's sky: the stage iterator of sky shaders (the covered
// parts of the box drawn side by side with the sky pipeline at the far end of the depth
// range, then the cloud layer through the generic iterator) and the sun's quad.

#include "renderer/vulkan/tr_backend.h"
#include "renderer/vulkan/tr_shade_calc.h"
#include "renderer/vulkan/tr_sky.h"
#include "renderer/vulkan/tr_vbo.h"

void RB_StageIteratorSky(void) {
	if (r_fastSky->integer && vk.fastSky)
		return;  // the colour clear stands in for the sky
	VBO_UnBind();
	RB_ClipSkyPolygons(&tess);
	tess.depthRange = r_showSky->integer ? DEPTH_RANGE_NEAREST : DEPTH_RANGE_FARTHEST;

	renderShader_t *shader = tess.shader;
	if (shader->outerBox[0] && shader->outerBox[0] != tr.defaultImage) {
		// The colours are streamed only for the largest side so far; smaller sides read
		// the start of the same array.
		int coloured = 0;
		for (int side = 0; side < 6; side++) {
			int mins[2], maxs[2];
			if (!R_SkyGridRange(side, mins, maxs))
				continue;
			tess.numVertexes = tess.numIndexes = 0;
			FillSkySide(mins, maxs, s_skyTexCoords);
			if (tess.numIndexes) {
				GL_SelectTexture(0);
				GL_Bind(shader->outerBox[sky_texorder[side]]);
				uint32_t inputs = VINPUT_POSITION | VINPUT_TEXCOORD0;
				if (tess.numVertexes > coloured) {
					memset(tess.colors, tr.identityLightByte, (size_t)tess.numVertexes * 4);
					inputs |= VINPUT_COLOR;
					coloured = tess.numVertexes;
				}
				tess.texCoordPtr[0] = tess.texCoords;
				vk_bind_index();
				vk_bind_geometry(inputs);
				vk_draw_geometry(vk.pipe_sky, tess.depthRange, true);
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
	tess.depthRange = DEPTH_RANGE_NORMAL;
	backEnd.viewHasSky = true;
}

void RB_DrawSun(float scale, renderShader_t *shader) {
	if (!backEnd.viewHasSky || !shader)
		return;
	vk_update_mvp(nullptr);
	const float dist = backEnd.viewParams.zFar * SKY_BOX_SCALE;
	const float size = dist * scale;
	vec3_t origin, left, up;
	VectorMA(backEnd.viewParams.orientation.origin, dist, tr.sunDirection, origin);
	PerpendicularVector(left, tr.sunDirection);
	CrossProduct(tr.sunDirection, left, up);
	VectorScale(left, size, left);
	VectorScale(up, size, up);
	static const byte white[4] = {255, 255, 255, 255};
	tess.depthRange = DEPTH_RANGE_FARTHEST;
	RB_BeginSurface(shader, 0);
	RB_AddQuadStamp(origin, left, up, white);
	RB_EndSurface();
	tess.depthRange = DEPTH_RANGE_NORMAL;
}
