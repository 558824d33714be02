// Navigation files for the bot library tests: tools/make_nav.py run on small box worlds, the
// map checksum the server would hand the library, the bytes of a file's lumps, the tool's
// listing of its areas, and the navquery host run on a tool world.
#pragma once

#include <string>
#include <vector>

namespace navtest {

// Two rooms side by side (the collision tests' walls: x 0..256 and 272..528, floor at 0,
// ceiling at 128, a doorway y 96..160 up to 96 that an area-portal brush fills); a spawn
// point in the first room, an item in the second.
extern const std::string kTwoRooms;
// kTwoRooms with ways from each room into both of the doorway's areas (standing and
// crouching) and on to the second room: reachabilities, two clusters and the doorway's two
// areas as their portals.
extern const std::string kClustered;
// Two rooms (the same walls) whose doorway (x 256..272, y 96..160) is 48 high: only a
// crouching player fits; no area portal and no reachabilities.
extern const std::string kCrouchDoor;

// One room with three steps across it (tops at 16, 32 and 48, from x 128 to 320), a strip of
// lava over the floor (x 336..352), a water pool (x 384..496, y 32..224, up to 64), a
// ladder on the west wall, a teleporter trigger, and a plat (inline model 1, x 32..96,
// y 160..224, up to 40) that stays an entity; the spawn point at 64 64 40.
extern const std::string kStairsPool;
// The movement worlds. kSteps: a room (x 0..768, y 0..256, ceiling 256) with a step 15 high
// (x 256..320) and one 40 high (x 512..576) across it. kLedges: a ledge (x 0..256, top 128)
// above four pools 64 deep (x 256..512), one per lane along y: water (y 0..256), slime
// (256..512), lava (512..768), water and slime together (768..1024); east of them a hall up
// to 512 with a lava puddle 8 deep (x 600..700, y 0..256). kGap: a corridor whose floor has
// a trench 64 wide (x 300..364) and one 36 wide (x 600..636), both 128 deep.
extern const std::string kSteps;
extern const std::string kLedges;
extern const std::string kGap;
// A ledge (x 0..256, top 64) above two pools 48 deep: water (y 0..128) and lava (y 128..256).
extern const std::string kPools;
// A pit (x 256..512, 96 deep) full of water up to 10 above the floors beside it, with a
// 5 x 5 x 30 column of water inside; the spawn point at 64 128 40.
extern const std::string kPool;
// A ledge (x 0..128, 192 high) in a room 512 x 256 with a ladder (x 128..136, y 96..160) up
// its east side; the ladder's top is a floor that carries the ladder surface too.
extern const std::string kLadderTop;
// A platform (inline model 1, x 448..576, y 64..192, top 128) swinging 192 either way along x
// (spawnflags 1) over a pit 256 deep between two ledges 128 high (x 0..256 and 768..1024).
extern const std::string kBobbingX;
// A corridor (x 0..1024) under a low ceiling, with 135 pools nested from its west end: the
// node tree is a chain of 135 planes along x, deeper than the traces' and links' stacks.
std::string DeepPool();

// An area as the tool lists it (--list).
struct ToolArea {
	int area;
	float lo[3], hi[3];
	int presence, contents, flags;
};
std::vector<ToolArea> ParseListing(const std::string &toolOutput);
// The area whose box holds the point, a point on a boundary counting as lying below it
// (lo < p <= hi); 0 when none does.
int AreaAt(const std::vector<ToolArea> &areas, float x, float y, float z);
const ToolArea &Area(const std::vector<ToolArea> &areas, int area);

// Runs navquery on the map with the queries (one a line) and library variables
// ("NAME VALUE" pairs); the lines it printed after the map load's "load CODE" line and
// before the shutdown.
std::vector<std::string> NavQuery(const std::string &bsp, const std::string &queries,
                                  const std::vector<std::string> &libvars = {});

// One way of navquery's `reach` answer.
struct NavReach {
	int dest, type, time;
	float start[3], end[3];
	int face, edge;
};
// The ways of a `reach` answer: "COUNT | dest D type T time M start X Y Z end X Y Z face F
// edge E | ...".
std::vector<NavReach> ParseReaches(const std::string &line);

// Writes GAMEDIR/maps/NAME.bsp and NAME.aas from the description with the tool's options;
// each entry of copies also writes GAMEDIR/maps/NAME_<i>.aas with that entry's damage
// options. Returns what the tool printed; throws std::runtime_error when it fails.
std::string MakeNav(const std::string &gameDir, const std::string &name, const std::string &description,
                    const std::vector<std::string> &options = {},
                    const std::vector<std::vector<std::string>> &copies = {});

// The checksum of a map file as the server formats sv_mapChecksum.
std::string MapChecksum(const std::string &bspPath);

// The bytes of lump n of a navigation file whose header is plain (version 4).
std::string LumpBytes(const std::string &file, int lump);
// The bytes of the loaded world's lump n.
std::string WorldLumpBytes(int lump);

}  // namespace navtest
