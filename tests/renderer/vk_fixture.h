// The Vulkan back end called directly, without the engine: its objects linked into the
// test with the front end they need, an import table of the test's own (prints and errors
// recorded, zone memory tracked and freed after each test, the cvars the device code
// reads held by the fixture, the client's scaling recorded), and either fake entry points
// of the test's making or a real SDL window on lavapipe watched by vk_host (validation on).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <csetjmp>
#include <string>
#include <vector>

#include "renderer/vulkan/vk.h"
#include "vk_host.h"

struct SDL_Window;

namespace vktest {

struct Print {
	int level;
	std::string text;
};

struct Record {
	std::vector<Print> prints;
	int errorLevel = -1;
	std::string errorText;
	jmp_buf *errorJump = nullptr;
	int scalingCalls = 0;
	float scalingFactor = 0;
	int scalingWidth = 0, scalingHeight = 0;
};
extern Record rec;

// Sets a cvar the back end reads (r_fbo, r_swapInterval, ...); the fixture starts each test
// with the defaults of the renderer's table.
void SetCvar(const char *name, const char *value);

class VulkanTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
	// Everything printed at a level (any level when -1), joined.
	std::string Printed(int level = -1) const;
	// A window of this size on the test's display, with slots 54 and 55 on it through
	// vk_host; glConfig gets the window fields the platform would give it.
	void OpenWindow(int width, int height);
	SDL_Window *window_ = nullptr;
};

// A device on lavapipe for the memory, pipeline and drawing tests: the window, the
// device (vk_initialize) and a registration's descriptor sets (vk_init_buffers).
class DeviceTest : public VulkanTest {
protected:
	void Start(int width, int height);
	// Shuts the device down (nothing may be left on it: the validation layer reports it)
	// and closes the window.
	void Stop();
	// An RGBA image of that size with its level chain, every byte fill, made and uploaded.
	void MakeImage(vkImage_t *image, int width, int height, int levels, uint8_t fill);
	// Runs a console command of the library (vkInfo).
	void Cmd(const char *name);
	// The window's pixels from the X server, rows from the top, RGB (empty on failure).
	std::vector<std::array<int, 3>> Grab(int width, int height);
	std::vector<byte> pixels_;
};

}  // namespace vktest

// Runs stmt; true when the back end raised an error through the import (level and text
// are then in vktest::rec).
#define VK_RAISES(stmt)                          \
	([&]() -> bool {                             \
		jmp_buf vktest_jb;                       \
		vktest::rec.errorJump = &vktest_jb;      \
		if (setjmp(vktest_jb)) {                 \
			vktest::rec.errorJump = nullptr;     \
			return true;                         \
		}                                        \
		stmt;                                    \
		vktest::rec.errorJump = nullptr;         \
		return false;                            \
	}())
