// renderhost end to end under the test's Xvfb display: each library starts, draws a frame
// and shuts down in a small window; with the null library the picture is read back from
// the X server and the executed list is dumped; with the Vulkan library the bare clear loop
// presents through its swapchain.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "program_runner.h"
#include "renderer_fixture.h"

namespace rtest {
namespace {

lftest::ProgramResult RunHost(const char *renderer, const std::string &input,
                              const std::vector<std::string> &extraArgs = {},
                              const std::vector<std::string> &extraEnv = {}) {
	std::vector<std::string> env = {
		"LF_VK_VALIDATION=1",
		"LIBGL_ALWAYS_SOFTWARE=1",
		"SDL_VIDEODRIVER=x11",
		"VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json",
		"XDG_RUNTIME_DIR=" + lftest::MakeTempDir("renderhost-run"),
		std::string("LSAN_OPTIONS=suppressions=") + LF_SOURCE_DIR + "/tests/platform/sdl/lsan.supp:print_suppressions=0",
	};
	env.insert(env.end(), extraEnv.begin(), extraEnv.end());
	std::vector<std::string> args = {"--renderer", renderer, "+set", "r_mode", "0"};
	args.insert(args.end(), extraArgs.begin(), extraArgs.end());
	return lftest::RunProgram("renderhost", args, env, input, 120);
}

// An output line against an expected one; an expected line ending in " *" matches any line
// that begins with the rest (the frame's timings, say).
bool Matches(const std::string &line, const std::string &expected) {
	if (expected.size() >= 2 && !expected.compare(expected.size() - 2, 2, " *"))
		return !line.compare(0, expected.size() - 1, expected, 0, expected.size() - 1);
	return line == expected;
}

// True when the output holds these lines in this order (others may come between).
bool HasLinesInOrder(const std::string &output, const std::vector<std::string> &lines) {
	std::istringstream in(output);
	size_t next = 0;
	for (std::string l; next < lines.size() && std::getline(in, l);) {
		if (Matches(l, lines[next]))
			next++;
	}
	return next == lines.size();
}

bool HasLine(const std::string &output, const std::string &line) {
	std::istringstream in(output);
	for (std::string l; std::getline(in, l);) {
		if (Matches(l, line))
			return true;
	}
	return false;
}

TEST(RenderHost, NullLibraryPaintsThroughTheWindowSurface) {
	const lftest::ProgramResult r = RunHost("null",
	                                        "register\n"
	                                        "color 1 0 0 1\n"
	                                        "pic *white 0 0 160 240 0 0 1 1\n"
	                                        "frame\n"
	                                        "grab 10 10\n"
	                                        "grab 159 239\n"
	                                        "grab 160 120\n"
	                                        "grab 310 230\n"
	                                        "dumpcmds\n"
	                                        "shutdown 2\n");
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_TRUE(HasLine(r.output, "registered 320 240")) << r.output;
	// Red on the left half, black on the right; the list as it was executed.
	EXPECT_TRUE(HasLinesInOrder(r.output, {"frame *", "255 0 0", "255 0 0", "0 0 0", "0 0 0", "cmds 5",
	                                       "1 24 color 1 0 0 1", "2 48 pic 0 0 160 240 0 0 1 1", "4 8 buffer 0",
	                                       "5 8", "0 4", "shutdown 2"}))
	    << r.output;
}

// A scene without a world: five sprites ahead of the camera and three behind it, drawn into
// the right half; the null library paints a view grey by its surface count.
TEST(RenderHost, NullLibraryPaintsAViewByItsSurfaces) {
	const std::string sprites =
	    "entity 2 100 0 0 4\n"
	    "entity 2 -100 0 0 4\n"
	    "entity 2 100 30 0 4\n"
	    "entity 2 -50 10 0 4\n"
	    "entity 2 100 -30 10 4\n"
	    "entity 2 100 0 -40 4\n"
	    "entity 2 -200 0 5 4\n"
	    "entity 2 100 20 20 4\n"
	    "view 160 0 160 240 90 90 1\n"
	    "frame\n";
	const lftest::ProgramResult r = RunHost("null", "register\n" + sprites +
	                                                    "grab 200 120\n"
	                                                    "grab 319 0\n"
	                                                    "grab 159 120\n"
	                                                    "grab 10 230\n"
	                                                    "dumpcmds\n"
	                                                    "cmd set r_noCull 1\n" +
	                                                    sprites + "grab 200 120\n");
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	// The five sprites ahead, by entity number: ascending keys.
	EXPECT_TRUE(HasLinesInOrder(r.output, {"frame *", "5 5 5", "5 5 5", "0 0 0", "0 0 0", "cmds 4",
	                                       "3 1040 view 5 surfaces 160 0 160 240 keys 00000000 00000080 "
	                                       "00000100 00000140 000001c0",
	                                       "4 8 buffer 0", "5 8", "0 4", "frame *", "8 8 8"}))
	    << r.output;
}

// The three numbers of a "R G B" answer line; empty for any other line.
std::vector<int> Colour(const std::string &line) {
	static const std::regex rgb("^([0-9]+) ([0-9]+) ([0-9]+)$");
	std::smatch m;
	if (!std::regex_match(line, m, rgb))
		return {};
	return {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
}

// Every "R G B" answer of the output, in order.
std::vector<std::vector<int>> Colours(const std::string &output) {
	std::vector<std::vector<int>> colours;
	std::istringstream in(output);
	for (std::string line; std::getline(in, line);) {
		if (!Colour(line).empty())
			colours.push_back(Colour(line));
	}
	return colours;
}

// Pictures of generated images, one per quarter of the window, painted by the null library
// with each image's mean colour: PNG with a palette and tRNS, 16-bit grey, Adam7; TGA run
// length; BMP 16-bit; PCX; JPEG through renderhost's import slot 40; and a JPEG name whose
// file is a TGA. The arena's textures come from pak0.pk3; a damaged JPEG is refused.
TEST(RenderHost, PicturesOfEveryImageFormatShowTheirMeanColour) {
	const std::string home = lftest::MakeTempDir("renderhost-images");
	const std::string pics = home + "/base/pics";
	std::filesystem::create_directories(pics);
	const std::string tool = "python3 '" + std::string(LF_SOURCE_DIR) + "/tools/make_image.py' ";
	{
		std::ofstream batch(home + "/images.txt");
		batch << pics << "/pal.png --color-type 3 --size 16x16 --checker 200,40,40:40,200,120,128:4\n";
		batch << pics << "/grey16.png --color-type 0 --depth 16 --size 16x16 --checker 60,60,60:180,180,180:2\n";
		batch << pics << "/adam7.png --interlace --size 16x16 --checker 10,100,250:90,180,30:1\n";
		batch << pics << "/rle.tga --type 10 --size 16x16 --checker 255,128,0:0,128,255:8\n";
		batch << pics << "/b16.bmp --bits 16 --size 16x16 --checker 200,40,40:40,200,120:4\n";
		batch << pics << "/p.pcx --size 16x16 --checker 16,32,64:240,224,192:4\n";
		batch << pics << "/solid.ppm --size 16x16 --solid 180,90,30\n";
		batch << pics << "/e.tga --size 8x8 --solid 30,60,90\n";
	}
	ASSERT_EQ(system((tool + "--batch '" + home + "/images.txt'").c_str()), 0);
	// A JPEG of the picture, and one cut short inside its header.
	for (const char *out : {"solid.jpg --quality 95", "cut.jpg --truncate 20"}) {
		const std::string cmd = std::string(LF_RUNTIME_DIR) + "/../tools/make_jpeg '" + pics + "/solid.ppm' " + pics + "/" + out;
		ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
	}

	const struct {
		const char *image;
		std::vector<int> mean;
	} frames[2][4] = {
		{{"pics/pal.png", {120, 120, 80}}, {"pics/grey16.png", {120, 120, 120}},
		 {"pics/adam7.png", {50, 140, 140}}, {"pics/rle.tga", {128, 128, 128}}},
		{{"pics/b16.bmp", {120, 120, 80}}, {"pics/p.pcx", {128, 128, 128}}, {"pics/solid.jpg", {180, 90, 30}},
		 {"pics/e.jpg", {30, 60, 90}}},
	};
	std::string input = "register\n";
	for (const auto &frame : frames) {
		for (int q = 0; q < 4; q++) {
			input += "pic " + std::string(frame[q].image) + " " + std::to_string(q % 2 * 160) + " " +
			         std::to_string(q / 2 * 120) + " 160 120 0 0 1 1\n";
		}
		input += "frame\n";
		for (int q = 0; q < 4; q++)
			input += "grab " + std::to_string(q % 2 * 160 + 80) + " " + std::to_string(q / 2 * 120 + 60) + "\n";
	}
	input += "pic textures/lf/c1_s0 0 0 1 1 0 0 1 1\npic textures/lf/c8000_s0 0 0 1 1 0 0 1 1\n";
	input += "pic pics/cut.jpg 0 0 1 1 0 0 1 1\ncmd listImages\n";
	input += "shutdown 2\n";
	const lftest::ProgramResult r = RunHost("null", input, {"+set", "fs_homePath", home});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;

	std::vector<std::vector<int>> grabs;
	std::istringstream out(r.output);
	bool afterFrame = false;
	for (std::string line; std::getline(out, line);) {
		if (line.rfind("frame ", 0) == 0)
			afterFrame = true;
		else if (afterFrame && !Colour(line).empty())
			grabs.push_back(Colour(line));
	}
	ASSERT_EQ(grabs.size(), 8u) << r.output;
	for (int i = 0; i < 8; i++) {
		SCOPED_TRACE(frames[i / 4][i % 4].image);
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(grabs[i][c], frames[i / 4][i % 4].mean[c], 2) << r.output;
	}
	// The JPEG name found its TGA; the arena's textures load from the sample archive.
	// The walls' shader is the script's, whose texture stage names the file itself.
	for (const char *listed : {"pics/e.jpg => ", " textures/lf/c1_s0.jpg\n", "textures/lf/c8000_s0 => "})
		EXPECT_NE(r.output.find(listed), std::string::npos) << listed << r.output;
	for (const char *file : {"e.tga\n", "c1_s0.jpg\n", "c8000_s0.tga\n"})
		EXPECT_NE(r.output.find(file), std::string::npos) << file << r.output;
	// The damaged JPEG: the library's message, then no picture (the default shader).
	EXPECT_NE(r.output.find("Error: "), std::string::npos) << r.output;
	EXPECT_NE(r.output.find(", loading file pics/cut.jpg\n"), std::string::npos) << r.output;
	EXPECT_EQ(r.output.find("pics/cut.jpg =>"), std::string::npos) << r.output;
}

// The arena's menu shader from the sample archive: two generated images blended, tinted by
// a constant colour. The null library paints its first image's colour times the constant.
TEST(RenderHost, TheMenuShaderIsPaintedFromItsScript) {
	// Every shader of the sample scripts builds without a warning.
	const char *const sample[] = {"textures/lf/c1_s0",  "textures/lf/floor",  "textures/lf/decal",
	                              "textures/lf/sky",    "textures/lf/fog",    "textures/lf/mirror",
	                              "textures/lf/marker", "textures/lf/glass",  "console/lf/background"};
	std::string shaders;
	for (const char *name : sample)
		shaders += "shader " + std::string(name) + "\n";
	const lftest::ProgramResult r = RunHost("null",
	                                        "register\n" + shaders +
	                                        "color 1 1 1 1\n"
	                                        "pic menu/lf/background 0 0 160 240 0 0 1 1\n"
	                                        "frame\n"
	                                        "grab 80 120\n"
	                                        "grab 240 120\n"
	                                        "cmd listShaders\n"
	                                        "shutdown 2\n");
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	// ui/lf/menu_back.tga is 200 160 120 (sample/shader_images.txt); rgbGen const ( 1 0.5 0.25 )
	// keeps 255 127 63.
	const int image[3] = {200, 160, 120}, constant[3] = {255, 127, 63};
	const std::vector<std::vector<int>> grabs = Colours(r.output);
	ASSERT_EQ(grabs.size(), 2u) << r.output;
	for (int c = 0; c < 3; c++) {
		EXPECT_NEAR(grabs[0][c], image[c] * constant[c] / 255.0, 1) << c << r.output;
		EXPECT_EQ(grabs[1][c], 0) << c << r.output;
	}
	for (const char *name : sample) {
		static const std::regex handle("^shader ([^ ]+) ([0-9]+)$");
		std::istringstream in(r.output);
		int found = 0;
		for (std::string l; std::getline(in, l);) {
			std::smatch m;
			if (std::regex_match(l, m, handle) && m[1] == name)
				found = std::stoi(m[2]);
		}
		EXPECT_GT(found, 0) << name << r.output;
	}
	EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
	// One pass of both images, from the script; the flare shader of the archive too.
	EXPECT_TRUE(HasLine(r.output, "1   MT(x) E gen : menu/lf/background")) << r.output;
	EXPECT_TRUE(HasLine(r.output, "1         E gen : flareShader")) << r.output;
}

// The positions of the shaders in sort order, from "listShaders 1".
std::map<int, std::string> SortedShaders(const std::string &output) {
	std::map<int, std::string> byPosition;
	std::istringstream in(output);
	static const std::regex row("^[0-9]+ .* : ([^ ]+)( \\(DEFAULTED\\))?$");
	for (std::string l; std::getline(in, l);) {
		std::smatch m;
		if (std::regex_match(l, m, row))
			byPosition[(int)byPosition.size()] = m[1];
	}
	return byPosition;
}

// Between the two scenes of one frame a sky shader registers: it sorts before the
// shaders the first view's surfaces were queued with, which move up a place. The first
// view's keys are renumbered with them, so every key still decodes to its entity's shader.
TEST(RenderHost, AShaderRegisteredBetweenTwoScenesKeepsTheFirstViewsKeys) {
	const std::string sprites =
	    "entity 2 100 0 0 4 textures/lf/decal\n"
	    "entity 2 100 20 0 4 textures/lf/marker\n"
	    "entity 2 100 -20 0 4 console/lf/background\n";
	const lftest::ProgramResult r = RunHost("null", "register\n" + sprites +
	                                                    "view 0 0 160 240 90 90 1\n"
	                                                    "shader textures/lf/sky\n" +
	                                                    sprites +
	                                                    "entity 2 100 0 20 4 textures/lf/sky\n"
	                                                    "view 160 0 160 240 90 90 1\n"
	                                                    "frame\n"
	                                                    "dumpcmds\n"
	                                                    "cmd listShaders 1\n");
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	const std::map<int, std::string> sorted = SortedShaders(r.output);
	ASSERT_FALSE(sorted.empty()) << r.output;
	EXPECT_EQ(sorted.begin()->second, "textures/lf/sky") << r.output;

	// Each view's keys: the shader field names the shader of the key's entity.
	static const std::regex view("^3 1040 view ([0-9]+) surfaces .* keys((?: [0-9a-f]{8})*)$");
	const char *const entityShaders[4] = {"textures/lf/decal", "textures/lf/marker", "console/lf/background",
	                                      "textures/lf/sky"};
	std::istringstream in(r.output);
	int views = 0;
	for (std::string l; std::getline(in, l);) {
		std::smatch m;
		if (!std::regex_match(l, m, view))
			continue;
		views++;
		SCOPED_TRACE(l);
		std::istringstream keys(m[2]);
		int count = 0;
		for (std::string k; keys >> k; count++) {
			const unsigned key = (unsigned)std::stoul(k, nullptr, 16);
			const int entity = (int)(key >> 6 & 4095);
			ASSERT_LT(entity, 4);
			const auto shader = sorted.find((int)(key >> 18));
			ASSERT_NE(shader, sorted.end());
			EXPECT_EQ(shader->second, entityShaders[entity]);
		}
		EXPECT_EQ(count, std::stoi(m[1]));
		EXPECT_EQ(count, views == 1 ? 3 : 4);
	}
	EXPECT_EQ(views, 2) << r.output;
}

TEST(RenderHost, EveryLibraryStartsDrawsAFrameAndShutsDown) {
	for (const char *renderer : {"vulkan", "opengl", "null"}) {
		const lftest::ProgramResult r = RunHost(renderer,
		                                        "register\n"
		                                        "frame\n"
		                                        "shutdown 0\n"
		                                        "register\n"
		                                        "cmd gfxInfo\n"
		                                        "frame\n"
		                                        "shutdown 2\n");
		ASSERT_FALSE(r.timedOut) << renderer << r.output;
		EXPECT_EQ(r.exitCode, 0) << renderer << r.output;
		EXPECT_TRUE(HasLine(r.output, "registered 320 240")) << renderer << r.output;
		EXPECT_TRUE(HasLine(r.output, "frame *")) << renderer << r.output;
		EXPECT_NE(r.output.find("MODE: 0, 320 x 240 windowed hz:N/A"), std::string::npos) << renderer << r.output;
		EXPECT_TRUE(HasLine(r.output, "shutdown 2")) << renderer << r.output;
		EXPECT_EQ(r.output.find("validation error"), std::string::npos) << renderer << r.output;
	}
}

void ExpectColours(const std::string &output, const std::vector<std::vector<int>> &expected, int tolerance = 2) {
	const std::vector<std::vector<int>> got = Colours(output);
	ASSERT_EQ(got.size(), expected.size()) << output;
	for (size_t i = 0; i < got.size(); i++) {
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(got[i][c], expected[i][c], tolerance) << "grab " << i << " channel " << c << "\n" << output;
	}
}

// The picture colour times a generated checker image over the left half; on the right the
// sample scripts' alpha-blended decal shader (rgbGen vertex) over a plain picture; a
// minimised window shows no new frame; two map changes draw again. With 16-bit textures
// the images reach the device packed (the checker's colours are ones the packed format
// holds exactly; the decal's are rounded to 4 bits a channel).
TEST(RenderHost, VulkanLibraryDrawsPicturesOfImages) {
	const std::string home = lftest::MakeTempDir("renderhost-vk-pictures");
	const std::string pics = home + "/base/pics";
	std::filesystem::create_directories(pics);
	const std::string tool = "python3 '" + std::string(LF_SOURCE_DIR) + "/tools/make_image.py' ";
	ASSERT_EQ(system((tool + "'" + pics + "/checker.png' --size 16x16 --checker 255,0,255:0,255,255:4").c_str()), 0);
	const std::string pictures =
	    "color 1 1 0 1\n"
	    "pic pics/checker 0 0 160 240 0 0 1 1\n"
	    "color 0.2 0.4 0.6 1\n"
	    "pic *white 160 0 160 240 0 0 1 1\n"
	    "color 1 1 1 1\n"
	    "pic textures/lf/decal 160 0 160 240 0 0 1 1\n"
	    "frame\n"
	    "grab 20 30\n"
	    "grab 60 30\n"
	    "grab 20 90\n"
	    "grab 240 120\n";
	const std::string input = "register\n" + pictures +
	                          // Minimised: the list is not drawn and the window keeps the last frame.
	                          "minimize 1\n"
	                          "color 0 0 1 1\n"
	                          "pic *white 0 0 320 240 0 0 1 1\n"
	                          "frame\n"
	                          "grab 20 30\n"
	                          "minimize 0\n"
	                          "cmd r_textureMode GL_NEAREST\n"
	                          "shutdown 0\n"
	                          "register\n" +
	                          pictures + "shutdown 0\nregister\n" + pictures + "shutdown 2\n";
	// Checker squares of 40 x 60 pixels: magenta and cyan times yellow; the decal's texel
	// (200 40 30, alpha 160: sample/shader_images.txt) at its alpha over (51, 102, 153).
	auto expected = [](bool packed) {
		auto texel = [packed](int v) { return packed ? (int)(v * 15 / 255.0f + 0.5f) * 17 : v; };
		const float a = texel(160) / 255.0f;
		const int decal[3] = {texel(200), texel(40), texel(30)}, under[3] = {51, 102, 153};
		std::vector<int> blended;
		for (int c = 0; c < 3; c++)
			blended.push_back((int)(decal[c] * a + under[c] * (1 - a) + 0.5f));
		return std::vector<std::vector<int>>{{255, 0, 0}, {0, 255, 0}, {0, 255, 0}, blended};
	};
	for (const char *bits : {"32", "16"}) {
		SCOPED_TRACE(bits);
		const lftest::ProgramResult r = RunHost("vulkan", input,
		                                        {"+set", "fs_homePath", home, "+set", "r_fbo", "0", "+set",
		                                         "r_overBrightBits", "0", "+set", "r_textureBits", bits});
		ASSERT_FALSE(r.timedOut) << r.output;
		EXPECT_EQ(r.exitCode, 0) << r.output;
		const std::vector<std::vector<int>> frame = expected(bits[0] == '1');
		std::vector<std::vector<int>> all = frame;
		all.push_back(frame[0]);  // the minimised frame changed nothing
		for (int map = 0; map < 2; map++)
			all.insert(all.end(), frame.begin(), frame.end());
		ExpectColours(r.output, all);
		EXPECT_TRUE(HasLine(r.output, "minimized 1")) << r.output;
		EXPECT_EQ(r.output.find("validation error"), std::string::npos) << r.output;
		EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
	}
}

// The OpenGL library on llvmpipe: red over the left half, a generated checker on the right;
// after a shutdown with code 2 the Vulkan library, loaded in the same process, draws the
// same frame. The start-up report shows the driver and the extensions in use.
TEST(RenderHost, OpenGLLibraryDrawsPicturesAndTheVulkanLibraryFollowsInTheSameProcess) {
	const std::string home = lftest::MakeTempDir("renderhost-gl-pictures");
	const std::string pics = home + "/base/pics";
	std::filesystem::create_directories(pics);
	const std::string tool = "python3 '" + std::string(LF_SOURCE_DIR) + "/tools/make_image.py' ";
	ASSERT_EQ(system((tool + "'" + pics + "/checker.png' --size 16x16 --checker 255,0,255:0,255,255:4").c_str()), 0);
	const std::string pictures =
	    "register\n"
	    "color 1 0 0 1\n"
	    "pic *white 0 0 160 240 0 0 1 1\n"
	    "color 1 1 1 1\n"
	    "pic pics/checker 160 0 160 240 0 0 1 1\n"
	    "frame\n"
	    "grab 20 30\n"
	    "grab 180 30\n"
	    "grab 220 30\n"
	    "grab 180 90\n"
	    "shutdown 2\n";
	const lftest::ProgramResult r =
	    RunHost("opengl", pictures + "renderer vulkan\n" + pictures,
	            {"+set", "fs_homePath", home, "+set", "r_fbo", "0", "+set", "r_overBrightBits", "0", "+set", "verbose", "8"});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	const std::vector<std::vector<int>> frame = {{255, 0, 0}, {255, 0, 255}, {0, 255, 255}, {0, 255, 255}};
	std::vector<std::vector<int>> both = frame;
	both.insert(both.end(), frame.begin(), frame.end());
	ExpectColours(r.output, both);
	EXPECT_TRUE(HasLinesInOrder(r.output, {"Initializing OpenGL extensions...", "...using GL_EXT_texture_edge_clamp",
	                                       "...using GL_ARB_multitexture", "...using ARB vertex/fragment programs",
	                                       "...using ARB vertex buffer objects", "GL_RENDERER: llvmpipe *",
	                                       "GL_MAX_TEXTURE_SIZE: 2048", "multitexture: enabled", "shutdown 2",
	                                       "renderer vulkan", "VK_RENDERER: *", "shutdown 2"}))
	    << r.output;
	EXPECT_EQ(r.output.find("validation error"), std::string::npos) << r.output;
	EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
}

// The same driver behind a reduced version and extension string (Mesa's overrides): the
// fall-back paths draw the same pictures on one texture unit. With the hardware ramp
// ignored, the gamma table reaches the texels of mipmapped pictures (64 becomes 128 for
// r_gamma 2), while pictures without mip levels keep their bytes.
TEST(RenderHost, OpenGLFallBacksAndSoftwareGamma) {
	const std::string home = lftest::MakeTempDir("renderhost-gl-fallback");
	const std::string pics = home + "/base/pics";
	std::filesystem::create_directories(pics);
	const std::string tool = "python3 '" + std::string(LF_SOURCE_DIR) + "/tools/make_image.py' ";
	ASSERT_EQ(system((tool + "'" + pics + "/grey.png' --size 8x8 --solid 64,64,64").c_str()), 0);
	const lftest::ProgramResult r =
	    RunHost("opengl",
	            "register\n"
	            "color 1 1 1 1\n"
	            "pic pics/grey 0 0 160 240 0 0 1 1\n"
	            "color 0.25 0.25 0.25 1\n"
	            "pic *white 160 0 160 240 0 0 1 1\n"
	            "frame\n"
	            "grab 20 30\n"
	            "grab 200 30\n"
	            "cmd gfxInfo\n"
	            "shutdown 2\n",
	            {"+set", "fs_homePath", home, "+set", "r_fbo", "0", "+set", "r_overBrightBits", "0", "+set",
	             "r_ignoreHWGamma", "1", "+set", "r_gamma", "2", "+set", "verbose", "8"},
	            {"MESA_GL_VERSION_OVERRIDE=1.3", "MESA_EXTENSION_OVERRIDE=-GL_ARB_multitexture"});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	ExpectColours(r.output, {{128, 128, 128}, {63, 63, 63}});
	EXPECT_TRUE(HasLinesInOrder(r.output, {"...GL_ARB_multitexture not found", "GL_VERSION: 1.3 *",
	                                       "multitexture: disabled", "GAMMA: software w/ 0 overbright bits"}))
	    << r.output;
	EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
}

// The arena through the OpenGL library drawn into framebuffer records (here with the
// multisampled buffer, which llvmpipe takes at 4 samples, not 8 or 6) reads back as drawn
// straight into the window; the present's gamma program then raises a wall and the floor
// by the gamma curve.
TEST(RenderHost, TheOpenGLFramebufferRecordsShowTheFrameThroughTheGammaProgram) {
	const std::string view = "view 0 0 320 240 90 73.74 0 64 64 32 0\nframe\ngrab 140 113\ngrab 142 191\n";
	const std::string script = "register\nworld maps/arena.bsp\n" + view + "cmd set r_gamma 1.5\n" + view + "shutdown 2\n";
	const std::vector<std::string> common = {"+set", "r_overBrightBits", "0", "+set", "r_mapOverBrightBits", "0",
	                                         "+set", "r_hdr", "0", "+set", "verbose", "8"};
	std::vector<std::vector<int>> grabs[2];
	for (int fbo : {0, 1}) {
		SCOPED_TRACE(fbo ? "records" : "window");
		std::vector<std::string> args = common;
		args.insert(args.end(), {"+set", "r_fbo", std::to_string(fbo), "+set", "r_ext_multisample", "8"});
		const lftest::ProgramResult r = RunHost("opengl", script, args);
		ASSERT_FALSE(r.timedOut) << r.output;
		EXPECT_EQ(r.exitCode, 0) << r.output;
		EXPECT_EQ(HasLinesInOrder(r.output, {"...8x MSAA is not available", "...6x MSAA is not available",
		                                     "...using 4x MSAA", "...using GL_RGBA8 *"}),
		          fbo == 1)
		    << r.output;
		grabs[fbo] = Colours(r.output);
		ASSERT_EQ(grabs[fbo].size(), 4u) << r.output;
	}
	for (int g = 0; g < 2; g++) {
		for (int c = 0; c < 3; c++) {
			const int seen = grabs[0][g][c];
			EXPECT_NEAR(grabs[1][g][c], seen, 2) << "grab " << g;
			EXPECT_NEAR(grabs[0][2 + g][c], seen, 0) << "the window's own frame has no gamma pass";
			EXPECT_NEAR(grabs[1][2 + g][c], 255 * std::pow(seen / 255.0, 1 / 1.5), 3) << "grab " << g;
		}
	}
}

// Grabs over the window: every dx pixels from x0 in rows every dy pixels from y0.
std::string GrabGrid(int x0, int dx, int y0, int dy) {
	std::string grabs;
	for (int y = y0; y < 240; y += dy) {
		for (int x = x0; x < 320; x += dx)
			grabs += "grab " + std::to_string(x) + " " + std::to_string(y) + "\n";
	}
	return grabs;
}

// Runs a script through the OpenGL library with r_vbo 1 and 0: the buffer's build line only
// with 1, no program text refused, and each of the grabs alike within the tolerance.
void ExpectStaticBufferMatchesStreamed(const std::string &script, const std::vector<std::string> &args,
                                       const char *foundLine, size_t grabs, int tolerance) {
	std::vector<std::vector<int>> frames[2];
	for (int vbo : {1, 0}) {
		SCOPED_TRACE(vbo ? "static buffer" : "streamed");
		std::vector<std::string> all = {"+set", "r_fbo", "0", "+set", "verbose", "8", "+set", "r_vbo", std::to_string(vbo)};
		all.insert(all.end(), args.begin(), args.end());
		const lftest::ProgramResult r = RunHost("opengl", script, all);
		ASSERT_FALSE(r.timedOut) << r.output;
		EXPECT_EQ(r.exitCode, 0) << r.output;
		EXPECT_EQ(HasLine(r.output, foundLine), vbo == 1) << r.output;
		EXPECT_EQ(r.output.find("Compile Error"), std::string::npos) << r.output;
		frames[vbo] = Colours(r.output);
		ASSERT_EQ(frames[vbo].size(), grabs) << r.output;
	}
	for (size_t i = 0; i < frames[0].size(); i++) {
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(frames[1][i][c], frames[0][i][c], tolerance) << "grab " << i;
	}
}

// The arena from the spawn point through the OpenGL library, with the static world buffer
// and without it: only the buffer's build reports its surfaces, and the two frames agree
// pixel for pixel within rounding over a spread of the picture (walls, floor, the far
// room through the doorway).
TEST(RenderHost, TheOpenGLArenaFromTheStaticBufferMatchesTheStreamedOne) {
	const std::string script = "register\nworld maps/arena.bsp\nview 0 0 320 240 90 73.74 0 64 64 32 0\nframe\n" +
	                           GrabGrid(20, 70, 20, 50) + "shutdown 2\n";
	ExpectStaticBufferMatchesStreamed(script, {}, "...found 61 VBO surfaces *", 25, 2);
}

// The stages the static buffer draws through its generated programs, against the same
// map streamed: an environment-mapped floor (its far half fogged), an alpha-tested wall of
// one stage in the fog (fog inside its pass, the alpha test in the program), and a wall of
// two unmerged stages in the fog (the fog-only pass), seen with the eye outside the fog and
// inside it.
TEST(RenderHost, TheOpenGLStaticBuffersProgramsMatchTheStreamedStages) {
	const std::string home = lftest::MakeTempDir("renderhost-vbo-programs");
	const std::string base = home + "/base";
	std::filesystem::create_directories(base + "/maps");
	std::filesystem::create_directories(base + "/scripts");
	std::filesystem::create_directories(base + "/textures/t");
	const std::string tool = "python3 '" + std::string(LF_SOURCE_DIR) + "/tools/";
	{
		std::ofstream batch(home + "/images.txt");
		batch << base << "/textures/t/env.tga --size 32x32 --checker 220,60,40:40,90,230:4\n";
		batch << base << "/textures/t/cut.tga --size 16x16 --checker 240,230,60,255:60,200,90,0:4\n";
		batch << base << "/textures/t/back.tga --size 16x16 --solid 150,150,160\n";
		batch << base << "/textures/t/glow.tga --size 16x16 --checker 20,20,120:120,20,20:2\n";
	}
	ASSERT_EQ(system((tool + "make_image.py' --batch '" + home + "/images.txt'").c_str()), 0);
	std::ofstream(base + "/scripts/t.shader")
	    << "t/env\n{\n\t{\n\t\tmap textures/t/env.tga\n\t\ttcGen environment\n\t}\n}\n"
	       "t/cut\n{\n\tcull none\n\t{\n\t\tmap textures/t/cut.tga\n\t\talphaFunc GE128\n\t\tdepthWrite\n\t}\n}\n"
	       "t/back\n{\n\t{\n\t\tmap textures/t/back.tga\n\t}\n}\n"
	       "t/two\n{\n\t{\n\t\tmap textures/t/back.tga\n\t}\n\t{\n\t\tmap textures/t/glow.tga\n"
	       "\t\tblendfunc blend\n\t\trgbGen vertex\n\t}\n}\n"
	       "t/fog\n{\n\tsurfaceparm fog\n\tsurfaceparm trans\n\tsurfaceparm nonsolid\n\tfogparms ( 0.5 0.6 0.7 ) 600\n}\n";
	const std::string map = "brush -512 -512 -16 160 512 0 shader=t/env\n"
	                        "brush 160 -512 -16 512 512 0 shader=t/env fog=0\n"
	                        "brush 300 -512 0 304 0 160 shader=t/cut fog=0\n"
	                        "brush 300 0 0 316 512 160 shader=t/two fog=0\n"
	                        "brush 480 -512 0 496 512 160 shader=t/back fog=0\n"
	                        "fog 160 -512 0 512 512 200 shader=t/fog\n";
	ASSERT_EQ(system(("printf '" + map + "' | " + tool + "make_map.py' '" + base + "/maps/p.bsp' -").c_str()), 0);

	std::string script = "register\nworld maps/p.bsp\n";
	for (const char *eye : {"0 0 48 0", "200 0 48 0"})
		script += std::string("view 0 0 320 240 90 73.74 0 ") + eye + "\nframe\n" + GrabGrid(10, 30, 20, 25);
	script += "shutdown 2\n";
	ExpectStaticBufferMatchesStreamed(script, {"+set", "fs_homePath", home, "+set", "r_ignoreGLErrors", "0"},
	                                  "...found 30 VBO surfaces *", 2 * 9 * 11, 3);
}

// Bloom through the OpenGL library over the arena's spawn view (its walls below a threshold
// of 0.9) with a white picture on it: r_bloom 2 blooms at the present, over the 2D overlay,
// so the wall beside the picture brightens; r_bloom 1 blooms before the first picture, which
// leaves that wall as it was. The levels halve from 320 x 240 and stop after 5 x 3. The lens
// reflection (r_bloom_reflection 2) lays its coloured quads over the far corner too.
TEST(RenderHost, OpenGLBloomSpreadsBrightPixelsAtItsStage) {
	const std::string script =
	    "register\nworld maps/arena.bsp\nview 0 0 320 240 90 73.74 0 64 64 32 0\ncolor 1 1 1 1\n"
	    "pic *white 150 110 20 20 0 0 1 1\nframe\ngrab 160 120\ngrab 174 120\ngrab 300 220\nshutdown 2\n";
	struct Case {
		const char *bloom, *passes, *reflection, *levels;
	} cases[] = {{"0", "5", "0", nullptr},
	             {"1", "5", "0", "...5 bloom passes"},
	             {"2", "8", "0", "...7 bloom passes"},
	             {"2", "8", "2", "...7 bloom passes"}};
	std::vector<int> beside[4], corner[4];
	for (int i = 0; i < 4; i++) {
		const Case &c = cases[i];
		SCOPED_TRACE(std::string("r_bloom ") + c.bloom);
		const lftest::ProgramResult r =
		    RunHost("opengl", script,
		            {"+set", "r_overBrightBits", "0", "+set", "r_mapOverBrightBits", "0", "+set", "verbose", "8",
		             "+set", "r_bloom", c.bloom, "+set", "r_bloom_passes", c.passes, "+set", "r_bloom_threshold", "0.9", "+set", "r_bloom_reflection", c.reflection});
		ASSERT_FALSE(r.timedOut) << r.output;
		EXPECT_EQ(r.exitCode, 0) << r.output;
		if (c.levels)
			EXPECT_TRUE(HasLinesInOrder(r.output, {c.levels, "...bloom framebuffers created"})) << r.output;
		const std::vector<std::vector<int>> grabs = Colours(r.output);
		ASSERT_EQ(grabs.size(), 3u) << r.output;
		EXPECT_EQ(grabs[0], std::vector<int>({255, 255, 255})) << "the picture";
		beside[i] = grabs[1];
		corner[i] = grabs[2];
	}
	for (int k = 0; k < 3; k++) {
		EXPECT_NEAR(beside[1][k], beside[0][k], 4) << "r_bloom 1 leaves the overlay out";
		EXPECT_GT(beside[2][k], beside[0][k] + 40) << "r_bloom 2 spreads the picture";
		EXPECT_NEAR(corner[2][k], corner[0][k], 4) << "far from the picture";
		EXPECT_GT(corner[3][k], corner[2][k] + 20) << "the lens quads";
	}
}

// The screen map through the OpenGL library on llvmpipe: a picture of a screen-map shader
// over the top right quarter, drawn after the arena's spawn view, shows that view without
// its bottom quarter, shrunk and blurred: the floor in its colour at the picture's foot, a
// row across the wall's checker with the frame's mean but a much smaller spread. After a
// second view (the frame's second scene) the stage shows its own image instead.
TEST(RenderHost, TheOpenGLScreenMapShowsTheFirstViewBlurred) {
	const std::string home = lftest::MakeTempDir("renderhost-gl-screenmap");
	std::filesystem::create_directories(home + "/base/scripts");
	std::ofstream(home + "/base/scripts/screen.shaderx") << "test/screen\n{\n\t{\n\t\tscreenMap textures/lf/glass.tga\n\t}\n}\n";
	const std::string view = "view 0 0 320 240 90 73.74 0 64 64 32 0\n";
	// The picture (160, 0) to (320, 120) samples the map upright: its (160 + u, v) shows the
	// view at (2u, 60 + 1.5v) from the bottom, that is (2u, 1.5v) from the top.
	const std::string pic = "pic test/screen 160 0 160 120 0 1 1 0\n";
	std::string script = "register\nworld maps/arena.bsp\nshader test/screen\n" + view + "frame\n";
	for (int x = 0; x < 240; x += 4)
		script += "grab " + std::to_string(x) + " 60\n";  // the wall's checker in the frame
	script += "grab 200 171\n";                           // the floor
	script += view + pic + "frame\n";
	for (int x = 0; x < 240; x += 4)
		script += "grab " + std::to_string(160 + x / 2) + " 40\n";
	script += "grab 260 114\n" + view + view + pic + "frame\ngrab 240 60\nshutdown 2\n";
	const lftest::ProgramResult r =
	    RunHost("opengl", script,
	            {"+set", "fs_homePath", home, "+set", "r_overBrightBits", "0", "+set", "r_mapOverBrightBits", "0"});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	const std::vector<std::vector<int>> grabs = Colours(r.output);
	constexpr size_t row = 60;
	ASSERT_EQ(grabs.size(), 2 * row + 3) << r.output;
	auto stats = [&](size_t first, int c) {
		double sum = 0, squares = 0;
		for (size_t i = first; i < first + row; i++) {
			sum += grabs[i][c];
			squares += (double)grabs[i][c] * grabs[i][c];
		}
		const double mean = sum / row;
		return std::pair<double, double>(mean, std::sqrt(std::max(0.0, squares / row - mean * mean)));
	};
	for (int c = 0; c < 3; c++) {
		const auto [frameMean, frameSpread] = stats(0, c);
		const auto [mapMean, mapSpread] = stats(row + 1, c);
		EXPECT_GT(frameSpread, 8) << "the checker";
		EXPECT_NEAR(mapMean, frameMean, 8) << "channel " << c;
		EXPECT_LT(mapSpread, frameSpread * 0.6) << "channel " << c << ": blurred";
		EXPECT_NEAR(grabs[2 * row + 1][c], grabs[row][c], 10) << "the floor";
	}
	EXPECT_EQ(grabs[2 * row + 2], std::vector<int>({160, 200, 220})) << "the glass image in the second scene";
}

// The arena through the OpenGL library and then, after a shutdown with code 2, through the
// Vulkan library in the same run: the same views give the same pictures, so the shared front
// end and surface handlers are seen to agree with both back ends. The colours are those of
// the Vulkan arena check below (320 x 240, 90 x 73.74 degrees, no overbright shifts): from the
// spawn point the wall, the floor times its lightmap and the player model at the light
// grid's ambient; the arch of the second room. A white light 20 units before the wall
// brightens the wall's pixel, projected on the vertexes (r_dlightMode 0) and per pixel
// through the light programs (1), by about as much in both libraries; a dim projected light
// multiplies the wall's colour, an additive one adds to it.
TEST(RenderHost, TheArenaThroughBothLibrariesGivesTheSamePicture) {
	const std::string home = lftest::MakeTempDir("renderhost-gl-arena");
	const std::string spawn = "view 0 0 320 240 90 73.74 0 64 64 32 0\n";
	const std::string scene =
	    "register\n"
	    "model models/lf/player.md3\n"
	    "skin models/lf/player.skin\n"
	    "world maps/arena.bsp\n"
	    "modelentity 1 1 160 40 24\n" +
	    spawn + "frame\ngrab 140 113\ngrab 142 191\ngrab 204 124\n" +
	    "view 0 0 320 240 90 73.74 0 310 150 19.5 90\nframe\ngrab 160 120\n" +
	    "cmd set r_dlightMode 0\nlight 236 88 40 150 1 1 1\n" + spawn + "frame\ngrab 140 113\n" +
	    "cmd set r_dlightMode 1\nlight 236 88 40 150 1 1 1\n" + spawn + "frame\ngrab 140 113\n" +
	    // A dim projected light, modulating (destination colour, one) and then additive (one, one).
	    "cmd set r_dlightMode 0\nlight 236 88 40 150 0.25 0.25 0.25\n" + spawn + "frame\ngrab 140 113\n" +
	    "light 236 88 40 150 0.25 0.25 0.25 1\n" + spawn + "frame\ngrab 140 113\n" + "shutdown 2\n";
	const lftest::ProgramResult r =
	    RunHost("opengl", scene + "renderer vulkan\n" + scene,
	            {"+set", "fs_homePath", home, "+set", "r_fbo", "0", "+set", "r_overBrightBits", "0", "+set",
	             "r_mapOverBrightBits", "0", "+set", "r_dlightDesaturate", "0"});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	const std::vector<std::vector<int>> grabs = Colours(r.output);
	constexpr size_t perLibrary = 8;
	ASSERT_EQ(grabs.size(), 2 * perLibrary) << r.output;
	auto times = [](const std::vector<int> &texel, const std::vector<int> &light) {
		std::vector<int> out;
		for (int c = 0; c < 3; c++)
			out.push_back((int)std::lround(texel[c] * light[c] / 255.0));
		return out;
	};
	const int ambient = (int)(40 * 0.6f + 32);
	const std::vector<std::vector<int>> unlit = {
	    {120, 118, 124},                                    // the wall (a JPEG: tolerance)
	    times({96, 88, 80}, {100, 60, 20}),                  // the floor
	    times({90, 110, 160}, {ambient, ambient, ambient}),  // the model
	    times({150, 148, 152}, {64, 64, 64}),                // the arch
	};
	for (int lib = 0; lib < 2; lib++) {
		SCOPED_TRACE(lib == 0 ? "opengl" : "vulkan");
		const std::vector<std::vector<int>> got(grabs.begin() + (long)(lib * perLibrary),
		                                        grabs.begin() + (long)((lib + 1) * perLibrary));
		for (size_t i = 0; i < unlit.size(); i++) {
			for (int c = 0; c < 3; c++)
				EXPECT_NEAR(got[i][c], unlit[i][c], 4) << "grab " << i << " channel " << c;
		}
		for (int c = 0; c < 3; c++) {
			// Each white light at least doubles the wall's grey.
			EXPECT_GE(got[4][c], 2 * got[0][c] - 8) << "r_dlightMode 0";
			EXPECT_GE(got[5][c], 2 * got[0][c] - 8) << "r_dlightMode 1";
			// The dim light multiplies the wall's grey by about 1.25, or adds about 64 to it.
			EXPECT_GT(got[6][c], got[0][c] + 10);
			EXPECT_LT(got[6][c], got[0][c] * 1.3 + 4);
			EXPECT_GT(got[7][c], got[6][c] + 20);
		}
	}
	// The two libraries within a small tolerance of each other, grab by grab.
	for (size_t i = 0; i < perLibrary; i++) {
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(grabs[i][c], grabs[perLibrary + i][c], 8) << "grab " << i << " channel " << c << "\n" << r.output;
	}
	EXPECT_TRUE(HasLinesInOrder(r.output, {"world maps/arena.bsp", "frame *", "renderer vulkan", "world maps/arena.bsp"}))
	    << r.output;
	EXPECT_EQ(r.output.find("Compile Error"), std::string::npos) << r.output;
	EXPECT_EQ(r.output.find("validation error"), std::string::npos) << r.output;
	EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
}

// The light programs are written again from the settings at the end of a frame that changed
// them; at the settings' extremes every text compiles on llvmpipe (no "Compile Error") and
// the per-pixel light still brightens the wall. Below GL 4.0 (Mesa's version override) the
// point light's triangles are culled on the processor first, with the same picture.
TEST(RenderHost, OpenGLProgramsCompileAtTheSettingsExtremes) {
	const std::string home = lftest::MakeTempDir("renderhost-gl-programs");
	const std::string lit = "light 236 88 40 150 1 1 1\nview 0 0 320 240 90 73.74 0 64 64 32 0\nframe\ngrab 140 113\n";
	const std::vector<std::vector<std::pair<const char *, const char *>>> settings = {
	    {{"r_bloom_filter_size", "1"}, {"r_greyScale", "0.5"}, {"r_dlightSpecColor", "0.5"}},
	    {{"r_bloom_filter_size", "20"}, {"r_greyScale", "1"}, {"r_dlightSpecColor", "-0.25"},
	     {"r_bloom_threshold_mode", "2"}, {"r_bloom_modulate", "2"}},
	    {{"r_greyScale", "0"}, {"r_bloom_threshold_mode", "1"}, {"r_bloom_modulate", "1"}, {"r_dlightSpecPower", "32"}},
	};
	std::string script = "register\nworld maps/arena.bsp\nview 0 0 320 240 90 73.74 0 64 64 32 0\nframe\ngrab 140 113\n" + lit;
	for (const auto &set : settings) {
		for (const auto &[name, value] : set)
			script += std::string("cmd set ") + name + " " + value + "\n";
		script += "frame\n" + lit;  // the frame that changed them rebuilds the programs at its end
	}
	script += "shutdown 2\n";
	for (const char *version : {"", "3.3"}) {
		SCOPED_TRACE(*version ? "GL 3.3" : "the driver's own version");
		std::vector<std::string> env;
		if (*version)
			env.push_back(std::string("MESA_GL_VERSION_OVERRIDE=") + version);
		const lftest::ProgramResult r =
		    RunHost("opengl", script,
		            {"+set", "fs_homePath", home, "+set", "r_fbo", "0", "+set", "r_overBrightBits", "0", "+set",
		             "r_mapOverBrightBits", "0", "+set", "r_dlightMode", "1", "+set", "verbose", "8"},
		            env);
		ASSERT_FALSE(r.timedOut) << r.output;
		EXPECT_EQ(r.exitCode, 0) << r.output;
		EXPECT_EQ(r.output.find("Compile Error"), std::string::npos) << r.output;
		EXPECT_TRUE(HasLine(r.output, "...using ARB vertex/fragment programs")) << r.output;
		const std::vector<std::vector<int>> grabs = Colours(r.output);
		ASSERT_EQ(grabs.size(), 2 + settings.size()) << r.output;
		for (size_t i = 1; i < grabs.size(); i++) {
			for (int c = 0; c < 3; c++)
				EXPECT_GE(grabs[i][c], 2 * grabs[0][c] - 8) << "lit grab " << i << " channel " << c;
		}
		if (*version)
			EXPECT_TRUE(HasLine(r.output, "GL_VERSION: 3.3 *")) << r.output;
	}
}

// Bone and IQM models skinned by the Vulkan library, white boxes on a black view: the bone
// model's head rises with bone 1 (z 8..12 in frame 0, 16..18 in frame 1, 12..15 halfway);
// the IQM model's top box turns a quarter about z with "mid" from beside the view axis to
// on it. At each back-lerp from frame 1 to frame 0 the box shows where its bone puts it,
// and the black view where it was in the other frame. A black frame between models wipes
// the window. Then the same over the arena's floor: each model stands on the floor 40
// units ahead of a camera 24 units up, so that every place a box takes in one frame shows
// the floor (one of its two checker cells under the lightmap, or a blend) in the others.
TEST(RenderHost, VulkanLibrarySkinsBoneAndIqmModels) {
	const std::string home = lftest::MakeTempDir("renderhost-vk-bones");
	const std::string tools = "python3 '" + std::string(LF_SOURCE_DIR) + "/tools/";
	std::filesystem::create_directories(home + "/base/models/bones");
	std::filesystem::create_directories(home + "/base/models/iqm");
	std::filesystem::create_directories(home + "/base/m");
	for (const char *n : {"bones/legs", "bones/head", "iqm/base", "iqm/top"})
		ASSERT_EQ(system((tools + "make_image.py' '" + home + "/base/models/" + n + ".tga' --size 4x4 --solid 255,255,255")
		                     .c_str()),
		          0);
	ASSERT_EQ(system((tools + "make_model.py' '" + home + "/base/m/b.mdr' --format mdr").c_str()), 0);
	ASSERT_EQ(system((tools + "make_model.py' '" + home + "/base/m/q.iqm' --format iqm").c_str()), 0);
	struct Probe {
		int x, y;
		bool box[3];  // at back-lerp 0, 0.5, 1
	};
	const Probe mdr[] = {{160, 52, {true, false, false}}, {160, 63, {false, true, false}}, {160, 76, {false, false, true}}};
	const Probe iqm[] = {{160, 76, {true, false, false}}, {148, 75, {false, true, true}}, {144, 80, {false, true, true}}};
	const char *const lerps[] = {"0", "0.5", "1"};
	// The generated ones, and the sample's from its archive.
	std::string input = "register\nmodel m/b.mdr\nmodel m/q.iqm\nmodel models/lf/bones.mdr\nmodel models/lf/joints.iqm\n";
	for (int model = 1; model <= 2; model++) {
		for (const char *bl : lerps) {
			input += "color 0 0 0 1\npic *white 0 0 320 240 0 0 1 1\nframe\n";
			input += "modelentity " + std::to_string(model) + " 0 40 0 0 1 0 " + bl + "\nview 0 0 320 240 90 73.74 1\nframe\n";
			for (const Probe &p : model == 1 ? mdr : iqm)
				input += "grab " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
		}
	}
	// Over the floor the bone model's head takes three places; the IQM top box one place
	// in frame 1 and another at back-lerp 0.5 and 1.
	const std::vector<Probe> floorMdr = {
	    {160, 150, {true, false, false}}, {160, 163, {false, true, false}}, {160, 176, {false, false, true}}};
	const std::vector<Probe> floorIqm = {{164, 176, {true, false, false}}, {140, 180, {false, true, true}}};
	input += "world maps/arena.bsp\n";
	for (int model = 1; model <= 2; model++) {
		for (const char *bl : lerps) {
			input += "modelentity " + std::to_string(model) + " 0 56 64 0 1 0 " + bl +
			         "\nview 0 0 320 240 90 73.74 0 16 64 24 0\nframe\n";
			for (const Probe &p : model == 1 ? floorMdr : floorIqm)
				input += "grab " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
		}
	}
	const lftest::ProgramResult r =
	    RunHost("vulkan", input,
	            {"+set", "fs_homePath", home, "+set", "r_fbo", "0", "+set", "r_overBrightBits", "0", "+set",
	             "r_mapOverBrightBits", "0"});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_TRUE(HasLinesInOrder(r.output, {"model m/b.mdr 1", "model m/q.iqm 2", "model models/lf/bones.mdr 3",
	                                       "model models/lf/joints.iqm 4"}))
	    << r.output;
	const std::vector<std::vector<int>> grabs = Colours(r.output);
	ASSERT_EQ(grabs.size(), 33u) << r.output;
	for (int i = 0; i < 18; i++) {
		const Probe &p = i < 9 ? mdr[i % 3] : iqm[i % 3];
		const int lerp = i / 3 % 3;
		SCOPED_TRACE(testing::Message() << (i < 9 ? "bone model" : "IQM model") << " back-lerp " << lerps[lerp] << " at "
		                                << p.x << "," << p.y);
		for (int c = 0; c < 3; c++) {
			if (p.box[lerp])
				EXPECT_GE(grabs[i][c], 64) << r.output;
			else
				EXPECT_EQ(grabs[i][c], 0) << r.output;
		}
	}
	// The floor's cells, (96 88 80) and (132 120 104) times the lightmap's (100 60 20).
	const int floorLow[3] = {38, 21, 6}, floorHigh[3] = {52, 28, 8};
	for (int i = 18; i < 33; i++) {
		const bool bone = i < 27;
		const Probe &p = bone ? floorMdr[(i - 18) % 3] : floorIqm[(i - 27) % 2];
		const int lerp = bone ? (i - 18) / 3 : (i - 27) / 2;
		SCOPED_TRACE(testing::Message() << "over the floor: " << (bone ? "bone model" : "IQM model") << " back-lerp "
		                                << lerps[lerp] << " at " << p.x << "," << p.y);
		for (int c = 0; c < 3; c++) {
			if (p.box[lerp]) {
				EXPECT_GE(grabs[i][c], 64) << r.output;
			} else {
				EXPECT_GE(grabs[i][c], floorLow[c] - 2) << r.output;
				EXPECT_LE(grabs[i][c], floorHigh[c] + 2) << r.output;
			}
		}
	}
	EXPECT_EQ(r.output.find("validation error"), std::string::npos) << r.output;
}

// Cinematic frames through the scratch image: a frame of the same size is uploaded only
// when dirty, one of a new size always; sizes that are not powers of two, or larger than
// the device takes, are refused with a drop error and the host goes on.
TEST(RenderHost, CinematicFramesReachTheWindow) {
	const lftest::ProgramResult r = RunHost("vulkan",
	                                        "register\n"
	                                        "raw 0 0 320 240 64 64 1 0 0 1\n"
	                                        "frame\n"
	                                        "grab 100 100\n"
	                                        "raw 0 0 320 240 64 64 0 1 0 0\n"
	                                        "frame\n"
	                                        "grab 100 100\n"
	                                        "raw 0 0 320 240 64 64 0 1 0 1\n"
	                                        "frame\n"
	                                        "grab 100 100\n"
	                                        "raw 0 0 320 240 32 16 0 0 1 0\n"
	                                        "frame\n"
	                                        "grab 100 100\n"
	                                        "raw 0 0 320 240 256 100 1 1 1 1\n"
	                                        "raw 0 0 320 240 4096 1 1 1 1 1\n"
	                                        "frame\n"
	                                        "shutdown 2\n",
	                                        {"+set", "r_fbo", "0", "+set", "r_overBrightBits", "0"});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	ExpectColours(r.output, {{255, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
	EXPECT_NE(r.output.find("ERROR: RE_StretchRaw(): size not a power of 2: 256 by 100\n"), std::string::npos)
	    << r.output;
	EXPECT_NE(r.output.find("ERROR: RE_UploadCinematic: 4096 by 1 is larger than the maximum texture size 2048\n"),
	          std::string::npos)
	    << r.output;
	EXPECT_TRUE(HasLine(r.output, "shutdown 2")) << r.output;
	EXPECT_EQ(r.output.find("validation error"), std::string::npos) << r.output;
}

// The bare Vulkan frame: the library's swapchain cleared and presented ten times on its
// own device reaches the window, with and without the off-screen path; the validation
// layer finds nothing, leaks at the end included.
TEST(RenderHost, ClearLoopPresentsThroughTheVulkanSwapchain) {
	for (const char *fbo : {"0", "1"}) {
		const lftest::ProgramResult r = RunHost("vulkan",
		                                        "register\n"
		                                        "clearloop 10 0.25 0.5 0.75\n"
		                                        "grab 10 10\n"
		                                        "grab 319 239\n"
		                                        "shutdown 2\n",
		                                        {"+set", "r_fbo", fbo, "+set", "verbose", "8"});
		ASSERT_FALSE(r.timedOut) << fbo << r.output;
		EXPECT_EQ(r.exitCode, 0) << fbo << r.output;
		EXPECT_NE(r.output.find("...selected presentation mode: IMMEDIATE, image count: 3"), std::string::npos)
		    << r.output;
		std::istringstream in(r.output);
		std::vector<std::array<int, 3>> pixels;
		bool looped = false;
		for (std::string l; std::getline(in, l);) {
			std::array<int, 3> p;
			looped |= l.rfind("clearloop 10 ", 0) == 0;
			if (looped && sscanf(l.c_str(), "%d %d %d", &p[0], &p[1], &p[2]) == 3)
				pixels.push_back(p);
		}
		ASSERT_EQ(pixels.size(), 2u) << fbo << r.output;
		for (const auto &p : pixels) {
			EXPECT_NEAR(p[0], 64, 1) << fbo;
			EXPECT_NEAR(p[1], 128, 1) << fbo;
			EXPECT_NEAR(p[2], 191, 1) << fbo;
		}
		EXPECT_EQ(r.output.find("validation error"), std::string::npos) << fbo << r.output;
		EXPECT_TRUE(HasLine(r.output, "shutdown 2")) << r.output;
	}
	// Without a Vulkan device there is nothing to clear.
	const lftest::ProgramResult none = RunHost("null", "clearloop 1 0 0 0\nclearloop x 0 0 0\n");
	EXPECT_TRUE(HasLine(none.output, "error clearloop: no swapchain")) << none.output;
	EXPECT_TRUE(HasLine(none.output, "error usage: clearloop N R G B")) << none.output;
}

// The bare OpenGL frame and the counting layer the OpenGL benchmark reads: ten clears and
// swaps on the library's context reach the window, and the arena's spawn view after them
// looks as it did before (the loop puts back what it changed of the library's state: with
// records, a frame drawn elsewhere would show the last one before the loop, turned away);
// over the frames the counted calls include draws and no whole-value state set again.
TEST(RenderHost, TheOpenGLBareLoopAndTheCountedCalls) {
	const std::string spawn = "view 0 0 320 240 90 73.74 0 64 64 32 0\nframe\ngrab 140 113\ngrab 142 191\n";
	const std::string turned = "view 0 0 320 240 90 73.74 0 64 64 32 90\nframe\n";
	for (const char *fbo : {"0", "1"}) {
		SCOPED_TRACE(std::string("r_fbo ") + fbo);
		const lftest::ProgramResult r = RunHost("opengl",
		                                        "register\nworld maps/arena.bsp\n" + spawn + "glcalls\n" + turned +
		                                            "clearloop 10 0.25 0.5 0.75\ngrab 10 10\n" + spawn +
		                                            "glcalls\nshutdown 2\n",
		                                        {"+set", "r_fbo", fbo}, {"LF_GL_COUNT=1"});
		ASSERT_FALSE(r.timedOut) << r.output;
		EXPECT_EQ(r.exitCode, 0) << r.output;
		const std::vector<std::vector<int>> grabs = Colours(r.output);
		ASSERT_EQ(grabs.size(), 5u) << r.output;
		const int cleared[3] = {64, 128, 191};
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(grabs[2][c], cleared[c], 1) << "the cleared window";
		for (int g = 0; g < 2; g++)
			EXPECT_EQ(grabs[3 + g], grabs[g]) << "after the loop";
		long long calls = 0, draws = 0, state = 0, redundant = -1;
		std::istringstream in(r.output);
		int blocks = 0;
		for (std::string l; std::getline(in, l);) {
			if (sscanf(l.c_str(), "glcalls %lld %lld %lld %lld", &calls, &draws, &state, &redundant) == 4)
				blocks++;
		}
		ASSERT_EQ(blocks, 2) << r.output;
		EXPECT_GT(draws, 4);
		EXPECT_GT(calls, draws + state);
		EXPECT_EQ(redundant, 0) << r.output;
	}
}

// The arena from the sample archive: the world loads, and its first lightmap (the floor's
// solid 100 60 20) drawn through a test shader shows the colour after the overbright
// shift, with the map asking for two bits and for one (the window gives none). A map the
// search path lacks is the loader's drop error; the registration the engine's recovery
// starts afresh takes the next map.
TEST(RenderHost, TheArenaLoadsAndItsLightmapShowsTheShiftedColour) {
	const std::string home = lftest::MakeTempDir("renderhost-world");
	std::filesystem::create_directories(home + "/base/scripts");
	std::ofstream(home + "/base/scripts/test.shader") << "test/lightmap\n{\n\t{\n\t\tmap *lightmap0\n\t}\n}\n";
	const struct {
		const char *bits;
		const char *colour;
	} cases[] = {{"2", "255 153 51"}, {"1", "200 120 40"}};
	for (const auto &c : cases) {
		const lftest::ProgramResult r =
		    RunHost("null",
		            "register\nworld maps/none.bsp\nshutdown 0\nregister\nworld maps/arena.bsp\npic test/lightmap 0 0 160 240 0 0 1 1\n"
		            "frame\ngrab 80 120\nshutdown 2\n",
		            {"+set", "fs_homePath", home, "+set", "r_mergeLightmaps", "0", "+set", "r_mapOverBrightBits", c.bits});
		ASSERT_FALSE(r.timedOut) << r.output;
		EXPECT_EQ(r.exitCode, 0) << r.output;
		EXPECT_NE(r.output.find("RE_LoadWorldMap: maps/none.bsp not found"), std::string::npos) << r.output;
		EXPECT_TRUE(HasLinesInOrder(r.output, {"...loaded 68 faces, 1 meshes, 1 trisurfs, 1 flares", "world maps/arena.bsp",
		                                       "frame *", c.colour}))
		    << r.output;
	}
}

TEST(RenderHost, MalformedCommandsAreAnsweredAndTheHostGoesOn) {
	const lftest::ProgramResult r = RunHost("null",
	                                        "bogus\n"
	                                        "color 1 x 0 1\n"
	                                        "entity 2 100 0 0\n"
	                                        "view 0 0 10 10 90 x 1\n"
	                                        "shader\n"
	                                        "dumpcmds\n"
	                                        "cmd set r_maxPolys -1\n"
	                                        "register\n"
	                                        "cmd set r_maxPolys 8192\n"
	                                        "register\n");
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_TRUE(HasLine(r.output, "error unknown command 'bogus'")) << r.output;
	EXPECT_TRUE(HasLine(r.output, "error usage: color [R G B A]")) << r.output;
	EXPECT_TRUE(HasLine(r.output, "error usage: entity TYPE X Y Z RADIUS [SHADER]")) << r.output;
	EXPECT_TRUE(HasLine(r.output, "error usage: shader NAME")) << r.output;
	EXPECT_TRUE(HasLine(r.output, "error usage: view X Y W H FOVX FOVY FLAGS")) << r.output;
	EXPECT_TRUE(HasLine(r.output, "cmds 0")) << r.output;
	EXPECT_NE(r.output.find("ERROR: R_Init: r_maxPolys -1 is out of range"), std::string::npos) << r.output;
	EXPECT_TRUE(HasLine(r.output, "registered 320 240")) << r.output;
}

// With the arena loaded, the sample player model with its skin in one view of the world,
// beside the same view without it: the null library paints each view by its surface
// count, so the model's two surfaces raise the grey level by 2, and the view's keys carry
// the skin's shaders. Then a glyph of the sample font drawn as a picture shows its glyph
// image's colour. The model is registered before the map, so it takes handle 1.
TEST(RenderHost, TheSamplePlayerModelWithItsSkinInTheArenaAndAGlyphOfTheSampleFont) {
	const lftest::ProgramResult r = RunHost("null",
	                                        "register\n"
	                                        "model models/lf/player.md3\n"
	                                        "skin models/lf/player.skin\n"
	                                        "world maps/arena.bsp\n"
	                                        "modelentity 1 1 100 0 0\n"
	                                        "view 0 0 160 240 90 90 0\n"
	                                        "view 160 0 160 240 90 90 0\n"
	                                        "frame\n"
	                                        "grab 80 120\n"
	                                        "grab 240 120\n"
	                                        "dumpcmds\n"
	                                        "cmd listShaders 1\n"
	                                        "cmd listModels\n"
	                                        "glyph 0 65 0 0 40 40\n"
	                                        "frame\n"
	                                        "grab 20 20\n"
	                                        "grab 100 100\n");
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_TRUE(HasLinesInOrder(r.output, {"model models/lf/player.md3 1", "skin models/lf/player.skin 1",
	                                       "world maps/arena.bsp", "frame *"}))
	    << r.output;
	const std::vector<std::vector<int>> grabs = Colours(r.output);
	ASSERT_EQ(grabs.size(), 4u) << r.output;
	EXPECT_EQ(grabs[0][0] - grabs[1][0], 2) << r.output;
	// Its three levels of detail, each its own file.
	EXPECT_TRUE(std::regex_search(r.output, std::regex("\n +[0-9]+ : \\(3\\) models/lf/player.md3\n"))) << r.output;

	const std::map<int, std::string> sorted = SortedShaders(r.output);
	// The model's surfaces are the keys of entity 0 (the world's are entity 4095).
	static const std::regex view("^3 1040 view ([0-9]+) surfaces 0 0 160 240 keys((?: [0-9a-f]{8})*)$");
	std::vector<std::string> shaders;
	std::istringstream in(r.output);
	for (std::string l; std::getline(in, l);) {
		std::smatch m;
		if (!std::regex_match(l, m, view))
			continue;
		std::istringstream keys(m[2]);
		for (std::string k; keys >> k;) {
			const unsigned key = (unsigned)std::stoul(k, nullptr, 16);
			if ((key >> 6 & 4095) != 0)
				continue;
			const auto shader = sorted.find((int)(key >> 18));
			shaders.push_back(shader == sorted.end() ? "?" : shader->second);
		}
	}
	std::sort(shaders.begin(), shaders.end());
	EXPECT_EQ(shaders, (std::vector<std::string>{"models/lf/body", "models/lf/head"})) << r.output;

	EXPECT_EQ(grabs[2], (std::vector<int>{240, 220, 60})) << r.output;
	EXPECT_EQ(grabs[3], (std::vector<int>{0, 0, 0})) << r.output;
}

// From the spawn point towards the doorway: both rooms' surfaces (the clusters see each
// other; the mirror behind the camera is in the first room's leaf); hiding the second room's area leaves the first room's; r_noVis ignores the
// mask once the leaves are marked again (the mask changes). The null library paints a
// view by its surface count and r_speeds 1 reports the last executed frame's surfaces.
// The second room is in the spawn point's visibility row; the door's leaf has no cluster.
TEST(RenderHost, TheArenaViewFromTheSpawnPointCountsTheVisibleSurfaces) {
	const std::string home = lftest::MakeTempDir("renderhost-view");
	const char *view = "view 0 0 320 240 90 73.74 0 64 64 32 17.7";
	const std::string script = std::string("register\nworld maps/arena.bsp\n") + view + "\nframe\ngrab 160 120\ndumpcmds\n" +
	                           "cmd set r_speeds 1\n" + view + " 1\nframe\ngrab 160 120\nframe\n" +
	                           "cmd set r_speeds 0\ncmd set r_noVis 1\n" + view + " 1 2\nframe\ngrab 160 120\n" +
	                           "pvs 64 64 32 400 128 32\npvs 64 64 32 264 128 32\nshutdown 2\n";
	const lftest::ProgramResult r = RunHost("null", script, {"+set", "fs_homePath", home});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	// The counts include the second room's flare and the mirror and portal faces, and none
	// of the doorway's area-portal brush (it has no drawn faces).
	EXPECT_TRUE(HasLinesInOrder(r.output, {"world maps/arena.bsp", "15 15 15", "3 1040 view 15 surfaces *", "9 9 9",
	                                       "0/9 shaders/surfs *", "17 17 17", "pvs 1", "pvs 0"}))
	    << r.output;
}

// The arena drawn by the Vulkan library and read back from the window (320 x 240, 90 x 73.74
// degrees, so that a pixel is 1/160 of the distance either way). Overbright shifts are off,
// so the colours are the generated textures' (sample/shader_images.txt, tools/make_image.py)
// times the map description's lightmaps (sample/maps/arena.map); each pixel is chosen at
// the middle of a texture cell and of a lightmap cell.
//   First, from (290 20 64) along +y, the sky ceiling of the second room at (342, 113, 128):
//   the sky box's +y side (80, 120, 190) with the cloud layer added over it, no longer the
//   clear colour (r_clear) that was there before the sky was drawn.
//   From the spawn point (64 64 32) along +x, towards the wall between the rooms 192 away:
//   pixel (140, 113) is (256, 88, 40) on the wall, its stone checker's darker cell (column
//   1, row 2) over no lightmap; pixel (142, 191) is (136, 72, 0) on the floor, the floor
//   checker's first colour times the solid lightmap (100, 60, 20); the player model
//   standing at (160 40 24) shows its body texture (90, 110, 160) at (204, 124), lit only
//   by the light grid's ambient 40 x r_ambientScale 0.6 + 32 (its face looks away from the
//   light straight above); the area-portal brush in the doorway is not seen, so pixel
//   (124, 123) passes through the doorway at (256, 107, 29) and shows the second room's
//   east wall 464 away at (528, 168, 23), the wall's darker cell (column 10, row 1), where
//   the brush's own faces drew black (no lightmap, an image-only shader).
//   From (310 150 19.5) in the second room along +y, through the back of the near side of
//   the arch: its inside at (310, 232.5, 19.5), the wall texture's lighter cell times the
//   checker lightmap's dark cell (64).
TEST(RenderHost, TheArenaThroughTheVulkanLibraryShowsItsTexturesLightmapsAndTheModel) {
	const std::string home = lftest::MakeTempDir("renderhost-vk-arena");
	const std::string script =
	    "register\n"
	    "model models/lf/player.md3\n"
	    "skin models/lf/player.skin\n"
	    "world maps/arena.bsp\n"
	    // The host renders a view before its frame begins, so r_clear acts only on frames
	    // without one: these clear every swapchain image, and the sky is looked at first.
	    "frame\nframe\nframe\nframe\nframe\nframe\n"
	    "view 0 0 320 240 90 73.74 0 290 20 64 90\n"
	    "frame\n"
	    "grab 250 10\n"
	    "modelentity 1 1 160 40 24\n"
	    "view 0 0 320 240 90 73.74 0 64 64 32 0\n"
	    "frame\n"
	    "grab 140 113\n"
	    "grab 142 191\n"
	    "grab 204 124\n"
	    "grab 124 123\n"
	    "view 0 0 320 240 90 73.74 0 310 150 19.5 90\n"
	    "frame\n"
	    "grab 160 120\n"
	    "shutdown 2\n";
	const lftest::ProgramResult r =
	    RunHost("vulkan", script,
	            {"+set", "fs_homePath", home, "+set", "r_fbo", "0", "+set", "r_overBrightBits", "0", "+set",
	             "r_mapOverBrightBits", "0", "+set", "r_clear", "1", "+set", "r_clearColor", "0x4080c0"});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_TRUE(HasLinesInOrder(r.output, {"model models/lf/player.md3 1", "world maps/arena.bsp", "frame *"}))
	    << r.output;
	auto times = [](const std::vector<int> &texel, const std::vector<int> &light) {
		std::vector<int> out;
		for (int c = 0; c < 3; c++)
			out.push_back((int)std::lround(texel[c] * light[c] / 255.0));
		return out;
	};
	const int ambient = (int)(40 * 0.6f + 32);
	const std::vector<std::vector<int>> grabs = Colours(r.output);
	ASSERT_EQ(grabs.size(), 6u) << r.output;
	const std::vector<int> skyBox = {80, 120, 190};
	for (int c = 0; c < 3; c++)
		EXPECT_GE(grabs[0][c], skyBox[c] - 4) << "sky channel " << c;  // the clouds only add
	EXPECT_NE(grabs[0], (std::vector<int>{64, 128, 192}));
	ExpectColours(r.output,
	              {
	                  grabs[0],                                          // the sky (above)
	                  {120, 118, 124},                                   // the wall (a JPEG: tolerance)
	                  times({96, 88, 80}, {100, 60, 20}),                 // the floor
	                  times({90, 110, 160}, {ambient, ambient, ambient}),  // the model
	                  {120, 118, 124},                                   // the second room, through the doorway
	                  times({150, 148, 152}, {64, 64, 64}),               // the arch
	              },
	              4);
	EXPECT_EQ(r.output.find("validation error"), std::string::npos) << r.output;
	EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
}

// The entity shapes through the Vulkan library, with no world, from (-100 0 0) along +x
// (a pixel is 1/160 of the distance): a beam, drawn at once with its fixed pipeline around
// the world's origin (its positions are not moved to the entity's), shows red above the
// middle of the window; the axis marker of a model entity without a model draws its blue z
// line at (100, -30.3, -10..6); a rail core and lightning in white at y 40 and 70; rail
// rings are drawn too. Nothing the validation layer objects to. The OpenGL library draws
// the same shapes at once with its fixed state.
TEST(RenderHost, BeamsRailsLightningAndTheAxisMarkerReachTheWindow) {
	const std::string home = lftest::MakeTempDir("renderhost-vk-shapes");
	for (const char *library : {"vulkan", "opengl"}) {
		SCOPED_TRACE(library);
		const lftest::ProgramResult r = RunHost(library,
		                                        "register\n"
		                                        "lineentity 3 100 0 -20 100 0 20\n"
		                                        "entity 0 100 -30.3125 -10 4\n"
		                                        "lineentity 4 100 40 -20 100 40 20 *white\n"
		                                        "lineentity 6 100 70 -20 100 70 20 *white\n"
		                                        "lineentity 5 100 -70 -20 100 -70 20 *white\n"
		                                        "view 0 0 320 240 90 73.74 1 -100 0 0 0\n"
		                                        "frame\n"
		                                        "grab 160 100\n"
		                                        "grab 184 122\n"
		                                        "grab 128 120\n"
		                                        "grab 104 110\n"
		                                        "grab 160 140\n"
		                                        "lineentity 3 1 2\n"
		                                        "shutdown 2\n",
		                                        {"+set", "fs_homePath", home, "+set", "r_fbo", "0"});
		ASSERT_FALSE(r.timedOut) << r.output;
		EXPECT_EQ(r.exitCode, 0) << r.output;
		ExpectColours(r.output, {{255, 0, 0}, {0, 0, 255}, {255, 255, 255}, {255, 255, 255}, {0, 0, 0}});
		EXPECT_TRUE(HasLine(r.output, "error usage: lineentity TYPE X Y Z OX OY OZ [SHADER]")) << r.output;
		EXPECT_EQ(r.output.find("validation error"), std::string::npos) << r.output;
		EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
	}
}

}  // namespace
}  // namespace rtest

namespace rtest {
namespace {

// The arena's mirror and portal surface through each library (their shader adds a
// dim colour, 20 20 40, to seven eighths of what lies behind it), and its mark fragments.
// Facing the mirror on the first room's west wall with a yellow sprite behind the camera,
// the mirror shows the sprite; with r_noPortals 2 only the mirror's own colour over the
// black frame before. The portal surface on the second room's south wall shows the first
// room's wall where its camera looks, a texture cell's centre, as seen directly from there.
// Marks: the floor face under a square (one fragment, the square itself), the arch from
// below (its cells' triangles, on its curve), the nomarks soup over the floor (the floor's
// fragment only), and a maximum of one fragment.
TEST(RenderHost, TheArenaMirrorPortalAndMarksThroughBothLibraries) {
	const std::string script =
	    "register\nworld maps/arena.bsp\n"
	    // the mirror, then the sprite seen directly
	    "entity 7 2 128 64 1\nentity 2 200 128 64 24 textures/lf/marker0\n"
	    "view 0 0 320 240 90 73.74 0 128 128 64 180\nframe\ngrab 160 120\n"
	    "entity 2 200 128 64 24 textures/lf/marker0\nview 0 0 320 240 90 73.74 0 100 128 64 0\nframe\ngrab 160 120\n"
	    // the portal, then the camera room's wall seen directly
	    "lineentity 7 450 2 64 128 40 56\nview 0 0 320 240 90 73.74 0 450 100 64 270\nframe\ngrab 160 120\n"
	    "view 0 0 320 240 90 73.74 0 29 40 56 0\nframe\ngrab 160 120\n"
	    // r_noPortals 2 over a black frame
	    "color 0 0 0 1\npic *white 0 0 320 240 0 0 1 1\nframe\ncmd set r_noPortals 2\n"
	    "entity 7 2 128 64 1\nentity 2 200 128 64 24 textures/lf/marker0\n"
	    "view 0 0 320 240 90 73.74 0 128 128 64 180\nframe\ngrab 160 120\n"
	    "marks 64 200 8 8 0 0 -32 256 64\nmarks 316 220 16 4 0 0 32 256 64\nmarks 460 210 8 4 0 0 -32 256 64\n"
	    "marks 316 220 16 4 0 0 32 256 1\nshutdown 2\n";
	for (const char *renderer : {"vulkan", "opengl"}) {
		SCOPED_TRACE(renderer);
		const lftest::ProgramResult r = RunHost(renderer, script);
		ASSERT_FALSE(r.timedOut) << r.output;
		EXPECT_EQ(r.exitCode, 0) << r.output;
		EXPECT_EQ(r.output.find("validation error"), std::string::npos) << r.output;
		const std::vector<std::vector<int>> c = Colours(r.output);
		ASSERT_EQ(c.size(), 5u) << r.output;
		auto behindMirror = [](const std::vector<int> &seen, int k) {
			return std::min(255.0, (k == 2 ? 40 : 20) + seen[k] * (1 - 32 / 255.0));
		};
		for (int k = 0; k < 3; k++) {
			EXPECT_NEAR(c[0][k], behindMirror(c[1], k), 3) << "mirror " << k << "\n" << r.output;
			EXPECT_NEAR(c[2][k], behindMirror(c[3], k), 8) << "portal " << k << "\n" << r.output;
			EXPECT_NEAR(c[4][k], k == 2 ? 40 : 20, 2) << "no portals " << k << "\n" << r.output;
		}
		EXPECT_GT(c[1][0], 200) << "the sprite is yellow";
		EXPECT_LT(c[1][2], 40) << "the sprite is yellow";

		std::vector<std::vector<std::vector<float>>> marks;  // per call, per fragment, its numbers
		std::istringstream in(r.output);
		for (std::string line; std::getline(in, line);) {
			std::istringstream words(line);
			std::string word;
			words >> word;
			if (word == "marks") {
				marks.emplace_back();
			} else if (word == "fragment" && !marks.empty()) {
				std::vector<float> numbers;
				for (float v; words >> v;)
					numbers.push_back(v);
				marks.back().push_back(numbers);
			}
		}
		ASSERT_EQ(marks.size(), 4u) << r.output;
		const std::vector<float> floor = {0, 4, 56, 192, 0, 56, 208, 0, 72, 208, 0, 72, 192, 0};
		ASSERT_EQ(marks[0].size(), 1u) << r.output;
		EXPECT_EQ(marks[0][0], floor) << r.output;
		// The arch's cells at y 215..220 and 220..225, two triangles each, on its curve.
		ASSERT_EQ(marks[1].size(), 4u) << r.output;
		for (const std::vector<float> &f : marks[1]) {
			ASSERT_EQ(f.size(), 2 + 3 * (size_t)f[1]) << r.output;
			for (size_t k = 2; k < f.size(); k += 3) {
				EXPECT_GE(f[k], 312);
				EXPECT_LE(f[k], 320);
				EXPECT_NEAR(f[k + 2], 32 - std::pow(f[k + 1] - 220, 2) * 32 / 400, 0.6f) << r.output;
			}
		}
		const std::vector<float> underSoup = {0, 4, 456, 206, 0, 456, 214, 0, 464, 214, 0, 464, 206, 0};
		ASSERT_EQ(marks[2].size(), 1u) << r.output;
		EXPECT_EQ(marks[2][0], underSoup) << r.output;
		EXPECT_EQ(marks[3].size(), 1u) << r.output;
	}
}

// The arena through the Vulkan library from the second room's near wall along +y, its sky
// ceiling above: the sky box's +y side (its generated colour, sky_bk) where the sky is
// seen, the cloud layer adding to it, the far wall's texture cells. The same frame with
// the static world buffer off must look the same, and only the buffer's build reports its
// surfaces. The box alone comes from a script that leaves the clouds out.
TEST(RenderHost, TheArenaOnScreenWithItsSkyFromTheStaticBufferOrWithout) {
	const std::string home = lftest::MakeTempDir("renderhost-arena-sky");
	std::filesystem::create_directories(home + "/base/scripts");
	std::ofstream(home + "/base/scripts/box.shaderx") << "textures/lf/sky\n{\n\tsurfaceparm sky\n\tskyparms env/lf/sky - -\n}\n";
	const std::string script =
	    "register\nworld maps/arena.bsp\nview 0 0 320 240 90 73.74 0 290 20 64 90\nframe\n"
	    "grab 250 10\ngrab 250 100\ngrab 200 110\nshutdown 2\n";
	const std::vector<int> box = {80, 120, 190};  // sky_bk.tga
	const std::vector<std::vector<int>> cells = {{150, 148, 152}, {120, 118, 124}};  // the wall's checker
	auto near = [](const std::vector<int> &a, const std::vector<int> &b, int tolerance) {
		for (size_t i = 0; i < 3; i++) {
			if (std::abs(a[i] - b[i]) > tolerance)
				return false;
		}
		return true;
	};
	for (bool clouds : {false, true}) {
		std::vector<std::vector<int>> frames[2];
		for (int vbo : {1, 0}) {
			SCOPED_TRACE(std::string(clouds ? "clouds" : "box only") + (vbo ? ", static buffer" : ", streamed"));
			std::vector<std::string> args = {"+set", "r_fbo", "0", "+set", "verbose", "8", "+set", "r_vbo",
			                                 std::to_string(vbo)};
			if (!clouds)
				args.insert(args.end(), {"+set", "fs_homePath", home});
			const lftest::ProgramResult r = RunHost("vulkan", script, args);
			ASSERT_FALSE(r.timedOut) << r.output;
			EXPECT_EQ(r.exitCode, 0) << r.output;
			EXPECT_EQ(r.output.find("validation error"), std::string::npos) << r.output;
			// 61: the area-portal brush in the doorway has no faces to buffer.
			EXPECT_EQ(HasLine(r.output, "...found 61 VBO surfaces *"), vbo == 1) << r.output;
			frames[vbo] = Colours(r.output);
			ASSERT_EQ(frames[vbo].size(), 3u) << r.output;
			const std::vector<int> &sky = frames[vbo][0];
			if (clouds) {
				for (size_t i = 0; i < 3; i++)
					EXPECT_GE(sky[i], box[i] - 3) << r.output;  // the layer adds to the box
				EXPECT_FALSE(near(sky, box, 3)) << r.output;
			} else {
				EXPECT_TRUE(near(sky, box, 3)) << sky[0] << " " << sky[1] << " " << sky[2];
			}
			for (int wall : {1, 2}) {
				const std::vector<int> &c = frames[vbo][wall];
				EXPECT_TRUE(near(c, cells[0], 8) || near(c, cells[1], 8)) << c[0] << " " << c[1] << " " << c[2];
			}
		}
		for (int i = 0; i < 3; i++)
			EXPECT_TRUE(near(frames[0][i], frames[1][i], 2)) << "grab " << i;
	}
}

}  // namespace
}  // namespace rtest

namespace rtest {
namespace {

// The arena's flare (400 200 100, its normal up) through the Vulkan library, seen from
// (350 200 124) along +x so that it lies at window pixel (160, 197); the views' clock steps
// 20 ms a frame, and each grab waits for the device, so that every test reads the
// previous frame's point. The first frame shows the wall behind alone; from the first
// visible test (the second frame) the flare adds more each frame until, 100 ms later
// (r_flareFade 10), it is at full intensity and stays. Then the door (inline model 1) is
// moved between: the flare fades out over about 100 ms and leaves the door's colour.
TEST(RenderHost, TheArenaFlareFadesInWhenSeenAndOutBehindAMovedWall) {
	const std::string home = lftest::MakeTempDir("renderhost-flare");
	std::string script = "register\nworld maps/arena.bsp\nmodel *1\n";
	const int frames = 16, doorFrom = 8;
	for (int i = 0; i < frames; i++) {
		script += "clock " + std::to_string(1000 + 20 * i) + "\n";
		if (i >= doorFrom)
			script += "modelentity 2 0 110 70 30\n";
		script += "view 0 0 320 240 90 73.74 0 350 200 124 0\nframe\ngrab 160 197\n";
	}
	script += "shutdown 2\n";
	const lftest::ProgramResult r = RunHost("vulkan", script, {"+set", "fs_homePath", home, "+set", "r_fbo", "0"});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_TRUE(HasLine(r.output, "model *1 2")) << r.output;
	const std::vector<std::vector<int>> c = Colours(r.output);
	ASSERT_EQ(c.size(), (size_t)frames) << r.output;
	auto red = [&](int i) { return c[i][0]; };
	// Dark in the first frame and the second (intensity 0.01); then rising by about the
	// same step each frame to the full flare at 120 ms, held while in view.
	EXPECT_LE(std::abs(red(1) - red(0)), 1) << r.output;
	for (int i = 2; i <= 6; i++)
		EXPECT_GE(red(i) - red(i - 1), 6) << "frame " << i << "\n" << r.output;
	EXPECT_GE(red(6) - red(0), 40) << r.output;
	EXPECT_LE(std::abs(red(7) - red(6)), 1) << r.output;
	// Behind the door: the first frame still reads the point of the frame before, then
	// the fade out, down to the door alone once the flare is freed.
	for (int i = doorFrom + 2; i < frames - 2; i++)
		EXPECT_LT(red(i), red(i - 1)) << "frame " << i << "\n" << r.output;
	EXPECT_EQ(c[frames - 1], c[frames - 2]) << r.output;
	EXPECT_LE(red(frames - 1) + 40, red(doorFrom)) << r.output;
	EXPECT_EQ(r.output.find("validation error"), std::string::npos) << r.output;
	EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
}

// The same sky ceiling through the OpenGL library: the box's +y side where the sky is
// seen, drawn into the framebuffer records and to the window, the cloud layer adding to it,
// with r_drawSun the sun's white quad (the sky's sun 20 degrees up ahead) in front of the
// box, and with r_fastSky the black clear in its place, sun and all.
TEST(RenderHost, TheOpenGLLibrarysSkyBoxAndCloudLayer) {
	const std::string home = lftest::MakeTempDir("renderhost-gl-sky");
	std::filesystem::create_directories(home + "/base/scripts");
	std::ofstream(home + "/base/scripts/box.shaderx")
	    << "textures/lf/sky\n{\n\tsurfaceparm sky\n\ty3map_sun 1 1 1 100 90 20\n\tskyparms env/lf/sky - -\n}\n"
	       "sun\n{\n\t{\n\t\tmap $whiteimage\n\t}\n}\n";
	const std::string script = "register\nworld maps/arena.bsp\nview 0 0 320 240 90 73.74 0 290 20 64 90\nframe\n"
	                           "grab 250 10\ngrab 160 62\nshutdown 2\n";
	const std::vector<int> box = {80, 120, 190};  // sky_bk.tga
	enum { BOX, WINDOW, CLOUDS, SUN, FAST };
	for (int kind : {BOX, WINDOW, CLOUDS, SUN, FAST}) {
		SCOPED_TRACE(kind);
		std::vector<std::string> args = {"+set", "r_fbo", kind == WINDOW ? "0" : "1"};
		if (kind != CLOUDS)
			args.insert(args.end(), {"+set", "fs_homePath", home});
		if (kind == SUN || kind == FAST)
			args.insert(args.end(), {"+set", "r_drawSun", "1"});
		if (kind == FAST)
			args.insert(args.end(), {"+set", "r_fastSky", "1"});
		const lftest::ProgramResult r = RunHost("opengl", script, args);
		ASSERT_FALSE(r.timedOut) << r.output;
		EXPECT_EQ(r.exitCode, 0) << r.output;
		EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
		const std::vector<std::vector<int>> grabs = Colours(r.output);
		ASSERT_EQ(grabs.size(), 2u) << r.output;
		const std::vector<int> &sky = grabs[0], &ahead = grabs[1];
		for (size_t i = 0; i < 3; i++) {
			if (kind == CLOUDS)
				EXPECT_GE(sky[i], box[i] - 3) << "channel " << i;  // the layer adds to the box
			else if (kind != FAST)
				EXPECT_NEAR(sky[i], box[i], 3) << "channel " << i;
			if (kind == BOX || kind == WINDOW)
				EXPECT_NEAR(ahead[i], box[i], 3) << "no sun without r_drawSun, channel " << i;
			if (kind == SUN)
				EXPECT_GE(ahead[i], 245) << "the sun, channel " << i;
		}
		if (kind == CLOUDS)
			EXPECT_GT(std::abs(sky[0] - box[0]) + std::abs(sky[1] - box[1]) + std::abs(sky[2] - box[2]), 9);
		if (kind == FAST)
			EXPECT_EQ(grabs, (std::vector<std::vector<int>>{{0, 0, 0}, {0, 0, 0}})) << "no box, no sun with r_fastSky";
	}
}

// The same flare through the OpenGL library, whose test reads the depth under the flare at
// once: the first frame already shows it at 0.01, then it rises by about the same step
// each frame to full intensity 100 ms (1000 / r_flareFade) later and stays; behind the
// moved door it fades out from the first frame on and leaves the door's colour. The same
// drawn to the window, into the framebuffer records, and into the multisampled buffer,
// whose depth the flare test reads resolved.
TEST(RenderHost, TheOpenGLLibrarysFlareFadesInWhenSeenAndOutBehindAMovedWall) {
	const std::string home = lftest::MakeTempDir("renderhost-gl-flare");
	std::string script = "register\nworld maps/arena.bsp\nmodel *1\n";
	const int frames = 16, doorFrom = 8;
	for (int i = 0; i < frames; i++) {
		script += "clock " + std::to_string(1000 + 20 * i) + "\n";
		if (i >= doorFrom)
			script += "modelentity 2 0 110 70 30\n";
		script += "view 0 0 320 240 90 73.74 0 350 200 124 0\nframe\ngrab 160 197\n";
	}
	script += "shutdown 2\n";
	// Without overbright bits: the records' gamma pass would add the shift and saturate the
	// flare's centre.
	for (const char *samples : {"", "0", "4"}) {
		SCOPED_TRACE(*samples ? std::string("records, r_ext_multisample ") + samples : "window");
		std::vector<std::string> args = {"+set", "fs_homePath", home, "+set", "r_overBrightBits", "0",
		                                 "+set", "r_fbo", *samples ? "1" : "0"};
		if (*samples)
			args.insert(args.end(), {"+set", "r_ext_multisample", samples});
		const lftest::ProgramResult r = RunHost("opengl", script, args);
		ASSERT_FALSE(r.timedOut) << r.output;
		EXPECT_EQ(r.exitCode, 0) << r.output;
		EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
		EXPECT_EQ(HasLine(r.output, "...using 4x MSAA"), !strcmp(samples, "4")) << r.output;
		const std::vector<std::vector<int>> c = Colours(r.output);
		ASSERT_EQ(c.size(), (size_t)frames) << r.output;
		auto red = [&](int i) { return c[i][0]; };
		for (int i = 1; i <= 5; i++)
			EXPECT_GE(red(i) - red(i - 1), 6) << "frame " << i << "\n" << r.output;
		EXPECT_GE(red(5) - red(0), 40) << r.output;
		EXPECT_EQ(c[6], c[5]) << "full at 100 ms\n" << r.output;
		EXPECT_EQ(c[7], c[5]) << r.output;
		for (int i = doorFrom + 1; i < frames - 2; i++)
			EXPECT_LT(red(i), red(i - 1)) << "frame " << i << "\n" << r.output;
		EXPECT_EQ(c[frames - 1], c[frames - 2]) << r.output;
		EXPECT_LE(red(frames - 1) + 40, red(doorFrom)) << r.output;
	}
}

// The sample player model floating at (160 40 40) over the arena's floor, lit from
// straight above by the light grid, seen from (64 40 60) along +x: with cg_shadows 2 its
// stencil volume reaches the floor under it, and the floor's pixels there come out 153/255
// of the same frame's with cg_shadows 0; floor away from the model is left alone. The
// same through both libraries, and through the OpenGL library's framebuffer records (the
// shared depth-stencil texture, and the multisampled buffer's stencil).
TEST(RenderHost, ThePlayerModelsStencilShadowDarkensTheFloorUnderIt) {
	const std::string home = lftest::MakeTempDir("renderhost-shadow");
	const std::string script =
	    "register\nmodel models/lf/player.md3\nskin models/lf/player.skin\nworld maps/arena.bsp\n"
	    "modelentity 1 1 160 40 40\nview 0 0 320 240 90 73.74 0 64 40 60 0\nframe\n"
	    "grab 160 220\ngrab 150 222\ngrab 120 220\nshutdown 2\n";
	const struct {
		const char *library, *fbo, *samples;
	} cases[] = {{"vulkan", "0", "0"}, {"opengl", "0", "0"}, {"opengl", "1", "0"}, {"opengl", "1", "4"}};
	for (const auto &k : cases) {
		SCOPED_TRACE(std::string(k.library) + " r_fbo " + k.fbo + " r_ext_multisample " + k.samples);
		std::vector<std::vector<int>> frames[2];
		for (int shadows : {0, 2}) {
			SCOPED_TRACE(shadows);
			const lftest::ProgramResult r =
			    RunHost(k.library, script,
			            {"+set", "fs_homePath", home, "+set", "r_fbo", k.fbo, "+set", "r_ext_multisample", k.samples,
			             "+set", "cg_shadows", std::to_string(shadows), "+set", "r_overBrightBits", "0", "+set",
			             "r_mapOverBrightBits", "0"});
			ASSERT_FALSE(r.timedOut) << r.output;
			EXPECT_EQ(r.exitCode, 0) << r.output;
			EXPECT_EQ(r.output.find("validation error"), std::string::npos) << r.output;
			EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
			frames[shadows ? 1 : 0] = Colours(r.output);
			ASSERT_EQ(frames[shadows ? 1 : 0].size(), 3u) << r.output;
		}
		for (int g = 0; g < 2; g++) {
			for (int k = 0; k < 3; k++) {
				EXPECT_GT(frames[0][g][k], 0);
				EXPECT_NEAR(frames[1][g][k], frames[0][g][k] * 153 / 255.0, 1.5) << "grab " << g << " channel " << k;
			}
		}
		EXPECT_EQ(frames[1][2], frames[0][2]);
	}
}

}  // namespace
}  // namespace rtest
