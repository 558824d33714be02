// The console history: entering and browsing the 32-line ring, the file in the home game
// folder (its record format, rewritten after every line), loading that repairs or refuses
// damaged files without reading past them, and lines with secrets kept out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/history.h"
#include "home_files.h"

namespace {

class History : public ::testing::Test {
protected:
	void SetUp() override {
		lftest::InitCore();
		file = lftest::HomeGameDir() + (com_dedicatedProgram ? "/sv" : "") + "/logs/console_history.log";
		std::filesystem::remove_all(file);
		Con_ResetHistory();
	}
	void TearDown() override {
		std::filesystem::remove_all(file);
		Con_ResetHistory();
	}
	void Enter(const std::string &text, int cursor = -1, int scroll = 0) {
		field_t f = {};
		Y_strncpyz(f.buffer, text.c_str(), sizeof(f.buffer));
		f.cursor = cursor < 0 ? (int)text.size() : cursor;
		f.scroll = scroll;
		lftest::PrintCapture quiet;
		Con_SaveField(&f);
	}
	// Loads the file as a fresh start would; what was printed.
	std::string Reload(const std::string &contents) {
		{
			std::filesystem::create_directories(std::filesystem::path(file).parent_path());
			std::ofstream(file, std::ios::binary) << contents;
		}
		Con_ResetHistory();
		lftest::PrintCapture cap;
		field_t f = {};
		Con_HistoryGetPrev(&f);
		Con_HistoryGetNext(&f);
		return cap.text();
	}
	// The texts Up brings back, newest first, until it stops moving.
	std::vector<std::string> Walk() {
		std::vector<std::string> texts;
		field_t f = {};
		while (Con_HistoryGetPrev(&f))
			texts.push_back(f.buffer);
		while (Con_HistoryGetNext(&f)) {
		}
		return texts;
	}
	std::string file;
};

}  // namespace

TEST_F(History, EnterBrowseAndFile) {
	field_t f = {};
	strcpy(f.buffer, "stale");
	{
		lftest::PrintCapture quiet;  // no file yet
		EXPECT_FALSE(Con_HistoryGetPrev(&f));
	}
	EXPECT_STREQ(f.buffer, "");
	EXPECT_FALSE(Con_HistoryGetNext(&f));

	Enter("map one");
	Enter("map one");  // a repeat of the newest is stored once
	Enter("say two words", 3, 1);
	Enter("map one");
	EXPECT_EQ(lftest::ReadWhole(file), "7 0 7 map one 3 1 13 say two words 7 0 7 map one ");
	EXPECT_EQ(Walk(), (std::vector<std::string>{"map one", "say two words", "map one"}));

	// At the oldest entry Up copies it again; Down walks forward, then clears the field once
	// with true and afterwards with false.
	for (int i = 0; i < 3; i++)
		EXPECT_TRUE(Con_HistoryGetPrev(&f));
	EXPECT_FALSE(Con_HistoryGetPrev(&f));
	EXPECT_STREQ(f.buffer, "map one");
	EXPECT_TRUE(Con_HistoryGetNext(&f));
	EXPECT_STREQ(f.buffer, "say two words");
	EXPECT_EQ(f.cursor, 3);
	EXPECT_EQ(f.scroll, 1);
	EXPECT_TRUE(Con_HistoryGetNext(&f));
	EXPECT_TRUE(Con_HistoryGetNext(&f));
	EXPECT_STREQ(f.buffer, "");
	EXPECT_FALSE(Con_HistoryGetNext(&f));

	// A new start reads the same entries back, texts with spaces included.
	Con_ResetHistory();
	EXPECT_EQ(Walk(), (std::vector<std::string>{"map one", "say two words", "map one"}));
	Con_HistoryGetPrev(&f);
	Con_HistoryGetPrev(&f);
	EXPECT_EQ(f.cursor, 3);
	EXPECT_EQ(f.scroll, 1);
}

TEST_F(History, TheNewest32Survive) {
	for (int i = 0; i < 40; i++)
		Enter("line " + std::to_string(i));
	std::vector<std::string> expected;
	std::string expectedFile;
	for (int i = 39; i >= 8; i--) {
		const std::string t = "line " + std::to_string(i);
		expected.push_back(t);
		expectedFile += std::to_string(t.size()) + " 0 " + std::to_string(t.size()) + " " + t + " ";
	}
	EXPECT_EQ(lftest::ReadWhole(file), expectedFile);
	EXPECT_EQ(Walk(), expected);
	Con_ResetHistory();
	EXPECT_EQ(Walk(), expected);

	// A file of more records than the ring reads only the newest 32.
	Reload(expectedFile + "1 0 1 a 1 0 1 b ");
	EXPECT_EQ(Walk(), expected);
}

TEST_F(History, DamagedFilesAreRepairedOrRefused) {
	Cvar_Set("developer", "1");
	const std::string longText(511, 'l');
	const struct {
		const char *what;
		std::string contents;
		std::vector<std::string> texts;  // newest first
		bool warned;
	} cases[] = {
	    {"over-long record", "1 0 1 a 1 0 600 " + std::string(600, 'x') + " ", {"a"}, true},
	    {"record one past the field", "1 0 1 a 1 0 512 " + std::string(512, 'x') + " ", {"a"}, true},
	    {"record filling the field", "1 0 1 a 1 0 511 " + longText + " ", {"a", longText}, false},
	    {"length past the end", "1 0 1 a 1 0 50 short", {"a"}, true},
	    {"negative length", "1 0 1 a 1 0 -4 abcd ", {"a"}, true},
	    {"record cut short", "1 0 1 a 1 0", {"a"}, false},
	    {"stops at a NUL byte", std::string("1 0 1 a \0 1 0 1 b ", 18), {"a"}, false},
	    {"text holding NUL bytes", std::string("2 0 3 a\0b 1 0 1 c ", 18), {"a", "c"}, false},
	};
	for (const auto &c : cases) {
		const std::string printed = Reload(c.contents);
		EXPECT_EQ(printed.find("probable corrupt history") != std::string::npos, c.warned) << c.what;
		std::vector<std::string> texts = Walk();
		EXPECT_EQ(texts, c.texts) << c.what;
	}

	// Cursors and scroll positions come back inside the field and the text.
	const struct {
		std::string contents;
		int cursor, scroll;
	} repairs[] = {
	    {"600 700 511 " + longText + " ", 511, 511},
	    {"600 2 511 " + longText + " ", 511, 2},
	    {"-5 -3 511 " + longText + " ", 511, 0},
	    {"600 700 3 abc ", 3, 3},  // never past the end of the text
	    {"2 -9 3 abc ", 2, 0},
	};
	for (const auto &c : repairs) {
		Reload(c.contents);
		field_t f = {};
		Con_HistoryGetPrev(&f);
		EXPECT_EQ(f.cursor, c.cursor) << c.contents.substr(0, 12);
		EXPECT_EQ(f.scroll, c.scroll) << c.contents.substr(0, 12);
	}

	// A file of 16800 bytes or more is unreadable: the history starts empty.
	std::string big;
	while (big.size() < 16800)
		big += "3 0 3 abc ";
	big.resize(16800);
	EXPECT_NE(Reload(big).find("Couldn't read logs/console_history.log."), std::string::npos);
	EXPECT_TRUE(Walk().empty());
	big.resize(16799 - 16799 % 10);
	EXPECT_EQ(Reload(big).find("Couldn't read"), std::string::npos);
	EXPECT_EQ(Walk().size(), 32u);
	Cvar_Set("developer", "0");
}

TEST_F(History, LinesSettingPrivateCvarsAreKeptMasked) {
	Cvar_Get("histtest_password", "", CVAR_PRIVATE);
	Cvar_Get("histtest_plain", "", 0);
	Enter("set histtest_password hunter2");
	Enter("histtest_password hunter3");
	Enter("echo hi; SETA HISTTEST_PASSWORD \"hunter 4\"");
	Enter("\\\\histtest_password hunter5");
	Enter("set histtest_plain visible");
	Enter("echo \"histtest_password; hunter6\"");  // quoted: no command of its own
	const std::string written = lftest::ReadWhole(file);
	EXPECT_EQ(written.find("hunter2"), std::string::npos);
	EXPECT_EQ(written.find("hunter3"), std::string::npos);
	EXPECT_EQ(written.find("hunter 4"), std::string::npos);
	EXPECT_EQ(written.find("hunter5"), std::string::npos);
	EXPECT_EQ(Walk(), (std::vector<std::string>{"echo \"histtest_password; hunter6\"", "set histtest_plain visible",
	                                            "\\\\histtest_password ********", "echo hi; SETA HISTTEST_PASSWORD ********",
	                                            "histtest_password ********", "set histtest_password ********"}));
}

TEST_F(History, FailedWriteKeepsTheHistory) {
	std::filesystem::create_directories(file);  // a folder where the file should be
	lftest::PrintCapture cap;
	field_t f = {};
	strcpy(f.buffer, "kept");
	f.cursor = 4;
	Con_SaveField(&f);
	EXPECT_NE(cap.text().find("Couldn't write logs/console_history.log.\n"), std::string::npos);
	field_t back = {};
	EXPECT_TRUE(Con_HistoryGetPrev(&back));
	EXPECT_STREQ(back.buffer, "kept");
}
