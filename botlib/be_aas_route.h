// be_aas_route.h: routing over the navigation world. So far its set-up's first step, the
// travel flag of each travel type, which the movement and goal code ask for as well.
#pragma once

// Routing set-up at the end of the world's completion; for now it fills the travel flag
// table (the remaining tables arrive with route finding).
void AAS_InitRouting(void);
// Fills the world's travel-flag-for-type table.
void AAS_InitTravelFlagFromType(void);
// The travel flags of a reachability's travel type field: the flag of its type (bits 0-23;
// 32 or more gives TFL_INVALID), with TFL_NOTTEAM1 and TFL_NOTTEAM2 for bits 24 and 25.
// Reads the table, so it answers once AAS_InitTravelFlagFromType has run.
int AAS_TravelFlagForType(int traveltype);
