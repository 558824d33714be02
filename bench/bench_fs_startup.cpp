// Start-up of the file system over 300 archives of 100 entries each: cold (no archive
// record in memory and no cache file, so every central directory is read) against a
// start that finds the archive directory cache file of the previous run. The figures are
// reported as counters: both times in milliseconds and cold / cached.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "filesystem/fs_local.h"
#include "platform/sys.h"


static std::string g_cacheFile;

static void Setup(void) {
	static bool done;
	if (done)
		return;
	done = true;
	Z_InitSmallZoneMemory();
	Cvar_Init();
	Cbuf_Init();
	constexpr int zoneBytes = 64 * 1024 * 1024;
	Z_InitMemory((byte *)calloc(zoneBytes, 1), zoneBytes);
	Cmd_Init();
	com_developer = Cvar_Get("developer", "0", CVAR_TEMP);
	char dir[] = "/tmp/lf_bench_fs_XXXXXX";
	if (!mkdtemp(dir))
		abort();
	const std::string root = dir;
	const std::string game = root + "/base";
	// The fixture tool beside this source: <source>/tools/make_pk3.py.
	std::string source = __FILE__;
	source = source.substr(0, source.rfind('/'));
	source = source.substr(0, source.rfind('/'));
	const std::string cmd = "python3 '" + source + "/tools/make_pk3.py' --bulk '" + game + "' 300 100";
	if (system(cmd.c_str()) != 0)
		abort();
	FILE *f = fopen((game + "/default.cfg").c_str(), "wb");
	fputs("// defaults\n", f);
	fclose(f);
	Cvar_Get("fs_basePath", "", CVAR_INIT);
	Cvar_Get("fs_homePath", "", CVAR_INIT);
	Cvar_Set2("fs_basePath", root.c_str(), true);
	Cvar_Set2("fs_homePath", (root + "/home").c_str(), true);
	g_cacheFile = root + "/home/" + FS_CacheFileName();
	// The start-up lines would drown the figures.
	Com_BeginRedirect((char *)calloc(65536, 1), 65536, [](const char *) {});
}

static double TimedStart(void) {
	if (FS_Initialized())
		FS_Shutdown(true);
	FS_FreeAllPaks();  // a new run: nothing in memory
	const int64_t t0 = Sys_Microseconds();
	FS_Restart(0);
	return (double)(Sys_Microseconds() - t0) / 1000.0;
}

static void BM_FsStartup(benchmark::State &state) {
	Setup();
	double cold = 0, cached = 0;
	for (auto _ : state) {
		remove(g_cacheFile.c_str());
		cold += TimedStart();
		cached += TimedStart();
		if (fs_paksCached != 300)
			state.SkipWithError("the second start did not use the cache file");
	}
	const double n = (double)state.iterations();
	state.counters["cold_ms"] = cold / n;
	state.counters["cached_ms"] = cached / n;
	state.counters["cold_per_cached"] = cached > 0 ? cold / cached : 0;
}
BENCHMARK(BM_FsStartup)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
