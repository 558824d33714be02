// sdl_public.h: the client program's platform parts on SDL 2: the game window with its
// OpenGL context or Vulkan surface and gamma (sdl_glimp.cpp, sdl_gamma.cpp), input
// (sdl_input.cpp), the audio device (sdl_snd.cpp) and the clipboard text
// (sdl_clipboard.cpp). The renderer reaches the window functions only through its import
// table; Sys_FillRendererImports puts them there.
#pragma once

#include <SDL2/SDL.h>

#include "platform/sys_input.h"
#include "sound/snd_device.h"
#include "renderer/common/tr_public.h"

// ---- Window and graphics context ----------------------------------------------------------------
// Puts this layer's functions into the renderer import slots 43, 44 and 46 to 55.
void Sys_FillRendererImports(refimport_t *ri);

void GLimp_Init(glconfig_t *config);
void GLimp_Shutdown(bool unloadDLL);
void GLimp_EndFrame(void);
void GLimp_InitGamma(glconfig_t *config);
void GLimp_SetGamma(const unsigned char red[256], const unsigned char green[256], const unsigned char blue[256]);
void *GL_GetProcAddress(const char *name);
void VKimp_Init(glconfig_t *config);
void VKimp_Shutdown(bool unloadDLL);
PFN_vkVoidFunction VK_GetInstanceProcAddr(VkInstance instance, const char *name);
bool VK_CreateSurface(VkInstance instance, VkSurfaceKHR *surface);

// What GLimp_StartDriverAndSetMode answers.
enum rserr_t : int { RSERR_OK = 0, RSERR_INVALID_FULLSCREEN = 1, RSERR_INVALID_MODE = 2, RSERR_UNKNOWN = 3 };
// Creates the window (and for OpenGL its context) for the mode, trying up to 16 colour,
// depth and stencil formats. GLimp_Init/VKimp_Init must have registered their cvars and
// handed over the display description first.
rserr_t GLimp_StartDriverAndSetMode(int mode, const char *modeFS, bool fullscreen, bool vulkan);
// The pixel format of one attempt.
struct glimpFormat_t {
	int colorBits, depthBits, stencilBits;
};
// Every window is created through this (SDL_CreateWindow, unless a test looks on), told
// the format its attempt asks for.
typedef SDL_Window *(*glimpCreateWindow_t)(const char *title, int x, int y, int w, int h, Uint32 flags,
                                           const glimpFormat_t *format);
extern glimpCreateWindow_t glimp_createWindow;
SDL_Window *GLimp_CreateWindow(const char *title, int x, int y, int w, int h, Uint32 flags,
                               const glimpFormat_t *format);
SDL_Window *GLimp_Window(void);  // the game window, or null
// The hit test of a borderless window: the whole window drags while the console is open
// and Alt is held.
SDL_HitTestResult GLimp_HitTest(SDL_Window *win, const SDL_Point *area, void *data);

// The gamma ramps for three 256-byte tables (each byte in both halves of its entry, the
// lower half capped so that the dark end never goes too bright, then made non-decreasing).
// True when anything was capped.
bool GLimp_BuildGammaRamps(const unsigned char red[256], const unsigned char green[256],
                           const unsigned char blue[256], Uint16 ramps[3][256]);

// ---- Input ------------------------------------------------------------------------------------------
void IN_Init(void);
void IN_Shutdown(void);
void IN_Restart(void);
void IN_Minimize(void);
// The engine key number of an SDL key (0 when it has none, 269 for a console key).
int IN_TranslateSDLToY3Key(const SDL_Keysym *keysym, bool down);
// True when the key number or the character is one of con_keys' console keys.
bool IN_IsConsoleKey(int key, int character);
void IN_DeactivateMouse(bool isFullscreen);
void IN_GobbleMotionEvents(void);
bool IN_MouseActive(void);

// ---- Audio device (SNDDMA_Init and the rest of its interface: sound/snd_device.h) ----------------------
void SNDDMA_AudioCallback(void *userdata, Uint8 *stream, int len);
// The ring buffer's size in samples: mixSamples (or, when 0, ten device buffers) cut to
// whole frames and rounded up to a power of two; 1 when that leaves 1 or less.
int SNDDMA_RingSamples(int mixSamples, int deviceFrames, int channels);

// ---- Clipboard ---------------------------------------------------------------------------------------
// A zone copy of the clipboard text cut at its first line break (the caller frees it with
// Z_Free), or null when there is no text.
char *Sys_GetClipboardData(void);
