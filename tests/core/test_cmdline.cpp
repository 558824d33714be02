// The command line's split into console lines and the early parse. The split happens
// once per process, so each case runs in a child process of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common.h"

namespace {


// Splits text in a child and reports the lines through the exit path of a death test.
bool SplitMatches(const std::string &commandLine, const std::vector<std::string> &expected) {
	static char buffer[MAX_COMMAND_LINE];
	Y_strncpyz(buffer, commandLine.c_str(), sizeof(buffer));
	Com_ParseCommandLine(buffer);
	// The count is compared first and the loop stops at the first difference, so expected is never
	// read past its end.
	bool same = com_numConsoleLines == (int)expected.size();
	for (int i = 0; same && i < com_numConsoleLines; i++)
		same = expected[i] == com_consoleLines[i];
	if (!same) {
		for (int i = 0; i < com_numConsoleLines; i++)
			fprintf(stderr, "[%s]\n", com_consoleLines[i]);
	}
	return same;
}

// The child's exit code carries the result: 0 when the lines match, 1 when they do not. The empty
// pattern accepts whatever the child wrote to stderr, and a mismatch leaves the actual lines there
// for the failure report.
void ExpectSplit(const std::string &commandLine, const std::vector<std::string> &expected) {
	EXPECT_EXIT(exit(SplitMatches(commandLine, expected) ? 0 : 1), ::testing::ExitedWithCode(0), "") << commandLine;
}

}  // namespace

TEST(CommandLine, SplitsAtPlusOutsideQuotesAndAtLineBreaks) {
	// Text before the first plus is dropped, while the space in front of the next plus stays at
	// the end of its line.
	ExpectSplit("a +set x 1 +map q", {"set x 1 ", "map q"});
	ExpectSplit("+echo \"a+b\" +quit", {"echo \"a+b\" ", "quit"});
	// Quotes protect a plus but not a line break, so the quoted text is cut in two and each half
	// keeps one quote.
	ExpectSplit("+echo \"a\nb\"", {"echo \"a", "b\""});
	// The carriage return and the plus each end a line, which leaves an empty line between them.
	ExpectSplit("+a\r+b", {"a", "", "b"});
	ExpectSplit("no commands at all", {});
	ExpectSplit("", {});
}

TEST(CommandLine, The33rdSeparatorIsNotSplit) {
	std::string text;
	std::vector<std::string> expected;
	for (int i = 0; i < 31; i++) {
		text += "+c" + std::to_string(i);
		expected.push_back("c" + std::to_string(i));
	}
	// The 31 pieces above use 31 separators and "+last" is the 32nd, so "+rest" and "+more" stay
	// as text in the 32nd line.
	text += "+last+rest+more";
	expected.push_back("last+rest+more");
	ExpectSplit(text, expected);
}

static bool EarlyParseFullLine() {
	static char buffer[] = "+set r_window_xPos 10 +set r_window_yPos 20 +set cl_title My Game "
	                       "+con_title Console +set rconPassword2 hidden +echo x";
	char title[64] = "junk";
	int x = -1;
	int y = -1;
	const bool both = Com_EarlyParseCmdLine(buffer, title, sizeof(title), &x, &y);
	// Lines consumed for good, the titles and the password, are emptied but still counted, so the
	// later lines keep their indexes.
	return both && x == 10 && y == 20 && !strcmp(cl_title, "My Game") && !strcmp(title, "Console") &&
	       !strcmp(rconPassword2, "hidden") && com_numConsoleLines == 6 &&
	       !strcmp(com_consoleLines[0], "set r_window_xPos 10 ") &&  // kept: the cvar is set later too
	       !strcmp(com_consoleLines[1], "set r_window_yPos 20 ") && com_consoleLines[2][0] == '\0' &&
	       com_consoleLines[3][0] == '\0' && com_consoleLines[4][0] == '\0' && !strcmp(com_consoleLines[5], "echo x");
}

static bool EarlyParseOnePosition() {
	// The name may follow the plus without "set". With only one position given the result is
	// false, y keeps its -1, and the title is still terminated as an empty string.
	static char buffer[] = "+r_window_xPos 5 +quit";
	char title[64];
	int x = -1;
	int y = -1;
	const bool both = Com_EarlyParseCmdLine(buffer, title, sizeof(title), &x, &y);
	return !both && x == 5 && y == -1 && title[0] == '\0' && !strcmp(cl_title, LF_PRODUCT_NAME);
}

TEST(CommandLine, EarlyParseReadsWindowAndTitleSettings) {
	EXPECT_EXIT(exit(EarlyParseFullLine() ? 0 : 1), ::testing::ExitedWithCode(0), "");
	EXPECT_EXIT(exit(EarlyParseOnePosition() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
