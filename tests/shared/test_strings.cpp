// Tests of the bounded string, character, colour-escape and path helpers: cutting at the
// limits (always terminated), the fatal misuse cases, Com_sprintf's warning, va's two
// rotating buffers, the orders of the case-insensitive comparisons and the in-place editors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shared/y_shared.h"
#include "shared_stubs.h"

namespace {

// Boundary characters are chosen so that an off-by-one range fails: 31 and 127 lie just outside
// the printable codes 32 to 126, which ' ' and '~' begin and end.
TEST(Strings, CharacterClassesAndNumbers) {
	EXPECT_TRUE(Y_isprint(' '));
	EXPECT_TRUE(Y_isprint('~'));
	EXPECT_FALSE(Y_isprint(31));
	EXPECT_FALSE(Y_isprint(127));
	EXPECT_FALSE(Y_isprint(200));
	EXPECT_TRUE(Y_isalpha('Z') && Y_isalpha('a'));
	// '[' follows 'Z' directly and '`' precedes 'a' directly, so a range one code too wide shows
	// here; 0xC4 checks that bytes above 127 do not count as letters.
	EXPECT_FALSE(Y_isalpha('[') || Y_isalpha('`') || Y_isalpha(0xC4));
	EXPECT_TRUE(Y_islower('z') && !Y_islower('Z'));
	EXPECT_TRUE(Y_isupper('A') && !Y_isupper('a'));

	EXPECT_TRUE(Y_isanumber("12"));
	EXPECT_TRUE(Y_isanumber("-1.5e3"));
	// The whole string must be a number: an empty one has none, and "1.5x" fails because of what
	// is left after the 1.5.
	EXPECT_FALSE(Y_isanumber(""));
	EXPECT_FALSE(Y_isanumber("1.5x"));
	EXPECT_FALSE(Y_isanumber("abc"));

	EXPECT_TRUE(Y_isintegral(3.0f));
	EXPECT_TRUE(Y_isintegral(-7.0f));
	EXPECT_FALSE(Y_isintegral(3.5f));
	EXPECT_FALSE(Y_isintegral(1e20f));  // out of the int range, and no undefined cast

	// The arguments are minimum, maximum, value, in that order; mixing them up would still
	// compile.
	EXPECT_EQ(Com_Clamp(0, 10, -1), 0);
	EXPECT_EQ(Com_Clamp(0, 10, 5), 5);
	EXPECT_EQ(Com_Clamp(0, 10, 11), 10);
}

TEST(Strings, StrncpyzAndStrcatCutAndTerminate) {
	char buf[8];
	memset(buf, 'X', sizeof(buf));
	// The size includes the terminator, so 4 leaves room for "abc" and the zero in buf[3]; buf[4]
	// is the first byte that must stay as it was.
	Y_strncpyz(buf, "abcdef", 4);
	EXPECT_STREQ(buf, "abc");
	EXPECT_EQ(buf[4], 'X');  // nothing written past destsize

	// With a size of 1 only the terminator fits.
	Y_strncpyz(buf, "abcdef", 1);
	EXPECT_STREQ(buf, "");
	Y_strncpyz(buf, "abc", 8);
	EXPECT_STREQ(buf, "abc");

	char cat[8] = "abc";
	// The size is that of the whole destination, not of the space left: 3 of 8 bytes are used, one
	// is kept for the terminator, and so "defg" is all that is added.
	Y_strcat(cat, sizeof(cat), "defghij");
	EXPECT_STREQ(cat, "abcdefg");
	Y_strcat(cat, sizeof(cat), "z");  // full but not overflowed: stays
	EXPECT_STREQ(cat, "abcdefg");

	char p[32];
	// Y_stradd writes at the pointer it is given, without looking for an end first, so p needs no
	// initial contents. It returns the address of the new terminator, which is where the next call
	// goes on; an empty string returns the same place.
	char *e = Y_stradd(p, "ab");
	e = Y_stradd(e, "");
	e = Y_stradd(e, "cd");
	EXPECT_STREQ(p, "abcd");
	EXPECT_EQ(e, p + 4);
}

TEST(Strings, FatalMisuse) {
	char buf[4];
	EXPECT_COM_ERROR(Y_strncpyz(nullptr, "a", 4), ERR_FATAL, "Y_strncpyz: NULL dest");
	EXPECT_COM_ERROR(Y_strncpyz(buf, nullptr, 4), ERR_FATAL, "Y_strncpyz: NULL src");
	EXPECT_COM_ERROR(Y_strncpyz(buf, "a", 0), ERR_FATAL, "Y_strncpyz: destsize < 1");

	char over[4] = {'a', 'b', 'c', 'd'};  // no terminator within its size
	EXPECT_COM_ERROR(Y_strcat(over, sizeof(over), "x"), ERR_FATAL, "Y_strcat: already overflowed");

	EXPECT_COM_ERROR(Com_sprintf(nullptr, 4, "x"), ERR_FATAL, "Com_sprintf: NULL dest");
	// 32000 characters and a terminator need 32001 bytes, one more than the work area holds. That
	// is fatal, whereas text that merely exceeds the destination is cut with a warning.
	std::string big(32000, 'a');
	EXPECT_COM_ERROR(Com_sprintf(buf, sizeof(buf), "%s", big.c_str()), ERR_FATAL,
	                 "Com_sprintf: overflowed bigbuffer");
}

TEST(Strings, ComSprintfWarnsAndCuts) {
	char buf[8];
	memset(buf, 'X', sizeof(buf));
	// The capture accumulates, so it is emptied before each call whose exact output is compared.
	lftest::printed.clear();
	// The result counts the characters stored, 3, while the warning gives the full length of 6 and
	// the size of 4.
	EXPECT_EQ(Com_sprintf(buf, 4, "%s", "abcdef"), 3);
	EXPECT_STREQ(buf, "abc");
	EXPECT_EQ(buf[4], 'X');
	EXPECT_EQ(lftest::printed, "^3WARNING: ^DCom_sprintf: overflow of 6 in 4\n");

	lftest::printed.clear();
	EXPECT_EQ(Com_sprintf(buf, 4, "%d", 123), 3);  // exactly fits
	EXPECT_STREQ(buf, "123");
	EXPECT_EQ(lftest::printed, "");

	// The largest result the work area allows goes through.
	std::vector<char> large(32000);
	// 31999 characters plus the terminator fill the 32000 bytes exactly.
	std::string fit(31999, 'q');
	EXPECT_EQ(Com_sprintf(large.data(), 32000, "%s", fit.c_str()), 31999);
	EXPECT_EQ(large[31999], '\0');
}

// Y_vsnprintf takes a va_list, which only a variadic function can make, hence this wrapper.
int CallVsnprintf(char *dest, int size, const char *fmt, ...) {
	va_list ap;
	va_start(ap, fmt);
	int r = Y_vsnprintf(dest, size, fmt, ap);
	va_end(ap);
	return r;
}

TEST(Strings, VsnprintfAtEverySize) {
	struct Case {
		int size;
		int result;
		const char *text;
	};
	// A text that does not fit returns the size itself, not the length it would have had. "hello"
	// needs 6 bytes: at size 5 it is cut to "hell" and returns 5, at size 6 it fits and returns
	// its length, 5. A result equal to the size therefore means the text was cut.
	const Case cases[] = {{1, 1, ""}, {2, 2, "h"}, {5, 5, "hell"}, {6, 5, "hello"}, {7, 5, "hello"}};
	for (const Case &c : cases) {
		// One byte larger than the largest size in the table, so that buf[c.size] can still be
		// examined at size 7.
		char buf[8];
		memset(buf, 'X', sizeof(buf));
		EXPECT_EQ(CallVsnprintf(buf, c.size, "%s", "hello"), c.result) << c.size;
		EXPECT_STREQ(buf, c.text) << c.size;
		EXPECT_EQ(buf[c.size], 'X') << c.size;
	}
	// A size of 0 has no room even for a terminator, so nothing may be written and the result is
	// 0.
	char untouched = 'X';
	EXPECT_EQ(CallVsnprintf(&untouched, 0, "%s", "hello"), 0);
	EXPECT_EQ(untouched, 'X');
}

TEST(Strings, VaRotatesTwoBuffers) {
	const char *results[10];
	std::string copies[10];
	// Calls alternate between the two buffers, so a result survives one further call and is
	// overwritten by the second. After ten calls only the ninth and tenth texts still exist.
	for (int i = 0; i < 10; i++) {
		results[i] = va("call %d", i + 1);
		copies[i] = results[i];
	}
	EXPECT_STREQ(results[8], "call 9");   // the ninth is intact
	EXPECT_STREQ(results[7], "call 10");  // the eighth shares the tenth's buffer
	EXPECT_NE(results[8], results[9]);

	// A result too long for a buffer is cut and terminated.
	std::string huge(40000, 'v');
	// Unlike Com_sprintf with its work area, va raises no error for an oversized result: it keeps
	// 31999 characters and the terminator.
	const char *r = va("%s", huge.c_str());
	EXPECT_EQ(strlen(r), 31999u);
}

TEST(Strings, TruncateLongString) {
	char buf[64];
	std::string hundred;
	// Cycling letters make the positions recognisable, so a head or tail taken from the wrong
	// offset does not compare equal.
	for (int i = 0; i < 100; i++)
		hundred += static_cast<char>('A' + i % 26);
	Com_TruncateLongString(buf, hundred.c_str());
	// 28 characters of the head, 5 for " ... " and the last 29 (from index 71 of 100) make 62,
	// which fits the 64 bytes with its terminator.
	EXPECT_EQ(std::string(buf), hundred.substr(0, 28) + " ... " + hundred.substr(71));
	EXPECT_EQ(strlen(buf), 62u);

	// 64 characters are one too many for the buffer, yet this length is simply cut to 63, without
	// the dots.
	Com_TruncateLongString(buf, std::string(64, 'x').c_str());
	EXPECT_EQ(std::string(buf), std::string(63, 'x'));
	Com_TruncateLongString(buf, "short");
	EXPECT_STREQ(buf, "short");
}

TEST(Strings, ComparisonOrders) {
	struct Case {
		const char *a, *b;
		int n, stricmp, stricmpn, strncmp;
	};
	// The two case-insensitive functions sort differently, and callers may depend on either order.
	// For "a" against "_" (95), Y_stricmp folds to lower case and compares 97 with 95, giving 1;
	// Y_stricmpn folds to upper case and compares 65 with 95, giving -1.
	const Case cases[] = {
	    {"a", "_", 1, 1, -1, 1},             // lower vs upper folding around Z..a
	    {"[", "a", 1, -1, 1, -1},
	    {"ABC", "abd", 3, -1, -1, -1},
	    {"abc", "ABD", 2, -1, 0, 1},         // only the bounded ones stop at n
	    {"\xC4", "a", 1, 1, -1, -1},         // bytes above 127: unsigned vs signed
	    {"abc", "abc", 10, 0, 0, 0},         // stops at a common terminator
	    {"ab", "abc", 10, -1, -1, -1},
	    {"x", "y", 0, -1, 0, 0},             // n of 0
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.a) + " / " + c.b);
		EXPECT_EQ(Y_stricmp(c.a, c.b), c.stricmp);
		EXPECT_EQ(Y_stricmpn(c.a, c.b, c.n), c.stricmpn);
		EXPECT_EQ(Y_strncmp(c.a, c.b, c.n), c.strncmp);
	}
	// A null pointer sorts before any string, and two nulls are equal.
	EXPECT_EQ(Y_stricmp(nullptr, nullptr), 0);
	EXPECT_EQ(Y_stricmp(nullptr, "a"), -1);
	EXPECT_EQ(Y_stricmp("a", nullptr), 1);
	EXPECT_EQ(Y_stricmpn(nullptr, nullptr, 1), 0);
	// Null is decided before the count: this gives -1 even with n of 0, where two real strings
	// would compare equal.
	EXPECT_EQ(Y_stricmpn(nullptr, "a", 0), -1);
	EXPECT_EQ(Y_stricmpn("a", nullptr, 1), 1);
	EXPECT_TRUE(Y_streq("abc", "abc"));
	EXPECT_FALSE(Y_streq("abc", "ABC"));
}

TEST(Strings, SearchAndCount) {
	const char *text = "Hello World";
	EXPECT_EQ(Y_stristr(text, "WORLD"), text + 6);
	EXPECT_EQ(Y_stristr(text, ""), text);
	EXPECT_EQ(Y_stristr(text, "worlds"), nullptr);
	// '[' and '{' are 32 apart just like the two cases of a letter, so folding by that bit alone
	// would wrongly match them.
	EXPECT_EQ(Y_stristr("[x", "{X"), nullptr);  // only letters fold
	EXPECT_EQ(Y_CountChar("a,b,,c", ','), 3);
	EXPECT_EQ(Y_CountChar("", ','), 0);

	// An array rather than a literal because both functions edit the text in place; the second
	// call works on the first one's result.
	char s[] = "MiXeD_\xC4z";
	EXPECT_STREQ(Y_strlwr(s), "mixed_\xC4z");
	EXPECT_STREQ(Y_strupr(s), "MIXED_\xC4Z");
}

TEST(Strings, ColourEscapes) {
	struct Case {
		const char *in, *clean;
		int printLen;
	};
	// In "^1Hi^^2x" the caret before another caret is ordinary text, and the second one starts the
	// escape ^2, leaving "Hi^x". The two functions differ on other bytes: control characters and
	// those above 127 are removed by Y_CleanStr but counted by Y_PrintStrlen, hence 11 against the
	// 8 characters of "tabhere!".
	const Case cases[] = {
	    {"^1Hi^^2x", "Hi^x", 4},
	    {"^3abc", "abc", 3},
	    {"a^", "a^", 2},  // a lone caret at the end is shown
	    {"^^", "^^", 2},
	    {"\x01tab\there\xC4!", "tabhere!", 11},
	    {"", "", 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.in);
		EXPECT_EQ(Y_PrintStrlen(c.in), c.printLen);
		std::string buf = c.in;
		EXPECT_STREQ(Y_CleanStr(buf.data()), c.clean);
	}
	EXPECT_EQ(Y_PrintStrlen(nullptr), 0);
}

TEST(Strings, ReplaceStopsAtCapacity) {
	struct Case {
		const char *pattern, *with, *text;
		int size, count;
		const char *result;
	};
	const Case cases[] = {
	    {"a", "bb", "aaa", 6, 2, "bbbba"},  // a third would need 7 bytes
	    {"a", "bb", "aaa", 7, 3, "bbbbbb"},
	    {"a", "aa", "aa", 16, 2, "aaaa"},    // inserted text is not searched again
	    {"ab", "", "xabyab", 7, 2, "xy"},
	    {"ab", "c", "abab", 5, 2, "cc"},
	    {"q", "zz", "abc", 16, 0, "abc"},
	    {"", "zz", "abc", 16, 0, "abc"},     // an empty pattern replaces nothing
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.pattern) + " -> " + c.with + " in " + c.text);
		// Eight guard bytes follow the size passed to Y_replace, so a write past it lands in owned
		// memory and is seen below.
		std::vector<char> buf(static_cast<size_t>(c.size) + 8, 'X');
		memcpy(buf.data(), c.text, strlen(c.text) + 1);
		EXPECT_EQ(Y_replace(c.pattern, c.with, buf.data(), c.size), c.count);
		EXPECT_STREQ(buf.data(), c.result);
		EXPECT_EQ(buf[static_cast<size_t>(c.size)], 'X');  // never written past size
	}
}

TEST(Strings, Split) {
	struct Case {
		const char *text;
		int sep, maxFields, count;
		std::vector<std::string> fields;  // all maxFields slots
	};
	// A trailing separator adds no field, but an empty field between two separators counts.
	// Leading blanks are dropped and trailing ones kept, as "a " shows; with a space as the
	// separator this makes a run of spaces act as one.
	const std::vector<Case> cases = {
	    {"a, b,", ',', 4, 2, {"a", "b", "", ""}},
	    {"  a ,b", ',', 2, 2, {"a ", "b"}},
	    {"a,b,c,d", ',', 2, 2, {"a", "b"}},  // the rest is cut off
	    {"a,,b", ',', 3, 3, {"a", "", "b"}},
	    {"", ',', 2, 0, {"", ""}},
	    {" x\n y", '\n', 2, 2, {" x", " y"}},  // no whitespace skipping below 32
	    {"one two  three", ' ', 3, 3, {"one", "two", "three"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		std::string buf = c.text;
		char *out[8];
		EXPECT_EQ(Com_Split(buf.data(), out, c.maxFields, c.sep), c.count);
		// Slots beyond the returned count are read too: they must hold empty strings, not null or
		// stale pointers.
		for (int i = 0; i < c.maxFields; i++)
			EXPECT_STREQ(out[i], c.fields[static_cast<size_t>(i)].c_str()) << i;
	}
}

TEST(Strings, SkipCharsetAndTokens) {
	const char *t = "  ,x";
	EXPECT_EQ(Com_SkipCharset(t, " ,"), t + 3);
	EXPECT_EQ(Com_SkipCharset(t, ""), t);
	EXPECT_EQ(Com_SkipCharset(nullptr, " "), nullptr);
	// Text made up only of skipped characters gives a pointer to its terminator, not null.
	EXPECT_STREQ(Com_SkipCharset("   ", " "), "");

	struct Case {
		const char *text;
		int count;
		const char *seps;
		int offset;
	};
	const Case cases[] = {
	    {"x y z", 1, " ", 2},
	    {"x y z", 2, " ", 4},
	    {"x y", 2, " ", 0},      // runs out: the text itself
	    {"x  ,y", 1, ", ", 4},   // one run of mixed separators
	    {" x y", 1, " ", 1},     // a run at the start ends a token too
	    {"x y", 0, " ", 0},
	    {"x y", -1, " ", 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.count));
		// Comparing const char pointers with EXPECT_EQ compares addresses, so the exact offset is
		// checked and not just equal text.
		EXPECT_EQ(Com_SkipTokens(c.text, c.count, c.seps), c.text + c.offset);
	}
}

TEST(Strings, PathHelpers) {
	EXPECT_STREQ(COM_SkipPath("maps/sub/x.bsp"), "x.bsp");
	EXPECT_STREQ(COM_SkipPath("x.bsp"), "x.bsp");
	EXPECT_STREQ(COM_GetExtension("maps/x.bsp"), "bsp");
	// A dot in a directory name does not start an extension; only one after the last slash does.
	EXPECT_STREQ(COM_GetExtension("dir.d/file"), "");
	EXPECT_STREQ(COM_GetExtension("a.tar.gz"), "gz");
	EXPECT_TRUE(COM_CompareExtension("maps/X.BSP", ".bsp"));
	EXPECT_TRUE(COM_CompareExtension(".bsp", ".bsp"));
	// A name shorter than the extension must simply not match.
	EXPECT_FALSE(COM_CompareExtension("sp", ".bsp"));
	EXPECT_FALSE(COM_CompareExtension("x.bsp2", ".bsp"));

	char out[64];
	COM_StripExtension("maps/x.bsp", out, sizeof(out));
	EXPECT_STREQ(out, "maps/x");
	COM_StripExtension("dir.d/file", out, sizeof(out));
	EXPECT_STREQ(out, "dir.d/file");
	// Only three characters fit, so the cut comes before the extension is reached.
	COM_StripExtension("abcdef.txt", out, 4);
	EXPECT_STREQ(out, "abc");
	char same[] = "models/a.md3";
	// Source and destination may be the same buffer, both with ample room and, below, with a size
	// that cuts.
	COM_StripExtension(same, same, sizeof(same));
	EXPECT_STREQ(same, "models/a");
	char same2[] = "abcdef.txt";
	COM_StripExtension(same2, same2, 4);
	EXPECT_STREQ(same2, "abc");

	char path[16] = "maps/x";
	COM_DefaultExtension(path, sizeof(path), ".bsp");
	EXPECT_STREQ(path, "maps/x.bsp");
	// A name that already has an extension keeps it, even if it differs from the default.
	COM_DefaultExtension(path, sizeof(path), ".map");
	EXPECT_STREQ(path, "maps/x.bsp");
	char dotdir[16] = "a.d/x";
	COM_DefaultExtension(dotdir, sizeof(dotdir), ".cfg");
	EXPECT_STREQ(dotdir, "a.d/x.cfg");
	// Five characters, two of the extension and the terminator fill the 8 bytes, so ".cfg" is cut
	// to ".c".
	char tight[8] = "abcde";
	COM_DefaultExtension(tight, sizeof(tight), ".cfg");
	EXPECT_STREQ(tight, "abcde.c");
}

}  // namespace
