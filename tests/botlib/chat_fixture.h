// The chat tests' fixture: the in-memory import of the script tests with per-map memory
// (kept until the fixture ends), the elementary actions for 64 clients and a recording of
// the bots' client commands; chat files
// are put under "botfiles/", library variables set before BotSetupChatAI, and helpers
// describe the loaded tables as text (the escape byte shows as '^').
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "botlib/be_ai_chat.h"
#include "script_fixture.h"

namespace chattest {

extern std::vector<std::string> commands;  // "client: command" of every client command
extern int hunkBlocks;                      // per-map blocks taken

class Chat : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
	// Sets the chat files (names under botfiles/) and library variables, then sets up.
	void Setup(const std::map<std::string, std::string> &files, const std::map<std::string, std::string> &vars = {});
	void SetTime(float t);
};

std::string Visible(const std::string &s);  // escape bytes as '^'
std::string Describe(const bot_synonymlist_t *list);
std::string Describe(const bot_randomlist_t *list);
std::string Describe(const bot_matchtemplate_t *list);
std::string Describe(const bot_replychat_t *list);
std::string Describe(const bot_chat_t *chat);
// The text of the sample files under the source tree's botfiles/.
std::string SampleFile(const std::string &name);

}  // namespace chattest
