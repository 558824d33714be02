// The command buffer, the tokenizer, the command table and the script commands: how text
// is cut into lines and tokens, the dispatch order, exec, vstr, wait and aliases.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "temp_dir.h"

namespace {

using lftest::Plain;

// Queues text and runs the buffer once; returns what was printed.
std::string RunBuffer(const std::string &text) {
	lftest::PrintCapture capture;
	Cbuf_AddText(text.c_str());
	Cbuf_Execute();
	return Plain(capture.text());
}

std::vector<std::string> Tokens(const std::string &text, bool ignoreQuotes = false) {
	if (ignoreQuotes)
		Cmd_TokenizeStringIgnoreQuotes(text.c_str());
	else
		Cmd_TokenizeString(text.c_str());
	std::vector<std::string> out;
	for (int i = 0; i < Cmd_Argc(); i++)
		out.push_back(Cmd_Argv(i));
	return out;
}

// The file system over a fresh base and home path, once per process.
std::string g_homeGame;

void InitFiles() {
	if (!g_homeGame.empty())
		return;
	const std::string root = lftest::MakeTempFolder("lf_cmd_");
	ASSERT_FALSE(root.empty());
	const std::string base = root + "/install", home = root + "/home";
	mkdir(base.c_str(), 0755);
	mkdir((base + "/base").c_str(), 0755);
	mkdir(home.c_str(), 0755);
	mkdir((home + "/base").c_str(), 0755);
	std::ofstream(base + "/base/default.cfg") << "// defaults\n";
	Cvar_Set("fs_basePath", base.c_str());
	Cvar_Set("fs_homePath", home.c_str());
	lftest::PrintCapture quiet;
	FS_InitFilesystem();
	g_homeGame = home + "/base";
}

class Commands : public ::testing::Test {
protected:
	void SetUp() override {
		lftest::InitCore();
		Cbuf_Init();
		Cmd_ExecuteString("unAliasAll");
		Cvar_Set("developer", "0");
	}
};

int g_handlerRuns;
void CountingHandler() {
	g_handlerRuns++;
}
void OtherHandler() {
	g_handlerRuns += 100;
}

}  // namespace

TEST_F(Commands, BufferSplitsLinesAtSemicolonsLineEndsAndComments) {
	struct Case {
		const char *text;
		const char *printed;
	} cases[] = {
	    {"echo a;echo b", "a\nb\n"},
	    {"echo a\necho b\r\necho c", "a\nb\nc\n"},
	    {"echo \"a;b\"", "a;b\n"},
	    {"echo a // b;echo c", "a\n"},
	    {"echo a // b;echo c\necho d", "a\nd\n"},
	    {"echo x//y", "x\n"},
	    {"echo u x://y", "u x://y\n"},
	    {"echo a /* c */ b", "a\n"},  // " b" runs on its own and nothing claims it
	    {"echo a /* several\nlines; here */ echo b", "a\nb\n"},
	    {"echo \"open\necho next", "open\nnext\n"},
	    {";;;\n\necho a;;\n;echo b", "a\nb\n"},
	    {"echo \"quoted // slashes\" /* and */ more", "quoted // slashes\n"},  // " more" runs apart
	};
	for (const Case &c : cases)
		EXPECT_EQ(RunBuffer(c.text), c.printed) << c.text;
}

TEST_F(Commands, TokenizerGroupsQuotesAndSkipsComments) {
	using V = std::vector<std::string>;
	EXPECT_EQ(Tokens("ab\"cd\""), (V{"ab", "cd"}));
	EXPECT_EQ(Tokens("ab\"cd\"", true), (V{"ab\"cd\""}));
	EXPECT_EQ(Tokens("say \"\" \"a b;c\" d"), (V{"say", "", "a b;c", "d"}));
	EXPECT_EQ(Tokens("set u x://y"), (V{"set", "u", "x://y"}));
	EXPECT_EQ(Tokens("a://b"), (V{"a:"}));  // too close to the start for a web address
	EXPECT_EQ(Tokens("x/*c*/y z"), (V{"x", "y", "z"}));
	EXPECT_EQ(Tokens("x /* open"), (V{"x"}));
	EXPECT_EQ(Tokens("\"unterminated quote"), (V{"unterminated quote"}));
	EXPECT_EQ(Tokens("a\x80\xff" "b\tc"), (V{"a", "b", "c"}));  // high bytes are white space
	EXPECT_EQ(Tokens(""), V{});
	Cmd_TokenizeString(nullptr);
	EXPECT_EQ(Cmd_Argc(), 0);

	Cmd_TokenizeString("one two");
	EXPECT_STREQ(Cmd_Argv(5), "");
	EXPECT_STREQ(Cmd_Argv(-1), "");
	EXPECT_STREQ(Cmd_ArgsFrom(-3), "one two");
	EXPECT_STREQ(Cmd_ArgsFrom(9), "");
	EXPECT_STREQ(Cmd_Cmd(), "one two");

	std::string many;
	for (int i = 0; i < 1100; i++)
		many += "t ";
	Cmd_TokenizeString(many.c_str());
	EXPECT_EQ(Cmd_Argc(), MAX_STRING_TOKENS);

	Cmd_TokenizeString("cmd a;b c\nd");
	Cmd_Args_Sanitize(";\n");
	EXPECT_STREQ(Cmd_ArgsFrom(1), "a b c d");

	// The command a text would run, read as the tokenizer reads it; the line being
	// executed keeps its tokens.
	Cmd_TokenizeString("held line");
	const std::pair<const char *, const char *> names[] = {
	    {"\x0bmap arena", "map"}, {"\"killServer\" now", "killServer"}, {"/* x */quit", "quit"},
	    {"\x80game_restart", "game_restart"}, {"echo a;quit", "echo"}, {"// map", ""}, {"", ""}};
	for (const auto &[text, name] : names)
		EXPECT_STREQ(Cmd_CommandName(text), name) << text;
	EXPECT_STREQ(Cmd_Cmd(), "held line");
	EXPECT_STREQ(Cmd_Argv(1), "line");
}

TEST_F(Commands, AnOverlongLineIsDroppedWholeWithoutItsRemainderRunning) {
	// With the line cut at 1023 characters its remainder, "echo leaked", would run.
	const std::string line = "echo " + std::string(1018, 'x') + " echo leaked";
	const std::string out = RunBuffer(line + "\necho next\n");
	EXPECT_EQ(out.find("leaked"), std::string::npos) << out;
	EXPECT_EQ(out.find("xxx"), std::string::npos);
	EXPECT_NE(out.find("Cbuf_Execute: dropped a command line of 1035 characters (at most 1023)\n"),
	          std::string::npos)
	    << out;
	EXPECT_NE(out.find("next\n"), std::string::npos);
	// 1023 characters still run.
	EXPECT_EQ(RunBuffer("echo " + std::string(1018, 'y')), std::string(1018, 'y') + "\n");
}

// Each bounded input at its limit and one past it.
TEST_F(Commands, BoundedInputsAtTheirLimitAndOnePast) {
	Cvar_Set("developer", "1");
	struct Case {
		const char *what;
		std::function<bool(int)> accepted;  // runs an input of that length; true when it was taken
		int limit;                          // the longest accepted
	} cases[] = {
	    {"command line",
	     [](int n) { return RunBuffer("echo " + std::string(n - 5, 'c')) == std::string(n - 5, 'c') + "\n"; },
	     MAX_CMD_LINE - 1},
	    {"alias name",
	     [](int n) {
		     RunBuffer("alias " + std::string(n, 'a') + " \"echo taken\"");
		     return RunBuffer(std::string(n, 'a')) == "taken\n";
	     },
	     63},
	    {"alias text",
	     [](int n) {
		     // Built from two arguments joined by a space: "echo" and the rest.
		     Cmd_ExecuteString(("alias textlimit echo " + std::string(n - 5, 't')).c_str());
		     return RunBuffer("textlimit") == std::string(n - 5, 't') + "\n";
	     },
	     MAX_STRING_CHARS - 1},
	};
	for (const Case &c : cases) {
		EXPECT_TRUE(c.accepted(c.limit)) << c.what << " of " << c.limit;
		Cmd_ExecuteString("unAliasAll");
		EXPECT_FALSE(c.accepted(c.limit + 1)) << c.what << " of " << c.limit + 1;
		Cmd_ExecuteString("unAliasAll");
	}
}

TEST_F(Commands, BufferOverflowsAreDropped) {
	const std::string big(MAX_CMD_BUFFER - 1, ';');
	lftest::PrintCapture capture;
	Cbuf_AddText(big.c_str());
	Cbuf_AddText("x");  // would reach the capacity
	Cbuf_InsertText("y");
	EXPECT_EQ(capture.text(), "Cbuf_AddText: overflow\nCbuf_InsertText overflowed\n");
	Cbuf_Init();
	EXPECT_EXIT(
	    {
		    dup2(STDERR_FILENO, STDOUT_FILENO);
		    Cbuf_ExecuteText(7, "echo");
	    },
	    [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }, "Cbuf_ExecuteText: bad exec_when");
}

TEST_F(Commands, ExecuteTextModes) {
	lftest::PrintCapture capture;
	Cbuf_AddText("echo appended\n");
	Cbuf_ExecuteText(EXEC_INSERT, "echo inserted");
	Cbuf_ExecuteText(EXEC_NOW, "echo now");
	Cbuf_ExecuteText(EXEC_APPEND, "echo last\n");
	Cbuf_ExecuteText(EXEC_NOW, "");  // runs the buffer
	EXPECT_EQ(Plain(capture.text()), "now\ninserted\nappended\nlast\n");
}

TEST_F(Commands, WaitDelaysTheRestByThatManyRuns) {
	EXPECT_EQ(RunBuffer("echo a;wait 3;echo b"), "a\n");
	EXPECT_EQ(RunBuffer(""), "");
	EXPECT_EQ(RunBuffer(""), "");
	EXPECT_EQ(RunBuffer(""), "b\n");
	EXPECT_EQ(RunBuffer("echo c;wait;echo d"), "c\n");
	EXPECT_EQ(RunBuffer(""), "d\n");
	EXPECT_EQ(RunBuffer("echo e;wait -5;echo f"), "e\n");
	EXPECT_EQ(RunBuffer(""), "f\n");
}

TEST_F(Commands, AliasesExpandInFrontAndLoopsStop) {
	EXPECT_EQ(RunBuffer("alias greet \"echo hi;echo there\";greet;echo after"), "hi\nthere\nafter\n");
	const std::string loop = RunBuffer("alias self \"echo hi;self\";self");
	size_t his = 0;
	for (size_t at = loop.find("hi\n"); at != std::string::npos; at = loop.find("hi\n", at + 1))
		his++;
	EXPECT_EQ(his, 15u);
	EXPECT_NE(loop.find("ALIAS_LOOP_COUNT\n"), std::string::npos);
	// The count starts again with every buffer run.
	EXPECT_EQ(RunBuffer("greet"), "hi\nthere\n");

	// Creation compares with case, dispatch without: GREET is a second alias.
	RunBuffer("alias GREET \"echo upper\"");
	EXPECT_EQ(RunBuffer("Greet"), "upper\n");  // the most recently used match
	const std::string list = RunBuffer("alias");
	EXPECT_NE(list.find("Alias List:\n"), std::string::npos);
	EXPECT_NE(list.find("  greet \"echo hi;echo there\"\n"), std::string::npos) << list;
	EXPECT_NE(list.find("3 aliases listed\n\n"), std::string::npos) << list;
	RunBuffer("unAlias GREET;unAlias self");
	EXPECT_NE(RunBuffer("alias").find("1 alias listed\n\n"), std::string::npos);
	RunBuffer("unAliasAll");
	EXPECT_NE(RunBuffer("alias").find("0 aliases listed\n\n"), std::string::npos);

	// Removing, replacing and removing all give back every block the aliases took.
	const int blocks = lftest::ZoneBlocks();
	RunBuffer("alias kept \"echo one\";alias gone \"echo two\"");
	EXPECT_EQ(lftest::ZoneBlocks(), blocks + 4);  // a record and a text each
	RunBuffer("alias kept \"echo three\";unAlias gone");
	EXPECT_EQ(lftest::ZoneBlocks(), blocks + 2);
	RunBuffer("unAliasAll");
	EXPECT_EQ(lftest::ZoneBlocks(), blocks);

	// Names of 64 characters or more and texts past one command line are refused.
	Cvar_Set("developer", "1");
	EXPECT_NE(RunBuffer("alias " + std::string(64, 'n') + " echo").find("Alias name is too long."), std::string::npos);
	Cmd_ExecuteString(("alias long " + std::string(600, 'a') + " " + std::string(600, 'b')).c_str());
	EXPECT_EQ(RunBuffer("long"), "");
	EXPECT_NE(RunBuffer("alias").find("0 aliases listed"), std::string::npos);
}

TEST_F(Commands, DispatchOrderIsCommandAliasThenCvar) {
	g_handlerRuns = 0;
	Cvar_Get("dispatchName", "cvar", 0);
	RunBuffer("alias dispatchName \"echo alias\"");
	EXPECT_EQ(RunBuffer("dispatchName"), "alias\n");
	Cmd_AddCommand("dispatchName", CountingHandler);
	EXPECT_EQ(RunBuffer("DISPATCHNAME"), "");
	EXPECT_EQ(g_handlerRuns, 1);

	// A second registration with a handler warns and keeps the first.
	{
		lftest::PrintCapture capture;
		Cmd_AddCommand("dispatchName", OtherHandler);
		Cmd_AddCommand("dispatchName", nullptr);  // a module's: silently ignored
		EXPECT_EQ(capture.text(), "Cmd_AddCommand: dispatchName already defined\n");
	}
	RunBuffer("dispatchName");
	EXPECT_EQ(g_handlerRuns, 2);

	// Modules may not remove it; once it is gone the alias, then the cvar answer.
	usleep(120 * 1000);
	EXPECT_TRUE(LF_RAISES_ERROR(Cmd_RemoveCommandSafe("dispatchName")));
	EXPECT_STREQ(Cvar_VariableString("com_errorMessage"),
	             "Restricted source tried to remove system command \"dispatchName\"");
	Cmd_RemoveCommand("DispatchName");
	EXPECT_EQ(RunBuffer("dispatchName"), "alias\n");
	RunBuffer("unAlias dispatchName");
	EXPECT_NE(RunBuffer("dispatchName").find("dispatchName is \"cvar\""), std::string::npos);

	// A module's command passes the line on to the rest of the dispatch.
	Cmd_AddCommand("moduleCmd", nullptr);
	Cvar_Get("moduleCmd", "seen", 0);
	EXPECT_NE(RunBuffer("moduleCmd").find("moduleCmd is \"seen\""), std::string::npos);
	Cmd_RemoveCommandSafe("moduleCmd");
	Cmd_AddCommand("moduleCmd2", nullptr);
	Cmd_RemoveCgameCommands();
	int names = 0;
	static int *namesSeen;
	namesSeen = &names;
	Cmd_CommandCompletion([](const char *name) {
		if (!Y_stricmp(name, "moduleCmd2") || !Y_stricmp(name, "echo"))
			(*namesSeen)++;
	});
	EXPECT_EQ(names, 1);
}

TEST_F(Commands, ExecRunsScriptFilesAndVstrRunsCvars) {
	InitFiles();
	std::ofstream(g_homeGame + "/script.cfg") << "set fromScript 5\necho inside; echo \"two;parts\"\n";
	EXPECT_EQ(RunBuffer("exec script;echo after"), "execing script.cfg\ninside\ntwo;parts\nafter\n");
	EXPECT_EQ(Cvar_VariableIntegerValue("fromScript"), 5);
	EXPECT_EQ(RunBuffer("execq script.cfg"), "inside\ntwo;parts\n");
	EXPECT_EQ(RunBuffer("exec missing"), "Couldn't exec missing.cfg\n");
	EXPECT_EQ(RunBuffer("exec"), "Usage: exec <filename>\n\nExecute a script file.\n");
	EXPECT_EQ(RunBuffer("execq a b"), "Usage: execq <filename>\n\nExecute a script file without notification.\n");
	// A script's own names cannot climb out of the game folder.
	EXPECT_EQ(RunBuffer("exec ../../etc/passwd"), "Couldn't exec ../../etc/passwd.cfg\n");

	RunBuffer("set script \"echo from vstr;set vstrRan 1\"");
	EXPECT_EQ(RunBuffer("vstr script"), "from vstr\n");
	EXPECT_EQ(Cvar_VariableIntegerValue("vstrRan"), 1);
	EXPECT_EQ(RunBuffer("vstr"), "Usage: vstr <variableName>\n\nExecutes a variable command string\n");
}
