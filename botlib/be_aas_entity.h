// be_aas_entity.h: the library's copy of the game's entities: the per-frame update from the
// state the game module passes in, the relinking of an entity into the areas its box
// touches when it moved or changed, the unlinking of entities the game stopped sending, and
// the questions the goal and movement code and the game module ask about entities.
#pragma once

#include "botlib/be_aas_def.h"

// What the bot world keeps of an entity for the collision questions of the movement code.
struct bsp_entdata_t {
	vec3_t origin;
	vec3_t angles;
	vec3_t absmins;
	vec3_t absmaxs;
	int solid;
	int modelnum;  // model index - 1
};

// Stores the state and relinks the entity when it is the first frame after set-up, a
// rotating model turned, a box changed or the origin moved (never entity 1022, the world).
// A null state unlinks it. BLERR_NOAASFILE without a file, BLERR_INVALIDENTITYNUMBER for a
// number outside the entity table, else BLERR_NOERROR.
int AAS_UpdateEntity(int entnum, bot_entitystate_t *state);
// Clears every entity's valid flag (the updates of the frame set it again).
void AAS_InvalidateEntities(void);
// Unlinks every entity that no update marked valid since the last invalidation.
void AAS_UnlinkInvalidEntities(void);
// Forgets every entity's links without returning them (the heap is rebuilt for a new map).
void AAS_ResetEntityLinks(void);

// Export slot 0: a copy of the entity's record; zeroed (with a type 4 message) before the
// world is initialised or for a number out of range.
void AAS_EntityInfo(int entnum, aas_entityinfo_t *info);
// The next valid entity above entnum, 0 when none.
int AAS_NextEntity(int entnum);
int AAS_OriginOfMoverWithModelNum(int modelnum, vec3_t origin);  // 1 when found
int AAS_BestReachableEntityArea(int entnum);
// The entity with the model index nearest the point, within 40 units in x and y; 0 if none.
int AAS_NearestEntity(vec3_t origin, int modelindex);
// Single fields; each reports a number out of range with a type 4 message.
void AAS_EntityOrigin(int entnum, vec3_t origin);
int AAS_EntityModelindex(int entnum);
int AAS_EntityType(int entnum);
int AAS_EntityModelNum(int entnum);
void AAS_EntitySize(int entnum, vec3_t mins, vec3_t maxs);
// The entity's placement; zeroed for a number out of range.
void AAS_EntityBSPData(int entnum, bsp_entdata_t *entdata);
