// Area tests and area geometry, the area record, reachability counts and indexes, and the
// best area of an item, in the library itself on tool worlds, each value worked out by hand
// from the boxes the tool lists.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "botlib/be_aas.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_sample.h"
#include "nav_world.h"

namespace {

using navtest::NavWorld;

aas_face_t *FaceOf(int area, int i) {
	return &aasworld.faces[std::abs(aasworld.faceindex[aasworld.areas[area].firstface + i])];
}

TEST_F(NavWorld, VolumesAndFaceAreasAreTheBoxes) {
	Start(navtest::kStairsPool);
	ASSERT_GT(areas_.size(), 30u);
	for (const navtest::ToolArea &a : areas_) {
		SCOPED_TRACE(a.area);
		const double dx = a.hi[0] - a.lo[0], dy = a.hi[1] - a.lo[1], dz = a.hi[2] - a.lo[2];
		EXPECT_NEAR(AAS_AreaVolume(a.area), dx * dy * dz, 1e-5 * dx * dy * dz);
		// The faces cover the box's surface once.
		double surface = 0;
		for (int i = 0; i < aasworld.areas[a.area].numfaces; i++)
			surface += AAS_FaceArea(FaceOf(a.area, i));
		EXPECT_NEAR(surface, 2 * (dx * dy + dy * dz + dz * dx), 1e-3);
	}
	// Over the second step (x 177..241, y 15..241, from 56): the whole bottom stands on the
	// step; the crouching layer above stands on nothing.
	const int step = At(200, 128, 60);
	EXPECT_EQ(AAS_AreaGroundFaceArea(step), 64 * 226);
	EXPECT_EQ(AAS_AreaGroundFaceArea(At(300, 128, 80)), 94 * 226);  // over the third
	EXPECT_EQ(AAS_AreaGroundFaceArea(At(200, 128, 140)), 0);

	// The ground face under a point of the area, its centre and what it contains.
	vec3_t over = {200, 128, 56}, beside = {300, 128, 56}, edge = {241, 15, 56};
	aas_face_t *ground = AAS_AreaGroundFace(step, over);
	ASSERT_NE(ground, nullptr);
	EXPECT_EQ(AAS_AreaGroundFace(step, beside), nullptr);
	const int facenum = (int)(ground - aasworld.faces);
	vec3_t centre;
	AAS_FaceCenter(facenum, centre);
	EXPECT_EQ(std::vector<float>(centre, centre + 3), (std::vector<float>{209, 128, 56}));
	EXPECT_EQ(AAS_FaceArea(ground), 64 * 226);
	EXPECT_EQ(AAS_PointInsideFace(facenum, over, 0.01f), 1);
	EXPECT_EQ(AAS_PointInsideFace(facenum, edge, 0.01f), 1);
	EXPECT_EQ(AAS_PointInsideFace(facenum, beside, 0.01f), 0);
	vec3_t normal;
	float dist;
	AAS_FacePlane(facenum, normal, &dist);
	EXPECT_EQ(std::vector<float>(normal, normal + 3), (std::vector<float>{0, 0, 1}));
	EXPECT_EQ(dist, 56);

	// A box stopped by the second step's riser ends on the solid face below the step's top.
	vec3_t start = {150, 128, 50}, end = {300, 128, 50};
	aas_trace_t trace = AAS_TraceClientBBox(start, end, PRESENCE_NORMAL, -1);
	ASSERT_EQ(trace.lastarea, At(150, 128, 50));
	aas_face_t *endface = AAS_TraceEndFace(&trace);
	ASSERT_NE(endface, nullptr);
	EXPECT_EQ(endface->planenum >> 1, trace.planenum >> 1);
	EXPECT_TRUE(endface->faceflags & FACE_SOLID);
	AAS_FaceCenter((int)(endface - aasworld.faces), centre);
	EXPECT_EQ(std::vector<float>(centre, centre + 3), (std::vector<float>{177, 128, 48}));
	trace.startsolid = 1;
	EXPECT_EQ(AAS_TraceEndFace(&trace), nullptr);
}

TEST_F(NavWorld, AreaTestsReadTheirBits) {
	Start(navtest::kStairsPool);
	const int floor = At(64, 64, 40), pool = At(440, 128, 50), lava = At(344, 128, 30), crouch = At(200, 128, 140),
	          ladder = At(20, 200, 40), teleporter = At(450, 20, 30);
	const struct {
		const char *what;
		int (*test)(int);
		int area, answer;
	} cases[] = {
	    {"swim in the pool", AAS_AreaSwim, pool, 1},
	    {"swim on the floor", AAS_AreaSwim, floor, 0},
	    {"liquid in the lava", AAS_AreaLiquid, lava, 1},
	    {"lava", AAS_AreaLava, lava, AREACONTENTS_LAVA},
	    {"lava in the pool", AAS_AreaLava, pool, 0},
	    {"slime in the lava", AAS_AreaSlime, lava, 0},
	    {"grounded on the floor", AAS_AreaGrounded, floor, AREA_GROUNDED},
	    {"grounded under the ceiling", AAS_AreaGrounded, crouch, 0},
	    {"crouch under the ceiling", AAS_AreaCrouch, crouch, 1},
	    {"crouch on the floor", AAS_AreaCrouch, floor, 0},
	    {"ladder", AAS_AreaLadder, ladder, AREA_LADDER},
	    {"teleporter", AAS_AreaTeleporter, teleporter, AREACONTENTS_TELEPORTER},
	    {"jump pad in the teleporter", AAS_AreaJumpPad, teleporter, 0},
	    {"cluster portal", AAS_AreaClusterPortal, floor, 0},
	    {"do not enter", AAS_AreaDoNotEnter, floor, 0},
	};
	for (const auto &c : cases)
		EXPECT_EQ(c.test(c.area), c.answer) << c.what;

	aas_areainfo_t info;
	ASSERT_EQ(be_->AAS_AreaInfo(At(200, 128, 60), &info), 52);
	EXPECT_EQ(info.contents, 0);
	EXPECT_EQ(info.flags, AREA_GROUNDED);
	EXPECT_EQ(info.presencetype, PRESENCE_NORMAL | PRESENCE_CROUCH);
	EXPECT_EQ(info.cluster, 0);
	EXPECT_EQ(std::vector<float>(info.mins, info.mins + 3), (std::vector<float>{177, 15, 56}));
	EXPECT_EQ(std::vector<float>(info.maxs, info.maxs + 3), (std::vector<float>{241, 241, 128}));
	EXPECT_EQ(std::vector<float>(info.center, info.center + 3), (std::vector<float>{209, 128, 92}));
	ASSERT_EQ(be_->AAS_AreaInfo(pool, &info), 52);
	EXPECT_EQ(info.contents, AREACONTENTS_WATER);
	EXPECT_EQ(be_->AAS_AreaInfo(1, nullptr), 0);
	EXPECT_EQ(bltest::rec.printed(), "");
	const int count = aasworld.numareas;
	EXPECT_EQ(be_->AAS_AreaInfo(count, &info), 0);
	EXPECT_EQ(be_->AAS_AreaInfo(0, &info), 0);
	EXPECT_EQ(bltest::rec.printed(PRT_ERROR), "AAS_AreaInfo: areanum " + std::to_string(count) +
	                                              " out of range\nAAS_AreaInfo: areanum 0 out of range\n");
	bltest::rec.clear();
	EXPECT_EQ(AAS_AreaPresenceType(crouch), PRESENCE_CROUCH);
	EXPECT_EQ(AAS_AreaPresenceType(count), 0);
	EXPECT_EQ(AAS_AreaCluster(-1), 0);
	EXPECT_EQ(bltest::rec.printed(PRT_ERROR),
	          "AAS_AreaPresenceType: invalid area number\nAAS_AreaCluster: invalid area number\n");

	// The presence boxes; any other type is reported and gets the crouching box.
	vec3_t mins, maxs;
	bltest::rec.clear();
	be_->AAS_PresenceTypeBoundingBox(PRESENCE_NORMAL, mins, maxs);
	EXPECT_EQ(std::vector<float>(mins, mins + 3), (std::vector<float>{-15, -15, -24}));
	EXPECT_EQ(std::vector<float>(maxs, maxs + 3), (std::vector<float>{15, 15, 32}));
	be_->AAS_PresenceTypeBoundingBox(6, mins, maxs);
	EXPECT_EQ(std::vector<float>(maxs, maxs + 3), (std::vector<float>{15, 15, 8}));
	EXPECT_EQ(bltest::rec.printed(PRT_FATAL), "AAS_PresenceTypeBoundingBox: unknown presence type\n");
	be_->AAS_PresenceTypeBoundingBox(PRESENCE_CROUCH, nullptr, maxs);
}

TEST_F(NavWorld, ReachabilityCountsAndIndexes) {
	Start(navtest::kClustered);
	// The first room's area has its walk and its crouch into the doorway; the doorway's two
	// areas are the clusters' portals.
	const int room1 = At(64, 64, 40), room2 = At(400, 64, 40), door = At(264, 128, 40), top = At(264, 128, 80);
	EXPECT_EQ(be_->AAS_AreaReachability(room1), 2);
	EXPECT_EQ(be_->AAS_AreaReachability(door), 1);
	EXPECT_EQ(be_->AAS_AreaReachability(At(100, 200, 40)), 0);
	EXPECT_EQ(be_->AAS_AreaReachability(0), 0);
	EXPECT_EQ(bltest::rec.printed(), "");
	const int count = aasworld.numareas;
	EXPECT_EQ(be_->AAS_AreaReachability(count), 0);
	EXPECT_EQ(be_->AAS_AreaReachability(-1), 0);
	EXPECT_EQ(bltest::rec.printed(PRT_FATAL), "AAS_AreaReachability: areanum " + std::to_string(count) +
	                                              " out of range\nAAS_AreaReachability: areanum -1 out of range\n");
	EXPECT_EQ(AAS_AreaClusterPortal(door), AREACONTENTS_CLUSTERPORTAL);

	vec3_t p = {64, 64, 40};
	EXPECT_EQ(be_->AAS_PointReachabilityAreaIndex(p), 0);  // not initialised yet
	be_->Export_BotLibStartFrame(1);
	ASSERT_EQ(be_->AAS_Initialized(), 1);
	// Each cluster holds its room's area and the two portals, all with reachabilities:
	// 3 + 3. The tool numbers clusters in area order, so the second room's is cluster 1; it
	// numbers its area 0, then the portals in the order that area's ways reach them
	// (standing, then crouching), and the portals count in it, their front cluster.
	EXPECT_EQ(be_->AAS_PointReachabilityAreaIndex(nullptr), 6);
	EXPECT_EQ(be_->AAS_PointReachabilityAreaIndex(p), 3);  // cluster 2's first area
	vec3_t d = {264, 128, 40}, t = {264, 128, 80}, s = {64, 64, 10}, n = {100, 200, 40};
	EXPECT_EQ(be_->AAS_PointReachabilityAreaIndex(d), 1);
	EXPECT_EQ(be_->AAS_PointReachabilityAreaIndex(t), 2);
	EXPECT_EQ(be_->AAS_PointReachabilityAreaIndex(s), 0);  // solid
	EXPECT_EQ(be_->AAS_PointReachabilityAreaIndex(n), 0);  // an area without reachabilities
	EXPECT_NE(room2, top);
}

TEST_F(NavWorld, TheBestAreaOfAnItem) {
	vec3_t origin = {64, 64, 40}, mins = {-8, -8, -8}, maxs = {8, 8, 8}, goal;
	EXPECT_EQ(AAS_BestReachableArea(origin, mins, maxs, goal), 0);
	EXPECT_EQ(bltest::rec.printed(PRT_ERROR), "AAS_BestReachableArea: aas not loaded\n");
	Start(navtest::kTwoRooms);
	const struct {
		const char *what;
		float origin[3];
		float areaAt[3];
		float goal[3];
	} cases[] = {
	    // Dropped onto the floor (the origin space begins at 24): the trace stops 0.125
	    // before where it cut the floor's plane, itself 0.125 above it.
	    {"standing on the floor", {64, 64, 40}, {64, 64, 30}, {64, 64, 24.25f}},
	    {"30 above the floor", {64, 64, 54}, {64, 64, 30}, {64, 64, 24.25f}},
	    // The drop ends 50 below the point, still in the air.
	    {"60 above the floor", {64, 64, 84}, {64, 64, 34}, {64, 64, 34}},
	    // Deep in the ceiling: no point near it lies in an area, so the area its box touches
	    // (the crouching layer below) is taken, and the goal is the item itself.
	    {"inside the ceiling", {40, 40, 126}, {40, 40, 110}, {40, 40, 126}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		VectorCopy(c.origin, origin);
		const int area = AAS_BestReachableArea(origin, mins, maxs, goal);
		EXPECT_EQ(area, At(c.areaAt[0], c.areaAt[1], c.areaAt[2]));
		EXPECT_EQ(std::vector<float>(goal, goal + 3), std::vector<float>(c.goal, c.goal + 3));
	}
	EXPECT_EQ(bltest::rec.printed(), "");
	// Nothing near it at all.
	VectorSet(origin, 64, 64, 300);
	EXPECT_EQ(AAS_BestReachableArea(origin, mins, maxs, goal), 0);
	EXPECT_EQ(aasworld.numaaslinks, aasworld.linkheapsize);  // the temporary links went back
}

// The closest points of two floor edges (both on the floor z = 0): the widened stretch of
// two edges facing each other, a slanted edge whose nearest point is the foot of the
// perpendicular, and edges that do not face each other, whose nearest corners count.
TEST(ClosestEdgePoints, StretchesPerpendicularsAndCorners) {
	struct Case {
		const char *name;
		float v[4][3];
		float dist;
		float start1[3], start2[3], end1[3], end2[3];
	};
	const Case cases[] = {
	    // The second end found of about the same distance takes the place of start 1.
	    {"parallel_and_facing", {{0, 0, 0}, {100, 0, 0}, {0, 50, 0}, {100, 50, 0}}, 50,
	     {100, 0, 0}, {0, 0, 0}, {100, 50, 0}, {0, 50, 0}},
	    // Edge 2 along y = x: V1 (100, 0) is nearest to it at (50, 50).
	    {"onto_a_slanted_edge", {{100, 0, 0}, {110, -10, 0}, {0, 0, 0}, {100, 100, 0}}, 70.7107f,
	     {100, 0, 0}, {100, 0, 0}, {50, 50, 0}, {50, 50, 0}},
	    {"corners", {{0, 0, 0}, {10, 0, 0}, {40, 40, 0}, {40, 80, 0}}, 50,
	     {10, 0, 0}, {10, 0, 0}, {40, 40, 0}, {40, 40, 0}},
	};
	const aas_plane_t floor = {{0, 0, 1}, 0, 2};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		vec3_t s1, s2, e1, e2;
		const float dist = AAS_ClosestEdgePoints(c.v[0], c.v[1], c.v[2], c.v[3], &floor, &floor, s1, e1, s2, e2, 999999);
		EXPECT_NEAR(dist, c.dist, 1e-3);
		for (int k = 0; k < 3; k++) {
			EXPECT_NEAR(s1[k], c.start1[k], 1e-3);
			EXPECT_NEAR(s2[k], c.start2[k], 1e-3);
			EXPECT_NEAR(e1[k], c.end1[k], 1e-3);
			EXPECT_NEAR(e2[k], c.end2[k], 1e-3);
		}
	}
}

}  // namespace
