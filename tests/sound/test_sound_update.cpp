// The update cycle over the fake device with a scripted read position and the test's clock:
// the play position with the ring's wraps and the reset after some hours, updates that find
// the device where it was, the mix-ahead, retiring channels, the sound time of a video
// capture, raw samples in every format with their warnings, and the music streamer (an
// intro and its loop, pausing, refusals and files that yield nothing).
#include <functional>

#include "sound_run.h"

using sndtest::Command;
using sndtest::Contains;
using sndtest::Force;
using sndtest::MakeWav;

namespace {

class SoundUpdate : public sndtest::SoundRun {
protected:
	// The raw ring's pairs from frame from on.
	static std::vector<std::pair<int, int>> Raw(int from, int count) {
		std::vector<std::pair<int, int>> out;
		for (int t = from; t < from + count; t++) {
			const sndSamplePair_t &p = s_rawsamples[t % MAX_RAW_SAMPLES];
			out.emplace_back(p.left, p.right);
		}
		return out;
	}
	// Frames queued ahead of the play position.
	static int Queued() { return s_rawend - s_soundtime > 0 ? s_rawend - s_soundtime : 0; }
	std::string Printed(const std::function<void()> &f) {
		fstest::Capture capture;
		f();
		return lftest::Plain(capture.text());
	}
};

bool Recording() {
	return true;
}

}  // namespace

TEST_F(SoundUpdate, PlayPositionFromTheDevice) {
	Start();  // 16384 values, 8192 stereo frames
	MakeWav(Game() + "/sound/a.wav", "--frames 1000");
	const sfxHandle_t h = S_RegisterSound("sound/a.wav", false);
	struct Step {
		int position;  // in sample values
		int soundtime;
		bool mixes;
	} const steps[] = {
	    {0, 0, true},       {4000, 2000, true},    {16382, 8191, true}, {10, 8197, true},
	    {10, 8197, false},  {16000, 16192, true},  {0, 16384, true},
	};
	for (const Step &s : steps) {
		SCOPED_TRACE(s.position);
		const int locks = fakedma::locksTaken;
		fakedma::readPosition = s.position;
		S_Update(16);
		EXPECT_EQ(s_soundtime, s.soundtime);
		EXPECT_EQ(fakedma::locksTaken > locks, s.mixes);
		EXPECT_EQ(fakedma::lockDepth, 0);
	}

	// After some hours of frames the count starts over at the next wrap, and everything stops.
	S_StartLocalSound(h, 0);
	fakedma::readPosition = 8000;
	S_Update(16);
	ASSERT_NE(s_channels[95].thesfx, nullptr);
	s_paintedtime = 0x40000001;
	fakedma::readPosition = 100;
	S_Update(16);
	EXPECT_EQ(s_soundtime, 50);
	EXPECT_EQ(s_channels[95].thesfx, nullptr);
}

TEST_F(SoundUpdate, MixAhead) {
	struct Case {
		const char *what;
		int samples;
		int msec, elapsed;  // the frame time, and the clock since the last mix
		const char *mixAhead, *mixOffset;
		int end;  // the mix's end, from the play position
	} const cases[] = {
	    {"16 ms frames", 65536, 16, 16, "0.2", "0", 4410},
	    {"a 200 ms frame", 65536, 200, 200, "0.2", "0", 6615},
	    {"300 ms since the last mix", 65536, 16, 300, "0.2", "0", 9922},
	    {"s_mixAhead 0.5", 65536, 16, 16, "0.5", "0", 11025},
	    {"never more than the ring", 16384, 16, 16, "0.5", "0", 8192},
	    {"s_mixOffset", 65536, 16, 16, "0.2", "0.1", 2205 + 4410},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Force("s_mixAhead", c.mixAhead);
		Force("s_mixOffset", c.mixOffset);
		Start(2, 16, 0, c.samples);
		UpdateAt(100);
		fakedma::readPosition = 2 * 200;
		sndtest::now += c.elapsed;
		S_Update(c.msec);
		EXPECT_EQ(s_soundtime, 200);
		EXPECT_EQ(s_paintedtime - s_soundtime, c.end);  // the mix leaves the paint position at its end
	}
}

TEST_F(SoundUpdate, ChannelsStartAtTheNextMixAndRetire) {
	Start();
	const sfxHandle_t h = Sound("sound/a.wav", "--frames 100");
	Listen();
	UpdateAt(10);
	S_StartLocalSound(h, 0);
	EXPECT_EQ(s_channels[95].startSample, START_AT_NEXT_MIX);
	UpdateAt(50);
	EXPECT_EQ(s_channels[95].startSample, 50);
	UpdateAt(149);
	EXPECT_NE(s_channels[95].thesfx, nullptr);
	UpdateAt(150);
	EXPECT_EQ(s_channels[95].thesfx, nullptr);
	EXPECT_EQ(freelist, &s_channels[95]);  // back at the front of the free list
}

TEST_F(SoundUpdate, VideoCaptureSoundTime) {
	struct Case {
		int speed;
		const char *fps;
		std::vector<int> steps;
	} const cases[] = {
	    {44100, "60", {735, 735, 735, 735}},
	    {22050, "60", {367, 368, 367, 368}},
	    {22050, "1000", {22, 22, 22, 22}},
	    {11025, "25", {441, 441, 441}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.speed) + " at " + c.fps);
		Force("cl_aviFrameRate", c.fps);
		Start(2, 16, 0, 16384, c.speed);
		float remainder = 0;
		s_capture = {Recording, nullptr, &remainder};
		for (int step : c.steps) {
			const int before = s_soundtime;
			UpdateAt(0);
			EXPECT_EQ(s_soundtime - before, step);
		}
		s_capture = {};
	}
}

TEST_F(SoundUpdate, RawSamplesInEveryFormat) {
	struct Case {
		const char *what;
		int rate, width, channels;
		float volume;
		std::vector<int> input;  // values (bytes for width 1)
		std::vector<std::pair<int, int>> pairs;
	} const cases[] = {
	    {"16-bit stereo", 22050, 2, 2, 1.0f, {100, -100, 200, -200}, {{25600, -25600}, {51200, -51200}}},
	    {"16-bit mono at 11025: doubled", 11025, 2, 1, 1.0f, {100, 200},
	     {{25600, 25600}, {25600, 25600}, {51200, 51200}, {51200, 51200}}},
	    {"16-bit stereo at 44100: every second frame", 44100, 2, 2, 1.0f, {1, -1, 2, -2, 3, -3, 4, -4},
	     {{256, -256}, {768, -768}}},
	    {"8-bit stereo around 128", 22050, 1, 2, 1.0f, {138, 118}, {{655360, -655360}}},
	    {"8-bit mono", 22050, 1, 1, 1.0f, {0}, {{-8388608, -8388608}}},
	    {"half volume", 22050, 2, 2, 0.5f, {100, -100}, {{12800, -12800}}},
	    {"three channels: nothing", 22050, 2, 3, 1.0f, {1, 2, 3}, {}},
	    {"four-byte values: nothing", 22050, 4, 1, 1.0f, {0, 0, 0, 0}, {}},
	    {"rate 0: nothing", 0, 2, 2, 1.0f, {1, 2}, {}},
	};
	Start();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		std::vector<byte> data;
		for (int v : c.input) {
			if (c.width == 1) {
				data.push_back((byte)v);
			} else {
				data.push_back((byte)(v & 0xFF));
				data.push_back((byte)((v >> 8) & 0xFF));
			}
		}
		const int frames = (int)data.size() / (c.width * c.channels);
		const int from = s_rawend;
		S_RawSamples(frames, c.rate, c.width, c.channels, data.data(), c.volume);
		EXPECT_EQ(s_rawend - from, (int)c.pairs.size());
		EXPECT_EQ(Raw(from, (int)c.pairs.size()), c.pairs);
	}

	// Behind the play position the queue moves up to it; too far ahead it says so.
	UpdateAt(1000);
	const short pcm[2] = {1, 1};
	std::string text = Printed([&] { S_RawSamples(1, 22050, 2, 2, (const byte *)pcm, 1.0f); });
	EXPECT_TRUE(Contains(text, "S_RawSamples: resetting minimum: 11 < 1000\n")) << text;
	EXPECT_EQ(s_rawend, 1001);
	std::vector<short> block(2 * MAX_RAW_SAMPLES);
	text = Printed([&] { S_RawSamples(MAX_RAW_SAMPLES, 22050, 2, 2, (const byte *)block.data(), 1.0f); });
	EXPECT_TRUE(Contains(text, "S_RawSamples: overflowed 17385 > 1000\n")) << text;
}

TEST_F(SoundUpdate, MusicIntroThenItsLoop) {
	Force("s_musicVolume", "1");
	Start();
	// Ramps: left k, right -k for frame k.
	MakeWav(Game() + "/music/intro.wav", "--tone ramp --channels 2 --frames 3000");
	MakeWav(Game() + "/music/loop.wav", "--tone ramp --channels 2 --frames 2000");
	Command("music music/intro.wav music/loop.wav");
	EXPECT_TRUE(Contains(Command("soundInfo"), "Background file: music/loop.wav\n"));
	UpdateAt(0);
	// The ring is full: the intro, then the loop over and over with no gap.
	ASSERT_EQ(s_rawend - s_soundtime, MAX_RAW_SAMPLES);
	for (int t = 0; t < MAX_RAW_SAMPLES; t++) {
		const int k = t < 3000 ? t : (t - 3000) % 2000;
		ASSERT_EQ(Raw(t, 1)[0], std::make_pair(k * 256, -k * 256)) << t;
	}
	// It is mixed: frame 3001 is the loop's frame 1.
	EXPECT_EQ(Out(3001, 0), 1);
	EXPECT_EQ(Out(3001, 1), -1);

	// s_musicVolume 0 pauses the reading; raised again it goes on where the stream stood.
	Force("s_musicVolume", "0");
	UpdateAt(5000);
	EXPECT_EQ(s_rawend, MAX_RAW_SAMPLES);
	Force("s_musicVolume", "0.5");
	UpdateAt(5100);
	EXPECT_EQ(s_rawend, 5100 + MAX_RAW_SAMPLES);
	const int next = (MAX_RAW_SAMPLES - 3000) % 2000;
	EXPECT_EQ(Raw(MAX_RAW_SAMPLES, 1)[0], std::make_pair(next * 128, -next * 128));

	// One file plays and then repeats.
	Command("music music/loop.wav");
	EXPECT_TRUE(Contains(Command("soundInfo"), "Background file: music/loop.wav\n"));
	Command("stopMusic");
	EXPECT_EQ(s_backgroundStream, nullptr);
	EXPECT_EQ(s_rawend, 0);
}

TEST_F(SoundUpdate, MusicThatCannotPlay) {
	Force("s_musicVolume", "1");
	Start();
	MakeWav(Game() + "/music/mono.wav", "--tone ramp --rate 11025 --frames 100");
	MakeWav(Game() + "/music/short.wav", "--tone ramp --channels 2 --frames 100");
	MakeWav(Game() + "/music/empty.wav", "--channels 2 --frames 0");
	struct Case {
		const char *command;
		const char *message;
		bool plays;   // a stream is open after the command
		int queued;   // frames in the raw ring after one update
		bool stays;   // still open after the update
	} const cases[] = {
	    {"music music/none.wav", "Couldn't open music file: music/none.wav", false, 0, false},
	    {"music music/mono.wav", "Music file music/mono.wav is not 22k stereo", true, MAX_RAW_SAMPLES, true},
	    // A loop file that yields nothing ends the music at once, not after endless reopening.
	    {"music music/short.wav music/empty.wav", "Music file music/empty.wav holds no sound", true, 100, false},
	    {"music music/empty.wav", "Music file music/empty.wav holds no sound", true, 0, false},
	    {"music music/short.wav music/none.wav", "Couldn't open music file: music/none.wav", true, 100, false},
	};
	int frame = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.command);
		Command("stopMusic");
		std::string text = Command(c.command);
		EXPECT_EQ(s_backgroundStream != nullptr, c.plays);
		text += Printed([&] { UpdateAt(frame += 100); });
		EXPECT_TRUE(Contains(text, c.message)) << text;
		EXPECT_EQ(Queued(), c.queued);
		EXPECT_EQ(s_backgroundStream != nullptr, c.stays);
	}
	// The 11025 Hz mono file is converted: every frame twice, on both sides.
	Command("stopMusic");
	Command("music music/mono.wav");
	UpdateAt(frame += 100);
	EXPECT_EQ(Raw(s_soundtime + 10, 4),
	          (std::vector<std::pair<int, int>>{{5 * 256, 5 * 256}, {5 * 256, 5 * 256}, {6 * 256, 6 * 256},
	                                            {6 * 256, 6 * 256}}));
}

namespace {

// A codec of the test's own whose streams describe what no real reader delivers.
sndFormat_t g_format;
extern sndCodec_t odd_codec;
sndStream_t *OddOpen(const char *name) {
	sndStream_t *stream = (sndStream_t *)Z_Malloc(sizeof(sndStream_t));
	stream->codec = &odd_codec;
	stream->info = g_format;
	return stream;
}
int OddRead(sndStream_t *, int bytes, void *buffer) {
	memset(buffer, 1, (size_t)bytes);
	return bytes;
}
void OddClose(sndStream_t *stream) {
	Z_Free(stream);
}
sndCodec_t odd_codec = {"odd", nullptr, OddOpen, OddRead, OddClose, nullptr};

}  // namespace

TEST_F(SoundUpdate, MusicTheRawQueueCannotTakeIsRefused) {
	Force("s_musicVolume", "1");
	Start();
	S_CodecRegister(&odd_codec);
	struct Case {
		int rate, width, channels;
		bool plays;
	} const cases[] = {
	    {22050, 2, 3, false}, {22050, 3, 2, false}, {0, 2, 2, false}, {-5, 1, 1, false}, {22050, 1, 1, true},
	};
	int frame = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.width) + " x " + std::to_string(c.channels));
		Command("stopMusic");
		g_format = {c.rate, c.width, c.channels, 1000, 1000 * c.width * c.channels, 0};
		const std::string text = Command("music music/x.odd");
		EXPECT_TRUE(Contains(text, "Music file music/x.odd is not 22k stereo")) << text;
		EXPECT_EQ(s_backgroundStream != nullptr, c.plays);
		UpdateAt(frame += 100);
		EXPECT_EQ(Queued(), c.plays ? MAX_RAW_SAMPLES : 0);
	}
	Command("stopMusic");
}
