// The client filters in process, over real files in a temporary home path, with the local
// time zone set to UTC and the dates' clock injected: the rule language's cases as one
// table, its parse errors with their texts, the written form read back to the same tree,
// expiry and the rewrite of the file, the date arithmetic, and the file name rules.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_adr.h"
#include "engine_fixture.h"
#include "filesystem/files.h"
#include "program_runner.h"
#include "server_home.h"
#include "server/server.h"
#include "server/sv_filter.h"
#include "shared/y_info.h"

using lftest::Ip4;

namespace {

// Moment the filter code sees through sv_filterClock. Tests move time by assigning to it, so a
// rule expires exactly when a test says so and never because a run was slow.
time_t g_now;
time_t TestClock(void) {
	return g_now;
}

// struct tm counts years from 1900 and months from 0, so June 2030 goes in as 130 and 5. timegm
// reads the fields as UTC, whatever the process's time zone is.
time_t Utc(int year, int month, int day, int hour, int minute) {
	struct tm tm = {};
	tm.tm_year = year - 1900;
	tm.tm_mon = month - 1;
	tm.tm_mday = day;
	tm.tm_hour = hour;
	tm.tm_min = minute;
	return timegm(&tm);
}

std::string ReadWhole(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

// Common setup of the tests that load or parse rules: fixed zone, test clock at 2030-06-15 12:00,
// game folder for the files. The destructor loads once more before it takes the clock out, so that
// load still runs on test time.
struct FilterEnv {
	FilterEnv() {
		// setenv alone only changes the environment; tzset makes the C library take the new zone.
		// With UTC as local time, dates written in the rules and values from Utc() name the same
		// moments.
		setenv("TZ", "UTC", 1);
		tzset();
		dir = svtest::GameDir();
		sv_filterClock = TestClock;
		g_now = Utc(2030, 6, 15, 12, 0);
	}
	~FilterEnv() {
		SV_LoadFilters("");
		sv_filterClock = nullptr;
	}
	// Writes the rules to name and loads them; what the load printed.
	std::string Load(const std::string &rules, const std::string &name = "filter_test.txt") {
		// The file is replaced before every load, so one name can serve many rule texts. The
		// capture must exist before the load starts, as it is what collects the messages.
		lftest::WriteFile(dir + "/" + name, rules);
		lftest::PrintCapture capture;
		SV_LoadFilters(name.c_str());
		return lftest::Plain(capture.text());
	}
	std::string dir;
};

// Runs the rules loaded last. An empty result means the client may enter; otherwise it is the
// reason, with "Banned." standing in where the drop gave none.
std::string Verdict(const std::string &userinfo, const netadr_t &from) {
	return SV_RunFilters(userinfo.c_str(), &from);
}

// A tree as text, every field of every node, for comparing two trees.
std::string Describe(const filterNode_t *n) {
	// Siblings are walked by the loop and children by recursion, so both order and nesting show in
	// the result. The "<int>" mark keeps a node holding the number 1000 apart from one holding the
	// text "1000". Of the bits in more, only FM_CVAR is compared.
	std::string s;
	for (; n; n = n->next) {
		s += "[" + std::string(n->key) + "|" + (n->text ? n->text : "<int>" + std::to_string(n->value)) + "|" +
		     std::to_string(n->flags) + "|" + std::to_string(n->more & FM_CVAR) + "{" + Describe(n->child) + "}]";
	}
	return s;
}

std::string Dump(const filterNode_t *tree) {
	char *buf = nullptr;
	size_t len = 0;
	// open_memstream allocates the buffer itself and sets buf and len only on a flush or close.
	// The string may therefore be built only after fclose, and the buffer has to be freed here.
	FILE *f = open_memstream(&buf, &len);
	SV_DumpFilterNodes(f, tree);
	fclose(f);
	std::string s(buf, len);
	free(buf);
	return s;
}

}  // namespace

TEST(ClientFilters, TheRuleLanguageAsATable) {
	FilterEnv env;
	// Cvar_Get makes sure the variable exists before it is set. The "cvar value" row reads it
	// through $sv_hostname and has to match although the player's name differs in case.
	Cvar_Get("sv_hostname", "noname", 0);
	Cvar_Set("sv_hostname", "Host^1Name");
	struct Row {
		const char *what;
		const char *rules;
		const char *userinfo;
		netadr_t from;
		const char *result;
	};
	const netadr_t a5 = Ip4(10, 0, 0, 5), a6 = Ip4(10, 0, 0, 6);
	// Only the type is filled in for the loopback and the bot; the rows that use them have a lone
	// drop, which would refuse any other client.
	netadr_t loop = {};
	loop.type = NA_LOOPBACK;
	netadr_t bot = {};
	bot.type = NA_BOT;
	// The rows sit on the edges of the rules. With the clock at 12:00, a date of 11:59 has passed
	// and 12:01 is still to come. In "numeric, not text", the rate 10 is above 9 as a number but
	// sorts before "9" as text, so a text comparison would let the client in.
	const std::vector<Row> rows = {
	    {"address and reason", "ip \"10.0.0.5\" drop \"go away\"", "\\ip\\10.0.0.5", a5, "go away"},
	    {"another address passes", "ip \"10.0.0.5\" drop \"go away\"", "\\ip\\10.0.0.6", a6, ""},
	    {"country and name pattern", "tld \"DE\" {\nname * \"*cheat*\" drop\n}", "\\tld\\de\\name\\xCHEATx", a5,
	     "Banned."},
	    {"country, other name", "tld \"DE\" {\nname * \"*cheat*\" drop\n}", "\\tld\\DE\\name\\honest", a5, ""},
	    {"brace on the next line", "tld \"DE\"\n{\n\tdrop \"de\"\n}", "\\tld\\DE", a5, "de"},
	    {"a passed date is inactive", "date \"2030-06-15 11:59\" ip \"10.0.0.5\" drop", "\\ip\\10.0.0.5", a5, ""},
	    {"a coming date is active", "date \"2030-06-15 12:01\" ip \"10.0.0.5\" drop", "\\ip\\10.0.0.5", a5,
	     "Banned."},
	    {"numeric less", "rate < 1000 drop \"slow\"", "\\rate\\999", a5, "slow"},
	    {"numeric, not less", "rate < 1000 drop \"slow\"", "\\rate\\25000", a5, ""},
	    {"numeric, not text", "rate > 9 drop \"big\"", "\\rate\\10", a5, "big"},
	    // <= and >= hold at equality, < and > do not.
	    {"numeric at most, at equality", "rate <= 1000 drop \"slow\"", "\\rate\\1000", a5, "slow"},
	    {"numeric at most, one above", "rate <= 1000 drop \"slow\"", "\\rate\\1001", a5, ""},
	    {"numeric less, at equality", "rate < 1000 drop \"slow\"", "\\rate\\1000", a5, ""},
	    {"numeric at least, at equality", "rate >= 1000 drop \"fast\"", "\\rate\\1000", a5, "fast"},
	    {"text at most, at equality", "name <= \"bob\" drop", "\\name\\bob", a5, "Banned."},
	    {"text compare ignores case", "name == \"ALICE\" drop", "\\name\\alice", a5, "Banned."},
	    {"not equal", "name != \"alice\" drop", "\\name\\bob", a5, "Banned."},
	    {"cvar value", "name \"$sv_hostname\" drop \"copycat\"", "\\name\\host^1name", a5, "copycat"},
	    {"cleaned name", "fname \"HostName\" drop", "\\name\\^3Host^1Name", a5, "Banned."},
	    {"a lone drop drops everybody", "drop \"closed\"", "\\name\\x", a6, "closed"},
	    {"the loopback is never filtered", "drop \"closed\"", "\\name\\x", loop, ""},
	    {"bots are never filtered", "drop \"closed\"", "\\name\\x", bot, ""},
	    {"drop before a closing brace", "ip \"10.0.0.5\" {\ndrop }", "\\ip\\10.0.0.5", a5, "Banned."},
	    {"siblings after a false condition", "ip \"1.1.1.1\" drop \"one\"\nip \"10.0.0.5\" drop \"two\"",
	     "\\ip\\10.0.0.5", a5, "two"},
	    {"a true condition without a drop goes on", "ip \"10.0.0.5\" {\nname \"x\" drop \"x\"\n}\ndrop \"rest\"",
	     "\\ip\\10.0.0.5\\name\\y", a5, "rest"},
	    {"a missing key is empty", "name == \"\" drop \"nameless\"", "\\ip\\1", a5, "nameless"},
	    {"comments are blanks", "// all\nip \"10.0.0.5\" /* here */ drop \"c\"", "\\ip\\10.0.0.5", a5, "c"},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		const std::string printed = env.Load(row.rules);
		// Many rows expect an empty verdict, which a failed parse would give as well. Checking for
		// ERROR first keeps such a row from passing for the wrong reason.
		EXPECT_EQ(printed.find("ERROR"), std::string::npos) << printed;
		EXPECT_EQ(Verdict(row.userinfo, row.from), row.result);
	}
}

TEST(ClientFilters, ParseErrorsWithTheirTexts) {
	FilterEnv env;
	struct Row {
		const char *rules;
		const char *error;
	};
	const std::vector<Row> rows = {
	    {"ip\n\"1\" drop", "unexpected newline"},
	    {"ip ==\n\"1\" drop", "unexpected newline"},
	    {"ip { drop }", "expecting value for key 'ip' instead of '{'"},
	    {"name * abc drop", "expecting value for key 'name' instead of 'abc'"},
	    {"date 2030 drop", "expecting quoted string with 'date' key"},
	    {"fname x drop", "expecting quoted string with 'fname' key"},
	    {"tld \"DE\" {\nname \"x\" drop }\n}", "line 2: unexpected key/action '}'"},
	    {"}", "unexpected '}'"},
	    {"\"quoted\" drop", "unexpected 'quoted'"},
	    {"ip \"1\"\ndrop", "line 2: expecting new section/action node"},
	    {"ip \"1\"", "expecting new section/action node"},
	    {"ip \"1\" {\n}", "expecting new section/action node"},
	    {"ip \"1\" {\ndrop", "expecting new section/action node"},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.rules);
		const std::string printed = env.Load(row.rules, "bad_rules.txt");
		// The message has to carry the name of the loaded file, so the operator can tell which
		// file to correct.
		EXPECT_NE(printed.find(std::string("ERROR: bad_rules.txt, ") ), std::string::npos) << printed;
		EXPECT_NE(printed.find(row.error), std::string::npos) << printed;
		// A parse error leaves no rules.
		EXPECT_EQ(Verdict("\\ip\\1", Ip4(1, 2, 3, 4)), "");
	}
	// What a failed parse built is freed.
	const int blocks = lftest::ZoneBlocks();
	for (const Row &row : rows) {
		// Reset to false each round, so that a true afterwards comes from this call and not from
		// the row before.
		bool failed = false;
		{
			lftest::PrintCapture quiet;
			// A failed parse returns null and leaves the caller nothing to free. Partly built
			// nodes must be released by the parser itself, which the unchanged block count after
			// the loop confirms.
			EXPECT_EQ(SV_ParseFilterText(row.rules, "command", &failed), nullptr);
		}
		EXPECT_TRUE(failed);
	}
	EXPECT_EQ(lftest::ZoneBlocks(), blocks);
	// Nesting is bounded: a long chain of conditions on one line is refused, not recursed.
	std::string deep;
	// Each condition without braces takes the next one as its child, so 40 of them and the final
	// drop would make a tree 41 levels deep.
	for (int i = 0; i < 40; i++)
		deep += "k \"v\" ";
	const std::string printed = env.Load(deep + "drop", "bad_rules.txt");
	EXPECT_NE(printed.find("nested deeper than"), std::string::npos) << printed;
}

TEST(ClientFilters, WrittenRulesReadBackToTheSameTree) {
	FilterEnv env;
	const char *texts[] = {
	    "ip \"10.0.0.5\" drop \"go away\"",
	    "tld \"DE\" {\nname * \"*x*\" drop\n}\nrate < 1000 drop\nrate >= -5 drop \"neg\"",
	    "date == \"2030-01-01 00:00\" drop\ndate \"2031-01-01 00:00\" name \"$sv_hostname\" drop",
	    "drop\nip \"1\" drop",  // a reasonless drop at the top followed by a sibling
	    "a \"1\" { drop \"x\" b 2 drop c 3 { drop }\n}",
	    "x 123456789012345678901234 drop\ny 1.2.3.4 drop\nz \"\" drop \"\"",
	    "fname \"a b\" { drop \"multi\nline\" }",
	};
	for (const char *text : texts) {
		SCOPED_TRACE(text);
		// Starts as true, so the check below passes only if the parser itself reports success.
		bool failed = true;
		lftest::PrintCapture quiet;
		filterNode_t *first = SV_ParseFilterText(text, "command", &failed);
		ASSERT_FALSE(failed) << quiet.text();
		const std::string written = Dump(first);
		// The written text goes through the same parser as the original. Comparing the trees shows
		// that the meaning survived.
		filterNode_t *second = SV_ParseFilterText(written.c_str(), "command", &failed);
		ASSERT_FALSE(failed) << written << quiet.text();
		EXPECT_EQ(Describe(first), Describe(second)) << written;
		// Writing the second tree must give the same text again; otherwise a file would keep
		// changing with each rewrite, even with no rule changed.
		EXPECT_EQ(Dump(second), written);
		SV_FreeFilterNodes(first);
		SV_FreeFilterNodes(second);
	}
	// The file's format, as the operator sees it.
	bool failed;
	filterNode_t *tree = SV_ParseFilterText("ip \"1.2.3.4\" date \"2030-01-01 00:00\" drop \"x\"\nrate < 99 drop",
	                                        "command", &failed);
	// Conditions that stood on one line come out as nested braces, one tab per level. Top-level
	// rules are separated by a line break and the last one has none after it.
	EXPECT_EQ(Dump(tree), "ip \"1.2.3.4\" {\n\tdate \"2030-01-01 00:00\" {\n\t\tdrop \"x\"\n\t}\n}\nrate < 99 {\n\tdrop\n}");
	SV_FreeFilterNodes(tree);
}

TEST(ClientFilters, ExpiredRulesLeaveTheFileAtTheNextLoad) {
	FilterEnv env;
	const std::string path = env.dir + "/expiry.txt";
	// The three rules differ in what expiry does to them: the first hangs wholly on its date, the
	// second has a dated child beside an undated one, and the third has no date.
	const std::string rules =
	    "date \"2030-07-01 00:00\" ip \"10.0.0.7\" drop \"later\"\n"
	    "ip \"10.0.0.8\" { date \"2030-06-20 00:00\" drop \"soon\"\nname \"keep\" drop\n}\n"
	    "ip \"10.0.0.9\" drop \"forever\"";
	// Every key and every drop counts as a node: three in the first rule, five in the second and
	// two in the third.
	EXPECT_NE(env.Load(rules, "expiry.txt").find("...10 filter nodes loaded from 'expiry.txt'"), std::string::npos);
	EXPECT_EQ(Verdict("\\ip\\10.0.0.7", Ip4(10, 0, 0, 7)), "later");
	EXPECT_EQ(Verdict("\\ip\\10.0.0.8", Ip4(10, 0, 0, 8)), "soon");

	// Nothing expired: the file is not touched.
	{
		lftest::PrintCapture quiet;
		SV_LoadFilters("expiry.txt");
	}
	// The rules were written in the short one-line form, while the writer produces braces and
	// tabs. Equal text therefore shows that no rewrite took place.
	EXPECT_EQ(ReadWhole(path), rules);

	// Past the second date: that rule goes, its parent stays for its other child.
	g_now = Utc(2030, 6, 25, 0, 0);
	{
		lftest::PrintCapture capture;
		SV_LoadFilters("expiry.txt");
		// 25 June lies between the two dates. The passed date node and the drop below it are gone,
		// which leaves 8 of the 10 nodes.
		EXPECT_NE(capture.text().find("...8 filter nodes loaded"), std::string::npos) << capture.text();
	}
	// The rewrite covers the whole file, so the rules that stay change to the brace form too.
	EXPECT_EQ(ReadWhole(path),
	          "date \"2030-07-01 00:00\" {\n\tip \"10.0.0.7\" {\n\t\tdrop \"later\"\n\t}\n}\n"
	          "ip \"10.0.0.8\" {\n\tname \"keep\" {\n\t\tdrop\n\t}\n}\n"
	          "ip \"10.0.0.9\" {\n\tdrop \"forever\"\n}");
	// The address still matches, but the remaining child asks for the name "keep" and this
	// userinfo has no name, so nothing drops the client.
	EXPECT_EQ(Verdict("\\ip\\10.0.0.8", Ip4(10, 0, 0, 8)), "");

	// Past both: the first rule goes too; no temporary file stays behind.
	g_now = Utc(2031, 1, 1, 0, 0);
	{
		lftest::PrintCapture quiet;
		SV_LoadFilters("expiry.txt");
	}
	EXPECT_EQ(ReadWhole(path),
	          "ip \"10.0.0.8\" {\n\tname \"keep\" {\n\t\tdrop\n\t}\n}\nip \"10.0.0.9\" {\n\tdrop \"forever\"\n}");
	struct stat st;
	EXPECT_NE(stat((path + ".tmp").c_str(), &st), 0);
	EXPECT_EQ(Verdict("\\ip\\10.0.0.9", Ip4(10, 0, 0, 9)), "forever");

	// A file changed on disk is read again at the next load.
	lftest::WriteFile(path, "ip \"10.0.0.9\" drop \"edited, longer\"");
	{
		lftest::PrintCapture quiet;
		SV_LoadFilters("expiry.txt");
	}
	EXPECT_EQ(Verdict("\\ip\\10.0.0.9", Ip4(10, 0, 0, 9)), "edited, longer");
}

TEST(ClientFilters, AddedRulesAndFilesWithErrors) {
	FilterEnv env;
	const std::string path = env.dir + "/added.txt";
	// A file left by an earlier run would add its rules to the result; the first call has to start
	// without one.
	remove(path.c_str());
	bool failed;
	{
		lftest::PrintCapture quiet;
		SV_ReloadFilters("added.txt", SV_ParseFilterText("ip \"10.0.0.1\" drop \"new\"", "command", &failed));
	}
	EXPECT_EQ(ReadWhole(path), "ip \"10.0.0.1\" {\n\tdrop \"new\"\n}");
	EXPECT_EQ(Verdict("\\ip\\10.0.0.1", Ip4(10, 0, 0, 1)), "new");
	{
		lftest::PrintCapture quiet;
		SV_ReloadFilters("added.txt", SV_ParseFilterText("ip \"10.0.0.2\" drop", "command", &failed));
	}
	// The added rule goes in front of those already in the file, and the older rule is kept.
	EXPECT_EQ(ReadWhole(path), "ip \"10.0.0.2\" {\n\tdrop\n}\nip \"10.0.0.1\" {\n\tdrop \"new\"\n}");

	// A file this server cannot parse is never replaced by the one new rule.
	const std::string broken = "ip \"10.0.0.3\" drop\nip {";
	// The first line is valid by itself and the second lacks a value for ip. The valid part must
	// not be saved alone, as that would lose what the operator wrote after it.
	lftest::WriteFile(path, broken);
	lftest::PrintCapture capture;
	SV_ReloadFilters("added.txt", SV_ParseFilterText("ip \"10.0.0.4\" drop", "command", &failed));
	EXPECT_NE(capture.text().find("has errors: it is left as it is"), std::string::npos) << capture.text();
	EXPECT_EQ(ReadWhole(path), broken);
}

TEST(ClientFilters, OnlyPlainFileNamesInTheGameFolder) {
	FilterEnv env;
	lftest::WriteFile(env.dir + "/plain.txt", "drop \"x\"");
	// Each name breaks the rule in its own way: a parent folder, a subfolder with either slash, an
	// absolute path, a drive prefix, two dots alone or inside a name, and two refused extensions.
	for (const char *name : {"../plain.txt", "sub/plain.txt", "a\\plain.txt", "/tmp/plain.txt", "c:plain.txt", "..",
	                         "a..b", "plain.so", "plain.pk3"}) {
		SCOPED_TRACE(name);
		// A rule that drops everybody is loaded before each bad name. Without it, the empty
		// verdict below would prove nothing, since there would be no rules to clear.
		EXPECT_EQ(env.Load("drop \"x\"", "plain.txt"), "...1 filter nodes loaded from 'plain.txt'\n");
		lftest::PrintCapture capture;
		SV_LoadFilters(name);
		EXPECT_NE(capture.text().find("it must be a plain file name"), std::string::npos) << capture.text();
		EXPECT_EQ(Verdict("\\ip\\1", Ip4(1, 2, 3, 4)), "") << "refused names leave no rules";
	}
}

TEST(ClientFilters, DateArithmetic) {
	// The second table reuses this type with months in the minutes field.
	struct Row {
		filterTime_t from;
		int64_t minutes;
		filterTime_t to;
	};
	// Each row crosses a boundary that needs a carry or a month length. For example, 45 minutes
	// after 23:30 on 31 December is 00:15 on 1 January of the next year.
	const std::vector<Row> rows = {
	    {{2030, 1, 31, 23, 59}, 1, {2030, 2, 1, 0, 0}},
	    {{2030, 12, 31, 23, 30}, 45, {2031, 1, 1, 0, 15}},
	    {{2028, 2, 28, 12, 0}, 24 * 60, {2028, 2, 29, 12, 0}},   // a leap year
	    {{2100, 2, 28, 12, 0}, 24 * 60, {2100, 3, 1, 12, 0}},    // divisible by 100
	    {{2000, 2, 28, 12, 0}, 24 * 60, {2000, 2, 29, 12, 0}},   // divisible by 400
	    {{2030, 6, 15, 12, 0}, 14 * 24 * 60, {2030, 6, 29, 12, 0}},
	    {{2030, 6, 15, 12, 0}, 365 * 24 * 60, {2031, 6, 15, 12, 0}},
	};
	for (const Row &r : rows) {
		filterTime_t t = r.from;
		Y_AddTime(&t, r.minutes);
		// Comparing vectors makes a failure print all the fields of both dates at once.
		EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute}),
		          std::vector<int>({r.to.year, r.to.month, r.to.day, r.to.hour, r.to.minute}));
	}
	// A day that is the last of its month moves to the last of the new month, so 30 November plus
	// three months gives 29 February 2028. Other days keep their number: 15 January plus 13 months
	// is 15 February a year later.
	const std::vector<Row> months = {
	    {{2030, 1, 31, 1, 2}, 1, {2030, 2, 28, 1, 2}},   // past the new month's end
	    {{2030, 2, 28, 1, 2}, 1, {2030, 3, 31, 1, 2}},   // the last day stays the last
	    {{2030, 1, 15, 1, 2}, 13, {2031, 2, 15, 1, 2}},
	    {{2027, 11, 30, 1, 2}, 3, {2028, 2, 29, 1, 2}},
	};
	for (const Row &r : months) {
		filterTime_t t = r.from;
		Y_AddMonths(&t, (int)r.minutes);
		EXPECT_EQ(std::vector<int>({t.year, t.month, t.day}), std::vector<int>({r.to.year, r.to.month, r.to.day}));
	}
}
