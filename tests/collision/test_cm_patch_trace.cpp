// Patch surfaces in writer-made maps: the loader builds them with their shader's flags and
// refuses the grids the builder cannot take, naming the map and the surface; traces and
// position tests stop on them (worked out for a flat, an arched and a turned patch), the
// curve cvars let traces through; and over random maps, the brush properties hold with
// patches and no trace passes through a patch where a sampled height-field oracle says it
// is blocked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cm_fixture.h"
#include "collision/cm_patch.h"
#include "filesystem/files.h"
#include "renderer/common/tr_public.h"

using namespace cmtest;

namespace {

static_assert(std::is_same_v<decltype(refimport_t::CM_DrawDebugSurface), decltype(&CM_DrawDebugSurface)>,
              "the renderer's import slot takes the collision model's debug view as it is");

float F(double v) {
	return (float)v;
}

// A writer "grid" statement: w x h control points from point(i, j), rows along y.
std::string GridLine(int w, int h, const std::function<std::array<float, 3>(int, int)> &point,
                     const std::string &keys = "") {
	std::string line = "grid " + std::to_string(w) + " " + std::to_string(h);
	char buf[64];
	for (int j = 0; j < h; j++)
		for (int i = 0; i < w; i++) {
			const auto p = point(i, j);
			snprintf(buf, sizeof(buf), " %.9g %.9g %.9g", p[0], p[1], p[2]);
			line += buf;
		}
	return line + (keys.empty() ? "" : " " + keys) + "\n";
}

// Sets a cheat-protected cvar for one scope.
struct ScopedCvar {
	std::string name, old;
	ScopedCvar(const char *n, const char *value) : name(n), old(Cvar_VariableString(n)) {
		Cvar_Set2(n, value, true);
	}
	~ScopedCvar() { Cvar_Set2(name.c_str(), old.c_str(), true); }
};

// The fixture's room with a flat patch at z = 64 over x, y 32..224 (surface 36, after the
// room's 6 x 6 faces), clear of the walls.
const std::string kPatchRoom = std::string(kRoom) + "patch 3 3 32 32 224 224 64 surface=0x80 contents=1\n";

const vec3_t kMins = {-16, -16, -24}, kMaxs = {16, 16, 32};
const vec3_t kSmallMins = {-8, -8, -8}, kSmallMaxs = {8, 8, 8};

TEST(CollisionPatchTrace, LoadedPatchesCarryTheirShadersFlags) {
	MustLoad(WriteMap("patchroom", kPatchRoom + GridLine(3, 3, [](int i, int j) {
		                              return std::array<float, 3>{32.0f + 96 * i, 32.0f + 96 * j, i == 1 ? 40.0f : 0};
	                              }, "surface=0x4 contents=0x10000")));
	ASSERT_EQ(cm.numSurfaces, 38);
	for (int i = 0; i < 36; i++)
		EXPECT_EQ(cm.surfaces[i], nullptr) << "face " << i;
	const clipPatch_t *flat = cm.surfaces[36], *arch = cm.surfaces[37];
	ASSERT_TRUE(flat && arch);
	EXPECT_EQ(flat->surfaceFlags, 0x80);
	EXPECT_EQ(flat->contents, 1);
	EXPECT_EQ(arch->surfaceFlags, 0x4);
	EXPECT_EQ(arch->contents, 0x10000);
	ASSERT_TRUE(flat->pc && arch->pc);
	EXPECT_EQ(flat->pc->numFacets, 1);  // the flat grid collapses to one cell
	EXPECT_EQ(arch->pc->numFacets, 2);  // raised 40: the two halves of the arch
	EXPECT_EQ(flat->pc->bounds[0][2], 63);
	EXPECT_EQ(arch->pc->bounds[1][2], 21);  // the curve's top (20) widened by 1
	EXPECT_EQ(FS_LoadStack(), 0);
}

struct Refusal {
	const char *name;
	std::string grid;
	std::string message;  // the start of the drop error's text
};

TEST(CollisionPatchTrace, GridsTheBuilderCannotTakeAreRefusedNamingMapAndSurface) {
	const auto flat = [](int w, int h) {
		return GridLine(w, h, [](int i, int j) { return std::array<float, 3>{10.0f * i, 10.0f * j, 0}; });
	};
	const Refusal cases[] = {
	    {"patchfar", GridLine(3, 3, [](int i, int j) {
		     return std::array<float, 3>{i == 2 && j == 1 ? 70000.0f : 10.0f * i, 10.0f * j, 0};
	     }),
	     "CM_GeneratePatchFacets: maps/patchfar.bsp surface 36: control point 5 lies outside the map bounds"},
	    {"patchnan", GridLine(3, 3, [](int i, int j) {
		     return std::array<float, 3>{10.0f * i, 10.0f * j, i == 1 && j == 1 ? NAN : 0.0f};
	     }),
	     "CM_GeneratePatchFacets: maps/patchnan.bsp surface 36: control point 4 lies outside the map bounds"},
	    {"patchbumps", GridLine(7, 3, [](int i, int j) {
		     return std::array<float, 3>{50.0f * i, 10.0f * j, i % 2 ? 60000.0f : 0.0f};
	     }),
	     "CM_GeneratePatchFacets: maps/patchbumps.bsp surface 36: subdivision needs more than 129 columns or rows"},
	    {"patcheven", flat(4, 3), "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
	    {"patchthin", flat(3, 1), "CM_GeneratePatchFacets: bad parameters: (3, 1, "},
	    {"patchwide", flat(131, 3), "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE"},
	};
	for (const Refusal &c : cases) {
		SCOPED_TRACE(c.name);
		const std::string message = Load(WriteMap(c.name, std::string(kRoom) + c.grid));
		EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
		EXPECT_EQ(FS_LoadStack(), 0);  // the file went back before the builder refused
	}
	// The next map loads from a clean clip map.
	MustLoad(WriteMap("patchroom", kPatchRoom));
	EXPECT_NE(cm.surfaces[36], nullptr);
}

TEST(CollisionPatchTrace, TracesStopOnTheFrontOfAFlatPatch) {
	MustLoad(WriteMap("patchroom", kPatchRoom));
	const vec3_t above = {128, 128, 100}, below = {128, 128, 20}, floor = {128, 128, -20};

	// A point: d1 = 36, d2 = -44 from the patch's plane.
	trace_t tr = Trace(above, below, nullptr, nullptr);
	EXPECT_EQ(tr.fraction, F(35.875 / 80));
	EXPECT_EQ(tr.endpos[2], 64.125f);
	EXPECT_EQ(tr.plane.normal[2], 1);
	EXPECT_EQ(tr.plane.dist, 64);
	EXPECT_EQ(tr.surfaceFlags, 0x80);
	EXPECT_EQ(tr.contents, 1);
	EXPECT_FALSE(tr.startsolid);
	// From behind, a patch stops nothing; the floor below still does.
	EXPECT_EQ(Trace(below, above, nullptr, nullptr).fraction, 1);
	EXPECT_EQ(Trace(below, floor, nullptr, nullptr).contents, CONTENTS_SOLID);

	// Box and capsule: the box's bottom, and the lower sphere's, stop 0.125 above it.
	const vec3_t ground = {128, 128, 0};
	for (int capsule = 0; capsule < 2; capsule++) {
		SCOPED_TRACE(capsule ? "capsule" : "box");
		tr = Trace(above, ground, kMins, kMaxs, 0, -1, capsule);
		EXPECT_EQ(tr.fraction, F(11.875 / 100));
		EXPECT_FLOAT_EQ(tr.endpos[2] + kMins[2], 64.125f);
		EXPECT_EQ(tr.plane.normal[2], 1);
		EXPECT_EQ(tr.surfaceFlags, 0x80);
	}
	// A mask without the patch's contents passes it.
	EXPECT_EQ(Trace(above, below, nullptr, nullptr, 0, 0x20).fraction, 1);

	// Position tests: a box across the patch is inside it, one above is not; a point is
	// inside only exactly on the plane (the facet has no thickness).
	const vec3_t across = {128, 128, 70}, on = {128, 128, 64}, over = {128, 128, 64.5f};
	tr = Trace(across, across, kMins, kMaxs);
	EXPECT_TRUE(tr.startsolid && tr.allsolid);
	EXPECT_EQ(tr.fraction, 0);
	EXPECT_EQ(tr.contents, 1);
	const vec3_t clear = {128, 128, 90};
	EXPECT_FALSE(Trace(clear, clear, kMins, kMaxs).startsolid);
	EXPECT_TRUE(Trace(on, on, nullptr, nullptr).startsolid);
	EXPECT_FALSE(Trace(over, over, nullptr, nullptr).startsolid);
	EXPECT_TRUE(Trace(across, across, kMins, kMaxs, 0, -1, 1).startsolid);
}

TEST(CollisionPatchTrace, CurveCvarsLetTracesThrough) {
	MustLoad(WriteMap("patchroom", kPatchRoom));
	const vec3_t above = {128, 128, 100}, floor = {128, 128, -20}, across = {128, 128, 70};
	const float onPatch = F(35.875 / 120), onFloor = F(99.875 / 120);
	struct Case {
		const char *noCurves, *playerCurveClip;
		float point, box;
		bool inside;
	} cases[] = {
	    {"0", "1", onPatch, F(11.875 / 120), true},
	    {"1", "1", onFloor, F(75.875 / 120), false},  // every trace passes
	    {"0", "0", onFloor, F(11.875 / 120), true},   // only point sweeps pass
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "cm_noCurves " << c.noCurves << " cm_playerCurveClip " << c.playerCurveClip);
		ScopedCvar a("cm_noCurves", c.noCurves), b("cm_playerCurveClip", c.playerCurveClip);
		EXPECT_EQ(Trace(above, floor, nullptr, nullptr).fraction, c.point);
		EXPECT_EQ(Trace(above, floor, kMins, kMaxs).fraction, c.box);
		EXPECT_EQ(Trace(above, floor, kMins, kMaxs, 0, -1, 1).fraction, c.box);
		EXPECT_EQ(Trace(across, across, kMins, kMaxs).startsolid, c.inside);
	}
}

TEST(CollisionPatchTrace, TracesFollowTheCurve) {
	// An arch across x from 32 to 224 whose middle control column stands 40 up: after
	// subdivision its two facets rise from z 64 to the ridge at x 128, z 84.
	MustLoad(WriteMap("arch", std::string(kRoom) + GridLine(3, 3, [](int i, int j) {
		                          return std::array<float, 3>{32.0f + 96 * i, 32.0f + 96 * j, i == 1 ? 104.0f : 64};
	                          }, "surface=0x4")));
	// A point falling on the left slope stops 0.125 from it along the slope's normal.
	const float len = std::sqrt(96.0f * 96 + 20 * 20);
	const vec3_t s = {80, 128, 120}, e = {80, 128, 0};
	trace_t tr = Trace(s, e, nullptr, nullptr);
	EXPECT_NEAR(tr.endpos[2], 74 + 0.125f * len / 96, 1e-3);
	EXPECT_NEAR(tr.plane.normal[0], -20 / len, 1e-5);
	EXPECT_NEAR(tr.plane.normal[2], 96 / len, 1e-5);
	EXPECT_EQ(tr.surfaceFlags, 0x4);
	// On the right slope the normal leans the other way.
	const vec3_t s2 = {176, 128, 120}, e2 = {176, 128, 0};
	EXPECT_NEAR(Trace(s2, e2, nullptr, nullptr).plane.normal[0], 20 / len, 1e-5);

	// A box lowered onto the ridge rests on it, held by the facets' axial bevels.
	const vec3_t ridge = {128, 128, 110}, down = {128, 128, 30};
	tr = Trace(ridge, down, kSmallMins, kSmallMaxs);
	EXPECT_NEAR(tr.endpos[2] + kSmallMins[2], 84.125f, 1e-3);
	EXPECT_EQ(tr.plane.normal[2], 1);

	// Sideways at the foot of the arch, a box bumps into the slope, not through it.
	const vec3_t side = {16, 128, 70}, across = {240, 128, 70};
	tr = Trace(side, across, kSmallMins, kSmallMaxs);
	EXPECT_LT(tr.fraction, 1);
	EXPECT_LT(tr.endpos[0], 128);
	EXPECT_LT(tr.plane.normal[0], 0);
}

TEST(CollisionPatchTrace, PatchesOfInlineModelsTurnWithTheModel) {
	// A flat patch in model 1 facing the model's +z; rolled 90 degrees at (100, 100, 50),
	// it stands in the plane y = 100 facing -y.
	MustLoad(WriteMap("patchmover", std::string(kRoom) + "patch 3 3 -32 -32 32 32 0 model=1 surface=0x8\n"));
	const vec3_t origin = {100, 100, 50}, angles = {0, 0, 90};
	const vec3_t front = {100, 40, 50}, back = {100, 160, 50};
	trace_t tr;
	CM_TransformedBoxTrace(&tr, front, back, nullptr, nullptr, 1, -1, origin, angles, 0);
	EXPECT_NEAR(tr.fraction, (60 - 0.125) / 120, 1e-5);
	EXPECT_NEAR(tr.endpos[1], 100 - 0.125f, 1e-3);
	EXPECT_NEAR(tr.plane.normal[1], -1, 1e-5);
	EXPECT_EQ(tr.surfaceFlags, 0x8);
	CM_TransformedBoxTrace(&tr, back, front, nullptr, nullptr, 1, -1, origin, angles, 0);
	EXPECT_EQ(tr.fraction, 1);  // from behind
	// Unturned it lies flat at z 50 facing up.
	const vec3_t none = {0, 0, 0}, above = {100, 100, 80}, below = {100, 100, 20};
	CM_TransformedBoxTrace(&tr, above, below, nullptr, nullptr, 1, -1, origin, none, 0);
	EXPECT_NEAR(tr.endpos[2], 50.125f, 1e-4);
	EXPECT_EQ(tr.plane.normal[2], 1);
}

TEST(CollisionPatchTrace, CountersAndDebugViewFollowTheHits) {
	MustLoad(WriteMap("patchroom", kPatchRoom));
	CM_ClearLevelPatches();
	c_traces = c_brush_traces = c_patch_traces = 0;
	const vec3_t above = {128, 128, 100}, floor = {128, 128, -20};
	Trace(above, floor, nullptr, nullptr);
	EXPECT_EQ(c_traces, 1);
	EXPECT_EQ(c_patch_traces, 1);  // once, through however many leaves list it

	// The facet just hit is the one the debug view draws in blue.
	static std::vector<int> colours;
	colours.clear();
	ScopedCvar debug("r_debugSurface", "1");
	CM_DrawDebugSurface([](int color, int, float *) { colours.push_back(color); });
	ASSERT_FALSE(colours.empty());
	EXPECT_EQ(colours[0], 4);
	EXPECT_EQ(std::count(colours.begin(), colours.end(), 1), 0);  // one facet only

	// Clearing the map forgets the hit patch: nothing is drawn.
	CM_ClearMap();
	colours.clear();
	CM_DrawDebugSurface([](int color, int, float *) { colours.push_back(color); });
	EXPECT_TRUE(colours.empty());
}

// ---- Random maps with patches ------------------------------------------------------------

// A height-field patch: control points on an even lattice in x and y (rows along y), the
// heights free. Its front faces +z.
struct HeightPatch {
	int w, h;
	std::vector<std::array<float, 3>> points;
	float lo[3], hi[3];  // of the control points: the surface lies within them
};

HeightPatch RandomPatch(std::mt19937 &rng) {
	static const int sizes[] = {3, 5, 7, 9};
	std::uniform_int_distribution<int> size(0, 3), pos(0, 360), spacing(16, 40), base(40, 400), lift(-60, 60);
	HeightPatch p;
	p.w = sizes[size(rng)];
	p.h = sizes[size(rng)];
	const int x0 = pos(rng), y0 = pos(rng), z0 = base(rng), sx = spacing(rng), sy = spacing(rng);
	for (int j = 0; j < p.h; j++)
		for (int i = 0; i < p.w; i++)
			p.points.push_back({(float)(x0 + sx * i), (float)(y0 + sy * j), (float)(z0 + lift(rng))});
	for (int k = 0; k < 3; k++) {
		p.lo[k] = p.hi[k] = p.points[0][k];
		for (const auto &q : p.points) {
			p.lo[k] = std::min(p.lo[k], q[k]);
			p.hi[k] = std::max(p.hi[k], q[k]);
		}
	}
	return p;
}

std::string PatchLine(const HeightPatch &p, const std::string &keys = "") {
	return GridLine(p.w, p.h, [&](int i, int j) { return p.points[(size_t)j * p.w + i]; }, keys);
}

// The surface the facets follow: the builder's own subdivided grid, triangulated as its
// cells are, looked up as a height over x and y.
class HeightField {
public:
	explicit HeightField(const HeightPatch &p) {
		auto g = std::make_unique<patchGrid_t>();
		g->width = p.w;
		g->height = p.h;
		for (int i = 0; i < p.w; i++)
			for (int j = 0; j < p.h; j++)
				for (int k = 0; k < 3; k++)
					g->points[i][j][k] = p.points[(size_t)j * p.w + i][k];
		for (int pass = 0; pass < 2; pass++) {
			CM_SetGridWrapWidth(g.get());
			CM_SubdivideGridColumns(g.get());
			CM_RemoveDegenerateColumns(g.get());
			auto t = std::make_unique<patchGrid_t>();
			t->width = g->height;
			t->height = g->width;
			for (int i = 0; i < g->width; i++)
				for (int j = 0; j < g->height; j++)
					VectorCopy(g->points[i][j], t->points[j][i]);
			g = std::move(t);
		}
		// Back in the control grid's orientation: [x index][y index].
		for (int i = 0; i < g->width; i++)
			xs_.push_back(g->points[i][0][0]);
		for (int j = 0; j < g->height; j++)
			ys_.push_back(g->points[0][j][1]);
		grid_ = std::move(g);
	}

	// The surface's height at (x, y), or false outside the patch.
	bool Height(float x, float y, float *z) const {
		if (x < xs_.front() || x > xs_.back() || y < ys_.front() || y > ys_.back())
			return false;
		const int i = std::min((int)(std::upper_bound(xs_.begin(), xs_.end(), x) - xs_.begin()) - 1, (int)xs_.size() - 2);
		const int j = std::min((int)(std::upper_bound(ys_.begin(), ys_.end(), y) - ys_.begin()) - 1, (int)ys_.size() - 2);
		const float u = (x - xs_[i]) / (xs_[i + 1] - xs_[i]), v = (y - ys_[j]) / (ys_[j + 1] - ys_[j]);
		const float *a = grid_->points[i][j], *b = grid_->points[i + 1][j], *c = grid_->points[i][j + 1],
		            *d = grid_->points[i + 1][j + 1];
		// Cells split along their (i, j) - (i + 1, j + 1) diagonal.
		*z = u >= v ? a[2] + u * (b[2] - a[2]) + v * (d[2] - b[2]) : a[2] + v * (c[2] - a[2]) + u * (d[2] - c[2]);
		return true;
	}

private:
	std::unique_ptr<patchGrid_t> grid_;
	std::vector<float> xs_, ys_;
};

// Random boxes and height-field patches, each in the world and in inline model 1.
std::string RandomPatchMap(unsigned seed, int brushes, int patches, std::vector<HeightPatch> *out) {
	std::mt19937 rng(seed);
	std::uniform_int_distribution<int> pos(0, 480), size(4, 64);
	std::string world, model;
	for (int i = 0; i < brushes; i++) {
		const int x = pos(rng), y = pos(rng), z = pos(rng);
		const std::string box = std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " " +
		                        std::to_string(x + size(rng)) + " " + std::to_string(y + size(rng)) + " " +
		                        std::to_string(z + size(rng));
		world += "brush " + box + "\n";
		model += "brush " + box + " model=1\n";
	}
	for (int i = 0; i < patches; i++) {
		const HeightPatch p = RandomPatch(rng);
		world += PatchLine(p, "contents=0x40000");
		model += PatchLine(p, "contents=0x40000 model=1");
		if (out)
			out->push_back(p);
	}
	return world + model;
}

TEST(CollisionPatchTrace, RandomTracesKeepTheirPropertiesWithPatches) {
	MustLoad(WriteMap("randompatch", RandomPatchMap(3, 30, 12, nullptr)));
	std::mt19937 rng(17);
	int patchHits = 0;
	for (int n = 0; n < 1500; n++) {
		const RandomSweep c = RandomSweepCase(rng, n);
		const float *e = c.e, *mins = c.mins, *maxs = c.maxs;
		const int capsule = c.capsule;
		SCOPED_TRACE(testing::Message() << "trace " << n);
		const trace_t tr = CheckRandomSweep(c);
		if (HasFatalFailure())
			return;
		if (tr.startsolid || tr.fraction == 1)
			continue;
		patchHits += tr.contents == 0x40000;
		// The end position is outside every brush (a patch may be overlapped there: one
		// reached from behind is passed), and sliding from it along the plane hit does not
		// go through that plane.
		const trace_t there = Trace(tr.endpos, tr.endpos, mins, maxs, 0, ~0x40000, capsule);
		ASSERT_FALSE(there.startsolid);
		vec3_t rest, slide;
		VectorSubtract(e, tr.endpos, rest);
		VectorMA(rest, -DotProduct(rest, tr.plane.normal), tr.plane.normal, rest);
		VectorAdd(tr.endpos, rest, slide);
		const trace_t again = Trace(tr.endpos, slide, mins, maxs, 0, -1, capsule);
		ASSERT_FALSE(again.startsolid);
		if (again.fraction < 1 && again.fraction > 0)
			ASSERT_FALSE(SamePlane(again.plane, tr.plane));
	}
	EXPECT_GT(patchHits, 50);
}

// Points of the moving shape that meet a surface below it first: a point, the bottom face
// of a box, or the lower half of a capsule's lower sphere; offsets from the caller's point.
std::vector<std::array<float, 3>> BottomSamples(int shape, const vec3_t mins, const vec3_t maxs) {
	std::vector<std::array<float, 3>> out;
	if (shape == 0) {
		out.push_back({0, 0, 0});
	} else if (shape == 1) {
		constexpr int n = 8;
		for (int a = 0; a <= n; a++)
			for (int b = 0; b <= n; b++)
				out.push_back({mins[0] + (maxs[0] - mins[0]) * a / n, mins[1] + (maxs[1] - mins[1]) * b / n, mins[2]});
	} else {
		// The capsule of the box, centred on it: radius the smaller of half-width and
		// half-height, its lower sphere's centre radius above the bottom.
		const float cz = (mins[2] + maxs[2]) / 2, hx = (maxs[0] - mins[0]) / 2, hz = (maxs[2] - mins[2]) / 2;
		const float r = std::min(hx, hz), lower = cz - (hz - r);
		out.push_back({0, 0, lower - r});
		for (int t = 1; t <= 6; t++)
			for (int k = 0; k < 16; k++) {
				const float th = (float)M_PI / 2 * t / 6, ph = (float)M_PI * 2 * k / 16;
				out.push_back({r * std::sin(th) * std::cos(ph), r * std::sin(th) * std::sin(ph), lower - r * std::cos(th)});
			}
	}
	return out;
}

TEST(CollisionPatchTrace, NoTracePassesThroughAPatchFromItsFront) {
	std::vector<HeightPatch> patches;
	MustLoad(WriteMap("oracle", RandomPatchMap(29, 0, 10, &patches)));
	std::vector<HeightField> fields;
	for (const HeightPatch &p : patches)
		fields.emplace_back(p);

	std::mt19937 rng(8);
	std::uniform_real_distribution<float> unit(0, 1), half(0, 12), rise(2, 80);
	constexpr int kSamples = 1500;
	int claims = 0;
	for (int n = 0; n < 600; n++) {
		// Down through a random patch, inside its footprint from start to end so that the
		// shape can only get behind the surface through its front.
		const int shape = n % 3;  // point, box, capsule
		const HeightPatch &p = patches[n % patches.size()];
		const HeightField &field = fields[n % patches.size()];
		vec3_t mins = {0, 0, 0}, maxs = {0, 0, 0};
		if (shape) {
			for (int i = 0; i < 3; i++) {
				maxs[i] = 1 + half(rng);
				mins[i] = -maxs[i];
			}
			maxs[2] += 8;
		}
		vec3_t s, e;
		bool fits = true;
		for (int i = 0; i < 2; i++) {
			const float lo = p.lo[i] - mins[i], hi = p.hi[i] - maxs[i];
			fits = fits && lo < hi;
			s[i] = lo + unit(rng) * (hi - lo);
			e[i] = lo + unit(rng) * (hi - lo);
		}
		if (!fits)
			continue;
		// The whole shape starts above the patch's highest control point.
		s[2] = p.hi[2] - mins[2] + rise(rng);
		e[2] = p.lo[2] - maxs[2] - rise(rng);
		SCOPED_TRACE(testing::Message() << "trace " << n << " shape " << shape);
		const trace_t tr = Trace(s, e, mins, maxs, 0, -1, shape == 2);
		ASSERT_FALSE(tr.startsolid);

		// The first sampled position with a point of the shape behind the surface.
		const auto samples = BottomSamples(shape, mins, maxs);
		float first = 2;
		for (int k = 0; k <= kSamples && first > 1; k++) {
			const float t = (float)k / kSamples;
			for (const auto &o : samples) {
				const float x = s[0] + t * (e[0] - s[0]) + o[0], y = s[1] + t * (e[1] - s[1]) + o[1];
				const float z = s[2] + t * (e[2] - s[2]) + o[2];
				float h;
				if (field.Height(x, y, &h) && z < h - 0.05f) {
					first = t;
					break;
				}
			}
		}
		ASSERT_LE(first, 1) << "the segment ends below the patch";
		claims++;
		ASSERT_LE(tr.fraction, first + 1.0f / kSamples) << "passed the surface at " << first;
	}
	EXPECT_GT(claims, 300);
}

}  // namespace
