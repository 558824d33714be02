// Traces and position tests on writer-made maps, with answers worked out from the boxes:
// point, box and capsule sweeps, start- and all-solid, content masks, the temporary box,
// transformed traces, the counters; then properties over random traces on a random map,
// checked against a sweep of every brush without the tree and against sampled points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cm_fixture.h"

using namespace cmtest;

namespace {

// The room of the fixture with surface flags on the floor, a thin slab hanging in it, an
// area-portal brush, and an inline mover (a bar along +x).
const std::string kTraceRoom = R"(
brush -16 -16 -16 272 272 0 surface=0x40
brush -16 -16 128 272 272 144
brush -16 -16 0 0 272 128
brush 256 -16 0 272 272 128
brush 0 -16 0 256 0 128
brush 0 256 0 256 272 128
brush 180 20 60 240 80 62 contents=0x20
portal 20 200 0 60 240 100
region 0 0 0 256 256 128 cluster=0 area=0
brush 0 -4 -4 64 4 4 model=1 contents=0x10
)";

float F(double v) {
	return (float)v;
}

TEST(CollisionTrace, PointAndBoxStopAtTheClipEpsilon) {
	MustLoad(WriteMap("traceroom", kTraceRoom));
	// A point falling onto the floor: d1 = 64, d2 = -64.
	const vec3_t s = {128, 128, 64}, e = {128, 128, -64};
	trace_t tr = Trace(s, e, nullptr, nullptr);
	EXPECT_EQ(tr.fraction, F((64 - 0.125) / 128));
	EXPECT_FLOAT_EQ(tr.endpos[2], 0.125f);
	EXPECT_EQ(tr.plane.normal[2], 1);
	EXPECT_EQ(tr.plane.dist, 0);
	EXPECT_EQ(tr.plane.type, PLANE_Z);
	EXPECT_EQ(tr.surfaceFlags, 0x40);
	EXPECT_EQ(tr.contents, CONTENTS_SOLID);
	EXPECT_FALSE(tr.startsolid);

	// A player box is swept centred 4 higher with half-extents (16, 16, 28); endpos still
	// follows the caller's points: the box's bottom stops 0.125 above the floor.
	const vec3_t mins = {-16, -16, -24}, maxs = {16, 16, 32};
	const vec3_t bs = {128, 128, 64}, be = {128, 128, -100};
	tr = Trace(bs, be, mins, maxs);
	EXPECT_EQ(tr.fraction, F((40 - 0.125) / 164));
	EXPECT_FLOAT_EQ(tr.endpos[2] + mins[2], 0.125f);
	EXPECT_EQ(tr.surfaceFlags, 0x40);

	// Sideways into the +X wall (x = 256): the box's side stops 0.125 short.
	const vec3_t ws = {128, 128, 64}, we = {400, 128, 64};
	tr = Trace(ws, we, mins, maxs);
	EXPECT_EQ(tr.fraction, F((256 - 16 - 128 - 0.125) / 272));
	EXPECT_EQ(tr.plane.normal[0], -1);
	EXPECT_EQ(tr.plane.dist, -256);
	EXPECT_EQ(tr.plane.type, PLANE_NON_AXIAL);
	EXPECT_EQ(tr.plane.signbits, 1);

	// The thin slab (z 60..62) is not tunnelled through, from above or below.
	const vec3_t above = {200, 50, 100}, below = {200, 50, 20};
	tr = Trace(above, below, nullptr, nullptr);
	EXPECT_EQ(tr.fraction, F((38 - 0.125) / 80));
	EXPECT_EQ(tr.contents, 0x20);
	tr = Trace(below, above, nullptr, nullptr);
	EXPECT_EQ(tr.fraction, F((40 - 0.125) / 80));
	EXPECT_EQ(tr.plane.normal[2], -1);
	// A sweep that ends exactly where the clip epsilon would stop it still hits.
	const vec3_t skim = {200, 50, 62.125f};
	tr = Trace(above, skim, nullptr, nullptr);
	EXPECT_EQ(tr.fraction, 1);
}

TEST(CollisionTrace, SolidStartsPositionTestsAndMasks) {
	MustLoad(WriteMap("traceroom", kTraceRoom));
	const vec3_t mins = {-16, -16, -24}, maxs = {16, 16, 32};
	// Starts in the floor, ends in the open: start-solid only.
	const vec3_t low = {128, 128, 10}, high = {128, 128, 60};
	trace_t tr = Trace(low, high, mins, maxs);
	EXPECT_TRUE(tr.startsolid);
	EXPECT_FALSE(tr.allsolid);
	// Inside the wall from start to end: all-solid, fraction 0, the wall's contents.
	const vec3_t w1 = {264, 50, 50}, w2 = {264, 60, 50};
	tr = Trace(w1, w2, nullptr, nullptr);
	EXPECT_TRUE(tr.allsolid && tr.startsolid);
	EXPECT_EQ(tr.fraction, 0);
	EXPECT_EQ(tr.contents, CONTENTS_SOLID);

	// Position tests: in the open, overlapping the wall, touching only by the epsilon.
	struct Position {
		vec3_t at;
		bool solid;
	};
	const Position positions[] = {
	    {{128, 128, 64}, false}, {{250, 128, 64}, true}, {{128, 128, 24}, true}, {{128, 128, 24.5f}, false}};
	for (const Position &p : positions) {
		SCOPED_TRACE(p.at[0] + p.at[2]);
		tr = Trace(p.at, p.at, mins, maxs);
		EXPECT_EQ(tr.startsolid, p.solid);
		EXPECT_EQ(tr.allsolid, p.solid);
		EXPECT_EQ(tr.fraction, p.solid ? 0 : 1);
		EXPECT_TRUE(VectorCompare(tr.endpos, p.at));
	}

	// The portal brush blocks only what asks for its contents.
	const vec3_t p1 = {40, 150, 50}, p2 = {40, 300, 50};
	tr = Trace(p1, p2, nullptr, nullptr, 0, CONTENTS_SOLID);
	EXPECT_EQ(tr.fraction, F((256 - 150 - 0.125) / 150));
	tr = Trace(p1, p2, nullptr, nullptr, 0, 0x8000);
	EXPECT_EQ(tr.fraction, F((50 - 0.125) / 150));
	EXPECT_EQ(tr.contents, 0x8000);
	tr = Trace(p1, p2, nullptr, nullptr, 0, 0);
	EXPECT_EQ(tr.fraction, 1);
	EXPECT_TRUE(VectorCompare(tr.endpos, p2));
}

TEST(CollisionTrace, CapsuleIsNarrowerThanAWideBox) {
	MustLoad(WriteMap("traceroom", kTraceRoom));
	// Half-extents (10, 30, 30): the capsule's radius is 10 on every horizontal axis.
	const vec3_t mins = {-10, -30, -30}, maxs = {10, 30, 30};
	const vec3_t s = {128, 128, 64}, e = {128, 300, 64};
	trace_t box = Trace(s, e, mins, maxs);
	trace_t capsule = Trace(s, e, mins, maxs, 0, -1, 1);
	EXPECT_EQ(box.fraction, F((256 - 30 - 128 - 0.125) / 172));
	EXPECT_EQ(capsule.fraction, F((256 - 10 - 128 - 0.125) / 172));
	EXPECT_EQ(capsule.plane.normal[1], -1);
	// Vertically the capsule reaches as far as the box: its lower sphere's bottom.
	const vec3_t down = {128, 128, -64};
	capsule = Trace(s, down, mins, maxs, 0, -1, 1);
	EXPECT_EQ(capsule.fraction, F((64 - 30 - 0.125) / 128));
	// A capsule thinner on Y than its radius still reaches the radius there: the tree walk
	// must visit the wall's leaves (y < 0) although the box would stay 2 clear of them.
	const vec3_t thin0 = {-10, -2, -30}, thin1 = {10, 2, 30};
	const vec3_t ds = {50, 20, 64}, de = {200, 4, 64};
	capsule = Trace(ds, de, thin0, thin1, 0, -1, 1);
	EXPECT_EQ(capsule.fraction, F((10 - 0.125) / 16));
	EXPECT_EQ(capsule.plane.normal[1], 1);
	EXPECT_EQ(Trace(ds, de, thin0, thin1).fraction, 1);  // the box passes
	// A capsule position test against the floor.
	const vec3_t touching = {128, 128, 29};
	EXPECT_TRUE(Trace(touching, touching, mins, maxs, 0, -1, 1).allsolid);
}

TEST(CollisionTrace, TemporaryBoxAndTransformedModels) {
	MustLoad(WriteMap("traceroom", kTraceRoom));
	const vec3_t bmins = {-10, -10, -10}, bmaxs = {10, 10, 10};
	ASSERT_EQ(CM_TempBoxModel(bmins, bmaxs, 0), BOX_MODEL_HANDLE);
	const vec3_t s = {-50, 0, 0}, e = {50, 0, 0};
	trace_t tr = Trace(s, e, nullptr, nullptr, BOX_MODEL_HANDLE);
	EXPECT_EQ(tr.fraction, F((40 - 0.125) / 100));
	EXPECT_EQ(tr.plane.normal[0], -1);
	EXPECT_EQ(tr.plane.dist, 10);
	EXPECT_EQ(tr.plane.type, PLANE_NON_AXIAL);
	EXPECT_EQ(tr.contents, CONTENTS_BODY);
	tr = Trace(s, s, nullptr, nullptr, BOX_MODEL_HANDLE);
	EXPECT_FALSE(tr.startsolid);
	tr = Trace(vec3_origin, vec3_origin, nullptr, nullptr, BOX_MODEL_HANDLE);
	EXPECT_TRUE(tr.allsolid);

	// The bar (x 0..64, y and z -4..4) at (100, 100, 50) turned by yaw 90 runs along +y;
	// a point moving -x at y = 130 meets its side at x = 104 with a world normal +x.
	const vec3_t origin = {100, 100, 50}, yaw90 = {0, 90, 0};
	const vec3_t ts = {150, 130, 50}, te = {50, 130, 50};
	trace_t tt;
	CM_TransformedBoxTrace(&tt, ts, te, nullptr, nullptr, 1, -1, origin, yaw90, 0);
	EXPECT_NEAR(tt.fraction, (46 - 0.125) / 100, 1e-5);
	EXPECT_NEAR(tt.plane.normal[0], 1, 1e-5);
	EXPECT_NEAR(tt.plane.normal[1], 0, 1e-5);
	EXPECT_NEAR(tt.endpos[0], 104.125, 1e-3);
	EXPECT_EQ(tt.contents, 0x10);
	// Unturned, the same sweep passes beside the bar (it ends at y = 4).
	CM_TransformedBoxTrace(&tt, ts, te, nullptr, nullptr, 1, -1, origin, vec3_origin, 0);
	EXPECT_EQ(tt.fraction, 1);
	EXPECT_TRUE(VectorCompare(tt.endpos, te));
	// Moved only: a box trace along the bar's length hits its -x end.
	const vec3_t mins = {-2, -2, -2}, maxs = {2, 2, 2};
	const vec3_t ls = {50, 100, 50}, le = {150, 100, 50};
	CM_TransformedBoxTrace(&tt, ls, le, mins, maxs, 1, -1, origin, vec3_origin, 0);
	EXPECT_EQ(tt.fraction, F((48 - 0.125) / 100));
	EXPECT_EQ(tt.plane.normal[0], -1);
}

TEST(CollisionTrace, CountersCountSweepsBrushesAndPoints) {
	MustLoad(WriteMap("traceroom", kTraceRoom));
	c_traces = c_brush_traces = c_patch_traces = c_pointcontents = 0;
	const vec3_t s = {128, 128, 64}, e = {128, 128, -64};
	Trace(s, e, nullptr, nullptr);
	CM_PointContents(s, 0);
	EXPECT_EQ(c_traces, 1);
	EXPECT_EQ(c_brush_traces, 1);  // the floor, once, through however many leaves
	EXPECT_EQ(c_pointcontents, 1);
	EXPECT_EQ(c_patch_traces, 0);
}

// ---- Properties over random traces ---------------------------------------------------------

// Random integer boxes in a 512 cube, each both in the world and in inline model 1, so
// that the tree's answer can be checked against a sweep of every brush.
std::string RandomMap(unsigned seed, int count) {
	std::mt19937 rng(seed);
	std::uniform_int_distribution<int> pos(0, 480), size(4, 64);
	std::string world, model;
	for (int i = 0; i < count; i++) {
		const int x = pos(rng), y = pos(rng), z = pos(rng);
		const std::string box = std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " " +
		                        std::to_string(x + size(rng)) + " " + std::to_string(y + size(rng)) + " " +
		                        std::to_string(z + size(rng));
		world += "brush " + box + "\n";
		model += "brush " + box + " model=1\n";
	}
	return world + model;
}

TEST(CollisionTrace, RandomTracesKeepTheirProperties) {
	MustLoad(WriteMap("random", RandomMap(7, 60)));
	std::mt19937 rng(11);
	int hits = 0;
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
		hits++;
		// The end position is outside, and sliding from it along the plane hit does not
		// meet that plane again.
		const trace_t there = Trace(tr.endpos, tr.endpos, mins, maxs, 0, -1, capsule);
		ASSERT_FALSE(there.startsolid);
		vec3_t rest, slide;
		VectorSubtract(e, tr.endpos, rest);
		VectorMA(rest, -DotProduct(rest, tr.plane.normal), tr.plane.normal, rest);
		VectorAdd(tr.endpos, rest, slide);
		const trace_t again = Trace(tr.endpos, slide, mins, maxs, 0, -1, capsule);
		ASSERT_FALSE(again.startsolid);
		if (again.fraction < 1)
			ASSERT_FALSE(SamePlane(again.plane, tr.plane));
	}
	EXPECT_GT(hits, 300);
}

TEST(CollisionTrace, PointTracesAgreeWithSampledPoints) {
	MustLoad(WriteMap("random", RandomMap(23, 40)));
	std::mt19937 rng(5);
	std::uniform_real_distribution<float> coord(-20, 540);
	constexpr int kSamples = 4000;
	for (int n = 0; n < 200; n++) {
		vec3_t s, e, d;
		for (int i = 0; i < 3; i++) {
			s[i] = coord(rng);
			e[i] = coord(rng);
		}
		if (CM_PointContents(s, 0))
			continue;  // the oracle starts in the open
		SCOPED_TRACE(testing::Message() << "trace " << n);
		const trace_t tr = Trace(s, e, nullptr, nullptr);
		VectorSubtract(e, s, d);
		const float length = VectorLength(d);
		// The first sample inside a brush.
		float first = 2;
		for (int k = 0; k <= kSamples; k++) {
			vec3_t p;
			const float t = (float)k / kSamples;
			VectorMA(s, t, d, p);
			if (CM_PointContents(p, 0)) {
				first = t;
				break;
			}
		}
		const float step = 1.0f / kSamples;
		if (tr.fraction == 1) {
			ASSERT_EQ(first, 2) << "a miss, but a sample at " << first << " is inside";
			continue;
		}
		// No sample before the hit is inside; the first inside one lies within the clip
		// epsilon (measured along the plane's normal) plus a sample step behind it.
		ASSERT_GE(first + step, tr.fraction);
		const float along = std::fabs(DotProduct(d, tr.plane.normal)) / length;
		ASSERT_LE((first - tr.fraction) * length * along, SURFACE_CLIP_EPSILON + step * length + 1e-3f);
	}
}

// What a subtree holds, gathered bottom-up, and the check of the node's bounds against it.
struct Below {
	std::vector<const clipBrush_t *> brushes;
	bool open = false;  // a patch, or a brush whose bounds are not numbers
};

void CheckNodeBounds(int num, Below *below, int *bounded, int *unbounded) {
	if (num < 0) {
		const clipLeaf_t &leaf = cm.leafs[-1 - num];
		for (int k = 0; k < leaf.numLeafBrushes; k++) {
			const clipBrush_t *b = &cm.brushes[cm.leafbrushes[leaf.firstLeafBrush + k]];
			below->brushes.push_back(b);
			for (int i = 0; i < 3; i++)
				if (std::isnan(b->bounds[0][i]) || std::isnan(b->bounds[1][i]))
					below->open = true;
		}
		for (int k = 0; k < leaf.numLeafSurfaces; k++)
			if (cm.surfaces[cm.leafsurfaces[leaf.firstLeafSurface + k]])
				below->open = true;
		return;
	}
	const clipNode_t &node = cm.nodes[num];
	Below mine;
	CheckNodeBounds(node.children[0], &mine, bounded, unbounded);
	CheckNodeBounds(node.children[1], &mine, bounded, unbounded);
	below->brushes.insert(below->brushes.end(), mine.brushes.begin(), mine.brushes.end());
	below->open |= mine.open;
	if (mine.open) {
		(*unbounded)++;
		for (int i = 0; i < 3; i++) {
			ASSERT_EQ(node.bounds[0][i], -INFINITY) << "node " << num;
			ASSERT_EQ(node.bounds[1][i], INFINITY) << "node " << num;
		}
		return;
	}
	(*bounded)++;
	for (const clipBrush_t *b : mine.brushes)
		for (int i = 0; i < 3; i++) {
			ASSERT_LE(node.bounds[0][i], b->bounds[0][i] - BOUNDS_EPSILON) << "node " << num;
			ASSERT_GE(node.bounds[1][i], b->bounds[1][i] + BOUNDS_EPSILON) << "node " << num;
		}
}

// A trace leaves out a branch whose bounds its own do not meet: they must hold every brush
// below, and stop nothing where a patch (counted before its bounds are tested) or a brush
// with bounds that are not numbers (which every bounds test lets through) lies below.
TEST(CollisionTrace, NodeBoundsHoldEveryBrushBelow) {
	const std::string boxes = RandomMap(7, 60);
	MustLoad(WriteMap("bounded", boxes));
	// The plane of brush 0's +x side, given a distance that is not a number below.
	const int plane = (int)(cm.brushes[0].sides[1].plane - cm.planes);
	const struct {
		const char *name;
		std::string path;
		bool someOpen;
	} cases[] = {
	    {"boxes", WriteMap("bounded", boxes), false},
	    {"a patch", WriteMap("patched", boxes + "patch 3 3 100 100 200 200 50\n"), true},
	    {"a brush without numbers", WriteMap("nan", boxes, {"--float", "2", std::to_string(plane), "3", "nan"}), true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		MustLoad(c.path);
		Below below;
		int bounded = 0, unbounded = 0;
		CheckNodeBounds(0, &below, &bounded, &unbounded);
		if (HasFatalFailure())
			return;
		EXPECT_GT(bounded, 0);
		EXPECT_EQ(unbounded > 0, c.someOpen);
	}
}

}  // namespace

namespace {

TEST(CollisionTrace, BrushWithoutSidesIsKeptAndPassedThrough) {
	// The floor (brush 0) loses its sides: the map loads, and nothing meets the floor.
	MustLoad(WriteMap("nosides", kTraceRoom, {"--int", "8", "0", "1", "0"}));
	EXPECT_EQ(cm.brushes[0].numsides, 0);
	const vec3_t s = {128, 128, 64}, e = {128, 128, -10}, inFloor = {128, 128, -8};
	const trace_t tr = Trace(s, e, nullptr, nullptr);
	EXPECT_EQ(tr.fraction, 1);
	EXPECT_EQ(CM_PointContents(inFloor, 0), 0);
	EXPECT_FALSE(Trace(inFloor, inFloor, nullptr, nullptr).startsolid);
	clipBrush_t *list[4];
	const vec3_t b0 = {100, 100, -10}, b1 = {110, 110, -5};
	EXPECT_EQ(CM_BoxBrushes(b0, b1, list, 4), 0);
}

}  // namespace

namespace {

// The bar of model 1 turned and moved by CM_TransformedBoxTrace must block exactly where
// the same bar, written already turned into the world, does.
TEST(CollisionTrace, TransformedTracesMatchTheTurnedGeometry) {
	struct Turn {
		vec3_t angles;
		const char *world;  // the bar (0 -4 -2 .. 64 12 6) turned and moved to (100, 100, 50)
	};
	// Model x runs along forward, y along left (-right), z along up.
	const Turn turns[] = {
	    {{0, 90, 0}, "brush 88 100 48 104 164 56\n"},
	    {{90, 0, 0}, "brush 98 96 -14 106 112 50\n"},
	    {{0, 180, 0}, "brush 36 88 48 100 104 56\n"},
	};
	const vec3_t origin = {100, 100, 50};
	for (const Turn &t : turns) {
		SCOPED_TRACE(t.world);
		MustLoad(WriteMap("turned", std::string(t.world) + "brush 0 -4 -2 64 12 6 model=1\n"));
		// From anywhere around to near the bar, so that most sweeps meet it.
		float box[6];
		ASSERT_EQ(sscanf(t.world, "brush %f %f %f %f %f %f", &box[0], &box[1], &box[2], &box[3], &box[4], &box[5]), 6);
		std::mt19937 rng(3);
		std::uniform_real_distribution<float> coord(0, 200), height(-30, 130), unit(-0.2f, 1.2f);
		int hits = 0;
		for (int n = 0; n < 400; n++) {
			const vec3_t s = {coord(rng), coord(rng), height(rng)};
			vec3_t e;
			for (int i = 0; i < 3; i++)
				e[i] = box[i] + unit(rng) * (box[i + 3] - box[i]);
			const trace_t world = Trace(s, e, nullptr, nullptr);
			trace_t moved;
			CM_TransformedBoxTrace(&moved, s, e, nullptr, nullptr, 1, -1, origin, t.angles, 0);
			ASSERT_NEAR(moved.fraction, world.fraction, 1e-4) << "trace " << n;
			ASSERT_EQ(moved.startsolid, world.startsolid) << "trace " << n;
			if (world.fraction < 1 && !world.startsolid) {
				hits++;
				for (int i = 0; i < 3; i++)
					ASSERT_NEAR(moved.plane.normal[i], world.plane.normal[i], 1e-5) << "trace " << n;
			}
		}
		EXPECT_GT(hits, 100);
	}
}

}  // namespace
