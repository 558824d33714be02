// The whole reachability computation on a grid of 7 x 7 rooms (about 1,000 areas, written
// by tools/make_nav.py at build time, without reachabilities), its processor time summed
// over the library frames it takes, against a loop over the same ordered area pairs doing
// only the builders' bounding-box and flag rejections, in the same run. Counters:
// compute_ms, rejections_ms, compute_per_rejections (the goal is at most 20), and the time
// of each builder alone over all the pairs (the ledge builder over the areas), taken on a
// fresh computation of its own.
#include <benchmark/benchmark.h>

#include <ctime>

#include "bench_nav.h"
#include "botlib/be_aas.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reach.h"

namespace {

double CpuMs() {
	timespec t;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
	return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

// The tests at the top of the builders that end nearly every pair.
bool Rejected(int i, int j, float maxjump) {
	const bool swim = !AAS_AreaSwim(i) || !AAS_AreaSwim(j) || !AAS_AreasOverlapXY(i, j, 10);
	const bool grounded = !AAS_AreaGrounded(i) || !AAS_AreaGrounded(j);
	const bool walk = grounded || !AAS_AreasOverlapXY(i, j, 10);
	const bool ladder = !AAS_AreaLadder(i) || !AAS_AreaLadder(j);
	const bool jump = grounded || AAS_AreaCrouch(i) || AAS_AreaCrouch(j) || !AAS_AreasOverlapXY(i, j, maxjump);
	return swim && walk && ladder && jump;
}

// Loads the map again: its computation starts over.
bool Reload(botlib_export_t *be) {
	return be->Export_BotLibLoadMap("rooms") == BLERR_NOERROR && aasworld.reachabilityareas == 1;
}

void BM_AasReach(benchmark::State &state) {
	botlib_export_t *be = benchnav::Start(LF_BENCH_NAVREACH);
	if (!be) {
		state.SkipWithError("no navigation world (build the bench_aas_reach_world target)");
		return;
	}
	// Computed again at every load, also once the completed file was written.
	be->Export_BotLibVarSet("forcereachability", "1");
	double computeMs = 0, rejectMs = 0;
	double builderMs[6] = {};
	int runs = 0, frames = 0;
	for (auto _ : state) {
		if (!Reload(be)) {
			state.SkipWithError("the map did not load for a computation");
			return;
		}
		frames = 0;
		while (!be->AAS_Initialized() && frames < 100000) {
			const double t0 = CpuMs();
			be->Export_BotLibStartFrame(0.05f * (float)++frames);
			computeMs += CpuMs() - t0;
		}
		const int n = aasworld.numareas;
		const float maxjump = 2 * AAS_MaxJumpDistance(aassettings.phys_jumpvel);
		int kept = 0;
		const double t1 = CpuMs();
		for (int i = 1; i < n; i++)
			for (int j = 1; j < n; j++)
				if (j != i)
					kept += !Rejected(i, j, maxjump);
		rejectMs += CpuMs() - t1;
		benchmark::DoNotOptimize(kept);

		// Each builder alone over every pair, on a computation of its own.
		int (*const builders[5])(int, int) = {AAS_Reachability_Swim, AAS_Reachability_EqualFloorHeight,
		                                      AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge,
		                                      AAS_Reachability_Ladder, AAS_Reachability_Jump};
		for (int b = 0; b < 5; b++) {
			if (!Reload(be)) {
				state.SkipWithError("the map did not load for a builder");
				return;
			}
			const double t = CpuMs();
			for (int i = 1; i < n; i++)
				for (int j = 1; j < n; j++)
					if (j != i)
						builders[b](i, j);
			builderMs[b] += CpuMs() - t;
		}
		if (!Reload(be)) {
			state.SkipWithError("the map did not load for the ledge builder");
			return;
		}
		const double t = CpuMs();
		for (int i = 1; i < n; i++)
			AAS_Reachability_WalkOffLedge(i);
		builderMs[5] += CpuMs() - t;
		runs++;
	}
	state.counters["areas"] = aasworld.numareas;
	state.counters["frames"] = frames;
	state.counters["compute_ms"] = computeMs / runs;
	state.counters["rejections_ms"] = rejectMs / runs;
	state.counters["compute_per_rejections"] = rejectMs > 0 ? computeMs / rejectMs : 0;
	const char *names[6] = {"swim_ms", "walk_ms", "step_ms", "ladder_ms", "jump_ms", "ledge_ms"};
	for (int b = 0; b < 6; b++)
		state.counters[names[b]] = builderMs[b] / runs;
}
BENCHMARK(BM_AasReach)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
