// BotMoveInDirection for 32 bots walking through the grid of rooms of bench_aas_query (each
// bot its own move state and client, headed its own way from a room's middle) against the
// two-frame walk predictions those moves run, in the same run. World traces go through the
// navigation data's own box traces, so that the floor holds the bots and gaps and barriers
// are what the areas say. Counters: move_us (the 32 moves), predict_us (the 32 predictions),
// move_per_predict (the goal is at most 3): the moves add the ground, barrier, gap and
// held-back tests around each prediction.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "bench_nav.h"
#include "botlib/be_aas.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"

namespace {

constexpr int BOTS = 32;

vec3_t origin = {144, 144, 24.25f};

void Direction(int bot, vec3_t dir) {
	const float a = (float)bot * 2 * 3.14159265f / BOTS;
	VectorSet(dir, cosf(a), sinf(a), 0);
}

void BM_BotMove(benchmark::State &state) {
	if (!benchnav::StartWithRooms(LF_BENCH_NAVQUERY)) {
		state.SkipWithError("no navigation world (build the bench_aas_query_world target)");
		return;
	}
	botimport.Trace = benchnav::AreaTrace;
	botlib_export_t *be = GetBotLibAPI(BOTLIB_API_VERSION, &botimport);
	int handles[BOTS];
	for (int b = 0; b < BOTS; b++) {
		handles[b] = be->BotAllocMoveState();
		bot_initmove_t init{};
		VectorCopy(origin, init.origin);
		init.entitynum = b + 1;
		init.client = b;
		init.thinktime = 0.1f;
		init.presencetype = PRESENCE_NORMAL;
		init.or_moveflags = 0x2;  // on the ground
		be->BotInitMoveState(handles[b], &init);
	}
	// Every move must walk (no jump), or the comparison is not the one it claims.
	vec3_t dir, zero = {0, 0, 0};
	int walked = 0;
	for (int b = 0; b < BOTS; b++) {
		Direction(b, dir);
		walked += be->BotMoveInDirection(handles[b], dir, 300, 0);
		bot_input_t in;
		be->EA_GetInput(b, 0.1f, &in);
		if (in.actionflags & 0x10) {
			state.SkipWithError("a move jumped");
			return;
		}
		be->EA_ResetInput(b);
	}
	double moveUs = 0, predictUs = 0;
	int runs = 0;
	aas_clientmove_t move;
	for (auto _ : state) {
		int64_t t0 = Sys_Microseconds();
		for (int i = 0; i < 20; i++)
			for (int b = 0; b < BOTS; b++) {
				Direction(b, dir);
				benchmark::DoNotOptimize(be->BotMoveInDirection(handles[b], dir, 300, 0));
				be->EA_ResetInput(b);
			}
		int64_t t1 = Sys_Microseconds();
		for (int i = 0; i < 20; i++)
			for (int b = 0; b < BOTS; b++) {
				Direction(b, dir);
				vec3_t start = {origin[0], origin[1], origin[2] + 0.5f}, cmd;
				VectorScale(dir, 300, cmd);
				benchmark::DoNotOptimize(AAS_PredictClientMovement(&move, b + 1, start, PRESENCE_NORMAL, 1, zero, cmd,
				                                                   2, 2, 0.1f, 60, 0, 0));
			}
		int64_t t2 = Sys_Microseconds();
		moveUs += (double)(t1 - t0);
		predictUs += (double)(t2 - t1);
		runs += 20;
	}
	state.counters["walked"] = walked;
	state.counters["move_us"] = moveUs / runs;
	state.counters["predict_us"] = predictUs / runs;
	state.counters["move_per_predict"] = predictUs > 0 ? moveUs / predictUs : 0;
}
BENCHMARK(BM_BotMove)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
