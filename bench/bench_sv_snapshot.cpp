// bench_sv_snapshot.cpp: the snapshot pass for 64 clients on the sample arena with 256
// entities moving every frame and the door open, so that every client sees both rooms.
// Each client acknowledged an earlier snapshot, so every pass writes delta snapshots;
// the fragments of the larger ones are sent out as between frames. The figures: time per
// pass, the share of one core at 40 snapshots a second ("core_pct_40hz", the goal is
// under 5), bytes sent per pass, and the pass set against a plain copy of the entity
// states it sends ("x_copy", measured in the same run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "bench_core.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/memory.h"
#include "filesystem/files.h"
#include "platform/sys.h"
#include "server/server.h"

namespace {

constexpr int kClients = 64;
constexpr int kMoving = 256;
constexpr int kSnapshotMsec = 25;  // 40 snapshots a second
sharedEntity_t g_ents[MAX_GENTITIES];
playerState_t g_ps[MAX_CLIENTS];
float g_base[kMoving][3];
entityState_t g_copy[kClients][MAX_ENTITIES_IN_SNAPSHOT];

void StartEngine() {
	static bool started;
	if (started)
		return;
	started = true;
	BenchStartCore(32 * 1024 * 1024, 64 * 1024 * 1024);
	BenchServerCvars();
	if (setjmp(abortframe)) {
		fprintf(stderr, "bench_sv_snapshot: %s\n", Cvar_VariableString("com_errorMessage"));
		exit(1);
	}
	FS_InitFilesystem();
	Netchan_Init(0);
	sv_maxclients = Cvar_Get("sv_maxClients", "64", 0);
	sv_fps = Cvar_Get("sv_fps", "40", 0);
	Cvar_Get("sv_padPackets", "0", 0);
	int checksum = 0;
	CM_LoadMap("maps/arena.bsp", false, &checksum, nullptr);
	CM_AdjustAreaPortalState(0, 1, true);  // the door open: one view over both rooms

	memset(&sv, 0, sizeof(sv));
	sv.state = SS_GAME;
	sv.time = 1000;
	sv.gentities = g_ents;
	sv.gentitySize = sizeof(sharedEntity_t);
	sv.num_entities = kClients + kMoving;
	sv.gameClients = g_ps;
	sv.gameClientSize = sizeof(playerState_t);
	SV_ClearWorld();
	svs.time = 100000;
	svs.clients = (client_t *)calloc(MAX_CLIENTS, sizeof(client_t));
	svs.numSnapshotEntities = MAX_SNAPSHOT_ENTITIES;
	svs.snapshotEntities = (entityState_t *)Hunk_Alloc((int)sizeof(entityState_t) * MAX_SNAPSHOT_ENTITIES, h_high);
	SV_InitSnapshotStorage();

	std::mt19937 rng(11);
	std::uniform_real_distribution<float> x(16, 512), y(16, 240), z(16, 112);
	for (int i = 0; i < kClients + kMoving; i++) {
		sharedEntity_t *e = &g_ents[i];
		e->s.number = i;
		VectorSet(e->r.mins, -8, -8, -8);
		VectorSet(e->r.maxs, 8, 8, 8);
		e->r.contents = CONTENTS_BODY;
		float at[3] = {x(rng), y(rng), z(rng)};
		if (at[0] > 248 && at[0] < 280)
			at[0] = 200;  // not in the wall between the rooms
		VectorCopy(at, e->r.currentOrigin);
		VectorCopy(at, e->s.pos.trBase);
		e->s.eType = 2;
		e->s.modelindex = 1 + i % 7;
		SV_LinkEntity(e);
		if (i >= kClients)
			VectorCopy(at, g_base[i - kClients]);
	}
	netadr_t loop{};
	loop.type = NA_LOOPBACK;
	for (int i = 0; i < kClients; i++) {
		client_t *cl = &svs.clients[i];
		cl->state = CS_ACTIVE;
		snprintf(cl->name, sizeof(cl->name), "client%i", i);
		cl->gentity = &g_ents[i];
		cl->snapshotMsec = kSnapshotMsec;
		cl->lastSnapshotTime = svs.time - 9999;
		cl->deltaMessage = -1;
		cl->remoteAddress = loop;
		cl->netchan_end_queue = &cl->netchan_start_queue;
		Netchan_Setup(NS_SERVER, &cl->netchan, &loop, 0, 1000 + i, false);
		playerState_t *ps = &g_ps[i];
		ps->clientNum = i;
		ps->viewheight = 26;
		VectorCopy(g_ents[i].r.currentOrigin, ps->origin);
	}
}

// One game frame's motion: every moving entity steps along its own small circle.
void Move(int frame) {
	for (int i = 0; i < kMoving; i++) {
		sharedEntity_t *e = &g_ents[kClients + i];
		const float a = (float)(frame + i) * 0.1f;
		e->s.pos.trBase[0] = g_base[i][0] + 8 * cosf(a);
		e->s.pos.trBase[1] = g_base[i][1] + 8 * sinf(a);
		e->s.pos.trTime = sv.time;
		e->s.pos.trDelta[0] = -80 * sinf(a);
		e->s.pos.trDelta[1] = 80 * cosf(a);
		VectorCopy(e->s.pos.trBase, e->r.currentOrigin);
		SV_LinkEntity(e);
	}
	for (int i = 0; i < kClients; i++) {
		g_ps[i].commandTime = sv.time;
		g_ps[i].viewangles[1] = (float)((frame * 3 + i) % 360);
	}
}

void SnapshotPass(benchmark::State &state) {
	StartEngine();
	const bool spread = state.range(0) != 0;
	using clock = std::chrono::steady_clock;
	double passes = 0, copies = 0;
	int64_t bytes = 0;
	int frame = 0;
	for (auto _ : state) {
		Move(++frame);
		svs.time += kSnapshotMsec;
		sv.time += kSnapshotMsec;
		int sentBefore = 0;
		for (int i = 0; i < kClients; i++)
			sentBefore += svs.clients[i].netchan.outgoingSequence;

		const auto t0 = clock::now();
		SV_IssueNewSnapshot();
		SV_SendClientMessages();
		for (int i = 0; i < kClients; i++)
			while (svs.clients[i].netchan.unsentFragments)
				SV_Netchan_TransmitNextFragment(&svs.clients[i]);
		const auto t1 = clock::now();

		// The reference: copying each client the entity states its snapshot lists.
		for (int i = 0; i < kClients; i++) {
			const clientSnapshot_t *f = &svs.clients[i].frames[(svs.clients[i].netchan.outgoingSequence - 1) & PACKET_MASK];
			for (int k = 0; k < f->num_entities; k++)
				g_copy[i][k] = *f->ents[k];
		}
		benchmark::DoNotOptimize(g_copy);
		const auto t2 = clock::now();

		int sentAfter = 0;
		for (int i = 0; i < kClients; i++) {
			client_t *cl = &svs.clients[i];
			sentAfter += cl->netchan.outgoingSequence;
			bytes += cl->frames[(cl->netchan.outgoingSequence - 1) & PACKET_MASK].messageSize;
			// Acknowledged at once, or with the bases spread over the last four messages.
			cl->deltaMessage = cl->netchan.outgoingSequence - 1 - (spread && frame > 4 ? i % 4 : 0);
		}
		if (sentAfter - sentBefore != kClients) {
			state.SkipWithError("not every client got its snapshot");
			break;
		}
		const double p = std::chrono::duration<double>(t1 - t0).count();
		passes += p;
		copies += std::chrono::duration<double>(t2 - t1).count();
		state.SetIterationTime(p);
	}
	const double perPass = state.iterations() ? passes / (double)state.iterations() : 0;
	state.counters["core_pct_40hz"] = perPass * (1000.0 / kSnapshotMsec) * 100.0;
	state.counters["bytes_per_pass"] = state.iterations() ? (double)bytes / (double)state.iterations() : 0;
	state.counters["x_copy"] = copies > 0 ? passes / copies : 0;
	state.SetItemsProcessed(state.iterations() * kClients);
}

}  // namespace

// Argument 0: every client acknowledged the last snapshot; 1: the clients' delta bases lie
// one to four messages back, as with clients of different pings.
BENCHMARK(SnapshotPass)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
