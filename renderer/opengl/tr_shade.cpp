// tr_shade.cpp: the OpenGL library's batch: RB_BeginSurface opens a batch in the shared
// record `tess` for a shader, RB_EndSurface counts and draws it with the shader's stage
// iterator. The generic iterator draws each active stage as one pass over client arrays:
// the stage's colours and first texture's coordinates computed on the processor (the
// shared shading steps), its image bound on unit 0, its GLS_ bits through the cache, and
// the batch's triangles with glDrawElements. Multitexture passes, fog, dynamic lights and
// the world buffer come with the rest of the surface code.

#include <cmath>

#include "renderer/opengl/tr_gl.h"

void RB_BeginSurface(renderShader_t *shader, int fogNum) {
	renderShader_t *state = shader->remap ? shader->remap : shader;
	tess.allowVBO = 0;
	tess.vboIndex = 0;
	tess.shader = state;
	tess.fogNum = fogNum;
	tess.dlightBits = 0;
	tess.numIndexes = 0;
	tess.numVertexes = 0;
	tess.stages = state->stages;
	tess.numPasses = state->numPasses;
	for (int t = 0; t < NUM_TEXTURE_BUNDLES; t++)
		tess.texCoordPtr[t] = tess.texCoords;
	tess.shaderTime = backEnd.sceneRefdef.floatTime - state->timeOffset;
	if (state->clampTime != 0.0 && tess.shaderTime >= state->clampTime)
		tess.shaderTime = state->clampTime;
}

void RB_EndSurface(void) {
	if (tess.numIndexes == 0 || !tess.shader)
		return;
	if (tess.numIndexes > SHADER_MAX_INDEXES || tess.numVertexes > SHADER_MAX_VERTEXES) {
		const bool indexes = tess.numIndexes > SHADER_MAX_INDEXES;
		tess.numIndexes = tess.numVertexes = 0;
		ri.Error(ERR_DROP, indexes ? "RB_EndSurface() - SHADER_MAX_INDEXES hit" : "RB_EndSurface() - SHADER_MAX_VERTEXES hit");
	}
	backEndCounters_t &pc = backEnd.pc;
	pc.c_shaders++;
	pc.c_vertexes += tess.numVertexes;
	pc.c_indexes += tess.numIndexes;
	pc.c_totalIndexes += tess.numIndexes * tess.numPasses;
	if (tess.shader->stageIterator)
		tess.shader->stageIterator();
	tess.numIndexes = 0;
	tess.numVertexes = 0;
}

// A stage texture's image for the batch's time: animations step through their frames, a
// video map's frame reaches its scratch image through the cinematic imports.
static void RB_BindStageImage(const stageTexture_t *bundle) {
	if (bundle->isVideoMap) {
		ri.CIN_RunCinematic(bundle->videoHandle);
		ri.CIN_UploadCinematic(bundle->videoHandle);
		return;
	}
	int index = 0;
	if (bundle->numImages > 1) {
		const double steps = floor(tess.shaderTime * bundle->animSpeed);
		if (steps > 0.0)
			index = (int)fmod(steps, (double)bundle->numImages);
		if (index < 0 || index >= MAX_IMAGE_ANIMATIONS_EXT)
			index = 0;
	}
	GL_Bind(bundle->images[index]);
}

void RB_StageIteratorGeneric(void) {
	const renderShader_t *shader = tess.shader;
	RB_DeformTessGeometry();
	GL_Cull(shader->cull);
	GL_SelectTexture(0);
	yglVertexPointer(3, GL_FLOAT, sizeof(tess.xyz[0]), tess.xyz);
	for (int i = 0; i < MAX_SHADER_STAGES && tess.stages; i++) {
		const renderStage_t *stage = tess.stages[i];
		if (!stage || !stage->active)
			break;
		R_ComputeColors(stage);
		R_ComputeTexCoords(0, &stage->bundle[0]);
		GL_ClientState(0, CLS_COLOR_ARRAY | CLS_TEXCOORD_ARRAY);
		yglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.colors);
		yglTexCoordPointer(2, GL_FLOAT, 0, tess.texCoordPtr[0]);
		RB_BindStageImage(&stage->bundle[0]);
		GL_State(stage->stateBits);
		yglDrawElements(GL_TRIANGLES, tess.numIndexes, GL_UNSIGNED_INT, tess.indexes);
	}
}

// The static world buffer comes with the world's drawing; until then the world has none.
void R_BuildWorldVBO(worldSurface_t *surfaces, int numSurfaces) {
}

// Beams and axis markers, world flares and the static world buffer come with the rest of
// the OpenGL surface code: until then the shared handlers' hand-offs draw and keep nothing.
void RB_DrawFixedShape(fixedShape_t) {}

void RB_AddFlare(void *, int, const vec3_t, const vec3_t, const vec3_t) {}

void VBO_PushData(int, shaderCommands_t *) {}
