// The client program in a window of the test's own X display (Xvfb), drawing through the
// Vulkan library on lavapipe at 320 x 240: the picture is read back from the X server and
// keys reach the program as X key events, the way typed ones do. Started without a map it
// shows the main menu (its background and its items' colour); Shift+Escape opens the
// console over the top half, "echo hello" typed and Enter prints it and conDump writes it,
// Escape closes the console; Enter on "Connect" reaches a dedicated server's world (a wall
// of the first room in view), Escape opens the in-game menu and Escape returns, and Down
// then Enter on "Quit" end the program with status 0. Started on the arena (the README's
// run command) it draws the same world on its listen server; with cl_renderer opengl the
// OpenGL library is the one loaded. A demo of the arena played back with `video` holds a
// frame equal to a screenshot taken while it played. Each wait is for the picture or the
// output itself, bounded by tens of seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "avi_check.h"
#include "client_program.h"
#include "x_window.h"

namespace {

using lftest::Rgb;

constexpr int kWidth = 320, kHeight = 240;

// The sample menu's background.
const Rgb kMenuBackground = {26, 51, 102};
// The console's background.
const Rgb kConsole = {25, 25, 50};

bool Has(const std::string &text, const std::string &part) {
	return text.find(part) != std::string::npos;
}

// The client program in a window: 320 x 240 (mode 0), ports of its own, the disk audio
// driver, the home path a fresh temporary folder.
class WindowClient {
public:
	explicit WindowClient(const std::vector<std::string> &extra)
	    : process_(Args(extra), Env(home_), "Lumenforge.client.x64") {}

	static std::vector<std::string> Args(const std::vector<std::string> &extra) {
		const std::string port = std::to_string(lftest::FreeUdpPort());
		std::vector<std::string> args = {"+set", "r_mode", "0", "+set", "r_fullscreen", "0", "+set", "net_port", port,
		                                 "+set", "net_port6", port, "+set", "com_skipTaviLogo", "1", "+set", "name",
		                                 "Tester"};
		args.insert(args.end(), extra.begin(), extra.end());
		return args;
	}
	static std::vector<std::string> Env(const std::string &home) {
		return {"XDG_DATA_HOME=" + home,
		        "XDG_RUNTIME_DIR=" + home,
		        "SDL_VIDEODRIVER=x11",
		        "SDL_AUDIODRIVER=disk",
		        "SDL_DISKAUDIOFILE=" + home + "/audio.raw",
		        "SDL_DISKAUDIODELAY=1",
		        "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json",
		        "LIBGL_ALWAYS_SOFTWARE=1",
		        std::string("LSAN_OPTIONS=suppressions=") + LF_SOURCE_DIR +
		            "/tests/platform/sdl/lsan.supp:print_suppressions=0",
		        // The drivers stay mapped to the end, so the leak checker can name what they keep;
		        // with AddressSanitizer the preloaded library comes before its runtime.
		        std::string("LD_PRELOAD=") + LF_KEEP_MAPPED, "ASAN_OPTIONS=verify_asan_link_order=0"};
	}

	lftest::ServerProcess &process() { return process_; }
	lftest::XWindow &window() { return window_; }

	// Runs console lines and waits until they ran (one round through the program's frames).
	std::string Ask(const std::string &lines) { return lftest::AskProgram(process_, lines); }
	std::string AskUntil(const std::string &lines, const std::string &text) {
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		std::string out;
		do
			out = Ask(lines);
		while (!Has(out, text) && std::chrono::steady_clock::now() < end);
		return out;
	}

	// Reads the window back after each round through the frames until the picture passes
	// the test; the last picture read.
	std::vector<Rgb> WaitForPicture(const std::function<bool(const std::vector<Rgb> &)> &test) {
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		std::vector<Rgb> pixels;
		for (;;) {
			pixels = window_.Grab();
			if ((pixels.size() == (size_t)kWidth * kHeight && test(pixels)) || std::chrono::steady_clock::now() > end)
				return pixels;
			Ask("");
		}
	}

	std::string home_ = lftest::MakeTempDir("cl-window");  // made before the program starts in it

private:
	lftest::ServerProcess process_;
	lftest::XWindow window_;
};

Rgb At(const std::vector<Rgb> &pixels, int x, int y) {
	return pixels.size() == (size_t)kWidth * kHeight ? pixels[(size_t)(y * kWidth + x)] : Rgb{-1, -1, -1};
}

// A pixel of the items' warm colour, whole or blended with the background: at this size a
// glyph's strokes are thinner than a pixel and come out part covered.
bool Warm(const Rgb &c) {
	return c[0] > c[2] + 5 && c[0] >= c[1];
}

int CountWarm(const std::vector<Rgb> &p, int x0, int y0, int x1, int y1) {
	int n = 0;
	for (int y = y0; y < y1; y++)
		for (int x = x0; x < x1; x++)
			n += Warm(At(p, x, y)) ? 1 : 0;
	return n;
}

// The main menu (or the in-game one, drawn alike): the background everywhere but on the
// items, and the items' colour inside their rectangles ("Connect" at 128,100, "Quit" at
// 128,120 and "Servers" at 128,140, glyphs of 8 x 8 pixels at this size).
bool ShowsMenu(const std::vector<Rgb> &p) {
	const int background = lftest::CountNear(p, kWidth, 0, 0, kWidth, 100, kMenuBackground, 8) +
	                       lftest::CountNear(p, kWidth, 0, 108, kWidth, 120, kMenuBackground, 8) +
	                       lftest::CountNear(p, kWidth, 0, 128, kWidth, 140, kMenuBackground, 8) +
	                       lftest::CountNear(p, kWidth, 0, 148, kWidth, kHeight, kMenuBackground, 8);
	return background == kWidth * (kHeight - 24) && CountWarm(p, 128, 100, 184, 108) >= 20 &&
	       CountWarm(p, 128, 120, 160, 128) >= 10 && CountWarm(p, 128, 140, 184, 148) >= 20;
}

// The console over the top half of the menu: its background's colour (the sample's dark
// blue checker, 20,20,40 and 30,30,60) for most of the top half, under the lines of text,
// nothing of the menu's background there, and the menu below its last item.
bool ShowsConsole(const std::vector<Rgb> &p) {
	return lftest::CountNear(p, kWidth, 0, 0, kWidth, 100, kConsole, 12) > kWidth * 100 / 2 &&
	       lftest::CountNear(p, kWidth, 0, 0, kWidth, 100, kMenuBackground, 8) == 0 &&
	       lftest::CountNear(p, kWidth, 0, 148, kWidth, kHeight, kMenuBackground, 8) == kWidth * 92;
}

std::string Sample(const std::vector<Rgb> &p) {
	std::string s;
	for (const auto &xy : std::vector<std::array<int, 2>>{{10, 10}, {160, 60}, {160, 120}, {10, 230}, {300, 230}})
		s += std::to_string(xy[0]) + "," + std::to_string(xy[1]) + ": " + lftest::Describe(At(p, xy[0], xy[1])) + "\n";
	return s;
}

// The first room's wall on the right of the spawn point's view (the room's side at y 0,
// seen from 64 units away): its checker of greys, for the most part (a bot may stand in
// front of some of it).
bool ShowsWall(const std::vector<Rgb> &p) {
	int grey = 0;
	for (int y = 100; y < 140; y++) {
		for (int x = 260; x < 320; x++) {
			const Rgb c = At(p, x, y);
			grey += std::abs(c[0] - c[1]) <= 12 && std::abs(c[1] - c[2]) <= 12 && c[1] >= 60 && c[1] <= 220;
		}
	}
	return grey >= 40 * 60 * 3 / 4;
}

// The in-game menu over the game: as the main menu, below the console's notify lines.
bool ShowsMenuInGame(const std::vector<Rgb> &p) {
	return lftest::CountNear(p, kWidth, 0, 40, kWidth, 100, kMenuBackground, 8) == kWidth * 60 &&
	       CountWarm(p, 128, 100, 184, 108) >= 20 && CountWarm(p, 128, 120, 160, 128) >= 10;
}

// Waits for the window to pass the test; on failure, a few pixels and the program's output.
testing::AssertionResult Shows(WindowClient &client, bool (*test)(const std::vector<Rgb> &)) {
	const std::vector<Rgb> picture = client.WaitForPicture(test);
	if (test(picture))
		return testing::AssertionSuccess();
	return testing::AssertionFailure() << Sample(picture) << client.process().Output();
}

// Started without a map: the main menu; Shift+Escape opens the console over its top half;
// a typed line runs, conDump writes the console's text, Escape closes the console. Enter
// on "Connect" reaches the world of a dedicated server; there Escape opens the in-game
// menu and Escape again returns to the game; in the menu again, Down then Enter choose
// "Quit", which ends the program with status 0.
TEST(ClientWindow, MenuConsoleWorldAndQuitByKeys) {
	const int port = lftest::FreeUdpPort();
	lftest::ServerProcess server({"+set", "net_port", std::to_string(port), "+map", "arena"});
	server.Send("echo sv-ready\n");
	ASSERT_TRUE(server.WaitFor("sv-ready\n", 60000)) << server.Output();

	WindowClient client({"+set", "ui_sampleServer", "127.0.0.1:" + std::to_string(port)});
	lftest::ServerProcess &p = client.process();
	lftest::XWindow &w = client.window();
	ASSERT_TRUE(w.Find(p.pid(), 60000)) << p.Output();
	ASSERT_EQ(w.width(), kWidth) << p.Output();
	ASSERT_EQ(w.height(), kHeight);
	ASSERT_TRUE(Shows(client, ShowsMenu));

	w.Tap("Escape", true);
	ASSERT_TRUE(Shows(client, ShowsConsole));
	size_t from = p.OutputSize();
	w.Type("echo hello");
	w.Tap("Return");
	ASSERT_TRUE(p.WaitFor("]\\echo hello\n", 30000, from)) << p.Output();
	EXPECT_TRUE(p.WaitFor("\nhello\n", 30000, from)) << p.Output();
	w.Type("condump typed");
	w.Tap("Return");
	ASSERT_TRUE(p.WaitFor("Dumped console text to ", 30000, from)) << p.Output();
	client.Ask("");  // the message comes before the text is written
	const std::string dump = lftest::ReadFile(client.home_ + "/Lumenforge/base/typed.txt");
	EXPECT_TRUE(Has(dump, "]\\echo hello\r\n")) << dump;
	EXPECT_TRUE(Has(dump, "\r\nhello\r\n")) << dump;
	w.Tap("Escape");
	ASSERT_TRUE(Shows(client, ShowsMenu));

	w.Tap("Return");
	ASSERT_TRUE(Has(client.AskUntil("clientInfo", "State: 8\n"), "State: 8\n")) << p.Output();
	ASSERT_TRUE(Shows(client, ShowsWall));
	w.Tap("Escape");
	ASSERT_TRUE(Shows(client, ShowsMenuInGame));
	w.Tap("Escape");
	ASSERT_TRUE(Shows(client, ShowsWall));

	w.Tap("Escape");
	ASSERT_TRUE(Shows(client, ShowsMenuInGame));
	w.Tap("Down");
	w.Tap("Return");
	ASSERT_TRUE(p.WaitForExit(60000)) << p.Output();
	EXPECT_EQ(p.Quit(), 0) << p.Output();
	EXPECT_TRUE(Has(p.Output(), "turning EXEC_NOW 'quit' into EXEC_INSERT")) << p.Output();
}

// The README's run: a listen server on the arena with the sample game and its two bots, its
// world drawn from the player's view through the Vulkan library; with cl_renderer opengl
// the OpenGL library is the one loaded, and the game runs on it.
class ClientWindowRun : public testing::TestWithParam<const char *> {};

TEST_P(ClientWindowRun, ArenaOnAListenServer) {
	const std::string renderer = GetParam();
	WindowClient client({"+set", "cl_renderer", renderer, "+map", "arena"});
	lftest::ServerProcess &p = client.process();
	ASSERT_TRUE(client.window().Find(p.pid(), 60000)) << p.Output();
	ASSERT_TRUE(Has(client.AskUntil("clientInfo", "State: 8\n"), "State: 8\n")) << p.Output();
	EXPECT_TRUE(Has(client.Ask("cl_renderer"), "\"" + renderer + "\"")) << p.Output();
	// The sample's client settings bring two bots.
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (p.Count(" connects, bot 1\n") < 2 && std::chrono::steady_clock::now() < end)
		client.Ask("");
	EXPECT_EQ(p.Count(" connects, bot 1\n"), 2u) << p.Output();
	if (renderer == "vulkan") {
		EXPECT_TRUE(Has(p.Output(), "Initializing Vulkan display\n")) << p.Output();
		EXPECT_TRUE(Shows(client, ShowsWall));
	} else {
		EXPECT_TRUE(Has(p.Output(), "Initializing OpenGL display\n")) << p.Output();
	}
	EXPECT_EQ(p.Quit(), 0) << p.Output();
}

INSTANTIATE_TEST_SUITE_P(Renderers, ClientWindowRun, testing::Values("vulkan", "opengl"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// Video capture on the Vulkan library: a demo of the arena played back with `video` (raw
// frames) while `screenshotBMP` is taken; both are read back from the same renderer, so
// one of the video's frames equals the screenshot's pixels.
TEST(ClientWindow, ACapturedFrameMatchesAScreenshot) {
	WindowClient client({"+set", "cl_renderer", "vulkan", "+set", "sample_bots", "0", "+set", "cl_aviMotionJpeg", "0",
	                     "+map", "arena"});
	lftest::ServerProcess &p = client.process();
	ASSERT_TRUE(client.window().Find(p.pid(), 60000)) << p.Output();
	ASSERT_TRUE(Has(client.AskUntil("clientInfo", "State: 8\n"), "State: 8\n")) << p.Output();
	// Four seconds of the game, so that the playback outlasts the capture's few frames.
	client.Ask("record w1");
	const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
	while (std::chrono::steady_clock::now() < until)
		client.Ask("");
	client.Ask("stopRecord");
	client.Ask("demo w1");
	ASSERT_TRUE(Has(client.AskUntil("clientInfo", "State: 8\n"), "State: 8\n")) << p.Output();
	client.Ask("video");
	for (int i = 0; i < 3; i++)
		client.Ask("");
	client.Ask("screenshotBMP match");
	for (int i = 0; i < 3; i++)
		client.Ask("");
	EXPECT_TRUE(Has(client.Ask("clientInfo"), "State: 8\n")) << "the demo ended before the capture";
	client.Ask("stopVideo");
	const std::string game = client.home_ + "/Lumenforge/base/";
	const avitest::Avi a = avitest::ReadAvi(game + "videos/video0000.avi");
	ASSERT_EQ(a.error, "") << p.Output();
	EXPECT_EQ(a.width, (uint32_t)kWidth);
	const std::string bmp = lftest::ReadFile(game + "screenshots/match.bmp");
	ASSERT_GT(bmp.size(), 54u) << p.Output();
	const std::string shot = bmp.substr(avitest::U32(bmp, 10));
	ASSERT_EQ(shot.size(), (size_t)kWidth * 3 * kHeight);
	double best = 1e9;
	for (const avitest::Chunk &frame : a.video) {
		if (frame.data.size() != shot.size())
			continue;
		double diff = 0;
		for (size_t i = 0; i < shot.size(); i++)
			diff += std::abs((int)frame.data[i] - (int)(unsigned char)shot[i]);
		best = std::min(best, diff / (double)shot.size());
	}
	EXPECT_LE(best, 1.0) << a.video.size() << " frames ";
	EXPECT_EQ(p.Quit(), 0) << p.Output();
}

}  // namespace
