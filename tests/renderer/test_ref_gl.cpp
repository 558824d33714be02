// The OpenGL library over the recording OpenGL (gl_fake.h), bound as the tests' probe
// library (the same objects with entries into the back end): start-up against drivers
// with missing functions and other extension strings, the limits it keeps, the state
// cache's calls, the frame's buffer, mask and clear records, texture uploads with their
// sizes and formats, cinematic frames and shutdown.
#include <dlfcn.h>

#include <filesystem>
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "gl_fake.h"
#include "glprobe/gl_probe.h"
#include "renderer_fixture.h"
#include "core/common.h"
#include "renderer/opengl/tr_gl.h"
#include "renderer/vulkan/tr_shade_calc.h"

namespace rtest {
namespace {

class GLFakeTest : public RendererTest {
protected:
	void SetUp() override {
		RendererTest::SetUp();
		glfake::Reset();
		glfake::FillWindow(&ri_);
		Set({{"r_ignoreGLErrors", "0"}, {"r_ext_compressed_textures", "0"}, {"r_picMip", "0"},
		     {"r_roundImagesDown", "0"}, {"r_anaglyphMode", "0"}, {"r_fastSky", "0"}, {"r_drawBuffer", "GL_BACK"},
		     {"r_fbo", "0"}});  // the window drawn directly unless a test asks for the records
		fixtureSaved_.swap(saved_);
	}
	// The settings go back to what the tests after these find.
	void TearDown() override {
		RendererTest::TearDown();
		Restore();
		saved_.swap(fixtureSaved_);
		Restore();
	}
	void LoadProbe() {
		ASSERT_TRUE(Load("glprobe"));
		auto entry = (GLProbe_t)dlsym(handle_, "GLProbe");
		ASSERT_TRUE(entry);
		probe_ = entry();
	}
	// Registers; false (with the error in rec) when the library raised one.
	bool TryRegister() { return !RENDERER_RAISES(Register()); }
	void Frame(int eye = 0) {
		re_->BeginFrame(eye);
		re_->EndFrame(nullptr, nullptr);
	}
	bool PrintedLine(const std::string &line) const { return Printed().find(line) != std::string::npos; }
	// A frame of the loaded world looking down from a height above the origin; the index of
	// its first GL call after the scene was drawn into the command list.
	size_t FloorViewFrame(float height = 32) {
		refdef_t fd = {};
		fd.width = 320;
		fd.height = 240;
		fd.fov_x = fd.fov_y = 90;
		VectorSet(fd.vieworg, 0, 0, height);
		VectorSet(fd.viewaxis[0], 0, 0, -1);
		VectorSet(fd.viewaxis[1], 0, 1, 0);
		VectorSet(fd.viewaxis[2], 1, 0, 0);
		re_->BeginFrame(0);
		re_->RenderScene(&fd, 1);
		const size_t from = glfake::state.calls.size();
		re_->EndFrame(nullptr, nullptr);
		return from;
	}
	// Sets cvars for one case; Restore puts back what they held before.
	// (A cvar that did not exist yet goes back to its default.)
	void Set(const std::vector<std::pair<const char *, const char *>> &cvars) {
		for (const auto &[name, value] : cvars) {
			const cvar_t *cv = Cvar_FindVar(name);
			saved_.push_back({name, cv ? std::optional<std::string>(cv->string) : std::nullopt});
			Force(name, value);
		}
	}
	void Restore() {
		for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
			const cvar_t *cv = Cvar_FindVar(it->first.c_str());
			Force(it->first.c_str(), it->second ? it->second->c_str() : cv && cv->resetString ? cv->resetString : "");
		}
		saved_.clear();
	}
	// The level-0 uploads of an image size, as (width, height, internal format).
	std::vector<std::array<int, 3>> Uploads(size_t from) const {
		std::vector<std::array<int, 3>> out;
		for (size_t i = from; i < glfake::state.calls.size(); i++) {
			const glfake::Call &c = glfake::state.calls[i];
			if (c.name == "glTexImage2D" && c.args[1] == 0)
				out.push_back({(int)c.args[3], (int)c.args[4], (int)c.args[2]});
		}
		return out;
	}
	const glProbe_t *probe_ = nullptr;
	std::vector<std::pair<std::string, std::optional<std::string>>> saved_, fixtureSaved_;
};

// A picture file in the test's game folder.
std::string WriteImage(const std::string &name, const std::string &options) {
	const std::string path = std::string(Cvar_VariableString("fs_homePath")) + "/base/" + name;
	std::filesystem::create_directories(std::filesystem::path(path).parent_path());
	const std::string command =
	    "python3 '" + std::string(LF_SOURCE_DIR) + "/tools/make_image.py' '" + path + "' " + options;
	EXPECT_EQ(system(command.c_str()), 0) << command;
	return path;
}

// Drivers of every kind: what is fatal, what only turns a group off, and the lines of
// the extension pass.
TEST_F(GLFakeTest, StartUpAgainstDrivers) {
	struct Case {
		const char *what;
		std::vector<std::string> missing;
		std::string extensions;  // "*" every extension the library looks for
		std::vector<std::pair<const char *, const char *>> cvars;
		const char *fatal;       // null: the registration succeeds
		std::vector<std::string> lines;
		std::vector<std::string> absent;
	};
	const Case cases[] = {
	    {"every extension", {}, "*", {{"r_ext_compressed_textures", "1"}, {"r_ext_texture_filter_anisotropic", "1"}}, nullptr,
	     {"Initializing OpenGL extensions...\n", "...using GL_EXT_texture_edge_clamp\n",
	      "...using GL_EXT_texture_compression_s3tc\n", "...using GL_EXT_texture_env_add\n",
	      "...using GL_ARB_multitexture\n", "...using GL_EXT_compiled_vertex_array\n",
	      "...using GL_EXT_texture_filter_anisotropic (max: 16)\n", "...using ARB vertex/fragment programs\n",
	      "...using ARB vertex buffer objects\n", "GL_RENDERER: fake renderer\n", "multitexture: enabled\n"},
	     {"not found"}},
	    {"S3 compression only", {}, "GL_S3_s3tc", {{"r_ext_compressed_textures", "1"}}, nullptr,
	     {"...GL_EXT_texture_compression_s3tc not found\n", "...using GL_S3_s3tc\n",
	      "...GL_ARB_multitexture not found\n", "multitexture: disabled\n", "compressed textures: enabled\n"},
	     {"ARB vertex"}},
	    {"settings off", {}, "*",
	     {{"r_ext_multitexture", "0"}, {"r_ext_texture_env_add", "0"}, {"r_ext_compiled_vertex_array", "0"},
	      {"r_ext_texture_filter_anisotropic", "0"}}, nullptr,
	     {"...ignoring GL_EXT_texture_compression_s3tc\n", "...ignoring GL_EXT_texture_env_add\n",
	      "...ignoring GL_ARB_multitexture\n", "...ignoring GL_EXT_compiled_vertex_array\n",
	      "...ignoring GL_EXT_texture_filter_anisotropic\n", "...using ARB vertex/fragment programs\n"},
	     {"...using ARB vertex buffer objects"}},  // the buffers need multitexture
	    {"no extensions at all", {}, "*", {{"r_allowExtensions", "0"}}, nullptr,
	     {"*** IGNORING OPENGL EXTENSIONS ***\n"}, {"...using", "Initializing OpenGL"}},
	    {"names only as prefixes", {}, "GL_EXT_texture_edge_clampX GL_ARB_multitexture_more", {}, nullptr,
	     {"...GL_ARB_multitexture not found\n"}, {"edge_clamp\n"}},
	    {"a program function missing", {"glBindProgramARB"}, "*", {}, nullptr,
	     {"Error resolving ARB program function 'glBindProgramARB'\n", "...using ARB vertex buffer objects\n"},
	     {"vertex/fragment programs"}},
	    {"a buffer function missing", {"glBufferDataARB"}, "*", {}, nullptr,
	     {"Error resolving VBO function 'glBufferDataARB'\n"}, {"...using ARB vertex buffer objects"}},
	    {"a framebuffer function missing", {"glBlitFramebuffer"}, "*", {}, nullptr,
	     {"Error resolving FBO function 'glBlitFramebuffer'\n"}, {}},
	    {"too few units", {}, "GL_ARB_multitexture", {}, nullptr,
	     {"...not using GL_ARB_multitexture, < 2 texture units\n"}, {}},
	    {"a core function missing", {"glTexSubImage2D"}, "*", {}, "Error resolving core OpenGL function 'glTexSubImage2D'",
	     {}, {}},
	    {"the first core function missing", {"glAlphaFunc"}, "*", {}, "Error resolving core OpenGL function 'glAlphaFunc'",
	     {}, {}},
	    {"a compiled-array function missing", {"glUnlockArraysEXT"}, "*", {}, "bad getprocaddress", {}, {}},
	};
	LoadProbe();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		glfake::Reset();
		for (const std::string &m : c.missing)
			glfake::state.missing.insert(m);
		glfake::state.extensions = c.extensions == "*" ? glfake::AllExtensions() : c.extensions;
		if (!strcmp(c.what, "too few units"))
			glfake::state.integers[GL_MAX_TEXTURE_UNITS_ARB] = 1;
		Set(c.cvars);
		rec.prints.clear();
		const bool ok = TryRegister();
		if (c.fatal) {
			EXPECT_FALSE(ok);
			EXPECT_EQ(rec.errorLevel, 0);
			EXPECT_EQ(rec.errorText, c.fatal);
		} else {
			EXPECT_TRUE(ok) << rec.errorText;
		}
		std::vector<std::string> printed;
		for (const Print &p : rec.prints)
			printed.push_back(p.text);
		size_t next = 0;
		for (const std::string &line : c.lines) {
			auto it = std::find(printed.begin() + (long)next, printed.end(), line);
			EXPECT_NE(it, printed.end()) << line << Printed();
			if (it != printed.end())
				next = (size_t)(it - printed.begin());
		}
		for (const std::string &text : c.absent)
			EXPECT_EQ(Printed().find(text), std::string::npos) << text;
		Restore();
		re_->Shutdown(2);
		Hunk_Clear();
	}
	// A driver without an extension string is broken.
	glfake::Reset();
	glfake::state.nullExtensions = true;
	EXPECT_FALSE(TryRegister());
	EXPECT_EQ(rec.errorText, "OpenGL installation is broken. Please fix video drivers and/or restart your system");
	re_->Shutdown(2);
	Hunk_Clear();
}

// The version number, the clamp mode, the texture size and the unit count the library keeps.
TEST_F(GLFakeTest, LimitsFromTheDriversAnswers) {
	struct Case {
		const char *version;
		int version10;
		int maxSize, imageUnits, combinedUnits;  // -1: the query answers nothing
		int arbUnits;
		const char *multitexture;
		const char *extensions;
		int keptSize, keptUnits, clamp;
	};
	const Case cases[] = {
	    {"2.1 Mesa 22.3.6", 21, 16384, 32, 32, 4, "1", "*", 2048, 8, GL_CLAMP_TO_EDGE},
	    {"4.6.0 NVIDIA 550.54", 46, 0, 16, 8, 4, "1", "*", 0, 8, GL_CLAMP_TO_EDGE},
	    {"1.3", 13, 1024, 32, 32, 4, "0", "", 1024, 8, GL_CLAMP},          // units follow the queries even so
	    {"3.0", 30, 4096, -1, -1, 4, "1", "*", 2048, 4, GL_CLAMP_TO_EDGE},  // the multitexture count stays
	    {"3.1", 31, 4096, -1, -1, 16, "1", "*", 2048, 8, GL_CLAMP_TO_EDGE}, // within the cache's eight units
	};
	LoadProbe();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.version);
		glfake::Reset();
		glfake::state.version = c.version;
		glfake::state.extensions = strcmp(c.extensions, "*") ? c.extensions : glfake::AllExtensions();
		glfake::state.integers[GL_MAX_TEXTURE_SIZE] = c.maxSize;
		glfake::state.integers[GL_MAX_TEXTURE_UNITS_ARB] = c.arbUnits;
		for (int query : {GL_MAX_TEXTURE_IMAGE_UNITS, GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS})
			glfake::state.integers.erase(query);
		if (c.imageUnits >= 0) {
			glfake::state.integers[GL_MAX_TEXTURE_IMAGE_UNITS] = c.imageUnits;
			glfake::state.integers[GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS] = c.combinedUnits;
		}
		Force("r_ext_multitexture", c.multitexture);
		ASSERT_TRUE(TryRegister()) << rec.errorText;
		EXPECT_EQ(probe_->version(), c.version10);
		EXPECT_EQ(probe_->clampMode(), c.clamp);
		EXPECT_EQ(config_.maxTextureSize, c.keptSize);
		EXPECT_EQ(config_.numTextureUnits, c.keptUnits);
		EXPECT_EQ(std::string(config_.version_string), c.version);
		EXPECT_EQ(std::string(config_.renderer_string), "fake renderer");  // its line break cut
		re_->Shutdown(2);
		Hunk_Clear();
	}
	Force("r_ext_multitexture", "1");
}

// The driver's extension string of any length: the library keeps 32767 characters and
// finds names only there; the client's copy holds 8191.
TEST_F(GLFakeTest, LongExtensionStringsStayInTheirBuffers) {
	LoadProbe();
	std::string names;
	while (names.size() < 40000)
		names += "GL_LF_padding_extension_" + std::to_string(names.size()) + " ";
	glfake::state.extensions = "GL_ARB_multitexture " + names.substr(0, 32767 - 40) + " GL_LF_near_the_end " +
	                           names + "GL_EXT_texture_edge_clamp";
	ASSERT_TRUE(TryRegister()) << rec.errorText;
	EXPECT_EQ(strlen(config_.extensions_string), 8191u);
	EXPECT_EQ(std::string(config_.extensions_string), glfake::state.extensions.substr(0, 8191));
	EXPECT_TRUE(probe_->haveExtension("gl_arb_MULTITEXTURE"));
	EXPECT_TRUE(probe_->haveExtension("GL_LF_near_the_end"));
	EXPECT_FALSE(probe_->haveExtension("GL_EXT_texture_edge_clamp"));  // past what is kept
	EXPECT_FALSE(probe_->haveExtension("GL_ARB_multi"));
	EXPECT_EQ(probe_->clampMode(), GL_CLAMP);
}

// GL_State reaches the driver only with what changed; bad blend bits are drop errors.
TEST_F(GLFakeTest, StateCacheIssuesOnlyChanges) {
	LoadProbe();
	ASSERT_TRUE(TryRegister());
	probe_->state(0);
	size_t from = glfake::state.calls.size();
	probe_->state(0x465);  // the 2D state
	EXPECT_EQ(glfake::Names(from),
	          (std::vector<std::string>{"glEnable", "glBlendFunc", "glDisable"}));
	const glfake::Call blend = glfake::Calls("glBlendFunc").back();
	EXPECT_EQ(blend.args, (std::vector<double>{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
	from = glfake::state.calls.size();
	probe_->state(0x465);
	EXPECT_EQ(glfake::state.calls.size(), from);  // unchanged: no call at all

	from = glfake::state.calls.size();
	probe_->state(0x465 | 0x100 | 0x200 | 0x800 | 0x3000);
	const std::vector<std::string> expected = {"glDepthFunc", "glDepthMask", "glPolygonMode", "glEnable", "glAlphaFunc"};
	EXPECT_EQ(glfake::Names(from), expected);
	EXPECT_EQ(glfake::Calls("glDepthFunc").back().args[0], GL_EQUAL);
	EXPECT_EQ(glfake::Calls("glAlphaFunc").back().args, (std::vector<double>{GL_GEQUAL, 0.5}));
	from = glfake::state.calls.size();
	probe_->state(0x400);  // a low byte of 0 only turns blending off
	EXPECT_EQ(glfake::Calls("glDisable").back().args[0], GL_ALPHA_TEST);
	EXPECT_EQ(glfake::Count("glBlendFunc"), 1);

	const std::pair<unsigned, const char *> bad[] = {
	    {0x60, "GL_State: invalid src blend state bits"},  // a destination without a source
	    {0x6A, "GL_State: invalid src blend state bits"},
	    {0x95, "GL_State: invalid dst blend state bits"},
	    {0x05, "GL_State: invalid dst blend state bits"},
	};
	for (const auto &row : bad) {
		const unsigned bits = row.first;  // a plain local: older clang cannot capture a structured binding
		const char *const text = row.second;
		SCOPED_TRACE(bits);
		EXPECT_TRUE(RENDERER_RAISES(probe_->state(bits)));
		EXPECT_EQ(rec.errorLevel, 1);
		EXPECT_EQ(rec.errorText, text);
	}
}

// Units past the count, and past the cache's eight, are refused; culling flips in mirrors.
TEST_F(GLFakeTest, UnitsEnvironmentsAndCulling) {
	LoadProbe();
	glfake::state.integers[GL_MAX_TEXTURE_IMAGE_UNITS] = 32;
	glfake::state.integers[GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS] = 32;
	ASSERT_TRUE(TryRegister());
	EXPECT_EQ(config_.numTextureUnits, 8);
	size_t from = glfake::state.calls.size();
	probe_->selectTexture(7);
	probe_->selectTexture(7);
	EXPECT_EQ(glfake::Names(from), std::vector<std::string>{"glActiveTextureARB"});
	EXPECT_EQ(glfake::state.calls.back().args[0], GL_TEXTURE0_ARB + 7);
	probe_->selectTexture(0);
	for (int unit : {8, 9, -1, 1000}) {
		EXPECT_TRUE(RENDERER_RAISES(probe_->selectTexture(unit)));
		EXPECT_EQ(rec.errorText, "GL_SelectTexture: unit = " + std::to_string(unit));
	}
	EXPECT_TRUE(RENDERER_RAISES(probe_->texEnv(0x1234)));
	EXPECT_EQ(rec.errorText, "GL_TexEnv: invalid env '4660' passed");
	from = glfake::state.calls.size();
	probe_->texEnv(GL_ADD);
	probe_->texEnv(GL_ADD);
	EXPECT_EQ(glfake::Names(from), std::vector<std::string>{"glTexEnvi"});

	probe_->cull(0, 0);
	EXPECT_EQ(glfake::Calls("glCullFace").back().args[0], GL_FRONT);
	probe_->cull(1, 0);
	EXPECT_EQ(glfake::Calls("glCullFace").back().args[0], GL_BACK);
	probe_->cull(0, 1);
	EXPECT_EQ(glfake::Calls("glCullFace").back().args[0], GL_BACK);
	from = glfake::state.calls.size();
	probe_->cull(2, 0);
	probe_->cull(2, 0);
	EXPECT_EQ(glfake::Names(from), std::vector<std::string>{"glDisable"});
}

// The frame's records as GL calls: its buffer, the anaglyph masks of each eye, the wipe
// when the mode changes, fast sky's clear, and the stereo rules.
TEST_F(GLFakeTest, FramesSelectBuffersMasksAndClears) {
	LoadProbe();
	ASSERT_TRUE(TryRegister());
	Frame();  // the first frame sees r_anaglyphMode as new
	using Args = std::vector<double>;
	auto callsOf = [](size_t from, const std::set<std::string> &names) {
		std::vector<glfake::Call> out;
		for (size_t i = from; i < glfake::state.calls.size(); i++) {
			if (names.count(glfake::state.calls[i].name))
				out.push_back(glfake::state.calls[i]);
		}
		return out;
	};
	const std::set<std::string> watched = {"glDrawBuffer", "glColorMask", "glClear", "swap"};
	auto frameCalls = [&](int eye) {
		const size_t from = glfake::state.calls.size();
		Frame(eye);
		std::vector<std::pair<std::string, Args>> out;
		for (const glfake::Call &c : callsOf(from, watched))
			out.push_back({c.name, c.args});
		return out;
	};
	using Seq = std::vector<std::pair<std::string, Args>>;
	const Args all = {1, 1, 1, 1};
	// The draw buffer reaches the driver when it changes (the first frame chose GL_BACK).
	EXPECT_EQ(frameCalls(0), (Seq{{"swap", {}}}));
	Force("r_drawBuffer", "gl_front");
	EXPECT_EQ(frameCalls(0), (Seq{{"glDrawBuffer", {GL_FRONT}}, {"swap", {}}}));
	Force("r_drawBuffer", "GL_BACK");

	// 0 to 1: the left eye first wipes both buffers with every channel on.
	Force("r_anaglyphMode", "1");
	EXPECT_EQ(frameCalls(1), (Seq{{"glDrawBuffer", {GL_BACK}}, {"glColorMask", all}, {"glDrawBuffer", {GL_FRONT}},
	                              {"glClear", {GL_COLOR_BUFFER_BIT}}, {"glDrawBuffer", {GL_BACK}},
	                              {"glClear", {GL_COLOR_BUFFER_BIT}}, {"glColorMask", {1, 0, 0, 1}}, {"swap", {}}}));
	EXPECT_EQ(frameCalls(2), (Seq{{"glClear", {GL_DEPTH_BUFFER_BIT}}, {"glColorMask", {0, 1, 1, 1}}, {"swap", {}}}));
	// Each mode's masks; the left eye keeps one wipe per change of mode.
	const std::pair<Args, Args> masks[] = {
	    {{1, 0, 0, 1}, {0, 1, 1, 1}}, {{1, 0, 0, 1}, {0, 0, 1, 1}}, {{1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 1, 0, 1}, {1, 0, 1, 1}}};
	for (int mode = 1; mode <= 4; mode++) {
		SCOPED_TRACE(mode);
		Force("r_anaglyphMode", std::to_string(mode).c_str());
		Frame(1);
		Frame(2);
		EXPECT_EQ(frameCalls(1).end()[-2].second, masks[mode - 1].first);
		EXPECT_EQ(frameCalls(2).end()[-2].second, masks[mode - 1].second);
	}
	EXPECT_TRUE(RENDERER_RAISES(Frame(0)));
	EXPECT_EQ(rec.errorLevel, 0);
	EXPECT_EQ(rec.errorText, "RE_BeginFrame: Stereo is enabled, but stereoFrame was 0");
	re_->EndFrame(nullptr, nullptr);

	// Back to 0: one frame turns every channel on again, the ones after do nothing.
	Force("r_anaglyphMode", "0");
	EXPECT_EQ(frameCalls(0), (Seq{{"glColorMask", all}, {"swap", {}}}));
	EXPECT_EQ(frameCalls(0), (Seq{{"swap", {}}}));
	EXPECT_TRUE(RENDERER_RAISES(Frame(1)));
	EXPECT_EQ(rec.errorText, "RE_BeginFrame: Stereo is disabled, but stereoFrame was 1");
	re_->EndFrame(nullptr, nullptr);

	// Fast sky: every frame begins with a whole-window clear to opaque black.
	Force("r_fastSky", "1");
	for (int i = 0; i < 2; i++) {
		EXPECT_EQ(frameCalls(0), (Seq{{"glClear", {GL_COLOR_BUFFER_BIT}}, {"swap", {}}}));
		// The colour and viewport the clear has: the last ones set (a repeat does not reach
		// the driver).
		const std::vector<glfake::Call> colours = callsOf(0, {"glClearColor"}), viewports = callsOf(0, {"glViewport"});
		ASSERT_FALSE(colours.empty() || viewports.empty());
		EXPECT_EQ(colours.back().args, (Args{0, 0, 0, 1}));
		EXPECT_EQ(viewports.back().args, (Args{0, 0, 320, 240}));
	}
	Force("r_fastSky", "0");

	// A minimised window or a throttle skips the back end; the list still empties.
	rhost::host.minimized = true;
	EXPECT_EQ(frameCalls(0), Seq{});
	rhost::host.minimized = false;
	re_->ThrottleBackend();
	EXPECT_EQ(frameCalls(0), Seq{});
	EXPECT_EQ(frameCalls(0), (Seq{{"swap", {}}}));

	// A pending GL error is fatal at the frame's start, by name or by number.
	for (const auto &[code, text] : std::vector<std::pair<int, std::string>>{
	         {0x502, "GL_CheckErrors: GL_INVALID_OPERATION"}, {0x505, "GL_CheckErrors: GL_OUT_OF_MEMORY"}, {0x999, "GL_CheckErrors: 2457"}}) {
		glfake::state.errors = {code};
		EXPECT_TRUE(RENDERER_RAISES(Frame(0)));
		EXPECT_EQ(rec.errorText, text);
	}
	Force("r_ignoreGLErrors", "1");
	glfake::state.errors = {0x500};
	EXPECT_FALSE(RENDERER_RAISES(Frame(0)));
}

TEST_F(GLFakeTest, StereoWindowsDrawEachEyeIntoItsBuffer) {
	LoadProbe();
	glfake::state.stereo = true;
	ASSERT_TRUE(TryRegister());
	Frame(1);
	EXPECT_EQ(glfake::Calls("glDrawBuffer").back().args[0], GL_BACK_LEFT);
	Frame(2);
	EXPECT_EQ(glfake::Calls("glDrawBuffer").back().args[0], GL_BACK_RIGHT);
	EXPECT_TRUE(RENDERER_RAISES(Frame(0)));
	EXPECT_EQ(rec.errorText, "RE_BeginFrame: Stereo is enabled, but stereoFrame was 0");
}

// Consecutive pictures of one shader are one draw in the 2D state; another shader ends it.
TEST_F(GLFakeTest, PicturesBatchByShader) {
	LoadProbe();
	ASSERT_TRUE(TryRegister());
	const qhandle_t white = re_->RegisterShader("*white");
	const qhandle_t other = re_->RegisterShaderNoMip("*default");
	const float red[4] = {1, 0, 0, 1};
	for (int frame = 0; frame < 2; frame++) {
		const size_t from = glfake::state.calls.size();
		re_->SetColor(red);
		re_->DrawStretchPic(0, 0, 10, 10, 0, 0, 1, 1, white);
		re_->DrawStretchPic(10, 0, 10, 10, 0, 0, 1, 1, white);
		re_->DrawStretchPic(20, 0, 10, 10, 0, 0, 1, 1, other);
		Frame();
		std::vector<double> counts;
		for (size_t i = from; i < glfake::state.calls.size(); i++) {
			if (glfake::state.calls[i].name == "glDrawElements")
				counts.push_back(glfake::state.calls[i].args[1]);
		}
		EXPECT_EQ(counts, (std::vector<double>{12, 6}));
	}
	// The 2D projection: left 0, right 320, top 0, bottom 240.
	EXPECT_EQ(glfake::Calls("glViewport").back().args, (std::vector<double>{0, 0, 320, 240}));
}

// Upload sizes and internal formats by image flags, texels and settings.
TEST_F(GLFakeTest, TexturesUploadAtTheirSizesAndFormats) {
	struct Case {
		const char *file;
		const char *options;
		bool mip;
		std::vector<std::pair<const char *, const char *>> cvars;
		int width, height, format, levels;
	};
	const Case cases[] = {
	    {"gl/a.png", "--size 300x200 --solid 10,20,30", true, {}, 512, 256, GL_RGB, 10},
	    {"gl/b.png", "--size 300x200 --solid 10,20,30", true, {{"r_roundImagesDown", "1"}}, 256, 128, GL_RGB, 9},
	    {"gl/c.png", "--size 300x200 --solid 10,20,30", false, {{"r_textureBits", "16"}}, 512, 256, GL_RGB5, 1},
	    {"gl/d.png", "--size 16x16 --checker 1,2,3,255:4,5,6,128:2", true, {{"r_textureBits", "32"}}, 16, 16, GL_RGBA8, 5},
	    {"gl/e.png", "--size 16x16 --checker 1,2,3,255:4,5,6,128:2", false, {{"r_textureBits", "16"}}, 16, 16, GL_RGBA4, 1},
	    {"gl/f.png", "--size 16x16 --solid 1,2,3", false, {{"r_textureBits", "32"}}, 16, 16, GL_RGB8, 1},
	    // A map's lightmap file keeps its size and is never compressed.
	    {"maps/m/lm_0000.png", "--size 100x60 --solid 1,2,3", false, {{"r_textureBits", "32"}}, 100, 60, GL_RGB8, 1},
	    {"gl/g.png", "--size 16x16 --solid 1,2,3", false, {{"r_picMip", "1"}, {"r_noMip", "0"}}, 16, 16, GL_RGB, 1},
	    {"gl/h.png", "--size 16x16 --solid 1,2,3", true, {{"r_picMip", "2"}, {"r_noMip", "0"}}, 4, 4, GL_RGB, 3},
	};
	LoadProbe();
	ASSERT_TRUE(TryRegister());
	size_t from = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.file);
		WriteImage(c.file, c.options);
		Set(c.cvars);
		from = glfake::state.calls.size();
		const std::string name = std::string(c.file).substr(0, strlen(c.file) - 4);
		EXPECT_GT(c.mip ? re_->RegisterShader(name.c_str()) : re_->RegisterShaderNoMip(name.c_str()), 0);
		const auto uploads = Uploads(from);
		ASSERT_EQ(uploads.size(), 1u);
		EXPECT_EQ(uploads[0], (std::array<int, 3>{c.width, c.height, c.format}));
		EXPECT_EQ(glfake::Count("glTexImage2D") - (int)(std::count_if(glfake::state.calls.begin(),
		              glfake::state.calls.begin() + (long)from, [](const glfake::Call &k) { return k.name == "glTexImage2D"; })),
		          c.levels);
		Restore();
	}
	// The built-in images of every registration.
	const std::pair<const char *, std::array<int, 3>> builtins[] = {
	    {"*dlight", {16, 16, GL_RGB}}, {"*fog", {256, 32, GL_RGBA}}, {"*white", {8, 8, GL_RGB}},
	    {"*identityLight", {8, 8, GL_RGB}}};
	for (const auto &[name, expected] : builtins) {
		std::array<int, 3> got = {};
		EXPECT_TRUE(probe_->imageUpload(name, got.data())) << name;
		EXPECT_EQ(got, expected) << name;
	}

	// A 4096 x 4096 image on a 2048 limit (no pixels: a translucent format).
	from = glfake::state.calls.size();
	probe_->createImage("*big", 4096, 4096, 0);
	EXPECT_EQ(Uploads(from), (std::vector<std::array<int, 3>>{{2048, 2048, GL_RGBA}}));

	// Past the driver's limit both sides halve together until both fit.
	re_->Shutdown(2);
	Hunk_Clear();
	glfake::state.integers[GL_MAX_TEXTURE_SIZE] = 64;
	ASSERT_TRUE(TryRegister());
	WriteImage("gl/big.png", "--size 128x128 --solid 1,2,3");
	WriteImage("gl/wide.png", "--size 256x16 --solid 1,2,3");
	from = glfake::state.calls.size();
	re_->RegisterShaderNoMip("gl/big");
	re_->RegisterShaderNoMip("gl/wide");
	EXPECT_EQ(Uploads(from), (std::vector<std::array<int, 3>>{{64, 64, GL_RGB}, {64, 4, GL_RGB}}));

	// With S3TC offered and allowed, opaque textures are compressed; others are not.
	re_->Shutdown(2);
	Hunk_Clear();
	glfake::state.integers[GL_MAX_TEXTURE_SIZE] = 4096;
	Force("r_ext_compressed_textures", "1");
	ASSERT_TRUE(TryRegister());
	from = glfake::state.calls.size();
	re_->RegisterShaderNoMip("gl/f");
	re_->RegisterShaderNoMip("gl/e");
	re_->RegisterShaderNoMip("maps/m/lm_0000");
	const auto compressed = Uploads(from);
	ASSERT_EQ(compressed.size(), 3u);
	EXPECT_EQ(compressed[0][2], GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
	EXPECT_EQ(compressed[1][2], GL_RGBA);
	EXPECT_EQ(compressed[2][2], GL_RGB);
	EXPECT_EQ(probe_->imageFormat("gl/f"), GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
	Force("r_ext_compressed_textures", "0");

	// listImages names the GL formats.
	rec.prints.clear();
	Cmd_ExecuteString("listImages");
	EXPECT_TRUE(PrintedLine(" DXT1 ")) << Printed();
	EXPECT_TRUE(PrintedLine(" RGBA ")) << Printed();
	EXPECT_TRUE(PrintedLine(" total images\n")) << Printed();

	// A filter mode change reaches every mipmapped image at the end of the frame.
	from = glfake::state.calls.size();
	Cvar_Set("r_textureMode", "GL_LINEAR_MIPMAP_LINEAR");
	EXPECT_EQ(glfake::state.calls.size(), from);
	Frame();
	int minFilters = 0;
	for (const glfake::Call &c : glfake::Calls("glTexParameteri"))
		minFilters += c.args[1] == GL_TEXTURE_MIN_FILTER && c.args[2] == GL_LINEAR_MIPMAP_LINEAR;
	EXPECT_GE(minFilters, 1);
	from = glfake::state.calls.size();
	Frame();
	EXPECT_EQ(glfake::Count("glTexParameteri"), (int)std::count_if(glfake::state.calls.begin(),
	              glfake::state.calls.begin() + (long)from, [](const glfake::Call &k) { return k.name == "glTexParameteri"; }));
	Cvar_Set("r_textureMode", "GL_LINEAR_MIPMAP_NEAREST");
}

// r_gamma changed in the console rebuilds the colour tables once, at the end of the frame.
TEST_F(GLFakeTest, GammaChangesTakeEffectAtTheFramesEnd) {
	LoadProbe();
	Force("r_gamma", "1");
	ASSERT_TRUE(TryRegister());
	const byte *table = (const byte *)probe_->gammaTable();
	EXPECT_EQ(table[64], 64);
	re_->BeginFrame(0);
	Cvar_Set("r_gamma", "2");
	EXPECT_EQ(table[64], 64);
	re_->EndFrame(nullptr, nullptr);
	EXPECT_EQ(table[64], 128);  // 255 * (64 / 255) ^ (1 / 2), rounded
	EXPECT_FALSE(Cvar_FindVar("r_gamma")->modified);
	// Mipmapped texels go through it from now on (no hardware ramp here).
	WriteImage("gl/grey.png", "--size 8x8 --solid 64,64,64");
	const size_t from = glfake::state.calls.size();
	re_->RegisterShader("gl/grey");
	const std::vector<glfake::Call> uploads = glfake::Calls("glTexImage2D");
	ASSERT_GT(glfake::state.calls.size(), from);
	EXPECT_EQ(std::vector<double>(uploads.back().args.end() - 4, uploads.back().args.end()),
	          (std::vector<double>{128, 128, 128, 255}))
	    << "the last level";
	Force("r_gamma", "1");
}

// Cinematic frames: a scratch image made on first use, a new size made anew, an unchanged
// one uploaded only when dirty, sizes past the limit refused.
TEST_F(GLFakeTest, CinematicFramesUploadOnlyWhatChanged) {
	LoadProbe();
	ASSERT_TRUE(TryRegister());
	static byte pixels[64 * 64 * 4];
	size_t from = glfake::state.calls.size();
	re_->UploadCinematic(256, 256, 64, 64, pixels, 0, true);
	EXPECT_EQ(Uploads(from), (std::vector<std::array<int, 3>>{{64, 64, GL_RGB}}));
	EXPECT_EQ(probe_->imageFormat("*scratch0"), GL_RGB);
	from = glfake::state.calls.size();
	re_->UploadCinematic(256, 256, 64, 64, pixels, 0, false);
	EXPECT_EQ(glfake::Count("glTexSubImage2D"), 1);  // the first call's own dirty frame
	re_->UploadCinematic(256, 256, 64, 64, pixels, 0, true);
	EXPECT_EQ(glfake::Count("glTexSubImage2D"), 2);
	from = glfake::state.calls.size();
	re_->UploadCinematic(256, 256, 32, 16, pixels, 0, false);
	EXPECT_EQ(Uploads(from), (std::vector<std::array<int, 3>>{{32, 16, GL_RGB}}));
	std::vector<std::vector<double>> params;
	for (const glfake::Call &c : glfake::Calls("glTexParameteri"))
		params.push_back(c.args);
	const std::vector<std::vector<double>> tail(params.end() - 4, params.end());
	EXPECT_EQ(tail, (std::vector<std::vector<double>>{{GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR},
	                                                  {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR},
	                                                  {GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE},
	                                                  {GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}}));
	EXPECT_TRUE(RENDERER_RAISES(re_->UploadCinematic(0, 0, 4096, 1, pixels, 1, true)));
	EXPECT_EQ(rec.errorLevel, 1);
	EXPECT_EQ(rec.errorText, "RE_UploadCinematic: 4096 by 1 is larger than the maximum texture size 2048");
	EXPECT_TRUE(RENDERER_RAISES(re_->UploadCinematic(0, 0, 4, 4, pixels, 16, true)));
	EXPECT_EQ(rec.errorText, "RE_UploadCinematic: bad client 16");
}

// A map change keeps the window and deletes the textures once; a restart makes both anew.
TEST_F(GLFakeTest, ShutdownCodes) {
	LoadProbe();
	ASSERT_TRUE(TryRegister());
	const int deleted = glfake::Count("glDeleteTextures");
	re_->Shutdown(0);
	const int images = glfake::Count("glDeleteTextures") - deleted;
	EXPECT_GT(images, 3);
	re_->Shutdown(0);
	EXPECT_EQ(glfake::Count("glDeleteTextures") - deleted, images);
	Hunk_Clear();
	ASSERT_TRUE(TryRegister());
	EXPECT_EQ(glfake::state.windowInits, 1);
	EXPECT_EQ(glfake::state.windowShutdowns, 0);
	const int strings = glfake::Count("glGetString");
	re_->EndRegistration();
	re_->Shutdown(2);
	EXPECT_EQ(glfake::state.windowShutdowns, 1);
	EXPECT_EQ(re_->GetConfig()->vidWidth, 0);
	Hunk_Clear();
	ASSERT_TRUE(TryRegister());
	EXPECT_EQ(glfake::state.windowInits, 2);
	EXPECT_GT(glfake::Count("glGetString"), strings);
}

// The collision model's debug polygons in a view: only those facing the eye, with three
// points or more, are drawn (filled in their colour bits, then outlined); r_showImages
// draws every image once in the grid.
void DebugPolygons(void (*draw)(int color, int numPoints, float *points)) {
	// Ahead of the camera (which looks along +x): one winding faces it, the other not.
	float away[3][3] = {{10, 1, -1}, {10, -1, -1}, {10, 0, 1}};
	float facing[3][3] = {{10, -1, -1}, {10, 1, -1}, {10, 0, 1}};
	float two[2][3] = {{10, 0, 0}, {10, 1, 0}};
	draw(1, 3, &away[0][0]);
	draw(2, 3, &facing[0][0]);
	draw(4, 2, &two[0][0]);
}

TEST_F(GLFakeTest, DebugPolygonsAndTheImageGrid) {
	ri_.CM_DrawDebugSurface = DebugPolygons;
	LoadProbe();
	ASSERT_TRUE(TryRegister());
	const size_t images = Uploads(0).size();
	Force("r_debugSurface", "1");
	refdef_t fd = {};
	fd.width = 320;
	fd.height = 240;
	fd.fov_x = fd.fov_y = 90;
	fd.rdflags = RDF_NOWORLDMODEL;
	VectorSet(fd.viewaxis[0], 1, 0, 0);
	VectorSet(fd.viewaxis[1], 0, 1, 0);
	VectorSet(fd.viewaxis[2], 0, 0, 1);
	re_->BeginFrame(0);
	re_->RenderScene(&fd, 1);
	size_t from = glfake::state.calls.size();
	re_->EndFrame(nullptr, nullptr);
	Force("r_debugSurface", "0");
	std::vector<double> modes;
	for (size_t i = from; i < glfake::state.calls.size(); i++) {
		if (glfake::state.calls[i].name == "glDrawArrays")
			modes.push_back(glfake::state.calls[i].args[0]);
	}
	EXPECT_EQ(modes, (std::vector<double>{GL_TRIANGLE_FAN, GL_LINE_LOOP}));
	EXPECT_NE(std::find_if(glfake::state.calls.begin() + (long)from, glfake::state.calls.end(),
	                       [](const glfake::Call &c) {
		                       return c.name == "glColor4f" && c.args == std::vector<double>{0, 1, 0, 1};
	                       }),
	          glfake::state.calls.end());

	Force("r_showImages", "1");
	from = glfake::state.calls.size();
	Frame();
	Force("r_showImages", "0");
	int strips = 0;
	for (size_t i = from; i < glfake::state.calls.size(); i++)
		strips += glfake::state.calls[i].name == "glDrawArrays" && glfake::state.calls[i].args[0] == GL_TRIANGLE_STRIP;
	EXPECT_EQ(strips, (int)images);
}

// A view of no world looking along +x from the origin: x from the left, the given size.
refdef_t WorldlessView(int x, int width, int height) {
	refdef_t fd = {};
	fd.x = x;
	fd.width = width;
	fd.height = height;
	fd.fov_x = fd.fov_y = 90;
	fd.rdflags = RDF_NOWORLDMODEL;
	VectorSet(fd.viewaxis[0], 1, 0, 0);
	VectorSet(fd.viewaxis[1], 0, 1, 0);
	VectorSet(fd.viewaxis[2], 0, 0, 1);
	return fd;
}

// A white sprite of radius 4 100 units ahead, drawn with the shader.
refEntity_t Sprite(qhandle_t shader) {
	refEntity_t e = {};
	e.reType = RT_SPRITE;
	VectorSet(e.origin, 100, 0, 0);
	VectorCopy(e.origin, e.oldorigin);
	e.axis[0][0] = e.axis[1][1] = e.axis[2][2] = 1;
	e.radius = 4;
	e.customShader = shader;
	memset(e.shaderRGBA, 255, 4);
	return e;
}

// A shader script of the test's game folder (read at the next registration).
void WriteScript(const std::string &name, const std::string &text) {
	const std::string path = std::string(Cvar_VariableString("fs_homePath")) + "/base/scripts/" + name;
	std::filesystem::create_directories(std::filesystem::path(path).parent_path());
	FILE *f = fopen(path.c_str(), "w");
	ASSERT_TRUE(f);
	fputs(text.c_str(), f);
	fclose(f);
}

// Two stages merge into one two-texture stage by the collapse table when multitexture is
// usable, they agree outside blend and depth writes, and (to add) the environment exists
// and the colour is identity; the first texture's own blend stays, the second's mode is
// the row's.
TEST_F(GLFakeTest, StagesMergeIntoTwoTextureStages) {
	WriteImage("gl/a.png", "--size 8x8 --solid 200,100,50");
	WriteImage("gl/b.png", "--size 8x8 --solid 10,20,30");
	auto pair = [](const char *name, const char *second, const char *both = "") {
		return std::string(name) + "\n{\n\t{\n\t\tmap gl/a.png\n\t\t" + both + "\n\t}\n\t{\n\t\tmap gl/b.png\n\t\t" + second +
		       "\n\t\t" + both + "\n\t}\n}\n";
	};
	WriteScript("gl.shader", pair("gl/filter", "blendFunc GL_DST_COLOR GL_ZERO", "rgbGen identity") +
	                             pair("gl/filterEqual", "blendFunc GL_DST_COLOR GL_ZERO\n\t\tdepthFunc equal", "rgbGen identity") +
	                             pair("gl/add", "blendFunc GL_ONE GL_ONE", "rgbGen identity") +
	                             pair("gl/addVertex", "blendFunc GL_ONE GL_ONE", "rgbGen vertex"));
	struct Case {
		const char *shader;
		std::vector<std::pair<const char *, const char *>> cvars;
		int passes;
		int collapseMode;
	};
	const Case cases[] = {
	    {"gl/filter", {}, 1, COLLAPSE_MODULATE},
	    {"gl/filter", {{"r_ext_multitexture", "0"}}, 2, 0},  // no glActiveTextureARB
	    {"gl/filterEqual", {}, 2, 0},                        // the depth function differs
	    {"gl/add", {}, 1, COLLAPSE_ADD},
	    {"gl/add", {{"r_ext_texture_env_add", "0"}}, 2, 0},
	    {"gl/addVertex", {}, 2, 0},                          // adding needs identity colours
	};
	LoadProbe();
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.shader) + (c.cvars.empty() ? "" : " " + std::string(c.cvars[0].first)));
		Set(c.cvars);
		ASSERT_TRUE(TryRegister()) << rec.errorText;
		const auto *shader = (const renderShader_t *)probe_->shader(re_->RegisterShader(c.shader));
		ASSERT_TRUE(shader);
		EXPECT_EQ(shader->numPasses, c.passes);
		const renderStage_t *first = shader->stages[0];
		EXPECT_EQ(first->collapseMode, c.collapseMode);
		if (c.passes == 1) {
			EXPECT_EQ(first->stateBits & GLS_BLEND_BITS, 0u);
			EXPECT_TRUE(first->bundle[1].images[0]);
			EXPECT_FALSE(shader->stages[1] && shader->stages[1]->active);
		}
		Restore();
		re_->Shutdown(2);
		Hunk_Clear();
	}
}

// A view's sorted surfaces through the recording GL: sprites of an entity-mergeable shader
// share one draw, those of another shader are drawn apart without a second blend call; a
// merged stage draws once with its second texture on unit 1 in its environment; the debug
// outlines and normals; a weapon (RF_DEPTHHACK) gets the near depth range and the world
// after it the whole range again.
TEST_F(GLFakeTest, TheSurfaceWalkBatchesAndSetsStateOnce) {
	WriteImage("gl/a.png", "--size 8x8 --solid 200,100,50");
	WriteImage("gl/b.png", "--size 8x8 --solid 10,20,30");
	WriteScript("walk.shader",
	            "gl/merged\n{\n\tentityMergable\n\t{\n\t\tmap gl/a.png\n\t\tblendFunc GL_ONE GL_ONE\n\t}\n}\n"
	            "gl/apart\n{\n\t{\n\t\tmap gl/a.png\n\t\tblendFunc GL_ONE GL_ONE\n\t}\n}\n"
	            "gl/two\n{\n\t{\n\t\tmap gl/a.png\n\t\trgbGen identity\n\t}\n\t{\n\t\tmap gl/b.png\n"
	            "\t\tblendFunc GL_DST_COLOR GL_ZERO\n\t\trgbGen identity\n\t}\n}\n");
	LoadProbe();
	ASSERT_TRUE(TryRegister()) << rec.errorText;
	auto view = [&](const std::vector<std::pair<const char *, int>> &sprites) {
		refdef_t fd = {};
		fd.width = 320;
		fd.height = 240;
		fd.fov_x = fd.fov_y = 90;
		fd.rdflags = RDF_NOWORLDMODEL;
		VectorSet(fd.viewaxis[0], 1, 0, 0);
		VectorSet(fd.viewaxis[1], 0, 1, 0);
		VectorSet(fd.viewaxis[2], 0, 0, 1);
		re_->BeginFrame(0);
		float y = -20;
		for (const auto &[shader, renderfx] : sprites) {
			refEntity_t e = {};
			e.reType = RT_SPRITE;
			VectorSet(e.origin, 100, y, 0);
			VectorCopy(e.origin, e.oldorigin);
			e.axis[0][0] = e.axis[1][1] = e.axis[2][2] = 1;
			e.radius = 4;
			e.renderfx = renderfx;
			e.customShader = re_->RegisterShader(shader);
			memset(e.shaderRGBA, 255, 4);
			re_->AddRefEntityToScene(&e, false);
			y += 10;
		}
		re_->RenderScene(&fd, 1);
		const size_t from = glfake::state.calls.size();
		re_->EndFrame(nullptr, nullptr);
		return from;
	};
	auto draws = [](size_t from) {
		std::vector<double> counts;
		for (size_t i = from; i < glfake::state.calls.size(); i++) {
			if (glfake::state.calls[i].name == "glDrawElements")
				counts.push_back(glfake::state.calls[i].args[1]);
		}
		return counts;
	};
	auto count = [](size_t from, const char *name) {
		int n = 0;
		for (size_t i = from; i < glfake::state.calls.size(); i++)
			n += glfake::state.calls[i].name == name;
		return n;
	};
	size_t from = view({{"gl/merged", 0}, {"gl/merged", 0}});
	EXPECT_EQ(draws(from), (std::vector<double>{12}));
	from = view({{"gl/apart", 0}, {"gl/apart", 0}});
	EXPECT_EQ(draws(from), (std::vector<double>{6, 6}));
	EXPECT_LE(count(from, "glBlendFunc"), 1);
	EXPECT_EQ(count(from, "glDepthRange"), 0);

	// The merged stage: one draw with unit 1 active and textured; r_lightmap shows the
	// second texture alone (GL_REPLACE).
	for (const char *lightmap : {"0", "1"}) {
		Force("r_lightmap", lightmap);
		from = view({{"gl/two", 0}});
		EXPECT_EQ(draws(from), (std::vector<double>{6}));
		double unit = GL_TEXTURE0_ARB;
		bool textured = false, replaced = false;
		for (size_t i = from; i < glfake::state.calls.size(); i++) {
			const glfake::Call &c = glfake::state.calls[i];
			if (c.name == "glActiveTextureARB") {
				unit = c.args[0];
				textured = false;
			}
			if (c.name == "glEnable" && c.args[0] == GL_TEXTURE_2D)
				textured = true;
			if (c.name == "glTexEnvi" && c.args[2] == GL_REPLACE && unit == GL_TEXTURE1_ARB)
				replaced = true;
			if (c.name == "glDrawElements") {
				EXPECT_EQ(unit, GL_TEXTURE1_ARB);
				EXPECT_TRUE(textured);
			}
		}
		EXPECT_EQ(replaced, lightmap[0] == '1');
	}
	Force("r_lightmap", "0");

	// r_showTris outlines each batch over everything; r_showNormals draws a line a vertex.
	Force("r_showTris", "2");
	from = view({{"gl/apart", 0}});
	EXPECT_NE(std::find_if(glfake::state.calls.begin() + (long)from, glfake::state.calls.end(),
	                       [](const glfake::Call &c) {
		                       return c.name == "glPolygonMode" && c.args == std::vector<double>{GL_FRONT_AND_BACK, GL_LINE};
	                       }),
	          glfake::state.calls.end());
	EXPECT_EQ(draws(from), (std::vector<double>{6, 6}));
	Force("r_showTris", "0");
	Force("r_showNormals", "1");
	from = view({{"gl/apart", 0}});
	EXPECT_NE(std::find_if(glfake::state.calls.begin() + (long)from, glfake::state.calls.end(),
	                       [](const glfake::Call &c) {
		                       return c.name == "glDrawArrays" && c.args == std::vector<double>{GL_LINES, 0, 8};
	                       }),
	          glfake::state.calls.end());
	Force("r_showNormals", "0");

	from = view({{"gl/apart", RF_DEPTHHACK}, {"gl/merged", 0}});
	std::vector<std::vector<double>> ranges;
	for (size_t i = from; i < glfake::state.calls.size(); i++) {
		if (glfake::state.calls[i].name == "glDepthRange")
			ranges.push_back(glfake::state.calls[i].args);
	}
	ASSERT_FALSE(ranges.empty());
	EXPECT_NEAR(ranges.front()[1], 0.3, 1e-6);
	EXPECT_EQ(ranges.back(), (std::vector<double>{0, 1}));
}

// The program texts carry the settings as written at start-up or at the end of a frame
// that changed them; a text the driver rejects prints its error and leaves no program.
TEST_F(GLFakeTest, ProgramTextsFollowTheSettingsAndOneRejectionDeletesAll) {
	struct Case {
		std::vector<std::pair<const char *, const char *>> cvars;
		int slot;
		std::vector<std::string> present, absent;
	};
	const Case cases[] = {
	    {{{"r_dlightSpecColor", "-0.25"}, {"r_dlightSpecPower", "8"}}, PROGRAM_LIGHT_FP,
	     {"PARAM specEXP = 8.00; \n", "MUL tmp.w, tmp.w, 0.25; \n"}, {"specRGB"}},
	    {{{"r_dlightSpecColor", "0.5"}}, PROGRAM_LIGHT_FP + 7, {"PARAM specRGB = 0.50; \n", "lightVector"}, {}},
	    {{{"r_greyScale", "1"}}, PROGRAM_GAMMA,
	     {"PARAM sRGB = { 0.2126, 0.7152, 0.0722, 1.0 }; \n", "DP3 base.xyz, base, sRGB; \n"}, {"LRP"}},
	    {{{"r_greyScale", "0.5"}}, PROGRAM_GAMMA, {"LRP base.xyz, 0.50, luma, base; \n"}, {}},
	    {{{"r_greyScale", "0"}}, PROGRAM_GAMMA, {"POW base.x"}, {"sRGB"}},
	    {{{"r_bloom_passes", "5"}, {"r_bloom_blend_base", "1"}}, PROGRAM_BLOOM_BLEND, {"texture[3], 2D"}, {"texture[4]"}},
	    {{{"r_bloom_filter_size", "1"}}, PROGRAM_BLUR, {"PARAM p0 = program.local[0]; \n"}, {"PARAM p1"}},
	    {{}, PROGRAM_BLUR6, {"PARAM p5 = program.local[5]; \n"}, {"PARAM p6"}},
	    {{}, PROGRAM_LIGHT_VP + 2, {"RCP", "0.93750"}, {}},
	    {{}, PROGRAM_DEPTH_FRAGMENT, {"SUB base.w, base.w, 0.85; \n", "KIL"}, {}},
	};
	LoadProbe();
	ASSERT_TRUE(TryRegister());
	ASSERT_TRUE(probe_->programsCompiled());
	for (const Case &c : cases) {
		SCOPED_TRACE(c.slot);
		Set(c.cvars);
		Frame();  // the frame that changed them writes the texts again
		const std::string text = probe_->programText(c.slot);
		for (const std::string &p : c.present)
			EXPECT_NE(text.find(p), std::string::npos) << p << "\n" << text;
		for (const std::string &a : c.absent)
			EXPECT_EQ(text.find(a), std::string::npos) << a << "\n" << text;
		Restore();
		Frame();
	}
	EXPECT_TRUE(probe_->programsCompiled());
	EXPECT_FALSE(PrintedLine("Compile Error"));

	// The driver rejects the next text it is given: one error, every program deleted.
	glfake::state.integers[GL_PROGRAM_ERROR_POSITION_ARB] = 7;
	const size_t from = glfake::state.calls.size();
	Force("r_greyScale", "0.25");
	Frame();
	EXPECT_FALSE(probe_->programsCompiled());
	EXPECT_EQ(glfake::Count("glProgramStringARB") - (int)std::count_if(glfake::state.calls.begin(), glfake::state.calls.begin() + (long)from,
	                                                                       [](const glfake::Call &c) { return c.name == "glProgramStringARB"; }),
	          1);
	EXPECT_EQ(std::count_if(glfake::state.calls.begin() + (long)from, glfake::state.calls.end(),
	                        [](const glfake::Call &c) { return c.name == "glDeleteProgramsARB" && c.args[0] == 20; }),
	          2);  // the old set before the rebuild, the new one after the failure
	EXPECT_TRUE(PrintedLine("VP Compile Error(0,7): "));
	Force("r_greyScale", "0");
	glfake::state.integers[GL_PROGRAM_ERROR_POSITION_ARB] = -1;
}

// OpenGL's depth terms: the near plane maps to -1 and the far plane to +1; a portal view
// clips at the portal's plane instead, so a point on that plane maps to -1 however far it is.
// The framebuffer records at start-up against driver answers: the sample counts tried from
// r_ext_multisample rounded up to even, a refused count skipped, the plain records when every
// count is refused, and no records at all (the window drawn directly) when the driver calls
// a record incomplete.
TEST_F(GLFakeTest, TheFramebufferRecordsAndTheSampleCountFallBack) {
	struct Case {
		const char *samples;
		std::map<int, int> refused;
		int status;
		std::vector<std::string> lines, absent;
	} cases[] = {
	    {"5", {{6, GL_INVALID_VALUE}, {4, GL_INVALID_OPERATION}}, GL_FRAMEBUFFER_COMPLETE,
	     {"...6x MSAA is not available\n", "...4x MSAA is not available\n", "...using 2x MSAA\n",
	      "...using GL_RGBA8 (GL_RGBA:GL_UNSIGNED_BYTE) FBO\n"},
	     {}},
	    {"4", {{4, GL_INVALID_VALUE}, {2, GL_INVALID_VALUE}}, GL_FRAMEBUFFER_COMPLETE,
	     {"...4x MSAA is not available\n", "...2x MSAA is not available\n", "...using GL_RGBA8 ("},
	     {"x MSAA\n"}},
	    {"0", {}, GL_FRAMEBUFFER_UNSUPPORTED,
	     {"Failed to create GL_RGBA8 (GL_RGBA:GL_UNSIGNED_BYTE) FBO (status GL_FRAMEBUFFER_UNSUPPORTED, error "
	      "GL_NO_ERROR)\n"},
	     {") FBO\n"}},
	};
	LoadProbe();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.samples);
		rec.prints.clear();
		glfake::Reset();
		glfake::state.storageErrors = c.refused;
		glfake::state.framebufferStatus = c.status;
		Set({{"r_fbo", "1"}, {"r_ext_multisample", c.samples}, {"r_hdr", "0"}});
		ASSERT_TRUE(TryRegister()) << Printed();
		for (const std::string &line : c.lines)
			EXPECT_TRUE(PrintedLine(line)) << line << Printed();
		for (const std::string &text : c.absent)
			EXPECT_FALSE(PrintedLine(text)) << text << Printed();
		const size_t from = glfake::state.calls.size();
		Frame();
		// With records the present draws the frame into the window (framebuffer 0) itself.
		bool windowBound = false;
		for (size_t i = from; i < glfake::state.calls.size(); i++) {
			const glfake::Call &call = glfake::state.calls[i];
			windowBound |= call.name == "glBindFramebuffer" && call.args[1] == 0;
		}
		EXPECT_EQ(windowBound, c.status == GL_FRAMEBUFFER_COMPLETE);
		Restore();
		re_->Shutdown(2);
		Hunk_Clear();
	}
}

// The render size's blit into the window: the bars of the aspect-keeping modes (computed
// in single precision and truncated), each mode's filter, and a render size equal to the
// window. Then the GL value names of the messages, and the rotating buffers of the others.
TEST_F(GLFakeTest, TheRenderSizesWindowRectangleAndGLValueNames) {
	LoadProbe();
	struct Case {
		int win[2], render[2], mode;
		int rect[4], filter;
	} cases[] = {
	    {{2560, 1080}, {854, 480}, 2, {319, 0, 2241, 1080}, GL_NEAREST},
	    {{1280, 1024}, {854, 480}, 2, {0, 152, 1280, 872}, GL_NEAREST},
	    {{1920, 1080}, {854, 480}, 4, {0, 0, 1920, 1080}, GL_LINEAR},  // cuts 0 yet adjusted
	    {{2560, 1080}, {854, 480}, 1, {0, 0, 2560, 1080}, GL_NEAREST},  // stretched
	    {{2560, 1080}, {854, 480}, 3, {0, 0, 2560, 1080}, GL_LINEAR},
	    {{640, 480}, {1280, 960}, 0, {0, 0, 640, 480}, GL_LINEAR},     // supersampling alone
	    {{640, 480}, {640, 480}, 2, {0, 0, 640, 480}, GL_NEAREST},
	};
	for (const Case &c : cases) {
		int out[5];
		probe_->blitRect(c.win[0], c.win[1], c.render[0], c.render[1], c.mode, out);
		SCOPED_TRACE(std::to_string(c.win[0]) + "x" + std::to_string(c.win[1]) + " mode " + std::to_string(c.mode));
		EXPECT_EQ(std::vector<int>(out, out + 4), std::vector<int>(c.rect, c.rect + 4));
		EXPECT_EQ(out[4], c.filter);
	}

	const std::pair<int, const char *> names[] = {
	    {GL_NO_ERROR, "GL_NO_ERROR"}, {GL_OUT_OF_MEMORY, "GL_OUT_OF_MEMORY"}, {GL_DOUBLE, "GL_DOUBLE"},
	    {GL_BGRA, "GL_BGRA"}, {GL_UNSIGNED_INT_2_10_10_10_REV, "GL_UNSIGNED_INT_2_10_10_10_REV"},
	    {GL_R11F_G11F_B10F, "GL_R11F_G11F_B10F"}, {GL_UNSIGNED_NORMALIZED, "GL_UNSIGNED_NORMALIZED"},
	    {GL_FRAMEBUFFER_UNSUPPORTED, "GL_FRAMEBUFFER_UNSUPPORTED"}, {0x1234, "0x1234"}, {0x7, "0x0007"}};
	for (const auto &[value, name] : names)
		EXPECT_STREQ(probe_->defToStr(value), name);
	// Eight unknown values keep their texts apart; the ninth reuses the first buffer.
	const char *texts[9];
	for (int i = 0; i < 9; i++)
		texts[i] = probe_->defToStr(0x100 + i);
	EXPECT_STREQ(texts[0], "0x0108");
	EXPECT_STREQ(texts[7], "0x0107");
}

// The screen map through the recording GL, once a loaded shader samples the screen: after
// the frame's first view its viewport less the bottom quarter is blitted into the 128 x 64
// record (resolved from the multisampled buffer first when there is one) and blurred through
// the other small record and back, with the view's viewport afterwards; the first scene's
// screen-map stage binds that record's texture, a later scene's its own image, and a later
// scene makes no copy. Without such a shader no frame copies the screen.
TEST_F(GLFakeTest, TheScreenMapIsTheFirstViewShrunkAndBlurred) {
	WriteImage("gl/a.png", "--size 8x8 --solid 200,100,50");
	WriteScript("screen.shaderx", "gl/screen\n{\n\t{\n\t\tscreenMap gl/a.png\n\t}\n}\n");
	WriteScript("plain.shader", "gl/plain\n{\n\t{\n\t\tmap gl/a.png\n\t}\n}\n");
	LoadProbe();
	// One sprite of the shader a scene, each scene in the viewport x 32, y 0 (from the top),
	// 256 x 200 of the 320 x 240 window: 40 from the bottom.
	auto frame = [&](const char *shader, int scenes) {
		re_->BeginFrame(0);
		const size_t from = glfake::state.calls.size();
		for (int n = 0; n < scenes; n++) {
			const refdef_t fd = WorldlessView(32, 256, 200);
			const refEntity_t e = Sprite(re_->RegisterShader(shader));
			re_->ClearScene();
			re_->AddRefEntityToScene(&e, false);
			re_->RenderScene(&fd, 1);
		}
		re_->EndFrame(nullptr, nullptr);
		return from;
	};
	for (const char *samples : {"0", "4"}) {
		SCOPED_TRACE(std::string("r_ext_multisample ") + samples);
		glfake::Reset();
		Set({{"r_fbo", "1"}, {"r_ext_multisample", samples}, {"r_hdr", "0"}});
		ASSERT_TRUE(TryRegister()) << Printed();
		// Each record's colour texture, by its framebuffer name, as start-up attached them.
		std::map<double, double> colourOf;
		double bound = 0;
		for (const glfake::Call &c : glfake::state.calls) {
			if (c.name == "glBindFramebuffer")
				bound = c.args[1];
			if (c.name == "glFramebufferTexture2D" && c.args[1] == GL_COLOR_ATTACHMENT0 && c.args[3] != 0)
				colourOf[bound] = c.args[3];
		}
		const size_t from = frame("gl/screen", 2);
		std::vector<std::vector<double>> blits;
		std::vector<double> blurTargets, spriteTextures;
		double readFbo = 0, drawFbo = 0, texture = 0, mapFbo = -1;
		bool fragmentProgram = false;
		std::vector<double> viewport;
		for (size_t i = from; i < glfake::state.calls.size(); i++) {
			const glfake::Call &c = glfake::state.calls[i];
			if (c.name == "glBindFramebuffer") {
				if (c.args[0] != GL_DRAW_FRAMEBUFFER)
					readFbo = c.args[1];
				if (c.args[0] != GL_READ_FRAMEBUFFER)
					drawFbo = c.args[1];
			} else if (c.name == "glBindTexture") {
				texture = c.args[1];
			} else if (c.name == "glBindProgramARB" && c.args[0] == GL_FRAGMENT_PROGRAM_ARB) {
				fragmentProgram = true;
			} else if (c.name == "glDisable" && c.args[0] == GL_FRAGMENT_PROGRAM_ARB) {
				fragmentProgram = false;
			} else if (c.name == "glViewport") {
				viewport = c.args;
			} else if (c.name == "glBlitFramebuffer") {
				blits.push_back(c.args);
				if (c.args[6] == 128)
					mapFbo = drawFbo;
			} else if (c.name == "glDrawArrays" && mapFbo >= 0 && blurTargets.size() < 2) {
				EXPECT_TRUE(fragmentProgram) << "the blur's program";
				EXPECT_EQ(viewport, (std::vector<double>{0, 0, 128, 64}));
				EXPECT_EQ(texture, colourOf[blurTargets.empty() ? mapFbo : blurTargets[0]]) << "its source";
				blurTargets.push_back(drawFbo);
				if (blurTargets.size() == 2) {
					// What follows the blur: the view's own viewport again.
					for (size_t j = i + 1; j < glfake::state.calls.size(); j++) {
						if (glfake::state.calls[j].name == "glViewport") {
							EXPECT_EQ(glfake::state.calls[j].args, (std::vector<double>{32, 40, 256, 200}));
							break;
						}
					}
				}
			} else if (c.name == "glDrawElements") {
				spriteTextures.push_back(texture);
			}
		}
		const std::vector<double> copy = {32, 90, 288, 240, 0, 0, 128, 64, GL_COLOR_BUFFER_BIT, GL_LINEAR};
		const std::vector<double> resolve = {0, 0, 320, 240, 0, 0, 320, 240, GL_COLOR_BUFFER_BIT, GL_NEAREST};
		ASSERT_GE(blits.size(), 1u);
		const size_t at = samples[0] == '4' ? 1 : 0;
		ASSERT_GT(blits.size(), at);
		EXPECT_EQ(blits[at], copy);
		if (at)
			EXPECT_EQ(blits[0], resolve) << "the multisampled buffer resolved first";
		EXPECT_EQ(std::count(blits.begin(), blits.end(), copy), 1) << "one copy a frame";
		ASSERT_EQ(blurTargets.size(), 2u);
		EXPECT_NE(blurTargets[0], mapFbo);
		EXPECT_TRUE(colourOf.count(blurTargets[0]));
		EXPECT_EQ(blurTargets[1], mapFbo) << "blurred back into the screen map";
		ASSERT_EQ(spriteTextures.size(), 2u);
		EXPECT_EQ(spriteTextures[0], colourOf[mapFbo]) << "the first scene samples the screen map";
		EXPECT_NE(spriteTextures[1], colourOf[mapFbo]) << "a later scene its own image";
		Restore();
		re_->Shutdown(2);
		Hunk_Clear();
	}
	// No loaded shader samples the screen: no copy.
	glfake::Reset();
	Set({{"r_fbo", "1"}, {"r_ext_multisample", "0"}});
	ASSERT_TRUE(TryRegister()) << Printed();
	const size_t from = frame("gl/plain", 1);
	for (size_t i = from; i < glfake::state.calls.size(); i++)
		EXPECT_FALSE(glfake::state.calls[i].name == "glBlitFramebuffer" && glfake::state.calls[i].args[6] == 128);
	Restore();
	re_->Shutdown(2);
	Hunk_Clear();
}

// Whole-value state set again to what it holds never reaches the driver: over two frames of
// sprites drawn through the framebuffer records and the gamma program, no viewport, scissor,
// cull face, blend factors, polygon offset, clear colour, capability, program binding (per
// target), program parameter (per program and index) or draw buffer (per framebuffer)
// repeats what was last set since the context began. A change does reach it: new program
// texts load their parameters again, and a new context sets everything again.
TEST_F(GLFakeTest, RepeatedStateStopsBeforeTheDriver) {
	WriteImage("gl/a.png", "--size 8x8 --solid 200,100,50");
	WriteScript("offset.shader", "gl/offset\n{\n\tpolygonOffset\n\t{\n\t\tmap gl/a.png\n\t\tblendFunc GL_ONE GL_ONE\n\t}\n}\n");
	LoadProbe();
	// The repeats among the calls from a position on, counting from an empty state there.
	auto repeats = [](size_t from) {
		std::map<std::vector<double>, std::vector<double>> seen;
		const std::map<std::string, int> whole = {
		    {"glViewport", 1}, {"glScissor", 2}, {"glCullFace", 3}, {"glPolygonOffset", 4}, {"glClearColor", 9}, {"glBlendFunc", 10}};
		const std::set<double> caps = {GL_CULL_FACE, GL_CLIP_PLANE0, GL_POLYGON_OFFSET_FILL, GL_BLEND, GL_DEPTH_TEST, GL_ALPHA_TEST};
		double drawFbo = 0, program[2] = {-1, -1};
		std::vector<std::string> out;
		auto note = [&](const std::string &name, std::vector<double> key, std::vector<double> value) {
			auto it = seen.find(key);
			if (it != seen.end() && it->second == value)
				out.push_back(name);
			seen[key] = value;
		};
		for (size_t i = from; i < glfake::state.calls.size(); i++) {
			const glfake::Call &c = glfake::state.calls[i];
			const std::vector<double> &a = c.args;
			if (whole.count(c.name))
				note(c.name, {(double)whole.at(c.name)}, a);
			else if ((c.name == "glEnable" || c.name == "glDisable") && caps.count(a[0]))
				note(c.name, {5, a[0]}, {c.name == "glEnable" ? 1.0 : 0.0});
			else if (c.name == "glBindFramebuffer" && a[0] != GL_READ_FRAMEBUFFER)
				drawFbo = a[1];
			else if (c.name == "glDrawBuffer")
				note(c.name, {6, drawFbo}, a);
			else if (c.name == "glBindProgramARB") {
				program[a[0] == GL_FRAGMENT_PROGRAM_ARB] = a[1];
				note(c.name, {7, a[0]}, {a[1]});
			} else if (c.name == "glProgramLocalParameter4fARB")
				note(c.name, {8, a[0], program[a[0] == GL_FRAGMENT_PROGRAM_ARB], a[1]}, {a[2], a[3], a[4], a[5]});
			else if (c.name == "glDeleteProgramsARB")
				seen.clear();
		}
		return out;
	};
	auto frame = [&] {
		const refdef_t fd = WorldlessView(0, 320, 240);
		re_->BeginFrame(0);
		const refEntity_t e = Sprite(re_->RegisterShader("gl/offset"));
		re_->AddRefEntityToScene(&e, false);
		re_->RenderScene(&fd, 1);
		re_->EndFrame(nullptr, nullptr);
	};
	Set({{"r_fbo", "1"}, {"r_ext_multisample", "0"}});
	for (int context = 0; context < 2; context++) {
		SCOPED_TRACE(context ? "a new context" : "the first context");
		const size_t start = glfake::state.calls.size();
		ASSERT_TRUE(TryRegister()) << Printed();
		frame();
		const size_t second = glfake::state.calls.size();
		frame();
		EXPECT_EQ(repeats(start), std::vector<std::string>{});
		EXPECT_GT(glfake::Count("glPolygonOffset"), 0);
		// A new context knows nothing: its frames set the viewport again.
		int viewports = 0;
		for (size_t i = start; i < second; i++)
			viewports += glfake::state.calls[i].name == "glViewport";
		EXPECT_GT(viewports, 0);
		re_->Shutdown(2);
		Hunk_Clear();
	}
	// New program texts (a changed gamma is one of the renderer group's changes) load their
	// parameters again.
	ASSERT_TRUE(TryRegister()) << Printed();
	frame();
	Force("r_gamma", "1.5");
	frame();
	const size_t rebuilt = glfake::state.calls.size();
	frame();
	bool gammaLoaded = false;
	for (size_t i = rebuilt; i < glfake::state.calls.size(); i++) {
		const glfake::Call &c = glfake::state.calls[i];
		gammaLoaded |= c.name == "glProgramLocalParameter4fARB" && std::abs(c.args[2] - 1 / 1.5) < 1e-6;
	}
	EXPECT_TRUE(gammaLoaded);
	re_->Shutdown(2);
	Hunk_Clear();
}

// The static world buffer's program slots: one table over the texture modes, environment
// mapping, alpha bits and fog (33 vertex and 65 fragment slots at most, fragment slot 3 the
// fog-only one's), and the texts put together from their pieces; an unknown mode has no
// slot and its fragment text is a drop error.
TEST_F(GLFakeTest, TheStaticBufferProgramsSlotsAndTexts) {
	LoadProbe();
	struct Slot {
		int mode, enviroOrAlpha, fog, vertex, fragment;
	} slots[] = {{0, 0, 0, 1, 1},           {0, 0, 1, 2, 2},           {0, 0, 2, 3, -2},
	             {GL_ADD, 1, 0, 13, -2},     {GL_MODULATE, 0, 1, 18, 34}, {GL_MODULATE, 1, 2, 23, -2},
	             {GL_REPLACE, 1, 2, 31, -2}, {0, 0x1000, 0, -2, 5},     {GL_ADD, 0x2000, 1, -2, 26},
	             {GL_REPLACE, 0x3000, 1, -2, 62}, {GL_DECAL, 0, 0, -1, -1}};
	for (const Slot &c : slots) {
		SCOPED_TRACE(c.mode);
		if (c.vertex != -2)
			EXPECT_EQ(probe_->vboVertexIndex(c.mode, c.enviroOrAlpha, c.fog), c.vertex);
		if (c.fragment != -2)
			EXPECT_EQ(probe_->vboFragmentIndex(c.mode, c.enviroOrAlpha, c.fog), c.fragment);
	}
	EXPECT_STREQ(probe_->vboVertexText(GL_MODULATE, 0, 0),
	             "!!ARBvp1.0 \nOPTION ARB_position_invariant; \nMOV result.texcoord[0], vertex.texcoord[0]; \n"
	             "MOV result.texcoord[1], vertex.texcoord[1]; \nMOV result.color, vertex.color; \nEND \n");
	const std::string enviro = probe_->vboVertexText(GL_REPLACE, 2, 1);
	EXPECT_NE(enviro.find("SGE st.w, st.y, 1.0; \nSUB st.z, st.y, eyeT.x; \n"), std::string::npos) << enviro;
	EXPECT_NE(enviro.find("MAD d, d, m, 0.5; \nMOV result.texcoord[1], d.yzwx; \nMOV result.color"), std::string::npos)
	    << enviro;
	EXPECT_EQ(enviro.find("texcoord[0]"), std::string::npos) << enviro;
	EXPECT_NE(std::string(probe_->vboVertexText(0, 1, 0)).find("SGE st.w, st.y, 0.0; \nMAD st.y, st.w, _30_32, _01_32; \n"),
	          std::string::npos);
	EXPECT_STREQ(probe_->vboFragmentText(GL_ADD, 0x2000, 1),
	             "!!ARBfp1.0 \nOPTION ARB_precision_hint_fastest; \nTEMP base; \nTEMP t; \n"
	             "TEX base, fragment.texcoord[0], texture[0], 2D; \nSGE t.x, base.a, 0.5; \nMOV t.x, -t.x; \nKIL t.x;\n "
	             "TEX t,    fragment.texcoord[1], texture[1], 2D; \nADD base, base, t; \n"
	             "MUL base, base, fragment.color; \nTEMP fog; \nTEX fog, fragment.texcoord[4], texture[2], 2D; \n"
	             "MUL fog, fog, program.local[0]; \nLRP_SAT result.color, fog.a, fog, base; \nEND \n");
	EXPECT_STREQ(probe_->vboFragmentText(GL_REPLACE, 0x1000, 0),
	             "!!ARBfp1.0 \nOPTION ARB_precision_hint_fastest; \nTEMP base; \n"
	             "TEX base, fragment.texcoord[1], texture[1], 2D; \nMUL result.color, base, fragment.color; \nEND \n");
	EXPECT_STREQ(probe_->vboFragmentText(0, 0, 2),
	             "!!ARBfp1.0 \nOPTION ARB_precision_hint_fastest; \nTEMP base; \n"
	             "TEX base, fragment.texcoord[4], texture[2], 2D; \nMUL result.color, base, program.local[0]; \nEND \n");
	EXPECT_TRUE(RENDERER_RAISES(probe_->vboFragmentText(GL_DECAL, 0, 0)));
	EXPECT_NE(rec.errorText.find("Invalid multitexture mode 2101"), std::string::npos) << rec.errorText;
}

TEST_F(GLFakeTest, TheProjectionsDepthTermsAndThePortalPlane) {
	LoadProbe();
	ASSERT_TRUE(TryRegister());
	Set({{"r_zNear", "4"}});
	static viewParams_t view;
	auto ndcZ = [](const float *m, const vec3_t eye) {
		const float z = m[2] * eye[0] + m[6] * eye[1] + m[10] * eye[2] + m[14];
		const float w = m[3] * eye[0] + m[7] * eye[1] + m[11] * eye[2] + m[15];
		return z / w;
	};
	memset(&view, 0, sizeof(view));
	float *m = view.projectionMatrix;
	m[0] = m[5] = 1;  // 90 degrees either way
	m[11] = -1;
	view.zFar = 2048;
	probe_->projectionZ(&view);
	EXPECT_FLOAT_EQ(m[10], -(2048.0f + 4) / (2048 - 4));
	EXPECT_FLOAT_EQ(m[14], -2 * 2048.0f * 4 / (2048 - 4));
	EXPECT_EQ(m[2], 0.0f);
	EXPECT_EQ(m[6], 0.0f);
	const vec3_t nearPoint = {0, 0, -4}, farPoint = {0, 0, -2048};
	EXPECT_NEAR(ndcZ(m, nearPoint), -1.0f, 1e-5f);
	EXPECT_NEAR(ndcZ(m, farPoint), 1.0f, 1e-4f);

	// A mirror at x = 100 seen from the origin along +x (eye x = -world y, y = z, z = -x).
	view.portalView = 2;
	VectorSet(view.orientation.axis[0], 1, 0, 0);
	VectorSet(view.orientation.axis[1], 0, 1, 0);
	VectorSet(view.orientation.axis[2], 0, 0, 1);
	VectorSet(view.portalPlane.normal, 1, 0, 0);
	view.portalPlane.dist = 100;
	probe_->projectionZ(&view);
	for (const auto &world : std::vector<std::array<float, 3>>{{100, 0, 0}, {100, 30, -20}, {100, -60, 45}}) {
		const vec3_t eye = {-world[1], world[2], -world[0]};
		EXPECT_NEAR(ndcZ(m, eye), -1.0f, 1e-3f) << world[1] << " " << world[2];
	}
	const vec3_t beyond = {0, 0, -500};
	EXPECT_GT(ndcZ(m, beyond), -1.0f);
	Restore();
}

// A fogged surface of an opaque shader gets the fog pass after its stage: the vertexes in
// the fog's colour over the fog image, blended by source alpha with depth EQUAL.
TEST_F(GLFakeTest, FoggedSurfacesGetTheFogPass) {
	WriteImage("gl/a.png", "--size 8x8 --solid 200,100,50");
	WriteScript("fog.shader", "gl/fog\n{\n\tfogparms ( 0.5 0.25 0 ) 256\n}\n"
	                          "gl/floor\n{\n\t{\n\t\tmap gl/a.png\n\t}\n}\n");
	const std::string maps = std::string(Cvar_VariableString("fs_homePath")) + "/base/maps";
	std::filesystem::create_directories(maps);
	const std::string command = "printf 'brush -256 -256 -16 256 256 0 shader=gl/floor fog=0\\n"
	                            "fog -256 -256 0 256 256 64 shader=gl/fog\\n' | python3 '" +
	                            std::string(LF_SOURCE_DIR) + "/tools/make_map.py' '" + maps + "/fog.bsp' -";
	ASSERT_EQ(system(command.c_str()), 0);
	LoadProbe();
	ASSERT_TRUE(TryRegister());
	ASSERT_FALSE(RENDERER_RAISES(re_->LoadWorld("maps/fog.bsp"))) << rec.errorText;
	const size_t from = FloorViewFrame();
	std::vector<std::vector<double>> blends;
	bool equalWhenFogged = false, lastEqual = false;
	for (size_t i = from; i < glfake::state.calls.size(); i++) {
		const glfake::Call &c = glfake::state.calls[i];
		if (c.name == "glDepthFunc")
			lastEqual = c.args[0] == GL_EQUAL;
		if (c.name == "glBlendFunc")
			blends.push_back(c.args);
		if (c.name == "glDrawElements" && !blends.empty() &&
		    blends.back() == std::vector<double>{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA})
			equalWhenFogged = lastEqual;
	}
	EXPECT_TRUE(equalWhenFogged) << "no fog pass drawn with depth EQUAL";
}

// The static world buffer through the recording GL: a floor brush's faces uploaded into a
// vertex buffer (its size a multiple of 32) and an index buffer, and the view of the floor
// drawn over the vertex buffer's arrays (r_showTris outlining its runs); a buffer name of 0
// or an upload error leaves the world streamed, with the error reported.
TEST_F(GLFakeTest, TheStaticWorldBufferUploadsOnceOrTheWorldStaysStreamed) {
	WriteImage("gl/a.png", "--size 8x8 --solid 200,100,50");
	WriteScript("vbo.shader", "gl/floor\n{\n\t{\n\t\tmap gl/a.png\n\t}\n}\n");
	const std::string maps = std::string(Cvar_VariableString("fs_homePath")) + "/base/maps";
	std::filesystem::create_directories(maps);
	// The raised grid tessellates into one item of more than 320 indexes: its run is drawn
	// straight from the index buffer (the short runs are the arena's, end to end).
	const std::string command = "printf 'brush -256 -256 -16 256 256 0 shader=gl/floor\\n"
	                            "grid 3 3 -128 -128 0 0 -128 0 128 -128 0 -128 0 0 0 0 96 128 0 0 -128 128 0 0 128 0 "
	                            "128 128 0 shader=gl/floor\\n' | python3 '" +
	                            std::string(LF_SOURCE_DIR) + "/tools/make_map.py' '" + maps + "/vbo.bsp' -";
	ASSERT_EQ(system(command.c_str()), 0);
	struct Case {
		bool names;
		int error;            // glGetError's answer after an upload
		const char *message;  // at level 6 or 7; null when the upload succeeds
	} cases[] = {{true, 0, nullptr},
	             {false, 0, "R_BuildWorldVBO: error 1282"},
	             {true, 0x505, "R_BuildWorldVBO: out of memory"},
	             {true, 0x501, "R_BuildWorldVBO: error 1281"}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.message ? c.message : "uploaded");
		glfake::Reset();
		glfake::state.bufferNames = c.names;
		rec.prints.clear();
		LoadProbe();
		ASSERT_TRUE(TryRegister()) << rec.errorText;
		glfake::state.bufferDataError = c.error;
		ASSERT_FALSE(RENDERER_RAISES(re_->LoadWorld("maps/vbo.bsp"))) << rec.errorText;
		EXPECT_TRUE(PrintedLine("...found 7 VBO surfaces (177 vertexes, 804 indexes)")) << Printed();
		std::vector<double> sizes;
		for (const glfake::Call &call : glfake::Calls("glBufferDataARB"))
			sizes.push_back(call.args[1]);
		if (!c.message) {
			ASSERT_EQ(sizes.size(), 2u);
			EXPECT_EQ((int)sizes[0] % 32, 0);
			EXPECT_GE(sizes[0], 177 * (32 + 12));
			EXPECT_EQ(sizes[1], 3232);  // 804 indexes of 4 bytes, to 32
		} else {
			EXPECT_TRUE(PrintedLine(c.message)) << Printed();
		}
		const size_t from = FloorViewFrame();
		int boundDraws = 0, draws = 0, longRuns = 0, redundantBinds = 0;
		bool bound = false, indexBound = false;
		std::map<double, double> lastBind;
		for (size_t i = from; i < glfake::state.calls.size(); i++) {
			const glfake::Call &call = glfake::state.calls[i];
			if (call.name == "glBindBufferARB") {
				(call.args[0] == GL_ARRAY_BUFFER_ARB ? bound : indexBound) = call.args[1] != 0;
				redundantBinds += lastBind.count(call.args[0]) && lastBind[call.args[0]] == call.args[1];
				lastBind[call.args[0]] = call.args[1];
			}
			if (call.name == "glDrawElements") {
				draws++;
				boundDraws += bound;
				longRuns += bound && indexBound && call.args[1] >= 320;
			}
		}
		EXPECT_GT(draws, 0);
		EXPECT_EQ(boundDraws > 0, !c.message) << "drawn from the vertex buffer";
		EXPECT_EQ(longRuns, c.message ? 0 : 1) << "the grid from the index buffer";
		EXPECT_FALSE(bound || indexBound) << "a buffer is left bound";
		EXPECT_EQ(redundantBinds, 0) << "the bindings are cached";
		// r_showTris outlines the buffer's runs too, in the index buffer's green.
		Force("r_showTris", "2");
		const size_t outlined = FloorViewFrame();
		Force("r_showTris", "0");
		bool green = false;
		for (size_t i = outlined; i < glfake::state.calls.size(); i++) {
			const glfake::Call &call = glfake::state.calls[i];
			green |= call.name == "glColor4f" && call.args == std::vector<double>{0.25, 1, 0.25, 1};
		}
		EXPECT_EQ(green, !c.message);
		re_->Shutdown(2);
		Hunk_Clear();
	}
}

// The static buffer's generated programs through the recording GL, over a floor of three
// parts: an alpha-tested environment-mapped stage in a fog volume and out of it, and a
// shader of two plain stages in the fog. Seen from above the fog and from inside it: the
// fogged environment stage is drawn in one pass through its environment-and-fog programs
// (the eye outside the fog takes the next vertex slot) with the fog image on unit 2, the
// unfogged one through its environment programs, both with normals and the eye as
// parameter 0 and without the fixed alpha test; the two-stage shader's stages have no
// program and a fog-only pass follows them. A rejected program text keeps the shaders that
// need it streamed and leaves the library's own program set alone.
TEST_F(GLFakeTest, TheStaticBufferDrawsItsStagesThroughTheGeneratedPrograms) {
	WriteImage("gl/a.png", "--size 8x8 --solid 200,100,50,255");
	WriteScript("vbop.shader", "gl/fog\n{\n\tfogparms ( 0.5 0.25 0 ) 256\n}\n"
	                           "gl/env\n{\n\t{\n\t\tmap gl/a.png\n\t\ttcGen environment\n\t\talphaFunc GE128\n\t}\n}\n"
	                           "gl/two\n{\n\t{\n\t\tmap gl/a.png\n\t}\n\t{\n\t\tmap gl/a.png\n\t\tblendfunc blend\n"
	                           "\t\trgbGen vertex\n\t}\n}\n");
	const std::string maps = std::string(Cvar_VariableString("fs_homePath")) + "/base/maps";
	std::filesystem::create_directories(maps);
	const std::string command = "printf 'brush -48 0 -16 0 48 0 shader=gl/env fog=0\\n"
	                            "brush -48 -48 -16 0 0 0 shader=gl/env\\n"
	                            "brush 0 -48 -16 48 48 0 shader=gl/two fog=0\\n"
	                            "fog -256 -256 0 256 256 64 shader=gl/fog\\n' | python3 '" +
	                            std::string(LF_SOURCE_DIR) + "/tools/make_map.py' '" + maps + "/vbop.bsp' -";
	ASSERT_EQ(system(command.c_str()), 0);
	// One frame looking down from a height; the draws made from the vertex buffer, each
	// with the state it was made in (parameters: set since the draw before).
	struct Draw {
		std::string vp, fp;  // the enabled programs' texts ("" none)
		bool alphaTest, normals;
		unsigned unit2;      // the texture bound on unit 2
		std::vector<double> blend, eyeParm;
		bool depthEqual;
		int vertexParms, fragmentParms;  // local parameters set since the previous draw
	};
	auto frame = [&](float height) {
		const size_t from = FloorViewFrame(height);
		std::vector<Draw> draws;
		std::set<double> enabled, clientArrays;
		std::map<double, double> program, unitTexture;
		double unit = 0;
		bool vertexBound = false;
		Draw now = {};
		// The state cache skips calls: the state is followed from the first call on.
		for (size_t i = 0; i < glfake::state.calls.size(); i++) {
			const glfake::Call &c = glfake::state.calls[i];
			const std::vector<double> &a = c.args;
			if (c.name == "glEnable")
				enabled.insert(a[0]);
			else if (c.name == "glDisable")
				enabled.erase(a[0]);
			else if (c.name == "glEnableClientState")
				clientArrays.insert(a[0]);
			else if (c.name == "glDisableClientState")
				clientArrays.erase(a[0]);
			else if (c.name == "glBindProgramARB")
				program[a[0]] = a[1];
			else if (c.name == "glActiveTextureARB")
				unit = a[0] - GL_TEXTURE0_ARB;
			else if (c.name == "glBindTexture")
				unitTexture[unit] = a[1];
			else if (c.name == "glBlendFunc")
				now.blend = a;
			else if (c.name == "glDepthFunc")
				now.depthEqual = a[0] == GL_EQUAL;
			else if (c.name == "glBindBufferARB" && a[0] == GL_ARRAY_BUFFER_ARB)
				vertexBound = a[1] != 0;
			else if (c.name == "glProgramLocalParameter4fARB" || c.name == "glProgramLocalParameter4fvARB") {
				(a[0] == GL_VERTEX_PROGRAM_ARB ? now.vertexParms : now.fragmentParms)++;
				if (a[0] == GL_VERTEX_PROGRAM_ARB && a[1] == 0)
					now.eyeParm.assign(a.begin() + 2, a.end());
			} else if (c.name == "glDrawElements" && vertexBound && i >= from) {
				auto text = [&](GLenum target) {
					return enabled.count(target) ? glfake::state.programTexts[(unsigned)program[target]] : std::string();
				};
				now.vp = text(GL_VERTEX_PROGRAM_ARB);
				now.fp = text(GL_FRAGMENT_PROGRAM_ARB);
				now.alphaTest = enabled.count(GL_ALPHA_TEST);
				now.normals = clientArrays.count(GL_NORMAL_ARRAY);
				now.unit2 = (unsigned)unitTexture[2];
				draws.push_back(now);
				now.vertexParms = now.fragmentParms = 0;
				now.eyeParm.clear();
			}
		}
		return draws;
	};
	auto has = [](const std::string &text, const char *piece) { return text.find(piece) != std::string::npos; };
	const char *outside = "SUB st.z, st.y, eyeT.x; \n", *inside = "SGE st.w, st.y, 0.0; \n";

	enum { COMPILED, REJECTED, NO_PROGRAMS };
	for (const int mode : {COMPILED, REJECTED, NO_PROGRAMS}) {
		SCOPED_TRACE(mode == COMPILED ? "programs compiled" : mode == REJECTED ? "environment programs rejected" : "no programs");
		const bool reject = mode == REJECTED;
		glfake::Reset();
		glfake::state.bufferNames = true;
		if (mode == NO_PROGRAMS)
			glfake::state.missing = {"glProgramStringARB"};
		rec.prints.clear();
		LoadProbe();
		ASSERT_TRUE(TryRegister()) << rec.errorText;
		auto deletes = [](int n) {
			int count = 0;
			for (const glfake::Call &c : glfake::Calls("glDeleteProgramsARB"))
				count += c.args[0] == n;
			return count;
		};
		glfake::state.rejectProgram = reject ? "d.yzwx" : "";
		ASSERT_FALSE(RENDERER_RAISES(re_->LoadWorld("maps/vbop.bsp"))) << rec.errorText;
		EXPECT_EQ(deletes(20), 0) << "the library's own set stays";
		EXPECT_EQ(deletes(1), reject ? 2 : 0) << "the rejected programs' names";
		if (mode == NO_PROGRAMS) {
			// Only the plain shader is static, and its fogged batch needs the fog-only pass.
			EXPECT_TRUE(PrintedLine("...found 6 VBO surfaces")) << Printed();
			EXPECT_TRUE(frame(100).empty()) << "a fogged batch drawn from the buffer";
			re_->Shutdown(2);
			Hunk_Clear();
			continue;
		}
		if (reject) {
			// The environment shader is streamed; the plain one keeps its fog-only pass.
			EXPECT_TRUE(PrintedLine("VP Compile Error(0,0): ")) << Printed();
			EXPECT_TRUE(PrintedLine("...found 6 VBO surfaces")) << Printed();
			for (const Draw &d : frame(100)) {
				EXPECT_FALSE(has(d.vp, "d.yzwx"));
				EXPECT_FALSE(d.normals);
			}
			re_->Shutdown(2);
			Hunk_Clear();
			continue;
		}
		EXPECT_TRUE(PrintedLine("...found 18 VBO surfaces")) << Printed();
		EXPECT_EQ(glfake::Count("glProgramStringARB"), 20 + 5 + 3) << "each slot compiled once";

		for (const float height : {100.0f, 32.0f}) {
			SCOPED_TRACE(height > 64 ? "eye above the fog" : "eye in the fog");
			const std::vector<Draw> draws = frame(height);
			int fogged = 0, unfogged = 0, plain = 0, fogOnly = 0;
			for (const Draw &d : draws) {
				if (has(d.vp, "d.yzwx") && has(d.vp, "fogDistanceVector")) {
					fogged++;
					EXPECT_TRUE(has(d.vp, height > 64 ? outside : inside)) << d.vp;
					EXPECT_TRUE(has(d.fp, "KIL t.x") && has(d.fp, "LRP_SAT")) << d.fp;
					EXPECT_NE(d.unit2, 0u) << "the fog image on unit 2";
					EXPECT_GE(d.vertexParms, 3);
					EXPECT_EQ(d.fragmentParms, 1);
				} else if (has(d.vp, "d.yzwx")) {
					unfogged++;
					EXPECT_TRUE(has(d.fp, "KIL t.x") && !has(d.fp, "LRP_SAT")) << d.fp;
				} else if (has(d.fp, "texture[2], 2D; \nMUL result.color, base, program.local[0]")) {
					fogOnly++;
					EXPECT_TRUE(has(d.vp, height > 64 ? outside : inside)) << d.vp;
					EXPECT_EQ(d.blend, std::vector<double>({GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
					EXPECT_TRUE(d.depthEqual);
					EXPECT_FALSE(d.normals);
				} else {
					plain++;
					EXPECT_EQ(d.vp + d.fp, "") << "a plain stage has no program";
				}
				if (has(d.vp, "d.yzwx")) {
					EXPECT_TRUE(d.normals);
					EXPECT_FALSE(d.alphaTest) << "the program tests alpha";
					EXPECT_EQ(d.eyeParm, std::vector<double>({0, 0, height, 0}));
				}
			}
			EXPECT_EQ(fogged, 1);
			EXPECT_EQ(unfogged, 1);
			EXPECT_EQ(plain, 2);
			EXPECT_EQ(fogOnly, 1);
		}
		re_->Shutdown(2);
		Hunk_Clear();
		EXPECT_EQ(deletes(1), 8) << "each program of the buffer";
		EXPECT_EQ(deletes(20), 1) << "and the library's set";
	}
}

// An error the driver still holds when start-up is done is reported as a warning.
TEST_F(GLFakeTest, AnErrorLeftAfterStartUpIsReported) {
	LoadProbe();
	ASSERT_TRUE(TryRegister());
	EXPECT_FALSE(PrintedLine("glGetError()"));
	const int queries = glfake::Count("glGetError");
	ASSERT_GT(queries, 0);
	re_->Shutdown(2);
	Hunk_Clear();
	// The same start-up again, with an error at its last query.
	glfake::Reset();
	glfake::state.errors.assign((size_t)queries - 1, 0);
	glfake::state.errors.push_back(0x502);
	rec.prints.clear();
	ASSERT_TRUE(TryRegister()) << rec.errorText;
	EXPECT_TRUE(std::any_of(rec.prints.begin(), rec.prints.end(),
	                        [](const Print &p) { return p.level == 6 && p.text == "glGetError() = 0x502\n"; }))
	    << Printed();
	EXPECT_LT(Printed().find("glGetError() = 0x502"), Printed().find("----- finished R_Init -----"));
}

// Pixel reads: the rows come at the stride of the driver's pack alignment with that tail
// reported, the pixels at a 16-byte boundary after the header room, and the block holds
// every row at the larger of the pack and line alignments (the fake writes each row's
// bytes at its stride; the test writes the re-padded extent).
TEST_F(GLFakeTest, PixelReadsFollowThePackAlignment) {
	LoadProbe();
	ASSERT_TRUE(TryRegister()) << rec.errorText;
	struct Case {
		int width, pack, lineAlign;
		int tail;
	};
	const Case cases[] = {{1, 1, 1, 0},  {1, 4, 0, 1},  {1, 8, 1, 5},  {3, 1, 4, 0},    {3, 4, 1, 3},
	                      {3, 8, 16, 7}, {320, 1, 8, 0}, {320, 4, 1, 0}, {320, 8, 0, 0}};
	for (const Case &c : cases) {
		SCOPED_TRACE("width " + std::to_string(c.width) + " pack " + std::to_string(c.pack) + " line " +
		             std::to_string(c.lineAlign));
		glfake::state.integers[GL_PACK_ALIGNMENT] = c.pack;
		const size_t calls = glfake::state.calls.size();
		for (const size_t header : {(size_t)0, (size_t)18, (size_t)54}) {
			size_t offset = header;
			int padding = -1;
			const int height = 3;
			unsigned char *block = probe_->readPixels(c.width, height, &offset, &padding, c.lineAlign);
			ASSERT_TRUE(block);
			EXPECT_EQ(padding, c.tail);
			EXPECT_GE(offset, header);
			EXPECT_LT(offset, header + 16);
			EXPECT_EQ((uintptr_t)(block + offset) % 16, 0u);
			const size_t stride = (size_t)c.width * 3 + (size_t)c.tail;
			for (int r = 0; r < height; r++)
				EXPECT_EQ(block[offset + r * stride], r + 1) << "row " << r;
			const size_t align = (size_t)std::max(c.pack, c.lineAlign);
			memset(block + offset, 0, height * (((size_t)c.width * 3 + align - 1) / align * align));
			ri_.Hunk_FreeTempMemory(block);
		}
		const std::vector<std::string> names = glfake::Names(calls);
		EXPECT_EQ(std::count(names.begin(), names.end(), "glReadPixels"), 3);
	}
	const glfake::Call read = glfake::Calls("glReadPixels").back();
	EXPECT_EQ(read.args, (std::vector<double>{0, 0, 320, 3, GL_RGB, GL_UNSIGNED_BYTE}));
}

// The flare pool: 256 records (a 257th flare in a view is not registered), one 1 x 1 depth
// read per flare and view at its window pixel, a flare freed once it was not added for two
// frames or when its fade reaches 0 hidden, and none registered behind the eye or outside
// the viewport. The point (0, 0, -10) gives the window centre and a depth threshold of 0.85.
TEST_F(GLFakeTest, FlarePoolTestsAndReleases) {
	LoadProbe();
	ASSERT_TRUE(TryRegister()) << rec.errorText;
	static char surfaces[MAX_FLARES + 1];
	int active = 0, free = 0;
	struct Case {
		const char *what;
		int flares;          // surfaces added in frame 1
		float depth;         // what the depth reads answer
		std::vector<int> addedIn;  // later frames (2, 3, ...) that add the flares again
		std::vector<int> activeAfter;  // active records after frames 1, 2, 3
	};
	const Case cases[] = {
	    {"the pool's room", MAX_FLARES + 1, 1.0f, {2, 3}, {MAX_FLARES, MAX_FLARES, MAX_FLARES}},
	    {"not added for two frames", 1, 1.0f, {}, {1, 1, 0}},
	    {"added again after a gap", 1, 1.0f, {3}, {1, 1, 1}},
	    {"hidden: faded to nothing", 3, 0.8f, {2, 3}, {0, 0, 0}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		re_->Shutdown(0);
		ASSERT_TRUE(TryRegister()) << rec.errorText;
		probe_->flareCounts(&active, &free);
		ASSERT_EQ(free, MAX_FLARES);
		glfake::state.depth = c.depth;
		for (int frame = 1; frame <= 3; frame++) {
			probe_->flareView(frame, 1000 + 20 * frame);
			const bool add = frame == 1 || std::count(c.addedIn.begin(), c.addedIn.end(), frame);
			for (int i = 0; add && i < c.flares; i++)
				probe_->addFlare(&surfaces[i], 0, 0, -10);
			const int reads = glfake::Count("glReadPixels");
			probe_->flareCounts(&active, &free);
			const int tested = active;
			probe_->renderFlares();
			probe_->flareCounts(&active, &free);
			EXPECT_EQ(active, c.activeAfter[frame - 1]) << "frame " << frame;
			EXPECT_EQ(active + free, MAX_FLARES);
			if (frame == 1) {
				EXPECT_EQ(glfake::Count("glReadPixels") - reads, tested);
				const glfake::Call read = glfake::Calls("glReadPixels").back();
				EXPECT_EQ(read.args, (std::vector<double>{160, 120, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT}));
			}
		}
	}
	// Behind the eye, outside the viewport, beside it at the edge: none registered.
	re_->Shutdown(0);
	ASSERT_TRUE(TryRegister()) << rec.errorText;
	probe_->flareView(1, 1000);
	for (const std::array<float, 3> p : {std::array<float, 3>{0, 0, 10}, {20, 0, -10}, {0, -11, -10}, {10, 0, -10}})
		probe_->addFlare(&surfaces[0], p[0], p[1], p[2]);
	probe_->flareCounts(&active, &free);
	EXPECT_EQ(active, 0);
}

// The shadow batch's passes on the recording GL: colour writes saved and off, the stencil
// always passing with reference 1, one draw counting up and one counting down with the
// other faces culled (swapped in a mirror), the colour mask put back as it was; after the
// view (cg_shadows 2) the darkening quad over the pixels left non-zero, multiplying by
// grey 0.6, then the stencil test off. Fewer than 4 stencil bits draw nothing.
TEST_F(GLFakeTest, TheShadowPassesCountIntoTheStencilAndDarkenWhatIsLeft) {
	LoadProbe();
	ASSERT_TRUE(TryRegister()) << rec.errorText;
	// A tetrahedron over the floor, lit from above: its silhouette makes a volume.
	const float xyz[4][3] = {{0, 0, 10}, {10, 0, 0}, {0, 10, 0}, {-10, -10, 0}};
	const uint32_t indexes[12] = {0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2};
	const float light[3] = {0.2f, 0.1f, 1.0f};
	// Lit from above, the base's three edges are the silhouette: 3 quads of 6 indexes.
	const std::vector<std::string> volume = {
	    "glBlendFunc 1 0", "glColor4f 0.2 0.2 0.2 1", "glGetBooleanv 3107", "glColorMask 0 0 0 0", "glEnable 2960",
	    "glStencilFunc 519 1 255", "glCullFace 1028", "glStencilOp 7680 7680 7682", "glDrawElements 4 18 5125 0",
	    "glCullFace 1029", "glStencilOp 7680 7680 7683", "glDrawElements 4 18 5125 0", "glColorMask 1 1 1 1"};
	// The stencil test is still on from the volume: the darkening's enable stops at the
	// library's state filter.
	const std::vector<std::string> darkening = {"glStencilFunc 517 0 255", "glColor4f 0.6 0.6 0.6 1",
	                                            "glBlendFunc 774 0", "glDrawArrays 5 0 4", "glColor4f 1 1 1 1",
	                                            "glDisable 2960"};
	struct Case {
		const char *what;
		int stencilBits, mirror;
		const char *shadows;
		bool volume, darkening;
	} cases[] = {{"cg_shadows 2", 8, 0, "2", true, true},
	             {"in a mirror", 8, 1, "2", true, true},
	             {"cg_shadows 1", 8, 0, "1", true, false},
	             {"3 stencil bits", 3, 0, "2", false, false}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Set({{"cg_shadows", c.shadows}});
		probe_->state(GLS_DEPTHMASK_TRUE);
		// The face the volume's first pass culls is not the one set last, so that pass's
		// glCullFace reaches the driver whatever the case before left.
		probe_->cull(CT_BACK_SIDED, c.mirror);
		probe_->cull(CT_TWO_SIDED, 0);
		const size_t from = glfake::state.calls.size();
		int counts[2];
		probe_->shadowBatch(xyz, 4, indexes, 12, light, light, c.stencilBits, c.mirror, counts);
		std::vector<std::string> seen;
		static const std::set<std::string> names = {"glColor4f", "glGetBooleanv", "glColorMask", "glStencilFunc",
		                                            "glStencilOp", "glCullFace", "glDrawElements", "glDrawArrays",
		                                            "glBlendFunc"};
		for (size_t i = from; i < glfake::state.calls.size(); i++) {
			const glfake::Call &call = glfake::state.calls[i];
			const bool stencil = (call.name == "glEnable" || call.name == "glDisable") && call.args[0] == GL_STENCIL_TEST;
			if (!stencil && !names.count(call.name))
				continue;
			std::ostringstream line;
			line << call.name;
			for (double a : call.args)
				line << ' ' << (float)a;
			seen.push_back(line.str());
		}
		std::vector<std::string> expected;
		if (c.volume)
			expected = volume;
		if (c.mirror)
			std::swap(expected[6], expected[9]);
		if (c.darkening)
			expected.insert(expected.end(), darkening.begin(), darkening.end());
		EXPECT_EQ(seen, expected);
		Restore();
	}
}

// The sky and the sun at the far end of the depth range: from 0.999 only on the software
// driver whose renderer and version strings are "GDI Generic" and "1.1.0" (in any case),
// else from 1; with r_drawSun the sun's quad drawn after the sky in the same range.
TEST_F(GLFakeTest, TheSkyAndTheSunAtTheFarEndOfTheDepthRange) {
	WriteScript("sky.shader", "gl/sky\n{\n\tsurfaceparm sky\n\tskyparms - 128 -\n\t{\n\t\tmap $whiteimage\n\t}\n}\n"
	                          "sun\n{\n\t{\n\t\tmap $whiteimage\n\t\tblendfunc add\n\t}\n}\n");
	const std::string maps = std::string(Cvar_VariableString("fs_homePath")) + "/base/maps";
	std::filesystem::create_directories(maps);
	const std::string command = "printf 'brush -256 -256 -16 256 256 0 shader=gl/sky\\n' | python3 '" +
	                            std::string(LF_SOURCE_DIR) + "/tools/make_map.py' '" + maps + "/sky.bsp' -";
	ASSERT_EQ(system(command.c_str()), 0);
	struct Case {
		const char *renderer, *version, *drawSun;
		float minDepth;
	} cases[] = {{"GDI Generic\n", "1.1.0", "1", 0.999f},
	             {"gdi generic", "1.1.0", "0", 0.999f},
	             {"GDI Generic", "1.1", "1", 1.0f},
	             {"Lumenforge soft", "1.1.0", "1", 1.0f}};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.renderer) + " / " + c.version + " r_drawSun " + c.drawSun);
		glfake::Reset();
		glfake::state.renderer = c.renderer;
		glfake::state.version = c.version;
		LoadProbe();
		Set({{"r_drawSun", c.drawSun}});
		ASSERT_TRUE(TryRegister()) << rec.errorText;
		ASSERT_FALSE(RENDERER_RAISES(re_->LoadWorld("maps/sky.bsp"))) << rec.errorText;
		const size_t from = FloorViewFrame();
		// The far ranges opened, and the draws made inside each.
		std::vector<int> drawsInRange;
		bool open = false;
		for (size_t i = from; i < glfake::state.calls.size(); i++) {
			const glfake::Call &call = glfake::state.calls[i];
			if (call.name == "glDepthRange") {
				open = call.args[0] != 0;
				if (open) {
					EXPECT_EQ((float)call.args[0], c.minDepth);
					EXPECT_EQ(call.args[1], 1);
					drawsInRange.push_back(0);
				}
			} else if (open && (call.name == "glDrawElements" || call.name == "glDrawArrays")) {
				drawsInRange.back()++;
			}
		}
		EXPECT_FALSE(open);
		ASSERT_EQ(drawsInRange.size(), *c.drawSun == '1' ? 2u : 1u) << "the sky's range, then the sun's";
		if (*c.drawSun == '1')
			EXPECT_GT(drawsInRange[1], 0) << "the sun's quad";
		Restore();
		re_->Shutdown(2);
		Hunk_Clear();
	}
}

// A map's lightmaps reach their atlas tile by tile through sub-image uploads, on texture
// unit 1 (multitexture is usable), the atlas itself made empty at its power-of-two size.
TEST_F(GLFakeTest, LightmapTilesFillTheirAtlas) {
	const std::string maps = std::string(Cvar_VariableString("fs_homePath")) + "/base/maps";
	std::filesystem::create_directories(maps);
	const std::string command = "printf 'brush -64 -64 -16 64 64 0 lightmap=solid:255:0:0\\n"
	                            "brush -64 -64 64 64 64 80 lightmap=checker\\n"
	                            "brush 96 -64 -16 128 64 80 lightmap=gradient\\n' | python3 '" +
	                            std::string(LF_SOURCE_DIR) + "/tools/make_map.py' '" + maps + "/lm.bsp' -";
	ASSERT_EQ(system(command.c_str()), 0);
	Force("r_mergeLightmaps", "1");
	Force("r_vertexLight", "0");
	LoadProbe();
	ASSERT_TRUE(TryRegister());
	const size_t from = glfake::state.calls.size();
	ASSERT_FALSE(RENDERER_RAISES(re_->LoadWorld("maps/lm.bsp"))) << rec.errorText;
	int atlases = 0;
	std::vector<std::vector<double>> tiles;
	bool onUnit1 = false;
	for (size_t i = from; i < glfake::state.calls.size(); i++) {
		const glfake::Call &c = glfake::state.calls[i];
		if (c.name == "glActiveTextureARB" && c.args[0] == GL_TEXTURE1_ARB)
			onUnit1 = true;
		if (c.name == "glTexImage2D" && c.args[2] == GL_RGB && c.args[3] >= 132) {
			atlases++;
			EXPECT_TRUE(onUnit1);
		}
		if (c.name == "glTexSubImage2D")
			tiles.push_back({c.args[1], c.args[2], c.args[3], c.args[4], c.args[5]});
	}
	EXPECT_EQ(atlases, 1);
	// The atlas's texture name is reported once it is filled.
	double atlasTexture = -1, bound = -1;
	for (size_t i = from; i < glfake::state.calls.size() && atlasTexture < 0; i++) {
		const glfake::Call &c = glfake::state.calls[i];
		if (c.name == "glBindTexture")
			bound = c.args[1];
		if (c.name == "glTexImage2D" && c.args[2] == GL_RGB && c.args[3] >= 132)
			atlasTexture = bound;
	}
	const std::string report = "lightmaps[0]=" + std::to_string((int)atlasTexture) + "\n";
	EXPECT_TRUE(std::any_of(rec.prints.begin(), rec.prints.end(),
	                        [&](const Print &p) { return p.level == 5 && p.text == report; }))
	    << report << Printed();
	ASSERT_EQ(tiles.size(), 3u);
	for (const auto &t : tiles) {
		EXPECT_EQ(t[0], 0);  // level 0
		EXPECT_EQ(t[3], 132);
		EXPECT_EQ(t[4], 132);
	}
	EXPECT_NE(tiles[0], tiles[1]);
	EXPECT_NE(tiles[1], tiles[2]);
}

// With r_noBind drawing binds the dynamic-light image in place of every other, but an
// upload still reaches the texture it was made for.
TEST_F(GLFakeTest, UploadsReachTheirOwnTextureUnderNoBind) {
	LoadProbe();
	ASSERT_TRUE(TryRegister());
	WriteImage("gl/nobind.png", "--size 8x8 --solid 1,2,3");
	Force("r_noBind", "1");
	auto boundAtUpload = [](size_t from, const char *upload) {
		double bound = -1;
		for (size_t i = from; i < glfake::state.calls.size(); i++) {
			const glfake::Call &c = glfake::state.calls[i];
			if (c.name == "glBindTexture")
				bound = c.args[1];
			if (c.name == upload)
				return bound;
		}
		return -2.0;
	};
	size_t from = glfake::state.calls.size();
	re_->RegisterShaderNoMip("gl/nobind");
	EXPECT_EQ(boundAtUpload(from, "glTexImage2D"), glfake::state.nextTexture - 1);
	static byte pixels[16 * 16 * 4];
	from = glfake::state.calls.size();
	re_->UploadCinematic(0, 0, 16, 16, pixels, 2, true);
	const double scratch = glfake::state.nextTexture - 1;
	EXPECT_EQ(boundAtUpload(from, "glTexImage2D"), scratch);
	from = glfake::state.calls.size();
	re_->DrawStretchPic(0, 0, 10, 10, 0, 0, 1, 1, re_->RegisterShader("*white"));
	Frame();  // the dynamic-light image bound in between
	re_->UploadCinematic(0, 0, 16, 16, pixels, 2, true);
	EXPECT_EQ(boundAtUpload(from, "glTexSubImage2D"), scratch);
	Force("r_noBind", "0");
}

// The default image: a "#rgb" or "#rrggbb" colour of r_defaultImageSize, an image file, or
// the style's pattern; anything else falls back to the style.
TEST_F(GLFakeTest, TheDefaultImageFromItsSettings) {
	struct Case {
		const char *value;
		const char *size;
		const char *style;
		int width, format;
		std::vector<double> firstTexel;
	};
	const Case cases[] = {
	    {"#0f0", "16", "0", 16, GL_RGB, {0, 255, 0, 255}},
	    {"#FF8000", "32", "0", 32, GL_RGB, {255, 128, 0, 255}},
	    {"#0f", "16", "0", 16, GL_RGB, {255, 255, 255, 255}},  // not a colour: style 0's white border
	    {"", "16", "1", 16, GL_RGB, {32, 32, 32, 32}},  // the styles carry the lightmap flag: RGB
	    {"", "16", "2", 16, GL_RGB, {0, 0, 0, 255}},
	};
	Force("r_gamma", "1");
	Force("r_intensity", "1");
	LoadProbe();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.value);
		Set({{"r_defaultImage", c.value}, {"r_defaultImageSize", c.size}, {"r_defaultImageStyle", c.style}});
		const size_t from = glfake::state.calls.size();
		ASSERT_TRUE(TryRegister());
		const glfake::Call *first = nullptr;
		for (size_t i = from; i < glfake::state.calls.size() && !first; i++) {
			if (glfake::state.calls[i].name == "glTexImage2D")
				first = &glfake::state.calls[i];
		}
		ASSERT_TRUE(first);
		EXPECT_EQ(first->args[3], c.width);
		EXPECT_EQ(first->args[2], c.format);
		EXPECT_EQ(std::vector<double>(first->args.end() - 4, first->args.end()), c.firstTexel);
		re_->Shutdown(0);
		Hunk_Clear();
		Restore();
	}
}

}  // namespace
}  // namespace rtest
