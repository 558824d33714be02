// be_aas_reach_ladder.cpp: the ladder builder of the reachability computation, for two
// ladder areas that share an edge of their ladder faces (the largest such pair of faces):
// climbing from one section into the next when both faces stand upright and face the same
// way, stepping off the top of a ladder onto the floor its ladder face reaches, and
// otherwise linking the ladder's bottom with the floor found below it. Unlike the other
// builders it creates reachabilities in both directions at once, each on the list of the
// area it leaves.
#include <cmath>
#include <cstdlib>

#include "botlib/be_aas.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_sample.h"

namespace {

constexpr float LADDER_TIME = 10;

// Upright: the plane's normal is nearly horizontal.
bool AAS_VerticalPlane(const aas_plane_t &plane) {
	return fabsf(plane.normal[2]) < 0.1f;
}

// Whether the area has an upright ladder face (its plane as stored).
bool AAS_AreaHasVerticalLadderFace(int areanum) {
	const aas_area_t &area = aasworld.areas[areanum];
	for (int i = 0; i < area.numfaces; i++) {
		const aas_face_t &face = aasworld.faces[abs(aasworld.faceindex[area.firstface + i])];
		if ((face.faceflags & FACE_LADDER) && AAS_VerticalPlane(aasworld.planes[face.planenum]))
			return true;
	}
	return false;
}

// The first edge of face1 that face2 also has (signed as face1 walks it), or 0.
int AAS_SharedEdge(const aas_face_t &face1, const aas_face_t &face2) {
	for (int k = 0; k < face1.numedges; k++) {
		const int edge1 = aasworld.edgeindex[face1.firstedge + k];
		for (int l = 0; l < face2.numedges; l++)
			if (abs(aasworld.edgeindex[face2.firstedge + l]) == abs(edge1))
				return edge1;
	}
	return 0;
}

}  // namespace

int AAS_Reachability_Ladder(int area1num, int area2num) {
	if (!AAS_AreaLadder(area1num) || !AAS_AreaLadder(area2num))
		return 0;
	const aas_area_t &area1 = aasworld.areas[area1num], &area2 = aasworld.areas[area2num];
	// The pair of ladder faces with a shared edge whose two faces are both the largest.
	float bestsize1 = -9999, bestsize2 = -9999;
	int entry1 = 0, entry2 = 0, sharededge = 0;
	for (int i = 0; i < area1.numfaces; i++) {
		const int e1 = aasworld.faceindex[area1.firstface + i];
		aas_face_t *face1 = &aasworld.faces[abs(e1)];
		if (!(face1->faceflags & FACE_LADDER))
			continue;
		for (int j = 0; j < area2.numfaces; j++) {
			const int e2 = aasworld.faceindex[area2.firstface + j];
			aas_face_t *face2 = &aasworld.faces[abs(e2)];
			if (!(face2->faceflags & FACE_LADDER))
				continue;
			const int edge = AAS_SharedEdge(*face1, *face2);
			if (!edge)
				continue;
			const float size1 = AAS_FaceArea(face1), size2 = AAS_FaceArea(face2);
			if (size1 > bestsize1 && size2 > bestsize2) {
				bestsize1 = size1;
				bestsize2 = size2;
				entry1 = e1;
				entry2 = e2;
				sharededge = edge;
			}
		}
	}
	if (!sharededge)
		return 0;
	const aas_face_t &ladderface1 = aasworld.faces[abs(entry1)], &ladderface2 = aasworld.faces[abs(entry2)];
	const int side = sharededge < 0;
	const aas_edge_t &edge = aasworld.edges[abs(sharededge)];
	vec3_t v1, v2, mid, edgevec, dir, point1, point2, end;
	VectorCopy(aasworld.vertexes[edge.v[side]], v1);
	VectorCopy(aasworld.vertexes[edge.v[!side]], v2);
	VectorMiddle(v1, v2, mid);
	VectorSubtract(v2, v1, edgevec);
	// The planes as the two areas see them.
	const aas_plane_t &plane1 = aasworld.planes[ladderface1.planenum ^ (entry1 < 0)];
	const aas_plane_t &plane2 = aasworld.planes[ladderface2.planenum ^ (entry2 < 0)];
	CrossProduct(plane1.normal, edgevec, dir);
	VectorNormalize(dir);
	VectorMA(mid, -32, dir, point1);  // inside area 1
	VectorMA(mid, 32, dir, point2);   // inside area 2
	const bool vertical1 = AAS_VerticalPlane(plane1), vertical2 = AAS_VerticalPlane(plane2);
	if (!vertical1 && !vertical2)
		return 0;
	const int edgenum = abs(sharededge);
	// One section of a ladder into the next.
	if (vertical1 && vertical2 && DotProduct(plane1.normal, plane2.normal) > 0.7f && fabsf(edgevec[2]) < 0.7f) {
		VectorMA(point2, -3, plane1.normal, end);
		if (!AAS_CreateReachability(area1num, area2num, entry1, edgenum, point1, end, TRAVEL_LADDER, LADDER_TIME))
			return 0;
		VectorMA(point1, -3, plane1.normal, end);
		if (!AAS_CreateReachability(area2num, area1num, entry2, edgenum, point2, end, TRAVEL_LADDER, LADDER_TIME))
			return 0;
		return 1;
	}
	if (!vertical1)
		return 0;
	// The top of the ladder: its face reaches a floor.
	if (ladderface2.faceflags & FACE_GROUND) {
		VectorMA(point2, -15, plane1.normal, end);
		end[2] += 16;
		if (!AAS_CreateReachability(area1num, area2num, entry1, edgenum, point1, end, TRAVEL_LADDER, LADDER_TIME))
			return 0;
		if (!AAS_CreateReachability(area2num, area1num, entry2, edgenum, point2, point1, TRAVEL_WALKOFFLEDGE,
		                            LADDER_TIME))
			return 0;
		return 1;
	}
	// The bottom of the ladder: the floor below its lowest edge.
	int lowestedge = 0;
	vec3_t lowestpoint = {0, 0, 0};
	for (int i = 0; i < ladderface1.numedges; i++) {
		const int e = abs(aasworld.edgeindex[ladderface1.firstedge + i]);
		vec3_t m;
		VectorMiddle(aasworld.vertexes[aasworld.edges[e].v[0]], aasworld.vertexes[aasworld.edges[e].v[1]], m);
		if (!lowestedge || m[2] < lowestpoint[2]) {
			VectorCopy(m, lowestpoint);
			lowestedge = e;
		}
	}
	const float *normal = aasworld.planes[ladderface1.planenum].normal;  // as stored
	vec3_t start, foot;
	VectorMA(lowestpoint, 5, normal, start);
	VectorCopy(start, end);
	start[2] += 5;
	end[2] -= 100;
	const aas_trace_t trace = AAS_TraceClientBBox(start, end, PRESENCE_NORMAL, -1);
	VectorCopy(trace.endpos, foot);
	foot[2] += 1;
	const int footarea = AAS_PointAreaNum(foot);
	// (A foot in solid would be a way into the placeholder area 0.)
	if (!footarea || AAS_AreaHasVerticalLadderFace(footarea) || footarea == area1num ||
	    AAS_ReachabilityExists(area1num, footarea) || AAS_ReachabilityExists(footarea, area1num))
		return 0;
	if (!(start[2] - foot[2] < AAS_MaxJumpHeight(aassettings.phys_jumpvel)))
		return 0;
	if (!AAS_CreateReachability(area1num, footarea, entry1, lowestedge, lowestpoint, foot, TRAVEL_LADDER, LADDER_TIME))
		return 0;
	VectorMA(lowestpoint, -5, normal, end);
	end[2] += 10;
	if (!AAS_CreateReachability(footarea, area1num, entry1, lowestedge, foot, end, TRAVEL_JUMP, LADDER_TIME))
		return 0;
	return 1;
}
