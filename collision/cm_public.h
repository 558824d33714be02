// cm_public.h: the collision model's interface to the server, the client and the
// renderer: loading a map into the one clip map of the process, its clip-model handles,
// the leaf, cluster, area and visibility queries, point contents and traces. Every query
// runs on the main thread: they share the clip map's check counter and the temporary box.
#pragma once

#include "shared/y_math.h"
#include "shared/y_shared.h"

typedef int clipHandle_t;

// Handles of the temporary model (CM_TempBoxModel): a map never has this many models.
constexpr clipHandle_t CAPSULE_MODEL_HANDLE = 254;
constexpr clipHandle_t BOX_MODEL_HANDLE = 255;
constexpr int MAX_SUBMODELS = 256;

// Content flags the collision model itself gives out.
constexpr int CONTENTS_SOLID = 0x1;
constexpr int CONTENTS_BODY = 0x2000000;  // the temporary box and every capsule hit

// The result of a trace; it reaches game modules, so its layout is fixed.
struct trace_t {
	int allsolid;       // the whole move lies inside solid
	int startsolid;     // the start position lies inside solid
	float fraction;     // 0..1 of the move completed; 1 when nothing was hit
	vec3_t endpos;      // where the move stopped
	plane_t plane;      // the surface hit
	int surfaceFlags;   // of the side (or patch) hit
	int contents;       // of the brush (or patch) hit
	int entityNum;      // left zero here: the server fills it
};
static_assert(sizeof(trace_t) == 56, "trace_t layout is shared with modules");

struct clipBrush_t;

// ---- Loading and models --------------------------------------------------------------------
// Loads the map file `name` (a game path); checksum receives its block checksum and
// version (may be null) the file's version. A client load of the name the server loaded
// last reuses the clip map. Every failure is a drop error; a refused map is left unread.
void CM_LoadMap(const char *name, bool clientload, int *checksum, int *version);
void CM_ClearMap(void);
clipHandle_t CM_InlineModel(int index);  // drop error when not a model of the map
int CM_NumInlineModels(void);
// A box (255) or capsule (254) of these bounds; the next call replaces it.
clipHandle_t CM_TempBoxModel(const vec3_t mins, const vec3_t maxs, int capsule);
void CM_ModelBounds(clipHandle_t model, vec3_t mins, vec3_t maxs);
// A new zone copy of the entity text (owned by the caller) with "advertisement" entities
// turned into "func_static" ones.
char *CM_EntityString(void);
void CMod_OverrideEntityString(const char *text, int length);

// ---- Leaves, clusters and areas -----------------------------------------------------------
int CM_NumClusters(void);
int CM_LeafCluster(int leafnum);
int CM_LeafArea(int leafnum);
int CM_PointLeafnum(const vec3_t p);
// Leaves touched by the box, at most listsize of them; lastLeaf gets the last leaf reached
// that has a cluster (0 when none), also beyond a full list.
int CM_BoxLeafnums(const vec3_t mins, const vec3_t maxs, int *list, int listsize, int *lastLeaf);
int CM_BoxBrushes(const vec3_t mins, const vec3_t maxs, clipBrush_t **list, int listsize);
// The cluster's visibility row: lent, valid until the map is cleared.
const byte *CM_ClusterPVS(int cluster);
void CM_AdjustAreaPortalState(int area1, int area2, bool open);
int CM_AreasConnected(int area1, int area2);
// ORs the areas connected to `area` into buffer (-1: every area); returns its byte count.
int CM_WriteAreaBits(byte *buffer, int area);
int CM_PointContents(const vec3_t p, clipHandle_t model);
int CM_TransformedPointContents(const vec3_t p, clipHandle_t model, const vec3_t origin, const vec3_t angles);
bool CM_BoundsIntersectPoint(const vec3_t mins, const vec3_t maxs, const vec3_t point);

// ---- Traces ------------------------------------------------------------------------------
// Sweeps a box (mins and maxs may be null: a point), or with capsule set the capsule of
// that box, from start to end through clip model `model`, stopping at brushes whose
// contents share a bit with brushmask. start == end tests the position only.
void CM_BoxTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
                 clipHandle_t model, int brushmask, int capsule);
// The same against the model placed at origin and turned by angles; results are in
// world space.
void CM_TransformedBoxTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins,
                            const vec3_t maxs, clipHandle_t model, int brushmask, const vec3_t origin,
                            const vec3_t angles, int capsule);
