// The OpenGL library's frame rate on the sample arena, on the Vulkan benchmark's camera
// path (bench_renderhost.h): renderhost loads the library as the client does, opens a
// 1280 x 720 window, loads the map and draws the turn from the spawn point, then runs its
// bare clear-and-swap loop on the same context ("clearloop"), the reference. Once for each
// of r_vbo 0/1 and r_fbo 0/1, each in a process of its own. Run under tools/with-xvfb.sh
// (llvmpipe). Also printed, from a second process a configuration with the counting layer
// (LF_GL_COUNT, gl_host.h) and r_speeds 1: GL calls, draw calls, state-setting calls and
// the redundant ones among them a frame, against the batches a frame (r_speeds' shaders);
// and the Vulkan library's turn against its own bare loop on the same machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "bench_renderhost.h"

namespace {

using benchhost::kFrames;

struct Config {
	int vbo, fbo;
};
const Config kConfigs[] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};

struct Timed {
	bool ok = false;
	long long mapUsec = 0, clearUsec = 0;
	std::string output;
};

struct Counted {
	bool ok = false;
	long long calls = 0, draws = 0, stateCalls = 0, redundant = 0, batches = 0;
	std::map<std::string, long long> byName, redundantByName;
	std::string output;
};

const std::string kWarmUp = "register\nworld maps/arena.bsp\n" + benchhost::Turn(30, "12");

std::vector<std::string> Sets(const Config &c) {
	return {"+set", "r_vbo", std::to_string(c.vbo), "+set", "r_fbo", std::to_string(c.fbo)};
}

Timed RunTimed(const char *renderer, const std::vector<std::string> &sets) {
	Timed t;
	const bool exited = benchhost::Run(
	    renderer, sets, {}, kWarmUp + benchhost::MeasuredTurn() + "clearloop " + std::to_string(kFrames) + " 0 0 0\nshutdown 2\n",
	    [&](const char *line, double) {
		    long long n, a;
		    if (sscanf(line, "frames %lld %lld", &n, &a) == 2 && n == kFrames)
			    t.mapUsec = a;
		    else if (sscanf(line, "clearloop %lld %lld", &n, &a) == 2)
			    t.clearUsec = a;
	    },
	    &t.output);
	t.ok = exited && t.mapUsec && t.clearUsec;
	return t;
}

// The counts of the measured turn: between the two "glcalls" answers, r_speeds' line of
// each frame gives its batches.
Counted RunCounted(const Config &c) {
	Counted k;
	std::vector<std::string> sets = Sets(c);
	sets.insert(sets.end(), {"+set", "r_speeds", "1"});
	int block = 0;
	const bool exited = benchhost::Run(
	    "opengl", sets, {"LF_GL_COUNT=1"}, kWarmUp + "glcalls\n" + benchhost::MeasuredTurn() + "glcalls\nshutdown 2\n",
	    [&](const char *line, double) {
		    long long a, b, d, e;
		    char name[128];
		    if (sscanf(line, "glcalls %lld %lld %lld %lld", &a, &b, &d, &e) == 4) {
			    if (++block == 2) {
				    k.calls = a;
				    k.draws = b;
				    k.stateCalls = d;
				    k.redundant = e;
			    }
		    } else if (block == 2 && sscanf(line, "glcall %127s %lld", name, &a) == 2) {
			    k.byName[name] = a;
		    } else if (block == 2 && sscanf(line, "glredundant %127s %lld", name, &a) == 2) {
			    k.redundantByName[name] = a;
		    } else if (block == 1 && sscanf(line, "%lld/%lld shaders/surfs", &a, &b) == 2) {
			    k.batches += a;
		    }
	    },
	    &k.output);
	k.ok = exited && block == 2;
	return k;
}

Timed g_timed[4], g_vulkan;
Counted g_counted[4];

void BM_Frame(benchmark::State &state, const Timed *t, bool bare) {
	for (auto _ : state)
		state.SetIterationTime((double)(bare ? t->clearUsec : t->mapUsec) / kFrames / 1e6);
}

double Fps(long long usec) {
	return kFrames / (usec / 1e6);
}

}  // namespace

int main(int argc, char **argv) {
	for (int i = 0; i < 4; i++) {
		g_timed[i] = RunTimed("opengl", Sets(kConfigs[i]));
		g_counted[i] = RunCounted(kConfigs[i]);
		if (!g_timed[i].ok || !g_counted[i].ok) {
			std::fprintf(stderr, "renderhost failed:\n%s\n%s\n", g_timed[i].output.c_str(), g_counted[i].output.c_str());
			return 1;
		}
	}
	g_vulkan = RunTimed("vulkan", {});
	if (!g_vulkan.ok) {
		std::fprintf(stderr, "renderhost (vulkan) failed:\n%s\n", g_vulkan.output.c_str());
		return 1;
	}
	for (int i = 0; i < 4; i++) {
		const std::string tag = "/vbo:" + std::to_string(kConfigs[i].vbo) + "/fbo:" + std::to_string(kConfigs[i].fbo);
		benchmark::RegisterBenchmark(("BM_OpenGLArenaFrame" + tag).c_str(), BM_Frame, &g_timed[i], false)
		    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark(("BM_OpenGLBareClearAndSwap" + tag).c_str(), BM_Frame, &g_timed[i], true)
		    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
	}
	benchmark::RegisterBenchmark("BM_VulkanArenaFrame", BM_Frame, &g_vulkan, false)
	    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("BM_VulkanBareClearAndPresent", BM_Frame, &g_vulkan, true)
	    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);

	std::printf("\nOpenGL library, arena at 1280 x 720 against the bare clear-and-swap loop on the same context "
	            "(goal: at least 50%%):\n");
	std::printf("r_vbo r_fbo  frames/s  bare/s  share | a frame: GL calls  draws  batches  state calls  redundant\n");
	for (int i = 0; i < 4; i++) {
		const Timed &t = g_timed[i];
		const Counted &k = g_counted[i];
		const double map = Fps(t.mapUsec), bare = Fps(t.clearUsec);
		std::printf("%5d %5d  %8.1f  %6.1f  %4.0f%% |  %16.1f  %5.1f  %7.1f  %11.1f  %9.2f\n", kConfigs[i].vbo,
		            kConfigs[i].fbo, map, bare, 100.0 * map / bare, (double)k.calls / kFrames,
		            (double)k.draws / kFrames, (double)k.batches / kFrames, (double)k.stateCalls / kFrames,
		            (double)k.redundant / kFrames);
	}
	// Where the calls of the default settings go, the most frequent first.
	const Counted &k = g_counted[0];
	std::vector<std::pair<long long, std::string>> names;
	for (const auto &[name, n] : k.byName)
		names.push_back({n, name});
	std::sort(names.rbegin(), names.rend());
	std::printf("calls a frame with r_vbo 1 r_fbo 1:");
	for (size_t i = 0; i < names.size() && i < 12; i++)
		std::printf(" %s %.1f", names[i].second.c_str(), (double)names[i].first / kFrames);
	std::printf("\nredundant a frame:");
	for (const auto &[name, n] : k.redundantByName)
		std::printf(" %s %.2f", name.c_str(), (double)n / kFrames);
	std::printf("%s\n", k.redundantByName.empty() ? " none" : "");
	const double vk = Fps(g_vulkan.mapUsec), vkBare = Fps(g_vulkan.clearUsec);
	std::printf("Vulkan library on the same machine: %.1f frames/s, its bare clear and present %.1f: %.0f%%\n", vk,
	            vkBare, 100.0 * vk / vkBare);
	benchmark::Shutdown();
	return 0;
}
