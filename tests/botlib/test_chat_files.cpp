// The chat files: each loader against a table of texts with the tables it builds or the
// error it reports (with the partial table freed), the message length limit with escapes,
// missing files, the two-pass loaders' single block, the integrity checks, the initial-chat
// cache and its ownership, and the sample files under botfiles/.
#include <gtest/gtest.h>

#include <string>

#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"
#include "chat_fixture.h"

namespace {

using chattest::Chat;
using chattest::Describe;

struct LoadCase {
	const char *text;
	const char *tables;  // the description, or "" when the load must fail
	const char *error;   // the error (without the file and line), or "" for none
};

// Loads one file of each kind through its loader; the result's description or "".
template <typename T>
std::string LoadOne(T *(*load)(const char *), void (*release)(T *)) {
	T *t = load("f.c");
	const std::string d = t ? "ok " + Describe(t) : "";
	if (release)
		release(t);
	return d;
}

void FreeNothing(bot_synonymlist_t *) {}
void FreeNothing(bot_randomlist_t *) {}

void Check(const LoadCase &c, const std::string &got) {
	const std::string printed = sctest::fx.printed;
	if (c.tables[0]) {
		EXPECT_EQ(got, std::string("ok ") + c.tables) << c.text << "\n" << printed;
		EXPECT_NE(printed.find("M:loaded f.c\n"), std::string::npos) << printed;
	} else {
		EXPECT_EQ(got, "") << c.text;
	}
	if (c.error[0])
		EXPECT_NE(printed.find(std::string(c.error) + "\n"), std::string::npos) << c.text << "\n" << printed;
	EXPECT_EQ(sctest::fx.liveBlocks, 0) << c.text;
}

TEST_F(Chat, SynonymFiles) {
	const LoadCase cases[] = {
	    {"1 { [(\"a\", 1), (\"b\", 2)] 2 { [(\"c\", 1), (\"d\", 1)] } [(\"x\", 1), (\"y\", 0.5)] }",
	     "1:[a/1,b/2] 3:[c/1,d/1] 1:[x/1,y/0.5]", ""},
	    {"#define CTX 4\nCTX { [(\"one two\", 1), (\"three\", 1), (\"four\", 2)] }", "4:[one two/1,three/1,four/2]", ""},
	    {"", "", ""},  // an empty file loads as no lists (and no block)
	    {"1 { [(\"a\", 1)] }", "", "synonym must have at least two entries"},
	    {"1 { [(\"\", 1), (\"b\", 1)] }", "", "empty string"},
	    {"1 { [(\"a\", 1), (\"b\", 1)] } }", "", "too many }"},
	    {"1 { [(\"a\", 1), (\"b\", 1)]", "", "missing }"},
	    {"1 { foo }", "", "unexpected foo"},
	    {"[(\"a\", 1), (\"b\", 1)]", "", "unexpected ["},
	    {"1 { [(\"a\" 1), (\"b\", 1)] }", "", "expected ,, found 1"},
	};
	for (const LoadCase &c : cases) {
		sctest::fx.printed.clear();
		sctest::fx.files["botfiles/f.c"] = c.text;
		chattest::hunkBlocks = 0;
		Check(c, LoadOne<bot_synonymlist_t>(BotLoadSynonyms, FreeNothing));
		// Two passes, one block: nothing taken when the file fails or holds nothing.
		EXPECT_EQ(chattest::hunkBlocks, c.tables[0] && c.text[0] ? 1 : 0) << c.text;
	}
	// 31 open blocks load, the 32nd is refused.
	std::string deep;
	for (int i = 0; i < 31; i++)
		deep += "1 { ";
	sctest::fx.files["botfiles/f.c"] = deep + "[(\"a\", 1), (\"b\", 1)] " + std::string(31 * 2, ' ') + [&] {
		std::string close;
		for (int i = 0; i < 31; i++)
			close += "} ";
		return close;
	}();
	EXPECT_NE(BotLoadSynonyms("f.c"), nullptr) << sctest::fx.printed;
	sctest::fx.printed.clear();
	sctest::fx.files["botfiles/f.c"] = deep + "1 { }";
	EXPECT_EQ(BotLoadSynonyms("f.c"), nullptr);
	EXPECT_NE(sctest::fx.printed.find("more than 32 context levels"), std::string::npos) << sctest::fx.printed;
}

TEST_F(Chat, RandomStringFiles) {
	const LoadCase cases[] = {
	    // Strings newest first; numbers and names become escapes.
	    {"a = { \"x\"; \"y\", 1, \" \", b; } b = { \"z\"; }", "a=2{y^v1^ ^rb^;x} b=1{z}", ""},
	    {"a = { \"hello \", 1, \" \", bye; }", "a=1{hello ^v1^ ^rbye^}", ""},
	    {"a = { }", "a=0{}", ""},
	    {"\"a\" = { \"x\"; }", "", "unknown random \"a\""},
	    {"a = { \"x\" }", "", "expected ,, found }"},
	    {"a = { 1.5; }", "", "unknown message component 1.5"},
	    {"a = { \"x\"; ", "", "couldn't read expected token"},
	};
	for (const LoadCase &c : cases) {
		sctest::fx.printed.clear();
		sctest::fx.files["botfiles/f.c"] = c.text;
		Check(c, LoadOne<bot_randomlist_t>(BotLoadRandomStrings, FreeNothing));
	}
}

TEST_F(Chat, MessageLengthCountsEscapes) {
	// 250 characters and an escape of 5 reach 255; one more character is too long.
	const std::string s250(251, 'x');  // with the 4 bytes of a variable: 255
	sctest::fx.files["botfiles/f.c"] = "a = { \"" + s250 + "\", 1; }";
	ASSERT_NE(BotLoadRandomStrings("f.c"), nullptr) << sctest::fx.printed;
	sctest::fx.files["botfiles/f.c"] = "a = { \"" + s250 + "x\", 1; }";
	EXPECT_EQ(BotLoadRandomStrings("f.c"), nullptr);
	EXPECT_NE(sctest::fx.printed.find("chat message too long\n"), std::string::npos);
	sctest::fx.files["botfiles/f.c"] = "a = { \"" + std::string(255, 'y') + "\"; }";
	EXPECT_NE(BotLoadRandomStrings("f.c"), nullptr);
	sctest::fx.files["botfiles/f.c"] = "a = { \"" + std::string(255, 'y') + "\", \"z\"; }";
	EXPECT_EQ(BotLoadRandomStrings("f.c"), nullptr);
}

TEST_F(Chat, MatchTemplateFiles) {
	const LoadCase cases[] = {
	    {"1 { \"hi \", 0, \" there\", 1 = (2, 3); } 6 { 0, \": \" | \" - \", 1 = (1, 0); }",
	     "1:'hi ',0,' there',1=2,3 6:0,': '|' - ',1=1,0", ""},
	    {"1 { 0, \"\" | \"x\" = (1, 0);", "1:0,''|'x'=1,0", ""},  // end of file inside a block ends the file
	    {"1 { 0, 1 = (1, 0); }", "", "not allowed to have adjacent variables"},
	    {"1 { 0, \"\" | \"x\", 1 = (1, 0); }", "", "not allowed to have adjacent variables"},
	    {"1 { 8 = (1, 0); }", "", "can't have more than 8 match variables"},
	    {"1 { foo = (1, 0); }", "", "invalid token foo"},
	    {"x { }", "", "expected integer, found x"},
	    {"1 { \"a\" = (1, 0) }", "", "expected ;, found }"},
	    {"1 { \"a\" = (1.5, 0); }", "", "found 1.5"},
	};
	for (const LoadCase &c : cases) {
		sctest::fx.printed.clear();
		sctest::fx.files["botfiles/f.c"] = c.text;
		Check(c, LoadOne<bot_matchtemplate_t>(BotLoadMatchTemplates, BotFreeMatchTemplates));
	}
}

TEST_F(Chat, ReplyChatFiles) {
	const LoadCase cases[] = {
	    // Chats and keys newest first; the comma between keys may be left out.
	    {"[<\"x\"> \"a\", \"b\"] = 1 { \"x\"; } [&name, !\"c\", (\"hi \", 0), <\"Ann\", \"Bob\">, female, male, it] = 90.5 { \"y\", 0; \"z\"; }",
	     "[0x100 0x80 0x40 0x20'Ann\\Bob' 0x10('hi ',0) 0xa'c' 0x5]=90.5{z;y^v0^} [0x8'b' 0x8'a' 0x20'x']=1{x}", ""},
	    {"", "", ""},
	    {"(\"a\") = 1 { }", "", "expected [, found ("},
	    {"[\"a\"] 1 { }", "", "expected =, found 1"},
	    {"[(0, 1)] = 1 { }", "", "not allowed to have adjacent variables"},
	    {"[\"a\"] = 1 { \"x\" }", "", "expected ,, found }"},
	    {"[foo] = 1 { }", "", "expected a string, found foo"},
	};
	for (const LoadCase &c : cases) {
		sctest::fx.printed.clear();
		sctest::fx.files["botfiles/f.c"] = c.text;
		Check(c, LoadOne<bot_replychat_t>(BotLoadReplyChat, BotFreeReplyChat));
	}
	sctest::fx.files["botfiles/f.c"] = "";
	sctest::fx.printed.clear();
	EXPECT_EQ(BotLoadReplyChat("f.c"), nullptr);
	EXPECT_EQ(sctest::fx.printed, "M:loaded f.c\nM:no rchats\n");
	// Joined names past 255 characters are refused.
	sctest::fx.files["botfiles/f.c"] = "[<\"" + std::string(200, 'a') + "\", \"" + std::string(60, 'b') + "\">] = 1 { }";
	EXPECT_EQ(BotLoadReplyChat("f.c"), nullptr);
	EXPECT_EQ(sctest::fx.liveBlocks, 0);
}

TEST_F(Chat, InitialChatFiles) {
	const LoadCase cases[] = {
	    {"chat \"other\" { type \"t\" { \"no\"; } { } } chat \"Sample\" { type \"enter\" { \"a\"; \"b\", 0; } type \"exit\" { } }",
	     "exit{} enter{b^v0^;a}", ""},
	    {"chat \"sample\" { type \"t\" { \"x\"; } } chat \"sample\" { type \"u\" { \"y\"; } }", "u{y} t{x}", ""},
	    {"chat \"other\" { }", "", ""},
	    {"chap \"sample\" { }", "", "unknown definition chap"},
	    {"chat \"sample\" { kind \"t\" { } }", "", "expected type found kind"},
	    {"chat \"sample\" { type \"t\" { \"x\"; }", "", "couldn't read expected token"},
	    {"chat \"other\" { type \"t\" { \"x\"; }", "", "couldn't read expected token"},
	};
	for (const LoadCase &c : cases) {
		sctest::fx.printed.clear();
		sctest::fx.files["botfiles/f.c"] = c.text;
		bot_chat_t *chat = BotLoadInitialChat("f.c", "sample");
		const std::string got = chat ? "ok " + Describe(chat) : "";
		if (c.tables[0]) {
			EXPECT_EQ(got, std::string("ok ") + c.tables) << c.text;
			EXPECT_NE(sctest::fx.printed.find("M:loaded sample from f.c\n"), std::string::npos);
		} else {
			EXPECT_EQ(got, "") << c.text;
		}
		if (c.error[0])
			EXPECT_NE(sctest::fx.printed.find(std::string(": ") + c.error + "\n"), std::string::npos)
			    << c.text << "\n" << sctest::fx.printed;
		if (chat)
			FreeMemory(chat);
		EXPECT_EQ(sctest::fx.liveBlocks, 0) << c.text;
	}
	sctest::fx.files["botfiles/f.c"] = "chat \"other\" { }";
	sctest::fx.printed.clear();
	EXPECT_EQ(BotLoadInitialChat("f.c", "sample"), nullptr);
	EXPECT_EQ(sctest::fx.printed, "E:couldn't find chat sample in f.c\n");
}

TEST_F(Chat, SetupLoadsWhatItCanAndRunsOn) {
	// A missing synonym file, a broken match file: the others load, set-up answers 0.
	Setup({{"rnd.c", "a = { \"x\"; }"}, {"match.c", "1 { 0, 1 = (1, 0); }"}, {"rchat.c", "[\"hi\"] = 1 { \"yo\"; }"}});
	const std::string p = sctest::fx.printed;
	EXPECT_NE(p.find("E:counldn't load syn.c\n"), std::string::npos) << p;
	EXPECT_NE(p.find("M:loaded rnd.c\n"), std::string::npos) << p;
	EXPECT_NE(p.find("E:file match.c, line 1: not allowed to have adjacent variables\n"), std::string::npos) << p;
	EXPECT_NE(p.find("M:loaded rchat.c\n"), std::string::npos) << p;
	EXPECT_EQ(synonyms, nullptr);
	EXPECT_EQ(matchtemplates, nullptr);
	EXPECT_NE(randomstrings, nullptr);
	EXPECT_NE(replychats, nullptr);
	const int cs = BotAllocChatState();
	EXPECT_EQ(BotReplyChat(cs, "hi", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(Chat, NoChatLoadsNoReplies) {
	Setup({{"rchat.c", "[\"hi\"] = 1 { \"yo\"; }"}}, {{"nochat", "1"}});
	EXPECT_EQ(replychats, nullptr);
	EXPECT_EQ(sctest::fx.printed.find("rchat.c"), std::string::npos);
	const int cs = BotAllocChatState();
	EXPECT_EQ(BotReplyChat(cs, "hi", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(Chat, InitialChatCacheSharesAndOwns) {
	Setup({{"a.c", "chat \"s\" { type \"t\" { \"one\"; } } chat \"u\" { type \"t\" { \"two\"; } }"}});
	const int a = BotAllocChatState(), b = BotAllocChatState();
	EXPECT_EQ(BotLoadChatFile(a, "a.c", "s"), 0);
	EXPECT_EQ(BotLoadChatFile(b, "a.c", "s"), 0);
	EXPECT_EQ(BotChatStateFromHandle(a)->chat, BotChatStateFromHandle(b)->chat);  // one copy
	// Loading again into one does not disturb the other.
	EXPECT_EQ(BotLoadChatFile(a, "a.c", "u"), 0);
	EXPECT_EQ(Describe(BotChatStateFromHandle(b)->chat), "t{one}");
	EXPECT_EQ(Describe(BotChatStateFromHandle(a)->chat), "t{two}");
	EXPECT_EQ(BotNumInitialChats(b, "T"), 1);
	// Failures give 8: a missing section, a missing file, a bad handle.
	EXPECT_EQ(BotLoadChatFile(a, "a.c", "none"), BLERR_CANNOTLOADICHAT);
	EXPECT_NE(sctest::fx.printed.find("couldn't load chat none from a.c\n"), std::string::npos);
	EXPECT_EQ(BotLoadChatFile(a, "missing.c", "s"), BLERR_CANNOTLOADICHAT);
	EXPECT_EQ(BotLoadChatFile(99, "a.c", "s"), BLERR_CANNOTLOADICHAT);
	EXPECT_EQ(BotNumInitialChats(a, "t"), 0);  // the failed load left it without a chat
	// With reloading on, each state has its own copy, freed with it, even after the
	// setting changed under a cached one.
	LibVarSet("bot_reloadCharacters", "1");
	EXPECT_EQ(BotLoadChatFile(a, "a.c", "s"), 0);
	EXPECT_NE(BotChatStateFromHandle(a)->chat, BotChatStateFromHandle(b)->chat);
	BotFreeChatState(a);
	BotFreeChatState(b);  // its chat belongs to the cache: freed at shutdown only
	EXPECT_EQ(Describe(ichatdata[0]->chat), "t{one}");
}

TEST_F(Chat, InitialChatCacheHolds64) {
	std::string text;
	for (int i = 0; i < 65; i++)
		text += "chat \"s" + std::to_string(i) + "\" { type \"t\" { \"x\"; } }\n";
	Setup({{"a.c", text}});
	const int cs = BotAllocChatState();
	for (int i = 0; i < 64; i++)
		ASSERT_EQ(BotLoadChatFile(cs, "a.c", ("s" + std::to_string(i)).c_str()), 0) << i;
	sctest::fx.printed.clear();
	EXPECT_EQ(BotLoadChatFile(cs, "a.c", "s64"), BLERR_CANNOTLOADICHAT);
	EXPECT_EQ(sctest::fx.printed, "M:ichatdata table full; couldn't load chat s64 from a.c\n");
	EXPECT_EQ(BotLoadChatFile(cs, "a.c", "s3"), 0);  // cached ones still come
}

TEST_F(Chat, DeveloperChecks) {
	botDeveloper = 1;
	Setup({{"rnd.c", "known = { \"k\"; }"},
	       {"rchat.c",
	        "[&\"flag\", (\"where is it\"), \"x\"] = 1 { \"x\", lost, lost, known; }\n"
	        "[!\"hi\", \"hi there\"] = 1 { \"y\"; }\n"
	        "[!\"hi\", (\"say hi\", 0)] = 1 { \"y\"; }\n"
	        "[(\"x \", 0), \"z\"] = 1 { \"y\"; }\n"
	        "[&\"a\", !\"b\"] = 1 { \"y\"; }\n"}});
	const std::string p = sctest::fx.printed;
	for (const char *warning :
	     {"all keys have a & or ! prefix", "one of the match templates does not leave space for the key flag with the & prefix",
	      "the key hi with prefix ! is inside the key hi there",
	      "the key hi with prefix ! is inside the match template string say hi",
	      "variables from the match template(s) could be invalid when outputting one of the chat messages"})
		EXPECT_NE(p.find(std::string(": ") + warning + "\n"), std::string::npos) << warning << "\n" << p;
	EXPECT_NE(replychats, nullptr);  // warnings only
}

TEST_F(Chat, SampleFilesLoad) {
	Setup({{"syn.c", chattest::SampleFile("syn.c")},
	       {"rnd.c", chattest::SampleFile("rnd.c")},
	       {"match.c", chattest::SampleFile("match.c")},
	       {"rchat.c", chattest::SampleFile("rchat.c")},
	       {"bots/sample_t.c", chattest::SampleFile("bots/sample_t.c")}});
	const std::string p = sctest::fx.printed;
	EXPECT_EQ(p, "M:loaded syn.c\nM:loaded rnd.c\nM:loaded match.c\nM:loaded rchat.c\n");
	const int cs = BotAllocChatState();
	EXPECT_EQ(BotLoadChatFile(cs, "bots/sample_t.c", "sample"), 0) << sctest::fx.printed;
	EXPECT_EQ(BotNumInitialChats(cs, "enter_game"), 2);
}

}  // namespace
