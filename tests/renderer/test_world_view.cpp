// The world pass over maps from the map writer: leaf marking (clusters, area mask,
// r_noVis, r_lockPVS), the tree walk's frustum and face culls, each surface once per view,
// dynamic-light bits against per-light lists, brush models, the point queries, and the
// light-grid sampling of entity lighting against hand-computed values.
#include <cmath>
#include <set>

#include "world_fixture.h"

namespace wtest {
namespace {

// Three rooms along +x joined by doorways.
// Cluster 0 (room a, area 0) sees 1; 1 (room b, area 1) sees 0 and 2; 2 (room c, area 1)
// sees 1. An inline model (a crate) stands in room a.
const char *const kThreeRooms = R"(
brush -16 -16 -16 264 272 0 shader=textures/t/a
brush -16 -16 128 264 272 144 shader=textures/t/a
brush -16 -16 0 0 272 128 shader=textures/t/a
brush 0 -16 0 256 0 128 shader=textures/t/a
brush 0 256 0 256 272 128 shader=textures/t/a
brush 264 -16 -16 536 272 0 shader=textures/t/b
brush 264 -16 128 536 272 144 shader=textures/t/b
brush 272 -16 0 528 0 128 shader=textures/t/b
brush 272 256 0 528 272 128 shader=textures/t/b
brush 536 -16 -16 816 272 0 shader=textures/t/c
brush 536 -16 128 816 272 144 shader=textures/t/c
brush 800 -16 0 816 272 128 shader=textures/t/c
brush 544 -16 0 800 0 128 shader=textures/t/c
brush 544 256 0 800 272 128 shader=textures/t/c
brush 256 -16 0 272 96 128 shader=textures/t/wall
brush 256 160 0 272 272 128 shader=textures/t/wall
brush 256 96 96 272 160 128 shader=textures/t/wall
portal 256 96 0 272 160 96
brush 528 -16 0 544 96 128 shader=textures/t/wall
brush 528 160 0 544 272 128 shader=textures/t/wall
brush 528 96 96 544 160 128 shader=textures/t/wall
region 0 0 0 256 256 128 cluster=0 area=0
region 272 0 0 528 256 128 cluster=1 area=1
region 544 0 0 800 256 128 cluster=2 area=1
see 0 1
see 1 2
brush 100 100 0 132 132 32 model=1 shader=textures/t/crate
entity classname worldspawn gridsize "64 64 128"
)";

class WorldView : public WorldTest {
protected:
	void SetUp() override {
		static const std::string map = Bytes(MakeMap("threerooms", kThreeRooms));
		Begin({{"maps/rooms.bsp", map}});
		ASSERT_FALSE(IMAGE_RAISES(RE_LoadWorldMap("maps/rooms.bsp"))) << ihost::state.errorText;
		tr.viewCluster = -1;
	}

	// One view's world pass from a point looking along a yaw (degrees), with the areas of
	// hidden set in the mask and these lights. Returns the surfaces added, in order.
	std::vector<const worldSurface_t *> View(float x, float y, float z, float yaw, std::vector<int> hidden = {},
	                                         std::vector<dynLight_t> lights = {}) {
		lights_ = lights;
		byte mask[MAX_MAP_AREA_BYTES] = {};
		for (int area : hidden)
			mask[area >> 3] |= (byte)(1 << (area & 7));
		const vec3_t origin = {x, y, z};
		EXPECT_FALSE(IMAGE_RAISES(ihost::WorldView(origin, yaw, mask, (int)lights_.size(), lights_.data())))
		    << ihost::state.errorText;
		std::vector<const worldSurface_t *> out;
		for (int i = 0; i < tr.refdef.numDrawSurfs; i++)
			out.push_back(SurfaceOf(tr.refdef.drawSurfs[i].surface));
		return out;
	}

	static const worldSurface_t *SurfaceOf(const surfaceKind_t *data) {
		for (int i = 0; i < s_worldData.numSurfaces; i++) {
			if ((const surfaceKind_t *)s_worldData.surfaces[i].data == data)
				return &s_worldData.surfaces[i];
		}
		ADD_FAILURE() << "not a world surface";
		return nullptr;
	}

	// The rooms the surfaces' faces lie in ("a", "b", "c" by the centre's x; the walls
	// between them count for none), as one string.
	static std::string Rooms(const std::vector<const worldSurface_t *> &surfs) {
		std::set<char> rooms;
		for (const worldSurface_t *s : surfs) {
			if (!s || *s->data != SK_FACE)
				continue;
			const surfaceFace_t *face = (const surfaceFace_t *)s->data;
			float x = 0;
			for (int i = 0; i < face->numPoints; i++)
				x += face->points[i][0] / face->numPoints;
			if (x < 256)
				rooms.insert('a');
			else if (x > 272 && x < 528)
				rooms.insert('b');
			else if (x > 544)
				rooms.insert('c');
		}
		return std::string(rooms.begin(), rooms.end());
	}

	std::vector<dynLight_t> lights_;
};

TEST_F(WorldView, ClustersAreasAndSettingsChooseTheRooms) {
	const struct {
		const char *name;
		float x, yaw;
		std::vector<int> hidden;
		const char *set, *value;  // a setting for this row (restored after it)
		const char *rooms;
	} rows[] = {
	    {"room a sees b, not c", 128, 0, {}, nullptr, nullptr, "ab"},
	    {"room a with area 1 hidden", 128, 0, {1}, nullptr, nullptr, "a"},
	    {"room b looking ahead: a is behind", 400, 0, {}, nullptr, nullptr, "bc"},
	    {"room b looking back", 400, 180, {}, nullptr, nullptr, "ab"},
	    {"room c looking back: a is not in its row", 672, 180, {}, nullptr, nullptr, "bc"},
	    {"room c hiding area 0", 672, 180, {0}, nullptr, nullptr, "bc"},
	    {"room c hiding area 1 (its own)", 672, 180, {1}, nullptr, nullptr, ""},
	    {"r_noVis ignores rows and mask", 672, 180, {1, 2}, "r_noVis", "1", "abc"},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		if (row.set)
			ihost::Set(row.set, row.value);
		const std::vector<const worldSurface_t *> surfs = View(row.x, 128, 64, row.yaw, row.hidden);
		EXPECT_EQ(Rooms(surfs), row.rooms);
		// Floors touch several leaves; each surface is still added once.
		EXPECT_EQ(std::set<const worldSurface_t *>(surfs.begin(), surfs.end()).size(), surfs.size());
		if (row.set)
			ihost::Set(row.set, "0");
	}
}

TEST_F(WorldView, MarksStayWithinAClusterAndUnderTheLock) {
	View(128, 128, 64, 0);
	const int marked = tr.visCount;
	EXPECT_EQ(tr.viewCluster, 0);
	// Moving within the cluster marks nothing anew; r_showCluster does, and prints.
	View(64, 64, 64, 0);
	EXPECT_EQ(tr.visCount, marked);
	ihost::Set("r_showCluster", "1");
	View(64, 64, 64, 0);
	EXPECT_EQ(tr.visCount, marked + 1);
	EXPECT_NE(Printed().find("cluster:0  area:0\n"), std::string::npos) << Printed();
	ihost::Set("r_showCluster", "0");
	View(64, 64, 64, 0);
	// Locked: room c's camera keeps room a's marks (clusters 0 and 1).
	ihost::Set("r_lockPVS", "1");
	EXPECT_EQ(Rooms(View(672, 128, 64, 180)), "ab");
	ihost::Set("r_lockPVS", "0");
	EXPECT_EQ(Rooms(View(672, 128, 64, 180)), "bc");
	// The view's visible bounds hold the walked leaves: room c's and b's, not a's.
	EXPECT_GE(tr.viewParms.visBounds[0][0], 256.0f);
	EXPECT_LE(tr.viewParms.visBounds[1][0], 816.0f);
}

TEST_F(WorldView, FacesBehindTheirPlaneAreCulledUnlessTheSettingIsOff) {
	ihost::Set("r_noVis", "1");
	const size_t culled = View(400, 128, 64, 0).size();
	ihost::Set("r_facePlaneCull", "0");
	const std::vector<const worldSurface_t *> all = View(400, 128, 64, 0);
	ihost::Set("r_facePlaneCull", "1");
	ihost::Set("r_noVis", "0");
	EXPECT_GT(all.size(), culled);
	// The far wall of room c faces the camera: kept either way; the back of room b's north
	// wall (y 272, facing +y, camera at y 128) only without the cull.
	int backFaces = 0;
	for (const worldSurface_t *s : all) {
		const surfaceFace_t *face = *s->data == SK_FACE ? (const surfaceFace_t *)s->data : nullptr;
		if (face && face->plane.normal[1] > 0.5f && face->plane.dist > 200)
			backFaces++;
	}
	EXPECT_GT(backFaces, 0);
}

TEST_F(WorldView, LightBitsInMode0MatchTheListsOfMode1) {
	auto light = [](float x, float y, float z, float radius) {
		dynLight_t l = {};
		VectorSet(l.origin, x, y, z);
		VectorSet(l.color, 1, 1, 1);
		l.radius = radius;
		return l;
	};
	const std::vector<dynLight_t> lights = {light(128, 128, 8, 40), light(200, 30, 64, 100), light(250, 128, 64, 60),
	                                        light(5000, 0, 0, 50)};
	ihost::Set("r_dlightMode", "0");
	const std::vector<const worldSurface_t *> surfs0 = View(300, 128, 64, 180, {}, lights);
	std::vector<std::set<const worldSurface_t *>> bits(lights.size());
	for (const worldSurface_t *s : surfs0) {
		if (*s->data != SK_FACE)
			continue;
		const int faceBits = ((const surfaceFace_t *)s->data)->dlightBits;
		for (size_t i = 0; i < lights.size(); i++) {
			if (faceBits & (1 << i))
				bits[i].insert(s);
		}
	}
	// Keys carry the light flag exactly for lit faces.
	for (int i = 0; i < tr.refdef.numDrawSurfs; i++) {
		const worldSurface_t *s = SurfaceOf(tr.refdef.drawSurfs[i].surface);
		if (*s->data == SK_FACE)
			EXPECT_EQ(tr.refdef.drawSurfs[i].sort & 1, ((const surfaceFace_t *)s->data)->dlightBits != 0 ? 1u : 0u);
	}

	ihost::Set("r_dlightMode", "1");
	const std::vector<const worldSurface_t *> surfs1 = View(300, 128, 64, 180, {}, lights);
	EXPECT_EQ(surfs0.size(), surfs1.size());
	for (int i = 0; i < tr.refdef.numDrawSurfs; i++)
		EXPECT_EQ(tr.refdef.drawSurfs[i].sort & 1, 0u);
	size_t total = 0;
	for (size_t i = 0; i < lights.size(); i++) {
		SCOPED_TRACE(i);
		std::set<const worldSurface_t *> listed;
		for (const litSurfEntry_t *e = lights_[i].head; e; e = e->next) {
			const worldSurface_t *s = SurfaceOf(e->surface);
			EXPECT_TRUE(listed.insert(s).second) << "listed twice";
			if (*s->data == SK_FACE)
				EXPECT_GE(s->shader->dlightStage, 0);
		}
		std::set<const worldSurface_t *> listedFaces, bitFaces;
		for (const worldSurface_t *s : listed)
			if (*s->data == SK_FACE)
				listedFaces.insert(s);
		for (const worldSurface_t *s : bits[i])
			if (s->shader->dlightStage >= 0)
				bitFaces.insert(s);
		EXPECT_EQ(listedFaces, bitFaces);
		total += listedFaces.size();
	}
	EXPECT_GT(total, 0u);
	EXPECT_TRUE(bits[3].empty());
	EXPECT_EQ(lights_[3].head, nullptr);
}

TEST_F(WorldView, AViewOfFortyLightsUsesTheFirst32) {
	std::vector<dynLight_t> lights(40);
	for (dynLight_t &l : lights) {
		VectorSet(l.origin, 128, 128, 8);
		l.radius = 50;
	}
	ihost::Set("r_dlightMode", "0");
	View(200, 128, 64, 180, {}, lights);
	ihost::Set("r_dlightMode", "1");
	EXPECT_EQ(tr.viewParms.num_dlights, 32);
	int lit = 0;
	for (int i = 0; i < s_worldData.numSurfaces; i++) {
		const int *data = s_worldData.surfaces[i].data;
		if (*data == SK_FACE && s_worldData.surfaces[i].viewCount == tr.viewCount &&
		    ((const surfaceFace_t *)data)->dlightBits) {
			EXPECT_EQ((unsigned)((const surfaceFace_t *)data)->dlightBits, 0xffffffffu);
			lit++;
		}
	}
	EXPECT_GT(lit, 0);
}

TEST_F(WorldView, BrushModelsAreCulledAndLitInTheirOwnOrientation) {
	ihost::Set("r_dlightMode", "0");
	View(64, 64, 64, 45);  // the view's frustum and orientation
	const renderModel_t *model = nullptr;
	for (int i = 0; i < tr.numModels; i++)
		if (tr.models[i]->type == MOD_BRUSH && tr.models[i]->bmodel && tr.models[i]->bmodel->numSurfaces)
			model = tr.models[i];
	ASSERT_NE(model, nullptr);
	const struct {
		const char *name;
		float x, y;      // entity origin (the crate's own box is at 100..132)
		float lx, ly;    // a light, radius 20, at height 16
		bool drawn, lit;
	} rows[] = {
	    {"in front, lit beside it", 0, 0, 140, 116, true, true},
	    {"in front, light far away", 0, 0, 400, 400, true, false},
	    {"moved behind the camera", -200, -200, 0, 0, false, false},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		dynLight_t light = {};
		VectorSet(light.origin, row.lx + row.x, row.ly + row.y, 16);
		light.radius = 20;
		lights_ = {light};
		tr.refdef.num_dlights = tr.viewParms.num_dlights = 1;
		tr.refdef.dlights = tr.viewParms.dlights = lights_.data();
		sceneEntity_t ent = {};
		ent.e.reType = RT_MODEL;
		ent.e.hModel = model->index;
		VectorSet(ent.e.origin, row.x, row.y, 0);
		ent.e.axis[0][0] = ent.e.axis[1][1] = ent.e.axis[2][2] = 1;
		tr.currentEntity = &ent;
		tr.currentEntityNum = 0;
		tr.shiftedEntityNum = 0;
		tr.currentModel = (renderModel_t *)model;
		R_RotateForEntity(&ent, &tr.viewParms, &tr.ori);
		tr.viewCount++;
		tr.refdef.numDrawSurfs = 0;
		ASSERT_FALSE(IMAGE_RAISES(R_AddBrushModelSurfaces(&ent))) << ihost::state.errorText;
		EXPECT_EQ(tr.refdef.numDrawSurfs > 0, row.drawn);
		EXPECT_EQ(ent.needDlights != 0, row.lit);
		EXPECT_EQ(ent.lightingCalculated, row.drawn ? 1 : 0);
	}
	ihost::Set("r_dlightMode", "1");
}

const byte *RowOfTheWorld(int cluster) {
	return s_worldData.vis + (size_t)cluster * s_worldData.clusterBytes;
}

TEST_F(WorldView, PointQueries) {
	ri.CM_ClusterPVS = RowOfTheWorld;
	const vec3_t a = {128, 128, 64}, b = {400, 128, 64}, c = {672, 128, 64}, door = {264, 128, 32};
	EXPECT_EQ(R_PointInLeaf(a)->cluster, 0);
	EXPECT_EQ(R_PointInLeaf(c)->area, 1);
	EXPECT_TRUE(R_inPVS(a, b));
	EXPECT_TRUE(R_inPVS(c, b));
	EXPECT_FALSE(R_inPVS(a, c));
	// The doorway's leaf has no cluster: never visible, and sees nothing.
	EXPECT_EQ(R_PointInLeaf(door)->cluster, -1);
	EXPECT_FALSE(R_inPVS(a, door));
	EXPECT_FALSE(R_inPVS(door, a));
	tr.world = nullptr;
	EXPECT_TRUE(IMAGE_RAISES(R_PointInLeaf(a)));
	EXPECT_EQ(ihost::state.errorText, "R_PointInLeaf: bad model");
	vec3_t amb, dir, ldir;
	EXPECT_EQ(R_LightForPoint((float *)a, amb, dir, ldir), 0);
}

// A 2 x 2 x 2 grid of cells 64 x 64 x 128 at the origin: ambient and directed bytes differ
// per point so that the weights show; point 7 (the far corner) is in solid.
class LightGrid : public WorldView {
protected:
	void SetUp() override {
		WorldView::SetUp();
		// The sine table as the renderer's start-up fills it.
		for (int i = 0; i < FUNCTABLE_SIZE; i++)
			tr.sinTable[i] = sinf(DEG2RAD(i * 360.0f / (float)(FUNCTABLE_SIZE - 1)));
		for (int i = 0; i < 8; i++) {
			byte *p = grid_ + i * 8;
			p[0] = p[1] = p[2] = (byte)(10 + 20 * i);
			p[3] = p[4] = p[5] = (byte)(100 + i);
			p[6] = 0;  // longitude 0: straight up
			p[7] = 0;
		}
		memset(grid_ + 7 * 8, 0, 3);
		VectorSet(s_worldData.lightGridOrigin, 0, 0, 0);
		VectorSet(s_worldData.lightGridInverseSize, 1 / 64.0f, 1 / 64.0f, 1 / 128.0f);
		s_worldData.lightGridBounds[0] = s_worldData.lightGridBounds[1] = s_worldData.lightGridBounds[2] = 2;
		s_worldData.lightGridData = grid_;
	}
	byte grid_[64];
};

TEST_F(LightGrid, SamplesAgainstHandComputedValues) {
	const struct {
		const char *name;
		vec3_t point;
		float ambient, directed;  // before the scales
	} rows[] = {
	    // At point 0 only its own weight counts.
	    {"a cell corner", {0, 0, 0}, 10, 100},
	    // Each of the 8 weighs 1/8; point 7 is skipped and the 7/8 renormalised.
	    {"the cell middle, one corner solid", {32, 32, 64}, (10 + 30 + 50 + 70 + 90 + 110 + 130) / 7.0f,
	     (100 + 101 + 102 + 103 + 104 + 105 + 106) / 7.0f},
	    // Past the far corner: the clamped cell is the last, nothing beyond it, only point 7
	    // (solid) remains: no light.
	    {"beyond the far corner", {500, 500, 900}, 0, 0},
	    // Beyond x only: v 2.5 clamps to cell 1 with the fraction 0.5 kept; the upper x
	    // neighbours are skipped, points 1 and 3 weigh 0.25 each and are renormalised.
	    {"beyond the grid on x", {160, 32, 0}, (30 + 70) / 2.0f, (101 + 103) / 2.0f},
	    // Before the origin on x: cell -1 clamps to 0, fraction 0.5 of v = -0.5.
	    {"before the grid on x", {-32, 0, 0}, (10 * 0.5f + 30 * 0.5f), (100 * 0.5f + 101 * 0.5f)},
	};
	ihost::Set("r_ambientScale", "0.5");
	ihost::Set("r_directedScale", "2");
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		vec3_t amb, dir, ldir;
		ASSERT_EQ(R_LightForPoint((float *)row.point, amb, dir, ldir), 1);
		EXPECT_NEAR(amb[0], row.ambient * 0.5f, 0.01f);
		EXPECT_NEAR(dir[0], row.directed * 2, 0.01f);
		if (row.directed > 0)
			EXPECT_NEAR(ldir[2], 1, 1e-4f);
		else
			EXPECT_EQ(VectorLength(ldir), 0);
	}
}

TEST_F(LightGrid, EntityLightingAddsTheMinimumAndTheDynamicLights) {
	ihost::Set("r_ambientScale", "1");
	ihost::Set("r_directedScale", "1");
	dynLight_t light = {};
	VectorSet(light.origin, 4, 0, 0);  // 4 units away: counted as 16
	VectorSet(light.color, 1, 0, 0);
	light.radius = 8;
	sceneRefdef_t refdef = {};
	refdef.num_dlights = 1;
	refdef.dlights = &light;
	const float fixed = 150 * tr.identityLight;
	const struct {
		const char *name;
		const char *mode;
		int rdflags;
		float directedRed, directedGreen, ambient;  // ambient before the minimum and the cap
	} rows[] = {
	    // The light adds 16 x 8 x 8 / (16 x 16) = 4 of red.
	    {"grid with a light", "0", 0, 104, 100, 10},
	    {"per-pixel lights leave it", "2", 0, 100, 100, 10},
	    {"no world: the fixed light", "0", RDF_NOWORLDMODEL, fixed + 4, fixed, fixed},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		ihost::Set("r_dlightMode", row.mode);
		refdef.rdflags = row.rdflags;
		sceneEntity_t ent = {};
		ent.e.axis[0][0] = ent.e.axis[1][1] = ent.e.axis[2][2] = 1;
		R_SetupEntityLighting(&refdef, &ent);
		EXPECT_NEAR(ent.directedLight[0], row.directedRed, 0.01f);
		EXPECT_NEAR(ent.directedLight[1], row.directedGreen, 0.01f);
		EXPECT_NEAR(ent.ambientLight[0], std::min(row.ambient + 32 * tr.identityLight, (float)tr.identityLightByte),
		            0.01f);
		EXPECT_EQ(ent.ambientLightInt[0], (byte)(int)ent.ambientLight[0]);
		EXPECT_EQ(ent.ambientLightInt[3], 255);
		EXPECT_NEAR(VectorLength(ent.lightDir), 1, 1e-4f);
		// A second call this frame changes nothing.
		light.radius = 1000;
		const sceneEntity_t before = ent;
		R_SetupEntityLighting(&refdef, &ent);
		EXPECT_EQ(memcmp(&before, &ent, sizeof(ent)), 0);
		light.radius = 8;
	}
	ihost::Set("r_dlightMode", "1");
}

}  // namespace
}  // namespace wtest
