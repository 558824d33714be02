// The cinematic player in the test's own process, on a clock the test moves: videos from
// tools/make_cinematic.py played full screen by the `cinematic` command (every frame the
// recording renderer is given equals the generator's, through every code type, motion at
// the frame edges, packets and both sound forms), the damaged copies (each ends the video
// with a warning, and never reads or writes outside the decoder's buffers, which the asan
// build checks), looping, holding, the skip key and nextmap, the handles (shared names,
// none free, shader videos over a pause, the renderer's texture limit) and the codec's
// colour, codebook and resampling rules. End to end, the client program plays a video full
// screen with its sound on SDL's disk driver.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cin_fixture.h"
#include "client/cl_cin.h"
#include "client_fixture.h"
#include "client_program.h"

namespace {

int g_now;
int TestClock() {
	return g_now;
}

class Cinematic : public testing::Test {
protected:
	void SetUp() override {
		cltest::StartClientEngine();
		CL_Disconnect(false);
		cltest::PumpClient();
		cin_clock = TestClock;
		g_now = 100000;
		cltest::ClearRendererLog();
	}
	void TearDown() override {
		SCR_StopCinematic();
		CIN_CloseAllVideos();
		cin_clock = nullptr;
		cls.state = CA_DISCONNECTED;
		Cvar_Set("nextmap", "");
	}
	cintest::Video Make(const std::string &name, const std::string &options, int w = 64, int h = 32) {
		return cintest::MakeVideo(cltest::HomePath() + "/base", name, options, w, h);
	}
	// One client frame, the player's clock 34 ms on: one video frame each, for up to 49
	// frames from a video's start.
	void Frame() {
		g_now += 34;
		cltest::PumpClient(34);
	}
	// Client frames until the cinematic state ends (at most max).
	int RunToEnd(int max = 400) {
		int n = 0;
		while (cls.state == CA_CINEMATIC && n < max) {
			Frame();
			n++;
		}
		return n;
	}
};

TEST_F(Cinematic, FullScreenVideosShowEveryFrameTheGeneratorWrote) {
	struct Case {
		const char *options;
		int width, height;
	} const cases[] = {
	    {"--frames 12", 64, 32},
	    {"--frames 6 --packet", 64, 32},                // a packet of codebook, sound and picture
	    {"--frames 6 --sound stereo", 64, 32},
	    {"--frames 6 --sound none", 64, 32},
	    {"--frames 6", 128, 32},                        // four times as wide as high: motion doubled
	    {"--frames 6 --seed 7", 60, 28},                // edges outside whole 8x8 blocks stay black
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.options);
		const cintest::Video v = Make("test.roq", c.options, c.width, c.height);
		ASSERT_FALSE(v.frames.empty());
		cltest::ClearRendererLog();
		cltest::Exec("cinematic test.roq");
		EXPECT_EQ(cls.state, CA_CINEMATIC);
		const int frames = RunToEnd();
		EXPECT_EQ(cls.state, CA_DISCONNECTED);
		EXPECT_LE(frames, (int)v.frames.size() + 4);
		const std::string log = cltest::RendererLog();
		EXPECT_EQ(cintest::DrawnFrames(log), v.frames);
		const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
		EXPECT_NE(log.find("DrawStretchRaw 0 0 640 480 " + size + " "), std::string::npos) << log.substr(0, 400);
	}
	// At the video's own aspect on a biased screen: the window is filled black first, then
	// the picture goes to the scaled rectangle.
	const float scale = cls.scale, biasX = cls.biasX, biasY = cls.biasY;
	cls.scale = 0.75f;
	cls.biasX = 80;
	cls.biasY = 0;
	cltest::ClearRendererLog();
	cltest::Exec("cinematic test.roq");
	Frame();
	cls.scale = scale;
	cls.biasX = biasX;
	cls.biasY = biasY;
	const std::string log = cltest::RendererLog();
	EXPECT_NE(log.find("SetColor 0 0 0 1\nDrawStretchPic 0 0 640 480 0 0 0 0 "), std::string::npos) << log;
	EXPECT_NE(log.find("DrawStretchRaw 80 0 480 360 60x28 "), std::string::npos) << log;
}

TEST_F(Cinematic, DamagedFilesEndTheVideoWithAWarning) {
	struct Case {
		const char *damage;
		const char *warning;  // "" for a plain end of the file
		size_t frames;        // frames shown before the damage
	} const cases[] = {
	    {"wide", "a video of 1024 x 32 is refused", 0},
	    {"huge", "a video of 4096 x 4096 is refused", 0},
	    {"oversize", "chunk larger than 65536 bytes", 1},
	    {"codebook", "codebook larger than its chunk", 0},
	    {"codes", "picture codes run past their chunk", 1},
	    {"short", "", 1},
	    {"unknown", "unknown chunk 0x1077", 1},
	    {"packet", "packet holds fewer chunks than it counts", 1},
	    {"nested", "packet inside a packet", 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.damage);
		const cintest::Video good = Make("damaged.roq", "--frames 4");
		Make("damaged.roq", std::string("--frames 4 --damage ") + c.damage);
		cltest::ClearRendererLog();
		lftest::PrintCapture capture;
		const bool raised = LF_RAISES_ERROR({
			cltest::Exec("cinematic damaged.roq");
			RunToEnd();
		});
		EXPECT_FALSE(raised);
		EXPECT_EQ(cls.state, CA_DISCONNECTED);
		const std::string out = capture.text();
		if (c.warning[0])
			EXPECT_NE(out.find(std::string("Cinematic video/damaged.roq: ") + c.warning), std::string::npos) << out;
		const std::vector<std::string> drawn = cintest::DrawnFrames(cltest::RendererLog());
		EXPECT_EQ(drawn, std::vector<std::string>(good.frames.begin(), good.frames.begin() + (long)c.frames));
	}
	// Not a video at all: nothing starts.
	Make("damaged.roq", "--damage noid");
	cltest::Exec("cinematic damaged.roq");
	EXPECT_EQ(cls.state, CA_DISCONNECTED);
	cltest::Exec("cinematic no-such-file.roq");
	EXPECT_EQ(cls.state, CA_DISCONNECTED);
}

TEST_F(Cinematic, LoopingHoldingTheSkipKeyAndNextmap) {
	const cintest::Video v = Make("end.roq", "--frames 4");
	Make("loop.roq", "--frames 4");

	// A second argument of 2 loops: the frames come round again.
	cltest::Exec("cinematic loop.roq 2");
	for (int i = 0; i < 14; i++)
		Frame();
	EXPECT_EQ(cls.state, CA_CINEMATIC);
	std::vector<std::string> drawn = cintest::DrawnFrames(cltest::RendererLog());
	ASSERT_GE(drawn.size(), 9u);
	EXPECT_EQ(std::vector<std::string>(drawn.begin(), drawn.begin() + 4), v.frames);
	EXPECT_EQ(std::vector<std::string>(drawn.begin() + 4, drawn.begin() + 8), v.frames);
	// Any key skips it; nextdemo is cleared so that no demo follows.
	Cvar_Set("nextdemo", "echo next");
	CL_KeyEvent('a', true, 0);
	CL_KeyEvent('a', false, 0);
	EXPECT_EQ(cls.state, CA_DISCONNECTED);
	EXPECT_STREQ(Cvar_VariableString("nextdemo"), "");

	// end.roq holds its last frame: the state stays, the frame is drawn again unchanged.
	cltest::ClearRendererLog();
	cltest::Exec("cinematic end.roq");
	for (int i = 0; i < 20; i++)
		Frame();
	EXPECT_EQ(cls.state, CA_CINEMATIC);
	const std::string log = cltest::RendererLog();
	EXPECT_EQ(cintest::DrawnFrames(log), v.frames);
	EXPECT_NE(log.rfind("0 fnv=" + v.frames.back()), std::string::npos);
	SCR_StopCinematic();
	EXPECT_EQ(cls.state, CA_DISCONNECTED);

	// The end of a full-screen video runs a pending nextmap, once.
	Cvar_Set("nextmap", "set cin_test_ended 1");
	Cvar_Set("cin_test_ended", "0");
	cltest::Exec("cinematic loop.roq");
	RunToEnd();
	Cbuf_Execute();
	EXPECT_EQ(Cvar_VariableIntegerValue("cin_test_ended"), 1);
	EXPECT_STREQ(Cvar_VariableString("nextmap"), "");
}

TEST_F(Cinematic, HandlesSharedNamesNoneFreeAndShaderVideosOverAPause) {
	const cintest::Video v = Make("wall.roq", "--frames 30");
	Make("other.roq", "--frames 4");
	const int wall = CIN_PlayCinematic("wall.roq", 0, 0, 64, 64, 16);
	ASSERT_GE(wall, 0);
	EXPECT_EQ(CIN_PlayCinematic("wall.roq", 0, 0, 64, 64, 16), wall);
	EXPECT_EQ(CIN_PlayCinematic("video/wall.roq", 0, 0, 64, 64, 16), wall);
	EXPECT_EQ(CIN_PlayCinematic("missing.roq", 0, 0, 64, 64, 16), -1);

	// Shown on a surface: decoded as time passes, each new frame uploaded once.
	auto run = [&](int frames) {
		for (int i = 0; i < frames; i++) {
			g_now += 34;
			EXPECT_EQ(CIN_RunCinematic(wall), 1);
			CIN_UploadCinematic(wall);
		}
	};
	run(5);
	// Five seconds unseen: it resumes where it was instead of jumping 150 frames on.
	g_now += 5000;
	run(5);
	const std::vector<std::string> uploaded = cintest::DrawnFrames(cltest::RendererLog(), "UploadCinematic");
	ASSERT_GE(uploaded.size(), 6u);  // a jump of 150 frames would have ended the video
	EXPECT_EQ(uploaded, std::vector<std::string>(v.frames.begin(), v.frames.begin() + (long)uploaded.size()));

	// Running another handle takes the decoder: the wall video starts again from its start.
	const int other = CIN_PlayCinematic("other.roq", 0, 0, 64, 64, 16);
	ASSERT_GE(other, 0);
	EXPECT_NE(other, wall);
	cltest::ClearRendererLog();
	run(4);
	const std::vector<std::string> again = cintest::DrawnFrames(cltest::RendererLog(), "UploadCinematic");
	ASSERT_FALSE(again.empty());
	EXPECT_EQ(again.front(), v.frames[0]);

	// A full-screen video never shares a handle; sixteen in use leave none free.
	int last = other;
	for (int i = 0; i < 14; i++) {
		const int h = CIN_PlayCinematic("other.roq", 0, 0, 64, 64, 1);
		EXPECT_GT(h, last);
		last = h;
	}
	EXPECT_TRUE(LF_RAISES_ERROR(CIN_PlayCinematic("other.roq", 0, 0, 64, 64, 1)));
	EXPECT_NE(cltest::ErrorMessage().find("CIN_HandleForVideo: none free"), std::string::npos);
	CIN_CloseAllVideos();
	EXPECT_EQ(CIN_RunCinematic(wall), 2);
	EXPECT_EQ(CIN_RunCinematic(16), 2);
	EXPECT_EQ(CIN_RunCinematic(-1), 2);
}

TEST_F(Cinematic, ARendererWithSmallTexturesGetsThe256By256Resample) {
	const cintest::Video v = Make("big.roq", "--frames 3 --sound none", 512, 320);
	glconfig_t *config = const_cast<glconfig_t *>(re.GetConfig());
	const int saved = config->maxTextureSize;
	config->maxTextureSize = 256;
	lftest::PrintCapture capture;
	cltest::Exec("cinematic big.roq");
	RunToEnd();
	config->maxTextureSize = saved;
	EXPECT_NE(capture.text().find("HACK: approxmimating cinematic for Rage Pro or Voodoo\n"), std::string::npos);
	std::vector<std::string> expected;
	static unsigned char out[256 * 256 * 4];
	for (const auto &frame : v.pixels) {
		ROQ_Resample256(frame.data(), 512, 320, out);
		expected.push_back(cintest::Hash(out, sizeof(out)));
	}
	const std::string log = cltest::RendererLog();
	EXPECT_EQ(cintest::DrawnFrames(log), expected);
	EXPECT_NE(log.find(" 256x256 "), std::string::npos);
}

TEST(CinematicCodec, ColoursCodebookSizesAndResampling) {
	static roqCodec_t c;
	ROQ_BuildTables(&c);
	// Y, U, V to RGBA: grey, a saturated corner and a clamped one.
	struct Colour {
		byte y, u, v;
		byte rgba[4];
	} const colours[] = {
	    {100, 128, 128, {101, 100, 101, 255}},
	    {255, 255, 255, {255, 117, 255, 255}},
	    {0, 0, 0, {0, 139, 0, 255}},
	};
	for (const Colour &k : colours) {
		const byte cell[6] = {k.y, k.y, k.y, k.y, k.u, k.v};
		ASSERT_TRUE(ROQ_Codebook(&c, cell, 6, 0x0100));  // one 2x2 cell, no 4x4 cells
		for (int p = 0; p < 4; p++)
			EXPECT_EQ(memcmp(c.vq2[0] + p * 4, k.rgba, 4), 0) << (int)k.y;
	}
	// Cells counted past the chunk are refused: 0 means 256 of each.
	static byte body[2560];
	EXPECT_FALSE(ROQ_Codebook(&c, body, 5, 0x0100));
	EXPECT_FALSE(ROQ_Codebook(&c, body, 2559, 0));
	EXPECT_TRUE(ROQ_Codebook(&c, body, 2560, 0));
	EXPECT_FALSE(ROQ_Codebook(&c, body, 256 * 6 + 3, 0x0001));  // high byte 0: 256 2x2 cells

	// Sizes: up to the frame buffers; an 8x8 block list of exactly the whole blocks.
	EXPECT_FALSE(ROQ_SetSize(&c, 0, 8));
	EXPECT_FALSE(ROQ_SetSize(&c, 513, 8));
	EXPECT_FALSE(ROQ_SetSize(&c, 8, 1024));
	ASSERT_TRUE(ROQ_SetSize(&c, 512, 512));
	EXPECT_EQ(c.numBlocks, 64 * 64);
	ASSERT_TRUE(ROQ_SetSize(&c, 20, 12));
	EXPECT_EQ(c.numBlocks, 2);

	// Resampling fills all 256 x 256 pixels whatever the sides: 2x2 and 2x1 averages, else
	// every qx-th and qy-th pixel, a side below 256 stretched.
	static byte frame[512 * 512 * 4], out[256 * 256 * 4];
	const int sizes[][2] = {{512, 512}, {512, 300}, {300, 512}, {100, 400}, {400, 100}, {64, 32}, {512, 100}};
	for (const auto &s : sizes) {
		const int w = s[0], h = s[1];
		SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
		for (int y = 0; y < h; y++)
			for (int x = 0; x < w; x++) {
				byte *p = frame + ((size_t)y * w + x) * 4;
				p[0] = (byte)x, p[1] = (byte)y, p[2] = (byte)(x * 3 + y), p[3] = 255;
			}
		memset(out, 0, sizeof(out));
		ROQ_Resample256(frame, w, h, out);
		int filled = 0;
		for (int i = 0; i < 256 * 256; i++)
			filled += out[i * 4 + 3] == 255;
		EXPECT_EQ(filled, 256 * 256);
		const int i = 200, j = 130;  // output row and column
		const byte *o = out + (i * 256 + j) * 4;
		if (w == 512 && h == 512) {
			EXPECT_EQ(o[0], (byte)((2 * j + 2 * j + 1 + 2 * j + 2 * j + 1) >> 2));
			EXPECT_EQ(o[1], (byte)((2 * i + 2 * i + 2 * i + 1 + 2 * i + 1) >> 2));
		} else if (w == 512 && h >= 256) {
			EXPECT_EQ(o[0], (byte)((2 * j + 2 * j + 1) >> 1));
			EXPECT_EQ(o[1], (byte)i);
		} else {
			EXPECT_EQ(o[0], (byte)(w >= 256 ? j * (w / 256) : j * w / 256));
			EXPECT_EQ(o[1], (byte)(h >= 256 ? i * (h / 256) : i * h / 256));
		}
	}
}

// The amplitude of the tone at hz over frames [from, from + count) of 16-bit stereo at
// 22050 Hz, left side: the Fourier coefficient, exact over whole cycles.
double Tone(const std::vector<short> &v, double hz, size_t from, size_t count) {
	double re = 0, im = 0;
	for (size_t n = 0; n < count; n++) {
		const double phase = 2 * M_PI * hz * (double)n / 22050;
		re += v[(from + n) * 2] * std::cos(phase);
		im -= v[(from + n) * 2] * std::sin(phase);
	}
	return 2 * std::hypot(re, im) / (double)count;
}

long AudioFrames(const std::string &path) {
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? (long)(st.st_size / 4) : 0;
}

TEST(CinematicE2E, TheClientProgramPlaysAVideoFullScreenWithItsTone) {
	const std::string audio = lftest::MakeTempDir("cin-audio") + "/audio.raw";
	lftest::ClientProgram client({"+set", "developer", "1", "+set", "s_volume", "1"},
	                             // real time (512 frames each 23 ms), whatever this process's own driver uses
	                             {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio, "SDL_DISKAUDIODELAY=23"});
	client.Ask("");
	ASSERT_TRUE(client.process.Contains("SDL audio driver is \"disk\".\n")) << client.process.Output();
	const cintest::Video v = cintest::MakeVideo(client.home + "/Lumenforge/base", "test.roq", "--frames 45 --tone 630");
	ASSERT_EQ(v.frames.size(), 45u);
	const long audioFrom = AudioFrames(audio);
	const size_t from = client.process.OutputSize();
	client.Ask("set nextmap \"echo cin-e2e-ended\"\ncinematic test.roq");
	ASSERT_TRUE(client.process.WaitFor("cin-e2e-ended\n", 60000, from)) << client.process.Output().substr(from);
	EXPECT_TRUE(client.process.WaitFor("finished cinematic\n", 1000, from));

	// Every new picture is one of the generator's, in order, from the first to the last (a
	// slow machine may show two frames' decoding as one).
	const std::vector<std::string> drawn = cintest::DrawnFrames(client.RendererLog());
	ASSERT_GE(drawn.size(), v.frames.size() / 2);
	EXPECT_EQ(drawn.front(), v.frames.front());
	EXPECT_EQ(drawn.back(), v.frames.back());
	size_t at = 0;
	for (const std::string &h : drawn) {
		while (at < v.frames.size() && v.frames[at] != h)
			at++;
		EXPECT_LT(at, v.frames.size()) << "frame " << h << " out of order";
	}

	// The device has played the 1.5 s of the video and a second more: somewhere in there
	// the tone stands far above its neighbours.
	const long want = audioFrom + 22050 * 5 / 2;
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (AudioFrames(audio) < want && std::chrono::steady_clock::now() < end)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polled: the driver signals nothing
	const std::string bytes = lftest::ReadFile(audio);
	std::vector<short> samples(bytes.size() / 2);
	memcpy(samples.data(), bytes.data(), samples.size() * 2);
	double best = 0, other = 0;
	const size_t window = 35 * 63;  // 0.1 s, whole cycles of 630 Hz
	for (size_t f = (size_t)audioFrom; f + window <= samples.size() / 2; f += window / 2) {
		const double tone = Tone(samples, 630, f, window);
		if (tone > best) {
			best = tone;
			other = Tone(samples, 441, f, window);
		}
	}
	EXPECT_GT(best, 2000.0);
	EXPECT_LT(other, best * 0.1);
}

}  // namespace
