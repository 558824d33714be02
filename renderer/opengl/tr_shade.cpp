// tr_shade.cpp: the OpenGL library's batch and its generic stage iterator. RB_BeginSurface
// opens a batch in the shared record `tess` for a shader and fog volume; RB_EndSurface
// counts it and draws it with the shader's stage iterator. The generic iterator draws each
// active stage as one pass over client arrays (positions, the stage's colours and texture
// coordinates computed on the processor by the shared shading steps): a merged stage with
// its second texture on unit 1 in the stage's environment, a single stage on unit 0; a
// shader of one pass computes its arrays once. Then the vertex-projected dynamic lights
// and the fog pass. A batch of the per-pixel light pass goes to the ARB lighting instead.
// Also the entity shapes drawn at once (beams, axis markers) and the debug outlines.

#include <cmath>

#include "renderer/opengl/tr_fbo.h"
#include "renderer/opengl/tr_gl.h"
#include "renderer/vulkan/tr_shade_calc.h"

void RB_BeginSurface(renderShader_t *shader, int fogNum) {
	renderShader_t *state = shader->remap ? shader->remap : shader;
	// A batch is queued only when the programs it needs exist; the per-pixel light pass
	// never queues items.
	tess.allowVBO = !shader->remap && state->vboStatic && VBO_Active() && !tess.lightPass &&
	                VBO_BatchReady(state, fogNum && state->fogPass);
	tess.vboIndex = 0;
	if (fogNum != tess.fogNum || (tess.shader && tess.shader->cull != state->cull))
		tess.dlightUpdate = 1;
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

void R_DrawElements(int numIndexes, const uint32_t *indexes) {
	yglDrawElements(GL_TRIANGLES, numIndexes, GL_UNSIGNED_INT, indexes);
}

static void RB_LockArrays(void) {
	if (yglLockArraysEXT)
		yglLockArraysEXT(0, tess.numVertexes);
}

static void RB_UnlockArrays(void) {
	if (yglUnlockArraysEXT)
		yglUnlockArraysEXT();
}

// r_showTris: the batch's triangles as lines over everything.
static void RB_ShowTris(void) {
	GL_ProgramDisable();
	tess.dlightUpdate = 1;
	GL_ClientState(1, 0);
	GL_ClientState(0, 0);
	yglDisable(GL_TEXTURE_2D);
	if (tess.lightPass)
		yglColor4f(1.0f, 0.33f, 0.2f, 1.0f);
	else
		yglColor4f(1.0f, 1.0f, 1.0f, 1.0f);
	GL_State(GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE);
	yglDepthRange(0.0, 0.0);
	yglVertexPointer(3, GL_FLOAT, sizeof(tess.xyz[0]), tess.xyz);
	RB_LockArrays();
	R_DrawElements(tess.numIndexes, tess.indexes);
	RB_UnlockArrays();
	yglEnable(GL_TEXTURE_2D);
	yglDepthRange(0.0, 1.0);
}

// r_showNormals: a line from every vertex along twice its normal.
static void RB_ShowNormals(void) {
	GL_ClientState(1, 0);
	GL_ClientState(0, 0);
	yglDisable(GL_TEXTURE_2D);
	yglColor4f(1.0f, 1.0f, 1.0f, 1.0f);
	yglDepthRange(0.0, 0.0);
	GL_State(GLS_DEPTHMASK_TRUE);
	// From the last vertex down, so that no vertex is overwritten before it is read.
	for (int i = tess.numVertexes - 1; i >= 0; i--) {
		vec3_t end;
		VectorMA(tess.xyz[i], 2.0f, tess.normal[i], end);
		VectorCopy(tess.xyz[i], tess.xyz[i * 2]);
		VectorCopy(end, tess.xyz[i * 2 + 1]);
	}
	yglVertexPointer(3, GL_FLOAT, sizeof(tess.xyz[0]), tess.xyz);
	yglDrawArrays(GL_LINES, 0, tess.numVertexes * 2);
	yglEnable(GL_TEXTURE_2D);
	yglDepthRange(0.0, 1.0);
}

void RB_EndSurface(void) {
	if (tess.numIndexes == 0 || !tess.shader)
		return;
	if (tess.numIndexes > SHADER_MAX_INDEXES || tess.numVertexes > SHADER_MAX_VERTEXES) {
		const bool indexes = tess.numIndexes > SHADER_MAX_INDEXES;
		// The next batch starts empty whatever catches the error.
		tess.numIndexes = tess.numVertexes = 0;
		ri.Error(ERR_DROP, indexes ? "RB_EndSurface() - SHADER_MAX_INDEXES hit" : "RB_EndSurface() - SHADER_MAX_VERTEXES hit");
	}
	if (tess.shader == tr.shadowShader) {
		RB_ShadowTessEnd();
		tess.numIndexes = tess.numVertexes = 0;
		return;
	}
	if (r_debugSort->integer > 0 && !backEnd.viewDrawn && tess.shader->sort > (float)r_debugSort->integer) {
		tess.numIndexes = tess.numVertexes = 0;
		return;
	}
	if (tess.vboIndex) {
		// Queued items only: the batch holds no geometry of its own.
		RB_StageIteratorVBO();
		tess.numIndexes = tess.numVertexes = 0;
		return;
	}
	backEndCounters_t &pc = backEnd.pc;
	if (tess.lightPass) {
		pc.c_dlightIndexes += tess.numIndexes;
		pc.c_dlightVertexes += tess.numVertexes;
	} else {
		pc.c_shaders++;
		pc.c_vertexes += tess.numVertexes;
		pc.c_indexes += tess.numIndexes;
	}
	pc.c_totalIndexes += tess.numIndexes * tess.numPasses;
	if (tess.shader->stageIterator)
		tess.shader->stageIterator();
	if (r_showTris->integer && (r_showTris->integer != 1 || !backEnd.bloomFinished))
		RB_ShowTris();
	if (r_showNormals->integer)
		RB_ShowNormals();
	tess.numIndexes = 0;
	tess.numVertexes = 0;
}

void R_BindAnimatedImage(const stageTexture_t *bundle) {
	if (bundle->isVideoMap) {
		// The cinematic's frame reaches the scratch image, which its upload binds.
		ri.CIN_RunCinematic(bundle->videoHandle);
		ri.CIN_UploadCinematic(bundle->videoHandle);
		return;
	}
	// The screen map belongs to the frame's first scene; elsewhere, and without framebuffer
	// records, the stage's image stands.
	if (bundle->isScreenMap && backEnd.viewParams.frameSceneNum == 1) {
		if (const unsigned screen = FBO_ScreenTexture()) {
			GL_BindTexNum(screen);
			return;
		}
	}
	GL_Bind(R_BundleImage(bundle));
}

// Unit 0's colours and coordinates, unit 1's coordinates for a merged stage (else none).
static void RB_SetStageArrays(bool multitexture) {
	GL_ClientState(0, CLS_COLOR_ARRAY | CLS_TEXCOORD_ARRAY);
	yglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.colors);
	yglTexCoordPointer(2, GL_FLOAT, 0, tess.texCoordPtr[0]);
	if (multitexture) {
		GL_ClientState(1, CLS_TEXCOORD_ARRAY);
		yglTexCoordPointer(2, GL_FLOAT, 0, tess.texCoordPtr[1]);
	} else {
		GL_ClientState(1, 0);
	}
}

static void RB_ComputeStage(const renderStage_t *stage, bool multitexture) {
	R_ComputeColors(stage);
	if (tess.numVertexes && (stage->vertexInputs & VINPUT_ENVIRO_ON_DEVICE)) {
		// Shader finishing leaves plain environment coordinates to the device; the fixed
		// pipeline takes them from the processor.
		RB_CalcEnvironmentTexCoords(tess.stageTexCoords[0]);
		tess.texCoordPtr[0] = tess.stageTexCoords[0];
	} else if (tess.numVertexes) {
		R_ComputeTexCoords(0, &stage->bundle[0]);
		if (multitexture)
			R_ComputeTexCoords(1, &stage->bundle[1]);
	}
}

static void RB_FogPass(void) {
	const worldFog_t *fog = tr.world && tess.fogNum > 0 && tess.fogNum < tr.world->numFogs ? &tr.world->fogs[tess.fogNum] : nullptr;
	if (!fog)
		return;
	for (int i = 0; i < tess.numVertexes; i++)
		memcpy(tess.colors[i], &fog->colorInt, 4);
	RB_CalcFogTexCoords(tess.stageTexCoords[0]);
	GL_ClientState(1, 0);
	GL_ClientState(0, CLS_COLOR_ARRAY | CLS_TEXCOORD_ARRAY);
	yglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.colors);
	yglTexCoordPointer(2, GL_FLOAT, 0, tess.stageTexCoords[0]);
	GL_SelectTexture(0);
	GL_Bind(tr.fogImage);
	const unsigned blend = GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
	GL_State(tess.shader->fogPass == 1 ? blend | GLS_DEPTHFUNC_EQUAL : blend);
	R_DrawElements(tess.numIndexes, tess.indexes);
}

// One light per bit of the batch's mask: the view's lights are at most 32 (the front end
// caps them so), so each bit names one light.
void ProjectDlightTexture_scalar(void) {
	static uint32_t hitIndexes[SHADER_MAX_INDEXES];
	const viewParams_t &view = backEnd.viewParams;
	const int numLights = view.num_dlights < 32 ? view.num_dlights : 32;
	for (int l = 0; l < numLights && view.dlights; l++) {
		if (!(tess.dlightBits & (1u << l)))
			continue;
		const dynLight_t *dl = &view.dlights[l];
		const int numHit = RB_ProjectDlight(dl, hitIndexes);
		if (!numHit)
			continue;
		GL_ClientState(1, 0);
		GL_ClientState(0, CLS_COLOR_ARRAY | CLS_TEXCOORD_ARRAY);
		yglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.colors);
		yglTexCoordPointer(2, GL_FLOAT, 0, tess.texCoordPtr[0]);
		GL_SelectTexture(0);
		GL_Bind(tr.dlightImage);
		GL_State(dl->additive ? GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE | GLS_DEPTHFUNC_EQUAL
		                      : GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ONE | GLS_DEPTHFUNC_EQUAL);
		R_DrawElements(numHit, hitIndexes);
		backEnd.pc.c_totalIndexes += numHit;
		backEnd.pc.c_dlightIndexes += numHit;
	}
}

void RB_StageIteratorGeneric(void) {
	if (tess.lightPass) {
		ARB_LightingPass();
		return;
	}
	GL_ProgramDisable();
	const renderShader_t *shader = tess.shader;
	RB_DeformTessGeometry();
	GL_Cull(shader->cull);
	if (shader->polygonOffset) {
		yglEnable(GL_POLYGON_OFFSET_FILL);
		yglPolygonOffset(r_offsetFactor->value, r_offsetUnits->value);
	}

	// One pass: its arrays are computed once, before the vertexes are locked.
	const bool setOnce = tess.numPasses < 2;
	if (setOnce) {
		const renderStage_t *stage = tess.stages ? tess.stages[0] : nullptr;
		const bool multitexture = stage && stage->active && shader->collapsed && stage->collapseMode;
		if (stage && stage->active)
			RB_ComputeStage(stage, multitexture);
		RB_SetStageArrays(multitexture);
	} else {
		GL_ClientState(1, 0);
		GL_ClientState(0, 0);
	}
	yglVertexPointer(3, GL_FLOAT, sizeof(tess.xyz[0]), tess.xyz);
	RB_LockArrays();

	for (int i = 0; i < MAX_SHADER_STAGES && tess.stages; i++) {
		const renderStage_t *stage = tess.stages[i];
		if (!stage || !stage->active)
			break;
		if (stage->collapseMode) {
			GL_State(stage->stateBits);
			if (!setOnce) {
				RB_ComputeStage(stage, true);
				RB_SetStageArrays(true);
			}
			GL_SelectTexture(0);
			R_BindAnimatedImage(&stage->bundle[0]);
			GL_SelectTexture(1);
			yglEnable(GL_TEXTURE_2D);
			R_BindAnimatedImage(&stage->bundle[1]);
			GL_TexEnv(r_lightmap->integer ? GL_REPLACE : GL_CollapseEnv(stage->collapseMode));
			R_DrawElements(tess.numIndexes, tess.indexes);
			yglDisable(GL_TEXTURE_2D);
			GL_SelectTexture(0);
		} else {
			if (!setOnce) {
				RB_ComputeStage(stage, false);
				RB_SetStageArrays(false);
			}
			GL_SelectTexture(0);
			R_BindAnimatedImage(&stage->bundle[0]);
			GL_State(stage->stateBits);
			R_DrawElements(tess.numIndexes, tess.indexes);
			// Alpha-tested texels write their depth in a second draw that kills the faint ones.
			if (stage->depthFragment && GL_ProgramAvailable(PROGRAM_DEPTH_FRAGMENT)) {
				GL_State(stage->stateBits | GLS_DEPTHMASK_TRUE);
				GL_ProgramEnable(PROGRAM_DEPTH_FRAGMENT);
				R_DrawElements(tess.numIndexes, tess.indexes);
				GL_ProgramDisable();
			}
		}
		if (r_lightmap->integer && (stage->bundle[0].isLightmap || stage->bundle[1].isLightmap))
			break;
	}

	if (r_dlightMode->integer == 0 && tess.dlightBits && shader->sort <= SS_OPAQUE &&
	    !(shader->surfaceFlags & (0x4 | 0x20000)))
		ProjectDlightTexture_scalar();
	if (tess.fogNum && shader->fogPass)
		RB_FogPass();

	RB_UnlockArrays();
	GL_ClientState(1, 0);
	if (shader->polygonOffset)
		yglDisable(GL_POLYGON_OFFSET_FILL);
}

void RB_DrawFixedShape(fixedShape_t shape) {
	GL_ClientState(1, 0);
	yglDisable(GL_TEXTURE_2D);
	yglVertexPointer(3, GL_FLOAT, sizeof(tess.xyz[0]), tess.xyz);
	if (shape == FIXED_SHAPE_BEAM) {
		GL_ClientState(0, 0);
		GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
		yglColor4f(1.0f, 0.0f, 0.0f, 1.0f);
		yglDrawArrays(GL_TRIANGLE_STRIP, 0, tess.numVertexes);
	} else {
		GL_ClientState(0, CLS_COLOR_ARRAY);
		yglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.colors);
		GL_State(GLS_DEPTHMASK_TRUE);
		yglLineWidth(3);
		yglDrawArrays(GL_LINES, 0, tess.numVertexes);
		yglLineWidth(1);
	}
	yglEnable(GL_TEXTURE_2D);
}
