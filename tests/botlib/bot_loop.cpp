// The bot game loop's frame: see bot_loop.h.
#include "bot_loop.h"

#include <cmath>
#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_ai_move.h"
#include "collision/cm_public.h"
#include "server/server.h"

namespace navtest {

namespace {

constexpr int kBotEntity = 1;
constexpr int kPlayerSolid = 0x10001;  // solid and player clip
const vec3_t kMins = {-15, -15, -24}, kMaxs = {15, 15, 32};

trace_t BoxTrace(const vec3_t start, const vec3_t end) {
	trace_t trace;
	SV_Trace(&trace, start, kMins, kMaxs, end, kBotEntity, kPlayerSolid, 0);
	return trace;
}

// Moves along the velocity for the frame, sliding along what it hits (four bumps at most).
void SlideMove(vec3_t origin, vec3_t velocity, float frametime) {
	float left = frametime;
	for (int bump = 0; bump < 4 && left > 0; bump++) {
		vec3_t end;
		VectorMA(origin, left, velocity, end);
		const trace_t trace = BoxTrace(origin, end);
		if (trace.allsolid) {
			velocity[0] = velocity[1] = 0;
			return;
		}
		VectorCopy(trace.endpos, origin);
		if (trace.fraction >= 1)
			return;
		left -= left * trace.fraction;
		const float into = DotProduct(velocity, trace.plane.normal) * 1.001f;
		VectorMA(velocity, -into, trace.plane.normal, velocity);
	}
}

float HorizontalDistance(const vec3_t a, const vec3_t b) {
	const float dx = a[0] - b[0], dy = a[1] - b[1];
	return sqrtf(dx * dx + dy * dy);
}

// The loop's player physics over the server world: on the ground the velocity is the
// command (at most the walking speed), a jump leaves the ground at the jump velocity; in the
// air gravity pulls and the command steers a little. Steps up to the step height are
// climbed, and a bot walking on the ground follows it down steps of that height.
void WorldMove(LoopBot *bot, const vec3_t cmd, bool jump, float frametime) {
	const bool onground = LoopGroundEntity(bot) != ENTITYNUM_NONE;
	vec3_t wish = {cmd[0], cmd[1], 0};
	const float wishspeed = VectorLength(wish);
	if (wishspeed > aassettings.phys_maxwalkvelocity)
		VectorScale(wish, aassettings.phys_maxwalkvelocity / wishspeed, wish);
	float *vel = bot->velocity;
	if (onground) {
		vel[0] = wish[0], vel[1] = wish[1];
		vel[2] = jump ? aassettings.phys_jumpvel : 0;
	} else {
		vel[0] += (wish[0] - vel[0]) * 0.1f;
		vel[1] += (wish[1] - vel[1]) * 0.1f;
		vel[2] -= aassettings.phys_gravity * frametime;
	}
	vec3_t start, startvel;
	VectorCopy(bot->origin, start);
	VectorCopy(vel, startvel);
	SlideMove(bot->origin, vel, frametime);
	if (onground && !jump) {
		// Up a step: the same move from the step height, put down again, when it gets further.
		vec3_t up, stepvel, down;
		VectorCopy(start, up);
		up[2] += aassettings.phys_maxstep;
		trace_t trace = BoxTrace(start, up);
		VectorCopy(trace.endpos, up);
		VectorCopy(startvel, stepvel);
		SlideMove(up, stepvel, frametime);
		VectorCopy(up, down);
		down[2] -= aassettings.phys_maxstep + (up[2] - start[2]);
		trace = BoxTrace(up, down);
		if (!trace.allsolid && trace.fraction < 1 && trace.plane.normal[2] >= 0.7f &&
		    HorizontalDistance(trace.endpos, start) > HorizontalDistance(bot->origin, start) + 0.03f) {
			VectorCopy(trace.endpos, bot->origin);
			VectorCopy(stepvel, vel);
		}
		// Down a step: stay on the ground.
		VectorCopy(bot->origin, down);
		down[2] -= aassettings.phys_maxstep;
		trace = BoxTrace(bot->origin, down);
		if (!trace.startsolid && trace.fraction < 1 && trace.plane.normal[2] >= 0.7f)
			VectorCopy(trace.endpos, bot->origin);
		vel[2] = 0;
	}
}

// A jump pad's trigger sets the velocity of a bot whose box touches it, as the game's trigger
// does (the push the library computes for the pad's reachabilities); whether it did.
bool JumpPadPush(const vec3_t origin, vec3_t velocity) {
	char classname[64];
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
		if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname)) ||
		    strcmp(classname, "trigger_push") != 0)
			continue;
		vec3_t areastart, absmins, absmaxs, push;
		if (!AAS_GetJumpPadInfo(ent, areastart, absmins, absmaxs, push))
			continue;
		bool touches = true;
		for (int i = 0; i < 3; i++)
			touches = touches && origin[i] + kMins[i] <= absmaxs[i] && origin[i] + kMaxs[i] >= absmins[i];
		if (touches) {
			VectorCopy(push, velocity);
			return true;
		}
	}
	return false;
}

// The moves along the view the handlers ask for by action (forward, back, sideways, up and
// down), as a game turns them into its command: level unless swimming or on a ladder.
void AddViewMoves(const bot_input_t *input, bool level, vec3_t cmd) {
	constexpr float speed = 400;
	vec3_t forward, right;
	AngleVectors(input->viewangles, forward, right, nullptr);
	if (level) {
		forward[2] = right[2] = 0;
		VectorNormalize(forward);
		VectorNormalize(right);
	}
	const int a = input->actionflags;
	if (a & ACTION_MOVEFORWARD)
		VectorMA(cmd, speed, forward, cmd);
	if (a & ACTION_MOVEBACK)
		VectorMA(cmd, -speed, forward, cmd);
	if (a & ACTION_MOVERIGHT)
		VectorMA(cmd, speed, right, cmd);
	if (a & ACTION_MOVELEFT)
		VectorMA(cmd, -speed, right, cmd);
	if (a & ACTION_MOVEUP)
		cmd[2] += speed;
	if (a & ACTION_MOVEDOWN)
		cmd[2] -= speed;
}

// A swimming bot moving against a wall whose top lies between 4 and 20 units above its
// origin jumps out of the water, as the game's water jump does: 350 up, 200 along the move.
bool WaterJump(LoopBot *bot, const vec3_t cmd) {
	vec3_t flat = {cmd[0], cmd[1], 0}, spot;
	if (!AAS_Swimming(bot->origin) || VectorNormalize(flat) < 1)
		return false;
	VectorMA(bot->origin, 30, flat, spot);
	spot[2] += 4;
	if (!(SV_PointContents(spot, kBotEntity) & CONTENTS_SOLID))
		return false;
	spot[2] += 16;
	if (SV_PointContents(spot, kBotEntity) & CONTENTS_SOLID)
		return false;
	VectorScale(flat, 200, bot->velocity);
	bot->velocity[2] = 350;
	return true;
}

}  // namespace

int LoopGroundEntity(const LoopBot *bot) {
	vec3_t end;
	VectorCopy(bot->origin, end);
	end[2] -= 1;
	const trace_t trace = BoxTrace(bot->origin, end);
	if (trace.startsolid || trace.fraction >= 1 || trace.plane.normal[2] < 0.7f || bot->velocity[2] > 10)
		return ENTITYNUM_NONE;
	return trace.entityNum;
}

void LinkLoopMover(sharedEntity_t *entities, int entnum, int modelnum, const vec3_t origin, LoopBot *rider) {
	sharedEntity_t *ent = &entities[entnum];
	const bool linked = ent->r.linked != 0;
	const bool carried = linked && rider && rider->onEntities && LoopGroundEntity(rider) == entnum;
	vec3_t old, delta;
	VectorCopy(linked ? ent->r.currentOrigin : origin, old);
	VectorSubtract(origin, old, delta);
	ent->s.number = entnum;
	ent->s.modelindex = modelnum;
	CM_ModelBounds(CM_InlineModel(modelnum), ent->r.mins, ent->r.maxs);
	ent->r.bmodel = 1;
	ent->r.contents = -1;
	ent->r.ownerNum = ENTITYNUM_NONE;
	entities[kBotEntity].r.ownerNum = ENTITYNUM_NONE;  // the bot owns nothing, as a game sets it
	VectorCopy(origin, ent->r.currentOrigin);
	SV_LinkEntity(ent);
	if (rider && rider->onEntities && (carried || BoxTrace(rider->origin, rider->origin).startsolid))
		VectorAdd(rider->origin, delta, rider->origin);
	bot_entitystate_t state;
	memset(&state, 0, sizeof(state));
	state.type = 4;  // a mover
	state.solid = 3;  // a brush model
	state.modelindex = modelnum;
	VectorCopy(origin, state.origin);
	VectorCopy(old, state.old_origin);
	VectorCopy(ent->r.mins, state.mins);
	VectorCopy(ent->r.maxs, state.maxs);
	botlib_export->Export_BotLibUpdateEntity(entnum, &state);
}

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
	const int onground = !JumpPadPush(bot->origin, bot->velocity) &&
	                     (bot->onEntities ? LoopGroundEntity(bot) != ENTITYNUM_NONE
	                                      : AAS_OnGround(bot->origin, PRESENCE_NORMAL, entity));
	bot_initmove_t init;
	memset(&init, 0, sizeof(init));
	VectorCopy(bot->origin, init.origin);
	VectorCopy(bot->velocity, init.velocity);
	init.entitynum = entity;
	init.client = client;
	init.thinktime = frametime;
	init.presencetype = PRESENCE_NORMAL;
	VectorCopy(bot->viewangles, init.viewangles);
	init.or_moveflags = onground ? MFL_ONGROUND : 0;
	botlib_export->BotInitMoveState(bot->movestate, &init);
	// The area a game's think finds the bot in, which the travel handlers read.
	if (bot_movestate_t *ms = BotMoveStateFromHandle(bot->movestate))
		ms->areanum = AAS_PointAreaNum(ms->origin);
	const int result = move(bot->movestate, context);
	botlib_export->EA_GetInput(client, frametime, input);
	botlib_export->EA_ResetInput(client);
	VectorCopy(input->viewangles, bot->viewangles);
	vec3_t cmd;
	VectorScale(input->dir, input->speed, cmd);
	const bool ladder = !bot->onEntities && AAS_AgainstLadder(bot->origin);
	AddViewMoves(input, !ladder && !AAS_Swimming(bot->origin), cmd);
	if (ladder && VectorNormalize(cmd) > 0) {
		// On a ladder the command climbs at the ladder's speed, the ladder holding the bot up.
		VectorScale(cmd, 200, cmd);
		SlideMove(bot->origin, cmd, frametime);
		VectorClear(bot->velocity);
		*predicted = true;
		return result;
	}
	if (bot->onEntities) {
		cmd[2] = 0;
		WorldMove(bot, cmd, (input->actionflags & ACTION_JUMP) != 0, frametime);
		*predicted = true;
		return result;
	}
	if (input->actionflags & ACTION_JUMP)
		cmd[2] = 400;
	if (WaterJump(bot, cmd))
		VectorClear(cmd);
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
