// sample_i.c: the sample bots' item weights, one per item kind by its class (as items.c
// names the kinds): health and armour matter less the more a bot has, a weapon is wanted
// until it is held, its ammunition only with the weapon (the arc is the blaster, firing
// cells; the bolter the launcher, its bolts counted as rockets).
#include "inv.h"

weight "item_sample_vial"
{
	switch (INVENTORY_HEALTH)
	{
		case 50: return 100;
		case 100: return 40;
		case 200: return 5;
		default: return 0;
	}
}

weight "item_sample_plate"
{
	switch (INVENTORY_ARMOUR)
	{
		case 50: return 60;
		case 150: return 20;
		default: return 0;
	}
}

weight "weapon_sample_arc"
{
	switch (INVENTORY_BLASTER)
	{
		case 1: return 50;
		default: return 0;
	}
}

weight "weapon_sample_bolter"
{
	switch (INVENTORY_LAUNCHER)
	{
		case 1: return 80;
		default: return 0;
	}
}

weight "ammo_sample_cells"
{
	switch (INVENTORY_BLASTER)
	{
		case 1: return 0;
		default:
		{
			switch (INVENTORY_CELLS)
			{
				case 50: return 30;
				default: return 0;
			}
		}
	}
}

weight "ammo_sample_bolts"
{
	switch (INVENTORY_LAUNCHER)
	{
		case 1: return 0;
		default:
		{
			switch (INVENTORY_ROCKETS)
			{
				case 10: return balance(40, 30, 50);
				default: return 0;
			}
		}
	}
}

weight "item_botroam"
{
	return 1;
}
