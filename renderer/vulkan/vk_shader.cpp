// vk_shader.cpp: the Vulkan library's steps of shader finishing. Every stage gets its
// pipelines once, when the shader is finished, so that drawing only indexes them: the
// plain one made at once, its mirrored form (and the fog-in-the-pass forms) when first
// drawn. Then the stage the per-pixel light pass samples, and the stage iterator.

#include "renderer/vulkan/tr_backend.h"

// The pipeline shader type and vertex inputs of a stage by how its textures combine.
static void vk_stage_type(renderStage_t *stage, renderShader_t *shader, uint32_t *type) {
	const int mode3 = stage->collapseMode3, mode = stage->collapseMode;
	if (mode3 >= 6 && mode3 <= 8) {
		*type = SHADER_TRIPLE_TEXTURE_MUL + (uint32_t)(mode3 - 6);
		stage->vertexInputs = 0x1E;
		return;
	}
	if (mode >= 6 && mode <= 8) {
		*type = SHADER_DOUBLE_TEXTURE_MUL + (uint32_t)(mode - 6);
		stage->vertexInputs = 0xE;
		return;
	}
	*type = SHADER_SINGLE_TEXTURE;
	stage->vertexInputs = VINPUT_COLOR | VINPUT_TEX0;
	stageTexture_t &bundle = stage->bundle[0];
	if (bundle.tcGen == TCGEN_ENVIRONMENT_MAPPED && (!bundle.isLightmap || !r_mergeLightmaps->integer) &&
	    bundle.numTexMods == 0) {
		// The device computes the reflection from the normals and the eye position.
		*type = SHADER_SINGLE_TEXTURE_ENVIRO;
		bundle.tcGen = TCGEN_BAD;
		stage->vertexInputs = (stage->vertexInputs & ~VINPUT_TEX0) | VINPUT_ENV_DEVICE;
		shader->vertexInputs |= VINPUT_NORMAL | VINPUT_EYE;
	}
}

// The per-pixel light pass's stage: the last plain texture stage, else the first detail or
// filter stage among the candidates; -1 when the shader takes no dynamic light.
static int vk_dlight_stage(const renderShader_t *shader, const renderStage_t *stages) {
	if ((shader->surfaceFlags & (0x4 | 0x20000)) || shader->isSky || shader->sort == SS_ENVIRONMENT ||
	    shader->numPasses < 1 || !stages[0].active)
		return -1;
	int chosen = -1, fallback = -1;
	for (int i = 0; i < shader->numPasses && i < MAX_SHADER_STAGES; i++) {
		const renderStage_t &s = stages[i];
		if (!s.active)
			continue;
		const stageTexture_t &b = s.bundle[0];
		if (b.isLightmap || b.tcGen != TCGEN_TEXTURE || (s.stateBits & 0xFF) == 0x22 || b.images[0] == tr.whiteImage)
			continue;
		if (s.isDetail || (s.rgbGen == CGEN_IDENTITY && (s.stateBits & 0xFF) == 0x13)) {
			if (fallback < 0)
				fallback = i;
		} else {
			chosen = i;
		}
	}
	return chosen >= 0 ? chosen : fallback;
}

void RB_FinishShader(renderShader_t *shader, renderStage_t *stages) {
	vkPipelineDef_t def = {};
	def.face_culling = (uint32_t)shader->cull;
	def.polygon_offset = shader->polygonOffset ? 1 : 0;
	def.allow_discard = shader->numPasses > 0 && !(stages[0].stateBits & GLS_DEPTHMASK_TRUE) ? 1 : 0;
	shader->vertexInputs = VINPUT_POSITION;
	for (int i = 0; i < shader->numPasses && i < MAX_SHADER_STAGES; i++) {
		renderStage_t *stage = &stages[i];
		uint32_t type;
		vk_stage_type(stage, shader, &type);
		def.state_bits = stage->stateBits;
		def.shader_type = type;
		def.mirror = 0;
		stage->pipeline[0] = vk_find_pipeline_ext(0, &def, true);
		def.mirror = 1;
		stage->mirrorPipeline[0] = vk_find_pipeline_ext(0, &def, false);
		if (stage->depthFragment) {
			vkPipelineDef_t df = def;
			df.shader_type = SHADER_SINGLE_TEXTURE_DF;
			df.mirror = 0;
			stage->depthFragmentPipeline = vk_find_pipeline_ext(0, &df, true);
			df.mirror = 1;
			stage->mirrorDepthFragmentPipeline = vk_find_pipeline_ext(0, &df, false);
		}
	}

	// Fog inside the single stage's own pass needs the fog image's set (the sixth).
	shader->fogInPass = 0;
	if (vk.maxBoundDescriptorSets >= (uint32_t)MAX_DESCRIPTOR_SETS && shader->numPasses == 1 && tr.mapLoading &&
	    !(shader->contentFlags & 0x40)) {
		for (int mirror = 0; mirror < 2; mirror++) {
			const int base = mirror ? stages[0].mirrorPipeline[0] : stages[0].pipeline[0];
			vk_get_pipeline_def(base, &def);
			def.fog_stage = 1;
			(mirror ? stages[0].mirrorPipeline : stages[0].pipeline)[1] = vk_find_pipeline_ext(0, &def, false);
		}
		shader->fogInPass = 1;
	}

	shader->dlightStage = vk_dlight_stage(shader, stages);
	// The sky's own iterator comes with the sky.
	shader->stageIterator = RB_StageIteratorGeneric;
}
