// Portal and mirror views over a map from the map writer, rendered by the front end into a
// frame block of the test's own: which surfaces open a view (the portal entity's distance
// from the plane, mirror or remote camera, the shader's range, r_noPortals, a surface off
// screen or seen from behind), the new view's camera against hand-computed positions, the
// remote camera's turning and swinging, the light copies within the frame's limit, and the
// refusal inside a portal view.
#include <cmath>

#include "world_fixture.h"

#include "renderer/common/tr_bsp.h"

namespace wtest {
namespace {

// One room; a portal face of its own at x = 300 looking back along -x, 128 x 96 units, and
// a thin brush model of the same shader whose -x side is at x = 250.
const char *const kPortalRoom = R"(
brush -16 -16 -16 528 272 0 shader=textures/t/floor
brush -16 -16 128 528 272 144 shader=textures/t/floor
brush -16 -16 0 0 272 128 shader=textures/t/floor
brush 512 -16 0 528 272 128 shader=textures/t/floor
brush 0 -16 0 512 0 128 shader=textures/t/floor
brush 0 256 0 512 272 128 shader=textures/t/floor
face 300 64 16 300 192 16 300 192 112 300 64 112 shader=SHADER
brush 250 100 40 254 156 88 model=1 shader=SHADER
entity classname worldspawn
)";

const char *const kPortalShaders = R"(
textures/t/mirror
{
	portal
	{
		map *white
	}
}
textures/t/near
{
	portal
	{
		map *white
		alphaGen portal 150
	}
}
)";

frameData_t g_frame;

struct View {
	viewParams_t parms;
	int numDrawSurfs;
};

class Portals : public WorldTest {
protected:
	void Load(const char *shader) {
		std::string desc = kPortalRoom;
		for (size_t at; (at = desc.find("SHADER")) != std::string::npos;)
			desc.replace(at, 6, shader);
		static std::map<std::string, std::string> maps;
		std::string &map = maps[shader];
		if (map.empty())
			map = Bytes(MakeMap(std::string("portal_") + (shader + 12), desc));
		Begin({{"maps/portal.bsp", map}, {"scripts/portal.shader", kPortalShaders}});
		ASSERT_FALSE(IMAGE_RAISES(RE_LoadWorldMap("maps/portal.bsp"))) << ihost::state.errorText;
		tr.viewCluster = -1;
		backEndData = &g_frame;
	}
	void TearDown() override {
		backEndData = nullptr;
		WorldTest::TearDown();
	}

	// Renders the scene from a point looking along a yaw with these entities and lights
	// (frameLights of the frame's slots taken before the scene's); the draw views in order.
	std::vector<View> Render(const vec3_t origin, float yaw, std::vector<refEntity_t> entities, int timeMs = 0,
	                         int viewLights = 0, int frameLights = 0) {
		memset(&g_frame.commands, 0, sizeof(g_frame.commands));
		memset(&tr.refdef, 0, sizeof(tr.refdef));
		for (size_t i = 0; i < entities.size(); i++)
			g_frame.entities[i].e = entities[i];
		tr.refdef.entities = g_frame.entities;
		tr.refdef.num_entities = (int)entities.size();
		tr.refdef.drawSurfs = g_frame.drawSurfs;
		tr.refdef.litSurfs = g_frame.litSurfs;
		tr.refdef.time = timeMs;
		tr.refdef.floatTime = timeMs * 0.001;
		r_numdlights = frameLights + viewLights;
		memset(g_frame.dlights, 0, sizeof(g_frame.dlights));
		for (int i = 0; i < viewLights; i++) {
			dynLight_t &dl = g_frame.dlights[frameLights + i];
			VectorSet(dl.origin, 150, 128, 64);
			VectorSet(dl.color, 1, 1, 1);
			dl.radius = 50;
		}
		tr.refdef.num_dlights = viewLights;
		tr.refdef.dlights = &g_frame.dlights[frameLights];

		viewParams_t parms = {};
		ihost::SetYawView(&parms, origin, yaw);
		parms.viewportWidth = 320;
		parms.viewportHeight = 240;
		parms.scissorWidth = 320;
		parms.scissorHeight = 240;
		parms.fovX = 90;
		parms.fovY = 73.74f;
		parms.num_dlights = viewLights;
		parms.dlights = tr.refdef.dlights;
		EXPECT_FALSE(IMAGE_RAISES(R_RenderView(&parms))) << ihost::state.errorText;

		std::vector<View> views;
		const int stride = R_CommandSize(sizeof(drawViewCommand_t));
		for (int at = 0; at + stride <= g_frame.commands.used; at += stride) {
			const drawViewCommand_t *cmd = (const drawViewCommand_t *)(g_frame.commands.cmds + at);
			EXPECT_EQ(cmd->commandId, CMD_DRAW_VIEW);
			views.push_back({cmd->viewParms, cmd->numDrawSurfs});
		}
		return views;
	}

	static refEntity_t PortalEntity(float x, float y, float z, float ox, float oy, float oz, int frame = 0,
	                                int oldframe = 0, int skin = 0) {
		refEntity_t e = {};
		e.reType = RT_PORTALSURFACE;
		VectorSet(e.origin, x, y, z);
		VectorSet(e.oldorigin, ox, oy, oz);
		e.axis[0][0] = e.axis[1][1] = e.axis[2][2] = 1;
		e.frame = frame;
		e.oldframe = oldframe;
		e.skinNum = skin;
		return e;
	}
};

// The angle between two vectors in degrees.
float Angle(const vec3_t a, const vec3_t b) {
	float d = DotProduct(a, b) / sqrtf(DotProduct(a, a) * DotProduct(b, b));
	d = d > 1 ? 1 : d < -1 ? -1 : d;
	return RAD2DEG(acosf(d));
}

TEST_F(Portals, PortalEntitiesCamerasAndSettingsDecideTheView) {
	struct Case {
		const char *what;
		const char *shader;
		float camera[3], yaw;
		float origin[3], oldorigin[3];
		int frame, oldframe, skin, timeMs;
		const char *noPortals;
		int viewLights, frameLights;
		// expected: 0 no view; 2 a mirror; 1 a portal with its camera and turn
		int portalView;
		float newOrigin[3], forward[3];
		float turn;        // degrees against the same portal without a turn
		bool lightCopies;  // the new view has its own copies of the lights
	};
	const Case cases[] = {
	    {"a mirror 4 units off the plane", "textures/t/mirror", {100, 128, 64}, 0, {296, 128, 64}, {296, 128, 64},
	     0, 0, 0, 0, "0", 0, 0, 2, {500, 128, 64}, {-1, 0, 0}, 0, false},
	    {"a mirror 63 units off", "textures/t/mirror", {100, 128, 64}, 0, {237, 100, 64}, {237, 100, 64}, 0, 0, 0,
	     0, "0", 0, 0, 2, {500, 128, 64}, {-1, 0, 0}, 0, false},
	    {"behind the plane, 64 units", "textures/t/mirror", {100, 128, 64}, 0, {364, 100, 64}, {364, 100, 64}, 0,
	     0, 0, 0, "0", 0, 0, 2, {500, 128, 64}, {-1, 0, 0}, 0, false},
	    {"65 units off matches nothing", "textures/t/mirror", {100, 128, 64}, 0, {235, 128, 64}, {235, 128, 64}, 0,
	     0, 0, 0, "0", 0, 0, 0, {}, {}, 0, false},
	    {"a mirror at any distance", "textures/t/near", {10, 128, 64}, 0, {296, 128, 64}, {296, 128, 64}, 0, 0, 0,
	     0, "0", 0, 0, 2, {590, 128, 64}, {-1, 0, 0}, 0, false},
	    {"a mirror with portals off", "textures/t/mirror", {100, 128, 64}, 0, {296, 128, 64}, {296, 128, 64}, 0, 0,
	     0, 0, "1", 0, 0, 2, {500, 128, 64}, {-1, 0, 0}, 0, false},
	    {"no mirror with mirrors off", "textures/t/mirror", {100, 128, 64}, 0, {296, 128, 64}, {296, 128, 64}, 0, 0,
	     0, 0, "2", 0, 0, 0, {}, {}, 0, false},
	    {"a portal to a remote camera", "textures/t/mirror", {100, 128, 64}, 0, {296, 128, 64}, {50, 50, 64}, 0, 0,
	     0, 0, "0", 0, 0, 1, {-150, 50, 64}, {1, 0, 0}, 0, false},
	    {"a portal within its shader's range", "textures/t/near", {180, 128, 64}, 0, {296, 128, 64}, {50, 50, 64},
	     0, 0, 0, 0, "0", 0, 0, 1, {-70, 50, 64}, {1, 0, 0}, 0, false},
	    {"a portal beyond its shader's range", "textures/t/near", {100, 128, 64}, 0, {296, 128, 64}, {50, 50, 64},
	     0, 0, 0, 0, "0", 0, 0, 0, {}, {}, 0, false},
	    {"no portal with portals off", "textures/t/mirror", {100, 128, 64}, 0, {296, 128, 64}, {50, 50, 64}, 0, 0,
	     0, 0, "1", 0, 0, 0, {}, {}, 0, false},
	    {"turning: frame degrees a second", "textures/t/mirror", {100, 128, 64}, 0, {296, 128, 64}, {50, 50, 64},
	     30, 1, 0, 2000, "0", 0, 0, 1, {-150, 50, 64}, {1, 0, 0}, 60, false},
	    {"swinging about the skin", "textures/t/mirror", {100, 128, 64}, 0, {296, 128, 64}, {50, 50, 64}, 0, 1, 10,
	     300, "0", 0, 0, 1, {-150, 50, 64}, {1, 0, 0}, 10 + 4 * sinf(300 * 0.003f), false},
	    {"a fixed turn by the skin", "textures/t/mirror", {100, 128, 64}, 0, {296, 128, 64}, {50, 50, 64}, 5, 0,
	     20, 2000, "0", 0, 0, 1, {-150, 50, 64}, {1, 0, 0}, 20, false},
	    {"lights copied up to the frame's 64", "textures/t/mirror", {100, 128, 64}, 0, {296, 128, 64},
	     {296, 128, 64}, 0, 0, 0, 0, "0", 10, 44, 2, {500, 128, 64}, {-1, 0, 0}, 0, true},
	    {"lights shared past it", "textures/t/mirror", {100, 128, 64}, 0, {296, 128, 64}, {296, 128, 64}, 0, 0, 0,
	     0, "0", 10, 45, 2, {500, 128, 64}, {-1, 0, 0}, 0, false},
	    {"the surface behind the camera", "textures/t/mirror", {100, 128, 64}, 180, {296, 128, 64}, {296, 128, 64},
	     0, 0, 0, 0, "0", 0, 0, 0, {}, {}, 0, false},
	    {"the surface seen from behind", "textures/t/mirror", {400, 128, 64}, 180, {296, 128, 64},
	     {296, 128, 64}, 0, 0, 0, 0, "0", 0, 0, 0, {}, {}, 0, false},
	};
	vec3_t unturnedLeft = {0, 0, 0};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Load(c.shader);
		ihost::Set("r_noPortals", c.noPortals);
		ihost::Set("r_facePlaneCull", "0");  // the face behind the camera reaches the portal code
		const std::vector<View> views = Render(c.camera, c.yaw,
		                                       {PortalEntity(c.origin[0], c.origin[1], c.origin[2], c.oldorigin[0],
		                                                     c.oldorigin[1], c.oldorigin[2], c.frame, c.oldframe,
		                                                     c.skin)},
		                                       c.timeMs, c.viewLights, c.frameLights);
		ihost::Set("r_noPortals", "0");
		ihost::Set("r_facePlaneCull", "1");
		if (c.portalView == 0) {
			ASSERT_EQ(views.size(), 1u);
			EXPECT_EQ(views[0].parms.portalView, 0);
			continue;
		}
		ASSERT_EQ(views.size(), 2u);
		const viewParams_t &p = views[0].parms;
		const viewParams_t &main = views[1].parms;
		EXPECT_EQ(main.portalView, 0);
		EXPECT_EQ(p.portalView, c.portalView);
		for (int k = 0; k < 3; k++) {
			EXPECT_NEAR(p.orientation.origin[k], c.newOrigin[k], 0.01f) << k;
			EXPECT_NEAR(p.orientation.axis[0][k], c.forward[k], 0.0001f) << k;
			EXPECT_NEAR(p.pvsOrigin[k], c.oldorigin[k], 0.0001f) << k;
		}
		// The clipping plane is the surface's, facing into the new view.
		EXPECT_NEAR(p.portalPlane.normal[0], c.portalView == 2 ? -1 : 1, 0.0001f);
		EXPECT_NEAR(p.portalPlane.dist, c.portalView == 2 ? -300 : 50, 0.01f);
		// Axes stay a right-handed frame: mirrors flip the handedness of the image, not of
		// the camera's axes as the view holds them.
		vec3_t cross;
		CrossProduct(p.orientation.axis[0], p.orientation.axis[1], cross);
		const float handed = DotProduct(cross, p.orientation.axis[2]);
		EXPECT_NEAR(std::fabs(handed), 1, 0.001f);
		if (c.portalView == 1) {
			if (c.turn == 0) {
				VectorCopy(p.orientation.axis[1], unturnedLeft);
			} else {
				EXPECT_NEAR(Angle(unturnedLeft, p.orientation.axis[1]), c.turn, 0.05f);
			}
		}
		EXPECT_EQ(p.num_dlights, c.viewLights);
		if (c.viewLights) {
			EXPECT_EQ(p.dlights != main.dlights, c.lightCopies);
			if (c.lightCopies)
				EXPECT_EQ(p.dlights, &g_frame.dlights[c.frameLights + c.viewLights]);
		}
	}
}

TEST_F(Portals, TheScissorFramesTheSurfaceOnlyWithFastSkyOnALibraryThatClears) {
	Load("textures/t/mirror");
	const struct {
		const char *what;
		const char *fastSky;
		bool canClear;
		float camera[3], yaw;
		int scissor[4];  // x, y, width, height
	} cases[] = {
	    {"without fast sky, the viewport's", "0", true, {100, 128, 64}, 0, {0, 0, 320, 240}},
	    {"a library that cannot clear", "1", false, {100, 128, 64}, 0, {0, 0, 320, 240}},
	    // 128 x 96 units at 200: normalised -0.32 .. 0.32 both ways
	    {"the surface ahead", "1", true, {100, 128, 64}, 0, {108, 81, 103, 77}},
	    // Looking along +y beside it: the corners ahead at 0.78 .. 1 across and -1 .. 1 up;
	    // those behind the camera lie outside the right plane most, so reach the right edge.
	    {"partly behind the camera", "1", true, {250, 128, 64}, 90, {284, 0, 36, 240}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		ihost::Set("r_fastSky", c.fastSky);
		rb_facts.canClearColor = c.canClear;
		const std::vector<View> views = Render(c.camera, c.yaw, {PortalEntity(296, 128, 64, 296, 128, 64)});
		ihost::Set("r_fastSky", "0");
		rb_facts.canClearColor = false;
		ASSERT_EQ(views.size(), 2u);
		const viewParams_t &p = views[0].parms;
		EXPECT_EQ(p.scissorX, c.scissor[0]);
		EXPECT_EQ(p.scissorY, c.scissor[1]);
		EXPECT_EQ(p.scissorWidth, c.scissor[2]);
		EXPECT_EQ(p.scissorHeight, c.scissor[3]);
		EXPECT_EQ(views[1].parms.scissorWidth, 320) << "the current view keeps its own";
	}
}

// A brush model's portal surface moves with its entity: the plane (and so the portal
// entity that belongs to it, and the mirror) follows the entity's origin. Its surfaces
// sort before the world's of the same shader, so it is offered first.
TEST_F(Portals, ABrushModelsMirrorMovesWithItsEntity) {
	Load("textures/t/mirror");
	const renderModel_t *model = nullptr;
	for (int i = 0; i < tr.numModels; i++)
		if (tr.models[i]->type == MOD_BRUSH && tr.models[i]->bmodel && tr.models[i]->bmodel->numSurfaces)
			model = tr.models[i];
	ASSERT_NE(model, nullptr);
	refEntity_t door = {};
	door.reType = RT_MODEL;
	door.hModel = model->index;
	VectorSet(door.origin, -50, 0, 0);  // its face at x = 200
	door.axis[0][0] = door.axis[1][1] = door.axis[2][2] = 1;
	const vec3_t camera = {100, 128, 64};
	const struct {
		const char *what;
		float entityX;
		float mirrorX;  // the new camera's x
	} cases[] = {
	    // 60 units from the moved plane (x = 200), 110 from the model's own (x = 250)
	    {"the portal entity near the moved plane", 140, 300},
	    // 70 units from the moved plane: the world face's mirror instead (x = 300)
	    {"past its reach", 270, 500},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		const std::vector<View> views = Render(camera, 0, {door, PortalEntity(c.entityX, 128, 64, c.entityX, 128, 64)});
		ASSERT_EQ(views.size(), 2u);
		EXPECT_EQ(views[0].parms.portalView, 2);
		EXPECT_NEAR(views[0].parms.orientation.origin[0], c.mirrorX, 0.01f);
	}
}

TEST_F(Portals, APortalViewOpensNoOtherAndWarnsAtTheDeveloperLevel) {
	Load("textures/t/mirror");
	const vec3_t camera = {100, 128, 64};
	std::vector<View> views = Render(camera, 0, {PortalEntity(296, 128, 64, 296, 128, 64)});
	ASSERT_EQ(views.size(), 2u);
	// The mirror view holds the same surface: offered again, it is refused.
	ihost::state.prints.clear();
	tr.viewParms = views[0].parms;
	const int commands = g_frame.commands.used;
	ASSERT_GT(views[0].numDrawSurfs, 0);
	bool opened = true;
	for (int i = 0; i < tr.refdef.numDrawSurfs; i++) {
		renderShader_t *shader;
		int entityNum, fogNum, dlightMap;
		R_DecomposeSort(tr.refdef.drawSurfs[i].sort, &entityNum, &shader, &fogNum, &dlightMap);
		if (shader->sort == SS_PORTAL) {
			opened = R_MirrorViewBySurface(&tr.refdef.drawSurfs[i], entityNum);
			break;
		}
	}
	EXPECT_FALSE(opened);
	EXPECT_EQ(g_frame.commands.used, commands);
	ASSERT_FALSE(ihost::state.prints.empty());
	EXPECT_EQ(ihost::state.prints.back().first, PRINT_DEVELOPER);
	EXPECT_EQ(ihost::state.prints.back().second, "WARNING: recursive mirror/portal found\n");
}

TEST_F(Portals, PlanesOfSurfaceKinds) {
	// A soup's plane comes from its first triangle, a scene polygon's from its first three
	// points (clockwise from the front); other kinds, and none, give the plane x = 0.
	worldVertex_t verts[3] = {};
	VectorSet(verts[0].xyz, 0, 0, 5);
	VectorSet(verts[1].xyz, 0, 10, 5);
	VectorSet(verts[2].xyz, 10, 0, 5);
	int indexes[3] = {0, 1, 2};
	surfaceTriangles_t tri = {};
	tri.surfaceKind = SK_TRIANGLES;
	tri.numIndexes = 3;
	tri.indexes = indexes;
	tri.numVerts = 3;
	tri.verts = verts;
	polyVert_t pv[3] = {};
	for (int i = 0; i < 3; i++)
		VectorCopy(verts[i].xyz, pv[i].xyz);
	scenePoly_t poly = {SK_POLY, 0, 0, 3, pv};
	surfaceKind_t grid = SK_GRID;
	plane_t plane;
	R_PlaneForSurface((surfaceKind_t *)&tri, &plane);
	EXPECT_EQ(plane.normal[2], 1);
	EXPECT_EQ(plane.dist, 5);
	R_PlaneForSurface(&poly.surfaceType, &plane);
	EXPECT_EQ(plane.normal[2], 1);
	EXPECT_EQ(plane.dist, 5);
	for (const surfaceKind_t *s : {(const surfaceKind_t *)&grid, (const surfaceKind_t *)nullptr}) {
		R_PlaneForSurface(s, &plane);
		EXPECT_EQ(plane.normal[0], 1);
		EXPECT_EQ(plane.normal[1], 0);
		EXPECT_EQ(plane.dist, 0);
	}
}

}  // namespace
}  // namespace wtest
