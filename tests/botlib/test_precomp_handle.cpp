// The game modules' source handles, through the library's export table: handle numbers,
// refused handles, the token record, file and line, global defines and the shutdown report.
#include <gtest/gtest.h>

#include <string>

#include "botlib/be_interface.h"
#include "botlib/l_precomp.h"
#include "script_fixture.h"

namespace {

// Drives the precompiler through the function table that GetBotLibAPI returns, as a game module
// would, with integer handles in place of source pointers. A load gives a handle from 1 up, or 0
// on failure, and that handle then selects the source to read, locate or free. Tests may leave
// sources and global defines behind, because TearDown releases both before it checks that no
// memory block is live.
class SourceHandles : public ::testing::Test {
protected:
	void SetUp() override {
		sctest::Install();
		botlib_import_t imp = sctest::Import();
		be_ = GetBotLibAPI(BOTLIB_API_VERSION, &imp);
		ASSERT_NE(be_, nullptr);
	}
	void TearDown() override {
		// Every slot is tried, open or not: freeing an unused handle just returns 0, so tests need
		// not record what they opened.
		for (int h = 1; h < MAX_SOURCEFILES; h++)
			be_->PC_FreeSourceHandle(h);
		PC_RemoveAllGlobalDefines();
		EXPECT_EQ(sctest::fx.liveBlocks, 0);
	}
	botlib_export_t *be_ = nullptr;
};

TEST_F(SourceHandles, NumbersFromOneToSixtyThree) {
	sctest::fx.files["m.txt"] = "x";
	EXPECT_EQ(be_->PC_LoadSourceHandle("m.txt"), 1);
	for (int h = 2; h < MAX_SOURCEFILES; h++)
		ASSERT_EQ(be_->PC_LoadSourceHandle("m.txt"), h);
	// With all 63 handles in use a further load gives 0, and nothing is printed for it.
	EXPECT_EQ(be_->PC_LoadSourceHandle("m.txt"), 0);
	EXPECT_EQ(be_->PC_FreeSourceHandle(5), 1);
	EXPECT_EQ(be_->PC_FreeSourceHandle(5), 0);
	EXPECT_EQ(be_->PC_LoadSourceHandle("m.txt"), 5);
	EXPECT_EQ(be_->PC_LoadSourceHandle("missing.txt"), 0);
	EXPECT_EQ(sctest::fx.printed, "");

	// Left open at shutdown: reported, not freed.
	sctest::fx.printed.clear();
	PC_CheckOpenSourceHandles();
	std::string expected;
	for (int h = 1; h < MAX_SOURCEFILES; h++)
		expected += "E:file m.txt still open in precompiler\n";
	EXPECT_EQ(sctest::fx.printed, expected);
}

TEST_F(SourceHandles, BadHandlesAreRefusedByEveryFunction) {
	sctest::fx.files["m.txt"] = "x";
	ASSERT_EQ(be_->PC_LoadSourceHandle("m.txt"), 1);
	pc_token_t token;
	memset(&token, 0x77, sizeof(token));
	char name[MAX_SOURCEFILENAME] = "untouched";
	int line = -5;
	// Handle 1 stays open, so each refusal is about the number itself: 0 is the failure value, 2
	// and 63 are in range but not open, and the rest lie outside the range.
	for (int h : {0, 2, 63, 64, -1, 1 << 30}) {
		EXPECT_EQ(be_->PC_FreeSourceHandle(h), 0) << h;
		EXPECT_EQ(be_->PC_ReadTokenHandle(h, &token), 0) << h;
		EXPECT_EQ(be_->PC_SourceFileAndLine(h, name, &line), 0) << h;
	}
	EXPECT_EQ(token.type, 0x77777777);
	EXPECT_STREQ(name, "untouched");
	EXPECT_EQ(line, -5);
	EXPECT_EQ(sctest::fx.printed, "");
}

TEST_F(SourceHandles, TokenRecords) {
	sctest::fx.files["ui/menu.txt"] = "\"title\" 'c'\n0x10 2.5 name {\n";
	// A bot loader's base folder does not apply to a module's file.
	PC_SetBaseFolder("botfiles");
	const int h = be_->PC_LoadSourceHandle("ui/menu.txt");
	ASSERT_EQ(h, 1);
	pc_token_t t;
	ASSERT_EQ(be_->PC_ReadTokenHandle(h, &t), 1);
	EXPECT_EQ(t.type, TOKEN_STRING);
	EXPECT_STREQ(t.text, "title");
	EXPECT_EQ(t.subtype, 7);  // still the length with the quotes
	ASSERT_EQ(be_->PC_ReadTokenHandle(h, &t), 1);
	EXPECT_EQ(t.type, TOKEN_LITERAL);
	// Strings lose their quotes in the record, but a literal keeps them.
	EXPECT_STREQ(t.text, "'c'");
	ASSERT_EQ(be_->PC_ReadTokenHandle(h, &t), 1);
	EXPECT_EQ(t.type, TOKEN_NUMBER);
	EXPECT_EQ(t.subtype, NUMBER_HEX | NUMBER_INTEGER);
	EXPECT_EQ(t.intValue, 16);
	EXPECT_EQ(t.floatValue, 16.0f);
	char name[MAX_SOURCEFILENAME];
	int line = 0;
	EXPECT_EQ(be_->PC_SourceFileAndLine(h, name, &line), 1);
	EXPECT_STREQ(name, "ui/menu.txt");
	EXPECT_EQ(line, 2);
	ASSERT_EQ(be_->PC_ReadTokenHandle(h, &t), 1);
	EXPECT_EQ(t.floatValue, 2.5f);
	ASSERT_EQ(be_->PC_ReadTokenHandle(h, &t), 1);
	EXPECT_EQ(t.type, TOKEN_NAME);
	ASSERT_EQ(be_->PC_ReadTokenHandle(h, &t), 1);
	EXPECT_EQ(t.type, TOKEN_PUNCTUATION);
	EXPECT_EQ(t.subtype, P_BRACEOPEN);
	// At the end of the text the record is cleared, unlike with a refused handle, which leaves it
	// untouched; the fill pattern proves that the zeros were written.
	memset(&t, 0x77, sizeof(t));
	EXPECT_EQ(be_->PC_ReadTokenHandle(h, &t), 0);
	EXPECT_EQ(t.type, 0);
	EXPECT_EQ(t.subtype, 0);
	EXPECT_EQ(t.intValue, 0);
	EXPECT_EQ(t.floatValue, 0.0f);
	EXPECT_STREQ(t.text, "");
	EXPECT_EQ(be_->PC_FreeSourceHandle(h), 1);
}

TEST_F(SourceHandles, GlobalDefinesReachOnlyLaterSources) {
	sctest::fx.files["a.txt"] = "LIMIT";
	const int before = be_->PC_LoadSourceHandle("a.txt");
	char def[] = "LIMIT 64";
	EXPECT_EQ(be_->PC_AddGlobalDefine(def), 1);
	const int after = be_->PC_LoadSourceHandle("a.txt");
	pc_token_t t;
	// This source is read after the define was added, yet it still gives the plain name, so
	// loading time decides, not reading time.
	ASSERT_EQ(be_->PC_ReadTokenHandle(before, &t), 1);
	EXPECT_STREQ(t.text, "LIMIT");
	ASSERT_EQ(be_->PC_ReadTokenHandle(after, &t), 1);
	EXPECT_STREQ(t.text, "64");
	EXPECT_EQ(t.intValue, 64);
}

TEST_F(SourceHandles, ErrorsEndTheReadingWithTheirPlace) {
	sctest::fx.files["bad.txt"] = "ok\n#if\n";
	const int h = be_->PC_LoadSourceHandle("bad.txt");
	pc_token_t t;
	ASSERT_EQ(be_->PC_ReadTokenHandle(h, &t), 1);
	// An error returns 0 just as the end of the text does; only the printed message tells them
	// apart.
	EXPECT_EQ(be_->PC_ReadTokenHandle(h, &t), 0);
	EXPECT_EQ(sctest::fx.printed, "E:file bad.txt, line 3: no value after #if/#elif\n");
	// A name that does not fit a script's name is refused, with a message.
	const std::string longName(2000, 'n');
	EXPECT_EQ(be_->PC_LoadSourceHandle(longName.c_str()), 0);
	EXPECT_NE(sctest::fx.printed.find("E:script file name too long"), std::string::npos);
}

}  // namespace
