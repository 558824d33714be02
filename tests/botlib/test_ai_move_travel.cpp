// The travel and finish handlers, one table of cases on synthetic reachabilities in a small
// tool world (a ledge 64 high over a water pool and a lava pool), asked through the navquery
// host: each case gives the handler, the reachability, the bot's position, velocity, view
// and flags, and the actions, speed, result flags, weapon and jump record expected. Speeds
// above 400 read back as 400: the input record clamps them.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "nav_fixture.h"
#include "program_runner.h"

namespace {

constexpr float X = NAN;  // not checked

struct TravelCase {
	const char *name;
	// "FINISH TYPE SX SY SZ EX EY EZ DEST X Y Z VX VY VZ PITCH YAW FLAGS REACHAREA JUMPREACH"
	const char *query;
	int flags, actions;
	float speed;
	float movedir[3];
	float view[2];  // the result's ideal pitch and yaw
	int weapon, jumpreach;
};

// On the ledge (floor 64, standing at 88.25), start points at x 150 unless said otherwise.
const TravelCase kCases[] = {
    // Walking towards the lava pool: a gap 32 ahead slows the walk.
    {"walk, gap 32, walk flag", "0 2 300 192 88.25 400 192 88.25 1 240 192 88.25 0 0 0 0 0 512 -1 0", 0, 0x80000,
     52, {1, 0, 0}, {X, X}, 0, 0},
    {"walk, gap 32", "0 2 300 192 88.25 400 192 88.25 1 240 192 88.25 0 0 0 0 0 2 -1 0", 0, 0, 104, {1, 0, 0}, {X, X},
     0, 0},
    {"walk, no gap", "0 2 300 64 88.25 400 64 88.25 1 100 64 88.25 0 0 0 0 0 2 -1 0", 0, 0, 400, {1, 0, 0}, {X, X}, 0,
     0},
    {"crouch", "0 3 150 64 88.25 300 64 88.25 1 100 64 88.25 0 0 0 0 0 2 -1 0", 0, 0x80, 400, {1, 0, 0}, {X, X}, 0, 0},
    {"barrier jump from 8", "0 4 150 64 88.25 150 64 112.25 1 142 64 88.25 0 0 0 0 0 2 -1 0", 0, 0x10, 0, {0, 0, 0},
     {X, X}, 0, 0},
    {"barrier jump from 100", "0 4 150 64 88.25 150 64 112.25 1 50 64 88.25 0 0 0 0 0 2 -1 0", 0, 0, 360, {1, 0, 0},
     {X, X}, 0, 0},
    {"barrier jump finish, rising slowly", "1 4 150 64 88.25 200 64 112.25 1 150 64 100 0 0 100 0 0 0 -1 0", 0, 0, 400,
     {50, 0, 0}, {X, X}, 0, 0},
    {"barrier jump finish, rising fast", "1 4 150 64 88.25 200 64 112.25 1 150 64 100 0 0 300 0 0 0 -1 0", 0, 0, 0,
     {0, 0, 0}, {X, X}, 0, 0},
    // A jump towards 230: the run start lies 80 behind the start (the ledge is one area).
    {"jump from 10 before the start", "0 5 150 64 88.25 230 64 88.25 1 140 64 88.25 0 0 0 0 0 2 -1 0", 0, 0x10, 400,
     {1, 0, 0}, {X, X}, 0, 1},
    {"jump from 28: delayed", "0 5 150 64 88.25 230 64 88.25 1 122 64 88.25 0 0 0 0 0 2 -1 0", 0, 0x8000, 400,
     {1, 0, 0}, {X, X}, 0, 1},
    {"jump from behind the run start", "0 5 150 64 88.25 230 64 88.25 1 40 64 88.25 0 0 0 0 0 2 -1 0", 0, 0, 150,
     {1, 0, 0}, {X, X}, 0, 0},
    {"jump finish before the jump", "1 5 150 64 88.25 230 64 88.25 1 200 64 120 0 0 0 0 0 0 -1 0", 0, 0, 0, {0, 0, 0},
     {X, X}, 0, 0},
    {"jump finish after it", "1 5 150 64 88.25 230 64 88.25 1 200 64 120 0 0 0 0 0 0 -1 1", 0, 0, 400, {1, 0, 0},
     {X, X}, 0, 1},
    {"ladder up", "0 6 150 64 88.25 150 64 200 1 150 64 88.25 0 0 0 0 0 2 -1 0", 0x1, 0x200, 0, {0, 0, 1}, {-90, 0},
     0, 0},
    {"ladder down", "0 6 150 64 200 150 64 88.25 1 150 64 200 0 0 0 0 0 2 -1 0", 0x1, 0x200, 0, {0, 0, -1}, {-270, 0},
     0, 0},
    {"walk off the ledge from afar", "0 7 250 64 88.25 300 64 24.25 1 100 64 88.25 0 0 0 0 0 2 -1 0", 0, 0, 400,
     {1, 0, 0}, {X, X}, 0, 0},
    // 50 across a drop of 64: 0.4 s of fall, so 125 a second.
    {"walk off the ledge near its start", "0 7 250 64 88.25 300 64 24.25 1 220 64 88.25 0 0 0 0 0 2 -1 0", 0, 0, 125,
     {1, 0, 0}, {X, X}, 0, 0},
    {"walk off the ledge finish steers the fall", "1 7 250 64 88.25 300 64 24.25 1 270 64 60 100 0 0 0 0 0 -1 0", 0, 0,
     274.354034f, {1, 0, 0}, {X, X}, 0, 0},
    {"swim", "0 8 380 64 30 400 64 30 1 300 64 30 0 0 0 0 0 0 -1 0", 0x2, 0, 400, {1, 0, 0}, {0, 0}, 0, 0},
    {"water jump, far from the edge", "0 9 380 64 30 240 64 88.25 1 300 64 30 0 0 0 0 0 0 -1 0", 0x1, 0x200, 0,
     {X, X, X}, {X, 180}, 0, 0},
    {"water jump near the edge moves up", "0 9 380 64 30 240 64 88.25 1 270 64 30 0 0 0 0 0 0 -1 0", 0x1, 0x220, 0,
     {X, X, X}, {X, 180}, 0, 0},
    {"water jump finish in the water", "1 9 380 64 30 240 64 88.25 1 270 64 40 0 0 0 0 0 0 -1 0", 0x1, 0, 400,
     {X, X, X}, {X, X}, 0, 0},
    {"water jump finish while jumping", "1 9 380 64 30 240 64 88.25 1 270 64 40 0 0 0 0 0 16 -1 0", 0, 0, 0, {0, 0, 0},
     {X, X}, 0, 0},
    {"teleport from 20", "0 10 150 64 88.25 150 64 400 1 130 64 88.25 0 0 0 0 0 2 -1 0", 0, 0, 200, {1, 0, 0}, {X, X},
     0, 0},
    {"teleport from 100", "0 10 150 64 88.25 150 64 400 1 50 64 88.25 0 0 0 0 0 2 -1 0", 0, 0, 400, {1, 0, 0}, {X, X},
     0, 0},
    {"teleport while teleported", "0 10 150 64 88.25 150 64 400 1 50 64 88.25 0 0 0 0 0 34 -1 0", 0, 0, 0, {0, 0, 0},
     {X, X}, 0, 0},
    // Rocket and fusion jumps: on the start (3 away), looking down.
    {"rocket jump looking down fires", "0 12 150 64 88.25 150 64 400 1 147 64 88.25 0 0 0 90 0 2 -1 0", 0x18, 0x11,
     400, {1, 0, 0}, {90, 0}, 5, 1},
    {"rocket jump 10 degrees off only turns", "0 12 150 64 88.25 150 64 400 1 147 64 88.25 0 0 0 90 10 2 -1 0", 0x18,
     0, 15, {1, 0, 0}, {90, 0}, 5, 0},
    {"fusion jump 3 degrees off fires", "0 13 150 64 88.25 150 64 400 1 147 64 88.25 0 0 0 90 3 2 -1 0", 0x18, 0x11,
     400, {1, 0, 0}, {90, 0}, 9, 1},
    {"weapon jump finish before the jump", "1 12 150 64 88.25 150 64 400 1 147 64 200 0 0 0 0 0 0 -1 0", 0, 0, 0,
     {0, 0, 0}, {X, X}, 0, 0},
    {"jump pad: the way to its start, not normalised", "0 18 150 64 88.25 150 64 400 1 100 64 88.25 0 0 0 0 0 2 -1 0",
     0, 0, 400, {50, 0, 0}, {X, X}, 0, 0},
    {"jump pad finish steers onto the end", "1 18 150 64 88.25 250 64 88.25 1 150 64 200 0 0 0 0 0 0 -1 0", 0, 0, 400,
     {1, 0, 0}, {X, X}, 0, 0},
};

struct Answer {
	int flags, weapon, actions, inweapon, jumpreach;
	float movedir[3], view[3], speed, dir[3], inview[3];
};

Answer Parse(const std::string &line) {
	Answer a{};
	std::istringstream in(line);
	std::string w;
	in >> w >> a.flags >> w >> a.movedir[0] >> a.movedir[1] >> a.movedir[2] >> w >> a.view[0] >> a.view[1] >> a.view[2] >>
	    w >> a.weapon >> w >> w >> w >> w >> a.actions >> w >> a.speed >> w >> a.dir[0] >> a.dir[1] >> a.dir[2] >> w >>
	    a.inview[0] >> a.inview[1] >> a.inview[2] >> w >> a.inweapon >> w >> w >> a.jumpreach;
	EXPECT_FALSE(in.fail()) << line;
	return a;
}

TEST(TravelHandlers, ActionsAndResults) {
	const std::string dir = lftest::MakeTempDir("ai-move-travel");
	navtest::MakeNav(dir, "pools", navtest::kPools);
	std::string queries;
	for (const TravelCase &c : kCases)
		queries += std::string("travel ") + c.query + "\n";
	queries += "travel 0 1 150 64 88.25 150 64 400 1 147 64 200 0 0 0 0 0 0 -1 0\n";  // an invalid type: no handler
	const std::vector<std::string> lines = navtest::NavQuery(dir + "/maps/pools.bsp", queries);
	// The library's frame-time messages come before the answers.
	ASSERT_GE(lines.size(), std::size(kCases) + 1);
	const size_t first = lines.size() - std::size(kCases) - 1;
	for (size_t i = 0; i < std::size(kCases); i++) {
		const TravelCase &c = kCases[i];
		SCOPED_TRACE(c.name);
		const std::string &line = lines[first + i];
		const Answer a = Parse(line);
		EXPECT_EQ(a.flags, c.flags) << line;
		EXPECT_EQ(a.actions, c.actions) << line;
		EXPECT_NEAR(a.speed, c.speed, 1e-3f) << line;
		EXPECT_EQ(a.weapon, c.weapon) << line;
		EXPECT_EQ(a.inweapon, c.weapon) << line;  // selected only by the weapon jumps
		EXPECT_EQ(a.jumpreach, c.jumpreach) << line;
		for (int k = 0; k < 3; k++) {
			if (!std::isnan(c.movedir[k])) {
				EXPECT_NEAR(a.movedir[k], c.movedir[k], 1e-4f) << line;
				// The move's direction is the one reported.
				if (c.speed != 0)
					EXPECT_NEAR(a.dir[k], c.movedir[k], 1e-4f) << line;
			}
		}
		for (int k = 0; k < 2; k++)
			if (!std::isnan(c.view[k]))
				EXPECT_NEAR(a.view[k], c.view[k], 1e-3f) << line;
		// Only the weapon jumps set the view themselves.
		if (c.flags & 0x8)
			EXPECT_EQ(std::vector<float>(a.inview, a.inview + 3), std::vector<float>(a.view, a.view + 3)) << line;
		else
			EXPECT_EQ(std::vector<float>(a.inview, a.inview + 3), std::vector<float>({0, 0, 0})) << line;
	}
	EXPECT_EQ(lines.back(), "none");
}

}  // namespace
