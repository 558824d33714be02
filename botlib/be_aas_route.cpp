// be_aas_route.cpp: routing tables and caches. At set-up: the travel flag of each travel
// type and of each area's contents, the reachabilities entering each area (the first 128 an
// area leaves by), the in-area times between each entering and leaving reachability, each
// portal's largest in-area time and the areas each reachability passes through. A cache
// holds the travel times to one goal under one set of travel flags: an area cache over
// the goal's cluster, relaxed backwards from the goal, and a portal cache over all portals,
// relaxed over the area caches of the clusters between them. Caches live in two lists:
// their goal's, and one ordered by last use that the trim walks from the oldest. Sums of
// travel times stop at 65535: a wrapped sum would turn a long way into a short one.
#include "botlib/be_aas_route.h"

#include <cstddef>
#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_aas_cluster.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_route_def.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"

// All routing state sits in this one struct. Set-up fills the tables in an order where later ones
// read earlier ones, lookups then add caches on demand, and AAS_FreeRoutingCaches frees everything
// and zeroes the struct. A null table pointer therefore means that routing is not set up, which is
// what the checks on these pointers rely on.
aas_routing_t aasrouting;

namespace {

constexpr int MAX_REACHABILITYPASSAREAS = 32;
constexpr int CACHE_FIXED_SIZE = 88;  // the accounted bytes of a cache beside its entries

aas_areasettings_t &Settings(int areanum) {
	return aasworld.areasettings[areanum];
}

// Adds in 32 bits and clamps: 65000 + 1000 gives 65535, where a 16-bit sum would wrap to 464 and
// win every comparison.
unsigned short AddTimes(unsigned a, unsigned b) {
	const unsigned t = a + b;
	return (unsigned short)(t > 0xffff ? 0xffff : t);
}

// An area gets exactly one of the water, slime, lava and air flags, water winning when several
// contents are set. The do-not-enter, team and bridge flags are added on top. A cache shuts out an
// area when one of these flags is missing from its own travel flags.
void AAS_InitAreaContentsTravelFlags(void) {
	aasrouting.areacontentstravelflags = (int *)GetClearedMemory((unsigned)aasworld.numareas * sizeof(int));
	for (int i = 0; i < aasworld.numareas; i++) {
		const int contents = Settings(i).contents;
		int tfl = 0;
		if (contents & AREACONTENTS_WATER)
			tfl |= TFL_WATER;
		else if (contents & AREACONTENTS_SLIME)
			tfl |= TFL_SLIME;
		else if (contents & AREACONTENTS_LAVA)
			tfl |= TFL_LAVA;
		else
			tfl |= TFL_AIR;
		if (contents & AREACONTENTS_DONOTENTER)
			tfl |= TFL_DONOTENTER;
		if (contents & AREACONTENTS_NOTTEAM1)
			tfl |= TFL_NOTTEAM1;
		if (contents & AREACONTENTS_NOTTEAM2)
			tfl |= TFL_NOTTEAM2;
		if (Settings(i).areaflags & AREA_BRIDGE)
			tfl |= TFL_BRIDGE;
		aasrouting.areacontentstravelflags[i] = tfl;
	}
}

// Allocates the work entries of the two relaxations. They are shared by all computations, which
// works because each computation empties its queue and so leaves every inlist flag false.
void AAS_InitRoutingUpdate(void) {
	// Area entries are indexed by an area's number within its cluster, so one array as long as the
	// largest cluster's reachability areas serves every cluster.
	int maxreach = 0;
	for (int i = 0; i < aasworld.numclusters; i++)
		if (aasworld.clusters[i].numreachabilityareas > maxreach)
			maxreach = aasworld.clusters[i].numreachabilityareas;
	aasrouting.numareaupdates = maxreach;
	aasrouting.areaupdate = (aas_routingupdate_t *)GetClearedMemory((unsigned)(maxreach + 1) * sizeof(aas_routingupdate_t));
	// The extra entry, at index numportals, stands for the goal itself, which need not be a
	// portal.
	aasrouting.portalupdate =
	    (aas_routingupdate_t *)GetClearedMemory((unsigned)(aasworld.numportals + 1) * sizeof(aas_routingupdate_t));
}

// Every table must use this capped count. The rows of areatraveltimes and the links have to agree
// on it, and it keeps reachindex within an unsigned char.
int AreaRoutingReachabilities(int areanum) {
	const int n = Settings(areanum).numreachableareas;
	return n > AAS_MAX_ROUTINGREACH ? AAS_MAX_ROUTINGREACH : n;
}

// Turns the leaving reachabilities around: for each area, the list of those that end in it. The
// search runs backwards from a goal, so it has to ask how an area can be entered.
void AAS_CreateReversedReachability(void) {
	int numlinks = 0;
	for (int i = 1; i < aasworld.numareas; i++) {
		if (Settings(i).numreachableareas > AAS_MAX_ROUTINGREACH)
			botimport.Print(PRT_WARNING, "area %d has more than %d reachabilities\n", i, AAS_MAX_ROUTINGREACH);
		numlinks += AreaRoutingReachabilities(i);
	}
	// The list heads and all links share one block, heads first, so freeing reversedreachability
	// frees both.
	const size_t bytes = (size_t)aasworld.numareas * sizeof(aas_reversedreachability_t) +
	                     (size_t)numlinks * sizeof(aas_reversedlink_t);
	byte *block = (byte *)GetClearedMemory((unsigned)bytes);
	aasrouting.reversedreachability = (aas_reversedreachability_t *)block;
	aas_reversedlink_t *link = (aas_reversedlink_t *)(block + (size_t)aasworld.numareas * sizeof(aas_reversedreachability_t));
	for (int i = 1; i < aasworld.numareas; i++) {
		const aas_areasettings_t &s = Settings(i);
		for (int j = 0; j < AreaRoutingReachabilities(i); j++) {
			const int reachnum = s.firstreachablearea + j;
			aas_reversedreachability_t &rev = aasrouting.reversedreachability[aasworld.reachability[reachnum].areanum];
			link->linknum = reachnum;
			link->areanum = i;
			// Links are put in front, so a list runs opposite to the order in which they were
			// found. The order itself is free, but the flat copy and the travel time rows must
			// both follow it.
			link->next = rev.first;
			rev.first = link++;
			rev.numlinks++;
		}
	}
	// A flat copy of the lists with all that the relaxation needs of a link, so its inner loop
	// reads consecutive memory. Links of area i start at routelinkfirst[i], and their number is
	// numlinks of its reversed list.
	aasrouting.routelinks = (aas_routelink_t *)GetClearedMemory((unsigned)(numlinks + 1) * sizeof(aas_routelink_t));
	aasrouting.routelinkfirst = (int *)GetClearedMemory((unsigned)aasworld.numareas * sizeof(int));
	if (aasrouting.routelinks && aasrouting.routelinkfirst) {
		aas_routelink_t *out = aasrouting.routelinks;
		for (int i = 0; i < aasworld.numareas; i++) {
			aasrouting.routelinkfirst[i] = (int)(out - aasrouting.routelinks);
			for (const aas_reversedlink_t *l = aasrouting.reversedreachability[i].first; l; l = l->next, out++) {
				const aas_reachability_t &r = aasworld.reachability[l->linknum];
				const aas_areasettings_t &from = Settings(l->areanum);
				out->areanum = l->areanum;
				// Cluster numbers and travel flags are copied here once, so a change to them after
				// set-up does not reach the links. The travel flag table must be filled before
				// this runs.
				out->cluster = from.cluster;
				out->clusterareanum = from.clusterareanum;
				out->travelflags = AAS_TravelFlagForType(r.traveltype);
				out->traveltime = r.traveltime;
				// The index counts from the area's first reachability. Adding firstreachablearea
				// gives back the reachability's number.
				out->reachindex = (unsigned char)(l->linknum - from.firstreachablearea);
			}
		}
	}
	// The goal has no leaving reachability and so no row of in-area times. This row of zeros takes
	// its place and must be as long as the longest list of entering links.
	int maxlinks = 1;
	for (int i = 0; i < aasworld.numareas; i++)
		if (aasrouting.reversedreachability[i].numlinks > maxlinks)
			maxlinks = aasrouting.reversedreachability[i].numlinks;
	aasrouting.zerorow = (unsigned short *)GetClearedMemory((unsigned)maxlinks * sizeof(unsigned short));
}

// One block holds a row pointer for each cluster, then a list head for each area of each cluster.
// With clusters of 3 and 5 areas, the second row starts 3 heads after the first. The cleared
// memory makes every list empty.
void AAS_InitClusterAreaCache(void) {
	size_t size = 0;
	for (int i = 0; i < aasworld.numclusters; i++)
		size += (size_t)aasworld.clusters[i].numareas;
	const size_t bytes = (size_t)aasworld.numclusters * sizeof(aas_routingcache_t **) + size * sizeof(aas_routingcache_t *);
	byte *block = (byte *)GetClearedMemory((unsigned)bytes + 1);
	aasrouting.clusterareacache = (aas_routingcache_t ***)block;
	aas_routingcache_t **heads = (aas_routingcache_t **)(block + (size_t)aasworld.numclusters * sizeof(aas_routingcache_t **));
	for (int i = 0; i < aasworld.numclusters; i++) {
		aasrouting.clusterareacache[i] = heads;
		heads += aasworld.clusters[i].numareas;
	}
}

void AAS_InitPortalCache(void) {
	aasrouting.portalcache = (aas_routingcache_t **)GetClearedMemory((unsigned)aasworld.numareas * sizeof(aas_routingcache_t *));
}

// Fills areatraveltimes[area][leaving reachability][entering link], the time to cross the area
// from where the link lands to where the reachability starts. The first loop only sums sizes, the
// second lays out the block, and both must compute the same row size.
void AAS_CalculateAreaTravelTimes(void) {
	// One block: per-area row pointers, then per area and leaving reachability a row of
	// times for the entering links, each row padded to 8 bytes.
	size_t bytes = (size_t)aasworld.numareas * sizeof(unsigned short **);
	for (int i = 0; i < aasworld.numareas; i++) {
		const int rows = AreaRoutingReachabilities(i);
		// Rounding up keeps the pointer rows of the next area aligned: 3 links take 6 bytes and
		// get 8, 5 links take 10 and get 16.
		const size_t row = ((size_t)aasrouting.reversedreachability[i].numlinks * sizeof(unsigned short) + 7) & ~(size_t)7;
		bytes += (size_t)rows * (sizeof(unsigned short *) + row);
	}
	byte *ptr = (byte *)GetClearedMemory((unsigned)bytes + 1);
	aasrouting.areatraveltimes = (unsigned short ***)ptr;
	ptr += (size_t)aasworld.numareas * sizeof(unsigned short **);
	for (int i = 0; i < aasworld.numareas; i++) {
		const int rows = AreaRoutingReachabilities(i);
		const aas_reversedreachability_t &rev = aasrouting.reversedreachability[i];
		const size_t row = ((size_t)rev.numlinks * sizeof(unsigned short) + 7) & ~(size_t)7;
		aasrouting.areatraveltimes[i] = (unsigned short **)ptr;
		ptr += (size_t)rows * sizeof(unsigned short *);
		for (int j = 0; j < rows; j++) {
			unsigned short *times = (unsigned short *)ptr;
			aasrouting.areatraveltimes[i][j] = times;
			ptr += row;
			const aas_reachability_t &leave = aasworld.reachability[Settings(i).firstreachablearea + j];
			int l = 0;
			// The position l in the reversed list is the same as the position in the area's flat
			// links, and AAS_UpdateAreaRoutingCache indexes the row by the latter.
			for (const aas_reversedlink_t *link = rev.first; link; link = link->next, l++)
				times[l] = AAS_AreaTravelTime(i, aasworld.reachability[link->linknum].end, leave.start);
		}
	}
}

// The slowest crossing of each portal's area. The portal search does not track by which link the
// area is entered, so it charges this upper bound. A portal without entering or leaving links gets
// 0.
void AAS_InitPortalMaxTravelTimes(void) {
	aasrouting.portalmaxtraveltimes = (int *)GetClearedMemory((unsigned)(aasworld.numportals + 1) * sizeof(int));
	for (int i = 0; i < aasworld.numportals; i++) {
		const int areanum = aasworld.portals[i].areanum;
		int maxt = 0;
		for (int j = 0; j < AreaRoutingReachabilities(areanum); j++)
			for (int l = 0; l < aasrouting.reversedreachability[areanum].numlinks; l++)
				if (aasrouting.areatraveltimes[areanum][j][l] > maxt)
					maxt = aasrouting.areatraveltimes[areanum][j][l];
		aasrouting.portalmaxtraveltimes[i] = maxt;
	}
}

// Records the areas that a reachability's movement passes between its two ends. Results are packed
// one after another in reachabilityareaindex, and each reachability keeps its first position and
// its count.
void AAS_InitReachabilityAreas(void) {
	const int n = aasworld.reachabilitysize;
	aasrouting.reachabilityareas = (aas_reachabilityareas_t *)GetClearedMemory((unsigned)(n + 1) * sizeof(aas_reachabilityareas_t));
	// Room for the full trace limit per reachability, so a trace writing at position used cannot
	// run past the end.
	aasrouting.reachabilityareaindex = (int *)GetClearedMemory((unsigned)(n + 1) * MAX_REACHABILITYPASSAREAS * sizeof(int));
	int used = 0;
	for (int i = 0; i < n; i++) {
		const aas_reachability_t &r = aasworld.reachability[i];
		vec3_t start, end;
		int numareas = 0;
		// The mask strips the team flags that may be stored in the travel type.
		switch (r.traveltype & TRAVELTYPE_MASK) {
		case TRAVEL_BARRIERJUMP:
		case TRAVEL_WATERJUMP:
			// The path is taken as straight up at the start: from (0,0,0) to (40,0,48) the traced
			// line ends at (0,0,48).
			VectorCopy(r.start, start);
			VectorCopy(r.start, end);
			end[2] = r.end[2];
			numareas = AAS_TraceAreas(start, end, &aasrouting.reachabilityareaindex[used], nullptr, MAX_REACHABILITYPASSAREAS);
			break;
		case TRAVEL_WALKOFFLEDGE:
			// The path is taken as a fall straight onto the end: from (0,0,100) to (64,0,0) the
			// line runs from (64,0,100) down to (64,0,0).
			VectorCopy(r.end, start);
			start[2] = r.start[2];
			VectorCopy(r.end, end);
			numareas = AAS_TraceAreas(start, end, &aasrouting.reachabilityareaindex[used], nullptr, MAX_REACHABILITYPASSAREAS);
			break;
		case TRAVEL_GRAPPLEHOOK:
			VectorCopy(r.start, start);
			VectorCopy(r.end, end);
			numareas = AAS_TraceAreas(start, end, &aasrouting.reachabilityareaindex[used], nullptr, MAX_REACHABILITYPASSAREAS);
			break;
		default:
			// Other travel types record no areas, so their count stays 0.
			break;
		}
		aasrouting.reachabilityareas[i].firstarea = used;
		aasrouting.reachabilityareas[i].numareas = numareas;
		used += numareas;
	}
}

// One failed allocation is enough to make routing unusable, so AAS_InitRouting tests all tables
// together after the set-up steps.
bool AAS_RoutingTablesExist(void) {
	return aasrouting.areacontentstravelflags && aasrouting.areaupdate && aasrouting.portalupdate &&
	       aasrouting.reversedreachability && aasrouting.routelinks &&
	       aasrouting.routelinkfirst && aasrouting.zerorow && aasrouting.clusterareacache &&
	       aasrouting.portalcache && aasrouting.areatraveltimes && aasrouting.portalmaxtraveltimes &&
	       aasrouting.reachabilityareas && aasrouting.reachabilityareaindex;
}

// ---- Cache lists ----

void AAS_UnlinkCache(aas_routingcache_t *cache) {
	// time_next leads to newer caches and time_prev to older ones. The cache must be on the list:
	// for one that is not, both links are null and both ends of the list would be reset.
	if (cache->time_next)
		cache->time_next->time_prev = cache->time_prev;
	else
		aasrouting.newestcache = cache->time_prev;
	if (cache->time_prev)
		cache->time_prev->time_next = cache->time_next;
	else
		aasrouting.oldestcache = cache->time_next;
	cache->time_next = cache->time_prev = nullptr;
}

}  // namespace

// Puts the cache at the newest end. It must not be on the list already, so a reused cache is
// unlinked first.
void AAS_LinkCache(aas_routingcache_t *cache) {
	cache->time_next = nullptr;
	cache->time_prev = aasrouting.newestcache;
	if (aasrouting.newestcache)
		aasrouting.newestcache->time_next = cache;
	else
		aasrouting.oldestcache = cache;
	aasrouting.newestcache = cache;
}

// Returns a cleared cache that is on neither list. Its bytes are already counted, but the caller
// must set its type, raise the matching cache counter and link it, because freeing undoes all of
// these.
aas_routingcache_t *AAS_AllocRoutingCache(int numtraveltimes) {
	// Each entry takes 3 bytes, a 16-bit time and an 8-bit reachability index, so 100 entries
	// count as 88 + 300 = 388. This accounted size is separate from the bytes allocated below.
	const int size = CACHE_FIXED_SIZE + 3 * numtraveltimes;
	const size_t bytes = offsetof(aas_routingcache_t, traveltimes) + (size_t)numtraveltimes * 3 + 1;
	aas_routingcache_t *cache = (aas_routingcache_t *)GetClearedMemory((unsigned)bytes);
	if (!cache)
		return nullptr;
	// The reachability indices follow directly after the last travel time in the same block.
	cache->reachabilities = (unsigned char *)&cache->traveltimes[numtraveltimes];
	cache->size = size;
	aasrouting.routingcachesize += size;
	return cache;
}

namespace {

// Takes the cache off the time list only. The caller must deal with its goal list, either by
// unlinking it beforehand or by dropping the whole list.
void AAS_FreeRoutingCache(aas_routingcache_t *cache) {
	AAS_UnlinkCache(cache);
	aasrouting.routingcachesize -= cache->size;
	if (cache->type == 1)
		aasrouting.numareacaches--;
	else
		aasrouting.numportalcaches--;
	FreeMemory(cache);
}

// The head of the goal list the cache is on.
aas_routingcache_t **AAS_CacheListHead(const aas_routingcache_t *cache) {
	if (cache->type == 1)
		return &aasrouting.clusterareacache[cache->cluster][AAS_ClusterAreaNum(cache->cluster, cache->areanum)];
	return &aasrouting.portalcache[cache->areanum];
}

// Must run before the cache is freed, as it reads the cache's links and, for the first of a list,
// its type and goal to find the head.
void AAS_UnlinkFromGoalList(aas_routingcache_t *cache) {
	if (cache->prev)
		cache->prev->next = cache->next;
	else
		*AAS_CacheListHead(cache) = cache->next;
	if (cache->next)
		cache->next->prev = cache->prev;
}

void AAS_RemoveRoutingCacheInCluster(int clusternum) {
	if (!aasrouting.clusterareacache)
		return;
	const aas_cluster_t &cluster = aasworld.clusters[clusternum];
	for (int i = 0; i < cluster.numareas; i++) {
		for (aas_routingcache_t *cache = aasrouting.clusterareacache[clusternum][i], *next; cache; cache = next) {
			// The next pointer is read before the cache holding it is freed.
			next = cache->next;
			AAS_FreeRoutingCache(cache);
		}
		aasrouting.clusterareacache[clusternum][i] = nullptr;
	}
}

// Drops every cache whose times may depend on the area. Any route in its cluster might cross it,
// so the whole cluster goes.
void AAS_RemoveRoutingCacheUsingArea(int areanum) {
	const int clusternum = Settings(areanum).cluster;
	if (clusternum > 0) {
		AAS_RemoveRoutingCacheInCluster(clusternum);
	} else if (clusternum < 0) {
		// A negative cluster number is a portal number with its sign turned. The portal's area
		// belongs to the clusters on both sides, so both lose their caches.
		AAS_RemoveRoutingCacheInCluster(aasworld.portals[-clusternum].frontcluster);
		AAS_RemoveRoutingCacheInCluster(aasworld.portals[-clusternum].backcluster);
	}
	// Portal caches span clusters and are built from area caches, so all of them go, whatever
	// their goal.
	for (int i = 0; i < aasworld.numareas; i++) {
		for (aas_routingcache_t *cache = aasrouting.portalcache[i], *next; cache; cache = next) {
			next = cache->next;
			AAS_FreeRoutingCache(cache);
		}
		aasrouting.portalcache[i] = nullptr;
	}
}

// ---- Cache computations ----

void AppendUpdate(aas_routingupdate_t **first, aas_routingupdate_t **last, aas_routingupdate_t *update) {
	// An entry already waiting keeps its place. Callers write the better time into it before
	// calling, so it is still handled with the new values.
	if (update->inlist)
		return;
	update->next = nullptr;
	update->prev = *last;
	if (*last)
		(*last)->next = update;
	else
		*first = update;
	*last = update;
	update->inlist = true;
}

// The list must not be empty. Clearing inlist lets the entry be queued again if a shorter way to
// it turns up later.
aas_routingupdate_t *TakeFirstUpdate(aas_routingupdate_t **first, aas_routingupdate_t **last) {
	aas_routingupdate_t *update = *first;
	*first = update->next;
	if (*first)
		(*first)->prev = nullptr;
	else
		*last = nullptr;
	update->inlist = false;
	return update;
}

// Relaxes backwards from the goal with a first-in, first-out queue. An area may be queued several
// times, but only when its time drops, so the search ends. A disabled or forbidden area can still
// receive a time of its own, since the test applies to entering it: routes may start there but not
// pass through.
void AAS_UpdateAreaRoutingCache(aas_routingcache_t *cache) {
	aasrouting.numareacacheupdates++;
	const aas_cluster_t &cluster = aasworld.clusters[cache->cluster];
	const int n = cluster.numreachabilityareas;
	const int goal = AAS_ClusterAreaNum(cache->cluster, cache->areanum);
	// Entries exist only for areas numbered below numreachabilityareas. A goal beyond them leaves
	// the cache all zero, meaning no route.
	if (goal < 0 || goal >= n)
		return;
	// Every flag the cache does not allow. One common bit with a link's or an area's flags is
	// enough to rule it out.
	const int badflags = ~cache->travelflags;
	aas_routingupdate_t *first = nullptr, *last = nullptr;
	aas_routingupdate_t *update = &aasrouting.areaupdate[goal];
	update->areanum = cache->areanum;
	update->tmptraveltime = (unsigned short)cache->starttraveltime;
	update->areatraveltimes = aasrouting.zerorow;
	cache->traveltimes[goal] = (unsigned short)cache->starttraveltime;
	AppendUpdate(&first, &last, update);
	while (first) {
		aas_routingupdate_t *cur = TakeFirstUpdate(&first, &last);
		// Nothing enters a disabled area, or one the flags keep out of.
		if ((Settings(cur->areanum).areaflags & AREA_DISABLED) ||
		    (aasrouting.areacontentstravelflags[cur->areanum] & badflags))
			continue;
		const aas_routelink_t *links = aasrouting.routelinks + aasrouting.routelinkfirst[cur->areanum];
		const int numlinks = aasrouting.reversedreachability[cur->areanum].numlinks;
		for (int i = 0; i < numlinks; i++) {
			const aas_routelink_t &link = links[i];
			if (link.travelflags & badflags)
				continue;
			int s;
			// A positive cluster means an ordinary area, whose number within the cluster is stored
			// in the link. A portal's area has a different number in each of its clusters, so it
			// is looked up for this one.
			if (link.cluster > 0) {
				if (link.cluster != cache->cluster)
					continue;
				s = link.clusterareanum;
			} else {
				s = AAS_ClusterAreaNum(cache->cluster, link.areanum);
			}
			if (s < 0 || s >= n)
				continue;
			// Time from the current area to the goal, plus the crossing from where this link lands
			// to where the route leaves, plus the link itself. From a goal at 1, a link of 50
			// gives 1 + 0 + 50 = 51. One area further, a crossing of 20 and a link of 30 give 51 +
			// 20 + 30 = 101.
			const unsigned short t = AddTimes(AddTimes(cur->tmptraveltime, cur->areatraveltimes[i]), link.traveltime);
			// A time of 0 means not reached yet, so it must not count as the shortest.
			if (!cache->traveltimes[s] || cache->traveltimes[s] > t) {
				cache->traveltimes[s] = t;
				cache->reachabilities[s] = link.reachindex;
				aas_routingupdate_t *next = &aasrouting.areaupdate[s];
				next->areanum = link.areanum;
				next->tmptraveltime = t;
				// The row for leaving the area by this reachability, indexed by the links that
				// enter it when the entry is taken from the queue.
				next->areatraveltimes = aasrouting.areatraveltimes[link.areanum][link.reachindex];
				AppendUpdate(&first, &last, next);
			}
		}
	}
}

// The same kind of search with portals as nodes and area caches as the distances between them.
// Fetching an area cache may compute it in the middle of this loop. That works because the two
// searches use separate work arrays and an area cache never asks for a portal cache.
void AAS_UpdatePortalRoutingCache(aas_routingcache_t *cache) {
	aasrouting.numportalcacheupdates++;
	aas_routingupdate_t *first = nullptr, *last = nullptr;
	aas_routingupdate_t *update = &aasrouting.portalupdate[aasworld.numportals];
	update->cluster = cache->cluster;
	update->areanum = cache->areanum;
	update->tmptraveltime = (unsigned short)cache->starttraveltime;
	const int goalcluster = Settings(cache->areanum).cluster;
	// When the goal is itself a portal's area, the loop skips that portal as its own goal, so its
	// entry is set here.
	if (goalcluster < 0)
		cache->traveltimes[-goalcluster] = (unsigned short)cache->starttraveltime;
	AppendUpdate(&first, &last, update);
	while (first) {
		aas_routingupdate_t *cur = TakeFirstUpdate(&first, &last);
		aas_routingcache_t *areacache = AAS_GetAreaRoutingCache(cur->cluster, cur->areanum, cache->travelflags);
		if (!areacache)
			continue;
		const aas_cluster_t &cluster = aasworld.clusters[cur->cluster];
		for (int i = 0; i < cluster.numportals; i++) {
			const int portalnum = aasworld.portalindex[cluster.firstportal + i];
			const aas_portal_t &portal = aasworld.portals[portalnum];
			// The portal is where this step of the search starts, so it has no distance to itself.
			if (portal.areanum == cur->areanum)
				continue;
			const int s = AAS_ClusterAreaNum(cur->cluster, portal.areanum);
			// A zero time means that the portal cannot reach the current area within this cluster
			// under these travel flags.
			if (s < 0 || s >= cluster.numreachabilityareas || !areacache->traveltimes[s])
				continue;
			const unsigned short t = AddTimes(areacache->traveltimes[s], cur->tmptraveltime);
			if (!cache->traveltimes[portalnum] || cache->traveltimes[portalnum] > t) {
				cache->traveltimes[portalnum] = t;
				// The first step from the portal's area, as an area cache keeps it.
				cache->reachabilities[portalnum] = areacache->reachabilities[s];
				aas_routingupdate_t *next = &aasrouting.portalupdate[portalnum];
				// The portal was reached from one side, so the search goes on in the cluster on
				// the other side, with the portal's area as the goal there.
				next->cluster = portal.frontcluster == cur->cluster ? portal.backcluster : portal.frontcluster;
				next->areanum = portal.areanum;
				// The stored time t ends at the portal's area, while the queued time also pays for
				// crossing it. With an area time of 101 and a current time of 1, t is 102, and a
				// largest crossing of 30 makes the search continue with 132.
				next->tmptraveltime = AddTimes(t, (unsigned)aasrouting.portalmaxtraveltimes[portalnum]);
				AppendUpdate(&first, &last, next);
			}
		}
	}
}

// The cache of the goal list at head with these travel flags, made and computed when there
// is none; either way the newest of all caches.
aas_routingcache_t *AAS_GetRoutingCache(aas_routingcache_t **head, unsigned char type, int clusternum, int areanum,
                                        int travelflags, int entries) {
	// A goal has one cache per set of travel flags, and only an exact match is reused.
	aas_routingcache_t *cache = *head;
	while (cache && cache->travelflags != travelflags)
		cache = cache->next;
	if (cache) {
		// Taken off the time list so that the link below can put it back at the newest end.
		AAS_UnlinkCache(cache);
	} else {
		cache = AAS_AllocRoutingCache(entries);
		if (!cache)
			return nullptr;
		cache->type = type;
		cache->cluster = clusternum;
		cache->areanum = areanum;
		VectorCopy(aasworld.areas[areanum].center, cache->origin);
		// The goal starts at 1 because 0 marks entries without a route, so stored times are never
		// pure distances.
		cache->starttraveltime = 1;
		cache->travelflags = travelflags;
		cache->prev = nullptr;
		cache->next = *head;
		if (*head)
			(*head)->prev = cache;
		*head = cache;
		if (type == 1) {
			aasrouting.numareacaches++;
			AAS_UpdateAreaRoutingCache(cache);
		} else {
			aasrouting.numportalcaches++;
			AAS_UpdatePortalRoutingCache(cache);
		}
	}
	cache->type = type;
	cache->time = AAS_Time();
	// A new cache joins the time list only after its computation. The area caches fetched for a
	// portal cache are linked during it and so come out older than the portal cache.
	AAS_LinkCache(cache);
	return cache;
}

}  // namespace

// Returns null for cluster 0 and for negative numbers, so for a goal in a portal's area the caller
// must name one of the clusters beside it.
aas_routingcache_t *AAS_GetAreaRoutingCache(int clusternum, int areanum, int travelflags) {
	if (clusternum <= 0 || clusternum >= aasworld.numclusters || !aasrouting.clusterareacache)
		return nullptr;
	const int s = AAS_ClusterAreaNum(clusternum, areanum);
	if (s < 0 || s >= aasworld.clusters[clusternum].numareas)
		return nullptr;  // a file whose portal lists name an area outside the cluster
	return AAS_GetRoutingCache(&aasrouting.clusterareacache[clusternum][s], 1, clusternum, areanum, travelflags,
	                           aasworld.clusters[clusternum].numreachabilityareas);
}

// Here the list head is indexed by the world area number, as a portal cache serves the whole map.
// The caller must pass a valid area.
aas_routingcache_t *AAS_GetPortalRoutingCache(int clusternum, int areanum, int travelflags) {
	if (clusternum <= 0 || clusternum >= aasworld.numclusters || !aasrouting.portalcache)
		return nullptr;
	return AAS_GetRoutingCache(&aasrouting.portalcache[areanum], 0, clusternum, areanum, travelflags,
	                           aasworld.numportals);
}

// Types up to the ladder take the bit one below their number, and those from the walk off a ledge
// on take the bit of their number. A type 5 in the first run gives 16, a type 8 in the second
// gives 256. A type that is given no bit keeps TFL_INVALID.
void AAS_InitTravelFlagFromType(void) {
	for (int i = 0; i < MAX_TRAVELTYPES; i++)
		aasworld.travelflagfortype[i] = TFL_INVALID;
	for (int type = TRAVEL_INVALID; type <= TRAVEL_LADDER; type++)
		aasworld.travelflagfortype[type] = 1 << (type - 1);
	for (int type = TRAVEL_WALKOFFLEDGE; type <= TRAVEL_JUMPPAD; type++)
		aasworld.travelflagfortype[type] = 1 << type;
	aasworld.travelflagfortype[TRAVEL_FUNCBOB] = TFL_FUNCBOB;
}

int AAS_TravelFlagForType(int traveltype) {
	int tfl = 0;
	// The team bits must be read before the mask below removes them. They are kept even when the
	// type turns out to be out of range.
	if (traveltype & TRAVELFLAG_NOTTEAM1)
		tfl |= TFL_NOTTEAM1;
	if (traveltype & TRAVELFLAG_NOTTEAM2)
		tfl |= TFL_NOTTEAM2;
	traveltype &= TRAVELTYPE_MASK;
	if (traveltype < 0 || traveltype >= MAX_TRAVELTYPES)
		return tfl | TFL_INVALID;
	return tfl | aasworld.travelflagfortype[traveltype];
}

int AAS_AreaContentsTravelFlags(int areanum) {
	if (!aasrouting.areacontentstravelflags || areanum < 0 || areanum >= aasworld.numareas)
		return 0;
	return aasrouting.areacontentstravelflags[areanum];
}

// The distance is weighted by how the area is moved through: 300 units count as 390 crouching, 300
// swimming and 99 otherwise. A result of 0 is raised to 1, so a crossing always costs something.
unsigned short AAS_AreaTravelTime(int areanum, const vec3_t start, const vec3_t end) {
	float dist = VectorDistance(start, end);
	if (AAS_AreaCrouch(areanum))
		dist *= 1.3f;
	else if (AAS_AreaSwim(areanum))
		dist *= 1;
	else
		dist *= 0.33f;
	const unsigned short t = AAS_TravelTime(dist);
	return t ? t : 1;
}

// Starts from a clean state, so it can be called again for a new map. The order matters: links
// need the travel flags, in-area times need the reversed lists, and the portals' largest times
// need the in-area times.
int AAS_InitRouting(void) {
	AAS_FreeRoutingCaches();
	AAS_InitTravelFlagFromType();
	AAS_InitAreaContentsTravelFlags();
	AAS_InitRoutingUpdate();
	AAS_CreateReversedReachability();
	AAS_InitClusterAreaCache();
	AAS_InitPortalCache();
	if (aasrouting.reversedreachability)
		AAS_CalculateAreaTravelTimes();
	if (aasrouting.areatraveltimes)
		AAS_InitPortalMaxTravelTimes();
	AAS_InitReachabilityAreas();
	aasrouting.numareacacheupdates = aasrouting.numportalcacheupdates = 0;
	aasrouting.routingcachesize = 0;
	// The setting is in kilobytes: the default of 4096 gives 4194304 bytes.
	aasrouting.max_routingcachesize = 1024 * BotLibInt(LibVarValue("max_routingcache", "4096"));
	// A failure frees the tables that were made, so routing is either fully set up or not at all.
	if (!AAS_RoutingTablesExist()) {
		AAS_Error("AAS_InitRouting: no memory for the routing tables\n");
		AAS_FreeRoutingCaches();
		return 0;
	}
	return AAS_ReadRouteCache();
}

void AAS_FreeRoutingCaches(void) {
	// Freeing the oldest cache moves oldestcache on to the next, which ends the loop. The goal
	// lists are left dangling meanwhile, which does no harm as their heads are freed below without
	// being followed.
	while (aasrouting.oldestcache)
		AAS_FreeRoutingCache(aasrouting.oldestcache);
	FreeMemory(aasrouting.areacontentstravelflags);
	FreeMemory(aasrouting.areaupdate);
	FreeMemory(aasrouting.portalupdate);
	FreeMemory(aasrouting.reversedreachability);
	FreeMemory(aasrouting.routelinks);
	FreeMemory(aasrouting.routelinkfirst);
	FreeMemory(aasrouting.zerorow);
	FreeMemory(aasrouting.clusterareacache);
	FreeMemory(aasrouting.portalcache);
	FreeMemory(aasrouting.areatraveltimes);
	FreeMemory(aasrouting.portalmaxtraveltimes);
	FreeMemory(aasrouting.reachabilityareas);
	FreeMemory(aasrouting.reachabilityareaindex);
	AAS_FreeHideTables();
	memset(&aasrouting, 0, sizeof(aasrouting));
}

// One table can stand for all, since a failed set-up frees and clears every one of them.
bool AAS_RoutingReady(void) {
	return aasworld.initialized && aasrouting.areacontentstravelflags;
}

// Returns whether the area was enabled before the call. A negative enable only asks and changes
// nothing.
int AAS_EnableRoutingArea(int areanum, int enable) {
	if (areanum <= 0 || areanum >= aasworld.numareas) {
		if (botDeveloper)
			botimport.Print(PRT_ERROR, "AAS_EnableRoutingArea: areanum %d out of range\n", areanum);
		return 0;
	}
	int &flags = Settings(areanum).areaflags;
	const int wasenabled = !(flags & AREA_DISABLED);
	if (enable < 0)
		return wasenabled;
	if (enable)
		flags &= ~AREA_DISABLED;
	else
		flags |= AREA_DISABLED;
	// Caches are dropped only when the state really changed, so repeating the same setting costs
	// nothing. They are computed again when next asked for.
	if (wasenabled != !(flags & AREA_DISABLED) && aasrouting.portalcache)
		AAS_RemoveRoutingCacheUsingArea(areanum);
	return wasenabled;
}

// Frees one cache, the longest unused that may go, and returns false when there is none, so a
// caller freeing in a loop must stop on false.
bool AAS_FreeOldestCache(void) {
	for (aas_routingcache_t *cache = aasrouting.oldestcache; cache; cache = cache->time_next) {
		// Portal caches build on the area caches of portal goals.
		if (cache->type == 1 && Settings(cache->areanum).cluster < 0)
			continue;
		// Both steps are needed: the first takes the cache off its goal's list, the second off the
		// time list before its memory is released.
		AAS_UnlinkFromGoalList(cache);
		AAS_FreeRoutingCache(cache);
		return true;
	}
	return false;
}

void AAS_RoutingInfo(void) {
	botimport.Print(PRT_MESSAGE, "%d area cache updates\n", aasrouting.numareacacheupdates);
	botimport.Print(PRT_MESSAGE, "%d portal cache updates\n", aasrouting.numportalcacheupdates);
	botimport.Print(PRT_MESSAGE, "%d bytes routing cache\n", aasrouting.routingcachesize);
}

// The areas are not copied: the pointer leads into the routing tables and is valid until
// AAS_FreeRoutingCaches. For an unknown reachability it is null with a count of 0.
int AAS_ReachabilityPassAreas(int reachnum, const int **areas) {
	if (!aasrouting.reachabilityareas || reachnum < 0 || reachnum >= aasworld.reachabilitysize) {
		*areas = nullptr;
		return 0;
	}
	*areas = &aasrouting.reachabilityareaindex[aasrouting.reachabilityareas[reachnum].firstarea];
	return aasrouting.reachabilityareas[reachnum].numareas;
}

void AAS_RoutingCacheCounts(int *areacaches, int *portalcaches, int *bytes) {
	*areacaches = aasrouting.numareacaches;
	*portalcaches = aasrouting.numportalcaches;
	*bytes = aasrouting.routingcachesize;
}
