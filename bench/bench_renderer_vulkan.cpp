// The Vulkan library's frame rate on the sample arena: renderhost loads the library as the
// client does, opens a 1280 x 720 window with the default settings, loads the map and
// draws frames from the spawn point turning full circle (its "frames" command), then runs
// its bare clear-and-present loop on the same device ("clearloop"), the reference. Run
// under tools/with-xvfb.sh (lavapipe). Also printed: the frame's share in building the
// scene and in RE_EndFrame (recording, the device wait and the present), the same turn
// again waiting for the device after each frame (what of the device's work the present
// has not already waited for), the map's load time, and vkInfo's pipeline counts before
// and after the load (created at once, and registered). The drawing's own cost is the
// frame's time less the bare loop's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "bench_renderhost.h"

namespace {

using benchhost::kFrames;

struct Session {
	bool ok = false;
	long long mapUsec = 0, sceneUsec = 0, endUsec = 0, clearUsec = 0;
	long long syncedUsec = 0, syncedSceneUsec = 0, syncedEndUsec = 0, syncedWaitUsec = 0;
	double loadMs = 0;
	std::vector<std::string> pipelines;  // vkInfo's lines, in order
	std::string output;
};
Session g_session;

Session Run(const std::string &script) {
	Session s;
	double registered = 0;
	const bool exited = benchhost::Run(
	    "vulkan", {}, {}, script,
	    [&](const char *line, double t) {
		    long long n, a, b, c, d;
		    if (!strncmp(line, "registered ", 11))
			    registered = t;
		    else if (!strncmp(line, "world maps/arena.bsp", 20))
			    s.loadMs = t - registered;
		    else if (!strncmp(line, "created pipelines", 17) || !strncmp(line, "allocated pipelines", 19))
			    s.pipelines.push_back(std::string(line, strcspn(line, "\n")));
		    else if (sscanf(line, "frames %lld %lld %lld %lld %lld", &n, &a, &b, &c, &d) == 5 && n == kFrames) {
			    if (!s.mapUsec) {
				    s.mapUsec = a;
				    s.sceneUsec = b;
				    s.endUsec = c;
			    } else {
				    s.syncedUsec = a;
				    s.syncedSceneUsec = b;
				    s.syncedEndUsec = c;
				    s.syncedWaitUsec = d;
			    }
		    } else if (sscanf(line, "clearloop %lld %lld", &n, &a) == 2)
			    s.clearUsec = a;
	    },
	    &s.output);
	s.ok = exited && s.mapUsec && s.clearUsec;
	return s;
}

void BM_ArenaFrame(benchmark::State &state) {
	for (auto _ : state)
		state.SetIterationTime((double)g_session.mapUsec / kFrames / 1e6);
}

void BM_BareClearAndPresent(benchmark::State &state) {
	for (auto _ : state)
		state.SetIterationTime((double)g_session.clearUsec / kFrames / 1e6);
}

}  // namespace

int main(int argc, char **argv) {
	// The first turn makes the pipelines the view needs; the second is measured; the third
	// waits for the device after every frame (the device then works on one frame at a time).
	g_session = Run("register\ncmd vkInfo\nworld maps/arena.bsp\ncmd vkInfo\n" + benchhost::Turn(30, "12") +
	                benchhost::MeasuredTurn() + "clearloop " + std::to_string(kFrames) + " 0 0 0\n" +
	                benchhost::MeasuredTurn(true) + "shutdown 2\n");
	if (!g_session.ok) {
		std::fprintf(stderr, "renderhost failed:\n%s\n", g_session.output.c_str());
		return 1;
	}
	benchmark::RegisterBenchmark("BM_ArenaFrame", BM_ArenaFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("BM_BareClearAndPresent", BM_BareClearAndPresent)
	    ->UseManualTime()
	    ->Iterations(1)
	    ->Unit(benchmark::kMillisecond);
	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	const Session &s = g_session;
	const double mapFps = kFrames / (s.mapUsec / 1e6), bareFps = kFrames / (s.clearUsec / 1e6);
	std::printf("\narena at 1280 x 720: %.1f frames/s, bare clear and present: %.1f frames/s: %.0f%% of the bare "
	            "loop (goal: at least 50%%)\n",
	            mapFps, bareFps, 100.0 * mapFps / bareFps);
	std::printf("frame: %.1f%% building the scene, %.1f%% in RE_EndFrame (recording, device wait, present)\n",
	            100.0 * s.sceneUsec / s.mapUsec, 100.0 * s.endUsec / s.mapUsec);
	if (s.syncedUsec) {
		std::printf("waiting for the device after each frame (%.1f frames/s): %.1f%% building the scene, %.1f%% "
		            "in RE_EndFrame, %.1f%% waiting after it (the present waits for the frame's drawing)\n",
		            kFrames / (s.syncedUsec / 1e6), 100.0 * s.syncedSceneUsec / s.syncedUsec,
		            100.0 * s.syncedEndUsec / s.syncedUsec, 100.0 * s.syncedWaitUsec / s.syncedUsec);
	}
	std::printf("map load: %.0f ms; vkInfo before / after the load:", s.loadMs);
	for (const std::string &p : s.pipelines)
		std::printf(" [%s]", p.c_str());
	std::printf("\n");
	benchmark::Shutdown();
	return 0;
}
