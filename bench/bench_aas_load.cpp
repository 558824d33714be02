// Loading and checking the navigation file of a box world of about 10,000 areas (a grid of
// 22 x 22 rooms that tools/make_nav.py writes at build time) against reading the same
// file's bytes through the same file system calls into a block of per-map memory, in the
// same run. The library is bound with per-map memory of its own (released after each load)
// and prints nowhere. Counters: read_ms, load_ms, load_per_read (the goal is at most 2),
// and the file's areas.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_core.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_file.h"
#include "botlib/botlib.h"
#include "core/cvar.h"
#include "filesystem/files.h"
#include "shared/md4.h"

namespace {

constexpr const char *kFile = "maps/rooms.aas";
std::vector<void *> g_hunk;
botlib_export_t *g_be;

void Print(int, const char *, ...) {}
void *GetMem(int size) { return malloc((size_t)size); }
void FreeMem(void *p) { free(p); }
int Available() { return 1 << 30; }
void *HunkAlloc(int size) {
	void *p = calloc(1, (size_t)size);
	g_hunk.push_back(p);
	return p;
}
int MilliSeconds() { return 0; }

void ReleaseHunk() {
	for (void *p : g_hunk)
		free(p);
	g_hunk.clear();
}

bool Setup() {
	static bool done, good;
	if (done)
		return good;
	done = true;
	BenchStartCore(64 << 20, 64 << 20);
	FILE *cfg = fopen(LF_BENCH_NAVWORLD "/base/default.cfg", "wb");
	if (!cfg)
		return false;
	fputs("// defaults\n", cfg);
	fclose(cfg);
	Cvar_Get("fs_basePath", "", CVAR_INIT);
	Cvar_Get("fs_homePath", "", CVAR_INIT);
	Cvar_Set2("fs_basePath", LF_BENCH_NAVWORLD, true);
	Cvar_Set2("fs_homePath", LF_BENCH_NAVWORLD "/home", true);
	FS_Restart(0);
	botlib_import_t imp{};
	imp.Print = Print;
	imp.GetMemory = GetMem;
	imp.FreeMemory = FreeMem;
	imp.AvailableMemory = Available;
	imp.HunkAlloc = HunkAlloc;
	imp.FS_FOpenFile = FS_FOpenFileByMode;
	imp.FS_Read = FS_Read;
	imp.FS_Write = FS_Write;
	imp.FS_FCloseFile = FS_FCloseFile;
	imp.FS_Seek = FS_Seek;
	imp.MilliSeconds = MilliSeconds;
	g_be = GetBotLibAPI(BOTLIB_API_VERSION, &imp);
	if (!g_be || g_be->Export_BotLibSetup() != BLERR_NOERROR)
		return false;
	void *map;
	const int length = FS_ReadFile("maps/rooms.bsp", &map);
	if (length <= 0)
		return false;
	g_be->Export_BotLibVarSet("sv_mapChecksum", std::to_string((int)Com_BlockChecksum(map, length)).c_str());
	FS_FreeFile(map);
	good = true;
	return good;
}

// The reference: the file's bytes into one zeroed block, as the reader's calls would.
double TimedRead() {
	const int64_t t0 = Sys_Microseconds();
	fileHandle_t f;
	const int length = FS_FOpenFileByMode(kFile, &f, FS_READ);
	void *block = HunkAlloc(length + 1);
	const int got = FS_Read(block, length, f);
	FS_FCloseFile(f);
	const int64_t t1 = Sys_Microseconds();
	ReleaseHunk();
	return got == length ? (double)(t1 - t0) / 1000.0 : -1;
}

double TimedLoad() {
	const int64_t t0 = Sys_Microseconds();
	const int code = AAS_LoadAASFile(kFile);
	const int64_t t1 = Sys_Microseconds();
	AAS_DumpAASData();
	ReleaseHunk();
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
	ReleaseHunk();
	const double n = (double)state.iterations();
	state.counters["read_ms"] = read / n;
	state.counters["load_ms"] = load / n;
	state.counters["load_per_read"] = read > 0 ? load / read : 0;
}
BENCHMARK(BM_AasLoad)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
