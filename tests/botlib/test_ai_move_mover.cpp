// Elevators, bobbing platforms and the grapple in the bot test world: the platform is an
// entity the test links into the server world (for the traces) and passes to the library
// (for its current origin), moved by the test; the handlers are run on the bot's move state
// and judged by the input they leave and the result they return. The grapple runs along a
// synthetic reachability to a wall of the room, its commands caught at the library's import.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bot_world.h"
#include "botlib/be_aas.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_ai_move_goal.h"
#include "botlib/be_ai_move_travel.h"
#include "botlib/be_interface.h"

namespace {

// A room 1024 x 512 with a ledge 128 high beyond x 512 and a plat (model 1) at its foot.
const std::string kPlatWorld =
    "brush -16 -16 -16 1040 528 0\nbrush -16 -16 400 1040 528 416\nbrush -16 -16 0 0 528 400\n"
    "brush 1024 -16 0 1040 528 400\nbrush 0 -16 0 1024 0 400\nbrush 0 512 0 1024 528 400\n"
    "brush 512 0 0 1024 512 128\n"
    "entity classname info_player_start origin \"100 256 40\"\n"
    "plat 384 192 0 512 320 134\n";
constexpr int kPlatEntity = 2, kPlatModel = 1;

std::vector<std::string> commands;
void RecordCommand(int, const char *command) {
	commands.push_back(command);
}

class Movers : public navtest::BotWorld {
protected:
	void SetUp() override {
		commands.clear();
		Start(kPlatWorld);
		if (HasFatalFailure())
			return;
		realCommand_ = botimport.BotClientCommand;
		botimport.BotClientCommand = RecordCommand;
		Place(100, 256, 24.25f);
		Frame([](int, void *) { return 1; }, nullptr);  // allocates the move state
		ms_ = BotMoveStateFromHandle(bot_.movestate);
		ASSERT_NE(ms_, nullptr);
		const int reachnum = AAS_NextModelReachability(0, kPlatModel);
		ASSERT_NE(reachnum, 0);
		AAS_ReachabilityFromNum(reachnum, &elevator_);
		ASSERT_EQ(elevator_.traveltype & TRAVELTYPE_MASK, TRAVEL_ELEVATOR);
	}
	void TearDown() override {
		if (realCommand_)
			botimport.BotClientCommand = realCommand_;
		BotWorld::TearDown();
	}
	// Places the plat with its origin z; the library and the traces both see it there.
	void SetPlat(float z) {
		const vec3_t origin = {0, 0, z};
		navtest::LinkLoopMover(entities_, kPlatEntity, kPlatModel, origin, nullptr);
	}
	// Runs the handler with the bot at the origin; the input it left.
	bot_input_t Run(bot_moveresult_t (*handler)(bot_movestate_t *, aas_reachability_t *), aas_reachability_t *reach,
	                float x, float y, float z, bot_moveresult_t *result) {
		VectorSet(ms_->origin, x, y, z);
		*result = handler(ms_, reach);
		bot_input_t input;
		botlib_export->EA_GetInput(0, 0.1f, &input);
		botlib_export->EA_ResetInput(0);
		return input;
	}
	float Top() const {  // the plat's top at origin z 0
		vec3_t mins, maxs;
		CM_ModelBounds(CM_InlineModel(kPlatModel), mins, maxs);
		return maxs[2];
	}

	bot_movestate_t *ms_ = nullptr;
	aas_reachability_t elevator_{};
	void (*realCommand_)(int, const char *) = nullptr;
};

// Each case places the plat and the bot and runs the elevator's travel handler: the result
// type and waiting flag, the speed asked for, and whether the reachability was given up.
TEST_F(Movers, ElevatorWaitsRidesAndStepsOff) {
	const float top = Top(), down = elevator_.start[2] - top - 10;  // down: the top just below the start
	struct Case {
		const char *name;
		float platz;
		float dx, dy, dz;  // from the reachability's start (dz from the platform's top when on it)
		float oncentre;  // on the platform this far short of its centre; negative: off it
		int type;
		bool waiting;
		float speed;  // negative: any speed above 0
		bool givenup;
	} cases[] = {
	    {"up: waits at the start", 0, -60, 0, 0, -1, RESULTTYPE_ELEVATORUP, true, -1, false},
	    {"up: stands still at the start", 0, 0, 0, 0, -1, RESULTTYPE_ELEVATORUP, true, 0, false},
	    {"down: walks onto it", down, -60, 0, 0, -1, 0, false, -1, false},
	    {"on it below the top: to the centre", down, 0, 0, 0, 40, 0, false, 160, false},
	    {"on it at the centre: stays", down, 0, 0, 0, 5, 0, false, 0, false},
	};
	for (Case &c : cases) {
		SCOPED_TRACE(c.name);
		SetPlat(c.platz);
		vec3_t center;
		MoverBottomCenter(&elevator_, center);
		float x = elevator_.start[0] + c.dx, y = elevator_.start[1] + c.dy, z = elevator_.start[2] + c.dz;
		if (c.oncentre >= 0) {
			x = center[0] - c.oncentre, y = center[1], z = c.platz + top + 24.25f;
			vec3_t on = {x, y, z};
			ASSERT_TRUE(BotOnMover(on, 1, &elevator_));
		}
		ms_->reachability_time = 1000;
		bot_moveresult_t result;
		const bot_input_t input = Run(BotTravel_Elevator, &elevator_, x, y, z, &result);
		EXPECT_EQ(result.failure, 0);
		EXPECT_EQ(result.type, c.type);
		EXPECT_EQ((result.flags & MOVERESULT_WAITING) != 0, c.waiting);
		if (c.speed < 0)
			EXPECT_GT(input.speed, 0);
		else
			EXPECT_EQ(input.speed, c.speed);
		EXPECT_EQ(ms_->reachability_time == 0, c.givenup);
	}
}

// At the top, standing on the plat, the bot heads for the end at full speed; within 64 of
// the end but off the platform it walks there and gives the reachability up.
TEST_F(Movers, ElevatorEndIsReachedAndGivenUp) {
	SetPlat(0);
	vec3_t center;
	MoverBottomCenter(&elevator_, center);
	bot_moveresult_t result;
	const float top = Top();
	bot_input_t input = Run(BotTravel_Elevator, &elevator_, center[0], center[1], top + 24.25f, &result);
	if (!(input.actionflags & ACTION_JUMP)) {
		EXPECT_EQ(input.speed, 400);
		EXPECT_GT(input.dir[0], 0.9f);  // the end lies on the ledge beyond +x
	}
	ms_->reachability_time = 1000;
	SetPlat(-200);  // the platform away below: the bot is not on it
	input = Run(BotTravel_Elevator, &elevator_, elevator_.end[0] - 30, elevator_.end[1], elevator_.end[2], &result);
	EXPECT_EQ(ms_->reachability_time, 0);
	EXPECT_TRUE(input.speed > 0 || (input.actionflags & ACTION_JUMP));
	EXPECT_GT(result.movedir[0], 0);
}

// A bot standing on an entity whose model is no mover the library knows (the plat with its
// kind forgotten) is blocked by it, with the flag for standing on an obstacle; on the plat
// as an elevator it takes up the elevator's reachability and says where it stands.
TEST_F(Movers, StandingOnAnUnknownMoverIsBlocked) {
	const float down = elevator_.start[2] - Top() - 10;
	SetPlat(down);
	vec3_t center;
	MoverBottomCenter(&elevator_, center);
	bot_goal_t goal{};
	VectorSet(goal.origin, 800, 256, 152.25f);
	goal.areanum = AAS_PointAreaNum(goal.origin);
	struct Case {
		int type;
		int blocked, flag;
	} cases[] = {{0, 1, MOVERESULT_ONTOPOFOBSTACLE}, {MODELTYPE_FUNC_PLAT, 0, MOVERESULT_ONTOPOF_ELEVATOR}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.type);
		modeltypes[kPlatModel] = c.type;
		ms_->lastreachnum = 0;
		ms_->moveflags = MFL_ONGROUND;
		VectorSet(ms_->origin, center[0], center[1], down + Top() + 24.25f);
		bot_moveresult_t result;
		botlib_export->BotMoveToGoal(&result, bot_.movestate, &goal, TFL_DEFAULT);
		botlib_export->EA_ResetInput(0);
		EXPECT_EQ(result.blocked, c.blocked);
		EXPECT_EQ(result.blockentity, c.blocked ? kPlatEntity : 0);
		EXPECT_TRUE(result.flags & c.flag);
		EXPECT_EQ(ms_->lastreachnum != 0, c.type != 0);
	}
}

// With no entity carrying the platform's model the helpers say so and steer nowhere: the
// elevator is neither below nor under the bot, and a bobbing platform's handlers fail the
// frame instead of heading for the world's origin.
TEST_F(Movers, PlatformWithoutEntity) {
	EXPECT_EQ(BotOnMover(elevator_.start, 1, &elevator_), 0);
	EXPECT_EQ(MoverDown(&elevator_), 0);
	aas_reachability_t bob = elevator_;
	bob.traveltype = TRAVEL_FUNCBOB;
	bob.facenum = (1 << 16) | kPlatModel;
	bob.edgenum = (300 << 16) | (600 & 0xFFFF);
	vec3_t s, e, o;
	EXPECT_EQ(BotFuncBobStartEnd(&bob, s, e, o), 0);
	EXPECT_EQ(VectorLength(s) + VectorLength(e), 0);
	for (auto handler : {BotTravel_FuncBobbing, BotFinishTravel_FuncBobbing}) {
		bot_moveresult_t result;
		const bot_input_t input = Run(handler, &bob, 100, 256, 24.25f, &result);
		EXPECT_EQ(result.failure, 1);
		EXPECT_EQ(input.speed, 0);
	}
}

// A bobbing platform along x (start 300, end 600, signed halves of the edge number): its
// start and end take the model's centre elsewhere, its origin the entity's place along the
// axis; away from the start the bot waits with type 2.
TEST_F(Movers, BobbingPlatformFollowsItsAxis) {
	aas_reachability_t bob = elevator_;
	bob.traveltype = TRAVEL_FUNCBOB;
	bob.facenum = (1 << 16) | kPlatModel;
	vec3_t mins, maxs;
	CM_ModelBounds(CM_InlineModel(kPlatModel), mins, maxs);
	const float cx = (mins[0] + maxs[0]) / 2, cy = (mins[1] + maxs[1]) / 2;
	bob.edgenum = (int)(((unsigned)(cx - 100) << 16) | ((unsigned)(int)(cx + 100) & 0xFFFF));
	SetPlat(0);
	vec3_t s, e, o;
	ASSERT_EQ(BotFuncBobStartEnd(&bob, s, e, o), 1);
	EXPECT_FLOAT_EQ(s[0], cx - 100);
	EXPECT_FLOAT_EQ(e[0], cx + 100);
	EXPECT_FLOAT_EQ(s[1], cy);
	EXPECT_FLOAT_EQ(o[0], cx);
	bot_moveresult_t result;
	Run(BotTravel_FuncBobbing, &bob, bob.start[0] - 100, bob.start[1], bob.start[2], &result);
	EXPECT_EQ(result.type, RESULTTYPE_WAITFORFUNCBOBBING);
	EXPECT_TRUE(result.flags & MOVERESULT_WAITING);
	// a negative start: the high half is signed
	bob.edgenum = (int)(((unsigned)(-50 & 0xFFFF) << 16) | 700);
	ASSERT_EQ(BotFuncBobStartEnd(&bob, s, e, o), 1);
	EXPECT_FLOAT_EQ(s[0], -50);
	EXPECT_FLOAT_EQ(e[0], 700);
}

// The grapple along a synthetic reachability from the bot to the room's far wall, in both
// forms: fired when the bot stands at the start facing the end, pulled, released when it
// stops gaining; a wall in the way fails without firing; the reset releases only a used one.
TEST_F(Movers, GrappleFiresPullsAndReleases) {
	struct Form {
		const char *offhand;
		std::vector<std::string> fire, release;
		int weapon;
	} forms[] = {{"1", {"grappleon"}, {"grappleoff"}, 0}, {"0", {}, {}, 10}};
	for (Form &f : forms) {
		SCOPED_TRACE(f.offhand);
		botlib_export->Export_BotLibVarSet("offhandgrapple", f.offhand);
		commands.clear();
		ms_->moveflags = 0;
		ms_->lastreachnum = 0;
		ms_->grapplevisible_time = 0;
		VectorClear(ms_->viewangles);
		BotResetGrapple(ms_);
		EXPECT_TRUE(commands.empty());  // never used: nothing sent

		aas_reachability_t hook{};
		hook.traveltype = TRAVEL_GRAPPLEHOOK;
		VectorSet(hook.start, 100, 256, 24.25f);
		VectorSet(hook.end, 0, 256, 200);  // on the room's -x wall
		bot_moveresult_t result;
		Run(BotTravel_Grapple, &hook, 100, 256, 24.25f, &result);  // not yet facing: turns
		EXPECT_TRUE(result.flags & MOVERESULT_MOVEMENTVIEW);
		EXPECT_FALSE(ms_->moveflags & MFL_ACTIVEGRAPPLE);
		VectorCopy(result.ideal_viewangles, ms_->viewangles);
		bot_input_t input = Run(BotTravel_Grapple, &hook, 100, 256, 24.25f, &result);
		EXPECT_EQ(result.failure, 0);
		EXPECT_TRUE(ms_->moveflags & MFL_ACTIVEGRAPPLE);
		EXPECT_EQ(commands, f.fire);
		EXPECT_EQ((input.actionflags & ACTION_ATTACK) != 0, f.weapon != 0);
		EXPECT_EQ(result.weapon, f.weapon);
		EXPECT_EQ((result.flags & MOVERESULT_MOVEMENTWEAPON) != 0, f.weapon != 0);

		// pulled to within 48 of the end, then no progress: released and ended
		ms_->moveflags |= MFL_GRAPPLEPULL;
		ms_->reachability_time = 1000;
		commands.clear();
		Run(BotTravel_Grapple, &hook, 40, 256, 150, &result);
		EXPECT_TRUE(ms_->moveflags & MFL_ACTIVEGRAPPLE);
		EXPECT_FLOAT_EQ(ms_->lastgrappledist, 40);
		input = Run(BotTravel_Grapple, &hook, 39.5f, 256, 150, &result);
		EXPECT_FALSE(ms_->moveflags & MFL_ACTIVEGRAPPLE);
		EXPECT_TRUE(ms_->moveflags & MFL_GRAPPLERESET);
		EXPECT_EQ(ms_->reachability_time, 0);
		EXPECT_EQ(commands, f.release);
		EXPECT_FALSE(input.actionflags & ACTION_ATTACK);

		// a grapple still active while the bot follows something else is released
		ms_->moveflags = MFL_ACTIVEGRAPPLE;
		commands.clear();
		bot_goal_t goal{};
		VectorSet(goal.origin, 300, 256, 24.25f);
		goal.areanum = AAS_PointAreaNum(goal.origin);
		VectorSet(ms_->origin, 100, 256, 24.25f);
		botlib_export->BotMoveToGoal(&result, bot_.movestate, &goal, TFL_DEFAULT);
		botlib_export->EA_ResetInput(0);
		EXPECT_FALSE(ms_->moveflags & MFL_ACTIVEGRAPPLE);
		EXPECT_EQ(ms_->grapplevisible_time, 0);
		EXPECT_EQ(commands, f.release);
	}
	// the hook's path blocked: the end lies 56 behind the wall the trace stops at
	aas_reachability_t hook{};
	hook.traveltype = TRAVEL_GRAPPLEHOOK;
	VectorSet(hook.start, 100, 256, 24.25f);
	VectorSet(hook.end, -56, 256, 200);
	ms_->moveflags = 0;
	commands.clear();
	bot_moveresult_t result;
	Run(BotTravel_Grapple, &hook, 100, 256, 24.25f, &result);
	VectorCopy(result.ideal_viewangles, ms_->viewangles);
	Run(BotTravel_Grapple, &hook, 100, 256, 24.25f, &result);
	EXPECT_EQ(result.failure, 1);
	EXPECT_FALSE(ms_->moveflags & MFL_ACTIVEGRAPPLE);
}

// Rides through the game loop: the test moves the platforms between the frames as a game
// would and the loop carries the bot standing on one. The plat is up (at the top of its
// travel, filling the space at the ledge's foot) until the bot has waited at the
// reachability's start for a second; then it comes down (the bot waits until its top is
// below the start), rises once the bot stands on it and stays at the top.
class MoverRides : public navtest::BotWorld {
protected:
	void Begin(float x, float y, float z) {
		Place(x, y, z);
		bot_.onEntities = true;
	}
	void Step() {
		time_ += 0.1f;
		botlib_export->Export_BotLibStartFrame(time_);
	}
	// The platform (model 1) moved to its origin, carrying the bot when it stands on it.
	void MovePlatform(float x, float z) {
		const vec3_t origin = {x, 0, z};
		navtest::LinkLoopMover(entities_, kPlatEntity, kPlatModel, origin, &bot_);
	}
	float time_ = 100;
};

TEST_F(MoverRides, TheBotWaitsForThePlatRidesItAndStepsOffAtTheTop) {
	Start(kPlatWorld);
	vec3_t mins, maxs;
	CM_ModelBounds(CM_InlineModel(kPlatModel), mins, maxs);
	const float bottom = -(maxs[2] - mins[2] - 8);  // the travel: its height less the lip
	float platz = 0;
	MovePlatform(0, platz);
	Begin(100, 256, 24.25f);
	navtest::Goal g = MakeGoal(800, 256, 152.25f);
	ASSERT_GT(g.goal.areanum, 0);
	enum { Up, Lowering, Down, Rising, Top } plat = Up;
	int waited = 0, rode = 0;
	bool failed = false;
	for (int frame = 0; frame < 400 && !AtGoal(g); frame++) {
		Step();
		if (plat == Lowering && (platz -= 20) <= bottom)
			platz = bottom, plat = Down;
		if (plat == Down && navtest::LoopGroundEntity(&bot_) == kPlatEntity)
			plat = Rising;
		if (plat == Rising) {
			rode++;
			if ((platz += 20) >= 0)
				platz = 0, plat = Top;
		}
		MovePlatform(0, platz);
		Frame(navtest::MoveToGoalFrame, &g);
		failed = failed || g.result.failure;
		if (g.result.type == RESULTTYPE_ELEVATORUP && (g.result.flags & MOVERESULT_WAITING)) {
			EXPECT_TRUE(plat == Up || plat == Lowering) << plat;  // its top still above the start
			if (plat == Up && ++waited == 10)
				plat = Lowering;
		}
	}
	EXPECT_TRUE(AtGoal(g)) << bot_.origin[0] << " " << bot_.origin[1] << " " << bot_.origin[2];
	EXPECT_EQ(waited, 10);
	EXPECT_GT(rode, 3);  // carried all the way up
	EXPECT_EQ(plat, Top);
	EXPECT_FALSE(failed);
	EXPECT_TRUE(g.types.count(TRAVEL_ELEVATOR));
}

// The bobbing platform swings 192 either way along x over the pit, 8 s there and back: the bot
// waits on the first ledge until it comes, rides it across and steps off onto the far one.
TEST_F(MoverRides, TheBotRidesABobbingPlatformAcrossThePit) {
	Start(navtest::kBobbingX);
	float phase = 0;  // the platform starts at the far end, swinging back
	auto swing = [&] { return 192 * cosf(phase); };
	MovePlatform(swing(), 0);
	Begin(100, 128, 152.25f);
	navtest::Goal g = MakeGoal(900, 128, 152.25f);
	ASSERT_GT(g.goal.areanum, 0);
	int waited = 0, rode = 0;
	for (int frame = 0; frame < 400 && !AtGoal(g); frame++) {
		Step();
		phase += 2 * (float)M_PI * 0.1f / 8;
		MovePlatform(swing(), 0);
		Frame(navtest::MoveToGoalFrame, &g);
		if (g.result.type == RESULTTYPE_WAITFORFUNCBOBBING)
			waited++;
		if (navtest::LoopGroundEntity(&bot_) == kPlatEntity)
			rode++;
		ASSERT_GT(bot_.origin[2], 100) << "fell into the pit at frame " << frame;
	}
	EXPECT_TRUE(AtGoal(g)) << bot_.origin[0] << " " << bot_.origin[1] << " " << bot_.origin[2];
	EXPECT_GT(waited, 0);
	EXPECT_GT(rode, 5);
	EXPECT_TRUE(g.types.count(TRAVEL_FUNCBOB));
}

}  // namespace
