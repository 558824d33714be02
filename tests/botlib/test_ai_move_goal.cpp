// Moving towards a goal in the bot test world: one table of worlds, starts and goals run
// through the game loop with library frames 0.1 s apart (arrival within a frame budget and
// the travel types the results reported), the failures, the avoided reachability, and the
// route look-aheads that aim the view.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "bot_world.h"
#include "botlib/be_aas.h"
#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_ai_move_goal.h"
#include "nav_fixture.h"

namespace {

using navtest::Goal;

class MoveToGoal : public navtest::BotWorld {
protected:
	// Frames until the bot stands within 16 of the goal horizontally; -1 past the budget.
	int RunTo(Goal *g, int budget) {
		for (int frame = 0; frame < budget; frame++) {
			time_ += 0.1f;
			botlib_export->Export_BotLibStartFrame(time_);
			Frame(navtest::MoveToGoalFrame, g);
			if (AtGoal(*g))
				return frame;
		}
		return -1;
	}
	float time_ = 100;
};

// A room with a ledge (x 512..1024, top 128) and a jump pad 64 high on the floor before it
// that throws onto the ledge.
const std::string kPad = R"(
brush -16 -16 -16 1040 272 0
brush -16 -16 400 1040 272 416
brush -16 -16 0 0 272 400
brush 1024 -16 0 1040 272 400
brush 0 -16 0 1024 0 400
brush 0 256 0 1024 272 400
brush 512 0 0 1024 256 128
entity classname worldspawn
entity classname info_player_start origin "64 128 40"
jumppad 300 100 0 364 164 64 t1
target t1 640 128 250
)";

// Each case runs the loop from the start towards the goal: whether the bot arrives within
// the budget and the travel types its results reported on the way. The test world has no
// game, so a teleporter trigger is reached but never sends the bot on; the loop itself
// climbs ladders, jumps out of water and pushes the bot from a jump pad as a game would.
TEST_F(MoveToGoal, BotsFollowTheRouteToTheirGoals) {
	struct Case {
		const char *name;
		const std::string *world;
		float start[3], goal[3];
		int budget;
		bool arrives;
		std::set<int> types;
	} cases[] = {
	    {"through the doorway", &navtest::kTwoRooms, {64, 64, 24.25f}, {400, 64, 24.25f}, 100, true, {2}},
	    {"up three steps", &navtest::kStairsPool, {64, 64, 24.25f}, {290, 128, 72.25f}, 100, true, {2}},
	    {"over the trenches", &navtest::kGap, {64, 128, 24.25f}, {500, 128, 24.25f}, 100, true, {2}},
	    {"off the ledge and across", &navtest::kLedges, {128, 128, 152.25f}, {800, 128, 24.25f}, 150, true, {2, 7}},
	    {"to the teleporter", &navtest::kStairsPool, {440, 128, 30}, {64, 64, 24.25f}, 100, false, {2, 10}},
	    {"up the ladder", &navtest::kLadderTop, {300, 128, 24.25f}, {64, 128, 216.25f}, 100, true, {2, 6}},
	    {"down into the pool", &navtest::kPool, {64, 128, 24.25f}, {384, 60, -60}, 100, true, {7, 8}},
	    {"across the pool and out", &navtest::kPool, {64, 128, 24.25f}, {700, 128, 24.25f}, 200, true, {2, 7, 8, 9}},
	    {"the jump pad onto the ledge", &kPad, {64, 128, 24.25f}, {800, 128, 152.25f}, 100, true, {2, 18}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Start(*c.world);
		Place(c.start[0], c.start[1], c.start[2]);
		Goal g = MakeGoal(c.goal[0], c.goal[1], c.goal[2]);
		ASSERT_GT(g.goal.areanum, 0);
		const int frames = RunTo(&g, c.budget);
		EXPECT_EQ(frames >= 0, c.arrives) << bot_.origin[0] << " " << bot_.origin[1] << " " << bot_.origin[2];
		EXPECT_EQ(g.types, c.types);
		TearDown();
	}
}

}  // namespace

namespace {

// A move state at the point as the game would set it, on the ground unless told otherwise.
int StateAt(float x, float y, float z, int moveflags = MFL_ONGROUND) {
	const int h = botlib_export->BotAllocMoveState();
	bot_initmove_t init{};
	init.origin[0] = x, init.origin[1] = y, init.origin[2] = z;
	init.entitynum = 1;
	init.client = 0;
	init.thinktime = 0.1f;
	init.presencetype = PRESENCE_NORMAL;
	init.or_moveflags = moveflags;
	botlib_export->BotInitMoveState(h, &init);
	return h;
}

TEST_F(MoveToGoal, InsideTheGoalAreaTheBotWalksStraightAtTheGoal) {
	Start(navtest::kTwoRooms);
	const struct {
		float goalx, speed;
	} cases[] = {{200, 400}, {84, 80}, {66, 0}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.goalx);
		const int h = StateAt(64, 64, 24.25f);
		Goal g = MakeGoal(c.goalx, 64, 24.25f);
		ASSERT_EQ(g.goal.areanum, AAS_PointAreaNum(BotMoveStateFromHandle(h)->origin));
		botlib_export->BotMoveToGoal(&g.result, h, &g.goal, TFL_DEFAULT);
		bot_input_t input;
		botlib_export->EA_GetInput(0, 0.1f, &input);
		botlib_export->EA_ResetInput(0);
		EXPECT_EQ(g.result.failure, 0);
		EXPECT_EQ(g.result.traveltype, TRAVEL_WALK);
		EXPECT_FLOAT_EQ(input.speed, c.speed);
		EXPECT_FLOAT_EQ(g.result.movedir[0], 1);
		EXPECT_EQ(BotMoveStateFromHandle(h)->lastreachnum, 0);
		botlib_export->BotFreeMoveState(h);
	}
}

// In the steps world the 40 step is higher than any barrier jump: nothing beyond it can be
// reached; the goal between the steps can.
TEST_F(MoveToGoal, FailuresNoGoalSolidNoRouteAndAvoidSpots) {
	Start(navtest::kSteps);
	bot_moveresult_t result;
	int h = StateAt(64, 128, 24.25f);
	botlib_export->BotMoveToGoal(&result, h, nullptr, TFL_DEFAULT);
	EXPECT_EQ(result.failure, 1);
	Goal beyond = MakeGoal(700, 128, 24.25f);
	ASSERT_GT(beyond.goal.areanum, 0);
	botlib_export->BotMoveToGoal(&result, h, &beyond.goal, TFL_DEFAULT);
	EXPECT_EQ(result.failure, 1);
	EXPECT_EQ(result.flags & MOVERESULT_BLOCKEDBYAVOIDSPOT, 0);
	EXPECT_EQ(BotMoveStateFromHandle(h)->lastreachnum, 0);
	// Between the steps there is a route, unless an avoid spot covers the way there.
	Goal between = MakeGoal(400, 128, 39.25f);
	botlib_export->BotMoveToGoal(&result, h, &between.goal, TFL_DEFAULT);
	EXPECT_EQ(result.failure, 0);
	EXPECT_GT(BotMoveStateFromHandle(h)->lastreachnum, 0);
	vec3_t spot = {200, 128, 24};
	const int avoiding = StateAt(64, 128, 24.25f);
	botlib_export->BotAddAvoidSpot(avoiding, spot, 300, 1);
	botlib_export->BotMoveToGoal(&result, avoiding, &between.goal, TFL_DEFAULT);
	EXPECT_EQ(result.failure, 1);
	EXPECT_EQ(result.flags & MOVERESULT_BLOCKEDBYAVOIDSPOT, MOVERESULT_BLOCKEDBYAVOIDSPOT);
	// Inside the 40 step: no area around.
	const int solid = StateAt(544, 128, 20);
	botlib_export->BotMoveToGoal(&result, solid, &between.goal, TFL_DEFAULT);
	EXPECT_EQ(result.failure, 1);
	EXPECT_EQ(result.blocked, 1);
	EXPECT_EQ(result.type, RESULTTYPE_INSOLIDAREA);
	// In the air with nothing in progress and no jump pad below: an empty result.
	const int air = StateAt(64, 128, 120, 0);
	botlib_export->BotMoveToGoal(&result, air, &between.goal, TFL_DEFAULT);
	EXPECT_EQ(result.failure, 0);
	EXPECT_EQ(result.traveltype, 0);
}

// A step whose way is blocked by an entity (the plat moved in front of the bot) reports the
// blocker and takes ten think times (1 s) off the time left for the reachability; the same
// step unblocked keeps its full time.
TEST_F(MoveToGoal, ABlockedStepShortensItsReachabilitysTime) {
	Start(navtest::kStairsPool);
	botlib_export->Export_BotLibStartFrame(time_);
	Goal g = MakeGoal(290, 128, 72.25f);
	const struct {
		float platx;
		int blocked;
		float penalty;
	} cases[] = {{55, 1, 1}, {400, 0, 0}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.platx);
		const vec3_t platorigin = {c.platx, -130, 0};  // the plat's box then reaches x 86 + (platx - 55)
		navtest::LinkLoopMover(entities_, 2, 1, platorigin, nullptr);
		const int h = StateAt(70, 64, 24.25f);
		botlib_export->BotMoveToGoal(&g.result, h, &g.goal, TFL_DEFAULT);
		botlib_export->EA_ResetInput(0);
		const bot_movestate_t *ms = BotMoveStateFromHandle(h);
		ASSERT_GT(ms->lastreachnum, 0);
		aas_reachability_t reach;
		AAS_ReachabilityFromNum(ms->lastreachnum, &reach);
		EXPECT_EQ(g.result.blocked, c.blocked);
		EXPECT_EQ(g.result.blockentity, c.blocked ? 2 : 0);
		EXPECT_FLOAT_EQ(ms->reachability_time, AAS_Time() + BotReachabilityTime(&reach) - c.penalty);
		botlib_export->BotFreeMoveState(h);
	}
}

TEST_F(MoveToGoal, AReachabilityChosenFiveTimesWithinSixSecondsIsSkipped) {
	Start(navtest::kTwoRooms);
	botlib_export->Export_BotLibStartFrame(time_);
	const int h = StateAt(64, 64, 24.25f);
	bot_movestate_t *ms = BotMoveStateFromHandle(h);
	Goal g = MakeGoal(400, 64, 24.25f);
	const int area = AAS_PointAreaNum(ms->origin);
	auto choose = [&] {
		return BotGetReachabilityToGoal(ms->origin, area, 0, 0, ms->avoidreach, ms->avoidreachtime, ms->avoidreachtries,
		                                &g.goal, TFL_DEFAULT, nullptr, 0, nullptr);
	};
	const int first = choose();
	ASSERT_GT(first, 0);
	for (int tries = 1; tries <= 5; tries++) {
		EXPECT_EQ(choose(), first) << tries;
		BotAddToAvoidReach(ms, first, 6);
		EXPECT_EQ(ms->avoidreachtries, tries);
	}
	EXPECT_NE(choose(), first);
	// Another reachability does not replace the avoided one while its time runs.
	BotAddToAvoidReach(ms, first + 1, 6);
	EXPECT_EQ(ms->avoidreach, first);
	// Six seconds on it is usable again, and a new choice restarts the count.
	time_ += 6.1f;
	botlib_export->Export_BotLibStartFrame(time_);
	EXPECT_EQ(choose(), first);
	BotAddToAvoidReach(ms, first, 6);
	EXPECT_EQ(ms->avoidreachtries, 1);
	BotResetAvoidReach(h);
}

TEST_F(MoveToGoal, TheViewTargetAndTheVisiblePositionFollowTheRoute) {
	Start(navtest::kTwoRooms);
	Place(64, 64, 24.25f);
	Goal g = MakeGoal(400, 200, 24.25f);
	vec3_t target = {1, 2, 3};
	// No reachability in progress yet: nothing, the target untouched.
	const int fresh = StateAt(64, 64, 24.25f);
	EXPECT_EQ(botlib_export->BotMovementViewTarget(fresh, &g.goal, TFL_DEFAULT, 100, target), 0);
	EXPECT_EQ(target[0], 1);
	time_ += 0.1f;
	botlib_export->Export_BotLibStartFrame(time_);
	Frame(navtest::MoveToGoalFrame, &g);
	const bot_movestate_t *ms = State();
	ASSERT_GT(ms->lastreachnum, 0);
	aas_reachability_t reach;
	AAS_ReachabilityFromNum(ms->lastreachnum, &reach);
	// A short look-ahead lies on the way to the reachability's start, a long one at the goal.
	ASSERT_EQ(botlib_export->BotMovementViewTarget(bot_.movestate, &g.goal, TFL_DEFAULT, 10, target), 1);
	vec3_t d;
	VectorSubtract(target, ms->origin, d);
	EXPECT_NEAR(VectorLength(d), 10, 0.01f);
	VectorSubtract(reach.start, ms->origin, d);
	VectorNormalize(d);
	vec3_t t;
	VectorMA(ms->origin, 10, d, t);
	EXPECT_NEAR(target[0], t[0], 0.01f);
	EXPECT_NEAR(target[1], t[1], 0.01f);
	ASSERT_EQ(botlib_export->BotMovementViewTarget(bot_.movestate, &g.goal, TFL_DEFAULT, 100000, target), 1);
	EXPECT_FLOAT_EQ(target[0], 400);
	EXPECT_FLOAT_EQ(target[1], 200);
	// The visible position: nothing from the goal's own area; from the first room a point
	// on the route that a trace from the goal reaches.
	vec3_t origin = {64, 64, 24.25f};
	vec3_t inside = {380, 200, 24.25f};
	EXPECT_EQ(botlib_export->BotPredictVisiblePosition(inside, g.goal.areanum, &g.goal, TFL_DEFAULT, target), 0);
	ASSERT_EQ(botlib_export->BotPredictVisiblePosition(origin, AAS_PointAreaNum(origin), &g.goal, TFL_DEFAULT, target),
	          1);
	const bsp_trace_t trace = AAS_Trace(g.goal.origin, nullptr, nullptr, target, 0, 0x10001);
	EXPECT_EQ(trace.fraction, 1) << target[0] << " " << target[1] << " " << target[2];
	EXPECT_LT(target[0], 300);  // short of the goal's room
}

}  // namespace

namespace {


// In the air over the jump pad with nothing in progress: the pad's reachability is taken up
// again from the areas behind the bot's flight, and its finish handler steers.
TEST_F(MoveToGoal, InTheAirOverAJumpPadItsReachabilityIsTakenUpAgain) {
	Start(kPad);
	botlib_export->Export_BotLibStartFrame(time_);
	Goal g = MakeGoal(800, 128, 152.25f);
	ASSERT_GT(g.goal.areanum, 0);
	const int h = StateAt(332, 132, 80, 0);
	bot_movestate_t *ms = BotMoveStateFromHandle(h);
	ms->velocity[2] = 300;
	bot_moveresult_t result;
	botlib_export->BotMoveToGoal(&result, h, &g.goal, TFL_DEFAULT);
	EXPECT_EQ(result.failure, 0);
	ASSERT_GT(ms->lastreachnum, 0);
	aas_reachability_t reach;
	AAS_ReachabilityFromNum(ms->lastreachnum, &reach);
	EXPECT_EQ(reach.traveltype & TRAVELTYPE_MASK, TRAVEL_JUMPPAD);
	EXPECT_EQ(result.traveltype & TRAVELTYPE_MASK, TRAVEL_JUMPPAD);
}

}  // namespace
