// Tests of the vector math: plane records and sign bits, the box-against-plane test for
// every sign combination (against all eight corners), angle conversions and vectors, the
// direction byte table, the colour table, and the number helpers at their edges.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <random>

#include "shared/y_shared.h"

namespace {

// Compares each component with an absolute tolerance, so callers widen or narrow eps to suit the
// rounding they expect: 1e-4 for chained trigonometry, 2e-6 for table entries.
void ExpectVec(const vec3_t v, float x, float y, float z, float eps = 1e-5f) {
	EXPECT_NEAR(v[0], x, eps);
	EXPECT_NEAR(v[1], y, eps);
	EXPECT_NEAR(v[2], z, eps);
}

TEST(Planes, LayoutAndSignBits) {
	// Three floats of normal take 12 bytes, dist ends at 16, then two single bytes and two of
	// padding make 20. Checked at compile time, so a changed member stops the build.
	static_assert(offsetof(plane_t, dist) == 12 && offsetof(plane_t, type) == 16 &&
	              offsetof(plane_t, signbits) == 17 && sizeof(plane_t) == 20);
	for (int bits = 0; bits < 8; bits++) {
		plane_t p = {};
		// Bit i of the loop value makes component i negative: bits 5 gives (-0.5, 0.5, -0.5), and
		// the same 5 must come back as signbits.
		for (int i = 0; i < 3; i++)
			p.normal[i] = (bits & (1 << i)) ? -0.5f : 0.5f;
		SetPlaneSignbits(&p);
		EXPECT_EQ(p.signbits, bits);
	}
	plane_t zero = {};
	SetPlaneSignbits(&zero);
	EXPECT_EQ(zero.signbits, 0);  // 0 counts as non-negative
}

TEST(Planes, BoxOnAxialPlanes) {
	const vec3_t mins = {-1, -1, -1}, maxs = {1, 1, 1};
	// Pairs of dist and expected side: 1 is front, 2 is back, 3 is both. On an axial plane a face
	// that only touches counts on one side: dist 1 meets maxs 1 and gives 2, dist -1 meets mins -1
	// and gives 1. General planes differ: there a touching face can give 3.
	const std::pair<float, int> cases[] = {{1, 2}, {-1, 1}, {0, 3}, {5, 2}, {-5, 1}, {0.99f, 3}};
	for (int axis = 0; axis < 3; axis++) {
		for (auto [dist, side] : cases) {
			plane_t p = {};
			p.normal[axis] = 1;
			p.dist = dist;
			// The type is the axis number, 0 to 2, and selects the axial comparison. The sign bits
			// stay 0 from the initialiser.
			p.type = (uint8_t)axis;
			EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &p), side) << axis << " " << dist;
		}
	}
}

TEST(Planes, BoxOnGeneralPlanesMatchesCorners) {
	// Every sign combination of the normal, checked against the eight corners: front when
	// the farthest corner along the normal is at or beyond the plane, back when the
	// nearest one is behind it.
	std::mt19937 rng(3);
	std::uniform_real_distribution<float> u(-10, 10);
	int seen[4] = {};
	for (int round = 0; round < 4000; round++) {
		plane_t p = {};
		for (int i = 0; i < 3; i++)
			p.normal[i] = u(rng);
		// Rounds 0, 1 and 2 of each eight clear x, y or z in turn. This has to come before
		// normalising, so that the normal still ends with unit length.
		if (round % 8 < 3)
			p.normal[round % 8] = 0;  // zero components take the non-negative branch
		VectorNormalize(p.normal);
		p.dist = u(rng);
		p.type = PLANE_NON_AXIAL + (uint8_t)(round % 3);  // any type from 3 up is general
		// Must follow the last change to the normal: the box test relies on these bits, and stale
		// ones would make it measure the wrong corners.
		SetPlaneSignbits(&p);
		vec3_t mins, maxs;
		for (int i = 0; i < 3; i++) {
			float a = u(rng), b = u(rng);
			// The box test expects mins not above maxs on any axis, so the two draws are sorted.
			mins[i] = std::min(a, b);
			maxs[i] = std::max(a, b);
		}
		float lo = FLT_MAX, hi = -FLT_MAX;
		// The bits of c choose the corner: c = 5 takes maxs on x, mins on y and maxs on z.
		for (int c = 0; c < 8; c++) {
			vec3_t corner = {(c & 1) ? maxs[0] : mins[0], (c & 2) ? maxs[1] : mins[1], (c & 4) ? maxs[2] : mins[2]};
			float d = DotProduct(corner, p.normal);
			lo = std::min(lo, d);
			hi = std::max(hi, d);
		}
		// With lo 1, hi 4 and dist 2 both parts hold, giving 3. Because lo is never above hi, at
		// least one part holds and 0 cannot be expected.
		int expect = (hi >= p.dist ? 1 : 0) | (lo < p.dist ? 2 : 0);
		int side = BoxOnPlaneSide(mins, maxs, &p);
		// Within 1e-4 of a tie, rounding may put the two calculations on different sides, so those
		// rounds are not compared.
		if (std::fabs(hi - p.dist) > 1e-4f && std::fabs(lo - p.dist) > 1e-4f) {
			ASSERT_EQ(side, expect) << round;
		}
		seen[side]++;
	}
	// Guards the random data itself: without a box in front, one behind and one across, the
	// comparison above would prove less than it seems to.
	EXPECT_GT(seen[1], 0);
	EXPECT_GT(seen[2], 0);
	EXPECT_GT(seen[3], 0);

	// The negated axial plane x = -1 (normal -1 on x) is general, not axial.
	const vec3_t mins = {-1, -1, -1}, maxs = {1, 1, 1};
	// The plane is -x = -0.5, that is x = 0.5, which cuts the box. Type 3 keeps it off the axial
	// path.
	plane_t neg = {{-1, 0, 0}, -0.5f, 3, 0, {0, 0}};
	SetPlaneSignbits(&neg);
	EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &neg), 3);
	neg.dist = 1;  // x = -1: the box touches it from the front
	EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &neg), 3);
	neg.dist = 1.5f;
	EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &neg), 2);
	// Sign bits above 7: both distances count as 0.
	neg.signbits = 8;
	// With both distances 0 and dist 1.5, 0 >= 1.5 fails and 0 < 1.5 holds, hence 2. With dist -1
	// it is the other way round, hence 1.
	EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &neg), 2);
	neg.dist = -1;
	EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &neg), 1);
}

TEST(Planes, FromPoints) {
	plane_t p = {};
	// The order of the points fixes which way the normal faces: it agrees with (c - a) x (b - a) =
	// (1,0,0) x (0,1,0) = (0,0,1).
	const vec3_t a = {0, 0, 5}, b = {0, 1, 5}, c = {1, 0, 5};
	ASSERT_TRUE(PlaneFromPoints(&p, a, b, c));
	ExpectVec(p.normal, 0, 0, 1);
	EXPECT_FLOAT_EQ(p.dist, 5);
	// Three points on one line have parallel edges, so their cross product is zero and no plane
	// exists.
	const vec3_t d = {2, 2, 2}, e = {4, 4, 4}, f = {-1, -1, -1};
	EXPECT_FALSE(PlaneFromPoints(&p, d, e, f));
}

TEST(Angles, VectorsOfAngles) {
	vec3_t f, r, u;
	const vec3_t zero = {0, 0, 0};
	// Angles are pitch, yaw and roll in degrees. Unrotated, forward is +x, right is -y and up is
	// +z; positive pitch looks down and positive yaw turns left.
	AngleVectors(zero, f, r, u);
	ExpectVec(f, 1, 0, 0);
	ExpectVec(r, 0, -1, 0);
	ExpectVec(u, 0, 0, 1);
	const vec3_t down = {90, 0, 0};
	AngleVectors(down, f, nullptr, nullptr);  // absent outputs are skipped
	ExpectVec(f, 0, 0, -1);
	const vec3_t left = {0, 90, 0};
	AngleVectors(left, nullptr, r, nullptr);
	ExpectVec(r, 1, 0, 0);
	const vec3_t rolled = {0, 0, 90};
	AngleVectors(rolled, nullptr, nullptr, u);
	ExpectVec(u, 0, -1, 0);

	std::mt19937 rng(5);
	// Pitch stays short of 90 degrees either way: looking straight up or down, forward has no
	// horizontal part from which yaw could be recovered.
	std::uniform_real_distribution<float> deg(-89, 89), any(0, 360);
	for (int i = 0; i < 200; i++) {
		vec3_t angles = {deg(rng), any(rng), any(rng)};
		AngleVectors(angles, f, r, u);
		EXPECT_NEAR(DotProduct(f, r), 0, 1e-5);
		EXPECT_NEAR(DotProduct(f, u), 0, 1e-5);
		EXPECT_NEAR(DotProduct(r, u), 0, 1e-5);
		EXPECT_NEAR(VectorLength(f), 1, 1e-5);
		vec3_t back;
		vectoangles(f, back);  // pitch and yaw come back (roll is lost)
		// The angles may differ by whole turns, so they are compared through AngleDelta: a pitch
		// of 45 comes back as -315, and the difference of -360 wraps to 0. The tolerance leaves
		// room for its steps of 360/65536 degrees.
		EXPECT_NEAR(AngleDelta(back[PITCH], angles[PITCH]), 0, 0.02);
		EXPECT_NEAR(AngleDelta(back[YAW], angles[YAW]), 0, 0.02);

		vec3_t axis[3];
		AnglesToAxis(angles, axis);
		// The second axis points left, so it is the negated right vector.
		ExpectVec(axis[1], -r[0], -r[1], -r[2]);
	}
}

TEST(Angles, DirectionsToAngles) {
	struct Case {
		vec3_t dir;
		vec3_t angles;
	};
	// Pitch comes back from 0 down towards -360 and yaw from 0 up towards 360, so a downward slope
	// of 45 degrees reads -315, not 45. The zero vector gets the answer for straight down.
	const Case cases[] = {
		{{0, 0, 1}, {-90, 0, 0}},  {{0, 0, -1}, {-270, 0, 0}}, {{0, 1, 0}, {0, 90, 0}},
		{{0, -1, 0}, {0, 270, 0}}, {{1, 0, 1}, {-45, 0, 0}},    {{1, 0, -1}, {-315, 0, 0}},
		{{-1, -1, 0}, {0, 225, 0}}, {{0, 0, 0}, {-270, 0, 0}},
	};
	for (const Case &c : cases) {
		vec3_t a;
		vectoangles(c.dir, a);
		ExpectVec(a, c.angles[0], c.angles[1], c.angles[2], 1e-4f);
	}
}

TEST(Angles, QuantisingAndWrapping) {
	EXPECT_EQ(ANGLE2SHORT(90), 16384);
	// -1 * 65536 / 360 is -182.04, cut to -182; its low 16 bits are 65354.
	EXPECT_EQ(ANGLE2SHORT(-1), 65354);
	EXPECT_EQ(ANGLE2SHORT(360), 0);
	EXPECT_EQ(ANGLE2SHORT(NAN), 0);
	EXPECT_EQ(ANGLE2SHORT(1e30f), 0);
	EXPECT_FLOAT_EQ(SHORT2ANGLE(16384), 90);
	EXPECT_FLOAT_EQ(SHORT2ANGLE(ANGLE2SHORT(359.0f)), 358.99475f);

	// These helpers pass through the 16-bit form, so results land on its steps: -1 becomes 65354
	// units, or 359.000244. An angle smaller than one step, such as -0.001, becomes 0.
	EXPECT_FLOAT_EQ(AngleNormalize360(-1), 359.000244f);
	EXPECT_FLOAT_EQ(AngleNormalize360(-0.001f), 0);
	EXPECT_FLOAT_EQ(AngleNormalize360(720), 0);
	EXPECT_FLOAT_EQ(AngleMod(370), 9.9975586f);  // quantised: 1820 units
	EXPECT_FLOAT_EQ(AngleNormalize180(270), -90);
	EXPECT_FLOAT_EQ(AngleNormalize180(180), 180);
	EXPECT_NEAR(AngleDelta(10, 350), 20.0006f, 1e-4);
	EXPECT_FLOAT_EQ(AngleMod(NAN), 0);  // wild input gives some angle, not undefined behaviour
	EXPECT_FLOAT_EQ(AngleMod(1e30f), AngleMod(1e30f));

	// AngleSubtract works on the floats without quantising, so 20 is exact here, unlike the
	// 20.0006 from AngleDelta. Both -180 and 180 lie within its range.
	EXPECT_FLOAT_EQ(AngleSubtract(10, 350), 20);
	EXPECT_FLOAT_EQ(AngleSubtract(350, 10), -20);
	EXPECT_FLOAT_EQ(AngleSubtract(190, 0), -170);
	EXPECT_FLOAT_EQ(AngleSubtract(-180, 0), -180);
	// Multiplying by 0 accepts any finite result, while an infinity or NaN would still fail.
	EXPECT_FLOAT_EQ(AngleSubtract(1e30f, 0) * 0, 0);  // ends even where 360 is lost to rounding
	EXPECT_TRUE(std::isnan(AngleSubtract(INFINITY, 0)));
	vec3_t a = {10, 350, 190}, b = {350, 10, 0}, out;
	AnglesSubtract(a, b, out);
	ExpectVec(out, 20, -20, -170);

	// The target is first moved to the nearer turn: 10 becomes 370, halfway from 350 is 360, and
	// the result is not wrapped back to 0.
	EXPECT_FLOAT_EQ(LerpAngle(350, 10, 0.5f), 360);
	EXPECT_FLOAT_EQ(LerpAngle(10, 350, 0.5f), 0);
	EXPECT_FLOAT_EQ(LerpAngle(10, 20, 0.25f), 12.5f);
}

TEST(Vectors, NormaliseProjectAndRotate) {
	vec3_t v = {3, 0, 4};
	EXPECT_FLOAT_EQ(VectorNormalize(v), 5);
	ExpectVec(v, 0.6f, 0, 0.8f);
	// Starting out at 7 shows that the zero case really writes its output.
	vec3_t z = {0, 0, 0}, out = {7, 7, 7};
	EXPECT_EQ(VectorNormalize(z), 0);
	ExpectVec(z, 0, 0, 0);
	EXPECT_EQ(VectorNormalize2(z, out), 0);
	ExpectVec(out, 0, 0, 0);

	const vec3_t p = {1, 2, 3}, n = {0, 0, 2};
	// The normal need not have unit length: p.n / n.n = 6 / 4 = 1.5, and p - 1.5 * n brings z from
	// 3 to 0.
	ProjectPointOnPlane(out, p, n);
	ExpectVec(out, 1, 2, 0);

	vec3_t perp;
	const vec3_t up = {0, 0, 1}, x = {1, 0, 0};
	PerpendicularVector(perp, up);
	ExpectVec(perp, 1, 0, 0);  // ties go to the first axis
	PerpendicularVector(perp, x);
	ExpectVec(perp, 0, 1, 0);

	RotatePointAroundVector(out, up, x, 90);  // right-handed
	ExpectVec(out, 0, 1, 0);

	std::mt19937 rng(11);
	std::uniform_real_distribution<float> u(-1, 1);
	for (int i = 0; i < 200; i++) {
		vec3_t dir = {u(rng), u(rng), u(rng)}, pt = {u(rng), u(rng), u(rng)};
		// Besides skipping draws too short to give a good direction, this call makes dir a unit
		// vector in place, which the formula and the checks below depend on.
		if (VectorNormalize(dir) < 0.1f)
			continue;
		PerpendicularVector(perp, dir);
		EXPECT_NEAR(DotProduct(perp, dir), 0, 1e-5);
		EXPECT_NEAR(VectorLength(perp), 1, 1e-5);

		// Against Rodrigues' formula: p cos + (k x p) sin + k (k.p)(1 - cos).
		float deg = u(rng) * 180;
		float rad = deg * (float)M_PI / 180;
		vec3_t kxp, expect;
		CrossProduct(dir, pt, kxp);
		for (int j = 0; j < 3; j++)
			expect[j] = pt[j] * cosf(rad) + kxp[j] * sinf(rad) + dir[j] * DotProduct(dir, pt) * (1 - cosf(rad));
		RotatePointAroundVector(out, dir, pt, deg);
		ExpectVec(out, expect[0], expect[1], expect[2], 1e-4f);

		vec3_t right, upv;
		MakeNormalVectors(dir, right, upv);
		EXPECT_NEAR(DotProduct(right, dir), 0, 1e-5);
		EXPECT_NEAR(DotProduct(upv, dir), 0, 1e-5);
		EXPECT_NEAR(DotProduct(right, upv), 0, 1e-5);
		EXPECT_NEAR(VectorLength(upv), 1, 1e-5);

		vec3_t axis[3];
		// Only axis[0] is set beforehand; the call has to fill the other two from it and the
		// angle.
		VectorCopy(dir, axis[0]);
		RotateAroundDirection(axis, deg);
		EXPECT_NEAR(DotProduct(axis[0], axis[1]), 0, 1e-5);
		EXPECT_NEAR(DotProduct(axis[1], axis[2]), 0, 1e-5);
		EXPECT_NEAR(VectorLength(axis[2]), 1, 1e-4);
	}

	// The product is rows of a times columns of b: row (1,2,0) gives (2,1,0). The reverse order
	// would give (0,1,0), so swapped operands are caught.
	const float a[3][3] = {{1, 2, 0}, {0, 1, 0}, {0, 0, 2}}, b[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
	float m[3][3];
	MatrixMultiply(a, b, m);
	ExpectVec(m[0], 2, 1, 0);
	ExpectVec(m[2], 0, 0, 2);
	vec3_t rot;
	// Each output is a row of the matrix dotted with p: 1 + 4 = 5, then 2, then 2 * 3 = 6.
	VectorRotate(p, (const vec3_t *)a, rot);
	ExpectVec(rot, 5, 2, 6);
}

TEST(Vectors, Bounds) {
	vec3_t mins, maxs;
	// Cleared bounds are inside out, so the first point added replaces both ends.
	ClearBounds(mins, maxs);
	ExpectVec(mins, 99999, 99999, 99999);
	ExpectVec(maxs, -99999, -99999, -99999);
	const vec3_t p1 = {1, -2, 3}, p2 = {-4, 5, 0};
	AddPointToBounds(p1, mins, maxs);
	AddPointToBounds(p2, mins, maxs);
	ExpectVec(mins, -4, -2, 0);
	ExpectVec(maxs, 1, 5, 3);
	// The radius reaches the farthest corner from the origin, taking the larger magnitude on each
	// axis: 4, 5 and 3.
	EXPECT_FLOAT_EQ(RadiusFromBounds(mins, maxs), std::sqrt(16.0f + 25 + 9));

	const vec3_t m2 = {1, 5, 3}, x2 = {2, 6, 4};  // touching at a corner counts
	EXPECT_TRUE(BoundsIntersect(mins, maxs, m2, x2));
	const vec3_t m3 = {1.01f, 0, 0};
	EXPECT_FALSE(BoundsIntersect(mins, maxs, m3, x2));
	// The box ends at x = 1, so a sphere centred at x = 3 just touches it with radius 2 and misses
	// with 1.9.
	const vec3_t c = {3, 0, 0};
	EXPECT_TRUE(BoundsIntersectSphere(mins, maxs, c, 2));
	EXPECT_FALSE(BoundsIntersectSphere(mins, maxs, c, 1.9f));
	// p1 lies on the surface of the box, which counts as inside.
	EXPECT_TRUE(BoundsIntersectPoint(mins, maxs, p1));
	EXPECT_FALSE(BoundsIntersectPoint(mins, maxs, c));
}

TEST(DirectionBytes, TableAndRoundTrip) {
	const float first[6][3] = {{-0.525731f, 0, 0.850651f}, {-0.442863f, 0.238856f, 0.864188f},
	                           {-0.295242f, 0, 0.955423f}, {-0.309017f, 0.5f, 0.809017f},
	                           {-0.16246f, 0.262866f, 0.951056f}, {0, 0, 1}};
	for (int i = 0; i < 6; i++)
		ExpectVec(bytedirs[i], first[i][0], first[i][1], first[i][2], 2e-6f);
	ExpectVec(bytedirs[161], -0.688191f, -0.587785f, -0.425325f, 2e-6f);

	// No two unit vectors are farther apart than 2, so any real pair can lower this.
	float closest = 2;
	for (int i = 0; i < NUMVERTEXNORMALS; i++) {
		EXPECT_NEAR(VectorLength(bytedirs[i]), 1, 2e-6);
		for (int j = 0; j < i; j++)
			closest = std::min(closest, Distance(bytedirs[i], bytedirs[j]));
		vec3_t d;
		ByteToDir(i, d);
		// Holds only if each entry is its own best match, so a duplicated direction would fail
		// here.
		EXPECT_EQ(DirToByte(d), i);
	}
	EXPECT_GT(closest, 0.15f);  // a geodesic sphere: no two directions crowd together

	vec3_t d;
	const vec3_t up = {0, 0, 1}, zero = {0, 0, 0};
	EXPECT_EQ(DirToByte(up), 5);
	EXPECT_EQ(DirToByte(nullptr), 0);
	EXPECT_EQ(DirToByte(zero), 0);
	for (int bad : {162, -1, 255}) {
		// Filled with 9 so that an index outside the table must actively write zeros; leaving the
		// vector alone would fail.
		d[0] = d[1] = d[2] = 9;
		ByteToDir(bad, d);
		ExpectVec(d, 0, 0, 0);
	}
}

TEST(Colours, TableAndIndexes) {
	const float rgb[COLOR_TABLE_SIZE][3] = {
		{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.2f, 0.2f, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1},
		{1, 0.5f, 0}, {0.6f, 0.6f, 1}, {1, 0, 0}, {1, 0.26795f, 0}, {1, 0.5f, 0}, {1, 0.73205f, 0},
		{1, 1, 0}, {0.73205f, 1, 0}, {0.5f, 1, 0}, {0.26795f, 1, 0}, {0, 1, 0}, {0, 1, 0.26795f},
		{0, 1, 0.5f}, {0, 1, 0.73205f}, {0, 1, 1}, {0, 0.73205f, 1}, {0, 0.5f, 1}, {0, 0.26795f, 1},
		{0, 0, 1}, {0.26795f, 0, 1}, {0.5f, 0, 1}, {0.73205f, 0, 1}, {1, 0, 1}, {1, 0, 0.73205f},
		{1, 0, 0.5f}, {1, 0, 0.26795f}, {0.854f, 0.85f, 0.466f}, {0.5f, 0.5f, 0.5f},
	};
	for (int i = 0; i < COLOR_TABLE_SIZE; i++) {
		ExpectVec(g_color_table[i], rgb[i][0], rgb[i][1], rgb[i][2]);
		EXPECT_EQ(g_color_table[i][3], 1.0f);
	}
	// Digits map to 0 to 9 and letters of either case to 10 to 35, as 'Y' is 10 + 24. Anything
	// else gives 7, white, including 0xC4, which is negative where char is signed and must not
	// become an index.
	const std::pair<char, int> idx[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'A', 10}, {'Y', 34}, {'z', 35},
	                                    {'Z', 35}, {'!', 7}, {'^', 7}, {'\0', 7}, {(char)0xC4, 7}};
	for (auto [c, i] : idx)
		EXPECT_EQ(ColorIndexFromChar(c), i) << (int)c;
	ExpectVec(colorBlack, 0, 0, 0);
	EXPECT_EQ(colorBlack[3], 1.0f);

	// Red sits in the lowest byte and alpha in the highest. Half intensity is 127.5, cut to 0x7F.
	EXPECT_EQ(ColorBytes3(1, 0, 0), 0xFFu);
	EXPECT_EQ(ColorBytes4(0, 1, 0, 1), 0xFF00FF00u);
	EXPECT_EQ(ColorBytes4(0.5f, 0, 1, 0), 0x00FF007Fu);  // truncated
	vec3_t out;
	const vec3_t in = {2, 1, 0}, black = {0, 0, 0};
	// Scales by the largest component and returns it: (2,1,0) divided by 2. Black has nothing to
	// divide by and stays zero.
	EXPECT_FLOAT_EQ(NormalizeColor(in, out), 2);
	ExpectVec(out, 1, 0.5f, 0);
	EXPECT_EQ(NormalizeColor(black, out), 0);
	ExpectVec(out, 0, 0, 0);
}

TEST(Numbers, Edges) {
	// Fast inverse square root: one Newton step keeps the relative error under 0.18%.
	for (float x = 1e-6f; x < 1e7f; x *= 1.37f) {
		float exact = 1.0f / std::sqrt(x);
		// The error is relative because the exact values run from about 1000 down to about 0.0003.
		EXPECT_LT(std::fabs(Y_rsqrt(x) - exact) / exact, 0.0018f) << x;
	}

	EXPECT_FLOAT_EQ(Y_acos(1.5f), 3.1415927f);  // outside -1..1: pi
	EXPECT_FLOAT_EQ(Y_acos(-1.5f), 3.1415927f);
	EXPECT_FLOAT_EQ(Y_acos(NAN), 3.1415927f);
	EXPECT_FLOAT_EQ(Y_acos(0), 1.5707964f);
	EXPECT_FLOAT_EQ(Y_acos(1), 0);
	EXPECT_FLOAT_EQ(Y_acos(-1), 3.1415927f);

	// Text whose value does not fit a finite float gives 0 rather than infinity: 1e39 is past the
	// float maximum of about 3.4e38. Leading blanks are skipped and trailing letters ignored.
	const std::pair<const char *, float> atofs[] = {
		{"3.5", 3.5f}, {"-2", -2}, {"1e39", 0}, {"-1e39", 0}, {"1e38", 1e38f}, {"nan", 0},
		{"inf", 0},    {"abc", 0}, {"", 0},     {"  12x", 12},
	};
	for (auto [text, value] : atofs)
		EXPECT_FLOAT_EQ(Y_atof(text), value) << text;

	EXPECT_EQ(Y_log2(0), 0);
	EXPECT_EQ(Y_log2(1), 0);
	EXPECT_EQ(Y_log2(1023), 9);
	EXPECT_EQ(Y_log2(1024), 10);
	EXPECT_EQ(Y_log2(-1), 31);  // ends, whatever the value
	EXPECT_NEAR(Y_log2f(8), 3, 1e-6);
	EXPECT_NEAR(Y_exp2f(3), 8, 1e-5);
	EXPECT_TRUE(Y_isnan(NAN));
	EXPECT_FALSE(Y_isnan(INFINITY));
	EXPECT_FALSE(Y_isnan(0));
	EXPECT_EQ(Y_fabs(-2.5f), 2.5f);
	// Needs the sign bit, since -0.0f == 0.0f is true and a plain comparison would miss it.
	EXPECT_FALSE(std::signbit(Y_fabs(-0.0f)));

	// Each row is the input, then the results of ClampChar, ClampCharMove and ClampShort.
	// ClampCharMove stops at -127, so its range is symmetric about 0.
	const std::tuple<int, int, int, int> clamps[] = {
		{-200, -128, -127, -200}, {-128, -128, -127, -128}, {127, 127, 127, 127},
		{300, 127, 127, 300},     {40000, 127, 127, 32767}, {-40000, -128, -127, -32768},
	};
	for (auto [in, c, cm, s] : clamps) {
		EXPECT_EQ(ClampChar(in), c) << in;
		EXPECT_EQ(ClampCharMove(in), cm) << in;
		EXPECT_EQ(ClampShort(in), s) << in;
	}

	int seed = 0;
	// The results fit seed = 69069 * seed + 1, stored back through the pointer: 0 gives 1, then 1
	// gives 69070.
	EXPECT_EQ(Y_rand(&seed), 1);
	EXPECT_EQ(Y_rand(&seed), 69070);
	EXPECT_EQ(seed, 69070);
	for (int i = 0; i < 1000; i++) {
		float r = Y_random(&seed), c = Y_crandom(&seed);
		// Both ranges include their lower end and exclude 1.
		ASSERT_GE(r, 0);
		ASSERT_LT(r, 1);
		ASSERT_GE(c, -1);
		ASSERT_LT(c, 1);
	}
}

}  // namespace
