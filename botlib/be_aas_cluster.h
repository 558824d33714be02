// be_aas_cluster.h: the division of the navigation world into clusters joined by portal
// areas, computed once the reachabilities exist and written into the navigation file.
#pragma once

constexpr int AAS_MAX_PORTALS = 65536;
constexpr int AAS_MAX_PORTALINDEXSIZE = 65536;
constexpr int AAS_MAX_CLUSTERS = 65536;
constexpr int MAX_PORTALAREAS = 1024;  // areas of one portal candidate group

// Computes clusters and portals, unless the loaded file has them and neither
// forceclustering nor forcereachability asks for new ones. When the search cannot make
// progress it reports the failure and leaves the world without clusters (no routes).
void AAS_InitClustering(void);
// The portal test of one area: marks the area's candidate group as cluster and route portals
// when it is a doorway between two connected sides; the number of areas marked.
int AAS_CheckAreaForPossiblePortals(int areanum);
// The cluster area number of an area in a cluster: its own for a cluster area, the front
// or back slot of its portal for a portal area.
int AAS_ClusterAreaNum(int cluster, int areanum);
// Test seam: a smaller cluster table limit (0 or out of range restores 65536).
void AAS_SetMaxClusters(int count);
