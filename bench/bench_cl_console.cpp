// bench_cl_console.cpp: printing 1 MB of mixed text with colour escapes (words, line
// feeds, escapes every few words) into the console's ring, set against a plain loop that
// copies the same bytes into 16-bit cells without wrapping, measured in the same run. The
// goal: printing at most 4 times the plain loop. The summary prints the ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_core.h"
#include "bench_ratio.h"
#include "client/cl_console.h"

namespace {

const std::string &Text() {
	static std::string text;
	if (text.empty()) {
		static const char *const words[] = {"the", "quick", "^1brown", "fox", "jumps", "over", "^7lazy", "dogs",
		                                    "server:", "127.0.0.1:27960", "^3warning", "entities"};
		unsigned seed = 1;
		while (text.size() < (1 << 20)) {
			seed = seed * 1103515245u + 12345u;
			text += words[(seed >> 16) % 12];
			text += (seed >> 8) % 9 == 0 ? '\n' : ' ';
		}
		text.resize(1 << 20);
	}
	return text;
}

void BM_Plain(benchmark::State &state) {
	const std::string &text = Text();
	static uint16_t cells[CON_TEXTSIZE];
	for (auto _ : state) {
		const unsigned char *s = (const unsigned char *)text.data();
		for (size_t i = 0; i < text.size(); i++)
			cells[i % CON_TEXTSIZE] = (uint16_t)(0x0700 | s[i]);
		benchmark::DoNotOptimize(cells);
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

void BM_ConsolePrint(benchmark::State &state) {
	const std::string &text = Text();
	for (auto _ : state) {
		CL_ConsolePrint(text.c_str());
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

BENCHMARK(BM_Plain);
BENCHMARK(BM_ConsolePrint);

}  // namespace

int main(int argc, char **argv) {
	BenchStartCore(16 << 20, 4 << 20);
	com_dedicatedProgram = false;
	Con_Resize(78, 10);  // no video: the ring as the console starts it
	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	auto &t = reporter.nsPerIter;
	if (t.count("BM_Plain") && t.count("BM_ConsolePrint"))
		std::printf("\nprinting 1 MB: %.2f ms, plain copy %.2f ms: print = %.2f x plain (goal: at most 4)\n",
		            t["BM_ConsolePrint"] / 1e6, t["BM_Plain"] / 1e6, t["BM_ConsolePrint"] / t["BM_Plain"]);
	benchmark::Shutdown();
	return 0;
}
