// Clusters, routing caches, route queries, route prediction and alternative route goals on
// tool worlds completed in-process: the doorway the portal test finds and the numbering
// of its clusters, travel times against a shortest-path search written here over the same
// reachabilities, the life of the caches, the stop events of a prediction, and the goals.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <queue>
#include <string>
#include <vector>

#include "botlib/be_aas.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_aas_route_def.h"
#include "botlib/be_aas_sample.h"
#include "nav_world.h"

namespace {

using navtest::NavWorld;

// Two rooms whose doorway (x 256..272, y 96..160) is 48 high: only a crouching player fits.
const std::string kCrouchDoor = R"(
brush -16 -16 -16 544 272 0
brush -16 -16 128 544 272 144
brush -16 -16 0 0 272 128
brush 528 -16 0 544 272 128
brush 0 -16 0 528 0 128
brush 0 256 0 528 272 128
brush 256 0 0 272 96 128
brush 256 160 0 272 256 128
brush 256 96 48 272 160 128
entity classname worldspawn
entity classname info_player_start origin "64 64 40"
item item_health 400 64 40
)";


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
	Build(kCrouchDoor);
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
	Build(kCrouchDoor);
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

}  // namespace
