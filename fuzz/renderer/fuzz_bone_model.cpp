// Fuzzes the bone-model and IQM loaders, adding the model to a view, skinning every
// surface queued into the batch, and tags at any frames: the first byte picks the format
// (bit 0: IQM), wrapped frames, third person and the skin; the next 12 bytes are the
// entity's frame, old frame and back-lerp. The rest is the model file. The property: a
// model or a clean warning, never a crash, an overrun or a hang, and no file left
// unreleased. The front end and the shared back end are linked in directly over the
// tests' image host and the tests' recording batch.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image_host.h"
#include "model_view.h"
#include "renderer/common/tr_model_iqm.h"
#include "renderer/common/tr_model_mdr.h"
#include "renderer/vulkan/tr_tess.h"

namespace {

void Check(bool ok, const char *what) {
	if (!ok) {
		fprintf(stderr, "fuzz_bone_model: %s\n", what);
		abort();
	}
}

int ReadInt(const uint8_t *p) {
	int v;
	memcpy(&v, p, 4);
	return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 13)
		return 0;
	const int flags = data[0];
	const char *name = (flags & 1) ? "m/f.iqm" : "m/f.mdr";
	ihost::state.folder.clear();
	ihost::state.memory.clear();
	ihost::state.memory[name] = std::string((const char *)data + 13, size - 13);
	ihost::state.memory["m/f.skin"] = "legs,i/a.tga\ntop,i/none.tga\n";
	ihost::state.memory["i/a.tga"] = std::string("\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\40\10", 18) + "\1\2\3\4";
	ihost::Start();
	ihost::StartImages();
	tr.registered = true;
	R_InitShaders();
	R_InitSkins();
	R_ModelInit();

	const qhandle_t h = RE_RegisterModel(name);
	const qhandle_t skin = RE_RegisterSkin("m/f.skin");
	Check(ihost::state.liveFiles == 0, "a file was not released");
	if (!h)
		return 0;
	const renderModel_t *mod = R_GetModelByHandle(h);
	Check(mod->type == ((flags & 1) ? MOD_IQM : MOD_MDR) && mod->modelData, "the model record");

	sceneEntity_t ent = {};
	AxisClear(ent.e.axis);
	ent.e.frame = ReadInt(data + 1);
	ent.e.oldframe = ReadInt(data + 5);
	ent.e.backlerp = (float)(data[9] & 7) / 4.0f;
	ent.e.origin[0] = (float)(int8_t)data[10] * 4;
	ent.e.renderfx = ((flags & 8) ? RF_WRAP_FRAMES : 0) | ((flags & 16) ? RF_THIRD_PERSON : 0);
	ent.e.customSkin = (flags & 32) ? skin : 0;

	orientation_t tag;
	R_LerpTag(&tag, h, ent.e.frame, ent.e.oldframe, 0.5f, (flags & 64) ? "tip" : "tag_head");
	vec3_t mins, maxs;
	R_ModelBounds(h, mins, maxs);
	R_Modellist_f();

	static drawSurfEntry_t surfs[MAX_DRAWSURFS];
	memset(&tr.refdef, 0, sizeof(tr.refdef));
	tr.refdef.drawSurfs = surfs;
	tr.refdef.rdflags = RDF_NOWORLDMODEL;
	SetModelView(ent.e.origin);
	tr.currentModel = R_GetModelByHandle(h);
	if (mod->type == MOD_IQM)
		R_AddIQMSurfaces(&ent);
	else
		R_MDRAddAnimSurfaces(&ent);
	backEnd.drawEntity = &ent;
	for (int i = 0; i < tr.refdef.numDrawSurfs; i++) {
		const int kind = *surfs[i].surface;
		Check(kind == SK_MDR || kind == SK_IQM, "a surface of another kind");
		tess.numVertexes = tess.numIndexes = 0;
		rb_surfaceTable[kind](surfs[i].surface);
		for (int k = 0; k < tess.numIndexes; k++)
			Check(tess.indexes[k] < (uint32_t)tess.numVertexes, "an index past the batch's vertexes");
	}
	backEnd.drawEntity = nullptr;
	tess.numVertexes = tess.numIndexes = 0;
	return 0;
}
