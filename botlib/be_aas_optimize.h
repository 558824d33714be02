// be_aas_optimize.h: shrinking the navigation data before the completed file is written
// (library variable aasoptimize): only the ladder faces stay, with their edges and
// vertexes, renumbered, and everything that refers to faces and edges follows.
#pragma once

#include "botlib/be_aas_def.h"

// Replaces the world's vertexes, edges, edge index, faces, face index and areas with their
// ladder-only forms and renumbers the reachabilities' face and edge fields (not those of
// elevators, jump pads and bobbing platforms, which hold other values); prints "AAS data
// optimized.". A file whose lists cannot be rebuilt within their sizes is left as it was.
void AAS_Optimize(void);
