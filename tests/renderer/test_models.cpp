// The model registry and triangle models with the front end linked in directly: the
// loader over generated files (good models, level-of-detail sets with holes, every damage),
// the registry's name rules and loader order, tags, bounds, listModels, the level-of-detail
// choice, and adding a model entity to a view (culling, frames, shader choice, shadows).
#include <cmath>
#include <cstring>

#include "model_fixture.h"
#include "model_view.h"
#include "renderer/vulkan/tr_tess.h"

namespace mtest {
namespace {

using Files = std::map<std::string, std::string>;

std::string Printed() {
	return ihost::Printed();
}

// The model's level slots as letters: each slot names the file it came from ('a' level 0,
// 'b' level 1, 'c' level 2; a filled slot shares its coarser neighbour's data), '-' empty.
std::string Slots(const renderModel_t *mod) {
	// The letter comes from pointer identity, not from file contents: from climbs while the next
	// slot holds the same non-null data. With level 1 filled from level 2, slot 1 climbs to 2 and
	// prints 'c', so a set with that hole reads "acc".
	std::string s;
	for (int i = 0; i < MD3_MAX_LODS; i++) {
		int from = i;
		// The bound is tested before md3[from + 1] is read, so the last slot stops at itself. The
		// null test keeps an empty slot from climbing through empty neighbours.
		while (from + 1 < MD3_MAX_LODS && mod->md3[from + 1] == mod->md3[i] && mod->md3[i])
			from++;
		s += mod->md3[i] ? (char)('a' + from) : '-';
	}
	return s;
}

// Walks the surfaces as a chain of byte offsets: the first is relative to the header, each
// following one to the surface before it. Call it on data the loader accepted, as nothing here
// checks the offsets against the size.
std::string SurfaceNames(const md3Header_t *h) {
	std::string names;
	const md3Surface_t *surf = (const md3Surface_t *)((const byte *)h + h->ofsSurfaces);
	for (int i = 0; i < h->numSurfaces; i++) {
		names += (i ? " " : "") + std::string(surf->name);
		// The loader has to leave the surface type in ident, because a draw surface's type is
		// later read through its surface pointer. EXPECT is required here, since the ASSERT forms
		// work just in functions returning void.
		EXPECT_EQ(surf->ident, SK_MD3);
		surf = (const md3Surface_t *)((const byte *)surf + surf->ofsEnd);
	}
	return names;
}

class Models : public ModelTest {};

struct LoadCase {
	const char *what;
	// A fixture name may end in ":N", which serves the first N bytes; "good:50" makes a file too
	// short for its header.
	Files files;        // game path -> fixture name
	const char *name;   // registered
	bool loads;
	// Holes that were filled count too: with level 1 alone in the files, level 0 shares its data
	// and the number is 2.
	int numLods;
	const char *slots;
	// Null means that the output is not checked, not that nothing may be printed.
	const char *message;  // printed, or null
};

// Each row starts a new registry, serves its files, registers one name and compares the record
// that results. Refused models are examined as closely as loaded ones, so a failure must leave
// type MOD_BAD, no levels and empty slots.
TEST_F(Models, LoaderCasesFromGeneratedFiles) {
	// Levels are tried from the coarsest to the finest, which explains the mixed rows. With level
	// 2 good and level 1 damaged, the search stops before level 0, so even a good m/p.md3 is
	// unused and all three slots hold level 2's data: "ccc".
	const std::vector<LoadCase> cases = {
		{"the sample model alone", {{"m/p.md3", "good"}}, "m/p.md3", true, 1, "a--", nullptr},
		{"three levels, each its own data", {{"m/p.md3", "good"}, {"m/p_1.md3", "lod1"}, {"m/p_2.md3", "lod2"}},
		 "m/p.md3", true, 3, "abc", nullptr},
		{"only the middle level: it fills level 0", {{"m/p_1.md3", "lod1"}}, "m/p.md3", true, 2, "bb-", nullptr},
		{"levels 0 and 2: the hole takes the coarser level", {{"m/p.md3", "good"}, {"m/p_2.md3", "lod2"}}, "m/p.md3",
		 true, 3, "acc", nullptr},
		{"a damaged middle level ends the search; the coarsest fills below",
		 {{"m/p.md3", "good"}, {"m/p_1.md3", "damage-version"}, {"m/p_2.md3", "lod2"}}, "m/p.md3", true, 3, "ccc",
		 "R_LoadMD3: m/p_1.md3 has wrong version (14 should be 15)\n"},
		{"a foreign ident", {{"m/p.md3", "damage-ident"}}, "m/p.md3", false, 0, "---",
		 "R_RegisterMD3: unknown fileid for m/p.md3\n"},
		{"version 14", {{"m/p.md3", "damage-version"}}, "m/p.md3", false, 0, "---",
		 "R_LoadMD3: m/p.md3 has wrong version (14 should be 15)\n"},
		{"no frames", {{"m/p.md3", "damage-frames"}}, "m/p.md3", false, 0, "---", "R_LoadMD3: m/p.md3 has no frames\n"},
		{"1000 vertexes", {{"m/p.md3", "damage-verts"}}, "m/p.md3", false, 0, "---",
		 "R_LoadMD3: m/p.md3 has more than 999 verts on head (1000).\n"},
		{"2000 triangles", {{"m/p.md3", "damage-tris"}}, "m/p.md3", false, 0, "---",
		 "R_LoadMD3: m/p.md3 has more than 1999 triangles on head (2000).\n"},
		{"999 vertexes and 1999 triangles load", {{"m/p.md3", "limits"}}, "m/p.md3", true, 1, "a--", nullptr},
		{"the size past the file", {{"m/p.md3", "damage-end"}}, "m/p.md3", false, 0, "---",
		 "R_LoadMD3: m/p.md3 is damaged: its size is past the file\n"},
		{"tags past the data", {{"m/p.md3", "damage-tags"}}, "m/p.md3", false, 0, "---",
		 "R_LoadMD3: m/p.md3 is damaged: the tags lie outside the data\n"},
		{"texture coordinates past the data", {{"m/p.md3", "damage-arrays"}}, "m/p.md3", false, 0, "---",
		 "R_LoadMD3: m/p.md3 is damaged: a surface's arrays lie outside the data\n"},
		{"positions for one frame less", {{"m/p.md3", "damage-positions"}}, "m/p.md3", false, 0, "---",
		 "R_LoadMD3: m/p.md3 is damaged: a surface's arrays lie outside the data\n"},
		{"a triangle index past the vertexes", {{"m/p.md3", "damage-index"}}, "m/p.md3", false, 0, "---",
		 "R_LoadMD3: m/p.md3 is damaged: a triangle index is past the surface's vertexes\n"},
		{"frames at an unaligned offset", {{"m/p.md3", "damage-align"}}, "m/p.md3", false, 0, "---",
		 "R_LoadMD3: m/p.md3 is damaged: the frames lie outside the data\n"},
		{"a file shorter than its header", {{"m/p.md3", "good:50"}}, "m/p.md3", false, 0, "---",
		 "R_LoadMD3: m/p.md3 is damaged: shorter than its header\n"},
	};
	for (const LoadCase &c : cases) {
		SCOPED_TRACE(c.what);
		// Serving the body's texture but none for the head gives one shader name with an image and
		// one without; the shader record checks at the end of the loop need both.
		Files files = {{"models/player/body.tga", stest::Tga(4, 4, 10, 20, 30)}};
		for (const auto &f : c.files) {
			const size_t colon = f.second.find(':');
			// Without a colon, find gives npos and substr(0, npos) takes the whole name, so plain
			// fixture names need no case of their own.
			const std::string data = Fixture(f.second.substr(0, colon));
			files[f.first] = colon == std::string::npos ? data : data.substr(0, std::stoul(f.second.substr(colon + 1)));
		}
		BeginModels(files);
		const qhandle_t h = RE_RegisterModel(c.name);
		EXPECT_EQ(h != 0, c.loads);
		// A failed load keeps its record, so the newest entry belongs to this row whether or not a
		// handle came back.
		const renderModel_t *mod = tr.models[tr.numModels - 1];
		EXPECT_STREQ(mod->name, c.name);
		EXPECT_EQ(mod->type, c.loads ? MOD_MESH : MOD_BAD);
		EXPECT_EQ(mod->numLods, c.numLods);
		EXPECT_EQ(Slots(mod), c.slots);
		if (c.message)
			EXPECT_NE(Printed().find(c.message), std::string::npos) << Printed();
		if (c.loads) {
			// Slots below numLods are non-null even where a level had no file, so each can be
			// walked. Comparing nine characters, the length of "body head", allows further
			// surfaces after these two.
			for (int i = 0; i < mod->numLods; i++)
				EXPECT_EQ(SurfaceNames(mod->md3[i]).substr(0, 9), "body head") << "level " << i;
			// The surface's record found the image of its shader name; the head's did not.
			const md3Surface_t *body = (const md3Surface_t *)((const byte *)mod->md3[0] + mod->md3[0]->ofsSurfaces);
			const md3Shader_t *rec = (const md3Shader_t *)((const byte *)body + body->ofsShaders);
			EXPECT_STREQ(R_GetShaderByHandle(rec->shaderIndex)->name, "models/player/body");
			const md3Surface_t *head = (const md3Surface_t *)((const byte *)body + body->ofsEnd);
			// Index 0 stands for a shader that found no image; such a surface is later drawn with
			// the default shader.
			EXPECT_EQ(((const md3Shader_t *)((const byte *)head + head->ofsShaders))->shaderIndex, 0);
		}
		// Checked after refusals as well, so each error path in the loader has to give back the
		// file it read.
		EXPECT_EQ(ihost::state.liveFiles, 0);
	}
}

// The steps share one registry and build on each other: the record counts, the list of reads and
// the handle h all depend on what was registered before. Filling the table comes last because no
// new name can be registered after it.
TEST_F(Models, RegistryNamesAndLoaderOrder) {
	BeginModels({{"m/p.md3", Fixture("good")}});
	EXPECT_EQ(RE_RegisterModel(nullptr), 0);
	EXPECT_EQ(RE_RegisterModel(""), 0);
	EXPECT_NE(Printed().find("RE_RegisterModel: NULL name\n"), std::string::npos);
	// Refused names take no record, so the count still shows model 0 alone.
	EXPECT_EQ(tr.numModels, 1);

	// 2 + 57 + 4 characters make 63, the longest accepted name; one more character is refused.
	const std::string long63 = "m/" + std::string(57, 'x') + ".md3";
	ASSERT_EQ(long63.size(), 63u);
	EXPECT_EQ(RE_RegisterModel((long63 + "x").c_str()), 0);
	EXPECT_NE(Printed().find("Model name exceeds MAX_YPATH\n"), std::string::npos);
	EXPECT_EQ(tr.numModels, 1);
	EXPECT_EQ(RE_RegisterModel(long63.c_str()), 0);  // accepted, but there is no such file
	// Unlike a refused name, an accepted one takes a record even when its load fails. That record
	// is what lets the repeated request below return 0 without touching the files.
	EXPECT_EQ(tr.numModels, 2);

	// A name that failed is never loaded again: no file is read.
	ihost::state.reads.clear();
	EXPECT_EQ(RE_RegisterModel(long63.c_str()), 0);
	EXPECT_TRUE(ihost::state.reads.empty());

	// Without an extension the levels are looked for as the triangle loader names them.
	const qhandle_t h = RE_RegisterModel("m/p");
	ASSERT_NE(h, 0);
	// The reads were cleared before the repeated request, which added none, so the first five
	// belong to this registration. Had there been fewer, resize would pad with empty strings and
	// the comparison would still fail.
	ihost::state.reads.resize(5);  // then the shaders' images
	EXPECT_EQ(ihost::state.reads,
	          (std::vector<std::string>{"m/p.iqm", "m/p.mdr", "m/p_2.md3", "m/p_1.md3", "m/p.md3"}));
	EXPECT_EQ(Printed().find("not present"), std::string::npos);
	EXPECT_EQ(RE_RegisterModel("m/p"), h);
	EXPECT_EQ(RE_RegisterModel("M/P"), 0) << "names are case-sensitive: a record of its own, with no files";

	// Another format's extension falls back to the triangle model, with the developer warning.
	ihost::state.prints.clear();
	// The registry goes by the requested name, not by the file finally used, so the same m/p.md3
	// gets a second record and another handle.
	const qhandle_t fallback = RE_RegisterModel("m/p.iqm");
	EXPECT_NE(fallback, 0);
	EXPECT_NE(fallback, h);
	EXPECT_NE(Printed().find("WARNING: m/p.iqm not present, using m/p.md3 instead\n"), std::string::npos) << Printed();

	// Bad handles are model 0.
	EXPECT_EQ(R_GetModelByHandle(-1), tr.models[0]);
	// Handles are indexes into tr.models, so numModels itself is the first one past the end.
	EXPECT_EQ(R_GetModelByHandle(tr.numModels), tr.models[0]);

	// A full table.
	while (R_AllocModel())
		;
	ihost::state.prints.clear();
	EXPECT_EQ(RE_RegisterModel("m/q.md3"), 0);
	EXPECT_NE(Printed().find("RE_RegisterModel: R_AllocModel() failed for 'm/q.md3'\n"), std::string::npos);
}

TEST_F(Models, TagsBoundsAndList) {
	BeginModels({{"m/p.md3", Fixture("good")}, {"m/p_1.md3", Fixture("lod1")}});
	const qhandle_t h = RE_RegisterModel("m/p.md3");
	ASSERT_NE(h, 0);
	orientation_t tag;
	struct TagCase {
		int start, end;
		float frac;
		float z;        // the origin's height
		float axis0y;   // the first axis's y (0 in frame 0, 1 in frame 1: a quarter turn)
	};
	// Halfway between frame 0's axis (1, 0) and frame 1's (0, 1) is (0.5, 0.5), of length 0.707.
	// Scaled back to unit length, its y is sqrt(0.5); the length check below fails if that scaling
	// is left out. The origin's height is simply halfway from 16 to 20, which is 18.
	const float half = sqrtf(0.5f);
	const TagCase tags[] = {
		{-1, -1, 0, 16, 0}, {0, 0, 0, 16, 0}, {1, 1, 0, 20, 1}, {2, 2, 0, 20, 1}, {-1, 2, 0.5f, 18, half},
	};
	// Frames outside the model are held to its first or last one: -1 gives the same tag as 0, and
	// 2 the same as 1.
	for (const TagCase &t : tags) {
		SCOPED_TRACE(testing::Message() << t.start << " to " << t.end);
		EXPECT_EQ(R_LerpTag(&tag, h, t.start, t.end, t.frac, "tag_head"), 1);
		EXPECT_NEAR(tag.origin[2], t.z, 1e-4);
		EXPECT_NEAR(tag.axis[0][1], t.axis0y, 1e-4);
		EXPECT_NEAR(VectorLength(tag.axis[0]), 1.0f, 1e-4);
		EXPECT_NEAR(tag.axis[2][2], 1.0f, 1e-4);
	}
	for (const char *missing : {"tag_weapon", "TAG_HEAD"}) {
		// Filling the tag with junk first proves that a failed lookup writes a zero origin and
		// identity axes, rather than leaving values from the calls above. The second name shows
		// that tag names are case-sensitive.
		memset(&tag, 0x7f, sizeof(tag));
		EXPECT_EQ(R_LerpTag(&tag, h, 0, 1, 0.5f, missing), 0);
		EXPECT_EQ(tag.origin[0], 0);
		EXPECT_EQ(tag.axis[0][0], 1);
		EXPECT_EQ(tag.axis[1][0], 0);
	}
	EXPECT_EQ(R_LerpTag(&tag, 99, 0, 0, 0, "tag_head"), 0);

	vec3_t mins, maxs;
	R_ModelBounds(h, mins, maxs);
	EXPECT_EQ(mins[0], -8);
	EXPECT_EQ(mins[2], -24);
	EXPECT_EQ(maxs[2], 24);
	R_ModelBounds(0, mins, maxs);
	EXPECT_EQ(maxs[2], 0);
	// A brush model as the world loader leaves it: its submodel's bounds.
	static brushModel_t submodel = {{{-1, -2, -3}, {4, 5, 6}}, nullptr, 0};
	renderModel_t *brush = R_AllocModel();
	brush->type = MOD_BRUSH;
	// The record holds a pointer and no copy, so submodel is static and outlives the test body.
	brush->bmodel = &submodel;
	R_ModelBounds(brush->index, mins, maxs);
	EXPECT_EQ(mins[1], -2);
	EXPECT_EQ(maxs[2], 6);

	ihost::state.prints.clear();
	R_Modellist_f();
	// The listed size is the sum of both level files. Model 0 is not listed, while the brush
	// record made above appears with size 0, one level and an empty name.
	const int size = (int)Fixture("good").size() + (int)Fixture("lod1").size();
	char expected[128];
	snprintf(expected, sizeof(expected), "%8i : (2) m/p.md3\n%8i : (1) \n%8i : Total models\n", size, 0, size);
	EXPECT_EQ(Printed(), expected);
}

TEST_F(Models, LevelOfDetailByProjectedRadius) {
	BeginModels({{"m/p.md3", Fixture("good")}, {"m/p_1.md3", Fixture("lod1")}, {"m/p_2.md3", Fixture("lod2")}});
	const qhandle_t h = RE_RegisterModel("m/p.md3");
	ASSERT_NE(h, 0);
	const vec3_t origin = {0, 0, 0};
	SetModelView(origin);
	// R_ComputeLOD is given just the entity, so the model has to be in tr.currentModel and the
	// view set up before the call.
	tr.currentModel = R_GetModelByHandle(h);
	// The radius of frame 0's bounds is |(8, 8, 24)| = 26.53; r_lodScale 5 by default.
	struct LodCase {
		float distance;
		const char *scale, *bias;
		int lod;
	};
	// Distance makes the level coarser, and a point behind the view gets level 0. The bias shifts
	// the result, which is then held to the levels present: at 1000 units the choice is 2, a bias
	// of 4 still gives 2 and one of -3 gives 0.
	const LodCase cases[] = {
		{50, "5", "0", 0},    {200, "5", "0", 1},  {1000, "5", "0", 2}, {-50, "5", "0", 0},
		{50, "5", "1", 1},    {1000, "5", "4", 2}, {1000, "5", "-3", 0},
		{1000, "100", "0", 1},  // the scale counts as 20 at most
	};
	for (const LodCase &c : cases) {
		SCOPED_TRACE(testing::Message() << c.distance << " scale " << c.scale << " bias " << c.bias);
		// Both settings are written for each row because they would otherwise carry over from the
		// row before.
		ihost::Set("r_lodScale", c.scale);
		ihost::Set("r_lodBias", c.bias);
		sceneEntity_t ent = {};
		ent.e.origin[0] = c.distance;
		EXPECT_EQ(R_ComputeLOD(&ent), c.lod);
	}
}

class AddModel : public ModelViewTest {
protected:
	void Start(const std::vector<stest::Setting> &settings = {}) {
		BeginModels({{"m/p.md3", Fixture("good")},
		             {"m/ten.md3", Fixture("frames10")},
		             {"models/player/body.tga", stest::Tga(4, 4, 10, 20, 30)},
		             {"m/p.skin", "body,i/a.tga\nhead,i/b.tga\n"},
		             {"m/half.skin", "body,i/c.tga\n"},
		             {"m/gone.skin", "body,i/nothing.tga\nhead,i/b.tga\n"}},
		            settings);
		StartView();
	}
	// Returns the shader names of the surfaces added, in the order they were added and separated
	// by spaces; an empty string means nothing was added.
	std::string Add(qhandle_t model, sceneEntity_t *ent) {
		return ModelViewTest::Add(model, ent, R_AddMD3Surfaces, SK_MD3);
	}
};

TEST_F(AddModel, ShaderChoiceCullingAndPersonalModels) {
	Start();
	const qhandle_t h = RE_RegisterModel("m/p.md3");
	ASSERT_NE(h, 0);
	const qhandle_t skin = RE_RegisterSkin("m/p.skin");
	const qhandle_t half = RE_RegisterSkin("m/half.skin");
	const qhandle_t gone = RE_RegisterSkin("m/gone.skin");
	ASSERT_TRUE(skin && half && gone);
	const qhandle_t custom = RE_RegisterShaderNoMip("i/c.tga");
	struct Case {
		const char *what;
		float x;
		int renderfx;
		int skinNum;
		qhandle_t customSkin, customShader;
		const char *shaders;
		const char *message;
	};
	// The rows fix the order of choice: customShader wins, then a valid customSkin, then the
	// surface's own record. A valid skin that lacks a surface gives the default shader with a
	// warning and does not go back to the record.
	const Case cases[] = {
		{"the records, the head's a default", 100, 0, 0, 0, 0, "models/player/body <default>", nullptr},
		{"a negative skin number takes record 0", 100, 0, -7, 0, 0, "models/player/body <default>", nullptr},
		{"the skin", 100, 0, 0, skin, 0, "i/a i/b", nullptr},
		{"a skin handle out of range: the records", 100, 0, 0, 99, 0, "models/player/body <default>", nullptr},
		{"a surface missing from the skin", 100, 0, 0, half, 0, "i/c <default>",
		 "WARNING: no shader for surface head in skin m/half.skin\n"},
		{"a skin shader without a file", 100, 0, 0, gone, 0, "i/nothing i/b",
		 "WARNING: shader i/nothing in skin m/gone.skin not found\n"},
		{"the custom shader before the skin", 100, 0, 0, skin, custom, "i/c i/c", nullptr},
		{"behind the view", -100, 0, 0, 0, 0, "", nullptr},
		{"a personal model adds nothing", 100, RF_THIRD_PERSON, 0, 0, 0, "", nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ihost::state.prints.clear();
		sceneEntity_t ent = {};
		AxisClear(ent.e.axis);
		ent.e.origin[0] = c.x;
		ent.e.renderfx = c.renderfx;
		ent.e.skinNum = c.skinNum;
		ent.e.customSkin = c.customSkin;
		ent.e.customShader = c.customShader;
		// The model is added directly and not through R_AddEntitySurfaces, so the test has to put
		// the entity's position into tr.ori itself.
		VectorCopy(ent.e.origin, tr.ori.origin);
		EXPECT_EQ(Add(h, &ent), c.shaders);
		if (c.message)
			EXPECT_NE(Printed().find(c.message), std::string::npos) << Printed();
	}
	// One sphere accepted the model in view, one rejected it behind.
	EXPECT_GE(tr.pc.c_sphere_cull_md3_in, 1);
	// The counters run over all rows, and just the row at x = -100 may raise this one. The
	// personal model lies in view, so its empty result must not come from culling.
	EXPECT_EQ(tr.pc.c_sphere_cull_md3_out, 1);
}

TEST_F(AddModel, FramesFromModulesStayInRange) {
	Start();
	const qhandle_t h = RE_RegisterModel("m/ten.md3");
	ASSERT_NE(h, 0);
	struct Case {
		int renderfx, frame, oldframe;
		int wantFrame, wantOld;
		bool message;
	};
	// The model has frames 0 to 9. Wrapping turns 25 into 25 % 10 = 5 without a message, but -3 %
	// 10 is still -3 in C++, so it falls to the range check, which reports it and uses 0. Without
	// wrapping, 25 becomes 9 and negative frames become 0.
	const Case cases[] = {
		{RF_WRAP_FRAMES, 25, 3, 5, 3, false},  {RF_WRAP_FRAMES, -3, 0, 0, 0, true},
		{0, 25, 9, 9, 9, true},                {0, -1, -100, 0, 0, true},
		{0, 4, 5, 4, 5, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.frame << " " << c.oldframe << " fx " << c.renderfx);
		ihost::state.prints.clear();
		sceneEntity_t ent = {};
		AxisClear(ent.e.axis);
		ent.e.origin[0] = 100;
		tr.ori.origin[0] = 100;
		ent.e.renderfx = c.renderfx;
		ent.e.frame = c.frame;
		ent.e.oldframe = c.oldframe;
		EXPECT_EQ(Add(h, &ent), "models/player/body <default>");
		// The corrected numbers are written back into the entity, so later users of it see frames
		// that exist.
		EXPECT_EQ(ent.e.frame, c.wantFrame);
		EXPECT_EQ(ent.e.oldframe, c.wantOld);
		EXPECT_EQ(Printed().find("R_AddMD3Surfaces: no such frame") != std::string::npos, c.message) << Printed();
	}
}

// The triangle-model handler trusts its indexes because the loader checks them: a model
// with a triangle index equal to its surface's vertex count is refused when it registers,
// so an entity of it is drawn as the axis marker and none of its data reaches the handler;
// the good model's surfaces, fed to the handler, name only the vertexes they add.
TEST_F(AddModel, AnIndexAtTheVertexCountIsRefusedBeforeAnyHandlerRuns) {
	Start();
	ihost::state.memory["m/bad.md3"] = Fixture("damage-index");
	R_InitWaveTables();
	const qhandle_t bad = RE_RegisterModel("m/bad.md3");
	EXPECT_EQ(bad, 0);
	EXPECT_NE(Printed().find("R_LoadMD3: m/bad.md3 is damaged: a triangle index is past the surface's vertexes\n"),
	          std::string::npos)
	    << Printed();
	sceneEntity_t entities[2] = {};
	for (sceneEntity_t &ent : entities) {
		AxisClear(ent.e.axis);
		ent.e.origin[0] = 100;
		ent.e.reType = RT_MODEL;
	}
	entities[0].e.hModel = bad;
	entities[1].e.hModel = RE_RegisterModel("m/p.md3");
	ASSERT_NE(entities[1].e.hModel, 0);
	tr.refdef.entities = entities;
	tr.refdef.num_entities = 2;
	tr.refdef.numDrawSurfs = 0;
	R_AddEntitySurfaces();
	std::string kinds;
	for (int i = 0; i < tr.refdef.numDrawSurfs; i++) {
		int entityNum, fogNum, dlight;
		renderShader_t *sh;
		R_DecomposeSort(tr.refdef.drawSurfs[i].sort, &entityNum, &sh, &fogNum, &dlight);
		// Each entry reads "entity:surface type", so the final comparison fixes the count, the
		// owners and the order of the surfaces.
		kinds += std::to_string(entityNum) + ":" + std::to_string(*tr.refdef.drawSurfs[i].surface) + " ";
		if (*tr.refdef.drawSurfs[i].surface != SK_MD3)
			continue;
		// The handler receives just the surface; the entity it belongs to has to be in backEnd
		// beforehand, which is why the entity number is unpacked from the sort key.
		backEnd.drawEntity = &entities[entityNum];
		// Starting from empty buffers makes the indexes count from 0. Vertexes left from the
		// previous surface would raise the limit checked below and could hide an index that is too
		// large.
		tess.numVertexes = tess.numIndexes = 0;
		rb_surfaceTable[SK_MD3](tr.refdef.drawSurfs[i].surface);
		// Without this, a handler that added nothing would pass the loop below unnoticed.
		ASSERT_GT(tess.numIndexes, 0);
		for (int k = 0; k < tess.numIndexes; k++)
			ASSERT_LT(tess.indexes[k], (uint32_t)tess.numVertexes) << "index " << k;
	}
	EXPECT_EQ(kinds, "0:10 1:6 1:6 ") << "the bad model is its axes (SK_ENTITY), the good one two triangle surfaces";
	// The entities are local to this test, so the global pointer must not outlive them.
	backEnd.drawEntity = nullptr;
}

TEST_F(AddModel, ShadowRequests) {
	Start({{"cg_shadows", "2"}});
	const qhandle_t h = RE_RegisterModel("m/p.md3");
	const qhandle_t skin = RE_RegisterSkin("m/p.skin");
	sceneEntity_t ent = {};
	AxisClear(ent.e.axis);
	ent.e.origin[0] = tr.ori.origin[0] = 100;
	ent.e.customSkin = skin;
	const std::string shadow = tr.shadowShader->name;
	// With cg_shadows 2 each surface is added twice, first with the shadow shader and then with
	// its own.
	EXPECT_EQ(Add(h, &ent), shadow + " i/a " + shadow + " i/b");
	ent.e.renderfx = RF_NOSHADOW;
	EXPECT_EQ(Add(h, &ent), "i/a i/b");
	ihost::Set("cg_shadows", "3");
	// Assigning the flags afresh also drops RF_NOSHADOW from the step before, which would
	// otherwise still be set here.
	ent.e.renderfx = RF_SHADOW_PLANE | RF_THIRD_PERSON;
	const std::string projection = tr.projectionShadowShader->name;
	EXPECT_EQ(Add(h, &ent), projection + " " + projection) << "a personal model still casts its plane shadow";
}

}  // namespace
}  // namespace mtest
