// Frames, batches and the execution of render command lists against the fake device of
// vk_fake.h (no driver): what each frame asks of the swapchain and queue under scripted
// results, how pictures and view surfaces gather into draws (with the data each draw
// reads), the entity, depth-range and light-pass switches of a view, the bind caches, the
// viewport and scissor rules, the stage iterator's pipeline variants, fog and projected
// lights, and the limits and refusals. Command lists are built here as the front end
// builds them; views draw a test surface kind whose handler appends one triangle.
#include <cmath>
#include <functional>

#include "vk_fake.h"
#include "vk_fixture.h"

namespace vktest {
namespace {

using vkfake::Tri;

// A render command list at 8-byte aligned offsets, ended by End().
class List {
public:
	// The vector holds 64 x 1024 words of 8 bytes, 512 KiB, and is not resized afterwards, so the
	// record pointers that View() hands out stay valid while more records are added. A list has to
	// fit in that space, because Add() just moves its offset on.
	List() : words_(64 * 1024) {}
	// The values go into the record unchanged, even out of range or NaN, so a test can see what
	// the executor makes of them.
	void Color(float r, float g, float b, float a) {
		auto *c = Add<setColorCommand_t>(CMD_SET_COLOR);
		c->color[0] = r;
		c->color[1] = g;
		c->color[2] = b;
		c->color[3] = a;
	}
	// The default coordinates, 0 to 1 both ways, take in the whole image. Position and size are in
	// window pixels counted from the top left.
	void Pic(renderShader_t *shader, float x, float y, float w, float h, float s1 = 0, float t1 = 0, float s2 = 1,
	         float t2 = 1) {
		auto *c = Add<stretchPicCommand_t>(CMD_STRETCH_PIC);
		c->shader = shader;
		c->x = x;
		c->y = y;
		c->w = w;
		c->h = h;
		c->s1 = s1;
		c->t1 = t1;
		c->s2 = s2;
		c->t2 = t2;
	}
	// Executing this record begins the frame. EmptyFrame() runs a list of just this one and still
	// gets the frame ended, submitted and presented, so a Present() record is not needed for that.
	void Select() { Add<selectBufferCommand_t>(CMD_SELECT_BUFFER); }
	void Present() { Add<presentCommand_t>(CMD_PRESENT); }
	void ClearColor() { Add<clearColorCommand_t>(CMD_CLEAR_COLOR); }
	// A view of the whole 320 x 240 window over these surfaces, the camera's matrices
	// identity.
	drawViewCommand_t *View(drawSurfEntry_t *surfs, int count) {
		// Add() returns the record zeroed, so a plain view starts with no entities, no lights, no
		// portal and its viewport at 0, 0. The test sets what it needs through the returned
		// pointer before the list runs.
		auto *v = Add<drawViewCommand_t>(CMD_DRAW_VIEW);
		v->refdef.width = glConfig.vidWidth;
		v->refdef.height = glConfig.vidHeight;
		v->refdef.time = 5000;
		// The same moment as the 5000 milliseconds above, in seconds.
		v->refdef.floatTime = 5.0;
		viewParams_t &p = v->viewParms;
		p.viewportWidth = p.scissorWidth = glConfig.vidWidth;
		p.viewportHeight = p.scissorHeight = glConfig.vidHeight;
		// Steps of 5 through a 4 x 4 matrix touch elements 0, 5, 10 and 15, its diagonal. The rest
		// is zero already, which makes both matrices identity.
		for (int i = 0; i < 4; i++) {
			p.world.modelMatrix[i * 5] = 1;
			p.projectionMatrix[i * 5] = 1;
		}
		p.world.axis[0][0] = p.world.axis[1][1] = p.world.axis[2][2] = 1;
		// The record keeps the pointer and not a copy, so the caller's surface array has to live
		// until the list has been executed.
		v->drawSurfs = surfs;
		v->numDrawSurfs = count;
		return v;
	}
	// Writes the end mark at the current offset without moving past it. Calling this twice is
	// therefore harmless, and a record added afterwards would take the mark's place.
	void *End() {
		*(int *)((byte *)words_.data() + used_) = CMD_END;
		return words_.data();
	}

private:
	// Places a record of the given type at the current offset, zeroes it, stamps its identifier
	// and moves the offset on. The builders above set just the fields that differ from zero.
	template <typename T>
	T *Add(int id) {
		T *r = (T *)((byte *)words_.data() + used_);
		memset(r, 0, sizeof(T));
		r->commandId = id;
		// The step is the padded size from R_CommandSize(), not sizeof(T): the next record must
		// start where the executor will look for it.
		used_ += (size_t)R_CommandSize(sizeof(T));
		return r;
	}
	// Eight-byte elements give the storage the alignment that the pointers inside the records
	// need.
	std::vector<uint64_t> words_;
	// Counted in bytes, although the storage is in 8-byte words.
	size_t used_ = 0;
};

// Packs a surface's sort key from the shader's sorted position, the entity number, the fog number
// and the light bit, which sits in the lowest bits. The position is read at the time of the call,
// so the tests create their shaders first and build keys afterwards.
unsigned Key(const renderShader_t *sh, int entity, int fog = 0, int dlight = 0) {
	return (unsigned)sh->sortedPosition << QSORT_SHADERNUM_SHIFT | (unsigned)entity << QSORT_ENTITYNUM_SHIFT |
	       (unsigned)fog << QSORT_FOGNUM_SHIFT | (unsigned)dlight;
}

// Turns a call log into one string, so that a failed comparison prints both sequences as readable
// lines. The newline after each entry keeps {"a", "b"} different from {"ab"}.
std::string Join(const std::vector<std::string> &lines) {
	std::string s;
	for (const std::string &l : lines)
		s += l + "\n";
	return s;
}

// Fixture for tests that run command lists or call the frame functions directly. It starts the
// fake device and lends the SK_POLY slot of the global surface table to the test triangle's
// handler.
class FakeFrame : public VulkanTest {
protected:
	void SetUp() override {
		VulkanTest::SetUp();
		vkfake::Start(320, 240, false);
		// The table outlives the test, so the real handler is saved here and put back in
		// TearDown().
		savedPoly_ = rb_surfaceTable[SK_POLY];
		rb_surfaceTable[SK_POLY] = vkfake::AddTri;
	}
	// Undoes SetUp() in reverse: the handler first, then the device, then the base fixture.
	void TearDown() override {
		rb_surfaceTable[SK_POLY] = savedPoly_;
		vkfake::Stop();
		VulkanTest::TearDown();
	}
	surfaceHandler_t savedPoly_ = nullptr;
	// Swaps the device for a new one, with or without the off-screen path and with a geometry
	// buffer of the given size, 4 MiB by default. The surface table is not touched, so the
	// triangle handler stays in place. Cvars and scripted results are set after this call.
	void Restart(bool offscreen, VkDeviceSize geometryBytes = 4 * 1024 * 1024) {
		vkfake::Stop();
		vkfake::Start(320, 240, offscreen, geometryBytes);
	}
	// Ends the list and executes it. True means that the renderer raised an error, which is why
	// callers assert false and print the recorded text.
	bool Run(List &list) { return VK_RAISES(RB_ExecuteRenderCommands(list.End())); }
	// A frame of nothing but the buffer selection.
	bool EmptyFrame() {
		List list;
		list.Select();
		return Run(list);
	}
	// Opens a frame for direct calls of the batch and frame functions.
	void Begin() {
		vk_begin_frame(nullptr);
		// Sets up what a command list would have provided: batches draw in the normal depth range,
		// while the command record counts as having no range yet, so the first draw has to set its
		// viewport.
		tess.depthRange = DEPTH_RANGE_NORMAL;
		vk.cmd->depth_range = DEPTH_RANGE_UNSET;
		// Drops what opening the frame recorded, so that draw and bind counts start from zero at
		// the test's own calls.
		vkfake::Forget();
	}
	// A reference to the device's live record, not a snapshot: a later Forget() or Restart()
	// changes what it shows.
	const std::vector<vkfake::Draw> &Draws() const { return vkfake::state.draws; }
};

// ---- Frames ----------------------------------------------------------------------------------------

TEST_F(FakeFrame, FramesTakeRecordsAndImagesAndPresent) {
	// The wait is in nanoseconds, so 10000000000 is ten seconds. The numbers after "submit" are 1
	// 1 when the frame uses its semaphores and 0 0 when it has none, as in the minimised sequence
	// below.
	const std::vector<std::string> frame0 = {"wait 10000000000", "acquire semaphore", "begin",
	                                         "pass main 320x240 clear", "end pass", "end", "submit 1 1", "present 0"};
	// Differs from the first frame in the image presented: the swapchain hands out image 1 next.
	const std::vector<std::string> frame1 = {"wait 10000000000", "acquire semaphore", "begin",
	                                         "pass main 320x240 clear", "end pass", "end", "submit 1 1", "present 1"};
	const std::vector<std::string> minimized = {"wait 10000000000", "begin", "pass main 320x240 clear", "end pass",
	                                            "end", "submit 0 0"};
	const struct {
		const char *what;
		bool offscreen, minimized;
		// Results scripted for successive acquire and present calls. An empty queue means that the
		// calls succeed, and so do calls made after the queue has run out: in the time-out case
		// the second acquire gets its image.
		std::deque<VkResult> acquire, present;
		VkResult fence;
		int frames;
		// The whole expected log over the case's frames. Cases with a fatal text leave it empty,
		// since the loop checks the error and goes on without comparing calls.
		std::vector<std::string> calls;
		// The exact error text, or null when the frames must run without an error.
		const char *fatal;
	} cases[] = {
		{"two frames alternate the records", false, false, {}, {}, VK_SUCCESS, 2, [&] {
			 // Joins the two sequences in place, because the log is not cleared between the frames
			 // of one case.
			 auto c = frame0;
			 c.insert(c.end(), frame1.begin(), frame1.end());
			 return c;
		 }(), nullptr},
		{"a suboptimal image is drawn", false, false, {VK_SUBOPTIMAL_KHR}, {VK_SUBOPTIMAL_KHR}, VK_SUCCESS, 1, frame0,
		 nullptr},
		{"minimised with the off-screen path: no acquire, no semaphores, no present", true, true, {}, {}, VK_SUCCESS,
		 2, [&] {
			 auto c = minimized;
			 c.insert(c.end(), minimized.begin(), minimized.end());
			 return c;
		 }(), nullptr},
		{"minimised without it: the frame still needs its image", false, true, {}, {}, VK_SUCCESS, 1, frame0, nullptr},
		{"an acquire time-out skips the frame; the next acquires again on the same record", false, false, {VK_TIMEOUT},
		 {}, VK_SUCCESS, 2,
		 {"wait 10000000000", "acquire semaphore", "begin", "pass main 320x240 clear", "end pass", "end", "reset",
		  "acquire semaphore", "begin", "pass main 320x240 clear", "end pass", "end", "submit 1 1", "present 0"},
		 nullptr},
		{"an acquire failure is fatal", false, false, {VK_ERROR_SURFACE_LOST_KHR}, {}, VK_SUCCESS, 1, {},
		 "vkAcquireNextImageKHR returned VK_ERROR_SURFACE_LOST_KHR"},
		{"a lost device at present is fatal", false, false, {}, {VK_ERROR_DEVICE_LOST}, VK_SUCCESS, 1, {},
		 "vkQueuePresentKHR: device lost"},
		{"another present failure is fatal", false, false, {}, {VK_ERROR_SURFACE_LOST_KHR}, VK_SUCCESS, 1, {},
		 "vkQueuePresentKHR returned VK_ERROR_SURFACE_LOST_KHR"},
		{"a fence wait that times out is fatal", false, false, {}, {}, VK_TIMEOUT, 1, {},
		 "Vulkan: yvkWaitForFences( vk.device, 1, &vk.cmd->rendering_finished_fence, VK_FALSE, 1e10 ) returned VK_TIMEOUT"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// A fresh device gives each case an empty log and the first frame record. It must come
		// before the scripting below, which writes into the new device's state.
		Restart(c.offscreen);
		vkfake::state.minimized = c.minimized;
		vkfake::state.acquireResults = c.acquire;
		vkfake::state.presentResults = c.present;
		vkfake::state.fenceResult = c.fence;
		// Clears the level left by an earlier case, which could otherwise pass for this one's
		// ERR_FATAL.
		rec.errorLevel = -1;
		bool raised = false;
		// Stops at the first error, because a frame that raised one is not followed by another.
		for (int f = 0; f < c.frames && !raised; f++)
			raised = EmptyFrame();
		if (c.fatal) {
			EXPECT_TRUE(raised);
			EXPECT_EQ(rec.errorLevel, ERR_FATAL);
			EXPECT_EQ(rec.errorText, c.fatal);
			continue;
		}
		EXPECT_FALSE(raised) << rec.errorText;
		EXPECT_EQ(Join(vkfake::state.calls), Join(c.calls));
		// No acquire supplies an index in this case, yet the counter moves by one a frame: after
		// the two frames it stands at 2.
		if (c.minimized && c.offscreen)
			EXPECT_EQ(vk.swapchain_image_index, (uint32_t)c.frames);  // still advances
	}
}

TEST_F(FakeFrame, AFrameBeginsOnceAndInTheScreenMapPassWhenItsFirstViewAsks) {
	Restart(true);
	// Two buffer selections (stereo): one begin; a first view that starts the screen map.
	Tri tri;
	// The entry points at the triangle's kind field, the value that picks the handler from the
	// surface table. The sort key is filled in below, once the shader exists.
	drawSurfEntry_t surf = {0, &tri.kind};
	renderShader_t *sh = vkfake::Shader("s", tr.whiteImage, 0x100);
	surf.sort = Key(sh, REFENTITYNUM_WORLD);
	List list;
	list.Select();
	list.Select();
	drawViewCommand_t *first = list.View(&surf, 1);
	// The two flags go together: the first makes the frame open in the screen-map pass, the second
	// ends that pass after this view and moves on to the main one.
	first->refdef.needScreenMap = 1;
	first->refdef.switchRenderPass = 1;
	list.View(&surf, 1);
	list.Present();
	ASSERT_FALSE(Run(list)) << rec.errorText;
	// One "begin" although the buffer was selected twice, and two passes inside the same command
	// buffer with the screen map before the main pass.
	EXPECT_EQ(Join(vkfake::state.calls),
	          Join({"wait 10000000000", "acquire semaphore", "begin", "pass screenmap 20x15 clear", "end pass",
	                "pass main 320x240 clear", "end pass", "end", "submit 1 1", "present 0"}));
	ASSERT_EQ(Draws().size(), 2u);
	EXPECT_EQ(Draws()[0].pass, RENDER_PASS_SCREENMAP);
	// The screen map is a sixteenth of the video size: the view's viewport scaled to it.
	EXPECT_EQ(Draws()[0].viewport.width, 20.0f);
	EXPECT_EQ(Draws()[0].viewport.height, 15.0f);
	EXPECT_EQ(Draws()[1].pass, RENDER_PASS_MAIN);
	EXPECT_EQ(Draws()[1].viewport.width, 320.0f);
	// Drawing the screen map also marks it as ready for shaders that sample it.
	EXPECT_TRUE(backEnd.screenMapReady);
}

// ---- Pictures and clears ----------------------------------------------------------------------------

TEST_F(FakeFrame, PicturesOfOneShaderAreOneDraw) {
	// Both shaders take colour and alpha from the vertexes, so the recorded vertex colours show
	// what the colour command set. They use different images to make the descriptor checks below
	// meaningful.
	renderShader_t *a = vkfake::Shader("a", vkfake::Image("a"), 0x465, 3, CGEN_VERTEX, AGEN_VERTEX);
	renderShader_t *b = vkfake::Shader("b", vkfake::Image("b"), 0x465, 3, CGEN_VERTEX, AGEN_VERTEX);
	List list;
	list.Select();
	list.Color(1, 0.5f, NAN, 2);  // clamped, NaN as 0
	list.Pic(a, 10, 20, 30, 40);
	list.Pic(a, 50, 60, 10, 10, 0.25f, 0.5f, 0.75f, 1);
	// A colour holds for the pictures after it. The batch already gathered for the first shader
	// keeps the colour its vertexes were written with.
	list.Color(0, 0, 1, 1);
	list.Pic(b, 0, 0, 320, 240);
	list.Present();
	ASSERT_FALSE(Run(list)) << rec.errorText;
	ASSERT_EQ(Draws().size(), 2u);

	const vkfake::Draw &d = Draws()[0];
	EXPECT_EQ(d.pipeline, a->stages[0]->pipeline[0]);
	EXPECT_TRUE(d.indexed);
	// Two triangles a picture, over corners numbered clockwise from the top left. The second
	// picture repeats the pattern with 4 added, since its corners follow the first one's in the
	// same batch.
	EXPECT_EQ(d.indexes, (std::vector<uint32_t>{3, 0, 2, 2, 0, 1, 7, 4, 6, 6, 4, 5}));
	ASSERT_EQ(d.positions.size(), 8u);
	// A picture at 10, 20 of size 30 x 40 ends at 40, 60; the one at 50, 60 of size 10 x 10 ends
	// at 60, 70.
	const float xy[8][2] = {{10, 20}, {40, 20}, {40, 60}, {10, 60}, {50, 60}, {60, 60}, {60, 70}, {50, 70}};
	const float st[8][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.25f, 0.5f}, {0.75f, 0.5f}, {0.75f, 1}, {0.25f, 1}};
	for (int i = 0; i < 8; i++) {
		EXPECT_EQ(d.positions[i][0], xy[i][0]) << i;
		EXPECT_EQ(d.positions[i][1], xy[i][1]) << i;
		EXPECT_EQ(d.tc0[i][0], st[i][0]) << i;
		EXPECT_EQ(d.tc0[i][1], st[i][1]) << i;
		// From the colour 1, 0.5, NaN, 2: 0.5 x 255 = 127.5 is cut to 127, NaN becomes 0 and the
		// alpha of 2 is held at 1, giving 255.
		EXPECT_EQ(d.colors[i], (std::array<uint8_t, 4>{255, 127, 0, 255})) << i;
	}
	EXPECT_EQ(d.sets[2], a->stages[0]->bundle[0].images[0]->descriptor);
	// Pixels from the top left, depth 1 (the nearest), the whole render area.
	const std::array<float, 16> ortho = {2.0f / 320, 0, 0, 0, 0, 2.0f / 240, 0, 0, 0, 0, 0, 0, -1, -1, 1, 1};
	EXPECT_EQ(d.mvp, ortho);
	EXPECT_EQ(d.viewport.x, 0);
	EXPECT_EQ(d.viewport.width, 320);
	EXPECT_EQ(d.viewport.height, 240);
	EXPECT_EQ(d.scissor.extent.width, 320u);

	EXPECT_EQ(Draws()[1].pipeline, b->stages[0]->pipeline[0]);
	// The numbering starts from 0 again: indexes count from the start of their own batch.
	EXPECT_EQ(Draws()[1].indexes, (std::vector<uint32_t>{3, 0, 2, 2, 0, 1}));
	EXPECT_EQ(Draws()[1].colors[0], (std::array<uint8_t, 4>{0, 0, 255, 255}));
	EXPECT_EQ(Draws()[1].sets[2], b->stages[0]->bundle[0].images[0]->descriptor);
}

TEST_F(FakeFrame, ClearsTheColourTargetAsAsked) {
	// Adds a view without surfaces whose flag asks for the teleporter effect. The time matters for
	// the grey variant: 0x1234 has the low byte 0x34, that is 52, and 52 / 255 is about 0.204 in
	// each colour channel.
	auto flash = [](List &l, int time) {
		drawViewCommand_t *v = l.View(nullptr, 0);
		v->refdef.rdflags = RDF_HYPERSPACE;
		v->refdef.time = time;
	};
	const struct {
		const char *what;
		const char *clear, *clearColor, *flash;
		// Adds the case's records between the buffer selection and the present. The r_clear cases
		// add none, so there the cvar alone must cause the clear.
		std::function<void(List &)> build;
		std::vector<std::array<float, 4>> colors;  // of the colour clears, in order
	} cases[] = {
		{"r_clear with r_clearColor 0x101010", "1", "0x101010", "0", [](List &) {},
		 {{16 / 255.0f, 16 / 255.0f, 16 / 255.0f, 1}}},
		{"r_clear with a colour name", "1", "red", "0", [](List &) {}, {{1, 0, 0, 1}}},
		{"CMD_CLEAR_COLOR (fast sky) to black", "0", "0x101010", "0", [](List &l) { l.ClearColor(); }, {{0, 0, 0, 1}}},
		{"the teleporter grey of the millisecond's low byte", "0", "0x101010", "2",
		 [&](List &l) { flash(l, 0x1234); }, {{0x34 / 255.0f, 0x34 / 255.0f, 0x34 / 255.0f, 1}}},
		{"the teleporter flash in black", "0", "0x101010", "1", [&](List &l) { flash(l, 0x1234); }, {{0, 0, 0, 1}}},
		{"no flash at 0", "0", "0x101010", "0", [&](List &l) { flash(l, 0x1234); }, {}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// A new device empties the list of clears, so a case counts just its own.
		Restart(false);
		vkfake::SetCvar("r_clear", c.clear);
		vkfake::SetCvar("r_clearColor", c.clearColor);
		vkfake::SetCvar("r_teleporterFlash", c.flash);
		List list;
		list.Select();
		c.build(list);
		list.Present();
		ASSERT_FALSE(Run(list)) << rec.errorText;
		std::vector<std::array<float, 4>> colors;
		for (const vkfake::Clear &clear : vkfake::state.clears) {
			// The device records depth clears in the same list; they are passed over here.
			if (clear.aspect == VK_IMAGE_ASPECT_COLOR_BIT) {
				const float *f = clear.value.color.float32;
				colors.push_back({f[0], f[1], f[2], f[3]});
				EXPECT_EQ(clear.rect.extent.width, 320u);
				EXPECT_EQ(clear.rect.extent.height, 240u);
			}
		}
		// An assertion and not an expectation, because the loop below indexes both lists with one
		// counter.
		ASSERT_EQ(colors.size(), c.colors.size());
		for (size_t i = 0; i < colors.size(); i++) {
			for (int k = 0; k < 4; k++)
				EXPECT_NEAR(colors[i][k], c.colors[i][k], 1e-6) << i << " " << k;
		}
	}
}

// ---- Views -----------------------------------------------------------------------------------------

TEST_F(FakeFrame, ViewSurfacesBatchBySortKeyWithEntitiesAndDepthRanges) {
	// These two shaders draw alike and differ in entityMergable, so a difference in how their
	// surfaces batch comes from that flag.
	renderShader_t *plain = vkfake::Shader("plain", tr.whiteImage, 0x100);
	renderShader_t *mergable = vkfake::Shader("mergable", tr.whiteImage, 0x100);
	mergable->entityMergable = 1;
	renderShader_t *blended = vkfake::Shader("blended", tr.whiteImage, 0x65, 10);
	sceneEntity_t ents[2] = {};
	// Identity axes leave the entity's origin as the sole part of its transform that can show in
	// the matrix.
	for (sceneEntity_t &e : ents) {
		e.e.reType = RT_MODEL;
		e.e.axis[0][0] = e.e.axis[1][1] = e.e.axis[2][2] = 1;
	}
	// The two entities can be told apart in a draw: the first by a translation of 10, the second
	// by the weapon depth range, which starts at 0.6.
	VectorSet(ents[0].e.origin, 10, 0, 0);
	ents[1].e.renderfx = RF_DEPTHHACK;
	Tri tris[7];
	// Listed in the order in which the front end would have sorted them. Batches form from
	// neighbours, so moving an entry changes the expected draws.
	drawSurfEntry_t surfs[7] = {
		{Key(plain, REFENTITYNUM_WORLD), &tris[0].kind}, {Key(plain, REFENTITYNUM_WORLD), &tris[1].kind},
		{Key(plain, 0), &tris[2].kind},                  {Key(mergable, 0), &tris[3].kind},
		{Key(mergable, 1), &tris[4].kind},               {Key(mergable, 1, 1), &tris[5].kind},
		{Key(blended, REFENTITYNUM_WORLD), &tris[6].kind},
	};
	List list;
	list.Select();
	drawViewCommand_t *view = list.View(surfs, 7);
	view->refdef.entities = ents;
	view->refdef.num_entities = 2;
	list.Present();
	ASSERT_FALSE(Run(list)) << rec.errorText;

	// Same key: one batch; a shader that cannot merge entities restarts at the entity; one
	// that can keeps its batch across entities (drawn with the last one's state) until the
	// fog changes (the opaque shader's fog pass follows its fogged batch, in the normal depth
	// range); another shader restarts.
	const int fog = vk.pipe_fog[0][0][0];
	// How seven surfaces become six draws: two world triangles merge into 6 indexes, and the plain
	// shader's entity triangle stands alone. The mergable pair gives 6 indexes with entity 1's
	// state, so translation 0 and depth 0.6 rather than entity 0's 10 and 0. The fogged triangle
	// draws twice, once for its stage and once for fog, and the blended one comes last.
	const struct {
		int pipeline;
		size_t indexes;
		float minDepth;
		float translateX;  // the pushed matrix's x translation: the entity's origin
	} expected[] = {
		{plain->stages[0]->pipeline[0], 6, 0.0f, 0},    {plain->stages[0]->pipeline[0], 3, 0.0f, 10},
		{mergable->stages[0]->pipeline[0], 6, 0.6f, 0}, {mergable->stages[0]->pipeline[0], 3, 0.6f, 0},
		{fog, 3, 0.0f, 0},                              {blended->stages[0]->pipeline[0], 3, 0.0f, 0},
	};
	ASSERT_EQ(Draws().size(), std::size(expected));
	for (size_t i = 0; i < std::size(expected); i++) {
		SCOPED_TRACE(i);
		const vkfake::Draw &d = Draws()[i];
		EXPECT_EQ(d.pipeline, expected[i].pipeline);
		EXPECT_EQ(d.indexes.size(), expected[i].indexes);
		EXPECT_EQ(d.viewport.minDepth, expected[i].minDepth);
		EXPECT_EQ(d.viewport.maxDepth, 1.0f);
		EXPECT_EQ(d.mvp[12], expected[i].translateX);
		EXPECT_EQ(d.mvp[5], -1.0f);  // the projection's y turned over
	}
	// Counts surfaces handled, not draws: seven here against six draws.
	EXPECT_EQ(backEnd.pc.c_surfaces, 7);
}

TEST_F(FakeFrame, TheLightingPassRunsOnceWhereTheSortReachesBlendedShaders) {
	// Its stage samples an image other than white: the light pass's stage.
	renderShader_t *opaque = vkfake::Shader("opaque", vkfake::Image("wall"), 0x100, 3);
	// The test rests on this: a shader without a light stage would have nothing for the light pass
	// to draw.
	ASSERT_EQ(opaque->dlightStage, 0);
	renderShader_t *additive = vkfake::Shader("additive", tr.whiteImage, 0x22, 10);
	Tri tris[3];
	drawSurfEntry_t surfs[2] = {{Key(opaque, REFENTITYNUM_WORLD), &tris[0].kind},
	                            {Key(additive, REFENTITYNUM_WORLD), &tris[1].kind}};
	// A lit surface has an entry of its own with the opaque shader's key and a null link to the
	// next one. It uses a third triangle, apart from the two that the view draws normally.
	litSurfEntry_t lit = {Key(opaque, REFENTITYNUM_WORLD), &tris[2].kind, nullptr};
	dynLight_t light = {};
	light.radius = 100;
	VectorSet(light.color, 1, 1, 1);
	// The light's list has one entry, so head and tail are the same.
	light.head = light.tail = &lit;
	List list;
	list.Select();
	drawViewCommand_t *view = list.View(surfs, 2);
	// The scene carries the number of lit surfaces and the view carries the lights. Both are
	// filled in, as the front end would do for a lit view.
	view->refdef.numLitSurfs = 1;
	view->viewParms.num_dlights = 1;
	view->viewParms.dlights = &light;
	list.Present();
	ASSERT_FALSE(Run(list)) << rec.errorText;
	ASSERT_EQ(Draws().size(), 3u);
	// The order is the point: the opaque surface, the light added on top of it, then the blended
	// surface. Light drawn after the blended surface would brighten it too.
	EXPECT_EQ(Draws()[0].pipeline, opaque->stages[0]->pipeline[0]);
	EXPECT_EQ(Draws()[1].pipeline, vk.pipe_light[0][0][0][0]);
	EXPECT_EQ(Draws()[1].indexes.size(), 3u);
	EXPECT_EQ(Draws()[2].pipeline, additive->stages[0]->pipeline[0]);
}

TEST_F(FakeFrame, TheScreenMapPassLeavesOutWeaponDepthEntities) {
	Restart(true);
	renderShader_t *sh = vkfake::Shader("s", tr.whiteImage, 0x100);
	sceneEntity_t ents[1] = {};
	ents[0].e.reType = RT_SPRITE;
	ents[0].e.renderfx = RF_DEPTHHACK;
	Tri tris[2];
	drawSurfEntry_t surfs[2] = {{Key(sh, 0), &tris[0].kind}, {Key(sh, REFENTITYNUM_WORLD), &tris[1].kind}};
	List list;
	list.Select();
	// The same two surfaces go through both views, first into the screen map and then into the
	// main pass, so a difference in the draws comes from the pass.
	for (int pass = 0; pass < 2; pass++) {
		drawViewCommand_t *view = list.View(surfs, 2);
		view->refdef.entities = ents;
		view->refdef.num_entities = 1;
		view->refdef.needScreenMap = pass == 0;
		view->refdef.switchRenderPass = pass == 0;
	}
	list.Present();
	ASSERT_FALSE(Run(list)) << rec.errorText;
	std::vector<std::pair<int, float>> seen;  // pass, min depth
	for (const vkfake::Draw &d : Draws())
		seen.push_back({d.pass, d.viewport.minDepth});
	// Three draws from four entries: the first view drops the entity's triangle and draws the
	// world's, the second draws both, the entity at the weapon range's 0.6.
	EXPECT_EQ(seen, (std::vector<std::pair<int, float>>{{0, 0.0f}, {1, 0.6f}, {1, 0.0f}}));
}

TEST_F(FakeFrame, KeysOutsideTheSceneAreNotDrawn) {
	renderShader_t *sh = vkfake::Shader("s", tr.whiteImage, 0x100);
	Tri tris[3];
	// The view has no entities, so number 7 names none. Each entry is out of range in one way, and
	// the list must still run to its end without an error.
	drawSurfEntry_t surfs[3] = {
		{Key(sh, 7), &tris[0].kind},                                      // no such entity
		{(unsigned)(tr.numShaders + 5) << QSORT_SHADERNUM_SHIFT | (unsigned)REFENTITYNUM_WORLD << QSORT_ENTITYNUM_SHIFT,
		 &tris[1].kind},                                                  // no such shader
		{Key(sh, REFENTITYNUM_WORLD), &tris[2].kind},
	};
	tris[2].kind = SK_NUM_SURFACE_KINDS;  // no handler for this kind either
	List list;
	list.Select();
	list.View(surfs, 3);
	list.Present();
	ASSERT_FALSE(Run(list)) << rec.errorText;
	EXPECT_TRUE(Draws().empty());
}

// ---- Viewport, scissor and the bind caches --------------------------------------------------------------

TEST_F(FakeFrame, ViewportAndScissorRules) {
	const struct {
		const char *what;
		bool mode2D;
		uint32_t renderWidth, renderHeight;
		// Turning y over takes the position and height off the pass height: the lower left
		// quarter, y 0 and height 120, starts at 240 - 0 - 120 = 120 from the top.
		int x, y, w, h;          // the view's viewport, y from the bottom
		int portal;
		// Zero in the cases without a portal, which expect a scissor derived from the viewport
		// instead. For the portal, 240 - (20 + 50) = 170 is the scissor's top.
		int sx, sy, sw, sh;      // a portal's scissor
		VkRect2D viewport, scissor;
	} cases[] = {
		{"2D: the whole pass", true, 320, 240, 5, 5, 10, 10, 0, 0, 0, 0, 0, {{0, 0}, {320, 240}}, {{0, 0}, {320, 240}}},
		{"a whole view", false, 320, 240, 0, 0, 320, 240, 0, 0, 0, 0, 0, {{0, 0}, {320, 240}}, {{0, 0}, {320, 240}}},
		{"the lower left quarter, y turned over", false, 320, 240, 0, 0, 160, 120, 0, 0, 0, 0, 0,
		 {{0, 120}, {160, 120}}, {{0, 120}, {160, 120}}},
		{"starting left of the area: the scissor starts at 0 with the width", false, 320, 240, -20, 0, 100, 240, 0, 0,
		 0, 0, 0, {{-20, 0}, {100, 240}}, {{0, 0}, {100, 240}}},
		{"running past the right: cut at the video width", false, 320, 240, 300, 0, 100, 240, 0, 0, 0, 0, 0,
		 {{300, 0}, {100, 240}}, {{300, 0}, {20, 240}}},
		{"the screen-map pass scales the viewport", false, 20, 15, 160, 120, 160, 120, 0, 0, 0, 0, 0,
		 {{10, 0}, {10, 7}}, {{10, 0}, {10, 7}}},
		{"a portal view keeps its own scissor, y turned over", false, 320, 240, 0, 0, 320, 240, 1, 10, 20, 100, 50,
		 {{0, 0}, {320, 240}}, {{10, 170}, {100, 50}}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// The rectangle functions read these globals, so no frame is opened and each case sets the
		// full group again.
		backEnd.mode2D = c.mode2D;
		vk.renderWidth = c.renderWidth;
		vk.renderHeight = c.renderHeight;
		// The screen-map case gives 20 / 320 = 0.0625. Its 160 x 120 viewport becomes 10 x 7.5,
		// and the half pixel is dropped to leave 10 x 7.
		vk.renderScaleX = (float)c.renderWidth / 320.0f;
		vk.renderScaleY = (float)c.renderHeight / 240.0f;
		viewParams_t &v = backEnd.viewParams;
		v.viewportX = c.x;
		v.viewportY = c.y;
		v.viewportWidth = c.w;
		v.viewportHeight = c.h;
		v.portalView = c.portal;
		v.scissorX = c.sx;
		v.scissorY = c.sy;
		v.scissorWidth = c.sw;
		v.scissorHeight = c.sh;
		VkRect2D viewport, scissor;
		get_viewport_rect(&viewport);
		get_scissor_rect(&scissor);
		// VkRect2D is a plain C struct without a comparison operator, so the four fields are
		// compared one by one.
		auto same = [](const VkRect2D &a, const VkRect2D &b) {
			return a.offset.x == b.offset.x && a.offset.y == b.offset.y && a.extent.width == b.extent.width &&
			       a.extent.height == b.extent.height;
		};
		EXPECT_TRUE(same(viewport, c.viewport)) << viewport.offset.x << " " << viewport.offset.y << " "
		                                        << viewport.extent.width << " " << viewport.extent.height;
		EXPECT_TRUE(same(scissor, c.scissor)) << scissor.offset.x << " " << scissor.offset.y << " "
		                                      << scissor.extent.width << " " << scissor.extent.height;
	}
}

TEST_F(FakeFrame, BindingsAreNotRepeated) {
	Begin();
	vk.renderWidth = 320;
	vk.renderHeight = 240;
	tess.numVertexes = 3;
	vkCmd_t *cmd = vk.cmd;
	// Positions and coordinates 0: one call for bindings 0 to 2; binding 1 keeps its offset.
	cmd->buf_offset[1] = 4096;
	// The call covers a run of bindings. Binding 1 lies between the two asked for and is passed
	// along, and the 4096 set above shows that its recorded offset is not rewritten.
	vk_bind_geometry(VINPUT_POSITION | VINPUT_TEXCOORD0);
	ASSERT_EQ(vkfake::state.vertexBinds.size(), 1u);
	// First binding 0, three bindings.
	EXPECT_EQ(vkfake::state.vertexBinds[0], (std::pair<uint32_t, uint32_t>{0, 3}));
	EXPECT_EQ(cmd->buf_offset[1], 4096u);

	const int p1 = vk.pipe_debug_polygon_solid, p2 = vk.pipe_image_list;
	// The second identical draw must add no state call: pipeline, viewport and scissor are
	// compared with what the command record last set.
	vk_draw_geometry(p1, DEPTH_RANGE_NORMAL, false);
	vk_draw_geometry(p1, DEPTH_RANGE_NORMAL, false);
	EXPECT_EQ(vkfake::state.pipelineBinds, 1);
	EXPECT_EQ(vkfake::state.viewportSets, 1);
	EXPECT_EQ(vkfake::state.scissorSets, 1);
	EXPECT_EQ(vkfake::state.setBinds, 1);  // the frame's first draw binds every set recorded
	vk_draw_geometry(p1, DEPTH_RANGE_WEAPON, false);
	EXPECT_EQ(vkfake::state.viewportSets, 2);
	EXPECT_EQ(Draws().back().viewport.minDepth, 0.6f);
	// Changing the pipeline alone leaves the viewport in place, so one count rises and the other
	// does not.
	vk_draw_geometry(p2, DEPTH_RANGE_WEAPON, false);
	EXPECT_EQ(vkfake::state.pipelineBinds, 2);
	EXPECT_EQ(vkfake::state.viewportSets, 2);

	// Sets: only a change binds again, from the lowest changed set to the highest.
	vk_update_descriptor(3, tr.whiteImage->descriptor);  // already recorded by the frame begin
	vk_draw_geometry(p2, DEPTH_RANGE_WEAPON, false);
	EXPECT_EQ(vkfake::state.setBinds, 1);
	// Sets 3 and 1 both change before the next draw, and a single bind call then covers the range
	// from 1 to 3. Setting the descriptor again after the reset must not lose the offset of 512,
	// which the draw still has to use.
	vk_update_descriptor(3, tr.blackImage->descriptor);
	vk_update_descriptor(1, cmd->uniform_descriptor);
	vk_update_descriptor_offset(1, 512);
	vk_reset_descriptor(1);
	vk_update_descriptor(1, cmd->uniform_descriptor);
	vk_draw_geometry(p2, DEPTH_RANGE_WEAPON, false);
	EXPECT_EQ(vkfake::state.setBinds, 2);
	EXPECT_EQ(Draws().back().sets[3], tr.blackImage->descriptor);
	EXPECT_EQ(Draws().back().dynamicOffsets[1], 512u);

	const uint32_t indexes[3] = {0, 1, 2};
	// Asking twice for the same buffer and offset binds once.
	vk_bind_index_buffer(cmd->vertex_buffer, 64);
	vk_bind_index_buffer(cmd->vertex_buffer, 64);
	EXPECT_EQ(vkfake::state.indexBinds, 1);
	vk_bind_index_ext(3, indexes);  // a new offset in the geometry buffer
	EXPECT_EQ(vkfake::state.indexBinds, 2);
	EXPECT_EQ(cmd->num_indexes, 3u);

	// Each depth-range type's viewport depths; a type out of the table (the unset mark
	// included) draws as the normal range.
	const struct {
		// Depth 1 is the nearest here, so the weapon range of 0.6 to 1 holds a weapon in the near
		// part and keeps it from sinking into the walls.
		int type;
		float minDepth, maxDepth;
	} ranges[] = {{DEPTH_RANGE_FARTHEST, 0, 0}, {DEPTH_RANGE_NEAREST, 1, 1}, {DEPTH_RANGE_WEAPON, 0.6f, 1},
	              {DEPTH_RANGE_NORMAL, 0, 1},   {DEPTH_RANGE_UNSET, 0, 1},   {-1, 0, 1}};
	for (const auto &r : ranges) {
		SCOPED_TRACE(r.type);
		vk_draw_geometry(p2, r.type, false);
		EXPECT_EQ(Draws().back().viewport.minDepth, r.minDepth);
		EXPECT_EQ(Draws().back().viewport.maxDepth, r.maxDepth);
	}
	vk_end_frame();
}

TEST_F(FakeFrame, TheUniformPushSaysWhenTheBufferIsFull) {
	Restart(false, 1024);
	Begin();
	vkUniform_t u = {};
	// An alignment of 256 moves 600 up to 768. After that push the next aligned place is 1024 or
	// later, the very end of this buffer, so the second push has no room.
	vk.cmd->vertex_buffer_offset = 600;
	EXPECT_EQ(VK_PushUniform(&u), 768);  // at the uniform alignment
	EXPECT_EQ(vk.cmd->descriptor_set.offset[1], 768u);
	// Zeroed so that a second push which wrote an offset in spite of failing would show.
	vk.cmd->descriptor_set.offset[1] = 0;
	EXPECT_EQ(VK_PushUniform(&u), -1);
	EXPECT_EQ(vk.cmd->descriptor_set.offset[1], 0u);  // nothing bound
	// Drops the open frame without submitting it; the test is about the buffer, not about a
	// finished frame.
	vk_discard_frame();
}

// ---- The stage iterator -------------------------------------------------------------------------------

class StageIterator : public FakeFrame {
protected:
	// A shader of its stages, finished as a script's.
	renderShader_t *Make(const std::vector<renderStage_t> &stages, bool mapLoading = false) {
		// The stages go through the same finishing step as a script's, which is where their
		// pipelines are made. With mapLoading set, a shader of one stage can take its fog inside
		// that stage.
		return vkfake::Finish("stages", stages, 3, mapLoading);
	}
	// The smallest stage that draws: the white image, ordinary texture coordinates and a constant
	// colour. Tests change single fields of the returned copy.
	static renderStage_t Stage(unsigned stateBits) {
		renderStage_t s = {};
		s.active = 1;
		s.bundle[0].images[0] = tr.whiteImage;
		s.bundle[0].numImages = 1;
		s.bundle[0].tcGen = TCGEN_TEXTURE;
		s.rgbGen = CGEN_IDENTITY;
		s.stateBits = stateBits;
		return s;
	}
	// Draws one triangle in a frame of its own. Begin() clears the record first and the draws
	// remain after vk_end_frame(), so the caller reads this batch's draws and no earlier ones.
	void Batch(renderShader_t *sh, int fogNum, int mirror = 0) {
		Begin();
		// The value 2 marks a mirrored view and selects the mirror pipelines; the portal cases
		// elsewhere use 1.
		backEnd.viewParams.portalView = mirror ? 2 : 0;
		vk.renderWidth = 320;
		vk.renderHeight = 240;
		RB_BeginSurface(sh, fogNum);
		Tri tri;
		vkfake::AddTri(&tri);
		// Ending the surface is what turns the batch into draws, so it has to come before the
		// frame ends.
		RB_EndSurface();
		vk_end_frame();
	}
	std::vector<int> Pipelines() const {
		std::vector<int> p;
		for (const vkfake::Draw &d : Draws())
			p.push_back(d.pipeline);
		return p;
	}
};

TEST_F(StageIterator, PipelineVariantsFogAndDepthFragments) {
	renderStage_t df = Stage(0x100);
	df.depthFragment = 1;
	renderShader_t *sh = Make({Stage(0x100), df});
	// References into the finished shader, because the pipeline numbers exist there and not in the
	// stage structs passed in.
	const renderStage_t &s0 = *sh->stages[0], &s1 = *sh->stages[1];
	Batch(sh, 0);
	// Two stages but three draws: the stage marked with depthFragment is drawn a second time with
	// its own pipeline.
	EXPECT_EQ(Pipelines(), (std::vector<int>{s0.pipeline[0], s1.pipeline[0], s1.depthFragmentPipeline}));
	// Were the two pipelines equal, the list above could not tell the extra draw from a repeated
	// stage.
	EXPECT_NE(s1.depthFragmentPipeline, s1.pipeline[0]);

	Batch(sh, 0, 1);  // a mirrored view
	EXPECT_EQ(Pipelines(),
	          (std::vector<int>{s0.mirrorPipeline[0], s1.mirrorPipeline[0], s1.mirrorDepthFragmentPipeline}));

	// Fog as a pass of its own, after the stages: the fog image at set 3.
	Batch(sh, 1);
	EXPECT_EQ(Pipelines(), (std::vector<int>{s0.pipeline[0], s1.pipeline[0], s1.depthFragmentPipeline,
	                                         vk.pipe_fog[0][0][0]}));
	EXPECT_EQ(Draws().back().sets[3], tr.fogImage->descriptor);

	// One stage finished while a map loads: fog inside its pass, the fog image at set 5.
	renderShader_t *single = Make({Stage(0x100)}, true);
	EXPECT_EQ(single->fogInPass, 1);
	Batch(single, 1);
	// The pipeline index is the fog choice: 1 for a fogged batch and 0 without fog. There is no
	// separate fog draw in either case.
	EXPECT_EQ(Pipelines(), (std::vector<int>{single->stages[0]->pipeline[1]}));
	EXPECT_EQ(Draws()[0].sets[5], tr.fogImage->descriptor);
	Batch(single, 0);
	EXPECT_EQ(Pipelines(), (std::vector<int>{single->stages[0]->pipeline[0]}));

	// Eight stages at most, each a draw.
	renderShader_t *eight = Make(std::vector<renderStage_t>(8, Stage(0x100)));
	Batch(eight, 0);
	EXPECT_EQ(Draws().size(), 8u);
}

TEST_F(StageIterator, ProjectedLightsKeepTrianglesByClipBits) {
	// Mode 0 selects the projected lights, which are added to a batch as an extra draw.
	vkfake::SetCvar("r_dlightMode", "0");
	renderShader_t *sh = Make({Stage(0x100)});
	dynLight_t light = {};
	// The origin stays at zero from the initialiser. With radius 10, a vertex at x = -8 has d.x =
	// 8 and s = 0.8, past the 0.5 limit.
	light.radius = 10;
	VectorSet(light.color, 1, 0.5f, 0);
	backEnd.viewParams.num_dlights = 1;
	backEnd.viewParams.dlights = &light;

	// Vertexes around the light at the origin: d = light - vertex, s = d.x / r, t = d.y / r.
	const struct {
		const char *what;
		const char *backs;
		float xyz[3][3];
		float normal[3];
		// A triangle is dropped when its three vertexes share a clip bit. Vertexes at x = -8, 0
		// and 8 give s = 0.8, 0 and -0.8, which share none, so that triangle stays although two of
		// its corners are outside.
		bool kept;
		// Compared for kept triangles. At depth 7.5 of radius 10 half the light is left: red 255
		// falls to 127 and green, 0.5 x 0.5 x 255 = 63.75, to 63.
		std::array<uint8_t, 4> color0;  // the first vertex's colour
	} cases[] = {
		{"beside the light", "1", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {0, 0, 1}, true, {255, 127, 0, 255}},
		{"all past s = 0.5 together", "1", {{-8, 0, 0}, {-9, 1, 0}, {-8, 2, 0}}, {0, 0, 1}, false, {255, 127, 0, 255}},
		{"across the edge: no common bit", "1", {{-8, 0, 0}, {0, 0, 0}, {8, 0, 0}}, {0, 0, 1}, true, {255, 127, 0, 255}},
		{"past the light's depth", "1", {{0, 0, -11}, {1, 0, -11}, {0, 1, -11}}, {0, 0, 1}, false, {0, 0, 0, 255}},
		{"fading with depth", "1", {{0, 0, 7.5f}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1}, true, {127, 63, 0, 255}},
		{"facing away with r_dlightBacks 0: all six bits, black", "0", {{0, 0, -1}, {1, 0, -1}, {0, 1, -1}},
		 {0, 0, -1}, false, {0, 0, 0, 255}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		vkfake::SetCvar("r_dlightBacks", c.backs);
		Begin();
		vk.renderWidth = 320;
		vk.renderHeight = 240;
		RB_BeginSurface(sh, 0);
		Tri tri;
		memcpy(tri.xyz, c.xyz, sizeof(tri.xyz));
		VectorCopy(c.normal, tri.normal);
		// Bit 0 stands for the first light of the view, the one set up above.
		tri.dlightBits = 1;
		vkfake::AddTri(&tri);
		RB_EndSurface();
		vk_end_frame();
		// The first draw is the shader's own stage. The second is the light's, and it is missing
		// when no triangle was kept.
		ASSERT_EQ(Draws().size(), c.kept ? 2u : 1u);
		if (c.kept) {
			const vkfake::Draw &d = Draws()[1];
			EXPECT_EQ(d.pipeline, vk.pipe_dlight_projected[0][0][0]);
			EXPECT_EQ(d.indexes, (std::vector<uint32_t>{0, 1, 2}));
			EXPECT_EQ(d.colors[0], c.color0);
			EXPECT_EQ(d.sets[2], tr.dlightImage->descriptor);
		}
	}
}

TEST_F(StageIterator, BatchLimitsAndOverflow) {
	renderShader_t *sh = Make({Stage(0x100)});
	// Ending a batch accepts exactly 1000 vertexes and refuses 1001. The overflow check further
	// down is stricter and already turns down a request for 1000.
	const struct {
		const char *what;
		int vertexes, indexes;
		const char *error;
	} ends[] = {
		{"1000 vertexes are drawn", 1000, 3, nullptr},
		{"1001 vertexes", 1001, 3, "RB_EndSurface() - SHADER_MAX_VERTEXES hit"},
		{"6001 indexes", 3, 6001, "RB_EndSurface() - SHADER_MAX_INDEXES hit"},
	};
	for (const auto &c : ends) {
		SCOPED_TRACE(c.what);
		Begin();
		RB_BeginSurface(sh, 0);
		// The counts are set directly, with no vertex data behind them, since the limit checks
		// look at the counts.
		tess.numVertexes = c.vertexes;
		tess.numIndexes = c.indexes;
		const bool raised = VK_RAISES(RB_EndSurface());
		EXPECT_EQ(raised, c.error != nullptr);
		if (c.error) {
			// A full batch drops the current game and is not fatal, so the renderer has to be
			// usable afterwards.
			EXPECT_EQ(rec.errorLevel, ERR_DROP);
			EXPECT_EQ(rec.errorText, c.error);
		} else {
			EXPECT_EQ(Draws().size(), 1u);
		}
		EXPECT_EQ(tess.numIndexes, 0);  // the next batch starts empty either way
		// A raised error leaves the frame open; discarding it lets the next case begin its own.
		vk_discard_frame();
	}

	// The sum has to stay below 1000: 995 + 4 = 999 fits, while 996 + 4 = 1000 draws the batch
	// first. A request too large even for an empty batch raises the error.
	const struct {
		const char *what;
		int have, verts, indexes;
		bool flushes;
		const char *error;
	} overflows[] = {
		{"995 + 4 fits", 995, 4, 6, false, nullptr},
		{"996 + 4 is drawn first", 996, 4, 6, true, nullptr},
		{"1000 vertexes at once", 0, 1000, 6, true, "RB_CheckOverflow: verts > MAX (1000 > 1000)"},
		{"6000 indexes at once", 0, 4, 6000, true, "RB_CheckOverflow: indices > MAX (6000 > 6000)"},
	};
	for (const auto &c : overflows) {
		SCOPED_TRACE(c.what);
		Begin();
		RB_BeginSurface(sh, 0);
		tess.numVertexes = c.have;
		// Three indexes make the batch non-empty, so a flush shows up as a draw even where the
		// vertex count starts at 0.
		tess.numIndexes = 3;
		const bool raised = VK_RAISES(RB_CheckOverflow(c.verts, c.indexes));
		EXPECT_EQ(raised, c.error != nullptr);
		if (c.error)
			EXPECT_EQ(rec.errorText, c.error);
		// The refused requests also count one draw: the pending batch is drawn before the size of
		// the new request is judged.
		EXPECT_EQ(Draws().size(), c.flushes ? 1u : 0u);
		EXPECT_EQ(tess.numVertexes, c.flushes ? 0 : c.have);
		// The cases that fit leave their batch pending; it is emptied here so that it cannot reach
		// the next case.
		tess.numIndexes = tess.numVertexes = 0;
		vk_discard_frame();
	}
}

// ---- Debug drawing, image tiles, cinematic refusals, captures -------------------------------------------

TEST_F(FakeFrame, DebugPolygonsFacingTheEye) {
	vkfake::SetCvar("r_debugSurface", "1");
	// Listed counter-clockwise as seen from the origin looking down -z, which makes it face the
	// eye. The next polygon has the same corners in the opposite order and must not be drawn.
	std::vector<float> square = {-1, -1, -10, 1, -1, -10, 1, 1, -10, -1, 1, -10};
	std::vector<float> away = {-1, 1, -10, 1, 1, -10, 1, -1, -10, -1, -1, -10};
	std::vector<float> big;
	for (int i = 0; i < 1200; i++) {
		big.push_back(cosf((float)i * 6.2831853f / 1200) * 5);
		big.push_back(sinf((float)i * 6.2831853f / 1200) * 5);
		big.push_back(-10);
	}
	// A colour and a list of points for each polygon. In the colour, bit 1 is red, 2 green and 4
	// blue, so 1 | 4 gives the 255, 0, 255 checked below.
	vkfake::state.debugPolygons = {{1 | 4, square}, {2, away}, {2, big}};
	List list;
	list.Select();
	list.View(nullptr, 0);
	list.Present();
	ASSERT_FALSE(Run(list)) << rec.errorText;
	// Two polygons face the eye, and each takes a filled draw and an outline.
	ASSERT_EQ(Draws().size(), 4u);
	EXPECT_EQ(Draws()[0].pipeline, vk.pipe_debug_polygon_solid);
	EXPECT_EQ(Draws()[0].indexes, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
	EXPECT_EQ(Draws()[0].colors[0], (std::array<uint8_t, 4>{255, 0, 255, 255}));
	EXPECT_EQ(Draws()[1].pipeline, vk.pipe_debug_polygon_outline);
	EXPECT_FALSE(Draws()[1].indexed);
	// Four edges with two points each; the outline is separate lines and not a strip.
	EXPECT_EQ(Draws()[1].count, 8u);
	EXPECT_EQ(Draws()[1].viewport.minDepth, 1.0f);  // the nearest
	EXPECT_EQ(Draws()[1].positions[7][0], -1.0f);   // the last edge ends at the first point
	EXPECT_EQ(Draws()[1].positions[7][1], -1.0f);
	// The 1200-point polygon: what the batch holds.
	EXPECT_EQ(Draws()[2].indexes.size(), 3u * 998);
	// The batch keeps 1000 of the 1200 points: a fan of 1000 - 2 = 998 triangles, and 1000 edges
	// of two points.
	EXPECT_EQ(Draws()[3].count, 2000u);
}

TEST_F(FakeFrame, ShowImagesTilesEveryImage) {
	for (const char *mode : {"1", "2"}) {
		SCOPED_TRACE(mode);
		Restart(false);
		vkfake::SetCvar("r_showImages", mode);
		// The list asks for no picture at all; the cvar makes the frame draw the tiles by itself.
		List list;
		list.Select();
		list.Present();
		ASSERT_FALSE(Run(list)) << rec.errorText;
		ASSERT_EQ(Draws().size(), (size_t)tr.numImages);
		// Tiles of 320/20 by 240/15; mode 2 by the upload size / 512 (8 / 512 here).
		const float w = mode[0] == '1' ? 16.0f : 0.25f, h = w;
		// Twenty tiles to a row: image 23 would be in column 3 of row 1, at 48, 16. Vertex 0 is
		// the tile's top left corner and vertex 3 the opposite one.
		for (int i = 0; i < tr.numImages; i++) {
			const vkfake::Draw &d = Draws()[(size_t)i];
			EXPECT_EQ(d.pipeline, vk.pipe_image_list);
			EXPECT_EQ(d.count, 4u);
			EXPECT_EQ(d.sets[2], tr.images[i]->descriptor);
			ASSERT_EQ(d.positions.size(), 4u);
			EXPECT_EQ(d.positions[0][0], (float)(i % 20 * 16));
			EXPECT_EQ(d.positions[3][0], (float)(i % 20 * 16) + w);
			EXPECT_EQ(d.positions[3][1], (float)(i / 20 * 16) + h);
		}
	}
}

TEST_F(FakeFrame, CinematicSizesAreRefused) {
	// Room for 4096 x 2 pixels of four bytes, the larger of the two uploads below.
	std::vector<byte> pixels(4 * 4096 * 2, 0);
	EXPECT_TRUE(VK_RAISES(RE_StretchRaw(0, 0, 10, 10, 256, 100, pixels.data(), 0, true)));
	EXPECT_EQ(rec.errorLevel, ERR_DROP);
	EXPECT_EQ(rec.errorText, "RE_StretchRaw(): size not a power of 2: 256 by 100");
	// Both sides are powers of two, so it is the limit of 2048 that refuses this size.
	EXPECT_TRUE(VK_RAISES(RE_UploadCinematic(0, 0, 4096, 2, pixels.data(), 0, true)));
	EXPECT_EQ(rec.errorLevel, ERR_DROP);
	EXPECT_EQ(rec.errorText, "RE_UploadCinematic: 4096 by 2 is larger than the maximum texture size 2048");
	EXPECT_TRUE(VK_RAISES(RE_UploadCinematic(0, 0, 4, 4, pixels.data(), 16, true)));
	EXPECT_EQ(rec.errorText, "RE_UploadCinematic: bad client 16");
}

TEST_F(FakeFrame, CapturesWaitForASubmittedFrame) {
	Restart(false, 150);  // too small for a picture: the first frame is dropped and the buffers grow
	renderShader_t *sh = vkfake::Shader("s", tr.whiteImage, 0x465);
	// The request is made before a frame that will be dropped. It has to survive until a frame is
	// really submitted, or the capture would read a picture that was not drawn.
	backEnd.captureRequest = CAPTURE_VIDEO;
	List list;
	list.Select();
	list.Pic(sh, 0, 0, 10, 10);
	list.Present();
	ASSERT_FALSE(Run(list)) << rec.errorText;
	// Running out of room raises no error: the frame is recorded to its end and then reset, with
	// no submit and no present.
	EXPECT_EQ(Join(vkfake::state.calls), Join({"wait 10000000000", "acquire semaphore", "begin",
	                                           "pass main 320x240 clear", "end pass", "end", "reset"}));
	EXPECT_TRUE(Draws().empty());
	EXPECT_EQ(backEnd.captureRequest, CAPTURE_VIDEO);
	// The size is printed in whole kilobytes, and 256 / 1024 comes out as 0.
	EXPECT_NE(Printed(PRINT_DEVELOPER).find("...geometry buffer resized to 0K\n"), std::string::npos)
	    << Printed();
	EXPECT_EQ(vk.geometry_buffer_size, 256u);

	// The next frame has room: drawn, submitted, presented on the image already acquired.
	vkfake::Forget();
	List again;
	again.Select();
	again.Pic(sh, 0, 0, 10, 10);
	again.Present();
	ASSERT_FALSE(Run(again)) << rec.errorText;
	// Neither a wait nor an acquire: the dropped frame submitted nothing that could be waited for,
	// and its image is still held. After an acquire time-out, by contrast, there is no image and
	// the next frame must acquire again.
	EXPECT_EQ(Join(vkfake::state.calls), Join({"begin", "pass main 320x240 clear", "end pass", "end", "submit 1 1",
	                                           "present 0"}));
	EXPECT_EQ(Draws().size(), 1u);
	// Cleared now that a submitted frame has served the request.
	EXPECT_EQ(backEnd.captureRequest, 0);
}

TEST_F(FakeFrame, UnknownRecordsEndTheWalk) {
	renderShader_t *sh = vkfake::Shader("s", tr.whiteImage, 0x465);
	List list;
	list.Select();
	list.Pic(sh, 0, 0, 10, 10);
	// This record starts at byte 56, after 8 for the selection and 48 for the picture, and its
	// identifier is overwritten there. Another record before it, or a change in the size of
	// either, would move it.
	list.Present();
	// Overwrite the present with an identifier past the last: the walk ends there, and the
	// frame it began is still ended and presented (its unfinished batch is not drawn).
	byte *data = (byte *)list.End();
	*(int *)(data + 8 + 48) = CMD_COUNT;
	ASSERT_FALSE(VK_RAISES(RB_ExecuteRenderCommands(data))) << rec.errorText;
	EXPECT_TRUE(Draws().empty());
	EXPECT_EQ(vkfake::state.calls.back(), "present 0");
	// The next list starts with an empty batch.
	List next;
	// If the picture left over from the broken list were still in the batch, this list, which
	// draws nothing itself, would show it.
	next.Select();
	next.Present();
	ASSERT_FALSE(Run(next)) << rec.errorText;
	EXPECT_TRUE(Draws().empty());
}

}  // namespace
}  // namespace vktest
