// Wildcard filters, the small common services, and tab completion of edit fields:
// command and cvar names, a cvar's value after its name, arguments through a command's
// callback, key names and bindings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/common_misc.h"
#include "core/completion.h"
#include "core/keys.h"
#include "home_files.h"

TEST(Filters, WildcardMatching) {
	struct Case {
		const char *filter, *name;
		bool filter_, ext, path;
	} cases[] = {
	    // filter       name            Com_Filter FilterExt FilterPath
	    {"*.cfg", "a.CFG", true, true, true},
	    {"map_[a-c]*", "MAP_b1", true, false, true},
	    {"map_[a-c]*", "map_d1", false, false, false},
	    {"ab", "abc", true, false, true},
	    {"ab", "ab", true, true, true},
	    {"a?c", "abc", true, true, true},
	    {"a?c", "ab", false, false, false},  // '?' needs a character
	    {"?", "", false, false, false},
	    {"*", "", true, true, true},
	    {"*ab", "abab", true, true, true},   // a later place for the star's literal
	    {"*a[b]", "acab", false, false, false},  // after a star, brackets are literal text
	    {"*a[b]", "xa[b]", true, true, true},
	    {"*[0-9]", "v[0-9]", true, true, true},
	    {"x[ab]*[ab]", "xb[ab]", true, false, true},  // a set before the star, literal after it
	    {"[[x]y", "xy", true, false, true},  // repeated opening brackets count as one
	    {"[]]]", "]", true, false, true},    // "]]" is a closing bracket as a member
	    {"[a-]", "-", true, false, true},    // '-' before the closing bracket is a member
	    {"[abc", "a", false, false, false},  // no closing bracket
	    {"*[0-9]", "abc", false, false, false},
	    {"s*?", "s", false, false, false},
	    {"s*?", "sx", true, true, true},
	    {"maps\\*", "maps/a1.bsp", false, false, true},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(Com_Filter(c.filter, c.name), c.filter_) << c.filter << " " << c.name;
		EXPECT_EQ(Com_FilterExt(c.filter, c.name), c.ext) << c.filter << " " << c.name;
		EXPECT_EQ(Com_FilterPath(c.filter, c.name), c.path) << c.filter << " " << c.name;
	}
	// A star's literal of any length, without a buffer to overrun.
	const std::string lit(3000, 'q');
	EXPECT_TRUE(Com_Filter(("*" + lit).c_str(), ("x" + lit + "y").c_str()));
	EXPECT_FALSE(Com_FilterExt(("*" + lit).c_str(), ("x" + lit + "y").c_str()));
	EXPECT_TRUE(Com_HasPatterns("a?"));
	EXPECT_FALSE(Com_HasPatterns("a[b]"));
	EXPECT_STREQ(Com_StringContains("xxABcab", "abc", 3), "ABcab");
	EXPECT_EQ(Com_StringContains("ab", "abc", 3), nullptr);
}

TEST(Filters, SortingAndReplacing) {
	lftest::InitCore();
	std::vector<std::string> words = {"delta", "Alpha", "charlie", "bravo", "alpha", "echo", "b"};
	std::vector<char *> list;
	for (std::string &w : words)
		list.push_back(w.data());
	Com_SortList(list.data(), (int)list.size() - 1);
	std::vector<std::string> sorted(list.begin(), list.end());
	EXPECT_EQ(sorted, (std::vector<std::string>{"Alpha", "alpha", "b", "bravo", "charlie", "delta", "echo"}));

	// The slow file-list sort swaps a pair whose first differing byte is smaller in the
	// first; a prefix keeps its place.
	std::vector<std::string> files = {"a", "c", "b", "ab"};
	std::vector<char *> flist;
	for (std::string &f : files)
		flist.push_back(f.data());
	Com_SortFileList(flist.data(), (int)flist.size(), false);
	EXPECT_EQ(std::vector<std::string>(flist.begin(), flist.end()), (std::vector<std::string>{"c", "b", "a", "ab"}));
	Com_SortFileList(flist.data(), (int)flist.size(), true);
	EXPECT_EQ(std::vector<std::string>(flist.begin(), flist.end()), (std::vector<std::string>{"a", "ab", "b", "c"}));

	struct Case {
		const char *text, *pattern, *replacement, *result;
	} cases[] = {
	    {"aaa", "aa", "b", "ba"}, {"abc", "x", "y", "abc"}, {"a.b.c", ".", "--", "a--b--c"}, {"abc", "", "z", "abc"},
	};
	for (const Case &c : cases) {
		char *out = Com_ReplaceSubString(c.text, c.pattern, c.replacement);
		EXPECT_STREQ(out, c.result) << c.text;
		Z_Free(out);
	}
}

TEST(Filters, InfoPrintTimeRandomAndSnapping) {
	lftest::InitCore();
	{
		lftest::PrintCapture capture;
		Info_Print("\\name\\player\\averyveryverylongkeyname\\1\\broken");
		EXPECT_EQ(capture.text(), "name                 player\naveryveryverylongkeyname 1\nbroken               "
		                          "MISSING VALUE\n");
	}
	qtime_t t;
	const int now = Com_RealTime(&t);
	EXPECT_NEAR(now, (double)time(nullptr), 2);
	EXPECT_GE(t.tm_year, 120);
	EXPECT_TRUE(t.tm_mon >= 0 && t.tm_mon <= 11);
	EXPECT_EQ(Com_RealTime(nullptr) - now <= 1, true);

	byte a[32] = {}, b[32] = {};
	Com_RandomBytes(a, sizeof(a));
	Com_RandomBytes(b, sizeof(b));
	EXPECT_NE(memcmp(a, b, sizeof(a)), 0);

	float v[3] = {0.5f, 1.5f, -2.5f};
	Sys_SnapVector(v);
	EXPECT_EQ(v[0], 0.0f);
	EXPECT_EQ(v[1], 2.0f);
	EXPECT_EQ(v[2], -2.0f);
	float w[3] = {2.49f, -0.51f, 3.0f};
	Sys_SnapVector(w);
	EXPECT_EQ(w[0], 2.0f);
	EXPECT_EQ(w[1], -1.0f);
	EXPECT_EQ(w[2], 3.0f);
}

namespace {

void NoArgs() {}

class Completion : public ::testing::Test {
protected:
	void SetUp() override {
		lftest::InitCore();
		static bool once;
		if (!once) {
			once = true;
			Com_InitKeyCommands();
			Cmd_AddCommand("zq_unique_command", NoArgs);
			Cvar_Get("zqcv_value", "10 20", 0);
			Cvar_Get("zqcv_semi", "a;b", 0);
			Cvar_Get("zqx_one", "1", 0);
			Cvar_Get("zqx_two", "2", 0);
		}
	}
	// Completes text as typed into a console field; returns the field and what printed.
	std::string Complete(const std::string &text, std::string *printed = nullptr) {
		Y_strncpyz(field.buffer, text.c_str(), sizeof(field.buffer));
		field.cursor = (int)text.size();
		lftest::PrintCapture capture;
		Field_AutoComplete(&field);
		if (printed)
			*printed = lftest::Plain(capture.text());
		return field.buffer;
	}
	field_t field = {};
};

}  // namespace

TEST_F(Completion, CommandAndCvarNames) {
	EXPECT_EQ(Complete("\\cvar_r"), "\\cvar_restart ");
	EXPECT_EQ(Complete("/zq_uni"), "\\zq_unique_command ");
	EXPECT_EQ(Complete("zq_uni"), "\\zq_unique_command ");
	EXPECT_EQ(field.cursor, (int)strlen(field.buffer));

	// Several matches: the common prefix, the field, then the candidates with values.
	std::string printed;
	EXPECT_EQ(Complete("\\ZQX", &printed), "\\zqx_");
	EXPECT_EQ(printed.find("]\\zqx_\n"), 0u) << printed;
	EXPECT_NE(printed.find("\n  zqx_one 1\n"), std::string::npos) << printed;
	EXPECT_NE(printed.find("\n  zqx_two 2\n"), std::string::npos) << printed;
	EXPECT_EQ(Complete("\\nothing_starts_so"), "\\nothing_starts_so");

	// A unique cvar name, and once more: its value follows; with a ';' in double quotes.
	EXPECT_EQ(Complete("\\zqcv_v"), "\\zqcv_value ");
	EXPECT_EQ(Complete(field.buffer), "\\zqcv_value 10 20 ");
	EXPECT_EQ(Complete("\\zqcv_s"), "\\zqcv_semi ");
	EXPECT_EQ(Complete(field.buffer), "\\zqcv_semi \"a;b\" ");
}

TEST_F(Completion, ArgumentsThroughTheCommandsCallbacks) {
	// Cvar commands complete cvar names; a later command of the line completes on its own.
	EXPECT_EQ(Complete("\\set zqcv_v"), "\\set zqcv_value ");
	EXPECT_EQ(Complete("\\echo x;zq_uni"), "\\echo x;zq_unique_command ");
	// Key names, and the key's binding after it.
	EXPECT_EQ(Complete("\\bind mwheelu"), "\\bind MWHEELUP ");
	Key_SetBinding('k', "+attack;say hi");
	EXPECT_EQ(Complete("\\bind k "), "\\bind k \"+attack;say hi\" ");
	Key_SetBinding('k', "");
	EXPECT_EQ(Complete("\\bind k "), "\\bind k ");
	EXPECT_EQ(Complete("\\bind k zq_uni"), "\\bind k zq_unique_command ");
	std::string printed;
	Complete("\\unbind pad0_dpad_", &printed);
	EXPECT_EQ(field.buffer, std::string("\\unbind PAD0_DPAD_"));
	EXPECT_NE(printed.find("  PAD0_DPAD_LEFT\n"), std::string::npos);

	// A field that is full is left alone rather than overrun.
	const std::string full(MAX_EDIT_LINE - 1, 'z');
	EXPECT_EQ(Complete(full), full);
	Field_Clear(&field);
	EXPECT_EQ(field.buffer[0], '\0');
	EXPECT_EQ(field.cursor, 0);
}
