// Lines from outside against the sample chat tables: the first byte chooses the operation
// and context bits, the rest is a line of 0 to 300 bytes (any byte but zero, 1 and
// 0x80-0xFF included) or, for the forged-record operations, a match record as the game
// module could hand it in. The property: a result or a clean refusal, nothing written past a
// 256-byte buffer (each lives in a block of exactly that size), never a crash, an overrun
// or a hang.
#include <cstdint>
#include <fstream>
#include <sstream>

#include "chat_host.h"

namespace {

std::string SampleFile(const char *name) {
	std::ifstream in(std::string(LF_SOURCE_DIR) + "/botfiles/" + name, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

int chatstate;

void SetupOnce() {
	static bool done = false;
	if (done)
		return;
	done = true;
	chathost::Install();
	for (const char *name : {"syn.c", "rnd.c", "match.c", "rchat.c", "bots/sample_t.c"}) {
		const std::string text = SampleFile(name);
		chathost::AddFile(name, text.data(), text.size());
	}
	LibVarSet("max_messages", "4");
	BotSetupChatAI();
	chatstate = BotAllocChatState();
	BotSetChatName(chatstate, "Bot1", 0);
	BotLoadChatFile(chatstate, "bots/sample_t.c", "sample");
}

// A 256-byte buffer on its own, holding the line cut to 255.
char *Buffer(const std::string &line) {
	char *b = (char *)malloc(256);
	memset(b, 0, 256);
	memcpy(b, line.data(), std::min(line.size(), (size_t)255));
	return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (!size)
		return 0;
	SetupOnce();
	const int op = data[0] & 7;
	const int context = (data[0] >> 3) & 7;
	// The line as a text in a block of its own length plus the terminator.
	std::string line((const char *)data + 1, std::min(size - 1, (size_t)300));
	line = line.substr(0, strnlen(line.data(), line.size()));
	char *text = (char *)malloc(line.size() + 1);
	memcpy(text, line.c_str(), line.size() + 1);
	bot_match_t *match = (bot_match_t *)malloc(sizeof(bot_match_t));
	char *var = (char *)malloc(256);
	switch (op) {
	case 0:
		if (BotFindMatch(text, match, context))
			for (int v = 0; v < 8; v++)
				BotMatchVariable(match, v, var, 256);
		break;
	case 1:
		if (BotReplyChat(chatstate, text, context, context, text, text, nullptr, nullptr, nullptr, nullptr, nullptr, text))
			BotEnterChat(chatstate, 0, context % 3);
		break;
	case 2: {
		BotQueueConsoleMessage(chatstate, 1, text);
		bot_consolemessage_t cm;
		const int h = BotNextConsoleMessage(chatstate, &cm);
		if (h && BotNumConsoleMessages(chatstate) > 2)
			BotRemoveConsoleMessage(chatstate, h);
		break;
	}
	case 3: {
		char *b = Buffer(line);
		UnifyWhiteSpaces(b);
		BotReplaceSynonyms(b, context);
		BotReplaceWeightedSynonyms(b, (unsigned)context);
		BotReplaceReplySynonyms(b, (unsigned)context);
		free(b);
		break;
	}
	case 4:
	case 5: {
		// A forged record: its bytes as the module left them, then every variable read out
		// and the line built as a message from it.
		memset(match, 0, sizeof(*match));
		memcpy(match, data + 1, std::min(size - 1, sizeof(*match)));
		for (int v = -1; v < 9; v++)
			BotMatchVariable(match, v, var, 1 + (int)(data[0] % 255));
		char *b = Buffer(line);
		char *out = (char *)malloc(256);
		BotExpandChatMessage(out, b, (unsigned)context, match, (unsigned)context, op == 5);
		free(out);
		free(b);
		break;
	}
	default:
		StringContains(text, "hello", op & 1);
		StringContainsWord(text, "hello", op & 1);
		BotInitialChat(chatstate, text, context, text, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
		BotNumInitialChats(chatstate, text);
		break;
	}
	free(var);
	free(match);
	free(text);
	return 0;
}
