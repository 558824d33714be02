// The back end's memory: the rules as tables (streaming writes and buffer growth,
// first-fit chunk placement and the chunk-size policy, upload levels, sampler keys), then
// on lavapipe under the validation layer: the geometry buffers filled to the byte and
// grown, the sampler cache's limit, texture images in chunks with their limits, uploads
// that keep what an image holds, and registrations released twice with the device kept.
#include <tuple>

#include "vk_fixture.h"

namespace vktest {
namespace {

constexpr VkDeviceSize MB = 1024 * 1024;

TEST(VulkanMemoryRules, StreamingWritesAndGrowth) {
	const struct {
		VkDeviceSize offset, length, size, alignment;
		VkDeviceSize position;  // where it goes when it fits
		VkDeviceSize requested; // 0: it fits
	} cases[] = {
		{0, 100, 4096, 32, 0, 0},
		{100, 28, 160, 32, 128, 0},
		{100, 32, 160, 32, 128, 0},           // ends exactly at the buffer's end
		{100, 33, 160, 32, 0, 256},           // one byte more: the next power of two of the end
		{4 * MB - 32, 32, 4 * MB, 32, 4 * MB - 32, 0},
		{4 * MB - 32, 33, 4 * MB, 32, 0, 8 * MB},
		{4 * MB - 31, 1, 4 * MB, 32, 0, 8 * MB},  // rounded up to 4 MB, then one byte past it
		{5, 4, 9, 1, 5, 0},                   // unaligned (indexes)
		{5, 5, 9, 1, 0, 16},
		{0, 1, 0, 32, 0, 1},                  // an end of 1 asks for 1
		{0, 3 * MB, 2 * MB, 32, 0, 4 * MB},
	};
	for (const auto &c : cases) {
		VkDeviceSize position = 12345;
		const VkDeviceSize requested = vk_stream_fit(c.offset, c.length, c.size, c.alignment, &position);
		EXPECT_EQ(requested, c.requested) << c.offset << " + " << c.length << " in " << c.size;
		if (!c.requested)
			EXPECT_EQ(position, c.position) << c.offset << " + " << c.length << " in " << c.size;
	}
}

TEST(VulkanMemoryRules, FirstFitChunksAndTheChunkSize) {
	const VkDeviceSize chunk = 32 * MB;
	auto chunks = [](std::vector<std::pair<VkDeviceSize, uint32_t>> used) {
		std::vector<vkImageChunk_t> out;
		for (const auto &[bytes, type] : used)
			out.push_back({VK_NULL_HANDLE, bytes, type});
		return out;
	};
	const struct {
		const char *what;
		std::vector<vkImageChunk_t> chunks;
		VkDeviceSize size, alignment;
		uint32_t types;
		int index;
		VkDeviceSize offset;
	} fits[] = {
		{"no chunk yet", {}, 1 * MB, 256, ~0u, -1, 0},
		{"after the first image", chunks({{20 * MB, 0}}), 10 * MB, 256, ~0u, 0, 20 * MB},
		{"two that do not fit together", chunks({{20 * MB, 0}}), 20 * MB, 256, ~0u, -1, 0},
		{"a small one fills the first chunk's gap", chunks({{20 * MB, 0}, {20 * MB, 0}}), 12 * MB, 256, ~0u, 0,
		 20 * MB},
		{"the second chunk when the first is full", chunks({{30 * MB, 0}, {20 * MB, 0}}), 4 * MB, 256, ~0u, 1, 20 * MB},
		{"aligned up", chunks({{1000, 0}}), 100, 4096, ~0u, 0, 4096},
		{"alignment pushes it past the end", chunks({{chunk - 4000, 0}}), 100, 4096, ~0u, -1, 0},
		{"exactly to the end", chunks({{chunk - 4096, 0}}), 4096, 4096, ~0u, 0, chunk - 4096},
		{"a chunk of a memory type the image cannot use", chunks({{0, 2}, {0, 1}}), 100, 16, 0x3, 1, 0},
	};
	for (const auto &f : fits) {
		VkDeviceSize offset = 7;
		EXPECT_EQ(vk_chunk_fit(f.chunks.data(), (int)f.chunks.size(), chunk, f.size, f.alignment, f.types, &offset),
		          f.index)
		    << f.what;
		if (f.index >= 0)
			EXPECT_EQ(offset, f.offset) << f.what;
	}

	const uint32_t small = 32 * MB, large = 64 * MB;
	const struct {
		std::vector<vkImageChunk_t> chunks;
		uint32_t current, next;
	} sizes[] = {
		{chunks({{1, 0}, {1, 0}}), small, large},         // more than one chunk
		{chunks({{30198988, 0}}), large, small},          // one chunk at most 90% full
		{chunks({{30198989, 0}}), large, large},          // one fuller chunk keeps the size
		{chunks({{30198989, 0}}), small, small},
		{{}, large, large},                               // nothing used
	};
	for (const auto &s : sizes) {
		EXPECT_EQ(vk_next_chunk_size(s.chunks.data(), (int)s.chunks.size(), s.current), s.next)
		    << s.chunks.size() << " chunks, current " << s.current;
	}
}

TEST(VulkanMemoryRules, UploadLevels) {
	struct Level {
		int x, y;
		uint32_t width, height;
	};
	const struct {
		int x, y, width, height;
		bool mipmap;
		int bytesPerPixel;
		std::vector<Level> levels;
	} cases[] = {
		{0, 0, 1, 1, true, 4, {{0, 0, 1, 1}}},
		{0, 0, 256, 64, false, 4, {{0, 0, 256, 64}}},
		{0, 0, 256, 64, true, 4,
		 {{0, 0, 256, 64}, {0, 0, 128, 32}, {0, 0, 64, 16}, {0, 0, 32, 8}, {0, 0, 16, 4}, {0, 0, 8, 2}, {0, 0, 4, 1},
		  {0, 0, 2, 1}, {0, 0, 1, 1}}},
		// A lightmap tile in an atlas, with its chain: the place halves with the size.
		{132, 264, 132, 132, true, 2,
		 {{132, 264, 132, 132}, {66, 132, 66, 66}, {33, 66, 33, 33}, {16, 33, 16, 16}, {8, 16, 8, 8}, {4, 8, 4, 4},
		  {2, 4, 2, 2}, {1, 2, 1, 1}}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
		VkBufferImageCopy regions[MAX_UPLOAD_LEVELS];
		VkDeviceSize total = 0;
		const int count = vk_upload_regions(c.x, c.y, c.width, c.height, c.mipmap, c.bytesPerPixel, regions, &total);
		ASSERT_EQ(count, (int)c.levels.size());
		VkDeviceSize offset = 0;
		for (int i = 0; i < count; i++) {
			EXPECT_EQ(regions[i].imageSubresource.mipLevel, (uint32_t)i);
			EXPECT_EQ(regions[i].imageOffset.x, c.levels[i].x) << i;
			EXPECT_EQ(regions[i].imageOffset.y, c.levels[i].y) << i;
			EXPECT_EQ(regions[i].imageExtent.width, c.levels[i].width) << i;
			EXPECT_EQ(regions[i].imageExtent.height, c.levels[i].height) << i;
			EXPECT_EQ(regions[i].bufferOffset, offset) << i;  // packed one after the other
			EXPECT_EQ(regions[i].bufferRowLength, 0u);
			offset += (VkDeviceSize)c.levels[i].width * c.levels[i].height * c.bytesPerPixel;
		}
		EXPECT_EQ(total, offset);
	}

	// A long strip stops at 16 levels, before it reaches 1 x 1.
	VkBufferImageCopy regions[MAX_UPLOAD_LEVELS];
	VkDeviceSize total = 0;
	EXPECT_EQ(vk_upload_regions(0, 0, 65536, 1, true, 4, regions, &total), 16);
	EXPECT_EQ(regions[15].imageExtent.width, 2u);
	EXPECT_EQ(total, (VkDeviceSize)(65536 * 2 - 2) * 4);
}

TEST_F(VulkanTest, SamplerKeys) {
	constexpr auto N = VK_FILTER_NEAREST, L = VK_FILTER_LINEAR;
	constexpr auto MN = VK_SAMPLER_MIPMAP_MODE_NEAREST, ML = VK_SAMPLER_MIPMAP_MODE_LINEAR;
	vk.maxLodBias = 15.0f;
	vk.maxAnisotropy = 8.0f;
	const struct {
		const char *what;
		vkSamplerDef_t key;
		const char *anisotropic;  // r_ext_texture_filter_anisotropic
		bool deviceAnisotropy;    // the device enabled sampler anisotropy
		VkFilter mag, min;
		VkSamplerMipmapMode mipmap;
		float maxLod;
		bool anisotropy;
		float maxAnisotropy;
	} cases[] = {
		{"GL_NEAREST: level 0 alone", {0, 0, 0, 0, 0}, "0", true, N, N, MN, 0.25f, false, 1.0f},
		{"GL_LINEAR", {2, 1, 1, 0, 0}, "0", true, L, L, MN, 0.25f, false, 1.0f},
		{"GL_NEAREST_MIPMAP_NEAREST", {0, 0, 2, 0, 0}, "0", true, N, N, MN, 15.0f, false, 1.0f},
		{"GL_LINEAR_MIPMAP_NEAREST", {0, 1, 3, 0, 0}, "0", true, L, L, MN, 15.0f, false, 1.0f},
		{"GL_NEAREST_MIPMAP_LINEAR", {0, 0, 4, 0, 0}, "0", true, N, N, ML, 15.0f, false, 1.0f},
		{"GL_LINEAR_MIPMAP_LINEAR", {3, 1, 5, 0, 0}, "0", true, L, L, ML, 15.0f, false, 1.0f},
		{"the post-processing colour image", {2, 0, 0, 1, 1}, "0", true, N, N, MN, 1.0f, false, 1.0f},
		{"anisotropy, at most the device's", {0, 1, 5, 0, 0}, "1", true, L, L, ML, 15.0f, true, 8.0f},
		{"anisotropy asked of a device without it", {0, 1, 5, 0, 0}, "1", false, L, L, ML, 15.0f, false, 1.0f},
		{"a key without anisotropy", {0, 1, 5, 0, 1}, "1", true, L, L, ML, 15.0f, false, 1.0f},
	};
	SetCvar("r_ext_max_anisotropy", "16");
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		SetCvar("r_ext_texture_filter_anisotropic", c.anisotropic);
		vk.samplerAnisotropy = c.deviceAnisotropy;
		VkSamplerCreateInfo desc;
		ASSERT_FALSE(VK_RAISES(vk_sampler_create_info(&c.key, &desc))) << rec.errorText;
		EXPECT_EQ(desc.magFilter, c.mag);
		EXPECT_EQ(desc.minFilter, c.min);
		EXPECT_EQ(desc.mipmapMode, c.mipmap);
		EXPECT_EQ(desc.maxLod, c.maxLod);
		EXPECT_EQ(desc.minLod, 0.0f);
		EXPECT_EQ((bool)desc.anisotropyEnable, c.anisotropy);
		EXPECT_EQ(desc.maxAnisotropy, c.maxAnisotropy);
		EXPECT_EQ(desc.addressModeU, (VkSamplerAddressMode)c.key.address_mode);
		EXPECT_EQ(desc.addressModeW, (VkSamplerAddressMode)c.key.address_mode);
		EXPECT_EQ(desc.borderColor, VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK);
		EXPECT_FALSE(desc.compareEnable);
	}

	const struct {
		vkSamplerDef_t key;
		const char *fatal;
	} bad[] = {{{0, 2, 0, 0, 0}, "vk_find_sampler: invalid gl_mag_filter"},
	           {{0, 1, 6, 0, 0}, "vk_find_sampler: invalid gl_min_filter"},
	           {{0, 1, -1, 0, 0}, "vk_find_sampler: invalid gl_min_filter"}};
	for (const auto &b : bad) {
		VkSamplerCreateInfo desc;
		EXPECT_TRUE(VK_RAISES(vk_sampler_create_info(&b.key, &desc)));
		EXPECT_EQ(rec.errorLevel, ERR_FATAL);
		EXPECT_EQ(rec.errorText, b.fatal);
	}
}

// ---- On lavapipe -------------------------------------------------------------------------------

class LavapipeMemory : public DeviceTest {};

TEST_F(LavapipeMemory, GeometryBuffersFilledToTheByteAndGrown) {
	Start(64, 64);
	ASSERT_EQ(vk.geometry_buffer_size, (VkDeviceSize)4194304);
	for (const vkCmd_t &record : vk.tess) {
		EXPECT_NE(record.vertex_buffer, VK_NULL_HANDLE);
		EXPECT_NE(record.vertex_buffer_ptr, nullptr);
		EXPECT_NE(record.uniform_descriptor, VK_NULL_HANDLE);
	}
	EXPECT_GE(vk.tess[1].vertex_buffer_ptr - vk.tess[0].vertex_buffer_ptr, (ptrdiff_t)vk.geometry_buffer_size);

	vkCmd_t *cmd = vk.cmd = &vk.tess[1];
	cmd->bind_count = 0;
	std::vector<uint8_t> colors(100, 0x5a);
	vk_bind_attr(1, 4, colors.data(), 25);
	// Binding 2 from the next 32-byte boundary to the buffer's very end: it fits.
	const uint32_t rest = (uint32_t)(vk.geometry_buffer_size - 128);
	std::vector<uint8_t> coords(rest, 0xc3);
	vk_bind_attr(2, 8, coords.data(), rest / 8);
	EXPECT_EQ(cmd->buf_offset[1], 0u);
	EXPECT_EQ(cmd->buf_offset[2], 128u);
	EXPECT_EQ(cmd->vertex_buffer_offset, vk.geometry_buffer_size);
	EXPECT_EQ(vk.geometry_buffer_size_new, 0u);
	EXPECT_EQ(memcmp(cmd->vertex_buffer_ptr, colors.data(), colors.size()), 0);
	EXPECT_EQ(memcmp(cmd->vertex_buffer_ptr + 128, coords.data(), coords.size()), 0);
	EXPECT_EQ(cmd->bind_first, 1u);
	EXPECT_EQ(cmd->bind_count, 2u);

	// One byte more writes nothing and asks for the next power of two.
	const float normal[4] = {0, 0, 1, 0};
	vk_bind_attr(5, 1, normal, 1);
	EXPECT_EQ(vk.geometry_buffer_size_new, (VkDeviceSize)8388608);
	EXPECT_EQ(cmd->vertex_buffer_offset, vk.geometry_buffer_size);
	EXPECT_EQ(cmd->buf_offset[5], 0u);
	EXPECT_EQ(cmd->bind_count, 5u);  // bindings 1 to 5

	rec.prints.clear();
	EXPECT_FALSE(VK_RAISES(vk_resize_geometry_buffers())) << rec.errorText;
	EXPECT_EQ(vk.geometry_buffer_size, (VkDeviceSize)8388608);
	EXPECT_EQ(vk.geometry_buffer_size_new, 0u);
	EXPECT_EQ(vk.tess[1].vertex_buffer_offset, 0u);
	EXPECT_EQ(Printed(PRINT_DEVELOPER), "...geometry buffer resized to 8192K\n");
	// The new buffers take a write of their size.
	std::vector<uint8_t> big(8388608 - 32, 1);
	cmd->bind_count = 0;
	vk_bind_attr(0, 16, big.data(), (uint32_t)(big.size() / 16));
	EXPECT_EQ(vk.geometry_buffer_size_new, 0u);
	Stop();
}

TEST_F(LavapipeMemory, SamplerCacheHoldsThirtyTwoKeys) {
	SetCvar("r_fbo", "0");  // no post-processing samplers of the registration's own
	Start(64, 64);
	ASSERT_EQ(vk_world.num_samplers, 0);
	std::vector<vkSamplerDef_t> keys;
	for (int address : {0, 2, 3}) {
		for (int mag = 0; mag < 2; mag++) {
			for (int min = 0; min < 6; min++)
				keys.push_back({address, mag, min, 0, 0});
		}
	}
	std::vector<VkSampler> samplers;
	for (int i = 0; i < MAX_VK_SAMPLERS; i++) {
		VkSampler s = VK_NULL_HANDLE;
		ASSERT_FALSE(VK_RAISES(s = vk_find_sampler(&keys[i]))) << rec.errorText;
		samplers.push_back(s);
	}
	EXPECT_EQ(vk_world.num_samplers, MAX_VK_SAMPLERS);
	// A key seen before is the same sampler; the 33rd distinct one is refused.
	EXPECT_EQ(vk_find_sampler(&keys[17]), samplers[17]);
	EXPECT_EQ(vk_world.num_samplers, MAX_VK_SAMPLERS);
	EXPECT_TRUE(VK_RAISES(vk_find_sampler(&keys[MAX_VK_SAMPLERS])));
	EXPECT_EQ(rec.errorLevel, ERR_DROP);
	EXPECT_EQ(rec.errorText, "vk_find_sampler: MAX_VK_SAMPLERS hit\n");
	// The release destroys them (the validation layer reports any left at the end).
	EXPECT_FALSE(VK_RAISES(vk_release_resources())) << rec.errorText;
	EXPECT_EQ(vk_world.num_samplers, 0);
	Stop();
}

TEST_F(LavapipeMemory, TextureImagesInChunks) {
	SetCvar("r_fbo", "0");
	Start(64, 64);
	EXPECT_EQ(vk.image_chunk_size, 32 * MB);
	// Small chunks, so that a few images show the placement.
	vk.image_chunk_size = 1 * MB;
	std::vector<vkImage_t> images(4);
	const struct {
		int width, height, chunks;
		VkDeviceSize used0;
	} steps[] = {
		{512, 384, 1, 768 * 1024},   // 768 KB: the first chunk
		{512, 384, 2, 768 * 1024},   // does not fit beside it: a second chunk
		{256, 256, 2, 1024 * 1024},  // 256 KB fills the first chunk's gap
	};
	for (size_t i = 0; i < 3; i++) {
		images[i].name = "chunked";
		ASSERT_FALSE(VK_RAISES(MakeImage(&images[i], steps[i].width, steps[i].height, 1, 0x40))) << rec.errorText;
		EXPECT_EQ(vk_world.num_image_chunks, steps[i].chunks) << i;
		EXPECT_EQ(vk_world.image_chunks[0].used, steps[i].used0) << i;
		EXPECT_NE(images[i].descriptor, VK_NULL_HANDLE);
	}
	rec.prints.clear();
	Cmd("vkInfo");
	EXPECT_NE(Printed(PRINT_ALL).find("image chunks: 2\n"), std::string::npos);

	// An image larger than a chunk is fatal; exactly a chunk's size fits an empty one.
	images[3].name = "too large";
	EXPECT_TRUE(VK_RAISES(MakeImage(&images[3], 1024, 1024, 1, 0)));
	EXPECT_EQ(rec.errorLevel, ERR_FATAL);
	EXPECT_EQ(rec.errorText, "Vulkan: could not allocate memory, image is too large (4096kbytes).");
	vk_destroy_image(&images[3]);
	vk.image_chunk_size = 4 * MB;
	EXPECT_FALSE(VK_RAISES(MakeImage(&images[3], 1024, 1024, 1, 0))) << rec.errorText;
	EXPECT_EQ(vk_world.num_image_chunks, 3);
	EXPECT_EQ(vk_world.image_chunks[2].used, 4 * MB);

	// Sizes the device cannot make are refused before anything is made.
	vkImage_t bad = {};
	bad.name = "bad";
	for (const auto &[w, h, levels] : {std::tuple{0, 4, 1}, {4, 4, 4}, {65536, 1, 1}}) {
		EXPECT_TRUE(VK_RAISES(vk_create_image(w, h, VK_FORMAT_R8G8B8A8_UNORM, levels, &bad)));
		EXPECT_EQ(rec.errorLevel, ERR_DROP);
		EXPECT_EQ(bad.handle, VK_NULL_HANDLE);
	}

	// The registration used three chunks: the next one's are 64 MB.
	vk_images_delete(std::vector<vkImage_t *>{&images[0], &images[1], &images[2], &images[3]}.data(), 4);
	EXPECT_FALSE(VK_RAISES(vk_release_resources())) << rec.errorText;
	EXPECT_EQ(vk.image_chunk_size, 64 * MB);
	EXPECT_EQ(vk_world.num_image_chunks, 0);

	// Tiny chunks run out at 48.
	vk_init_buffers();
	vkImage_t probe = {};
	probe.name = "probe";
	ASSERT_FALSE(VK_RAISES(MakeImage(&probe, 16, 16, 1, 0))) << rec.errorText;
	vk.image_chunk_size = (uint32_t)vk_world.image_chunks[0].used;
	std::vector<vkImage_t> tiny(MAX_TEXTURE_CHUNKS);
	for (int i = 1; i < MAX_TEXTURE_CHUNKS; i++) {
		tiny[i].name = "tiny";
		ASSERT_FALSE(VK_RAISES(MakeImage(&tiny[i], 16, 16, 1, 0))) << i << " " << rec.errorText;
	}
	EXPECT_EQ(vk_world.num_image_chunks, MAX_TEXTURE_CHUNKS);
	tiny[0].name = "one too many";
	EXPECT_TRUE(VK_RAISES(MakeImage(&tiny[0], 16, 16, 1, 0)));
	EXPECT_EQ(rec.errorText, "Vulkan: image chunk limit has been reached");
	std::vector<vkImage_t *> all = {&probe};
	for (vkImage_t &image : tiny)
		all.push_back(&image);
	vk_images_delete(all.data(), (int)all.size());
	EXPECT_FALSE(VK_RAISES(vk_release_resources())) << rec.errorText;
	Stop();
}

// A lightmap atlas filled tile by tile: each tile's upload moves the image from the
// shader-read layout once it holds pixels, so that the tiles before it stay (a move from
// the undefined layout lets a device discard them; lavapipe happens to keep them).
TEST_F(LavapipeMemory, RegionUploadsKeepWhatTheImageHolds) {
	SetCvar("r_fbo", "0");
	Start(64, 64);
	vkImage_t atlas = {};
	atlas.name = "*mergedLightmap0";
	atlas.wrapMode = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
	const std::vector<uint32_t> black(4 * 4, 0);
	vkhost::Forget();
	ASSERT_FALSE(VK_RAISES(vk_image_create(&atlas, 4, 4, VK_FORMAT_R8G8B8A8_UNORM, 1, (const byte *)black.data(), 4)))
	    << rec.errorText;
	const uint32_t tiles[4] = {0xff0000ffu, 0xff00ff00u, 0xffff0000u, 0xffffffffu};
	for (int t = 0; t < 4; t++) {
		const std::vector<uint32_t> tile(2 * 2, tiles[t]);
		ASSERT_FALSE(VK_RAISES(vk_image_upload_sub(&atlas, (const byte *)tile.data(), (t % 2) * 2, (t / 2) * 2, 2, 2, 4)))
		    << rec.errorText;
	}
	// The layouts the uploads moved the image from: undefined only before the first. (The
	// tiles' texels are drawn and read back in the drawing tests.)
	std::vector<VkImageLayout> from;
	for (const vkhost::ImageBarrier &b : vkhost::state.imageBarriers) {
		if (b.image == atlas.handle && b.to == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL)
			from.push_back(b.from);
	}
	const std::vector<VkImageLayout> expected = {
		VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
		VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
	EXPECT_EQ(from, expected);

	// A mipmapped image takes a region with the levels below it; a region or a pixel size
	// that does not fit the image is refused before anything is copied.
	vkImage_t mipmapped = {};
	mipmapped.name = "mipmapped";
	std::vector<uint16_t> chain(8 * 8 + 4 * 4 + 2 * 2 + 1, 0x8000);
	ASSERT_FALSE(VK_RAISES(vk_image_create(&mipmapped, 8, 8, VK_FORMAT_A1R5G5B5_UNORM_PACK16, 4,
	                                       (const byte *)chain.data(), 2)))
	    << rec.errorText;
	EXPECT_FALSE(VK_RAISES(vk_image_upload_sub(&mipmapped, (const byte *)chain.data(), 4, 4, 4, 4, 2))) << rec.errorText;
	const struct {
		vkImage_t *image;
		int x, y, width, height, bytesPerPixel;
	} refused[] = {
		{&mipmapped, 6, 6, 4, 4, 2}, {&mipmapped, 0, 0, 9, 1, 2}, {&mipmapped, -1, 0, 1, 1, 2},
		{&mipmapped, 0, 0, 0, 1, 2}, {&mipmapped, 0, 0, 2, 2, 4}, {&atlas, 3, 3, 2, 1, 4},
	};
	for (const auto &r : refused) {
		EXPECT_TRUE(VK_RAISES(vk_image_upload_sub(r.image, (const byte *)chain.data(), r.x, r.y, r.width, r.height,
		                                          r.bytesPerPixel)))
		    << r.x << "," << r.y << " " << r.width << "x" << r.height;
		EXPECT_EQ(rec.errorLevel, ERR_DROP);
	}
	vk_image_upload_sub(nullptr, nullptr, 0, 0, 1, 1, 4);  // no image: nothing
	vkImage_t *both[2] = {&atlas, &mipmapped};
	vk_images_delete(both, 2);
	EXPECT_EQ(atlas.handle, VK_NULL_HANDLE);
	EXPECT_EQ(atlas.descriptor, VK_NULL_HANDLE);
	Stop();
}

// Two map changes in a row: each release takes the registration's images, samplers,
// staging buffer, pipelines and descriptor sets and keeps the device and its pipelines.
TEST_F(LavapipeMemory, RegistrationsReleasedTwiceKeepTheDevice) {
	SetCvar("r_bloom", "1");
	Start(64, 64);
	const int fixed = vk.pipelines_fixed_count;
	const VkPipeline sky = vk.pipelines[vk.pipe_sky].pipeline[RENDER_PASS_MAIN];
	ASSERT_NE(sky, VK_NULL_HANDLE);
	const VkSwapchainKHR swapchain = vk.swapchain;
	for (int round = 0; round < 2; round++) {
		SCOPED_TRACE(round);
		if (round)
			ASSERT_FALSE(VK_RAISES(vk_init_buffers())) << rec.errorText;
		EXPECT_NE(vk.color_descriptor, VK_NULL_HANDLE);
		EXPECT_NE(vk.bloom_image_descriptor[8], VK_NULL_HANDLE);
		EXPECT_NE(vk.screenMap.color_descriptor, VK_NULL_HANDLE);
		EXPECT_NE(vk.storage.descriptor, VK_NULL_HANDLE);
		vkImage_t image = {};
		image.name = "textures/a";
		ASSERT_FALSE(VK_RAISES(MakeImage(&image, 64, 64, 7, 0))) << rec.errorText;
		vkPipelineDef_t def = {};
		def.shader_type = SHADER_DOUBLE_TEXTURE_ADD;
		def.state_bits = 0x65;
		const int index = vk_find_pipeline_ext(0, &def, true);
		EXPECT_EQ(index, fixed);
		EXPECT_GT(vk_world.num_samplers, 0);
		EXPECT_NE(vk_world.staging_buffer, VK_NULL_HANDLE);

		vkImage_t *images[1] = {&image};
		vk_images_delete(images, 1);
		EXPECT_FALSE(VK_RAISES(vk_release_resources())) << rec.errorText;
		EXPECT_EQ(vk.pipelines_count, fixed);
		EXPECT_EQ(vk.pipelines[index].pipeline[RENDER_PASS_MAIN], VK_NULL_HANDLE);
		EXPECT_EQ(vk.pipelines[vk.pipe_sky].pipeline[RENDER_PASS_MAIN], sky);
		EXPECT_EQ(vk_world.num_samplers, 0);
		EXPECT_EQ(vk_world.num_image_chunks, 0);
		EXPECT_EQ(vk_world.staging_buffer, VK_NULL_HANDLE);
		EXPECT_EQ(vk.storage.descriptor, VK_NULL_HANDLE);
		EXPECT_EQ(vk.swapchain, swapchain);
		EXPECT_EQ(vk.image_chunk_size, 32 * MB);  // one chunk, far from full
	}
	Stop();
}

}  // namespace
}  // namespace vktest
