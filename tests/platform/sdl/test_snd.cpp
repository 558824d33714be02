// The audio device on SDL's disk driver: what is requested and granted, the ring sizes,
// the callback's copy with wrap-around (called directly under the device lock, and for
// real into the disk file), a ring smaller than one device buffer, and silence while the
// device is stopped.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sdl_fixture.h"
#include "sound/snd_device.h"

using sdltest::Force;

namespace {

// Where the first request of chunk bytes that was not all silence starts in the disk file.
size_t FirstPlayed(const std::vector<unsigned char> &file, size_t chunk) {
	const size_t whole = file.size() - file.size() % chunk;
	size_t start = 0;
	while (start < whole && std::all_of(file.begin() + (long)start, file.begin() + (long)(start + chunk),
	                                    [](unsigned char b) { return b == 0; }))
		start += chunk;
	return start;
}

class AudioTest : public ::testing::Test {
protected:
	void SetUp() override {
		sdltest::InitEngine();
		S_RegisterKHz();
		file_ = std::filesystem::temp_directory_path() /
		        ("lf_audio_" + std::to_string(getpid()) + "_" +
		         ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw");
		setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
		setenv("SDL_DISKAUDIODELAY", "1", 1);  // no need to play in real time
		for (const char *name : {"s_sdlBits", "s_sdlChannels", "s_sdlDevSamps", "s_sdlMixSamps"})
			if (Cvar_FindVar(name))
				Cvar_ForceReset(name);
		Force("s_kHz", "22");
	}
	void TearDown() override {
		SNDDMA_Shutdown();
		std::filesystem::remove(file_);
	}
	// Waits for the disk file to hold at least bytes; false after a generous bound.
	bool WaitForFile(uintmax_t bytes) {
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		std::error_code ec;
		while (std::filesystem::file_size(file_, ec) < bytes || ec) {
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			std::this_thread::yield();
		}
		return true;
	}
	// Waits for the disk file to hold at least bytes past the silent requests the device
	// made before the test painted (how many depends on how the threads were scheduled).
	bool WaitForPlayed(size_t chunk, size_t bytes) {
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		for (;;) {
			if (WaitForFile(bytes)) {
				const std::vector<unsigned char> file = ReadFile();
				if (PlayedBytes(file, chunk) >= bytes)
					return true;
			}
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			std::this_thread::yield();
		}
	}
	static size_t PlayedBytes(const std::vector<unsigned char> &file, size_t chunk) {
		return file.size() - file.size() % chunk - FirstPlayed(file, chunk);
	}
	std::vector<unsigned char> ReadFile() {
		std::ifstream in(file_, std::ios::binary);
		return {std::istreambuf_iterator<char>(in), {}};
	}
	// Fills the 16-bit ring with a ramp: sample k holds k + 1, so every position differs.
	static void FillRamp() {
		SNDDMA_BeginPainting();
		for (int k = 0; k < dma.samples; k++) {
			dma.buffer[2 * k] = (unsigned char)((k + 1) & 0xFF);
			dma.buffer[2 * k + 1] = (unsigned char)((k + 1) >> 8);
		}
		SNDDMA_Submit();
	}
	std::filesystem::path file_;
};

}  // namespace

TEST(AudioRing, SizesInSamples) {
	struct Case {
		int mix, frames, channels, samples;
	} cases[] = {
	    {0, 512, 2, 16384},      // ten device buffers: 10240 rounded up
	    {0, 1024, 2, 32768},
	    {0, 256, 1, 4096},
	    {5000, 512, 2, 8192},
	    {5000, 512, 1, 8192},
	    {3, 512, 2, 2},          // cut to whole frames
	    {3, 512, 1, 4},
	    {2, 512, 2, 2},
	    {1, 512, 1, 1},
	    {1, 512, 2, 1},
	    {-7, 512, 2, 1},
	    {1 << 24, 512, 2, 1 << 24},
	    {2000000000, 512, 2, 1 << 24},  // no range on the cvar: the ring stops somewhere
	};
	for (const Case &c : cases)
		EXPECT_EQ(SNDDMA_RingSamples(c.mix, c.frames, c.channels), c.samples)
		    << c.mix << " " << c.frames << " " << c.channels;
}

TEST_F(AudioTest, DefaultRequestIsGrantedAndReported) {
	lftest::PrintCapture capture;
	ASSERT_TRUE(SNDDMA_Init());
	EXPECT_TRUE(SNDDMA_Init());  // already running
	EXPECT_EQ(dma.speed, 22050);
	EXPECT_EQ(dma.channels, 2);
	EXPECT_EQ(dma.samplebits, 16);
	EXPECT_EQ(dma.isfloat, 0);
	EXPECT_EQ(dma.samples, 16384);
	EXPECT_EQ(dma.fullsamples, 8192);
	EXPECT_EQ(dma.submission_chunk, 1);
	ASSERT_NE(dma.buffer, nullptr);
	const std::string text = lftest::Plain(capture.text());
	EXPECT_NE(text.find("SDL_Init( SDL_INIT_AUDIO )... OK\nSDL audio driver is \"disk\".\n"), std::string::npos);
	EXPECT_NE(text.find("SDL_AudioSpec:\n  Format:   AUDIO_S16LSB\n  Freq:     22050\n  Samples:  512\n"
	                    "  Channels: 2\n"),
	          std::string::npos)
	    << text;
	EXPECT_NE(text.find("SDL audio initialized.\n"), std::string::npos);
}

TEST_F(AudioTest, RatesAndFormatsFromTheCvars) {
	struct Case {
		const char *khz, *bits, *channels;
		int speed, samplebits, frames;
		const char *format;
	} cases[] = {
	    {"11", "16", "1", 11025, 16, 256, "AUDIO_S16LSB"},
	    {"44", "8", "2", 44100, 8, 1024, "AUDIO_U8"},
	    {"48", "16", "2", 48000, 16, 2048, "AUDIO_S16LSB"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.khz);
		Force("s_kHz", c.khz);
		Force("s_sdlBits", c.bits);
		Force("s_sdlChannels", c.channels);
		lftest::PrintCapture capture;
		ASSERT_TRUE(SNDDMA_Init());
		EXPECT_EQ(dma.speed, c.speed);
		EXPECT_EQ(dma.samplebits, c.samplebits);
		EXPECT_EQ(dma.channels, atoi(c.channels));
		EXPECT_EQ(dma.samples, SNDDMA_RingSamples(0, c.frames, dma.channels));
		EXPECT_NE(capture.text().find(std::string("  Format:   ") + c.format + "\n"), std::string::npos);
		SNDDMA_Shutdown();
	}
}

TEST_F(AudioTest, CallbackCopiesFromItsPositionAndWraps) {
	Force("s_sdlMixSamps", "64");  // 64 samples of 16 bits: a 128-byte ring
	ASSERT_TRUE(SNDDMA_Init());
	ASSERT_EQ(dma.samples, 64);
	FillRamp();
	// Under the lock the audio thread stands still, so the position is ours to follow.
	SNDDMA_BeginPainting();
	for (int request : {40, 100, 300, 128}) {
		SCOPED_TRACE(request);
		const int start = SNDDMA_GetDMAPos() * 2;
		std::vector<unsigned char> out(request);
		SNDDMA_AudioCallback(nullptr, out.data(), request);
		for (int i = 0; i < request; i++)
			ASSERT_EQ(out[i], dma.buffer[(start + i) % 128]) << "byte " << i;
		EXPECT_EQ(SNDDMA_GetDMAPos(), (start + request) % 128 / 2);
	}
	SNDDMA_Submit();

	// Stopped, the device plays silence.
	SNDDMA_Shutdown();
	std::vector<unsigned char> out(64, 0xAA);
	SNDDMA_AudioCallback(nullptr, out.data(), 64);
	EXPECT_EQ(out, std::vector<unsigned char>(64, 0));
}

// Checks that the file, after the silent device buffers played before the ring was
// filled, plays the ring round and round from some place in it. Only whole device buffers
// are looked at: the audio thread may be writing the last one.
static void ExpectRingRepeated(const std::vector<unsigned char> &file, const unsigned char *ring, int ringBytes,
                               size_t chunk, size_t atLeast) {
	const size_t whole = file.size() - file.size() % chunk;
	const size_t start = FirstPlayed(file, chunk);
	ASSERT_GE(whole - start, atLeast);
	// The ring's positions all differ, so its first few bytes fix the place.
	int offset = -1;
	for (int o = 0; o < ringBytes && offset < 0; o++) {
		bool match = true;
		for (int j = 0; j < 8 && match; j++)
			match = ring[(o + j) % ringBytes] == file[start + (size_t)j];
		if (match)
			offset = o;
	}
	ASSERT_GE(offset, 0);
	for (size_t j = start; j < whole; j++)
		ASSERT_EQ(file[j], ring[(offset + (j - start)) % (size_t)ringBytes]) << "file byte " << j;
}

TEST_F(AudioTest, DiskFilePlaysTheRingByteForByte) {
	// A 2048-byte ring read 1200 bytes at a time: most requests wrap in the middle.
	Force("s_sdlMixSamps", "1000");
	Force("s_sdlDevSamps", "300");
	lftest::PrintCapture capture;
	ASSERT_TRUE(SNDDMA_Init());
	ASSERT_NE(capture.text().find("  Samples:  300\n"), std::string::npos);
	ASSERT_EQ(dma.samples, 1024);
	FillRamp();
	const size_t wanted = 8 * 2048;
	ASSERT_TRUE(WaitForPlayed(1200, wanted));
	SNDDMA_BeginPainting();  // the audio thread stops writing while we read
	const std::vector<unsigned char> file = ReadFile();
	std::vector<unsigned char> ring(dma.buffer, dma.buffer + 2048);
	SNDDMA_Submit();
	ExpectRingRepeated(file, ring.data(), 2048, 1200, wanted);
}

TEST_F(AudioTest, RingSmallerThanOneDeviceBuffer) {
	Force("s_sdlMixSamps", "3");  // stereo: 2 samples, 4 bytes, against 2048-byte requests
	ASSERT_TRUE(SNDDMA_Init());
	ASSERT_EQ(dma.samples, 2);
	ASSERT_EQ(dma.fullsamples, 1);
	SNDDMA_BeginPainting();
	const unsigned char frame[4] = {0x11, 0x22, 0x33, 0x44};
	memcpy(dma.buffer, frame, 4);
	SNDDMA_Submit();
	ASSERT_TRUE(WaitForPlayed(2048, 4 * 2048));
	SNDDMA_BeginPainting();
	const std::vector<unsigned char> file = ReadFile();
	SNDDMA_Submit();
	ExpectRingRepeated(file, frame, 4, 2048, 4 * 2048);
	EXPECT_EQ(SNDDMA_GetDMAPos() % 2, 0);
}
