// Bot chat at work: chat states and the console-message pool, the text operations and
// template matching as tables, synonyms, random strings, message expansion with a seeded
// random source, initial chats with the reuse rule, replies by keys and priority, and
// sending as recorded client commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "chat_fixture.h"

namespace {

using chattest::Chat;
using chattest::commands;

// Fills the unused ones among the eight variable slots that end the argument lists of
// BotInitialChat and BotReplyChat.
const char *const N = nullptr;

// Only the first variable can be given; the other seven stay null and both contexts default to 0.
// The result is 1 when a reply was chosen and 0 when not, and the text itself waits in the chat
// state, where Pending reads it.
int Reply(int cs, const char *message, const char *var0 = nullptr, int mcontext = 0, int vcontext = 0) {
	return BotReplyChat(cs, message, mcontext, vcontext, var0, N, N, N, N, N, N, N);
}

// Reads the chat state's own field, so the pending text stays in place, unlike with
// BotGetChatMessage, which empties it. The handle must be a live one, as the returned pointer is
// followed unchecked.
std::string Pending(int cs) {
	return BotChatStateFromHandle(cs)->chatmessage;
}

// The buffer starts uninitialised, so BotMatchVariable has to terminate it even for an unset or
// out-of-range variable. A size below 256 tests the cut; a larger one would overrun buf.
std::string Var(bot_match_t &m, int v, int size = 256) {
	char buf[256];
	BotMatchVariable(&m, v, buf, size);
	return buf;
}

TEST_F(Chat, ChatStateHandles) {
	Setup({});
	for (int i = 1; i <= 64; i++)
		ASSERT_EQ(BotAllocChatState(), i);
	// 0 reports a full table, which is why valid handles start at 1.
	EXPECT_EQ(BotAllocChatState(), 0);
	// With all other slots taken, the freed one is the only handle that can come back.
	BotFreeChatState(7);
	EXPECT_EQ(BotAllocChatState(), 7);
	sctest::fx.printed.clear();
	BotFreeChatState(0);
	BotFreeChatState(65);
	EXPECT_EQ(BotNumConsoleMessages(65), 0);
	EXPECT_EQ(sctest::fx.printed, "M:chat state handle 0 out of range\nM:chat state handle 65 out of range\n"
	                              "M:chat state handle 65 out of range\n");
	// Handle 3 is in range, so the second free passes the range check and meets a different
	// message, the one for a slot that holds no state.
	BotFreeChatState(3);
	sctest::fx.printed.clear();
	BotFreeChatState(3);
	EXPECT_EQ(sctest::fx.printed, "M:invalid chat state 3\n");
	// Name cut to 31, gender other than 1 and 2 genderless.
	BotSetChatName(1, std::string(40, 'n').c_str(), 5);
	EXPECT_EQ(std::string(BotChatStateFromHandle(1)->name), std::string(31, 'n'));
	EXPECT_EQ(BotChatStateFromHandle(1)->client, 5);
	BotSetChatGender(1, 2);
	EXPECT_EQ(BotChatStateFromHandle(1)->gender, 2);
	// Gender 2 was set just before, so reading 0 afterwards shows that an unknown value overwrites
	// the old gender and is not merely ignored.
	BotSetChatGender(1, 3);
	EXPECT_EQ(BotChatStateFromHandle(1)->gender, 0);
	// Shutdown frees all 64 (the fixture checks no zone block is left).
}

TEST_F(Chat, ConsoleMessageQueue) {
	Setup({});
	const int cs = BotAllocChatState();
	bot_consolemessage_t out;
	// A recognisable byte pattern, so that any field the calls leave alone can be told from one
	// they wrote.
	memset(&out, 0x5a, sizeof(out));
	EXPECT_EQ(BotNextConsoleMessage(cs, &out), 0);
	EXPECT_EQ(out.handle, 0x5a5a5a5a);  // untouched
	// Messages are stamped with the time at which they are queued, so the clock is set first. 12.5
	// has an exact float value, which lets the test compare with plain equality.
	SetTime(12.5f);
	BotQueueConsoleMessage(cs, 3, "first");
	BotQueueConsoleMessage(cs, 4, std::string(300, 'x').c_str());
	EXPECT_EQ(BotNumConsoleMessages(cs), 2);
	// Fetching copies the oldest message and returns its handle but leaves it queued: the count
	// below is still 2, and handle 2 comes up only after handle 1 is removed.
	ASSERT_EQ(BotNextConsoleMessage(cs, &out), 1);
	EXPECT_EQ(out.time, 12.5f);
	EXPECT_EQ(out.type, 3);
	EXPECT_STREQ(out.message, "first");
	// The module's record keeps its own link fields.
	EXPECT_EQ((uintptr_t)out.next, (uintptr_t)0x5a5a5a5a5a5a5a5aull);
	BotRemoveConsoleMessage(cs, 99);  // not queued: nothing
	EXPECT_EQ(BotNumConsoleMessages(cs), 2);
	BotRemoveConsoleMessage(cs, 1);
	ASSERT_EQ(BotNextConsoleMessage(cs, &out), 2);
	EXPECT_EQ(strlen(out.message), 255u);
	BotRemoveConsoleMessage(cs, 2);
	// Handles run 1 to 8192 and start again.
	int last = 0;
	// Handles 1 and 2 are spent, so this loop hands out 3 to 8192, which is 8190 messages. Each is
	// removed at once, so the pool never runs dry. The next handle is 1, not 0, because 0 means an
	// empty queue.
	for (int i = 0; i < 8190; i++) {
		BotQueueConsoleMessage(cs, 0, "m");
		last = BotNextConsoleMessage(cs, &out);
		BotRemoveConsoleMessage(cs, last);
	}
	EXPECT_EQ(last, 8192);
	BotQueueConsoleMessage(cs, 0, "m");
	EXPECT_EQ(BotNextConsoleMessage(cs, &out), 1);
}

TEST_F(Chat, ConsoleMessagePoolIsShared) {
	for (const char *max : {"2", "0", "-5"}) {  // below 2 counts as 2
		Setup({}, {{"max_messages", max}});
		const int a = BotAllocChatState(), b = BotAllocChatState();
		// One message in each state uses up both records, so the third is refused although its own
		// queue holds just one. The refused message leaves that queue's count at 1.
		BotQueueConsoleMessage(a, 0, "1");
		BotQueueConsoleMessage(b, 0, "2");
		sctest::fx.printed.clear();
		BotQueueConsoleMessage(a, 0, "3");
		EXPECT_EQ(sctest::fx.printed, "E:empty console message heap\n") << max;
		EXPECT_EQ(BotNumConsoleMessages(a), 1);
		BotFreeChatState(b);  // its record returns to the pool
		BotQueueConsoleMessage(a, 0, "3");
		EXPECT_EQ(BotNumConsoleMessages(a), 2);
		// Ends this pass's chat module so that the next Setup builds a pool from the next
		// max_messages value.
		BotShutdownChatAI();
	}
}

TEST_F(Chat, TextOperations) {
	// Runs of characters that do not belong to a word shrink to one space and vanish at either
	// end. Control bytes and bytes from 0x80 are among them: in the second row \x01 and \x80
	// together become one space, while '-' stays.
	struct {
		const char *in, *out;
	} unify[] = {{"  hi ;  there!  ", "hi there"}, {"a\x01\x80-b", "a -b"}, {"", ""}, {" ! ", ""}, {"don't(x)+y", "don't(x)+y"}};
	for (const auto &c : unify) {
		char buf[64];
		strcpy(buf, c.in);
		UnifyWhiteSpaces(buf);
		EXPECT_STREQ(buf, c.out) << c.in;
	}
	// The third column at 1 makes the search case sensitive, so "LL" is found at 2 without it and
	// not at all with it. An empty search string is found at 0.
	struct {
		const char *s1, *s2;
		int cs, at;
	} contains[] = {{"Hello", "LL", 0, 2}, {"Hello", "LL", 1, -1}, {"a", "ab", 0, -1}, {"abc", "", 0, 0}, {"abc", "c", 1, 2}};
	for (const auto &c : contains)
		EXPECT_EQ(StringContains(c.s1, c.s2, c.cs), c.at) << c.s1 << " " << c.s2;
	EXPECT_EQ(StringContains(nullptr, "a", 0), -1);
	// A match must cover a whole word, so "wor" fails in "world". A comma followed by a space
	// hides the next word, while a lone comma, as in "hi,you", does not.
	struct {
		const char *s1, *s2;
		int at;  // -1: none
	} words[] = {{"hello world", "wor", -1},   {"hello world", "world", 6}, {"hello, world", "world", -1},
	             {"hello world", "HELLO", 0},  {"hi,you", "you", 3},        {"say hi!", "hi", 4},
	             {"this", "hi", -1},           {"a", "ab", -1},             {"", "", 0}};
	for (const auto &c : words) {
		const char *r = StringContainsWord(c.s1, c.s2, 0);
		// Turns the returned pointer into an offset, with -1 standing for a null result.
		EXPECT_EQ(r ? (int)(r - c.s1) : -1, c.at) << c.s1 << " / " << c.s2;
	}
	// The replacement "you" itself ends in "u"; the second row shows that it is not replaced
	// again, since only whole words count.
	struct {
		const char *in, *syn, *rep, *out;
	} replace[] = {{"u and you", "u", "you", "you and you"},
	               {"you and you", "u", "you", "you and you"},
	               // A word starts right after a single separator: ", u" holds no word "u".
	               {"U r ok, u.", "u", "you", "you r ok, u."},
	               {"gg, gg.", "gg", "good game", "good game, good game."},
	               {"bus", "u", "you", "bus"}};
	for (const auto &c : replace) {
		char buf[256];
		strcpy(buf, c.in);
		StringReplaceWords(buf, c.syn, c.rep);
		EXPECT_STREQ(buf, c.out) << c.in;
	}
	// A replacement that would pass 255 characters is not made.
	char buf[256];
	// Replacing "u" by "you" adds two characters. The first text has 2 + 251 = 253 and grows to
	// exactly 255; the second has 254 and would reach 256, so it must come back unchanged.
	const std::string fits = "u " + std::string(251, 'x'), over = "u " + std::string(252, 'x');
	strcpy(buf, fits.c_str());
	StringReplaceWords(buf, "u", "you");
	EXPECT_EQ(std::string(buf), "you " + std::string(251, 'x'));
	strcpy(buf, over.c_str());
	StringReplaceWords(buf, "u", "you");
	EXPECT_EQ(std::string(buf), over);
	strcpy(buf, "a~b~~");
	BotRemoveTildes(buf);
	EXPECT_STREQ(buf, "ab");
}

TEST_F(Chat, TemplateMatching) {
	// Each block's leading number is a context bit mask, bare digits are variables, and the pair
	// after '=' is the type and subtype that a match reports.
	Setup({{"match.c",
	        "1 { \"hello \", 0 = (1, 0); }\n"
	        "2 { 0, \" says \", 1 = (2, 1); }\n"
	        "4 { \"a\", \"b\" = (4, 0); \"a\", 0 = (4, 1); }\n"
	        "8 { 0, \"\" | \"x\" = (8, 0); }\n"}});
	// In "ab xy" the template "a", "b" fails because text is left over, so the next one matches
	// with "b xy" as its variable. "says hi" fails because " says " needs its leading space.
	// Context 3 reaches the template of context 2, as one shared bit is enough.
	struct {
		const char *text;
		int context, found, type, subtype;
		const char *v0, *v1;
	} cases[] = {{"Hello Bob\n", 1, 1, 1, 0, "Bob", ""},    {"Ann says hi", 2, 1, 2, 1, "Ann", "hi"},
	             {"says hi", 2, 0, 0, 0, "", ""},           {"ab xy", 4, 1, 4, 1, "b xy", ""},
	             {"ab", 4, 1, 4, 0, "", ""},                {"Ann says hi", 1, 0, 0, 0, "", ""},
	             {"Ann says hi", 3, 1, 2, 1, "Ann", "hi"}, {"anything", 8, 1, 8, 0, "anything", ""}};
	for (const auto &c : cases) {
		bot_match_t m;
		memset(&m, 0, sizeof(m));
		EXPECT_EQ(BotFindMatch(c.text, &m, c.context), c.found) << c.text;
		if (!c.found)
			continue;
		EXPECT_EQ(m.type, c.type) << c.text;
		EXPECT_EQ(m.subtype, c.subtype) << c.text;
		EXPECT_EQ(Var(m, 0), c.v0) << c.text;
		EXPECT_EQ(Var(m, 1), c.v1) << c.text;
	}
	bot_match_t m;
	ASSERT_EQ(BotFindMatch("Hello abcdef", &m, 1), 1);
	EXPECT_EQ(Var(m, 0, 3), "ab");
	sctest::fx.printed.clear();
	// Index 8 is one past the last variable, 7.
	EXPECT_EQ(Var(m, 8), "");
	EXPECT_EQ(sctest::fx.printed, "M:BotMatchVariable: variable out of range\n");
	// A variable from character 130 on reads as unset.
	const std::string longline = "hello " + std::string(124, 'x') + " says tail";
	// The words " says " start at 6 + 124 = 130, so "tail" starts at 136. The match still
	// succeeds; only the variable is lost.
	ASSERT_EQ(BotFindMatch(longline.c_str(), &m, 2), 1);
	EXPECT_EQ(Var(m, 1), "");
	// Forged records from the module: offsets and lengths kept to the text.
	memset(&m, 'z', sizeof(m));
	m.string[10] = '\0';
	// The text is ten characters long. Offset 5 leaves five of the 1000 asked for, offset 100 lies
	// past the end, and a negative length gives an empty string.
	m.variables[0] = {5, 1000};
	m.variables[1] = {100, 4};
	m.variables[2] = {3, -7};
	EXPECT_EQ(Var(m, 0), "zzzzz");
	EXPECT_EQ(Var(m, 1), "");
	EXPECT_EQ(Var(m, 2), "");
	memset(&m, 'z', sizeof(m));  // no terminator at all
	m.variables[0] = {0, 300};
	EXPECT_EQ(Var(m, 0).size(), 255u);
}

TEST_F(Chat, Synonyms) {
	// The inner list lies in context 2 within context 1, so it answers to either bit. Plain
	// replacement puts in a list's first word whatever the weights: "two" becomes "one".
	Setup({{"syn.c",
	        "1 { [(\"you\", 1), (\"u\", 1), (\"ya\", 1)] 2 { [(\"hello\", 1), (\"hi\", 1)] } }\n"
	        "4 { [(\"one\", 1), (\"two\", 0)] }\n"}});
	struct {
		const char *in;
		int context;
		const char *out;
	} plain[] = {{"u and ya", 1, "you and you"}, {"hi u", 2, "hello u"}, {"hi u", 3, "hello you"}, {"hi u", 4, "hi u"}, {"two", 4, "one"}};
	for (const auto &c : plain) {
		char buf[256];
		strcpy(buf, c.in);
		BotReplaceSynonyms(buf, c.context);
		EXPECT_STREQ(buf, c.out) << c.in;
	}
	// Reply synonyms: one replacement per word start, none where the first entry stands.
	char buf[256];
	strcpy(buf, "u ya  you hi");
	BotReplaceReplySynonyms(buf, 1);
	EXPECT_STREQ(buf, "you you  you hello");  // the second list's context 3 shares bit 1
	strcpy(buf, "u ya  you hi");
	// Context 4 reaches only the list of "one" and "two", neither of which is in the text.
	BotReplaceReplySynonyms(buf, 4);
	EXPECT_STREQ(buf, "u ya  you hi");
	// A byte from 0x80 up is no part of a word, so the "u" behind it starts one and is replaced.
	strcpy(buf, "\x80u");
	BotReplaceReplySynonyms(buf, 1);
	EXPECT_STREQ(buf, "\x80you");
	// Weighted: "two" has weight 0, so "one" is always chosen.
	for (int i = 0; i < 20; i++) {
		strcpy(buf, "two one");
		BotReplaceWeightedSynonyms(buf, 4);
		EXPECT_STREQ(buf, "one one");
	}
	// Weighted choice among equal weights gives each word, all words the same each time.
	std::set<std::string> seen;
	// A list's word is drawn once per call and used for all its occurrences. A draw per occurrence
	// would soon put mixtures such as "you u ya" in the set and fail the comparison.
	for (int i = 0; i < 200; i++) {
		strcpy(buf, "you u ya");
		BotReplaceWeightedSynonyms(buf, 1);
		seen.insert(buf);
	}
	EXPECT_EQ(seen, (std::set<std::string>{"you you you", "u u u", "ya ya ya"}));
}

TEST_F(Chat, RandomStringsAndExpansion) {
	// "self" expands to itself without end and "big" is long enough to overflow a message together
	// with 100 other characters; both are there for the error rows below. "ok" has weight 0, so
	// the synonym step must give "fine".
	Setup({{"rnd.c",
	        "one = { \"only\"; } pair = { \"a\"; \"b\"; } nested = { \"<\", one, \">\"; } self = { self; }\n"
	        "big = { \"" + std::string(200, 'b') + "\"; }\n"},
	       {"syn.c", "1 { [(\"fine\", 1), (\"ok\", 0)] }"}});
	EXPECT_STREQ(RandomString("one"), "only");
	// Random string names are case sensitive, unlike the chat type names in InitialChatsAndReuse.
	EXPECT_EQ(RandomString("One"), nullptr);
	std::set<std::string> seen;
	for (int i = 0; i < 100; i++)
		seen.insert(RandomString("pair"));
	EXPECT_EQ(seen, (std::set<std::string>{"a", "b"}));

	const int cs = BotAllocChatState();
	bot_chatstate_t *st = BotChatStateFromHandle(cs);
	bot_match_t m;
	memset(&m, 0, sizeof(m));
	strcpy(m.string, "Bob");
	// Variable 0 is the first three characters of the string, "Bob"; an offset of -1 marks
	// variable 1 as unset.
	m.variables[0] = {0, 3};
	m.variables[1] = {-1, 0};
	// In a message, \x01v<number>\x01 stands for a variable and \x01r<name>\x01 for a random
	// string. The last column needs to be only a part of what is printed.
	struct {
		std::string message;
		int mcontext;
		const char *out;
		const char *printed;
	} cases[] = {
	    {"hi \x01v0\x01", 0, "hi Bob", ""},
	    {"[\x01v1\x01]", 0, "[]", ""},  // unset: nothing
	    {"\x01rnested\x01 is ok", 1, "<only> is fine", ""},
	    {"x\x01v12\x01", 0, "x", "E:BotConstructChat: message x\x01v12\x01 variable 12 out of range\n"},
	    {"x\x01v" + std::string(30, '9') + "\x01", 0, "x", "out of range\n"},
	    {"x\x01v8\x01", 0, "x", "variable 8 out of range"},
	    {"x\x01rnone\x01", 0, "x", "E:BotConstructChat: unknown random string none\n"},
	    {"x\x01qy", 0, "xqy", "M:BotConstructChat: message \"x\x01qy\" invalid escape char\n"},
	    {"\x01rself\x01", 0, "", "W:too many expansions in chat message\n"},
	    {std::string(100, 'c') + "\x01rbig\x01", 0, "", "too long"},
	};
	for (const auto &c : cases) {
		sctest::fx.printed.clear();
		BotConstructChatMessage(st, c.message.c_str(), (unsigned)c.mcontext, &m, 0, false);
		// Just the first strlen(out) characters are compared, so rows with an empty result rest on
		// the printed message.
		if (c.out[0] || c.message[0] != '\x01')
			EXPECT_EQ(std::string(st->chatmessage).substr(0, strlen(c.out)), c.out) << chattest::Visible(c.message);
		EXPECT_NE(sctest::fx.printed.find(c.printed), std::string::npos)
		    << chattest::Visible(c.message) << "\n" << chattest::Visible(sctest::fx.printed);
	}
	// Plain text past 255 characters keeps 255.
	sctest::fx.printed.clear();
	char out[256];
	BotExpandChatMessage(out, std::string(300, 'q').c_str(), 0, &m, 0, false);
	EXPECT_EQ(strlen(out), 255u);
	EXPECT_NE(sctest::fx.printed.find("too long"), std::string::npos);
}

TEST_F(Chat, InitialChatsAndReuse) {
	Setup({{"c.c", "chat \"s\" { type \"greet\" { \"one\"; \"two\"; \"three\"; } type \"named\" { \"hi \", 0, \" and \", 1; } }"}});
	const int cs = BotAllocChatState();
	ASSERT_EQ(BotLoadChatFile(cs, "c.c", "s"), 0);
	EXPECT_EQ(BotNumInitialChats(cs, "GREET"), 3);
	EXPECT_EQ(BotNumInitialChats(cs, "none"), 0);
	SetTime(100);
	BotInitialChat(cs, "named", 0, "Bob", "Ann", N, N, N, N, N, N);
	EXPECT_EQ(Pending(cs), "hi Bob and Ann");
	// The three messages one after another, then again the one said longest ago.
	std::set<std::string> said;
	std::string first;
	// The three messages are said at 100, 101 and 102, so one of them is clearly the oldest.
	for (int i = 0; i < 3; i++) {
		SetTime(100 + (float)i);
		BotInitialChat(cs, "greet", 0, N, N, N, N, N, N, N, N);
		said.insert(Pending(cs));
		if (!i)
			first = Pending(cs);
	}
	EXPECT_EQ(said.size(), 3u);
	// At 110 all three were said less than 20 seconds ago. An initial chat then falls back to the
	// oldest instead of staying silent, as a reply would.
	SetTime(110);
	BotInitialChat(cs, "greet", 0, N, N, N, N, N, N, N, N);
	EXPECT_EQ(Pending(cs), first);
	BotInitialChat(cs, "greet", 0, N, N, N, N, N, N, N, N);
	EXPECT_EQ(Pending(cs), first);  // its time did not change
	SetTime(120.5f);                // the first is free again
	// The message said at 100 is past its 20 seconds, while the one from 101 waits until 121. Had
	// the repeats at 110 renewed the first one's time, the one from 101 would now be the oldest
	// and come up instead.
	BotInitialChat(cs, "greet", 0, N, N, N, N, N, N, N, N);
	EXPECT_EQ(Pending(cs), first);
	// Test mode counts out loud.
	LibVarSet("bot_testIChat", "1");
	sctest::fx.printed.clear();
	EXPECT_EQ(BotNumInitialChats(cs, "greet"), 3);
	EXPECT_EQ(sctest::fx.printed, "M:greet has 3 chat lines\nM:-------------------\n");
	// A state with no chat file loaded has no lines to count, and asking it for a chat leaves
	// nothing pending.
	const int none = BotAllocChatState();
	EXPECT_EQ(BotNumInitialChats(none, "greet"), 0);
	BotInitialChat(none, "greet", 0, N, N, N, N, N, N, N, N);
	EXPECT_EQ(BotChatLength(none), 0);
}

TEST_F(Chat, RepliesByKeysAndPriority) {
	// A key with & must match, one with ! must not, and of the unprefixed keys at least one must
	// match. For the priorities, take 90.2 for "a" and 90.7 for "b": "b" is tried first and leaves
	// a best of 90, then 90.2 beats 90 and "a" wins. With 90.5 and 91, "b" leaves 91 and "a"
	// loses.
	struct {
		const char *rchat;
		const char *message;
		const char *reply;  // "" when none
	} cases[] = {
	    {"[&\"flag\", \"hi\"] = 1 { \"r\"; }", "hi, where is the flag", "r"},
	    {"[&\"flag\", \"hi\"] = 1 { \"r\"; }", "hi there", ""},
	    {"[!\"flag\", \"hi\"] = 1 { \"r\"; }", "hi there", "r"},
	    {"[!\"flag\", \"hi\"] = 1 { \"r\"; }", "hi flag", ""},
	    {"[&\"hi\"] = 1 { \"r\"; }", "hi", ""},  // no unprefixed key
	    // The list is in reverse file order, the best priority an integer: of 90.7 and 90.2
	    // the first in the file wins.
	    {"[\"hi\"] = 90.7 { \"a\"; } [\"hi\"] = 90.2 { \"b\"; }", "hi", "a"},
	    {"[\"hi\"] = 90.2 { \"a\"; } [\"hi\"] = 90.7 { \"b\"; }", "hi", "a"},
	    {"[\"hi\"] = 91 { \"a\"; } [\"hi\"] = 90.5 { \"b\"; }", "hi", "a"},
	    {"[\"hi\"] = 90.5 { \"a\"; } [\"hi\"] = 91 { \"b\"; }", "hi", "b"},
	    {"[name] = 1 { \"r\"; }", "where is BOT7", "r"},
	    {"[name] = 1 { \"r\"; }", "where is bot", ""},
	    {"[<\"Ann\", \"Bot7\">] = 1 { \"r\"; }", "x", "r"},
	    {"[<\"Ann\", \"Bob\">] = 1 { \"r\"; }", "x", ""},
	    {"[male] = 1 { \"r\"; }", "x", "r"},
	    {"[female] = 1 { \"r\"; } [it] = 1 { \"s\"; }", "x", ""},
	    {"[(\"give me \", 1)] = 1 { \"no \", 1, \" for \", 0; }", "give me the flag", "no the flag for Zed"},
	    {"[(\"give me \", 1)] = 1 { \"r\"; }", "take the flag", ""},
	    {"[\"hi\"] = -2 { \"r\"; }", "hi", ""},  // not above the starting -1
	};
	for (const auto &c : cases) {
		Setup({{"rchat.c", c.rchat}});
		const int cs = BotAllocChatState();
		// The [name] rows look for this whole name without regard to case: "BOT7" matches, "bot"
		// does not.
		BotSetChatName(cs, "Bot7", 2);
		// Gender 2 satisfies [male], so the [female] and [it] rows must stay without a reply.
		BotSetChatGender(cs, 2);
		EXPECT_EQ(Reply(cs, c.message, "Zed"), c.reply[0] ? 1 : 0) << c.rchat << " / " << c.message;
		EXPECT_EQ(Pending(cs), c.reply) << c.rchat << " / " << c.message;
		BotShutdownChatAI();
	}
}

TEST_F(Chat, RepliesWaitTwentySeconds) {
	Setup({{"rchat.c", "[\"hi\"] = 2 { \"x\"; } [\"hi\"] = 1 { \"y\"; }"}});
	const int cs = BotAllocChatState();
	// Five seconds is less than the waiting time, so this also shows that a message never said yet
	// is free from the start.
	SetTime(5);
	ASSERT_EQ(Reply(cs, "hi"), 1);
	EXPECT_EQ(Pending(cs), "x");  // the higher priority
	ASSERT_EQ(Reply(cs, "hi"), 1);
	EXPECT_EQ(Pending(cs), "y");  // x was said less than 20 s ago
	EXPECT_EQ(Reply(cs, "hi"), 0);  // both used within 20 s
	// Both were said at 5, so at 25 exactly 20 seconds have passed, which is enough.
	SetTime(25);
	EXPECT_EQ(Reply(cs, "hi"), 1);
	// Test mode builds every message of the chat and leaves the last.
	LibVarSet("bot_testRChat", "1");
	sctest::fx.printed.clear();
	EXPECT_EQ(Reply(cs, "hi"), 1);
	EXPECT_NE(sctest::fx.printed.find("M:"), std::string::npos);
	// Long received lines and variables are cut to 255.
	LibVarSet("bot_testRChat", "0");
	// Moves the clock well past the waiting time, so that a refusal could come only from the long
	// input.
	SetTime(100);
	const std::string longline = "hi " + std::string(400, 'w');
	EXPECT_EQ(Reply(cs, longline.c_str(), std::string(400, 'v').c_str()), 1);
}

TEST_F(Chat, SendingAsClientCommands) {
	Setup({{"c.c", "chat \"s\" { type \"t\" { \"gg~\"; } }"}});
	const int cs = BotAllocChatState();
	BotSetChatName(cs, "B", 4);
	ASSERT_EQ(BotLoadChatFile(cs, "c.c", "s"), 0);
	// Mode 2 tells one client, mode 1 goes to the team, and other values, such as 7, are said to
	// everyone. The recipient matters only for mode 2. The leading 4 is the client given to
	// BotSetChatName.
	struct {
		int to, mode;
		const char *command;
	} cases[] = {{3, 2, "4: tell 3 gg"}, {3, 1, "4: say_team gg"}, {3, 0, "4: say gg"}, {3, 7, "4: say gg"}};
	for (const auto &c : cases) {
		commands.clear();
		BotInitialChat(cs, "t", 0, N, N, N, N, N, N, N, N);
		// The pending text still holds its tilde, hence 3; the command is sent without it.
		EXPECT_EQ(BotChatLength(cs), 3);
		BotEnterChat(cs, c.to, c.mode);
		EXPECT_EQ(commands, std::vector<std::string>{c.command});
		EXPECT_EQ(BotChatLength(cs), 0);
	}
	commands.clear();
	BotEnterChat(cs, 0, 0);  // nothing pending: nothing sent
	EXPECT_TRUE(commands.empty());
	BotInitialChat(cs, "t", 0, N, N, N, N, N, N, N, N);
	char buf[3];
	// Three bytes hold "gg" and the terminator. Taking the message empties the pending text just
	// as sending does.
	BotGetChatMessage(cs, buf, sizeof(buf));
	EXPECT_STREQ(buf, "gg");
	EXPECT_EQ(BotChatLength(cs), 0);
	LibVarSet("bot_testIChat", "1");
	BotInitialChat(cs, "t", 0, N, N, N, N, N, N, N, N);
	// Cleared after the chat is built, so that only the output of BotEnterChat is compared. In
	// test mode it prints the text, tilde removed, and sends no command.
	sctest::fx.printed.clear();
	BotEnterChat(cs, 0, 0);
	EXPECT_TRUE(commands.empty());
	EXPECT_EQ(sctest::fx.printed, "M:gg\n");
}

}  // namespace
