// The navquery host, run as a program on a tool-made map and navigation file: the library's
// messages and the load's code, the counts, the entity keys, a write, a frame, a file of
// another map refused, and malformed queries answered without stopping; the completion of a
// world without reachabilities and the listing of an area's ways.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "nav_fixture.h"
#include "program_runner.h"

namespace {

TEST(NavQuery, LoadsAndAnswers) {
	const std::string dir = lftest::MakeTempDir("navquery");
	navtest::MakeNav(dir, "rooms", navtest::kClustered);
	const std::string bsp = dir + "/maps/rooms.bsp";
	const std::string checksum = navtest::MapChecksum(bsp);
	const lftest::ProgramResult r = lftest::RunProgram(
	    "navquery", {"--set", "forcewrite", "1", bsp}, {},
	    "info\nentity 1 message\nentity 2 origin\nentity 2 nokey\nentity 5 classname\nentity x y\n"
	    "frame 0.5\ninfo\nwrite maps/copy.aas\nfrobnicate\n",
	    60);
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	// The counts are the file's: its lump lengths over the record sizes.
	const std::string file = lftest::ReadFile(dir + "/maps/rooms.aas");
	const char *names[] = {"bounding_boxes", "vertexes", "planes", "edges", "edge_index", "faces", "face_index",
	                       "areas", "area_settings", "reachabilities", "nodes", "portals", "portal_index", "clusters"};
	const int sizes[] = {32, 12, 20, 8, 4, 24, 4, 48, 28, 44, 12, 20, 4, 16};
	std::string info = " checksum " + checksum;
	for (int lump = 0; lump < 14; lump++)
		info += std::string(" ") + names[lump] + " " +
		        std::to_string(navtest::LumpBytes(file, lump).size() / (size_t)sizes[lump]);
	info += "\n";
	// The chat files are not in this base: chat runs on without them. The host's item
	// configuration has no kind of the map's item.
	EXPECT_EQ(r.output,
	          "------- BotLib Initialization -------\n"
	          "loaded weapons.c\n"
	          "loaded items.c\n"
	          "Error: counldn't load syn.c\n"
	          "Error: counldn't load rnd.c\n"
	          "Error: counldn't load match.c\n"
	          "Error: counldn't load rchat.c\n"
	          "------------ Map Loading ------------\n"
	          "trying to load maps/rooms.aas\n"
	          "loaded maps/rooms.aas\n"
	          "found 0 level items\n"
	          "-------------------------------------\n"
	          "load 0\n"
	          "loaded 1 initialized 0 version 4" + info +
	          "1 two rooms\n"
	          "1 64 64 40\n"
	          "0\n"
	          "bsp entity out of range\n"
	          "0\n"
	          "error bad integer 'x'\n"
	          "writing maps/rooms.aas\n"
	          "maps/rooms.aas written successfully\n"
	          "AAS initialized.\n"
	          "0\n"
	          "loaded 1 initialized 1 version 5" + info +
	          "writing maps/copy.aas\n"
	          "1\n"
	          "error unknown query 'frobnicate'\n"
	          "AAS shutdown.\n");
}

// A world without reachabilities: complete computes them over frames and writes the file
// into the home path given; reach lists an area's ways (none before); a write holds them.
TEST(NavQuery, CompletesAndListsReachabilities) {
	const std::string dir = lftest::MakeTempDir("navquery");
	const std::vector<navtest::ToolArea> areas =
	    navtest::ParseListing(navtest::MakeNav(dir, "rooms", navtest::kTwoRooms, {"--list"}));
	const int from = navtest::AreaAt(areas, 64, 64, 40), to = navtest::AreaAt(areas, 64, 128, 40);
	const std::string home = dir + "/home", reach = "reach " + std::to_string(from) + "\n";
	const lftest::ProgramResult r = lftest::RunProgram(
	    "navquery", {"--home", home, "--set", "forcewrite", "1", dir + "/maps/rooms.bsp"}, {},
	    reach + "complete\n" + reach + "reach " + std::to_string(areas.size() + 1) + "\nwrite maps/copy.aas\n", 60);
	ASSERT_EQ(r.exitCode, 0) << r.output;
	const size_t at = r.output.find("load 0\n0\ncalculating reachability...\n");
	ASSERT_NE(at, std::string::npos) << r.output;
	// One frame per area, one for the final step, one that completes the world.
	const std::string done = "maps/rooms.aas written successfully\nAAS initialized.\n" +
	                         std::to_string(areas.size() + 2) + "\n";
	const size_t end = r.output.find(done, at);
	ASSERT_NE(end, std::string::npos) << r.output;
	std::string rest = r.output.substr(end + done.size());
	// The walk across the floor edge at y 96 into the next area.
	char line[512];
	int count = 0, dest = 0, type = 0, time = 0, face = -1, edge = 0;
	float v[6];
	ASSERT_EQ(sscanf(rest.c_str(), "%d |%511[^\n]", &count, line), 2) << rest;
	const std::string ways = line;
	const size_t walk = ways.find("dest " + std::to_string(to) + " ");
	ASSERT_NE(walk, std::string::npos) << rest;
	ASSERT_EQ(sscanf(ways.c_str() + walk, "dest %d type %d time %d start %f %f %f end %f %f %f face %d edge %d", &dest,
	                 &type, &time, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &face, &edge),
	          11)
	    << rest;
	EXPECT_EQ(type, 2);
	EXPECT_EQ(time, 1);
	EXPECT_NEAR(v[1], 96.1f, 1e-3);
	EXPECT_NEAR(v[4], 101, 1e-3);
	EXPECT_EQ(face, 0);
	EXPECT_NE(edge, 0);
	rest = rest.substr(rest.find('\n') + 1);
	EXPECT_EQ(rest, "error area " + std::to_string(areas.size() + 1) + " out of range\nwriting maps/copy.aas\n1\n"
	                "AAS shutdown.\n");
	// The written file holds the computed reachabilities, as the completed one does (past
	// their headers, which version 5 scrambles).
	const std::string completed = lftest::ReadFile(home + "/base/maps/rooms.aas");
	EXPECT_GT(completed.size(), lftest::ReadFile(dir + "/maps/rooms.aas").size());
	EXPECT_EQ(lftest::ReadFile(home + "/base/maps/copy.aas").substr(124), completed.substr(124));
}

// The route queries on the crouch doorway's rooms, completed first.
TEST(NavQuery, AnswersRouteQueries) {
	const std::string dir = lftest::MakeTempDir("navquery");
	navtest::MakeNav(dir, "door", navtest::kCrouchDoor);
	const lftest::ProgramResult r = lftest::RunProgram(
	    "navquery", {"--home", dir + "/home", dir + "/maps/door.bsp"}, {},
	    "complete\narea 64 64 30\narea 400 200 30\narea 264 128 30\n", 60);
	ASSERT_EQ(r.exitCode, 0) << r.output;
	std::smatch m;
	ASSERT_TRUE(std::regex_search(r.output, m, std::regex("AAS initialized.\n[0-9]+\n([0-9]+)\n([0-9]+)\n([0-9]+)\n")))
	    << r.output;
	const std::string west = m[1], east = m[2], door = m[3], flags = " 0x11C0FBE";
	const std::string queries = "complete\nroute " + west + " 64 64 30 " + east + flags + "\npredictroute " + west +
	                            " 64 64 30 " + east + flags + " 0 0 8 0 0 " + door + "\ncaches\nenable " + door +
	                            " 0\ncaches\nroute " + west + " 64 64 30 " + east + flags + "\nenable " + door +
	                            " 1\nrandomgoal " + west + " 64 64 30\nhide " + west + " 64 64 30 0 200 200 30" + flags +
	                            "\naltgoals " + west + " " + east + flags + " 4 2\nroute 1 2\naltgoals 1 2 3 65 1\n";
	const lftest::ProgramResult q =
	    lftest::RunProgram("navquery", {"--home", dir + "/home", dir + "/maps/door.bsp"}, {}, queries, 60);
	ASSERT_EQ(q.exitCode, 0) << q.output;
	const std::regex want(
	    "AAS initialized.\n1\n"
	    "time ([1-9][0-9]*) reach [1-9][0-9]* dest [1-9][0-9]*\n"
	    "1 stop 8 area " + door + " contents [0-9]+ travelflags [0-9]+ time [0-9]+ end [-0-9. ]+\n"
	    "area [1-9][0-9]* portal [1-9][0-9]* bytes [1-9][0-9]*\n"
	    "1\n"
	    "area 0 portal 0 bytes 0\n"
	    "time 0 reach 0 dest 0\n"
	    "0\n"
	    "1 area [1-9][0-9]* goal [-0-9. ]+ time [1-9][0-9]*\n"
	    "[1-9][0-9]*\n"
	    "1 \\| area " + door + " origin 264 128 [0-9.]+ start [1-9][0-9]* goal [1-9][0-9]* extra [0-9]+\n"
	    "error route takes 6 fields, got 2\n"
	    "error area 1 or maximum 65 out of range\n"
	    "AAS shutdown.\n");
	EXPECT_TRUE(std::regex_search(q.output, want)) << q.output;
}

TEST(NavQuery, RefusesAnotherMapsFile) {
	const std::string dir = lftest::MakeTempDir("navquery");
	navtest::MakeNav(dir, "rooms", navtest::kTwoRooms);
	const lftest::ProgramResult r =
	    lftest::RunProgram("navquery", {"--set", "sv_mapChecksum", "5", dir + "/maps/rooms.bsp"}, {}, "info\n", 60);
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_NE(r.output.find("trying to load maps/rooms.aas\nFatal: aas file maps/rooms.aas is out of date\nload 6\n"
	                        "loaded 0 initialized 0 version 0 checksum 5 bounding_boxes 0 "),
	          std::string::npos)
	    << r.output;
	EXPECT_EQ(lftest::RunProgram("navquery", {dir + "/maps/none.bsp"}, {}, "", 60).exitCode, 2);
	EXPECT_EQ(lftest::RunProgram("navquery", {}, {}, "", 60).exitCode, 1);
}

}  // namespace
