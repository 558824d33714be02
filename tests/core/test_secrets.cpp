// A private cvar's value (a password) never reaches the console or the log: not when the
// cvar is printed, listed or completed.
#include <gtest/gtest.h>

#include "core/completion.h"
#include "engine_fixture.h"

TEST(Secrets, PrivateValuesAreNeverPrinted) {
	lftest::InitCore();
	Cvar_Get("test_secretPassword", "defaultsecret", CVAR_PRIVATE);
	Cvar_Set("test_secretPassword", "hunter2");
	Cvar_Get("test_plainValue", "visible", 0);
	lftest::PrintCapture capture;
	for (const char *line : {"test_secretPassword", "listCvars test_*", "print test_secretPassword", "test_plainValue"})
		Cmd_ExecuteString(line);
	const std::string &text = capture.text();
	EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
	EXPECT_EQ(text.find("defaultsecret"), std::string::npos) << text;
	EXPECT_NE(text.find("test_secretPassword"), std::string::npos) << text;
	EXPECT_NE(text.find("visible"), std::string::npos) << text;  // others stay as they were
}
