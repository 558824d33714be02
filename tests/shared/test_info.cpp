// Tests of Info strings: lookups (case-blind keys, missing leading backslash, the two
// rotating result buffers), removal, pair walking, validation, setting at the size limits
// of ordinary and big buffers with its printed refusals, and the token tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/y_shared.h"
#include "shared_stubs.h"

namespace {

TEST(InfoValueForKey, FindsValues) {
	const char *info = "\\name\\Player\\rate\\25000\\empty\\\\model\\sarge/blue";
	const std::pair<const char *, const char *> cases[] = {
		{"name", "Player"}, {"NAME", "Player"}, {"Rate", "25000"}, {"model", "sarge/blue"},
		{"empty", ""},      {"na", ""},         {"names", ""},     {"Player", ""},
	};
	for (auto [key, value] : cases)
		EXPECT_STREQ(Info_ValueForKey(info, key), value) << key;

	EXPECT_STREQ(Info_ValueForKey("name\\x\\rate\\5", "name"), "x");  // no leading backslash
	EXPECT_STREQ(Info_ValueForKey("name\\x\\rate\\5", "rate"), "5");
	EXPECT_STREQ(Info_ValueForKey("\\name\\x\\ra", "ra"), "");         // ends inside a key
	EXPECT_STREQ(Info_ValueForKey(nullptr, "name"), "");
	EXPECT_STREQ(Info_ValueForKey(info, nullptr), "");
	EXPECT_STREQ(Info_ValueForKey(info, ""), "");
	// Only A to Z fold: other bytes compare as they are.
	EXPECT_STREQ(Info_ValueForKey("\\k\xc4y\\1", "k\xe4y"), "");
	EXPECT_STREQ(Info_ValueForKey("\\K\xc4Y\\1", "k\xc4y"), "1");
}

TEST(InfoValueForKey, TwoRotatingBuffersAndOversizeValues) {
	const char *info = "\\a\\1\\b\\2\\c\\3";
	const char *ra = Info_ValueForKey(info, "a");
	const char *rb = Info_ValueForKey(info, "b");
	EXPECT_STREQ(ra, "1");
	EXPECT_STREQ(rb, "2");
	Info_ValueForKey(info, "c");
	EXPECT_STREQ(ra, "3");  // the third call reused the first one's buffer
	EXPECT_STREQ(rb, "2");

	std::string big = "\\k\\" + std::string(BIG_INFO_STRING - 1, 'v');
	EXPECT_EQ(strlen(Info_ValueForKey(big.c_str(), "k")), (size_t)BIG_INFO_STRING - 1);
	big += "v";
	EXPECT_COM_ERROR(Info_ValueForKey(big.c_str(), "k"), ERR_DROP, "Info_ValueForKey: oversize infostring");
}

TEST(InfoRemoveKey, RemovesTheFirstMatch) {
	struct Case {
		const char *before, *key;
		int removed;
		const char *after;
	};
	const Case cases[] = {
		{"\\a\\1\\b\\22\\c\\3", "b", 5, "\\a\\1\\c\\3"},
		{"\\a\\1\\b\\22\\c\\3", "C", 4, "\\a\\1\\b\\22"},
		{"a\\1\\b\\2", "a", 3, "\\b\\2"},  // no leading backslash: from the first character
		{"\\a\\1\\a\\2", "a", 4, "\\a\\2"},
		{"\\a\\1\\b\\2", "x", 0, "\\a\\1\\b\\2"},
		{"\\a\\1\\b", "b", 0, "\\a\\1\\b"},  // ends inside a key
		{"\\a\\1", "a\\1", 0, "\\a\\1"},
		{"\\a\\1", "", 0, "\\a\\1"},
	};
	for (const Case &c : cases) {
		char buf[64];
		strcpy(buf, c.before);
		EXPECT_EQ(Info_RemoveKey(buf, c.key), c.removed) << c.before << " - " << c.key;
		EXPECT_STREQ(buf, c.after) << c.before << " - " << c.key;
	}
}

TEST(InfoNextPair, WalksPairsInOrder) {
	char key[BIG_INFO_STRING], value[BIG_INFO_STRING];
	const char *s = "\\name\\x\\rate\\25000";
	s = Info_NextPair(s, key, value);
	EXPECT_STREQ(key, "name");
	EXPECT_STREQ(value, "x");
	s = Info_NextPair(s, key, value);
	EXPECT_STREQ(key, "rate");
	EXPECT_STREQ(value, "25000");
	s = Info_NextPair(s, key, value);
	EXPECT_STREQ(key, "");
	EXPECT_STREQ(value, "");
	EXPECT_EQ(*s, '\0');

	const char *tail = "\\a\\1\\dangling";
	s = Info_NextPair(Info_NextPair(tail, key, value), key, value);
	EXPECT_STREQ(key, "dangling");
	EXPECT_STREQ(value, "");
	EXPECT_EQ(s, tail + strlen(tail));

	// An element longer than any buffer of the engine is cut, never copied past it.
	std::string huge = "\\" + std::string(BIG_INFO_STRING + 100, 'k') + "\\v";
	s = Info_NextPair(huge.c_str(), key, value);
	EXPECT_EQ(strlen(key), (size_t)BIG_INFO_STRING - 1);
	EXPECT_STREQ(value, "v");
	EXPECT_EQ(*s, '\0');
}

TEST(InfoValidate, RefusesQuotesSemicolonsAndBackslashes) {
	const std::tuple<const char *, bool, bool> cases[] = {
		{"plain text", true, true}, {"", true, true},        {"a;b", false, false},
		{"say \"hi\"", false, false}, {"a\\b", true, false}, {"^1red", true, true},
	};
	for (auto [text, info, keyValue] : cases) {
		EXPECT_EQ(Info_Validate(text), info) << text;
		EXPECT_EQ(Info_ValidateKeyValue(text), keyValue) << text;
	}
}

// Runs a set on a copy of before in a buffer of size bytes.
struct SetResult {
	bool ok;
	std::string after;
	std::string printed;
};

SetResult Set(const std::string &before, int size, const char *key, const char *value) {
	std::vector<char> buf(size + 16, '#');  // room for the over-full case below
	memcpy(buf.data(), before.c_str(), before.size() + 1);
	lftest::printed.clear();
	SetResult r;
	r.ok = Info_SetValueForKey_s(buf.data(), size, key, value);
	r.after = buf.data();
	r.printed = lftest::printed;
	return r;
}

TEST(InfoSetValueForKey, SetsReplacesAndRemoves) {
	struct Case {
		const char *before, *key, *value;
		bool ok;
		const char *after, *printed;
	};
	const Case cases[] = {
		{"", "name", "x", true, "\\name\\x", ""},
		{"\\name\\x\\rate\\5", "NAME", "y", true, "\\rate\\5\\NAME\\y", ""},  // a changed key moves to the end
		{"\\name\\x\\rate\\5", "name", "", true, "\\rate\\5", ""},
		{"\\name\\x\\rate\\5", "name", nullptr, true, "\\rate\\5", ""},
		// A key sent twice: the value set must be the one every reader finds.
		{"\\ip\\1.2.3.4\\rate\\5\\IP\\6.6.6.6", "ip", "10.0.0.1", true, "\\rate\\5\\ip\\10.0.0.1", ""},
		{"\\ip\\1\\IP\\2", "ip", "", true, "", ""},
		// A dangling key would take the new key as its value.
		{"\\name\\x\\dangling", "ip", "10.0.0.1", true, "\\name\\x\\ip\\10.0.0.1", ""},
		{"\\name\\x", "a;b", "1", false, "\\name\\x", "^3WARNING: ^DInvalid key name: 'a;b'\n"},
		{"\\name\\x", "a\"b", "1", false, "\\name\\x", "^3WARNING: ^DInvalid key name: 'a\"b'\n"},
		{"\\name\\x", "a\\b", "1", false, "\\name\\x", "^3WARNING: ^DInvalid key name: 'a\\b'\n"},
		{"\\name\\x", "", "1", false, "\\name\\x", "^3WARNING: ^DInvalid key name: ''\n"},
		{"\\name\\x", nullptr, "1", false, "\\name\\x", "^3WARNING: ^DInvalid key name: ''\n"},
		{"\\name\\x", "name", "a;b", false, "\\name\\x", "^3Invalid value name: 'a;b'\n"},
		{"\\name\\x", "name", "\"q\"", false, "\\name\\x", "^3Invalid value name: '\"q\"'\n"},
		{"\\name\\x", "name", "a\\b", false, "\\name\\x", "^3Invalid value name: 'a\\b'\n"},
	};
	for (const Case &c : cases) {
		SetResult r = Set(c.before, MAX_INFO_STRING, c.key, c.value);
		EXPECT_EQ(r.ok, c.ok) << c.before << " " << (c.key ? c.key : "(null)");
		EXPECT_EQ(r.after, c.after) << c.before << " " << (c.key ? c.key : "(null)");
		EXPECT_EQ(r.printed, c.printed) << c.before << " " << (c.key ? c.key : "(null)");
	}
}

TEST(InfoSetValueForKey, SizeLimits) {
	const std::string exceeded = "^3Info string length exceeded for key 'k'\n";
	struct Case {
		int size;
		std::string before;
		int valueLength;
		bool ok;
		bool keyLeft;  // the pair k is in the result
	};
	// The result must stay below size characters: a pair of 2 + 1 + n characters.
	const Case cases[] = {
		{MAX_INFO_STRING, "", MAX_INFO_STRING - 4, true, true},       // 1023 characters
		{MAX_INFO_STRING, "", MAX_INFO_STRING - 3, false, false},     // 1024: refused
		{BIG_INFO_STRING, "", BIG_INFO_STRING - 4, true, true},
		{BIG_INFO_STRING, "", BIG_INFO_STRING - 3, false, false},
		{MAX_INFO_STRING, "\\a\\1", MAX_INFO_STRING - 8, true, true},
		{MAX_INFO_STRING, "\\a\\1", MAX_INFO_STRING - 7, false, false},
		// Replacing a key with a value that no longer fits leaves the key removed.
		{MAX_INFO_STRING, "\\k\\old\\a\\1", MAX_INFO_STRING - 8, true, true},
		{MAX_INFO_STRING, "\\k\\old\\a\\1", MAX_INFO_STRING - 7, false, false},
	};
	for (const Case &c : cases) {
		std::string value(c.valueLength, 'v');
		SetResult r = Set(c.before, c.size, "k", value.c_str());
		SCOPED_TRACE(testing::Message() << c.size << " " << c.before << " " << c.valueLength);
		EXPECT_EQ(r.ok, c.ok);
		EXPECT_EQ(r.printed, c.ok ? "" : exceeded);
		EXPECT_LT(r.after.size(), (size_t)c.size);
		EXPECT_EQ(Info_ValueForKey(r.after.c_str(), "k") == value, c.keyLeft);
		EXPECT_STREQ(Info_ValueForKey(r.after.c_str(), "a"), c.before.empty() ? "" : "1");
	}

	// A string that already fills its buffer (no terminator inside it) is not touched.
	std::vector<char> full(32, 'x');
	lftest::printed.clear();
	EXPECT_FALSE(Info_SetValueForKey_s(full.data(), 32, "k", "v"));
	EXPECT_EQ(lftest::printed, "^3WARNING: ^DInfo_SetValueForKey(k): oversize infostring\n");
	EXPECT_EQ(std::string(full.begin(), full.end()), std::string(32, 'x'));
}

TEST(InfoTokenize, SplitsOnceForManyLookups) {
	Info_Tokenize("\\name\\x\\\\\\rate\\5\\empty\\\\Last");
	EXPECT_STREQ(Info_ValueForKeyToken("name"), "x");
	EXPECT_STREQ(Info_ValueForKeyToken("RATE"), "5");
	EXPECT_STREQ(Info_ValueForKeyToken("empty"), "");
	EXPECT_STREQ(Info_ValueForKeyToken("last"), "");
	EXPECT_STREQ(Info_ValueForKeyToken("missing"), "");
	EXPECT_STREQ(Info_ValueForKeyToken(""), "");  // runs of backslashes made no empty key

	Info_Tokenize("a\\1\\b\\2");  // no leading backslash; replaces the old tables
	EXPECT_STREQ(Info_ValueForKeyToken("a"), "1");
	EXPECT_STREQ(Info_ValueForKeyToken("b"), "2");
	EXPECT_STREQ(Info_ValueForKeyToken("name"), "");

	// 340 pairs in 1021 characters, the most the tables must hold.
	std::string many;
	for (int i = 0; i < 339; i++)
		many += "\\k\\";
	many += "\\z\\9";
	ASSERT_LT(many.size(), (size_t)MAX_INFO_STRING);
	Info_Tokenize(many.c_str());
	EXPECT_STREQ(Info_ValueForKeyToken("z"), "9");

	// Longer strings (from a packet) are cut, never overflow the tables.
	std::string huge;
	for (int i = 0; i < 2000; i++)
		huge += "\\k\\";
	huge += "\\z\\9";
	Info_Tokenize(huge.c_str());
	EXPECT_STREQ(Info_ValueForKeyToken("z"), "");
}

}  // namespace
