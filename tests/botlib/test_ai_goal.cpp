// Goal states in the bot test world: the goal stack and the avoid goals with their times,
// item weights, the long-term and nearby item choice over the map's items and those in
// play, touching a goal, an item in clear view the server no longer reports, and the goal
// states' fuzzy-logic wrappers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bot_world.h"
#include "botlib/be_aas.h"
#include "botlib/be_interface.h"
#include "botlib/l_log.h"
#include "botlib/l_random.h"
#include "cm_fixture.h"
#include "program_runner.h"

namespace {

const std::string kItems = R"(
iteminfo "item_botroam" { name "Roam" modelindex 1 mins {-8, -8, -8} maxs {8, 8, 8} }
iteminfo "item_r5" { name "Five" modelindex 2 respawntime 5 mins {-8, -8, -8} maxs {8, 8, 8} }
iteminfo "item_r0" { name "Zero" modelindex 3 mins {-8, -8, -8} maxs {8, 8, 8} }
iteminfo "item_r60" { name "Sixty" modelindex 4 respawntime 60 mins {-8, -8, -8} maxs {8, 8, 8} }
iteminfo "item_none" { name "None" modelindex 5 mins {-8, -8, -8} maxs {8, 8, 8} }
)";

// Every kind but item_none has a weight; a roam item's own weight scales the roam weight.
const char *const kWeights = R"(
weight "item_botroam" { return 10; }
weight "item_r5" { return 50; }
weight "item_r0" { return 1; }
weight "item_r60" { return 1; }
)";

std::string Level(const std::string &entities) {
	return std::string(cmtest::kTwoRoomsWalls) + "entity classname worldspawn\n" + entities;
}

class Goals : public navtest::BotWorld {
protected:
	// Starts the world and gives client 0 a goal state with kWeights.
	void Begin(const std::string &entities, const std::vector<std::string> &libvars = {}) {
		Start(Level(entities), kItems, libvars);
		WriteBotFile("iw.c", kWeights);
		gs_ = botlib_export->BotAllocGoalState(0);
		ASSERT_EQ(gs_, 1);
		ASSERT_EQ(botlib_export->BotLoadItemWeights(gs_, "iw.c"), BLERR_NOERROR);
	}
	// What the library's log holds so far.
	static std::string LogText() {
		if (!Log_FilePointer())
			return "no log";
		char path[64], file[4096];
		snprintf(path, sizeof(path), "/proc/self/fd/%d", fileno(Log_FilePointer()));
		const ssize_t length = readlink(path, file, sizeof(file) - 1);
		if (length <= 0)
			return "no log";
		file[length] = '\0';
		std::ifstream in(file);
		return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	}
	static void WriteBotFile(const std::string &name, const std::string &text) {
		lftest::WriteFile(bltest::BaseGameFolder("botworld") + "/botfiles/" + name, text);
	}
	void At(float time) {
		ASSERT_EQ(botlib_export->Export_BotLibStartFrame(time), BLERR_NOERROR);
	}
	// The goal of the level item with that number, found by its kind's name.
	static bot_goal_t ItemGoal(const char *name, int number) {
		bot_goal_t goal{};
		for (int n = botlib_export->BotGetLevelItemGoal(-1, name, &goal); n >= 0;
		     n = botlib_export->BotGetLevelItemGoal(n, name, &goal))
			if (n == number)
				return goal;
		ADD_FAILURE() << "no item " << number << " of " << name;
		return goal;
	}
	// Hundredths of a second from the bot's origin to the goal.
	int TravelTime(const bot_goal_t &goal) {
		const int area = botlib_export->BotReachabilityArea(origin_, 0);
		return botlib_export->AAS_AreaTravelTimeToGoalArea(area, origin_, goal.areanum, TFL_DEFAULT);
	}
	// The number of the item the long-term choice pushes, 0 when none.
	int ChooseLTG() {
		bot_goal_t goal{};
		if (!botlib_export->BotChooseLTGItem(gs_, origin_, inventory_, TFL_DEFAULT))
			return 0;
		EXPECT_EQ(botlib_export->BotGetTopGoal(gs_, &goal), 1);
		return goal.number;
	}
	int ChooseNBG(bot_goal_t *ltg, float maxtime) {
		bot_goal_t goal{};
		if (!botlib_export->BotChooseNBGItem(gs_, origin_, inventory_, TFL_DEFAULT, ltg, maxtime))
			return 0;
		EXPECT_EQ(botlib_export->BotGetTopGoal(gs_, &goal), 1);
		return goal.number;
	}

	int gs_ = 0;
	vec3_t origin_ = {64, 128, 24};  // standing in the west room
	int inventory_[256] = {};
};

// The stack holds seven goals; handles and their messages; avoid times, the item's own
// from its kind's respawn time, refreshed in one entry, removed, and a full table.
TEST_F(Goals, StackAvoidGoalsAndHandles) {
	Begin("entity classname item_r5 origin \"64 64 40\"\n"
	      "entity classname item_r0 origin \"64 200 40\"\n"
	      "entity classname item_r60 origin \"200 128 40\"\n",
	      {"log", "1", "bot_developer", "1"});
	lftest::PrintCapture capture;
	bot_goal_t goal{}, out{};
	EXPECT_EQ(botlib_export->BotGetTopGoal(gs_, &out), 0);
	for (int n = 1; n <= 8; n++) {
		goal.number = n;
		botlib_export->BotPushGoal(gs_, &goal);
	}
	EXPECT_NE(capture.text().find("goal heap overflow\n"), std::string::npos) << capture.text();
	// The overflow dumps the seven goals to the log, by slot and item name.
	EXPECT_NE(LogText().find("1: Five2: Zero3: Sixty4: 5: 6: 7: "), std::string::npos) << LogText();
	ASSERT_EQ(botlib_export->BotGetTopGoal(gs_, &out), 1);
	EXPECT_EQ(out.number, 7);
	ASSERT_EQ(botlib_export->BotGetSecondGoal(gs_, &out), 1);
	EXPECT_EQ(out.number, 6);
	botlib_export->BotPopGoal(gs_);
	botlib_export->BotGetTopGoal(gs_, &out);
	EXPECT_EQ(out.number, 6);
	botlib_export->BotEmptyGoalStack(gs_);
	EXPECT_EQ(botlib_export->BotGetTopGoal(gs_, &out), 0);
	botlib_export->BotPushGoal(gs_, &goal);
	EXPECT_EQ(botlib_export->BotGetSecondGoal(gs_, &out), 0);  // one goal has none below it

	At(100);
	const struct {
		int number;
		float seconds, expected;
	} avoid[] = {
	    {1, -1, 10},   // respawn 5: at least 10
	    {2, -1, 30},   // respawn 0
	    {3, -1, 60},   // respawn 60
	    {9, -1, 0},    // no such item: nothing
	    {40, 4, 4},    // any number for a given time
	};
	for (const auto &c : avoid) {
		botlib_export->BotSetAvoidGoalTime(gs_, c.number, c.seconds);
		EXPECT_NEAR(botlib_export->BotAvoidGoalTime(gs_, c.number), c.expected, 0.01f) << c.number;
	}
	botlib_export->BotDumpAvoidGoals(gs_);
	for (const char *line : {"avoid goal Five, number 1 for 10.000000 seconds",
	                         "avoid goal Sixty, number 3 for 60.000000 seconds", "avoid goal , number 40 for 4.000000 seconds"})
		EXPECT_NE(LogText().find(line), std::string::npos) << line << "\n" << LogText();
	// Again for the same number: one entry, refreshed; removing it leaves no second one.
	botlib_export->BotSetAvoidGoalTime(gs_, 40, 8);
	EXPECT_NEAR(botlib_export->BotAvoidGoalTime(gs_, 40), 8, 0.01f);
	botlib_export->BotRemoveFromAvoidGoals(gs_, 40);
	EXPECT_EQ(botlib_export->BotAvoidGoalTime(gs_, 40), 0);
	// Time passes: the entry for 10 s is past, the others are not.
	At(111);
	EXPECT_EQ(botlib_export->BotAvoidGoalTime(gs_, 1), 0);
	EXPECT_NEAR(botlib_export->BotAvoidGoalTime(gs_, 2), 19, 0.01f);
	// Resetting clears the avoid goals and the stack.
	botlib_export->BotResetGoalState(gs_);
	EXPECT_EQ(botlib_export->BotAvoidGoalTime(gs_, 3), 0);
	EXPECT_EQ(botlib_export->BotGetTopGoal(gs_, &out), 0);
	// 256 current entries: a 257th number is not added.
	for (int n = 1; n <= 257; n++)
		botlib_export->BotSetAvoidGoalTime(gs_, 1000 + n, 5);
	EXPECT_NEAR(botlib_export->BotAvoidGoalTime(gs_, 1256), 5, 0.01f);
	EXPECT_EQ(botlib_export->BotAvoidGoalTime(gs_, 1257), 0);
	botlib_export->BotResetAvoidGoals(gs_);
	EXPECT_EQ(botlib_export->BotAvoidGoalTime(gs_, 1001), 0);

	// Handles: 64 states, freed ones reused lowest first, bad ones reported.
	for (int h = 2; h <= 64; h++)
		EXPECT_EQ(botlib_export->BotAllocGoalState(h), h);
	EXPECT_EQ(botlib_export->BotAllocGoalState(0), 0);
	botlib_export->BotFreeGoalState(7);
	EXPECT_EQ(botlib_export->BotAllocGoalState(0), 7);
	const struct {
		std::function<void()> call;
		const char *printed;
	} bad[] = {
	    {[] { botlib_export->BotFreeGoalState(0); }, "goal state handle 0 out of range\n"},
	    {[] { botlib_export->BotFreeGoalState(65); }, "goal state handle 65 out of range\n"},
	    {[] {
		     botlib_export->BotFreeGoalState(9);
		     botlib_export->BotFreeGoalState(9);
	     },
	     "invalid goal state handle 9\n"},
	    {[] { botlib_export->BotPopGoal(9); }, "invalid goal state 9\n"},
	    {[] { EXPECT_EQ(botlib_export->BotLoadItemWeights(70, "iw.c"), BLERR_CANNOTLOADITEMWEIGHTS); },
	     "goal state handle 70 out of range\n"},
	    {[] { EXPECT_EQ(botlib_export->BotLoadItemWeights(1, "missing.c"), BLERR_CANNOTLOADITEMWEIGHTS); },
	     "couldn't load weights\n"},
	    {[] { botlib_export->BotMutateGoalFuzzyLogic(0, 1); }, "goal state handle 0 out of range\n"},
	    {[] { botlib_export->BotInterbreedGoalFuzzyLogic(1, 2, 9); }, "invalid goal state 9\n"},
	};
	for (const auto &c : bad) {
		lftest::PrintCapture each;
		c.call();
		EXPECT_NE(each.text().find(c.printed), std::string::npos) << c.printed << "\n" << each.text();
	}
	// A failed load leaves the state without weights: no goal is chosen.
	EXPECT_EQ(ChooseLTG(), 0);
}

// The long-term choice: the best weight per travel time among the items the bot may take,
// earlier in the list on a tie; the chosen item is pushed and avoided; dropped items weigh
// more; an avoided item comes back once its time left is below its travel time's share.
TEST_F(Goals, LongTermChoice) {
	// Entity order numbers the items 1 to 7; the list holds them newest first.
	Begin("entity classname item_botroam origin \"400 64 40\" weight 1\n"    // 1: far
	      "entity classname item_botroam origin \"200 200 40\" weight 1\n"   // 2: near
	      "entity classname item_botroam origin \"200 200 40\" weight 1\n"   // 3: as near
	      "entity classname item_botroam origin \"100 128 40\" weight 0\n"   // 4: weight 0
	      "entity classname item_botroam origin \"90 128 40\" weight 9 notbot 1\n"  // 5: not for bots
	      "entity classname item_botroam origin \"80 128 40\" weight 9 notfree 1\n" // 6: not this game
	      "entity classname item_r5 origin \"96 96 40\"\n");  // 7: a map item no entity shows
	At(50);
	EXPECT_EQ(ChooseLTG(), 3);  // 2 and 3 tie: 3 comes first in the list
	bot_goal_t goal{};
	botlib_export->BotGetTopGoal(gs_, &goal);
	EXPECT_EQ(goal.flags, GFL_ITEM | GFL_ROAM);
	EXPECT_GT(goal.areanum, 0);
	EXPECT_EQ(goal.maxs[0], 8);
	EXPECT_NEAR(botlib_export->BotAvoidGoalTime(gs_, 3), 30, 0.01f);  // roam kind respawns at 0
	EXPECT_EQ(ChooseLTG(), 2);
	EXPECT_EQ(ChooseLTG(), 1);
	EXPECT_EQ(ChooseLTG(), 0);  // all avoided now
	// Item 1's avoid time against its travel time: chosen when the time left is below the
	// travel time's share, skipped above it.
	const int t = TravelTime(ItemGoal("Roam", 1));
	ASSERT_GT(t, 100);  // in the other room
	for (float margin : {-0.3f, 0.3f}) {
		botlib_export->BotResetGoalState(gs_);
		botlib_export->BotSetAvoidGoalTime(gs_, 2, 100);
		botlib_export->BotSetAvoidGoalTime(gs_, 3, 100);
		botlib_export->BotSetAvoidGoalTime(gs_, 1, (float)t * 0.009f + margin);
		EXPECT_EQ(ChooseLTG(), margin < 0 ? 1 : 0) << margin;
	}
	// An item the game drops where no item is: a new dropped item, its weight raised by
	// droppedweight; avoided for 10 s. One of a kind without weight is never chosen.
	botlib_export->BotResetGoalState(gs_);
	At(60);
	auto Send = [](int ent, int modelindex, float x, float y) {
		bot_entitystate_t state{};
		state.type = 2;
		state.modelindex = modelindex;
		state.origin[0] = x, state.origin[1] = y, state.origin[2] = 9;
		VectorCopy(state.origin, state.old_origin);
		VectorSet(state.mins, -8, -8, -8);
		VectorSet(state.maxs, 8, 8, 8);
		state.solid = 2;
		ASSERT_EQ(botlib_export->Export_BotLibUpdateEntity(ent, &state), BLERR_NOERROR);
	};
	for (float time : {61.f, 62.f}) {
		At(time);
		Send(30, 5, 80, 100);   // kind item_none, next to the bot
		Send(31, 4, 480, 200);  // kind item_r60, far
		botlib_export->BotUpdateEntityItems();
	}
	EXPECT_EQ(ChooseLTG(), 7 + 31);  // numbered after the map's items by entity number
	botlib_export->BotGetTopGoal(gs_, &goal);
	EXPECT_EQ(goal.flags, GFL_ITEM | GFL_DROPPED);
	EXPECT_EQ(goal.entitynum, 31);
	EXPECT_NEAR(botlib_export->BotAvoidGoalTime(gs_, 38), 10, 0.01f);
	EXPECT_EQ(ChooseLTG(), 3);  // item 37 (no weight) stays out
}

// The nearby choice: only within the time limit, and only items from which the long-term
// goal is no farther than from the bot (dropped items and no long-term goal: any).
TEST_F(Goals, NearbyChoice) {
	Begin("entity classname item_botroam origin \"16 128 40\" weight 10\n"   // 1: behind the bot
	      "entity classname item_botroam origin \"200 128 40\" weight 1\n"   // 2: towards the door
	      "entity classname item_botroam origin \"460 128 40\" weight 1\n");  // 3: the long-term goal
	At(50);
	const bot_goal_t near = ItemGoal("Roam", 1);
	const int t = TravelTime(near);
	ASSERT_GT(t, 0);
	ASSERT_LE(t, TravelTime(ItemGoal("Roam", 2)));
	ASSERT_LT(TravelTime(ItemGoal("Roam", 2)), TravelTime(ItemGoal("Roam", 3)));
	bot_goal_t ltg = ItemGoal("Roam", 3);
	EXPECT_EQ(ChooseNBG(nullptr, (float)t), 0);  // travel time t is not below t
	botlib_export->BotResetGoalState(gs_);
	EXPECT_EQ(ChooseNBG(nullptr, (float)t + 1), 1);
	botlib_export->BotResetGoalState(gs_);
	EXPECT_EQ(ChooseNBG(&ltg, 10000), 2);  // item 1 leads away from the long-term goal
	botlib_export->BotResetGoalState(gs_);
	EXPECT_EQ(ChooseNBG(nullptr, 10000), 1);
}

// Touching: the goal's box grown by the standing box, on every axis.
TEST_F(Goals, TouchingAndItemsInViewNotReported) {
	Begin("entity classname item_r5 origin \"200 128 40\"\n");
	bot_goal_t goal{};
	VectorSet(goal.mins, -8, -8, -8);
	VectorSet(goal.maxs, 8, 8, 8);
	const struct {
		float x, y, z;
		int touching;
	} touch[] = {
	    {0, 0, 0, 1},  {23, 0, 0, 1},  {-23, 0, 0, 1},  {23.5f, 0, 0, 0}, {0, -23.5f, 0, 0},
	    {0, 0, 32, 1}, {0, 0, 32.5f, 0}, {0, 0, -40, 1}, {0, 0, -40.5f, 0},
	};
	for (const auto &c : touch) {
		vec3_t origin = {c.x, c.y, c.z};
		EXPECT_EQ(botlib_export->BotTouchingGoal(origin, &goal), c.touching) << c.x << " " << c.y << " " << c.z;
	}
	// An item goal shown by entity 20, last reported at time 60.
	At(60);
	bot_entitystate_t state{};
	state.type = 2;
	state.modelindex = 2;
	VectorSet(state.origin, 200, 128, 9);
	VectorCopy(state.origin, state.old_origin);
	ASSERT_EQ(botlib_export->Export_BotLibUpdateEntity(20, &state), BLERR_NOERROR);
	bot_goal_t item{};
	VectorSet(item.origin, 200, 128, 9);
	VectorSet(item.mins, -8, -8, -8);
	item.flags = GFL_ITEM;
	item.entitynum = 20;
	vec3_t eye = {64, 128, 40}, angles = {0, 0, 0};
	vec3_t behindwall = {400, 20, 40};
	const struct {
		float time;
		float *eye;
		int flags, entitynum, expected;
	} vis[] = {
	    {60.4f, eye, GFL_ITEM, 20, 0},       // reported 0.4 s ago
	    {60.6f, eye, GFL_ITEM, 20, 1},       // 0.6 s ago, in clear view
	    {60.6f, behindwall, GFL_ITEM, 20, 0},
	    {60.6f, eye, GFL_ROAM, 20, 0},       // not an item goal
	    {60.6f, eye, GFL_ITEM, 0, 0},        // no entity
	};
	for (const auto &c : vis) {
		At(c.time);
		item.flags = c.flags;
		item.entitynum = c.entitynum;
		EXPECT_EQ(botlib_export->BotItemGoalInVisButNotVisible(0, c.eye, angles, &item), c.expected)
		    << c.time << " " << c.eye[0] << " " << c.flags << " " << c.entitynum;
	}
}

// Interbreeding writes the parents' balance weights into the child's item weights: the
// child's roam weight of 0 kept it from every goal, its bred one does not; mutating and
// saving leave the state usable.
TEST_F(Goals, FuzzyLogicWrappers) {
	Begin("entity classname item_botroam origin \"200 128 40\" weight 1\n");
	WriteBotFile("parent.c", "weight \"item_botroam\" { return balance(8, 8, 8); }\n");
	WriteBotFile("child.c", "weight \"item_botroam\" { return balance(0, 0, 0); }\n");
	const int p2 = botlib_export->BotAllocGoalState(1);
	const int child = botlib_export->BotAllocGoalState(2);
	ASSERT_EQ(botlib_export->BotLoadItemWeights(gs_, "parent.c"), BLERR_NOERROR);
	ASSERT_EQ(botlib_export->BotLoadItemWeights(p2, "parent.c"), BLERR_NOERROR);
	ASSERT_EQ(botlib_export->BotLoadItemWeights(child, "child.c"), BLERR_NOERROR);
	At(50);
	int inventory[256] = {};
	BotSeedRandom(5);
	EXPECT_EQ(botlib_export->BotChooseLTGItem(child, origin_, inventory, TFL_DEFAULT), 0);
	botlib_export->BotInterbreedGoalFuzzyLogic(gs_, p2, child);
	EXPECT_EQ(botlib_export->BotChooseLTGItem(child, origin_, inventory, TFL_DEFAULT), 1);
	botlib_export->BotMutateGoalFuzzyLogic(child, 1);
	botlib_export->BotSaveGoalFuzzyLogic(child, "out.c");
	EXPECT_EQ(ChooseLTG(), 1);  // the parent's own weights still choose
	// Without weights nothing is chosen; freeing them twice is harmless.
	botlib_export->BotFreeItemWeights(gs_);
	botlib_export->BotFreeItemWeights(gs_);
	botlib_export->BotResetGoalState(gs_);
	EXPECT_EQ(ChooseLTG(), 0);
}

}  // namespace
