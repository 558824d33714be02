// be_aas_entity.cpp: the entity table of the navigation world. An update stores the game's
// state and relinks the entity only when something that decides its areas changed, so an
// entity standing still costs no tree walk; the start of each frame unlinks the entities the
// game did not update during the frame before. Every number a caller passes is checked
// against the table the world actually holds (it is empty when set-up could not allocate
// it).
#include "botlib/be_aas_entity.h"

#include <cmath>
#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"

namespace {

// These numbers are compared with the entity numbers, types and solid values the game passes in,
// so they must agree with the game's own.
constexpr int ENTITYNUM_WORLD = 1022;
constexpr int ET_MOVER = 4;
constexpr int SOLID_BBOX = 2;
constexpr int SOLID_BSP = 3;

// An empty table has maxentities 0, so every number fails here and the entities pointer is not
// read.
bool AAS_EntityInRange(int entnum) {
	return entnum >= 0 && entnum < aasworld.maxentities;
}

// The range check of the single-field queries: a type 4 message naming the function.
bool AAS_CheckEntity(const char *function, int entnum) {
	if (AAS_EntityInRange(entnum))
		return true;
	botimport.Print(PRT_FATAL, "%s: entnum %d out of range\n", function, entnum);
	return false;
}

// Drops both link lists and clears their heads, so that a later unlink or relink does not start
// from links already given up.
void AAS_UnlinkEntity(aas_entity_t *ent) {
	AAS_UnlinkFromAreas(ent->areas);
	ent->areas = nullptr;
	AAS_UnlinkFromBSPLeaves(ent->leaves);
	ent->leaves = nullptr;
}

}  // namespace

// Stores the state field by field, noting on the way whether the angles, box or origin differ from
// the stored ones; only then are the area links rebuilt at the end.
int AAS_UpdateEntity(int entnum, bot_entitystate_t *state) {
	if (!aasworld.loaded) {
		botimport.Print(PRT_MESSAGE, "AAS_UpdateEntity: not loaded\n");
		return BLERR_NOAASFILE;
	}
	// The library's limit and the table can differ when set-up could not allocate the table.
	if (!AAS_EntityInRange(entnum)) {
		botimport.Print(PRT_ERROR, "AAS_UpdateEntity: entnum %d out of range\n", entnum);
		return BLERR_INVALIDENTITYNUMBER;
	}
	aas_entity_t *ent = &aasworld.entities[entnum];
	// A null state only drops the links: the stored info and its valid flag stay as they were.
	if (!state) {
		AAS_UnlinkEntity(ent);
		return BLERR_NOERROR;
	}
	aas_entityinfo_t *info = &ent->i;
	// Must come before ltime is overwritten below: with a last update at 10.0 and the time now
	// 10.1, update_time becomes 0.1.
	info->update_time = AAS_Time() - info->ltime;
	info->type = state->type;
	info->flags = state->flags;
	info->ltime = AAS_Time();
	// The stored origin is still the previous update's here; the new one replaces it further down,
	// after the comparison that needs the old value.
	VectorCopy(info->origin, info->lastvisorigin);
	VectorCopy(state->old_origin, info->old_origin);
	info->solid = state->solid;
	info->groundent = state->groundent;
	info->modelindex = state->modelindex;
	info->modelindex2 = state->modelindex2;
	info->frame = state->frame;
	info->event = state->event;
	info->eventParm = state->eventParm;
	info->powerups = state->powerups;
	info->weapon = state->weapon;
	info->legsAnim = state->legsAnim;
	info->torsoAnim = state->torsoAnim;
	info->number = entnum;
	info->valid = 1;
	// The first frame after set-up links everything.
	bool relink = aasworld.numframes == 1;
	// A brush model's box comes from its model and angles, so turning it forces a relink. Any
	// other solid value than the two handled here leaves the stored box and angles alone, and only
	// a move relinks it.
	if (info->solid == SOLID_BSP) {
		if (!VectorCompare(state->angles, info->angles)) {
			VectorCopy(state->angles, info->angles);
			relink = true;
		}
		AAS_BSPModelMinsMaxsOrigin(info->modelindex, info->angles, info->mins, info->maxs, nullptr);
	} else if (info->solid == SOLID_BBOX) {
		if (!VectorCompare(state->mins, info->mins) || !VectorCompare(state->maxs, info->maxs)) {
			VectorCopy(state->mins, info->mins);
			VectorCopy(state->maxs, info->maxs);
			relink = true;
		}
		// Angles are kept for the queries but do not force a relink, since this box is used as
		// given, whatever the angles.
		VectorCopy(state->angles, info->angles);
	}
	if (!VectorCompare(state->origin, info->origin)) {
		VectorCopy(state->origin, info->origin);
		relink = true;
	}
	// The world entity has its state stored like the others but is never linked into areas.
	if (!relink || entnum == ENTITYNUM_WORLD)
		return BLERR_NOERROR;
	// The stored box is relative to the origin, the link needs world coordinates: mins -15 at
	// origin 100 gives 85.
	vec3_t absmins, absmaxs;
	VectorAdd(info->mins, info->origin, absmins);
	VectorAdd(info->maxs, info->origin, absmaxs);
	// The old links go first, because the assignment below overwrites the only head this entity
	// keeps of their list.
	AAS_UnlinkFromAreas(ent->areas);
	ent->areas = AAS_LinkEntityClientBBox(absmins, absmaxs, entnum, PRESENCE_NORMAL);
	AAS_UnlinkFromBSPLeaves(ent->leaves);
	ent->leaves = nullptr;
	return BLERR_NOERROR;
}

// Clears the marks that AAS_UpdateEntity sets again, leaving state and links in place.
// AAS_UnlinkInvalidEntities has to run before this in a frame; after it, every entity would count
// as not updated.
void AAS_InvalidateEntities(void) {
	for (int i = 0; i < aasworld.maxentities; i++) {
		aasworld.entities[i].i.valid = 0;
		aasworld.entities[i].i.number = i;
	}
}

void AAS_UnlinkInvalidEntities(void) {
	for (int i = 0; i < aasworld.maxentities; i++)
		if (!aasworld.entities[i].i.valid)
			AAS_UnlinkEntity(&aasworld.entities[i]);
}

// Forgets the links without taking them out of the areas' lists, so it fits only when those lists
// and the link records are themselves being discarded or rebuilt. For live links use
// AAS_UnlinkEntity.
void AAS_ResetEntityLinks(void) {
	for (int i = 0; i < aasworld.maxentities; i++) {
		aasworld.entities[i].areas = nullptr;
		aasworld.entities[i].leaves = nullptr;
	}
}

// Each failure with a non-null info hands back a zeroed record, so the caller reads valid as 0 and
// not leftover data.
void AAS_EntityInfo(int entnum, aas_entityinfo_t *info) {
	if (!info)
		return;
	if (!aasworld.initialized) {
		botimport.Print(PRT_FATAL, "AAS_EntityInfo: aasworld not initialized\n");
		memset(info, 0, sizeof(*info));
		return;
	}
	if (!AAS_CheckEntity("AAS_EntityInfo", entnum)) {
		memset(info, 0, sizeof(*info));
		return;
	}
	memcpy(info, &aasworld.entities[entnum].i, sizeof(*info));
}

int AAS_NextEntity(int entnum) {
	if (!aasworld.loaded)
		return 0;
	// Any negative start begins the scan at entity 0; a start of 5 looks at 6 first.
	if (entnum < 0)
		entnum = -1;
	for (int i = entnum + 1; i < aasworld.maxentities; i++)
		if (aasworld.entities[i].i.valid)
			return i;
	return 0;
}

// The lowest-numbered mover with the model wins; origin is left untouched when the result is 0.
int AAS_OriginOfMoverWithModelNum(int modelnum, vec3_t origin) {
	for (int i = 0; i < aasworld.maxentities; i++) {
		const aas_entityinfo_t *info = &aasworld.entities[i].i;
		if (info->type == ET_MOVER && info->modelindex == modelnum) {
			VectorCopy(info->origin, origin);
			return 1;
		}
	}
	return 0;
}

// Works from the links of the last relink, and refuses a bad number without a message.
int AAS_BestReachableEntityArea(int entnum) {
	if (!AAS_EntityInRange(entnum))
		return 0;
	return AAS_BestReachableLinkArea(aasworld.entities[entnum].areas);
}

int AAS_NearestEntity(vec3_t origin, int modelindex) {
	int best = 0;
	float bestdist = 0;
	// Needed because bestdist starts at 0, which no distance could beat, and because 0 is also a
	// possible entity number.
	bool found = false;
	for (int i = 0; i < aasworld.maxentities; i++) {
		const aas_entityinfo_t *info = &aasworld.entities[i].i;
		if (info->modelindex != modelindex)
			continue;
		vec3_t dir;
		VectorSubtract(info->origin, origin, dir);
		// Only the horizontal offset is limited, on each axis separately, while height still
		// counts in the distance: an offset of (30, 30, 100) qualifies at about 108.6, (40, 0, 0)
		// does not.
		if (fabsf(dir[0]) >= 40 || fabsf(dir[1]) >= 40)
			continue;
		const float dist = VectorLength(dir);
		// Strictly nearer: a tie keeps the lower number.
		if (!found || dist < bestdist) {
			best = i;
			bestdist = dist;
			found = true;
		}
	}
	return best;
}

// A bad number yields the zero vector, whereas AAS_EntitySize leaves its outputs as they were.
void AAS_EntityOrigin(int entnum, vec3_t origin) {
	if (!AAS_CheckEntity("AAS_EntityOrigin", entnum)) {
		VectorClear(origin);
		return;
	}
	VectorCopy(aasworld.entities[entnum].i.origin, origin);
}

int AAS_EntityModelindex(int entnum) {
	if (!AAS_CheckEntity("AAS_EntityModelindex", entnum))
		return 0;
	return aasworld.entities[entnum].i.modelindex;
}

int AAS_EntityType(int entnum) {
	if (!aasworld.initialized || !AAS_CheckEntity("AAS_EntityType", entnum))
		return 0;
	return aasworld.entities[entnum].i.type;
}

int AAS_EntityModelNum(int entnum) {
	if (!aasworld.initialized || !AAS_CheckEntity("AAS_EntityModelNum", entnum))
		return 0;
	return aasworld.entities[entnum].i.modelindex;
}

// The caller should set mins and maxs beforehand, as nothing is written when the world is not
// initialized or the number is bad.
void AAS_EntitySize(int entnum, vec3_t mins, vec3_t maxs) {
	if (!aasworld.initialized || !AAS_CheckEntity("AAS_EntitySize", entnum))
		return;
	VectorCopy(aasworld.entities[entnum].i.mins, mins);
	VectorCopy(aasworld.entities[entnum].i.maxs, maxs);
}

void AAS_EntityBSPData(int entnum, bsp_entdata_t *entdata) {
	// Cleared before the check, so a bad number leaves an all-zero record.
	memset(entdata, 0, sizeof(*entdata));
	if (!AAS_CheckEntity("AAS_EntityBSPData", entnum))
		return;
	const aas_entityinfo_t *info = &aasworld.entities[entnum].i;
	VectorCopy(info->origin, entdata->origin);
	VectorCopy(info->angles, entdata->angles);
	VectorAdd(info->origin, info->mins, entdata->absmins);
	VectorAdd(info->origin, info->maxs, entdata->absmaxs);
	entdata->solid = info->solid;
	// Model numbers here are one below the model index: index 1 gives 0, and an entity without a
	// model (index 0) gives -1.
	entdata->modelnum = info->modelindex - 1;
}
