// cl_ref.cpp: the client's side of the renderer binding as far as the platform needs it:
// the (still empty) export table, the client state the input code reads, the video cvars
// and the fixed video mode table with the mode look-up.

#include "client/cl_ref.h"

#include <cstdlib>

#include "core/common.h"

refexport_t re;
clientStatic_t cls = {CA_DISCONNECTED};

struct vidmode_t {
	const char *description;
	int width, height;
	float pixelAspect;
};

static const vidmode_t cl_vidModes[CL_NUM_VIDEO_MODES] = {
	{"Mode  0: 320x240", 320, 240, 1},
	{"Mode  1: 400x300", 400, 300, 1},
	{"Mode  2: 512x384", 512, 384, 1},
	{"Mode  3: 640x480", 640, 480, 1},
	{"Mode  4: 800x600", 800, 600, 1},
	{"Mode  5: 960x720", 960, 720, 1},
	{"Mode  6: 1024x768", 1024, 768, 1},
	{"Mode  7: 1152x864", 1152, 864, 1},
	{"Mode  8: 1280x1024 (5:4)", 1280, 1024, 1},
	{"Mode  9: 1600x1200", 1600, 1200, 1},
	{"Mode 10: 2048x1536", 2048, 1536, 1},
	{"Mode 11: 856x480 (wide)", 856, 480, 1},
	{"Mode 12: 1280x960", 1280, 960, 1},
	{"Mode 13: 1280x720", 1280, 720, 1},
	{"Mode 14: 1280x800 (16:10)", 1280, 800, 1},
	{"Mode 15: 1366x768", 1366, 768, 1},
	{"Mode 16: 1440x900 (16:10)", 1440, 900, 1},
	{"Mode 17: 1600x900", 1600, 900, 1},
	{"Mode 18: 1680x1050 (16:10)", 1680, 1050, 1},
	{"Mode 19: 1920x1080", 1920, 1080, 1},
	{"Mode 20: 1920x1200 (16:10)", 1920, 1200, 1},
	{"Mode 21: 2560x1080 (21:9)", 2560, 1080, 1},
	{"Mode 22: 3440x1440 (21:9)", 3440, 1440, 1},
	{"Mode 23: 3840x2160", 3840, 2160, 1},
	{"Mode 24: 4096x2160 (4K)", 4096, 2160, 1},
};

static cvar_t *r_customWidth;
static cvar_t *r_customHeight;
static cvar_t *r_customPixelAspect;

void CL_InitVideoCvars(void) {
	const int AN = CVAR_ARCHIVE | CVAR_NODEFAULT;
	Cvar_Get("r_allowSoftwareGL", "0", CVAR_LATCH, "0", "1", CV_INTEGER);
	Cvar_Get("r_swapInterval", "0", AN, nullptr, nullptr, CV_INTEGER);
	Cvar_Get("r_displayRefresh", "0", CVAR_LATCH, "0", "250", CV_INTEGER);
	Cvar_Get("r_window_xPos", "3", CVAR_ARCHIVE, "0", nullptr, CV_INTEGER);
	Cvar_Get("r_window_yPos", "22", CVAR_ARCHIVE, "0", nullptr, CV_INTEGER);
	Cvar_Get("r_window_border", "1", AN | CVAR_LATCH, "0", "1", CV_INTEGER);
	Cvar_Get("r_mode", "-2", CVAR_ARCHIVE | CVAR_LATCH, "-2", "24", CV_INTEGER);
	Cvar_Get("r_modeFullscreen", "-2", CVAR_ARCHIVE | CVAR_LATCH, "-2", "24", CV_INTEGER);
	Cvar_Get("r_fullscreen", "1", CVAR_ARCHIVE | CVAR_LATCH, "0", "1", CV_INTEGER);
	r_customPixelAspect = Cvar_Get("r_customPixelAspect", "1", AN | CVAR_LATCH, nullptr, nullptr, CV_FLOAT);
	r_customWidth = Cvar_Get("r_customWidth", "1600", CVAR_ARCHIVE | CVAR_LATCH, "4", nullptr, CV_INTEGER);
	r_customHeight = Cvar_Get("r_customHeight", "1024", CVAR_ARCHIVE | CVAR_LATCH, "4", nullptr, CV_INTEGER);
	Cvar_Get("r_colorBits", "0", AN | CVAR_LATCH, "0", "32", CV_INTEGER);
	Cvar_Get("r_stencilBits", "8", AN | CVAR_LATCH, "0", "8", CV_INTEGER);
	Cvar_Get("r_depthBits", "0", AN | CVAR_LATCH, "0", "32", CV_INTEGER);
	Cvar_Get("r_drawBuffer", "GL_BACK", CVAR_CHEAT);
}

bool CL_GetModeInfo(int *width, int *height, float *windowAspect, int mode, const char *modeFS, int dw, int dh,
                    bool fullscreen) {
	if (fullscreen && modeFS && modeFS[0])
		mode = atoi(modeFS);
	if (mode < -2 || mode >= CL_NUM_VIDEO_MODES)
		return false;
	const float customAspect = r_customPixelAspect ? r_customPixelAspect->value : 1.0f;
	float pixelAspect;
	if (mode == -2) {
		if (dw && dh) {
			*width = dw;
			*height = dh;
			pixelAspect = customAspect;
		} else {
			*width = 640;
			*height = 480;
			pixelAspect = 1.0f;
		}
	} else if (mode == -1) {
		*width = r_customWidth ? r_customWidth->integer : 1600;
		*height = r_customHeight ? r_customHeight->integer : 1024;
		pixelAspect = customAspect;
	} else {
		*width = cl_vidModes[mode].width;
		*height = cl_vidModes[mode].height;
		pixelAspect = cl_vidModes[mode].pixelAspect;
	}
	*windowAspect = (float)*width / ((float)*height * pixelAspect);
	return true;
}
