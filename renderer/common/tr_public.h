// tr_public.h: the two function tables between the client and a renderer library, handed
// over by the library's only entry GetRefAPI, and the display description glconfig_t that
// the platform's window code fills. Until the renderer is built, only the slots that the
// library's printing and errors, the collision model's debug view and the platform layer
// use carry their types; the others keep their places in the tables so that the order and
// the counts already hold.
#pragma once

#include <cstddef>

#include <vulkan/vulkan_core.h>

#include "shared/y_shared.h"

constexpr int REF_API_VERSION = 8;
constexpr int REF_IMPORT_SLOTS = 56;
constexpr int REF_EXPORT_SLOTS = 39;

typedef void (*refSlot_t)(void);

// The display and device description. Its layout is fixed: the client copies it whole to
// the game modules.
struct glconfig_t {
	char renderer_string[1024];
	char vendor_string[1024];
	char version_string[1024];
	char extensions_string[8192];
	int maxTextureSize;
	int numTextureUnits;
	int colorBits;            // the window code: what the pixel format has
	int depthBits;
	int stencilBits;
	int driverType;           // always 0
	int hardwareType;         // always 0
	int deviceSupportsGamma;  // GLimp_InitGamma: the window's ramps can be set
	int textureCompression;
	int textureEnvAddAvailable;
	int vidWidth;             // the window's drawable size
	int vidHeight;
	float windowAspect;       // width / (height * pixel aspect)
	int displayFrequency;     // fullscreen refresh rate in Hz, 0 when unknown
	int isFullscreen;
	int stereoEnabled;
	int unused;
};
static_assert(sizeof(glconfig_t) == 11332, "glconfig_t is copied whole to the game modules");
static_assert(offsetof(glconfig_t, colorBits) == 11272 && offsetof(glconfig_t, windowAspect) == 11312);

struct refimport_t {
	void (*Printf)(int printLevel, const char *fmt, ...) LF_PRINTF(2, 3);  // slot 0
	void (*Error)(int errorLevel, const char *fmt, ...) LF_PRINTF(2, 3);  // slot 1: never returns
	refSlot_t slots2to26[25];
	// 27: the collision model's debug view of the patch facets last hit by a trace, drawn
	// through drawPoly (colour bits 1 red, 2 green, 4 blue; numPoints points of 3 floats).
	// The back end calls it while r_debugSurface is non-zero.
	void (*CM_DrawDebugSurface)(void (*drawPoly)(int color, int numPoints, float *points));
	refSlot_t slots28to42[15];
	// 43: puts a device-independent bitmap (info header, then the rows) on the clipboard;
	// false when it cannot.
	bool (*Sys_SetClipboardBitmap)(const byte *bitmap, int size);
	bool (*Sys_LowPhysicalMemory)(void);  // 44: at most 96 MiB of physical memory
	refSlot_t slot45;
	// 46: creates the window with an OpenGL context in the configured mode (mode 3 as the
	// one fallback) and fills the window fields; a fatal error when it cannot. Starts input.
	void (*GLimp_Init)(glconfig_t *config);
	// 47: stops input and destroys the window; with unloadDLL also stops SDL's video.
	void (*GLimp_Shutdown)(bool unloadDLL);
	void (*GLimp_EndFrame)(void);  // 48: presents (nothing while r_drawBuffer is GL_FRONT)
	void (*GLimp_InitGamma)(glconfig_t *config);  // 49: sets deviceSupportsGamma
	// 50: applies three 256-entry tables as the window's gamma ramps; failure only prints.
	void (*GLimp_SetGamma)(const unsigned char red[256], const unsigned char green[256],
	                       const unsigned char blue[256]);
	void *(*GL_GetProcAddress)(const char *name);  // 51: an OpenGL entry, null when none
	// 52: creates the window for Vulkan and fetches the loader's entry; fatal when it cannot.
	void (*VKimp_Init)(glconfig_t *config);
	void (*VKimp_Shutdown)(bool unloadDLL);  // 53: as slot 47
	// 54: the loader's vkGetInstanceProcAddr (instance null for the global functions).
	PFN_vkVoidFunction (*VK_GetInstanceProcAddr)(VkInstance instance, const char *name);
	// 55: the game window's surface; true on success.
	bool (*VK_CreateSurface)(VkInstance instance, VkSurfaceKHR *surface);
};
static_assert(sizeof(refimport_t) == REF_IMPORT_SLOTS * sizeof(void *));
static_assert(offsetof(refimport_t, CM_DrawDebugSurface) == 27 * sizeof(void *));
static_assert(offsetof(refimport_t, Sys_SetClipboardBitmap) == 43 * sizeof(void *));
static_assert(offsetof(refimport_t, GLimp_Init) == 46 * sizeof(void *));
static_assert(offsetof(refimport_t, VK_CreateSurface) == 55 * sizeof(void *));

struct refexport_t {
	void (*Shutdown)(int code);  // slot 0: 0 map change, 1 video restart, 2 quit
	refSlot_t slots[REF_EXPORT_SLOTS - 2];
	void (*SyncRender)(void);    // slot 38: waits until the device has finished its work
};
static_assert(sizeof(refexport_t) == REF_EXPORT_SLOTS * sizeof(void *));
static_assert(offsetof(refexport_t, SyncRender) == 38 * sizeof(void *));

typedef refexport_t *(*GetRefAPI_t)(int apiVersion, refimport_t *rimp);
