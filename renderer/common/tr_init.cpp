// tr_init.cpp: the renderer library's entry and life cycle. GetRefAPI keeps the engine's
// import table and answers with the export table; RE_BeginRegistration runs R_Init (the
// front end's start-up in its fixed order, calling the library's device steps through the
// seam), RE_Shutdown ends a registration with code 0, 1 or 2. Also the library's printing
// and errors, the per-frame block, the wave tables and the gfxInfo command.

#include <climits>
#include <cmath>
#include <cstdlib>

#include "renderer/common/tr_local.h"

refimport_t ri;
glconfig_t glConfig;
trGlobals_t tr;
backEndState_t backEnd;
frameData_t *backEndData;
int max_polys;
int max_polyverts;
int captureWidth;
int captureHeight;

static refexport_t re;

// ---- Printing and errors of the shared helpers compiled into the library -------------------

void Com_Printf(const char *fmt, ...) {
	char msg[MAX_PRINT_MSG];
	va_list argptr;
	va_start(argptr, fmt);
	Y_vsnprintf(msg, sizeof(msg), fmt, argptr);
	va_end(argptr);
	if (ri.Printf)
		ri.Printf(PRINT_ALL, "%s", msg);
}

void Com_Error(int level, const char *fmt, ...) {
	char msg[4096];
	va_list argptr;
	va_start(argptr, fmt);
	Y_vsnprintf(msg, sizeof(msg), fmt, argptr);
	va_end(argptr);
	if (ri.Error)
		ri.Error(level, "%s", msg);
	__builtin_trap();  // no engine to unwind to
}

// ---- Reports -----------------------------------------------------------------------------------

void R_PrintLongString(int level, const char *string) {
	char buffer[1024];
	size_t remaining = strlen(string);
	while (remaining > 0) {
		const size_t take = remaining < sizeof(buffer) - 1 ? remaining : sizeof(buffer) - 1;
		memcpy(buffer, string, take);
		buffer[take] = '\0';
		ri.Printf(level, "%s", buffer);
		string += take;
		remaining -= take;
	}
}

int R_DisplayModeNumber(void) {
	if (glConfig.isFullscreen) {
		const char *modeFS = ri.Cvar_VariableString("r_modeFullscreen");
		if (modeFS[0])
			return atoi(modeFS);
	}
	return ri.Cvar_VariableIntegerValue("r_mode");
}

void R_PrintModeLine(int level, int renderWidth, int renderHeight) {
	const char *word = glConfig.isFullscreen ? "fullscreen" : "windowed";
	if (renderWidth > 0 && (renderWidth != glConfig.vidWidth || renderHeight != glConfig.vidHeight)) {
		ri.Printf(level, "RENDER: %d x %d, MODE: %d, %d x %d %s hz:", renderWidth, renderHeight, R_DisplayModeNumber(),
		          glConfig.vidWidth, glConfig.vidHeight, word);
	} else {
		ri.Printf(level, "MODE: %d, %d x %d %s hz:", R_DisplayModeNumber(), glConfig.vidWidth, glConfig.vidHeight, word);
	}
	if (glConfig.displayFrequency)
		ri.Printf(level, "%d\n", glConfig.displayFrequency);
	else
		ri.Printf(level, "N/A\n");
}

void R_PrintSettings(int level) {
	ri.Printf(level, glConfig.deviceSupportsGamma ? "GAMMA: hardware w/ %d overbright bits\n"
	                                              : "GAMMA: software w/ %d overbright bits\n",
	          tr.overbrightBits);
	ri.Printf(level, "texturemode: %s\n", r_textureMode->string);
	ri.Printf(level, "texture bits: %d\n", r_textureBits->integer ? r_textureBits->integer : 32);
	ri.Printf(level, "picmip: %d%s\n", r_picMip->integer, r_noMip->integer ? ", worldspawn only" : "");
	if (r_vertexLight->integer)
		ri.Printf(level, "HACK: using vertex lightmap approximation\n");
}

static void GfxInfo_f(void) {
	GfxInfo(true);
	VarInfo(true);
}

// ---- Console commands ------------------------------------------------------------------------------

// In the order RE_Shutdown removes them; the library's own follow.
static const rbCommand_t r_commands[] = {
	{"listModels", R_Modellist_f},      {"screenshotTGA", R_ScreenShot_f}, {"screenshotBMP", R_ScreenShot_f},
	{"screenshotJPEG", R_ScreenShot_f}, {"screenshot", R_ScreenShot_f},    {"listImages", R_ImageList_f},
	{"listShaders", R_ShaderList_f},     {"listDefShaders", R_DefShaderList_f}, {"listSkins", R_SkinList_f},
	{"gfxInfo", GfxInfo_f},
};

static void R_AddCommands(void) {
	for (const rbCommand_t &cmd : r_commands)
		ri.Cmd_AddCommand(cmd.name, cmd.handler);
	for (int i = 0; i < rb_library.numCommands; i++)
		ri.Cmd_AddCommand(rb_library.commands[i].name, rb_library.commands[i].handler);
}

static void R_RemoveCommands(void) {
	for (const rbCommand_t &cmd : r_commands)
		ri.Cmd_RemoveCommand(cmd.name);
	for (int i = 0; i < rb_library.numCommands; i++)
		ri.Cmd_RemoveCommand(rb_library.commands[i].name);
}

// ---- Start-up ------------------------------------------------------------------------------------

void R_InitWaveTables(void) {
	for (int i = 0; i < FUNCTABLE_SIZE; i++) {
		tr.sinTable[i] = sinf(DEG2RAD(i * 360.0f / (float)(FUNCTABLE_SIZE - 1)));
		tr.squareTable[i] = i < FUNCTABLE_SIZE / 2 ? 1.0f : -1.0f;
		tr.sawToothTable[i] = (float)i / FUNCTABLE_SIZE;
		tr.inverseSawToothTable[i] = 1.0f - tr.sawToothTable[i];
		if (i < FUNCTABLE_SIZE / 4)
			tr.triangleTable[i] = (float)i / (FUNCTABLE_SIZE / 4);
		else if (i < FUNCTABLE_SIZE / 2)
			tr.triangleTable[i] = 1.0f - tr.triangleTable[i - FUNCTABLE_SIZE / 4];
		else
			tr.triangleTable[i] = -tr.triangleTable[i - FUNCTABLE_SIZE / 2];
	}
}

// The per-frame block for the polygon limits as they stand. The size is computed in 64
// bits: a negative limit, or one that does not fit the hunk's size argument, is refused
// instead of wrapping into a small allocation that the scene code would overrun.
static void R_InitFrameData(void) {
	const int polys = r_maxPolys->integer;
	const int verts = r_maxPolyVerts->integer;
	const int64_t polyBytes = (int64_t)sizeof(frameData_t) + (int64_t)polys * (int64_t)sizeof(scenePoly_t);
	if (polys < 0 || polyBytes > INT_MAX)
		ri.Error(ERR_DROP, "R_Init: r_maxPolys %i is out of range", polys);
	const int64_t total = polyBytes + (int64_t)verts * (int64_t)sizeof(polyVert_t);
	if (verts < 0 || total > INT_MAX)
		ri.Error(ERR_DROP, "R_Init: r_maxPolyVerts %i is out of range", verts);

	max_polys = polys;
	max_polyverts = verts;
	backEndData = (frameData_t *)ri.Hunk_Alloc((int)total, h_low);
	backEndData->polys = (scenePoly_t *)(backEndData + 1);
	backEndData->polyVerts = (polyVert_t *)(backEndData->polys + polys);
	R_InitNextFrame();
}

void R_Init(void) {
	ri.Printf(PRINT_ALL, "----- R_Init -----\n");

	memset(&tr, 0, sizeof(tr));
	memset(&backEnd, 0, sizeof(backEnd));
	RB_ClearState();

	R_InitWaveTables();
	R_InitFogTable();
	R_NoiseInit();

	const bool noWindow = glConfig.vidWidth == 0;
	R_AddCommands();
	R_RegisterCvars(noWindow || rb_library.deviceCvarsAlways);
	// The client game must not widen the field of view a second time.
	if (r_arc_fov->integer && ri.Cvar_VariableIntegerValue("cg_fovAdjust") != 0)
		ri.Cvar_Set("cg_fovAdjust", "0");
	// A change from now on asks RE_Shutdown to shut the video subsystem down.
	if (noWindow && r_device)
		r_device->modified = false;

	R_InitFrameData();

	if (noWindow) {
		RB_CreateWindow();
		captureWidth = glConfig.vidWidth;
		captureHeight = glConfig.vidHeight;
		ri.CL_SetScaling(1.0f, captureWidth, captureHeight);
		RB_InitDevice();
		glConfig.deviceSupportsGamma = 0;
		if (ri.GLimp_InitGamma)
			ri.GLimp_InitGamma(&glConfig);
		if (rb_facts.offscreen)
			glConfig.deviceSupportsGamma = 1;
		if (r_ignoreHWGamma && r_ignoreHWGamma->integer)
			glConfig.deviceSupportsGamma = 0;
		GfxInfo(false);
	}

	RB_InitRegistration();
	VarInfo(false);
	R_InitImages();
	R_InitShaders();
	R_InitSkins();
	R_ModelInit();
	R_InitFreeType();
	if (rb_library.initDone)
		rb_library.initDone();

	ri.Printf(PRINT_ALL, "----- finished R_Init -----\n");
}

// ---- Registration and shutdown ----------------------------------------------------------------------

static void RE_BeginRegistration(glconfig_t *config) {
	R_Init();
	*config = glConfig;
	tr.viewCluster = -1;
	RE_ClearScene();
	tr.registered = true;
}

static void RE_EndRegistration(void) {
	RB_EndRegistration();
}

static void RE_SyncRender(void) {
	RB_SyncRender();
}

// Export slot 34: the tables need the cvars, which exist from the first registration on.
static void RE_SetColorMappings(void) {
	if (r_gamma)
		R_SetColorMappings();
}

static const glconfig_t *RE_GetConfig(void) {
	return &glConfig;
}

static void RE_Shutdown(int code) {
	ri.Printf(PRINT_VERBOSE, "RE_Shutdown( %i )\n", code);
	R_RemoveCommands();
	if (tr.registered) {
		R_DeleteTextures();
		RB_ReleaseRegistration();
	}
	if (code != 0) {
		RB_ShutdownDevice(code);
		memset(&glConfig, 0, sizeof(glConfig));
		captureWidth = captureHeight = 0;
	}
	R_DoneFreeType();
	ri.FreeAll();
	// The block is on the hunk, which the engine clears after a shutdown.
	backEndData = nullptr;
	tr.registered = false;
}

// ---- The entry -------------------------------------------------------------------------------------------

extern "C" LF_EXPORT refexport_t *GetRefAPI(int apiVersion, refimport_t *rimp) {
	if (!rimp)
		return nullptr;
	ri = *rimp;
	memset(&re, 0, sizeof(re));
	if (apiVersion != REF_API_VERSION) {
		ri.Printf(rb_library.mismatchLevel, "Mismatched REF_API_VERSION: expected %i, got %i\n", REF_API_VERSION,
		          apiVersion);
		return nullptr;
	}

	re.Shutdown = RE_Shutdown;
	re.BeginRegistration = RE_BeginRegistration;
	re.RegisterModel = RE_RegisterModel;
	re.RegisterSkin = RE_RegisterSkin;
	re.RegisterShader = RE_RegisterShader;
	re.RegisterShaderNoMip = RE_RegisterShaderNoMip;
	re.LoadWorld = RE_LoadWorldMap;
	re.SetWorldVisData = RE_SetWorldVisData;
	re.EndRegistration = RE_EndRegistration;
	re.ClearScene = RE_ClearScene;
	re.AddRefEntityToScene = RE_AddRefEntityToScene;
	re.AddPolyToScene = RE_AddPolyToScene;
	re.LightForPoint = R_LightForPoint;
	re.AddLightToScene = RE_AddLightToScene;
	re.AddAdditiveLightToScene = RE_AddAdditiveLightToScene;
	re.AddLinearLightToScene = RE_AddLinearLightToScene;
	re.RenderScene = RE_RenderScene;
	re.SetColor = RE_SetColor;
	re.DrawStretchPic = RE_StretchPic;
	re.DrawStretchAspectPic = RE_StretchAspectPic;
	re.DrawStretchRaw = RE_StretchRaw;
	re.UploadCinematic = RE_UploadCinematic;
	re.BeginFrame = RE_BeginFrame;
	re.EndFrame = RE_EndFrame;
	re.MarkFragments = R_MarkFragments;
	re.LerpTag = R_LerpTag;
	re.ModelBounds = R_ModelBounds;
	re.RegisterFont = RE_RegisterFont;
	re.RemapShader = RE_RemapShader;
	re.GetEntityToken = RE_GetEntityToken;
	re.inPVS = R_inPVS;
	re.TakeVideoFrame = RE_TakeVideoFrame;
	re.ThrottleBackend = RE_ThrottleBackend;
	re.FinishBloom = RE_FinishBloom;
	re.SetColorMappings = RE_SetColorMappings;
	re.CanMinimize = RE_CanMinimize;
	re.GetConfig = RE_GetConfig;
	re.VertexLighting = RE_VertexLighting;
	re.SyncRender = RE_SyncRender;
	if (rb_library.patchExports)
		rb_library.patchExports(&re);
	return &re;
}
