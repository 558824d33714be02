// Fuzzes RB_ExecuteRenderCommands with random command streams on the made-up device of the
// renderer tests (vk_fake: no driver, so it runs anywhere and fast). Each input is a list
// of records of every identifier (and identifiers past the last), with what modules reach:
// any colour and rectangle floats (NaN and infinities included), views with any viewport,
// scissor, projection, time, flags and screen-map marks, sort keys naming any shader,
// entity, fog and light bit (those outside the scene included), surfaces of any kind, scene
// entities with any flags and shader times, dynamic lights with lit-surface lists, debug
// polygons, and the cvars and acquire results the execution reads. Pointers are the
// front end's own (they never come from modules): into the input's pools.
//
// The list is copied into a block of exactly its size, so a read past its end is found; a
// walk must end every frame it began; only drop errors may come of an input.
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vk_fake.h"

namespace {

jmp_buf g_inputFrame;
bool g_inInput;

void FuzzPrintf(int, const char *, ...) {
}

[[noreturn]] void FuzzError(int level, const char *fmt, ...) {
	char msg[1024];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(msg, sizeof(msg), fmt, ap);
	va_end(ap);
	if (g_inInput && level == ERR_DROP)
		longjmp(g_inputFrame, 1);
	fprintf(stderr, "renderer error %i: %s\n", level, msg);
	abort();
}

void *FuzzMalloc(int bytes) {
	return calloc(1, bytes > 0 ? (size_t)bytes : 1);
}

void FuzzFree(void *p) {
	free(p);
}

struct Reader {
	const uint8_t *data;
	size_t size, pos;
	bool More() const { return pos < size; }
	uint32_t Byte() { return pos < size ? data[pos++] : 0; }
	uint32_t Word() {
		uint32_t w = 0;
		for (int i = 0; i < 4; i++)
			w |= Byte() << (8 * i);
		return w;
	}
	// Mostly small values, sometimes any 32-bit pattern (NaN and infinities among them).
	float Float() {
		const uint32_t kind = Byte();
		if (kind & 0x80) {
			const uint32_t w = Word();
			float f;
			memcpy(&f, &w, sizeof(f));
			return f;
		}
		return (float)(int8_t)Byte() * (kind & 0x40 ? 8.0f : 1.0f) * 0.5f;
	}
	int Int() { return Byte() & 0x80 ? (int)Word() : (int)(int8_t)Byte() * 8; }
};

using vkfake::Tri;

constexpr int kShaders = 6, kTris = 64, kEntities = 4, kLights = 2, kMaxSurfs = 256;

// The pools a list's pointers go into; rebuilt for each input.
struct Pools {
	renderShader_t *shaders[kShaders];
	Tri tris[kTris];
	sceneEntity_t entities[kEntities];
	dynLight_t lights[kLights];
	drawSurfEntry_t surfs[kMaxSurfs];
	litSurfEntry_t lit[kMaxSurfs];
	int usedSurfs, usedLit;
};
Pools g_pools;

renderStage_t Stage(renderImage_t *image, unsigned stateBits) {
	renderStage_t s;
	memset(&s, 0, sizeof(s));
	s.active = 1;
	s.bundle[0].images[0] = image;
	s.bundle[0].numImages = 1;
	s.rgbGen = CGEN_VERTEX;
	s.alphaGen = AGEN_VERTEX;
	s.stateBits = stateBits;
	return s;
}

// Finished as scripts' shaders are: plain, blended, additive, constant colour with the
// portal alpha (entity-mergable), a depth-fragment stage, and a lightmap under a texture
// (two stages merged into one of two textures) finished while a map loads (fog in the pass).
void MakeShaders() {
	renderImage_t *image = vkfake::Image("fuzz");
	Pools &p = g_pools;
	p.shaders[0] = vkfake::Shader("plain", image, 0x100, 3);
	p.shaders[1] = vkfake::Shader("blended", image, 0x465, 9);
	p.shaders[2] = vkfake::Shader("additive", image, 0x22, 10, CGEN_IDENTITY, AGEN_IDENTITY);
	p.shaders[3] = vkfake::Shader("const", image, 0x65, 5, CGEN_CONST, AGEN_PORTAL);
	p.shaders[3]->entityMergable = 1;
	renderStage_t df = Stage(image, 0x100);
	df.depthFragment = 1;
	p.shaders[4] = vkfake::Finish("depth fragment", {df});
	renderStage_t lightmap = Stage(image, 0x100);
	lightmap.bundle[0].isLightmap = 1;
	lightmap.rgbGen = CGEN_IDENTITY;
	renderStage_t texture = Stage(image, GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO);
	texture.rgbGen = CGEN_IDENTITY;
	p.shaders[5] = vkfake::Finish("fogged", {lightmap, texture}, 3, true);
}

void AddView(Reader &in, std::vector<uint64_t> &list, size_t &used) {
	Pools &p = g_pools;
	auto *v = (drawViewCommand_t *)((byte *)list.data() + used);
	used += (size_t)R_CommandSize(sizeof(drawViewCommand_t));
	memset(v, 0, sizeof(*v));
	v->commandId = CMD_DRAW_VIEW;
	sceneRefdef_t &rd = v->refdef;
	rd.time = in.Int();
	rd.floatTime = in.Float();
	rd.rdflags = (int)in.Byte();
	const uint32_t marks = in.Byte();
	rd.needScreenMap = marks & 1;
	rd.switchRenderPass = (marks >> 1) & 1;
	viewParams_t &vp = v->viewParms;
	vp.viewportX = in.Int();
	vp.viewportY = in.Int();
	vp.viewportWidth = in.Int();
	vp.viewportHeight = in.Int();
	vp.scissorX = in.Int();
	vp.scissorY = in.Int();
	vp.scissorWidth = in.Int();
	vp.scissorHeight = in.Int();
	vp.portalView = (int)(in.Byte() % 3);
	for (int i = 0; i < 16; i++) {
		vp.projectionMatrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
		vp.world.modelMatrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
	}
	for (int n = in.Byte() % 4; n > 0; n--) {
		const uint32_t i = in.Byte() % 16;
		(in.Byte() & 1 ? vp.projectionMatrix : vp.world.modelMatrix)[i] = in.Float();
	}
	rd.num_entities = (int)(in.Byte() % (kEntities + 1));
	rd.entities = p.entities;
	for (int i = 0; i < rd.num_entities; i++) {
		sceneEntity_t &e = p.entities[i];
		memset(&e, 0, sizeof(e));
		e.e.reType = (refEntityType_t)(in.Byte() % RT_MAX_REF_ENTITY_TYPE);
		e.e.renderfx = (int)in.Byte();
		e.e.axis[0][0] = e.e.axis[1][1] = e.e.axis[2][2] = 1;
		e.e.origin[0] = in.Float();
		e.e.shaderTime = in.Float();
		e.intShaderTime = in.Byte() & 1;
		e.needDlights = in.Byte() & 1;
	}
	vp.num_dlights = (int)(in.Byte() % (kLights + 1));
	vp.dlights = p.lights;
	for (int l = 0; l < vp.num_dlights; l++) {
		dynLight_t &dl = p.lights[l];
		memset(&dl, 0, sizeof(dl));
		dl.radius = in.Float();
		VectorSet(dl.color, in.Float(), 1, 0.5f);
		dl.linear = in.Byte() & 1;
		dl.additive = in.Byte() & 1;
	}

	// Keys from any shader position, entity and fog; surfaces of any kind.
	auto key = [&in]() {
		const uint32_t pick = in.Byte();
		const unsigned shader = pick & 0x80 ? (unsigned)in.Word() & QSORT_SHADERNUM_MASK : pick % (kShaders + 2);
		const uint32_t who = in.Byte();
		const unsigned entity = who & 0x80 ? (unsigned)REFENTITYNUM_WORLD : who % (kEntities + 2);
		return shader << QSORT_SHADERNUM_SHIFT | entity << QSORT_ENTITYNUM_SHIFT | (in.Byte() & 0x3F);
	};
	const int count = (int)(in.Byte() % 32);
	v->drawSurfs = p.surfs + p.usedSurfs;
	for (int i = 0; i < count && p.usedSurfs < kMaxSurfs; i++) {
		drawSurfEntry_t &s = p.surfs[p.usedSurfs++];
		s.sort = key();
		s.surface = &p.tris[in.Byte() % kTris].kind;
		v->numDrawSurfs++;
	}
	rd.numLitSurfs = 0;
	for (int l = 0; l < vp.num_dlights; l++) {
		litSurfEntry_t *prev = nullptr;
		for (int n = (int)(in.Byte() % 8); n > 0 && p.usedLit < kMaxSurfs; n--) {
			litSurfEntry_t &e = p.lit[p.usedLit++];
			e.sort = key() & ~1u;
			e.surface = &p.tris[in.Byte() % kTris].kind;
			e.next = nullptr;
			(prev ? prev->next : p.lights[l].head) = &e;
			prev = &e;
			rd.numLitSurfs++;
		}
	}
}

void SetCvars(Reader &in) {
	const uint32_t bits = in.Word();
	vkfake::SetCvar("r_showImages", bits & 1 ? "1" : bits & 2 ? "2" : "0");
	vkfake::SetCvar("r_showTris", bits & 4 ? "1" : bits & 8 ? "2" : "0");
	vkfake::SetCvar("r_showNormals", bits & 0x10 ? "1" : "0");
	vkfake::SetCvar("r_debugSurface", bits & 0x20 ? "1" : "0");
	vkfake::SetCvar("r_dlightMode", bits & 0x40 ? "0" : "1");
	vkfake::SetCvar("r_dlightBacks", bits & 0x80 ? "0" : "1");
	vkfake::SetCvar("r_clear", bits & 0x100 ? "1" : "0");
	vkfake::SetCvar("r_teleporterFlash", bits & 0x200 ? "2" : bits & 0x400 ? "1" : "0");
	vkfake::SetCvar("r_debugSort", bits & 0x800 ? "5" : "0");
	vkfake::SetCvar("r_lightmap", bits & 0x1000 ? "1" : "0");
	vkfake::SetCvar("r_clearColor", bits & 0x2000 ? "not a colour" : "0x101010");
	vkfake::state.minimized = bits & 0x4000;
	static const VkResult acquires[4] = {VK_SUCCESS, VK_SUBOPTIMAL_KHR, VK_TIMEOUT, VK_NOT_READY};
	vkfake::state.acquireResults.push_back(acquires[(bits >> 15) & 3]);
	vkfake::state.debugPolygons.clear();
	if (bits & 0x20) {
		std::vector<float> points;
		for (int n = (int)(in.Byte() % 16); n > 0; n--)
			points.push_back(in.Float());
		vkfake::state.debugPolygons.push_back({(int)in.Byte(), points});
	}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	ri.Printf = FuzzPrintf;
	ri.Error = FuzzError;
	ri.Malloc = FuzzMalloc;
	ri.Free = FuzzFree;
	Reader in = {data, size, 0};
	// A small geometry buffer: inputs that need more grow it as frames do.
	vkfake::Start(320, 240, in.Byte() & 1, 64 * 1024);
	rb_surfaceTable[SK_POLY] = vkfake::AddTri;
	g_pools = Pools();
	for (Tri &t : g_pools.tris) {
		t = Tri();
		t.dlightBits = 1;
	}
	MakeShaders();
	// Some surfaces of other kinds: those whose handlers read no record of their own, and
	// kinds past the last. The kinds with records (faces, grids, models) are never given a
	// triangle's: the front end's surface pointers always match their kind.
	static const surfaceKind_t kOtherKinds[] = {SK_BAD, SK_SKIP, SK_ENTITY, SK_NUM_SURFACE_KINDS,
	                                            (surfaceKind_t)(SK_NUM_SURFACE_KINDS + 1),
	                                            (surfaceKind_t)(SK_NUM_SURFACE_KINDS + 2)};
	for (int i = 0; i < kTris; i += 7)
		g_pools.tris[i].kind = kOtherKinds[(i / 7) % (sizeof(kOtherKinds) / sizeof(kOtherKinds[0]))];

	g_inInput = true;
	for (int lists = 0; lists < 4 && in.More(); lists++) {
		SetCvars(in);
		constexpr size_t kListBytes = 64 * 1024;
		std::vector<uint64_t> build(kListBytes / 8);
		size_t used = 0;
		auto add = [&](int id, size_t bytes) -> byte * {
			byte *r = (byte *)build.data() + used;
			memset(r, 0, (size_t)R_CommandSize(bytes));
			*(int *)r = id;
			used += (size_t)R_CommandSize(bytes);
			return r;
		};
		g_pools.usedSurfs = g_pools.usedLit = 0;
		bool ended = false;
		for (int records = 0; records < 48 && in.More() && !ended && used + 2048 < kListBytes; records++) {
			switch (in.Byte() % 11) {
			case 0: {
				auto *c = (setColorCommand_t *)add(CMD_SET_COLOR, sizeof(setColorCommand_t));
				for (float &f : c->color)
					f = in.Float();
				break;
			}
			case 1: {
				auto *c = (stretchPicCommand_t *)add(CMD_STRETCH_PIC, sizeof(stretchPicCommand_t));
				const uint32_t pick = in.Byte() % (kShaders + 1);
				c->shader = pick < kShaders ? g_pools.shaders[pick] : nullptr;
				float *f = &c->x;
				for (int i = 0; i < 8; i++)
					f[i] = in.Float();
				break;
			}
			case 2:
				AddView(in, build, used);
				break;
			case 3:
				add(CMD_SELECT_BUFFER, sizeof(selectBufferCommand_t));
				break;
			case 4:
				add(CMD_PRESENT, sizeof(presentCommand_t));
				break;
			case 5:
				add(CMD_FINISH_BLOOM, sizeof(finishBloomCommand_t));
				break;
			case 6:
				add(CMD_COLOR_MASK, 24);
				break;
			case 7:
				add(CMD_CLEAR_DEPTH, 8);
				break;
			case 8:
				add(CMD_CLEAR_COLOR, sizeof(clearColorCommand_t));
				break;
			case 9:
				// An identifier outside the list's: the walk must end here.
				add((int)(in.Word() | 0x10), 8);
				ended = true;
				break;
			default:
				break;
			}
		}
		// Exactly the list and its end mark: a read past it is a fault.
		std::vector<byte> exact(used + 4);
		memcpy(exact.data(), build.data(), used);
		*(int *)(exact.data() + used) = CMD_END;
		byte *list = (byte *)malloc(exact.size());
		memcpy(list, exact.data(), exact.size());
		if (!setjmp(g_inputFrame)) {
			RB_ExecuteRenderCommands(list);
			if (vk.frame_started) {
				fprintf(stderr, "a frame was left open\n");
				abort();
			}
		}
		free(list);
	}
	g_inInput = false;
	rb_surfaceTable[SK_POLY] = nullptr;
	vkfake::Stop();
	return 0;
}
