// Fuzzes the static world vertex buffer and the sky's clipper on the made-up device of the
// renderer tests (vk_fake: no driver). Each input makes world surfaces of any kind the
// loader passes on (faces, grids up to the loader's 65 x 65, triangle soups, and records
// of other kinds), with any positions, coordinates and colours and indexes within their
// vertexes, over static and changing shaders; builds the buffer; then queues random items
// (duplicates and too many included), merges the queue and draws batches through the
// surface handlers. Last, polygons of any size and any floats (NaN, infinities, huge and
// degenerate points) go through ClipSkyPolygon and the sides' grids are built.
//
// Only drop errors may come of an input; ranges must lie inside their shader's indexes,
// the streamed list must hold exactly the short runs, and every draw must read indexes
// the device holds.
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "renderer/vulkan/tr_sky.h"
#include "renderer/vulkan/tr_vbo.h"
#include "vk_fake.h"

namespace {

jmp_buf g_inputFrame;
bool g_inInput;

void FuzzPrintf(int, const char *, ...) {
}

[[noreturn]] void FuzzError(int level, const char *fmt, ...) {
	char msg[1024];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(msg, sizeof(msg), fmt, ap);
	va_end(ap);
	if (g_inInput && level == ERR_DROP)
		longjmp(g_inputFrame, 1);
	fprintf(stderr, "renderer error %i: %s\n", level, msg);
	abort();
}

[[noreturn]] void Fail(const char *what) {
	fprintf(stderr, "%s\n", what);
	abort();
}

// The map's hunk and temporary memory, freed after each input.
std::deque<std::vector<uint64_t>> g_blocks;
void *BlockAlloc(int size) {
	g_blocks.emplace_back((size_t)(size > 0 ? size : 1) / 8 + 1, 0);
	return g_blocks.back().data();
}
void *HunkAlloc(int size, ha_pref) {
	return BlockAlloc(size);
}
void TempFree(void *) {
}

struct Reader {
	const uint8_t *data;
	size_t size, pos;
	bool More() const { return pos < size; }
	uint32_t Byte() { return pos < size ? data[pos++] : 0; }
	uint32_t Word() {
		uint32_t w = 0;
		for (int i = 0; i < 4; i++)
			w |= Byte() << (8 * i);
		return w;
	}
	float Float() {
		const uint32_t kind = Byte();
		if (kind & 0x80) {
			const uint32_t w = Word();
			float f;
			memcpy(&f, &w, sizeof(f));
			return f;
		}
		return (float)(int8_t)Byte() * (kind & 0x40 ? 64.0f : 1.0f);
	}
};

constexpr int kShaders = 4;

void RandomVertex(Reader &in, worldVertex_t &v) {
	for (float &f : v.xyz)
		f = in.Float();
	v.st[0] = in.Float();
	v.st[1] = in.Float();
	v.lightmap[0] = v.lightmap[1] = 0.5f;
	VectorSet(v.normal, 0, 0, 1);
	const uint32_t c = in.Word();
	memcpy(v.color, &c, 4);
}

// One world surface's record in a block of the map's memory.
int *RandomSurface(Reader &in) {
	switch (in.Byte() % 5) {
	case 0: {
		const int points = 3 + (int)(in.Byte() % (MAX_FACE_POINTS - 2));
		const int indexes = 3 * (int)(1 + in.Byte() % 126);
		const int header = (int)offsetof(surfaceFace_t, points) + (int)sizeof(float[8]) * points;
		surfaceFace_t *f = (surfaceFace_t *)BlockAlloc(header + indexes * 4);
		f->surfaceKind = SK_FACE;
		f->plane.normal[2] = 1;
		f->numPoints = points;
		f->numIndices = indexes;
		f->ofsIndices = header;
		f->dlightBits = in.Byte() % 8 == 0;
		for (int i = 0; i < points; i++) {
			for (int k = 0; k < 7; k++)
				f->points[i][k] = in.Float();
			const uint32_t c = in.Word();
			memcpy(&f->points[i][7], &c, 4);
		}
		for (int i = 0; i < indexes; i++)
			R_FaceIndexes(f)[i] = (int)(in.Byte() % (uint32_t)points);
		return (int *)f;
	}
	case 1: {
		const int width = 2 + (int)(in.Byte() % 64), height = 2 + (int)(in.Byte() % 64);
		const int header = (int)offsetof(surfaceGrid_t, verts) + (int)sizeof(worldVertex_t) * width * height;
		surfaceGrid_t *g = (surfaceGrid_t *)BlockAlloc(header + (int)sizeof(float) * (width + height));
		g->surfaceKind = SK_GRID;
		g->width = width;
		g->height = height;
		g->widthLodError = (float *)((byte *)g + header);
		g->heightLodError = g->widthLodError + width;
		for (int i = 0; i < width + height; i++)
			g->widthLodError[i] = in.Byte() & 1 ? in.Float() : 0.0f;
		for (int i = 0; i < width * height; i++)
			RandomVertex(in, g->verts[i]);
		return (int *)g;
	}
	case 2: {
		const int verts = 1 + (int)(in.Byte() % 200), indexes = (int)(in.Byte() % 100) * 3;
		surfaceTriangles_t *t = (surfaceTriangles_t *)BlockAlloc((int)sizeof(surfaceTriangles_t) +
		                                                         verts * (int)sizeof(worldVertex_t) + indexes * 4);
		t->surfaceKind = SK_TRIANGLES;
		t->numVerts = verts;
		t->numIndexes = indexes;
		t->verts = (worldVertex_t *)(t + 1);
		t->indexes = (int *)(t->verts + verts);
		for (int i = 0; i < verts; i++)
			RandomVertex(in, t->verts[i]);
		for (int i = 0; i < indexes; i++)
			t->indexes[i] = (int)(in.Byte() % (uint32_t)verts);
		return (int *)t;
	}
	case 3: {
		int *skip = (int *)BlockAlloc(16);
		*skip = SK_SKIP;
		return skip;
	}
	default: {
		int *flare = (int *)BlockAlloc((int)sizeof(surfaceFlare_t));
		*flare = SK_FLARE;
		return flare;
	}
	}
}

int ItemOf(const int *record) {
	switch (*record) {
	case SK_FACE: return ((const surfaceFace_t *)record)->vboItemIndex;
	case SK_GRID: return ((const surfaceGrid_t *)record)->vboItemIndex;
	case SK_TRIANGLES: return ((const surfaceTriangles_t *)record)->vboItemIndex;
	default: return 0;
	}
}

void CheckRanges(const renderShader_t *shader) {
	const worldVBO_t &w = world_vbo;
	if (w.rangeCount > w.rangeSize)
		Fail("more ranges than their room");
	for (int i = 0; i < w.rangeCount; i++) {
		const vboRange_t &r = w.ranges[i];
		if (r.firstIndex < 0 || r.indexCount < VBO_MIN_RANGE_INDEXES ||
		    r.firstIndex + r.indexCount > shader->vboTotalIndexes)
			Fail("a range outside its shader's indexes");
	}
	int expect = 0;
	const int n = w.queueLength;
	for (int i = 0; i < n;) {
		int j = i, total = w.surfaceItems[w.itemQueue[i]].indexCount;
		while (j + 1 < n && w.itemQueue[j + 1] == w.itemQueue[j] + 1)
			total += w.surfaceItems[w.itemQueue[++j]].indexCount;
		if (total < VBO_MIN_RANGE_INDEXES)
			expect += total;
		i = j + 1;
	}
	if (w.runIndexCount != expect && !vk.geometry_buffer_size_new)
		Fail("the streamed list is not the short runs");
}

void FuzzStaticBuffer(Reader &in) {
	renderShader_t *shaders[kShaders] = {
		vkfake::Shader("still", tr.whiteImage, 0x100, 3.0f, CGEN_VERTEX, AGEN_VERTEX),
		vkfake::Shader("const", tr.whiteImage, 0x100, 3.0f, CGEN_CONST, AGEN_CONST),
		vkfake::Shader("identity", tr.whiteImage, 0x100, 3.0f, CGEN_IDENTITY, AGEN_IDENTITY),
		vkfake::Shader("waving", tr.whiteImage, 0x100, 3.0f, CGEN_WAVEFORM, AGEN_IDENTITY),
	};
	shaders[3]->stages[0]->rgbWave = {0.5f, 0.5f, 0, 1, GF_SIN};
	const int count = (int)(in.Byte() % 24);
	std::vector<worldSurface_t> surfaces((size_t)count + 1);
	for (int i = 0; i < count; i++) {
		surfaces[i].shader = shaders[in.Byte() % kShaders];
		surfaces[i].data = RandomSurface(in);
	}
	vkfake::SetCvar("r_lodCurveError", in.Byte() & 1 ? "250" : "-1");
	tr.mapLoading = true;
	const bool built = !setjmp(g_inputFrame);
	if (built)
		R_BuildWorldVBO(surfaces.data(), count);
	tr.mapLoading = false;
	if (!built || !world_vbo.itemCount)
		return;

	// Batches of each shader: random queues merged, and the surfaces drawn as a view would.
	for (int rounds = 0; rounds < 4 && in.More(); rounds++) {
		renderShader_t *shader = shaders[in.Byte() % kShaders];
		vk_begin_frame(nullptr);
		vk.cmd->depth_range = DEPTH_RANGE_UNSET;
		vk.renderWidth = 320;
		vk.renderHeight = 240;
		vkfake::Forget();
		if (!setjmp(g_inputFrame)) {
			VBO_ClearQueue();
			const int queued = (int)(in.Byte() % (uint32_t)(world_vbo.itemCount + 2));
			for (int i = 0; i < queued; i++)
				VBO_QueueItem(1 + (int)(in.Byte() % (uint32_t)world_vbo.itemCount));
			if (shader->vboStatic) {
				// Only this shader's items: what the sort keys give a batch.
				int kept = 0;
				for (int i = 0; i < world_vbo.queueLength; i++) {
					const int item = world_vbo.itemQueue[i];
					for (int s = 0; s < count; s++) {
						if (surfaces[s].shader == shader && ItemOf(surfaces[s].data) == item) {
							world_vbo.itemQueue[kept++] = item;
							break;
						}
					}
				}
				world_vbo.queueLength = kept;
				VBO_PrepareQueues();
				CheckRanges(shader);
			}
			RB_BeginSurface(shader, 0);
			for (int s = 0; s < count; s++) {
				if (surfaces[s].shader == shader && (in.Byte() & 3))
					rb_surfaceTable[*surfaces[s].data](surfaces[s].data);
			}
			RB_EndSurface();
			for (const vkfake::Draw &d : vkfake::state.draws) {
				if (d.indexed && d.indexes.size() != d.count)
					Fail("a draw reads indexes the device does not hold");
			}
		}
		vk_discard_frame();
		tess.numIndexes = tess.numVertexes = 0;
		tess.vboIndex = 0;
	}
}

void FuzzSky(Reader &in) {
	backEnd.viewParams.zFar = in.Byte() & 1 ? in.Float() : 4096.0f;
	for (int polygons = 0; polygons < 8 && in.More(); polygons++) {
		const int n = (int)(in.Byte() % 70);
		vec3_t points[70];
		for (int i = 0; i < n; i++) {
			for (float &f : points[i])
				f = in.Float();
		}
		for (int i = 0; i < 6; i++) {
			sky_mins[0][i] = sky_mins[1][i] = 9999;
			sky_maxs[0][i] = sky_maxs[1][i] = -9999;
		}
		const bool refused = setjmp(g_inputFrame) != 0;
		if (!refused)
			ClipSkyPolygon(n, points, (int)(in.Byte() % 7));
		else if (n <= MAX_SKY_CLIP_VERTS - 12)
			Fail("a small polygon was refused");
		tess.numIndexes = tess.numVertexes = 0;
		for (int side = 0; side < 6; side++) {
			int mins[2], maxs[2];
			if (!R_SkyGridRange(side, mins, maxs))
				continue;
			for (int k = 0; k < 2; k++) {
				if (mins[k] < -HALF_SKY_SUBDIVISIONS || maxs[k] > HALF_SKY_SUBDIVISIONS || mins[k] > maxs[k])
					Fail("a grid range outside the face");
			}
			FillSkySide(mins, maxs, s_skyTexCoords);
		}
		if (tess.numVertexes > 6 * 81 || tess.numIndexes > 6 * 384)
			Fail("the sides passed their room");
	}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	ri.Printf = FuzzPrintf;
	ri.Error = FuzzError;
	Reader in = {data, size, 0};
	vkfake::Start(320, 240, false, 256 * 1024);
	ri.Hunk_Alloc = HunkAlloc;
	ri.Hunk_AllocateTempMemory = BlockAlloc;
	ri.Hunk_FreeTempMemory = TempFree;
	VBO_Cleanup();
	g_inInput = true;
	FuzzStaticBuffer(in);
	FuzzSky(in);
	g_inInput = false;
	VBO_Cleanup();
	vk_release_vbo();
	vkfake::Stop();
	g_blocks.clear();
	return 0;
}
