// Brings the engine core up far enough for tests that call it directly: the zones, cvars,
// the command buffer and table, and the core's own cvars that printing and errors read.
// Shared by the test programs that link the engine.
#pragma once

#include <csetjmp>
#include <string>

#include "core/common.h"

namespace lftest {

// Idempotent: the first call brings the core up (with a hunk of hunkMegs MB); later calls
// do nothing, and so does a call after Com_Init started the whole engine in the test's
// process. Errors are then
// timed by a clock that puts a second between any two of them, so that tests raising
// errors back to back never meet the burst rule by accident (a test of that rule puts
// com_errorClock back to Sys_Milliseconds).
void InitCore(int hunkMegs = 8);
int SteppingErrorClock();

// Captures everything printed while it lives (through the printing redirect).
class PrintCapture {
public:
	PrintCapture();
	~PrintCapture();
	const std::string &text();

private:
	char buffer_[65536];
};

// Blocks in use in the main and the small zone together, from the memory report: a test
// that something was freed compares this before and after (the zone has no free-byte
// count to compare). Not to be called while a PrintCapture lives.
int ZoneBlocks();

// Printed text without colour escapes.
std::string Plain(const std::string &text);

}  // namespace lftest

// Runs stmt under a fresh recovery point; true when an error unwound to it.
#define LF_RAISES_ERROR(stmt)                                   \
	([&]() -> bool {                                            \
		com_recoveryPointSet = true;                            \
		if (setjmp(abortframe)) {                               \
			com_recoveryPointSet = false;                       \
			return true;                                        \
		}                                                       \
		stmt;                                                   \
		com_recoveryPointSet = false;                           \
		return false;                                           \
	}())
