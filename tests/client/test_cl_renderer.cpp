// The renderer binding in process, through the recording renderer's log: the registration
// the hunk users start, the shutdown codes of a map change, a video restart and a change
// of cl_renderer, the video restart's guard, the character scale the renderer reports,
// the 640x480 virtual screen and the video mode table.
#include <gtest/gtest.h>

#include "client_fixture.h"
#include "platform/sys.h"

using cltest::Exec;

namespace {

int Count(const std::string &text, const std::string &part) {
	int n = 0;
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
		n++;
	return n;
}

TEST(RendererBinding, VideoRestartUnloadsAndBindsAgainUnlessJustAfterTheGameStarted) {
	cltest::StartClientEngine();
	cltest::ClearRendererLog();
	cls.lastVidRestart = 0;
	Exec("vid_restart");
	// The user interface starts behind the engine's own shaders.
	EXPECT_EQ(cltest::RendererLog().rfind("Shutdown 1\nGetRefAPI 8\nBeginRegistration 640x480\nRegisterShader "
	                                      "gfx/2d/bigchars 1\nRegisterShader white 2\nRegisterShader console 3\n"
	                                      "VertexLighting 0\n",
	                                      0),
	          0u)
	    << cltest::RendererLog();

	struct Case {
		int stampFromNow;  // the client game host's stamp, relative to now
		bool runs;
	} const cases[] = {{-400, false}, {400, false}, {-600, true}, {600, true}};
	for (const Case &c : cases) {
		cltest::ClearRendererLog();
		cls.lastVidRestart = Sys_Milliseconds() + c.stampFromNow;
		Exec("vid_restart");
		EXPECT_EQ(Count(cltest::RendererLog(), "Shutdown 1\n"), c.runs ? 1 : 0) << c.stampFromNow;
	}
	cls.lastVidRestart = 0;

	// A change of cl_renderer since the library was bound: the next restart unloads fully.
	cltest::ClearRendererLog();
	Exec("cl_renderer noentry");
	Exec("cl_renderer record");
	Exec("vid_restart");
	EXPECT_EQ(Count(cltest::RendererLog(), "Shutdown 2\n"), 1) << cltest::RendererLog();

	// A map change keeps the library, its window and device: code 0, and the registration
	// starts again with the hunk users.
	cltest::ClearRendererLog();
	CL_FlushMemory();
	EXPECT_EQ(cltest::RendererLog().rfind("Shutdown 0\nBeginRegistration 640x480\n", 0), 0u) << cltest::RendererLog();
}

TEST(RendererBinding, CharacterCellsFollowTheHeightInSixteenthsOf1080Lines) {
	cltest::StartClientEngine();
	struct Case {
		int width, height;
		float factor;
		float steps;  // the scale before the 640x480 adjustment
	} const cases[] = {
	    {1280, 720, 1, 1},     // 10/16 is raised to 1
	    {1920, 1080, 1, 1},
	    {3840, 2160, 1, 2},    // 32/16
	    {3840, 2160, 2, 4},
	    {1600, 1200, 1, 17.0f / 16},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " factor " << c.factor);
		Cvar_Set("record_width", va("%i", c.width));
		Cvar_Set("record_height", va("%i", c.height));
		cls.lastVidRestart = 0;
		Exec("vid_restart");
		ASSERT_EQ(cls.glconfig.vidHeight, c.height);
		CL_SetScaling(c.factor, c.width, c.height);
		// Sizes map with the height's scale on a wide screen, each axis's on another.
		const bool wide = c.width * 480 > c.height * 640;
		const float ys = c.height / 480.0f, xs = wide ? ys : c.width / 640.0f;
		EXPECT_FLOAT_EQ(cls.smallchar_width, 6 * c.steps * xs);
		EXPECT_FLOAT_EQ(cls.smallchar_height, 12 * c.steps * ys);
		EXPECT_FLOAT_EQ(cls.bigchar_width, 10 * c.steps * xs);
		EXPECT_FLOAT_EQ(cls.bigchar_height, 20 * c.steps * ys);
		EXPECT_EQ(cls.captureWidth, c.width);
		EXPECT_EQ(cls.captureHeight, c.height);
	}
	Cvar_Set("record_width", "");
	Cvar_Set("record_height", "");
	Exec("vid_restart");
}

TEST(RendererBinding, VirtualScreenMapsByMode) {
	cltest::StartClientEngine();
	const glconfig_t saved = cls.glconfig;
	struct Case {
		int width, height, mode;
		float x, y, w, h;      // in
		float ox, oy, ow, oh;  // out
	} const cases[] = {
	    {1920, 1080, 2, 320, 0, 640, 480, 960, 0, 1440, 1080},
	    {1920, 1080, 1, 0, 0, 640, 480, 0, 0, 1920, 1080},
	    {1920, 1080, 3, 0, 240, 100, 100, 0, 540, 225, 225},
	    {1280, 1024, 2, 10, 10, 640, 480, 20, 21.333334f, 1280, 1024},
	    {1280, 1024, 0, 10, 10, 640, 480, 10, 10, 640, 480},
	};
	for (const Case &c : cases) {
		cls.glconfig.vidWidth = c.width;
		cls.glconfig.vidHeight = c.height;
		float x = c.x, y = c.y, w = c.w, h = c.h;
		SCR_AdjustFrom640(&x, &y, &w, &h, c.mode);
		EXPECT_FLOAT_EQ(x, c.ox) << c.width << " mode " << c.mode;
		EXPECT_FLOAT_EQ(y, c.oy);
		EXPECT_FLOAT_EQ(w, c.ow);
		EXPECT_FLOAT_EQ(h, c.oh);
	}
	cls.glconfig = saved;
}

TEST(RendererBinding, ModeInfoKnowsTheTableTheDesktopAndTheCustomSize) {
	cltest::StartClientEngine();
	struct Case {
		int mode;
		const char *modeFS;
		bool fullscreen;
		int dw, dh;
		bool ok;
		int width, height;
	} const cases[] = {
	    {3, "", false, 0, 0, true, 640, 480},      {24, "", false, 0, 0, true, 4096, 2160},
	    {25, "", false, 0, 0, false, 0, 0},        {-3, "", false, 0, 0, false, 0, 0},
	    {-2, "", false, 0, 0, true, 640, 480},     {-2, "", false, 2560, 1440, true, 2560, 1440},
	    {-1, "", false, 0, 0, true, 1600, 1024},   {3, "11", true, 0, 0, true, 856, 480},
	    {3, "11", false, 0, 0, true, 640, 480},    {3, "", true, 0, 0, true, 640, 480},
	};
	for (const Case &c : cases) {
		int w = 0, h = 0;
		float aspect = 0;
		EXPECT_EQ(CL_GetModeInfo(&w, &h, &aspect, c.mode, c.modeFS, c.dw, c.dh, c.fullscreen), c.ok) << c.mode;
		if (!c.ok)
			continue;
		EXPECT_EQ(w, c.width) << c.mode;
		EXPECT_EQ(h, c.height) << c.mode;
		EXPECT_FLOAT_EQ(aspect, (float)c.width / (float)c.height) << c.mode;
	}
	lftest::PrintCapture capture;
	Exec("listVideoModes");
	EXPECT_NE(capture.text().find("\nMode  0: 320x240\n"), std::string::npos);
	EXPECT_NE(capture.text().find("Mode 24: 4096x2160 (4K)\n\n"), std::string::npos);
}

}  // namespace
