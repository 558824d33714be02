// Point location through the node tree of a box world of about 5,000 areas (a grid of 15 x 15
// rooms that tools/make_nav.py writes at build time) against a linear scan of the same
// areas' boxes, on the same points in the same run; every answer of the two must agree.
// Box traces through the same world are measured beside them. Counters: tree_us and
// scan_us (per 1,000 points), scan_per_tree (the goal is at least 50), trace_us (per
// trace of a standing box over 300 units in a random direction), and the file's areas.
// The points are spread evenly over the world's bounds, a third of them in solid (where the
// scan reads every box). The walk costs one dependent load and a dot product for each of
// its 14 levels or so; the scan streams through the boxes, so the ratio moves with how busy
// the machine's memory is, and grows with the number of areas.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "bench_nav.h"
#include "botlib/be_aas.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_sample.h"

namespace {

// The area whose box holds the point (a point on a boundary lies below it), scanning them
// all: what point location answers without the tree.
int ScanAreas(const vec3_t p) {
	for (int a = 1; a < aasworld.numareas; a++) {
		const aas_area_t &area = aasworld.areas[a];
		if (area.mins[0] < p[0] && p[0] <= area.maxs[0] && area.mins[1] < p[1] && p[1] <= area.maxs[1] &&
		    area.mins[2] < p[2] && p[2] <= area.maxs[2])
			return a;
	}
	return 0;
}

// Points spread over the world's areas (most in one, some in solid between them).
std::vector<std::array<float, 3>> Points(int n) {
	vec3_t lo = {1e9f, 1e9f, 1e9f}, hi = {-1e9f, -1e9f, -1e9f};
	for (int a = 1; a < aasworld.numareas; a++)
		for (int k = 0; k < 3; k++) {
			lo[k] = std::min(lo[k], aasworld.areas[a].mins[k]);
			hi[k] = std::max(hi[k], aasworld.areas[a].maxs[k]);
		}
	std::mt19937 rng(1234);
	std::vector<std::array<float, 3>> points((size_t)n);
	for (auto &p : points)
		for (int k = 0; k < 3; k++)
			p[k] = std::uniform_real_distribution<float>(lo[k], hi[k])(rng);
	return points;
}

void BM_AasQuery(benchmark::State &state) {
	if (!benchnav::StartWithRooms(LF_BENCH_NAVQUERY)) {
		state.SkipWithError("no navigation world (build the bench_aas_query_world target)");
		return;
	}
	const std::vector<std::array<float, 3>> points = Points(2000);
	std::vector<int> tree(points.size()), scan(points.size());
	double treeUs = 0, scanUs = 0, traceUs = 0;
	int traces = 0, blocked = 0;
	std::mt19937 rng(99);
	for (auto _ : state) {
		int64_t t0 = Sys_Microseconds();
		for (size_t i = 0; i < points.size(); i++) {
			vec3_t p = {points[i][0], points[i][1], points[i][2]};
			tree[i] = AAS_PointAreaNum(p);
		}
		int64_t t1 = Sys_Microseconds();
		for (size_t i = 0; i < points.size(); i++)
			scan[i] = ScanAreas(points[i].data());
		int64_t t2 = Sys_Microseconds();
		treeUs += (double)(t1 - t0);
		scanUs += (double)(t2 - t1);
		if (tree != scan) {
			state.SkipWithError("the tree and the scan disagree");
			return;
		}
		// Traces from the points that lie in areas.
		t0 = Sys_Microseconds();
		for (size_t i = 0; i < points.size(); i++) {
			if (!tree[i])
				continue;
			const float yaw = std::uniform_real_distribution<float>(0, 6.2831853f)(rng);
			vec3_t start = {points[i][0], points[i][1], points[i][2]};
			vec3_t end = {start[0] + 300 * std::cos(yaw), start[1] + 300 * std::sin(yaw), start[2]};
			const aas_trace_t tr = AAS_TraceClientBBox(start, end, PRESENCE_NORMAL, -1);
			blocked += tr.fraction < 1;
			traces++;
		}
		t1 = Sys_Microseconds();
		traceUs += (double)(t1 - t0);
	}
	int inAreas = 0;
	for (int a : tree)
		inAreas += a != 0;
	const double runs = (double)state.iterations();
	const double perThousand = 1000.0 / (double)points.size() / runs;
	state.counters["areas"] = aasworld.numareas - 1;
	state.counters["in_areas"] = inAreas;
	state.counters["tree_us"] = treeUs * perThousand;
	state.counters["scan_us"] = scanUs * perThousand;
	state.counters["scan_per_tree"] = treeUs > 0 ? scanUs / treeUs : 0;
	state.counters["trace_us"] = traces ? traceUs / traces : 0;
	state.counters["blocked"] = traces ? (double)blocked / traces : 0;
}
BENCHMARK(BM_AasQuery)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
