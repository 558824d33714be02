// be_ai_weap.h: bot weapons: the weapon configuration file read into the weapon and
// projectile records the game module receives, the bots' weapon states with their weapon
// weights, and the choice of the best weapon to fight with (be_ai_weap.cpp).
#pragma once

#include <cstddef>

#include "botlib/botlib.h"

constexpr int MAX_WEAPONSTATES = 64;  // handles 1 to 64; 0 means failure

// One projectile; copied out to the game module inside its weapon, so the layout is fixed.
struct projectileinfo_t {
	char name[80];
	char model[80];
	int flags;
	float gravity;
	int damage;
	float radius;
	int visdamage;
	int damagetype;
	int healthinc;
	float push;
	float detonation;
	float bounce;
	float bouncefric;
	float bouncestop;
};

// One weapon with its projectile, as BotGetWeaponInfo copies it out.
struct weaponinfo_t {
	int valid;   // 1 for a weapon the file defines
	int number;  // its slot
	char name[80];
	char model[80];
	int level;
	int weaponindex;
	int flags;
	char projectile[80];  // the projectile's name
	int numprojectiles;
	float hspread;
	float vspread;
	float speed;
	float acceleration;
	vec3_t recoil;
	vec3_t offset;
	vec3_t angleoffset;
	float extrazvelocity;
	int ammoamount;
	int ammoindex;
	float activate;
	float reload;
	float spinup;
	float spindown;
	projectileinfo_t proj;
};

static_assert(sizeof(projectileinfo_t) == 208);
static_assert(offsetof(projectileinfo_t, flags) == 160 && offsetof(projectileinfo_t, bouncestop) == 204);
static_assert(sizeof(weaponinfo_t) == 552);
static_assert(offsetof(weaponinfo_t, level) == 168 && offsetof(weaponinfo_t, projectile) == 180);
static_assert(offsetof(weaponinfo_t, recoil) == 280 && offsetof(weaponinfo_t, angleoffset) == 304);
static_assert(offsetof(weaponinfo_t, extrazvelocity) == 316 && offsetof(weaponinfo_t, spindown) == 340);
static_assert(offsetof(weaponinfo_t, proj) == 344);

struct weaponconfig_t {
	int numweapons;      // the weapon table's size (max_weaponinfo)
	int numprojectiles;  // projectiles read
	projectileinfo_t *projectileinfo;  // max_projectileinfo entries
	weaponinfo_t *weaponinfo;          // numweapons entries, indexed by weapon number
};

// Library set-up and shutdown.
int BotSetupWeaponAI(void);
void BotShutdownWeaponAI(void);

// Export slots 114 to 119.
int BotChooseBestFightWeapon(int weaponstate, int *inventory);
void BotGetWeaponInfo(int weaponstate, int weapon, weaponinfo_t *weaponinfo);
int BotLoadWeaponWeights(int weaponstate, const char *filename);
int BotAllocWeaponState(void);
void BotFreeWeaponState(int weaponstate);
void BotResetWeaponState(int weaponstate);

// The steps behind them, for the tests.
weaponconfig_t *LoadWeaponConfig(const char *filename);
void BotFreeWeaponWeights(int weaponstate);
// The configuration read at set-up, or null.
weaponconfig_t *BotWeaponConfig(void);
