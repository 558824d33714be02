// be_aas_reach.cpp: area tests and area geometry over the loaded navigation file, and the
// schedule of the reachability computation. The tests read one bit of an area's settings;
// face areas are fans of triangles and area volumes sums of pyramids, so they hold for any
// convex face and area, not only boxes. The best area of an item tries points around and
// above it before it falls back to the areas its box touches.
//
// The computation keeps its links in one pool taken at map load and chained into a free
// list, and one list per area, newest first. Each library frame handles a batch of areas:
// for every other area it tries the builders in a fixed order until one succeeds, so the
// first pass costs O(areas^2) pair tests, most of them ended by the builders' cheap bounds
// tests. After the last area the final step adds the ledges of single areas and the
// entity-based reachabilities, and the store copies the lists into the world's lump.
#include "botlib/be_aas_reach.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"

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

// ---- The computation ------------------------------------------------------------------------

namespace {

// The pool and the per-area lists of the computation under way (none between computations).
aas_reachlink_t *reachabilityheap;
aas_reachlink_t *nextreachability;  // head of the free list
int numlreachabilities;             // links handed out
int reachabilityheapsize = AAS_MAX_REACHABILITYSIZE;
aas_reachlink_t **areareachability;  // per area: the reachabilities leaving it, newest first
// Settings of the computation, read at its start and at its first batch.
int calcgrapplereach;
float framereachability;  // areas per batch
float reachability_delay;  // milliseconds per batch
int lastpercentage;       // progress in tenths of a percent at the last progress line

bool AAS_TeleporterOrJumpPad(int areanum) {
	return (aasworld.areasettings[areanum].contents & (AREACONTENTS_TELEPORTER | AREACONTENTS_JUMPPAD)) != 0;
}

void AAS_FreeAreaReachabilityLists(void) {
	FreeMemory(areareachability);
	areareachability = nullptr;
}

// The first pass for area i: the builders in their order until one succeeds, for every area
// j a teleporter or jump-pad area may lead to, unless a link i -> j exists already.
void AAS_FirstPass(int i) {
	const bool special = AAS_TeleporterOrJumpPad(i);
	for (int j = 1; j < aasworld.numareas; j++) {
		if (j == i || (special && !AAS_TeleporterOrJumpPad(j)) || AAS_ReachabilityExists(i, j))
			continue;
		if (AAS_Reachability_Swim(i, j) || AAS_Reachability_EqualFloorHeight(i, j) ||
		    AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge(i, j) || AAS_Reachability_Ladder(i, j))
			continue;
		AAS_Reachability_Jump(i, j);  // reports no success in any case
	}
}

// The second pass for area i: grapple and weapon jumps where no link exists yet.
void AAS_SecondPass(int i) {
	for (int j = 1; j < aasworld.numareas; j++) {
		if (j == i || AAS_ReachabilityExists(i, j))
			continue;
		if (calcgrapplereach)
			AAS_Reachability_Grapple(i, j);
		AAS_Reachability_WeaponJump(i, j);
	}
}

// The final step: ledges of single areas, the entity-based reachabilities, the store.
void AAS_FinishReachability(void) {
	for (int i = 1; i < aasworld.numareas; i++)
		if (!AAS_AreaJumpPad(i))
			AAS_Reachability_WalkOffLedge(i);
	AAS_Reachability_JumpPad();
	AAS_Reachability_Teleport();
	AAS_Reachability_Elevator();
	AAS_Reachability_FuncBobbing();
	AAS_StoreReachability();
	AAS_ShutDownReachabilityHeap();
	AAS_FreeAreaReachabilityLists();
}

}  // namespace

void AAS_SetMaxReachabilityLinks(int count) {
	reachabilityheapsize = count > 0 && count < AAS_MAX_REACHABILITYSIZE ? count : AAS_MAX_REACHABILITYSIZE;
}

void AAS_SetupReachabilityHeap(void) {
	AAS_ShutDownReachabilityHeap();
	reachabilityheap = (aas_reachlink_t *)GetClearedMemory((unsigned int)(reachabilityheapsize * sizeof(aas_reachlink_t)));
	if (!reachabilityheap) {
		AAS_Error("AAS_SetupReachabilityHeap: no memory for %d reachabilities\n", reachabilityheapsize);
		return;
	}
	for (int i = 0; i < reachabilityheapsize - 1; i++)
		reachabilityheap[i].next = &reachabilityheap[i + 1];
	nextreachability = reachabilityheap;
}

void AAS_ShutDownReachabilityHeap(void) {
	FreeMemory(reachabilityheap);
	reachabilityheap = nullptr;
	nextreachability = nullptr;
	numlreachabilities = 0;
}

aas_reachlink_t *AAS_AllocReachability(void) {
	aas_reachlink_t *r = nextreachability;
	if (!r)
		return nullptr;
	// The last free link is still handed out; the next request gets nothing.
	if (!r->next)
		AAS_Error("AAS_MAX_REACHABILITYSIZE\n");
	nextreachability = r->next;
	numlreachabilities++;
	return r;
}

void AAS_FreeReachability(aas_reachlink_t *lreach) {
	memset(lreach, 0, sizeof(*lreach));
	lreach->next = nextreachability;
	nextreachability = lreach;
	numlreachabilities--;
}

void AAS_AddReachability(int areanum, aas_reachlink_t *lreach) {
	lreach->next = areareachability[areanum];
	areareachability[areanum] = lreach;
}

unsigned short AAS_TravelTime(float time) {
	if (!(time > 0))
		return 0;
	return time >= 65535 ? 65535 : (unsigned short)time;
}

bool AAS_CreateReachability(int area1num, int area2num, int facenum, int edgenum, const vec3_t start,
                            const vec3_t end, int traveltype, float traveltime) {
	aas_reachlink_t *lreach = AAS_AllocReachability();
	if (!lreach)
		return false;
	lreach->areanum = area2num;
	lreach->facenum = facenum;
	lreach->edgenum = edgenum;
	VectorCopy(start, lreach->start);
	VectorCopy(end, lreach->end);
	lreach->traveltype = traveltype;
	lreach->traveltime = AAS_TravelTime(traveltime);
	AAS_AddReachability(area1num, lreach);
	return true;
}

int AAS_ReachabilityExists(int area1num, int area2num) {
	for (const aas_reachlink_t *r = areareachability[area1num]; r; r = r->next)
		if (r->areanum == area2num)
			return 1;
	return 0;
}

int AAS_TravelFlagsForTeam(int ent) {
	int notteam;
	if (!AAS_IntForBSPEpairKey(ent, "bot_notteam", &notteam))
		return 0;
	if (notteam == 1)
		return TRAVELFLAG_NOTTEAM1;
	if (notteam == 2)
		return TRAVELFLAG_NOTTEAM2;
	return 0;
}

void AAS_StoreReachability(void) {
	FreeMemory(aasworld.reachability);  // a block of the file's stays until the hunk goes
	aasworld.reachabilitysize = 0;
	aasworld.reachability =
	    (aas_reachability_t *)GetClearedMemory((unsigned int)((numlreachabilities + 10) * sizeof(aas_reachability_t)));
	if (!aasworld.reachability) {
		AAS_Error("AAS_StoreReachability: no memory for %d reachabilities\n", numlreachabilities);
		for (int i = 0; i < aasworld.numareas; i++)
			aasworld.areasettings[i].numreachableareas = aasworld.areasettings[i].firstreachablearea = 0;
		return;
	}
	aasworld.reachabilitysize = 1;  // record 0 stays the placeholder
	for (int i = 0; i < aasworld.numareas; i++) {
		aas_areasettings_t *settings = &aasworld.areasettings[i];
		settings->firstreachablearea = aasworld.reachabilitysize;
		settings->numreachableareas = 0;
		for (const aas_reachlink_t *r = areareachability[i]; r; r = r->next) {
			aas_reachability_t *reach = &aasworld.reachability[aasworld.reachabilitysize++];
			reach->areanum = r->areanum;
			reach->facenum = r->facenum;
			reach->edgenum = r->edgenum;
			VectorCopy(r->start, reach->start);
			VectorCopy(r->end, reach->end);
			reach->traveltype = r->traveltype;
			reach->traveltime = r->traveltime;
			settings->numreachableareas++;
		}
	}
}

void AAS_ShutDownReachability(void) {
	AAS_ShutDownReachabilityHeap();
	AAS_FreeAreaReachabilityLists();
	lastpercentage = 0;
	aasworld.reachabilityareas = aasworld.numareas + 2;
}

void AAS_InitReachability(void) {
	// What an unfinished computation of an earlier map still holds goes first.
	AAS_ShutDownReachability();
	if (!aasworld.loaded)
		return;
	if (aasworld.reachabilitysize && !BotLibInt(LibVarGetValue("forcereachability")))
		return;
	calcgrapplereach = BotLibInt(LibVarGetValue("grapplereach"));
	aasworld.savefile = 1;
	aasworld.reachabilityareas = 1;
	AAS_SetupReachabilityHeap();
	const int lists = aasworld.numareas > 0 ? aasworld.numareas : 1;
	areareachability = (aas_reachlink_t **)GetClearedMemory((unsigned int)(lists * sizeof(aas_reachlink_t *)));
	if (!reachabilityheap || !areareachability) {
		// Nothing can be computed: the world goes on with what the file had.
		if (!areareachability)
			AAS_Error("AAS_InitReachability: no memory for %d areas\n", aasworld.numareas);
		AAS_ShutDownReachability();
		aasworld.savefile = 0;
		return;
	}
	AAS_SetWeaponJumpAreaFlags();
}

int AAS_ContinueInitReachability(float time) {
	(void)time;
	const int numareas = aasworld.numareas;
	if (!aasworld.loaded || aasworld.reachabilityareas >= numareas + 2)
		return 0;
	if (aasworld.reachabilityareas == 1) {
		botimport.Print(PRT_MESSAGE, "calculating reachability...\n");
		lastpercentage = 0;
		framereachability = 2000;
		reachability_delay = 1000;
	}
	const int stop = aasworld.reachabilityareas + BotLibInt(framereachability);
	const int start_time = Sys_MilliSeconds();
	for (int i = aasworld.reachabilityareas; i < stop && i < numareas; i++) {
		aasworld.reachabilityareas = i + 1;
		// A jump pad's reachabilities come from the final step.
		if (AAS_AreaJumpPad(i))
			continue;
		AAS_FirstPass(i);
		// A teleporter goes nowhere but into its destination (the final step).
		if (AAS_AreaTeleporter(i))
			continue;
		AAS_SecondPass(i);
		// One area with many pairs may overrun the delay: the clock is read between areas.
		if (Sys_MilliSeconds() - start_time > BotLibInt(reachability_delay))
			break;
		if (aasworld.reachabilityareas * 1000 / numareas > lastpercentage)
			break;
	}
	if (aasworld.reachabilityareas == numareas) {
		botimport.Print(PRT_MESSAGE, "\r%6.1f%%", 100.0);
		botimport.Print(PRT_MESSAGE, "\nplease wait while storing reachability...\n");
		aasworld.reachabilityareas++;
	} else if (aasworld.reachabilityareas == numareas + 1) {
		AAS_FinishReachability();
		aasworld.reachabilityareas++;
		botimport.Print(PRT_MESSAGE, "calculating clusters...\n");
	} else {
		lastpercentage = aasworld.reachabilityareas * 1000 / numareas;
		botimport.Print(PRT_MESSAGE, "\r%6.1f%%", lastpercentage * 0.1);
	}
	return 1;
}
