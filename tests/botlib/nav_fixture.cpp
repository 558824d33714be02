// The navigation tests' fixture: see nav_fixture.h.
#include "nav_fixture.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "botlib/be_aas_file.h"
#include "cm_fixture.h"
#include "program_runner.h"
#include "shared/md4.h"

namespace navtest {

// The start point is at x 64 and the item at x 400, both at y 64 and z 40; kClustered builds on
// this same text.
const std::string kTwoRooms = std::string(cmtest::kTwoRoomsWalls) + R"(
entity classname worldspawn message "two rooms"
entity classname info_player_start origin "64 64 40"
item item_health 400 64 40
)";

// The two rooms with reaches written out by hand, by way of two points at x 264, one at z 40 and
// one at z 80. No reach ends at 64,64,40, so by these lines that place can be left but not reached
// again.
const std::string kClustered = kTwoRooms + R"(
reach 64,64,40 264,128,40 walk 50
reach 264,128,40 400,64,40 walk 50
reach 400,64,40 264,128,40 walk 50 400 64 40 264 128 40
reach 64,64,40 264,128,80 crouch 60
reach 400,64,40 264,128,80 crouch 60
reach 264,128,80 400,64,40 crouch 60
)";

// The wall at x 256 to 272 has one opening, y 96 to 160, under a lintel at z 48. That leaves 48
// units of height, less than the 56 of a standing player, so the way through is crouched.
const std::string kCrouchDoor = R"(
brush -16 -16 -16 544 272 0
brush -16 -16 128 544 272 144
brush -16 -16 0 0 272 128
brush 528 -16 0 544 272 128
brush 0 -16 0 528 0 128
brush 0 256 0 528 272 128
brush 256 0 0 272 96 128
brush 256 160 0 272 256 128
brush 256 96 48 272 160 128
entity classname worldspawn
entity classname info_player_start origin "64 64 40"
item item_health 400 64 40
)";

// Three steps rise by 16 each, to 16, 32 and 48, between x 128 and 320. Behind them a lava strip
// 16 wide spans the whole room in front of the pool, and the teleporter at the far end leads back
// to x 64.
const std::string kStairsPool = R"(
brush -16 -16 -16 528 272 0
brush -16 -16 160 528 272 176
brush -16 -16 0 0 272 160
brush 512 -16 0 528 272 160
brush 0 -16 0 512 0 160
brush 0 256 0 512 272 160
brush 128 0 0 192 256 16
brush 192 0 0 256 256 32
brush 256 0 0 320 256 48
ladder 0 96 0 8 128 160
liquid 336 0 0 352 256 40 lava
liquid 384 32 0 496 224 64
plat 32 160 0 96 224 40
teleporter 440 0 48 480 16 64 out
destination out 64 200 40
entity classname worldspawn
entity classname info_player_start origin "64 64 40"
)";

// Two ridges cross the whole room, so neither can be walked around: one 15 high, below the usual
// step height of 18, and one 40 high, well above it.
const std::string kSteps = R"(
brush -16 -16 -16 784 272 0
brush -16 -16 256 784 272 272
brush -16 -16 0 0 272 256
brush 768 -16 0 784 272 256
brush 0 -16 0 768 0 256
brush 0 256 0 768 272 256
brush 256 0 0 320 256 15
brush 512 0 0 576 256 40
entity classname worldspawn
entity classname info_player_start origin "64 128 40"
)";

// From the ledge at z 128 a drop lands in one of four strips, each 256 long in y and filled to z
// 64, so the fall to the surface is 64. The last strip has two liquids in the same box, which
// tests how their contents combine. A shallow lava strip 8 deep lies apart at x 600.
const std::string kLedges = R"(
brush -16 -16 -16 1040 1040 0
brush -16 -16 512 1040 1040 528
brush -16 -16 0 0 1040 512
brush 1024 -16 0 1040 1040 512
brush 0 -16 0 1024 0 512
brush 0 1024 0 1024 1040 512
brush 0 0 0 256 1024 128
liquid 256 0 0 512 256 64
liquid 256 256 0 512 512 64 slime
liquid 256 512 0 512 768 64 lava
liquid 256 768 0 512 1024 64
liquid 256 768 0 512 1024 64 slime
liquid 600 0 0 700 256 8 lava
entity classname worldspawn
entity classname info_player_start origin "128 128 160"
)";

// The floor is broken twice across its full width, by 64 units at x 300 to 364 and by 36 at x 600
// to 636, above a pit floor at z -128.
const std::string kGap = R"(
brush -16 -16 -144 1040 272 -128
brush -16 -16 -16 300 272 0
brush 364 -16 -16 600 272 0
brush 636 -16 -16 1040 272 0
brush -16 -16 256 1040 272 272
brush -16 -16 -128 0 272 256
brush 1024 -16 -128 1040 272 256
brush 0 -16 -128 1024 0 256
brush 0 256 -128 1024 272 256
entity classname worldspawn
entity classname info_player_start origin "64 128 40"
)";

// The mover starts at x 448 to 576 and swings 192 each way, so its edges just meet both ledges:
// 448 - 192 = 256 and 576 + 192 = 768. Its top at z 128 is level with them, and the second item
// lies in the pit below its path.
const std::string kBobbingX = R"(
brush -16 -16 -144 1040 272 -128
brush -16 -16 400 1040 272 416
brush -16 -16 -128 0 272 400
brush 1024 -16 -128 1040 272 400
brush 0 -16 -128 1024 0 400
brush 0 256 -128 1024 272 400
brush 0 0 -128 256 256 128
brush 768 0 -128 1024 256 128
entity classname info_player_start origin "100 128 168"
item item_health 900 128 168
item item_health 512 128 -88
bobbing 448 64 96 576 192 128 spawnflags 1 height 192
)";

// The liquid reaches z 10, 10 above the floor beside it, and is 106 deep. The second liquid is a
// thin column 5 by 5 by 30 wholly inside the first.
const std::string kPool = R"(
brush -16 -16 -112 784 272 -96
brush -16 -16 -96 256 272 0
brush 512 -16 -96 784 272 0
brush -16 -16 256 784 272 272
brush -16 -16 0 0 272 256
brush 768 -16 0 784 272 256
brush 0 -16 -96 768 0 256
brush 0 256 -96 768 272 256
liquid 256 0 -96 512 256 10
liquid 400 100 -80 405 105 -50
entity classname info_player_start origin "64 128 40"
)";

// The ladder is 8 thick, lies against the face of the ledge at x 128 and ends level with its top
// at z 192.
const std::string kLadderTop = R"(
brush -16 -16 -16 528 272 0
brush -16 -16 400 528 272 416
brush -16 -16 0 0 272 400
brush 512 -16 0 528 272 400
brush 0 -16 0 512 0 400
brush 0 256 0 512 272 400
brush 0 0 0 128 256 192
ladder 128 96 0 136 160 192 top
entity classname info_player_start origin "300 128 40"
)";

// Two liquids share the floor below a ledge 64 high and meet at y 128; both surfaces are at z 48,
// 16 below the ledge.
const std::string kPools = R"(
brush -16 -16 -16 528 272 0
brush -16 -16 256 528 272 272
brush -16 -16 0 0 272 256
brush 512 -16 0 528 272 256
brush 0 -16 0 512 0 256
brush 0 256 0 512 272 256
brush 0 0 0 256 256 64
liquid 256 0 0 512 128 48
liquid 256 128 0 512 256 48 lava
entity classname worldspawn
entity classname info_player_start origin "64 64 100"
)";

std::string DeepPool() {
	std::string text =
	    "brush -16 -16 -16 1040 272 0\nbrush -16 -16 56 1040 272 72\nbrush -16 -16 0 0 272 56\n"
	    "brush 1024 -16 0 1040 272 56\nbrush 0 -16 0 1024 0 56\nbrush 0 256 0 1024 272 56\n";
	// Each pool reaches past the world on every side but the east one, so only their east
	// sides cut the tree, one below the other.
	for (int k = 1; k <= 135; k++)
		text += "liquid -2000 -400 -400 " + std::to_string(1008 - 6 * k) + " 700 700\n";
	return text + "entity classname info_player_start origin \"512 128 40\"\n";
}

std::vector<ToolArea> ParseListing(const std::string &toolOutput) {
	std::vector<ToolArea> areas;
	std::istringstream in(toolOutput);
	std::string line;
	while (std::getline(in, line)) {
		ToolArea a;
		// Only a line that fills all ten fields is an area; the tool's other output fails the
		// pattern and is passed over.
		if (sscanf(line.c_str(), "area %d: %f %f %f .. %f %f %f presence %d contents %x flags %x", &a.area, &a.lo[0],
		           &a.lo[1], &a.lo[2], &a.hi[0], &a.hi[1], &a.hi[2], &a.presence, (unsigned *)&a.contents,
		           (unsigned *)&a.flags) == 10)
			areas.push_back(a);
	}
	return areas;
}

int AreaAt(const std::vector<ToolArea> &areas, float x, float y, float z) {
	const float p[3] = {x, y, z};
	for (const ToolArea &a : areas) {
		bool inside = true;
		for (int i = 0; i < 3; i++)
			inside = inside && a.lo[i] < p[i] && p[i] <= a.hi[i];
		if (inside)
			return a.area;
	}
	return 0;
}

// The result refers into the caller's list, so the list must outlive it; a temporary list would
// leave it dangling.
const ToolArea &Area(const std::vector<ToolArea> &areas, int area) {
	for (const ToolArea &a : areas)
		if (a.area == area)
			return a;
	throw std::runtime_error("no area " + std::to_string(area));
}

std::vector<std::string> NavQuery(const std::string &bsp, const std::string &queries,
                                  const std::vector<std::string> &libvars) {
	std::vector<std::string> args;
	// Names and values come in pairs, and a last name without a value is ignored.
	for (size_t i = 0; i + 1 < libvars.size(); i += 2)
		args.insert(args.end(), {"--set", libvars[i], libvars[i + 1]});
	args.push_back(bsp);
	const lftest::ProgramResult r = lftest::RunProgram("navquery", args, {}, queries, 120);
	if (r.timedOut || r.exitCode != 0)
		throw std::runtime_error("navquery failed: " + r.output);
	std::vector<std::string> lines;
	std::istringstream in(r.output);
	std::string line;
	bool loaded = false;
	while (std::getline(in, line)) {
		// Everything up to and including the load line is start-up output and is dropped, so the
		// first line returned belongs to the queries. A load result other than 0 throws with the
		// whole output.
		if (!loaded) {
			if (line.rfind("load ", 0) == 0) {
				if (line != "load 0")
					throw std::runtime_error("navquery could not load the map: " + r.output);
				loaded = true;
			}
			continue;
		}
		if (line != "AAS shutdown.")
			lines.push_back(line);
	}
	return lines;
}

std::vector<NavReach> ParseReaches(const std::string &line) {
	std::vector<NavReach> out;
	// Each reach follows a separator, so the text before the first one is skipped and a line
	// without any gives an empty list.
	size_t at = line.find(" | ");
	while (at != std::string::npos) {
		NavReach r{};
		if (sscanf(line.c_str() + at, " | dest %d type %d time %d start %f %f %f end %f %f %f face %d edge %d", &r.dest,
		           &r.type, &r.time, &r.start[0], &r.start[1], &r.start[2], &r.end[0], &r.end[1], &r.end[2], &r.face,
		           &r.edge) == 11)
			out.push_back(r);
		// Searching from 3 further on steps over the separator just read, or the loop would find
		// the same one again.
		at = line.find(" | ", at + 3);
	}
	return out;
}

// Writes the description to maps/name.txt, has the tool build name.bsp and name.aas from it, and
// returns the tool's output, which ParseListing reads. Each entry of copies adds another
// navigation file with options of its own: the first becomes name_0.aas, the second name_1.aas.
std::string MakeNav(const std::string &gameDir, const std::string &name, const std::string &description,
                    const std::vector<std::string> &options, const std::vector<std::vector<std::string>> &copies) {
	const std::string maps = gameDir + "/maps/";
	const std::string desc = maps + name + ".txt";
	lftest::WriteFile(desc, description);
	std::vector<std::string> args{LF_MAKE_NAV, maps + name + ".bsp", maps + name + ".aas", desc};
	args.insert(args.end(), options.begin(), options.end());
	for (size_t i = 0; i < copies.size(); i++) {
		args.push_back("--then");
		args.push_back(maps + name + "_" + std::to_string(i) + ".aas");
		args.insert(args.end(), copies[i].begin(), copies[i].end());
	}
	const lftest::ProgramResult r = lftest::RunProgram(LF_PYTHON, args, {}, "", 120);
	if (r.timedOut || r.exitCode != 0)
		throw std::runtime_error("make_nav.py failed for " + name + ": " + r.output);
	return r.output;
}

std::string MapChecksum(const std::string &bspPath) {
	const std::string bytes = lftest::ReadFile(bspPath);
	// Printed as a signed number, the form in which the bot world hands sv_mapChecksum to the
	// library, so the sign must be kept for the texts to match.
	return std::to_string((int)Com_BlockChecksum(bytes.data(), (int)bytes.size()));
}

std::string LumpBytes(const std::string &file, int lump) {
	int entry[2];
	// The lump table starts 12 bytes in, with 8 bytes per lump: offset, then length. Lump 2 has
	// its entry at byte 28. The file must be long enough to hold the entry, as the copy does not
	// check.
	memcpy(entry, file.data() + 12 + 8 * lump, sizeof(entry));
	return file.substr((size_t)entry[0], (size_t)entry[1]);
}

std::string WorldLumpBytes(int lump) {
	int count;
	const char *data = (const char *)AAS_LumpData(lump, &count);
	// The count is in records, so it is multiplied by the record size to get bytes. The result is
	// a copy that can be compared with LumpBytes of a file and outlives the loaded world.
	return std::string(data, (size_t)count * AAS_LumpRecordSize(lump));
}

}  // namespace navtest
