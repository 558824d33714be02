// Client filters and countries against the dedicated server on the sample game, with the
// test client over IPv4 loopback addresses: a filter file refusing a client, the "filter"
// and "filterCmd" commands saving their rules, expiry at the next load, filters on a
// userinfo change, a refused filter file name, and the country code and locations table
// of LAN clients.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "program_runner.h"
#include "server_process.h"
#include "test_client.h"

namespace {

using lftest::ServerProcess;
using lftest::TestClient;

// A server on the sample map over a home path the test fills first.
struct Server {
	// A test can write files below this folder between construction and Start, which is how a
	// filter file is in place for the server's first load.
	std::string xdg = lftest::MakeTempDir("filter_home");
	// Built from xdg, so xdg has to stay declared above it: members are initialised in declaration
	// order.
	std::string game = xdg + "/Lumenforge/base";
	int port = lftest::FreeUdpPort();
	// Null until Start has run; Output() allows for that.
	std::unique_ptr<ServerProcess> process;
	bool ready = false;

	// The extra arguments go in ahead of "+map arena", so a cvar a test sets there comes before
	// the map on the command line.
	void Start(const std::vector<std::string> &extra) {
		std::vector<std::string> args = {"+set", "net_enabled", "1", "+set", "net_port", std::to_string(port),
		                                 "+set", "developer", "1", "+set", "sv_pure", "0"};
		args.insert(args.end(), extra.begin(), extra.end());
		args.push_back("+map");
		args.push_back("arena");
		// TZ=UTC makes the server's dates comparable with the text from UtcDate.
		process = std::make_unique<ServerProcess>(args, std::vector<std::string>{"XDG_DATA_HOME=" + xdg, "TZ=UTC"});
		// The echo is a marker: once its text shows up, the server is taking console commands. If
		// it doesn't appear within 60 seconds, ready stays false, and the tests assert on that
		// before going on.
		process->Send("echo sv-ready\n");
		ready = process->WaitFor("sv-ready\n", 60000);
	}
	std::string Output() { return process ? process->Output() : ""; }
};

// Tries to connect from 127.0.0.<lastByte> and returns the server's raw answer: "connectResponse"
// when let in, "print\n<reason>\n" when a filter refuses. A missing challenge gives a text that
// equals neither. The client is gone on return, so an accepted connection is never carried through
// to the active state.
std::string ConnectReply(Server &server, int lastByte, const std::string &name) {
	TestClient c(AF_INET, lastByte);
	c.userinfo["name"] = name;
	const int challenge = c.GetChallenge(server.port);
	if (!challenge)
		return "<no challenge>";
	return c.Connect(server.port, challenge);
}

bool Active(ServerProcess &p, const std::string &name) {
	return p.WaitFor("Going from CS_PRIMED to CS_ACTIVE for " + name + "\n", 30000);
}

// The date text a server with TZ=UTC writes for a moment.
std::string UtcDate(std::time_t t) {
	std::tm tm = {};
	gmtime_r(&t, &tm);
	char buf[32];
	// Minutes are the finest unit, so two moments within the same minute give equal text.
	std::strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M", &tm);
	return buf;
}

}  // namespace

TEST(FilterE2E, AFilterFileRefusesItsAddress) {
	Server server;
	lftest::WriteFile(server.game + "/filter.txt", "ip \"127.0.0.1\" drop \"nope\"\n");
	server.Start({});
	ASSERT_TRUE(server.ready) << server.Output();
	// Each key counts as a node: ip and drop make 2.
	EXPECT_TRUE(server.process->WaitFor("...2 filter nodes loaded from 'filter.txt'\n")) << server.Output();
	EXPECT_EQ(ConnectReply(server, 1, "Mallory"), "print\nnope\n");
	EXPECT_TRUE(server.process->WaitFor("Engine rejected a connection: nope.\n"));
	EXPECT_EQ(ConnectReply(server, 2, "Alice"), "connectResponse");
}

TEST(FilterE2E, FilterCommandsSaveTheirRules) {
	Server server;
	server.Start({});
	ASSERT_TRUE(server.ready) << server.Output();
	TestClient client(AF_INET, 3);
	client.userinfo["name"] = "Trent";
	ASSERT_TRUE(client.Handshake(server.port)) << server.Output();
	// The client must be in the game before the console commands below address it as slot 0.
	ASSERT_TRUE(client.RunUntil([&] { return server.process->Count("CS_PRIMED to CS_ACTIVE for Trent\n") > 0; }))
	    << server.Output();

	// Usage and refusals first.
	size_t from = server.process->OutputSize();
	// None of these may leave a rule behind: the ban further down expects exactly three nodes and
	// matches the whole saved file. The last duration has 30 digits, far beyond a 64-bit integer.
	server.process->Send("filter\nfilter 9\nfilter 0 date +0w\nfilter 0 date +2y\n"
	                     "filter 0 date +123456789012345678901234567890\nfilterCmd drop \"all\"\n");
	EXPECT_TRUE(server.process->WaitFor("Default key is \"ip\"", 30000, from)) << server.Output();
	EXPECT_TRUE(server.process->WaitFor("Unknown client '9'\n", 30000, from)) << server.Output();
	EXPECT_TRUE(server.process->WaitFor("expecting integer value for duration\n", 30000, from)) << server.Output();
	EXPECT_TRUE(server.process->WaitFor("Unsupported date suffix 'y'\n", 30000, from)) << server.Output();
	EXPECT_TRUE(server.process->WaitFor("Standalone \"drop\" nodes is not allowed!\n", 30000, from));

	// A two-week ban of the client's address, which drops it with the reason.
	const std::time_t before = std::time(nullptr) + 14 * 24 * 3600;
	// Taken before sending, so the waits below can't be satisfied by output from earlier commands.
	from = server.process->OutputSize();
	server.process->Send("filter 0 date +2w reason x\n");
	// ip, date and drop, nested in one another, are the 3 nodes.
	ASSERT_TRUE(server.process->WaitFor("...3 filter nodes loaded from 'filter.txt'\n", 30000, from)) << server.Output();
	EXPECT_TRUE(server.process->WaitFor("Going to CS_ZOMBIE for Trent\n", 30000, from));
	// Two weeks is 1209600 seconds. The server computed its date somewhere between before and
	// after, so if the minute turned meanwhile, say from 12:00 to 12:01, one of the two still
	// matches.
	const std::time_t after = std::time(nullptr) + 14 * 24 * 3600;
	const std::string saved = lftest::ReadFile(server.game + "/filter.txt");
	// Holds iterators into saved, which therefore has to be a named string that outlives it.
	std::smatch m;
	ASSERT_TRUE(std::regex_match(saved, m,
	                             std::regex("ip \"127\\.0\\.0\\.3\" \\{\n\tdate \"([0-9: -]+)\" \\{\n\t\tdrop \"x\"\n\t\\}\n\\}")))
	    << saved;
	EXPECT_TRUE(m[1] == UtcDate(before) || m[1] == UtcDate(after)) << m[1] << " vs " << UtcDate(before);
	EXPECT_TRUE(client.RunUntil([&] { return client.HasCommand("disconnect \"x\""); })) << server.Output();
	EXPECT_EQ(ConnectReply(server, 3, "Trent"), "print\nx\n");

	// A rule in the language, added at the head and saved beside the first.
	from = server.process->OutputSize();
	server.process->Send("filterCmd name \"Eve\" drop \"no eve\"\n");
	// The 3 nodes of the ban plus name and drop.
	ASSERT_TRUE(server.process->WaitFor("...5 filter nodes loaded from 'filter.txt'\n", 30000, from)) << server.Output();
	// rfind with position 0 tests only the start of the text, so this reads as "begins with": the
	// new rule first, the ban right behind it.
	EXPECT_EQ(lftest::ReadFile(server.game + "/filter.txt").rfind("name \"Eve\" {\n\tdrop \"no eve\"\n}\nip \"127.0.0.3\"", 0), 0u);
	EXPECT_EQ(ConnectReply(server, 4, "Eve"), "print\nno eve\n");

	// Filters run again when a client changes its userinfo.
	TestClient bob(AF_INET, 5);
	bob.userinfo["name"] = "Bob";
	ASSERT_TRUE(bob.Handshake(server.port)) << server.Output();
	ASSERT_TRUE(bob.RunUntil([&] { return server.process->Count("CS_PRIMED to CS_ACTIVE for Bob\n") > 0; }));
	// Bob got in under a name no rule matches; renaming himself to Eve brings him under the rule
	// added above.
	bob.AddCommand("userinfo \"\\name\\Eve\\rate\\25000\"");
	EXPECT_TRUE(bob.RunUntil([&] { return bob.HasCommand("disconnect \"no eve\""); })) << server.Output();
}

// A date given as text is taken whole: a long one still makes a rule (the date compares
// as text), which drops the client.
TEST(FilterE2E, ALongDateTextIsTakenWhole) {
	Server server;
	server.Start({});
	ASSERT_TRUE(server.ready) << server.Output();
	TestClient client(AF_INET, 6);
	client.userinfo["name"] = "Walter";
	ASSERT_TRUE(client.Handshake(server.port)) << server.Output();
	ASSERT_TRUE(client.RunUntil([&] { return server.process->Count("CS_PRIMED to CS_ACTIVE for Walter\n") > 0; }))
	    << server.Output();
	const size_t from = server.process->OutputSize();
	// As text, "2099..." sorts after the current date, so the rule counts as unexpired and the
	// words after the time do no harm.
	server.process->Send("filter 0 date \"2099-12-31 23:59, until the appeal is heard\" reason later\n");
	ASSERT_TRUE(server.process->WaitFor("...3 filter nodes loaded from 'filter.txt'\n", 30000, from)) << server.Output();
	EXPECT_NE(lftest::ReadFile(server.game + "/filter.txt").find("date \"2099-12-31 23:59, until the appeal is heard\""),
	          std::string::npos);
	EXPECT_TRUE(server.process->WaitFor("Going to CS_ZOMBIE for Walter\n", 30000, from)) << server.Output();
}

TEST(FilterE2E, ExpiredRulesGoAtTheNextLoad) {
	Server server;
	lftest::WriteFile(server.game + "/filter.txt",
	                  "date \"2001-01-01 00:00\" ip \"127.0.0.9\" drop \"old\"\nip \"127.0.0.8\" drop \"kept\"\n");
	server.Start({});
	ASSERT_TRUE(server.ready) << server.Output();
	// The expired rule still counts here: date, ip and drop, plus ip and drop of the second rule.
	EXPECT_TRUE(server.process->WaitFor("...5 filter nodes loaded from 'filter.txt'\n")) << server.Output();
	EXPECT_EQ(ConnectReply(server, 9, "Old"), "connectResponse");  // the date has passed
	const size_t from = server.process->OutputSize();
	// Restarting the map loads the filter file again.
	server.process->Send("map_restart 0\n");
	ASSERT_TRUE(server.process->WaitFor("...2 filter nodes loaded from 'filter.txt'\n", 30000, from)) << server.Output();
	// The file itself was rewritten: the expired rule is gone and the other is in the server's own
	// layout, without a final newline.
	EXPECT_EQ(lftest::ReadFile(server.game + "/filter.txt"), "ip \"127.0.0.8\" {\n\tdrop \"kept\"\n}");
	EXPECT_EQ(ConnectReply(server, 8, "Kept"), "print\nkept\n");
}

TEST(FilterE2E, AFilterFileNameOutsideTheGameFolderIsRefused) {
	Server server;
	// This is where "../escape.txt" leads from the game folder. Its rule has no condition, so had
	// it been loaded, Alice's connection below would be refused.
	lftest::WriteFile(server.xdg + "/Lumenforge/escape.txt", "drop \"everybody\"\n");
	server.Start({"+set", "sv_filter", "../escape.txt"});
	ASSERT_TRUE(server.ready) << server.Output();
	EXPECT_TRUE(server.process->WaitFor("Refusing filter file name '../escape.txt'")) << server.Output();
	EXPECT_EQ(ConnectReply(server, 1, "Alice"), "connectResponse");
	TestClient client(AF_INET, 2);
	client.userinfo["name"] = "Carol";
	ASSERT_TRUE(client.Handshake(server.port));
	ASSERT_TRUE(client.RunUntil([&] { return server.process->Count("CS_PRIMED to CS_ACTIVE for Carol\n") > 0; }));
	const size_t from = server.process->OutputSize();
	// The command would normally save a rule, so the refusal has to cover writing too; the
	// unchanged file shows that it does.
	server.process->Send("filter Carol\n");
	EXPECT_TRUE(server.process->WaitFor("Refusing filter file name '../escape.txt'", 30000, from));
	EXPECT_EQ(lftest::ReadFile(server.xdg + "/Lumenforge/escape.txt"), "drop \"everybody\"\n");
}

TEST(FilterE2E, CountriesOfLanClients) {
	Server server;
	// Both conditions must hold: "**" is the code given to LAN clients, which the loopback
	// addresses count as, and the name must be Bob.
	lftest::WriteFile(server.game + "/filter.txt", "tld \"**\" name \"Bob\" drop \"no lan bobs\"\n");
	server.Start({"+set", "sv_clientTLD", "1"});
	ASSERT_TRUE(server.ready) << server.Output();
	// Being refused, Bob takes no slot, which leaves slot 0 for the next client, as the commands
	// below expect.
	EXPECT_EQ(ConnectReply(server, 5, "Bob"), "print\nno lan bobs\n");
	TestClient client(AF_INET, 6);
	client.userinfo["name"] = "Al^1ice";
	ASSERT_TRUE(client.Handshake(server.port)) << server.Output();
	// The name was sent as "Al^1ice"; the console output to wait for has it without the colour
	// code.
	ASSERT_TRUE(client.RunUntil([&] { return server.process->Count("CS_PRIMED to CS_ACTIVE for Alice\n") > 0; })) << server.Output();

	size_t from = server.process->OutputSize();
	server.process->Send("dumpUser 0\nlocations\n");
	EXPECT_TRUE(server.process->WaitFor("tld", 30000, from)) << server.Output();
	// The console shows no colour codes; the columns count without them.
	EXPECT_TRUE(server.process->WaitFor("\nID Name  CC Country\n-- ----- -- -------\n 0 Alice ** LAN\n", 30000, from))
	    << server.Output();

	// Asked by the client, the table comes back as connectionless text.
	client.AddCommand("locations");
	EXPECT_TRUE(client.RunUntil([&] {
		// Other prints may have arrived as well, so each is tried. The table must open the
		// message, and unlike on the console the name keeps its colour code, with ^7 behind it.
		for (const std::string &p : client.prints)
			if (p.find("print\n\nID Name  CC Country\n") == 0 && p.find(" 0 Al^1ice^7 ** LAN\n") != std::string::npos)
				return true;
		return false;
	})) << server.Output();
}
