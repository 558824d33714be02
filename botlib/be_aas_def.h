// be_aas_def.h: the navigation world, the bot library's single record of the current map's
// navigation data. This holds the life-cycle part of the record; the lumps, links and
// routing tables join it with the navigation code that reads and builds them.
#pragma once

#include "botlib/botlib.h"

struct aas_link_t;  // an entity's link into one area

// The library's copy of one game entity.
struct aas_entity_t {
	aas_entityinfo_t i;
	aas_link_t *areas;  // the areas the entity's box touches, none when unlinked
	void *leaves;       // always none
};

struct aasworld_t {
	int loaded;       // a navigation file is loaded
	int initialized;  // reachabilities, clusters and routing are complete
	int savefile;     // data were computed after loading: write the file back
	int bspchecksum;
	float time;     // seconds, as passed to the last start of frame
	int numframes;  // start-of-frame calls since set-up
	char filename[64];
	char mapname[64];
	int reachabilityareas;  // the next area of the reachability computation
	int maxentities;
	aas_entity_t *entities;
};

extern aasworld_t aasworld;
