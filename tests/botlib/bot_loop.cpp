// The bot game loop's frame: see bot_loop.h.
#include "bot_loop.h"

#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_ai_move.h"
#include "collision/cm_public.h"
#include "server/server.h"

namespace navtest {

int LoadBotWorldMap(const char *mapPath, sharedEntity_t *entities) {
	int checksum;
	CM_LoadMap(mapPath, false, &checksum, nullptr);
	memset(&sv, 0, sizeof(sv));
	sv.state = SS_GAME;
	sv.gentities = entities;
	sv.gentitySize = sizeof(sharedEntity_t);
	sv.num_entities = MAX_GENTITIES;
	SV_ClearWorld();
	return checksum;
}

int BotLoopFrame(LoopBot *bot, int (*move)(int movestate, void *context), void *context, bot_input_t *input,
                 bool *predicted) {
	constexpr int client = 0, entity = 1;
	constexpr float frametime = 0.1f;
	if (!bot->movestate)
		bot->movestate = botlib_export->BotAllocMoveState();
	const int onground = AAS_OnGround(bot->origin, PRESENCE_NORMAL, entity);
	bot_initmove_t init;
	memset(&init, 0, sizeof(init));
	VectorCopy(bot->origin, init.origin);
	VectorCopy(bot->velocity, init.velocity);
	init.entitynum = entity;
	init.client = client;
	init.thinktime = frametime;
	init.presencetype = PRESENCE_NORMAL;
	init.or_moveflags = onground ? MFL_ONGROUND : 0;
	botlib_export->BotInitMoveState(bot->movestate, &init);
	// The area a game's think finds the bot in, which the travel handlers read.
	if (bot_movestate_t *ms = BotMoveStateFromHandle(bot->movestate))
		ms->areanum = AAS_PointAreaNum(ms->origin);
	const int result = move(bot->movestate, context);
	botlib_export->EA_GetInput(client, frametime, input);
	botlib_export->EA_ResetInput(client);
	vec3_t cmd;
	VectorScale(input->dir, input->speed, cmd);
	if (input->actionflags & ACTION_JUMP)
		cmd[2] = 400;
	aas_clientmove_t predict;
	*predicted = AAS_PredictClientMovement(&predict, entity, bot->origin, PRESENCE_NORMAL, onground, bot->velocity, cmd,
	                                       1, 1, frametime, 0, 0, 0) != 0;
	if (*predicted) {
		VectorCopy(predict.endpos, bot->origin);
		VectorCopy(predict.velocity, bot->velocity);
	}
	return result;
}

}  // namespace navtest
