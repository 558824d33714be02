// bench_cl_timedemo.cpp: a time demo. The client program's engine runs in this process
// (the recording renderer logging nothing, no sound, no sockets) on its own listen server
// with the sample game and two bots; 30 seconds of game time are recorded at a fixed frame
// time of 16 ms, then played with `timedemo 1`: every engine frame reads the messages of
// 50 ms of game and draws the client game's view (BM_TimeDemo, the whole demo per
// iteration, its start left out). The reference, measured in the same run, parses the same demo's messages
// after its gamestate alone, straight from memory (BM_ParseOnly). The goal: the time demo
// at least 50% of the parse-only rate. The summary prints the share.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "client/cl_local.h"
#include "tests/support/client_engine.h"

namespace {

char g_home[] = "/tmp/lf_bench_timedemo_XXXXXX";  // removed at the end
std::vector<std::vector<byte>> g_messages;         // the demo's records after the gamestate
std::vector<int> g_sequences;

[[noreturn]] void Fail(const char *what) {
	fprintf(stderr, "bench_cl_timedemo: %s (%s)\n", what, Cvar_VariableString("com_errorMessage"));
	exit(1);
}

// Engine frames until done() holds, at most limit of them.
template <typename F>
bool RunFrames(F done, int limit) {
	for (int i = 0; i < limit; i++) {
		if (done())
			return true;
		Com_Frame(true);
	}
	return done();
}

void ReadDemo(const std::string &path) {
	FILE *f = fopen(path.c_str(), "rb");
	if (!f)
		Fail("no demo was written");
	bool first = true;
	for (;;) {
		int head[2];
		if (fread(head, sizeof(head), 1, f) != 1 || head[1] < 0)
			break;
		std::vector<byte> body((size_t)head[1]);
		if (head[1] && fread(body.data(), body.size(), 1, f) != 1)
			break;
		if (!first) {
			g_sequences.push_back(head[0]);
			g_messages.push_back(std::move(body));
		}
		first = false;
	}
	fclose(f);
}

void Start() {
	static bool started;
	if (started)
		return;
	started = true;
	if (!mkdtemp(g_home))
		exit(1);
	setenv("XDG_DATA_HOME", g_home, 1);
	static char sink[65536];
	Com_BeginRedirect(sink, sizeof(sink), [](const char *) {});
	lftest::StartClientProgramEngine(g_home, "+set s_init 0 +set sv_pure 0 +set sample_bots 2 +set vm_cgame 0");
	Com_BeginRedirect(sink, sizeof(sink), [](const char *) {});
	com_recoveryPointSet = true;
	if (setjmp(abortframe))
		Fail("an error while recording");
	Cbuf_ExecuteText(EXEC_NOW, "devmap arena");
	com_recoveryPointSet = false;
	Cvar_Set2("fixedTime", "16", true);
	if (!RunFrames([] { return cls.state == CA_ACTIVE; }, 2000))
		Fail("the listen server's game never became active");
	Cbuf_ExecuteText(EXEC_NOW, "record bench");
	const int start = cl.snap.serverTime;
	if (!RunFrames([start] { return cl.snap.serverTime - start >= 30000; }, 10000))
		Fail("30 seconds did not pass");
	Cbuf_ExecuteText(EXEC_NOW, "stopRecord");
	Cvar_Set2("fixedTime", "0", true);
	ReadDemo(std::string(g_home) + "/base/demos/bench.dm_68");
	if (g_messages.size() < 500)
		Fail("the demo is too short");
}

void BM_TimeDemo(benchmark::State &state) {
	Start();
	Cvar_Set("timeDemo", "1");
	for (auto _ : state) {
		// The start (the client game and the world loaded) is left out, as the time demo's
		// own figure leaves it out.
		state.PauseTiming();
		Cbuf_ExecuteText(EXEC_NOW, "demo bench");
		state.ResumeTiming();
		if (!RunFrames([] { return cls.state == CA_DISCONNECTED; }, 100000))
			state.SkipWithError("the demo did not end");
	}
	Cvar_Set("timeDemo", "0");
	state.counters["messages"] = (double)g_messages.size();
	state.counters["msgs_per_s"] =
	    benchmark::Counter((double)g_messages.size(), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ParseOnly(benchmark::State &state) {
	Start();
	static byte data[MAX_MSGLEN_BUF];
	for (auto _ : state) {
		CL_ClearState();
		cls.state = CA_CONNECTED;
		for (size_t i = 0; i < g_messages.size(); i++) {
			msg_t msg;
			MSG_Init(&msg, data, sizeof(data));
			memcpy(data, g_messages[i].data(), g_messages[i].size());
			msg.cursize = (int)g_messages[i].size();
			clc.serverMessageSequence = g_sequences[i];
			CL_ParseServerMessage(&msg);
		}
		benchmark::DoNotOptimize(cl.snap.serverTime);
	}
	cls.state = CA_DISCONNECTED;
	CL_ClearState();
	state.counters["msgs_per_s"] =
	    benchmark::Counter((double)g_messages.size(), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeDemo)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	auto &t = reporter.nsPerIter;
	if (t.count("BM_ParseOnly") && t.count("BM_TimeDemo"))
		std::printf("\ntime demo of %zu messages (30 s): %.2f ms, parsing them alone %.2f ms: the time demo at %.0f%% "
		            "of the parse-only rate (goal: at least 50%%)\n",
		            g_messages.size(), t["BM_TimeDemo"] / 1e6, t["BM_ParseOnly"] / 1e6,
		            100.0 * t["BM_ParseOnly"] / t["BM_TimeDemo"]);
	benchmark::Shutdown();
	if (g_home[strlen(g_home) - 1] != 'X') {
		std::error_code ec;
		std::filesystem::remove_all(g_home, ec);
	}
	return 0;
}
