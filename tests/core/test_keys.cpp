// Key names and bindings: text to number and back for every key, the binding commands and
// their messages, bindings that would not survive the configuration file, and running a
// binding on press and release.
#include <gtest/gtest.h>

#include <string>

#include "core/keys.h"
#include "home_files.h"

namespace {

class Keys : public ::testing::Test {
protected:
	void SetUp() override {
		lftest::InitCore();
		static bool commands;
		if (!commands) {
			Com_InitKeyCommands();
			commands = true;
		}
		Cmd_ExecuteString("unbindAll");
		Cbuf_Init();
	}
};

// Records the raw lines that reach the recording commands.
std::string g_ran;
void Record() {
	g_ran += Cmd_Cmd();
	g_ran += "\n";
}

}  // namespace

TEST_F(Keys, TextToKeyNumber) {
	struct Case {
		const char *text;
		int key;
	} cases[] = {
	    {"A", 65},          {"a", 97},      {"SPACE", 32},  {"space", 32},  {"0x1F", 31},
	    {"0x1f", 31},       {"0X1F", -1},   {"MOUSE1", 178}, {"mwheelup", 184}, {"SEMICOLON", 59},
	    {"PAD0_RIGHTTRIGGER", 268}, {"KP_EQUALS", 177}, {"\xe9", -23}, {"", -1},      {"NOSUCHKEY", -1},
	    {"0xzz", -1},       {"0x1", -1},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Key_StringToKeynum(c.text), c.key) << c.text;
	EXPECT_EQ(Key_StringToKeynum(nullptr), -1);
}

TEST_F(Keys, KeyNumberToTextAndBackForEveryKey) {
	struct Case {
		int key;
		const char *text;
	} cases[] = {
	    {59, "SEMICOLON"}, {34, "0x22"},   {32, "SPACE"},   {97, "a"},  {126, "0x7e"},
	    {270, "<OUT OF RANGE>"}, {-1, "<KEY NOT FOUND>"}, {-2, "<OUT OF RANGE>"}, {176, "0xb0"},
	    {178, "MOUSE1"}, {0, "0x00"}, {127, "BACKSPACE"},
	};
	for (const Case &c : cases)
		EXPECT_STREQ(Key_KeynumToString(c.key), c.text) << c.key;
	// Every key but the console key reads back as itself; that one has no parsable form.
	for (int k = 0; k < MAX_KEYS - 1; k++)
		EXPECT_EQ(Key_StringToKeynum(Key_KeynumToString(k)), k) << k << " " << Key_KeynumToString(k);
	EXPECT_EQ(Key_StringToKeynum(Key_KeynumToString(K_CONSOLE)), -1);

	static int names;
	names = 0;
	Key_KeynameCompletion([](const char *) { names++; });
	EXPECT_EQ(names, 183);
}

TEST_F(Keys, BindUnbindAndListWithTheirMessages) {
	EXPECT_EQ(lftest::Exec("bind"), "bind <key> [command] : attach a command to a key\n");
	EXPECT_EQ(lftest::Exec("bind nosuch x"), "nosuch isn't a valid key.\n");
	EXPECT_EQ(lftest::Exec("unbind"), "unbind <key> : remove commands from a key\n");
	EXPECT_EQ(lftest::Exec("unbind nosuch"), "\"nosuch\" isn't a valid key\n");

	lftest::Exec("bind x say hello   world");
	EXPECT_STREQ(Key_GetBinding('x'), "say hello world");
	EXPECT_EQ(lftest::Exec("bind X"), "Key X is not bound.\n");  // single characters keep their case
	EXPECT_EQ(lftest::Exec("bind x"), "Key x is set to say hello world\n");
	lftest::Exec("bind MOUSE1 \"+attack; echo shot\"");
	EXPECT_EQ(lftest::Exec("listBinds"), "x \"say hello world\"\nMOUSE1 \"+attack; echo shot\"\n");
	EXPECT_EQ(Key_GetKey("+ATTACK; ECHO SHOT"), K_MOUSE1);
	EXPECT_EQ(Key_GetKey(nullptr), -1);

	lftest::Exec("unbind x");
	EXPECT_STREQ(Key_GetBinding('x'), "");
	EXPECT_EQ(lftest::Exec("bind x"), "Key x is not bound.\n");
	EXPECT_EQ(lftest::Exec("listBinds"), "MOUSE1 \"+attack; echo shot\"\n");

	// Out-of-range numbers through the program interface are ignored or read as empty.
	Key_SetBinding(MAX_KEYS, "x");
	Key_SetBinding(-1, "x");
	EXPECT_STREQ(Key_GetBinding(MAX_KEYS), "");
	EXPECT_FALSE(Key_IsDown(MAX_KEYS));
	EXPECT_FALSE(Key_IsDown(-1));
}

TEST_F(Keys, SettingABindingMarksTheConfigurationAndRefusesUnsafeText) {
	cvar_modifiedFlags &= ~CVAR_ARCHIVE;
	Key_SetBinding('b', "echo b");
	EXPECT_TRUE(cvar_modifiedFlags & CVAR_ARCHIVE);

	for (const char *bad : {"echo \"x\"", "echo a\nquit", "echo a\rquit"}) {
		lftest::PrintCapture capture;
		Key_SetBinding('b', bad);
		EXPECT_STREQ(Key_GetBinding('b'), "echo b") << bad;
		EXPECT_NE(capture.text().find("refused"), std::string::npos) << bad;
	}
	// A quoted token of a command line can hold a line break: bind refuses it too.
	lftest::Exec("bind b \"echo a\nquit\"");
	EXPECT_STREQ(Key_GetBinding('b'), "echo b");
}

TEST_F(Keys, ParseBindingRunsButtonCommandsOnPressAndRelease) {
	for (const char *name : {"+attack", "-attack", "+speed", "-speed", "shout"})
		Cmd_AddCommand(name, Record);
	Key_SetBinding(K_MOUSE1, "+attack;shout hi");
	Key_SetBinding('c', "  +speed ;shout c");
	Key_SetBinding('d', "");

	struct Case {
		int key;
		bool down;
		unsigned time;
		const char *ran;
	} cases[] = {
	    {K_MOUSE1, true, 1234, "+attack 178 1234\nshout hi\n"},
	    {K_MOUSE1, false, 1250, "-attack 178 1250\n"},
	    // Leading white space does not hide a button command.
	    {'c', true, 7, "+speed  99 7\nshout c\n"},
	    {'c', false, 8, "-speed  99 8\n"},
	    {'d', true, 1, ""},
	    {'e', true, 1, ""},  // never bound
	};
	for (const Case &c : cases) {
		g_ran.clear();
		Key_ParseBinding(c.key, c.down, c.time);
		Cbuf_Execute();
		EXPECT_EQ(g_ran, c.ran) << c.key << (c.down ? " down" : " up");
	}
	for (const char *name : {"+attack", "-attack", "+speed", "-speed", "shout"})
		Cmd_RemoveCommand(name);
}
