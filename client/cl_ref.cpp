// cl_ref.cpp: the renderer binding. The client draws only through a renderer library
// loaded at run time by name ("Lumenforge_%s_x86_64.so" with cl_renderer): it hands the
// library the engine's import table and keeps the returned export table in `re`, unbinds
// it with the shutdown code that says how much must go, and supplies the import entries
// that belong to the client (printing with levels, the scaled clock, the renderer's zone
// memory, the minimised state, the drawing scale). It also registers the video cvars the
// platform's window code reads and holds the table of fixed video modes.

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "collision/cm_patch.h"
#include "collision/cm_public.h"
#include "core/common_misc.h"
#include "platform/sdl/sdl_public.h"
#include "platform/sys.h"

// Keeps at most one renderer bound at a time and passes calls both ways across that binding.
// CL_InitRef registers the cvars, loads the library, gives it a filled import table and copies its
// checked exports into `re`; CL_ShutdownRef undoes this and must run before the next CL_InitRef.
// While bound, the library calls back through the import entries, and CL_SetScaling is the one
// that writes results into `cls`. The mode table and the custom-size cvars meet in CL_GetModeInfo,
// which turns a mode number into a size and an aspect.
refexport_t re;
// Handle of the loaded library, null when there is none. CL_InitRef overwrites it without
// unloading what it held.
static void *rendererLib;

struct vidmode_t {
	const char *description;
	int width, height;
	// Height of a pixel over its width, since CL_GetModeInfo multiplies the height by it; 1 means
	// square pixels.
	float pixelAspect;
};

// The index is the mode number, so rows must stay in order and agree with the number in their
// text. A new row also needs CL_NUM_VIDEO_MODES raised and the "24" bounds of r_mode and
// r_modeFullscreen changed.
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

// These three are kept because CL_GetModeInfo reads them. They are null until CL_InitVideoCvars
// has run.
static cvar_t *r_customWidth;
static cvar_t *r_customHeight;
static cvar_t *r_customPixelAspect;

void CL_InitVideoCvars(void) {
	const int AN = CVAR_ARCHIVE | CVAR_NODEFAULT, L = CVAR_LATCH;
	CL_DescribedCvar("r_allowSoftwareGL", "0", L, "0", "1", CV_INTEGER,
	                 "Toggle the use of the default software OpenGL driver.");
	CL_DescribedCvar("r_swapInterval", "0", AN, nullptr, nullptr, CV_INTEGER,
	             "V-blanks to wait before swapping buffers.\n 0: No V-Sync\n 1: Synced to the monitor's refresh rate.");
	CL_DescribedCvar("r_glDriver", "opengl32", AN | L, nullptr, nullptr, CV_NONE, "Specifies the OpenGL driver to use.");
	CL_DescribedCvar("r_displayRefresh", "0", L, "0", "250", CV_INTEGER,
	             "Override monitor refresh rate in fullscreen mode:\n  0 - use current monitor refresh rate\n >0 - use "
	             "custom refresh rate");
	CL_DescribedCvar("r_window_xPos", "3", CVAR_ARCHIVE, "0", nullptr, CV_INTEGER, "Window position on the desktop.");
	CL_DescribedCvar("r_window_yPos", "22", CVAR_ARCHIVE, "0", nullptr, CV_INTEGER, "Window position on the desktop.");
	CL_DescribedCvar("r_window_border", "1", AN | L, "0", "1", CV_INTEGER, "Show the window frame in windowed mode.");
	// The bounds mirror the range test in CL_GetModeInfo: two special modes below zero, then the
	// table's indices up to 24.
	CL_DescribedCvar("r_mode", "-2", CVAR_ARCHIVE | L, "-2", "24", CV_INTEGER,
	             "Set video mode:\n -2: use current desktop resolution\n -1: use \\r_customWidth and "
	             "\\r_customHeight\n 0..N: enter \\listVideoModes for details.");
	CL_DescribedCvar("r_modeFullscreen", "-2", CVAR_ARCHIVE | L, "-2", "24", CV_INTEGER,
	             "Dedicated fullscreen mode, set to \"\" to use \\r_mode in all cases.");
	CL_DescribedCvar("r_fullscreen", "1", CVAR_ARCHIVE | L, "0", "1", CV_INTEGER, "Fullscreen mode.");
	r_customPixelAspect = Cvar_Get("r_customPixelAspect", "1", AN | L, nullptr, nullptr, CV_FLOAT);
	r_customWidth = CL_DescribedCvar("r_customWidth", "1600", CVAR_ARCHIVE | L, "4", nullptr, CV_INTEGER,
	                             "Custom width to use with \\r_mode -1.");
	// The height is a divisor in CL_GetModeInfo's aspect, so its lower bound must stay above zero.
	r_customHeight = CL_DescribedCvar("r_customHeight", "1024", CVAR_ARCHIVE | L, "4", nullptr, CV_INTEGER,
	                              "Custom height to use with \\r_mode -1.");
	CL_DescribedCvar("r_colorBits", "0", AN | L, "0", "32", CV_INTEGER,
	             "Number of bits per colour: 0 uses the desktop's setting.");
	CL_DescribedCvar("r_stencilBits", "8", AN | L, "0", "8", CV_INTEGER,
	                 "Stencil buffer size, value decreases Z-buffer depth.");
	CL_DescribedCvar("r_depthBits", "0", AN | L, "0", "32", CV_INTEGER,
	             "Sets precision of Z-buffer: 0 uses the desktop's setting.");
	CL_DescribedCvar("r_drawBuffer", "GL_BACK", CVAR_CHEAT, nullptr, nullptr, CV_NONE,
	             "Specifies buffer to draw from: GL_FRONT or GL_BACK.");
	CL_DescribedCvar("cl_cinematics_arc", "1", 0, "0", "1", CV_INTEGER, "Play cinematics at their own aspect ratio.");
	CL_DescribedCvar("cl_allowConsoleChat", "0", 0, "0", "1", CV_INTEGER,
	             "Console input that is no command or cvar goes out as chat.");
}

// On false the outputs are left unwritten, so callers must test the result before using them.
bool CL_GetModeInfo(int *width, int *height, float *windowAspect, int mode, const char *modeFS, int dw, int dh,
                    bool fullscreen) {
	// atoi turns text without a leading number into 0, which selects the 320x240 row rather than
	// failing.
	if (fullscreen && modeFS && modeFS[0])
		mode = atoi(modeFS);
	// Tested after the replacement above, so a number from either source is checked before it
	// indexes the table.
	if (mode < -2 || mode >= CL_NUM_VIDEO_MODES)
		return false;
	// Falls back to square pixels when called before the cvars are registered.
	const float customAspect = r_customPixelAspect ? r_customPixelAspect->value : 1.0f;
	// Divides the aspect at the end: 1920x1080 gives about 1.78 with a value of 1, and about 0.89
	// with 2.
	float pixelAspect;
	if (mode == -2) {
		// Both sides must be known; a single zero selects the 640x480 fallback.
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

// Lists the table rows only; the special modes -1 and -2 have no row and are not shown.
void CL_ModeList_f(void) {
	Com_Printf("\n");
	for (const vidmode_t &m : cl_vidModes)
		Com_Printf("%s\n", m.description);
	Com_Printf("\n");
}

// ---- Import entries of the client ------------------------------------------------------------------------

static void LF_PRINTF(2, 3) CL_RefPrintf(int printLevel, const char *fmt, ...) {
	// The message is formatted once here, then handed on as a "%s" argument, so a percent sign in
	// the finished text is not read as a format again.
	char msg[MAX_PRINT_MSG];
	va_list argptr;
	va_start(argptr, fmt);
	Y_vsnprintf(msg, sizeof(msg), fmt, argptr);
	va_end(argptr);
	// Levels 2 to 4 keep their number, 5 goes to the developer print, and 6 and 7 only add colour
	// or a prefix. Any other level prints plainly.
	switch (printLevel) {
	case 2:
	case 3:
	case 4:
		Com_LPrintf(printLevel, "%s", msg);
		break;
	case 5:
		Com_DPrintf("%s", msg);
		break;
	case 6:
		Com_Printf(S_COLOR_YELLOW "WARNING: ^D%s", msg);
		break;
	case 7:
		Com_Printf(S_COLOR_RED "%s", msg);
		break;
	default:
		Com_Printf("%s", msg);
		break;
	}
}

int CL_ScaledMilliseconds(void) {
	return (int)(Sys_Milliseconds() * com_timescale->value);
}

// The tag marks the block as the renderer's, which is how CL_RefFreeAll finds it later.
static void *CL_RefMalloc(int size) {
	return Z_TagMalloc(size, TAG_RENDERER);
}

// Releases all blocks under the tag at once, so no pointer from CL_RefMalloc may be used
// afterwards.
static void CL_RefFreeAll(void) {
	Z_FreeTags(TAG_RENDERER);
}

// The import slot needs a function, so this wraps the variable and reads its current value at each
// call.
static bool CL_IsMininized(void) {
	return gw_minimized;
}

void CL_SetScaling(float factor, int captureWidth, int captureHeight) {
	// The renderer reports this while it sets its mode, before it hands the client its
	// description: the virtual screen below needs the new size now.
	if (re.GetConfig) {
		// The slot is null until CL_InitRef has copied the export table; the size in `cls` then
		// stays as it was.
		const glconfig_t *config = re.GetConfig();
		cls.glconfig.vidWidth = config->vidWidth;
		cls.glconfig.vidHeight = config->vidHeight;
	}
	// The 16 x 1080-line steps, never below 1.
	float steps = (float)((16 * captureHeight) / 1080) / 16.0f;
	// The integer division rounds down to sixteenths: 2160 lines give 32/16 = 2, 1440 give 21/16 =
	// 1.3125, and 720 give 10/16, raised to 1.
	if (steps < 1.0f)
		steps = 1.0f;
	const float s = factor * steps;
	// Starts from the base cell sizes each time, so repeated calls do not accumulate scaling.
	cls.smallchar_width = 6 * s;
	cls.smallchar_height = 12 * s;
	cls.bigchar_width = 10 * s;
	cls.bigchar_height = 20 * s;
	// Converts the cells from virtual units to pixels. On 1920x1080 with a factor of 1 the height
	// scale is 2.25, so the small cell becomes 13.5 by 27.
	SCR_AdjustFrom640(nullptr, nullptr, &cls.smallchar_width, &cls.smallchar_height, 2);
	SCR_AdjustFrom640(nullptr, nullptr, &cls.bigchar_width, &cls.bigchar_height, 2);
	cls.captureWidth = captureWidth;
	cls.captureHeight = captureHeight;
}

// ---- Binding ------------------------------------------------------------------------------------------------

static bool CL_LettersOnly(const char *s) {
	// An empty name would pass the loop below, so it is refused first.
	if (!*s)
		return false;
	// The name becomes part of a file name, so only plain letters pass: "vulkan" does, while "gl2"
	// fails on its digit.
	for (; *s; s++)
		if (!((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z')))
			return false;
	return true;
}

// Leaves the file name in the caller's buffer, where CL_InitRef's later messages read it.
static void *CL_LoadRendererLibrary(char *name, int size) {
	Com_sprintf(name, size, "Lumenforge_%s_x86_64.so", cl_renderer->string);
	return FS_LoadLibrary(name);
}

static void CL_FillImports(refimport_t *rimp) {
	// The table is reused at each binding, so clearing it first leaves null, not an old value, in
	// a slot nobody fills.
	memset(rimp, 0, sizeof(*rimp));
	rimp->Printf = CL_RefPrintf;
	rimp->Error = Com_Error;
	rimp->Milliseconds = CL_ScaledMilliseconds;
	// Passed directly, without the com_timescale factor that Milliseconds carries.
	rimp->Microseconds = Sys_Microseconds;
	rimp->Hunk_Alloc = Hunk_Alloc;
	rimp->Hunk_AllocateTempMemory = Hunk_AllocateTempMemory;
	rimp->Hunk_FreeTempMemory = Hunk_FreeTempMemory;
	rimp->Malloc = CL_RefMalloc;
	rimp->Free = Z_Free;
	rimp->FreeAll = CL_RefFreeAll;
	rimp->Cvar_Get = Cvar_Get;
	rimp->Cvar_Set = Cvar_Set;
	rimp->Cvar_SetValue = Cvar_SetValue;
	rimp->Cvar_CheckRange = Cvar_CheckRange;
	rimp->Cvar_SetDescription = Cvar_SetDescription;
	rimp->Cvar_SetGroup = Cvar_SetGroup;
	rimp->Cvar_CheckGroup = Cvar_CheckGroup;
	rimp->Cvar_ResetGroup = Cvar_ResetGroup;
	rimp->Cvar_VariableStringBuffer = Cvar_VariableStringBuffer;
	rimp->Cvar_VariableString = Cvar_VariableString;
	rimp->Cvar_VariableIntegerValue = Cvar_VariableIntegerValue;
	rimp->Cmd_AddCommand = Cmd_AddCommand;
	rimp->Cmd_RemoveCommand = Cmd_RemoveCommand;
	rimp->Cmd_Argc = Cmd_Argc;
	rimp->Cmd_Argv = Cmd_Argv;
	rimp->Cbuf_ExecuteText = Cbuf_ExecuteText;
	rimp->CM_ClusterPVS = CM_ClusterPVS;
	rimp->CM_DrawDebugSurface = CM_DrawDebugSurface;
	rimp->FS_ReadFile = FS_ReadFile;
	rimp->FS_FreeFile = FS_FreeFile;
	rimp->FS_ListFiles = FS_ListFiles;
	rimp->FS_FreeFileList = FS_FreeFileList;
	rimp->FS_WriteFile = FS_WriteFile;
	rimp->FS_FileExists = FS_FileExists;
	rimp->CIN_UploadCinematic = CIN_UploadCinematic;
	rimp->CIN_PlayCinematic = CIN_PlayCinematic;
	rimp->CIN_RunCinematic = CIN_RunCinematic;
	rimp->CL_WriteAVIVideoFrame = CL_WriteAVIVideoFrame;
	rimp->CL_SaveJPGToBuffer = CL_SaveJPGToBuffer;
	rimp->CL_SaveJPG = CL_SaveJPG;
	rimp->CL_LoadJPG = CL_LoadJPG;
	rimp->CL_IsMinimized = CL_IsMininized;
	rimp->CL_SetScaling = CL_SetScaling;
	rimp->Com_RealTime = Com_RealTime;
	Sys_FillRendererImports(rimp);  // the window, gamma, clipboard bitmap and memory slots
}

// Each failure ends in a fatal Com_Error, and the code after it relies on that call not returning.
void CL_InitRef(void) {
	cl_renderer = Cvar_Get("cl_renderer", "vulkan", CVAR_ARCHIVE | CVAR_LATCH);
	CL_InitVideoCvars();
	// Must come before the first load, which builds the file name from this string.
	if (!CL_LettersOnly(cl_renderer->string))
		Cvar_ForceReset("cl_renderer");

	Com_Printf("----- Initializing Renderer ----\n");
	char dllName[CL_MAX_PATH];
	rendererLib = CL_LoadRendererLibrary(dllName, sizeof(dllName));
	if (!rendererLib) {
		// A named renderer that does not load is replaced by the default and tried once more. The
		// fatal message then names the default's file, because the buffer was rewritten.
		Cvar_ForceReset("cl_renderer");
		rendererLib = CL_LoadRendererLibrary(dllName, sizeof(dllName));
		if (!rendererLib)
			Com_Error(ERR_FATAL, "Failed to load renderer %s", dllName);
	}
	const GetRefAPI_t GetRefAPI = (GetRefAPI_t)Sys_LoadFunction(rendererLib, "GetRefAPI");
	if (!GetRefAPI)
		Com_Error(ERR_FATAL, "Can't load symbol GetRefAPI");
	// Cleared after the loads, so a reset made above does not make CL_ShutdownRef choose code 2.
	cl_renderer->modified = false;  // from now on a change asks for another library

	static refimport_t rimp;  // the library may keep the pointer
	CL_FillImports(&rimp);
	// The imports are filled before this call because the library may use them while it is still
	// inside GetRefAPI.
	const refexport_t *ret = GetRefAPI(REF_API_VERSION, &rimp);
	Com_Printf("-------------------------------\n");
	if (!ret)
		Com_Error(ERR_FATAL, "Couldn't initialize refresh");
	// Every call site relies on a full table: a hole is refused here, not met as a crash.
	void *const *slots = (void *const *)ret;
	// Reads the table as an array of pointers, so refexport_t must consist of pointer-sized slots
	// and REF_EXPORT_SLOTS must match their number.
	for (int i = 0; i < REF_EXPORT_SLOTS; i++) {
		if (!slots[i]) {
			Com_Printf("%s leaves renderer export %i empty\n", dllName, i);
			Com_Error(ERR_FATAL, "Couldn't initialize refresh");
		}
	}
	// Copied only after the check, so `re` never receives a table with a hole.
	re = *ret;
	Cvar_Set("cl_paused", "0");
}

void CL_ShutdownRef(bool unloadDLL) {
	// Code 2 applies when another renderer was chosen or the caller asks for a full unload,
	// otherwise 1. The library is unloaded in both cases; the code only tells the renderer how
	// much to release.
	const int code = (cl_renderer && cl_renderer->modified) || unloadDLL ? 2 : 1;
	// Runs before the unload because the function lives in the library. With nothing bound the
	// slot is null and the call is skipped.
	if (re.Shutdown)
		re.Shutdown(code);
	if (rendererLib) {
		Sys_UnloadLibrary(rendererLib);
		rendererLib = nullptr;
	}
	// The copied pointers lead into the unloaded library, so they are cleared; tests such as the
	// one on re.GetConfig depend on it.
	memset(&re, 0, sizeof(re));
}
