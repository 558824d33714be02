// BotReplyChat for one console line against 300 reply chats of two string keys each (the
// line fits the last chat the library tries), against a plain case-blind substring search
// of the line for every key of the same chats, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "botlib/be_aas_def.h"
#include "tests/support/chat_host.h"

namespace {

constexpr int CHATS = 300;
const char *const LINE = "well now, where did key0b go? the blue flag is waiting";
std::vector<std::string> keys;
int chatstate;

void Setup() {
	std::string rchat;
	for (int i = 0; i < CHATS; i++) {
		const std::string a = "key" + std::to_string(i) + "a", b = "key" + std::to_string(i) + "b";
		rchat += "[\"" + a + "\", \"" + b + "\"] = " + std::to_string(i % 50) + " { \"reply " + std::to_string(i) +
		         " to \", 0, \".\"; }\n";
		keys.push_back(a);
		keys.push_back(b);
	}
	chathost::Install();
	chathost::AddFile("rchat.c", rchat.data(), rchat.size());
	BotSetupChatAI();
	chatstate = BotAllocChatState();
	BotSetChatName(chatstate, "Bot1", 0);
}

void BM_ReplyChat(benchmark::State &state) {
	for (auto _ : state) {
		aasworld.time += 21;  // every reply available again
		benchmark::DoNotOptimize(BotReplyChat(chatstate, LINE, 0, 0, "Ann", nullptr, nullptr, nullptr, nullptr,
		                                      nullptr, nullptr, nullptr));
	}
}
BENCHMARK(BM_ReplyChat);

void BM_SubstringSearch(benchmark::State &state) {
	for (auto _ : state) {
		int found = 0;
		for (const std::string &k : keys)
			found += StringContains(LINE, k.c_str(), 0) >= 0;
		benchmark::DoNotOptimize(found);
	}
}
BENCHMARK(BM_SubstringSearch);

}  // namespace

int main(int argc, char **argv) {
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	Setup();
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
	const double reply = reporter.nsPerIter["BM_ReplyChat"], search = reporter.nsPerIter["BM_SubstringSearch"];
	if (reply > 0 && search > 0)
		printf("BotReplyChat takes %.2fx the time of searching the line for every key (goal: at most 3x)\n",
		       reply / search);
	return 0;
}
