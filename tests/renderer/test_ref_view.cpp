// View set-up on the null library's front end: the projection (reversed depth, the far
// distance with and without a world, stereo eyes, the oblique near plane of portal views)
// checked by where it maps points; the camera and entity orientations; the culls against
// the frustum's side planes; the sort key at its limits; the radix and lit-surface sorts;
// and the portal walk's refusal of a shader without a sort.
#include <cmath>

#include "scene_fixture.h"

namespace rtest {
namespace {

class ViewTest : public SceneTest {
protected:
	// A view at origin looking along its axis, with the frustum and the far distance.
	viewParams_t MakeView(const vec3_t origin, float fovX, float fovY, int stereoFrame = 0) {
		viewParams_t v = {};
		VectorCopy(origin, v.orientation.origin);
		v.orientation.axis[0][0] = v.orientation.axis[1][1] = v.orientation.axis[2][2] = 1;
		v.fovX = fovX;
		v.fovY = fovY;
		v.viewportWidth = 160;
		v.viewportHeight = 240;
		v.stereoFrame = stereoFrame;
		return v;
	}
	// Sets the view up as R_RenderView does: camera, projection, far distance.
	void Setup(viewParams_t *v) {
		tr_->viewParms = *v;
		fe_->RotateForViewer();
		fe_->SetupProjection(&tr_->viewParms, 64, true);
		fe_->SetFarClip(&tr_->viewParms);
		*v = tr_->viewParms;
	}
	// A world point in normalised device coordinates of the current view.
	void Project(const vec3_t point, vec4_t ndc) {
		vec4_t eye, clip;
		fe_->TransformModelToClip(point, tr_->ori.modelMatrix, tr_->viewParms.projectionMatrix, eye, clip);
		for (int i = 0; i < 3; i++)
			ndc[i] = clip[i] / clip[3];
		ndc[3] = clip[3];
	}
	float Depth(float x, float y, float z) {
		const vec3_t p = {x, y, z};
		vec4_t ndc;
		Project(p, ndc);
		return ndc[2];
	}
};

TEST_F(ViewTest, TheProjectionMapsTheFrustum) {
	const vec3_t origin = {0, 0, 0};
	const struct {
		const char *what;
		float fovX, fovY;
		bool world;
		float zFar;
	} cases[] = {
		{"square, no world", 90, 90, false, 2048},
		{"wide, no world", 100, 60, false, 2048},
		{"world: the farthest corner of the visible bounds", 90, 73.74f, true, sqrtf(390 * 390 + 480 * 480 + 570 * 570)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		tr_->refdef.rdflags = c.world ? 0 : RDF_NOWORLDMODEL;
		viewParams_t v = MakeView(origin, c.fovX, c.fovY);
		VectorSet(v.visBounds[0], -90, -180, -270);
		VectorSet(v.visBounds[1], 400, 500, 600);
		VectorSet(v.orientation.origin, 10, 20, 30);
		Setup(&v);
		EXPECT_FLOAT_EQ(v.zFar, c.zFar);
		const vec_t *o = v.orientation.origin;
		const float tx = tanf(DEG2RAD(c.fovX) / 2), ty = tanf(DEG2RAD(c.fovY) / 2);
		// Reversed depth: the near plane at 1, the far plane at 0.
		EXPECT_NEAR(Depth(o[0] + 4, o[1], o[2]), 1.0f, 1e-5f);
		EXPECT_NEAR(Depth(o[0] + c.zFar, o[1], o[2]), 0.0f, 1e-5f);
		// The field of view's edges at +-1: right (-y) is +x, up (+z) is +y.
		vec4_t ndc;
		const vec3_t right = {o[0] + 100, o[1] - 100 * tx, o[2]}, top = {o[0] + 100, o[1], o[2] + 100 * ty};
		Project(right, ndc);
		EXPECT_NEAR(ndc[0], 1.0f, 1e-5f);
		EXPECT_NEAR(ndc[1], 0.0f, 1e-5f);
		Project(top, ndc);
		EXPECT_NEAR(ndc[1], 1.0f, 1e-5f);
		// And the right edge is the viewport's last column.
		const vec4_t clip = {ndc[3], 0, 0, ndc[3]};
		vec4_t normalized, window;
		fe_->TransformClipToWindow(clip, &v, normalized, window);
		EXPECT_EQ(window[0], 160.0f);
		EXPECT_EQ(window[1], 120.0f);
		EXPECT_FLOAT_EQ(window[2], 0.5f);
	}
}

TEST_F(ViewTest, StereoEyesSitApartAlongTheLeftAxis) {
	const vec3_t origin = {0, 0, 0};
	tr_->refdef.rdflags = RDF_NOWORLDMODEL;
	Force("r_stereoSeparation", "32");
	const struct {
		int stereoFrame;
		float d;  // the eye's offset along the left axis: 64 / 32, left eye positive
	} cases[] = {{0, 0}, {1, 2}, {2, -2}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.stereoFrame);
		viewParams_t v = MakeView(origin, 90, 90, c.stereoFrame);
		Setup(&v);
		const float *m = v.projectionMatrix;
		EXPECT_FLOAT_EQ(m[0], 1.0f);  // 64 / xmax, xmax = 64 tan 45
		EXPECT_FLOAT_EQ(m[8], c.d / 64);
		EXPECT_FLOAT_EQ(m[12], c.d);
		EXPECT_EQ(m[11], -1.0f);
		// Every plane of the frustum passes through the eye.
		const vec3_t tip = {0, c.d, 0};
		for (int i = 0; i < 4; i++) {
			EXPECT_NEAR(DotProduct(tip, v.frustum[i].normal), v.frustum[i].dist, 1e-4f) << i;
			EXPECT_EQ(v.frustum[i].type, 3);
		}
		EXPECT_FLOAT_EQ(v.frustum[4].dist, 4.0f);  // the near plane: r_zNear ahead
	}
	Force("r_stereoSeparation", "0");
	viewParams_t v = MakeView(origin, 90, 90, 1);
	Setup(&v);
	EXPECT_EQ(v.projectionMatrix[8], 0.0f);
	Force("r_stereoSeparation", "64");
}

// A portal view clips at the portal's plane: points on it map to the near depth, points
// between the camera and the plane beyond it.
TEST_F(ViewTest, PortalViewsClipAtThePortalPlane) {
	const vec3_t origin = {0, 0, 0};
	tr_->refdef.rdflags = RDF_NOWORLDMODEL;
	viewParams_t v = MakeView(origin, 90, 90);
	v.portalView = 1;
	VectorSet(v.portalPlane.normal, 1, 0, 0);
	v.portalPlane.dist = 50;
	Setup(&v);
	EXPECT_NEAR(Depth(50, 10, 5), 1.0f, 1e-5f);
	EXPECT_NEAR(Depth(50, -30, 20), 1.0f, 1e-5f);
	const float beyond = Depth(100, 0, 0);
	EXPECT_GT(beyond, 0.0f);
	EXPECT_LT(beyond, 1.0f);
	EXPECT_GT(Depth(25, 0, 0), 1.0f);
	// The field-of-view terms are those of a plain view.
	EXPECT_FLOAT_EQ(v.projectionMatrix[0], 1.0f);
	EXPECT_FLOAT_EQ(v.projectionMatrix[5], 1.0f);
}

// The camera looks along +y from (10, 20, 30); an entity stands at (100, 0, 0) turned a
// quarter to the left with its axes doubled.
TEST_F(ViewTest, CameraAndEntityOrientation) {
	viewParams_t v = {};
	VectorSet(v.orientation.origin, 10, 20, 30);
	VectorSet(v.orientation.axis[0], 0, 1, 0);
	VectorSet(v.orientation.axis[1], -1, 0, 0);
	VectorSet(v.orientation.axis[2], 0, 0, 1);
	tr_->viewParms = v;
	fe_->RotateForViewer();
	const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
	auto eyeOf = [&](const float *modelMatrix, const vec3_t p, vec4_t eye) {
		vec4_t clip;
		fe_->TransformModelToClip(p, modelMatrix, identity, eye, clip);
	};
	const struct {
		vec3_t world, eye;
	} cases[] = {
		{{10, 25, 30}, {0, 0, -5}},   // ahead: -z
		{{7, 20, 30}, {-3, 0, 0}},    // left: -x
		{{10, 20, 32}, {0, 2, 0}},    // up: +y
		{{100, 2, 0}, {90, -30, 18}},
	};
	for (const auto &c : cases) {
		vec4_t eye;
		eyeOf(tr_->ori.modelMatrix, c.world, eye);
		for (int i = 0; i < 3; i++)
			EXPECT_NEAR(eye[i], c.eye[i], 1e-4f) << c.world[0] << " " << i;
		EXPECT_FLOAT_EQ(eye[3], 1.0f);
	}
	EXPECT_TRUE(VectorCompare(tr_->ori.viewOrigin, v.orientation.origin));
	EXPECT_EQ(0, memcmp(tr_->viewParms.world.modelMatrix, tr_->ori.modelMatrix, sizeof(identity)));

	sceneEntity_t ent = {};
	ent.e.reType = RT_MODEL;
	VectorSet(ent.e.origin, 100, 0, 0);
	VectorSet(ent.e.axis[0], 0, 2, 0);
	VectorSet(ent.e.axis[1], -2, 0, 0);
	VectorSet(ent.e.axis[2], 0, 0, 2);
	ent.e.nonNormalizedAxes = 1;
	viewOrientation_t ori;
	fe_->RotateForEntity(&ent, &tr_->viewParms, &ori);
	const vec3_t local = {1, 0, 0};  // (100, 2, 0) in the world
	vec4_t eye;
	eyeOf(ori.modelMatrix, local, eye);
	EXPECT_NEAR(eye[0], 90, 1e-4f);
	EXPECT_NEAR(eye[1], -30, 1e-4f);
	EXPECT_NEAR(eye[2], 18, 1e-4f);
	// The camera along each axis, divided by the first axis's length.
	const vec3_t viewOrigin = {20, 90, 30};
	for (int i = 0; i < 3; i++)
		EXPECT_NEAR(ori.viewOrigin[i], viewOrigin[i], 1e-4f) << i;
	// Other kinds keep the world's orientation.
	ent.e.reType = RT_SPRITE;
	fe_->RotateForEntity(&ent, &tr_->viewParms, &ori);
	EXPECT_EQ(0, memcmp(ori.modelMatrix, tr_->viewParms.world.modelMatrix, sizeof(identity)));
}

// The camera at the origin looking along +x, 90 x 90 degrees: the side planes are
// y = +-x and z = +-x.
TEST_F(ViewTest, CullsAnswerInsideClippedOrOutside) {
	const vec3_t origin = {0, 0, 0};
	tr_->refdef.rdflags = RDF_NOWORLDMODEL;
	viewParams_t v = MakeView(origin, 90, 90);
	Setup(&v);

	const struct {
		const char *what;
		vec3_t centre;
		float radius;
		int expect;
	} spheres[] = {
		{"ahead", {100, 0, 0}, 10, CULL_IN},
		{"nearer than the near plane, which is not used", {2, 0, 0}, 1, CULL_IN},
		{"across the right plane", {100, -100, 0}, 10, CULL_CLIP},
		{"across the left plane", {100, 100, 0}, 10, CULL_CLIP},
		{"across the bottom plane", {100, 0, -100}, 10, CULL_CLIP},
		{"across the top plane", {100, 0, 100}, 10, CULL_CLIP},
		{"right of the view", {100, -130, 0}, 10, CULL_OUT},
		{"left of the view", {100, 130, 0}, 10, CULL_OUT},
		{"below the view", {100, 0, -130}, 10, CULL_OUT},
		{"above the view", {100, 0, 130}, 10, CULL_OUT},
		{"behind the camera", {-100, 0, 0}, 10, CULL_OUT},
		{"around the camera", {0, 0, 0}, 1000, CULL_CLIP},
	};
	const struct {
		const char *what;
		vec3_t bounds[2];
		int expect;
	} boxes[] = {
		{"ahead", {{90, -5, -5}, {110, 5, 5}}, CULL_IN},
		{"across the left plane", {{90, 90, -5}, {110, 110, 5}}, CULL_CLIP},
		{"behind the left plane, across the top one", {{90, 120, 90}, {110, 140, 110}}, CULL_OUT},
		{"behind the camera", {{-110, -5, -5}, {-90, 5, 5}}, CULL_OUT},
		{"around the camera", {{-10, -10, -10}, {10, 10, 10}}, CULL_CLIP},
	};
	const struct {
		const char *what;
		vec3_t start, end;
		int expect;
	} lights[] = {
		{"point ahead", {100, 0, 0}, {100, 0, 0}, CULL_IN},
		{"point behind", {-100, 0, 0}, {-100, 0, 0}, CULL_OUT},
		{"line ahead", {100, 0, 0}, {200, 0, 0}, CULL_IN},
		{"line from ahead out of the left side", {100, 0, 0}, {100, 300, 0}, CULL_CLIP},
		{"line wholly left of the view", {100, 130, 0}, {200, 250, 0}, CULL_OUT},
		{"line through the camera", {-100, 0, 0}, {100, 0, 0}, CULL_CLIP},
	};
	for (const char *noCull : {"0", "1"}) {
		Force("r_noCull", noCull);
		const bool all = noCull[0] == '1';
		for (const auto &c : spheres) {
			EXPECT_EQ(fe_->CullPointAndRadius(c.centre, c.radius), all ? CULL_CLIP : c.expect) << c.what;
			EXPECT_EQ(fe_->CullLocalPointAndRadius(c.centre, c.radius), all ? CULL_CLIP : c.expect) << c.what;
		}
		for (const auto &c : boxes)
			EXPECT_EQ(fe_->CullLocalBox(c.bounds), all ? CULL_CLIP : c.expect) << c.what;
		for (const auto &c : lights) {
			dynLight_t dl = {};
			VectorCopy(c.start, dl.transformed);
			VectorCopy(c.end, dl.transformed2);
			dl.linear = !VectorCompare(c.start, c.end);
			dl.radius = 10;
			EXPECT_EQ(fe_->CullDlight(&dl), all ? CULL_CLIP : c.expect) << c.what;
		}
	}
	Force("r_noCull", "0");

	// The local forms move their input with the current orientation: here an entity at
	// (100, 0, 0) turned a quarter to the left.
	VectorSet(tr_->ori.origin, 100, 0, 0);
	VectorSet(tr_->ori.axis[0], 0, 1, 0);
	VectorSet(tr_->ori.axis[1], -1, 0, 0);
	VectorSet(tr_->ori.axis[2], 0, 0, 1);
	const vec3_t around[2] = {{-5, -5, -5}, {5, 5, 5}}, alongX[2] = {{0, -5, -5}, {200, 5, 5}};
	EXPECT_EQ(fe_->CullLocalBox(around), CULL_IN);
	EXPECT_EQ(fe_->CullLocalBox(alongX), CULL_CLIP);  // reaches (100, 200, 0), left of the view
	const vec3_t leftOfIt = {130, 0, 0};                  // (100, 130, 0)
	EXPECT_EQ(fe_->CullLocalPointAndRadius(leftOfIt, 10), CULL_OUT);
	EXPECT_EQ(fe_->CullPointAndRadius(leftOfIt, 10), CULL_IN);
}

TEST_F(ViewTest, SortKeyFieldsAtTheirLimits) {
	renderShader_t shaders[3] = {};
	const int positions[3] = {1, 8191, 16383};
	for (int i = 0; i < 3; i++) {
		shaders[i].sortedPosition = positions[i];
		tr_->sortedShaders[positions[i]] = &shaders[i];
	}
	renderShader_t *def = tr_->defaultShader;
	const struct {
		renderShader_t *shader;
		int entity, fog, dlight;
		unsigned key;
		int decodedFog;
	} cases[] = {
		{def, 0, 0, 0, 0u, 0},
		{def, 0, 0, 1, 1u, 0},
		{def, 0, 31, 0, 31u << 1, 31},
		{def, 4095, 0, 0, 4095u << 6, 0},
		{&shaders[0], 0, 0, 0, 1u << 18, 0},
		{&shaders[1], 17, 3, 0, 8191u << 18 | 17u << 6 | 3u << 1, 3},
		{&shaders[2], 4095, 31, 1, 0xffffffffu, 31},
		// A fog number past the field keeps to it rather than changing the entity.
		{def, 4, 33, 0, 4u << 6 | 1u << 1, 1},
	};
	tr_->refdef.drawSurfs = (*fe_->backEndData)->drawSurfs;
	surfaceKind_t surface = SK_ENTITY;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.key);
		tr_->refdef.numDrawSurfs = 0;
		tr_->shiftedEntityNum = c.entity << 6;
		fe_->AddDrawSurf(&surface, c.shader, c.fog, c.dlight);
		ASSERT_EQ(tr_->refdef.numDrawSurfs, 1);
		EXPECT_EQ(tr_->refdef.drawSurfs[0].sort, c.key);
		EXPECT_EQ(tr_->refdef.drawSurfs[0].surface, &surface);
		int entity, fog, dlight;
		renderShader_t *shader;
		fe_->DecomposeSort(c.key, &entity, &shader, &fog, &dlight);
		EXPECT_EQ(shader, c.shader);
		EXPECT_EQ(entity, c.entity);
		EXPECT_EQ(fog, c.decodedFog);
		EXPECT_EQ(dlight, c.dlight);
	}
	tr_->refdef.numDrawSurfs = 0;
	for (int p : positions)
		tr_->sortedShaders[p] = nullptr;
}

// Keys spread over all four bytes, many of them equal: ascending after the sort, equal
// keys (told apart by their surfaces) in the order they were added.
TEST_F(ViewTest, TheRadixSortIsStable) {
	const unsigned values[] = {0xffffffffu, 0x80000000u, 0x00ff0000u, 0x0000ff00u, 0x000000ffu,
	                           0x01010101u, 0u,          0x80000001u, 0x00000001u};
	const int n = 3000;
	std::vector<drawSurfEntry_t> entries(n);
	std::vector<surfaceKind_t> surfaces(n, SK_ENTITY);
	for (int i = 0; i < n; i++)
		entries[i] = {values[(i * 7) % std::size(values)], &surfaces[i]};
	fe_->RadixSort(entries.data(), n);
	for (int i = 1; i < n; i++) {
		ASSERT_LE(entries[i - 1].sort, entries[i].sort) << i;
		if (entries[i - 1].sort == entries[i].sort)
			ASSERT_LT(entries[i - 1].surface, entries[i].surface) << i;
	}
	EXPECT_EQ(entries[0].sort, 0u);
	EXPECT_EQ(entries[n - 1].sort, 0xffffffffu);
}

TEST_F(ViewTest, LitSurfaceListsSortAscending) {
	litSurfEntry_t dummy, *tail = &dummy;
	EXPECT_EQ(fe_->SortLitSurfs(nullptr, &tail), nullptr);
	EXPECT_EQ(tail, nullptr);

	for (int n : {1, 2, 7, 1000}) {
		SCOPED_TRACE(n);
		std::vector<litSurfEntry_t> entries(n);
		unsigned seed = 12345;
		for (int i = 0; i < n; i++) {
			seed = seed * 1103515245u + 12345u;
			entries[i].sort = seed % 50 * 0x05000001u;  // equal keys, and keys above 2^31
			entries[i].next = i + 1 < n ? &entries[i + 1] : nullptr;
		}
		litSurfEntry_t *head = fe_->SortLitSurfs(&entries[0], &tail);
		int count = 0;
		for (litSurfEntry_t *e = head; e; e = e->next, count++) {
			if (e->next)
				ASSERT_LE(e->sort, e->next->sort);
			else
				EXPECT_EQ(e, tail);
		}
		EXPECT_EQ(count, n);
	}
}

// Shaders that sort as portals come first; one without a sort at all is refused by name.
TEST_F(ViewTest, APortalWalkRefusesAShaderWithoutASort) {
	renderShader_t portal = {}, bad = {};
	Y_strncpyz(portal.name, "textures/portal", sizeof(portal.name));
	portal.sort = SS_PORTAL;
	Y_strncpyz(bad.name, "textures/unsorted", sizeof(bad.name));
	bad.sort = SS_BAD;
	// Handles 1 and 2, sorted before the default shader.
	renderShader_t *def = tr_->defaultShader;
	tr_->shaders[1] = &portal;
	tr_->shaders[2] = &bad;
	tr_->numShaders = 3;
	tr_->sortedShaders[0] = &bad;
	tr_->sortedShaders[1] = &portal;
	tr_->sortedShaders[2] = def;
	bad.sortedPosition = 0;
	portal.sortedPosition = 1;
	def->sortedPosition = 2;
	portal.index = 1;
	bad.index = 2;

	// A portal surface without a portal to open is drawn with the rest.
	re_->BeginFrame(0);
	Add(Entity(RT_SPRITE, 100, 0, 0, 4, 0, 0));
	Add(Entity(RT_SPRITE, 100, 0, 0, 4, 0, 1));
	Render(View());
	std::vector<nullCommand_t> views = EndFrame();
	ASSERT_EQ(views.size(), 1u);
	EXPECT_EQ(Keys(views[0]), (std::vector<unsigned>{1u << 18 | 1u << 6, 2u << 18}));

	re_->BeginFrame(0);
	Add(Entity(RT_SPRITE, 100, 0, 0, 4, 0, 0));
	Add(Entity(RT_SPRITE, 100, 0, 0, 4, 0, 2));
	EXPECT_TRUE(RENDERER_RAISES(Render(View())));
	EXPECT_EQ(rec.errorLevel, 1);
	EXPECT_EQ(rec.errorText, "Shader 'textures/unsorted'with sort == SS_BAD");

	def->sortedPosition = 0;
	tr_->sortedShaders[0] = def;
	tr_->sortedShaders[1] = tr_->sortedShaders[2] = nullptr;
	tr_->numShaders = 1;
}

}  // namespace
}  // namespace rtest
