// Patch collision: the size and range refusals, the grid steps (wrap, subdivision with its
// limit, degenerate columns), the facets of flat, curved and wrapping patches checked
// against the true Bezier surface and against the rules every border must keep, the
// plane and facet limits, and the debug view drawn through a recording callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "collision/cm_patch.h"
#include "collision/cm_polylib.h"
#include "core/cvar.h"
#include "core/memory.h"
#include "engine_fixture.h"

namespace {

using Vec = std::array<float, 3>;

// Control points of a patch, row after row.
struct Control {
	int width = 0;
	int height = 0;
	std::vector<Vec> points;
	const vec3_t *data() const { return reinterpret_cast<const vec3_t *>(points.data()); }
};

// Point (i, j) of the grid is f(column i, row j).
Control Grid(int width, int height, const std::function<Vec(int, int)> &f) {
	Control c;
	c.width = width;
	c.height = height;
	for (int j = 0; j < height; j++)
		for (int i = 0; i < width; i++)
			c.points.push_back(f(i, j));
	return c;
}

// A flat grid spanning the parallelogram origin + s * a + t * b, 0 <= s, t <= 1, with
// every control point where a bilinear surface puts it, so that it is exactly flat.
Control FlatGrid(int width, int height, Vec origin, Vec a, Vec b) {
	return Grid(width, height, [=](int i, int j) {
		const float s = (float)i / (float)(width - 1), t = (float)j / (float)(height - 1);
		return Vec{origin[0] + s * a[0] + t * b[0], origin[1] + s * a[1] + t * b[1], origin[2] + s * a[2] + t * b[2]};
	});
}

// The quadratic Bezier surface of the control grid at (u, v), each from 0 to 1 over the
// whole patch.
Vec Bezier(const Control &c, double u, double v) {
	auto along = [](double x, int size, int *first, double *t) {
		const int segments = (size - 1) / 2;
		int s = (int)(x * segments);
		if (s >= segments)
			s = segments - 1;
		*first = 2 * s;
		*t = x * segments - s;
	};
	int i0, j0;
	double tu, tv;
	along(u, c.width, &i0, &tu);
	along(v, c.height, &j0, &tv);
	const double bu[3] = {(1 - tu) * (1 - tu), 2 * tu * (1 - tu), tu * tu};
	const double bv[3] = {(1 - tv) * (1 - tv), 2 * tv * (1 - tv), tv * tv};
	double p[3] = {0, 0, 0};
	for (int a = 0; a < 3; a++)
		for (int b = 0; b < 3; b++)
			for (int k = 0; k < 3; k++)
				p[k] += bu[a] * bv[b] * c.points[(size_t)(j0 + b) * c.width + i0 + a][k];
	return {(float)p[0], (float)p[1], (float)p[2]};
}

double Dot(const Vec &a, const Vec &b) {
	return (double)a[0] * b[0] + (double)a[1] * b[1] + (double)a[2] * b[2];
}

Vec Sub(const Vec &a, const Vec &b) {
	return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

Vec Cross(const Vec &a, const Vec &b) {
	return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double Length(const Vec &a) {
	return sqrt(Dot(a, a));
}

using Plane = std::array<float, 4>;

Plane PlaneOf(const patchCollide_t *pc, int index) {
	const float *p = pc->planes[index].plane;
	return {p[0], p[1], p[2], p[3]};
}

// Border k of a facet as a plane facing away from the facet.
Plane Outward(const patchCollide_t *pc, const patchFacet_t *f, int k) {
	Plane p = PlaneOf(pc, f->borderPlanes[k]);
	if (f->borderInward[k])
		for (float &x : p)
			x = -x;
	return p;
}

double Side(const Plane &p, const Vec &v) {
	return (double)p[0] * v[0] + (double)p[1] * v[1] + (double)p[2] * v[2] - p[3];
}

// The part of the facet's plane inside all its borders but the back plane (the windings
// are the module under test's neighbour, and already tested on their own).
std::vector<Vec> FacetPolygon(const patchCollide_t *pc, const patchFacet_t *f) {
	const float *surface = pc->planes[f->surfacePlane].plane;
	winding_t *w = BaseWindingForPlane(surface, surface[3]);
	for (int k = 0; k < f->numBorders && w; k++) {
		if (f->borderPlanes[k] == f->surfacePlane)
			continue;
		Plane p = Outward(pc, f, k);
		const vec3_t inner = {-p[0], -p[1], -p[2]};
		ChopWindingInPlace(&w, inner, -p[3], 0.1f);
	}
	std::vector<Vec> out;
	if (w) {
		for (int i = 0; i < w->numpoints; i++)
			out.push_back({w->p[i][0], w->p[i][1], w->p[i][2]});
		FreeWinding(w);
	}
	return out;
}

double PointSegmentDistance(const Vec &p, const Vec &a, const Vec &b) {
	const Vec ab = Sub(b, a);
	const double len2 = Dot(ab, ab);
	double t = len2 > 0 ? Dot(Sub(p, a), ab) / len2 : 0;
	t = t < 0 ? 0 : t > 1 ? 1 : t;
	const Vec q = {(float)(a[0] + t * ab[0]), (float)(a[1] + t * ab[1]), (float)(a[2] + t * ab[2])};
	return Length(Sub(p, q));
}

// Distance from a point to a convex polygon lying in the plane with that normal.
double PointPolygonDistance(const Vec &p, const std::vector<Vec> &poly, const Vec &normal) {
	bool inside = true;
	double sign = 0;
	for (size_t i = 0; i < poly.size(); i++) {
		const Vec edge = Sub(poly[(i + 1) % poly.size()], poly[i]);
		const double s = Dot(Cross(edge, Sub(p, poly[i])), normal);
		if (sign == 0)
			sign = s;
		else if (s * sign < 0)
			inside = false;
	}
	if (inside)
		return fabs(Dot(Sub(p, poly[0]), normal));
	double best = 1e30;
	for (size_t i = 0; i < poly.size(); i++)
		best = std::min(best, PointSegmentDistance(p, poly[i], poly[(i + 1) % poly.size()]));
	return best;
}

// Rules every patch's data keeps, and how closely its facets follow the true surface:
// - planes are unit length with their sign bits; every index is in range;
// - each facet encloses a piece of its plane, and every border (bevels included) has
//   that piece behind it and touches it, so that no border cuts the facet or floats away
//   from it (a wrong inward flag or a misplaced bevel breaks one of these);
// - the last border is the back plane: the surface plane, inward;
// - every facet lies within the patch bounds, and every point of the Bezier surface lies
//   within the subdivision distance (16, plus rounding) of some facet. Subdivision only
//   looks at the curve along rows and columns, so a cell that is twisted rather than
//   curved may stray further: such a patch passes its own tolerance.
void ExpectSoundPatch(const patchCollide_t *pc, const Control &c, double tolerance = 16.2) {
	ASSERT_GT(pc->numFacets, 0);
	for (int i = 0; i < pc->numPlanes; i++) {
		const float *p = pc->planes[i].plane;
		EXPECT_NEAR(sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0, 1e-4) << "plane " << i;
		int bits = 0;
		for (int j = 0; j < 3; j++)
			bits |= p[j] < 0 ? 1 << j : 0;
		EXPECT_EQ(pc->planes[i].signbits, bits) << "plane " << i;
	}

	std::vector<std::vector<Vec>> polygons;
	std::vector<Vec> normals;
	for (int f = 0; f < pc->numFacets; f++) {
		SCOPED_TRACE(testing::Message() << "facet " << f);
		const patchFacet_t *facet = &pc->facets[f];
		ASSERT_GE(facet->surfacePlane, 0);
		ASSERT_LT(facet->surfacePlane, pc->numPlanes);
		ASSERT_GE(facet->numBorders, 4);
		ASSERT_LE(facet->numBorders, MAX_FACET_BORDERS);
		for (int k = 0; k < facet->numBorders; k++) {
			ASSERT_GE(facet->borderPlanes[k], 0);
			ASSERT_LT(facet->borderPlanes[k], pc->numPlanes);
		}
		EXPECT_EQ(facet->borderPlanes[facet->numBorders - 1], facet->surfacePlane);
		EXPECT_EQ(facet->borderInward[facet->numBorders - 1], 1);

		const std::vector<Vec> poly = FacetPolygon(pc, facet);
		ASSERT_GE(poly.size(), 3u);
		for (int k = 0; k < facet->numBorders; k++) {
			if (facet->borderPlanes[k] == facet->surfacePlane)
				continue;
			const Plane out = Outward(pc, facet, k);
			double nearest = 1e30;
			for (const Vec &v : poly) {
				EXPECT_LE(Side(out, v), 0.11) << "border " << k << " cuts the facet";
				nearest = std::min(nearest, fabs(Side(out, v)));
			}
			EXPECT_LE(nearest, 0.11) << "border " << k << " does not touch the facet";
		}
		for (const Vec &v : poly)
			for (int j = 0; j < 3; j++) {
				EXPECT_GE(v[j], pc->bounds[0][j]);
				EXPECT_LE(v[j], pc->bounds[1][j]);
			}
		polygons.push_back(poly);
		const float *n = pc->planes[facet->surfacePlane].plane;
		normals.push_back({n[0], n[1], n[2]});
	}

	constexpr int samples = 24;
	for (int a = 0; a <= samples; a++) {
		for (int b = 0; b <= samples; b++) {
			const Vec p = Bezier(c, (double)a / samples, (double)b / samples);
			double best = 1e30;
			for (size_t f = 0; f < polygons.size(); f++)
				best = std::min(best, PointPolygonDistance(p, polygons[f], normals[f]));
			EXPECT_LE(best, tolerance) << "surface point " << p[0] << " " << p[1] << " " << p[2] << " is far from every facet";
		}
	}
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

// A working grid on the heap (it is 200 KB), filled from a control grid.
std::unique_ptr<patchGrid_t> WorkingGrid(const Control &c) {
	auto g = std::make_unique<patchGrid_t>();
	*g = {};
	g->width = c.width;
	g->height = c.height;
	for (int i = 0; i < c.width; i++)
		for (int j = 0; j < c.height; j++)
			for (int k = 0; k < 3; k++)
				g->points[i][j][k] = c.points[(size_t)j * c.width + i][k];
	return g;
}

// Three columns across x from 0 to 100 whose middle one stands h above the chord, in rows
// y = 0, 50, 100 (the rows lie on lines, so they collapse).
Control Arch(float h) {
	return Grid(3, 3, [=](int i, int j) { return Vec{50.0f * i, 50.0f * j, i == 1 ? h : 0.0f}; });
}

// A cylinder of radius 64 around the z axis from z = 0 to 64: four quarter arcs, each
// with its off-curve control point at the corner; the last column repeats the first one,
// moved by gap.
Control Cylinder(float gap) {
	return Grid(9, 3, [=](int i, int j) {
		const float r = 64, z = 32.0f * j;
		// The corners (+-r, +-r) for odd columns, the points on the circle for even ones.
		static const float dirs[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
		Vec p = {r * dirs[i][0], r * dirs[i][1], z};
		if (i == 8)
			p[1] += gap;
		return p;
	});
}

struct Polygon {
	int color;
	std::vector<Vec> points;
};
std::vector<Polygon> g_drawn;

void Record(int color, int numPoints, float *points) {
	Polygon p{color, {}};
	for (int i = 0; i < numPoints; i++)
		p.points.push_back({points[3 * i], points[3 * i + 1], points[3 * i + 2]});
	g_drawn.push_back(p);
}

int g_botValue;
cmDebugPolygon_t g_botDraw;
void BotDraw(cmDebugPolygon_t drawPoly, int value) {
	g_botDraw = drawPoly;
	g_botValue = value;
}

class Patches : public ::testing::Test {
protected:
	void SetUp() override {
		lftest::InitCore();
		Hunk_Clear();
		CM_ClearLevelPatches();
		Cvar_Set("r_debugSurface", "0");
		g_drawn.clear();
	}

	patchCollide_t *Generate(const Control &c) {
		lftest::PrintCapture quiet;
		return CM_GeneratePatchCollide(c.width, c.height, c.data());
	}
};

}  // namespace

TEST_F(Patches, SizesAndPointsAreCheckedInOrder) {
	const Control ok = FlatGrid(3, 3, {0, 0, 0}, {100, 0, 0}, {0, 100, 0});
	const std::vector<Vec> many(131 * 131, Vec{0, 0, 0});
	const vec3_t *points = reinterpret_cast<const vec3_t *>(many.data());
	struct Case {
		int width, height;
		bool null;
		const char *message;
	};
	const Case cases[] = {
	    {2, 3, false, "CM_GeneratePatchFacets: bad parameters: (2, 3, "},
	    {3, 1, false, "CM_GeneratePatchFacets: bad parameters: (3, 1, "},
	    {-5, 3, false, "CM_GeneratePatchFacets: bad parameters: (-5, 3, "},
	    {3, 3, true, "CM_GeneratePatchFacets: bad parameters: (3, 3, "},
	    {4, 3, false, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
	    {3, 130, false, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
	    {131, 3, false, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE"},
	    {3, 131, false, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
		const std::string message =
		    DROP_MESSAGE(CM_GeneratePatchCollide(c.width, c.height, c.null ? nullptr : points));
		EXPECT_EQ(message.substr(0, strlen(c.message)), c.message);
		EXPECT_FALSE(message.empty());
	}

	// Control points from the file beyond the map bounds, or no numbers at all, are
	// refused with the name the loader gives; the largest coordinates are kept.
	const float outside[] = {65536, -70000, NAN, INFINITY};
	for (float v : outside) {
		SCOPED_TRACE(v);
		Control c = ok;
		c.points[7][2] = v;
		EXPECT_EQ(DROP_MESSAGE(CM_GeneratePatchCollide(3, 3, c.data(), "maps/x.bsp surface 12")),
		          "CM_GeneratePatchFacets: maps/x.bsp surface 12: control point 7 lies outside the map bounds");
		EXPECT_EQ(DROP_MESSAGE(CM_GeneratePatchCollide(3, 3, c.data())),
		          "CM_GeneratePatchFacets: patch: control point 7 lies outside the map bounds");
	}
	const Control edge = FlatGrid(3, 3, {-65535, -65535, 65535}, {131070, 0, 0}, {0, 131070, 0});
	patchCollide_t *pc = nullptr;
	EXPECT_EQ(DROP_MESSAGE(pc = Generate(edge)), "");
	ASSERT_NE(pc, nullptr);
	EXPECT_EQ(pc->numFacets, 0);  // wider than the map: no facet is kept
}

TEST_F(Patches, WrapNeedsEveryRowToMeet) {
	struct Case {
		float gap;
		int wrap;
	};
	for (const Case &c : {Case{0, 1}, Case{0.1f, 1}, Case{0.11f, 0}, Case{5, 0}}) {
		SCOPED_TRACE(c.gap);
		auto g = WorkingGrid(Cylinder(0));
		g->points[8][2][1] += c.gap;  // the last row only
		CM_SetGridWrapWidth(g.get());
		EXPECT_EQ(g->wrapWidth, c.wrap);
	}
}

TEST_F(Patches, SubdivisionFollowsTheCurve) {
	// Raised 40: split once, then both halves stay within 16 and lose their control
	// columns, leaving the two ends and the curve's midpoint 20 above the chord.
	auto g = WorkingGrid(Arch(40));
	CM_SubdivideGridColumns(g.get());
	ASSERT_EQ(g->width, 3);
	for (int j = 0; j < 3; j++) {
		EXPECT_EQ((Vec{g->points[1][j][0], g->points[1][j][1], g->points[1][j][2]}), (Vec{50, 50.0f * j, 20}));
		EXPECT_EQ(g->points[2][j][0], 100);
	}

	// A gap of exactly 16 (raised 32) splits; just below it the control column goes.
	g = WorkingGrid(Arch(32));
	CM_SubdivideGridColumns(g.get());
	EXPECT_EQ(g->width, 3);
	g = WorkingGrid(Arch(31.9f));
	CM_SubdivideGridColumns(g.get());
	EXPECT_EQ(g->width, 2);

	// A high arch over two segments: every column left lies on the curve and no chord
	// strays 16 from it.
	const float h = 900;
	Control c = Grid(5, 3, [=](int i, int j) { return Vec{50.0f * i, 10.0f * j, i % 2 ? h : 0.0f}; });
	g = WorkingGrid(c);
	CM_SubdivideGridColumns(g.get());
	ASSERT_GT(g->width, 5);
	ASSERT_LE(g->width, MAX_GRID_SIZE);
	// On segment s, x = 100 s + 100 t and z = 2 t (1 - t) h.
	auto curveZ = [=](double x) {
		const double t = fmod(x, 100.0) / 100.0;
		return 2 * t * (1 - t) * h;
	};
	for (int i = 0; i < g->width; i++)
		EXPECT_NEAR(g->points[i][0][2], curveZ(g->points[i][0][0]), 0.01) << "column " << i;
	for (int i = 0; i + 1 < g->width; i++) {
		const double x0 = g->points[i][0][0], x1 = g->points[i + 1][0][0];
		for (int k = 1; k < 8; k++) {
			const double x = x0 + (x1 - x0) * k / 8;
			const double chordZ = g->points[i][0][2] + (g->points[i + 1][0][2] - g->points[i][0][2]) * k / 8;
			EXPECT_LT(fabs(curveZ(x) - chordZ), 16) << "between columns " << i << " and " << i + 1;
		}
	}
}

TEST_F(Patches, SubdivisionBeyondTheGridIsRefused) {
	// Each bump needs 64 segments (65 columns) on its own: three cannot fit, in either
	// direction, and the grid is never written past its end (the sanitizer build checks).
	const Control wide = Grid(7, 3, [](int i, int j) { return Vec{50.0f * i, 10.0f * j, i % 2 ? 60000.0f : 0.0f}; });
	EXPECT_EQ(DROP_MESSAGE(CM_GeneratePatchCollide(7, 3, wide.data(), "maps/x.bsp surface 3")),
	          "CM_GeneratePatchFacets: maps/x.bsp surface 3: subdivision needs more than 129 columns or rows");
	const Control tall = Grid(3, 7, [](int i, int j) { return Vec{10.0f * i, 50.0f * j, j % 2 ? 60000.0f : 0.0f}; });
	EXPECT_EQ(DROP_MESSAGE(CM_GeneratePatchCollide(3, 7, tall.data())),
	          "CM_GeneratePatchFacets: patch: subdivision needs more than 129 columns or rows");

	// One such bump fits exactly.
	const Control one = Grid(3, 3, [](int i, int j) { return Vec{50.0f * i, 10.0f * j, i == 1 ? 60000.0f : 0.0f}; });
	auto g = WorkingGrid(one);
	CM_SubdivideGridColumns(g.get());
	EXPECT_EQ(g->width, 65);
}

TEST_F(Patches, DegenerateColumnsGo) {
	// Columns 1 to 3 repeat column 0 within 0.1; column 5 differs from 4 by 0.2.
	const float xs[] = {0, 0.05f, 0.1f, 0, 50, 50.2f, 100};
	Control c = Grid(7, 3, [&](int i, int j) { return Vec{xs[i], 10.0f * j, 0}; });
	auto g = WorkingGrid(c);
	CM_RemoveDegenerateColumns(g.get());
	ASSERT_EQ(g->width, 4);
	const float kept[] = {0, 50, 50.2f, 100};
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(g->points[i][2][0], kept[i]);
}

TEST_F(Patches, FlatPatchesCollapseToOneFacet) {
	struct Case {
		const char *name;
		Vec origin, a, b;
		int borders;  // 4 edges, the bevels that apply, the back plane
	};
	const Case cases[] = {
	    // Axial square: the edges are the axial bevels already.
	    {"square", {0, 0, 0}, {100, 0, 0}, {0, 100, 0}, 5},
	    // Turned 45 degrees about z: four axial bevels at the corners.
	    {"diamond", {0, 0, 0}, {50, 50, 0}, {-50, 50, 0}, 9},
	    // A slanted parallelogram: six axial bevels, and two edge bevels per edge (the
	    // third axis lies too close to the edge to give a plane).
	    {"slanted", {10, 20, 30}, {100, 30, 20}, {10, 100, -30}, 19},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Hunk_Clear();
		const Control grid = FlatGrid(3, 3, c.origin, c.a, c.b);
		const patchCollide_t *pc = Generate(grid);
		ASSERT_EQ(pc->numFacets, 1);
		const patchFacet_t *f = &pc->facets[0];
		EXPECT_EQ(f->numBorders, c.borders);
		ExpectSoundPatch(pc, grid);

		// The facet is the parallelogram itself.
		const std::vector<Vec> poly = FacetPolygon(pc, f);
		ASSERT_EQ(poly.size(), 4u);
		const Vec corners[4] = {c.origin,
		                        {c.origin[0] + c.a[0], c.origin[1] + c.a[1], c.origin[2] + c.a[2]},
		                        {c.origin[0] + c.b[0], c.origin[1] + c.b[1], c.origin[2] + c.b[2]},
		                        {c.origin[0] + c.a[0] + c.b[0], c.origin[1] + c.a[1] + c.b[1],
		                         c.origin[2] + c.a[2] + c.b[2]}};
		for (const Vec &corner : corners) {
			double best = 1e30;
			for (const Vec &v : poly)
				best = std::min(best, Length(Sub(v, corner)));
			EXPECT_LT(best, 0.2);
		}

		// Bounds: the corners widened by 1.
		for (int j = 0; j < 3; j++) {
			float lo = 1e9f, hi = -1e9f;
			for (const Vec &corner : corners) {
				lo = std::min(lo, corner[j]);
				hi = std::max(hi, corner[j]);
			}
			EXPECT_FLOAT_EQ(pc->bounds[0][j], lo - 1);
			EXPECT_FLOAT_EQ(pc->bounds[1][j], hi + 1);
		}

		// Every face of the box around the facet is a border or the surface itself, as
		// the sweeps need to stop a box where they would at a thin brush.
		vec3_t mins, maxs;
		ClearBounds(mins, maxs);
		for (const Vec &v : poly)
			AddPointToBounds(v.data(), mins, maxs);
		for (int axis = 0; axis < 3; axis++) {
			for (int dir = -1; dir <= 1; dir += 2) {
				Plane axial = {0, 0, 0, dir == 1 ? maxs[axis] : -mins[axis]};
				axial[axis] = (float)dir;
				bool found = false;
				std::vector<Plane> candidates = {PlaneOf(pc, f->surfacePlane)};
				for (int k = 0; k < f->numBorders; k++)
					candidates.push_back(Outward(pc, f, k));
				for (const Plane &p : candidates)
					found |= fabs(p[0] - axial[0]) < 1e-4 && fabs(p[1] - axial[1]) < 1e-4 &&
					         fabs(p[2] - axial[2]) < 1e-4 && fabs(p[3] - axial[3]) < 0.02;
				EXPECT_TRUE(found) << "axis " << axis << " dir " << dir;
			}
		}
	}
}

TEST_F(Patches, CurvedPatchesFollowTheirSurface) {
	// Raised 40: one split, so two flat facets meeting at the ridge 20 up, each the
	// other's border.
	const Control arch = Arch(40);
	const patchCollide_t *pc = Generate(arch);
	ExpectSoundPatch(pc, arch);
	ASSERT_EQ(pc->numFacets, 2);
	EXPECT_FLOAT_EQ(pc->bounds[1][2], 21);
	EXPECT_FLOAT_EQ(pc->bounds[0][2], -1);
	const patchFacet_t *a = &pc->facets[0], *b = &pc->facets[1];
	EXPECT_NE(a->surfacePlane, b->surfacePlane);
	auto hasBorder = [](const patchFacet_t *f, int plane) {
		for (int k = 0; k < f->numBorders - 1; k++)
			if (f->borderPlanes[k] == plane)
				return true;
		return false;
	};
	EXPECT_TRUE(hasBorder(a, b->surfacePlane));
	EXPECT_TRUE(hasBorder(b, a->surfacePlane));
	for (const patchFacet_t *f : {a, b}) {
		const float *n = pc->planes[f->surfacePlane].plane;
		EXPECT_NEAR(fabs(n[0]) / fabs(n[2]), 20.0 / 50.0, 1e-4);
		EXPECT_NEAR(n[1], 0, 1e-6);
	}

	// A saddle with straight rows and columns: nothing to subdivide, so one cell of two
	// triangles, whose diagonal stands 60 off the surface's centre.
	const Control saddle = Grid(3, 3, [](int i, int j) { return Vec{64.0f * i, 64.0f * j, 60.0f * (i - 1) * (j - 1)}; });
	Hunk_Clear();
	pc = Generate(saddle);
	EXPECT_EQ(pc->numFacets, 2);
	ExpectSoundPatch(pc, saddle, 60.1);

	// Harder shapes: a dome, a steep wave, a patch folded back on itself.
	const Control shapes[] = {
	    Grid(5, 5, [](int i, int j) {
		    const float x = i - 2.0f, y = j - 2.0f;
		    return Vec{40 * x, 40 * y, 200 - 30 * (x * x + y * y)};
	    }),
	    Grid(7, 3, [](int i, int j) { return Vec{30.0f * i, 40.0f * j, i % 2 ? (i % 4 == 1 ? 150.0f : -150.0f) : 0}; }),
	    Grid(3, 3, [](int i, int j) { return Vec{i == 1 ? 200.0f : 0.0f, 50.0f * j, i == 2 ? 100.0f : 0.0f}; }),
	};
	for (const Control &c : shapes) {
		SCOPED_TRACE(testing::Message() << "shape " << (&c - shapes));
		Hunk_Clear();
		ExpectSoundPatch(Generate(c), c);
	}
}

TEST_F(Patches, CylinderSeamTakesTheFarCellsPlanes) {
	// The cell just past angle 0 and the one just before it: on a wrapping cylinder each
	// borders on the other's plane across the seam; when the ends are apart, the seam
	// gets edge planes instead.
	auto seamFacets = [](const patchCollide_t *pc, int *first, int *last) {
		*first = *last = -1;
		for (int f = 0; f < pc->numFacets; f++) {
			const std::vector<Vec> poly = FacetPolygon(pc, &pc->facets[f]);
			Vec centre = {0, 0, 0};
			for (const Vec &v : poly)
				for (int j = 0; j < 3; j++)
					centre[j] += v[j] / (float)poly.size();
			const double angle = atan2(centre[1], centre[0]) * 180 / M_PI;
			if (angle > 0 && angle < 45)
				*first = f;
			if (angle < 0 && angle > -45)
				*last = f;
		}
	};
	auto borders = [](const patchFacet_t *f, int plane) {
		for (int k = 0; k < f->numBorders - 1; k++)
			if (f->borderPlanes[k] == plane)
				return true;
		return false;
	};

	const Control closed = Cylinder(0);
	const patchCollide_t *pc = Generate(closed);
	ExpectSoundPatch(pc, closed);
	EXPECT_EQ(pc->numFacets, 8);  // each quarter split once, one flat facet per cell
	int first, last;
	seamFacets(pc, &first, &last);
	ASSERT_NE(first, -1);
	ASSERT_NE(last, -1);
	EXPECT_TRUE(borders(&pc->facets[first], pc->facets[last].surfacePlane));
	EXPECT_TRUE(borders(&pc->facets[last], pc->facets[first].surfacePlane));

	Hunk_Clear();
	const Control open = Cylinder(0.5f);
	pc = Generate(open);
	ExpectSoundPatch(pc, open);
	seamFacets(pc, &first, &last);
	ASSERT_NE(first, -1);
	ASSERT_NE(last, -1);
	EXPECT_FALSE(borders(&pc->facets[first], pc->facets[last].surfacePlane));
	EXPECT_FALSE(borders(&pc->facets[last], pc->facets[first].surfacePlane));
}

TEST_F(Patches, PatchesShareNothing) {
	// The same patch gives the same data whatever was built before it, in its own arrays.
	const Control arch = Arch(40);
	const patchCollide_t *alone = Generate(arch);
	const patchCollide_t *other = Generate(Cylinder(0));
	const patchCollide_t *again = Generate(arch);
	ASSERT_EQ(again->numPlanes, alone->numPlanes);
	ASSERT_EQ(again->numFacets, alone->numFacets);
	EXPECT_EQ(memcmp(again->planes, alone->planes, sizeof(patchPlane_t) * alone->numPlanes), 0);
	EXPECT_EQ(memcmp(again->facets, alone->facets, sizeof(patchFacet_t) * alone->numFacets), 0);
	EXPECT_NE(again->planes, alone->planes);
	EXPECT_GT(other->numPlanes, alone->numPlanes);
}

TEST_F(Patches, PlaneAndFacetLimits) {
	// A flat 129 x 129 grid collapses to 64 x 64 cells in one plane: too many facets.
	const Control flat = FlatGrid(129, 129, {0, 0, 0}, {4096, 0, 0}, {0, 4096, 0});
	EXPECT_EQ(DROP_MESSAGE(Generate(flat)), "MAX_FACETS");

	// Bumps too small to subdivide, but no two triangles alike: too many planes.
	const Control bumpy = Grid(129, 129, [](int i, int j) {
		const unsigned h = (unsigned)(i * 7919 + j * 104729) * 2654435761u;
		return Vec{32.0f * i, 32.0f * j, (float)(h >> 28)};
	});
	EXPECT_EQ(DROP_MESSAGE(Generate(bumpy)), "MAX_PATCH_PLANES");

	// The largest patch the map loader lets through still fits.
	const Control large = Grid(31, 33, [](int i, int j) {
		return Vec{40.0f * i, 40.0f * j, 60 * sinf(i * 0.7f) * cosf(j * 0.5f)};
	});
	EXPECT_EQ(DROP_MESSAGE(Generate(large)), "");
}

TEST_F(Patches, HostileGridsFailCleanly) {
	// Odd grids of awkward points (repeated, collinear, at the map's edge, far apart,
	// nearly equal): each either builds sound indexes or fails with one of the builder's
	// own messages, and no winding is left behind either way.
	const std::string allowed[] = {"MAX_PATCH_PLANES", "MAX_FACETS",
	                               "CM_GeneratePatchFacets: patch: subdivision needs more than 129 columns or rows"};
	const float values[] = {0, 0.05f, -0.05f, 1, 16, 100, -100, 4000, 65535, -65535, 65534.9f, 30000};
	unsigned seed = 12345;
	auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 8; };
	// Windings live in the zone: the blocks in use before and after tell a leak (counted
	// once the cvars that an error sets exist).
	DROP_MESSAGE(Com_Error(ERR_DROP, "the error cvars"));
	const int before = lftest::ZoneBlocks();
	for (int round = 0; round < 300; round++) {
		const int width = 3 + 2 * (int)(next() % 4), height = 3 + 2 * (int)(next() % 4);
		const int style = (int)(next() % 4);
		const float bumps[] = {0, 0.05f, -0.05f, 16, -16, 100, -300};
		Control c = Grid(width, height, [&](int i, int j) {
			Vec v;
			for (int k = 0; k < 3; k++) {
				if (style == 0)  // anything from the table
					v[k] = values[next() % std::size(values)];
				else if (style == 1)  // one line through the grid
					v[k] = (k + 1) * 0.37f * (float)(i + j * width);
				else  // a regular grid with bumps, sometimes at the map's edge
					v[k] = k < 2 ? 32.0f * (k == 0 ? i : j) + (style == 3 ? 65535 - 32 * 9 : 0)
					             : bumps[next() % std::size(bumps)];
			}
			return v;
		});
		if (style >= 2 && next() % 2) {  // a run of coincident points
			const size_t at = next() % (c.points.size() - 1);
			c.points[at + 1] = c.points[at];
		}
		SCOPED_TRACE(testing::Message() << "round " << round << ": " << width << " x " << height);
		Hunk_Clear();
		patchCollide_t *pc = nullptr;
		const std::string message = DROP_MESSAGE(pc = Generate(c));
		if (!message.empty()) {
			EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), message), std::end(allowed)) << message;
			continue;
		}
		ASSERT_NE(pc, nullptr);
		for (int f = 0; f < pc->numFacets; f++) {
			const patchFacet_t *facet = &pc->facets[f];
			ASSERT_LE(facet->numBorders, MAX_FACET_BORDERS);
			ASSERT_GE(facet->surfacePlane, 0);
			ASSERT_LT(facet->surfacePlane, pc->numPlanes);
			for (int k = 0; k < facet->numBorders; k++) {
				ASSERT_GE(facet->borderPlanes[k], 0);
				ASSERT_LT(facet->borderPlanes[k], pc->numPlanes);
			}
		}
	}
	EXPECT_EQ(lftest::ZoneBlocks(), before);
}

TEST_F(Patches, DebugViewDrawsTheHitPatch) {
	// Nothing hit yet: nothing drawn.
	Cvar_Set("r_debugSurface", "1");
	CM_DrawDebugSurface(Record);
	EXPECT_TRUE(g_drawn.empty());

	// The flat square with a player-sized box around it (15 x 15 x 28, plus cm_debugSize
	// 2 on every side): six faces in blue for the hit facet, then the debug block, two
	// green triangles (all zero: no cell had mixed sides).
	const Control square = FlatGrid(3, 3, {0, 0, 0}, {100, 0, 0}, {0, 100, 0});
	const patchCollide_t *pc = Generate(square);
	CM_NoteDebugPatchHit(pc, &pc->facets[0]);
	CM_DrawDebugSurface(Record);
	ASSERT_EQ(g_drawn.size(), 8u);
	const float box[2][3] = {{-17, -17, -30}, {117, 117, 30}};
	vec3_t mins, maxs;
	ClearBounds(mins, maxs);
	for (int i = 0; i < 6; i++) {
		EXPECT_EQ(g_drawn[i].color, 4);
		ASSERT_EQ(g_drawn[i].points.size(), 4u);
		vec3_t pmins, pmaxs;
		ClearBounds(pmins, pmaxs);
		for (const Vec &v : g_drawn[i].points) {
			AddPointToBounds(v.data(), mins, maxs);
			AddPointToBounds(v.data(), pmins, pmaxs);
		}
		// A whole face of the box: flat along one axis, at one of the box's two ends, and
		// spanning the box along the other two.
		int flat = 0;
		for (int j = 0; j < 3; j++) {
			if (fabsf(pmaxs[j] - pmins[j]) >= 0.01f) {
				EXPECT_NEAR(pmins[j], box[0][j], 0.02) << "face " << i << " axis " << j;
				EXPECT_NEAR(pmaxs[j], box[1][j], 0.02) << "face " << i << " axis " << j;
				continue;
			}
			flat++;
			EXPECT_TRUE(fabsf(pmins[j] - box[0][j]) < 0.02f || fabsf(pmins[j] - box[1][j]) < 0.02f)
			    << "face " << i << " at " << pmins[j] << " on axis " << j;
		}
		EXPECT_EQ(flat, 1);
	}
	for (int j = 0; j < 3; j++) {
		EXPECT_NEAR(mins[j], box[0][j], 0.02);
		EXPECT_NEAR(maxs[j], box[1][j], 0.02);
	}
	for (int i = 6; i < 8; i++) {
		EXPECT_EQ(g_drawn[i].color, 2);
		EXPECT_EQ(g_drawn[i].points, (std::vector<Vec>(3, Vec{0, 0, 0})));
	}

	// Two facets, the second one hit: red, then blue. A bigger cm_debugSize pushes every
	// plane further out, so the drawing grows by the difference on every side.
	const patchCollide_t *arch = Generate(Arch(40));
	CM_NoteDebugPatchHit(arch, &arch->facets[1]);
	auto drawBounds = [](vec3_t lo, vec3_t hi) {
		ClearBounds(lo, hi);
		for (size_t i = 0; i + 2 < g_drawn.size(); i++)
			for (const Vec &v : g_drawn[i].points)
				AddPointToBounds(v.data(), lo, hi);
	};
	g_drawn.clear();
	CM_DrawDebugSurface(Record);
	ASSERT_GT(g_drawn.size(), 2u);
	std::vector<int> colors;
	for (const Polygon &p : g_drawn)
		if (colors.empty() || colors.back() != p.color)
			colors.push_back(p.color);
	EXPECT_EQ(colors, (std::vector<int>{1, 4, 2}));
	vec3_t small[2], big[2];
	drawBounds(small[0], small[1]);
	g_drawn.clear();
	Cvar_Set("cm_debugSize", "10");
	CM_DrawDebugSurface(Record);
	Cvar_Set("cm_debugSize", "2");
	drawBounds(big[0], big[1]);
	for (int j = 0; j < 3; j++) {
		EXPECT_LE(big[0][j], small[0][j] - 8 + 0.05f);
		EXPECT_GE(big[1][j], small[1][j] + 8 - 0.05f);
	}

	// With updates off a new hit is not recorded; cleared, nothing is drawn.
	Cvar_Set("r_debugSurfaceUpdate", "0");
	CM_NoteDebugPatchHit(pc, &pc->facets[0]);
	Cvar_Set("r_debugSurfaceUpdate", "1");
	g_drawn.clear();
	CM_DrawDebugSurface(Record);
	ASSERT_FALSE(g_drawn.empty());
	EXPECT_EQ(g_drawn[0].color, 1);  // still the arch, whose first facet is red
	CM_ClearLevelPatches();
	g_drawn.clear();
	CM_DrawDebugSurface(Record);
	EXPECT_TRUE(g_drawn.empty());
}

TEST_F(Patches, OtherDebugValuesGoToTheBotLibrary) {
	const patchCollide_t *pc = Generate(Arch(40));
	CM_NoteDebugPatchHit(pc, &pc->facets[0]);
	for (const char *value : {"0", "2"}) {
		Cvar_Set("r_debugSurface", value);
		CM_DrawDebugSurface(Record);  // no bot library: nothing
		cm_botDrawDebugPolygons = BotDraw;
		g_botDraw = nullptr;
		CM_DrawDebugSurface(Record);
		cm_botDrawDebugPolygons = nullptr;
		EXPECT_EQ(g_botDraw, Record);
		EXPECT_EQ(g_botValue, atoi(value));
		EXPECT_TRUE(g_drawn.empty());
	}
}

// A cell that is flat but not convex: its corner (60, 20) is dented in, so the plane
// standing on the edge into the dent has corners on both sides. Exits 0 when the warning
// is printed and the cell becomes the debug block; the debug block is set once per
// process, so this runs in a fresh copy of the program.
[[noreturn]] static void MixedSidesChild() {
	lftest::InitCore();
	Hunk_Clear();
	const Vec p00 = {0, 0, 0}, p10 = {100, 0, 0}, p11 = {60, 20, 0}, p01 = {0, 100, 0};
	const Vec corners[2][2] = {{p00, p01}, {p10, p11}};  // [column][row]
	auto mix = [](const Vec &a, const Vec &b) { return Vec{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2}; };
	const Control c = Grid(3, 3, [&](int i, int j) {
		const Vec left = j == 1 ? mix(corners[0][0], corners[0][1]) : corners[0][j / 2];
		const Vec right = j == 1 ? mix(corners[1][0], corners[1][1]) : corners[1][j / 2];
		return i == 1 ? mix(left, right) : i == 0 ? left : right;
	});
	std::string printed;
	{
		lftest::PrintCapture capture;
		CM_GeneratePatchCollide(3, 3, c.data());
		printed = lftest::Plain(capture.text());
	}
	if (printed.find("WARNING: CM_SetBorderInward: Mixed plane sides.\n") == std::string::npos)
		exit(2);

	const patchCollide_t *pc = CM_GeneratePatchCollide(3, 3, FlatGrid(3, 3, {0, 0, 0}, {9, 0, 0}, {0, 9, 0}).data());
	CM_NoteDebugPatchHit(pc, nullptr);
	Cvar_Set("r_debugSurface", "1");
	CM_DrawDebugSurface(Record);
	// The final grid is transposed: its cell runs p00, p01, p11, p10.
	const std::vector<Vec> first = {p00, p01, p11}, second = {p11, p10, p00};
	const size_t n = g_drawn.size();
	if (n < 2 || g_drawn[n - 2].color != 2 || g_drawn[n - 2].points != first || g_drawn[n - 1].points != second)
		exit(3);
	exit(0);
}

TEST(PatchesDeathTest, MixedSidesMarkTheDebugBlock) {
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(MixedSidesChild(), testing::ExitedWithCode(0), "");
}
