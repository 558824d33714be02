// cl_input.cpp: user commands and the packets that carry them. Key bindings run "+name" and
// "-name" commands with the key number and the event time; once per frame the buttons
// (their held time within the frame, to the millisecond), the mouse motion and the
// joystick axes become one usercmd_t, and a packet goes to the server when the pacing
// allows. A packet holds the server id and the client's two acknowledgements, every
// unacknowledged reliable command, and the user commands since the packet cl_packetDup
// packets back, each delta-coded against the one before under a key that changes with
// every message.

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"

// Each button takes up to two keys and gathers held time in msec, which CL_KeyState hands out once
// and clears. in_speed and in_strafe act only as modifiers here, through their active flag.
kbutton_t in_left, in_right, in_forward, in_back, in_lookup, in_lookdown, in_moveleft, in_moveright, in_strafe,
    in_speed, in_up, in_down, in_buttons[16];
// Set while +mLook is held. The mouse also honours cl_freelook, the joystick looks at this flag
// alone.
bool in_mlooking;
// Milliseconds covered by the command being built, kept within 1..200 by CL_CreateNewCommand. It
// is 0 until the first command, which is why CL_KeyState guards its division.
unsigned frame_msec;
int old_com_frameTime;

// Null until CL_InitInput registers them, so that must run before commands are built or packets
// paced.
static cvar_t *cl_yawspeed, *cl_pitchspeed, *cl_anglespeedkey, *cl_run, *cl_sensitivity, *cl_mouseAccel,
    *cl_freelook, *cl_mouseAccelStyle, *cl_mouseAccelOffset, *cl_showMouseRate, *m_pitch, *m_yaw, *m_forward,
    *m_side, *m_filter, *cl_debugMove;

// Bits of usercmd_t::buttons, in the same numbering as in_buttons: 2 is bit 1, 16 is bit 4, 2048
// is bit 11. CL_Walking runs after CL_CmdButtons and has the last word on bit 4.
constexpr int BUTTON_TALK = 2;
constexpr int BUTTON_WALKING = 16;
constexpr int BUTTON_ANY = 2048;
constexpr int AXIS_SIDE = 0, AXIS_FORWARD = 1, AXIS_UP = 2;

// ---- Buttons ------------------------------------------------------------------------------------------

static void IN_KeyDown(kbutton_t *b) {
	// Argument 1 is the key number, argument 2 the event time in milliseconds.
	const char *c = Cmd_Argv(1);
	const int k = c[0] ? atoi(c) : -1;  // -1: typed at the console
	// 0 marks a free slot, so a key number of 0 also ends here while a slot is free.
	if (k == b->down[0] || k == b->down[1])
		return;  // a repeat
	// Two slots let two keys share one action; the button is released only when both are up.
	if (!b->down[0]) {
		b->down[0] = k;
	} else if (!b->down[1]) {
		b->down[1] = k;
	} else {
		Com_Printf("Three keys down for a button!\n");
		return;
	}
	if (b->active)
		return;  // still held by the other key
	// The event's own time, not the frame's, gives the sub-frame precision. Without the argument
	// this is 0, which CL_KeyState reads as held for the whole frame.
	b->downtime = (unsigned)atoi(Cmd_Argv(2));
	b->active = 1;
	// Outlives the release: a tap that starts and ends between two commands still sets its bit in
	// CL_CmdButtons, which then clears this.
	b->wasPressed = 1;
}

static void IN_KeyUp(kbutton_t *b) {
	const char *c = Cmd_Argv(1);
	if (!c[0]) {
		// Typed at the console without a key: unsticks the button.
		b->down[0] = b->down[1] = 0;
		// Time already gathered in msec stays and still counts at the next reading.
		b->active = 0;
		return;
	}
	const int k = atoi(c);
	if (b->down[0] == k)
		b->down[0] = 0;
	else if (b->down[1] == k)
		b->down[1] = 0;
	else
		return;  // a key-up without a key-down: the press went to the console or a menu
	if (b->down[0] || b->down[1])
		return;
	b->active = 0;
	// Down at 1000 and up at 1006 adds 6 ms. For a button held over several frames CL_KeyState has
	// moved downtime up to its last reading, so only the unread part is added.
	const unsigned uptime = (unsigned)atoi(Cmd_Argv(2));
	// With no event time to go by, half a frame is assumed.
	if (uptime)
		b->msec += uptime - b->downtime;
	else
		b->msec += frame_msec / 2;
}

// Returns the share of the frame the button was held, 0 to 1, and uses it up: a second call in the
// same frame finds next to nothing. Each button must therefore be read by one consumer per
// command.
float CL_KeyState(kbutton_t *key) {
	int64_t msec = key->msec;
	key->msec = 0;
	if (key->active) {
		// Still held: the part of this frame since it went down.
		// Event times come from command arguments too: the difference is taken modulo 2^32,
		// never as an overflowing signed subtraction.
		if (!key->downtime)
			msec = com_frameTime;
		else
			msec += (int32_t)((unsigned)com_frameTime - key->downtime);
		// The next reading starts from here. Pressed at 1010 and read at 1016 in a 16 ms frame
		// gives 6/16 = 0.375; still held at 1032, it gives 16/16 = 1.
		key->downtime = (unsigned)com_frameTime;
	}
	float val = (float)msec / (float)(frame_msec ? frame_msec : 1);
	// An event stamped later than com_frameTime makes the time negative, and a frame cut to 200 ms
	// can make the quotient exceed 1.
	if (val < 0)
		val = 0;
	if (val > 1)
		val = 1;
	return val;
}

// Command functions take no argument, so the button is a template parameter: one function is
// generated for each button.
template <kbutton_t *B> static void IN_Down(void) {
	IN_KeyDown(B);
}
template <kbutton_t *B> static void IN_Up(void) {
	IN_KeyUp(B);
}
template <int N> static void IN_ButtonDown(void) {
	IN_KeyDown(&in_buttons[N]);
}
template <int N> static void IN_ButtonUp(void) {
	IN_KeyUp(&in_buttons[N]);
}

static void IN_CenterView(void) {
	// Sets the pitch to the negative of the player state's delta, so that the two add up to level.
	// The delta is in 16-bit units: 16384 is 90 degrees, and the pitch becomes -90.
	cl.viewangles[PITCH] = -(cl.snap.ps.delta_angles[PITCH] * (360.0f / 65536));
}

static void IN_MLookDown(void) {
	in_mlooking = true;
}

static void IN_MLookUp(void) {
	in_mlooking = false;
	// With free look the mouse goes on steering the pitch, so the view is left where it is.
	if (!cl_freelook->integer)
		IN_CenterView();
}

// One table drives both CL_InitInput and CL_ClearInput, so an entry added here is registered and
// removed alike.
struct inCommand_t {
	const char *name;
	xcommand_t func;
};

// LF_BUTTON_PAIR(3) yields "+button3" with IN_ButtonDown<3> and "-button3" with IN_ButtonUp<3>.
#define LF_BUTTON_PAIR(n) {"+button" #n, IN_ButtonDown<n>}, {"-button" #n, IN_ButtonUp<n>}
// +attack, +useItem and +gesture share the state of buttons 0, 2 and 3, so a key on +attack and
// one on +button0 count as two keys on one button.
static const inCommand_t in_commands[] = {
	{"+moveUp", IN_Down<&in_up>}, {"-moveUp", IN_Up<&in_up>},
	{"+moveDown", IN_Down<&in_down>}, {"-moveDown", IN_Up<&in_down>},
	{"+left", IN_Down<&in_left>}, {"-left", IN_Up<&in_left>},
	{"+right", IN_Down<&in_right>}, {"-right", IN_Up<&in_right>},
	{"+forward", IN_Down<&in_forward>}, {"-forward", IN_Up<&in_forward>},
	{"+back", IN_Down<&in_back>}, {"-back", IN_Up<&in_back>},
	{"+lookUp", IN_Down<&in_lookup>}, {"-lookUp", IN_Up<&in_lookup>},
	{"+lookDown", IN_Down<&in_lookdown>}, {"-lookDown", IN_Up<&in_lookdown>},
	{"+strafe", IN_Down<&in_strafe>}, {"-strafe", IN_Up<&in_strafe>},
	{"+moveLeft", IN_Down<&in_moveleft>}, {"-moveLeft", IN_Up<&in_moveleft>},
	{"+moveRight", IN_Down<&in_moveright>}, {"-moveRight", IN_Up<&in_moveright>},
	{"+speed", IN_Down<&in_speed>}, {"-speed", IN_Up<&in_speed>},
	{"+attack", IN_ButtonDown<0>}, {"-attack", IN_ButtonUp<0>},
	{"+useItem", IN_ButtonDown<2>}, {"-useItem", IN_ButtonUp<2>},
	{"+gesture", IN_ButtonDown<3>}, {"-gesture", IN_ButtonUp<3>},
	LF_BUTTON_PAIR(0), LF_BUTTON_PAIR(1), LF_BUTTON_PAIR(2), LF_BUTTON_PAIR(3),
	LF_BUTTON_PAIR(4), LF_BUTTON_PAIR(5), LF_BUTTON_PAIR(6), LF_BUTTON_PAIR(7),
	LF_BUTTON_PAIR(8), LF_BUTTON_PAIR(9), LF_BUTTON_PAIR(10), LF_BUTTON_PAIR(11),
	LF_BUTTON_PAIR(12), LF_BUTTON_PAIR(13), LF_BUTTON_PAIR(14), LF_BUTTON_PAIR(15),
	{"+mLook", IN_MLookDown}, {"-mLook", IN_MLookUp},
	{"centerView", IN_CenterView},
};
#undef LF_BUTTON_PAIR

// ---- Mouse and joystick events ------------------------------------------------------------------------

void CL_MouseEvent(int dx, int dy, int time) {
	if (Key_GetCatcher() & KEYCATCH_UI) {
		UI_MouseEvent(dx, dy);
	} else if (Key_GetCatcher() & KEYCATCH_CGAME) {
		CL_CGameMouseEvent(dx, dy);
	} else {
		// Added up, since several events can arrive between two commands; CL_MouseMove takes the
		// sum and switches slots.
		cl.mouseDx[cl.mouseIndex] += dx;
		cl.mouseDy[cl.mouseIndex] += dy;
	}
}

void CL_JoystickEvent(int axis, int value, int time) {
	if (axis < 0 || axis >= MAX_JOYSTICK_AXIS)
		Com_Error(ERR_DROP, "CL_JoystickEvent: bad axis %i", axis);
	// Stored, not added: an axis holds its position and acts on every command until the next event
	// changes it.
	cl.joystickAxis[axis] = value;
}

// ---- Building a user command -----------------------------------------------------------------------------

// A move of any size (a float from a module's scale or a journal's event) as -127..127;
// never a conversion out of the integer range.
static signed char CL_ClampMove(double v) {
	// Written as a negation so that a NaN, which fails every comparison, also ends here instead of
	// reaching the integer conversion.
	if (!(v > -127.0))
		return -127;
	if (v > 127.0)
		return 127;
	return ClampCharMove((int)v);
}

static void CL_AdjustAngles(void) {
	// The frame length in seconds: at 140 degrees per second, a key held through a 16 ms frame
	// turns 2.24 degrees.
	float speed = 0.001f * (float)cls.frametime;
	if (in_speed.active)
		speed *= cl_anglespeedkey->value;
	// While strafing, left and right stay unread here: CL_KeyMove needs their held time, and
	// reading would empty it.
	if (!in_strafe.active) {
		cl.viewangles[YAW] -= speed * cl_yawspeed->value * CL_KeyState(&in_right);
		cl.viewangles[YAW] += speed * cl_yawspeed->value * CL_KeyState(&in_left);
	}
	// Positive pitch looks down, so looking up subtracts.
	cl.viewangles[PITCH] -= speed * cl_pitchspeed->value * CL_KeyState(&in_lookup);
	cl.viewangles[PITCH] += speed * cl_pitchspeed->value * CL_KeyState(&in_lookdown);
}

static void CL_CmdButtons(usercmd_t *cmd) {
	for (int i = 0; i < 16; i++) {
		// wasPressed catches the taps that were over before this command was built.
		if (in_buttons[i].active || in_buttons[i].wasPressed)
			cmd->buttons |= 1 << i;
		in_buttons[i].wasPressed = 0;
	}
	if (Key_GetCatcher())
		cmd->buttons |= BUTTON_TALK;
	if (Key_AnyDown() && !Key_GetCatcher())
		cmd->buttons |= BUTTON_ANY;
}

// The walking bit: +speed held while running is the default, or the other way round.
static bool CL_Walking(usercmd_t *cmd) {
	// With cl_run 1, +speed up gives false == true, so the player runs; holding it gives true ==
	// true, a walk. With cl_run 0 both results turn round.
	const bool walking = (in_speed.active != 0) == (cl_run->integer != 0);
	if (walking)
		cmd->buttons |= BUTTON_WALKING;
	else
		cmd->buttons &= ~BUTTON_WALKING;
	return walking;
}

static void CL_KeyMove(usercmd_t *cmd) {
	const int movespeed = CL_Walking(cmd) ? 64 : 127;
	int forward = 0, side = 0, up = 0;
	if (in_strafe.active) {
		// Each sum is made in float and cut back to int: 127 * 0.375 = 47.625 becomes 47.
		side += movespeed * CL_KeyState(&in_right);
		side -= movespeed * CL_KeyState(&in_left);
	}
	side += movespeed * CL_KeyState(&in_moveright);
	side -= movespeed * CL_KeyState(&in_moveleft);
	up += movespeed * CL_KeyState(&in_up);
	up -= movespeed * CL_KeyState(&in_down);
	forward += movespeed * CL_KeyState(&in_forward);
	forward -= movespeed * CL_KeyState(&in_back);
	// Two sources can add up, as +right while strafing with +moveRight gives 254, hence the clamp.
	// These are plain assignments, so the mouse and joystick must add their share afterwards.
	cmd->forwardmove = ClampCharMove(forward);
	cmd->rightmove = ClampCharMove(side);
	cmd->upmove = ClampCharMove(up);
}

static void CL_MouseMove(usercmd_t *cmd) {
	float mx, my;
	// The other slot still holds the previous frame's motion, which is what the filter averages
	// with.
	if (m_filter->integer) {
		mx = (cl.mouseDx[0] + cl.mouseDx[1]) * 0.5f;
		my = (cl.mouseDy[0] + cl.mouseDy[1]) * 0.5f;
	} else {
		mx = (float)cl.mouseDx[cl.mouseIndex];
		my = (float)cl.mouseDy[cl.mouseIndex];
	}
	// The switch comes before the early return: a frame without motion must also move on, or the
	// filter would keep averaging in old motion.
	cl.mouseIndex ^= 1;
	cl.mouseDx[cl.mouseIndex] = 0;
	cl.mouseDy[cl.mouseIndex] = 0;
	if (mx == 0.0f && my == 0.0f)
		return;

	const float sensitivity = cl_sensitivity->value;
	if (cl_mouseAccel->value != 0.0f) {
		if (cl_mouseAccelStyle->integer == 0) {
			// Mouse counts per millisecond over both axes: (30, 40) in 10 ms is a rate of 5. With
			// sensitivity 2 and acceleration 0.1 the factor is 2.5, giving (75, 100).
			const float rate = sqrtf(mx * mx + my * my) / (float)frame_msec;
			const float accelSensitivity = sensitivity + rate * cl_mouseAccel->value;
			mx *= accelSensitivity;
			my *= accelSensitivity;
			if (cl_showMouseRate->integer)
				Com_Printf("rate: %f, accelSensitivity: %f\n", rate, accelSensitivity);
		} else {
			float offset = cl_mouseAccelOffset->value;
			if (offset < 0.001f)
				offset = 0.001f;
			// Here each axis is accelerated by its own rate. 100 counts in 10 ms with offset 5 and
			// power 2: ratex is 10, powx is 4, and mx becomes sensitivity * (100 + 4 * 5).
			const float ratex = fabsf(mx) / (float)frame_msec;
			const float ratey = fabsf(my) / (float)frame_msec;
			const float powx = powf(ratex / offset, cl_mouseAccel->value);
			const float powy = powf(ratey / offset, cl_mouseAccel->value);
			// The rates were taken from absolute values, so the sign of the motion is put back on
			// the added term.
			mx = sensitivity * (mx + (mx < 0 ? -powx : powx) * offset);
			my = sensitivity * (my + (my < 0 ? -powy : powy) * offset);
			if (cl_showMouseRate->integer)
				Com_Printf("ratex: %f, ratey: %f, powx: %f, powy: %f\n", ratex, ratey, powx, powy);
		}
	} else {
		mx *= sensitivity;
		my *= sensitivity;
	}
	mx *= cl.cgameSensitivity;
	my *= cl.cgameSensitivity;

	if (in_strafe.active)
		cmd->rightmove = CL_ClampMove(cmd->rightmove + m_side->value * mx);
	else
		cl.viewangles[YAW] -= m_yaw->value * mx;
	// Strafing takes the pitch from the mouse as well: vertical motion then moves the player, even
	// with free look on.
	if ((in_mlooking || cl_freelook->integer) && !in_strafe.active)
		cl.viewangles[PITCH] += m_pitch->value * my;
	else
		cmd->forwardmove = CL_ClampMove(cmd->forwardmove - m_forward->value * my);
}

static void CL_JoystickMove(usercmd_t *cmd) {
	// Gives the same bit as the call in CL_KeyMove, since its inputs have not changed.
	CL_Walking(cmd);
	float anglespeed = 0.001f * (float)cls.frametime;
	if (in_speed.active)
		anglespeed *= cl_anglespeedkey->value;
	if (!in_strafe.active)
		cl.viewangles[YAW] += anglespeed * cl_yawspeed->value * cl.joystickAxis[AXIS_SIDE];
	else
		cmd->rightmove = CL_ClampMove((double)cmd->rightmove + cl.joystickAxis[AXIS_SIDE]);
	if (in_mlooking)
		cl.viewangles[PITCH] += anglespeed * cl_pitchspeed->value * cl.joystickAxis[AXIS_FORWARD];
	else
		cmd->forwardmove = CL_ClampMove((double)cmd->forwardmove + cl.joystickAxis[AXIS_FORWARD]);
	// Added as double: an axis value near the int limit cannot overflow before it is clamped.
	cmd->upmove = CL_ClampMove((double)cmd->upmove + cl.joystickAxis[AXIS_UP]);
}

// Degrees as 16-bit angle units. Turning for long enough makes the yaw grow past what
// an int holds in those units: it is wrapped rather than converted out of range.
static int CL_AngleToShort(float degrees) {
	// 65536 / 360 units per degree: 90 becomes 16384, and -90 becomes -16384, which the mask below
	// turns into 49152.
	double v = (double)(degrees * 182.04445f);
	// The negated test also lets NaN in, which becomes 0 along with the infinities.
	if (!(fabs(v) < 2147483647.0))
		v = std::isfinite(v) ? fmod(v, 65536.0) : 0.0;
	return (int)v & 65535;
}

void CL_CreateNewCommand(void) {
	// Subtracted as unsigned: a clock that steps back wraps to a huge value and is cut to 200. The
	// minimum of 1 keeps the mouse rates from dividing by zero.
	const unsigned elapsed = (unsigned)com_frameTime - (unsigned)old_com_frameTime;
	frame_msec = elapsed == 0 ? 1 : elapsed > 200 ? 200 : elapsed;  // a step back counts as long
	old_com_frameTime = com_frameTime;

	cl.cmdNumber++;
	vec3_t oldAngles;
	VectorCopy(cl.viewangles, oldAngles);

	// The order matters: CL_KeyMove assigns the three moves, then the mouse and joystick add to
	// them. The angles are copied into the command only after the pitch limit below.
	CL_AdjustAngles();
	usercmd_t cmd = {};
	CL_CmdButtons(&cmd);
	CL_KeyMove(&cmd);
	CL_MouseMove(&cmd);
	CL_JoystickMove(&cmd);

	// At most 90 degrees of pitch a command: the angles never flip over the top.
	if (cl.viewangles[PITCH] - oldAngles[PITCH] > 90)
		cl.viewangles[PITCH] = oldAngles[PITCH] + 90;
	else if (oldAngles[PITCH] - cl.viewangles[PITCH] > 90)
		cl.viewangles[PITCH] = oldAngles[PITCH] - 90;

	if (cl_debugMove->integer) {
		if (cl_debugMove->integer == 1)
			SCR_DebugGraph(fabsf(cl.viewangles[YAW] - oldAngles[YAW]));
		else
			SCR_DebugGraph(fabsf(cl.viewangles[PITCH] - oldAngles[PITCH]));
	}

	cmd.weapon = (byte)cl.cgameUserCmdValue;
	cmd.serverTime = cl.serverTime;
	for (int i = 0; i < 3; i++)
		cmd.angles[i] = CL_AngleToShort(cl.viewangles[i]);
	// A ring indexed by command number; CL_WritePacket reads the recent ones back from it, some of
	// them more than once.
	cl.cmds[cl.cmdNumber & CMD_MASK] = cmd;
}

// ---- Packets ---------------------------------------------------------------------------------------------

int CL_MoveKey(void) {
	// The two sequence numbers used here also stand in the header of the packet, and the key takes
	// in the text of the server command being acknowledged.
	return clc.checksumFeed ^ clc.serverMessageSequence ^
	       MSG_HashKey(clc.serverCommands[clc.serverCommandSequence & (MAX_RELIABLE_COMMANDS - 1)], 32);
}

static bool CL_ReadyToSendPacket(void) {
	if (cls.state == CA_CINEMATIC)
		return false;
	// A download sends at most every 50 ms and skips the one-second wait, so that "nextdl" is not
	// held up; the cl_maxPackets limit still applies.
	const bool downloading = clc.downloadTempName[0] != '\0';
	if (downloading && cls.realtime - clc.lastPacketSentTime < 50)
		return false;
	// Before the game runs, only acknowledgements and commands: one packet a second.
	if (!downloading && (cls.state == CA_CONNECTED || cls.state == CA_LOADING) &&
	    cls.realtime - clc.lastPacketSentTime < 1000)
		return false;
	if (clc.netchan.remoteAddress.type == NA_LOOPBACK)
		return true;
	if (cl_lanForcePackets->integer && clc.netchan.isLANAddress)
		return true;
	const int oldPacketNum = (clc.netchan.outgoingSequence - 1) & PACKET_MASK;
	// Integer division: 60 packets a second means a gap of at least 16 ms, 125 means 8 ms.
	return cls.realtime - cl.outPackets[oldPacketNum].p_realtime >= 1000 / cl_maxPackets->integer;
}

void CL_WritePacket(void) {
	if (clc.demoplaying || cls.state == CA_CINEMATIC)
		return;

	static byte data[MAX_MSGLEN];  // not reentrant: one packet at a time, on the main thread
	msg_t buf;
	MSG_Init(&buf, data, sizeof(data));
	MSG_Bitstream(&buf);
	MSG_WriteLong(&buf, cl.serverId);
	MSG_WriteLong(&buf, clc.serverMessageSequence);
	MSG_WriteLong(&buf, clc.serverCommandSequence);
	// Repeated in every packet until the server's acknowledgement moves reliableAcknowledge on;
	// the number sent with each tells a repeat from a new command.
	for (int i = clc.reliableAcknowledge + 1; i <= clc.reliableSequence; i++) {
		MSG_WriteByte(&buf, clc_clientCommand);
		MSG_WriteLong(&buf, i);
		MSG_WriteString(&buf, clc.reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
	}

	// With cl_packetDup 1 and outgoing sequence 100 this is packet 98. If that one ended at
	// command 46 and the newest is 50, count is 4: commands 47 to 50, of which packet 99 may have
	// carried some already.
	const int oldPacketNum = (clc.netchan.outgoingSequence - 1 - cl_packetDup->integer) & PACKET_MASK;
	int count = cl.cmdNumber - cl.outPackets[oldPacketNum].p_cmdNumber;
	if (count > MAX_PACKET_USERCMDS) {
		// The loop below counts back from the newest command, so the oldest ones are left out.
		count = MAX_PACKET_USERCMDS;
		Com_Printf("MAX_PACKET_USERCMDS\n");
	}
	int lastServerTime = 0;
	if (count >= 1) {
		if (cl_showSend->integer)
			Com_Printf("(%i)", count);
		// Without a usable base the server must send a full snapshot.
		const bool noDelta = cl_noDelta->integer || !cl.snap.valid || clc.demowaiting ||
		                     clc.serverMessageSequence != cl.snap.messageNum;
		MSG_WriteByte(&buf, noDelta ? clc_moveNoDelta : clc_move);
		MSG_WriteByte(&buf, count);
		const int key = CL_MoveKey();
		// The first command is coded against all zeros, so a packet can be decoded without any
		// earlier one.
		static const usercmd_t nullcmd = {};
		const usercmd_t *oldcmd = &nullcmd;
		for (int i = 0; i < count; i++) {
			// With cmdNumber 50 and count 4, i = 0 picks command 47 and i = 3 picks 50.
			const usercmd_t *cmd = &cl.cmds[(cl.cmdNumber - count + i + 1) & CMD_MASK];
			MSG_WriteDeltaUsercmdKey(&buf, key, oldcmd, cmd);
			oldcmd = cmd;
		}
		lastServerTime = oldcmd->serverTime;
	}

	// Filed under this packet's own sequence number, before the transmit: later packets look here
	// for where their commands start, and CL_ReadyToSendPacket for the time.
	outPacket_t *packet = &cl.outPackets[clc.netchan.outgoingSequence & PACKET_MASK];
	packet->p_cmdNumber = cl.cmdNumber;
	packet->p_serverTime = lastServerTime;
	packet->p_realtime = cls.realtime;
	clc.lastPacketSentTime = cls.realtime;

	if (cl_showSend->integer)
		Com_Printf("%i ", buf.cursize);
	CL_Netchan_Transmit(&clc.netchan, &buf);
}

void CL_SendCmd(void) {
	if (cls.state < CA_CONNECTED)
		return;
	if (com_sv_running->integer && sv_paused->integer && cl_paused->integer)
		return;  // the local game is paused
	// Commands are built during demo playback too, which keeps the view angles and mouse slots
	// moving, but none is sent.
	if (cls.state >= CA_PRIMED)
		CL_CreateNewCommand();
	if (clc.demoplaying)
		return;
	if (CL_ReadyToSendPacket())
		CL_WritePacket();
	else if (cl_showSend->integer)
		Com_Printf(". ");
}

// ---- Registration ----------------------------------------------------------------------------------------

void CL_InitInput(void) {
	for (const inCommand_t &c : in_commands)
		Cmd_AddCommand(c.name, c.func);

	const int AN = CVAR_ARCHIVE | CVAR_NODEFAULT;
	cl_noDelta = CL_DescribedCvar("cl_noDelta", "0", CVAR_DEVELOPER, "0", "1", CV_INTEGER,
	                     "Disable delta compression of the moves sent to the server.");
	cl_debugMove = CL_DescribedCvar("cl_debugMove", "0", CVAR_DEVELOPER, "0", "2", CV_INTEGER,
	                       "Prints a graph of view angle deltas.\n 0: Disabled\n 1: Yaw\n 2: Pitch");
	cl_showSend = CL_DescribedCvar("cl_showSend", "0", CVAR_TEMP | CVAR_DEVELOPER, "0", "1", CV_INTEGER,
	                      "Prints client to server packet information.");
	cl_yawspeed = CL_DescribedCvar("cl_yawSpeed", "140", AN, "10", "1000", CV_FLOAT,
	                      "Yaw change speed when using keyboard (\\+left, \\+right), in degrees per second.");
	cl_pitchspeed = CL_DescribedCvar("cl_pitchSpeed", "140", AN, "10", "1000", CV_FLOAT,
	                        "Pitch change speed when using keyboard (\\+lookUp, \\+lookDown), in degrees per "
	                        "second.");
	cl_anglespeedkey = Cvar_Get("cl_angleSpeedKey", "1.5", 0, "0.1", "10.0", CV_FLOAT);
	// The lower bound also keeps the division in CL_ReadyToSendPacket away from zero.
	cl_maxPackets = CL_DescribedCvar("cl_maxPackets", "60", CVAR_ARCHIVE, "15", "125", CV_INTEGER,
	                        "Maximum packets per second sent to the server.");
	cl_packetDup = CL_DescribedCvar("cl_packetDup", "1", AN, "0", "5", CV_INTEGER,
	                       "Earlier packets whose moves every packet repeats, against packet loss.");
	cl_run = CL_DescribedCvar("cl_run", "1", AN, "0", "1", CV_INTEGER, "Run by default; \\+speed then walks.");
	cl_sensitivity = CL_DescribedCvar("sensitivity", "2", CVAR_ARCHIVE, "0.01", "10.0", CV_FLOAT, "Mouse sensitivity.");
	cl_mouseAccel = CL_DescribedCvar("cl_mouseAccel", "0", AN, "-10.0", "10.0", CV_FLOAT,
	                        "Mouse acceleration: the factor of style 0, the power of style 1.");
	cl_freelook = CL_DescribedCvar("cl_freeLook", "1", AN, "0", "1", CV_INTEGER, "The mouse pitches the view.");
	cl_mouseAccelStyle = CL_DescribedCvar("cl_mouseAccelStyle", "0", AN, "0", "1", CV_INTEGER,
	                             "Mouse acceleration style:\n 0: linear\n 1: power, see \\cl_mouseAccelOffset");
	cl_mouseAccelOffset = CL_DescribedCvar("cl_mouseAccelOffset", "5", AN, "0.001", "50000", CV_FLOAT,
	                              "Mouse rate at which the style 1 acceleration doubles the sensitivity.");
	cl_showMouseRate = CL_DescribedCvar("cl_showMouseRate", "0", 0, "0", "1", CV_INTEGER,
	                           "Prints the mouse rate and the acceleration each frame.");
	m_pitch = CL_DescribedCvar("m_pitch", "0.022", AN, "-100", "100", CV_FLOAT,
	                           "Degrees of pitch per unit of mouse motion.");
	m_yaw = CL_DescribedCvar("m_yaw", "0.022", AN, "-100", "100", CV_FLOAT, "Degrees of yaw per unit of mouse motion.");
	m_forward = CL_DescribedCvar("m_forward", "0.25", AN, "0.001", "10", CV_FLOAT,
	                    "Forward move per unit of mouse motion without mouse look.");
	m_side = CL_DescribedCvar("m_side", "0.25", AN, "0.001", "10", CV_FLOAT, "Side move per unit of mouse motion while "
	                                                                 "strafing.");
	m_filter = CL_DescribedCvar("m_filter", "0", AN, "0", "1", CV_INTEGER,
	                            "Average the mouse motion of the last two frames.");
}

// Takes away the commands only; button states and cvar pointers keep their values.
void CL_ClearInput(void) {
	for (const inCommand_t &c : in_commands)
		Cmd_RemoveCommand(c.name);
}
