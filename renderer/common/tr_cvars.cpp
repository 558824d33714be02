// tr_cvars.cpp: the renderer's cvar vocabulary as one table in registration order (name,
// default, flags, range with its validation type, change group, help text, and whether
// it is a device setting registered only while no window exists), and its registration
// through the import table with the library's variants applied.

#include "renderer/common/tr_local.h"

// Turns a constant table into live cvars and leaves a global pointer to each one for other code to
// read. R_RegisterCvars walks r_cvarRows from top to bottom, lets R_CvarVariant swap in the
// graphics library's own definition, hands the result to R_RegisterCvarDef and stores the returned
// cvar through the row's pointer. Both ri and rb_library must be filled in before that call. The
// pointers start out null and stay null until their row is registered. A pass can leave the device
// rows out, and their pointers then keep what an earlier pass stored.
cvar_t *r_fullbright, *r_overBrightBits, *r_mapOverBrightBits, *r_intensity, *r_singleShader, *r_defaultImage,
    *r_simpleMipMaps, *r_vertexLight, *r_picMip, *r_noMip, *r_neatSky, *r_roundImagesDown, *r_colorMipLevels,
    *r_detailTextures, *r_textureBits, *r_mergeLightmaps, *r_vbo, *r_mapGreyScale, *r_subdivisions, *r_maxPolys,
    *r_maxPolyVerts, *r_lodCurveError, *r_lodBias, *r_flares, *r_zNear, *r_zProj, *r_stereoSeparation,
    *r_ignoreGLErrors, *r_fastSky, *r_drawSun, *r_dynamicLight, *r_dlightMode, *r_dlightScale, *r_dlightIntensity,
    *r_dlightBacks, *r_finish, *r_textureMode, *r_gamma, *r_facePlaneCull, *r_railWidth, *r_railCoreWidth,
    *r_railSegmentLength, *r_ambientScale, *r_directedScale, *r_greyScale, *r_showImages, *r_debugLight,
    *r_debugSort, *r_printShaders, *r_saveFontData, *r_noCurves, *r_drawWorld, *r_lightmap, *r_portalOnly,
    *r_flareSize, *r_flareFade, *r_flareCoeff, *r_skipBackEnd, *r_lodScale, *r_noRefresh, *r_drawEntities, *r_noCull,
    *r_noVis, *r_showCluster, *r_speeds, *r_debugSurface, *r_noBind, *r_showTris, *r_showSky, *r_showNormals,
    *r_clear, *r_offsetFactor, *r_offsetUnits, *r_drawBuffer, *r_lockPVS, *r_noPortals, *cg_shadows,
    *r_marksOnTriangleMeshes, *r_arc_fov, *r_arc_uiMode, *r_arc_crosshairs, *r_arc_tidewave_menu_fix,
    *r_teleporterFlash, *r_clearColor, *r_defaultImageStyle, *r_defaultImageSize, *r_drawSkyFloor,
    *r_screenshotNameFormat, *r_dlightDesaturate, *r_fogGreyScale, *r_aviMotionJpegQuality, *r_screenshotJpegQuality;
// Filled by the rows at the end of the table whose last value is true. They stay null until the
// first R_RegisterCvars(true), so code that may run before it has to test them. A later
// R_RegisterCvars(false) leaves them as they are.
cvar_t *r_allowExtensions, *r_ext_compressed_textures, *r_ext_multitexture, *r_ext_compiled_vertex_array,
    *r_ext_texture_env_add, *r_ext_texture_filter_anisotropic, *r_ext_max_anisotropy, *r_stencilBits,
    *r_ignoreHWGamma, *r_fbo, *r_hdr, *r_renderWidth, *r_renderHeight, *r_renderScale, *r_ext_multisample,
    *r_ext_supersample, *r_ext_alpha_to_coverage, *r_bloom, *r_bloom_threshold, *r_bloom_intensity, *r_device;

namespace {

// One-letter aliases keep the rows below short, and the unnamed namespace keeps such short names
// out of other source files. Flags combine with |, as in A | L | N for r_intensity; a plain 0, as
// for r_clear, means no flag at all.
constexpr int A = CVAR_ARCHIVE;
// A latched cvar holds a changed value back until it is registered again. That is why L matters
// together with the device mark: registering a device row during a map change would let the new
// value in while the device still runs with the old one. The device rows r_hdr, r_bloom,
// r_bloom_threshold and r_bloom_intensity do without L.
constexpr int L = CVAR_LATCH;
// In this table N stands only beside A.
constexpr int N = CVAR_NODEFAULT;
// Cheat rows are mostly diagnostics such as r_showTris or r_noCull, but r_zNear and the ambient
// and directed light scales are among them too. r_lodCurveError combines the flag with A.
constexpr int C = CVAR_CHEAT;
constexpr int T = CVAR_TEMP;
constexpr int D = CVAR_DEVELOPER;
constexpr cvarValidator_t I = CV_INTEGER;
constexpr cvarValidator_t F = CV_FLOAT;
// Used by the rows that hold free text, such as r_textureMode and r_clearColor. Their limits are
// both null, as text has no range, so whatever reads the string must cope with bad input itself;
// GL_TextureMode, for one, warns about an unknown name and keeps the current filter.
constexpr cvarValidator_t S = CV_NONE;
// Rows with G0 belong to no change group, and R_RegisterCvarDef then makes no group call for them.
constexpr cvarGroup_t G0 = CVG_NONE;
// Marks the rows whose changes are tracked together: r_textureMode, r_gamma, r_greyScale, r_hdr
// and r_bloom_threshold.
constexpr cvarGroup_t G1 = CVG_RENDERER;

// Ties a definition to the global pointer that receives its cvar. The link is the address alone,
// so variable and cvar name may differ: r_detailTextures is registered as "r_detailtextures". A
// new cvar needs both a pointer above and a row here; without the row its pointer stays null.
struct rCvarRow_t {
	// Address of the global, not its value, so that the constant table can still say where the
	// registered cvar is to be written.
	cvar_t **var;
	// Filled by position: name, default, flags, lower limit, upper limit, validation type, group,
	// help text, device mark. Rows that stop after the help text leave the device mark at its
	// default and are registered in every pass. Default and limits are strings even for numbers.
	rCvarDef_t def;
};

// clang-format off
const rCvarRow_t r_cvarRows[] = {
	{&r_fullbright, {"r_fullbright", "0", L, "0", "1", I, G0, nullptr}},
	{&r_overBrightBits, {"r_overBrightBits", "1", A | L | N, "0", "2", I, G0, nullptr}},
	{&r_mapOverBrightBits, {"r_mapOverBrightBits", "2", A | L | N, "0", "2", I, G0, nullptr}},
	{&r_intensity, {"r_intensity", "1", A | L | N, "1", "255", F, G0, nullptr}},
	{&r_singleShader, {"r_singleShader", "0", L | C, "0", "1", I, G0, nullptr}},
	{&r_defaultImage, {"r_defaultImage", "", A | L | N, nullptr, nullptr, S, G0,
		"Replaces the default image for missing textures: an image file, or '#rgb' / '#rrggbb' for a solid colour"}},
	{&r_simpleMipMaps, {"r_simpleMipMaps", "1", A | L | N, "0", "1", I, G0, nullptr}},
	{&r_vertexLight, {"r_vertexLight", "0", A | L, "0", "1", I, G0, nullptr}},
	{&r_picMip, {"r_picMip", "0", A | L, "0", "16", I, G0,
		"Set texture quality, lower is better: each step halves the width and height of textures"}},
	{&r_noMip, {"r_noMip", "1", A | L, "0", "1", I, G0,
		"Apply picmip only to world textures (in the world model)"}},
	{&r_neatSky, {"r_neatSky", "0", A | L, "0", "1", I, G0,
		R_HELP_NEATSKY}},
	{&r_roundImagesDown, {"r_roundImagesDown", "1", A | L | N, "0", "1", I, G0, nullptr}},
	{&r_colorMipLevels, {"r_colorMipLevels", "0", L, "0", "1", I, G0, nullptr}},
	{&r_detailTextures, {"r_detailtextures", "1", A | L | N, "0", "1", I, G0,
		"Enables the detail texture stages of shaders"}},
	{&r_textureBits, {"r_textureBits", "0", A | L | N, "0", "32", I, G0,
		"Number of texture bits per texture, 0 for the driver's choice"}},
	{&r_mergeLightmaps, {"r_mergeLightmaps", "1", A | L | N, "0", "1", I, G0, nullptr}},
	{&r_vbo, {"r_vbo", "1", A | L, "0", "1", I, G0,
		"Keeps the static world geometry in a device buffer"}},
	{&r_mapGreyScale, {"r_mapGreyScale", "0", A | L | N, "-1", "1", F, G0,
		"Desaturates the textures and lightmaps of the world, negative values fade towards the original colours"}},
	{&r_subdivisions, {"r_subdivisions", "2", A | L | N, "1", "16", I, G0,
		"Distance between the points of curved surfaces, lower is smoother"}},
	{&r_maxPolys, {"r_maxPolys", "8192", L, nullptr, nullptr, I, G0,
		"Maximum number of scene polygons in a frame"}},
	{&r_maxPolyVerts, {"r_maxPolyVerts", "32768", L, nullptr, nullptr, I, G0,
		"Maximum number of scene polygon vertexes in a frame"}},
	{&r_lodCurveError, {"r_lodCurveError", "250", A | N | C, nullptr, nullptr, I, G0, nullptr}},
	{&r_lodBias, {"r_lodBias", "0", A | N, "0", "3", I, G0,
		"Sets the level of detail of in-game models:\n 0: High\n 1: Medium\n 2: Low"}},
	{&r_flares, {"r_flares", "1", A | L | N, "0", "1", I, G0, "Enables light flares"}},
	{&r_zNear, {"r_zNear", "4", C, "0.001", "200", F, G0, "Distance of the near clipping plane"}},
	{&r_zProj, {"r_zProj", "64", A | N, "8", "128", F, G0,
		"Projection distance of the stereo views"}},
	{&r_stereoSeparation, {"r_stereoSeparation", "64", A | N, nullptr, nullptr, F, G0,
		"Divisor of the projection distance that gives the eye separation in stereo"}},
	{&r_ignoreGLErrors, {"r_ignoreGLErrors", "1", A | N, "0", "1", I, G0,
		"Ignores errors reported by the graphics driver"}},
	{&r_fastSky, {"r_fastSky", "0", A | N, "0", "2", I, G0,
		"Draws flat skies and clears the screen instead of drawing the sky"}},
	{&r_drawSun, {"r_drawSun", "0", A | N, "0", "1", I, G0, "Draws the sun of skies that have one"}},
	{&r_dynamicLight, {"r_dynamicLight", "1", A, "0", "1", I, G0, "Enables dynamic lights"}},
	{&r_dlightMode, {"r_dlightMode", "1", A, "0", "2", I, G0,
		"Dynamic light mode:\n 0: VY3 'fake' dynamic lights\n 1: High-quality per-pixel dynamic lights, slightly faster than VY3's on modern hardware\n 2: Same as 1 but applies to all MD3 models too"}},
	{&r_dlightScale, {"r_dlightScale", "0.5", A | N, "0.1", "1", F, G0, "Scales the radius of dynamic lights"}},
	{&r_dlightIntensity, {"r_dlightIntensity", "1.0", A | N, "0.1", "1", F, G0,
		"Scales the colour of dynamic lights"}},
	{&r_dlightBacks, {"r_dlightBacks", "1", A | N, "0", "1", I, G0, nullptr}},
	{&r_finish, {"r_finish", "0", A | N, "0", "2", I, G0, nullptr}},
	{&r_textureMode, {"r_textureMode", "GL_LINEAR_MIPMAP_NEAREST", A, nullptr, nullptr, S, G1,
		"Texture interpolation mode: GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR or GL_LINEAR_MIPMAP_LINEAR"}},
	{&r_gamma, {"r_gamma", "1", A | N, "0.5", "3", F, G1, "Gamma correction of the display"}},
	{&r_facePlaneCull, {"r_facePlaneCull", "1", A | N, "0", "1", I, G0,
		"Culls world faces that point away from the camera"}},
	{&r_railWidth, {"r_railWidth", "16", A | N, "1", "128", I, G0, "Width of the rail trail"}},
	{&r_railCoreWidth, {"r_railCoreWidth", "6", A | N, "1", "64", I, G0, "Width of the rail trail's core"}},
	{&r_railSegmentLength, {"r_railSegmentLength", "32", A | N, "1", "256", I, G0,
		"Length of the segments of the rail trail's rings"}},
	{&r_ambientScale, {"r_ambientScale", "0.6", C, "0", "1", F, G0, "Scales the ambient light of models"}},
	{&r_directedScale, {"r_directedScale", "1", C, "0", "1", F, G0, "Scales the directed light of models"}},
	{&r_greyScale, {"r_greyScale", "0", A | N, "-1", "1", F, G1,
		"Desaturates the rendered frame, negative values fade towards the original colours"}},
	{&r_showImages, {"r_showImages", "0", T, "0", "2", I, G0,
		"Draws every loaded image on the screen instead of the scene"}},
	{&r_debugLight, {"r_debugLight", "0", T | D, "0", "1", I, G0, "Prints the light of every model"}},
	{&r_debugSort, {"r_debugSort", "0", C, "0", "100", I, G0,
		"Draws only the surfaces whose sort value is below this"}},
	{&r_printShaders, {"r_printShaders", "0", 0, "0", "1", I, G0, nullptr}},
	{&r_saveFontData, {"r_saveFontData", "0", 0, "0", "1", I, G0, nullptr}},
	{&r_noCurves, {"r_noCurves", "0", C, "0", "1", I, G0, "Leaves curved surfaces out"}},
	{&r_drawWorld, {"r_drawWorld", "1", C, "0", "1", I, G0, "Draws the world"}},
	{&r_lightmap, {"r_lightmap", "0", C, "0", "2", I, G0, "Draws only the lightmaps"}},
	{&r_portalOnly, {"r_portalOnly", "0", C, "0", "1", I, G0, nullptr}},
	{&r_flareSize, {"r_flareSize", "40", C, "0", "640", F, G0, "Size of light flares"}},
	{&r_flareFade, {"r_flareFade", "10", C, "0", "1000", F, G0, "Distance factor of the flares' fading"}},
	{&r_flareCoeff, {"r_flareCoeff", "150", C, "0.1", "1500", F, G0, "Intensity factor of light flares"}},
	{&r_skipBackEnd, {"r_skipBackEnd", "0", C, "0", "1", I, G0, "Leaves the back end out: nothing is drawn"}},
	{&r_lodScale, {"r_lodScale", "5", C, "0", "20", F, G0, nullptr}},
	{&r_noRefresh, {"r_noRefresh", "0", C, "0", "1", I, G0, "Renders no scenes"}},
	{&r_drawEntities, {"r_drawEntities", "1", C, "0", "1", I, G0, "Draws the scene's entities"}},
	{&r_noCull, {"r_noCull", "0", C, "0", "1", I, G0, nullptr}},
	{&r_noVis, {"r_noVis", "0", C, "0", "1", I, G0, "Ignores the world's visibility data"}},
	{&r_showCluster, {"r_showCluster", "0", C, "0", "1", I, G0, "Prints the camera's visibility cluster"}},
	{&r_speeds, {"r_speeds", "0", C, "0", "6", I, G0,
		"Prints out various debugging stats from PVS:\n 0: Disabled\n 1: Backend BSP\n 2: Frontend grid culling\n 3: Current view cluster index\n 4: Dynamic lighting\n 5: zFar clipping\n 6: Flares"}},
	{&r_debugSurface, {"r_debugSurface", "0", C, "0", "1", I, G0,
		"Draws the collision model's debug surfaces"}},
	{&r_noBind, {"r_noBind", "0", C, "0", "1", I, G0, "Binds no textures"}},
	{&r_showTris, {"r_showTris", "0", C, "0", "2", I, G0, "Draws the outlines of triangles"}},
	{&r_showSky, {"r_showSky", "0", C, "0", "1", I, G0, "Draws the sky in front of everything"}},
	{&r_showNormals, {"r_showNormals", "0", C, "0", "1", I, G0, "Draws the vertex normals"}},
	{&r_clear, {"r_clear", "0", 0, "0", "1", I, G0, "Clears the screen before every frame"}},
	{&r_offsetFactor, {"r_offsetFactor", "-1", C, nullptr, nullptr, F, G0, "Polygon offset factor of decals"}},
	{&r_offsetUnits, {"r_offsetUnits", "-2", C, nullptr, nullptr, F, G0, "Polygon offset units of decals"}},
	{&r_drawBuffer, {"r_drawBuffer", "GL_BACK", C, nullptr, nullptr, S, G0, nullptr}},
	{&r_lockPVS, {"r_lockPVS", "0", C, "0", "1", I, G0, "Keeps the current visibility while the camera moves"}},
	{&r_noPortals, {"r_noPortals", "0", 0, "0", "2", I, G0,
		"Disables in-game portals, valid values: 0: Portals enabled\n 1: Portals disabled\n 2: Portals and mirrors disabled"}},
	{&cg_shadows, {"cg_shadows", "1", 0, "0", "3", I, G0, nullptr}},
	{&r_marksOnTriangleMeshes, {"r_marksOnTriangleMeshes", "1", A | N, "0", "1", I, G0,
		"Allows marks on triangle meshes such as models"}},
	{&r_arc_fov, {"r_arc_fov", "1", A, "0", "1", I, G0,
		"Widens the horizontal field of view for wide screens, keeping the vertical one"}},
	{&r_arc_uiMode, {"r_arc_uiMode", "1", A, "0", "2", I, G0,
		"Aspect adjustment of UI elements in wide screen aspect ratios:\n 0: Disabled\n 1: Adjust aspect and coordinates\n 2: Adjust aspect, preserve coordinates\n"}},
	{&r_arc_crosshairs, {"r_arc_crosshairs", "1", A, "0", "1", I, G0,
		"Keeps crosshairs square on wide screens"}},
	{&r_arc_tidewave_menu_fix, {"r_arc_tidewave_menu_fix", "1", A, "0", "1", I, G0, nullptr}},
	{&r_teleporterFlash, {"r_teleporterFlash", "0", A, "0", "2", I, G0,
		"Screen flash effect when teleporting:\n 0: Disabled\n 1: Black\n 2: White"}},
	{&r_clearColor, {"r_clearColor", "0x101010", A, nullptr, nullptr, S, G0,
		"Colour the screen is cleared to, as 0xRRGGBB"}},
	{&r_defaultImageStyle, {"r_defaultImageStyle", "0", A | L, "0", "2", I, G0,
		"Default image style for missing or invalid shaders/textures:\n 0: YALVO III grey with white outlines\n 1: YALVO checkerboard\n 2: YALVO II small red and black tiles"}},
	{&r_defaultImageSize, {"r_defaultImageSize", "64", A | L, "16", "128", I, G0,
		"Size of the default image, in pixels"}},
	{&r_drawSkyFloor, {"r_drawSkyFloor", "1", A, "0", "1", I, G0, "Draws the bottom side of sky boxes"}},
	{&r_screenshotNameFormat, {"r_screenshotNameFormat", "#l", A, nullptr, nullptr, S, G0,
		"Set naming convention for screenshots. Valid hashtag tokens to use:\n [#02/#04]y: year, [#02/#]m = month, [#02/#]d = day, [#02/#]h = hour, [#02/#]n = minute, [#02/#]s = second, #l = mapname, #g = gametype"}},
	{&r_dlightDesaturate, {"r_dlightDesaturate", "0.1", A, "0", "1", F, G0,
		"Desaturates the colours of dynamic lights"}},
	{&r_fogGreyScale, {"r_fogGreyScale", "0", A | L | N, "0", "1", F, G0, "Desaturates the colours of fog"}},
	{&r_aviMotionJpegQuality, {"r_aviMotionJpegQuality", "90", A | N, "0", "100", I, G0,
		"Quality of the JPEG frames of video captures"}},
	{&r_screenshotJpegQuality, {"r_screenshotJpegQuality", "90", A | N, "0", "100", I, G0,
		"Quality of JPEG screenshots"}},

	// Device settings: registered while no window exists, so that a map change keeps
	// what the device was made with.
	{&r_allowExtensions, {"r_allowExtensions", "1", A | L | N | D, "0", "1", I, G0, nullptr, true}},
	{&r_ext_compressed_textures, {"r_ext_compressed_textures", "0", A | L | N | D, "0", "1", I, G0,
		"Compresses textures on upload", true}},
	{&r_ext_multitexture, {"r_ext_multitexture", "1", A | L | N | D, "0", "1", I, G0, nullptr, true}},
	{&r_ext_compiled_vertex_array, {"r_ext_compiled_vertex_array", "1", A | L | N | D, "0", "1", I, G0,
		"Uses compiled vertex arrays", true}},
	{&r_ext_texture_env_add, {"r_ext_texture_env_add", "1", A | L | N | D, "0", "1", I, G0,
		"Uses the additive texture environment", true}},
	{&r_ext_texture_filter_anisotropic, {"r_ext_texture_filter_anisotropic", "0", A | L | N, "0", "1", I, G0,
		"Enables anisotropic texture filtering", true}},
	{&r_ext_max_anisotropy, {"r_ext_max_anisotropy", "2", A | L | N, "1", nullptr, I, G0,
		"Maximum anisotropy of texture filtering", true}},
	{&r_stencilBits, {"r_stencilBits", "8", A | L | N, "0", "8", I, G0,
		"Stencil buffer bits, needed by stencil shadows", true}},
	{&r_ignoreHWGamma, {"r_ignoreHWGamma", "0", A | L | N, "0", "1", I, G0,
		"Never sets the display's gamma ramps", true}},
	{&r_fbo, {"r_fbo", "1", A | L | N, "0", "2", I, G0,
		"Renders into off-screen images: gamma in a window, any render size, captures while minimised; needed by bloom, HDR, anti-aliasing and greyscale", true}},
	{&r_hdr, {"r_hdr", "1", A | N, "-1", "1", I, G1,
		"High dynamic range colour format of the off-screen images:\n -1: 4-bit, for testing\n 0: 8-bit\n 1: 16-bit", true}},
	{&r_renderWidth, {"r_renderWidth", "854", A | L | N, "96", nullptr, I, G0,
		"Width of the custom render size", true}},
	{&r_renderHeight, {"r_renderHeight", "480", A | L | N, "72", nullptr, I, G0,
		"Height of the custom render size", true}},
	{&r_renderScale, {"r_renderScale", "0", A | L | N, "0", "4", I, G0,
		R_HELP_RENDERSCALE, true}},
	{&r_ext_multisample, {"r_ext_multisample", "0", A | L | N, "0", "8", I, G0,
		"Multi-sample anti-aliasing: 0, 2, 4, 6 or 8 samples", true}},
	{&r_ext_supersample, {"r_ext_supersample", "0", A | L | N, "0", "1", I, G0,
		"Renders at twice the size and scales down (super-sample anti-aliasing)", true}},
	{&r_ext_alpha_to_coverage, {"r_ext_alpha_to_coverage", "0", A | L | N, "0", "1", I, G0,
		"Smooths alpha-tested edges with multi-sampling", true}},
	{&r_bloom, {"r_bloom", "0", A | N, "0", "1", I, G0, "Enables the bloom post-processing effect", true}},
	{&r_bloom_threshold, {"r_bloom_threshold", "0.6", A | N, "0", "1", F, G1, nullptr, true}},
	{&r_bloom_intensity, {"r_bloom_intensity", "0.5", A | N, "0", "2", F, G0, nullptr, true}},
	{&r_device, {"r_device", "-1", A | L | N, "-2", nullptr, I, G0,
		"Select physical device to render:\n 0+: use explicit device index\n -1: first discrete GPU\n -2: first integrated GPU", true}},
};
// clang-format on

}  // namespace

// Registers one definition, whether it comes from the table or from the library, and returns the
// cvar. It doesn't look at the device mark or test for a null default; R_RegisterCvars settles
// both before calling, and another caller has to do the same.
cvar_t *R_RegisterCvarDef(const rCvarDef_t *def) {
	// Limits and validation type go along with the registration itself, so no separate range call
	// follows. For r_dlightScale this passes "0.5" as default with "0.1", "1" and CV_FLOAT.
	cvar_t *cv = ri.Cvar_Get(def->name, def->value, def->flags, def->mins, def->maxs, def->type);
	// Many rows, r_fullbright among them, have no help text; the test keeps their null pointer
	// from reaching Cvar_SetDescription.
	if (def->description)
		ri.Cvar_SetDescription(cv, def->description);
	// Needs the cvar returned above, so it can't move ahead of the registration.
	if (def->group != CVG_NONE)
		ri.Cvar_SetGroup(cv, def->group);
	return cv;
}

namespace {

// The library's row for a name, or null.
const rCvarDef_t *R_CvarVariant(const char *name) {
	// A plain linear search, run once per table row while registering. With no variants the loop
	// body never runs, and if a name occurs twice the first entry wins.
	for (int i = 0; i < rb_library.numCvarVariants; i++) {
		// The comparison is case-sensitive, so a variant has to spell the name just as the table
		// does: "r_detailTextures" would not match the row "r_detailtextures" and would go
		// unnoticed.
		if (!strcmp(rb_library.cvarVariants[i].name, name))
			return &rb_library.cvarVariants[i];
	}
	// Null means that the library has nothing to say about this cvar and the table row applies.
	// That differs from a variant found with a null default, which takes the cvar away.
	return nullptr;
}

}  // namespace

// Registers the table and then the library's own cvars. Pass true when the device is about to be
// made, false when an existing window and its device are kept.
void R_RegisterCvars(bool withDevice) {
	// Table order is registration order, so moving a row changes when its cvar is registered.
	for (const rCvarRow_t &row : r_cvarRows) {
		// The mark is read from the table row, not from a variant, so a library can't turn an
		// ordinary cvar into a device setting or back. Skipping leaves the pointer untouched:
		// after a pass with true, a pass with false still finds r_fbo pointing at its cvar.
		if (row.def.device && !withDevice)
			continue;
		// A variant replaces the whole row; nothing is merged. A library that wants another
		// default for r_picMip must repeat flags, limits, group and help text, or they are lost.
		const rCvarDef_t *def = R_CvarVariant(row.def.name);
		// Three outcomes follow: no variant registers the row, a variant with a default registers
		// the variant, and a variant with a null default sets the global to null. Code shared
		// between libraries must therefore test a pointer that one of them removes. An empty
		// default, as in r_defaultImage, is not null and is registered normally.
		if (!def)
			def = &row.def;
		*row.var = def->value ? R_RegisterCvarDef(def) : nullptr;
	}
	// Comes after the loop, so the shared pointers of this pass are already set when the library
	// registers its own cvars. It runs in passes with and without the device, and takes no
	// argument to tell them apart.
	RB_RegisterCvars();
}
