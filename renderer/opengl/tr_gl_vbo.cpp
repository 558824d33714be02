// tr_gl_vbo.cpp: the OpenGL library's static world buffer: the shared build (tr_vbo.cpp)
// uploaded into one vertex buffer object (the build's blocks) and one index buffer object
// (every item's indexes in item order), and the draw of a batch whose surfaces were only
// queued: its runs of consecutive items, long ones straight from the index buffer and
// short ones gathered into one index list in client memory, each stage over arrays that
// point into the vertex buffer. Environment-mapped stages, alpha testing inside a program
// and fog take the generated programs (tr_gl_vbo_programs.cpp); the two buffer bindings are
// cached, and both are undone at a batch's end, since every other draw reads client memory.

#include "renderer/opengl/tr_gl.h"
#include "renderer/vulkan/tr_vbo.h"

static GLuint VBO_world_data, VBO_world_indexes;
// The short runs' indexes of the current batch (room for every item's).
static uint32_t *vbo_softList;
static int vbo_softCount;

static GLuint curr_vertex_bind, curr_index_bind;

// The shared rules, then this library's programs: a shader whose environment-mapped stage
// has no program stays streamed.
static int VBO_GLStaticShader(renderShader_t *shader) {
	const int wasStatic = shader->vboStatic;
	if (!isStaticShader(shader))
		return 0;
	if (wasStatic)
		return 1;
	if (!VBO_PrepareShaderPrograms(shader)) {
		shader->vboStatic = 0;
		return 0;
	}
	return 1;
}

void VBO_BindData(void) {
	if (curr_vertex_bind != VBO_world_data) {
		yglBindBufferARB(GL_ARRAY_BUFFER_ARB, VBO_world_data);
		curr_vertex_bind = VBO_world_data;
	}
}

void VBO_BindIndex(void) {
	if (curr_index_bind != VBO_world_indexes) {
		yglBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, VBO_world_indexes);
		curr_index_bind = VBO_world_indexes;
	}
}

static void VBO_UnBindIndex(void) {
	if (curr_index_bind) {
		yglBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
		curr_index_bind = 0;
	}
}

static void VBO_UnBindBuffers(void) {
	VBO_UnBindIndex();
	if (curr_vertex_bind) {
		yglBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
		curr_vertex_bind = 0;
	}
}

static void VBO_DeleteBuffers(void) {
	if (!yglDeleteBuffersARB)
		return;
	if (yglBindBufferARB)
		VBO_UnBindBuffers();
	if (VBO_world_data)
		yglDeleteBuffersARB(1, &VBO_world_data);
	if (VBO_world_indexes)
		yglDeleteBuffersARB(1, &VBO_world_indexes);
	VBO_world_data = VBO_world_indexes = 0;
}

// Creates and fills one buffer; false after an OpenGL error or a name of 0, reported.
static bool VBO_Upload(GLenum target, GLuint *name, const void *data, int size) {
	yglGenBuffersARB(1, name);
	GLenum error = yglGetError();
	if (error == GL_NO_ERROR && *name == 0)
		error = GL_INVALID_OPERATION;  // a name of 0 is no buffer: count it as a failure
	if (error == GL_NO_ERROR) {
		yglBindBufferARB(target, *name);
		(target == GL_ARRAY_BUFFER_ARB ? curr_vertex_bind : curr_index_bind) = *name;
		error = yglGetError();
	}
	if (error == GL_NO_ERROR) {
		yglBufferDataARB(target, size, data, GL_STATIC_DRAW_ARB);
		error = yglGetError();
	}
	if (error == GL_NO_ERROR)
		return true;
	if (error == GL_OUT_OF_MEMORY)
		ri.Printf(PRINT_WARNING, "%s: out of memory\n", "R_BuildWorldVBO");
	else
		ri.Printf(PRINT_ERROR, "%s: error %i\n", "R_BuildWorldVBO", (int)error);
	return false;
}

// Buffers and programs go; the shared record and the shaders' static fields are reset.
static void VBO_Release(void) {
	VBO_DeleteBuffers();
	VBO_DeletePrograms();
	VBO_Cleanup();
	vbo_softList = nullptr;
}

void R_BuildWorldVBO(worldSurface_t *surfaces, int numSurfaces) {
	VBO_DeleteBuffers();
	VBO_DeletePrograms();
	vbo_softList = nullptr;
	if (!yglBindBufferARB || !yglGenBuffersARB || !yglBufferDataARB || !yglDeleteBuffersARB)
		return;
	if (!VBO_BuildWorld(surfaces, numSurfaces, VBO_GLStaticShader))
		return;
	vbo_softList = (uint32_t *)ri.Hunk_Alloc(world_vbo.softSize, h_low);
	while (yglGetError() != GL_NO_ERROR) {
	}
	const bool uploaded =
	    VBO_Upload(GL_ARRAY_BUFFER_ARB, &VBO_world_data, world_vbo.vertexData, world_vbo.vertexSize) &&
	    VBO_Upload(GL_ELEMENT_ARRAY_BUFFER_ARB, &VBO_world_indexes, world_vbo.softIndexes, world_vbo.softSize);
	VBO_FreeBuildData();
	if (!uploaded) {
		// The map draws without the buffer: no surface keeps an item, no shader is static.
		VBO_ForgetItems(surfaces, numSurfaces);
		VBO_Release();
		return;
	}
	VBO_UnBindBuffers();
}

void VBO_Shutdown(void) {
	// The record points into the hunk, which goes with the map; the shaders' own static
	// fields are reset at the next build.
	VBO_DeleteBuffers();
	VBO_DeletePrograms();
	memset(&world_vbo, 0, sizeof(world_vbo));
	vbo_softList = nullptr;
}

int VBO_Active(void) {
	return (int)VBO_world_data;
}

static void VBO_GatherSoft(const vboItem_t &item) {
	if (item.softStart < 0 || (int64_t)item.softStart + item.indexCount * 4 > world_vbo.softSize ||
	    (int64_t)(vbo_softCount + item.indexCount) * 4 > world_vbo.softSize)
		return;
	memcpy(vbo_softList + vbo_softCount, world_vbo.softIndexes + item.softStart, (size_t)item.indexCount * 4);
	vbo_softCount += item.indexCount;
}

static void VBO_RenderIBOItems(intptr_t shaderBase, const float *color) {
	if (!world_vbo.rangeCount)
		return;
	if (color)
		yglColor4f(color[0], color[1], color[2], color[3]);
	VBO_BindIndex();
	for (int i = 0; i < world_vbo.rangeCount; i++) {
		const vboRange_t &r = world_vbo.ranges[i];
		yglDrawElements(GL_TRIANGLES, r.indexCount, GL_UNSIGNED_INT, (const void *)(shaderBase + 4 * (intptr_t)r.firstIndex));
	}
}

static void VBO_RenderSoftItems(const float *color) {
	if (!vbo_softCount)
		return;
	if (color)
		yglColor4f(color[0], color[1], color[2], color[3]);
	VBO_UnBindIndex();
	yglDrawElements(GL_TRIANGLES, vbo_softCount, GL_UNSIGNED_INT, vbo_softList);
}

// The runs from the index buffer and the short ones' list, in the order that changes the
// index binding at most once; with outline colours (r_showTris) each part in its own.
static void VBO_RenderIndexes(intptr_t shaderBase, const float *rangeColor = nullptr, const float *softColor = nullptr) {
	if (curr_index_bind) {
		VBO_RenderIBOItems(shaderBase, rangeColor);
		VBO_RenderSoftItems(softColor);
	} else {
		VBO_RenderSoftItems(softColor);
		VBO_RenderIBOItems(shaderBase, rangeColor);
	}
}

static const void *VBO_Offset(int offset) {
	return (const void *)(intptr_t)offset;
}

const fogProgramParms_t *VBO_SetupFog(int vertexIndex, int fragmentIndex, unsigned *vp, unsigned *fp) {
	const glImage_t *fogImage = GL_Image(tr.fogImage);
	GL_BindTexture(2, fogImage ? fogImage->texnum : 0);
	GL_SelectTexture(0);
	const fogProgramParms_t *parms = RB_CalcFogProgramParms();
	const int index = parms->eyeOutside ? vertexIndex + 1 : vertexIndex;
	*vp = index > 0 && index < VBO_VERTEX_PROGRAMS ? vbo_vp[index] : 0;
	*fp = fragmentIndex > 0 && fragmentIndex < VBO_FRAGMENT_PROGRAMS ? vbo_fp[fragmentIndex] : 0;
	ARB_ProgramEnableExt(*vp, *fp);
	yglProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 2, parms->fogDistanceVector);
	yglProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 3, parms->fogDepthVector);
	yglProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 4, parms->eyeT, 0.0f, 0.0f, 0.0f);
	yglProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, 0, parms->fogColor);
	return parms;
}

void RB_StageIteratorVBO(void) {
	const renderShader_t *shader = tess.shader;
	worldVBO_t &w = world_vbo;
	GL_ProgramDisable();
	GL_Cull(shader->cull);
	if (shader->polygonOffset) {
		yglEnable(GL_POLYGON_OFFSET_FILL);
		yglPolygonOffset(r_offsetFactor->value, r_offsetUnits->value);
	}

	vbo_softCount = 0;
	VBO_GatherRuns(VBO_GatherSoft);
	int batchVertexes = 0, batchIndexes = 0;
	for (int i = 0; i < w.queueLength; i++) {
		batchVertexes += w.surfaceItems[w.itemQueue[i]].vertexCount;
		batchIndexes += w.surfaceItems[w.itemQueue[i]].indexCount;
	}
	// The shader's indexes start where its first item's do, less that item's place in them.
	intptr_t shaderBase = 0;
	if (w.queueLength) {
		const vboItem_t &item = w.surfaceItems[w.itemQueue[0]];
		shaderBase = (intptr_t)item.softStart - 4 * (intptr_t)item.firstIndex;
	}
	const int count = VBO_StageCount(shader);
	const bool drawn = count && (w.rangeCount || vbo_softCount);

	// Fog: a single-pass shader's stage through its fog programs, every other shader
	// through the fog-only pass after its stages (RB_BeginSurface queues a fogged batch
	// only when those programs exist).
	const bool fogged = drawn && tess.fogNum && shader->fogPass;
	const bool fogInPass = fogged && shader->numPasses == 1;
	unsigned fogVP = 0, fogFP = 0;
	if (fogInPass)
		VBO_SetupFog(shader->stages[0]->vboVertexProgram[1], shader->stages[0]->vboFragmentProgram[1], &fogVP, &fogFP);

	VBO_BindData();
	yglVertexPointer(3, GL_FLOAT, 16, VBO_Offset(shader->vboPositionOffset));
	// A stage whose colours or coordinates equal an earlier stage's has none of its own in
	// the buffer and reads that stage's.
	int colorOffset = 0, texOffset[NUM_TEXTURE_BUNDLES] = {};
	for (int i = 0; i < count && drawn; i++) {
		const renderStage_t *stage = shader->stages[i];
		if (stage->vertexInputs & VINPUT_COLOR)
			colorOffset = stage->vboColorOffset;
		for (int t = 0; t < NUM_TEXTURE_BUNDLES; t++) {
			if (stage->vertexInputs & (VINPUT_TEXCOORD0 << t))
				texOffset[t] = stage->vboTexOffset[t];
		}
		unsigned fp = fogFP;
		if (!fogInPass) {
			const unsigned vp = stage->vboVertexProgram[0] ? vbo_vp[stage->vboVertexProgram[0]] : 0;
			fp = stage->vboFragmentProgram[0] ? vbo_fp[stage->vboFragmentProgram[0]] : 0;
			ARB_ProgramEnableExt(vp, fp);
		}
		// A fragment program tests alpha itself.
		GL_State(fp ? stage->stateBits & ~GLS_ATEST_BITS : stage->stateBits);
		const bool env = (stage->vertexInputs & VINPUT_ENVIRO_ON_DEVICE) != 0;
		if (env) {
			GL_ClientState(0, CLS_COLOR_ARRAY | CLS_NORMAL_ARRAY);
			yglNormalPointer(GL_FLOAT, 16, VBO_Offset(shader->vboNormalOffset));
			const float *eye = backEnd.entityOrientation.viewOrigin;
			yglProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 0, eye[0], eye[1], eye[2], 0.0f);
		} else {
			GL_ClientState(0, CLS_COLOR_ARRAY | CLS_TEXCOORD_ARRAY);
			yglTexCoordPointer(2, GL_FLOAT, 0, VBO_Offset(texOffset[0]));
		}
		yglColorPointer(4, GL_UNSIGNED_BYTE, 0, VBO_Offset(colorOffset));
		GL_SelectTexture(0);
		R_BindAnimatedImage(&stage->bundle[0]);
		if (stage->collapseMode && fp) {
			// The program combines the two textures.
			if (env) {
				GL_ClientState(1, 0);
			} else {
				GL_ClientState(1, CLS_TEXCOORD_ARRAY);
				yglTexCoordPointer(2, GL_FLOAT, 0, VBO_Offset(texOffset[1]));
			}
			GL_SelectTexture(1);
			R_BindAnimatedImage(&stage->bundle[1]);
			VBO_RenderIndexes(shaderBase);
			GL_SelectTexture(0);
		} else if (stage->collapseMode) {
			GL_ClientState(1, CLS_TEXCOORD_ARRAY);
			yglTexCoordPointer(2, GL_FLOAT, 0, VBO_Offset(texOffset[1]));
			GL_SelectTexture(1);
			yglEnable(GL_TEXTURE_2D);
			R_BindAnimatedImage(&stage->bundle[1]);
			GL_TexEnv(r_lightmap->integer ? GL_REPLACE : GL_CollapseEnv(stage->collapseMode));
			VBO_RenderIndexes(shaderBase);
			yglDisable(GL_TEXTURE_2D);
			GL_SelectTexture(0);
		} else {
			GL_ClientState(1, 0);
			VBO_RenderIndexes(shaderBase);
		}
		if (r_lightmap->integer && (stage->bundle[0].isLightmap || stage->bundle[1].isLightmap))
			break;
	}
	GL_ClientState(1, 0);
	if (fogged && !fogInPass) {
		GL_ClientState(0, 0);
		VBO_SetupFog(VBO_FOG_ONLY_VP, VBO_FOG_ONLY_FP, &fogVP, &fogFP);
		const unsigned blend = GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
		GL_State(shader->fogPass == 1 ? blend | GLS_DEPTHFUNC_EQUAL : blend);
		VBO_RenderIndexes(shaderBase);
	}
	GL_ProgramDisable();
	if (drawn && r_showTris->integer && (r_showTris->integer != 1 || !backEnd.bloomFinished)) {
		// The outlines over everything: buffer runs and the client list in two greens.
		static const float rangeColor[4] = {0.25f, 1.0f, 0.25f, 1.0f}, softColor[4] = {0.25f, 1.0f, 0.55f, 1.0f};
		GL_ClientState(0, 0);
		GL_SelectTexture(0);
		yglDisable(GL_TEXTURE_2D);
		GL_State(GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE);
		yglDepthRange(0.0, 0.0);
		VBO_RenderIndexes(shaderBase, rangeColor, softColor);
		yglDepthRange(0.0, 1.0);
		yglEnable(GL_TEXTURE_2D);
	}
	// Every other draw reads client memory.
	VBO_UnBindBuffers();

	backEndCounters_t &pc = backEnd.pc;
	pc.c_shaders++;
	pc.c_vertexes += batchVertexes;
	pc.c_indexes += batchIndexes;
	pc.c_totalIndexes += batchIndexes * count;
	if (shader->polygonOffset)
		yglDisable(GL_POLYGON_OFFSET_FILL);
	tess.vboIndex = 0;
	w.queueLength = 0;
}
