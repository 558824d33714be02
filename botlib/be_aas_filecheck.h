// be_aas_filecheck.h: the check of a navigation file's records once its lumps are read,
// before the world counts as loaded. Navigation files come from downloaded archives, and
// the navigation code follows their numbers without looking again.
#pragma once

// True when every number that the navigation code follows indexes its lump: plane numbers
// (with their pair partner), vertexes of edges, edge and face index entries and ranges, the
// areas of faces, portals and reachabilities, the areas' face ranges, the settings'
// reachability ranges, clusters and cluster area numbers, node planes and children, the
// portal index and the clusters' portal runs; the settings lump is as long as the areas
// lump, there is a root node (node 1) when there are areas, and the tree from the root
// reaches no node twice. Otherwise prints the first fault (naming the lump) through
// AAS_Error and gives false.
bool AAS_CheckAASData(const char *filename);
