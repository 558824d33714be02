// The image registry and texture preparation with the front end linked in directly and the
// host's own library behind the seam: the look-up with its extension fall-backs, the size
// rules (rounding, rounding down, halving to the maximum, picmip), the mip filters, the
// resampler, the gamma, intensity and fog tables against their formulas, the built-in
// images, the upload formats, the refusals, the texture modes, listImages and deletion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

#include "image_host.h"
#include "temp_dir.h"

namespace {

// Has internal linkage, so the variable of the same name in another test source does not clash
// with it.
std::string g_folder;

// Tests create images through the renderer and then inspect what the host recorded: uploads,
// reads, prints and errors. The three helpers below read those records. The fixture files are
// shared by the whole suite, while each test gets its own host start.
class Images : public ::testing::Test {
protected:
	static void SetUpTestSuite() {
		g_folder = lftest::MakeTempFolder("lf-images-");
		// The folders are created before the tool runs, as two of the fixtures are written into
		// them.
		std::filesystem::create_directories(g_folder + "/textures/a");
		std::filesystem::create_directories(g_folder + "/textures/c");
		std::ofstream batch(g_folder + "/fixtures.txt");
		// Stored only as .tga, so that asking for the .jpg name has to fall back to another
		// extension. The .bmp below serves the same purpose for the last extension in the order.
		batch << g_folder << "/textures/a/b.tga --size 4x2 --solid 200,100,50\n";
		batch << g_folder << "/textures/c/d.bmp --size 2x2 --solid 10,20,30\n";
		batch << g_folder << "/red.tga --size 1x1 --solid 255,0,0\n";
		// 3000 rounds up to 4096, beyond the 2048 pixels the resampler takes in a row; the refusal
		// test depends on this width.
		batch << g_folder << "/wide.tga --bits 24 --size 3000x1\n";
		batch.close();
		const std::string cmd = "python3 '" LF_SOURCE_DIR "/tools/make_image.py' --batch '" + g_folder + "/fixtures.txt'";
		ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
	}

	void SetUp() override {
		ihost::state.folder = g_folder;
		ihost::state.memory.clear();
		ihost::Start();
	}

	// Applies to every test of the class, whatever it was written for, so a path that releases
	// temporary memory in the wrong order is caught even where the test looks at something else.
	void TearDown() override {
		EXPECT_EQ(ihost::TempOrderFaults(), 0) << "temporary blocks freed out of order";
	}

	// Needs at least one upload, since back() of an empty list is undefined. Fetch it again after
	// creating another image: a reference taken earlier does not move on to the new record.
	static const ihost::Upload &Last() {
		return ihost::state.uploads.back();
	}
	// Gives the first upload with this name, or null when there is none. For an image uploaded
	// several times under one name, Last() is the one to use.
	static const ihost::Upload *Uploaded(const std::string &name) {
		for (const auto &u : ihost::state.uploads) {
			if (u.name == name)
				return &u;
		}
		return nullptr;
	}
	// Reads the top mip level, which lies first in the data, as four tightly packed bytes a pixel.
	// The coordinates are not checked, so they must lie within the uploaded size.
	static std::vector<byte> Pixel(const ihost::Upload &u, int x, int y) {
		const byte *p = u.pixels.data() + ((size_t)y * u.width + x) * 4;
		return {p[0], p[1], p[2], p[3]};
	}
};

using Px = std::vector<byte>;

// ---- Sizes ------------------------------------------------------------------------------------------

TEST_F(Images, TargetAndUploadSizesFollowTheRules) {
	// Each row gives a source size, the settings in force and the size expected at upload. For 100
	// x 60, rounding up gives 128 x 64 and rounding down 64 x 32. For 1 x 65535 rounding down
	// gives 32768, which is then halved until it fits 2048.
	const struct {
		const char *name;
		int width, height, flags;
		// By these rows picmip needs its flag and, besides, either r_noMip at 0 or a map being
		// loaded. A picMip of 2 divides each side by four, 256 to 64, but not below 1.
		int roundDown, maxSize, picMip, noMip, mapLoading;
		// One level without IMAGE_MIPMAP; with it the chain runs down to 1 x 1, so a longer side
		// of 1024 = 2^10 gives 11 levels and one of 64 gives 7.
		int uploadWidth, uploadHeight, levels;
	} cases[] = {
		{"round up", 100, 60, 0, 0, 2048, 0, 1, 0, 128, 64, 1},
		{"round down", 100, 60, 0, 1, 2048, 0, 1, 0, 64, 32, 1},
		{"powers stay", 256, 256, 0, 1, 2048, 0, 1, 0, 256, 256, 1},
		{"no scale", 100, 60, IMAGE_NO_SCALE, 1, 2048, 0, 1, 0, 100, 60, 1},
		{"lightmap file keeps its size", 100, 60, 0, 1, 2048, 0, 1, 0, 100, 60, 1},
		{"halved to the maximum", 4096, 4096, IMAGE_MIPMAP, 0, 1024, 0, 1, 0, 1024, 1024, 11},
		// Neither side below 1 while halving.
		{"4096 x 1", 4096, 1, IMAGE_MIPMAP, 0, 2048, 0, 1, 0, 2048, 1, 12},
		{"1 x 65535", 1, 65535, IMAGE_MIPMAP, 1, 2048, 0, 1, 0, 1, 2048, 12},
		{"picmip while a map loads", 256, 256, IMAGE_PICMIP | IMAGE_MIPMAP, 0, 2048, 2, 1, 1, 64, 64, 7},
		{"no picmip outside map loading with r_noMip", 256, 256, IMAGE_PICMIP, 0, 2048, 2, 1, 0, 256, 256, 1},
		{"picmip with r_noMip 0", 256, 256, IMAGE_PICMIP, 0, 2048, 2, 0, 0, 64, 64, 1},
		{"picmip needs the flag", 256, 256, 0, 0, 2048, 2, 0, 0, 256, 256, 1},
		{"picmip stops at 1", 256, 128, IMAGE_PICMIP, 0, 2048, 16, 0, 0, 1, 1, 1},
		{"picmip of a row", 256, 1, IMAGE_PICMIP | IMAGE_MIPMAP, 0, 2048, 2, 0, 0, 64, 1, 7},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// Every row sets all the settings it depends on after the start, so the rows can be
		// reordered or run alone.
		ihost::Start();
		ihost::Set("r_roundImagesDown", c.roundDown ? "1" : "0");
		ihost::Set("r_picMip", std::to_string(c.picMip).c_str());
		ihost::Set("r_noMip", c.noMip ? "1" : "0");
		glConfig.maxTextureSize = c.maxSize;
		tr.mapLoading = c.mapLoading;
		// Pixels only where the source is small: the resampler is not what is measured here.
		std::vector<byte> pixels;
		// Keeps 4096 x 4096 from taking 64 MB. 256 x 256 is exactly the limit and still gets
		// pixels. One constant value is used because averaging and resampling equal bytes give the
		// same byte, so it can be expected at every level.
		if ((int64_t)c.width * c.height <= 65536)
			pixels.assign((size_t)c.width * c.height * 4, 77);
		// The name of the row decides the name of the image: only a row with "lightmap" in its
		// title gets a path of that kind, so the word must not turn up in other titles.
		const std::string name = strstr(c.name, "lightmap") ? "maps/x/lm_0001" : "img";
		const renderImage_t *image =
		    R_CreateImage(name.c_str(), nullptr, pixels.empty() ? nullptr : pixels.data(), c.width, c.height, c.flags);
		EXPECT_EQ(image->uploadWidth, c.uploadWidth);
		EXPECT_EQ(image->uploadHeight, c.uploadHeight);
		// The record of the upload and the image returned are checked separately: the one shows
		// what the host was given, the other what the registry remembers.
		EXPECT_EQ(Last().levels, c.levels);
		// The image keeps the size of its source, although the size uploaded may be smaller or
		// larger.
		EXPECT_EQ(image->width, c.width);
		// The row passes flags of 0, so both flags found here were added on account of the name
		// alone.
		if (name[0] == 'm')
			EXPECT_EQ(image->flags, IMAGE_NO_SCALE | IMAGE_NO_COMPRESSION);
		// The caller's pixels are never written; every level of the chain is theirs.
		for (byte b : pixels)
			ASSERT_EQ(b, 77);
		if (!pixels.empty()) {
			for (byte b : Last().pixels)
				ASSERT_EQ(b, 77);
		}
	}
}

// ---- Mip levels and resampling -----------------------------------------------------------------------

TEST_F(Images, A4x1MipChainAveragesPairsWithEitherFilter) {
	// Neighbouring pixels average without rounding at the first level: (0 + 20) / 2 = 10, (10 +
	// 30) / 2 = 20, (100 + 200) / 2 = 150. The second level meets a half, (150 + 25) / 2 = 87.5,
	// which is cut to 87.
	const byte pic[16] = {0, 10, 100, 255, 20, 30, 200, 255, 40, 50, 0, 255, 60, 70, 50, 255};
	// With a single row there is nothing to weigh vertically, and both settings of r_simpleMipMaps
	// are expected to give plain averages of pairs.
	for (const char *simple : {"0", "1"}) {
		SCOPED_TRACE(simple);
		ihost::Start();
		ihost::Set("r_simpleMipMaps", simple);
		R_CreateImage("chain", nullptr, pic, 4, 1, IMAGE_MIPMAP | IMAGE_NO_LIGHT_SCALE);
		const ihost::Upload &u = Last();
		ASSERT_EQ(u.levels, 3);
		// The levels lie one after the other: 4 pixels take bytes 0 to 15, the 2 of level 1 bytes
		// 16 to 23, and the last pixel bytes 24 to 27.
		const std::vector<byte> level1(u.pixels.begin() + 16, u.pixels.begin() + 24);
		EXPECT_EQ(level1, (std::vector<byte>{10, 20, 150, 255, 50, 60, 25, 255}));
		const std::vector<byte> level2(u.pixels.begin() + 24, u.pixels.end());
		EXPECT_EQ(level2, (std::vector<byte>{30, 40, 87, 255}));

		// The same row twice as long, reduced by picmip first: the same chain.
		byte twice[32];
		// Each pixel is written twice, so averaging a pair returns it unchanged, and the picture
		// reduced from 8 to 4 must equal the original byte for byte.
		for (int i = 0; i < 8; i++)
			memcpy(twice + i * 4, pic + (i / 2) * 4, 4);
		// Picmip has no effect while r_noMip is on and no map is loading, so it is switched off
		// before r_picMip is set to halve the width once.
		ihost::Set("r_noMip", "0");
		ihost::Set("r_picMip", "1");
		R_CreateImage("picmip chain", nullptr, twice, 8, 1, IMAGE_MIPMAP | IMAGE_PICMIP | IMAGE_NO_LIGHT_SCALE);
		EXPECT_EQ(Last().width, 4);
		EXPECT_EQ(std::vector<byte>(Last().pixels.begin(), Last().pixels.begin() + 16), std::vector<byte>(pic, pic + 16));
		EXPECT_EQ(std::vector<byte>(Last().pixels.begin() + 16, Last().pixels.end()),
		          (std::vector<byte>{10, 20, 150, 255, 50, 60, 25, 255, 30, 40, 87, 255}));
	}
}

// The filters are called directly, past the registry, and compared with slow formulas written out
// here. The fixed seed gives the same bytes on each run, as the output of std::mt19937 is laid
// down by the standard.
TEST_F(Images, MipFiltersAndTheResamplerMatchTheirFormulas) {
	std::mt19937 rng(33);
	// Both sides must be powers of two, because the look-up below wraps by masking with the side
	// less one.
	const int W = 8, H = 4;
	std::vector<byte> in(W * H * 4);
	for (byte &b : in)
		b = (byte)rng();
	// Wraps coordinates around the edges: with W = 8, x = -1 reads column 7 and x = 8 reads column
	// 0. The weighted filter needs this, as it reaches one pixel beyond its 2 x 2 block on each
	// side.
	auto at = [&](int x, int y, int c) { return (int)in[(((y & (H - 1)) * W) + (x & (W - 1))) * 4 + c]; };

	std::vector<byte> weighted(W / 2 * H / 2 * 4), box(weighted.size());
	// The last argument chooses the filter: false gives the weighted one, true the plain average
	// of four pixels.
	R_MipMapFilter(weighted.data(), in.data(), W, H, false);
	R_MipMapFilter(box.data(), in.data(), W, H, true);
	// The weights are used across and down. They add up to 6 in each direction, so the sixteen
	// products add up to 36, the divisor below.
	const int k[4] = {1, 2, 2, 1};
	for (int y = 0; y < H / 2; y++) {
		for (int x = 0; x < W / 2; x++) {
			for (int c = 0; c < 4; c++) {
				// For x = 0 the four columns are -1, 0, 1 and 2, the first of them wrapped to 7.
				// The division drops the fraction, and the test requires the exact byte.
				int sum = 0;
				for (int j = 0; j < 4; j++)
					for (int i = 0; i < 4; i++)
						sum += k[i] * k[j] * at(2 * x - 1 + i, 2 * y - 1 + j, c);
				EXPECT_EQ(weighted[(y * W / 2 + x) * 4 + c], sum / 36) << x << "," << y;
				const int b = at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) +
				              at(2 * x + 1, 2 * y + 1, c);
				EXPECT_EQ(box[(y * W / 2 + x) * 4 + c], b >> 2) << x << "," << y;
			}
		}
	}
	// In place, the weighted filter reads the whole source before writing.
	std::vector<byte> inPlace = in;
	// Were the results written while the source was still being read, later pixels would be
	// filtered from already reduced ones. Only the first quarter of the buffer is compared, since
	// the result fills no more than that.
	R_MipMapFilter(inPlace.data(), inPlace.data(), W, H, false);
	EXPECT_TRUE(std::equal(weighted.begin(), weighted.end(), inPlace.begin()));

	// 3 x 2 resampled to 4 x 4: four samples per pixel at the quarter points.
	const int iw = 3, ih = 2, ow = 4, oh = 4;
	std::vector<byte> src(iw * ih * 4), out(ow * oh * 4);
	for (byte &b : src)
		b = (byte)rng();
	ResampleTexture(src.data(), iw, ih, out.data(), ow, oh);
	// Column positions are 16.16 fixed point. Three source columns for four pixels make a step of
	// 3 * 65536 / 4 = 49152, three quarters of a column.
	const int step = iw * 65536 / ow;
	for (int y = 0; y < oh; y++) {
		// Rows are taken at one and three quarters of the output pixel. With 2 rows going to 4, y
		// = 1 gives 0.625 and 0.875, both row 0, so that row is counted twice; y = 2 gives 1.125
		// and moves to row 1.
		const int r1 = (int)((y + 0.25) * ih / oh), r2 = (int)((y + 0.75) * ih / oh);
		for (int x = 0; x < ow; x++) {
			// For x = 1 the positions are 12288 + 49152 = 61440 and 36864 + 49152 = 86016, which
			// shift down to columns 0 and 1. This pixel therefore mixes two columns.
			const int c1 = (step / 4 + x * step) >> 16, c2 = (3 * (step / 4) + x * step) >> 16;
			for (int c = 0; c < 4; c++) {
				const int sum = src[(r1 * iw + c1) * 4 + c] + src[(r1 * iw + c2) * 4 + c] + src[(r2 * iw + c1) * 4 + c] +
				                src[(r2 * iw + c2) * 4 + c];
				EXPECT_EQ(out[(y * ow + x) * 4 + c], sum >> 2) << x << "," << y;
			}
		}
	}
}

// The tint is laid on from the first reduced level onwards. IMAGE_NO_LIGHT_SCALE keeps the
// intensity and gamma tables out of the numbers.
TEST_F(Images, ColorMipLevelsTintAndDarkenEachLevel) {
	ihost::Set("r_colorMipLevels", "1");
	std::vector<byte> white(4 * 4 * 4, 255);
	R_CreateImage("tinted", nullptr, white.data(), 4, 4, IMAGE_MIPMAP | IMAGE_NO_LIGHT_SCALE);
	const ihost::Upload &u = Last();
	ASSERT_EQ(u.levels, 3);
	// The top level stays as it was, so a texture seen close up shows its own colours.
	EXPECT_EQ(Pixel(u, 0, 0), (Px{255, 255, 255, 255}));
	// Level 1 (at 64 bytes) with red, level 2 (at 80) from the tinted level with yellow.
	EXPECT_EQ(Px(u.pixels.begin() + 64, u.pixels.begin() + 68), (Px{127, 63, 63, 255}));
	// The bytes amount to a quarter of the old value plus a quarter of 255 where the tint has that
	// channel. From 127, 63, 63 with yellow that is 95 and 79 for red and green, and 15 for blue,
	// fractions dropped. Alpha keeps its 255.
	EXPECT_EQ(Px(u.pixels.begin() + 80, u.pixels.begin() + 84), (Px{95, 79, 15, 255}));
}

// ---- Colour tables and fog -------------------------------------------------------------------------------

TEST_F(Images, ColorMappingsFollowTheirFormulas) {
	// The first numbers and the strings are what the mapping reads, the last line is what it must
	// produce. Overbright falls to 0 where the device has no gamma, and 24-bit colour allows two
	// bits where 16-bit allows one.
	const struct {
		const char *name;
		int fullscreen, colorBits, deviceGamma, offscreen;
		const char *overBright, *gamma, *intensity;
		// The identity byte is 255 shifted right by the overbright bits: 127 for one, 63 for two.
		// A gamma correction reaches the screen by a device ramp or by the post-process, and
		// without device gamma by neither.
		int shift, identityByte, ramps, postProcess;
	} cases[] = {
		{"a window shows no overbright", 0, 24, 1, 0, "1", "1", "1", 0, 255, 1, 0},
		{"fullscreen", 1, 24, 1, 0, "1", "1", "1", 1, 127, 1, 0},
		{"two bits", 1, 24, 1, 0, "2", "2", "1.5", 2, 63, 1, 0},
		{"16-bit colour allows one", 1, 16, 1, 0, "2", "1", "1", 1, 127, 1, 0},
		{"no device gamma", 1, 24, 0, 0, "2", "1.3", "1", 0, 255, 0, 0},
		{"a negative value in a window", 0, 24, 1, 0, "-1", "1", "1", 1, 127, 1, 0},
		{"off-screen frames in a window", 0, 24, 1, 1, "1", "0.7", "2", 1, 127, 0, 1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// The ramp and post-process counts are compared with 0 or 1 in each row, so they must not
		// add up over the rows.
		ihost::Start();
		glConfig.isFullscreen = c.fullscreen;
		glConfig.colorBits = c.colorBits;
		glConfig.deviceSupportsGamma = c.deviceGamma;
		rb_facts.offscreen = c.offscreen;
		ihost::Set("r_overBrightBits", c.overBright);
		ihost::Set("r_gamma", c.gamma);
		ihost::Set("r_intensity", c.intensity);
		// Reads the device facts and settings above and fills both tables, so it has to come after
		// them and before the checks.
		R_SetColorMappings();
		EXPECT_EQ(tr.overbrightBits, c.shift);
		EXPECT_EQ(tr.identityLightByte, c.identityByte);
		EXPECT_EQ(ihost::state.gammaRamps, c.ramps);
		EXPECT_EQ(ihost::state.gammaPostProcess, c.postProcess);
		const float g = (float)atof(c.gamma), in = (float)atof(c.intensity);
		for (int i = 0; i < 256; i++) {
			// A gamma of 1 copies the index without going through powf(). Otherwise the result is
			// rounded: with gamma 2, i = 4 gives 32, and two overbright bits make it 128.
			int v = g == 1.0f ? i : (int)(255 * powf(i * (1.0f / 255.0f), 1.0f / g) + 0.5f);
			// The limit comes after the shift; a byte stored without it would wrap round to a dark
			// value.
			v = std::min(255, v << c.shift);
			// ASSERT ends at the first wrong entry; otherwise one wrong formula would report
			// hundreds of them.
			ASSERT_EQ(s_gammatable[i], v) << i;
			// Here the fraction is dropped and not rounded: at an intensity of 1.5, 101 gives 151,
			// and 200 gives 300, which is held at 255.
			ASSERT_EQ(s_intensitytable[i], std::min(255, (int)(i * in))) << i;
		}
	}
}

// Without device gamma the correction has to be worked into the pixels themselves, and the flags
// decide which images receive it.
TEST_F(Images, LightTablesApplyAsTheFlagsSay) {
	glConfig.deviceSupportsGamma = 0;
	ihost::Set("r_gamma", "2");
	ihost::Set("r_intensity", "1.5");
	ihost::Set("r_noMip", "0");
	ihost::Set("r_picMip", "1");
	R_SetColorMappings();
	// Alpha holds the same 100 as the colours, so a table applied to alpha by mistake would show.
	const byte in[4 * 4] = {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100};
	// The order matters: intensity first, 100 to 150, and then gamma 2, 150 to 196. Gamma alone
	// makes 160 of 100.
	const byte gamma100 = s_gammatable[100], both = s_gammatable[s_intensitytable[100]];
	const struct {
		int width, flags;
		byte rgb;
	} cases[] = {
		{2, 0, 100},                                 // the same size, not mipmapped: unchanged
		{2, IMAGE_PICMIP, gamma100},                 // made smaller: gamma
		{2, IMAGE_MIPMAP, both},                     // intensity, then gamma
		{2, IMAGE_MIPMAP | IMAGE_NO_LIGHT_SCALE, 100},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.flags);
		// The name is the same each time, and creating an image is not a look-up, so every row
		// makes an upload of its own.
		R_CreateImage("lit", nullptr, in, c.width, 2, c.flags);
		EXPECT_EQ(Pixel(Last(), 0, 0), (Px{c.rgb, c.rgb, c.rgb, 100}));
	}
	// With device gamma only intensity is left to the mipmapped image.
	glConfig.deviceSupportsGamma = 1;
	// The tables are not rebuilt after the change, so the intensity entry for 100 is still 150.
	// Device gamma only stops the second table from being applied to the pixels.
	R_CreateImage("lit", nullptr, in, 2, 2, IMAGE_MIPMAP);
	EXPECT_EQ(Pixel(Last(), 0, 0), (Px{150, 150, 150, 100}));
}

TEST_F(Images, FogFactorAndTheFogImage) {
	// The plain calls cover the ends: a distance large enough to saturate, a t below 1/32, an s
	// below 1/512, and input that is not finite.
	EXPECT_EQ(R_FogFactor(0.5f, 1.0f), 1.0f);
	EXPECT_EQ(R_FogFactor(0.5f, 0.01f), 0.0f);
	EXPECT_EQ(R_FogFactor(0.001f, 0.5f), 0.0f);
	EXPECT_EQ(R_FogFactor(NAN, 0.5f), 0.0f);  // coordinates of positions that are not numbers
	EXPECT_EQ(R_FogFactor(0.5f, NAN), 0.0f);
	EXPECT_EQ(R_FogFactor(INFINITY, 1.0f), 1.0f);
	for (float s : {0.01f, 0.05f, 0.1f}) {
		for (float t : {0.2f, 0.5f, 0.99f}) {
			// 1/512 is half a column of the 256-wide fog image. Subtracting it makes the first
			// column, whose centre lies at 1/512, entirely clear.
			float v = s - 1.0f / 512;
			// Between 1/32 and 31/32 the factor grows evenly. 1.0666667 is 32/30, so the ramp
			// arrives at 1 just where this branch ends and no step appears.
			if (t < 31.0f / 32)
				v *= (t - 1.0f / 32) * 1.0666667f;
			v = std::min(1.0f, v * 8);
			// The strength is cut to one of 255 steps before the root is taken, so the result
			// comes in steps too. For s = 0.05 and t = 0.99, v is 0.384375, which gives step 98
			// and a factor of about 0.62.
			EXPECT_FLOAT_EQ(R_FogFactor(s, t), sqrtf((int)(v * 255) / 255.0f)) << s << "," << t;
		}
	}
	ihost::StartImages();
	const ihost::Upload *fog = Uploaded("*fog");
	ASSERT_NE(fog, nullptr);
	EXPECT_EQ(fog->width, 256);
	EXPECT_EQ(fog->height, 32);
	for (int x : {0, 20, 255}) {
		for (int y : {0, 10, 31}) {
			// Texels are sampled at their centres, hence the added halves, and the product is cut
			// to a byte, not rounded. The corner samples meet the clear first column and the rows
			// beyond either end of the ramp.
			const byte a = (byte)(255 * R_FogFactor((x + 0.5f) / 256, (y + 0.5f) / 32));
			EXPECT_EQ(Pixel(*fog, x, y), (Px{255, 255, 255, a}));
		}
	}
}

// ---- Built-in images ----------------------------------------------------------------------------------------

TEST_F(Images, BuiltinImagesAndTheDefaultImage) {
	ihost::StartImages();
	std::vector<std::string> names;
	for (const auto &u : ihost::state.uploads)
		names.push_back(u.name);
	// The order is part of what is checked: the next line expects *white at index 2, and the
	// listing test expects these numbers and index 6 for the first file loaded.
	EXPECT_EQ(names, (std::vector<std::string>{"*default", "*black", "*white", "*identityLight", "*dlight", "*fog"}));
	EXPECT_EQ(tr.whiteImage, tr.images[2]);
	const ihost::Upload &dl = *Uploaded("*dlight");
	EXPECT_EQ(dl.flags, IMAGE_CLAMP_TO_EDGE);
	// The light's centre lies between pixels 7 and 8, so the distance is 0.5 each way and 4000 /
	// 0.5 = 8000, limited to 255.
	EXPECT_EQ(Pixel(dl, 7, 7), (Px{255, 255, 255, 255}));
	EXPECT_EQ(Pixel(dl, 0, 0), (Px{0, 0, 0, 255}));        // 35, below 75
	EXPECT_EQ(Pixel(dl, 3, 7), (Px{195, 195, 195, 255}));  // 4000 / (4.5^2 + 0.5^2)

	constexpr int PATTERN = IMAGE_MIPMAP | IMAGE_LIGHTMAP, SOLID = IMAGE_MIPMAP;
	// Style, image and size are the settings as text. The side is the width expected of the image,
	// and x and y are positions on that side, not on the uploaded picture.
	const struct {
		const char *style, *image, *size;
		int side, x, y;
		Px pixel;
		int flags;
	} defaults[] = {
		{"0", "", "64", 64, 0, 5, {255, 255, 255, 255}, PATTERN},
		{"0", "", "64", 64, 1, 1, {32, 32, 32, 32}, PATTERN},
		{"1", "", "64", 64, 0, 0, {32, 32, 32, 32}, PATTERN},
		{"1", "", "64", 64, 32, 0, {160, 160, 160, 255}, PATTERN},
		{"2", "", "16", 16, 1, 2, {255, 0, 0, 255}, PATTERN},
		{"2", "", "16", 16, 2, 0, {0, 0, 0, 255}, PATTERN},
		{"0", "", "100", 64, 0, 0, {255, 255, 255, 255}, PATTERN},  // the largest power of two below
		{"0", "#f00", "48", 48, 7, 9, {255, 0, 0, 255}, SOLID},      // uploaded at 32 x 32
		{"0", "#FF8800", "16", 16, 0, 0, {255, 136, 0, 255}, SOLID},
		{"0", "#12345", "64", 64, 0, 0, {255, 255, 255, 255}, PATTERN},  // tried as a file, then the pattern
	};
	for (const auto &d : defaults) {
		SCOPED_TRACE(std::string(d.style) + " '" + d.image + "' " + d.size);
		ihost::Start();
		ihost::Set("r_defaultImageStyle", d.style);
		ihost::Set("r_defaultImage", d.image);
		ihost::Set("r_defaultImageSize", d.size);
		ihost::StartImages();
		const ihost::Upload &u = *Uploaded("*default");
		EXPECT_EQ(tr.defaultImage->width, d.side);
		// Scales the position when the upload has another size: on the 48-wide image uploaded at
		// 32, (7, 9) becomes (4, 6). The width serves for y too, as the default images are square.
		EXPECT_EQ(Pixel(u, d.x * u.width / d.side, d.y * u.width / d.side), d.pixel);
		EXPECT_EQ(u.flags, d.flags);
	}
	// Looks at the host as the last row left it, so the "#12345" row must stay at the end. Five
	// digits are not taken as a colour, and the name is tried as a file with an extension added.
	EXPECT_EQ(ihost::state.reads.front(), "#12345.png");

	// A file named by r_defaultImage is the default image.
	ihost::Start();
	ihost::Set("r_defaultImage", "red.tga");
	ihost::StartImages();
	EXPECT_STREQ(tr.defaultImage->name, "red.tga");
}

// ---- The registry ------------------------------------------------------------------------------------------

TEST_F(Images, LookUpFallsBackThroughTheOtherExtensionsInOrder) {
	ihost::StartImages();
	// Lets the test state how many images were added without depending on the number of built-in
	// ones.
	const int builtins = tr.numImages;
	// The image is registered under the name asked for, so that the next request for it hits,
	// while fileName records which file was really used.
	renderImage_t *b = R_FindImageFile("textures/a/b.jpg", IMAGE_MIPMAP);
	ASSERT_NE(b, nullptr);
	EXPECT_STREQ(b->name, "textures/a/b.jpg");
	EXPECT_STREQ(b->fileName, "b.tga");
	// JPEG requests are logged apart from ordinary file reads. Each log therefore shows its own
	// order, and the search has to stop at the .tga.
	EXPECT_EQ(ihost::state.jpegReads, (std::vector<std::string>{"textures/a/b.jpg"}));
	EXPECT_EQ(ihost::state.reads, (std::vector<std::string>{"textures/a/b.png", "textures/a/b.tga"}));

	ihost::state.reads.clear();
	ihost::state.jpegReads.clear();
	// The picture exists only as .bmp, the last extension tried, so this look-up goes through the
	// entire order.
	ASSERT_NE(R_FindImageFile("textures/c/d.jpg", 0), nullptr);
	EXPECT_EQ(ihost::state.jpegReads, (std::vector<std::string>{"textures/c/d.jpg", "textures/c/d.jpeg"}));
	EXPECT_EQ(ihost::state.reads,
	          (std::vector<std::string>{"textures/c/d.png", "textures/c/d.tga", "textures/c/d.pcx", "textures/c/d.bmp"}));

	// An extension no loader claims stays in the name.
	ihost::state.reads.clear();
	ihost::state.jpegReads.clear();
	EXPECT_EQ(R_FindImageFile("x.wal", 0), nullptr);
	EXPECT_EQ(ihost::state.reads, (std::vector<std::string>{"x.wal.png", "x.wal.tga", "x.wal.pcx", "x.wal.bmp"}));
	EXPECT_EQ(ihost::state.jpegReads, (std::vector<std::string>{"x.wal.jpg", "x.wal.jpeg"}));
	// Only the two files found were added; the failed look-up for x.wal took no slot.
	EXPECT_EQ(tr.numImages, builtins + 2);

	// Asked again with other flags: the same image, and a warning in developer mode only.
	ihost::state.prints.clear();
	EXPECT_EQ(R_FindImageFile("TEXTURES/A/B.JPG", IMAGE_CLAMP_TO_EDGE), b);
	// Built-in images, whose names begin with a star, may be asked for with any flags: the single
	// print counted below comes from the call before this one.
	EXPECT_EQ(R_FindImageFile("*white", IMAGE_MIPMAP), tr.whiteImage);
	ASSERT_EQ(ihost::state.prints.size(), 1u);
	EXPECT_EQ(ihost::state.prints[0].first, PRINT_DEVELOPER);
	EXPECT_EQ(ihost::state.prints[0].second, "WARNING: reused image TEXTURES/A/B.JPG with mixed flags (1 vs 4)\n");

	ihost::state.prints.clear();
	R_ImageList_f();
	const std::string list = ihost::Printed();
	EXPECT_EQ(list.substr(0, 45), "\n -n- --w-- --h-- type  -size- --name-------\n");
	// 64 x 64 pixels of 4 bytes are 16 kb; a mipmapped image is listed with half as much again,
	// hence 24. In the same way the 4 x 2 texture shows 48 and not 32 bytes, while *white has no
	// mip levels and shows its plain 256.
	EXPECT_NE(list.find("\n   0    64    64 RGBA    24kb *default\n"), std::string::npos) << list;
	EXPECT_NE(list.find("\n   2     8     8 RGBA   256b  *white\n"), std::string::npos) << list;
	EXPECT_NE(list.find("\n   6     4     2 RGBA    48b  textures/a/b.jpg => ^3b.tga\n"), std::string::npos) << list;
	EXPECT_NE(list.find(" -----------------------\n approx 58 kbytes\n 8 total images\n\n"), std::string::npos) << list;
}

TEST_F(Images, RefusalsAreDropErrorsRaisedBeforeAnythingIsAllocated) {
	ihost::StartImages();
	// 64 characters leave no room for the terminator in a name of 64 bytes. One character less is
	// accepted further down, which fixes the limit from both sides.
	const std::string longName(64, 'n');
	EXPECT_TRUE(IMAGE_RAISES(R_FindImageFile(longName.c_str(), 0)));
	EXPECT_EQ(ihost::state.errorLevel, ERR_DROP);
	EXPECT_EQ(ihost::state.errorText, "R_CreateImage: \"" + longName + "\" is too long");
	// The length is checked before the search begins, so no file has been opened that the error
	// would leave behind.
	EXPECT_TRUE(ihost::state.reads.empty());
	EXPECT_FALSE(IMAGE_RAISES(R_FindImageFile(longName.substr(1).c_str(), 0)));

	// A resample wider than 2048 pixels: the decoded pixels are released first.
	glConfig.maxTextureSize = 8192;
	// Rounding down would bring 3000 to 2048, which the resampler accepts. Rounding up asks for
	// 4096, and the maximum of 8192 set above keeps that from being halved first.
	ihost::Set("r_roundImagesDown", "0");
	const int before = tr.numImages;
	EXPECT_TRUE(IMAGE_RAISES(R_FindImageFile("wide.tga", 0)));
	EXPECT_EQ(ihost::state.errorText, "ResampleTexture: max width");
	EXPECT_EQ(ihost::state.liveBlocks, 0);
	EXPECT_EQ(ihost::state.liveFiles, 0);
	// The failed image must not occupy a slot, or later look-ups could come across one that was
	// never finished.
	EXPECT_EQ(tr.numImages, before);

	// The 2049th image.
	while (tr.numImages < MAX_DRAWIMAGES)
		R_CreateImage(("img" + std::to_string(tr.numImages)).c_str(), nullptr, nullptr, 1, 1, 0);
	ihost::state.reads.clear();
	// The file exists and was not loaded in this test, so the refusal can come only from the full
	// registry, and it has to come before the file is read.
	EXPECT_TRUE(IMAGE_RAISES(R_FindImageFile("textures/a/b.tga", 0)));
	EXPECT_EQ(ihost::state.errorText, "R_CreateImage: MAX_DRAWIMAGES hit");
	EXPECT_TRUE(ihost::state.reads.empty());
	// The limit is kept at creation as well, for callers that bring their own pixels and do not go
	// through the look-up.
	EXPECT_TRUE(IMAGE_RAISES(R_CreateImage("more", nullptr, nullptr, 1, 1, 0)));
	EXPECT_EQ(tr.numImages, MAX_DRAWIMAGES);
}

TEST_F(Images, TextureBitsChooseTheUploadFormat) {
	// The two pixels differ in alpha alone. That is what decides between the 16-bit formats: one
	// bit of alpha is enough for the opaque pixel, the other needs four.
	const byte opaque[4] = {255, 128, 0, 255}, translucent[4] = {255, 128, 0, 64};
	const struct {
		const char *bits;
		const byte *pixel;
		int flags, format;
	} cases[] = {
		{"0", translucent, 0, IMAGE_FORMAT_RGBA8},  {"32", opaque, 0, IMAGE_FORMAT_RGBA8},
		{"16", opaque, 0, IMAGE_FORMAT_RGB5A1},     {"16", translucent, 0, IMAGE_FORMAT_RGBA4},
		{"16", opaque, IMAGE_LIGHTMAP, IMAGE_FORMAT_RGBA8},
	};
	for (const auto &c : cases) {
		ihost::Set("r_textureBits", c.bits);
		const renderImage_t *image = R_CreateImage("fmt", nullptr, c.pixel, 1, 1, c.flags);
		EXPECT_EQ(image->format, c.format) << c.bits;
	}
	// The packed forms of one pixel; BGRA swaps red and blue.
	renderImage_t image = {};
	// A writable copy, because the function takes a pointer it may write through and the pixels of
	// the table are constant.
	byte px[4];
	int bpp;
	// The packed values are listed low byte first: 0xFE00 appears as 00 FE and 0x08F4 as F4 08.
	// Channels lose their low bits, so 128 becomes 16 in five bits and 8 in four.
	const struct {
		int format;
		const byte *pixel;
		std::vector<byte> bytes;
	} packs[] = {
		{IMAGE_FORMAT_RGB5A1, opaque, {0x00, 0xFE}},        // 0x8000 | 31 << 10 | 16 << 5 | 0
		{IMAGE_FORMAT_RGBA4, translucent, {0xF4, 0x08}},    // 0 << 12 | 8 << 8 | 15 << 4 | 4
		{IMAGE_FORMAT_BGRA8, translucent, {0, 128, 255, 64}},
		{IMAGE_FORMAT_RGBA8, translucent, {255, 128, 0, 64}},
	};
	for (const auto &p : packs) {
		image.format = p.format;
		memcpy(px, p.pixel, 4);
		byte *out = resample_image_data(&image, px, 4, &bpp);
		EXPECT_EQ(std::vector<byte>(out, out + bpp), p.bytes) << p.format;
		EXPECT_EQ(bpp, (int)p.bytes.size());
		// Some formats come back in the buffer passed in, others in a temporary block. Only the
		// latter may be given back to the hunk.
		if (out != px)
			ri.Hunk_FreeTempMemory(out);
	}
}

TEST_F(Images, MapGreyScaleDesaturatesWhileAMapLoads) {
	// At 0.5 each channel moves half the way to 54: red to (255 + 54) / 2 = 154, green and blue to
	// 54 / 2 = 27, fractions dropped.
	const struct {
		int mapLoading;
		const char *grey;
		Px pixel;
	} cases[] = {
		{1, "1", {54, 54, 54, 255}},     // luminance 0.2126 x 255
		{1, "0.5", {154, 27, 27, 255}},  // halfway to it
		{0, "1", {255, 0, 0, 255}},
	};
	for (const auto &c : cases) {
		ihost::Start();
		// A registry from the row before would still hold red.tga, and the look-up would return it
		// without a new upload, leaving Last() on something else.
		ihost::StartImages();
		// Set after the built-in images are made, so that just the look-up below runs under this
		// state.
		tr.mapLoading = c.mapLoading;
		ihost::Set("r_mapGreyScale", c.grey);
		ASSERT_NE(R_FindImageFile("red.tga", 0), nullptr);
		EXPECT_EQ(Pixel(Last(), 0, 0), c.pixel) << c.mapLoading << " " << c.grey;
	}
}

TEST_F(Images, TextureModesAndDeletion) {
	ihost::StartImages();
	// The minifying filter is numbered from 0 to 5. The magnifying one has no mip levels and keeps
	// the first half of the name: 0 for nearest, 1 for linear. The lower-case row shows that case
	// is ignored.
	const struct {
		const char *name;
		int min, mag;
	} modes[] = {
		{"GL_NEAREST", 0, 0}, {"GL_LINEAR", 1, 1}, {"GL_NEAREST_MIPMAP_NEAREST", 2, 0},
		{"gl_linear_mipmap_nearest", 3, 1}, {"GL_NEAREST_MIPMAP_LINEAR", 4, 0}, {"GL_LINEAR_MIPMAP_LINEAR", 5, 1},
	};
	int applied = 0;
	for (const auto &m : modes) {
		GL_TextureMode(m.name);
		EXPECT_EQ(gl_filter_min, m.min) << m.name;
		EXPECT_EQ(gl_filter_max, m.mag) << m.name;
		// The host must be told exactly once for each accepted name.
		EXPECT_EQ(ihost::state.textureModes, ++applied);
	}
	// A name that isn't known must leave the filters of the last row, 5 and 1, and must not reach
	// the host.
	GL_TextureMode("GL_CUBIC");
	EXPECT_EQ(gl_filter_min, 5);
	EXPECT_EQ(gl_filter_max, 1);
	EXPECT_EQ(ihost::state.textureModes, applied);
	EXPECT_EQ(ihost::Printed(), "bad texture filter name 'GL_CUBIC'\n");

	// After the deletion this pointer serves only for comparison and must not be read through.
	renderImage_t *b = R_FindImageFile("textures/a/b.tga", 0);
	R_DeleteTextures();
	// One call to the host stands for the whole registry, although seven images existed by then.
	EXPECT_EQ(ihost::state.deletes, 1);
	EXPECT_EQ(tr.numImages, 0);
	EXPECT_EQ(tr.whiteImage, nullptr);
	// Nothing is found any more: the next look-up reads the file again.
	ihost::state.reads.clear();
	// A stale entry in the registry would return b without opening the file; a different pointer
	// and a fresh read show that the look-up started from nothing.
	EXPECT_NE(R_FindImageFile("textures/a/b.tga", 0), b);
	EXPECT_EQ(ihost::state.reads, (std::vector<std::string>{"textures/a/b.tga"}));
}

}  // namespace
