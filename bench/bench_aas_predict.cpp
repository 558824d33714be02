// A 30-frame run-and-jump movement prediction through a grid of rooms (the 5,000-area world
// that tools/make_nav.py writes at build time for bench_aas_query) against 30 box traces
// through the areas along the same path (from each frame's end to the next), in the same
// run. Counters: predict_us (one prediction), traces_us (the 30 traces), predict_per_traces
// (the goal is at most 3), and the traces the path's frames are made of. The prediction
// runs two to three traces a frame on the ground (the step down onto the floor, the slide
// along it, the ground test) and two in the air, so the ratio is set by how many of the
// frames are on the ground.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_nav.h"
#include "botlib/be_aas.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_sample.h"

namespace {

constexpr int FRAMES = 30;

// From the first room's middle (its floor at 0) east through the doorways, jumping whenever
// on the ground.
vec3_t origin = {144, 144, 24};
vec3_t velocity = {0, 0, 0};
vec3_t cmd = {320, 0, 300};

int Predict(aas_clientmove_t *move, int frames) {
	return AAS_ClientMovementPrediction(move, -1, origin, PRESENCE_NORMAL, 1, velocity, cmd, frames, frames, 0.1f, 0,
	                                    0, nullptr, nullptr, 0);
}

void BM_AasPredict(benchmark::State &state) {
	if (!benchnav::StartWithRooms(LF_BENCH_NAVQUERY)) {
		state.SkipWithError("no navigation world (build the bench_aas_query_world target)");
		return;
	}
	// The path: where each frame ends, from predictions stopped after it.
	vec3_t path[FRAMES + 1];
	VectorCopy(origin, path[0]);
	path[0][2] += 0.25f;
	aas_clientmove_t move;
	for (int k = 1; k <= FRAMES; k++) {
		if (!Predict(&move, k) || move.frames != k) {
			state.SkipWithError("the prediction did not run its frames");
			return;
		}
		VectorCopy(move.endpos, path[k]);
	}
	const float distance = path[FRAMES][0] - path[0][0];
	double predictUs = 0, tracesUs = 0;
	int runs = 0;
	for (auto _ : state) {
		int64_t t0 = Sys_Microseconds();
		for (int i = 0; i < 100; i++)
			Predict(&move, FRAMES);
		int64_t t1 = Sys_Microseconds();
		for (int i = 0; i < 100; i++)
			for (int k = 1; k <= FRAMES; k++)
				benchmark::DoNotOptimize(AAS_TraceClientBBox(path[k - 1], path[k], PRESENCE_NORMAL, -1));
		int64_t t2 = Sys_Microseconds();
		predictUs += (double)(t1 - t0);
		tracesUs += (double)(t2 - t1);
		runs += 100;
	}
	state.counters["distance"] = distance;
	state.counters["predict_us"] = predictUs / runs;
	state.counters["traces_us"] = tracesUs / runs;
	state.counters["predict_per_traces"] = tracesUs > 0 ? predictUs / tracesUs : 0;
}
BENCHMARK(BM_AasPredict)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
