// A bot's game loop over the bot library, as a game module runs it: one frame of 0.1 s
// refreshes the bot's move state from its origin and velocity (on the ground as the ground
// test says), runs a movement call, reads the bot's input back and applies it with one
// frame of the library's own movement prediction (a jump as an upward command), then resets
// the input. Shared by the in-process bot world (bot_world.h) and navquery's walk query.
#pragma once

#include "botlib/botlib.h"
#include "server/server.h"

namespace navtest {

// The bot the loop moves: client 0, entity 1, standing (PRESENCE_NORMAL).
struct LoopBot {
	int movestate;  // allocated by the first frame
	vec3_t origin, velocity;
};

// Loads the map (a game path) into the clip map and an empty server world over the
// entities (MAX_GENTITIES of them, all empty: no game); the map's checksum. Drop errors
// unwind to the caller's recovery point.
int LoadBotWorldMap(const char *mapPath, sharedEntity_t *entities);

// One frame: move is called with the refreshed move state's handle and answers the
// movement call's result, which the frame returns; the input read back lands in *input.
// *predicted is false when the prediction refused (the bot then stays where it was).
int BotLoopFrame(LoopBot *bot, int (*move)(int movestate, void *context), void *context, bot_input_t *input,
                 bool *predicted);

}  // namespace navtest
