// renderhost end to end under the test's Xvfb display: each library starts, draws a frame
// and shuts down in a small window; with the null library the picture is read back from
// the X server and the executed list is dumped.
#include <sstream>

#include "program_runner.h"
#include "renderer_fixture.h"

namespace rtest {
namespace {

lftest::ProgramResult RunHost(const char *renderer, const std::string &input) {
	const std::vector<std::string> env = {
		"LIBGL_ALWAYS_SOFTWARE=1",
		"SDL_VIDEODRIVER=x11",
		"VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json",
		"XDG_RUNTIME_DIR=" + lftest::MakeTempDir("renderhost-run"),
		std::string("LSAN_OPTIONS=suppressions=") + LF_SOURCE_DIR + "/tests/platform/sdl/lsan.supp:print_suppressions=0",
	};
	return lftest::RunProgram("renderhost", {"--renderer", renderer, "+set", "r_mode", "0"}, env, input, 120);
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
	EXPECT_TRUE(HasLinesInOrder(r.output, {"frame 0 0", "255 0 0", "255 0 0", "0 0 0", "0 0 0", "cmds 5",
	                                       "1 24 color 1 0 0 1", "2 48 pic 0 0 160 240 0 0 1 1", "4 8 buffer 0",
	                                       "5 8", "0 4", "shutdown 2"}))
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
	}
}

TEST(RenderHost, MalformedCommandsAreAnsweredAndTheHostGoesOn) {
	const lftest::ProgramResult r = RunHost("null",
	                                        "bogus\n"
	                                        "color 1 x 0 1\n"
	                                        "dumpcmds\n"
	                                        "cmd set r_maxPolys -1\n"
	                                        "register\n"
	                                        "cmd set r_maxPolys 8192\n"
	                                        "register\n");
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_TRUE(HasLine(r.output, "error unknown command 'bogus'")) << r.output;
	EXPECT_TRUE(HasLine(r.output, "error usage: color [R G B A]")) << r.output;
	EXPECT_TRUE(HasLine(r.output, "cmds 0")) << r.output;
	EXPECT_NE(r.output.find("ERROR: R_Init: r_maxPolys -1 is out of range"), std::string::npos) << r.output;
	EXPECT_TRUE(HasLine(r.output, "registered 320 240")) << r.output;
}

}  // namespace
}  // namespace rtest
