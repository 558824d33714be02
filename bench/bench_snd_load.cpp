// Loading a sound into the sample memory: a 10 s 44.1 kHz stereo 16-bit WAV file read
// through the file system, its header walked and its frames stored in chunks at the device
// rate, against a plain copy of the same PCM bytes in memory measured in the same run.
// Counters: load_ms, copy_ms and x_copy = load / copy (goal: at most 3). The argument is the
// device rate: 44100 stores the frames as they are, 22050 keeps every second one and 48000
// resamples every frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_snd.h"
#include "sound/snd_local.h"

static std::vector<byte> g_pcm;  // the file's PCM bytes, for the reference copy

static void Setup(void) {
	static bool done;
	if (done)
		return;
	done = true;
	const std::string root = BenchSoundRoot();
	const std::string wav = root + "/base/sound/bench.wav";
	if (system(BenchMakeWav(wav, "--tone sine --freq 440 --rate 44100 --channels 2 --seconds 10").c_str()) != 0)
		abort();
	FILE *f = fopen(wav.c_str(), "rb");
	fseek(f, 0, SEEK_END);
	const long length = ftell(f);
	fseek(f, 44, SEEK_SET);  // the generator's header is 44 bytes
	g_pcm.resize((size_t)(length - 44));
	if (fread(g_pcm.data(), 1, g_pcm.size(), f) != g_pcm.size())
		abort();
	fclose(f);
	BenchStartSoundFS(root);
	S_CodecInit();
}

static void BM_SndLoad(benchmark::State &state) {
	Setup();
	dma.speed = (int)state.range(0);
	Cvar_Get("com_soundMegs", "8", 0);
	SND_setup();
	std::vector<byte> copy(g_pcm.size());
	static sfx_t record;
	double load = 0, plain = 0;
	for (auto _ : state) {
		record = {};
		Y_strncpyz(record.soundName, "sound/bench.wav", sizeof(record.soundName));
		int64_t t0 = Sys_Microseconds();
		S_memoryLoad(&record);
		load += (double)(Sys_Microseconds() - t0);
		if (record.defaultSound)
			state.SkipWithError("the sound did not load");
		for (sndChunk_t *c = record.soundData; c;) {
			sndChunk_t *next = c->next;
			SND_free(c);
			c = next;
		}

		t0 = Sys_Microseconds();
		memcpy(copy.data(), g_pcm.data(), g_pcm.size());
		benchmark::DoNotOptimize(copy.data());
		benchmark::ClobberMemory();
		plain += (double)(Sys_Microseconds() - t0);
	}
	const double n = (double)state.iterations();
	state.counters["load_ms"] = load / n / 1000.0;
	state.counters["copy_ms"] = plain / n / 1000.0;
	state.counters["x_copy"] = plain > 0 ? load / plain : 0;
}
BENCHMARK(BM_SndLoad)->Arg(44100)->Arg(22050)->Arg(48000)->Iterations(200)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
