// bench_sv_world.cpp: the server's world index and frame on the sample arena. Linking
// 1,000 entities at scattered places is measured against a plain copy of the same records
// ("x_copy"); area queries of player-sized boxes against the brute-force bounds test of
// every entity ("tree_gain"); and a server frame of the sample game with 64 moving
// entities (63 bots walking with world traces and the marker), the bytecode module
// interpreted against the native library ("x_native").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_core.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/memory.h"
#include "filesystem/files.h"
#include "platform/sys.h"
#include "server/server.h"

namespace {

// Three manually timed benchmarks share one engine, started on first use, and the global server
// state in sv and svs. The two entity benchmarks fill g_ents through OwnEntities before they time
// anything, while the frame benchmark starts a game module in its place. Each iteration times its
// subject and then its reference, reports only the subject's time and adds up both for the ratio
// counter.
constexpr int kEntities = 1000;
sharedEntity_t g_ents[MAX_GENTITIES];
sharedEntity_t g_copy[MAX_GENTITIES];
std::vector<vec3_t *> g_spots;
// The unshifted places: links are offset from these, so the entities do not drift, and the area
// queries are centred on them.
float g_origins[kEntities][3];

void StartEngine() {
	static bool started;
	if (started)
		return;
	started = true;
	BenchStartCore(32 * 1024 * 1024, 64 * 1024 * 1024);
	BenchServerCvars();
	if (setjmp(abortframe)) {
		fprintf(stderr, "bench_sv_world: %s\n", Cvar_VariableString("com_errorMessage"));
		exit(1);
	}
	FS_InitFilesystem();
	VM_Init();
	sv_maxclients = Cvar_Get("sv_maxClients", "64", 0);
	sv_fps = Cvar_Get("sv_fps", "20", 0);
	sv_mapname = Cvar_Get("mapname", "arena", 0);
	sv_ent_load = Cvar_Get("sv_ent_load", "0", 0);
	sv_ent_dump = Cvar_Get("sv_ent_dump", "0", 0);
	sv_ent_load_path = Cvar_Get("sv_ent_load_path", "", 0);
	sv_ent_dump_path = Cvar_Get("sv_ent_dump_path", "", 0);
	int checksum = 0;
	CM_LoadMap("maps/arena.bsp", false, &checksum, nullptr);
	svs.clients = (client_t *)calloc(MAX_CLIENTS, sizeof(client_t));
	// The mark lies after the map, so GameFrames can clear the hunk back to it and keep the map.
	// The client array comes from calloc and outlives that clearing.
	Hunk_SetMark();
}

// The test's own array, registered as a native module's would be.
void OwnEntities() {
	StartEngine();
	// The order matters: sv is wiped, then pointed at the array, and the world is emptied before
	// the first link.
	memset(&sv, 0, sizeof(sv));
	sv.state = SS_GAME;
	sv.gentities = g_ents;
	sv.gentitySize = sizeof(sharedEntity_t);
	sv.num_entities = kEntities;
	SV_ClearWorld();
	// The fixed seed gives the same layout on every call, so repeated runs measure the same work.
	std::mt19937 rng(7);
	std::uniform_real_distribution<float> x(8, 520), y(8, 248), z(8, 120);
	for (int i = 0; i < kEntities; i++) {
		sharedEntity_t *e = &g_ents[i];
		memset(e, 0, sizeof(*e));
		e->s.number = i;
		VectorSet(e->r.mins, -8, -8, -8);
		VectorSet(e->r.maxs, 8, 8, 8);
		e->r.contents = CONTENTS_BODY;
		g_origins[i][0] = x(rng);
		g_origins[i][1] = y(rng);
		g_origins[i][2] = z(rng);
		VectorCopy(g_origins[i], e->r.currentOrigin);
		SV_LinkEntity(e);
	}
}

void LinkEntities(benchmark::State &state) {
	OwnEntities();
	using clock = std::chrono::steady_clock;
	double linking = 0, copying = 0;
	int shift = 0;
	for (auto _ : state) {
		// The shift runs 1 to 7 and then 0, so every pass links each entity at another x than the
		// pass before.
		shift = (shift + 1) & 7;
		const auto t0 = clock::now();
		for (int i = 0; i < kEntities; i++) {
			g_ents[i].r.currentOrigin[0] = g_origins[i][0] + (float)shift;
			SV_LinkEntity(&g_ents[i]);
		}
		const auto t1 = clock::now();
		memcpy(g_copy, g_ents, sizeof(sharedEntity_t) * kEntities);
		benchmark::DoNotOptimize(g_copy);
		const auto t2 = clock::now();
		const double l = std::chrono::duration<double>(t1 - t0).count();
		linking += l;
		copying += std::chrono::duration<double>(t2 - t1).count();
		state.SetIterationTime(l);
	}
	state.counters["x_copy"] = copying > 0 ? linking / copying : 0;
	state.SetItemsProcessed(state.iterations() * kEntities);
}

void AreaEntities(benchmark::State &state) {
	OwnEntities();
	using clock = std::chrono::steady_clock;
	double tree = 0, brute = 0;
	int list[MAX_GENTITIES];
	int q = 0;
	for (auto _ : state) {
		// Each query is a 64-unit cube around the next entity's origin, starting over after 1,000.
		const float *c = g_origins[q++ % kEntities];
		const vec3_t mins = {c[0] - 32, c[1] - 32, c[2] - 32}, maxs = {c[0] + 32, c[1] + 32, c[2] + 32};
		const auto t0 = clock::now();
		const int found = SV_AreaEntities(mins, maxs, list, MAX_GENTITIES);
		const auto t1 = clock::now();
		int count = 0;
		for (int i = 0; i < kEntities; i++) {
			const sharedEntity_t *e = &g_ents[i];
			// Boxes that only touch count as hits: with maxs[0] at 100, an absmin[0] of 100 stays
			// in. The tree must count them alike or the check below fails.
			if (e->r.absmin[0] > maxs[0] || e->r.absmin[1] > maxs[1] || e->r.absmin[2] > maxs[2] ||
			    e->r.absmax[0] < mins[0] || e->r.absmax[1] < mins[1] || e->r.absmax[2] < mins[2])
				continue;
			// The tree's list may be overwritten, as only its count is compared. With 1,000
			// entities the mask never wraps the index.
			list[count++ & 1023] = i;
		}
		const auto t2 = clock::now();
		if (count != found)
			state.SkipWithError("the tree and the brute-force test disagree");
		const double t = std::chrono::duration<double>(t1 - t0).count();
		tree += t;
		brute += std::chrono::duration<double>(t2 - t1).count();
		state.SetIterationTime(t);
	}
	state.counters["tree_gain"] = tree > 0 ? brute / tree : 0;
}

// The sample game started in the given mode with 63 bots; returns the time of n frames.
double GameFrames(int mode, int frames) {
	StartEngine();
	// Frees what an earlier call left on the hunk above the map, so repeated games do not pile up
	// there.
	Hunk_ClearToMark();
	memset(&sv, 0, sizeof(sv));
	memset(svs.clients, 0, MAX_CLIENTS * sizeof(client_t));
	sv.state = SS_GAME;
	SV_ClearWorld();
	// The mode is set before the module starts; ServerFrame passes 1 for bytecode and 0 for
	// native.
	Cvar_Set("vm_game", va("%i", mode));
	SV_InitGameProgs();
	for (int i = 0; i < 63; i++) {
		Cmd_TokenizeString(va("addbot b%i", i));
		VM_Call(gvm, 0, 9);
	}
	usercmd_t cmd = {};
	cmd.forwardmove = 5;
	cmd.rightmove = 3;
	// The clock starts after the module and its bots are set up and is read before the shutdown,
	// so only the frames count.
	const auto t0 = std::chrono::steady_clock::now();
	for (int f = 0; f < frames; f++) {
		sv.time += 50;
		cmd.serverTime = sv.time;
		// Frames 0 to 15 walk forward and 16 to 19 back, in a run of 20 frames of 50 ms each.
		cmd.forwardmove = (f & 16) ? -5 : 5;
		for (int i = 0; i < 63; i++)
			SV_ClientThink(&svs.clients[i], &cmd);
		VM_Call(gvm, 1, 8, sv.time);
	}
	const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	SV_ShutdownGameProgs();
	return t;
}

void ServerFrame(benchmark::State &state) {
	constexpr int kFrames = 20;
	double interpreted = 0, native = 0;
	for (auto _ : state) {
		const double i = GameFrames(1, kFrames);
		native += GameFrames(0, kFrames);
		interpreted += i;
		// The reported time is per interpreted frame; the ratio uses whole runs, both of kFrames
		// frames.
		state.SetIterationTime(i / kFrames);
	}
	state.counters["x_native"] = native > 0 ? interpreted / native : 0;
}

}  // namespace

BENCHMARK(LinkEntities)->UseManualTime();
BENCHMARK(AreaEntities)->UseManualTime();
// The count is fixed because each iteration also starts two games outside the reported time, which
// the library would not see when choosing a count itself.
BENCHMARK(ServerFrame)->UseManualTime()->Iterations(20);

BENCHMARK_MAIN();
