// The client program's sound end to end: "+map arena" with the recording renderer and SDL's
// disk audio driver, which writes what the device plays into a file in real time; the test
// reads that file. With the sample client game's own sounds left out: s_volume 0 silences a
// sound, a played sound is there at its full level on both sides, and the sample music plays
// at s_musicVolume. With them, in the native and the bytecode module: the music from the
// module's start, the marker's hum at its frequency and level, falling on the near side as
// the player walks away, and the hit at each of the marker's turns.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"
#include "server_process.h"

namespace {

constexpr int kRate = 22050;  // the device's rate (s_kHz 22), 16-bit stereo

struct AudioClient {
	std::string home = lftest::MakeTempDir("snd-e2e");
	std::string audio = home + "/audio.raw";
	lftest::ServerProcess process;
	explicit AudioClient(const std::vector<std::string> &settings)
	    : process(Args(settings, home), {"XDG_DATA_HOME=" + home, "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio},
	              "Lumenforge.client.x64") {}
	static std::vector<std::string> Args(const std::vector<std::string> &settings, const std::string &home) {
		std::vector<std::string> args = {"+set", "cl_renderer", "record", "+set", "record_file", home + "/record.log",
		                                 "+set", "net_port", std::to_string(lftest::FreeUdpPort()), "+set",
		                                 "com_skipTaviLogo", "1", "+set", "name", "Tester", "+set", "developer", "1"};
		args.insert(args.end(), settings.begin(), settings.end());
		args.insert(args.end(), {"+map", "arena"});
		return args;
	}
	// Waits until the game is active: the map load mutes the sound until the client game's
	// start registers the level's sounds, so by then it plays.
	void WaitActive() {
		ASSERT_TRUE(process.WaitFor("Going from CS_PRIMED to CS_ACTIVE for Tester\n", 60000)) << process.Output();
		ASSERT_TRUE(process.Contains("SDL audio driver is \"disk\".\n")) << process.Output();
	}
	// Runs console lines and waits until they ran.
	void Ask(const std::string &lines) {
		static int n;
		const std::string mark = "snd-e2e-mark-" + std::to_string(++n);
		const size_t from = process.OutputSize();
		process.Send(lines + "\necho " + mark + "\n");
		ASSERT_TRUE(process.WaitFor(mark + "\n", 30000, from)) << process.Output();
	}
	// The frames the device has played so far.
	long Frames() const {
		struct stat st;
		return stat(audio.c_str(), &st) == 0 ? (long)(st.st_size / 4) : 0;
	}
	// The frames [from, from + count) once the device has played them (the driver plays in
	// real time; the bound is generous).
	std::vector<short> Played(long from, long count) {
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		while (Frames() < from + count && std::chrono::steady_clock::now() < end)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polled: the driver signals nothing
		std::vector<short> values((size_t)count * 2);
		FILE *f = fopen(audio.c_str(), "rb");
		if (!f)
			return {};
		fseek(f, from * 4, SEEK_SET);
		const size_t got = fread(values.data(), 4, (size_t)count, f);
		fclose(f);
		values.resize(got * 2);
		return values;
	}
};

int Peak(const std::vector<short> &v, int side) {
	int peak = 0;
	for (size_t i = side; i < v.size(); i += 2)
		peak = std::max(peak, std::abs((int)v[i]));
	return peak;
}

double Rms(const std::vector<short> &v, int side) {
	double sum = 0;
	for (size_t i = side; i < v.size(); i += 2)
		sum += (double)v[i] * v[i];
	return std::sqrt(sum / (double)(v.size() / 2));
}

// The amplitude of the tone at hz on one side over frames [from, from + count) of v: the
// Fourier coefficient at hz, exact for a window of whole cycles.
double Tone(const std::vector<short> &v, int side, double hz, size_t from, size_t count) {
	double re = 0, im = 0;
	for (size_t n = 0; n < count; n++) {
		const double phase = 2 * M_PI * hz * (double)n / kRate;
		const double x = v[(from + n) * 2 + side];
		re += x * std::cos(phase);
		im -= x * std::sin(phase);
	}
	return 2 * std::hypot(re, im) / (double)count;
}

}  // namespace

TEST(SoundE2E, VolumeSoundsAndMusicOnTheDiskDriver) {
	AudioClient client({"+set", "s_volume", "1", "+set", "s_musicVolume", "0.25", "+set", "cg_sampleSound", "0"});
	ASSERT_NO_FATAL_FAILURE(client.WaitActive());

	// s_volume 0: the sound is silent.
	client.Ask("s_volume 0\nplay sound/feedback/hit.wav");
	long from = client.Frames();
	std::vector<short> played = client.Played(from, kRate);
	ASSERT_EQ(played.size(), (size_t)kRate * 2);
	EXPECT_EQ(Peak(played, 0), 0);
	EXPECT_EQ(Peak(played, 1), 0);

	// s_volume 1: the 0.6 full-scale hit at 127 of 256 on both sides, alike: 0.6 x 32767 x
	// 127 x 255 / 65536 = 9715 at its peak (9716 below zero, where the shifts round down).
	client.Ask("s_volume 1\nplay sound/feedback/hit.wav");
	from = client.Frames();
	played = client.Played(from, kRate);
	ASSERT_EQ(played.size(), (size_t)kRate * 2);
	EXPECT_GT(Peak(played, 0), 9400);
	EXPECT_LE(Peak(played, 0), 9716);
	for (size_t i = 0; i < played.size(); i += 2)
		ASSERT_EQ(played[i], played[i + 1]) << "frame " << i / 2;

	// The music: three tones of level 0.5 / 3 each (an RMS of 6689) at s_musicVolume 0.25.
	client.Ask("music music/intro.ogg music/loop.ogg");
	from = client.Frames();
	played = client.Played(from + kRate / 2, 2 * kRate);
	ASSERT_EQ(played.size(), (size_t)kRate * 4);
	for (int side : {0, 1}) {
		EXPECT_NEAR(Rms(played, side), 6689 * 0.25, 6689 * 0.25 * 0.1) << side;
	}
	client.Ask("stopMusic");
	EXPECT_EQ(client.process.Quit(), 0) << client.process.Output();
}

namespace {

// The marker moves along x from 32 to 158 and back to 32 in 3.2 s (64 server frames), so a
// window of 3.2 s holds each of its places once, and whole cycles of the 110 Hz hum.
constexpr long kMarkerCycle = kRate * 16 / 5;

class SampleGameSound : public testing::TestWithParam<int> {};

TEST_P(SampleGameSound, MusicHumAndHitsFromTheClientGame) {
	// A pure server (the listen server's default) never runs a native client game.
	AudioClient client({"+set", "sv_pure", "0", "+set", "vm_cgame", std::to_string(GetParam()), "+set",
	                    "cg_sampleLog", "1", "+set", "s_volume", "0", "+set", "s_musicVolume", "0.25"});
	ASSERT_NO_FATAL_FAILURE(client.WaitActive());
	client.Ask("vmInfo");
	EXPECT_TRUE(client.process.Contains(GetParam() == 0 ? "cgame : native\n" : "cgame : compiled on load\n"));

	// The music the module started at init, alone while s_volume 0 silences the sounds: the
	// three tones of level 0.5 / 3 each (an RMS of 6689) at s_musicVolume 0.25.
	long from = client.Frames();
	std::vector<short> played = client.Played(from + kRate / 2, kRate * 3 / 2);
	ASSERT_EQ(played.size(), (size_t)kRate * 3);
	for (int side : {0, 1}) {
		EXPECT_NEAR(Rms(played, side), 6689 * 0.25, 6689 * 0.25 * 0.1) << side;
	}

	// The hum (0.3 of full scale, 110 Hz) at the marker, seen from the spawn point (64 64 58,
	// facing along x) with the marker on the left at y 200: over its cycle the loop's
	// volumes average 116.8 left and 2.7 right of 127, 38.25 in the output per unit of volume.
	client.Ask("s_volume 1");
	from = client.Frames() + kRate / 2;  // past what was mixed ahead at s_volume 0
	const std::vector<short> near = client.Played(from, kMarkerCycle);
	ASSERT_EQ(near.size(), (size_t)kMarkerCycle * 2);
	const double nearLeft = Tone(near, 0, 110, 0, kMarkerCycle), nearRight = Tone(near, 1, 110, 0, kMarkerCycle);
	EXPECT_NEAR(nearLeft, 116.8 * 38.25, 116.8 * 38.25 * 0.08);
	EXPECT_NEAR(nearRight, 2.7 * 38.25, 40);
	// At its frequency: the tone 10 Hz beside it is not there.
	EXPECT_LT(Tone(near, 0, 100, 0, kMarkerCycle), nearLeft * 0.05);
	EXPECT_LT(Tone(near, 0, 120, 0, kMarkerCycle), nearLeft * 0.05);

	// Held forward, the player walks along x to the wall at 240: the marker falls behind on
	// the left, further away (96.4 left, 17.2 right).
	size_t at = client.process.OutputSize();
	client.Ask("+forward");
	ASSERT_TRUE(client.process.WaitFor("sample cgame: origin 240 64 32\n", 30000, at)) << client.process.Output();
	client.Ask("-forward");
	const long walked = client.Frames() + kRate / 2;
	const std::vector<short> far = client.Played(walked, kMarkerCycle);
	ASSERT_EQ(far.size(), (size_t)kMarkerCycle * 2);
	const double farLeft = Tone(far, 0, 110, 0, kMarkerCycle), farRight = Tone(far, 1, 110, 0, kMarkerCycle);
	EXPECT_NEAR(farLeft / nearLeft, 96.4 / 116.8, 0.03);
	EXPECT_NEAR(farRight, 17.2 * 38.25, 17.2 * 38.25 * 0.1);
	EXPECT_LT(farLeft + farRight, (nearLeft + nearRight) * 0.98) << "the whole level falls with the distance";

	// The hit (880 Hz, 0.6 of full scale, 0.12 s) on the marker at each turn: in 25 ms
	// blocks, at about twice the hum's level on the left; one in each of the marker's cycles
	// from the first window's start to the second's end.
	const std::vector<short> span = client.Played(from, walked + kMarkerCycle - from);
	constexpr size_t kBlock = kRate / 40;
	int hits = 0;
	size_t lastHit = 0;
	double loudest = 0;
	for (size_t b = 0; (b + 1) * kBlock <= span.size() / 2; b++) {
		const double level = Tone(span, 0, 880, b * kBlock, kBlock);
		loudest = std::max(loudest, level);
		if (level > nearLeft * 0.5) {
			if (hits == 0 || b * kBlock - lastHit > (size_t)kRate)
				hits++;
			lastHit = b * kBlock;
		}
	}
	const int turns = (int)((walked + kMarkerCycle - from) / kMarkerCycle);
	EXPECT_GE(hits, turns) << "loudest block at 880 Hz " << loudest;
	EXPECT_LE(hits, turns + 1);
	EXPECT_GT(loudest, nearLeft * 1.5);
	EXPECT_EQ(client.process.Quit(), 0) << client.process.Output();
}

INSTANTIATE_TEST_SUITE_P(Forms, SampleGameSound, testing::Values(0, 2),
                         [](const testing::TestParamInfo<int> &info) {
	                         return info.param == 0 ? "native" : "bytecode";
                         });

}  // namespace
