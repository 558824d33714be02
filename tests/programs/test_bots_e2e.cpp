// The dedicated server with the bot library: the sample game sets the library up at map
// start and loads the arena's navigation file, adds sample_bots bots, and in the bot AI
// frame each bot reads the prints sent to it and its snapshot and thinks; the library's
// log lands in the home path's game folder.
// A bot that walks reports the navigation area the library holds it in, which is the area
// the navquery host finds at the origins the game printed. With bot_enable 0 the set-up
// answers 0, nothing is set up and the bot AI frame never runs. Once for each way of
// running the module. The arena's navigation file lacks reachabilities: the first start on
// a fresh home computes them and writes the completed file there, which the next start
// loads; the tests that need only the completed arena find it in their home from the start.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "program_runner.h"

namespace {

using lftest::ProgramResult;

bool Has(const ProgramResult &r, const std::string &text) {
	return r.output.find(text) != std::string::npos;
}

class BotRun : public ::testing::TestWithParam<int> {};

// A fresh home that holds the arena's completed navigation file.
std::string CompletedArenaHome() {
	const std::string home = lftest::MakeTempDir("bots-e2e");
	lftest::CompleteNavigation(home, LF_SAMPLE_GEN "/arena.bsp");
	return home;
}

TEST_P(BotRun, SampleBotsThroughTheLibrary) {
	const std::string home = CompletedArenaHome();
	const ProgramResult r = lftest::RunProgram(
	    "Lumenforge.server.x64",
	    {"+set", "net_enabled", "0", "+set", "vm_game", std::to_string(GetParam()), "+set", "sample_bots", "1", "+set",
	     "bot_developer", "1", "+set", "logfile", "1", "+set", "bot_forceWrite", "1", "+map", "arena"},
	    {"XDG_DATA_HOME=" + home}, "", 60,
	    {{"Game: bot 1 thinks\n", "status\nsample_print\n"}, {"Game: bot 1 hears print \"Hello, bots", "quit\n"}});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_TRUE(Has(r, "------- BotLib Initialization -------\nloaded weapons.c\nloaded items.c\nloaded syn.c\nloaded rnd.c\n"
	                   "loaded match.c\n"
	                   "loaded rchat.c\nGame: bot library setup 0\n"))
	    << r.output;
	// The arena's navigation file (the completed one of the home path) belongs to the map; the
	// game reads the worldspawn's message back through the library, and the first frame
	// completes the world.
	EXPECT_TRUE(Has(r, "------------ Map Loading ------------\ntrying to load maps/arena.aas\n"
	                   "loaded maps/arena.aas\n2 map locations\n1 camp spots\nfound 6 level items\n"
	                   "-------------------------------------\nGame: bot library map 0\n"
	                   "Game: map message Lumenforge sample arena\n"))
	    << r.output;
	// bot_forceWrite reaches the library: the completed world is written to the home path.
	EXPECT_TRUE(Has(r, "writing maps/arena.aas\nmaps/arena.aas written successfully\nAAS initialized.\n")) << r.output;
	EXPECT_TRUE(std::filesystem::exists(home + "/Lumenforge/base/maps/arena.aas")) << r.output;
	EXPECT_TRUE(Has(r, "Game: client 0 connects, bot 1\nGame: client 0 begins at 64 64 32\n")) << r.output;
	EXPECT_TRUE(Has(r, " 0     0    0 Bot1 bot         0\n")) << r.output;
	// Its first AI frame comes before any snapshot was built for it; by the frame that hears
	// the print, the sending pass has built one with the marker and the door.
	EXPECT_TRUE(Has(r, "Game: bot 1 sees 0 entities\nGame: bot 1 thinks\n")) << r.output;
	EXPECT_TRUE(std::regex_search(r.output, std::regex("Game: bot 1 sees [1-9][0-9]* entities\n"))) << r.output;
	EXPECT_TRUE(Has(r, "Game: bot 1 hears print \"Hello, bots\n\"\n")) << r.output;
	EXPECT_TRUE(Has(r, "Game: shutdown, restart 0\nAAS shutdown.\nClosed log botlib.log\nGame: bot library shutdown 0\n"))
	    << r.output;
	EXPECT_FALSE(Has(r, "Error")) << r.output;
	EXPECT_TRUE(std::filesystem::exists(home + "/Lumenforge/base/botlib.log")) << r.output;
}

int Count(const std::string &text, const std::string &what) {
	int n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		n++;
	return n;
}

// Each bot greets on entering with a line of the sample chat file; the operator's greeting
// brings one reply from each, naming the speaker, said through the game's say; the same
// greeting again within 20 s brings none (the hello chat's two replies are used), a
// farewell brings its own reply, its tilde removed.
TEST_P(BotRun, BotsGreetAndReply) {
	const std::string home = CompletedArenaHome();
	const ProgramResult r = lftest::RunProgram(
	    "Lumenforge.server.x64",
	    {"+set", "net_enabled", "0", "+set", "vm_game", std::to_string(GetParam()), "+set", "sample_bots", "2", "+set",
	     "bot_developer", "1", "+map", "arena"},
	    {"XDG_DATA_HOME=" + home}, "", 60,
	    {{"\nBot2: ", "say hello bots\n"},
	     {"\nBot1: ", "", nullptr, 2},
	     {"\nBot2: ", "say hello bots\nsay bye\n", nullptr, 2},
	     {"Farewell, console", "quit\n"}});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_TRUE(Has(r, "loaded sample from bots/sample_t.c\n")) << r.output;
	// Each bot's chat file, chat section and gender come from its character, loaded at
	// sample_botskill's default 2 (blended from the file's skills) before its chat; the
	// second bot takes the cached character.
	const size_t character = r.output.find("loaded skill 1 from bots/sample_c.c\n");
	const size_t chat = r.output.find("loaded sample from bots/sample_t.c\n");
	const size_t cached = r.output.find("loaded cached skill 2.000000 from bots/sample_c.c\n");
	EXPECT_NE(character, std::string::npos) << r.output;
	EXPECT_LT(character, chat) << r.output;
	EXPECT_NE(cached, std::string::npos) << r.output;
	EXPECT_LT(chat, cached) << r.output;
	// The greetings: the entering chat's lines, the bot's own name or random strings.
	EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(\nBot1: (Here I am|Good day, everyone)\. |\nBot1: Good day, I am Bot1 and )")))
	    << r.output;
	EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(\nBot2: (Here I am|Good day, everyone)\. |\nBot2: Good day, I am Bot2 and )")))
	    << r.output;
	const std::regex reply1("\nBot1: (Greetings|Well met|Good to see you),? console[!,]");
	const std::regex reply2("\nBot2: (Greetings|Well met|Good to see you),? console[!,]");
	EXPECT_TRUE(std::regex_search(r.output, reply1)) << r.output;
	EXPECT_TRUE(std::regex_search(r.output, reply2)) << r.output;
	// Two lines each before the farewell: the greeting and one reply; the farewell is the
	// first bot's.
	const std::string before = r.output.substr(0, r.output.find("Farewell, console"));
	EXPECT_EQ(Count(before, "\nBot1: "), 3) << r.output;  // the last one starts the farewell
	EXPECT_EQ(Count(before, "\nBot2: "), 2) << r.output;
	EXPECT_TRUE(Has(r, "\nBot1: Farewell, console\n")) << r.output;
	EXPECT_FALSE(Has(r, "Error")) << r.output;
	EXPECT_FALSE(Has(r, "Warning")) << r.output;
}

TEST_P(BotRun, BotsReportTheirNavigationAreas) {
	// Each walk is followed by a print the bot hears in a later bot frame, which by then has
	// passed the library the bot's new origin and reported its area if that changed. The bot
	// does not roam: only the operator's walks move it.
	std::vector<lftest::Response> script = {{"Game: bot 1 in area ", "botwalk 0\n"}};
	for (int walk = 1; walk <= 3; walk++) {
		script.push_back({"Game: client 0 at ", "sample_print\n", nullptr, walk});
		script.push_back({"Game: bot 1 hears print \"Hello", walk < 3 ? "botwalk 0\n" : "quit\n", nullptr, walk});
	}
	const ProgramResult r = lftest::RunProgram(
	    "Lumenforge.server.x64",
	    {"+set", "net_enabled", "0", "+set", "vm_game", std::to_string(GetParam()), "+set", "sample_bots", "1", "+set",
	     "sample_roam", "0", "+map", "arena"},
	    {"XDG_DATA_HOME=" + CompletedArenaHome()}, "", 60, script);
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	// Every origin printed (the spawn point, then after each walk) with the area in force
	// once the bot's next frame has run.
	std::vector<std::string> origins;
	std::vector<int> areas;
	std::istringstream in(r.output);
	std::string line, pending;
	int area = -1;
	while (std::getline(in, line)) {
		char origin[64];
		int n;
		if (sscanf(line.c_str(), "Game: client 0 begins at %63[-0-9 ]", origin) == 1 ||
		    sscanf(line.c_str(), "Game: client 0 at %63[-0-9 ]", origin) == 1) {
			pending = origin;
		} else if (sscanf(line.c_str(), "Game: bot 1 in area %d", &n) == 1) {
			area = n;
			if (origins.empty() && !pending.empty()) {  // the bot's first frame
				origins.push_back(pending);
				areas.push_back(area);
				pending.clear();
			}
		} else if (line.rfind("Game: bot 1 hears print \"Hello", 0) == 0 && !pending.empty()) {
			origins.push_back(pending);
			areas.push_back(area);
			pending.clear();
		}
	}
	ASSERT_EQ(origins.size(), 4u) << r.output;
	EXPECT_EQ(origins[0], "64 64 32");
	EXPECT_EQ(origins[1], "164 64 32");  // 100 units a walk, until the wall stops it
	std::string queries;
	for (const std::string &o : origins)
		queries += "area " + o + "\n";
	const ProgramResult nav = lftest::RunProgram("navquery", {LF_SAMPLE_GEN "/arena.bsp"}, {}, queries, 60);
	ASSERT_EQ(nav.exitCode, 0) << nav.output;
	std::string expected;
	for (int a : areas)
		expected += std::to_string(a) + "\n";
	EXPECT_NE(areas[0], 0);
	EXPECT_NE(nav.output.find("load 0\n" + expected + "AAS shutdown.\n"), std::string::npos)
	    << nav.output << "\nthe game printed:\n" << expected;
}

// The lines of the bots' roaming, in order, up to the given one's count-th turn.
std::string RoamingLines(const std::string &output, const std::string &turn, int count) {
	std::string lines;
	std::istringstream in(output);
	std::string line;
	int turns = 0;
	while (turns < count && std::getline(in, line))
		if (std::regex_match(line, std::regex("Game: bot [01] (blocked, turns|in area [0-9]+)"))) {
			lines += line + "\n";
			turns += line == turn;
		}
	return lines;
}

// Two bots roam the arena through the library's movement and turn where it or the game's
// trace finds them blocked, in the native and in both bytecode ways alike (every think
// moves a fixed step, so the turns and areas come in the same order however the frames
// fall); every area they are reported in is a real one, and each bot passes through
// several. A bot says a line through the library's say action, which the game prints and
// sends to every client as a print, the other bot hearing it; bad bot numbers are refused.
// The arena's entity text without its items (an override file), so that the bots have no
// goals and roam.
TEST(BotRoaming, BothFormsRoamAlikeTurnAtTheWallsAndSpeak) {
	const std::string home = CompletedArenaHome();
	lftest::WriteFile(home + "/Lumenforge/base/maps/noitems/arena.ent",
	                  "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"64 64 32\"\n}\n"
	                  "{\n\"classname\" \"func_door\"\n\"model\" \"*1\"\n}\n");
	std::vector<std::string> roaming;
	for (int mode : {0, 1, 2}) {
		const ProgramResult r = lftest::RunProgram(
		    "Lumenforge.server.x64",
		    {"+set", "net_enabled", "0", "+set", "vm_game", std::to_string(mode), "+set", "sample_bots", "2", "+set",
		     "sv_ent_load_path", "noitems", "+map", "arena"},
		    {"XDG_DATA_HOME=" + home}, "", 60,
		    {{"Game: bot 1 blocked, turns\n", "", nullptr, 4},
		     {"Game: bot 2 blocked, turns\n", "sample_botsay 1 hi  there\n", nullptr, 4},
		     {"Game: bot 2 hears print \"Bot1: hi there\n", "sample_botsay 65 no\nsample_botsay 6 no\necho said\n"},
		     {"\nsaid\n", "quit\n"}});
		ASSERT_FALSE(r.timedOut) << "vm_game " << mode << "\n" << r.output;
		EXPECT_EQ(r.exitCode, 0) << r.output;
		EXPECT_TRUE(Has(r, "found 0 level items\n")) << r.output;
		std::set<int> areas[2];
		const std::regex area("Game: bot ([12]) in area ([0-9]+)\n");
		for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), area); it != std::sregex_iterator(); ++it) {
			const int bot = std::stoi((*it)[1]) - 1, a = std::stoi((*it)[2]);
			EXPECT_NE(a, 0) << "bot " << bot << "\n" << r.output;
			areas[bot].insert(a);
		}
		EXPECT_GE(areas[0].size(), 2u) << r.output;
		EXPECT_GE(areas[1].size(), 2u) << r.output;
		EXPECT_TRUE(Has(r, "\nBot1: hi there\n")) << r.output;
		EXPECT_TRUE(Has(r, "Game: bot 2 hears print \"Bot1: hi there\n\"\n")) << r.output;
		EXPECT_TRUE(Has(r, "Error: EA_Say: invalid client number 64, [0, 64]\n")) << r.output;
		EXPECT_TRUE(Has(r, "BotClientCommand: client 5 is not a bot\n")) << r.output;
		EXPECT_FALSE(Has(r, "\nBot1: no")) << r.output;
		roaming.push_back(RoamingLines(r.output, "Game: bot 2 blocked, turns", 4));
	}
	EXPECT_NE(roaming[0], "");
	EXPECT_EQ(roaming[1], roaming[0]);
	EXPECT_EQ(roaming[2], roaming[0]);
}

// The goal lines of one bot, in order: "picks N", "goal N in ROOM" and "reached N".
std::vector<std::string> GoalLines(const std::string &output, int bot) {
	std::vector<std::string> lines;
	const std::regex goal("Game: bot " + std::to_string(bot) + " (picks [0-9]+|goal [0-9]+ in [a-z ]+|reached [0-9]+)\n");
	for (auto it = std::sregex_iterator(output.begin(), output.end(), goal); it != std::sregex_iterator(); ++it)
		lines.push_back((*it)[1]);
	return lines;
}

// The arena's six items (three a room, each room a named place, and a camp spot). Each bot
// loads the weight files its character names (the second bot shares the cached ones) and
// chooses its goals among the items by its weights and the travel time: first the arc, the
// weapon nearest the spawn point, then another while the arc is away for its respawn time;
// the library's movement carries it from room to room through the doorway until it has
// reached every item. A touched item vanishes and comes back; a bot's best fight weapon is
// the blaster once it holds the arc and the launcher once it holds the bolter too.
TEST_P(BotRun, BotsChooseTheirGoalsByTheirWeights) {
	std::vector<lftest::Response> script;
	for (int bot : {1, 2})
		for (int n = 1; n <= 6; n++)
			script.push_back({"Game: bot " + std::to_string(bot) + " reached " + std::to_string(n) + "\n", ""});
	script.push_back({"Game: bot 1 weapon 2\n", "quit\n"});
	const ProgramResult r = lftest::RunProgram(
	    "Lumenforge.server.x64",
	    {"+set", "net_enabled", "0", "+set", "vm_game", std::to_string(GetParam()), "+set", "sample_bots", "2", "+set",
	     "bot_developer", "1", "+map", "arena"},
	    {"XDG_DATA_HOME=" + CompletedArenaHome()}, "", 120, script);
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_TRUE(Has(r, "2 map locations\n1 camp spots\nfound 6 level items\n")) << r.output;
	EXPECT_EQ(Count(r.output, "loaded bots/sample_i.c\n"), 1) << r.output;
	EXPECT_EQ(Count(r.output, "loaded bots/sample_w.c\n"), 1) << r.output;
	const char *const rooms[] = {"the west room", "the east room", "the east room", "the west room", "the west room",
	                             "the east room"};
	for (int bot : {1, 2}) {
		const std::vector<std::string> lines = GoalLines(r.output, bot);
		ASSERT_GE(lines.size(), 2u) << r.output;
		EXPECT_EQ(lines[0], "picks 4") << "bot " << bot;
		EXPECT_EQ(lines[1], "goal 4 in the west room") << "bot " << bot;
		for (const std::string &line : lines) {
			int n = 0;
			if (sscanf(line.c_str(), "goal %d", &n) == 1) {
				ASSERT_TRUE(n >= 1 && n <= 6) << line;
				EXPECT_EQ(line, "goal " + std::to_string(n) + " in " + rooms[n - 1]) << "bot " << bot;
			}
		}
		// The next choice comes while the arc is away.
		const std::smatch next = [&] {
			std::smatch m;
			std::regex_search(r.output, m, std::regex("Game: bot " + std::to_string(bot) + " picks [1-35-9]"));
			return m;
		}();
		ASSERT_FALSE(next.empty()) << r.output;
		EXPECT_LT((size_t)next.position(0), r.output.find("Game: item 69 back\n")) << "bot " << bot << "\n" << r.output;
	}
	// Every item taken and back again after its respawn time; the first bot holds both weapons
	// when it takes the launcher.
	for (int item = 66; item <= 71; item++) {
		const size_t taken = r.output.find(" takes item " + std::to_string(item) + "\n");
		EXPECT_NE(taken, std::string::npos) << item << "\n" << r.output;
		EXPECT_LT(taken, r.output.find("Game: item " + std::to_string(item) + " back\n")) << item << "\n" << r.output;
	}
	EXPECT_TRUE(Has(r, "Game: item 68 back\n")) << r.output;  // the weapons' 5 s
	EXPECT_TRUE(Has(r, "Game: item 69 back\n")) << r.output;
	const size_t blaster = r.output.find("Game: bot 1 weapon 1\n"), launcher = r.output.find("Game: bot 1 weapon 2\n");
	EXPECT_LT(blaster, launcher) << r.output;
	EXPECT_LT(r.output.find("Game: client 0 takes item 69\n"), blaster) << r.output;
	EXPECT_LT(r.output.find("Game: client 0 takes item 68\n"), launcher) << r.output;
	EXPECT_FALSE(Has(r, "Error")) << r.output;
}

// At its first think the bot reports its route to the second room's centre, which is
// navquery's answer from the bot's area and origin over the same completed file.
TEST_P(BotRun, BotsRouteToTheSecondRoomAsNavqueryDoes) {
	const std::string home = CompletedArenaHome();
	const ProgramResult r = lftest::RunProgram(
	    "Lumenforge.server.x64",
	    {"+set", "net_enabled", "0", "+set", "vm_game", std::to_string(GetParam()), "+set", "sample_bots", "1", "+map",
	     "arena"},
	    {"XDG_DATA_HOME=" + home}, "", 60, {{"Game: bot 1 route to area ", "quit\n"}});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	std::smatch m;
	ASSERT_TRUE(std::regex_search(r.output, m, std::regex("Game: bot 1 in area ([0-9]+)\n(?:.*\n)*?Game: bot 1 route to area ([0-9]+) time ([0-9]+) first ([0-9]+)\n")))
	    << r.output;
	const std::string area = m[1], goal = m[2], time = m[3], first = m[4];
	EXPECT_NE(time, "0") << r.output;
	const ProgramResult nav =
	    lftest::RunProgram("navquery", {"--home", home + "/Lumenforge", LF_SAMPLE_GEN "/arena.bsp"}, {},
	                       "complete\narea 400 128 32\nroute " + area + " 64 64 32 " + goal + " 0x11C0FBE\n", 60);
	ASSERT_EQ(nav.exitCode, 0) << nav.output;
	EXPECT_TRUE(std::regex_search(nav.output, std::regex("AAS initialized.\n1\n" + goal + "\ntime " + time + " reach [0-9]+ dest " + first + "\n")))
	    << nav.output << "\nthe game printed: area " << area << " goal " << goal << " time " << time << " first " << first;
}

// bot_saveRoutingCache 1, set once the bot has routed, writes the arena's route cache into the
// home path's game folder at the next frame; the next start reads it (navquery finds its
// caches before any query) and the bot's route is the same.
TEST_P(BotRun, TheSavedRouteCacheIsReadAtTheNextStart) {
	const std::string home = CompletedArenaHome();
	const std::vector<std::string> args = {"+set", "net_enabled", "0", "+set", "vm_game", std::to_string(GetParam()),
	                                       "+set", "sample_bots", "1", "+map", "arena"};
	const std::regex route("Game: bot 1 route to area [0-9]+ time [0-9]+ first [0-9]+\n");
	const ProgramResult first = lftest::RunProgram(
	    "Lumenforge.server.x64", args, {"XDG_DATA_HOME=" + home}, "", 60,
	    {{"Game: bot 1 route to area ", "set bot_saveRoutingCache 1\n"}, {"route cache written to ", "quit\n"}});
	ASSERT_FALSE(first.timedOut) << first.output;
	EXPECT_TRUE(Has(first, "\nroute cache written to maps/arena.rcd\nwritten ")) << first.output;
	const std::string file = home + "/Lumenforge/base/maps/arena.rcd";
	ASSERT_TRUE(std::filesystem::exists(file)) << first.output;
	EXPECT_GT(std::filesystem::file_size(file), 32u);
	std::smatch m1, m2;
	ASSERT_TRUE(std::regex_search(first.output, m1, route)) << first.output;

	const ProgramResult next = lftest::RunProgram("Lumenforge.server.x64", args, {"XDG_DATA_HOME=" + home}, "", 60,
	                                              {{"Game: bot 1 route to area ", "quit\n"}});
	ASSERT_FALSE(next.timedOut) << next.output;
	ASSERT_TRUE(std::regex_search(next.output, m2, route)) << next.output;
	EXPECT_EQ(m1.str(), m2.str());
	EXPECT_FALSE(Has(next, "route cache dump")) << next.output;
	EXPECT_FALSE(Has(next, "arena.rcd")) << next.output;

	const ProgramResult nav = lftest::RunProgram("navquery", {"--home", home + "/Lumenforge", LF_SAMPLE_GEN "/arena.bsp"},
	                                             {}, "complete\ncaches\n", 60);
	ASSERT_EQ(nav.exitCode, 0) << nav.output;
	EXPECT_FALSE(Has(nav, "AAS initialized.\n1\narea 0 portal 0")) << nav.output;
	EXPECT_TRUE(std::regex_search(nav.output, std::regex("AAS initialized.\n1\narea [1-9][0-9]* portal [1-9]")))
	    << nav.output;
}

TEST_P(BotRun, BotEnableZeroLeavesTheLibraryAlone) {
	const ProgramResult r = lftest::RunProgram(
	    "Lumenforge.server.x64",
	    {"+set", "net_enabled", "0", "+set", "vm_game", std::to_string(GetParam()), "+set", "sample_bots", "1", "+set",
	     "bot_enable", "0", "+map", "arena"},
	    {"XDG_DATA_HOME=" + lftest::MakeTempDir("bots-e2e")}, "", 60,
	    {{"Game: client 0 begins", "sample_print\nstatus\n"}, {" Bot1 bot ", "quit\n"}});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_TRUE(Has(r, "Game: bot library setup 0\n")) << r.output;
	EXPECT_FALSE(Has(r, "BotLib Initialization")) << r.output;
	EXPECT_FALSE(Has(r, "Game: bot library map")) << r.output;
	EXPECT_FALSE(Has(r, "Game: bot 1 ")) << r.output;  // entry 10 never ran
	EXPECT_FALSE(Has(r, "Game: bot library shutdown")) << r.output;
}

// The arena's first start on a fresh home computes its reachabilities over the first frames
// and writes the completed file there; the next start loads it and computes nothing. The
// areas along the rooms and through the doorway are joined by walks both ways.
TEST(BotNavigation, TheArenasFirstStartCompletesItsFileTheNextLoadsIt) {
	const std::string home = lftest::MakeTempDir("bots-e2e");
	const std::vector<std::string> args = {"+set", "net_enabled", "0", "+set", "sample_bots", "1", "+map", "arena"};
	const ProgramResult first = lftest::RunProgram("Lumenforge.server.x64", args, {"XDG_DATA_HOME=" + home}, "", 60,
	                                             {{"AAS initialized.\n", "quit\n"}});
	ASSERT_FALSE(first.timedOut) << first.output;
	EXPECT_EQ(first.exitCode, 0) << first.output;
	for (const char *text : {"loaded maps/arena.aas\n", "calculating reachability...\n",
	                         " 100.0%\nplease wait while storing reachability...\n", "calculating clusters...\n",
	                         // the doorway's two view-portal areas; one of them ends as the portal
	                         "     2 forced portal areas\n", "     2 portals created\n     3 clusters created\n"
	                         "cluster 1 has 6 reachability areas\ncluster 2 has 6 reachability areas\n"
	                         "    12 total reachability areas\n   252 AAS memory/CPU usage (the lower the better)\n",
	                         "writing maps/arena.aas\nmaps/arena.aas written successfully\nAAS initialized.\n"})
		EXPECT_TRUE(Has(first, text)) << text << "\n" << first.output;
	ASSERT_TRUE(std::filesystem::exists(home + "/Lumenforge/base/maps/arena.aas")) << first.output;

	const ProgramResult next  = lftest::RunProgram("Lumenforge.server.x64", args, {"XDG_DATA_HOME=" + home}, "", 60,
	                                             {{"AAS initialized.\n", "quit\n"}});
	ASSERT_FALSE(next.timedOut) << next.output;
	EXPECT_EQ(next.exitCode, 0) << next.output;
	EXPECT_TRUE(Has(next, "loaded maps/arena.aas\n")) << next.output;
	EXPECT_FALSE(Has(next, "calculating reachability")) << next.output;
	EXPECT_FALSE(Has(next, "calculating clusters")) << next.output;
	EXPECT_FALSE(Has(next, "writing maps/arena.aas")) << next.output;

	// Three lines of points: along both rooms through the doorway, and across each room.
	std::vector<std::vector<float>> lines;
	for (int x = 16; x <= 512; x += 8)
		lines.push_back({(float)x, 128, 40});
	const size_t across = lines.size();
	for (int x : {128, 400})
		for (int y = 16; y <= 240; y += 8)
			lines.push_back({(float)x, (float)y, 40});
	std::string queries;
	for (const std::vector<float> &p : lines)
		queries += "area " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
	const std::vector<std::string> navArgs = {"--home", home + "/Lumenforge", LF_SAMPLE_GEN "/arena.bsp"};
	const ProgramResult areas = lftest::RunProgram("navquery", navArgs, {}, queries, 60);
	ASSERT_EQ(areas.exitCode, 0) << areas.output;
	std::vector<int> at;
	std::istringstream in(areas.output.substr(areas.output.find("load 0\n") + 7));
	for (size_t i = 0; i < lines.size(); i++) {
		int a = 0;
		in >> a;
		at.push_back(a);
	}
	// Each step between two areas on a line: a walk both ways.
	std::vector<std::pair<int, int>> steps;
	for (size_t i = 1; i < at.size(); i++)
		if (i != across && i != across + (lines.size() - across) / 2 && at[i] != at[i - 1])
			steps.push_back({at[i - 1], at[i]});
	ASSERT_GE(steps.size(), 4u) << areas.output;
	std::string reachQueries;
	for (const auto &s : steps)
		reachQueries += "reach " + std::to_string(s.first) + "\nreach " + std::to_string(s.second) + "\n";
	const ProgramResult reach = lftest::RunProgram("navquery", navArgs, {}, reachQueries, 60);
	ASSERT_EQ(reach.exitCode, 0) << reach.output;
	std::istringstream rin(reach.output.substr(reach.output.find("load 0\n") + 7));
	for (const auto &s : steps) {
		std::string from, to;
		std::getline(rin, from);
		std::getline(rin, to);
		EXPECT_NE(from.find("| dest " + std::to_string(s.second) + " type 2 "), std::string::npos)
		    << s.first << " -> " << s.second << ": " << from;
		EXPECT_NE(to.find("| dest " + std::to_string(s.first) + " type 2 "), std::string::npos)
		    << s.second << " -> " << s.first << ": " << to;
	}
}

INSTANTIATE_TEST_SUITE_P(VmModes, BotRun, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int> &info) { return "vm_game" + std::to_string(info.param); });

}  // namespace
