// Fuzzes scene building as the client game and the user interface drive it: the input is a
// sequence of RE_ClearScene, entity, polygon and light additions with the input's record
// contents (NaN and infinite origins and axes, bad kinds, huge counts), RE_RenderScene
// with the input's view (fields of view 0, 180 or anything, odd and huge viewports, any
// flags, with and without a world), frames, the cvars scenes read, a pending screen-map
// pass and map-change restarts, on the null renderer library loaded through GetRefAPI. A
// call gives a result or a clean drop error (which ends the input), never a crash, an
// overrun or a hang; every executed list must decode, and every view's keys must ascend
// and name shaders that exist. The world is a one-leaf tree with fog volumes from the
// input, set through the library's test window.
#include <climits>
#include <cmath>
#include <csetjmp>
#include <iterator>

#include "fuzz_ref.h"
#include "renderer/null/tr_null_frontend.h"

namespace {

refimport_t g_ri;
refexport_t *g_re;
NullRef_Record_t g_record;
const nullFrontEnd_t *g_frontEnd;
glconfig_t g_config;

constexpr int MAX_FOGS = 40;  // more than the sort key's 31
worldFog_t g_fogs[MAX_FOGS];
worldData_t g_world;
worldNode_t g_leaf;
byte g_allVisible = 0xff;
bool g_useWorld;

struct reader_t : rfuzz::reader_t {
	// Mostly ordinary numbers, sometimes the raw bits (NaN, infinities, huge values).
	float Value() {
		const uint8_t how = Byte();
		if (how < 200)
			return (float)((int)Byte() - 128) * (how < 100 ? 1.0f : 8.0f);
		if (how < 240)
			return Float();
		const float special[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 0.0f, -0.0f, 1e-30f};
		return special[how % 8];
	}
	int Any() {
		return (int)Word();
	}
};

// The world: fog volumes from the input, entry 0 "no fog". R_Init clears it at every
// registration, so it is set again after each.
void SetWorld(bool on) {
	g_useWorld = on;
	g_frontEnd->tr->world = on ? &g_world : nullptr;
}

void Registration(void) {
	g_re->BeginRegistration(&g_config);
	SetWorld(g_useWorld);
}

void Restart(void) {
	g_re->Shutdown(0);
	Hunk_Clear();
	Registration();
}

void Start(void) {
	void *handle;
	g_re = rfuzz::LoadNull(48, &g_ri, rfuzz::InputError, &g_record, &handle);
	auto frontEnd = (NullRef_FrontEnd_t)dlsym(handle, "NullRef_FrontEnd");
	if (!frontEnd)
		abort();
	g_frontEnd = frontEnd();
	g_world.fogs = g_fogs;
	// Its tree is one empty leaf of cluster 0 around everything, as views walk the tree.
	g_leaf.cluster = 0;
	for (int i = 0; i < 3; i++)
		g_leaf.mins[i] = -65536, g_leaf.maxs[i] = 65536;
	g_world.nodes = &g_leaf;
	g_world.numNodes = 1;
	g_world.numClusters = 1;
	g_world.clusterBytes = 1;
	g_world.novis = &g_allVisible;
	Registration();
}

void SetCvar(const char *name, const char *value) {
	Cvar_Set2(name, value, true);
}

[[noreturn]] void Fail(const char *what, int a, int b) {
	fprintf(stderr, "%s (%i, %i)\n", what, a, b);
	abort();
}

// The list the back end received last must be whole, and each view's keys ascending and
// naming registered shaders.
void CheckExecuted(int framesBefore) {
	const nullRecord_t *rec = g_record();
	if (rec->frames == framesBefore)
		return;
	rfuzz::CheckWhole(rec, framesBefore);
	const int n = rec->numCommands;
	const trGlobals_t *tr = g_frontEnd->tr;
	for (int i = 0; i < n; i++) {
		const nullCommand_t &c = rec->commands[i];
		if (c.id != 3)
			continue;
		for (int k = 0; k < c.numKeys; k++) {
			const unsigned key = rec->keys[c.firstKey + k];
			if (k > 0 && key < rec->keys[c.firstKey + k - 1])
				Fail("view keys out of order", i, k);
			if ((int)(key >> 18) >= tr->numShaders || !tr->sortedShaders[key >> 18])
				Fail("key names no shader", i, (int)(key >> 18));
		}
	}
}

void EndFrame(void) {
	const int before = g_record()->frames;
	g_re->EndFrame(nullptr, nullptr);
	CheckExecuted(before);
}

void ReadEntity(reader_t *in, refEntity_t *ent) {
	memset(ent, 0, sizeof(*ent));
	const uint8_t kind = in->Byte();
	if (kind < 16) {
		// Raw bytes: any kind, any floats.
		uint8_t *bytes = (uint8_t *)ent;
		for (size_t i = 0; i < sizeof(*ent); i++)
			bytes[i] = in->Byte();
		return;
	}
	ent->reType = (refEntityType_t)(kind % 10 - 1);  // -1 .. 8
	ent->renderfx = in->Byte();
	ent->hModel = in->Byte() % 4;
	ent->customShader = in->Byte() % 4;
	for (int i = 0; i < 3; i++) {
		ent->origin[i] = in->Value();
		ent->oldorigin[i] = in->Value();
		for (int j = 0; j < 3; j++)
			ent->axis[i][j] = in->Byte() & 1 ? in->Value() : (i == j);
	}
	ent->nonNormalizedAxes = in->Byte() & 1;
	ent->radius = in->Value();
	ent->rotation = in->Value();
}

void AddPolygons(reader_t *in) {
	static polyVert_t verts[16384];
	const int counts[] = {-1, 0, 2, 3, 4, 64, 1000, in->Int()};
	int numVerts = counts[in->Byte() % 8];
	int numPolys = counts[in->Byte() % 8];
	// The caller's array holds what it says, as the client checks for the modules.
	if (numVerts > 0 && numPolys > 0 && (int64_t)numVerts * numPolys > (int64_t)std::size(verts)) {
		numPolys = (int)std::size(verts) / numVerts;
		if (!numPolys) {
			numVerts = (int)std::size(verts);
			numPolys = 1;
		}
	}
	const int filled = numVerts > 0 && numPolys > 0 ? numVerts * numPolys : 0;
	for (int i = 0; i < filled && i < 64; i++) {
		for (float &c : verts[i].xyz)
			c = in->Value();
	}
	g_re->AddPolyToScene(in->Byte() % 4, numVerts, verts, numPolys);
}

void AddLight(reader_t *in) {
	vec3_t a, b;
	for (int i = 0; i < 3; i++) {
		a[i] = in->Value();
		b[i] = in->Byte() & 1 ? a[i] : in->Value();
	}
	const float intensity = in->Value(), r = in->Value(), g = in->Value(), bl = in->Value();
	switch (in->Byte() % 3) {
	case 0:
		g_re->AddLightToScene(a, intensity, r, g, bl);
		break;
	case 1:
		g_re->AddAdditiveLightToScene(a, intensity, r, g, bl);
		break;
	default:
		g_re->AddLinearLightToScene(a, b, intensity, r, g, bl);
		break;
	}
}

void RenderScene(reader_t *in) {
	refdef_t fd = {};
	const uint8_t how = in->Byte();
	if (how < 32) {
		uint8_t *bytes = (uint8_t *)&fd;
		for (size_t i = 0; i < sizeof(fd); i++)
			bytes[i] = in->Byte();
	} else {
		const int odd[] = {0, -1, 1, 1280, 720, INT_MAX, INT_MIN, in->Int()};
		fd.x = how & 1 ? odd[in->Byte() % 8] : in->Byte() * 4;
		fd.y = how & 2 ? odd[in->Byte() % 8] : in->Byte() * 2;
		fd.width = how & 4 ? odd[in->Byte() % 8] : in->Byte() * 4;
		fd.height = how & 8 ? odd[in->Byte() % 8] : in->Byte() * 2;
		const float fovs[] = {0, 180, 90, 73.739792f, 1e-6f, 179.999f, -90, in->Value()};
		fd.fov_x = fovs[in->Byte() % 8];
		fd.fov_y = fovs[in->Byte() % 8];
		for (int i = 0; i < 3; i++) {
			fd.vieworg[i] = in->Value();
			for (int j = 0; j < 3; j++)
				fd.viewaxis[i][j] = in->Byte() & 1 ? in->Value() : (i == j);
		}
		fd.time = in->Any();
		fd.rdflags = in->Byte() & 3 ? RDF_NOWORLDMODEL | (in->Byte() & 4) : in->Byte();
		for (byte &b : fd.areamask)
			b = in->Byte();
	}
	g_re->RenderScene(&fd, in->Byte() & 1);
}

void SetWorldFogs(reader_t *in) {
	g_world.numFogs = in->Byte() % (MAX_FOGS + 1);
	for (int i = 0; i < g_world.numFogs; i++) {
		for (int j = 0; j < 3; j++) {
			g_fogs[i].bounds[0][j] = in->Value();
			g_fogs[i].bounds[1][j] = g_fogs[i].bounds[0][j] + in->Value();
		}
	}
	SetWorld(in->Byte() & 1);
}

void RunInput(reader_t *in) {
	for (int ops = 0; ops < 4096 && in->pos < in->size; ops++) {
		switch (in->Byte() % 14) {
		case 0:
			g_re->ClearScene();
			break;
		case 1:
		case 2: {
			refEntity_t ent;
			ReadEntity(in, &ent);
			g_re->AddRefEntityToScene(&ent, in->Byte() & 1);
			break;
		}
		case 3: {
			// Enough entities to reach the list's end.
			refEntity_t ent;
			ReadEntity(in, &ent);
			const int count = 1 + (in->Int() + 32768) / 8;
			for (int i = 0; i < count; i++)
				g_re->AddRefEntityToScene(&ent, false);
			break;
		}
		case 4:
			AddPolygons(in);
			break;
		case 5:
			AddLight(in);
			break;
		case 6:
		case 7:
			RenderScene(in);
			break;
		case 8:
			g_re->BeginFrame(0);
			break;
		case 9:
			EndFrame();
			break;
		case 10: {
			const struct {
				const char *name;
				const char *values[4];
			} cvars[] = {
				{"r_noCull", {"0", "1", "0", "1"}},
				{"r_drawEntities", {"1", "0", "1", "1"}},
				{"r_dynamicLight", {"1", "0", "1", "1"}},
				{"r_dlightMode", {"0", "1", "2", "1"}},
				{"r_dlightDesaturate", {"0", "0.5", "1", "0.1"}},
				{"r_arc_fov", {"0", "1", "1", "1"}},
				{"r_arc_uiMode", {"0", "1", "2", "1"}},
				{"r_portalOnly", {"0", "1", "0", "0"}},
				{"r_fastSky", {"0", "1", "2", "0"}},
				{"r_stereoSeparation", {"0", "64", "-1", "0.001"}},
				{"r_zNear", {"4", "0.001", "200", "4"}},
				{"r_zProj", {"64", "8", "128", "64"}},
				{"r_noRefresh", {"0", "1", "0", "0"}},
			};
			const auto &c = cvars[in->Byte() % std::size(cvars)];
			SetCvar(c.name, c.values[in->Byte() % 4]);
			break;
		}
		case 11:
			g_frontEnd->tr->needScreenMap = 1;
			break;
		case 12:
			SetWorldFogs(in);
			break;
		case 13:
			Restart();
			break;
		}
	}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		Start();
		ready = true;
	}
	reader_t in = {{data, size, 0}};
	SetCvar("r_noCull", "0");
	SetCvar("r_drawEntities", "1");
	SetCvar("r_noRefresh", "0");
	SetCvar("r_portalOnly", "0");
	SetWorld(false);
	com_recoveryPointSet = true;
	if (setjmp(rfuzz::inputFrame) == 0)
		RunInput(&in);
	// Whatever happened, the frame ends and the lists start empty for the next input.
	if (setjmp(rfuzz::inputFrame) == 0)
		EndFrame();
	com_recoveryPointSet = false;
	return 0;
}
