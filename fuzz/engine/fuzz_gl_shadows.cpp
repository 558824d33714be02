// Fuzzes the OpenGL library's stencil shadow volume on the recording OpenGL of the
// renderer tests (gl_fake: no driver), through the tests' probe library. Each input is a
// batch of up to 1000 vertexes at any floats (NaN, infinities and huge values included)
// with up to 6000 indexes, some past the vertex count, and the light directions,
// optionally in a mirrored view or without stencil bits; the batch goes through
// RB_ShadowTessEnd and the view through RB_ShadowFinish.
//
// The property: a volume or nothing. The draws read only the batch's vertexes and their
// extruded copies, no more than 6000 indexes in whole quads, and the batch is closed.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_ref.h"
#include "gl_fake.h"
#include "glprobe/gl_probe.h"
#include "renderer/opengl/tr_gl.h"

namespace {

refimport_t g_ri;
const glProbe_t *g_probe;
glconfig_t g_config;

// The volume raises no error of its own: any is a finding.
[[noreturn]] void FuzzError(int level, const char *fmt, ...) {
	char msg[1024];
	va_list argptr;
	va_start(argptr, fmt);
	vsnprintf(msg, sizeof(msg), fmt, argptr);
	va_end(argptr);
	fprintf(stderr, "renderer error %i: %s\n", level, msg);
	abort();
}

[[noreturn]] void Fail(const char *what) {
	fprintf(stderr, "%s\n", what);
	abort();
}

void Start(void) {
	lftest::InitCore(32);
	LF_FuzzEngineInit();
	LF_FuzzStartFileSystem("glshadow");
	static char sink[65536];
	Com_BeginRedirect(sink, sizeof(sink), [](const char *) {});
	glfake::Reset();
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
	refexport_t *re = entry(REF_API_VERSION, &g_ri);
	auto probe = (GLProbe_t)dlsym(handle, "GLProbe");
	if (!re || !probe)
		abort();
	g_probe = probe();
	re->BeginRegistration(&g_config);
	Cvar_Set2("cg_shadows", "2", true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		Start();
		ready = true;
	}
	rfuzz::reader_t in = {data, size, 0};
	const uint8_t flags = in.Byte();
	Cvar_Set2("r_dlightMode", flags & 4 ? "2" : "1", true);
	float light[3], shadowLight[3];
	for (int k = 0; k < 3; k++) {
		light[k] = in.Float();
		shadowLight[k] = in.Float();
	}
	const int n = 1 + (int)(in.Word() % 1000);
	const int numIndexes = 3 * (int)(in.Word() % (SHADER_MAX_INDEXES / 3 + 1));
	// Small meshes share vertexes often (edges meet); the range runs a little past n.
	const uint32_t range = (uint32_t)n + 4;
	static float xyz[1000][3];
	static uint32_t indexes[SHADER_MAX_INDEXES];
	for (int i = 0; i < n; i++) {
		for (float &c : xyz[i])
			c = in.Float();
	}
	for (int i = 0; i < numIndexes; i++)
		indexes[i] = (uint32_t)(in.Word() % range);

	glfake::state.calls.clear();
	const int stencilBits = flags & 1 ? 0 : 8;
	int counts[2];
	com_recoveryPointSet = true;
	const uint32_t *drawn = g_probe->shadowBatch(xyz, n, indexes, numIndexes, light, shadowLight, stencilBits,
	                                            flags & 2, counts);
	com_recoveryPointSet = false;
	const std::vector<glfake::Call> draws = glfake::Calls("glDrawElements");
	if (stencilBits == 0) {
		if (counts[0] != n || counts[1] != numIndexes || !draws.empty())
			Fail("a batch without stencil bits was changed or drawn");
	} else if (counts[1] != 0 || counts[0] != n) {
		Fail("the volume's batch was not closed");
	}
	for (const glfake::Call &d : draws) {
		const int count = (int)d.args[1];
		if (count > SHADER_MAX_INDEXES || count % 6 != 0)
			Fail("a volume of broken quads");
		for (int i = 0; i < count; i++) {
			if (drawn[i] >= (uint32_t)(2 * n))
				Fail("a volume reads past its vertexes");
		}
	}
	return 0;
}
