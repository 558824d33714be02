// The OpenGL library over the recording OpenGL (gl_fake.h), bound as the tests' probe
// library (the same objects with entries into the back end): start-up against drivers
// with missing functions and other extension strings, the limits it keeps, the state
// cache's calls, the frame's buffer, mask and clear records, texture uploads with their
// sizes and formats, cinematic frames and shutdown.
#include <dlfcn.h>

#include <filesystem>
#include <map>

#include "gl_fake.h"
#include "glprobe/gl_probe.h"
#include "renderer_fixture.h"
#include "renderer/opengl/tr_gl.h"

namespace rtest {
namespace {

class GLFakeTest : public RendererTest {
protected:
	void SetUp() override {
		RendererTest::SetUp();
		glfake::Reset();
		glfake::FillWindow(&ri_);
		Force("r_ignoreGLErrors", "0");
		Force("r_ext_compressed_textures", "0");
		Force("r_picMip", "0");
		Force("r_anaglyphMode", "0");
		Force("r_fastSky", "0");
		Force("r_drawBuffer", "GL_BACK");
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
		for (const auto &[name, value] : c.cvars)
			Force(name, value);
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
		for (const auto &[name, value] : c.cvars)
			Force(name, Cvar_FindVar(name)->resetString);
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
		const char *multitexture;
		const char *extensions;
		int keptSize, keptUnits, clamp;
	};
	const Case cases[] = {
	    {"2.1 Mesa 22.3.6", 21, 16384, 32, 32, "1", "*", 2048, 8, GL_CLAMP_TO_EDGE},
	    {"4.6.0 NVIDIA 550.54", 46, 0, 16, 8, "1", "*", 0, 8, GL_CLAMP_TO_EDGE},
	    {"1.3", 13, 1024, 32, 32, "0", "", 1024, 8, GL_CLAMP},          // units follow the queries even so
	    {"3.0", 30, 4096, -1, -1, "1", "*", 2048, 4, GL_CLAMP_TO_EDGE},  // the multitexture count stays
	};
	LoadProbe();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.version);
		glfake::Reset();
		glfake::state.version = c.version;
		glfake::state.extensions = strcmp(c.extensions, "*") ? c.extensions : glfake::AllExtensions();
		glfake::state.integers[GL_MAX_TEXTURE_SIZE] = c.maxSize;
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
	for (const auto &[bits, text] : bad) {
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

}  // namespace
}  // namespace rtest
