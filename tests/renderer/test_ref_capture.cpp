// The Vulkan library's finished frames end to end through renderhost on lavapipe under the
// validation layer: the arena from the spawn point drawn off-screen reaches the window
// through the gamma pass; a screenshot's pixels equal the window's; the gamma and
// grey-scale formulas; bloom beside a bright sprite but not around a picture drawn after
// RE_FinishBloom; the level shot; raw and motion-JPEG video frames read back.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>

#include <jpeglib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "program_runner.h"
#include "renderer_fixture.h"

namespace rtest {
namespace {

const char *const ARENA_VIEW = "view 0 0 320 240 90 73.74 0 64 64 32 17.7\n";

// Points of the spawn view: lit walls in both rooms, the doorway's dark gap, the edges.
const std::vector<std::pair<int, int>> POINTS = {{10, 60}, {80, 60}, {10, 130}, {80, 130}, {240, 130},
                                                 {310, 60}, {310, 110}, {150, 110}, {160, 230}, {0, 0}};

struct HostRun {
	lftest::ProgramResult result;
	std::string home;
	std::vector<std::vector<int>> grabs;  // every "R G B" answer, in order
};

HostRun RunHost(const char *renderer, const std::string &input, const std::vector<std::string> &sets) {
	HostRun run;
	run.home = lftest::MakeTempDir("renderhost-capture");
	const std::vector<std::string> env = {
		"LF_VK_VALIDATION=1",
		"SDL_VIDEODRIVER=x11",
		"VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json",
		"XDG_RUNTIME_DIR=" + lftest::MakeTempDir("renderhost-capture-run"),
		std::string("LSAN_OPTIONS=suppressions=") + LF_SOURCE_DIR + "/tests/platform/sdl/lsan.supp:print_suppressions=0",
	};
	std::vector<std::string> args = {"--renderer", renderer, "+set", "r_mode", "0", "+set", "fs_homePath", run.home};
	for (size_t i = 0; i + 1 < sets.size(); i += 2)
		args.insert(args.end(), {"+set", sets[i], sets[i + 1]});
	run.result = lftest::RunProgram("renderhost", args, env, input, 120);
	static const std::regex rgb("^([0-9]+) ([0-9]+) ([0-9]+)$");
	std::istringstream in(run.result.output);
	for (std::string line; std::getline(in, line);) {
		std::smatch m;
		if (std::regex_match(line, m, rgb))
			run.grabs.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])});
	}
	return run;
}

HostRun RunVulkan(const std::string &input, const std::vector<std::string> &sets) {
	return RunHost("vulkan", input, sets);
}

void ExpectClean(const HostRun &run) {
	ASSERT_FALSE(run.result.timedOut) << run.result.output;
	EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
	EXPECT_EQ(run.result.output.find("validation error"), std::string::npos) << run.result.output;
}

std::string Grabs(const std::vector<std::pair<int, int>> &points) {
	std::string text;
	for (const auto &p : points)
		text += "grab " + std::to_string(p.first) + " " + std::to_string(p.second) + "\n";
	return text;
}

std::vector<byte> ReadFile(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	return std::vector<byte>(std::istreambuf_iterator<char>(in), {});
}

// Decodes a JPEG in memory into RGB rows, top row first.
std::vector<byte> DecodeJpeg(const std::vector<byte> &data, int *width, int *height) {
	jpeg_decompress_struct cinfo;
	jpeg_error_mgr jerr;
	cinfo.err = jpeg_std_error(&jerr);
	jpeg_create_decompress(&cinfo);
	jpeg_mem_src(&cinfo, data.data(), (unsigned long)data.size());
	jpeg_read_header(&cinfo, TRUE);
	cinfo.out_color_space = JCS_RGB;
	jpeg_start_decompress(&cinfo);
	*width = (int)cinfo.output_width;
	*height = (int)cinfo.output_height;
	std::vector<byte> rgb((size_t)*width * *height * 3);
	while (cinfo.output_scanline < cinfo.output_height) {
		JSAMPROW row = rgb.data() + (size_t)cinfo.output_scanline * *width * 3;
		jpeg_read_scanlines(&cinfo, &row, 1);
	}
	jpeg_finish_decompress(&cinfo);
	jpeg_destroy_decompress(&cinfo);
	return rgb;
}

// The off-screen frame reaches the window; "screenshot silent" writes a TGA of the
// capture size whose pixels are the window's (the screenshot gets the gamma table the
// gamma pass applies; with r_fbo 0 it reads the presented swapchain image), printing
// nothing; the level shot is 49170 bytes; a name reaching outside the game folder is
// refused by the file system; the clipboard gets a packed bitmap of the padded rows.
TEST(RenderHostCapture, TheArenaScreenshotHoldsTheWindowsPixels) {
	for (const char *fbo : {"1", "0"}) {
		SCOPED_TRACE(std::string("r_fbo ") + fbo);
		const HostRun run = RunVulkan(std::string("register\nworld maps/arena.bsp\n") + ARENA_VIEW + "frame\n" +
		                                  Grabs(POINTS) + "cmd screenshot silent\n" + ARENA_VIEW +
		                                  "frame\ncmd screenshot levelshot\ncmd screenshot ../x\n" + ARENA_VIEW +
		                                  "frame\ncmd screenshotBMP clipboard\n" + ARENA_VIEW + "frame\nshutdown 2\n",
		                              {"r_fbo", fbo});
		ExpectClean(run);
		const std::string &out = run.result.output;
		ASSERT_EQ(run.grabs.size(), POINTS.size()) << out;
		int lit = 0;
		for (const auto &g : run.grabs)
			lit += g[0] > 40 && g[0] < 250;
		EXPECT_GE(lit, 4) << "the walls reach the window unsaturated\n" << out;

		const std::vector<byte> tga = ReadFile(run.home + "/base/screenshots/arena.tga");
		ASSERT_EQ(tga.size(), 18u + 320 * 240 * 3) << out;
		EXPECT_EQ(tga[2], 2);
		EXPECT_EQ(tga[12] | tga[13] << 8, 320);
		EXPECT_EQ(tga[14] | tga[15] << 8, 240);
		for (size_t i = 0; i < POINTS.size(); i++) {
			const size_t at = 18 + ((size_t)(239 - POINTS[i].second) * 320 + POINTS[i].first) * 3;
			for (int c = 0; c < 3; c++)
				EXPECT_NEAR(tga[at + 2 - c], run.grabs[i][c], 1) << "point " << i << " channel " << c;
		}
		EXPECT_EQ(out.find("Wrote ^7screenshots"), std::string::npos) << "silent\n" << out;
		EXPECT_EQ(out.find("Wrote screenshots"), std::string::npos) << "silent\n" << out;

		EXPECT_EQ(ReadFile(run.home + "/base/levelshots/arena.tga").size(), 49170u) << out;
		EXPECT_NE(out.find("levelshots/arena.tga"), std::string::npos) << out;
		EXPECT_FALSE(std::filesystem::exists(run.home + "/base/x.tga"));
		EXPECT_FALSE(std::filesystem::exists(run.home + "/x.tga"));
		EXPECT_NE(out.find("Failed to write screenshots/../x.tga"), std::string::npos) << out;
		EXPECT_NE(out.find("clipboard 230440"), std::string::npos) << out;
	}
}

// With supersampling the picture comes from the capture pass, which resamples the doubled
// render to the window's size with gamma applied on the device (and not again on the
// processor): the screenshot still holds the window's pixels.
TEST(RenderHostCapture, TheCapturePassHoldsTheWindowsPixelsWhenSupersampling) {
	const std::vector<std::pair<int, int>> points = {{10, 60}, {20, 100}, {60, 60}, {100, 20}, {200, 200}};
	const HostRun run = RunVulkan(std::string("register\nworld maps/arena.bsp\n") + ARENA_VIEW + "frame\n" +
	                                  Grabs(points) + "cmd screenshot silent\n" + ARENA_VIEW + "frame\nshutdown 2\n",
	                              {"r_ext_supersample", "1", "r_overBrightBits", "0", "r_gamma", "1.5"});
	ExpectClean(run);
	ASSERT_EQ(run.grabs.size(), points.size()) << run.result.output;
	EXPECT_GT(run.grabs[0][0], 40) << run.result.output;
	const std::vector<byte> tga = ReadFile(run.home + "/base/screenshots/arena.tga");
	ASSERT_EQ(tga.size(), 18u + 320 * 240 * 3) << run.result.output;
	for (size_t i = 0; i < points.size(); i++) {
		const size_t at = 18 + ((size_t)(239 - points[i].second) * 320 + points[i].first) * 3;
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(tga[at + 2 - c], run.grabs[i][c], 2) << "point " << i << " channel " << c;
	}
}

// The null library's screenshots read its window surface back: red on the left half.
TEST(RenderHostCapture, TheNullLibrarysScreenshotReadsItsWindowSurface) {
	const HostRun run = RunHost("null", "register\ncolor 1 0 0 1\npic *white 0 0 160 240 0 0 1 1\n"
	                                    "cmd screenshot red\nframe\nshutdown 2\n", {});
	ExpectClean(run);
	EXPECT_NE(run.result.output.find("Wrote screenshots/red.tga"), std::string::npos) << run.result.output;
	const std::vector<byte> tga = ReadFile(run.home + "/base/screenshots/red.tga");
	ASSERT_EQ(tga.size(), 18u + 320 * 240 * 3) << run.result.output;
	auto pixel = [&](int x, int y) {
		const size_t at = 18 + ((size_t)(239 - y) * 320 + x) * 3;
		return std::vector<int>{tga[at + 2], tga[at + 1], tga[at]};
	};
	EXPECT_EQ(pixel(10, 10), (std::vector<int>{255, 0, 0}));
	EXPECT_EQ(pixel(159, 239), (std::vector<int>{255, 0, 0}));
	EXPECT_EQ(pixel(160, 0), (std::vector<int>{0, 0, 0}));
}

// Without overbright (an unscaled gamma pass) a lit wall pixel c becomes 255 (c / 255)^0.5
// with r_gamma 2, and its luma with r_greyScale 1; both apply to the next frame.
TEST(RenderHostCapture, GammaAndGreyScaleFollowTheirFormulas) {
	const std::vector<std::pair<int, int>> walls = {{10, 60}, {80, 130}, {240, 130}};
	const std::string frame = ARENA_VIEW + std::string("frame\n") + Grabs(walls);
	const HostRun run = RunVulkan("register\nworld maps/arena.bsp\n" + frame + "cmd set r_gamma 2\n" + frame +
	                                  "cmd set r_gamma 1\ncmd set r_greyScale 1\n" + frame + "shutdown 2\n",
	                              {"r_overBrightBits", "0"});
	ExpectClean(run);
	ASSERT_EQ(run.grabs.size(), walls.size() * 3) << run.result.output;
	for (size_t i = 0; i < walls.size(); i++) {
		const std::vector<int> &plain = run.grabs[i], &gamma = run.grabs[walls.size() + i],
		                       &grey = run.grabs[2 * walls.size() + i];
		ASSERT_GT(plain[0], 40) << "a lit wall at point " << i << "\n" << run.result.output;
		const double luma = 0.2126 * plain[0] + 0.7152 * plain[1] + 0.0722 * plain[2];
		for (int c = 0; c < 3; c++) {
			EXPECT_NEAR(gamma[c], 255.0 * std::sqrt(plain[c] / 255.0), 2.5) << "point " << i << " channel " << c;
			EXPECT_NEAR(grey[c], luma, 2.0) << "point " << i << " channel " << c;
		}
	}
}

// A white flare sprite in a black scene and a white picture after RE_FinishBloom: with
// bloom the pixels beside the sprite brighten, those beside the picture stay black.
// r_bloom switched on after the device was made without it changes nothing until a
// video restart.
TEST(RenderHostCapture, BloomBrightensBesideTheFlareButNotBesideTheOverlay) {
	const std::vector<std::pair<int, int>> points = {{160, 120}, {180, 120}, {185, 124}, {270, 110}, {255, 110},
	                                                 {270, 125}};
	const std::string frame = "entity 2 100 0 0 10 flareShader\nview 0 0 320 240 90 73.74 1\nfinishbloom\n"
	                          "color 1 1 1 1\npic *white 260 100 20 20 0 0 1 1\nframe\n" +
	                          Grabs(points);
	const HostRun off = RunVulkan("register\n" + frame + "cmd set r_bloom 1\n" + frame + "shutdown 2\n",
	                              {"r_overBrightBits", "0"});
	const HostRun on = RunVulkan("register\n" + frame + "shutdown 2\n", {"r_overBrightBits", "0", "r_bloom", "1"});
	ExpectClean(off);
	ExpectClean(on);
	ASSERT_EQ(off.grabs.size(), 2 * points.size()) << off.result.output;
	ASSERT_EQ(on.grabs.size(), points.size()) << on.result.output;
	// (The sprite's centre is left out: the additive sprite adds to what the frame before left.)
	for (size_t i = 1; i < points.size(); i++)
		EXPECT_EQ(off.grabs[points.size() + i], off.grabs[i]) << "r_bloom set late, point " << i;
	EXPECT_GT(off.grabs[0][0], 100) << "the sprite's centre";
	EXPECT_EQ(off.grabs[1], (std::vector<int>{0, 0, 0})) << "beside the sprite without bloom";
	EXPECT_GT(on.grabs[1][0], 20) << "bloom beside the sprite\n" << on.result.output;
	EXPECT_GT(on.grabs[2][0], 5) << on.result.output;
	EXPECT_EQ(on.grabs[3], (std::vector<int>{255, 255, 255})) << "the overlay";
	EXPECT_EQ(on.grabs[4], (std::vector<int>{0, 0, 0})) << "beside the overlay\n" << on.result.output;
	EXPECT_EQ(on.grabs[5], (std::vector<int>{0, 0, 0})) << "below the overlay\n" << on.result.output;
}

// A raw video frame: 320 x 240 rows of blue, green, red bottom first (960 bytes, no
// padding needed); a motion-JPEG frame decodes back to the window's pixels within the
// codec's error.
TEST(RenderHostCapture, VideoFramesRawAndMotionJpeg) {
	const std::string raw = lftest::MakeTempDir("renderhost-video") + "/raw.bin";
	const std::string jpeg = lftest::MakeTempDir("renderhost-video") + "/frame.jpg";
	const std::string frame = ARENA_VIEW + std::string("frame\n");
	const HostRun run = RunVulkan("register\nworld maps/arena.bsp\n" + frame + Grabs(POINTS) + "video 320 240 0 " +
	                                  raw + "\n" + frame + "video 320 240 1 " + jpeg + "\n" + frame + "shutdown 2\n",
	                              {});
	ExpectClean(run);
	const std::string &out = run.result.output;
	ASSERT_EQ(run.grabs.size(), POINTS.size()) << out;
	EXPECT_NE(out.find("videoframe 230400"), std::string::npos) << out;
	const std::vector<byte> rawFrame = ReadFile(raw);
	ASSERT_EQ(rawFrame.size(), 230400u) << out;
	const std::vector<byte> jpegFrame = ReadFile(jpeg);
	ASSERT_GT(jpegFrame.size(), 100u) << out;
	int width = 0, height = 0;
	const std::vector<byte> decoded = DecodeJpeg(jpegFrame, &width, &height);
	ASSERT_EQ(width, 320);
	ASSERT_EQ(height, 240);
	for (size_t i = 0; i < POINTS.size(); i++) {
		const size_t r = ((size_t)(239 - POINTS[i].second) * 320 + POINTS[i].first) * 3;
		const size_t j = ((size_t)POINTS[i].second * 320 + POINTS[i].first) * 3;
		for (int c = 0; c < 3; c++) {
			EXPECT_NEAR(rawFrame[r + 2 - c], run.grabs[i][c], 1) << "raw, point " << i << " channel " << c;
			EXPECT_NEAR(decoded[j + c], run.grabs[i][c], 24) << "JPEG, point " << i << " channel " << c;
		}
	}
}

}  // namespace
}  // namespace rtest

namespace rtest {
namespace {

// The OpenGL library's captures hold the window's pixels, drawn directly (the back buffer
// read) or through the framebuffer records (the gamma pass's record read, its gamma not
// applied again with r_gamma 1.5; the multisampled buffer resolved first; with supersampling
// the doubled frame, bloomed or not, scaled into the capture record, so captures keep the
// window's size):
// "screenshot silent" writes a TGA whose pixels are the window's within 1 level (2 when
// scaled), a JPEG screenshot decodes back to them, and a raw video frame of an odd width
// (317 x 239: 951-byte rows under the driver's pack alignment of 4) comes as blue, green,
// red rows bottom first, each padded with a zero to 952 bytes. No GL error on the way, the
// level shot between frames included (a multisampled buffer is read resolved).
TEST(RenderHostCapture, TheOpenGLLibrarysCapturesHoldTheWindowsPixels) {
	// Supersampled, the host's view covers the frame's top left quarter.
	const std::vector<std::pair<int, int>> quarter = {{10, 60}, {20, 100}, {60, 60}, {100, 20}, {150, 110}, {200, 200}};
	struct Case {
		std::vector<std::string> sets;
		const std::vector<std::pair<int, int>> &points;
		int tolerance;
	} cases[] = {
	    {{"r_fbo", "0"}, POINTS, 1},
	    {{"r_fbo", "1"}, POINTS, 1},
	    {{"r_fbo", "1", "r_gamma", "1.5", "r_overBrightBits", "0"}, POINTS, 1},
	    {{"r_fbo", "1", "r_ext_multisample", "4"}, POINTS, 1},
	    {{"r_fbo", "1", "r_bloom", "1", "r_ext_supersample", "1", "r_overBrightBits", "0"}, quarter, 2},
	    {{"r_fbo", "1", "r_ext_supersample", "1"}, quarter, 2},
	};
	for (const Case &k : cases) {
		std::string what;
		for (const std::string &s : k.sets)
			what += s + " ";
		SCOPED_TRACE(what);
		const std::string raw = lftest::MakeTempDir("renderhost-glvideo") + "/raw.bin";
		const std::string jpeg = lftest::MakeTempDir("renderhost-glvideo") + "/frame.jpg";
		const std::string frame = ARENA_VIEW + std::string("frame\n");
		std::vector<std::string> sets = k.sets;
		sets.insert(sets.end(), {"r_ignoreGLErrors", "0"});
		const HostRun run = RunHost("opengl",
		                            "register\nworld maps/arena.bsp\n" + frame + Grabs(k.points) +
		                                "cmd screenshot silent\ncmd screenshotJPEG\n" + frame + "video 317 239 0 " +
		                                raw + "\n" + frame + "video 320 240 1 " + jpeg + "\n" + frame +
		                                "cmd screenshot levelshot\n" + frame + "shutdown 2\n",
		                            sets);
		ExpectClean(run);
		const std::string &out = run.result.output;
		EXPECT_EQ(out.find("GL_CheckErrors"), std::string::npos) << out;
		EXPECT_EQ(ReadFile(run.home + "/base/levelshots/arena.tga").size(), 49170u) << out;
		ASSERT_EQ(run.grabs.size(), k.points.size()) << out;
		int lit = 0;
		for (const auto &g : run.grabs)
			lit += g[0] > 40 && g[0] < 250;
		EXPECT_GE(lit, 3) << "the walls reach the window unsaturated\n" << out;

		const std::vector<byte> tga = ReadFile(run.home + "/base/screenshots/arena.tga");
		ASSERT_EQ(tga.size(), 18u + 320 * 240 * 3) << out;
		EXPECT_EQ(tga[12] | tga[13] << 8, 320);
		EXPECT_EQ(tga[14] | tga[15] << 8, 240);
		EXPECT_EQ(out.find("Wrote screenshots/arena.tga"), std::string::npos) << "silent\n" << out;
		EXPECT_NE(out.find("Wrote screenshots/arena.jpg"), std::string::npos) << out;
		int width = 0, height = 0;
		const std::vector<byte> shot = DecodeJpeg(ReadFile(run.home + "/base/screenshots/arena.jpg"), &width, &height);
		ASSERT_EQ(width, 320);
		ASSERT_EQ(height, 240);
		const std::vector<byte> rawFrame = ReadFile(raw);
		ASSERT_EQ(rawFrame.size(), 952u * 239) << out;
		const std::vector<byte> motion = DecodeJpeg(ReadFile(jpeg), &width, &height);
		ASSERT_EQ(width, 320);
		ASSERT_EQ(height, 240);
		for (size_t i = 0; i < k.points.size(); i++) {
			const auto [x, y] = k.points[i];
			const size_t t = 18 + ((size_t)(239 - y) * 320 + x) * 3, j = ((size_t)y * 320 + x) * 3;
			for (int c = 0; c < 3; c++) {
				SCOPED_TRACE("point " + std::to_string(i) + " channel " + std::to_string(c));
				EXPECT_NEAR(tga[t + 2 - c], run.grabs[i][c], k.tolerance) << "TGA";
				EXPECT_NEAR(shot[j + c], run.grabs[i][c], 24) << "JPEG screenshot";
				EXPECT_NEAR(motion[j + c], run.grabs[i][c], 24) << "motion JPEG";
				if (x < 317 && y >= 1)
					EXPECT_NEAR(rawFrame[(size_t)(239 - y) * 952 + x * 3 + 2 - c], run.grabs[i][c], k.tolerance)
					    << "raw";
			}
		}
		for (size_t row = 0; row < 239; row++)
			ASSERT_EQ(rawFrame[row * 952 + 951], 0) << "row " << row;
	}
}

// A render size letterboxed in the window (r_renderScale 2, 640 x 240 in 320 x 240: bars
// above and below) and supersampled: the screenshot has the render size, and the whole
// frame reaches it, not only the window's letterbox rectangle. The host's view covers the
// doubled frame's top left quarter, so the capture's top left 160 x 120.
TEST(RenderHostCapture, AnOpenGLLetterboxedSupersampledScreenshotHoldsTheWholeRenderSize) {
	const HostRun run =
	    RunHost("opengl",
	            std::string("register\nworld maps/arena.bsp\n") + ARENA_VIEW + "frame\ncmd screenshot silent\n" +
	                ARENA_VIEW + "frame\nshutdown 2\n",
	            {"r_renderScale", "2", "r_renderWidth", "640", "r_renderHeight", "240", "r_ext_supersample", "1",
	             "r_ignoreGLErrors", "0"});
	ExpectClean(run);
	const std::vector<byte> tga = ReadFile(run.home + "/base/screenshots/arena.tga");
	ASSERT_EQ(tga.size(), 18u + 640 * 240 * 3) << run.result.output;
	auto sum = [&](int x, int y) {
		const size_t at = 18 + ((size_t)(239 - y) * 640 + x) * 3;
		return tga[at] + tga[at + 1] + tga[at + 2];
	};
	for (const auto &[x, y] : std::vector<std::pair<int, int>>{{20, 20}, {40, 60}, {100, 100}})
		EXPECT_GT(sum(x, y), 60) << "the view at " << x << " " << y;
	EXPECT_EQ(sum(300, 200), 0) << "beyond the view";
}

}  // namespace
}  // namespace rtest
