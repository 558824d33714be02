// Fuzzes the route cache file's reader: the input is the file "maps/arena.rcd" read against
// a fixed completed world (the sample arena's navigation file, its reachabilities and
// clusters computed once at start-up with this target's import table). Each input is read
// as routing set-up reads it; then routes between areas the input names are asked, so that
// caches taken from the file are used. Property: the file is read or ignored whole (no cache
// left when it is ignored), never a crash, an overrun or a hang, and every block the reading
// and the queries took comes back when routing is released.
//
// LF_FUZZ_WRITE_SEEDS=DIR writes DIR/valid (the caches of every route between the arena's
// areas, as the library writes them), DIR/cut (the same cut inside its last record) and
// DIR/empty (the header alone) and exits.
#include <cstdio>
#include <cstring>
#include <string>

#include "botlib/be_aas.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_file.h"
#include "botlib/be_aas_route.h"
#include "fuzz_aas_import.h"
#include "fuzz_support.h"

namespace {

using namespace fuzzaas;

std::string g_root;
botlib_export_t *g_be;

// The arena's navigation file, completed, with routing set up.
void StartWorld(void) {
	g_entities = "{\n\"classname\" \"worldspawn\"\n}\n";
	g_be = LoadArena("aasrcd", &g_root);
	for (int f = 0; f < 10000 && !g_be->AAS_Initialized(); f++)
		g_be->Export_BotLibStartFrame(0.1f + 0.05f * (float)f);
	if (!g_be->AAS_Initialized() || aasworld.numclusters < 2)
		abort();
	// The world lives until the process ends: its blocks stay reachable past the exit's
	// destructors.
	static std::vector<void *> *const kept = new std::vector<void *>(g_hunk);
	(void)kept;
}

void WriteSeeds(const char *dir) {
	for (int a = 1; a < aasworld.numareas; a++)
		for (int b = 1; b < aasworld.numareas; b++)
			g_be->AAS_AreaTravelTimeToGoalArea(a, nullptr, b, TFL_DEFAULT);
	AAS_WriteRouteCache();
	const std::string valid = ReadWholeFile(g_root + "/base/maps/arena.rcd");
	if (valid.size() <= 32)
		abort();
	const std::string out = dir;
	WriteWholeFile(out + "/valid", valid.data(), valid.size());
	WriteWholeFile(out + "/cut", valid.data(), valid.size() - 7);
	std::string empty = valid.substr(0, 32);
	memset(&empty[24], 0, 8);
	WriteWholeFile(out + "/empty", empty.data(), empty.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	StartWorld();
	if (const char *dir = getenv("LF_FUZZ_WRITE_SEEDS")) {
		WriteSeeds(dir);
		g_be->Export_BotLibShutdown();
		for (void *p : g_hunk)
			free(p);
		exit(0);
	}
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 1 << 20)
		return 0;
	WriteWholeFile(g_root + "/base/maps/arena.rcd", data, size);
	AAS_FreeRoutingCaches();
	const int blocks = g_zoneBlocks;
	const int read = AAS_InitRouting();
	int areacaches, portalcaches, bytes;
	AAS_RoutingCacheCounts(&areacaches, &portalcaches, &bytes);
	if (!read && (areacaches || portalcaches || bytes))
		abort();  // an ignored file leaves no cache behind
	const int n = aasworld.numareas;
	for (size_t i = 0; i + 2 <= size && i < 2 * 32; i += 2) {
		const int a = data[i] % n, g = data[i + 1] % n;
		g_be->AAS_AreaTravelTimeToGoalArea(a, aasworld.areas[a].center, g, (data[i] & 1) ? TFL_DEFAULT : TFL_WALK);
		aas_predictroute_t route;
		g_be->AAS_PredictRoute(&route, a, aasworld.areas[a].center, g, TFL_DEFAULT, 8, 1000, 0, 0, 0, 0);
	}
	AAS_FreeRoutingCaches();
	if (g_zoneBlocks != blocks)
		abort();
	return 0;
}
