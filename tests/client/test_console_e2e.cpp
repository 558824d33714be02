// The console and the menu keys with the real client program: keys and characters come
// through the engine's event queue from a journal the test writes (each event record
// followed by drains of the queue that move the clock on by a millisecond), so the run
// needs no window and no timing of its own. Shift+Escape over the main menu opens the
// console, "echo hello" typed and Enter prints it and conDump writes it, Escape closes the
// console, and Down then Enter on "Quit" ends the program with status 0. In a game on the
// listen server, Escape opens the in-game menu and Escape again returns to the game, and
// Enter on "Connect" reaches the world again.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "program_runner.h"

namespace {

constexpr int SE_NONE = 0, SE_KEY = 1, SE_CHAR = 2;
constexpr int K_ENTER = 13, K_ESCAPE = 27, K_DOWNARROW = 133, K_SHIFT = 138;

// A journal of events, each followed by idle drains.
class Journal {
public:
	void Idle(int drains) {
		for (int i = 0; i < drains; i++)
			Record(SE_NONE, 0, 0);
	}
	void Key(int key) {
		Record(SE_KEY, key, 1);
		Idle(20);
		Record(SE_KEY, key, 0);
		Idle(20);
	}
	void Type(const std::string &text) {
		for (char c : text) {
			Record(SE_CHAR, (unsigned char)c, 0);
			Idle(5);
		}
	}
	void Write(const std::string &folder) {
		std::ofstream(folder + "/journal.dat", std::ios::binary) << bytes_;
		std::ofstream(folder + "/journaldata.dat", std::ios::binary);
	}
	void Record(int type, int value, int value2) {
		int32_t r[8] = {time_, type, value, value2, 0, 0, 0, 0};
		if (type == SE_NONE)
			time_++;
		bytes_.append((const char *)r, sizeof(r));
	}
	std::string bytes_;

private:
	int time_ = 1;
};

class MenuKeysE2E : public testing::TestWithParam<int> {};

TEST_P(MenuKeysE2E, TypedConsoleAndMenuKeys) {
	const std::string home = lftest::MakeTempDir("console-e2e");
	const std::string folder = home + "/Lumenforge/base";
	std::filesystem::create_directories(folder);
	Journal j;
	j.Idle(400);  // the main menu comes up
	j.Record(SE_KEY, K_SHIFT, 1);
	j.Key(K_ESCAPE);
	j.Record(SE_KEY, K_SHIFT, 0);
	j.Idle(20);
	j.Type("echo hello");
	j.Key(K_ENTER);
	j.Type("conDump typed");
	j.Key(K_ENTER);
	j.Type("echo catcher");
	j.Key(K_ESCAPE);  // closes the console: the line is dropped
	j.Key(K_DOWNARROW);
	j.Key(K_ENTER);
	j.Idle(4000);
	j.Write(folder);
	const lftest::ProgramResult r = lftest::RunProgram(
	    "Lumenforge.client.x64",
	    {"+set", "cl_renderer", "record", "+set", "record_file", home + "/record.log", "+set", "net_enabled", "0",
	     "+set", "journal", "2", "+set", "vm_ui", std::to_string(GetParam())},
	    {"XDG_DATA_HOME=" + home});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_NE(r.output.find("]\\echo hello\n"), std::string::npos) << r.output;
	EXPECT_NE(r.output.find("\nhello\n"), std::string::npos) << r.output;
	EXPECT_EQ(r.output.find("catcher"), std::string::npos) << r.output;
	const std::string dump = lftest::ReadFile(folder + "/typed.txt");
	EXPECT_NE(dump.find("]\\echo hello\r\n"), std::string::npos) << dump;
	EXPECT_NE(dump.find("\r\nhello\r\n"), std::string::npos) << dump;
}

// In a game on the listen server (over the loopback, so the journal's clock is the only
// clock): Escape opens the in-game menu, which takes the keys, and Escape again returns to
// the game, where the bindings run again.
TEST_P(MenuKeysE2E, EscapeOpensAndClosesTheInGameMenu) {
	const std::string home = lftest::MakeTempDir("console-e2e");
	const std::string folder = home + "/Lumenforge/base";
	std::filesystem::create_directories(folder);
	const std::vector<std::string> args = {
	    "+set", "cl_renderer", "record", "+set", "record_file", home + "/record.log", "+set", "net_enabled", "0",
	    "+set", "vm_ui", std::to_string(GetParam()), "+set", "ui_sampleLog", "1", "+set", "sv_pure", "0",
	    "+set", "ui_sampleServer", "localhost", "+bind", "k", "echo in the game", "+bind", "q", "quit",
	    "+map", "arena"};
	// A recorded run of the same start gives the configuration files the replay reads
	// (the journal keeps them apart from the events); its events are replaced below.
	std::vector<std::string> record = args;
	record.insert(record.end(), {"+set", "journal", "1"});
	const lftest::ProgramResult rec =
	    lftest::RunProgram("Lumenforge.client.x64", record, {"XDG_DATA_HOME=" + home}, "quit\n", 120);
	ASSERT_EQ(rec.exitCode, 0) << rec.output;
	Journal j;
	j.Idle(20000);  // the map loads and the game runs
	j.Key('k');
	j.Key(K_ESCAPE);
	j.Key('k');
	j.Key(K_ESCAPE);
	j.Key('k');
	// The in-game menu again, and Enter on "Connect": the world is reached again.
	j.Key(K_ESCAPE);
	j.Key(K_ENTER);
	j.Idle(20000);
	j.Key('k');
	j.Key('q');
	j.Idle(4000);
	std::ofstream(folder + "/journal.dat", std::ios::binary) << j.bytes_;
	std::vector<std::string> replay = args;
	replay.insert(replay.end(), {"+set", "journal", "2"});
	const lftest::ProgramResult r =
	    lftest::RunProgram("Lumenforge.client.x64", replay, {"XDG_DATA_HOME=" + home}, "", 120);
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	// k in the game, k to the menu, k in the game again.
	const size_t first = r.output.find("in the game\n");
	ASSERT_NE(first, std::string::npos) << r.output;
	const size_t menu = r.output.find("sample ui: key\n", first);
	ASSERT_NE(menu, std::string::npos) << r.output;
	EXPECT_NE(r.output.find("in the game\n", menu), std::string::npos) << r.output;
	const size_t second = r.output.find("in the game\n", first + 1);
	EXPECT_EQ(second, r.output.find("in the game\n", menu)) << r.output;
	const size_t connect = r.output.find("localhost resolved to loopback", second);
	ASSERT_NE(connect, std::string::npos) << r.output;
	EXPECT_NE(r.output.find("in the game\n", connect), std::string::npos) << r.output;
}

// The native, the interpreted and the translated user interface.
INSTANTIATE_TEST_SUITE_P(Ui, MenuKeysE2E, testing::Values(0, 1, 2));

}  // namespace
