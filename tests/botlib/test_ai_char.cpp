// Bot characters: the character file's blocks and errors, the fallback chain with its
// messages, blending between skills, the accessors with their conversions and refusals,
// and the handle cache (references, sharing, the release of the oldest unreferenced
// character), on small files and on the sample bots' files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "botfiles_fixture.h"
#include "botlib_fixture.h"
#include "botlib/be_ai_char.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"
#include "script_fixture.h"

namespace {

using bftest::BotFiles;
using bftest::printed;

// The set characteristics as "index=kind:value" (i, f, s), blank-separated.
std::string Describe(const bot_character_t *ch) {
	std::string out;
	char buf[128];
	for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
		const bot_characteristic_t &c = ch->c[i];
		if (c.type == CT_INTEGER)
			snprintf(buf, sizeof(buf), "%d=i:%d", i, c.value.integer);
		else if (c.type == CT_FLOAT)
			snprintf(buf, sizeof(buf), "%d=f:%g", i, (double)c.value._float);
		else if (c.type == CT_STRING)
			snprintf(buf, sizeof(buf), "%d=s:%s", i, c.value.string);
		else
			continue;
		out += (out.empty() ? "" : " ") + std::string(buf);
	}
	return out;
}

struct FileCase {
	const char *text;
	int skill;
	const char *loaded;  // "skill N: characteristics", or "" when the load fails
	const char *error;   // a message the load must print, or ""
};

TEST_F(BotFiles, CharacterFileBlocks) {
	const FileCase cases[] = {
	    {"skill 1 { 0 \"name\" 1 5 2 0.5 }", 1, "skill 1: 0=s:name 1=i:5 2=f:0.5", ""},
	    // An include and a define through the precompiler; skill -1 takes the first block.
	    {"#include \"n.h\"\nskill 4 { NAME \"x\" }", -1, "skill 4: 3=s:x", ""},
	    // The other blocks are skipped by their braces, nested ones too; the rest is not read.
	    {"skill 4 { 1 { 2 } } skill 1 { 79 3 } junk", 1, "skill 1: 79=i:3", ""},
	    {"skill 1.9 { 1 1 }", 1, "skill 1: 1=i:1", ""},  // the block's skill is its integer value
	    {"skill 1 { 1 2", 1, "skill 1: 1=i:2", ""},      // the tokens end inside the block
	    {"skill 4 { 1 2", 1, "", ""},                    // ... inside a skipped block
	    {"skill 4 { 1 2 }", 1, "", ""},                  // no block of that skill
	    {"level 1 { }", 1, "", "unknown definition level"},
	    {"skill x { }", 1, "", "expected a number, found x"},
	    {"skill 1 { 80 1 }", 1, "", "characteristic index out of range [0, 79]"},
	    {"skill 1 { 1.5 1 }", 1, "", "expected integer index, found 1.5"},
	    {"skill 1 { 1 1 1 2 }", 1, "", "characteristic 1 already initialized"},
	    {"skill 1 { 1 - 2 }", 1, "", "expected integer, float or string, found -"},
	    {"skill 1 { 0 \"a\" 1 x }", 1, "", "expected integer, float or string, found x"},
	};
	for (const FileCase &c : cases) {
		Clear();
		Files({{"c.c", c.text}, {"n.h", "#define NAME 3\n"}});
		bot_character_t *ch = BotLoadCharacterFromFile("c.c", c.skill);
		std::string got;
		if (ch) {
			char head[32];
			snprintf(head, sizeof(head), "skill %g: ", (double)ch->skill);
			got = head + Describe(ch);
			EXPECT_STREQ(ch->filename, "c.c");
			for (auto &v : ch->c)
				if (v.type == CT_STRING)
					FreeMemory(v.value.string);
			FreeMemory(ch);
		}
		EXPECT_EQ(got, c.loaded) << c.text << "\n" << printed;
		if (c.error[0])
			EXPECT_NE(printed.find(std::string(c.error) + "\n"), std::string::npos) << c.text << "\n" << printed;
		EXPECT_EQ(sctest::fx.liveBlocks, 0) << c.text;
	}
	Clear();
	EXPECT_EQ(BotLoadCharacterFromFile("missing.c", 1), nullptr);
	EXPECT_EQ(printed, "3:counldn't load missing.c\n");
}

struct ChainCase {
	const char *own;      // f.c, or null for no file
	const char *preload;  // "f.c" or the default file loaded first at skill 1 or 4 (its skill), or null
	float preskill;
	float skill;
	int reload;
	const char *prints;
	const char *result;  // "file skill" of the character, "cached" for the preloaded handle, or "0"
};

TEST_F(BotFiles, CharacterFallbackChain) {
	const char *deflt = "skill 1 { 0 \"d1\" } skill 4 { 0 \"d4\" }";
	const ChainCase cases[] = {
	    {"skill 1 { 0 \"f1\" }", nullptr, 0, 1, 0, "1:loaded skill 1 from f.c\n", "f.c 1"},
	    {"skill 1 { 0 \"f1\" }", nullptr, 0, 3.6f, 0,
	     "2:couldn't find skill 4 in f.c\n1:loaded default skill 4 from f.c\n", "bots/default_c.c 4"},
	    {"skill 1 { 0 \"f1\" } skill 2 { }", nullptr, 0, 3, 0,
	     "2:couldn't find skill 3 in f.c\n1:loaded skill 1.000000 from f.c\n", "f.c 1"},
	    {nullptr, nullptr, 0, 3, 0,
	     "3:counldn't load f.c\n2:couldn't find skill 3 in f.c\n3:counldn't load f.c\n"
	     "1:loaded default skill 1.000000 from f.c\n",
	     "bots/default_c.c 1"},
	    {"skill 1 { 0 \"f1\" }", "f.c", 1, 1, 0, "1:loaded cached skill 1.000000 from f.c\n", "cached"},
	    {"skill 1 { 0 \"f1\" }", "f.c", 1, 1, 1, "1:loaded skill 1 from f.c\n", "f.c 1"},
	    {"skill 1 { 0 \"f1\" }", "bots/default_c.c", 4, 4, 0,
	     "2:couldn't find skill 4 in f.c\n1:loaded cached default skill 4 from f.c\n", "cached"},
	    {"skill 1 { 0 \"f1\" }", "f.c", 1, 3, 0,
	     "2:couldn't find skill 3 in f.c\n1:loaded cached skill 1.000000 from f.c\n", "cached"},
	    {"skill 1 { 0 \"f1\" }", "bots/default_c.c", 1, 3, 1,
	     "2:couldn't find skill 3 in f.c\n1:loaded skill 1.000000 from f.c\n", "f.c 1"},
	};
	for (const ChainCase &c : cases) {
		sctest::fx.files.clear();
		BotShutdownCharacters();
		Files({{"bots/default_c.c", deflt}});
		if (c.own)
			Files({{"f.c", c.own}});
		const int pre = c.preload ? BotLoadCachedCharacter(c.preload, c.preskill, 0) : 0;
		Clear();
		const int h = BotLoadCachedCharacter("f.c", c.skill, c.reload);
		EXPECT_EQ(printed, c.prints) << c.own << " " << c.skill;
		std::string got = "0";
		if (h == pre && pre)
			got = "cached";
		else if (h)
			got = std::string(BotCharacterFromHandle(h)->filename) + " " +
			      std::to_string((int)BotCharacterFromHandle(h)->skill);
		EXPECT_EQ(got, c.result) << c.own << " " << c.skill;
	}
	// Nothing anywhere: every step reports, and the load gives handle 0.
	sctest::fx.files.clear();
	BotShutdownCharacters();
	Clear();
	EXPECT_EQ(BotLoadCachedCharacter("f.c", 2, 0), 0);
	EXPECT_EQ(printed,
	          "3:counldn't load f.c\n2:couldn't find skill 2 in f.c\n3:counldn't load bots/default_c.c\n"
	          "3:counldn't load f.c\n3:counldn't load bots/default_c.c\n2:couldn't load any skill from f.c\n");
}

// Skills between the file's levels blend the floats of the neighbours (with the default
// character's values filling both first); integers and strings come from the lower level.
TEST_F(BotFiles, CharacterSkillsBlend) {
	Files({{"bots/default_c.c", "skill 1 { 0 \"d1\" 1 1 3 10.0 } skill 4 { 0 \"d4\" 1 4 3 40.0 } "
	                            "skill 5 { 0 \"d5\" 1 5 3 50.0 }"},
	       {"f.c", "skill 1 { 2 0.0 4 \"own1\" 5 7 7 1.5 8 2.0 9 1.0 }"
	               "skill 4 { 2 3.0 4 \"own4\" 5 9 6 2 7 \"x\" 8 4 }"}});
	const int h = BotLoadCharacter("f.c", 2.5f);
	ASSERT_NE(h, 0) << printed;
	bot_character_t *ch = BotCharacterFromHandle(h);
	EXPECT_EQ(Describe(ch), "0=s:d1 1=i:1 2=f:1.5 3=f:25 4=s:own1 5=i:7 8=f:3");
	EXPECT_FLOAT_EQ(ch->skill, 2.5f);
	EXPECT_EQ(ch->refcount, 1);
	// A second bot shares it.
	Clear();
	EXPECT_EQ(BotLoadCharacter("f.c", 2.5f), h);
	EXPECT_EQ(printed, "1:loaded cached skill 2.500000 from f.c\n");
	EXPECT_EQ(ch->refcount, 2);
	// Skills are clamped to 1..5; the file has no skill 5, so the default's fills in.
	Clear();
	const int low = BotLoadCharacter("f.c", 0.3f);
	EXPECT_EQ(printed, "1:loaded cached skill 1.000000 from bots/default_c.c\n1:loaded cached skill 1.000000 from f.c\n");
	EXPECT_FLOAT_EQ(BotCharacterFromHandle(low)->skill, 1);
	Clear();
	const int high = BotLoadCharacter("f.c", 7);
	EXPECT_EQ(printed, "1:loaded skill 5 from bots/default_c.c\n2:couldn't find skill 5 in f.c\n"
	                   "1:loaded cached default skill 5 from f.c\n");
	EXPECT_EQ(Characteristic_Integer(high, 1), 5);
	// Two levels that fell back on one block blend to that block, not to a division by 0.
	BotShutdownCharacters();
	Files({{"bots/default_c.c", "skill 2 { 3 6.0 }"}});
	const int same = BotLoadCharacter("g.c", 3);
	ASSERT_NE(same, 0);
	EXPECT_FLOAT_EQ(Characteristic_Float(same, 3), 6.0f);
}

// A blended character is written to the library's log.
TEST_F(BotFiles, BlendedCharacterGoesToTheLog) {
	const std::string gameDir = bltest::StartEngine("chardump");
	LibVarSet("log", "1");
	Log_Open("botlib.log");
	Files({{"bots/default_c.c", "skill 1 { 0 \"d\" 2 1.0 } skill 4 { 0 \"e\" 1 3 2 4.0 }"}});
	ASSERT_NE(BotLoadCharacter("bots/default_c.c", 2), 0);
	Log_Shutdown();
	std::ifstream in(gameDir + "/botlib.log");
	std::stringstream text;
	text << in.rdbuf();
	EXPECT_EQ(text.str(), "bots/default_c.c\nskill 2.0\n{\n    0 d\n    2 2.000000\n}\n");
}

TEST_F(BotFiles, CharacteristicAccessors) {
	Files({{"bots/default_c.c", "skill 1 { 0 \"name\" 1 7 2 2.75 }"}});
	const int h = BotLoadCharacter("bots/default_c.c", 1);
	ASSERT_NE(h, 0);
	Clear();
	struct Case {
		const char *call;
		float got;
		float want;
		const char *prints;
	};
	const Case cases[] = {
	    {"Float int", Characteristic_Float(h, 1), 7, ""},
	    {"Float float", Characteristic_Float(h, 2), 2.75f, ""},
	    {"Float string", Characteristic_Float(h, 0), 0, "3:characteristic 0 is not a float\n"},
	    {"Integer float", (float)Characteristic_Integer(h, 2), 2, ""},
	    {"Integer string", (float)Characteristic_Integer(h, 0), 0, "3:characteristic 0 is not an integer\n"},
	    {"BFloat clamps", Characteristic_BFloat(h, 2, 0, 1), 1, ""},
	    {"BFloat inside", Characteristic_BFloat(h, 2, 0, 5), 2.75f, ""},
	    {"BFloat bad bounds", Characteristic_BFloat(h, 2, 2, 1),
	     0, "3:cannot bound characteristic 2 between 2.000000 and 1.000000\n"},
	    {"BInteger clamps", (float)Characteristic_BInteger(h, 1, 8, 9), 8, ""},
	    {"BInteger bad bounds", (float)Characteristic_BInteger(h, 1, 5, 1), 0,
	     "3:cannot bound characteristic 1 between 5 and 1\n"},
	    {"unset", Characteristic_Float(h, 3), 0, "3:characteristic 3 is not initialized\n"},
	    {"index 80", Characteristic_Float(h, 80), 0, "3:characteristic 80 does not exist\n"},
	    {"index -1", (float)Characteristic_Integer(h, -1), 0, "3:characteristic -1 does not exist\n"},
	    {"handle 0", Characteristic_Float(0, 1), 0, "4:character handle 0 out of range\n"},
	    {"handle 129", Characteristic_Float(129, 1), 0, "4:character handle 129 out of range\n"},
	    {"empty handle", Characteristic_Float(h + 1, 1), 0, "4:invalid character 2\n"},
	};
	// The arguments ran in order above; the prints are checked one case at a time below.
	std::string all;
	for (const Case &c : cases) {
		EXPECT_FLOAT_EQ(c.got, c.want) << c.call;
		all += c.prints;
	}
	EXPECT_EQ(printed, all);
	char buf[8] = "keep";
	Clear();
	Characteristic_String(h, 1, buf, sizeof(buf));
	EXPECT_STREQ(buf, "keep");
	EXPECT_EQ(printed, "3:characteristic 1 is not a string\n");
	Characteristic_String(h, 0, buf, 3);
	EXPECT_STREQ(buf, "na");
	Characteristic_String(h, 0, buf, sizeof(buf));
	EXPECT_STREQ(buf, "name");
}

// References, sharing by the record made at load time, and the full table.
TEST_F(BotFiles, CharacterCache) {
	Files({{"bots/default_c.c", "skill 1 { 0 \"d\" } skill 4 { 0 \"d\" } skill 5 { 0 \"d\" }"},
	       {"f.c", "skill 1 { 1 1 } skill 4 { 1 4 } skill 5 { 1 5 }"}});
	const int h = BotLoadCharacter("f.c", 4);
	BotFreeCharacter(h);  // shared: it stays cached with its count at 0
	ASSERT_NE(BotCharacterFromHandle(h), nullptr);
	EXPECT_EQ(BotCharacterFromHandle(h)->refcount, 0);
	Clear();
	EXPECT_EQ(BotLoadCharacter("f.c", 4), h);
	EXPECT_EQ(printed, "1:loaded cached skill 4.000000 from bots/default_c.c\n1:loaded cached skill 4.000000 from f.c\n");
	// Turning reloading on later does not free what was loaded for sharing.
	LibVarSet("bot_reloadCharacters", "1");
	BotFreeCharacter(h);
	ASSERT_NE(BotCharacterFromHandle(h), nullptr);
	// With reloading on, a load is the user's own and its last free releases it, even when
	// reloading was turned off in between.
	const int own = BotLoadCharacter("f.c", 4);
	EXPECT_NE(own, h);
	LibVarSet("bot_reloadCharacters", "0");
	BotFreeCharacter(own);
	Clear();
	EXPECT_EQ(BotCharacterFromHandle(own), nullptr);
	EXPECT_EQ(printed, "4:invalid character " + std::to_string(own) + "\n");
	BotFreeCharacter(0);
	BotFreeCharacter(200);

	// A name longer than a character keeps is refused, not cut.
	Clear();
	const std::string longName(64, 'a');
	EXPECT_EQ(BotLoadCharacter(longName.c_str(), 1), 0);
	EXPECT_EQ(printed, "3:character file name " + longName + " longer than 63 characters\n");

	// A full table gives up the unreferenced character released longest ago.
	BotShutdownCharacters();
	for (int i = 1; i <= MAX_CHARACTERS; i++) {
		Files({{"c" + std::to_string(i) + ".c", "skill 1 { 1 " + std::to_string(i) + " }"}});
		ASSERT_EQ(BotLoadCachedCharacter(("c" + std::to_string(i) + ".c").c_str(), 1, 0), i);
		BotCharacterFromHandle(i)->refcount = 1;
	}
	bftest::clockMs = 2000;
	BotCharacterFromHandle(128)->refcount = 0;
	BotCharacterFromHandle(128)->releasetime = 1500;
	BotCharacterFromHandle(7)->refcount = 0;
	BotCharacterFromHandle(7)->releasetime = 1900;
	Files({{"new.c", "skill 1 { 1 0 }"}});
	EXPECT_EQ(BotLoadCachedCharacter("new.c", 1, 0), 128);
	EXPECT_STREQ(BotCharacterFromHandle(128)->filename, "new.c");
	BotCharacterFromHandle(128)->refcount = 1;  // a fresh character counts as released at time 0
	EXPECT_EQ(BotLoadCachedCharacter("c128.c", 1, 0), 7);
	// Every character referenced: handle 0 without a message.
	BotCharacterFromHandle(7)->refcount = 1;
	Clear();
	EXPECT_EQ(BotLoadCachedCharacter("c1.c", 1, 0), 0);
	EXPECT_EQ(printed, "");
}

// The sample bots' character between its skills 1 and 5, with the default's skill 4.
TEST_F(BotFiles, SampleCharacter) {
	bftest::InstallSampleFiles();
	const int h = BotLoadCharacter("bots/sample_c.c", 2.5f);
	ASSERT_NE(h, 0) << printed;
	EXPECT_EQ(printed.find(":counldn't"), std::string::npos) << printed;
	EXPECT_NE(printed.find("2:couldn't find skill 4 in bots/sample_c.c\n"
	                       "1:loaded cached default skill 4 from bots/sample_c.c\n"),
	          std::string::npos)
	    << printed;
	char buf[64];
	Characteristic_String(h, 0, buf, sizeof(buf));
	EXPECT_STREQ(buf, "Sample");
	Characteristic_String(h, 5, buf, sizeof(buf));
	EXPECT_STREQ(buf, "bots/sample_w.c");
	Characteristic_String(h, 8, buf, sizeof(buf));
	EXPECT_STREQ(buf, "sample");
	EXPECT_EQ(Characteristic_Integer(h, 1), 0);
	// Attack skill: sample's 0.1 at skill 1, the default's 0.6 at skill 4.
	EXPECT_FLOAT_EQ(Characteristic_Float(h, 2), 0.1f + 0.5f * (0.6f - 0.1f));
}

}  // namespace
