// Skins and fonts with the front end linked in directly: CommaParse's token rules, the
// skin table from small files (tag lines, case, excess surfaces, names that are not
// files, failures kept), listSkins; fonts by point size from generated data files, the
// size rule, the cache before the six-font limit, the refusals.
#include <cstring>

#include "model_fixture.h"

namespace mtest {
namespace {

class Skins : public ModelTest {};

TEST(CommaParse, TokenRules) {
	struct Case {
		const char *what;
		std::string text;
		std::vector<std::string> tokens;  // until the first empty one
		const char *rest;                 // where the cursor stands then
	};
	const std::vector<Case> cases = {
		{"a comma ends a token and is not consumed", "a,b", {"a", ",b"}, ""},
		{"white space, including bytes of 128 and above", "\t\x80\xff a\x90 b", {"a", "b"}, ""},
		{"line and block comments", "// x, y\n/* z,\n w */c /*unterminated", {"c"}, ""},
		{"quotes hold spaces and commas; an open quote runs to the end", "\"a b,c\" \"d e", {"a b,c", "d e"}, ""},
		{"the end of the text", "   ", {}, ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const char *cursor = c.text.c_str();
		std::vector<std::string> got;
		for (;;) {
			const char *token = CommaParse(&cursor);
			if (!token[0])
				break;
			got.push_back(token);
		}
		EXPECT_EQ(got, c.tokens);
		ASSERT_NE(cursor, nullptr);
		EXPECT_STREQ(cursor, c.rest);
	}
	// A long token is cut to 1023 characters and consumed whole.
	const std::string longText = std::string(1500, 'x') + " y";
	const char *cursor = longText.c_str();
	EXPECT_EQ(strlen(CommaParse(&cursor)), 1023u);
	EXPECT_STREQ(CommaParse(&cursor), "y");
	// No cursor: an empty token, the cursor cleared.
	cursor = nullptr;
	EXPECT_STREQ(CommaParse(&cursor), "");
	EXPECT_EQ(cursor, nullptr);
}

TEST_F(Skins, TableFromFiles) {
	std::string many;
	for (int i = 0; i < 300; i++)
		many += "s" + std::to_string(i) + ",i/a.tga\n";
	BeginModels({
		{"m/a.skin", "tag_head,\nHead,i/a.tga\n// a comment, then a quoted name\n\"Upper Body\", i/b.tga\ntag_weapon\nlegs,\n"},
		{"m/many.skin", many},
		{"m/tags.skin", "tag_a,\ntag_b,\n"},
	});
	EXPECT_EQ(tr.numSkins, 1);
	EXPECT_STREQ(R_GetSkinByHandle(0)->name, "<default skin>");
	EXPECT_EQ(R_GetSkinByHandle(0)->surfaces[0].shader, tr.defaultShader);

	const qhandle_t a = RE_RegisterSkin("m/a.skin");
	ASSERT_EQ(a, 1);
	const modelSkin_t *skin = R_GetSkinByHandle(a);
	ASSERT_EQ(skin->numSurfaces, 3);
	EXPECT_STREQ(skin->surfaces[0].name, "head");
	EXPECT_STREQ(skin->surfaces[0].shader->name, "i/a");
	EXPECT_STREQ(skin->surfaces[1].name, "upper body");
	EXPECT_STREQ(skin->surfaces[1].shader->name, "i/b");
	// "legs," at the end of the text names an empty shader.
	EXPECT_STREQ(skin->surfaces[2].name, "legs");
	EXPECT_EQ(RE_RegisterSkin("M/A.skin"), a) << "the table is searched ignoring case";

	const qhandle_t many_h = RE_RegisterSkin("m/many.skin");
	ASSERT_NE(many_h, 0);
	EXPECT_EQ(R_GetSkinByHandle(many_h)->numSurfaces, 256);
	EXPECT_STREQ(R_GetSkinByHandle(many_h)->surfaces[255].name, "s255");
	EXPECT_NE(ihost::Printed().find("Ignoring excess surfaces (found 300, max is 256) in skin 'm/many.skin'!\n"),
	          std::string::npos);

	// Failures keep their record: the file is read once.
	for (const char *failing : {"m/missing.skin", "m/tags.skin"}) {
		SCOPED_TRACE(failing);
		const int before = tr.numSkins;
		EXPECT_EQ(RE_RegisterSkin(failing), 0);
		EXPECT_EQ(RE_RegisterSkin(failing), 0);
		EXPECT_EQ(tr.numSkins, before + 1);
		EXPECT_EQ(Reads(failing), 1);
	}

	// Not ending in ".skin" (case-sensitive): one surface with the shader of the whole name.
	const qhandle_t upper = RE_RegisterSkin("i/c.SKIN");
	ASSERT_NE(upper, 0);
	EXPECT_EQ(Reads("i/c.SKIN"), 0);
	EXPECT_EQ(R_GetSkinByHandle(upper)->numSurfaces, 1);
	EXPECT_STREQ(R_GetSkinByHandle(upper)->surfaces[0].name, "");
	EXPECT_STREQ(R_GetSkinByHandle(upper)->surfaces[0].shader->name, "i/c");

	EXPECT_EQ(R_GetSkinByHandle(-1), tr.skins[0]);
	EXPECT_EQ(R_GetSkinByHandle(tr.numSkins), tr.skins[0]);
	EXPECT_EQ(RE_RegisterSkin(""), 0);
	EXPECT_EQ(RE_RegisterSkin(nullptr), 0);
	EXPECT_EQ(RE_RegisterSkin(std::string(64, 'x').c_str()), 0);
	EXPECT_NE(ihost::Printed().find("Skin name exceeds MAX_YPATH\n"), std::string::npos);

	ihost::state.prints.clear();
	R_SkinList_f();
	const std::string list = ihost::Printed();
	EXPECT_EQ(list.find("------------------\n  0:<default skin> (1 surfaces)\n        = <default>\n  1:m/a.skin (3 surfaces)\n"
	                    "       head = i/a\n"),
	          0u)
	    << list;

	// A full table.
	while (tr.numSkins < MAX_SKINS)
		RE_RegisterSkin(("s/" + std::to_string(tr.numSkins)).c_str());
	ihost::state.prints.clear();
	EXPECT_EQ(RE_RegisterSkin("s/last"), 0);
	EXPECT_NE(ihost::Printed().find("RE_RegisterSkin( 's/last' ) MAX_SKINS hit\n"), std::string::npos);
}

class Fonts : public ModelTest {};

TEST_F(Fonts, SizesCacheAndRefusals) {
	BeginModels({{"fonts/fontImage_12.dat", Fixture("font12")},
	             {"fonts/fontImage_7.dat", Fixture("font-short")},
	             {"fonts/fontImage_8.dat", Fixture("font-long")},
	             {"fonts/fontImage_9.dat", Fixture("font-longshader")},
	             {"fonts/fontImage_20.dat", Fixture("font12")},
	             {"fonts/fontImage_21.dat", Fixture("font12")},
	             {"fonts/fontImage_22.dat", Fixture("font12")},
	             {"fonts/fontImage_23.dat", Fixture("font12")},
	             {"fonts/fontImage_24.dat", Fixture("font12")}});
	fontInfo_t font;
	memset(&font, 0, sizeof(font));
	RE_RegisterFont("any", 0, &font);
	EXPECT_STREQ(font.name, "fonts/fontImage_12.dat");
	EXPECT_EQ(font.glyphScale, 1.0f);
	const glyphInfo_t &a = font.glyphs['A'];
	EXPECT_EQ(a.height, 16);
	EXPECT_EQ(a.top, 14);
	EXPECT_FLOAT_EQ(a.s, 1 / 16.0f);
	EXPECT_FLOAT_EQ(a.t2, 5 / 16.0f);
	EXPECT_STREQ(a.shaderName, "i/a.tga");
	EXPECT_EQ(a.glyph, RE_RegisterShaderNoMip("i/a.tga")) << "the file's handle is replaced";
	EXPECT_STREQ(R_GetShaderByHandle(a.glyph)->name, "i/a");
	EXPECT_EQ(font.glyphs[10].shaderName[0], '\0');

	// Size 12 again, asked for by 12: the registered copy, no file read.
	ihost::state.reads.clear();
	fontInfo_t again;
	RE_RegisterFont("other", 12, &again);
	EXPECT_EQ(memcmp(&again, &font, sizeof(font)), 0);
	EXPECT_TRUE(ihost::state.reads.empty());

	// Refusals leave the record alone.
	struct Refusal {
		const char *name;
		int size;
		const char *message;
	};
	const Refusal refusals[] = {
		{"", 12, "RE_RegisterFont: called with empty name\n"},
		{nullptr, 12, "RE_RegisterFont: called with empty name\n"},
		{"f", 7, "RE_RegisterFont: FreeType code not available\n"},
		{"f", 8, "RE_RegisterFont: FreeType code not available\n"},
		{"f", 30, "RE_RegisterFont: FreeType code not available\n"},
	};
	for (const Refusal &r : refusals) {
		SCOPED_TRACE(r.size);
		ihost::state.prints.clear();
		fontInfo_t untouched;
		memset(&untouched, 0x5a, sizeof(untouched));
		RE_RegisterFont(r.name, r.size, &untouched);
		EXPECT_EQ((unsigned char)untouched.name[0], 0x5a);
		EXPECT_NE(ihost::Printed().find(r.message), std::string::npos) << ihost::Printed();
	}

	// A 32-character shader name is cut to 31.
	fontInfo_t cut;
	RE_RegisterFont("f", 9, &cut);
	EXPECT_EQ(strlen(cut.glyphs['A'].shaderName), 31u);

	// Six fonts: 12, 9, 20..23; the seventh size is refused, a registered one still served.
	for (int size = 20; size <= 23; size++)
		RE_RegisterFont("f", size, &cut);
	ihost::state.prints.clear();
	memset(&cut, 0, sizeof(cut));
	RE_RegisterFont("f", 24, &cut);
	EXPECT_NE(ihost::Printed().find("RE_RegisterFont: Too many fonts registered already.\n"), std::string::npos);
	EXPECT_EQ(cut.name[0], '\0');
	RE_RegisterFont("f", 12, &cut);
	EXPECT_STREQ(cut.name, "fonts/fontImage_12.dat");
}

}  // namespace
}  // namespace mtest
