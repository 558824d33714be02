// The mixer over the fake device: levels and clipping in each output format, s_volume, the
// mute rules with the shadow ring, the test tone, where one-shot and looping sounds land on
// the time line (a loop shorter than a block, a start after the block's first frame, an
// evicted sound), the doppler path, and the hand-off to a video capture split at the ring's
// end.
#include <cmath>
#include <functional>

#include "sound_run.h"

using sndtest::Force;

namespace {

class SoundMix : public sndtest::SoundRun {
protected:
	// Five loops of the sound at the listener: one loop channel at 255 a side.
	void FullLoop(sfxHandle_t h, int firstEntity) {
		const vec3_t origin = {0, 0, 0};
		for (int e = firstEntity; e < firstEntity + 5; e++)
			S_AddLoopingSound(e, origin, origin, h);
	}
};

// The capture's view of the mix: the pieces handed over, in order.
std::vector<std::vector<byte>> g_pieces;
bool Recording() {
	return true;
}
void Write(const byte *data, int size) {
	g_pieces.emplace_back(data, data + size);
}

}  // namespace

TEST_F(SoundMix, LevelsAndClippingInEachFormat) {
	struct Case {
		const char *what;
		int channels, bits, isfloat;
		const char *volume;
		const char *scenario;  // local, spatial, loops, raw, none
		double left, right;    // frame 0 as stored
	} const cases[] = {
	    {"16-bit, the listener's own sound", 2, 16, 0, "1", "local", 16192, 16192},
	    {"16-bit, another entity at the listener", 2, 16, 0, "1", "spatial", 8032, 8032},
	    {"16-bit, two full channels clip", 2, 16, 0, "1", "loops", 32767, 32767},
	    {"16-bit, two full negative channels clip", 2, 16, 0, "1", "negative loops", -32768, -32768},
	    {"16-bit, half volume", 2, 16, 0, "0.5", "local", 8064, 8064},
	    {"16-bit, volume 0 silences effects", 2, 16, 0, "0", "local", 0, 0},
	    {"16-bit, volume 0 keeps raw samples", 2, 16, 0, "0", "raw", 1000, -1000},
	    {"16-bit mono", 1, 16, 0, "1", "spatial", 16192, 16192},
	    {"8-bit, silence", 2, 8, 0, "1", "none", 128, 128},
	    {"8-bit", 2, 8, 0, "1", "local", 191, 191},
	    {"8-bit clips", 2, 8, 0, "1", "loops", 255, 255},
	    {"8-bit clips below", 2, 8, 0, "1", "negative loops", 0, 0},
	    {"8-bit mono", 1, 8, 0, "1", "local", 191, 191},
	    {"float, silence", 2, 32, 1, "1", "none", 0.0, 0.0},
	    {"float", 2, 32, 1, "1", "local", 0.4941557, 0.4941557},
	    {"float stays within 1", 2, 32, 1, "1", "loops", 1.0, 1.0},
	    {"float stays within -1", 2, 32, 1, "1", "negative loops", -1.0, -1.0},
	    {"32-bit integers", 2, 32, 0, "1", "local", 16192.0 * 65536, 16192.0 * 65536},
	    {"32-bit integers clip", 2, 32, 0, "1", "negative loops", -2147483648.0, -2147483648.0},
	};
	for (const char *name : {"a", "b", "an", "bn"}) {
		const bool negative = name[1] == 'n';
		sndtest::MakeWav(Game() + "/sound/" + name + ".wav",
		                 std::string("--tone square --freq 0.001 --frames 2000 --level ") + (negative ? "-1" : "1"));
	}
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Force("s_volume", c.volume);
		Start(c.channels, c.bits, c.isfloat);
		const std::string scenario = c.scenario;
		const bool negative = scenario == "negative loops";
		const sfxHandle_t a = S_RegisterSound(negative ? "sound/an.wav" : "sound/a.wav", false);
		const sfxHandle_t b = S_RegisterSound(negative ? "sound/bn.wav" : "sound/b.wav", false);
		Listen();
		if (scenario == "local") {
			S_StartLocalSound(a, 0);
		} else if (scenario == "spatial") {
			const vec3_t origin = {0, 0, 0};
			S_StartSound(origin, 5, 0, a);
			Listen();
		} else if (scenario == "loops" || negative) {
			FullLoop(a, 1);
			FullLoop(b, 6);
			Listen();
			ASSERT_EQ(numLoopChannels, 2);
			EXPECT_EQ(loop_channels[0].leftvol, 255);
		} else if (scenario == "raw") {
			const short pcm[4] = {1000, -1000, 1000, -1000};
			S_RawSamples(2, 22050, 2, 2, (const byte *)pcm, 1.0f);
		}
		UpdateAt(0);
		const int right = c.channels == 2 ? 1 : 0;
		if (c.isfloat) {
			EXPECT_NEAR(Out(0, 0), c.left, 1e-6);
			EXPECT_NEAR(Out(1, right), c.right, 1e-6);
		} else {
			EXPECT_EQ(Out(0, 0), c.left);
			EXPECT_EQ(Out(1, right), c.right);
		}
		// A one-shot sound ends with its length; what follows is silence.
		if (scenario == "local" || scenario == "spatial")
			EXPECT_EQ(Out(2000, 0), c.bits == 8 ? 128 : 0);
	}
}

TEST_F(SoundMix, MuteRulesPaintTheShadowRing) {
	struct Case {
		bool active, minimized;
		const char *unfocused, *minimizedCvar;
		bool muted;
		int bits;
	} const cases[] = {
	    {true, false, "1", "1", false, 16},  {false, false, "1", "1", true, 16}, {false, false, "0", "1", false, 16},
	    {false, true, "0", "1", true, 16},   {false, true, "1", "0", false, 16}, {false, false, "1", "1", true, 8},
	};
	sndtest::MakeWav(Game() + "/sound/a.wav", "--tone square --freq 0.001 --frames 20000 --level 1");
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.active) + std::to_string(c.minimized) + c.unfocused + c.minimizedCvar +
		             std::to_string(c.bits));
		Force("s_muteWhenUnfocused", c.unfocused);
		Force("s_muteWhenMinimized", c.minimizedCvar);
		Start(2, c.bits);
		const double silence = c.bits == 8 ? 128 : 0, sound = c.bits == 8 ? 191 : 16192;
		const sfxHandle_t h = S_RegisterSound("sound/a.wav", false);
		Listen();
		UpdateAt(0);  // a mix while focused: both rings silent
		S_StartLocalSound(h, 0);
		gw_active = c.active;
		gw_minimized = c.minimized;
		UpdateAt(10);
		EXPECT_EQ(Out(10, 0, dma.buffer), c.muted ? silence : sound);
		EXPECT_EQ(Out(10, 0, dma_buffer2), c.muted ? sound : silence);

		// Focus again: leaving the silence starts both rings from it, then the ring takes the mix.
		gw_active = true;
		gw_minimized = false;
		memset(dma_buffer2, 0x55, 16);
		UpdateAt(100);
		EXPECT_EQ(Out(100, 0, dma.buffer), sound);
		EXPECT_EQ(Out(0, 0, dma_buffer2), c.muted ? silence : c.bits == 8 ? 0x55 : 0x5555);
	}
}

TEST_F(SoundMix, TestToneReplacesTheMix) {
	Force("s_testSound", "1");
	Start();
	const sfxHandle_t h = Sound("sound/a.wav", "--tone square --freq 0.001 --frames 1000 --level 1");
	Listen();
	S_StartLocalSound(h, 0);
	UpdateAt(0);
	const struct {
		int frame, value;
	} expected[] = {{0, 0}, {5, 9588}, {16, 19991}, {47, -19999}, {100, -10881}};
	for (const auto &e : expected) {
		EXPECT_EQ(Out(e.frame, 0), e.value) << e.frame;
		EXPECT_EQ(Out(e.frame, 1), e.value) << e.frame;
	}
}

TEST_F(SoundMix, SoundsOnTheTimeLine) {
	Start();
	// 16-bit ramps: the value of frame k is k, so each output frame tells which sound frame
	// it holds. At 127 x 255 a value k is stored as ((k x 32385) >> 8) >> 8.
	const sfxHandle_t shot = Sound("sound/shot.wav", "--tone ramp --frames 1000");
	const sfxHandle_t loop = Sound("sound/loop.wav", "--tone ramp --frames 300");
	Listen();

	// One-shot: its first frame at the mix start of the update after it was started.
	UpdateAt(100);
	S_StartLocalSound(shot, 0);
	UpdateAt(500);
	EXPECT_EQ(s_channels[95].startSample, 500);
	EXPECT_EQ(Out(499, 0), 0);
	EXPECT_EQ(Out(500 + 500, 0), 247);
	EXPECT_EQ(Out(500 + 999, 0), 493);
	EXPECT_EQ(Out(500 + 1000, 0), 0);

	// A start after the mix's first frame (the mix offset lowered meanwhile) plays from its
	// own first frame, never from before it.
	S_StopAllSounds();
	Force("s_mixOffset", "0.1");
	UpdateAt(600);
	S_StartLocalSound(shot, 0);
	UpdateAt(700);
	EXPECT_EQ(s_channels[95].startSample, 700 + 2205);
	Force("s_mixOffset", "0");
	memset(dma.buffer, 0x55, (size_t)dma.samples * 2);
	UpdateAt(800);
	EXPECT_EQ(Out(800, 0), 0);
	EXPECT_EQ(Out(2904, 0), 0);
	EXPECT_EQ(Out(2905 + 500, 0), 247);
	EXPECT_EQ(Out(2905 + 999, 0), 493);

	// An evicted sound is silent until its time is over.
	S_StopAllSounds();
	UpdateAt(1000);
	S_StartLocalSound(shot, 0);
	UpdateAt(1100);
	EXPECT_EQ(Out(1100 + 500, 0), 247);
	sndtest::now += 1000;
	s_knownSfx[loop].lastTimeUsed = sndtest::now;  // the shot goes first
	ASSERT_TRUE(S_FreeOldestSound());
	ASSERT_EQ(s_knownSfx[shot].soundData, nullptr);
	UpdateAt(1200);
	EXPECT_EQ(Out(1100 + 500, 0), 0);
	EXPECT_NE(s_channels[95].thesfx, nullptr);

	// A loop is at frame t mod its length at frame t, painted again and again within a block.
	S_StopAllSounds();
	const vec3_t origin = {0, 0, 0};
	S_AddRealLoopingSound(1, origin, origin, loop);
	Listen();
	const int start = 1234;
	UpdateAt(start);
	EXPECT_EQ(Out(start, 0), Out(300 * 5 + start % 300, 0));
	for (int t = start; t < start + 4410; t++) {
		if (t % 300 == 0)
			ASSERT_EQ(Out(t, 0), 0) << t;
		else
			ASSERT_GE(Out(t, 0), Out(t - 1, 0)) << t;  // rising within one pass of the ramp
		ASSERT_EQ(Out(t, 1), Out(t, 0)) << t;           // a mono sound at the listener
	}
	EXPECT_EQ(Out(1499, 0), 52);  // sound frame 299: ((299 x 45 x 255) >> 8) >> 8 for a real loop
}

TEST_F(SoundMix, DopplerPlaysFasterAveragingWhatItSkips) {
	Start();
	// Left k, right -k (the ramp's stereo form), 2000 frames.
	const sfxHandle_t h = Sound("sound/fly.wav", "--tone ramp --channels 2 --frames 2000");
	Listen();
	// At 10 units moving to 200 in a second: a doppler scale of exactly 4.
	const vec3_t origin = {10, 0, 0}, velocity = {190, 0, 0};
	S_AddLoopingSound(1, origin, velocity, h);
	ASSERT_TRUE(loopSounds[1].doppler);
	ASSERT_EQ(loopSounds[1].dopplerScale, 4.0f);
	Listen();
	ASSERT_EQ(numLoopChannels, 1);
	UpdateAt(0);
	// Output frame i averages source frames 4i .. 4i + 3: their mean is 4i + 1.5, at 63 x 255.
	for (int i : {1, 10, 100, 400}) {
		const double mean = 4 * i + 1.5;
		EXPECT_NEAR(Out(i, 0), mean * 63 * 255 / 65536, 1.0) << i;
		EXPECT_NEAR(Out(i, 1), -mean * 63 * 255 / 65536, 1.0) << i;
	}
}

TEST_F(SoundMix, CaptureTakesEachBlockSplitAtTheRingsEnd) {
	// 22050 / 60 frames of sound per video frame: a block of 367 or 368 frames per update,
	// which sooner or later runs past the ring's end.
	Force("cl_aviFrameRate", "60");
	Start();
	const sfxHandle_t h = Sound("sound/a.wav", "--tone ramp --channels 2 --frames 30000");
	Listen();
	S_StartLocalSound(h, 0);
	s_capture = {Recording, Write, nullptr};
	const int ringFrames = dma.samples / 2;
	bool split = false;
	for (int i = 0; i < 40 && !split; i++) {
		g_pieces.clear();
		const int from = s_paintedtime;
		UpdateAt(0);
		const int frames = s_paintedtime - from;
		size_t bytes = 0;
		for (const auto &p : g_pieces)
			bytes += p.size();
		ASSERT_EQ(bytes, (size_t)frames * 4) << i;
		const int pos = from % ringFrames;
		if (i == 0 || pos + frames <= ringFrames)
			continue;
		// Up to the ring's end, then the rest from its start.
		ASSERT_EQ(g_pieces.size(), 2u);
		ASSERT_EQ(g_pieces[0].size(), (size_t)(ringFrames - pos) * 4);
		EXPECT_EQ(memcmp(g_pieces[0].data(), dma.buffer + pos * 4, g_pieces[0].size()), 0);
		EXPECT_EQ(memcmp(g_pieces[1].data(), dma.buffer, g_pieces[1].size()), 0);
		split = true;
	}
	EXPECT_TRUE(split);

	// Muted, the device plays silence while the capture still records the sound.
	gw_active = false;
	g_pieces.clear();
	const int from = s_paintedtime;
	UpdateAt(0);
	ASSERT_EQ(g_pieces.size(), 1u);
	const int pos = from % ringFrames;
	EXPECT_EQ(memcmp(g_pieces[0].data(), dma_buffer2 + pos * 4, g_pieces[0].size()), 0);
	short value;
	memcpy(&value, g_pieces[0].data(), 2);
	EXPECT_GT(value, 0);
	EXPECT_EQ(Out(from, 0), 0);
	s_capture = {};
}
