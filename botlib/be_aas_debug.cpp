// be_aas_debug.cpp: the library's debug drawing. Lines live in a pool of 1024 slots whose
// line numbers (from the host's DebugLineCreate) are kept and reused: a slot in use stays
// shown until AAS_ClearShownDebugLines. Polygons are created whole and kept until
// AAS_ClearShownPolygons. When the host has no free entry the drawing is dropped at once,
// so a full host table costs one create call per drawing, not one per slot. Face, edge and
// area numbers are checked before anything is read through them.
#include "botlib/be_aas_debug.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"
#include "botlib/l_memory.h"

namespace {

int debuglines[MAX_DEBUGLINES];        // line numbers, 0 when the slot has none yet
int debuglinevisible[MAX_DEBUGLINES];  // the slot's line is shown
int numdebuglines;                     // lines the pool holds
int debugpolygons[MAX_DEBUGPOLYGONS];  // polygon numbers, 0 when the slot is free

// The reachability AAS_ShowReachableAreas shows: of which area, the next one's index, when
// it was taken (library time).
struct {
	aas_reachability_t reach;
	int areanum;
	int index;
	float time;
	bool showing;
} shownreach;

// The edges a polygon holds.
constexpr int MAX_POLYGONPOINTS = 128;
// Edges AAS_ShowArea draws at most.
constexpr int MAX_AREAEDGES = 1024;

bool AAS_FaceInRange(int facenum) {
	if (facenum < 0 || facenum >= aasworld.numfaces) {
		botimport.Print(PRT_ERROR, "facenum %d out of range\n", facenum);
		return false;
	}
	return true;
}

bool AAS_EdgeInRange(int edgenum) {
	if (edgenum < 0 || edgenum >= aasworld.numedges) {
		botimport.Print(PRT_ERROR, "edgenum %d out of range\n", edgenum);
		return false;
	}
	return true;
}

bool AAS_AreaInRange(int areanum) {
	if (areanum < 0 || areanum >= aasworld.numareas) {
		botimport.Print(PRT_ERROR, "area %d out of range [0, %d]\n", areanum, aasworld.numareas);
		return false;
	}
	return true;
}

// The face's edges as lines of one colour: how a face too large for a polygon is shown.
void AAS_ShowFaceOutline(const aas_face_t *face, int color) {
	for (int i = 0; i < face->numedges; i++) {
		const int edgenum = abs(aasworld.edgeindex[face->firstedge + i]);
		if (!AAS_EdgeInRange(edgenum))
			return;
		const aas_edge_t &edge = aasworld.edges[edgenum];
		AAS_DebugLine(aasworld.vertexes[edge.v[0]], aasworld.vertexes[edge.v[1]], color);
	}
}

// Three lines through the point along x, y and z, each 2 x size long, on slots and, when
// asked, also as permanent lines.
void AAS_CrossLines(vec3_t origin, float size, int color, bool permanent) {
	for (int i = 0; i < 3; i++) {
		vec3_t start, end;
		VectorCopy(origin, start);
		start[i] += size;
		VectorCopy(origin, end);
		end[i] -= size;
		AAS_DebugLine(start, end, color);
		if (permanent)
			AAS_PermanentLine(start, end, color);
	}
}

// The predicted path of a reachability: a visualised prediction from its start.
void AAS_ShowPredictedPath(aas_reachability_t *reach, vec3_t velocity, vec3_t cmdmove, int onground, int cmdframes,
                           int stopevent, int stopareanum) {
	aas_clientmove_t move;
	AAS_ClientMovementPrediction(&move, -1, reach->start, PRESENCE_NORMAL, onground, velocity, cmdmove, cmdframes,
	                             30, 0.1f, stopevent, stopareanum, nullptr, nullptr, 1);
}

}  // namespace

void AAS_ForgetDebugDrawing(void) {
	memset(debuglines, 0, sizeof(debuglines));
	memset(debuglinevisible, 0, sizeof(debuglinevisible));
	memset(debugpolygons, 0, sizeof(debugpolygons));
	numdebuglines = 0;
	memset(&shownreach, 0, sizeof(shownreach));
}

// ---- Lines -------------------------------------------------------------------------------------------

void AAS_DebugLine(vec3_t start, vec3_t end, int color) {
	for (int line = 0; line < MAX_DEBUGLINES; line++) {
		if (!debuglines[line]) {
			debuglines[line] = botimport.DebugLineCreate();
			debuglinevisible[line] = 0;
			// The host has no free entry: the line is dropped.
			if (!debuglines[line])
				return;
			numdebuglines++;
		}
		if (!debuglinevisible[line]) {
			botimport.DebugLineShow(debuglines[line], start, end, color);
			debuglinevisible[line] = 1;
			return;
		}
	}
}

void AAS_ClearShownDebugLines(void) {
	for (int line = 0; line < MAX_DEBUGLINES; line++) {
		if (debuglines[line]) {
			botimport.DebugLineDelete(debuglines[line]);
			debuglines[line] = 0;
			debuglinevisible[line] = 0;
		}
	}
	numdebuglines = 0;
}

void AAS_PermanentLine(vec3_t start, vec3_t end, int color) {
	const int line = botimport.DebugLineCreate();
	if (line)
		botimport.DebugLineShow(line, start, end, color);
}

void AAS_DrawPermanentCross(vec3_t origin, float size, int color) {
	AAS_CrossLines(origin, size, color, true);
}

void AAS_DrawCross(vec3_t origin, float size, int color) {
	AAS_CrossLines(origin, size, color, false);
}

void AAS_DrawPlaneCross(vec3_t point, vec3_t normal, float dist, int type, int color) {
	// A plane's type names its main axis; a type from a file may be anything.
	const int w = ((type % 3) + 3) % 3;
	const int u = (w + 1) % 3, v = (w + 2) % 3;
	static const float ends[2][2][2] = {{{-6, -6}, {6, 6}}, {{6, -6}, {-6, 6}}};
	for (int line = 0; line < 2; line++) {
		vec3_t p[2];
		for (int k = 0; k < 2; k++) {
			VectorCopy(point, p[k]);
			p[k][u] += ends[line][k][0];
			p[k][v] += ends[line][k][1];
			// On the plane: solve its equation for the main axis (kept when it has no say).
			if (normal[w] != 0)
				p[k][w] = (dist - normal[u] * p[k][u] - normal[v] * p[k][v]) / normal[w];
		}
		AAS_DebugLine(p[0], p[1], color);
	}
}

void AAS_ShowBoundingBox(vec3_t origin, vec3_t mins, vec3_t maxs) {
	vec3_t corners[8];
	for (int i = 0; i < 8; i++) {
		// Bits 0 and 1 go round the bottom (then top) face, bit 2 picks the top.
		const int x = (i & 1) ^ ((i >> 1) & 1), y = (i >> 1) & 1;
		corners[i][0] = origin[0] + (x ? maxs[0] : mins[0]);
		corners[i][1] = origin[1] + (y ? maxs[1] : mins[1]);
		corners[i][2] = origin[2] + ((i & 4) ? maxs[2] : mins[2]);
	}
	for (int i = 0; i < 4; i++) {
		AAS_DebugLine(corners[i], corners[(i + 1) & 3], LINECOLOR_RED);          // bottom
		AAS_DebugLine(corners[4 + i], corners[4 + ((i + 1) & 3)], LINECOLOR_RED);  // top
		AAS_DebugLine(corners[i], corners[4 + i], LINECOLOR_RED);                  // side
	}
}

// ---- Faces, polygons and areas -----------------------------------------------------------------------

void AAS_ShowFace(int facenum) {
	if (!AAS_FaceInRange(facenum))
		return;
	const aas_face_t *face = &aasworld.faces[facenum];
	int color = LINECOLOR_RED;
	for (int i = 0; i < face->numedges; i++) {
		const int edgenum = abs(aasworld.edgeindex[face->firstedge + i]);
		if (!AAS_EdgeInRange(edgenum))
			return;
		const aas_edge_t &edge = aasworld.edges[edgenum];
		AAS_DebugLine(aasworld.vertexes[edge.v[0]], aasworld.vertexes[edge.v[1]], color);
		color = color % 4 + 1;  // 1, 2, 3, 4, 1, ...
	}
	if (face->numedges < 1)
		return;
	const aas_plane_t *plane = &aasworld.planes[face->planenum];
	const int first = abs(aasworld.edgeindex[face->firstedge]);
	vec3_t start, end;
	VectorCopy(aasworld.vertexes[aasworld.edges[first].v[0]], start);
	VectorMA(start, 20, plane->normal, end);
	AAS_DebugLine(start, end, LINECOLOR_RED);
}

void AAS_ShowFacePolygon(int facenum, int color, int flip) {
	if (!AAS_FaceInRange(facenum))
		return;
	const aas_face_t *face = &aasworld.faces[facenum];
	if (face->numedges > MAX_POLYGONPOINTS) {
		AAS_ShowFaceOutline(face, color);
		return;
	}
	vec3_t points[MAX_POLYGONPOINTS];
	int numpoints = 0;
	for (int i = 0; i < face->numedges; i++) {
		const int entry = aasworld.edgeindex[face->firstedge + (flip ? face->numedges - 1 - i : i)];
		const int edgenum = abs(entry);
		if (!AAS_EdgeInRange(edgenum))
			return;
		// Where the edge starts in the face's direction.
		VectorCopy(aasworld.vertexes[aasworld.edges[edgenum].v[entry < 0]], points[numpoints]);
		numpoints++;
	}
	AAS_ShowPolygon(color, numpoints, points);
}

void AAS_ShowPolygon(int color, int numpoints, vec3_t *points) {
	for (int i = 0; i < MAX_DEBUGPOLYGONS; i++) {
		if (!debugpolygons[i]) {
			debugpolygons[i] = botimport.DebugPolygonCreate(color, numpoints, points);
			return;
		}
	}
}

void AAS_ClearShownPolygons(void) {
	for (int i = 0; i < MAX_DEBUGPOLYGONS; i++) {
		if (debugpolygons[i])
			botimport.DebugPolygonDelete(debugpolygons[i]);
		debugpolygons[i] = 0;
	}
}

void AAS_ShowArea(int areanum, int groundfacesonly) {
	if (!AAS_AreaInRange(areanum))
		return;
	static int areaedges[MAX_AREAEDGES];
	int numareaedges = 0;
	const aas_area_t *area = &aasworld.areas[areanum];
	for (int i = 0; i < area->numfaces; i++) {
		const aas_face_t *face = &aasworld.faces[abs(aasworld.faceindex[area->firstface + i])];
		if (groundfacesonly && !(face->faceflags & (FACE_GROUND | FACE_LADDER)))
			continue;
		for (int j = 0; j < face->numedges && numareaedges < MAX_AREAEDGES; j++) {
			const int edgenum = abs(aasworld.edgeindex[face->firstedge + j]);
			if (!AAS_EdgeInRange(edgenum))
				return;
			int k = 0;
			while (k < numareaedges && areaedges[k] != edgenum)
				k++;
			if (k == numareaedges)
				areaedges[numareaedges++] = edgenum;
		}
	}
	static const int colors[4] = {LINECOLOR_RED, LINECOLOR_YELLOW, LINECOLOR_GREEN, LINECOLOR_BLUE};
	for (int i = 0; i < numareaedges; i++) {
		const aas_edge_t &edge = aasworld.edges[areaedges[i]];
		AAS_DebugLine(aasworld.vertexes[edge.v[0]], aasworld.vertexes[edge.v[1]], colors[i % 4]);
	}
}

void AAS_ShowAreaPolygons(int areanum, int color, int groundfacesonly) {
	if (!AAS_AreaInRange(areanum))
		return;
	const aas_area_t *area = &aasworld.areas[areanum];
	for (int i = 0; i < area->numfaces; i++) {
		const int facenum = abs(aasworld.faceindex[area->firstface + i]);
		const aas_face_t *face = &aasworld.faces[facenum];
		if (groundfacesonly && !(face->faceflags & (FACE_GROUND | FACE_LADDER)))
			continue;
		AAS_ShowFacePolygon(facenum, color, face->frontarea != areanum);
	}
}

// ---- Arrows and reachabilities -------------------------------------------------------------------------

void AAS_DrawArrow(vec3_t start, vec3_t end, int linecolor, int arrowcolor) {
	vec3_t dir, cross, p1, p2;
	VectorSubtract(end, start, dir);
	VectorNormalize(dir);
	if (fabsf(dir[2]) > 0.99f) {
		VectorSet(cross, 1, 0, 0);
	} else {
		// Sideways in the horizontal plane.
		VectorSet(cross, dir[1], -dir[0], 0);
		VectorNormalize(cross);
	}
	VectorMA(end, -6, dir, p1);
	VectorCopy(p1, p2);
	VectorMA(p1, 6, cross, p1);
	VectorMA(p2, -6, cross, p2);
	AAS_DebugLine(start, end, linecolor);
	AAS_DebugLine(end, p1, arrowcolor);
	AAS_DebugLine(end, p2, arrowcolor);
}

void AAS_ShowReachability(aas_reachability_t *reach) {
	AAS_ShowAreaPolygons(reach->areanum, LINECOLOR_ORANGE, 1);
	AAS_DrawArrow(reach->start, reach->end, LINECOLOR_YELLOW, LINECOLOR_BLUE);
	const int traveltype = reach->traveltype & TRAVELTYPE_MASK;
	if (traveltype != TRAVEL_JUMP && traveltype != TRAVEL_WALKOFFLEDGE && traveltype != TRAVEL_ROCKETJUMP &&
	    traveltype != TRAVEL_JUMPPAD)
		return;
	vec3_t dir, velocity, cmdmove;
	VectorSubtract(reach->end, reach->start, dir);
	dir[2] = 0;
	VectorNormalize(dir);
	float speed;
	if (traveltype == TRAVEL_JUMP || traveltype == TRAVEL_WALKOFFLEDGE) {
		AAS_HorizontalVelocityForJump(aassettings.phys_jumpvel, reach->start, reach->end, &speed);
		VectorScale(dir, speed, velocity);
		VectorSet(cmdmove, 0, 0, aassettings.phys_jumpvel);
		AAS_ShowPredictedPath(reach, velocity, cmdmove, 1, 3,
		                      SE_HITGROUND | SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE, 0);
		if (traveltype == TRAVEL_JUMP) {
			vec3_t runstart;
			AAS_JumpReachRunStart(reach, runstart);
			AAS_DrawCross(runstart, 4, LINECOLOR_YELLOW);
		}
		return;
	}
	const int flystop = SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE | SE_TOUCHJUMPPAD |
	                    SE_HITGROUNDAREA;
	if (traveltype == TRAVEL_ROCKETJUMP) {
		const float zvel = AAS_RocketJumpZVelocity(reach->start);
		AAS_HorizontalVelocityForJump(zvel, reach->start, reach->end, &speed);
		VectorSet(velocity, 0, 0, zvel);
		VectorScale(dir, speed, cmdmove);
		AAS_ShowPredictedPath(reach, velocity, cmdmove, 0, 30, flystop, reach->areanum);
		return;
	}
	// A jump pad keeps its push in the record: the horizontal speed in the edge field, the
	// vertical one in the face field.
	VectorScale(dir, (float)reach->edgenum, velocity);
	velocity[2] = (float)reach->facenum;
	VectorClear(cmdmove);
	AAS_ShowPredictedPath(reach, velocity, cmdmove, 0, 0, flystop, reach->areanum);
}

void AAS_ShowReachableAreas(int areanum) {
	if (!AAS_AreaInRange(areanum))
		return;
	const aas_areasettings_t *settings = &aasworld.areasettings[areanum];
	if (!settings->numreachableareas) {
		shownreach.showing = false;
		return;
	}
	if (areanum != shownreach.areanum || !shownreach.showing) {
		// Another area starts again with its first reachability, now.
		shownreach.index = 0;
		shownreach.areanum = areanum;
		shownreach.time = AAS_Time() - 2;
	}
	if (AAS_Time() - shownreach.time > 1.5f) {
		if (shownreach.index >= settings->numreachableareas)
			shownreach.index = 0;
		shownreach.reach = aasworld.reachability[settings->firstreachablearea + shownreach.index];
		shownreach.index++;
		shownreach.time = AAS_Time();
		shownreach.showing = true;
		botimport.Print(PRT_MESSAGE, "\n");
	}
	AAS_ShowReachability(&shownreach.reach);
}

void AAS_FloodAreas(vec3_t origin) {
	const int start = AAS_PointAreaNum(origin);
	if (!start)
		return;
	const int cluster = aasworld.areasettings[start].cluster;
	// Each area is pushed once, so the stack never holds more than all of them.
	unsigned char *done = (unsigned char *)GetClearedMemory((unsigned int)aasworld.numareas);
	int *stack = (int *)GetMemory((unsigned int)aasworld.numareas * sizeof(int));
	if (!done || !stack) {
		FreeMemory(done);
		FreeMemory(stack);
		return;
	}
	int top = 0;
	stack[top++] = start;
	done[start] = 1;
	while (top > 0) {
		const int areanum = stack[--top];
		AAS_ShowAreaPolygons(areanum, LINECOLOR_RED, 1);
		const aas_area_t *area = &aasworld.areas[areanum];
		const aas_areasettings_t *settings = &aasworld.areasettings[areanum];
		const int numfaces = area->numfaces, numreach = settings->numreachableareas;
		for (int i = 0; i < numfaces + numreach; i++) {
			int next;
			if (i < numfaces) {
				const aas_face_t *face = &aasworld.faces[abs(aasworld.faceindex[area->firstface + i])];
				next = face->frontarea == areanum ? face->backarea : face->frontarea;
			} else {
				next = aasworld.reachability[settings->firstreachablearea + i - numfaces].areanum;
			}
			if (next <= 0 || done[next])
				continue;
			if ((aasworld.areasettings[next].contents & AREACONTENTS_VIEWPORTAL) ||
			    aasworld.areasettings[next].cluster != cluster)
				continue;
			done[next] = 1;
			stack[top++] = next;
		}
	}
	FreeMemory(done);
	FreeMemory(stack);
}

void AAS_PrintTravelType(int traveltype) {}
