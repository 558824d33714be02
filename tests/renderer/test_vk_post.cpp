// The read-back conversion without a device: one table over the capture formats (the
// packed 16-bit, the 16-bit-channel and the 4-byte formats, blue-first or not) with row
// pitches longer than the rows, checked against the pixels each source encodes.
#include <gtest/gtest.h>

#include <vector>

#include "renderer/vulkan/vk.h"

namespace {

// The colour of column x of source row r (from the top).
void Colour(uint32_t x, uint32_t r, byte rgb[3]) {
	rgb[0] = (byte)(x * 50 + r * 7);
	rgb[1] = (byte)(255 - x * 30 - r);
	rgb[2] = (byte)(x * 11 + r * 90);
}

TEST(ReadBack, EveryCaptureFormatBecomesRgbRowsBottomFirst) {
	enum Layout { BYTES4, HALVES, PACKED };
	const struct {
		VkFormat format;
		Layout layout;
		bool blueFirst;
	} formats[] = {
		{VK_FORMAT_R8G8B8A8_UNORM, BYTES4, false},      {VK_FORMAT_R8G8B8A8_SRGB, BYTES4, false},
		{VK_FORMAT_B8G8R8A8_UNORM, BYTES4, true},       {VK_FORMAT_B8G8R8A8_SNORM, BYTES4, true},
		{VK_FORMAT_B8G8R8A8_UINT, BYTES4, true},        {VK_FORMAT_B8G8R8A8_SINT, BYTES4, true},
		{VK_FORMAT_B8G8R8A8_SRGB, BYTES4, true},        {VK_FORMAT_A2B10G10R10_UNORM_PACK32, BYTES4, false},
		{VK_FORMAT_R16G16B16A16_UNORM, HALVES, false},  {VK_FORMAT_B4G4R4A4_UNORM_PACK16, PACKED, true},
	};
	const uint32_t width = 3, height = 4;
	for (const auto &f : formats) {
		const uint32_t bpp = f.layout == BYTES4 ? 4 : f.layout == HALVES ? 8 : 2;
		for (uint32_t extra : {0u, 5u, 13u}) {
			SCOPED_TRACE(testing::Message() << "format " << f.format << " pitch +" << extra);
			const VkDeviceSize pitch = width * bpp + extra;
			std::vector<byte> src((size_t)pitch * height, 0xA5), want(width * height * 3), out(width * height * 3, 0);
			for (uint32_t r = 0; r < height; r++) {
				for (uint32_t x = 0; x < width; x++) {
					byte rgb[3];
					Colour(x, r, rgb);
					byte *s = src.data() + r * pitch + x * bpp;
					const byte c0 = f.blueFirst ? rgb[2] : rgb[0], c2 = f.blueFirst ? rgb[0] : rgb[2];
					byte *w = want.data() + ((height - 1 - r) * width + x) * 3;
					if (f.layout == BYTES4) {
						s[0] = c0, s[1] = rgb[1], s[2] = c2, s[3] = 0x77;
						w[0] = rgb[0], w[1] = rgb[1], w[2] = rgb[2];
					} else if (f.layout == HALVES) {
						// Each channel's high byte counts; the low byte is noise.
						const byte ch[4] = {rgb[0], rgb[1], rgb[2], 0xFF};
						for (int c = 0; c < 4; c++)
							s[2 * c] = (byte)(0x3C + c), s[2 * c + 1] = ch[c];
						w[0] = rgb[0], w[1] = rgb[1], w[2] = rgb[2];
					} else {
						// Blue in the top 4 bits, then green, red, alpha: each nibble x 16.
						const unsigned word = (unsigned)(rgb[2] >> 4) << 12 | (unsigned)(rgb[1] >> 4) << 8 |
						                      (unsigned)(rgb[0] >> 4) << 4 | 0xF;
						s[0] = (byte)(word & 255), s[1] = (byte)(word >> 8);
						w[0] = (byte)(rgb[0] & 0xF0), w[1] = (byte)(rgb[1] & 0xF0), w[2] = (byte)(rgb[2] & 0xF0);
					}
				}
			}
			vk_convert_pixels(src.data(), pitch, f.format, width, height, out.data());
			EXPECT_EQ(out, want);
		}
	}
}

}  // namespace
