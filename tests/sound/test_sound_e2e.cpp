// The client program's sound end to end: "+map arena" with the recording renderer and SDL's
// disk audio driver, which writes what the device plays into a file in real time; the test
// reads that file. s_volume 0 silences a sound, a played sound is there at its full level on
// both sides, and the sample music plays at s_musicVolume.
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
	AudioClient()
	    : process({"+set", "cl_renderer", "record", "+set", "record_file", home + "/record.log", "+set", "net_port",
	               std::to_string(lftest::FreeUdpPort()), "+set", "com_skipTaviLogo", "1", "+set", "name", "Tester",
	               "+set", "developer", "1", "+set", "s_volume", "1", "+set", "s_musicVolume", "0.25", "+map", "arena"},
	              {"XDG_DATA_HOME=" + home, "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio},
	              "Lumenforge.client.x64") {}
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

}  // namespace

TEST(SoundE2E, VolumeSoundsAndMusicOnTheDiskDriver) {
	AudioClient client;
	// The map load mutes the sound until the client game's start registers the level's
	// sounds; by the time the game is active it plays.
	ASSERT_TRUE(client.process.WaitFor("Going from CS_PRIMED to CS_ACTIVE for Tester\n", 60000))
	    << client.process.Output();
	ASSERT_TRUE(client.process.Contains("SDL audio driver is \"disk\".\n")) << client.process.Output();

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
