// sdl_glimp.cpp: the game window on SDL 2 for both renderer libraries: the video mode, the
// window with its OpenGL context (found by trying up to 16 colour, depth and stencil
// formats) or for a Vulkan surface, fullscreen display modes, the icon, the borderless
// window's drag area, presenting, and the graphics entry-point look-ups. The renderer
// reaches all of it through its import table.

#include <cstdlib>

#include <SDL2/SDL_vulkan.h>

#include "client/cl_ref.h"
#include "client/client.h"
#include "core/common.h"
#include "core/keys.h"
#include "platform/sdl/sdl_local.h"
#include "platform/sys.h"

// A renderer enters through GLimp_Init or VKimp_Init, which keep its glconfig_t in glw_state,
// register the cvars and have GLimp_StartDriverAndSetMode turn a mode number into a window. That
// step settles the size, drops the old window and then tries formats until one works; if the
// chosen mode fails, mode 3 is the fallback. Input starts last, because it needs SDL video running
// and glw_state.isFullscreen settled, and it stops first on shutdown. SDL_window and SDL_glContext
// are shared by all these steps, with null meaning that there is none.
SDL_Window *SDL_window;
// Set only while an OpenGL window stands; under Vulkan it stays null, so the shared teardown skips
// it.
static SDL_GLContext SDL_glContext;
// Valid from the end of VKimp_Init until GLimp_Shutdown, which clears it before SDL video may be
// shut down.
static PFN_vkGetInstanceProcAddr yvkGetInstanceProcAddr;
glwState_t glw_state;

// The format is not used here because the OpenGL attributes already carry it; it is there for any
// other function put into glimp_createWindow.
SDL_Window *GLimp_CreateWindow(const char *title, int x, int y, int w, int h, Uint32 flags,
                               const glimpFormat_t *format) {
	return SDL_CreateWindow(title, x, y, w, h, flags);
}
// The mode loop creates its windows through this pointer. A replacement must return null on
// failure, since that is what moves the loop on to the next format.
glimpCreateWindow_t glimp_createWindow = GLimp_CreateWindow;

// Null until the first initialisation registers it. IN_Frame reads it too, and clears its modified
// flag.
cvar_t *in_noGrab;
// Registered only on the OpenGL path, so it can be null and is tested before use.
static cvar_t *r_allowSoftwareGL;
static cvar_t *r_swapInterval;
static cvar_t *r_stereoEnabled;

// Null when no window stands. Each mode change destroys the window and makes another, so a caller
// must not hold on to the pointer.
SDL_Window *GLimp_Window(void) {
	return SDL_window;
}

// ---- The window icon --------------------------------------------------------------------------------
// 32 x 32, 4 bytes per pixel in the order red, green, blue, alpha: a bright ring on a dark
// disc with a spark at its centre, made at compile time.
constexpr int ICON_SIZE = 32;
struct windowIcon_t {
	byte pixels[ICON_SIZE * ICON_SIZE * 4];
};
// The empty initialiser matters: pixels that the loop skips keep alpha 0 and so stay transparent.
static constexpr windowIcon_t GLimp_MakeIcon() {
	windowIcon_t icon = {};
	for (int y = 0; y < ICON_SIZE; y++) {
		for (int x = 0; x < ICON_SIZE; x++) {
			// Coordinates are doubled because the centre lies between pixels 15 and 16. For x from
			// 0 to 31, dx takes the odd values -31 to 31, so no fractions are needed; the radii
			// 31, 24 and 6 below are in these half-pixel units.
			const int dx = 2 * x - (ICON_SIZE - 1), dy = 2 * y - (ICON_SIZE - 1);
			const int d2 = dx * dx + dy * dy;  // twice the distance from the centre, squared
			byte *p = &icon.pixels[(y * ICON_SIZE + x) * 4];
			if (d2 > 31 * 31)
				continue;  // transparent outside the disc
			p[3] = 255;
			if (d2 >= 24 * 24) {  // the ring
				p[0] = 255, p[1] = 176, p[2] = 48;
			} else if (d2 <= 6 * 6) {  // the spark
				p[0] = 255, p[1] = 244, p[2] = 200;
			} else {
				// Here d2 lies between 6 * 6 and 24 * 24, so the blue value grows outwards from 41
				// to 57 and cannot overflow a byte.
				p[0] = 28, p[1] = 24, p[2] = (byte)(40 + d2 / 32);
			}
		}
	}
	return icon;
}
static constexpr windowIcon_t CLIENT_WINDOW_ICON = GLimp_MakeIcon();

// ---- Window creation --------------------------------------------------------------------------------

// Alt-drag moves a borderless window while the console is open.
SDL_HitTestResult GLimp_HitTest(SDL_Window *win, const SDL_Point *area, void *data) {
	// A draggable answer makes SDL treat the spot like a title bar. The Alt state comes from the
	// engine's own key table, so it is as fresh as the last key events handled.
	if ((Key_GetCatcher() & KEYCATCH_CONSOLE) && keys[K_ALT].down)
		return SDL_HITTEST_DRAGGABLE;
	return SDL_HITTEST_NORMAL;
}

// The display whose bounds hold the point, else the one whose centre is nearest; -1 when
// there is none.
static int GLimp_DisplayForPoint(int x, int y, SDL_Rect *bounds) {
	const int count = SDL_GetNumVideoDisplays();
	const SDL_Point pt = {x, y};
	// A point on a display's right or bottom edge is outside it: x = 1920 is not on a display
	// spanning 0 to 1919. This pass also writes bounds for displays that miss, so after -1 the
	// caller must not use them.
	for (int i = 0; i < count; i++) {
		if (SDL_GetDisplayBounds(i, bounds) == 0 && SDL_PointInRect(&pt, bounds))
			return i;
	}
	int best = -1;
	// Squares need the wider type: an offset of 50000 squares to 2500000000, beyond a 32-bit int.
	long long bestDist = 0;
	SDL_Rect r;
	for (int i = 0; i < count; i++) {
		if (SDL_GetDisplayBounds(i, &r) != 0)
			continue;
		const long long cx = r.x + r.w / 2 - x, cy = r.y + r.h / 2 - y;
		const long long dist = cx * cx + cy * cy;
		// The first readable display is taken whatever its distance, and on a tie the lower index
		// stays.
		if (best < 0 || dist < bestDist) {
			best = i;
			bestDist = dist;
			*bounds = r;
		}
	}
	return best;
}

// The format of attempt i from the starting sizes (which it lowers before attempts 4, 8, 12).
static void GLimp_AttemptBits(int i, int *colorBits, int *depthBits, int *stencilBits, int *tc, int *td, int *ts) {
	// One step down: 24 becomes 16 and 16 becomes 8. Other sizes, 8 and 0 among them, pass
	// unchanged.
	auto lower = [](int v) { return v == 24 ? 16 : v == 16 ? 8 : v; };
	// These changes go through the pointers and last for all later attempts, so the caller must
	// run i upwards from 0 without gaps. Starting from 24 colour, 24 depth and 8 stencil, attempt
	// 4 lowers depth to 16, attempt 8 lowers colour to 16, and attempt 12 leaves stencil at 8.
	if (i == 4) {
		*depthBits = lower(*depthBits);
		*stencilBits = lower(*stencilBits);
	} else if (i == 8) {
		if (*colorBits == 24)
			*colorBits = 16;
	} else if (i == 12) {
		*stencilBits = lower(*stencilBits);
	}
	*tc = *colorBits;
	*td = *depthBits;
	*ts = *stencilBits;
	// Within each group of four, one size is lowered for a single attempt, in the outputs only.
	// With 24/24/8 as the base, attempt 0 asks for exactly that, attempt 1 for stencil 0, attempt
	// 2 for depth 16 and attempt 3 for colour 16.
	switch (i % 4) {
	case 1:
		*ts = *ts == 24 ? 16 : *ts == 16 ? 8 : 0;
		break;
	case 2:
		*td = lower(*td);
		break;
	case 3:
		if (*tc == 24)
			*tc = 16;
		break;
	default:
		break;
	}
}

// Switches the fullscreen window to the mode's size; false when SDL refuses.
static bool GLimp_SetFullscreenMode(glconfig_t *config, int testColorBits) {
	SDL_DisplayMode mode = {};
	// Only 16 and 24 have a pixel format here; another depth fails the attempt, and the caller
	// then destroys the window.
	if (testColorBits == 16) {
		mode.format = SDL_PIXELFORMAT_RGB565;
	} else if (testColorBits == 24) {
		mode.format = SDL_PIXELFORMAT_RGB24;
	} else {
		Com_DPrintf("testColorBits is %d, can't fullscreen\n", testColorBits);
		return false;
	}
	mode.w = config->vidWidth;
	mode.h = config->vidHeight;
	// A rate of 0 means unspecified to SDL.
	mode.refresh_rate = Cvar_VariableIntegerValue("r_displayRefresh");
	if (SDL_SetWindowDisplayMode(SDL_window, &mode) < 0) {
		Com_DPrintf("SDL_SetWindowDisplayMode failed: %s\n", SDL_GetError());
		return false;
	}
	// SDL may settle on a mode other than the one asked for, so the result is read back. If the
	// attempt fails later, the following attempts start from these sizes.
	if (SDL_GetWindowDisplayMode(SDL_window, &mode) == 0) {
		config->displayFrequency = mode.refresh_rate;
		config->vidWidth = mode.w;
		config->vidHeight = mode.h;
	}
	return true;
}

// The context is deleted before the window it was made for. Both pointers are cleared, so a
// repeated call does nothing and the mode loop can read a null SDL_window as failure.
static void GLimp_DestroyWindow(void) {
	if (SDL_glContext) {
		SDL_GL_DeleteContext(SDL_glContext);
		SDL_glContext = nullptr;
	}
	if (SDL_window) {
		SDL_DestroyWindow(SDL_window);
		SDL_window = nullptr;
	}
}

// Needs glw_state.config set beforehand. RSERR_UNKNOWN means that SDL video would not start;
// RSERR_INVALID_MODE means that the mode has no size or that none of the 16 attempts gave a usable
// window. The callers answer only the latter by retrying with mode 3.
rserr_t GLimp_StartDriverAndSetMode(int mode, const char *modeFS, bool fullscreen, bool vulkan) {
	glconfig_t *config = glw_state.config;
	cvar_t *r_fullscreen = Cvar_FindVar("r_fullscreen");

	// The cvar is changed along with the local flag because the fallback in the callers reads
	// r_fullscreen again. Its modified flag is cleared so that code watching it does not react to
	// this change.
	if (fullscreen && in_noGrab && in_noGrab->integer) {
		Com_Printf("Fullscreen not allowed with \\in_noGrab 1\n");
		Cvar_Set("r_fullscreen", "0");
		if (r_fullscreen)
			r_fullscreen->modified = false;
		fullscreen = false;
	}

	// Video may still be running from an earlier start, since GLimp_Shutdown leaves it up unless
	// told to unload.
	if (!SDL_WasInit(SDL_INIT_VIDEO)) {
		if (SDL_Init(SDL_INIT_VIDEO) != 0) {
			Com_Printf("SDL_Init( SDL_INIT_VIDEO ) FAILED (%s)\n", SDL_GetError());
			return RSERR_UNKNOWN;
		}
		Com_Printf("SDL using driver \"%s\"\n", SDL_GetCurrentVideoDriver());
	}

	Com_Printf(vulkan ? "Initializing Vulkan display\n" : "Initializing OpenGL display\n");
	Uint32 flags = (vulkan ? SDL_WINDOW_VULKAN : SDL_WINDOW_OPENGL) | SDL_WINDOW_SHOWN;

	// The surface borrows the constant pixels and copies nothing, so freeing it leaves them alone.
	// It can be null, in which case the window simply gets no icon.
	SDL_Surface *icon = SDL_CreateRGBSurfaceWithFormatFrom(
	    const_cast<byte *>(CLIENT_WINDOW_ICON.pixels), ICON_SIZE, ICON_SIZE, 32, ICON_SIZE * 4, SDL_PIXELFORMAT_RGBA32);

	int x, y;
	SDL_DisplayMode desktop;
	// On a mode change the existing window decides which display counts and where the new window
	// opens; without one, the saved position does. If the desktop size cannot be read, 640 x 480
	// stands in for it.
	if (SDL_window) {
		const int display = SDL_GetWindowDisplayIndex(SDL_window);
		if (display < 0)
			Com_DPrintf("SDL_GetWindowDisplayIndex() failed: %s\n", SDL_GetError());
		if (display >= 0 && SDL_GetDesktopDisplayMode(display, &desktop) == 0) {
			glw_state.desktopWidth = desktop.w;
			glw_state.desktopHeight = desktop.h;
		} else {
			glw_state.desktopWidth = 640;
			glw_state.desktopHeight = 480;
		}
		SDL_GetWindowPosition(SDL_window, &x, &y);
	} else {
		x = Cvar_VariableIntegerValue("r_window_xPos");
		y = Cvar_VariableIntegerValue("r_window_yPos");
		SDL_Rect bounds;
		// The probe is the centre of a 640 x 480 window at the saved position: 100, 100 gives the
		// point 420, 340. A corner slightly off the screen therefore still finds the display that
		// holds most of the window.
		const int display = GLimp_DisplayForPoint(x + 320, y + 240, &bounds);
		glw_state.desktopWidth = 640;
		glw_state.desktopHeight = 480;
		if (display >= 0) {
			x = x < bounds.x ? bounds.x : x;
			y = y < bounds.y ? bounds.y : y;
			if (SDL_GetDesktopDisplayMode(display, &desktop) == 0) {
				glw_state.desktopWidth = desktop.w;
				glw_state.desktopHeight = desktop.h;
			}
		}
	}

	Com_Printf("...setting mode %d:", mode);
	// Must follow the desktop size, which it takes as input. A failure returns before the old
	// window is touched, leaving that window in place.
	if (!CL_GetModeInfo(&config->vidWidth, &config->vidHeight, &config->windowAspect, mode, modeFS,
	                    glw_state.desktopWidth, glw_state.desktopHeight, fullscreen)) {
		Com_Printf(" invalid mode\n");
		Com_Printf("...WARNING: could not set the given mode (%d)\n", mode);
		SDL_FreeSurface(icon);
		return RSERR_INVALID_MODE;
	}
	Com_Printf(" %d %d\n", config->vidWidth, config->vidHeight);

	// From here on the old window is given up. Its context goes first, and its position is read
	// before destruction so that the new window opens at the same place.
	if (SDL_glContext) {
		SDL_GL_DeleteContext(SDL_glContext);
		SDL_glContext = nullptr;
	}
	if (SDL_window) {
		SDL_GetWindowPosition(SDL_window, &x, &y);
		Com_DPrintf("Existing window at %dx%d before being destroyed\n", x, y);
		SDL_DestroyWindow(SDL_window);
		SDL_window = nullptr;
	}

	if (fullscreen)
		flags |= SDL_WINDOW_FULLSCREEN;
	else if (!Cvar_VariableIntegerValue("r_window_border"))
		flags |= SDL_WINDOW_BORDERLESS;
	config->isFullscreen = fullscreen;

	int colorBits = Cvar_VariableIntegerValue("r_colorBits");
	// A setting of 32 therefore asks for 24, which is 8 bits for each of red, green and blue; 16
	// stays 16.
	if (colorBits == 0 || colorBits > 31)
		colorBits = 24;
	int depthBits = Cvar_VariableIntegerValue("r_depthBits");
	if (depthBits == 0)
		depthBits = 24;
	// Unlike colour and depth, a stencil size of 0 is kept as a request for none.
	int stencilBits = Cvar_VariableIntegerValue("r_stencilBits");

	// Each pass ends either with a complete window and a break, or with SDL_window null and the
	// next format. The check after the loop relies on this.
	for (int i = 0; i < 16; i++) {
		int tc, td, ts;
		GLimp_AttemptBits(i, &colorBits, &depthBits, &stencilBits, &tc, &td, &ts);

		if (!vulkan) {
			// SDL treats these sizes as minimums, so 4 bits per channel accepts a 5-6-5 format for
			// 16-bit colour. The attributes must be set before the window is created, because its
			// pixel format is chosen then.
			const int channel = tc == 24 ? 8 : 4;
			SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
			SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channel);
			SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
			SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, td);
			SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, ts);
			SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
			SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
			const bool stereo = r_stereoEnabled && r_stereoEnabled->integer;
			SDL_GL_SetAttribute(SDL_GL_STEREO, stereo ? 1 : 0);
			config->stereoEnabled = stereo;
			SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
			// -1: SDL takes a visual with or without acceleration.
			const bool software = r_allowSoftwareGL && r_allowSoftwareGL->integer;
			SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, software ? -1 : 1);
		}

		const glimpFormat_t format = {tc, td, ts};
		SDL_window = glimp_createWindow(cl_title, x, y, config->vidWidth, config->vidHeight, flags, &format);
		if (!SDL_window) {
			Com_DPrintf("SDL_CreateWindow failed: %s\n", SDL_GetError());
			continue;
		}

		if (fullscreen && !GLimp_SetFullscreenMode(config, tc)) {
			GLimp_DestroyWindow();
			continue;
		}

		if (icon)
			SDL_SetWindowIcon(SDL_window, icon);

		// Vulkan needs no context here, so the first window that comes up wins. The sizes recorded
		// are those requested, not measured ones.
		if (vulkan) {
			config->colorBits = tc;
			config->depthBits = td;
			config->stencilBits = ts;
			Com_Printf("Using %d color bits, %d depth, %d stencil display.\n", config->colorBits, config->depthBits,
			           config->stencilBits);
			break;
		}

		SDL_glContext = SDL_GL_CreateContext(SDL_window);
		if (!SDL_glContext) {
			Com_DPrintf("SDL_GL_CreateContext failed: %s\n", SDL_GetError());
			GLimp_DestroyWindow();
			continue;
		}
		// The swap interval applies to the current context, which SDL_GL_CreateContext has just
		// made current. A refusal is only logged and the window is kept.
		if (SDL_GL_SetSwapInterval(r_swapInterval ? r_swapInterval->integer : 0) < 0)
			Com_DPrintf("SDL_GL_SetSwapInterval failed: %s\n", SDL_GetError());

		// The driver may give more than was asked for, so the real sizes are read back. Alpha is
		// not counted: 8 + 8 + 8 is reported as 24.
		int r = 0, g = 0, b = 0;
		SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
		SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
		SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
		SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &config->depthBits);
		SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &config->stencilBits);
		config->colorBits = r + g + b;
		Com_Printf("Using %d color bits, %d depth, %d stencil display.\n", config->colorBits, config->depthBits,
		           config->stencilBits);
		break;
	}

	SDL_FreeSurface(icon);
	if (!SDL_window) {
		Com_Printf("Couldn't get a visual\n");
		Com_Printf("...WARNING: could not set the given mode (%d)\n", mode);
		return RSERR_INVALID_MODE;
	}

	if (!fullscreen && !Cvar_VariableIntegerValue("r_window_border"))
		SDL_SetWindowHitTest(SDL_window, GLimp_HitTest, nullptr);

	// The drawable's size in pixels replaces the requested one, for the renderer through config
	// and for input through glw_state, whose halves give the point where the mouse is put on
	// release.
	if (vulkan)
		SDL_Vulkan_GetDrawableSize(SDL_window, &config->vidWidth, &config->vidHeight);
	else
		SDL_GL_GetDrawableSize(SDL_window, &config->vidWidth, &config->vidHeight);
	glw_state.isFullscreen = fullscreen;
	glw_state.window_width = config->vidWidth;
	glw_state.window_height = config->vidHeight;
	return RSERR_OK;
}

// ---- The renderer's entries -------------------------------------------------------------------------

// The cvars both initialisations register; r_swapInterval has a range only for Vulkan.
static void GLimp_RegisterCvars(bool vulkan) {
	// The client registers the video cvars when it binds the renderer; doing it here as
	// well changes nothing and lets the window code stand without that binding.
	CL_InitVideoCvars();
	// The window code and input share this one registration, so it must come before IN_Frame can
	// run.
	in_noGrab = Cvar_Get("in_noGrab", "0", CVAR_ARCHIVE, "0", "1", CV_INTEGER);
	if (!vulkan)
		r_allowSoftwareGL = Cvar_Get("r_allowSoftwareGL", "0", CVAR_LATCH, "0", "1", CV_INTEGER);
	r_swapInterval = Cvar_Get("r_swapInterval", "0", CVAR_ARCHIVE | CVAR_LATCH, vulkan ? "0" : nullptr,
	                          vulkan ? "1" : nullptr, CV_INTEGER);
	r_stereoEnabled = Cvar_Get("r_stereoEnabled", "0", CVAR_ARCHIVE | CVAR_LATCH, "0", "1", CV_INTEGER);
}

// The config is kept by pointer and written at each mode change, so it must outlive the window.
// Both mode cvars are used without a null test and must exist once GLimp_RegisterCvars returns.
void GLimp_Init(glconfig_t *config) {
	Com_DPrintf("GLimp_Init()\n");
	glw_state.config = config;
	GLimp_RegisterCvars(false);

	const cvar_t *r_mode = Cvar_FindVar("r_mode");
	const cvar_t *r_modeFullscreen = Cvar_FindVar("r_modeFullscreen");
	rserr_t err = GLimp_StartDriverAndSetMode(r_mode->integer, r_modeFullscreen->string,
	                                          Cvar_VariableIntegerValue("r_fullscreen") != 0, false);
	if (err == RSERR_UNKNOWN)
		Com_Error(ERR_FATAL, "GLimp_Init() - could not load OpenGL subsystem");
	if (err == RSERR_INVALID_MODE) {
		// Read again, because the failed attempt may have switched fullscreen off over in_noGrab.
		const bool fullscreen = Cvar_VariableIntegerValue("r_fullscreen") != 0;
		// If the mode that failed was already 3, trying it again would be pointless and the error
		// is fatal at once. In fullscreen r_modeFullscreen decides this, in a window r_mode does.
		const bool sameMode = fullscreen ? (r_modeFullscreen->string[0] && atoi(r_modeFullscreen->string) == 3)
		                                 : r_mode->integer == 3;
		if (sameMode)
			Com_Error(ERR_FATAL, "GLimp_Init() - could not load OpenGL subsystem");
		Com_Printf("Setting \\r_mode %d failed, falling back on \\r_mode %d\n", r_mode->integer, 3);
		if (GLimp_StartDriverAndSetMode(3, "", fullscreen, false) != RSERR_OK)
			Com_Error(ERR_FATAL, "GLimp_Init() - could not load OpenGL subsystem");
	}

	config->driverType = 0;
	config->hardwareType = 0;
	// Must precede IN_Init, which passes this flag on when it releases the mouse.
	glw_state.isFullscreen = config->isFullscreen != 0;
	IN_Init();
}

// Follows the same path as GLimp_Init, except that mode 3 is tried after an invalid mode even if 3
// was the one that failed, and that the Vulkan loader's entry point must be found before input
// starts.
void VKimp_Init(glconfig_t *config) {
	Com_DPrintf("VKimp_Init()\n");
	glw_state.config = config;
	GLimp_RegisterCvars(true);

	const cvar_t *r_mode = Cvar_FindVar("r_mode");
	const cvar_t *r_modeFullscreen = Cvar_FindVar("r_modeFullscreen");
	rserr_t err = GLimp_StartDriverAndSetMode(r_mode->integer, r_modeFullscreen->string,
	                                          Cvar_VariableIntegerValue("r_fullscreen") != 0, true);
	if (err == RSERR_UNKNOWN)
		Com_Error(ERR_FATAL, "GLimp_Init() - could not load OpenGL subsystem");
	if (err == RSERR_INVALID_MODE) {
		Com_Printf("Setting r_mode %d failed, falling back on r_mode %d\n", r_mode->integer, 3);
		if (GLimp_StartDriverAndSetMode(3, "", Cvar_VariableIntegerValue("r_fullscreen") != 0, true) != RSERR_OK)
			Com_Error(ERR_FATAL, "VKimp_Init() - could not load Vulkan subsystem");
	}

	// SDL has the Vulkan library loaded once a Vulkan window exists, so this look-up comes after
	// the mode is set.
	yvkGetInstanceProcAddr = (PFN_vkGetInstanceProcAddr)SDL_Vulkan_GetVkGetInstanceProcAddr();
	if (!yvkGetInstanceProcAddr) {
		// Input has not started yet, so only the window and SDL video have to be taken down before
		// the fatal error.
		GLimp_DestroyWindow();
		SDL_QuitSubSystem(SDL_INIT_VIDEO);
		Com_Error(ERR_FATAL, "VKimp_Init: yvkGetInstanceProcAddr is NULL");
	}

	config->driverType = 0;
	config->hardwareType = 0;
	glw_state.isFullscreen = config->isFullscreen != 0;
	IN_Init();
}

// Also the Vulkan shutdown. The context goes with the window: nothing else uses it, and a
// context left behind a closed window is only ever leaked.
void GLimp_Shutdown(bool unloadDLL) {
	// Input goes first because releasing the mouse still uses the window and SDL video. With
	// unloadDLL false, video stays up for the next start.
	IN_Shutdown();
	GLimp_DestroyWindow();
	yvkGetInstanceProcAddr = nullptr;
	if (unloadDLL)
		SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void VKimp_Shutdown(bool unloadDLL) {
	GLimp_Shutdown(unloadDLL);
}

void GLimp_EndFrame(void) {
	// Drawing to the front buffer is already visible, so there is nothing to swap.
	const char *drawBuffer = Cvar_VariableString("r_drawBuffer");
	if (Y_stricmp(drawBuffer, "GL_FRONT") != 0 && SDL_window)
		SDL_GL_SwapWindow(SDL_window);
}

// Call this with a context current, that is after GLimp_Init; on some platforms the addresses
// belong to the context.
void *GL_GetProcAddress(const char *name) {
	return SDL_GL_GetProcAddress(name);
}

// Gives null outside the span between VKimp_Init and shutdown instead of calling through an empty
// pointer.
PFN_vkVoidFunction VK_GetInstanceProcAddr(VkInstance instance, const char *name) {
	return yvkGetInstanceProcAddr ? yvkGetInstanceProcAddr(instance, name) : nullptr;
}

// Works only on a window made with the Vulkan flag, from an instance that has the surface
// extensions SDL requires. The caller owns the surface and must destroy it before the window goes.
bool VK_CreateSurface(VkInstance instance, VkSurfaceKHR *surface) {
	return SDL_window && SDL_Vulkan_CreateSurface(SDL_window, instance, surface) == SDL_TRUE;
}

// Fills only these entries and leaves the rest of the table alone. OpenGL and Vulkan entries are
// both set, whichever renderer is in use.
void Sys_FillRendererImports(refimport_t *ri) {
	ri->Sys_SetClipboardBitmap = Sys_SetClipboardBitmap;
	ri->Sys_LowPhysicalMemory = Sys_LowPhysicalMemory;
	ri->GLimp_Init = GLimp_Init;
	ri->GLimp_Shutdown = GLimp_Shutdown;
	ri->GLimp_EndFrame = GLimp_EndFrame;
	ri->GLimp_InitGamma = GLimp_InitGamma;
	ri->GLimp_SetGamma = GLimp_SetGamma;
	ri->GL_GetProcAddress = GL_GetProcAddress;
	ri->VKimp_Init = VKimp_Init;
	ri->VKimp_Shutdown = VKimp_Shutdown;
	ri->VK_GetInstanceProcAddr = VK_GetInstanceProcAddr;
	ri->VK_CreateSurface = VK_CreateSurface;
}
