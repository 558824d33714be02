// bench_cl_download.cpp: a 64 MB archive over HTTP from the tests' local handler
// (tests/client/http_handler.py, on the loopback). BM_EngineTransfer fetches it through the
// engine's transfer path: the map download started as `download` starts it (libcurl's
// multi interface, the write callback with its signature test into a file of the home
// path, the archive test and the rename, the file system's reload), advanced by
// Com_DL_Perform in a loop as the client's frames advance it, only without the frames in
// between. The reference, measured in the same run, is a plain libcurl transfer of the same
// file to disk (BM_PlainCurl). The goal: the engine's path at least 80% of the plain rate.
// The summary prints the share.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_ratio.h"
#include "client/cl_local.h"
#include "tests/support/client_engine.h"
#include "tests/support/spawn_program.h"

namespace {

char g_home[] = "/tmp/lf_bench_download_XXXXXX";  // removed at the end
std::string g_url;
size_t g_size;
lftest::SpawnedProgram g_handler;

[[noreturn]] void Fail(const char *what) {
	fprintf(stderr, "bench_cl_download: %s (%s)\n", what, Cvar_VariableString("com_errorMessage"));
	exit(1);
}

void Start() {
	static bool started;
	if (started)
		return;
	started = true;
	if (!mkdtemp(g_home))
		exit(1);
	const std::string site = std::string(g_home) + "/site";
	std::filesystem::create_directories(site);
	const std::string make = "python3 '" LF_SOURCE_DIR "/tools/make_pk3.py' '" + site + "/big.pk3' --store big.dat#67108864";
	if (system(make.c_str()) != 0)
		Fail("make_pk3.py failed");
	g_size = std::filesystem::file_size(site + "/big.pk3");

	g_handler = lftest::SpawnProgram("/usr/bin/env", {"python3", LF_SOURCE_DIR "/tests/client/http_handler.py",
	                                                  "--root", site}, {});
	std::string line;
	char c;
	while (read(g_handler.outFd, &c, 1) == 1 && c != '\n')
		line += c;
	if (line.rfind("port ", 0) != 0)
		Fail("the HTTP handler did not start");
	g_url = "http://127.0.0.1:" + line.substr(5) + "/big.pk3";

	setenv("XDG_DATA_HOME", g_home, 1);
	static char sink[65536];
	Com_BeginRedirect(sink, sizeof(sink), [](const char *) {});
	lftest::StartClientProgramEngine(g_home, "+set s_init 0");
	Com_BeginRedirect(sink, sizeof(sink), [](const char *) {});
}

void BM_EngineTransfer(benchmark::State &state) {
	Start();
	const std::string got = std::string(g_home) + "/base/big.pk3";
	for (auto _ : state) {
		com_recoveryPointSet = true;
		if (setjmp(abortframe))
			Fail("an error during the transfer");
		if (!Com_DL_Begin(&download, "big.pk3", g_url.c_str(), false, false, ""))
			Fail("the transfer did not start");
		while (Com_DL_InProgress(&download) && Com_DL_Perform(&download) != 0) {
		}
		com_recoveryPointSet = false;
		state.PauseTiming();
		if (!std::filesystem::exists(got) || std::filesystem::file_size(got) != g_size)
			Fail("the archive did not arrive whole");
		std::filesystem::remove(got);
		state.ResumeTiming();
	}
	state.SetBytesProcessed((int64_t)(state.iterations() * g_size));
}
BENCHMARK(BM_EngineTransfer)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t WriteToFile(char *data, size_t size, size_t nmemb, void *f) {
	return fwrite(data, size, nmemb, (FILE *)f);
}

void BM_PlainCurl(benchmark::State &state) {
	Start();
	const std::string out = std::string(g_home) + "/plain.pk3";
	for (auto _ : state) {
		FILE *f = fopen(out.c_str(), "wb");
		CURL *easy = curl_easy_init();
		curl_easy_setopt(easy, CURLOPT_URL, g_url.c_str());
		curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteToFile);
		curl_easy_setopt(easy, CURLOPT_WRITEDATA, f);
		const CURLcode r = curl_easy_perform(easy);
		curl_easy_cleanup(easy);
		fclose(f);
		if (r != CURLE_OK || std::filesystem::file_size(out) != g_size)
			Fail("the plain transfer failed");
	}
	state.SetBytesProcessed((int64_t)(state.iterations() * g_size));
}
BENCHMARK(BM_PlainCurl)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	// The names carry their iteration count and timing: find each by its beginning.
	auto time = [&](const std::string &name) {
		for (const auto &entry : reporter.nsPerIter)
			if (entry.first.rfind(name + "/", 0) == 0)
				return entry.second;
		return 0.0;
	};
	const double engine = time("BM_EngineTransfer"), plain = time("BM_PlainCurl");
	if (engine > 0 && plain > 0)
		std::printf("\n%.1f MB archive: the engine's transfer %.0f ms, a plain libcurl transfer %.0f ms: the engine at "
		            "%.0f%% of the plain rate (goal: at least 80%%)\n",
		            g_size / 1048576.0, engine / 1e6, plain / 1e6, 100.0 * plain / engine);
	benchmark::Shutdown();
	if (g_handler.pid > 0) {
		close(g_handler.inFd);  // the handler ends with its input
		waitpid(g_handler.pid, nullptr, 0);
	}
	if (g_home[strlen(g_home) - 1] != 'X') {
		std::error_code ec;
		std::filesystem::remove_all(g_home, ec);
	}
	return 0;
}
