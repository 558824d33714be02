// Ground movement in small tool worlds, asked through the navquery host (the library over
// the server's own imports): walking into a wall, up a step and over a barrier, towards
// ledges over water and over lava; the gap ahead; the blocking test against a body; and the
// fall steering, which needs no world; and a bot's game loop over those worlds, in the host
// and frame by frame in this process.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "bot_world.h"
#include "botlib/be_ai_move_ground.h"
#include "nav_fixture.h"
#include "program_runner.h"

namespace {

// A room (x 0..1024, y 0..256, ceiling 256) with two lanes: in the south one (y 0..128) the
// floor rises 18 at x 200 and stays up; in the north one a barrier 24 high (x 200..232).
const std::string kLanes = R"(
brush -16 -16 -16 1040 272 0
brush -16 -16 256 1040 272 272
brush -16 -16 0 0 272 256
brush 1024 -16 0 1040 272 256
brush 0 -16 0 1024 0 256
brush 0 256 0 1024 272 256
brush 200 0 0 1024 128 18
brush 200 128 0 232 256 24
entity classname worldspawn
entity classname info_player_start origin "64 64 40"
)";

struct Move {
	int result, actions;
	float speed, dir[3];
	int moveflags;
};

Move ParseMove(const std::string &line) {
	Move m{};
	std::istringstream in(line);
	std::string w;
	in >> m.result >> w >> m.actions >> w >> m.speed >> w >> m.dir[0] >> m.dir[1] >> m.dir[2] >> w >> m.moveflags;
	EXPECT_FALSE(in.fail()) << line;
	return m;
}

TEST(GroundMovement, WalksByPrediction) {
	const std::string dir = lftest::MakeTempDir("ai-move-ground");
	navtest::MakeNav(dir, "lanes", kLanes);
	navtest::MakeNav(dir, "pools", navtest::kPools);
	// Standing bots are a quarter unit above their floor, as the movement leaves them.
	struct Case {
		const char *name;
		const char *world;
		const char *query;
		int result, actions;
		float speed;
		int moveflags;  // the barrier-jump and on-ground flags after the move
	};
	const Case cases[] = {
	    {"open floor", "lanes", "movedir 64 64 24.25 0 0 0 1 0 0 300 0 2", 1, 0, 300, 2},
	    {"into the west wall", "lanes", "movedir 20 64 24.25 0 0 0 -1 0 0 300 0 2", 0, 0, 0, 2},
	    {"up the 18 step", "lanes", "movedir 180 64 24.25 0 0 0 1 0 0 300 0 2", 1, 0, 300, 2},
	    {"crouching, direction not level", "lanes", "movedir 64 64 24.25 0 0 0 2 0 5 300 2 2", 1, 0x80, 300, 2},
	    {"onto the 24 barrier", "lanes", "movedir 170 192 24.25 0 0 0 1 0 0 300 0 2", 1, 0x10, 300, 3},
	    // After the barrier jump's start, in the air: steering goes on only until the rise slows.
	    {"in the air, barrier jump rising", "lanes",
	     "movedir 170 192 24.25 0 0 0 1 0 0 300 0 2\nmovedir 190 192 60 0 0 100 1 0 0 300 0 0", 1, 0, 0, 1},
	    {"in the air, barrier jump falling", "lanes",
	     "movedir 170 192 24.25 0 0 0 1 0 0 300 0 2\nmovedir 190 192 60 0 0 10 1 0 0 300 0 0", 1, 0, 300, 1},
	    {"in the air, no barrier jump", "lanes", "movedir 190 192 60 0 0 10 1 0 0 300 0 0", 1, 0, 0, 0},
	    {"off the ledge over water", "pools", "movedir 240 64 88.25 0 0 0 1 0 0 300 0 2", 1, 0, 300, 2},
	    {"off the ledge over lava", "pools", "movedir 240 192 88.25 0 0 0 1 0 0 300 0 2", 0, 0, 0, 2},
	    {"swimming moves in three dimensions", "pools", "movedir 384 64 30 0 0 0 0 3 4 200 0 0", 1, 0, 200, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const std::vector<std::string> lines =
		    navtest::NavQuery(dir + "/maps/" + c.world + ".bsp", std::string(c.query) + "\n");
		ASSERT_FALSE(lines.empty());
		const Move m = ParseMove(lines.back());
		EXPECT_EQ(m.result, c.result) << lines.back();
		EXPECT_EQ(m.actions, c.actions) << lines.back();
		EXPECT_EQ(m.speed, c.speed) << lines.back();
		EXPECT_EQ(m.moveflags & 3, c.moveflags) << lines.back();
		if (c.speed != 0 && std::string(c.name).find("swimming") != std::string::npos) {
			EXPECT_NEAR(m.dir[1], 0.6f, 1e-5f);
			EXPECT_NEAR(m.dir[2], 0.8f, 1e-5f);
		} else if (c.speed != 0 && std::string(c.name).find("rising") == std::string::npos &&
		           std::string(c.name).find("falling") == std::string::npos) {
			EXPECT_NEAR(m.dir[0], 1, 1e-5f);  // level and normalised
			EXPECT_EQ(m.dir[2], 0);
		}
	}
}

TEST(GroundMovement, GapAheadAndBlocking) {
	const std::string dir = lftest::MakeTempDir("ai-move-gap");
	navtest::MakeNav(dir, "pools", navtest::kPools);
	navtest::MakeNav(dir, "lanes", kLanes);
	// From 200 the ledge's edge at 256 is 56 ahead: the first probe past it is 72 (the crouch
	// box reaches 15 beyond its origin, so 64 still stands on the ledge).
	const std::vector<std::string> ledges = navtest::NavQuery(dir + "/maps/pools.bsp",
	                                                          "gap 200 192 88.25 1 0 0\n"   // over lava
	                                                          "gap 200 64 88.25 1 0 0\n"    // over water
	                                                          "gap 100 64 88.25 -1 0 0\n"   // flat up to the wall
	                                                          "gap 400 64 200 1 0 0\n");    // nothing below
	ASSERT_EQ(ledges.size(), 4u);
	EXPECT_EQ(ledges[0], "72");
	EXPECT_EQ(ledges[1], "0");
	EXPECT_EQ(ledges[2], "0");
	EXPECT_EQ(ledges[3], "1");
	// A body (entity 5) just ahead blocks, level or straight down onto it; the world itself
	// never counts as blocking.
	const std::vector<std::string> lanes = navtest::NavQuery(dir + "/maps/lanes.bsp",
	                                                         "blocked 20 64 24.25 -1 0 0\n"
	                                                         "link 5 -16 -16 -24 16 16 32 50 64 24.25\n"
	                                                         "blocked 17 64 24.25 1 0 0\n"
	                                                         "blocked 50 64 81 0 0 -1\n");
	ASSERT_EQ(lanes.size(), 4u);
	EXPECT_EQ(lanes[0], "blocked 0 entity 0 flags 0");
	EXPECT_EQ(lanes[2], "blocked 1 entity 5 flags 0");
	EXPECT_EQ(lanes[3], "blocked 1 entity 5 flags 0");
}

TEST(GroundMovement, AirControlAimsOnceTheFallPassesTheGoal) {
	vec3_t dir;
	float speed = -1;
	struct Case {
		float origin[3], velocity[3], goal[3];
		int result;
		float speed;
	};
	// Gravity 800: the step velocity loses 8 a step. From rest at 100, the steps fall 8, 16,
	// 24, 32 (80 in all), so the fourth one passes a goal at 30 and ends exactly on it.
	const Case cases[] = {
	    {{0, 0, 100}, {0, 0, 0}, {0, 0, 30}, 1, 0},
	    {{0, 0, 100}, {0, 0, 0}, {20, 0, 30}, 1, 260},     // 20 away: 13 x 20
	    {{0, 0, 100}, {0, 0, 0}, {100, 0, 30}, 1, 416},    // capped at 32 x 13
	    {{0, 0, 100}, {0, 0, 400}, {20, 0, 100}, 1, 260},  // rises first, aims on the way down
	    {{0, 0, 100}, {0, 0, -10}, {0, 0, 100}, 1, 0},     // falling from the goal's height: aims at once
	    {{0, 0, 100}, {0, 0, 4000}, {0, 0, 0}, 0, 400},    // still rising after 50 steps: zero direction
	};
	for (const Case &c : cases) {
		vec3_t o = {c.origin[0], c.origin[1], c.origin[2]}, v = {c.velocity[0], c.velocity[1], c.velocity[2]};
		vec3_t g = {c.goal[0], c.goal[1], c.goal[2]};
		EXPECT_EQ(BotAirControl(o, v, g, dir, &speed), c.result);
		EXPECT_NEAR(speed, c.speed, 1e-3f);
		if (c.speed == 260)
			EXPECT_NEAR(dir[0], 1, 1e-5f);
		if (!c.result)
			EXPECT_EQ(std::vector<float>(dir, dir + 3), std::vector<float>({0, 0, 0}));
	}
}

// A bot's game loop through navquery's walk: each 0.1 s frame moves in the direction, and
// the input read back is applied by the library's own movement prediction.
TEST(GroundMovement, GameLoopWalksStepsAndBarriersAndStopsAtLava) {
	const std::string dir = lftest::MakeTempDir("ai-move-loop");
	navtest::MakeNav(dir, "lanes", kLanes);
	navtest::MakeNav(dir, "pools", navtest::kPools);
	struct End {
		float x, z, lowest;
		int area, refused, jumps;
	};
	auto Parse = [](const std::string &line) {
		End e{};
		float y;
		std::string w;
		std::istringstream in(line);
		in >> w >> e.x >> y >> e.z >> w >> e.area >> w >> e.refused >> w >> e.jumps >> w >> e.lowest;
		EXPECT_FALSE(in.fail()) << line;
		return e;
	};
	const std::vector<std::string> lanes = navtest::NavQuery(dir + "/maps/lanes.bsp",
	                                                         "walk 64 64 24.25 1 0 0 300 30\n"
	                                                         "walk 64 192 24.25 1 0 0 300 30\n"
	                                                         "walk 20 128 24.25 -1 0 0 300 10\n");
	ASSERT_EQ(lanes.size(), 3u);
	End e = Parse(lanes[0]);  // up the 18 step and along it, without a jump
	EXPECT_GT(e.x, 900) << lanes[0];
	EXPECT_NEAR(e.z, 42.2f, 0.2f) << lanes[0];
	EXPECT_EQ(e.jumps, 0) << lanes[0];
	EXPECT_GT(e.area, 0) << lanes[0];
	e = Parse(lanes[1]);  // over the 24 barrier with a jump, back on the floor beyond
	EXPECT_GE(e.jumps, 1) << lanes[1];
	EXPECT_GT(e.x, 300) << lanes[1];
	EXPECT_LT(e.z, 25) << lanes[1];
	e = Parse(lanes[2]);  // against the wall: every move refused, never moved
	EXPECT_EQ(e.refused, 10) << lanes[2];
	EXPECT_EQ(e.x, 20) << lanes[2];
	const std::vector<std::string> pools = navtest::NavQuery(dir + "/maps/pools.bsp",
	                                                         "walk 64 192 88.25 1 0 0 300 30\n"
	                                                         "walk 64 64 88.25 1 0 0 300 30\n");
	ASSERT_EQ(pools.size(), 2u);
	e = Parse(pools[0]);  // stops at the ledge over lava
	EXPECT_GT(e.lowest, 88) << pools[0];
	EXPECT_LT(e.x, 256) << pools[0];
	EXPECT_GT(e.refused, 0) << pools[0];
	e = Parse(pools[1]);  // walks off into the water
	EXPECT_LT(e.lowest, 48) << pools[1];
	EXPECT_GT(e.x, 256) << pools[1];
}

}  // namespace

namespace {

class GameLoop : public navtest::BotWorld {};

int MoveEast(int movestate, void *) {
	vec3_t dir = {1, 0, 0};
	return botlib_export->BotMoveInDirection(movestate, dir, 300, 0);
}

// The loop in this process, frame by frame: the bot walks east to the 24 barrier and jumps
// it once, the barrier-jump flag set in that frame and the next input marked as jumped last
// frame; in the air the flag stays, with no steering while the bot still rises at 50 or
// more and full steering after; on the ground again the flag clears, and the bot walks on
// beyond the barrier to the floor.
TEST_F(GameLoop, ABarrierJumpKeepsItsFlagAndSteersOnceItStopsRising) {
	Start(kLanes);
	Place(64, 192, 24.25f);
	int jumpFrame = -1, landFrame = -1, jumps = 0, steered = 0;
	for (int frame = 0; frame < 30; frame++) {
		ASSERT_EQ(Frame(MoveEast, nullptr), 1) << "frame " << frame;
		const bot_movestate_t *ms = State();
		const std::string at = "frame " + std::to_string(frame);
		if (input_.actionflags & ACTION_JUMP) {
			jumps++;
			jumpFrame = frame;
			EXPECT_EQ(ms->moveflags & (MFL_BARRIERJUMP | MFL_ONGROUND), MFL_BARRIERJUMP | MFL_ONGROUND) << at;
			EXPECT_LT(ms->origin[0], 200 - 15) << at;  // before the box reaches the barrier
		} else if (jumpFrame >= 0 && landFrame < 0) {
			if (frame == jumpFrame + 1)
				EXPECT_TRUE(input_.actionflags & ACTION_JUMPEDLASTFRAME) << at;
			if (ms->moveflags & MFL_ONGROUND) {
				landFrame = frame;
				EXPECT_FALSE(ms->moveflags & MFL_BARRIERJUMP) << at;
				continue;
			}
			EXPECT_TRUE(ms->moveflags & MFL_BARRIERJUMP) << at;
			EXPECT_EQ(input_.speed, ms->velocity[2] < 50 ? 300 : 0) << at;
			steered += input_.speed > 0;
		}
	}
	EXPECT_EQ(jumps, 1);
	EXPECT_GT(landFrame, jumpFrame + 2);
	EXPECT_GE(steered, 1);
	EXPECT_GT(bot_.origin[0], 260);
	EXPECT_LT(bot_.origin[2], 25);
}

}  // namespace
