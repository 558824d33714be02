// be_aas_routealt.h: alternative route goals: representative areas of the groups of areas
// that lie roughly between a start and a goal.
#pragma once

#include "botlib/botlib.h"

// Export slot 19: at most maxaltroutegoals goals (type bits: 1 any area, 2 cluster portals,
// 4 view portals may serve); their count.
int AAS_AlternativeRouteGoals(vec3_t start, int startareanum, vec3_t goal, int goalareanum, int travelflags,
                              aas_altroutegoal_t *altroutegoals, int maxaltroutegoals, int type);
// Makes the work tables for the loaded map's areas (at every map load); releases them.
void AAS_InitAlternativeRouting(void);
void AAS_ShutdownAlternativeRouting(void);
