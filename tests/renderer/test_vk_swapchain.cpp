// What the back end draws into: the present-mode, image-count, extent and sample-count
// rules and the render size as tables; then on lavapipe under the validation layer, one
// run per attachment shape, each made and destroyed twice (images, passes and
// framebuffers as the device saw them, nothing leaked, every entry point cleared), and a
// window resized through SDL restarting the swapchain with the attachments kept.
#include <SDL2/SDL.h>

#include "vk_fixture.h"

namespace vktest {
namespace {

// The same list of four modes gives three different answers, so the swap interval decides: 0 takes
// immediate first, then mailbox, then relaxed FIFO; 1 takes relaxed FIFO; 2 takes mailbox. Plain
// FIFO is the fallback, also for an empty list, because Vulkan requires a surface to support it.
TEST(SwapchainRules, PresentModes) {
	using M = std::vector<VkPresentModeKHR>;
	const M all = {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR,
	               VK_PRESENT_MODE_FIFO_RELAXED_KHR};
	const struct {
		M modes;
		int swapInterval;
		VkPresentModeKHR expected;
	} cases[] = {
		{{VK_PRESENT_MODE_FIFO_KHR}, 1, VK_PRESENT_MODE_FIFO_KHR},
		{{VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR}, 0, VK_PRESENT_MODE_MAILBOX_KHR},
		{{VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_KHR}, 2, VK_PRESENT_MODE_FIFO_KHR},
		{{VK_PRESENT_MODE_FIFO_RELAXED_KHR, VK_PRESENT_MODE_FIFO_KHR}, 0, VK_PRESENT_MODE_FIFO_RELAXED_KHR},
		{all, 0, VK_PRESENT_MODE_IMMEDIATE_KHR},
		{all, 1, VK_PRESENT_MODE_FIFO_RELAXED_KHR},
		{all, 2, VK_PRESENT_MODE_MAILBOX_KHR},
		{{}, 0, VK_PRESENT_MODE_FIFO_KHR},
	};
	// For the empty list data() may be null, so the chooser must go by the count of 0 and not
	// touch the pointer.
	for (const auto &c : cases) {
		EXPECT_EQ(vk_choose_present_mode(c.modes.data(), (uint32_t)c.modes.size(), c.swapInterval), c.expected)
		    << c.modes.size() << " modes, r_swapInterval " << c.swapInterval;
	}
}

// The rows agree with one rule: three images, raised to the surface's minimum and cut to its
// maximum. Min 1 and max 2 gives 2, min 4 gives 4. A maximum of 0 means no limit in Vulkan, so min
// 2 with max 0 still gives 3.
TEST(SwapchainRules, ImageCountsAndExtent) {
	const struct {
		uint32_t min, max, expected;
	} counts[] = {{2, 3, 3}, {2, 0, 3}, {3, 8, 3}, {1, 2, 2}, {4, 4, 4},
	              // Surfaces that demand more than four get what they demand.
	              {5, 0, 5}, {6, 8, 6}};
	for (const auto &c : counts) {
		VkSurfaceCapabilitiesKHR caps = {};
		caps.minImageCount = c.min;
		caps.maxImageCount = c.max;
		EXPECT_EQ(vk_choose_image_count(&caps), c.expected) << "min " << c.min << " max " << c.max;
	}

	// A current extent of 0xFFFFFFFF means that the swapchain sets the size of the surface, so the
	// chooser brings its own 640 x 480 and clamps it: limits up to 320 x 200 cut it down, limits
	// from 1024 x 768 raise it. Any other current extent is taken as it stands.
	const struct {
		VkExtent2D current, min, max, expected;
	} extents[] = {
		{{800, 600}, {1, 1}, {4096, 4096}, {800, 600}},
		{{0xFFFFFFFFu, 0xFFFFFFFFu}, {1, 1}, {4096, 4096}, {640, 480}},
		{{0xFFFFFFFFu, 0xFFFFFFFFu}, {1, 1}, {320, 200}, {320, 200}},
		{{0xFFFFFFFFu, 0xFFFFFFFFu}, {1024, 768}, {4096, 4096}, {1024, 768}},
	};
	for (const auto &e : extents) {
		VkSurfaceCapabilitiesKHR caps = {};
		caps.currentExtent = e.current;
		caps.minImageExtent = e.min;
		caps.maxImageExtent = e.max;
		const VkExtent2D got = vk_choose_extent(&caps);
		EXPECT_EQ(got.width, e.expected.width);
		EXPECT_EQ(got.height, e.expected.height);
	}
}

// Counts are bits: the highest one every mask has that is not above the request.
TEST(SwapchainRules, SampleCounts) {
	// A sample-count bit has the value of its count, so this mask is 1 | 4 = 5. A request for 2
	// finds no bit 2 in it and drops to 1; a request for 8 drops to 4.
	constexpr VkSampleCountFlags lavapipe = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
	// Bits 1, 2, 4, 8 and 16, so that a request for 2 or 8 is met exactly. The empty mask in the
	// last row checks that the answer falls back to one sample instead of to no bit at all.
	constexpr VkSampleCountFlags wide = 0x1f;
	const struct {
		VkSampleCountFlags mask;
		int request;
		VkSampleCountFlagBits expected;
	} cases[] = {{lavapipe, 2, VK_SAMPLE_COUNT_1_BIT}, {lavapipe, 4, VK_SAMPLE_COUNT_4_BIT},
	             {lavapipe, 8, VK_SAMPLE_COUNT_4_BIT}, {wide, 8, VK_SAMPLE_COUNT_8_BIT},
	             {wide, 2, VK_SAMPLE_COUNT_2_BIT},     {VK_SAMPLE_COUNT_1_BIT, 8, VK_SAMPLE_COUNT_1_BIT},
	             {0, 4, VK_SAMPLE_COUNT_1_BIT}};
	for (const auto &c : cases)
		EXPECT_EQ(vk_sample_count(c.mask, c.request), c.expected) << "mask " << c.mask << " request " << c.request;
}

// Offsets are half of what the scaled picture leaves free. With bars, 640 x 480 in a 1920 x 1080
// window grows to 1440 x 1080, so (1920 - 1440) / 2 = 240 on the left; 1280 x 720 in 1280 x 1024
// leaves (1024 - 720) / 2 = 152 on top. The screen map is a sixteenth of the render size, rounded
// down (1080 / 16 = 67) and at least 4 a side, so 48 x 40 gives 4 x 4 instead of 3 x 2.
TEST_F(VulkanTest, RenderSizeAndPlacement) {
	const struct {
		const char *what;
		int windowWidth, windowHeight;
		const char *fbo, *scale, *width, *height, *supersample;
		int videoWidth, videoHeight, captureWidth, captureHeight, offsetX, offsetY, filter, mapWidth, mapHeight;
		float lastScaling;  // 0: the client is not told
	} cases[] = {
		{"no off-screen path: the window", 1920, 1080, "0", "2", "640", "480", "0", 1920, 1080, 1920, 1080, 0, 0, 0, 120,
		 67, 0},
		{"pillarbox bars", 1920, 1080, "1", "2", "640", "480", "0", 640, 480, 640, 480, 240, 0, 0, 40, 30, 1},
		{"bars, linear", 1920, 1080, "1", "4", "640", "480", "0", 640, 480, 640, 480, 240, 0, 1, 40, 30, 1},
		{"stretched", 1920, 1080, "1", "1", "640", "480", "0", 640, 480, 640, 480, 0, 0, 0, 40, 30, 1},
		{"stretched, linear", 1920, 1080, "1", "3", "640", "480", "0", 640, 480, 640, 480, 0, 0, 1, 40, 30, 1},
		{"letterbox bars", 1280, 1024, "1", "2", "1280", "720", "0", 1280, 720, 1280, 720, 0, 152, 0, 80, 45, 1},
		{"supersampling doubles the render size, not the capture", 1280, 720, "1", "0", "640", "480", "1", 2560, 1440,
		 1280, 720, 0, 0, 1, 160, 90, 2},
		{"the screen map keeps 4 pixels a side", 48, 40, "1", "0", "640", "480", "0", 48, 40, 48, 40, 0, 0, 0, 4, 4, 1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// A fresh record has a scaling factor of 0, which is how the row without an off-screen
		// path shows that the client was not told.
		rec = Record();
		// Clears what the previous row left, so that an offset, a filter or fboActive that the
		// call fails to set cannot pass with an old value.
		memset(&vk, 0, sizeof(vk));
		// These two fields are input and output: the call reads the window size from them and
		// leaves the render size there, so they must be set again for each row.
		glConfig.vidWidth = c.windowWidth;
		glConfig.vidHeight = c.windowHeight;
		SetCvar("r_fbo", c.fbo);
		SetCvar("r_renderScale", c.scale);
		SetCvar("r_renderWidth", c.width);
		SetCvar("r_renderHeight", c.height);
		SetCvar("r_ext_supersample", c.supersample);
		vk_set_render_size();
		EXPECT_EQ(vk.windowWidth, c.windowWidth);
		EXPECT_EQ(vk.windowHeight, c.windowHeight);
		EXPECT_EQ(glConfig.vidWidth, c.videoWidth);
		EXPECT_EQ(glConfig.vidHeight, c.videoHeight);
		EXPECT_EQ(captureWidth, c.captureWidth);
		EXPECT_EQ(captureHeight, c.captureHeight);
		EXPECT_EQ(vk.outputOffsetX, c.offsetX);
		EXPECT_EQ(vk.outputOffsetY, c.offsetY);
		EXPECT_EQ(vk.outputFilter, c.filter);
		EXPECT_EQ(vk.screenMapWidth, c.mapWidth);
		EXPECT_EQ(vk.screenMapHeight, c.mapHeight);
		EXPECT_EQ(vk.fboActive, c.fbo[0] == '1');
		EXPECT_EQ(rec.scalingFactor, c.lastScaling);
		// Supersampling reports a factor of 2 with the capture size, 1280 x 720, not with the 2560
		// x 1440 it renders at.
		if (c.lastScaling > 0) {
			EXPECT_EQ(rec.scalingWidth, c.captureWidth);
			EXPECT_EQ(rec.scalingHeight, c.captureHeight);
		}
	}
}

// ---- On lavapipe -----------------------------------------------------------------------------

constexpr VkFormat B8 = VK_FORMAT_B8G8R8A8_UNORM, R16 = VK_FORMAT_R16G16B16A16_UNORM, R8 = VK_FORMAT_R8G8B8A8_UNORM,
                   D24 = VK_FORMAT_D24_UNORM_S8_UINT;
constexpr VkSampleCountFlagBits S1 = VK_SAMPLE_COUNT_1_BIT, S4 = VK_SAMPLE_COUNT_4_BIT;
constexpr VkImageUsageFlags kTarget =
    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
constexpr VkImageUsageFlags kMap = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
constexpr VkImageUsageFlags kDepth =
    VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT;
constexpr VkImageUsageFlags kMsaa = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT;
constexpr VkImageUsageFlags kCapture = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;

// Turns the images into strings, so that a mismatch prints readable lines and a whole list
// compares at once, order included. A field of ImageInfo that is not written here is not compared.
std::vector<std::string> Describe(const std::vector<vkhost::ImageInfo> &images) {
	std::vector<std::string> out;
	for (const auto &i : images) {
		out.push_back(std::string(vk_format_string(i.format)) + " " + std::to_string(i.width) + "x" +
		              std::to_string(i.height) + " x" + std::to_string(i.samples) + " usage " +
		              std::to_string(i.usage));
	}
	return out;
}

// Walks the same function lists that the renderer's headers provide, so an entry point added to
// one of them is checked here without a change. The comparison binds tighter than &=, so one
// pointer left set turns the result false for good.
bool AllEntryPointsCleared() {
	bool none = true;
#define VK_TEST_NONE(name) none &= y##name == nullptr;
	VK_GLOBAL_FUNCTIONS(VK_TEST_NONE)
	VK_INSTANCE_FUNCTIONS(VK_TEST_NONE)
	VK_DEVICE_FUNCTIONS(VK_TEST_NONE)
	VK_OPTIONAL_DEVICE_FUNCTIONS(VK_TEST_NONE)
#undef VK_TEST_NONE
	return none;
}

// Create and Destroy come in pairs. Destroy also checks the device and instance counts, so a test
// that skips it leaves a live device for whatever runs next.
class Lavapipe : public VulkanTest {
protected:
	void Create() {
		EXPECT_FALSE(VK_RAISES(vk_initialize())) << rec.errorText;
	}
	void Destroy() {
		EXPECT_FALSE(VK_RAISES(vk_shutdown())) << rec.errorText;
		EXPECT_EQ(vkhost::state.devices, 0);
		EXPECT_EQ(vkhost::state.instances, 0);
		EXPECT_EQ(vk.instance, VK_NULL_HANDLE);
		EXPECT_TRUE(AllEntryPointsCleared());
	}
};

// The lists follow creation order, so moving a creation call in the renderer breaks this table
// even if the set of images stays the same. The swapchain has three images, hence three like
// framebuffers: two attachments each when drawing straight into it, one each off-screen. The
// screen map stays at four samples even where the main image has one.
TEST_F(Lavapipe, AttachmentShapesMadeAndDestroyedTwice) {
	const struct {
		const char *what;
		std::vector<std::pair<const char *, const char *>> cvars;
		std::vector<vkhost::ImageInfo> images;  // in creation order
		size_t passes;
		std::vector<vkhost::FramebufferInfo> framebuffers;
		VkImageUsageFlags swapchainUsage;
	} shapes[] = {
		{"straight into the swapchain",
		 {{"r_fbo", "0"}},
		 {{D24, 320, 240, S1, kDepth}},
		 1,
		 {{2, 320, 240}, {2, 320, 240}, {2, 320, 240}},
		 VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT},
		{"off-screen",
		 {{"r_fbo", "1"}},
		 {{R16, 320, 240, S1, kTarget}, {R16, 20, 15, S4, kMap}, {R16, 20, 15, S1, kMap}, {D24, 20, 15, S4, kDepth},
		  {D24, 320, 240, S1, kDepth}},
		 3,
		 {{2, 320, 240}, {1, 320, 240}, {1, 320, 240}, {1, 320, 240}, {3, 20, 15}},
		 VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT},
		{"two samples asked of a device with one and four: one",
		 {{"r_fbo", "1"}, {"r_ext_multisample", "2"}},
		 {{R16, 320, 240, S1, kTarget}, {R16, 20, 15, S4, kMap}, {R16, 20, 15, S1, kMap}, {D24, 20, 15, S4, kDepth},
		  {D24, 320, 240, S1, kDepth}},
		 3,
		 {{2, 320, 240}, {1, 320, 240}, {1, 320, 240}, {1, 320, 240}, {3, 20, 15}},
		 VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT},
		{"off-screen with bloom, 4x multisampling and supersampling: all 16 attachments",
		 {{"r_fbo", "1"}, {"r_bloom", "1"}, {"r_ext_multisample", "4"}, {"r_ext_supersample", "1"}},
		 {{B8, 640, 480, S1, kTarget},
		  {B8, 320, 240, S1, kTarget},
		  {B8, 320, 240, S1, kTarget},
		  {B8, 160, 120, S1, kTarget},
		  {B8, 160, 120, S1, kTarget},
		  {B8, 80, 60, S1, kTarget},
		  {B8, 80, 60, S1, kTarget},
		  {B8, 40, 30, S1, kTarget},
		  {B8, 40, 30, S1, kTarget},
		  {R16, 640, 480, S1, kTarget},
		  {R16, 40, 30, S4, kMap},
		  {R16, 40, 30, S1, kMap},
		  {D24, 40, 30, S4, kDepth},
		  {R16, 640, 480, S4, kMsaa},
		  {R8, 320, 240, S1, kCapture},
		  {D24, 640, 480, S4, kDepth}},
		 14,
		 {{3, 640, 480},
		  {1, 320, 240},
		  {1, 320, 240},
		  {1, 320, 240},
		  {3, 40, 30},
		  {1, 320, 240},
		  {1, 640, 480},
		  {1, 320, 240},
		  {1, 320, 240},
		  {1, 160, 120},
		  {1, 160, 120},
		  {1, 80, 60},
		  {1, 80, 60},
		  {1, 40, 30},
		  {1, 40, 30}},
		 VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT},
	};
	OpenWindow(320, 240);
	for (const auto &s : shapes) {
		SCOPED_TRACE(s.what);
		for (const auto &[name, value] : s.cvars)
			SetCvar(name, value);
		// The second round must give the same lists as the first, which fails if shutdown leaves
		// state behind that changes what gets created.
		for (int round = 0; round < 2; round++) {
			SCOPED_TRACE(round);
			vkhost::Forget();
			rec.prints.clear();
			// Supersampling turns 320 x 240 into 640 x 480 in these fields; without the reset the
			// second round would start from the doubled size.
			glConfig.vidWidth = 320;
			glConfig.vidHeight = 240;
			Create();
			EXPECT_EQ(Describe(vkhost::state.images), Describe(s.images));
			EXPECT_EQ(vkhost::state.passes.size(), s.passes);
			ASSERT_EQ(vkhost::state.framebuffers.size(), s.framebuffers.size());
			for (size_t i = 0; i < s.framebuffers.size(); i++) {
				EXPECT_EQ(vkhost::state.framebuffers[i].attachments, s.framebuffers[i].attachments) << i;
				EXPECT_EQ(vkhost::state.framebuffers[i].width, s.framebuffers[i].width) << i;
				EXPECT_EQ(vkhost::state.framebuffers[i].height, s.framebuffers[i].height) << i;
			}
			EXPECT_EQ(vkhost::state.swapchainUsage, s.swapchainUsage);
			EXPECT_EQ(vkhost::state.presentMode, VK_PRESENT_MODE_IMMEDIATE_KHR);
			EXPECT_NE(Printed(PRINT_VERBOSE).find("...selected presentation mode: IMMEDIATE, image count: 3\n"),
			          std::string::npos);
			EXPECT_TRUE(vk.active);
			Destroy();
			// Checked after Destroy, so that validation messages raised during the teardown count
			// too. Comparing with an empty list prints the messages on failure.
			EXPECT_EQ(vkhost::state.errors, std::vector<std::string>{});
		}
		// Puts the settings back before the next shape, which lists just the ones it changes. The
		// std::string makes this a comparison of text, not of pointers. A new cvar whose neutral
		// value is not "0" needs its own case here.
		for (const auto &[name, value] : s.cvars)
			SetCvar(name, name == std::string("r_fbo") ? "1" : "0");
	}
}

// The load, store and layout table of the passes that carry the frame.
TEST_F(Lavapipe, RenderPassesOfTheMainPath) {
	using vkhost::PassAttachment;
	constexpr auto DC = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
	constexpr auto CLEAR = VK_ATTACHMENT_LOAD_OP_CLEAR;
	constexpr auto LOAD = VK_ATTACHMENT_LOAD_OP_LOAD;
	constexpr auto STORE = VK_ATTACHMENT_STORE_OP_STORE;
	constexpr auto DISCARD = VK_ATTACHMENT_STORE_OP_DONT_CARE;
	constexpr auto READ = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
	constexpr auto DS = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
	constexpr auto COLOR = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
	constexpr auto PRESENT = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
	// Expected values are written in the order format, samples, load, store, stencil load, stencil
	// store, initial layout, final layout.
	auto same = [](const PassAttachment &a, const PassAttachment &b) {
		return a.format == b.format && a.samples == b.samples && a.load == b.load && a.store == b.store &&
		       a.stencilLoad == b.stencilLoad && a.stencilStore == b.stencilStore && a.initial == b.initial &&
		       a.final == b.final;
	};
	OpenWindow(320, 240);

	// Without the off-screen path depth is cleared and discarded.
	SetCvar("r_fbo", "0");
	Create();
	ASSERT_EQ(vkhost::state.passes.size(), 1u);
	// Refers into the recorded list, so it must not be used once Forget has run.
	const vkhost::PassInfo &direct = vkhost::state.passes[0];
	ASSERT_EQ(direct.attachments.size(), 2u);
	EXPECT_TRUE(same(direct.attachments[0], {B8, S1, DC, STORE, DC, DISCARD, PRESENT, PRESENT}));
	EXPECT_TRUE(same(direct.attachments[1], {D24, S1, CLEAR, DISCARD, CLEAR, DISCARD, DS, DS}));
	EXPECT_EQ(direct.colorAttachment, 0u);
	EXPECT_FALSE(direct.resolved);
	Destroy();

	// With bloom and multisampling main keeps depth and stencil for post-bloom, which loads
	// them; the multisampled colour is drawn and resolved into the off-screen image.
	vkhost::Forget();
	SetCvar("r_fbo", "1");
	SetCvar("r_bloom", "1");
	SetCvar("r_ext_multisample", "4");
	glConfig.vidWidth = 320;
	glConfig.vidHeight = 240;
	Create();
	ASSERT_GE(vkhost::state.passes.size(), 2u);
	// Attachment 0 is the single-sampled resolve target and 2 the multisampled colour that is
	// drawn into. The latter is stored as well as resolved, because post-bloom loads it to go on
	// drawing.
	const vkhost::PassInfo &main = vkhost::state.passes[0];
	ASSERT_EQ(main.attachments.size(), 3u);
	EXPECT_TRUE(same(main.attachments[0], {R16, S1, DC, STORE, DC, DISCARD, READ, READ}));
	EXPECT_TRUE(same(main.attachments[1], {D24, S4, CLEAR, STORE, CLEAR, STORE, DS, DS}));
	EXPECT_TRUE(same(main.attachments[2], {R16, S4, DC, STORE, DC, DISCARD, COLOR, COLOR}));
	EXPECT_EQ(main.colorAttachment, 2u);
	EXPECT_TRUE(main.resolved && main.depth);
	const vkhost::PassInfo &post = vkhost::state.passes[1];
	ASSERT_EQ(post.attachments.size(), 3u);
	EXPECT_TRUE(same(post.attachments[0], {R16, S1, LOAD, STORE, DC, DISCARD, READ, READ}));
	EXPECT_TRUE(same(post.attachments[1], {D24, S4, LOAD, DISCARD, LOAD, DISCARD, DS, DS}));
	EXPECT_TRUE(same(post.attachments[2], {R16, S4, LOAD, DISCARD, DC, DISCARD, COLOR, COLOR}));
	const vkhost::PassInfo &screenmap = vkhost::state.passes.back();
	EXPECT_EQ(screenmap.dependencies, 2u);
	EXPECT_TRUE(screenmap.resolved);
	EXPECT_TRUE(same(screenmap.attachments[0], {R16, S1, DC, STORE, DC, DISCARD, COLOR, READ}));
	Destroy();
}

// The device's strings, limits and facts, and what RE_Shutdown's codes rely on.
TEST_F(Lavapipe, DeviceDescriptionOfLavapipe) {
	OpenWindow(320, 240);
	Create();
	EXPECT_EQ(std::string(glConfig.vendor_string), "VendorID: 10005");
	// rfind from position 0 tests for a prefix, so the rest of the string, which varies with the
	// driver's build, is left open.
	EXPECT_EQ(std::string(glConfig.renderer_string).rfind("CPU llvmpipe", 0), 0u) << glConfig.renderer_string;
	EXPECT_EQ(std::string(glConfig.version_string).rfind("API: 1.", 0), 0u) << glConfig.version_string;
	EXPECT_NE(std::string(glConfig.extensions_string).find("VK_KHR_swapchain"), std::string::npos);
	EXPECT_EQ(glConfig.maxTextureSize, 2048);
	EXPECT_EQ(glConfig.numTextureUnits, 8);
	EXPECT_EQ(glConfig.textureEnvAddAvailable, 1);
	EXPECT_EQ(rb_facts.maxTextureSize, 2048);
	EXPECT_TRUE(rb_facts.offscreen && rb_facts.drawsMinimized && rb_facts.canClearColor);
	// Uniform offsets must be multiples of the device's alignment, so items laid end to end need a
	// size that is one too.
	EXPECT_EQ(vk.uniform_item_size % vk.uniform_alignment, 0u);
	EXPECT_GE(vk.uniform_item_size, 128u);
	EXPECT_GE(vk.storage_alignment, 4u);
	EXPECT_EQ(vk.vendorFlag, 1);
	EXPECT_NE(vk.queue, VK_NULL_HANDLE);
	EXPECT_EQ(vk.cmd, &vk.tess[0]);
	for (const vkCmd_t &record : vk.tess) {
		EXPECT_NE(record.command_buffer, VK_NULL_HANDLE);
		EXPECT_EQ(record.fence_pending, 1);
		// A timeout of 0 does not wait, so success means the fence is already signalled and the
		// first wait for this record cannot hang.
		EXPECT_EQ(yvkWaitForFences(vk.device, 1, &record.rendering_finished_fence, VK_TRUE, 0), VK_SUCCESS);
	}
	// A wait and an end-of-registration release keep everything.
	EXPECT_FALSE(VK_RAISES(vk_wait_idle()));
	EXPECT_FALSE(VK_RAISES(vk_release_resources()));
	EXPECT_EQ(vkhost::state.devices, 1);
	EXPECT_NE(vk.swapchain, VK_NULL_HANDLE);
	Destroy();
}

// A window resized through SDL: the restart makes a swapchain of the new size with its
// framebuffers, keeps the attachments and the recorded size (framebuffers on the swapchain
// never larger than its images), and the new swapchain presents.
TEST_F(Lavapipe, ResizedWindowRestartsTheSwapchain) {
	for (const char *fbo : {"0", "1"}) {
		SCOPED_TRACE(std::string("r_fbo ") + fbo);
		SetCvar("r_fbo", fbo);
		OpenWindow(320, 240);
		Create();
		const VkImage depth = vk.depth_image, color = vk.color_image;
		const VkRenderPass mainPass = vk.render_pass.main;
		// Forget leaves this counter alone, so the final check can add one swapchain for each of
		// the two sizes.
		const int created = vkhost::state.swapchainsCreated;
		const struct {
			int width, height;
			uint32_t framebufferWidth, framebufferHeight;
		} sizes[] = {{200, 150, 200, 150}, {400, 300, 320, 240}};
		for (const auto &size : sizes) {
			SCOPED_TRACE(size.width);
			SDL_SetWindowSize(window_, size.width, size.height);
			// Emptied just before the restart, so the empty image and pass lists below prove that
			// the restart made none.
			vkhost::Forget();
			rec.prints.clear();
			EXPECT_FALSE(VK_RAISES(vk_restart_swapchain("vk_end_frame"))) << rec.errorText;
			EXPECT_EQ(Printed(PRINT_WARNING), "vk_end_frame(): restarting swapchain...\n");
			EXPECT_EQ(vkhost::state.swapchainExtent.width, (uint32_t)size.width);
			EXPECT_EQ(vkhost::state.swapchainExtent.height, (uint32_t)size.height);
			EXPECT_TRUE(vkhost::state.images.empty());
			EXPECT_TRUE(vkhost::state.passes.empty());
			ASSERT_FALSE(vkhost::state.framebuffers.empty());
			// Off-screen, framebuffer 0 is the main one, which keeps the render size whatever the
			// window does, so it would not show the resize.
			const vkhost::FramebufferInfo &onSwapchain =
			    vkhost::state.framebuffers[fbo[0] == '0' ? 0 : 1];  // main, or the first gamma
			EXPECT_EQ(onSwapchain.width, size.framebufferWidth);
			EXPECT_EQ(onSwapchain.height, size.framebufferHeight);
			EXPECT_EQ(vk.depth_image, depth);
			EXPECT_EQ(vk.color_image, color);
			EXPECT_EQ(vk.render_pass.main, mainPass);
			EXPECT_EQ(vk.windowWidth, 320);
			EXPECT_EQ(vk.tess[0].fence_pending, 1);
			const float blue[4] = {0, 0, 1, 1};
			char error[256];
			EXPECT_TRUE(vkhost::ClearLoop(2, blue, error, sizeof(error))) << error;
		}
		EXPECT_EQ(vkhost::state.swapchainsCreated, created + 2);
		// The renderer goes first, since its surface belongs to the window destroyed below.
		Destroy();
		EXPECT_EQ(vkhost::state.errors, std::vector<std::string>{});
		SDL_DestroyWindow(window_);
		window_ = nullptr;
	}
}

}  // namespace
}  // namespace vktest
