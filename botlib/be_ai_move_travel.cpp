// be_ai_move_travel.cpp: the travel and finish handlers for walking, crouching, barrier
// jumps, jumps, ladders, walking off ledges, swimming, water jumps, teleporters, rocket and
// fusion jumps and jump pads. Each starts from an empty result, issues elementary actions
// for the state's client, and reports the direction it moved in, the view it needs and the
// weapon it uses.
#include "botlib/be_ai_move_travel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_ai_move_ground.h"
#include "botlib/be_ea.h"
#include "botlib/l_random.h"

namespace {

// v with its height dropped.
void Horizontal(const vec3_t v, vec3_t out) {
	out[0] = v[0];
	out[1] = v[1];
	out[2] = 0;
}

// The horizontal direction from a to b, normalised; its length before.
float HorizontalTowards(const vec3_t from, const vec3_t to, vec3_t dir) {
	vec3_t d;
	VectorSubtract(to, from, d);
	Horizontal(d, dir);
	return VectorNormalize(dir);
}

bot_moveresult_t Empty() {
	bot_moveresult_t result;
	memset(&result, 0, sizeof(result));
	return result;
}

void Move(bot_movestate_t *ms, bot_moveresult_t *result, vec3_t dir, float speed) {
	EA_Move(ms->client, dir, speed);
	VectorCopy(dir, result->movedir);
}

float Min(float a, float b) {
	return a < b ? a : b;
}

}  // namespace

float AngleDiff(float a, float b) {
	float diff = a - b;
	if (a > b) {
		if (diff > 180.0f)
			diff -= 360.0f;
	} else if (diff < -180.0f) {
		diff += 360.0f;
	}
	return diff;
}

bot_moveresult_t BotTravel_Walk(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	vec3_t dir;
	float dist = HorizontalTowards(ms->origin, reach->start, dir);
	BotCheckBlocked(ms, dir, 1, &result);
	if (dist < 10)
		dist = HorizontalTowards(ms->origin, reach->end, dir);
	if (!(AAS_AreaPresenceType(reach->areanum) & PRESENCE_NORMAL) && dist < 20)
		EA_Crouch(ms->client);
	const float gap = BotGapDistance(ms->origin, dir, ms->entitynum);
	float speed;
	if (ms->moveflags & MFL_WALK) {
		speed = gap > 0 ? 20 + gap : 200;
		EA_Walk(ms->client);
	} else {
		speed = gap > 0 ? 40 + 2 * gap : 400;
	}
	Move(ms, &result, dir, speed);
	return result;
}

bot_moveresult_t BotFinishTravel_Walk(bot_movestate_t *ms, aas_reachability_t *reach) {
	return BotTravel_Walk(ms, reach);
}

bot_moveresult_t BotTravel_Crouch(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	vec3_t dir;
	HorizontalTowards(ms->origin, reach->end, dir);
	BotCheckBlocked(ms, dir, 1, &result);
	EA_Crouch(ms->client);
	Move(ms, &result, dir, 400);
	return result;
}

bot_moveresult_t BotTravel_BarrierJump(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	vec3_t dir;
	const float dist = HorizontalTowards(ms->origin, reach->start, dir);
	BotCheckBlocked(ms, dir, 1, &result);
	if (dist < 9)
		EA_Jump(ms->client);
	else
		Move(ms, &result, dir, 6 * Min(dist, 60));
	return result;
}

bot_moveresult_t BotFinishTravel_BarrierJump(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	if (ms->velocity[2] < 250) {
		vec3_t d, dir;
		VectorSubtract(reach->end, ms->origin, d);
		Horizontal(d, dir);
		BotCheckBlocked(ms, dir, 1, &result);
		Move(ms, &result, dir, 400);
	}
	return result;
}

bot_moveresult_t BotTravel_Jump(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	vec3_t runstart, hordir, point;
	AAS_JumpReachRunStart(reach, runstart);
	HorizontalTowards(reach->start, runstart, hordir);
	VectorMA(reach->start, 80, hordir, runstart);
	// The run-up stays inside the area the reachability was chosen in.
	for (int gap = 0; gap < 80; gap += 10) {
		VectorMA(reach->start, (float)(gap + 10), hordir, point);
		point[2] += 2;
		if (AAS_PointAreaNum(point) != ms->reachareanum) {
			VectorMA(reach->start, (float)gap, hordir, runstart);
			break;
		}
	}
	vec3_t dir1, dir2, dir;
	const float dist1 = HorizontalTowards(reach->start, ms->origin, dir1);
	const float dist2 = HorizontalTowards(runstart, ms->origin, dir2);
	if (DotProduct(dir1, dir2) >= -0.8f && dist2 >= 5) {
		// Not yet between the run start and the start: go to the run start first.
		HorizontalTowards(ms->origin, runstart, dir);
		Move(ms, &result, dir, 5 * Min(dist2, 80));
		return result;
	}
	HorizontalTowards(ms->origin, reach->end, dir);
	if (dist1 < 24)
		EA_Jump(ms->client);
	else if (dist1 < 32)
		EA_DelayedJump(ms->client);
	Move(ms, &result, dir, 600);
	ms->jumpreach = ms->lastreachnum;
	return result;
}

bot_moveresult_t BotFinishTravel_Jump(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	if (!ms->jumpreach)
		return result;
	vec3_t dir, dir2;
	const float dist = HorizontalTowards(ms->origin, reach->end, dir);
	HorizontalTowards(reach->start, reach->end, dir2);
	if (DotProduct(dir, dir2) < -0.5f && dist < 24)
		return result;  // already past the end
	Move(ms, &result, dir, 800);
	return result;
}

bot_moveresult_t BotTravel_Ladder(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	vec3_t dir, viewdir, zero = {0, 0, 0};
	VectorSubtract(reach->end, ms->origin, dir);
	VectorNormalize(dir);
	VectorSet(viewdir, dir[0], dir[1], 3 * dir[2]);
	vectoangles(viewdir, result.ideal_viewangles);
	EA_Move(ms->client, zero, 0);
	EA_MoveForward(ms->client);
	result.flags |= MOVERESULT_MOVEMENTVIEW;
	VectorCopy(dir, result.movedir);
	return result;
}

bot_moveresult_t BotTravel_WalkOffLedge(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	vec3_t dir, hordir, d;
	VectorSubtract(reach->start, ms->origin, dir);
	VectorNormalize(dir);
	BotCheckBlocked(ms, dir, 1, &result);
	VectorSubtract(reach->end, reach->start, d);
	d[2] = 0;
	const float reachhordist = VectorLength(d);
	const float dist = HorizontalTowards(ms->origin, reach->start, hordir);
	float speed;
	if (dist < 48) {
		HorizontalTowards(ms->origin, reach->end, hordir);
		if (reachhordist < 20) {
			speed = 100;
		} else if (!AAS_HorizontalVelocityForJump(0, reach->start, reach->end, &speed)) {
			speed = 400;
		}
	} else {
		speed = reachhordist < 20 ? 144 + 4 * Min(dist, 64) : 400;
	}
	BotCheckBlocked(ms, hordir, 1, &result);
	Move(ms, &result, hordir, speed);
	return result;
}

bot_moveresult_t BotFinishTravel_WalkOffLedge(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	vec3_t dir, v, target, hordir;
	VectorSubtract(reach->end, ms->origin, dir);
	BotCheckBlocked(ms, dir, 1, &result);
	const float dist = HorizontalTowards(ms->origin, reach->end, v);
	if (dist > 16)
		VectorMA(reach->end, 16, v, target);
	else
		VectorCopy(reach->end, target);
	float speed;
	if (!BotAirControl(ms->origin, ms->velocity, target, hordir, &speed)) {
		Horizontal(dir, hordir);
		speed = 400;
	}
	Move(ms, &result, hordir, speed);
	return result;
}

bot_moveresult_t BotTravel_Swim(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	vec3_t dir;
	VectorSubtract(reach->start, ms->origin, dir);
	VectorNormalize(dir);
	BotCheckBlocked(ms, dir, 1, &result);
	Move(ms, &result, dir, 400);
	vectoangles(dir, result.ideal_viewangles);
	result.flags |= MOVERESULT_SWIMVIEW;
	return result;
}

bot_moveresult_t BotTravel_WaterJump(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	vec3_t dir, hordir;
	VectorSubtract(reach->end, ms->origin, dir);
	Horizontal(dir, hordir);
	dir[2] += 15 + (BotRandom() - 0.5f) * 80;
	VectorNormalize(dir);
	const float dist = VectorNormalize(hordir);
	EA_MoveForward(ms->client);
	if (dist < 40)
		EA_MoveUp(ms->client);
	vectoangles(dir, result.ideal_viewangles);
	result.flags |= MOVERESULT_MOVEMENTVIEW;
	VectorCopy(dir, result.movedir);
	return result;
}

bot_moveresult_t BotFinishTravel_WaterJump(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	if (ms->moveflags & MFL_WATERJUMP)
		return result;
	vec3_t below;
	VectorCopy(ms->origin, below);
	below[2] -= 32;
	if (!(AAS_PointContents(below) & (MAPCONTENTS_WATER | MAPCONTENTS_SLIME | MAPCONTENTS_LAVA)))
		return result;
	vec3_t dir;
	VectorSubtract(reach->end, ms->origin, dir);
	dir[0] += (BotRandom() - 0.5f) * 20;
	dir[1] += (BotRandom() - 0.5f) * 20;
	dir[2] += 70 + (BotRandom() - 0.5f) * 20;
	Move(ms, &result, dir, 400);
	vectoangles(dir, result.ideal_viewangles);
	result.flags |= MOVERESULT_MOVEMENTVIEW;
	return result;
}

bot_moveresult_t BotTravel_Teleport(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	if (ms->moveflags & MFL_TELEPORTED)
		return result;
	vec3_t dir;
	VectorSubtract(reach->start, ms->origin, dir);
	if (!(ms->moveflags & MFL_SWIMMING))
		dir[2] = 0;
	const float dist = VectorNormalize(dir);
	BotCheckBlocked(ms, dir, 1, &result);
	Move(ms, &result, dir, dist < 30 ? 200 : 400);
	if (ms->moveflags & MFL_SWIMMING)
		result.flags |= MOVERESULT_SWIMVIEW;
	return result;
}

namespace {

bot_moveresult_t WeaponJump(bot_movestate_t *ms, aas_reachability_t *reach, int weapon) {
	bot_moveresult_t result = Empty();
	vec3_t dir;
	const float dist = HorizontalTowards(ms->origin, reach->start, dir);
	vectoangles(dir, result.ideal_viewangles);
	result.ideal_viewangles[PITCH] = 90;  // straight down
	if (dist < 5 && fabsf(AngleDiff(result.ideal_viewangles[0], ms->viewangles[0])) < 5 &&
	    fabsf(AngleDiff(result.ideal_viewangles[1], ms->viewangles[1])) < 5) {
		HorizontalTowards(ms->origin, reach->end, dir);
		EA_Jump(ms->client);
		EA_Attack(ms->client);
		Move(ms, &result, dir, 800);
		ms->jumpreach = ms->lastreachnum;
	} else {
		Move(ms, &result, dir, 5 * Min(dist, 80));
	}
	vectoangles(dir, result.ideal_viewangles);
	result.ideal_viewangles[PITCH] = 90;
	EA_View(ms->client, result.ideal_viewangles);
	result.flags |= MOVERESULT_MOVEMENTVIEWSET;
	EA_SelectWeapon(ms->client, weapon);
	result.weapon = weapon;
	result.flags |= MOVERESULT_MOVEMENTWEAPON;
	return result;
}

}  // namespace

bot_moveresult_t BotTravel_RocketJump(bot_movestate_t *ms, aas_reachability_t *reach) {
	return WeaponJump(ms, reach, BotMove_WeaponRocketLauncher());
}

bot_moveresult_t BotTravel_BFGJump(bot_movestate_t *ms, aas_reachability_t *reach) {
	return WeaponJump(ms, reach, BotMove_WeaponFusion());
}

bot_moveresult_t BotFinishTravel_WeaponJump(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	if (!ms->jumpreach)
		return result;
	vec3_t dir;
	float speed;
	if (!BotAirControl(ms->origin, ms->velocity, reach->end, dir, &speed)) {
		HorizontalTowards(ms->origin, reach->end, dir);
		speed = 400;
	}
	Move(ms, &result, dir, speed);
	return result;
}

bot_moveresult_t BotTravel_JumpPad(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	vec3_t d, dir;
	VectorSubtract(reach->start, ms->origin, d);
	Horizontal(d, dir);
	BotCheckBlocked(ms, dir, 1, &result);
	Move(ms, &result, dir, 400);
	return result;
}

bot_moveresult_t BotFinishTravel_JumpPad(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	vec3_t dir;
	float speed;
	if (!BotAirControl(ms->origin, ms->velocity, reach->end, dir, &speed)) {
		HorizontalTowards(ms->origin, reach->end, dir);
		speed = 400;
	}
	BotCheckBlocked(ms, dir, 1, &result);
	Move(ms, &result, dir, speed);
	return result;
}

bot_travelhandler_t BotTravelHandler(int traveltype, int finish) {
	switch (traveltype) {
	case TRAVEL_WALK:
		return finish ? BotFinishTravel_Walk : BotTravel_Walk;
	case TRAVEL_CROUCH:
		return finish ? nullptr : BotTravel_Crouch;
	case TRAVEL_BARRIERJUMP:
		return finish ? BotFinishTravel_BarrierJump : BotTravel_BarrierJump;
	case TRAVEL_JUMP:
		return finish ? BotFinishTravel_Jump : BotTravel_Jump;
	case TRAVEL_LADDER:
		return BotTravel_Ladder;  // in the air too
	case TRAVEL_WALKOFFLEDGE:
		return finish ? BotFinishTravel_WalkOffLedge : BotTravel_WalkOffLedge;
	case TRAVEL_SWIM:
		return BotTravel_Swim;  // in the air too
	case TRAVEL_WATERJUMP:
		return finish ? BotFinishTravel_WaterJump : BotTravel_WaterJump;
	case TRAVEL_TELEPORT:
		return finish ? nullptr : BotTravel_Teleport;
	case TRAVEL_ROCKETJUMP:
		return finish ? BotFinishTravel_WeaponJump : BotTravel_RocketJump;
	case TRAVEL_BFGJUMP:
		return finish ? BotFinishTravel_WeaponJump : BotTravel_BFGJump;
	case TRAVEL_JUMPPAD:
		return finish ? BotFinishTravel_JumpPad : BotTravel_JumpPad;
	default:
		return nullptr;
	}
}
