// inv.h: the sample game's inventory numbers, shared by the weapon configuration and the
// weight files. The game module fills a bot's inventory (256 entries) by these numbers:
// the arc item gives the blaster and cells, the bolter the launcher and rockets (its bolts).
#define INVENTORY_HEALTH 1
#define INVENTORY_ARMOUR 2
#define INVENTORY_BLASTER 10
#define INVENTORY_LAUNCHER 11
#define INVENTORY_CELLS 20
#define INVENTORY_ROCKETS 21
