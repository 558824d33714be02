// R_Init: the cvar vocabulary against the renderer's table, the device settings
// registered only while no window exists, the per-frame block sized from the polygon
// limits (and refused when they are out of range), the field-of-view and gamma rules.
#include <iterator>
#include <map>

#include "core/common.h"
#include "renderer_fixture.h"

namespace rtest {
namespace {

struct ExpectedCvar {
	const char *name;
	const char *value;
	const char *flags;  // A archived, L latched, N no-default, C cheat, T temporary, D developer
	const char *range;  // "i" integer, "f" float, "" text; then MIN..MAX ("" when unbounded)
	int group;
	const char *help;   // the quoted text; "" when the cvar has none; null for a text of our own
};

// In registration order. The help texts of settings with a vocabulary are quoted as they
// must read.
const ExpectedCvar kCvars[] = {
	{"r_fullbright", "0", "L", "i0..1", 0, ""},
	{"r_overBrightBits", "1", "ALN", "i0..2", 0, ""},
	{"r_mapOverBrightBits", "2", "ALN", "i0..2", 0, ""},
	{"r_intensity", "1", "ALN", "f1..255", 0, ""},
	{"r_singleShader", "0", "LC", "i0..1", 0, ""},
	{"r_defaultImage", "", "ALN", "", 0, nullptr},
	{"r_simpleMipMaps", "1", "ALN", "i0..1", 0, ""},
	{"r_vertexLight", "0", "AL", "i0..1", 0, ""},
	{"r_picMip", "0", "AL", "i0..16", 0, nullptr},
	{"r_noMip", "1", "AL", "i0..1", 0, nullptr},
	{"r_neatSky", "0", "AL", "i0..1", 0, nullptr},
	{"r_roundImagesDown", "1", "ALN", "i0..1", 0, ""},
	{"r_colorMipLevels", "0", "L", "i0..1", 0, ""},
	{"r_detailtextures", "1", "ALN", "i0..1", 0, nullptr},
	{"r_textureBits", "0", "ALN", "i0..32", 0, nullptr},
	{"r_mergeLightmaps", "1", "ALN", "i0..1", 0, ""},
	{"r_vbo", "1", "AL", "i0..1", 0, nullptr},
	{"r_mapGreyScale", "0", "ALN", "f-1..1", 0, nullptr},
	{"r_subdivisions", "2", "ALN", "i1..16", 0, nullptr},
	{"r_maxPolys", "8192", "L", "i..", 0, nullptr},
	{"r_maxPolyVerts", "32768", "L", "i..", 0, nullptr},
	{"r_lodCurveError", "250", "ANC", "i..", 0, ""},
	{"r_lodBias", "0", "AN", "i0..3", 0, "Sets the level of detail of in-game models:\n 0: High\n 1: Medium\n 2: Low"},
	{"r_flares", "1", "ALN", "i0..1", 0, nullptr},
	{"r_zNear", "4", "C", "f0.001..200", 0, nullptr},
	{"r_zProj", "64", "AN", "f8..128", 0, nullptr},
	{"r_stereoSeparation", "64", "AN", "f..", 0, nullptr},
	{"r_ignoreGLErrors", "1", "AN", "i0..1", 0, nullptr},
	{"r_fastSky", "0", "AN", "i0..2", 0, nullptr},
	{"r_drawSun", "0", "AN", "i0..1", 0, nullptr},
	{"r_dynamicLight", "1", "A", "i0..1", 0, nullptr},
	{"r_dlightMode", "1", "A", "i0..2", 0,
	 "Dynamic light mode:\n 0: VY3 'fake' dynamic lights\n 1: High-quality per-pixel dynamic lights, slightly faster "
	 "than VY3's on modern hardware\n 2: Same as 1 but applies to all MD3 models too"},
	{"r_dlightScale", "0.5", "AN", "f0.1..1", 0, nullptr},
	{"r_dlightIntensity", "1.0", "AN", "f0.1..1", 0, nullptr},
	{"r_dlightBacks", "1", "AN", "i0..1", 0, ""},
	{"r_finish", "0", "AN", "i0..2", 0, ""},
	{"r_textureMode", "GL_LINEAR_MIPMAP_NEAREST", "A", "", 1, nullptr},
	{"r_gamma", "1", "AN", "f0.5..3", 1, nullptr},
	{"r_facePlaneCull", "1", "AN", "i0..1", 0, nullptr},
	{"r_railWidth", "16", "AN", "i1..128", 0, nullptr},
	{"r_railCoreWidth", "6", "AN", "i1..64", 0, nullptr},
	{"r_railSegmentLength", "32", "AN", "i1..256", 0, nullptr},
	{"r_ambientScale", "0.6", "C", "f0..1", 0, nullptr},
	{"r_directedScale", "1", "C", "f0..1", 0, nullptr},
	{"r_greyScale", "0", "AN", "f-1..1", 1, nullptr},
	{"r_showImages", "0", "T", "i0..2", 0, nullptr},
	{"r_debugLight", "0", "TD", "i0..1", 0, nullptr},
	{"r_debugSort", "0", "C", "i0..100", 0, nullptr},
	{"r_printShaders", "0", "", "i0..1", 0, ""},
	{"r_saveFontData", "0", "", "i0..1", 0, ""},
	{"r_noCurves", "0", "C", "i0..1", 0, nullptr},
	{"r_drawWorld", "1", "C", "i0..1", 0, nullptr},
	{"r_lightmap", "0", "C", "i0..2", 0, nullptr},
	{"r_portalOnly", "0", "C", "i0..1", 0, ""},
	{"r_flareSize", "40", "C", "f0..640", 0, nullptr},
	{"r_flareFade", "10", "C", "f0..1000", 0, nullptr},
	{"r_flareCoeff", "150", "C", "f0.1..1500", 0, nullptr},
	{"r_skipBackEnd", "0", "C", "i0..1", 0, nullptr},
	{"r_lodScale", "5", "C", "f0..20", 0, ""},
	{"r_noRefresh", "0", "C", "i0..1", 0, nullptr},
	{"r_drawEntities", "1", "C", "i0..1", 0, nullptr},
	{"r_noCull", "0", "C", "i0..1", 0, ""},
	{"r_noVis", "0", "C", "i0..1", 0, nullptr},
	{"r_showCluster", "0", "C", "i0..1", 0, nullptr},
	{"r_speeds", "0", "C", "i0..6", 0,
	 "Prints out various debugging stats from PVS:\n 0: Disabled\n 1: Backend BSP\n 2: Frontend grid culling\n 3: "
	 "Current view cluster index\n 4: Dynamic lighting\n 5: zFar clipping\n 6: Flares"},
	{"r_debugSurface", "0", "C", "i0..1", 0, nullptr},
	{"r_noBind", "0", "C", "i0..1", 0, nullptr},
	{"r_showTris", "0", "C", "i0..2", 0, nullptr},
	{"r_showSky", "0", "C", "i0..1", 0, nullptr},
	{"r_showNormals", "0", "C", "i0..1", 0, nullptr},
	{"r_clear", "0", "", "i0..1", 0, nullptr},
	{"r_offsetFactor", "-1", "C", "f..", 0, nullptr},
	{"r_offsetUnits", "-2", "C", "f..", 0, nullptr},
	{"r_drawBuffer", "GL_BACK", "C", "", 0, ""},
	{"r_lockPVS", "0", "C", "i0..1", 0, nullptr},
	{"r_noPortals", "0", "", "i0..2", 0,
	 "Disables in-game portals, valid values: 0: Portals enabled\n 1: Portals disabled\n 2: Portals and mirrors "
	 "disabled"},
	{"cg_shadows", "1", "", "i0..3", 0, ""},
	{"r_marksOnTriangleMeshes", "1", "AN", "i0..1", 0, nullptr},
	{"r_arc_fov", "1", "A", "i0..1", 0, nullptr},
	{"r_arc_uiMode", "1", "A", "i0..2", 0,
	 "Aspect adjustment of UI elements in wide screen aspect ratios:\n 0: Disabled\n 1: Adjust aspect and "
	 "coordinates\n 2: Adjust aspect, preserve coordinates\n"},
	{"r_arc_crosshairs", "1", "A", "i0..1", 0, nullptr},
	{"r_arc_tidewave_menu_fix", "1", "A", "i0..1", 0, ""},
	{"r_teleporterFlash", "0", "A", "i0..2", 0,
	 "Screen flash effect when teleporting:\n 0: Disabled\n 1: Black\n 2: White"},
	{"r_clearColor", "0x101010", "A", "", 0, nullptr},
	{"r_defaultImageStyle", "0", "AL", "i0..2", 0,
	 "Default image style for missing or invalid shaders/textures:\n 0: YALVO III grey with white outlines\n 1: "
	 "YALVO checkerboard\n 2: YALVO II small red and black tiles"},
	{"r_defaultImageSize", "64", "AL", "i16..128", 0, nullptr},
	{"r_drawSkyFloor", "1", "A", "i0..1", 0, nullptr},
	{"r_screenshotNameFormat", "#l", "A", "", 0,
	 "Set naming convention for screenshots. Valid hashtag tokens to use:\n [#02/#04]y: year, [#02/#]m = month, "
	 "[#02/#]d = day, [#02/#]h = hour, [#02/#]n = minute, [#02/#]s = second, #l = mapname, #g = gametype"},
	{"r_dlightDesaturate", "0.1", "A", "f0..1", 0, nullptr},
	{"r_fogGreyScale", "0", "ALN", "f0..1", 0, nullptr},
	{"r_aviMotionJpegQuality", "90", "AN", "i0..100", 0, nullptr},
	{"r_screenshotJpegQuality", "90", "AN", "i0..100", 0, nullptr},
	// The device settings, registered while no window exists.
	{"r_allowExtensions", "1", "ALND", "i0..1", 0, ""},
	{"r_ext_compressed_textures", "0", "ALND", "i0..1", 0, nullptr},
	{"r_ext_multitexture", "1", "ALND", "i0..1", 0, ""},
	{"r_ext_compiled_vertex_array", "1", "ALND", "i0..1", 0, nullptr},
	{"r_ext_texture_env_add", "1", "ALND", "i0..1", 0, nullptr},
	{"r_ext_texture_filter_anisotropic", "0", "ALN", "i0..1", 0, nullptr},
	{"r_ext_max_anisotropy", "2", "ALN", "i1..", 0, nullptr},
	{"r_stencilBits", "8", "ALN", "i0..8", 0, nullptr},
	{"r_ignoreHWGamma", "0", "ALN", "i0..1", 0, nullptr},
	{"r_fbo", "1", "ALN", "i0..2", 0, nullptr},
	{"r_hdr", "1", "AN", "i-1..1", 1, nullptr},
	{"r_renderWidth", "854", "ALN", "i96..", 0, nullptr},
	{"r_renderHeight", "480", "ALN", "i72..", 0, nullptr},
	{"r_renderScale", "0", "ALN", "i0..4", 0,
	 "Scaling mode to be used with custom render resolution:\n 0: Disabled\n 1: Nearest filtering, stretch to full "
	 "size\n 2: Nearest filtering, preserve aspect ratio (black bars on sides)\n 3: Linear filtering, stretch to "
	 "full size\n 4: Linear filtering, preserve aspect ratio (black bars on sides)"},
	{"r_ext_multisample", "0", "ALN", "i0..8", 0, nullptr},
	{"r_ext_supersample", "0", "ALN", "i0..1", 0, nullptr},
	{"r_ext_alpha_to_coverage", "0", "ALN", "i0..1", 0, nullptr},
	{"r_bloom", "0", "AN", "i0..1", 0, nullptr},
	{"r_bloom_threshold", "0.6", "AN", "f0..1", 1, ""},
	{"r_bloom_intensity", "0.5", "AN", "f0..2", 0, ""},
	{"r_device", "-1", "ALN", "i-2..", 0,
	 "Select physical device to render:\n 0+: use explicit device index\n -1: first discrete GPU\n -2: first "
	 "integrated GPU"},
};
constexpr size_t kDeviceCvars = 21;

std::string FlagLetters(int flags) {
	std::string s;
	const std::pair<int, char> letters[] = {{CVAR_ARCHIVE, 'A'}, {CVAR_LATCH, 'L'}, {CVAR_NODEFAULT, 'N'},
	                                        {CVAR_CHEAT, 'C'},   {CVAR_TEMP, 'T'},  {CVAR_DEVELOPER, 'D'}};
	for (const auto &[bit, letter] : letters) {
		if (flags & bit)
			s += letter;
	}
	return s;
}

std::string Range(const CvarCall &c) {
	const char *type = c.type == CV_INTEGER ? "i" : c.type == CV_FLOAT ? "f" : "";
	if (c.type == CV_NONE && c.mins == "-" && c.maxs == "-")
		return "";
	return type + (c.mins == "-" ? "" : c.mins) + ".." + (c.maxs == "-" ? "" : c.maxs);
}

void ExpectVocabulary(const std::vector<CvarCall> &calls, size_t count) {
	ASSERT_EQ(calls.size(), count);
	for (size_t i = 0; i < count; i++) {
		const ExpectedCvar &e = kCvars[i];
		const CvarCall &c = calls[i];
		SCOPED_TRACE(e.name);
		EXPECT_EQ(c.name, e.name);
		EXPECT_EQ(c.value, e.value);
		EXPECT_EQ(FlagLetters(c.flags), e.flags);
		EXPECT_EQ(Range(c), e.range);
		EXPECT_EQ(c.group, e.group);
		if (!e.help) {
			EXPECT_TRUE(c.described && !c.description.empty());
		} else if (!e.help[0]) {
			EXPECT_FALSE(c.described);
		} else {
			EXPECT_EQ(c.description, e.help);
		}
	}
}

TEST_F(RendererTest, CvarVocabularyAndTheDeviceSettings) {
	ASSERT_TRUE(Load("vulkan"));
	Register();
	ExpectVocabulary(rec.cvars, std::size(kCvars));

	// A map change keeps the window: the device settings are not registered again, and a
	// device choice made meanwhile still counts as changed.
	Cvar_SetLatched("r_device", "0");
	re_->Shutdown(0);
	Hunk_Clear();
	rec.cvars.clear();
	Register();
	ExpectVocabulary(rec.cvars, std::size(kCvars) - kDeviceCvars);
	EXPECT_TRUE(Cvar_FindVar("r_device")->modified);

	// After a video restart the window is made again, and with it the device settings.
	re_->Shutdown(1);
	Hunk_Clear();
	rec.cvars.clear();
	Register();
	ExpectVocabulary(rec.cvars, std::size(kCvars));
	EXPECT_FALSE(Cvar_FindVar("r_device")->modified);
	Force("r_device", "-1");
}

// The OpenGL library carries the same table with its own variants: two Vulkan settings
// do not exist there, five are its own, three help texts differ and two end with a line
// break more, the device settings are registered every time, and nine cvars are its own.
TEST_F(RendererTest, OpenGLVariantsOfTheVocabulary) {
	ASSERT_TRUE(Load("opengl"));
	Register();
	std::map<std::string, CvarCall> byName;
	for (const CvarCall &c : rec.cvars)
		byName[c.name] = c;
	EXPECT_EQ(rec.cvars.size(), 120u);
	EXPECT_EQ(byName.size(), 120u);
	EXPECT_FALSE(byName.count("r_device"));
	EXPECT_FALSE(byName.count("r_ext_alpha_to_coverage"));
	EXPECT_EQ(FlagLetters(byName["r_ext_multisample"].flags), "AN");
	EXPECT_EQ(byName["r_ext_multisample"].group, 1);
	EXPECT_EQ(Range(byName["r_bloom"]), "i0..2");
	EXPECT_EQ(byName["r_renderScale"].description, std::string(kCvars[105].help) + "\n");
	EXPECT_EQ(byName["r_bloom_blend_base"].maxs, "4");  // r_bloom_passes 5, less one
	EXPECT_EQ(Range(byName["r_dlightSpecColor"]), "f-1..1");

	re_->Shutdown(0);
	Hunk_Clear();
	rec.cvars.clear();
	Register();
	EXPECT_EQ(rec.cvars.size(), 120u);
}

// The block holds the command list and the scene storage with r_maxPolys polygons and
// r_maxPolyVerts vertexes behind it, allocated anew at every registration.
// (The image and shader records of the registration follow the block.)
TEST_F(RendererTest, FrameBlockFollowsThePolygonLimits) {
	ASSERT_TRUE(Load("null"));
	Register();
	ASSERT_FALSE(rec.hunkAllocs.empty());
	const int first = rec.hunkAllocs[0];

	Cvar_SetLatched("r_maxPolys", "100");
	Cvar_SetLatched("r_maxPolyVerts", "400");
	re_->Shutdown(0);
	Hunk_Clear();
	rec.hunkAllocs.clear();
	Register();
	ASSERT_FALSE(rec.hunkAllocs.empty());
	const int polyBytes = 24, vertBytes = 24;  // scenePoly_t, polyVert_t
	EXPECT_EQ(first - rec.hunkAllocs[0], (8192 - 100) * polyBytes + (32768 - 400) * vertBytes);
	Force("r_maxPolys", "8192");
	Force("r_maxPolyVerts", "32768");
}

// A negative limit, or one whose block would not fit the hunk's size argument, is refused
// with a drop error naming the cvar before anything is allocated.
TEST_F(RendererTest, PolygonLimitsOutOfRangeAreRefused) {
	ASSERT_TRUE(Load("null"));
	Register();
	const int block = rec.hunkAllocs.at(0);
	re_->Shutdown(0);
	Hunk_Clear();
	const struct {
		const char *polys, *verts, *named;
	} cases[] = {
		{"-1", "32768", "r_maxPolys -1"},
		{"8192", "-5", "r_maxPolyVerts -5"},
		{"100000000", "32768", "r_maxPolys 100000000"},
		{"8192", "2000000000", "r_maxPolyVerts 2000000000"},
		{"80000000", "80000000", "r_maxPolyVerts 80000000"},  // each fits alone, not both
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.named);
		Force("r_maxPolys", c.polys);
		Force("r_maxPolyVerts", c.verts);
		rec.hunkAllocs.clear();
		EXPECT_TRUE(RENDERER_RAISES(Register()));
		EXPECT_EQ(rec.errorLevel, 1);
		EXPECT_NE(rec.errorText.find(c.named), std::string::npos) << rec.errorText;
		EXPECT_TRUE(rec.hunkAllocs.empty());
	}
	Force("r_maxPolys", "8192");
	Force("r_maxPolyVerts", "32768");
	rec.hunkAllocs.clear();
	Register();
	ASSERT_FALSE(rec.hunkAllocs.empty());
	EXPECT_EQ(rec.hunkAllocs[0], block);
}

TEST_F(RendererTest, WideFieldOfViewTurnsTheClientGamesOff) {
	ASSERT_TRUE(Load("null"));
	const struct {
		const char *arcFov, *before, *after;
	} cases[] = {{"1", "1", "0"}, {"0", "1", "1"}, {"1", "0", "0"}};
	for (const auto &c : cases) {
		Force("r_arc_fov", c.arcFov);
		Force("cg_fovAdjust", c.before);
		Register();
		EXPECT_STREQ(Cvar_VariableString("cg_fovAdjust"), c.after) << c.arcFov << " " << c.before;
		re_->Shutdown(0);
		Hunk_Clear();
	}
	Force("r_arc_fov", "1");
}

// The description's gamma flag: cleared, set by the window when it can ramp, forced on by
// off-screen rendering and off by r_ignoreHWGamma.
TEST_F(RendererTest, GammaSupportOfTheDescription) {
	ASSERT_TRUE(Load("vulkan"));
	const struct {
		int window;
		const char *fbo, *ignore;
		int expected;
	} cases[] = {{0, "1", "0", 1}, {0, "0", "0", 0}, {1, "0", "0", 1}, {1, "1", "1", 0}};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.window) + " r_fbo " + c.fbo + " r_ignoreHWGamma " + c.ignore);
		rec.gammaSupport = c.window;
		Force("r_fbo", c.fbo);
		Force("r_ignoreHWGamma", c.ignore);
		Register();
		EXPECT_EQ(config_.deviceSupportsGamma, c.expected);
		re_->Shutdown(1);
		Hunk_Clear();
	}
	Force("r_fbo", "1");
	Force("r_ignoreHWGamma", "0");
}

}  // namespace
}  // namespace rtest
