// cm_polylib.h: convex windings, the small polygon module of the collision model. A winding
// is a convex polygon in 3D given by its corners in order; the patch collision builder
// starts from a huge square lying in a plane and cuts it down plane by plane, to check
// that a facet encloses a finite area, to measure it for its bevels and to draw it.
//
// Windings live in the zone. Only this module creates them, and they are released only
// through FreeWinding; the chop operations free the winding they replace.
#pragma once

#include <cstddef>

#include "shared/y_math.h"

// One zone block of 4 + 12 * points bytes: the count, then the points.
struct winding_t {
	int numpoints;
	vec3_t p[];  // as many as the block has room for
};
static_assert(offsetof(winding_t, p) == 4 && sizeof(winding_t) == 4, "winding_t is a count then its points");

constexpr int MAX_POINTS_ON_WINDING = 64;  // largest result of a clip
constexpr int MAX_HULL_POINTS = 128;       // largest hull AddWindingToConvexHull builds

// Results of WindingOnPlaneSide.
constexpr int SIDE_FRONT = 0;
constexpr int SIDE_BACK = 1;
constexpr int SIDE_ON = 2;
constexpr int SIDE_CROSS = 3;

// A new zeroed winding with room for that many points; its count is 0 until the caller
// sets it.
winding_t *AllocWinding(int points);
// Releases a winding. Freeing one twice is a fatal error.
void FreeWinding(winding_t *w);
winding_t *CopyWinding(const winding_t *w);
// A square of half-size 65535 lying in the plane, clockwise seen from the normal's side.
winding_t *BaseWindingForPlane(const vec3_t normal, vec_t dist);
// An empty winding gives mins 65535 and maxs -65535.
void WindingBounds(const winding_t *w, vec3_t mins, vec3_t maxs);
// Keeps the part in front of the plane: *inout becomes a new winding (the old one is
// freed), stays the same winding when nothing lies behind, or becomes null (freed) when
// nothing lies in front.
void ChopWindingInPlace(winding_t **inout, const vec3_t normal, vec_t dist, vec_t epsilon);
// Splits a winding into new front and back parts; either may be null. The input is kept.
void ClipWindingEpsilon(const winding_t *in, const vec3_t normal, vec_t dist, vec_t epsilon, winding_t **front,
                        winding_t **back);
// The front part with epsilon 0.1 (or null); the input and the back part are freed.
winding_t *ChopWinding(winding_t *in, const vec3_t normal, vec_t dist);
winding_t *ReverseWinding(const winding_t *w);
// The plane of the first three points. Fewer than three points give a zero normal and 0.
void WindingPlane(const winding_t *w, vec3_t normal, vec_t *dist);
vec_t WindingArea(const winding_t *w);
// The mean of the points; the origin for an empty winding.
void WindingCenter(const winding_t *w, vec3_t center);
// SIDE_FRONT, SIDE_BACK, SIDE_ON (an empty winding too) or SIDE_CROSS, with epsilon 0.1.
int WindingOnPlaneSide(const winding_t *w, const vec3_t normal, vec_t dist);
// Drops, in place, every point where the winding goes on in the same direction.
void RemoveColinearPoints(winding_t *w);
// Returns when the winding is valid; otherwise raises a drop error naming the fault.
void CheckWinding(const winding_t *w);
// Grows a convex hull lying in the plane of the normal by the winding's points; a null
// *hull becomes a copy of the winding. A hull that would pass MAX_HULL_POINTS is a drop
// error that leaves *hull as it was.
void AddWindingToConvexHull(const winding_t *w, winding_t **hull, const vec3_t normal);
// Prints every point as "x, y, z".
void pw(const winding_t *w);
