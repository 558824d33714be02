// Traces per second through the clip map's tree on writer-made maps of about 100, 1,000
// and 10,000 box brushes, and on a patch-heavy map (curved patches of 3 x 3 to 9 x 9
// control points among boxes), for points, boxes and capsules, and against the temporary
// capsule. Every map holds its brushes and patches twice: in the world (reached through
// the tree) and in inline model 1, whose one leaf lists them all, so that the same sweep
// against model 1 is the brute-force loop over every brush and patch (bounds test, then
// the sweep). Each benchmark times the tree and reports "tree_gain", the brute-force time
// per trace measured in the same run over the same segments divided by the tree's.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "collision/cm_local.h"
#include "collision/cm_patch.h"
#include "core/common.h"
#include "filesystem/files.h"
#include "platform/sys.h"

extern char **environ;

namespace {

constexpr int kSizes[] = {100, 1000, 10000, 300};  // brushes; the last map is the patch map
constexpr int kMaps = 4;
constexpr int kPatchMap = 3;
constexpr int kPatches = 300;
constexpr int kSegments = 512;

std::string g_root;
int g_loaded = -1;

struct segment_t {
	vec3_t start, end;
};
std::vector<segment_t> g_segments[kMaps];

// Scattered boxes of 8..64 units in a cube that keeps them a few per cent of its volume.
std::string Description(int count, unsigned seed) {
	std::mt19937 rng(seed);
	const int side = (int)(128 * std::cbrt((double)count));
	std::uniform_int_distribution<int> pos(0, side), size(8, 64);
	std::string world, model;
	for (int i = 0; i < count; i++) {
		const int x = pos(rng), y = pos(rng), z = pos(rng);
		const std::string box = std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " " +
		                        std::to_string(x + size(rng)) + " " + std::to_string(y + size(rng)) + " " +
		                        std::to_string(z + size(rng));
		world += "brush " + box + "\n";
		model += "brush " + box + " model=1\n";
	}
	return "nofaces\n" + world + model;
}

// Curved patches over a height field: control points on a lattice of 16..48 units with
// heights up to 48 off their base, so each patch subdivides into a few dozen facets.
std::string PatchDescription(unsigned seed) {
	std::mt19937 rng(seed);
	const int side = (int)(128 * std::cbrt((double)kPatches));
	std::uniform_int_distribution<int> pos(0, side), spacing(16, 48), lift(-48, 48), size(0, 3);
	static const int sizes[] = {3, 5, 7, 9};
	std::string world, model;
	for (int i = 0; i < kPatches; i++) {
		const int w = sizes[size(rng)], h = sizes[size(rng)];
		const int x = pos(rng), y = pos(rng), z = pos(rng), sx = spacing(rng), sy = spacing(rng);
		std::string grid = "grid " + std::to_string(w) + " " + std::to_string(h);
		for (int j = 0; j < h; j++)
			for (int k = 0; k < w; k++)
				grid += " " + std::to_string(x + sx * k) + " " + std::to_string(y + sy * j) + " " +
				        std::to_string(z + lift(rng));
		world += grid + "\n";
		model += grid + " model=1\n";
	}
	return Description(kSizes[kPatchMap], seed + 1) + world + model;
}

void WriteMap(int index) {
	const std::string desc = g_root + "/map" + std::to_string(index) + ".txt";
	FILE *f = fopen(desc.c_str(), "wb");
	const std::string text = index == kPatchMap ? PatchDescription(4321) : Description(kSizes[index], 1234 + index);
	fwrite(text.data(), 1, text.size(), f);
	fclose(f);
	// The map writer beside this source: <source>/tools/make_map.py.
	std::string source = __FILE__;
	source = source.substr(0, source.rfind('/'));
	source = source.substr(0, source.rfind('/'));
	std::string args[] = {"python3", source + "/tools/make_map.py",
	                      g_root + "/base/maps/bench" + std::to_string(index) + ".bsp", desc};
	char *argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
	pid_t pid;
	int status = 0;
	if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) < 0 ||
	    !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		abort();
}

void Setup() {
	static bool done;
	if (done)
		return;
	done = true;
	com_dedicatedProgram = true;
	static char sink[65536];
	Com_BeginRedirect(sink, sizeof(sink), [](const char *) {});
	Z_InitSmallZoneMemory();
	Cvar_Init();
	Cbuf_Init();
	constexpr int zoneBytes = 32 * 1024 * 1024;
	Z_InitMemory((byte *)calloc(zoneBytes, 1), zoneBytes);
	Cmd_Init();
	com_developer = Cvar_Get("developer", "0", CVAR_TEMP);
	constexpr int hunkBytes = 256 * 1024 * 1024;
	Hunk_InitMemory((byte *)calloc(hunkBytes, 1), hunkBytes);
	Hunk_Clear();

	char dir[] = "/tmp/lf_bench_cm_XXXXXX";
	if (!mkdtemp(dir))
		abort();
	g_root = dir;
	atexit([] {
		std::error_code ec;
		std::filesystem::remove_all(g_root, ec);
	});
	Sys_Mkdir((g_root + "/base").c_str());
	Sys_Mkdir((g_root + "/base/maps").c_str());
	FILE *f = fopen((g_root + "/base/default.cfg").c_str(), "wb");
	fputs("// defaults\n", f);
	fclose(f);
	Cvar_Get("fs_basePath", "", CVAR_INIT);
	Cvar_Get("fs_homePath", "", CVAR_INIT);
	Cvar_Set2("fs_basePath", g_root.c_str(), true);
	Cvar_Set2("fs_homePath", g_root.c_str(), true);
	FS_Restart(0);
	for (int i = 0; i < kMaps; i++)
		WriteMap(i);
}

// Loads map `index` (once; a benchmark of another size loads its own), and makes its
// segments: random starts in the world, 256 units long in a random direction.
void Use(int index) {
	Setup();
	if (g_loaded == index)
		return;
	Hunk_Clear();
	CM_ClearMap();
	com_recoveryPointSet = true;
	if (setjmp(abortframe))
		abort();
	int checksum;
	CM_LoadMap(("maps/bench" + std::to_string(index) + ".bsp").c_str(), false, &checksum, nullptr);
	com_recoveryPointSet = false;
	g_loaded = index;
	if (!g_segments[index].empty())
		return;
	vec3_t mins, maxs;
	CM_ModelBounds(0, mins, maxs);
	std::mt19937 rng(99);
	std::uniform_real_distribution<float> unit(0, 1), dir(-1, 1);
	for (int i = 0; i < kSegments; i++) {
		segment_t s;
		vec3_t d;
		for (int j = 0; j < 3; j++) {
			s.start[j] = mins[j] + unit(rng) * (maxs[j] - mins[j]);
			d[j] = dir(rng);
		}
		VectorNormalize(d);
		VectorMA(s.start, 256, d, s.end);
		g_segments[index].push_back(s);
	}
}

enum shape_t { SHAPE_POINT, SHAPE_BOX, SHAPE_CAPSULE };

void RunTraces(shape_t shape, int index, clipHandle_t model, int count) {
	static const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
	const bool sized = shape != SHAPE_POINT;
	for (int i = 0; i < count; i++) {
		const segment_t &s = g_segments[index][i % kSegments];
		trace_t tr;
		CM_BoxTrace(&tr, s.start, s.end, sized ? mins : nullptr, sized ? maxs : nullptr, model, CONTENTS_SOLID,
		            shape == SHAPE_CAPSULE);
		benchmark::DoNotOptimize(tr.fraction);
	}
}

void BM_CmTrace(benchmark::State &state) {
	const shape_t shape = (shape_t)state.range(0);
	const int index = (int)state.range(1);
	Use(index);
	int64_t traces = 0;
	for (auto _ : state) {
		RunTraces(shape, index, 0, kSegments);
		traces += kSegments;
	}
	state.SetItemsProcessed(traces);

	// The reference, in the same run: tree again, then every brush, over the same segments.
	using clock = std::chrono::steady_clock;
	const int passes = index == 2 ? 1 : 4;
	const int patchSweeps = c_patch_traces;
	auto t0 = clock::now();
	RunTraces(shape, index, 0, kSegments * passes);
	auto t1 = clock::now();
	// Patches the tree's traces swept, per trace: how much of the work is patch work.
	state.counters["patch_sweeps"] = (double)(c_patch_traces - patchSweeps) / (kSegments * passes);
	RunTraces(shape, index, 1, kSegments * passes);
	auto t2 = clock::now();
	const double tree = std::chrono::duration<double>(t1 - t0).count();
	const double brute = std::chrono::duration<double>(t2 - t1).count();
	state.counters["brushes"] = kSizes[index];
	state.counters["patches"] = index == kPatchMap ? kPatches : 0;
	int patches = 0, facets = 0;
	for (int i = 0; i < cm.numSurfaces; i++)
		if (cm.surfaces[i] && cm.surfaces[i]->pc) {
			patches++;
			facets += cm.surfaces[i]->pc->numFacets;
		}
	state.counters["facets_per_patch"] = patches ? (double)facets / patches : 0;
	state.counters["tree_gain"] = tree > 0 ? brute / tree : 0;
}

void Args(benchmark::internal::Benchmark *b) {
	b->ArgNames({"shape", "map"});
	for (int shape = 0; shape < 3; shape++)
		for (int index = 0; index < kMaps; index++)
			b->Args({shape, index});
}

// ---- Against the temporary capsule --------------------------------------------------------
// A server tracing against a capsule entity makes the temporary capsule and sweeps against
// it, once per entity. Timed per trace, with "vs_box": the time per trace against the
// temporary box of the same bounds, measured in the same run over the same segments.

std::vector<segment_t> g_targetSegments;

void MakeTargetSegments() {
	if (!g_targetSegments.empty())
		return;
	std::mt19937 rng(7);
	std::uniform_real_distribution<float> coord(-128, 128), nearby(-24, 24);
	for (int i = 0; i < kSegments; i++) {
		segment_t s;
		for (int j = 0; j < 3; j++) {
			s.start[j] = coord(rng);
			s.end[j] = i % 2 ? coord(rng) : nearby(rng);  // half aimed at the target
		}
		g_targetSegments.push_back(s);
	}
}

void RunTargetTraces(shape_t shape, int capsuleTarget, int count) {
	static const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
	static const vec3_t tmins = {-15, -15, -24}, tmaxs = {15, 15, 32};
	const bool sized = shape != SHAPE_POINT;
	for (int i = 0; i < count; i++) {
		const segment_t &s = g_targetSegments[i % kSegments];
		const clipHandle_t h = CM_TempBoxModel(tmins, tmaxs, capsuleTarget);
		trace_t tr;
		CM_BoxTrace(&tr, s.start, s.end, sized ? mins : nullptr, sized ? maxs : nullptr, h, -1,
		            shape == SHAPE_CAPSULE);
		benchmark::DoNotOptimize(tr.fraction);
	}
}

void BM_CmTraceCapsuleTarget(benchmark::State &state) {
	const shape_t shape = (shape_t)state.range(0);
	Use(0);
	MakeTargetSegments();
	int64_t traces = 0;
	for (auto _ : state) {
		RunTargetTraces(shape, 1, kSegments);
		traces += kSegments;
	}
	state.SetItemsProcessed(traces);

	using clock = std::chrono::steady_clock;
	constexpr int passes = 64;
	auto t0 = clock::now();
	RunTargetTraces(shape, 1, kSegments * passes);
	auto t1 = clock::now();
	RunTargetTraces(shape, 0, kSegments * passes);
	auto t2 = clock::now();
	const double capsule = std::chrono::duration<double>(t1 - t0).count();
	const double box = std::chrono::duration<double>(t2 - t1).count();
	state.counters["vs_box"] = box > 0 ? capsule / box : 0;
}

}  // namespace

// shape: 0 point, 1 box, 2 capsule; map: 0, 1, 2 for about 100, 1,000 and 10,000 brushes,
// 3 for the patch map.
BENCHMARK(BM_CmTrace)->Apply(Args);
// shape: the mover, 0 point, 1 box, 2 capsule.
BENCHMARK(BM_CmTraceCapsuleTarget)->ArgName("shape")->DenseRange(0, 2);

BENCHMARK_MAIN();
