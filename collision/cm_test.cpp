// cm_test.cpp: the clip map's spatial queries other than traces: the leaf that holds a
// point, the leaves and brushes a box touches, point contents, the visibility rows of the
// clusters, and the areas joined by open area portals (kept as flood numbers, so that a
// connection test is one comparison and only a portal change floods again).
#include <cstring>

#include "collision/cm_local.h"
#include "core/common.h"

int CM_NumClusters(void) {
	return cm.numClusters;
}

int CM_LeafCluster(int leafnum) {
	if (leafnum < 0 || leafnum >= cm.numLeafs)
		Com_Error(ERR_DROP, "CM_LeafCluster: bad number");
	return cm.leafs[leafnum].cluster;
}

int CM_LeafArea(int leafnum) {
	if (leafnum < 0 || leafnum >= cm.numLeafs)
		Com_Error(ERR_DROP, "CM_LeafArea: bad number");
	return cm.leafs[leafnum].area;
}

// ---- Point and box to leaves -------------------------------------------------------------

// A point on a plane goes to the front child.
int CM_PointLeafnum_r(const vec3_t p, int num) {
	while (num >= 0) {
		const clipNode_t *node = cm.nodes + num;
		const plane_t *plane = &node->plane;
		const float d = plane->type < 3 ? p[plane->type] - plane->dist : DotProduct(plane->normal, p) - plane->dist;
		num = node->children[d < 0 ? 1 : 0];
	}
	c_pointcontents++;
	return -1 - num;
}

int CM_PointLeafnum(const vec3_t p) {
	if (!cm.numNodes)
		return 0;
	return CM_PointLeafnum_r(p, 0);
}

void CM_StoreLeafs(leafList_t *ll, int nodenum) {
	const int leafNum = -1 - nodenum;
	// The last leaf with a cluster is kept also when the list is full.
	if (cm.leafs[leafNum].cluster != -1)
		ll->lastLeaf = leafNum;
	if (ll->count >= ll->maxcount) {
		ll->overflowed = true;
		return;
	}
	((int *)ll->list)[ll->count++] = leafNum;
}

void CM_StoreBrushes(leafList_t *ll, int nodenum) {
	const clipLeaf_t *leaf = &cm.leafs[-1 - nodenum];
	for (int k = 0; k < leaf->numLeafBrushes; k++) {
		clipBrush_t *b = &cm.brushes[cm.leafbrushes[leaf->firstLeafBrush + k]];
		if (b->checkcount == cm.checkcount)
			continue;
		b->checkcount = cm.checkcount;
		bool overlap = true;
		for (int i = 0; i < 3; i++)
			if (b->bounds[0][i] >= ll->bounds[1][i] || b->bounds[1][i] <= ll->bounds[0][i])
				overlap = false;
		if (!overlap)
			continue;
		if (ll->count >= ll->maxcount) {
			ll->overflowed = true;
			return;
		}
		((clipBrush_t **)ll->list)[ll->count++] = b;
	}
}

// Descends into both children only where the box straddles the plane; the loaded tree is
// at most MAX_NODE_DEPTH deep, which bounds the recursion.
void CM_BoxLeafnums_r(leafList_t *ll, int nodenum) {
	while (true) {
		if (nodenum < 0) {
			ll->storeLeafs(ll, nodenum);
			return;
		}
		const clipNode_t *node = &cm.nodes[nodenum];
		const int s = BoxOnPlaneSide(ll->bounds[0], ll->bounds[1], &node->plane);
		if (s == 1) {
			nodenum = node->children[0];
		} else if (s == 2) {
			nodenum = node->children[1];
		} else {
			CM_BoxLeafnums_r(ll, node->children[0]);
			nodenum = node->children[1];
		}
	}
}

int CM_BoxLeafnums(const vec3_t mins, const vec3_t maxs, int *list, int listsize, int *lastLeaf) {
	cm.checkcount++;
	leafList_t ll = {};
	VectorCopy(mins, ll.bounds[0]);
	VectorCopy(maxs, ll.bounds[1]);
	ll.maxcount = listsize;
	ll.list = list;
	ll.storeLeafs = CM_StoreLeafs;
	// With no map there is no tree: nothing is touched.
	if (cm.numNodes)
		CM_BoxLeafnums_r(&ll, 0);
	if (lastLeaf)
		*lastLeaf = ll.lastLeaf;
	return ll.count;
}

int CM_BoxBrushes(const vec3_t mins, const vec3_t maxs, clipBrush_t **list, int listsize) {
	cm.checkcount++;
	leafList_t ll = {};
	VectorCopy(mins, ll.bounds[0]);
	VectorCopy(maxs, ll.bounds[1]);
	ll.maxcount = listsize;
	ll.list = list;
	ll.storeLeafs = CM_StoreBrushes;
	if (cm.numNodes)
		CM_BoxLeafnums_r(&ll, 0);
	return ll.count;
}

// ---- Point contents ----------------------------------------------------------------------

int CM_PointContents(const vec3_t p, clipHandle_t model) {
	if (!cm.numNodes)
		return 0;
	const clipLeaf_t *leaf;
	if (model) {
		leaf = &CM_ClipHandleToModel(model)->leaf;
	} else {
		leaf = &cm.leafs[CM_PointLeafnum_r(p, 0)];
	}
	int contents = 0;
	for (int k = 0; k < leaf->numLeafBrushes; k++) {
		const clipBrush_t *b = &cm.brushes[cm.leafbrushes[leaf->firstLeafBrush + k]];
		if (!CM_BoundsIntersectPoint(b->bounds[0], b->bounds[1], p))
			continue;
		// On a side counts as inside.
		int i;
		for (i = 0; i < b->numsides; i++) {
			const plane_t *plane = b->sides[i].plane;
			if (DotProduct(p, plane->normal) > plane->dist)
				break;
		}
		if (i == b->numsides)
			contents |= b->contents;
	}
	return contents;
}

int CM_TransformedPointContents(const vec3_t p, clipHandle_t model, const vec3_t origin, const vec3_t angles) {
	vec3_t local;
	VectorSubtract(p, origin, local);
	if (model != BOX_MODEL_HANDLE && (angles[0] || angles[1] || angles[2])) {
		vec3_t forward, right, up;
		AngleVectors(angles, forward, right, up);
		const vec3_t temp = {local[0], local[1], local[2]};
		local[0] = DotProduct(temp, forward);
		local[1] = -DotProduct(temp, right);
		local[2] = DotProduct(temp, up);
	}
	return CM_PointContents(local, model);
}

bool CM_BoundsIntersectPoint(const vec3_t mins, const vec3_t maxs, const vec3_t point) {
	for (int i = 0; i < 3; i++)
		if (maxs[i] < point[i] - BOUNDS_EPSILON || mins[i] > point[i] + BOUNDS_EPSILON)
			return false;
	return true;
}

// ---- Visibility --------------------------------------------------------------------------

const byte *CM_ClusterPVS(int cluster) {
	if (cluster < 0 || cluster >= cm.numClusters || !cm.vised)
		return cm.visibility;
	return cm.visibility + (size_t)cluster * cm.clusterBytes;
}

// ---- Areas -------------------------------------------------------------------------------

// Recursion is bounded by the area count (at most MAX_MAP_AREAS): each area is entered once
// per flood.
static void CM_Y3_FloodArea_r(int areaNum, int floodnum) {
	clipArea_t *area = &cm.areas[areaNum];
	if (area->floodvalid == cm.floodvalid) {
		if (area->floodnum == floodnum)
			return;
		Com_Error(ERR_DROP, "FloodArea_r: reflooded");
	}
	area->floodnum = floodnum;
	area->floodvalid = cm.floodvalid;
	const int *con = cm.areaPortals + (size_t)areaNum * cm.numAreas;
	for (int i = 0; i < cm.numAreas; i++)
		if (con[i] > 0)
			CM_Y3_FloodArea_r(i, floodnum);
}

void CM_Y3_FloodAreaConnections(void) {
	cm.floodvalid++;
	int floodnum = 0;
	for (int i = 0; i < cm.numAreas; i++) {
		if (cm.areas[i].floodvalid == cm.floodvalid)
			continue;
		floodnum++;
		CM_Y3_FloodArea_r(i, floodnum);
	}
}

void CM_AdjustAreaPortalState(int area1, int area2, bool open) {
	if (area1 < 0 || area2 < 0)
		return;
	if (area1 >= cm.numAreas || area2 >= cm.numAreas)
		Com_Error(ERR_DROP, "CM_ChangeAreaPortalState: bad area number");
	int &forward = cm.areaPortals[area1 * cm.numAreas + area2];
	int &backward = cm.areaPortals[area2 * cm.numAreas + area1];
	if (open) {
		forward++;
		backward++;
	} else {
		forward--;
		backward--;
		if (backward < 0) {
			// Refused: the counts stay as they were, so the next open still opens.
			forward++;
			backward++;
			Com_Error(ERR_DROP, "CM_AdjustAreaPortalState: negative reference count");
		}
	}
	CM_Y3_FloodAreaConnections();
}

int CM_AreasConnected(int area1, int area2) {
	if (cm_noAreas && cm_noAreas->integer)
		return 1;
	if (area1 < 0 || area2 < 0)
		return 0;
	if (area1 >= cm.numAreas || area2 >= cm.numAreas)
		Com_Error(ERR_DROP, "area >= cm.numAreas");
	return cm.areas[area1].floodnum == cm.areas[area2].floodnum ? 1 : 0;
}

int CM_WriteAreaBits(byte *buffer, int area) {
	const int bytes = (cm.numAreas + 7) >> 3;
	// Any area number that is not one of the map's sees everything, as -1 does.
	if ((cm_noAreas && cm_noAreas->integer) || area < 0 || area >= cm.numAreas) {
		memset(buffer, 0xff, bytes);
		return bytes;
	}
	const int floodnum = cm.areas[area].floodnum;
	for (int i = 0; i < cm.numAreas; i++)
		if (cm.areas[i].floodnum == floodnum)
			buffer[i >> 3] |= (byte)(1 << (i & 7));
	return bytes;
}
