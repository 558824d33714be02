// be_ai_weap.cpp: the weapon configuration, read once at library set-up through the
// precompiler and the structure reader into per-map memory (weapons indexed by their number,
// each with a copy of the projectile it names), the bots' weapon states with their weapon
// weight files, and the best fight weapon: the defined weapon whose weight over the bot's
// inventory is highest, strictly above 0.
#include "botlib/be_ai_weap.h"

#include <cstring>

#include "botlib/be_ai_weight.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"
#include "botlib/l_precomp.h"
#include "botlib/l_struct.h"

namespace {

// The member's name is turned into text, so the keyword looked up in the weapon file is the
// member's own name; renaming a member of weaponinfo_t or projectileinfo_t therefore changes the
// file format.
#define WEAPON_FIELD(name, type, count) {#name, (int)offsetof(weaponinfo_t, name), type, count, 0, 0, nullptr}
#define PROJECTILE_FIELD(name, type) {#name, (int)offsetof(projectileinfo_t, name), type, 0, 0, 0, nullptr}

// The members valid and proj are left out because no keyword sets them: LoadWeaponConfig fills
// them in itself. The entry with the null name ends the list.
fielddef_t weaponinfo_fields[] = {
    WEAPON_FIELD(number, FIELD_INT, 0),
    WEAPON_FIELD(name, FIELD_STRING, 0),
    WEAPON_FIELD(level, FIELD_INT, 0),
    WEAPON_FIELD(model, FIELD_STRING, 0),
    WEAPON_FIELD(weaponindex, FIELD_INT, 0),
    WEAPON_FIELD(flags, FIELD_INT, 0),
    WEAPON_FIELD(projectile, FIELD_STRING, 0),
    WEAPON_FIELD(numprojectiles, FIELD_INT, 0),
    WEAPON_FIELD(hspread, FIELD_FLOAT, 0),
    WEAPON_FIELD(vspread, FIELD_FLOAT, 0),
    WEAPON_FIELD(speed, FIELD_FLOAT, 0),
    WEAPON_FIELD(acceleration, FIELD_FLOAT, 0),
    WEAPON_FIELD(recoil, FIELD_FLOAT | FIELD_ARRAY, 3),
    WEAPON_FIELD(offset, FIELD_FLOAT | FIELD_ARRAY, 3),
    WEAPON_FIELD(angleoffset, FIELD_FLOAT | FIELD_ARRAY, 3),
    WEAPON_FIELD(extrazvelocity, FIELD_FLOAT, 0),
    WEAPON_FIELD(ammoamount, FIELD_INT, 0),
    WEAPON_FIELD(ammoindex, FIELD_INT, 0),
    WEAPON_FIELD(activate, FIELD_FLOAT, 0),
    WEAPON_FIELD(reload, FIELD_FLOAT, 0),
    WEAPON_FIELD(spinup, FIELD_FLOAT, 0),
    WEAPON_FIELD(spindown, FIELD_FLOAT, 0),
    {nullptr, 0, 0, 0, 0, 0, nullptr},
};

fielddef_t projectileinfo_fields[] = {
    PROJECTILE_FIELD(name, FIELD_STRING),
    PROJECTILE_FIELD(model, FIELD_STRING),
    PROJECTILE_FIELD(flags, FIELD_INT),
    PROJECTILE_FIELD(gravity, FIELD_FLOAT),
    PROJECTILE_FIELD(damage, FIELD_INT),
    PROJECTILE_FIELD(radius, FIELD_FLOAT),
    PROJECTILE_FIELD(visdamage, FIELD_INT),
    PROJECTILE_FIELD(damagetype, FIELD_INT),
    PROJECTILE_FIELD(healthinc, FIELD_INT),
    PROJECTILE_FIELD(push, FIELD_FLOAT),
    PROJECTILE_FIELD(detonation, FIELD_FLOAT),
    PROJECTILE_FIELD(bounce, FIELD_FLOAT),
    PROJECTILE_FIELD(bouncefric, FIELD_FLOAT),
    PROJECTILE_FIELD(bouncestop, FIELD_FLOAT),
    {nullptr, 0, 0, 0, 0, 0, nullptr},
};

#undef WEAPON_FIELD
#undef PROJECTILE_FIELD

structdef_t weaponinfo_struct = {sizeof(weaponinfo_t), weaponinfo_fields};
structdef_t projectileinfo_struct = {sizeof(projectileinfo_t), projectileinfo_fields};

// The index array is built against the loaded weapon configuration, slot for slot, so it has
// meaning only together with that configuration.
struct bot_weaponstate_t {
	weightconfig_t *weaponweightconfig;
	int *weaponweightindex;  // per weapon slot: the weight named like the weapon, or -1
};

// Entry 0 stays unused, so a handle is the array index itself and 0 is free to mean failure.
bot_weaponstate_t *botweaponstates[MAX_WEAPONSTATES + 1];
weaponconfig_t *weaponconfig;

// A table size from its library variable; a negative one is reported and reset.
int TableSize(const char *name) {
	// Zero is let through and gives an empty table, in which any weapon number is out of range.
	int value = BotLibInt(LibVarValue(name, "32"));
	if (value < 0) {
		botimport.Print(PRT_ERROR, "%s = %d\n", name, value);
		LibVarSet(name, "32");
		value = 32;
	}
	return value;
}

// Returns null so that a failing load can release what it holds and leave in one statement. The
// source is passed as null once it has already been freed.
weaponconfig_t *Fail(source_t *source, weaponconfig_t *wc) {
	if (source)
		FreeSource(source);
	FreeMemory(wc);
	return nullptr;
}

bot_weaponstate_t *BotWeaponStateFromHandle(int handle) {
	if (handle <= 0 || handle > MAX_WEAPONSTATES) {
		botimport.Print(PRT_FATAL, "weapon state handle %d out of range\n", handle);
		return nullptr;
	}
	if (!botweaponstates[handle]) {
		botimport.Print(PRT_FATAL, "invalid weapon state %d\n", handle);
		return nullptr;
	}
	return botweaponstates[handle];
}

// Looks each weapon name up once, so that choosing a weapon needs no string compares. At least one
// int is asked for, so an empty weapon table still gets a block and null means only a failed
// allocation.
int *WeaponWeightIndex(weightconfig_t *wwc, weaponconfig_t *wc) {
	int *index = (int *)GetClearedMemory(sizeof(int) * (unsigned int)(wc->numweapons > 0 ? wc->numweapons : 1));
	if (!index)
		return nullptr;
	for (int i = 0; i < wc->numweapons; i++)
		index[i] = FindFuzzyWeight(wwc, wc->weaponinfo[i].name);
	return index;
}

}  // namespace

weaponconfig_t *LoadWeaponConfig(const char *filename) {
	const int max_weaponinfo = TableSize("max_weaponinfo");
	const int max_projectileinfo = TableSize("max_projectileinfo");
	char path[64];  // the name cut to 63 characters
	Y_strncpyz(path, filename, sizeof(path));
	PC_SetBaseFolder("botfiles");
	source_t *source = LoadSourceFile(path);
	if (!source) {
		botimport.Print(PRT_ERROR, "counldn't load %s\n", path);
		return nullptr;
	}
	// The header, the weapons and the projectiles share one block, so one free releases them all.
	// With 32 of each, 32 * 552 = 17664 and 32 * 208 = 6656 bytes follow the header.
	const size_t size = sizeof(weaponconfig_t) + (size_t)max_weaponinfo * sizeof(weaponinfo_t) +
	                    (size_t)max_projectileinfo * sizeof(projectileinfo_t);
	// The size is worked out in size_t and checked before it is narrowed to unsigned int; a total
	// above the limit takes the same path as a failed allocation.
	weaponconfig_t *wc = size <= 0x7fffffff ? (weaponconfig_t *)GetClearedHunkMemory((unsigned int)size) : nullptr;
	if (!wc) {
		botimport.Print(PRT_ERROR, "no memory for %d weapons and %d projectiles\n", max_weaponinfo,
		                max_projectileinfo);
		return Fail(source, wc);
	}
	wc->weaponinfo = (weaponinfo_t *)(wc + 1);
	wc->projectileinfo = (projectileinfo_t *)(wc->weaponinfo + max_weaponinfo);
	// This is the table's size and not the number of weapons read: slots are addressed by weapon
	// number and may have gaps, which valid tells apart.
	wc->numweapons = max_weaponinfo;
	wc->numprojectiles = 0;
	token_t token;
	while (PC_ReadToken(source, &token)) {
		if (!strcmp(token.text, "weaponinfo")) {
			// Read into a local first, because the slot is known only once the number has been
			// read. A later definition with the same number replaces the earlier one whole, and a
			// definition without a number goes to slot 0.
			weaponinfo_t weapon;
			memset(&weapon, 0, sizeof(weapon));
			if (!ReadStructure(source, &weaponinfo_struct, (char *)&weapon))
				return Fail(source, wc);
			if (weapon.number < 0 || weapon.number >= max_weaponinfo) {
				botimport.Print(PRT_ERROR, "weapon info number %d out of range in %s\n", weapon.number, path);
				return Fail(source, wc);
			}
			weapon.valid = 1;
			wc->weaponinfo[weapon.number] = weapon;
		} else if (!strcmp(token.text, "projectileinfo")) {
			// Checked before reading, since a projectile is read straight into its table entry.
			// The count goes up only after a successful read.
			if (wc->numprojectiles >= max_projectileinfo) {
				botimport.Print(PRT_ERROR, "more than %d projectiles defined in %s\n", max_projectileinfo, path);
				return Fail(source, wc);
			}
			projectileinfo_t *proj = &wc->projectileinfo[wc->numprojectiles];
			memset(proj, 0, sizeof(*proj));
			if (!ReadStructure(source, &projectileinfo_struct, (char *)proj))
				return Fail(source, wc);
			wc->numprojectiles++;
		} else {
			botimport.Print(PRT_ERROR, "unknown definition %s in %s\n", token.text, path);
			return Fail(source, wc);
		}
	}
	FreeSource(source);
	bool any = false;
	// Projectile names are resolved only after the whole file is read, so a weapon may stand
	// before the projectile it names. The source is already freed here, hence the null given to
	// Fail.
	for (int i = 0; i < wc->numweapons; i++) {
		weaponinfo_t *weapon = &wc->weaponinfo[i];
		if (!weapon->valid)
			continue;
		any = true;
		if (!weapon->name[0]) {
			botimport.Print(PRT_ERROR, "weapon %d has no name in %s\n", i, path);
			return Fail(nullptr, wc);
		}
		if (!weapon->projectile[0]) {
			botimport.Print(PRT_ERROR, "weapon %s has no projectile in %s\n", weapon->name, path);
			return Fail(nullptr, wc);
		}
		// The first projectile with a matching name wins if two share it; j reaching the count
		// means none matched.
		int j = 0;
		while (j < wc->numprojectiles && strcmp(wc->projectileinfo[j].name, weapon->projectile))
			j++;
		if (j == wc->numprojectiles) {
			botimport.Print(PRT_ERROR, "weapon %s uses undefined projectile in %s\n", weapon->name, path);
			return Fail(nullptr, wc);
		}
		// Copied by value, so that BotGetWeaponInfo can hand out weapon and projectile as one flat
		// record.
		weapon->proj = wc->projectileinfo[j];
	}
	// A file without weapons is only warned about; the configuration is still returned, and
	// BotChooseBestFightWeapon then gives 0.
	if (!any)
		botimport.Print(PRT_WARNING, "no weapon info loaded\n");
	botimport.Print(PRT_MESSAGE, "loaded %s\n", path);
	return wc;
}

weaponconfig_t *BotWeaponConfig(void) {
	return weaponconfig;
}

// Has to run before BotLoadWeaponWeights, which needs the weapon table to build its index.
int BotSetupWeaponAI(void) {
	weaponconfig = LoadWeaponConfig(LibVarString("weaponconfig", "weapons.c"));
	if (!weaponconfig) {
		botimport.Print(PRT_FATAL, "couldn't load the weapon config\n");
		return BLERR_CANNOTLOADWEAPONCONFIG;
	}
	return BLERR_NOERROR;
}

void BotShutdownWeaponAI(void) {
	FreeMemory(weaponconfig);  // a per-map block: it goes with the hunk
	weaponconfig = nullptr;
	// The states go too, as their index arrays follow the table just dropped. Empty slots are
	// skipped here because BotFreeWeaponState would report them as fatal errors.
	for (int i = 1; i <= MAX_WEAPONSTATES; i++)
		if (botweaponstates[i])
			BotFreeWeaponState(i);
}

// Hands out the lowest free handle; 0 means that all are taken or that memory ran out.
int BotAllocWeaponState(void) {
	for (int i = 1; i <= MAX_WEAPONSTATES; i++) {
		if (botweaponstates[i])
			continue;
		botweaponstates[i] = (bot_weaponstate_t *)GetClearedMemory(sizeof(bot_weaponstate_t));
		return botweaponstates[i] ? i : 0;
	}
	return 0;
}

void BotFreeWeaponState(int handle) {
	if (!BotWeaponStateFromHandle(handle))
		return;
	// The weights hang from the state, so they have to go before it.
	BotFreeWeaponWeights(handle);
	FreeMemory(botweaponstates[handle]);
	botweaponstates[handle] = nullptr;
}

void BotResetWeaponState(int weaponstate) {
}

void BotFreeWeaponWeights(int weaponstate) {
	bot_weaponstate_t *ws = BotWeaponStateFromHandle(weaponstate);
	if (!ws)
		return;
	// A cached weight configuration survives this call, as other states may share it. Clearing
	// both pointers afterwards lets this function run again on the same state, as it does when
	// weights are loaded and the state is later freed.
	FreeWeightConfig(ws->weaponweightconfig);
	FreeMemory(ws->weaponweightindex);
	ws->weaponweightconfig = nullptr;
	ws->weaponweightindex = nullptr;
}

int BotLoadWeaponWeights(int weaponstate, const char *filename) {
	bot_weaponstate_t *ws = BotWeaponStateFromHandle(weaponstate);
	if (!ws)
		return BLERR_CANNOTLOADWEAPONWEIGHTS;
	// The old weights go first, so after a failed load the state has none and
	// BotChooseBestFightWeapon returns 0 for it.
	BotFreeWeaponWeights(weaponstate);
	if (!filename)
		filename = "";  // a module's null name: a file that is not found
	ws->weaponweightconfig = ReadWeightConfig(filename);
	if (!ws->weaponweightconfig) {
		botimport.Print(PRT_FATAL, "couldn't load weapon config %s\n", filename);
		return BLERR_CANNOTLOADWEAPONWEIGHTS;
	}
	// The weights stay loaded but without an index, which BotChooseBestFightWeapon also answers
	// with 0. Loading them again after set-up builds the index.
	if (!weaponconfig)
		return BLERR_CANNOTLOADWEAPONCONFIG;
	ws->weaponweightindex = WeaponWeightIndex(ws->weaponweightconfig, weaponconfig);
	return BLERR_NOERROR;
}

void BotGetWeaponInfo(int weaponstate, int weapon, weaponinfo_t *weaponinfo) {
	// Without a configuration the limit comes from the library variable, so a bad number is still
	// reported.
	const int size = weaponconfig ? weaponconfig->numweapons : BotLibInt(LibVarValue("max_weaponinfo", "32"));
	if (weapon <= 0 || weapon >= size) {
		botimport.Print(PRT_ERROR, "weapon number out of range\n");
		return;
	}
	// The caller's record is left untouched on these failures. A slot in range that the file does
	// not define is copied all the same, with valid 0.
	if (!BotWeaponStateFromHandle(weaponstate) || !weaponconfig || !weaponinfo)
		return;
	memcpy(weaponinfo, &weaponconfig->weaponinfo[weapon], sizeof(weaponinfo_t));
}

int BotChooseBestFightWeapon(int weaponstate, int *inventory) {
	bot_weaponstate_t *ws = BotWeaponStateFromHandle(weaponstate);
	if (!ws || !weaponconfig || !ws->weaponweightconfig || !ws->weaponweightindex || !inventory)
		return 0;
	// Starting from weight 0 with a strict compare means that 0 is returned when no weapon weighs
	// more than 0, and that a tie keeps the lower number: weights 0, 40 and 40 in slots 1, 2 and 3
	// give 2.
	int best = 0;
	float bestweight = 0;
	for (int i = 0; i < weaponconfig->numweapons; i++) {
		if (!weaponconfig->weaponinfo[i].valid || ws->weaponweightindex[i] < 0)
			continue;
		const float weight = FuzzyWeight(inventory, ws->weaponweightconfig, ws->weaponweightindex[i]);
		if (weight > bestweight) {
			bestweight = weight;
			best = i;
		}
	}
	return best;
}
