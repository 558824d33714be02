// cl_scrn.cpp: screen composition. Not built yet but for the mapping of the 640x480
// virtual screen (the character scale of the renderer binding uses it), the screen's cvars,
// the debug graph's ring of values, and the least of a screen update: while a client game
// runs (loading, primed or active) each update is one renderer frame holding the module's
// view. No console, menu, overlay or graph is drawn yet.

#include "client/cl_local.h"

static bool scr_initialized;
static float scr_graph[1024];
static int scr_graphIndex;

void SCR_Init(void) {
	cl_timeGraph = Cvar_Get("cl_timeGraph", "0", CVAR_CHEAT, "0", "1", CV_INTEGER);
	Cvar_Get("cl_debugGraph", "0", CVAR_CHEAT, "0", "1", CV_INTEGER);
	Cvar_Get("cl_graphHeight", "32", CVAR_CHEAT);
	Cvar_Get("cl_graphScale", "1", CVAR_CHEAT);
	Cvar_Get("cl_graphShift", "0", CVAR_CHEAT);
	scr_initialized = true;
}

void SCR_UpdateScreen(void) {
	if (!scr_initialized)
		return;
	if (!cls.rendererStarted || !CL_CGameRunning() || cls.state < CA_LOADING || cls.state > CA_ACTIVE)
		return;
	// A module may ask for an update while it draws (its system call 17), once. The count
	// starts again at each client frame, so that an error unwinding a draw leaves none.
	static int depth, depthFrame = -1;
	if (depthFrame != cls.framecount) {
		depthFrame = cls.framecount;
		depth = 0;
	}
	if (++depth > 2)
		Com_Error(ERR_FATAL, "SCR_UpdateScreen: recursively called");
	re.BeginFrame(0);
	CL_CGameRendering(0);
	re.EndFrame(nullptr, nullptr);
	depth--;
}

void SCR_DebugGraph(float value) {
	scr_graph[scr_graphIndex] = value;
	scr_graphIndex = (scr_graphIndex + 1) & 1023;
}

void SCR_AdjustFrom640(float *x, float *y, float *w, float *h, int mode) {
	if (mode == 0)
		return;
	const int vw = cls.glconfig.vidWidth, vh = cls.glconfig.vidHeight;
	const float xscale = (float)(vw * (1.0 / 640.0));
	const float yscale = (float)(vh * (1.0 / 480.0));
	const bool wide = vw * 480 > vh * 640;
	if (!wide || mode == 1) {
		if (x)
			*x *= xscale;
		if (y)
			*y *= yscale;
		if (w)
			*w *= xscale;
		if (h)
			*h *= yscale;
		return;
	}
	// Wide: uniform by the height, centred (2) or from the left edge (3).
	if (x)
		*x = *x * yscale + (mode == 2 ? (vw - 640 * yscale) * 0.5f : 0.0f);
	if (y)
		*y *= yscale;
	if (w)
		*w *= yscale;
	if (h)
		*h *= yscale;
}
