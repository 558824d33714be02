// The sky's stage iterator and the sun against the fake device of vk_fake.h: a sky batch
// draws the covered side of its box with the sky pipeline and that side's image at the far
// end of the depth range (the nearest with r_showSky), then its cloud layer with the
// shader's stage; fast sky draws nothing where the device clears instead; the down side's
// clouds only with r_drawSkyFloor; the sun only in a view that drew a sky.
#include "renderer/vulkan/tr_sky.h"
#include "vk_fake.h"
#include "vk_fixture.h"

namespace vktest {
namespace {

class SkyIterator : public VulkanTest {
protected:
	void SetUp() override {
		VulkanTest::SetUp();
		vkfake::Start(320, 240, false);
		sky_ = vkfake::Shader("sky", vkfake::Image("clouds"), 0x22, 2.0f, CGEN_IDENTITY, AGEN_IDENTITY);
		static const char *const names[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
		for (int i = 0; i < 6; i++)
			sky_->outerBox[i] = vkfake::Image(names[i]);
		sky_->isSky = 1;
		sky_->cloudHeight = 512;
		sky_->stageIterator = RB_StageIteratorSky;
		R_InitSkyTexCoords(512);
	}
	void TearDown() override {
		vkfake::Stop();
		VulkanTest::TearDown();
	}
	// One sky triangle around the direction (0.1 of the face to each side), drawn as a
	// view's batch.
	void Draw(const vec3_t dir) {
		vk_begin_frame(nullptr);
		vk.cmd->depth_range = DEPTH_RANGE_UNSET;
		vk.renderWidth = 320;
		vk.renderHeight = 240;
		backEnd.viewParams.zFar = 1750;
		backEnd.viewParams.viewportWidth = 320;
		backEnd.viewParams.viewportHeight = 240;
		backEnd.viewHasSky = false;
		vkfake::Forget();
		RB_BeginSurface(sky_, 0);
		vec3_t side, up;
		PerpendicularVector(side, dir);
		CrossProduct(dir, side, up);
		for (int i = 0; i < 3; i++) {
			for (int k = 0; k < 3; k++)
				tess.xyz[i][k] = dir[k] * 100 + (i == 2 ? up[k] * 10 : -up[k] * 10) + (i == 0 ? -side[k] * 10 : i == 1 ? side[k] * 10 : 0);
			tess.indexes[i] = (uint32_t)i;
		}
		tess.numVertexes = tess.numIndexes = 3;
		RB_EndSurface();
	}
	void End() { vk_end_frame(); }
	const std::vector<vkfake::Draw> &Draws() const { return vkfake::state.draws; }
	renderShader_t *sky_ = nullptr;
};

TEST_F(SkyIterator, TheSideSeenThenTheCloudsAtTheFarEnd) {
	const struct {
		const char *what;
		vec3_t dir;
		int image;  // of the outer box
	} cases[] = {
		{"+x shows rt", {1, 0, 0}, 0},
		{"-x shows lf", {-1, 0, 0}, 2},
		{"+y shows bk", {0, 1, 0}, 1},
		{"up", {0, 0, 1}, 4},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		Draw(c.dir);
		ASSERT_EQ(Draws().size(), 2u);
		const vkfake::Draw &box = Draws()[0], &clouds = Draws()[1];
		EXPECT_EQ(box.pipeline, vk.pipe_sky);
		EXPECT_EQ(box.sets[2], sky_->outerBox[c.image]->descriptor);
		EXPECT_EQ(box.count, 24u);  // the covered quarter grid: 3 x 3 vertexes
		EXPECT_EQ(box.viewport.minDepth, 0.0f);
		EXPECT_EQ(box.viewport.maxDepth, 0.0f);
		EXPECT_EQ(box.colors[0], (std::array<uint8_t, 4>{255, 255, 255, 255}));
		EXPECT_EQ(clouds.pipeline, sky_->stages[0]->pipeline[0]);
		EXPECT_EQ(clouds.count, 24u);
		EXPECT_EQ(clouds.viewport.maxDepth, 0.0f);
		EXPECT_TRUE(backEnd.viewHasSky);
		EXPECT_EQ(tess.depthRange, DEPTH_RANGE_NORMAL);
		End();
	}
}

TEST_F(SkyIterator, SettingsAndTheSun) {
	const vec3_t ahead = {1, 0, 0}, down = {0, 0, -1};
	vkfake::SetCvar("r_showSky", "1");
	Draw(ahead);
	ASSERT_FALSE(Draws().empty());
	EXPECT_EQ(Draws()[0].viewport.minDepth, 1.0f);  // in front of everything
	End();
	vkfake::SetCvar("r_showSky", "0");

	// Fast sky: the colour clear stands in where the device can clear, else it is drawn.
	vkfake::SetCvar("r_fastSky", "1");
	vk.fastSky = 1;
	Draw(ahead);
	EXPECT_TRUE(Draws().empty());
	EXPECT_FALSE(backEnd.viewHasSky);
	End();
	vk.fastSky = 0;
	Draw(ahead);
	EXPECT_EQ(Draws().size(), 2u);
	End();
	vkfake::SetCvar("r_fastSky", "0");

	// The down side's box is drawn, its clouds only with r_drawSkyFloor.
	vkfake::SetCvar("r_drawSkyFloor", "0");
	Draw(down);
	ASSERT_EQ(Draws().size(), 1u);
	EXPECT_EQ(Draws()[0].sets[2], sky_->outerBox[5]->descriptor);
	End();
	vkfake::SetCvar("r_drawSkyFloor", "1");

	// The sun: a quad at the far end in a view with a sky, nothing in one without.
	renderShader_t *sun = vkfake::Shader("sun", tr.whiteImage, 0x22, 2.0f, CGEN_VERTEX, AGEN_VERTEX);
	VectorSet(tr.sunDirection, 0, 0, 1);
	Draw(ahead);
	const size_t before = Draws().size();
	RB_DrawSun(0.1f, sun);
	ASSERT_EQ(Draws().size(), before + 1);
	const vkfake::Draw &quad = Draws().back();
	EXPECT_EQ(quad.count, 6u);
	EXPECT_EQ(quad.viewport.maxDepth, 0.0f);
	EXPECT_FLOAT_EQ(quad.positions[0][2], 1000.0f);  // 1750 / 1.75 up
	End();
	backEnd.viewHasSky = false;
	vk_begin_frame(nullptr);
	vkfake::Forget();
	RB_DrawSun(0.1f, sun);
	EXPECT_TRUE(Draws().empty());
	End();
}

}  // namespace
}  // namespace vktest
