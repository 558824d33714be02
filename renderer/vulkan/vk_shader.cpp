// vk_shader.cpp: the Vulkan library's side of shader finishing: stages merge by the front
// end's collapse table (up to three textures where the device binds six descriptor sets),
// each stage's pipelines are keys of the pipeline registry (the generic stage iterator is
// tr_shade.cpp's, the sky's vk_sky.cpp's).

#include "renderer/vulkan/vk.h"

int CollapseMultitexture(renderStage_t *a, renderStage_t *b, int stagesLeft) {
	return R_CollapseStagePair(a, b, stagesLeft);
}

// The front end's pipeline types share the registry's shader-type numbers.
static_assert(PIPE_SINGLE_TEXTURE == SHADER_SINGLE_TEXTURE && PIPE_SINGLE_TEXTURE_DF == SHADER_SINGLE_TEXTURE_DF &&
              PIPE_SINGLE_TEXTURE_ENVIRO == SHADER_SINGLE_TEXTURE_ENVIRO &&
              PIPE_DOUBLE_TEXTURE_MUL == SHADER_DOUBLE_TEXTURE_MUL && PIPE_TRIPLE_TEXTURE_MUL == SHADER_TRIPLE_TEXTURE_MUL);

int RB_FinishShader(const shaderPipelineDef_t *def, bool createNow) {
	vkPipelineDef_t key;
	memset(&key, 0, sizeof(key));
	key.shader_type = (uint32_t)def->shaderType;
	key.state_bits = def->stateBits;
	key.face_culling = (uint32_t)def->faceCulling;
	key.polygon_offset = (uint32_t)def->polygonOffset;
	key.mirror = (uint32_t)def->mirror;
	key.fog_stage = (uint32_t)def->fogStage;
	key.allow_discard = (uint32_t)def->allowDiscard;
	return vk_find_pipeline_ext(0, &key, createNow);
}

