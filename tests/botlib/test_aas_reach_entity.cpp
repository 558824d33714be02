// The reachabilities of map entities (teleporters, jump pads, elevators, bobbing platforms),
// of weapon jumps and of the grapple, asked through the navquery host: each tool world is
// completed with `complete`, and each case names a point in the area a way leaves and one in
// the area it leads to, with the travel type, time and the face and edge fields the builders
// give with the default settings. Worked out by hand: a player's origin stands 24 above a
// floor; a pad's push comes from its target's height h over the pad's centre (time
// sqrt(2h / 800), upward speed time * 800, horizontal speed distance / time * 1.1); an
// elevator takes rs_startelevator 50 + height * 100 / speed, its face the model number,
// its edge the height; a bobbing platform's edge packs the start and end of its swing along
// its axis (start << 16 | end & 0xffff), its face spawnflags << 16 | model; a grapple takes
// rs_startgrapple 500 + its length / 4. A second table holds maps with broken entities: each
// prints its message and only that entity is skipped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "nav_fixture.h"
#include "program_runner.h"

namespace {

// The walls, floor and ceiling of a room from (0, 0, 0) to (x, y, z); the walls and ceiling
// carry the surface flags (4: sky).
std::string Room(int x, int y, int z, int surface = 0) {
	char text[640];
	const std::string s = surface ? " surface=" + std::to_string(surface) : "";
	snprintf(text, sizeof(text),
	         "brush -16 -16 -16 %d %d 0\nbrush -16 -16 %d %d %d %d%s\nbrush -16 -16 0 0 %d %d%s\n"
	         "brush %d -16 0 %d %d %d%s\nbrush 0 -16 0 %d 0 %d%s\nbrush 0 %d 0 %d %d %d%s\n",
	         x + 16, y + 16, z, x + 16, y + 16, z + 16, s.c_str(), y + 16, z, s.c_str(), x, x + 16, y + 16, z, s.c_str(),
	         x, z, s.c_str(), y, x, y + 16, z, s.c_str());
	return text;
}

// Two teleporters and a trigger_multiple aiming through a target_teleporter: one
// destination 76 above the floor, one inside a pad's jump-pad area.
const std::string kTeleporters = Room(1024, 512, 600) +
                                 "entity classname info_player_start origin \"64 256 40\"\n"
                                 "teleporter 32 32 0 96 96 64 dest1\n"
                                 "destination dest1 800 128 100\n"
                                 "teleporter 32 400 0 96 464 64 dest2\n"
                                 "jumppad 600 400 0 664 464 64 padtarget\n"
                                 "target padtarget 632 432 400\n"
                                 "destination dest2 632 432 60\n"
                                 "teleporter 200 32 0 264 96 64 relay classname trigger_multiple\n"
                                 "entity classname target_teleporter targetname relay target dest1\n";
// Three pads: one pushing along x (its target 168 above and 504 away), one straight up (218)
// beside a platform 80 high, one whose target lies below it.
const std::string kJumpPads = Room(1536, 1024, 600) +
                              "brush 0 256 0 1536 272 600\n"
                              "entity classname info_player_start origin \"700 128 40\"\n"
                              "item item_health 900 900 40\n"
                              "jumppad 64 64 0 128 128 64 t1\ntarget t1 600 96 200\n"
                              "jumppad 400 600 0 464 664 64 t2\ntarget t2 432 632 250\n"
                              "brush 480 590 0 780 690 80\n"
                              "jumppad 64 800 0 128 864 64 t3\ntarget t3 96 832 10\n";
// Two plats at the foot of two ledges 128 high: the first 136 tall as a model (the map
// writer's bounds are the brush's grown by 1) without keys, the second with height 100, lip
// 16 and speed 400.
const std::string kPlats = Room(1024, 512, 400) +
                           "brush 0 256 0 1024 272 400\nbrush 512 0 0 1024 256 128\nbrush 512 272 0 1024 512 128\n"
                           "entity classname info_player_start origin \"100 128 40\"\n"
                           "item item_health 100 400 40\nitem item_health 800 128 168\nitem item_health 800 400 168\n"
                           "plat 384 96 0 512 160 134\n"
                           "plat 384 352 0 512 416 136 height 100 lip 16 speed 400\n";
// A platform swinging 96 up and down beside a ledge 192 high (a pillar in the corner cuts
// the floor beside it).
const std::string kBobbingZ = Room(1024, 256, 400) +
                              "brush 600 0 0 1024 256 192\nbrush 380 0 0 400 16 400\n"
                              "entity classname info_player_start origin \"100 128 40\"\n"
                              "item item_health 900 128 232\n"
                              "bobbing 420 64 64 560 192 96 height 96\n";
// A platform 160 high with an armour on it; a rail gun hanging in the air (spawnflags 1) and
// a large health elsewhere; a plain health marks nothing.
const std::string kRocketJump = Room(1024, 512, 800) +
                                "brush 0 256 0 1024 272 800\nbrush 512 0 0 768 256 160\n"
                                "entity classname info_player_start origin \"100 128 40\"\n"
                                "item item_armor_body 640 128 200\n"
                                "item weapon_railgun 640 200 400 spawnflags 1\n"
                                "item item_health_large 100 400 40\nitem item_health 900 128 40\n";
// A ledge 150 high at the far end of a long room: the grapple holds on the wall behind it.
std::string GrappleRoom(int surface) {
	return Room(1024, 256, 500, surface) + "brush 900 0 0 1024 256 150\n" +
	       "entity classname info_player_start origin \"100 128 40\"\nitem item_health 960 128 190\n";
}
const std::string kGrapple = GrappleRoom(0), kGrappleSky = GrappleRoom(4);

constexpr float N = NAN;
constexpr int kUnchecked = 0x7fffffff;

struct EntityCase {
	const char *name;
	float from[3], to[3];
	int type;  // negative: no way of this type from the first area into the second
	int time, face, edge;  // kUnchecked: not checked
	float endz;            // N: not checked
};

struct EntityWorld {
	const char *name;
	const std::string *description;
	std::vector<std::string> libvars;
	std::vector<std::string> prints;  // lines the computation prints
	std::vector<EntityCase> cases;
};

constexpr int U = kUnchecked;

const EntityWorld kWorlds[] = {
    {"teleporters", &kTeleporters, {}, {"trigger_teleport model = \"*1\"", "trigger_multiple model = \"*4\""}, {
        // The arrival falls from 100 to the floor (24 + 0.25).
        {"to_a_destination_above_the_floor", {64, 64, 40}, {800, 128, 40}, 10, 50, 0, 0, 24.25f},
        {"through_a_target_teleporter", {232, 64, 40}, {800, 128, 40}, 10, 50, 0, 0, 24.25f},
        {"into_a_jump_pad_area_ends_at_its_origin", {64, 432, 40}, {632, 432, 40}, 10, 50, 0, 0, 60},
    }},
    {"jump_pads", &kJumpPads, {}, {"found a trigger_push with velocity 855.457886 0.000000 518.459229",
                                   "trigger_push without time"}, {
        // Time 0.648 s: up 518, along x 504 / 0.648 * 1.1; it lands at x 1319.
        {"a_horizontal_push_lands_on_the_far_floor", {96, 96, 40}, {1300, 96, 40}, 18, 250, 518, 855, 24.2f},
        // Straight up for 0.738 s (590): steered onto the platform's top.
        {"a_push_straight_up_steered_onto_the_platform", {432, 632, 40}, {630, 645, 110}, 18, 300, 590, U, 104},
        {"and_no_way_without_steering_to_the_floor_beside", {432, 632, 40}, {1000, 900, 40}, -18, U, U, U, N},
        {"a_target_below_the_pad_gives_nothing", {96, 832, 40}, {300, 832, 40}, -18, U, U, U, N},
    }},
    {"plats", &kPlats, {}, {}, {
        {"without_keys_moves_128", {100, 128, 40}, {800, 128, 168}, 11, 114, 1, 128, N},
        {"height_100_lip_16_speed_400", {100, 400, 40}, {800, 400, 168}, 11, 75, 2, 100, N},
    }},
    {"bobbing_along_x", &navtest::kBobbingX, {}, {}, {
        {"from_the_start_end", {100, 128, 168}, {900, 128, 168}, 19, 300, 65537, (320 << 16) | 704, N},
        {"and_back_from_the_end", {900, 128, 168}, {100, 128, 168}, 19, 300, 65537, (704 << 16) | 320, N},
    }},
    {"bobbing_along_z", &kBobbingZ, {}, {}, {
        {"up_from_the_bottom_end", {390, 128, 40}, {900, 128, 232}, 19, 300, 1, (-16 * 65536) | 176, N},
        {"never_down", {900, 128, 232}, {390, 128, 40}, -19, U, U, U, N},
    }},
    {"rocket_jump", &kRocketJump, {}, {}, {
        {"onto_the_armours_platform", {100, 128, 40}, {640, 128, 200}, 12, 500, 0, 0, N},
        {"not_towards_an_area_without_the_flag", {100, 128, 40}, {900, 128, 40}, -12, U, U, U, N},
    }},
    // From (450, 128, 24.25) to the wall at (1023.875, 128, 321): 646 long.
    {"grapple", &kGrapple, {"grapplereach", "1"}, {}, {
        {"onto_the_ledge", {450, 128, 40}, {960, 128, 190}, 14, 661, U, 0, 321},
    }},
    {"grapple_off", &kGrapple, {}, {}, {
        {"only_when_asked_for", {450, 128, 40}, {960, 128, 190}, -14, U, U, U, N},
    }},
    {"grapple_sky", &kGrappleSky, {"grapplereach", "1"}, {}, {
        {"never_onto_the_sky", {450, 128, 40}, {960, 128, 190}, -14, U, U, U, N},
    }},
};

using Reach = navtest::NavReach;
using navtest::ParseReaches;

// The lines navquery printed for the world after the area queries of the points, then
// `complete` and `reach` for every area, and the areas of the points.
struct Completed {
	std::vector<std::string> lines;
	std::vector<std::string> reaches;  // by area number - 1
	std::string all;
};

Completed Complete(const std::string &description, const std::vector<std::vector<float>> &points,
                   const std::vector<std::string> &libvars, const std::string &more = "") {
	const std::string dir = lftest::MakeTempDir("entreach");
	const size_t numareas = navtest::ParseListing(navtest::MakeNav(dir, "w", description, {"--list"})).size();
	std::string queries;
	for (const std::vector<float> &p : points)
		queries += "area " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
	queries += "complete\n";
	for (size_t a = 1; a <= numareas; a++)
		queries += "reach " + std::to_string(a) + "\n";
	queries += more;
	Completed c;
	c.lines = navtest::NavQuery(dir + "/maps/w.bsp", queries, libvars);
	for (const std::string &l : c.lines)
		c.all += l + "\n";
	// The reach answers follow the line "AAS initialized." and the frame count.
	size_t at = 0;
	while (at < c.lines.size() && c.lines[at] != "AAS initialized.")
		at++;
	for (size_t a = 0; a < numareas && at + 2 + a < c.lines.size(); a++)
		c.reaches.push_back(c.lines[at + 2 + a]);
	return c;
}

void PrintTo(const EntityWorld &w, std::ostream *os) {
	*os << w.name;
}

class EntityReachability : public ::testing::TestWithParam<EntityWorld> {};

TEST_P(EntityReachability, BuildersGiveTheEntitiesWays) {
	const EntityWorld &w = GetParam();
	std::vector<std::vector<float>> points;
	for (const EntityCase &c : w.cases) {
		points.push_back({c.from[0], c.from[1], c.from[2]});
		points.push_back({c.to[0], c.to[1], c.to[2]});
	}
	const Completed done = Complete(*w.description, points, w.libvars);
	ASSERT_GE(done.lines.size(), points.size());
	for (const std::string &p : w.prints)
		EXPECT_NE(done.all.find(p + "\n"), std::string::npos) << "no line \"" << p << "\"\n" << done.all;
	for (size_t i = 0; i < w.cases.size(); i++) {
		const EntityCase &c = w.cases[i];
		const int from = atoi(done.lines[2 * i].c_str()), to = atoi(done.lines[2 * i + 1].c_str());
		ASSERT_TRUE(from > 0 && to > 0 && from != to && (size_t)from <= done.reaches.size())
		    << c.name << ": areas " << from << " and " << to;
		const int type = c.type < 0 ? -c.type : c.type;
		int found = 0;
		for (const Reach &r : ParseReaches(done.reaches[(size_t)from - 1])) {
			if (r.dest != to || (r.type & 0xffffff) != type)
				continue;
			found++;
			if (c.type < 0)
				continue;
			if (c.time != U)
				EXPECT_EQ(r.time, c.time) << c.name;
			if (c.face != U)
				EXPECT_NEAR(r.face, c.face, 1) << c.name;
			if (c.edge != U)
				EXPECT_NEAR(r.edge, c.edge, 1) << c.name;
			if (!std::isnan(c.endz))
				EXPECT_NEAR(r.end[2], c.endz, 0.1f) << c.name;
		}
		if (c.type > 0)
			EXPECT_EQ(found, 1) << c.name << ": ways " << from << " -> " << to << " of type " << type << "\n"
			                    << done.all;
		else
			EXPECT_EQ(found, 0) << c.name << ": a way " << from << " -> " << to << "\n" << done.all;
	}
}

INSTANTIATE_TEST_SUITE_P(Worlds, EntityReachability, ::testing::ValuesIn(kWorlds),
                         [](const ::testing::TestParamInfo<EntityWorld> &info) { return info.param.name; });

// The weapon-jump targets, marked at map load: the armour's area (which the hanging rail gun
// shares; it is not dropped, and still counts) and the large health's, not the plain
// health's; three items counted.
TEST(EntityReachability, WeaponJumpTargetsAreMarkedAtMapLoad) {
	const std::string dir = lftest::MakeTempDir("wjump");
	navtest::MakeNav(dir, "w", kRocketJump);
	const float points[3][3] = {{640, 128, 200}, {100, 400, 40}, {900, 128, 40}};
	std::string queries;
	for (const auto &p : points)
		queries += "area " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
	const lftest::ProgramResult first = lftest::RunProgram("navquery", {dir + "/maps/w.bsp"}, {}, queries, 120);
	ASSERT_EQ(first.exitCode, 0) << first.output;
	EXPECT_NE(first.output.find("\n3 weapon jump areas\n"), std::string::npos) << first.output;
	const std::vector<std::string> areas = navtest::NavQuery(dir + "/maps/w.bsp", queries);
	ASSERT_EQ(areas.size(), 3u);
	std::string infos;
	for (const std::string &a : areas)
		infos += "areainfo " + a + "\n";
	const std::vector<std::string> lines = navtest::NavQuery(dir + "/maps/w.bsp", infos);
	ASSERT_EQ(lines.size(), 3u);
	const bool expected[3] = {true, true, false};
	for (int i = 0; i < 3; i++) {
		int flags = 0;
		const size_t at = lines[(size_t)i].find(" flags ");
		ASSERT_NE(at, std::string::npos) << lines[(size_t)i];
		flags = atoi(lines[(size_t)i].c_str() + at + 7);
		EXPECT_EQ((flags & 0x2000) != 0, expected[i]) << lines[(size_t)i];
	}
}

// Which pad throws a player onto a box: the horizontal pad's flight passes (700, 96, 262)
// and lands by (1233, 96, 24); nothing flies through the far room.
TEST(EntityReachability, TheJumpPadThatReachesABox) {
	const Completed done = Complete(kJumpPads, {{96, 96, 40}}, {},
	                                "padarea 700 96 262 -15 -15 -24 15 15 32\n"
	                                "padarea 1233 96 24 -15 -15 -24 15 15 32\n"
	                                "padarea 700 400 262 -15 -15 -24 15 15 32\n");
	const int pad = atoi(done.lines[0].c_str());
	ASSERT_GT(pad, 0);
	std::vector<int> answers;
	for (const std::string &l : done.lines)
		if (l.find_first_not_of("0123456789") == std::string::npos)
			answers.push_back(atoi(l.c_str()));
	ASSERT_GE(answers.size(), 3u) << done.all;
	const std::vector<int> last(answers.end() - 3, answers.end());
	EXPECT_EQ(last, (std::vector<int>{pad, pad, 0})) << done.all;
}

// Broken entities print their messages and are skipped alone: the good teleporter of each
// world still leads to its destination.
struct BrokenCase {
	const char *name;
	std::string entities;
	std::vector<std::string> prints;
};

const BrokenCase kBroken[] = {
    {"movers_without_models", "entity classname func_plat\nentity classname func_bobbing\n",
     {"Error: func_plat without model", "Error: func_bobbing without model"}},
    {"movers_with_model_0", "entity classname func_plat model *0\nentity classname func_bobbing model *0\n",
     {"Error: func_plat with invalid model number", "Error: func_bobbing with invalid model number"}},
    {"triggers_without_targets", "teleporter 300 300 0 364 364 64 -\n"
                                 "teleporter 300 400 0 364 464 64 - classname trigger_multiple\n",
     {"Error: trigger_teleport at 0 0 0 without target", "Error: trigger_multiple at 0 0 0 without target"}},
    {"relay_without_target", "teleporter 300 300 0 364 364 64 relay classname trigger_multiple\n"
                             "entity classname target_teleporter targetname relay\n",
     {"Error: target_teleporter without target"}},
    {"destinations_missing_or_without_origin_or_in_solid",
     "teleporter 300 300 0 364 364 64 nowhere\nteleporter 300 400 0 364 464 64 noorigin\n"
     "entity classname misc_teleporter_dest targetname noorigin\n"
     "teleporter 600 300 0 664 364 64 insolid\ndestination insolid 500 8 40\n",
     {"Error: teleporter without misc_teleporter_dest (nowhere)",
      "Error: teleporter destination (noorigin) without origin", "Error: teleporter destination (insolid) in solid"}},
    {"a_destination_over_lava", "liquid 600 300 0 700 400 16 lava\n"
                                "teleporter 300 300 0 364 364 64 hot\ndestination hot 650 350 100\n",
     {"WARNING: teleported into slime or lava at dest hot"}},
    {"pads_without_target_or_jump_pad_area",
     "jumppad 600 300 0 664 364 64 missing\nentity classname trigger_push model *1 target dest1\n",
     {"trigger_push without target entity missing", "trigger_push not in any jump pad area"}},
};

void PrintTo(const BrokenCase &c, std::ostream *os) {
	*os << c.name;
}

class BrokenEntities : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenEntities, PrintTheirMessagesAndSkipOnlyThemselves) {
	const BrokenCase &c = GetParam();
	const std::string world = Room(1024, 512, 400) + "entity classname info_player_start origin \"64 256 40\"\n" +
	                          "teleporter 32 32 0 96 96 64 dest1\ndestination dest1 800 128 100\n" + c.entities;
	const Completed done = Complete(world, {{64, 64, 40}, {800, 128, 40}}, {});
	for (const std::string &p : c.prints)
		EXPECT_NE(done.all.find(p + "\n"), std::string::npos) << "no line \"" << p << "\"\n" << done.all;
	const int from = atoi(done.lines[0].c_str()), to = atoi(done.lines[1].c_str());
	ASSERT_TRUE(from > 0 && (size_t)from <= done.reaches.size()) << done.all;
	bool teleporter = false;
	for (const Reach &r : ParseReaches(done.reaches[(size_t)from - 1]))
		teleporter = teleporter || (r.dest == to && r.type == 10);
	EXPECT_TRUE(teleporter) << done.all;
}

INSTANTIATE_TEST_SUITE_P(Maps, BrokenEntities, ::testing::ValuesIn(kBroken),
                         [](const ::testing::TestParamInfo<BrokenCase> &info) { return info.param.name; });

}  // namespace
