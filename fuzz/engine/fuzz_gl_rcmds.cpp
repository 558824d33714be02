// Fuzzes the OpenGL back end's command walk and its state cache on the recording OpenGL
// of the renderer tests (gl_fake: no driver, so it runs anywhere), through the tests'
// probe library (the OpenGL library's objects with entries into the back end). Each input
// sets the cvars the walk reads, then builds a list of records of every identifier (and
// identifiers past the last) with what modules reach: any colour and rectangle floats
// (NaN and infinities included), pictures of the registered shaders, views with any
// viewport, scissor, projection, time and flags, any buffer of the four, any channel
// mask bytes and clear flags; then hands GL_State a run of any bit words. Pointers are the
// front end's own (they never come from modules): registered shaders, or null.
//
// The list is copied into a block of exactly its size, so a read past its end is found;
// only the listed drop errors may come of an input.
#include <csetjmp>
#include <cstdlib>
#include <vector>

#include "fuzz_ref.h"
#include "gl_fake.h"
#include "glprobe/gl_probe.h"
#include "renderer/opengl/tr_gl.h"

namespace {

refimport_t g_ri;
refexport_t *g_re;
const glProbe_t *g_probe;
glconfig_t g_config;
void *g_shaders[4];
jmp_buf g_inputFrame;

// The drop errors an input may cause; anything else is a finding.
[[noreturn]] void FuzzError(int level, const char *fmt, ...) {
	char msg[1024];
	va_list argptr;
	va_start(argptr, fmt);
	vsnprintf(msg, sizeof(msg), fmt, argptr);
	va_end(argptr);
	const char *allowed[] = {"GL_State: invalid src blend state bits", "GL_State: invalid dst blend state bits"};
	for (const char *text : allowed) {
		if (level == ERR_DROP && !strcmp(msg, text))
			longjmp(g_inputFrame, 1);
	}
	fprintf(stderr, "renderer error %i: %s\n", level, msg);
	abort();
}

void Start(void) {
	lftest::InitCore(32);
	LF_FuzzEngineInit();
	LF_FuzzStartFileSystem("gl");
	static char sink[65536];
	Com_BeginRedirect(sink, sizeof(sink), [](const char *) {});
	glfake::Reset();
	glfake::state.record = false;
	rhost::FillImports(&g_ri);
	g_ri.Error = FuzzError;
	glfake::FillWindow(&g_ri);
	char message[512];
	void *handle;
	GetRefAPI_t entry = rhost::LoadRenderer(LF_RUNTIME_DIR, "glprobe", &handle, message, sizeof(message));
	if (!entry) {
		fprintf(stderr, "%s\n", message);
		abort();
	}
	g_re = entry(REF_API_VERSION, &g_ri);
	auto probe = (GLProbe_t)dlsym(handle, "GLProbe");
	if (!g_re || !probe)
		abort();
	g_probe = probe();
	g_re->BeginRegistration(&g_config);
	g_shaders[0] = nullptr;  // the default shader
	g_shaders[1] = g_probe->shader(g_re->RegisterShader("*white"));
	g_shaders[2] = g_probe->shader(g_re->RegisterShaderNoMip("*default"));
	g_shaders[3] = g_probe->shader(g_re->RegisterShader("*dlight"));
}

void SetCvar(const char *name, int value) {
	char text[16];
	Com_sprintf(text, sizeof(text), "%i", value);
	Cvar_Set2(name, text, true);
}

// Appends one record of the identifier with the input's fields.
void AppendRecord(std::vector<byte> &list, int id, rfuzz::reader_t *in) {
	const int size = id >= 0 && id < CMD_COUNT ? g_probe->commandSize(id) : 8;
	const size_t at = list.size();
	list.resize(at + (size_t)(size > 8 ? size : 8));
	byte *p = list.data() + at;
	*(int *)p = id;
	switch (id) {
	case CMD_SET_COLOR: {
		setColorCommand_t *cmd = (setColorCommand_t *)p;
		for (float &c : cmd->color)
			c = in->Float();
		break;
	}
	case CMD_STRETCH_PIC: {
		stretchPicCommand_t *cmd = (stretchPicCommand_t *)p;
		cmd->shader = (renderShader_t *)g_shaders[in->Byte() % 4];
		float *v = &cmd->x;
		for (int i = 0; i < 8; i++)
			v[i] = in->Float();
		break;
	}
	case CMD_DRAW_VIEW: {
		drawViewCommand_t *cmd = (drawViewCommand_t *)p;
		cmd->refdef.rdflags = (int)in->Word();
		cmd->refdef.time = (int)in->Word();
		cmd->refdef.floatTime = in->Float();
		viewParams_t &v = cmd->viewParms;
		int *rects = &v.viewportX;
		for (int i = 0; i < 8; i++)
			rects[i] = in->Int();
		for (float &f : v.projectionMatrix)
			f = in->Float();
		for (float &f : v.world.modelMatrix)
			f = in->Float();
		v.portalView = in->Byte() % 3;
		break;
	}
	case CMD_SELECT_BUFFER: {
		const int buffers[] = {GL_BACK_LEFT, GL_BACK_RIGHT, GL_FRONT, GL_BACK};
		((glSelectBufferCommand_t *)p)->buffer = buffers[in->Byte() % 4];
		break;
	}
	case CMD_COLOR_MASK:
		for (byte &b : ((glColorMaskCommand_t *)p)->rgba)
			b = in->Byte();
		break;
	case CMD_CLEAR_COLOR: {
		glClearColorCommand_t *cmd = (glClearColorCommand_t *)p;
		cmd->fullscreen = in->Byte() & 1;
		cmd->frontAndBack = in->Byte() & 1;
		cmd->colorMask = in->Byte() & 1;
		break;
	}
	default:
		break;
	}
}

void RunInput(rfuzz::reader_t *in) {
	const uint8_t settings = in->Byte();
	SetCvar("r_finish", settings % 3);
	SetCvar("r_clear", (settings >> 2) & 1);
	SetCvar("r_showImages", (settings >> 3) % 3);
	SetCvar("r_teleporterFlash", (settings >> 5) % 3);
	SetCvar("r_anaglyphMode", in->Byte() % 5);

	std::vector<byte> list;
	const int records = in->Byte();
	for (int i = 0; i < records && in->pos < in->size; i++)
		AppendRecord(list, 1 + in->Byte() % 10, in);  // 10: past the last identifier
	list.resize(list.size() + 4);
	*(int *)(list.data() + list.size() - 4) = CMD_END;
	// A block of exactly the list's size: a read past the end is found.
	byte *block = (byte *)malloc(list.size());
	memcpy(block, list.data(), list.size());
	if (setjmp(g_inputFrame) == 0)
		g_probe->execute(block);
	free(block);

	while (in->pos < in->size) {
		const unsigned bits = in->Word();
		if (setjmp(g_inputFrame) == 0)
			g_probe->state(bits);
	}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		Start();
		ready = true;
	}
	rfuzz::reader_t in = {data, size, 0};
	com_recoveryPointSet = true;
	RunInput(&in);
	com_recoveryPointSet = false;
	return 0;
}
