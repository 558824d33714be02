// cm_polylib.cpp: convex windings in zone memory: making, copying, clipping and checking
// them, and merging them into a convex hull.
//
// Every operation that builds a winding knows how many points it will write before it
// writes the first one, so the point limits are checked against that count and a limit
// error leaves the input as it was: the clips walk the winding once to count and once to
// write, and the hull merge works in fixed arrays and checks before each insertion.

#include "collision/cm_polylib.h"

#include <climits>
#include <cmath>

#include "core/memory.h"

namespace {

constexpr vec_t MAP_BOUNDS = 65535.0f;  // half-size of the base square; the range check
constexpr vec_t ON_EPSILON = 0.1f;      // side tests of WindingOnPlaneSide, checks and the hull
constexpr int FREED_MARK = (int)0xDEADDEADu;

// The zone writes its free-list links and a poison fill over a block it frees, so the mark
// FreeWinding leaves in the count is gone by the time a second free could read it. The
// blocks freed last are therefore also remembered by address, until AllocWinding hands the
// same block out again, so that freeing a stale winding is still caught as such. A fixed
// ring keeps the cost of both operations at one short scan.
constexpr int FREED_HISTORY = 64;
const void *s_freed[FREED_HISTORY];
int s_freedNext;

bool WasFreed(const void *block) {
	for (const void *f : s_freed)
		if (f == block)
			return true;
	return false;
}

void ForgetFreed(const void *block) {
	for (const void *&f : s_freed)
		if (f == block)
			f = nullptr;
}

void RememberFreed(const void *block) {
	s_freed[s_freedNext] = block;
	s_freedNext = (s_freedNext + 1) % FREED_HISTORY;
}

// The chop measures in single precision, ClipWindingEpsilon in double.
template <typename Real>
Real PlaneDistance(const vec3_t p, const vec3_t normal, vec_t dist) {
	return (Real)p[0] * normal[0] + (Real)p[1] * normal[1] + (Real)p[2] * normal[2] - dist;
}

template <typename Real>
int PointSide(Real d, vec_t epsilon) {
	if (d > epsilon)
		return SIDE_FRONT;
	if (d < -epsilon)
		return SIDE_BACK;
	return SIDE_ON;
}

// Where the edge from p1 to p2 crosses the plane. On an axial plane the crossing
// coordinate is the plane's distance itself, so that split points land exactly on it.
template <typename Real>
void SplitPoint(const vec3_t p1, const vec3_t p2, Real d1, Real d2, const vec3_t normal, vec_t dist, vec3_t mid) {
	const Real frac = d1 / (d1 - d2);
	for (int j = 0; j < 3; j++) {
		if (normal[j] == 1.0f)
			mid[j] = dist;
		else if (normal[j] == -1.0f)
			mid[j] = -dist;
		else
			mid[j] = (vec_t)(p1[j] + frac * (p2[j] - p1[j]));
	}
}

// How many points of a winding lie in front of, behind and on the plane.
template <typename Real>
void CountSides(const winding_t *in, const vec3_t normal, vec_t dist, vec_t epsilon, int counts[3]) {
	counts[SIDE_FRONT] = counts[SIDE_BACK] = counts[SIDE_ON] = 0;
	for (int i = 0; i < in->numpoints; i++)
		counts[PointSide(PlaneDistance<Real>(in->p[i], normal, dist), epsilon)]++;
}

void Emit(winding_t *w, int *count, const vec3_t p) {
	if (w)
		VectorCopy(p, w->p[*count]);
	(*count)++;
}

// One walk of a winding that crosses the plane: on-plane points go to both parts, points
// to their side's part, and each edge from one side to the other adds its split point to
// both. With null parts it only counts; the counting walk and the writing walk compute
// the same values, so the writing one never goes past the counts it was checked against.
template <typename Real>
void ClipWalk(const winding_t *in, const vec3_t normal, vec_t dist, vec_t epsilon, winding_t *f, winding_t *b,
              int *frontPoints, int *backPoints) {
	const int n = in->numpoints;
	*frontPoints = *backPoints = 0;
	for (int i = 0; i < n; i++) {
		const vec_t *p1 = in->p[i];
		const Real d1 = PlaneDistance<Real>(p1, normal, dist);
		const int side = PointSide(d1, epsilon);
		if (side == SIDE_ON) {
			Emit(f, frontPoints, p1);
			Emit(b, backPoints, p1);
			continue;
		}
		if (side == SIDE_FRONT)
			Emit(f, frontPoints, p1);
		else
			Emit(b, backPoints, p1);

		const vec_t *p2 = in->p[(i + 1) % n];
		const Real d2 = PlaneDistance<Real>(p2, normal, dist);
		const int nextSide = PointSide(d2, epsilon);
		if (nextSide == SIDE_ON || nextSide == side)
			continue;
		vec3_t mid;
		SplitPoint(p1, p2, d1, d2, normal, dist, mid);
		Emit(f, frontPoints, mid);
		Emit(b, backPoints, mid);
	}
}

// Builds the front part (and the back part when asked) of a winding that has points on
// both sides. Both limits are checked on the counts before anything is allocated.
template <typename Real>
void ClipBuild(const winding_t *in, const vec3_t normal, vec_t dist, vec_t epsilon, winding_t **front,
               winding_t **back) {
	int frontPoints, backPoints;
	ClipWalk<Real>(in, normal, dist, epsilon, nullptr, nullptr, &frontPoints, &backPoints);
	const int room = in->numpoints + 4;
	if (frontPoints > room || (back && backPoints > room))
		Com_Error(ERR_DROP, "ClipWinding: points exceeded estimate");
	if (frontPoints > MAX_POINTS_ON_WINDING || (back && backPoints > MAX_POINTS_ON_WINDING))
		Com_Error(ERR_DROP, "ClipWinding: MAX_POINTS_ON_WINDING");

	winding_t *f = AllocWinding(room);
	winding_t *b = back ? AllocWinding(room) : nullptr;
	ClipWalk<Real>(in, normal, dist, epsilon, f, b, &f->numpoints, b ? &b->numpoints : &backPoints);
	*front = f;
	if (back)
		*back = b;
}

}  // namespace

winding_t *AllocWinding(int points) {
	if (points < 0 || points > (INT_MAX - (int)sizeof(winding_t)) / (int)sizeof(vec3_t))
		Com_Error(ERR_DROP, "AllocWinding: %i points", points);
	winding_t *w = (winding_t *)Z_Malloc((int)(sizeof(winding_t) + (size_t)points * sizeof(vec3_t)));
	ForgetFreed(w);
	return w;
}

void FreeWinding(winding_t *w) {
	if (w) {
		if (w->numpoints == FREED_MARK || WasFreed(w))
			Com_Error(ERR_FATAL, "FreeWinding: freed a freed winding");
		w->numpoints = FREED_MARK;
	}
	Z_Free(w);  // a null winding is the zone's own drop error
	RememberFreed(w);
}

winding_t *CopyWinding(const winding_t *w) {
	winding_t *c = AllocWinding(w->numpoints);
	memcpy(c, w, sizeof(winding_t) + (size_t)w->numpoints * sizeof(vec3_t));
	return c;
}

winding_t *BaseWindingForPlane(const vec3_t normal, vec_t dist) {
	// The major axis; a normal with no ordered component (NaN) has none.
	int axis = -1;
	vec_t max = -MAP_BOUNDS;
	for (int i = 0; i < 3; i++) {
		const vec_t v = fabsf(normal[i]);
		if (v > max) {
			axis = i;
			max = v;
		}
	}
	if (axis == -1)
		Com_Error(ERR_DROP, "BaseWindingForPlane: no axis found");

	vec3_t up = {0, 0, 0};
	if (axis == 2)
		up[0] = 1;
	else
		up[2] = 1;
	VectorMA(up, -DotProduct(up, normal), normal, up);
	VectorNormalize(up);

	vec3_t origin, right;
	VectorScale(normal, dist, origin);
	CrossProduct(up, normal, right);
	VectorScale(up, MAP_BOUNDS, up);
	VectorScale(right, MAP_BOUNDS, right);

	winding_t *w = AllocWinding(4);
	VectorSubtract(origin, right, w->p[0]);
	VectorAdd(w->p[0], up, w->p[0]);
	VectorAdd(origin, right, w->p[1]);
	VectorAdd(w->p[1], up, w->p[1]);
	VectorAdd(origin, right, w->p[2]);
	VectorSubtract(w->p[2], up, w->p[2]);
	VectorSubtract(origin, right, w->p[3]);
	VectorSubtract(w->p[3], up, w->p[3]);
	w->numpoints = 4;
	return w;
}

void WindingBounds(const winding_t *w, vec3_t mins, vec3_t maxs) {
	mins[0] = mins[1] = mins[2] = MAP_BOUNDS;
	maxs[0] = maxs[1] = maxs[2] = -MAP_BOUNDS;
	for (int i = 0; i < w->numpoints; i++) {
		for (int j = 0; j < 3; j++) {
			const vec_t v = w->p[i][j];
			if (v < mins[j])
				mins[j] = v;
			if (v > maxs[j])
				maxs[j] = v;
		}
	}
}

void ChopWindingInPlace(winding_t **inout, const vec3_t normal, vec_t dist, vec_t epsilon) {
	winding_t *in = *inout;
	int counts[3];
	CountSides<float>(in, normal, dist, epsilon, counts);
	if (!counts[SIDE_FRONT]) {
		FreeWinding(in);
		*inout = nullptr;
		return;
	}
	if (!counts[SIDE_BACK])
		return;
	winding_t *f;
	ClipBuild<float>(in, normal, dist, epsilon, &f, nullptr);
	FreeWinding(in);
	*inout = f;
}

void ClipWindingEpsilon(const winding_t *in, const vec3_t normal, vec_t dist, vec_t epsilon, winding_t **front,
                        winding_t **back) {
	*front = *back = nullptr;
	int counts[3];
	CountSides<double>(in, normal, dist, epsilon, counts);
	if (!counts[SIDE_FRONT]) {
		*back = CopyWinding(in);
		return;
	}
	if (!counts[SIDE_BACK]) {
		*front = CopyWinding(in);
		return;
	}
	ClipBuild<double>(in, normal, dist, epsilon, front, back);
}

winding_t *ChopWinding(winding_t *in, const vec3_t normal, vec_t dist) {
	winding_t *f, *b;
	ClipWindingEpsilon(in, normal, dist, ON_EPSILON, &f, &b);
	FreeWinding(in);
	if (b)
		FreeWinding(b);
	return f;
}

winding_t *ReverseWinding(const winding_t *w) {
	winding_t *c = AllocWinding(w->numpoints);
	for (int i = 0; i < w->numpoints; i++)
		VectorCopy(w->p[w->numpoints - 1 - i], c->p[i]);
	c->numpoints = w->numpoints;
	return c;
}

void WindingPlane(const winding_t *w, vec3_t normal, vec_t *dist) {
	if (w->numpoints < 3) {
		VectorClear(normal);
		*dist = 0;
		return;
	}
	vec3_t v1, v2;
	VectorSubtract(w->p[1], w->p[0], v1);
	VectorSubtract(w->p[2], w->p[0], v2);
	CrossProduct(v2, v1, normal);
	VectorNormalize(normal);
	*dist = DotProduct(w->p[0], normal);
}

vec_t WindingArea(const winding_t *w) {
	vec_t total = 0;
	for (int i = 2; i < w->numpoints; i++) {
		vec3_t d1, d2, cross;
		VectorSubtract(w->p[i - 1], w->p[0], d1);
		VectorSubtract(w->p[i], w->p[0], d2);
		CrossProduct(d1, d2, cross);
		total += 0.5f * VectorLength(cross);
	}
	return total;
}

void WindingCenter(const winding_t *w, vec3_t center) {
	VectorClear(center);
	if (!w->numpoints)
		return;
	for (int i = 0; i < w->numpoints; i++)
		VectorAdd(w->p[i], center, center);
	VectorScale(center, 1.0f / (vec_t)w->numpoints, center);
}

int WindingOnPlaneSide(const winding_t *w, const vec3_t normal, vec_t dist) {
	bool front = false, back = false;
	for (int i = 0; i < w->numpoints; i++) {
		const vec_t d = DotProduct(w->p[i], normal) - dist;
		if (d < -ON_EPSILON)
			back = true;
		else if (d > ON_EPSILON)
			front = true;
		if (front && back)
			return SIDE_CROSS;
	}
	if (front)
		return SIDE_FRONT;
	if (back)
		return SIDE_BACK;
	return SIDE_ON;
}

// In place: a kept point is written at or before its own index, so every neighbour still
// to be read is intact except the first point, which the last one needs and is kept aside.
void RemoveColinearPoints(winding_t *w) {
	const int n = w->numpoints;
	if (n < 1)
		return;
	vec3_t first;
	VectorCopy(w->p[0], first);
	int kept = 0;
	for (int i = 0; i < n; i++) {
		const vec_t *next = i + 1 < n ? w->p[i + 1] : first;
		const vec_t *prev = w->p[(i + n - 1) % n];
		vec3_t v1, v2;
		VectorSubtract(next, w->p[i], v1);
		VectorSubtract(w->p[i], prev, v2);
		VectorNormalize(v1);
		VectorNormalize(v2);
		if (DotProduct(v1, v2) < 0.999f) {
			if (kept != i)
				VectorCopy(w->p[i], w->p[kept]);
			kept++;
		}
	}
	w->numpoints = kept;
}

void CheckWinding(const winding_t *w) {
	if (w->numpoints < 3)
		Com_Error(ERR_DROP, "CheckWinding: %i points", w->numpoints);
	// Written to fail a NaN area too: a point with a NaN coordinate spoils the sum.
	const vec_t area = WindingArea(w);
	if (!(area >= 1))
		Com_Error(ERR_DROP, "CheckWinding: %f area", area);

	vec3_t facenormal;
	vec_t facedist;
	WindingPlane(w, facenormal, &facedist);
	for (int i = 0; i < w->numpoints; i++) {
		const vec_t *p1 = w->p[i];
		for (int j = 0; j < 3; j++)
			if (p1[j] > MAP_BOUNDS || p1[j] < -MAP_BOUNDS)
				Com_Error(ERR_DROP, "CheckFace: BUGUS_RANGE: %f", p1[j]);

		const vec_t d = DotProduct(p1, facenormal) - facedist;
		if (d < -ON_EPSILON || d > ON_EPSILON)
			Com_Error(ERR_DROP, "CheckWinding: point off plane");

		const vec_t *p2 = w->p[(i + 1) % w->numpoints];
		vec3_t dir;
		VectorSubtract(p2, p1, dir);
		if (VectorLength(dir) < ON_EPSILON)
			Com_Error(ERR_DROP, "CheckWinding: degenerate edge");

		vec3_t edgenormal;
		CrossProduct(facenormal, dir, edgenormal);
		VectorNormalize(edgenormal);
		const vec_t edgedist = DotProduct(p1, edgenormal) + ON_EPSILON;
		for (int j = 0; j < w->numpoints; j++) {
			if (j != i && DotProduct(w->p[j], edgenormal) > edgedist)
				Com_Error(ERR_DROP, "CheckWinding: non-convex");
		}
	}
}

// The hull is rebuilt in fixed arrays and only replaced at the end, so a hull that would
// grow past MAX_HULL_POINTS is refused before the array could overflow and the caller's
// hull is left as it was. A refusal rather than a silently smaller hull: the limit is far
// beyond any hull of real facets, so reaching it means the input is wrong.
void AddWindingToConvexHull(const winding_t *w, winding_t **hull, const vec3_t normal) {
	if (!*hull) {
		*hull = CopyWinding(w);
		return;
	}
	int numHull = (*hull)->numpoints;
	if (numHull > MAX_HULL_POINTS)
		Com_Error(ERR_DROP, "AddWindingToConvexHull: MAX_HULL_POINTS");

	vec3_t hullPoints[MAX_HULL_POINTS];
	vec3_t newPoints[MAX_HULL_POINTS];
	vec3_t edgeOut[MAX_HULL_POINTS];  // outward direction of the edge from point j to j + 1
	bool edgeFront[MAX_HULL_POINTS];  // the new point is not clearly behind edge j
	memcpy(hullPoints, (*hull)->p, (size_t)numHull * sizeof(vec3_t));

	for (int i = 0; i < w->numpoints; i++) {
		const vec_t *p = w->p[i];
		for (int j = 0; j < numHull; j++) {
			vec3_t dir;
			VectorSubtract(hullPoints[(j + 1) % numHull], hullPoints[j], dir);
			VectorNormalize(dir);
			CrossProduct(normal, dir, edgeOut[j]);
		}
		bool outside = false;
		for (int j = 0; j < numHull; j++) {
			vec3_t toPoint;
			VectorSubtract(p, hullPoints[j], toPoint);
			const vec_t d = DotProduct(toPoint, edgeOut[j]);
			if (d >= ON_EPSILON)
				outside = true;
			edgeFront[j] = d >= -ON_EPSILON;
		}
		if (!outside)
			continue;

		// The point replaces the run of edges it sees, entered at the first edge that
		// follows one it does not see.
		int back = 0;
		while (back < numHull && !(!edgeFront[back] && edgeFront[(back + 1) % numHull]))
			back++;
		if (back == numHull)
			continue;

		int numNew = 0;
		VectorCopy(p, newPoints[numNew++]);
		const int start = (back + 1) % numHull;
		for (int k = 0; k < numHull; k++) {
			const int e = (start + k) % numHull;
			if (edgeFront[e] && edgeFront[(e + 1) % numHull])
				continue;  // the point between two seen edges is inside the new hull
			if (numNew == MAX_HULL_POINTS)
				Com_Error(ERR_DROP, "AddWindingToConvexHull: MAX_HULL_POINTS");
			VectorCopy(hullPoints[(e + 1) % numHull], newPoints[numNew++]);
		}
		numHull = numNew;
		memcpy(hullPoints, newPoints, (size_t)numHull * sizeof(vec3_t));
	}

	FreeWinding(*hull);
	winding_t *merged = AllocWinding(numHull);
	memcpy(merged->p, hullPoints, (size_t)numHull * sizeof(vec3_t));
	merged->numpoints = numHull;
	*hull = merged;
}

void pw(const winding_t *w) {
	for (int i = 0; i < w->numpoints; i++)
		Com_Printf("%f, %f, %f\n", w->p[i][0], w->p[i][1], w->p[i][2]);
}
