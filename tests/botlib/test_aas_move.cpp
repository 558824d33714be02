// Movement physics and the prediction's area and box events, in the library itself on tool
// worlds with the recording import (which answers world traces and contents as each test
// sets them): the settings and their defaults, read again at each map load; the jump, fall
// and weapon-jump formulas on the defaults; friction and acceleration; the ground, ladder,
// swim and drop tests; the events that need a stop area or a box; and the module's slot 21
// with missing records, a huge frame limit and the box event it cannot carry.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "botlib/be_aas.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_sample.h"
#include "nav_world.h"

namespace {

using navtest::NavWorld;

std::vector<float> Vec(const float *v) {
	return {v[0], v[1], v[2]};
}

TEST_F(NavWorld, SettingsAreReadAtEachMapLoad) {
	Start(navtest::kTwoRooms);
	const struct {
		float aassettings_t::*field;
		float value;
	} defaults[] = {
	    {&aassettings_t::phys_friction, 6},        {&aassettings_t::phys_stopspeed, 100},
	    {&aassettings_t::phys_gravity, 800},       {&aassettings_t::phys_waterfriction, 1},
	    {&aassettings_t::phys_watergravity, 400},  {&aassettings_t::phys_maxvelocity, 320},
	    {&aassettings_t::phys_maxwalkvelocity, 320}, {&aassettings_t::phys_maxcrouchvelocity, 100},
	    {&aassettings_t::phys_maxswimvelocity, 150}, {&aassettings_t::phys_walkaccelerate, 10},
	    {&aassettings_t::phys_airaccelerate, 1},   {&aassettings_t::phys_swimaccelerate, 4},
	    {&aassettings_t::phys_maxstep, 19},        {&aassettings_t::phys_maxsteepness, 0.7f},
	    {&aassettings_t::phys_maxwaterjump, 18},   {&aassettings_t::phys_maxbarrier, 33},
	    {&aassettings_t::phys_jumpvel, 270},       {&aassettings_t::phys_falldelta5, 40},
	    {&aassettings_t::phys_falldelta10, 60},    {&aassettings_t::rs_waterjump, 400},
	    {&aassettings_t::rs_teleport, 50},         {&aassettings_t::rs_barrierjump, 100},
	    {&aassettings_t::rs_startcrouch, 300},     {&aassettings_t::rs_startgrapple, 500},
	    {&aassettings_t::rs_startwalkoffledge, 70}, {&aassettings_t::rs_startjump, 300},
	    {&aassettings_t::rs_rocketjump, 500},      {&aassettings_t::rs_fusionjump, 500},
	    {&aassettings_t::rs_jumppad, 250},         {&aassettings_t::rs_aircontrolledjumppad, 300},
	    {&aassettings_t::rs_funcbob, 300},         {&aassettings_t::rs_startelevator, 50},
	    {&aassettings_t::rs_falldamage5, 300},     {&aassettings_t::rs_falldamage10, 500},
	    {&aassettings_t::rs_maxfallheight, 0},     {&aassettings_t::rs_maxjumpfallheight, 450},
	};
	ASSERT_EQ(sizeof(defaults) / sizeof(defaults[0]), 36u);
	for (const auto &d : defaults)
		EXPECT_EQ(aassettings.*d.field, d.value);
	EXPECT_EQ(Vec(aassettings.phys_gravitydirection), (std::vector<float>{0, 0, -1}));
	// Each default was created as a library variable.
	EXPECT_EQ(std::string(LibVarGetString("rs_maxjumpfallheight")), "450");

	// A change during the map waits for the next load.
	be_->Export_BotLibVarSet("phys_gravity", "400");
	EXPECT_EQ(AAS_MaxJumpHeight(270), 45.5625f);
	ASSERT_EQ(be_->Export_BotLibLoadMap("w"), BLERR_NOERROR);
	EXPECT_EQ(aassettings.phys_gravity, 400);
	EXPECT_EQ(AAS_MaxJumpHeight(270), 91.125f);
}

TEST_F(NavWorld, FormulasOnTheDefaults) {
	Start(navtest::kTwoRooms);
	EXPECT_EQ(AAS_MaxJumpHeight(270), 45.5625f);
	EXPECT_NEAR(AAS_MaxJumpDistance(270), 320 * (std::sqrt(450.0 / 400) + 270.0 / 800), 1e-3);
	EXPECT_NEAR(AAS_MaxJumpDistance(270), 447.4, 0.05);
	EXPECT_EQ(AAS_FallDamageDistance(), 187);
	EXPECT_NEAR(AAS_FallDelta(250), 40, 1e-3);
	EXPECT_NEAR(AAS_FallDelta(-375), 60, 1e-3);

	// Horizontal speeds of jumps: (z velocity, start, end) -> (result, speed).
	const struct {
		float zvel, start[3], end[3];
		int result;
		float speed;
	} jumps[] = {
	    {0, {0, 0, 0}, {50, 0, 10}, 0, 320},       // above the start: out of reach
	    {0, {0, 0, 100}, {100, 0, 0}, 1, 200},     // 100 down and 100 away: 100 / sqrt(0.25)
	    {270, {0, 0, 0}, {0, 0, 50}, 0, 320},      // above the jump's top (45.5625)
	    {270, {0, 0, 0}, {100, 0, 0}, 1, 148.15f}, // 0.675 s in the air
	    {270, {0, 0, 0}, {400, 0, 0}, 0, 320},     // too far for the highest speed
	    {0, {0, 0, 0}, {0, 0, 0}, 0, 320},         // no time in the air at all
	};
	for (const auto &j : jumps) {
		vec3_t start = {j.start[0], j.start[1], j.start[2]}, end = {j.end[0], j.end[1], j.end[2]};
		float speed = -1;
		EXPECT_EQ(AAS_HorizontalVelocityForJump(j.zvel, start, end, &speed), j.result) << j.end[0];
		EXPECT_NEAR(speed, j.speed, 0.01) << j.end[0];
	}

	// The weapon jump traces 500 straight down from the muzzle, 8 forward (down) and 8 to the
	// right of the eye, through the world only (passing entity 1).
	vec3_t origin = {100, 200, 24};
	bltest::rec.traceResult.fraction = 0.05f;
	VectorSet(bltest::rec.traceResult.endpos, 100, 192, 0);  // the floor under the muzzle
	const float zvel = AAS_RocketJumpZVelocity(origin);
	EXPECT_EQ(Vec(bltest::rec.traceStart), (std::vector<float>{100, 192, 16}));
	EXPECT_EQ(Vec(bltest::rec.traceEnd), (std::vector<float>{100, 192, -484}));
	EXPECT_EQ(bltest::rec.tracePassent, 1);
	EXPECT_EQ(bltest::rec.traceMask, 1);
	const double d = std::sqrt(8.0 * 8 + 28.0 * 28);         // impact to the player's centre
	const double points = (120 - 0.5 * d) * 0.5;                // half of the damage there
	const double dirz = 24 / std::sqrt(8.0 * 8 + 24.0 * 24);     // impact to origin, upwards
	EXPECT_NEAR(zvel, dirz * 8 * points + 270, 1e-2);
	// Far from the explosion nothing is added.
	VectorSet(bltest::rec.traceResult.endpos, 100, 192, -476);
	EXPECT_NEAR(AAS_WeaponJumpZVelocity(origin, 120), 270, 1e-3);
}

TEST_F(NavWorld, FrictionAndAcceleration) {
	Start(navtest::kTwoRooms);
	const struct {
		float in[3], friction, stopspeed, out[3];
	} friction[] = {
	    {{0, 0, -300}, 6, 100, {0, 0, -300}},    // vertical only: untouched
	    {{320, 0, 50}, 6, 100, {128, 0, 50}},    // 320 - 0.1 * 320 * 6; z never touched
	    {{30, 40, 0}, 6, 100, {0, 0, 0}},        // below the stop speed: 50 - 60 stops it
	    {{30, 40, 0}, 1, 100, {24, 32, 0}},      // 50 - 10, in the same direction
	};
	for (const auto &f : friction) {
		vec3_t v = {f.in[0], f.in[1], f.in[2]};
		AAS_ApplyFriction(v, f.friction, f.stopspeed, 0.1f);
		for (int i = 0; i < 3; i++)
			EXPECT_NEAR(v[i], f.out[i], 1e-3) << f.in[0] << " " << i;
	}
	const struct {
		float in[3], wishspeed, accel, out[3];
	} accel[] = {
	    {{0, 0, 0}, 320, 10, {320, 0, 0}},    // step 10 * 0.1 * 320, limited to what is missing
	    {{0, 0, 0}, 320, 1, {32, 0, 0}},      // air acceleration: 1 * 0.1 * 320
	    {{300, 0, 0}, 320, 10, {320, 0, 0}},  // only the 20 missing
	    {{400, 0, 0}, 320, 10, {400, 0, 0}},  // already faster: nothing
	    {{0, 100, 0}, 320, 1, {32, 100, 0}},  // across the way: the wished direction is added
	};
	for (const auto &a : accel) {
		vec3_t v = {a.in[0], a.in[1], a.in[2]}, dir = {1, 0, 0};
		AAS_Accelerate(v, 0.1f, dir, a.wishspeed, a.accel);
		for (int i = 0; i < 3; i++)
			EXPECT_NEAR(v[i], a.out[i], 1e-3) << a.in[0] << " " << i;
	}
}

// The stairs world: floor at 0 (origins at 24), a ladder against the west wall whose face
// (grown by the box) lies at x 23 for y 81..143.
TEST_F(NavWorld, GroundLadderSwimAndDropTests) {
	Start(navtest::kStairsPool);
	const struct {
		float p[3];
		int ground;
	} grounds[] = {
	    {{64, 64, 24.25f}, 1},  // on the floor
	    {{64, 64, 33}, 1},      // 9 above it
	    {{64, 64, 35}, 0},      // 11 above it
	    {{200, 128, 56.25f}, 1}, // on the second step
	};
	for (const auto &g : grounds) {
		vec3_t p = {g.p[0], g.p[1], g.p[2]};
		EXPECT_EQ(AAS_OnGround(p, PRESENCE_NORMAL, -1), g.ground) << g.p[2];
	}
	const struct {
		float p[3];
		int against;
	} ladders[] = {
	    {{24, 112, 60}, 1},  // 1 from the face, inside it
	    {{25.9f, 112, 60}, 1},
	    {{26.1f, 112, 60}, 0},  // 3.1 from it
	    {{24, 200, 60}, 0},     // another area, with no ladder face
	    {{64, 64, 40}, 0},
	};
	for (const auto &l : ladders) {
		vec3_t p = {l.p[0], l.p[1], l.p[2]};
		EXPECT_EQ(AAS_AgainstLadder(p), l.against) << l.p[0] << " " << l.p[1];
	}
	// Swimming reads the world's contents 2 below the point: water, slime, lava count.
	vec3_t p = {64, 64, 40};
	for (const auto &[contents, swim] : std::vector<std::pair<int, int>>{{32, 1}, {16, 1}, {8, 1}, {1, 0}, {0, 0}}) {
		bltest::rec.pointContents = contents;
		EXPECT_EQ(be_->AAS_Swimming(p), swim) << contents;
	}
	bltest::rec.pointContents = 0;
	EXPECT_EQ(be_->AAS_Swimming(nullptr), 0);

	// Dropping to the floor: a start in solid leaves the point; else it goes to the trace's
	// end, 100 down when nothing is met.
	vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
	bltest::rec.traceResult.startsolid = 1;
	EXPECT_EQ(AAS_DropToFloor(p, mins, maxs), 0);
	EXPECT_EQ(Vec(p), (std::vector<float>{64, 64, 40}));
	bltest::rec.traceResult.startsolid = 0;
	EXPECT_EQ(AAS_DropToFloor(p, mins, maxs), 1);
	EXPECT_EQ(Vec(p), (std::vector<float>{64, 64, -60}));
	EXPECT_EQ(bltest::rec.tracePassent, 0);
	EXPECT_EQ(bltest::rec.traceMask, 1);
}

TEST_F(NavWorld, ASteeperFloorLimitLeavesNoGround) {
	Start(navtest::kStairsPool, {"phys_maxsteepness", "1.5"});
	vec3_t p = {64, 64, 24.25f};
	EXPECT_EQ(AAS_OnGround(p, PRESENCE_NORMAL, -1), 0);
}

aas_clientmove_t Predict(float x, float y, float z, float vx, float vz, int frames, int events, int stoparea = 0,
                         const float *mins = nullptr, const float *maxs = nullptr, int onground = 0) {
	vec3_t origin = {x, y, z}, velocity = {vx, 0, vz}, cmd = {vx, 0, 0};
	vec3_t boxmins, boxmaxs;
	if (mins) {
		VectorCopy(mins, boxmins);
		VectorCopy(maxs, boxmaxs);
	}
	aas_clientmove_t move;
	EXPECT_EQ(AAS_ClientMovementPrediction(&move, -1, origin, PRESENCE_NORMAL, onground, velocity, cmd, frames,
	                                       frames, 0.1f, events, stoparea, mins ? boxmins : nullptr,
	                                       mins ? boxmaxs : nullptr, 0),
	          1);
	return move;
}

// Jump pads and teleporters in one room: the pad's trigger (x 100..140) grown by the
// standing box covers origins from 85 to 155, the teleporter's (x 300..340) from 285 to 355.
const std::string kTriggers = R"(
brush -16 -16 -16 528 272 0
brush -16 -16 256 528 272 272
brush -16 -16 0 0 272 256
brush 512 -16 0 528 272 256
brush 0 -16 0 512 0 256
brush 0 256 0 512 272 256
jumppad 100 0 0 140 256 8 up
target up 400 128 200
teleporter 300 0 0 340 256 8 out
destination out 64 200 40
entity classname worldspawn
entity classname info_player_start origin "40 128 40"
)";

TEST_F(NavWorld, TriggerAreasStopTheWalk) {
	Start(kTriggers);
	// A walk into the pad's area in frame 0 goes on; the pad stops it from frame 1 on, where
	// the movement of the frame first passes through it (here from its start).
	aas_clientmove_t move = Predict(60, 128, 24, 320, 0, 1, SE_TOUCHJUMPPAD, 0, nullptr, nullptr, 1);
	EXPECT_EQ(move.stopevent, 0);
	EXPECT_GT(move.endpos[0], 85);
	move = Predict(60, 128, 24, 320, 0, 3, SE_TOUCHJUMPPAD, 0, nullptr, nullptr, 1);
	EXPECT_EQ(move.stopevent, SE_TOUCHJUMPPAD);
	EXPECT_EQ(move.frames, 1);
	EXPECT_TRUE(AAS_AreaJumpPad(move.endarea));
	EXPECT_NEAR(move.endpos[0], 92.4, 1);
	// The teleporter stops in any frame, at the point the movement enters its area.
	move = Predict(250, 128, 24, 320, 0, 5, SE_TOUCHTELEPORTER, 0, nullptr, nullptr, 1);
	EXPECT_EQ(move.stopevent, SE_TOUCHTELEPORTER);
	EXPECT_EQ(move.frames, 1);
	EXPECT_NEAR(move.endpos[0], 285, 0.01);
	EXPECT_TRUE(AAS_AreaTeleporter(move.endarea));
}

TEST_F(NavWorld, AreaAndPortalEventsStopWhereTheyAreMet) {
	Start(navtest::kClustered);
	// Walking along the doorway's middle (y 128) into the area of its portal brush (x 256..272).
	const int doorway = At(264, 128, 40);
	aas_clientmove_t move = Predict(200, 128, 24, 320, 0, 5, SE_ENTERAREA, doorway, nullptr, nullptr, 1);
	EXPECT_EQ(move.stopevent, SE_ENTERAREA);
	EXPECT_EQ(move.endarea, doorway);
	EXPECT_EQ(move.frames, 1);
	EXPECT_NEAR(move.endpos[0], 256, 0.01);
	EXPECT_NEAR(move.time, 0.1f, 1e-6);
	// The doorway's areas are the cluster portals.
	move = Predict(200, 128, 24, 320, 0, 5, SE_TOUCHCLUSTERPORTAL, 0, nullptr, nullptr, 1);
	EXPECT_EQ(move.stopevent, SE_TOUCHCLUSTERPORTAL);
	EXPECT_EQ(move.endarea, doorway);
	// Another stop area is passed by.
	move = Predict(200, 128, 24, 320, 0, 2, SE_ENTERAREA, At(400, 64, 40), nullptr, nullptr, 1);
	EXPECT_EQ(move.stopevent, 0);

	// Landing on the floor of the stop area: half a unit above where the box stopped. The
	// fall from 90.25 covers 8, 16, 24 and lands in frame 3.
	const int floor = At(64, 64, 30);
	move = Predict(64, 64, 90, 0, 0, 10, SE_HITGROUNDAREA, floor);
	EXPECT_EQ(move.stopevent, SE_HITGROUNDAREA);
	EXPECT_EQ(move.frames, 3);
	EXPECT_EQ(move.endarea, floor);
	EXPECT_NEAR(move.endpos[2], 24.75, 0.01);
	// Landing in another area does not stop.
	move = Predict(64, 64, 90, 0, 0, 10, SE_HITGROUNDAREA, At(400, 64, 30));
	EXPECT_EQ(move.stopevent, 0);
}

TEST_F(NavWorld, TheBoxEventClipsTheMovement) {
	Start(navtest::kTwoRooms);
	// Falling onto a box on the floor: it stops where the segment enters the box grown by the
	// standing box (its top 10 + 24), in frame 3 (from 42.25 down to the floor).
	const float mins[3] = {40, 40, 0}, maxs[3] = {90, 90, 10};
	aas_clientmove_t move = Predict(64, 64, 90, 0, 0, 10, SE_HITBOUNDINGBOX, 0, mins, maxs);
	EXPECT_EQ(move.stopevent, SE_HITBOUNDINGBOX);
	EXPECT_EQ(move.frames, 3);
	EXPECT_NEAR(move.endpos[2], 34, 1e-3);
	EXPECT_NEAR(move.trace.fraction, (42.25f - 34) / (42.25f - 24.25f), 1e-4);
	EXPECT_EQ(move.trace.planenum, 0);
	EXPECT_EQ(move.endarea, At(64, 64, 34));
	// A box beside the fall is missed.
	const float aside[3] = {200, 200, 0}, asidemax[3] = {210, 210, 10};
	EXPECT_EQ(Predict(64, 64, 90, 0, 0, 10, SE_HITBOUNDINGBOX, 0, aside, asidemax).stopevent, 0);

	// Flying at the wall (its origins end at x 241) towards a box in the other room: each
	// frame ends at the wall without sliding, and the prediction goes on there.
	const float beyond[3] = {300, 56, 0}, beyondmax[3] = {316, 72, 56};
	move = Predict(200, 64, 90, 320, 0, 5, SE_HITBOUNDINGBOX, 0, beyond, beyondmax);
	EXPECT_EQ(move.stopevent, 0);
	EXPECT_EQ(move.frames, 5);
	EXPECT_NEAR(move.endpos[0], 240.75, 0.1);
	EXPECT_NEAR(move.velocity[0], 320, 1e-3);  // never slid along the wall
	// The same through the module's slot, which carries no box: never reported.
	vec3_t origin = {64, 64, 90}, zero = {0, 0, 0};
	aas_clientmove_t slot;
	EXPECT_EQ(be_->AAS_PredictClientMovement(&slot, -1, origin, PRESENCE_NORMAL, 0, zero, zero, 0, 10, 0.1f,
	                                         SE_HITBOUNDINGBOX | SE_HITGROUND, 0, 0),
	          1);
	EXPECT_EQ(slot.stopevent, SE_HITGROUND);
	EXPECT_EQ(slot.frames, 3);
}

TEST_F(NavWorld, TheModulesSlotRefusesWhatItCannotUse) {
	Start(navtest::kTwoRooms);
	vec3_t origin = {64, 64, 40}, zero = {0, 0, 0};
	aas_clientmove_t move;
	memset(&move, 0x55, sizeof(move));
	EXPECT_EQ(be_->AAS_PredictClientMovement(nullptr, -1, origin, PRESENCE_NORMAL, 0, zero, zero, 0, 5, 0.1f, 0, 0, 0),
	          0);
	for (int missing = 0; missing < 3; missing++) {
		EXPECT_EQ(be_->AAS_PredictClientMovement(&move, -1, missing == 0 ? nullptr : origin, PRESENCE_NORMAL, 0,
		                                         missing == 1 ? nullptr : zero, missing == 2 ? nullptr : zero, 0, 5,
		                                         0.1f, 0, 0, 0),
		          0);
		EXPECT_EQ(move.frames, 0);
		EXPECT_EQ(move.endpos[0], 0);
	}
	// A frame limit a module should not ask for ends after 1000 frames (a player at rest on
	// the floor costs three traces a frame), promptly.
	origin[2] = 24;
	const auto t0 = std::chrono::steady_clock::now();
	EXPECT_EQ(be_->AAS_PredictClientMovement(&move, -1, origin, PRESENCE_NORMAL, 1, zero, zero, 0, 0x7fffffff, 0.1f,
	                                         0, 0, 0),
	          1);
	EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
	EXPECT_EQ(move.frames, AAS_MAXPREDICTFRAMES);
	EXPECT_NEAR(move.time, 100, 1e-3);
	EXPECT_NEAR(move.endpos[2], 24.25, 0.2);
	// Without a navigation file nothing is predicted.
	be_->Export_BotLibShutdown();
	ASSERT_EQ(be_->Export_BotLibSetup(), BLERR_NOERROR);
	EXPECT_EQ(be_->AAS_PredictClientMovement(&move, -1, origin, PRESENCE_NORMAL, 1, zero, zero, 0, 5, 0.1f, 0, 0, 0),
	          0);
}

// Visualised, each trace is drawn from where it starts to where it stops (colour 1), a step
// up as a line of colour 3; a start in solid prints for each trace, and the 21st trace of
// the frame gives up.
TEST_F(NavWorld, AVisualisedPredictionDrawsItsTraces) {
	Start(navtest::kStairsPool);
	vec3_t origin = {100, 128, 24}, velocity = {320, 0, 0};
	aas_clientmove_t move;
	ASSERT_EQ(AAS_ClientMovementPrediction(&move, -1, origin, PRESENCE_NORMAL, 1, velocity, velocity, 2, 2, 0.1f, 0,
	                                       0, nullptr, nullptr, 1),
	          1);
	// Frame 0: down to the floor, along it to the first step's riser (at 113 for the box),
	// up 16 onto it, on along its top; frame 1: down to the step, along it.
	std::vector<int> colours;
	for (const bltest::DebugDraw &d : bltest::rec.drawn)
		if (d.what == "show")
			colours.push_back(d.color);
	EXPECT_EQ(colours, (std::vector<int>{1, 1, 3, 1, 1, 1}));
	const bltest::DebugDraw *step = nullptr;
	for (const bltest::DebugDraw &d : bltest::rec.drawn)
		if (d.what == "show" && d.color == 3)
			step = &d;
	ASSERT_NE(step, nullptr);
	EXPECT_NEAR(step->points[5] - step->points[2], 16, 0.2);
	EXPECT_NEAR(step->points[0], 112.75, 0.01);
	EXPECT_EQ(bltest::rec.printed(), "");

	bltest::rec.clear();
	vec3_t solid = {150, 128, 20};  // inside the first step
	EXPECT_EQ(AAS_ClientMovementPrediction(&move, -1, solid, PRESENCE_NORMAL, 1, velocity, velocity, 2, 2, 0.1f, 0, 0,
	                                       nullptr, nullptr, 1),
	          0);
	std::string expected;
	for (int i = 0; i < 21; i++)
		expected += "PredictMovement: start solid\n";
	EXPECT_EQ(bltest::rec.printed(PRT_MESSAGE), expected);
	int shown = 0;
	for (const bltest::DebugDraw &d : bltest::rec.drawn)
		shown += d.what == "show";
	EXPECT_EQ(shown, 21);
	EXPECT_EQ(move.frames, 0);
	EXPECT_EQ(Vec(move.endpos), (std::vector<float>{0, 0, 0}));
}

}  // namespace
