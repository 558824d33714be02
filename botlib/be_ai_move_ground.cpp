// be_ai_move_ground.cpp: the ground movement the travel code shares: whether an entity
// blocks the way, the barrier jump, the distance to a drop ahead, steering a fall onto a
// point, and the free movement in a direction (swimming in water, else walking checked by
// two frames of movement prediction, or a whole jump when one is needed). Moves come out
// as elementary actions for the state's client.
#include <cmath>
#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_ai_move.h"
#include "botlib/be_ai_move_ground.h"
#include "botlib/be_ea.h"
#include "botlib/be_interface.h"

namespace {

constexpr int MASK_SOLIDCLIP = 0x10001;       // solid and player clip
constexpr int MASK_SOLIDCLIPBODY = 0x2010001; // and entity boxes
// Entity numbers that do not count as obstacles in the blocked checks: a trace that hit the world
// or hit nothing. Only some other entity marks the result.
constexpr int WORLD_ENTITY = 1022, NO_ENTITY = 1023;

void Horizontal(const vec3_t in, vec3_t out) {
	out[0] = in[0];
	out[1] = in[1];
	out[2] = 0;
}

}  // namespace

// The result is only ever added to here, so the caller has to hand in an emptied one. Nothing is
// stopped either: the caller may still issue its move after being marked blocked. A trace that
// starts in solid reports nothing.
void BotCheckBlocked(bot_movestate_t *ms, vec3_t dir, int checkbottom, bot_moveresult_t *result) {
	vec3_t mins, maxs, end, up = {0, 0, 1};
	AAS_PresenceTypeBoundingBox(ms->presencetype, mins, maxs);
	// Steps and low ceilings are not in the way of a level move.
	if (fabsf(DotProduct(dir, up)) < 0.7f) {
		mins[2] += BotMove_Step();
		maxs[2] -= 10;
	}
	VectorMA(ms->origin, 3, dir, end);
	bsp_trace_t trace = AAS_Trace(ms->origin, mins, maxs, end, ms->entitynum, MASK_SOLIDCLIPBODY);
	if (!trace.startsolid && trace.ent != WORLD_ENTITY && trace.ent != NO_ENTITY) {
		result->blocked = 1;
		result->blockentity = trace.ent;
		return;
	}
	// The full box is fetched again because the first trace may have used one trimmed at the feet
	// and head, which would miss an entity directly underfoot.
	if (checkbottom && !AAS_AreaReachability(ms->areanum)) {
		AAS_PresenceTypeBoundingBox(ms->presencetype, mins, maxs);
		VectorCopy(ms->origin, end);
		end[2] -= 3;
		trace = AAS_Trace(ms->origin, mins, maxs, end, ms->entitynum, MASK_SOLIDCLIP);
		if (!trace.startsolid && trace.ent != WORLD_ENTITY && trace.ent != NO_ENTITY) {
			result->blocked = 1;
			result->blockentity = trace.ent;
			result->flags |= MOVERESULT_ONTOPOFOBSTACLE;
		}
	}
}

// Three traces feel out the obstacle: up by the barrier height, forward at the height reached,
// then down to the bot's own height. On 1 the jump and the move are already issued, so the caller
// must not add its own.
int BotCheckBarrierJump(bot_movestate_t *ms, vec3_t dir, float speed) {
	vec3_t end, hordir, mins, maxs;
	AAS_PresenceTypeBoundingBox(PRESENCE_NORMAL, mins, maxs);
	const float step = BotMove_Step();
	VectorCopy(ms->origin, end);
	end[2] += BotMove_MaxBarrier();
	bsp_trace_t trace = AAS_Trace(ms->origin, mins, maxs, end, ms->entitynum, MASK_SOLIDCLIP);
	// With less than a step of headroom there is nothing to gain by jumping.
	if (trace.startsolid || trace.endpos[2] - ms->origin[2] < step)
		return 0;
	Horizontal(dir, hordir);
	VectorNormalize(hordir);
	// Looks half a think ahead: a think time of 0.1 at speed 400 probes 20 units.
	VectorMA(ms->origin, ms->thinktime * speed * 0.5f, hordir, end);
	vec3_t top;
	VectorCopy(trace.endpos, top);
	end[2] = top[2];
	trace = AAS_Trace(top, mins, maxs, end, ms->entitynum, MASK_SOLIDCLIP);
	if (trace.startsolid)
		return 0;
	VectorCopy(trace.endpos, top);
	VectorCopy(top, end);
	end[2] = ms->origin[2];
	trace = AAS_Trace(top, mins, maxs, end, ms->entitynum, MASK_SOLIDCLIP);
	// Falling the whole way means there is nothing to land on, and a landing lower than a step can
	// simply be walked.
	if (trace.startsolid || trace.fraction >= 1.0f || trace.endpos[2] - ms->origin[2] < step)
		return 0;
	EA_Jump(ms->client);
	EA_Move(ms->client, hordir, speed);
	ms->moveflags |= MFL_BARRIERJUMP;
	return 1;
}

// Samples the floor every 8 units and compares each sample with the one before, so a slope or a
// staircase going down is followed and only a sudden drop counts.
float BotGapDistance(vec3_t origin, vec3_t hordir, int entnum) {
	vec3_t start, end, mins, maxs;
	AAS_PresenceTypeBoundingBox(PRESENCE_CROUCH, mins, maxs);
	VectorCopy(origin, end);
	end[2] -= 60;
	bsp_trace_t trace = AAS_Trace(origin, mins, maxs, end, entnum, MASK_SOLIDCLIP);
	if (trace.fraction >= 1)
		return 1;
	float startz = trace.endpos[2] + 1;
	const float step = BotMove_Step(), barrier = BotMove_MaxBarrier();
	for (int dist = 8; dist <= 96; dist += 8) {
		VectorMA(origin, (float)dist, hordir, start);
		// Starting 24 above the last floor lets the probe clear rising ground. A sample that still
		// starts in solid is skipped and the last floor height kept.
		start[2] = startz + 24;
		VectorCopy(start, end);
		end[2] -= 48 + barrier;
		trace = AAS_Trace(start, mins, maxs, end, entnum, MASK_SOLIDCLIP);
		if (trace.startsolid)
			continue;
		// With a step of 18, a fall of more than 26 units between two samples is a drop.
		if (trace.endpos[2] < startz - step - 8) {
			VectorCopy(trace.endpos, end);
			end[2] -= 20;
			if (AAS_PointContents(end) & MAPCONTENTS_WATER)
				return 0;
			return (float)dist;
		}
		startz = trace.endpos[2];
	}
	return 0;
}

// Simulates up to 50 steps of a tenth of a second, so five seconds of falling. Velocity is held as
// units per step, which is why gravity is scaled by 0.01 (0.1 twice).
int BotAirControl(vec3_t origin, vec3_t velocity, vec3_t goal, vec3_t dir, float *speed) {
	vec3_t org, vel;
	VectorCopy(origin, org);
	VectorScale(velocity, 0.1f, vel);
	const float gravity = BotMove_Gravity();
	for (int i = 0; i < 50; i++) {
		vel[2] -= gravity * 0.01f;
		if (vel[2] < 0 && org[2] + vel[2] < goal[2]) {
			// Cuts the last step off at the goal's height: 10 units above it and falling 40 a
			// step, a quarter of the step is taken. The direction to the goal then comes out
			// level.
			VectorScale(vel, (goal[2] - org[2]) / vel[2], vel);
			VectorAdd(org, vel, org);
			VectorSubtract(goal, org, dir);
			// The speed is 13 for each unit of miss, capped at 32 units: missing by 10 gives 130,
			// by 50 gives 416.
			const float dist = VectorNormalize(dir);
			*speed = dist > 32 ? 32 * 13 : dist * 13;
			return 1;
		}
		VectorAdd(org, vel, org);
	}
	VectorClear(dir);
	*speed = 400;
	return 0;
}

int BotSwimInDirection(bot_movestate_t *ms, vec3_t dir, float speed, int type) {
	(void)type;
	vec3_t normdir;
	VectorCopy(dir, normdir);
	VectorNormalize(normdir);
	EA_Move(ms->client, normdir, speed);
	return 1;
}

int BotWalkInDirection(bot_movestate_t *ms, vec3_t dir, float speed, int type) {
	if (AAS_OnGround(ms->origin, ms->presencetype, ms->entitynum))
		ms->moveflags |= MFL_ONGROUND;
	if (!(ms->moveflags & MFL_ONGROUND)) {
		// In the air only a barrier jump still steers, until it starts falling.
		if ((ms->moveflags & MFL_BARRIERJUMP) && ms->velocity[2] < 50)
			EA_Move(ms->client, dir, speed);
		// Being airborne counts as success even when no action was issued.
		return 1;
	}
	if (BotCheckBarrierJump(ms, dir, speed))
		return 1;
	// Back on the ground without a new barrier jump, the old flag must go, or it would steer a
	// later fall.
	ms->moveflags &= ~MFL_BARRIERJUMP;
	const int presencetype = ((type & MOVE_CROUCH) && !(type & MOVE_JUMP)) ? PRESENCE_CROUCH : PRESENCE_NORMAL;
	vec3_t hordir, origin, cmdmove;
	Horizontal(dir, hordir);
	VectorNormalize(hordir);
	if (!(type & MOVE_JUMP) && BotGapDistance(ms->origin, hordir, ms->entitynum) > 0)
		type |= MOVE_JUMP;
	VectorCopy(ms->origin, origin);
	origin[2] += 0.5f;
	VectorScale(hordir, speed, cmdmove);
	aas_clientmove_t move;
	memset(&move, 0, sizeof(move));
	// A jump is followed for up to 30 frames of 0.1 seconds. Using them all means no landing was
	// found within three seconds, and the move is refused.
	if (type & MOVE_JUMP) {
		cmdmove[2] = 400;
		const int maxframes = 30;
		AAS_PredictClientMovement(&move, ms->entitynum, origin, presencetype, 1, ms->velocity, cmdmove, 1,
		                          maxframes, 0.1f, SE_HITGROUND | SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA |
		                                               SE_HITGROUNDDAMAGE, 0, 0);
		if (move.frames >= maxframes)
			return 0;
	} else {
		AAS_PredictClientMovement(&move, ms->entitynum, origin, presencetype, 1, ms->velocity, cmdmove, 2, 2, 0.1f,
		                          SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE, 0, 0);
	}
	// Entering water also stops the prediction but is accepted.
	if (move.stopevent & (SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE))
		return 0;
	// Only the jump asks for this event. The landing must have no drop ahead, neither along the
	// speed left over nor along the wanted direction.
	if (move.stopevent & SE_HITGROUND) {
		vec3_t tmpdir;
		VectorNormalize2(move.velocity, tmpdir);
		if (BotGapDistance(move.endpos, tmpdir, ms->entitynum) > 0)
			return 0;
		if (BotGapDistance(move.endpos, hordir, ms->entitynum) > 0)
			return 0;
	}
	vec3_t tmpdir;
	VectorSubtract(move.endpos, ms->origin, tmpdir);
	tmpdir[2] = 0;
	// Held back: the prediction did not get half a think's worth of the way.
	if (VectorLength(tmpdir) < speed * ms->thinktime * 0.5f)
		return 0;
	// Actions are issued only after all checks have passed, so a refused move leaves the client
	// without a command from here.
	if (type & MOVE_JUMP)
		EA_Jump(ms->client);
	if (type & MOVE_CROUCH)
		EA_Crouch(ms->client);
	EA_Move(ms->client, hordir, speed);
	return 1;
}

// An unknown state, an unusable client or a missing direction gives 0. Swimming keeps the vertical
// part of the direction, while walking flattens it.
int BotMoveInDirection(int movestate, vec3_t dir, float speed, int type) {
	bot_movestate_t *ms = BotMoveStateFromHandle(movestate);
	if (!ms || !EA_ValidClient("BotMoveInDirection", ms->client))
		return 0;
	if (!dir) {
		botimport.Print(PRT_ERROR, "BotMoveInDirection: no direction\n");
		return 0;
	}
	if (AAS_Swimming(ms->origin))
		return BotSwimInDirection(ms, dir, speed, type);
	return BotWalkInDirection(ms, dir, speed, type);
}
