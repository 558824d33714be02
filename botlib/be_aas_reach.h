// be_aas_reach.h: reachabilities, the ways a player gets from one area into another. The
// computation that fills a file's missing reachabilities over many library frames, its pool
// of links and per-area lists, the builders it tries for every ordered pair of areas
// (be_aas_reach_walk.cpp, be_aas_reach_jump.cpp, be_aas_reach_ladder.cpp), and the small
// questions about areas and faces that the builders, routing and the bot code ask over and
// over: what kind of area this is, how large a face is and where its centre lies, an area's
// volume, how many reachabilities leave an area, and in which area an item at a point counts
// as lying.
#pragma once

#include "botlib/be_aas_def.h"

// ---- Area tests and area geometry ----------------------------------------------------------

// Area tests on the loaded file's area settings; callers pass the file's own area numbers.
// Crouch, swim and liquid answer 0 or 1; the others the masked bit itself.
int AAS_AreaCrouch(int areanum);  // only a crouching box fits
int AAS_AreaSwim(int areanum);
int AAS_AreaLiquid(int areanum);
int AAS_AreaLava(int areanum);
int AAS_AreaSlime(int areanum);
int AAS_AreaGrounded(int areanum);
int AAS_AreaLadder(int areanum);
int AAS_AreaJumpPad(int areanum);
int AAS_AreaTeleporter(int areanum);
int AAS_AreaClusterPortal(int areanum);
int AAS_AreaDoNotEnter(int areanum);

// Export slot 15: the reachabilities leaving the area; an area outside 0 .. areas - 1
// reports an error and gives 0.
int AAS_AreaReachability(int areanum);

// The surface of a face as a fan of triangles from its first corner (0 below 3 edges).
float AAS_FaceArea(aas_face_t *face);
// The volume of an area from the pyramids its faces form with one of its corners.
float AAS_AreaVolume(int areanum);
// The mean of the face's edge vertexes; (0, 0, 0) for a face without edges.
void AAS_FaceCenter(int facenum, vec3_t center);
// The summed surface of the area's ground faces.
float AAS_AreaGroundFaceArea(int areanum);
// The first grounded or liquid area of an entity's links, else the first area; 0 for none.
int AAS_BestReachableLinkArea(aas_link_t *areas);
// The area an item at origin with that box counts as lying in, and the point a bot should
// go to (dropped onto the floor below when there is one within 50 units); 0 when none.
int AAS_BestReachableArea(vec3_t origin, vec3_t mins, vec3_t maxs, vec3_t goalorigin);

// ---- The computation ------------------------------------------------------------------------

// One reachability while it is computed: the stored record's fields (without its two unused
// bytes) and the next link of the same area's list.
struct aas_reachlink_t {
	int areanum;  // destination
	int facenum;
	int edgenum;
	vec3_t start, end;
	int traveltype;
	unsigned short traveltime;
	aas_reachlink_t *next;
};

// The links one computation can hold; past them the remaining pairs get no reachabilities.
constexpr int AAS_MAX_REACHABILITYSIZE = 65536;

// At map load, after the movement settings: nothing when no file is loaded or the file has
// reachabilities (unless the library variable forcereachability is set); otherwise marks the
// world to be written back and prepares the pool, the lists and the progress counter.
// Releases what an earlier, unfinished computation still held.
void AAS_InitReachability(void);
// One batch of areas, bounded by 2000 areas and 1000 ms of the library's clock and ended
// whenever the progress in tenths of a percent rises; then the final step and the store.
// 1 while work remains or was just finished, 0 when there is nothing to do.
int AAS_ContinueInitReachability(float time);
// Releases the pool, the lists and the progress state of an unfinished computation (a map
// unloaded in its middle); the world's progress counter says nothing is left to compute.
void AAS_ShutDownReachability(void);

// The pool: one block of links chained into a free list (test seam: a lower count than
// AAS_MAX_REACHABILITYSIZE, 0 restores it, applies at the next set-up).
void AAS_SetMaxReachabilityLinks(int count);
void AAS_SetupReachabilityHeap(void);
void AAS_ShutDownReachabilityHeap(void);
// The head of the free list, or null when none is left; taking the last free link reports
// "AAS_MAX_REACHABILITYSIZE" (the link is still handed out).
aas_reachlink_t *AAS_AllocReachability(void);
// Zeroes the link and puts it back at the head of the free list.
void AAS_FreeReachability(aas_reachlink_t *lreach);
// Pushes the link onto the head of the area's list (its reachabilities, newest first).
void AAS_AddReachability(int areanum, aas_reachlink_t *lreach);
// Fills a link taken from the pool and pushes it onto area1num's list; false when the pool
// had none left.
bool AAS_CreateReachability(int area1num, int area2num, int facenum, int edgenum, const vec3_t start,
                            const vec3_t end, int traveltype, float traveltime);
// Whether area1num's list already holds a link into area2num.
int AAS_ReachabilityExists(int area1num, int area2num);
// The not-for-team bits of a reachability made from the map entity: its key "bot_notteam"
// 1 gives TRAVELFLAG_NOTTEAM1, 2 gives TRAVELFLAG_NOTTEAM2, anything else 0.
int AAS_TravelFlagsForTeam(int ent);
// Copies every area's list, in list order, into the world's reachability lump.
void AAS_StoreReachability(void);
// A travel time in hundredths of a second as the record stores it: truncated, NaN and
// negative values 0, values past 65535 held at 65535.
unsigned short AAS_TravelTime(float time);

// ---- Builders (area 1 -> area 2; each pushes onto area 1's list) ----------------------------

// The x-y bounds of the two areas overlap within the margin.
bool AAS_AreasOverlapXY(int area1num, int area2num, float margin);
// Swimming through a face the two liquid areas share.
int AAS_Reachability_Swim(int area1num, int area2num);
// Walking across a floor edge the two grounded areas share.
int AAS_Reachability_EqualFloorHeight(int area1num, int area2num);
// Stepping up or down, a water jump, a barrier jump or walking off a ledge over a floor
// edge of area 1 that a floor edge of area 2 lies under or over.
int AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge(int area1num, int area2num);
// Between two ladder areas sharing an edge of their ladder faces: both ways at once, or
// between a ladder's bottom and the floor below it.
int AAS_Reachability_Ladder(int area1num, int area2num);
// A run-and-jump or a run off an edge across a gap, confirmed by movement prediction.
// Always 0, also when it created a reachability.
int AAS_Reachability_Jump(int area1num, int area2num);
// Walking off every floor edge of the area that borders a drop (the final step).
void AAS_Reachability_WalkOffLedge(int areanum);

// ---- Builders of map entities (be_aas_reach_entity.cpp; the final step, in this order) -----

// From the jump-pad areas of every trigger_push to where its push lands, and for a push
// mostly upward to every floor a player can steer to in the air.
void AAS_Reachability_JumpPad(void);
// From the teleporter areas of every trigger_teleport (or trigger_multiple aiming at a
// target_teleporter) to where a player comes to rest after arriving at its destination.
void AAS_Reachability_Teleport(void);
// From around the foot of every func_plat (and from above it) to around its top.
void AAS_Reachability_Elevator(void);
// From near one end of every func_bobbing's swing to near the other end.
void AAS_Reachability_FuncBobbing(void);
// A jump pad's push: the point it starts from, its box and its velocity; 0 (after a
// message) when the entity describes no usable pad.
int AAS_GetJumpPadInfo(int ent, vec3_t areastart, vec3_t absmins, vec3_t absmaxs, vec3_t velocity);
// The jump-pad area (the largest of its pad) whose push reaches the box around origin; 0
// when no pad does.
int AAS_BestReachableFromJumpPadArea(vec3_t origin, vec3_t mins, vec3_t maxs);
// For every area, at most one candidate link between its floor and the edge of a level
// platform face (a closed polygon of numpoints points): towards the face or away from it.
// The links are taken from the pool but put on no area list; the caller gives them back.
aas_reachlink_t *AAS_FindFaceReachabilities(vec3_t *facepoints, int numpoints, aas_plane_t *plane, int towardsface);

// ---- Weapon jumps and the grapple (be_aas_reach_weapon.cpp; the second pass) ----------------

// Marks the areas of valuable items and every jump-pad area as weapon-jump targets (at the
// computation's start) and prints their count.
void AAS_SetWeaponJumpAreaFlags(void);
// A rocket jump onto a floor of a weapon-jump target; 1 when one was created.
int AAS_Reachability_WeaponJump(int area1num, int area2num);
// Grapple-hook ways to the walls and ceilings of area 2 within range; always 0.
int AAS_Reachability_Grapple(int area1num, int area2num);

// ---- Geometry the builders share ------------------------------------------------------------

// The loaded world's records as the builders walk them: an area, the signed face-index entry
// i of an area, the face of a signed entry, and vertex side (0 or 1) of a signed edge.
inline const aas_area_t &AAS_ReachArea(int areanum) {
	return aasworld.areas[areanum];
}
inline int AAS_ReachFaceEntry(const aas_area_t &area, int i) {
	return aasworld.faceindex[area.firstface + i];
}
inline const aas_face_t &AAS_ReachFace(int entry) {
	return aasworld.faces[entry < 0 ? -entry : entry];
}
inline const float *AAS_ReachVertex(int edgenum, int side) {
	return aasworld.vertexes[aasworld.edges[edgenum < 0 ? -edgenum : edgenum].v[side]];
}

float VectorDistance(const vec3_t v1, const vec3_t v2);
// 1 when p lies within the sphere whose diameter is v1-v2 (on their line: between them).
int VectorBetweenVectors(const vec3_t p, const vec3_t v1, const vec3_t v2);
void VectorMiddle(const vec3_t v1, const vec3_t v2, vec3_t middle);
// The closest points between edge v1-v2 (on plane 1) and edge v3-v4 (on plane 2), seen from
// above: the best starts lie on edge 1, the best ends on edge 2, and when several pairs are
// about equally close they keep the two ends of the widest such stretch. Returns the new
// best distance (bestdist when nothing nearer was found).
float AAS_ClosestEdgePoints(const vec3_t v1, const vec3_t v2, const vec3_t v3, const vec3_t v4,
                            const aas_plane_t *plane1, const aas_plane_t *plane2, vec3_t beststart1,
                            vec3_t bestend1, vec3_t beststart2, vec3_t bestend2, float bestdist);
