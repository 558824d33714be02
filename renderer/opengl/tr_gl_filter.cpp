// tr_gl_filter.cpp: drops GL calls that set a piece of state to what it holds already.
// glState caches what the stage iterator changes batch by batch; the calls filtered here
// are the ones every part of the library issues as whole values (viewport, scissor, the
// draw buffer, face culling, the blend factors, polygon offset, the clear colour, the
// programs bound and their parameters, a few capabilities), which the frame's steps repeat
// at each view, present and post-process pass. Each entry point is replaced, once its table
// is resolved, by a function that keeps the last value and calls the driver only on a
// change, so no caller can leave a cache behind the driver's state. Everything is
// forgotten at each new context.

#include <cstring>

#include "renderer/opengl/tr_gl.h"

namespace {

decltype(yglViewport) realViewport;
decltype(yglScissor) realScissor;
decltype(yglDrawBuffer) realDrawBuffer;
decltype(yglCullFace) realCullFace;
decltype(yglClearColor) realClearColor;
decltype(yglBlendFunc) realBlendFunc;
decltype(yglPolygonOffset) realPolygonOffset;
decltype(yglEnable) realEnable;
decltype(yglDisable) realDisable;
decltype(yglBindFramebuffer) realBindFramebuffer;
decltype(yglDeleteFramebuffers) realDeleteFramebuffers;
decltype(yglBindProgramARB) realBindProgram;
decltype(yglDeleteProgramsARB) realDeletePrograms;
decltype(yglProgramLocalParameter4fARB) realLocalParameter;

struct drawBufferEntry_t {
	GLuint framebuffer;
	GLenum buffer;  // 0: a free entry
};

struct filterState_t {
	bool viewportSet, scissorSet;
	GLint viewport[4], scissor[4];
	GLenum cullFace;       // 0: not yet set
	GLenum blend[2];       // source and destination factors; both 0: not yet set
	bool offsetSet, clearColorSet;
	GLfloat offset[2], clearColor[4];
	// Capabilities by their index in kCaps: 0 unknown, 1 off, 2 on.
	int caps[8];
	// The draw buffer is state of each framebuffer: the last one set, by framebuffer name.
	GLuint drawFramebuffer;
	drawBufferEntry_t drawBuffers[32];
	GLuint vertexProgram, fragmentProgram;  // ~0u: not yet bound
	// The last local parameters loaded, a few programs' worth.
	struct {
		GLenum target;
		GLuint program;
		GLuint index;
		GLfloat v[4];
	} locals[16];
	int nextLocal;
};
filterState_t fs;

// Capabilities that hold one value for the context (texture targets are per unit: not here).
const GLenum kCaps[] = {GL_CULL_FACE, GL_CLIP_PLANE0, GL_POLYGON_OFFSET_FILL, GL_BLEND,
                        GL_DEPTH_TEST, GL_ALPHA_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST};
static_assert(sizeof(kCaps) / sizeof(kCaps[0]) == sizeof(fs.caps) / sizeof(fs.caps[0]));

void Forget(void) {
	memset(&fs, 0, sizeof(fs));
	fs.vertexProgram = fs.fragmentProgram = ~0u;
	for (auto &l : fs.locals)
		l.target = 0;
}

bool Same4(const GLint *a, GLint x, GLint y, GLsizei w, GLsizei h) {
	return a[0] == x && a[1] == y && a[2] == w && a[3] == h;
}

void APIENTRY FilterViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
	if (fs.viewportSet && Same4(fs.viewport, x, y, w, h))
		return;
	fs.viewportSet = true;
	fs.viewport[0] = x, fs.viewport[1] = y, fs.viewport[2] = w, fs.viewport[3] = h;
	realViewport(x, y, w, h);
}

void APIENTRY FilterScissor(GLint x, GLint y, GLsizei w, GLsizei h) {
	if (fs.scissorSet && Same4(fs.scissor, x, y, w, h))
		return;
	fs.scissorSet = true;
	fs.scissor[0] = x, fs.scissor[1] = y, fs.scissor[2] = w, fs.scissor[3] = h;
	realScissor(x, y, w, h);
}

void APIENTRY FilterCullFace(GLenum mode) {
	if (fs.cullFace == mode)
		return;
	fs.cullFace = mode;
	realCullFace(mode);
}

void APIENTRY FilterPolygonOffset(GLfloat factor, GLfloat units) {
	if (fs.offsetSet && fs.offset[0] == factor && fs.offset[1] == units)
		return;
	fs.offsetSet = true;
	fs.offset[0] = factor;
	fs.offset[1] = units;
	realPolygonOffset(factor, units);
}

// Blending turned off and on again between two batches of one blend keeps its factors.
void APIENTRY FilterBlendFunc(GLenum source, GLenum destination) {
	if ((fs.blend[0] || fs.blend[1]) && fs.blend[0] == source && fs.blend[1] == destination)
		return;
	fs.blend[0] = source;
	fs.blend[1] = destination;
	realBlendFunc(source, destination);
}

void APIENTRY FilterClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
	const GLfloat *c = fs.clearColor;
	if (fs.clearColorSet && c[0] == r && c[1] == g && c[2] == b && c[3] == a)
		return;
	fs.clearColorSet = true;
	fs.clearColor[0] = r, fs.clearColor[1] = g, fs.clearColor[2] = b, fs.clearColor[3] = a;
	realClearColor(r, g, b, a);
}

int *CapState(GLenum cap) {
	for (size_t i = 0; i < sizeof(kCaps) / sizeof(kCaps[0]); i++) {
		if (kCaps[i] == cap)
			return &fs.caps[i];
	}
	return nullptr;
}

// True when the capability has that setting already (it has it afterwards).
bool CapSet(GLenum cap, int setting) {
	int *state = CapState(cap);
	if (state && *state == setting)
		return true;
	if (state)
		*state = setting;
	return false;
}

void APIENTRY FilterEnable(GLenum cap) {
	if (!CapSet(cap, 2))
		realEnable(cap);
}

void APIENTRY FilterDisable(GLenum cap) {
	if (!CapSet(cap, 1))
		realDisable(cap);
}

// Binds pass through (the framebuffer records keep their own cache); the filter only
// learns which framebuffer draws.
void APIENTRY FilterBindFramebuffer(GLenum target, GLuint framebuffer) {
	if (target != GL_READ_FRAMEBUFFER)
		fs.drawFramebuffer = framebuffer;
	realBindFramebuffer(target, framebuffer);
}

void APIENTRY FilterDeleteFramebuffers(GLsizei n, const GLuint *names) {
	for (GLsizei i = 0; i < n && names; i++) {
		// Deleting the bound framebuffer binds the window's.
		if (names[i] == fs.drawFramebuffer)
			fs.drawFramebuffer = 0;
		for (drawBufferEntry_t &d : fs.drawBuffers) {
			if (d.buffer && d.framebuffer == names[i])
				d.buffer = 0;
		}
	}
	realDeleteFramebuffers(n, names);
}

void APIENTRY FilterDrawBuffer(GLenum buffer) {
	drawBufferEntry_t *free = nullptr;
	for (drawBufferEntry_t &d : fs.drawBuffers) {
		if (d.buffer && d.framebuffer == fs.drawFramebuffer) {
			if (d.buffer == buffer)
				return;
			d.buffer = buffer;
			realDrawBuffer(buffer);
			return;
		}
		if (!d.buffer && !free)
			free = &d;
	}
	// More framebuffers than entries: the call goes through unremembered.
	if (free) {
		free->framebuffer = fs.drawFramebuffer;
		free->buffer = buffer;
	}
	realDrawBuffer(buffer);
}

void APIENTRY FilterBindProgram(GLenum target, GLuint program) {
	GLuint *bound = target == GL_VERTEX_PROGRAM_ARB ? &fs.vertexProgram : target == GL_FRAGMENT_PROGRAM_ARB ? &fs.fragmentProgram : nullptr;
	if (bound && *bound == program)
		return;
	if (bound)
		*bound = program;
	realBindProgram(target, program);
}

void APIENTRY FilterDeletePrograms(GLsizei n, const GLuint *names) {
	// A deleted program's name may come back with new parameters: nothing of them is kept.
	fs.vertexProgram = fs.fragmentProgram = ~0u;
	for (auto &l : fs.locals)
		l.target = 0;
	realDeletePrograms(n, names);
}

void APIENTRY FilterLocalParameter(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
	const GLuint program = target == GL_VERTEX_PROGRAM_ARB ? fs.vertexProgram : fs.fragmentProgram;
	for (auto &l : fs.locals) {
		if (l.target == target && l.program == program && l.index == index) {
			if (l.v[0] == x && l.v[1] == y && l.v[2] == z && l.v[3] == w)
				return;
			l.v[0] = x, l.v[1] = y, l.v[2] = z, l.v[3] = w;
			realLocalParameter(target, index, x, y, z, w);
			return;
		}
	}
	auto &l = fs.locals[fs.nextLocal++ & 15];
	l.target = target;
	l.program = program;
	l.index = index;
	l.v[0] = x, l.v[1] = y, l.v[2] = z, l.v[3] = w;
	realLocalParameter(target, index, x, y, z, w);
}

// Puts the filter in place of an entry point that resolved (one already filtered stays).
template <typename F>
void Install(F *entry, F *real, F filter) {
	if (!*entry || *entry == filter)
		return;
	*real = *entry;
	*entry = filter;
}

}  // namespace

void R_InstallStateFilters(void) {
	Forget();
	Install(&yglViewport, &realViewport, FilterViewport);
	Install(&yglScissor, &realScissor, FilterScissor);
	Install(&yglDrawBuffer, &realDrawBuffer, FilterDrawBuffer);
	Install(&yglCullFace, &realCullFace, FilterCullFace);
	Install(&yglPolygonOffset, &realPolygonOffset, FilterPolygonOffset);
	Install(&yglClearColor, &realClearColor, FilterClearColor);
	Install(&yglBlendFunc, &realBlendFunc, FilterBlendFunc);
	Install(&yglEnable, &realEnable, FilterEnable);
	Install(&yglDisable, &realDisable, FilterDisable);
	Install(&yglBindFramebuffer, &realBindFramebuffer, FilterBindFramebuffer);
	Install(&yglDeleteFramebuffers, &realDeleteFramebuffers, FilterDeleteFramebuffers);
	Install(&yglBindProgramARB, &realBindProgram, FilterBindProgram);
	Install(&yglDeleteProgramsARB, &realDeletePrograms, FilterDeletePrograms);
	Install(&yglProgramLocalParameter4fARB, &realLocalParameter, FilterLocalParameter);
}
