// The elementary actions: the input rules as one table of frames (actions, then the record
// read back, then the reset), the text commands as sent, and calls with client numbers
// outside the records or before set-up, which print and change nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "botlib/be_ea.h"
#include "botlib/be_interface.h"
#include "chat_fixture.h"

namespace {

using chattest::commands;

class Actions : public chattest::Chat {};

bot_input_t Read(int client, float thinktime) {
	bot_input_t in;
	memset(&in, 0xcd, sizeof(in));
	EA_GetInput(client, thinktime, &in);
	return in;
}

TEST_F(Actions, InputRules) {
	vec3_t dir = {3, 4, 0}, view = {10, 20, 30};
	struct Frame {
		const char *what;
		std::function<void()> act;
		int flags;   // action flags read back
		float speed; // speed read back
	};
	// Each frame acts on client 5, reads its input with think time 0.1 and resets it.
	const std::vector<Frame> frames = {
	    {"every bit action", [] {
		     EA_Gesture(5); EA_Talk(5); EA_Attack(5); EA_Use(5); EA_Respawn(5); EA_MoveUp(5); EA_MoveDown(5);
		     EA_MoveForward(5); EA_MoveBack(5); EA_MoveLeft(5); EA_MoveRight(5); EA_Crouch(5); EA_Walk(5);
	     }, 0x20000 | 0x10000 | 0x1 | 0x2 | 0x8 | 0x20 | 0x100 | 0x200 | 0x800 | 0x1000 | 0x2000 | 0x80 | 0x80000, 0},
	    {"action ORs any bits", [] { EA_Action(5, 0x40000004); EA_Action(5, 0x1); }, 0x40000005, 0},
	    {"jump", [] { EA_Jump(5); }, 0x10, 0},
	    {"no jump the frame after", [] { EA_Jump(5); EA_DelayedJump(5); }, 0x10000000, 0},
	    {"jump again after a frame without", [] { EA_Jump(5); }, 0x10, 0},
	    {"delayed jump refused after a jump", [] { EA_DelayedJump(5); EA_Attack(5); }, 0x10000000 | 0x1, 0},
	    {"delayed jump alone", [] { EA_DelayedJump(5); }, 0x8000, 0},
	    {"delayed jump leaves no jumped bit", [&] { EA_Jump(5); EA_Move(5, dir, 1000); }, 0x10, 400},
	    {"speed clamped below", [&] { EA_Move(5, dir, -1000); }, 0x10000000, -400},
	    {"speed kept", [&] { EA_Move(5, dir, 123.5f); }, 0, 123.5f},
	};
	EA_View(5, view);
	EA_SelectWeapon(5, 7);
	for (const Frame &f : frames) {
		SCOPED_TRACE(f.what);
		f.act();
		const bot_input_t in = Read(5, 0.1f);
		EXPECT_EQ(in.actionflags, f.flags);
		EXPECT_EQ(in.speed, f.speed);
		EXPECT_FLOAT_EQ(in.thinktime, 0.1f);
		if (f.speed != 0)
			EXPECT_EQ(std::vector<float>(in.dir, in.dir + 3), std::vector<float>({3, 4, 0}));  // not normalised
		// The view and the weapon outlive every reset.
		EXPECT_EQ(std::vector<float>(in.viewangles, in.viewangles + 3), std::vector<float>({10, 20, 30}));
		EXPECT_EQ(in.weapon, 7);
		EA_EndRegular(5, 0.1f);
		EA_ResetInput(5);
		const bot_input_t after = Read(5, 0);
		EXPECT_EQ(after.thinktime, 0);
		EXPECT_EQ(after.speed, 0);
		EXPECT_EQ(std::vector<float>(after.dir, after.dir + 3), std::vector<float>({0, 0, 0}));
		EXPECT_EQ(after.actionflags, (f.flags & 0x10) ? 0x10000000 : 0);
	}
	// Other clients' records stay untouched.
	EXPECT_EQ(Read(4, 0).actionflags, 0);
	EXPECT_EQ(Read(4, 0).weapon, 0);
}

TEST_F(Actions, TextCommandsGoOutAtOnce) {
	EA_Command(3, "kill");
	EA_Say(3, "hello  there %s");
	EA_SayTeam(63, "team");
	EA_Tell(0, 12, "psst");
	EA_UseItem(1, "medkit");
	EA_DropItem(1, "Red Flag");
	EA_UseInv(2, "teleporter");
	EA_DropInv(2, "quad");
	EXPECT_EQ(commands, std::vector<std::string>({"3: kill", "3: say hello  there %s", "63: say_team team",
	                                              "0: tell 12, psst", "1: use medkit", "1: drop Red Flag",
	                                              "2: invuse teleporter", "2: invdrop quad"}));
	EXPECT_EQ(Read(3, 0).actionflags, 0);  // commands do not gather
}

TEST_F(Actions, BadClientsAndNoSetupAreRefused) {
	vec3_t v = {1, 1, 1};
	bot_input_t in;
	memset(&in, 0x5a, sizeof(in));
	const bot_input_t untouched = in;
	sctest::fx.printed.clear();
	for (int client : {-1, 64, 1000000}) {
		EA_Jump(client);
		EA_Move(client, v, 100);
		EA_View(client, v);
		EA_Say(client, "x");
		EA_GetInput(client, 0.1f, &in);
		EA_ResetInput(client);
	}
	EXPECT_TRUE(commands.empty());
	EXPECT_EQ(memcmp(&in, &untouched, sizeof(in)), 0);
	EXPECT_NE(sctest::fx.printed.find("E:EA_Jump: invalid client number -1, [0, 64]\n"), std::string::npos);
	EXPECT_NE(sctest::fx.printed.find("E:EA_GetInput: invalid client number 1000000, [0, 64]\n"), std::string::npos);
	// Null texts and records are taken as empty or ignored.
	EA_Say(1, nullptr);
	EA_Command(1, nullptr);
	EA_GetInput(1, 0.1f, nullptr);
	EA_Move(1, nullptr, 50);
	EXPECT_EQ(commands, std::vector<std::string>({"1: say "}));
	EXPECT_EQ(Read(1, 0).speed, 50);
	EA_Shutdown();
	sctest::fx.printed.clear();
	EA_Attack(0);
	EXPECT_EQ(sctest::fx.printed, "E:EA_Attack: bot library used before being setup\n");
	EA_Setup();  // for the fixture's shutdown
}

}  // namespace
