// The game window: the import table's window slots, an OpenGL context on llvmpipe that
// clears, reads back and presents, a Vulkan instance and surface on lavapipe, the order
// of the 16 pixel-format attempts, the mode-3 fallback, and the gamma ramp arithmetic.
#include <SDL2/SDL_opengl.h>
#include <SDL2/SDL_vulkan.h>


#include "client/cl_ref.h"
#include "core/keys.h"
#include "platform/sdl/sdl_local.h"
#include "platform/sys.h"
#include "sdl_fixture.h"

using sdltest::Force;

namespace {

// What the window code asked for in each attempt.
struct Attempt {
	// The bits requested for the window, not what the driver granted.
	int color, depth, stencil;
	bool operator==(const Attempt &o) const {
		return color == o.color && depth == o.depth && stencil == o.stencil;
	}
};
std::vector<Attempt> g_attempts;
int g_failFirst;  // attempts to refuse before creating real windows

// Takes the place of GLimp_CreateWindow through the glimp_createWindow pointer. The request is
// recorded before the refusal is decided, so refused attempts are counted too. Windows that do get
// made are hidden.
SDL_Window *RecordingCreateWindow(const char *title, int x, int y, int w, int h, Uint32 flags,
                                  const glimpFormat_t *format) {
	g_attempts.push_back({format->colorBits, format->depthBits, format->stencilBits});
	// The size already includes this attempt: with g_failFirst at 5, calls one to five return null
	// and the sixth creates a window.
	if ((int)g_attempts.size() <= g_failFirst)
		return nullptr;
	return SDL_CreateWindow(title, x, y, w, h, flags | SDL_WINDOW_HIDDEN);
}

// Runs the window code with window creation replaced by the recorder. A known set of format cvars
// is forced before each test, since the expected attempt lists are derived from them.
class AttemptTest : public ::testing::Test {
protected:
	void SetUp() override {
		sdltest::InitEngine();
		Force("r_fullscreen", "0");
		Force("r_mode", "3");
		Force("r_colorBits", "0");
		Force("r_depthBits", "0");
		Force("r_stencilBits", "8");
		Force("r_allowSoftwareGL", "1");
		g_attempts.clear();
		// Far above the 16 attempts made for a mode, so every window is refused unless a test
		// lowers it.
		g_failFirst = 1000;
		glimp_createWindow = RecordingCreateWindow;
	}
	void TearDown() override {
		// The pointer is global, so it is put back before other tests in this process create
		// windows.
		glimp_createWindow = GLimp_CreateWindow;
		GLimp_Shutdown(true);
	}
	glconfig_t config_ = {};
};

}  // namespace

using GLWindow = sdltest::GLWindowTest;

TEST_F(GLWindow, OpenGLContextClearsReadsBackAndPresents) {
	// Mode 3 windowed: 640 x 480 with 8 bits per colour channel and the stencil asked for.
	EXPECT_EQ(config_.vidWidth, 640);
	EXPECT_EQ(config_.vidHeight, 480);
	EXPECT_FLOAT_EQ(config_.windowAspect, 640.0f / 480.0f);
	EXPECT_EQ(config_.colorBits, 24);
	EXPECT_GE(config_.depthBits, 16);
	EXPECT_EQ(config_.stencilBits, 8);
	EXPECT_EQ(config_.isFullscreen, 0);
	EXPECT_EQ(config_.driverType, 0);
	EXPECT_EQ(config_.hardwareType, 0);

	auto clearColor = (void (*)(float, float, float, float))ri_.GL_GetProcAddress("glClearColor");
	auto clear = (void (*)(unsigned))ri_.GL_GetProcAddress("glClear");
	auto readPixels = (void (*)(int, int, int, int, unsigned, unsigned, void *))ri_.GL_GetProcAddress("glReadPixels");
	auto getString = (const unsigned char *(*)(unsigned))ri_.GL_GetProcAddress("glGetString");
	auto finish = (void (*)(void))ri_.GL_GetProcAddress("glFinish");
	// The functions come from the import table, as a renderer would get them, and a null one must
	// stop the test before it is called.
	ASSERT_TRUE(clearColor && clear && readPixels && getString && finish);
	EXPECT_NE(std::string((const char *)getString(GL_RENDERER)).find("llvmpipe"), std::string::npos);

	clearColor(1.0f, 0.5f, 0.0f, 1.0f);
	clear(GL_COLOR_BUFFER_BIT);
	finish();
	unsigned char pixel[4] = {};
	// Read from the middle of the 640 x 480 window before GLimp_EndFrame, because the back
	// buffer's contents are undefined once it has been swapped.
	readPixels(320, 240, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
	EXPECT_EQ(pixel[0], 255);
	// 0.5 * 255 is 127.5, so the driver may store 127 or 128.
	EXPECT_NEAR(pixel[1], 128, 1);
	EXPECT_EQ(pixel[2], 0);
	ri_.GLimp_EndFrame();

	// Gamma may or may not be settable on this display; either way nothing fails.
	ri_.GLimp_InitGamma(&config_);
	unsigned char table[256];
	for (int i = 0; i < 256; i++)
		table[i] = (unsigned char)i;
	ri_.GLimp_SetGamma(table, table, table);

	// A second initialisation replaces the window at the old one's place.
	int x0, y0, x1, y1;
	SDL_GetWindowPosition(GLimp_Window(), &x0, &y0);
	// A different mode makes the second initialisation visible: the width has to change from 640
	// to 800 while the position stays.
	Force("r_mode", "4");
	lftest::PrintCapture capture;
	ri_.GLimp_Init(&config_);
	EXPECT_EQ(config_.vidWidth, 800);
	SDL_GetWindowPosition(GLimp_Window(), &x1, &y1);
	EXPECT_EQ(x1, x0);
	EXPECT_EQ(y1, y0);
	EXPECT_NE(capture.text().find("Existing window at"), std::string::npos);
}

TEST(Window, VulkanInstanceAndSurfaceOnLavapipe) {
	sdltest::InitEngine();
	Force("r_fullscreen", "0");
	Force("r_mode", "3");
	refimport_t ri = {};
	Sys_FillRendererImports(&ri);
	glconfig_t config = {};
	ri.VKimp_Init(&config);
	ASSERT_NE(GLimp_Window(), nullptr);
	EXPECT_EQ(config.vidWidth, 640);
	EXPECT_EQ(config.colorBits, 24);
	EXPECT_EQ(config.depthBits, 24);
	EXPECT_EQ(config.stencilBits, 8);

	// A null instance finds only global functions such as vkCreateInstance. The others are looked
	// up further down with the instance, once it exists.
	auto getProc = [&](VkInstance instance, const char *name) { return ri.VK_GetInstanceProcAddr(instance, name); };
	auto createInstance = (PFN_vkCreateInstance)getProc(nullptr, "vkCreateInstance");
	ASSERT_NE(createInstance, nullptr);
	EXPECT_EQ(getProc(nullptr, "vkNoSuchFunction"), nullptr);

	unsigned count = 0;
	// The first call gives only the count, which sizes the vector; the second fills in the names.
	ASSERT_TRUE(SDL_Vulkan_GetInstanceExtensions(GLimp_Window(), &count, nullptr));
	std::vector<const char *> extensions(count);
	ASSERT_TRUE(SDL_Vulkan_GetInstanceExtensions(GLimp_Window(), &count, extensions.data()));
	VkInstanceCreateInfo info = {};
	info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
	info.enabledExtensionCount = count;
	info.ppEnabledExtensionNames = extensions.data();
	VkInstance instance = VK_NULL_HANDLE;
	ASSERT_EQ(createInstance(&info, nullptr, &instance), VK_SUCCESS);

	VkSurfaceKHR surface = VK_NULL_HANDLE;
	EXPECT_TRUE(ri.VK_CreateSurface(instance, &surface));
	EXPECT_TRUE(surface != VK_NULL_HANDLE);

	// The one device is lavapipe, and it can present to the window.
	auto enumerate = (PFN_vkEnumeratePhysicalDevices)getProc(instance, "vkEnumeratePhysicalDevices");
	auto properties = (PFN_vkGetPhysicalDeviceProperties)getProc(instance, "vkGetPhysicalDeviceProperties");
	auto support = (PFN_vkGetPhysicalDeviceSurfaceSupportKHR)getProc(instance, "vkGetPhysicalDeviceSurfaceSupportKHR");
	auto destroySurface = (PFN_vkDestroySurfaceKHR)getProc(instance, "vkDestroySurfaceKHR");
	auto destroyInstance = (PFN_vkDestroyInstance)getProc(instance, "vkDestroyInstance");
	ASSERT_TRUE(enumerate && properties && support && destroySurface && destroyInstance);
	// Room for one device. If there were more, the call would return VK_INCOMPLETE, which is
	// positive, while errors are negative; hence the check for at least VK_SUCCESS.
	unsigned devices = 1;
	VkPhysicalDevice device = VK_NULL_HANDLE;
	EXPECT_GE(enumerate(instance, &devices, &device), VK_SUCCESS);
	ASSERT_EQ(devices, 1u);
	VkPhysicalDeviceProperties props;
	properties(device, &props);
	EXPECT_NE(std::string(props.deviceName).find("llvmpipe"), std::string::npos) << props.deviceName;
	VkBool32 presents = VK_FALSE;
	// Asks about queue family 0, the only one this test looks at.
	EXPECT_EQ(support(device, 0, surface, &presents), VK_SUCCESS);
	EXPECT_TRUE(presents);

	// Vulkan requires the surface to go before its instance, and both go before the window and the
	// loader are shut down.
	destroySurface(instance, surface, nullptr);
	destroyInstance(instance, nullptr);
	ri.VKimp_Shutdown(true);
	EXPECT_EQ(GLimp_Window(), nullptr);
	// After the shutdown even a global function that was found earlier is no longer available.
	EXPECT_EQ(ri.VK_GetInstanceProcAddr(nullptr, "vkCreateInstance"), nullptr);
}

TEST_F(AttemptTest, SixteenFormatsInOrderThenNoVisual) {
	// Each row is a group of four around one base format: the base itself, then without stencil,
	// then with depth one step lower, then with colour at 16. The second row's base has depth 16
	// and the third's also has colour 16. With nothing left to lower, the fourth row repeats the
	// third.
	const std::vector<Attempt> expected = {
	    {24, 24, 8}, {24, 24, 0}, {24, 16, 8}, {16, 24, 8},  // as configured
	    {24, 16, 8}, {24, 16, 0}, {24, 8, 8},  {16, 16, 8},  // depth lowered
	    {16, 16, 8}, {16, 16, 0}, {16, 8, 8},  {16, 16, 8},  // colour lowered
	    {16, 16, 8}, {16, 16, 0}, {16, 8, 8},  {16, 16, 8},  // stencil 8 stays
	};
	// These tests call GLimp_StartDriverAndSetMode directly, so they set the config pointer
	// themselves before the call.
	glw_state.config = &config_;
	lftest::PrintCapture capture;
	EXPECT_EQ(GLimp_StartDriverAndSetMode(3, "", false, false), RSERR_INVALID_MODE);
	EXPECT_EQ(g_attempts, expected);
	EXPECT_EQ(GLimp_Window(), nullptr);
	const std::string text = lftest::Plain(capture.text());
	EXPECT_NE(text.find("Couldn't get a visual\n...WARNING: could not set the given mode (3)\n"), std::string::npos);

	// r_colorBits 32 counts as 24; a depth of 16 goes down to 8 and no further.
	Force("r_colorBits", "32");
	Force("r_depthBits", "16");
	g_attempts.clear();
	EXPECT_EQ(GLimp_StartDriverAndSetMode(3, "", false, false), RSERR_INVALID_MODE);
	ASSERT_EQ(g_attempts.size(), 16u);
	EXPECT_EQ(g_attempts[0], (Attempt{24, 16, 8}));
	EXPECT_EQ(g_attempts[2], (Attempt{24, 8, 8}));
	EXPECT_EQ(g_attempts[3], (Attempt{16, 16, 8}));
	// The second group's base already has depth 8, so its lower-depth attempt, number 6, asks for
	// the same format again.
	EXPECT_EQ(g_attempts[4], (Attempt{24, 8, 8}));
	EXPECT_EQ(g_attempts[6], (Attempt{24, 8, 8}));
	EXPECT_EQ(g_attempts[8], (Attempt{16, 8, 8}));
	// Entry 13 is the second of the fourth group: the lowered base of 16 colour and 8 depth bits,
	// without stencil.
	EXPECT_EQ(g_attempts[13], (Attempt{16, 8, 0}));
}

TEST_F(AttemptTest, FirstFormatThatGivesAWindowIsKept) {
	// The first group of four and the second group's base are refused, so the sixth attempt wins:
	// 24 colour bits, depth 16 and no stencil.
	g_failFirst = 5;
	glw_state.config = &config_;
	lftest::PrintCapture capture;
	ASSERT_EQ(GLimp_StartDriverAndSetMode(3, "", false, false), RSERR_OK);
	ASSERT_EQ(g_attempts.size(), 6u);
	EXPECT_EQ(g_attempts[5], (Attempt{24, 16, 0}));
	EXPECT_NE(capture.text().find("SDL_CreateWindow failed"), std::string::npos);
	EXPECT_NE(capture.text().find("Using 24 color bits,"), std::string::npos);
}

TEST_F(AttemptTest, ColourDepthWithoutFullscreenFormatFailsEveryAttempt) {
	Force("r_colorBits", "15");
	g_failFirst = 0;  // windows are made; their display mode is what fails
	glw_state.config = &config_;
	lftest::PrintCapture capture;
	// The third argument asks for fullscreen. Each attempt gets its window and then fails for want
	// of a display mode, so the search goes on through all 16 formats.
	EXPECT_EQ(GLimp_StartDriverAndSetMode(3, "", true, false), RSERR_INVALID_MODE);
	EXPECT_EQ(g_attempts.size(), 16u);
	const std::string &text = capture.text();
	size_t n = 0;
	// Moving on by one after each match keeps find from returning the same place again.
	for (size_t at = 0; (at = text.find("testColorBits is 15, can't fullscreen\n", at)) != std::string::npos; at++)
		n++;
	// All 16 messages name 15 bits: the steps that lower 24 to 16 leave this depth alone.
	EXPECT_EQ(n, 16u);
	// Sixteen windows were created along the way, and none may be left behind.
	EXPECT_EQ(GLimp_Window(), nullptr);
}

TEST_F(AttemptTest, InitFallsBackOnModeThreeOnce) {
	Force("r_mode", "6");
	g_failFirst = 16;  // every format of mode 6 fails; mode 3's first works
	lftest::PrintCapture capture;
	GLimp_Init(&config_);
	EXPECT_NE(lftest::Plain(capture.text()).find("Setting \\r_mode 6 failed, falling back on \\r_mode 3\n"),
	          std::string::npos);
	// Sixteen refusals for mode 6 and one success for mode 3. A larger count would mean that a
	// mode was tried again.
	EXPECT_EQ(g_attempts.size(), 17u);
	EXPECT_EQ(config_.vidWidth, 640);
	EXPECT_EQ(config_.vidHeight, 480);
}

TEST_F(AttemptTest, FullscreenIsRefusedWhileTheMouseMayNotBeGrabbed) {
	Force("in_noGrab", "1");
	Force("r_fullscreen", "1");
	g_failFirst = 0;
	lftest::PrintCapture capture;
	GLimp_Init(&config_);
	// Restored as soon as GLimp_Init has used it, so the setting does not reach later tests.
	Force("in_noGrab", "0");
	EXPECT_NE(lftest::Plain(capture.text()).find("Fullscreen not allowed with \\in_noGrab 1\n"), std::string::npos);
	EXPECT_EQ(config_.isFullscreen, 0);
	// The cvar itself is changed as well as the window, so the refusal also holds for whoever
	// reads r_fullscreen next.
	EXPECT_STREQ(Cvar_VariableString("r_fullscreen"), "0");
	EXPECT_FALSE(SDL_GetWindowFlags(GLimp_Window()) & SDL_WINDOW_FULLSCREEN);
}

TEST(Gamma, RampArithmetic) {
	// A table value v becomes v * 257, which maps 255 to 65535. In the lower half entry i is then
	// capped at (128 + i) * 256, and entry 127 at 254 * 256 = 65024. Finally, an entry below its
	// predecessor is raised to it.
	struct Case {
		const char *name;
		int (*table)(int i);
		std::vector<std::pair<int, int>> entries;  // index, expected value
		bool clamped;
	};
	// In the falling table entry 63 is 192 * 257 = 49344, over its cap of 191 * 256 = 48896, so
	// the cap is stored. Entry 64 is 191 * 257 = 49087, under its cap of 49152, and stays. Every
	// later entry would be smaller and is raised to 49087. In "bright middle", entry 128 is
	// likewise lifted from 32896 to 65024.
	const Case cases[] = {
	    {"all 255", [](int) { return 255; },
	     {{0, 32768}, {1, 33024}, {126, 65024}, {127, 65024}, {128, 65535}, {255, 65535}}, true},
	    {"identity", [](int i) { return i; }, {{0, 0}, {1, 257}, {127, 127 * 257}, {128, 128 * 257}, {255, 65535}}, false},
	    // A falling table is made non-decreasing.
	    {"falling", [](int i) { return 255 - i; },
	     {{0, 32768}, {1, 33024}, {63, 48896}, {64, 191 * 257}, {65, 191 * 257}, {255, 191 * 257}}, true},
	    // Only entry 127's own cap is reached: (128 + 127) * 256 would allow 65280.
	    {"bright middle", [](int i) { return i == 127 ? 255 : i; }, {{126, 126 * 257}, {127, 65024}, {128, 65024}}, true},
	    {"all 0", [](int) { return 0; }, {{0, 0}, {255, 0}}, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		unsigned char red[256], green[256], blue[256];
		for (int i = 0; i < 256; i++) {
			red[i] = (unsigned char)c.table(i);
			green[i] = red[i];
			blue[i] = red[i];
		}
		Uint16 ramps[3][256];
		// The result tells whether a cap was applied: the identity and all-zero tables stay below
		// every cap and give false.
		EXPECT_EQ(GLimp_BuildGammaRamps(red, green, blue, ramps), c.clamped);
		for (auto [index, value] : c.entries)
			for (int ramp = 0; ramp < 3; ramp++)
				EXPECT_EQ(ramps[ramp][index], value) << "ramp " << ramp << " entry " << index;
	}

	// The three ramps are computed apart.
	unsigned char red[256], green[256], blue[256];
	for (int i = 0; i < 256; i++) {
		red[i] = 255;
		green[i] = (unsigned char)i;
		blue[i] = 0;
	}
	Uint16 ramps[3][256];
	// Only red goes over its caps, and one such ramp is enough for a true result. Different inputs
	// would expose a ramp filled from the wrong table.
	EXPECT_TRUE(GLimp_BuildGammaRamps(red, green, blue, ramps));
	EXPECT_EQ(ramps[0][0], 32768);
	EXPECT_EQ(ramps[1][200], 200 * 257);
	EXPECT_EQ(ramps[2][255], 0);
}

TEST(Window, ImportTableSlots) {
	refimport_t ri = {};
	Sys_FillRendererImports(&ri);
	EXPECT_EQ(ri.Sys_SetClipboardBitmap, &Sys_SetClipboardBitmap);
	EXPECT_EQ(ri.Sys_LowPhysicalMemory, &Sys_LowPhysicalMemory);
	EXPECT_EQ(ri.GLimp_Init, &GLimp_Init);
	EXPECT_EQ(ri.GLimp_EndFrame, &GLimp_EndFrame);
	EXPECT_EQ(ri.VKimp_Shutdown, &VKimp_Shutdown);
	EXPECT_EQ(ri.VK_CreateSurface, &VK_CreateSurface);
	// Slots by number, as the renderer counts them.
	void *const *slots = (void *const *)&ri;
	// Reading the struct as an array of pointers checks positions. Swapping two members would pass
	// the checks by name above but fail here, and would make a renderer that relies on the
	// positions call the wrong function.
	EXPECT_EQ(slots[43], (void *)&Sys_SetClipboardBitmap);
	EXPECT_EQ(slots[46], (void *)&GLimp_Init);
	EXPECT_EQ(slots[50], (void *)&GLimp_SetGamma);
	EXPECT_EQ(slots[54], (void *)&VK_GetInstanceProcAddr);
	EXPECT_EQ(slots[55], (void *)&VK_CreateSurface);
}

TEST_F(AttemptTest, BorderlessWindowDragsWithAltWhileTheConsoleIsOpen) {
	Force("r_window_border", "0");
	g_failFirst = 0;
	GLimp_Init(&config_);
	// The border setting matters only while the window is created, so it can be restored before
	// the checks.
	Force("r_window_border", "1");
	ASSERT_NE(GLimp_Window(), nullptr);
	EXPECT_TRUE(SDL_GetWindowFlags(GLimp_Window()) & SDL_WINDOW_BORDERLESS);
	// Dragging needs both Alt and the console bit. Another catcher bit beside the console's does
	// no harm, but the UI bit alone is not enough.
	struct Case {
		int catcher;
		bool alt;
		SDL_HitTestResult result;
	} cases[] = {
	    {KEYCATCH_CONSOLE, true, SDL_HITTEST_DRAGGABLE},
	    {KEYCATCH_CONSOLE | KEYCATCH_UI, true, SDL_HITTEST_DRAGGABLE},
	    {KEYCATCH_CONSOLE, false, SDL_HITTEST_NORMAL},
	    {0, true, SDL_HITTEST_NORMAL},
	    {KEYCATCH_UI, true, SDL_HITTEST_NORMAL},
	};
	const SDL_Point point = {10, 10};
	for (const Case &c : cases) {
		Key_SetCatcher(c.catcher);
		// The hit test reads the engine's key state, so the state is written directly and no SDL
		// event is needed.
		keys[K_ALT].down = c.alt;
		EXPECT_EQ(GLimp_HitTest(GLimp_Window(), &point, nullptr), c.result) << c.catcher << " " << c.alt;
	}
	// The catcher and key state are global and would otherwise leak into later tests.
	Key_SetCatcher(0);
	keys[K_ALT].down = 0;
}

TEST(Window, FullscreenTakesTheDesktopMode) {
	sdltest::InitEngine();
	Force("r_fullscreen", "1");
	Force("r_mode", "-2");
	// Left empty so that r_mode decides: a mode text given here would win in fullscreen, as the
	// VideoModes cases show.
	Force("r_modeFullscreen", "");
	glconfig_t config = {};
	GLimp_Init(&config);
	EXPECT_EQ(config.isFullscreen, 1);
	// Mode -2 takes the desktop size, so these numbers hold only on a 1024 x 768 display.
	EXPECT_EQ(config.vidWidth, 1024);
	EXPECT_EQ(config.vidHeight, 768);
	EXPECT_FLOAT_EQ(config.windowAspect, 1024.0f / 768.0f);
	EXPECT_TRUE(SDL_GetWindowFlags(GLimp_Window()) & SDL_WINDOW_FULLSCREEN);
	GLimp_Shutdown(true);
	Force("r_fullscreen", "0");
}

TEST(Window, VideoModes) {
	sdltest::InitEngine();
	Force("r_customWidth", "1000");
	Force("r_customHeight", "500");
	Force("r_customPixelAspect", "2");
	// dw and dh are the desktop size passed in, with 0 for unknown. Modes -2 to 24 are accepted;
	// 25, -3 and a fullscreen mode text of "99" are refused.
	struct Case {
		int mode;
		const char *modeFS;
		int dw, dh;
		bool fullscreen;
		bool ok;
		int width, height;
		float aspect;
	} cases[] = {
	    {3, "", 1920, 1080, false, true, 640, 480, 640.0f / 480},
	    {24, "", 0, 0, false, true, 4096, 2160, 4096.0f / 2160},
	    {-2, "", 1920, 1080, false, true, 1920, 1080, 1920.0f / (1080 * 2)},  // the custom pixel aspect
	    {-2, "", 0, 0, false, true, 640, 480, 640.0f / 480},                   // no desktop size known
	    {-1, "", 1920, 1080, false, true, 1000, 500, 1000.0f / (500 * 2)},
	    {3, "6", 0, 0, true, true, 1024, 768, 1024.0f / 768},   // fullscreen: the mode text wins
	    {3, "6", 0, 0, false, true, 640, 480, 640.0f / 480},    // windowed: it does not
	    {25, "", 0, 0, false, false, 0, 0, 0},
	    {-3, "", 0, 0, false, false, 0, 0, 0},
	    {3, "99", 0, 0, true, false, 0, 0, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.mode) + " '" + c.modeFS + "'");
		int w = 0, h = 0;
		float aspect = 0;
		ASSERT_EQ(CL_GetModeInfo(&w, &h, &aspect, c.mode, c.modeFS, c.dw, c.dh, c.fullscreen), c.ok);
		// For a refused mode only the return value is checked, not what was left in the outputs.
		if (!c.ok)
			continue;
		EXPECT_EQ(w, c.width);
		EXPECT_EQ(h, c.height);
		EXPECT_FLOAT_EQ(aspect, c.aspect);
	}
	// Put back because it would also distort the aspect of desktop mode -2 in a later test.
	Force("r_customPixelAspect", "1");
}
