// A bot frame for 32 bots in the sample arena, as a game module runs it (the move state
// refreshed from the bot's origin, BotMoveToGoal towards a goal in the other room, the input
// read back and reset), against the same bots' point-area and travel-time queries alone, in
// the same run. Sixteen bots stand on a grid in each room; world traces go through the
// navigation data's own box traces. Between iterations the library's frame advances its
// clock (untimed), so reachabilities run out and are chosen again now and then, as in play.
// Counters: frame_us (one frame of the 32 bots), query_us (their 32 pairs of queries),
// frame_per_query (the goal is at most 5), traces_per_bot (the world traces one bot's move
// asks of the game, besides its ground test's own): the frame adds the area search around
// the point, the reachability's checks and its travel handler's traces (the walk's gap test
// alone is up to 13) around the route query.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_nav.h"
#include "botlib/be_aas.h"
#include "botlib/be_interface.h"

namespace {

constexpr int BOTS = 32;

long long traces;  // world traces the library asked for

void CountedTrace(bsp_trace_t *trace, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int passent, int mask) {
	traces++;
	benchnav::AreaTrace(trace, start, mins, maxs, end, passent, mask);
}

// Bot b's place: a 4 x 4 grid 56 apart in the first room (b < 16) or the second; its goal
// in the middle of the other room.
void Place(int b, vec3_t origin, vec3_t goal) {
	const int k = b % 16;
	const bool first = b < 16;
	VectorSet(origin, (first ? 40.0f : 312.0f) + 56.0f * (float)(k % 4), 40.0f + 56.0f * (float)(k / 4), 24.25f);
	VectorSet(goal, first ? 400.0f : 128.0f, 128, 24.25f);
}

void BM_BotFrame(benchmark::State &state) {
	botlib_export_t *be = benchnav::Start(LF_BENCH_NAVARENA, "arena");
	if (!be || be->Export_BotLibLoadMap("arena") != BLERR_NOERROR) {
		state.SkipWithError("no arena (build the bench_bot_frame_world target)");
		return;
	}
	botimport.Trace = CountedTrace;
	benchnav::CompleteAndPickPairs(be);
	int handles[BOTS], areas[BOTS];
	bot_initmove_t init[BOTS];
	bot_goal_t goals[BOTS];
	for (int b = 0; b < BOTS; b++) {
		memset(&init[b], 0, sizeof(init[b]));
		memset(&goals[b], 0, sizeof(goals[b]));
		Place(b, init[b].origin, goals[b].origin);
		init[b].entitynum = b + 1;
		init[b].client = b;
		init[b].thinktime = 0.1f;
		init[b].presencetype = PRESENCE_NORMAL;
		init[b].or_moveflags = 0x2;  // on the ground
		goals[b].areanum = be->AAS_PointAreaNum(goals[b].origin);
		VectorSet(goals[b].mins, -8, -8, -8);
		VectorSet(goals[b].maxs, 8, 8, 8);
		areas[b] = be->AAS_PointAreaNum(init[b].origin);
		handles[b] = be->BotAllocMoveState();
	}
	// One bot's frame as the game runs it.
	auto frame = [&](int b, bot_moveresult_t *result, bot_input_t *in) {
		be->BotInitMoveState(handles[b], &init[b]);
		be->BotMoveToGoal(result, handles[b], &goals[b], TFL_DEFAULT);
		be->EA_GetInput(b, 0.1f, in);
		be->EA_ResetInput(b);
	};
	// Every bot must be on its way through the doorway, or the comparison is not the one it
	// claims: a route, a reachability taken, a walk asked for.
	float now = 1000;
	be->Export_BotLibStartFrame(now);
	bot_moveresult_t result;
	bot_input_t in;
	for (int b = 0; b < BOTS; b++) {
		frame(b, &result, &in);
		if (result.failure || !goals[b].areanum || areas[b] == goals[b].areanum || in.speed <= 0 ||
		    be->AAS_AreaTravelTimeToGoalArea(areas[b], init[b].origin, goals[b].areanum, TFL_DEFAULT) <= 0) {
			state.SkipWithError("a bot has no way to its goal");
			return;
		}
	}
	double frameUs = 0, queryUs = 0;
	int runs = 0;
	traces = 0;
	for (auto _ : state) {
		now += 0.1f;
		be->Export_BotLibStartFrame(now);
		int64_t t0 = Sys_Microseconds();
		for (int i = 0; i < 20; i++)
			for (int b = 0; b < BOTS; b++) {
				frame(b, &result, &in);
				benchmark::DoNotOptimize(in);
			}
		int64_t t1 = Sys_Microseconds();
		for (int i = 0; i < 20; i++)
			for (int b = 0; b < BOTS; b++) {
				const int area = be->AAS_PointAreaNum(init[b].origin);
				benchmark::DoNotOptimize(
				    be->AAS_AreaTravelTimeToGoalArea(area, init[b].origin, goals[b].areanum, TFL_DEFAULT));
			}
		int64_t t2 = Sys_Microseconds();
		frameUs += (double)(t1 - t0);
		queryUs += (double)(t2 - t1);
		runs += 20;
	}
	state.counters["frame_us"] = frameUs / runs;
	state.counters["query_us"] = queryUs / runs;
	state.counters["traces_per_bot"] = runs ? (double)traces / runs / BOTS : 0;
	state.counters["frame_per_query"] = queryUs > 0 ? frameUs / queryUs : 0;
}
BENCHMARK(BM_BotFrame)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
