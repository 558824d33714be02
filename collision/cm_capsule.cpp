// cm_capsule.cpp: tests against the temporary capsule model (handle 254), a vertical
// capsule described by the temporary model's bounds.
//
// A capsule mover against the capsule target is solved exactly: the set of mover centres
// that overlap the target is again a vertical capsule (radius R = the sum of the radii,
// core segment the target's centre +- the sum of the two sphere offsets), so the sweep is
// a point sweep against its side (an upright cylinder) and its two end spheres. The solved
// sweeps stop 1 unit before the surface (the radius epsilon) rather than at the clip
// epsilon, as the sphere equation is solved with R + 1.
//
// A box mover swaps the roles: the capsule becomes the mover and the box, placed at the
// origin, the temporary box brush, so that the brush code of cm_trace.cpp does the work.
// Against the box's six axial planes a capsule reaches exactly as far as its bounding
// box, so a box meets a capsule target's bounding box (radius on X and Y, half-height on
// Z). This replaces the temporary model by that box.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "collision/cm_local.h"

namespace {

constexpr float RADIUS_EPSILON = 1.0f;

// The target capsule from the temporary model's bounds.
struct targetCapsule_t {
	vec3_t mins, maxs;
	vec3_t centre;
	float radius;
	float halfheight;
	float offs;   // centre to either sphere centre
	vec3_t p1;    // upper sphere centre
	vec3_t p2;    // lower sphere centre
};

// False for bounds turned inside out on X or Z: such a capsule holds nothing, as a box of
// such bounds does, rather than a radius of the wrong sign.
bool CM_TargetCapsule(clipHandle_t model, targetCapsule_t *c) {
	CM_ModelBounds(model, c->mins, c->maxs);
	vec3_t half;
	for (int i = 0; i < 3; i++) {
		c->centre[i] = (c->mins[i] + c->maxs[i]) * 0.5f;
		half[i] = c->maxs[i] - c->centre[i];
	}
	c->halfheight = half[2];
	c->radius = half[0] < half[2] ? half[0] : half[2];
	c->offs = c->halfheight - c->radius;
	VectorCopy(c->centre, c->p1);
	VectorCopy(c->centre, c->p2);
	c->p1[2] += c->offs;
	c->p2[2] -= c->offs;
	return c->radius >= 0;
}

// Two Newton steps from the bit-pattern guess: about 5e-6 relative error, and every
// platform gives the same answer bit for bit.
float CM_SquareRoot(float x) {
	uint32_t bits;
	memcpy(&bits, &x, sizeof(bits));
	bits = 0x5f3759df - (bits >> 1);
	float y;
	memcpy(&y, &bits, sizeof(y));
	y = y * (1.5f - 0.5f * x * y * y);
	y = y * (1.5f - 0.5f * x * y * y);
	return x * y;
}

void CM_CapsuleStartSolid(traceWork_t *tw, bool endInside) {
	tw->trace.fraction = 0;
	tw->trace.startsolid = true;
	if (endInside)
		tw->trace.allsolid = true;
	tw->trace.contents = CONTENTS_BODY;
}

// The hit normal points from the centre (or axis) to the hit point. Divided by its own
// length rather than by R + 1: a sweep that starts within the radius epsilon is stopped at
// its start, where the distance is below R + 1, and a plane normal must be unit length.
// At the centre itself (only a degenerate capsule gets there) the normal opposes the move.
void CM_CapsuleHit(traceWork_t *tw, float fraction, const vec3_t hit, vec3_t normal, const vec3_t dir) {
	if (VectorNormalize(normal) == 0)
		VectorNegate(dir, normal);
	tw->trace.fraction = fraction;
	VectorCopy(normal, tw->trace.plane.normal);
	vec3_t world;
	VectorAdd(tw->modelOrigin, hit, world);
	tw->trace.plane.dist = DotProduct(tw->trace.plane.normal, world);
	tw->trace.contents = CONTENTS_BODY;
}

// The smaller t of |rel + t dir| = radius + 1 along the unit direction dir, as a fraction
// of the move's length (0 when the move starts within the epsilon); false when the line
// misses the widened surface or the hit is no nearer than the trace's.
static bool CM_SweepFraction(const traceWork_t *tw, const vec3_t rel, const vec3_t dir, float radius, float length,
                             float *out) {
	const float b = 2.0f * DotProduct(dir, rel);
	const float r1 = radius + RADIUS_EPSILON;
	const float c = VectorLengthSquared(rel) - r1 * r1;
	const float disc = b * b - 4.0f * c;
	if (!(disc > 0))
		return false;
	float fraction = (-b - CM_SquareRoot(disc)) * 0.5f;
	if (fraction < 0)
		fraction = 0;
	else
		fraction /= length;
	if (!(fraction < tw->trace.fraction))
		return false;
	*out = fraction;
	return true;
}

// Point sweep against a sphere.
void CM_TraceThroughSphere(traceWork_t *tw, const vec3_t origin, float radius, const vec3_t start,
                           const vec3_t end) {
	if (DistanceSquared(origin, start) < radius * radius) {
		CM_CapsuleStartSolid(tw, DistanceSquared(origin, end) < radius * radius);
		return;
	}
	vec3_t dir;
	VectorSubtract(end, start, dir);
	const float length = VectorNormalize(dir);
	if (length == 0)
		return;  // centring moved start and end onto the same float
	const float l1 = CM_DistanceFromLineSquared(origin, start, end, dir);
	vec3_t v1;
	VectorSubtract(end, origin, v1);
	const double l2 = VectorLengthSquared(v1);
	const double near = (double)radius + SURFACE_CLIP_EPSILON;
	if (l1 >= radius * radius && l2 > near * near)
		return;  // passes and ends clear of the sphere

	VectorSubtract(start, origin, v1);
	float fraction;
	if (!CM_SweepFraction(tw, v1, dir, radius, length, &fraction))
		return;
	vec3_t hit, normal;
	for (int i = 0; i < 3; i++)
		hit[i] = start[i] + fraction * (end[i] - start[i]);
	VectorSubtract(hit, origin, normal);
	CM_CapsuleHit(tw, fraction, hit, normal, dir);
}

// Point sweep against the side of an upright cylinder of the given half-height; its ends
// are left to the spheres that cap it. A move with no horizontal part cannot meet the
// side first, and would leave nothing to divide by.
void CM_TraceThroughVerticalCylinder(traceWork_t *tw, const vec3_t origin, float radius, float halfheight,
                                     const vec3_t start, const vec3_t end) {
	const vec3_t start2 = {start[0], start[1], 0};
	const vec3_t end2 = {end[0], end[1], 0};
	const vec3_t org2 = {origin[0], origin[1], 0};
	if (start[2] <= origin[2] + halfheight && start[2] >= origin[2] - halfheight &&
	    DistanceSquared(start2, org2) < radius * radius) {
		CM_CapsuleStartSolid(tw, DistanceSquared(end2, org2) < radius * radius && end[2] <= origin[2] + halfheight &&
		                             end[2] >= origin[2] - halfheight);
		return;
	}
	vec3_t dir;
	VectorSubtract(end2, start2, dir);
	const float length = VectorNormalize(dir);
	if (length == 0)
		return;
	const float l1 = CM_DistanceFromLineSquared(org2, start2, end2, dir);
	vec3_t v1;
	VectorSubtract(end2, org2, v1);
	const double l2 = VectorLengthSquared(v1);
	const double near = (double)radius + SURFACE_CLIP_EPSILON;
	if (l1 >= radius * radius && l2 > near * near)
		return;

	VectorSubtract(start2, org2, v1);
	float fraction;
	if (!CM_SweepFraction(tw, v1, dir, radius, length, &fraction))
		return;
	vec3_t hit;
	for (int i = 0; i < 3; i++)
		hit[i] = start[i] + fraction * (end[i] - start[i]);
	if (hit[2] > origin[2] + halfheight || hit[2] < origin[2] - halfheight)
		return;  // above or below the side: a cap sphere decides
	vec3_t normal = {hit[0] - origin[0], hit[1] - origin[1], 0};
	CM_CapsuleHit(tw, fraction, hit, normal, dir);
}

// Is the mover's centre p inside the capsule of every overlapping centre: the cylinder
// of radius R and half-height h around the target's centre, or the sphere of radius R
// around either target sphere centre as seen from the mover's nearer sphere.
bool CM_InsideCapsuleSum(const traceWork_t *tw, const targetCapsule_t *c, float R, float h, const vec3_t p) {
	const float r2 = R * R;
	if (h > 0 && p[2] <= c->centre[2] + h && p[2] >= c->centre[2] - h) {
		const float dx = p[0] - c->centre[0], dy = p[1] - c->centre[1];
		if (dx * dx + dy * dy < r2)
			return true;
	}
	vec3_t q;
	VectorSubtract(p, tw->sphere.offset, q);
	if (DistanceSquared(q, c->p1) < r2)
		return true;
	VectorAdd(p, tw->sphere.offset, q);
	return DistanceSquared(q, c->p2) < r2;
}

}  // namespace

float CM_DistanceFromLineSquared(const vec3_t p, const vec3_t lp1, const vec3_t lp2, const vec3_t dir) {
	vec3_t t, proj;
	VectorSubtract(p, lp1, t);
	VectorMA(lp1, DotProduct(t, dir), dir, proj);
	for (int j = 0; j < 3; j++) {
		if ((proj[j] > lp1[j] && proj[j] > lp2[j]) || (proj[j] < lp1[j] && proj[j] < lp2[j])) {
			// The foot lies beyond an end of the segment: that end is the nearest point.
			if (std::fabs(proj[j] - lp2[j]) > std::fabs(proj[j] - lp1[j]))
				return DistanceSquared(p, lp1);
			return DistanceSquared(p, lp2);
		}
	}
	return DistanceSquared(p, proj);
}

void CM_TestCapsuleInCapsule(traceWork_t *tw, clipHandle_t model) {
	targetCapsule_t c;
	if (!CM_TargetCapsule(model, &c))
		return;
	vec3_t top, bottom;
	VectorAdd(tw->start, tw->sphere.offset, top);
	VectorSubtract(tw->start, tw->sphere.offset, bottom);
	const float r = (tw->sphere.radius + c.radius) * (tw->sphere.radius + c.radius);

	// The nearest points of the two core segments are two sphere centres...
	if (DistanceSquared(c.p1, top) < r || DistanceSquared(c.p1, bottom) < r || DistanceSquared(c.p2, top) < r ||
	    DistanceSquared(c.p2, bottom) < r) {
		CM_CapsuleStartSolid(tw, true);
		return;
	}
	// ...or, where the segments share heights, any two points at one height. The shared
	// range is tested both ways: a tall mover may hold a short target's whole segment
	// without either of its own sphere centres reaching the target's heights.
	const float lo = top[2] < bottom[2] ? top[2] : bottom[2];
	const float hi = top[2] < bottom[2] ? bottom[2] : top[2];
	if (lo <= c.p1[2] && c.p2[2] <= hi) {
		const float dx = top[0] - c.p1[0], dy = top[1] - c.p1[1];
		if (dx * dx + dy * dy < r)
			CM_CapsuleStartSolid(tw, true);
	}
}

void CM_TraceCapsuleThroughCapsule(traceWork_t *tw, clipHandle_t model) {
	targetCapsule_t c;
	if (!CM_TargetCapsule(model, &c))
		return;
	// Against the capsule's own extent rather than the model's bounds: on Y the capsule
	// reaches its radius, which may lie beyond bounds thinner there than on X.
	const float reach[3] = {c.radius, c.radius, c.halfheight};
	for (int i = 0; i < 3; i++) {
		if (tw->bounds[0][i] > c.centre[i] + reach[i] + RADIUS_EPSILON ||
		    tw->bounds[1][i] < c.centre[i] - reach[i] - RADIUS_EPSILON)
			return;
	}

	vec3_t starttop, startbottom, endtop, endbottom;
	VectorAdd(tw->start, tw->sphere.offset, starttop);
	VectorSubtract(tw->start, tw->sphere.offset, startbottom);
	VectorAdd(tw->end, tw->sphere.offset, endtop);
	VectorSubtract(tw->end, tw->sphere.offset, endbottom);

	const float R = c.radius + tw->sphere.radius;
	const float h = c.halfheight + tw->sphere.halfheight - R;

	// A start inside is found first and for the whole shape, also for a move straight up
	// or down (which the side sweep leaves alone), and allsolid then asks whether the end
	// is inside any part of it, not only inside the part that holds the start.
	if (CM_InsideCapsuleSum(tw, &c, R, h, tw->start)) {
		CM_CapsuleStartSolid(tw, CM_InsideCapsuleSum(tw, &c, R, h, tw->end));
		return;
	}
	if (h > 0)
		CM_TraceThroughVerticalCylinder(tw, c.centre, R, h, tw->start, tw->end);
	// The mover's lower sphere meets the target's upper one, and the reverse.
	CM_TraceThroughSphere(tw, c.p1, R, startbottom, endbottom);
	CM_TraceThroughSphere(tw, c.p2, R, starttop, endtop);
}

// Moves the trace into the frame of the swapped roles: the target capsule becomes the
// mover, centred on the trace's points less the capsule's centre (both shapes are
// symmetric about their centres, so this keeps the direction of the move and every
// fraction), and the box the temporary box brush at the origin.
static bool CM_SwapToCapsuleMover(traceWork_t *tw, clipHandle_t model) {
	targetCapsule_t c;
	if (!CM_TargetCapsule(model, &c))
		return false;
	VectorSubtract(tw->start, c.centre, tw->start);
	VectorSubtract(tw->end, c.centre, tw->end);
	tw->sphere.use = true;
	tw->sphere.radius = c.radius;
	tw->sphere.halfheight = c.halfheight;
	VectorSet(tw->sphere.offset, 0, 0, c.offs);
	for (int i = 0; i < 3; i++) {
		const float lo = tw->start[i] < tw->end[i] ? tw->start[i] : tw->end[i];
		const float hi = tw->start[i] < tw->end[i] ? tw->end[i] : tw->start[i];
		const float reach = std::fabs(tw->sphere.offset[i]) + tw->sphere.radius;
		tw->bounds[0][i] = lo - reach;
		tw->bounds[1][i] = hi + reach;
	}
	CM_TempBoxModel(tw->size[0], tw->size[1], false);
	return true;
}

void CM_TestBoundingBoxInCapsule(traceWork_t *tw, clipHandle_t model) {
	if (CM_SwapToCapsuleMover(tw, model))
		CM_TestInLeaf(tw, &y3_box_model.leaf);
}

void CM_TraceBoundingBoxThroughCapsule(traceWork_t *tw, clipHandle_t model) {
	vec3_t start, end;
	VectorCopy(tw->start, start);
	VectorCopy(tw->end, end);
	if (!CM_SwapToCapsuleMover(tw, model))
		return;
	CM_TraceThroughLeaf(tw, &y3_box_model.leaf);
	if (tw->trace.fraction < 1 && !tw->trace.startsolid) {
		// The plane hit is a face of the box at the origin. Seen from the box where it
		// stopped, that face is the plane the box touches: n . x = n . b - d for a box
		// centred at b, in world space through the model origin.
		vec3_t b;
		for (int i = 0; i < 3; i++)
			b[i] = tw->modelOrigin[i] + start[i] + tw->trace.fraction * (end[i] - start[i]);
		tw->trace.plane.dist = DotProduct(tw->trace.plane.normal, b) - tw->trace.plane.dist;
	}
}
