// be_ai_move_travel.cpp: the travel and finish handlers for walking, crouching, barrier
// jumps, jumps, ladders, walking off ledges, swimming, water jumps, teleporters, rocket and
// fusion jumps, jump pads, elevators, bobbing platforms and the grapple. Each starts from an empty result, issues elementary actions
// for the state's client, and reports the direction it moved in, the view it needs and the
// weapon it uses.
#include "botlib/be_ai_move_travel.h"

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_entity.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_ai_move_ground.h"
#include "botlib/be_ea.h"
#include "botlib/be_interface.h"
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

// The handlers and their helpers only set or add to fields, so each result has to start with its
// flags, failure and blocked marks at zero.
bot_moveresult_t Empty() {
	bot_moveresult_t result;
	memset(&result, 0, sizeof(result));
	return result;
}

// Keeps the reported direction in step with the issued one. Code that calls EA_Move directly has
// to fill in movedir itself.
void Move(bot_movestate_t *ms, bot_moveresult_t *result, vec3_t dir, float speed) {
	EA_Move(ms->client, dir, speed);
	VectorCopy(dir, result->movedir);
}

float Min(float a, float b) {
	return a < b ? a : b;
}

}  // namespace

// The signed shortest turn from b to a: 350 and 10 give 340, wrapped to -20, while 10 and 350 give
// 20. It wraps once only, so both angles should lie within the same full turn.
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

// Heads for the start of the reachability and, once within 10 units of it, for the end. The
// blocked check comes before that switch and so tests the way to the start.
bot_moveresult_t BotTravel_Walk(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	vec3_t dir;
	float dist = HorizontalTowards(ms->origin, reach->start, dir);
	BotCheckBlocked(ms, dir, 1, &result);
	if (dist < 10)
		dist = HorizontalTowards(ms->origin, reach->end, dir);
	// The distance may by now be the one to the end, so the bot ducks within 20 units of whichever
	// point it is heading for, if the area has no room to stand.
	if (!(AAS_AreaPresenceType(reach->areanum) & PRESENCE_NORMAL) && dist < 20)
		EA_Crouch(ms->client);
	// The nearer the drop, the slower the approach: with a gap at 8 units the bot walks at 28 or
	// runs at 56, at 96 units it is 116 or 232. A gap of 0 gives full speed.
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

// Ignores the start and goes straight for the end, ducking on every call.
bot_moveresult_t BotTravel_Crouch(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	vec3_t dir;
	HorizontalTowards(ms->origin, reach->end, dir);
	BotCheckBlocked(ms, dir, 1, &result);
	EA_Crouch(ms->client);
	Move(ms, &result, dir, 400);
	return result;
}

// Slows down towards the start, from 360 at 60 units or more to 60 at 10 units, so that the bot
// does not run past the spot. Within 9 units it only jumps, and the reported direction stays zero.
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
	// While the bot still rises at 250 or more it gets no push, which lets it gain height before
	// it is moved over the barrier.
	if (ms->velocity[2] < 250) {
		vec3_t d, dir;
		VectorSubtract(reach->end, ms->origin, d);
		Horizontal(d, dir);
		BotCheckBlocked(ms, dir, 1, &result);
		Move(ms, &result, dir, 400);
	}
	return result;
}

// Works in two stages, chosen anew on each call from the bot's position: go back to a run start
// behind the jump point, then run through the start towards the end and jump.
bot_moveresult_t BotTravel_Jump(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	vec3_t runstart, hordir, point;
	AAS_JumpReachRunStart(reach, runstart);
	HorizontalTowards(reach->start, runstart, hordir);
	// Only the direction of the predicted run start is kept; its length is set to 80 units and
	// then cut back below.
	VectorMA(reach->start, 80, hordir, runstart);
	// The run-up stays inside the area the reachability was chosen in.
	for (int gap = 0; gap < 80; gap += 10) {
		// Probes 10 units further each time and keeps the last point that was still inside: if the
		// probe at 40 leaves the area, the run starts 30 units out. If the first one leaves it,
		// the run start is the start itself.
		VectorMA(reach->start, (float)(gap + 10), hordir, point);
		point[2] += 2;
		if (AAS_PointAreaNum(point) != ms->reachareanum) {
			VectorMA(reach->start, (float)gap, hordir, runstart);
			break;
		}
	}
	vec3_t dir1, dir2, dir;
	// Both directions point at the bot. Between the two points they oppose each other and the dot
	// product nears -1, which means the run is under way. Being within 5 units of the run start
	// counts as well.
	const float dist1 = HorizontalTowards(reach->start, ms->origin, dir1);
	const float dist2 = HorizontalTowards(runstart, ms->origin, dir2);
	if (DotProduct(dir1, dir2) >= -0.8f && dist2 >= 5) {
		// Not yet between the run start and the start: go to the run start first.
		HorizontalTowards(ms->origin, runstart, dir);
		Move(ms, &result, dir, 5 * Min(dist2, 80));
		return result;
	}
	HorizontalTowards(ms->origin, reach->end, dir);
	// The jump is due within 24 units of the start; between 24 and 32 the delayed jump is used
	// instead.
	if (dist1 < 24)
		EA_Jump(ms->client);
	else if (dist1 < 32)
		EA_DelayedJump(ms->client);
	Move(ms, &result, dir, 600);
	// Set throughout the run, not just at the jump itself. The finish handler does nothing without
	// it.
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
	// The jump has carried the bot beyond the end when the way there points more than 120 degrees
	// off the jump's own direction. Pushing on within 24 units would only pull it back.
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
	// Tripling the height makes the view steeper than the way itself: a climb of about 53 degrees
	// is looked at with about 76. The forward key does the moving, so the view decides where the
	// bot goes, while movedir keeps the true direction.
	VectorSet(viewdir, dir[0], dir[1], 3 * dir[2]);
	vectoangles(viewdir, result.ideal_viewangles);
	EA_Move(ms->client, zero, 0);
	EA_MoveForward(ms->client);
	result.flags |= MOVERESULT_MOVEMENTVIEW;
	VectorCopy(dir, result.movedir);
	return result;
}

// Far from the ledge the bot walks to the start; within 48 units it already turns to the end. Two
// blocked checks are made, one straight at the start and one along the final move, and either can
// mark the result.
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
		// A nearly vertical drop is taken slowly so the bot does not overshoot the landing.
		// Otherwise the speed is the one that carries it from start to end with no upward
		// velocity, or 400 if none is found.
		if (reachhordist < 20) {
			speed = 100;
		} else if (!AAS_HorizontalVelocityForJump(0, reach->start, reach->end, &speed)) {
			speed = 400;
		}
	} else {
		// For a steep drop the approach brakes from 400 at 64 units to 336 at 48, ahead of the
		// slow step over the edge.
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
	// Aims 16 units past the end while it is still further away than that, then at the end itself.
	if (dist > 16)
		VectorMA(reach->end, 16, v, target);
	else
		VectorCopy(reach->end, target);
	float speed;
	// No crossing of the target's height was found within the simulated fall, so the bot just
	// pushes towards the end.
	if (!BotAirControl(ms->origin, ms->velocity, target, hordir, &speed)) {
		Horizontal(dir, hordir);
		speed = 400;
	}
	Move(ms, &result, hordir, speed);
	return result;
}

// The direction keeps its height, so the bot swims up or down to the start, and the view is asked
// to follow it.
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
	// Varies the aim up and down around a point 15 units above the end: a random value of 0.5
	// gives exactly 15. The change is made before normalising, so it matters more the closer the
	// bot is.
	dir[2] += 15 + (BotRandom() - 0.5f) * 80;
	VectorNormalize(dir);
	const float dist = VectorNormalize(hordir);
	EA_MoveForward(ms->client);
	// Upward thrust is added only within 40 horizontal units of the end; before that the forward
	// key and the view do the work.
	if (dist < 40)
		EA_MoveUp(ms->client);
	vectoangles(dir, result.ideal_viewangles);
	result.flags |= MOVERESULT_MOVEMENTVIEW;
	VectorCopy(dir, result.movedir);
	return result;
}

bot_moveresult_t BotFinishTravel_WaterJump(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	// Nothing is steered while the water jump itself is in progress, nor once there is no liquid
	// 32 units below the origin.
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
	// Aims well above the end, with some scatter on each axis, so the bot pushes up and out of the
	// liquid.
	dir[2] += 70 + (BotRandom() - 0.5f) * 20;
	Move(ms, &result, dir, 400);
	vectoangles(dir, result.ideal_viewangles);
	result.flags |= MOVERESULT_MOVEMENTVIEW;
	return result;
}

bot_moveresult_t BotTravel_Teleport(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	// Once the teleport has happened the start lies behind the bot, and walking on would lead it
	// back.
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

// Serves both weapon jumps. Until the bot stands on the start and looks straight down it only
// walks, aims and selects the weapon; then it jumps and fires in the same call.
bot_moveresult_t WeaponJump(bot_movestate_t *ms, aas_reachability_t *reach, int weapon) {
	bot_moveresult_t result = Empty();
	vec3_t dir;
	const float dist = HorizontalTowards(ms->origin, reach->start, dir);
	vectoangles(dir, result.ideal_viewangles);
	result.ideal_viewangles[PITCH] = 90;  // straight down
	// Within 5 units and 5 degrees on both angles. The differences are wrapped, so a yaw of 359
	// against 1 counts as 2 degrees.
	if (dist < 5 && fabsf(AngleDiff(result.ideal_viewangles[0], ms->viewangles[0])) < 5 &&
	    fabsf(AngleDiff(result.ideal_viewangles[1], ms->viewangles[1])) < 5) {
		HorizontalTowards(ms->origin, reach->end, dir);
		EA_Jump(ms->client);
		EA_Attack(ms->client);
		Move(ms, &result, dir, 800);
		// Marks the jump as really fired; the finish handler steers only when this is set.
		ms->jumpreach = ms->lastreachnum;
	} else {
		Move(ms, &result, dir, 5 * Min(dist, 80));
	}
	// Worked out again because the direction may have turned to the end since the first time.
	vectoangles(dir, result.ideal_viewangles);
	result.ideal_viewangles[PITCH] = 90;
	EA_View(ms->client, result.ideal_viewangles);
	result.flags |= MOVERESULT_MOVEMENTVIEWSET;
	// Selected on every call, the approach included, so that the weapon can be ready by the time
	// the bot fires.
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

// Steers the flight so that the fall meets the end, and pushes straight towards it at 400 when the
// simulated fall does not reach that height.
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

// Keeps full speed right up to the start, with no braking. The flight afterwards is left to the
// finish handler.
bot_moveresult_t BotTravel_JumpPad(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	vec3_t d, dir;
	VectorSubtract(reach->start, ms->origin, d);
	Horizontal(d, dir);
	BotCheckBlocked(ms, dir, 1, &result);
	Move(ms, &result, dir, 400);
	return result;
}

// Unlike the weapon jump this needs no jumpreach mark, since the approach sets none.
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

// Movers and the grapple. A mover reachability's face number holds the platform's model
// number (and, for a bobbing platform, its spawn flags in the high half); the platform's
// current place comes from the entity that carries the model.

namespace {

int ReachModel(const aas_reachability_t *reach) {
	return reach->facenum & 0xFFFF;
}

// The model's bounds at its current origin; 0 (with the message) when no entity carries it.
int MoverBounds(int modelnum, const char *message, vec3_t origin, vec3_t mins, vec3_t maxs) {
	vec3_t angles = {0, 0, 0};
	// The bounds are relative to the model's origin, without rotation. They are filled in even
	// when no entity is found, and BotFuncBobStartEnd uses them in that case too.
	AAS_BSPModelMinsMaxsOrigin(modelnum, angles, mins, maxs, nullptr);
	if (!AAS_OriginOfMoverWithModelNum(modelnum, origin)) {
		botimport.Print(PRT_MESSAGE, message, modelnum);
		return 0;
	}
	return 1;
}

// d from origin to the point, horizontal unless swimming, normalised; its length before.
float TowardsUnlessSwimming(const bot_movestate_t *ms, const vec3_t point, vec3_t d) {
	VectorSubtract(point, ms->origin, d);
	if (!(ms->moveflags & MFL_SWIMMING))
		d[2] = 0;
	return VectorNormalize(d);
}

void SwimView(const bot_movestate_t *ms, bot_moveresult_t *result) {
	if (ms->moveflags & MFL_SWIMMING)
		result->flags |= MOVERESULT_SWIMVIEW;
}

// Steps with speed unless swimming is false and a barrier jump starts instead.
void StepUnlessBarrier(bot_movestate_t *ms, vec3_t dir, float speed, float jumpspeed) {
	// In water the barrier test is skipped altogether. The jump speed also decides how far ahead
	// that test looks.
	if ((ms->moveflags & MFL_SWIMMING) || !BotCheckBarrierJump(ms, dir, jumpspeed)) {
		// Callers pass a speed that shrinks with the distance, so the bot stands still once it is
		// practically there instead of jittering.
		if (speed > 5)
			EA_Move(ms->client, dir, speed);
	}
}

// Not on the platform but within 64 units of the reachability's end: walk there and give
// the reachability up. 1 when it applied.
int WaitNearEnd(bot_movestate_t *ms, aas_reachability_t *reach, bot_moveresult_t *result) {
	vec3_t d, dir;
	VectorSubtract(reach->end, ms->origin, d);
	// The full distance counts, height included, so standing under a high end does not qualify.
	const float dist = VectorLength(d);
	if (dist >= 64)
		return 0;
	VectorCopy(d, dir);
	VectorNormalize(dir);
	StepUnlessBarrier(ms, dir, 6 * Min(dist, 60), 50);
	VectorCopy(d, result->movedir);
	SwimView(ms, result);
	ms->reachability_time = 0;
	return 1;
}

// The platform is away: wait at the reachability's start.
void WaitAtStart(bot_movestate_t *ms, aas_reachability_t *reach, int type, bot_moveresult_t *result) {
	vec3_t d1;
	// The speed falls with the distance, which lets the bot settle at the start rather than run on
	// into the platform's path.
	const float dist = TowardsUnlessSwimming(ms, reach->start, d1);
	BotCheckBlocked(ms, d1, 0, result);
	StepUnlessBarrier(ms, d1, 6 * Min(dist, 60), 50);
	VectorCopy(d1, result->movedir);
	SwimView(ms, result);
	result->type = type;
	result->flags |= MOVERESULT_WAITING;
}

// The platform is here: walk onto it, towards its centre when that is nearer.
void WalkToPlatform(bot_movestate_t *ms, aas_reachability_t *reach, bot_moveresult_t *result) {
	vec3_t d1, d2, center;
	float e1 = TowardsUnlessSwimming(ms, reach->start, d1);
	MoverBottomCenter(reach, center);
	const float e2 = TowardsUnlessSwimming(ms, center, d2);
	// The centre is taken when the start is nearly reached, when the centre is nearer, or when the
	// start lies behind: with the start 30 units to one side and the centre 50 to the other, the
	// dot product is negative and the bot does not turn back.
	if (e1 < 20 || e2 < e1 || DotProduct(d1, d2) < 0) {
		VectorCopy(d2, d1);
		e1 = e2;
	}
	BotCheckBlocked(ms, d1, 0, result);
	StepUnlessBarrier(ms, d1, 6 * Min(e1, 60), 50);
	VectorCopy(d1, result->movedir);
	SwimView(ms, result);
}

// On the platform at its destination: step off towards the end.
void StepOffPlatform(bot_movestate_t *ms, aas_reachability_t *reach, bot_moveresult_t *result) {
	vec3_t h;
	HorizontalTowards(ms->origin, reach->end, h);
	// A lip between platform and floor is jumped. The direction is reported in both cases.
	if (!BotCheckBarrierJump(ms, h, 100))
		EA_Move(ms->client, h, 400);
	VectorCopy(h, result->movedir);
}

// On the platform on its way: keep to its centre.
void RideToCenter(bot_movestate_t *ms, aas_reachability_t *reach) {
	vec3_t center, h;
	MoverBottomCenter(reach, center);
	const float dist = HorizontalTowards(ms->origin, center, h);
	// Leaves the bot alone within 10 units of the centre, and slows from 400 at 100 units as it
	// gets closer. The result is not touched, so no direction is reported.
	if (dist > 10)
		EA_Move(ms->client, h, 4 * Min(dist, 100));
}

int OffhandGrapple() {
	return BotMove_OffhandGrapple() != 0;
}

int WeaponGrapple() {
	return (int)BotMove_OffhandGrapple() == 0;
}

// Only the offhand grapple needs a command to let go. With the weapon it is enough that the caller
// stops issuing the attack.
void ReleaseGrapple(bot_movestate_t *ms) {
	if (OffhandGrapple())
		EA_Command(ms->client, BotMove_CmdGrappleOff());
	ms->moveflags &= ~MFL_ACTIVEGRAPPLE;
}

}  // namespace

// Needs both tests: the origin must lie over the platform, and a short trace down must hit the
// entity that carries this very model, not some other floor.
int BotOnMover(vec3_t origin, int entnum, aas_reachability_t *reach) {
	const int modelnum = ReachModel(reach);
	vec3_t modelorigin, mins, maxs;
	if (!MoverBounds(modelnum, "no entity with model %d\n", modelorigin, mins, maxs))
		return 0;
	VectorAdd(modelorigin, mins, mins);
	VectorAdd(modelorigin, maxs, maxs);
	for (int i = 0; i < 2; i++) {
		// The platform's edges are widened by 16 units, so one reaching from 100 to 228 accepts
		// origins from 84 to 244.
		if (origin[i] > maxs[i] + 16 || origin[i] < mins[i] - 16)
			return 0;
	}
	vec3_t boxmins = {-16, -16, -8}, boxmaxs = {16, 16, 8}, org, end;
	VectorCopy(origin, org);
	org[2] += 24;
	VectorCopy(origin, end);
	end[2] -= 48;
	const bsp_trace_t trace = AAS_Trace(org, boxmins, boxmaxs, end, entnum, 0x10001);  // solid and player clip
	// The entity number is checked before the model lookup, so a trace that hit nothing is never
	// looked up.
	return !trace.startsolid && !trace.allsolid && trace.ent != 1023 && AAS_EntityModelNum(trace.ent) == modelnum;
}

int MoverDown(aas_reachability_t *reach) {
	vec3_t origin, mins, maxs;
	if (!MoverBounds(ReachModel(reach), "no entity with model %d\n", origin, mins, maxs))
		return 0;
	// True when the platform's top lies below the start. With no entity found the answer is 0 as
	// well, so the elevator handler then waits at the start.
	return origin[2] + maxs[2] < reach->start[2];
}

void MoverBottomCenter(aas_reachability_t *reach, vec3_t bottomcenter) {
	const int modelnum = ReachModel(reach);
	vec3_t origin, mins, maxs;
	if (!MoverBounds(modelnum, "no entity with model %d\n", origin, mins, maxs)) {
		// Without an entity the place stored with the model stands in, so the caller still gets a
		// point.
		vec3_t angles = {0, 0, 0};
		AAS_BSPModelMinsMaxsOrigin(modelnum, angles, mins, maxs, origin);
	}
	for (int i = 0; i < 3; i++)
		bottomcenter[i] = origin[i] + (mins[i] + maxs[i]) * 0.5f;
	// The height is that of the start, not of the platform, so it stays the same while the
	// platform moves.
	bottomcenter[2] = reach->start[2];
}

// Gives the two ends of the platform's travel and its present place. The three points differ along
// one axis only, so a distance between them is purely the travel left.
int BotFuncBobStartEnd(aas_reachability_t *reach, vec3_t start, vec3_t end, vec3_t origin) {
	const int modelnum = ReachModel(reach);
	// For example, a face number of 0x0002000C means model 12 with spawn flags 2.
	const int spawnflags = (reach->facenum >> 16) & 0xFFFF;
	vec3_t entorigin, mins, maxs, mid;
	const int found = MoverBounds(modelnum, "BotFuncBobStartEnd: no entity with model %d\n", entorigin, mins, maxs);
	for (int i = 0; i < 3; i++)
		mid[i] = (mins[i] + maxs[i]) * 0.5f;
	VectorCopy(mid, origin);
	if (!found) {
		VectorClear(start);
		VectorClear(end);
		return 0;
	}
	// Flag 1 stands for travel along x, flag 2 along y, and neither for travel up and down. Flag 1
	// wins if both are set.
	const int axis = (spawnflags & 1) ? 0 : (spawnflags & 2) ? 1 : 2;
	VectorCopy(mid, start);
	VectorCopy(mid, end);
	// Both coordinates share the edge number as signed 16-bit halves, so the casts matter:
	// 0xFF800040 gives a start of -128 and an end of 64.
	start[axis] = (float)(int16_t)(((unsigned)reach->edgenum >> 16) & 0xFFFF);
	end[axis] = (float)(int16_t)((unsigned)reach->edgenum & 0xFFFF);
	// The other two axes keep the model's own middle, as in start and end, and so cancel out when
	// distances are taken.
	origin[axis] = entorigin[axis] + mid[axis];
	return 1;
}

// Gives 2 while the bot is being pulled, 1 while a grapple missile is found among the entities,
// and 0 otherwise. The flag is tested first, which saves the scan.
int GrappleState(bot_movestate_t *ms) {
	if (ms->moveflags & MFL_GRAPPLEPULL)
		return 2;
	const int missile = BotMove_EntityTypeMissile(), grapple = BotMove_WeaponGrapple();
	for (int i = AAS_NextEntity(0); i; i = AAS_NextEntity(i)) {
		aas_entityinfo_t info;
		AAS_EntityInfo(i, &info);
		if (info.type == missile && info.weapon == grapple)
			return 1;
	}
	return 0;
}

void BotResetGrapple(bot_movestate_t *ms) {
	aas_reachability_t reach;
	AAS_ReachabilityFromNum(ms->lastreachnum, &reach);
	// The last reachability is itself a grapple one, so the hook may still be in use. The type is
	// masked because it can carry extra flag bits.
	if ((reach.traveltype & TRAVELTYPE_MASK) == TRAVEL_GRAPPLEHOOK)
		return;
	// The time is set as soon as the bot starts aiming, so a grapple travel given up before the
	// shot is cleaned up as well.
	if ((ms->moveflags & MFL_ACTIVEGRAPPLE) || ms->grapplevisible_time) {
		ReleaseGrapple(ms);
		ms->grapplevisible_time = 0;
	}
}

// The order of the tests matters: riding comes first, then being near the end, and only a bot in
// neither place goes on to wait for the platform or walk onto it.
bot_moveresult_t BotTravel_Elevator(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	if (BotOnMover(ms->origin, ms->entitynum, reach)) {
		// Steps off as soon as the end is less than a barrier jump above the origin: with a
		// barrier height of 33 and an end at 200, from a height of 167 on.
		if (reach->end[2] - ms->origin[2] < BotMove_MaxBarrier())
			StepOffPlatform(ms, reach, &result);
		else
			RideToCenter(ms, reach);
		return result;
	}
	if (WaitNearEnd(ms, reach, &result))
		return result;
	if (!MoverDown(reach))
		WaitAtStart(ms, reach, RESULTTYPE_ELEVATORUP, &result);
	else
		WalkToPlatform(ms, reach, &result);
	return result;
}

bot_moveresult_t BotFinishTravel_Elevator(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	vec3_t center, b, t;
	MoverBottomCenter(reach, center);
	VectorSubtract(center, ms->origin, b);
	VectorSubtract(reach->end, ms->origin, t);
	// Picks the target nearer in height. With the start at 0, the end at 200 and the bot at 150,
	// the end is 50 away and the platform centre 150, so it heads for the end.
	vec3_t *dir = fabsf(b[2]) < fabsf(t[2]) ? &b : &t;
	VectorNormalize(*dir);
	EA_Move(ms->client, *dir, 300);
	return result;
}

bot_moveresult_t BotTravel_FuncBobbing(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	vec3_t start, end, origin;
	if (!BotFuncBobStartEnd(reach, start, end, origin)) {
		result.failure = 1;  // nowhere to steer to: no entity carries the platform
		return result;
	}
	if (BotOnMover(ms->origin, ms->entitynum, reach)) {
		// Within 24 units of the end of its travel the platform counts as arrived, so the bot
		// leaves without waiting for the exact turning point.
		if (Distance(origin, end) < 24)
			StepOffPlatform(ms, reach, &result);
		else
			RideToCenter(ms, reach);
		return result;
	}
	if (WaitNearEnd(ms, reach, &result))
		return result;
	// Boarding is allowed only while the platform is within 16 units of the start of its travel.
	// At other times the bot waits.
	if (Distance(origin, start) > 16)
		WaitAtStart(ms, reach, RESULTTYPE_WAITFORFUNCBOBBING, &result);
	else
		WalkToPlatform(ms, reach, &result);
	return result;
}

bot_moveresult_t BotFinishTravel_FuncBobbing(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	vec3_t start, end, origin, h, center;
	if (!BotFuncBobStartEnd(reach, start, end, origin)) {
		result.failure = 1;
		return result;
	}
	// The platform is at its far end, so the bot heads for the reachability's end, at 360 beyond
	// 60 units and slower inside. Otherwise it keeps over the platform's centre.
	if (Distance(origin, end) < 16) {
		const float dist = TowardsUnlessSwimming(ms, reach->end, h);
		if (dist > 60)
			EA_Move(ms->client, h, 360);
		else if (6 * dist > 5)
			EA_Move(ms->client, h, 6 * dist);
		VectorCopy(h, result.movedir);
		SwimView(ms, &result);
	} else {
		MoverBottomCenter(reach, center);
		const float dist = TowardsUnlessSwimming(ms, center, h);
		if (dist > 5)
			Move(ms, &result, h, 4 * Min(dist, 100));
	}
	return result;
}

// Runs through three stages kept in the move flags: aim and fire, watch the pull, and then do
// nothing but release. It serves in the air as well, so a call can arrive in any of them.
bot_moveresult_t BotTravel_Grapple(bot_movestate_t *ms, aas_reachability_t *reach) {
	bot_moveresult_t result = Empty();
	// This flag is set below when the pull ends and is not cleared here, so the handler stays idle
	// for as long as it remains set.
	if (ms->moveflags & MFL_GRAPPLERESET) {
		ReleaseGrapple(ms);
		return result;
	}
	if (WeaponGrapple()) {
		result.weapon = BotMove_WeaponGrapple();
		result.flags |= MOVERESULT_MOVEMENTWEAPON;
	}
	const float now = AAS_Time();
	if (ms->moveflags & MFL_ACTIVEGRAPPLE) {
		const int state = GrappleState(ms);
		vec3_t h;
		const float dist = HorizontalTowards(ms->origin, reach->end, h);
		int finished = 0;
		// Near the end, gaining less than one unit since the last call finishes the pull: from 40
		// to 39.5 is a gain of only 0.5.
		if (state && dist < 48)
			finished = ms->lastgrappledist - dist < 1;  // no progress
		else if (!state || (state == 2 && dist > ms->lastgrappledist - 2))
			finished = ms->grapplevisible_time < now - 0.4f;
		else
			ms->grapplevisible_time = now;
		if (finished) {
			ReleaseGrapple(ms);
			ms->moveflags |= MFL_GRAPPLERESET;
			ms->reachability_time = 0;
			return result;
		}
		// The weapon's hook holds only while the attack goes on, so it is issued again on each
		// call of the pull.
		if (WeaponGrapple())
			EA_Attack(ms->client);
		ms->lastgrappledist = dist;
		return result;
	}
	// Renewed while aiming, so the 0.4 seconds of patience start at the shot.
	ms->grapplevisible_time = now;
	vec3_t d, eye, viewdir;
	const float dist = TowardsUnlessSwimming(ms, reach->start, d);
	VectorAdd(ms->origin, ms->viewoffset, eye);
	// Aimed from the eye rather than the origin, because the trace below starts there too.
	VectorSubtract(reach->end, eye, viewdir);
	vectoangles(viewdir, result.ideal_viewangles);
	result.flags |= MOVERESULT_MOVEMENTVIEW;
	// Tighter than for the weapon jumps: 2 degrees, since a small error grows over the length of
	// the rope.
	if (dist < 5 && fabsf(AngleDiff(result.ideal_viewangles[0], ms->viewangles[0])) < 2 &&
	    fabsf(AngleDiff(result.ideal_viewangles[1], ms->viewangles[1])) < 2) {
		vec3_t zero = {0, 0, 0};
		const bsp_trace_t trace = AAS_Trace(eye, zero, zero, reach->end, ms->entitynum, MAPCONTENTS_SOLID);
		if (Distance(trace.endpos, reach->end) > 16) {
			result.failure = 1;  // the hook would not reach the wall
			return result;
		}
		if (OffhandGrapple())
			EA_Command(ms->client, BotMove_CmdGrappleOn());
		else
			EA_Attack(ms->client);
		ms->moveflags |= MFL_ACTIVEGRAPPLE;
		// A huge last distance makes the first measurement of the pull count as progress.
		ms->lastgrappledist = 999999;
	} else {
		BotCheckBlocked(ms, d, 1, &result);
		Move(ms, &result, d, dist < 70 ? 4 * dist : 400);
	}
	// Having strayed into another area, the bot gives the reachability up. An area number of 0
	// means the place is unknown and changes nothing.
	if (ms->areanum && ms->areanum != ms->reachareanum)
		ms->reachability_time = 0;
	return result;
}

// The type has to arrive without its extra flag bits, since the whole value is compared. Crouching
// and teleporting have no finish handler and unknown types have none at all, so the caller must
// check for null.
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
	case TRAVEL_ELEVATOR:
		return finish ? BotFinishTravel_Elevator : BotTravel_Elevator;
	case TRAVEL_FUNCBOB:
		return finish ? BotFinishTravel_FuncBobbing : BotTravel_FuncBobbing;
	case TRAVEL_GRAPPLEHOOK:
		return BotTravel_Grapple;  // in the air too
	default:
		return nullptr;
	}
}
