// cl_scrn.cpp: screen composition. SCR_UpdateScreen runs once per client frame (and when a
// module asks, from inside its own drawing): one renderer frame in which the user
// interface and the client game draw by connection state, then the console and the debug
// graph. Also the engine's own 2D drawing (glyphs of the 16x16 character sheet, strings
// with colour escapes and shadows, pictures, filled rectangles) and the mapping of the
// 640x480 virtual screen onto the real one.

#include <cstring>

#include "client/cl_local.h"
#include "platform/sys.h"
#include "sound/snd_public.h"

int (*scr_clock)(void) = Sys_Milliseconds;

static bool scr_initialized;
static cvar_t *cl_debugGraph, *cl_graphHeight, *cl_graphScale, *cl_graphShift;

static float scr_graph[1024];
static int scr_graphIndex;

void SCR_Init(void) {
	cl_timeGraph = Cvar_Get("cl_timeGraph", "0", CVAR_CHEAT, "0", "1", CV_INTEGER);
	cl_debugGraph = Cvar_Get("cl_debugGraph", "0", CVAR_CHEAT, "0", "1", CV_INTEGER);
	cl_graphHeight = Cvar_Get("cl_graphHeight", "32", CVAR_CHEAT);
	cl_graphScale = Cvar_Get("cl_graphScale", "1", CVAR_CHEAT);
	cl_graphShift = Cvar_Get("cl_graphShift", "0", CVAR_CHEAT);
	scr_initialized = true;
}

// ---- The virtual screen ----------------------------------------------------------------------------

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

// ---- Drawing helpers ---------------------------------------------------------------------------------

// The glyph of byte ch on the character sheet, at pixels.
static void SCR_Glyph(float x, float y, float w, float h, int ch) {
	constexpr float cell = 0.0625f;
	const float row = (float)(ch >> 4) * cell, col = (float)(ch & 15) * cell;
	re.DrawStretchPic(x, y, w, h, col, row, col + cell, row + cell, cls.charSetShader);
}

void SCR_DrawChar(float x, float y, float width, float height, int ch, int mode) {
	ch &= 255;
	if (ch == ' ' || y < -height)
		return;
	SCR_AdjustFrom640(&x, &y, &width, &height, mode);
	SCR_Glyph(x, y, width, height, ch);
}

void SCR_DrawSmallChar(int x, int y, int ch) {
	ch &= 255;
	if (ch == ' ' || y < -cls.smallchar_height)
		return;
	SCR_Glyph((float)x, (float)y, cls.smallchar_width, cls.smallchar_height, ch);
}

void SCR_DrawSmallString(int x, int y, const char *s, int len, int mode) {
	if (y < -cls.smallchar_height)
		return;
	float fx = (float)x, fy = (float)y;
	SCR_AdjustFrom640(&fx, &fy, nullptr, nullptr, mode);
	for (int i = 0; i < len; i++) {
		SCR_Glyph(fx, fy, cls.smallchar_width, cls.smallchar_height, s[i] & 255);
		fx += cls.smallchar_width;
	}
}

// The text of a string from x, each escape changing the colour unless it is forced and
// skipped unless escapes are off; then no colour. Small strings go in pixels at the small
// cell, others through SCR_DrawChar in the mode.
static void SCR_DrawText(int x, int y, float charWidth, float charHeight, const char *string, const float *setColor,
                         bool forceColor, bool noColorEscape, int mode, bool small) {
	vec4_t color;
	int xx = x;
	re.SetColor(setColor);
	for (const char *s = string; *s;) {
		if (Y_IsColorString(s)) {
			if (!forceColor) {
				memcpy(color, g_color_table[ColorIndexFromChar(s[1])], sizeof(vec4_t));
				color[3] = setColor[3];
				re.SetColor(color);
			}
			if (!noColorEscape) {
				s += 2;
				continue;
			}
		}
		if (small)
			SCR_DrawSmallChar(xx, y, *s);
		else
			SCR_DrawChar((float)xx, (float)y, charWidth, charHeight, *s, mode);
		xx = (int)((float)xx + charWidth);
		s++;
	}
	re.SetColor(nullptr);
}

void SCR_DrawStringExt(int x, int y, float charWidth, float charHeight, const char *string, const float *setColor,
                       bool forceColor, bool noColorEscape, int mode) {
	// The shadow: the visible characters in black, 2 pixels right and down.
	const vec4_t black = {0, 0, 0, setColor[3]};
	re.SetColor(black);
	int xx = x;
	for (const char *s = string; *s;) {
		if (!noColorEscape && Y_IsColorString(s)) {
			s += 2;
			continue;
		}
		SCR_DrawChar((float)(xx + 2), (float)(y + 2), charWidth, charHeight, *s, mode);
		xx = (int)((float)xx + charWidth);
		s++;
	}
	SCR_DrawText(x, y, charWidth, charHeight, string, setColor, forceColor, noColorEscape, mode, false);
}

void SCR_DrawBigString(int x, int y, const char *s, float alpha, bool noColorEscape) {
	const vec4_t color = {1, 1, 1, alpha};
	SCR_DrawStringExt(x, y, cls.bigchar_width, cls.bigchar_height, s, color, false, noColorEscape, 0);
}

void SCR_DrawSmallStringExt(int x, int y, const char *string, const float *setColor, bool forceColor,
                            bool noColorEscape) {
	SCR_DrawText(x, y, cls.smallchar_width, cls.smallchar_height, string, setColor, forceColor, noColorEscape, 0,
	             true);
}

int SCR_GetBigStringWidth(const char *str) {
	int count = 0;
	for (const char *s = str; *s;) {
		if (Y_IsColorString(s)) {
			s += 2;
			continue;
		}
		count++;
		s++;
	}
	return (int)((float)count * cls.bigchar_width);
}

void SCR_DrawPic(float x, float y, float width, float height, qhandle_t hShader, int mode) {
	SCR_AdjustFrom640(&x, &y, &width, &height, mode);
	re.DrawStretchPic(x, y, width, height, 0, 0, 1, 1, hShader);
}

void SCR_DrawNamedPic(float x, float y, float width, float height, const char *picname, int mode) {
	SCR_DrawPic(x, y, width, height, re.RegisterShader(picname), mode);
}

void SCR_FillRect(float x, float y, float width, float height, const float *color, int mode) {
	re.SetColor(color);
	SCR_AdjustFrom640(&x, &y, &width, &height, mode);
	re.DrawStretchPic(x, y, width, height, 0, 0, 0, 0, cls.whiteShader);
	re.SetColor(nullptr);
}

// ---- The debug graph ---------------------------------------------------------------------------------

void SCR_DebugGraph(float value) {
	scr_graph[scr_graphIndex] = value;
	scr_graphIndex = (scr_graphIndex + 1) & 1023;
}

void SCR_DrawDebugGraph(void) {
	const int w = cls.glconfig.vidWidth, h = cls.glconfig.vidHeight;
	const int height = cl_graphHeight->integer;
	re.SetColor(g_color_table[0]);
	re.DrawStretchPic(0, (float)(h - height), (float)w, (float)height, 0, 0, 0, 0, cls.whiteShader);
	re.SetColor(nullptr);
	if (height <= 0)
		return;  // no room for a column (and none to take a value modulo)
	const int scale = cl_graphScale->integer, shift = cl_graphShift->integer;
	for (int a = 0; a < w; a++) {
		const float value = scr_graph[(scr_graphIndex - a - 1) & 1023];
		float v = value * (float)scale + (float)shift;
		if (v < 0)
			v += (float)height * (float)(int)(-v / (float)height + 1.0f);
		const int column = (int)v % height;
		re.DrawStretchPic((float)(w - 1 - a), (float)(h - column), 1, (float)column, 0, 0, 0, 0, cls.whiteShader);
	}
}

// ---- The screen --------------------------------------------------------------------------------------

// "RECORDING name: NNk" while a demo other than a single-player recording is written: the
// record name shortened for the screen when it was started.
static void SCR_DrawDemoRecording(void) {
	if (!clc.demorecording || clc.spDemoRecording)
		return;
	const int pos = FS_FTell(clc.recordfile);
	char text[CL_MAX_PATH + 32];
	Com_sprintf(text, sizeof(text), "RECORDING %s: %ik", clc.recordNameShort, pos / 1024);
	SCR_DrawStringExt(320 - 4 * (int)strlen(text), 20, 8, 8, text, g_color_table[7], true, false, 2);
}

void SCR_DrawScreenField(int stereoFrame) {
	re.BeginFrame(stereoFrame);
	const bool fullscreen = UI_IsFullscreen();

	// Wider than the 640x480 layout: the sides outside it stay black.
	if ((fullscreen || cls.state <= CA_CONNECTED) && cls.glconfig.vidWidth * 480 > cls.glconfig.vidHeight * 640) {
		re.SetColor(g_color_table[0]);
		re.DrawStretchPic(0, 0, (float)cls.glconfig.vidWidth, (float)cls.glconfig.vidHeight, 0, 0, 0, 0,
		                  cls.whiteShader);
		re.SetColor(nullptr);
	}

	if (!fullscreen && uivm) {
		switch (cls.state) {
		case CA_DISCONNECTED:
			S_StopAllSounds();
			CL_UISetActiveMenu(1);
			break;
		case CA_CONNECTING:
		case CA_CHALLENGING:
		case CA_CONNECTED:
			UI_Refresh(cls.realtime);
			UI_DrawConnectScreen(false);
			break;
		case CA_LOADING:
		case CA_PRIMED:
			if (cgvm)
				CL_CGameRendering(stereoFrame);
			UI_Refresh(cls.realtime);
			UI_DrawConnectScreen(true);
			break;
		case CA_ACTIVE:
			if (cgvm)
				CL_CGameRendering(stereoFrame);
			SCR_DrawDemoRecording();
			break;
		case CA_CINEMATIC:
			SCR_DrawCinematic();
			break;
		default:
			Com_Error(ERR_FATAL, "SCR_DrawScreenField: bad cls.state");
		}
	}

	if (uivm && (Key_GetCatcher() & KEYCATCH_UI))
		UI_Refresh(cls.realtime);

	Con_DrawConsole();

	static cvar_t *cl_debugMove;
	if (!cl_debugMove)
		cl_debugMove = Cvar_FindVar("cl_debugMove");
	if (cl_debugGraph->integer || cl_timeGraph->integer || (cl_debugMove && cl_debugMove->integer))
		SCR_DrawDebugGraph();
}

void SCR_UpdateScreen(void) {
	if (!scr_initialized)
		return;

	// A third update within 16 ms in one client frame is thrown away by the renderer.
	static int throttleFrame = -1, throttleUntil;
	static bool throttleSet;
	if (throttleFrame != cls.framecount) {
		throttleFrame = cls.framecount;
		throttleSet = false;
	} else {
		const int now = scr_clock();
		if (throttleSet && now < throttleUntil) {
			re.ThrottleBackend();
		} else {
			throttleUntil = now + 16;
			throttleSet = true;
		}
	}

	// A module may ask for an update while it draws, once. A deeper request is the
	// module's error, not the program's end. The count starts again at each client frame,
	// so that an error unwinding a draw leaves none.
	static int depth, depthFrame = -1;
	if (depthFrame != cls.framecount) {
		depthFrame = cls.framecount;
		depth = 0;
	}
	if (++depth > 2) {
		depth = 0;
		Com_Error(ERR_DROP, "SCR_UpdateScreen: recursively called");
	}

	if (uivm) {
		static cvar_t *r_anaglyphMode;
		if (!r_anaglyphMode)
			r_anaglyphMode = Cvar_FindVar("r_anaglyphMode");
		if ((r_anaglyphMode && r_anaglyphMode->integer) || cls.glconfig.stereoEnabled) {
			SCR_DrawScreenField(1);
			SCR_DrawScreenField(2);
		} else {
			SCR_DrawScreenField(0);
		}
		if (com_speeds && com_speeds->integer)
			re.EndFrame(&time_frontend, &time_backend);
		else
			re.EndFrame(nullptr, nullptr);
	}
	depth--;
}
