// The script lexer: token kinds and bits, punctuation, numbers, strings and escapes,
// joining, primitive mode, the length limits, and the PS_ readers with their messages.
#include <gtest/gtest.h>

#include <string>

#include "botlib/l_script.h"
#include "script_fixture.h"

namespace {

// Feeds short texts to the script lexer and compares its tokens, its position in the text and its
// messages with fixed expectations. Each test starts with a call to Install and ends with a count
// of live blocks, so every script must be freed before the test body returns. Messages gather in
// the shared sctest::fx.printed, which is why loops that compare it exactly clear it before each
// case. Most tests load text from memory through Script; the last one goes through the file
// import.
class Lexer : public ::testing::Test {
protected:
	void SetUp() override { sctest::Install(); }
	void TearDown() override { EXPECT_EQ(sctest::fx.liveBlocks, 0); }
};

// Owns one loaded script and frees it at the end of its scope, which comes before TearDown counts
// the live blocks. Flags are set after loading and before the first read, so they hold for the
// whole text. The file name "t" is the one that turns up in the expected messages.
struct Script {
	script_t *s;
	explicit Script(const std::string &text, int flags = 0) {
		s = LoadScriptMemory(text.data(), (int)text.size(), "t");
		SetScriptFlags(s, flags);
	}
	~Script() { FreeScript(s); }
};

// One text with the flags to read it under. In tokens, W: marks a name, P and a number a
// punctuation, N: a number with its bits and value, R: a primitive token, and strings stand in
// their quotes. In messages, E: is an error and W: a warning.
struct LexCase {
	const char *text;
	int flags;
	const char *tokens;
	const char *messages;
};

TEST_F(Lexer, TokensOfTexts) {
	const LexCase cases[] = {
	    // White space and comments alone, also an unclosed comment: no token, no message.
	    {"  // note\n /* a\n b */ \t\r\n", 0, "", ""},
	    {"a /* never closed", 0, "W:a", ""},
	    // Bytes 0x80 to 0xFF are blanks.
	    {"a\x80\xff" "b", 0, "W:a W:b", ""},
	    // Longest match.
	    {">>= >> > a->b ... .5.x", 0, "P1:>>= P21:>> P37:> W:a P23:-> W:b P3:... N:.5./dec,float=0.5 W:x", ""},
	    {"x+++y", 0, "W:x P16:++ P29:+ W:y", ""},
	    // Numbers with their bits and values.
	    {"0x1F 0XfF 010 09 0 0b101 0B", 0,
	     "N:0x1F/hex,int=31 N:0XfF/hex,int=255 N:010/oct,int=8 N:09/dec,int=9 N:0/oct,int=0 N:0b101/bin,int=5 "
	     "N:0B/bin,int=0",
	     ""},
	    {"0.5 .5 5. 1.2.3 2.75", 0,
	     "N:0.5/oct,float=0.5 N:.5/dec,float=0.5 N:5./dec,float=5 N:1.2.3/dec,float=1.2 N:2.75/dec,float=2.75", ""},
	    {"10UL 7lu 3LL 1.5u 2.5L", 0,
	     "N:10/dec,int,long,u=10 N:7/dec,int,long,u=7 N:3/dec,int,long=3 W:L N:1.5/dec,float=1.5 W:u "
	     "N:2.5/dec,float,long=2.5",
	     ""},
	    {"4294967296 4294967295", 0, "N:4294967296/dec,int=0 N:4294967295/dec,int=4294967295", ""},
	    // Strings, literals, joining.
	    {"\"ab\" \"cd\"", 0, "\"abcd\"", ""},
	    {"\"ab\" // between\n /* and */ \"cd\" x", 0, "\"abcd\" W:x", ""},
	    {"\"ab\" \"cd\"", SCRIPT_NOSTRINGJOIN, "\"ab\" \"cd\"", ""},
	    {"'a' 'b' \"\"", 0, "'ab' \"\"", ""},
	    // Escapes: hexadecimal, decimal (not octal), the named ones.
	    {"\"\\x41\\065\\\\\\\"\\'\\?\"", 0, "\"AA\\\"'?\"", ""},
	    // Every letter is a digit of a hexadecimal escape (g is 16).
	    {"\"\\xg\"", 0, "\"\x10\"", ""},
	    {"\"\\300\"", 0, "\"\xff\"", "W:file t, line 1: too large value in escape character\n"},
	    {"\"\\300\"", SCRIPT_NOWARNINGS, "\"\xff\"", ""},
	    {"\"a\\nb\"", SCRIPT_NOESCAPES, "\"a\\nb\"", ""},
	    // An unknown escape stores a zero and reads on (the text ends there as a C string).
	    {"\"a\\qb\" c", 0, "\"a W:c", "E:file t, line 1: unknown escape char\n"},
	    // Primitive mode: strings and numbers as ever, everything else up to blanks or ';'.
	    {"abc;def \"q r\" 12 a+b", SCRIPT_PRIMITIVE, "R:abc R:; R:def \"q r\" N:12/dec,int=12 R:a+b", ""},
	    // Errors: reading stops with the message and its line.
	    {"x \"abc", 0, "W:x", "E:file t, line 1: missing trailing quote\n"},
	    {"\n\"ab\ncd\"", 0, "", "E:file t, line 2: newline inside string \"ab\n"},
	    {"a @ b", 0, "W:a", "E:file t, line 1: can't read token\n"},
	    {"a @ b", SCRIPT_NOERRORS, "W:a", ""},
	};
	for (const LexCase &c : cases) {
		sctest::fx.printed.clear();
		Script s(c.text, c.flags);
		// The messages arise while LexAll reads, so this line has to run before printed is
		// compared.
		EXPECT_EQ(sctest::LexAll(s.s), c.tokens) << "text: " << c.text;
		EXPECT_EQ(sctest::fx.printed, c.messages) << "text: " << c.text;
	}
}

TEST_F(Lexer, EveryPunctuationReadsAsItselfWithItsNumber) {
	// An empty script is enough here, as it only serves to look up punctuation texts by number.
	Script probe("");
	// The numbers run from 1 to 52 without a gap, so a new punctuation has to move both this bound
	// and the 53 below.
	for (int n = 1; n <= 52; n++) {
		const std::string text = PunctuationFromNum(probe.s, n);
		ASSERT_NE(text, "unknown punctuation") << n;
		Script s(text + " ");
		token_t token;
		ASSERT_TRUE(PS_ReadToken(s.s, &token)) << text;
		EXPECT_EQ(token.type, TOKEN_PUNCTUATION);
		EXPECT_EQ(token.subtype, n) << text;
		EXPECT_STREQ(token.text, text.c_str());
		// Nothing may be left after the first token. If ">>=" (number 1) were read as ">>" and
		// "=", a second token would turn up here.
		EXPECT_FALSE(PS_ReadToken(s.s, &token));
	}
	EXPECT_STREQ(PunctuationFromNum(probe.s, 53), "unknown punctuation");
	EXPECT_EQ(sctest::fx.printed, "");
}

TEST_F(Lexer, SubtypesValuesAndPositions) {
	Script s("ab\n\n\"xy\" /* \n */ 2.75 1.2.3 'q'");
	token_t t;
	ASSERT_TRUE(PS_ReadToken(s.s, &t));
	EXPECT_EQ(t.subtype, 2);  // a name's length
	EXPECT_EQ(t.line, 1);
	EXPECT_EQ(t.linesCrossed, 0);
	ASSERT_TRUE(PS_ReadToken(s.s, &t));
	EXPECT_EQ(t.type, TOKEN_STRING);
	EXPECT_EQ(t.subtype, 4);  // with the quotes
	EXPECT_EQ(t.line, 3);
	EXPECT_EQ(t.linesCrossed, 2);
	// The two pointers enclose the skipped blanks as a half-open range: here the two line breaks
	// between ab and the string.
	EXPECT_EQ(std::string(t.whiteSpaceStart, t.whiteSpaceEnd), "\n\n");
	ASSERT_TRUE(PS_ReadToken(s.s, &t));
	EXPECT_EQ(t.intValue, 2u);  // a float truncated
	EXPECT_EQ(t.line, 4);
	EXPECT_EQ(t.linesCrossed, 1);
	// Gives the same count as linesCrossed of the token just read, here the single break inside
	// the comment.
	EXPECT_EQ(NumLinesCrossed(s.s), 1);
	ASSERT_TRUE(PS_ReadToken(s.s, &t));
	EXPECT_EQ(t.intValue, 0u);  // a second dot: no integer value
	ASSERT_TRUE(PS_ReadToken(s.s, &t));
	EXPECT_EQ(t.type, TOKEN_LITERAL);
	EXPECT_EQ(t.subtype, 3);
	EXPECT_FALSE(PS_ReadToken(s.s, &t));
	EXPECT_TRUE(EndOfScript(s.s));
}

TEST_F(Lexer, LengthLimits) {
	// A text, whether its first token can be read, and the bare message if not; the loop adds the
	// file and line in front.
	struct Limit {
		std::string text;
		bool reads;
		const char *message;
	};
	// The cases sit on both sides of each limit, which differs by kind. A string passes with 1020
	// characters plus two quotes, 1022 in all, and fails at 1023. A name passes at 1023, a decimal
	// number only at 1022, and a hexadecimal one at 1023 with its 0x.
	const Limit limits[] = {
	    {"\"" + std::string(1020, 'a') + "\"", true, ""},
	    {"\"" + std::string(1021, 'a') + "\"", false, "string longer than MAX_TOKEN = 1024"},
	    // Joined strings count together.
	    {"\"" + std::string(1000, 'a') + "\" \"" + std::string(21, 'b') + "\"", false,
	     "string longer than MAX_TOKEN = 1024"},
	    {std::string(1023, 'n'), true, ""},
	    {std::string(1024, 'n'), false, "name longer than MAX_TOKEN = 1024"},
	    {std::string(1022, '1'), true, ""},
	    {std::string(1023, '1'), false, "number longer than MAX_TOKEN = 1024"},
	    {"0x" + std::string(1021, 'f'), true, ""},
	    {"0x" + std::string(1022, 'f'), false, "hexadecimal number longer than MAX_TOKEN = 1024"},
	    {"0b" + std::string(1022, '1'), false, "binary number longer than MAX_TOKEN = 1024"},
	};
	for (const Limit &l : limits) {
		sctest::fx.printed.clear();
		Script s(l.text);
		token_t t;
		EXPECT_EQ(PS_ReadToken(s.s, &t) != 0, l.reads) << l.text.size();
		const std::string expected = l.reads ? "" : std::string("E:file t, line 1: ") + l.message + "\n";
		EXPECT_EQ(sctest::fx.printed, expected);
	}
	sctest::fx.printed.clear();
	// A token of 1023 characters still fits and one of 1024 does not; both stand in one script, so
	// the error must come from the second read.
	Script p(std::string(1023, 'p') + " " + std::string(1024, 'p'), SCRIPT_PRIMITIVE);
	token_t t;
	EXPECT_TRUE(PS_ReadToken(p.s, &t));
	EXPECT_FALSE(PS_ReadToken(p.s, &t));
	EXPECT_EQ(sctest::fx.printed, "E:file t, line 1: primitive token longer than MAX_TOKEN = 1024\n");
}

TEST_F(Lexer, ReadersAndTheirMessages) {
	// One script is used up from left to right, so each call depends on where the one before
	// stopped. Adding or moving a call shifts everything after it.
	Script s("{ 12 x 0x10 ; - 5 -2.5 1.5 foo bar baz \"q\"");
	token_t t;
	EXPECT_TRUE(PS_ExpectTokenString(s.s, "{"));
	EXPECT_TRUE(PS_CheckTokenType(s.s, TOKEN_NUMBER, NUMBER_DECIMAL, &t));
	EXPECT_EQ(t.intValue, 12u);
	// A check that does not match rewinds.
	EXPECT_FALSE(PS_CheckTokenString(s.s, "y"));
	EXPECT_FALSE(PS_CheckTokenType(s.s, TOKEN_NUMBER, 0, &t));
	EXPECT_TRUE(PS_CheckTokenString(s.s, "x"));
	// A failed expectation still consumes its token: 0x10 is gone afterwards, and the next call
	// reports the semicolon.
	EXPECT_FALSE(PS_ExpectTokenType(s.s, TOKEN_NUMBER, NUMBER_OCTAL | NUMBER_LONG | NUMBER_INTEGER, &t));
	EXPECT_FALSE(PS_ExpectTokenType(s.s, TOKEN_PUNCTUATION, P_COMMA, &t));
	// The sign is a token of its own, so "- 5" with a blank between gives -5 just as "-5" would.
	EXPECT_EQ(ReadSignedInt(s.s), -5);
	EXPECT_FLOAT_EQ(ReadSignedFloat(s.s), -2.5f);
	// A float is not cut to an integer here: 1.5 gives 0 and an error.
	EXPECT_EQ(ReadSignedInt(s.s), 0);
	EXPECT_FALSE(PS_ExpectTokenType(s.s, TOKEN_STRING, 0, &t));
	EXPECT_FALSE(PS_ExpectTokenString(s.s, "baz"));
	// Skips baz and consumes the string as well, so the next two calls find the end of the text.
	// The string is matched with its quotes.
	EXPECT_TRUE(PS_SkipUntilString(s.s, "\"q\""));
	EXPECT_FALSE(PS_ExpectAnyToken(s.s, &t));
	EXPECT_FALSE(PS_ExpectTokenString(s.s, "}"));
	EXPECT_EQ(sctest::fx.printed,
	          "E:file t, line 1: expected octal long integer, found 0x10\n"
	          "E:file t, line 1: expected ,, found ;\n"
	          "E:file t, line 1: expected integer value, found 1.5\n"
	          "E:file t, line 1: expected a string, found foo\n"
	          "E:file t, line 1: expected baz, found bar\n"
	          "E:file t, line 1: couldn't read expected token\n"
	          "E:file t, line 1: couldn't find expected }\n");

	sctest::fx.printed.clear();
	Script m("-");
	EXPECT_EQ(ReadSignedInt(m.s), 0);
	EXPECT_EQ(sctest::fx.printed, "E:file t, line 1: Missing integer value\n");
}

TEST_F(Lexer, UnreadSkipAndLiterals) {
	Script s("a\nb c");
	token_t t1, t2;
	ASSERT_TRUE(PS_ReadToken(s.s, &t1));
	ASSERT_TRUE(PS_ReadToken(s.s, &t1));
	// After this the next read gives b again, with its line number unchanged.
	PS_UnreadLastToken(s.s);
	ASSERT_TRUE(PS_ReadToken(s.s, &t2));
	EXPECT_STREQ(t2.text, "b");
	EXPECT_EQ(t2.line, 2);
	// t1 still holds b from the second read, so b comes back once more before c.
	PS_UnreadToken(s.s, &t1);
	ASSERT_TRUE(PS_ReadToken(s.s, &t2));
	EXPECT_STREQ(t2.text, "b");
	ASSERT_TRUE(PS_ReadToken(s.s, &t2));
	EXPECT_STREQ(t2.text, "c");
	ResetScript(s.s);
	ASSERT_TRUE(PS_ReadToken(s.s, &t2));
	EXPECT_STREQ(t2.text, "a");
	EXPECT_EQ(PS_NextWhiteSpaceChar(s.s), 0);

	Script skip("x = 1; // marker\n target");
	// Stops in front of the text it looked for, so the next read returns target itself.
	EXPECT_TRUE(ScriptSkipTo(skip.s, "target"));
	ASSERT_TRUE(PS_ReadToken(skip.s, &t1));
	EXPECT_STREQ(t1.text, "target");
	EXPECT_FALSE(ScriptSkipTo(skip.s, "nothing"));

	Script lit("'\\n' 'xyz' q '");
	ASSERT_TRUE(PS_ReadLiteral(lit.s, &t1));
	// PS_ReadLiteral puts the character's value into subtype, whereas PS_ReadToken puts the length
	// there, 3 for 'q'.
	EXPECT_EQ(t1.subtype, '\n');
	EXPECT_EQ(lit.s->cursor[0], ' ');
	// PS_ReadLiteral does not skip blanks, so the cursor has to be moved onto the next quote by
	// hand.
	lit.s->cursor++;
	ASSERT_TRUE(PS_ReadLiteral(lit.s, &t1));
	// Only the first character of 'xyz' is kept, with a warning, and reading goes on after the
	// closing quote, at q.
	EXPECT_STREQ(t1.text, "'x'");
	ASSERT_TRUE(PS_ReadToken(lit.s, &t2));
	EXPECT_STREQ(t2.text, "q");
	lit.s->cursor++;
	EXPECT_FALSE(PS_ReadLiteral(lit.s, &t1));
	EXPECT_EQ(sctest::fx.printed,
	          "W:file t, line 1: too many characters in literal, ignored\n"
	          "E:file t, line 1: end of file before trailing '\n");

	// The quotes are stripped in place, so these are writable arrays and not pointers to literals.
	// A lone quote and an empty text both end up empty.
	char a[] = "\"quoted\"", b[] = "\"", c[] = "", d[] = "'x'";
	StripDoubleQuotes(a);
	StripDoubleQuotes(b);
	StripDoubleQuotes(c);
	StripSingleQuotes(d);
	EXPECT_STREQ(a, "quoted");
	EXPECT_STREQ(b, "");
	EXPECT_STREQ(c, "");
	EXPECT_STREQ(d, "x");
}

TEST_F(Lexer, FilesThroughTheImportWithTheBaseFolder) {
	// The import is asked for the base folder and the name joined by a slash, while the script
	// keeps the bare name for its messages.
	sctest::fx.files["botfiles/a.c"] = "hello 1";
	PS_SetBaseFolder("botfiles");
	script_t *s = LoadScriptFile("a.c");
	ASSERT_NE(s, nullptr);
	EXPECT_STREQ(s->fileName, "a.c");
	EXPECT_EQ(sctest::LexAll(s), "W:hello N:1/dec,int=1");
	FreeScript(s);
	// A missing file gives null without a message, as the empty printed below confirms.
	EXPECT_EQ(LoadScriptFile("missing.c"), nullptr);
	EXPECT_EQ(sctest::fx.printed, "");
	// A name whose path does not fit is refused, never looked up cut.
	sctest::fx.opened.clear();
	const std::string longName = std::string(60, 'n') + ".c";
	EXPECT_EQ(LoadScriptFile(longName.c_str()), nullptr);
	EXPECT_TRUE(sctest::fx.opened.empty());
	EXPECT_NE(sctest::fx.printed.find("E:script file name too long"), std::string::npos);
	// The base folder outlives the script, so it is reset to keep it from reaching later tests.
	PS_SetBaseFolder("");
	// A zero byte inside a text ends it there.
	const char text[] = {'a', ' ', 0, ' ', 'b'};
	script_t *m = LoadScriptMemory(text, 5, "m");
	EXPECT_EQ(sctest::LexAll(m), "W:a");
	FreeScript(m);
}

}  // namespace
