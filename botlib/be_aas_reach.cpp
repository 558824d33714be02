// be_aas_reach.cpp: area tests and area geometry over the loaded navigation file. The tests
// read one bit of an area's settings; face areas are fans of triangles and area volumes sums
// of pyramids, so they hold for any convex face and area, not only boxes. The best area of
// an item tries points around and above it before it falls back to the areas its box
// touches.
#include "botlib/be_aas_reach.h"

#include <cstdlib>

#include "botlib/be_aas.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"

namespace {

const aas_areasettings_t &Settings(int areanum) {
	return aasworld.areasettings[areanum];
}

// The vertex an edge index entry starts at (side 0) or ends at (side 1), in its direction.
const float *EdgeVertex(int edgeindexentry, int side) {
	const aas_edge_t &edge = aasworld.edges[abs(edgeindexentry)];
	return aasworld.vertexes[edge.v[(edgeindexentry < 0) ^ side]];
}

}  // namespace

int AAS_AreaCrouch(int areanum) {
	return !(Settings(areanum).presencetype & PRESENCE_NORMAL);
}

int AAS_AreaSwim(int areanum) {
	return (Settings(areanum).areaflags & AREA_LIQUID) ? 1 : 0;
}

int AAS_AreaLiquid(int areanum) {
	return AAS_AreaSwim(areanum);
}

int AAS_AreaLava(int areanum) {
	return Settings(areanum).contents & AREACONTENTS_LAVA;
}

int AAS_AreaSlime(int areanum) {
	return Settings(areanum).contents & AREACONTENTS_SLIME;
}

int AAS_AreaGrounded(int areanum) {
	return Settings(areanum).areaflags & AREA_GROUNDED;
}

int AAS_AreaLadder(int areanum) {
	return Settings(areanum).areaflags & AREA_LADDER;
}

int AAS_AreaJumpPad(int areanum) {
	return Settings(areanum).contents & AREACONTENTS_JUMPPAD;
}

int AAS_AreaTeleporter(int areanum) {
	return Settings(areanum).contents & AREACONTENTS_TELEPORTER;
}

int AAS_AreaClusterPortal(int areanum) {
	return Settings(areanum).contents & AREACONTENTS_CLUSTERPORTAL;
}

int AAS_AreaDoNotEnter(int areanum) {
	return Settings(areanum).contents & AREACONTENTS_DONOTENTER;
}

int AAS_AreaReachability(int areanum) {
	if (areanum < 0 || areanum >= aasworld.numareas) {
		AAS_Error("AAS_AreaReachability: areanum %d out of range\n", areanum);
		return 0;
	}
	return Settings(areanum).numreachableareas;
}

float AAS_FaceArea(aas_face_t *face) {
	if (face->numedges < 3)
		return 0;
	const float *apex = EdgeVertex(aasworld.edgeindex[face->firstedge], 0);
	float total = 0;
	for (int i = 1; i < face->numedges - 1; i++) {
		const int entry = aasworld.edgeindex[face->firstedge + i];
		vec3_t d1, d2, cross;
		VectorSubtract(EdgeVertex(entry, 0), apex, d1);
		VectorSubtract(EdgeVertex(entry, 1), apex, d2);
		CrossProduct(d1, d2, cross);
		total += 0.5f * VectorLength(cross);
	}
	return total;
}

float AAS_AreaVolume(int areanum) {
	const aas_area_t *area = &aasworld.areas[areanum];
	if (area->numfaces < 1)
		return 0;
	// Any point gives the same sum for a closed area; a corner keeps the pyramids small. A
	// first face without edges (never written by a builder) falls back to the origin.
	vec3_t corner = {0, 0, 0};
	const aas_face_t *first = &aasworld.faces[abs(aasworld.faceindex[area->firstface])];
	if (first->numedges > 0)
		VectorCopy(aasworld.vertexes[aasworld.edges[abs(aasworld.edgeindex[first->firstedge])].v[0]], corner);
	float volume = 0;
	for (int i = 0; i < area->numfaces; i++) {
		aas_face_t *face = &aasworld.faces[abs(aasworld.faceindex[area->firstface + i])];
		// The plane facing out of the area: a face's normal points into its front area.
		const aas_plane_t *plane = &aasworld.planes[face->planenum ^ (face->backarea != areanum)];
		const float height = plane->dist - DotProduct(plane->normal, corner);
		volume += height * AAS_FaceArea(face);
	}
	return volume * 0.33333334f;
}

void AAS_FaceCenter(int facenum, vec3_t center) {
	const aas_face_t *face = &aasworld.faces[facenum];
	VectorClear(center);
	if (face->numedges < 1)
		return;
	for (int i = 0; i < face->numedges; i++) {
		const aas_edge_t &edge = aasworld.edges[abs(aasworld.edgeindex[face->firstedge + i])];
		VectorAdd(center, aasworld.vertexes[edge.v[0]], center);
		VectorAdd(center, aasworld.vertexes[edge.v[1]], center);
	}
	VectorScale(center, 0.5f / (float)face->numedges, center);
}

float AAS_AreaGroundFaceArea(int areanum) {
	const aas_area_t *area = &aasworld.areas[areanum];
	float total = 0;
	for (int i = 0; i < area->numfaces; i++) {
		aas_face_t *face = &aasworld.faces[abs(aasworld.faceindex[area->firstface + i])];
		if (face->faceflags & FACE_GROUND)
			total += AAS_FaceArea(face);
	}
	return total;
}

int AAS_BestReachableLinkArea(aas_link_t *areas) {
	for (const aas_link_t *link = areas; link; link = link->next_area)
		if (AAS_AreaGrounded(link->areanum) || AAS_AreaSwim(link->areanum))
			return link->areanum;
	for (const aas_link_t *link = areas; link; link = link->next_area)
		if (link->areanum)
			return link->areanum;
	return 0;
}

int AAS_BestReachableArea(vec3_t origin, vec3_t mins, vec3_t maxs, vec3_t goalorigin) {
	if (!aasworld.loaded) {
		botimport.Print(PRT_ERROR, "AAS_BestReachableArea: aas not loaded\n");
		return 0;
	}
	vec3_t start;
	VectorCopy(origin, start);
	int areanum = AAS_PointAreaNum(start);
	// Points on rings around the origin, ring after ring, layer above layer (225 at most,
	// the centre of each layer tried once for every ring).
	for (int i = 0; i <= 4 && !areanum; i++)
		for (int j = 0; j <= 4 && !areanum; j++)
			for (int k = -1; k <= 1 && !areanum; k++)
				for (int l = -1; l <= 1 && !areanum; l++) {
					start[0] = origin[0] + (float)(4 * j * k);
					start[1] = origin[1] + (float)(4 * j * l);
					start[2] = origin[2] + (float)(4 * i);
					areanum = AAS_PointAreaNum(start);
				}
	if (areanum) {
		// Drop a crouching box from just above the point onto the floor.
		vec3_t end;
		VectorCopy(start, end);
		end[2] -= 50;
		start[2] += 0.25f;
		const aas_trace_t trace = AAS_TraceClientBBox(start, end, PRESENCE_CROUCH, -1);
		if (trace.startsolid) {
			VectorCopy(start, goalorigin);
			return areanum;
		}
		VectorCopy(trace.endpos, goalorigin);
		const int endarea = AAS_PointAreaNum(goalorigin);
		if (endarea)
			return endarea;
	}
	// The areas the item's box touches.
	VectorCopy(origin, goalorigin);
	vec3_t absmins, absmaxs;
	VectorAdd(origin, mins, absmins);
	VectorAdd(origin, maxs, absmaxs);
	aas_link_t *areas = AAS_LinkEntityClientBBox(absmins, absmaxs, -1, PRESENCE_CROUCH);
	const int best = AAS_BestReachableLinkArea(areas);
	AAS_UnlinkFromAreas(areas);
	return best;
}
