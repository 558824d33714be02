// cm_local.h: the clip map and the working records shared by the collision model's files:
// the loader (cm_load.cpp), the leaf and area queries (cm_test.cpp), the traces
// (cm_trace.cpp) and the tests against the temporary capsule (cm_capsule.cpp). Every
// array of the clip map lives on the hunk of the current map.
#pragma once

#include "collision/cm_bspfile.h"
#include "collision/cm_public.h"
#include "core/cvar.h"

constexpr int MAX_MAP_AREAS = 256;         // the snapshot's area mask holds 256 bits
constexpr int MAX_PATCH_VERTS = 1024;      // control points of one patch
constexpr int MAX_POSITION_LEAFS = 1024;   // leaves a position test looks at
constexpr int MAX_NODE_DEPTH = 1024;       // the walks recurse once per level
constexpr float SURFACE_CLIP_EPSILON = 0.125f;
constexpr float NODE_OFFSET = 2048.0f;     // half-thickness of a box at a slanted node plane
constexpr float BOUNDS_EPSILON = 0.25f;

// The walks read every node they pass, and a trace passes dozens, most of them missing
// the cache on a large map: the node carries its own copy of its plane so that one fetch
// of a cache line holds all a walk needs, which children are leaves with nothing in them,
// and the box around everything below it, so that a trace stops at a branch whose brushes
// its bounds cannot meet.
struct alignas(64) clipNode_t {
	plane_t plane;
	int children[2];  // coded as in the file: negative v is leaf -1 - v
	int emptyLeafs;   // bit i: child i is a leaf with no brushes and no surfaces
	// The bounds of every brush in the leaves below, widened by BOUNDS_EPSILON as the
	// leaf's own bounds test widens a brush's; infinite when a patch is among them (a patch
	// is counted before its own bounds are tested) or a brush's bounds are not numbers (a
	// bounds test always lets those through).
	vec3_t bounds[2];
};
static_assert(sizeof(clipNode_t) == 64, "a node fills one cache line");

struct clipLeaf_t {
	int cluster;
	int area;
	int firstLeafBrush;
	int numLeafBrushes;
	int firstLeafSurface;
	int numLeafSurfaces;
};

struct clipModel_t {
	vec3_t mins, maxs;
	clipLeaf_t leaf;  // the model's own brushes and surfaces; empty for the world
};

struct clipBrushSide_t {
	plane_t *plane;
	int surfaceFlags;
	int shaderNum;
};

struct clipBrush_t {
	int shaderNum;
	int contents;
	vec3_t bounds[2];
	int numsides;
	clipBrushSide_t *sides;
	int checkcount;  // equals cm.checkcount once the current query has tested it
};

struct clipArea_t {
	int floodnum;
	int floodvalid;
};

// Collision data of one patch surface, built by the patch code.
struct patchCollide_t;

struct clipPatch_t {
	int checkcount;
	int surfaceFlags;
	int contents;
	patchCollide_t *pc;
};

struct clipMap_t {
	char name[64];  // set by a server load only

	int numShaders;
	bspShader_t *shaders;

	int numBrushSides;  // the map's own; 6 more follow for the box
	clipBrushSide_t *brushSides;

	int numPlanes;  // the map's own; 12 more follow for the box
	plane_t *planes;

	int numNodes;
	clipNode_t *nodes;

	int numLeafs;
	clipLeaf_t *leafs;

	// The map's own entries; then one for the box, then the brush numbers 0..numBrushes-1
	// in order, which the inline models' leaves index.
	int numLeafBrushes;
	int *leafbrushes;

	// The map's own entries, then the surface numbers 0..numSurfaces-1 for the models.
	int numLeafSurfaces;
	int *leafsurfaces;

	int numSubModels;
	clipModel_t *cmodels;

	int numBrushes;  // the map's own; the box brush follows
	clipBrush_t *brushes;

	int numClusters;
	int clusterBytes;
	byte *visibility;
	bool vised;

	int numEntityChars;
	char *entityString;

	int numAreas;
	clipArea_t *areas;
	int *areaPortals;  // numAreas x numAreas open-portal counts, row = first area

	int numSurfaces;
	clipPatch_t **surfaces;  // null for every surface that is not a patch

	int floodvalid;
	int checkcount;
	unsigned checksum;
};

extern clipMap_t cm;
extern cvar_t *cm_noAreas;
extern cvar_t *cm_noCurves;
extern cvar_t *cm_playerCurveClip;

// The temporary box or capsule model and its brush and 12 planes after the map's own.
extern clipModel_t y3_box_model;
extern clipBrush_t *y3_box_brush;
extern plane_t *box_planes;

// ---- Box queries (cm_test.cpp) -----------------------------------------------------------
// Whether two boxes overlap, with BOUNDS_EPSILON of slack; inline, since the traces test
// every node and brush they reach.
inline bool CM_BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2, const vec3_t maxs2) {
	for (int i = 0; i < 3; i++)
		if (maxs[i] < mins2[i] - BOUNDS_EPSILON || mins[i] > maxs2[i] + BOUNDS_EPSILON)
			return false;
	return true;
}

struct leafList_t {
	int count;
	int maxcount;
	int overflowed;
	void *list;  // int leaf numbers (CM_StoreLeafs) or clipBrush_t * (CM_StoreBrushes)
	vec3_t bounds[2];
	int lastLeaf;
	void (*storeLeafs)(leafList_t *ll, int nodenum);
};

void CM_StoreLeafs(leafList_t *ll, int nodenum);
void CM_StoreBrushes(leafList_t *ll, int nodenum);
void CM_BoxLeafnums_r(leafList_t *ll, int nodenum);
int CM_PointLeafnum_r(const vec3_t p, int num);
clipModel_t *CM_ClipHandleToModel(clipHandle_t handle);
void CM_Y3_FloodAreaConnections(void);

// ---- Traces (cm_trace.cpp) ---------------------------------------------------------------
// The moving capsule: two spheres of radius around the centre +- offset and the cylinder
// between them.
struct traceSphere_t {
	int use;
	float radius;
	float halfheight;
	vec3_t offset;  // centre to the centre of the upper sphere
};

// The state of one trace. Start and end are already moved to the box's centre; the
// capsule code (handle 254) and the patch code work on this record too.
struct traceWork_t {
	vec3_t start;
	vec3_t end;
	vec3_t size[2];     // half-extents: size[0] = -size[1]
	vec3_t offsets[8];  // offsets[s][j] = size[(s >> j) & 1][j]: the corner furthest behind
	                    // a plane whose sign bits are s
	vec3_t extents;     // size[1], or zero for a point
	vec3_t bounds[2];   // the box around the whole sweep
	vec3_t modelOrigin;
	int contents;       // the mask of what blocks
	int isPoint;        // a sweep of a point (never set in a position test)
	trace_t trace;
	traceSphere_t sphere;
};

void CM_TraceThroughLeaf(traceWork_t *tw, const clipLeaf_t *leaf);
void CM_TestInLeaf(traceWork_t *tw, const clipLeaf_t *leaf);

// Against the temporary capsule (handle 254), cm_capsule.cpp.
void CM_TestCapsuleInCapsule(traceWork_t *tw, clipHandle_t model);
void CM_TestBoundingBoxInCapsule(traceWork_t *tw, clipHandle_t model);
void CM_TraceCapsuleThroughCapsule(traceWork_t *tw, clipHandle_t model);
void CM_TraceBoundingBoxThroughCapsule(traceWork_t *tw, clipHandle_t model);
// Squared distance from p to the segment lp1..lp2; dir is the segment's unit direction.
float CM_DistanceFromLineSquared(const vec3_t p, const vec3_t lp1, const vec3_t lp2, const vec3_t dir);

// ---- Little-endian reads of the file (cm_load.cpp) ---------------------------------------
int CMod_ReadInt(const byte *p);
float CMod_ReadFloat(const byte *p);
