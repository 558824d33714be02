// The bot library bound for the navigation benchmarks: the engine core and the file system
// on a folder whose base/maps holds a tool world (rooms.bsp and rooms.aas, or another), the library's
// import table with memory of its own (per-map blocks kept until released), nothing
// printed and an empty world around the navigation data (no contents, traces that pass), set up with the map's checksum so that its navigation file loads.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "bench_core.h"
#include "botlib/be_aas.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_sample.h"
#include "botlib/botlib.h"
#include "core/cvar.h"
#include "filesystem/files.h"
#include "shared/md4.h"

namespace benchnav {

inline std::vector<void *> hunk;

inline void Print(int, const char *, ...) {}

inline void ReleaseHunk() {
	for (void *p : hunk)
		free(p);
	hunk.clear();
}

// The set-up library, or null when the folder or the library is not usable; its checksum is
// that of the folder's maps/MAP.bsp.
inline botlib_export_t *Start(const char *folder, const char *mapname = "rooms") {
	BenchStartCore(64 << 20, 64 << 20);
	// The library's set-up reads a weapon configuration and an item configuration.
	const std::pair<const char *, const char *> files[] = {
	    {"/base/default.cfg", "// defaults\n"},
	    {"/base/botfiles/weapons.c",
	     "weaponinfo { number 1 name \"gun\" projectile \"pellet\" }\nprojectileinfo { name \"pellet\" }\n"},
	    {"/base/botfiles/items.c", "iteminfo \"item_fixture\" { name \"fixture\" modelindex 1 }\n"}};
	for (const auto &[name, text] : files) {
		const std::string path = std::string(folder) + name;
		mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
		FILE *f = fopen(path.c_str(), "wb");
		if (!f)
			return nullptr;
		fputs(text, f);
		fclose(f);
	}
	Cvar_Get("fs_basePath", "", CVAR_INIT);
	Cvar_Get("fs_homePath", "", CVAR_INIT);
	Cvar_Set2("fs_basePath", folder, true);
	Cvar_Set2("fs_homePath", (std::string(folder) + "/home").c_str(), true);
	FS_Restart(0);
	botlib_import_t imp{};
	imp.Print = Print;
	imp.GetMemory = [](int size) { return malloc((size_t)size); };
	imp.FreeMemory = [](void *p) { free(p); };
	imp.AvailableMemory = [] { return 1 << 30; };
	imp.HunkAlloc = [](int size) {
		void *p = calloc(1, (size_t)size);
		hunk.push_back(p);
		return p;
	};
	imp.BSPEntityData = [] {
		static char none[] = "";
		return none;
	};
	imp.FS_FOpenFile = FS_FOpenFileByMode;
	imp.FS_Read = FS_Read;
	imp.FS_Write = FS_Write;
	imp.FS_FCloseFile = FS_FCloseFile;
	imp.FS_Seek = FS_Seek;
	imp.MilliSeconds = [] { return 0; };
	// The world outside the navigation data: no liquids, nothing in the way.
	imp.PointContents = [](vec3_t) { return 0; };
	imp.Trace = [](bsp_trace_t *trace, vec3_t, vec3_t, vec3_t, vec3_t end, int, int) {
		*trace = bsp_trace_t{};
		trace->fraction = 1;
		VectorCopy(end, trace->endpos);
	};
	botlib_export_t *be = GetBotLibAPI(BOTLIB_API_VERSION, &imp);
	if (!be || be->Export_BotLibSetup() != BLERR_NOERROR)
		return nullptr;
	void *map;
	const int length = FS_ReadFile((std::string("maps/") + mapname + ".bsp").c_str(), &map);
	if (length <= 0)
		return nullptr;
	be->Export_BotLibVarSet("sv_mapChecksum", std::to_string((int)Com_BlockChecksum(map, length)).c_str());
	FS_FreeFile(map);
	return be;
}

// Library frames until the loaded world is initialised (its reachabilities and clusters
// computed); then 64 pairs of areas with reachabilities spread over the world.
inline std::vector<std::pair<int, int>> CompleteAndPickPairs(botlib_export_t *be) {
	for (int f = 0; f < 100000 && !be->AAS_Initialized(); f++)
		be->Export_BotLibStartFrame(0.05f * (float)f);
	std::vector<int> areas;
	for (int i = 1; i < aasworld.numareas; i++)
		if (aasworld.areasettings[i].numreachableareas)
			areas.push_back(i);
	std::vector<std::pair<int, int>> pairs;
	for (size_t i = 0; i < 64 && areas.size() > 1; i++)
		pairs.push_back({areas[(i * 7919) % areas.size()], areas[(i * 104729 + 13) % areas.size()]});
	return pairs;
}

// A box trace answered from the navigation areas: the crouch box when the box is low.
inline void AreaTrace(bsp_trace_t *trace, vec3_t start, vec3_t, vec3_t maxs, vec3_t end, int passent, int) {
	const aas_trace_t t = AAS_TraceClientBBox(start, end, maxs[2] < 20 ? PRESENCE_CROUCH : PRESENCE_NORMAL, passent);
	*trace = bsp_trace_t{};
	trace->startsolid = t.startsolid;
	trace->fraction = t.fraction;
	VectorCopy(t.endpos, trace->endpos);
	trace->ent = t.fraction < 1 ? 1022 : 1023;
}

// Start with the folder's map "rooms" loaded, once per program; false when either fails.
inline bool StartWithRooms(const char *folder) {
	static bool done, good;
	if (!done) {
		botlib_export_t *be = Start(folder);
		good = be && be->Export_BotLibLoadMap("rooms") == BLERR_NOERROR;
	}
	done = true;
	return good;
}

}  // namespace benchnav
