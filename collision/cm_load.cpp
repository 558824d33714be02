// cm_load.cpp: reads a map file (versions 46 and 47) into the clip map, and owns the clip
// handles: the map's inline models and the temporary box and capsule model.
//
// A load runs in two passes over the file. CMod_CheckMap reads every count, range and
// index the clip map will follow and refuses the file with the step's message; only then
// are the records built, a pass that cannot fail on the file's content. The one step that
// can, the patch builder (which refuses grids it cannot subdivide or that have too many
// planes or facets), runs last on copies of the control points, after the file is freed.
// The file buffer is therefore always released before a refusal unwinds, and no query
// ever meets an index that leads outside the clip map's arrays.
#include <cstdarg>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "collision/cm_local.h"
#include "collision/cm_patch.h"
#include "core/common.h"
#include "core/common_misc.h"
#include "filesystem/files.h"
#include "shared/md4.h"

clipMap_t cm;
cvar_t *cm_noAreas;
cvar_t *cm_noCurves;
cvar_t *cm_playerCurveClip;

clipModel_t y3_box_model;
clipBrush_t *y3_box_brush;
plane_t *box_planes;

// The file under load, for the two passes.
static const byte *cmod_base;
static const bspHeader_t *cmod_header;

// A patch surface's control points, copied out of the file for the patch builder.
struct cmodPatchInput_t {
	int surface;
	int width;
	int height;
	const vec3_t *points;  // width x height, row after row
};
static cmodPatchInput_t *cmod_patchInputs;
static int cmod_numPatchInputs;

int CMod_ReadInt(const byte *p) {
	int32_t v;
	memcpy(&v, p, 4);
	return LittleLong(v);
}

float CMod_ReadFloat(const byte *p) {
	float v;
	memcpy(&v, p, 4);
	return LittleFloat(v);
}

static int CMod_LumpLength(int lump) {
	return cmod_header->lumps[lump].filelen;
}

static const byte *CMod_Lump(int lump) {
	return cmod_base + cmod_header->lumps[lump].fileofs;
}

// The int32 field at byte `field` of record `index` of a lump of `size`-byte records.
static int CMod_Field(int lump, int index, int size, int field) {
	return CMod_ReadInt(CMod_Lump(lump) + (size_t)index * size + field);
}

// ---- Checking the file -------------------------------------------------------------------

static char cmod_error[256];

static bool CMod_Refuse(const char *fmt, ...) LF_PRINTF(1, 2);
static bool CMod_Refuse(const char *fmt, ...) {
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(cmod_error, sizeof(cmod_error), fmt, ap);
	va_end(ap);
	return false;
}

// Records of a lump, or -1 after refusing a length that is no multiple of size.
static int CMod_CountRecords(int lump, int size, const char *step) {
	const int len = CMod_LumpLength(lump);
	if (len % size) {
		CMod_Refuse("%s: funny lump size", step);
		return -1;
	}
	return len / size;
}

// first .. first + count - 1 lies within 0 .. total - 1 (an empty range anywhere in 0..total).
static bool CMod_RangeFits(int first, int count, int total) {
	return first >= 0 && count >= 0 && (int64_t)first + count <= total;
}

// Hunk bytes the build pass will allocate, so that a map too large for the hunk is
// refused here (Hunk_Alloc rounds every block up to 64 bytes).
static int64_t cmod_hunkNeed;

static void CMod_NeedHunk(int64_t count, int64_t size) {
	cmod_hunkNeed += ((count * size) + 63) & ~(int64_t)63;
}

// Depth-first walk of the node tree: every node reached once (a tree has no node with two
// parents, so this also ends on a cycle) and no deeper than the walks may recurse.
static bool CMod_CheckTree(int numNodes) {
	struct pending_t {
		int node;
		int depth;
	};
	pending_t *stack = (pending_t *)Hunk_AllocateTempMemory((int)sizeof(pending_t) * numNodes + 16);
	byte *seen = (byte *)Hunk_AllocateTempMemory(numNodes + 16);
	memset(seen, 0, numNodes);
	bool ok = true;
	int top = 0;
	stack[top++] = {0, 1};
	seen[0] = 1;
	while (top > 0 && ok) {
		const pending_t cur = stack[--top];
		if (cur.depth > MAX_NODE_DEPTH) {
			ok = CMod_Refuse("CMod_Y3_LoadNodes: node tree deeper than %i", MAX_NODE_DEPTH);
			break;
		}
		for (int j = 0; j < 2; j++) {
			const int child = CMod_Field(LUMP_NODES, cur.node, sizeof(bspNode_t), 4 + 4 * j);
			if (child < 0)
				continue;
			if (seen[child]) {
				ok = CMod_Refuse("CMod_Y3_LoadNodes: node %i is reached twice", child);
				break;
			}
			seen[child] = 1;
			stack[top++] = {child, cur.depth + 1};  // at most numNodes entries: each once
		}
	}
	Hunk_FreeTempMemory(seen);
	Hunk_FreeTempMemory(stack);
	return ok;
}

// Every check the build pass relies on, in the order of the load steps; false with the
// message in cmod_error.
static bool CMod_CheckMap(const char *name, int fileLength, int version) {
	const int numLumps = version == BSP_VERSION_OLD ? HEADER_LUMPS_OLD : HEADER_LUMPS;
	if (fileLength < 8 + 8 * numLumps)
		return CMod_Refuse("CM_LoadMap: %s is too short for its header", name);
	for (int i = 0; i < numLumps; i++) {
		const bspLump_t &l = cmod_header->lumps[i];
		if (l.fileofs < 0 || l.filelen < 0 || (int64_t)l.fileofs + l.filelen > fileLength)
			return CMod_Refuse("CM_LoadMap: lump %i of %s lies outside the file", i, name);
	}
	cmod_hunkNeed = 0;

	// Shaders.
	const int numShaders = CMod_CountRecords(LUMP_SHADERS, sizeof(bspShader_t), "CMod_Y3_LoadShaders");
	if (numShaders < 0)
		return false;
	if (numShaders < 1)
		return CMod_Refuse("CMod_Y3_LoadShaders: map with no shaders");
	CMod_NeedHunk(numShaders, sizeof(bspShader_t));

	// Leafs: clusters and areas; the area table grows with the square of the count.
	const int numLeafs = CMod_CountRecords(LUMP_LEAFS, sizeof(bspLeaf_t), "CMod_Y3_LoadLeafs");
	if (numLeafs < 0)
		return false;
	if (numLeafs < 1)
		return CMod_Refuse("CMod_Y3_LoadLeafs: map with no leafs");
	int numAreas = 0;
	int numClusters = 0;
	for (int i = 0; i < numLeafs; i++) {
		const int cluster = CMod_Field(LUMP_LEAFS, i, sizeof(bspLeaf_t), 0);
		const int area = CMod_Field(LUMP_LEAFS, i, sizeof(bspLeaf_t), 4);
		// Cluster numbers are dense from 0, so they stay below the leaf count; that also
		// bounds the all-visible row of a map without visibility.
		if (cluster < -1 || cluster >= numLeafs)
			return CMod_Refuse("CMod_Y3_LoadLeafs: leaf %i has bad cluster %i", i, cluster);
		if (area < -1 || area >= MAX_MAP_AREAS)
			return CMod_Refuse("CMod_Y3_LoadLeafs: leaf %i has bad area %i (at most %i areas)", i, area,
			                   MAX_MAP_AREAS);
		if (cluster + 1 > numClusters)
			numClusters = cluster + 1;
		if (area + 1 > numAreas)
			numAreas = area + 1;
	}
	CMod_NeedHunk(numLeafs, sizeof(clipLeaf_t));
	CMod_NeedHunk(numAreas, sizeof(clipArea_t));
	CMod_NeedHunk((int64_t)numAreas * numAreas, sizeof(int));

	const int brushLumpRecords = CMod_LumpLength(LUMP_BRUSHES) / (int)sizeof(bspBrush_t);
	const int surfaceLumpRecords = CMod_LumpLength(LUMP_SURFACES) / (int)sizeof(bspSurface_t);

	// Leaf brushes and leaf surfaces, and the leaves' ranges into them.
	const int numLeafBrushes = CMod_CountRecords(LUMP_LEAFBRUSHES, 4, "CMod_Y3_LoadLeafBrushes");
	if (numLeafBrushes < 0)
		return false;
	const int numLeafSurfaces = CMod_CountRecords(LUMP_LEAFSURFACES, 4, "CMod_Y3_LoadLeafSurfaces");
	if (numLeafSurfaces < 0)
		return false;
	for (int i = 0; i < numLeafs; i++) {
		const int firstSurface = CMod_Field(LUMP_LEAFS, i, sizeof(bspLeaf_t), 32);
		const int surfaces = CMod_Field(LUMP_LEAFS, i, sizeof(bspLeaf_t), 36);
		const int firstBrush = CMod_Field(LUMP_LEAFS, i, sizeof(bspLeaf_t), 40);
		const int brushes = CMod_Field(LUMP_LEAFS, i, sizeof(bspLeaf_t), 44);
		if (!CMod_RangeFits(firstBrush, brushes, numLeafBrushes))
			return CMod_Refuse("CMod_Y3_LoadLeafs: leaf %i has bad leaf brushes %i + %i", i, firstBrush, brushes);
		if (!CMod_RangeFits(firstSurface, surfaces, numLeafSurfaces))
			return CMod_Refuse("CMod_Y3_LoadLeafs: leaf %i has bad leaf surfaces %i + %i", i, firstSurface,
			                   surfaces);
	}
	CMod_NeedHunk((int64_t)numLeafBrushes + 1 + brushLumpRecords, sizeof(int));
	CMod_NeedHunk((int64_t)numLeafSurfaces + surfaceLumpRecords, sizeof(int));

	// Planes.
	const int numPlanes = CMod_CountRecords(LUMP_PLANES, sizeof(bspPlane_t), "CMod_Y3_LoadPlanes");
	if (numPlanes < 0)
		return false;
	if (numPlanes < 1)
		return CMod_Refuse("CMod_Y3_LoadPlanes: map with no planes");
	CMod_NeedHunk((int64_t)numPlanes + 12, sizeof(plane_t));

	// Brush sides.
	const int numSides = CMod_CountRecords(LUMP_BRUSHSIDES, sizeof(bspBrushSide_t), "CMod_Y3_LoadBrushSides");
	if (numSides < 0)
		return false;
	for (int i = 0; i < numSides; i++) {
		const int planeNum = CMod_Field(LUMP_BRUSHSIDES, i, sizeof(bspBrushSide_t), 0);
		const int shaderNum = CMod_Field(LUMP_BRUSHSIDES, i, sizeof(bspBrushSide_t), 4);
		if (planeNum < 0 || planeNum >= numPlanes)
			return CMod_Refuse("CMod_Y3_LoadBrushSides: bad planeNum: %i", planeNum);
		if (shaderNum < 0 || shaderNum >= numShaders)
			return CMod_Refuse("CMod_Y3_LoadBrushSides: bad shaderNum: %i", shaderNum);
	}
	CMod_NeedHunk((int64_t)numSides + 6, sizeof(clipBrushSide_t));

	// Brushes: the bounds come from the six axial sides, so a brush has all six or none.
	const int numBrushes = CMod_CountRecords(LUMP_BRUSHES, sizeof(bspBrush_t), "CMod_Y3_LoadBrushes");
	if (numBrushes < 0)
		return false;
	for (int i = 0; i < numBrushes; i++) {
		const int firstSide = CMod_Field(LUMP_BRUSHES, i, sizeof(bspBrush_t), 0);
		const int sides = CMod_Field(LUMP_BRUSHES, i, sizeof(bspBrush_t), 4);
		const int shaderNum = CMod_Field(LUMP_BRUSHES, i, sizeof(bspBrush_t), 8);
		if (!CMod_RangeFits(firstSide, sides, numSides))
			return CMod_Refuse("CMod_Y3_LoadBrushes: brush %i has bad sides %i + %i", i, firstSide, sides);
		if (sides > 0 && sides < 6)
			return CMod_Refuse("CMod_Y3_LoadBrushes: brush %i has %i sides, fewer than its 6 axial ones", i,
			                   sides);
		if (shaderNum < 0 || shaderNum >= numShaders)
			return CMod_Refuse("CMod_Y3_LoadBrushes: bad shaderNum: %i", shaderNum);
	}
	CMod_NeedHunk((int64_t)numBrushes + 1, sizeof(clipBrush_t));

	// Models: handles 254 and 255 always mean the temporary model.
	const int numModels = CMod_CountRecords(LUMP_MODELS, sizeof(bspModel_t), "CMod_Y3_LoadSubmodels");
	if (numModels < 0)
		return false;
	if (numModels < 1)
		return CMod_Refuse("CMod_Y3_LoadSubmodels: map with no models");
	if (numModels > CAPSULE_MODEL_HANDLE)
		return CMod_Refuse("CMod_Y3_LoadSubmodels: MAX_SUBMODELS exceeded");
	for (int i = 0; i < numModels; i++) {
		const int firstSurface = CMod_Field(LUMP_MODELS, i, sizeof(bspModel_t), 24);
		const int surfaces = CMod_Field(LUMP_MODELS, i, sizeof(bspModel_t), 28);
		const int firstBrush = CMod_Field(LUMP_MODELS, i, sizeof(bspModel_t), 32);
		const int brushes = CMod_Field(LUMP_MODELS, i, sizeof(bspModel_t), 36);
		if (!CMod_RangeFits(firstBrush, brushes, numBrushes))
			return CMod_Refuse("CMod_Y3_LoadSubmodels: model %i has bad brushes %i + %i", i, firstBrush, brushes);
		// (A surface lump of a funny size is refused with the patches.)
		if (CMod_LumpLength(LUMP_SURFACES) % (int)sizeof(bspSurface_t) == 0 &&
		    !CMod_RangeFits(firstSurface, surfaces, surfaceLumpRecords))
			return CMod_Refuse("CMod_Y3_LoadSubmodels: model %i has bad surfaces %i + %i", i, firstSurface,
			                   surfaces);
	}
	CMod_NeedHunk(numModels, sizeof(clipModel_t));

	// Nodes: planes, children, and the shape of the tree.
	const int numNodes = CMod_CountRecords(LUMP_NODES, sizeof(bspNode_t), "CMod_Y3_LoadNodes");
	if (numNodes < 0)
		return false;
	if (numNodes < 1)
		return CMod_Refuse("CMod_Y3_LoadNodes: map has no nodes");
	for (int i = 0; i < numNodes; i++) {
		const int planeNum = CMod_Field(LUMP_NODES, i, sizeof(bspNode_t), 0);
		if (planeNum < 0 || planeNum >= numPlanes)
			return CMod_Refuse("CMod_Y3_LoadNodes: node %i has bad planeNum: %i", i, planeNum);
		for (int j = 0; j < 2; j++) {
			const int child = CMod_Field(LUMP_NODES, i, sizeof(bspNode_t), 4 + 4 * j);
			if (child >= numNodes || (child < 0 && -1 - (int64_t)child >= numLeafs))
				return CMod_Refuse("CMod_Y3_LoadNodes: node %i has bad child %i", i, child);
		}
	}
	// The walk's own working memory comes from the hunk too.
	if ((int64_t)numNodes * (int64_t)(sizeof(int) * 2 + 1) + 256 > Hunk_MemoryRemaining())
		return CMod_Refuse("CM_LoadMap: %s needs more hunk memory than the %i bytes left", name,
		                   Hunk_MemoryRemaining());
	if (!CMod_CheckTree(numNodes))
		return false;
	CMod_NeedHunk(numNodes + 1, sizeof(clipNode_t));  // one more to align them

	CMod_NeedHunk((int64_t)CMod_LumpLength(LUMP_ENTITIES) + 1, 1);

	// Visibility: the rows fit the lump, each row holds a bit for every cluster, and every
	// leaf's cluster has a row.
	const int visLength = CMod_LumpLength(LUMP_VISIBILITY);
	if (visLength > 0) {
		if (visLength < 8)
			return CMod_Refuse("CMod_Y3_LoadVisibility: lump of %i bytes has no header", visLength);
		const byte *vis = CMod_Lump(LUMP_VISIBILITY);
		const int visClusters = CMod_ReadInt(vis);
		const int visBytes = CMod_ReadInt(vis + 4);
		// Row 0 always exists: it is the answer for a cluster outside the table.
		if (visClusters < 0 || visBytes < ((int64_t)visClusters + 7) / 8 ||
		    (int64_t)(visClusters > 0 ? visClusters : 1) * visBytes > visLength - 8)
			return CMod_Refuse("CMod_Y3_LoadVisibility: %i rows of %i bytes do not fit %i bytes", visClusters,
			                   visBytes, visLength - 8);
		if (numClusters > visClusters)
			return CMod_Refuse("CMod_Y3_LoadVisibility: leaf cluster %i has no row of %i", numClusters - 1,
			                   visClusters);
		CMod_NeedHunk(visLength, 1);
	} else {
		CMod_NeedHunk((numClusters + 31) & ~31, 1);
	}

	// Surfaces: patches read their control points from the draw vertices.
	const int numSurfaces = CMod_CountRecords(LUMP_SURFACES, sizeof(bspSurface_t), "CMod_Y3_LoadPatches");
	if (numSurfaces < 0)
		return false;
	const int numVerts = CMod_CountRecords(LUMP_DRAWVERTS, sizeof(bspDrawVert_t), "CMod_Y3_LoadPatches");
	if (numVerts < 0)
		return false;
	for (int i = 0; i < numLeafSurfaces; i++) {
		const int s = CMod_ReadInt(CMod_Lump(LUMP_LEAFSURFACES) + 4 * (size_t)i);
		if (s < 0 || s >= numSurfaces)
			return CMod_Refuse("CMod_Y3_LoadLeafSurfaces: entry %i has bad surface %i", i, s);
	}
	int numPatches = 0;
	int64_t patchVerts = 0;
	for (int i = 0; i < numSurfaces; i++) {
		if (CMod_Field(LUMP_SURFACES, i, sizeof(bspSurface_t), 8) != MST_PATCH)
			continue;
		const int shaderNum = CMod_Field(LUMP_SURFACES, i, sizeof(bspSurface_t), 0);
		const int firstVert = CMod_Field(LUMP_SURFACES, i, sizeof(bspSurface_t), 12);
		const int width = CMod_Field(LUMP_SURFACES, i, sizeof(bspSurface_t), 96);
		const int height = CMod_Field(LUMP_SURFACES, i, sizeof(bspSurface_t), 100);
		if (shaderNum < 0 || shaderNum >= numShaders)
			return CMod_Refuse("CMod_Y3_LoadPatches: bad shaderNum: %i", shaderNum);
		if (width < 1 || height < 1)
			return CMod_Refuse("CMod_Y3_LoadPatches: surface %i has a %i x %i patch", i, width, height);
		if ((int64_t)width * height > MAX_PATCH_VERTS)
			return CMod_Refuse("CMod_Y3_LoadPatches: MAX_PATCH_VERTS");
		if (!CMod_RangeFits(firstVert, width * height, numVerts))
			return CMod_Refuse("CMod_Y3_LoadPatches: surface %i has bad vertices %i + %i", i, firstVert,
			                   width * height);
		numPatches++;
		patchVerts += width * height;
	}
	CMod_NeedHunk(numSurfaces, sizeof(clipPatch_t *));
	CMod_NeedHunk(numPatches, sizeof(clipPatch_t));
	CMod_NeedHunk(numPatches, sizeof(cmodPatchInput_t));
	CMod_NeedHunk(patchVerts, sizeof(vec3_t));
	// (The facets built from them are not estimated: a patch's share depends on its
	// curvature. A shortfall there is a drop error of the hunk after the file is freed.)

	// The build pass's blocks, with room for their rounding.
	if (cmod_hunkNeed + 64 * 32 > Hunk_MemoryRemaining())
		return CMod_Refuse("CM_LoadMap: %s needs more hunk memory than the %i bytes left", name,
		                   Hunk_MemoryRemaining());
	return true;
}

// ---- Building the clip map ---------------------------------------------------------------

template <typename T>
static T *CMod_Alloc(int64_t count) {
	return (T *)Hunk_Alloc((int)(count * (int64_t)sizeof(T)), h_high);
}

static void CMod_Y3_LoadShaders(void) {
	cm.numShaders = CMod_LumpLength(LUMP_SHADERS) / (int)sizeof(bspShader_t);
	cm.shaders = CMod_Alloc<bspShader_t>(cm.numShaders);
	const byte *in = CMod_Lump(LUMP_SHADERS);
	for (int i = 0; i < cm.numShaders; i++, in += sizeof(bspShader_t)) {
		memcpy(cm.shaders[i].shader, in, sizeof(cm.shaders[i].shader));
		cm.shaders[i].surfaceFlags = CMod_ReadInt(in + 64);
		cm.shaders[i].contentFlags = CMod_ReadInt(in + 68);
	}
}

static void CMod_Y3_LoadLeafs(void) {
	cm.numLeafs = CMod_LumpLength(LUMP_LEAFS) / (int)sizeof(bspLeaf_t);
	cm.leafs = CMod_Alloc<clipLeaf_t>(cm.numLeafs);
	const byte *in = CMod_Lump(LUMP_LEAFS);
	for (int i = 0; i < cm.numLeafs; i++, in += sizeof(bspLeaf_t)) {
		clipLeaf_t *out = &cm.leafs[i];
		out->cluster = CMod_ReadInt(in);
		out->area = CMod_ReadInt(in + 4);
		out->firstLeafSurface = CMod_ReadInt(in + 32);
		out->numLeafSurfaces = CMod_ReadInt(in + 36);
		out->firstLeafBrush = CMod_ReadInt(in + 40);
		out->numLeafBrushes = CMod_ReadInt(in + 44);
		if (out->cluster >= cm.numClusters)
			cm.numClusters = out->cluster + 1;
		if (out->area >= cm.numAreas)
			cm.numAreas = out->area + 1;
	}
	cm.areas = CMod_Alloc<clipArea_t>(cm.numAreas);
	cm.areaPortals = CMod_Alloc<int>((int64_t)cm.numAreas * cm.numAreas);
}

static void CMod_Y3_LoadLeafBrushes(void) {
	cm.numLeafBrushes = CMod_LumpLength(LUMP_LEAFBRUSHES) / 4;
	const int brushes = CMod_LumpLength(LUMP_BRUSHES) / (int)sizeof(bspBrush_t);
	// The map's entries, the box's spare one, then every brush number for the models.
	cm.leafbrushes = CMod_Alloc<int>((int64_t)cm.numLeafBrushes + 1 + brushes);
	const byte *in = CMod_Lump(LUMP_LEAFBRUSHES);
	for (int i = 0; i < cm.numLeafBrushes; i++)
		cm.leafbrushes[i] = CMod_ReadInt(in + 4 * (size_t)i);
	for (int i = 0; i < brushes; i++)
		cm.leafbrushes[cm.numLeafBrushes + 1 + i] = i;
}

static void CMod_Y3_LoadLeafSurfaces(void) {
	cm.numLeafSurfaces = CMod_LumpLength(LUMP_LEAFSURFACES) / 4;
	const int surfaces = CMod_LumpLength(LUMP_SURFACES) / (int)sizeof(bspSurface_t);
	cm.leafsurfaces = CMod_Alloc<int>((int64_t)cm.numLeafSurfaces + surfaces);
	const byte *in = CMod_Lump(LUMP_LEAFSURFACES);
	for (int i = 0; i < cm.numLeafSurfaces; i++)
		cm.leafsurfaces[i] = CMod_ReadInt(in + 4 * (size_t)i);
	for (int i = 0; i < surfaces; i++)
		cm.leafsurfaces[cm.numLeafSurfaces + i] = i;
}

// Axial when the normal is exactly +1 on one axis.
static int CMod_PlaneType(const vec3_t normal) {
	for (int i = 0; i < 3; i++)
		if (normal[i] == 1.0f)
			return i;
	return PLANE_NON_AXIAL;
}

static void CMod_Y3_LoadPlanes(void) {
	cm.numPlanes = CMod_LumpLength(LUMP_PLANES) / (int)sizeof(bspPlane_t);
	cm.planes = CMod_Alloc<plane_t>((int64_t)cm.numPlanes + 12);
	const byte *in = CMod_Lump(LUMP_PLANES);
	for (int i = 0; i < cm.numPlanes; i++, in += sizeof(bspPlane_t)) {
		plane_t *out = &cm.planes[i];
		for (int j = 0; j < 3; j++)
			out->normal[j] = CMod_ReadFloat(in + 4 * j);
		out->dist = CMod_ReadFloat(in + 12);
		out->type = (uint8_t)CMod_PlaneType(out->normal);
		SetPlaneSignbits(out);
	}
}

static void CMod_Y3_LoadBrushSides(void) {
	cm.numBrushSides = CMod_LumpLength(LUMP_BRUSHSIDES) / (int)sizeof(bspBrushSide_t);
	cm.brushSides = CMod_Alloc<clipBrushSide_t>((int64_t)cm.numBrushSides + 6);
	const byte *in = CMod_Lump(LUMP_BRUSHSIDES);
	for (int i = 0; i < cm.numBrushSides; i++, in += sizeof(bspBrushSide_t)) {
		clipBrushSide_t *out = &cm.brushSides[i];
		out->plane = &cm.planes[CMod_ReadInt(in)];
		out->shaderNum = CMod_ReadInt(in + 4);
		out->surfaceFlags = cm.shaders[out->shaderNum].surfaceFlags;
	}
}

// The bounds from the six axial sides -X, +X, -Y, +Y, -Z, +Z.
static void CM_BoundBrush(clipBrush_t *b) {
	if (b->numsides < 6) {
		// Only a brush without sides gets here: empty bounds, so nothing ever meets it.
		VectorSet(b->bounds[0], EMPTY_BOUNDS_MIN, EMPTY_BOUNDS_MIN, EMPTY_BOUNDS_MIN);
		VectorSet(b->bounds[1], EMPTY_BOUNDS_MAX, EMPTY_BOUNDS_MAX, EMPTY_BOUNDS_MAX);
		return;
	}
	for (int j = 0; j < 3; j++) {
		b->bounds[0][j] = -b->sides[2 * j].plane->dist;
		b->bounds[1][j] = b->sides[2 * j + 1].plane->dist;
	}
}

static void CMod_Y3_LoadBrushes(void) {
	cm.numBrushes = CMod_LumpLength(LUMP_BRUSHES) / (int)sizeof(bspBrush_t);
	cm.brushes = CMod_Alloc<clipBrush_t>((int64_t)cm.numBrushes + 1);
	const byte *in = CMod_Lump(LUMP_BRUSHES);
	for (int i = 0; i < cm.numBrushes; i++, in += sizeof(bspBrush_t)) {
		clipBrush_t *out = &cm.brushes[i];
		out->sides = cm.brushSides + CMod_ReadInt(in);
		out->numsides = CMod_ReadInt(in + 4);
		out->shaderNum = CMod_ReadInt(in + 8);
		out->contents = cm.shaders[out->shaderNum].contentFlags;
		CM_BoundBrush(out);
	}
}

static void CMod_Y3_LoadSubmodels(void) {
	cm.numSubModels = CMod_LumpLength(LUMP_MODELS) / (int)sizeof(bspModel_t);
	cm.cmodels = CMod_Alloc<clipModel_t>(cm.numSubModels);
	const byte *in = CMod_Lump(LUMP_MODELS);
	for (int i = 0; i < cm.numSubModels; i++, in += sizeof(bspModel_t)) {
		clipModel_t *out = &cm.cmodels[i];
		for (int j = 0; j < 3; j++) {
			out->mins[j] = CMod_ReadFloat(in + 4 * j) - 1;
			out->maxs[j] = CMod_ReadFloat(in + 12 + 4 * j) + 1;
		}
		if (i == 0)
			continue;  // the world is reached through the node tree
		out->leaf.firstLeafSurface = cm.numLeafSurfaces + CMod_ReadInt(in + 24);
		out->leaf.numLeafSurfaces = CMod_ReadInt(in + 28);
		out->leaf.firstLeafBrush = cm.numLeafBrushes + 1 + CMod_ReadInt(in + 32);
		out->leaf.numLeafBrushes = CMod_ReadInt(in + 36);
	}
}

static void CMod_Y3_LoadNodes(void) {
	cm.numNodes = CMod_LumpLength(LUMP_NODES) / (int)sizeof(bspNode_t);
	// Aligned to the node's size, so that no node straddles two cache lines.
	const uintptr_t raw = (uintptr_t)CMod_Alloc<clipNode_t>((int64_t)cm.numNodes + 1);
	cm.nodes = (clipNode_t *)((raw + sizeof(clipNode_t) - 1) & ~(uintptr_t)(sizeof(clipNode_t) - 1));
	const byte *in = CMod_Lump(LUMP_NODES);
	for (int i = 0; i < cm.numNodes; i++, in += sizeof(bspNode_t)) {
		clipNode_t *out = &cm.nodes[i];
		out->plane = cm.planes[CMod_ReadInt(in)];
		out->emptyLeafs = 0;
		// A node the root does not reach keeps bounds that stop nothing.
		VectorSet(out->bounds[0], -INFINITY, -INFINITY, -INFINITY);
		VectorSet(out->bounds[1], INFINITY, INFINITY, INFINITY);
		for (int j = 0; j < 2; j++) {
			const int child = out->children[j] = CMod_ReadInt(in + 4 + 4 * j);
			if (child < 0 && !cm.leafs[-1 - child].numLeafBrushes && !cm.leafs[-1 - child].numLeafSurfaces)
				out->emptyLeafs |= 1 << j;
		}
	}
}

// Grows bounds to hold add; an empty box (mins above maxs) adds nothing.
static void CMod_AddBounds(vec3_t bounds[2], const vec3_t add[2]) {
	for (int j = 0; j < 3; j++) {
		if (add[0][j] < bounds[0][j])
			bounds[0][j] = add[0][j];
		if (add[1][j] > bounds[1][j])
			bounds[1][j] = add[1][j];
	}
}

// The box around every brush below a node (see clipNode_t), once the leaf brushes have been
// checked and the patches are known. Recursion: once per level, at most MAX_NODE_DEPTH
// deep (the tree check makes sure).
static void CMod_BoundTree(int num, vec3_t bounds[2]) {
	if (num >= 0) {
		clipNode_t *node = &cm.nodes[num];
		vec3_t other[2];
		CMod_BoundTree(node->children[0], node->bounds);
		CMod_BoundTree(node->children[1], other);
		CMod_AddBounds(node->bounds, other);
		VectorCopy(node->bounds[0], bounds[0]);
		VectorCopy(node->bounds[1], bounds[1]);
		for (int j = 0; j < 3; j++) {
			node->bounds[0][j] -= BOUNDS_EPSILON;
			node->bounds[1][j] += BOUNDS_EPSILON;
		}
		return;
	}
	const clipLeaf_t *leaf = &cm.leafs[-1 - num];
	ClearBounds(bounds[0], bounds[1]);
	bool unbounded = false;
	for (int k = 0; k < leaf->numLeafBrushes; k++) {
		const clipBrush_t *b = &cm.brushes[cm.leafbrushes[leaf->firstLeafBrush + k]];
		for (int j = 0; j < 3; j++)
			if (std::isnan(b->bounds[0][j]) || std::isnan(b->bounds[1][j]))
				unbounded = true;
		CMod_AddBounds(bounds, b->bounds);
	}
	for (int k = 0; k < leaf->numLeafSurfaces; k++)
		if (cm.surfaces[cm.leafsurfaces[leaf->firstLeafSurface + k]])
			unbounded = true;
	if (unbounded) {
		VectorSet(bounds[0], -INFINITY, -INFINITY, -INFINITY);
		VectorSet(bounds[1], INFINITY, INFINITY, INFINITY);
	}
}

static void CMod_Y3_LoadEntityString(void) {
	cm.numEntityChars = CMod_LumpLength(LUMP_ENTITIES);
	cm.entityString = CMod_Alloc<char>((int64_t)cm.numEntityChars + 1);
	memcpy(cm.entityString, CMod_Lump(LUMP_ENTITIES), cm.numEntityChars);
	cm.entityString[cm.numEntityChars] = '\0';
}

static void CMod_Y3_LoadVisibility(void) {
	const int len = CMod_LumpLength(LUMP_VISIBILITY);
	if (!len) {
		// Every cluster sees every cluster.
		cm.clusterBytes = (cm.numClusters + 31) & ~31;
		cm.visibility = CMod_Alloc<byte>(cm.clusterBytes);
		memset(cm.visibility, 0xff, cm.clusterBytes);
		return;
	}
	const byte *in = CMod_Lump(LUMP_VISIBILITY);
	cm.vised = true;
	cm.numClusters = CMod_ReadInt(in);
	cm.clusterBytes = CMod_ReadInt(in + 4);
	cm.visibility = CMod_Alloc<byte>(len - 8);
	memcpy(cm.visibility, in + 8, len - 8);
}

// Every patch surface gets a clipPatch_t with its shader's flags; the others keep a null
// entry, which the queries pass over. The control points are copied out of the file here
// and the facets built from them only once the file is freed (CMod_Y3_GeneratePatches):
// the builder refuses patches with drop errors of its own, and those must not unwind past
// the file buffer. The copies cost 12 bytes a control point of the map's hunk, little
// beside the facets made from them.
static void CMod_Y3_LoadPatches(void) {
	cm.numSurfaces = CMod_LumpLength(LUMP_SURFACES) / (int)sizeof(bspSurface_t);
	cm.surfaces = CMod_Alloc<clipPatch_t *>(cm.numSurfaces);

	int numPatches = 0;
	int numVerts = 0;
	for (int i = 0; i < cm.numSurfaces; i++) {
		if (CMod_Field(LUMP_SURFACES, i, sizeof(bspSurface_t), 8) != MST_PATCH)
			continue;
		numPatches++;
		numVerts += CMod_Field(LUMP_SURFACES, i, sizeof(bspSurface_t), 96) *
		            CMod_Field(LUMP_SURFACES, i, sizeof(bspSurface_t), 100);
	}
	cmod_numPatchInputs = numPatches;
	if (!numPatches)
		return;
	clipPatch_t *patches = CMod_Alloc<clipPatch_t>(numPatches);
	cmod_patchInputs = CMod_Alloc<cmodPatchInput_t>(numPatches);
	vec3_t *points = CMod_Alloc<vec3_t>(numVerts);

	const byte *verts = CMod_Lump(LUMP_DRAWVERTS);
	int n = 0;
	for (int i = 0; i < cm.numSurfaces; i++) {
		if (CMod_Field(LUMP_SURFACES, i, sizeof(bspSurface_t), 8) != MST_PATCH)
			continue;
		const int shaderNum = CMod_Field(LUMP_SURFACES, i, sizeof(bspSurface_t), 0);
		const int firstVert = CMod_Field(LUMP_SURFACES, i, sizeof(bspSurface_t), 12);
		cmodPatchInput_t *in = &cmod_patchInputs[n];
		in->surface = i;
		in->width = CMod_Field(LUMP_SURFACES, i, sizeof(bspSurface_t), 96);
		in->height = CMod_Field(LUMP_SURFACES, i, sizeof(bspSurface_t), 100);
		in->points = points;
		for (int k = 0; k < in->width * in->height; k++) {
			const byte *v = verts + (size_t)(firstVert + k) * sizeof(bspDrawVert_t);
			for (int j = 0; j < 3; j++)
				points[k][j] = CMod_ReadFloat(v + 4 * j);
		}
		points += in->width * in->height;

		clipPatch_t *patch = &patches[n++];
		patch->surfaceFlags = cm.shaders[shaderNum].surfaceFlags;
		patch->contents = cm.shaders[shaderNum].contentFlags;
		cm.surfaces[i] = patch;
	}
}

// The facets of every patch, from the control points copied by CMod_Y3_LoadPatches.
static void CMod_Y3_GeneratePatches(const char *name) {
	for (int n = 0; n < cmod_numPatchInputs; n++) {
		const cmodPatchInput_t *in = &cmod_patchInputs[n];
		cm.surfaces[in->surface]->pc = CM_GeneratePatchCollide(in->width, in->height, in->points,
		                                                        va("%s surface %i", name, in->surface));
	}
	cmod_patchInputs = nullptr;
	cmod_numPatchInputs = 0;
}

// One brush of six sides after the map's own, used by CM_TempBoxModel.
static void CM_Y3_InitBoxHull(void) {
	box_planes = &cm.planes[cm.numPlanes];
	y3_box_brush = &cm.brushes[cm.numBrushes];
	y3_box_brush->numsides = 6;
	y3_box_brush->sides = cm.brushSides + cm.numBrushSides;
	y3_box_brush->contents = CONTENTS_BODY;

	y3_box_model = {};
	y3_box_model.leaf.numLeafBrushes = 1;
	y3_box_model.leaf.firstLeafBrush = cm.numLeafBrushes;
	cm.leafbrushes[cm.numLeafBrushes] = cm.numBrushes;

	for (int i = 0; i < 6; i++) {
		const int side = i & 1;
		clipBrushSide_t *s = &cm.brushSides[cm.numBrushSides + i];
		s->plane = cm.planes + (cm.numPlanes + i * 2 + side);
		s->surfaceFlags = 0;

		plane_t *p = &box_planes[i * 2];
		p->type = (uint8_t)(i >> 1);
		p->signbits = 0;
		VectorClear(p->normal);
		p->normal[i >> 1] = 1;

		p = &box_planes[i * 2 + 1];
		p->type = (uint8_t)(PLANE_NON_AXIAL + (i >> 1));
		p->signbits = 0;
		VectorClear(p->normal);
		p->normal[i >> 1] = -1;
		SetPlaneSignbits(p);
	}
}

static void CM_RegisterCvars(void) {
	cm_noAreas = Cvar_Get("cm_noAreas", "0", CVAR_CHEAT, "0", "1", CV_INTEGER);
	cm_noCurves = Cvar_Get("cm_noCurves", "0", CVAR_CHEAT, "0", "1", CV_INTEGER);
	cm_playerCurveClip =
	    Cvar_Get("cm_playerCurveClip", "1", CVAR_ARCHIVE | CVAR_NODEFAULT | CVAR_CHEAT, "0", "1", CV_INTEGER);
}

void CM_ClearMap(void) {
	cm = {};
	CM_ClearLevelPatches();
	cmod_patchInputs = nullptr;
	cmod_numPatchInputs = 0;
	// The box lives in the arrays just forgotten.
	y3_box_model = {};
	y3_box_brush = nullptr;
	box_planes = nullptr;
}

void CM_LoadMap(const char *name, bool clientload, int *checksum, int *version) {
	if (!name || !name[0])
		Com_Error(ERR_DROP, "CM_LoadMap: NULL name");
	// Callers often build the name with va; the loader's own va calls would reuse that buffer.
	char mapName[MAX_OSPATH];
	if (strlen(name) >= sizeof(mapName))
		Com_Error(ERR_DROP, "CM_LoadMap: map name too long");
	Y_strncpyz(mapName, name, sizeof(mapName));
	name = mapName;
	int unusedChecksum;
	if (!checksum)
		checksum = &unusedChecksum;

	CM_RegisterCvars();
	Com_DPrintf("%s( '%s', %s )\n", "CM_LoadMap", name, clientload ? "true" : "false");

	if (clientload && !strcmp(cm.name, name)) {
		*checksum = (int)cm.checksum;
		return;
	}

	CM_ClearMap();

	void *buf;
	const int length = FS_ReadFile(name, &buf);
	if (!buf)
		Com_Error(ERR_DROP, "Couldn't load %s", name);

	cm.checksum = LittleLong(Com_BlockChecksum(buf, length));
	*checksum = (int)cm.checksum;

	// The header copy is 18 entries whatever the version; bytes past a short file are zero.
	bspHeader_t header = {};
	memcpy(&header, buf, length < (int)sizeof(header) ? length : sizeof(header));
	header.version = LittleLong(header.version);
	for (int i = 0; i < HEADER_LUMPS; i++) {
		header.lumps[i].fileofs = LittleLong(header.lumps[i].fileofs);
		header.lumps[i].filelen = LittleLong(header.lumps[i].filelen);
	}
	if (length < 8) {
		FS_FreeFile(buf);
		Com_Error(ERR_DROP, "CM_LoadMap: %s is too short for its header", name);
	}
	if (version)
		*version = header.version;
	Cvar_Set2("com_bspVersion", va("%i", header.version), true);
	if (header.version != BSP_VERSION_OLD && header.version != BSP_VERSION) {
		FS_FreeFile(buf);
		Com_Error(ERR_DROP, "%s: %s", "CM_LoadMap",
		          va("%s has unsupported BSP version number (%i)", name, header.version));
	}

	cmod_base = (const byte *)buf;
	cmod_header = &header;
	if (!CMod_CheckMap(name, length, header.version)) {
		cmod_base = nullptr;
		cmod_header = nullptr;
		FS_FreeFile(buf);
		Com_Error(ERR_DROP, "%s", cmod_error);
	}

	CMod_Y3_LoadShaders();
	CMod_Y3_LoadLeafs();
	CMod_Y3_LoadLeafBrushes();
	CMod_Y3_LoadLeafSurfaces();
	CMod_Y3_LoadPlanes();
	CMod_Y3_LoadBrushSides();
	CMod_Y3_LoadBrushes();
	CMod_Y3_LoadSubmodels();
	CMod_Y3_LoadNodes();
	CMod_Y3_LoadEntityString();
	CMod_Y3_LoadVisibility();
	CMod_Y3_LoadPatches();

	for (int i = 0; i < cm.numLeafBrushes; i++) {
		if (cm.leafbrushes[i] < 0 || cm.leafbrushes[i] >= cm.numBrushes) {
			Com_DPrintf(S_COLOR_YELLOW "[%i] invalid leaf brush %08x\n", i, (unsigned)cm.leafbrushes[i]);
			cm.leafbrushes[i] = 0;
		}
	}

	cmod_base = nullptr;
	cmod_header = nullptr;
	FS_FreeFile(buf);

	CMod_Y3_GeneratePatches(name);
	vec3_t worldBounds[2];
	CMod_BoundTree(0, worldBounds);
	CM_Y3_InitBoxHull();
	CM_Y3_FloodAreaConnections();

	if (!clientload)
		Y_strncpyz(cm.name, name, sizeof(cm.name));
}

clipHandle_t CM_InlineModel(int index) {
	if (index < 0 || index >= cm.numSubModels)
		Com_Error(ERR_DROP, "CM_InlineModel: bad number");
	return index;
}

int CM_NumInlineModels(void) {
	return cm.numSubModels;
}

clipModel_t *CM_ClipHandleToModel(clipHandle_t handle) {
	if (handle < 0 || handle >= MAX_SUBMODELS)
		Com_Error(ERR_DROP, "CM_ClipHandleToModel: bad handle %i", handle);
	if (handle < cm.numSubModels)
		return &cm.cmodels[handle];
	if (handle == BOX_MODEL_HANDLE || handle == CAPSULE_MODEL_HANDLE)
		return &y3_box_model;
	Com_Error(ERR_DROP, "CM_ClipHandleToModel: bad handle %i < %i < %i", cm.numSubModels, handle, MAX_SUBMODELS);
}

clipHandle_t CM_TempBoxModel(const vec3_t mins, const vec3_t maxs, int capsule) {
	VectorCopy(mins, y3_box_model.mins);
	VectorCopy(maxs, y3_box_model.maxs);
	if (capsule)
		return CAPSULE_MODEL_HANDLE;
	if (box_planes) {  // no map: nothing to place the box in
		const float d[12] = {maxs[0], -maxs[0], mins[0], -mins[0], maxs[1], -maxs[1],
		                     mins[1], -mins[1], maxs[2], -maxs[2], mins[2], -mins[2]};
		for (int i = 0; i < 12; i++)
			box_planes[i].dist = d[i];
		VectorCopy(mins, y3_box_brush->bounds[0]);
		VectorCopy(maxs, y3_box_brush->bounds[1]);
	}
	return BOX_MODEL_HANDLE;
}

void CM_ModelBounds(clipHandle_t model, vec3_t mins, vec3_t maxs) {
	const clipModel_t *cmod = CM_ClipHandleToModel(model);
	VectorCopy(cmod->mins, mins);
	VectorCopy(cmod->maxs, maxs);
}

char *CM_EntityString(void) {
	return Com_ReplaceSubString(cm.entityString ? cm.entityString : "", "\"advertisement\"", "\"func_static\"");
}

void CMod_OverrideEntityString(const char *text, int length) {
	if (length < 0)
		length = 0;
	cm.entityString = (char *)Hunk_Alloc(length + 1, h_high);
	memcpy(cm.entityString, text, length);
	cm.entityString[length] = '\0';
	cm.numEntityChars = length;
}
