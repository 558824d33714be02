// The shader modules drawing, end to end on lavapipe under the validation layer: a harness
// of the test's own (the frame code comes later) records one full-window quad per case
// through a one-shot command buffer into the swapchain image of a 64 x 64 window, with
// the registry's pipeline for the case's key, textures made and uploaded by the back end
// and vertex and uniform data streamed into its geometry buffer; it presents, and the
// window is read back from the X server: each quarter of the window shows one texel of
// the 2 x 2 textures, or the clear colour where the fragment was discarded.
#include <array>
#include <chrono>
#include <deque>

#include "vk_fixture.h"


namespace vktest {
namespace {

using Rgb = std::array<int, 3>;
using Rgba = std::array<uint8_t, 4>;
constexpr int kSize = 64;
constexpr Rgb kClear = {64, 128, 191};

struct Quad {
	Rgba color = {255, 255, 255, 255};  // every vertex's colour
	float ubo[8][4] = {};               // the uniform block, when the modules read it
};

class Draw : public DeviceTest {
protected:
	void SetUp() override {
		DeviceTest::SetUp();
		SetCvar("r_fbo", "0");  // straight into the swapchain image: no post-processing pass
		Start(kSize, kSize);
		vk_set_texture_filter(0, 0);  // GL_NEAREST: each texel a solid quarter
	}
	void TearDown() override {
		std::vector<vkImage_t *> all;
		for (vkImage_t &image : images_)
			all.push_back(&image);
		vk_images_delete(all.data(), (int)all.size());
		vk_set_texture_filter(3, 1);
		DeviceTest::TearDown();
	}

	// A 2 x 2 texture, texels left to right and top to bottom, with its 1 x 1 level.
	vkImage_t *Texture(const std::array<Rgba, 4> &texels) {
		images_.emplace_back();
		vkImage_t *image = &images_.back();
		image->name = "quarters";
		image->wrapMode = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
		std::vector<uint8_t> chain;
		for (const Rgba &t : texels)
			chain.insert(chain.end(), t.begin(), t.end());
		chain.insert(chain.end(), {0, 0, 0, 255});
		EXPECT_FALSE(VK_RAISES(vk_image_create(image, 2, 2, VK_FORMAT_R8G8B8A8_UNORM, 2, chain.data(), 4)))
		    << rec.errorText;
		return image;
	}

	// Records, submits and presents one quad over the cleared window.
	void DrawQuad(const vkPipelineDef_t &def, const std::vector<vkImage_t *> &textures, const Quad &quad) {
		const int index = vk_find_pipeline_ext(0, &def, false);
		VkFence fence;
		VkFenceCreateInfo fence_info = {};
		fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
		ASSERT_EQ(yvkCreateFence(vk.device, &fence_info, nullptr, &fence), VK_SUCCESS);
		uint32_t image = 0;
		ASSERT_GE(yvkAcquireNextImageKHR(vk.device, vk.swapchain, UINT64_MAX, VK_NULL_HANDLE, fence, &image), 0);
		ASSERT_EQ(yvkWaitForFences(vk.device, 1, &fence, VK_TRUE, UINT64_MAX), VK_SUCCESS);
		yvkDestroyFence(vk.device, fence, nullptr);

		// The geometry: a strip from the top left; texture coordinates follow the window.
		vkCmd_t *record = vk.cmd;
		record->vertex_buffer_offset = 0;
		record->bind_count = 0;
		const float positions[4][4] = {{-1, -1, 0.5f, 1}, {1, -1, 0.5f, 1}, {-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}};
		const float st[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
		Rgba colors[4] = {quad.color, quad.color, quad.color, quad.color};
		vk_bind_attr(0, 16, positions, 4);
		vk_bind_attr(1, 4, colors, 4);
		vk_bind_attr(2, 8, st, 4);
		vk_bind_attr(3, 8, st, 4);
		VkDeviceSize uniform = 0;
		ASSERT_EQ(vk_stream_fit(record->vertex_buffer_offset, sizeof(quad.ubo), vk.geometry_buffer_size,
		                        vk.uniform_alignment, &uniform),
		          0u);
		memcpy(record->vertex_buffer_ptr + uniform, quad.ubo, sizeof(quad.ubo));

		VkCommandBuffer cmd = begin_command_buffer();
		VkClearValue clear_values[2] = {};
		VkRenderPassBeginInfo begin = {};
		begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
		begin.renderPass = vk.render_pass.main;
		begin.framebuffer = vk.framebuffers.main[image];
		begin.renderArea.extent = {kSize, kSize};
		begin.clearValueCount = 2;
		begin.pClearValues = clear_values;
		yvkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
		VkClearAttachment clear = {};
		clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
		for (int i = 0; i < 3; i++)
			clear.clearValue.color.float32[i] = kClear[i] / 255.0f;
		clear.clearValue.color.float32[3] = 1.0f;
		const VkClearRect rect = {{{0, 0}, {kSize, kSize}}, 0, 1};
		yvkCmdClearAttachments(cmd, 1, &clear, 1, &rect);

		yvkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, vk_gen_pipeline(index));
		const VkViewport viewport = {0, 0, kSize, kSize, 0.0f, 1.0f};
		yvkCmdSetViewport(cmd, 0, 1, &viewport);
		yvkCmdSetScissor(cmd, 0, 1, &rect.rect);
		VkDescriptorSet sets[MAX_DESCRIPTOR_SETS] = {vk.storage.descriptor, record->uniform_descriptor};
		uint32_t count = 2;
		for (vkImage_t *texture : textures)
			sets[count++] = texture->descriptor;
		const uint32_t offsets[2] = {0, (uint32_t)uniform};
		yvkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, vk.pipeline_layout, 0, count, sets, 2, offsets);
		const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
		yvkCmdPushConstants(cmd, vk.pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(identity), identity);
		const VkBuffer buffers[4] = {record->vertex_buffer, record->vertex_buffer, record->vertex_buffer,
		                             record->vertex_buffer};
		yvkCmdBindVertexBuffers(cmd, record->bind_first, record->bind_count, buffers,
		                        &record->buf_offset[record->bind_first]);
		yvkCmdDraw(cmd, 4, 1, 0, 0);
		yvkCmdEndRenderPass(cmd);
		end_command_buffer(cmd);  // submitted and waited for

		VkPresentInfoKHR present = {};
		present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
		present.swapchainCount = 1;
		present.pSwapchains = &vk.swapchain;
		present.pImageIndices = &image;
		ASSERT_GE(yvkQueuePresentKHR(vk.queue, &present), 0);
		ASSERT_EQ(yvkQueueWaitIdle(vk.queue), VK_SUCCESS);
	}

	std::vector<Rgb> Grab() { return DeviceTest::Grab(kSize, kSize); }

	// The centres of the four quarters: top left, top right, bottom left, bottom right.
	static std::array<Rgb, 4> Quarters(const std::vector<Rgb> &pixels) {
		std::array<Rgb, 4> q = {};
		if (pixels.size() == (size_t)kSize * kSize) {
			for (int i = 0; i < 4; i++)
				q[i] = pixels[(size_t)((i / 2) * 32 + 16) * kSize + (i % 2) * 32 + 16];
		}
		return q;
	}

	static bool Near(const std::array<Rgb, 4> &a, const std::array<Rgb, 4> &b) {
		for (int i = 0; i < 4; i++) {
			for (int c = 0; c < 3; c++) {
				if (abs(a[i][c] - b[i][c]) > 3)
					return false;
			}
		}
		return true;
	}

	// What the window shows once the presented image reaches the X server (at once on
	// lavapipe; the bound only keeps a slow server from failing the test).
	std::array<Rgb, 4> Shown(const std::array<Rgb, 4> &expected) {
		std::array<Rgb, 4> got = Quarters(Grab());
		const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while (!Near(got, expected) && std::chrono::steady_clock::now() < until)
			got = Quarters(Grab());
		return got;
	}

	std::deque<vkImage_t> images_;
};

std::string Describe(const std::array<Rgb, 4> &q) {
	std::string s;
	for (const Rgb &p : q)
		s += "(" + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + ") ";
	return s;
}

vkPipelineDef_t Key(uint32_t type, uint32_t state) {
	vkPipelineDef_t def = {};
	def.shader_type = type;
	def.state_bits = state;
	def.face_culling = 2;
	def.primitives = 1;  // the strip
	return def;
}

int Mul(int a, int b) {
	return a * b / 255;
}

TEST_F(Draw, ModulesShowTheirTexelsColoursAndDiscards) {
	const Rgba red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255}, white = {255, 255, 255, 255};
	vkImage_t *quarters = Texture({red, green, blue, white});
	// Alpha 0, 64, 128 and 255: what each alpha test keeps.
	vkImage_t *alphas = Texture({Rgba{200, 40, 40, 0}, Rgba{40, 200, 40, 64}, Rgba{40, 40, 200, 128},
	                             Rgba{200, 200, 200, 255}});
	const Rgba tint = {64, 128, 192, 255};
	vkImage_t *flat = Texture({tint, tint, tint, tint});
	// A lightmap-style atlas of four 2 x 2 tiles, each uploaded as a region of its own.
	images_.emplace_back();
	vkImage_t *atlas = &images_.back();
	atlas->name = "*mergedLightmap0";
	atlas->wrapMode = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
	const std::vector<uint8_t> black(4 * 4 * 4, 0);
	ASSERT_FALSE(VK_RAISES(vk_image_create(atlas, 4, 4, VK_FORMAT_R8G8B8A8_UNORM, 1, black.data(), 4)));
	const Rgba tiles[4] = {Rgba{250, 200, 10, 255}, Rgba{10, 250, 200, 255}, Rgba{200, 10, 250, 255},
	                       Rgba{120, 120, 120, 255}};
	for (int t = 0; t < 4; t++) {
		std::vector<uint8_t> tile;
		for (int i = 0; i < 4; i++)
			tile.insert(tile.end(), tiles[t].begin(), tiles[t].end());
		ASSERT_FALSE(VK_RAISES(vk_image_upload_sub(atlas, tile.data(), (t % 2) * 2, (t / 2) * 2, 2, 2, 4)));
	}

	auto rgb = [](const Rgba &c) { return Rgb{c[0], c[1], c[2]}; };
	const Rgb r = rgb(red), g = rgb(green), b = rgb(blue), w = rgb(white);
	const Rgb a0 = {200, 40, 40}, a1 = {40, 200, 40}, a2 = {40, 40, 200}, a3 = {200, 200, 200};
	auto modulate = [](const Rgb &x, const Rgba &y) { return Rgb{Mul(x[0], y[0]), Mul(x[1], y[1]), Mul(x[2], y[2])}; };
	auto add = [](const Rgb &x, const Rgb &y) {
		return Rgb{std::min(255, x[0] + y[0]), std::min(255, x[1] + y[1]), std::min(255, x[2] + y[2])};
	};
	const Rgba orange = {255, 128, 0, 255}, grey = {128, 128, 128, 255};
	const Rgb t = rgb(tint);
	// Blending source alpha over the clear colour, alpha 0, 64, 128, 255.
	auto over = [](const Rgb &x, int alpha) {
		Rgb out;
		for (int c = 0; c < 3; c++)
			out[c] = (x[c] * alpha + kClear[c] * (255 - alpha)) / 255;
		return out;
	};
	Quad fogOutside, fogInside;
	// s = 0.75 (the right column); from outside the volume t = 1/32 + 30/32 * 2 / (2 - 0),
	// the bottom row; from inside a negative depth gives 1/32, the top row.
	for (Quad *q : {&fogOutside, &fogInside}) {
		q->ubo[2][3] = 0.75f;                // fogDistanceVector.w
		q->ubo[6][0] = 0.2f;                 // fogColor
		q->ubo[6][1] = 0.4f;
		q->ubo[6][2] = 0.6f;
		q->ubo[6][3] = 1.0f;
	}
	fogOutside.ubo[3][3] = 2.0f;  // fogDepthVector.w
	fogInside.ubo[3][3] = -1.0f;
	fogInside.ubo[4][1] = 1.0f;   // fogEyeT.y: the eye is inside
	const Rgb fogColor = {51, 102, 153};
	Quad tinted, halved;
	tinted.color = orange;
	halved.color = grey;

	const struct {
		const char *what;
		vkPipelineDef_t def;
		std::vector<vkImage_t *> textures;
		Quad quad;
		std::array<Rgb, 4> expected;
	} cases[] = {
		{"single texture, identity colour", Key(SHADER_SINGLE_TEXTURE, 0), {quarters}, Quad(), {r, g, b, w}},
		{"single texture, constant colour", Key(SHADER_SINGLE_TEXTURE, 0), {quarters}, tinted,
		 {modulate(r, orange), modulate(g, orange), modulate(b, orange), modulate(w, orange)}},
		{"alpha test: alpha > 0 kept", Key(SHADER_SINGLE_TEXTURE, 0x1000), {alphas}, Quad(), {kClear, a1, a2, a3}},
		{"alpha test: alpha < 0.5 kept", Key(SHADER_SINGLE_TEXTURE, 0x2000), {alphas}, Quad(), {a0, a1, kClear, kClear}},
		{"alpha test: alpha >= 0.5 kept", Key(SHADER_SINGLE_TEXTURE, 0x3000), {alphas}, Quad(), {kClear, kClear, a2, a3}},
		{"alpha blend over the clear colour", Key(SHADER_SINGLE_TEXTURE, 0x65), {alphas}, Quad(),
		 {over(a0, 0), over(a1, 64), over(a2, 128), over(a3, 255)}},
		{"constant colour: white", Key(SHADER_COLOR_WHITE, 0), {quarters}, Quad(), {w, w, w, w}},
		{"constant colour: green", Key(SHADER_COLOR_GREEN, 0), {quarters}, Quad(), {Rgb{51, 255, 51}, Rgb{51, 255, 51},
		                                                                             Rgb{51, 255, 51}, Rgb{51, 255, 51}}},
		{"constant colour: red", Key(SHADER_COLOR_RED, 0), {quarters}, Quad(), {Rgb{255, 84, 51}, Rgb{255, 84, 51},
		                                                                         Rgb{255, 84, 51}, Rgb{255, 84, 51}}},
		{"two textures multiplied", Key(SHADER_DOUBLE_TEXTURE_MUL, 0), {quarters, flat}, Quad(),
		 {modulate(r, tint), modulate(g, tint), modulate(b, tint), modulate(w, tint)}},
		{"two textures added", Key(SHADER_DOUBLE_TEXTURE_ADD, 0), {quarters, flat}, Quad(),
		 {add(r, t), add(g, t), add(b, t), add(w, t)}},
		{"two textures added, each with the colour", Key(SHADER_DOUBLE_TEXTURE_ADD_COLORED, 0), {quarters, flat}, halved,
		 {add(modulate(r, grey), modulate(t, grey)), add(modulate(g, grey), modulate(t, grey)),
		  add(modulate(b, grey), modulate(t, grey)), add(modulate(w, grey), modulate(t, grey))}},
		{"an atlas filled tile by tile", Key(SHADER_SINGLE_TEXTURE, 0), {atlas}, Quad(),
		 {rgb(tiles[0]), rgb(tiles[1]), rgb(tiles[2]), rgb(tiles[3])}},
		{"fog only, from outside the volume", Key(SHADER_FOG_ONLY, 0), {flat, quarters}, fogOutside,
		 {fogColor, fogColor, fogColor, fogColor}},
		{"fog only, from inside the volume", Key(SHADER_FOG_ONLY, 0), {flat, quarters}, fogInside,
		 {Rgb{0, 102, 0}, Rgb{0, 102, 0}, Rgb{0, 102, 0}, Rgb{0, 102, 0}}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		DrawQuad(c.def, c.textures, c.quad);
		const std::array<Rgb, 4> shown = Shown(c.expected);
		EXPECT_TRUE(Near(shown, c.expected)) << "shown " << Describe(shown) << "expected " << Describe(c.expected);
	}
}

}  // namespace
}  // namespace vktest
