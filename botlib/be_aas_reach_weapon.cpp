// be_aas_reach_weapon.cpp: the weapon-jump and grapple builders of the computation's second
// pass. Rocket jumps only go to areas worth the trouble: at the computation's start the
// areas holding valuable items and every jump-pad area are marked as weapon-jump targets.
// Both builders aim from the floor below the source area's centre at the faces of the
// destination area: a rocket jump at its floors (confirmed by movement prediction), the
// grapple at its walls and ceilings within range (a line to the wall behind the face, a box
// along it and a fall from where the hook holds).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"
#include "botlib/l_log.h"

namespace {

// The item classes whose areas are weapon-jump targets.
const char *const kWeaponJumpClasses[] = {
    "item_armor_body", "item_armor_combat", "item_health_large",    "weapon_grenadelauncher",
    "weapon_rocketlauncher", "weapon_arcgun", "weapon_plasmagun", "weapon_railgun",
    "weapon_fusion",   "item_power",        "item_regen",          "item_invulnerability",
};

bool WeaponJumpClass(const char *classname) {
	for (const char *c : kWeaponJumpClasses)
		if (!strcmp(c, classname))
			return true;
	return false;
}

// Where both builders start: the floor below area 1's centre; false when area 1 lies wholly
// above area 2 or the crouch box starts in solid there.
bool WeaponJumpStart(int area1num, int area2num, vec3_t start) {
	if (AAS_ReachArea(area1num).mins[2] > AAS_ReachArea(area2num).maxs[2])
		return false;
	VectorCopy(aasworld.areas[area1num].center, start);
	if (!AAS_PointAreaNum(start))
		Log_Write("area %d center %f %f %f in solid?\r\n", area1num, start[0], start[1], start[2]);
	vec3_t end;
	VectorCopy(start, end);
	end[2] -= 1000;
	const aas_trace_t trace = AAS_TraceClientBBox(start, end, PRESENCE_CROUCH, -1);
	if (trace.startsolid)
		return false;
	VectorCopy(trace.endpos, start);
	return true;
}

}  // namespace

void AAS_SetWeaponJumpAreaFlags(void) {
	vec3_t mins = {-15, -15, -15}, maxs = {15, 15, 15};
	int count = 0;
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
		char classname[128];
		vec3_t origin, goalorigin;
		if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname)) || !WeaponJumpClass(classname) ||
		    !AAS_VectorForBSPEpairKey(ent, "origin", origin))
			continue;
		int spawnflags = 0;
		AAS_IntForBSPEpairKey(ent, "spawnflags", &spawnflags);
		// An item that hangs in the air keeps its origin.
		if (!(spawnflags & 1) && !AAS_DropToFloor(origin, mins, maxs))
			botimport.Print(PRT_MESSAGE, "%s in solid at (%1.1f %1.1f %1.1f)\n", classname, origin[0], origin[1],
			                origin[2]);
		const int areanum = AAS_BestReachableArea(origin, mins, maxs, goalorigin);
		aasworld.areasettings[areanum].areaflags |= AREA_WEAPONJUMP;
		count++;
	}
	for (int i = 1; i < aasworld.numareas; i++) {
		if (AAS_AreaJumpPad(i)) {
			aasworld.areasettings[i].areaflags |= AREA_WEAPONJUMP;
			count++;
		}
	}
	botimport.Print(PRT_MESSAGE, "%d weapon jump areas\n", count);
}

int AAS_Reachability_WeaponJump(int area1num, int area2num) {
	if (!AAS_AreaGrounded(area1num) || AAS_AreaSwim(area1num))
		return 0;
	if (!AAS_AreaGrounded(area2num) || !(aasworld.areasettings[area2num].areaflags & AREA_WEAPONJUMP))
		return 0;
	const aas_area_t &area2 = AAS_ReachArea(area2num);
	vec3_t start;
	if (!WeaponJumpStart(area1num, area2num, start))
		return 0;
	const int stopevents = SE_HITGROUND | SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE |
	                       SE_TOUCHJUMPPAD | SE_HITGROUNDAREA;
	for (int i = 0; i < area2.numfaces; i++) {
		const int entry = AAS_ReachFaceEntry(area2, i);
		if (!(AAS_ReachFace(entry).faceflags & FACE_GROUND))
			continue;
		vec3_t facecenter;
		AAS_FaceCenter(abs(entry), facecenter);
		if (facecenter[2] < start[2] + 64)
			continue;
		const float zvel = AAS_RocketJumpZVelocity(start);
		float speed;
		if (!AAS_HorizontalVelocityForJump(zvel, start, facecenter, &speed) || speed >= 300)
			continue;
		// The horizontal offset itself times the speed, not a unit vector.
		vec3_t cmdmove = {(facecenter[0] - start[0]) * speed, (facecenter[1] - start[1]) * speed, 0};
		vec3_t velocity = {0, 0, zvel};
		aas_clientmove_t move;
		AAS_ClientMovementPrediction(&move, -1, start, PRESENCE_NORMAL, 1, velocity, cmdmove, 30, 30, 0.1f, stopevents,
		                             area2num, nullptr, nullptr, 0);
		if (move.frames < 30 && !(move.stopevent & (SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE)) &&
		    (move.stopevent & (SE_HITGROUNDAREA | SE_TOUCHJUMPPAD)))
			return AAS_CreateReachability(area1num, area2num, 0, 0, start, facecenter, TRAVEL_ROCKETJUMP,
			                              aassettings.rs_rocketjump)
			           ? 1
			           : 0;
	}
	return 0;
}

int AAS_Reachability_Grapple(int area1num, int area2num) {
	if (!AAS_AreaGrounded(area1num) || AAS_AreaSwim(area1num) || !(AAS_AreaPresenceType(area1num) & PRESENCE_NORMAL))
		return 0;
	const aas_area_t &area2 = AAS_ReachArea(area2num);
	vec3_t start;
	if (!WeaponJumpStart(area1num, area2num, start))
		return 0;
	const float mintan = 0.2679491924311227f;  // tan 15 degrees
	for (int i = 0; i < area2.numfaces; i++) {
		const int entry = AAS_ReachFaceEntry(area2, i);
		const aas_face_t &face = AAS_ReachFace(entry);
		if (!(face.faceflags & FACE_SOLID))
			continue;
		const aas_plane_t &plane = aasworld.planes[face.planenum];
		// The face must look towards the start.
		vec3_t dir;
		VectorSubtract(AAS_ReachVertex(aasworld.edgeindex[face.firstedge], 0), start, dir);
		if (DotProduct(dir, plane.normal) > 0)
			continue;
		vec3_t facecenter;
		AAS_FaceCenter(abs(entry), facecenter);
		if (facecenter[2] < start[2] + 64 || plane.normal[2] > 0)
			continue;
		const float dx = facecenter[0] - start[0], dy = facecenter[1] - start[1];
		const float hordist = sqrtf(dx * dx + dy * dy);
		if (hordist == 0 || hordist > 2000 || (facecenter[2] - start[2]) / hordist < mintan)
			continue;
		// Where the hook holds: the wall at most 32 behind the face, not the sky.
		vec3_t end;
		VectorMA(facecenter, -500, plane.normal, end);
		const bsp_trace_t bsptrace = AAS_Trace(facecenter, nullptr, nullptr, end, 0, MAPCONTENTS_SOLID);
		if ((bsptrace.surface.flags & 4) || bsptrace.fraction * 500 > 32)
			continue;
		vec3_t hookpoint, boxstart;
		VectorCopy(bsptrace.endpos, hookpoint);
		VectorSubtract(facecenter, start, dir);
		VectorNormalize(dir);
		VectorMA(start, 4, dir, boxstart);
		aas_trace_t trace = AAS_TraceClientBBox(boxstart, hookpoint, PRESENCE_NORMAL, -1);
		if (VectorDistance(trace.endpos, facecenter) > 24)
			continue;
		// Let go where the hook pulled the player and fall to the floor below.
		vec3_t hangpoint;
		VectorCopy(trace.endpos, hangpoint);
		VectorCopy(hangpoint, end);
		end[2] -= (float)AAS_FallDamageDistance();
		trace = AAS_TraceClientBBox(hangpoint, end, PRESENCE_NORMAL, -1);
		if (trace.fraction >= 1)
			continue;
		const int landing = AAS_PointAreaNum(trace.endpos);
		if (AAS_AreaLava(landing) || AAS_AreaSlime(landing) || landing == area1num ||
		    AAS_ReachabilityExists(area1num, landing) || !AAS_AreaGrounded(landing))
			continue;
		int areas[20];
		const int numareas = AAS_TraceAreas(start, hookpoint, areas, nullptr, 20);
		if (numareas >= 20)
			continue;
		bool portal = false;
		for (int j = 0; j < numareas && !portal; j++)
			portal = AAS_AreaClusterPortal(areas[j]) != 0;
		if (portal)
			continue;
		const float time = (float)(int)aassettings.rs_startgrapple + VectorDistance(hookpoint, start) * 0.25f;
		AAS_CreateReachability(area1num, landing, entry, 0, start, hookpoint, TRAVEL_GRAPPLEHOOK, time);
	}
	return 0;
}
