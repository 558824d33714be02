// Patch grids: the subdivision's two examples, the column insertion limit, the edge
// tolerance, and a level-of-detail group of two patches at different curvature stitched
// when the world loads (against the same pair in two groups).
#include <gtest/gtest.h>

#include <cmath>

#include "image_host.h"
#include "world_fixture.h"

namespace wtest {
namespace {

class Patch : public WorldTest {};

// A 3 x 3 patch of control points by row: p(row, column).
template <typename F>
std::vector<worldVertex_t> Points(F p) {
	std::vector<worldVertex_t> v(9);
	for (int row = 0; row < 3; row++) {
		for (int col = 0; col < 3; col++) {
			worldVertex_t &w = v[row * 3 + col];
			p(row, col, w.xyz);
			w.color[0] = w.color[1] = w.color[2] = w.color[3] = 255;
		}
	}
	return v;
}

TEST_F(Patch, SubdivisionExamples) {
	Begin({}, {{"r_subdivisions", "2"}});
	// Straight both ways: the middle lines go, 2 x 2 with no error values.
	auto flat = Points([](int row, int col, float *xyz) {
		xyz[0] = col * 32.0f;
		xyz[1] = row * 32.0f;
		xyz[2] = 0;
	});
	surfaceGrid_t *g = R_SubdividePatchToGrid(3, 3, flat.data());
	EXPECT_EQ(g->width, 2);
	EXPECT_EQ(g->height, 2);
	EXPECT_EQ(g->widthLodError[0], 0);
	EXPECT_EQ(g->widthLodError[1], 0);
	EXPECT_EQ(g->verts[3].xyz[0], 64);
	EXPECT_NEAR(g->verts[0].normal[2], 1.0f, 1e-6);
	R_FreeSurfaceGridMesh(g);

	// Rows curving 10 units off their chords, straight columns: 9 columns, 2 rows. The
	// halves' chords slant, so their deviations come out near 2.5 and 0.625, not at them.
	auto curved = Points([](int row, int col, float *xyz) {
		xyz[0] = col * 64.0f;
		xyz[1] = col == 1 ? 20.0f : 0.0f;
		xyz[2] = row * 32.0f;
	});
	g = R_SubdividePatchToGrid(3, 3, curved.data());
	ASSERT_EQ(g->width, 9);
	EXPECT_EQ(g->height, 2);
	const float expected[9] = {0, 1 / 0.625f, 1 / 2.5f, 1 / 0.625f, 0, 1 / 0.625f, 1 / 2.5f, 1 / 0.625f, 0};
	for (int i = 0; i < 9; i++)
		EXPECT_NEAR(g->widthLodError[i], expected[i], expected[i] * 0.03f) << i;
	// Every vertex on the curve: the middle one at the full deviation.
	EXPECT_NEAR(g->verts[4].xyz[1], 10.0f, 1e-4);
	EXPECT_NEAR(g->verts[2].xyz[1], 7.5f, 1e-4);

	// A grid of 64 columns takes one more; one of 65 none and stays as it was.
	for (int grow = 0; g->width < 65; grow++) {
		const vec3_t p = {1, 2, 3};
		g = R_GridInsertColumn(g, 1, 0, p, 0.5f);
		ASSERT_NE(g, nullptr);
	}
	const vec3_t p = {1, 2, 3};
	EXPECT_EQ(R_GridInsertColumn(g, 1, 0, p, 0.5f), nullptr);
	EXPECT_EQ(g->width, 65);
	EXPECT_EQ(g->widthLodError[1], 0.5f);
	R_FreeSurfaceGridMesh(g);
	EXPECT_EQ(ihost::state.liveBlocks, 0);
}

// Edge vertexes 0.1 apart in every coordinate are one point for the seams; 0.11 apart not.
TEST_F(Patch, MergedEdgePoints) {
	Begin({});
	for (float gap : {0.1f, 0.11f}) {
		static worldVertex_t ctrl[MAX_GRID_SIZE][MAX_GRID_SIZE];
		static float errors[2][MAX_GRID_SIZE];
		for (int x = 0; x < 4; x++) {
			for (int y = 0; y < 2; y++) {
				ctrl[y][x] = {};
				ctrl[y][x].xyz[0] = x * 10.0f;
				ctrl[y][x].xyz[1] = y * 10.0f;
			}
		}
		ctrl[0][1].xyz[0] = 0;
		ctrl[0][2].xyz[0] = gap;
		ctrl[0][2].xyz[1] = gap;
		ctrl[0][2].xyz[2] = gap;
		surfaceGrid_t *g = R_CreateSurfaceGridMesh(4, 2, ctrl, errors);
		EXPECT_EQ(R_MergedWidthPoints(g, 0), gap == 0.1f ? 1 : 0) << gap;
		EXPECT_EQ(R_MergedWidthPoints(g, 4), 0);
		R_FreeSurfaceGridMesh(g);
	}
}

// Two patches meeting along an edge, one subdivided finer (its middle control row bends
// more): in one group the coarser takes the finer's two extra vertexes, one at a time.
TEST_F(Patch, LevelOfDetailGroupIsStitched) {
	const char *a = "grid 3 3 0 0 0 32 2 0 64 0 0 0 0 32 32 6 32 64 0 32 0 0 64 32 2 64 64 0 64";
	const char *b = "grid 3 3 0 0 0 32 2 0 64 0 0 0 0 -32 32 2 -32 64 0 -32 0 0 -64 32 2 -64 64 0 -64";
	for (bool oneGroup : {true, false}) {
		SCOPED_TRACE(oneGroup);
		const std::string desc = std::string("brush -100 -100 -100 100 100 -90\n") + a + " lod=g\n" + b +
		                         (oneGroup ? " lod=g\n" : " lod=h\n");
		const std::string name = oneGroup ? "group" : "groups", path = "maps/" + name + ".bsp";
		Begin({{path, Bytes(MakeMap(name, desc))}}, {{"r_subdivisions", "2"}});
		ASSERT_FALSE(IMAGE_RAISES(RE_LoadWorldMap(path.c_str()))) << ihost::state.errorText;
		const surfaceGrid_t *ga = (const surfaceGrid_t *)s_worldData.surfaces[6].data;
		const surfaceGrid_t *gb = (const surfaceGrid_t *)s_worldData.surfaces[7].data;
		ASSERT_EQ(ga->surfaceKind, SK_GRID);
		ASSERT_EQ(gb->surfaceKind, SK_GRID);
		EXPECT_EQ(ga->width, 5);
		EXPECT_EQ(ga->height, 3);
		EXPECT_EQ(gb->height, 2);
		if (!oneGroup) {
			EXPECT_EQ(gb->width, 3);
			EXPECT_NE(Printed().find("stitched 0 LoD cracks\n"), std::string::npos) << Printed();
			continue;
		}
		EXPECT_NE(Printed().find("stitched 2 LoD cracks\n"), std::string::npos) << Printed();
		ASSERT_EQ(gb->width, 5);
		// The shared row now holds the finer patch's vertexes; the other row midpoints.
		for (int i = 0; i < 5; i++) {
			EXPECT_NEAR(gb->verts[i].xyz[0], ga->verts[i].xyz[0], 1e-4) << i;
			EXPECT_NEAR(gb->verts[i].xyz[1], ga->verts[i].xyz[1], 1e-4) << i;
		}
		EXPECT_NEAR(gb->verts[5 + 1].xyz[0], 16.0f, 1e-4);
		// Shared vertexes drop together: equal error values along the seam.
		EXPECT_EQ(gb->widthLodError[1], ga->widthLodError[1]);
		EXPECT_EQ(gb->widthLodError[3], ga->widthLodError[3]);
		// Both grids live on the hunk now: no zone block is left.
		EXPECT_EQ(ihost::state.liveBlocks, 0);
	}
}

}  // namespace
}  // namespace wtest
