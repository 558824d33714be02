// The renderer front end's main view: RE_RenderScene to the queued draw-view record
// (leaf marking, the tree walk, culls, keys, entity surfaces, the radix sort) on a map of
// about 20,000 visible faces (a field of 82 x 82 pillars seen from a corner, in a few
// hundred leaves) with 500
// sprites, against std::sort of as many 16-byte draw-surface entries by their keys. Also
// the radix sort alone against std::sort at three sizes, and the per-view time of the
// sample arena. The front end runs over the tests' image host (no library, no window).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_ratio.h"
#include "image_host.h"

namespace {

constexpr int kPillars = 82;
constexpr int kSprites = 500;

std::string g_folder;

std::string ReadFile(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	std::ostringstream s;
	s << in.rdbuf();
	return s.str();
}

// Writes a map with the map writer; its bytes.
std::string MakeMap(const std::string &name, const std::string &desc) {
	const std::string descPath = g_folder + "/" + name + ".txt", out = g_folder + "/" + name + ".bsp";
	std::ofstream(descPath) << desc;
	const std::string cmd = std::string(LF_PYTHON) + " '" + LF_MAKE_MAP + "' '" + out + "' '" + descPath + "'";
	if (std::system(cmd.c_str()) != 0) {
		std::fprintf(stderr, "make_map.py failed: %s\n", cmd.c_str());
		std::exit(1);
	}
	return ReadFile(out);
}

// 82 x 82 detail pillars (not cutting the tree) over a floor cut into 16 x 16 cells by
// thin solid posts: a few hundred leaves, each listing the pillars it touches.
std::string PillarField(void) {
	std::ostringstream d;
	const int size = kPillars * 64;
	d << "brush -16 -16 -16 " << size + 16 << " " << size + 16 << " 0\n";
	for (int i = 1; i < 16; i++) {
		for (int j = 1; j < 16; j++) {
			const int x = i * size / 16, y = j * size / 16;
			d << "brush " << x << " " << y << " 0 " << x + 2 << " " << y + 2 << " 2\n";
		}
	}
	for (int i = 0; i < kPillars; i++) {
		for (int j = 0; j < kPillars; j++)
			d << "brush " << i * 64 + 28 << " " << j * 64 + 28 << " 0 " << i * 64 + 36 << " " << j * 64 + 36
			  << " 64 detail=1\n";
	}
	d << "region 0 0 0 " << size << " " << size << " 128 cluster=0 area=0\n";
	return d.str();
}

frameData_t *g_frame;

int NoMilliseconds(void) {
	return 0;
}

// A registration over one map, with the per-frame block the renderer's start-up makes.
void Load(const std::string &bytes) {
	ihost::state.folder.clear();
	ihost::state.memory = {{"maps/b.bsp", bytes}};
	ihost::Start();
	ihost::StartImages();
	tr.registered = true;
	R_InitShaders();
	R_ModelInit();
	if (IMAGE_RAISES(RE_LoadWorldMap("maps/b.bsp"))) {
		std::fprintf(stderr, "the map did not load: %s\n", ihost::state.errorText.c_str());
		std::exit(1);
	}
	if (!g_frame)
		g_frame = (frameData_t *)calloc(1, sizeof(frameData_t));
	backEndData = g_frame;
	glConfig.vidWidth = 640;
	glConfig.vidHeight = 480;
	tr.viewCluster = -1;
	if (!ri.Milliseconds)
		ri.Milliseconds = NoMilliseconds;
}

refdef_t g_view;
int g_lastDrawSurfs;

void RenderOne(void) {
	R_InitNextFrame();
	RE_ClearScene();
	for (int i = 0; i < kSprites; i++) {
		refEntity_t ent = {};
		ent.reType = RT_SPRITE;
		VectorSet(ent.origin, 100.0f + (float)(i % 25) * 150, 100.0f + (float)(i / 25) * 150, 32);
		ent.radius = 8;
		RE_AddRefEntityToScene(&ent, false);
	}
	RE_RenderScene(&g_view, 1);
	g_lastDrawSurfs = tr.refdef.numDrawSurfs;
}

refdef_t ViewFrom(float x, float y, float z, float yaw) {
	refdef_t fd = {};
	fd.width = 640;
	fd.height = 480;
	fd.fov_x = 90;
	fd.fov_y = 73.74f;
	VectorSet(fd.vieworg, x, y, z);
	const float r = DEG2RAD(yaw);
	VectorSet(fd.viewaxis[0], cosf(r), sinf(r), 0);
	VectorSet(fd.viewaxis[1], -sinf(r), cosf(r), 0);
	VectorSet(fd.viewaxis[2], 0, 0, 1);
	return fd;
}

void BM_FieldView(benchmark::State &state) {
	Load(MakeMap("field", PillarField()));
	g_view = ViewFrom(2, 2, 100, 45);
	for (auto _ : state)
		RenderOne();
	state.counters["draw_surfaces"] = g_lastDrawSurfs;
	state.counters["leaves"] = s_worldData.numNodes - s_worldData.numDecisionNodes;
}

void BM_ArenaView(benchmark::State &state) {
	Load(MakeMap("arena", ReadFile(std::string(LF_SOURCE_DIR) + "/sample/maps/arena.map")));
	g_view = ViewFrom(64, 64, 32, 17.7f);
	for (auto _ : state)
		RenderOne();
	state.counters["draw_surfaces"] = g_lastDrawSurfs;
}

std::vector<drawSurfEntry_t> RandomEntries(int n) {
	std::mt19937 rng(1234);
	std::vector<drawSurfEntry_t> v((size_t)n);
	for (drawSurfEntry_t &e : v) {
		e.sort = (unsigned)rng();
		e.surface = nullptr;
	}
	return v;
}

// Both sorts start from a copy of the same unsorted entries each time.
void BM_StdSort(benchmark::State &state) {
	const std::vector<drawSurfEntry_t> source = RandomEntries((int)state.range(0));
	std::vector<drawSurfEntry_t> work(source.size());
	for (auto _ : state) {
		std::copy(source.begin(), source.end(), work.begin());
		std::sort(work.begin(), work.end(),
		          [](const drawSurfEntry_t &a, const drawSurfEntry_t &b) { return a.sort < b.sort; });
		benchmark::DoNotOptimize(work.data());
	}
}

void BM_RadixSort(benchmark::State &state) {
	const std::vector<drawSurfEntry_t> source = RandomEntries((int)state.range(0));
	std::vector<drawSurfEntry_t> work(source.size());
	for (auto _ : state) {
		std::copy(source.begin(), source.end(), work.begin());
		R_RadixSort(work.data(), (int)work.size());
		benchmark::DoNotOptimize(work.data());
	}
}

}  // namespace

BENCHMARK(BM_FieldView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArenaView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSort)->Arg(8192)->Arg(32768)->Arg(131072)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RadixSort)->Arg(8192)->Arg(32768)->Arg(131072)->Unit(benchmark::kMicrosecond);
// The reference of the goal: std::sort of as many entries as the field's view has.
static int g_viewEntries = 0;
static void BM_StdSortViewSize(benchmark::State &state) {
	BM_StdSort(state);
}

int main(int argc, char **argv) {
	static_assert(sizeof(drawSurfEntry_t) == 16, "16-byte entries");
	g_folder = (std::filesystem::temp_directory_path() / ("lf-bench-frontend-" + std::to_string(getpid()))).string();
	std::filesystem::create_directories(g_folder);
	// The field's view size first, so that the reference sorts as many entries.
	Load(MakeMap("field", PillarField()));
	g_view = ViewFrom(2, 2, 100, 45);
	RenderOne();
	g_viewEntries = g_lastDrawSurfs;
	benchmark::RegisterBenchmark("BM_StdSortViewSize", BM_StdSortViewSize)->Arg(g_viewEntries)->Unit(benchmark::kMicrosecond);

	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	auto &t = reporter.nsPerIter;
	const std::string ref = "BM_StdSortViewSize/" + std::to_string(g_viewEntries);
	if (t.count("BM_FieldView") && t.count(ref))
		std::printf("\nmain view of %d draw surfaces (%d sprites): %.1f us, std::sort of as many entries %.1f us: "
		            "%.2f x the sort (goal: at most 1.5)\n",
		            g_viewEntries, kSprites, t["BM_FieldView"] / 1e3, t[ref] / 1e3, t["BM_FieldView"] / t[ref]);
	for (int n : {8192, 32768, 131072}) {
		const std::string a = "BM_RadixSort/" + std::to_string(n), b = "BM_StdSort/" + std::to_string(n);
		if (t.count(a) && t.count(b))
			std::printf("radix sort of %d entries: %.2f x std::sort\n", n, t[a] / t[b]);
	}
	if (t.count("BM_ArenaView"))
		std::printf("arena view: %.1f us\n", t["BM_ArenaView"] / 1e3);
	benchmark::Shutdown();
	std::error_code ec;
	std::filesystem::remove_all(g_folder, ec);
	return 0;
}
