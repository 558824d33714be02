// Video capture in the test's own process: a demo of the loopback scripted server's game
// played back with `video` writes an AVI file that the checker (avi_check.h) accepts, raw
// or motion JPEG (the recording renderer's numbered frames, decoded again through
// CL_LoadJPG), with the mixed sound of SDL's disk driver or without sound; the file names
// and their completion;
// odd chunks, the audio buffering and the split of a full file; and `video-pipe` into a
// stand-in encoder first on PATH, which shows the argument vector it was given.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "avi_check.h"
#include "client_fixture.h"
#include "client_program.h"
#include "core/completion.h"
#include "demo_game.h"
#include "program_runner.h"

namespace {

std::string Videos() {
	return cltest::HomePath() + "/base/videos";
}

bool Exists(const std::string &path) {
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

void RemoveVideos() {
	ASSERT_EQ(system(("rm -rf '" + Videos() + "'").c_str()), 0);
}

class Capture : public testing::Test {
protected:
	static void SetUpTestSuite() {
		cltest::StartClientEngine();
		cltest::RecordDemo("capture", 30);  // 1.5 s of game
	}
	void SetUp() override {
		cltest::StartClientEngine();
		CL_Disconnect(false);
		RemoveVideos();
		Cvar_Set("cl_aviMotionJpeg", "1");
	}
	void TearDown() override {
		CL_CloseAVI();
		CL_Disconnect(false);
		cl_aviSplitSize = 0x100000000ull;
		Cvar_Set("s_init", "1");
	}
	// Plays the demo with a capture command run at its start; the output printed.
	std::string Play(const std::string &command) {
		lftest::PrintCapture capture;
		cltest::Exec("demo capture");
		cltest::Exec(command);
		for (int i = 0; i < 2000 && cls.state != CA_DISCONNECTED; i++)
			cltest::PumpClient(16);
		return lftest::Plain(capture.text());
	}
};

// The recording renderer's frame n is one colour: RGB (n * 7, 255 - n * 3, 128).
void ExpectColour(const byte *rgb, int n, int tolerance) {
	const int want[3] = {(n * 7) & 255, (255 - n * 3) & 255, 128};
	for (int k = 0; k < 3; k++)
		EXPECT_NEAR(rgb[k], want[k], tolerance) << "frame " << n << " component " << k;
}

// The number of the first frame the recording renderer handed over after offset from.
int FirstFrame(const std::string &log, size_t from) {
	const size_t at = log.find("TakeVideoFrame ", from);
	const size_t n = at == std::string::npos ? at : log.find("n=", at);
	return n == std::string::npos ? -1 : atoi(log.c_str() + n + 2);
}

TEST_F(Capture, VideoDuringDemoPlaybackWritesAnAviTheCheckerAccepts) {
	struct Case {
		bool motionJpeg, sound;
	} const cases[] = {{true, true}, {true, false}, {false, true}};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.motionJpeg ? "jpeg" : "raw") + (c.sound ? " with sound" : " silent"));
		RemoveVideos();
		Cvar_Set("cl_aviMotionJpeg", c.motionJpeg ? "1" : "0");
		Cvar_Set("s_init", c.sound ? "1" : "0");
		const std::string log0 = cltest::RendererLog();
		Play("video");
		const avitest::Avi a = avitest::ReadAvi(Videos() + "/video0000.avi");
		ASSERT_EQ(a.error, "");
		EXPECT_EQ(a.flags, 0x110u);
		EXPECT_EQ(a.streams, c.sound ? 2u : 1u);
		EXPECT_EQ(a.headerSize, c.sound ? 314u : 212u);
		EXPECT_EQ(a.motionJpeg, c.motionJpeg);
		EXPECT_EQ(a.width, (uint32_t)cls.captureWidth);
		EXPECT_EQ(a.frameRate, 25u);
		// 1.5 s of demo at 25 frames a second.
		EXPECT_GE(a.video.size(), 30u);
		EXPECT_LE(a.video.size(), 45u);
		EXPECT_FALSE(Exists(Videos() + "/video0000.avi.index.dat"));
		if (c.sound) {
			EXPECT_EQ(a.audioBlock, 4u);  // the disk driver's 16-bit stereo
			EXPECT_EQ(a.audioRate, 22050u);
			// One video frame of sound per frame (882 sample frames at 25 a second), and what
			// the mixer had painted ahead of the device when the capture began (under a second).
			EXPECT_GE(a.AudioBytes(), (a.video.size() - 2) * 3528);
			EXPECT_LE(a.AudioBytes(), (a.video.size() + 25) * 3528);
		} else {
			EXPECT_TRUE(a.audio.empty());
		}
		// The frames are the renderer's, in order.
		const int first = FirstFrame(cltest::RendererLog(), log0.size());
		for (size_t i = 0; i < a.video.size(); i += 7) {
			const avitest::Chunk &f = a.video[i];
			if (c.motionJpeg) {
				ASSERT_TRUE(FS_WriteFile("videos/frame.jpg", f.data.data(), (int)f.data.size()));
				unsigned char *pic = nullptr;
				int w = 0, h = 0;
				CL_LoadJPG("videos/frame.jpg", &pic, &w, &h);
				ASSERT_NE(pic, nullptr);
				EXPECT_EQ(w, cls.captureWidth);
				ExpectColour(pic + (size_t)(h / 2 * w + w / 2) * 4, first + (int)i, 6);
				Z_Free(pic);
			} else {
				ASSERT_EQ(f.data.size(), (size_t)((cls.captureWidth * 3 + 3) & ~3) * cls.captureHeight);
				const byte bgr[3] = {f.data[0], f.data[1], f.data[2]};
				const byte rgb[3] = {bgr[2], bgr[1], bgr[0]};
				ExpectColour(rgb, first + (int)i, 0);
			}
		}
	}
}

TEST_F(Capture, NamesOutsideDemosAndTheNextFreeName) {
	std::string out;
	{
		lftest::PrintCapture capture;
		cltest::Exec("video");
		out = lftest::Plain(capture.text());
	}
	EXPECT_NE(out.find("The video command can only be used when playing back demos\n"), std::string::npos) << out;
	EXPECT_FALSE(CL_VideoRecording());
	// videos/video0000.avi taken: the next is video0001.avi; a named one goes as named.
	ASSERT_TRUE(FS_WriteFile("videos/video0000.avi", "x", 1));
	Play("video");
	EXPECT_EQ(avitest::ReadAvi(Videos() + "/video0001.avi").error, "");
	Play("video clip");
	EXPECT_EQ(avitest::ReadAvi(Videos() + "/clip.avi").error, "");

	// `video` completes the names of the AVI files there, without their extension.
	ASSERT_TRUE(FS_WriteFile("videos/clap.txt", "x", 1));
	static field_t field;
	field = {};
	Y_strncpyz(field.buffer, "\\video cl", sizeof(field.buffer));
	field.cursor = (int)strlen(field.buffer);
	Field_AutoComplete(&field);
	EXPECT_STREQ(field.buffer, "\\video clip ");
}

TEST_F(Capture, OddChunksAudioBufferingAndTheSplitOfAFullFile) {
	// Direct calls: an odd frame is padded and indexed at its own length; audio is held
	// until a video frame's worth (22050 x 4 / 25 = 3528 bytes) and cut at 44100 pending.
	Cvar_Set("cl_aviMotionJpeg", "1");
	ASSERT_TRUE(CL_OpenAVIForWriting("videos/direct.avi", false));
	EXPECT_FALSE(CL_OpenAVIForWriting("videos/other.avi", false));
	static const byte data[50000] = {1, 2, 3, 4, 5, 6};
	CL_WriteAVIVideoFrame(data, 5);
	CL_WriteAVIVideoFrame(data, 6);
	CL_WriteAVIAudioFrame(data, 3000);
	CL_WriteAVIAudioFrame(data, 1000);
	std::string out;
	{
		Cvar_Set("developer", "1");
		lftest::PrintCapture capture;
		CL_WriteAVIAudioFrame(data, 50000);
		out = lftest::Plain(capture.text());
		Cvar_Set("developer", "0");
	}
	EXPECT_NE(out.find("Audio capture buffer overflow -- truncating\n"), std::string::npos) << out;
	EXPECT_TRUE(CL_CloseAVI());
	EXPECT_FALSE(CL_CloseAVI());
	const avitest::Avi a = avitest::ReadAvi(Videos() + "/direct.avi");
	ASSERT_EQ(a.error, "");
	ASSERT_EQ(a.video.size(), 2u);
	EXPECT_EQ(a.video[0].data, std::vector<unsigned char>(data, data + 5));
	std::vector<size_t> audio;
	for (const auto &c : a.audio)
		audio.push_back(c.data.size());
	EXPECT_EQ(audio, (std::vector<size_t>{3000, 1000, 43100}));

	// A file that would pass its size limit is closed and capture goes on in NAME-01.avi,
	// NAME-02.avi, ...; each is whole, and only the frame that split each is lost.
	cl_aviSplitSize = 40000;
	Cvar_Set("s_init", "0");
	const size_t logFrom = cltest::RendererLog().size();
	Play("video cut");
	size_t frames = avitest::ReadAvi(Videos() + "/cut.avi").video.size(), splits = 0;
	for (;; splits++) {
		char name[32];
		snprintf(name, sizeof(name), "/cut-%02d.avi", (int)splits + 1);
		if (!Exists(Videos() + name))
			break;
		const avitest::Avi part = avitest::ReadAvi(Videos() + name);
		EXPECT_EQ(part.error, "") << name;
		EXPECT_GT(part.video.size(), 0u) << name;
		frames += part.video.size();
	}
	EXPECT_GE(splits, 2u);
	EXPECT_EQ(frames + splits, lftest::ClientProgram::Count(cltest::RendererLog().substr(logFrom), "TakeVideoFrame "));
}

TEST_F(Capture, VideoPipeStartsTheEncoderWithPlainArguments) {
	// The stand-in encoder: every argument on a line of its error output, its input copied
	// to the last argument.
	const std::string bin = lftest::MakeTempDir("fake-encoder");
	{
		std::ofstream f(bin + "/ffmpeg");
		f << "#!/bin/sh\nfor a; do out=$a; done\nfor a; do printf '[%s]\\n' \"$a\" >&2; done\ncat > \"$out\"\n";
	}
	ASSERT_EQ(chmod((bin + "/ffmpeg").c_str(), 0755), 0);
	const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
	setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
	const std::string saved = Cvar_VariableString("cl_aviPipeFormat");

	// (An archived setting holds no double quote or line break.)
	Cvar_Set("cl_aviPipeFormat", "-a;touch${IFS}pwned1 $(touch pwned2) `touch pwned3` 'q x'\t-last");
	const std::string out = Play("video-pipe clip.mkv");
	EXPECT_NE(out.find("frames to pipe:videos/clip.mkv\n"), std::string::npos) << out;
	const avitest::Avi a = avitest::ReadAvi(Videos() + "/clip.mkv", true);
	EXPECT_EQ(a.error, "");
	EXPECT_EQ(a.flags, 0x100u);
	EXPECT_GE(a.video.size(), 30u);
	EXPECT_FALSE(a.motionJpeg);
	std::ifstream logFile(Videos() + "/clip.mkv-log.txt");
	const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
	EXPECT_EQ(log, "[-f]\n[avi]\n[-i]\n[-]\n[-threads]\n[0]\n[-y]\n[-a;touch${IFS}pwned1]\n[$(touch]\n[pwned2)]\n"
	               "[`touch]\n[pwned3`]\n['q]\n[x']\n[-last]\n[" +
	                   Videos() + "/clip.mkv]\n");
	for (const char *name : {"pwned1", "pwned2", "pwned3"})
		EXPECT_FALSE(Exists(name)) << name;

	// Formats with the refused characters, and names outside the videos folder, start nothing.
	struct Refused {
		const char *format, *command;
	} const refused[] = {
	    {"-a | b", "video-pipe bar.mkv"},
	    {"-a > b", "video-pipe gt.mkv"},
	    {"-i ../../x", "video-pipe dots.mkv"},
	    {"-a", "video-pipe ../escape.mkv"},
	};
	for (const Refused &r : refused) {
		SCOPED_TRACE(r.command);
		Cvar_Set("cl_aviPipeFormat", r.format);
		Play(r.command);
		EXPECT_FALSE(Exists(Videos() + "/" + std::string(r.command).substr(11)));
		EXPECT_FALSE(Exists(cltest::HomePath() + "/base/escape.mkv"));
	}
	Cvar_Set("cl_aviPipeFormat", saved.c_str());
	setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
