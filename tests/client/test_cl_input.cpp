// User commands from the buttons: the held time of each button within a frame by the
// event times, two keys on one button, the walking speed, the move clamps and the frame
// length clamps; then the packets that carry the commands, read by the scripted server
// with the server's key.
#include <gtest/gtest.h>

#include "client_fixture.h"

using cltest::Exec;

namespace {

struct InputTest : testing::Test {
	void SetUp() override {
		cltest::StartClientEngine();
		for (kbutton_t *b : {&in_left, &in_right, &in_forward, &in_back, &in_moveleft, &in_moveright, &in_strafe,
		                     &in_speed, &in_up, &in_down})
			*b = kbutton_t{};
		in_mlooking = false;
		memset(cl.joystickAxis, 0, sizeof(cl.joystickAxis));
		Cvar_Set("cl_run", "1");
		com_frameTime = 10000;
		old_com_frameTime = 10000 - 50;
		frame_msec = 50;
	}
	// A command built at time now, after the previous one at now - frame.
	usercmd_t Build(int now, int frame = 50) {
		old_com_frameTime = now - frame;
		com_frameTime = now;
		CL_CreateNewCommand();
		return cl.cmds[cl.cmdNumber & CMD_MASK];
	}
};

TEST_F(InputTest, ButtonsCountTheirHeldTimeAndTwoKeysShareOne) {
	struct Case {
		const char *name;
		std::vector<std::string> commands;  // with key numbers and event times
		float held;                         // share of the 100 ms frame from 1000 to 1100
		bool active;
	};
	const Case cases[] = {
	    {"held through", {"+forward 10 900"}, 1.0f, true},
	    {"pressed in the frame", {"+forward 10 1060"}, 0.4f, true},
	    {"pressed and released inside", {"+forward 10 1020", "-forward 10 1050"}, 0.3f, false},
	    {"two keys, one released", {"+forward 10 1000", "+forward 11 1010", "-forward 10 1030"}, 1.0f, true},
	    {"two keys, both released", {"+forward 10 1000", "+forward 11 1010", "-forward 10 1030", "-forward 11 1080"},
	     0.8f, false},
	    {"a release of a key that never pressed", {"+forward 10 1000", "-forward 12 1010"}, 1.0f, true},
	    {"typed, then unstuck at the console", {"+forward", "-forward"}, 0.0f, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		in_forward = kbutton_t{};
		com_frameTime = 1000;
		CL_KeyState(&in_forward);  // the frame starts at 1000
		in_forward = kbutton_t{};
		for (const std::string &cmd : c.commands)
			Exec(cmd);
		com_frameTime = 1100;
		frame_msec = 100;
		EXPECT_NEAR(CL_KeyState(&in_forward), c.held, 0.001f);
		EXPECT_EQ(in_forward.active != 0, c.active);
	}

	lftest::PrintCapture capture;
	in_forward = kbutton_t{};
	Exec("+forward 10 1000");
	Exec("+forward 11 1000");
	Exec("+forward 12 1000");
	EXPECT_NE(capture.text().find("Three keys down for a button!\n"), std::string::npos);
	EXPECT_EQ(in_forward.down[0], 10);
	EXPECT_EQ(in_forward.down[1], 11);
}

TEST_F(InputTest, FrameLengthIsClampedTo1To200) {
	struct Case {
		int elapsed;
		unsigned frame;
	} const cases[] = {{0, 1}, {1, 1}, {50, 50}, {200, 200}, {250, 200}, {-30, 200}};
	for (const Case &c : cases) {
		Build(50000, c.elapsed);
		EXPECT_EQ(frame_msec, c.frame) << c.elapsed;
	}
}

TEST_F(InputTest, MovesWalkAndClampToPlusMinus127) {
	// Held through the whole frame: each key's share is 1.
	Exec("+forward 20 100");
	usercmd_t cmd = Build(10000);
	EXPECT_EQ(cmd.forwardmove, 127);
	EXPECT_FALSE(cmd.buttons & 16);

	Exec("+speed 21 100");  // with cl_run 1, +speed walks
	cmd = Build(10050);
	EXPECT_EQ(cmd.forwardmove, 64);
	EXPECT_TRUE(cmd.buttons & 16);
	Exec("-speed 21 10050");
	Exec("-forward 20 10050");

	// Strafing: +left and +moveLeft add up to -254, which ends at -127, never -128.
	Exec("+strafe 22 100");
	Exec("+left 23 100");
	Exec("+moveLeft 24 100");
	cmd = Build(10100);
	EXPECT_EQ(cmd.rightmove, -127);
	Exec("-left 23 10100");
	Exec("-moveLeft 24 10100");
	Exec("-strafe 22 10100");

	// A joystick axis far out of the move range: clamped the same way.
	cl.joystickAxis[1] = -100000;
	cmd = Build(10150);
	EXPECT_EQ(cmd.forwardmove, -127);
	cl.joystickAxis[1] = 0;

	// Action buttons by number, pressed since the last command even when already released.
	Exec("+button5 25 10160");
	Exec("-button5 25 10170");
	cmd = Build(10200);
	EXPECT_TRUE(cmd.buttons & (1 << 5));
	cmd = Build(10250);
	EXPECT_FALSE(cmd.buttons & (1 << 5));
}

TEST_F(InputTest, JoystickAxesOutsideTheTableAreDropErrors) {
	for (int axis : {6, -1, 1000}) {
		EXPECT_TRUE(LF_RAISES_ERROR(CL_JoystickEvent(axis, 5, 0))) << axis;
		EXPECT_EQ(cltest::ErrorMessage(), "CL_JoystickEvent: bad axis " + std::to_string(axis));
	}
	EXPECT_FALSE(LF_RAISES_ERROR(CL_JoystickEvent(5, 7, 0)));
	EXPECT_EQ(cl.joystickAxis[5], 7);
	cl.joystickAxis[5] = 0;
}

// The packets of an active client: read by the scripted server with the server's own move
// key, so a wrong key shows as moves that come out as noise.
TEST(ClientPackets, CarryKeyedMovesThePreviousPacketsMovesAndAtMost32) {
	auto server = cltest::Connect(0x5eed);
	ASSERT_TRUE(server);
	// A server command, so that the key takes in the text of the one the client acknowledges.
	server->SendMessage([&](msg_t *m) { server->WriteServerCommand(m, 1, "print \"keyed\""); });
	cltest::PumpClient();
	ASSERT_EQ(cls.state, CA_PRIMED);  // the client game runs: commands are built, no snapshot yet
	Cvar_Set("cl_packetDup", "1");
	cl.serverTime = 5000;

	server->Drain();
	server->packets.clear();
	// Each frame ends 16 ms after the last: pressed at its start, released half way, pressed
	// a quarter in, released at its end.
	const char *const events[] = {"+forward 30 %d", "-forward 30 %d", "+forward 30 %d", "-forward 30 %d"};
	const int offsets[] = {0, 8, 4, 16};
	old_com_frameTime = com_frameTime;
	for (int i = 0; i < 4; i++) {
		Exec(va(events[i], com_frameTime + offsets[i]));
		cltest::PumpClient(16);
		cl.serverTime += 16;
	}
	// Over the loopback a packet goes out every frame.
	ASSERT_TRUE(server->RunUntil([&] { return server->packets.size() >= 4; }, 5000));
	for (size_t i = 1; i < server->packets.size(); i++) {
		const lftest::ClientPacket &p = server->packets[i];
		EXPECT_FALSE(p.malformed);
		ASSERT_EQ(p.moves.size(), 2u) << "the previous packet's command is sent again";
		EXPECT_EQ(p.moves[1].serverTime - p.moves[0].serverTime, 16);
		EXPECT_EQ(p.moveOp, clc_moveNoDelta) << "no snapshot came: no delta base";
		EXPECT_EQ(p.reliableAcknowledge, 1);
	}
	for (size_t i = 1; i < server->packets.size() && i < 4; i++) {
		const usercmd_t &repeated = server->packets[i].moves[0], &before = server->packets[i - 1].moves.back();
		EXPECT_EQ(repeated.serverTime, before.serverTime);
		EXPECT_EQ(repeated.forwardmove, before.forwardmove);
	}
	EXPECT_EQ(server->packets[0].moves.back().forwardmove, 127);
	EXPECT_EQ(server->packets[1].moves.back().forwardmove, 63);
	EXPECT_EQ(server->packets[2].moves.back().forwardmove, 95);
	EXPECT_EQ(server->packets[3].moves.back().forwardmove, 127);

	// Commands pile up while no packet may go: at most 32 go out, with a message.
	lftest::PrintCapture capture;
	for (int i = 0; i < 40; i++)
		CL_CreateNewCommand();
	server->Drain();
	server->packets.clear();
	CL_WritePacket();
	ASSERT_TRUE(server->RunUntil([&] { return !server->packets.empty(); }, 5000));
	EXPECT_EQ(server->packets[0].moves.size(), 32u);
	EXPECT_NE(capture.text().find("MAX_PACKET_USERCMDS\n"), std::string::npos);
	Cvar_Set("cl_packetDup", "1");
}

}  // namespace
