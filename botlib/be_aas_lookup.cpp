// be_aas_lookup.cpp: the walk nodes and the start-node grid of the node tree. Cells are near
// cubes, about 16 per area and at most 2^18 of them, over the areas' bounds and 128 units
// around them (so that traces down through a floor stay inside). The build pushes boxes of
// cells down the tree: at an axial plane the cells clear of it on either side (by the
// margin) go on to that child, the cells it cuts keep the node; a plane that is not axial
// keeps the whole box, and so does a leaf's parent for the leaf's box. Each cell is written
// once, so the build costs the cells plus the nodes visited (about 1.6 ms for 10,000 areas).
// A lookup finds the cell in float arithmetic; its error is far inside the margin, so a
// point near a cell's edge still lies in the box the cell's entry was proved for.
#include "botlib/be_aas_lookup.h"

#include <cmath>
#include <cstdlib>

#include "botlib/l_memory.h"

namespace {

struct node_up_t {
	int parent;  // 0 for the root (and nodes the root does not reach)
	int depth;
};

// What the build and the line lookup keep beside the grid.
struct node_lookup_t {
	node_up_t *up;  // per node
	double size[3];  // units per cell
	double margin;
};

node_lookup_t lookup;
aas_nodegrid_t &grid = aas_nodegrid;

int RootNode() {
	return aasworld.numnodes > 1 ? 1 : 0;
}

// The axis of a plane whose normal is exactly a unit axis (its sign in *sign), or -1.
int PlaneAxis(const aas_plane_t &plane, int *sign) {
	for (int a = 0; a < 3; a++) {
		const float v = plane.normal[a];
		if ((v == 1 || v == -1) && plane.normal[(a + 1) % 3] == 0 && plane.normal[(a + 2) % 3] == 0) {
			*sign = v > 0 ? 1 : -1;
			return a;
		}
	}
	return -1;
}

struct cellbox_t {
	int node;
	int parent;
	int lo[3], hi[3];  // cells lo to hi - 1 on each axis
};

// A cell inside a leaf keeps the leaf's parent, whose plane it lies clear of: every entry is
// a node, so two ends of a line have a common ancestor to start at.
void Fill(const cellbox_t &box) {
	const int node = box.node > 0 ? box.node : box.parent;
	for (int z = box.lo[2]; z < box.hi[2]; z++)
		for (int y = box.lo[1]; y < box.hi[1]; y++)
			for (int x = box.lo[0]; x < box.hi[0]; x++)
				grid.cells[(z * grid.n[1] + y) * grid.n[0] + x] = node;
}

// The whole part of v within lo..hi (lo for NaN).
int Clamp(double v, int lo, int hi) {
	return !(v > lo) ? lo : v >= hi ? hi : (int)v;
}

// Whether cell i along the axis, widened by the margin, lies wholly below dist, or above it.
bool LowClear(int axis, int i, double dist) {
	return grid.mins[axis] + (i + 1) * lookup.size[axis] + lookup.margin < dist;
}
bool HighClear(int axis, int i, double dist) {
	return grid.mins[axis] + i * lookup.size[axis] - lookup.margin > dist;
}

void FreeGrid() {
	FreeMemory(grid.cells);
	FreeMemory(lookup.up);
	lookup = node_lookup_t{};
	grid = aas_nodegrid_t{};
}

// The walk nodes; false without memory.
bool InitWalkNodes() {
	aas_walknodes = (aas_walknode_t *)GetMemory((unsigned)(aasworld.numnodes + 1) * sizeof(aas_walknode_t));
	if (!aas_walknodes)
		return false;
	for (int i = 0; i < aasworld.numnodes; i++) {
		const aas_node_t &node = aasworld.nodes[i];
		const aas_plane_t &plane = aasworld.planes[node.planenum];
		aas_walknode_t &w = aas_walknodes[i];
		int sign;
		const int axis = PlaneAxis(plane, &sign);
		w.dist = plane.dist;
		w.axis = axis < 0 ? 8 : sign > 0 ? axis : axis | 4;
		w.children[0] = node.children[0];
		w.children[1] = node.children[1];
	}
	return true;
}

// The grid, when the world's size allows it and there is memory for it.
void InitGrid() {
	if (aasworld.numnodes < 2 || aasworld.numareas < 2)
		return;
	double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
	for (int a = 1; a < aasworld.numareas; a++)
		for (int k = 0; k < 3; k++) {
			lo[k] = fmin(lo[k], aasworld.areas[a].mins[k]);
			hi[k] = fmax(hi[k], aasworld.areas[a].maxs[k]);
		}
	double extent = 0, scale = 0;
	for (int k = 0; k < 3; k++) {
		if (!std::isfinite(lo[k]) || !std::isfinite(hi[k]) || hi[k] < lo[k])
			return;
		lo[k] -= 128;
		hi[k] += 128;
		extent = fmax(extent, hi[k] - lo[k]);
		scale = fmax(scale, fmax(fabs(lo[k]), fabs(hi[k])));
	}
	if (scale > 1e7)
		return;  // float cell numbers would be too coarse to trust
	const double budget = fmin(262144.0, fmax(4096.0, 16.0 * aasworld.numareas));
	double cell = cbrt((hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]) / budget);
	for (;; cell *= 1.1) {
		double total = 1;
		for (int k = 0; k < 3; k++)
			total *= ceil((hi[k] - lo[k]) / cell);
		if (total <= 2 * budget)
			break;
	}
	for (int k = 0; k < 3; k++) {
		grid.n[k] = (int)ceil((hi[k] - lo[k]) / cell);
		if (grid.n[k] < 1)
			grid.n[k] = 1;
		grid.mins[k] = (float)lo[k];
		grid.inv[k] = (float)(1.0 / cell);
		// The size the float lookup divides by.
		lookup.size[k] = 1.0 / (double)grid.inv[k];
	}
	// Far above the few millionths of the scale a float cell number can be off by.
	lookup.margin = 1 + 1e-5 * (scale + extent);
	const int numcells = grid.n[0] * grid.n[1] * grid.n[2];
	grid.cells = (int *)GetMemory((unsigned)numcells * sizeof(int));
	lookup.up = (node_up_t *)GetClearedMemory((unsigned)aasworld.numnodes * sizeof(node_up_t));
	int *order = (int *)GetMemory((unsigned)aasworld.numnodes * sizeof(int));
	if (!grid.cells || !lookup.up || !order) {
		FreeMemory(order);
		FreeGrid();
		return;
	}
	// Parents and depths, from the root down (each node is reached once).
	int count = 0, depth = 0;
	order[count++] = RootNode();
	for (int i = 0; i < count; i++)
		for (const int child : aasworld.nodes[order[i]].children)
			if (child > 0) {
				lookup.up[child] = node_up_t{order[i], lookup.up[order[i]].depth + 1};
				depth = lookup.up[child].depth > depth ? lookup.up[child].depth : depth;
				order[count++] = child;
			}
	FreeMemory(order);
	// The boxes waiting: at most one beside each node of the current path, and the two
	// just pushed.
	cellbox_t *stack = (cellbox_t *)GetMemory((unsigned)(2 * depth + 4) * sizeof(cellbox_t));
	if (!stack) {
		FreeGrid();
		return;
	}
	int top = 0;
	stack[top++] = cellbox_t{RootNode(), 0, {0, 0, 0}, {grid.n[0], grid.n[1], grid.n[2]}};
	while (top > 0) {
		const cellbox_t box = stack[--top];
		int sign = 0, axis = -1;
		const aas_plane_t *plane = nullptr;
		if (box.node > 0) {
			plane = &aasworld.planes[aasworld.nodes[box.node].planenum];
			axis = PlaneAxis(*plane, &sign);
		}
		if (axis < 0) {
			Fill(box);
			continue;
		}
		// Along the axis the cells come as a run on the low side, those the plane cuts,
		// and a run on the high side; the normal's sign says which run is in front.
		const double dist = sign > 0 ? (double)plane->dist : -(double)plane->dist;
		// Estimated by division, then settled by the tests themselves.
		const double at = (dist - grid.mins[axis]) / lookup.size[axis];
		const double m = lookup.margin / lookup.size[axis];
		int below = Clamp(at - m - 1, box.lo[axis], box.hi[axis]);
		int above = Clamp(at + m + 2, below, box.hi[axis]);
		while (below > box.lo[axis] && !LowClear(axis, below - 1, dist))
			below--;
		while (below < box.hi[axis] && LowClear(axis, below, dist))
			below++;
		while (above < box.hi[axis] && !HighClear(axis, above, dist))
			above++;
		while (above > below && HighClear(axis, above - 1, dist))
			above--;
		const aas_node_t &node = aasworld.nodes[box.node];
		cellbox_t low = box, cut = box, high = box;
		low.parent = high.parent = box.node;
		low.hi[axis] = below;
		low.node = node.children[sign > 0 ? 1 : 0];
		cut.lo[axis] = below;
		cut.hi[axis] = above;
		high.lo[axis] = above;
		high.node = node.children[sign > 0 ? 0 : 1];
		Fill(cut);
		if (top + 2 > 2 * depth + 4) {  // not for a tree; no grid rather than an overrun
			FreeMemory(stack);
			FreeGrid();
			return;
		}
		if (low.lo[axis] < low.hi[axis])
			stack[top++] = low;
		if (high.lo[axis] < high.hi[axis])
			stack[top++] = high;
	}
	FreeMemory(stack);
}

}  // namespace

aas_walknode_t *aas_walknodes;
aas_nodegrid_t aas_nodegrid;

void AAS_FreeNodeLookup(void) {
	FreeGrid();
	FreeMemory(aas_walknodes);
	aas_walknodes = nullptr;
}

void AAS_InitNodeLookup(bool grid) {
	AAS_FreeNodeLookup();
	if (aasworld.loaded && InitWalkNodes() && grid)
		InitGrid();
}

int AAS_LookupLineNode(const vec3_t start, const vec3_t end) {
	if (!grid.cells)
		return RootNode();
	const int x = AAS_GridCell(start, 0), y = AAS_GridCell(start, 1), z = AAS_GridCell(start, 2);
	const int ex = AAS_GridCell(end, 0), ey = AAS_GridCell(end, 1), ez = AAS_GridCell(end, 2);
	if (x < 0 || y < 0 || z < 0 || ex < 0 || ey < 0 || ez < 0)
		return RootNode();
	int a = grid.cells[(z * grid.n[1] + y) * grid.n[0] + x];
	if (ex == x && ey == y && ez == z)
		return a;
	// Above the ends' common ancestor both ends, and so the whole line, go the same way. For
	// ends far apart that ancestor lies near the root, where the walk down is cheaper.
	if (abs(ex - x) + abs(ey - y) + abs(ez - z) > 4)
		return RootNode();
	int b = grid.cells[(ez * grid.n[1] + ey) * grid.n[0] + ex];
	while (a != b) {
		if (lookup.up[a].depth >= lookup.up[b].depth)
			a = lookup.up[a].parent;
		else
			b = lookup.up[b].parent;
	}
	return a;
}
