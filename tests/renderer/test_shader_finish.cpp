// Shader finishing and the registry, with the front end linked in directly over the image
// host: script text to the finished record (stages, state bits, merges, sort, fog pass,
// lighting stage, reuse marks, pipeline requests) with the device's bound-set limit at 4
// and 8; R_FindShader's fall-backs and built-ins; the handles; sorted insertion renumbering
// the keys already queued; remapping; the list commands; the full registry.
#include <functional>

#include "shader_fixture.h"

namespace stest {
namespace {

// Gives the body the shader name "s", which the tests then look up. The body holds only what
// stands between the outer braces, so a stage in it brings its own pair.
std::string Script(const std::string &body) {
	return "s\n{\n" + body + "\n}\n";
}

// One row of the table: what is set up before the lookup and what the finished record must look
// like. Rows are filled by position, so a new member belongs at the end; a row that stops early
// gets false for extended.
struct FinishCase {
	const char *what;
	const char *body;
	// The index passed to R_FindShader. It may differ from the "lm" in the expected text: the row
	// asking for 3 without a lightmap stage ends with lm -1.
	int lightmap;
	// The limit handed to Begin, which decides how far stages merge: three filtered textures
	// become one pass with 8 sets and two passes with 4.
	int boundSets;
	std::vector<Setting> settings;
	// Copied to tr.mapLoading before the lookup. Fog inside the pass is expected only in rows with
	// both this and eight sets; the fog volume has both but no pass to put it in.
	bool mapLoading;
	// The whole text of Dump, compared exactly, so a change in any printed field of the record
	// shows up even in rows written for something else.
	const char *dump;
	const char *message;  // printed at level 5 or 6, or null
	// Selects the .shaderx ending for the script file. The depth-fragment row needs it, since a
	// plain script refuses that keyword and the shader would be defaulted.
	bool extended;
};

class ShaderFinish : public ShaderTest {};

TEST_F(ShaderFinish, ScriptToTheFinishedRecord) {
	// In the expected text each stage starts with its state bits in hexadecimal: 100 for a plain
	// opaque stage that writes depth, 13 for a filter blend, 22 for an added one, 65 for an alpha
	// blend. A merged pass lists its textures in the order they are bound, so the first row shows
	// "a:3 lightmap0:2" although the script names the lightmap first.
	const std::vector<FinishCase> cases = {
		{"a lightmap and a filtered texture merge; the lightmap becomes texture 1",
		 "{\nmap $lightmap\nrgbGen identity\n}\n{\nmap i/a.tga\nblendfunc filter\nrgbGen identity\n}", 0, 4, {}, false,
		 "sort 3 passes 1 lm 0 fogPass 1 dlight 0 mt 1 fogInPass 0 in 1 lmcoords gen | 100 c2 a1 m6 in e a:3 lightmap0:2 "
		 "p5:100",
		 nullptr},
		{"the same with eight sets while a map loads: fog inside the single pass",
		 "{\nmap $lightmap\nrgbGen identity\n}\n{\nmap i/a.tga\nblendfunc filter\nrgbGen identity\n}", 0, 8, {}, true,
		 "sort 3 passes 1 lm 0 fogPass 1 dlight 0 mt 1 fogInPass 1 in 1 lmcoords gen | 100 c2 a1 m6 in e a:3 lightmap0:2 "
		 "p5:100 fog",
		 nullptr},
		{"an added stage over a vertex-coloured one merges as added colour",
		 "deformVertexes bulge 1 2 3\n{\nmap i/a.tga\nrgbGen vertex\n}\n{\nmap i/b.tga\nblendfunc add\nrgbGen vertex\n}", -1,
		 4, {}, false, "sort 3 passes 1 lm -1 fogPass 1 dlight 0 mt 1 fogInPass 0 in 1 normals gen | 100 c6 a1 m8 in e a:3 b:3 p7:100",
		 nullptr},
		{"a white first stage under a filter leaves the filter's texture alone, unblended, with the first's depth state",
		 "{\nmap $whiteimage\nrgbGen identity\ndepthfunc equal\nalphaFunc GT0\n}\n{\nmap i/a.tga\nblendfunc filter\n}", -1, 4,
		 {}, false, "sort 3 passes 1 lm -1 fogPass 1 dlight 0 mt 0 fogInPass 0 in 1 gen | 900 c2 a1 in 6 a:3 p0:900", nullptr},
		{"three filtered textures: one pass where six sets can be bound",
		 "{\nmap i/a.tga\nrgbGen identity\n}\n{\nmap i/b.tga\nblendfunc filter\nrgbGen identity\n}\n{\nmap "
		 "i/c.tga\nblendfunc filter\nrgbGen identity\n}",
		 -1, 8, {}, false,
		 "sort 3 passes 1 lm -1 fogPass 1 dlight 0 mt 1 fogInPass 0 in 1 gen | 100 c2 a1 m6/6 in 1e a:3 b:3 c:3 p8:100",
		 nullptr},
		{"... and two passes with four, the second reusing the first's colours and coordinates",
		 "{\nmap i/a.tga\nrgbGen identity\n}\n{\nmap i/b.tga\nblendfunc filter\nrgbGen identity\n}\n{\nmap "
		 "i/c.tga\nblendfunc filter\nrgbGen identity\n}",
		 -1, 4, {}, false,
		 "sort 3 passes 2 lm -1 fogPass 1 dlight 0 mt 1 fogInPass 0 in 1 gen | 100 c2 a1 m6 in e a:3 b:3 p5:100 | 13 c2 a1 "
		 "in 0 c:3 p0:13",
		 nullptr},
		{"environment coordinates are made on the device",
		 "{\nmap i/a.tga\ntcGen environment\n}", -1, 4, {}, false,
		 "sort 3 passes 1 lm -1 fogPass 1 dlight -1 mt 0 fogInPass 0 in 61 normals gen | 100 c1 a0 in 82 a:0 p2:100",
		 nullptr},
		{"a depth-fragment stage has a second pipeline; blended, it sorts after the opaque",
		 "{\nmap i/a.tga\nblendfunc blend\ndepthFragment\n}", -1, 8, {}, true,
		 "sort 9 passes 1 lm -1 fogPass 0 dlight 0 mt 0 fogInPass 1 in 1 gen | 65 c1 a0 f3 in 6 a:3 p0:65d df fog", nullptr,
		 true},
		{"lighting stage: the first lightmap-filtered or detail stage when no plain one exists",
		 "{\nmap $lightmap\nrgbGen identity\n}\n{\nmap i/a.tga\nblendfunc filter\nrgbGen identity\n}\n{\nmap "
		 "i/b.tga\nblendfunc GL_DST_COLOR GL_SRC_COLOR\ndetail\nrgbGen identity\n}",
		 0, 4, {{"r_ext_multitexture", "0"}}, false,
		 "sort 3 passes 3 lm 0 fogPass 1 dlight 1 mt 0 fogInPass 0 in 1 lmcoords gen | 100 c2 a1 in 6 lightmap0:2 p0:100 | "
		 "13 c2 a1 in 4 a:3 p0:13 | 33 c2 a1 in 0 detail b:3 p0:33",
		 nullptr},
		{"a detail stage is dropped while r_detailtextures is 0",
		 "{\nmap $lightmap\nrgbGen identity\n}\n{\nmap i/a.tga\nblendfunc filter\nrgbGen identity\n}\n{\nmap "
		 "i/b.tga\nblendfunc GL_DST_COLOR GL_SRC_COLOR\ndetail\nrgbGen identity\n}",
		 0, 4, {{"r_ext_multitexture", "0"}, {"r_detailtextures", "0"}}, false,
		 "sort 3 passes 2 lm 0 fogPass 1 dlight 1 mt 0 fogInPass 0 in 1 lmcoords gen | 100 c2 a1 in 6 lightmap0:2 p0:100 | "
		 "13 c2 a1 in 4 a:3 p0:13",
		 nullptr},
		{"vertex lighting: an opaque wall keeps its texture, exact vertex colours and loses its lightmap",
		 "{\nmap $lightmap\nrgbGen identity\n}\n{\nmap i/a.tga\nblendfunc filter\nrgbGen identity\n}", 0, 4,
		 {{"r_vertexLight", "1"}}, false,
		 "sort 3 passes 1 lm -1 fogPass 1 dlight 0 mt 0 fogInPass 0 in 1 lmcoords gen | 100 c5 a1 in 6 a:3 p0:100",
		 "WARNING: shader 's' has lightmap but no lightmap stage!\n"},
		{"vertex lighting: a blended shader keeps its first stage, oneMinusEntity made light-scaled",
		 "{\nmap i/a.tga\nblendfunc add\nrgbGen oneMinusEntity\n}\n{\nmap i/b.tga\nblendfunc add\n}", -1, 4,
		 {{"r_vertexLight", "1"}}, false,
		 "sort 9 passes 1 lm -1 fogPass 0 dlight -1 mt 0 fogInPass 0 in 1 gen | 22 c1 a0 f1 in 6 a:3 p0:22d", nullptr},
		{"a lightmap index without a lightmap stage is dropped", "{\nmap i/a.tga\n}", 3, 4, {}, false,
		 "sort 3 passes 1 lm -1 fogPass 1 dlight 0 mt 0 fogInPass 0 in 1 gen | 100 c1 a0 in 6 a:3 p0:100",
		 "WARNING: shader 's' has lightmap but no lightmap stage!\n"},
		{"a sky with a cloud layer", "skyparms i/sky 0 -\n{\nmap i/c.tga\nblendfunc add\n}", -1, 4, {}, false,
		 "sort 2 passes 1 lm -1 fogPass 1 dlight -1 mt 0 fogInPass 0 in 1 sky | 22 c1 a0 f1 in 6 c:3 p0:22d", nullptr},
		{"a fog volume has no stages", "surfaceparm fog\nsurfaceparm trans\nfogparms ( 1 0 0 ) 256", -1, 8, {}, true,
		 "sort 7 passes 0 lm -1 fogPass 2 dlight -1 mt 0 fogInPass 0 in 1 gen", nullptr},
		{"an alpha-blended stage that writes depth sorts just after the opaque",
		 "{\nmap i/a.tga\nblendfunc blend\ndepthwrite\n}", -1, 4, {}, false,
		 "sort 3.01 passes 1 lm -1 fogPass 0 dlight 0 mt 0 fogInPass 0 in 1 gen | 65 c1 a0 f3 in 6 a:3 p0:65d", nullptr},
		{"another blend that writes depth is see-through",
		 "{\nmap i/a.tga\nblendfunc GL_ONE GL_ONE_MINUS_SRC_ALPHA\ndepthwrite\n}", -1, 4, {}, false,
		 "sort 5 passes 1 lm -1 fogPass 0 dlight 0 mt 0 fogInPass 0 in 1 gen | 162 c1 a0 f2 in 6 a:3 p0:162", nullptr},
		{"a two-sided decal", "polygonOffset\ncull none\n{\nmap i/a.tga\nblendfunc blend\n}", -1, 4, {}, false,
		 "sort 4 passes 1 lm -1 fogPass 0 dlight 0 mt 0 fogInPass 0 in 1 gen | 65 c1 a0 f3 in 6 a:3 p0:65c2od", nullptr},
		{"colours and coordinates are reused only when generators, waves and modifiers agree",
		 "{\nmap i/a.tga\nrgbGen wave sin 0 1 0 1\ntcMod scroll 1 0\n}\n{\nmap i/a.tga\nblendfunc add\nrgbGen wave sin 0 1 0 "
		 "1\ntcMod scroll 1 0\n}\n{\nmap i/b.tga\nblendfunc add\nrgbGen wave sin 0 1 0 2\ntcMod scroll 0 1\n}",
		 -1, 4, {{"r_ext_multitexture", "0"}}, false,
		 "sort 3 passes 3 lm -1 fogPass 1 dlight 0 mt 0 fogInPass 0 in 1 gen | 100 c8 a0 in 6 a:3 p0:100 | 22 c8 a0 in 0 a:3 "
		 "p0:22 | 22 c8 a0 in 6 b:3 p0:22",
		 nullptr},
		{"stages of different constant colours stay apart",
		 "{\nmap i/a.tga\nrgbGen const ( 1 0 0 )\n}\n{\nmap i/b.tga\nblendfunc filter\nrgbGen const ( 0 1 0 )\n}", -1, 8,
		 {}, false,
		 "sort 3 passes 2 lm -1 fogPass 1 dlight 1 mt 0 fogInPass 0 in 1 gen | 100 c11 a0 in 6 a:3 p0:100 | 13 c11 a0 in 2 "
		 "b:3 p0:13",
		 nullptr},
	};
	// Each row goes through Begin again with its own script, settings and set limit, so no record
	// found for "s" in one row can answer for the next.
	for (const FinishCase &c : cases) {
		SCOPED_TRACE(c.what);
		Begin({{c.extended ? "scripts/t.shaderx" : "scripts/t.shader", Script(c.body)}}, c.settings, c.boundSets);
		// These flags go between Begin and the lookup because the record is finished inside
		// R_FindShader; set any later, they would have no effect on it.
		tr.mapLoading = c.mapLoading;
		// Allowed in all rows, so that the r_vertexLight setting alone decides whether a shader is
		// cut down for vertex lighting. Two rows turn it on.
		tr.vertexLightingAllowed = true;
		// Drops whatever was printed during Begin; the exact comparison of warnings below is meant
		// for this one shader.
		ihost::state.prints.clear();
		// The number of pipeline requests so far marks where this shader's own begin, and
		// PipelineProblems is given that mark along with the record.
		const size_t firstRequest = ihost::state.pipelines.size();
		const renderShader_t *sh = R_FindShader("s", c.lightmap, true);
		EXPECT_EQ(Dump(sh), c.dump);
		EXPECT_EQ(PipelineProblems(sh, firstRequest), "");
		// R_FindShader answers with a record even when the script fails or has no such name, so
		// these two flags are what tell a shader built from the script from a fall-back.
		EXPECT_FALSE(sh->defaulted);
		EXPECT_TRUE(sh->scriptDefined);
		// Level 5 text comes first whatever the order of printing. That does no harm here, as a
		// row expects one message at most.
		const std::string warnings = Printed(5) + Printed(6);
		// A null message means that nothing may be printed, not that the output goes unchecked.
		EXPECT_EQ(warnings, c.message ? c.message : "");
	}
}

// The default shadings of an image by lightmap index, and the built-in shaders.
TEST_F(ShaderFinish, DefaultShadingsAndBuiltIns) {
	// Defines the flare shader only. The names projectionShadow and sun are left out so that the
	// fall-back for a missing renderer shader can be checked in the same run, and "i/a.tga" is in
	// no script, so its lookups end at the image.
	Begin({{"scripts/t.shader", "flareShader\n{\n{\nmap i/c.tga\nblendfunc add\n}\n}\n"}});
	// The same image under five indexes: -1 is lit and needs normals, -4 is blended and sorts at 9
	// without a fog pass, and the real lightmap 2 is merged with the image into one pass.
	const struct {
		int lightmap;
		const char *dump;
	} shadings[] = {
		{-1, "sort 3 passes 1 lm -1 fogPass 1 dlight 0 mt 0 fogInPass 0 in 1 normals gen | 100 c9 a0 in 6 a:3 p0:100"},
		{-2, "sort 3 passes 1 lm -2 fogPass 1 dlight 0 mt 0 fogInPass 0 in 1 gen | 100 c1 a0 in 6 a:3 p0:100"},
		{-3, "sort 3 passes 1 lm -3 fogPass 1 dlight 0 mt 0 fogInPass 0 in 1 gen | 100 c5 a1 in 6 a:3 p0:100"},
		{-4, "sort 9 passes 1 lm -4 fogPass 0 dlight 0 mt 0 fogInPass 0 in 1 gen | 465 c6 a1 f3 in 6 a:3 p0:465d"},
		{2, "sort 3 passes 1 lm 2 fogPass 1 dlight 0 mt 1 fogInPass 0 in 1 lmcoords gen | 100 c2 a1 m6 in e a:3 "
		    "lightmap2:2 p5:100"},
	};
	for (const auto &s : shadings) {
		SCOPED_TRACE(s.lightmap);
		// Taken anew for each index, since one Begin serves the whole loop and the requests of the
		// earlier shadings are still in the list.
		const size_t firstRequest = ihost::state.pipelines.size();
		// The name stays the same while the index changes, and each index must give a record of
		// its own; returning the first one would show the wrong "lm" in the dump.
		const renderShader_t *sh = R_FindShader("i/a.tga", s.lightmap, true);
		EXPECT_EQ(Dump(sh), s.dump);
		EXPECT_EQ(PipelineProblems(sh, firstRequest), "");
		EXPECT_FALSE(sh->scriptDefined);
	}

	// The built-ins, in creation order, and the script shaders the renderer asks for.
	ASSERT_GE(tr.numShaders, 6);
	// The default shader has to sit in slot 0: a refused or defaulted registration answers handle
	// 0, and handles are indexes into this table.
	EXPECT_STREQ(tr.shaders[0]->name, "<default>");
	EXPECT_EQ(tr.shaders[0], tr.defaultShader);
	EXPECT_EQ(tr.defaultShader->stages[0]->stateBits, GLS_DEPTHMASK_TRUE);
	EXPECT_EQ(tr.defaultShader->stages[0]->bundle[0].images[0], tr.defaultImage);
	EXPECT_STREQ(tr.shadowShader->name, "<stencil shadow>");
	EXPECT_EQ(tr.shadowShader->sort, SS_STENCIL_SHADOW);
	EXPECT_STREQ(tr.cinematicShader->name, "<cinematic>");
	// The exact value also says that the cinematic does not write depth: the bit that disables the
	// test is the only one set.
	EXPECT_EQ(tr.cinematicShader->stages[0]->stateBits, GLS_DEPTHTEST_DISABLE);
	EXPECT_EQ(tr.cinematicShader->stages[0]->rgbGen, CGEN_IDENTITY_LIGHTING);
	// A renderer shader that no script defines is still a record, marked as defaulted, so these
	// pointers can be followed without a null check.
	EXPECT_TRUE(tr.projectionShadowShader->defaulted);
	EXPECT_TRUE(tr.sunShader->defaulted);
	EXPECT_EQ(tr.sunShader->sort, SS_FOG);
	// A flare is drawn over everything and unfogged.
	ASSERT_FALSE(tr.flareShader->defaulted);
	// 0x22 is the add blend written in the script. The disabled depth test is not in the script;
	// the renderer adds it to this shader.
	EXPECT_EQ(tr.flareShader->stages[0]->stateBits, 0x22u | GLS_DEPTHTEST_DISABLE);
	EXPECT_EQ(tr.flareShader->stages[0]->fogColorMode, FOGCOLOR_NONE);
}

TEST_F(ShaderFinish, FindingAndRegistering) {
	// Two shaders: "s" with an image that exists, and "x" whose only stage names one that does
	// not.
	Begin({{"scripts/t.shader", Script("{\nmap i/a.tga\n}") + "x\n{\n{\nmap i/none.tga\n}\n}\n"}});
	ihost::state.prints.clear();

	// The extension is no part of the name.
	renderShader_t *a = R_FindShader("i/a.tga", -4, true);
	// Name and index together identify a record. Without the extension the same one is found,
	// while index -3 below gives another.
	EXPECT_EQ(R_FindShader("i/a", -4, true), a);
	EXPECT_STREQ(a->name, "i/a");
	EXPECT_NE(R_FindShader("i/a", -3, true), a);

	// A defaulted record answers every lightmap index, and is looked for once.
	renderShader_t *missing = R_FindShader("nothing/here", -1, true);
	EXPECT_TRUE(missing->defaulted);
	EXPECT_EQ(missing->numPasses, 0);
	EXPECT_EQ(missing->sort, SS_FOG);
	EXPECT_EQ(Printed(5), "Couldn't find image file for shader nothing/here\n");
	// Unlike the two records of "i/a" above, one defaulted record serves different indexes.
	EXPECT_EQ(R_FindShader("nothing/here", -4, true), missing);
	EXPECT_EQ(R_FindShader("NOTHING/HERE.tga", 2, true), missing);
	// The level 5 text has not grown since the first request, which shows that the two later ones,
	// in another case and with an extension, did not search for the image again.
	EXPECT_EQ(Printed(5), "Couldn't find image file for shader nothing/here\n");

	// Lightmap indexes: below -4 is -3 with a warning; beyond the loaded lightmaps -3 silently.
	ihost::state.prints.clear();
	EXPECT_EQ(R_FindShader("i/b", -5, true)->lightmapIndex, -3);
	EXPECT_EQ(Printed(6), "shader 'i/b' has invalid lightmap index of -5\n");
	// Index 3 still counts as a lightmap in the table of the first test, so 4 tries the limit from
	// just outside. It must lead to the very record made for -3, not to a second one with equal
	// contents.
	EXPECT_EQ(R_FindShader("i/b", 4, true), R_FindShader("i/b", -3, true));
	// An empty name gets the default shader itself, and no new record is made for it.
	EXPECT_EQ(R_FindShader("", 0, true), tr.defaultShader);

	// Handles: the index, 0 for a defaulted shader or a refused name.
	ihost::state.prints.clear();
	// The record "a" was made with index -4, so this also shows that RE_RegisterShader looks names
	// up with that index.
	EXPECT_EQ(RE_RegisterShader("i/a.tga"), a->index);
	// The missing shader has a record and a slot of its own, yet the caller is told 0 and so draws
	// the default shader.
	EXPECT_EQ(RE_RegisterShader("nothing/here"), 0);
	EXPECT_EQ(RE_RegisterShader("x"), 0);  // its stage has no image: defaulted
	// The failed "x" stays in the registry and can be found by name; only its handle is withheld.
	EXPECT_TRUE(R_FindShaderByName("x")->defaulted);
	// A name of 64 characters is already refused, and this happens before any image is looked for:
	// the only message is the one about the length.
	EXPECT_EQ(RE_RegisterShader(std::string(64, 'n').c_str()), 0);
	EXPECT_EQ(RE_RegisterShader(nullptr), 0);
	EXPECT_EQ(RE_RegisterShader(""), 0);
	// The messages stand in the order of the calls. The null and the empty name together account
	// for a single line.
	EXPECT_EQ(Printed(6), "R_FindImageFile could not find 'i/none.tga' in shader 'x'\nShader x has a stage with no image\n"
	                      "Shader name exceeds MAX_YPATH\nNULL shader\n");
	const qhandle_t s = RE_RegisterShader("s");
	EXPECT_GT(s, 0);
	EXPECT_TRUE(R_GetShaderByHandle(s)->scriptDefined);
	// NoMip asks the image for edge clamping, without a mip chain.
	const renderShader_t *c = R_GetShaderByHandle(RE_RegisterShaderNoMip("i/c.tga"));
	EXPECT_EQ(c->stages[0]->bundle[0].images[0]->flags, IMAGE_CLAMP_TO_EDGE);
	EXPECT_EQ(c->stages[0]->bundle[0].images[0]->wrapMode, IMAGE_WRAP_CLAMP_TO_EDGE);
	// Asked before a registration, nothing is registered.
	tr.registered = false;
	EXPECT_EQ(RE_RegisterShader("i/b.tga"), 0);
	tr.registered = true;

	// From an image: the name as given; beyond the lightmaps, white (-2).
	renderImage_t *image = R_FindImageFile("i/b.tga", IMAGE_MIPMAP);
	// Index 9 is beyond the loaded lightmaps. Here it becomes -2, whereas R_FindShader turns such
	// an index into -3.
	const qhandle_t fromImage = RE_RegisterShaderFromImage("made/b.tga", 9, image);
	EXPECT_STREQ(tr.shaders[fromImage]->name, "made/b.tga");
	EXPECT_EQ(tr.shaders[fromImage]->lightmapIndex, -2);
	// The second call must compare the reduced index, -2, with the record. Comparing the 9 it was
	// given would find no match and add a duplicate.
	EXPECT_EQ(RE_RegisterShaderFromImage("made/b.tga", 9, image), fromImage);

	ihost::state.prints.clear();
	// Valid handles run from 0 to numShaders - 1, so this is the first one past the end.
	EXPECT_EQ(R_GetShaderByHandle(tr.numShaders), tr.defaultShader);
	EXPECT_EQ(R_GetShaderByHandle(-1), tr.defaultShader);
	EXPECT_EQ(Printed(6), "R_GetShaderByHandle: out of range hShader '" + std::to_string(tr.numShaders) +
	                          "'\nR_GetShaderByHandle: out of range hShader '-1'\n");
}

// A full registry answers the default shader, with the message every time.
TEST_F(ShaderFinish, TheRegistryHolds16384) {
	Begin({});
	// Starts after the built-ins, which take up slots too. The names are in no script and have no
	// image, but each one still gets a defaulted record and so uses a slot.
	for (int i = tr.numShaders; i < MAX_SHADERS; i++)
		R_FindShader(("n" + std::to_string(i)).c_str(), -1, true);
	// Stops the test here on failure, because the steps below mean something only with a full
	// table.
	ASSERT_EQ(tr.numShaders, MAX_SHADERS);
	ihost::state.prints.clear();
	// With no slot left the name cannot be remembered as missing, so a second request goes all the
	// way again and prints the message once more.
	EXPECT_EQ(R_FindShader("one/more", -1, true), tr.defaultShader);
	EXPECT_EQ(R_FindShader("one/more", -1, true), tr.defaultShader);
	EXPECT_EQ(Printed(6), "GeneratePermanentShader - MAX_SHADERS hit\nGeneratePermanentShader - MAX_SHADERS hit\n");
	// The sorted table stays whole and in order.
	for (int i = 0; i < MAX_SHADERS; i++) {
		// sortedPosition must be the inverse of the sorted table, since draw keys hold the
		// position and not the index. Equal sort values may stand next to each other.
		ASSERT_EQ(tr.sortedShaders[i]->sortedPosition, i);
		if (i)
			ASSERT_LE(tr.sortedShaders[i - 1]->sort, tr.sortedShaders[i]->sort);
	}
}

// Shaders queued in this frame keep drawing with the shaders they were queued with when a
// new shader is inserted before theirs: the used part of the list is walked once per array
// (screen-map copies share their originals' surfaces), lit surfaces too; an earlier frame's
// records past the used count are left alone.
TEST_F(ShaderFinish, SortedInsertionRenumbersTheQueuedKeys) {
	Begin({{"scripts/t.shader", "opaque\n{\n{\nmap i/a.tga\n}\n}\nblend\n{\nsort 9\n{\nmap i/b.tga\n}\n}\n"
	                            "banner\n{\nsort banner\n{\nmap i/c.tga\n}\n}\nlate\n{\nsort 20\n{\nmap i/c.tga\n}\n}\n"}});
	// The three are registered before the surfaces are queued, while "banner" is held back. Its
	// sort lies between that of "opaque" and that of "blend", so adding it later moves "blend" and
	// "late" up by one.
	renderShader_t *opaque = R_FindShader("opaque", -1, true);
	renderShader_t *blend = R_FindShader("blend", -1, true);
	renderShader_t *late = R_FindShader("late", -1, true);

	frameData_t *frame = (frameData_t *)calloc(1, sizeof(frameData_t));
	backEndData = frame;
	// Packs a key as the renderer does: sorted position on top, then the entity, then fog number 3
	// from bit 1 up. For position 7 and entity 2 that is 7 and 2 at their shifts, plus 6.
	auto key = [](const renderShader_t *sh, int entity) {
		return (unsigned)sh->sortedPosition << QSORT_SHADERNUM_SHIFT | (unsigned)entity << QSORT_ENTITYNUM_SHIFT | 3u << 1;
	};
	// The place in this array doubles as the entity number, so a decoded key tells both which
	// surface it was and which shader it must have.
	const renderShader_t *queued[6] = {opaque, blend, late, blend, late, opaque};
	for (int i = 0; i < 6; i++)
		frame->drawSurfs[i].sort = key(queued[i], i);
	for (int i = 0; i < 3; i++)
		frame->litSurfs[i].sort = key(queued[i], i);
	r_firstSceneLitSurf = 2;  // the third is not in a finished scene
	// This key names "late", whose position is about to change, so renumbering one lit surface too
	// many would alter it.
	const unsigned litBeyond = frame->litSurfs[2].sort;

	// A colour, view 1 (surfaces 0-2), its screen-map copy, view 2 (3-4); then an earlier
	// frame's view of surface 5, past the used count.
	renderCommandList_t &list = frame->commands;
	// Writes a draw-view command at a byte offset and returns the offset just behind it.
	// R_CommandSize gives the step, which has to match the one used by whatever walks the list.
	auto view = [&](int at, int first, int count) {
		drawViewCommand_t *cmd = (drawViewCommand_t *)(list.cmds + at);
		cmd->commandId = CMD_DRAW_VIEW;
		cmd->drawSurfs = frame->drawSurfs + first;
		cmd->numDrawSurfs = count;
		return at + R_CommandSize(sizeof(drawViewCommand_t));
	};
	((setColorCommand_t *)list.cmds)->commandId = CMD_SET_COLOR;
	// The list starts with a command of another kind, so the walk has to step over it by its size
	// to reach the views.
	int at = R_CommandSize(sizeof(setColorCommand_t));
	at = view(at, 0, 3);
	// The copy points at the same three surfaces. Handling both views would add 1 twice to the
	// position of "blend", and its key would then decode as another shader.
	at = view(at, 0, 3);
	at = view(at, 3, 2);
	// The used count is fixed before the last view is written, so a well-formed command lies just
	// beyond it.
	list.used = at;
	view(at, 5, 1);
	const unsigned stale = frame->drawSurfs[5].sort;

	// The insertion under test happens inside this lookup, while backEndData points at the frame
	// with the queued keys.
	renderShader_t *banner = R_FindShader("banner", -1, true);
	EXPECT_EQ(banner->sortedPosition, opaque->sortedPosition + 1);
	for (int i = 0; i < 5; i++) {
		int entity, fog, dlight;
		renderShader_t *decoded;
		R_DecomposeSort(frame->drawSurfs[i].sort, &entity, &decoded, &fog, &dlight);
		EXPECT_EQ(decoded, queued[i]) << i;
		EXPECT_EQ(entity, i);
		EXPECT_EQ(fog, 3);
	}
	EXPECT_EQ(frame->drawSurfs[5].sort, stale);
	// key() reads the positions as they are now, so equality means that the stored keys followed
	// the insertion.
	for (int i = 0; i < 2; i++)
		EXPECT_EQ(frame->litSurfs[i].sort, key(queued[i], i)) << i;
	EXPECT_EQ(frame->litSurfs[2].sort, litBeyond);

	// Both are globals that outlive this test; the pointer must be cleared before the frame it
	// points to is freed.
	backEndData = nullptr;
	r_firstSceneLitSurf = 0;
	free(frame);
}

TEST_F(ShaderFinish, RemappingAndTheLists) {
	Begin({{"scripts/t.shader", Script("skyparms - 0 -\n{\nmap i/c.tga\nblendfunc add\n}") +
	                                "w\n{\n{\nmap $lightmap\nrgbGen identity\n}\n{\nmap i/a.tga\nblendfunc "
	                                "filter\nrgbGen identity\n}\n}\n"}});
	// Two variants of one name and a target with another. A remap goes by name, so both variants
	// have to be redirected.
	renderShader_t *a1 = R_FindShader("i/a", -1, true);
	renderShader_t *a4 = R_FindShader("i/a", -4, true);
	renderShader_t *b = R_FindShader("i/b", -4, true);
	ihost::state.prints.clear();
	RE_RemapShader("i/a.tga", "i/b", "0.5");
	EXPECT_EQ(a1->remap, b);
	EXPECT_EQ(a4->remap, b);
	EXPECT_EQ(b->timeOffset, 0.5);
	// To its own name: the newest variant draws for the others, and for itself as itself.
	RE_RemapShader("i/a", "i/a", nullptr);
	EXPECT_EQ(a1->remap, a4);
	EXPECT_EQ(a4->remap, nullptr);
	// A null time offset leaves the earlier 0.5 in place.
	EXPECT_EQ(b->timeOffset, 0.5);
	// A missing old name, a missing new name and an empty one: each prints its message, and the
	// remap set above survives.
	RE_RemapShader("no/such", "i/b", nullptr);
	RE_RemapShader("i/a", "no/other", nullptr);
	RE_RemapShader("", "i/b", nullptr);
	EXPECT_EQ(a1->remap, a4);
	EXPECT_EQ(Printed(6), "RE_RemapShader: shader no/such not found\nRE_RemapShader: new shader no/other not found\n"
	                      "RE_RemapShader: shader  not found\n");
	// A name registered with lightmap 0 only by the remap.
	RE_RemapShader("i/c", "i/b", nullptr);
	EXPECT_EQ(R_FindShaderByName("i/c")->remap, b);

	R_FindShader("w", 1, true);
	R_FindShader("s", -1, true);
	ihost::state.prints.clear();
	// The list command reads its arguments from the host. The command name alone gives creation
	// order.
	ihost::state.args = {"listShaders"};
	R_ShaderList_f();
	const std::string list = Printed(0);
	EXPECT_NE(list.find("------------------\n1           gen : <default>\n1           gen : <stencil shadow>\n"),
	          std::string::npos)
	    << list;
	EXPECT_NE(list.find("\n0           gen : no/such (DEFAULTED)\n"), std::string::npos) << list;
	// The E stands for a shader that came from a script, here one with a single pass drawn as a
	// sky.
	EXPECT_NE(list.find("\n1         E sky : s\n"), std::string::npos) << list;
	EXPECT_NE(list.find("\n1 L MT(x) E gen : w\n"), std::string::npos) << list;
	EXPECT_NE(list.find("\n^7" + std::to_string(tr.numShaders) + " ^Ytotal shaders, ^7"), std::string::npos) << list;
	// In sort order with an argument: the sky before the opaque shaders.
	ihost::state.prints.clear();
	ihost::state.args = {"listShaders", "1"};
	R_ShaderList_f();
	const std::string sorted = Printed(0);
	// The default shader was created long before "s", so only the sort value, 2 for a sky against
	// 3 for opaque, can put "s" first.
	EXPECT_LT(sorted.find(": s\n"), sorted.find(": <default>\n")) << sorted;

	ihost::state.prints.clear();
	R_DefShaderList_f();
	// Names come in creation order, first the renderer's own three, which these scripts do not
	// define, then the two that the failed remaps looked for. In "^75" the first two characters
	// are a colour code, and 5 is the count.
	EXPECT_EQ(Printed(0), "------------------\nprojectionShadow\nflareShader\nsun\nno/such\nno/other\n\n^75 ^Ytotal "
	                      "defaulted shaders\n------------------\n");
	ihost::state.args.clear();
}

}  // namespace
}  // namespace stest
