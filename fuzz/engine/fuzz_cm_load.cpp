// Fuzzes the map loader: the input is written as a map file and loaded through CM_LoadMap
// (header, lump bounds, every count, range and index, the tree's shape, visibility, and
// the patch builder on every patch surface); a map that loads then answers a few traces,
// position tests and point-contents queries, so that whatever the checks let through is
// walked by the queries too. Patches get traces of their own, down through and across
// their bounds with each curve setting, and the debug view of the last one hit is drawn.
// The seeds (tools/test.sh) are writer-made maps, some with odd-sized patch grids of
// extreme curvature, coincident and collinear points and coordinates near the map bounds.
#include <cstdio>
#include <string>

#include "collision/cm_local.h"
#include "collision/cm_patch.h"
#include "fuzz_support.h"

static void FuzzIgnorePolygon(int, int, float *) {}

// Sweeps through the first patches' bounds: down the middle and across a diagonal, as a
// point, a box and a capsule, and a position test at the middle.
static void FuzzTracePatches(void) {
	const vec3_t boxMins = {-15, -15, -24}, boxMaxs = {15, 15, 32};
	int done = 0;
	for (int i = 0; i < cm.numSurfaces && done < 8; i++) {
		const clipPatch_t *patch = cm.surfaces[i];
		if (!patch || !patch->pc)
			continue;
		done++;
		const patchCollide_t *pc = patch->pc;
		vec3_t mid, top, bottom, corner0, corner1;
		for (int j = 0; j < 3; j++) {
			mid[j] = (pc->bounds[0][j] + pc->bounds[1][j]) * 0.5f;
			corner0[j] = pc->bounds[0][j] - 40;
			corner1[j] = pc->bounds[1][j] + 40;
		}
		VectorCopy(mid, top);
		VectorCopy(mid, bottom);
		top[2] = corner1[2];
		bottom[2] = corner0[2];
		trace_t tr;
		for (int shape = 0; shape < 3; shape++) {
			const float *mins = shape ? boxMins : nullptr, *maxs = shape ? boxMaxs : nullptr;
			CM_BoxTrace(&tr, top, bottom, mins, maxs, 0, -1, shape == 2);
			CM_BoxTrace(&tr, corner1, corner0, mins, maxs, 0, -1, shape == 2);
			CM_BoxTrace(&tr, mid, mid, mins, maxs, 0, -1, shape == 2);
		}
	}
}

static std::string g_map;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		const std::string root = LF_FuzzStartFileSystem("cm");
		Sys_Mkdir((root + "/base/maps").c_str());
		g_map = root + "/base/maps/fuzz.bsp";
		ready = true;
	}
	FILE *f = fopen(g_map.c_str(), "wb");
	fwrite(data, 1, size, f);
	fclose(f);

	// Quiet again: a drop error ends the redirect, and the builder's warnings and the debug
	// view's messages would otherwise fill the log.
	static char sink[65536];
	Com_BeginRedirect(sink, sizeof(sink), [](const char *) {});

	Hunk_Clear();
	CM_ClearMap();
	com_recoveryPointSet = true;
	if (setjmp(abortframe)) {
		com_recoveryPointSet = false;
		return 0;
	}
	int checksum;
	CM_LoadMap("maps/fuzz.bsp", false, &checksum, nullptr);

	// Queries through the loaded map, inside and around the world model's bounds.
	vec3_t mins, maxs;
	CM_ModelBounds(0, mins, maxs);
	static const float spots[][3] = {{0, 0, 0}, {0.5f, 0.5f, 0.5f}, {0.1f, 0.9f, 0.3f}, {1, 1, 1}, {-0.2f, 0.5f, 1.2f}};
	const vec3_t boxMins = {-15, -15, -24}, boxMaxs = {15, 15, 32};
	int list[64];
	for (int i = 0; i < 5; i++) {
		vec3_t a, b;
		for (int j = 0; j < 3; j++) {
			a[j] = mins[j] + spots[i][j] * (maxs[j] - mins[j]);
			b[j] = mins[j] + spots[4 - i][j] * (maxs[j] - mins[j]);
		}
		trace_t tr;
		CM_BoxTrace(&tr, a, b, nullptr, nullptr, 0, -1, 0);
		CM_BoxTrace(&tr, a, b, boxMins, boxMaxs, 0, -1, i & 1);
		CM_BoxTrace(&tr, a, a, boxMins, boxMaxs, 0, -1, 0);
		CM_PointContents(a, 0);
		const int leaf = CM_PointLeafnum(a);
		CM_ClusterPVS(CM_LeafCluster(leaf));
		CM_AreasConnected(CM_LeafArea(leaf), 0);
		CM_BoxLeafnums(a, b, list, 64, nullptr);
		if (CM_NumInlineModels() > 1) {
			const vec3_t angles = {0, 30.0f * i, 0};
			CM_TransformedBoxTrace(&tr, a, b, boxMins, boxMaxs, 1, -1, a, angles, 0);
			CM_PointContents(a, 1);
		}
	}
	FuzzTracePatches();
	Cvar_Set2("cm_playerCurveClip", "0", true);
	FuzzTracePatches();
	Cvar_Set2("cm_playerCurveClip", "1", true);
	// The debug view chops a winding per facet plane by every other plane of the facet:
	// seconds for a patch of a thousand facets under the sanitizers. Small patches only.
	bool small = true;
	for (int i = 0; i < cm.numSurfaces; i++)
		if (cm.surfaces[i] && cm.surfaces[i]->pc && cm.surfaces[i]->pc->numFacets > 64)
			small = false;
	if (small) {
		Cvar_Set2("r_debugSurface", "1", true);
		CM_DrawDebugSurface(FuzzIgnorePolygon);
		Cvar_Set2("r_debugSurface", "0", true);
	}
	com_recoveryPointSet = false;
	return 0;
}
