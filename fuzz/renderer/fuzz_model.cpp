// Fuzzes the triangle-model loader and adding the model to a view: the first byte picks
// the level of detail the input is stored as (0 to 2), whether the sample-like second copy
// at another level is there, and the render flags (wrap frames, third person); the next 16
// bytes are the frame, old frame, skin number and distance of the entity. The rest is the
// model file. After the registration the model's tags, bounds and listModels are asked
// for and the entity is added; every surface queued is then walked as the back end reads
// it (triangles, texture coordinates, both frames' positions). The property: a model or a
// clean warning, never a crash, an overrun or a hang, and no file left unreleased. The
// front end is linked in directly over the tests' image host.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image_host.h"
#include "model_view.h"

namespace {

void Check(bool ok, const char *what) {
	if (!ok) {
		fprintf(stderr, "fuzz_model: %s\n", what);
		abort();
	}
}

int ReadInt(const uint8_t *p) {
	int v;
	memcpy(&v, p, 4);
	return v;
}

// Reads a queued surface as the back end would, so that anything the loader let through
// past its data shows.
unsigned WalkSurface(const md3Surface_t *surf, const sceneEntity_t *ent) {
	unsigned sum = 0;
	const md3Triangle_t *tris = (const md3Triangle_t *)((const byte *)surf + surf->ofsTriangles);
	const md3St_t *st = (const md3St_t *)((const byte *)surf + surf->ofsSt);
	const md3XyzNormal_t *xyz = (const md3XyzNormal_t *)((const byte *)surf + surf->ofsXyzNormals);
	for (int i = 0; i < surf->numTriangles; i++) {
		for (int j = 0; j < 3; j++) {
			const int v = tris[i].indexes[j];
			Check(v >= 0 && v < surf->numVerts, "an index past the vertexes");
			float s0;
			memcpy(&s0, &st[v].st[0], 4);
			sum += (unsigned)(s0 > 0);
			sum += (unsigned)xyz[ent->e.frame * surf->numVerts + v].xyz[0];
			sum += (unsigned)xyz[ent->e.oldframe * surf->numVerts + v].normal;
		}
	}
	return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 17)
		return 0;
	const int flags = data[0];
	const std::string file((const char *)data + 17, size - 17);
	ihost::state.folder.clear();
	ihost::state.memory.clear();
	const char *names[3] = {"m/f.md3", "m/f_1.md3", "m/f_2.md3"};
	const int level = (flags & 3) % 3;
	ihost::state.memory[names[level]] = file;
	if (flags & 4)
		ihost::state.memory[names[(level + 1) % 3]] = file;
	ihost::state.memory["m/f.skin"] = "body,i/a.tga\nhead,i/none.tga\n";
	ihost::state.memory["i/a.tga"] = std::string("\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\40\10", 18) + "\1\2\3\4";
	ihost::Start();
	ihost::StartImages();
	tr.registered = true;
	R_InitShaders();
	R_InitSkins();
	R_ModelInit();

	const qhandle_t h = RE_RegisterModel("m/f.md3");
	const qhandle_t skin = RE_RegisterSkin("m/f.skin");
	Check(ihost::state.liveFiles == 0, "a file was not released");
	if (!h)
		return 0;
	const renderModel_t *mod = R_GetModelByHandle(h);
	Check(mod->type == MOD_MESH && mod->numLods >= 1 && mod->numLods <= MD3_MAX_LODS, "the model record");
	for (int i = 0; i < mod->numLods; i++)
		Check(mod->md3[i] != nullptr, "a level the choice can reach is empty");

	sceneEntity_t ent = {};
	AxisClear(ent.e.axis);
	ent.e.frame = ReadInt(data + 1);
	ent.e.oldframe = ReadInt(data + 5);
	ent.e.skinNum = ReadInt(data + 9);
	ent.e.origin[0] = (float)(int16_t)ReadInt(data + 13);
	ent.e.renderfx = ((flags & 8) ? RF_WRAP_FRAMES : 0) | ((flags & 16) ? RF_THIRD_PERSON : 0);
	ent.e.customSkin = (flags & 32) ? skin : 0;

	orientation_t tag;
	R_LerpTag(&tag, h, ent.e.frame, ent.e.oldframe, 0.5f, "tag_head");
	vec3_t mins, maxs;
	R_ModelBounds(h, mins, maxs);
	R_Modellist_f();

	static drawSurfEntry_t surfs[MAX_DRAWSURFS];
	memset(&tr.refdef, 0, sizeof(tr.refdef));
	tr.refdef.drawSurfs = surfs;
	tr.refdef.rdflags = RDF_NOWORLDMODEL;
	SetModelView(ent.e.origin);
	ihost::Set("r_lodBias", (flags & 64) ? "1" : "0");
	tr.currentModel = R_GetModelByHandle(h);
	R_AddMD3Surfaces(&ent);
	unsigned sum = 0;
	for (int i = 0; i < tr.refdef.numDrawSurfs; i++) {
		Check(*surfs[i].surface == SK_MD3, "a surface of another kind");
		sum += WalkSurface((const md3Surface_t *)surfs[i].surface, &ent);
	}
	// The sink keeps the reads from being optimised away.
	static volatile unsigned sink;
	sink = sum;
	return 0;
}
