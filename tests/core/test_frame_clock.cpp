// The frame clock's arithmetic: the frame-rate wait with its carried bias, the scaled
// frame time and the two clamps.
#include <gtest/gtest.h>

#include "core/common.h"

TEST(FrameClock, WaitCarriesBiasAcrossFrames) {
	struct Step {
		int elapsed;    // this frame's length: com_frameTime - lastTime
		int wait;       // expected wait before the next frame
		int biasAfter;  // expected carried bias
	};
	// com_maxFPS 125: an 8 ms target.
	const Step steps[] = {
	    {8, 8, 0},    // on time: a full wait, no bias
	    {11, 5, 3},   // 3 ms late: the next wait is 3 ms shorter
	    {5, 8, 0},    // the shortened frame used up the bias again
	    {30, 0, 8},   // far too late: the bias is capped at the target, no wait
	    {8, 0, 8},    // the cap carries: still no wait
	    {0, 8, 0},
	};
	int bias = 0;
	int lastTime = 1000;
	for (const Step &s : steps) {
		const int frameTime = lastTime + s.elapsed;
		EXPECT_EQ(Com_FrameWait(frameTime, lastTime, 8, &bias), s.wait) << "elapsed " << s.elapsed;
		EXPECT_EQ(bias, s.biasAfter) << "elapsed " << s.elapsed;
		lastTime = frameTime;
	}
}

TEST(FrameClock, FrameTimeFromRealTime) {
	struct Case {
		int real, fixedTime;
		float timeScale;
		bool cameraMode;
		int expected;
	} cases[] = {
	    {10, 0, 1.0f, false, 10},
	    {10, 0, 2.5f, false, 25},
	    {10, 0, 0.001f, false, 1},  // never 0 while time runs
	    {0, 0, 1.0f, false, 1},
	    {10, 0, 0.0f, true, 0},     // a frozen camera
	    {10, 0, 0.0f, false, 10},
	    {10, 16, 1.0f, false, 16},  // fixedTime wins
	    {10, 16, 0.0f, true, 16},
	    {7, 0, 0.5f, false, 3},     // truncated toward zero
	};
	for (const Case &c : cases)
		EXPECT_EQ(Com_FrameMsec(c.real, c.fixedTime, c.timeScale, c.cameraMode), c.expected)
		    << c.real << " " << c.fixedTime << " " << c.timeScale << " " << c.cameraMode;
}


TEST(FrameClock, ClampsAndHitchWarning) {
	struct Case {
		int msec;
		bool dedicated, serverRunning;
		int expected;
	} cases[] = {
	    {300, false, true, 200},   // listen server: 200 ms
	    {199, false, true, 199},
	    {300, false, false, 300},  // client without a server: 5000 ms
	    {6000, false, false, 5000},
	    {6000, true, true, 5000},
	    {4000, true, true, 4000},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Com_ClampFrameMsec(c.msec, c.dedicated, c.serverRunning), c.expected) << c.msec;
}

static std::string g_captured;
static void CaptureFlush(const char *text) {
	g_captured += text;
}

TEST(FrameClock, HitchWarningOnlyForARunningDedicatedServerAbove500ms) {
	static char buffer[1024];
	struct Case {
		int msec;
		bool dedicated, serverRunning, warns;
	} cases[] = {
	    {501, true, true, true},
	    {500, true, true, false},
	    {900, false, true, false},
	    {900, true, false, false},
	};
	for (const Case &c : cases) {
		g_captured.clear();
		Com_BeginRedirect(buffer, sizeof(buffer), CaptureFlush);
		Com_ClampFrameMsec(c.msec, c.dedicated, c.serverRunning);
		Com_EndRedirect();
		const std::string expected = c.warns ? "Hitch warning: " + std::to_string(c.msec) + " msec frame time\n" : "";
		EXPECT_EQ(g_captured, expected) << c.msec;
	}
}
