// be_aas_reach_jump.cpp: the builders for gaps between areas that do not touch. The jump
// builder, the last of the first pass, finds the closest points between the floor edges of
// two areas, rejects gaps with a floor close below them, and runs the movement prediction
// of a run-and-jump or a run off the edge (aimed straight and a unit to either side) to see
// that it lands in area 2. The ledge builder of the final step lets a player walk off any
// floor edge of an area that borders a drop. Both are costly (traces, predictions), so the
// jump builder first rejects pairs by their flags, bounds and distance.
#include <cmath>
#include <cstdlib>

#include "botlib/be_aas.h"
#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_sample.h"

namespace {

// The foot of the perpendicular from p onto the line through a and b, seen from above (z
// is left to the caller).
void AAS_ProjectOntoLineXY(const vec3_t p, const vec3_t a, const vec3_t b, vec3_t out) {
	const float dx = b[0] - a[0], dy = b[1] - a[1];
	if (dx != 0) {
		// The line as y = slope * x + offset.
		const float slope = dy / dx, offset = a[1] - a[0] * slope;
		out[0] = (p[0] * dx + p[1] * dy - dy * offset) / (dx + dy * slope);
		out[1] = slope * out[0] + offset;
	} else {
		out[0] = a[0];
		out[1] = p[1];
	}
}

// The height of the plane over (x, y).
float AAS_PlaneHeight(const aas_plane_t *plane, float x, float y) {
	return (plane->dist - plane->normal[0] * x - plane->normal[1] * y) / plane->normal[2];
}

// Moves the stretch end whose replacement by p widens the stretch a-b.
void AAS_WidenStretch(vec3_t a, vec3_t b, const vec3_t p) {
	const float ap = VectorDistance(a, p), bp = VectorDistance(b, p), ab = VectorDistance(a, b);
	if (ap > bp) {
		if (ap > ab)
			VectorCopy(p, b);
	} else if (bp > ab) {
		VectorCopy(p, a);
	}
}

// A floor close under the point: the builder's gap is no gap.
enum class floortest_t { none, floor, solid };

floortest_t AAS_FloorNear(const vec3_t point) {
	vec3_t start, end;
	VectorCopy(point, start);
	VectorCopy(point, end);
	end[2] -= 100;
	const aas_trace_t trace = AAS_TraceClientBBox(start, end, PRESENCE_NORMAL, -1);
	if (trace.startsolid)
		return floortest_t::solid;
	if (trace.fraction >= 1)
		return floortest_t::none;
	const aas_plane_t *plane = AAS_PlaneFromNum(trace.planenum);
	vec3_t hit;
	VectorCopy(trace.endpos, hit);
	if (plane->normal[2] >= 0.7f && !(AAS_PointContents(hit) & (MAPCONTENTS_LAVA | MAPCONTENTS_SLIME)) &&
	    point[2] - hit[2] <= aassettings.phys_maxbarrier)
		return floortest_t::floor;
	return floortest_t::none;
}

}  // namespace

float VectorDistance(const vec3_t v1, const vec3_t v2) {
	vec3_t dir;
	VectorSubtract(v2, v1, dir);
	return VectorLength(dir);
}

int VectorBetweenVectors(const vec3_t p, const vec3_t v1, const vec3_t v2) {
	vec3_t d1, d2;
	VectorSubtract(p, v1, d1);
	VectorSubtract(p, v2, d2);
	return DotProduct(d1, d2) <= 0;
}

void VectorMiddle(const vec3_t v1, const vec3_t v2, vec3_t middle) {
	VectorAdd(v1, v2, middle);
	VectorScale(middle, 0.5f, middle);
}

float AAS_ClosestEdgePoints(const vec3_t v1, const vec3_t v2, const vec3_t v3, const vec3_t v4,
                            const aas_plane_t *plane1, const aas_plane_t *plane2, vec3_t beststart1,
                            vec3_t bestend1, vec3_t beststart2, vec3_t bestend2, float bestdist) {
	// Each end projected onto the other edge's line, at the height of that edge's plane.
	vec3_t p1, p2, p3, p4;
	AAS_ProjectOntoLineXY(v1, v3, v4, p1);
	AAS_ProjectOntoLineXY(v2, v3, v4, p2);
	AAS_ProjectOntoLineXY(v3, v1, v2, p3);
	AAS_ProjectOntoLineXY(v4, v1, v2, p4);
	p1[2] = AAS_PlaneHeight(plane2, p1[0], p1[1]);
	p2[2] = AAS_PlaneHeight(plane2, p2[0], p2[1]);
	p3[2] = AAS_PlaneHeight(plane1, p3[0], p3[1]);
	p4[2] = AAS_PlaneHeight(plane1, p4[0], p4[1]);
	// (projection, its edge's ends, start on edge 1, end on edge 2)
	const float *tests[4][4] = {{p1, v3, v4, v1}, {p2, v3, v4, v2}, {p3, v1, v2, p3}, {p4, v1, v2, p4}};
	const float *ends[4] = {p1, p2, v3, v4};
	bool found = false;
	for (int i = 0; i < 4; i++) {
		if (!VectorBetweenVectors(tests[i][0], tests[i][1], tests[i][2]))
			continue;
		found = true;
		const float *start = tests[i][3], *end = ends[i];
		const float dist = VectorDistance(start, end);
		if (bestdist - 0.5f < dist && dist < bestdist + 0.5f) {
			AAS_WidenStretch(beststart1, beststart2, start);
			AAS_WidenStretch(bestend1, bestend2, end);
		} else if (dist < bestdist) {
			bestdist = dist;
			VectorCopy(start, beststart1);
			VectorCopy(start, beststart2);
			VectorCopy(end, bestend1);
			VectorCopy(end, bestend2);
		}
	}
	if (found)
		return bestdist;
	// The edges do not face each other: their nearest corners.
	const float *pairs[4][2] = {{v1, v3}, {v1, v4}, {v2, v3}, {v2, v4}};
	for (const auto &pair : pairs) {
		const float dist = VectorDistance(pair[0], pair[1]);
		if (dist < bestdist) {
			bestdist = dist;
			VectorCopy(pair[0], beststart1);
			VectorCopy(pair[0], beststart2);
			VectorCopy(pair[1], bestend1);
			VectorCopy(pair[1], bestend2);
		}
	}
	return bestdist;
}

int AAS_Reachability_Jump(int area1num, int area2num) {
	if (!AAS_AreaGrounded(area1num) || !AAS_AreaGrounded(area2num) || AAS_AreaCrouch(area1num) ||
	    AAS_AreaCrouch(area2num))
		return 0;
	const aassettings_t &s = aassettings;
	const float maxjumpdistance = 2 * AAS_MaxJumpDistance(s.phys_jumpvel);
	const float maxjumpheight = AAS_MaxJumpHeight(s.phys_jumpvel);
	if (!AAS_AreasOverlapXY(area1num, area2num, maxjumpdistance))
		return 0;
	const aas_area_t &area1 = AAS_ReachArea(area1num), &area2 = AAS_ReachArea(area2num);
	if (area2.mins[2] > area1.maxs[2] + maxjumpheight)
		return 0;
	// The closest points of the two floors.
	float bestdist = 999999;
	vec3_t beststart1, beststart2, bestend1, bestend2;
	for (int i = 0; i < area1.numfaces; i++) {
		const aas_face_t &face1 = AAS_ReachFace(aasworld.faceindex[area1.firstface + i]);
		if (!(face1.faceflags & FACE_GROUND))
			continue;
		for (int j = 0; j < area2.numfaces; j++) {
			const aas_face_t &face2 = AAS_ReachFace(aasworld.faceindex[area2.firstface + j]);
			if (!(face2.faceflags & FACE_GROUND))
				continue;
			const aas_plane_t *plane1 = &aasworld.planes[face1.planenum];
			const aas_plane_t *plane2 = &aasworld.planes[face2.planenum];
			for (int k = 0; k < face1.numedges; k++) {
				const int edge1 = aasworld.edgeindex[face1.firstedge + k];
				for (int l = 0; l < face2.numedges; l++) {
					const int edge2 = aasworld.edgeindex[face2.firstedge + l];
					bestdist = AAS_ClosestEdgePoints(AAS_ReachVertex(edge1, 0), AAS_ReachVertex(edge1, 1), AAS_ReachVertex(edge2, 0),
					                                 AAS_ReachVertex(edge2, 1), plane1, plane2, beststart1, bestend1,
					                                 beststart2, bestend2, bestdist);
				}
			}
		}
	}
	if (!(bestdist > 4 && bestdist < maxjumpdistance))
		return 0;
	vec3_t start, end;
	VectorMiddle(beststart1, beststart2, start);
	VectorMiddle(bestend1, bestend2, end);
	// How the gap is crossed, and at which horizontal speed.
	float speed;
	int traveltype;
	vec3_t cmdmove = {0, 0, 0};
	if (bestdist <= 48 && fabsf(start[2] - end[2]) < 8) {
		speed = 400;
		traveltype = TRAVEL_WALKOFFLEDGE;
	} else if (AAS_HorizontalVelocityForJump(0, start, end, &speed)) {
		speed *= 1.2f;
		traveltype = TRAVEL_WALKOFFLEDGE;
	} else if (AAS_HorizontalVelocityForJump(s.phys_jumpvel, start, end, &speed)) {
		speed *= 1.05f;
		traveltype = TRAVEL_JUMP;
		vec3_t dir;
		VectorSubtract(end, start, dir);
		dir[2] = 0;
		if (VectorLength(dir) < 10)
			return 0;
		cmdmove[2] = s.phys_jumpvel;
	} else {
		return 0;
	}
	// A floor close below either end of the way makes it a step or a barrier, not a gap.
	vec3_t dir, testpoint;
	VectorSubtract(end, start, dir);
	VectorNormalize(dir);
	VectorAdd(start, dir, testpoint);
	floortest_t floor = AAS_FloorNear(testpoint);
	if (floor != floortest_t::none)
		return 0;
	VectorSubtract(end, dir, testpoint);
	floor = AAS_FloorNear(testpoint);
	if (floor != floortest_t::none)
		return 0;
	vec3_t hordir, sidedir;
	VectorSubtract(end, start, hordir);
	hordir[2] = 0;
	VectorNormalize(hordir);
	VectorSet(sidedir, hordir[1], -hordir[0], 0);
	int stopevent = SE_HITGROUND | SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE;
	if (!AAS_AreaClusterPortal(area1num) && !AAS_AreaClusterPortal(area2num))
		stopevent |= SE_TOUCHCLUSTERPORTAL;
	for (int aim = 0; aim < 3; aim++) {
		vec3_t target, aimdir, velocity;
		VectorCopy(end, target);
		if (aim == 1)
			VectorAdd(target, sidedir, target);
		else if (aim == 2)
			VectorSubtract(target, sidedir, target);
		VectorSubtract(target, start, aimdir);
		aimdir[2] = 0;
		VectorNormalize(aimdir);
		VectorScale(aimdir, speed, velocity);
		aas_clientmove_t move;
		const int ended = AAS_ClientMovementPrediction(&move, -1, start, PRESENCE_NORMAL, 1, velocity, cmdmove, 3, 30,
		                                               0.1f, stopevent, 0, nullptr, nullptr, 0);
		// A player wedged in a frame has no landing to test either.
		if (!ended || move.frames >= 30 ||
		    (move.stopevent & (SE_TOUCHCLUSTERPORTAL | SE_ENTERSLIME | SE_ENTERLAVA)))
			return 0;
		// Did it land in area 2, or just before it?
		vec3_t back;
		VectorMA(move.endpos, -64, aimdir, back);
		back[2] += 1;
		int areas[10];
		const int numareas = AAS_TraceAreas(move.endpos, back, areas, nullptr, 10);
		bool landed = false;
		for (int i = 0; i < numareas && !landed; i++)
			landed = areas[i] == area2num;
		if (!landed)
			continue;
		float time;
		vec3_t hor;
		VectorSubtract(end, start, hor);
		hor[2] = 0;
		if (traveltype == TRAVEL_WALKOFFLEDGE && end[2] - start[2] > VectorLength(hor))
			time = s.rs_startwalkoffledge + (end[2] - start[2]) * 50 / s.phys_gravity;
		else
			time = s.rs_startjump + VectorDistance(start, end) * 240 / s.phys_maxwalkvelocity;
		if (!AAS_AreaJumpPad(area2num)) {
			const float falldelta = AAS_FallDelta(start[2] - end[2]);
			if (falldelta > s.phys_falldelta5)
				time += s.rs_falldamage5;
			else if (falldelta > s.phys_falldelta10)
				time += s.rs_falldamage10;
		}
		AAS_CreateReachability(area1num, area2num, 0, 0, start, end, traveltype, time);
		return 0;
	}
	return 0;
}

void AAS_Reachability_WalkOffLedge(int areanum) {
	if (!AAS_AreaGrounded(areanum) || AAS_AreaSwim(areanum))
		return;
	const aassettings_t &s = aassettings;
	const aas_area_t &area = AAS_ReachArea(areanum);
	for (int i = 0; i < area.numfaces; i++) {
		const aas_face_t &face1 = AAS_ReachFace(aasworld.faceindex[area.firstface + i]);
		if (!(face1.faceflags & FACE_GROUND))
			continue;
		for (int j = 0; j < face1.numedges; j++) {
			const int edge1 = aasworld.edgeindex[face1.firstedge + j];
			for (int k = 0; k < area.numfaces; k++) {
				const int face2num = abs(aasworld.faceindex[area.firstface + k]);
				const aas_face_t &face2 = aasworld.faces[face2num];
				if (face2.faceflags & FACE_GROUND)
					continue;
				for (int l = 0; l < face2.numedges; l++) {
					if (abs(aasworld.edgeindex[face2.firstedge + l]) != abs(edge1))
						continue;
					const int otherarea = face2.frontarea == areanum ? face2.backarea : face2.frontarea;
					if (AAS_AreaGrounded(otherarea)) {
						// A grounded neighbour leaves a gap unless its face on this edge is a floor.
						const aas_area_t &other = AAS_ReachArea(otherarea);
						const aas_face_t *face3 = nullptr;
						for (int m = 0; m < other.numfaces && !face3; m++) {
							const int face3num = abs(aasworld.faceindex[other.firstface + m]);
							if (face3num == face2num)
								continue;
							const aas_face_t &candidate = aasworld.faces[face3num];
							for (int n = 0; n < candidate.numedges && !face3; n++)
								if (abs(aasworld.edgeindex[candidate.firstedge + n]) == abs(edge1))
									face3 = &candidate;
						}
						if (!face3 || (face3->faceflags & (FACE_SOLID | FACE_GROUND)) == (FACE_SOLID | FACE_GROUND))
							break;
					}
					const int side = edge1 < 0;
					vec3_t v1, v2, edgevec, dir, mid, end;
					VectorCopy(AAS_ReachVertex(edge1, side), v1);
					VectorCopy(AAS_ReachVertex(edge1, !side), v2);
					VectorSubtract(v2, v1, edgevec);
					// Out of the area over the edge.
					CrossProduct(aasworld.planes[face1.planenum].normal, edgevec, dir);
					VectorNormalize(dir);
					VectorMiddle(v1, v2, mid);
					VectorMA(mid, 8, dir, mid);
					VectorCopy(mid, end);
					end[2] -= 1000;
					const aas_trace_t trace = AAS_TraceClientBBox(mid, end, PRESENCE_CROUCH, -1);
					if (trace.startsolid)
						break;
					vec3_t landing;
					VectorCopy(trace.endpos, landing);
					const int reachareanum = AAS_PointAreaNum(landing);
					if (reachareanum == areanum || AAS_ReachabilityExists(areanum, reachareanum))
						break;
					if (!(AAS_AreaGrounded(reachareanum) || AAS_AreaSwim(reachareanum)) ||
					    AAS_AreaLava(reachareanum) || AAS_AreaSlime(reachareanum))
						break;
					int areas[10];
					const int numareas = AAS_TraceAreas(mid, end, areas, nullptr, 10);
					bool portal = false;
					for (int p = 0; p < numareas && !portal; p++)
						portal = AAS_AreaClusterPortal(areas[p]) != 0;
					if (portal)
						break;
					const float fall = fabsf(mid[2] - trace.endpos[2]);
					if (s.rs_maxfallheight && fall > s.rs_maxfallheight)
						break;
					float time = s.rs_startwalkoffledge + fall * 50 / s.phys_gravity;
					if (!AAS_AreaSwim(reachareanum) && !AAS_AreaJumpPad(reachareanum)) {
						const float falldelta = AAS_FallDelta(fall);
						if (falldelta > s.phys_falldelta5)
							time += s.rs_falldamage5;
						else if (falldelta > s.phys_falldelta10)
							time += s.rs_falldamage10;
					}
					if (!AAS_CreateReachability(areanum, reachareanum, 0, edge1, mid, trace.endpos, TRAVEL_WALKOFFLEDGE,
					                            time))
						break;
				}
			}
		}
	}
}
