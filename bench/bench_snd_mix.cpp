// Mixing one second of 44.1 kHz stereo from 64 channels through S_PaintChannels: 48 one-shot
// sounds placed around the listener and 16 looping sounds, one of them moving fast enough
// for doppler, into a 16-bit stereo ring. The reference, measured in the same run, is a
// plain integer multiply-add of the same samples with the same volumes into a block buffer
// of the same size. Counters: mix_ms and plain_ms per second of audio, x_plain = mix / plain
// (goal: at most 2) and core_pct = the share of one core the mix takes (goal: under 1).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_snd.h"
#include "sound/snd_local.h"
#include "tests/sound/fake_device.h"

constexpr int kRate = 44100;
constexpr int kOneShots = 48, kLoops = 16;

static void Setup(void) {
	static bool done;
	if (done)
		return;
	done = true;
	const std::string root = BenchSoundRoot();
	// A 1.5 s shot and 16 loops of 0.3 s to 0.6 s (distinct sounds, so none merge).
	std::string cmd = BenchMakeWav(root + "/base/sound/shot.wav", "--tone noise --rate 44100 --seconds 1.5");
	for (int i = 0; i < kLoops; i++)
		cmd += " && " + BenchMakeWav(root + "/base/sound/loop" + std::to_string(i) + ".wav",
		                             "--tone sine --freq " + std::to_string(100 + 37 * i) +
		                                 " --rate 44100 --seconds " + std::to_string(0.3 + 0.02 * i));
	if (system(cmd.c_str()) != 0)
		abort();
	BenchStartSoundFS(root);

	fakedma::device.speed = kRate;
	fakedma::device.samples = 65536;
	S_Init();
	S_BeginRegistration();
	if (!s_soundStarted)
		abort();

	const vec3_t listener = {0, 0, 0};
	vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	S_UpdateEntityPosition(0, listener);
	const sfxHandle_t shot = S_RegisterSound("sound/shot.wav", false);
	for (int i = 0; i < kOneShots; i++) {
		const vec3_t at = {(float)(i * 23 % 500) - 250, (float)(i * 41 % 600) - 300, 0};
		S_StartSound(at, 1 + i, 0, shot);
	}
	for (int i = 0; i < kLoops; i++) {
		const sfxHandle_t h = S_RegisterSound(("sound/loop" + std::to_string(i) + ".wav").c_str(), false);
		const vec3_t at = {(float)(40 * i), 100, 0};
		const vec3_t still = {0, 0, 0}, fast = {0, 1125, 0};  // a doppler scale of 1.5
		S_AddLoopingSound(100 + i, at, i == 0 ? fast : still, h);
	}
	S_Respatialize(0, listener, axis, 0);
	if (numLoopChannels != kLoops || !loop_channels[0].doppler)
		abort();
}

// The channels' sources as flat arrays of one second (a loop repeated) with their volumes:
// what a plain loop would mix.
struct PlainSource {
	std::vector<short> values;
	int leftFactor, rightFactor;
};

static std::vector<PlainSource> PlainSources(void) {
	std::vector<PlainSource> sources;
	auto add = [&](const sndChannel_t &ch) {
		PlainSource s;
		while (s.values.size() < (size_t)kRate)
			for (const sndChunk_t *c = ch.thesfx->soundData; c; c = c->next)
				s.values.insert(s.values.end(), c->sndChunk, c->sndChunk + c->size);
		s.leftFactor = ch.leftvol * snd_vol;
		s.rightFactor = ch.rightvol * snd_vol;
		sources.push_back(std::move(s));
	};
	for (const sndChannel_t &ch : s_channels)
		if (ch.thesfx)
			add(ch);
	for (int i = 0; i < numLoopChannels; i++)
		add(loop_channels[i]);
	return sources;
}

static void BM_SndMix(benchmark::State &state) {
	Setup();
	snd_vol = (int)(255 * s_volume->value);
	const std::vector<PlainSource> sources = PlainSources();
	if (sources.size() != kOneShots + kLoops)
		state.SkipWithError("not 64 channels");
	static sndSamplePair_t block[PAINTBUFFER_SIZE];
	double mix = 0, plain = 0;
	for (auto _ : state) {
		for (sndChannel_t &ch : s_channels)
			if (ch.thesfx)
				ch.startSample = 0;
		s_paintedtime = 0;
		s_rawend = 0;
		int64_t t0 = Sys_Microseconds();
		S_PaintChannels(kRate);
		mix += (double)(Sys_Microseconds() - t0);

		t0 = Sys_Microseconds();
		for (int from = 0; from < kRate; from += PAINTBUFFER_SIZE) {
			const int n = kRate - from < PAINTBUFFER_SIZE ? kRate - from : PAINTBUFFER_SIZE;
			memset(block, 0, sizeof(block[0]) * (size_t)n);
			for (const PlainSource &s : sources) {
				const short *src = s.values.data() + from;
				for (int k = 0; k < n; k++) {
					const int v = src[k];
					block[k].left += (v * s.leftFactor) >> 8;
					block[k].right += (v * s.rightFactor) >> 8;
				}
			}
			benchmark::DoNotOptimize(block);
		}
		benchmark::ClobberMemory();
		plain += (double)(Sys_Microseconds() - t0);
	}
	const double n = (double)state.iterations();
	state.counters["mix_ms"] = mix / n / 1000.0;
	state.counters["plain_ms"] = plain / n / 1000.0;
	state.counters["x_plain"] = plain > 0 ? mix / plain : 0;
	state.counters["core_pct"] = mix / n / 1000.0 / 10.0;  // of 1000 ms of audio, in percent
}
BENCHMARK(BM_SndMix)->Iterations(100)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
