// The clipboard text: the first line of it, in a zone block, or null.
#include "sdl_fixture.h"

TEST(Clipboard, FirstLineInAZoneCopy) {
	sdltest::InitEngine();
	ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
	struct Case {
		const char *clipboard;
		const char *expected;  // null: no text
	} cases[] = {
	    {"hello there", "hello there"},
	    {"first\nsecond", "first"},
	    {"dos\r\nline", "dos"},
	    {"back\bspace", "back"},
	    {"\r\n\nlead", "\r\n\nlead"},  // breaks before any text stay
	    {"\n\n", "\n\n"},
	    {"", nullptr},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::PrintToString(std::string(c.clipboard)));
		ASSERT_EQ(SDL_SetClipboardText(c.clipboard), 0);
		char *got = Sys_GetClipboardData();
		if (!c.expected) {
			EXPECT_EQ(got, nullptr);
			continue;
		}
		ASSERT_NE(got, nullptr);
		EXPECT_STREQ(got, c.expected);
		Z_Free(got);
	}

	// A large clipboard costs only its first line; a first line beyond any paste is refused.
	const std::string big(2 << 20, 'x');
	ASSERT_EQ(SDL_SetClipboardText(("short line\n" + big).c_str()), 0);
	char *got = Sys_GetClipboardData();
	ASSERT_NE(got, nullptr);
	EXPECT_STREQ(got, "short line");
	Z_Free(got);
	ASSERT_EQ(SDL_SetClipboardText(big.c_str()), 0);
	lftest::PrintCapture capture;
	EXPECT_EQ(Sys_GetClipboardData(), nullptr);
	EXPECT_NE(capture.text().find("too long to paste"), std::string::npos);
	SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
