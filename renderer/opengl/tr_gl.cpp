// tr_gl.cpp: the OpenGL library's side of the seam: its description with its cvar
// variants and own cvars, the window and context through import slots 46 and 47, the
// device report of gfxInfo with its GL names, the frame entries and the depth terms of a
// view's projection in OpenGL's convention. The GL entry points,
// extensions and drawing are the places RB_InitDevice and RB_ExecuteRenderCommands fill;
// until then the limits are 0 and nothing is drawn.

#include "renderer/common/tr_local.h"

namespace {

constexpr int A = CVAR_ARCHIVE;
constexpr int L = CVAR_LATCH;
constexpr int N = CVAR_NODEFAULT;

// clang-format off
const rCvarDef_t gl_cvarVariants[] = {
	{"r_neatSky", "0", A | L, "0", "1", CV_INTEGER, CVG_NONE, R_HELP_NEATSKY "\n"},
	{"r_vbo", "1", A | L | N, "0", "1", CV_INTEGER, CVG_NONE,
		"Use Vertex Buffer Objects to cache static map geometry, may improve FPS on modern GPUs, increases hunk memory usage by 15-30MB (map-dependent)."},
	{"r_textureMode", "GL_LINEAR_MIPMAP_NEAREST", A, nullptr, nullptr, CV_NONE, CVG_RENDERER,
		"Texture interpolation mode:\n GL_NEAREST: Nearest neighbor interpolation and will therefore appear similar to Yalvo II except with the added colored lighting\n GL_LINEAR: Linear interpolation and will appear to blend in objects that are closer than the resolution that the textures are set as\n GL_NEAREST_MIPMAP_NEAREST: Nearest neighbor interpolation with mipmapping for bilinear hardware, mipmapping will blend objects that are farther away than the resolution that they are set as\n GL_LINEAR_MIPMAP_NEAREST: Linear interpolation with mipmapping for bilinear hardware\n GL_NEAREST_MIPMAP_LINEAR: Nearest neighbor interpolation with mipmapping for trilinear hardware\n GL_LINEAR_MIPMAP_LINEAR: Linear interpolation with mipmapping for trilinear hardware"},
	{"r_fbo", "1", A | L | N, "0", "2", CV_INTEGER, CVG_NONE,
		"Use framebuffer objects, enables gamma correction in windowed mode and allows arbitrary video size and screenshot/video capture.\n Required for bloom, HDR rendering, anti-aliasing and greyscale effects.\n OpenGL 3.0+ required."},
	{"r_hdr", "1", A | N, "-1", "1", CV_INTEGER, CVG_RENDERER,
		"Enables high dynamic range frame buffer texture format. Requires \\r_fbo 1.\n -1: 4-bit, for testing purposes, heavy color banding, might not work on all systems\n 0: 8 bit, default, moderate color banding with multi - stage shaders\n 1: 16 bit, enhanced blending precision, no color banding, might decrease performance on AMD / Intel GPUs\n"},
	{"r_renderScale", "0", A | L | N, "0", "4", CV_INTEGER, CVG_NONE, R_HELP_RENDERSCALE "\n"},
	{"r_ext_multisample", "0", A | N, "0", "8", CV_INTEGER, CVG_RENDERER,
		"Multi-sample anti-aliasing, valid values: 0|2|4|6|8. Requires \\r_fbo 1."},
	{"r_ext_alpha_to_coverage", nullptr},
	{"r_bloom", "0", A | N, "0", "2", CV_INTEGER, CVG_NONE, "Enables bloom post-processing effect. Requires \\r_fbo 1."},
	{"r_bloom_threshold", "0.6", A | N, "0", "1", CV_FLOAT, CVG_RENDERER, nullptr},
	{"r_bloom_intensity", "0.5", A | N, "0", "2", CV_FLOAT, CVG_NONE, nullptr},
	{"r_device", nullptr},
};

const rCvarDef_t gl_ownCvars[] = {
	{"r_dlightSpecPower", "8", A | N, "1", "32", CV_FLOAT, CVG_RENDERER,
		"Factors specularity effect from dynamic lights on surfaces."},
	{"r_dlightSpecColor", "-0.25", A | N, "-1", "1", CV_FLOAT, CVG_RENDERER,
		"Color base for specular component:\n <= 0: use current texture and modulate by abs(r_dlightSpecColor)\n > 0: use constant color with RGB components set to \\r_dlightSpecColor"},
	{"r_anaglyphMode", "0", A | N, "0", "4", CV_INTEGER, CVG_NONE,
		"Enable rendering of anaglyph images. Valid options for 3D glasses types:\n 0: Disabled\n 1: Red-cyan\n 2: Red-blue\n 3: Red-green\n 4: Green-magenta"},
	{"r_bloom_threshold_mode", "0", A | N, "0", "2", CV_INTEGER, CVG_RENDERER, nullptr},
	{"r_bloom_passes", "5", A | L | N, "3", "8", CV_INTEGER, CVG_NONE, nullptr},
	// r_bloom_blend_base: its maximum follows r_bloom_passes (below).
	{"r_bloom_modulate", "0", A | N, "0", "2", CV_INTEGER, CVG_RENDERER, nullptr},
	{"r_bloom_filter_size", "6", A | N, "1", "20", CV_INTEGER, CVG_RENDERER, nullptr},
	{"r_bloom_reflection", "0", A | N, "-4", "4", CV_FLOAT, CVG_RENDERER, nullptr},
};
// clang-format on

}  // namespace

const rbLibrary_t rb_library = {
    "opengl", PRINT_ALL, nullptr, 0, gl_cvarVariants, (int)(sizeof(gl_cvarVariants) / sizeof(gl_cvarVariants[0])),
    true, false, true, false};
rbFacts_t rb_facts;

void RB_ClearState(void) {
}

void RB_RegisterCvars(void) {
	for (const rCvarDef_t &def : gl_ownCvars) {
		const cvar_t *cv = R_RegisterCvarDef(&def);
		if (!strcmp(def.name, "r_bloom_passes")) {
			char maxs[16];
			Com_sprintf(maxs, sizeof(maxs), "%i", cv->integer - 1);
			const rCvarDef_t blendBase = {"r_bloom_blend_base", "1", A | N, "0", maxs, CV_INTEGER, CVG_RENDERER, nullptr};
			R_RegisterCvarDef(&blendBase);
		}
	}
}

void RB_CreateWindow(void) {
	if (!ri.GLimp_Init)
		ri.Error(ERR_FATAL, "OpenGL interface is not initialized");
	ri.GLimp_Init(&glConfig);
}

void RB_InitDevice(void) {
	// The GL entry points and extensions are resolved here once the back end draws.
}

void RB_InitRegistration(void) {
}

void RB_ReleaseRegistration(void) {
}

void RB_ShutdownDevice(int code) {
	ri.GLimp_Shutdown(code == 2);
	memset(&rb_facts, 0, sizeof(rb_facts));
}

void RB_EndRegistration(void) {
}

void RB_SyncRender(void) {
}

static const char *GL_Enabled(bool on) {
	return on ? "enabled" : "disabled";
}

void GfxInfo(bool fromCommand) {
	const int level = fromCommand ? PRINT_ALL : PRINT_VERBOSE;
	ri.Printf(level, "\nGL_VENDOR: %s\n", glConfig.vendor_string);
	ri.Printf(level, "GL_RENDERER: %s\n", glConfig.renderer_string);
	ri.Printf(level, "GL_VERSION: %s\n", glConfig.version_string);
	ri.Printf(PRINT_DEVELOPER, "GL_EXTENSIONS: ");
	R_PrintLongString(PRINT_DEVELOPER, glConfig.extensions_string);
	ri.Printf(PRINT_DEVELOPER, "\n");
	ri.Printf(level, "GL_MAX_TEXTURE_SIZE: %d\n", glConfig.maxTextureSize);
	ri.Printf(level, "GL_MAX_TEXTURE_UNITS_ARB: %d\n", glConfig.numTextureUnits);
	ri.Printf(level, "\nPIXELFORMAT: color(%d-bits) Z(%d-bit) stencil(%d-bits)\n", glConfig.colorBits,
	          glConfig.depthBits, glConfig.stencilBits);
	R_PrintModeLine(level, 0, 0);
	ri.Printf(level, "multitexture: %s\n", GL_Enabled(false));
	ri.Printf(level, "compiled vertex arrays: %s\n", GL_Enabled(false));
	ri.Printf(level, "texenv add: %s\n", GL_Enabled(glConfig.textureEnvAddAvailable != 0));
	ri.Printf(level, "compressed textures: %s\n", GL_Enabled(glConfig.textureCompression != 0));
}

void VarInfo(bool fromCommand) {
	const int level = fromCommand ? PRINT_ALL : PRINT_VERBOSE;
	R_PrintSettings(level);
	if (r_finish->integer)
		ri.Printf(level, "Forcing glFinish\n");
}

// Textures come with the GL back end: the prepared records are kept without GL objects.
void RB_UploadImage(renderImage_t *image, byte *pixels, int numLevels) {
}

// Region uploads come with the GL textures.
void R_UploadSubImage(const byte *pic, int x, int y, int width, int height, renderImage_t *image) {
}

// The static world buffer comes with the GL back end; until then the world draws without it.
void R_BuildWorldVBO(worldSurface_t *surfaces, int numSurfaces) {
}

void RB_DeleteImages(void) {
}

void RB_ApplyTextureMode(void) {
}

void RB_ApplyGammaPostProcess(void) {
}

void RB_ExecuteRenderCommands(const void *data) {
	// Nothing is drawn yet.
}

// Cinematic textures and pictures of them come with the GL back end.

void RE_UploadCinematic(int width, int height, int columns, int rows, byte *pixels, int client, bool dirty) {
}

void RE_StretchRaw(int x, int y, int width, int height, int columns, int rows, byte *pixels, int client, bool dirty) {
}

// OpenGL's depth convention: the near plane maps to -1 and the far plane to 1; portal and
// mirror views clip at the portal's plane instead of the near plane.
void R_SetupProjectionZ(viewParams_t *view) {
	const float zNear = r_zNear->value, zFar = view->zFar;
	const float depth = zFar - zNear;
	float *m = view->projectionMatrix;
	m[2] = 0;
	m[6] = 0;
	m[10] = -(zFar + zNear) / depth;
	m[14] = -2 * zFar * zNear / depth;
	if (!view->portalView)
		return;
	auto sign = [](float v) { return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f; };
	float p[4];
	R_PortalPlaneInEye(view, p);
	const float q[4] = {(sign(p[0]) + m[8]) / m[0], (sign(p[1]) + m[9]) / m[5], -1.0f, (1.0f + m[10]) / m[14]};
	const float scale = 2.0f / (p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3]);
	m[2] = p[0] * scale;
	m[6] = p[1] * scale;
	m[10] = p[2] * scale + 1.0f;
	m[14] = p[3] * scale;
}

// ---- Shaders -------------------------------------------------------------------------------------
// Least forms until the OpenGL back end: stages stay apart (the fixed-function two-texture
// merge comes with it), no pipelines, and iterators that draw nothing.

int CollapseMultitexture(renderStage_t *a, renderStage_t *b, int stagesLeft) {
	return 0;
}

int RB_FinishShader(const shaderPipelineDef_t *def, bool createNow) {
	return 0;
}

void RB_StageIteratorGeneric(void) {
}

void RB_StageIteratorSky(void) {
}
