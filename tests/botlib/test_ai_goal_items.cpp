// The item configuration, the level items of a map's entity text and of the game's item
// entities in play, the map locations and the camp spots, in the bot test world (the
// library over the collision model) and against the recording import for the file's
// errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bot_world.h"
#include "botlib/be_ai_goal_def.h"
#include "botlib/be_ai_goal_items.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "cm_fixture.h"
#include "nav_world.h"
#include "program_runner.h"

namespace {

const std::string kItems = R"(
iteminfo "item_a" { name "Alpha" modelindex 5 mins {-8, -8, -8} maxs {8, 8, 8} }
iteminfo "item_b" { name "Beta" modelindex 6 respawntime 20 mins {-8, -8, -8} maxs {8, 8, 8} }
iteminfo "gadget" { name "Gadget" modelindex 7 mins {-1, -1, -1} maxs {1, 1, 1} }
)";

// The two rooms with items in entity order: two of kind a (the second not for team games),
// one of kind b hanging in the air, a small gadget inside the west wall, one hanging gadget
// with no floor within 32 and no jump pad (skipped), an unknown class, an item without an
// origin, an item not for bots; two map locations (one in the wall) and two camp spots
// (one in the wall, dropped).
const std::string kLevel = std::string(cmtest::kTwoRoomsWalls) + R"(
entity classname worldspawn
entity classname info_player_start origin "64 64 40"
entity classname item_a origin "64 64 40"
entity classname item_a origin "400 64 40" notteam 1
entity classname item_b origin "128 200 100"
entity classname gadget origin "-8 128 40"
entity classname gadget origin "128 128 100" spawnflags 1
entity classname item_zzz origin "200 64 40"
entity classname item_a
entity classname item_a origin "450 200 40" notbot 1
entity classname target_location origin "128 128 40" message "Room one"
entity classname target_location origin "-8 128 40" message "In wall"
entity classname info_camp origin "400 200 40" message "camp" range 100 weight 1 wait 2 random 3
entity classname info_camp origin "-8 128 40" message "stuck"
)";

class LevelItems : public navtest::BotWorld {
protected:
	// The numbers BotGetLevelItemGoal walks through for the name, from the list's head.
	std::vector<int> Walk(const char *name) {
		std::vector<int> numbers;
		bot_goal_t goal;
		for (int n = botlib_export->BotGetLevelItemGoal(-1, name, &goal); n >= 0 && numbers.size() < 10;
		     n = botlib_export->BotGetLevelItemGoal(n, name, &goal))
			numbers.push_back(n);
		return numbers;
	}
};

TEST_F(LevelItems, MapItemsLocationsAndCampSpotsFromTheEntityText) {
	lftest::PrintCapture capture;
	Start(kLevel, kItems);
	const std::string printed = lftest::Plain(capture.text());
	for (const char *text : {"loaded items.c\n", "gadget in solid at (-8.0 128.0 40.0)\n",
	                         "gadget not reachable for bots at (-8.0 128.0 40.0)\n", "item item_a without origin\n",
	                         "camp spot at -8.0 128.0 40.0 in solid\n", "found 5 level items\n"})
		EXPECT_NE(printed.find(text), std::string::npos) << text << "\n" << printed;
	// Numbered in entity order, listed newest first; the one not for bots is never offered,
	// the one not for team games is in a free-for-all game; names ignore case.
	EXPECT_EQ(Walk("alpha"), (std::vector<int>{2, 1}));
	EXPECT_EQ(Walk("Beta"), (std::vector<int>{3}));
	EXPECT_EQ(Walk("Gadget"), (std::vector<int>{4}));
	EXPECT_EQ(Walk("nothing"), (std::vector<int>{}));
	bot_goal_t goal;
	EXPECT_EQ(botlib_export->BotGetLevelItemGoal(9, "Alpha", &goal), -1);  // no item 9
	ASSERT_EQ(botlib_export->BotGetLevelItemGoal(2, "Alpha", &goal), 1);
	EXPECT_EQ(goal.flags, GFL_ITEM);
	EXPECT_EQ(goal.iteminfo, 0);
	EXPECT_EQ(goal.entitynum, 0);
	EXPECT_EQ(goal.mins[0], -8);
	EXPECT_EQ(goal.maxs[2], 8);
	EXPECT_GT(goal.areanum, 0);
	EXPECT_NEAR(goal.origin[0], 64, 0.5f);
	// The hanging item of kind b lies on the floor now, its goal area the room's.
	ASSERT_EQ(botlib_export->BotGetLevelItemGoal(-1, "Beta", &goal), 3);
	EXPECT_LT(goal.origin[2], 40);
	EXPECT_GT(goal.areanum, 0);
	ASSERT_EQ(botlib_export->BotGetLevelItemGoal(-1, "Gadget", &goal), 4);
	EXPECT_EQ(goal.areanum, 0);
	char name[8] = "x";
	botlib_export->BotGoalName(3, name, sizeof(name));
	EXPECT_STREQ(name, "Beta");
	botlib_export->BotGoalName(3, name, 3);
	EXPECT_STREQ(name, "Be");
	botlib_export->BotGoalName(77, name, sizeof(name));
	EXPECT_STREQ(name, "");

	// Map locations by name, the one in the wall kept with area 0; camp spots by position.
	ASSERT_EQ(botlib_export->BotGetMapLocationGoal("room ONE", &goal), 1);
	EXPECT_EQ(goal.origin[0], 128);
	EXPECT_GT(goal.areanum, 0);
	EXPECT_EQ(goal.mins[1], -8);
	EXPECT_EQ(goal.maxs[1], 8);
	EXPECT_EQ(goal.number, 0);
	ASSERT_EQ(botlib_export->BotGetMapLocationGoal("in wall", &goal), 1);
	EXPECT_EQ(goal.areanum, 0);
	EXPECT_EQ(botlib_export->BotGetMapLocationGoal("nowhere", &goal), 0);
	ASSERT_EQ(botlib_export->BotGetNextCampSpotGoal(-3, &goal), 1);
	EXPECT_EQ(goal.origin[0], 400);
	EXPECT_GT(goal.areanum, 0);
	EXPECT_EQ(botlib_export->BotGetNextCampSpotGoal(1, &goal), 0);
}

// The game type's rules and the record heap's size: a team game skips the item not for
// team games; a heap below one record is the default one, with a message; a heap that runs
// out ends the scan with no count.
TEST_F(LevelItems, GameTypesAndTheHeapsSize) {
	const struct {
		const char *gametype, *max;
		std::vector<int> alpha;
		const char *printed, *absent;
	} cases[] = {
	    {"3", "256", {1}, "found 5 level items\n", "out of level items"},
	    {"2", "0", {2, 1}, "max_levelitems = 0, set to 256\n", "out of level items"},
	    {"0", "2", {2, 1}, "out of level items\n", "found "},
	};
	for (const auto &c : cases) {
		lftest::PrintCapture capture;
		Start(kLevel, kItems, {"g_gametype", c.gametype, "max_levelitems", c.max});
		const std::string printed = lftest::Plain(capture.text());
		EXPECT_EQ(Walk("alpha"), c.alpha) << c.gametype << " " << c.max;
		EXPECT_NE(printed.find(c.printed), std::string::npos) << c.printed << "\n" << printed;
		EXPECT_EQ(printed.find(c.absent), std::string::npos) << c.absent << "\n" << printed;
		botlib_export->Export_BotLibShutdown();
	}
}

// The game's item entities in play: one of a map item's model beside it takes that item
// over; one of a known model where no item is becomes a new item, numbered after the map's
// items by its entity number and marked dropped, and is forgotten 30 s on once the game no
// longer sends it; an entity that changes its model leaves its item.
TEST_F(LevelItems, EntitiesInPlayFollowAndAddItems) {
	Start(kLevel, kItems);
	float time = 100;
	auto Send = [&](int ent, int modelindex, float x, float y) {
		bot_entitystate_t state{};
		state.type = 2;
		state.modelindex = modelindex;
		state.origin[0] = x, state.origin[1] = y, state.origin[2] = 9;  // on the floor, as the map items lie
		VectorCopy(state.origin, state.old_origin);
		VectorSet(state.mins, -8, -8, -8);
		VectorSet(state.maxs, 8, 8, 8);
		state.solid = 2;
		ASSERT_EQ(botlib_export->Export_BotLibUpdateEntity(ent, &state), BLERR_NOERROR);
	};
	auto Frame = [&](const std::function<void()> &updates) {
		botlib_export->Export_BotLibStartFrame(time);
		updates();
		botlib_export->BotUpdateEntityItems();
		time += 1;
	};
	for (int i = 0; i < 2; i++)
		Frame([&] {
			Send(40, 5, 410, 64);  // beside item 2
			Send(41, 6, 200, 200);  // kind b where no item is
		});
	bot_goal_t goal;
	ASSERT_EQ(botlib_export->BotGetLevelItemGoal(1, "Alpha", &goal), -1);
	ASSERT_EQ(botlib_export->BotGetLevelItemGoal(-1, "Alpha", &goal), 2);
	EXPECT_EQ(goal.entitynum, 40);
	EXPECT_NEAR(goal.origin[0], 410, 1);  // it follows the entity
	EXPECT_EQ(Walk("Beta"), (std::vector<int>{5 + 41, 3}));
	ASSERT_EQ(botlib_export->BotGetLevelItemGoal(-1, "Beta", &goal), 46);
	EXPECT_EQ(goal.flags, GFL_ITEM | GFL_DROPPED);
	EXPECT_EQ(goal.entitynum, 41);
	// Entity 40 now shows kind b: item 2 goes with it, and it is a new item of kind b.
	Frame([&] {
		Send(40, 6, 410, 64);
		Send(41, 6, 200, 200);
	});
	Frame([&] {
		Send(40, 6, 410, 64);
		Send(41, 6, 200, 200);
	});
	EXPECT_EQ(Walk("Beta"), (std::vector<int>{45, 46, 3}));
	EXPECT_EQ(Walk("Alpha"), (std::vector<int>{1}));
	// Neither is sent any more: 30 s on, both are forgotten; the map items stay.
	for (int i = 0; i < 32; i++)
		Frame([] {});
	EXPECT_EQ(Walk("Beta"), (std::vector<int>{3}));
	EXPECT_EQ(Walk("Alpha"), (std::vector<int>{1}));
}

// A level item finds its entity among those at rest, within 30 units, of its kind's model:
// the last in entity order; with none such its link stays.
TEST_F(LevelItems, ALevelItemFindsTheLastRestingEntityOfItsModelNearIt) {
	Start(kLevel, kItems);
	levelitem_t *first = levelitems;
	while (first && first->number != 1)
		first = first->next;
	ASSERT_NE(first, nullptr);
	struct Entity {
		int ent, modelindex;
		float dx;
		bool moving;
	};
	auto Send = [&](const std::vector<Entity> &entities) {
		for (const Entity &e : entities) {
			bot_entitystate_t state{};
			state.type = 2;
			state.modelindex = e.modelindex;
			VectorCopy(first->origin, state.origin);
			state.origin[0] += e.dx;
			VectorCopy(state.origin, state.old_origin);
			state.old_origin[2] += e.moving ? 4 : 0;
			VectorSet(state.mins, -8, -8, -8);
			VectorSet(state.maxs, 8, 8, 8);
			ASSERT_EQ(botlib_export->Export_BotLibUpdateEntity(e.ent, &state), BLERR_NOERROR);
		}
	};
	const std::vector<Entity> others = {
	    {20, 5, 0, true},   // moving
	    {21, 6, 0, false},  // another kind's model
	    {22, 5, 31, false}, // too far
	};
	botlib_export->Export_BotLibStartFrame(100);
	Send(others);
	first->entitynum = 0;
	BotFindEntityForLevelItem(first);
	EXPECT_EQ(first->entitynum, 0);
	first->entitynum = 7;
	BotFindEntityForLevelItem(first);
	EXPECT_EQ(first->entitynum, 7);
	Send({{10, 5, 29, false}, {12, 5, -20, false}});
	BotFindEntityForLevelItem(first);
	EXPECT_EQ(first->entitynum, 12);
}

// The recording import's library, on the navigation fixture's game folders.
class ItemConfig : public navtest::NavWorld {};

// Configurations that load and those that fail the set-up with code 10, with what they
// print.
TEST_F(ItemConfig, LoadsOrFailsTheSetUp) {
	const struct {
		const char *text, *max;
		int code;
		const char *printed;
	} cases[] = {
	    {"iteminfo \"a\" { name \"A\" }\niteminfo \"b\" { }\n", "256", BLERR_NOERROR, "loaded items.c\n"},
	    {"", "256", BLERR_NOERROR, "no item info loaded\n"},
	    // The library's values have no sign: this maximum reads as 0.
	    {"iteminfo \"a\" { }\n", "-4", BLERR_CANNOTLOADITEMCONFIG, "more than 0 item info defined"},
	    {"iteminfo \"a\" { }\niteminfo \"b\" { }\n", "1", BLERR_CANNOTLOADITEMCONFIG, "more than 1 item info defined"},
	    {"itemkind \"a\" { }\n", "256", BLERR_CANNOTLOADITEMCONFIG, "unknown definition itemkind"},
	    {"iteminfo a { }\n", "256", BLERR_CANNOTLOADITEMCONFIG, "couldn't load item config\n"},
	    {"iteminfo \"a\" { colour 3 }\n", "256", BLERR_CANNOTLOADITEMCONFIG, "couldn't load item config\n"},
	    {nullptr, "256", BLERR_CANNOTLOADITEMCONFIG, "counldn't load items.c\n"},
	};
	for (const auto &c : cases) {
		const std::string file = base_ + "/botfiles/items.c";
		if (c.text)
			lftest::WriteFile(file, c.text);
		else
			std::filesystem::remove(file);
		bltest::rec.clear();
		LibVarSet("max_iteminfo", c.max);
		EXPECT_EQ(be_->Export_BotLibSetup(), c.code) << (c.text ? c.text : "no file");
		EXPECT_NE(bltest::rec.printed().find(c.printed), std::string::npos)
		    << (c.text ? c.text : "no file") << "\n" << bltest::rec.printed();
		be_->Export_BotLibShutdown();
		LibVarDeAllocAll();
	}
}

}  // namespace
