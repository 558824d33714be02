// cl_ref.h: what the platform's window and input code reads of the client: the renderer's
// export table, the connection state, the video cvars and the video mode table
// (cl_ref.cpp). The renderer library itself is not bound yet: `re` stays empty.
#pragma once

#include "core/cvar.h"
#include "renderer/common/tr_public.h"

// The client's copy of the renderer's export table; every slot null while unbound.
extern refexport_t re;

// Connection states; the mouse capture cares about 1 (the menus) and 8 (in a game).
enum connstate_t : int {
	CA_UNINITIALIZED = 0,
	CA_DISCONNECTED = 1,
	CA_AUTHORIZING,
	CA_CONNECTING,
	CA_CHALLENGING,
	CA_CONNECTED,
	CA_LOADING,
	CA_PRIMED,
	CA_ACTIVE = 8,
	CA_CINEMATIC
};

struct clientStatic_t {
	connstate_t state;
};
extern clientStatic_t cls;

// Key-catcher bits (Key_GetCatcher, client.h).
constexpr int KEYCATCH_CONSOLE = 0x0001;
constexpr int KEYCATCH_UI = 0x0002;
constexpr int KEYCATCH_MESSAGE = 0x0004;
constexpr int KEYCATCH_CGAME = 0x0008;
void Key_SetCatcher(int catcher);

// Registers the video cvars that the window code reads (r_mode, r_fullscreen, the window
// position and border, the colour, depth and stencil sizes, ...). Idempotent.
void CL_InitVideoCvars(void);

constexpr int CL_NUM_VIDEO_MODES = 25;
// The size and aspect of a video mode. In fullscreen a non-empty modeFS replaces mode; -2
// is the desktop size (640x480 when unknown), -1 r_customWidth x r_customHeight, 0..24
// the mode table. False for a mode outside -2..24.
bool CL_GetModeInfo(int *width, int *height, float *windowAspect, int mode, const char *modeFS, int dw, int dh,
                    bool fullscreen);
