// The route cache file on a grid of 10 x 10 rooms (about 1,800 areas in 20 clusters, written
// by tools/make_nav.py at build time and completed by the library before the runs): the
// caches of 64 route queries built by the queries themselves, against the same caches read
// back from the file they were written to, in the same run. Counters: build_us (the queries
// on empty caches), read_us (reading the file, its records checked first), caches, bytes,
// and the goal's ratio build_per_read (at least 5). After each read the same queries must
// give the same times without building a cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>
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

void BM_AasRouteCacheFile(benchmark::State &state) {
	botlib_export_t *be = benchnav::Start(LF_BENCH_NAVRCD);
	if (!be || be->Export_BotLibLoadMap("rooms") != BLERR_NOERROR) {
		state.SkipWithError("no navigation world (build the bench_aas_rcd_world target)");
		return;
	}
	const std::vector<std::pair<int, int>> pairs = benchnav::CompleteAndPickPairs(be);
	const std::string file = std::string(LF_BENCH_NAVRCD) + "/home/base/maps/rooms.rcd";
	const std::string away = file + ".away";
	double buildUs = 0, readUs = 0;
	int runs = 0, caches = 0, bytes = 0;
	std::vector<int> times(pairs.size());
	for (auto _ : state) {
		// Routing set up without the file: empty caches, built by the queries.
		std::rename(file.c_str(), away.c_str());
		AAS_InitRouting();
		double t0 = CpuUs();
		for (size_t i = 0; i < pairs.size(); i++)
			times[i] = be->AAS_AreaTravelTimeToGoalArea(pairs[i].first, nullptr, pairs[i].second, TFL_DEFAULT);
		buildUs += CpuUs() - t0;
		int areacaches, portalcaches;
		AAS_RoutingCacheCounts(&areacaches, &portalcaches, &bytes);
		caches = areacaches + portalcaches;
		AAS_WriteRouteCache();
		// The same caches read back into routing set up again without them.
		std::rename(file.c_str(), away.c_str());
		AAS_InitRouting();
		std::rename(away.c_str(), file.c_str());
		t0 = CpuUs();
		const int read = AAS_ReadRouteCache();
		readUs += CpuUs() - t0;
		int readareas, readportals, readbytes;
		AAS_RoutingCacheCounts(&readareas, &readportals, &readbytes);
		bool same = read && readareas + readportals == caches && readbytes == bytes;
		for (size_t i = 0; i < pairs.size() && same; i++)
			same = be->AAS_AreaTravelTimeToGoalArea(pairs[i].first, nullptr, pairs[i].second, TFL_DEFAULT) == times[i];
		if (!same || aasrouting.numareacacheupdates || aasrouting.numportalcacheupdates) {
			state.SkipWithError("the caches read back differ from those written");
			break;
		}
		runs++;
	}
	if (runs) {
		state.counters["areas"] = aasworld.numareas;
		state.counters["clusters"] = aasworld.numclusters - 1;
		state.counters["caches"] = caches;
		state.counters["bytes"] = bytes;
		state.counters["build_us"] = buildUs / runs;
		state.counters["read_us"] = readUs / runs;
		state.counters["build_per_read"] = readUs > 0 ? buildUs / readUs : 0;
	}
	std::remove(file.c_str());
	be->Export_BotLibShutdown();
	benchnav::ReleaseHunk();
}
BENCHMARK(BM_AasRouteCacheFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
