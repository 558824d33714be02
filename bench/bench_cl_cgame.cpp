// bench_cl_cgame.cpp: one client frame's work for the client game module, on the engine's
// side of its system calls: the newest snapshot's number (call 51) and the snapshot of 64
// entities copied into the module's data (call 52), two server commands (call 53), then
// the scene: cleared (40), one entity each (41, 64 of them) and the view rendered (44),
// with the recording renderer (which logs nothing here) bound as the program binds it.
// The calls come in as a bytecode module's do: argument slots with offsets into a data
// segment, every pointer tested against it. The reference, measured in the same run, is a
// plain copy of the same 53,772-byte snapshot plus the 64 entity records. The goal: the
// engine's side at most 3 times the plain copy. The summary prints the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_ratio.h"
#include "client/cl_local.h"
#include "tests/support/client_engine.h"

namespace {

constexpr int kEntities = 64;
constexpr uint32_t kDataSize = 0x40000;
// Where the module keeps its records.
constexpr uint32_t kSnapshot = 0x100, kNumbers = 0x80, kEntity = 0x10000, kView = 0x10100;

vm_t g_vm;
byte *g_data;
char g_home[] = "/tmp/lf_bench_cgame_XXXXXX";  // removed at the end

intptr_t Call(int number, int32_t a1 = 0, int32_t a2 = 0) {
	intptr_t args[16] = {number, a1, a2};
	return CL_CgameSystemCalls(args);
}

// The engine started as the client program starts it (the recording renderer, no sockets),
// a stand-in bytecode module, and a snapshot of 64 entities with two server commands.
void Start() {
	static bool started;
	if (started)
		return;
	started = true;
	if (!mkdtemp(g_home))
		exit(1);
	const char *home = g_home;
	setenv("XDG_DATA_HOME", home, 1);
	static char sink[65536];
	Com_BeginRedirect(sink, sizeof(sink), [](const char *) {});
	lftest::StartClientProgramEngine(home, "+set s_init 0");
	Com_BeginRedirect(sink, sizeof(sink), [](const char *) {});

	g_data = (byte *)calloc(kDataSize, 1);
	lftest::StandInModule(&g_vm, VM_CGAME, g_data, kDataSize, CL_CgameSystemCalls);
	cgvm = &g_vm;

	clSnapshot_t &s = cl.snapshots[10 & PACKET_MASK];
	s.valid = 1;
	s.messageNum = 10;
	s.serverTime = 5000;
	s.numEntities = kEntities;
	s.parseEntitiesNum = 0;
	for (int i = 0; i < kEntities; i++) {
		entityState_t &es = cl.parseEntities[i];
		es.number = i;
		es.pos.trBase[0] = (float)i;
	}
	cl.parseEntitiesNum = kEntities;
	cl.snap = s;
	refEntity_t ent = {};
	ent.hModel = 1;
	memcpy(g_data + kEntity, &ent, sizeof(ent));
	refdef_t fd = {};
	fd.width = 640;
	fd.height = 480;
	fd.fov_x = 90;
	memcpy(g_data + kView, &fd, sizeof(fd));
}

void BM_PlainCopy(benchmark::State &state) {
	static snapshot_t from, to;
	static refEntity_t ents[kEntities], copies[kEntities];
	for (auto _ : state) {
		memcpy(&to, &from, sizeof(to));
		for (int i = 0; i < kEntities; i++)
			memcpy(&copies[i], &ents[i], sizeof(refEntity_t));
		benchmark::DoNotOptimize(&to);
		benchmark::DoNotOptimize(copies);
		benchmark::ClobberMemory();
	}
}

void BM_ModuleFrame(benchmark::State &state) {
	Start();
	for (auto _ : state) {
		clc.serverCommandSequence = 2;  // the same two commands each frame
		Y_strncpyz(clc.serverCommands[1], "print \"one\"", MAX_STRING_CHARS);
		Y_strncpyz(clc.serverCommands[2], "cs 20 \"two\"", MAX_STRING_CHARS);
		Call(51, (int32_t)kNumbers, (int32_t)kNumbers + 4);
		if (!Call(52, 10, (int32_t)kSnapshot))
			state.SkipWithError("no snapshot");
		Call(53, 1);
		Call(53, 2);
		Call(40);
		const snapshot_t *snap = (const snapshot_t *)(g_data + kSnapshot);
		for (int i = 0; i < snap->numEntities; i++) {
			memcpy(g_data + kEntity + offsetof(refEntity_t, origin), snap->entities[i].pos.trBase, sizeof(vec3_t));
			Call(41, (int32_t)kEntity);
		}
		Call(44, (int32_t)kView);
		benchmark::ClobberMemory();
	}
	const snapshot_t *snap = (const snapshot_t *)(g_data + kSnapshot);
	if (snap->numEntities != kEntities || snap->entities[kEntities - 1].number != kEntities - 1)
		state.SkipWithError("the snapshot came out wrong");
}

BENCHMARK(BM_PlainCopy);
BENCHMARK(BM_ModuleFrame);

}  // namespace

int main(int argc, char **argv) {
	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	auto &t = reporter.nsPerIter;
	if (t.count("BM_PlainCopy") && t.count("BM_ModuleFrame"))
		std::printf("\nclient game frame of %d entities: engine side %.2f us, plain copy %.2f us: %.2f x the copy "
		            "(goal: at most 3)\n",
		            kEntities, t["BM_ModuleFrame"] / 1e3, t["BM_PlainCopy"] / 1e3,
		            t["BM_ModuleFrame"] / t["BM_PlainCopy"]);
	benchmark::Shutdown();
	if (g_home[strlen(g_home) - 1] != 'X') {
		std::error_code ec;
		std::filesystem::remove_all(g_home, ec);
	}
	return 0;
}
