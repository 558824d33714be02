// The sky's shared steps without a device: which sides a few sky triangles cover (seen
// from the eye, clipped against the cube around it), their grid ranges and the geometry a
// side appends, the frustum's culling of a side, the box's distance, and the box's and
// cloud layer's texture coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "image_host.h"
#include "renderer/vulkan/tr_sky.h"

namespace {

class Sky : public ::testing::Test {
protected:
	void SetUp() override {
		ihost::Start();
		memset(&backEnd, 0, sizeof(backEnd));
		memset(&tess, 0, sizeof(tess));
		backEnd.viewParams.zFar = 1750;  // a box 1000 away
		VectorSet(backEnd.viewParams.orientation.origin, 100, 200, 300);
	}
	// A triangle of directions from the eye, as the batch would hold it in world space.
	void Triangle(const vec3_t a, const vec3_t b, const vec3_t c) {
		const float *o = backEnd.viewParams.orientation.origin;
		const float *p[3] = {a, b, c};
		for (int i = 0; i < 3; i++) {
			VectorAdd(p[i], o, tess.xyz[tess.numVertexes]);
			tess.indexes[tess.numIndexes++] = (uint32_t)tess.numVertexes++;
		}
	}
	// The grid range of each side as "side:s0..s1,t0..t1" for those covered.
	static std::string Ranges() {
		std::string s;
		for (int side = 0; side < 6; side++) {
			int mins[2], maxs[2];
			if (R_SkyGridRange(side, mins, maxs)) {
				s += std::to_string(side) + ":" + std::to_string(mins[0]) + ".." + std::to_string(maxs[0]) + "," +
				     std::to_string(mins[1]) + ".." + std::to_string(maxs[1]) + " ";
			}
		}
		return s;
	}
};

TEST_F(Sky, TrianglesCoverTheSidesTheyAreSeenOn) {
	const struct {
		const char *what;
		vec3_t a, b, c;
		const char *ranges;
	} cases[] = {
		// s runs along -y and t along z on +x: a range of -0.1..0.1 rounds out to quarters,
		// the grid columns and rows -1..1.
		{"ahead along +x", {100, -10, -10}, {100, 10, -10}, {100, 0, 10}, "0:-1..1,-1..1 "},
		{"behind, along -x", {-100, -10, -10}, {-100, 10, -10}, {-100, 0, 10}, "1:-1..1,-1..1 "},
		{"+y, off to one side", {30, 100, 0}, {60, 100, 0}, {30, 100, 30}, "2:1..3,0..2 "},
		{"straight up", {-10, -10, 100}, {10, -10, 100}, {0, 10, 100}, "4:-1..1,-1..1 "},
		{"down", {-10, -10, -100}, {10, -10, -100}, {0, 10, -100}, "5:-1..1,-1..1 "},
		// Across the edge between +x and +y: clipped at the diagonal, a part on each.
		{"across an edge", {100, 20, 0}, {20, 100, 0}, {100, 100, 40}, "0:-4..0,0..2 2:0..4,0..2 "},
		// A sliver in the eye's plane widens nothing: every side stays uncovered.
		{"edge on", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		tess.numVertexes = tess.numIndexes = 0;
		Triangle(c.a, c.b, c.c);
		RB_ClipSkyPolygons(&tess);
		EXPECT_EQ(Ranges(), c.ranges);
	}
}

TEST_F(Sky, ASideIsItsCoveredGridAtTheBoxDistanceUnlessTheFrustumLeavesItOut) {
	const vec3_t a = {100, -10, -10}, b = {100, 10, -10}, c = {100, 0, 10};
	Triangle(a, b, c);
	RB_ClipSkyPolygons(&tess);
	int mins[2], maxs[2];
	ASSERT_TRUE(R_SkyGridRange(0, mins, maxs));
	tess.numVertexes = tess.numIndexes = 0;
	FillSkySide(mins, maxs, s_skyTexCoords);
	// 3 x 3 vertexes, 8 triangles; the middle one straight ahead at 1000 (1750 / 1.75).
	EXPECT_EQ(tess.numVertexes, 9);
	EXPECT_EQ(tess.numIndexes, 24);
	EXPECT_FLOAT_EQ(tess.xyz[4][0], 1100);
	EXPECT_FLOAT_EQ(tess.xyz[4][1], 200);
	EXPECT_FLOAT_EQ(tess.xyz[4][2], 300);
	// The first corner: s -0.25 (y +250 on +x), t -0.25 (z -250).
	EXPECT_FLOAT_EQ(tess.xyz[0][1], 450);
	EXPECT_FLOAT_EQ(tess.xyz[0][2], 50);
	const uint32_t first[6] = {0, 3, 1, 3, 4, 1};
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(tess.indexes[i], first[i]);
	R_InitSkyTexCoords(512);
	backEnd.viewParams.zFar = 1750;
	EXPECT_FLOAT_EQ(s_skyTexCoords[3][3][0], 0.375f);
	EXPECT_FLOAT_EQ(s_skyTexCoords[3][3][1], 0.625f);

	// A frustum plane with the whole side behind it: nothing (with r_noCull: drawn).
	backEnd.viewParams.frustum[2].normal[0] = -1;
	backEnd.viewParams.frustum[2].dist = -100;  // keeps x < 100 (the eye at 100)
	tess.numVertexes = tess.numIndexes = 0;
	FillSkySide(mins, maxs, s_skyTexCoords);
	EXPECT_EQ(tess.numIndexes, 0);
	ihost::Set("r_noCull", "1");
	FillSkySide(mins, maxs, s_skyTexCoords);
	EXPECT_EQ(tess.numIndexes, 24);
	ihost::Set("r_noCull", "0");
}

TEST_F(Sky, CloudAndBoxCoordinates) {
	R_InitSkyTexCoords(512);
	EXPECT_EQ(backEnd.viewParams.zFar, 1024);  // a box size before any view
	// Straight up (side 4, the middle point): the top of the layer.
	EXPECT_NEAR(s_cloudTexCoords[4][4][4][0], M_PI / 2, 1e-5);
	EXPECT_NEAR(s_cloudTexCoords[4][4][4][1], M_PI / 2, 1e-5);
	// Toward the horizon on +x the layer's point leans along +x: acos of a positive x.
	EXPECT_LT(s_cloudTexCoords[0][4][4][0], M_PI / 2);
	EXPECT_NEAR(s_cloudTexCoords[0][4][4][1], M_PI / 2, 1e-5);
	// A higher layer is met farther out along the same direction, nearer the horizon.
	const float low = s_cloudTexCoords[0][8][4][0];
	R_InitSkyTexCoords(2048);
	EXPECT_LT(s_cloudTexCoords[0][8][4][0], low);
	// The box's coordinates span each image once, t upside down.
	EXPECT_FLOAT_EQ(s_skyTexCoords[0][0][0], 0);
	EXPECT_FLOAT_EQ(s_skyTexCoords[0][0][1], 1);
	EXPECT_FLOAT_EQ(s_skyTexCoords[8][8][0], 1);
	EXPECT_FLOAT_EQ(s_skyTexCoords[8][8][1], 0);
	vec3_t p;
	MakeSkyVec(1, 1, 0, p);  // 1024 / 1.75
	EXPECT_NEAR(p[0], 585.142857f, 1e-3);
	EXPECT_NEAR(p[1], -585.142857f, 1e-3);
	EXPECT_NEAR(p[2], 585.142857f, 1e-3);
}

TEST_F(Sky, ClipperRefusesTooManyPointsAndSurvivesBadOnes) {
	vec3_t points[63];
	for (int i = 0; i < 63; i++) {
		const float a = 6.2831853f * (float)i / 63;
		VectorSet(points[i], 100, 50 * cosf(a), 50 * sinf(a));
	}
	for (int i = 0; i < 6; i++) {
		sky_mins[0][i] = sky_mins[1][i] = 9999;
		sky_maxs[0][i] = sky_maxs[1][i] = -9999;
	}
	EXPECT_FALSE(IMAGE_RAISES(ClipSkyPolygon(62, points, 0)));
	EXPECT_NEAR(sky_maxs[0][0], 0.5f, 1e-3);
	EXPECT_TRUE(IMAGE_RAISES(ClipSkyPolygon(63, points, 0)));
	EXPECT_EQ(ihost::state.errorLevel, ERR_DROP);
	EXPECT_EQ(ihost::state.errorText, "ClipSkyPolygon: MAX_CLIP_VERTS");

	// NaN and huge points give a range or none, never more than the face.
	const float nan = NAN, huge = 1e30f;
	const vec3_t bad[3] = {{nan, 0, 0}, {huge, -huge, huge}, {100, 0, 0}};
	for (int i = 0; i < 6; i++) {
		sky_mins[0][i] = sky_mins[1][i] = 9999;
		sky_maxs[0][i] = sky_maxs[1][i] = -9999;
	}
	EXPECT_FALSE(IMAGE_RAISES(ClipSkyPolygon(3, bad, 0)));
	for (int side = 0; side < 6; side++) {
		int mins[2], maxs[2];
		if (R_SkyGridRange(side, mins, maxs)) {
			for (int k = 0; k < 2; k++) {
				EXPECT_GE(mins[k], -4);
				EXPECT_LE(maxs[k], 4);
			}
		}
	}
}

}  // namespace
