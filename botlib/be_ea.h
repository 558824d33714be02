// be_ea.h: the elementary actions: one input record per client that the actions gather
// over a think and the game module reads back and resets, and the text commands sent at
// once as the bot's client command.
#pragma once

#include "botlib/botlib.h"

int EA_Setup(void);
void EA_Shutdown(void);

// Export slots 22 to 45
void EA_Command(int client, const char *command);
void EA_Say(int client, const char *str);
void EA_SayTeam(int client, const char *str);
void EA_Action(int client, int action);
void EA_Gesture(int client);
void EA_Talk(int client);
void EA_Attack(int client);
void EA_Use(int client);
void EA_Respawn(int client);
void EA_MoveUp(int client);
void EA_MoveDown(int client);
void EA_MoveForward(int client);
void EA_MoveBack(int client);
void EA_MoveLeft(int client);
void EA_MoveRight(int client);
void EA_Crouch(int client);
void EA_SelectWeapon(int client, int weapon);
void EA_Jump(int client);
void EA_DelayedJump(int client);
void EA_Move(int client, vec3_t dir, float speed);
void EA_View(int client, vec3_t viewangles);
void EA_EndRegular(int client, float thinktime);
void EA_GetInput(int client, float thinktime, bot_input_t *input);
void EA_ResetInput(int client);

// Used inside the library only
void EA_Tell(int client, int clientto, const char *str);
void EA_UseItem(int client, const char *it);
void EA_DropItem(int client, const char *it);
void EA_UseInv(int client, const char *inv);
void EA_DropInv(int client, const char *inv);
void EA_Walk(int client);

// A client number the records cover while they exist; otherwise prints an error naming
// the caller and gives false.
bool EA_ValidClient(const char *caller, int client);
