// bench_cl_frame.cpp: the client program's frame rate in a 1280 x 720 window through the
// Vulkan library, drawing the arena from the spawn point on its listen server with the
// sample game and its two bots (BM_Client: one iteration is one client frame, each frame
// reported by `com_speeds 1`); the reference, measured in the same run, is the renderer
// drawing the same view of the same map from its test host with no client around it
// (BM_RendererAlone: one iteration is one `view` and `frame` of renderhost). Both run as
// programs of the runnable tree on the display this benchmark runs on (under
// tools/with-xvfb.sh with lavapipe: `VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json`),
// with `r_fbo 0` (frames drawn off-screen do not reach the window yet) and no frame cap.
// The goal: the client at least 90% of the renderer's frame rate. The summary prints both.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "tests/support/spawn_program.h"

namespace {

char g_home[] = "/tmp/lf_bench_frame_XXXXXX";  // both programs' home path, removed at the end

const std::vector<std::string> kVideo = {"+set", "r_mode", "-1", "+set", "r_customWidth", "1280", "+set",
                                         "r_customHeight", "720", "+set", "r_fullscreen", "0", "+set", "r_fbo",
                                         "0", "+set", "r_swapInterval", "0"};

[[noreturn]] void Fail(const std::string &what, const std::string &output) {
	fprintf(stderr, "bench_cl_frame: %s\n%s\n", what.c_str(), output.c_str());
	exit(1);
}

// A program of the runnable tree, read line by line with a bound on each wait.
class Program {
public:
	Program(const std::string &name, const std::vector<std::string> &args) {
		p_ = lftest::SpawnProgram(name, args, {std::string("XDG_DATA_HOME=") + g_home, std::string("XDG_RUNTIME_DIR=") + g_home,
		                                       "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=disk",
		                                       std::string("SDL_DISKAUDIOFILE=") + g_home + "/audio.raw"});
	}
	~Program() {
		Send("quit\n");
		close(p_.inFd);
		std::string line;
		while (Line(&line, 30000)) {
		}
		kill(p_.pid, SIGKILL);
		waitpid(p_.pid, nullptr, 0);
		close(p_.outFd);
	}
	void Send(const std::string &text) {
		ssize_t ignored = write(p_.inFd, text.data(), text.size());
		(void)ignored;
	}
	// The next whole line of output; false at the end of the output or after timeoutMs.
	bool Line(std::string *line, int timeoutMs) {
		const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
		for (;;) {
			const size_t nl = buffer_.find('\n');
			if (nl != std::string::npos) {
				*line = buffer_.substr(0, nl);
				buffer_.erase(0, nl + 1);
				log_ += *line + "\n";
				if (log_.size() > 65536)
					log_.erase(0, log_.size() - 32768);
				return true;
			}
			const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
			pollfd p = {p_.outFd, POLLIN, 0};
			if (left.count() <= 0 || poll(&p, 1, (int)left.count()) <= 0)
				return false;
			char chunk[8192];
			const ssize_t n = read(p_.outFd, chunk, sizeof(chunk));
			if (n <= 0)
				return false;
			buffer_.append(chunk, (size_t)n);
		}
	}
	// Reads lines until one begins with prefix.
	void WaitFor(const std::string &prefix) {
		std::string line;
		while (Line(&line, 60000))
			if (!line.compare(0, prefix.size(), prefix))
				return;
		Fail("no line beginning \"" + prefix + "\"", log_);
	}
	const std::string &log() const { return log_; }

private:
	lftest::SpawnedProgram p_;
	std::string buffer_, log_;
};

// The spawn point (64 64 32) at the view height, looking along +x, with the client game's
// field of view: 90 degrees across, as high as 16:9 makes it.
const char kView[] = "view 0 0 1280 720 90 58.72 0 64 64 58 0\nframe\n";

void BM_RendererAlone(benchmark::State &state) {
	std::vector<std::string> args = {"--renderer", "vulkan"};
	args.insert(args.end(), kVideo.begin(), kVideo.end());
	Program host("renderhost", args);
	host.Send("register\nworld maps/arena.bsp\ncmd echo bench-ready\n");
	host.WaitFor("bench-ready");
	for (int i = 0; i < 20; i++) {  // the first frames make the pipelines
		host.Send(kView);
		host.WaitFor("frame ");
	}
	for (auto _ : state) {
		host.Send(kView);
		host.WaitFor("frame ");
	}
	state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Client(benchmark::State &state) {
	std::vector<std::string> args = {"+set", "net_enabled", "0", "+set", "com_skipTaviLogo", "1", "+set",
	                                 "com_maxFPS", "1000", "+set", "com_maxFPSUnfocused", "1000"};
	args.insert(args.end(), kVideo.begin(), kVideo.end());
	args.insert(args.end(), {"+map", "arena"});
	Program client("Lumenforge.client.x64", args);
	// Asked until the client is in the game; then its frames are counted.
	client.Send("clientInfo\n");
	std::string line;
	for (;;) {
		if (!client.Line(&line, 60000))
			Fail("the client did not reach the game", client.log());
		if (line == "State: 8")
			break;
		if (!line.compare(0, 6, "State:"))
			client.Send("clientInfo\n");
	}
	client.Send("set com_speeds 1\n");
	for (int i = 0; i < 20; i++)
		client.WaitFor("frame:");
	for (auto _ : state)
		client.WaitFor("frame:");
	state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_RendererAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Client)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char **argv) {
	benchmark::Initialize(&argc, argv);
	if (!getenv("DISPLAY")) {
		fprintf(stderr, "bench_cl_frame: no display; run it under tools/with-xvfb.sh\n");
		return 1;
	}
	if (!mkdtemp(g_home)) {
		perror("bench_cl_frame: mkdtemp");
		return 1;
	}
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	auto &t = reporter.nsPerIter;
	if (t.count("BM_RendererAlone/min_time:3.000/real_time") && t.count("BM_Client/min_time:3.000/real_time")) {
		const double alone = t["BM_RendererAlone/min_time:3.000/real_time"], client = t["BM_Client/min_time:3.000/real_time"];
		std::printf("\n1280x720 arena: the client %.1f frames/s, the renderer alone %.1f: the client at %.0f%% of the "
		            "renderer's rate (goal: at least 90%%)\n",
		            1e9 / client, 1e9 / alone, 100.0 * alone / client);
	}
	benchmark::Shutdown();
	std::error_code ec;
	std::filesystem::remove_all(g_home, ec);
	return 0;
}
