// tr_vbo.cpp: the shared part of the static world vertex buffer: which shaders qualify,
// the per-batch item queue the surface handlers fill and its merge into runs, and the two
// sorts. Built once into the shared back-end library; the build is in tr_vbo_build.cpp,
// and each library uploads it and draws the runs its own way.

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

void VBO_GatherRuns(void (*shortItem)(const vboItem_t &item)) {
	worldVBO_t &w = world_vbo;
	const int n = w.queueLength;
	w.rangeCount = 0;
	if (!w.itemQueue || !w.surfaceItems)
		return;
	w.itemQueue[n] = 0;
	if (n > 1)
		qsort_int(w.itemQueue, n - 1);
	for (int i = 0; i < n;) {
		// A run: each entry the previous one + 1 (an item queued twice starts a new run).
		int j = i;
		int indexes = w.surfaceItems[w.itemQueue[i]].indexCount;
		while (j + 1 < n && w.itemQueue[j + 1] == w.itemQueue[j] + 1) {
			j++;
			indexes += w.surfaceItems[w.itemQueue[j]].indexCount;
		}
		if (indexes < VBO_MIN_RANGE_INDEXES) {
			for (int k = i; k <= j; k++)
				shortItem(w.surfaceItems[w.itemQueue[k]]);
		} else if (w.rangeCount < w.rangeSize) {
			const vboItem_t &first = w.surfaceItems[w.itemQueue[i]];
			const vboItem_t &last = w.surfaceItems[w.itemQueue[j]];
			w.ranges[w.rangeCount++] = {first.firstIndex, last.firstIndex + last.indexCount - first.firstIndex};
		}
		i = j + 1;
	}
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
