// Fuzzes the stencil shadow volume on the made-up device of the renderer tests (vk_fake:
// no driver). Each input is a batch of up to 1000 vertexes at any floats (NaN, infinities
// and huge values included) with up to 6000 indexes, some past the vertex count, and a
// light direction, optionally in a mirrored view or without stencil bits; the batch goes
// through RB_ShadowTessEnd and the view through RB_ShadowFinish.
//
// The property: a volume or nothing. The draws read only the batch's vertexes and their
// extruded copies, no more than 6000 indexes in whole quads, and the batch is closed.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vk_fake.h"

namespace {

void FuzzPrintf(int, const char *, ...) {
}

// The volume raises no error of its own: any is a finding.
[[noreturn]] void FuzzError(int level, const char *fmt, ...) {
	fprintf(stderr, "renderer error %i: ", level);
	va_list ap;
	va_start(ap, fmt);
	vfprintf(stderr, fmt, ap);
	va_end(ap);
	abort();
}

[[noreturn]] void Fail(const char *what) {
	fprintf(stderr, "%s\n", what);
	abort();
}

struct Reader {
	const uint8_t *data;
	size_t size, pos;
	uint32_t Byte() { return pos < size ? data[pos++] : 0; }
	uint32_t Half() { return Byte() | Byte() << 8; }
	float Float() {
		const uint32_t kind = Byte();
		if (kind & 0x80) {
			uint32_t w = 0;
			for (int i = 0; i < 4; i++)
				w |= Byte() << (8 * i);
			float f;
			memcpy(&f, &w, sizeof(f));
			return f;
		}
		return (float)(int8_t)Byte() * (kind & 0x40 ? 16.0f : 0.25f);
	}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	ri.Printf = FuzzPrintf;
	ri.Error = FuzzError;
	Reader in = {data, size, 0};
	vkfake::Start(320, 240, false, 1024 * 1024);
	vkfake::SetCvar("cg_shadows", "2");
	const uint32_t flags = in.Byte();
	vkfake::SetCvar("r_dlightMode", flags & 4 ? "2" : "1");
	glConfig.stencilBits = flags & 1 ? 0 : 8;
	backEnd.viewParams.portalView = flags & 2 ? 2 : 0;
	static sceneEntity_t entity;
	memset(&entity, 0, sizeof(entity));
	for (int k = 0; k < 3; k++) {
		entity.lightDir[k] = in.Float();
		entity.shadowLightDir[k] = in.Float();
	}
	backEnd.drawEntity = &entity;
	vk_begin_frame(nullptr);
	tess.depthRange = DEPTH_RANGE_NORMAL;
	vk.cmd->depth_range = DEPTH_RANGE_UNSET;
	vkfake::Forget();

	const int n = 1 + (int)(in.Half() % SHADER_MAX_VERTEXES);
	const int numIndexes = 3 * (int)(in.Half() % (SHADER_MAX_INDEXES / 3 + 1));
	// Small meshes share vertexes often (edges meet); the range runs a little past n.
	const uint32_t range = (uint32_t)n + 4;
	for (int i = 0; i < n; i++) {
		for (int k = 0; k < 3; k++)
			tess.xyz[i][k] = in.Float();
		tess.xyz[i][3] = 1;
	}
	for (int i = 0; i < numIndexes; i++)
		tess.indexes[i] = in.Half() % range;
	tess.numVertexes = n;
	tess.numIndexes = numIndexes;

	RB_ShadowTessEnd();
	if (glConfig.stencilBits == 0) {
		if (tess.numIndexes != numIndexes || tess.numVertexes != n || !vkfake::state.draws.empty())
			Fail("a batch without stencil bits was changed or drawn");
	} else if (tess.numIndexes != 0 || tess.numVertexes != n) {
		Fail("the volume's batch was not closed");
	}
	for (const vkfake::Draw &d : vkfake::state.draws) {
		if (d.count > SHADER_MAX_INDEXES || d.count % 6 != 0)
			Fail("a volume of broken quads");
		for (uint32_t index : d.indexes) {
			if (index >= (uint32_t)(2 * n))
				Fail("a volume reads past its vertexes");
		}
	}
	RB_ShadowFinish();
	tess.numIndexes = tess.numVertexes = 0;
	backEnd.drawEntity = nullptr;
	vkfake::Stop();
	return 0;
}
