// Light flares against the fake device of vk_fake.h: views call the flare pool directly
// and the test plays the device's part, marking the storage slot of every test point it
// "sees" once the frame is over. Covers the fade in and out, the test point and its slot,
// the quad, and the rules for taking, keeping and freeing records.
#include <cmath>

#include "vk_fake.h"
#include "vk_fixture.h"

namespace vktest {
namespace {

struct FlareSurface {
	surfaceKind_t kind = SK_FLARE;
};

class FakeFlares : public VulkanTest {
protected:
	void SetUp() override {
		VulkanTest::SetUp();
		vkfake::Start(320, 240, false);
		vk.fragmentStores = 1;
		vk.storage_alignment = 64;
		storage_.assign(MAX_FLARES * 64, 0);
		vk.storage.buffer_ptr = storage_.data();
		savedFlareShader_ = tr.flareShader;
		tr.flareShader = vkfake::Shader("flareShader", tr.whiteImage, 0x22 | GLS_DEPTHTEST_DISABLE);
		R_ClearFlares();
	}
	void TearDown() override {
		vk.fragmentStores = 0;
		R_ClearFlares();
		vk.storage.buffer_ptr = nullptr;
		tr.flareShader = savedFlareShader_;
		vkfake::Stop();
		VulkanTest::TearDown();
	}
	// Opens a frame with one 320 x 240 view of that frame count and time; the projection
	// puts a point at eye depth -z in the middle of the window with clip w = z.
	void Begin(int frame, int time, int portal = 0) {
		vk_begin_frame(nullptr);
		tess.depthRange = DEPTH_RANGE_NORMAL;
		vk.cmd->depth_range = DEPTH_RANGE_UNSET;
		viewParams_t &p = backEnd.viewParams;
		memset(&p, 0, sizeof(p));
		p.viewportWidth = p.scissorWidth = 320;
		p.viewportHeight = p.scissorHeight = 240;
		p.frameCount = frame;
		p.portalView = portal;
		for (int i = 0; i < 16; i++) {
			p.world.modelMatrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
			vk_world.modelview_transform[i] = p.world.modelMatrix[i];
		}
		p.world.axis[0][0] = p.world.axis[1][1] = p.world.axis[2][2] = 1;
		p.projectionMatrix[0] = p.projectionMatrix[5] = 1;
		p.projectionMatrix[11] = -1;
		p.projectionMatrix[14] = 1;
		backEnd.sceneRefdef.time = time;
		memset(&backEnd.pc, 0, sizeof(backEnd.pc));
		vkfake::Forget();
	}
	void Add(FlareSurface *s, vec3_t point, vec3_t color, const float *normal = nullptr) {
		RB_AddFlare(s, 0, point, color, normal);
	}
	// Tests and draws the view's flares, then the "device" marks the slots of the points
	// it sees and the frame ends.
	void End(bool seen) {
		RB_RenderFlares();
		draws_ = vkfake::state.draws;
		if (seen) {
			for (const vkfake::Draw &d : draws_) {
				if (d.pipeline == vk.pipe_dot)
					*(uint32_t *)(storage_.data() + d.dynamicOffsets[0]) = 1;
			}
		}
		vk_end_frame();
	}
	std::vector<const vkfake::Draw *> Quads() const {
		std::vector<const vkfake::Draw *> out;
		for (const vkfake::Draw &d : draws_) {
			if (d.pipeline != vk.pipe_dot)
				out.push_back(&d);
		}
		return out;
	}
	int Active() const {
		int n = 0;
		for (const flareRecord_t *f = r_activeFlares; f; f = f->nextFlare)
			n++;
		return n;
	}
	std::vector<byte> storage_;
	std::vector<vkfake::Draw> draws_;
	renderShader_t *savedFlareShader_ = nullptr;
};

// With r_flareFade 10 a flare seen from its second frame on reaches full intensity 100 ms
// after its first visible test and, hidden, fades out over about 100 ms and is freed. Its
// first frame draws nothing. The quad's colour follows the intensity.
TEST_F(FakeFlares, FadesInOverAHundredMillisecondsAndOut) {
	FlareSurface s;
	vec3_t point = {0, 0, -100}, white = {1, 1, 1};
	struct Step {
		int time;
		bool seen;      // the device sees this frame's test point
		float intensity;
	};
	const Step steps[] = {
	    {1000, true, 0},     {1020, true, 0.01f}, {1040, true, 0.21f}, {1060, true, 0.41f},
	    {1080, true, 0.61f}, {1100, true, 0.81f}, {1120, false, 1},    {1140, false, 0.99f},
	    {1160, false, 0.79f}, {1200, false, 0.39f}, {1238, false, 0.01f},
	};
	int frame = 10, red = -1;
	for (const Step &step : steps) {
		SCOPED_TRACE(step.time);
		Begin(frame++, step.time);
		Add(&s, point, white);
		End(step.seen);
		ASSERT_EQ(Active(), 1);
		EXPECT_NEAR(r_activeFlares->intensity, step.intensity, 1e-4f);
		const std::vector<const vkfake::Draw *> quads = Quads();
		ASSERT_EQ(quads.size(), step.intensity > 0 ? 1u : 0u);
		if (quads.empty())
			continue;
		// At 100 units the size is 240 x (40 / 480 + 8 / 100) = 39.2 and full brightness
		// 39.2^2 x 150 / (39.2 x sqrt(150) + 100)^2 = 0.685; times the intensity.
		const int r = quads[0]->colors[0][0];
		const double full = 39.2 * 39.2 * 150 / std::pow(39.2 * std::sqrt(150.0) + 100, 2) * 255;
		EXPECT_NEAR(r, full * step.intensity, 1.5);
		EXPECT_EQ(quads[0]->colors[0][0], quads[0]->colors[3][2]);
		if (red >= 0)
			EXPECT_NE(r, red);
		red = r;
	}
	// At zero intensity a re-added flare goes back to the pool.
	Begin(frame, 1260);
	Add(&s, point, white);
	End(false);
	EXPECT_EQ(Active(), 0);
	EXPECT_TRUE(Quads().empty());
}

// One test point per flare: in window pixels at the flare's position, a little in front of
// it, drawn with the point pipeline into the flare's slot (index x storage alignment),
// which the test clears. The quad spans the size term either way around the position.
TEST_F(FakeFlares, TheTestPointWritesTheFlaresOwnSlot) {
	FlareSurface a, b;
	vec3_t pa = {0, 0, -100}, pb = {50, -30, -100}, white = {1, 1, 1};
	Begin(1, 1000);
	Add(&a, pa, white);
	Add(&b, pb, white);
	End(true);
	// The pool hands out records from 255 down: b took 254, a 255.
	ASSERT_EQ(draws_.size(), 2u);
	EXPECT_EQ(draws_[0].pipeline, vk.pipe_dot);
	EXPECT_EQ(draws_[0].dynamicOffsets[0], 254u * 64);
	EXPECT_EQ(draws_[1].dynamicOffsets[0], 255u * 64);
	EXPECT_FALSE(draws_[0].indexed);
	EXPECT_EQ(draws_[0].count, 1u);
	// (50 / 100 + 1) / 2 x 320 + 0.5, truncated; y from the bottom, 0.3 of the way down.
	EXPECT_FLOAT_EQ(draws_[0].positions[0][0], 240);
	EXPECT_FLOAT_EQ(draws_[0].positions[0][1], 84);
	EXPECT_NEAR(draws_[0].positions[0][2], -(1 + 0.2) / 100, 1e-6);
	// The point pipeline's matrix takes window pixels to the viewport.
	EXPECT_FLOAT_EQ(draws_[0].mvp[0], 2.0f / 320);
	EXPECT_FLOAT_EQ(draws_[0].mvp[5], -2.0f / 240);
	EXPECT_FLOAT_EQ(draws_[0].mvp[10], -1);

	Begin(2, 1020);
	Add(&a, pa, white);
	Add(&b, pb, white);
	End(false);
	EXPECT_EQ(*(uint32_t *)(storage_.data() + 254 * 64), 0u);  // read and cleared
	const std::vector<const vkfake::Draw *> quads = Quads();
	ASSERT_EQ(quads.size(), 2u);
	// In list order: the newest record first.
	const float size = 240 * (40 * 0.0020833334f + 8.0f / 100);
	EXPECT_NEAR(quads[1]->positions[0][0], 160 - size, 1e-3);
	EXPECT_NEAR(quads[1]->positions[2][1], 120 + size, 1e-3);
	EXPECT_NEAR(quads[0]->positions[0][0], 240 - size, 1e-3);
	EXPECT_EQ(quads[0]->indexes, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
	EXPECT_FLOAT_EQ(quads[0]->mvp[10], 1);
	EXPECT_FLOAT_EQ(quads[0]->mvp[14], 1);
}

// Which flares take, keep and lose a record.
TEST_F(FakeFlares, AddRulesAndThePool) {
	vec3_t centre = {0, 0, -100}, white = {1, 1, 1};
	static FlareSurface many[MAX_FLARES + 1];
	// The 257th flare of a frame finds the pool spent.
	Begin(1, 1000);
	for (FlareSurface &s : many)
		Add(&s, centre, white);
	EXPECT_EQ(backEnd.pc.c_flareAdds, MAX_FLARES + 1);
	EXPECT_EQ(Active(), MAX_FLARES);
	for (const flareRecord_t *f = r_activeFlares; f; f = f->nextFlare)
		EXPECT_NE(f->sourceSurface, &many[MAX_FLARES]);
	End(false);

	// Adding again keeps the record: the key is the surface, the portal view and the scene.
	R_ClearFlares();
	FlareSurface a, b;
	Begin(5, 1000);
	Add(&a, centre, white);
	Add(&b, centre, white);
	Add(&a, centre, white);
	EXPECT_EQ(Active(), 2);
	End(true);
	// b, not added in frame 6, stays; not added in frame 7 either, it is freed.
	Begin(6, 1020);
	Add(&a, centre, white);
	End(true);
	EXPECT_EQ(Active(), 2);
	Begin(7, 1040);
	Add(&a, centre, white);
	End(true);
	ASSERT_EQ(Active(), 1);
	EXPECT_EQ(r_activeFlares->sourceSurface, &a);
	// Another portal view's flare is a record of its own, and this view leaves it alone.
	Begin(8, 1060, 1);
	Add(&a, centre, white);
	EXPECT_EQ(Active(), 2);
	RB_RenderFlares();
	EXPECT_EQ(backEnd.pc.c_flareTests, 1);
	vk_end_frame();

	struct Case {
		const char *name;
		vec3_t point;
		const float *normal;
		float tint;  // 0: not added
	};
	static const vec3_t up = {0, 0, 1}, down = {0, 0, -1}, zero = {0, 0, 0};
	const Case cases[] = {
	    {"no normal", {0, 0, -100}, nullptr, 1},
	    {"a zero normal: full colour", {0, 0, -100}, zero, 1},
	    {"facing the eye", {0, 0, -100}, up, 1},
	    {"a normal facing away", {0, 0, -100}, down, 0},
	    {"at an angle: the facing factor", {50, 0, -100}, up, 100 / std::sqrt(50.0f * 50 + 100 * 100)},
	    {"behind the eye", {0, 0, 100}, nullptr, 0},
	    {"outside the view", {120, 0, -100}, nullptr, 0},
	    {"on the viewport's right edge", {99.9f, 0, -100}, nullptr, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		R_ClearFlares();
		Begin(20, 2000);
		FlareSurface s;
		vec3_t point;
		VectorCopy(c.point, point);
		RB_AddFlare(&s, 0, point, white, c.normal);
		ASSERT_EQ(Active(), c.tint > 0 ? 1 : 0);
		if (c.tint > 0)
			EXPECT_NEAR(r_activeFlares->tint[0], c.tint, 2e-3f);
		End(false);
	}

	// A map's colour out of range gives 0 in that channel, never an undefined conversion.
	R_ClearFlares();
	FlareSurface wild;
	vec3_t odd = {1e30f, NAN, 1};
	for (int i = 0; i < 3; i++) {
		Begin(25 + i, 2500 + 100 * i);
		Add(&wild, centre, odd);
		End(true);
	}
	ASSERT_EQ(Quads().size(), 1u);
	EXPECT_EQ(Quads()[0]->colors[0], (std::array<uint8_t, 4>{0, 0, 174, 255}));

	// r_flares 0: nothing is tested or drawn. Without the device's fragment stores the
	// pool stays empty.
	R_ClearFlares();
	Begin(30, 3000);
	Add(&a, centre, white);
	vkfake::SetCvar("r_flares", "0");
	RB_RenderFlares();
	EXPECT_EQ(backEnd.pc.c_flareTests, 0);
	EXPECT_TRUE(vkfake::state.draws.empty());
	vk_end_frame();
	vkfake::SetCvar("r_flares", "1");
	vk.fragmentStores = 0;
	R_ClearFlares();
	Begin(31, 3020);
	Add(&a, centre, white);
	EXPECT_EQ(Active(), 0);
	End(true);
}

}  // namespace
}  // namespace vktest
