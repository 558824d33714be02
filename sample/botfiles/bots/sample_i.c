// sample_i.c: the sample bots' item weights, one per item by its name: health and armour
// matter less the more a bot has, a weapon is wanted until it is held, its ammunition
// only with the weapon.
#include "inv.h"

weight "Medkit"
{
	switch (INVENTORY_HEALTH)
	{
		case 50: return 100;
		case 100: return 40;
		case 200: return 5;
		default: return 0;
	}
}

weight "Armour"
{
	switch (INVENTORY_ARMOUR)
	{
		case 50: return 60;
		case 150: return 20;
		default: return 0;
	}
}

weight "Blaster"
{
	switch (INVENTORY_BLASTER)
	{
		case 1: return 50;
		default: return 0;
	}
}

weight "Launcher"
{
	switch (INVENTORY_LAUNCHER)
	{
		case 1: return 80;
		default: return 0;
	}
}

weight "Cells"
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

weight "Rockets"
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
