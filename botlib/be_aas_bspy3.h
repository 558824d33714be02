// be_aas_bspy3.h: the game world as the navigation and movement code see it: thin wrappers
// of the import table's traces, contents, visibility and inline-model bounds, the few
// world functions that have nothing to do here, and the map's entity text parsed into
// entities with key/value pairs.
#pragma once

#include "botlib/be_aas_def.h"

constexpr int MAX_BSPENTITIES = 2048;  // entity slots; slot 0 is never used

// The map's content bits the movement tests and the reachability builders ask the world for.
constexpr int MAPCONTENTS_SOLID = 0x1;
constexpr int MAPCONTENTS_LAVA = 0x8;
constexpr int MAPCONTENTS_SLIME = 0x10;
constexpr int MAPCONTENTS_WATER = 0x20;

struct bsp_epair_t {
	char *key;
	char *value;
	bsp_epair_t *next;
};

struct bsp_entity_t {
	bsp_epair_t *epairs;  // the reverse order of the text: the last pair first
};

struct bsp_world_t {
	int loaded;
	int entdatasize;  // bytes of the entity text with its terminator
	char *dentdata;   // the library's copy of the text
	int numentities;  // slots in use: parsed entities + 1
	bsp_entity_t entities[MAX_BSPENTITIES];
};

extern bsp_world_t bspworld;

// ---- World services ----
// Sweeps the box through the world and every entity but passent.
bsp_trace_t AAS_Trace(vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int passent, int contentmask);
// Sweeps the box against one entity; when that hits nearer than *trace, the whole result
// replaces *trace and the answer is 1, else *trace is untouched and the answer 0.
int AAS_EntityCollision(int entnum, vec3_t start, vec3_t boxmins, vec3_t boxmaxs, vec3_t end, int contentmask,
                        bsp_trace_t *trace);
int AAS_PointContents(vec3_t point);  // export slot 9
int AAS_inPVS(vec3_t p1, vec3_t p2);
void AAS_BSPModelMinsMaxsOrigin(int modelnum, vec3_t angles, vec3_t mins, vec3_t maxs, vec3_t origin);
// Fixed answers: the library keeps no hearing sets, leaf links, entity boxes or light.
int AAS_inPHS(vec3_t p1, vec3_t p2);  // 1
void AAS_UnlinkFromBSPLeaves(bsp_link_t *leaves);
bsp_link_t *AAS_BSPLinkEntity(vec3_t absmins, vec3_t absmaxs, int entnum, int modelnum);  // none
int AAS_BoxEntities(vec3_t absmins, vec3_t absmaxs, int *list, int maxcount);            // 0
int AAS_BSPTraceLight(vec3_t start, vec3_t end);                                           // 0

// ---- The entity text ----
// Takes the map's entity text from the import, keeps a copy and parses it; 0.
int AAS_LoadBSPFile(void);
// Releases the pairs and the text and clears bspworld.
void AAS_DumpBSPData(void);
// Releases every entity's pairs; no entities remain.
void AAS_FreeBSPEntities(void);
int AAS_BSPEntityInRange(int ent);  // prints "bsp entity out of range" when not
// Export slots 10 to 14: the next entity (0 at the end; 0 starts the walk), and a key's
// value as text (cut to size - 1 characters), vector, float or integer. Each clears its
// output first and answers 0 for an absent key or an entity out of range.
int AAS_NextBSPEntity(int ent);
int AAS_ValueForBSPEpairKey(int ent, const char *key, char *value, int size);
int AAS_VectorForBSPEpairKey(int ent, const char *key, vec3_t v);
int AAS_FloatForBSPEpairKey(int ent, const char *key, float *value);
int AAS_IntForBSPEpairKey(int ent, const char *key, int *value);
