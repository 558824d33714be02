// Convex windings: the base square and its chops, both parts of a clip, the point limits
// (checked before anything is written), the validity checks with their messages, the
// hull merge and its size limit, the measures, and the freed-winding check.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "collision/cm_polylib.h"
#include "core/memory.h"
#include "engine_fixture.h"

namespace {

using Point = std::array<float, 3>;
using Points = std::vector<Point>;

class Windings : public ::testing::Test {
protected:
	void SetUp() override { lftest::InitCore(); }
};

winding_t *Make(const Points &points) {
	winding_t *w = AllocWinding((int)points.size());
	for (size_t i = 0; i < points.size(); i++)
		VectorSet(w->p[i], points[i][0], points[i][1], points[i][2]);
	w->numpoints = (int)points.size();
	return w;
}

Points Of(const winding_t *w) {
	Points out;
	for (int i = 0; i < w->numpoints; i++)
		out.push_back({w->p[i][0], w->p[i][1], w->p[i][2]});
	return out;
}

Point P(const vec3_t v) {
	return {v[0], v[1], v[2]};
}

// n corners among `slots` equal steps of a circle of radius r in the z = 0 plane, every
// `step`-th one from angle 0, clockwise seen from +z (the orientation BaseWindingForPlane
// gives for the normal +z).
Points Circle(int n, float r, int step = 1, int slots = 0) {
	if (!slots)
		slots = n;
	Points out;
	for (int i = 0; i < n; i++) {
		const double a = -2.0 * M_PI * (i * step) / slots;
		out.push_back({(float)(r * cos(a)), (float)(r * sin(a)), 0.0f});
	}
	return out;
}

// A winding that goes back and forth across the plane x = 0: point i lies at x = +10 or
// -10 as pattern[i] is 'f' or 'b', at y = i.
Points Zigzag(const std::string &pattern) {
	Points out;
	for (size_t i = 0; i < pattern.size(); i++)
		out.push_back({pattern[i] == 'f' ? 10.0f : -10.0f, (float)i, 0.0f});
	return out;
}

std::string Alternating(int n) {
	std::string s;
	for (int i = 0; i < n; i++)
		s += i % 2 ? 'b' : 'f';
	return s;
}

// The message of the drop error stmt raises, or "" when it returns.
#define DROP_MESSAGE(stmt)                                                      \
	([&]() -> std::string {                                                     \
		lftest::PrintCapture quiet;                                             \
		Cvar_Set("com_errorMessage", "");                                       \
		if (!LF_RAISES_ERROR(stmt))                                             \
			return "";                                                          \
		return Cvar_VariableString("com_errorMessage");                         \
	}())

void ChildOutputToStderr() {
	dup2(STDERR_FILENO, STDOUT_FILENO);
}

const vec3_t kUp = {0, 0, 1};
const vec3_t kX = {1, 0, 0};

const Points kSquare10 = {{65535, 65535, 10}, {65535, -65535, 10}, {-65535, -65535, 10}, {-65535, 65535, 10}};

}  // namespace

TEST_F(Windings, BaseSquareLiesInThePlaneInOrder) {
	winding_t *w = BaseWindingForPlane(kUp, 10);
	EXPECT_EQ(Of(w), kSquare10);
	EXPECT_EQ(DROP_MESSAGE(CheckWinding(w)), "");
	FreeWinding(w);

	// Any plane: the square lies on it, and its own plane (from its first three points)
	// is the one it was made for: the square is wound the same way whatever the major axis.
	const Point normals[] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {0.6f, 0.8f, 0}, {0.48f, -0.6f, 0.64f}, {0, 0, -1}};
	for (const Point &n : normals) {
		SCOPED_TRACE(testing::Message() << n[0] << " " << n[1] << " " << n[2]);
		const vec3_t normal = {n[0], n[1], n[2]};
		winding_t *b = BaseWindingForPlane(normal, -300);
		ASSERT_EQ(b->numpoints, 4);
		for (int i = 0; i < 4; i++)
			EXPECT_NEAR(DotProduct(b->p[i], normal), -300, 0.05);
		vec3_t plane;
		vec_t dist;
		WindingPlane(b, plane, &dist);
		for (int j = 0; j < 3; j++)
			EXPECT_NEAR(plane[j], n[j], 1e-5);
		EXPECT_NEAR(dist, -300, 0.05);
		FreeWinding(b);
	}

	const float nan = std::numeric_limits<float>::quiet_NaN();
	const vec3_t unordered = {nan, nan, nan};
	EXPECT_EQ(DROP_MESSAGE(BaseWindingForPlane(unordered, 0)), "BaseWindingForPlane: no axis found");
}

TEST_F(Windings, ChopOnAnAxialPlaneSplitsExactlyOnIt) {
	winding_t *w = BaseWindingForPlane(kUp, 10);
	ChopWindingInPlace(&w, kX, 0, 0.1f);
	ASSERT_NE(w, nullptr);
	EXPECT_EQ(Of(w), (Points{{65535, 65535, 10}, {65535, -65535, 10}, {0, -65535, 10}, {0, 65535, 10}}));
	FreeWinding(w);

	// Where interpolation would round, the split coordinate is still the plane's own, in
	// the chop and in both parts of the double-precision clip.
	const Point axes[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
	for (const Point &a : axes) {
		SCOPED_TRACE(testing::Message() << a[0] << " " << a[1]);
		const vec3_t normal = {a[0], a[1], a[2]};
		const int axis = a[0] != 0 ? 0 : 1;
		const float sign = a[axis];
		const float dist = 1234.567f;
		w = BaseWindingForPlane(kUp, 10);
		winding_t *front, *back;
		ClipWindingEpsilon(w, normal, dist, 0.1f, &front, &back);
		ChopWindingInPlace(&w, normal, dist, 0.1f);
		ASSERT_TRUE(w && front && back);
		int onPlane = 0;
		for (const winding_t *part : {(const winding_t *)w, (const winding_t *)front, (const winding_t *)back})
			for (int i = 0; i < part->numpoints; i++)
				onPlane += part->p[i][axis] == sign * dist;
		EXPECT_EQ(onPlane, 6);
		FreeWinding(w);
		FreeWinding(front);
		FreeWinding(back);
	}
}

TEST_F(Windings, ChopKeepsNothingOrTheSameWinding) {
	struct Case {
		const char *what;
		Point normal;
		float dist;
		bool kept;  // else none is left
	} cases[] = {
	    {"every point behind", {1, 0, 0}, 70000, false},
	    {"behind and on", {1, 0, 0}, 65535, false},
	    {"every point on the plane", {0, 0, 1}, 10, false},
	    {"every point within epsilon of the plane", {0, 0, 1}, 10.05f, false},
	    {"every point in front", {1, 0, 0}, -70000, true},
	    {"in front and on", {-1, 0, 0}, -65535, true},
	    {"in front and within epsilon behind", {1, 0, 0}, -65534.95f, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const vec3_t normal = {c.normal[0], c.normal[1], c.normal[2]};
		winding_t *w = BaseWindingForPlane(kUp, 10);
		winding_t *before = w;
		ChopWindingInPlace(&w, normal, c.dist, 0.1f);
		if (c.kept) {
			EXPECT_EQ(w, before);  // the same winding, not a copy
			EXPECT_EQ(Of(w), kSquare10);
			FreeWinding(w);
		} else {
			EXPECT_EQ(w, nullptr);
		}
	}
}

TEST_F(Windings, ClipKeepsBothPartsAndTheInput) {
	winding_t *w = BaseWindingForPlane(kUp, 10);
	winding_t *front, *back;
	ClipWindingEpsilon(w, kX, 0, 0.1f, &front, &back);
	ASSERT_TRUE(front && back);
	EXPECT_EQ(Of(front), (Points{{65535, 65535, 10}, {65535, -65535, 10}, {0, -65535, 10}, {0, 65535, 10}}));
	EXPECT_EQ(Of(back), (Points{{0, -65535, 10}, {-65535, -65535, 10}, {-65535, 65535, 10}, {0, 65535, 10}}));
	EXPECT_EQ(Of(w), kSquare10);
	FreeWinding(front);
	FreeWinding(back);

	// A point on the plane goes to both parts.
	winding_t *t = Make({{0, 10, 0}, {10, -10, 0}, {-10, -10, 0}});
	ClipWindingEpsilon(t, kX, 0, 0.1f, &front, &back);
	ASSERT_TRUE(front && back);
	EXPECT_EQ(Of(front), (Points{{0, 10, 0}, {10, -10, 0}, {0, -10, 0}}));
	EXPECT_EQ(Of(back), (Points{{0, 10, 0}, {0, -10, 0}, {-10, -10, 0}}));
	FreeWinding(front);
	FreeWinding(back);

	// One side only: a copy on that side, none on the other; all on the plane counts as back.
	struct Case {
		Point normal;
		float dist;
		bool front;
	} cases[] = {{{1, 0, 0}, -20, true}, {{1, 0, 0}, 20, false}, {{0, 0, 1}, 0.05f, false}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.dist);
		const vec3_t normal = {c.normal[0], c.normal[1], c.normal[2]};
		ClipWindingEpsilon(t, normal, c.dist, 0.1f, &front, &back);
		winding_t *kept = c.front ? front : back;
		ASSERT_NE(kept, nullptr);
		EXPECT_EQ(c.front ? back : front, nullptr);
		EXPECT_NE(kept, t);
		EXPECT_EQ(Of(kept), Of(t));
		FreeWinding(kept);
	}
	FreeWinding(t);
	FreeWinding(w);
}

TEST_F(Windings, ChopWindingReturnsTheFrontPart) {
	winding_t *w = BaseWindingForPlane(kUp, 10);
	winding_t *f = ChopWinding(w, kX, 0);
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(Of(f), (Points{{65535, 65535, 10}, {65535, -65535, 10}, {0, -65535, 10}, {0, 65535, 10}}));
	FreeWinding(f);
	EXPECT_EQ(ChopWinding(BaseWindingForPlane(kUp, 10), kX, 70000), nullptr);
}

// Each chop counts the points it would make before it allocates or writes any, so a
// result past either limit is refused with the input intact (and an overrun of the zone
// block would show as the zone's end-marker error when the input is freed).
TEST_F(Windings, PointLimitsAreCheckedBeforeAnyWrite) {
	std::string twoIslands(63, 'f'), twoFrontIslands(63, 'b');
	twoIslands[10] = twoIslands[30] = 'b';
	twoFrontIslands[10] = twoFrontIslands[30] = 'f';
	struct Case {
		const char *what;
		std::string pattern;
		bool bothParts;
		const char *message;  // "" when the clip succeeds
		int frontPoints;
	} cases[] = {
	    {"63 points, 65 in front", twoIslands, false, "ClipWinding: MAX_POINTS_ON_WINDING", 0},
	    {"63 points, 65 behind", twoFrontIslands, true, "ClipWinding: MAX_POINTS_ON_WINDING", 0},
	    {"63 points, 65 in front, both parts", twoIslands, true, "ClipWinding: MAX_POINTS_ON_WINDING", 0},
	    {"63 alternating", Alternating(63), false, "ClipWinding: points exceeded estimate", 0},
	    {"63 alternating, both parts", Alternating(63), true, "ClipWinding: points exceeded estimate", 0},
	    {"10 alternating: 15 of room for 14", Alternating(10), false, "ClipWinding: points exceeded estimate", 0},
	    {"9 alternating: 13, the whole room", Alternating(9), false, "", 13},
	    {"9 alternating, both parts", Alternating(9), true, "", 13},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const Points input = Zigzag(c.pattern);
		winding_t *w = Make(input);
		winding_t *before = w;
		winding_t *front = nullptr, *back = nullptr;
		const std::string message = c.bothParts ? DROP_MESSAGE(ClipWindingEpsilon(w, kX, 0, 0.1f, &front, &back))
		                                        : DROP_MESSAGE(ChopWindingInPlace(&w, kX, 0, 0.1f));
		EXPECT_EQ(message, c.message);
		if (*c.message) {
			EXPECT_EQ(w, before);
			EXPECT_EQ(Of(w), input);
			EXPECT_EQ(front, nullptr);
			EXPECT_EQ(back, nullptr);
			FreeWinding(w);
			continue;
		}
		winding_t *result = c.bothParts ? front : w;
		ASSERT_NE(result, nullptr);
		EXPECT_EQ(result->numpoints, c.frontPoints);
		for (int i = 0; i < result->numpoints; i++)
			EXPECT_GE(result->p[i][0], 0);
		FreeWinding(result);
		if (c.bothParts) {
			ASSERT_NE(back, nullptr);
			EXPECT_EQ(back->numpoints, 12);  // 4 behind and 8 split points
			FreeWinding(back);
			FreeWinding(w);
		}
	}

	// A convex 63-gon that loses one corner gains two split points: exactly the limit.
	winding_t *w = Make(Circle(63, 1000));
	const vec3_t minusX = {-1, 0, 0};
	ChopWindingInPlace(&w, minusX, -999, 0.1f);
	ASSERT_NE(w, nullptr);
	EXPECT_EQ(w->numpoints, MAX_POINTS_ON_WINDING);
	EXPECT_EQ(DROP_MESSAGE(CheckWinding(w)), "");
	FreeWinding(w);
}

TEST_F(Windings, CheckWindingNamesEachFault) {
	const float nan = std::numeric_limits<float>::quiet_NaN();
	struct Case {
		const char *what;
		Points points;
		const char *message;
	} cases[] = {
	    {"valid square", {{10, 10, 0}, {10, -10, 0}, {-10, -10, 0}, {-10, 10, 0}}, ""},
	    {"empty", {}, "CheckWinding: 0 points"},
	    {"two points", {{0, 0, 0}, {10, 0, 0}}, "CheckWinding: 2 points"},
	    {"small triangle", {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, "CheckWinding: 0.500000 area"},
	    {"NaN point", {{0, 0, 0}, {0, 10, 0}, {nan, 0, 0}}, "CheckWinding: nan area"},
	    {"out of range", {{70000, 10, 0}, {10, -10, 0}, {-10, -10, 0}, {-10, 10, 0}}, "CheckFace: BUGUS_RANGE: 70000.000000"},
	    {"point off plane", {{10, 10, 0}, {10, -10, 0}, {-10, -10, 0}, {-10, 10, 1}}, "CheckWinding: point off plane"},
	    {"degenerate edge",
	     {{10, 10, 0}, {10, -10, 0}, {-10, -10, 0}, {-10, 10, 0}, {-9.95f, 10, 0}},
	     "CheckWinding: degenerate edge"},
	    {"non-convex", {{10, 10, 0}, {10, -10, 0}, {-10, -10, 0}, {0, 0, 0}, {-10, 10, 0}}, "CheckWinding: non-convex"},
	    {"wound the other way", {{-10, 10, 0}, {-10, -10, 0}, {10, -10, 0}, {10, 10, 0}}, ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		winding_t *w = Make(c.points);
		EXPECT_EQ(DROP_MESSAGE(CheckWinding(w)), c.message);
		FreeWinding(w);
	}
}

TEST_F(Windings, HullGrowsToItsLimitAndRefusesMore) {
	// From nothing: a copy of the first winding.
	winding_t *first = Make({{10, 10, 0}, {10, -10, 0}, {-10, -10, 0}, {-10, 10, 0}});
	winding_t *hull = nullptr;
	AddWindingToConvexHull(first, &hull, kUp);
	ASSERT_NE(hull, nullptr);
	EXPECT_NE(hull, first);
	EXPECT_EQ(Of(hull), Of(first));

	// A neighbouring square: the hull becomes the 40 x 20 rectangle, the shared corners
	// dropped; a square inside it changes nothing.
	winding_t *next = Make({{30, 10, 0}, {30, -10, 0}, {10, -10, 0}, {10, 10, 0}});
	winding_t *inside = Make({{5, 5, 0}, {5, -5, 0}, {-5, -5, 0}, {-5, 5, 0}});
	AddWindingToConvexHull(next, &hull, kUp);
	AddWindingToConvexHull(inside, &hull, kUp);
	EXPECT_EQ(Of(hull), (Points{{30, -10, 0}, {-10, -10, 0}, {-10, 10, 0}, {30, 10, 0}}));
	EXPECT_EQ(DROP_MESSAGE(CheckWinding(hull)), "");
	FreeWinding(first);
	FreeWinding(next);
	FreeWinding(inside);
	FreeWinding(hull);

	// Corners of a 256-step circle, every other one, added one at a time: each grows the
	// hull by one, up to 128 corners.
	const Points even = Circle(128, 10000, 2, 256);
	hull = Make({even[0], even[1], even[2]});
	for (int i = 3; i < 128; i++) {
		winding_t *one = Make({even[i]});
		AddWindingToConvexHull(one, &hull, kUp);
		FreeWinding(one);
		ASSERT_EQ(hull->numpoints, i + 1);
	}
	EXPECT_EQ(DROP_MESSAGE(CheckWinding(hull)), "");

	// One more corner between two of them would make 129: refused, the hull untouched.
	winding_t *more = Make({Circle(2, 10000, 1, 256)[1]});
	winding_t *before = hull;
	const Points kept = Of(hull);
	EXPECT_EQ(DROP_MESSAGE(AddWindingToConvexHull(more, &hull, kUp)), "AddWindingToConvexHull: MAX_HULL_POINTS");
	EXPECT_EQ(hull, before);
	EXPECT_EQ(Of(hull), kept);

	// A point far out that swallows corners still fits.
	winding_t *far = Make({{30000, 0, 0}});
	AddWindingToConvexHull(far, &hull, kUp);
	EXPECT_LT(hull->numpoints, 128);
	EXPECT_EQ(hull->p[0][0], 30000);
	EXPECT_EQ(DROP_MESSAGE(CheckWinding(hull)), "");
	FreeWinding(more);
	FreeWinding(far);
	FreeWinding(hull);
}

TEST_F(Windings, SideAndMeasures) {
	winding_t *w = Make({{10, 10, 0}, {10, -10, 0}, {-10, -10, 0}, {-10, 10, 0}});
	struct Side {
		Point normal;
		float dist;
		int side;
	} sides[] = {
	    {{1, 0, 0}, -10.2f, SIDE_FRONT}, {{1, 0, 0}, 10.2f, SIDE_BACK}, {{0, 0, 1}, 0.09f, SIDE_ON},
	    {{0, 0, 1}, -0.09f, SIDE_ON},    {{1, 0, 0}, 0, SIDE_CROSS},    {{0, 0, 1}, -0.11f, SIDE_FRONT},
	};
	for (const Side &s : sides) {
		const vec3_t normal = {s.normal[0], s.normal[1], s.normal[2]};
		EXPECT_EQ(WindingOnPlaneSide(w, normal, s.dist), s.side) << s.dist;
	}
	winding_t *empty = AllocWinding(0);
	EXPECT_EQ(WindingOnPlaneSide(empty, kX, 0), SIDE_ON);

	EXPECT_FLOAT_EQ(WindingArea(w), 400);
	winding_t *two = Make({{0, 0, 0}, {5, 5, 5}});
	EXPECT_EQ(WindingArea(two), 0);

	vec3_t v, mins, maxs;
	WindingCenter(w, v);
	EXPECT_EQ(P(v), (Point{0, 0, 0}));
	WindingCenter(two, v);
	EXPECT_EQ(P(v), (Point{2.5f, 2.5f, 2.5f}));
	WindingCenter(empty, v);
	EXPECT_EQ(P(v), (Point{0, 0, 0}));

	WindingBounds(two, mins, maxs);
	EXPECT_EQ(P(mins), (Point{0, 0, 0}));
	EXPECT_EQ(P(maxs), (Point{5, 5, 5}));
	WindingBounds(empty, mins, maxs);
	EXPECT_EQ(P(mins), (Point{65535, 65535, 65535}));
	EXPECT_EQ(P(maxs), (Point{-65535, -65535, -65535}));

	// Fewer than three points have no plane.
	vec_t dist = 5;
	WindingPlane(two, v, &dist);
	EXPECT_EQ(P(v), (Point{0, 0, 0}));
	EXPECT_EQ(dist, 0);
	FreeWinding(w);
	FreeWinding(two);
	FreeWinding(empty);
}

TEST_F(Windings, ReverseFlipsThePlane) {
	winding_t *w = BaseWindingForPlane(kUp, 10);
	winding_t *r = ReverseWinding(w);
	EXPECT_EQ(Of(r), (Points{{-65535, 65535, 10}, {-65535, -65535, 10}, {65535, -65535, 10}, {65535, 65535, 10}}));
	vec3_t normal;
	vec_t dist;
	WindingPlane(r, normal, &dist);
	EXPECT_EQ(normal[0], 0);
	EXPECT_EQ(normal[1], 0);
	EXPECT_FLOAT_EQ(normal[2], -1);
	EXPECT_FLOAT_EQ(dist, -10);
	winding_t *c = CopyWinding(r);
	EXPECT_NE(c, r);
	EXPECT_EQ(Of(c), Of(r));
	FreeWinding(c);
	FreeWinding(r);
	FreeWinding(w);
}

TEST_F(Windings, RemoveColinearPointsKeepsTheCorners) {
	struct Case {
		const char *what;
		Points points;
		Points corners;
	} cases[] = {
	    {"midpoints", {{10, 10, 0}, {10, 0, 0}, {10, -10, 0}, {0, -10, 0}, {-10, -10, 0}, {-10, 10, 0}},
	     {{10, 10, 0}, {10, -10, 0}, {-10, -10, 0}, {-10, 10, 0}}},
	    // The first point is dropped: the last one's neighbour is still read right.
	    {"first point on an edge", {{0, 10, 0}, {10, 10, 0}, {10, -10, 0}, {-10, -10, 0}, {-10, 10, 0}},
	     {{10, 10, 0}, {10, -10, 0}, {-10, -10, 0}, {-10, 10, 0}}},
	    {"nothing to drop", {{10, 10, 0}, {10, -10, 0}, {-10, -10, 0}}, {{10, 10, 0}, {10, -10, 0}, {-10, -10, 0}}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		winding_t *w = Make(c.points);
		RemoveColinearPoints(w);
		EXPECT_EQ(Of(w), c.corners);
		FreeWinding(w);
	}
	// A 100-point winding: more than one clip can make, still done in place.
	Points many = Circle(4, 1000);
	Points dense;
	for (int i = 0; i < 4; i++)
		for (int k = 0; k < 25; k++) {
			const Point &a = many[i], &b = many[(i + 1) % 4];
			dense.push_back({a[0] + (b[0] - a[0]) * k / 25, a[1] + (b[1] - a[1]) * k / 25, 0});
		}
	winding_t *w = Make(dense);
	RemoveColinearPoints(w);
	EXPECT_EQ(Of(w), many);
	FreeWinding(w);
}

TEST_F(Windings, PrintsEveryPoint) {
	winding_t *w = Make({{1, 2, 3}, {-0.5f, 0, 65535}});
	lftest::PrintCapture capture;
	pw(w);
	EXPECT_EQ(capture.text(), "1.000000, 2.000000, 3.000000\n-0.500000, 0.000000, 65535.000000\n");
	FreeWinding(w);
}

TEST_F(Windings, AllocationIsZeroedAndBounded) {
	winding_t *w = AllocWinding(8);
	EXPECT_EQ(w->numpoints, 0);
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(P(w->p[i]), (Point{0, 0, 0}));
	FreeWinding(w);
	EXPECT_EQ(DROP_MESSAGE(AllocWinding(-1)), "AllocWinding: -1 points");
	EXPECT_EQ(DROP_MESSAGE(AllocWinding(0x7fffffff)), "AllocWinding: 2147483647 points");
}

// Freeing a winding twice ends the program, also when the second free is of a winding a
// chop has already freed and replaced.
TEST_F(Windings, FreeingAFreedWindingIsFatal) {
	struct Case {
		const char *what;
		void (*run)();
	} cases[] = {
	    {"twice",
	     [] {
		     winding_t *w = BaseWindingForPlane(kUp, 0);
		     FreeWinding(w);
		     FreeWinding(w);
	     }},
	    // The zone may have handed the block on: the stale winding is still caught.
	    {"after the block was reused",
	     [] {
		     winding_t *w = BaseWindingForPlane(kUp, 0);
		     FreeWinding(w);
		     void *other = Z_Malloc(sizeof(winding_t) + 4 * sizeof(vec3_t));
		     FreeWinding(w);
		     Z_Free(other);
	     }},
	    {"replaced by a chop",
	     [] {
		     winding_t *w = BaseWindingForPlane(kUp, 0);
		     winding_t *old = w;
		     ChopWindingInPlace(&w, kX, 0, 0.1f);
		     FreeWinding(old);
	     }},
	    {"taken by ChopWinding",
	     [] {
		     winding_t *w = BaseWindingForPlane(kUp, 0);
		     winding_t *f = ChopWinding(w, kX, 0);
		     FreeWinding(f);
		     FreeWinding(w);
	     }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EXIT(
		    {
			    ChildOutputToStderr();
			    c.run();
			    exit(0);
		    },
		    ::testing::ExitedWithCode(1), "FreeWinding: freed a freed winding");
	}
	// A block the zone hands out again as a new winding is a live winding: freeing and
	// allocating the same size over and over reuses blocks and never trips the check.
	for (int i = 0; i < 100; i++)
		FreeWinding(AllocWinding(4 + i % 3));
}
