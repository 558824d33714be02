// be_aas_route_def.h: the routing state the routing files share: the cache record, the
// search records and the tables routing set-up builds for the current map.
#pragma once

#include "botlib/botlib.h"

constexpr int AAS_MAX_ROUTINGREACH = 128;  // reachabilities per area that routing uses

struct aas_routingcache_t {
	unsigned char type;  // 0 portal cache, 1 area cache
	float time;          // library time of the last use
	int size;            // accounted bytes: 88 + 3 per entry
	int cluster;         // area cache: its cluster; portal cache: the goal's cluster
	int areanum;         // the goal
	vec3_t origin;
	float starttraveltime;  // 1
	int travelflags;
	aas_routingcache_t *prev, *next;            // the goal's list
	aas_routingcache_t *time_prev, *time_next;  // all caches, oldest first
	unsigned char *reachabilities;              // per entry, the index in the area's list
	unsigned short traveltimes[1];              // per cluster area or per portal; 0 unreachable
};

struct aas_routingupdate_t {
	int cluster;
	int areanum;
	vec3_t start;
	unsigned short tmptraveltime;
	unsigned short *areatraveltimes;  // the in-area times of the way being left by
	bool inlist;
	aas_routingupdate_t *next, *prev;
};

struct aas_reversedlink_t {
	int linknum;  // the reachability
	int areanum;  // the area it leaves
	aas_reversedlink_t *next;
};

struct aas_reversedreachability_t {
	int numlinks;
	aas_reversedlink_t *first;
};

// A reversed link as the area cache relaxation reads it, in the order of the area's list:
// the fields it would otherwise gather from the reachability and the leaving area's
// settings through three other records.
struct aas_routelink_t {
	int areanum;         // the area it leaves
	int cluster;         // that area's cluster (minus its portal)
	int clusterareanum;  // that area's number in its cluster
	int travelflags;     // of the reachability's travel type
	unsigned short traveltime;
	unsigned char reachindex;  // the reachability's index in the leaving area's list
};

struct aas_reachabilityareas_t {
	int firstarea, numareas;
};

struct aas_routing_t {
	int *areacontentstravelflags;
	int numareaupdates;
	aas_routingupdate_t *areaupdate, *portalupdate;
	aas_reversedreachability_t *reversedreachability;
	aas_routelink_t *routelinks;  // the reversed links area by area, from routelinkfirst[area]
	int *routelinkfirst;
	unsigned short *zerorow;  // the goal's in-area times
	aas_routingcache_t ***clusterareacache;  // [cluster][cluster area]
	aas_routingcache_t **portalcache;        // [area]
	unsigned short ***areatraveltimes;       // [area][leaving reachability][entering link]
	int *portalmaxtraveltimes;
	aas_reachabilityareas_t *reachabilityareas;
	int *reachabilityareaindex;
	aas_routingcache_t *oldestcache, *newestcache;
	int routingcachesize, max_routingcachesize;
	int numareacacheupdates, numportalcacheupdates;
	int numareacaches, numportalcaches;
	// The hide search's tables, made at its first call.
	unsigned short *hidetraveltimes;
	aas_routingupdate_t *hideupdate;
};

extern aas_routing_t aasrouting;

// A zeroed cache of that many entries, its size counted in the routing cache size.
aas_routingcache_t *AAS_AllocRoutingCache(int numtraveltimes);
// Appends the cache as the newest of the time-ordered list.
void AAS_LinkCache(aas_routingcache_t *cache);
// The cache of a route cache file record with n entries (checked against the map), not yet
// on any list.
aas_routingcache_t *AAS_ReadCache(const unsigned char *record, int n);
aas_routingcache_t *AAS_GetAreaRoutingCache(int clusternum, int areanum, int travelflags);
aas_routingcache_t *AAS_GetPortalRoutingCache(int clusternum, int areanum, int travelflags);
// The world is initialised and its routing tables exist.
bool AAS_RoutingReady(void);
