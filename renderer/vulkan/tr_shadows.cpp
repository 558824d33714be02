// tr_shadows.cpp: the Vulkan library's drawing of stencil shadow volumes (cg_shadows 2).
// The volume's geometry is shared (tr_shadow_volume.cpp); its quads count into the stencil
// buffer, front faces up and back faces down (no caps, so a pixel ends non-zero where more
// front faces than back faces lie in front of the scene), and after the view one quad over
// the whole viewport darkens every non-zero pixel.

#include "renderer/vulkan/tr_backend.h"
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
	RB_ShadowVolumeGeometry(light);

	GL_SelectTexture(0);
	GL_Bind(tr.whiteImage);
	// The single-texture pipelines read coordinates too; the white image reads the same
	// anywhere, and the positions have room for the doubled vertex count.
	tess.texCoordPtr[0] = (float(*)[2])tess.xyz;
	if (tess.numIndexes > 0) {
		const int mirror = backEnd.viewParams.portalView == 2 ? 1 : 0;
		vk_bind_index();
		vk_bind_geometry(VINPUT_POSITION | VINPUT_COLOR | VINPUT_TEXCOORD0);
		vk_draw_geometry(vk.pipe_shadow_volume[0][mirror], DEPTH_RANGE_NORMAL, true);
		vk_draw_geometry(vk.pipe_shadow_volume[1][mirror], DEPTH_RANGE_NORMAL, true);
	}
	tess.numIndexes = 0;
	tess.numVertexes /= 2;
	shadowVolumesDrawn = true;
}

void RB_ShadowFinish(void) {
	if (!shadowVolumesDrawn)
		return;
	shadowVolumesDrawn = false;
	if (cg_shadows->integer != 2 || glConfig.stencilBits < 4)
		return;

	GL_SelectTexture(0);
	GL_Bind(tr.whiteImage);
	for (int i = 0; i < 4; i++) {
		VectorCopy(shadowQuad[i], tess.xyz[i]);
		tess.xyz[i][3] = 1.0f;
		tess.colors[i][0] = tess.colors[i][1] = tess.colors[i][2] = 153;
		tess.colors[i][3] = 255;
	}
	tess.numVertexes = 4;
	tess.texCoordPtr[0] = (float(*)[2])tess.xyz;

	float saved[16];
	memcpy(saved, vk_world.modelview_transform, sizeof(saved));
	for (int i = 0; i < 16; i++)
		vk_world.modelview_transform[i] = (i % 5 == 0) ? 1.0f : 0.0f;
	vk_update_mvp(nullptr);
	vk_bind_geometry(VINPUT_POSITION | VINPUT_COLOR | VINPUT_TEXCOORD0);
	vk_draw_geometry(vk.pipe_shadow_finish, DEPTH_RANGE_NORMAL, false);

	tess.numIndexes = 0;
	tess.numVertexes = 0;
	memcpy(vk_world.modelview_transform, saved, sizeof(saved));
}

bool RB_ShadowVolumesPending(void) {
	return shadowVolumesDrawn;
}
