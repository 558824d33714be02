// shader_fixture.h: shader scripts over the front end linked in directly (image_host.h):
// a registration over script and image files held in memory, and the finished records and
// pipeline requests written out as short text for tables of cases.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "image_host.h"

namespace stest {

// A 32-bit, bottom-up TGA file of one colour.
std::string Tga(int width, int height, int r, int g, int b, int a = 255);

struct Setting {
	const char *name;
	const char *value;
};

class ShaderTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
	// A registration: the image registry, four world lightmaps ("*lightmap0".."3"), then the
	// shader registry over these files (game paths to contents) and the images i/a.tga (red),
	// i/b.tga (green) and i/c.tga (blue), with the settings and the device's bound-set limit.
	static void Begin(const std::map<std::string, std::string> &files, const std::vector<Setting> &settings = {},
	                  int boundSets = 8, bool offscreen = false);
};

// An image by its name without folder and extension ("a" for i/a.tga, "lightmap0").
std::string ImageLabel(const renderImage_t *image);
// The finished record: "sort S passes N lm L fogPass F dlight D mt M fogInPass I in X
// [normals] [lmcoords] gen|sky", then per pass " | BITS cRGB aALPHA [mMODE[/MODE3]] [fFOG]
// in INPUTS [detail] LABEL:TCGEN... pTYPE:BITS[cCULL][o][d] [df] [fog]": the pipeline is
// pipeline[0]'s request (o polygon offset, d discard), df and fog mark a stage's
// depth-fragment and fogged pipelines.
std::string Dump(const renderShader_t *sh);
// What is wrong with the pipeline requests since firstRequest for this shader: for each
// pass in order its pipeline made at once, its depth-fragment pipeline at once, their
// mirrored forms for later, then the fogged pair of the single pass; each index as answered.
std::string PipelineProblems(const renderShader_t *sh, size_t firstRequest);
// The passes' textures: "a b+lightmap0" (a pass's textures joined by '+'), or "defaulted".
std::string Passes(const renderShader_t *sh);
// Everything printed at a level (all levels for -1), joined.
std::string Printed(int level = -1);

}  // namespace stest
