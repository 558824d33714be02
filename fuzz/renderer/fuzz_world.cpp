// Fuzzes the world loader: the first byte picks the settings (bit 0 merged lightmaps, 1
// vertex light, 2 fullbright, 3 one shader for everything, 4 per-light lists for the
// view); the rest is the map file. After each load one view of the world is rendered from
// a point inside it. A
// registration with a sky, a fog and a lightmapped shader of the sample arena's names
// loads it. The property: a loaded world whose every
// pointer lies inside its own arrays, or a clean drop error, never a crash, an overrun or
// a hang, and the file released after a load. The front end is linked in directly over
// the tests' image host.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image_host.h"

namespace {

void Check(bool ok, const char *what) {
	if (!ok) {
		fprintf(stderr, "fuzz_world: %s\n", what);
		abort();
	}
}

template <typename T>
bool Inside(const T *p, const T *base, int count) {
	return p >= base && p < base + count;
}

void CheckWorld(void) {
	const worldData_t &w = s_worldData;
	Check(tr.world == &s_worldData && !tr.mapLoading, "world state");
	for (int i = 0; i < w.numSurfaces; i++) {
		const worldSurface_t &s = w.surfaces[i];
		Check(s.data && s.shader, "surface record");
		Check(s.fogIndex >= 0 && s.fogIndex < w.numFogs, "fog index");
		switch (*s.data) {
		case SK_FACE: {
			surfaceFace_t *f = (surfaceFace_t *)s.data;
			Check(f->numPoints >= 0 && f->numPoints <= MAX_FACE_POINTS, "face points");
			const int *idx = R_FaceIndexes(f);
			for (int k = 0; k < f->numIndices; k++)
				Check(idx[k] >= 0 && idx[k] < f->numPoints, "face index");
			break;
		}
		case SK_GRID: {
			const surfaceGrid_t *g = (const surfaceGrid_t *)s.data;
			Check(g->width >= 1 && g->width <= MAX_GRID_SIZE && g->height >= 1 && g->height <= MAX_GRID_SIZE, "grid size");
			break;
		}
		case SK_TRIANGLES: {
			const surfaceTriangles_t *t = (const surfaceTriangles_t *)s.data;
			for (int k = 0; k < t->numIndexes; k++)
				Check(t->indexes[k] >= 0 && t->indexes[k] < t->numVerts, "soup index");
			break;
		}
		case SK_FLARE:
		case SK_SKIP:
			break;
		default:
			Check(false, "surface kind");
		}
	}
	for (int i = 0; i < w.numMarkSurfaces; i++)
		Check(Inside(w.markSurfaces[i], w.surfaces, w.numSurfaces), "leaf surface");
	for (int i = 0; i < w.numNodes; i++) {
		const worldNode_t &n = w.nodes[i];
		Check(!n.parent || Inside<worldNode_t>(n.parent, w.nodes, w.numDecisionNodes), "parent");
		if (i < w.numDecisionNodes) {
			Check(Inside<plane_t>(n.plane, w.planes, w.numPlanes), "node plane");
			for (const worldNode_t *c : n.children)
				Check(Inside<worldNode_t>(c, w.nodes, w.numNodes), "node child");
		} else {
			Check(n.numMarkSurfaces == 0 || (n.firstMarkSurface >= w.markSurfaces &&
			                                  n.firstMarkSurface + n.numMarkSurfaces <= w.markSurfaces + w.numMarkSurfaces),
			      "leaf surfaces");
			Check(n.cluster < w.numClusters || n.cluster < 0, "leaf cluster");
		}
	}
	Check(w.numAdvertisements >= 0 && w.numAdvertisements <= MAX_WORLD_ADVERTISEMENTS, "advertisements");
	Check(ihost::state.liveFiles == 0, "file not released");
	Check(ihost::state.liveBlocks == 0, "grids left in zone memory");
	char token[64];
	for (int i = 0; i < 4096 && RE_GetEntityToken(token, sizeof(token)); i++) {
	}
}

// The collision model's rows stand-in: the world's own (or the all-visible row).
const byte *ClusterRow(int cluster) {
	const worldData_t &w = s_worldData;
	return w.vis && cluster < w.numClusters ? w.vis + (size_t)cluster * w.clusterBytes : w.novis;
}

// One view of the loaded world from the middle of a leaf the input picks, with two
// lights there, in the light mode bit 4 picks; then the point queries at that point.
void RenderOneView(const uint8_t *data, size_t size, uint8_t flags) {
	const worldData_t &w = s_worldData;
	uint32_t hash = 2166136261u;
	for (size_t i = 0; i < size; i++)
		hash = (hash ^ data[i]) * 16777619u;
	const int numLeaves = w.numNodes - w.numDecisionNodes;
	if (numLeaves <= 0)
		return;
	const worldNode_t &leaf = w.nodes[w.numDecisionNodes + (int)(hash % (uint32_t)numLeaves)];
	vec3_t origin;
	for (int i = 0; i < 3; i++)
		origin[i] = (leaf.mins[i] + leaf.maxs[i]) * 0.5f;
	dynLight_t lights[2] = {};
	for (dynLight_t &l : lights) {
		VectorCopy(origin, l.origin);
		VectorCopy(origin, l.origin2);
		VectorSet(l.color, 1, 1, 1);
		l.radius = 200;
	}
	lights[1].linear = 1;
	lights[1].origin2[0] += 300;
	byte mask[MAX_MAP_AREA_BYTES] = {};
	mask[0] = (byte)(hash >> 8);
	ihost::Set("r_dlightMode", flags & 16 ? "1" : "0");
	ri.CM_ClusterPVS = ClusterRow;
	tr.viewCluster = -1;
	const bool raised = IMAGE_RAISES(ihost::WorldView(origin, (float)(hash % 360), mask, 2, lights));
	Check(!raised, "the world pass raised an error");
	for (int i = 0; i < tr.refdef.numDrawSurfs; i++) {
		bool found = false;
		for (int k = 0; k < w.numSurfaces && !found; k++)
			found = (surfaceKind_t *)w.surfaces[k].data == tr.refdef.drawSurfs[i].surface;
		Check(found, "a draw surface that is not the world's");
	}
	vec3_t ambient, directed, dir;
	R_LightForPoint(origin, ambient, directed, dir);
	R_inPVS(origin, w.nodes[w.numDecisionNodes].mins);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 1)
		return 0;
	const uint8_t flags = data[0];
	ihost::state.folder.clear();
	ihost::state.memory.clear();
	ihost::state.memory["maps/f.bsp"] = std::string((const char *)data + 1, size - 1);
	ihost::state.memory["scripts/f.shader"] =
	    "textures/lf/sky\n{\nskyparms - 256 -\n}\ntextures/lf/fog\n{\nfogparms ( 0.5 0.5 0.5 ) 256\n}\n"
	    "textures/lf/c1_s0\n{\n{\nmap $lightmap\n}\n}\n";
	ihost::Start();
	ihost::Set("r_mergeLightmaps", flags & 1 ? "1" : "0");
	ihost::Set("r_vertexLight", flags & 2 ? "1" : "0");
	ihost::Set("r_fullbright", flags & 4 ? "1" : "0");
	ihost::Set("r_singleShader", flags & 8 ? "1" : "0");
	ihost::StartImages();
	tr.registered = true;
	R_InitShaders();
	R_ModelInit();
	const bool raised = IMAGE_RAISES(RE_LoadWorldMap("maps/f.bsp"));
	if (raised)
		Check(ihost::state.errorLevel == ERR_DROP, "an error that is not a drop error");
	else {
		CheckWorld();
		RenderOneView(data, size, flags);
	}
	// The next input starts afresh, as the engine's recovery restarts the registration.
	ihost::Start();
	return 0;
}
