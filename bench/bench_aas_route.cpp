// Route queries on a grid of 10 x 10 rooms (about 1,800 areas in 20 clusters, written by
// tools/make_nav.py at build time and completed by the library before the runs), against
// a plain binary-heap Dijkstra from the goal over the same reversed reachabilities and
// times (travel time plus the time across the area), in the same run, over the same pairs
// of areas. Counters: cold_us (each query on empty caches, the routing set up again before
// it, outside the timing), warm_us (the same queries again), dijkstra_us, and the goals'
// ratios cold_per_dijkstra (at most 2) and dijkstra_per_warm (at least 50).
#include <benchmark/benchmark.h>

#include <ctime>
#include <queue>
#include <vector>

#include "bench_nav.h"
#include "botlib/be_aas.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_aas_route_def.h"

namespace {

double CpuUs() {
	timespec t;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
	return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

// The time from the start to the goal, settling areas outward from the goal.
int Dijkstra(int start, int goal, std::vector<int> &dist) {
	dist.assign((size_t)aasworld.numareas, 0);
	using Item = std::pair<int, int>;
	std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
	dist[(size_t)goal] = 1;
	open.push({1, goal});
	while (!open.empty()) {
		const auto [t, y] = open.top();
		open.pop();
		if (t != dist[(size_t)y])
			continue;
		if (y == start)
			return t;
		int i = 0;
		for (const aas_reversedlink_t *link = aasrouting.reversedreachability[y].first; link; link = link->next, i++) {
			const aas_reachability_t &r = aasworld.reachability[link->linknum];
			if (AAS_TravelFlagForType(r.traveltype) & ~TFL_DEFAULT)
				continue;
			// The time across the area: to its first way on (none at the goal).
			const int cross = y != goal && aasworld.areasettings[y].numreachableareas ? aasrouting.areatraveltimes[y][0][i] : 0;
			const int ta = t + r.traveltime + cross;
			if (!dist[(size_t)link->areanum] || ta < dist[(size_t)link->areanum]) {
				dist[(size_t)link->areanum] = ta;
				open.push({ta, link->areanum});
			}
		}
	}
	return 0;
}

void BM_AasRoute(benchmark::State &state) {
	botlib_export_t *be = benchnav::Start(LF_BENCH_NAVROUTE);
	if (!be || be->Export_BotLibLoadMap("rooms") != BLERR_NOERROR) {
		state.SkipWithError("no navigation world (build the bench_aas_route_world target)");
		return;
	}
	const std::vector<std::pair<int, int>> pairs = benchnav::CompleteAndPickPairs(be);
	double coldUs = 0, warmUs = 0, dijkstraUs = 0;
	int routes = 0, runs = 0;
	std::vector<int> dist;
	for (auto _ : state) {
		for (const auto &[a, g] : pairs) {
			AAS_InitRouting();  // empty caches
			double t0 = CpuUs();
			const int cold = be->AAS_AreaTravelTimeToGoalArea(a, nullptr, g, TFL_DEFAULT);
			coldUs += CpuUs() - t0;
			t0 = CpuUs();
			benchmark::DoNotOptimize(be->AAS_AreaTravelTimeToGoalArea(a, nullptr, g, TFL_DEFAULT));
			warmUs += CpuUs() - t0;
			t0 = CpuUs();
			benchmark::DoNotOptimize(Dijkstra(a, g, dist));
			dijkstraUs += CpuUs() - t0;
			routes += cold > 0;
		}
		runs++;
	}
	const double n = (double)runs * (double)pairs.size();
	state.counters["areas"] = aasworld.numareas;
	state.counters["clusters"] = aasworld.numclusters - 1;
	state.counters["routes"] = routes / runs;
	state.counters["cold_us"] = coldUs / n;
	state.counters["warm_us"] = warmUs / n;
	state.counters["dijkstra_us"] = dijkstraUs / n;
	state.counters["cold_per_dijkstra"] = dijkstraUs > 0 ? coldUs / dijkstraUs : 0;
	state.counters["dijkstra_per_warm"] = warmUs > 0 ? dijkstraUs / warmUs : 0;
	be->Export_BotLibShutdown();
	benchnav::ReleaseHunk();
}
BENCHMARK(BM_AasRoute)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
