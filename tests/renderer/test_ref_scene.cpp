// Scene building on the null library: the entity list with its limit and checks, the
// kinds of entities that become surfaces, dynamic lights with desaturation and scaling,
// polygons with their limits and fog volumes, the view RE_RenderScene makes (bottom-up
// viewport, interface correction, wide-screen field of view), the screen-map second pass,
// and the frame's surface arrays that drop rather than wrap.
#include <algorithm>
#include <cmath>

#include "scene_fixture.h"

namespace rtest {
namespace {

int Count(const std::string &text, const std::string &what) {
	int n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		n++;
	return n;
}

TEST_F(SceneTest, TheEntityListHolds4095AFrame) {
	const char *dropped = "RE_AddRefEntityToScene: Dropping refEntity, reached MAX_REFENTITIES\n";
	re_->BeginFrame(0);
	for (int i = 0; i < 4096; i++)
		Add(Entity(RT_SPRITE, 100, 0, 0));
	EXPECT_EQ(Count(Printed(5), dropped), 1);
	Render(View());
	// Clearing the scene starts the next one; the frame's slots stay taken.
	re_->ClearScene();
	Add(Entity(RT_SPRITE, 100, 0, 0));
	EXPECT_EQ(Count(Printed(5), dropped), 2);
	std::vector<nullCommand_t> views = EndFrame();
	ASSERT_EQ(views.size(), 1u);
	EXPECT_EQ(views[0].numDrawSurfs, 4095);
	EXPECT_EQ(EntityOf(Keys(views[0]).back()), 4094);

	re_->BeginFrame(0);
	Add(Entity(RT_SPRITE, 100, 0, 0));
	Render(View());
	views = EndFrame();
	EXPECT_EQ(views[0].numDrawSurfs, 1);
}

TEST_F(SceneTest, EntityOriginsAndKindsAreChecked) {
	Force("r_noCull", "1");
	const char *nanWarning = "RE_AddRefEntityToScene passed a refEntity which has an origin with a NaN component\n";
	re_->BeginFrame(0);
	Add(Entity(RT_SPRITE, NAN, 0, 0));
	Add(Entity(RT_SPRITE, 0, 0, NAN));
	Add(Entity(RT_SPRITE, INFINITY, -INFINITY, 0));
	Render(View());
	std::vector<nullCommand_t> views = EndFrame();
	EXPECT_EQ(views[0].numDrawSurfs, 1);  // the one at infinity
	// Once for the library's life, registrations included.
	Restart();
	Add(Entity(RT_SPRITE, 0, NAN, 0));
	EXPECT_EQ(Count(Printed(6), nanWarning), 1);

	for (int type : {8, -1, 1000}) {
		SCOPED_TRACE(type);
		EXPECT_TRUE(RENDERER_RAISES(Add(Entity(type, 100, 0, 0))));
		EXPECT_EQ(rec.errorLevel, 1);
		EXPECT_EQ(rec.errorText, "RE_AddRefEntityToScene: bad reType " + std::to_string(type));
	}
	// A polygon entity is taken, but no view can draw it.
	re_->BeginFrame(0);
	Add(Entity(RT_POLY, 100, 0, 0));
	EXPECT_TRUE(RENDERER_RAISES(Render(View())));
	EXPECT_EQ(rec.errorText, "R_AddEntitySurfaces: Bad reType");
	Force("r_noCull", "0");
}

// Each entity is added in order, so its number in the key says which of them reached the view.
TEST_F(SceneTest, EntitiesBecomeSurfacesByKind) {
	const struct {
		const char *what;
		refEntity_t e;
		bool drawn;
	} cases[] = {
		{"sprite ahead", Entity(RT_SPRITE, 100, 0, 0), true},
		{"sprite behind", Entity(RT_SPRITE, -100, 0, 0), false},
		{"sprite left of the view", Entity(RT_SPRITE, 100, 200, 0), false},
		// 5 units past the left plane: its centre is out, a corner of its square is not.
		{"sprite whose corner reaches in", Entity(RT_SPRITE, 100, 100 + 5 * 1.41421356f, 0, 4), true},
		{"third-person sprite in the main view", Entity(RT_SPRITE, 100, 0, 0, 4, RF_THIRD_PERSON), false},
		{"first-person sprite in the main view", Entity(RT_SPRITE, 100, 0, 0, 4, RF_FIRST_PERSON), true},
		{"beam behind the camera", Entity(RT_BEAM, -100, 0, 0), true},
		{"rail core", Entity(RT_RAIL_CORE, -100, 0, 0), true},
		{"rail rings", Entity(RT_RAIL_RINGS, -100, 0, 0), true},
		{"lightning", Entity(RT_LIGHTNING, -100, 0, 0), true},
		{"portal surface", Entity(RT_PORTALSURFACE, 100, 0, 0), false},
		// Model 0, the empty kind, shows as its axes, but not third-person in the main view.
		{"model without a model", Entity(RT_MODEL, -100, 0, 0, 4), true},
		{"third-person model without a model", Entity(RT_MODEL, -100, 0, 0, 4, RF_THIRD_PERSON), false},
	};
	std::vector<unsigned> expected;
	re_->BeginFrame(0);
	for (size_t i = 0; i < std::size(cases); i++) {
		Add(cases[i].e);
		if (cases[i].drawn)
			expected.push_back((unsigned)i << 6);  // the default shader (sorted 0), no fog
	}
	Render(View());
	std::vector<nullCommand_t> views = EndFrame();
	ASSERT_EQ(views.size(), 1u);
	EXPECT_EQ(Keys(views[0]), expected);

	// r_noCull lets every sprite through; r_drawEntities 0 none.
	Force("r_noCull", "1");
	re_->BeginFrame(0);
	for (const auto &c : cases)
		Add(c.e);
	Render(View());
	EXPECT_EQ(EndFrame()[0].numDrawSurfs, (int)expected.size() + 2);
	Force("r_noCull", "0");
	Force("r_drawEntities", "0");
	re_->BeginFrame(0);
	for (const auto &c : cases)
		Add(c.e);
	Render(View());
	EXPECT_EQ(EndFrame()[0].numDrawSurfs, 0);
	Force("r_drawEntities", "1");
}

TEST_F(SceneTest, AModelOfAnUnknownKindIsADropError) {
	renderModel_t odd = {};
	odd.type = (modelKind_t)9;
	odd.index = 1;
	tr_->models[1] = &odd;
	tr_->numModels = 2;
	refEntity_t e = Entity(RT_MODEL, 100, 0, 0);
	e.hModel = 1;
	re_->BeginFrame(0);
	Add(e);
	EXPECT_TRUE(RENDERER_RAISES(Render(View())));
	EXPECT_EQ(rec.errorText, "R_AddEntitySurfaces: Bad modeltype");
	tr_->models[1] = nullptr;
	tr_->numModels = 0;
}

TEST_F(SceneTest, DynamicLights) {
	enum Call { POINT, ADDITIVE, LINEAR, LINEAR_EQUAL };
	const struct {
		const char *what;
		const char *desaturate, *mode;
		Call call;
		float intensity;
		vec3_t color;
		bool added;
		vec3_t expectColor;
		float expectRadius;
	} cases[] = {
		{"plain", "0", "0", POINT, 100, {1, 0.5f, 0}, true, {1, 0.5f, 0}, 100},
		{"half desaturated, bytes truncated", "0.5", "0", POINT, 100, {1, 0, 0}, true, {0.6063f, 0.1063f, 0.1063f}, 100},
		{"fully desaturated", "1", "0", POINT, 100, {1, 0, 0}, true, {0.2126f, 0.2126f, 0.2126f}, 100},
		{"mode 1 scales colour and radius", "0", "1", POINT, 100, {1, 0, 0}, true, {0.5f, 0, 0}, 50},
		{"additive", "0", "0", ADDITIVE, 100, {0, 1, 0}, true, {0, 1, 0}, 100},
		{"no intensity", "0", "0", POINT, 0, {1, 1, 1}, false, {}, 0},
		{"negative intensity", "0", "0", POINT, -5, {1, 1, 1}, false, {}, 0},
		{"NaN intensity", "0", "0", POINT, NAN, {1, 1, 1}, false, {}, 0},
		{"linear: never desaturated", "1", "1", LINEAR, 100, {1, 0, 0}, true, {0.5f, 0, 0}, 50},
		{"linear with equal ends is a point light", "1", "0", LINEAR_EQUAL, 100, {1, 0, 0}, true,
		 {0.2126f, 0.2126f, 0.2126f}, 100},
	};
	Force("r_dlightIntensity", "0.5");
	Force("r_dlightScale", "0.5");
	const vec3_t origin = {10, 20, 30}, end = {40, 50, 60};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		Force("r_dlightDesaturate", c.desaturate);
		Force("r_dlightMode", c.mode);
		re_->BeginFrame(0);
		switch (c.call) {
		case POINT:
			re_->AddLightToScene(origin, c.intensity, c.color[0], c.color[1], c.color[2]);
			break;
		case ADDITIVE:
			re_->AddAdditiveLightToScene(origin, c.intensity, c.color[0], c.color[1], c.color[2]);
			break;
		case LINEAR:
			re_->AddLinearLightToScene(origin, end, c.intensity, c.color[0], c.color[1], c.color[2]);
			break;
		case LINEAR_EQUAL:
			re_->AddLinearLightToScene(origin, origin, c.intensity, c.color[0], c.color[1], c.color[2]);
			break;
		}
		Render(View());
		ASSERT_EQ(tr_->refdef.num_dlights, c.added ? 1 : 0);
		if (c.added) {
			const dynLight_t &dl = tr_->refdef.dlights[0];
			for (int i = 0; i < 3; i++)
				EXPECT_NEAR(dl.color[i], c.expectColor[i], 1e-4f) << i;
			EXPECT_FLOAT_EQ(dl.radius, c.expectRadius);
			EXPECT_TRUE(VectorCompare(dl.origin, origin));
			EXPECT_EQ(dl.additive, c.call == ADDITIVE ? 1 : 0);
			EXPECT_EQ(dl.linear, c.call == LINEAR ? 1 : 0);
			if (c.call == LINEAR)
				EXPECT_TRUE(VectorCompare(dl.origin2, end));
		}
		EndFrame();
	}
	Force("r_dlightDesaturate", "0.1");
	Force("r_dlightMode", "1");
	Force("r_dlightIntensity", "1.0");
	Force("r_dlightScale", "0.5");

	// 64 lights a frame; a scene sees those added since the last; none with r_dynamicLight 0.
	re_->BeginFrame(0);
	for (int i = 0; i < 70; i++)
		re_->AddLightToScene(origin, 100, 1, 1, 1);
	Render(View());
	EXPECT_EQ(tr_->refdef.num_dlights, 64);
	re_->AddLinearLightToScene(origin, end, 100, 1, 1, 1);
	Render(View());
	EXPECT_EQ(tr_->refdef.num_dlights, 0);
	EndFrame();
	Force("r_dynamicLight", "0");
	re_->BeginFrame(0);
	re_->AddLightToScene(origin, 100, 1, 1, 1);
	Render(View());
	EXPECT_EQ(tr_->refdef.num_dlights, 0);
	EndFrame();
	Force("r_dynamicLight", "1");
}

polyVert_t Vert(float x, float y, float z) {
	polyVert_t v = {};
	VectorSet(v.xyz, x, y, z);
	return v;
}

TEST_F(SceneTest, PolygonsTheirLimitsAndFog) {
	const char *full = "WARNING: RE_AddPolyToScene: r_max_polys or r_max_polyverts reached\n";
	Cvar_SetLatched("r_maxPolys", "4");
	Cvar_SetLatched("r_maxPolyVerts", "14");
	Restart();
	const polyVert_t tri[9] = {Vert(100, 0, 0), Vert(100, 1, 0), Vert(100, 0, 1), Vert(100, 2, 0), Vert(100, 3, 0),
	                           Vert(100, 2, 1), Vert(100, 4, 0), Vert(100, 5, 0), Vert(100, 4, 1)};
	re_->BeginFrame(0);
	re_->AddPolyToScene(0, 3, tri, 2);
	// Room for two more of the three: those stay, with one warning.
	re_->AddPolyToScene(0, 3, tri, 3);
	EXPECT_EQ(Count(Printed(5), full), 1);
	// Fewer than 3 vertexes, or no polygons, add nothing and warn of nothing.
	for (int numVerts : {2, 0, -5})
		re_->AddPolyToScene(0, numVerts, tri, 1);
	re_->AddPolyToScene(0, 3, tri, 0);
	re_->AddPolyToScene(0, 3, tri, -1);
	EXPECT_EQ(Count(Printed(5), full), 1);
	Render(View());
	std::vector<nullCommand_t> views = EndFrame();
	// Scene polygons belong to the world entity.
	EXPECT_EQ(Keys(views[0]), std::vector<unsigned>(4, 4095u << 6));

	// The vertex limit: 14 vertexes hold three quads of 4 and no fourth.
	const polyVert_t quads[16] = {};
	re_->BeginFrame(0);
	re_->AddPolyToScene(0, 4, quads, 4);
	EXPECT_EQ(Count(Printed(5), full), 2);
	Render(View());
	EXPECT_EQ(EndFrame()[0].numDrawSurfs, 3);
	Force("r_maxPolys", "8192");
	Force("r_maxPolyVerts", "32768");
	Restart();

	// The first fog volume whose box overlaps the polygon's, touching included.
	UseFogWorld();
	const struct {
		const char *what;
		float x0, x1;
		int fog;
	} fogCases[] = {
		{"inside the first", 60, 70, 1},
		{"touching the second's face", 300, 310, 2},
		{"across both", 100, 250, 1},
		{"between them", 160, 190, 0},
	};
	re_->BeginFrame(0);
	for (const auto &c : fogCases) {
		const polyVert_t p[3] = {Vert(c.x0, 0, 0), Vert(c.x1, 0, 0), Vert(c.x0, 10, 0)};
		re_->AddPolyToScene(0, 3, p, 1);
	}
	Render(View(0));
	views = EndFrame();
	ASSERT_EQ(views[0].numKeys, (int)std::size(fogCases));
	// Sorted by key: the fog field orders them.
	std::vector<int> fogs, expected;
	for (unsigned key : Keys(views[0]))
		fogs.push_back(FogOf(key));
	for (const auto &c : fogCases)
		expected.push_back(c.fog);
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(fogs, expected);
}

// A sprite's fog volume is the first its radius cube overlaps strictly.
TEST_F(SceneTest, EntityFogFromTheRadiusCube) {
	UseFogWorld();
	const struct {
		const char *what;
		refEntity_t e;
		int fog;
	} cases[] = {
		{"centre inside", Entity(RT_SPRITE, 100, 0, 0, 4), 1},
		{"centre outside, cube reaching in", Entity(RT_SPRITE, 197, 0, 0, 4), 2},
		{"cube only touching", Entity(RT_SPRITE, 196, 0, 0, 4), 0},
		{"no fog flag", Entity(RT_SPRITE, 100, 0, 0, 4, RF_NOFOG), 0},
		{"beam inside the second", Entity(RT_BEAM, 250, 0, 0, 4), 2},
	};
	re_->BeginFrame(0);
	for (const auto &c : cases)
		Add(c.e);
	Render(View(0));
	// The same entities in a view without the world have no fog.
	for (const auto &c : cases)
		Add(c.e);
	Render(View());
	std::vector<nullCommand_t> views = EndFrame();
	ASSERT_EQ(views.size(), 2u);
	for (int v = 0; v < 2; v++) {
		const std::vector<unsigned> keys = Keys(views[v]);
		ASSERT_EQ(keys.size(), std::size(cases));
		for (size_t i = 0; i < keys.size(); i++) {
			const int entity = EntityOf(keys[i]);
			ASSERT_LT(entity, (int)std::size(cases));
			EXPECT_EQ(FogOf(keys[i]), v == 0 ? cases[entity].fog : 0) << cases[entity].what;
		}
	}
}

TEST_F(SceneTest, TheViewOfAScene) {
	// Viewports count from the bottom; a view without area is not queued.
	nullCommand_t view = RenderOne(View(RDF_NOWORLDMODEL, 10, 40, 100, 120));
	EXPECT_EQ(std::vector<int>(view.viewport, view.viewport + 4), (std::vector<int>{10, 80, 100, 120}));
	for (const refdef_t &fd : {View(RDF_NOWORLDMODEL, 0, 0, 0, 100), View(RDF_NOWORLDMODEL, 0, 0, 100, -1)}) {
		re_->BeginFrame(0);
		Render(fd);
		EXPECT_TRUE(EndFrame().empty());
	}
	Force("r_noRefresh", "1");
	re_->BeginFrame(0);
	Render(View());
	EXPECT_TRUE(EndFrame().empty());
	Force("r_noRefresh", "0");

	// A scene with the world needs one.
	re_->BeginFrame(0);
	EXPECT_TRUE(RENDERER_RAISES(Render(View(0))));
	EXPECT_EQ(rec.errorLevel, 1);
	EXPECT_EQ(rec.errorText, "R_RenderScene: NULL worldmodel");
}

// On a 16:9 window: a client-game scene without the world is fitted into the centred 4:3
// area, one with the world widens its field of view; interface scenes get neither.
TEST_F(SceneTest, WideScreenRules) {
	Reopen(640, 360);
	ASSERT_EQ(config_.vidWidth, 640);
	UseFogWorld();
	const struct {
		const char *what;
		const char *uiMode, *arcFov;
		int flags, fromCGame;
		int viewport[4];
		float fov[2];
	} cases[] = {
		{"model in the interface", "1", "1", RDF_NOWORLDMODEL, 1, {80, 0, 480, 360}, {90, 73.739792f}},
		{"the same from the interface", "1", "1", RDF_NOWORLDMODEL, 0, {0, 0, 640, 360}, {90, 73.739792f}},
		{"interface correction off", "0", "1", RDF_NOWORLDMODEL, 1, {0, 0, 640, 360}, {90, 73.739792f}},
		{"world view", "1", "1", 0, 1, {0, 0, 640, 360}, {106.26020f, 73.739792f}},
		{"world view from the interface", "1", "1", 0, 0, {0, 0, 640, 360}, {90, 73.739792f}},
		{"field of view rule off", "1", "0", 0, 1, {0, 0, 640, 360}, {90, 73.739792f}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		Force("r_arc_uiMode", c.uiMode);
		Force("r_arc_fov", c.arcFov);
		const nullCommand_t view = RenderOne(View(c.flags, 0, 0, 640, 360, 90, 73.739792f), c.fromCGame);
		EXPECT_EQ(std::vector<int>(view.viewport, view.viewport + 4), std::vector<int>(c.viewport, c.viewport + 4));
		EXPECT_NEAR(view.fov[0], c.fov[0], 1e-3f);
		EXPECT_NEAR(view.fov[1], c.fov[1], 1e-3f);
	}
	Force("r_arc_uiMode", "1");
	Force("r_arc_fov", "1");
}

// With a shader that samples the screen, a scene that opens the frame draws its views
// twice: first into the screen map (the first marked to begin it, the last to end it),
// then the copies into the frame.
TEST_F(SceneTest, ScreenMapSecondPass) {
	re_->BeginFrame(0);
	Add(Entity(RT_SPRITE, 100, 0, 0));
	tr_->needScreenMap = 1;
	Render(View());
	EXPECT_EQ(tr_->needScreenMap, 0);
	Render(View());  // the next scene of the frame draws once
	std::vector<nullCommand_t> views = EndFrame();
	ASSERT_EQ(views.size(), 3u);
	EXPECT_EQ(views[0].screenMap, 1 | 2);
	EXPECT_EQ(views[1].screenMap, 0);
	EXPECT_EQ(views[1].numDrawSurfs, 1);
	EXPECT_EQ(Keys(views[1]), Keys(views[0]));
	EXPECT_EQ(views[2].screenMap, 0);

	// After anything but the buffer selection, no second pass; the flag is cleared all the same.
	re_->BeginFrame(0);
	re_->SetColor(nullptr);
	tr_->needScreenMap = 1;
	Render(View());
	EXPECT_EQ(tr_->needScreenMap, 0);
	views = EndFrame();
	ASSERT_EQ(views.size(), 1u);
	EXPECT_EQ(views[0].screenMap, 0);

	// A list with room for the view but not for its copy: the scene draws once, unmarked.
	const int drawView = 1040, color = 24, reserve = 12;
	re_->BeginFrame(0);
	const int colors = (0x80000 - 8 - (drawView + reserve)) / color;  // after them the view just fits
	const float white[4] = {1, 1, 1, 1};
	for (int i = 0; i < colors; i++)
		re_->SetColor(white);
	// Put the selection marker back, as if only it had been queued.
	tr_->lastRenderCommand = 4;
	tr_->needScreenMap = 1;
	Render(View());
	views = EndFrame();
	ASSERT_EQ(views.size(), 1u);
	EXPECT_EQ(views[0].screenMap, 0);
}

// Past 131072 draw surfaces in a frame the rest are dropped: the views already queued keep
// their entries, and the frame's end reports how many were lost.
TEST_F(SceneTest, TheDrawSurfaceArrayDoesNotWrap) {
	const int polys = 131073;
	Cvar_SetLatched("r_maxPolys", std::to_string(polys).c_str());
	Cvar_SetLatched("r_maxPolyVerts", std::to_string(3 * polys).c_str());
	Restart();
	std::vector<polyVert_t> verts(3 * polys, Vert(100, 0, 0));

	re_->BeginFrame(0);
	for (int i = 0; i < 3; i++)
		Add(Entity(RT_SPRITE, 100, 0, 0));
	Render(View());
	re_->AddPolyToScene(0, 3, verts.data(), polys);
	Render(View());
	EXPECT_EQ(Printed(6).find("dropped"), std::string::npos);
	std::vector<nullCommand_t> views = EndFrame();
	ASSERT_EQ(views.size(), 2u);
	EXPECT_EQ(Keys(views[0]), (std::vector<unsigned>{0u << 6, 1u << 6, 2u << 6}));
	EXPECT_EQ(views[1].numDrawSurfs, 131072 - 3);
	EXPECT_EQ(Count(Printed(6), "R_AddDrawSurf: 4 draw surfaces past the frame's 131072 were dropped\n"), 1);

	// The next frame starts with the whole array.
	re_->BeginFrame(0);
	re_->AddPolyToScene(0, 3, verts.data(), 10);
	Render(View());
	EXPECT_EQ(EndFrame()[0].numDrawSurfs, 10);
	EXPECT_EQ(Count(Printed(6), "were dropped"), 1);
	Force("r_maxPolys", "8192");
	Force("r_maxPolyVerts", "32768");
}

TEST_F(SceneTest, TheLitSurfaceArrayDoesNotWrap) {
	re_->BeginFrame(0);
	dynLight_t light = {};
	surfaceKind_t surfaces[3] = {SK_FACE, SK_FACE, SK_FACE};
	tr_->light = &light;
	tr_->refdef.litSurfs = (*fe_->backEndData)->litSurfs;
	tr_->refdef.numLitSurfs = MAX_LITSURFS - 2;
	for (surfaceKind_t &s : surfaces)
		fe_->AddLitSurf(&s, tr_->defaultShader, 0);
	EXPECT_EQ(tr_->refdef.numLitSurfs, MAX_LITSURFS);
	ASSERT_TRUE(light.head && light.tail);
	EXPECT_EQ(light.head->surface, &surfaces[0]);
	EXPECT_EQ(light.head->next, light.tail);
	EXPECT_EQ(light.tail->surface, &surfaces[1]);
	EXPECT_EQ(light.tail->next, nullptr);
	tr_->light = nullptr;
	tr_->refdef.numLitSurfs = 0;
	EndFrame();
	EXPECT_EQ(Count(Printed(6), "R_AddLitSurf: 1 lit surfaces past the frame's 131072 were dropped\n"), 1);
}

}  // namespace
}  // namespace rtest
