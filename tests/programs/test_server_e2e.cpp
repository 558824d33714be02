// The dedicated server on the sample game and map, driven through its console: the spawn,
// game frames, the operator commands, in-place restarts (at once and after a warm-up), a
// refused client, a second map, devmap dropping bots, killServer and a new map after it;
// once for each way of running the module (native, interpreted, translated), all giving
// the same game output. Then the drop errors a start can end in, after each of which the
// server takes commands again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "program_runner.h"

namespace {

using lftest::ProgramResult;
using lftest::Response;

bool Has(const ProgramResult &r, const std::string &text) {
	return r.output.find(text) != std::string::npos;
}

size_t Count(const std::string &s, const std::string &what) {
	size_t n = 0;
	for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
		n++;
	return n;
}

// The game's own lines, with the map times (which follow the real clock) blanked.
std::vector<std::string> GameLines(const std::string &out) {
	std::vector<std::string> lines;
	std::istringstream in(out);
	const std::regex times("(init at|time|marker at) [0-9]+");
	for (std::string line; std::getline(in, line);)
		if (line.rfind("Game: ", 0) == 0)
			lines.push_back(std::regex_replace(line, times, "$1 T"));
	return lines;
}

std::string Run(const std::string &cmd) {
	EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
	return cmd;
}

std::string Quote(const std::string &s) {
	return "'" + s + "'";
}

// A home path whose game folder holds a second map: the arena with its spawn point moved;
// and the arena's completed navigation file, so that no run spends its first frames (and
// prints) computing it.
std::string HomeWithSecondMap() {
	const std::string home = lftest::MakeTempDir("server-e2e");
	lftest::CompleteNavigation(home, LF_SAMPLE_GEN "/arena.bsp");
	const std::string game = home + "/Lumenforge/base";
	std::string desc = lftest::ReadFile(std::string(LF_SOURCE_DIR) + "/sample/maps/arena.map");
	const size_t at = desc.find("origin \"64 64 32\"");
	EXPECT_NE(at, std::string::npos);
	desc.replace(at, 17, "origin \"200 40 32\"");
	lftest::WriteFile(home + "/second.map", desc);
	Run("mkdir -p " + Quote(game + "/maps") + " && python3 " + Quote(std::string(LF_SOURCE_DIR) + "/tools/make_map.py") +
	    " " + Quote(game + "/maps/second.bsp") + " " + Quote(home + "/second.map"));
	return home;
}

class ServerRun : public ::testing::TestWithParam<int> {};

TEST_P(ServerRun, SampleGameThroughTheOperatorCommands) {
	const std::string home = HomeWithSecondMap();
	const std::vector<Response> steps = {
	    {"Game: door open, areas connected 1\n",
	     "sample_status\naddbot Ann\nbotwalk 0\nbotwalk 0\nserverInfo\nsystemInfo\nlistSectors\n"},
	    // A frame has measured the bot's ping by now.
	    {"sector 63: ", "status\nmap_restart 0\n"},
	    // After the restart at once: a warm-up restart, which a second request does not
	    // hasten, with the bot's name now refused by the game.
	    {"Game: shutdown, restart 1\n", "set g_refuseName Ann\nmap_restart 5\nmap_restart 0\n"},
	    {"dropped client 0 - denied!\n", "map nothere\nmap second\n"},
	    {"Server: second\n",
	     "addbot Cid\nmap arena\nstatus\ndevmap arena\nstatus\nkillServer\nstatus\nmap arena\nsample_status\nquit\n"},
	};
	const ProgramResult r = lftest::RunProgram(
	    "Lumenforge.server.x64",
	    {"+set", "net_enabled", "0", "+set", "vm_game", std::to_string(GetParam()), "+set", "sample_roam", "0", "+map",
	     "arena"},
	    {"XDG_DATA_HOME=" + home}, "", 90, steps);
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	const std::string &out = r.output;

	// The spawn's steps, in order.
	const size_t init = out.find("------ Server Initialization ------\nServer: arena\n");
	ASSERT_NE(init, std::string::npos) << out;
	EXPECT_LT(init, out.find("Game: init at 8, restart 0\n")) << out;
	EXPECT_LT(out.find("Game: door open"), out.find("-----------------------------------\n", init)) << out;

	// Three settle frames and one more make 408 before any frame of the run.
	EXPECT_TRUE(std::regex_search(out, std::regex("Game: time (408|4[1-9][0-9]|[5-9][0-9][0-9]|[0-9]{4,}), marker at"))) << out;
	// The bot walks into the room's east wall (x 256) with its 15-unit box.
	EXPECT_TRUE(Has(r, "Game: client 0 at 164 64 32\nGame: client 0 at 240 64 32\n")) << out;
	EXPECT_TRUE(Has(r, "map: arena\ncl score ping name address rate\n-- ----- ---- ---- ------- -----\n"
	                   " 0     0    0 Ann  bot         0\n\n"))
	    << out;
	EXPECT_TRUE(Has(r, "Server info settings:\n")) << out;
	EXPECT_TRUE(std::regex_search(out, std::regex("\nmapname +arena\n"))) << out;
	EXPECT_TRUE(std::regex_search(out, std::regex("\nsv_hostname +Lumenforge sample server\n"))) << out;
	EXPECT_TRUE(Has(r, "System info settings:\n")) << out;
	EXPECT_TRUE(std::regex_search(out, std::regex("\nsv_serverID +[0-9]+\n"))) << out;
	EXPECT_TRUE(std::regex_search(out, std::regex("\nsv_referencedPakNames +base/pak0\n"))) << out;
	// Every one of the 64 nodes is listed; the marker, the door and the bot are linked.
	EXPECT_EQ(Count(out, "\nsector "), 64u) << out;
	EXPECT_TRUE(Has(r, "sector 63: 0 entities\n")) << out;
	EXPECT_TRUE(std::regex_search(out, std::regex("sector [0-9]+: [1-9]"))) << out;

	// The delayed restart ran once, from the frame, and the refused bot was dropped.
	EXPECT_EQ(Count(out, "Game: shutdown, restart 1\n"), 2u) << out;
	EXPECT_TRUE(Has(r, "SV_MapRestart_f(0): dropped client 0 - denied!\n")) << out;
	EXPECT_TRUE(Has(r, "Can't find map maps/nothere.bsp\n")) << out;
	EXPECT_TRUE(Has(r, "Game: spawn point 200 40 32\n")) << out;

	// map keeps the bot and connects it again; devmap drops it.
	const size_t devmap = out.find("Server: arena\n", out.find("Server: second\n"));
	ASSERT_NE(devmap, std::string::npos) << out;
	EXPECT_NE(out.find(" Cid  bot         0\n", devmap), std::string::npos) << out;
	EXPECT_NE(out.find("Game: client 0 disconnects\n", devmap), std::string::npos) << out;
	const size_t kill = out.find("----- Server Shutdown (killServer) -----\n");
	ASSERT_NE(kill, std::string::npos) << out;
	EXPECT_NE(out.find("Server is not running.\n", kill), std::string::npos) << out;
	EXPECT_NE(out.find("------ Server Initialization ------\nServer: arena\n", kill), std::string::npos) << out;

	// The same game whichever way it runs.
	const std::vector<std::string> expected = {
	    "Game: init at T, restart 0", "Game: spawn point 64 64 32", "Game: areas connected 0",
	    "Game: door open, areas connected 1", "Game: time T, marker at T", "Game: client 0 connects, bot 1",
	    "Game: client 0 begins at 64 64 32", "Game: client 0 at 164 64 32", "Game: client 0 at 240 64 32",
	    // map_restart 0: the bot connects and begins again
	    "Game: shutdown, restart 1", "Game: init at T, restart 1", "Game: spawn point 64 64 32",
	    "Game: areas connected 1", "Game: door open, areas connected 1", "Game: client 0 connects, bot 1",
	    "Game: client 0 begins at 64 64 32",
	    // the warm-up restart refuses Ann
	    "Game: shutdown, restart 1", "Game: init at T, restart 1", "Game: spawn point 64 64 32",
	    "Game: areas connected 1", "Game: door open, areas connected 1", "Game: client 0 disconnects",
	    // map second
	    "Game: shutdown, restart 0", "Game: init at T, restart 0", "Game: spawn point 200 40 32",
	    "Game: areas connected 0", "Game: door open, areas connected 1", "Game: client 0 connects, bot 1",
	    "Game: client 0 begins at 200 40 32",
	    // map arena keeps Cid
	    "Game: shutdown, restart 0", "Game: init at T, restart 0", "Game: spawn point 64 64 32",
	    "Game: areas connected 0", "Game: door open, areas connected 1", "Game: client 0 connects, bot 1",
	    "Game: client 0 begins at 64 64 32",
	    // devmap arena drops it
	    "Game: shutdown, restart 0", "Game: init at T, restart 0", "Game: spawn point 64 64 32",
	    "Game: areas connected 0", "Game: door open, areas connected 1", "Game: client 0 disconnects",
	    // killServer, then map arena again
	    "Game: shutdown, restart 0", "Game: init at T, restart 0", "Game: spawn point 64 64 32",
	    "Game: areas connected 0", "Game: door open, areas connected 1", "Game: time T, marker at T",
	    "Game: shutdown, restart 0",
	};
	EXPECT_EQ(GameLines(out), expected) << out;
}

INSTANTIATE_TEST_SUITE_P(VmModes, ServerRun, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int> &info) { return "vm_game" + std::to_string(info.param); });

}  // namespace

namespace {

// Lowering sv_maxClients below the highest slot in use keeps that slot: the array moves
// with the slots in use and the count is raised back. Then the client commands' refusals.
TEST(ServerSlots, FewerSlotsKeepTheOnesInUseAndKickRefusals) {
	const std::string home = lftest::MakeTempDir("server-e2e");
	const ProgramResult r = lftest::RunProgram(
	    "Lumenforge.server.x64", {"+set", "net_enabled", "0", "+set", "vm_game", "0", "+map", "arena"},
	    {"XDG_DATA_HOME=" + home}, "", 60,
	    {{"Game: door open", "addbot A\naddbot B\naddbot C\nkickNum 2\nset sv_maxClients 1\nmap arena\n"},
	     {"Game: client 1 begins", "sv_maxClients\nstatus\nkickNum 1x\nkickNum 70\ndumpUser C\nkick all\nstatus\nquit\n"}});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	const std::string &out = r.output;
	EXPECT_TRUE(Has(r, "sv_maxClients is \"2\"")) << out;
	EXPECT_TRUE(Has(r, " 0     0    0 A    bot         0\n 1     0    0 B    bot         0\n\n")) << out;
	EXPECT_TRUE(Has(r, "Bad slot number: 1x\nBad client slot: 70\nPlayer C is not on the server\n")) << out;
	EXPECT_TRUE(Has(r, "Player all is not on the server\nbroadcast: print \"A was kicked\\n\"\n")) << out;
	EXPECT_TRUE(Has(r, "-- ----- ---- ---- ------- -----\n\n")) << out;  // nobody left
}

}  // namespace

namespace {

// The sample game reads its bots' server commands every frame, so a bot never times out:
// with the shortest time-out (4 s), a bot is still there after a 5-second warm-up restart.
TEST(ServerSlots, PolledBotsDoNotTimeOut) {
	for (const char *mode : {"0", "1"}) {
		SCOPED_TRACE(mode);
		const ProgramResult r = lftest::RunProgram(
		    "Lumenforge.server.x64", {"+set", "net_enabled", "0", "+set", "vm_game", mode, "+map", "arena"},
		    {"XDG_DATA_HOME=" + lftest::MakeTempDir("server-e2e")}, "", 60,
		    {{"Game: door open", "set sv_timeout 4\naddbot Ann\nmap_restart 5\n"},
		     {"Game: shutdown, restart 1", "status\nquit\n"}});
		ASSERT_FALSE(r.timedOut) << r.output;
		EXPECT_EQ(r.output.find("timed out"), std::string::npos) << r.output;
		EXPECT_NE(r.output.find(" Ann  bot "), std::string::npos) << r.output;
	}
}

}  // namespace
