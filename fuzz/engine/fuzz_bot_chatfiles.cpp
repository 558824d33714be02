// The five chat file formats from outside through the bot library's precompiler: the first
// byte chooses the format (its low bits: synonyms, random strings, match templates, reply
// chats, initial chats) and the developer checks (bit 3); the rest is the file. The
// property: a table or a clean refusal, every block freed at shutdown, never a crash, a
// hang or a read past the text. A loaded table is used once: a line matched and replied to.
#include <cstdint>

#include "chat_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (!size)
		return 0;
	chathost::Install();
	chathost::files.clear();
	const int kind = data[0] % 5;
	botDeveloper = (data[0] & 8) ? 1 : 0;
	static const char *const names[] = {"syn.c", "rnd.c", "match.c", "rchat.c", "chat.c"};
	chathost::AddFile(names[kind], (const char *)data + 1, size - 1);
	// Set-up reads the four global files; the initial chat goes through a chat state.
	BotSetupChatAI();
	const int cs = BotAllocChatState();
	BotSetChatName(cs, "Bot1", 0);
	if (kind == 4 && BotLoadChatFile(cs, "chat.c", "sample") == 0) {
		BotInitialChat(cs, "enter_game", 1, "Bot1", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
		BotEnterChat(cs, 0, 0);
	}
	bot_match_t match;
	BotFindMatch("console: hello bots", &match, -1);
	if (BotReplyChat(cs, "hello Bot1", -1, -1, "console", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
		BotEnterChat(cs, 0, 2);
	char text[256] = "you u ya hello hi";
	BotReplaceSynonyms(text, -1);
	BotShutdownChatAI();
	LibVarDeAllocAll();
	chathost::FreeHunks();
	botDeveloper = 0;
	if (chathost::liveBlocks != 0)
		abort();  // a block the loaders or shutdown lost
	return 0;
}
