// cm_patch.cpp: turns a patch's control grid into collision facets, and draws the facets
// last hit by a trace for debugging.
//
// The grid is subdivided along its columns, transposed and subdivided again, so that one
// routine serves both directions (the final grid is left transposed: only its cells
// matter). Each cell gets two triangle planes; a cell whose triangles share a plane is one
// facet, any other cell two. A facet's borders are its neighbours' planes where the grid
// continues and planes standing up from its edges where it ends; its extent is found by
// cutting a huge square in its plane with those borders, and bevels (axial planes and
// planes along its edges) are added so that boxes swept against it stop where they
// would against a thin brush.
//
// Planes are shared within one patch through a small table that is searched linearly:
// a patch has at most 2176 planes, and the search runs once per plane wanted at map load.
// The working tables are process-wide scratch reused for every patch; each patch gets
// exactly-sized hunk copies at the end.

#include "collision/cm_patch.h"

#include <cmath>
#include <cstring>

#include "collision/cm_local.h"
#include "collision/cm_polylib.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/memory.h"

void (*cm_botDrawDebugPolygons)(cmDebugPolygon_t drawPoly, int value);

namespace {

constexpr float SUBDIVIDE_DISTANCE = 16;  // largest gap between curve and chord
constexpr float WRAP_POINT_EPSILON = 0.1f;
constexpr float POINT_EPSILON = 0.1f;
constexpr float PLANE_TRI_EPSILON = 0.1f;
constexpr float NORMAL_EPSILON = 0.0001f;
constexpr float DIST_EPSILON = 0.02f;
constexpr float MAP_BOUNDS = 65535;
constexpr float CHOP_EPSILON = 0.1f;
constexpr float EDGE_PLANE_OFFSET = 4;  // length of the normal that raises an edge plane's third point

// Cell borders, and the two diagonals used when a triangle has no plane of its own.
enum edgeName_t : int { EN_TOP, EN_RIGHT, EN_BOTTOM, EN_LEFT, EN_DIAG_FIRST, EN_DIAG_SECOND };

// Working tables of the patch being built.
patchGrid_t s_grid;
int s_gridPlanes[MAX_GRID_SIZE][MAX_GRID_SIZE][2];  // per cell: first and second triangle
int s_numPlanes;
patchPlane_t s_planes[MAX_PATCH_PLANES];
int s_numFacets;
patchFacet_t s_facets[MAX_FACETS];

// Debug state: the patch and facet last hit, and the first cell with mixed border sides.
const patchCollide_t *s_debugPatch;
const patchFacet_t *s_debugFacet;
bool s_debugBlock;
vec3_t s_debugBlockPoints[4];

const char *SourceName(const char *source) {
	return source ? source : "patch";
}

int SignbitsForNormal(const float normal[3]) {
	int bits = 0;
	for (int j = 0; j < 3; j++)
		if (normal[j] < 0)
			bits |= 1 << j;
	return bits;
}

void NegatePlane(const float in[4], float out[4]) {
	for (int j = 0; j < 4; j++)
		out[j] = -in[j];
}

bool PointsEqual(const vec3_t a, const vec3_t b, float epsilon) {
	for (int j = 0; j < 3; j++)
		if (fabsf(a[j] - b[j]) > epsilon)
			return false;
	return true;
}

void TransposeGrid(patchGrid_t *grid) {
	// The whole square is swapped, so any width and height come out right.
	for (int i = 0; i < MAX_GRID_SIZE; i++) {
		for (int j = i + 1; j < MAX_GRID_SIZE; j++) {
			vec3_t t;
			VectorCopy(grid->points[i][j], t);
			VectorCopy(grid->points[j][i], grid->points[i][j]);
			VectorCopy(t, grid->points[j][i]);
		}
	}
	const int w = grid->width;
	grid->width = grid->height;
	grid->height = w;
	const int wrap = grid->wrapWidth;
	grid->wrapWidth = grid->wrapHeight;
	grid->wrapHeight = wrap;
}

// ---- Planes ---------------------------------------------------------------------------------

// The plane through three points, in double precision; false for collinear points.
bool PatchPlaneFromPoints(float plane[4], const vec3_t p1, const vec3_t p2, const vec3_t p3) {
	double d1[3], d2[3], n[3];
	for (int j = 0; j < 3; j++) {
		d1[j] = (double)p3[j] - p1[j];
		d2[j] = (double)p2[j] - p1[j];
	}
	n[0] = d1[1] * d2[2] - d1[2] * d2[1];
	n[1] = d1[2] * d2[0] - d1[0] * d2[2];
	n[2] = d1[0] * d2[1] - d1[1] * d2[0];
	const double len = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
	if (len == 0)
		return false;
	for (int j = 0; j < 3; j++)
		plane[j] = (float)(n[j] / len);
	plane[3] = DotProduct(p1, plane);
	return true;
}

float PlaneDist(const float plane[4], const vec3_t p) {
	return DotProduct(p, plane) - plane[3];
}

int AppendPlane(const float plane[4]) {
	if (s_numPlanes == MAX_PATCH_PLANES)
		Com_Error(ERR_DROP, "MAX_PATCH_PLANES");
	patchPlane_t *p = &s_planes[s_numPlanes];
	Vector4Copy(plane, p->plane);
	p->signbits = SignbitsForNormal(plane);
	return s_numPlanes++;
}

// The index of the plane through the three points, shared with any stored plane facing
// the same way that they all lie on; -1 for collinear points.
int CM_FindPlane(const vec3_t p1, const vec3_t p2, const vec3_t p3) {
	float plane[4];
	if (!PatchPlaneFromPoints(plane, p1, p2, p3))
		return -1;
	for (int i = 0; i < s_numPlanes; i++) {
		const float *stored = s_planes[i].plane;
		if (DotProduct(plane, stored) < 0)
			continue;
		if (fabsf(PlaneDist(stored, p1)) > PLANE_TRI_EPSILON || fabsf(PlaneDist(stored, p2)) > PLANE_TRI_EPSILON ||
		    fabsf(PlaneDist(stored, p3)) > PLANE_TRI_EPSILON)
			continue;
		return i;
	}
	return AppendPlane(plane);
}

bool CM_PlaneEqual(const patchPlane_t *p, const float plane[4], int *flipped) {
	if (fabsf(p->plane[0] - plane[0]) < NORMAL_EPSILON && fabsf(p->plane[1] - plane[1]) < NORMAL_EPSILON &&
	    fabsf(p->plane[2] - plane[2]) < NORMAL_EPSILON && fabsf(p->plane[3] - plane[3]) < DIST_EPSILON) {
		*flipped = 0;
		return true;
	}
	if (fabsf(p->plane[0] + plane[0]) < NORMAL_EPSILON && fabsf(p->plane[1] + plane[1]) < NORMAL_EPSILON &&
	    fabsf(p->plane[2] + plane[2]) < NORMAL_EPSILON && fabsf(p->plane[3] + plane[3]) < DIST_EPSILON) {
		*flipped = 1;
		return true;
	}
	return false;
}

// The stored plane equal to this one (either way round), or -1 when there is none and
// the table is full, so that the caller can release what it holds before the error.
int LookupPlane2(const float plane[4], int *flipped) {
	for (int i = 0; i < s_numPlanes; i++)
		if (CM_PlaneEqual(&s_planes[i], plane, flipped))
			return i;
	*flipped = 0;
	if (s_numPlanes == MAX_PATCH_PLANES)
		return -1;
	return AppendPlane(plane);
}

// ---- Grid steps -----------------------------------------------------------------------------

int CM_GridPlane(int i, int j, int tri) {
	int p = s_gridPlanes[i][j][tri];
	if (p != -1)
		return p;
	p = s_gridPlanes[i][j][!tri];
	if (p != -1)
		return p;
	Com_WPrintf("CM_GridPlane unresolvable.\n");
	return -1;
}

// A plane standing up from one edge of cell (i, j), facing out of the cell.
int CM_EdgePlaneNum(const patchGrid_t *grid, int i, int j, int k) {
	const bool firstTri = k == EN_TOP || k == EN_RIGHT || k == EN_DIAG_FIRST;
	const int p = CM_GridPlane(i, j, firstTri ? 0 : 1);
	if (p == -1)
		return -1;
	const float *normal = s_planes[p].plane;

	const vec_t *p1, *p2;
	bool reversed = false;
	switch (k) {
	case EN_TOP:
		p1 = grid->points[i][j];
		p2 = grid->points[i + 1][j];
		break;
	case EN_RIGHT:
		p1 = grid->points[i + 1][j];
		p2 = grid->points[i + 1][j + 1];
		break;
	case EN_BOTTOM:
		p1 = grid->points[i][j + 1];
		p2 = grid->points[i + 1][j + 1];
		reversed = true;
		break;
	case EN_LEFT:
		p1 = grid->points[i][j];
		p2 = grid->points[i][j + 1];
		reversed = true;
		break;
	case EN_DIAG_FIRST:
		p1 = grid->points[i + 1][j + 1];
		p2 = grid->points[i][j];
		break;
	default:
		p1 = grid->points[i][j];
		p2 = grid->points[i + 1][j + 1];
		break;
	}
	vec3_t up;
	VectorMA(p1, EDGE_PLANE_OFFSET, normal, up);
	return reversed ? CM_FindPlane(p2, p1, up) : CM_FindPlane(p1, p2, up);
}

// Marks each border by the side of it the facet's corners lie on; a border with corners
// on neither side is dropped, and corners on both sides are reported.
void CM_SetBorderInward(patchFacet_t *facet, const patchGrid_t *grid, int i, int j, int which) {
	const vec_t *points[4];
	int numPoints;
	switch (which) {
	case 0:
		points[0] = grid->points[i][j];
		points[1] = grid->points[i + 1][j];
		points[2] = grid->points[i + 1][j + 1];
		numPoints = 3;
		break;
	case 1:
		points[0] = grid->points[i + 1][j + 1];
		points[1] = grid->points[i][j + 1];
		points[2] = grid->points[i][j];
		numPoints = 3;
		break;
	default:
		points[0] = grid->points[i][j];
		points[1] = grid->points[i + 1][j];
		points[2] = grid->points[i + 1][j + 1];
		points[3] = grid->points[i][j + 1];
		numPoints = 4;
		break;
	}

	for (int k = 0; k < facet->numBorders; k++) {
		int front = 0, back = 0;
		if (facet->borderPlanes[k] != -1) {
			const float *plane = s_planes[facet->borderPlanes[k]].plane;
			for (int l = 0; l < numPoints; l++) {
				const float d = PlaneDist(plane, points[l]);
				if (d > PLANE_TRI_EPSILON)
					front++;
				if (d < -PLANE_TRI_EPSILON)
					back++;
			}
		}

		if (front && !back) {
			facet->borderInward[k] = 1;
		} else if (back && !front) {
			facet->borderInward[k] = 0;
		} else if (!front && !back) {
			facet->borderPlanes[k] = -1;  // flat
		} else {
			Com_WDPrintf("CM_SetBorderInward: Mixed plane sides.\n");
			facet->borderInward[k] = 0;
			if (!s_debugBlock) {
				s_debugBlock = true;
				VectorCopy(grid->points[i][j], s_debugBlockPoints[0]);
				VectorCopy(grid->points[i + 1][j], s_debugBlockPoints[1]);
				VectorCopy(grid->points[i + 1][j + 1], s_debugBlockPoints[2]);
				VectorCopy(grid->points[i][j + 1], s_debugBlockPoints[3]);
			}
		}
	}
}

// The plane of a border facing into the facet, so that a chop keeps the facet's side.
void InnerPlane(const patchFacet_t *facet, int k, float out[4]) {
	const float *plane = s_planes[facet->borderPlanes[k]].plane;
	if (facet->borderInward[k])
		Vector4Copy(plane, out);
	else
		NegatePlane(plane, out);
}

// A facet is kept when its borders enclose a finite piece of its plane within the map.
bool CM_ValidateFacet(const patchFacet_t *facet) {
	if (facet->surfacePlane == -1)
		return false;
	const float *surface = s_planes[facet->surfacePlane].plane;
	winding_t *w = BaseWindingForPlane(surface, surface[3]);
	for (int j = 0; j < facet->numBorders && w; j++) {
		if (facet->borderPlanes[j] == -1) {
			FreeWinding(w);
			return false;
		}
		float plane[4];
		InnerPlane(facet, j, plane);
		ChopWindingInPlace(&w, plane, plane[3], CHOP_EPSILON);
	}
	if (!w)
		return false;

	vec3_t bounds[2];
	WindingBounds(w, bounds[0], bounds[1]);
	FreeWinding(w);
	for (int j = 0; j < 3; j++) {
		if (bounds[1][j] - bounds[0][j] > MAP_BOUNDS)
			return false;
		if (bounds[0][j] >= MAP_BOUNDS)
			return false;
		if (bounds[1][j] <= -MAP_BOUNDS)
			return false;
	}
	return true;
}

// Snaps a direction within NORMAL_EPSILON of an axis onto it.
void SnapVector(vec3_t normal) {
	for (int i = 0; i < 3; i++) {
		if (fabsf(normal[i] - 1) < NORMAL_EPSILON) {
			VectorClear(normal);
			normal[i] = 1;
			return;
		}
		if (fabsf(normal[i] + 1) < NORMAL_EPSILON) {
			VectorClear(normal);
			normal[i] = -1;
			return;
		}
	}
}

bool MatchesFacetPlane(const patchFacet_t *facet, const float plane[4]) {
	int flipped;
	if (CM_PlaneEqual(&s_planes[facet->surfacePlane], plane, &flipped))
		return true;
	for (int i = 0; i < facet->numBorders; i++)
		if (CM_PlaneEqual(&s_planes[facet->borderPlanes[i]], plane, &flipped))
			return true;
	return false;
}

// Adds the plane as the facet's next border; false when the table of planes is full.
bool AddBorder(patchFacet_t *facet, const float plane[4]) {
	int flipped;
	const int index = LookupPlane2(plane, &flipped);
	if (index == -1)
		return false;
	const int n = facet->numBorders;
	facet->borderPlanes[n] = index;
	facet->borderInward[n] = flipped;
	facet->borderNoAdjust[n] = 0;
	return true;
}

// Bevels of a valid facet (every border is a plane): axial planes at the extent of its
// winding, planes along its slanted edges, then its own plane facing back.
void CM_AddFacetBevels(patchFacet_t *facet) {
	const float *surface = s_planes[facet->surfacePlane].plane;
	winding_t *w = BaseWindingForPlane(surface, surface[3]);
	for (int j = 0; j < facet->numBorders && w; j++) {
		if (facet->borderPlanes[j] == facet->surfacePlane)
			continue;
		float plane[4];
		InnerPlane(facet, j, plane);
		ChopWindingInPlace(&w, plane, plane[3], CHOP_EPSILON);
	}
	if (!w)
		return;

	vec3_t mins, maxs;
	WindingBounds(w, mins, maxs);

	// Axial bevels.
	for (int axis = 0; axis < 3; axis++) {
		for (int dir = -1; dir <= 1; dir += 2) {
			float plane[4] = {0, 0, 0, 0};
			plane[axis] = (float)dir;
			plane[3] = dir == 1 ? maxs[axis] : -mins[axis];
			if (MatchesFacetPlane(facet, plane))
				continue;
			if (facet->numBorders >= MAX_FACET_BORDERS) {
				Com_Printf("ERROR: too many bevels\n");
				continue;
			}
			if (!AddBorder(facet, plane)) {
				FreeWinding(w);
				Com_Error(ERR_DROP, "MAX_PATCH_PLANES");
			}
			facet->numBorders++;
		}
	}

	// Edge bevels.
	for (int j = 0; j < w->numpoints; j++) {
		const int k = (j + 1) % w->numpoints;
		vec3_t vec;
		VectorSubtract(w->p[j], w->p[k], vec);
		if (VectorNormalize(vec) < 0.5f)
			continue;
		SnapVector(vec);
		if (vec[0] == 1 || vec[0] == -1 || vec[1] == 1 || vec[1] == -1 || vec[2] == 1 || vec[2] == -1)
			continue;  // axial: the axial bevels cover it

		for (int axis = 0; axis < 3; axis++) {
			for (int dir = -1; dir <= 1; dir += 2) {
				double axisVec[3] = {0, 0, 0};
				axisVec[axis] = dir;
				double n[3];
				n[0] = vec[1] * axisVec[2] - vec[2] * axisVec[1];
				n[1] = vec[2] * axisVec[0] - vec[0] * axisVec[2];
				n[2] = vec[0] * axisVec[1] - vec[1] * axisVec[0];
				const double len = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
				if (len < 0.5)
					continue;
				float plane[4];
				for (int l = 0; l < 3; l++)
					plane[l] = (float)(n[l] / len);
				plane[3] = DotProduct(w->p[j], plane);

				// Only a plane with the whole winding behind it bevels the facet.
				int l;
				for (l = 0; l < w->numpoints; l++)
					if (PlaneDist(plane, w->p[l]) > PLANE_TRI_EPSILON)
						break;
				if (l < w->numpoints)
					continue;
				if (MatchesFacetPlane(facet, plane))
					continue;
				if (facet->numBorders >= MAX_FACET_BORDERS) {
					Com_Printf("ERROR: too many bevels\n");
					continue;
				}
				if (!AddBorder(facet, plane)) {
					FreeWinding(w);
					Com_Error(ERR_DROP, "MAX_PATCH_PLANES");
				}
				const int n2 = facet->numBorders;
				for (int m = 0; m < n2; m++) {
					if (facet->borderPlanes[m] == facet->borderPlanes[n2]) {
						Com_WPrintf("Bevel plane already used.\n");
						break;
					}
				}

				winding_t *w2 = CopyWinding(w);
				float inner[4];
				InnerPlane(facet, n2, inner);
				ChopWindingInPlace(&w2, inner, inner[3], CHOP_EPSILON);
				if (!w2) {
					Com_WDPrintf("CM_AddFacetBevels: Invalid bevel.\n");
					continue;
				}
				FreeWinding(w2);
				facet->numBorders++;
			}
		}
	}
	FreeWinding(w);

	// The back plane, which traces never clip against.
	if (facet->numBorders >= MAX_FACET_BORDERS) {
		Com_Printf("ERROR: too many bevels\n");
		return;
	}
	const int n = facet->numBorders;
	facet->borderPlanes[n] = facet->surfacePlane;
	facet->borderNoAdjust[n] = 0;
	facet->borderInward[n] = 1;
	facet->numBorders++;
}

patchFacet_t *StartFacet(void) {
	if (s_numFacets == MAX_FACETS)
		Com_Error(ERR_DROP, "MAX_FACETS");
	patchFacet_t *facet = &s_facets[s_numFacets];
	memset(facet, 0, sizeof(*facet));
	return facet;
}

void FinishFacet(patchFacet_t *facet) {
	if (CM_ValidateFacet(facet)) {
		CM_AddFacetBevels(facet);
		s_numFacets++;
	}
}

// One triangle of a cell split along its diagonal: two grid borders, then the other
// triangle's plane as the third, else the border beyond it, else a plane through the diagonal.
static void CM_AddTriangleFacet(const patchGrid_t *grid, int i, int j, int surface, int otherSurface,
                                const int *borders, const int *noAdjust, int first, int second, int beyond,
                                int diagonal, int which) {
	patchFacet_t *facet = StartFacet();
	facet->surfacePlane = surface;
	facet->numBorders = 3;
	facet->borderPlanes[0] = borders[first];
	facet->borderNoAdjust[0] = noAdjust[first];
	facet->borderPlanes[1] = borders[second];
	facet->borderNoAdjust[1] = noAdjust[second];
	facet->borderPlanes[2] = otherSurface;
	if (facet->borderPlanes[2] == -1) {
		facet->borderPlanes[2] = borders[beyond];
		if (facet->borderPlanes[2] == -1)
			facet->borderPlanes[2] = CM_EdgePlaneNum(grid, i, j, diagonal);
	}
	CM_SetBorderInward(facet, grid, i, j, which);
	FinishFacet(facet);
}

void CM_PatchCollideFromGrid(const patchGrid_t *grid) {
	s_numPlanes = 0;
	s_numFacets = 0;

	for (int i = 0; i < grid->width - 1; i++) {
		for (int j = 0; j < grid->height - 1; j++) {
			const vec_t *p1 = grid->points[i][j];
			const vec_t *p2 = grid->points[i + 1][j];
			const vec_t *p3 = grid->points[i + 1][j + 1];
			s_gridPlanes[i][j][0] = CM_FindPlane(p1, p2, p3);
			p1 = grid->points[i + 1][j + 1];
			p2 = grid->points[i][j + 1];
			p3 = grid->points[i][j];
			s_gridPlanes[i][j][1] = CM_FindPlane(p1, p2, p3);
		}
	}

	const int lastCol = grid->width - 2;
	const int lastRow = grid->height - 2;
	for (int i = 0; i < grid->width - 1; i++) {
		for (int j = 0; j < grid->height - 1; j++) {
			int borders[4];
			int noAdjust[4] = {0, 0, 0, 0};
			const int *planes = s_gridPlanes[i][j];

			borders[EN_TOP] = -1;
			if (j > 0)
				borders[EN_TOP] = s_gridPlanes[i][j - 1][1];
			else if (grid->wrapHeight)
				borders[EN_TOP] = s_gridPlanes[i][lastRow][1];
			noAdjust[EN_TOP] = borders[EN_TOP] == planes[0];
			if (borders[EN_TOP] == -1 || noAdjust[EN_TOP])
				borders[EN_TOP] = CM_EdgePlaneNum(grid, i, j, EN_TOP);

			borders[EN_BOTTOM] = -1;
			if (j < lastRow)
				borders[EN_BOTTOM] = s_gridPlanes[i][j + 1][0];
			else if (grid->wrapHeight)
				borders[EN_BOTTOM] = s_gridPlanes[i][0][0];
			noAdjust[EN_BOTTOM] = borders[EN_BOTTOM] == planes[1];
			if (borders[EN_BOTTOM] == -1 || noAdjust[EN_BOTTOM])
				borders[EN_BOTTOM] = CM_EdgePlaneNum(grid, i, j, EN_BOTTOM);

			borders[EN_LEFT] = -1;
			if (i > 0)
				borders[EN_LEFT] = s_gridPlanes[i - 1][j][0];
			else if (grid->wrapWidth)
				borders[EN_LEFT] = s_gridPlanes[lastCol][j][0];
			noAdjust[EN_LEFT] = borders[EN_LEFT] == planes[1];
			if (borders[EN_LEFT] == -1 || noAdjust[EN_LEFT])
				borders[EN_LEFT] = CM_EdgePlaneNum(grid, i, j, EN_LEFT);

			borders[EN_RIGHT] = -1;
			if (i < lastCol)
				borders[EN_RIGHT] = s_gridPlanes[i + 1][j][1];
			else if (grid->wrapWidth)
				borders[EN_RIGHT] = s_gridPlanes[0][j][1];
			noAdjust[EN_RIGHT] = borders[EN_RIGHT] == planes[0];
			if (borders[EN_RIGHT] == -1 || noAdjust[EN_RIGHT])
				borders[EN_RIGHT] = CM_EdgePlaneNum(grid, i, j, EN_RIGHT);

			if (planes[0] == planes[1]) {
				if (planes[0] == -1)
					continue;  // degenerate
				patchFacet_t *facet = StartFacet();
				facet->surfacePlane = planes[0];
				facet->numBorders = 4;
				const int order[4] = {EN_TOP, EN_RIGHT, EN_BOTTOM, EN_LEFT};
				for (int k = 0; k < 4; k++) {
					facet->borderPlanes[k] = borders[order[k]];
					facet->borderNoAdjust[k] = noAdjust[order[k]];
				}
				CM_SetBorderInward(facet, grid, i, j, -1);
				FinishFacet(facet);
			} else {
				CM_AddTriangleFacet(grid, i, j, planes[0], planes[1], borders, noAdjust, EN_TOP, EN_RIGHT,
				                    EN_BOTTOM, EN_DIAG_FIRST, 0);
				CM_AddTriangleFacet(grid, i, j, planes[1], planes[0], borders, noAdjust, EN_BOTTOM, EN_LEFT, EN_TOP,
				                    EN_DIAG_SECOND, 1);
			}
		}
	}
}

}  // namespace

// ---- Grid subdivision ---------------------------------------------------------------------------

void CM_SetGridWrapWidth(patchGrid_t *grid) {
	for (int j = 0; j < grid->height; j++) {
		if (!PointsEqual(grid->points[0][j], grid->points[grid->width - 1][j], WRAP_POINT_EPSILON)) {
			grid->wrapWidth = 0;
			return;
		}
	}
	grid->wrapWidth = 1;
}

void CM_SubdivideGridColumns(patchGrid_t *grid, const char *source) {
	for (int i = 0; i < grid->width - 2;) {
		// Columns i and i + 2 lie on the curve; i + 1 is the control point between them.
		bool needed = false;
		for (int j = 0; j < grid->height; j++) {
			const vec_t *a = grid->points[i][j];
			const vec_t *b = grid->points[i + 1][j];
			const vec_t *e = grid->points[i + 2][j];
			vec3_t chordMid, curveMid, ab, be;
			for (int l = 0; l < 3; l++) {
				chordMid[l] = (a[l] + e[l]) * 0.5f;
				ab[l] = a[l] + b[l];
				be[l] = b[l] + e[l];
				curveMid[l] = (ab[l] + be[l]) * 0.25f;
			}
			if (DistanceSquared(chordMid, curveMid) >= SUBDIVIDE_DISTANCE * SUBDIVIDE_DISTANCE) {
				needed = true;
				break;
			}
		}

		if (!needed) {
			// Flat enough: the off-curve column goes, the chord stands in for the curve.
			for (int j = 0; j < grid->height; j++) {
				for (int k = i + 2; k < grid->width; k++)
					VectorCopy(grid->points[k][j], grid->points[k - 1][j]);
			}
			grid->width--;
			i++;
			continue;
		}

		// Split the segment in two at the curve's midpoint. The grid is fixed in size, and
		// stopping short would leave a curve coarser than the one promised, so a patch
		// that needs more columns is refused.
		if (grid->width + 2 > MAX_GRID_SIZE)
			Com_Error(ERR_DROP, "CM_GeneratePatchFacets: %s: subdivision needs more than %i columns or rows",
			          SourceName(source), MAX_GRID_SIZE);
		for (int j = 0; j < grid->height; j++) {
			vec3_t prev, mid, next;
			for (int l = 0; l < 3; l++) {
				prev[l] = (grid->points[i][j][l] + grid->points[i + 1][j][l]) * 0.5f;
				next[l] = (grid->points[i + 1][j][l] + grid->points[i + 2][j][l]) * 0.5f;
				mid[l] = (prev[l] + next[l]) * 0.5f;
			}
			for (int k = grid->width - 1; k > i + 1; k--)
				VectorCopy(grid->points[k][j], grid->points[k + 2][j]);
			VectorCopy(prev, grid->points[i + 1][j]);
			VectorCopy(mid, grid->points[i + 2][j]);
			VectorCopy(next, grid->points[i + 3][j]);
		}
		grid->width += 2;
		// i stays: the new off-curve column i + 1 is examined again.
	}
}

void CM_RemoveDegenerateColumns(patchGrid_t *grid) {
	for (int i = 0; i < grid->width - 1;) {
		int j;
		for (j = 0; j < grid->height; j++)
			if (!PointsEqual(grid->points[i][j], grid->points[i + 1][j], POINT_EPSILON))
				break;
		if (j < grid->height) {
			i++;
			continue;
		}
		for (j = 0; j < grid->height; j++) {
			for (int k = i + 2; k < grid->width; k++)
				VectorCopy(grid->points[k][j], grid->points[k - 1][j]);
		}
		grid->width--;
		// Column i is compared again with its new neighbour.
	}
}

// ---- Building a patch ---------------------------------------------------------------------------

patchCollide_t *CM_GeneratePatchCollide(int width, int height, const vec3_t *points, const char *source) {
	if (width <= 2 || height <= 2 || !points)
		Com_Error(ERR_DROP, "CM_GeneratePatchFacets: bad parameters: (%i, %i, %p)", width, height,
		          (const void *)points);
	if (!(width & 1) || !(height & 1))
		Com_Error(ERR_DROP, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
	if (width > MAX_GRID_SIZE || height > MAX_GRID_SIZE)
		Com_Error(ERR_DROP, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE");

	// Points come from the map file. Beyond the map bounds no facet can be kept, and a
	// point that is no number would spoil every plane and winding made from it.
	for (int k = 0; k < width * height; k++) {
		for (int l = 0; l < 3; l++) {
			if (!(fabsf(points[k][l]) <= MAP_BOUNDS))
				Com_Error(ERR_DROP, "CM_GeneratePatchFacets: %s: control point %i lies outside the map bounds",
				          SourceName(source), k);
		}
	}

	patchGrid_t *grid = &s_grid;
	grid->width = width;
	grid->height = height;
	grid->wrapWidth = 0;
	grid->wrapHeight = 0;
	for (int i = 0; i < width; i++)
		for (int j = 0; j < height; j++)
			VectorCopy(points[j * width + i], grid->points[i][j]);

	CM_SetGridWrapWidth(grid);
	CM_SubdivideGridColumns(grid, source);
	CM_RemoveDegenerateColumns(grid);

	TransposeGrid(grid);

	CM_SetGridWrapWidth(grid);
	CM_SubdivideGridColumns(grid, source);
	CM_RemoveDegenerateColumns(grid);

	vec3_t bounds[2];
	ClearBounds(bounds[0], bounds[1]);
	for (int i = 0; i < grid->width; i++)
		for (int j = 0; j < grid->height; j++)
			AddPointToBounds(grid->points[i][j], bounds[0], bounds[1]);

	CM_PatchCollideFromGrid(grid);

	patchCollide_t *pc = (patchCollide_t *)Hunk_Alloc(sizeof(*pc), h_high);
	VectorCopy(bounds[0], pc->bounds[0]);
	VectorCopy(bounds[1], pc->bounds[1]);
	pc->numPlanes = s_numPlanes;
	pc->planes = (patchPlane_t *)Hunk_Alloc(s_numPlanes * (int)sizeof(patchPlane_t), h_high);
	memcpy(pc->planes, s_planes, (size_t)s_numPlanes * sizeof(patchPlane_t));
	pc->numFacets = s_numFacets;
	pc->facets = (patchFacet_t *)Hunk_Alloc(s_numFacets * (int)sizeof(patchFacet_t), h_high);
	memcpy(pc->facets, s_facets, (size_t)s_numFacets * sizeof(patchFacet_t));

	for (int l = 0; l < 3; l++) {
		pc->bounds[0][l] -= 1;
		pc->bounds[1][l] += 1;
	}
	return pc;
}

// ---- Debug state and drawing ------------------------------------------------------------------

void CM_ClearLevelPatches(void) {
	s_debugPatch = nullptr;
	s_debugFacet = nullptr;
}

void CM_NoteDebugPatchHit(const patchCollide_t *pc, const patchFacet_t *facet) {
	static cvar_t *update;
	if (!update)
		update = Cvar_Get("r_debugSurfaceUpdate", "1", 0);
	if (update->integer) {
		s_debugPatch = pc;
		s_debugFacet = facet;
	}
}

namespace {

// Plane k of a facet's list for the debug view: its borders, then its surface plane
// (not inward).
void DebugPlane(const patchFacet_t *facet, int k, int *planeNum, int *inward) {
	if (k < facet->numBorders) {
		*planeNum = facet->borderPlanes[k];
		*inward = facet->borderInward[k];
	} else {
		*planeNum = facet->surfacePlane;
		*inward = 0;
	}
}

// How far a plane moves out when it is pushed past a box of half-size 15 x 15 x 28.
float BoxPush(const float plane[4]) {
	constexpr float half[3] = {15, 15, 28};
	vec3_t v;
	for (int n = 0; n < 3; n++)
		v[n] = plane[n] > 0 ? half[n] : -half[n];
	return fabsf(DotProduct(v, plane));
}

}  // namespace

void CM_DrawDebugSurface(cmDebugPolygon_t drawPoly) {
	static cvar_t *debugSurface;
	static cvar_t *debugSize;
	if (!debugSurface)
		debugSurface = Cvar_Get("r_debugSurface", "0", 0);
	if (debugSurface->integer != 1) {
		if (cm_botDrawDebugPolygons)
			cm_botDrawDebugPolygons(drawPoly, debugSurface->integer);
		return;
	}
	if (!s_debugPatch)
		return;
	if (!debugSize)
		debugSize = Cvar_Get("cm_debugSize", "2", 0);

	const patchCollide_t *pc = s_debugPatch;
	for (int i = 0; i < pc->numFacets; i++) {
		const patchFacet_t *facet = &pc->facets[i];
		for (int k = 0; k < facet->numBorders + 1; k++) {
			int planeNum, inward;
			DebugPlane(facet, k, &planeNum, &inward);
			if (planeNum < 0 || planeNum >= pc->numPlanes)
				continue;  // only a dropped border; a kept facet has none
			float plane[4];
			Vector4Copy(pc->planes[planeNum].plane, plane);
			if (inward)
				NegatePlane(plane, plane);
			plane[3] += debugSize->value;
			plane[3] += BoxPush(plane);

			winding_t *w = BaseWindingForPlane(plane, plane[3]);
			for (int j = 0; j < facet->numBorders + 1 && w; j++) {
				int curNum, curInward;
				DebugPlane(facet, j, &curNum, &curInward);
				if (curNum == planeNum || curNum < 0 || curNum >= pc->numPlanes)
					continue;
				float cur[4];
				Vector4Copy(pc->planes[curNum].plane, cur);
				if (!curInward)
					NegatePlane(cur, cur);
				cur[3] -= debugSize->value;
				cur[3] -= BoxPush(cur);
				ChopWindingInPlace(&w, cur, cur[3], CHOP_EPSILON);
			}
			if (w) {
				drawPoly(facet == s_debugFacet ? 4 : 1, w->numpoints, w->p[0]);
				FreeWinding(w);
			} else {
				Com_Printf("winding chopped away by border planes\n");
			}
		}
	}

	// The first cell with mixed border sides, as two triangles.
	vec3_t v[3];
	VectorCopy(s_debugBlockPoints[0], v[0]);
	VectorCopy(s_debugBlockPoints[1], v[1]);
	VectorCopy(s_debugBlockPoints[2], v[2]);
	drawPoly(2, 3, v[0]);
	VectorCopy(s_debugBlockPoints[2], v[0]);
	VectorCopy(s_debugBlockPoints[3], v[1]);
	VectorCopy(s_debugBlockPoints[0], v[2]);
	drawPoly(2, 3, v[0]);
}

// ---- Traces against patches -------------------------------------------------------------------
//
// A facet is swept like a thin brush: its surface plane and its borders, each pushed out by
// the moving box (or by the capsule's radius, measured from the sphere nearer the plane).
// These tests work in single precision throughout.

namespace {

// Scratch of the point sweep, one entry per plane of the patch being swept.
bool s_frontFacing[MAX_PATCH_PLANES];
float s_intersection[MAX_PATCH_PLANES];

constexpr float NO_INTERSECTION = 99999;

// The plane pushed out by the moving shape, and the shape's start and end points that
// meet it first. A box pushes a plane by its corner furthest behind it, boxPush: the
// caller's -offsets[signbits] . normal for a surface plane, |offsets . normal| for a
// border (the border may be negated, the stored sign bits are not). A capsule pushes it
// by its radius, measured from the sphere nearer the plane.
void CM_PushPlane(const traceWork_t *tw, float plane[4], float boxPush, vec3_t startp, vec3_t endp) {
	if (tw->sphere.use) {
		plane[3] += tw->sphere.radius;
		if (DotProduct(plane, tw->sphere.offset) > 0) {
			VectorSubtract(tw->start, tw->sphere.offset, startp);
			VectorSubtract(tw->end, tw->sphere.offset, endp);
		} else {
			VectorAdd(tw->start, tw->sphere.offset, startp);
			VectorAdd(tw->end, tw->sphere.offset, endp);
		}
	} else {
		plane[3] += boxPush;
		VectorCopy(tw->start, startp);
		VectorCopy(tw->end, endp);
	}
}

// One plane of a facet against the sweep: 0 when the sweep lies wholly in front of it
// (the facet is missed), else 1 with the enter and leave fractions narrowed; hit is set
// when this plane becomes the one entered last.
int CM_CheckFacetPlane(const float plane[4], const vec3_t start, const vec3_t end, float *enterFrac,
                       float *leaveFrac, int *hit) {
	*hit = 0;
	const float d1 = DotProduct(start, plane) - plane[3];
	const float d2 = DotProduct(end, plane) - plane[3];
	if (d1 > 0 && (d2 >= SURFACE_CLIP_EPSILON || d2 >= d1))
		return 0;
	if (d1 <= 0 && d2 <= 0)
		return 1;
	if (d1 > d2) {  // entering
		float f = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
		if (f < 0)
			f = 0;
		if (f > *enterFrac) {  // an equal later plane never replaces an earlier one
			*enterFrac = f;
			*hit = 1;
		}
	} else {  // leaving
		float f = (d1 + SURFACE_CLIP_EPSILON) / (d1 - d2);
		if (f > 1)
			f = 1;
		if (f < *leaveFrac)
			*leaveFrac = f;
	}
	return 1;
}

// Border j of a facet, facing out of it.
void CM_OutwardBorder(const patchCollide_t *pc, const patchFacet_t *facet, int j, float plane[4]) {
	const patchPlane_t *p = &pc->planes[facet->borderPlanes[j]];
	if (facet->borderInward[j])
		NegatePlane(p->plane, plane);
	else
		Vector4Copy(p->plane, plane);
}

// A point sweep, from each plane's crossing fraction: a facet is hit where the segment
// crosses its front-facing surface plane inside every border.
void CM_TracePointThroughPatchCollide(traceWork_t *tw, const patchCollide_t *pc) {
	for (int i = 0; i < pc->numPlanes; i++) {
		const patchPlane_t *p = &pc->planes[i];
		const float offset = DotProduct(tw->offsets[p->signbits], p->plane);
		const float d1 = DotProduct(tw->start, p->plane) - p->plane[3] + offset;
		const float d2 = DotProduct(tw->end, p->plane) - p->plane[3] + offset;
		s_frontFacing[i] = d1 > 0;
		if (d1 == d2) {
			s_intersection[i] = NO_INTERSECTION;
		} else {
			s_intersection[i] = d1 / (d1 - d2);
			if (s_intersection[i] <= 0)
				s_intersection[i] = NO_INTERSECTION;
		}
	}

	for (int i = 0; i < pc->numFacets; i++) {
		const patchFacet_t *facet = &pc->facets[i];
		if (facet->surfacePlane < 0 || !s_frontFacing[facet->surfacePlane])
			continue;
		const float intersect = s_intersection[facet->surfacePlane];
		if (intersect < 0 || intersect > tw->trace.fraction)
			continue;
		int j;
		for (j = 0; j < facet->numBorders; j++) {
			const int k = facet->borderPlanes[j];
			if (k < 0)
				continue;
			if (s_frontFacing[k] != (facet->borderInward[j] != 0)) {
				if (s_intersection[k] > intersect)
					break;
			} else if (s_intersection[k] < intersect) {
				break;
			}
		}
		if (j < facet->numBorders)
			continue;

		CM_NoteDebugPatchHit(pc, facet);
		const patchPlane_t *p = &pc->planes[facet->surfacePlane];
		const float offset = DotProduct(tw->offsets[p->signbits], p->plane);
		const float d1 = DotProduct(tw->start, p->plane) - p->plane[3] + offset;
		const float d2 = DotProduct(tw->end, p->plane) - p->plane[3] + offset;
		float f = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
		if (f < 0)
			f = 0;
		tw->trace.fraction = f;
		VectorCopy(p->plane, tw->trace.plane.normal);
		tw->trace.plane.dist = p->plane[3];
	}
}

}  // namespace

void CM_TraceThroughPatchCollide(traceWork_t *tw, const patchCollide_t *pc) {
	if (!CM_BoundsIntersect(tw->bounds[0], tw->bounds[1], pc->bounds[0], pc->bounds[1]))
		return;
	if (tw->isPoint) {
		if (cm_playerCurveClip && cm_playerCurveClip->integer)
			CM_TracePointThroughPatchCollide(tw, pc);
		return;
	}

	for (int i = 0; i < pc->numFacets; i++) {
		const patchFacet_t *facet = &pc->facets[i];
		if (facet->surfacePlane < 0)
			continue;
		float enterFrac = -1.0f;
		float leaveFrac = 1.0f;
		int hitnum = -1;
		float plane[4], bestplane[4] = {0, 0, 0, 0};
		vec3_t startp, endp;
		int hit;

		const patchPlane_t *surface = &pc->planes[facet->surfacePlane];
		Vector4Copy(surface->plane, plane);
		CM_PushPlane(tw, plane, -DotProduct(tw->offsets[surface->signbits], plane), startp, endp);
		if (!CM_CheckFacetPlane(plane, startp, endp, &enterFrac, &leaveFrac, &hit))
			continue;
		if (hit)
			Vector4Copy(plane, bestplane);

		int j;
		for (j = 0; j < facet->numBorders; j++) {
			if (facet->borderPlanes[j] < 0)
				continue;  // only a dropped border; a kept facet has none
			CM_OutwardBorder(pc, facet, j, plane);
			const int signbits = pc->planes[facet->borderPlanes[j]].signbits;
			CM_PushPlane(tw, plane, fabsf(DotProduct(tw->offsets[signbits], plane)), startp, endp);
			if (!CM_CheckFacetPlane(plane, startp, endp, &enterFrac, &leaveFrac, &hit))
				break;
			if (hit) {
				hitnum = j;
				Vector4Copy(plane, bestplane);
			}
		}
		if (j < facet->numBorders)
			continue;
		// The back plane stops nothing: the patch is passed from behind.
		if (hitnum == facet->numBorders - 1)
			continue;
		if (enterFrac < leaveFrac && enterFrac >= 0 && enterFrac < tw->trace.fraction) {
			tw->trace.fraction = enterFrac;
			VectorCopy(bestplane, tw->trace.plane.normal);
			tw->trace.plane.dist = bestplane[3];
			CM_NoteDebugPatchHit(pc, facet);
		}
	}
}

bool CM_PositionTestInPatchCollide(const traceWork_t *tw, const patchCollide_t *pc) {
	if (tw->isPoint)
		return false;
	for (int i = 0; i < pc->numFacets; i++) {
		const patchFacet_t *facet = &pc->facets[i];
		if (facet->surfacePlane < 0)
			continue;
		float plane[4];
		vec3_t startp, endp;
		const patchPlane_t *surface = &pc->planes[facet->surfacePlane];
		Vector4Copy(surface->plane, plane);
		CM_PushPlane(tw, plane, -DotProduct(tw->offsets[surface->signbits], plane), startp, endp);
		if (DotProduct(startp, plane) - plane[3] > 0)
			continue;
		int j;
		for (j = 0; j < facet->numBorders; j++) {
			if (facet->borderPlanes[j] < 0)
				continue;
			CM_OutwardBorder(pc, facet, j, plane);
			const int signbits = pc->planes[facet->borderPlanes[j]].signbits;
			CM_PushPlane(tw, plane, fabsf(DotProduct(tw->offsets[signbits], plane)), startp, endp);
			if (DotProduct(startp, plane) - plane[3] > 0)
				break;
		}
		if (j == facet->numBorders)
			return true;
	}
	return false;
}
