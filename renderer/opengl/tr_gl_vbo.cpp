// tr_gl_vbo.cpp: the OpenGL library's static world buffer: the shared build (tr_vbo.cpp)
// uploaded into one vertex buffer object (the build's blocks) and one index buffer object
// (every item's indexes in item order), and the draw of a batch whose surfaces were only
// queued: its runs of consecutive items, long ones straight from the index buffer and
// short ones gathered into one index list in client memory, each stage over arrays that
// point into the vertex buffer.

#include "renderer/opengl/tr_gl.h"
#include "renderer/vulkan/tr_vbo.h"

static GLuint VBO_world_data, VBO_world_indexes;
// The short runs' indexes of the current batch (room for every item's).
static uint32_t *vbo_softList;
static int vbo_softCount;

// The stages this library can draw from the buffer: a plain stage on unit 0 or a merged
// one with its second texture on unit 1, both over stored coordinates (environment
// coordinates made from the eye and three-texture stages are drawn as usual).
static int VBO_GLAccept(const renderShader_t *shader) {
	const int passes = shader->numPasses < MAX_SHADER_STAGES ? shader->numPasses : MAX_SHADER_STAGES;
	for (int i = 0; i < passes && shader->stages[i] && shader->stages[i]->active; i++) {
		const renderStage_t *stage = shader->stages[i];
		const unsigned textures = VINPUT_TEXCOORD0 | (stage->collapseMode ? VINPUT_TEXCOORD0 << 1 : 0);
		if ((stage->vertexInputs & ~(unsigned)VINPUT_COLOR) != textures)
			return 0;
	}
	return 1;
}

static void VBO_DeleteBuffers(void) {
	if (!yglDeleteBuffersARB)
		return;
	if (yglBindBufferARB) {
		yglBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
		yglBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
	}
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

void R_BuildWorldVBO(worldSurface_t *surfaces, int numSurfaces) {
	VBO_DeleteBuffers();
	vbo_softList = nullptr;
	if (!yglBindBufferARB || !yglGenBuffersARB || !yglBufferDataARB || !yglDeleteBuffersARB)
		return;
	if (!VBO_BuildWorld(surfaces, numSurfaces, VBO_GLAccept))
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
		VBO_DeleteBuffers();
		VBO_Cleanup();
		vbo_softList = nullptr;
		return;
	}
	yglBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
	yglBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

void VBO_Shutdown(void) {
	// The record points into the hunk, which goes with the map; the shaders' own static
	// fields are reset at the next build.
	VBO_DeleteBuffers();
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

// The runs, long ones from the index buffer first, then the short ones' list; with
// outline colours (r_showTris) each part in its own.
static void VBO_RenderIndexes(intptr_t shaderBase, const float *rangeColor = nullptr, const float *softColor = nullptr) {
	if (world_vbo.rangeCount) {
		if (rangeColor)
			yglColor4f(rangeColor[0], rangeColor[1], rangeColor[2], rangeColor[3]);
		yglBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, VBO_world_indexes);
		for (int i = 0; i < world_vbo.rangeCount; i++) {
			const vboRange_t &r = world_vbo.ranges[i];
			yglDrawElements(GL_TRIANGLES, r.indexCount, GL_UNSIGNED_INT, (const void *)(shaderBase + 4 * (intptr_t)r.firstIndex));
		}
		yglBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
	}
	if (vbo_softCount) {
		if (softColor)
			yglColor4f(softColor[0], softColor[1], softColor[2], softColor[3]);
		yglDrawElements(GL_TRIANGLES, vbo_softCount, GL_UNSIGNED_INT, vbo_softList);
	}
}

static const void *VBO_Offset(int offset) {
	return (const void *)(intptr_t)offset;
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

	yglBindBufferARB(GL_ARRAY_BUFFER_ARB, VBO_world_data);
	yglVertexPointer(3, GL_FLOAT, 16, VBO_Offset(shader->vboPositionOffset));
	const int count = VBO_StageCount(shader);
	for (int i = 0; i < count && (w.rangeCount || vbo_softCount); i++) {
		const renderStage_t *stage = shader->stages[i];
		GL_State(stage->stateBits);
		GL_ClientState(0, CLS_COLOR_ARRAY | CLS_TEXCOORD_ARRAY);
		yglColorPointer(4, GL_UNSIGNED_BYTE, 0, VBO_Offset(stage->vboColorOffset));
		yglTexCoordPointer(2, GL_FLOAT, 0, VBO_Offset(stage->vboTexOffset[0]));
		GL_SelectTexture(0);
		R_BindAnimatedImage(&stage->bundle[0]);
		if (stage->collapseMode) {
			GL_ClientState(1, CLS_TEXCOORD_ARRAY);
			yglTexCoordPointer(2, GL_FLOAT, 0, VBO_Offset(stage->vboTexOffset[1]));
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
	if (r_showTris->integer && (r_showTris->integer != 1 || !backEnd.bloomFinished)) {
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
	yglBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);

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
