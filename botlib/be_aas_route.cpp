// be_aas_route.cpp: routing over the navigation world. So far the travel flag table: types
// 1 to 6 map to 1 << (type - 1), 7 to 18 to 1 << type, 19 to the bobbing platform's flag;
// every other type (0, 20 and beyond) to TFL_INVALID.
#include "botlib/be_aas_route.h"

#include "botlib/be_aas.h"
#include "botlib/be_aas_def.h"

void AAS_InitTravelFlagFromType(void) {
	for (int i = 0; i < MAX_TRAVELTYPES; i++)
		aasworld.travelflagfortype[i] = TFL_INVALID;
	for (int type = TRAVEL_INVALID; type <= TRAVEL_LADDER; type++)
		aasworld.travelflagfortype[type] = 1 << (type - 1);
	for (int type = TRAVEL_WALKOFFLEDGE; type <= TRAVEL_JUMPPAD; type++)
		aasworld.travelflagfortype[type] = 1 << type;
	aasworld.travelflagfortype[TRAVEL_FUNCBOB] = TFL_FUNCBOB;
}

int AAS_TravelFlagForType(int traveltype) {
	int tfl = 0;
	if (traveltype & TRAVELFLAG_NOTTEAM1)
		tfl |= TFL_NOTTEAM1;
	if (traveltype & TRAVELFLAG_NOTTEAM2)
		tfl |= TFL_NOTTEAM2;
	traveltype &= TRAVELTYPE_MASK;
	if (traveltype < 0 || traveltype >= MAX_TRAVELTYPES)
		return tfl | TFL_INVALID;
	return tfl | aasworld.travelflagfortype[traveltype];
}

void AAS_InitRouting(void) {
	AAS_InitTravelFlagFromType();
}
