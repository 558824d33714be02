// The static world vertex buffer against the fake device of vk_fake.h: the queue's merge
// into ranges and the streamed short-run list, and a build over hand-made world surfaces
// (faces, a triangle soup, a grid larger than a batch, a surface of a shader that does not
// qualify) whose draws must give the device the same triangles as streaming them.
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <map>

#include "renderer/vulkan/tr_vbo.h"
#include "vk_fake.h"
#include "vk_fixture.h"

namespace vktest {
namespace {

std::deque<std::vector<uint64_t>> g_blocks;
void *BlockAlloc(int size, ha_pref) {
	g_blocks.emplace_back((size_t)(size > 0 ? size : 1) / 8 + 1, 0);
	return g_blocks.back().data();
}
// Temporary memory an error may leave allocated, as the engine's hunk would: freed at the
// test's end.
std::map<void *, std::vector<uint64_t>> g_temp;
void *TempAlloc(int size) {
	std::vector<uint64_t> block((size_t)(size > 0 ? size : 1) / 8 + 1, 0);
	void *p = block.data();
	g_temp[p] = std::move(block);
	return p;
}
void TempFree(void *p) {
	g_temp.erase(p);
}

class StaticBuffer : public VulkanTest {
protected:
	void SetUp() override {
		VulkanTest::SetUp();
		vkfake::Start(320, 240, false);
		savedHunk_ = ri.Hunk_Alloc;
		savedTemp_ = ri.Hunk_AllocateTempMemory;
		savedTempFree_ = ri.Hunk_FreeTempMemory;
		ri.Hunk_Alloc = BlockAlloc;
		ri.Hunk_AllocateTempMemory = TempAlloc;
		ri.Hunk_FreeTempMemory = TempFree;
		VBO_Cleanup();
	}
	void TearDown() override {
		VBO_Cleanup();
		ri.Hunk_Alloc = savedHunk_;
		ri.Hunk_AllocateTempMemory = savedTemp_;
		ri.Hunk_FreeTempMemory = savedTempFree_;
		g_blocks.clear();
		g_temp.clear();
		vkfake::Stop();
		VulkanTest::TearDown();
	}
	void Begin() {
		vk_begin_frame(nullptr);
		tess.depthRange = DEPTH_RANGE_NORMAL;
		vk.cmd->depth_range = DEPTH_RANGE_UNSET;
		vkfake::Forget();
	}
	// Items with these index counts, laid out one after another, each index its own number
	// in the buffer (so a copied list tells which items it holds).
	void Items(const std::vector<int> &counts) {
		const int n = (int)counts.size();
		world_vbo.itemCount = n;
		world_vbo.surfaceItems = (vboItem_t *)BlockAlloc((int)sizeof(vboItem_t) * (n + 1), h_low);
		world_vbo.itemQueue = (int *)BlockAlloc((int)sizeof(int) * (n + 1), h_low);
		world_vbo.rangeSize = n + 1;
		world_vbo.ranges = (vboRange_t *)BlockAlloc((int)sizeof(vboRange_t) * (n + 1), h_low);
		int total = 0;
		for (int c : counts)
			total += c;
		world_vbo.softSize = total * 4;
		world_vbo.softIndexes = (byte *)BlockAlloc(total * 4, h_low);
		int first = 0;
		for (int i = 0; i < n; i++) {
			world_vbo.surfaceItems[i + 1] = {first, first * 4, counts[i], counts[i]};
			for (int k = 0; k < counts[i]; k++)
				((uint32_t *)world_vbo.softIndexes)[first + k] = (uint32_t)(first + k);
			first += counts[i];
		}
	}
	void *(*savedHunk_)(int, ha_pref) = nullptr;
	void *(*savedTemp_)(int) = nullptr;
	void (*savedTempFree_)(void *) = nullptr;
};

std::string Ranges() {
	std::string s;
	for (int i = 0; i < world_vbo.rangeCount; i++)
		s += std::to_string(world_vbo.ranges[i].firstIndex) + "+" + std::to_string(world_vbo.ranges[i].indexCount) + " ";
	return s;
}

TEST_F(StaticBuffer, QueuesMergeIntoRangesAndOneStreamedList) {
	const struct {
		const char *what;
		std::vector<int> counts;  // indexes of items 1, 2, ...
		std::vector<int> queue;
		std::string ranges;       // firstIndex+count of each range
		std::vector<int> streamed;  // the items whose indexes the short-run list holds, in order
	} cases[] = {
		// Items 3, 4 and 5 of 200 merge into one range of 600; 9 (100) alone is too short.
		{"the worked example", {10, 10, 200, 200, 200, 10, 10, 10, 100}, {9, 3, 5, 4}, "20+600 ", {9}},
		{"320 indexes are a range", {320}, {1}, "0+320 ", {}},
		{"319 are streamed", {319}, {1}, "", {1}},
		{"short runs form one list", {100, 5, 100, 5}, {3, 1}, "", {1, 3}},
		{"a run is counted whole", {160, 160, 5}, {2, 1}, "0+320 ", {}},
		{"an item queued twice is two runs", {200, 5}, {1, 1}, "", {1, 1}},
		{"twice at 320: two ranges", {320, 1, 1}, {1, 1}, "0+320 0+320 ", {}},
		// Four runs of one item of 320 where the whole map holds 323 indexes: more runs than
		// total / 320 + 1, within one run per item and one more.
		{"a full queue of duplicates", {320, 1, 1, 1}, {1, 1, 1, 1}, "0+320 0+320 0+320 0+320 ", {}},
		{"an empty queue", {4}, {}, "", {}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		VBO_Cleanup();
		Items(c.counts);
		Begin();
		for (int item : c.queue)
			VBO_QueueItem(item);
		VBO_PrepareQueues();
		EXPECT_EQ(Ranges(), c.ranges);
		std::vector<uint32_t> expect;
		for (int item : c.streamed) {
			const vboItem_t &it = world_vbo.surfaceItems[item];
			for (int k = 0; k < it.indexCount; k++)
				expect.push_back((uint32_t)(it.firstIndex + k));
		}
		ASSERT_EQ(world_vbo.runIndexCount, (int)expect.size());
		if (!expect.empty()) {
			const uint32_t *list = (const uint32_t *)(vk.cmd->vertex_buffer_ptr + world_vbo.runOffset);
			EXPECT_EQ(std::vector<uint32_t>(list, list + expect.size()), expect);
		}
		vk_discard_frame();
	}

	// The queue holds one entry an item.
	VBO_Cleanup();
	Items({3, 3});
	VBO_QueueItem(1);
	VBO_QueueItem(2);
	EXPECT_TRUE(VK_RAISES(VBO_QueueItem(1)));
	EXPECT_EQ(rec.errorLevel, ERR_DROP);
	EXPECT_EQ(rec.errorText, "VBO queue overflow");
}

TEST_F(StaticBuffer, SortOrdersAnyInput) {
	std::vector<std::vector<int>> inputs = {{}, {1}, {2, 1}, {5, 5, 5, 5}};
	std::vector<int> big;
	for (int i = 0; i < 1000; i++)
		big.push_back((i * 7919) % 263 - 100);
	inputs.push_back(big);
	std::vector<int> sorted(500, 3);
	for (int i = 0; i < 500; i++)
		sorted[i] = i < 250 ? i : 1000 - i;  // rising then falling
	inputs.push_back(sorted);
	for (std::vector<int> v : inputs) {
		std::vector<int> expect = v;
		std::sort(expect.begin(), expect.end());
		if (!v.empty())
			qsort_int(v.data(), (int)v.size() - 1);
		EXPECT_EQ(v, expect);
	}
}

// ---- A build over world surfaces ------------------------------------------------------------------------

// A face of n points on a fan, its vertex colours and coordinates from its number.
std::vector<uint64_t> Face(int n, float z, int seed) {
	const int indexes = (n - 2) * 3;
	const size_t header = offsetof(surfaceFace_t, points) + sizeof(float[8]) * (size_t)n;
	std::vector<uint64_t> block((header + (size_t)indexes * 4) / 8 + 2, 0);
	surfaceFace_t *f = (surfaceFace_t *)block.data();
	f->surfaceKind = SK_FACE;
	f->plane.normal[2] = 1;
	f->numPoints = n;
	f->numIndices = indexes;
	f->ofsIndices = (int)header;
	for (int i = 0; i < n; i++) {
		float *p = f->points[i];
		const float a = 6.2831853f * (float)i / (float)n;
		p[0] = 10 * cosf(a) + (float)seed * 30;
		p[1] = 10 * sinf(a);
		p[2] = z;
		p[3] = (float)i * 0.25f;
		p[4] = (float)seed;
		p[5] = p[6] = 0.5f;
		const byte color[4] = {(byte)(seed * 40), (byte)(i * 20), 7, 255};
		memcpy(&p[7], color, 4);
	}
	for (int k = 0; k < n - 2; k++) {
		R_FaceIndexes(f)[k * 3] = 0;
		R_FaceIndexes(f)[k * 3 + 1] = k + 1;
		R_FaceIndexes(f)[k * 3 + 2] = k + 2;
	}
	return block;
}

// A grid of width x height control points, every column and row kept at any distance.
std::vector<uint64_t> Grid(int width, int height) {
	const size_t header = offsetof(surfaceGrid_t, verts) + sizeof(worldVertex_t) * (size_t)width * height;
	std::vector<uint64_t> block((header + sizeof(float) * (size_t)(width + height)) / 8 + 2, 0);
	surfaceGrid_t *g = (surfaceGrid_t *)block.data();
	g->surfaceKind = SK_GRID;
	g->width = width;
	g->height = height;
	g->widthLodError = (float *)((byte *)block.data() + header);
	g->heightLodError = g->widthLodError + width;
	for (int r = 0; r < height; r++) {
		for (int c = 0; c < width; c++) {
			worldVertex_t &v = g->verts[r * width + c];
			VectorSet(v.xyz, (float)c, (float)r, -20);
			v.st[0] = (float)c / 8;
			v.st[1] = (float)r / 8;
			VectorSet(v.normal, 0, 0, 1);
			v.color[0] = (byte)c;
			v.color[1] = (byte)r;
			v.color[3] = 255;
		}
	}
	return block;
}

std::vector<uint64_t> Soup() {
	const size_t header = sizeof(surfaceTriangles_t);
	std::vector<uint64_t> block((header + 4 * sizeof(worldVertex_t) + 6 * 4) / 8 + 2, 0);
	surfaceTriangles_t *t = (surfaceTriangles_t *)block.data();
	t->surfaceKind = SK_TRIANGLES;
	t->numVerts = 4;
	t->numIndexes = 6;
	t->verts = (worldVertex_t *)((byte *)block.data() + header);
	t->indexes = (int *)(t->verts + 4);
	const int idx[6] = {0, 1, 2, 2, 1, 3};
	memcpy(t->indexes, idx, sizeof(idx));
	for (int i = 0; i < 4; i++) {
		VectorSet(t->verts[i].xyz, (float)(i & 1) * 5, (float)(i >> 1) * 5, -30);
		t->verts[i].st[0] = (float)i;
		t->verts[i].color[0] = (byte)(100 + i);
		t->verts[i].color[3] = 255;
	}
	return block;
}

// The triangles a device drew, each as its three vertexes' position, colour and first
// texture coordinates, sorted so that draws of the same triangles compare equal.
using Vertex = std::tuple<float, float, float, int, int, int, int, float, float>;
std::vector<std::array<Vertex, 3>> Triangles(const std::vector<vkfake::Draw> &draws) {
	std::vector<std::array<Vertex, 3>> out;
	for (const vkfake::Draw &d : draws) {
		for (size_t i = 0; i + 2 < d.indexes.size(); i += 3) {
			std::array<Vertex, 3> tri;
			for (int k = 0; k < 3; k++) {
				const uint32_t v = d.indexes[i + k];
				if (v >= d.positions.size() || v >= d.colors.size() || v >= d.tc0.size()) {
					ADD_FAILURE() << "index " << v << " outside what the draw reads";
					return out;
				}
				const auto &p = d.positions[v];
				const auto &c = d.colors[v];
				tri[k] = Vertex(p[0], p[1], p[2], c[0], c[1], c[2], c[3], d.tc0[v][0], d.tc0[v][1]);
			}
			out.push_back(tri);
		}
	}
	std::sort(out.begin(), out.end());
	return out;
}

TEST_F(StaticBuffer, BuiltSurfacesDrawTheTrianglesTheyStreamAndOthersStayStreamed) {
	renderShader_t *still = vkfake::Shader("still", tr.whiteImage, 0x100, 3.0f, CGEN_VERTEX, AGEN_VERTEX);
	renderShader_t *waving = vkfake::Shader("waving", tr.whiteImage, 0x100, 3.0f, CGEN_WAVEFORM, AGEN_IDENTITY);
	waving->stages[0]->rgbWave = {0.5f, 0.25f, 0, 1, GF_SIN};

	// Moved in, never copied: the soup and the grid point into their own blocks.
	std::vector<std::vector<uint64_t>> blocks;
	blocks.push_back(Face(4, -10, 1));
	blocks.push_back(Face(3, -10, 2));
	blocks.push_back(Face(6, -12, 3));
	blocks.push_back(Soup());
	blocks.push_back(Grid(33, 33));
	blocks.push_back(Face(5, -14, 4));
	renderShader_t *shaders[] = {still, waving, still, still, still, waving};
	std::vector<worldSurface_t> surfaces(blocks.size());
	for (size_t i = 0; i < blocks.size(); i++) {
		surfaces[i].shader = shaders[i];
		surfaces[i].data = (int *)blocks[i].data();
	}
	auto item = [&](size_t i) {
		const int *kind = (const int *)blocks[i].data();
		if (*kind == SK_FACE)
			return ((const surfaceFace_t *)kind)->vboItemIndex;
		if (*kind == SK_GRID)
			return ((const surfaceGrid_t *)kind)->vboItemIndex;
		return ((const surfaceTriangles_t *)kind)->vboItemIndex;
	};
	const surfaceGrid_t *grid = (const surfaceGrid_t *)blocks[4].data();

	tr.mapLoading = true;
	ASSERT_FALSE(VK_RAISES(R_BuildWorldVBO(surfaces.data(), (int)surfaces.size())));
	tr.mapLoading = false;
	// 33 x 33 vertexes need two batches, the second repeating the boundary row.
	EXPECT_EQ(grid->vboExpectedVertexes, 33 * 33 + 33);
	EXPECT_EQ(grid->vboExpectedIndexes, 32 * 32 * 6);
	const int vertexes = 4 + 6 + 4 + 33 * 34, indexes = 6 + 12 + 6 + 32 * 32 * 6;
	EXPECT_NE(Printed(PRINT_VERBOSE).find("...found 4 VBO surfaces (" + std::to_string(vertexes) + " vertexes, " +
	                                      std::to_string(indexes) + " indexes)\n"),
	          std::string::npos)
	    << Printed();
	EXPECT_EQ(still->vboStatic, 1);
	EXPECT_EQ(waving->vboStatic, 0);
	EXPECT_EQ(item(1), 0);
	EXPECT_EQ(item(5), 0);
	std::vector<int> numbers = {item(0), item(2), item(3), item(4)};
	std::sort(numbers.begin(), numbers.end());
	EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4}));
	EXPECT_EQ(world_vbo.surfaceItems[item(4)].vertexCount, grid->vboExpectedVertexes);
	ASSERT_TRUE(vk.vbo.vertex_buffer);
	EXPECT_EQ(world_vbo.vertexData, nullptr);  // the build buffer went back

	// Every surface of each shader in one batch, once queued and once streamed.
	auto draw = [&](bool allow) {
		Begin();
		vk.renderWidth = 320;
		vk.renderHeight = 240;
		for (renderShader_t *sh : {still, waving}) {
			RB_BeginSurface(sh, 0);
			if (!allow)
				tess.allowVBO = 0;
			for (size_t i = 0; i < surfaces.size(); i++) {
				if (surfaces[i].shader == sh)
					rb_surfaceTable[*surfaces[i].data](surfaces[i].data);
			}
			RB_EndSurface();
		}
		std::vector<vkfake::Draw> draws = vkfake::state.draws;
		vk_end_frame();
		return draws;
	};
	const std::vector<vkfake::Draw> queued = draw(true), streamed = draw(false);
	EXPECT_EQ(Triangles(queued), Triangles(streamed));
	EXPECT_EQ(Triangles(queued).size(), (size_t)(indexes + 3 + 9) / 3);
	// The still shader's items are one run, drawn from the buffer in one range.
	int fromBuffer = 0;
	for (const vkfake::Draw &d : queued)
		fromBuffer += d.count == (uint32_t)indexes;
	EXPECT_EQ(fromBuffer, 1);

	// A face lit by a dynamic light is streamed, after the pending queued batch is drawn.
	Begin();
	RB_BeginSurface(still, 0);
	rb_surfaceTable[SK_FACE](surfaces[0].data);
	EXPECT_NE(tess.vboIndex, 0);
	surfaceFace_t *face = (surfaceFace_t *)blocks[2].data();
	face->dlightBits = 1;
	const size_t before = vkfake::state.draws.size();
	rb_surfaceTable[SK_FACE](face);
	EXPECT_GT(vkfake::state.draws.size(), before);  // the queued item was drawn
	EXPECT_EQ(tess.vboIndex, 0);
	EXPECT_EQ(tess.numVertexes, 6);
	face->dlightBits = 0;
	vk_discard_frame();
}

// The grid handler after the estimate was taken: the grid's inner column no longer kept.
surfaceHandler_t g_gridHandler;
void ChangingGrid(void *surface) {
	((surfaceGrid_t *)surface)->widthLodError[1] = 1000;
	g_gridHandler(surface);
}

TEST_F(StaticBuffer, NothingToBuildAndTheSwitches) {
	renderShader_t *waving = vkfake::Shader("waving", tr.whiteImage, 0x100, 3.0f, CGEN_WAVEFORM, AGEN_IDENTITY);
	renderShader_t *still = vkfake::Shader("still", tr.whiteImage, 0x100, 3.0f, CGEN_VERTEX, AGEN_VERTEX);
	std::vector<uint64_t> a = Face(4, -10, 1), b = Face(4, -10, 2);
	worldSurface_t surfaces[2] = {};
	surfaces[0].shader = waving;
	surfaces[0].data = (int *)a.data();
	surfaces[1].shader = still;
	surfaces[1].data = (int *)b.data();

	// No qualifying surface: the message, no device buffer.
	R_BuildWorldVBO(surfaces, 1);
	EXPECT_NE(Printed(PRINT_VERBOSE).find("...no static surfaces for VBO\n"), std::string::npos);
	EXPECT_FALSE(vk.vbo.vertex_buffer);

	// r_vbo 0: nothing printed, no item.
	rec.prints.clear();
	vkfake::SetCvar("r_vbo", "0");
	R_BuildWorldVBO(surfaces, 2);
	EXPECT_EQ(Printed(), "");
	EXPECT_EQ(((surfaceFace_t *)b.data())->vboItemIndex, 0);
	vkfake::SetCvar("r_vbo", "1");

	// Too few texture units.
	glConfig.numTextureUnits = 2;
	R_BuildWorldVBO(surfaces, 2);
	EXPECT_EQ(Printed(PRINT_WARNING), "... not enough texture units for VBO\n");
	EXPECT_EQ(((surfaceFace_t *)b.data())->vboItemIndex, 0);
	glConfig.numTextureUnits = 8;

	// A grid whose tessellation differs from its estimate is refused.
	std::vector<uint64_t> g = Grid(3, 3);
	surfaces[1].data = (int *)g.data();
	g_gridHandler = rb_surfaceTable[SK_GRID];
	rb_surfaceTable[SK_GRID] = ChangingGrid;
	tr.mapLoading = true;
	const bool raised = VK_RAISES(R_BuildWorldVBO(surfaces, 2));
	tr.mapLoading = false;
	rb_surfaceTable[SK_GRID] = g_gridHandler;
	EXPECT_TRUE(raised);
	EXPECT_EQ(rec.errorLevel, ERR_DROP);
	EXPECT_EQ(rec.errorText, "Unexpected grid vertexes/indexes count");
}

}  // namespace
}  // namespace vktest
