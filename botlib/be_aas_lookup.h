// be_aas_lookup.h: the node tree as walks read it, and where a walk down it may start for a
// point or a short line. Walk nodes hold a node's plane distance, children and, for a
// normal along an axis, that axis: for a point with finite coordinates the side is then
// one subtraction, with the same value the dot product gives (the other terms are zeros).
// A grid over the areas' bounds (and 128 units around them) keeps, for each cell, the deepest node whose plane cuts the
// cell (or the parent of the leaf the whole cell lies in), reached from the root through
// axial planes the cell lies clear of by a margin: every walk from the root through such a
// cell passes the same nodes to it, whichever way a point on a plane is counted, so starting
// there gives the walk's own answer; a line whose ends lie in nearby cells starts at the
// common ancestor of their nodes. Built when a map loads, released with its file's data.
#pragma once

#include <cmath>

#include "botlib/be_aas_def.h"

struct aas_walknode_t {
	float dist;
	int axis;  // 0 to 2: the normal is that axis; 4 to 6: that axis reversed; 8: neither
	int children[2];
};
extern aas_walknode_t *aas_walknodes;  // one per node of the loaded map, or null

// Coordinates far enough from overflow that every point a walk cuts from them is finite.
inline bool AAS_WalkablePoint(const vec3_t p) {
	return fabsf(p[0]) <= 1e30f && fabsf(p[1]) <= 1e30f && fabsf(p[2]) <= 1e30f;
}

// The point's distance in front of the node's plane, as DotProduct(p, normal) - dist gives it
// for a walkable point.
inline float AAS_WalkNodeDistance(int nodenum, const vec3_t p) {
	const aas_walknode_t &w = aas_walknodes[nodenum];
	if (w.axis & 8) {
		const aas_plane_t &plane = aasworld.planes[aasworld.nodes[nodenum].planenum];
		return DotProduct(p, plane.normal) - plane.dist;
	}
	const float c = p[w.axis & 3];
	return ((w.axis & 4) ? -c : c) - w.dist;
}

// Builds the walk nodes and (asked) the grid for the loaded nodes and planes, where memory
// allows. Without the grid every walk starts at the root; without walk nodes walks read the
// nodes and planes.
void AAS_InitNodeLookup(bool grid = true);
void AAS_FreeNodeLookup(void);

struct aas_nodegrid_t {
	int *cells;  // n[0] * n[1] * n[2] entries, x fastest, each a node; null without a grid
	int n[3];
	float mins[3];
	float inv[3];  // cells per unit
};
extern aas_nodegrid_t aas_nodegrid;

// The cell of a coordinate along axis k, or -1 outside the grid (and for NaN).
inline int AAS_GridCell(const vec3_t p, int k) {
	const float f = (p[k] - aas_nodegrid.mins[k]) * aas_nodegrid.inv[k];
	if (!(f >= 0 && f < (float)aas_nodegrid.n[k]))
		return -1;
	const int i = (int)f;
	return i < aas_nodegrid.n[k] ? i : aas_nodegrid.n[k] - 1;
}

// The node to start the walk for a point at; the root when the point lies outside the grid.
inline int AAS_LookupPointNode(const vec3_t point) {
	const int root = aasworld.numnodes > 1 ? 1 : 0;
	if (!aas_nodegrid.cells)
		return root;
	const int x = AAS_GridCell(point, 0), y = AAS_GridCell(point, 1), z = AAS_GridCell(point, 2);
	if (x < 0 || y < 0 || z < 0)
		return root;
	return aas_nodegrid.cells[(z * aas_nodegrid.n[1] + y) * aas_nodegrid.n[0] + x];
}

// The same for a line whose ends lie in nearby cells; the root otherwise.
int AAS_LookupLineNode(const vec3_t start, const vec3_t end);
