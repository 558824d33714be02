// be_aas_debug.h: navigation data drawn for developers through the server's debug lines and
// polygons (import slots 17 to 21): a pool of 1024 reusable lines, a table of 8192 shown
// polygons, and helpers that draw crosses, boxes, faces, areas, arrows and reachabilities
// with them. What the colour numbers look like is the server's drawing's business.
#pragma once

#include "botlib/be_aas_def.h"

// Colour numbers as the server's drawing reads them (bit 0 red, bit 1 green, bit 2 blue).
enum : int {
	LINECOLOR_NONE = -1,
	LINECOLOR_RED = 1,
	LINECOLOR_GREEN = 2,
	LINECOLOR_YELLOW = 3,
	LINECOLOR_BLUE = 4,
	LINECOLOR_ORANGE = 5,  // the fifth colour the helpers use
};

constexpr int MAX_DEBUGLINES = 1024;
constexpr int MAX_DEBUGPOLYGONS = 8192;

// Forgets every line and polygon number without deleting them: the host's table they named
// is gone (the library is being bound to a host).
void AAS_ForgetDebugDrawing(void);

// Shows the line on the first free slot of the pool (creating the slot's line when it has
// none); nothing when the pool or the host's table is full.
void AAS_DebugLine(vec3_t start, vec3_t end, int color);
// Deletes every line of the pool and empties its slots.
void AAS_ClearShownDebugLines(void);
// A line the pool does not keep: it stays until the host drops it.
void AAS_PermanentLine(vec3_t start, vec3_t end, int color);
void AAS_DrawPermanentCross(vec3_t origin, float size, int color);
void AAS_DrawCross(vec3_t origin, float size, int color);
// Two crossing lines 12 units long lying in the plane (type: its axis, mod 3).
void AAS_DrawPlaneCross(vec3_t point, vec3_t normal, float dist, int type, int color);
void AAS_ShowBoundingBox(vec3_t origin, vec3_t mins, vec3_t maxs);
// The face's edges in colours 1 to 4 and its normal; "facenum/edgenum out of range"
// (type 3) draw nothing more.
void AAS_ShowFace(int facenum);
// The face as one polygon (reversed when flipped); a face of more than 128 edges, more than
// a polygon holds, as the outline of its edges.
void AAS_ShowFacePolygon(int facenum, int color, int flip);
// A polygon on the first free of the 8192 slots; nothing when none is free.
void AAS_ShowPolygon(int color, int numpoints, vec3_t *points);
void AAS_ClearShownPolygons(void);
// The distinct edges of the area's faces (only ground and ladder faces when asked), at most
// 1024; "area %d out of range [0, %d]" (type 3) for a bad area.
void AAS_ShowArea(int areanum, int groundfacesonly);
void AAS_ShowAreaPolygons(int areanum, int color, int groundfacesonly);
// A line with a head of two 6-unit strokes at its end.
void AAS_DrawArrow(vec3_t start, vec3_t end, int linecolor, int arrowcolor);
// The destination's ground faces, an arrow from start to end, and for jumps, walks off a
// ledge, rocket jumps and jump pads the predicted path.
void AAS_ShowReachability(aas_reachability_t *reach);
// The area's reachabilities one after the other, each for 1.5 s of library time.
void AAS_ShowReachableAreas(int areanum);
// The ground faces of every area reachable from the point's area inside its cluster.
void AAS_FloodAreas(vec3_t origin);
void AAS_PrintTravelType(int traveltype);  // prints nothing
