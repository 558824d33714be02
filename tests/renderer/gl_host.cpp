// gl_host.cpp: the counting layer and the bare loop of gl_host.h. Each stand-in is one
// template instance per entry of the library's tables (as in gl_fake.cpp), so a name
// resolves to a function of its exact signature that counts and forwards.
#include "gl_host.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "gl_entries.h"
#include "renderer/opengl/tr_gl.h"

namespace glhost {
namespace {

void *(*g_driverProc)(const char *name);
bool g_counting;

struct Tally {
	long long calls = 0, draws = 0, stateCalls = 0, redundant = 0;
	std::unordered_map<const char *, long long> byName, redundantByName;
};
Tally g_tally;

// What the layer saw last set, by a key of the state's kind and its selectors.
std::map<std::vector<double>, std::vector<double>> g_state;
int g_activeUnit, g_clientUnit;

// The kinds of state, by the name of the call that sets them.
enum Kind : int {
	K_NONE,
	K_ENABLE,        // glEnable / glDisable: the capability (GL_TEXTURE_2D per unit)
	K_CLIENT,        // glEnableClientState / glDisableClientState (texture coordinates per unit)
	K_ACTIVE,        // glActiveTextureARB
	K_CLIENT_ACTIVE, // glClientActiveTextureARB
	K_TEXTURE,       // glBindTexture per unit and target
	K_TEXENV,        // glTexEnvi per unit, target and name
	K_POLYGON_MODE,  // per face
	K_FRAMEBUFFER,   // glBindFramebuffer: read and draw
	K_BY_TARGET,     // glBindProgramARB, glBindBufferARB, glBindRenderbuffer: per target
	K_LOCAL_PARAM,   // glProgramLocalParameter4fARB per target, bound program and index
	K_DRAW_BUFFER,   // glDrawBuffer: per draw framebuffer
	K_WHOLE,         // the call's arguments are the whole state (glBlendFunc, glViewport, ...)
};

struct Rule {
	const char *name;
	Kind kind;
};
const Rule kRules[] = {
    {"glEnable", K_ENABLE}, {"glDisable", K_ENABLE}, {"glEnableClientState", K_CLIENT},
    {"glDisableClientState", K_CLIENT}, {"glActiveTextureARB", K_ACTIVE}, {"glClientActiveTextureARB", K_CLIENT_ACTIVE},
    {"glBindTexture", K_TEXTURE}, {"glTexEnvi", K_TEXENV}, {"glPolygonMode", K_POLYGON_MODE},
    {"glBindFramebuffer", K_FRAMEBUFFER}, {"glBindProgramARB", K_BY_TARGET}, {"glBindBufferARB", K_BY_TARGET},
    {"glBindRenderbuffer", K_BY_TARGET}, {"glProgramLocalParameter4fARB", K_LOCAL_PARAM},
    {"glAlphaFunc", K_WHOLE}, {"glBlendFunc", K_WHOLE}, {"glClearColor", K_WHOLE}, {"glClearDepth", K_WHOLE},
    {"glColorMask", K_WHOLE}, {"glCullFace", K_WHOLE}, {"glDepthFunc", K_WHOLE}, {"glDepthMask", K_WHOLE},
    {"glDepthRange", K_WHOLE}, {"glDrawBuffer", K_DRAW_BUFFER}, {"glLineWidth", K_WHOLE}, {"glMatrixMode", K_WHOLE},
    {"glPolygonOffset", K_WHOLE}, {"glScissor", K_WHOLE}, {"glShadeModel", K_WHOLE}, {"glStencilFunc", K_WHOLE},
    {"glStencilOp", K_WHOLE}, {"glViewport", K_WHOLE},
};

std::unordered_map<const char *, Kind> g_kinds;  // by the stand-ins' own name pointers
std::unordered_map<const char *, int> g_kindIndex;
double g_programKind, g_framebufferKind;  // the keys' first number for glBindProgramARB, glBindFramebuffer

// True when the state already held the value; the state holds it afterwards.
bool Set(std::vector<double> key, std::vector<double> value) {
	auto it = g_state.find(key);
	if (it != g_state.end() && it->second == value)
		return true;
	g_state[std::move(key)] = std::move(value);
	return false;
}

void Note(const char *name, std::initializer_list<double> list) {
	Tally &t = g_tally;
	t.calls++;
	t.byName[name]++;
	const std::vector<double> a(list);
	if (!strncmp(name, "glDraw", 6) && strcmp(name, "glDrawBuffer"))
		t.draws++;
	if (!strncmp(name, "glDelete", 8)) {
		// A deleted name that was bound is unbound: the layer forgets what it saw.
		g_state.clear();
		return;
	}
	auto kind = g_kinds.find(name);
	if (kind == g_kinds.end() || kind->second == K_NONE)
		return;
	const double id = (double)g_kindIndex[name];
	bool same = false;
	switch (kind->second) {
	case K_ENABLE:
	case K_CLIENT: {
		const bool on = !strncmp(name, "glEnable", 8);
		const bool perUnit = kind->second == K_ENABLE ? a[0] == GL_TEXTURE_2D : a[0] == GL_TEXTURE_COORD_ARRAY;
		const int unit = kind->second == K_ENABLE ? g_activeUnit : g_clientUnit;
		same = Set({(double)kind->second, a[0], perUnit ? (double)unit : 0.0}, {on ? 1.0 : 0.0});
		break;
	}
	case K_ACTIVE:
		g_activeUnit = (int)a[0] - GL_TEXTURE0_ARB;
		same = Set({id}, a);
		break;
	case K_CLIENT_ACTIVE:
		g_clientUnit = (int)a[0] - GL_TEXTURE0_ARB;
		same = Set({id}, a);
		break;
	case K_TEXTURE:
		same = Set({id, (double)g_activeUnit, a[0]}, {a[1]});
		break;
	case K_TEXENV:
		same = Set({id, (double)g_activeUnit, a[0], a[1]}, {a[2]});
		break;
	case K_POLYGON_MODE:
		same = Set({id, a[0]}, {a[1]});
		break;
	case K_FRAMEBUFFER: {
		const bool read = a[0] != GL_DRAW_FRAMEBUFFER, draw = a[0] != GL_READ_FRAMEBUFFER;
		bool readSame = true, drawSame = true;
		if (read)
			readSame = Set({id, 0}, {a[1]});
		if (draw)
			drawSame = Set({id, 1}, {a[1]});
		same = readSame && drawSame;
		break;
	}
	case K_BY_TARGET:
		same = Set({id, a[0]}, {a[1]});
		break;
	case K_LOCAL_PARAM: {
		auto bound = g_state.find({g_programKind, a[0]});
		const double program = bound != g_state.end() ? bound->second[0] : -1.0;
		same = Set({id, a[0], program, a[1]}, {a[2], a[3], a[4], a[5]});
		break;
	}
	case K_DRAW_BUFFER: {
		auto bound = g_state.find({g_framebufferKind, 1});
		same = Set({id, bound != g_state.end() ? bound->second[0] : -1.0}, a);
		break;
	}
	case K_WHOLE:
		same = Set({id}, a);
		break;
	case K_NONE:
		break;
	}
	t.stateCalls++;
	if (same) {
		t.redundant++;
		t.redundantByName[name]++;
	}
}

template <typename F, const char *Name>
struct Counter;
template <typename R, typename... A, const char *Name>
struct Counter<R (*)(A...), Name> {
	static inline R (*real)(A...);
	static R Call(A... a) {
		Note(Name, {glentries::ToDouble(a)...});
		return real(a...);
	}
};

struct Entry {
	const char *name;   // the stand-in's own name (the pointer Note receives)
	void **real;        // where the stand-in keeps the driver's function
	void *standIn;
};

#define HOST_ENTRY(type, name)                                                         \
	{glentries::kName_##name, reinterpret_cast<void **>(&Counter<type, glentries::kName_##name>::real), \
	 reinterpret_cast<void *>(&Counter<type, glentries::kName_##name>::Call)},
const Entry kEntries[] = {YGL_CORE(HOST_ENTRY) YGL_EXT(HOST_ENTRY) YGL_ARB(HOST_ENTRY) YGL_VBO(HOST_ENTRY)
                              YGL_FBO(HOST_ENTRY) YGL_FBO_OPT(HOST_ENTRY)};
#undef HOST_ENTRY

void *HostGetProcAddress(const char *name) {
	void *real = g_driverProc ? g_driverProc(name) : nullptr;
	if (!g_counting || !real)
		return real;
	// The library resolves its names at every start-up, on a new context: nothing seen yet.
	g_state.clear();
	g_activeUnit = g_clientUnit = 0;
	for (const Entry &e : kEntries) {
		if (!strcmp(e.name, name)) {
			*e.real = real;
			return e.standIn;
		}
	}
	return real;
}

}  // namespace

void Install(refimport_t *ri, bool counting) {
	if (ri->GL_GetProcAddress != HostGetProcAddress)
		g_driverProc = ri->GL_GetProcAddress;
	ri->GL_GetProcAddress = HostGetProcAddress;
	g_counting = counting;
	g_tally = Tally();
	g_state.clear();
	if (g_kinds.empty()) {
		for (const Entry &e : kEntries) {
			Kind kind = K_NONE;
			for (size_t r = 0; r < sizeof(kRules) / sizeof(kRules[0]); r++) {
				if (!strcmp(kRules[r].name, e.name)) {
					kind = kRules[r].kind;
					g_kindIndex[e.name] = (int)(100 + r);
					if (!strcmp(e.name, "glBindProgramARB"))
						g_programKind = 100.0 + (double)r;
					if (!strcmp(e.name, "glBindFramebuffer"))
						g_framebufferKind = 100.0 + (double)r;
				}
			}
			g_kinds[e.name] = kind;
		}
	}
}

Counts Take() {
	Counts c;
	c.calls = g_tally.calls;
	c.draws = g_tally.draws;
	c.stateCalls = g_tally.stateCalls;
	c.redundant = g_tally.redundant;
	for (const auto &[name, n] : g_tally.byName)
		c.byName[name] = n;
	for (const auto &[name, n] : g_tally.redundantByName)
		c.redundantByName[name] = n;
	g_tally = Tally();
	return c;
}

bool ClearLoop(int frames, const float rgba[4], int width, int height, void (*swap)(void), char *error,
               size_t size) {
	auto proc = [](const char *name) { return g_driverProc ? g_driverProc(name) : nullptr; };
	auto bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(proc("glBindFramebuffer"));
	auto getIntegerv = reinterpret_cast<decltype(&glGetIntegerv)>(proc("glGetIntegerv"));
	auto clearColor = reinterpret_cast<decltype(&glClearColor)>(proc("glClearColor"));
	auto clear = reinterpret_cast<decltype(&glClear)>(proc("glClear"));
	auto viewport = reinterpret_cast<decltype(&glViewport)>(proc("glViewport"));
	auto scissor = reinterpret_cast<decltype(&glScissor)>(proc("glScissor"));
	auto drawBuffer = reinterpret_cast<decltype(&glDrawBuffer)>(proc("glDrawBuffer"));
	auto depthMask = reinterpret_cast<decltype(&glDepthMask)>(proc("glDepthMask"));
	auto getBooleanv = reinterpret_cast<decltype(&glGetBooleanv)>(proc("glGetBooleanv"));
	auto getFloatv = reinterpret_cast<decltype(&glGetFloatv)>(proc("glGetFloatv"));
	if (!bindFramebuffer || !getIntegerv || !clearColor || !clear || !viewport || !scissor || !drawBuffer ||
	    !depthMask || !getBooleanv || !getFloatv || !swap) {
		snprintf(error, size, "no OpenGL context");
		return false;
	}
	GLint read = 0, draw = 0, buffer = 0, box[4] = {}, cut[4] = {};
	GLboolean mask = GL_TRUE;
	GLfloat colour[4] = {};
	getFloatv(GL_COLOR_CLEAR_VALUE, colour);
	getIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
	getIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
	getIntegerv(GL_VIEWPORT, box);
	getIntegerv(GL_SCISSOR_BOX, cut);
	getBooleanv(GL_DEPTH_WRITEMASK, &mask);
	bindFramebuffer(GL_FRAMEBUFFER, 0);
	getIntegerv(GL_DRAW_BUFFER, &buffer);
	drawBuffer(GL_BACK);
	viewport(0, 0, width, height);
	scissor(0, 0, width, height);
	depthMask(GL_TRUE);
	clearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
	for (int i = 0; i < frames; i++) {
		clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
		swap();
	}
	// The library's caches and filters believe in the state they set: it goes back as it was.
	drawBuffer((GLenum)buffer);
	bindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)read);
	bindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)draw);
	viewport(box[0], box[1], box[2], box[3]);
	scissor(cut[0], cut[1], cut[2], cut[3]);
	depthMask(mask);
	clearColor(colour[0], colour[1], colour[2], colour[3]);
	return true;
}

}  // namespace glhost
