// Bone models with the front end and the shared back end linked in directly: the loader
// over generated files (plain and compressed frames, the limits, every damage), the
// skinned vertexes the surface handler appends to the batch at back-lerp 0, 0.5 and 1
// against values worked out by hand, tags and bounds, compressed bones, and adding the
// entity to a view (frames from modules, culling, shaders). The batch is the recording one,
// counting each flush.
#include <cmath>
#include <cstring>

#include "model_fixture.h"
#include "renderer/common/tr_model_mdr.h"
#include "batch_recorder.h"
#include "renderer/vulkan/tr_tess.h"

namespace mtest {
namespace {

std::string Printed() {
	return ihost::Printed();
}

class BoneModels : public ModelViewTest {
protected:
	qhandle_t Start(const std::string &fixture) {
		BeginModels({{"m/b.mdr", Fixture(fixture)}, {"models/bones/legs.tga", stest::Tga(4, 4, 10, 20, 30)},
		             {"m/b.skin", "legs,i/a.tga\n"}});
		StartView();
		return RE_RegisterModel("m/b.mdr");
	}
	static const mdrHeader_t *Header(qhandle_t h) {
		return (const mdrHeader_t *)R_GetModelByHandle(h)->modelData;
	}
	// Surface n of the first level of detail.
	static const mdrSurface_t *Surface(qhandle_t h, int n) {
		const mdrHeader_t *header = Header(h);
		const mdrLOD_t *lod = (const mdrLOD_t *)((const byte *)header + header->ofsLODs);
		const mdrSurface_t *surf = (const mdrSurface_t *)((const byte *)lod + lod->ofsSurfaces);
		for (int i = 0; i < n; i++)
			surf = (const mdrSurface_t *)((const byte *)surf + surf->ofsEnd);
		return surf;
	}
	std::string Add(qhandle_t model, sceneEntity_t *ent) {
		return ModelViewTest::Add(model, ent, R_MDRAddAnimSurfaces, SK_MDR);
	}
};

TEST_F(BoneModels, LoaderCasesFromGeneratedFiles) {
	struct Case {
		const char *fixture;
		bool loads;
		const char *message;  // printed before the registry's own line, or null
	};
	const Case cases[] = {
	    {"mdr", true, nullptr},
	    {"mdr-compressed", true, nullptr},
	    {"mdr-limits", true, nullptr},
	    {"mdr-ident", false, nullptr},
	    {"mdr-version", false, "R_LoadMDR: m/b.mdr has wrong version (3 should be 2)\n"},
	    {"mdr-end", false, "R_LoadMDR: Header of m/b.mdr is broken. Wrong filesize declared!\n"},
	    {"mdr-frames", false, "R_LoadMDR: m/b.mdr has no frames\n"},
	    {"mdr-bones", false, "R_LoadMDR: m/b.mdr has more than 128 bones (129).\n"},
	    {"mdr-negbones", false, "R_LoadMDR: m/b.mdr has broken structure.\n"},
	    {"mdr-verts", false, "R_LoadMDR: m/b.mdr has more than 999 verts on head (1000).\n"},
	    {"mdr-tris", false, "R_LoadMDR: m/b.mdr has more than 1999 triangles on head (2000).\n"},
	    {"mdr-weight", false, "R_LoadMDR: m/b.mdr has broken structure.\n"},
	    {"mdr-tag", false, "R_LoadMDR: m/b.mdr has broken structure.\n"},
	    {"mdr-index", false, "R_LoadMDR: m/b.mdr has broken structure.\n"},
	    {"mdr-surface", false, "R_LoadMDR: m/b.mdr has broken structure.\n"},
	    {"mdr-tags", false, "R_LoadMDR: m/b.mdr has broken structure.\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.fixture);
		const qhandle_t h = Start(c.fixture);
		const std::string printed = Printed();
		EXPECT_EQ(h != 0, c.loads) << printed;
		if (c.message)
			EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
		EXPECT_EQ(printed.find("R_RegisterMDR: couldn't load m/b.mdr\n") != std::string::npos, !c.loads) << printed;
		if (!h)
			continue;
		const renderModel_t *mod = R_GetModelByHandle(h);
		EXPECT_EQ(mod->type, MOD_MDR);
		EXPECT_EQ(mod->numLods, 1);
		const mdrHeader_t *header = Header(h);
		EXPECT_EQ(header->ofsFrames, (int)sizeof(mdrHeader_t));
		EXPECT_EQ(header->numBones, 2);
		// The block: the file's size, and for compressed frames 16 per frame and 24 per bone and frame more.
		const int extra = std::string(c.fixture) == "mdr-compressed" ? 2 * 16 + 2 * 2 * 24 : 0;
		EXPECT_EQ(mod->dataSize, (int)Fixture(c.fixture).size() + extra);
		EXPECT_LE(header->ofsEnd, mod->dataSize);
		const mdrSurface_t *legs = Surface(h, 0), *head = Surface(h, 1);
		EXPECT_EQ(legs->ident, SK_MDR);
		EXPECT_STREQ(legs->name, "legs");
		EXPECT_STREQ(head->name, "head");
		EXPECT_NE(legs->shaderIndex, 0);
		EXPECT_EQ(head->shaderIndex, 0) << "a shader with no file is a default";
		EXPECT_EQ((const byte *)head + head->ofsHeader, (const byte *)header);
	}
	// Shorter than the header, and a missing file (silent).
	BeginModels({{"m/cut.mdr", Fixture("mdr").substr(0, 60)}});
	EXPECT_EQ(RE_RegisterModel("m/cut.mdr"), 0);
	EXPECT_NE(Printed().find("R_RegisterMDR: couldn't load m/cut.mdr\n"), std::string::npos);
	ihost::state.prints.clear();
	EXPECT_EQ(RE_RegisterModel("m/none.mdr"), 0);
	EXPECT_EQ(Printed().find("R_RegisterMDR"), std::string::npos) << Printed();
}

// The head's bottom corner (2, 2, 8) rides on bone 1 alone; its top corner (2, 2, 12) a
// quarter on bone 0 and three quarters on bone 1. Bone 1 is the identity in frame 0 and a
// quarter turn about z raised by 8 in frame 1; at back-lerp b from frame 1 to frame 0 its
// matrix is the entry-wise blend.
TEST_F(BoneModels, SkinnedVertexesInTheBatch) {
	const float r3 = 1.0f / sqrtf(3.0f);
	struct Case {
		int frame, oldframe;
		float backlerp;
		vec3_t bottom, top, bottomNormal;
	};
	const Case cases[] = {
	    {1, 0, 0.0f, {-2, 2, 16}, {-1, 2, 18}, {-r3, r3, -r3}},
	    {1, 0, 0.5f, {0, 2, 12}, {0.5f, 2, 15}, {0, r3, -r3}},  // the blend is not renormalised
	    {1, 0, 1.0f, {2, 2, 8}, {2, 2, 12}, {r3, r3, -r3}},
	    {1, 1, 0.7f, {-2, 2, 16}, {-1, 2, 18}, {-r3, r3, -r3}},  // one frame: no blend
	};
	for (const char *fixture : {"mdr", "mdr-compressed"}) {
		const qhandle_t h = Start(fixture);
		ASSERT_NE(h, 0);
		const mdrSurface_t *head = Surface(h, 1);
		for (const Case &c : cases) {
			SCOPED_TRACE(testing::Message() << fixture << " back-lerp " << c.backlerp << " frames " << c.frame << ","
			                                << c.oldframe);
			sceneEntity_t ent = {};
			ent.e.frame = c.frame;
			ent.e.oldframe = c.oldframe;
			ent.e.backlerp = c.backlerp;
			backEnd.drawEntity = &ent;
			tess.numVertexes = 5;  // what surfaces before it left in the batch
			tess.numIndexes = 9;
			rb_surfaceTable[SK_MDR]((void *)head);
			EXPECT_EQ(tess.numVertexes, 13);
			EXPECT_EQ(tess.numIndexes, 9 + 36);
			for (int k = 0; k < 3; k++) {
				EXPECT_NEAR(tess.xyz[5 + 3][k], c.bottom[k], 1e-3) << k;
				EXPECT_NEAR(tess.xyz[5 + 7][k], c.top[k], 1e-3) << k;
				EXPECT_NEAR(tess.normal[5 + 3][k], c.bottomNormal[k], 1e-3) << k;
			}
			EXPECT_FLOAT_EQ(tess.texCoords[5 + 3][0], 0.75f);
			EXPECT_FLOAT_EQ(tess.texCoords[5 + 3][1], 0.5f);
			// The box's first triangle (corners 0, 3, 2: clockwise from outside) after the
			// vertexes already there.
			EXPECT_EQ(tess.indexes[9], 5u);
			EXPECT_EQ(tess.indexes[10], 8u);
			EXPECT_EQ(tess.indexes[11], 7u);
		}
	}
	// A surface at the batch's limits does not fit behind what is there: the batch is drawn
	// first.
	const qhandle_t h = Start("mdr-limits");
	ASSERT_NE(h, 0);
	sceneEntity_t ent = {};
	backEnd.drawEntity = &ent;
	tess.numVertexes = 5;
	tess.numIndexes = 9;
	const int flushes = batchrec::recorded.flushes;
	rb_surfaceTable[SK_MDR]((void *)Surface(h, 2));
	EXPECT_EQ(batchrec::recorded.flushes, flushes + 1);
	EXPECT_EQ(tess.numVertexes, 999);
	EXPECT_EQ(tess.numIndexes, 1999 * 3);
	// A pending static-buffer batch (one index, no vertexes) is drawn before the surface
	// joins the batch, which is then an ordinary one.
	tess.vboIndex = 3;
	tess.numVertexes = 0;
	tess.numIndexes = 1;
	rb_surfaceTable[SK_MDR]((void *)Surface(h, 1));
	EXPECT_EQ(batchrec::recorded.flushes, flushes + 2);
	EXPECT_EQ(tess.vboIndex, 0);
	EXPECT_EQ(tess.numVertexes, 8);
	EXPECT_EQ(tess.numIndexes, 36);
	EXPECT_EQ(tess.indexes[0], 0u);
	backEnd.drawEntity = nullptr;
	tess.numVertexes = tess.numIndexes = 0;
}

TEST_F(BoneModels, TagsBoundsAndCompressedBones) {
	const qhandle_t h = Start("mdr");
	ASSERT_NE(h, 0);
	struct TagCase {
		int start, end;
		float frac;
		float z, axis0x, axis0y;
	};
	const float half = sqrtf(0.5f);
	const TagCase tags[] = {
	    {-1, -1, 0, 0, 1, 0}, {0, 0, 0, 0, 1, 0}, {1, 1, 0, 8, 0, 1}, {2, 2, 0, 8, 0, 1}, {0, 1, 0.5f, 4, half, half},
	};
	for (const TagCase &t : tags) {
		SCOPED_TRACE(testing::Message() << t.start << " to " << t.end);
		orientation_t tag;
		EXPECT_EQ(R_LerpTag(&tag, h, t.start, t.end, t.frac, "tag_head"), 1);
		EXPECT_NEAR(tag.origin[2], t.z, 1e-4);
		EXPECT_NEAR(tag.axis[0][0], t.axis0x, 1e-4);
		EXPECT_NEAR(tag.axis[0][1], t.axis0y, 1e-4);
		EXPECT_NEAR(tag.axis[2][2], 1.0f, 1e-4);
	}
	orientation_t tag;
	memset(&tag, 0x7f, sizeof(tag));
	EXPECT_EQ(R_LerpTag(&tag, h, 0, 1, 0.5f, "tag_weapon"), 0);
	EXPECT_EQ(tag.axis[0][0], 1);
	EXPECT_EQ(tag.origin[2], 0);

	vec3_t mins, maxs;
	R_ModelBounds(h, mins, maxs);
	EXPECT_EQ(mins[0], -4);
	EXPECT_EQ(mins[2], 0);
	EXPECT_EQ(maxs[2], 12);

	// Twelve values of 32768 are a zero matrix; 32832 in the first three a translation of 1.
	byte comp[24];
	for (int k = 0; k < 12; k++) {
		const int v = k < 3 ? 32832 : k == 3 ? 65534 : 32768;
		comp[k * 2] = (byte)v;
		comp[k * 2 + 1] = (byte)(v >> 8);
	}
	float m[3][4];
	MC_UnCompress(m, comp);
	for (int r = 0; r < 3; r++) {
		EXPECT_EQ(m[r][3], 1.0f);
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(m[r][c], r == 0 && c == 0 ? 1.0f : 0.0f, 1e-6) << r << c;
	}
}

TEST_F(BoneModels, AddingTheEntity) {
	const qhandle_t h = Start("mdr");
	ASSERT_NE(h, 0);
	const qhandle_t skin = RE_RegisterSkin("m/b.skin");
	const std::vector<AddCase> cases = {
	    {"in view", 100, 0, 1, 0, 0, "models/bones/legs <default>", 1, 0, false},
	    {"wrapped frames", 100, RF_WRAP_FRAMES, 7, 7, 0, "models/bones/legs <default>", 1, 1, false},
	    {"frames past the model", 100, 0, 2, 0, 0, "models/bones/legs <default>", 0, 0, true},
	    {"a negative frame", 100, 0, 0, -1, 0, "models/bones/legs <default>", 0, 0, true},
	    {"the skin, and a default for what it lacks", 100, 0, 0, 0, skin, "i/a <default>", 0, 0, false},
	    {"behind the view", -100, 0, 0, 0, 0, "", 0, 0, false},
	    {"a personal model", 100, RF_THIRD_PERSON, 0, 0, 0, "", 0, 0, false},
	};
	ExpectAdds(h, cases, R_MDRAddAnimSurfaces, SK_MDR, "R_MDRAddAnimSurfaces: no such frame");
}

}  // namespace
}  // namespace mtest
