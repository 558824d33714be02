// be_aas_reach_entity.cpp: reachabilities of map entities, built once in the computation's
// final step from the entity text. A teleporter leads from the teleporter areas its trigger
// box touches to where a player comes to rest after arriving at its destination (a fall
// predicted from the destination). A jump pad leads from its jump-pad areas to where the
// push lands without steering and, for a push mostly upward, to every floor a player can
// steer to in the air (one prediction per ground face of every area). An elevator leads
// from points around its foot and from the space over it to points around its top; a
// bobbing platform from areas whose floor edge lies near one end of its swing to areas
// near the other end. Boxes of the triggers are linked into the areas as a temporary
// entity that is unlinked before the next entity. Map errors print a message and skip only
// the entity concerned.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_debug.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"

namespace {

// The size of the buffers that entity values are read into. TeleporterTrigger writes its target
// with this size and not the caller's, so a buffer handed to it must be at least this long.
constexpr int MAX_EPAIRKEY = 128;

// The arrival and the push are predicted with these stop events.
constexpr int kLandingEvents = SE_HITGROUND | SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE |
                               SE_TOUCHJUMPPAD | SE_TOUCHTELEPORTER;

// An entity without a classname matches nothing; the comparison is exact, including case.
bool ClassIs(int ent, const char *classname) {
	char value[MAX_EPAIRKEY];
	return AAS_ValueForBSPEpairKey(ent, "classname", value, sizeof(value)) && !strcmp(value, classname);
}

// The brush model number of a "model" value: the integer after its first character.
int ModelNumber(const char *model) {
	// For example "*5" gives 5. An empty value, or one with no digits after its first character,
	// gives 0, which MoverModel treats as invalid.
	return model[0] ? atoi(model + 1) : 0;
}

// The first entity, in entity order, whose "targetname" is name; 0 when none.
int FindTarget(const char *name) {
	char value[MAX_EPAIRKEY];
	// The walk starts from 0 and ends when it gets 0 back, so 0 cannot be a found entity and is
	// free to mean "none".
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent))
		if (AAS_ValueForBSPEpairKey(ent, "targetname", value, sizeof(value)) && !strcmp(value, name))
			return ent;
	return 0;
}

// A null list gives false, so AAS_NextJumpPad passes over a push whose box was linked into no
// area.
bool AnyJumpPadArea(const aas_link_t *areas) {
	for (const aas_link_t *link = areas; link; link = link->next_area)
		if (AAS_AreaJumpPad(link->areanum))
			return true;
	return false;
}

// Unlike the test above, this also matches linked areas that are not jump-pad areas. The steered
// flights use it to refuse an end inside the pad's own surroundings.
bool LinkedArea(const aas_link_t *areas, int areanum) {
	for (const aas_link_t *link = areas; link; link = link->next_area)
		if (link->areanum == areanum)
			return true;
	return false;
}

int VisualizeJumpPads(void) {
	return BotLibInt(LibVarValue("bot_visualizeJumppads", "0"));
}

// Where a player arriving at the destination comes to rest: its area, 0 to skip the
// teleporter (after its message).
int TeleporterArrival(int dest, const char *target, vec3_t destorigin) {
	// A destination inside a teleporter or jump-pad area is taken as it stands: no fall is
	// predicted and destorigin stays unchanged.
	int destarea = AAS_PointAreaNum(destorigin);
	if (AAS_AreaTeleporter(destarea) || AAS_AreaJumpPad(destarea))
		return destarea;
	vec3_t end;
	VectorCopy(destorigin, end);
	// Of this trace only startsolid is used: it tells whether a crouching box fits at the
	// destination. The resting point comes from the prediction below.
	end[2] -= 64;
	const aas_trace_t trace = AAS_TraceClientBBox(destorigin, end, PRESENCE_CROUCH, -1);
	if (trace.startsolid) {
		botimport.Print(PRT_ERROR, "teleporter destination (%s) in solid\n", target);
		return 0;
	}
	float angle = 0;
	AAS_FloatForBSPEpairKey(dest, "angle", &angle);
	vec3_t velocity = {0, 0, 0}, cmdmove = {0, 0, 0};
	// A zero angle leaves the player without speed, so he drops straight down. Any other yaw
	// throws him forward at 400 units per second: 90 gives the velocity (0, 400, 0).
	if (angle) {
		vec3_t angles = {0, angle, 0}, forward;
		AngleVectors(angles, forward, nullptr, nullptr);
		VectorScale(forward, 400, velocity);
	}
	aas_clientmove_t move;
	// Up to 30 frames of 0.1 seconds, so about 3 seconds of flight without steering, ended early
	// by one of the landing events.
	AAS_ClientMovementPrediction(&move, -1, destorigin, PRESENCE_NORMAL, 0, velocity, cmdmove, 0, 30, 0.1f,
	                             kLandingEvents, 0, nullptr, nullptr, 0);
	if (move.stopevent & (SE_ENTERSLIME | SE_ENTERLAVA))
		botimport.Print(PRT_WARNING, "teleported into slime or lava at dest %s\n", target);
	// The caller's point is overwritten, so the reachability ends where the player comes to rest
	// and not where he appears. Slime or lava only causes the warning above; the arrival still
	// counts.
	VectorCopy(move.endpos, destorigin);
	// A fall that ends in solid has no area to lead to.
	return move.endarea;
}

// A teleporter trigger's box (as its model gives it) and its target (MAX_EPAIRKEY
// characters); false, after the message, when it has no target.
bool TeleporterTrigger(int ent, const char *classname, vec3_t mins, vec3_t maxs, vec3_t origin, char *target) {
	// The box comes back relative to origin. The caller adds the two itself, and does so only once
	// the destination is known.
	char model[MAX_EPAIRKEY];
	vec3_t angles = {0, 0, 0};
	AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model));
	botimport.Print(PRT_MESSAGE, "%s model = \"%s\"\n", classname, model);
	AAS_BSPModelMinsMaxsOrigin(ModelNumber(model), angles, mins, maxs, origin);
	if (AAS_ValueForBSPEpairKey(ent, "target", target, MAX_EPAIRKEY))
		return true;
	botimport.Print(PRT_ERROR, "%s at %1.0f %1.0f %1.0f without target\n", classname, origin[0], origin[1], origin[2]);
	return false;
}

}  // namespace

// ---- Teleporters and jump pads --------------------------------------------------------------

void AAS_Reachability_Teleport(void) {
	// Both kinds of trigger are reduced to one target name, which is then resolved to a
	// destination and a resting point. The trigger's box is linked last, so the skips before that
	// point have nothing to unlink.
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
		char classname[MAX_EPAIRKEY], target[MAX_EPAIRKEY], value[MAX_EPAIRKEY];
		if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname)))
			continue;
		vec3_t mins, maxs, origin;
		if (!strcmp(classname, "trigger_multiple")) {
			if (!TeleporterTrigger(ent, classname, mins, maxs, origin, target))
				continue;
			// A trigger_multiple counts as a teleporter only through a relay. If it targets "a"
			// and a target_teleporter is named "a" with target "b", then target is overwritten
			// with "b", and the lookup below serves both classes alike.
			int relay = 0;
			for (int e = AAS_NextBSPEntity(0); e && !relay; e = AAS_NextBSPEntity(e))
				if (ClassIs(e, "target_teleporter") && AAS_ValueForBSPEpairKey(e, "targetname", value, sizeof(value)) &&
				    !strcmp(value, target))
					relay = e;
			// No message here, since a trigger_multiple may just as well set off something other
			// than a teleporter.
			if (!relay)
				continue;
			if (!AAS_ValueForBSPEpairKey(relay, "target", target, MAX_EPAIRKEY)) {
				botimport.Print(PRT_ERROR, "target_teleporter without target\n");
				continue;
			}
		} else if (strcmp(classname, "trigger_teleport") || !TeleporterTrigger(ent, classname, mins, maxs, origin, target)) {
			// The class is compared first, so TeleporterTrigger and its messages run here only for
			// a trigger_teleport.
			continue;
		}
		// The destination is found by name alone; its class is not checked.
		const int dest = FindTarget(target);
		if (!dest) {
			botimport.Print(PRT_ERROR, "teleporter without misc_teleporter_dest (%s)\n", target);
			continue;
		}
		vec3_t destorigin;
		if (!AAS_VectorForBSPEpairKey(dest, "origin", destorigin)) {
			botimport.Print(PRT_ERROR, "teleporter destination (%s) without origin\n", target);
			continue;
		}
		const int destarea = TeleporterArrival(dest, target, destorigin);
		if (!destarea)
			continue;
		vec3_t mid;
		VectorAdd(origin, mins, mins);
		VectorAdd(origin, maxs, maxs);
		VectorMiddle(mins, maxs, mid);
		// From here on the box is linked into the areas and must be unlinked before the next
		// entity. The break on an empty pool leaves only the inner loop, so the unlinking below
		// still runs.
		aas_link_t *areas = AAS_LinkEntityClientBBox(mins, maxs, -1, PRESENCE_CROUCH);
		if (!areas)
			botimport.Print(PRT_MESSAGE, "trigger_multiple not in any area\n");
		// The team restriction is read from the trigger itself, not from the relay or the
		// destination.
		const int traveltype = TRAVEL_TELEPORT | AAS_TravelFlagsForTeam(ent);
		for (const aas_link_t *link = areas; link; link = link->next_area) {
			if (!AAS_AreaTeleporter(link->areanum))
				continue;
			if (!AAS_CreateReachability(link->areanum, destarea, 0, 0, mid, destorigin, traveltype,
			                            aassettings.rs_teleport))
				break;
		}
		AAS_UnlinkFromAreas(areas);
	}
}

// The start point and the box are filled in before the target is looked up, so they are set even
// when 0 is returned. The velocity is written only on success.
int AAS_GetJumpPadInfo(int ent, vec3_t areastart, vec3_t absmins, vec3_t absmaxs, vec3_t velocity) {
	char model[MAX_EPAIRKEY], target[MAX_EPAIRKEY];
	AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model));
	vec3_t origin, angles = {0, 0, 0};
	AAS_BSPModelMinsMaxsOrigin(ModelNumber(model), angles, absmins, absmaxs, origin);
	VectorAdd(origin, absmins, absmins);
	VectorAdd(origin, absmaxs, absmaxs);
	vec3_t center, end;
	VectorMiddle(absmins, absmaxs, center);
	VectorCopy(center, end);
	// The start is moved up from the middle of the trigger by as much as a crouching box can rise,
	// at most 64 units. If the middle is in solid, the middle itself is used.
	end[2] += 64;
	const aas_trace_t trace = AAS_TraceClientBBox(center, end, PRESENCE_CROUCH, -1);
	if (trace.startsolid) {
		botimport.Print(PRT_MESSAGE, "trigger_push start solid\n");
		VectorCopy(center, areastart);
	} else {
		VectorCopy(trace.endpos, areastart);
	}
	areastart[2] += 0.125f;
	AAS_ValueForBSPEpairKey(ent, "target", target, sizeof(target));
	const int targetent = FindTarget(target);
	if (!targetent) {
		botimport.Print(PRT_MESSAGE, "trigger_push without target entity %s\n", target);
		return 0;
	}
	vec3_t targetorigin;
	AAS_VectorForBSPEpairKey(targetent, "origin", targetorigin);
	const float gravity = aassettings.phys_gravity;
	const float height = targetorigin[2] - center[2];
	// The time a push needs to lose its upward speed exactly at the target's height. A height of
	// 100 under gravity 800 gives 0.5 seconds, hence an upward speed of 0.5 * 800 = 400 below.
	const float time = sqrtf(2 * height / gravity);
	// A target level with or below the pad gives no flight time (0 or not a number).
	if (!(time > 0)) {
		botimport.Print(PRT_MESSAGE, "trigger_push without time\n");
		return 0;
	}
	vec3_t dir;
	VectorSubtract(targetorigin, center, dir);
	const float dist = VectorNormalize(dir);
	// dir times dist is the offset to the target again, so this spreads the horizontal part over
	// the flight time and adds a tenth. A target 300 units away along x with a time of 0.5 gives
	// 300 / 0.5 * 1.1 = 660.
	const float forward = dist / time * 1.1f;
	velocity[0] = dir[0] * forward;
	velocity[1] = dir[1] * forward;
	velocity[2] = time * gravity;
	return 1;
}

namespace {

// The next trigger_push after *ent that describes a usable pad and touches a jump-pad area:
// the areas its box is linked into (the caller unlinks them), or null after the last.
aas_link_t *AAS_NextJumpPad(int *ent, vec3_t areastart, vec3_t absmins, vec3_t absmaxs, vec3_t velocity) {
	// *ent is the cursor of the walk: the caller starts it at 0 and hands it back unchanged to get
	// the next pad. Lists of pushes that touch no jump-pad area are unlinked here, so the caller
	// owns only the list it receives.
	while ((*ent = AAS_NextBSPEntity(*ent)) != 0) {
		if (!ClassIs(*ent, "trigger_push") || !AAS_GetJumpPadInfo(*ent, areastart, absmins, absmaxs, velocity))
			continue;
		aas_link_t *areas = AAS_LinkEntityClientBBox(absmins, absmaxs, -1, PRESENCE_CROUCH);
		if (AnyJumpPadArea(areas))
			return areas;
		botimport.Print(PRT_MESSAGE, "trigger_push not in any jump pad area\n");
		AAS_UnlinkFromAreas(areas);
	}
	return nullptr;
}

// The push without steering: up to 20 predictions while the player lands back on the pad.
// false when the pool ran out.
bool AAS_JumpPadLanding(int ent, aas_link_t *areas, vec3_t areastart, vec3_t velocity, int visualize) {
	vec3_t cmdmove = {0, 0, 0};
	aas_clientmove_t move;
	memset(&move, 0, sizeof(move));
	// Landing on the pad again overwrites the caller's areastart and velocity, and the next
	// prediction continues from them. A player still bouncing after 20 rounds gets no
	// reachability, but the result is true because the pool is not the cause.
	for (int i = 0; i < 20; i++) {
		AAS_ClientMovementPrediction(&move, -1, areastart, PRESENCE_NORMAL, 0, velocity, cmdmove, 0, 30, 0.1f,
		                             kLandingEvents, 0, nullptr, nullptr, visualize);
		const int area2num = move.endarea;
		bool onpad = false;
		for (const aas_link_t *link = areas; link && !onpad; link = link->next_area)
			onpad = AAS_AreaJumpPad(link->areanum) && link->areanum == area2num;
		if (onpad) {
			// Pushed again by the same pad.
			VectorCopy(move.endpos, areastart);
			VectorCopy(move.velocity, velocity);
			continue;
		}
		// A flight that ends in no area has nothing to lead to. That is not a lack of links
		// either, so the caller carries on.
		if (!area2num)
			return true;
		// For a jump pad these two fields hold speeds, not a face and an edge: the upward speed
		// and the horizontal speed, both truncated. A velocity of (300, 400, 620.7) is stored as
		// 620 and 500.
		const int facenum = (int)velocity[2];
		const int edgenum = (int)sqrtf(velocity[0] * velocity[0] + velocity[1] * velocity[1]);
		const int traveltype = TRAVEL_JUMPPAD | AAS_TravelFlagsForTeam(ent);
		for (const aas_link_t *link = areas; link; link = link->next_area) {
			if (!AAS_AreaJumpPad(link->areanum) || AAS_ReachabilityExists(link->areanum, area2num))
				continue;
			if (!AAS_CreateReachability(link->areanum, area2num, facenum, edgenum, areastart, move.endpos, traveltype,
			                            aassettings.rs_jumppad))
				return false;
		}
		return true;
	}
	return true;
}

// The floors a player can steer to in the air. false when the pool ran out.
bool AAS_JumpPadAirControl(int ent, aas_link_t *areas, const vec3_t areastart, const vec3_t velocity) {
	const int stopevents = SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE | SE_TOUCHJUMPPAD |
	                       SE_TOUCHTELEPORTER | SE_HITGROUNDAREA;
	const int traveltype = TRAVEL_JUMPPAD | AAS_TravelFlagsForTeam(ent);
	// Area 0 stands for "no area", so the walk starts at 1. An area that one of the linked areas
	// already reaches is skipped, which is why the landing without steering has to be built first.
	// The cheap tests on area and face come before the prediction, which is the costly step.
	for (int area2num = 1; area2num < aasworld.numareas; area2num++) {
		bool skip = false;
		for (const aas_link_t *link = areas; link && !skip; link = link->next_area)
			skip = link->areanum == area2num || AAS_ReachabilityExists(link->areanum, area2num);
		if (skip)
			continue;
		const aas_area_t &area2 = AAS_ReachArea(area2num);
		for (int i = 0; i < area2.numfaces; i++) {
			const int entry = AAS_ReachFaceEntry(area2, i);
			if (!(AAS_ReachFace(entry).faceflags & FACE_GROUND))
				continue;
			vec3_t facecenter;
			AAS_FaceCenter(abs(entry), facecenter);
			// Only floors whose centre is level with or above the start are tried.
			if (areastart[2] > facecenter[2])
				continue;
			vec3_t start, vel;
			VectorCopy(areastart, start);
			VectorCopy(velocity, vel);
			float speed;
			// speed is the horizontal speed needed to come down on the face's centre with this
			// upward push. A floor for which none is found, or which needs 150 or more, is left
			// out as too far to steer to.
			if (!AAS_HorizontalVelocityForJump(vel[2], start, facecenter, &speed) || speed >= 150)
				continue;
			// The offset itself times the speed, not a unit vector.
			vec3_t cmdmove = {(facecenter[0] - start[0]) * speed, (facecenter[1] - start[1]) * speed, 0};
			aas_clientmove_t move;
			// The steering is applied for the whole 30 frames here, while the landing prediction
			// uses none. Passing area2num as the stop area lets SE_HITGROUNDAREA end the flight on
			// that area's ground.
			AAS_ClientMovementPrediction(&move, -1, start, PRESENCE_NORMAL, 0, vel, cmdmove, 30, 30, 0.1f, stopevents,
			                             area2num, nullptr, nullptr, 0);
			// Using up the 30 frames means that nothing ended the flight. Entering water does stop
			// the prediction but is missing from the accepted events, so a flight into water
			// creates nothing.
			if (move.frames >= 30 || (move.stopevent & (SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE)) ||
			    !(move.stopevent & (SE_HITGROUNDAREA | SE_TOUCHTELEPORTER | SE_TOUCHJUMPPAD)) ||
			    LinkedArea(areas, move.endarea))
				continue;
			// As in AAS_JumpPadLanding the first value is the upward speed, but the second is the
			// length of the steering vector and not a speed of the push.
			const int facenum = (int)vel[2];
			const int edgenum = (int)sqrtf(cmdmove[0] * cmdmove[0] + cmdmove[1] * cmdmove[1]);
			for (const aas_link_t *link = areas; link; link = link->next_area) {
				if (!AAS_AreaJumpPad(link->areanum) || AAS_ReachabilityExists(link->areanum, area2num))
					continue;
				if (!AAS_CreateReachability(link->areanum, move.endarea, facenum, edgenum, start, facecenter,
				                            traveltype, aassettings.rs_aircontrolledjumppad))
					return false;
			}
		}
	}
	return true;
}

}  // namespace

void AAS_Reachability_JumpPad(void) {
	const int visualize = VisualizeJumpPads();
	vec3_t areastart, absmins, absmaxs, velocity;
	int ent = 0;
	while (aas_link_t *areas = AAS_NextJumpPad(&ent, areastart, absmins, absmaxs, velocity)) {
		botimport.Print(PRT_MESSAGE, "found a trigger_push with velocity %f %f %f\n", velocity[0], velocity[1],
		                velocity[2]);
		// The two builders complement each other. A velocity of (0, 0, 700) gets only the steered
		// floors, (300, 0, 500) only the landing, and (80, -60, 700) both. The limit of 100 is
		// tested on the velocity as the landing step left it.
		bool pool = true;
		if (velocity[0] || velocity[1])
			pool = AAS_JumpPadLanding(ent, areas, areastart, velocity, visualize);
		// A push mostly upward may be steered in the air.
		if (pool && fabsf(velocity[0]) <= 100 && fabsf(velocity[1]) <= 100)
			pool = AAS_JumpPadAirControl(ent, areas, areastart, velocity);
		// Unlinking comes before the check of the pool, so that stopping early leaves no temporary
		// links in the areas.
		AAS_UnlinkFromAreas(areas);
		if (!pool)
			return;
	}
}

// Pads are tried in entity order and the first one whose unsteered flight touches the box decides
// the answer; later pads are not compared with it.
int AAS_BestReachableFromJumpPadArea(vec3_t origin, vec3_t mins, vec3_t maxs) {
	const int visualize = VisualizeJumpPads();
	vec3_t bboxmins, bboxmaxs;
	VectorAdd(origin, mins, bboxmins);
	VectorAdd(origin, maxs, bboxmaxs);
	vec3_t areastart, absmins, absmaxs, velocity, cmdmove = {0, 0, 0};
	int ent = 0;
	while (aas_link_t *areas = AAS_NextJumpPad(&ent, areastart, absmins, absmaxs, velocity)) {
		aas_clientmove_t move;
		// Only a prediction that ran counts: a failed one reports frame 0 without a hit.
		if (AAS_ClientMovementHitBBox(&move, -1, areastart, PRESENCE_NORMAL, 0, velocity, cmdmove, 0, 30, 0.1f,
		                              bboxmins, bboxmaxs, visualize) &&
		    move.frames < 30) {
			int best = 0;
			float bestvolume = 0;
			for (const aas_link_t *link = areas; link; link = link->next_area) {
				if (!AAS_AreaJumpPad(link->areanum))
					continue;
				const float volume = AAS_AreaVolume(link->areanum);
				// The first jump-pad area is taken whatever its volume, so a hit does not end
				// without an area. Between equal volumes the later one in the list wins.
				if (!best || volume >= bestvolume) {
					best = link->areanum;
					bestvolume = volume;
				}
			}
			AAS_UnlinkFromAreas(areas);
			return best;
		}
		AAS_UnlinkFromAreas(areas);
	}
	return 0;
}

// ---- Elevators and bobbing platforms --------------------------------------------------------

namespace {

// The eight side offsets of a box: the middles of its sides, then its corners.
void BoxSideOffset(int i, const vec3_t mins, const vec3_t mid, const vec3_t maxs, float *x, float *y) {
	// Index 0 picks the minimum, 1 the middle and 2 the maximum, first for x and then for y. In a
	// box from -64 to 64, i = 0 gives (-64, 0) and i = 4 gives (-64, 64). i must lie in 0 .. 7.
	static const int pick[8][2] = {{0, 1}, {1, 2}, {2, 1}, {1, 0}, {0, 2}, {2, 2}, {2, 0}, {0, 0}};
	const float *xs[3] = {mins, mid, maxs};
	*x = xs[pick[i][0]][0];
	*y = xs[pick[i][1]][1];
}

bool GroundedOrLiquid(int areanum) {
	// 0 is tested first because it is no area whose settings could be asked for. The climbing
	// searches of the elevator go on until this holds.
	return areanum && (AAS_AreaGrounded(areanum) || AAS_AreaSwim(areanum));
}

// The model number of a mover entity, or 0 after the class's message.
int MoverModel(int ent, const char *classname) {
	char model[MAX_EPAIRKEY];
	if (!AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model))) {
		botimport.Print(PRT_ERROR, "%s without model\n", classname);
		return 0;
	}
	const int modelnum = ModelNumber(model);
	// Model 0 is the world itself and cannot be a mover, which leaves 0 free as the failure value.
	if (modelnum <= 0) {
		botimport.Print(PRT_ERROR, "%s with invalid model number\n", classname);
		return 0;
	}
	return modelnum;
}

}  // namespace

void AAS_Reachability_Elevator(void) {
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
		if (!ClassIs(ent, "func_plat"))
			continue;
		const int modelnum = MoverModel(ent, "func_plat");
		if (!modelnum)
			continue;
		vec3_t mins, maxs, origin, angles = {0, 0, 0};
		AAS_BSPModelMinsMaxsOrigin(modelnum, angles, mins, maxs, nullptr);
		AAS_VectorForBSPEpairKey(ent, "origin", origin);
		// Missing or zero keys fall back to a lip of 8, a speed of 200 and a travel of the model's
		// thickness less the lip: 136 units thick gives a height of 128.
		float lip = 0, height = 0, speed = 0;
		AAS_FloatForBSPEpairKey(ent, "lip", &lip);
		if (!lip)
			lip = 8;
		AAS_FloatForBSPEpairKey(ent, "height", &height);
		if (!height)
			height = maxs[2] - mins[2] - lip;
		AAS_FloatForBSPEpairKey(ent, "speed", &speed);
		if (!speed)
			speed = 200;
		const float ctrx = origin[0] + (mins[0] + maxs[0]) * 0.5f, ctry = origin[1] + (mins[1] + maxs[1]) * 0.5f;
		// The model is placed in its raised position, so its top is maxs and the lowered top lies
		// height below that. With maxs at 0 and a height of 128 the two levels are 2 and -126.
		const float platbottom = maxs[2] - height + 2, plattop = maxs[2] + 2;
		for (int i = 0; i < 3; i++) {
			mins[i] -= 1;
			maxs[i] += 1;
		}
		vec3_t mid;
		// The middle is computed once. The box grows equally on both sides further down, so it
		// stays valid.
		VectorMiddle(mins, maxs, mid);
		const int traveltype = TRAVEL_ELEVATOR | AAS_TravelFlagsForTeam(ent);
		// Positions 0 to 7 lie around the foot of the platform. Position 8 takes its area from a
		// point over the raised platform, while its start is set over the middle of the lowered
		// one.
		for (int pos = 0; pos < 9; pos++) {
			vec3_t bottomorg;
			int area1num = 0;
			if (pos < 8) {
				BoxSideOffset(pos, mins, mid, maxs, &bottomorg[0], &bottomorg[1]);
				bottomorg[0] += origin[0];
				bottomorg[1] += origin[1];
				bottomorg[2] = platbottom + 16;
				area1num = AAS_PointAreaNum(bottomorg);
				// The point climbs in steps of 4, from 16 to at most 80 units over the lowered
				// platform, until it lies in a grounded or swim area. This finds floors that are
				// higher than the platform's lowest position.
				for (int k = 0; k < 16 && !GroundedOrLiquid(area1num); k++) {
					bottomorg[2] += 4;
					area1num = AAS_PointAreaNum(bottomorg);
				}
				if (!GroundedOrLiquid(area1num))
					continue;
			} else {
				vec3_t above = {ctrx, ctry, plattop + 24};
				area1num = AAS_PointAreaNum(above);
				if (!area1num)
					continue;
				VectorSet(bottomorg, ctrx, ctry, platbottom + 24);
			}
			bool created = false;
			// A ring that creates something is the last one for this start, but its eight sides
			// are all tried first, so one start can lead to several areas. With nothing created,
			// the rings of the first start lie 5, 9 and 13 units outside the model, and the next
			// start begins at 17.
			for (int ring = 0; ring < 3 && !created; ring++) {
				// The growth is never undone, also not between start positions.
				for (int i = 0; i < 3; i++) {
					mins[i] -= 4;
					maxs[i] += 4;
				}
				for (int side = 0; side < 8; side++) {
					vec3_t toporg;
					BoxSideOffset(side, mins, mid, maxs, &toporg[0], &toporg[1]);
					toporg[0] += origin[0];
					toporg[1] += origin[1];
					toporg[2] = plattop + 16;
					vec3_t tracestart = {ctrx, ctry, plattop + 32};
					int area2num = 0;
					bool found = false;
					// k = 0 tests the first height without climbing. A point counts only if a
					// crouching box can move to it unhindered from over the raised platform, so
					// exits behind a wall are refused.
					for (int k = 0; k <= 16 && !found; k++) {
						if (k)
							toporg[2] += 4;
						area2num = AAS_PointAreaNum(toporg);
						if (!GroundedOrLiquid(area2num))
							continue;
						vec3_t traceend = {toporg[0], toporg[1], toporg[2] + 1};
						const aas_trace_t trace = AAS_TraceClientBBox(tracestart, traceend, PRESENCE_CROUCH, -1);
						found = !trace.startsolid && trace.fraction >= 1;
					}
					// Swim areas end the climb above but are refused here: the way up must lead
					// onto ground.
					if (!found || area2num == area1num || !AAS_AreaGrounded(area2num) ||
					    AAS_ReachabilityExists(area1num, area2num))
						continue;
					vec3_t dir, start;
					vec3_t bottomcenter = {ctrx, ctry, platbottom};
					VectorSubtract(bottomorg, bottomcenter, dir);
					VectorNormalize(dir);
					// The start is pushed outwards from the middle of the lowered platform. dir
					// also has an upward part that is dropped, so the sideways shift is less than
					// 24. A start still within the grown box is refused, as a bot waiting there
					// would be in the platform's way.
					VectorSet(start, bottomorg[0] + 24 * dir[0], bottomorg[1] + 24 * dir[1], bottomorg[2]);
					bool inside = true;
					for (int i = 0; i < 3; i++)
						inside = inside && start[i] >= origin[i] + mins[i] && start[i] <= origin[i] + maxs[i];
					if (inside)
						continue;
					// In hundredths of a second: a height of 128 at speed 200 adds 64 to the fixed
					// starting time.
					const float time = (float)(int)aassettings.rs_startelevator + height * 100 / speed;
					// The face and edge fields carry the platform's model number and its truncated
					// height instead of a face and an edge.
					if (AAS_CreateReachability(area1num, area2num, modelnum, (int)height, start, toporg, traveltype,
					                           time))
						created = true;
				}
			}
		}
	}
}

// Each edge of an area's ground faces is compared with each side of the polygon, and the closest
// stretch gives one candidate. The tests after the search then drop candidates that cannot be
// walked, jumped or dropped.
aas_reachlink_t *AAS_FindFaceReachabilities(vec3_t *facepoints, int numpoints, aas_plane_t *plane, int towardsface) {
	aas_reachlink_t *first = nullptr;
	const float maxjump = 2 * AAS_MaxJumpDistance(aassettings.phys_jumpvel);
	for (int areanum = 1; areanum < aasworld.numareas; areanum++) {
		const aas_area_t &area = AAS_ReachArea(areanum);
		float bestdist = 999999;
		int bestfacenum = 0;
		const aas_plane_t *bestfaceplane = nullptr;
		vec3_t beststart = {0, 0, 0}, bestend = {0, 0, 0}, beststart2 = {0, 0, 0}, bestend2 = {0, 0, 0};
		for (int i = 0; i < area.numfaces; i++) {
			const int entry = AAS_ReachFaceEntry(area, i);
			const aas_face_t &face = AAS_ReachFace(entry);
			if (!(face.faceflags & FACE_GROUND))
				continue;
			const aas_plane_t *faceplane = &aasworld.planes[face.planenum];
			for (int j = 0; j < face.numedges; j++) {
				const int edgenum = aasworld.edgeindex[face.firstedge + j];
				const float *v1 = AAS_ReachVertex(edgenum, 0), *v2 = AAS_ReachVertex(edgenum, 1);
				// The modulo joins the last point to the first, which closes the polygon.
				for (int l = 0; l < numpoints; l++) {
					const float dist =
					    AAS_ClosestEdgePoints(v1, v2, facepoints[l], facepoints[(l + 1) % numpoints], faceplane, plane,
					                          beststart, bestend, beststart2, bestend2, bestdist);
					// The best points and the distance are carried from call to call. A pair that
					// is about equally close may widen the stretch without lowering the distance,
					// and the face found first is then kept.
					if (dist < bestdist) {
						bestfacenum = entry;
						bestfaceplane = faceplane;
						bestdist = dist;
					}
				}
			}
		}
		if (bestdist > 192 || !bestfaceplane)
			continue;
		vec3_t start, end;
		// The points lie in the middle of the widest closest stretch, start on the area's edge and
		// end on the polygon's. The swap below turns them round for a way off the platform.
		VectorMiddle(beststart, beststart2, start);
		VectorMiddle(bestend, bestend2, end);
		if (!towardsface) {
			vec3_t tmp;
			VectorCopy(start, tmp);
			VectorCopy(end, start);
			VectorCopy(tmp, end);
		}
		// The gap may be at most twice the jump distance, and the end may lie from 128 below to 32
		// above the start. With the start at 0, ends from -128 to 32 pass.
		const float dx = end[0] - start[0], dy = end[1] - start[1];
		const float hordist = sqrtf(dx * dx + dy * dy);
		if (hordist > maxjump || end[2] - 32 > start[2] || end[2] < start[2] - 128)
			continue;
		float speed;
		// A gap wider than 32 must be crossable with no upward speed, so by running off the edge
		// and not by jumping.
		if (hordist > 32 && !AAS_HorizontalVelocityForJump(0, start, end, &speed))
			continue;
		start[2] += 1;
		end[2] += 1;
		// In either direction this is the point on the platform's side, tested against the area's
		// floor. If it does not lie over that floor, the way may rise by at most 16: a rise of 19
		// is kept only when the platform point is over the floor.
		vec3_t testpoint;
		VectorCopy(towardsface ? end : start, testpoint);
		// The point's own z takes part in the dot product: for the level floors the test is
		// made on, only x and y decide the inside test below.
		testpoint[2] = (bestfaceplane->dist - DotProduct(bestfaceplane->normal, testpoint)) / bestfaceplane->normal[2];
		if (!AAS_PointInsideFace(abs(bestfacenum), testpoint, 0.1f) && end[2] - 16 > start[2])
			continue;
		aas_reachlink_t *lreach = AAS_AllocReachability();
		// With the pool empty, the links gathered so far are still returned and still have to be
		// given back by the caller.
		if (!lreach)
			return first;
		// This is the area on the floor's side in both directions: the one to board from when
		// going towards the face, the one to arrive in when leaving it.
		lreach->areanum = areanum;
		lreach->facenum = 0;
		lreach->edgenum = 0;
		VectorCopy(start, lreach->start);
		VectorCopy(end, lreach->end);
		lreach->traveltype = 0;
		lreach->traveltime = 0;
		lreach->next = first;
		first = lreach;
		AAS_PermanentLine(start, end, towardsface ? 1 : 2);
	}
	return first;
}

void AAS_Reachability_FuncBobbing(void) {
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
		if (!ClassIs(ent, "func_bobbing"))
			continue;
		float height = 0;
		AAS_FloatForBSPEpairKey(ent, "height", &height);
		if (!height)
			height = 32;
		const int modelnum = MoverModel(ent, "func_bobbing");
		if (!modelnum)
			continue;
		int spawnflags = 0;
		AAS_IntForBSPEpairKey(ent, "spawnflags", &spawnflags);
		vec3_t mins, maxs, origin, mid, angles = {0, 0, 0};
		AAS_BSPModelMinsMaxsOrigin(modelnum, angles, mins, maxs, nullptr);
		AAS_VectorForBSPEpairKey(ent, "origin", origin);
		VectorAdd(mins, origin, mins);
		VectorAdd(maxs, origin, maxs);
		VectorMiddle(mins, maxs, mid);
		// Flag 1 swings along x, flag 2 along y, otherwise the platform moves vertically; with
		// both flags set x wins. height is the distance to either side: a middle at x = 100 with
		// the default of 32 swings from 68 to 132.
		const int axis = (spawnflags & 1) ? 0 : (spawnflags & 2) ? 1 : 2;
		vec3_t move_start, move_end;
		VectorCopy(mid, move_start);
		VectorCopy(mid, move_end);
		move_start[axis] -= height;
		move_end[axis] += height;
		Log_Write("funcbob model %d, start = {%1.1f, %1.1f, %1.1f} end = {%1.1f, %1.1f, %1.1f}\n", modelnum,
		          move_start[0], move_start[1], move_start[2], move_end[0], move_end[1], move_end[2]);
		// The platform's top at either end of the swing, as a face 24 above it.
		const float top = maxs[2] - mid[2] + 24;
		// The corners run around the rectangle, so that neighbouring entries form its sides as
		// AAS_FindFaceReachabilities expects.
		const float corners[4][2] = {{maxs[0] - mid[0], maxs[1] - mid[1]},
		                             {maxs[0] - mid[0], mins[1] - mid[1]},
		                             {mins[0] - mid[0], mins[1] - mid[1]},
		                             {mins[0] - mid[0], maxs[1] - mid[1]}};
		vec3_t start_edgeverts[4], end_edgeverts[4];
		for (int i = 0; i < 4; i++) {
			VectorSet(start_edgeverts[i], move_start[0] + corners[i][0], move_start[1] + corners[i][1],
			          move_start[2] + top);
			VectorSet(end_edgeverts[i], move_end[0] + corners[i][0], move_end[1] + corners[i][1], move_end[2] + top);
		}
		// With a normal of (0, 0, 1) the plane's distance is simply the height of the face.
		aas_plane_t start_plane = {{0, 0, 1}, start_edgeverts[0][2], 0};
		aas_plane_t end_plane = {{0, 0, 1}, end_edgeverts[0][2], 0};
		vec3_t start_top = {move_start[0], move_start[1], move_start[2] + top};
		vec3_t end_top = {move_end[0], move_end[1], move_end[2] + top};
		// Both ends must lie in an area, otherwise the platform is skipped whole, for both
		// directions.
		if (!AAS_PointAreaNum(start_top) || !AAS_PointAreaNum(end_top))
			continue;
		const int traveltype = TRAVEL_FUNCBOB | AAS_TravelFlagsForTeam(ent);
		const int startcoord = (int)move_start[axis], endcoord = (int)move_end[axis];
		// The first pass boards at move_start and leaves at move_end. A vertical platform gets
		// only this pass, so only the way from its lower end to its upper one.
		for (int pass = 0; pass < 2; pass++) {
			aas_reachlink_t *firststartreach, *firstendreach;
			if (pass == 0) {
				firststartreach = AAS_FindFaceReachabilities(start_edgeverts, 4, &start_plane, 1);
				firstendreach = AAS_FindFaceReachabilities(end_edgeverts, 4, &end_plane, 0);
			} else if (spawnflags & 3) {
				// A horizontal swing goes both ways.
				firststartreach = AAS_FindFaceReachabilities(end_edgeverts, 4, &end_plane, 1);
				firstendreach = AAS_FindFaceReachabilities(start_edgeverts, 4, &start_plane, 0);
			} else {
				break;
			}
			const float *org = pass == 0 ? start_top : end_top;
			// The boarding coordinate goes into the upper 16 bits and the leaving one into the
			// lower: 68 and 132 give 68 * 65536 + 132 = 4456580. The mask keeps the sign bits of a
			// negative lower value out of the upper half.
			const int edgenum = pass == 0 ? (startcoord << 16) | (endcoord & 0xffff) : (endcoord << 16) | (startcoord & 0xffff);
			// The spawnflags go above the model number, so flag 1 and model 5 give 65541. The
			// model number must fit into 16 bits.
			const int facenum = (spawnflags << 16) | modelnum;
			for (aas_reachlink_t *s = firststartreach; s; s = s->next) {
				for (aas_reachlink_t *e = firstendreach; e; e = e->next) {
					Log_Write("funcbob reach from area %d to %d\n", s->areanum, e->areanum);
					vec3_t dir, p1, p2, points[10];
					int areas[10];
					// The direction points level from the platform's middle to the boarding point,
					// so the start moves back from the platform's edge, up to 16 units. It stops
					// where the traced line enters a second area.
					VectorSubtract(s->start, org, dir);
					dir[2] = 0;
					VectorNormalize(dir);
					VectorSet(p1, s->start[0] + dir[0], s->start[1] + dir[1], s->start[2] + 1);
					VectorSet(p2, s->start[0] + 16 * dir[0], s->start[1] + 16 * dir[1], s->start[2] + 1);
					const int numareas = AAS_TraceAreas(p1, p2, areas, points, 10);
					if (numareas <= 0)
						continue;
					VectorCopy(numareas == 1 ? p2 : points[1], s->start);
					if (!AAS_PointAreaNum(s->start) || !AAS_PointAreaNum(e->end))
						continue;
					AAS_CreateReachability(s->areanum, e->areanum, facenum, edgenum, s->start, e->end, traveltype,
					                       aassettings.rs_funcbob);
				}
			}
			// The candidates come from the same pool as the real reachabilities and must go back
			// after each pass. The next pointer is read first because freeing zeroes the link.
			for (aas_reachlink_t *l = firststartreach, *next; l; l = next) {
				next = l->next;
				AAS_FreeReachability(l);
			}
			for (aas_reachlink_t *l = firstendreach, *next; l; l = next) {
				next = l->next;
				AAS_FreeReachability(l);
			}
		}
	}
}
