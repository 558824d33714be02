// The structure reader and writer: a record written and read back, and the reader's checks
// of names, ranges, signs, arrays and strings.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "botlib/l_struct.h"
#include "script_fixture.h"

namespace {

// Writes a record as text and reads it back through field tables that tie each name to an offset,
// a type and its limits. The tables mirror the C++ structs below, so a changed member needs its
// table entry changed too. Records go out through Written and a temporary file, and come in
// through Read and a source in memory. The tests share recFields, which the first one alters for a
// while and then restores.
struct Sub {
	int a;
	float b;
};

// Covers each kind of field the tables describe. The integer members are C++ ints, yet the reader
// holds them to 16 bits: 40000 fits ui but not i.
struct Rec {
	char c;
	unsigned char uc;
	int i;
	int ui;
	float f;
	float bf;
	int bi;
	char s[MAX_STRINGFIELD];
	int arr[4];
	Sub sub;
	Sub subs[2];
	char chars[3];
};

// The entry with a null name ends the table.
fielddef_t subFields[] = {
    {"a", offsetof(Sub, a), FIELD_INT, 0, 0, 0, nullptr},
    {"b", offsetof(Sub, b), FIELD_FLOAT, 0, 0, 0, nullptr},
    {nullptr, 0, 0, 0, 0, 0, nullptr},
};
structdef_t subDef = {sizeof(Sub), subFields};

// The tests reach into this table by position: 9 is sub and 12 is nosub, so a new entry belongs
// after nosub or those indexes must change. The upper bound 1e9 of bi lies beyond the integer
// range, so its effective range is -10 to 32767.
fielddef_t recFields[] = {
    {"c", offsetof(Rec, c), FIELD_CHAR, 0, 0, 0, nullptr},
    {"uc", offsetof(Rec, uc), FIELD_CHAR | FIELD_UNSIGNED, 0, 0, 0, nullptr},
    {"i", offsetof(Rec, i), FIELD_INT, 0, 0, 0, nullptr},
    {"ui", offsetof(Rec, ui), FIELD_INT | FIELD_UNSIGNED, 0, 0, 0, nullptr},
    {"f", offsetof(Rec, f), FIELD_FLOAT, 0, 0, 0, nullptr},
    {"bf", offsetof(Rec, bf), FIELD_FLOAT | FIELD_BOUNDED, 0, -1.5f, 2.5f, nullptr},
    {"bi", offsetof(Rec, bi), FIELD_INT | FIELD_BOUNDED, 0, -10.0f, 1e9f, nullptr},
    {"s", offsetof(Rec, s), FIELD_STRING, 0, 0, 0, nullptr},
    {"arr", offsetof(Rec, arr), FIELD_INT | FIELD_ARRAY, 4, 0, 0, nullptr},
    {"sub", offsetof(Rec, sub), FIELD_STRUCT, 0, 0, 0, &subDef},
    {"subs", offsetof(Rec, subs), FIELD_STRUCT | FIELD_ARRAY, 2, 0, 0, &subDef},
    {"chars", offsetof(Rec, chars), FIELD_CHAR | FIELD_ARRAY, 3, 0, 0, nullptr},
    {"nosub", 0, FIELD_STRUCT, 0, 0, 0, nullptr},
    {nullptr, 0, 0, 0, 0, 0, nullptr},
};
structdef_t recDef = {sizeof(Rec), recFields};

class Structures : public ::testing::Test {
protected:
	void SetUp() override { sctest::Install(); }
	void TearDown() override { EXPECT_EQ(sctest::fx.liveBlocks, 0); }

	// The source is freed before returning, on success and on failure alike, so only the record
	// outlives the call. The name w.c appears in the expected messages.
	int Read(const std::string &text, Rec *rec) {
		source_t *source = LoadSourceMemory(text.data(), (int)text.size(), "w.c");
		const int ok = ReadStructure(source, &recDef, (char *)rec);
		FreeSource(source);
		return ok;
	}
};

std::string Written(structdef_t *def, void *record) {
	FILE *fp = tmpfile();
	EXPECT_TRUE(WriteStructure(fp, def, (char *)record));
	// After writing, the file position equals the length of the text, so it has to be taken before
	// rewind.
	std::string text(ftell(fp), '\0');
	rewind(fp);
	EXPECT_EQ(fread(text.data(), 1, text.size(), fp), text.size());
	fclose(fp);
	return text;
}

TEST_F(Structures, WrittenRecordReadsBackTheSame) {
	// With its name null, entry 12 ends the table, and the writer sees only the twelve fields
	// before it.
	recFields[12].name = nullptr;  // the field without a description is for the reader's test
	// Both records start zeroed, padding included, so that they compare as bytes.
	Rec in;
	memset(&in, 0, sizeof(in));
	// Many values sit on the edge of their range, such as -32768, 65535, 32767, 127 and the upper
	// bound 2.5 of bf, so a limit off by one would fail here.
	in.c = -100;
	in.uc = 200;
	in.i = -32768;
	in.ui = 65535;
	in.f = -1234.5f;
	in.bf = 2.5f;
	in.bi = 1000;
	strcpy(in.s, "a string, with blanks");
	in.arr[0] = 1;
	in.arr[1] = -2;
	in.arr[2] = 3;
	in.arr[3] = 32767;
	in.sub = {7, 0.125f};
	in.subs[0] = {-1, 2};
	in.subs[1] = {3, -0.5f};
	in.chars[0] = 'x';
	// The chars array is a list of numbers and not a string, so a zero in the middle must not cut
	// it short.
	in.chars[1] = 0;
	in.chars[2] = 127;
	const std::string text = Written(&recDef, &in);
	// Later tests look up nosub by name, so the entry must be put back.
	recFields[12].name = "nosub";
	EXPECT_NE(text.find("\tf\t-1234.5\r\n"), std::string::npos) << text;
	EXPECT_NE(text.find("\tarr\t{1,-2,3,32767}\r\n"), std::string::npos) << text;
	EXPECT_NE(text.find("\tuc\t200\r\n"), std::string::npos) << text;
	EXPECT_EQ(text.substr(0, 3), "{\r\n");

	Rec out;
	memset(&out, 0, sizeof(out));
	ASSERT_TRUE(Read(text, &out)) << sctest::fx.printed;
	// Comparing all bytes also shows that the reader wrote nothing into the padding or behind the
	// end of the string.
	EXPECT_EQ(memcmp(&in, &out, sizeof(in)), 0) << text;
	EXPECT_EQ(sctest::fx.printed, "");
}

TEST_F(Structures, FloatsWithoutTrailingZeros) {
	const struct {
		float value;
		const char *text;
	} cases[] = {{1.5f, "1.5"}, {2.0f, "2"}, {0.0f, "0"}, {100.0f, "100"}, {-0.25f, "-0.25"}};
	// Only zeros after the dot are dropped, and the dot goes when nothing follows it: 2.0 becomes
	// 2, while 100 keeps its zeros.
	for (const auto &c : cases) {
		FILE *fp = tmpfile();
		EXPECT_TRUE(WriteFloat(fp, c.value));
		// The buffer starts zeroed and one byte less than its size is read, so the text is
		// terminated.
		char buf[64] = {};
		rewind(fp);
		EXPECT_GT(fread(buf, 1, sizeof(buf) - 1, fp), 0u);
		fclose(fp);
		EXPECT_STREQ(buf, c.text);
	}
}

TEST_F(Structures, ReaderChecks) {
	const std::string longString(100, 'q');
	// An accepted text must print nothing, and a refused one exactly one message. With five values
	// for arr the array ends after the fourth, so the 5 is taken for a field name. An integer and
	// a float outside the bounds of bf get different messages.
	const struct {
		std::string text;
		bool ok;
		const char *message;
	} cases[] = {
	    {"{ colour 1 }", false, "unknown structure field colour"},
	    {"{ i 40000 }", false, "value 40000 out of range [-32768, 32767]"},
	    {"{ ui 40000 }", true, ""},
	    {"{ ui -1 }", false, "expected unsigned value, found -"},
	    {"{ i * }", false, "unexpected punctuation *"},
	    {"{ i x }", false, "expected number, found x"},
	    {"{ i 3.5 }", false, "unexpected float"},
	    {"{ f 3 }", true, ""},
	    {"{ bf 3 }", false, "value 3 out of range [-1.500000, 2.500000]"},
	    {"{ bf -1.75 }", false, "float out of range [-1.500000, 2.500000]"},
	    {"{ bi -11 }", false, "value -11 out of range [-10, 32767]"},
	    {"{ c 128 }", false, "value 128 out of range [-128, 127]"},
	    {"{ uc 256 }", false, "value 256 out of range [0, 255]"},
	    {"{ c 'z' }", true, ""},
	    {"{ arr { 1, 2 } }", true, ""},
	    {"{ arr { 1, 2, } }", true, ""},
	    {"{ arr { } }", true, ""},
	    {"{ arr { 1 2 } }", false, "expected a comma, found 2"},
	    {"{ arr { 1, 2, 3, 4, 5 } }", false, "unknown structure field 5"},
	    {"{ s 12 }", false, "expected a string, found 12"},
	    {"{ s \"" + longString + "\" }", true, ""},
	    {"{ nosub { } }", false, "BUG: no sub structure defined"},
	    {"{ sub { a 1.5 } }", false, "unexpected float"},
	    {"i 1", false, "expected {, found i"},
	    {"{ i 1", false, "couldn't read expected token"},
	};
	for (const auto &c : cases) {
		sctest::fx.printed.clear();
		Rec rec;
		// The fill pattern is neither zero nor a value given in the texts.
		memset(&rec, 0x11, sizeof(rec));
		EXPECT_EQ(Read(c.text, &rec) != 0, c.ok) << c.text;
		const std::string expected = c.ok ? "" : std::string("E:file w.c, line 1: ") + c.message + "\n";
		EXPECT_EQ(sctest::fx.printed, expected) << c.text;
	}

	Rec rec;
	memset(&rec, 0x11, sizeof(rec));
	ASSERT_TRUE(Read("{ arr { 5, 6 } f 3 c 'z' s \"" + longString + "\" }", &rec));
	EXPECT_EQ(rec.arr[0], 5);
	EXPECT_EQ(rec.arr[1], 6);
	EXPECT_EQ(rec.arr[2], 0x11111111);  // elements not given keep what the record held
	// An integer in the text is accepted for a float field and converted.
	EXPECT_EQ(rec.f, 3.0f);
	EXPECT_EQ(rec.c, 'z');
	// The 100 characters are cut without a message to MAX_STRINGFIELD - 1, which leaves room for
	// the terminating zero.
	EXPECT_EQ(std::string(rec.s), longString.substr(0, MAX_STRINGFIELD - 1));
	EXPECT_EQ(rec.i, 0x11111111);
	EXPECT_EQ(FindField(recFields, "sub"), &recFields[9]);
	// Field names are matched with their case.
	EXPECT_EQ(FindField(recFields, "Sub"), nullptr);
}

}  // namespace
