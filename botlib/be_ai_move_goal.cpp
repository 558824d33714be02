// be_ai_move_goal.cpp: one movement step of a bot towards a goal. The bot's area is found
// from its origin (or the mover it stands on); the reachability chosen earlier is kept while
// it still makes sense, else the quickest one towards the goal is chosen, skipping a
// recently failed one, the way back and avoid spots; the step goes to the travel handler of
// its type, or in the air to the finish handler of the one in progress (a jump pad crossed
// below is taken up again). The view target and the visible position follow the same
// choice along the route. Goal records and handles come from the game module: goal areas
// outside the world count as none.
#include "botlib/be_ai_move_goal.h"

#include <cmath>
#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_entity.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_ai_move_ground.h"
#include "botlib/be_ai_move_travel.h"
#include "botlib/be_ea.h"
#include "botlib/be_interface.h"

namespace {

// Trace results with these entity numbers mean the world itself or nothing hit, so neither can be
// a mover.
constexpr int kWorldEntity = 1022, kNoEntity = 1023;
constexpr int kSolidMask = 0x10001;  // solid and player clip
constexpr float kAvoidReachTime = 6;
// The comparison is "more than", so a reachability is passed over from its fifth counted choice
// on.
constexpr int kMaxAvoidTries = 4;

// Area 0 means no area. The upper bound protects the lookups in areasettings, as goal areas arrive
// from the game module.
bool ValidArea(int areanum) {
	return areanum > 0 && areanum < aasworld.numareas;
}

// An invalid area gives 0, the same as a valid area with no way out, so callers need only this one
// test.
int AreaReachabilities(int areanum) {
	return ValidArea(areanum) ? aasworld.areasettings[areanum].numreachableareas : 0;
}

// Travel types can carry extra bits above the mask; comparing the raw value with a TRAVEL_
// constant would miss those.
int TypeOf(const aas_reachability_t &reach) {
	return reach.traveltype & TRAVELTYPE_MASK;
}

// The first reachability of a mover's model, 0 when none (or no mover).
int ModelReachability(int modelnum) {
	return AAS_NextModelReachability(0, modelnum);
}

// The brush model number of an entity, -1 for none or one outside the mover table.
int MoverModel(int entnum) {
	const int modelnum = AAS_EntityModelNum(entnum);
	return modelnum >= 0 && modelnum <= 255 ? modelnum : -1;
}

}  // namespace

// Looks for an area with reachabilities at the point, then just above it, then around it. Failing
// all three it returns the first area met, which has no reachabilities, or 0. Callers that need a
// way out must still check AreaReachabilities.
int BotFuzzyPointReachabilityArea(vec3_t origin) {
	int firstareanum = 0;
	const int areanum = AAS_PointAreaNum(origin);
	if (areanum) {
		firstareanum = areanum;
		if (AreaReachabilities(areanum))
			return areanum;
	}
	int areas[10];
	vec3_t points[10], end;
	VectorCopy(origin, end);
	end[2] += 4;
	// A short trace 4 units up finds the area above when the origin lies slightly too low.
	int n = AAS_TraceAreas(origin, end, areas, points, 10);
	for (int j = 0; j < n; j++)
		if (AreaReachabilities(areas[j]))
			return areas[j];
	// Nine lines per height run to a grid 8 units apart: x = -1, y = 1 ends at +8, -8 from the
	// origin. The heights are tried in this order and the first that yields an area wins, even if
	// a later one would have a nearer area.
	const float offsets[3] = {12, 0, -12};
	for (float z : offsets) {
		int bestareanum = 0;
		float bestdist = 999999;
		for (int x = -1; x <= 1; x++) {
			for (int y = -1; y <= 1; y++) {
				VectorCopy(origin, end);
				end[0] += (float)(-8 * x);
				end[1] += (float)(-8 * y);
				end[2] += z;
				n = AAS_TraceAreas(origin, end, areas, points, 10);
				for (int j = 0; j < n; j++) {
					if (!AreaReachabilities(areas[j])) {
						if (!firstareanum)
							firstareanum = areas[j];
						continue;
					}
					if (!firstareanum)
						firstareanum = areas[j];
					// Measured to the point reported for the area on the line, so the area met
					// closest to the origin is preferred.
					vec3_t v;
					VectorSubtract(points[j], origin, v);
					const float dist = VectorLength(v);
					if (dist < bestdist) {
						bestareanum = areas[j];
						bestdist = dist;
					}
				}
			}
		}
		if (bestareanum)
			return bestareanum;
	}
	return firstareanum;
}

// Gives the area to route from for an origin that may be on top of an entity. On a plat or bobbing
// mover it is the area the mover's reachability leads to; on other entities it is the area at the
// origin or on the ground beneath.
int BotReachabilityArea(vec3_t origin, int client) {
	if (!origin)
		return 0;
	vec3_t mins, maxs, end;
	AAS_PresenceTypeBoundingBox(PRESENCE_CROUCH, mins, maxs);
	VectorCopy(origin, end);
	end[2] -= 3;
	// A crouch-sized box moved 3 units down tells what the client stands on, with the client
	// itself left out of the trace.
	const bsp_trace_t bsptrace = AAS_Trace(origin, mins, maxs, end, client, kSolidMask);
	if (!bsptrace.startsolid && bsptrace.fraction < 1 && bsptrace.ent != kWorldEntity && bsptrace.ent != kNoEntity) {
		const int modelnum = MoverModel(bsptrace.ent);
		if (modelnum >= 0 && (modeltypes[modelnum] == MODELTYPE_FUNC_PLAT || modeltypes[modelnum] == MODELTYPE_FUNC_BOB)) {
			if (const int reachnum = ModelReachability(modelnum)) {
				aas_reachability_t reach;
				AAS_ReachabilityFromNum(reachnum, &reach);
				return reach.areanum;
			}
		}
		if (!AAS_Swimming(origin)) {
			const int areanum = BotFuzzyPointReachabilityArea(origin);
			if (areanum && AreaReachabilities(areanum))
				return areanum;
			// The origin on the entity has no usable area, so the crouch box is dropped up to 800
			// units and the area is looked up where it stops.
			VectorCopy(origin, end);
			end[2] -= 800;
			const aas_trace_t trace = AAS_TraceClientBBox(origin, end, PRESENCE_CROUCH, -1);
			if (!trace.startsolid) {
				VectorCopy(trace.endpos, end);
				return BotFuzzyPointReachabilityArea(end);
			}
		}
	}
	return BotFuzzyPointReachabilityArea(origin);
}

// Returns the entity under the bot, or -1 for the world, for nothing, or when the box starts in
// solid. The fraction is not tested, so a free fall is recognised by kNoEntity alone.
int BotOnTopOfEntity(bot_movestate_t *ms) {
	vec3_t mins, maxs, end;
	AAS_PresenceTypeBoundingBox(ms->presencetype, mins, maxs);
	VectorCopy(ms->origin, end);
	end[2] -= 3;
	const bsp_trace_t trace = AAS_Trace(ms->origin, mins, maxs, end, ms->entitynum, kSolidMask);
	if (!trace.startsolid && (trace.ent != kWorldEntity && trace.ent != kNoEntity))
		return trace.ent;
	return -1;
}

// Every flag needed by the travel type and by the destination's contents must be allowed, not just
// one of them. If 6 is needed and 2 allowed, 6 & 2 is 2, which is not 6, and the travel is
// refused.
static int BotValidTravel(aas_reachability_t *reach, int travelflags) {
	if ((AAS_TravelFlagForType(reach->traveltype) & travelflags) != AAS_TravelFlagForType(reach->traveltype))
		return 0;
	const int contentflags = AAS_AreaContentsTravelFlags(reach->areanum);
	return (contentflags & travelflags) == contentflags;
}

// Measures to the segment between a and b, not to the endless line. With a = (0,0,0) and b =
// (10,0,0), the point (5,4,0) projects inside and gives 16. The point (13,4,0) projects to x = 13,
// beyond b, so the distance to b counts: 9 + 16 = 25.
float DistanceFromLineSquared(const vec3_t p, const vec3_t a, const vec3_t b) {
	vec3_t proj, dir;
	// The projection of p onto the line through a and b.
	VectorSubtract(b, a, dir);
	const float len2 = DotProduct(dir, dir);
	vec3_t ap;
	VectorSubtract(p, a, ap);
	// When a and b coincide, t = 0 makes the projection a itself and avoids a division by zero.
	const float t = len2 > 0 ? DotProduct(ap, dir) / len2 : 0;
	VectorMA(a, t, dir, proj);
	for (int i = 0; i < 3; i++) {
		const float lo = a[i] < b[i] ? a[i] : b[i], hi = a[i] < b[i] ? b[i] : a[i];
		if (proj[i] < lo || proj[i] > hi) {
			// One axis is enough to pick the nearer end, because the projection lies on the line
			// through both.
			const float *nearer = fabsf(proj[i] - b[i]) > fabsf(proj[i] - a[i]) ? a : b;
			vec3_t v;
			VectorSubtract(p, nearer, v);
			return DotProduct(v, v);
		}
	}
	vec3_t v;
	VectorSubtract(p, proj, v);
	return DotProduct(v, v);
}

// Returns the type of a spot the travel would run into, 0 for none. The way from the origin to the
// reachability's start is tested first, then, for some travel types, the way from start to end.
int BotAvoidSpots(vec3_t origin, aas_reachability_t *reach, bot_avoidspot_t *spots, int numspots) {
	int checkbetween;
	switch (TypeOf(*reach)) {
	case TRAVEL_JUMP:
	case TRAVEL_WALKOFFLEDGE:
	case TRAVEL_TELEPORT:
	case TRAVEL_ELEVATOR:
	case TRAVEL_ROCKETJUMP:
	case TRAVEL_BFGJUMP:
	case TRAVEL_GRAPPLEHOOK:
	case TRAVEL_JUMPPAD:
	case TRAVEL_FUNCBOB:
		// For these types the straight line from start to end is not tested.
		checkbetween = 0;
		break;
	default:
		checkbetween = 1;
	}
	int type = 0;
	for (int i = 0; i < numspots; i++) {
		const float r2 = spots[i].radius * spots[i].radius;
		vec3_t v;
		const float d1 = DistanceFromLineSquared(spots[i].origin, origin, reach->start);
		VectorSubtract(spots[i].origin, origin, v);
		// A spot counts only if the way leads closer to it than the bot is now. From (0,0,0) to
		// (100,0,0), a spot at (50,10,0) with radius 20 has d1 = 100, below 400, and lies 2600
		// away squared, so it counts. A spot at (-10,0,0) gives 100 for both, so a bot inside it
		// can still walk out.
		if (d1 < r2 && DotProduct(v, v) > d1) {
			type = spots[i].type;
		} else if (checkbetween) {
			const float d2 = DistanceFromLineSquared(spots[i].origin, reach->start, reach->end);
			VectorSubtract(spots[i].origin, reach->start, v);
			if (d2 < r2 && DotProduct(v, v) > d2)
				type = spots[i].type;
		} else if (d1 < r2) {
			VectorSubtract(spots[i].origin, reach->start, v);
			if (DotProduct(v, v) > d1)
				type = spots[i].type;
		}
		// Type 1 ends the search; with other types a later matching spot replaces the type found
		// so far.
		if (type == 1)
			return type;
	}
	return type;
}

// Compares the reachabilities leaving the area by total travel time to the goal and returns the
// quickest, or 0. It changes no move state, so the look-ahead functions can call it for areas the
// bot has not reached. The goal must not be null.
int BotGetReachabilityToGoal(vec3_t origin, int areanum, int lastgoalareanum, int lastareanum, int avoidreach,
                             float avoidreachtime, int avoidreachtries, bot_goal_t *goal, int travelflags,
                             bot_avoidspot_t *avoidspots, int numavoidspots, int *flags) {
	if (!ValidArea(areanum) || !ValidArea(goal->areanum))
		return 0;
	// A bot already inside such an area, or sent into one, needs the flag, or the travel flags
	// could rule out its way out or in.
	if (AAS_AreaDoNotEnter(areanum) || AAS_AreaDoNotEnter(goal->areanum))
		travelflags |= TFL_DONOTENTER;
	int besttime = 0, bestreachnum = 0;
	for (int reachnum = AAS_NextAreaReachability(areanum, 0); reachnum;
	     reachnum = AAS_NextAreaReachability(areanum, reachnum)) {
		// Both conditions must hold: the avoid time is still running and the tries exceed the
		// limit. Once the time has run out the reachability is open again, whatever its count.
		if (reachnum == avoidreach && avoidreachtime > AAS_Time() && avoidreachtries > kMaxAvoidTries)
			continue;
		aas_reachability_t reach;
		AAS_ReachabilityFromNum(reachnum, &reach);
		// Stops the bot from stepping back and forth between two areas. With a new goal the way
		// back is allowed, since turning round may then be right.
		if (goal->areanum == lastgoalareanum && reach.areanum == lastareanum)
			continue;
		if (!BotValidTravel(&reach, travelflags))
			continue;
		// A time of 0 means that no route leads on from there.
		int t = AAS_AreaTravelTimeToGoalArea(reach.areanum, reach.end, goal->areanum, travelflags);
		if (!t)
			continue;
		if (avoidspots && numavoidspots > 0 && BotAvoidSpots(origin, &reach, avoidspots, numavoidspots)) {
			// Set when a spot rules out an otherwise usable reachability, even if another one is
			// chosen in the end.
			if (flags)
				*flags |= MOVERESULT_BLOCKEDBYAVOIDSPOT;
			continue;
		}
		// The time for this reachability is added to the time onward from its end: 120 + 30 beats
		// 100 + 60. On a tie the one found first stays.
		t += reach.traveltime;
		if (!bestreachnum || t < besttime) {
			besttime = t;
			bestreachnum = reachnum;
		}
	}
	return bestreachnum;
}

// Holds a single reachability. Chosen at time 10 for 6 seconds, it runs until 16; chosen again at
// 12, it has 2 tries and runs until 18. Another one chosen at 14 is not recorded, but at 18 it
// takes the place with 1 try.
void BotAddToAvoidReach(bot_movestate_t *ms, int number, float avoidtime) {
	const float now = AAS_Time();
	if (ms->avoidreach == number) {
		if (ms->avoidreachtime > now)
			ms->avoidreachtries++;
		else
			ms->avoidreachtries = 1;
		ms->avoidreachtime = now + avoidtime;
	} else if (ms->avoidreachtime <= now) {
		ms->avoidreach = number;
		ms->avoidreachtime = now + avoidtime;
		ms->avoidreachtries = 1;
	}
}

// Seconds the bot may spend on a reachability before BotMoveToGoal chooses anew. A travel type
// missing here is reported and gets 8.
float BotReachabilityTime(aas_reachability_t *reach) {
	switch (TypeOf(*reach)) {
	case TRAVEL_WALK:
	case TRAVEL_CROUCH:
	case TRAVEL_BARRIERJUMP:
	case TRAVEL_JUMP:
	case TRAVEL_WALKOFFLEDGE:
	case TRAVEL_SWIM:
	case TRAVEL_WATERJUMP:
	case TRAVEL_TELEPORT:
		return 5;
	case TRAVEL_LADDER:
	case TRAVEL_ROCKETJUMP:
	case TRAVEL_BFGJUMP:
		return 6;
	case TRAVEL_GRAPPLEHOOK:
		return 8;
	case TRAVEL_ELEVATOR:
	case TRAVEL_JUMPPAD:
	case TRAVEL_FUNCBOB:
		return 10;
	default:
		botimport.Print(PRT_ERROR, "travel type %d not implemented yet\n", reach->traveltype);
		return 8;
	}
}

// With bot and goal in one area no reachability is needed, so the bot heads straight for the
// goal's origin.
static bot_moveresult_t BotMoveInGoalArea(bot_movestate_t *ms, bot_goal_t *goal) {
	bot_moveresult_t result;
	memset(&result, 0, sizeof(result));
	vec3_t dir;
	VectorSubtract(goal->origin, ms->origin, dir);
	const int swimming = AAS_Swimming(ms->origin);
	if (swimming) {
		result.traveltype = TRAVEL_SWIM;
	} else {
		// On foot only the horizontal direction counts; without this, height would use up part of
		// the speed and distance.
		dir[2] = 0;
		result.traveltype = TRAVEL_WALK;
	}
	const float dist = VectorNormalize(dir);
	// Full speed beyond 100 units, then slowing with the distance: 200 at 50 units. At 2 units the
	// result is 8, below 10, so the bot stands still instead of creeping around the goal.
	float speed = dist > 100 ? 400 : 4 * dist;
	if (speed < 10)
		speed = 0;
	BotCheckBlocked(ms, dir, 1, &result);
	EA_Move(ms->client, dir, speed);
	VectorCopy(dir, result.movedir);
	if (swimming) {
		vectoangles(dir, result.ideal_viewangles);
		result.flags |= MOVERESULT_SWIMVIEW;
	}
	// No reachability is in progress any more, so the next step towards a goal elsewhere starts
	// with a fresh choice and no area counted as the way back.
	ms->lastreachnum = 0;
	ms->lastareanum = 0;
	ms->lastgoalareanum = goal->areanum;
	VectorCopy(ms->origin, ms->lastorigin);
	return result;
}

// Standing on a mover: the model's reachability as the one in progress, or blocked (0).
static int TakeMoverReachability(bot_movestate_t *ms, int ent, int modelnum, int traveltype, const char *what,
                                 bot_moveresult_t *result) {
	aas_reachability_t last;
	AAS_ReachabilityFromNum(ms->lastreachnum, &last);
	// For mover reachabilities the low 16 bits of facenum are compared with the model number. If
	// the one in progress already uses this mover, it keeps its remaining time.
	if (!(TypeOf(last) == traveltype && (last.facenum & 0xFFFF) == modelnum)) {
		const int reachnum = ModelReachability(modelnum);
		if (!reachnum) {
			if (botDeveloper)
				botimport.Print(PRT_MESSAGE, "client %d: on %s without reachability\n", ms->client, what);
			result->blocked = 1;
			result->blockentity = ent;
			result->flags |= MOVERESULT_ONTOPOFOBSTACLE;
			return 0;
		}
		aas_reachability_t reach;
		AAS_ReachabilityFromNum(reachnum, &reach);
		// Storing it as the last reachability makes the choice in BotMoveToGoal treat the ride as
		// under way.
		ms->lastreachnum = reachnum;
		ms->reachability_time = AAS_Time() + BotReachabilityTime(&reach);
	}
	return 1;
}

static void Dispatch(bot_movestate_t *ms, int reachnum, int finish, bot_moveresult_t *result) {
	aas_reachability_t reach;
	AAS_ReachabilityFromNum(reachnum, &reach);
	const int type = TypeOf(reach);
	// These two have no finish handling in the air; only the travel type is reported.
	if (finish && (type == TRAVEL_CROUCH || type == TRAVEL_TELEPORT)) {
		result->traveltype = reach.traveltype;
		return;
	}
	const bot_travelhandler_t handler = BotTravelHandler(type, finish);
	// The handler's result replaces the whole record, flags included. Callers must save flags they
	// set earlier, and the travel type is written afterwards.
	if (handler)
		*result = handler(ms, &reach);
	else
		botimport.Print(PRT_FATAL, finish ? "(last) travel type %d not implemented yet\n" : "travel type %d not implemented yet\n",
		                type);
	result->traveltype = reach.traveltype;
}

void BotMoveToGoal(bot_moveresult_t *result, int movestate, bot_goal_t *goal, int travelflags) {
	if (!result)
		return;
	// Cleared before the handle is checked, so a bad handle leaves these fields zero and does not
	// set failure.
	result->failure = 0;
	result->type = 0;
	result->blocked = 0;
	result->blockentity = 0;
	result->traveltype = 0;
	result->flags = 0;
	bot_movestate_t *ms = BotMoveStateFromHandle(movestate);
	if (!ms)
		return;
	// Comes before the goal check, so it also runs in a call without a goal.
	BotResetGrapple(ms);
	if (!goal) {
		result->failure = 1;
		return;
	}
	const float now = AAS_Time();
	// Swimming and ladder are found afresh in each call. The ground flag is not cleared, so one
	// passed in through BotInitMoveState stands even if the test below fails.
	ms->moveflags &= ~(MFL_SWIMMING | MFL_AGAINSTLADDER);
	if (AAS_OnGround(ms->origin, ms->presencetype, ms->entitynum))
		ms->moveflags |= MFL_ONGROUND;
	if (ms->moveflags & MFL_ONGROUND) {
		const int ent = BotOnTopOfEntity(ms);
		// The world and nothing give -1, as does an entity without a brush model in the table; the
		// bot then moves as on plain ground.
		const int modelnum = ent >= 0 ? MoverModel(ent) : -1;
		if (modelnum >= 0) {
			switch (modeltypes[modelnum]) {
			case MODELTYPE_FUNC_PLAT:
				if (!TakeMoverReachability(ms, ent, modelnum, TRAVEL_ELEVATOR, "func_plat", result))
					return;
				result->flags |= MOVERESULT_ONTOPOF_ELEVATOR;
				break;
			case MODELTYPE_FUNC_BOB:
				if (!TakeMoverReachability(ms, ent, modelnum, TRAVEL_FUNCBOB, "func_bobbing", result))
					return;
				result->flags |= MOVERESULT_ONTOPOF_FUNCBOB;
				break;
			case MODELTYPE_FUNC_DOOR:
			case MODELTYPE_FUNC_STATIC:
				// Doors and static models count as floor if the area there has a way out, and as
				// an obstacle otherwise.
				ms->areanum = BotFuzzyPointReachabilityArea(ms->origin);
				if (!AreaReachabilities(ms->areanum)) {
					result->blocked = 1;
					result->blockentity = ent;
					result->flags |= MOVERESULT_ONTOPOFOBSTACLE;
					return;
				}
				break;
			default:
				// A brush model of no listed kind is not part of any route, so its entity is
				// reported and no step is made.
				result->blocked = 1;
				result->blockentity = ent;
				result->flags |= MOVERESULT_ONTOPOFOBSTACLE;
				return;
			}
		}
	}
	if (AAS_Swimming(ms->origin))
		ms->moveflags |= MFL_SWIMMING;
	if (AAS_AgainstLadder(ms->origin))
		ms->moveflags |= MFL_AGAINSTLADDER;
	// A new reachability is chosen by route only with ground, water or a ladder to move on. In the
	// air the bot finishes what it began.
	if (ms->moveflags & (MFL_ONGROUND | MFL_SWIMMING | MFL_AGAINSTLADDER)) {
		ms->areanum = BotFuzzyPointReachabilityArea(ms->origin);
		if (!ms->areanum) {
			result->failure = 1;
			result->blocked = 1;
			result->blockentity = 0;
			result->type = RESULTTYPE_INSOLIDAREA;
			return;
		}
		if (ms->areanum == goal->areanum) {
			*result = BotMoveInGoalArea(ms, goal);
			return;
		}
		int reachnum = ms->lastreachnum;
		if (reachnum) {
			aas_reachability_t last;
			AAS_ReachabilityFromNum(reachnum, &last);
			const int flag = AAS_TravelFlagForType(last.traveltype);
			// The caller may have withdrawn a travel type since the choice was made; the
			// reachability is then dropped.
			if ((flag & travelflags) != flag)
				reachnum = 0;
			switch (TypeOf(last)) {
			case TRAVEL_GRAPPLEHOOK:
				// A grapple pull may cross several areas, so a change of area does not end it;
				// only its time or the reset flag does.
				if (ms->reachability_time < now || (ms->moveflags & MFL_GRAPPLERESET))
					reachnum = 0;
				break;
			case TRAVEL_ELEVATOR:
			case TRAVEL_FUNCBOB:
				// Renewed each frame on the mover, so a long ride does not time out. The
				// reachability ends on arrival in its destination area, or when the time runs out
				// while the bot is off the mover.
				if (result->flags & (MOVERESULT_ONTOPOF_FUNCBOB | MOVERESULT_ONTOPOF_ELEVATOR))
					ms->reachability_time = now + 5;
				if (ms->areanum == last.areanum || ms->reachability_time < now)
					reachnum = 0;
				break;
			default:
				// Other travel is kept only while the goal, the area and the time all hold.
				// Entering a new area therefore leads to a new choice.
				if (!(goal->areanum == ms->lastgoalareanum && ms->reachability_time > now &&
				      ms->areanum == ms->lastareanum))
					reachnum = 0;
			}
		}
		int resultflags = 0;
		if (!reachnum) {
			// The last areas passed here are still those of the previous step; they are updated
			// only after the choice, which needs them to recognise the way back.
			reachnum = BotGetReachabilityToGoal(ms->origin, ms->areanum, ms->lastgoalareanum, ms->lastareanum,
			                                    ms->avoidreach, ms->avoidreachtime, ms->avoidreachtries, goal,
			                                    travelflags, ms->avoidspots, ms->numavoidspots, &resultflags);
			ms->reachareanum = ms->areanum;
			// This and the grapple reset flag belong to the former reachability and must not
			// affect the new one.
			ms->jumpreach = 0;
			ms->moveflags &= ~MFL_GRAPPLERESET;
			if (reachnum) {
				aas_reachability_t reach;
				AAS_ReachabilityFromNum(reachnum, &reach);
				ms->reachability_time = now + BotReachabilityTime(&reach);
				// Counts every choice, not only failed ones. A bot that keeps having to choose the
				// same reachability within the avoid time is made to try another.
				BotAddToAvoidReach(ms, reachnum, kAvoidReachTime);
			}
		}
		ms->lastreachnum = reachnum;
		ms->lastgoalareanum = goal->areanum;
		ms->lastareanum = ms->areanum;
		if (reachnum) {
			// Keeps the on-top-of-mover flags, which the handler's result would otherwise wipe
			// out.
			const int keptflags = result->flags;
			Dispatch(ms, reachnum, 0, result);
			result->flags |= keptflags | resultflags;
		} else {
			result->failure = 1;
			result->flags |= resultflags;
			ms->lastreachnum = 0;
		}
	} else {
		vec3_t end;
		// Looks back along the path of the last two think times: rising at 500 with a think time
		// of 0.1, the line ends 100 units below the bot.
		VectorMA(ms->origin, -2 * ms->thinktime, ms->velocity, end);
		int areas[16];
		const int numareas = AAS_TraceAreas(ms->origin, end, areas, nullptr, 16);
		bool jumppad = false;
		// Runs from the far end of the line, so the area crossed earliest is tried first.
		for (int i = numareas - 1; i >= 0; i--) {
			if (!AAS_AreaJumpPad(areas[i]))
				continue;
			jumppad = true;
			// Only jump pads are allowed, judged from the point below and not from the bot's
			// position in the air.
			const int reachnum = BotGetReachabilityToGoal(end, areas[i], ms->lastgoalareanum, ms->lastareanum,
			                                              ms->avoidreach, ms->avoidreachtime, ms->avoidreachtries,
			                                              goal, TFL_JUMPPAD, ms->avoidspots, ms->numavoidspots, nullptr);
			if (reachnum) {
				ms->lastreachnum = reachnum;
				ms->lastareanum = areas[i];
				break;
			}
			// No jump pad here was chosen for the goal, but the bot is flying all the same, so a
			// jump pad reachability of the area is taken regardless. The last one found stays, and
			// the search goes on to the areas nearer the bot.
			for (int r = AAS_NextAreaReachability(areas[i], 0); r; r = AAS_NextAreaReachability(areas[i], r)) {
				aas_reachability_t reach;
				AAS_ReachabilityFromNum(r, &reach);
				if (TypeOf(reach) == TRAVEL_JUMPPAD) {
					ms->lastreachnum = r;
					ms->lastareanum = areas[i];
				}
			}
		}
		if (jumppad && !ms->lastreachnum && botDeveloper)
			botimport.Print(PRT_MESSAGE, "client %d didn't find jumppad reachability\n", ms->client);
		// Neither time nor goal is checked in the air; the finish handler keeps steering until the
		// bot lands, swims or reaches a ladder.
		if (ms->lastreachnum)
			Dispatch(ms, ms->lastreachnum, 1, result);
	}
	// Each blocked step costs ten think times on top of the time passing. With a think time of 0.1
	// a 5 second walk loses 1.1 seconds a step and is given up after about five.
	if (result->blocked)
		ms->reachability_time -= 10 * ms->thinktime;
	VectorCopy(ms->origin, ms->lastorigin);
}

// Moves the target along one stretch and adds its length to dist, returning 1 once maxdist is used
// up. With 60 of 100 used and a stretch of 50, the target lies 40 along it and dist becomes 100.
int BotAddToTarget(vec3_t start, vec3_t end, float maxdist, float *dist, vec3_t target) {
	vec3_t dir;
	VectorSubtract(end, start, dir);
	const float len = VectorNormalize(dir);
	if (*dist + len < maxdist) {
		VectorCopy(end, target);
		*dist += len;
		return 0;
	}
	VectorMA(start, maxdist - *dist, dir, target);
	*dist = maxdist;
	return 1;
}

// Follows the route from the reachability in progress until lookahead units are covered. It needs
// the state left by BotMoveToGoal. Avoid spots are not considered, and when the route breaks off
// the result is 0, though target may already hold a point along the way.
int BotMovementViewTarget(int movestate, bot_goal_t *goal, int travelflags, float lookahead, vec3_t target) {
	bot_movestate_t *ms = BotMoveStateFromHandle(movestate);
	if (!ms || !ms->lastreachnum || !goal || !target)
		return 0;
	int reachnum = ms->lastreachnum, lastareanum = ms->lastareanum;
	vec3_t end;
	VectorCopy(ms->origin, end);
	float dist = 0;
	while (reachnum && dist < lookahead) {
		aas_reachability_t reach;
		AAS_ReachabilityFromNum(reachnum, &reach);
		if (BotAddToTarget(end, reach.start, lookahead, &dist, target))
			return 1;
		const int type = TypeOf(reach);
		// The view stays on the start of these, where target was just set, instead of passing on
		// to the far end.
		if (type == TRAVEL_TELEPORT || type == TRAVEL_ROCKETJUMP || type == TRAVEL_BFGJUMP)
			return 1;
		// For movers and jump pads the stretch from start to end is neither aimed at nor counted;
		// the next stretch begins at the far end.
		if (type != TRAVEL_ELEVATOR && type != TRAVEL_JUMPPAD && type != TRAVEL_FUNCBOB &&
		    BotAddToTarget(reach.start, reach.end, lookahead, &dist, target))
			return 1;
		reachnum = reach.areanum ? BotGetReachabilityToGoal(reach.end, reach.areanum, ms->lastgoalareanum, lastareanum,
		                                                    ms->avoidreach, ms->avoidreachtime, ms->avoidreachtries,
		                                                    goal, travelflags, nullptr, 0, nullptr)
		                         : 0;
		VectorCopy(reach.end, end);
		lastareanum = reach.areanum;
		if (lastareanum == goal->areanum) {
			// The last stretch runs to the goal itself. The answer is 1 even if the lookahead is
			// not used up, as there is nothing further to look at.
			BotAddToTarget(reach.end, goal->origin, lookahead, &dist, target);
			return 1;
		}
	}
	return 0;
}

static int BotVisible(int ent, vec3_t eye, vec3_t target) {
	const bsp_trace_t trace = AAS_Trace(eye, nullptr, nullptr, target, ent, kSolidMask);
	return trace.fraction >= 1;
}

// Walks the route from origin and gives the first point on it with a clear line to the goal.
// Without a move state there is no avoided reachability and there are no avoid spots to pass on.
int BotPredictVisiblePosition(vec3_t origin, int areanum, bot_goal_t *goal, int travelflags, vec3_t target) {
	if (!origin || !goal || !target || !areanum || !goal->areanum || areanum == goal->areanum)
		return 0;
	vec3_t end;
	VectorCopy(origin, end);
	const int lastgoalareanum = goal->areanum;
	int lastareanum = areanum;
	// The limit of 20 reachabilities ends the search on long routes and on any that would go in
	// circles.
	for (int i = 0; i < 20; i++) {
		const int reachnum = BotGetReachabilityToGoal(end, areanum, lastgoalareanum, lastareanum, 0, 0, 0, goal,
		                                              travelflags, nullptr, 0, nullptr);
		if (!reachnum)
			return 0;
		aas_reachability_t reach;
		AAS_ReachabilityFromNum(reachnum, &reach);
		if (BotVisible(goal->entitynum, goal->origin, reach.start)) {
			VectorCopy(reach.start, target);
			return 1;
		}
		// The end of the reachability that enters the goal's area is accepted even without a clear
		// line to the goal.
		if (BotVisible(goal->entitynum, goal->origin, reach.end) || reach.areanum == goal->areanum) {
			VectorCopy(reach.end, target);
			return 1;
		}
		// Remembers the area just left, so that the next choice does not lead straight back into
		// it.
		lastareanum = areanum;
		areanum = reach.areanum;
		VectorCopy(reach.end, end);
	}
	return 0;
}
