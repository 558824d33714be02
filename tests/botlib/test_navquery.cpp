// The navquery host, run as a program on a tool-made map and navigation file: the library's
// messages and the load's code, the counts, the entity keys, a write, a frame, a file of
// another map refused, and malformed queries answered without stopping.
#include <gtest/gtest.h>

#include <string>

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
	EXPECT_EQ(r.output,
	          "------- BotLib Initialization -------\n"
	          "------------ Map Loading ------------\n"
	          "trying to load maps/rooms.aas\n"
	          "loaded maps/rooms.aas\n"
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
