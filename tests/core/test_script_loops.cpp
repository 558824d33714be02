// Scripts that name themselves: a cvar that runs itself through vstr and a script file
// that execs itself end within one buffer run, with a message, instead of hanging.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "home_files.h"

TEST(ScriptLoops, VstrAndExecLoopsEndWithTheRestOfTheBufferDropped) {
	lftest::InitCore();
	const std::string dir = lftest::HomeGameDir();
	std::ofstream(dir + "/selfexec.cfg") << "set loops_ran 1\nexec selfexec.cfg\n";
	struct Case {
		const char *text;
		const char *message;
	} cases[] = {
	    {"set loopy \"vstr loopy\";vstr loopy;echo never", "vstr: more than 256 vstr/exec expansions"},
	    {"exec selfexec.cfg;echo never", "exec: more than 256 vstr/exec expansions"},
	    // Two variables running each other are the same loop.
	    {"set ping \"vstr pong\";set pong \"vstr ping\";vstr ping;echo never", "vstr: more than 256"},
	};
	for (const Case &c : cases) {
		Cbuf_Init();
		lftest::PrintCapture capture;
		Cbuf_AddText(c.text);
		Cbuf_Execute();
		const std::string out = capture.text();
		EXPECT_NE(out.find(c.message), std::string::npos) << c.text;
		EXPECT_EQ(out.find("never"), std::string::npos) << c.text;
		// The next run starts counting afresh.
		Cbuf_AddText("echo next run");
		Cbuf_Execute();
		EXPECT_NE(capture.text().find("next run\n"), std::string::npos) << c.text;
	}
	// Nesting that ends is not a loop.
	Cbuf_Init();
	lftest::PrintCapture capture;
	Cbuf_AddText("set n3 \"echo deep\";set n2 \"vstr n3\";set n1 \"vstr n2\";vstr n1;echo after");
	Cbuf_Execute();
	EXPECT_EQ(capture.text(), "deep\nafter\n");
}
