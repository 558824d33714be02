// Tests of the two text tokenizers and their helpers: quotes, comments, line counting with
// and without line breaks, over-long tokens, bytes above 127, the typed tokens of
// COM_ParseComplex, script compression, braced sections and the matrix readers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "shared/y_shared.h"
#include "shared_stubs.h"

namespace {

// Collects tokens until COM_ParseExt sets the pointer to NULL. The text returned along with NULL
// is dropped, so an empty string in the result stands for a real empty token such as "" in quotes.
// The guard ends the loop after 1000 rounds if the parser stops advancing.
std::vector<std::string> ParseAll(const char *text, bool allowLineBreaks = true) {
	std::vector<std::string> tokens;
	const char *p = text;
	for (int guard = 0; p && guard < 1000; guard++) {
		const char *t = COM_ParseExt(&p, allowLineBreaks);
		if (!p)
			break;
		tokens.push_back(t);
	}
	return tokens;
}

using Typed = std::pair<std::string, int>;

// Stops on the token type, not on the pointer: at the end COM_ParseComplex leaves the pointer on
// the NUL, so a test for NULL would not end the loop. com_tokentype is a global that the next call
// overwrites, so it is read straight after the call it belongs to.
std::vector<Typed> ParseComplexAll(const char *text, bool allowLineBreaks = true) {
	std::vector<Typed> tokens;
	const char *p = text;
	for (int guard = 0; guard < 1000; guard++) {
		const char *t = COM_ParseComplex(&p, allowLineBreaks);
		if (com_tokentype == TOKEN_END)
			break;
		tokens.emplace_back(t, com_tokentype);
	}
	return tokens;
}

TEST(ParseExt, Tokens) {
	struct Case {
		const char *text;
		std::vector<std::string> tokens;
	};
	const std::vector<Case> cases = {
	    {"a bc\tdef\n", {"a", "bc", "def"}},
	    {"x\"y z", {"x\"y", "z"}},                       // quotes inside a word belong to it
	    {"\"two words\" \"\" end", {"two words", "", "end"}},
	    {"\"open to the end", {"open to the end"}},
	    {"a // note\nb /* c\nd */ e", {"a", "b", "e"}},
	    {"a/b c//d", {"a/b", "c//d"}},                   // comment marks inside a word
	    {"/* never closed", {}},
	    {"w\xC4z \"q\xC4\"", {"w", "z", "q\xC4"}},     // a high byte ends a word, not a quote
	    {"", {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(ParseAll(c.text), c.tokens);
	}
}

TEST(ParseExt, LineBreaksAndCounting) {
	// The line counters are globals; starting a session sets com_lines back to 1, so lines counted
	// by earlier tests do not shift the numbers below.
	COM_BeginParseSession("lines");
	const char *text = "a b\n  c\n\"q\nr\" /* x\ny\n */ d";
	const char *p = text;
	EXPECT_STREQ(COM_ParseExt(&p, false), "a");
	EXPECT_EQ(com_tokenline, 1);
	EXPECT_STREQ(COM_ParseExt(&p, false), "b");
	// The next token lies on the next line: an empty token, pointer left on it.
	EXPECT_STREQ(COM_ParseExt(&p, false), "");
	// Offset 6 is the 'c': the line end at 3 and the two spaces are already consumed, so the same
	// call repeated returns "c" instead of stopping again.
	EXPECT_EQ(p, text + 6);
	// The refused token has no line of its own, so com_tokenline is 0 and COM_GetCurrentParseLine
	// gives the running count, 2.
	EXPECT_EQ(com_tokenline, 0);
	EXPECT_EQ(COM_GetCurrentParseLine(), 2);
	EXPECT_STREQ(COM_ParseExt(&p, false), "c");
	EXPECT_EQ(com_tokenline, 2);
	EXPECT_STREQ(COM_Parse(&p), "q\nr");  // counts the line inside the quotes
	// The token's line is where its quote opens, 3, while com_lines has moved on to 4 with the
	// line end inside it.
	EXPECT_EQ(com_tokenline, 3);
	EXPECT_EQ(com_lines, 4);
	// A block comment over two line ends adds two lines but is no line break.
	EXPECT_STREQ(COM_ParseExt(&p, false), "d");
	EXPECT_EQ(com_lines, 6);
	EXPECT_STREQ(COM_ParseExt(&p, false), "");
	EXPECT_EQ(p, nullptr);
	EXPECT_STREQ(COM_ParseExt(&p, false), "");  // a NULL pointer stays NULL
	EXPECT_EQ(p, nullptr);
}

TEST(ParseExt, LongTokensAreCutAndConsumed) {
	// 1024 is one character over the limit of 1023, 1500 far over it.
	for (bool quoted : {false, true}) for (int length : {1024, 1500}) {
		SCOPED_TRACE(quoted);
		SCOPED_TRACE(length);
		std::string body(length, 'k');
		std::string text = (quoted ? "\"" + body + "\"" : body) + " next";
		const char *p = text.c_str();
		EXPECT_EQ(std::string(COM_Parse(&p)), std::string(1023, 'k'));
		// The surplus characters must be swallowed with their token; otherwise this call would
		// return leftover 'k's.
		EXPECT_STREQ(COM_Parse(&p), "next");
	}
	std::string exact(1023, 'e');
	const char *p = exact.c_str();
	EXPECT_EQ(std::string(COM_Parse(&p)), exact);
}

TEST(ParseComplex, Types) {
	struct Case {
		const char *text;
		std::vector<Typed> tokens;
	};
	// A backslash does not escape a quote: in the "say" case the token ends at the second quote,
	// "hi" is a plain word, and the last quote opens a string that runs to the end. The \x01 and
	// \x7f literals are split because a hex escape would otherwise take the following 'b' or 'c'
	// as another digit.
	const std::vector<Case> cases = {
	    {"x>=5", {{"x", TOKEN_WORD}, {">=", TOKEN_GREATER_EQUAL}, {"5", TOKEN_WORD}}},
	    {"a&b", {{"a", TOKEN_WORD}, {"&", TOKEN_SINGLE}, {"b", TOKEN_WORD}}},
	    {"== != > < <= * || && ( )",
	     {{"==", TOKEN_EQUAL}, {"!=", TOKEN_NOT_EQUAL}, {">", TOKEN_GREATER}, {"<", TOKEN_LESS},
	      {"<=", TOKEN_LESS_EQUAL}, {"*", TOKEN_STAR}, {"||", TOKEN_OR}, {"&&", TOKEN_AND},
	      {"(", TOKEN_OPEN_PAREN}, {")", TOKEN_CLOSE_PAREN}}},
	    {"!a|b=c/d",
	     {{"!", TOKEN_SINGLE}, {"a", TOKEN_WORD}, {"|", TOKEN_SINGLE}, {"b", TOKEN_WORD},
	      {"=", TOKEN_SINGLE}, {"c/d", TOKEN_WORD}}},
	    {"a / b", {{"a", TOKEN_WORD}, {"/", TOKEN_SINGLE}, {"b", TOKEN_WORD}}},
	    {"%+,:;?[]^`{}~",
	     {{"%", 0}, {"+", 0}, {",", 0}, {":", 0}, {";", 0}, {"?", 0}, {"[", 0}, {"]", 0},
	      {"^", 0}, {"`", 0}, {"{", 0}, {"}", 0}, {"~", 0}}},
	    {"\"say \\\"hi\" x", {{"say \\", TOKEN_QUOTED}, {"hi", TOKEN_WORD}, {" x", TOKEN_QUOTED}}},
	    // '-', '.', '/', '\' and high bytes never end a word; '#', '$', '\'' and '@' begin
	    // one but end one under way.
	    {"-1.5/x\\y_\xC4z #a$b 'c@d",
	     {{"-1.5/x\\y_\xC4z", TOKEN_WORD}, {"#a", TOKEN_WORD}, {"$b", TOKEN_WORD},
	      {"'c", TOKEN_WORD}, {"@d", TOKEN_WORD}}},
	    {"a\x01" "b\x7f" "c", {{"a\x01" "b", TOKEN_WORD}, {"\x7f" "c", TOKEN_WORD}}},
	    {"a // c\nb /* x */ c", {{"a", TOKEN_WORD}, {"b", TOKEN_WORD}, {"c", TOKEN_WORD}}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(ParseComplexAll(c.text), c.tokens);
	}
}

TEST(ParseComplex, LineEndsAndEnd) {
	COM_BeginParseSession("complex");
	// Outside quotes CR LF, a lone CR and a lone LF each make one break, taking the count from 1
	// to 4. The quoted CR LF then adds two (6), and the comment adds one for its CR LF and one for
	// its LF (8).
	const char *text = "a\r\nb\rc\n\"q\r\nr\" /* 1\r\n2\n */ d // tail";
	const char *p = text;
	std::vector<Typed> got;
	std::vector<int> lines;
	for (int i = 0; i < 20; i++) {
		const char *t = COM_ParseComplex(&p, false);
		got.emplace_back(t, com_tokentype);
		lines.push_back(com_tokenline);
		// Breaks after storing, so the end token is part of the expected list, unlike in
		// ParseComplexAll.
		if (com_tokentype == TOKEN_END)
			break;
	}
	// Type 14 is the empty token given for a line break that is not allowed; its line is the one
	// after the break. 15 is the end.
	std::vector<Typed> want = {{"a", 1}, {"", 14}, {"b", 1}, {"", 14}, {"c", 1}, {"", 14},
	                           {"q\r\nr", 2}, {"d", 1}, {"", 15}};
	EXPECT_EQ(got, want);
	std::vector<int> wantLines = {1, 2, 2, 3, 3, 4, 4, 8, 8};
	EXPECT_EQ(lines, wantLines);  // CR LF in quotes counts two, in a comment one
	EXPECT_EQ(com_lines, 8);

	// At the end the pointer stays on the NUL and every call gives the end again.
	const char *end = p;
	EXPECT_STREQ(COM_ParseComplex(&p, true), "");
	EXPECT_EQ(com_tokentype, TOKEN_END);
	EXPECT_EQ(p, end);
	EXPECT_EQ(*p, '\0');

	const char *open = "x /* never\nclosed";
	p = open;
	COM_ParseComplex(&p, true);
	EXPECT_STREQ(COM_ParseComplex(&p, true), "");
	EXPECT_EQ(com_tokentype, TOKEN_END);
	EXPECT_EQ(*p, '\0');

	const char *unterminated = "\"abc";
	p = unterminated;
	EXPECT_STREQ(COM_ParseComplex(&p, true), "abc");
	EXPECT_EQ(com_tokentype, TOKEN_QUOTED);
	// Offset 4 is the NUL: with no closing quote to step over, the pointer must not move past the
	// terminator.
	EXPECT_EQ(p, unterminated + 4);
}

TEST(ParseComplex, LongTokensAreCutAndConsumed) {
	// 1023 just fits and 1024 loses one character, so both give the same token, first quoted and
	// then as a bare word.
	for (int length : {1023, 1024}) {
		const std::string word(length, 'x');
		const std::string quoted = "\"" + word + "\" " + word + " z";
		const char *p = quoted.c_str();
		EXPECT_EQ(std::string(COM_ParseComplex(&p, true)), std::string(1023, 'x')) << length;
		EXPECT_EQ(std::string(COM_ParseComplex(&p, true)), std::string(1023, 'x')) << length;
		EXPECT_STREQ(COM_ParseComplex(&p, true), "z") << length;
	}
	// No spaces here: the '+' must still be found right after the 977 dropped characters of the
	// word.
	std::string text = std::string(2000, 'w') + "+\"" + std::string(1100, 'q') + "\"";
	const char *p = text.c_str();
	EXPECT_EQ(std::string(COM_ParseComplex(&p, true)), std::string(1023, 'w'));
	EXPECT_STREQ(COM_ParseComplex(&p, true), "+");
	EXPECT_EQ(std::string(COM_ParseComplex(&p, true)), std::string(1023, 'q'));
	EXPECT_EQ(com_tokentype, TOKEN_QUOTED);
	COM_ParseComplex(&p, true);
	EXPECT_EQ(com_tokentype, TOKEN_END);
}

TEST(Parse, Compress) {
	struct Case {
		const char *in, *out;
	};
	const Case cases[] = {
	    {"first line   \nsecond  line // note\n", "first line\nsecond line"},
	    {"  \t\n x", "\nx"},
	    {"a\t \tb\r\n\n c", "a b\nc"},
	    {"a /* x\ny */ b", "a b"},
	    {"a/*b*/c", "ac"},
	    {"keep \"a  // b\n /*\" x", "keep \"a  // b\n /*\" x"},
	    {"q \"open  //", "q \"open  //"},
	    {"a /* open", "a"},
	    {"", ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.in);
		// COM_Compress rewrites its argument in place, so it needs a writable copy of the literal.
		std::string buf = c.in;
		EXPECT_EQ(COM_Compress(buf.data()), static_cast<int>(strlen(c.out)));
		EXPECT_STREQ(buf.c_str(), c.out);
	}
}

TEST(Parse, SkipHelpers) {
	const char *p = "{ a { b } c } tail";
	// The second argument is the number of braces already open. Here the depth goes 1, 2, 1, 0,
	// and the pointer is left just after the last brace.
	EXPECT_TRUE(SkipBracedSection(&p, 0));
	EXPECT_STREQ(COM_Parse(&p), "tail");

	p = "word rest";
	EXPECT_TRUE(SkipBracedSection(&p, 0));  // one token consumed
	EXPECT_STREQ(COM_Parse(&p), "rest");

	p = "a } b";
	EXPECT_TRUE(SkipBracedSection(&p, 1));  // already inside one brace
	EXPECT_STREQ(COM_Parse(&p), "b");

	// Only one of two braces is closed, so the text ends at depth 1.
	p = "{ a { b }";
	EXPECT_FALSE(SkipBracedSection(&p, 0));
	p = "";
	EXPECT_FALSE(SkipBracedSection(&p, 0));

	COM_BeginParseSession("rest");
	const char *text = "a b c\nnext";
	p = text;
	SkipRestOfLine(&p);
	EXPECT_STREQ(p, "next");
	EXPECT_EQ(com_lines, 2);
	// The last line has no line end, so the skip stops on the NUL and adds nothing to com_lines.
	SkipRestOfLine(&p);
	EXPECT_EQ(*p, '\0');
	EXPECT_EQ(com_lines, 2);
}

TEST(Parse, MatrixReaders) {
	float m1[3];
	const char *p = "( 1 2.5 -3 ) after";
	Parse1DMatrix(&p, 3, m1);
	EXPECT_FLOAT_EQ(m1[0], 1);
	EXPECT_FLOAT_EQ(m1[1], 2.5f);
	EXPECT_FLOAT_EQ(m1[2], -3);
	EXPECT_STREQ(COM_Parse(&p), "after");

	// The values land in one flat array in reading order, the innermost index running fastest, so
	// element i must equal i.
	float m3[2 * 2 * 3];
	p = "( ( ( 0 1 2 ) ( 3 4 5 ) ) ( ( 6 7 8 ) ( 9 10 11 ) ) )";
	Parse3DMatrix(&p, 2, 2, 3, m3);
	for (int i = 0; i < 12; i++)
		EXPECT_FLOAT_EQ(m3[i], static_cast<float>(i)) << i;

	float m2[4];
	p = "( ( 1 2 ) ( 3 4 ) )";
	Parse2DMatrix(&p, 2, 2, m2);
	EXPECT_FLOAT_EQ(m2[3], 4);

	// The error names the token found, then the one expected. In the last case the text has run
	// out, so the found token is empty and two spaces stand in a row.
	p = "( 1 2 ]";
	EXPECT_COM_ERROR(Parse1DMatrix(&p, 2, m1), ERR_DROP, "MatchToken: ] != )");
	p = "1 2 )";
	EXPECT_COM_ERROR(Parse1DMatrix(&p, 2, m1), ERR_DROP, "MatchToken: 1 != (");
	p = "( 1";
	EXPECT_COM_ERROR(Parse1DMatrix(&p, 2, m1), ERR_DROP, "MatchToken:  != )");
}

TEST(Parse, MessagesNameTheTextAndLine) {
	COM_BeginParseSession("scripts/a.shader");
	const char *p = "x\n\ny";
	COM_Parse(&p);
	COM_Parse(&p);
	// The stub gathers printed text across calls, so it is emptied before the output is compared.
	lftest::printed.clear();
	COM_ParseError("bad %s", "thing");
	COM_ParseWarning("odd %d", 7);
	EXPECT_EQ(lftest::printed,
	          "ERROR: scripts/a.shader, line 3: bad thing\n"
	          "^3WARNING: ^Dscripts/a.shader, line 3: odd 7\n");

	lftest::printed.clear();
	std::string huge(5000, 'm');
	COM_ParseWarning("%s", huge.c_str());
	// The message is cut to 4095 characters; the stub's own print buffer may cut further.
	EXPECT_EQ(lftest::printed.find(std::string(4096, 'm')), std::string::npos);

	std::string longName(2000, 'n');
	COM_BeginParseSession(longName.c_str());
	EXPECT_EQ(std::string(com_parsename), std::string(1023, 'n'));
	EXPECT_EQ(com_lines, 1);
	EXPECT_EQ(COM_GetCurrentParseLine(), 1);
}

}  // namespace
