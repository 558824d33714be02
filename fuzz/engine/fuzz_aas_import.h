// fuzz_aas_import.h: the bot library's import table for the navigation fuzz targets: memory
// that counts its zone blocks and keeps its hunk blocks for release after each input, the
// entity text the target gives, a clock that stands still, world traces that stop halfway,
// entity traces and contents from the input, a small debug-drawing table, and inline
// models as boxes of their number; and the sample arena's navigation file loaded behind it.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "botlib/be_aas_def.h"
#include "botlib/be_aas_file.h"
#include "botlib/be_interface.h"
#include "fuzz_support.h"

namespace fuzzaas {

inline std::string g_entities;
inline std::vector<void *> g_hunk;  // per-map blocks, released after each input
inline int g_zoneBlocks;

inline void Print(int, const char *, ...) {}

inline void *GetMem(int size) {
	g_zoneBlocks++;
	return malloc((size_t)size);
}

inline void FreeMem(void *p) {
	g_zoneBlocks--;
	free(p);
}

inline int Available() {
	return 1 << 30;
}

inline void *HunkAlloc(int size) {
	void *p = calloc(1, (size_t)size);
	g_hunk.push_back(p);
	return p;
}

inline char *EntityData() {
	return g_entities.data();
}

inline int MilliSeconds() {
	return 0;
}

// Entities are boxes of 16 units at their origins; an inline model is a box of its number.
inline void EntityTrace(bsp_trace_t *trace, vec3_t start, vec3_t, vec3_t, vec3_t end, int entnum, int) {
	memset(trace, 0, sizeof(*trace));
	trace->fraction = (entnum & 1) ? 0.5f : 1.0f;
	for (int i = 0; i < 3; i++)
		trace->endpos[i] = start[i] + (end[i] - start[i]) * trace->fraction;
	trace->ent = entnum;
}

// World contents from the input's bytes: liquids and solid come and go along a path.
inline uint8_t g_contents;

inline int PointContents(vec3_t point) {
	// Far or non-finite heights count as height 0 (a float past int's range is no int).
	const float z = std::fabs(point[2]);
	const int step = z < 1.0e6f ? (int)z & 7 : 0;
	return (g_contents >> step) & 0x39;
}

// World traces stop halfway.
inline void Trace(bsp_trace_t *trace, vec3_t start, vec3_t, vec3_t, vec3_t end, int, int) {
	memset(trace, 0, sizeof(*trace));
	trace->fraction = 0.5f;
	for (int i = 0; i < 3; i++)
		trace->endpos[i] = start[i] + (end[i] - start[i]) * 0.5f;
}

// Debug lines and polygons: a host table of 64 entries.
inline int g_debugHeld;

inline int DebugCreate() {
	return g_debugHeld < 64 ? ++g_debugHeld : 0;
}

inline void DebugDelete(int) {
	g_debugHeld--;
}

inline void DebugShow(int, vec3_t, vec3_t, int) {}

inline int PolygonCreate(int, int numPoints, vec3_t *points) {
	if (numPoints < 0 || numPoints > 128 || (numPoints && !points))
		abort();  // the library hands the host only polygons it can hold
	return DebugCreate();
}

inline void ModelBounds(int modelnum, vec3_t, vec3_t mins, vec3_t maxs, vec3_t origin) {
	const float r = (float)(modelnum & 255);
	if (mins)
		VectorSet(mins, -r, -r, -r);
	if (maxs)
		VectorSet(maxs, r, r, r);
	if (origin)
		VectorClear(origin);
}

inline botlib_export_t *Bind() {
	botlib_import_t imp{};
	imp.Print = Print;
	imp.GetMemory = GetMem;
	imp.FreeMemory = FreeMem;
	imp.AvailableMemory = Available;
	imp.HunkAlloc = HunkAlloc;
	imp.BSPEntityData = EntityData;
	imp.FS_FOpenFile = FS_FOpenFileByMode;
	imp.FS_Read = FS_Read;
	imp.FS_Write = FS_Write;
	imp.FS_FCloseFile = FS_FCloseFile;
	imp.FS_Seek = FS_Seek;
	imp.MilliSeconds = MilliSeconds;
	imp.EntityTrace = EntityTrace;
	imp.BSPModelMinsMaxsOrigin = ModelBounds;
	imp.PointContents = PointContents;
	imp.Trace = Trace;
	imp.DebugLineCreate = DebugCreate;
	imp.DebugLineDelete = DebugDelete;
	imp.DebugLineShow = DebugShow;
	imp.DebugPolygonCreate = PolygonCreate;
	imp.DebugPolygonDelete = DebugDelete;
	imp.BotClientCommand = [](int, const char *) {};
	return GetBotLibAPI(BOTLIB_API_VERSION, &imp);
}

inline std::string ReadWholeFile(const std::string &path) {
	std::string bytes;
	FILE *f = fopen(path.c_str(), "rb");
	if (!f)
		return bytes;
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
		bytes.append(buf, n);
	fclose(f);
	return bytes;
}

inline void WriteWholeFile(const std::string &path, const void *data, size_t size) {
	FILE *f = fopen(path.c_str(), "wb");
	if (!f)
		abort();
	fwrite(data, 1, size, f);
	fclose(f);
}

// The item and weapon configurations the library's set-up needs, in the root's game folder.
inline void WriteItemConfig(const std::string &root) {
	Sys_Mkdir((root + "/base/botfiles").c_str());
	const char items[] = "iteminfo \"item_fixture\" { name \"fixture\" modelindex 1 }\n";
	WriteWholeFile(root + "/base/botfiles/items.c", items, sizeof(items) - 1);
	const char weapons[] = "weaponinfo { number 1 name \"gun\" projectile \"pellet\" }\nprojectileinfo { name \"pellet\" }\n";
	WriteWholeFile(root + "/base/botfiles/weapons.c", weapons, sizeof(weapons) - 1);
}

// The library bound and set up, with the sample arena's navigation file loaded from a fresh
// file system (its root in *root) behind the entity text g_entities; aborts when any step
// fails.
inline botlib_export_t *LoadArena(const char *tag, std::string *root) {
	*root = LF_FuzzStartFileSystem(tag);
	Sys_Mkdir((*root + "/base/maps").c_str());
	WriteItemConfig(*root);
	const std::string aas = ReadWholeFile(LF_RUNTIME_DIR "/base/maps/arena.aas");
	if (aas.size() < sizeof(aas_header_t))
		abort();
	WriteWholeFile(*root + "/base/maps/arena.aas", aas.data(), aas.size());
	botlib_export_t *be = Bind();
	if (!be || be->Export_BotLibSetup() != BLERR_NOERROR)
		abort();
	aas_header_t header;
	memcpy(&header, aas.data(), sizeof(header));
	if (header.version == AASVERSION)
		AAS_DData((unsigned char *)&header + 8, sizeof(header) - 8);
	be->Export_BotLibVarSet("sv_mapChecksum", std::to_string(header.bspchecksum).c_str());
	if (be->Export_BotLibLoadMap("arena") != BLERR_NOERROR)
		abort();
	return be;
}

}  // namespace fuzzaas
