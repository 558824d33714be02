// Move states: the 64 handles and the messages for bad ones, the refresh with the flags it
// sets and keeps and the numbers it refuses, the avoided reachability and the avoid spots,
// and the mover kinds read from the map's entity text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "botlib/be_aas_bspy3.h"
#include "botlib/be_ai_move.h"
#include "botlib/be_ai_move_ground.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib_fixture.h"

namespace {

// Each test starts with a fresh recorder and the move module set up for 8 clients and 100
// entities. A test may end with handles still allocated, since the teardown calls alone must bring
// the zone block count back to zero.
class MoveStates : public ::testing::Test {
protected:
	void SetUp() override {
		bltest::rec = bltest::Recorder{};
		bltest::InstallImport();
		botlibglobals.maxclients = 8;
		botlibglobals.maxentities = 100;
		ASSERT_EQ(BotSetupMoveAI(), 0);
	}
	void TearDown() override {
		BotShutdownMoveAI();
		AAS_DumpBSPData();
		LibVarDeAllocAll();
		EXPECT_EQ(bltest::rec.zoneBlocks, 0);
	}
};

// Gives the fields distinct values, so a swapped or missed copy shows up in a byte comparison.
bot_initmove_t Init(int flags) {
	bot_initmove_t im;
	memset(&im, 0, sizeof(im));
	for (int i = 0; i < 3; i++) {
		im.origin[i] = 1.0f + i;
		im.velocity[i] = 10.0f + i;
		im.viewoffset[i] = 20.0f + i;
		im.viewangles[i] = 30.0f + i;
	}
	im.entitynum = 4;
	im.client = 3;
	im.thinktime = 0.1f;
	im.presencetype = 4;
	im.or_moveflags = flags;
	return im;
}

TEST_F(MoveStates, HandlesAndMessages) {
	for (int i = 1; i <= 64; i++)
		ASSERT_EQ(BotAllocMoveState(), i);
	EXPECT_EQ(BotAllocMoveState(), 0);
	// Handle 9 is now the one free slot in a full table, so the next allocation has to return it.
	BotFreeMoveState(9);
	EXPECT_EQ(BotAllocMoveState(), 9);
	BotFreeMoveState(9);
	bltest::rec.clear();
	vec3_t o = {0, 0, 0};
	bot_initmove_t im = Init(0);
	// A handle outside 1 to 64 is reported as out of range, and one inside it without a state as
	// invalid. The eight calls give eight messages in call order.
	BotFreeMoveState(0);
	BotFreeMoveState(65);
	BotFreeMoveState(9);
	BotInitMoveState(-1, &im);
	BotResetMoveState(9);
	BotResetAvoidReach(100000);
	BotResetLastAvoidReach(9);
	BotAddAvoidSpot(9, o, 5, 1);
	EXPECT_EQ(bltest::rec.printed(PRT_FATAL),
	          "move state handle 0 out of range\nmove state handle 65 out of range\ninvalid move state 9\n"
	          "move state handle -1 out of range\ninvalid move state 9\nmove state handle 100000 out of range\n"
	          "invalid move state 9\ninvalid move state 9\n");
}

TEST_F(MoveStates, RefreshCopiesTheBodyAndSetsItsFlags) {
	const int h = BotAllocMoveState();
	bot_movestate_t *ms = BotMoveStateFromHandle(h);
	// Seeds flags of both kinds. After the refresh, teleported and walk are gone because the input
	// lacks them, while barrier jump and active grapple (0x81) stay and on-ground adds 2, giving
	// 0x83.
	ms->moveflags = MFL_BARRIERJUMP | MFL_ACTIVEGRAPPLE | MFL_TELEPORTED | MFL_WALK;
	bot_initmove_t im = Init(MFL_ONGROUND | MFL_SWIMMING);
	BotInitMoveState(h, &im);
	// The five given flags follow the input (swimming is not one of them); the rest stay.
	EXPECT_EQ(ms->moveflags, 0x83);
	// Four vectors and four single values make 16 words of 4 bytes. The comparison needs the state
	// to begin with the same fields in the same order as the input record.
	EXPECT_EQ(memcmp(ms, &im, 16 * 4), 0);
	im = Init(MFL_WATERJUMP | MFL_GRAPPLEPULL | MFL_TELEPORTED | MFL_WALK);
	BotInitMoveState(h, &im);
	EXPECT_EQ(ms->moveflags, 0x81 | 0x10 | 0x40 | 0x20 | 0x200);

	// Numbers outside the client and entity tables leave the state as it was.
	const bot_movestate_t before = *ms;
	bltest::rec.clear();
	// Valid clients are 0 to 7 and valid entities 0 to 99. The first four pairs each break one
	// bound, and the last breaks both.
	for (auto [client, ent] : {std::pair{-1, 0}, {8, 0}, {0, -1}, {0, 100}, {1000000, 1000000}}) {
		im = Init(0);
		im.client = client;
		im.entitynum = ent;
		im.origin[0] = 999;
		BotInitMoveState(h, &im);
	}
	// A null record is refused with a message too, the sixth after the five bad pairs.
	BotInitMoveState(h, nullptr);
	EXPECT_EQ(memcmp(ms, &before, sizeof(before)), 0);
	EXPECT_EQ(bltest::rec.prints.size(), 6u);
	EXPECT_EQ(bltest::rec.prints[0].first, PRT_ERROR);
	EXPECT_EQ(bltest::rec.prints[0].second, "BotInitMoveState: invalid client -1 or entity 0\n");

	ms->lastreachnum = 5;
	BotResetMoveState(h);
	bot_movestate_t zero;
	// Clearing by memset zeroes padding as well, which memcmp also reads.
	memset(&zero, 0, sizeof(zero));
	EXPECT_EQ(memcmp(ms, &zero, sizeof(zero)), 0);
}

TEST_F(MoveStates, AvoidReachAndSpots) {
	const int h = BotAllocMoveState();
	bot_movestate_t *ms = BotMoveStateFromHandle(h);
	struct Case {
		float time;
		int tries;
		float wantTime;
		int wantTries;
	};
	// Only a positive time is cleared, and with it one try is taken off, but not below zero: 5 and
	// 3 become 0 and 2. The reachability number stays in all cases.
	for (const Case &c : {Case{5, 0, 0, 0}, Case{5, 3, 0, 2}, Case{0, 3, 0, 3}, Case{-1, 3, -1, 3}}) {
		ms->avoidreach = 7;
		ms->avoidreachtime = c.time;
		ms->avoidreachtries = c.tries;
		BotResetLastAvoidReach(h);
		EXPECT_EQ(ms->avoidreachtime, c.wantTime);
		EXPECT_EQ(ms->avoidreachtries, c.wantTries);
		EXPECT_EQ(ms->avoidreach, 7);
	}
	// The last case left 7, -1 and 3, so this full reset has three nonzero values to clear.
	BotResetAvoidReach(h);
	EXPECT_EQ(ms->avoidreach, 0);
	EXPECT_EQ(ms->avoidreachtime, 0);
	EXPECT_EQ(ms->avoidreachtries, 0);

	// Spot 31 gets radius 10 + 31 = 41 and type 1 + 1 = 2. The 33rd would carry origin 32, so an
	// overwrite of the last slot would show.
	for (int i = 0; i < 33; i++) {
		vec3_t o = {(float)i, 0, 0};
		BotAddAvoidSpot(h, o, 10.0f + i, 1 + (i & 1));
	}
	ASSERT_EQ(ms->numavoidspots, 32);  // the 33rd is ignored
	EXPECT_EQ(ms->avoidspots[31].origin[0], 31);
	EXPECT_EQ(ms->avoidspots[31].radius, 41);
	EXPECT_EQ(ms->avoidspots[31].type, 2);
	vec3_t o = {0, 0, 0};
	// Type 0 adds no spot but empties the list.
	BotAddAvoidSpot(h, o, 0, 0);
	EXPECT_EQ(ms->numavoidspots, 0);
	BotAddAvoidSpot(h, nullptr, 3, 1);
	EXPECT_EQ(ms->numavoidspots, 0);
}

TEST_F(MoveStates, BrushModelKinds) {
	bltest::rec.entityText =
	    "{ \"classname\" \"worldspawn\" }\n"
	    "{ \"classname\" \"FUNC_PLAT\" \"model\" \"*3\" }\n"
	    "{ \"classname\" \"func_bobbing\" \"model\" \"*4\" }\n"
	    "{ \"classname\" \"func_door\" \"model\" \"*255\" }\n"
	    "{ \"classname\" \"Func_Static\" \"model\" \"*6\" }\n"
	    "{ \"classname\" \"func_train\" \"model\" \"*7\" }\n"
	    "{ \"classname\" \"func_plat\" \"model\" \"*300\" }\n"
	    "{ \"classname\" \"func_door\" \"model\" \"*-1\" }\n"
	    "{ \"classname\" \"func_static\" \"model\" \"\" }\n"
	    "{ \"classname\" \"func_bobbing\" }\n";
	ASSERT_EQ(AAS_LoadBSPFile(), BLERR_NOERROR);
	bltest::rec.clear();
	// A stale entry that the call must wipe, as the expected table holds 0 at 9.
	modeltypes[9] = 1;
	BotSetBrushModelTypes();
	// Class names match in any case. The train, and the bobbing entity without a model key, set
	// nothing and print nothing, while models 300 and -1 fall outside the 256 entries and print a
	// message each.
	int want[256] = {};
	want[0] = 4;  // the empty model value
	want[3] = 1;
	want[4] = 2;
	want[255] = 3;
	want[6] = 4;
	EXPECT_EQ(memcmp(modeltypes, want, sizeof(want)), 0);
	EXPECT_EQ(bltest::rec.printed(PRT_MESSAGE),
	          "entity func_plat model number out of range\nentity func_door model number out of range\n");
}

TEST_F(MoveStates, MovesRefusedWithoutAStateOrInputRecords) {
	vec3_t dir = {1, 0, 0};
	bltest::rec.clear();
	EXPECT_EQ(BotMoveInDirection(0, dir, 100, 0), 0);
	EXPECT_EQ(BotMoveInDirection(3, dir, 100, 0), 0);
	// A state, but the input records were never set up.
	const int h = BotAllocMoveState();
	// The handle is valid here, so the refusal comes from the later check on the library's set-up.
	EXPECT_EQ(BotMoveInDirection(h, dir, 100, 0), 0);
	EXPECT_EQ(bltest::rec.printed(), "move state handle 0 out of range\ninvalid move state 3\n"
	                                 "BotMoveInDirection: bot library used before being setup\n");
	EXPECT_EQ(bltest::rec.prints.back().first, PRT_ERROR);
}

TEST_F(MoveStates, LibraryVariablesAreReadWhenUsed) {
	EXPECT_EQ(BotMove_Step(), 18);
	EXPECT_EQ(BotMove_MaxBarrier(), 32);
	EXPECT_EQ(BotMove_Gravity(), 800);
	EXPECT_EQ(BotMove_WeaponRocketLauncher(), 5);
	EXPECT_EQ(BotMove_WeaponFusion(), 9);
	// Set after the first reads, so a value cached by those would still come back as 18 and 9.
	LibVarSet("sv_step", "24");
	LibVarSet("weapindex_fusion", "11");
	EXPECT_EQ(BotMove_Step(), 24);
	EXPECT_EQ(BotMove_WeaponFusion(), 11);
	EXPECT_STREQ(LibVarGetString("cmd_grappleoff"), "grappleoff");
}

}  // namespace
