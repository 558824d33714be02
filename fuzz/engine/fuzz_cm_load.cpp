// Fuzzes the map loader: the input is written as a map file and loaded through CM_LoadMap
// (header, lump bounds, every count, range and index, the tree's shape, visibility); a map
// that loads then answers a few traces, position tests and point-contents queries, so that
// whatever the checks let through is walked by the queries too.
#include <cstdio>
#include <string>

#include "collision/cm_local.h"
#include "fuzz_support.h"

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
	com_recoveryPointSet = false;
	return 0;
}
