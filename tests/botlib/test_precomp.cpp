// The precompiler: sources from files and memory, includes, conditional regions, every
// directive, defines with parameters, # and ##, the built-ins, global defines, and the
// limits that stop defines expanding into each other.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "botlib/l_precomp.h"
#include "script_fixture.h"

namespace {

class Precompiler : public ::testing::Test {
protected:
	void SetUp() override { sctest::Install(); }
	void TearDown() override {
		PC_RemoveAllGlobalDefines();
		EXPECT_EQ(sctest::fx.liveBlocks, 0);
	}
};

struct SourceCase {
	std::string main;                                   // the text of main.c
	std::vector<std::pair<const char *, const char *>> files;  // further files
	std::string tokens;    // finished token texts; "|" where a read failed and went on
	std::string messages;  // "E:" errors and "W:" warnings, one per line, without the
	                       // "file ..., line ...: " prefix, which "@name:line " gives
	int retries = 0;       // reads to try again after a failed one
};

// "E@main.c:3 text" -> "E:file main.c, line 3: text\n"
std::string Messages(const std::string &spec) {
	std::string out;
	std::string s = spec;
	size_t at = 0;
	while (at < s.size()) {
		size_t end = s.find('\n', at);
		if (end == std::string::npos)
			end = s.size();
		const std::string line = s.substr(at, end - at);
		at = end + 1;
		const size_t colon = line.find(':');
		const size_t blank = line.find(' ');
		out += line.substr(0, 1) + ":file " + line.substr(2, colon - 2) + ", line " +
		       line.substr(colon + 1, blank - colon - 1) + ": " + line.substr(blank + 1) + "\n";
	}
	return out;
}

std::string ReadWithRetries(source_t *source, int retries) {
	std::string out;
	token_t token;
	for (int i = 0; i < 100000; i++) {
		if (PC_ReadToken(source, &token)) {
			if (!out.empty())
				out += " ";
			out += token.text;
			continue;
		}
		if (retries-- <= 0)
			break;
		out += out.empty() ? "|" : " |";
	}
	return out;
}

// n copies of c: the texts of tokens at their size limit.
std::string Text(char c, int n) {
	return std::string((size_t)n, c);
}
std::string Quoted(char c, int n) {
	return "\"" + Text(c, n) + "\"";
}

TEST_F(Precompiler, TokenStreamsAndMessages) {
	const std::string a = Text('a', 1000);
	const SourceCase cases[] = {
	    // Nested conditional regions; #elif keeps its text on its own value alone.
	    {"#if 1\na\n#if 0\nb\n#else\nc\n#endif\n#elif 1\nd\n#endif\ne", {}, "a c d e", ""},
	    {"#if 0\na\n#else\nb\n#endif", {}, "b", ""},
	    {"#if 0\na\n#elif 0\nb\n#elif 2\nc\n#else\nd\n#endif", {}, "c", ""},
	    {"#define X\n#ifdef X\na\n#endif\n#ifndef X\nb\n#endif\n#ifndef Y\nc\n#endif", {}, "a c", ""},
	    {"#if 1\na\n#if 1\nb", {}, "a b", "W@main.c:4 missing #endif\nW@main.c:4 missing #endif"},
	    {"#if 0\n#else\n#else\n", {}, "", "E@main.c:3 #else after #else"},
	    {"x\n#endif", {}, "x", "E@main.c:2 misplaced #endif"},
	    {"#else", {}, "", "E@main.c:1 misplaced #else"},
	    {"#if 1\n#else\n#elif 1\n", {}, "", "E@main.c:3 misplaced #elif"},
	    {"#ifdef\nx", {}, "", "E@main.c:2 #ifdef without name"},
	    {"#ifndef 3\n", {}, "", "E@main.c:1 expected name after #ifndef, found 3"},
	    // An #endif in an included file cannot close a region of the including one.
	    {"#if 1\n#include \"inc.c\"\n#endif\nx", {{"inc.c", "#endif\n"}}, "", "E@inc.c:1 misplaced #endif"},
	    // Inside a dropped region #error, #include and #define do nothing, while #if
	    // still evaluates and #line still fails.
	    {"#if 0\n#error boom\n#include \"nofile\"\n#define Q 1\n#endif\nQ", {}, "Q", ""},
	    {"#if 0\n#if UNDEF\n#endif\n#endif", {}, "", "E@main.c:2 can't evaluate UNDEF, not defined"},
	    {"#if 0\n#line 3\n#endif", {}, "", "E@main.c:2 #line directive not supported"},
	    {"#pragma once\nx", {}, "x", "W@main.c:1 #pragma directive not supported"},
	    {"a\n#error bad thing\n", {}, "a", "E@main.c:2 #error directive: bad"},
	    {"#error", {}, "", "E@main.c:1 #error directive: "},
	    {"#\nx", {}, "", "E@main.c:2 found # at end of line"},
	    {"x #", {}, "x", "E@main.c:1 found # without name"},
	    {"#foo", {}, "", "E@main.c:1 unknown precompiler directive foo"},
	    {"$foo(1)", {}, "", "E@main.c:1 unknown precompiler directive foo"},
	    // Strings join across directives and expansions, not out of a dropped region.
	    {"\"ab\" \"cd\"", {}, "\"abcd\"", ""},
	    {"#if 0\n\"a\"\n#endif\n\"b\"", {}, "\"b\"", ""},
	    {"\"a\"\n#define S \"mid\"\nS \"b\" 1", {}, "\"amidb\" 1", ""},
	    // Evaluated values go into the stream as tokens.
	    {"#eval 2-5\n#evalfloat 1/3\n#eval 6*7", {}, "- 3 0.33 42", ""},
	    // The smallest integer keeps its digits.
	    {"#eval 0xFFFFFFFF\n#eval -2147483647 - 1", {}, "- 1 - 2147483648", ""},
	    {"#if 0\n#eval 1\n#endif\nx", {}, "x", ""},
	    {"$evalint(2 * (3 + 4)) z $evalfloat(-1/4)", {}, "14 z - 0.25", ""},
	    {"$evalint 5", {}, "", "E@main.c:1 no leading ( after $evalint/$evalfloat"},
	    {"$evalint(", {}, "", "E@main.c:1 nothing to evaluate"},
	    // Includes: quoted names with their separators converted, <> names, the include
	    // stack, recursion refused once and reading going on.
	    {"#include \"dir//sub\\\\f.c\"\nouter", {{"dir\\sub\\f.c", "inner"}}, "inner outer", ""},
	    {"#include <dir/b.c>\nz", {{"dir\\b.c", "b1 b2"}}, "b1 b2 z", ""},
	    // The token that ended the name is pending, so it comes before the included text.
	    {"#include <dir/b.c\nz", {{"dir\\b.c", "b"}}, "z b", "W@main.c:2 #include missing trailing >"},
	    {"#include <>", {}, "", "E@main.c:1 #include without file name between < >"},
	    {"#include\nx", {}, "", "E@main.c:2 #include without file name"},
	    {"#include 12", {}, "", "E@main.c:1 #include without file name"},
	    {"#include \"none.c\"", {}, "", "E@main.c:1 file none.c not found"},
	    {"a\n#include \"MAIN.c\"\nb", {{"MAIN.c", "c"}}, "a b", "E@main.c:2 MAIN.c recursively included"},
	    {"#include \"a.c\"\nm", {{"a.c", "a1\n#include \"b.c\"\na2"}, {"b.c", "b1 \"unterminated"}}, "a1 b1 a2 m",
	     "E@b.c:1 missing trailing quote"},
	    {"#include \"a.c\"\nm", {{"a.c", "#define FROM_A 7\n"}}, "m", ""},
	    {"#include \"a.c\"\nFROM_A", {{"a.c", "#define FROM_A 7\n"}}, "7", ""},
	    // A name that does not fit is refused, not looked up cut.
	    {"#include \"0123456789012345678901234567890123456789012345678901234567890123456789.c\"", {}, "",
	     "E@main.c:1 #include file name too long: "
	     "0123456789012345678901234567890123456789012345678901234567890123..."},
	    // Defines with parameters, # and ##.
	    {"#define MAX(a,b) ((a)>(b)?(a):(b))\nMAX(x,(y+1))", {}, "( ( x ) > ( ( y + 1 ) ) ? ( x ) : ( ( y + 1 ) ) )", ""},
	    {"#define F(x) [x]\nF + 1", {}, "| + 1", "E@main.c:2 define F missing parms", 1},
	    {"#define F(x) [x]\nF", {}, "", "E@main.c:2 define F missing parms"},
	    {"#define F(x) [x]\nF(a", {}, "", "E@main.c:2 define F incomplete"},
	    {"#define F(x,y) x y\nF(a,b,c) z", {}, "| c ) z", "W@main.c:2 define F has too many parms", 1},
	    {"#define F(x,y) x y\nF(a) F(,b)", {}, "a b",
	     "W@main.c:2 too few define parms\nW@main.c:2 too many comma's"},
	    {"#define STR(x) # x\nSTR(a b), STR(\"q\" 1)", {}, "\"ab\" , \"\"q\"1\"", ""},
	    {"#define H(x) # y\nH(1)", {}, "y", "W@main.c:2 stringizing operator without define parameter"},
	    {"#define CAT(a,b) a ## b\nCAT(foo, 12) CAT(\"x\", \"y\") CAT(1, foo)", {}, "foo12 \"xy\"",
	     "E@main.c:2 can't merge 1 with foo"},
	    {"#define J(a,b,c) a##b##c\nJ(x,y,z)", {}, "xyz", ""},
	    // At the token size (1023 characters) and one past: a stringized argument, names and
	    // strings merged, and (below) strings joined, whose limit is one character less.
	    {"#define STR(x) # x\nSTR(" + Text('s', 1021) + ")", {}, Quoted('s', 1021), ""},
	    {"#define STR(x) # x\nSTR(" + Text('s', 1022) + ")", {}, "", "E@main.c:2 can't stringize tokens"},
	    {"#define CAT(a,b) a ## b\nCAT(" + a + ", " + Text('b', 23) + ")", {}, a + Text('b', 23), ""},
	    // (The merge errors name both texts, cut with the message at 1023 characters.)
	    {"#define CAT(a,b) a ## b\nCAT(" + a + ", " + Text('b', 24) + ")", {}, "",
	     "E@main.c:2 " + ("can't merge " + a + " with " + Text('b', 24)).substr(0, 1023)},
	    {"#define CAT(a,b) a ## b\nCAT(\"" + a + "\", " + Quoted('b', 21) + ")", {}, "\"" + a + Text('b', 21) + "\"",
	     ""},
	    {"#define CAT(a,b) a ## b\nCAT(\"" + a + "\", " + Quoted('b', 22) + ")", {}, "",
	     "E@main.c:2 " + ("can't merge \"" + a + "\" with " + Quoted('b', 22)).substr(0, 1023)},
	    // Strings the precompiler joins (here across a directive; the script reader joins
	    // strings with only white space between them itself).
	    {"\"" + a + "\"\n#if 1\n#endif\n" + Quoted('b', 20), {}, "\"" + a + Text('b', 20) + "\"", ""},
	    {"\"" + a + "\"\n#if 1\n#endif\n" + Quoted('b', 21), {}, "", "E@main.c:4 string longer than MAX_TOKEN 1024"},
	    {"#define X X\nX y", {}, "y", "E@main.c:1 recursive define (removed recursion)"},
	    {"#define F (x)\nF", {}, "( x )", ""},
	    // An empty parameter list is no parameter list.
	    {"#define F() empty\nF()", {}, "empty ( )", ""},
	    {"#define L 1 \\\n + 2\nL", {}, "1 + 2", ""},
	    {"#undef NOPE\n#define A 1\n#define A 2\nA", {}, "2", "W@main.c:3 redefinition of A"},
	    {"#define A 1\n#undef A\nA", {}, "A", ""},
	    {"#define", {}, "", "E@main.c:1 #define without name"},
	    {"#define 3", {}, "", "E@main.c:1 expected name after #define, found 3"},
	    {"#define F(a,a) a", {}, "", "E@main.c:1 two the same define parameters"},
	    {"#define F(a", {}, "", "E@main.c:1 define parameters not terminated"},
	    {"#define F(a b) a", {}, "", "E@main.c:1 define not terminated"},
	    {"#define F(1) a", {}, "", "E@main.c:1 invalid define parameter"},
	    {"#define F(a,", {}, "", "E@main.c:1 expected define parameter"},
	    {"#define G ## x", {}, "", "E@main.c:1 define with misplaced ##"},
	    {"#undef", {}, "", "E@main.c:1 undef without name"},
	    {"#undef 5", {}, "", "E@main.c:1 expected name, found 5"},
	    // Defines that expand into each other end at the expansion depth.
	    {"#define A B\n#define B A\nx A y", {}, "x", "E@main.c:3 define A nested too deeply"},
	    {"#define A(p) B(p)\n#define B(p) A(p)\nA(1)", {}, "", "E@main.c:3 define A nested too deeply"},
	};
	for (const SourceCase &c : cases) {
		sctest::Install();
		sctest::fx.files["main.c"] = c.main;
		for (const auto &f : c.files)
			sctest::fx.files[f.first] = f.second;
		source_t *source = LoadSourceFile("main.c");
		ASSERT_NE(source, nullptr);
		EXPECT_EQ(ReadWithRetries(source, c.retries), c.tokens) << c.main;
		EXPECT_EQ(sctest::fx.printed, c.messages.empty() ? "" : Messages(c.messages)) << c.main;
		FreeSource(source);
		EXPECT_EQ(sctest::fx.liveBlocks, 0) << c.main;
	}
}

TEST_F(Precompiler, ExpansionsThatGrowStopAtTheTokenLimit) {
	// Each use grows eightfold: far more tokens than one expansion may make.
	const char *text =
	    "#define A B B B B B B B B\n#define B C C C C C C C C\n#define C D D D D D D D D\n"
	    "#define D E E E E E E E E\n#define E x\nA\n";
	source_t *source = LoadSourceMemory(text, (int)strlen(text), "grow");
	const std::string tokens = sctest::ReadAll(source);
	EXPECT_LT(tokens.size(), 2u * MAX_DEFINE_EXPANSION_TOKENS);
	EXPECT_EQ(sctest::fx.printed, "E:file grow, line 6: define E expands into too many tokens\n");
	FreeSource(source);

	// A pair that hands out a token at every step still ends.
	sctest::fx.printed.clear();
	const char *pair = "#define A x B\n#define B y A\nA";
	source = LoadSourceMemory(pair, (int)strlen(pair), "pair");
	const std::string out = sctest::ReadAll(source);
	EXPECT_EQ(out.size(), 2u * MAX_DEFINE_EXPANSION_DEPTH - 1);  // "x y x y ..." blanks between
	EXPECT_EQ(sctest::fx.printed, "E:file pair, line 3: define A nested too deeply\n");
	FreeSource(source);
}

TEST_F(Precompiler, NoDirectiveInsideADefinesParameterList) {
	// The parameter list's first test reads a finished token; a directive there could
	// redefine the define being built, or start another list without end.
	const char *cases[] = {"#define F(\n#define F\n)\nx", "#define F(\n#undef F\n)", "#define F(\n$evalint(1))",
	                       "#define F(\"s\"\n#define F\n)"};
	for (const char *text : cases) {
		sctest::fx.printed.clear();
		source_t *source = LoadSourceMemory(text, (int)strlen(text), "d");
		token_t token;
		EXPECT_FALSE(PC_ReadToken(source, &token)) << text;
		EXPECT_EQ(sctest::fx.printed, "E:file d, line 2: directive inside a #define parameter list\n") << text;
		FreeSource(source);
	}
	std::string text;
	for (int i = 0; i < 100000; i++)
		text += "#define F(\n";
	source_t *source = LoadSourceMemory(text.data(), (int)text.size(), "nest");
	token_t token;
	EXPECT_FALSE(PC_ReadToken(source, &token));
	FreeSource(source);
	// A define as the first parameter still arrives expanded.
	sctest::fx.printed.clear();
	const char *expanded = "#define P q\n#define F(P) q\nF(1)";
	source = LoadSourceMemory(expanded, (int)strlen(expanded), "e");
	EXPECT_EQ(sctest::ReadAll(source), "1");
	EXPECT_EQ(sctest::fx.printed, "");
	FreeSource(source);
}

TEST_F(Precompiler, LongRunsOfStringsJoinWithoutRecursion) {
	std::string text;
	for (int i = 0; i < 100000; i++)
		text += "\"\"\n#if 1\n#endif\n";
	text += "\"end\"";
	source_t *source = LoadSourceMemory(text.data(), (int)text.size(), "run");
	EXPECT_EQ(sctest::ReadAll(source), "\"end\"");
	FreeSource(source);
	EXPECT_EQ(sctest::fx.printed.find("E:"), std::string::npos);
}

TEST_F(Precompiler, BuiltinDefines) {
	const char *text = "__LINE__\n__FILE__ __LINE__ __DATE__ , __TIME__";
	source_t *source = LoadSourceMemory(text, (int)strlen(text), "b.c");
	PC_AddBuiltinDefines(source);
	token_t t;
	ASSERT_TRUE(PC_ReadToken(source, &t));
	EXPECT_STREQ(t.text, "1");
	EXPECT_EQ(t.type, TOKEN_NUMBER);
	EXPECT_EQ(t.subtype, NUMBER_DECIMAL | NUMBER_INTEGER);
	ASSERT_TRUE(PC_ReadToken(source, &t));
	EXPECT_STREQ(t.text, "b.c");
	EXPECT_EQ(t.type, TOKEN_NAME);
	ASSERT_TRUE(PC_ReadToken(source, &t));
	EXPECT_EQ(t.intValue, 2u);
	ASSERT_TRUE(PC_ReadToken(source, &t));
	EXPECT_EQ(t.type, TOKEN_STRING);
	EXPECT_TRUE(std::regex_match(t.text, std::regex("\"[A-Z][a-z][a-z] [ 0-9][0-9] [0-9]{4}\""))) << t.text;
	EXPECT_TRUE(PC_ExpectTokenString(source, ","));
	ASSERT_TRUE(PC_ReadToken(source, &t));
	EXPECT_TRUE(std::regex_match(t.text, std::regex("\"[0-9]{2}:[0-9]{2}:[0-9]{2}\""))) << t.text;
	EXPECT_EQ(t.subtype, 10);
	EXPECT_FALSE(PC_ReadToken(source, &t));
	EXPECT_EQ(sctest::fx.printed, "");
	FreeSource(source);

	// Built-ins are locked.
	const char *redefine = "#undef __LINE__\n#define __FILE__ 1\n";
	source = LoadSourceMemory(redefine, (int)strlen(redefine), "r.c");
	PC_AddBuiltinDefines(source);
	EXPECT_FALSE(PC_ReadToken(source, &t));
	EXPECT_EQ(sctest::fx.printed,
	          "W:file r.c, line 1: can't undef __LINE__\nE:file r.c, line 2: can't redefine __FILE__\n");
	FreeSource(source);
}

TEST_F(Precompiler, GlobalDefinesReachSourcesLoadedLater) {
	const char *text = "X Y";
	source_t *before = LoadSourceMemory(text, 3, "before");
	char x1[] = "X 1", x2[] = "X 2", y[] = "Y(a) a", bad[] = "", broken[] = "Z(a";
	EXPECT_TRUE(PC_AddGlobalDefine(x1));
	EXPECT_TRUE(PC_AddGlobalDefine(x2));
	EXPECT_TRUE(PC_AddGlobalDefine(y));
	EXPECT_FALSE(PC_AddGlobalDefine(bad));
	EXPECT_FALSE(PC_AddGlobalDefine(broken));
	EXPECT_EQ(sctest::fx.printed,
	          "E:file *extern, line 1: #define without name\n"
	          "E:file *extern, line 1: define parameters not terminated\n");
	sctest::fx.printed.clear();
	source_t *after = LoadSourceMemory(text, 3, "after");
	EXPECT_EQ(sctest::ReadAll(before), "X Y");
	// The older of two global defines of one name is the one a source sees.
	EXPECT_EQ(sctest::ReadAll(after), "1");
	EXPECT_EQ(sctest::fx.printed, "E:file after, line 1: define Y missing parms\n");
	FreeSource(before);
	FreeSource(after);

	EXPECT_TRUE(PC_RemoveGlobalDefine("X"));
	EXPECT_TRUE(PC_RemoveGlobalDefine("X"));
	EXPECT_FALSE(PC_RemoveGlobalDefine("X"));
	source_t *s = LoadSourceMemory("X", 1, "s");
	EXPECT_TRUE(PC_AddDefine(s, "X 9"));
	EXPECT_EQ(sctest::ReadAll(s), "9");
	FreeSource(s);
}

TEST_F(Precompiler, ReadingHelpers) {
	const char *text = "{ name 12 \"s\" } tail 0x10 ;";
	source_t *source = LoadSourceMemory(text, (int)strlen(text), "h");
	PC_SetIncludePath(source, "inc");
	EXPECT_STREQ(source->includePath, "inc\\");
	token_t t;
	EXPECT_TRUE(PC_ExpectTokenString(source, "{"));
	EXPECT_FALSE(PC_CheckTokenString(source, "other"));
	EXPECT_TRUE(PC_CheckTokenType(source, TOKEN_NAME, 0, &t));
	EXPECT_FALSE(PC_CheckTokenType(source, TOKEN_STRING, 0, &t));
	EXPECT_TRUE(PC_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_DECIMAL | NUMBER_INTEGER, &t));
	EXPECT_EQ(t.intValue, 12u);
	PC_UnreadLastToken(source);
	EXPECT_TRUE(PC_ExpectAnyToken(source, &t));
	EXPECT_STREQ(t.text, "12");
	EXPECT_FALSE(PC_ExpectTokenType(source, TOKEN_NAME, 0, &t));
	PC_UnreadToken(source, &t);
	EXPECT_TRUE(PC_SkipUntilString(source, "}"));
	EXPECT_FALSE(PC_ExpectTokenString(source, "end"));
	EXPECT_FALSE(PC_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_OCTAL, &t));
	EXPECT_FALSE(PC_ExpectTokenType(source, TOKEN_PUNCTUATION, P_COMMA, &t));
	EXPECT_FALSE(PC_ExpectAnyToken(source, &t));
	EXPECT_EQ(sctest::fx.printed,
	          "E:file h, line 1: expected a name, found \"s\"\n"
	          "E:file h, line 1: expected end, found tail\n"
	          "E:file h, line 1: expected octal, found 0x10\n"
	          "E:file h, line 1: found ;\n"
	          "E:file h, line 1: couldn't read expected token\n");
	FreeSource(source);
}

}  // namespace
