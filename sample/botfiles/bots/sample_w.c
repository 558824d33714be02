// sample_w.c: the sample bots' weapon weights, one per weapon of weapons.c by its name. A
// weapon without its ammunition is worth nothing; the launcher is worth more once there
// are a few rockets for it.
#include "inv.h"

#define W_BLASTER 40
#define W_LAUNCHER 90

weight "Blaster"
{
	switch (INVENTORY_BLASTER)
	{
		case 1: return 0;
		default:
		{
			switch (INVENTORY_CELLS)
			{
				case 1: return 0;
				default: return W_BLASTER;
			}
		}
	}
}

weight "Launcher"
{
	switch (INVENTORY_LAUNCHER)
	{
		case 1: return 0;
		default:
		{
			switch (INVENTORY_ROCKETS)
			{
				case 1: return 0;
				case 3: return balance(60, 50, 70);
				default: return W_LAUNCHER;
			}
		}
	}
}
