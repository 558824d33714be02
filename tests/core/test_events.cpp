// System events: mouse merging and overflow of the platform's queue, the event clock that
// parks what it reads without losing or reordering it, the pushed queue's own limit, and
// the event loop's dispatch (console lines to the command buffer; the dedicated program
// refusing anything but console lines).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/events.h"
#include "home_files.h"

namespace {

void DrainQueues() {
	for (;;) {
		sysEvent_t ev = Com_GetSystemEvent();
		if (ev.evType == SE_NONE)
			break;
		if (ev.evPtr)
			Z_Free(ev.evPtr);
	}
	// Drops what the event clock parked, freeing its data.
	com_dedicatedProgram = false;
	Cbuf_Init();
	Com_EventLoop();
	Cbuf_Init();
}

void QueueLine(int time, const std::string &text) {
	char *copy = (char *)Z_Malloc((int)text.size() + 1);
	memcpy(copy, text.c_str(), text.size() + 1);
	Sys_QueEvent(time, SE_CONSOLE, 0, 0, (int)text.size() + 1, copy);
}

std::string RunBuffer() {
	lftest::PrintCapture capture;
	Cbuf_Execute();
	return lftest::Plain(capture.text());
}

class Events : public ::testing::Test {
protected:
	void SetUp() override {
		lftest::InitCore();
		Cvar_Set("developer", "0");
		DrainQueues();
	}
	void TearDown() override { DrainQueues(); }
};

bool FailedExit(int status) {
	return WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

}  // namespace

TEST_F(Events, MouseMotionMergesOnlyIntoAMouseEventStillWaiting) {
	for (int i = 1; i <= 10; i++)
		Sys_QueEvent(100 + i, SE_MOUSE, i, -2 * i, 0, nullptr);
	sysEvent_t ev = Com_GetSystemEvent();
	EXPECT_EQ(ev.evType, SE_MOUSE);
	EXPECT_EQ(ev.evValue, 55);
	EXPECT_EQ(ev.evValue2, -110);
	EXPECT_EQ(ev.evTime, 110);
	EXPECT_EQ(Com_GetSystemEvent().evType, SE_NONE);

	Sys_QueEvent(200, SE_KEY, 'a', 1, 0, nullptr);
	Sys_QueEvent(201, SE_MOUSE, 1, 1, 0, nullptr);
	Sys_QueEvent(202, SE_MOUSE, 2, 2, 0, nullptr);
	EXPECT_EQ(Com_GetSystemEvent().evType, SE_KEY);
	ev = Com_GetSystemEvent();
	EXPECT_EQ(ev.evType, SE_MOUSE);
	EXPECT_EQ(ev.evValue, 3);
	EXPECT_EQ(ev.evTime, 202);

	// Once handed out, a mouse event takes no more motion.
	Sys_QueEvent(300, SE_MOUSE, 1, 0, 0, nullptr);
	EXPECT_EQ(Com_GetSystemEvent().evValue, 1);
	Sys_QueEvent(301, SE_MOUSE, 5, 0, 0, nullptr);
	EXPECT_EQ(Com_GetSystemEvent().evValue, 5);
}

TEST_F(Events, The129thWaitingEventDropsTheOldestWithItsData) {
	lftest::PrintCapture capture;
	QueueLine(1000, "echo oldest");  // its data must be released when it is dropped
	for (int i = 1; i < MAX_QUED_EVENTS; i++)
		Sys_QueEvent(1000 + i, SE_KEY, i, 1, 0, nullptr);
	EXPECT_EQ(capture.text(), "");
	Sys_QueEvent(2000, SE_KEY, 300, 0, 0, nullptr);
	EXPECT_EQ(capture.text(), "Sys_QueEvent(type=SE_KEY,keys=(300,0),time=2000): overflow\n");

	int count = 0, first = -1, last = -1;
	for (sysEvent_t ev = Com_GetSystemEvent(); ev.evType != SE_NONE; ev = Com_GetSystemEvent()) {
		EXPECT_EQ(ev.evType, SE_KEY);
		if (first < 0)
			first = ev.evValue;
		last = ev.evValue;
		count++;
	}
	EXPECT_EQ(count, MAX_QUED_EVENTS);
	EXPECT_EQ(first, 1);
	EXPECT_EQ(last, 300);
}

TEST_F(Events, ReadingTheClockKeepsPendingEventsForTheLoopInOrder) {
	QueueLine(0, "echo one");
	Sys_QueEvent(0, SE_KEY, 'k', 1, 0, nullptr);
	QueueLine(0, "echo two");
	const int before = Com_Milliseconds();
	QueueLine(0, "echo three");
	const int after = Com_Milliseconds();
	EXPECT_LE(before, after);
	QueueLine(0, "echo four");

	const int loopTime = Com_EventLoop();
	EXPECT_GE(loopTime, after);
	EXPECT_EQ(RunBuffer(), "one\ntwo\nthree\nfour\n");
	// Everything was consumed: a second loop finds nothing.
	Com_EventLoop();
	EXPECT_EQ(RunBuffer(), "");
}

// Lines arriving faster than frames take them (a pipe, a pasted block) wait where they are
// once the kept ring is full: none is lost and the order holds.
TEST_F(Events, ReadingTheClockOftenLosesNoLine) {
	lftest::PrintCapture capture;
	int rounds = 0;
	for (int round = 0; round < 3; round++) {
		for (int i = 0; i < 100; i++)
			QueueLine(0, "echo " + std::to_string(round * 100 + i));
		Com_Milliseconds();
		rounds += Com_PushedEventsFull() ? 1 : 0;
	}
	EXPECT_EQ(rounds, 1);  // the third read found the ring full
	EXPECT_EQ(capture.text(), "");

	Com_EventLoop();
	std::string expected;
	for (int n = 0; n < 300; n++)
		expected += std::to_string(n) + "\n";
	EXPECT_EQ(RunBuffer(), expected);
}

// A "/*" that a typed or piped line leaves open ends with that line.
TEST_F(Events, AnOpenCommentEndsWithItsConsoleLine) {
	QueueLine(0, "echo one /* rest of the line");
	QueueLine(0, "echo two; echo \"/*\" /* x */ three");
	QueueLine(0, "echo four // /*");
	QueueLine(0, "echo five");
	Com_EventLoop();
	EXPECT_EQ(RunBuffer(), "one\ntwo\n/*\nfour\nfive\n");
	// A script's comment still spans lines.
	Cbuf_AddText("echo a /* b\necho hidden */ echo c\n");
	EXPECT_EQ(RunBuffer(), "a\nc\n");
}

TEST_F(Events, TheDedicatedProgramTakesConsoleLinesAndNothingElse) {
	com_dedicatedProgram = true;
	QueueLine(0, "echo from the terminal");
	Com_EventLoop();
	com_dedicatedProgram = false;
	EXPECT_EQ(RunBuffer(), "from the terminal\n");

	EXPECT_EXIT(
	    {
		    dup2(STDERR_FILENO, STDOUT_FILENO);
		    com_dedicatedProgram = true;
		    Sys_QueEvent(0, SE_CHAR, 'x', 0, 0, nullptr);
		    Com_EventLoop();
	    },
	    FailedExit, "Com_EventLoop: bad event type 2");
	// In the client program too an unknown type is fatal.
	EXPECT_EXIT(
	    {
		    dup2(STDERR_FILENO, STDOUT_FILENO);
		    Sys_QueEvent(0, (sysEventType_t)9, 0, 0, 0, nullptr);
		    Com_EventLoop();
	    },
	    FailedExit, "Com_EventLoop: bad event type 9");
}
