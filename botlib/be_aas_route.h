// be_aas_route.h: routing over the navigation world: the static tables set up when the
// world is complete, the per-goal travel-time caches (area caches inside a cluster, portal
// caches between clusters) and the route queries answered from them.
#pragma once

#include "botlib/botlib.h"

// ---- Tables and caches (be_aas_route.cpp) ----

// Sets up every routing table for the complete world (the travel flag table first), then
// reads the map's route cache file; 1 when that file was read.
int AAS_InitRouting(void);
// Releases every cache and table routing set up.
void AAS_FreeRoutingCaches(void);
void AAS_InitTravelFlagFromType(void);
// The travel flags of a reachability's travel type field: the flag of its type (bits 0-23;
// 32 or more gives TFL_INVALID), with TFL_NOTTEAM1 and TFL_NOTTEAM2 for bits 24 and 25.
// Reads the table, so it answers once AAS_InitTravelFlagFromType has run.
int AAS_TravelFlagForType(int traveltype);
int AAS_AreaContentsTravelFlags(int areanum);
// The time to cross an area between two points: distance x 1.3 crouching, x 1 in liquid,
// x 0.33 otherwise; at least 1.
unsigned short AAS_AreaTravelTime(int areanum, const vec3_t start, const vec3_t end);
// Export slot 17: 1 clears, 0 sets the area's disabled flag (a negative value only asks);
// dropping the caches that may route through it when it changed. Whether it was enabled.
int AAS_EnableRoutingArea(int areanum, int enable);
// Drops the least recently used cache that portal caches do not rely on; false when none.
bool AAS_FreeOldestCache(void);
// Prints the cache update counts and the bytes of all caches.
void AAS_RoutingInfo(void);
// The core query: whether a route exists, with its time and first reachability number.
bool AAS_AreaRouteToGoalArea(int areanum, const vec3_t origin, int goalareanum, int travelflags, int *traveltime,
                             int *reachnum);
// The areas a reachability passes through on its way (barrier and water jumps, ledges,
// the grapple); their count, the list stays valid until routing is released.
int AAS_ReachabilityPassAreas(int reachnum, const int **areas);
// Test and tool scaffolding: the number of live area and portal caches and their bytes.
void AAS_RoutingCacheCounts(int *areacaches, int *portalcaches, int *bytes);

// ---- The route cache file "maps/<map>.rcd" (be_aas_routecache.cpp) ----

// Writes every live cache, portal caches first; reports a file that cannot be opened or
// written whole.
void AAS_WriteRouteCache(void);
// Reads the file written for the same areas and clusters and puts its caches on their
// lists: 1 when it was read. A missing file or one for other navigation data is ignored
// silently, a wrong ident or version or a damaged record with a message.
int AAS_ReadRouteCache(void);

// ---- Queries (be_aas_routequery.cpp) ----

int AAS_AreaTravelTimeToGoalArea(int areanum, vec3_t origin, int goalareanum, int travelflags);  // slot 16
int AAS_AreaReachabilityToGoalArea(int areanum, vec3_t origin, int goalareanum, int travelflags);
int AAS_PredictRoute(aas_predictroute_t *route, int areanum, vec3_t origin, int goalareanum, int travelflags,
                     int maxareas, int maxtime, int stopevent, int stopcontents, int stoptfl,
                     int stopareanum);  // slot 18
struct aas_reachability_t;
void AAS_ReachabilityFromNum(int num, aas_reachability_t *reach);
int AAS_NextAreaReachability(int areanum, int reachnum);
int AAS_NextModelReachability(int num, int modelnum);
void AAS_CreateAllRoutingCache(void);
bool AAS_RandomGoalArea(int areanum, int travelflags, int *goalareanum, vec3_t goalorigin);
int AAS_NearestHideArea(int srcnum, vec3_t origin, int areanum, int enemynum, vec3_t enemyorigin, int enemyareanum,
                        int travelflags);
float DistancePointToLine(const vec3_t v1, const vec3_t v2, const vec3_t point);
int AAS_AreaVisible(int srcarea, int destarea);  // 0
int AAS_BridgeWalkable(int areanum);            // 0
// Releases the hide search's tables (with the routing tables).
void AAS_FreeHideTables(void);
