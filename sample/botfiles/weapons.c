// weapons.c: the sample game's two weapons and their projectiles. A weapon's number is its
// slot; it names its projectile by the projectile's name.
#include "inv.h"

#define PROJECTILE_BOLT "bolt"
#define PROJECTILE_SHELL "shell"

projectileinfo
{
	name PROJECTILE_BOLT
	model ""
	flags 0
	gravity 0.0
	damage 12
	radius 0.0
	damagetype 1
}

projectileinfo
{
	name PROJECTILE_SHELL
	model ""
	flags 0
	gravity 0.2
	damage 80
	radius 120.0
	visdamage 60
	damagetype 2
	push 1.5
}

weaponinfo
{
	number 1
	name "Blaster"
	level 1
	weaponindex 1
	flags 0
	projectile PROJECTILE_BOLT
	numprojectiles 1
	hspread 0.0
	vspread 0.0
	speed 2000.0
	offset {0.0, 8.0, -6.0}
	ammoamount 1
	ammoindex INVENTORY_CELLS
	activate 0.3
	reload 0.2
}

weaponinfo
{
	number 2
	name "Launcher"
	level 2
	weaponindex 2
	flags 0
	projectile PROJECTILE_SHELL
	numprojectiles 1
	speed 900.0
	recoil {0.0, 0.0, 2.0}
	offset {0.0, 8.0, -6.0}
	ammoamount 1
	ammoindex INVENTORY_ROCKETS
	activate 0.5
	reload 0.8
}
