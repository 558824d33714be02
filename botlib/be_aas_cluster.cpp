// be_aas_cluster.cpp: clusters and portals. Portal areas are the map's view portals and the
// doorways the portal test finds; each cluster is flooded from an area over the
// reachabilities (and again from areas whose reachabilities lead into it) until it meets
// portal areas, which record the clusters on their two sides. A portal that ends up with
// three or fewer than two clusters loses its portal bit and the search runs again. The
// floods walk an explicit stack in the order a recursion over the areas would take, so a
// long chain of areas cannot exhaust the thread's stack.
#include "botlib/be_aas_cluster.h"

#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"

namespace {

// The flood's stack: per entered area, the next of its reachabilities to follow.
int *floodareas, *floodnext;
int maxclusters = AAS_MAX_CLUSTERS;  // a test seam lowers it

aas_areasettings_t &Settings(int areanum) {
	return aasworld.areasettings[areanum];
}

// Reads the bit as it stands now. The search takes it from areas while it runs, so an answer from
// an earlier attempt may no longer hold.
bool IsPortal(int areanum) {
	return (Settings(areanum).contents & AREACONTENTS_CLUSTERPORTAL) != 0;
}

// Clears positive cluster numbers and negative portal numbers alike, so a new attempt sees every
// area from 1 up as unassigned.
void AAS_RemoveClusterAreas(void) {
	for (int i = 1; i < aasworld.numareas; i++)
		Settings(i).cluster = 0;
}

// Must run before the portal test, which refuses to mark an area already a portal or a group that
// borders one.
void AAS_SetViewPortalsAsClusterPortals(void) {
	for (int i = 1; i < aasworld.numareas; i++)
		if (Settings(i).contents & AREACONTENTS_VIEWPORTAL)
			Settings(i).contents |= AREACONTENTS_CLUSTERPORTAL;
}

// The reverse copy, made once forced and found portals both carry the cluster bit. A later forced
// clustering then starts with all of them as forced portals.
void AAS_CreateViewPortals(void) {
	for (int i = 1; i < aasworld.numareas; i++)
		if (IsPortal(i))
			Settings(i).contents |= AREACONTENTS_VIEWPORTAL;
}

int AAS_CountClusterPortalAreas(void) {
	int n = 0;
	for (int i = 1; i < aasworld.numareas; i++)
		n += IsPortal(i);
	return n;
}

int AAS_CountForcedClusterPortals(void) {
	int n = 0;
	for (int i = 1; i < aasworld.numareas; i++) {
		if (IsPortal(i)) {
			Log_Write("area %d is a forced portal area\r\n", i);
			n++;
		}
	}
	botimport.Print(PRT_MESSAGE, "%6d forced portal areas\n", n);
	return n;
}

// Records that the cluster touches this portal area. False comes back only for a third cluster and
// makes the flood fail; the error cases answer true, so the flood goes on and treats the area as a
// border.
bool AAS_UpdatePortal(int areanum, int clusternum) {
	int portalnum = 1;
	while (portalnum < aasworld.numportals && aasworld.portals[portalnum].areanum != areanum)
		portalnum++;
	if (portalnum >= aasworld.numportals) {
		AAS_Error("no portal of area %d\n", areanum);
		return true;
	}
	aas_portal_t &portal = aasworld.portals[portalnum];
	// A flood can meet the same portal from several areas. Without this test the second meeting
	// would put the same cluster on both sides and list the portal twice.
	if (portal.frontcluster == clusternum || portal.backcluster == clusternum)
		return true;
	if (!portal.frontcluster) {
		portal.frontcluster = clusternum;
	} else if (!portal.backcluster) {
		portal.backcluster = clusternum;
	} else {
		// With the bit gone the next attempt floods through the area like any other, joining what
		// it kept apart. Example: front 1 and back 2 are set and cluster 3 arrives, so the area
		// stops being a portal.
		Settings(areanum).contents &= ~AREACONTENTS_CLUSTERPORTAL;
		Log_Write("portal area %d is separating more than two clusters\r\n", areanum);
		return false;
	}
	if (aasworld.portalindexsize >= AAS_MAX_PORTALINDEXSIZE) {
		AAS_Error("AAS_MAX_PORTALINDEXSIZE\n");
		return true;
	}
	// The negative number marks a portal area: portal 3 stores -3, and AAS_ClusterAreaNum negates
	// it to find the record. Clusters are flooded one at a time, so the index entries of one
	// cluster lie together from its firstportal on.
	Settings(areanum).cluster = -portalnum;
	aasworld.portalindex[aasworld.portalindexsize++] = portalnum;
	aasworld.clusters[clusternum].numportals++;
	return true;
}

// One area met by the flood: -1 the flood fails, 0 nothing more to do, 1 the area joined
// the cluster and its reachabilities are to be followed.
int AAS_FloodVisit(int areanum, int clusternum) {
	if (areanum <= 0 || areanum >= aasworld.numareas) {
		AAS_Error("AAS_FloodClusterAreas_r: areanum out of range\n");
		return -1;
	}
	aas_areasettings_t &s = Settings(areanum);
	if (s.cluster > 0) {
		if (s.cluster == clusternum)
			return 0;
		AAS_Error("cluster %d touched cluster %d at area %d\n", clusternum, s.cluster, areanum);
		return -1;
	}
	if (IsPortal(areanum))
		return AAS_UpdatePortal(areanum, clusternum) ? 0 : -1;
	s.cluster = clusternum;
	// A provisional number that also counts the area; AAS_NumberClusterAreas hands out the final
	// ones once the cluster is complete.
	s.clusterareanum = aasworld.clusters[clusternum].numareas++;
	return 1;
}

// Depth first: the next index is advanced before a destination is pushed, so an area resumes at
// its following reachability. If area 5 leads to 7 and 9, all that 7 leads to is flooded before 9.
// As an area is pushed only when it joins, the depth stays below numareas, the size of both
// arrays.
bool AAS_FloodClusterAreas_r(int areanum, int clusternum) {
	int r = AAS_FloodVisit(areanum, clusternum);
	if (r <= 0)
		return r == 0;
	// Every area enters the stack once (it joins the cluster as it does).
	int depth = 0;
	floodareas[depth] = areanum;
	floodnext[depth++] = 0;
	while (depth) {
		const aas_areasettings_t &s = Settings(floodareas[depth - 1]);
		const int i = floodnext[depth - 1]++;
		if (i >= s.numreachableareas) {
			depth--;
			continue;
		}
		// Destination 0 is no area. Passed on, it would count as out of range and fail the whole
		// flood.
		const int dest = aasworld.reachability[s.firstreachablearea + i].areanum;
		if (!dest)
			continue;
		r = AAS_FloodVisit(dest, clusternum);
		if (r < 0)
			return false;
		if (r > 0) {
			floodareas[depth] = dest;
			floodnext[depth++] = 0;
		}
	}
	return true;
}

// Reachabilities are one-way: area 4 may drop to area 9 with no way back, so a flood from 9 misses
// 4. Left out, 4 would later start its own cluster, touch this one and fail. The cluster number
// needs no check here, since the pass made for each earlier cluster has already taken in the areas
// leading into it.
bool AAS_FloodClusterAreasUsingReachabilities(int clusternum) {
	for (int i = 1; i < aasworld.numareas; i++) {
		const aas_areasettings_t &s = Settings(i);
		if (s.cluster || IsPortal(i))
			continue;
		for (int j = 0; j < s.numreachableareas; j++) {
			const int dest = aasworld.reachability[s.firstreachablearea + j].areanum;
			if (IsPortal(dest) || !Settings(dest).cluster)
				continue;
			if (!AAS_FloodClusterAreas_r(i, clusternum))
				return false;
			// The areas just joined may be the goal of lower-numbered ones already passed. If 3
			// leads to 8 and 8 leads into the cluster, 3 is skipped at first and found only after
			// 8 has joined. The loop's increment turns 0 into 1.
			i = 0;  // scan again from area 1
			break;
		}
	}
	return true;
}

// Numbers the cluster's portals, those whose areas have reachabilities first when
// withreach says so, after the areas numbered so far.
void AAS_NumberClusterPortals(int clusternum, bool withreach) {
	aas_cluster_t &cluster = aasworld.clusters[clusternum];
	for (int i = 0; i < cluster.numportals; i++) {
		aas_portal_t &portal = aasworld.portals[aasworld.portalindex[cluster.firstportal + i]];
		if ((Settings(portal.areanum).numreachableareas > 0) != withreach)
			continue;
		// A portal has a number in each of its two clusters: slot 0 for the front cluster, slot 1
		// for the back one.
		portal.clusterareanum[portal.frontcluster == clusternum ? 0 : 1] = cluster.numareas++;
		if (withreach)
			cluster.numreachabilityareas++;
	}
}

// Two passes put everything with reachabilities first, so those numbers run from 0 to
// numreachabilityareas - 1. Example: areas 4 and 6 and portal 9 have reachabilities, area 5 has
// none. They become 4 = 0, 6 = 1, 9 = 2 and 5 = 3, with numreachabilityareas 3 and numareas 4.
void AAS_NumberClusterAreas(int clusternum) {
	aas_cluster_t &cluster = aasworld.clusters[clusternum];
	cluster.numareas = 0;
	cluster.numreachabilityareas = 0;
	for (int pass = 0; pass < 2; pass++) {
		const bool withreach = pass == 0;
		for (int i = 1; i < aasworld.numareas; i++) {
			aas_areasettings_t &s = Settings(i);
			if (s.cluster != clusternum || (s.numreachableareas > 0) != withreach)
				continue;
			s.clusterareanum = cluster.numareas++;
			if (withreach)
				cluster.numreachabilityareas++;
		}
		AAS_NumberClusterPortals(clusternum, withreach);
	}
}

// Seeds a cluster at the lowest unassigned area that has reachabilities and is no portal. An area
// without any never starts a cluster but can join one as a destination; otherwise it keeps cluster
// 0.
bool AAS_FindClusters(void) {
	AAS_RemoveClusterAreas();
	for (int i = 1; i < aasworld.numareas; i++) {
		const aas_areasettings_t &s = Settings(i);
		if (s.cluster || !s.numreachableareas || IsPortal(i))
			continue;
		// The count starts at 1 because cluster 0 means none, so a limit of 10 allows 9 clusters.
		// Stopping here takes no portal bit, which ends the search in AAS_InitClustering.
		if (aasworld.numclusters >= maxclusters) {
			AAS_Error("AAS_MAX_CLUSTERS\n");
			return false;
		}
		const int clusternum = aasworld.numclusters;
		aas_cluster_t &cluster = aasworld.clusters[clusternum];
		cluster.numareas = 0;
		cluster.numreachabilityareas = 0;
		cluster.firstportal = aasworld.portalindexsize;
		cluster.numportals = 0;
		if (!AAS_FloodClusterAreas_r(i, clusternum) || !AAS_FloodClusterAreasUsingReachabilities(clusternum))
			return false;
		AAS_NumberClusterAreas(clusternum);
		// Counted only when flooded and numbered; a failed flood leaves its cluster outside the
		// count.
		aasworld.numclusters++;
	}
	return true;
}

// Needs numportals at 1: portal 0 could not be told from an unassigned area once negated. The
// record is cleared because the table still holds the sides found by the attempt before.
void AAS_CreatePortals(void) {
	for (int i = 1; i < aasworld.numareas; i++) {
		if (!IsPortal(i))
			continue;
		if (aasworld.numportals >= AAS_MAX_PORTALS) {
			AAS_Error("AAS_MAX_PORTALS\n");
			return;
		}
		aas_portal_t &portal = aasworld.portals[aasworld.numportals++];
		memset(&portal, 0, sizeof(portal));
		portal.areanum = i;
	}
}

// Stops at the first one-sided portal, since taking its bit changes what the next flood covers. A
// portal met only by cluster 2 has front 2 and back 0; on the next attempt it is flooded as an
// ordinary area.
bool AAS_TestPortals(void) {
	for (int i = 1; i < aasworld.numportals; i++) {
		const aas_portal_t &portal = aasworld.portals[i];
		if (!portal.frontcluster) {
			Settings(portal.areanum).contents &= ~AREACONTENTS_CLUSTERPORTAL;
			Log_Write("portal area %d has no front cluster\r\n", portal.areanum);
			return false;
		}
		if (!portal.backcluster) {
			Settings(portal.areanum).contents &= ~AREACONTENTS_CLUSTERPORTAL;
			Log_Write("portal area %d has no back cluster\r\n", portal.areanum);
			return false;
		}
	}
	return true;
}

// ---- The portal test ----

const aas_face_t &AreaFace(int areanum, int i, int *facenum) {
	const aas_area_t &area = aasworld.areas[areanum];
	*facenum = aasworld.faceindex[area.firstface + i];
	// The index may be negative; the sign is dropped for the lookup only. For -12 the face is
	// number 12 and the caller still receives -12.
	return aasworld.faces[*facenum < 0 ? -*facenum : *facenum];
}

// Gathers into areanums the area and, through non-solid faces, every area whose presence
// types are a proper subset of those of the area it was reached from.
int AAS_GetAdjacentAreasWithLessPresenceTypes_r(int *areanums, int numareas, int curareanum) {
	if (numareas >= MAX_PORTALAREAS) {
		AAS_Error("MAX_PORTALAREAS\n");
		return numareas;
	}
	// An explicit stack of (area, next face), in the order the recursion would visit.
	int stackarea[MAX_PORTALAREAS], stackface[MAX_PORTALAREAS];
	int depth = 0;
	areanums[numareas++] = curareanum;
	stackarea[depth] = curareanum;
	stackface[depth++] = 0;
	while (depth) {
		const int cur = stackarea[depth - 1];
		const int i = stackface[depth - 1]++;
		if (i >= aasworld.areas[cur].numfaces) {
			depth--;
			continue;
		}
		int facenum;
		const aas_face_t &face = AreaFace(cur, i, &facenum);
		if (face.faceflags & FACE_SOLID)
			continue;
		const int other = face.frontarea == cur ? face.backarea : face.frontarea;
		if (other <= 0 || other >= aasworld.numareas)
			continue;
		// Example: from normal and crouch (6) to crouch only (4), 6 & ~4 is 2 and 4 & ~6 is 0, so
		// the area is taken. From 4 to 6 the first test gives 0 and it is skipped, so the walk
		// goes only from roomier to tighter areas.
		const int curpresence = Settings(cur).presencetype, otherpresence = Settings(other).presencetype;
		// The other area lacks a type of this one and has none this one lacks.
		if ((curpresence & ~otherpresence) == 0 || (otherpresence & ~curpresence) != 0)
			continue;
		int j = 0;
		while (j < numareas && areanums[j] != other)
			j++;
		if (j < numareas)
			continue;
		if (numareas >= MAX_PORTALAREAS) {
			AAS_Error("MAX_PORTALAREAS\n");
			return numareas;
		}
		areanums[numareas++] = other;
		stackarea[depth] = other;
		stackface[depth++] = 0;
	}
	return numareas;
}

// Whether the areas are connected through non-solid faces among themselves.
bool AAS_ConnectedAreas(const int *areanums, int numareas) {
	if (numareas < 1)
		return false;
	if (numareas == 1)
		return true;
	// Both arrays work with positions in areanums, not area numbers. A position is pushed once,
	// when first reached, so the stack cannot outgrow the list.
	bool reached[MAX_PORTALAREAS] = {};
	int stack[MAX_PORTALAREAS];
	int depth = 0, count = 1;
	reached[0] = true;
	stack[depth++] = 0;
	while (depth) {
		const int cur = areanums[stack[--depth]];
		for (int i = 0; i < aasworld.areas[cur].numfaces; i++) {
			int facenum;
			const aas_face_t &face = AreaFace(cur, i, &facenum);
			if (face.faceflags & FACE_SOLID)
				continue;
			const int other = face.frontarea == cur ? face.backarea : face.frontarea;
			for (int j = 0; j < numareas; j++) {
				if (areanums[j] == other && !reached[j]) {
					reached[j] = true;
					count++;
					stack[depth++] = j;
				}
			}
		}
	}
	return count >= numareas;
}

// False means the list is full; a value already present answers true and adds nothing.
bool AddOnce(int *list, int *count, int value) {
	for (int i = 0; i < *count; i++)
		if (list[i] == value)
			return true;
	if (*count >= MAX_PORTALAREAS)
		return false;  // past the test's lists: no portal
	list[(*count)++] = value;
	return true;
}

bool SharesEdge(int facenum1, int facenum2) {
	const aas_face_t &f1 = aasworld.faces[facenum1], &f2 = aasworld.faces[facenum2];
	for (int i = 0; i < f1.numedges; i++) {
		int e1 = aasworld.edgeindex[f1.firstedge + i];
		// Faces may use one edge in opposite directions, as 40 and -40, so only the magnitude
		// counts.
		e1 = e1 < 0 ? -e1 : e1;
		for (int j = 0; j < f2.numedges; j++) {
			int e2 = aasworld.edgeindex[f2.firstedge + j];
			if ((e2 < 0 ? -e2 : e2) == e1)
				return true;
		}
	}
	return false;
}

}  // namespace

// Takes the area with its tighter neighbours as one group and accepts it as a doorway when its
// passable outer faces lie in exactly two planes, every area reaches both, the areas beyond each
// plane are connected among themselves, and the two openings share no edge. Answers the number of
// areas marked, or 0.
int AAS_CheckAreaForPossiblePortals(int areanum) {
	if (IsPortal(areanum) || !(Settings(areanum).areaflags & AREA_GROUNDED))
		return 0;
	int areanums[MAX_PORTALAREAS];
	const int numareas = AAS_GetAdjacentAreasWithLessPresenceTypes_r(areanums, 0, areanum);
	int frontfaces[MAX_PORTALAREAS], backfaces[MAX_PORTALAREAS];
	int frontareas[MAX_PORTALAREAS], backareas[MAX_PORTALAREAS];
	int numfrontfaces = 0, numbackfaces = 0, numfrontareas = 0, numbackareas = 0;
	int frontplane = -1, backplane = -1;
	for (int i = 0; i < numareas; i++) {
		const int cur = areanums[i];
		bool front = false, back = false;
		for (int j = 0; j < aasworld.areas[cur].numfaces; j++) {
			int facenum;
			const aas_face_t &face = AreaFace(cur, j, &facenum);
			facenum = facenum < 0 ? -facenum : facenum;
			if (face.faceflags & FACE_SOLID)
				continue;
			// A face towards another area of the group is inside the doorway and says nothing
			// about its openings.
			bool candidate = false;
			for (int k = 0; k < numareas && !candidate; k++)
				candidate = (areanums[k] != cur && (face.frontarea == areanums[k] || face.backarea == areanums[k]));
			if (candidate)
				continue;
			const int other = face.frontarea == cur ? face.backarea : face.frontarea;
			// Floods stop at portals, so of two adjoining ones each could lack a cluster on the
			// side where they meet.
			if (other > 0 && other < aasworld.numareas && IsPortal(other))
				return 0;
			// Planes 10 and 11 both become 10, so the two numbers of a pair count as one plane.
			// The first plane met is called front and the next different one back: 10, 11 and 24
			// give front 10 and back 24, and a further 30 refuses the group.
			const int plane = face.planenum & ~1;
			if (frontplane < 0)
				frontplane = plane;
			else if (backplane < 0 && plane != frontplane)
				backplane = plane;
			if (plane == frontplane) {
				if (numfrontfaces >= MAX_PORTALAREAS || !AddOnce(frontareas, &numfrontareas, other))
					return 0;
				frontfaces[numfrontfaces++] = facenum;
				front = true;
			} else if (plane == backplane) {
				if (numbackfaces >= MAX_PORTALAREAS || !AddOnce(backareas, &numbackareas, other))
					return 0;
				backfaces[numbackfaces++] = facenum;
				back = true;
			} else {
				return 0;
			}
		}
		if (!front || !back)
			return 0;
	}
	if (!AAS_ConnectedAreas(frontareas, numfrontareas) || !AAS_ConnectedAreas(backareas, numbackareas))
		return 0;
	for (int i = 0; i < numfrontfaces; i++)
		for (int j = 0; j < numbackfaces; j++)
			if (SharesEdge(frontfaces[i], backfaces[j]))
				return 0;
	// Nothing is marked before all tests have passed, so a refused group leaves the settings as
	// they were.
	for (int i = 0; i < numareas; i++) {
		Settings(areanums[i]).contents |= AREACONTENTS_CLUSTERPORTAL | AREACONTENTS_ROUTEPORTAL;
		Log_Write("possible portal: %d\r\n", areanums[i]);
	}
	return numareas;
}

// A count outside 1 to AAS_MAX_CLUSTERS - 1 restores the full limit; the table is allocated for
// the full limit either way.
void AAS_SetMaxClusters(int count) {
	maxclusters = count > 0 && count < AAS_MAX_CLUSTERS ? count : AAS_MAX_CLUSTERS;
}

// For a portal the cluster must be one of its two sides: whatever is not the front gets the back
// number. An unassigned area leads to portal record 0, which the tables made here leave zeroed.
int AAS_ClusterAreaNum(int cluster, int areanum) {
	const aas_areasettings_t &s = Settings(areanum);
	if (s.cluster > 0)
		return s.clusterareanum;
	const aas_portal_t &portal = aasworld.portals[-s.cluster];
	return portal.frontcluster == cluster ? portal.clusterareanum[0] : portal.clusterareanum[1];
}

void AAS_InitClustering(void) {
	if (!aasworld.loaded)
		return;
	// Clusters already present are kept unless one of the two library variables forces the work.
	if (aasworld.numclusters >= 1 && !LibVarValue("forceclustering", "0") && !LibVarValue("forcereachability", "0"))
		return;
	AAS_SetViewPortalsAsClusterPortals();
	AAS_CountForcedClusterPortals();
	AAS_RemoveClusterAreas();
	int possible = 0;
	for (int i = 1; i < aasworld.numareas; i++)
		possible += AAS_CheckAreaForPossiblePortals(i);
	botimport.Print(PRT_MESSAGE, "\r%6d possible portal areas\n", possible);
	AAS_CreateViewPortals();
	// The old tables are replaced by ones of full size, because the search appends to them without
	// growing them.
	FreeMemory(aasworld.portals);
	FreeMemory(aasworld.portalindex);
	FreeMemory(aasworld.clusters);
	aasworld.portals = (aas_portal_t *)GetClearedMemory(AAS_MAX_PORTALS * sizeof(aas_portal_t));
	aasworld.portalindex = (aas_portalindex_t *)GetClearedMemory(AAS_MAX_PORTALINDEXSIZE * sizeof(aas_portalindex_t));
	aasworld.clusters = (aas_cluster_t *)GetClearedMemory(AAS_MAX_CLUSTERS * sizeof(aas_cluster_t));
	floodareas = (int *)GetMemory((unsigned int)aasworld.numareas * sizeof(int));
	floodnext = (int *)GetMemory((unsigned int)aasworld.numareas * sizeof(int));
	bool done = aasworld.portals && aasworld.portalindex && aasworld.clusters && floodareas && floodnext;
	if (!done) {
		AAS_Error("AAS_InitClustering: no memory for the cluster tables\n");
	} else {
		botimport.Print(PRT_MESSAGE, "\r%6d removed portal areas", 0);
		// Each attempt starts over with empty tables, slot 0 kept free. Portal records must exist
		// before the floods look them up, and the sides are tested only when every flood
		// succeeded. No bit is set inside the loop and each retry has lost at least one, so it
		// ends.
		for (int attempt = 0;; attempt++) {
			botimport.Print(PRT_MESSAGE, "\r%6d", attempt);
			aasworld.numportals = 1;
			aasworld.portalindexsize = 0;
			aasworld.numclusters = 1;
			const int portalareas = AAS_CountClusterPortalAreas();
			AAS_CreatePortals();
			if (AAS_FindClusters() && AAS_TestPortals())
				break;
			// A failed attempt that took no portal bit would repeat itself for ever.
			if (AAS_CountClusterPortalAreas() == portalareas) {
				botimport.Print(PRT_MESSAGE, "\n");
				AAS_Error("AAS_InitClustering: the cluster search cannot progress, no routing\n");
				done = false;
				break;
			}
		}
	}
	FreeMemory(floodareas);
	FreeMemory(floodnext);
	floodareas = floodnext = nullptr;
	if (!done) {
		// No clusters: route queries find no route, and a written file has none to trust.
		AAS_RemoveClusterAreas();
		aasworld.numportals = aasworld.portalindexsize = aasworld.numclusters = 0;
		// One missing table replaces all three with single zeroed records, so that slot 0 can
		// still be looked up.
		if (!aasworld.portals || !aasworld.portalindex || !aasworld.clusters) {
			FreeMemory(aasworld.portals);
			FreeMemory(aasworld.portalindex);
			FreeMemory(aasworld.clusters);
			aasworld.portals = (aas_portal_t *)GetClearedMemory(sizeof(aas_portal_t));
			aasworld.portalindex = (aas_portalindex_t *)GetClearedMemory(sizeof(aas_portalindex_t));
			aasworld.clusters = (aas_cluster_t *)GetClearedMemory(sizeof(aas_cluster_t));
		}
		return;
	}
	botimport.Print(PRT_MESSAGE, "\n");
	// Reached only after a successful search; the failure path returns before it.
	aasworld.savefile = 1;
	for (int i = 1; i < aasworld.numportals; i++)
		Log_Write("portal %d: area %d\r\n", i, aasworld.portals[i].areanum);
	botimport.Print(PRT_MESSAGE, "%6d portals created\n", aasworld.numportals);
	botimport.Print(PRT_MESSAGE, "%6d clusters created\n", aasworld.numclusters);
	int total = 0;
	long long squares = 0;
	for (int i = 1; i < aasworld.numclusters; i++) {
		const int n = aasworld.clusters[i].numreachabilityareas;
		botimport.Print(PRT_MESSAGE, "cluster %d has %d reachability areas\n", i, n);
		total += n;
		squares += (long long)n * n;
	}
	botimport.Print(PRT_MESSAGE, "%6i total reachability areas\n", total);
	// Example: clusters of 10 and 20 reachability areas with 2 portals give 3 * (500 + 30 * 2) =
	// 1680, while the same 30 areas in one cluster without portals give 2700. The squares are
	// summed in 64 bits because they can outgrow an int.
	botimport.Print(PRT_MESSAGE, "%6i AAS memory/CPU usage (the lower the better)\n",
	                (int)(3 * (squares + (long long)total * (aasworld.numportals - 1))));
}
