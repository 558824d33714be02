// The terminal console's pure logic: the conversion of printed text (line breaks, the
// held final break, colour escapes, the 8191-character cut, control characters) and the
// input line (editing keys, escape sequences split across reads, Enter's slashes and
// echo, lines that wait for room in the pending text, history, completion, scrolling).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/win_conbuf.h"

namespace {

std::string Convert(conbuf_t *c, const std::string &text) {
	static char out[CONBUF_OUT_SIZE];
	const int n = Conbuf_Convert(c, text.c_str(), out);
	EXPECT_EQ(n, (int)strlen(out));
	return std::string(out, (size_t)n);
}

std::string ConvertAll(conbuf_t c, const std::vector<std::string> &prints) {
	std::string all;
	for (const std::string &p : prints)
		all += Convert(&c, p);
	return all;
}

}  // namespace

TEST(ConsoleOutput, LineBreaksAndTheHeldBreak) {
	conbuf_t c = {};
	// abc, then def with a line feed, then ghi: one row abcdef, its break written with ghi.
	EXPECT_EQ(Convert(&c, "abc"), "abc");
	EXPECT_FALSE(c.pendingBreak);
	EXPECT_EQ(Convert(&c, "def\n"), "def");
	EXPECT_TRUE(c.pendingBreak);
	EXPECT_EQ(Convert(&c, "ghi"), "\nghi");
	EXPECT_FALSE(c.pendingBreak);

	const struct {
		std::vector<std::string> prints;
		std::string out;
		bool pending;
	} cases[] = {
	    {{"a\rb\r\nc\nd"}, "a\nb\nc\nd", false},          // CR, CR LF and LF are one break each
	    {{"a\n", "\n", "b\n"}, "a\n\nb", true},           // an empty line survives the holding
	    {{"\n"}, "", true},
	    {{"x\r\n\r\n"}, "x\n", true},
	    {{"tab\there\x1d\x1e\x1f"}, "tab\there---", false},  // the console font's line pieces
	};
	for (const auto &tc : cases) {
		conbuf_t state = {};
		std::string all;
		for (const std::string &p : tc.prints)
			all += Convert(&state, p);
		EXPECT_EQ(all, tc.out) << tc.prints.size();
		EXPECT_EQ(state.pendingBreak, tc.pending) << tc.out;
	}
}

TEST(ConsoleOutput, ColourEscapes) {
	// The first colour code goes, the first of two carets stays, the second goes with the x.
	EXPECT_EQ(ConvertAll({}, {"^1red ^^x"}), "red ^");
	conbuf_t colors = {};
	colors.colors = true;
	EXPECT_EQ(ConvertAll(colors, {"^1red ^^x"}), "\x1b[38;5;196mred ^\x1b[38;5;197m\x1b[0m");
	// White is the terminal's own colour; a colour ends at the line break and at the end.
	EXPECT_EQ(ConvertAll(colors, {"^3warn\nplain ^7white ^2g"}),
	          "\x1b[38;5;226mwarn\x1b[0m\nplain \x1b[0mwhite \x1b[38;5;46mg\x1b[0m");
	EXPECT_EQ(ConvertAll(colors, {"^4x\n"}), "\x1b[38;5;63mx\x1b[0m");
	EXPECT_EQ(ConvertAll({}, {"a^", "^"}), "a^^");  // a caret at the end is text
}

TEST(ConsoleOutput, LongPrintsKeepTheirEnd) {
	const std::string text = std::string(20000 - CONBUF_MAX_TEXT, 'a') + std::string(CONBUF_MAX_TEXT - 1, 'b') + "c";
	const std::string out = ConvertAll({}, {text});
	ASSERT_EQ(out.size(), 8191u);
	EXPECT_EQ(out, std::string(8190, 'b') + "c");
	// Every character a colour escape: the output buffer holds the worst case.
	std::string codes;
	while (codes.size() + 2 <= 8191)
		codes += "^1";
	codes += "x";
	conbuf_t colors = {};
	colors.colors = true;
	EXPECT_EQ(ConvertAll(colors, {codes}).substr(0, 11), "\x1b[38;5;196m");
}

TEST(ConsoleOutput, ControlCharactersNeverReachATerminal) {
	const std::string hostile = "name\x1b]0;pwned\x07\x1b[2J\x7f\x01" "end";
	conbuf_t terminal = {};
	terminal.terminal = true;
	EXPECT_EQ(ConvertAll(terminal, {hostile}), "name]0;pwned[2Jend");
	EXPECT_EQ(ConvertAll({}, {hostile}), hostile);  // a pipe gets the bytes as printed
}

namespace {

struct FakeEngine {
	std::string printed;
	std::vector<field_t> saved;
	int prev = 0, next = 0, completed = 0, cleared = 0;
};
FakeEngine *engine;

const inputLineHooks_t hooks = {
    [](const char *text) { engine->printed += text; },
    [](const field_t *f) { engine->saved.push_back(*f); },
    [](field_t *f) {
	    engine->prev++;
	    Field_Clear(f);
	    strcpy(f->buffer, "from history");
	    f->cursor = 4;
	    return true;
    },
    [](field_t *f) {
	    engine->next++;
	    Field_Clear(f);
	    return true;
    },
    [](field_t *f) {
	    engine->completed++;
	    strcpy(f->buffer, "\\echo ");
	    f->cursor = 6;
    },
    []() { engine->cleared++; },
};

class InputLine : public ::testing::Test {
protected:
	void SetUp() override {
		engine = &fake;
		InputLine_Clear(&line);
	}
	int Feed(const std::string &bytes) { return InputLine_Feed(&line, &hooks, bytes.data(), (int)bytes.size()); }
	std::string Text() const { return line.field.buffer; }
	std::string Take() {
		const char *t = InputLine_Take(&line);
		return t ? t : "(null)";
	}
	FakeEngine fake;
	inputLine_t line;
};

}  // namespace

TEST_F(InputLine, EnterStripsSlashesEchoesAndQueues) {
	EXPECT_EQ(Feed("/echo hi\r"), 9);
	EXPECT_EQ(fake.printed, "]/echo hi\n");
	ASSERT_EQ(fake.saved.size(), 1u);
	EXPECT_STREQ(fake.saved[0].buffer, "/echo hi");
	EXPECT_EQ(fake.saved[0].cursor, 8);
	EXPECT_EQ(Text(), "");
	EXPECT_EQ(Take(), "echo hi\n");
	EXPECT_EQ(Take(), "(null)");

	// Two lines before the engine polls come back together; CR LF is one Enter.
	Feed("\\//a\r\nb\n");
	Feed("c\r");
	EXPECT_EQ(Take(), "a\nb\nc\n");
	EXPECT_EQ(fake.printed, "]/echo hi\n]\\//a\n]b\n]c\n");
}

TEST_F(InputLine, EditingKeys) {
	const struct {
		const char *keys;
		const char *text;
		int cursor;
	} cases[] = {
	    {"abc\x1b[D\x1b[D\x7fX\x1b[F!", "Xbc!", 4},   // left, backspace, insert, end
	    {"abc\x01Z\x05Y", "ZabcY", 5},                 // Ctrl+A, Ctrl+E
	    {"abc\x1b[H\x1b[3~", "bc", 0},                 // Home, Delete
	    {"abc\x1bOH\x1b[C\x0b", "a", 1},               // SS3 Home, right, Ctrl+K
	    {"one two\x02\x02\x15", "wo", 0},              // Ctrl+B, Ctrl+U
	    {"one two  \x17", "one ", 4},                   // Ctrl+W takes the word and its spaces
	    {"ab\x1b[1;5D\x1b[4~c", "abc", 3},              // Ctrl+Left as left; End in its ~ form
	    {"a\xc3\xa9\xe2\x82\xac" "b", "ab", 2},        // characters beyond ASCII are swallowed
	    {"a\x1bxb\x1b[99~\x1b[Zc", "axbc", 4},          // Alt+x is x; unknown sequences do nothing
	    {"\x7f\x1b[D\x04x", "x", 1},                    // nothing to delete or move over
	    {"ab\x1b[\x7f" "c", "ac", 2},                    // a control key cuts a sequence short
	};
	for (const auto &tc : cases) {
		InputLine_Clear(&line);
		Feed(tc.keys);
		EXPECT_EQ(Text(), tc.text) << tc.keys;
		EXPECT_EQ(line.field.cursor, tc.cursor) << tc.keys;
	}
	// A sequence split between two reads.
	InputLine_Clear(&line);
	Feed("ab\x1b");
	Feed("[");
	Feed("DX");
	EXPECT_EQ(Text(), "aXb");
}

TEST_F(InputLine, HistoryCompletionAndClear) {
	Feed("partial\x1b[A");
	EXPECT_EQ(fake.prev, 1);
	EXPECT_EQ(Text(), "from history");
	EXPECT_EQ(line.field.cursor, 4);
	Feed("\x1b[B");
	EXPECT_EQ(fake.next, 1);
	EXPECT_EQ(Text(), "");
	Feed("\x10\x0e");  // Ctrl+P, Ctrl+N
	EXPECT_EQ(fake.prev, 2);
	EXPECT_EQ(fake.next, 2);
	Feed("ech\t");
	EXPECT_EQ(fake.completed, 1);
	EXPECT_EQ(Text(), "\\echo ");
	EXPECT_EQ(line.field.cursor, 6);
	Feed("\x0c");
	EXPECT_EQ(fake.cleared, 1);
	EXPECT_EQ(Text(), "\\echo ");
}

TEST_F(InputLine, LimitsNeverCutASubmittedLine) {
	Feed(std::string(600, 'x'));
	EXPECT_EQ(Text().size(), (size_t)CON_LINE_MAX);
	Feed("\r");
	// The longest line fills the pending text with its line feed; the next one waits.
	const std::string next = "echo next\r";
	EXPECT_EQ(Feed(next), (int)next.size() - 1);
	EXPECT_EQ(Text(), "echo next");
	EXPECT_EQ(Feed("\r"), 0);
	EXPECT_EQ(Take(), std::string(CON_LINE_MAX, 'x') + "\n");
	EXPECT_EQ(Feed("\r"), 1);
	EXPECT_EQ(Take(), "echo next\n");
	EXPECT_EQ(fake.saved.size(), 2u);

	// A line from the history or the completion is held to the same limit.
	InputLine_Clear(&line);
	static const inputLineHooks_t longHooks = {
	    hooks.print, hooks.saveField,
	    [](field_t *f) {
		    memset(f->buffer, 'h', MAX_EDIT_LINE - 1);
		    f->buffer[MAX_EDIT_LINE - 1] = '\0';
		    f->cursor = MAX_EDIT_LINE - 1;
		    return true;
	    },
	    hooks.historyNext, hooks.complete, hooks.clearScreen};
	InputLine_Feed(&line, &longHooks, "\x1b[A", 3);
	EXPECT_EQ(Text().size(), (size_t)CON_LINE_MAX);
	EXPECT_EQ(line.field.cursor, CON_LINE_MAX);
}

TEST_F(InputLine, RenderScrollsSideways) {
	char out[2 * CON_INPUT_SIZE + 64];
	Feed("0123456789abcdefghij");
	std::string drawn(out, (size_t)InputLine_Render(&line, 12, out));
	// Ten columns for the text: the cursor at the end shows the last nine characters.
	EXPECT_EQ(drawn, "\r]bcdefghij\x1b[K\r\x1b[10C");
	Feed("\x01");
	drawn.assign(out, (size_t)InputLine_Render(&line, 12, out));
	EXPECT_EQ(drawn, "\r]0123456789\x1b[K\r\x1b[1C");
	EXPECT_FALSE(line.dirty);
}
