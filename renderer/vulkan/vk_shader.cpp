// vk_shader.cpp: the Vulkan library's side of shader finishing: stages merge by the front
// end's collapse table (up to three textures where the device binds six descriptor sets),
// each stage's pipelines are keys of the pipeline registry, and the stage iterators draw
// the batches.

#include "renderer/vulkan/vk.h"

int CollapseMultitexture(renderStage_t *a, renderStage_t *b, int stagesLeft) {
	return R_CollapseStagePair(a, b, stagesLeft);
}

int RB_FinishShader(const shaderPipelineDef_t *def, bool createNow) {
	// Merge with the pipeline registry: the key is def's fields (the rest zero), found or
	// added by vk_find_pipeline_ext(0, &key, createNow); until then every stage answers
	// the placeholder index 0.
	(void)def;
	(void)createNow;
	return 0;
}

// The batches' stage iterators come with the batch code; until then nothing is drawn.
void RB_StageIteratorGeneric(void) {
}

void RB_StageIteratorSky(void) {
}
