// JPEG through the client's three renderer imports, on pictures made in the test: by the
// client's own encoder (rows bottom first, with and without padding, 1 x 1, quality above
// and below 85) and by libjpeg directly (a greyscale picture), read back through the file
// system; and what is refused: a picture too large to hold, bytes that are no JPEG, a
// buffer too small for the encoded picture. Nothing is left allocated after a refusal.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "client_fixture.h"
#include "program_runner.h"

namespace {

// width x height RGB rows, bottom row first, each padded: pixel (x, y) counted from the
// top has a colour of its own.
std::vector<byte> BottomUp(int width, int height, int padding) {
	const int stride = width * 3 + padding;
	std::vector<byte> rows((size_t)stride * height, 0xEE);
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++) {
			byte *p = &rows[(size_t)(height - 1 - y) * stride + (size_t)x * 3];
			p[0] = (byte)(x * 255 / (width > 1 ? width - 1 : 1));
			p[1] = (byte)(y * 255 / (height > 1 ? height - 1 : 1));
			p[2] = 96;
		}
	return rows;
}

// Encodes, stores and loads back: the RGBA picture, or empty when none came.
std::vector<byte> RoundTrip(const std::string &name, int width, int height, int padding, int quality, int *w, int *h) {
	std::vector<byte> in = BottomUp(width, height, padding);
	std::vector<byte> out((size_t)width * height * 4 + 4096);
	const size_t size = CL_SaveJPGToBuffer(out.data(), out.size(), quality, width, height, in.data(), padding);
	EXPECT_GT(size, 0u);
	FS_WriteFile(name.c_str(), out.data(), (int)size);
	unsigned char *pic = nullptr;
	CL_LoadJPG(name.c_str(), &pic, w, h);
	if (!pic)
		return {};
	std::vector<byte> rgba(pic, pic + (size_t)*w * *h * 4);
	Z_Free(pic);
	return rgba;
}

// The first component's sampling of a JPEG file in the home path's game folder.
int LumaSampling(const std::string &name) {
	const std::string data = lftest::ReadFile(cltest::HomePath() + "/base/" + name);
	jpeg_decompress_struct cinfo;
	jpeg_error_mgr jerr;
	cinfo.err = jpeg_std_error(&jerr);
	jpeg_create_decompress(&cinfo);
	jpeg_mem_src(&cinfo, (const unsigned char *)data.data(), (unsigned long)data.size());
	jpeg_read_header(&cinfo, TRUE);
	const int sampling = cinfo.comp_info[0].h_samp_factor * 10 + cinfo.comp_info[0].v_samp_factor;
	jpeg_destroy_decompress(&cinfo);
	return sampling;
}

TEST(Jpeg, PicturesComeBackTopRowFirstInRGBA) {
	cltest::StartClientEngine();
	struct Case {
		int width, height, padding, quality;
		int sampling;  // of the first component: 11 none, 22 the library's default
	} const cases[] = {
	    {16, 8, 0, 90, 11}, {6, 4, 2, 95, 11}, {16, 16, 0, 85, 11}, {16, 16, 0, 84, 22}, {1, 1, 0, 90, 11},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " padding " + std::to_string(c.padding) +
		             " quality " + std::to_string(c.quality));
		int w = 0, h = 0;
		const std::vector<byte> rgba = RoundTrip("jpeg/round.jpg", c.width, c.height, c.padding, c.quality, &w, &h);
		ASSERT_EQ(w, c.width);
		ASSERT_EQ(h, c.height);
		ASSERT_EQ(rgba.size(), (size_t)w * h * 4);
		EXPECT_EQ(LumaSampling("jpeg/round.jpg"), c.sampling);
		// Every pixel near its colour (the padding never shows), alpha 255.
		int worst = 0;
		for (int y = 0; y < h; y++)
			for (int x = 0; x < w; x++) {
				const byte *p = &rgba[((size_t)y * w + x) * 4];
				const int want[3] = {x * 255 / (w > 1 ? w - 1 : 1), y * 255 / (h > 1 ? h - 1 : 1), 96};
				for (int k = 0; k < 3; k++)
					worst = std::max(worst, std::abs(p[k] - want[k]));
				EXPECT_EQ(p[3], 255);
			}
		EXPECT_LE(worst, c.quality >= 85 ? 24 : 40);
	}
}

TEST(Jpeg, AGreyPictureLoadsWithEqualChannels) {
	cltest::StartClientEngine();
	// Made by libjpeg itself, one component.
	std::vector<byte> grey(8 * 8);
	for (size_t i = 0; i < grey.size(); i++)
		grey[i] = (byte)(i * 4);
	jpeg_compress_struct cinfo;
	jpeg_error_mgr jerr;
	cinfo.err = jpeg_std_error(&jerr);
	jpeg_create_compress(&cinfo);
	unsigned char *mem = nullptr;
	unsigned long memSize = 0;
	jpeg_mem_dest(&cinfo, &mem, &memSize);
	cinfo.image_width = 8;
	cinfo.image_height = 8;
	cinfo.input_components = 1;
	cinfo.in_color_space = JCS_GRAYSCALE;
	jpeg_set_defaults(&cinfo);
	jpeg_start_compress(&cinfo, TRUE);
	while (cinfo.next_scanline < 8) {
		JSAMPROW row = &grey[cinfo.next_scanline * 8];
		jpeg_write_scanlines(&cinfo, &row, 1);
	}
	jpeg_finish_compress(&cinfo);
	jpeg_destroy_compress(&cinfo);
	FS_WriteFile("jpeg/grey.jpg", mem, (int)memSize);
	free(mem);

	unsigned char *pic = nullptr;
	int w = 0, h = 0;
	CL_LoadJPG("jpeg/grey.jpg", &pic, &w, &h);
	ASSERT_TRUE(pic);
	ASSERT_EQ(w * h, 64);
	for (int i = 0; i < 64; i++) {
		EXPECT_EQ(pic[i * 4], pic[i * 4 + 1]);
		EXPECT_EQ(pic[i * 4], pic[i * 4 + 2]);
		EXPECT_NEAR(pic[i * 4], grey[i], 8);
		EXPECT_EQ(pic[i * 4 + 3], 255);
	}
	Z_Free(pic);
}

TEST(Jpeg, RefusalsLeaveNothingBehind) {
	cltest::StartClientEngine();
	std::vector<byte> in = BottomUp(8, 8, 0);
	std::vector<byte> good(4096);
	const size_t size = CL_SaveJPGToBuffer(good.data(), good.size(), 90, 8, 8, in.data(), 0);
	ASSERT_GT(size, 100u);
	good.resize(size);

	// The frame header's height and width (after the marker, its length and the precision).
	std::vector<byte> huge = good;
	size_t sof = 2;
	while (sof + 9 < huge.size() && !(huge[sof] == 0xFF && huge[sof + 1] == 0xC0))
		sof++;
	ASSERT_LT(sof + 9, huge.size());
	for (const size_t at : {sof + 5, sof + 7}) {
		huge[at] = 0xFD;  // 65000
		huge[at + 1] = 0xE8;
	}
	FS_WriteFile("jpeg/huge.jpg", huge.data(), (int)huge.size());
	const std::string notJpeg = "GIF89a, not a JPEG at all";
	FS_WriteFile("jpeg/not.jpg", notJpeg.data(), (int)notJpeg.size());

	const int loads = FS_LoadStack();
	int blocks = -1;  // zone blocks in use, once the drop error's restart of the client is over
	struct Case {
		const char *name;
		bool dropError;
		const char *message;
	} const cases[] = {
	    {"jpeg/huge.jpg", true, "LoadJPG: jpeg/huge.jpg has an invalid image format: 65000x65000*4="},
	    {"jpeg/not.jpg", false, "Error: Not a JPEG file: starts with 0x47 0x49, loading file jpeg/not.jpg\n"},
	    {"jpeg/missing.jpg", false, ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		if (!c.dropError && blocks < 0)
			blocks = lftest::ZoneBlocks();
		unsigned char *pic = nullptr;
		int w = -1, h = -1;
		lftest::PrintCapture capture;
		EXPECT_EQ(LF_RAISES_ERROR(CL_LoadJPG(c.name, &pic, &w, &h)), c.dropError);
		EXPECT_EQ(pic, nullptr);
		EXPECT_EQ(w, -1);
		EXPECT_EQ(h, -1);
		if (c.dropError)
			EXPECT_EQ(cltest::ErrorMessage().rfind(c.message, 0), 0u) << cltest::ErrorMessage();
		else if (c.message[0])
			EXPECT_NE(capture.text().find(c.message), std::string::npos) << capture.text();
		else
			EXPECT_EQ(capture.text(), "");
		EXPECT_EQ(FS_LoadStack(), loads);
	}
	EXPECT_EQ(lftest::ZoneBlocks(), blocks);

	// A buffer too small for the encoded picture: nothing written past it, 0 bytes, a message.
	std::vector<byte> small(100 + 64, 0xAB);
	lftest::PrintCapture capture;
	EXPECT_EQ(CL_SaveJPGToBuffer(small.data(), 100, 90, 8, 8, in.data(), 0), 0u);
	EXPECT_NE(capture.text().find("Output buffer for encoded JPEG image has insufficient size of 100 bytes\n"),
	          std::string::npos)
	    << capture.text();
	for (size_t i = 100; i < small.size(); i++)
		ASSERT_EQ(small[i], 0xAB) << "written past the buffer at " << i;
	// A picture the library refuses (too wide) is not written at all.
	CL_SaveJPG("jpeg/none.jpg", 90, 70000, 8, in.data(), 0);
	EXPECT_FALSE(FS_FileExists("jpeg/none.jpg"));
	// A screenshot of some size fits the room of 4 bytes a pixel.
	std::vector<byte> shot = BottomUp(64, 48, 0);
	CL_SaveJPG("jpeg/saved.jpg", 90, 64, 48, shot.data(), 0);
	EXPECT_TRUE(FS_FileExists("jpeg/saved.jpg"));
}

}  // namespace
