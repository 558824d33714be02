// Stencil shadow volumes against the fake device of vk_fake.h: the volume's geometry (the
// extruded copy, the silhouette walk and its limits) as one table without drawing, then
// what a shadow batch and the darkening pass draw, and when they draw nothing.
#include <cmath>

#include "vk_fake.h"
#include "renderer/vulkan/tr_shade_calc.h"
#include "vk_fixture.h"

namespace vktest {
namespace {

struct Mesh {
	std::vector<std::array<float, 3>> xyz;
	std::vector<uint32_t> indexes;
};

void Load(const Mesh &m) {
	tess.numVertexes = (int)m.xyz.size();
	tess.numIndexes = (int)m.indexes.size();
	for (size_t i = 0; i < m.xyz.size(); i++) {
		VectorCopy(m.xyz[i].data(), tess.xyz[i]);
		tess.xyz[i][3] = 1;
	}
	memcpy(tess.indexes, m.indexes.data(), m.indexes.size() * sizeof(uint32_t));
}

// A triangle faces the light when (q - p) x (s - p) points towards it: this one's is +z,
// towards a light straight above.
const Mesh kLitTriangle = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}};

// A fan of count triangles around vertex 0, all facing +z: vertex 0 starts count edges.
Mesh Fan(int count) {
	Mesh m;
	m.xyz.push_back({0, 0, 0});
	for (int i = 0; i <= count; i++) {
		const float a = (float)i * 0.05f;
		m.xyz.push_back({cosf(a), sinf(a), 0});
	}
	for (int i = 1; i <= count; i++)
		m.indexes.insert(m.indexes.end(), {0u, (uint32_t)i, (uint32_t)i + 1});
	return m;
}

// A zigzag strip of 998 triangles over 1000 vertexes: every other one faces +z, and no
// two lit triangles share an edge, so that each lit edge is a silhouette edge.
Mesh Zigzag() {
	Mesh m;
	for (int i = 0; i < 1000; i++)
		m.xyz.push_back({(float)i, (float)(i & 1), 0});
	for (uint32_t i = 0; i + 2 < 1000; i++)
		m.indexes.insert(m.indexes.end(), {i, i + 1, i + 2});
	return m;
}

TEST(ShadowVolume, SilhouetteQuadsExtrusionAndLimits) {
	struct Case {
		const char *name;
		Mesh mesh;
		std::array<float, 3> light;
		int indexes;
	};
	Mesh wound = kLitTriangle;
	std::swap(wound.indexes[1], wound.indexes[2]);
	Mesh quad = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}};
	Mesh outside = kLitTriangle;
	outside.indexes = {0, 1, 3};
	const Case cases[] = {
	    {"one lit triangle: three silhouette edges", kLitTriangle, {0, 0, 1}, 18},
	    {"facing away from the light", wound, {0, 0, 1}, 0},
	    {"lit from below", kLitTriangle, {0, 0, -1}, 0},
	    {"two lit triangles: the shared edge is inside", quad, {0, 0, 1}, 24},
	    // Vertex 0 keeps 32 of its 40 edges: the 8 spokes back to it that find no
	    // partner become silhouette edges too (42 + 8 edges).
	    {"more than 32 edges at a vertex", Fan(40), {0, 0, 1}, 50 * 6},
	    {"32 edges at a vertex", Fan(32), {0, 0, 1}, 34 * 6},
	    {"the walk stops at the index limit", Zigzag(), {0, 0, 1}, SHADER_MAX_INDEXES},
	    {"an index past the vertexes adds nothing", outside, {0, 0, 1}, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Load(c.mesh);
		const int n = tess.numVertexes;
		RB_ShadowVolumeGeometry(c.light.data());
		EXPECT_EQ(tess.numIndexes, c.indexes);
		EXPECT_EQ(tess.numVertexes, 2 * n);
		for (int i = 0; i < tess.numIndexes; i++)
			ASSERT_LT(tess.indexes[i], (uint32_t)(2 * n)) << i;
		EXPECT_EQ(std::vector<byte>(tess.colors[2 * n - 1], tess.colors[2 * n - 1] + 4),
		          (std::vector<byte>{50, 50, 50, 255}));
	}

	// Each silhouette edge (i, j) becomes (i, j, i + n) and (j, j + n, i + n), vertexes in
	// ascending order; a light from above is leant to z 0.1, so the copy lies 51.2 below.
	const vec3_t above = {0, 0, 1}, low = {0.6f, 0, 0.08f};
	Load(kLitTriangle);
	RB_ShadowVolumeGeometry(above);
	EXPECT_EQ(std::vector<uint32_t>(tess.indexes, tess.indexes + 18),
	          (std::vector<uint32_t>{0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4, 2, 0, 5, 0, 3, 5}));
	EXPECT_FLOAT_EQ(tess.xyz[4][0], 1);
	EXPECT_FLOAT_EQ(tess.xyz[4][1], 0);
	EXPECT_NEAR(tess.xyz[4][2], -51.2f, 1e-4f);
	// A low light is not changed: the copy lies 512 units along it.
	Load(kLitTriangle);
	RB_ShadowVolumeGeometry(low);
	EXPECT_NEAR(tess.xyz[5][0], -0.6f * 512, 1e-3f);
	EXPECT_NEAR(tess.xyz[5][2], -0.08f * 512, 1e-3f);
	tess.numIndexes = tess.numVertexes = 0;
}

class FakeShadows : public VulkanTest {
protected:
	void SetUp() override {
		VulkanTest::SetUp();
		vkfake::Start(320, 240, false);
		vkfake::SetCvar("cg_shadows", "2");
		glConfig.stencilBits = 8;
		entity_ = {};
		VectorSet(entity_.lightDir, 0, 0, 1);
		backEnd.drawEntity = &entity_;
		backEnd.viewParams.portalView = 0;
		for (int i = 0; i < 16; i++)
			vk_world.modelview_transform[i] = i == 0 ? 2.0f : (i % 5 == 0 ? 1.0f : 0.0f);
		vk_begin_frame(nullptr);
		vk.cmd->depth_range = DEPTH_RANGE_UNSET;
		vkfake::Forget();
	}
	void TearDown() override {
		RB_ShadowFinish();  // no view leaves a volume pending for the next test
		tess.numIndexes = tess.numVertexes = 0;
		backEnd.drawEntity = nullptr;
		vkfake::Stop();
		VulkanTest::TearDown();
	}
	const std::vector<vkfake::Draw> &Draws() const { return vkfake::state.draws; }
	sceneEntity_t entity_;
};

// A shadow batch counts into the stencil twice (front faces, then back faces; the mirror
// forms in a mirrored view) and the darkening quad follows once per view, at the view's
// projection with no model-view matrix, which is put back afterwards.
TEST_F(FakeShadows, VolumesCountTwiceAndTheViewIsDarkenedOnce) {
	for (int mirror = 0; mirror < 2; mirror++) {
		SCOPED_TRACE(mirror);
		vkfake::Forget();
		backEnd.viewParams.portalView = mirror ? 2 : 0;
		Load(kLitTriangle);
		RB_ShadowTessEnd();
		EXPECT_EQ(tess.numIndexes, 0);
		EXPECT_EQ(tess.numVertexes, 3);
		ASSERT_EQ(Draws().size(), 2u);
		EXPECT_EQ(Draws()[0].pipeline, vk.pipe_shadow_volume[0][mirror]);
		EXPECT_EQ(Draws()[1].pipeline, vk.pipe_shadow_volume[1][mirror]);
		EXPECT_TRUE(Draws()[0].indexed);
		EXPECT_EQ(Draws()[0].count, 18u);
		EXPECT_EQ(Draws()[0].vertexes, 6u);
		EXPECT_NEAR(Draws()[0].positions[3][2], -51.2f, 1e-4f);
		EXPECT_EQ(Draws()[1].colors[5], (std::array<uint8_t, 4>{50, 50, 50, 255}));
		EXPECT_TRUE(RB_ShadowVolumesPending());

		RB_ShadowFinish();
		ASSERT_EQ(Draws().size(), 3u);
		const vkfake::Draw &quad = Draws()[2];
		EXPECT_EQ(quad.pipeline, vk.pipe_shadow_finish);
		EXPECT_FALSE(quad.indexed);
		EXPECT_EQ(quad.count, 4u);
		EXPECT_EQ(quad.positions[3], (std::array<float, 4>{100, -100, -10, 1}));
		EXPECT_EQ(quad.colors[0], (std::array<uint8_t, 4>{153, 153, 153, 255}));
		EXPECT_FLOAT_EQ(quad.mvp[0], backEnd.viewParams.projectionMatrix[0]);
		EXPECT_FLOAT_EQ(vk_world.modelview_transform[0], 2.0f);
		EXPECT_FALSE(RB_ShadowVolumesPending());
		RB_ShadowFinish();
		EXPECT_EQ(Draws().size(), 3u);
	}
}

// A batch with no silhouette draws no volume but still darkens the view; with fewer than
// 4 stencil bits nothing is drawn and the batch is left as it was; with cg_shadows no
// longer 2 the pending darkening is dropped.
TEST_F(FakeShadows, NoSilhouetteNoStencilOrShadowsOff) {
	Mesh away = kLitTriangle;
	std::swap(away.indexes[1], away.indexes[2]);
	Load(away);
	RB_ShadowTessEnd();
	EXPECT_TRUE(Draws().empty());
	EXPECT_TRUE(RB_ShadowVolumesPending());
	RB_ShadowFinish();
	ASSERT_EQ(Draws().size(), 1u);
	EXPECT_EQ(Draws()[0].pipeline, vk.pipe_shadow_finish);

	vkfake::Forget();
	glConfig.stencilBits = 0;
	Load(kLitTriangle);
	RB_ShadowTessEnd();
	EXPECT_EQ(tess.numIndexes, 3);
	EXPECT_EQ(tess.numVertexes, 3);
	EXPECT_FALSE(RB_ShadowVolumesPending());
	RB_ShadowFinish();
	EXPECT_TRUE(Draws().empty());

	glConfig.stencilBits = 8;
	Load(kLitTriangle);
	RB_ShadowTessEnd();
	vkfake::SetCvar("cg_shadows", "0");
	RB_ShadowFinish();
	EXPECT_EQ(Draws().size(), 2u);
	EXPECT_FALSE(RB_ShadowVolumesPending());
}

}  // namespace
}  // namespace vktest
