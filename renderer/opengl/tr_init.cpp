// tr_init.cpp: the OpenGL library's start-up and shutdown: its description with its cvar
// variants and own cvars, the six entry-point tables resolved by name through import
// slot 51, the extension pass over the driver's strings, the limits, the GL error check,
// the device report of gfxInfo, and the window through import slots 46 and 47. The front
// end's R_Init and RE_Shutdown call these steps through the seam in their fixed order.

#include <cstdlib>

#include "renderer/opengl/tr_fbo.h"
#include "renderer/opengl/tr_gl.h"

namespace {

// Short names for the flags in the tables below. RB_RegisterCvars uses them again for the one cvar
// it describes at run time.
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

// Registered by RB_RegisterCvars, which pairs each row with its global pointer by comparing names.
// A new row therefore also needs an entry in that function's list, or the cvar is registered
// without its pointer being stored here.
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

// The initialisers go by position, so their order must follow the fields of rbLibrary_t, and the
// unnamed true and false values are easy to swap by mistake. The length of the variants table is
// computed, so rows can be added there without a change here.
const rbLibrary_t rb_library = {"opengl",
                                 PRINT_ALL,
                                 nullptr,
                                 0,
                                 gl_cvarVariants,
                                 (int)(sizeof(gl_cvarVariants) / sizeof(gl_cvarVariants[0])),
                                 true,
                                 false,
                                 true,
                                 false,
                                 GL_PatchExports,
                                 GL_RenderCommandSize,
                                 GL_ImageFormat,
                                 GL_InitDone,
                                 GL_LightmapAtlasDone};
// Cleared and refilled by RB_InitDevice and cleared again by RB_ShutdownDevice, so its values hold
// only while a device exists.
rbFacts_t rb_facts;

// Null until RB_RegisterCvars has run.
cvar_t *r_anaglyphMode, *r_dlightSpecPower, *r_dlightSpecColor, *r_bloom_threshold_mode, *r_bloom_modulate,
    *r_bloom_filter_size, *r_bloom_passes, *r_bloom_blend_base, *r_bloom_reflection;

// ---- Entry points --------------------------------------------------------------------------------

#define YGL_DEFINE(type, name) type y##name;
// Each list macro applies YGL_DEFINE to its entries, so an entry glFinish becomes the global
// pointer yglFinish. As globals without an initialiser they start out null, and several of them
// serve as the test for whether a feature is usable.
YGL_CORE(YGL_DEFINE)
YGL_EXT(YGL_DEFINE)
YGL_ARB(YGL_DEFINE)
YGL_VBO(YGL_DEFINE)
YGL_FBO(YGL_DEFINE)
YGL_FBO_OPT(YGL_DEFINE)
#undef YGL_DEFINE

#define YGL_ENTRY(type, name) {(void **)&y##name, #name},
const glProcEntry_t core_procs[] = {YGL_CORE(YGL_ENTRY)};
// R_InitExtensions fetches these pointers one by one under their own cvars instead of resolving
// the table as a whole. The table still has to list them so that R_ClearSymTables resets them.
const glProcEntry_t ext_procs[] = {YGL_EXT(YGL_ENTRY)};
// Resolved as a set when the driver lists both the vertex and the fragment program extension.
const glProcEntry_t arb_procs[] = {YGL_ARB(YGL_ENTRY)};
const glProcEntry_t vbo_procs[] = {YGL_VBO(YGL_ENTRY)};
const glProcEntry_t fbo_procs[] = {YGL_FBO(YGL_ENTRY)};
// Kept apart from fbo_procs because a missing function here does not turn framebuffer objects off:
// the result of resolving this table is ignored.
const glProcEntry_t fbo_opt_procs[] = {YGL_FBO_OPT(YGL_ENTRY)};
#undef YGL_ENTRY
// Works on true arrays only. Given a pointer, such as a table passed as a parameter, it would
// divide the wrong size.
#define YGL_COUNT(table) (int)(sizeof(table) / sizeof(table[0]))
const int numCoreProcs = YGL_COUNT(core_procs), numExtProcs = YGL_COUNT(ext_procs),
          numArbProcs = YGL_COUNT(arb_procs), numVboProcs = YGL_COUNT(vbo_procs),
          numFboProcs = YGL_COUNT(fbo_procs), numFboOptProcs = YGL_COUNT(fbo_opt_procs);
// Adding or removing an entry in a list macro stops the build here until the expected count is
// changed too, which catches an accidental edit of the lists.
static_assert(YGL_COUNT(core_procs) == 48 && YGL_COUNT(ext_procs) == 5 && YGL_COUNT(arb_procs) == 6);
static_assert(YGL_COUNT(vbo_procs) == 4 && YGL_COUNT(fbo_procs) == 14 && YGL_COUNT(fbo_opt_procs) == 2);

// Major version times ten plus the minor digit, so 21 stands for 2.1. Set by R_InitExtensions from
// the driver's version string.
int gl_version;
// The wrap mode RB_UploadImage uses for images flagged IMAGE_CLAMP_TO_EDGE. It stays at plain
// GL_CLAMP unless the edge clamp extension is found and extensions are allowed.
int gl_clamp_mode = GL_CLAMP;
// GL_SetImageFilters sets an anisotropy value only while this is true, since the parameter is an
// invalid enum to a driver without the extension.
bool textureFilterAnisotropic;
int maxAnisotropy;
char gl_extensions[GL_EXTENSIONS_SIZE];

// Fills the table's pointers in order and stops at the first name that cannot be found, returning
// that name, or null when the whole table was resolved. After a failure the entries before the
// missing one stay set and the later ones are untouched, so a caller that carries on must mark the
// feature unusable itself. Without the import, the first name is reported missing.
const char *R_ResolveSymbols(const glProcEntry_t *table, int count) {
	for (int i = 0; i < count; i++) {
		void *address = ri.GL_GetProcAddress ? ri.GL_GetProcAddress(table[i].name) : nullptr;
		if (!address)
			return table[i].name;
		*table[i].symbol = address;
	}
	return nullptr;
}

// Puts the pointers of the six tables back to null. RB_InitDevice runs it so that nothing survives
// from an earlier context, and RB_ShutdownDevice so that tests such as the one in
// RB_ApplyTextureMode see that no device is there.
void R_ClearSymTables(void) {
	// A new table must be added here as well, or its pointers would keep addresses from a context
	// that is gone.
	const struct {
		const glProcEntry_t *table;
		int count;
	} tables[] = {{core_procs, numCoreProcs}, {ext_procs, numExtProcs}, {arb_procs, numArbProcs},
	              {vbo_procs, numVboProcs}, {fbo_procs, numFboProcs}, {fbo_opt_procs, numFboOptProcs}};
	for (const auto &t : tables) {
		for (int i = 0; i < t.count; i++)
			*t.table[i].symbol = nullptr;
	}
}

// For single lookups where a missing function is left to the caller: gives null both when the name
// is unknown and when the import is absent.
static void *R_GetProc(const char *name) {
	return ri.GL_GetProcAddress ? ri.GL_GetProcAddress(name) : nullptr;
}

// ---- Extensions -----------------------------------------------------------------------------------

bool R_HaveExtension(const char *name) {
	// Only the end of a match is checked: it must be followed by a separator or the end of the
	// string. GL_EXT_texture is thus not found in GL_EXT_texture3D, and the search goes on one
	// character later. The character before the match is not looked at, so a name given without
	// its GL_ prefix still matches the full one.
	const size_t len = strlen(name);
	if (!len)
		return false;
	// gl_extensions always ends within its buffer, so the search never reads past it.
	for (const char *p = gl_extensions; (p = Y_stristr(p, name)) != nullptr; p++) {
		const char next = p[len];
		if (next == '\0' || next == ' ' || next == '\t' || next == '\n')
			return true;
	}
	return false;
}

// A driver string copied into a fixed field, cut to fit (a null string gives "").
static void R_CopyString(char *dest, size_t size, const GLubyte *src) {
	Y_strncpyz(dest, src ? (const char *)src : "", (int)size);
}

// Needs the core entry points resolved and a current context. It first puts the results back to
// their defaults and then turns features on one by one, each needing the driver's extension and,
// for most, a cvar. Order matters in one place: buffer objects depend on the outcome of the
// multitexture step.
void R_InitExtensions(void) {
	const GLubyte *extensions = yglGetString(GL_EXTENSIONS);
	// glGetString returns null on an error, for instance without a current context, and nothing
	// after this could work then.
	if (!extensions)
		ri.Error(ERR_FATAL, "OpenGL installation is broken. Please fix video drivers and/or restart your system");

	R_CopyString(glConfig.vendor_string, sizeof(glConfig.vendor_string), yglGetString(GL_VENDOR));
	R_CopyString(glConfig.renderer_string, sizeof(glConfig.renderer_string), yglGetString(GL_RENDERER));
	// Drops one trailing newline so the name prints on a single line. The length test keeps an
	// empty name from indexing before the buffer.
	const size_t rlen = strlen(glConfig.renderer_string);
	if (rlen && glConfig.renderer_string[rlen - 1] == '\n')
		glConfig.renderer_string[rlen - 1] = '\0';
	R_CopyString(glConfig.version_string, sizeof(glConfig.version_string), yglGetString(GL_VERSION));
	// Any length of the driver's string: the whole of it up to the buffer, 8191 characters
	// for the client.
	R_CopyString(gl_extensions, sizeof(gl_extensions), extensions);
	Y_strncpyz(glConfig.extensions_string, gl_extensions, sizeof(glConfig.extensions_string));

	// 10.001, not 10: "4.6" must give 46 where atof's 4.6 times 10 falls just short.
	gl_version = (int)(atof(glConfig.version_string) * 10.001);

	// Defaults for a driver without extensions. The early return below relies on them, as does
	// each step that finds its extension absent or switched off. The null pointers count as
	// results too: RB_UploadImage and RB_DeleteImages take a null yglActiveTextureARB to mean that
	// there is only unit 0.
	glConfig.textureCompression = 0;
	glConfig.textureEnvAddAvailable = 0;
	glConfig.numTextureUnits = 1;
	textureFilterAnisotropic = false;
	maxAnisotropy = 0;
	yglMultiTexCoord2fARB = nullptr;
	yglActiveTextureARB = nullptr;
	yglClientActiveTextureARB = nullptr;
	yglLockArraysEXT = nullptr;
	yglUnlockArraysEXT = nullptr;
	gl_clamp_mode = GL_CLAMP;

	// Leaves before any optional table is resolved, so the program, buffer and framebuffer
	// pointers stay null as R_ClearSymTables left them.
	if (!r_allowExtensions->integer) {
		ri.Printf(PRINT_VERBOSE, "*** IGNORING OPENGL EXTENSIONS ***\n");
		return;
	}
	ri.Printf(PRINT_VERBOSE, "Initializing OpenGL extensions...\n");

	if (R_HaveExtension("GL_EXT_texture_edge_clamp")) {
		gl_clamp_mode = GL_CLAMP_TO_EDGE;
		ri.Printf(PRINT_VERBOSE, "...using GL_EXT_texture_edge_clamp\n");
	}

	// The value 2 makes GL_ChooseInternalFormat pick DXT1 for opaque images that are not flagged
	// against compression, lightmaps and cinematics excepted.
	if (R_HaveExtension("GL_ARB_texture_compression") && R_HaveExtension("GL_EXT_texture_compression_s3tc")) {
		if (r_ext_compressed_textures->integer) {
			glConfig.textureCompression = 2;
			ri.Printf(PRINT_VERBOSE, "...using GL_EXT_texture_compression_s3tc\n");
		} else {
			ri.Printf(PRINT_VERBOSE, "...ignoring GL_EXT_texture_compression_s3tc\n");
		}
	} else {
		ri.Printf(PRINT_VERBOSE, "...GL_EXT_texture_compression_s3tc not found\n");
	}
	// The older extension is a fallback, tried only when the first was not taken and compression
	// is wanted. With the cvar off this step is skipped without a message. The value 1 selects the
	// GL_RGB4_S3TC format.
	if (glConfig.textureCompression == 0 && r_ext_compressed_textures->integer) {
		if (R_HaveExtension("GL_S3_s3tc")) {
			glConfig.textureCompression = 1;
			ri.Printf(PRINT_VERBOSE, "...using GL_S3_s3tc\n");
		} else {
			ri.Printf(PRINT_VERBOSE, "...GL_S3_s3tc not found\n");
		}
	}

	// Matches the driver's GL_EXT_texture_env_add, because R_HaveExtension accepts a name that
	// begins inside a longer one.
	if (R_HaveExtension("EXT_texture_env_add")) {
		if (r_ext_texture_env_add->integer) {
			glConfig.textureEnvAddAvailable = 1;
			ri.Printf(PRINT_VERBOSE, "...using GL_EXT_texture_env_add\n");
		} else {
			ri.Printf(PRINT_VERBOSE, "...ignoring GL_EXT_texture_env_add\n");
		}
	} else {
		ri.Printf(PRINT_VERBOSE, "...GL_EXT_texture_env_add not found\n");
	}

	if (R_HaveExtension("GL_ARB_multitexture")) {
		if (r_ext_multitexture->integer) {
			yglMultiTexCoord2fARB = (PFNGLMULTITEXCOORD2FARBPROC)R_GetProc("glMultiTexCoord2fARB");
			yglActiveTextureARB = (PFNGLACTIVETEXTUREARBPROC)R_GetProc("glActiveTextureARB");
			yglClientActiveTextureARB = (PFNGLCLIENTACTIVETEXTUREARBPROC)R_GetProc("glClientActiveTextureARB");
			if (yglActiveTextureARB && yglClientActiveTextureARB) {
				// Starts at 0 so that a query which writes nothing falls into the branch for fewer
				// than two units.
				GLint units = 0;
				yglGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
				glConfig.numTextureUnits = units;
				if (units < 2) {
					// Taking the pointers back is what turns multitexture off, since other code
					// tests yglActiveTextureARB. The unit count alone would not do, because
					// RB_InitDevice may replace it later.
					yglMultiTexCoord2fARB = nullptr;
					yglActiveTextureARB = nullptr;
					yglClientActiveTextureARB = nullptr;
					ri.Printf(PRINT_VERBOSE, "...not using GL_ARB_multitexture, < 2 texture units\n");
				} else {
					ri.Printf(PRINT_VERBOSE, "...using GL_ARB_multitexture\n");
				}
			}
		} else {
			ri.Printf(PRINT_VERBOSE, "...ignoring GL_ARB_multitexture\n");
		}
	} else {
		ri.Printf(PRINT_VERBOSE, "...GL_ARB_multitexture not found\n");
	}

	if (R_HaveExtension("GL_EXT_compiled_vertex_array")) {
		if (r_ext_compiled_vertex_array->integer) {
			ri.Printf(PRINT_VERBOSE, "...using GL_EXT_compiled_vertex_array\n");
			yglLockArraysEXT = (PFNGLLOCKARRAYSEXTPROC)R_GetProc("glLockArraysEXT");
			yglUnlockArraysEXT = (PFNGLUNLOCKARRAYSEXTPROC)R_GetProc("glUnlockArraysEXT");
			// An advertised extension whose functions cannot be found is fatal here, unlike the
			// program, buffer and framebuffer tables below, which only give a warning.
			if (!yglLockArraysEXT || !yglUnlockArraysEXT)
				ri.Error(ERR_FATAL, "bad getprocaddress");
		} else {
			ri.Printf(PRINT_VERBOSE, "...ignoring GL_EXT_compiled_vertex_array\n");
		}
	} else {
		ri.Printf(PRINT_VERBOSE, "...GL_EXT_compiled_vertex_array not found\n");
	}

	if (R_HaveExtension("GL_EXT_texture_filter_anisotropic")) {
		if (r_ext_texture_filter_anisotropic->integer) {
			GLint max = 0;
			yglGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &max);
			// Also taken when the query fails, as max then still holds its starting 0.
			if (max <= 0) {
				ri.Printf(PRINT_VERBOSE, "...GL_EXT_texture_filter_anisotropic not properly supported!\n");
				maxAnisotropy = 0;
			} else {
				ri.Printf(PRINT_VERBOSE, "...using GL_EXT_texture_filter_anisotropic (max: %i)\n", max);
				textureFilterAnisotropic = true;
				// The smaller of the driver's limit and the cvar: with a driver limit of 16 and a
				// setting of 8 the images get 8.
				maxAnisotropy = max < r_ext_max_anisotropy->integer ? max : r_ext_max_anisotropy->integer;
			}
		} else {
			ri.Printf(PRINT_VERBOSE, "...ignoring GL_EXT_texture_filter_anisotropic\n");
		}
	} else {
		ri.Printf(PRINT_VERBOSE, "...GL_EXT_texture_filter_anisotropic not found\n");
	}

	if (R_HaveExtension("GL_ARB_vertex_program") && R_HaveExtension("GL_ARB_fragment_program")) {
		// On failure R_ResolveSymbols may already have filled part of the table. Nulling
		// yglGenProgramsARB marks the whole set unusable, and VBO_ProgramsAvailable checks that
		// pointer among others.
		if (const char *missing = R_ResolveSymbols(arb_procs, numArbProcs)) {
			ri.Printf(PRINT_WARNING, "Error resolving ARB program function '%s'\n", missing);
			yglGenProgramsARB = nullptr;
		} else {
			ri.Printf(PRINT_VERBOSE, "...using ARB vertex/fragment programs\n");
		}
	}
	// Must come after the multitexture step: if that one ended without yglActiveTextureARB, buffer
	// objects are not set up even when the driver has them.
	if (R_HaveExtension("ARB_vertex_buffer_object") && yglActiveTextureARB) {
		if (const char *missing = R_ResolveSymbols(vbo_procs, numVboProcs)) {
			ri.Printf(PRINT_WARNING, "Error resolving VBO function '%s'\n", missing);
			// Clears the pointer in case it was filled before the missing name was reached, so a
			// half-resolved table does not pass for a complete one where this pointer is tested.
			yglBindBufferARB = nullptr;
		} else {
			ri.Printf(PRINT_VERBOSE, "...using ARB vertex buffer objects\n");
		}
	}
	// Both extensions are required, as drawing into framebuffer objects and copying between them
	// are resolved as one table.
	if (R_HaveExtension("GL_EXT_framebuffer_object") && R_HaveExtension("GL_EXT_framebuffer_blit")) {
		if (const char *missing = R_ResolveSymbols(fbo_procs, numFboProcs)) {
			ri.Printf(PRINT_WARNING, "Error resolving FBO function '%s'\n", missing);
			yglGenFramebuffers = nullptr;
		} else {
			// The returned name is ignored on purpose of the table's split: a missing function
			// just leaves its pointer null, so these must be tested before use. Because resolving
			// stops at the first gap, a missing first entry leaves the second null too.
			R_ResolveSymbols(fbo_opt_procs, numFboOptProcs);
		}
	}
}

// Fatal on a pending error unless r_ignoreGLErrors is set. The error flag stays set until it is
// read, so the call at fault may lie well before the caller that reports it. Reading it also
// clears it, and that happens even when errors are ignored.
void GL_CheckErrors(void) {
	const GLenum err = yglGetError();
	if (err == GL_NO_ERROR || r_ignoreGLErrors->integer)
		return;
	char text[32];
	switch (err) {
	case GL_INVALID_ENUM: Y_strncpyz(text, "GL_INVALID_ENUM", sizeof(text)); break;
	case GL_INVALID_VALUE: Y_strncpyz(text, "GL_INVALID_VALUE", sizeof(text)); break;
	case GL_INVALID_OPERATION: Y_strncpyz(text, "GL_INVALID_OPERATION", sizeof(text)); break;
	case GL_STACK_OVERFLOW: Y_strncpyz(text, "GL_STACK_OVERFLOW", sizeof(text)); break;
	case GL_STACK_UNDERFLOW: Y_strncpyz(text, "GL_STACK_UNDERFLOW", sizeof(text)); break;
	case GL_OUT_OF_MEMORY: Y_strncpyz(text, "GL_OUT_OF_MEMORY", sizeof(text)); break;
	// Codes without a name above are printed in decimal: 0x0506, the invalid framebuffer
	// operation, shows as 1286.
	default: Com_sprintf(text, sizeof(text), "%i", (int)err); break;
	}
	ri.Error(ERR_FATAL, "GL_CheckErrors: %s", text);
}

void GL_InitDone(void) {
	// Records of an earlier registration name surfaces that are gone.
	R_ClearFlares();
	// Takes an error left over from start-up out of the driver, so that the next GL_CheckErrors
	// does not turn it into a fatal one. Here it is only a warning.
	const GLenum err = yglGetError();
	if (err != GL_NO_ERROR)
		ri.Printf(PRINT_WARNING, "glGetError() = 0x%x\n", (unsigned)err);
}

// ---- The seam's start-up and shutdown steps -----------------------------------------------------------

void RB_ClearState(void) {
	// Resets the cached state only and makes no GL call. Afterwards the cache claims unit 0 is
	// active with texture 0 bound on each unit, which must match the real context before cached
	// binds can be relied on.
	memset(&glState, 0, sizeof(glState));
}

// Registers the table above in order and stores each returned cvar in its global by name. One more
// cvar, r_bloom_blend_base, is registered in the middle of the loop because its range depends on
// another one.
void RB_RegisterCvars(void) {
	for (const rCvarDef_t &def : gl_ownCvars) {
		cvar_t *cv = R_RegisterCvarDef(&def);
		const struct {
			const char *name;
			cvar_t **var;
		} kept[] = {{"r_anaglyphMode", &r_anaglyphMode},           {"r_dlightSpecPower", &r_dlightSpecPower},
		            {"r_dlightSpecColor", &r_dlightSpecColor},     {"r_bloom_threshold_mode", &r_bloom_threshold_mode},
		            {"r_bloom_modulate", &r_bloom_modulate},       {"r_bloom_filter_size", &r_bloom_filter_size},
		            {"r_bloom_passes", &r_bloom_passes},           {"r_bloom_reflection", &r_bloom_reflection}};
		for (const auto &k : kept) {
			if (!strcmp(def.name, k.name))
				*k.var = cv;
		}
		// The maximum is one less than the number of passes: the default of 5 passes gives a range
		// of 0 to 4. It is worked out from the value at this moment, so a later change of
		// r_bloom_passes moves the limit only when the cvars are registered again.
		if (!strcmp(def.name, "r_bloom_passes")) {
			char maxs[16];
			Com_sprintf(maxs, sizeof(maxs), "%i", cv->integer - 1);
			const rCvarDef_t blendBase = {"r_bloom_blend_base", "1", A | N, "0", maxs, CV_INTEGER, CVG_RENDERER, nullptr};
			r_bloom_blend_base = R_RegisterCvarDef(&blendBase);
		}
	}
}

// Must succeed before RB_InitDevice, whose queries need the window's context. The call is given
// glConfig to work on.
void RB_CreateWindow(void) {
	if (!ri.GLimp_Init)
		ri.Error(ERR_FATAL, "OpenGL interface is not initialized");
	ri.GLimp_Init(&glConfig);
}

// The order is fixed by what each step uses: core pointers first, since the extension pass calls
// them, then the limits, which correct what that pass stored, and the programs last, when pointers
// and limits are final.
void RB_InitDevice(void) {
	R_ClearSymTables();
	if (const char *missing = R_ResolveSymbols(core_procs, numCoreProcs))
		ri.Error(ERR_FATAL, "Error resolving core OpenGL function '%s'", missing);
	R_InitExtensions();
	R_InstallStateFilters();

	GLint maxSize = 0;
	yglGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
	// A failed query gives 0 and large limits are cut to 2048: a driver reporting 16384 yields
	// 2048, one reporting 1024 keeps 1024.
	glConfig.maxTextureSize = maxSize <= 0 ? 0 : maxSize < 2048 ? maxSize : 2048;

	// Start at -1 because an older driver may not know these queries and then writes nothing. The
	// smaller value is then negative, and the count from the extension pass is kept.
	GLint imageUnits = -1, combinedUnits = -1;
	yglGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &imageUnits);
	yglGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &combinedUnits);
	// With 32 image units and 192 combined ones this gives 32, which the next test cuts to the
	// eight the cache can hold.
	int units = imageUnits < combinedUnits ? imageUnits : combinedUnits;
	if (units > GL_MAX_UNITS)
		units = GL_MAX_UNITS;
	// A count of 0, left by a multitexture query that returned nothing, is not raised here.
	if (units > 0 && glConfig.numTextureUnits != 0)
		glConfig.numTextureUnits = units;
	// The cache's arrays hold eight units whatever the extension pass read.
	if (glConfig.numTextureUnits > GL_MAX_UNITS)
		glConfig.numTextureUnits = GL_MAX_UNITS;

	// Cleared first so that facts not set below read as zero or false.
	memset(&rb_facts, 0, sizeof(rb_facts));
	rb_facts.maxTextureSize = glConfig.maxTextureSize;
	rb_facts.canClearColor = true;
	// The programs, the render size and the framebuffer records.
	YGL_InitARB();
}

void RB_InitRegistration(void) {
	// Runs at registration, after the device steps have filled the pointers it depends on.
	GL_SetDefaultState();
}

// This library has nothing to do at this step, but the front end calls it through the seam, so it
// has to exist.
void RB_ReleaseRegistration(void) {
}

// The first two calls must stay ahead of the window's shutdown, while the context is still alive
// and the entry points are still set. Once the tables are cleared, a GL call would go through a
// null pointer. The cached state is dropped last because it described the context that is now
// gone.
void RB_ShutdownDevice(int code) {
	VBO_Shutdown();
	YGL_DoneARB();
	// Only code 2 passes true; any other code passes false.
	ri.GLimp_Shutdown(code == 2);
	R_ClearSymTables();
	memset(&glState, 0, sizeof(glState));
	memset(&rb_facts, 0, sizeof(rb_facts));
}

void RB_EndRegistration(void) {
}

// Waits for what was drawn only when this frame drew a 3D view.
void RB_SyncRender(void) {
	// yglFinish is null before RB_InitDevice has resolved it and after RB_ShutdownDevice, so a
	// call without a device does nothing.
	if (backEnd.viewDrawn && yglFinish)
		yglFinish();
}

static const char *GL_Enabled(bool on) {
	return on ? "enabled" : "disabled";
}

// Printed for everyone when asked for by command and only at the verbose level otherwise. The
// extension list goes to the developer level in both cases because of its length.
void GfxInfo(bool fromCommand) {
	const int level = fromCommand ? PRINT_ALL : PRINT_VERBOSE;
	ri.Printf(level, "\nGL_VENDOR: %s\n", glConfig.vendor_string);
	ri.Printf(level, "GL_RENDERER: %s\n", glConfig.renderer_string);
	ri.Printf(level, "GL_VERSION: %s\n", glConfig.version_string);
	ri.Printf(PRINT_DEVELOPER, "GL_EXTENSIONS: ");
	R_PrintLongString(PRINT_DEVELOPER, glConfig.extensions_string);
	ri.Printf(PRINT_DEVELOPER, "\n");
	ri.Printf(level, "GL_MAX_TEXTURE_SIZE: %d\n", glConfig.maxTextureSize);
	// The count as RB_InitDevice settled it, at most eight, which can differ from the driver's own
	// answer to the query named in the label.
	ri.Printf(level, "GL_MAX_TEXTURE_UNITS_ARB: %d\n", glConfig.numTextureUnits);
	ri.Printf(level, "\nPIXELFORMAT: color(%d-bits) Z(%d-bit) stencil(%d-bits)\n", glConfig.colorBits,
	          glConfig.depthBits, glConfig.stencilBits);
	R_PrintModeLine(level, 0, 0);
	// Derived from the pointers instead of the cvars, so it shows what is in effect: disabled can
	// mean that the extension is absent, switched off, or was refused for having fewer than two
	// units.
	ri.Printf(level, "multitexture: %s\n", GL_Enabled(yglActiveTextureARB != nullptr));
	ri.Printf(level, "compiled vertex arrays: %s\n", GL_Enabled(yglLockArraysEXT != nullptr));
	ri.Printf(level, "texenv add: %s\n", GL_Enabled(glConfig.textureEnvAddAvailable != 0));
	ri.Printf(level, "compressed textures: %s\n", GL_Enabled(glConfig.textureCompression != 0));
}

void VarInfo(bool fromCommand) {
	const int level = fromCommand ? PRINT_ALL : PRINT_VERBOSE;
	R_PrintSettings(level);
	if (r_finish->integer)
		ri.Printf(level, "Forcing glFinish\n");
}
