// Navigation files for the bot library tests: tools/make_nav.py run on small box worlds, the
// map checksum the server would hand the library, and the bytes of a file's lumps.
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
