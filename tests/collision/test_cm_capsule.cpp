// Traces and position tests against the temporary capsule (handle 254), with answers
// worked out from the geometry: capsules overlapping capsules, capsule sweeps stopped by
// the target's side or caps one unit short of touching, box sweeps stopped by its bounding
// box at the clip epsilon; the segment distance; capsule movers against the temporary box;
// and random traces against random capsules checked against an exact distance oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "cm_fixture.h"

using namespace cmtest;

namespace {

struct Bounds {
	vec3_t mins, maxs;
};

// radius 15, half-height 30: spheres at z = +-15.
const Bounds kStandard = {{-15, -15, -30}, {15, 15, 30}};
const Bounds kBox8 = {{-8, -8, -8}, {8, 8, 8}};

void LoadRoom() {
	MustLoad(WriteMap("capsuleroom", kRoom));
}

// Every trace makes the capsule again: a box mover replaces the temporary model.
trace_t AgainstCapsule(const Bounds &target, const vec3_t s, const vec3_t e, const Bounds *mover, int capsule) {
	EXPECT_EQ(CM_TempBoxModel(target.mins, target.maxs, 1), CAPSULE_MODEL_HANDLE);
	return Trace(s, e, mover ? mover->mins : nullptr, mover ? mover->maxs : nullptr, CAPSULE_MODEL_HANDLE, -1,
	             capsule);
}

TEST(CollisionCapsule, PositionTests) {
	LoadRoom();
	const Bounds sphere10 = {{-10, -10, -10}, {10, 10, 10}};
	const Bounds tall = {{-10, -10, -100}, {10, 10, 100}};
	const Bounds wideY = {{-15, -40, -30}, {15, 40, 30}};  // radius 15 on Y as well
	const Bounds raised = {{-15, -15, -24}, {15, 15, 36}};  // centred 6 higher
	struct Case {
		const char *what;
		const Bounds *target;
		const Bounds *mover;  // null: a point
		int capsule;
		vec3_t at;
		bool solid;
	};
	const Case cases[] = {
	    // Equal capsules side by side: overlap while the axes are closer than 30.
	    {"side by side 25", &kStandard, &kStandard, 1, {25, 0, 0}, true},
	    {"side by side 29.9", &kStandard, &kStandard, 1, {29.9f, 0, 0}, true},
	    {"side by side 30", &kStandard, &kStandard, 1, {30, 0, 0}, false},
	    {"side by side 31", &kStandard, &kStandard, 1, {0, 31, 0}, false},
	    // Stacked: the mover's lower sphere (z - 15) against the target's upper one (15).
	    {"stacked 59", &kStandard, &kStandard, 1, {0, 0, 59}, true},
	    {"stacked 61", &kStandard, &kStandard, 1, {0, 0, 61}, false},
	    {"stacked below 59", &kStandard, &kStandard, 1, {0, 0, -59}, true},
	    {"centred higher: 53 + 6", &kStandard, &raised, 1, {0, 0, 53}, true},
	    {"centred higher: 55 + 6", &kStandard, &raised, 1, {0, 0, 55}, false},
	    // Sphere to sphere on a slant: 20^2 + 20^2 < 30^2 < 22^2 + 22^2.
	    {"slant 20", &kStandard, &kStandard, 1, {20, 0, 50}, true},
	    {"slant 22", &kStandard, &kStandard, 1, {22, 0, 52}, false},
	    // A point with the capsule flag: inside the target itself.
	    {"point beside the axis", &kStandard, nullptr, 1, {14, 0, 0}, true},
	    {"point outside", &kStandard, nullptr, 1, {16, 0, 0}, false},
	    {"point in the upper sphere", &kStandard, nullptr, 1, {5, 0, 25}, true},
	    {"point beyond the upper sphere", &kStandard, nullptr, 1, {10, 0, 27}, false},
	    // A tall mover holding a short target's whole height: neither of its own sphere
	    // centres comes near the target, its side does.
	    {"tall beside a sphere", &sphere10, &tall, 1, {15, 0, 0}, true},
	    {"tall clear of a sphere", &sphere10, &tall, 1, {21, 0, 0}, false},
	    {"sphere beside a tall target", &tall, &sphere10, 1, {15, 0, 80}, true},
	    // Boxes meet the capsule's bounding box: radius on X and Y, half-height on Z.
	    {"box overlapping", &kStandard, &kBox8, 0, {22, 0, 0}, true},
	    {"box touching", &kStandard, &kBox8, 0, {23, 0, 0}, true},
	    {"box clear", &kStandard, &kBox8, 0, {24, 0, 0}, false},
	    {"box at the bounding corner", &kStandard, &kBox8, 0, {20, 20, 35}, true},
	    {"box above", &kStandard, &kBox8, 0, {0, 0, 39}, false},
	    {"box beside wide Y bounds", &wideY, &kBox8, 0, {0, 24, 0}, false},
	    {"point in the bounding box", &kStandard, nullptr, 0, {14, 14, 29}, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const trace_t tr = AgainstCapsule(*c.target, c.at, c.at, c.mover, c.capsule);
		EXPECT_EQ(tr.startsolid, c.solid);
		EXPECT_EQ(tr.allsolid, c.solid);
		EXPECT_EQ(tr.fraction, c.solid ? 0 : 1);
		EXPECT_EQ(tr.contents, c.solid ? CONTENTS_BODY : 0);
		EXPECT_TRUE(VectorCompare(tr.endpos, c.at));
	}
}

// First t in 0..1 at which s + t (e - s) lies `radius` from `centre` (or 2 when never).
double FirstReach(const double s[3], const double e[3], const double centre[3], double radius) {
	double d[3], v[3];
	for (int i = 0; i < 3; i++) {
		d[i] = e[i] - s[i];
		v[i] = s[i] - centre[i];
	}
	const double a = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
	const double b = 2 * (d[0] * v[0] + d[1] * v[1] + d[2] * v[2]);
	const double c = v[0] * v[0] + v[1] * v[1] + v[2] * v[2] - radius * radius;
	const double disc = b * b - 4 * a * c;
	return disc < 0 ? 2 : (-b - std::sqrt(disc)) / (2 * a);
}

TEST(CollisionCapsule, CapsuleSweepsStopOneUnitShort) {
	LoadRoom();
	// The combined capsule of two standard ones: R = 30 around the axis for |z| <= 30,
	// spheres of 30 around z = +-30 as seen from the mover's centre. The sweeps stop where
	// the distance is R + 1.
	const double s561 = std::sqrt(561.0);
	// Onto the upper sphere from above the cylinder's top: the mover's lower sphere centre
	// (z - 15) reaches 31 from the target's upper one (z = 15).
	const double capS[3] = {-100, 0, 85}, capE[3] = {0, 0, -15}, capC[3] = {0, 0, 15};
	const double capT = FirstReach(capS, capE, capC, 31);
	const double capHit[3] = {-100 + 100 * capT, 0, 85 - 100 * capT};
	struct Case {
		const char *what;
		const Bounds *target, *mover;
		vec3_t s, e;
		double fraction;
		vec3_t normal;
		double dist;  // NAN: not checked
		bool startsolid, allsolid;
	};
	const Bounds tall = {{-10, -10, -60}, {10, 10, 60}};
	const Bounds sphere10 = {{-10, -10, -10}, {10, 10, 10}};
	const Case cases[] = {
	    {"head-on", &kStandard, &kStandard, {-100, 0, 0}, {100, 0, 0}, 69.0 / 200, {-1, 0, 0}, 31, false, false},
	    {"passing 20 from the axis", &kStandard, &kStandard, {-100, 20, 0}, {100, 20, 0}, (100 - s561) / 200,
	     {(float)(-s561 / 31), 20.0f / 31, 0}, 31, false, false},
	    {"passing 30.5 from the axis", &kStandard, &kStandard, {-100, 30.5f, 0}, {100, 30.5f, 0}, 1, {0, 0, 0}, 0, false,
	     false},
	    {"falling onto the top", &kStandard, &kStandard, {0, 0, 200}, {0, 0, 0}, 139.0 / 200, {0, 0, 1}, 46, false,
	     false},
	    {"rising to the bottom", &kStandard, &kStandard, {0, 0, -200}, {0, 0, 0}, 139.0 / 200, {0, 0, -1}, 46, false,
	     false},
	    {"onto the upper cap", &kStandard, &kStandard, {-100, 0, 100}, {0, 0, 0}, capT,
	     {(float)(capHit[0] / 31), 0, (float)((capHit[2] - 15) / 31)}, NAN, false, false},
	    {"within the epsilon, moving in", &kStandard, &kStandard, {-30.5f, 0, 0}, {0, 0, 0}, 0, {-1, 0, 0}, NAN, false,
	     false},
	    {"within the epsilon, moving out", &kStandard, &kStandard, {-30.5f, 0, 0}, {-100, 0, 0}, 1, {0, 0, 0}, 0, false,
	     false},
	    {"far beyond the bounds", &kStandard, &kStandard, {-100, 200, 0}, {100, 200, 0}, 1, {0, 0, 0}, 0, false, false},
	    {"inside, leaving sideways", &kStandard, &kStandard, {20, 0, 0}, {100, 0, 0}, 0, {0, 0, 0}, 0, true, false},
	    {"inside throughout", &kStandard, &kStandard, {10, 0, 0}, {-10, 0, 5}, 0, {0, 0, 0}, 0, true, true},
	    {"inside, leaving straight up", &kStandard, &kStandard, {5, 0, 0}, {5, 0, 500}, 0, {0, 0, 0}, 0, true, false},
	    // Both sphere centres far apart: only the side holds the start.
	    {"tall, inside, leaving straight up", &tall, &tall, {0, 0, 0}, {0, 0, 300}, 0, {0, 0, 0}, 0, true, false},
	    {"tall, inside, moving up inside", &tall, &tall, {0, 0, 0}, {0, 0, 50}, 0, {0, 0, 0}, 0, true, true},
	    // A point with the capsule flag against a sphere (no side: offsets are zero).
	    {"point at a sphere", &sphere10, nullptr, {-50, 0, 0}, {50, 0, 0}, 39.0 / 100, {-1, 0, 0}, 11, false, false},
	    {"point inside a sphere, leaving", &sphere10, nullptr, {3, 0, 0}, {50, 0, 0}, 0, {0, 0, 0}, 0, true, false},
	    {"point inside a sphere throughout", &sphere10, nullptr, {3, 0, 0}, {-3, 0, 1}, 0, {0, 0, 0}, 0, true, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const trace_t tr = AgainstCapsule(*c.target, c.s, c.e, c.mover, 1);
		EXPECT_NEAR(tr.fraction, c.fraction, 2e-5);
		EXPECT_EQ(tr.startsolid, c.startsolid);
		EXPECT_EQ(tr.allsolid, c.allsolid);
		if (c.fraction == 1) {
			EXPECT_EQ(tr.fraction, 1);
			EXPECT_EQ(tr.contents, 0);
			EXPECT_TRUE(VectorCompare(tr.endpos, c.e));
			continue;
		}
		EXPECT_EQ(tr.contents, CONTENTS_BODY);
		for (int i = 0; i < 3; i++)
			EXPECT_NEAR(tr.endpos[i], c.s[i] + tr.fraction * (c.e[i] - c.s[i]), 1e-4);
		if (c.startsolid)
			continue;
		for (int i = 0; i < 3; i++)
			EXPECT_NEAR(tr.plane.normal[i], c.normal[i], 1e-5) << "axis " << i;
		EXPECT_NEAR(VectorLength(tr.plane.normal), 1, 1e-6);
		if (!std::isnan(c.dist))
			EXPECT_NEAR(tr.plane.dist, c.dist, 1e-3);
	}
}

TEST(CollisionCapsule, BoxSweepsStopAtTheBoundingBox) {
	LoadRoom();
	const Bounds wideY = {{-15, -40, -30}, {15, 40, 30}};
	const Bounds offOrigin = {{100, -15, 0}, {130, 15, 60}};  // centre (115, 0, 30)
	struct Case {
		const char *what;
		const Bounds *target, *mover;
		vec3_t s, e;
		float fraction;
		vec3_t normal;
		float dist;  // the plane the box's face touches, in world space
		bool startsolid, allsolid;
	};
	const Case cases[] = {
	    // The box's face stops 0.125 short of the capsule's radius (x = -15).
	    {"head-on", &kStandard, &kBox8, {-100, 0, 0}, {100, 0, 0}, (float)((100 - 23 - 0.125) / 200), {-1, 0, 0},
	     15.125f, false, false},
	    {"from above", &kStandard, &kBox8, {0, 0, 100}, {0, 0, 0}, (float)((100 - 38 - 0.125) / 100), {0, 0, 1},
	     30.125f, false, false},
	    {"along wide Y bounds", &wideY, &kBox8, {0, -100, 0}, {0, 100, 0}, (float)((100 - 23 - 0.125) / 200),
	     {0, -1, 0}, 15.125f, false, false},
	    // Past the rounded corner, within the bounding box: still stopped.
	    {"past the corner", &kStandard, &kBox8, {-100, 20, 35}, {100, 20, 35}, (float)((100 - 23 - 0.125) / 200),
	     {-1, 0, 0}, 15.125f, false, false},
	    {"beside", &kStandard, &kBox8, {-100, 24, 0}, {100, 24, 0}, 1, {0, 0, 0}, 0, false, false},
	    {"a point", &kStandard, nullptr, {-100, 0, 0}, {100, 0, 0}, (float)((100 - 15 - 0.125) / 200), {-1, 0, 0},
	     15.125f, false, false},
	    {"off the origin", &offOrigin, &kBox8, {0, 0, 30}, {200, 0, 30}, (float)((100 - 8 - 0.125) / 200), {-1, 0, 0},
	     -99.875f, false, false},
	    // As for brushes: a box that starts inside and gets out is not held.
	    {"inside, leaving", &kStandard, &kBox8, {20, 0, 0}, {100, 0, 0}, 1, {0, 0, 0}, 0, true, false},
	    {"inside throughout", &kStandard, &kBox8, {10, 0, 0}, {-10, 0, 0}, 0, {0, 0, 0}, 0, true, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const trace_t tr = AgainstCapsule(*c.target, c.s, c.e, c.mover, 0);
		EXPECT_EQ(tr.fraction, c.fraction);
		EXPECT_EQ(tr.startsolid, c.startsolid);
		EXPECT_EQ(tr.allsolid, c.allsolid);
		if (c.startsolid || c.fraction == 1)
			continue;
		EXPECT_TRUE(VectorCompare(tr.plane.normal, c.normal));
		EXPECT_FLOAT_EQ(tr.plane.dist, c.dist);
		EXPECT_EQ(tr.contents, CONTENTS_BODY);
	}
}

// A capsule of no size, or of bounds turned inside out, gives finite, sound answers.
TEST(CollisionCapsule, DegenerateTargets) {
	LoadRoom();
	const Bounds dot = {{5, 5, 5}, {5, 5, 5}};
	const Bounds inverted = {{10, 10, 10}, {-10, -10, -10}};
	const Bounds *movers[] = {nullptr, &kBox8, &kStandard};
	// A point that starts on the dot and stops within the clip epsilon of it: held at its
	// start, with a unit normal against the move although it has no direction from the dot.
	const vec3_t on = {5, 5, 5}, by = {5.1f, 5, 5};
	trace_t tr = AgainstCapsule(dot, on, by, nullptr, 1);
	EXPECT_EQ(tr.fraction, 0);
	EXPECT_FALSE(tr.startsolid);
	EXPECT_EQ(tr.plane.normal[0], -1);
	EXPECT_EQ(tr.plane.normal[1], 0);
	// Passing straight through it: nothing to meet.
	const vec3_t before = {-50, 5, 5}, after = {50, 5, 5};
	EXPECT_EQ(AgainstCapsule(dot, before, after, nullptr, 1).fraction, 1);
	// Turned inside out: nothing there for any mover, as for a box of such bounds.
	const vec3_t centre = {0, 0, 0}, through0 = {-50, 0, 0}, through1 = {50, 0, 0};
	for (const Bounds *m : movers) {
		for (int capsule = 0; capsule < 2; capsule++) {
			SCOPED_TRACE(testing::Message() << "mover half-height " << (m ? m->maxs[2] : 0) << " capsule " << capsule);
			tr = AgainstCapsule(inverted, centre, centre, m, capsule);
			EXPECT_FALSE(tr.startsolid);
			EXPECT_EQ(tr.fraction, 1);
			tr = AgainstCapsule(inverted, through0, through1, m, capsule);
			EXPECT_FALSE(tr.startsolid);
			EXPECT_EQ(tr.fraction, 1);
		}
	}
}

// The temporary capsule at a model origin: fractions as at the origin, planes in world
// space.
TEST(CollisionCapsule, TransformedTracesReportWorldPlanes) {
	LoadRoom();
	const vec3_t origin = {1000, 500, 64};
	const vec3_t s = {900, 500, 64}, e = {1100, 500, 64};
	trace_t tr;
	CM_TempBoxModel(kStandard.mins, kStandard.maxs, 1);
	CM_TransformedBoxTrace(&tr, s, e, kStandard.mins, kStandard.maxs, CAPSULE_MODEL_HANDLE, -1, origin, vec3_origin, 1);
	EXPECT_NEAR(tr.fraction, 69.0 / 200, 2e-5);
	EXPECT_NEAR(tr.endpos[0], 969, 1e-3);
	EXPECT_NEAR(tr.plane.normal[0], -1, 1e-6);
	EXPECT_NEAR(tr.plane.dist, -969, 1e-2);

	CM_TempBoxModel(kStandard.mins, kStandard.maxs, 1);
	CM_TransformedBoxTrace(&tr, s, e, kBox8.mins, kBox8.maxs, CAPSULE_MODEL_HANDLE, -1, origin, vec3_origin, 0);
	EXPECT_EQ(tr.fraction, (float)((100 - 23 - 0.125) / 200));
	EXPECT_EQ(tr.plane.normal[0], -1);
	EXPECT_FLOAT_EQ(tr.plane.dist, -984.875f);  // the box's face at x = 984.875
	EXPECT_FLOAT_EQ(tr.endpos[0] + kBox8.maxs[0], 984.875f);
}

TEST(CollisionCapsule, DistanceFromSegment) {
	struct Case {
		vec3_t p, a, b;
		float squared;
	};
	const Case cases[] = {
	    {{5, 3, 0}, {0, 0, 0}, {10, 0, 0}, 9},        // beside the middle
	    {{15, 4, 0}, {0, 0, 0}, {10, 0, 0}, 41},      // beyond the far end
	    {{-3, 4, 0}, {0, 0, 0}, {10, 0, 0}, 25},      // beyond the near end
	    {{-3, 4, 0}, {10, 0, 0}, {0, 0, 0}, 25},      // the same, reversed
	    {{0, 10, 0}, {0, 0, 0}, {10, 10, 0}, 50},     // beside a slanted segment
	    {{20, 20, 5}, {0, 0, 0}, {10, 10, 0}, 225},   // beyond its end, off the plane
	    {{5, 5, 7}, {0, 0, 0}, {0, 0, 10}, 50},       // beside a vertical one
	    {{3, 4, 12}, {0, 0, 0}, {0, 0, 10}, 29},      // above it
	};
	for (const Case &c : cases) {
		vec3_t dir;
		VectorSubtract(c.b, c.a, dir);
		VectorNormalize(dir);
		EXPECT_FLOAT_EQ(CM_DistanceFromLineSquared(c.p, c.a, c.b, dir), c.squared)
		    << c.p[0] << " " << c.p[1] << " " << c.p[2];
	}
}

// Capsule movers against the temporary box: the capsule reaches its radius on Y even
// where its box is thinner.
TEST(CollisionCapsule, CapsuleMoversAgainstTheTemporaryBox) {
	LoadRoom();
	const Bounds thin = {{-10, -2, -30}, {10, 2, 30}};  // radius 10
	const vec3_t s = {0, -100, 0}, e = {0, 100, 0};
	ASSERT_EQ(CM_TempBoxModel(kBox8.mins, kBox8.maxs, 0), BOX_MODEL_HANDLE);
	trace_t tr = Trace(s, e, thin.mins, thin.maxs, BOX_MODEL_HANDLE, -1, 1);
	EXPECT_EQ(tr.fraction, (float)((100 - 18 - 0.125) / 200));
	EXPECT_EQ(tr.plane.normal[1], -1);
	EXPECT_EQ(tr.plane.dist, 8);
	EXPECT_EQ(tr.contents, CONTENTS_BODY);
	tr = Trace(s, e, thin.mins, thin.maxs, BOX_MODEL_HANDLE, -1, 0);
	EXPECT_EQ(tr.fraction, (float)((100 - 10 - 0.125) / 200));
	// Falling onto it: the lower sphere's bottom is the box's bottom.
	const vec3_t above = {0, 0, 100}, below = {0, 0, 0};
	tr = Trace(above, below, thin.mins, thin.maxs, BOX_MODEL_HANDLE, -1, 1);
	EXPECT_EQ(tr.fraction, (float)((100 - 38 - 0.125) / 100));
	EXPECT_EQ(tr.plane.normal[2], 1);
	// Position tests: clear as a box, inside as a capsule.
	const vec3_t beside = {0, 17, 0};
	EXPECT_FALSE(Trace(beside, beside, thin.mins, thin.maxs, BOX_MODEL_HANDLE, -1, 0).startsolid);
	tr = Trace(beside, beside, thin.mins, thin.maxs, BOX_MODEL_HANDLE, -1, 1);
	EXPECT_TRUE(tr.startsolid && tr.allsolid);
	EXPECT_EQ(tr.contents, CONTENTS_BODY);
}

// ---- Random traces against random capsules -------------------------------------------------

struct Capsule {
	double centre[3];
	double radius, offs;
};

Capsule FromBounds(const vec3_t mins, const vec3_t maxs) {
	Capsule c;
	for (int i = 0; i < 3; i++)
		c.centre[i] = ((double)mins[i] + maxs[i]) * 0.5;
	const double hx = maxs[0] - c.centre[0], hz = maxs[2] - c.centre[2];
	c.radius = std::min(hx, hz);
	c.offs = hz - c.radius;
	return c;
}

// Distance from a mover's centre to the core segment of every overlapping centre.
double SumDistance(const Capsule &target, const Capsule &mover, const double p[3], double closest[3]) {
	const double h = target.offs + mover.offs;
	const double z = std::clamp(p[2], target.centre[2] - h, target.centre[2] + h);
	closest[0] = target.centre[0];
	closest[1] = target.centre[1];
	closest[2] = z;
	const double dx = p[0] - closest[0], dy = p[1] - closest[1], dz = p[2] - z;
	return std::sqrt(dx * dx + dy * dy + dz * dz);
}

TEST(CollisionCapsule, RandomTracesAgreeWithTheGeometry) {
	LoadRoom();
	std::mt19937 rng(17);
	std::uniform_real_distribution<float> unit(0, 1), spread(-150, 150), half(0, 40);
	int hits = 0, solids = 0;
	for (int n = 0; n < 4000; n++) {
		SCOPED_TRACE(testing::Message() << "trace " << n);
		// The target: any box; its radius is the smaller of its X and Z half-extents.
		Bounds target;
		for (int i = 0; i < 3; i++) {
			const float c = spread(rng) / 3, hw = 1 + half(rng) * (i == 2 ? 2 : 1);
			target.mins[i] = c - hw;
			target.maxs[i] = c + hw;
		}
		// The mover: 0 capsule, 1 box, 2 point, 3 point with the capsule flag.
		const int kind = n % 4;
		const int capsule = kind == 0 || kind == 3;
		Bounds mover;
		for (int i = 0; i < 3; i++) {
			const float off = kind >= 2 ? 0 : spread(rng) / 20;
			const float hw = kind >= 2 ? 0 : 1 + half(rng) * (i == 2 ? 1.5f : 0.6f);
			mover.mins[i] = off - hw;
			mover.maxs[i] = off + hw;
		}
		const bool sized = kind < 2;
		vec3_t origin = {0, 0, 0};
		if (n % 3 == 0)
			for (int i = 0; i < 3; i++)
				origin[i] = spread(rng) * 4;
		vec3_t s, e;
		for (int i = 0; i < 3; i++) {
			// One start in five lies near the target, half of the moves aim near it.
			s[i] = n % 5 ? origin[i] + spread(rng) : origin[i] + (target.mins[i] + target.maxs[i]) / 2 + spread(rng) / 5;
			e[i] = n % 2 ? origin[i] + spread(rng) : origin[i] + (target.mins[i] + target.maxs[i]) / 2 + spread(rng) / 10;
		}

		CM_TempBoxModel(target.mins, target.maxs, 1);
		trace_t tr;
		CM_TransformedBoxTrace(&tr, s, e, sized ? mover.mins : nullptr, sized ? mover.maxs : nullptr,
		                       CAPSULE_MODEL_HANDLE, -1, origin, vec3_origin, capsule);
		ASSERT_GE(tr.fraction, 0);
		ASSERT_LE(tr.fraction, 1);
		if (tr.allsolid)
			ASSERT_TRUE(tr.startsolid);
		for (int i = 0; i < 3; i++)
			ASSERT_NEAR(tr.endpos[i], s[i] + tr.fraction * (e[i] - s[i]), 1e-3);
		CM_TempBoxModel(target.mins, target.maxs, 1);
		trace_t here;
		CM_TransformedBoxTrace(&here, s, s, sized ? mover.mins : nullptr, sized ? mover.maxs : nullptr,
		                       CAPSULE_MODEL_HANDLE, -1, origin, vec3_origin, capsule);

		// Positions of the mover's centre in the target's frame.
		double ps[3], pe[3], d[3], mc[3];
		for (int i = 0; i < 3; i++) {
			mc[i] = ((double)mover.mins[i] + mover.maxs[i]) * 0.5;
			ps[i] = (double)s[i] + mc[i] - origin[i];
			pe[i] = (double)e[i] + mc[i] - origin[i];
			d[i] = pe[i] - ps[i];
		}
		auto at = [&](double t, double p[3]) {
			for (int i = 0; i < 3; i++)
				p[i] = ps[i] + t * d[i];
		};
		const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
		constexpr double tol = 0.01;

		if (capsule) {
			const Capsule t = FromBounds(target.mins, target.maxs);
			const Capsule m = FromBounds(mover.mins, mover.maxs);
			const double R = t.radius + m.radius;
			double p[3], q[3];
			auto D = [&](double f) {
				at(f, p);
				return SumDistance(t, m, p, q);
			};
			const double d0 = D(0), d1 = D(1);
			if (std::fabs(d0 - R) < tol || std::fabs(d1 - R) < tol)
				continue;  // too close to the surface to say
			ASSERT_EQ(here.startsolid, d0 < R) << "d0 " << d0 << " R " << R;
			ASSERT_EQ(tr.startsolid, d0 < R);
			if (tr.startsolid) {
				solids++;
				ASSERT_EQ(tr.fraction, 0);
				ASSERT_EQ(tr.allsolid, d1 < R);
				continue;
			}
			// The distance is convex along the move: its least value, and the first point
			// closer than R.
			double lo = 0, hi = 1;
			for (int k = 0; k < 100; k++) {
				const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
				if (D(m1) < D(m2))
					hi = m2;
				else
					lo = m1;
			}
			const double tmin = (lo + hi) / 2, dmin = D(tmin);
			if (tr.fraction == 1) {
				ASSERT_GE(dmin, R - tol) << "a miss passes " << dmin << " from the core";
				continue;
			}
			hits++;
			if (dmin < R) {
				double a = 0, b = tmin;
				for (int k = 0; k < 60; k++) {
					const double mid = (a + b) / 2;
					if (D(mid) < R)
						b = mid;
					else
						a = mid;
				}
				ASSERT_LE(tr.fraction, b + tol / length);
			}
			const double df = D(tr.fraction);
			if (tr.fraction > 0) {
				ASSERT_NEAR(df, R + 1, tol);
				// Where the side meets a cap, either may be found first within rounding.
				for (int i = 0; i < 3; i++)
					ASSERT_NEAR(tr.plane.normal[i], (p[i] - q[i]) / df, 5e-3);
			} else {
				ASSERT_LE(df, R + 1 + tol);
			}
			ASSERT_NEAR(VectorLength(tr.plane.normal), 1, 1e-5);
			continue;
		}

		// Boxes and points meet the capsule's bounding box, expanded by the mover's.
		const Capsule t = FromBounds(target.mins, target.maxs);
		const double th[3] = {t.radius, t.radius, t.radius + t.offs};
		double mh[3], E[3];
		for (int i = 0; i < 3; i++) {
			mh[i] = (double)mover.maxs[i] - mc[i];
			E[i] = th[i] + mh[i];
		}
		// Entry and exit of the open expanded box along the move, grown by `grow`.
		auto slab = [&](double grow, double *tin, double *tout) {
			*tin = -1e30;
			*tout = 1e30;
			for (int i = 0; i < 3; i++) {
				const double a = ps[i] - t.centre[i], ext = E[i] + grow;
				if (d[i] == 0) {
					if (std::fabs(a) >= ext)
						*tin = 1e30;
					continue;
				}
				double t0 = (-ext - a) / d[i], t1 = (ext - a) / d[i];
				if (t0 > t1)
					std::swap(t0, t1);
				*tin = std::max(*tin, t0);
				*tout = std::min(*tout, t1);
			}
		};
		bool nearFace = false;
		for (int i = 0; i < 3; i++)
			if (std::fabs(std::fabs(ps[i] - t.centre[i]) - E[i]) < tol ||
			    std::fabs(std::fabs(pe[i] - t.centre[i]) - E[i]) < tol)
				nearFace = true;
		double tin, tout;
		slab(0, &tin, &tout);
		if (nearFace)
			continue;
		const bool inside0 = tin < 0 && tout > 0;
		ASSERT_EQ(here.startsolid, inside0);
		ASSERT_EQ(tr.startsolid, inside0);
		if (inside0) {
			solids++;
			ASSERT_EQ(tr.allsolid, tout > 1);
			continue;
		}
		const bool enters = tin < tout && tin >= 0 && tin < 1 && (tout - tin) * length > tol;
		if (tr.fraction == 1) {
			ASSERT_FALSE(enters) << "a miss enters at " << tin;
			continue;
		}
		hits++;
		// A move that ends within the clip epsilon in front of a face is stopped too.
		double near0, near1;
		slab(SURFACE_CLIP_EPSILON + tol, &near0, &near1);
		ASSERT_TRUE(near0 < near1 && near0 < 1);
		if (enters)
			ASSERT_LE(tr.fraction, tin + 1e-5);
		// The face hit: the mover's face stops 0.125 in front of the target's, and the
		// plane is the one it touches, in world space.
		int axis = -1;
		for (int i = 0; i < 3; i++)
			if (tr.plane.normal[i] != 0)
				axis = i;
		ASSERT_GE(axis, 0);
		const double sign = tr.plane.normal[axis];
		ASSERT_EQ(std::fabs(sign), 1);
		double p[3];
		at(tr.fraction, p);
		const double gap = sign * (p[axis] - t.centre[axis]) - E[axis];
		if (tr.fraction > 0)
			ASSERT_NEAR(gap, SURFACE_CLIP_EPSILON, tol);
		ASSERT_NEAR(tr.plane.dist, sign * (p[axis] + origin[axis]) - mh[axis], tol);
	}
	EXPECT_GT(hits, 800) << solids;
	EXPECT_GT(solids, 200) << hits;
}

}  // namespace
