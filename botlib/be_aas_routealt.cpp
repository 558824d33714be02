// be_aas_routealt.cpp: alternative route goals. Areas reachable from the start in at most
// 1.1 x the direct time and from which the goal is at most 0.8 x the direct time away are
// mid-range areas; each group of them touching face to face gives one goal, the area whose
// centre lies nearest the group's average centre. The group flood walks an explicit stack
// in the order a recursion over the faces would take.
#include "botlib/be_aas_routealt.h"

#include "botlib/be_aas.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_interface.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"

namespace {

enum : int { ALTROUTEGOAL_ALL = 1, ALTROUTEGOAL_CLUSTERPORTALS = 2, ALTROUTEGOAL_VIEWPORTALS = 4 };

struct midrangearea_t {
	int valid;
	unsigned short starttime;
	unsigned short goaltime;
};

midrangearea_t *midrangeareas;
int *clusterareas;
int numclusterareas;
int *stackarea, *stackface;  // the flood's stack: an area and its next face per level

void AAS_AltRoutingFloodCluster_r(int areanum) {
	int depth = 0;
	clusterareas[numclusterareas++] = areanum;
	midrangeareas[areanum].valid = 0;
	stackarea[depth] = areanum;
	stackface[depth++] = 0;
	while (depth) {
		const aas_area_t &area = aasworld.areas[stackarea[depth - 1]];
		const int i = stackface[depth - 1]++;
		if (i >= area.numfaces) {
			depth--;
			continue;
		}
		const int facenum = aasworld.faceindex[area.firstface + i];
		const aas_face_t &face = aasworld.faces[facenum < 0 ? -facenum : facenum];
		const int other = face.frontarea == stackarea[depth - 1] ? face.backarea : face.frontarea;
		if (other <= 0 || other >= aasworld.numareas || !midrangeareas[other].valid)
			continue;
		// Each area enters once (it is no longer valid), so the stack never outgrows the areas.
		clusterareas[numclusterareas++] = other;
		midrangeareas[other].valid = 0;
		stackarea[depth] = other;
		stackface[depth++] = 0;
	}
}

}  // namespace

void AAS_ShutdownAlternativeRouting(void) {
	FreeMemory(midrangeareas);
	FreeMemory(clusterareas);
	FreeMemory(stackarea);
	FreeMemory(stackface);
	midrangeareas = nullptr;
	clusterareas = stackarea = stackface = nullptr;
	numclusterareas = 0;
}

void AAS_InitAlternativeRouting(void) {
	AAS_ShutdownAlternativeRouting();
	const unsigned n = (unsigned)aasworld.numareas;
	if (!n)
		return;
	midrangeareas = (midrangearea_t *)GetMemory(n * sizeof(midrangearea_t));
	clusterareas = (int *)GetMemory(n * sizeof(int));
	stackarea = (int *)GetMemory(n * sizeof(int));
	stackface = (int *)GetMemory(n * sizeof(int));
	if (!midrangeareas || !clusterareas || !stackarea || !stackface)
		AAS_ShutdownAlternativeRouting();
}

int AAS_AlternativeRouteGoals(vec3_t start, int startareanum, vec3_t, int goalareanum, int travelflags,
                              aas_altroutegoal_t *altroutegoals, int maxaltroutegoals, int type) {
	if (!startareanum || !goalareanum || !midrangeareas || !aasworld.initialized || !altroutegoals)
		return 0;
	const int goaltraveltime = AAS_AreaTravelTimeToGoalArea(startareanum, start, goalareanum, travelflags);
	for (int i = 0; i < aasworld.numareas; i++)
		midrangeareas[i] = midrangearea_t{};
	int nummidrangeareas = 0;
	for (int i = 1; i < aasworld.numareas; i++) {
		const int contents = aasworld.areasettings[i].contents;
		if (!(type & ALTROUTEGOAL_ALL) && !((type & ALTROUTEGOAL_CLUSTERPORTALS) && (contents & AREACONTENTS_CLUSTERPORTAL)) &&
		    !((type & ALTROUTEGOAL_VIEWPORTALS) && (contents & AREACONTENTS_VIEWPORTAL)))
			continue;
		if (!AAS_AreaReachability(i))
			continue;
		const int starttime = AAS_AreaTravelTimeToGoalArea(startareanum, start, i, travelflags);
		if (!starttime || (float)starttime > 1.1f * (float)goaltraveltime)
			continue;
		const int goaltime = AAS_AreaTravelTimeToGoalArea(i, nullptr, goalareanum, travelflags);
		if (!goaltime || (float)goaltime > 0.8f * (float)goaltraveltime)
			continue;
		midrangeareas[i].valid = 1;
		midrangeareas[i].starttime = (unsigned short)starttime;
		midrangeareas[i].goaltime = (unsigned short)goaltime;
		Log_Write("%d midrange area %d", nummidrangeareas, i);
		nummidrangeareas++;
	}
	int numaltroutegoals = 0;
	for (int i = 1; i < aasworld.numareas && numaltroutegoals < maxaltroutegoals; i++) {
		if (!midrangeareas[i].valid)
			continue;
		numclusterareas = 0;
		AAS_AltRoutingFloodCluster_r(i);
		vec3_t mid = {0, 0, 0};
		for (int j = 0; j < numclusterareas; j++)
			VectorAdd(mid, aasworld.areas[clusterareas[j]].center, mid);
		VectorScale(mid, 1.0f / (float)numclusterareas, mid);
		float bestdist = 999999;
		int bestareanum = 0;
		for (int j = 0; j < numclusterareas; j++) {
			const float dist = VectorDistance(mid, aasworld.areas[clusterareas[j]].center);
			if (dist < bestdist) {
				bestdist = dist;
				bestareanum = clusterareas[j];
			}
		}
		if (!bestareanum)
			continue;  // centres too far out to compare
		aas_altroutegoal_t &g = altroutegoals[numaltroutegoals++];
		VectorCopy(aasworld.areas[bestareanum].center, g.origin);
		g.areanum = bestareanum;
		g.starttraveltime = midrangeareas[bestareanum].starttime;
		g.goaltraveltime = midrangeareas[bestareanum].goaltime;
		// A way through the area can come out shorter than the direct time (that one adds the
		// portals' largest crossing times): no extra time then, not a wrapped one.
		const int extra = g.starttraveltime + g.goaltraveltime - goaltraveltime;
		g.extratraveltime = (unsigned short)(extra > 0 ? extra : 0);
	}
	return numaltroutegoals;
}
