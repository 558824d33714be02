// renderhost end to end under the test's Xvfb display: each library starts, draws a frame
// and shuts down in a small window; with the null library the picture is read back from
// the X server and the executed list is dumped; with the Vulkan library the bare clear loop
// presents through its swapchain.
#include <array>
#include <cstdio>
#include <sstream>

#include "program_runner.h"
#include "renderer_fixture.h"

namespace rtest {
namespace {

lftest::ProgramResult RunHost(const char *renderer, const std::string &input,
                              const std::vector<std::string> &settings = {}) {
	std::vector<std::string> args = {"--renderer", renderer, "+set", "r_mode", "0"};
	for (size_t i = 0; i + 1 < settings.size(); i += 2)
		args.insert(args.end(), {"+set", settings[i], settings[i + 1]});
	const std::vector<std::string> env = {
		"LF_VK_VALIDATION=1",
		"LIBGL_ALWAYS_SOFTWARE=1",
		"SDL_VIDEODRIVER=x11",
		"VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json",
		"XDG_RUNTIME_DIR=" + lftest::MakeTempDir("renderhost-run"),
		std::string("LSAN_OPTIONS=suppressions=") + LF_SOURCE_DIR + "/tests/platform/sdl/lsan.supp:print_suppressions=0",
	};
	return lftest::RunProgram("renderhost", args, env, input, 120);
}

// True when the output holds these lines in this order (others may come between).
bool HasLinesInOrder(const std::string &output, const std::vector<std::string> &lines) {
	std::istringstream in(output);
	size_t next = 0;
	for (std::string l; next < lines.size() && std::getline(in, l);) {
		if (l == lines[next])
			next++;
	}
	return next == lines.size();
}

bool HasLine(const std::string &output, const std::string &line) {
	std::istringstream in(output);
	for (std::string l; std::getline(in, l);) {
		if (l == line)
			return true;
	}
	return false;
}

TEST(RenderHost, NullLibraryPaintsThroughTheWindowSurface) {
	const lftest::ProgramResult r = RunHost("null",
	                                        "register\n"
	                                        "color 1 0 0 1\n"
	                                        "pic white 0 0 160 240 0 0 1 1\n"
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
	EXPECT_TRUE(HasLinesInOrder(r.output, {"frame 0 0", "255 0 0", "255 0 0", "0 0 0", "0 0 0", "cmds 5",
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
	EXPECT_TRUE(HasLinesInOrder(r.output, {"frame 0 0", "5 5 5", "5 5 5", "0 0 0", "0 0 0", "cmds 4",
	                                       "3 1040 view 5 surfaces 160 0 160 240 keys 00000000 00000080 "
	                                       "00000100 00000140 000001c0",
	                                       "4 8 buffer 0", "5 8", "0 4", "frame 0 0", "8 8 8"}))
	    << r.output;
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
		EXPECT_TRUE(HasLine(r.output, "frame 0 0")) << renderer << r.output;
		EXPECT_NE(r.output.find("MODE: 0, 320 x 240 windowed hz:N/A"), std::string::npos) << renderer << r.output;
		EXPECT_TRUE(HasLine(r.output, "shutdown 2")) << renderer << r.output;
		EXPECT_EQ(r.output.find("validation error"), std::string::npos) << renderer << r.output;
	}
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
		                                        {"r_fbo", fbo, "verbose", "8"});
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

TEST(RenderHost, MalformedCommandsAreAnsweredAndTheHostGoesOn) {
	const lftest::ProgramResult r = RunHost("null",
	                                        "bogus\n"
	                                        "color 1 x 0 1\n"
	                                        "entity 2 100 0 0\n"
	                                        "view 0 0 10 10 90 x 1\n"
	                                        "dumpcmds\n"
	                                        "cmd set r_maxPolys -1\n"
	                                        "register\n"
	                                        "cmd set r_maxPolys 8192\n"
	                                        "register\n");
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_TRUE(HasLine(r.output, "error unknown command 'bogus'")) << r.output;
	EXPECT_TRUE(HasLine(r.output, "error usage: color [R G B A]")) << r.output;
	EXPECT_TRUE(HasLine(r.output, "error usage: entity TYPE X Y Z RADIUS")) << r.output;
	EXPECT_TRUE(HasLine(r.output, "error usage: view X Y W H FOVX FOVY FLAGS")) << r.output;
	EXPECT_TRUE(HasLine(r.output, "cmds 0")) << r.output;
	EXPECT_NE(r.output.find("ERROR: R_Init: r_maxPolys -1 is out of range"), std::string::npos) << r.output;
	EXPECT_TRUE(HasLine(r.output, "registered 320 240")) << r.output;
}

}  // namespace
}  // namespace rtest
