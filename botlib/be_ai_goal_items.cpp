// be_ai_goal_items.cpp: the item configuration, level items, map locations and camp spots.
// The configuration is read once at set-up through the precompiler and the structure
// reader; each map load rebuilds the map locations and camp spots from the entity text and
// the level items from the map's item entities (numbered in the order found, placed on
// the floor and given the area bots go to); during play the game's item entities keep the
// list in step: a map item follows the entity that shows it, an entity of a known model
// nobody knew becomes a new item forgotten 30 s after it was last seen. Every record lives
// in zone memory held from set-up (the configuration) or from one map load to the next
// (the rest), so that neither a hunk cleared under a library that stays set up nor a
// repeated rebuild leaves a dangling or lost block.
#include "botlib/be_ai_goal_items.h"

#include <cstddef>
#include <cstring>

#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_entity.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_ai_goal.h"
#include "botlib/be_ai_goal_def.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"
#include "botlib/l_precomp.h"
#include "botlib/l_struct.h"

namespace {

// Maps the field names of an item block to their places in iteminfo_t for ReadStructure. The
// classname and number have no entry because LoadItemConfig sets them itself; the null name ends
// the table.
fielddef_t iteminfo_fields[] = {
    {"name", offsetof(iteminfo_t, name), FIELD_STRING, 0, 0, 0, nullptr},
    {"model", offsetof(iteminfo_t, model), FIELD_STRING, 0, 0, 0, nullptr},
    {"modelindex", offsetof(iteminfo_t, modelindex), FIELD_INT, 0, 0, 0, nullptr},
    {"type", offsetof(iteminfo_t, type), FIELD_INT, 0, 0, 0, nullptr},
    {"index", offsetof(iteminfo_t, index), FIELD_INT, 0, 0, 0, nullptr},
    {"respawntime", offsetof(iteminfo_t, respawntime), FIELD_FLOAT, 0, 0, 0, nullptr},
    {"mins", offsetof(iteminfo_t, mins), FIELD_FLOAT | FIELD_ARRAY, 3, 0, 0, nullptr},
    {"maxs", offsetof(iteminfo_t, maxs), FIELD_FLOAT | FIELD_ARRAY, 3, 0, 0, nullptr},
    {nullptr, 0, 0, 0, 0, 0, nullptr},
};
structdef_t iteminfo_struct = {sizeof(iteminfo_t), iteminfo_fields};

struct maplocation_t {
	vec3_t origin;
	int areanum;
	char name[128];
	maplocation_t *next;
};

// Camp spots in the list have a non-zero area, since BotInitInfoEntities drops those in solid
// before linking them.
struct campspot_t {
	vec3_t origin;
	int areanum;
	char name[128];
	float range, weight, wait, random;
	campspot_t *next;
};

constexpr int ET_ITEM = 2;  // the game's item entities
constexpr int CONTENTS_WATER = 0x20;
constexpr int DROPPED_TIMEOUT = 30;  // seconds an item that appeared in play is remembered

// One block holds every level item. Unused ones are chained through next, so items go back to the
// free list and only the whole block is ever released.
levelitem_t *levelitemheap, *freelevelitems;
int g_gametype;
// Also the offset for numbers of items that appear in play, which keeps them apart from map items:
// with 40 map items, entity 75 gets number 115.
int numlevelitems;  // the map items
maplocation_t *maplocations;
campspot_t *campspots;

// Takes the head of the free list and clears it, so timeout, entitynum and flags start at 0. The
// caller must either list the item or give it back with FreeLevelItem.
levelitem_t *AllocLevelItem() {
	levelitem_t *li = freelevelitems;
	if (!li) {
		botimport.Print(PRT_FATAL, "out of level items\n");
		return nullptr;
	}
	freelevelitems = li->next;
	memset(li, 0, sizeof(*li));
	return li;
}

// Overwrites next, so a listed item must first go through RemoveLevelItemFromList, and a loop over
// the list must save next beforehand.
void FreeLevelItem(levelitem_t *li) {
	li->next = freelevelitems;
	freelevelitems = li;
}

void AddLevelItemToList(levelitem_t *li) {
	li->prev = nullptr;
	li->next = levelitems;
	if (levelitems)
		levelitems->prev = li;
	levelitems = li;
}

// An item without prev is the head, so levelitems itself has to move on.
void RemoveLevelItemFromList(levelitem_t *li) {
	if (li->prev)
		li->prev->next = li->next;
	else
		levelitems = li->next;
	if (li->next)
		li->next->prev = li->prev;
}

}  // namespace

itemconfig_t *itemconfig;
levelitem_t *levelitems;

// Whether the game type offers items with these flags.
bool GameTypeAllows(int flags) {
	// Just one flag counts for each game type: IFL_NOTSINGLE for 2, IFL_NOTFREE below 2 and
	// IFL_NOTTEAM above 2.
	if (g_gametype == 2)
		return !(flags & IFL_NOTSINGLE);
	if (g_gametype < 2)
		return !(flags & IFL_NOTFREE);
	return !(flags & IFL_NOTTEAM);
}

namespace {

void FreeInfoEntities() {
	while (maplocations) {
		maplocation_t *next = maplocations->next;
		FreeMemory(maplocations);
		maplocations = next;
	}
	while (campspots) {
		campspot_t *next = campspots->next;
		FreeMemory(campspots);
		campspots = next;
	}
}

// Drops the lists of the previous map first, then walks the entity text; entity number 0 both
// starts and ends the walk. Unlike a camp spot, a location is kept even when its area is 0.
void BotInitInfoEntities() {
	FreeInfoEntities();
	int numlocations = 0, numcampspots = 0;
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
		char classname[128];
		if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname)))
			continue;
		if (!strcmp(classname, "target_location")) {
			maplocation_t *ml = (maplocation_t *)GetClearedMemory(sizeof(maplocation_t));
			if (!ml)
				continue;
			AAS_VectorForBSPEpairKey(ent, "origin", ml->origin);
			AAS_ValueForBSPEpairKey(ent, "message", ml->name, sizeof(ml->name));
			ml->areanum = AAS_PointAreaNum(ml->origin);
			ml->next = maplocations;
			maplocations = ml;
			numlocations++;
		} else if (!strcmp(classname, "info_camp")) {
			campspot_t *cs = (campspot_t *)GetClearedMemory(sizeof(campspot_t));
			if (!cs)
				continue;
			AAS_VectorForBSPEpairKey(ent, "origin", cs->origin);
			AAS_ValueForBSPEpairKey(ent, "message", cs->name, sizeof(cs->name));
			AAS_FloatForBSPEpairKey(ent, "range", &cs->range);
			AAS_FloatForBSPEpairKey(ent, "weight", &cs->weight);
			AAS_FloatForBSPEpairKey(ent, "wait", &cs->wait);
			AAS_FloatForBSPEpairKey(ent, "random", &cs->random);
			cs->areanum = AAS_PointAreaNum(cs->origin);
			if (!cs->areanum) {
				botimport.Print(PRT_MESSAGE, "camp spot at %1.1f %1.1f %1.1f in solid\n", cs->origin[0], cs->origin[1],
				                cs->origin[2]);
				// The spot is not linked yet, so its block would be lost if it were not freed
				// here.
				FreeMemory(cs);
				continue;
			}
			cs->next = campspots;
			campspots = cs;
			numcampspots++;
		}
	}
	if (botDeveloper) {
		botimport.Print(PRT_MESSAGE, "%d map locations\n", numlocations);
		botimport.Print(PRT_MESSAGE, "%d camp spots\n", numcampspots);
	}
}

// The goal area and goal origin for an item of the kind at its origin.
void SetGoalArea(levelitem_t *li) {
	// Needs iteminfo and origin set beforehand. The area may come out as 0; the item then stays
	// listed, but ItemWeight gives it no weight.
	const iteminfo_t *ic = &itemconfig->iteminfo[li->iteminfo];
	li->goalareanum = AAS_BestReachableArea(li->origin, (float *)ic->mins, (float *)ic->maxs, li->goalorigin);
}

}  // namespace

void FillItemGoal(const levelitem_t *li, bot_goal_t *goal) {
	const iteminfo_t *ic = &itemconfig->iteminfo[li->iteminfo];
	goal->areanum = li->goalareanum;
	VectorCopy(li->goalorigin, goal->origin);
	goal->entitynum = li->entitynum;
	VectorCopy(ic->mins, goal->mins);
	VectorCopy(ic->maxs, goal->maxs);
	goal->number = li->number;
	// Replaces the flags instead of adding to them, so TakeItemGoal can set GFL_ROAM only after
	// this call. A timeout is non-zero only for items that appeared in play.
	goal->flags = GFL_ITEM | (li->timeout ? GFL_DROPPED : 0);
	goal->iteminfo = li->iteminfo;
}

namespace {

// A goal at a named place: its origin and area, a 16-unit box, nothing else.
void FillPlaceGoal(const vec3_t origin, int areanum, bot_goal_t *goal) {
	// Clearing leaves number, entitynum and flags at 0; without GFL_ITEM,
	// BotItemGoalInVisButNotVisible returns 0 for such a goal.
	memset(goal, 0, sizeof(*goal));
	VectorCopy(origin, goal->origin);
	goal->areanum = areanum;
	VectorSet(goal->mins, -8, -8, -8);
	VectorSet(goal->maxs, 8, 8, 8);
}

// Whether the entity did not move at its latest update.
bool EntityResting(const aas_entityinfo_t &info) {
	// The comparison is exact: a change on a single axis counts as movement, so a falling item is
	// taken up only once it has come to rest.
	return info.origin[0] == info.old_origin[0] && info.origin[1] == info.old_origin[1] &&
	       info.origin[2] == info.old_origin[2];
}

// Reads the whole configuration into one block, or returns null: a single bad definition discards
// everything read before it. The source is freed on every path once it has loaded.
itemconfig_t *LoadItemConfig(const char *filename) {
	int max = BotLibInt(LibVarValue("max_iteminfo", "256"));
	if (max < 0) {
		botimport.Print(PRT_ERROR, "max_iteminfo = %d\n", max);
		max = 256;
		LibVarSet("max_iteminfo", "256");
	}
	char path[64];
	Y_strncpyz(path, filename, sizeof(path));
	PC_SetBaseFolder("botfiles");
	source_t *source = LoadSourceFile(path);
	if (!source) {
		botimport.Print(PRT_ERROR, "counldn't load %s\n", path);
		return nullptr;
	}
	// The count comes from outside: a size the allocator cannot carry is no configuration.
	const unsigned long long bytes = sizeof(itemconfig_t) + (unsigned long long)max * sizeof(iteminfo_t);
	// The product is formed in 64 bits, so a huge count cannot wrap around before it is compared
	// with the 1 GiB limit and narrowed to unsigned.
	itemconfig_t *ic = bytes < 0x40000000ULL ? (itemconfig_t *)GetClearedMemory((unsigned)bytes) : nullptr;
	if (!ic) {
		FreeSource(source);
		return nullptr;
	}
	// The records follow the header in the same block, so one FreeMemory on the configuration
	// releases both.
	ic->iteminfo = (iteminfo_t *)(ic + 1);
	token_t token;
	bool ok = true;
	while (ok && PC_ReadToken(source, &token)) {
		if (strcmp(token.text, "iteminfo")) {
			SourceError(source, "unknown definition %s", token.text);
			ok = false;
		} else if (ic->numiteminfo >= max) {
			SourceError(source, "more than %d item info defined", max);
			ok = false;
		} else {
			iteminfo_t *ii = &ic->iteminfo[ic->numiteminfo];
			memset(ii, 0, sizeof(*ii));
			if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, &token)) {
				ok = false;
			} else {
				StripDoubleQuotes(token.text);
				Y_strncpyz(ii->classname, token.text, sizeof(ii->classname));
				ok = ReadStructure(source, &iteminfo_struct, (char *)ii) != 0;
				// The number equals the record's index. The count rises only after the structure
				// was read completely.
				ii->number = ic->numiteminfo;
				if (ok)
					ic->numiteminfo++;
			}
		}
	}
	FreeSource(source);
	if (!ok) {
		FreeMemory(ic);
		return nullptr;
	}
	if (!ic->numiteminfo)
		botimport.Print(PRT_WARNING, "no item info loaded\n");
	botimport.Print(PRT_MESSAGE, "loaded %s\n", path);
	return ic;
}

}  // namespace

int BotSetupGoalAI(void) {
	// The game type is read here and not again at a map load, so GameTypeAllows keeps using this
	// value until the next set-up.
	g_gametype = BotLibInt(LibVarValue("g_gametype", "0"));
	itemconfig = LoadItemConfig(LibVarString("itemconfig", "items.c"));
	if (!itemconfig) {
		botimport.Print(PRT_FATAL, "couldn't load item config\n");
		return BLERR_CANNOTLOADITEMCONFIG;
	}
	LibVar("droppedweight", "1000");  // the goal choice's weight of dropped items
	return BLERR_NOERROR;
}

void BotShutdownGoalAI(void) {
	BotFreeAllGoalStates();
	if (itemconfig)
		FreeMemory(itemconfig);
	itemconfig = nullptr;
	if (levelitemheap)
		FreeMemory(levelitemheap);
	// The free list and the item list both point into the heap block, so all three must be cleared
	// together.
	levelitemheap = freelevelitems = levelitems = nullptr;
	numlevelitems = 0;
	FreeInfoEntities();
}

void BotInitLevelItems(void) {
	// Done before the item checks, so locations and camp spots exist even if no item pool or
	// configuration does.
	BotInitInfoEntities();
	int max = BotLibInt(LibVarValue("max_levelitems", "256"));
	if (max < 1) {
		botimport.Print(PRT_ERROR, "max_levelitems = %d, set to 256\n", max);
		max = 256;
		LibVarSet("max_levelitems", "256");
	}
	if (levelitemheap)
		FreeMemory(levelitemheap);
	const unsigned long long bytes = (unsigned long long)max * sizeof(levelitem_t);
	levelitemheap = bytes < 0x40000000ULL ? (levelitem_t *)GetClearedMemory((unsigned)bytes) : nullptr;
	// Both lists still point into the block just freed, so they are reset before the early return
	// below.
	freelevelitems = levelitems = nullptr;
	numlevelitems = 0;
	if (!levelitemheap)
		return;
	// Pushing from the last item to the first leaves item 0 at the head, so allocation runs
	// upwards through the block.
	for (int i = max - 1; i >= 0; i--)
		FreeLevelItem(&levelitemheap[i]);
	if (!itemconfig || !aasworld.loaded)
		return;
	// BotUpdateEntityItems skips entities with model 0, so items of such a kind never get linked
	// to an entity there.
	for (int i = 0; i < itemconfig->numiteminfo; i++)
		if (!itemconfig->iteminfo[i].modelindex)
			Log_Write("item %s has modelindex 0\n", itemconfig->iteminfo[i].classname);
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
		char classname[128];
		if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname)))
			continue;
		int spawnflags = 0;
		AAS_IntForBSPEpairKey(ent, "spawnflags", &spawnflags);
		int kind = 0;
		while (kind < itemconfig->numiteminfo && strcmp(classname, itemconfig->iteminfo[kind].classname))
			kind++;
		// The walk meets all entities of the map, not just items, so an unknown class is only
		// logged.
		if (kind >= itemconfig->numiteminfo) {
			Log_Write("entity %s unknown item\r\n", classname);
			continue;
		}
		vec3_t origin;
		if (!AAS_VectorForBSPEpairKey(ent, "origin", origin)) {
			botimport.Print(PRT_ERROR, "item %s without origin\n", classname);
			continue;
		}
		iteminfo_t *ic = &itemconfig->iteminfo[kind];
		int goalareanum = 0;
		vec3_t goalorigin = {0, 0, 0};
		// A suspended item out of water with nothing under it is reached from a jump pad.
		const bool suspended = (spawnflags & 1) != 0;
		if (suspended && !(AAS_PointContents(origin) & CONTENTS_WATER)) {
			vec3_t end;
			VectorSet(end, origin[0], origin[1], origin[2] - 32);
			// Sweeps the item's box 32 units down. If it hits something, goalareanum stays 0 and
			// the item gets its area from SetGoalArea like any other.
			const bsp_trace_t trace = AAS_Trace(origin, ic->mins, ic->maxs, end, -1, 0x10001);
			if (trace.fraction >= 1) {
				goalareanum = AAS_BestReachableFromJumpPadArea(origin, ic->mins, ic->maxs);
				Log_Write("item %s reachable from jumppad area %d\r\n", classname, goalareanum);
				// Skipped before allocation, so an unreachable item uses up neither a pool entry
				// nor a number.
				if (!goalareanum)
					continue;
				VectorCopy(origin, goalorigin);
			}
		}
		levelitem_t *li = AllocLevelItem();
		if (!li)
			return;
		li->number = ++numlevelitems;
		int value = 0;
		// The value is tested only when the key was found, so what an earlier key left in it does
		// not count.
		if (AAS_IntForBSPEpairKey(ent, "notfree", &value) && value)
			li->flags |= IFL_NOTFREE;
		if (AAS_IntForBSPEpairKey(ent, "notteam", &value) && value)
			li->flags |= IFL_NOTTEAM;
		if (AAS_IntForBSPEpairKey(ent, "notsingle", &value) && value)
			li->flags |= IFL_NOTSINGLE;
		if (AAS_IntForBSPEpairKey(ent, "notbot", &value) && value)
			li->flags |= IFL_NOTBOT;
		if (!strcmp(classname, "item_botroam")) {
			li->flags |= IFL_ROAM;
			// ItemWeight multiplies by this, so a roam item with weight 0 is never chosen.
			AAS_FloatForBSPEpairKey(ent, "weight", &li->weight);
		}
		// Moves origin down to the floor, so it must come before the origin is copied and the goal
		// area is sought. An item in solid is reported but still listed.
		if (!suspended && !AAS_DropToFloor(origin, ic->mins, ic->maxs))
			botimport.Print(PRT_MESSAGE, "%s in solid at (%1.1f %1.1f %1.1f)\n", classname, origin[0], origin[1],
			                origin[2]);
		li->iteminfo = kind;
		VectorCopy(origin, li->origin);
		// The jump pad area found above is kept; SetGoalArea would replace it.
		if (goalareanum) {
			li->goalareanum = goalareanum;
			VectorCopy(origin, li->goalorigin);
		} else {
			SetGoalArea(li);
			if (!li->goalareanum)
				botimport.Print(PRT_MESSAGE, "%s not reachable for bots at (%1.1f %1.1f %1.1f)\n", classname,
				                origin[0], origin[1], origin[2]);
		}
		AddLevelItemToList(li);
	}
	botimport.Print(PRT_MESSAGE, "found %d level items\n", numlevelitems);
}

// Expires old items first, then handles each resting item entity in turn: it keeps its linked
// item, else takes over an unlinked one nearby, else becomes a new item.
void BotUpdateEntityItems(void) {
	for (levelitem_t *li = levelitems, *next; li; li = next) {
		next = li->next;
		// Map items have timeout 0 and never expire. An item added at time 100 goes at the first
		// update after 130; if its entity is still there, the loop below can add it anew in the
		// same call.
		if (li->timeout && li->timeout < AAS_Time()) {
			RemoveLevelItemFromList(li);
			FreeLevelItem(li);
		}
	}
	if (!itemconfig)
		return;
	for (int ent = AAS_NextEntity(0); ent; ent = AAS_NextEntity(ent)) {
		if (AAS_EntityType(ent) != ET_ITEM)
			continue;
		const int modelindex = AAS_EntityModelindex(ent);
		// Without this, an entity with no model would match kinds whose modelindex is 0.
		if (!modelindex)
			continue;
		aas_entityinfo_t info;
		AAS_EntityInfo(ent, &info);
		if (!EntityResting(info))
			continue;
		// An item that already shows through this entity follows it, until it shows
		// something else.
		levelitem_t *li = levelitems;
		while (li && li->entitynum != ent)
			li = li->next;
		if (li) {
			if (itemconfig->iteminfo[li->iteminfo].modelindex == modelindex) {
				if (!VectorCompare(li->origin, info.origin)) {
					VectorCopy(info.origin, li->origin);
					SetGoalArea(li);
				}
				continue;
			}
			// The entity now shows another model, so its old item goes, even a map item, and the
			// entity is matched afresh below.
			RemoveLevelItemFromList(li);
			FreeLevelItem(li);
		}
		for (li = levelitems; li; li = li->next) {
			if (li->entitynum || !GameTypeAllows(li->flags))
				continue;
			if (itemconfig->iteminfo[li->iteminfo].modelindex != modelindex)
				continue;
			vec3_t dir;
			VectorSubtract(info.origin, li->origin, dir);
			// Compares squares, so the limit is 900: an offset of (20, 20, 0) gives 800 and
			// matches, (25, 20, 0) gives 1025 and does not. If no item matches, li ends up null.
			if (VectorLengthSquared(dir) < 30 * 30)
				break;
		}
		if (li) {
			// This link is what makes a map item eligible: ItemWeight returns 0 for an item
			// without an entity unless it is a roam item.
			li->entitynum = ent;
			if (!VectorCompare(li->origin, info.origin)) {
				VectorCopy(info.origin, li->origin);
				SetGoalArea(li);
			}
			continue;
		}
		// A new item: a kind with the entity's model, remembered for a while.
		int kind = 0;
		// The first kind with the model wins, so kinds sharing a model cannot be told apart here.
		while (kind < itemconfig->numiteminfo && itemconfig->iteminfo[kind].modelindex != modelindex)
			kind++;
		if (kind >= itemconfig->numiteminfo)
			continue;
		li = AllocLevelItem();
		if (!li)
			continue;
		li->iteminfo = kind;
		li->entitynum = ent;
		li->number = numlevelitems + ent;
		VectorCopy(info.origin, li->origin);
		SetGoalArea(li);
		// An item resting on a jump pad is not remembered. It was never listed, so it goes
		// straight back to the free list, and the next update tries the entity again.
		if (AAS_AreaJumpPad(li->goalareanum)) {
			FreeLevelItem(li);
			continue;
		}
		// The timeout also marks the item as dropped: ItemWeight adds droppedweight, FillItemGoal
		// sets GFL_DROPPED and TakeItemGoal avoids it for 10 s.
		li->timeout = AAS_Time() + DROPPED_TIMEOUT;
		AddLevelItemToList(li);
	}
}

// Unlike BotUpdateEntityItems, this ignores the entity's type and whether another item already
// holds it, and it sets only entitynum, leaving origin and goal area alone.
void BotFindEntityForLevelItem(levelitem_t *li) {
	if (!itemconfig || !li)
		return;
	const int modelindex = itemconfig->iteminfo[li->iteminfo].modelindex;
	for (int ent = AAS_NextEntity(0); ent; ent = AAS_NextEntity(ent)) {
		const int entmodel = AAS_EntityModelindex(ent);
		if (!entmodel || entmodel != modelindex)
			continue;
		aas_entityinfo_t info;
		AAS_EntityInfo(ent, &info);
		if (!EntityResting(info))
			continue;
		vec3_t dir;
		VectorSubtract(info.origin, li->origin, dir);
		if (VectorLengthSquared(dir) < 30 * 30)
			li->entitynum = ent;  // the last one in entity order wins
	}
}

// Gives the kind's name, not its classname. Item numbers start at 1, so a place goal's number 0
// yields an empty name, as does an item no longer listed.
void BotGoalName(int number, char *name, int size) {
	if (!itemconfig || !name || size < 1)
		return;
	for (const levelitem_t *li = levelitems; li; li = li->next)
		if (li->number == number) {
			Y_strncpyz(name, itemconfig->iteminfo[li->iteminfo].name, size);
			return;
		}
	name[0] = '\0';
}

// Steps through items of one name: a negative index starts at the head, and each returned number
// is passed back in to get the next. With matches 5, 3 and 1 in list order, the calls give 5, 3, 1
// and then -1.
int BotGetLevelItemGoal(int index, const char *name, bot_goal_t *goal) {
	if (!itemconfig || !name || !goal)
		return -1;
	const levelitem_t *li = levelitems;
	if (index >= 0) {
		while (li && li->number != index)
			li = li->next;
		// If the item last returned has left the list meanwhile, the walk ends here, as its place
		// is lost.
		if (!li)
			return -1;
		li = li->next;
	}
	for (; li; li = li->next) {
		if (!GameTypeAllows(li->flags) || (li->flags & IFL_NOTBOT))
			continue;
		if (!Y_stricmp(itemconfig->iteminfo[li->iteminfo].name, name)) {
			FillItemGoal(li, goal);
			return li->number;
		}
	}
	return -1;
}

// Case is ignored. Locations are linked at the head, so of two with the same name the later one in
// the entity text is found.
int BotGetMapLocationGoal(const char *name, bot_goal_t *goal) {
	if (!name || !goal)
		return 0;
	for (const maplocation_t *ml = maplocations; ml; ml = ml->next)
		if (!Y_stricmp(ml->name, name)) {
			FillPlaceGoal(ml->origin, ml->areanum, goal);
			return 1;
		}
	return 0;
}

// The number says how many spots to skip, and the result is the number for the next call. With 3
// spots, 0, 1 and 2 return 1, 2 and 3, and 3 returns 0 for the end.
int BotGetNextCampSpotGoal(int num, bot_goal_t *goal) {
	if (!goal)
		return 0;
	if (num < 0)
		num = 0;
	const campspot_t *cs = campspots;
	for (int i = 0; cs && i < num; i++)
		cs = cs->next;
	if (!cs)
		return 0;
	FillPlaceGoal(cs->origin, cs->areanum, goal);
	return num + 1;
}
