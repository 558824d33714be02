// Leaves, clusters and areas on writer-made maps: point and box to leaves, point contents
// (plain, per model and transformed), visibility rows with and without a visibility lump,
// and area portals with their flood fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cm_fixture.h"

using namespace cmtest;

namespace {

// Two rooms side by side (x 0..256 and 272..528), joined by a doorway in the wall between
// them that an area-portal brush fills; a third region far away. Clusters 0, 1, 2 in areas
// 0, 1, 2; clusters 0 and 1 see each other.
const std::string kTwoRooms = std::string(kTwoRoomsWalls) + R"(
region 0 0 0 256 256 128 cluster=0 area=0
region 272 0 0 528 256 128 cluster=1 area=1
region 600 0 0 700 100 100 cluster=2 area=2
see 0 1
# an inline mover: a bar along +x
brush 0 -4 -4 64 4 4 model=1 contents=0x10
)";

struct LeafAt {
	vec3_t p;
	int cluster, area, contents;
};

TEST(CollisionAreas, PointsFindTheirLeafAndContents) {
	MustLoad(WriteMap("tworooms", kTwoRooms));
	EXPECT_EQ(CM_NumClusters(), 3);
	EXPECT_EQ(cm.numAreas, 3);
	const LeafAt cases[] = {
	    {{100, 100, 50}, 0, 0, 0},        // room A
	    {{400, 100, 50}, 1, 1, 0},        // room B
	    {{650, 50, 50}, 2, 2, 0},         // the far region
	    {{264, 50, 50}, -1, -1, 1},       // inside the wall
	    {{256, 50, 50}, -1, -1, 1},       // on the wall's face: the front child, and inside
	    {{255.9f, 50, 50}, 0, 0, 0},      // just before it
	    {{264, 128, 50}, -1, -1, 0x8000}, // in the doorway's portal brush
	    {{2000, 2000, 2000}, -1, -1, 0},  // outside everything
	};
	for (const LeafAt &c : cases) {
		SCOPED_TRACE(testing::Message() << c.p[0] << " " << c.p[1] << " " << c.p[2]);
		const int leaf = CM_PointLeafnum(c.p);
		EXPECT_EQ(CM_LeafCluster(leaf), c.cluster);
		EXPECT_EQ(CM_LeafArea(leaf), c.area);
		EXPECT_EQ(CM_PointContents(c.p, 0), c.contents);
	}
	EXPECT_EQ(CM_ERROR_OF(CM_LeafCluster(cm.numLeafs)), "CM_LeafCluster: bad number");
	EXPECT_EQ(CM_ERROR_OF(CM_LeafArea(-1)), "CM_LeafArea: bad number");
}

TEST(CollisionAreas, ModelContentsUseTheModelsOwnBrushes) {
	MustLoad(WriteMap("tworooms", kTwoRooms));
	// Beside the bar's +Y face (y = 4): 0.2 outside passes the bounds test but not the face.
	const vec3_t on = {32, 4, 0}, outside = {32, 4.2f, 0}, inside = {32, 0, 0};
	EXPECT_EQ(CM_PointContents(on, 1), 0x10);
	EXPECT_EQ(CM_PointContents(outside, 1), 0);
	EXPECT_EQ(CM_PointContents(inside, 1), 0x10);
	EXPECT_EQ(CM_PointContents(inside, 0), 0);  // the world has no bar there

	// Placed at (100, 100, 50) and turned by yaw 90 the bar runs along +y.
	const vec3_t origin = {100, 100, 50}, yaw90 = {0, 90, 0};
	const vec3_t alongY = {100, 150, 50}, alongX = {150, 100, 50};
	EXPECT_EQ(CM_TransformedPointContents(alongY, 1, origin, yaw90), 0x10);
	EXPECT_EQ(CM_TransformedPointContents(alongX, 1, origin, yaw90), 0);
	EXPECT_EQ(CM_TransformedPointContents(alongX, 1, origin, vec3_origin), 0x10);

	// The temporary box ignores angles.
	const vec3_t mins = {-10, -10, -10}, maxs = {10, 10, 10}, yaw45 = {0, 45, 0};
	const vec3_t corner = {109, 109, 50};
	CM_TempBoxModel(mins, maxs, 0);
	EXPECT_EQ(CM_TransformedPointContents(corner, BOX_MODEL_HANDLE, origin, yaw45), CONTENTS_BODY);
}

TEST(CollisionAreas, VisibilityRows) {
	MustLoad(WriteMap("tworooms", kTwoRooms));
	ASSERT_TRUE(cm.vised);
	ASSERT_EQ(cm.clusterBytes, 1);
	EXPECT_EQ(CM_ClusterPVS(0)[0], 0x03);
	EXPECT_EQ(CM_ClusterPVS(1)[0], 0x03);
	EXPECT_EQ(CM_ClusterPVS(2)[0], 0x04);
	EXPECT_EQ(CM_ClusterPVS(-1), CM_ClusterPVS(0));  // outside every cluster: row 0
	EXPECT_EQ(CM_ClusterPVS(3), CM_ClusterPVS(0));

	// Without a visibility lump: one all-visible row of the clusters rounded up to 32 bytes.
	std::string nine;
	for (int i = 0; i < 9; i++)
		nine += "region " + std::to_string(i * 100) + " 0 0 " + std::to_string(i * 100 + 50) + " 50 50 cluster=" +
		        std::to_string(i) + " area=" + std::to_string(i) + "\n";
	MustLoad(WriteMap("nine", nine));
	EXPECT_FALSE(cm.vised);
	EXPECT_EQ(CM_NumClusters(), 9);
	ASSERT_EQ(cm.clusterBytes, 32);
	for (int cluster : {-1, 0, 8, 100}) {
		const byte *row = CM_ClusterPVS(cluster);
		EXPECT_EQ(row, CM_ClusterPVS(0));
		EXPECT_TRUE(std::all_of(row, row + 32, [](byte b) { return b == 0xff; }));
	}

	// CM_WriteAreaBits with 9 areas: 2 bytes; area -1 sets both.
	byte bits[4] = {0, 0, 0x5a, 0x5a};
	EXPECT_EQ(CM_WriteAreaBits(bits, -1), 2);
	EXPECT_EQ(bits[0], 0xff);
	EXPECT_EQ(bits[1], 0xff);
	EXPECT_EQ(bits[2], 0x5a);
	byte one[2] = {0, 0};
	EXPECT_EQ(CM_WriteAreaBits(one, 8), 2);
	EXPECT_EQ(one[0], 0);
	EXPECT_EQ(one[1], 0x01);
}

TEST(CollisionAreas, DoorPortalOpensAndClosesTheConnection) {
	MustLoad(WriteMap("tworooms", kTwoRooms));
	EXPECT_EQ(CM_AreasConnected(0, 1), 0);
	EXPECT_EQ(CM_AreasConnected(0, 0), 1);

	CM_AdjustAreaPortalState(0, 1, true);
	EXPECT_EQ(CM_AreasConnected(0, 1), 1);
	EXPECT_EQ(CM_AreasConnected(1, 0), 1);
	EXPECT_EQ(CM_AreasConnected(0, 2), 0);
	byte bits[1] = {0};
	EXPECT_EQ(CM_WriteAreaBits(bits, 1), 1);
	EXPECT_EQ(bits[0], 0x03);
	bits[0] = 0;
	CM_WriteAreaBits(bits, 2);
	EXPECT_EQ(bits[0], 0x04);

	// Twice open and once closed is still open; closed once more, shut.
	CM_AdjustAreaPortalState(1, 0, true);
	CM_AdjustAreaPortalState(0, 1, false);
	EXPECT_EQ(CM_AreasConnected(0, 1), 1);
	CM_AdjustAreaPortalState(0, 1, false);
	EXPECT_EQ(CM_AreasConnected(0, 1), 0);
	EXPECT_EQ(CM_ERROR_OF(CM_AdjustAreaPortalState(0, 1, false)), "CM_AdjustAreaPortalState: negative reference count");
	// The refused close left the counts alone: one open opens again.
	CM_AdjustAreaPortalState(0, 1, true);
	EXPECT_EQ(CM_AreasConnected(0, 1), 1);

	// Chains connect: 1-2 joins 0 to 2 through 1.
	CM_AdjustAreaPortalState(1, 2, true);
	EXPECT_EQ(CM_AreasConnected(0, 2), 1);

	CM_AdjustAreaPortalState(-1, 1, true);  // ignored
	EXPECT_EQ(CM_ERROR_OF(CM_AdjustAreaPortalState(0, 3, true)), "CM_ChangeAreaPortalState: bad area number");
	EXPECT_EQ(CM_ERROR_OF(CM_AreasConnected(3, 0)), "area >= cm.numAreas");

	// A load starts every area on its own again.
	MustLoad(WriteMap("tworooms", kTwoRooms));
	EXPECT_EQ(CM_AreasConnected(0, 1), 0);
	EXPECT_EQ(CM_AreasConnected(-1, 0), 0);
	Cvar_Set2("cm_noAreas", "1", true);
	EXPECT_EQ(CM_AreasConnected(-1, 0), 1);
	EXPECT_EQ(CM_AreasConnected(0, 2), 1);
	bits[0] = 0;
	CM_WriteAreaBits(bits, 0);
	EXPECT_EQ(bits[0], 0xff);
	Cvar_Set2("cm_noAreas", "0", true);
}

TEST(CollisionAreas, BoxQueriesListLeavesAndBrushes) {
	MustLoad(WriteMap("tworooms", kTwoRooms));
	// The whole map: every leaf once.
	const vec3_t all0 = {-100, -100, -100}, all1 = {800, 400, 300};
	int full[1024], last = -1;
	const int count = CM_BoxLeafnums(all0, all1, full, 1024, &last);
	ASSERT_GT(count, 6);
	int lastWithCluster = 0;
	for (int i = 0; i < count; i++)
		if (cm.leafs[full[i]].cluster != -1)
			lastWithCluster = full[i];
	EXPECT_EQ(last, lastWithCluster);
	std::vector<int> sorted(full, full + count);
	std::sort(sorted.begin(), sorted.end());
	EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());

	// A list of 4: the first 4 leaves reached, and still the last leaf with a cluster.
	int four[4];
	EXPECT_EQ(CM_BoxLeafnums(all0, all1, four, 4, &last), 4);
	EXPECT_TRUE(std::equal(four, four + 4, full));
	EXPECT_EQ(last, lastWithCluster);

	// Inside room A only: its leaves, all in cluster 0.
	const vec3_t a0 = {10, 10, 10}, a1 = {200, 200, 100};
	const int inA = CM_BoxLeafnums(a0, a1, full, 1024, &last);
	ASSERT_GT(inA, 0);
	for (int i = 0; i < inA; i++)
		EXPECT_EQ(cm.leafs[full[i]].cluster, 0);

	// Brushes: the one the box lies in; a box that only touches a face gets none.
	clipBrush_t *brushes[8];
	const vec3_t w0 = {258, 10, 10}, w1 = {270, 20, 20};
	ASSERT_EQ(CM_BoxBrushes(w0, w1, brushes, 8), 1);
	EXPECT_EQ(brushes[0]->bounds[0][0], 256);
	EXPECT_EQ(brushes[0]->bounds[1][1], 96);
	const vec3_t t0 = {240, 10, 10}, t1 = {256, 20, 20};
	EXPECT_EQ(CM_BoxBrushes(t0, t1, brushes, 8), 0);
	// Across the whole middle wall: its three brushes, the portal, floor and ceiling, the
	// side walls; a list of 2 keeps 2.
	const vec3_t m0 = {250, -10, -10}, m1 = {280, 266, 138};
	const int across = CM_BoxBrushes(m0, m1, brushes, 8);
	EXPECT_EQ(across, 8);
	EXPECT_EQ(CM_BoxBrushes(m0, m1, brushes, 2), 2);
}

}  // namespace
