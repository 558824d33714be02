// tr_shade.cpp: batches and the generic stage iterator of the Vulkan library. A batch opens
// for a shader and fog volume, collects the surfaces' geometry in tess and is drawn by
// the shader's stage iterator: per stage, the colours and texture coordinates are computed
// on the processor (only where the stage asks), its textures bound to units 0 to 2, and one
// draw issued with the pipeline shader finishing chose (its mirror form in a mirrored
// view, its fog-in-the-pass form where fog applies inside the pass). Then come the
// vertex-projected dynamic lights and the fog pass. The per-pixel light pass draws a lit
// batch with the lighting pipelines instead.
//
// Uniform data (eye, light and fog terms) goes into the frame's geometry buffer like the
// vertexes, at the device's uniform alignment, and is bound as the dynamic offset of set 1.

#include <cmath>

#include "renderer/vulkan/tr_backend.h"
#include "renderer/vulkan/tr_vbo.h"

// ---- Batches -------------------------------------------------------------------------------------

// The batch's shader time: the scene time less the shader's offset, never past clampTime.
static void RB_SetShaderTime(void) {
	const renderShader_t *shader = tess.shader;
	tess.shaderTime = backEnd.sceneRefdef.floatTime - shader->timeOffset;
	if (shader->clampTime != 0.0 && tess.shaderTime >= shader->clampTime)
		tess.shaderTime = shader->clampTime;
}

void RB_BeginSurface(renderShader_t *shader, int fogNum) {
	renderShader_t *state = shader->remap ? shader->remap : shader;
	tess.allowVBO = shader->remap ? 0 : shader->vboStatic;
	tess.shader = state;
	if (fogNum != tess.fogNum)
		tess.dlightUpdate = 1;
	tess.fogNum = fogNum;
	tess.dlightBits = 0;
	tess.numIndexes = 0;
	tess.numVertexes = 0;
	tess.stages = state->stages;
	tess.numPasses = state->numPasses;
	for (int t = 0; t < NUM_TEXTURE_BUNDLES; t++)
		tess.texCoordPtr[t] = tess.texCoords;
	RB_SetShaderTime();
}

// The outline pipeline of r_showTris: green for the static world buffer, red for lit
// batches, white for the rest.
static int RB_TrisPipeline(void) {
	const int color = tess.lightPass ? 2 : tess.vboIndex ? 1 : 0;
	return vk.pipe_tris[color][backEnd.viewParams.portalView == 2 ? 1 : 0];
}

// r_showNormals: a line from every vertex along twice its normal, in the identity-light grey.
static void RB_ShowNormals(void) {
	const int n = tess.numVertexes;
	GL_SelectTexture(0);
	GL_Bind(tr.whiteImage);
	for (int i = 0; i < n; i++) {
		for (int k = 0; k < 3; k++)
			tess.xyz[n + i][k] = tess.xyz[i][k] + 2.0f * tess.normal[i][k];
		tess.xyz[n + i][3] = 1.0f;
		tess.indexes[i * 2] = (uint32_t)i;
		tess.indexes[i * 2 + 1] = (uint32_t)(n + i);
	}
	tess.numVertexes = n * 2;
	memset(tess.colors, tr.identityLightByte, (size_t)tess.numVertexes * 4);
	// The white image reads the same anywhere: its coordinates come from the positions,
	// which are long enough for the doubled vertex count.
	tess.texCoordPtr[0] = (float(*)[2])tess.xyz;
	vk_bind_index_ext((uint32_t)(n * 2), tess.indexes);
	vk_bind_geometry(VINPUT_POSITION | VINPUT_COLOR | VINPUT_TEXCOORD0);
	vk_draw_geometry(vk.pipe_normals, tess.depthRange, true);
}

void RB_DrawFixedShape(fixedShape_t shape) {
	GL_SelectTexture(0);
	GL_Bind(tr.whiteImage);
	// The single-texture pipelines read coordinates too; the white image reads the same anywhere.
	tess.texCoordPtr[0] = tess.texCoords;
	vk_bind_geometry(VINPUT_POSITION | VINPUT_COLOR | VINPUT_TEXCOORD0);
	vk_draw_geometry(shape == FIXED_SHAPE_BEAM ? vk.pipe_beam : vk.pipe_axis, DEPTH_RANGE_NORMAL, false);
}

void RB_EndSurface(void) {
	if (tess.numIndexes == 0)
		return;
	if (tess.numIndexes > SHADER_MAX_INDEXES || tess.numVertexes > SHADER_MAX_VERTEXES) {
		const bool indexes = tess.numIndexes > SHADER_MAX_INDEXES;
		// The next batch starts empty whatever catches the error.
		tess.numIndexes = tess.numVertexes = 0;
		ri.Error(ERR_DROP, indexes ? "RB_EndSurface() - SHADER_MAX_INDEXES hit" : "RB_EndSurface() - SHADER_MAX_VERTEXES hit");
	}
	renderShader_t *shader = tess.shader;
	if (shader == tr.shadowShader) {
		RB_ShadowTessEnd();
		tess.vboIndex = 0;
		return;
	}

	if (r_debugSort->integer > 0 && !backEnd.viewDrawn && shader->sort > (float)r_debugSort->integer) {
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

	if (shader->stageIterator)
		shader->stageIterator();

	if (r_showTris->integer && (r_showTris->integer != 1 || !backEnd.bloomFinished)) {
		vk_bind_index();
		vk_draw_geometry(RB_TrisPipeline(), tess.depthRange, true);
	}
	if (r_showNormals->integer && !tess.vboIndex)
		RB_ShowNormals();

	tess.numIndexes = 0;
	tess.numVertexes = 0;
	tess.vboIndex = 0;
}

// ---- Textures ------------------------------------------------------------------------------------

void R_BindAnimatedImage(const stageTexture_t *bundle) {
	if (bundle->isVideoMap) {
		// The cinematic's frame reaches the scratch image, which its upload binds.
		ri.CIN_RunCinematic(bundle->videoHandle);
		ri.CIN_UploadCinematic(bundle->videoHandle);
		return;
	}
	if (bundle->isScreenMap) {
		if (backEnd.screenMapReady && vk.screenMap.color_descriptor)
			vk_update_descriptor(glState.currenttmu + 2, vk.screenMap.color_descriptor);
		else
			GL_Bind(tr.blackImage);
		return;
	}
	GL_Bind(R_BundleImage(bundle));
}

// ---- The uniform block --------------------------------------------------------------------------------

int VK_PushUniform(const vkUniform_t *uniform) {
	vkCmd_t *cmd = vk.cmd;
	const VkDeviceSize alignment = vk.uniform_alignment ? vk.uniform_alignment : 1;
	VkDeviceSize position;
	if (vk_stream_fit(cmd->vertex_buffer_offset, vk.uniform_item_size, vk.geometry_buffer_size, alignment, &position))
		return -1;
	memcpy(cmd->vertex_buffer_ptr + position, uniform, sizeof(*uniform));
	cmd->vertex_buffer_offset = position + vk.uniform_item_size;
	cmd->uniform_read_offset = position;
	vk_reset_descriptor(1);
	vk_update_descriptor(1, cmd->uniform_descriptor);
	vk_update_descriptor_offset(1, (uint32_t)position);
	return (int)position;
}

void VK_SetFogParams(vkUniform_t *uniform, int *fogOn) {
	if (!tess.fogNum || !tess.shader->fogPass) {
		*fogOn = 0;
		return;
	}
	const fogProgramParms_t *fog = RB_CalcFogProgramParms();
	Vector4Copy(fog->fogDistanceVector, uniform->fogDistanceVector);
	Vector4Copy(fog->fogDepthVector, uniform->fogDepthVector);
	uniform->fogEyeT[0] = fog->eyeT;
	uniform->fogEyeT[1] = fog->eyeOutside ? 0.0f : 1.0f;
	uniform->fogEyeT[2] = uniform->fogEyeT[3] = 0.0f;
	Vector4Copy(fog->fogColor, uniform->fogColor);
	*fogOn = 1;
}

static void VK_SetEyePos(vkUniform_t *uniform) {
	VectorCopy(backEnd.entityOrientation.viewOrigin, uniform->eyePos);
	uniform->eyePos[3] = 0.0f;
}

// ---- Vertex-projected dynamic lights ------------------------------------------------------------

void ProjectDlightTexture_scalar(void) {
	static uint32_t hitIndexes[SHADER_MAX_INDEXES];
	const viewParams_t &view = backEnd.viewParams;
	const int numLights = view.num_dlights < 32 ? view.num_dlights : 32;  // the batch's bits
	for (int l = 0; l < numLights; l++) {
		if (!(tess.dlightBits & (1 << l)))
			continue;
		const dynLight_t *dl = &view.dlights[l];
		if (!(dl->radius > 0.0f))
			continue;
		const int numHit = RB_ProjectDlight(dl, hitIndexes);
		if (!numHit)
			continue;

		GL_SelectTexture(0);
		GL_Bind(tr.dlightImage);
		vk_bind_index_ext((uint32_t)numHit, hitIndexes);
		vk_bind_geometry(VINPUT_COLOR | VINPUT_TEXCOORD0);
		const int cull = (unsigned)tess.shader->cull < 3u ? tess.shader->cull : 0;
		const int pipeline = vk.pipe_dlight_projected[dl->additive ? 1 : 0][cull][tess.shader->polygonOffset ? 1 : 0];
		vk_draw_geometry(pipeline, DEPTH_RANGE_NORMAL, true);
		backEnd.pc.c_totalIndexes += numHit;
		backEnd.pc.c_dlightIndexes += numHit;
	}
}

// ---- The stage iterator --------------------------------------------------------------------------

void RB_StageIteratorGeneric(void) {
	renderShader_t *shader = tess.shader;
	if (tess.vboIndex) {
		VBO_PrepareQueues();
		tess.vboStage = 0;
	} else {
		RB_DeformTessGeometry();
	}
	if (tess.lightPass) {
		VK_LightingPass();
		return;
	}

	vk_bind_index();
	const bool mirror = backEnd.viewParams.portalView == 2;
	const bool fogInPass = tess.fogNum && shader->fogPass && shader->fogInPass;
	int variant = 0;
	vkUniform_t uniform;
	if (fogInPass) {
		VK_SetFogParams(&uniform, &variant);
		if (shader->vertexInputs & VINPUT_EYE)
			VK_SetEyePos(&uniform);
		VK_PushUniform(&uniform);
		vk_update_descriptor(5, tr.fogImage ? tr.fogImage->descriptor : VK_NULL_HANDLE);
	} else if (shader->vertexInputs & VINPUT_EYE) {
		VK_SetEyePos(&uniform);
		VK_PushUniform(&uniform);
	}

	for (int i = 0; i < MAX_SHADER_STAGES && tess.stages; i++) {
		const renderStage_t *pStage = tess.stages[i];
		if (!pStage || !pStage->active)
			break;
		tess.vboStage = i;
		const uint32_t inputs = pStage->vertexInputs | (i == 0 ? shader->vertexInputs : 0);
		if (inputs & VINPUT_COLOR)
			R_ComputeColors(pStage);
		for (int t = NUM_TEXTURE_BUNDLES - 1; t >= 0; t--) {
			if (!pStage->bundle[t].images[0])
				continue;
			GL_SelectTexture(t);
			R_BindAnimatedImage(&pStage->bundle[t]);
			if ((inputs & (VINPUT_TEXCOORD0 << t)) && tess.numVertexes)
				R_ComputeTexCoords(t, &pStage->bundle[t]);
		}
		const int pipeline = mirror ? pStage->mirrorPipeline[variant] : pStage->pipeline[variant];
		if (r_lightmap->integer && pStage->bundle[1].isLightmap) {
			GL_SelectTexture(0);
			GL_Bind(tr.whiteImage);
		}
		vk_bind_geometry(inputs);
		vk_draw_geometry(pipeline, tess.depthRange, true);
		if (pStage->depthFragment) {
			vk_draw_geometry(mirror ? pStage->mirrorDepthFragmentPipeline : pStage->depthFragmentPipeline,
			                 tess.depthRange, true);
		}
		if (r_lightmap->integer && (pStage->bundle[0].isLightmap || pStage->bundle[1].isLightmap))
			break;
	}

	if (r_dlightMode->integer == 0 && tess.dlightBits && shader->sort <= SS_OPAQUE &&
	    !(shader->surfaceFlags & (0x4 | 0x20000)) && !fogInPass) {
		ProjectDlightTexture_scalar();
	}

	if (tess.fogNum && shader->fogPass && !fogInPass) {
		int fogOn = 0;
		VK_SetFogParams(&uniform, &fogOn);
		VK_PushUniform(&uniform);
		vk_update_descriptor(3, tr.fogImage ? tr.fogImage->descriptor : VK_NULL_HANDLE);
		vk_bind_index();
		const int cull = (unsigned)shader->cull < 3u ? shader->cull : 0;
		const int pass = shader->fogPass == 1 ? 0 : 1;
		vk_draw_geometry(vk.pipe_fog[pass][cull][shader->polygonOffset ? 1 : 0], DEPTH_RANGE_NORMAL, true);
	}
}

// ---- The per-pixel light pass ---------------------------------------------------------------------

void VK_LightingPass(void) {
	static int uniformOffset = -1;
	static int fogOn;
	const renderShader_t *shader = tess.shader;
	if (shader->dlightStage < 0 || shader->dlightStage >= MAX_SHADER_STAGES || !tess.stages ||
	    !tess.stages[shader->dlightStage] || !tess.light)
		return;
	const dynLight_t *dl = tess.light;

	if (tess.dlightUpdate) {
		vkUniform_t uniform = {};
		VK_SetFogParams(&uniform, &fogOn);
		float scale = 1.0f;
		if (!glConfig.deviceSupportsGamma)
			scale = 2.0f * powf(r_intensity->value, r_gamma->value);
		for (int c = 0; c < 3; c++)
			uniform.lightColor[c] = dl->color[c] * scale;
		uniform.lightColor[3] = 1.0f / (dl->radius * dl->radius);
		VK_SetEyePos(&uniform);
		VectorCopy(dl->transformed, uniform.lightPos);
		uniform.lightPos[3] = 0.0f;
		if (dl->linear) {
			vec3_t v;
			VectorSubtract(dl->transformed2, dl->transformed, v);
			VectorCopy(v, uniform.lightVector);
			const float length = DotProduct(v, v);
			uniform.lightVector[3] = length > 0.0f ? 1.0f / length : 0.0f;
		}
		uniformOffset = VK_PushUniform(&uniform);
		tess.dlightUpdate = 0;
	} else if (uniformOffset >= 0) {
		// The block of this light stands: bind it again at its offset.
		vk_reset_descriptor(1);
		vk_update_descriptor(1, vk.cmd->uniform_descriptor);
		vk_update_descriptor_offset(1, (uint32_t)uniformOffset);
	}
	if (uniformOffset < 0)
		return;

	int cull = (unsigned)shader->cull < 3u ? shader->cull : 0;
	if (backEnd.viewParams.portalView == 2 && cull < 2)
		cull = 1 - cull;
	const int twoSided = cull == 2 ? 1 : 0;
	if (fogOn)
		vk_update_descriptor(3, tr.fogImage ? tr.fogImage->descriptor : VK_NULL_HANDLE);
	const int offset = shader->polygonOffset ? 1 : 0;
	const int pipeline = dl->linear ? vk.pipe_linear_light[cull][offset][fogOn][twoSided]
	                                : vk.pipe_light[cull][offset][fogOn][twoSided];

	const renderStage_t *pStage = tess.stages[shader->dlightStage];
	GL_SelectTexture(0);
	R_BindAnimatedImage(&pStage->bundle[0]);
	if (tess.vboIndex)
		tess.vboStage = shader->dlightStage;
	else if (tess.numVertexes)
		R_ComputeTexCoords(0, &pStage->bundle[0]);

	vk_bind_index();
	vk_bind_geometry(VINPUT_POSITION | VINPUT_TEXCOORD0 | VINPUT_NORMAL);
	vk_draw_geometry(pipeline, tess.depthRange, true);
}
