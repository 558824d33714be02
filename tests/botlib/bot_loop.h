// A bot's game loop over the bot library, as a game module runs it: one frame of 0.1 s
// refreshes the bot's move state from its origin, velocity and view (on the ground as the
// ground test says), runs a movement call, reads the bot's input back and applies it with
// one frame of movement, then resets the input. The input's moves along the view count as
// a game counts them; a jump pad the bot touches pushes it, a ladder it is against holds it
// while it climbs, and swimming against a low wall it jumps out, as the game's player
// physics would. Otherwise the movement is the library's own prediction over the
// navigation world (a jump as an upward command); a bot that must stand on movers is moved
// instead by the loop's own small player physics over the server world's traces, which see
// the entities linked there, and is carried by the mover it stands on when the test moves
// it (LinkLoopMover). Shared by the in-process bot world (bot_world.h) and navquery's walk
// query.
#pragma once

#include "botlib/botlib.h"
#include "server/server.h"

namespace navtest {

// The bot the loop moves: client 0, entity 1, standing (PRESENCE_NORMAL).
struct LoopBot {
	int movestate;  // allocated by the first frame
	vec3_t origin, velocity;
	vec3_t viewangles;  // the input's, as the game turns the bot
	// Moved over the server world (movers included) instead of the navigation world.
	bool onEntities;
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

// The entity a bot moved over the server world stands on (ENTITYNUM_WORLD for the world),
// or ENTITYNUM_NONE when it is in the air.
int LoopGroundEntity(const LoopBot *bot);

// Places the brush-model entity (a mover of the given model, solid to the bot, owning
// nothing) at the origin in the server world and tells the library where it is, as a game
// does each frame. A rider moved over the server world that stood on it is carried by the
// move; one the mover ran into is pushed along with it.
void LinkLoopMover(sharedEntity_t *entities, int entnum, int modelnum, const vec3_t origin, LoopBot *rider);

}  // namespace navtest
