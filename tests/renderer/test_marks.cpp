// Mark fragments over a generated floor of separate pieces (a face, a flat patch, a soup,
// and faces whose shaders refuse marks): which surfaces give fragments and where their
// points lie, the face and grid angle limits against a projection almost parallel to the
// floor, the soup setting, the buffers' limits, and the chop's point limit.
#include <cmath>
#include <array>

#include "world_fixture.h"

namespace wtest {
namespace {

// Floor pieces side by side at z = 0, all facing up, each 128 units square:
// x -64..64 a face, 136..264 a patch (one cell, diagonal x + y = 200), 336..464 a soup (two triangles), then faces that
// are nomarks (536..664), noimpact (736..864) and fog (936..1064).
const char *const kFloor = R"(
face -64 -64 0 -64 64 0 64 64 0 64 -64 0 shader=textures/t/floor
patch 3 3 136 -64 264 64 0 shader=textures/t/floor
soup 336 -64 0 336 64 0 464 64 0 336 -64 0 464 64 0 464 -64 0 shader=textures/t/floor
face 536 -64 0 536 64 0 664 64 0 664 -64 0 shader=textures/t/nomarks
face 736 -64 0 736 64 0 864 64 0 864 -64 0 shader=textures/t/noimpact
face 936 -64 0 936 64 0 1064 64 0 1064 -64 0 shader=textures/t/fogged
entity classname worldspawn
)";

const char *const kFloorShaders = R"(
textures/t/floor
{
	{
		map *white
	}
}
textures/t/nomarks
{
	surfaceparm nomarks
	{
		map *white
	}
}
textures/t/noimpact
{
	surfaceparm noimpact
	{
		map *white
	}
}
textures/t/fogged
{
	surfaceparm fog
	{
		map *white
	}
}
)";

struct Fragment {
	std::vector<std::array<float, 3>> points;
};

class Marks : public WorldTest {
protected:
	void SetUp() override {
		static const std::string map = Bytes(MakeMap("markfloor", kFloor));
		Begin({{"maps/floor.bsp", map}, {"scripts/floor.shader", kFloorShaders}});
		ASSERT_FALSE(IMAGE_RAISES(RE_LoadWorldMap("maps/floor.bsp"))) << ihost::state.errorText;
	}

	// A square mark of half-size h centred on (x, y) at height z, projected along dir.
	std::vector<Fragment> Mark(float x, float y, float z, float h, const vec3_t dir, int maxPoints = 384,
	                           int maxFragments = 128) {
		const vec3_t corners[4] = {{x - h, y - h, z}, {x - h, y + h, z}, {x + h, y + h, z}, {x + h, y - h, z}};
		return MarkPolygon(4, corners, dir, maxPoints, maxFragments);
	}
	std::vector<Fragment> MarkPolygon(int n, const vec3_t *points, const vec3_t dir, int maxPoints, int maxFragments) {
		std::vector<float> pointBuffer(3 * 400 + 3, -12345.0f);
		std::vector<markFragment_t> fragments(130, markFragment_t{-1, -1});
		const int count = R_MarkFragments(n, points, dir, maxPoints, (float *)pointBuffer.data(), maxFragments,
		                                  fragments.data());
		EXPECT_LE(count, maxFragments > 0 ? maxFragments : 0);
		std::vector<Fragment> out;
		int used = 0;
		for (int i = 0; i < count; i++) {
			EXPECT_EQ(fragments[i].firstPoint, used);
			EXPECT_GE(fragments[i].numPoints, 3);
			EXPECT_LE(fragments[i].numPoints, 64);
			Fragment f;
			for (int k = 0; k < fragments[i].numPoints; k++) {
				const float *p = &pointBuffer[3 * (fragments[i].firstPoint + k)];
				f.points.push_back({p[0], p[1], p[2]});
			}
			used += fragments[i].numPoints;
			out.push_back(f);
		}
		EXPECT_LE(used, maxPoints);
		EXPECT_EQ(pointBuffer[3 * maxPoints], -12345.0f) << "written past the point buffer";
		EXPECT_EQ(fragments[count].numPoints, -1) << "written past the fragments";
		return out;
	}
};

TEST_F(Marks, SurfacesUnderAMarkGiveItsPieces) {
	const vec3_t down = {0, 0, -32}, up = {0, 0, 32};
	// Almost parallel to the floor: the grid's second triangles (limit -0.05) take it, its
	// first ones (-0.1) and the faces (-0.5) do not.
	const vec3_t grazing = {100, 0, -7};
	const struct {
		const char *what;
		float x, y, z, h;
		const float *dir;
		const char *onTriangleMeshes;
		int fragments;
		float area;  // of all fragments together
	} cases[] = {
	    {"a face: split along its diagonal", 0, 0, 8, 8, down, "1", 2, 256},
	    {"a face 21 units on is beyond the far plane's 20", 0, 0, 21, 8, down, "1", 0, 0},
	    {"a face 19 units on", 0, 0, 19, 8, down, "1", 2, 256},
	    {"the patch: the cells under the mark", 200, 0, 8, 8, down, "1", -1, 256},
	    {"the soup", 400, 0, 8, 8, down, "1", 2, 256},
	    {"the soup without marks on triangle meshes", 400, 0, 8, 8, down, "0", 0, 0},
	    {"a nomarks face", 600, 0, 8, 8, down, "1", 0, 0},
	    {"a noimpact face", 800, 0, 8, 8, down, "1", 0, 0},
	    {"a fog face", 1000, 0, 8, 8, down, "1", 0, 0},
	    {"grazing a face", -10, 0, 1, 8, grazing, "1", 0, 0},
	    {"grazing the patch: only the second triangle of each cell", 190, 0, 1, 8, grazing, "1", -2, 0},
	    {"upwards", 0, 0, -8, 8, up, "1", 0, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		ihost::Set("r_marksOnTriangleMeshes", c.onTriangleMeshes);
		const std::vector<Fragment> frags = Mark(c.x, c.y, c.z, c.h, c.dir);
		if (c.fragments >= 0)
			EXPECT_EQ((int)frags.size(), c.fragments);
		else
			EXPECT_GE((int)frags.size(), 1);
		float area = 0;
		for (const Fragment &f : frags) {
			for (const auto &p : f.points)
				EXPECT_NEAR(p[2], 0, 0.001f);
			// Every point inside the mark's square (or its shifted copy when grazing).
			const float shift = c.dir == grazing ? c.z / 0.07f : 0;
			for (const auto &p : f.points) {
				EXPECT_GE(p[0], c.x + shift - c.h - 0.01f);
				EXPECT_LE(p[0], c.x + shift + c.h + 0.01f);
				EXPECT_GE(p[1], c.y - c.h - 0.01f);
				EXPECT_LE(p[1], c.y + c.h + 0.01f);
			}
			for (size_t k = 1; k + 1 < f.points.size(); k++) {
				const auto &a = f.points[0], &b = f.points[k], &d = f.points[k + 1];
				area += std::fabs((b[0] - a[0]) * (d[1] - a[1]) - (d[0] - a[0]) * (b[1] - a[1])) * 0.5f;
			}
		}
		if (c.area > 0)
			EXPECT_NEAR(area, c.area, 0.5f);
		if (c.fragments == -2) {
			// The patch is one cell (flat, it is not subdivided); its second triangle is the
			// half with x + y of 200 or more.
			for (const Fragment &f : frags) {
				for (const auto &p : f.points)
					EXPECT_GE(p[0] + p[1], 200 - 0.01f);
			}
		}
	}
	ihost::Set("r_marksOnTriangleMeshes", "1");
}

TEST_F(Marks, TheBuffersLimitsEndTheWorkQuietly) {
	const vec3_t down = {0, 0, -32};
	const struct {
		const char *what;
		int maxPoints, maxFragments;
		int fragments;
	} cases[] = {
	    {"room for everything", 384, 128, 2},
	    {"one fragment: returned after the first", 384, 1, 1},
	    {"no fragment at all", 384, 0, 0},
	    {"a negative fragment maximum", 384, -5, 0},
	    {"no point at all", 0, 128, 0},
	    {"room for one triangle only: the second is dropped", 4, 128, 1},
	    {"room for no triangle", 2, 128, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ((int)Mark(0, 0, 8, 8, down, c.maxPoints, c.maxFragments).size(), c.fragments);
	}
	// No point: nothing, and nothing read.
	EXPECT_EQ(R_MarkFragments(0, nullptr, down, 10, nullptr, 10, nullptr), 0);
}

TEST_F(Marks, APolygonOfManyPointsAndTheChopsLimit) {
	// A mark of 80 points on a circle: its first 64 bound the sides, every one the box.
	const vec3_t down = {0, 0, -32};
	vec3_t circle[80];
	for (int i = 0; i < 80; i++) {
		const float a = -2.0f * (float)M_PI * (float)i / 80.0f;  // clockwise from above
		VectorSet(circle[i], 8 * cosf(a), 8 * sinf(a), 8);
	}
	const std::vector<Fragment> frags = MarkPolygon(80, circle, down, 384, 128);
	EXPECT_EQ(frags.size(), 2u);

	// The chop keeps an input of 61 points whole and gives nothing for 62.
	for (int n : {61, 62}) {
		vec3_t in[64], out[MAX_VERTS_ON_POLY];
		for (int i = 0; i < n; i++)
			VectorSet(in[i], 10 * cosf(2 * (float)M_PI * i / n), 10 * sinf(2 * (float)M_PI * i / n), 5);
		int numOut = -1;
		const vec3_t normal = {0, 0, 1};
		R_ChopPolyBehindPlane(n, in, &numOut, out, normal, 0);
		EXPECT_EQ(numOut, n == 61 ? 61 : 0) << n;
	}
	// Points within 0.5 of the plane count as on it: a triangle just behind it passes whole
	// (no front point) only when some point is in front.
	const vec3_t normal = {0, 0, 1};
	const struct {
		float z[3];
		int out;
	} chops[] = {
	    {{0.4f, 0.4f, 0.4f}, 0},     // all on the plane: no front point, nothing
	    {{1, -0.4f, 0.4f}, 3},      // in front and on: kept whole
	    {{1, 1, -1}, 4},            // one behind: two split points replace it
	    {{-1, -1, -1}, 0},
	};
	for (const auto &c : chops) {
		const vec3_t in[3] = {{0, 0, c.z[0]}, {10, 0, c.z[1]}, {0, 10, c.z[2]}};
		vec3_t out[MAX_VERTS_ON_POLY];
		int numOut = -1;
		R_ChopPolyBehindPlane(3, in, &numOut, out, normal, 0);
		EXPECT_EQ(numOut, c.out) << c.z[0] << " " << c.z[1] << " " << c.z[2];
	}
}

}  // namespace
}  // namespace wtest
