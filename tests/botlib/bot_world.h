// The bot test world: a tool world (tools/make_nav.py) loaded into the engine's clip map and
// an empty server world in this process, the bot library bound through the server's own
// import table (traces and contents over the collision model, files through the file
// system), set up with the map's checksum, its navigation loaded and completed; and a bot
// on it run by the game loop of bot_loop.h, frame by frame, so that a test sees the move
// state and the input after each one.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bot_loop.h"
#include "botlib/be_aas.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_ai_move.h"
#include "botlib/botlib.h"
#include "botlib_fixture.h"
#include "collision/cm_public.h"
#include "core/common.h"
#include "core/cvar.h"
#include "nav_fixture.h"
#include "program_runner.h"
#include "server/server.h"

namespace navtest {

// A goal the loop moves the bot towards (MoveToGoalFrame as its movement call): the last
// result and the travel types the results reported.
struct Goal {
	bot_goal_t goal;
	int travelflags;
	bot_moveresult_t result;
	std::set<int> types;
};

inline int MoveToGoalFrame(int movestate, void *context) {
	Goal *g = static_cast<Goal *>(context);
	botlib_export->BotMoveToGoal(&g->result, movestate, &g->goal, g->travelflags);
	if (g->result.traveltype)
		g->types.insert(g->result.traveltype);
	// The game turns the bot to the view the movement asks for (at once, here).
	if (g->result.flags & (MOVERESULT_MOVEMENTVIEW | MOVERESULT_MOVEMENTVIEWSET))
		botlib_export->EA_View(0, g->result.ideal_viewangles);
	return !g->result.failure;
}

class BotWorld : public ::testing::Test {
protected:
	void TearDown() override {
		if (botlib_export)
			botlib_export->Export_BotLibShutdown();
		com_recoveryPointSet = false;
	}
	// Loads the description as maps/w and completes its navigation, with the item
	// configuration's text when one is given (else the fixture's one kind) and the library
	// variables ("NAME VALUE" pairs) set before the set-up; the bot stands nowhere yet.
	void Start(const std::string &description, const std::string &items = "",
	           const std::vector<std::string> &libvars = {}) {
		bltest::StartEngine("botworld");
		if (!items.empty())
			lftest::WriteFile(bltest::BaseGameFolder("botworld") + "/botfiles/items.c", items);
		MakeNav(bltest::BaseGameFolder("botworld"), "w", description);
		com_recoveryPointSet = true;
		if (setjmp(abortframe))
			FAIL() << Cvar_VariableString("com_errorMessage");
		const int checksum = LoadBotWorldMap("maps/w.bsp", entities_);
		sv_maxclients = Cvar_Get("sv_maxClients", "1", 0);
		sv_fps = Cvar_Get("sv_fps", "20", 0);
		SV_BotInitCvars();
		SV_BotInitBotLib();
		ASSERT_NE(botlib_export, nullptr);
		botlib_export->Export_BotLibVarSet("sv_mapChecksum", va("%i", checksum));
		for (size_t i = 0; i + 1 < libvars.size(); i += 2)
			botlib_export->Export_BotLibVarSet(libvars[i].c_str(), libvars[i + 1].c_str());
		ASSERT_EQ(botlib_export->Export_BotLibSetup(), BLERR_NOERROR);
		ASSERT_EQ(botlib_export->Export_BotLibLoadMap("w"), BLERR_NOERROR);
		for (int frame = 0; !botlib_export->AAS_Initialized() && frame < 100000; frame++)
			botlib_export->Export_BotLibStartFrame(1 + 0.05f * (float)frame);
		ASSERT_EQ(botlib_export->AAS_Initialized(), 1);
	}
	void Place(float x, float y, float z) {
		memset(&bot_, 0, sizeof(bot_));
		bot_.movestate = 0;
		bot_.origin[0] = x, bot_.origin[1] = y, bot_.origin[2] = z;
	}
	// One frame of the loop with the movement call; the call's result.
	int Frame(int (*move)(int movestate, void *context), void *context) {
		bool predicted;
		const int result = BotLoopFrame(&bot_, move, context, &input_, &predicted);
		EXPECT_TRUE(predicted);
		return result;
	}
	// A goal box 16 wide at the point, in the area there.
	static Goal MakeGoal(float x, float y, float z, int travelflags = TFL_DEFAULT) {
		Goal g{};
		g.goal.origin[0] = x, g.goal.origin[1] = y, g.goal.origin[2] = z;
		g.goal.areanum = AAS_PointAreaNum(g.goal.origin);
		for (int i = 0; i < 3; i++)
			g.goal.mins[i] = -8, g.goal.maxs[i] = 8;
		g.travelflags = travelflags;
		return g;
	}
	// Whether the bot stands within 16 of the goal horizontally and 40 vertically.
	bool AtGoal(const Goal &g) const {
		const float dx = bot_.origin[0] - g.goal.origin[0], dy = bot_.origin[1] - g.goal.origin[1];
		return sqrtf(dx * dx + dy * dy) < 16 && fabsf(bot_.origin[2] - g.goal.origin[2]) < 40;
	}
	const bot_movestate_t *State() const { return BotMoveStateFromHandle(bot_.movestate); }

	LoopBot bot_{};
	bot_input_t input_{};
	sharedEntity_t entities_[MAX_GENTITIES]{};  // no game: every entity is empty
};

}  // namespace navtest
