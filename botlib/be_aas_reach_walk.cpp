// be_aas_reach_walk.cpp: the first three builders of the reachability computation, for an
// ordered pair of areas that touch: swimming through a face two liquid areas share, walking
// across a floor edge two grounded areas share, and the moves over a vertical step between
// neighbouring floors (step up, water jump, barrier jump, step down, walking off a ledge).
// The step builder lays a vertical plane through each floor edge of area 1 and looks for
// the floor edges of area 2 that lie in it, comparing their heights where the two overlap
// along the plane. Each builder starts with tests of the areas' flags and bounds, which end
// nearly all of the pairs the computation tries, and creates at most one reachability.
#include <cmath>
#include <cstdlib>
#include <utility>

#include "botlib/be_aas.h"
#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_sample.h"

namespace {

bool NormalPresence(int areanum) {
	return (aasworld.areasettings[areanum].presencetype & PRESENCE_NORMAL) != 0;
}

// The extra time of starting from a standing area into one where only crouching fits.
float CrouchStart(int area1num, int area2num) {
	return NormalPresence(area1num) && !NormalPresence(area2num) ? aassettings.rs_startcrouch : 0;
}

// A step's best candidate: one for area 1's floor, one for its water surface.
struct stepbest_t {
	bool found;
	float height;  // positive: area 2's floor edge is higher
	float length;
	int edgenum;
	vec3_t start, end, normal;
};

void KeepBetter(stepbest_t *best, float height, float length, int edgenum, const vec3_t start, const vec3_t end,
                const vec3_t normal) {
	if (!(height < best->height || (height < best->height + 1 && length > best->length)))
		return;
	best->found = true;
	best->height = height;
	best->length = length;
	best->edgenum = edgenum;
	VectorCopy(start, best->start);
	VectorCopy(end, best->end);
	VectorCopy(normal, best->normal);
}

// The x along the step plane of a point: its projection on the plane's horizontal line.
float AlongPlane(const vec3_t v, const vec3_t ort) {
	return DotProduct(v, ort) / DotProduct(ort, ort);
}

// Compares area 1's floor edge v1-v2 (in the vertical plane normal . x = dist) with every
// floor edge of area 2 lying in that plane.
void AAS_StepCandidates(int area2num, const vec3_t v1in, const vec3_t v2in, const vec3_t normal, float dist,
                        int edgenum, stepbest_t *best) {
	const vec3_t ort = {-normal[1], normal[0], 0};
	const aas_area_t &area2 = AAS_ReachArea(area2num);
	for (int j = 0; j < area2.numfaces; j++) {
		const aas_face_t &face2 = AAS_ReachFace(AAS_ReachFaceEntry(area2, j));
		if (!(face2.faceflags & FACE_GROUND))
			continue;
		for (int l = 0; l < face2.numedges; l++) {
			const int edge2 = aasworld.edgeindex[face2.firstedge + l];
			vec3_t v1, v2, v3, v4;
			VectorCopy(AAS_ReachVertex(edge2, 0), v3);
			VectorCopy(AAS_ReachVertex(edge2, 1), v4);
			if (fabsf(DotProduct(normal, v3) - dist) >= 0.1f || fabsf(DotProduct(normal, v4) - dist) >= 0.1f)
				continue;
			VectorCopy(v1in, v1);
			VectorCopy(v2in, v2);
			float x1 = AlongPlane(v1, ort), x2 = AlongPlane(v2, ort);
			float x3 = AlongPlane(v3, ort), x4 = AlongPlane(v4, ort);
			if (x1 > x2) {
				std::swap(x1, x2);
				for (int k = 0; k < 3; k++)
					std::swap(v1[k], v2[k]);
			}
			if (x3 > x4) {
				std::swap(x3, x4);
				for (int k = 0; k < 3; k++)
					std::swap(v3[k], v4[k]);
			}
			if (x2 <= x3 || x4 <= x1)
				continue;  // no overlap along the plane
			const float y1 = v1[2], y2 = v2[2], y3 = v3[2], y4 = v4[2];
			// The heights of area 2's edge over area 1's at both ends of their overlap, with the
			// points of each area there.
			float d1, d2;
			vec3_t p1area1, p1area2, p2area1, p2area2;
			if (x1 - 0.5f < x3 && x4 < x2 + 0.5f && x3 - 0.5f < x1 && x2 < x4 + 0.5f) {
				d1 = y3 - y1;
				d2 = y4 - y2;
				VectorCopy(v1, p1area1);
				VectorCopy(v3, p1area2);
				VectorCopy(v2, p2area1);
				VectorCopy(v4, p2area2);
			} else {
				if (x3 - 0.1f < x1 && x1 < x3 + 0.1f) {
					d1 = y3 - y1;
					VectorCopy(v1, p1area1);
					VectorCopy(v3, p1area2);
				} else if (x1 < x3) {
					const float y = y1 + (x3 - x1) * (y2 - y1) / (x2 - x1);
					d1 = y3 - y;
					VectorSet(p1area1, v3[0], v3[1], y);
					VectorCopy(v3, p1area2);
				} else {
					const float y = y3 + (x1 - x3) * (y4 - y3) / (x4 - x3);
					d1 = y - y1;
					VectorCopy(v1, p1area1);
					VectorSet(p1area2, v1[0], v1[1], y);
				}
				if (x4 - 0.1f < x2 && x2 < x4 + 0.1f) {
					d2 = y4 - y2;
					VectorCopy(v2, p2area1);
					VectorCopy(v4, p2area2);
				} else if (x2 < x4) {
					const float y = y3 + (x2 - x3) * (y4 - y3) / (x4 - x3);
					d2 = y - y2;
					VectorCopy(v2, p2area1);
					VectorSet(p2area2, v2[0], v2[1], y);
				} else {
					const float y = y1 + (x4 - x1) * (y2 - y1) / (x2 - x1);
					d2 = y4 - y;
					VectorSet(p2area1, v4[0], v4[1], y);
					VectorCopy(v4, p2area2);
				}
			}
			float height;
			vec3_t start, end;
			if (d2 - 1 < d1 && d1 < d2 + 1) {
				height = d1;
				VectorMiddle(p1area1, p2area1, start);
				VectorMiddle(p1area2, p2area2, end);
			} else if (d1 < d2) {
				height = d1;
				VectorCopy(p1area1, start);
				VectorCopy(p1area2, end);
			} else {
				height = d2;
				VectorCopy(p2area1, start);
				VectorCopy(p2area2, end);
			}
			KeepBetter(best, height, VectorDistance(p1area2, p2area2), edgenum, start, end, normal);
		}
	}
}

}  // namespace

bool AAS_AreasOverlapXY(int area1num, int area2num, float margin) {
	const aas_area_t &a1 = AAS_ReachArea(area1num), &a2 = AAS_ReachArea(area2num);
	for (int i = 0; i < 2; i++)
		if (a1.mins[i] > a2.maxs[i] + margin || a1.maxs[i] < a2.mins[i] - margin)
			return false;
	return true;
}

int AAS_Reachability_Swim(int area1num, int area2num) {
	if (!AAS_AreaSwim(area1num) || !AAS_AreaSwim(area2num) || !NormalPresence(area2num))
		return 0;
	const aas_area_t &area1 = AAS_ReachArea(area1num), &area2 = AAS_ReachArea(area2num);
	for (int i = 0; i < 3; i++)
		if (area1.mins[i] > area2.maxs[i] + 10 || area1.maxs[i] < area2.mins[i] - 10)
			return 0;
	for (int i = 0; i < area1.numfaces; i++) {
		const int entry1 = AAS_ReachFaceEntry(area1, i);
		const int facenum = abs(entry1);
		for (int j = 0; j < area2.numfaces; j++) {
			if (abs(AAS_ReachFaceEntry(area2, j)) != facenum)
				continue;
			// The face is swum through only where the world has a liquid at its centre.
			vec3_t start, end;
			AAS_FaceCenter(facenum, start);
			if (!(AAS_PointContents(start) & (MAPCONTENTS_WATER | MAPCONTENTS_SLIME | MAPCONTENTS_LAVA)))
				continue;
			const aas_plane_t &plane = aasworld.planes[aasworld.faces[facenum].planenum ^ (entry1 < 0)];
			VectorMA(start, -2, plane.normal, end);
			const float time = AAS_AreaVolume(area2num) < 800 ? 201 : 1;
			return AAS_CreateReachability(area1num, area2num, facenum, 0, start, end, TRAVEL_SWIM, time) ? 1 : 0;
		}
	}
	return 0;
}

int AAS_Reachability_EqualFloorHeight(int area1num, int area2num) {
	if (!AAS_AreaGrounded(area1num) || !AAS_AreaGrounded(area2num) || !AAS_AreasOverlapXY(area1num, area2num, 10))
		return 0;
	const aas_area_t &area1 = AAS_ReachArea(area1num), &area2 = AAS_ReachArea(area2num);
	if (area2.mins[2] > area1.maxs[2] || area1.numfaces < 1)
		return 0;
	float bestheight = 99999, bestlength = 0;
	int bestedge = 0;
	bool found = false;
	vec3_t beststart, bestend;
	for (int i = 0; i < area1.numfaces; i++) {
		const aas_face_t &face1 = AAS_ReachFace(AAS_ReachFaceEntry(area1, i));
		if (!(face1.faceflags & FACE_GROUND))
			continue;
		for (int j = 0; j < area2.numfaces; j++) {
			const aas_face_t &face2 = AAS_ReachFace(AAS_ReachFaceEntry(area2, j));
			if (!(face2.faceflags & FACE_GROUND))
				continue;
			for (int k = 0; k < face1.numedges; k++) {
				const int e = aasworld.edgeindex[face1.firstedge + k];
				for (int l = 0; l < face2.numedges; l++) {
					if (abs(aasworld.edgeindex[face2.firstedge + l]) != abs(e))
						continue;
					const int side = e < 0;
					vec3_t mid, edgevec, normal, start, end;
					const float *v0 = AAS_ReachVertex(e, 0), *v1 = AAS_ReachVertex(e, 1);
					const float length = VectorDistance(v0, v1);
					VectorMiddle(v0, v1, mid);
					VectorSubtract(AAS_ReachVertex(e, side), AAS_ReachVertex(e, !side), edgevec);
					// Across the edge into area 2.
					CrossProduct(edgevec, aasworld.planes[face2.planenum].normal, normal);
					VectorNormalize(normal);
					VectorMA(mid, 0.1f, normal, start);
					VectorMA(mid, 5, normal, end);
					end[2] += 0.125f;
					const float height = start[2];
					if (height < bestheight || (height < bestheight + 1 && length > bestlength)) {
						found = true;
						bestheight = height;
						bestlength = length;
						bestedge = e;
						VectorCopy(start, beststart);
						VectorCopy(end, bestend);
					}
				}
			}
		}
	}
	if (!found)
		return 0;
	return AAS_CreateReachability(area1num, area2num, 0, bestedge, beststart, bestend, TRAVEL_WALK,
	                              1 + CrouchStart(area1num, area2num))
	           ? 1
	           : 0;
}

int AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge(int area1num, int area2num) {
	if (!(AAS_AreaGrounded(area1num) || AAS_AreaSwim(area1num)) ||
	    !(AAS_AreaGrounded(area2num) || AAS_AreaSwim(area2num)) || !AAS_AreasOverlapXY(area1num, area2num, 10))
		return 0;
	const aas_area_t &area1 = AAS_ReachArea(area1num);
	if (area1.numfaces < 1)
		return 0;
	const bool liquid1 = AAS_AreaSwim(area1num) != 0;
	stepbest_t ground = {false, 99999, 0, 0, {}, {}, {}}, water = ground;
	for (int i = 0; i < area1.numfaces; i++) {
		const int entry1 = AAS_ReachFaceEntry(area1, i);
		const aas_face_t &face1 = AAS_ReachFace(entry1);
		const bool groundface = (face1.faceflags & FACE_GROUND) != 0;
		if (!groundface) {
			// In a liquid area the surfaces above it count too: faces whose plane, facing out
			// of the area, looks up.
			if (!liquid1 || aasworld.planes[face1.planenum ^ (entry1 >= 0)].normal[2] < 0.7f)
				continue;
		}
		for (int k = 0; k < face1.numedges; k++) {
			const int e = aasworld.edgeindex[face1.firstedge + k];
			int side = e < 0;
			if (!groundface)
				side = side == (entry1 < 0);
			vec3_t v1, v2, edgevec, normal;
			VectorCopy(AAS_ReachVertex(e, !side), v1);
			VectorCopy(AAS_ReachVertex(e, side), v2);
			VectorSubtract(v2, v1, edgevec);
			// The vertical plane through the edge, facing out of area 1.
			const vec3_t up = {0, 0, 1};
			CrossProduct(edgevec, up, normal);
			if (VectorNormalize(normal) == 0)
				continue;  // a vertical or empty edge lays no plane
			AAS_StepCandidates(area2num, v1, v2, normal, DotProduct(normal, v1), abs(e), groundface ? &ground : &water);
		}
	}
	const aassettings_t &s = aassettings;
	const bool normal1 = NormalPresence(area1num), normal2 = NormalPresence(area2num);
	vec3_t start, end;
	if (ground.found) {
		VectorMA(ground.start, 0.1f, ground.normal, start);
		VectorMA(ground.end, 5, ground.normal, end);
	}
	// Step up.
	if (ground.found && ground.height >= 0 && ground.height < s.phys_maxstep)
		return AAS_CreateReachability(area1num, area2num, 0, ground.edgenum, start, end, TRAVEL_WALK,
		                              CrouchStart(area1num, area2num))
		           ? 1
		           : 0;
	// Water jump: out of the water onto a floor at most a jump above its surface.
	if (water.found && normal1 && normal2 && water.height < s.phys_maxwaterjump + 24) {
		vec3_t testpoint;
		VectorMA(water.end, -2, water.normal, testpoint);
		testpoint[2] -= s.phys_maxwaterjump;
		if (AAS_AreaSwim(AAS_PointAreaNum(testpoint))) {
			vec3_t wend;
			VectorMA(water.end, 15, water.normal, wend);
			return AAS_CreateReachability(area1num, area2num, 0, water.edgenum, water.start, wend, TRAVEL_WATERJUMP,
			                              s.rs_waterjump)
			           ? 1
			           : 0;
		}
	}
	// Barrier jump.
	if (ground.found && ground.height > 0 && ground.height < s.phys_maxbarrier &&
	    (!water.found || ground.height - water.height < 16) && normal1 && normal2)
		return AAS_CreateReachability(area1num, area2num, 0, ground.edgenum, start, end, TRAVEL_BARRIERJUMP,
		                              s.rs_barrierjump)
		           ? 1
		           : 0;
	// Step down.
	if (ground.found && ground.height > -s.phys_maxstep && ground.height < 0)
		return AAS_CreateReachability(area1num, area2num, 0, ground.edgenum, start, end, TRAVEL_WALK, 1) ? 1 : 0;
	// Walk off a ledge onto the floor below.
	if (ground.found && ground.height <= -s.phys_maxstep &&
	    (s.rs_maxfallheight == 0 || s.rs_maxfallheight > fabsf(ground.height))) {
		vec3_t e, tracestart, traceend;
		VectorMA(ground.end, 2, ground.normal, e);
		VectorSet(tracestart, e[0], e[1], ground.start[2]);
		VectorCopy(e, traceend);
		traceend[2] += 4;
		const aas_trace_t trace = AAS_TraceClientBBox(tracestart, traceend, PRESENCE_NORMAL, -1);
		if (trace.startsolid || trace.fraction < 1)
			return 0;
		vec3_t landing;
		VectorCopy(trace.endpos, landing);
		landing[2] += 1;
		if (AAS_PointAreaNum(landing) != area2num)
			return 0;
		int areas[10];
		const int numareas = AAS_TraceAreas(tracestart, traceend, areas, nullptr, 10);
		for (int i = 0; i < numareas; i++)
			if (AAS_AreaClusterPortal(areas[i]))
				return 0;
		float time = s.rs_startwalkoffledge + fabsf(ground.height) * 50 / s.phys_gravity;
		if (!AAS_AreaSwim(area2num) && !AAS_AreaJumpPad(area2num)) {
			const float falldelta = AAS_FallDelta(ground.height);
			if (falldelta > s.phys_falldelta5)
				time += s.rs_falldamage5;
			if (falldelta > s.phys_falldelta10)
				time += s.rs_falldamage10;
		}
		return AAS_CreateReachability(area1num, area2num, 0, ground.edgenum, ground.start, e, TRAVEL_WALKOFFLEDGE,
		                              time)
		           ? 1
		           : 0;
	}
	return 0;
}
