// The null library's side of shader finishing: every pipeline request is recorded, equal
// requests answer one index, a registration starts the record afresh; stages merge by the
// front end's table.
#include "scene_fixture.h"

namespace rtest {
namespace {

using ShaderLibraryTest = SceneTest;

TEST_F(ShaderLibraryTest, TheNullLibraryAnswersPipelineRequests) {
	const nullRecord_t *rec = Null();
	const int before = rec->pipelineRequests;
	const qhandle_t white = re_->RegisterShader("*white");
	const qhandle_t black = re_->RegisterShader("*black");
	ASSERT_GT(white, 0);
	ASSERT_GT(black, 0);
	// Each stage asks for its pipeline and, for mirrored views, its mirror; two pictures of the
	// same state share both.
	EXPECT_EQ(rec->pipelineRequests, before + 4);
	const renderStage_t *a = tr_->shaders[white]->stages[0];
	const renderStage_t *b = tr_->shaders[black]->stages[0];
	EXPECT_EQ(a->pipeline[0], b->pipeline[0]);
	EXPECT_EQ(a->mirrorPipeline[0], b->mirrorPipeline[0]);
	ASSERT_LT(a->pipeline[0], rec->numPipelines);
	ASSERT_LT(a->mirrorPipeline[0], rec->numPipelines);
	const nullPipeline_t &p = rec->pipelines[a->pipeline[0]];
	const nullPipeline_t &m = rec->pipelines[a->mirrorPipeline[0]];
	EXPECT_EQ(p.shaderType, 0);
	EXPECT_EQ(p.stateBits, 0x465u);  // a picture: blended, no depth test
	EXPECT_EQ(p.allowDiscard, 1);
	EXPECT_EQ(p.mirror, 0);
	EXPECT_TRUE(p.createdNow);
	EXPECT_EQ(m.mirror, 1);
	EXPECT_EQ(m.stateBits, p.stateBits);
	EXPECT_FALSE(m.createdNow);

	// A new registration: the built-ins' requests again (the default and shadow shaders
	// share their pair, the cinematic's differs), and nothing of the last registration.
	Restart();
	EXPECT_EQ(Null()->pipelineRequests, 6);
	EXPECT_EQ(Null()->numPipelines, 4);
}

}  // namespace
}  // namespace rtest
