// tr_vbo.cpp: the shared part of the static world vertex buffer: which shaders qualify,
// appending a tessellated batch to the build buffer (positions, normals, and each stage's
// colours and coordinates computed once, as the stage iterator would compute them), the
// per-batch item queue the surface handlers fill, and the two sorts. Built once into the
// shared back-end library; the build and the draws are in vk_vbo.cpp.

#include "renderer/vulkan/tr_vbo.h"

worldVBO_t world_vbo;

// ---- Qualifying shaders ------------------------------------------------------------------------------

// Whether one of a stage's textures keeps its coordinates from frame to frame.
static bool VBO_StaticTexture(const renderStage_t *stage, int t) {
	const stageTexture_t &bundle = stage->bundle[t];
	const int numTexMods = bundle.numTexMods < TR_MAX_TEXMODS ? bundle.numTexMods : TR_MAX_TEXMODS;
	for (int m = 0; m < numTexMods && bundle.texMods; m++) {
		const int type = bundle.texMods[m].type;
		if (type != TMOD_NONE && type != TMOD_TRANSFORM && type != TMOD_SCALE)
			return false;
	}
	switch (bundle.tcGen) {
	case TCGEN_ENVIRONMENT_MAPPED:
		// Only where the device computes it from the normals and the eye.
		return t == 0 && (stage->vertexInputs & VINPUT_ENVIRO_ON_DEVICE);
	case TCGEN_ENVIRONMENT_MAPPED_FP:
		return false;
	default:
		return bundle.tcGen >= 0 && (bundle.tcGen < 6 || bundle.tcGen == TCGEN_VECTOR);
	}
}

static bool VBO_StaticStage(const renderStage_t *stage) {
	if (stage->depthFragment || stage->fogColorMode)
		return false;
	const int rgb = stage->rgbGen, alpha = stage->alphaGen;
	if (!((rgb >= 0 && rgb <= 7) || rgb == CGEN_LIGHTING_DIFFUSE || rgb == CGEN_CONST))
		return false;
	if (!((alpha >= 0 && alpha <= 5) || alpha == AGEN_CONST))
		return false;
	for (int t = 0; t < NUM_TEXTURE_BUNDLES; t++) {
		if (!VBO_StaticTexture(stage, t))
			return false;
	}
	return true;
}

static int VBO_StageBytes(const renderStage_t *stage) {
	int bytes = 4;
	for (int t = 0; t < NUM_TEXTURE_BUNDLES; t++) {
		if (stage->vertexInputs & (VINPUT_TEXCOORD0 << t))
			bytes += 8;
	}
	return bytes;
}

int VBO_StageCount(const renderShader_t *shader) {
	const int passes = shader->numPasses < MAX_SHADER_STAGES ? shader->numPasses : MAX_SHADER_STAGES;
	int n = 0;
	while (n < passes && shader->stages[n] && shader->stages[n]->active)
		n++;
	return n;
}

int isStaticShader(renderShader_t *shader) {
	if (shader->vboStatic)
		return 1;
	if (shader->isSky || shader->remap || shader->numDeforms || shader->numPasses < 1 ||
	    shader->numPasses > MAX_SHADER_STAGES)
		return 0;
	const int count = VBO_StageCount(shader);
	if (count == 0)
		return 0;  // the first stage must exist and be active
	int stageBytes = 0;
	for (int i = 0; i < count; i++) {
		if (!VBO_StaticStage(shader->stages[i]))
			return 0;
		stageBytes += VBO_StageBytes(shader->stages[i]);
	}
	shader->vboStatic = 1;
	shader->vboStageBytes = stageBytes;
	shader->vboIndexOffset = shader->vboPositionOffset = -1;
	shader->vboTotalIndexes = shader->vboTotalVertexes = 0;
	shader->vboPushedVertexes = shader->vboPushedIndexes = 0;
	return 1;
}

void VBO_Cleanup(void) {
	memset(&world_vbo, 0, sizeof(world_vbo));
	for (int i = 0; i < tr.numShaders; i++) {
		renderShader_t *shader = tr.shaders[i];
		if (!shader)
			continue;
		shader->vboStatic = 0;
		shader->vboIndexOffset = shader->vboPositionOffset = -1;
	}
}

// ---- Appending to the build ---------------------------------------------------------------------------

// The block of the batch's shader at the build's next free byte: indexes, positions,
// normals, then each stage's colours and coordinate sets.
static void VBO_LayOut(renderShader_t *shader) {
	const int verts = shader->vboTotalVertexes;
	shader->vboIndexOffset = world_vbo.vertexOffset;
	shader->vboPositionOffset = shader->vboIndexOffset + shader->vboTotalIndexes * 4;
	shader->vboNormalOffset = shader->vboPositionOffset + verts * 16;
	int offset = shader->vboNormalOffset + verts * 16;
	const int count = VBO_StageCount(shader);
	for (int i = 0; i < count; i++) {
		renderStage_t *stage = shader->stages[i];
		stage->vboColorOffset = offset;
		offset += verts * 4;
		for (int t = 0; t < NUM_TEXTURE_BUNDLES; t++) {
			if (stage->vertexInputs & (VINPUT_TEXCOORD0 << t)) {
				stage->vboTexOffset[t] = offset;
				offset += verts * 8;
			}
		}
	}
	world_vbo.vertexOffset = shader->vboPositionOffset + verts * (32 + shader->vboStageBytes);
	shader->vboPushedVertexes = shader->vboPushedIndexes = 0;
}

// Copies length bytes to offset of the build buffer, a drop error with the message when
// they would pass end (the build buffer's size, or the end of the array they belong to).
static void VBO_Copy(int offset, const void *data, int length, int end, const char *message) {
	if (offset < 0 || length < 0 || (int64_t)offset + length > end || end > world_vbo.vertexSize)
		ri.Error(ERR_DROP, "%s", message);
	if (length)
		memcpy(world_vbo.vertexData + offset, data, (size_t)length);
}

void VBO_PushData(int n, shaderCommands_t *input) {
	renderShader_t *shader = input->shader;
	if (n < 1 || n > world_vbo.itemCount || !world_vbo.vertexData || !shader->vboStatic)
		ri.Error(ERR_DROP, "Invalid VBO surface count");
	if (shader->vboIndexOffset == -1 || shader->vboPositionOffset == -1)
		VBO_LayOut(shader);
	vboItem_t *item = &world_vbo.surfaceItems[n];
	const int numIndexes = input->numIndexes, numVertexes = input->numVertexes;
	const int pushedVertexes = shader->vboPushedVertexes, pushedIndexes = shader->vboPushedIndexes;
	// Each array of the block ends where the shader's counted totals end: an item that
	// brings more than was counted is refused before it reaches the next array.
	const int totalVertexes = shader->vboTotalVertexes;
	if (pushedVertexes + numVertexes > totalVertexes)
		ri.Error(ERR_DROP, "Vertex overflow");

	for (int i = 0; i < numIndexes; i++)
		input->indexes[i] += (uint32_t)pushedVertexes;
	if (item->firstIndex == -1) {
		item->firstIndex = pushedIndexes;
		item->softStart = world_vbo.softOffset;
	}
	const int indexBytes = numIndexes * 4;
	VBO_Copy(shader->vboIndexOffset + pushedIndexes * 4, input->indexes, indexBytes,
	         shader->vboIndexOffset + shader->vboTotalIndexes * 4, "Index0 overflow");
	if ((int64_t)world_vbo.softOffset + indexBytes > world_vbo.softSize)
		ri.Error(ERR_DROP, "Index1 overflow");
	memcpy(world_vbo.softIndexes + world_vbo.softOffset, input->indexes, (size_t)indexBytes);
	world_vbo.softOffset += indexBytes;

	VBO_Copy(shader->vboPositionOffset + pushedVertexes * 16, input->xyz, numVertexes * 16,
	         shader->vboPositionOffset + totalVertexes * 16, "Vertex overflow");
	VBO_Copy(shader->vboNormalOffset + pushedVertexes * 16, input->normal, numVertexes * 16,
	         shader->vboNormalOffset + totalVertexes * 16, "Normals overflow");
	item->indexCount += numIndexes;
	item->vertexCount += numVertexes;

	const int count = VBO_StageCount(shader);
	for (int i = 0; i < count; i++) {
		const renderStage_t *stage = shader->stages[i];
		R_ComputeColors(stage);
		VBO_Copy(stage->vboColorOffset + pushedVertexes * 4, input->colors, numVertexes * 4,
		         stage->vboColorOffset + totalVertexes * 4, "Vertex overflow");
		for (int t = 0; t < NUM_TEXTURE_BUNDLES; t++) {
			if (!(stage->vertexInputs & (VINPUT_TEXCOORD0 << t)))
				continue;
			input->texCoordPtr[t] = input->texCoords;
			R_ComputeTexCoords(t, &stage->bundle[t]);
			VBO_Copy(stage->vboTexOffset[t] + pushedVertexes * 8, input->texCoordPtr[t], numVertexes * 8,
			         stage->vboTexOffset[t] + totalVertexes * 8, "Vertex overflow");
		}
	}
	shader->vboPushedVertexes += numVertexes;
	shader->vboPushedIndexes += numIndexes;
}

// ---- The batch's queue ----------------------------------------------------------------------------------

void VBO_QueueItem(int itemIndex) {
	if (world_vbo.queueLength >= world_vbo.itemCount)
		ri.Error(ERR_DROP, "VBO queue overflow");
	world_vbo.itemQueue[world_vbo.queueLength++] = itemIndex;
}

void VBO_ClearQueue(void) {
	world_vbo.queueLength = 0;
}

void VBO_Flush(void) {
	if (!tess.vboIndex)
		return;
	RB_EndSurface();
	tess.vboIndex = 0;
	RB_BeginSurface(tess.shader, tess.fogNum);
}

void VBO_UnBind(void) {
	tess.vboIndex = 0;
}

// ---- Sorts ---------------------------------------------------------------------------------------------

void qsort_int(int *a, int last) {
	// The smaller side is sorted by recursion and the larger one by the loop, so the depth
	// stays logarithmic whatever the values.
	while (last > 32) {
		const int pivot = a[last / 2];
		int i = 0, j = last;
		while (i <= j) {
			while (a[i] < pivot)
				i++;
			while (a[j] > pivot)
				j--;
			if (i <= j) {
				const int t = a[i];
				a[i] = a[j];
				a[j] = t;
				i++;
				j--;
			}
		}
		// [0, j] and [i, last] remain.
		if (j < last - i) {
			if (j > 0)
				qsort_int(a, j);
			a += i;
			last -= i;
		} else {
			if (i < last)
				qsort_int(a + i, last - i);
			last = j;
		}
	}
	for (int i = 1; i <= last; i++) {
		const int v = a[i];
		int k = i;
		for (; k > 0 && a[k - 1] > v; k--)
			a[k] = a[k - 1];
		a[k] = v;
	}
}

int surfSortFunc(const void *a, const void *b) {
	const worldSurface_t *sa = *(const worldSurface_t *const *)a;
	const worldSurface_t *sb = *(const worldSurface_t *const *)b;
	const uintptr_t x = (uintptr_t)sa->shader, y = (uintptr_t)sb->shader;
	return x < y ? -1 : x > y ? 1 : 0;
}
