// gl_fake.cpp: the recording OpenGL of gl_fake.h; each stand-in is one template instance per
// entry of the library's tables, so a name resolves to a function of its exact signature.
#include "gl_fake.h"

#include <cstring>
#include <type_traits>

#include "gl_entries.h"
#include "renderer/opengl/tr_gl.h"

namespace glfake {

// Answers the renderer's OpenGL and window calls from memory, with no driver behind them.
// FillWindow puts GetProcAddress and the window callbacks into the import table; a name looked up
// there gives a hand-written fake where the answer matters, and otherwise a Stub that only
// records. The fakes take their answers from this one object and log into it, and Calls, Count and
// Names read the log back. The bound programs, the refusal flag and the pending error live outside
// it, so a clean start needs Reset, not just a fresh State.
State state;

namespace {

void Record(const char *name, std::vector<double> args) {
	// Turning recording off stops only the log: names are still handed out, errors still used up
	// and program texts still kept.
	if (state.record)
		state.calls.push_back({name, std::move(args)});
}

// Records the call; answers 0 of the return type.
template <typename F, const char *Name>
struct Stub;
// Takes the function pointer type apart so that Call gets the entry's own parameters and return
// type. With the name as a template argument, two entries of the same type still become separate
// functions that log under their own names.
template <typename R, typename... A, const char *Name>
struct Stub<R (*)(A...), Name> {
	static R Call(A... a) {
		Record(Name, {glentries::ToDouble(a)...});
		if constexpr (!std::is_void_v<R>)
			return R{};
	}
};

const GLubyte *FakeGetString(GLenum name) {
	Record("glGetString", {(double)name});
	const std::string *text = nullptr;
	switch (name) {
	case GL_VENDOR: text = &state.vendor; break;
	case GL_RENDERER: text = &state.renderer; break;
	case GL_VERSION: text = &state.version; break;
	case GL_EXTENSIONS:
		if (state.nullExtensions)
			return nullptr;
		text = &state.extensions;
		break;
	default: return nullptr;
	}
	// Points into the string held by state, so it goes stale once that string is changed or Reset
	// runs.
	return (const GLubyte *)text->c_str();
}

bool rejectedProgram;  // the last program text loaded was refused
std::map<GLenum, GLuint> boundPrograms;

void FakeBindProgram(GLenum target, GLuint name) {
	Record("glBindProgramARB", {(double)target, (double)name});
	// Kept per target, so that a vertex and a fragment program can be bound at once and each
	// upload is filed under the right name.
	boundPrograms[target] = name;
}

void FakeProgramString(GLenum target, GLenum format, GLsizei len, const void *text) {
	Record("glProgramStringARB", {(double)target, (double)format, (double)len, 0});
	// Built from the given length, because the text need not end in a zero byte.
	const std::string program((const char *)text, (size_t)len);
	// A target with nothing bound yields name 0 here, and a second upload to the same name
	// replaces the first text.
	state.programTexts[boundPrograms[target]] = program;
	// The empty check comes first because an empty string is found in every text, which would
	// refuse every program.
	rejectedProgram = !state.rejectProgram.empty() && program.find(state.rejectProgram) != std::string::npos;
}

void FakeGetIntegerv(GLenum name, GLint *value) {
	Record("glGetIntegerv", {(double)name});
	// A refusal is reported once, as an error at position 0. Later queries fall through to the
	// integers table, where Reset puts -1, the value for no error.
	if (name == GL_PROGRAM_ERROR_POSITION_ARB && rejectedProgram) {
		rejectedProgram = false;
		*value = 0;
		return;
	}
	// The table wins for the two unit queries as well; the caller's preset survives only if their
	// entries, which Reset adds, are taken out again.
	auto it = state.integers.find((int)name);
	if (it != state.integers.end())
		*value = it->second;
	else if (name != GL_MAX_TEXTURE_IMAGE_UNITS && name != GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS)
		*value = 0;  // the two unit queries keep what the caller preset
}

// The colour write mask answers all channels on (a value of one for any other name).
void FakeGetBooleanv(GLenum name, GLboolean *value) {
	Record("glGetBooleanv", {(double)name});
	for (int i = 0; i < (name == GL_COLOR_WRITEMASK ? 4 : 1); i++)
		value[i] = GL_TRUE;
}

int pendingError;  // from storageErrors

void FakeRenderbufferStorageMultisample(GLenum target, GLsizei samples, GLenum internal, GLsizei width,
                                        GLsizei height) {
	Record("glRenderbufferStorageMultisample",
	       {(double)target, (double)samples, (double)internal, (double)width, (double)height});
	// Keyed by sample count, and an entry is used up by the call that hits it. With an error
	// listed for 8 samples, the first call with 8 leaves it for glGetError, and a retry with 8
	// raises nothing new.
	auto it = state.storageErrors.find(samples);
	if (it != state.storageErrors.end()) {
		pendingError = it->second;
		state.storageErrors.erase(it);
	}
}

void FakeGenFramebuffers(GLsizei n, GLuint *names) {
	Record("glGenFramebuffers", {(double)n});
	// Framebuffers, renderbuffers, textures and buffers draw from the same counter, so a name in
	// the log belongs to just one of these objects.
	for (GLsizei i = 0; i < n; i++)
		names[i] = state.nextTexture++;
}

void FakeGenRenderbuffers(GLsizei n, GLuint *names) {
	Record("glGenRenderbuffers", {(double)n});
	for (GLsizei i = 0; i < n; i++)
		names[i] = state.nextTexture++;
}

GLenum FakeCheckFramebufferStatus(GLenum target) {
	Record("glCheckFramebufferStatus", {(double)target});
	return (GLenum)state.framebufferStatus;
}

GLenum FakeGetError(void) {
	Record("glGetError", {});
	// An error raised by a storage or buffer call goes ahead of the queued ones. Each call hands
	// out one error, so a caller that loops until GL_NO_ERROR empties both.
	if (pendingError) {
		const int e = pendingError;
		pendingError = 0;
		return (GLenum)e;
	}
	if (state.errors.empty())
		return GL_NO_ERROR;
	const int e = state.errors.front();
	state.errors.pop_front();
	return (GLenum)e;
}

void FakeGenTextures(GLsizei n, GLuint *textures) {
	Record("glGenTextures", {(double)n});
	for (GLsizei i = 0; i < n; i++)
		textures[i] = state.nextTexture++;
}

void FakeGenBuffers(GLsizei n, GLuint *names) {
	Record("glGenBuffersARB", {(double)n});
	// With bufferNames off the call is logged but the caller's array is left untouched.
	for (GLsizei i = 0; i < n && state.bufferNames; i++)
		names[i] = state.nextTexture++;
}

void FakeBufferData(GLenum target, GLsizeiptr size, const void *, GLenum usage) {
	Record("glBufferDataARB", {(double)target, (double)size, 0, (double)usage});
	// Set on every upload, unlike the one-time storage errors; a value of 0 also wipes a pending
	// error nobody has read yet.
	pendingError = state.bufferDataError;
}

void FakeGenPrograms(GLsizei n, GLuint *names) {
	Record("glGenProgramsARB", {(double)n});
	for (GLsizei i = 0; i < n; i++)
		names[i] = state.nextProgram++;
}

void FakeTexImage2D(GLenum target, GLint level, GLint internal, GLsizei width, GLsizei height, GLint border,
                    GLenum format, GLenum type, const void *pixels) {
	std::vector<double> args = {(double)target, (double)level, (double)internal, (double)width, (double)height,
	                            (double)border, (double)format, (double)type, 0};
	// The first four bytes of the image follow the nine arguments, at indexes 9 to 12, so a test
	// can tell images apart. A null pointer gives -1, which no byte can equal; any other must have
	// four readable bytes.
	for (int c = 0; c < 4; c++)
		args.push_back(pixels ? (double)((const unsigned char *)pixels)[c] : -1.0);
	Record("glTexImage2D", std::move(args));
}

// Writes what a driver would: each row's 3 bytes a pixel (the row number) at the stride
// of the pack alignment glGetIntegerv answers, leaving the row tails alone.
void FakeReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void *pixels) {
	Record("glReadPixels", {(double)x, (double)y, (double)width, (double)height, (double)format, (double)type});
	if (format == GL_DEPTH_COMPONENT) {
		// Depth is written as floats with no padding between rows, so the buffer must hold width *
		// height of them.
		for (GLsizei i = 0; i < width * height; i++)
			((float *)pixels)[i] = state.depth;
		return;
	}
	auto it = state.integers.find(GL_PACK_ALIGNMENT);
	// A missing or non-positive alignment counts as 1, meaning rows without padding.
	const size_t pack = it != state.integers.end() && it->second > 0 ? (size_t)it->second : 1;
	// Rounds the row up to the alignment: 5 pixels are 15 bytes, and with an alignment of 4 the
	// stride is (15 + 3) / 4 * 4 = 16, which leaves one tail byte per row unwritten.
	const size_t row = (size_t)width * 3, stride = (row + pack - 1) / pack * pack;
	for (GLsizei r = 0; r < height; r++)
		memset((unsigned char *)pixels + (size_t)r * stride, r + 1, row);
}

struct Entry {
	const char *name;
	void *address;
};

// Taking the address of Call is what instantiates the Stub for each entry; the entry's type and
// its name constant pick the instance.
#define FAKE_ENTRY(type, name) {#name, reinterpret_cast<void *>(&Stub<type, glentries::kName_##name>::Call)},
const Entry kEntries[] = {YGL_CORE(FAKE_ENTRY) YGL_EXT(FAKE_ENTRY) YGL_ARB(FAKE_ENTRY) YGL_VBO(FAKE_ENTRY)
                              YGL_FBO(FAKE_ENTRY) YGL_FBO_OPT(FAKE_ENTRY)};
#undef FAKE_ENTRY

void FakeWindowInit(glconfig_t *config) {
	state.windowInits++;
	config->vidWidth = state.width;
	config->vidHeight = state.height;
	// Cast before dividing, as integer division would turn 640 by 480 into 1.
	config->windowAspect = (float)state.width / (float)state.height;
	config->colorBits = 24;
	config->depthBits = 24;
	config->stencilBits = 8;
	config->stereoEnabled = state.stereo;
}

void FakeWindowShutdown(bool) {
	state.windowShutdowns++;
}

void FakeSwap(void) {
	// Logged among the OpenGL calls under a name of its own, so the log shows which calls came
	// before the end of a frame.
	Record("swap", {});
	state.swaps++;
}

void FakeInitGamma(glconfig_t *config) {
	config->deviceSupportsGamma = 0;
}

}  // namespace

// One string with the names parted by spaces; each piece but the last must end in a space, or two
// names would run together.
std::string AllExtensions() {
	return "GL_EXT_texture_edge_clamp GL_ARB_texture_compression GL_EXT_texture_compression_s3tc GL_S3_s3tc "
	       "GL_EXT_texture_env_add GL_ARB_multitexture GL_EXT_compiled_vertex_array "
	       "GL_EXT_texture_filter_anisotropic GL_ARB_vertex_program GL_ARB_fragment_program "
	       "GL_ARB_vertex_buffer_object GL_EXT_framebuffer_object GL_EXT_framebuffer_blit";
}

void Reset() {
	// Has to come first, since it also wipes the extensions and limits filled in below.
	state = State();
	pendingError = 0;
	rejectedProgram = false;
	boundPrograms.clear();
	state.extensions = AllExtensions();
	state.integers = {{GL_MAX_TEXTURE_SIZE, 4096},
	                  {GL_MAX_TEXTURE_IMAGE_UNITS, 8},
	                  {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 16},
	                  {GL_MAX_TEXTURE_UNITS_ARB, 4},
	                  {GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 16},
	                  {GL_PROGRAM_ERROR_POSITION_ARB, -1}};  // every program text compiles
}

void *GetProcAddress(const char *name) {
	// Checked before everything else, so that a test can hide an entry even if it has a
	// hand-written fake.
	if (state.missing.count(name))
		return nullptr;
	if (!strcmp(name, "glGetString"))
		return reinterpret_cast<void *>(&FakeGetString);
	if (!strcmp(name, "glGetIntegerv"))
		return reinterpret_cast<void *>(&FakeGetIntegerv);
	if (!strcmp(name, "glGetBooleanv"))
		return reinterpret_cast<void *>(&FakeGetBooleanv);
	if (!strcmp(name, "glGetError"))
		return reinterpret_cast<void *>(&FakeGetError);
	if (!strcmp(name, "glGenTextures"))
		return reinterpret_cast<void *>(&FakeGenTextures);
	if (!strcmp(name, "glTexImage2D"))
		return reinterpret_cast<void *>(&FakeTexImage2D);
	if (!strcmp(name, "glReadPixels"))
		return reinterpret_cast<void *>(&FakeReadPixels);
	if (!strcmp(name, "glGenProgramsARB"))
		return reinterpret_cast<void *>(&FakeGenPrograms);
	if (!strcmp(name, "glBindProgramARB"))
		return reinterpret_cast<void *>(&FakeBindProgram);
	if (!strcmp(name, "glProgramStringARB"))
		return reinterpret_cast<void *>(&FakeProgramString);
	if (!strcmp(name, "glGenBuffersARB"))
		return reinterpret_cast<void *>(&FakeGenBuffers);
	if (!strcmp(name, "glBufferDataARB"))
		return reinterpret_cast<void *>(&FakeBufferData);
	if (!strcmp(name, "glRenderbufferStorageMultisample"))
		return reinterpret_cast<void *>(&FakeRenderbufferStorageMultisample);
	if (!strcmp(name, "glGenFramebuffers"))
		return reinterpret_cast<void *>(&FakeGenFramebuffers);
	if (!strcmp(name, "glGenRenderbuffers"))
		return reinterpret_cast<void *>(&FakeGenRenderbuffers);
	if (!strcmp(name, "glCheckFramebufferStatus"))
		return reinterpret_cast<void *>(&FakeCheckFramebufferStatus);
	// Reached only by names without a hand-written fake; searched earlier, the table could return
	// a plain Stub that answers 0 in place of one. Unknown names end in null.
	for (const Entry &e : kEntries) {
		if (!strcmp(e.name, name))
			return e.address;
	}
	return nullptr;
}

void FillWindow(refimport_t *ri) {
	ri->GLimp_Init = FakeWindowInit;
	ri->GLimp_Shutdown = FakeWindowShutdown;
	ri->GLimp_EndFrame = FakeSwap;
	ri->GLimp_InitGamma = FakeInitGamma;
	ri->GL_GetProcAddress = GetProcAddress;
}

// Returns copies in call order, which stay valid after the log grows or is reset.
std::vector<Call> Calls(const std::string &name) {
	std::vector<Call> out;
	for (const Call &c : state.calls) {
		if (c.name == name)
			out.push_back(c);
	}
	return out;
}

int Count(const std::string &name) {
	return (int)Calls(name).size();
}

// Passing the log's size from an earlier moment gives just the calls made since; a start at or
// past the end gives an empty list.
std::vector<std::string> Names(size_t from) {
	std::vector<std::string> out;
	for (size_t i = from; i < state.calls.size(); i++)
		out.push_back(state.calls[i].name);
	return out;
}

}  // namespace glfake
