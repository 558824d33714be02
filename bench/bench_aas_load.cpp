// Loading and checking the navigation file of a box world of about 10,000 areas (a grid of
// 22 x 22 rooms that tools/make_nav.py writes at build time) against reading the same
// file's bytes through the same file system calls into a block of per-map memory, in the
// same run. The library is bound with per-map memory of its own (released after each load)
// and prints nowhere. Counters: read_ms, load_ms, load_per_read (the goal is at most 2),
// and the file's areas.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_nav.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_file.h"

namespace {

constexpr const char *kFile = "maps/rooms.aas";

bool Setup() {
	static bool done, good;
	if (!done)
		good = benchnav::Start(LF_BENCH_NAVWORLD) != nullptr;
	done = true;
	return good;
}

// The reference: the file's bytes into one zeroed block, as the reader's calls would.
double TimedRead() {
	const int64_t t0 = Sys_Microseconds();
	fileHandle_t f;
	const int length = FS_FOpenFileByMode(kFile, &f, FS_READ);
	void *block = calloc(1, (size_t)length + 1);
	benchnav::hunk.push_back(block);
	const int got = FS_Read(block, length, f);
	FS_FCloseFile(f);
	const int64_t t1 = Sys_Microseconds();
	benchnav::ReleaseHunk();
	return got == length ? (double)(t1 - t0) / 1000.0 : -1;
}

double TimedLoad() {
	const int64_t t0 = Sys_Microseconds();
	const int code = AAS_LoadAASFile(kFile);
	const int64_t t1 = Sys_Microseconds();
	AAS_DumpAASData();
	benchnav::ReleaseHunk();
	return code == BLERR_NOERROR ? (double)(t1 - t0) / 1000.0 : -1;
}

void BM_AasLoad(benchmark::State &state) {
	if (!Setup()) {
		state.SkipWithError("no navigation world (build the bench_aas_world target)");
		return;
	}
	double read = 0, load = 0;
	for (auto _ : state) {
		const double r = TimedRead(), l = TimedLoad();
		if (r < 0 || l < 0) {
			state.SkipWithError("the navigation file did not load");
			return;
		}
		read += r;
		load += l;
	}
	AAS_LoadAASFile(kFile);
	state.counters["areas"] = aasworld.numareas - 1;
	AAS_DumpAASData();
	benchnav::ReleaseHunk();
	const double n = (double)state.iterations();
	state.counters["read_ms"] = read / n;
	state.counters["load_ms"] = load / n;
	state.counters["load_per_read"] = read > 0 ? load / read : 0;
}
BENCHMARK(BM_AasLoad)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
