// be_aas_filecheck.cpp: the record checks of a navigation file (see be_aas_filecheck.h).
// Each lump is checked once against the counts of the lumps it indexes, in an order where
// a lump is checked before another check reads through it (the clusters before the
// settings and portals that index into a cluster's areas). Ranges are summed in 64 bits.
// The node tree is walked from the root with an explicit stack and one mark per node, so
// a deep or cyclic tree costs no recursion and ends.
#include "botlib/be_aas_filecheck.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "botlib/be_aas_file.h"
#include "botlib/be_aas_main.h"
#include "botlib/l_memory.h"

namespace {

const char *g_filename;

bool AAS_Bad(int lump, const char *fmt, ...) LF_PRINTF(2, 3);
bool AAS_Bad(int lump, const char *fmt, ...) {
	char detail[512];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(detail, sizeof(detail), fmt, ap);
	va_end(ap);
	AAS_Error("aas file %s: %s lump: %s\n", g_filename, AAS_LumpName(lump), detail);
	return false;
}

// A plane number whose pair partner (the number with its lowest bit flipped) exists too.
bool AAS_PlanePair(int planenum) {
	return planenum >= 0 && (planenum | 1) < aasworld.numplanes;
}

bool AAS_InRange(int value, int count) {
	return value >= 0 && value < count;
}

// A signed index entry: its magnitude below count (INT_MIN has none).
bool AAS_SignedInRange(int value, int count) {
	return value != INT_MIN && (value < 0 ? -value : value) < count;
}

// first .. first + num - 1 inside a list of size entries.
bool AAS_RangeIn(int first, int num, int size) {
	return first >= 0 && num >= 0 && (long long)first + num <= size;
}

bool AAS_CheckEdges(void) {
	for (int i = 0; i < aasworld.numedges; i++)
		for (int v : aasworld.edges[i].v)
			if (!AAS_InRange(v, aasworld.numvertexes))
				return AAS_Bad(AASLUMP_EDGES, "edge %d: vertex %d of %d", i, v, aasworld.numvertexes);
	for (int i = 0; i < aasworld.edgeindexsize; i++)
		if (!AAS_SignedInRange(aasworld.edgeindex[i], aasworld.numedges))
			return AAS_Bad(AASLUMP_EDGEINDEX, "entry %d: edge %d of %d", i, aasworld.edgeindex[i], aasworld.numedges);
	return true;
}

bool AAS_CheckFaces(void) {
	for (int i = 0; i < aasworld.numfaces; i++) {
		const aas_face_t &f = aasworld.faces[i];
		if (!AAS_PlanePair(f.planenum))
			return AAS_Bad(AASLUMP_FACES, "face %d: plane %d of %d", i, f.planenum, aasworld.numplanes);
		if (!AAS_RangeIn(f.firstedge, f.numedges, aasworld.edgeindexsize))
			return AAS_Bad(AASLUMP_FACES, "face %d: %d edges from entry %d of %d", i, f.numedges, f.firstedge,
			               aasworld.edgeindexsize);
		if (!AAS_InRange(f.frontarea, aasworld.numareas) || !AAS_InRange(f.backarea, aasworld.numareas))
			return AAS_Bad(AASLUMP_FACES, "face %d: areas %d and %d of %d", i, f.frontarea, f.backarea,
			               aasworld.numareas);
	}
	for (int i = 0; i < aasworld.faceindexsize; i++)
		if (!AAS_SignedInRange(aasworld.faceindex[i], aasworld.numfaces))
			return AAS_Bad(AASLUMP_FACEINDEX, "entry %d: face %d of %d", i, aasworld.faceindex[i], aasworld.numfaces);
	for (int i = 0; i < aasworld.numareas; i++) {
		const aas_area_t &a = aasworld.areas[i];
		if (!AAS_RangeIn(a.firstface, a.numfaces, aasworld.faceindexsize))
			return AAS_Bad(AASLUMP_AREAS, "area %d: %d faces from entry %d of %d", i, a.numfaces, a.firstface,
			               aasworld.faceindexsize);
	}
	return true;
}

// The clusters' own ranges, and their area counts: routing sizes its tables by them, so
// their sum may not pass what the areas and portals can fill (each area in one cluster, a
// portal area in two).
bool AAS_CheckClusters(void) {
	long long areas = 0;
	for (int i = 0; i < aasworld.numclusters; i++) {
		const aas_cluster_t &c = aasworld.clusters[i];
		if (c.numareas < 0 || c.numreachabilityareas < 0 || c.numreachabilityareas > c.numareas)
			return AAS_Bad(AASLUMP_CLUSTERS, "cluster %d: %d reachability areas of %d areas", i,
			               c.numreachabilityareas, c.numareas);
		if (!AAS_RangeIn(c.firstportal, c.numportals, aasworld.portalindexsize))
			return AAS_Bad(AASLUMP_CLUSTERS, "cluster %d: %d portals from entry %d of %d", i, c.numportals,
			               c.firstportal, aasworld.portalindexsize);
		areas += c.numareas;
	}
	if (areas > (long long)aasworld.numareas + aasworld.numportals)
		return AAS_Bad(AASLUMP_CLUSTERS, "%lld cluster areas for %d areas and %d portals", areas, aasworld.numareas,
		               aasworld.numportals);
	for (int i = 0; i < aasworld.portalindexsize; i++)
		if (!AAS_InRange(aasworld.portalindex[i], aasworld.numportals))
			return AAS_Bad(AASLUMP_PORTALINDEX, "entry %d: portal %d of %d", i, aasworld.portalindex[i],
			               aasworld.numportals);
	return true;
}

// A cluster area number inside the cluster it belongs to (cluster 0, none, asks nothing).
bool AAS_ClusterAreaNum(int cluster, int clusterareanum) {
	return cluster <= 0 || AAS_InRange(clusterareanum, aasworld.clusters[cluster].numareas);
}

bool AAS_CheckPortals(void) {
	for (int i = 0; i < aasworld.numportals; i++) {
		const aas_portal_t &p = aasworld.portals[i];
		if (!AAS_InRange(p.areanum, aasworld.numareas))
			return AAS_Bad(AASLUMP_PORTALS, "portal %d: area %d of %d", i, p.areanum, aasworld.numareas);
		if (!AAS_InRange(p.frontcluster, aasworld.numclusters) || !AAS_InRange(p.backcluster, aasworld.numclusters))
			return AAS_Bad(AASLUMP_PORTALS, "portal %d: clusters %d and %d of %d", i, p.frontcluster, p.backcluster,
			               aasworld.numclusters);
		if (!AAS_ClusterAreaNum(p.frontcluster, p.clusterareanum[0]) ||
		    !AAS_ClusterAreaNum(p.backcluster, p.clusterareanum[1]))
			return AAS_Bad(AASLUMP_PORTALS, "portal %d: cluster areas %d and %d outside its clusters", i,
			               p.clusterareanum[0], p.clusterareanum[1]);
	}
	return true;
}

bool AAS_CheckAreaSettings(void) {
	if (aasworld.numareasettings != aasworld.numareas)
		return AAS_Bad(AASLUMP_AREASETTINGS, "%d records for %d areas", aasworld.numareasettings, aasworld.numareas);
	for (int i = 0; i < aasworld.numareasettings; i++) {
		const aas_areasettings_t &s = aasworld.areasettings[i];
		if (!AAS_RangeIn(s.firstreachablearea, s.numreachableareas, aasworld.reachabilitysize))
			return AAS_Bad(AASLUMP_AREASETTINGS, "area %d: %d reachabilities from %d of %d", i, s.numreachableareas,
			               s.firstreachablearea, aasworld.reachabilitysize);
		// A positive cluster is a cluster's number, a negative one minus a portal's.
		const bool cluster = s.cluster > 0 ? s.cluster < aasworld.numclusters
		                                   : s.cluster == 0 || AAS_SignedInRange(s.cluster, aasworld.numportals);
		if (!cluster)
			return AAS_Bad(AASLUMP_AREASETTINGS, "area %d: cluster %d for %d clusters and %d portals", i, s.cluster,
			               aasworld.numclusters, aasworld.numportals);
		if (!AAS_ClusterAreaNum(s.cluster, s.clusterareanum))
			return AAS_Bad(AASLUMP_AREASETTINGS, "area %d: cluster area %d outside cluster %d", i, s.clusterareanum,
			               s.cluster);
	}
	for (int i = 0; i < aasworld.reachabilitysize; i++)
		if (!AAS_InRange(aasworld.reachability[i].areanum, aasworld.numareas))
			return AAS_Bad(AASLUMP_REACHABILITY, "reachability %d: area %d of %d", i, aasworld.reachability[i].areanum,
			               aasworld.numareas);
	return true;
}

bool AAS_CheckNodes(void) {
	for (int i = 0; i < aasworld.numnodes; i++) {
		const aas_node_t &n = aasworld.nodes[i];
		if (!AAS_PlanePair(n.planenum))
			return AAS_Bad(AASLUMP_NODES, "node %d: plane %d of %d", i, n.planenum, aasworld.numplanes);
		for (int child : n.children)
			if (child > 0 ? child >= aasworld.numnodes : child < 0 && !AAS_SignedInRange(child, aasworld.numareas))
				return AAS_Bad(AASLUMP_NODES, "node %d: child %d for %d nodes and %d areas", i, child,
				               aasworld.numnodes, aasworld.numareas);
	}
	if (aasworld.numareas > 0 && aasworld.numnodes < 2)
		return AAS_Bad(AASLUMP_NODES, "no root node for %d areas", aasworld.numareas);
	if (aasworld.numnodes < 2)
		return true;
	// Each node is pushed once, when it is first reached, so the stack never holds more
	// than the node count.
	const unsigned int n = (unsigned int)aasworld.numnodes;
	byte *reached = (byte *)GetClearedMemory(n);
	int *stack = (int *)GetMemory(n * (unsigned int)sizeof(int));
	bool good = reached && stack;
	if (!good)
		AAS_Bad(AASLUMP_NODES, "no memory to walk %d nodes", aasworld.numnodes);
	int top = 0;
	if (good) {
		stack[top++] = 1;
		reached[1] = 1;
	}
	while (good && top > 0) {
		const aas_node_t &node = aasworld.nodes[stack[--top]];
		for (int child : node.children) {
			if (child <= 0)
				continue;
			if (reached[child]) {
				good = AAS_Bad(AASLUMP_NODES, "node %d is reached twice from the root", child);
				break;
			}
			reached[child] = 1;
			stack[top++] = child;
		}
	}
	FreeMemory(reached);
	FreeMemory(stack);
	return good;
}

}  // namespace

bool AAS_CheckAASData(const char *filename) {
	g_filename = filename;
	return AAS_CheckEdges() && AAS_CheckFaces() && AAS_CheckClusters() && AAS_CheckPortals() &&
	       AAS_CheckAreaSettings() && AAS_CheckNodes();
}
