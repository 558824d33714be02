// BotChooseLTGItem for 32 bots, each in its own room of the grid of rooms of
// bench_aas_query, over 64 roam items spread over 64 other rooms, against the 64 warm
// travel-time queries per bot that the choice runs, in the same run. Each choice starts
// from a reset goal state, so that every item is a candidate each time. Counters: goal_us
// (the 32 choices), route_us (the 32 x 64 queries), goal_per_route (the goal is at most 2):
// the choice adds the item weights and the avoid lookups around each query.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <sys/stat.h>

#include "bench_nav.h"
#include "botlib/be_aas.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"

namespace {

constexpr int BOTS = 32;
constexpr int ITEMS = 64;
constexpr int PITCH = 272;  // the rooms' spacing

// Room (i, j)'s middle, 24 above its floor.
void RoomMiddle(int i, int j, vec3_t out) {
	VectorSet(out, (float)(144 + PITCH * i), (float)(144 + PITCH * j), (float)(8 * ((i + 2 * j) % 3) + 24));
}

std::string entities;

char *Entities() {
	return entities.data();
}

bool WriteFile(const std::string &path, const std::string &text) {
	FILE *f = fopen(path.c_str(), "wb");
	if (!f)
		return false;
	fputs(text.c_str(), f);
	fclose(f);
	return true;
}

void BM_BotChooseLTG(benchmark::State &state) {
	const std::string folder = LF_BENCH_NAVQUERY;
	mkdir((folder + "/base").c_str(), 0755);
	mkdir((folder + "/base/botfiles").c_str(), 0755);
	if (!WriteFile(folder + "/base/botfiles/goalitems.c",
	               "iteminfo \"item_botroam\" { name \"Roam\" modelindex 1 mins {-8, -8, -8} maxs {8, 8, 8} }\n") ||
	    !WriteFile(folder + "/base/botfiles/goalweights.c", "weight \"item_botroam\" { return balance(10, 5, 15); }\n")) {
		state.SkipWithError("cannot write the bot files");
		return;
	}
	entities = "{\n\"classname\" \"worldspawn\"\n}\n";
	for (int n = 0; n < ITEMS; n++) {
		vec3_t p;
		RoomMiddle(7 + n % 8, 7 + n / 8, p);
		char text[160];
		snprintf(text, sizeof(text), "{\n\"classname\" \"item_botroam\"\n\"origin\" \"%d %d %d\"\n\"weight\" \"%d\"\n}\n",
		         (int)p[0], (int)p[1], (int)p[2], 1 + n % 5);
		entities += text;
	}
	botlib_export_t *be = benchnav::Start(folder.c_str());
	if (!be) {
		state.SkipWithError("no navigation world (build the bench_aas_query_world target)");
		return;
	}
	// Set up again with the roam items' configuration, on the same map.
	const std::string checksum = LibVarString("sv_mapChecksum", "");
	be->Export_BotLibShutdown();
	be->Export_BotLibVarSet("sv_mapChecksum", checksum.c_str());
	be->Export_BotLibVarSet("itemconfig", "goalitems.c");
	if (be->Export_BotLibSetup() != BLERR_NOERROR) {
		state.SkipWithError("no set-up with the item configuration");
		return;
	}
	botimport.BSPEntityData = Entities;
	botimport.Trace = benchnav::AreaTrace;  // items drop onto the floors
	if (be->Export_BotLibLoadMap("rooms") != BLERR_NOERROR) {
		state.SkipWithError("the map does not load");
		return;
	}
	benchnav::CompleteAndPickPairs(be);
	int handles[BOTS], areas[BOTS], inventory[256] = {};
	vec3_t origins[BOTS];
	for (int b = 0; b < BOTS; b++) {
		RoomMiddle(b % 7, b / 7, origins[b]);
		handles[b] = be->BotAllocGoalState(b);
		areas[b] = be->BotReachabilityArea(origins[b], b);
		if (be->BotLoadItemWeights(handles[b], "goalweights.c") != BLERR_NOERROR || !areas[b]) {
			state.SkipWithError("no goal state");
			return;
		}
	}
	int goalareas[ITEMS], found = 0;
	bot_goal_t goal;
	for (int n = be->BotGetLevelItemGoal(-1, "Roam", &goal); n >= 0 && found < ITEMS;
	     n = be->BotGetLevelItemGoal(n, "Roam", &goal))
		goalareas[found++] = goal.areanum;
	// Every bot must find a goal, or the comparison is not the one it claims; this also
	// warms the route caches.
	for (int b = 0; b < BOTS; b++)
		if (found != ITEMS || !be->BotChooseLTGItem(handles[b], origins[b], inventory, TFL_DEFAULT)) {
			state.SkipWithError("a bot found no goal");
			return;
		}
	double goalUs = 0, routeUs = 0;
	int runs = 0;
	for (auto _ : state) {
		int64_t t0 = Sys_Microseconds();
		for (int b = 0; b < BOTS; b++) {
			be->BotResetGoalState(handles[b]);
			benchmark::DoNotOptimize(be->BotChooseLTGItem(handles[b], origins[b], inventory, TFL_DEFAULT));
		}
		int64_t t1 = Sys_Microseconds();
		for (int b = 0; b < BOTS; b++)
			for (int n = 0; n < ITEMS; n++)
				benchmark::DoNotOptimize(
				    be->AAS_AreaTravelTimeToGoalArea(areas[b], origins[b], goalareas[n], TFL_DEFAULT));
		int64_t t2 = Sys_Microseconds();
		goalUs += (double)(t1 - t0);
		routeUs += (double)(t2 - t1);
		runs++;
	}
	state.counters["goal_us"] = goalUs / runs;
	state.counters["route_us"] = routeUs / runs;
	state.counters["goal_per_route"] = routeUs > 0 ? goalUs / routeUs : 0;
}
BENCHMARK(BM_BotChooseLTG)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
