// The client game's clock, driven frame by frame by hand: the client's real time is a
// number the test sets, the newest snapshot and the ring of 32 are written in place, and a
// demo's messages come from a reader the test installs. The connection itself is a real
// one (primed, the sample client game loaded), so that everything the clock touches is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_fixture.h"

namespace {

// A snapshot that arrived since the last frame.
void Arrive(int serverTime, int flags = 0) {
	cl.snap.valid = 1;
	cl.snap.serverTime = serverTime;
	cl.snap.snapFlags = flags;
	cl.newSnapshots = 1;
}

class CgameClock : public testing::Test {
protected:
	void SetUp() override {
		server_ = cltest::Connect();
		ASSERT_TRUE(server_);
		Cvar_Set("cl_timeNudge", "0");
		Cvar_Set("cl_autoNudge", "0");
		Cvar_Set("cl_showTimeDelta", "0");
		Cvar_Set2("timeScale", "1", true);
	}
	void TearDown() override {
		clc.demoplaying = 0;
		clc.firstDemoFrameSkipped = 0;
		Cvar_Set("timeDemo", "0");
		Cvar_Set2("timeScale", "1", true);
		Cvar_Set("cl_timeNudge", "0");
		Cvar_Set("cl_autoNudge", "0");
		Cvar_Set("cl_showTimeDelta", "0");
		cl_demoReader = CL_ReadDemoMessage;
		CL_Disconnect(false);
	}
	// The connection made active by a first snapshot at serverTime, real time realtime.
	static void Activate(int serverTime, int realtime) {
		cls.realtime = realtime;
		Arrive(serverTime);
		CL_SetCGameTime();
		ASSERT_EQ(cls.state, CA_ACTIVE);
	}
	std::unique_ptr<lftest::ScriptedServer> server_;
};

TEST_F(CgameClock, TheFirstFullSnapshotMakesTheConnectionActive) {
	// Nothing happens before a snapshot, or with one the server still holds back.
	cls.realtime = 1000;
	CL_SetCGameTime();
	EXPECT_EQ(cls.state, CA_PRIMED);
	Arrive(5000, SNAPFLAG_NOT_ACTIVE);
	CL_SetCGameTime();
	EXPECT_EQ(cls.state, CA_PRIMED);
	EXPECT_EQ(cl.newSnapshots, 0);

	Cvar_Set("activeAction", "set cgame_clock_action 1");
	Arrive(5000);
	CL_SetCGameTime();
	EXPECT_EQ(cls.state, CA_ACTIVE);
	EXPECT_EQ(cl.serverTimeDelta, 4000);
	EXPECT_EQ(cl.oldServerTime, 5000);
	EXPECT_EQ(clc.timeDemoBaseTime, 5000);
	// The first active frame itself renders the snapshot's time (the delta exactly fits).
	EXPECT_EQ(cl.serverTime, 5000);
	EXPECT_STREQ(Cvar_VariableString("activeAction"), "");
	Cbuf_Execute();
	EXPECT_EQ(Cvar_VariableIntegerValue("cgame_clock_action"), 1);
}

TEST_F(CgameClock, DeltaCorrectionsResetHalveOrDrift) {
	struct Case {
		const char *name;
		int jump;          // new delta minus the old one, in the frame a snapshot arrives
		float timescale;
		int delta;         // the delta after the frame, from 4000
		const char *shown;
	} const cases[] = {
	    {"a jump of 501 starts again", 501, 1, 4501, "<RESET> 4501 "},
	    {"of 500 moves halfway", 500, 1, 4250, "<FAST> 4250 "},
	    {"of 101 too", 101, 1, 4050, "<FAST> 4050 "},
	    {"of 100 drifts up one", 100, 1, 4001, "4001 "},
	    {"backwards halfway rounds down", -201, 1, 3899, "<FAST> 3899 "},
	    {"backwards past 500 starts again", -501, 1, 3499, "<RESET> 3499 "},
	    // The frame came within 5 ms of the snapshot: the delta shrinks by 2.
	    {"an extrapolated frame drifts down two", 5, 1, 3998, "3998 "},
	    {"no drift at another time scale", 100, 2, 4000, "4000 "},
	    {"but resets all the same", 600, 2, 4600, "<RESET> 4600 "},
	    {"a paused game drifts too", 100, 0, 4001, "4001 "},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		cls.state = CA_PRIMED;
		cl.oldFrameServerTime = 0;
		Activate(5000, 1000);
		cl.extrapolatedSnapshot = 0;  // the activating frame rendered the snapshot's own time
		Cvar_Set2("timeScale", va("%g", c.timescale), true);
		Cvar_Set("cl_showTimeDelta", "1");
		// Snapshot times only move on: the jump comes from the real time.
		cls.realtime = 1100 - c.jump;
		Arrive(5100);
		lftest::PrintCapture capture;
		CL_SetCGameTime();
		EXPECT_EQ(cl.serverTimeDelta, c.delta);
		EXPECT_EQ(capture.text(), c.shown);
		EXPECT_EQ(cl.newSnapshots, 0);
		if (c.jump > 500 || c.jump < -500)
			EXPECT_EQ(cl.serverTime, 5100) << "a reset renders the snapshot's time";
		else if (c.jump >= 0 && c.jump <= 100 && c.timescale != 2)
			EXPECT_EQ(cl.extrapolatedSnapshot, 0) << "a drift uses the flag up";
		Cvar_Set("cl_showTimeDelta", "0");
		Cvar_Set2("timeScale", "1", true);
	}
}

TEST_F(CgameClock, NudgesMoveTheRenderedTimeWhichNeverRunsBack) {
	struct Case {
		const char *name;
		const char *autoNudge, *timeNudge;
		std::vector<int> pings;  // of the ring; the rest 0
		int expected;            // the rendered time, real time plus the delta being 6000
	} const cases[] = {
	    {"a fixed nudge goes back", "0", "10", {}, 5990},
	    {"the median of 40 and 60, halved", "0.5", "10", {40, 60}, 6025},
	    {"0 and 999 or more are no pings", "0.5", "0", {0, 40, 999, 60, 5000}, 6025},
	    {"no ping at all: no nudge, not even the fixed one", "0.5", "10", {0, 999}, 6000},
	    {"an odd count takes the middle", "1", "0", {80, 10, 30}, 6030},
	    {"the share rounds half up", "1", "0", {41, 60}, 6051},
	    {"then truncates", "0.3", "0", {101}, 6030},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		cls.state = CA_PRIMED;
		cl.oldFrameServerTime = 0;
		Activate(5000, 1000);
		for (clSnapshot_t &s : cl.snapshots)
			s.ping = 0;
		for (size_t i = 0; i < c.pings.size(); i++)
			cl.snapshots[(i * 7) % PACKET_BACKUP].ping = c.pings[i];  // anywhere in the ring
		Cvar_Set("cl_autoNudge", c.autoNudge);
		Cvar_Set("cl_timeNudge", c.timeNudge);
		cls.realtime = 2000;
		CL_SetCGameTime();
		EXPECT_EQ(cl.serverTime, c.expected);
		Cvar_Set("cl_autoNudge", "0");
		Cvar_Set("cl_timeNudge", "0");
	}

	// A larger nudge backwards never makes the rendered time run back.
	cls.state = CA_PRIMED;
	cl.oldFrameServerTime = 0;
	Activate(5000, 1000);
	cls.realtime = 1100;
	CL_SetCGameTime();
	EXPECT_EQ(cl.serverTime, 5100);
	Cvar_Set("cl_timeNudge", "30");
	CL_SetCGameTime();
	EXPECT_EQ(cl.serverTime, 5100);
	cls.realtime = 1140;
	CL_SetCGameTime();
	EXPECT_EQ(cl.serverTime, 5110);
}

TEST_F(CgameClock, InconsistentSnapshotsAreDropErrors) {
	Activate(5000, 1000);
	cl.snap.serverTime = 4990;  // older than the one the last frame saw
	EXPECT_TRUE(LF_RAISES_ERROR(CL_SetCGameTime()));
	EXPECT_EQ(cltest::ErrorMessage(), "cl.snap.serverTime < cl.oldFrameServerTime");

	server_ = cltest::Connect();
	ASSERT_TRUE(server_);
	Activate(5000, 1000);
	cl.snap.valid = 0;
	EXPECT_TRUE(LF_RAISES_ERROR(CL_SetCGameTime()));
	EXPECT_EQ(cltest::ErrorMessage(), "CL_SetCGameTime: !cl.snap.valid");
}

// A demo's snapshots as the injected reader hands them out, one per read, 50 ms of game
// time apart from 5000 on; the count of reads is kept.
std::vector<int> g_demoTimes;
size_t g_demoRead;
void ReadDemoSnapshot() {
	if (g_demoRead >= g_demoTimes.size()) {
		cls.state = CA_DISCONNECTED;  // the demo ended
		return;
	}
	Arrive(g_demoTimes[g_demoRead++]);
}

TEST_F(CgameClock, ATimedDemoAdvancesFiftyMillisecondsAFrame) {
	g_demoTimes.clear();
	for (int t = 5000; t <= 6000; t += 50)
		g_demoTimes.push_back(t);
	g_demoRead = 0;
	cl_demoReader = ReadDemoSnapshot;
	clc.demoplaying = 1;
	Cvar_Set("timeDemo", "1");

	cls.realtime = 1000;
	CL_SetCGameTime();  // the first frame of a demo only skips
	EXPECT_EQ(g_demoRead, 0u);
	// Reads the first snapshot, which makes the connection active, and plays the first
	// timed frame.
	CL_SetCGameTime();
	ASSERT_EQ(cls.state, CA_ACTIVE);
	EXPECT_EQ(clc.timeDemoBaseTime, 5000);
	EXPECT_EQ(clc.timeDemoFrames, 1);
	EXPECT_EQ(cl.serverTime, 5050);
	// However much real time passes, each frame is 50 ms of the demo, and the demo is read
	// until its newest snapshot lies ahead.
	const int realSteps[] = {1, 500, 0, 33};
	for (int i = 0; i < 4; i++) {
		cls.realtime += realSteps[i];
		CL_SetCGameTime();
		EXPECT_EQ(cl.serverTime, 5000 + 50 * (i + 2));
		EXPECT_EQ(clc.timeDemoFrames, i + 2);
		EXPECT_GT(cl.snap.serverTime, cl.serverTime);
	}
	EXPECT_NE(clc.timeDemoStart, 0);
	EXPECT_EQ(g_demoRead, 7u);
}

TEST_F(CgameClock, APausedDemoHoldsTheRenderedTime) {
	g_demoTimes = {5000, 5050, 5100};
	g_demoRead = 0;
	cl_demoReader = ReadDemoSnapshot;
	clc.demoplaying = 1;
	clc.firstDemoFrameSkipped = 1;
	cls.realtime = 1000;
	CL_SetCGameTime();
	ASSERT_EQ(cls.state, CA_ACTIVE);
	cls.realtime = 1020;
	CL_SetCGameTime();
	const int held = cl.serverTime;
	EXPECT_EQ(held, 5020);

	Cvar_Set2("timeScale", "0", true);
	for (int i = 0; i < 3; i++) {
		cls.frametime = 16;
		cls.realtime += 16;
		CL_SetCGameTime();
	}
	Cvar_Set2("timeScale", "1", true);
	cls.frametime = 0;
	CL_SetCGameTime();
	EXPECT_EQ(cl.serverTime, held);
}

}  // namespace
