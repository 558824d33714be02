// Brings the engine core up far enough for the message coders: zones, cvars, commands
// and the cvars that printing and errors read; captures printed text; and runs code
// under a recovery point so that a test can see a drop error.
#pragma once

#include <csetjmp>
#include <string>

#include "core/common.h"

namespace lfnet {

// Idempotent.
void InitCore();

// Everything printed while it lives (through the printing redirect).
class PrintCapture {
public:
	PrintCapture();
	~PrintCapture();
	std::string text();

private:
	char buffer_[65536];
};

// Errors more than three in a row within 100 ms become fatal: a test that raises several
// calls this first, which waits only when the previous error was recent.
void SpaceErrors();

}  // namespace lfnet

// Runs stmt under a fresh recovery point; true when a drop error unwound to it.
#define LF_DROPS(stmt)                               \
	([&]() -> bool {                                 \
		lfnet::SpaceErrors();                        \
		com_recoveryPointSet = true;                 \
		if (setjmp(abortframe)) {                    \
			com_recoveryPointSet = false;            \
			return true;                             \
		}                                            \
		stmt;                                        \
		com_recoveryPointSet = false;                \
		return false;                                \
	}())
