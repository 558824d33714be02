/*
 * Stands in for the engine around the Vulkan back end. SetUp resets the record, the cvars and the
 * back end's globals, then fills ri with functions that write to rec and track zone blocks in
 * g_blocks. An error raised through ri.Error leaves by longjmp to the buffer VK_RAISES stored in
 * rec.errorJump, so calls that may raise one belong inside that macro. OpenWindow comes after
 * SetUp, because it adds the window's entry points to the table SetUp cleared and then has vkhost
 * wrap them. TearDown shuts down what is left and expects the host to have no errors.
 */
#include "vk_fixture.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "keep_drivers.h"
#include "temp_dir.h"

// After the test headers: X11's macros (None, Bool, ...) would clash with theirs.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vktest {

Record rec;

namespace {

// The cvars the device code reads, with the renderer table's defaults.
struct FakeCvar {
	const char *name;
	const char *initial;
	cvar_t **slot;  // the front end's pointer, or null for one read by name
	cvar_t cv;
	// cv.string points here; SetCvar keeps at most 63 characters and the terminator.
	char value[64];
};

FakeCvar g_cvars[] = {
	{"r_device", "-1", &r_device, {}, {}},
	{"r_stencilBits", "8", &r_stencilBits, {}, {}},
	{"r_fbo", "1", &r_fbo, {}, {}},
	{"r_hdr", "1", &r_hdr, {}, {}},
	{"r_ext_multisample", "0", &r_ext_multisample, {}, {}},
	{"r_ext_supersample", "0", &r_ext_supersample, {}, {}},
	{"r_bloom", "0", &r_bloom, {}, {}},
	{"r_renderScale", "0", &r_renderScale, {}, {}},
	{"r_renderWidth", "854", &r_renderWidth, {}, {}},
	{"r_renderHeight", "480", &r_renderHeight, {}, {}},
	{"r_ext_texture_filter_anisotropic", "0", &r_ext_texture_filter_anisotropic, {}, {}},
	{"r_ext_max_anisotropy", "2", &r_ext_max_anisotropy, {}, {}},
	{"r_ext_alpha_to_coverage", "0", &r_ext_alpha_to_coverage, {}, {}},
	{"r_offsetFactor", "-1", &r_offsetFactor, {}, {}},
	{"r_offsetUnits", "-2", &r_offsetUnits, {}, {}},
	{"cg_shadows", "1", &cg_shadows, {}, {}},
	{"r_dlightMode", "1", &r_dlightMode, {}, {}},
	{"r_swapInterval", "0", nullptr, {}, {}},
};

FakeCvar *FindCvar(const char *name) {
	for (FakeCvar &c : g_cvars) {
		if (!strcmp(c.name, name))
			return &c;
	}
	return nullptr;
}

std::set<void *> g_blocks;  // the zone blocks the code has not freed
// The window_ of the running test, kept here because SdlCreateSurface is a plain function with no
// fixture to ask.
SDL_Window *g_window;
PFN_vkGetInstanceProcAddr g_sdlGetProc;

void TestPrintf(int level, const char *fmt, ...) {
	char msg[8192];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(msg, sizeof(msg), fmt, ap);
	va_end(ap);
	rec.prints.push_back({level, msg});
}

// Must not return to the back end. The level and text are stored before the jump so VK_RAISES's
// caller can read them; longjmp runs no destructors in the frames it leaves. With no jump set, the
// process aborts.
[[noreturn]] void TestError(int level, const char *fmt, ...) {
	char msg[8192];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(msg, sizeof(msg), fmt, ap);
	va_end(ap);
	rec.errorLevel = level;
	rec.errorText = msg;
	if (rec.errorJump)
		longjmp(*rec.errorJump, 1);
	fprintf(stderr, "unexpected renderer error %i: %s\n", level, msg);
	abort();
}

// Blocks start zeroed, and a size of 0 or less still gets one byte, so it has an address of its
// own to track.
void *TestMalloc(int bytes) {
	void *p = calloc(1, bytes > 0 ? (size_t)bytes : 1);
	g_blocks.insert(p);
	return p;
}

void TestFree(void *p) {
	// erase returns 0 for a foreign or already freed pointer, which then fails the test and does
	// not reach free.
	if (g_blocks.erase(p))
		free(p);
	else
		ADD_FAILURE() << "freed a block that is not the zone's";
}

int TestCvarInteger(const char *name) {
	const FakeCvar *c = FindCvar(name);
	return c ? c->cv.integer : 0;
}

void TestSetScaling(float factor, int width, int height) {
	rec.scalingCalls++;
	rec.scalingFactor = factor;
	rec.scalingWidth = width;
	rec.scalingHeight = height;
}

PFN_vkVoidFunction SdlGetProc(VkInstance instance, const char *name) {
	return g_sdlGetProc(instance, name);
}

bool SdlCreateSurface(VkInstance instance, VkSurfaceKHR *surface) {
	return SDL_Vulkan_CreateSurface(g_window, instance, surface) == SDL_TRUE;
}

void InitProcess() {
	static bool done;
	if (done)
		return;
	done = true;
	// Mesa's software Vulkan, whatever else the machine has.
	setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
	// The 0 keeps a value already in the environment. These variables have to be set before
	// OpenWindow starts SDL.
	setenv("SDL_VIDEODRIVER", "x11", 0);
	if (!getenv("XDG_RUNTIME_DIR"))
		setenv("XDG_RUNTIME_DIR", lftest::MakeTempFolder("lf-vk-run-").c_str(), 1);
	lftest::KeepDriversMapped();
}

// The macro pastes y before the names in the four lists and tests those pointers, so a function
// added to a list is covered here too. TearDown uses it to spot a device left without vk.instance.
bool AnyEntryPoint() {
	bool any = false;
#define VK_TEST_ANY(name) any |= y##name != nullptr;
	VK_GLOBAL_FUNCTIONS(VK_TEST_ANY)
	VK_INSTANCE_FUNCTIONS(VK_TEST_ANY)
	VK_DEVICE_FUNCTIONS(VK_TEST_ANY)
	VK_OPTIONAL_DEVICE_FUNCTIONS(VK_TEST_ANY)
#undef VK_TEST_ANY
	return any;
}

}  // namespace

void SetCvar(const char *name, const char *value) {
	FakeCvar *c = FindCvar(name);
	ASSERT_NE(c, nullptr) << name;
	snprintf(c->value, sizeof(c->value), "%s", value);
	c->cv.name = const_cast<char *>(c->name);
	c->cv.string = c->value;
	// Both numbers are parsed from the full text: "0.5" gives integer 0 and value 0.5.
	c->cv.integer = atoi(value);
	c->cv.value = (float)atof(value);
	if (c->slot)
		*c->slot = &c->cv;
}

void VulkanTest::SetUp() {
	InitProcess();
	rec = Record();
	for (FakeCvar &c : g_cvars)
		SetCvar(c.name, c.initial);
	// Entries not assigned below stay null, the loader and surface ones until OpenWindow.
	memset(&ri, 0, sizeof(ri));
	ri.Printf = TestPrintf;
	ri.Error = TestError;
	ri.Malloc = TestMalloc;
	ri.Free = TestFree;
	ri.Cvar_VariableIntegerValue = TestCvarInteger;
	ri.CL_SetScaling = TestSetScaling;
	memset(&glConfig, 0, sizeof(glConfig));
	memset(&vk, 0, sizeof(vk));
	memset(&vk_world, 0, sizeof(vk_world));
	memset(&rb_facts, 0, sizeof(rb_facts));
	captureWidth = captureHeight = 0;
	vkhost::state = vkhost::State();
}

// The shutdown runs first, while its window and zone blocks still exist. The errors are compared
// last, so messages from the shutdown count as well.
void VulkanTest::TearDown() {
	// Whatever the test left (a device stopped half-way included) goes.
	if (vk.instance || AnyEntryPoint())
		EXPECT_FALSE(VK_RAISES(vk_shutdown())) << rec.errorText;
	vk_clear_entry_points();
	if (window_) {
		SDL_DestroyWindow(window_);
		window_ = g_window = nullptr;
	}
	for (void *p : g_blocks)
		free(p);
	g_blocks.clear();
	EXPECT_EQ(vkhost::state.errors, std::vector<std::string>{});
}

std::string VulkanTest::Printed(int level) const {
	std::string text;
	for (const Print &p : rec.prints) {
		if (level < 0 || p.level == level)
			text += p.text;
	}
	return text;
}

void VulkanTest::OpenWindow(int width, int height) {
	if (!SDL_WasInit(SDL_INIT_VIDEO))
		ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
	window_ = g_window = SDL_CreateWindow("Lumenforge Vulkan test", 0, 0, width, height,
	                                      SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
	ASSERT_NE(window_, nullptr) << SDL_GetError();
	// SDL can only return this once its Vulkan library is loaded, which creating a window with
	// SDL_WINDOW_VULKAN does.
	g_sdlGetProc = (PFN_vkGetInstanceProcAddr)SDL_Vulkan_GetVkGetInstanceProcAddr();
	ASSERT_NE(g_sdlGetProc, nullptr) << SDL_GetError();
	ri.VK_GetInstanceProcAddr = SdlGetProc;
	ri.VK_CreateSurface = SdlCreateSurface;
	// Has to follow the assignment of VK_GetInstanceProcAddr, the entry it saves and replaces.
	vkhost::Install(&ri, true);
	glConfig.vidWidth = width;
	glConfig.vidHeight = height;
	glConfig.colorBits = 24;
	glConfig.depthBits = 24;
	glConfig.stencilBits = 8;
}

void DeviceTest::Start(int width, int height) {
	OpenWindow(width, height);
	ASSERT_FALSE(VK_RAISES(vk_initialize())) << rec.errorText;
	ASSERT_FALSE(VK_RAISES(vk_init_buffers())) << rec.errorText;
}

void DeviceTest::Stop() {
	EXPECT_FALSE(VK_RAISES(vk_shutdown())) << rec.errorText;
	EXPECT_EQ(vkhost::state.devices, 0);
	EXPECT_EQ(vkhost::state.instances, 0);
	EXPECT_EQ(vkhost::state.errors, std::vector<std::string>{});
	if (window_) {
		SDL_DestroyWindow(window_);
		window_ = g_window = nullptr;
	}
	// Empties the creation lists so a second Start in the same test records only its own objects.
	vkhost::Forget();
}

void DeviceTest::MakeImage(vkImage_t *image, int width, int height, int levels, uint8_t fill) {
	size_t bytes = 0;
	// Sizes halve per level but stop at 1: 4x2 with 3 levels takes 32 + 8 + 4 = 44 bytes.
	for (int i = 0; i < levels; i++)
		bytes += (size_t)std::max(1, width >> i) * std::max(1, height >> i) * 4;
	// Kept by the fixture: an error of the back end unwinds this frame with longjmp.
	pixels_.assign(bytes, fill);
	vk_image_create(image, width, height, VK_FORMAT_R8G8B8A8_UNORM, levels, pixels_.data(), 4);
}

std::vector<std::array<int, 3>> DeviceTest::Grab(int width, int height) {
	SDL_SysWMinfo info;
	// SDL_GetWindowWMInfo needs the caller's SDL version filled in beforehand.
	SDL_VERSION(&info.version);
	if (!window_ || !SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) {
		ADD_FAILURE() << "no X11 window";
		return {};
	}
	Display *display = info.info.x11.display;
	// Waits until the X server has handled the requests sent so far on this connection, so the
	// read comes after them.
	XSync(display, False);
	XImage *image = XGetImage(display, info.info.x11.window, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
	if (!image) {
		ADD_FAILURE() << "XGetImage failed";
		return {};
	}
	// Scales a channel of any width to 0..255. With mask 0xF800 the shift is 11 and the maximum
	// 31, so a raw 16 becomes 16 * 255 / 31 = 131. An empty mask gives 0 and skips the division.
	auto channel = [](unsigned long pixel, unsigned long mask) {
		int shift = 0;
		while (mask && !((mask >> shift) & 1))
			shift++;
		return mask ? (int)(((pixel & mask) >> shift) * 255 / (mask >> shift)) : 0;
	};
	std::vector<std::array<int, 3>> pixels;
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			const unsigned long p = XGetPixel(image, x, y);
			pixels.push_back({channel(p, image->red_mask), channel(p, image->green_mask), channel(p, image->blue_mask)});
		}
	}
	XDestroyImage(image);
	return pixels;
}

void DeviceTest::Cmd(const char *name) {
	for (int i = 0; i < rb_library.numCommands; i++) {
		if (!strcmp(rb_library.commands[i].name, name))
			rb_library.commands[i].handler();
	}
}

}  // namespace vktest
