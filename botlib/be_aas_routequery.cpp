// be_aas_routequery.cpp: the questions asked of the routing caches: the travel time and
// first reachability from an area (and a point in it) to a goal area, within its cluster
// from the goal's area cache, across clusters through the goal's portal cache and the
// area's cluster portals; route prediction step by step along first reachabilities with
// its stop events; walks over the reachability lists; a random reachable goal area and a
// forward search for an area out of an enemy's way.
#include <cstdlib>
#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_aas_cluster.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_aas_route_def.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"

namespace {

constexpr int CACHE_TRIM_SIZE = 0x200000;

aas_areasettings_t &Settings(int areanum) {
	return aasworld.areasettings[areanum];
}

unsigned short AddTimes(unsigned a, unsigned b) {
	const unsigned t = a + b;
	return (unsigned short)(t > 0xffff ? 0xffff : t);
}

// Whether the portal of portal area areanum borders the cluster.
bool PortalBorders(int areanum, int clusternum) {
	const aas_portal_t &portal = aasworld.portals[-Settings(areanum).cluster];
	return portal.frontcluster == clusternum || portal.backcluster == clusternum;
}

}  // namespace

bool AAS_AreaRouteToGoalArea(int areanum, const vec3_t origin, int goalareanum, int travelflags, int *traveltime,
                             int *reachnum) {
	*traveltime = 0;
	*reachnum = 0;
	if (!AAS_RoutingReady())
		return false;
	if (areanum == goalareanum) {
		*traveltime = 1;
		return true;
	}
	if (areanum <= 0 || areanum >= aasworld.numareas) {
		if (botDeveloper)
			botimport.Print(PRT_ERROR, "AAS_AreaTravelTimeToGoalArea: areanum %d out of range\n", areanum);
		return false;
	}
	if (goalareanum <= 0 || goalareanum >= aasworld.numareas) {
		if (botDeveloper)
			botimport.Print(PRT_ERROR, "AAS_AreaTravelTimeToGoalArea: goalareanum %d out of range\n", goalareanum);
		return false;
	}
	if (!Settings(areanum).numreachableareas || !Settings(goalareanum).numreachableareas)
		return false;
	while (aasrouting.routingcachesize > CACHE_TRIM_SIZE && AAS_FreeOldestCache()) {
	}
	if (AAS_AreaDoNotEnter(areanum) || AAS_AreaDoNotEnter(goalareanum))
		travelflags |= TFL_DONOTENTER;
	int clusternum = Settings(areanum).cluster;
	int goalclusternum = Settings(goalareanum).cluster;
	// An area without a cluster (clustering failed, or no reachability leads into it) has
	// no routes.
	if (!clusternum || !goalclusternum)
		return false;
	if (clusternum < 0 && goalclusternum > 0 && PortalBorders(areanum, goalclusternum))
		clusternum = goalclusternum;
	if (goalclusternum < 0 && clusternum > 0 && PortalBorders(goalareanum, clusternum))
		goalclusternum = clusternum;
	if (clusternum > 0 && clusternum == goalclusternum) {
		aas_routingcache_t *cache = AAS_GetAreaRoutingCache(clusternum, goalareanum, travelflags);
		if (!cache)
			return false;
		const int s = AAS_ClusterAreaNum(clusternum, areanum);
		if (s < 0 || s >= aasworld.clusters[clusternum].numreachabilityareas)
			return false;
		if (cache->traveltimes[s]) {
			*reachnum = Settings(areanum).firstreachablearea + cache->reachabilities[s];
			int t = cache->traveltimes[s];
			if (origin)
				t = AddTimes((unsigned)t, AAS_AreaTravelTime(areanum, origin, aasworld.reachability[*reachnum].start));
			*traveltime = t;
			return true;
		}
	}
	clusternum = Settings(areanum).cluster;
	goalclusternum = Settings(goalareanum).cluster;
	if (goalclusternum < 0)
		goalclusternum = aasworld.portals[-goalclusternum].frontcluster;
	aas_routingcache_t *portalcache = AAS_GetPortalRoutingCache(goalclusternum, goalareanum, travelflags);
	if (!portalcache)
		return false;
	if (clusternum < 0) {
		// A portal area's answer is the portal cache's own entry; 0 is no route.
		const int t = portalcache->traveltimes[-clusternum];
		if (!t)
			return false;
		*traveltime = t;
		*reachnum = Settings(areanum).firstreachablearea + portalcache->reachabilities[-clusternum];
		return true;
	}
	const aas_cluster_t &cluster = aasworld.clusters[clusternum];
	int besttime = 0, bestreachnum = 0;
	for (int i = 0; i < cluster.numportals; i++) {
		const int portalnum = aasworld.portalindex[cluster.firstportal + i];
		if (!portalcache->traveltimes[portalnum])
			continue;
		aas_routingcache_t *areacache =
		    AAS_GetAreaRoutingCache(clusternum, aasworld.portals[portalnum].areanum, travelflags);
		if (!areacache)
			continue;
		const int s = AAS_ClusterAreaNum(clusternum, areanum);
		if (s < 0 || s >= cluster.numreachabilityareas || !areacache->traveltimes[s])
			continue;
		const int r = Settings(areanum).firstreachablearea + areacache->reachabilities[s];
		unsigned short t = AddTimes(AddTimes(areacache->traveltimes[s], portalcache->traveltimes[portalnum]),
		                            (unsigned)aasrouting.portalmaxtraveltimes[portalnum]);
		if (origin)
			t = AddTimes(t, AAS_AreaTravelTime(areanum, origin, aasworld.reachability[r].start));
		if (!besttime || t < besttime) {
			besttime = t;
			bestreachnum = r;
		}
	}
	if (!besttime)
		return false;
	*traveltime = besttime;
	*reachnum = bestreachnum;
	return true;
}

int AAS_AreaTravelTimeToGoalArea(int areanum, vec3_t origin, int goalareanum, int travelflags) {
	int t, r;
	if (AAS_AreaRouteToGoalArea(areanum, origin, goalareanum, travelflags, &t, &r))
		return t;
	return 0;
}

int AAS_AreaReachabilityToGoalArea(int areanum, vec3_t origin, int goalareanum, int travelflags) {
	if (!AAS_RoutingReady() || areanum == goalareanum)
		return 0;
	int t, r;
	if (AAS_AreaRouteToGoalArea(areanum, origin, goalareanum, travelflags, &t, &r))
		return r;
	return 0;
}

int AAS_PredictRoute(aas_predictroute_t *route, int areanum, vec3_t origin, int goalareanum, int travelflags,
                     int maxareas, int maxtime, int stopevent, int stopcontents, int stoptfl, int stopareanum) {
	if (!route || !origin)
		return false;
	route->stopevent = 0;
	route->endarea = goalareanum;
	route->endcontents = 0;
	route->endtravelflags = 0;
	VectorCopy(origin, route->endpos);
	route->time = 0;
	int curareanum = areanum;
	vec3_t curorigin;
	VectorCopy(origin, curorigin);
	for (int i = 0; curareanum != goalareanum && (!maxareas || i < maxareas) && i < aasworld.numareas; i++) {
		const int reachnum = AAS_AreaReachabilityToGoalArea(curareanum, curorigin, goalareanum, travelflags);
		if (!reachnum) {
			route->stopevent = RSE_NOROUTE;
			return false;
		}
		const aas_reachability_t &reach = aasworld.reachability[reachnum];
		const int intime = AAS_AreaTravelTime(curareanum, curorigin, reach.start);
		if (stopevent & RSE_USETRAVELTYPE) {
			if (AAS_TravelFlagForType(reach.traveltype) & stoptfl) {
				route->stopevent = RSE_USETRAVELTYPE;
				route->endarea = curareanum;
				route->endcontents = Settings(curareanum).contents;
				route->endtravelflags = AAS_TravelFlagForType(reach.traveltype);
				VectorCopy(reach.start, route->endpos);
				return true;
			}
			if (AAS_AreaContentsTravelFlags(reach.areanum) & stoptfl) {
				route->stopevent = RSE_USETRAVELTYPE;
				route->endarea = reach.areanum;
				route->endcontents = Settings(reach.areanum).contents;
				route->endtravelflags = AAS_AreaContentsTravelFlags(reach.areanum);
				VectorCopy(reach.end, route->endpos);
				route->time += intime + reach.traveltime;
				return true;
			}
		}
		const int *pass;
		const int numpass = AAS_ReachabilityPassAreas(reachnum, &pass);
		for (int j = 0; j <= numpass; j++) {
			const int a = j < numpass ? pass[j] : reach.areanum;
			if (a <= 0 || a >= aasworld.numareas)
				continue;
			if ((stopevent & RSE_ENTERCONTENTS) && (Settings(a).contents & stopcontents)) {
				route->stopevent = RSE_ENTERCONTENTS;
				route->endarea = a;
				route->endcontents = Settings(a).contents;
				VectorCopy(reach.end, route->endpos);
				route->time += intime + reach.traveltime;
				return true;
			}
			if ((stopevent & RSE_ENTERAREA) && a == stopareanum) {
				route->stopevent = RSE_ENTERAREA;
				route->endarea = a;
				route->endcontents = Settings(a).contents;
				VectorCopy(reach.start, route->endpos);
				return true;
			}
		}
		route->time += intime + reach.traveltime;
		route->endarea = reach.areanum;
		route->endcontents = Settings(reach.areanum).contents;
		route->endtravelflags = AAS_TravelFlagForType(reach.traveltype);
		VectorCopy(reach.end, route->endpos);
		curareanum = reach.areanum;
		VectorCopy(reach.end, curorigin);
		if (maxtime && route->time > maxtime)
			break;
	}
	return curareanum == goalareanum;
}

void AAS_ReachabilityFromNum(int num, aas_reachability_t *reach) {
	if (!aasworld.initialized || num < 0 || num >= aasworld.reachabilitysize) {
		memset(reach, 0, sizeof(*reach));
		return;
	}
	*reach = aasworld.reachability[num];
}

int AAS_NextAreaReachability(int areanum, int reachnum) {
	if (!aasworld.initialized)
		return 0;
	if (areanum <= 0 || areanum >= aasworld.numareas) {
		botimport.Print(PRT_ERROR, "AAS_NextAreaReachability: areanum %d out of range\n", areanum);
		return 0;
	}
	const aas_areasettings_t &s = Settings(areanum);
	if (!reachnum)
		return s.numreachableareas ? s.firstreachablearea : 0;
	if (reachnum < s.firstreachablearea) {
		botimport.Print(PRT_FATAL, "AAS_NextAreaReachability: reachnum < settings->firstreachableara");
		return 0;
	}
	reachnum++;
	return reachnum < s.firstreachablearea + s.numreachableareas ? reachnum : 0;
}

int AAS_NextModelReachability(int num, int modelnum) {
	if (num <= 0)
		num = 1;
	else if (num >= aasworld.reachabilitysize)
		return 0;
	else
		num++;
	for (int i = num; i < aasworld.reachabilitysize; i++) {
		const aas_reachability_t &r = aasworld.reachability[i];
		const int type = r.traveltype & TRAVELTYPE_MASK;
		if ((type == TRAVEL_ELEVATOR && r.facenum == modelnum) ||
		    (type == TRAVEL_FUNCBOB && (r.facenum & 0xffff) == modelnum))
			return i;
	}
	return 0;
}

void AAS_CreateAllRoutingCache(void) {
	const int initialized = aasworld.initialized;
	aasworld.initialized = 1;
	botimport.Print(PRT_MESSAGE, "AAS_CreateAllRoutingCache\n");
	for (int i = 1; i < aasworld.numareas; i++) {
		if (!AAS_AreaReachability(i))
			continue;
		for (int j = 1; j < aasworld.numareas; j++) {
			if (i == j || !AAS_AreaReachability(j))
				continue;
			AAS_AreaTravelTimeToGoalArea(i, aasworld.areas[i].center, j, TFL_DEFAULT);
		}
	}
	aasworld.initialized = initialized;  // cleared again when the world was not initialised
}

bool AAS_RandomGoalArea(int areanum, int travelflags, int *goalareanum, vec3_t goalorigin) {
	if (!AAS_RoutingReady() || areanum <= 0 || areanum >= aasworld.numareas || !AAS_AreaReachability(areanum))
		return false;
	int n = (int)((float)aasworld.numareas * (float)(rand() & 0x7fff) / 32767.0f);
	for (int i = 0; i < aasworld.numareas; i++, n++) {
		if (n < 1 || n >= aasworld.numareas)
			n = 1;
		if (!AAS_AreaReachability(n))
			continue;
		vec3_t start;
		VectorCopy(aasworld.areas[n].center, start);
		if (AAS_AreaTravelTimeToGoalArea(areanum, aasworld.areas[areanum].center, n, travelflags) <= 0)
			continue;
		if (AAS_AreaSwim(n)) {
			*goalareanum = n;
			VectorCopy(start, goalorigin);
			return true;
		}
		if (!AAS_PointAreaNum(start))
			Log_Write("area %d center %f %f %f in solid?", n, start[0], start[1], start[2]);
		vec3_t end;
		VectorCopy(start, end);
		end[2] -= 300;
		aas_trace_t trace = AAS_TraceClientBBox(start, end, PRESENCE_CROUCH, -1);
		if (!trace.startsolid && trace.fraction < 1 && AAS_PointAreaNum(trace.endpos) == n &&
		    AAS_AreaGroundFaceArea(n) > 300) {
			*goalareanum = n;
			VectorCopy(trace.endpos, goalorigin);
			return true;
		}
	}
	return false;
}

float DistancePointToLine(const vec3_t v1, const vec3_t v2, const vec3_t point) {
	vec3_t proj;
	AAS_ProjectPointOntoVector(point, v1, v2, proj);
	return VectorDistance(point, proj);
}

int AAS_AreaVisible(int, int) {
	return 0;
}

int AAS_BridgeWalkable(int) {
	return 0;
}

void AAS_FreeHideTables(void) {
	FreeMemory(aasrouting.hidetraveltimes);
	FreeMemory(aasrouting.hideupdate);
	aasrouting.hidetraveltimes = nullptr;
	aasrouting.hideupdate = nullptr;
}

int AAS_NearestHideArea(int, vec3_t origin, int areanum, int, vec3_t enemyorigin, int enemyareanum,
                        int travelflags) {
	if (!AAS_RoutingReady() || areanum <= 0 || areanum >= aasworld.numareas)
		return 0;
	if (!aasrouting.hidetraveltimes) {
		aasrouting.hidetraveltimes = (unsigned short *)GetClearedMemory((unsigned)aasworld.numareas * sizeof(unsigned short));
		aasrouting.hideupdate =
		    (aas_routingupdate_t *)GetClearedMemory((unsigned)aasworld.numareas * sizeof(aas_routingupdate_t));
		if (!aasrouting.hidetraveltimes || !aasrouting.hideupdate) {
			AAS_FreeHideTables();
			return 0;
		}
	} else {
		memset(aasrouting.hidetraveltimes, 0, (size_t)aasworld.numareas * sizeof(unsigned short));
	}
	int besttraveltime = 0, bestarea = 0;
	aas_routingupdate_t *first = nullptr, *last = nullptr;
	aas_routingupdate_t *start = &aasrouting.hideupdate[areanum];
	start->areanum = areanum;
	VectorCopy(origin, start->start);
	start->tmptraveltime = 0;
	start->inlist = true;
	start->next = start->prev = nullptr;
	first = last = start;
	while (first) {
		aas_routingupdate_t *cur = first;
		first = cur->next;
		if (first)
			first->prev = nullptr;
		else
			last = nullptr;
		cur->inlist = false;
		const aas_areasettings_t &s = Settings(cur->areanum);
		for (int i = 0; i < s.numreachableareas; i++) {
			const aas_reachability_t &r = aasworld.reachability[s.firstreachablearea + i];
			if ((AAS_TravelFlagForType(r.traveltype) & ~travelflags) ||
			    (AAS_AreaContentsTravelFlags(r.areanum) & ~travelflags))
				continue;
			if (r.areanum == enemyareanum || r.areanum <= 0)
				continue;
			unsigned short t = AddTimes(AddTimes(cur->tmptraveltime, AAS_AreaTravelTime(cur->areanum, cur->start, r.start)),
			                            r.traveltime);
			vec3_t p;
			AAS_ProjectPointOntoVector(enemyorigin, cur->start, r.end, p);
			for (int j = 0; j < 3; j++) {
				if ((p[j] > cur->start[j] && p[j] > r.end[j]) || (p[j] < cur->start[j] && p[j] < r.end[j])) {
					VectorCopy(r.end, p);
					break;
				}
			}
			const float d2 = VectorDistance(enemyorigin, p);
			if (d2 < 40)
				continue;
			const float d1 = VectorDistance(enemyorigin, cur->start);
			if (d2 < d1)
				t = AddTimes(t, AAS_TravelTime((d1 - d2) * 10));
			if (besttraveltime && t >= besttraveltime)
				continue;
			if (!aasrouting.hidetraveltimes[r.areanum] || aasrouting.hidetraveltimes[r.areanum] > t) {
				// AAS_AreaVisible never rules an area out.
				bestarea = r.areanum;
				besttraveltime = t;
				aasrouting.hidetraveltimes[r.areanum] = t;
				aas_routingupdate_t *next = &aasrouting.hideupdate[r.areanum];
				next->areanum = r.areanum;
				VectorCopy(r.end, next->start);
				next->tmptraveltime = t;
				if (!next->inlist) {
					next->inlist = true;
					next->next = nullptr;
					next->prev = last;
					if (last)
						last->next = next;
					else
						first = next;
					last = next;
				}
			}
		}
	}
	return bestarea;
}
