// Shader scripts with the front end linked in directly over the image host: loading and
// precedence across files and kinds, brace checks and stock repairs, the conditional blocks
// of extended scripts, and the keywords with their messages.
#include <functional>

#include "shader_fixture.h"

namespace stest {
namespace {

class ShaderScripts : public ShaderTest {};

// An image's flags; -1 for none.
int Flags(const renderImage_t *image) {
	// Lets a missing image fail a comparison instead of being dereferenced; no expected set of
	// flags equals -1.
	return image ? image->flags : -1;
}

// A shader named name whose sort tells its definitions apart.
std::string Def(const char *name, int sort) {
	// The sort value works as a tag: where several files define the same name, the sort of the
	// record found shows which definition was taken. Each key word and brace stands on its own
	// line, which the expected line numbers of the brace test rely on.
	return std::string(name) + "\n{\nsort " + std::to_string(sort) + "\n{\nmap i/a.tga\n}\n}\n";
}

TEST_F(ShaderScripts, PrecedenceAcrossFilesAndKinds) {
	// Apart from the empty last row, each one gives competing definitions different sort values
	// and names the winner by its value. Files are held in a map, so they are ordered by path
	// however a row lists them.
	const struct {
		const char *what;
		std::map<std::string, std::string> files;
		float sort;  // of "s"; 0 when it is not in the loaded text
	} cases[] = {
		{"the first listed file of a kind", {{"scripts/a.shader", Def("s", 11)}, {"scripts/b.shader", Def("s", 12)}}, 11},
		{"the last definition within a file", {{"scripts/a.shader", Def("s", 11) + Def("s", 12)}}, 12},
		{"an extended file over a plain one, whatever their order",
		 {{"scripts/a.shader", Def("s", 11)}, {"scripts/b.shaderx", Def("s", 13)}, {"scripts/c.shader", Def("s", 12)}}, 13},
		{"the first listed extended file",
		 {{"scripts/a.shaderx", Def("s", 13)}, {"scripts/b.shaderx", Def("s", 14)}, {"scripts/c.shader", Def("s", 12)}}, 13},
		{"files in subfolders are listed too", {{"scripts/sub/a.shader", Def("s", 15)}}, 15},
		{"a file with a shader missing its closing brace is ignored whole",
		 {{"scripts/a.shader", Def("s", 11) + "t\n{\n{\nmap i/a.tga\n}\n"}, {"scripts/b.shader", Def("s", 12)}}, 12},
		{"... and so is one with a name missing its opening brace after a shader",
		 {{"scripts/a.shader", Def("s", 11) + "stray words\n" + Def("u", 1)}, {"scripts/b.shader", Def("s", 12)}}, 12},
		{"lines before the first shader that lack a brace are dropped",
		 {{"scripts/a.shader", "junk words here\nmore junk\n" + Def("s", 11)}}, 11},
		{"a file of nothing but junk is ignored", {{"scripts/a.shaderx", "junk"}, {"scripts/b.shader", Def("s", 12)}}, 12},
		{"names ignore case; other files' names do not matter",
		 {{"scripts/a.shader", Def("S", 16) + Def("s2", 1)}, {"scripts/b.txt", Def("s", 12)}}, 16},
		{"no scripts at all", {}, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		Begin(c.files);
		const renderShader_t *sh = R_FindShader("s", -1, true);
		// A name that is not in the loaded text still gets a record, with a sort of its own.
		// Reading that as 0 keeps it apart from the tagged values, which start at 1.
		EXPECT_EQ(sh->scriptDefined ? sh->sort : 0.0f, c.sort);
	}
	// This looks at what the last row printed, the one without any scripts, so that row has to
	// stay at the end of the table.
	EXPECT_EQ(Printed(6), "no shader files found\n");
}

TEST_F(ShaderScripts, BraceErrorsAreReported) {
	Begin({{"scripts/a.shader", "// leading comment\njunk words\n" + Def("s", 11) + "t\n{\n{\n"},
	       {"scripts/b.shader", "junk\n" + Def("u", 1) + "v w\n" + Def("x", 1)},
	       {"scripts/c.shaderx", "lonely"}});
	// Extended scripts are read first. In b.shader the junk line swallows u's name, and each
	// line up to the next name with a brace is dropped in turn.
	const std::string expected =
	          "File scripts/c.shaderx: shader \"lonely\" on line 1 missing opening brace\n"
	          "File scripts/a.shader: shader \"junk\" on line 2 missing opening brace (found \"words\" on line 2)\n"
	          "File scripts/b.shader: shader \"junk\" on line 1 missing opening brace (found \"u\" on line 2)\n"
	          "File scripts/b.shader: shader \"{\" on line 3 missing opening brace (found \"sort\" on line 4)\n"
	          "File scripts/b.shader: shader \"{\" on line 5 missing opening brace (found \"map\" on line 6)\n"
	          "File scripts/b.shader: shader \"}\" on line 7 missing opening brace (found \"}\" on line 8)\n"
	          "File scripts/b.shader: shader \"v\" on line 9 missing opening brace (found \"w\" on line 9)\n";
	// Only the beginning is compared, because level 5 also carries other messages, such as the one
	// for a shader without an image.
	EXPECT_EQ(Printed(5).substr(0, expected.size()), expected);
	// The two faults end differently. Junk before the first shader is merely dropped, but a
	// missing closing brace, or a file in which no shader is found, costs the whole file.
	EXPECT_EQ(Printed(6),
	          "Ignoring entire file 'scripts/c.shaderx' due to error.\n"
	          "Ignoring shader file scripts/a.shader. Shader \"t\" on line 10 missing closing brace.\n");
	// In b.shader "x" is the first name directly followed by a brace, so it survives all the
	// dropped lines before it. In a.shader "s" is well formed but goes down with the file because
	// of "t".
	EXPECT_TRUE(R_FindShader("x", -1, true)->scriptDefined);
	EXPECT_FALSE(R_FindShader("s", -1, true)->scriptDefined);
}

// The two stock files with known faults: by their listed name, exact length and the text
// at the fault, the faulty part is commented out; any other file is read as it is.
TEST_F(ShaderScripts, StockRepairs) {
	// Overwrites as many characters as it writes. The length of the text and the offsets of
	// everything else stay as they are, which the repairs depend on.
	auto place = [](std::string &text, size_t at, const std::string &what) { text.replace(at, what.size(), what); };
	auto sky = [&](size_t length, const char *check) {
		std::string text(length, ' ');
		// Placed at the very start, away from the repaired ranges, so that it must be found
		// whether or not the repair is made.
		place(text, 0, Def("s", 11));
		place(text, 10300, Def("cloudy", 12));  // between the first pair of marks
		place(text, 15600, "sky2\n{\n");        // the second pair encloses sky2 and the text checked
		// The checked text has 12 characters and fills offsets 15678 to 15689. It lies inside the
		// body of "sky2", which is closed from 15700 on, so the braces balance even when nothing
		// is commented out.
		place(text, 15678, check);
		place(text, 15700, "\n{\nmap i/a.tga\n}\n}\n");
		return text;
	};
	// The same for sfx.shader, where the shader to be removed itself stands at the checked offset.
	// Its name ends with a carriage return and a line feed, unlike the other text here.
	auto sfx = [&](size_t length) {
		std::string text(length, ' ');
		place(text, 0, Def("s", 11));
		place(text, 93457, "textures/sfx/xfinalfog\r\n{\n{\nmap i/a.tga\n}\n}\n");
		return text;
	};
	// The first sky row meets all the conditions, and the three after it each miss one: the length
	// by a byte, the text by a capital P, the file name by its first letter. The sfx rows do the
	// same with the length.
	const struct {
		const char *what;
		std::string file;
		std::string text;
		const char *shader;  // commented out by the repair, or found
		bool repaired;
	} cases[] = {
		{"sky.shader", "sky.shader", sky(35910, "\tcloudparms "), "cloudy", true},
		{"sky.shader one byte longer", "sky.shader", sky(35911, "\tcloudparms "), "cloudy", false},
		{"sky.shader without the text", "sky.shader", sky(35910, "\tcloudParms "), "cloudy", false},
		{"another name", "Sky.shader", sky(35910, "\tcloudparms "), "cloudy", false},
		{"sfx.shader", "sfx.shader", sfx(116073), "textures/sfx/xfinalfog", true},
		{"sfx.shader one byte shorter", "sfx.shader", sfx(116072), "textures/sfx/xfinalfog", false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		Begin({{"scripts/" + c.file, c.text}});
		// A definition that has been commented out is no longer in the loaded text, so the lookup
		// falls through to a record that is not script-defined.
		EXPECT_EQ(R_FindShader(c.shader, -1, true)->scriptDefined, !c.repaired);
		// The repair must take out no more than the faulty part; the rest of the file is still
		// read.
		EXPECT_TRUE(R_FindShader("s", -1, true)->scriptDefined);
		EXPECT_EQ(Printed(6), "");
	}
}

TEST_F(ShaderScripts, ConditionalBlocksOfExtendedScripts) {
	// How some rows work out: "0 || 1 && 0" is (0 || 1) && 0, so false and "b"; "1 && 0 || 1" is
	// (1 && 0) || 1, so true and "a". Quoted "10" is less than quoted "9" because the character 1
	// comes before 9, while the bare words 10 and 9 compare as numbers. The operand of 300 letters
	// is cut to 255 and then equals the other one.
	const struct {
		const char *what;
		std::string body;
		// One letter for each pass, in order. As the branches use different images, this shows
		// which of them was read.
		const char *passes;       // the passes' textures, or "defaulted"
		const char *message;      // warnings printed
		// Rows that leave this out use an extended script. The row for plain scripts overrides it,
		// because there "if" is just an unknown keyword.
		const char *file = "scripts/t.shaderx";
	} cases[] = {
		{"a cvar compared as an integer", "if ( $r_fbo == 1 )\n{\nmap i/a.tga\n}\nelse\n{\nmap i/b.tga\n}", "a", ""},
		{"... that does not hold", "if ( $r_fbo == 2 )\n{\nmap i/a.tga\n}\nelse\n{\nmap i/b.tga\n}", "b", ""},
		{"a lone quoted empty string is false", "if ( \"\" ) {\nmap i/a.tga\n}\nelse {\nmap i/b.tga\n}", "b", ""},
		{"a lone quoted text is true", "if ( \"0\" ) {\nmap i/a.tga\n}\nelse {\nmap i/b.tga\n}", "a", ""},
		{"a lone number is its value", "if ( 0 ) {\nmap i/a.tga\n}\nelse {\nmap i/b.tga\n}", "b", ""},
		{"terms combine strictly left to right", "if ( 0 || 1 && 0 ) {\nmap i/a.tga\n}\nelse {\nmap i/b.tga\n}", "b", ""},
		{"... in both orders", "if ( 1 && 0 || 1 ) {\nmap i/a.tga\n}\nelse {\nmap i/b.tga\n}", "a", ""},
		{"quoted operands compare as text", "if ( \"10\" > \"9\" ) {\nmap i/a.tga\n}\nelse {\nmap i/b.tga\n}", "b", ""},
		{"words compare as numbers", "if ( 10 > 9 && 3 >= 3 && 2 <= 1 ) {\nmap i/a.tga\n}\nelse {\nmap i/b.tga\n}", "b", ""},
		{"a quoted dollar is no cvar", "if ( \"$r_fbo\" != \"1\" ) {\nmap i/a.tga\n}\nelse {\nmap i/b.tga\n}", "a", ""},
		{"a missing cvar is empty", "if ( $no_such_cvar ) {\nmap i/a.tga\n}\nelse {\nmap i/b.tga\n}", "b", ""},
		{"only the first condition that holds",
		 "if ( 1 ) {\nmap i/a.tga\n}\nelif ( 1 ) {\nmap i/b.tga\n}\nelse {\nmap i/c.tga\n}\n{\nmap i/c.tga\n}", "a c", ""},
		{"an elif after a false if",
		 "if ( 0 ) {\nmap i/a.tga\n}\nelif ( 1 ) {\nmap i/b.tga\n}\nelse {\nmap i/c.tga\n}", "b", ""},
		{"else when nothing holds", "if ( 0 ) {\nmap i/a.tga\n}\nelif ( 0 ) {\nmap i/b.tga\n}\nelse {\nmap i/c.tga\n}",
		 "c", ""},
		{"bodies on the rest of the line",
		 "if ( 0 ) sort 12\nelif ( 1 ) sort 8 cull none\nelse sort 13\n{\nmap i/a.tga\n}", "a", ""},
		{"a new if starts a new chain", "if ( 1 ) {\nmap i/a.tga\n}\nif ( 0 ) {\nmap i/b.tga\n}\nelse {\nmap i/c.tga\n}",
		 "a c", ""},
		{"no parenthesis", "if $r_fbo {\nmap i/a.tga\n}", "defaulted", "expecting '(' in 's'\n"},
		{"no closing parenthesis", "if ( 1\n{\nmap i/a.tga\n}", "defaulted",
		 "expecting ')' in shader s\nerror parsing condition in 's'\n"},
		{"no left operand", "if ( == 1 ) {\nmap i/a.tga\n}", "defaulted",
		 "expecting lvalue for condition in shader s\nerror parsing condition in 's'\n"},
		{"no right operand", "if ( 1 == ) {\nmap i/a.tga\n}", "defaulted",
		 "expecting rvalue for condition in shader s\nerror parsing condition in 's'\n"},
		{"a lone '='", "if ( 1 = 1 ) {\nmap i/a.tga\n}", "defaulted",
		 "unexpected operator '=' for comparison in shader s\nerror parsing condition in 's'\n"},
		{"elif without if", "elif ( 1 ) {\nmap i/a.tga\n}", "defaulted", "unexpected 'elif' in 's'\n"},
		{"else after a finished chain", "if ( 1 ) {\nmap i/a.tga\n}\ncull none\nelse {\nmap i/b.tga\n}", "defaulted",
		 "unexpected 'else' in 's'\n"},
		{"plain scripts have no conditions", "if ( 1 ) {\nmap i/a.tga\n}", "defaulted",
		 "unknown general shader parameter 'if' in 's'\n", "scripts/t.shader"},
		{"an operand longer than its buffer is cut with a warning",
		 "if ( \"" + std::string(300, 'q') + "\" == \"" + std::string(255, 'q') + "\" ) {\nmap i/a.tga\n}", "a",
		 "a condition operand longer than 255 characters was cut in shader 's'\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// r_fbo is 1 in all rows, which is what makes "$r_fbo == 1" hold and "$r_fbo == 2" fail.
		Begin({{c.file, "s\n{\n" + c.body + "\n}\n"}}, {{"r_fbo", "1"}});
		ihost::state.prints.clear();
		const renderShader_t *sh = R_FindShader("s", -1, true);
		// A broken condition defaults the shader as a whole; it does not just skip the block.
		EXPECT_EQ(Passes(sh), c.passes);
		EXPECT_EQ(Printed(6), c.message);
		// The row is picked by its title, so this text must change together with the one in the
		// table; otherwise the checks below no longer run.
		if (!strcmp(c.what, "bodies on the rest of the line")) {
			// 8 is the value on the elif line. 12 or 13 would mean that the line of a branch not
			// taken was read.
			EXPECT_EQ(sh->sort, 8.0f);
			// Shows that the rest of the chosen line is read to its end, not just its first
			// keyword. 2 is "cull none"; "cull back" gives 1.
			EXPECT_EQ(sh->cull, 2);
		}
	}
}

// Each keyword's effect on the record and the messages of bad or missing arguments.
TEST_F(ShaderScripts, KeywordsAndTheirMessages) {
	using Check = std::function<void(const renderShader_t *)>;
	// The 5 is the speed and ten image names follow. That is more than the 8 a plain script may
	// keep and fewer than the 24 of an extended one, so the same line serves both rows.
	const std::string frames10 = "animMap 5" + std::string(" i/a.tga i/b.tga") + " i/c.tga i/a.tga i/b.tga i/c.tga i/a.tga "
	                             "i/b.tga i/c.tga i/a.tga";
	const std::string tcMods = "tcMod scale 1 1\ntcMod scale 1 1\ntcMod scale 1 1\ntcMod scale 1 1\n";
	// Gives a check its first stage, or records a failure and gives a zeroed stage when the shader
	// has no pass, so a broken row fails without a null being followed. The spare stage is static
	// because its address is returned.
	auto stage0 = [](const renderShader_t *sh) -> const renderStage_t * {
		static const renderStage_t none = {};
		if (sh->numPasses < 1) {
			ADD_FAILURE() << "no pass";
			return &none;
		}
		return sh->stages[0];
	};
	// Each row pairs a script body with a function that inspects the record and with the full
	// level 6 text. An empty text demands silence.
	const struct {
		const char *what;
		std::string body;
		bool extended;
		// Runs on the record from the lookup. An ASSERT inside it leaves only this function, so
		// the messages are still compared afterwards.
		Check check;
		std::string messages;  // printed at level 6
	} cases[] = {
		{"animMap keeps 8 frames in plain scripts", "{\n" + frames10 + "\n}", false,
		 [&](const renderShader_t *sh) {
			 // The two surplus names are read and counted for the message, but not stored.
			 EXPECT_EQ(stage0(sh)->bundle[0].numImages, 8);
			 EXPECT_EQ(stage0(sh)->bundle[0].animSpeed, 5.0);
		 },
		 "ignoring excess images for 'animMap' (found 10, max is 8) in shader 's'\n"},
		{"... and 24 in extended ones", "{\n" + frames10 + "\n}", true,
		 [&](const renderShader_t *sh) { EXPECT_EQ(stage0(sh)->bundle[0].numImages, 10); }, ""},
		{"rgbGen const keeps the low byte of each component x 255", "{\nmap i/a.tga\nrgbGen const ( 1.5 0.5 -1 )\n}", false,
		 [&](const renderShader_t *sh) {
			 EXPECT_EQ(stage0(sh)->rgbGen, CGEN_CONST);
			 // 1.5 x 255 is 382 after truncation, and 382 - 256 leaves 126. 0.5 gives 127.5, cut
			 // to 127. -1 gives -255, whose low byte is 1. The value wraps; it is not clamped to 0
			 // or 255.
			 EXPECT_EQ(stage0(sh)->constantColor[0], 126);
			 EXPECT_EQ(stage0(sh)->constantColor[1], 127);
			 EXPECT_EQ(stage0(sh)->constantColor[2], 1);
		 },
		 ""},
		{"a const component beyond any integer", "{\nmap i/a.tga\nrgbGen const ( 1e30 0 0 )\n}", false,
		 [&](const renderShader_t *sh) { EXPECT_EQ(stage0(sh)->constantColor[0], 0); }, ""},
		{"GL_ONE GL_ZERO is no blend, with depth write", "{\nmap i/a.tga\nblendfunc GL_ONE GL_ZERO\n}", false,
		 [&](const renderShader_t *sh) { EXPECT_EQ(stage0(sh)->stateBits, GLS_DEPTHMASK_TRUE); }, ""},
		{"unknown blend names are GL_ONE", "{\nmap i/a.tga\nblendfunc GL_FOO GL_BAR\n}", false,
		 [&](const renderShader_t *sh) { EXPECT_EQ(stage0(sh)->stateBits, 0x22u); },
		 "unknown blend mode 'GL_FOO' in shader 's', substituting GL_ONE\n"
		 "unknown blend mode 'GL_BAR' in shader 's', substituting GL_ONE\n"},
		{"a blendfunc without its second name blends nothing", "{\nmap i/a.tga\nblendfunc GL_DST_COLOR\n}", false,
		 [&](const renderShader_t *sh) { EXPECT_EQ(stage0(sh)->stateBits, 0x100u); },
		 "missing parm for blendFunc in shader 's'\n"},
		{"alpha and depth tests",
		 "{\nmap i/a.tga\nalphaFunc GE128\ndepthfunc equal\n}\n{\nmap i/a.tga\nalphaFunc GT0\nalphaFunc nope\ndepthfunc "
		 "sideways\nblendfunc add\n}",
		 false,
		 [&](const renderShader_t *sh) {
			 // Must stop here on failure, since the lines below follow the second stage pointer.
			 ASSERT_EQ(sh->numPasses, 2);
			 // Three independent bits or groups: the alpha test GE128, the depth test "equal" and
			 // the depth write of an unblended stage.
			 EXPECT_EQ(sh->stages[0]->stateBits, 0x3000u | 0x800u | 0x100u);
			 // Only the add blend remains. The unknown alphaFunc name wipes out the GT0 set just
			 // before it, and the unknown depthfunc adds nothing.
			 EXPECT_EQ(sh->stages[1]->stateBits, 0x22u);
		 },
		 "invalid alphaFunc name 'nope' in shader 's'\nunknown depthfunc 'sideways' in shader 's'\n"},
		{"a wave deformation with div 0", "deformVertexes wave 0 sin 0 1 0 1\n{\nmap i/a.tga\n}", false,
		 [&](const renderShader_t *sh) {
			 ASSERT_EQ(sh->numDeforms, 1);
			 EXPECT_EQ(sh->deforms[0].type, DEFORM_WAVE);
			 // A div of 0 gets a fixed spread of 100 along with the warning, and the wave
			 // arguments after it are still read.
			 EXPECT_EQ(sh->deforms[0].spread, 100.0f);
			 EXPECT_EQ(sh->deforms[0].wave.func, GF_SIN);
			 EXPECT_EQ(sh->deforms[0].wave.frequency, 1.0f);
		 },
		 "illegal div value of 0 in deformVertexes command for shader 's'\n"},
		{"deformations of other types, bad ones kept as none",
		 "deformVertexes text3\ndeformVertexes twist\ndeformVertexes bulge 1 2\n{\nmap i/a.tga\n}", false,
		 [&](const renderShader_t *sh) {
			 // A deformation that could not be read keeps its slot with type none, so the count is
			 // 3, not 1.
			 ASSERT_EQ(sh->numDeforms, 3);
			 EXPECT_EQ(sh->deforms[0].type, DEFORM_TEXT0 + 3);
			 EXPECT_EQ(sh->deforms[1].type, DEFORM_NONE);
			 EXPECT_EQ(sh->deforms[2].type, DEFORM_NONE);
			 // The height had been stored before the third argument was found missing, so the
			 // value stays although the type is none. Code that uses a deformation has to go by
			 // the type.
			 EXPECT_EQ(sh->deforms[2].bulgeHeight, 2.0f);
		 },
		 "unknown deformVertexes subtype 'twist' found in shader 's'\n"
		 "missing deformVertexes bulge parm in shader 's'\n"},
		{"a fourth deformation: its arguments are read as keywords",
		 "deformVertexes autosprite\ndeformVertexes autosprite2\ndeformVertexes projectionShadow\ndeformVertexes wave "
		 "100 sin 0 1 0 1\n{\nmap i/a.tga\n}",
		 false, [&](const renderShader_t *sh) { EXPECT_TRUE(sh->defaulted); },
		 "MAX_SHADER_DEFORMS in 's'\nunknown general shader parameter '100' in 's'\n"},
		{"a sky box of generated sides, no inner box, cloud height 0", "skyparms i/sky 0 -\n{\nmap i/a.tga\n}", false,
		 [&](const renderShader_t *sh) {
			 EXPECT_TRUE(sh->isSky);
			 // A height of 0 in the script is replaced by 512.
			 EXPECT_EQ(sh->cloudHeight, 512.0f);
			 // The host has just one side of the box, "rt", added in the loop below. A side that
			 // is not found gets the default image and does not default the shader.
			 EXPECT_EQ(ImageLabel(sh->outerBox[0]), "sky_rt");
			 EXPECT_EQ(sh->outerBox[0]->flags, IMAGE_MIPMAP | IMAGE_PICMIP | IMAGE_CLAMP_TO_EDGE);
			 EXPECT_EQ(sh->outerBox[5], tr.defaultImage);
			 // A "-" for the inner box leaves its images null, so they need a check before use.
			 EXPECT_EQ(sh->innerBox[0], nullptr);
		 },
		 ""},
		{"skyparms without its arguments", "skyparms\n{\nmap i/a.tga\n}", false,
		 [&](const renderShader_t *sh) { EXPECT_FALSE(sh->isSky); }, "'skyParms' missing parameter in shader 's'\n"},
		{"screenMap and depthFragment only in extended scripts", "{\nscreenMap i/a.tga\n}", false,
		 [&](const renderShader_t *sh) { EXPECT_TRUE(sh->defaulted); },
		 "unknown parameter 'screenMap' in shader 's'\nShader s has a stage with no image\n"},
		{"... depthFragment", "{\nmap i/a.tga\ndepthFragment\n}", false,
		 [&](const renderShader_t *sh) { EXPECT_TRUE(sh->defaulted); },
		 "unknown parameter 'depthFragment' in shader 's'\n"},
		{"screenMap without off-screen frames is a clamped map", "{\nscreenMap i/b.tga\n}", true,
		 [&](const renderShader_t *sh) {
			 // The loop starts the renderer without off-screen frames, so the keyword falls back
			 // to an ordinary image, here with clamped edges. The last test has such frames and
			 // gets the same image unclamped.
			 EXPECT_FALSE(sh->hasScreenMap);
			 EXPECT_FALSE(stage0(sh)->bundle[0].isScreenMap);
			 EXPECT_EQ(Flags(stage0(sh)->bundle[0].images[0]), IMAGE_MIPMAP | IMAGE_PICMIP | IMAGE_CLAMP_TO_EDGE);
		 },
		 ""},
		{"a stage keyword of no kind", "{\nmap i/a.tga\nshimmer\n}", false,
		 [&](const renderShader_t *sh) { EXPECT_TRUE(sh->defaulted); }, "unknown parameter 'shimmer' in shader 's'\n"},
		{"a general keyword of no kind", "shimmer\n{\nmap i/a.tga\n}", false,
		 [&](const renderShader_t *sh) { EXPECT_TRUE(sh->defaulted); },
		 "unknown general shader parameter 'shimmer' in 's'\n"},
		{"an image that is not there", "{\nmap i/none.tga\n}", false,
		 [&](const renderShader_t *sh) { EXPECT_TRUE(sh->defaulted); },
		 "R_FindImageFile could not find 'i/none.tga' in shader 's'\nShader s has a stage with no image\n"},
		{"an image name the registry could not hold", "{\nmap " + std::string(70, 'n') + "\n}", false,
		 [&](const renderShader_t *sh) { EXPECT_TRUE(sh->defaulted); },
		 "R_FindImageFile could not find '" + std::string(70, 'n') + "' in shader 's'\nShader s has a stage with no image\n"},
		{"map and clampmap without a name", "{\nclampmap\n}", false,
		 [&](const renderShader_t *sh) { EXPECT_TRUE(sh->defaulted); },
		 "missing parameter for 'clampMap' keyword in shader 's'\nShader s has a stage with no image\n"},
		{"nine stages", [] {
			 // Builds the text in place and is called at once. Nine is one more than the limit,
			 // and the surplus defaults the shader instead of being left out.
			 std::string text;
			 for (int i = 0; i < 9; i++)
				 text += "{\nmap i/a.tga\n}\n";
			 return text;
		 }(),
		 false, [&](const renderShader_t *sh) { EXPECT_TRUE(sh->defaulted); },
		 "too many stages in shader s (max is 8)\n"},
		{"a fog volume's colour and depth", "surfaceparm fog\nfogparms ( 0.5 0.25 1 ) 300 extra words", false,
		 [&](const renderShader_t *sh) {
			 // The words after the depth in this row are skipped without a message.
			 EXPECT_EQ(sh->fogColor[1], 0.25f);
			 EXPECT_EQ(sh->fogOpaqueDepth, 300.0f);
			 EXPECT_EQ(sh->contentFlags, 0x40);
		 },
		 ""},
		{"a malformed fog colour defaults the shader", "surfaceparm fog\nfogparms ( 1 0 ) 10", false,
		 [&](const renderShader_t *sh) { EXPECT_TRUE(sh->defaulted); }, "missing parenthesis in shader 's'\n"},
		{"a fog without its depth", "surfaceparm fog\nfogparms ( 1 0 0 )", false,
		 [&](const renderShader_t *sh) { EXPECT_EQ(sh->fogOpaqueDepth, 0.0f); },
		 "missing parm for 'fogParms' keyword in shader 's'\n"},
		{"texture modifiers, a bad one kept as none",
		 "{\nmap i/a.tga\ntcMod turb 1\ntcMod wobble\ntcMod transform 1 2 3 4 5 6\ntcMod rotate 90\n}", false,
		 [&](const renderShader_t *sh) {
			 const stageTexture_t &b = stage0(sh)->bundle[0];
			 // The two bad modifiers count towards the four a stage can hold, just as the bad
			 // deformations do above.
			 ASSERT_EQ(b.numTexMods, 4);
			 EXPECT_EQ(b.texMods[0].type, TMOD_NONE);
			 EXPECT_EQ(b.texMods[1].type, TMOD_NONE);
			 EXPECT_EQ(b.texMods[2].type, TMOD_TRANSFORM);
			 // Of the arguments 1 to 6 the first four fill the matrix row by row, so [1][0] is 3;
			 // the last two are the translation, so its second part is 6.
			 EXPECT_EQ(b.texMods[2].matrix[1][0], 3.0f);
			 EXPECT_EQ(b.texMods[2].translate[1], 6.0f);
			 EXPECT_EQ(b.texMods[3].rotateSpeed, 90.0f);
		 },
		 "missing tcMod turb in shader 's'\nunknown tcMod 'wobble' in shader 's'\n"},
		{"texture coordinate generators",
		 "{\nmap i/a.tga\ntcGen environment firstPerson\n}\n{\nmap i/a.tga\ntcGen vector ( 1 0 0 ) ( 0 0.5 0 )\nblendfunc "
		 "GL_ONE GL_ONE_MINUS_SRC_ALPHA\n}\n{\nmap i/a.tga\ntcGen sideways\nblendfunc GL_ONE GL_ONE_MINUS_SRC_ALPHA\n}",
		 false,
		 [&](const renderShader_t *sh) {
			 // The stages have to stay separate here: a merge would shift the indexes by which
			 // they are checked below.
			 ASSERT_EQ(sh->numPasses, 3);
			 EXPECT_EQ(sh->stages[0]->bundle[0].tcGen, TCGEN_ENVIRONMENT_MAPPED_FP);
			 EXPECT_EQ(sh->stages[1]->bundle[0].tcGen, TCGEN_VECTOR);
			 EXPECT_EQ(sh->stages[1]->bundle[0].tcGenVectors[1][1], 0.5f);
			 // An unknown generator falls back to the plain texture coordinates with a warning,
			 // and the shader is kept.
			 EXPECT_EQ(sh->stages[2]->bundle[0].tcGen, TCGEN_TEXTURE);
		 },
		 "unknown texgen parm in shader 's'\n"},
		{"alpha generators",
		 "{\nmap i/a.tga\nalphaGen portal\n}\n{\nmap i/a.tga\nalphaGen const 0.5\nblendfunc add\n}\n{\nmap "
		 "i/a.tga\nalphaGen lightingSpecular\nrgbGen glow\nblendfunc add\n}",
		 false,
		 [&](const renderShader_t *sh) {
			 ASSERT_EQ(sh->numPasses, 3);
			 EXPECT_EQ(sh->stages[0]->alphaGen, AGEN_PORTAL);
			 // The portal stage gives no range, so 256 is filled in and a warning printed.
			 EXPECT_EQ(sh->portalRange, 256.0f);
			 // Alpha is cut like the colours: 0.5 x 255 is 127.5, which becomes 127.
			 EXPECT_EQ(sh->stages[1]->constantColor[3], 127);
			 EXPECT_EQ(sh->stages[2]->alphaGen, AGEN_LIGHTING_SPECULAR);
			 // Specular alpha alone is enough to ask for normals; none of the other stages in this
			 // row does.
			 EXPECT_TRUE(sh->needsNormals);
		 },
		 "missing range parameter for alphaGen portal in shader 's', defaulting to 256\n"
		 "unknown rgbGen parameter 'glow' in shader 's'\n"},
		{"sort, cull and surface parameters",
		 "sort 12.5\ncull back\ncull sideways\nsurfaceparm water\nsurfaceparm nodraw\nsurfaceparm nodlight\nsurfaceparm "
		 "nothing\n{\nmap i/a.tga\n}",
		 false,
		 [&](const renderShader_t *sh) {
			 // A sort given in the script is kept as written, fractions included, and not replaced
			 // by the one an opaque stage would lead to.
			 EXPECT_EQ(sh->sort, 12.5f);
			 // The bad second cull line prints its warning and leaves the earlier "back" in force.
			 EXPECT_EQ(sh->cull, 1);
			 EXPECT_EQ(sh->contentFlags, 0x20);
			 // nodraw and nodlight each add a bit, so several surfaceparm lines add up. The
			 // unknown "nothing" adds none and is passed over without a message.
			 EXPECT_EQ(sh->surfaceFlags, 0x80 | 0x20000);
			 // The opaque stage would otherwise be taken for lighting, as it is in the plain rows
			 // of the finishing test; nodlight prevents that.
			 EXPECT_EQ(sh->dlightStage, -1);
		 },
		 "invalid cull parm 'sideways' in shader 's'\n"},
		{"missing sort and cull", "sort\ncull\n{\nmap i/a.tga\n}", false,
		 [&](const renderShader_t *sh) { EXPECT_EQ(sh->sort, SS_OPAQUE); },
		 "missing sort parameter in shader 's'\nmissing cull parms in shader 's'\n"},
		{"editor and compiler keywords are passed over, the sun is kept",
		 "yer_editorimage x y\ny3map_surfacelight 100\ntesssize 64\nlight 1\nentityMergable\nclampTime 5\ny3map_sun 2 0 0 "
		 "100 90 0 more\nnopicmip\nnovlcollapse\n{\nmap i/b.tga\n}",
		 false,
		 [&](const renderShader_t *sh) {
			 EXPECT_TRUE(sh->entityMergable);
			 EXPECT_EQ(sh->clampTime, 5.0);
			 EXPECT_EQ(sh->mipFlags, 2 | 8);
			 // nopicmip stands before the stage in this script, and the image loaded for it has no
			 // picmip flag.
			 EXPECT_EQ(Flags(stage0(sh)->bundle[0].images[0]), IMAGE_MIPMAP);
			 // The colour 2 0 0 is first scaled to length 1 and then multiplied by the intensity
			 // 100. Without the scaling this would be 200.
			 EXPECT_NEAR(tr.sunLight[0], 100.0f, 1e-4);
			 // The last two numbers are angles in degrees: 90 around and 0 up point along the
			 // second axis, (0, 1, 0). The comparison allows a small error because the cosine of
			 // 90 degrees does not come out as exactly 0 in floating point.
			 EXPECT_NEAR(tr.sunDirection[1], 1.0f, 1e-6);
			 EXPECT_NEAR(tr.sunDirection[0], 0.0f, 1e-6);
		 },
		 ""},
		{"a cinematic that does not play", "{\nvideoMap intro.roq\n}", false,
		 [&](const renderShader_t *sh) { EXPECT_EQ(sh->numPasses, 0); },
		 "could not load 'intro.roq' for 'videoMap' keyword in shader 's'\nShader s has a stage with no image\n"},
		{"a token longer than 1023 characters is cut", "surfaceparm " + std::string(2000, 'x') + "\n{\nmap i/a.tga\n}",
		 false, [&](const renderShader_t *sh) { EXPECT_TRUE(sh->scriptDefined); },
		 "a token longer than 1023 characters was cut in shader 's'\n"},
		{"a body with nothing to draw is defaulted", "cull none", false,
		 [&](const renderShader_t *sh) { EXPECT_TRUE(sh->defaulted); }, ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// The extra image is there for the sky box row; the other rows do not use it.
		Begin({{c.extended ? "scripts/t.shaderx" : "scripts/t.shader", "s\n{\n" + c.body + "\n}\n"},
		       {"i/sky_rt.tga", Tga(4, 4, 90, 130, 200)}});
		ihost::state.prints.clear();
		const renderShader_t *sh = R_FindShader("s", -1, true);
		// The record is checked before the messages, and both run for every row, so a failure
		// shows what was built as well as what was printed.
		c.check(sh);
		EXPECT_EQ(Printed(6), c.messages);
	}
}

// Cinematics become the scratch image of their handle; a screen map samples the frame when
// frames are drawn off-screen; a fifth modifier of a stage is the one drop error.
TEST_F(ShaderScripts, VideoMapsScreenMapsAndTheFifthModifier) {
	// Starts with eight sets and off-screen frames, which the screen map needs. The shader "m" has
	// five modifiers in one stage, one more than fits.
	Begin({{"scripts/t.shaderx", "s\n{\n{\nvideoMap intro.roq\n}\n{\nscreenMap i/b.tga\nblendfunc GL_ONE GL_ONE_MINUS_SRC_ALPHA\n}\n}\n"
	                             "m\n{\n{\nmap i/a.tga\ntcMod scale 1 1\ntcMod scale 1 1\ntcMod scale 1 1\ntcMod "
	                             "scale 1 1\ntcMod scale 1 1\n}\n}\n"}},
	      {}, 8, true);
	// Has to be set before the lookup, because the cinematic is opened while the stage is being
	// read. The number returns below as the scratch image index and the video handle.
	ihost::state.cinematicHandle = 3;
	const renderShader_t *sh = R_FindShader("s", -1, true);
	ASSERT_EQ(sh->numPasses, 2);
	EXPECT_EQ(ihost::state.cinematics, std::vector<std::string>{"intro.roq"});
	const stageTexture_t &video = sh->stages[0]->bundle[0];
	// The stage points at the shared scratch image of the handle, not at a copy of its own.
	EXPECT_EQ(video.images[0], tr.scratchImage[3]);
	EXPECT_STREQ(video.images[0]->name, "*scratch3");
	EXPECT_EQ(video.images[0]->flags, IMAGE_NO_SCALE | IMAGE_CLAMP_TO_EDGE | IMAGE_CINEMATIC);
	EXPECT_EQ(video.images[0]->uploadWidth, 256);
	EXPECT_TRUE(video.isVideoMap);
	EXPECT_EQ(video.videoHandle, 3);
	EXPECT_TRUE(sh->hasScreenMap);
	EXPECT_TRUE(sh->stages[1]->bundle[0].isScreenMap);
	EXPECT_EQ(Flags(sh->stages[1]->bundle[0].images[0]), IMAGE_MIPMAP | IMAGE_PICMIP);

	// Unlike the other script mistakes tested here, this one leaves R_FindShader through the error
	// handler and yields no defaulted record, so the call has to be wrapped.
	ASSERT_TRUE(IMAGE_RAISES(R_FindShader("m", -1, true)));
	EXPECT_EQ(ihost::state.errorLevel, ERR_DROP);
	EXPECT_EQ(ihost::state.errorText, "ERROR: too many tcMod stages in shader 'm'");
	// The registry is as it was: the next request builds the shader again.
	const int count = tr.numShaders;
	EXPECT_TRUE(IMAGE_RAISES(R_FindShader("m", -1, true)));
	// The count was taken after the first failure. It would have grown if the second attempt had
	// left a partly built record behind.
	EXPECT_EQ(tr.numShaders, count);
}

}  // namespace
}  // namespace stest
