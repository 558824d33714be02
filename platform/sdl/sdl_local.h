// sdl_local.h: state the window code shares with the input code.
#pragma once

#include "core/cvar.h"
#include "platform/sdl/sdl_public.h"

struct glwState_t {
	bool isFullscreen;     // of the current window
	glconfig_t *config;    // the renderer's description handed to the last initialisation
	int desktopWidth, desktopHeight;
	int window_width, window_height;  // drawable size
};

extern glwState_t glw_state;
extern SDL_Window *SDL_window;
extern cvar_t *in_noGrab;
