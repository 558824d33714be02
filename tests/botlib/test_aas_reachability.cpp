// The reachability builders, asked through the navquery host (the library bound through the
// server's own imports, so that world contents come from the map): each tool world is
// completed with `complete`, and each case names a point in the area a way leaves and one in
// the area it leads to, and the travel type and time the builders' formulas give with the
// default settings (or none). Worked out by hand: a player's origin stands 24 above a floor,
// so a floor at z lies at z + 24 in the navigation space; a fall of h takes
// rs_startwalkoffledge 70 + h * 50 / 800, plus 300 when its fall delta (h * 1600 * 0.0001)
// passes 40 and 500 more (on a step or ledge edge) when it passes 60; a jump or run over a
// gap takes rs_startjump 300 + its length * 240 / 320; box traces stop 0.25 short of a floor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "nav_fixture.h"
#include "program_runner.h"

namespace {

// The walls, floor and ceiling of a room from (0, 0, 0) to (x, y, z).
std::string Room(int x, int y, int z) {
	char text[512];
	snprintf(text, sizeof(text),
	         "brush -16 -16 -16 %d %d 0\nbrush -16 -16 %d %d %d %d\nbrush -16 -16 0 0 %d %d\n"
	         "brush %d -16 0 %d %d %d\nbrush 0 -16 0 %d 0 %d\nbrush 0 %d 0 %d %d %d\n",
	         x + 16, y + 16, z, x + 16, y + 16, z + 16, y + 16, z, x, x + 16, y + 16, z, x, z, y, x, y + 16, z);
	return text;
}

const std::string kSpawn = "entity classname info_player_start origin \"64 128 40\"\n";

// A step 25 high (x 256..320) and a platform 100 high (x 512..576).
const std::string kBarrier =
    Room(768, 256, 256) + "brush 256 0 0 320 256 25\nbrush 512 0 0 576 256 100\n" + kSpawn;
// Three lanes along y, walled apart, each with a platform at its west end (x 0..256): 300
// high over the floor, 400 high over the floor, 400 high over a pool 64 deep.
const std::string kFalls = Room(1024, 768, 512) +
                           "brush 0 256 0 1024 272 512\nbrush 0 512 0 1024 528 512\n"
                           "brush 0 0 0 256 256 300\nbrush 0 272 0 256 512 400\nbrush 0 528 0 256 768 400\n"
                           "liquid 256 528 0 1024 768 64\n"
                           "entity classname info_player_start origin \"640 128 40\"\n"
                           "item item_health 640 384 40\nitem item_health 640 640 40\n";
// Two ladder brushes one above the other on the west wall (x 0..8, y 96..160), from BOTTOM to
// 160 and from 160 to 300.
std::string LadderWall(int bottom) {
	return Room(512, 256, 400) + "ladder 0 96 " + std::to_string(bottom) + " 8 160 160\nladder 0 96 160 8 160 300\n" +
	       "entity classname info_player_start origin \"300 128 40\"\n";
}
const std::string kLadder = LadderWall(72);
const std::string kLadderHigh = LadderWall(102);
// kGap with a thin beam over its wide trench (so that the floors on either side are areas of
// their own) and its narrow trench only 20 deep.
const std::string kGaps = R"(
brush -16 -16 -144 1040 272 -128
brush -16 -16 -16 300 272 0
brush 364 -16 -16 600 272 0
brush 600 -16 -36 636 272 -20
brush 636 -16 -16 1040 272 0
brush -16 -16 256 1040 272 272
brush -16 -16 -128 0 272 256
brush 1024 -16 -128 1040 272 256
brush 0 -16 -128 1024 0 256
brush 0 256 -128 1024 272 256
brush 330 -16 100 334 272 256
entity classname worldspawn
entity classname info_player_start origin "64 128 40"
)";

constexpr float N = NAN;

struct ReachCase {
	const char *name;
	float from[3], to[3];
	int type;  // 0: no reachability from the first area into the second
	int time;
	float startx;  // where the way starts along x (N: not checked)
};

struct ReachWorld {
	const char *name;
	const std::string *description;
	std::vector<std::string> libvars;
	std::vector<ReachCase> cases;
};

const std::string kTwoRooms = navtest::kTwoRooms, kSteps = navtest::kSteps, kGap = navtest::kGap;

const ReachWorld kWorlds[] = {
    {"two_rooms", &kTwoRooms, {}, {
        // The floor areas at y 15..96 and 96..145 share their edge along y = 96.
        {"walk_across_a_shared_floor_edge", {64, 64, 40}, {64, 128, 40}, 2, 1, N},
        {"walk_back", {64, 128, 40}, {64, 64, 40}, 2, 1, N},
        // The doorway's floor edge (y 111..145) lies on the room's (y 96..145) without being
        // the same edge: the step builder finds a step of height 0.
        {"walk_into_the_doorway_as_a_step_of_0", {128, 128, 40}, {248, 128, 40}, 2, 0, 241.1f},
    }},
    {"steps", &kSteps, {}, {
        // (The floor areas beside the steps end 15 above the floor's 24.)
        {"step_up_15", {128, 128, 30}, {288, 128, 60}, 2, 0, 241.1f},
        {"step_down_15", {288, 128, 60}, {128, 128, 30}, 2, 1, N},
        // Too high to step, jump or climb; off its top a fall of 40: 70 + 2.5.
        {"no_way_up_40", {420, 128, 30}, {544, 128, 80}, 0, 0, N},
        {"walk_off_40", {544, 128, 80}, {420, 128, 30}, 7, 72, 497},
    }},
    {"barrier", &kBarrier, {}, {
        {"barrier_jump_25", {128, 128, 40}, {288, 128, 70}, 4, 100, 241.1f},
        {"walk_off_25", {288, 128, 70}, {128, 128, 40}, 7, 71, 241},
        {"walk_off_100", {544, 128, 140}, {700, 128, 40}, 7, 76, 591},
        {"no_way_up_100", {700, 128, 40}, {544, 128, 140}, 0, 0, N},
    }},
    // A fall of exactly rs_maxfallheight is too far for the step builder and not for the
    // ledge builder of the final step, whose way starts 8 past the edge and falls 99.75.
    {"barrier_max_fall_100", &kBarrier, {"rs_maxfallheight", "100"}, {
        {"the_ledge_builders_walk_off_100", {544, 128, 140}, {700, 128, 40}, 7, 76, 599},
        {"walk_off_25_unchanged", {288, 128, 70}, {128, 128, 40}, 7, 71, 241},
    }},
    {"falls", &kFalls, {}, {
        // 300: 88.75 + 300 (fall delta 48); 400: 95 + 300 + 500 (64); into water no damage.
        {"walk_off_300", {128, 128, 340}, {640, 128, 40}, 7, 388, 271},
        {"walk_off_400", {128, 384, 440}, {640, 384, 40}, 7, 895, 271},
        {"walk_off_400_into_water", {128, 640, 440}, {640, 640, 40}, 7, 95, 271},
        {"no_way_up_300", {640, 128, 40}, {128, 128, 340}, 0, 0, N},
    }},
    {"pool", &navtest::kPool, {}, {
        // The surface at 10 lies 14 below the floor's 24: out of the water with a water jump.
        {"water_jump", {450, 128, 0}, {600, 128, 40}, 9, 400, 497},
        {"swim_down", {450, 128, 0}, {450, 128, -60}, 8, 1, 451},
        // The column's upper part, 5 x 5 x 18, holds less than 800 cubic units.
        {"swim_into_a_small_volume", {300, 60, -60}, {402.5f, 102.5f, -40}, 8, 201, 400},
        {"swim_out_of_it", {402.5f, 102.5f, -40}, {300, 60, -60}, 8, 1, 400},
    }},
    {"ladder_top", &navtest::kLadderTop, {}, {
        {"climb_onto_the_ledge", {300, 100, 100}, {300, 128, 300}, 6, 10, 151},
        {"walk_off_the_top_onto_the_ladder", {300, 128, 300}, {300, 100, 100}, 7, 10, N},
    }},
    {"ladder", &kLadder, {}, {
        // Two sections of the ladder's face beside it, one above the other, both ways.
        {"climb_up", {19, 200, 100}, {19, 200, 200}, 6, 10, 19},
        {"climb_down", {19, 200, 200}, {19, 200, 100}, 6, 10, 19},
        // The lowest ladder edge 64 up, the foot point 25.25: 69 - 25.25 is below 45.56.
        {"off_the_bottom", {19, 200, 100}, {19, 200, 30}, 6, 10, 19},
        {"jump_onto_the_bottom", {19, 200, 30}, {19, 200, 100}, 5, 10, 19},
    }},
    {"ladder_high", &kLadderHigh, {}, {
        // The lowest ladder edge 94 up: 99 - 25.25 is above 45.56.
        {"climb_up", {19, 200, 110}, {19, 200, 200}, 6, 10, 19},
        {"no_way_off_the_bottom", {19, 200, 110}, {19, 200, 30}, 0, 0, N},
        {"no_jump_onto_the_bottom", {19, 200, 30}, {19, 200, 110}, 0, 0, N},
    }},
    {"gap", &kGap, {}, {
        // Over the narrow trench (6 in the navigation space, 128 deep) the prediction of a run
        // at 400 lands on the far floor: 300 + 6 * 0.75.
        {"run_over_a_narrow_deep_trench", {100, 128, 40}, {800, 128, 40}, 7, 304, 615},
        {"and_back", {800, 128, 40}, {100, 128, 40}, 7, 304, 621},
        // The wide trench lies inside the first floor's area: its ledge into the trench's
        // bottom (8 past the edge, 127.75 down: 70 + 7.98).
        {"the_ledge_builders_walk_off_into_the_trench", {100, 128, 40}, {400, 128, -90}, 7, 77, 323},
    }},
    {"gaps", &kGaps, {}, {
        // The wide trench (34 in the navigation space): the predicted run falls into it.
        {"no_run_over_a_wide_trench", {100, 128, 40}, {450, 128, 40}, 0, 0, N},
        // The narrow trench's floor lies 20 below its edge: a floor near, not a gap.
        {"no_run_over_a_shallow_trench", {450, 128, 40}, {800, 128, 40}, 0, 0, N},
        {"the_ledge_builders_walk_off_into_the_wide_trench", {450, 128, 40}, {450, 128, -90}, 7, 77, 341},
    }},
};

using Reach = navtest::NavReach;
using navtest::ParseReaches;

void PrintTo(const ReachWorld &w, std::ostream *os) {
	*os << w.name;
}

class Reachability : public ::testing::TestWithParam<ReachWorld> {};

TEST_P(Reachability, BuildersGiveTheFormulasWays) {
	const ReachWorld &w = GetParam();
	const std::string dir = lftest::MakeTempDir("reach");
	const std::vector<navtest::ToolArea> areas =
	    navtest::ParseListing(navtest::MakeNav(dir, "w", *w.description, {"--list"}));
	std::string queries;
	for (const ReachCase &c : w.cases)
		queries += "area " + std::to_string(c.from[0]) + " " + std::to_string(c.from[1]) + " " +
		           std::to_string(c.from[2]) + "\narea " + std::to_string(c.to[0]) + " " + std::to_string(c.to[1]) +
		           " " + std::to_string(c.to[2]) + "\n";
	queries += "complete\n";
	for (size_t a = 1; a <= areas.size(); a++)
		queries += "reach " + std::to_string(a) + "\n";
	const std::vector<std::string> lines = navtest::NavQuery(dir + "/maps/w.bsp", queries, w.libvars);
	ASSERT_GE(lines.size(), 2 * w.cases.size() + areas.size());
	std::string all;
	for (const std::string &l : lines)
		all += l + "\n";
	// The reach answers are the last lines; the area answers the first.
	const size_t firstReach = lines.size() - areas.size();
	for (size_t i = 0; i < w.cases.size(); i++) {
		const ReachCase &c = w.cases[i];
		const int from = atoi(lines[2 * i].c_str()), to = atoi(lines[2 * i + 1].c_str());
		ASSERT_TRUE(from > 0 && to > 0 && from != to) << c.name << ": areas " << from << " and " << to;
		const std::vector<Reach> reaches = ParseReaches(lines[firstReach + (size_t)from - 1]);
		bool found = false;
		for (const Reach &r : reaches) {
			if (r.dest != to || (c.type && (r.type != c.type || r.time != c.time)))
				continue;
			if (!std::isnan(c.startx) && std::fabs(r.start[0] - c.startx) > 0.01f)
				continue;
			found = true;
		}
		if (c.type)
			EXPECT_TRUE(found) << c.name << ": no way " << from << " -> " << to << " of type " << c.type << " time "
			                   << c.time << "\n" << all;
		else
			EXPECT_FALSE(found) << c.name << ": a way " << from << " -> " << to << "\n" << all;
	}
}

INSTANTIATE_TEST_SUITE_P(Worlds, Reachability, ::testing::ValuesIn(kWorlds),
                         [](const ::testing::TestParamInfo<ReachWorld> &info) { return info.param.name; });

}  // namespace
