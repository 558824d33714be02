// IQM models with the front end and the shared back end linked in directly: the loader
// over generated files (every damage in one table), blend records, the skinned vertexes
// and normals the surface handler appends at back-lerp 0, 0.5 and 1 against values worked
// out by hand, a model drawn in its bind pose, joints as tags, the quaternion and matrix
// helpers, and adding the entity. The batch's begin and end come from
// test_models_mdr.cpp.
#include <cmath>
#include <cstring>

#include "batch_recorder.h"
#include "model_fixture.h"
#include "renderer/common/tr_model_iqm.h"
#include "renderer/vulkan/tr_tess.h"

namespace mtest {
namespace {

std::string Printed() {
	return ihost::Printed();
}

class IqmModels : public ModelViewTest {
protected:
	qhandle_t Start(const std::string &fixture) {
		BeginModels({{"m/q.iqm", Fixture(fixture)}, {"models/iqm/base.tga", stest::Tga(4, 4, 10, 20, 30)},
		             {"m/q.skin", "top,i/a.tga\n"}});
		StartView();
		return RE_RegisterModel("m/q.iqm");
	}
	static const iqmModelData_t *Data(qhandle_t h) {
		return (const iqmModelData_t *)R_GetModelByHandle(h)->modelData;
	}
	// Skins the surface into an empty batch at these frames.
	static void Skin(const iqmSurface_t *surf, int frame, int oldframe, float backlerp) {
		sceneEntity_t ent = {};
		ent.e.frame = frame;
		ent.e.oldframe = oldframe;
		ent.e.backlerp = backlerp;
		backEnd.drawEntity = &ent;
		tess.numVertexes = 3;
		tess.numIndexes = 6;
		rb_surfaceTable[SK_IQM]((void *)surf);
		backEnd.drawEntity = nullptr;
	}
	std::string Add(qhandle_t model, sceneEntity_t *ent) {
		return ModelViewTest::Add(model, ent, R_AddIQMSurfaces, SK_IQM);
	}
};

TEST_F(IqmModels, LoaderCasesFromGeneratedFiles) {
	struct Case {
		const char *fixture;
		bool loads;
		const char *message;  // printed before the registry's own line, or null
	};
	const Case cases[] = {
	    {"iqm", true, nullptr},
	    {"iqm-noframes", true, nullptr},
	    {"iqm-nojoints", true, nullptr},
	    {"iqm-magic", false, nullptr},
	    {"iqm-version", false, "R_LoadIQM: m/q.iqm is a unsupported IQM version (1), only version 2 is supported.\n"},
	    {"iqm-size", false, nullptr},
	    {"iqm-joints", false, "R_LoadIQM: m/q.iqm has more than 128 joints (129).\n"},
	    {"iqm-noblend", false, "R_LoadIQM: m/q.iqm is missing IQM_BLENDINDEXES and/or IQM_BLENDWEIGHTS array.\n"},
	    {"iqm-noposition", false, "R_LoadIQM: m/q.iqm is missing IQM_POSITION, IQM_NORMAL, and/or IQM_TEXCOORD array.\n"},
	    {"iqm-poses", false, "R_LoadIQM: m/q.iqm has 2 poses and 3 joints, must have the same number or 0 poses\n"},
	    {"iqm-parent", false, nullptr},
	    {"iqm-blendindex", false, nullptr},
	    {"iqm-meshtri", false, nullptr},
	    {"iqm-channels", false, nullptr},
	    {"iqm-text", false, nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.fixture);
		const qhandle_t h = Start(c.fixture);
		const std::string printed = Printed();
		EXPECT_EQ(h != 0, c.loads) << printed;
		if (c.message)
			EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
		EXPECT_EQ(printed.find("R_RegisterIQM: couldn't load m/q.iqm\n") != std::string::npos, !c.loads) << printed;
		if (!h)
			continue;
		EXPECT_EQ(R_GetModelByHandle(h)->type, MOD_IQM);
		const iqmModelData_t *d = Data(h);
		ASSERT_EQ(d->numSurfaces, 2);
		EXPECT_EQ(d->numVertexes, 16);
		EXPECT_EQ(d->numTriangles, 24);
		EXPECT_STREQ(d->surfaces[0].name, "base");
		EXPECT_STREQ(d->surfaces[0].shader->name, "models/iqm/base");
		EXPECT_EQ(d->surfaces[1].shader, tr.defaultShader) << "a material with no file";
		EXPECT_NE(d->frameBounds, nullptr) << "from the file, or from the positions without frames";
	}
	// Shorter than the header.
	BeginModels({{"m/cut.iqm", Fixture("iqm").substr(0, 123)}});
	EXPECT_EQ(RE_RegisterModel("m/cut.iqm"), 0);
	EXPECT_NE(Printed().find("R_RegisterIQM: couldn't load m/cut.iqm\n"), std::string::npos);
}

TEST_F(IqmModels, BlendRecordsJointsAndPoses) {
	const qhandle_t h = Start("iqm");
	ASSERT_NE(h, 0);
	const iqmModelData_t *d = Data(h);
	// "base": every vertex on the root, one record; "top": two records, none shared with
	// "base" even where equal.
	EXPECT_EQ(d->surfaces[0].firstBlend, 0);
	EXPECT_EQ(d->surfaces[0].numBlends, 1);
	EXPECT_EQ(d->surfaces[1].firstBlend, 1);
	EXPECT_EQ(d->surfaces[1].numBlends, 2);
	EXPECT_EQ(d->vertexBlend[0], d->vertexBlend[7]);
	EXPECT_EQ(d->vertexBlend[8], 1);
	EXPECT_EQ(d->vertexBlend[15], 2);
	EXPECT_EQ(d->blendWeightsFormat, IQM_FLOAT);
	EXPECT_EQ(d->numJoints, 3);
	EXPECT_EQ(d->jointParents[2], 1);
	EXPECT_EQ(std::string(d->jointNames + 5), "mid");
	// The tip's bind matrix stands 12 above the origin; its inverse undoes it.
	EXPECT_FLOAT_EQ(d->bindPose[2 * 12 + 11], 12.0f);
	EXPECT_FLOAT_EQ(d->inverseBindPose[2 * 12 + 11], -12.0f);
	ASSERT_EQ(d->numFrames, 2);
	ASSERT_EQ(d->numPoses, 3);
	const iqmPose_t &mid1 = d->poses[3 + 1];
	EXPECT_NEAR(mid1.rotate[2], sqrtf(0.5f), 1e-4);
	EXPECT_NEAR(mid1.rotate[3], sqrtf(0.5f), 1e-4);
	EXPECT_NEAR(d->poses[3 + 2].translate[2], 6.0f, 1e-4);

	// A zero quaternion becomes (0, 0, 0, -1); others become unit length.
	const float zero[4] = {0, 0, 0, 0}, two[4] = {0, 0, 2, 0};
	float q[4];
	QuatNormalize2(zero, q);
	EXPECT_EQ(q[3], -1.0f);
	EXPECT_EQ(q[0], 0.0f);
	QuatNormalize2(two, q);
	EXPECT_EQ(q[2], 1.0f);
	// A quarter turn about z, doubled along y's row, moved by (1, 2, 3).
	const float rot[4] = {0, 0, sqrtf(0.5f), sqrtf(0.5f)}, scale[3] = {1, 2, 1}, trans[3] = {1, 2, 3};
	float m[12];
	JointToMatrix(rot, scale, trans, m);
	const float want[12] = {0, -1, 0, 1, 2, 0, 0, 2, 0, 0, 1, 3};
	for (int i = 0; i < 12; i++)
		EXPECT_NEAR(m[i], want[i], 1e-5) << i;
	float mm[12];
	Matrix34Multiply(m, m, mm);  // half a turn, the rows' scales mixed, moved twice
	EXPECT_NEAR(mm[0], -2, 1e-5);
	EXPECT_NEAR(mm[3], -1, 1e-5);
	EXPECT_NEAR(mm[7], 4, 1e-5);
	EXPECT_NEAR(mm[11], 6, 1e-5);
}

// The top box's bottom corner (2, 6, 8) rides on "mid", its top corner (2, 6, 12) three
// quarters on "tip" and a quarter on "mid". From frame 0 (the bind pose) to frame 1 "mid"
// turns a quarter about z and "tip" rises by 2 more: at back-lerp b from frame 1 to 0 the
// turn is (1 - b) quarters (slerp) and the rise 2 (1 - b).
TEST_F(IqmModels, SkinnedVertexesInTheBatch) {
	const qhandle_t h = Start("iqm");
	ASSERT_NE(h, 0);
	const iqmSurface_t *top = &Data(h)->surfaces[1];
	const float r3 = 1.0f / sqrtf(3.0f), s2 = sqrtf(2.0f);
	// (2, 6) turned an eighth about z.
	const float ex = -2 * s2, ey = 4 * s2;
	struct Case {
		int frame, oldframe;
		float backlerp;
		vec3_t bottom, top, bottomNormal;
	};
	const Case cases[] = {
	    {1, 0, 0.0f, {-6, 2, 8}, {-6, 2, 13.5f}, {-r3, r3, -r3}},
	    {1, 0, 0.5f, {ex, ey, 8}, {ex, ey, 12.75f}, {0, s2 * r3, -r3}},
	    {1, 0, 1.0f, {2, 6, 8}, {2, 6, 12}, {r3, r3, -r3}},
	    {1, 1, 0.5f, {-6, 2, 8}, {-6, 2, 13.5f}, {-r3, r3, -r3}},  // one frame: no blend
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "back-lerp " << c.backlerp << " frames " << c.frame << "," << c.oldframe);
		Skin(top, c.frame, c.oldframe, c.backlerp);
		EXPECT_EQ(tess.numVertexes, 3 + 8);
		EXPECT_EQ(tess.numIndexes, 6 + 36);
		for (int k = 0; k < 3; k++) {
			EXPECT_NEAR(tess.xyz[3 + 3][k], c.bottom[k], 1e-3) << k;
			EXPECT_NEAR(tess.xyz[3 + 7][k], c.top[k], 1e-3) << k;
			EXPECT_NEAR(tess.normal[3 + 3][k], c.bottomNormal[k], 1e-3) << k;
		}
		// The box's first triangle (its corners 0, 3, 2: clockwise from outside) after the
		// vertexes already there.
		EXPECT_EQ(tess.indexes[6], 3u);
		EXPECT_EQ(tess.indexes[7], 6u);
		EXPECT_EQ(tess.indexes[8], 5u);
		EXPECT_EQ(tess.vertexColors[3][0], 0) << "no colours in the file";
	}
	// Poses but no frames: the bind pose, as stored; no joints: as stored too.
	for (const char *fixture : {"iqm-noframes", "iqm-nojoints"}) {
		SCOPED_TRACE(fixture);
		const qhandle_t b = Start(fixture);
		ASSERT_NE(b, 0);
		Skin(&Data(b)->surfaces[1], 0, 0, 0.0f);
		EXPECT_FLOAT_EQ(tess.xyz[3 + 7][0], 2.0f);
		EXPECT_FLOAT_EQ(tess.xyz[3 + 7][2], 12.0f);
	}
	// A pending static-buffer batch is drawn before the mesh joins the batch.
	const qhandle_t again = Start("iqm");
	ASSERT_NE(again, 0);
	const int flushes = batchrec::recorded.flushes;
	sceneEntity_t ent = {};
	backEnd.drawEntity = &ent;
	tess.vboIndex = 3;
	tess.numVertexes = 0;
	tess.numIndexes = 1;
	rb_surfaceTable[SK_IQM]((void *)&Data(again)->surfaces[1]);
	backEnd.drawEntity = nullptr;
	EXPECT_EQ(batchrec::recorded.flushes, flushes + 1);
	EXPECT_EQ(tess.vboIndex, 0);
	EXPECT_EQ(tess.numVertexes, 8);
	EXPECT_EQ(tess.indexes[0], 0u);
	tess.numVertexes = tess.numIndexes = 0;
}

TEST_F(IqmModels, JointsAsTagsAndBounds) {
	const qhandle_t h = Start("iqm");
	ASSERT_NE(h, 0);
	struct TagCase {
		int start, end;
		float frac;
		float z, axis0x, axis0y;
	};
	const float half = sqrtf(0.5f);
	const TagCase tags[] = {
	    {-1, -1, 0, 12, 1, 0}, {0, 0, 0, 12, 1, 0}, {1, 1, 0, 14, 0, 1}, {2, 2, 0, 14, 0, 1},
	    {0, 1, 0.5f, 13, half, half},
	};
	for (const TagCase &t : tags) {
		SCOPED_TRACE(testing::Message() << t.start << " to " << t.end);
		orientation_t tag;
		EXPECT_EQ(R_LerpTag(&tag, h, t.start, t.end, t.frac, "tip"), 1);
		EXPECT_NEAR(tag.origin[0], 0, 1e-4);
		EXPECT_NEAR(tag.origin[2], t.z, 1e-3);
		EXPECT_NEAR(tag.axis[0][0], t.axis0x, 1e-4);
		EXPECT_NEAR(tag.axis[0][1], t.axis0y, 1e-4);
	}
	orientation_t tag;
	memset(&tag, 0x7f, sizeof(tag));
	EXPECT_EQ(R_LerpTag(&tag, h, 0, 1, 0.5f, "tag_weapon"), 0);
	EXPECT_EQ(tag.axis[0][0], 1);
	EXPECT_EQ(tag.origin[2], 0);
	vec3_t mins, maxs;
	R_ModelBounds(h, mins, maxs);
	EXPECT_NEAR(mins[2], 0, 1e-5);
	EXPECT_NEAR(maxs[2], 12, 1e-5);

	// Without frames a tag is the joint's bind matrix.
	const qhandle_t b = Start("iqm-noframes");
	ASSERT_NE(b, 0);
	EXPECT_EQ(R_LerpTag(&tag, b, 1, 1, 0, "tip"), 1);
	EXPECT_NEAR(tag.origin[2], 12, 1e-4);
}

TEST_F(IqmModels, AddingTheEntity) {
	const qhandle_t h = Start("iqm");
	ASSERT_NE(h, 0);
	const qhandle_t skin = RE_RegisterSkin("m/q.skin");
	const std::vector<AddCase> cases = {
	    {"in view", 100, 0, 1, 0, 0, "models/iqm/base <default>", 1, 0, false},
	    {"wrapped frames", 100, RF_WRAP_FRAMES, 7, 5, 0, "models/iqm/base <default>", 1, 1, false},
	    {"frames past the model", 100, 0, 2, 0, 0, "models/iqm/base <default>", 0, 0, true},
	    {"the skin, and a default for what it lacks", 100, 0, 0, 0, skin, "<default> i/a", 0, 0, false},
	    {"behind the view", -100, 0, 0, 0, 0, "", 0, 0, false},
	    {"a personal model", 100, RF_THIRD_PERSON, 0, 0, 0, "", 0, 0, false},
	};
	ExpectAdds(h, cases, R_AddIQMSurfaces, SK_IQM, "R_AddIQMSurfaces: no such frame");
	// A model without frames is drawn with frame 0, and says so each time.
	const qhandle_t b = Start("iqm-noframes");
	sceneEntity_t ent = {};
	AxisClear(ent.e.axis);
	ent.e.origin[0] = tr.ori.origin[0] = 100;
	ihost::state.prints.clear();
	EXPECT_EQ(Add(b, &ent), "models/iqm/base <default>");
	EXPECT_NE(Printed().find("R_AddIQMSurfaces: no such frame 0 to 0 for 'm/q.iqm'\n"), std::string::npos);
}

}  // namespace
}  // namespace mtest
