// Capture of what the shared helpers print and raise, for tests that link them alone.
#pragma once
#include <csetjmp>
#include <string>

namespace lftest {
extern std::string printed;     // everything Com_Printf printed since the last clear
extern int errorLevel;          // level of the last Com_Error, -1 when none
extern std::string errorText;
extern jmp_buf *errorJump;      // where Com_Error unwinds to; null aborts the test program
// What Sys_RandomBytes answers with: the system's bytes unless a test sets its own.
extern bool (*randomBytes)(unsigned char *out, int len);
}  // namespace lftest

// Runs stmt and expects it to raise Com_Error with the level and the exact message.
#define EXPECT_COM_ERROR(stmt, level, message)                        \
	do {                                                              \
		jmp_buf lftest_jb;                                            \
		lftest::errorLevel = -1;                                      \
		lftest::errorJump = &lftest_jb;                               \
		if (setjmp(lftest_jb) == 0) {                                 \
			stmt;                                                     \
			lftest::errorJump = nullptr;                              \
			ADD_FAILURE() << "no error raised by " #stmt;             \
		} else {                                                      \
			lftest::errorJump = nullptr;                              \
			EXPECT_EQ(lftest::errorLevel, (level));                   \
			EXPECT_EQ(lftest::errorText, std::string(message));       \
		}                                                             \
	} while (0)
