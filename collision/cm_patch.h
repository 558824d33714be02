// cm_patch.h: collision data of curved patch surfaces. A patch is a grid of quadratic
// Bezier control points; at map load it is subdivided until every curve stays within 16
// units of its chords, and each cell of the resulting grid becomes one or two flat convex
// facets bounded by border and bevel planes, so that traces can treat a facet like a thin
// brush. Also the debug view of the facets last hit by a trace, drawn through a callback.
//
// Everything here runs on the main thread: the builder works in process-wide scratch
// tables, one patch at a time.
#pragma once

#include "shared/y_math.h"

constexpr int MAX_GRID_SIZE = 129;       // largest width or height of a grid, before and after subdivision
constexpr int MAX_PATCH_PLANES = 2176;   // planes of one patch
constexpr int MAX_FACETS = 1024;         // facets of one patch
constexpr int MAX_FACET_BORDERS = 4 + 6 + 16;  // grid borders, axial bevels, edge bevels (and the back plane)

struct patchPlane_t {
	float plane[4];  // normal, distance
	int signbits;    // bit j set when normal[j] < 0
};

struct patchFacet_t {
	int surfacePlane;  // index into the patch's planes, -1 for none
	int numBorders;    // the last one is the back plane: the surface plane facing inward
	int borderPlanes[MAX_FACET_BORDERS];    // plane indexes, -1 for a dropped border
	int borderInward[MAX_FACET_BORDERS];    // the facet lies in front: negate to face outward
	int borderNoAdjust[MAX_FACET_BORDERS];  // a grid border that coincided with the facet's own plane
};

// One patch's collision data, in permanent hunk memory of the current map.
struct patchCollide_t {
	vec3_t bounds[2];  // of every final grid point, widened by 1
	int numPlanes;
	patchPlane_t *planes;
	int numFacets;
	patchFacet_t *facets;
};

// The working grid, indexed [column][row].
struct patchGrid_t {
	int width;
	int height;
	int wrapWidth;   // the first and last columns coincide
	int wrapHeight;  // the first and last rows coincide
	vec3_t points[MAX_GRID_SIZE][MAX_GRID_SIZE];
};

// Builds the collision data of a patch of width x height control points given row after
// row. Bad sizes, control points outside the map bounds (or not numbers) and a patch whose
// subdivision would need more than MAX_GRID_SIZE columns or rows are drop errors, as are
// patches with too many planes or facets. source names the patch in the messages of the
// refusals that only a map author can act on, e.g. "maps/x.bsp surface 12"; null gives
// "patch".
patchCollide_t *CM_GeneratePatchCollide(int width, int height, const vec3_t *points, const char *source = nullptr);

// Forgets the debug patch and facet; called whenever the clip map is cleared or loaded.
void CM_ClearLevelPatches(void);

// Records the patch and facet a trace just hit as the ones the debug view highlights,
// while the cvar r_debugSurfaceUpdate (created on first use, default "1") is non-zero.
// Called by the patch sweeps each time a facet lowers the trace's fraction.
void CM_NoteDebugPatchHit(const patchCollide_t *pc, const patchFacet_t *facet);

// The renderer's debug polygon routine: colour bits (1 red, 2 green, 4 blue), point count,
// points as consecutive x, y, z floats.
typedef void (*cmDebugPolygon_t)(int color, int numPoints, float *points);

// The bot library host's debug polygons, handed the renderer's routine and the value of
// r_debugSurface when that is not 1. Null (the default) draws nothing.
extern void (*cm_botDrawDebugPolygons)(cmDebugPolygon_t drawPoly, int value);

// Renderer import slot 27: with r_debugSurface 1, draws every facet of the debug patch
// grown by a player-sized box (cm_debugSize more on every side), the hit facet in blue
// and the others in red, then the first cell that had mixed border sides in green;
// with any other value hands over to cm_botDrawDebugPolygons.
void CM_DrawDebugSurface(cmDebugPolygon_t drawPoly);

// ---- Traces against patches (the trace state is cm_local.h's) --------------------------
struct traceWork_t;

// Sweeps the trace's box, point or capsule through every facet of a patch and lowers the
// trace's fraction at the nearest facet entered from its front (the back plane is never
// clipped against: a patch stops what comes at it from its front side only). Point
// sweeps take a cheaper path and pass through patches while cm_playerCurveClip is 0.
void CM_TraceThroughPatchCollide(traceWork_t *tw, const patchCollide_t *pc);

// True when the trace's box or capsule at its start lies inside a facet's thin volume.
// A point sweep never is; a position test has no point flag, so points are tested there.
bool CM_PositionTestInPatchCollide(const traceWork_t *tw, const patchCollide_t *pc);

// Steps of the builder on a working grid, exposed for tests.
void CM_SetGridWrapWidth(patchGrid_t *grid);
// Splits each curve segment whose midpoint lies 16 or more units from its chord, and drops
// off-curve columns where the curve is flat enough. A grid that would need more than
// MAX_GRID_SIZE columns is a drop error naming source.
void CM_SubdivideGridColumns(patchGrid_t *grid, const char *source = nullptr);
void CM_RemoveDegenerateColumns(patchGrid_t *grid);
