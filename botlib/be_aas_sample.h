// be_aas_sample.h: the geometric questions every user of the navigation data asks: which
// area holds a point and which presence types fit there, how far a player box can move
// along a line through the areas that allow it (stopping at linked entities), which areas a
// line crosses, whether a point lies on a face, the public description of an area; and the
// links of entities into the areas their boxes touch, from a fixed heap sized once per map.
#pragma once

#include "botlib/be_aas_def.h"

// Pieces of a line a trace keeps waiting on its stack.
constexpr int AAS_TRACESTACK = 127;

// ---- Points, presence types and traces ----
int AAS_PointAreaNum(vec3_t point);     // export slot 4: 0 in solid (and for a null point)
int AAS_PointPresenceType(vec3_t point);  // PRESENCE_NONE in solid, 0 without a file
int AAS_AreaPresenceType(int areanum);
int AAS_AreaCluster(int areanum);  // the cluster, or minus the portal the area forms
// Export slot 2: the box of PRESENCE_NORMAL or PRESENCE_CROUCH (any other type: a type 4
// message and the crouching box); either output may be null.
void AAS_PresenceTypeBoundingBox(int presencetype, vec3_t mins, vec3_t maxs);
// Export slot 5: the reachability areas of the map numbered cluster by cluster; null gives
// their number. 0 before the world is initialised, in solid, or for an area without
// reachabilities.
int AAS_PointReachabilityAreaIndex(vec3_t origin);
// Sweeps the box of the presence type from start to end through the areas. passent -1 or
// below tests no entities; otherwise every linked entity but passent blocks the box.
aas_trace_t AAS_TraceClientBBox(vec3_t start, vec3_t end, int presencetype, int passent);
// Export slot 6: the areas the line crosses in order from its start, with the point where it
// enters each (points may be null), at most maxareas of them; their count.
int AAS_TraceAreas(vec3_t start, vec3_t end, int *areas, vec3_t *points, int maxareas);
// Sweeps the presence box against each entity linked into the area but passent; on a hit
// fills the trace's start-solid flag, entity and end position (area and plane 0) and
// answers 1.
int AAS_AreaEntityCollision(int areanum, vec3_t start, vec3_t end, int presencetype, int passent,
                            aas_trace_t *trace);

// ---- Faces, planes and areas ----
// Whether the point lies inside the face's edges (seen along pnormal), within epsilon.
int AAS_InsideFace(aas_face_t *face, vec3_t pnormal, vec3_t point, float epsilon);
int AAS_PointInsideFace(int facenum, vec3_t point, float epsilon);
// The area's first ground face under or over the point; null when none.
aas_face_t *AAS_AreaGroundFace(int areanum, vec3_t point);
// The face of the trace's last area that the trace stopped on; null when none.
aas_face_t *AAS_TraceEndFace(aas_trace_t *trace);
void AAS_FacePlane(int facenum, vec3_t normal, float *dist);
aas_plane_t *AAS_PlaneFromNum(int planenum);  // null without a file
// Minus the distance along normal of the box corner that meets the plane first (side 0) or
// last (side 1).
float AAS_BoxOriginDistanceFromPlane(vec3_t normal, vec3_t mins, vec3_t maxs, int side);
// Export slot 8: fills the record and answers its size, 0 for a null record or an area out
// of range.
int AAS_AreaInfo(int areanum, aas_areainfo_t *info);

// ---- Links of entities into areas ----
// Sizes the heap once from max_aaslinks (values below 1 count as 1; an existing heap is
// reused) and chains every link into the free list. At every map load.
void AAS_InitAASLinkHeap(void);
void AAS_FreeAASLinkHeap(void);
// A zeroed list of entities for every area of the loaded file.
void AAS_InitAASLinkedEntities(void);
void AAS_FreeAASLinkedEntities(void);
aas_link_t *AAS_AllocAASLink(void);  // null when the heap is empty
void AAS_DeAllocAASLink(aas_link_t *link);
// Takes every link of an entity's chain out of its area's list and back to the heap.
void AAS_UnlinkFromAreas(aas_link_t *areas);
// Links the box into every area it touches, at most once per area for the entity; the chain
// (the last area reached first), shortened when the heap or the node stack runs out.
aas_link_t *AAS_AASLinkEntity(vec3_t absmins, vec3_t absmaxs, int entnum);
// Links where a player box of the presence type would touch the box.
aas_link_t *AAS_LinkEntityClientBBox(vec3_t absmins, vec3_t absmaxs, int entnum, int presencetype);
// Export slot 7: the areas the box touches (at most maxareas, in chain order); their count.
int AAS_BBoxAreas(vec3_t absmins, vec3_t absmaxs, int *areas, int maxareas);
// Bit 1: the box reaches the plane's front (or lies on it); bit 2: it reaches its back.
int AAS_BoxOnPlaneSide2(vec3_t absmins, vec3_t absmaxs, aas_plane_t *p);
