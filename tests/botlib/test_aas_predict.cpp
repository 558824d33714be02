// Client movement prediction through export slot 21, asked through the navquery host (the
// library bound through the server's own imports, so that world contents come from the map)
// on three tool worlds: a room with a 15- and a 40-unit step, a ledge over water, slime and
// lava with a tall hall beside it, and a corridor with a wide and a narrow trench. Each
// expectation is worked out from the default settings: gravity takes 8 units a frame at
// 0.1 s, a walk at 320 units a second covers about 32.4 units a frame (the frame's first
// trace meets the floor after half a unit), a box stops 0.25 short of what it meets, and the
// origin of a player standing on a floor at z is z + 24.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "nav_fixture.h"
#include "program_runner.h"

namespace {

enum { STEPS, LEDGES, GAP };
constexpr float X = NAN;  // not checked

struct PredictCase {
	const char *name;
	int world;
	float start[3], velocity[3], cmd[3];
	int frames;
	float frametime;
	int events;
	int result, stop, frame;
	float end[3], tolerance[3];
	float endvelocity[3];
};

const float kWalk[3] = {320, 0, 0}, kBack[3] = {-320, 0, 0}, kRest[3] = {0, 0, 0};

#define V3(v) {v[0], v[1], v[2]}
const PredictCase kCases[] = {
    // Falls and jumps.
    {"free_fall_gains_8_a_frame", STEPS, {64, 128, 200}, V3(kRest), V3(kRest), 3, 0.1f, 0, 1, 0, 3,
     {64, 128, 152.25f}, {0.01f, 0.01f, 0.01f}, {0, 0, -240}},
    {"a_frame_time_of_0_counts_as_0.1", STEPS, {64, 128, 200}, V3(kRest), V3(kRest), 3, 0, 0, 1, 0, 3,
     {64, 128, 152.25f}, {0.01f, 0.01f, 0.01f}, {0, 0, -240}},
    {"a_frame_time_below_0_counts_as_0.1", STEPS, {64, 128, 200}, V3(kRest), V3(kRest), 3, -2, 0, 1, 0, 3,
     {64, 128, 152.25f}, {0.01f, 0.01f, 0.01f}, {0, 0, -240}},
    {"the_jump_frame_rises_24", STEPS, {64, 128, 24}, V3(kRest), {0, 0, 300}, 3, 0.1f, 0x2, 1, 0x2, 0,
     {64, 128, 48.25f}, {0.01f, 0.01f, 0.01f}, {0, 0, 240}},
    {"a_frame_limit_of_0_stays_at_the_start", STEPS, {64, 128, 24}, {100, 0, 0}, V3(kRest), 0, 0.1f, 0x3, 1, 0, 0,
     {64, 128, 24.25f}, {0, 0, 0}, {100, 0, 0}},
    // Steps: 15 is climbed from either side in the frame that reaches it, 40 stops the walk.
    {"the_15_step_is_climbed", STEPS, {200, 128, 24}, V3(kWalk), V3(kWalk), 4, 0.1f, 0, 1, 0, 4,
     {328.4f, 128, 39.16f}, {1, 0.01f, 0.1f}, {320, 0, 0}},
    {"the_15_step_is_climbed_from_its_far_side", STEPS, {400.23f, 128, 24}, V3(kBack), V3(kBack), 4, 0.1f, 0, 1,
     0, 4, {271.8f, 128, 39.16f}, {1, 0.01f, 0.1f}, {-320, 0, 0}},
    {"the_40_step_stops_the_walk", STEPS, {420, 128, 24}, V3(kWalk), V3(kWalk), 8, 0.1f, 0, 1, 0, 8,
     {496.75f, 128, 24.25f}, {0.01f, 0.01f, 0.01f}, {0, 0, 0}},
    // Inside the 15 step: every trace starts in solid, the 21st of the first frame gives up.
    {"a_start_in_solid_is_wedged", STEPS, {288, 128, 10}, V3(kWalk), V3(kWalk), 4, 0.1f, 0x7F, 0, 0, 0,
     {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    // Walking off the ledge: frame 0 ends past the edge (x 271), then the fall is 8, 16, 24, 32:
    // after frame 4 the feet (22 below the origin) are in the pool.
    {"into_water", LEDGES, {240, 128, 152}, V3(kWalk), V3(kWalk), 10, 0.1f, 0x1C, 1, 0x4, 4,
     {400.4f, 128, 72.16f}, {1, 0.01f, 0.1f}, {320, 0, -320}},
    {"into_slime", LEDGES, {240, 384, 152}, V3(kWalk), V3(kWalk), 10, 0.1f, 0x1C, 1, 0x8, 4,
     {400.4f, 384, 72.16f}, {1, 0.01f, 0.1f}, {320, 0, -320}},
    {"into_lava", LEDGES, {240, 640, 152}, V3(kWalk), V3(kWalk), 10, 0.1f, 0x1C, 1, 0x10, 4,
     {400.4f, 640, 72.16f}, {1, 0.01f, 0.1f}, {320, 0, -320}},
    {"into_water_and_slime_at_once", LEDGES, {240, 896, 152}, V3(kWalk), V3(kWalk), 10, 0.1f, 0x1C, 1, 0xC, 4,
     {400.4f, 896, 72.16f}, {1, 0.01f, 0.1f}, {320, 0, -320}},
    {"only_the_liquids_asked_for", LEDGES, {240, 896, 152}, V3(kWalk), V3(kWalk), 10, 0.1f, 0x4, 1, 0x4, 4,
     {400.4f, 896, 72.16f}, {1, 0.01f, 0.1f}, {320, 0, -320}},
    // Falls from rest: 250 lands in frame 7 at 64 a frame, (640)^2 / 10000 = 40.96 > 40 hurts;
    // 200 lands in frame 6 at 56 a frame, 31.36 does not.
    {"a_fall_of_250_hurts", LEDGES, {700, 500, 274}, V3(kRest), V3(kRest), 20, 0.1f, 0x21, 1, 0x20, 7,
     {700, 500, 24.25f}, {0.01f, 0.01f, 0.01f}, {0, 0, 0}},
    {"a_fall_of_200_does_not", LEDGES, {700, 500, 224}, V3(kRest), V3(kRest), 20, 0.1f, 0x21, 1, 0x1, 6,
     {700, 500, 24.25f}, {0.01f, 0.01f, 0.01f}, {0, 0, 0}},
    // The wide trench: frame 3 ends over it; the gap stop gives the frame's start.
    {"the_trench_is_a_gap", GAP, {200, 128, 24}, V3(kWalk), V3(kWalk), 10, 0.1f, 0x40, 1, 0x40, 3,
     {296.4f, 128, 24.16f}, {1, 0.01f, 0.1f}, {320, 0, 0}},
    {"leaving_the_ground_wins_over_the_gap", GAP, {200, 128, 24}, V3(kWalk), V3(kWalk), 10, 0.1f, 0x42, 1, 0x2, 3,
     {328.4f, 128, 24.16f}, {1, 0.01f, 0.1f}, {320, 0, 0}},
    // The narrow one leaves a hole of 6 units for the origin, which no frame ends over.
    {"a_trench_narrower_than_a_frame_is_walked_over", GAP, {500, 128, 24}, V3(kWalk), V3(kWalk), 6, 0.1f, 0x40, 1,
     0, 6, {692.4f, 128, 24.16f}, {1, 0.01f, 0.1f}, {320, 0, 0}},
};
#undef V3

std::string Num(float v) {
	char s[32];
	snprintf(s, sizeof(s), "%.9g", v);
	return s;
}

struct Answer {
	int result = -1, stop = -1, area = -1, frame = -1;
	float end[3] = {X, X, X}, velocity[3] = {X, X, X};
	std::vector<int> areas;
};

Answer Parse(const std::string &line) {
	Answer a;
	std::istringstream in(line);
	std::string word;
	in >> a.result >> word >> a.stop >> word >> a.end[0] >> a.end[1] >> a.end[2] >> word >> a.area >> word >> a.frame >>
	    word >> a.velocity[0] >> a.velocity[1] >> a.velocity[2];
	int presence, contents, n;
	in >> word >> presence >> word >> contents >> word >> n;
	for (int i = 0, area; i < n && in >> area; i++)
		a.areas.push_back(area);
	return a;
}

TEST(MovementPrediction, CasesOnToolWorlds) {
	const std::string dir = lftest::MakeTempDir("aas-predict");
	const std::string worlds[] = {navtest::kSteps, navtest::kLedges, navtest::kGap};
	for (int w = 0; w < 3; w++) {
		const std::string name = "w" + std::to_string(w);
		navtest::MakeNav(dir, name, worlds[w]);
		// Per case: the prediction, and the areas of its start point and of its end.
		std::string queries;
		std::vector<const PredictCase *> cases;
		for (const PredictCase &c : kCases) {
			if (c.world != w)
				continue;
			cases.push_back(&c);
			queries += "predict";
			for (int i = 0; i < 3; i++)
				queries += " " + Num(c.start[i]);
			for (int i = 0; i < 3; i++)
				queries += " " + Num(c.velocity[i]);
			for (int i = 0; i < 3; i++)
				queries += " " + Num(c.cmd[i]);
			queries += " " + std::to_string(c.frames) + " " + Num(c.frametime) + " " + std::to_string(c.events) + "\n";
			queries += "area " + Num(c.start[0]) + " " + Num(c.start[1]) + " " + Num(c.start[2] + 0.25f) + "\n";
		}
		const std::vector<std::string> lines = navtest::NavQuery(dir + "/maps/" + name + ".bsp", queries);
		ASSERT_EQ(lines.size(), 2 * cases.size());
		for (size_t k = 0; k < cases.size(); k++) {
			const PredictCase &c = *cases[k];
			SCOPED_TRACE(c.name);
			SCOPED_TRACE(lines[2 * k]);
			const Answer a = Parse(lines[2 * k]);
			EXPECT_EQ(a.result, c.result);
			EXPECT_EQ(a.stop, c.stop);
			EXPECT_EQ(a.frame, c.frame);
			for (int i = 0; i < 3; i++) {
				EXPECT_NEAR(a.end[i], c.end[i], c.tolerance[i]) << "axis " << i;
				if (!std::isnan(c.endvelocity[i]))
					EXPECT_NEAR(a.velocity[i], c.endvelocity[i], 0.01) << "axis " << i;
			}
			if (!a.result) {
				EXPECT_TRUE(a.areas.empty());
				continue;
			}
			// The areas passed run from the start's area to the end's, each once in a row.
			ASSERT_FALSE(a.areas.empty());
			EXPECT_EQ(a.areas.front(), std::stoi(lines[2 * k + 1]));
			EXPECT_EQ(a.areas.back(), a.area);
			for (size_t i = 1; i < a.areas.size(); i++)
				EXPECT_NE(a.areas[i], a.areas[i - 1]);
		}
	}
}

// The run-up of a jump starts two frames of running back from its start; where that way
// runs into lava it starts at the start itself, and where it runs off a ledge (a gap) at
// the start of the frame that left the ground, here the first.
TEST(MovementPrediction, JumpRunStart) {
	const std::string dir = lftest::MakeTempDir("aas-runstart");
	navtest::MakeNav(dir, "steps", navtest::kSteps);
	navtest::MakeNav(dir, "ledges", navtest::kLedges);
	std::vector<std::string> lines = navtest::NavQuery(dir + "/maps/steps.bsp", "jumprunstart 200 128 24 300 128 24\n");
	ASSERT_EQ(lines.size(), 1u);
	float p[3];
	ASSERT_EQ(sscanf(lines[0].c_str(), "%f %f %f", &p[0], &p[1], &p[2]), 3) << lines[0];
	// The run starts 1.25 above the floor: the frame of the command covers 32 units and the
	// 4.5 its first trace makes on the way down to the floor; then 12.8 while friction takes
	// 320 down to 128.
	EXPECT_NEAR(p[0], 200 - 36.5 - 12.8, 1);
	EXPECT_EQ(p[1], 128);
	EXPECT_NEAR(p[2], 24.16, 0.1);
	lines = navtest::NavQuery(dir + "/maps/ledges.bsp",
	                          "jumprunstart 590 128 24 400 128 24\njumprunstart 250 128 152 100 128 152\n");
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[0], "590 128 25");
	EXPECT_EQ(lines[1], "250 128 153.25");
}

}  // namespace
