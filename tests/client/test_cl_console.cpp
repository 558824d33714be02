// The console and key routing in the test's own client: the ring (word wrap at two widths,
// words longer than a line, colours across a wrap, resizing both ways, bytes above 127 and
// a trailing "^"; random texts printed cell for cell as the rule taken one character at a
// time places them), conDump, field editing (the 510 limit, word moves, Insert mode,
// completion, history with a masked password), and the routing order with several catcher
// bits set: key and character events go through the engine's event queue and the sample
// modules' log lines say which one received them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "client/cl_console.h"
#include "client_fixture.h"
#include "core/events.h"
#include "core/history.h"
#include "core/keys.h"
#include "platform/sdl/sdl_public.h"
#include "program_runner.h"

namespace {

// Line n of the ring (a line number, not a row) without its trailing blanks.
std::string Line(int n) {
	std::string s;
	const uint16_t *row = con.text + (n % con.totallines) * con.linewidth;
	for (int x = 0; x < con.linewidth; x++)
		s += (char)(row[x] & 255);
	return s.substr(0, s.find_last_not_of(' ') + 1);
}

int ColourAt(int n, int x) {
	return con.text[(n % con.totallines) * con.linewidth + x] >> 8;
}

class Console : public testing::Test {
protected:
	void SetUp() override {
		cltest::StartClientEngine();
		width_ = con.linewidth;
		vispage_ = con.vispage;
	}
	void TearDown() override { Con_Resize(width_, vispage_); }
	// A fresh ring of the width; text printed from its first line on.
	void Fresh(int width) {
		Con_Resize(width, 10);
		Con_Clear_f();
	}
	int width_, vispage_;
};

TEST_F(Console, RingWrapsWordsAndKeepsColours) {
	const std::string ten = "abcdefghij", hundred(100, 'w');
	struct Case {
		const char *name;
		int width;
		std::string text;
		std::vector<std::string> lines;  // from line 1 (a cleared ring starts its first line there)
	} const cases[] = {
	    {"a word that does not fit moves on", 78, std::string(75, 'x') + " " + ten, {std::string(75, 'x'), ten}},
	    {"the same at 120", 120, std::string(115, 'x') + " " + ten, {std::string(115, 'x'), ten}},
	    // The length is counted from each character and capped at the line width: a word
	    // longer than a line is not moved, and breaks where its rest would first fit.
	    {"a word longer than a line", 78, "ab " + hundred, {"ab " + hundred.substr(0, 23), hundred.substr(23)}},
	    {"two line feeds leave one empty line", 78, "a\n\nb", {"a", "", "b"}},
	    {"^ before a line feed is printed", 78, "a^\nb^7\nc", {"a^", "b", "c"}},
	    {"bytes above 127 are characters and end words", 78, std::string(76, 'y') + "\xe9\xff" + "zz",
	     {std::string(76, 'y') + "\xe9\xff", "zz"}},
	    {"a ^ at the very end is drawn", 78, "end^", {"end^"}},
	    {"a carriage return writes over", 78, "abc\rX", {"Xbc"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Fresh(c.width);
		CL_ConsolePrint(c.text.c_str());
		ASSERT_EQ(con.current, (int)c.lines.size());
		for (size_t i = 0; i < c.lines.size(); i++)
			EXPECT_EQ(Line((int)i + 1), c.lines[i]) << "line " << i;
	}
	// A colour set before a wrap holds on the next line.
	Fresh(78);
	CL_ConsolePrint(("^1" + std::string(75, 'r') + " redword").c_str());
	EXPECT_EQ(Line(2), "redword");
	EXPECT_EQ(ColourAt(1, 0), 1);
	EXPECT_EQ(ColourAt(2, 0), 1);
	CL_ConsolePrint("\nplain");
	EXPECT_EQ(ColourAt(3, 0), 7);
}

// The printing rule taken one character at a time, on the same ring: what the console's
// whole-run writing must match cell for cell.
namespace reference {

void Fix() {
	const int filled = con.current + 1 < con.totallines ? con.current + 1 : con.totallines;
	if (con.vispage >= filled) {
		con.display = con.current;
		return;
	}
	if (con.display < con.current - (filled - con.vispage))
		con.display = con.current - (filled - con.vispage);
	if (con.display > con.current)
		con.display = con.current;
}

void NewLine() {
	if (con.display == con.current)
		con.display++;
	con.current++;
	uint16_t *row = con.text + (con.current % con.totallines) * con.linewidth;
	for (int i = 0; i < con.linewidth; i++)
		row[i] = 0x0720;
	con.x = 0;
}

void Linefeed(bool skipnotify) {
	if (con.current >= 0)
		con.times[con.current % NUM_CON_TIMES] = skipnotify ? 0 : cls.realtime;
	if (con.newline) {
		NewLine();
	} else {
		con.newline = true;
		con.x = 0;
	}
	Fix();
}

void Print(const char *txt) {
	const bool skipnotify = !strncmp(txt, "[skipnotify]", 12);
	if (skipnotify)
		txt += 12;
	int color = ColorIndexFromChar('7');
	for (const unsigned char *s = (const unsigned char *)txt; *s;) {
		if (*s == '^' && s[1] && s[1] != '^' && s[1] != '\n') {
			color = ColorIndexFromChar((char)s[1]);
			s += 2;
			continue;
		}
		int l = 0;
		while (s[l] > ' ' && s[l] < 128 && l < con.linewidth)
			l++;
		if (l != con.linewidth && con.x + l >= con.linewidth)
			Linefeed(skipnotify);
		const unsigned char c = *s++;
		if (c == '\n') {
			Linefeed(skipnotify);
		} else if (c == '\r') {
			con.x = 0;
		} else {
			if (con.newline) {
				NewLine();
				Fix();
				con.newline = false;
			}
			con.text[(con.current % con.totallines) * con.linewidth + con.x] = (uint16_t)(color << 8 | c);
			if (++con.x >= con.linewidth)
				Linefeed(skipnotify);
		}
	}
	if (con.current >= 0) {
		if (skipnotify)
			con.times[(con.current - 1 + NUM_CON_TIMES) % NUM_CON_TIMES] = 0;
		else
			con.times[con.current % NUM_CON_TIMES] = cls.realtime;
	}
}

}  // namespace reference

// Random texts of words, spaces, line feeds, carriage returns, colour escapes at and inside
// words, "^^", a "^" before a line feed, bytes above 127 and control bytes, words near and
// past the line width, at widths down to 1; the long texts go round the whole ring, one of
// them at a width whose rows end exactly at the ring's end.
TEST_F(Console, PrintingMatchesTheRuleCharacterByCharacter) {
	static const char *const pieces[] = {"a", "bc", "word", "longerword", " ", " ", "  ", "\n", "\n\n", "\r", "^1",
	                                     "^7", "x^2y", "^^", "^\n", "^", "\xe9", "\x01", "\t", "127.0.0.1:27960"};
	std::mt19937 random(12345);
	auto text = [&](size_t bytes) {
		std::string t;
		while (t.size() < bytes) {
			const unsigned pick = random() % 24;
			if (pick < 20)
				t += pieces[pick];
			else
				t += std::string(random() % 130 + 1, (char)('k' + pick - 20));  // about a line long
		}
		return t;
	};
	static console_t before, expected;
	struct Case {
		int width, texts;
		size_t bytes;
	} const cases[] = {{1, 20, 40}, {2, 40, 60}, {7, 100, 80}, {16, 100, 200}, {17, 100, 200},
	                   {78, 200, 400}, {120, 100, 600}, {64, 4, 60000}, {78, 4, 60000}};
	for (const Case &c : cases) {
		Fresh(c.width);
		for (int i = 0; i < c.texts; i++) {
			std::string t = text(c.bytes);
			if (i % 5 == 4)
				t = "[skipnotify]" + t;
			cls.realtime += 7;
			before = con;
			reference::Print(t.c_str());
			expected = con;
			con = before;
			CL_ConsolePrint(t.c_str());
			SCOPED_TRACE("width " + std::to_string(c.width) + ", text " + std::to_string(i));
			ASSERT_EQ(con.current, expected.current);
			ASSERT_EQ(con.x, expected.x);
			ASSERT_EQ(con.newline, expected.newline);
			ASSERT_EQ(con.display, expected.display);
			for (int k = 0; k < NUM_CON_TIMES; k++)
				ASSERT_EQ(con.times[k], expected.times[k]) << k;
			for (int k = 0; k < CON_TEXTSIZE; k++)
				ASSERT_EQ(con.text[k], expected.text[k]) << "cell " << k << " (row " << k / c.width << ")";
		}
	}
}

TEST_F(Console, ResizeKeepsTheNewestLines) {
	struct Case {
		int width, totallines;
	} const cases[] = {{78, 1680}, {120, 1092}, {40, 3276}, {1, 131072}};
	for (const Case &c : cases) {
		Fresh(c.width);
		EXPECT_EQ(con.totallines, c.totallines) << c.width;
	}
	// 2000 lines into a 1680-line ring: the newest 1680 are kept.
	Fresh(78);
	for (int i = 0; i < 2000; i++)
		CL_ConsolePrint(("line " + std::to_string(i) + " " + std::string(60, 'z') + "\n").c_str());
	CL_ConsolePrint("last");
	// Down to 40: the newest lines, cut to 40 characters, the last one "last".
	Con_Resize(40, 10);
	EXPECT_EQ(con.totallines, 3276);
	EXPECT_EQ(con.current, 1679);
	EXPECT_EQ(con.display, con.current);
	EXPECT_EQ(Line(con.current), "last");
	EXPECT_EQ(Line(con.current - 1), ("line 1999 " + std::string(30, 'z')));
	EXPECT_EQ(Line(0), ("line 321 " + std::string(31, 'z')));
	// And back to 78: nothing cut comes back, nothing is lost.
	Con_Resize(78, 10);
	EXPECT_EQ(con.current, 1679);
	EXPECT_EQ(Line(con.current - 1), ("line 1999 " + std::string(30, 'z')));
	EXPECT_EQ(Line(0), ("line 321 " + std::string(31, 'z')));
	// Scrolling stops at the oldest line that still fills a page.
	Con_ScrollUp(100000);
	EXPECT_EQ(con.display, con.current - (con.totallines - con.vispage));
	Con_Bottom();
	EXPECT_EQ(con.display, con.current);
}

using cltest::Glyph;

TEST_F(Console, SolidConsoleDrawing) {
	CL_Disconnect(false);
	Key_SetCatcher(0);  // disconnected without a menu: the console covers the screen
	const float W = (float)cls.glconfig.vidWidth, H = (float)cls.glconfig.vidHeight;
	const float cw = cls.smallchar_width, ch = cls.smallchar_height;
	Field_Clear(&g_consoleField);
	cls.realtime = 0;  // the cursor shows
	struct Case {
		const char *backColor;
		std::string background;
	} const cases[] = {
	    {"", "SetColor 1 1 1 1\nDrawStretchPic 0 0 " + std::to_string((int)W) + " " + std::to_string((int)H) +
	             " 0 0 1 1 " + std::to_string(cls.consoleShader) + "\n"},
	    {"255 0 0", "SetColor 1 0 0 0\nDrawStretchPic 0 0 " + std::to_string((int)W) + " " +
	                    std::to_string((int)H) + " 0 0 1 1 " + std::to_string(cls.whiteShader) + "\n"},
	    {"255 0 0 255", "SetColor 1 0 0 1\nDrawStretchPic 0 0 " + std::to_string((int)W) + " " +
	                        std::to_string((int)H) + " 0 0 1 1 " + std::to_string(cls.whiteShader) + "\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.backColor);
		Cvar_Set("con_backColor", c.backColor);
		cltest::ClearRendererLog();
		Con_DrawConsole();
		const std::string log = cltest::RendererLog();
		EXPECT_EQ(log.find("FinishBloom\n" + c.background), 0u) << log;
		// The version text at 18 cells from the right, the prompt and the cursor glyph 10.
		EXPECT_NE(log.find(Glyph(W - 18 * cw, H - ch, cw, ch, 'L') + Glyph(W - 17 * cw, H - ch, cw, ch, 'u')),
		          std::string::npos)
		    << log;
		EXPECT_NE(log.find(Glyph(cw + 1, H - 2 * ch, cw, ch, ']')), std::string::npos) << log;
		EXPECT_NE(log.find(Glyph(2 * cw + 1, H - 2 * ch, cw, ch, 10)), std::string::npos) << log;
	}
	Cvar_Set("con_backColor", "");
	// The cursor blinks on bit 256 of the real time; Insert mode draws glyph 11.
	cls.realtime = 256;
	cltest::ClearRendererLog();
	Con_DrawConsole();
	EXPECT_EQ(cltest::RendererLog().find(Glyph(2 * cw + 1, H - 2 * ch, cw, ch, 10)), std::string::npos);
	cls.realtime = 512;
	key_overstrikeMode = true;
	cltest::ClearRendererLog();
	Con_DrawConsole();
	key_overstrikeMode = false;
	EXPECT_NE(cltest::RendererLog().find(Glyph(2 * cw + 1, H - 2 * ch, cw, ch, 11)), std::string::npos);
	// Scrolled up: a row of red "^" marks at every fourth column above the prompt.
	for (int i = 0; i < 100; i++)
		CL_ConsolePrint("filler\n");
	Con_ScrollUp(5);
	cltest::ClearRendererLog();
	Con_DrawConsole();
	EXPECT_NE(cltest::RendererLog().find(Glyph(cw, H - 3 * ch, cw, ch, '^') + Glyph(5 * cw, H - 3 * ch, cw, ch, '^')),
	          std::string::npos);
	Con_Bottom();
}

TEST_F(Console, DumpWritesTheRingAndRefusesOtherExtensions) {
	Fresh(78);
	CL_ConsolePrint("^2green text   \nsecond\n");
	lftest::PrintCapture cap;
	cltest::Exec("conDump ring");
	cltest::Exec("conDump ring.exe");
	cltest::Exec("conDump");
	EXPECT_NE(cap.text().find("^YDumped console text to ^7ring.txt^Y."), std::string::npos) << cap.text();
	EXPECT_NE(cap.text().find("^YInvalid filename extension: ^7exe"), std::string::npos) << cap.text();
	EXPECT_NE(cap.text().find("Usage: ^BconDump ^7<filename>"), std::string::npos) << cap.text();
	const std::string dumped = lftest::ReadFile(cltest::HomePath() + "/base/ring.txt");
	EXPECT_EQ(dumped, "\r\ngreen text\r\nsecond\r\n");  // the cleared ring's first line is empty
}

TEST(ConsoleField, Editing) {
	cltest::StartClientEngine();
	field_t f;
	auto type = [&](const std::string &s) {
		for (char c : s)
			Field_CharEvent(&f, (unsigned char)c);
	};
	auto key = [&](int k, bool ctrl = false) {
		keys[K_CTRL].down = ctrl;
		Field_KeyDownEvent(&f, k);
		keys[K_CTRL].down = 0;
	};
	Field_Clear(&f);
	f.widthInChars = 40;
	type(std::string(600, 'a'));
	EXPECT_EQ(strlen(f.buffer), 510u);  // the 511th character is refused
	EXPECT_EQ(f.cursor, 510);
	key(K_HOME);
	key(K_INS);  // overstrike: replacing is allowed at a full line
	type("b");
	key(K_INS);
	EXPECT_EQ(f.buffer[0], 'b');
	EXPECT_EQ(strlen(f.buffer), 510u);

	struct Move {
		const char *text;
		int from, key;
		bool ctrl;
		int to;
	} const moves[] = {
	    {"foo.bar baz", 11, K_LEFTARROW, true, 8},   // punctuation belongs to the word
	    {"foo.bar baz", 8, K_LEFTARROW, true, 0},
	    {"foo.bar  baz", 0, K_RIGHTARROW, true, 9},  // past the word and the spaces after it
	    {"/word", 5, K_LEFTARROW, true, 1},          // stops after a leading slash
	    {"/word", 1, K_LEFTARROW, true, 1},
	    {"\\a b", 2, K_LEFTARROW, true, 1},
	    {"abc", 3, K_LEFTARROW, false, 2},
	    {"abc", 3, K_RIGHTARROW, false, 3},
	    {"abc", 1, K_END, false, 3},
	};
	for (const Move &m : moves) {
		SCOPED_TRACE(testing::Message() << m.text << " from " << m.from);
		Field_Clear(&f);
		f.widthInChars = 40;
		strcpy(f.buffer, m.text);
		f.cursor = m.from;
		key(m.key, m.ctrl);
		EXPECT_EQ(f.cursor, m.to);
	}
	// Backspace, delete and the control characters.
	Field_Clear(&f);
	f.widthInChars = 40;
	type("hello");
	Field_CharEvent(&f, 8);
	key(K_HOME);
	key(K_DEL);
	EXPECT_STREQ(f.buffer, "ell");
	Field_CharEvent(&f, 5);  // ^E
	EXPECT_EQ(f.cursor, 3);
	Field_CharEvent(&f, 1);  // ^A
	EXPECT_EQ(f.cursor, 0);
	Field_CharEvent(&f, 3);  // ^C
	EXPECT_STREQ(f.buffer, "");
	// Paste takes the clipboard's text, one byte at a time.
	key_clipboard = []() -> char * { return CopyString("pasted \xe9 text"); };
	Field_CharEvent(&f, 22);
	EXPECT_STREQ(f.buffer, "pasted \xe9 text");
	// Control bytes in the clipboard are dropped: a ^V there would paste without end.
	Field_Clear(&f);
	f.widthInChars = 40;
	key_clipboard = []() -> char * { return CopyString("a\x16" "b\x03" "c\x08"); };
	Field_CharEvent(&f, 22);
	EXPECT_STREQ(f.buffer, "abc");
	key_clipboard = Sys_GetClipboardData;
	// Completion through the engine's own.
	Field_Clear(&f);
	f.widthInChars = 40;
	type("conDu");
	Field_AutoComplete(&f);
	EXPECT_STREQ(f.buffer, "\\conDump ");
}

TEST(ConsoleField, EnterEchoesAndKeepsPasswordsMasked) {
	cltest::StartClientEngine();
	lftest::PrintCapture cap;
	Field_Clear(&g_consoleField);
	strcpy(g_consoleField.buffer, "set rconPassword hunter2");
	Console_Key(K_ENTER);
	Cbuf_Execute();
	strcpy(g_consoleField.buffer, "password hunter3; echo fine");
	Console_Key(K_ENTER);
	Cbuf_Execute();
	EXPECT_EQ(cap.text().find("hunter"), std::string::npos) << cap.text();
	EXPECT_NE(cap.text().find("]\\set rconPassword ********\n"), std::string::npos) << cap.text();
	EXPECT_NE(cap.text().find("]\\password ********; echo fine\n"), std::string::npos) << cap.text();
	EXPECT_EQ(std::string(Cvar_VariableString("rconPassword")), "hunter2");
	field_t back;
	Con_HistoryGetPrev(&g_consoleField);
	Con_HistoryGetPrev(&g_consoleField);
	EXPECT_STREQ(g_consoleField.buffer, "\\set rconPassword ********");
	while (Con_HistoryGetNext(&back)) {
	}
	const std::string file = lftest::ReadFile(cltest::HomePath() + "/base/logs/console_history.log");
	EXPECT_EQ(file.find("hunter"), std::string::npos) << file;
	Field_Clear(&g_consoleField);
	Cvar_Set("rconPassword", "");
}

// Routing: events through the queue, receivers named by the modules' log lines.
class KeyRouting : public testing::Test {
protected:
	void SetUp() override {
		cltest::StartClientEngine();
		Cvar_Set("cg_sampleLog", "1");
		Cvar_Set("ui_sampleLog", "1");
		server_ = cltest::Connect();
		Key_SetCatcher(0);
	}
	void TearDown() override {
		Key_SetCatcher(0);
		Cvar_Set("cg_sampleLog", "0");
		Cvar_Set("ui_sampleLog", "0");
		CL_Disconnect(false);
	}
	std::string Events(const std::vector<sysEvent_t> &events) {
		lftest::PrintCapture cap;
		for (const sysEvent_t &e : events)
			Sys_QueEvent(0, e.evType, e.evValue, e.evValue2, 0, nullptr);
		Com_EventLoop();
		Cbuf_Execute();
		return cap.text();
	}
	static sysEvent_t Key(int key, bool down) { return sysEvent_t{0, SE_KEY, key, down ? 1 : 0, 0, nullptr}; }
	static sysEvent_t Char(int c) { return sysEvent_t{0, SE_CHAR, c, 0, 0, nullptr}; }
	std::unique_ptr<lftest::ScriptedServer> server_;
};

TEST_F(KeyRouting, CatcherBitsChooseTheReceiverInOrder) {
	Key_SetBinding('k', "echo bound-k");
	struct Case {
		const char *name;
		int catcher;
		std::vector<sysEvent_t> events;
		std::string expected;   // printed, or empty
		std::string absent;     // never printed
		int catcherAfter;
	} const cases[] = {
	    {"cgame alone gets press and release", KEYCATCH_CGAME, {Key('x', true), Key('x', false)},
	     "sample cgame: key 120 1\nsample cgame: key 120 0\n", "sample ui", KEYCATCH_CGAME},
	    {"the interface before the client game", KEYCATCH_UI | KEYCATCH_CGAME, {Key('x', true)}, "sample ui: key\n",
	     "sample cgame", KEYCATCH_UI | KEYCATCH_CGAME},
	    {"the console before the interface", KEYCATCH_CONSOLE | KEYCATCH_UI, {Key('x', true)}, "", "sample ui",
	     KEYCATCH_CONSOLE | KEYCATCH_UI},
	    {"characters go to the interface with 1024 added", KEYCATCH_UI, {Char('a')}, "sample ui: key\n", "",
	     KEYCATCH_UI},
	    {"character 127 reaches nothing", KEYCATCH_UI, {Char(127)}, "", "sample ui", KEYCATCH_UI},
	    {"no catcher: the binding", 0, {Key('k', true), Key('k', false)}, "bound-k\n", "sample", 0},
	    {"Shift+Escape opens the console over the interface", KEYCATCH_UI,
	     {Key(K_SHIFT, true), Key(K_ESCAPE, true), Key(K_ESCAPE, false), Key(K_SHIFT, false)}, "", "",
	     KEYCATCH_UI | KEYCATCH_CONSOLE},
	    {"Escape closes the console and clears the client game bit", KEYCATCH_CONSOLE | KEYCATCH_CGAME,
	     {Key(K_ESCAPE, true)}, "", "sample cgame: key 27 1", 0},
	    {"Escape with the chat line closes only it", KEYCATCH_MESSAGE | KEYCATCH_UI, {Key(K_ESCAPE, true)}, "",
	     "sample ui", KEYCATCH_UI},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Key_SetCatcher(c.catcher);
		Field_Clear(&g_consoleField);
		const std::string out = Events(c.events);
		if (!c.expected.empty())
			EXPECT_NE(out.find(c.expected), std::string::npos) << out;
		if (!c.absent.empty())
			EXPECT_EQ(out.find(c.absent), std::string::npos) << out;
		EXPECT_EQ(Key_GetCatcher(), c.catcherAfter);
		Key_SetCatcher(0);
		CL_UISetActiveMenu(0);
	}
	Key_SetBinding('k', "");
}

TEST_F(KeyRouting, TypedTextReachesTheConsoleLineAndTheChatLine) {
	Key_SetCatcher(KEYCATCH_CONSOLE | KEYCATCH_UI);
	Field_Clear(&g_consoleField);
	Events({Char('h'), Char('i'), Key(K_LEFTARROW, true), Key(K_LEFTARROW, false), Char('-')});
	EXPECT_STREQ(g_consoleField.buffer, "h-i");
	Key_SetCatcher(KEYCATCH_MESSAGE);
	Field_Clear(&chatField);
	Events({Char('y'), Char('o')});
	EXPECT_STREQ(chatField.buffer, "yo");
	// A key held with auto-repeat counts once; releasing it while another receiver holds
	// the keyboard still reaches the one that got the press.
	Key_SetCatcher(KEYCATCH_CGAME);
	const std::string out = Events({Key('q', true), Key('q', true)});
	EXPECT_EQ(anykeydown, 1);
	EXPECT_EQ(keys['q'].repeats, 2);
	lftest::PrintCapture cap;
	Key_SetCatcher(KEYCATCH_CGAME | KEYCATCH_MESSAGE);  // a change releases held keys
	EXPECT_NE(cap.text().find("sample cgame: key 113 0\n"), std::string::npos) << cap.text();
	EXPECT_EQ(anykeydown, 0);
}

TEST_F(KeyRouting, TheMenusFollowTheKeys) {
	// In the game, Escape opens the in-game menu and Escape again returns to the game.
	cl.snap.valid = 1;
	cl.snap.serverTime = 5000;
	cl.newSnapshots = 1;
	cls.realtime = 1000;
	CL_SetCGameTime();
	ASSERT_EQ(cls.state, CA_ACTIVE);
	Events({Key(K_ESCAPE, true), Key(K_ESCAPE, false)});
	EXPECT_EQ(Key_GetCatcher(), KEYCATCH_UI);
	EXPECT_FALSE(UI_IsFullscreen());
	Events({Key(K_ESCAPE, true), Key(K_ESCAPE, false)});
	EXPECT_EQ(Key_GetCatcher(), 0);

	// Disconnected, the main menu: Down then Up moves the selection back to "Connect",
	// with a click at each move, and Enter connects to the interface's server.
	CL_Disconnect(true);
	cltest::PumpClient();
	ASSERT_EQ(Key_GetCatcher(), KEYCATCH_UI);
	EXPECT_TRUE(UI_IsFullscreen());
	Cvar_Set("ui_sampleServer", "localhost");
	Cvar_Set("s_debug", "1");  // each sound started is printed
	const std::string out =
	    Events({Key(K_DOWNARROW, true), Key(K_DOWNARROW, false), Key(K_DOWNARROW, true), Key(K_DOWNARROW, false),
	            Key(K_UPARROW, true), Key(K_UPARROW, false), Key(K_ENTER, true), Key(K_ENTER, false)});
	Cvar_Set("s_debug", "0");
	Cvar_Set("ui_sampleServer", "");
	// The click plays each time the selection moves: twice, as the second Down moves nothing.
	size_t clicks = 0;
	for (size_t at = out.find("sound/misc/menu_click.wav"); at != std::string::npos;
	     at = out.find("sound/misc/menu_click.wav", at + 1))
		clicks++;
	EXPECT_EQ(clicks, 2u) << out;
	EXPECT_GE(cls.state, CA_CONNECTING) << out;
	EXPECT_STREQ(cls.servername, "localhost");
}

}  // namespace
