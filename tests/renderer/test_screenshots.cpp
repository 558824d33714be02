// Screenshots, level shots and video frames with the front end linked in directly and the
// host's library behind the seam, whose read-back answers a known pattern: the TGA, BMP,
// clipboard and level-shot files byte for byte (read-backs with and without row
// padding), the name-format tokens against an injected clock, the command's requests and
// name scan, the reports after writing, and raw and motion-JPEG video frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_host.h"

namespace {

class Screenshots : public ::testing::Test {
protected:
	void SetUp() override {
		ihost::state.memory.clear();
		ihost::Start();
		memset(&backEnd, 0, sizeof(backEnd));
		memset(&world, 0, sizeof(world));
		strcpy(world.baseName, "arena");
		tr.world = &world;
		captureWidth = 5;
		captureHeight = 3;
	}
	void TearDown() override {
		tr.world = nullptr;
		EXPECT_EQ(ihost::TempOrderFaults(), 0) << "temporary blocks freed out of order";
	}

	static void Command(std::vector<std::string> args) {
		ihost::state.args = std::move(args);
		R_ScreenShot_f();
	}
	static const std::vector<byte> &File(const std::string &name) {
		static const std::vector<byte> none;
		auto it = ihost::state.files.find(name);
		return it == ihost::state.files.end() ? none : it->second;
	}
	static unsigned Le(const std::vector<byte> &b, size_t at, int bytes) {
		unsigned v = 0;
		for (int i = bytes - 1; i >= 0; i--)
			v = v << 8 | b[at + (size_t)i];
		return v;
	}
	// The pattern's pixel at column x of row r from the bottom, as blue, green, red.
	static std::vector<byte> Bgr(int x, int r) {
		byte rgb[3];
		ihost::ReadPattern(x, r, rgb);
		return {rgb[2], rgb[1], rgb[0]};
	}

	worldData_t world;
};

// Both writers over read-backs with and without row padding (the OpenGL library's rows
// come padded): the headers field by field, then every pixel in blue, green, red order,
// bottom row first, BMP rows padded with zeros to 4 bytes.
TEST_F(Screenshots, TgaAndBmpFilesByteForByte) {
	for (int padding : {0, 3}) {
		SCOPED_TRACE(padding);
		ihost::state.readPadding = padding;
		ihost::state.files.clear();
		ASSERT_TRUE(RB_TakeScreenshot(0, 0, 5, 3, "screenshots/a.tga"));
		ASSERT_TRUE(RB_TakeScreenshotBMP(0, 0, 5, 3, "screenshots/a.bmp", false));

		const std::vector<byte> &tga = File("screenshots/a.tga");
		ASSERT_EQ(tga.size(), 18u + 5 * 3 * 3);
		const std::vector<byte> tgaHeader = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 3, 0, 24, 0};
		EXPECT_EQ(std::vector<byte>(tga.begin(), tga.begin() + 18), tgaHeader);

		const std::vector<byte> &bmp = File("screenshots/a.bmp");
		const int row = 16;  // 15 pixel bytes padded to 16
		ASSERT_EQ(bmp.size(), 54u + row * 3);
		EXPECT_EQ(bmp[0], 'B');
		EXPECT_EQ(bmp[1], 'M');
		const struct {
			size_t at;
			int bytes;
			unsigned value;
		} fields[] = {{2, 4, 54 + row * 3}, {6, 4, 0},  {10, 4, 54}, {14, 4, 40},      {18, 4, 5},
		              {22, 4, 3},           {26, 2, 1}, {28, 2, 24}, {30, 4, 0},       {34, 4, row * 3},
		              {38, 4, 3780},        {42, 4, 3780},           {46, 4, 0},       {50, 4, 0}};
		for (const auto &f : fields)
			EXPECT_EQ(Le(bmp, f.at, f.bytes), f.value) << "BMP header byte " << f.at;

		for (int r = 0; r < 3; r++) {
			for (int x = 0; x < 5; x++) {
				const size_t t = 18 + ((size_t)r * 5 + x) * 3, b = 54 + (size_t)r * row + x * 3;
				EXPECT_EQ(std::vector<byte>(tga.begin() + t, tga.begin() + t + 3), Bgr(x, r)) << x << "," << r;
				EXPECT_EQ(std::vector<byte>(bmp.begin() + b, bmp.begin() + b + 3), Bgr(x, r)) << x << "," << r;
			}
			EXPECT_EQ(bmp[54 + (size_t)r * row + 15], 0) << "padding of row " << r;
		}
	}
}

// The clipboard gets the information header and the rows only; a 1 x 1 picture has one
// 4-byte row. Rows that need no padding are written as read (red and blue swapped).
TEST_F(Screenshots, ClipboardBitmapAndUnpaddedRows) {
	ASSERT_TRUE(RB_TakeScreenshotBMP(0, 0, 1, 1, "", true));
	const std::vector<byte> &clip = ihost::state.clipboard;
	ASSERT_EQ(clip.size(), 40u + 4);
	EXPECT_EQ(Le(clip, 0, 4), 40u);
	EXPECT_EQ(Le(clip, 4, 4), 1u);
	EXPECT_EQ(Le(clip, 20, 4), 4u);
	EXPECT_EQ(std::vector<byte>(clip.begin() + 40, clip.begin() + 43), Bgr(0, 0));
	EXPECT_EQ(clip[43], 0);
	EXPECT_TRUE(ihost::state.files.empty());

	ASSERT_TRUE(RB_TakeScreenshotBMP(0, 0, 4, 2, "x.bmp", false));
	const std::vector<byte> &bmp = File("x.bmp");
	ASSERT_EQ(bmp.size(), 54u + 24);
	EXPECT_EQ(std::vector<byte>(bmp.begin() + 54 + 12 + 9, bmp.begin() + 54 + 12 + 12), Bgr(3, 1));
}

// 128 x 128 pixels, each the mean of rows trunc(i H / 384) for i = 3y..3y+2 and columns
// trunc(j W / 512) for j = 4x..4x+3 of the read-back.
TEST_F(Screenshots, LevelShotSamplesTheThreeByFourBox) {
	captureWidth = 640;
	captureHeight = 480;
	Command({"screenshot", "levelshot"});
	const std::vector<byte> &shot = File("levelshots/arena.tga");
	ASSERT_EQ(shot.size(), 49170u);
	EXPECT_EQ(Le(shot, 12, 2), 128u);
	EXPECT_EQ(Le(shot, 14, 2), 128u);
	EXPECT_EQ(shot[16], 24);
	for (const auto &xy : {std::pair<int, int>{0, 0}, {127, 127}, {31, 90}, {100, 5}}) {
		int sum[3] = {0, 0, 0};
		for (int i = 3 * xy.second; i < 3 * xy.second + 3; i++) {
			for (int j = 4 * xy.first; j < 4 * xy.first + 4; j++) {
				byte rgb[3];
				ihost::ReadPattern((int)((float)j * (640.0f / 512.0f)), (int)((float)i * (480.0f / 384.0f)), rgb);
				for (int c = 0; c < 3; c++)
					sum[c] += rgb[c];
			}
		}
		const size_t at = 18 + ((size_t)xy.second * 128 + xy.first) * 3;
		EXPECT_EQ(shot[at + 0], sum[2] / 12) << xy.first << "," << xy.second;
		EXPECT_EQ(shot[at + 1], sum[1] / 12) << xy.first << "," << xy.second;
		EXPECT_EQ(shot[at + 2], sum[0] / 12) << xy.first << "," << xy.second;
	}
	EXPECT_NE(ihost::Printed().find("Wrote ^7levelshots/arena.tga"), std::string::npos) << ihost::Printed();
}

TEST_F(Screenshots, NameTokensWithTheInjectedClock) {
	qtime_t &t = ihost::state.clock;
	t.tm_year = 124;  // 2024
	t.tm_mon = 2;     // March
	t.tm_mday = 5;
	t.tm_hour = 7;
	t.tm_min = 9;
	t.tm_sec = 3;
	ihost::Set("sv_gametype", "4");
	const struct {
		const char *format;
		const char *name;
	} cases[] = {
		{"#04y-#02m-#02d", "2024-03-05"},
		{"#02y#m#d_#h#n#s", "2435_793"},
		{"#02h.#02n.#02s", "07.09.03"},
		{"#l_#g_#l", "arena_4_arena"},
		{"plain-#x", "plain-#x"},  // not a token
		{"no tokens %s", "no tokens %s"},
		{"#", "#"},
	};
	for (const auto &c : cases) {
		char name[MAX_YPATH];
		R_ScreenShotBaseName(c.format, name, sizeof(name));
		EXPECT_STREQ(name, c.name) << c.format;
	}
	t.tm_year = 95;  // 1995: the two-digit year has no sign
	char name[MAX_YPATH];
	R_ScreenShotBaseName("#02y/#04y", name, sizeof(name));
	EXPECT_STREQ(name, "05/1995");
	tr.world = nullptr;
	R_ScreenShotBaseName("#l", name, sizeof(name));
	EXPECT_STREQ(name, "screenshot");
}

TEST_F(Screenshots, ReplaceSubString) {
	const struct {
		const char *text, *find, *replacement, *out;
	} cases[] = {
		{"aaa", "aa", "b", "ba"},  // left to right, no overlap
		{"#l#l", "#l", "arena", "arenaarena"},
		{"abc", "x", "y", "abc"},
		{"", "a", "b", ""},
		{"abab", "ab", "", ""},
	};
	for (const auto &c : cases) {
		char *out = R_ReplaceSubString(c.text, c.find, c.replacement);
		EXPECT_STREQ(out, c.out) << c.text << " / " << c.find;
		ri.Free(out);
	}
}

// The requests the command records: named, silent and scanned, the clipboard's empty
// name, a second request of a waiting type ignored, the minimised refusal.
TEST_F(Screenshots, CommandRequests) {
	Command({"screenshot", "myshot"});
	EXPECT_EQ(backEnd.captureRequest, CAPTURE_TGA);
	EXPECT_STREQ(backEnd.shots[CAPTURE_SHOT_TGA].name, "screenshots/myshot.tga");
	EXPECT_FALSE(backEnd.shots[CAPTURE_SHOT_TGA].silent);
	Command({"screenshot", "other"});
	EXPECT_STREQ(backEnd.shots[CAPTURE_SHOT_TGA].name, "screenshots/myshot.tga") << "a waiting request stays";

	ihost::state.files["screenshots/arena.jpg"] = {1};
	ihost::state.files["screenshots/arena-0001.jpg"] = {1};
	Command({"screenshotJPEG", "silent"});
	EXPECT_STREQ(backEnd.shots[CAPTURE_SHOT_JPEG].name, "screenshots/arena-0002.jpg");
	EXPECT_TRUE(backEnd.shots[CAPTURE_SHOT_JPEG].silent);

	Command({"ScreenShotBMP", "clipboard"});
	EXPECT_EQ(backEnd.captureRequest, CAPTURE_TGA | CAPTURE_JPEG | CAPTURE_BMP | CAPTURE_CLIPBOARD);
	EXPECT_STREQ(backEnd.shots[CAPTURE_SHOT_BMP].name, "");
	EXPECT_TRUE(backEnd.shots[CAPTURE_SHOT_BMP].silent);

	// While the clipboard request waits, a scanned name is empty: no file of that type.
	memset(&backEnd, 0, sizeof(backEnd));
	backEnd.captureRequest = CAPTURE_CLIPBOARD;
	Command({"screenshot"});
	EXPECT_EQ(backEnd.captureRequest, CAPTURE_CLIPBOARD | CAPTURE_TGA);
	EXPECT_STREQ(backEnd.shots[CAPTURE_SHOT_TGA].name, "");

	memset(&backEnd, 0, sizeof(backEnd));
	ihost::state.minimized = true;
	Command({"screenshot", "x"});
	EXPECT_EQ(backEnd.captureRequest, 0);
	EXPECT_NE(ihost::Printed().find("unable to take screenshot when minimized"), std::string::npos);
}

// With every name up to "-0999" taken the request is refused instead of overwriting.
TEST_F(Screenshots, ExhaustedNamesAreRefused) {
	ihost::state.files["screenshots/arena.tga"] = {1};
	for (int n = 1; n <= 998; n++) {
		char name[64];
		snprintf(name, sizeof(name), "screenshots/arena-%04d.tga", n);
		ihost::state.files[name] = {1};
	}
	Command({"screenshot"});
	EXPECT_STREQ(backEnd.shots[CAPTURE_SHOT_TGA].name, "screenshots/arena-0999.tga");
	memset(&backEnd, 0, sizeof(backEnd));
	ihost::state.files["screenshots/arena-0999.tga"] = {1};
	Command({"screenshot"});
	EXPECT_EQ(backEnd.captureRequest, 0);
	EXPECT_NE(ihost::Printed().find("Screenshot not taken"), std::string::npos) << ihost::Printed();
	EXPECT_EQ(File("screenshots/arena-0999.tga").size(), 1u) << "the last picture is kept";
}

// At the frame end every request is written and reported; "Wrote" follows only a write
// that worked, and a failed one says so even when silent. The requests are cleared.
TEST_F(Screenshots, CapturesReportWhatWasWritten) {
	Command({"screenshot", "shot"});
	Command({"screenshotJPEG", "silent"});
	Command({"screenshotBMP", "clipboard"});
	RB_TakeCaptures();
	EXPECT_EQ(File("screenshots/shot.tga").size(), 18u + 45);
	ASSERT_EQ(ihost::state.jpegs.size(), 1u);
	EXPECT_EQ(ihost::state.jpegs[0].first, "screenshots/arena.jpg");
	EXPECT_EQ(ihost::state.jpegs[0].second, 90);
	EXPECT_EQ(ihost::state.clipboard.size(), 40u + 48);
	EXPECT_EQ(ihost::Printed(), "^YWrote ^7screenshots/shot.tga\n");
	EXPECT_EQ(backEnd.captureRequest, 0);
	EXPECT_STREQ(backEnd.shots[CAPTURE_SHOT_TGA].name, "");

	ihost::state.prints.clear();
	ihost::state.writeFails = true;
	ihost::state.clipboardWorks = false;
	Command({"screenshot", "shot2"});
	Command({"screenshotJPEG", "silent"});
	Command({"screenshotBMP", "clipboard"});
	RB_TakeCaptures();
	const std::string printed = ihost::Printed();
	EXPECT_EQ(printed.find("Wrote"), std::string::npos) << printed;
	EXPECT_NE(printed.find("Failed to write screenshots/shot2.tga"), std::string::npos) << printed;
	EXPECT_NE(printed.find("Failed to write screenshots/arena.jpg"), std::string::npos) << printed;
	EXPECT_NE(printed.find("clipboard"), std::string::npos) << printed;
}

// Raw frames: rows bottom first in blue, green, red, padded with zeros to 4 bytes (width 2:
// 8-byte rows); motion JPEG: what slot 38 encoded, at r_aviMotionJpegQuality, and nothing
// when it fails. A request larger than the capture is not read.
TEST_F(Screenshots, VideoFrames) {
	std::vector<byte> capture(64 * 64 * 4), encode(64 * 64 * 4);
	videoFrameRequest_t request = {2, 3, capture.data(), encode.data(), false};
	RB_TakeVideoFrameCmd(&request);
	ASSERT_EQ(ihost::state.videoFrames.size(), 1u);
	const std::vector<byte> &raw = ihost::state.videoFrames[0];
	ASSERT_EQ(raw.size(), 24u);
	for (int r = 0; r < 3; r++) {
		for (int x = 0; x < 2; x++)
			EXPECT_EQ(std::vector<byte>(raw.begin() + r * 8 + x * 3, raw.begin() + r * 8 + x * 3 + 3), Bgr(x, r));
		EXPECT_EQ(raw[(size_t)r * 8 + 6], 0);
		EXPECT_EQ(raw[(size_t)r * 8 + 7], 0);
	}

	ihost::Set("r_aviMotionJpegQuality", "77");
	request.motionJpeg = true;
	RB_TakeVideoFrameCmd(&request);
	ASSERT_EQ(ihost::state.videoFrames.size(), 2u);
	EXPECT_EQ(ihost::state.videoFrames[1], std::vector<byte>(4, 77));

	// A frame the encoder fails on is skipped with a warning, not handed on empty.
	ihost::state.writeFails = true;
	RB_TakeVideoFrameCmd(&request);
	ihost::state.writeFails = false;
	EXPECT_EQ(ihost::state.videoFrames.size(), 2u);
	EXPECT_NE(ihost::Printed().find("the JPEG encoding failed"), std::string::npos) << ihost::Printed();

	request.width = captureWidth + 1;
	RB_TakeVideoFrameCmd(&request);
	EXPECT_EQ(ihost::state.videoFrames.size(), 2u);
}

}  // namespace
