// Errors: the drop levels unwind to the recovery point and the program goes on; fatal
// ends it with a failure status; bursts and errors inside error handling become fatal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "home_files.h"

namespace {

class Errors : public ::testing::Test {
protected:
	void SetUp() override {
		lftest::InitCore();
		Cvar_Set("com_buildScript", "0");
	}
	void TearDown() override { com_errorClock = lftest::SteppingErrorClock; }
};

// In a child: the output goes to standard error, where the death test can read it.
void ChildOutputToStderr() {
	dup2(STDERR_FILENO, STDOUT_FILENO);
}

}  // namespace

TEST_F(Errors, DropLevelsUnwindAndSetTheirCvars) {
	struct Case {
		int level;
		bool banner;
		bool setsMessage;
	} cases[] = {
	    {ERR_DROP, true, true},
	    {ERR_SERVERDISCONNECT, false, true},
	    {ERR_DISCONNECT, false, false},
	};
	for (const Case &c : cases) {
		Cvar_Set("com_errorMessage", "before");
		lftest::PrintCapture capture;
		EXPECT_TRUE(LF_RAISES_ERROR(Com_Error(c.level, "level %d", c.level)));
		EXPECT_FALSE(com_errorEntered);
		EXPECT_EQ(Cvar_VariableIntegerValue("com_errorCode"), c.level);
		const std::string expectedMessage = c.setsMessage ? "level " + std::to_string(c.level) : "before";
		EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), expectedMessage.c_str());
		const bool printedBanner =
		    capture.text().find("********************\nERROR: level 1\n********************\n") != std::string::npos;
		EXPECT_EQ(printedBanner, c.banner) << capture.text();
	}
}

// The caller's arguments may live in va's rotating buffers; the message is formatted
// before setting the error cvars reuses any of them.
TEST_F(Errors, TheMessageIsFormattedBeforeAnythingElseRuns) {
	EXPECT_TRUE(LF_RAISES_ERROR(Com_Error(ERR_DROP, "%s | %s", va("one"), va("two"))));
	EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "one | two");
}

TEST_F(Errors, DropEmptiesTheCommandBuffer) {
	Cbuf_AddText("set afterError ran\n");
	EXPECT_TRUE(LF_RAISES_ERROR(Com_Error(ERR_DROP, "stop")));
	Cbuf_Execute();
	EXPECT_STREQ(Cvar_VariableString("afterError"), "");
}

TEST_F(Errors, FatalEndsWithFailureStatus) {
	EXPECT_EXIT(
	    {
		    ChildOutputToStderr();
		    Com_Error(ERR_FATAL, "the end %d", 42);
	    },
	    ::testing::ExitedWithCode(1), "the end 42");
	// Any level that is not one of the four is fatal too.
	EXPECT_EXIT(
	    {
		    ChildOutputToStderr();
		    Com_Error(7, "odd level");
	    },
	    ::testing::ExitedWithCode(1), "odd level");
}

TEST_F(Errors, BuildScriptMakesEveryErrorFatal) {
	EXPECT_EXIT(
	    {
		    ChildOutputToStderr();
		    Cvar_Set("com_buildScript", "1");
		    LF_RAISES_ERROR(Com_Error(ERR_DROP, "would drop"));
		    exit(0);
	    },
	    ::testing::ExitedWithCode(1), "would drop");
}

static int g_now;
static int FakeClock() {
	return g_now;
}

TEST_F(Errors, FifthErrorOfABurstIsFatal) {
	com_errorClock = FakeClock;
	g_now = 100000;
	// Four errors in a row, each within 100 ms of the one before, still drop.
	for (int i = 0; i < 4; i++) {
		g_now += 99;
		EXPECT_TRUE(LF_RAISES_ERROR(Com_Error(ERR_DROP, "burst %d", i)));
	}
	g_now += 99;
	EXPECT_EXIT(
	    {
		    ChildOutputToStderr();
		    LF_RAISES_ERROR(Com_Error(ERR_DROP, "burst %d", 4));
		    exit(0);
	    },
	    ::testing::ExitedWithCode(1), "burst 4");
	// 100 ms apart is no longer a burst, however many there are.
	for (int i = 0; i < 6; i++) {
		g_now += 100;
		EXPECT_TRUE(LF_RAISES_ERROR(Com_Error(ERR_DROP, "spaced %d", i)));
	}
}

static void RaiseWhileFlushing(const char *) {
	Com_Error(ERR_DROP, "second");
}

TEST_F(Errors, ErrorWhileHandlingOneIsFatal) {
	EXPECT_EXIT(
	    {
		    ChildOutputToStderr();
		    static char buffer[64];
		    // Ending the capture is part of error handling; its flush raises again.
		    Com_BeginRedirect(buffer, sizeof(buffer), RaiseWhileFlushing);
		    LF_RAISES_ERROR(Com_Error(ERR_DROP, "first"));
		    exit(0);
	    },
	    ::testing::ExitedWithCode(1), "recursive error after: first");
}

TEST_F(Errors, DropWithoutALiveRecoveryPointIsFatal) {
	EXPECT_EXIT(
	    {
		    ChildOutputToStderr();
		    com_recoveryPointSet = false;
		    Com_Error(ERR_DROP, "nowhere to go");
	    },
	    ::testing::ExitedWithCode(1), "nowhere to go");
}

static std::string g_flushed;
static void Collect(const char *text) {
	g_flushed += "[" + std::string(text) + "]";
}

TEST_F(Errors, CaptureFlushesBeforeItWouldOverflow) {
	static char buffer[1024];
	g_flushed.clear();
	Com_BeginRedirect(buffer, sizeof(buffer), Collect);
	const std::string first(1000, 'a'), second(30, 'b');
	Com_Printf("%s", first.c_str());
	EXPECT_EQ(g_flushed, "");
	Com_Printf("%s", second.c_str());
	EXPECT_EQ(g_flushed, "[" + first + "]");
	Com_EndRedirect();
	EXPECT_EQ(g_flushed, "[" + first + "][" + second + "]");
}

TEST_F(Errors, PrintVariantsFollowDeveloperAndVerbose) {
	Cvar_Set("developer", "0");
	Cvar_Set("verbose", "2");
	{
		lftest::PrintCapture capture;
		Com_DPrintf("dev\n");
		Com_WPrintf("quiet warning\n");
		Com_WDPrintf("loud warning\n");
		Com_LPrintf(1, "level one\n");
		Com_LPrintf(2, "level two\n");
		Com_LPrintf(34, "level 34 is level 2\n");
		Com_LPrintf(0, "never\n");
		EXPECT_EQ(capture.text(), "^3WARNING: ^Dloud warning\nlevel two\nlevel 34 is level 2\n");
	}
	Cvar_Set("developer", "1");
	{
		lftest::PrintCapture capture;
		Com_DPrintf("dev\n");
		Com_WPrintf("quiet warning\n");
		EXPECT_EQ(capture.text(), "^5dev\n^3WARNING: ^Dquiet warning\n");
	}
	Cvar_Set("developer", "0");
	Cvar_Set("verbose", "0");
}

TEST_F(Errors, LongMessageIsCutTo8191Characters) {
	static char buffer[16384];
	g_flushed.clear();
	Com_BeginRedirect(buffer, sizeof(buffer), Collect);
	Com_Printf("%s", std::string(10000, 'x').c_str());
	Com_EndRedirect();
	EXPECT_EQ(g_flushed, "[" + std::string(8191, 'x') + "]");
}

// The log opens at the first message after logFile is set. A drop error while it opens
// (here: no file handle left) must not leave it marked as opening, or it never opens.
TEST_F(Errors, ADropErrorWhileTheLogOpensLetsItOpenLater) {
	const std::string game = lftest::HomeGameDir();
	com_logfile = Cvar_Get("logFile", "0", CVAR_TEMP, "0", "4", CV_INTEGER);
	std::vector<fileHandle_t> held;
	EXPECT_TRUE(LF_RAISES_ERROR(for (;;) held.push_back(FS_FOpenFileWrite(va("handles/%zu.txt", held.size())))));
	Cvar_Set("logFile", "1");
	EXPECT_TRUE(LF_RAISES_ERROR(Com_Printf("while every handle is taken\n")));
	for (fileHandle_t f : held)
		FS_FCloseFile(f);
	Com_Printf("once handles are free again\n");
	Cvar_Set("logFile", "0");
	Com_CloseLogFile();
	EXPECT_NE(lftest::ReadWhole(game + "/logs/console.log").find("once handles are free again\n"), std::string::npos);
}
