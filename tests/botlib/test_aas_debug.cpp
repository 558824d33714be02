// Navigation debug drawing against the recording import's debug slots: the line pool (1024
// slots, the 1025th line dropped, slots reused after clearing, a full host table dropping
// the drawing at once), permanent lines, crosses, boxes, plane crosses, arrows, faces and
// areas as lines and polygons with their colours, the polygon table's 8192 slots, the
// messages for bad face, edge and area numbers, reachabilities with their predicted paths
// and run-up crosses, the reachabilities of an area shown in turn, and the flood of a cluster.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "botlib/be_aas.h"
#include "botlib/be_aas_debug.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_sample.h"
#include "nav_world.h"

namespace {

using bltest::DebugDraw;
using navtest::NavWorld;

std::vector<DebugDraw> Drawn(const char *what) {
	std::vector<DebugDraw> out;
	for (const DebugDraw &d : bltest::rec.drawn)
		if (d.what == what)
			out.push_back(d);
	return out;
}

std::vector<int> Colours(const std::vector<DebugDraw> &drawn) {
	std::vector<int> colours;
	for (const DebugDraw &d : drawn)
		colours.push_back(d.color);
	return colours;
}

// A line as its two ends, the lower end first, for comparing sets of lines.
std::vector<float> Segment(const DebugDraw &d) {
	std::vector<float> a(d.points.begin(), d.points.begin() + 3), b(d.points.begin() + 3, d.points.end());
	if (b < a)
		std::swap(a, b);
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

const aas_face_t &Face(int facenum) {
	return aasworld.faces[facenum];
}

// The first face of the area with a ground flag, and its number.
int GroundFace(int area) {
	const aas_area_t &a = aasworld.areas[area];
	for (int i = 0; i < a.numfaces; i++) {
		const int f = std::abs(aasworld.faceindex[a.firstface + i]);
		if (Face(f).faceflags & FACE_GROUND)
			return f;
	}
	return 0;
}

TEST_F(NavWorld, TheLinePoolHolds1024Lines) {
	Start(navtest::kTwoRooms);
	vec3_t a = {0, 0, 0}, b = {10, 0, 0};
	for (int i = 0; i < 1025; i++)
		AAS_DebugLine(a, b, 1 + i % 5);
	EXPECT_EQ(Drawn("create").size(), 1024u);
	const std::vector<DebugDraw> shown = Drawn("show");
	ASSERT_EQ(shown.size(), 1024u);
	EXPECT_EQ(shown[3].color, 4);
	EXPECT_EQ(shown[3].points, (std::vector<float>{0, 0, 0, 10, 0, 0}));
	// Clearing deletes every line; the slots then get new lines.
	bltest::rec.clear();
	AAS_ClearShownDebugLines();
	EXPECT_EQ(Drawn("delete").size(), 1024u);
	AAS_DebugLine(a, b, 2);
	ASSERT_EQ(Drawn("create").size(), 1u);
	EXPECT_EQ(Drawn("create")[0].id, 1025);
	EXPECT_EQ(Drawn("show")[0].id, 1025);
	// A permanent line is not the pool's: clearing leaves it.
	bltest::rec.clear();
	AAS_PermanentLine(a, b, 3);
	AAS_ClearShownDebugLines();
	EXPECT_EQ(Drawn("create").size(), 1u);
	EXPECT_EQ(Colours(Drawn("show")), (std::vector<int>{3}));
	ASSERT_EQ(Drawn("delete").size(), 1u);
	EXPECT_EQ(Drawn("delete")[0].id, 1025);
}

TEST_F(NavWorld, AFullHostTableDropsTheDrawing) {
	Start(navtest::kTwoRooms);
	bltest::rec.debugEntries = 2;
	vec3_t a = {0, 0, 0}, b = {0, 0, 10};
	for (int i = 0; i < 5; i++)
		AAS_DebugLine(a, b, 1);
	AAS_PermanentLine(a, b, 1);
	vec3_t tri[3] = {{0, 0, 0}, {8, 0, 0}, {0, 8, 0}};
	AAS_ShowPolygon(2, 3, tri);
	// Two lines shown; every further drawing asks the host once and shows nothing (no line
	// number 0 is ever shown).
	EXPECT_EQ(Drawn("show").size(), 2u);
	for (const DebugDraw &d : Drawn("show"))
		EXPECT_NE(d.id, 0);
	EXPECT_EQ(Drawn("create").size(), 6u);
	// Cleared, the pool's lines give their entries back and a polygon fits again.
	AAS_ClearShownDebugLines();
	AAS_ShowPolygon(2, 3, tri);
	EXPECT_EQ(Drawn("polygon").back().id, 3);
	AAS_ClearShownPolygons();
	EXPECT_EQ(Drawn("unpolygon").size(), 1u);
}

TEST_F(NavWorld, ThePolygonTableHolds8192) {
	Start(navtest::kTwoRooms);
	vec3_t tri[3] = {{0, 0, 0}, {8, 0, 0}, {0, 8, 0}};
	for (int i = 0; i < 8193; i++)
		AAS_ShowPolygon(4, 3, tri);
	const std::vector<DebugDraw> polygons = Drawn("polygon");
	ASSERT_EQ(polygons.size(), 8192u);
	EXPECT_EQ(polygons[0].color, 4);
	EXPECT_EQ(polygons[0].points, (std::vector<float>{0, 0, 0, 8, 0, 0, 0, 8, 0}));
	AAS_ClearShownPolygons();
	EXPECT_EQ(Drawn("unpolygon").size(), 8192u);
	AAS_ShowPolygon(4, 3, tri);
	EXPECT_EQ(Drawn("polygon").size(), 8193u);
}

TEST_F(NavWorld, CrossesBoxesAndArrows) {
	Start(navtest::kTwoRooms);
	vec3_t p = {10, 20, 30};
	AAS_DrawCross(p, 4, 3);
	std::vector<DebugDraw> shown = Drawn("show");
	ASSERT_EQ(shown.size(), 3u);
	EXPECT_EQ(shown[0].points, (std::vector<float>{14, 20, 30, 6, 20, 30}));
	EXPECT_EQ(shown[1].points, (std::vector<float>{10, 24, 30, 10, 16, 30}));
	EXPECT_EQ(shown[2].points, (std::vector<float>{10, 20, 34, 10, 20, 26}));
	EXPECT_EQ(Colours(shown), (std::vector<int>{3, 3, 3}));
	// The permanent cross draws each line twice: on a slot and as a permanent line.
	AAS_ClearShownDebugLines();
	bltest::rec.clear();
	AAS_DrawPermanentCross(p, 4, 2);
	shown = Drawn("show");
	ASSERT_EQ(shown.size(), 6u);
	EXPECT_EQ(shown[0].points, shown[1].points);
	AAS_ClearShownDebugLines();
	EXPECT_EQ(Drawn("delete").size(), 3u);

	// The box's twelve edges, colour 1.
	bltest::rec.clear();
	vec3_t mins = {-1, -2, -3}, maxs = {1, 2, 3};
	AAS_ShowBoundingBox(p, mins, maxs);
	shown = Drawn("show");
	ASSERT_EQ(shown.size(), 12u);
	std::set<std::vector<float>> edges;
	for (const DebugDraw &d : shown) {
		EXPECT_EQ(d.color, 1);
		edges.insert(Segment(d));
	}
	std::set<std::vector<float>> expected;
	for (int axis = 0; axis < 3; axis++)
		for (int c = 0; c < 4; c++) {
			std::vector<float> lo(3), hi(3);
			const int u = (axis + 1) % 3, v = (axis + 2) % 3;
			lo[axis] = p[axis] + mins[axis];
			hi[axis] = p[axis] + maxs[axis];
			lo[u] = hi[u] = p[u] + ((c & 1) ? maxs[u] : mins[u]);
			lo[v] = hi[v] = p[v] + ((c & 2) ? maxs[v] : mins[v]);
			lo.insert(lo.end(), hi.begin(), hi.end());
			expected.insert(lo);
		}
	EXPECT_EQ(edges, expected);

	// An arrow: the shaft, then two strokes from its end back 6 and 6 to either side,
	// horizontally; for an upright arrow the side is x.
	AAS_ClearShownDebugLines();
	bltest::rec.clear();
	vec3_t start = {0, 0, 0}, east = {100, 0, 0}, up = {0, 0, 50};
	AAS_DrawArrow(start, east, 3, 4);
	AAS_DrawArrow(start, up, 1, 2);
	shown = Drawn("show");
	ASSERT_EQ(shown.size(), 6u);
	EXPECT_EQ(Colours(shown), (std::vector<int>{3, 4, 4, 1, 2, 2}));
	EXPECT_EQ(shown[0].points, (std::vector<float>{0, 0, 0, 100, 0, 0}));
	EXPECT_EQ(shown[1].points, (std::vector<float>{100, 0, 0, 94, -6, 0}));
	EXPECT_EQ(shown[2].points, (std::vector<float>{100, 0, 0, 94, 6, 0}));
	EXPECT_EQ(shown[4].points, (std::vector<float>{0, 0, 50, 6, 0, 44}));
	EXPECT_EQ(shown[5].points, (std::vector<float>{0, 0, 50, -6, 0, 44}));
}

TEST_F(NavWorld, PlaneCrossesLieInTheirPlanes) {
	Start(navtest::kTwoRooms);
	const struct {
		float normal[3], dist;
		int type;
	} planes[] = {
	    {{0, 0, 1}, 24, 2},       // a floor
	    {{0.6f, 0, 0.8f}, 40, 5}, // a slope, mostly along z
	    {{1, 0, 0}, 100, -3},     // a type out of range reads as its axis, mod 3
	};
	for (const auto &pl : planes) {
		bltest::rec.clear();
		AAS_ClearShownDebugLines();
		vec3_t p = {10, 20, 30}, n = {pl.normal[0], pl.normal[1], pl.normal[2]};
		AAS_DrawPlaneCross(p, n, pl.dist, pl.type, 5);
		const std::vector<DebugDraw> shown = Drawn("show");
		ASSERT_EQ(shown.size(), 2u) << pl.type;
		for (const DebugDraw &d : shown) {
			EXPECT_EQ(d.color, 5);
			for (int end = 0; end < 2; end++) {
				const float *q = &d.points[3 * end];
				EXPECT_NEAR(q[0] * n[0] + q[1] * n[1] + q[2] * n[2], pl.dist, 1e-3) << pl.type;
			}
		}
		// Each is 12 long on the two other axes, one rising and one falling.
		const int w = ((pl.type % 3) + 3) % 3, u = (w + 1) % 3, v = (w + 2) % 3;
		EXPECT_EQ(shown[0].points[3 + u] - shown[0].points[u], 12);
		EXPECT_EQ(shown[0].points[3 + v] - shown[0].points[v], 12);
		EXPECT_EQ(shown[1].points[3 + u] - shown[1].points[u], -12);
		EXPECT_EQ(shown[1].points[3 + v] - shown[1].points[v], 12);
	}
}

TEST_F(NavWorld, FacesAndAreas) {
	Start(navtest::kTwoRooms);
	const int area = At(64, 64, 40);
	const int facenum = GroundFace(area);
	ASSERT_GT(facenum, 0);
	const aas_face_t &face = Face(facenum);
	ASSERT_EQ(face.numedges, 4);
	// The face: its edges in colours 1 to 4, then the normal, 20 up from the first edge's
	// first vertex.
	AAS_ShowFace(facenum);
	std::vector<DebugDraw> shown = Drawn("show");
	ASSERT_EQ(shown.size(), 5u);
	EXPECT_EQ(Colours(shown), (std::vector<int>{1, 2, 3, 4, 1}));
	const float *v0 = aasworld.vertexes[aasworld.edges[std::abs(aasworld.edgeindex[face.firstedge])].v[0]];
	EXPECT_EQ(shown[4].points, (std::vector<float>{v0[0], v0[1], v0[2], v0[0], v0[1], v0[2] + 20}));

	// As a polygon: the corner each edge starts from, in order, or reversed when flipped.
	AAS_ClearShownDebugLines();
	bltest::rec.clear();
	AAS_ShowFacePolygon(facenum, 2, 0);
	AAS_ShowFacePolygon(facenum, 3, 1);
	std::vector<DebugDraw> polygons = Drawn("polygon");
	ASSERT_EQ(polygons.size(), 2u);
	std::vector<float> corners;
	for (int i = 0; i < 4; i++) {
		const int entry = aasworld.edgeindex[face.firstedge + i];
		const float *c = aasworld.vertexes[aasworld.edges[std::abs(entry)].v[entry < 0]];
		corners.insert(corners.end(), c, c + 3);
	}
	EXPECT_EQ(polygons[0].points, corners);
	EXPECT_EQ(polygons[0].color, 2);
	std::vector<float> reversed;
	for (int i = 3; i >= 0; i--)
		reversed.insert(reversed.end(), corners.begin() + 3 * i, corners.begin() + 3 * i + 3);
	EXPECT_EQ(polygons[1].points, reversed);

	// The area's edges, each once, in colours 1, 3, 2, 4 over and over: a box has 12; its
	// ground faces alone have 4.
	AAS_ClearShownPolygons();
	bltest::rec.clear();
	AAS_ShowArea(area, 0);
	shown = Drawn("show");
	std::set<std::vector<float>> distinct;
	for (const DebugDraw &d : shown)
		distinct.insert(Segment(d));
	EXPECT_EQ(distinct.size(), shown.size());
	EXPECT_GE(shown.size(), 12u);
	ASSERT_GE(shown.size(), 5u);
	EXPECT_EQ(Colours({shown.begin(), shown.begin() + 5}), (std::vector<int>{1, 3, 2, 4, 1}));
	AAS_ClearShownDebugLines();
	bltest::rec.clear();
	AAS_ShowArea(area, 1);
	EXPECT_EQ(Drawn("show").size(), 4u);

	// Every face of the area as a polygon, flipped where the area is the face's back.
	bltest::rec.clear();
	AAS_ShowAreaPolygons(area, 5, 0);
	polygons = Drawn("polygon");
	ASSERT_EQ((int)polygons.size(), aasworld.areas[area].numfaces);
	for (size_t i = 0; i < polygons.size(); i++) {
		const aas_face_t &f = Face(std::abs(aasworld.faceindex[aasworld.areas[area].firstface + (int)i]));
		// The polygon winds clockwise seen from the area: its normal points away from it,
		// which for the face's front area is against the face's plane.
		const float *p = polygons[i].points.data();
		vec3_t e1, e2, n;
		VectorSubtract(p + 3, p, e1);
		VectorSubtract(p + 6, p + 3, e2);
		CrossProduct(e1, e2, n);
		const float *plane = aasworld.planes[f.planenum].normal;
		EXPECT_EQ(DotProduct(n, plane) < 0, f.frontarea == area) << i;
	}
	AAS_ClearShownPolygons();
	bltest::rec.clear();
	AAS_ShowAreaPolygons(area, 5, 1);
	EXPECT_EQ(Drawn("polygon").size(), 1u);
}

TEST_F(NavWorld, BadNumbersPrintAndDrawNothingMore) {
	Start(navtest::kTwoRooms);
	const std::string faces = std::to_string(aasworld.numfaces), areas = std::to_string(aasworld.numareas);
	const struct {
		void (*draw)(int);
		int number;
		std::string message;
	} cases[] = {
	    {AAS_ShowFace, -1, "facenum -1 out of range\n"},
	    {AAS_ShowFace, aasworld.numfaces, "facenum " + faces + " out of range\n"},
	    {[](int f) { AAS_ShowFacePolygon(f, 1, 0); }, aasworld.numfaces, "facenum " + faces + " out of range\n"},
	    {[](int a) { AAS_ShowArea(a, 0); }, -1, "area -1 out of range [0, " + areas + "]\n"},
	    {[](int a) { AAS_ShowArea(a, 0); }, aasworld.numareas, "area " + areas + " out of range [0, " + areas + "]\n"},
	    {[](int a) { AAS_ShowAreaPolygons(a, 1, 0); }, aasworld.numareas,
	     "area " + areas + " out of range [0, " + areas + "]\n"},
	};
	for (const auto &c : cases) {
		bltest::rec.clear();
		c.draw(c.number);
		EXPECT_EQ(bltest::rec.printed(PRT_ERROR), c.message);
		EXPECT_TRUE(bltest::rec.drawn.empty()) << c.message;
	}
	// An edge number past the edges (a face record changed in memory): the edges before it
	// are drawn, then the message.
	const int facenum = GroundFace(At(64, 64, 40));
	const int saved = aasworld.edgeindex[Face(facenum).firstedge + 2];
	aasworld.edgeindex[Face(facenum).firstedge + 2] = -aasworld.numedges;
	bltest::rec.clear();
	AAS_ShowFace(facenum);
	EXPECT_EQ(bltest::rec.printed(PRT_ERROR), "edgenum " + std::to_string(aasworld.numedges) + " out of range\n");
	EXPECT_EQ(Drawn("show").size(), 2u);
	bltest::rec.clear();
	AAS_ShowFacePolygon(facenum, 1, 0);
	EXPECT_TRUE(Drawn("polygon").empty());
	aasworld.edgeindex[Face(facenum).firstedge + 2] = saved;
}

// A face of more edges than a polygon holds (one made in memory from the first 130 entries
// of the edge index) is shown as the outline of its edges, in the polygon's colour.
TEST_F(NavWorld, AFaceTooLargeForAPolygonIsOutlined) {
	Start(navtest::kStairsPool);
	ASSERT_GE(aasworld.edgeindexsize, 130);
	aas_face_t &face = aasworld.faces[1];
	const aas_face_t saved = face;
	face.firstedge = 0;
	face.numedges = 130;
	AAS_ShowFacePolygon(1, 4, 0);
	EXPECT_TRUE(Drawn("polygon").empty());
	const std::vector<DebugDraw> shown = Drawn("show");
	ASSERT_EQ(shown.size(), 130u);
	for (const DebugDraw &d : shown)
		EXPECT_EQ(d.color, 4);
	face.numedges = 128;
	bltest::rec.clear();
	AAS_ShowFacePolygon(1, 4, 0);
	ASSERT_EQ(Drawn("polygon").size(), 1u);
	EXPECT_EQ(Drawn("polygon")[0].points.size(), 3u * 128);
	face = saved;
}

TEST_F(NavWorld, ReachabilitiesShowTheirWay) {
	Start(navtest::kTwoRooms);
	aas_reachability_t walk;
	memset(&walk, 0, sizeof(walk));
	walk.areanum = At(400, 64, 40);
	walk.traveltype = TRAVEL_WALK;
	VectorSet(walk.start, 200, 64, 24);
	VectorSet(walk.end, 400, 64, 24);
	AAS_ShowReachability(&walk);
	// The destination's ground face in colour 5, then the arrow in 3 and 4, nothing more.
	ASSERT_EQ(Drawn("polygon").size(), 1u);
	EXPECT_EQ(Drawn("polygon")[0].color, 5);
	EXPECT_EQ(Colours(Drawn("show")), (std::vector<int>{3, 4, 4}));

	// A jump also replays its path (lines of colour 1 from the start) and marks where its
	// run-up starts with a cross of colour 3.
	AAS_ClearShownPolygons();
	AAS_ClearShownDebugLines();
	bltest::rec.clear();
	aas_reachability_t jump = walk;
	jump.traveltype = TRAVEL_JUMP;
	AAS_ShowReachability(&jump);
	const std::vector<DebugDraw> shown = Drawn("show");
	ASSERT_GT(shown.size(), 7u);
	EXPECT_EQ(Colours({shown.begin(), shown.begin() + 3}), (std::vector<int>{3, 4, 4}));
	EXPECT_EQ(shown[3].color, 1);
	EXPECT_EQ(std::vector<float>(shown[3].points.begin(), shown[3].points.begin() + 3),
	          (std::vector<float>{200, 64, 24.25f}));
	EXPECT_EQ(Colours({shown.end() - 3, shown.end()}), (std::vector<int>{3, 3, 3}));
	for (size_t i = 4; i + 3 < shown.size(); i++)
		EXPECT_EQ(shown[i].color, 1) << i;
	// A rocket jump asks the world how far its explosion is.
	bltest::rec.clear();
	aas_reachability_t rocket = walk;
	rocket.traveltype = TRAVEL_ROCKETJUMP;
	AAS_ShowReachability(&rocket);
	EXPECT_EQ(bltest::rec.tracePassent, 1);
	EXPECT_GT(Drawn("show").size(), 3u);
}

TEST_F(NavWorld, AnAreasReachabilitiesAreShownInTurn) {
	Start(navtest::kTwoRooms + "noclusters\nreach 64,64,40 400,64,40 walk 100\n"
	                           "reach 64,64,40 264,128,40 walk 50\nreach 64,64,40 264,128,80 crouch 60\n");
	const int area = At(64, 64, 40);
	const aas_areasettings_t &settings = aasworld.areasettings[area];
	ASSERT_EQ(settings.numreachableareas, 3);
	// The arrow's shaft (the first line of colour 3) tells which reachability is shown.
	auto shownReach = [&]() {
		int which = -1;
		for (const DebugDraw &d : Drawn("show")) {
			if (d.color != 3)
				continue;
			for (int r = 0; r < 3 && which < 0; r++) {
				const aas_reachability_t &reach = aasworld.reachability[settings.firstreachablearea + r];
				if (d.points == std::vector<float>{reach.start[0], reach.start[1], reach.start[2], reach.end[0],
				                                   reach.end[1], reach.end[2]})
					which = r;
			}
			break;
		}
		return which;
	};
	const struct {
		float time;
		int reach;
		bool changed;
	} steps[] = {{0, 0, true}, {1, 0, false}, {1.6f, 1, true}, {3.0f, 1, false}, {3.2f, 2, true}, {4.8f, 0, true}};
	for (const auto &s : steps) {
		be_->Export_BotLibStartFrame(s.time);
		AAS_ClearShownDebugLines();
		AAS_ClearShownPolygons();
		bltest::rec.clear();
		AAS_ShowReachableAreas(area);
		EXPECT_EQ(shownReach(), s.reach) << s.time;
		EXPECT_EQ(bltest::rec.printed(PRT_MESSAGE), s.changed ? "\n" : "") << s.time;
	}
}

TEST_F(NavWorld, TheFloodStaysInItsCluster) {
	Start(navtest::kClustered);
	vec3_t p = {64, 64, 40};
	const int cluster = aasworld.areasettings[At(64, 64, 40)].cluster;
	ASSERT_GT(cluster, 0);
	AAS_FloodAreas(p);
	// One polygon, colour 1, for each ground face of each of the cluster's areas, no more:
	// the doorway (the portals) and the other room are not entered.
	size_t expected = 0;
	for (int a = 1; a < aasworld.numareas; a++) {
		if (aasworld.areasettings[a].cluster != cluster)
			continue;
		for (int i = 0; i < aasworld.areas[a].numfaces; i++)
			expected += (Face(std::abs(aasworld.faceindex[aasworld.areas[a].firstface + i])).faceflags &
			             (FACE_GROUND | FACE_LADDER)) != 0;
	}
	const std::vector<DebugDraw> polygons = Drawn("polygon");
	EXPECT_GT(expected, 0u);
	EXPECT_EQ(polygons.size(), expected);
	for (const DebugDraw &d : polygons) {
		EXPECT_EQ(d.color, 1);
		for (size_t i = 0; i < d.points.size(); i += 3)
			EXPECT_LE(d.points[i], 256) << "a polygon beyond the first room";
	}
	// In solid nothing is flooded.
	bltest::rec.clear();
	vec3_t solid = {-100, -100, -100};
	AAS_FloodAreas(solid);
	EXPECT_TRUE(bltest::rec.drawn.empty());
}

}  // namespace
