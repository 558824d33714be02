// Clusters, routing caches, route queries, route prediction and alternative route goals on
// tool worlds completed in-process: the doorway the portal test finds and the numbering
// of its clusters, travel times against a shortest-path search written here over the same
// reachabilities, the life of the caches, the stop events of a prediction, and the goals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <queue>
#include <string>
#include <vector>

#include "botlib/be_aas.h"
#include "botlib/be_aas_cluster.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_aas_route_def.h"
#include "botlib/be_aas_sample.h"
#include "nav_world.h"

namespace {

using navtest::NavWorld;



// ---- The reference: a plain shortest-path search over the reachabilities ----

struct RefTime {
	int time = 0;   // 0: unreachable
	int reach = 0;  // the reachability to take
};

bool RefInCluster(int area, int cluster) {
	const aas_areasettings_t &s = aasworld.areasettings[area];
	if (s.cluster > 0)
		return s.cluster == cluster;
	const aas_portal_t &p = aasworld.portals[-s.cluster];
	return p.frontcluster == cluster || p.backcluster == cluster;
}

// Dijkstra backwards from the goal inside one cluster: an area's time is the time of the
// area its way leads into, the time across that area from the way's end to where the next
// way starts, and the way's own time; the goal's is 1.
std::map<int, RefTime> RefSearch(int cluster, int goal, int flags) {
	std::map<int, RefTime> best;
	std::map<int, bool> done;
	using Item = std::pair<int, int>;  // time, area
	std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
	best[goal] = {1, 0};
	open.push({1, goal});
	while (!open.empty()) {
		const auto [t, y] = open.top();
		open.pop();
		if (done[y])
			continue;
		done[y] = true;
		const aas_areasettings_t &sy = aasworld.areasettings[y];
		if ((sy.areaflags & AREA_DISABLED) || (AAS_AreaContentsTravelFlags(y) & ~flags))
			continue;
		for (int a = 1; a < aasworld.numareas; a++) {
			const aas_areasettings_t &sa = aasworld.areasettings[a];
			if (!RefInCluster(a, cluster) || !sa.numreachableareas)
				continue;
			for (int i = 0; i < std::min(sa.numreachableareas, 128); i++) {
				const aas_reachability_t &r = aasworld.reachability[sa.firstreachablearea + i];
				if (r.areanum != y || (AAS_TravelFlagForType(r.traveltype) & ~flags))
					continue;
				int cross = 0;
				if (y != goal)
					cross = AAS_AreaTravelTime(y, r.end, aasworld.reachability[best[y].reach].start);
				const int ta = t + cross + r.traveltime;
				if (!best[a].time || ta < best[a].time) {
					best[a] = {ta, sa.firstreachablearea + i};
					open.push({ta, a});
				}
			}
		}
	}
	return best;
}

int RefPortalMaxTime(int area) {
	const aas_areasettings_t &s = aasworld.areasettings[area];
	int maxt = 0;
	for (int j = 0; j < std::min(s.numreachableareas, 128); j++)
		for (int b = 1; b < aasworld.numareas; b++) {
			const aas_areasettings_t &sb = aasworld.areasettings[b];
			for (int i = 0; i < std::min(sb.numreachableareas, 128); i++) {
				const aas_reachability_t &r = aasworld.reachability[sb.firstreachablearea + i];
				if (r.areanum == area)
					maxt = std::max<int>(maxt, AAS_AreaTravelTime(area, r.end, aasworld.reachability[s.firstreachablearea + j].start));
			}
		}
	return maxt;
}

// The route from an area of one cluster to a goal: inside the goal's cluster, or through
// one portal of the start's cluster (the tool worlds have two clusters).
RefTime RefRoute(int area, int goal, int flags) {
	if (area == goal)
		return {1, 0};
	int cluster = aasworld.areasettings[area].cluster;
	int goalcluster = aasworld.areasettings[goal].cluster;
	if (goalcluster < 0)
		goalcluster = RefInCluster(goal, cluster) ? cluster : aasworld.portals[-goalcluster].frontcluster;
	if (cluster < 0 && RefInCluster(area, goalcluster))
		cluster = goalcluster;
	if (cluster == goalcluster) {
		const RefTime t = RefSearch(cluster, goal, flags)[area];
		if (t.time)
			return t;
	}
	RefTime best;
	const aas_cluster_t &c = aasworld.clusters[cluster];
	for (int i = 0; i < c.numportals; i++) {
		const int p = aasworld.portals[aasworld.portalindex[c.firstportal + i]].areanum;
		const RefTime there = RefSearch(goalcluster, goal, flags)[p];
		const RefTime to = RefSearch(cluster, p, flags)[area];
		if (!there.time || !to.time)
			continue;
		// The portal's time counts from the goal's own time of 1 once more.
		const int t = to.time + there.time + 1 + RefPortalMaxTime(p);
		if (!best.time || t < best.time)
			best = {t, to.reach};
	}
	return best;
}

class Routing : public NavWorld {
protected:
	void Build(const std::string &description) {
		Start(description);
		Complete();
	}
	aas_areasettings_t &S(int area) { return aasworld.areasettings[area]; }
};

TEST_F(Routing, ACrouchOnlyDoorwayBecomesThePortalOfTwoClusters) {
	Build(navtest::kCrouchDoor);
	const int door = At(264, 128, 30);
	ASSERT_NE(door, 0);
	EXPECT_EQ(aasworld.numportals, 2);
	EXPECT_EQ(aasworld.numclusters, 3);
	EXPECT_EQ(aasworld.portals[1].areanum, door);
	EXPECT_EQ(S(door).contents & (AREACONTENTS_CLUSTERPORTAL | AREACONTENTS_ROUTEPORTAL | AREACONTENTS_VIEWPORTAL),
	          AREACONTENTS_CLUSTERPORTAL | AREACONTENTS_ROUTEPORTAL | AREACONTENTS_VIEWPORTAL);
	EXPECT_EQ(S(door).cluster, -1);
	const int west = At(64, 64, 30), east = At(400, 64, 30);
	int first = 1;  // the first area with reachabilities starts cluster 1
	while (!S(first).numreachableareas || first == door)
		first++;
	EXPECT_EQ(S(first).cluster, 1);
	EXPECT_EQ(S(west).cluster + S(east).cluster, 3);
	const aas_portal_t &p = aasworld.portals[1];
	EXPECT_EQ(p.frontcluster, 1);
	EXPECT_EQ(p.backcluster, 2);
	// Numbering: the cluster's areas with reachabilities in area order, then the portal.
	for (int c = 1; c <= 2; c++) {
		const aas_cluster_t &cluster = aasworld.clusters[c];
		std::vector<int> own;
		for (int a = 1; a < aasworld.numareas; a++)
			if (S(a).cluster == c && S(a).numreachableareas)
				own.push_back(a);
		for (size_t i = 0; i < own.size(); i++)
			EXPECT_EQ(S(own[i]).clusterareanum, (int)i) << "cluster " << c << " area " << own[i];
		EXPECT_EQ(p.clusterareanum[c - 1], (int)own.size()) << "cluster " << c;
		EXPECT_EQ(cluster.numreachabilityareas, (int)own.size() + 1);
		EXPECT_EQ(cluster.numportals, 1);
	}
	const std::string printed = bltest::rec.printed();
	for (const char *text : {"     0 forced portal areas\n", "     2 portals created\n", "     3 clusters created\n"})
		EXPECT_NE(printed.find(text), std::string::npos) << text << printed;
}

struct RouteCase {
	float from[3], to[3];
	int flags;
	bool reachable;
};

// Each case's time and first reachability as the reference search finds them.
void ExpectRoutes(botlib_export_t *be, const std::vector<RouteCase> &cases) {
	for (const RouteCase &c : cases) {
		vec3_t origin = {c.from[0], c.from[1], c.from[2]};
		const int area = AAS_PointAreaNum(origin);
		vec3_t goalpoint = {c.to[0], c.to[1], c.to[2]};
		const int goal = AAS_PointAreaNum(goalpoint);
		SCOPED_TRACE(testing::Message() << "area " << area << " goal " << goal << " flags " << std::hex << c.flags);
		ASSERT_TRUE(area && goal);
		const RefTime want = RefRoute(area, goal, c.flags | (AAS_AreaDoNotEnter(goal) ? TFL_DONOTENTER : 0));
		EXPECT_EQ(want.time != 0, c.reachable);
		EXPECT_EQ(be->AAS_AreaTravelTimeToGoalArea(area, nullptr, goal, c.flags), want.time);
		EXPECT_EQ(AAS_AreaReachabilityToGoalArea(area, nullptr, goal, c.flags), want.reach);
		// From a point in the area: the time across it to the first way's start is added.
		if (want.time)
			EXPECT_EQ(be->AAS_AreaTravelTimeToGoalArea(area, origin, goal, c.flags),
			          want.time + AAS_AreaTravelTime(area, origin, aasworld.reachability[want.reach].start));
	}
}

// The crouch doorway, clustered by the library.
TEST_F(Routing, TravelTimesAcrossTheLibrarysPortalMatchAShortestPathSearch) {
	Build(navtest::kCrouchDoor);
	ExpectRoutes(be_, {{{64, 64, 30}, {400, 200, 30}, TFL_DEFAULT, true},   // across the portal
	                   {{400, 200, 30}, {64, 64, 30}, TFL_DEFAULT, true},   // and back
	                   {{64, 64, 30}, {200, 220, 30}, TFL_DEFAULT, true},   // inside one cluster
	                   {{64, 64, 30}, {264, 128, 30}, TFL_DEFAULT, true},   // to the portal
	                   {{264, 128, 30}, {450, 40, 30}, TFL_DEFAULT, true},  // from the portal
	                   {{64, 64, 30}, {400, 200, 30}, TFL_DEFAULT & ~TFL_CROUCH & ~TFL_WALK, false},
	                   {{64, 64, 30}, {400, 200, 30}, TFL_DEFAULT & ~TFL_AIR, false}});
	vec3_t p = {64, 64, 30};
	const int a = AAS_PointAreaNum(p);
	EXPECT_EQ(be_->AAS_AreaTravelTimeToGoalArea(a, p, a, TFL_DEFAULT), 1);
	EXPECT_EQ(AAS_AreaReachabilityToGoalArea(a, p, a, TFL_DEFAULT), 0);
	EXPECT_EQ(be_->AAS_AreaTravelTimeToGoalArea(a, p, aasworld.numareas, TFL_DEFAULT), 0);
	EXPECT_EQ(be_->AAS_AreaTravelTimeToGoalArea(-1, p, a, TFL_DEFAULT), 0);
}

// The tool's clustered rooms, whose file brings its clusters: ways one way only.
TEST_F(Routing, TravelTimesOverTheFilesClustersMatchAShortestPathSearch) {
	Build(navtest::kClustered);
	ExpectRoutes(be_, {{{64, 64, 40}, {400, 64, 40}, TFL_WALK | TFL_AIR, true},
	                   {{64, 64, 40}, {400, 64, 40}, TFL_CROUCH | TFL_AIR, true},
	                   {{400, 64, 40}, {64, 64, 40}, TFL_DEFAULT, false}});
}

// The live caches by kind and cluster, walking the list of all caches.
std::map<std::pair<int, int>, int> CacheCounts() {
	std::map<std::pair<int, int>, int> counts;
	for (const aas_routingcache_t *c = aasrouting.oldestcache; c; c = c->time_next)
		counts[{c->type, c->cluster}]++;
	return counts;
}

TEST_F(Routing, CachesAreKeptDroppedByDisablingAndTrimmedOldestFirst) {
	Build(navtest::kCrouchDoor);
	vec3_t w = {64, 64, 30}, e = {400, 200, 30}, door = {264, 128, 30};
	const int west = AAS_PointAreaNum(w), east = AAS_PointAreaNum(e), portal = AAS_PointAreaNum(door);
	const int wc = aasworld.areasettings[west].cluster, ec = aasworld.areasettings[east].cluster;
	const int t = be_->AAS_AreaTravelTimeToGoalArea(west, nullptr, east, TFL_DEFAULT);
	ASSERT_GT(t, 0);
	const auto first = CacheCounts();
	EXPECT_EQ(first.at({0, ec}), 1);  // the goal's portal cache
	EXPECT_GE(first.at({1, wc}), 1);
	EXPECT_GE(first.at({1, ec}), 1);
	int areacaches, portalcaches, bytes;
	AAS_RoutingCacheCounts(&areacaches, &portalcaches, &bytes);
	int sum = 0;
	for (const aas_routingcache_t *c = aasrouting.oldestcache; c; c = c->time_next) {
		const int entries = c->type ? aasworld.clusters[c->cluster].numreachabilityareas : aasworld.numportals;
		EXPECT_EQ(c->size, 88 + 3 * entries);
		sum += c->size;
	}
	EXPECT_EQ(bytes, sum);
	// The same question again finds its caches; other flags make their own.
	EXPECT_EQ(be_->AAS_AreaTravelTimeToGoalArea(west, nullptr, east, TFL_DEFAULT), t);
	EXPECT_EQ(CacheCounts(), first);
	EXPECT_EQ(be_->AAS_AreaTravelTimeToGoalArea(west, nullptr, east, TFL_DEFAULT | TFL_JUMPPAD | TFL_BFGJUMP), t);
	EXPECT_EQ(CacheCounts().at({0, ec}), 2);
	// Disabling an area of the west room drops that cluster's area caches and every portal
	// cache; the east cluster's stay. Disabling it again changes nothing.
	vec3_t corner = {200, 220, 30};
	const int westcorner = AAS_PointAreaNum(corner);
	const auto before = CacheCounts();
	EXPECT_EQ(be_->AAS_EnableRoutingArea(westcorner, 0), 1);
	auto after = CacheCounts();
	EXPECT_EQ(after.count({1, wc}), 0u);
	EXPECT_EQ(after.count({0, ec}), 0u);
	EXPECT_EQ(after.at({1, ec}), before.at({1, ec}));
	EXPECT_EQ(be_->AAS_EnableRoutingArea(westcorner, 0), 0);
	EXPECT_EQ(CacheCounts(), after);
	EXPECT_EQ(be_->AAS_EnableRoutingArea(westcorner, -1), 0);
	EXPECT_EQ(be_->AAS_AreaTravelTimeToGoalArea(west, nullptr, westcorner, TFL_DEFAULT), 0);
	// The disabled portal cuts the rooms apart; enabled again, the route comes back. The
	// portal's cluster areas belong to both clusters: both lose their area caches.
	EXPECT_EQ(be_->AAS_EnableRoutingArea(portal, 0), 1);
	after = CacheCounts();
	EXPECT_EQ(after.count({1, wc}) + after.count({1, ec}), 0u);
	EXPECT_EQ(be_->AAS_AreaTravelTimeToGoalArea(west, nullptr, east, TFL_DEFAULT), 0);
	EXPECT_EQ(be_->AAS_EnableRoutingArea(portal, 1), 0);
	EXPECT_EQ(be_->AAS_EnableRoutingArea(westcorner, 1), 0);
	EXPECT_EQ(be_->AAS_AreaTravelTimeToGoalArea(west, nullptr, east, TFL_DEFAULT), t);
	EXPECT_EQ(be_->AAS_EnableRoutingArea(aasworld.numareas, 1), 0);
	// Trimming: the oldest cache goes first, except area caches of portal goals, on which
	// the portal caches build.
	const aas_routingcache_t *oldest = aasrouting.oldestcache;
	while (oldest && oldest->type == 1 && aasworld.areasettings[oldest->areanum].cluster < 0)
		oldest = oldest->time_next;
	ASSERT_NE(oldest, nullptr);
	ASSERT_TRUE(AAS_FreeOldestCache());
	bool gone = true;
	for (const aas_routingcache_t *c = aasrouting.oldestcache; c; c = c->time_next)
		gone = gone && c != oldest;
	EXPECT_TRUE(gone);
	// Above the limit a query drops every cache it may before it answers.
	aasrouting.routingcachesize += 0x200000;
	EXPECT_GT(be_->AAS_AreaTravelTimeToGoalArea(east, nullptr, west, TFL_DEFAULT), 0);
	aasrouting.routingcachesize -= 0x200000;
	AAS_RoutingCacheCounts(&areacaches, &portalcaches, &bytes);
	EXPECT_LE(bytes, 3 * 1024);
}

// Stop events of a prediction from the west room to the east room's far corner.
TEST_F(Routing, RoutePredictionStopsOnEachOfItsEvents) {
	Build(navtest::kCrouchDoor);
	vec3_t start = {64, 64, 30}, far = {450, 40, 30}, door = {264, 128, 30};
	const int from = AAS_PointAreaNum(start), goal = AAS_PointAreaNum(far), portal = AAS_PointAreaNum(door);
	const struct {
		int flags, maxareas, maxtime, events, contents, tfl, area;
		int result, stop, endarea;
	} cases[] = {
	    {TFL_DEFAULT, 0, 0, 0, 0, 0, 0, 1, RSE_NONE, goal},
	    {TFL_DEFAULT, 1, 0, 0, 0, 0, 0, 0, RSE_NONE, -1},       // one step, not there yet
	    {TFL_DEFAULT, 0, 1, 0, 0, 0, 0, 0, RSE_NONE, -1},       // past the time at the first step
	    {TFL_JUMP | TFL_AIR, 0, 0, 0, 0, 0, 0, 0, RSE_NOROUTE, goal},
	    {TFL_DEFAULT, 0, 0, RSE_ENTERCONTENTS, AREACONTENTS_VIEWPORTAL, 0, 0, 1, RSE_ENTERCONTENTS, portal},
	    {TFL_DEFAULT, 0, 0, RSE_ENTERAREA, 0, 0, portal, 1, RSE_ENTERAREA, portal},
	    {TFL_DEFAULT, 0, 0, RSE_USETRAVELTYPE, 0, TFL_AIR, 0, 1, RSE_USETRAVELTYPE, -1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "events " << c.events << " maxareas " << c.maxareas << " maxtime " << c.maxtime);
		aas_predictroute_t route;
		memset(&route, 0xff, sizeof(route));
		const int result = be_->AAS_PredictRoute(&route, from, start, goal, c.flags, c.maxareas, c.maxtime, c.events,
		                                         c.contents, c.tfl, c.area);
		EXPECT_EQ(result, c.result);
		EXPECT_EQ(route.stopevent, c.stop);
		if (c.endarea >= 0)
			EXPECT_EQ(route.endarea, c.endarea);
		EXPECT_EQ(route.numareas, -1);  // left as the caller set it
		if (c.stop == RSE_ENTERAREA) {
			// Ends at the start of the way that enters the area, without that way's time.
			int cur = from, r = 0;
			vec3_t at = {start[0], start[1], start[2]};
			while (cur != portal && (r = AAS_AreaReachabilityToGoalArea(cur, at, goal, c.flags)) != 0) {
				if (aasworld.reachability[r].areanum == portal)
					break;
				cur = aasworld.reachability[r].areanum;
				VectorCopy(aasworld.reachability[r].end, at);
			}
			ASSERT_NE(r, 0);
			EXPECT_EQ(route.endpos[0], aasworld.reachability[r].start[0]);
			EXPECT_EQ(route.endpos[1], aasworld.reachability[r].start[1]);
			aas_predictroute_t full;
			be_->AAS_PredictRoute(&full, from, start, goal, c.flags, 0, 0, 0, 0, 0, 0);
			EXPECT_LT(route.time, full.time);
		}
		if (c.stop == RSE_NONE && c.result)
			EXPECT_GT(route.time, 0);
		if (c.maxareas == 1) {
			const int r = AAS_AreaReachabilityToGoalArea(from, start, goal, c.flags);
			EXPECT_EQ(route.endarea, aasworld.reachability[r].areanum);
		}
		if (c.maxtime)
			EXPECT_GT(route.time, c.maxtime);
	}
	aas_predictroute_t route;
	EXPECT_EQ(be_->AAS_PredictRoute(&route, goal, far, goal, TFL_DEFAULT, 0, 0, 0, 0, 0, 0), 1);
	EXPECT_EQ(route.time, 0);
	EXPECT_EQ(route.endpos[0], far[0]);
}

// Two crouch-only corridors (y 16..80 and 176..240) through a wall 128 thick between two
// rooms: two portals, and through each an alternative goal.
const std::string kTwoCorridors = R"(
brush -16 -16 -16 912 272 0
brush -16 -16 128 912 272 144
brush -16 -16 0 0 272 128
brush 896 -16 0 912 272 128
brush 0 -16 0 896 0 128
brush 0 256 0 896 272 128
brush 384 0 0 512 16 128
brush 384 80 0 512 176 128
brush 384 240 0 512 256 128
brush 384 16 48 512 80 128
brush 384 176 48 512 240 128
entity classname worldspawn
entity classname info_player_start origin "64 128 40"
item item_health 800 128 40
)";

TEST_F(Routing, TwoCorridorsGiveTwoAlternativeGoals) {
	Build(kTwoCorridors);
	ASSERT_EQ(aasworld.numportals, 3);
	vec3_t s = {192, 128, 30}, g = {704, 128, 30};
	const int start = AAS_PointAreaNum(s), goal = AAS_PointAreaNum(g);
	const int direct = be_->AAS_AreaTravelTimeToGoalArea(start, s, goal, TFL_DEFAULT);
	ASSERT_GT(direct, 0);
	aas_altroutegoal_t goals[4];
	ASSERT_EQ(be_->AAS_AlternativeRouteGoals(s, start, g, goal, TFL_DEFAULT, goals, 4, 2), 2);
	for (const aas_altroutegoal_t &a : {goals[0], goals[1]}) {
		EXPECT_TRUE(aasworld.areasettings[a.areanum].contents & AREACONTENTS_CLUSTERPORTAL);
		EXPECT_LE(a.starttraveltime, 1.1f * direct);
		EXPECT_LE(a.goaltraveltime, 0.8f * direct);
		EXPECT_EQ(a.starttraveltime, be_->AAS_AreaTravelTimeToGoalArea(start, s, a.areanum, TFL_DEFAULT));
		EXPECT_EQ(a.goaltraveltime, be_->AAS_AreaTravelTimeToGoalArea(a.areanum, nullptr, goal, TFL_DEFAULT));
		EXPECT_EQ(a.extratraveltime, std::max(0, a.starttraveltime + a.goaltraveltime - direct));
		EXPECT_EQ(a.origin[0], aasworld.areas[a.areanum].center[0]);
	}
	EXPECT_LT(std::min(goals[0].origin[1], goals[1].origin[1]), 128);  // one through each corridor
	EXPECT_GT(std::max(goals[0].origin[1], goals[1].origin[1]), 128);
	EXPECT_EQ(be_->AAS_AlternativeRouteGoals(s, start, g, goal, TFL_DEFAULT, goals, 1, 2), 1);
	goals[0].areanum = -5;
	EXPECT_EQ(be_->AAS_AlternativeRouteGoals(s, start, g, goal, TFL_DEFAULT, goals, 0, 2), 0);
	EXPECT_EQ(goals[0].areanum, -5);
	EXPECT_EQ(be_->AAS_AlternativeRouteGoals(s, start, g, goal, TFL_JUMP | TFL_AIR, goals, 4, 7), 0);  // no route
	EXPECT_EQ(be_->AAS_AlternativeRouteGoals(s, 0, g, goal, TFL_DEFAULT, goals, 4, 7), 0);
}

// A cluster search that fails without taking a portal bit would repeat itself: it is
// reported, and the world completes without clusters, so routes answer 0.
TEST_F(Routing, AClusterSearchThatCannotProgressEndsWithoutRouting) {
	AAS_SetMaxClusters(2);  // the placeholder and one: the second room's cluster does not fit
	Start(navtest::kCrouchDoor);
	Complete();
	AAS_SetMaxClusters(0);
	const std::string printed = bltest::rec.printed();
	EXPECT_NE(printed.find("AAS_MAX_CLUSTERS\n"), std::string::npos) << printed;
	EXPECT_NE(printed.find("AAS_InitClustering: the cluster search cannot progress, no routing\n"), std::string::npos)
	    << printed;
	EXPECT_EQ(printed.find("clusters created"), std::string::npos) << printed;
	EXPECT_EQ(aasworld.numclusters, 0);
	vec3_t w = {64, 64, 30}, e = {400, 200, 30};
	EXPECT_EQ(be_->AAS_AreaTravelTimeToGoalArea(AAS_PointAreaNum(w), w, AAS_PointAreaNum(e), TFL_DEFAULT), 0);
	aas_predictroute_t route;
	EXPECT_EQ(be_->AAS_PredictRoute(&route, AAS_PointAreaNum(w), w, AAS_PointAreaNum(e), TFL_DEFAULT, 0, 0, 0, 0, 0, 0), 0);
	EXPECT_EQ(route.stopevent, RSE_NOROUTE);
}

// From the file's reachabilities: an area's ways past the 128th take no part in routing
// (with a warning), and sums of travel times stop at 65535 instead of wrapping.
TEST_F(Routing, OnlyTheFirst128WaysRouteAndLongTimesStopAt65535) {
	std::string world = navtest::kTwoRooms + "noclusters\n";
	for (int i = 0; i < 128; i++)
		world += "reach 64,64,40 264,128,40 walk 50\n";
	world += "reach 64,64,40 400,64,40 walk 50\n";  // the 129th: ignored
	world += "reach 264,128,40 400,64,40 walk 65500\nreach 400,64,40 264,128,40 walk 50\n";
	Build(world);
	vec3_t w = {64, 64, 40}, d = {264, 128, 40}, e = {400, 64, 40};
	const int west = AAS_PointAreaNum(w), door = AAS_PointAreaNum(d), east = AAS_PointAreaNum(e);
	ASSERT_EQ(aasworld.areasettings[west].numreachableareas, 129);
	const std::string printed = bltest::rec.printed();
	EXPECT_NE(printed.find("area " + std::to_string(west) + " has more than 128 reachabilities\n"), std::string::npos)
	    << printed;
	EXPECT_EQ(be_->AAS_AreaTravelTimeToGoalArea(west, nullptr, door, TFL_DEFAULT), 51);
	EXPECT_EQ(be_->AAS_AreaTravelTimeToGoalArea(door, nullptr, east, TFL_DEFAULT), 65501);
	EXPECT_EQ(be_->AAS_AreaTravelTimeToGoalArea(west, nullptr, east, TFL_DEFAULT), 65535);
	EXPECT_EQ(AAS_AreaReachabilityToGoalArea(west, nullptr, east, TFL_DEFAULT),
	          aasworld.areasettings[west].firstreachablearea + 127);  // the newest of the first 128
}

// The time across an area by presence and liquid.
TEST_F(Routing, InAreaTimesByPresenceAndLiquid) {
	Build(navtest::kStairsPool);
	vec3_t a = {0, 0, 0}, b = {10, 0, 0};
	vec3_t room = {64, 64, 40}, pool = {440, 128, 30};
	const int stand = AAS_PointAreaNum(room), water = AAS_PointAreaNum(pool);
	ASSERT_TRUE(stand && water && AAS_AreaSwim(water));
	EXPECT_EQ(AAS_AreaTravelTime(stand, a, b), 3);
	EXPECT_EQ(AAS_AreaTravelTime(water, a, b), 10);
	EXPECT_EQ(AAS_AreaTravelTime(stand, a, a), 1);
	int crouch = 0;
	for (int i = 1; i < aasworld.numareas && !crouch; i++)
		if (AAS_AreaCrouch(i))
			crouch = i;
	ASSERT_NE(crouch, 0);
	EXPECT_EQ(AAS_AreaTravelTime(crouch, a, b), 13);
}

}  // namespace
