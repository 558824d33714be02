// Screen composition in the test's own client (the sample user interface, the recording
// renderer): the virtual screen's modes on wide and tall displays, strings with colour
// escapes and shadows, the update throttle on a clock the test moves, the black sides of a
// full-screen menu on a wide display, the debug graph's columns, and the demo recording
// line. Each test reads the renderer's log of the calls it caused.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "platform/sys.h"

namespace {

size_t Count(const std::string &text, const std::string &part) {
	size_t n = 0;
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
		n++;
	return n;
}

using cltest::Glyph;

// The client disconnected, with its display at the given size until the test ends.
class Screen : public testing::Test {
protected:
	void SetUp() override {
		cltest::StartClientEngine();
		CL_Disconnect(false);
		saved_ = cls.glconfig;
		cltest::PumpClient();  // the main menu is set
		cltest::ClearRendererLog();
	}
	void TearDown() override {
		cls.glconfig = saved_;
		scr_clock = Sys_Milliseconds;
	}
	void Display(int w, int h) {
		cls.glconfig.vidWidth = w;
		cls.glconfig.vidHeight = h;
	}
	glconfig_t saved_;
};

TEST_F(Screen, VirtualScreenModes) {
	struct Case {
		int width, height, mode;
		float x, y, w, h;          // virtual
		float ox, oy, ow, oh;      // pixels
	} const cases[] = {
	    {1920, 1080, 2, 320, 0, 640, 480, 960, 0, 1440, 1080},
	    {1920, 1080, 1, 320, 240, 640, 480, 960, 540, 1920, 1080},
	    {1920, 1080, 3, 0, 0, 640, 480, 0, 0, 1440, 1080},
	    {1920, 1080, 3, 320, 0, 10, 10, 720, 0, 22.5f, 22.5f},
	    {1920, 1080, 0, 320, 240, 640, 480, 320, 240, 640, 480},
	    {1280, 1024, 1, 100, 30, 10, 15, 200, 64, 20, 32},
	    {1280, 1024, 2, 100, 30, 10, 15, 200, 64, 20, 32},
	    {1280, 1024, 3, 100, 30, 10, 15, 200, 64, 20, 32},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " mode " << c.mode << " x " << c.x);
		Display(c.width, c.height);
		float x = c.x, y = c.y, w = c.w, h = c.h;
		SCR_AdjustFrom640(&x, &y, &w, &h, c.mode);
		EXPECT_FLOAT_EQ(x, c.ox);
		EXPECT_FLOAT_EQ(y, c.oy);
		EXPECT_FLOAT_EQ(w, c.ow);
		EXPECT_FLOAT_EQ(h, c.oh);
	}
	// Any of the four may be left out.
	float w = 640;
	SCR_AdjustFrom640(nullptr, nullptr, &w, nullptr, 2);
	EXPECT_FLOAT_EQ(w, 1280 * 1.0f);
}

TEST_F(Screen, StringsWithColourEscapesAndShadows) {
	const vec4_t white = {1, 1, 1, 0.5f};
	struct Case {
		const char *name;
		bool force, noEscape;
		std::string logged;
	} const cases[] = {
	    // The escape turns the text red at the given alpha; the shadow skips it.
	    {"escapes honoured", false, false,
	     "SetColor 0 0 0 0.5\n" + Glyph(2, 2, 8, 8, 'a') + Glyph(10, 2, 8, 8, 'b') + Glyph(18, 2, 8, 8, 'c') +
	         "SetColor 1 1 1 0.5\nSetColor 1 0 0 0.5\n" + Glyph(0, 0, 8, 8, 'a') + Glyph(8, 0, 8, 8, 'b') +
	         Glyph(16, 0, 8, 8, 'c') + "SetColor none\n"},
	    {"colour forced", true, false,
	     "SetColor 0 0 0 0.5\n" + Glyph(2, 2, 8, 8, 'a') + Glyph(10, 2, 8, 8, 'b') + Glyph(18, 2, 8, 8, 'c') +
	         "SetColor 1 1 1 0.5\n" + Glyph(0, 0, 8, 8, 'a') + Glyph(8, 0, 8, 8, 'b') + Glyph(16, 0, 8, 8, 'c') +
	         "SetColor none\n"},
	    // Escapes off: all five characters are drawn, the shadow's too.
	    {"escapes off, colour forced", true, true,
	     "SetColor 0 0 0 0.5\n" + Glyph(2, 2, 8, 8, '^') + Glyph(10, 2, 8, 8, '1') + Glyph(18, 2, 8, 8, 'a') +
	         Glyph(26, 2, 8, 8, 'b') + Glyph(34, 2, 8, 8, 'c') + "SetColor 1 1 1 0.5\n" + Glyph(0, 0, 8, 8, '^') +
	         Glyph(8, 0, 8, 8, '1') + Glyph(16, 0, 8, 8, 'a') + Glyph(24, 0, 8, 8, 'b') + Glyph(32, 0, 8, 8, 'c') +
	         "SetColor none\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		cltest::ClearRendererLog();
		SCR_DrawStringExt(0, 0, 8, 8, "^1abc", white, c.force, c.noEscape, 0);
		EXPECT_EQ(cltest::RendererLog(), c.logged);
	}
	// Small strings: the text alone, in pixels at the small cell.
	cltest::ClearRendererLog();
	SCR_DrawSmallStringExt(0, 0, "^2ab", white, false, false);
	EXPECT_EQ(cltest::RendererLog(), "SetColor 1 1 1 0.5\nSetColor 0 1 0 0.5\n" + Glyph(0, 0, 6, 12, 'a') +
	                                     Glyph(6, 0, 6, 12, 'b') + "SetColor none\n");
	// Character widths that are not whole pixels advance by whole pixels.
	cltest::ClearRendererLog();
	SCR_DrawStringExt(0, 0, 7.5f, 8, "ab", white, true, false, 0);
	EXPECT_EQ(Count(cltest::RendererLog(), "DrawStretchPic 7 0 7.5 8 "), 1u) << cltest::RendererLog();
	// Spaces and characters above the screen draw nothing; the width counts no escapes.
	cltest::ClearRendererLog();
	SCR_DrawChar(0, 0, 8, 8, ' ', 0);
	SCR_DrawChar(0, -9, 8, 8, 'a', 0);
	EXPECT_EQ(cltest::RendererLog(), "");
	EXPECT_EQ(SCR_GetBigStringWidth("^1ab^"), (int)(3 * cls.bigchar_width));
}

int g_now;
int TestClock() {
	return g_now;
}

TEST_F(Screen, AThirdUpdateWithin16MsOfTheSecondIsThrownAway) {
	scr_clock = TestClock;
	struct Case {
		const char *name;
		std::vector<int> times;  // the updates of one client frame
		size_t throttled;
	} const cases[] = {
		{"two", {0, 0}, 0},
		{"a third within 16 ms", {0, 100, 110}, 1},
		{"a third 16 ms on", {0, 100, 116}, 0},
		{"a fourth 16 ms after the third", {0, 100, 120, 130}, 1},
		{"more within", {0, 100, 101, 102, 103}, 3},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		cls.framecount++;  // a new client frame clears the record
		cltest::ClearRendererLog();
		for (const int t : c.times) {
			g_now = t;
			SCR_UpdateScreen();
		}
		const std::string log = cltest::RendererLog();
		EXPECT_EQ(Count(log, "ThrottleBackend\n"), c.throttled) << log;
		EXPECT_EQ(Count(log, "EndFrame\n"), c.times.size()) << log;
	}
}

TEST_F(Screen, AFullScreenMenuOnAWideDisplayHasBlackSides) {
	EXPECT_TRUE(Key_GetCatcher() & KEYCATCH_UI);  // the sample keeps it while its menu shows
	EXPECT_TRUE(UI_IsFullscreen());
	const std::string black = "BeginFrame 0\nSetColor 0 0 0 1\nDrawStretchPic 0 0 1920 1080 0 0 0 0 2\nSetColor none\n";
	struct Case {
		int width, height;
		bool sides;
	} const cases[] = {{1920, 1080, true}, {640, 480, false}, {1280, 1024, false}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.width);
		Display(c.width, c.height);
		cltest::ClearRendererLog();
		cls.framecount++;
		SCR_UpdateScreen();
		const std::string log = cltest::RendererLog();
		EXPECT_EQ(log.rfind(c.sides ? black : "BeginFrame 0\nSetColor 0.1 0.2 0.4 1\n", 0), 0u) << log;
		EXPECT_EQ(Count(log, "EndFrame\n"), 1u) << log;
	}
}

TEST_F(Screen, DebugGraphColumns) {
	struct Case {
		float value;
		const char *scale, *shift, *height;
		int column;
	} const cases[] = {
	    {-5, "1", "0", "32", 27}, {40, "1", "0", "32", 8},  {31, "1", "0", "32", 31}, {-64, "1", "0", "32", 0},
	    {3, "2", "1", "32", 7},   {-1, "1", "0", "10", 9},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.value);
		Cvar_Set("cl_graphScale", c.scale);
		Cvar_Set("cl_graphShift", c.shift);
		Cvar_Set("cl_graphHeight", c.height);
		SCR_DebugGraph(c.value);
		cltest::ClearRendererLog();
		SCR_DrawDebugGraph();
		const int h = atoi(c.height);
		const std::string expected = "SetColor 0 0 0 1\nDrawStretchPic 0 " + std::to_string(480 - h) + " 640 " +
		                             std::to_string(h) + " 0 0 0 0 2\nSetColor none\nDrawStretchPic 639 " +
		                             std::to_string(480 - c.column) + " 1 " + std::to_string(c.column) +
		                             " 0 0 0 0 2\n";
		const std::string log = cltest::RendererLog();
		EXPECT_EQ(log.rfind(expected, 0), 0u) << log;
		EXPECT_EQ(Count(log, "DrawStretchPic "), 641u);
	}
	// A graph of no height draws its bar and no columns.
	Cvar_Set("cl_graphHeight", "0");
	cltest::ClearRendererLog();
	SCR_DrawDebugGraph();
	EXPECT_EQ(Count(cltest::RendererLog(), "DrawStretchPic "), 1u);
	Cvar_Set("cl_graphHeight", "32");
	Cvar_Set("cl_graphScale", "1");
	Cvar_Set("cl_graphShift", "0");
}

TEST_F(Screen, TheRecordingLineWhileADemoIsWritten) {
	CL_UISetActiveMenu(0);
	clc.recordfile = FS_FOpenFileWrite("demos/screen_test.tmp");
	ASSERT_GT(clc.recordfile, 0);
	static char block[3000];
	FS_Write(block, sizeof(block), clc.recordfile);
	Y_strncpyz(clc.demoName, "t", sizeof(clc.demoName));
	clc.demorecording = 1;
	cls.state = CA_ACTIVE;
	// "RECORDING t: 2k", 8 x 8, centred at 320, with its shadow.
	const std::string text = "SetColor 1 1 1 1\n" + Glyph(260, 20, 8, 8, 'R') + Glyph(268, 20, 8, 8, 'E');
	for (const bool singlePlayer : {false, true}) {
		SCOPED_TRACE(singlePlayer);
		clc.spDemoRecording = singlePlayer;
		cltest::ClearRendererLog();
		SCR_DrawScreenField(0);
		const std::string log = cltest::RendererLog();
		EXPECT_EQ(Count(log, text), singlePlayer ? 0u : 1u) << log;
		EXPECT_EQ(Count(log, Glyph(262, 22, 8, 8, 'R')), singlePlayer ? 0u : 1u) << log;
		EXPECT_EQ(Count(log, Glyph(364, 20, 8, 8, '2') + Glyph(372, 20, 8, 8, 'k')), singlePlayer ? 0u : 1u) << log;
	}
	cls.state = CA_DISCONNECTED;
	clc.demorecording = clc.spDemoRecording = 0;
	FS_FCloseFile(clc.recordfile);
	clc.recordfile = 0;
}

}  // namespace
