// cmquery: a test host for the collision model. It loads one map file from disk through
// CM_LoadMap and answers one query per line of standard input with one line of standard
// output, so that tests and people can probe a map without a server.
//
//     cmquery [--set NAME VALUE]... MAP
//
// The map is copied into a temporary game folder (CM_LoadMap reads game paths through the
// file system) that is removed on exit. Queries:
//     info                          numInlineModels numClusters clusterBytes numAreas checksum
//     trace MODEL MASK S E MINS MAXS [CAPSULE]
//     ttrace MODEL MASK S E MINS MAXS [CAPSULE] ORIGIN ANGLES
//                                   allsolid startsolid fraction endpos normal dist
//                                   planeType signbits surfaceFlags contents
//     contents MODEL X Y Z          leaf X Y Z (leafnum cluster area)
//     tempbox MINS MAXS CAPSULE     the temporary box (255) or capsule (254): its handle
//     pvs CLUSTER                   connected A B         portal A B OPEN (ok)
// Floats print with nine significant digits. A refused map prints the loader's message
// and exits 2; a malformed query answers "error <reason>" and the tool goes on; so does a
// query the engine refuses with a drop error.
//
// Engine code runs between a setjmp and the drop errors that unwind to it, so the query
// path keeps to plain arrays; only start-up and clean-up use the standard library.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "collision/cm_local.h"
#include "core/common.h"
#include "engine_fixture.h"
#include "query_host.h"
#include "filesystem/files.h"

namespace {

char g_sink[65536];

void BeginQuiet() {
	Com_BeginRedirect(g_sink, sizeof(g_sink), [](const char *) {});
}

std::string g_root;

// The game folder with the map under maps/; returns the game path of the map.
std::string PrepareGameFolder(const char *mapPath) {
	g_root = lftest::MakeQueryGameFolder("lf-cmquery-");
	std::string name = std::filesystem::path(mapPath).filename().string();
	if (name.size() < 4 || name.compare(name.size() - 4, 4, ".bsp") != 0)
		name += ".bsp";
	std::error_code ec;
	// A missing map is left for CM_LoadMap to report.
	std::filesystem::copy_file(mapPath, g_root + "/base/maps/" + name, ec);
	return "maps/" + name;
}

void StartEngine() {
	BeginQuiet();  // standard output carries the answers only
	lftest::StartQueryEngine(g_root);
}

// ---- Queries ------------------------------------------------------------------------------

using lftest::ExpectFields;
using lftest::ParseFloats;
using lftest::ParseInt;
using lftest::query_t;
using lftest::queryReason;

void PrintTrace(const trace_t &tr) {
	printf("%d %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %d %d %d %d\n", tr.allsolid, tr.startsolid, tr.fraction,
	       tr.endpos[0], tr.endpos[1], tr.endpos[2], tr.plane.normal[0], tr.plane.normal[1], tr.plane.normal[2],
	       tr.plane.dist, tr.plane.type, tr.plane.signbits, tr.surfaceFlags, tr.contents);
}

// trace / ttrace: MODEL MASK, 12 floats, [CAPSULE], and for ttrace 6 more floats.
bool Trace(const query_t *q, bool transformed) {
	const int fields = q->count - 1;
	const int base = 14 + (transformed ? 6 : 0);
	if (fields != base && fields != base + 1) {
		snprintf(queryReason, sizeof(queryReason), "%s takes %i or %i fields, got %i", q->words[0], base, base + 1, fields);
		return false;
	}
	int model, mask, capsule = 0;
	float v[12], place[6];
	if (!ParseInt(q->words[1], &model) || !ParseInt(q->words[2], &mask) || !ParseFloats(q, 3, 12, v))
		return false;
	int next = 15;
	if (fields == base + 1 && !ParseInt(q->words[next++], &capsule))
		return false;
	if (transformed && !ParseFloats(q, next, 6, place))
		return false;
	trace_t tr;
	if (transformed)
		CM_TransformedBoxTrace(&tr, v, v + 3, v + 6, v + 9, model, mask, place, place + 3, capsule);
	else
		CM_BoxTrace(&tr, v, v + 3, v + 6, v + 9, model, mask, capsule);
	PrintTrace(tr);
	return true;
}

bool Answer(query_t *q) {
	const char *cmd = q->words[0];
	if (!strcmp(cmd, "info")) {
		if (!ExpectFields(q, 0))
			return false;
		printf("%d %d %d %d %u\n", CM_NumInlineModels(), CM_NumClusters(), cm.clusterBytes, cm.numAreas, cm.checksum);
		return true;
	}
	if (!strcmp(cmd, "trace") || !strcmp(cmd, "ttrace"))
		return Trace(q, cmd[0] == 't' && cmd[1] == 't');
	if (!strcmp(cmd, "tempbox")) {
		float b[6];
		int capsule;
		if (!ExpectFields(q, 7) || !ParseFloats(q, 1, 6, b) || !ParseInt(q->words[7], &capsule))
			return false;
		printf("%d\n", CM_TempBoxModel(b, b + 3, capsule));
		return true;
	}
	if (!strcmp(cmd, "contents")) {
		int model;
		float p[3];
		if (!ExpectFields(q, 4) || !ParseInt(q->words[1], &model) || !ParseFloats(q, 2, 3, p))
			return false;
		printf("%d\n", CM_PointContents(p, model));
		return true;
	}
	if (!strcmp(cmd, "leaf")) {
		float p[3];
		if (!ExpectFields(q, 3) || !ParseFloats(q, 1, 3, p))
			return false;
		const int leaf = CM_PointLeafnum(p);
		if (!cm.numLeafs) {
			printf("%d -1 -1\n", leaf);
			return true;
		}
		printf("%d %d %d\n", leaf, CM_LeafCluster(leaf), CM_LeafArea(leaf));
		return true;
	}
	if (!strcmp(cmd, "pvs")) {
		int cluster;
		if (!ExpectFields(q, 1) || !ParseInt(q->words[1], &cluster))
			return false;
		const byte *row = CM_ClusterPVS(cluster);
		for (int i = 0; row && i < cm.clusterBytes; i++)
			printf("%02x", row[i]);
		printf("\n");
		return true;
	}
	if (!strcmp(cmd, "connected")) {
		int a, b;
		if (!ExpectFields(q, 2) || !ParseInt(q->words[1], &a) || !ParseInt(q->words[2], &b))
			return false;
		printf("%d\n", CM_AreasConnected(a, b));
		return true;
	}
	if (!strcmp(cmd, "portal")) {
		int a, b, open;
		if (!ExpectFields(q, 3) || !ParseInt(q->words[1], &a) || !ParseInt(q->words[2], &b) ||
		    !ParseInt(q->words[3], &open))
			return false;
		CM_AdjustAreaPortalState(a, b, open != 0);
		printf("ok\n");
		return true;
	}
	snprintf(queryReason, sizeof(queryReason), "unknown query '%s'", cmd);
	return false;
}

void SetCvars(int argc, char **argv) {
	for (int i = 1; i + 2 < argc && !strcmp(argv[i], "--set"); i += 3)
		Cvar_Set2(argv[i + 1], argv[i + 2], true);
}

}  // namespace

int main(int argc, char **argv) {
	int first = 1;
	while (first + 2 < argc && !strcmp(argv[first], "--set"))
		first += 3;
	if (first != argc - 1) {
		fprintf(stderr, "usage: cmquery [--set NAME VALUE]... MAP\n");
		return 1;
	}
	const std::string gamePath = PrepareGameFolder(argv[first]);
	StartEngine();
	SetCvars(argc, argv);

	static char mapName[MAX_OSPATH];
	Y_strncpyz(mapName, gamePath.c_str(), sizeof(mapName));
	com_recoveryPointSet = true;
	if (setjmp(abortframe)) {
		printf("%s\n", Cvar_VariableString("com_errorMessage"));
		fflush(stdout);
		return 2;
	}
	int checksum;
	CM_LoadMap(mapName, false, &checksum, nullptr);
	SetCvars(argc, argv);  // the load registers the collision cvars with their defaults

	// A drop error ends the redirect; the map stays loaded.
	lftest::RunQueries(Answer, BeginQuiet);
	com_recoveryPointSet = false;
	return 0;
}
