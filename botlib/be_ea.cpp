// be_ea.cpp: the elementary actions. Each action ORs a bit into, or sets a field of, the
// client's input record; the jump actions refuse a jump in the frame after one, which the
// reset remembers in the jumped-last-frame bit. Text commands do not gather: they go to
// the server at once through the import's client command. Every action checks that the
// records exist and that the client number indexes them, and otherwise prints and does
// nothing, as the numbers come from the game module.
#include "botlib/be_ea.h"

#include <cstring>

#include "botlib/be_interface.h"
#include "botlib/l_memory.h"
#include "shared/y_shared.h"

namespace {

bot_input_t *botinputs;

bot_input_t *Input(const char *caller, int client) {
	return EA_ValidClient(caller, client) ? &botinputs[client] : nullptr;
}

void SetBits(const char *caller, int client, int bits) {
	if (bot_input_t *bi = Input(caller, client))
		bi->actionflags |= bits;
}

void Send(const char *caller, int client, const char *command) {
	if (!EA_ValidClient(caller, client))
		return;
	if (!command) {
		botimport.Print(PRT_ERROR, "%s: no command text\n", caller);
		return;
	}
	botimport.BotClientCommand(client, command);
}

// The rule shared by both jumps: never two frames running.
void JumpBit(const char *caller, int client, int bit) {
	bot_input_t *bi = Input(caller, client);
	if (!bi)
		return;
	if (bi->actionflags & ACTION_JUMPEDLASTFRAME)
		bi->actionflags &= ~bit;
	else
		bi->actionflags |= bit;
}

const char *Text(const char *str) {
	return str ? str : "";
}

}  // namespace

bool EA_ValidClient(const char *caller, int client) {
	if (!botinputs) {
		botimport.Print(PRT_ERROR, "%s: bot library used before being setup\n", caller);
		return false;
	}
	if (client < 0 || client >= botlibglobals.maxclients) {
		botimport.Print(PRT_ERROR, "%s: invalid client number %d, [0, %d]\n", caller, client,
		                botlibglobals.maxclients);
		return false;
	}
	return true;
}

int EA_Setup(void) {
	const int count = botlibglobals.maxclients > 0 ? botlibglobals.maxclients : 0;
	botinputs = (bot_input_t *)GetClearedHunkMemory((unsigned)(count ? count : 1) * sizeof(bot_input_t));
	return BLERR_NOERROR;
}

void EA_Shutdown(void) {
	if (botinputs)
		FreeMemory(botinputs);
	botinputs = nullptr;
}

void EA_Command(int client, const char *command) {
	Send("EA_Command", client, command);
}

void EA_Say(int client, const char *str) {
	Send("EA_Say", client, va("say %s", Text(str)));
}

void EA_SayTeam(int client, const char *str) {
	Send("EA_SayTeam", client, va("say_team %s", Text(str)));
}

void EA_Tell(int client, int clientto, const char *str) {
	Send("EA_Tell", client, va("tell %d, %s", clientto, Text(str)));
}

void EA_UseItem(int client, const char *it) {
	Send("EA_UseItem", client, va("use %s", Text(it)));
}

void EA_DropItem(int client, const char *it) {
	Send("EA_DropItem", client, va("drop %s", Text(it)));
}

void EA_UseInv(int client, const char *inv) {
	Send("EA_UseInv", client, va("invuse %s", Text(inv)));
}

void EA_DropInv(int client, const char *inv) {
	Send("EA_DropInv", client, va("invdrop %s", Text(inv)));
}

void EA_Action(int client, int action) {
	SetBits("EA_Action", client, action);
}

void EA_Gesture(int client) {
	SetBits("EA_Gesture", client, ACTION_GESTURE);
}

void EA_Talk(int client) {
	SetBits("EA_Talk", client, ACTION_TALK);
}

void EA_Attack(int client) {
	SetBits("EA_Attack", client, ACTION_ATTACK);
}

void EA_Use(int client) {
	SetBits("EA_Use", client, ACTION_USE);
}

void EA_Respawn(int client) {
	SetBits("EA_Respawn", client, ACTION_RESPAWN);
}

void EA_MoveUp(int client) {
	SetBits("EA_MoveUp", client, ACTION_MOVEUP);
}

void EA_MoveDown(int client) {
	SetBits("EA_MoveDown", client, ACTION_MOVEDOWN);
}

void EA_MoveForward(int client) {
	SetBits("EA_MoveForward", client, ACTION_MOVEFORWARD);
}

void EA_MoveBack(int client) {
	SetBits("EA_MoveBack", client, ACTION_MOVEBACK);
}

void EA_MoveLeft(int client) {
	SetBits("EA_MoveLeft", client, ACTION_MOVELEFT);
}

void EA_MoveRight(int client) {
	SetBits("EA_MoveRight", client, ACTION_MOVERIGHT);
}

void EA_Crouch(int client) {
	SetBits("EA_Crouch", client, ACTION_CROUCH);
}

void EA_Walk(int client) {
	SetBits("EA_Walk", client, ACTION_WALK);
}

void EA_SelectWeapon(int client, int weapon) {
	if (bot_input_t *bi = Input("EA_SelectWeapon", client))
		bi->weapon = weapon;
}

void EA_Jump(int client) {
	JumpBit("EA_Jump", client, ACTION_JUMP);
}

void EA_DelayedJump(int client) {
	JumpBit("EA_DelayedJump", client, ACTION_DELAYEDJUMP);
}

void EA_Move(int client, vec3_t dir, float speed) {
	bot_input_t *bi = Input("EA_Move", client);
	if (!bi)
		return;
	if (dir)
		VectorCopy(dir, bi->dir);
	else
		VectorClear(bi->dir);
	// Written so that a NaN speed clamps too instead of passing through.
	if (!(speed <= 400))
		speed = 400;
	else if (speed < -400)
		speed = -400;
	bi->speed = speed;
}

void EA_View(int client, vec3_t viewangles) {
	bot_input_t *bi = Input("EA_View", client);
	if (bi && viewangles)
		VectorCopy(viewangles, bi->viewangles);
}

void EA_EndRegular(int client, float thinktime) {
	(void)client;
	(void)thinktime;
}

void EA_GetInput(int client, float thinktime, bot_input_t *input) {
	bot_input_t *bi = Input("EA_GetInput", client);
	if (!bi)
		return;
	bi->thinktime = thinktime;
	if (input)
		memcpy(input, bi, sizeof(bot_input_t));
}

void EA_ResetInput(int client) {
	bot_input_t *bi = Input("EA_ResetInput", client);
	if (!bi)
		return;
	bi->thinktime = 0;
	VectorClear(bi->dir);
	bi->speed = 0;
	const int jumped = bi->actionflags & ACTION_JUMP;
	bi->actionflags = jumped ? ACTION_JUMPEDLASTFRAME : 0;
}
