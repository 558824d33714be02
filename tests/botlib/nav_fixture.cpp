// The navigation tests' fixture: see nav_fixture.h.
#include "nav_fixture.h"

#include <cstring>
#include <stdexcept>

#include "botlib/be_aas_file.h"
#include "cm_fixture.h"
#include "program_runner.h"
#include "shared/md4.h"

namespace navtest {

const std::string kTwoRooms = std::string(cmtest::kTwoRoomsWalls) + R"(
entity classname worldspawn message "two rooms"
entity classname info_player_start origin "64 64 40"
item item_health 400 64 40
)";

const std::string kClustered = kTwoRooms + R"(
reach 64,64,40 264,128,40 walk 50
reach 264,128,40 400,64,40 walk 50
reach 400,64,40 264,128,40 walk 50 400 64 40 264 128 40
reach 64,64,40 264,128,80 crouch 60
reach 400,64,40 264,128,80 crouch 60
reach 264,128,80 400,64,40 crouch 60
)";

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
	return std::to_string((int)Com_BlockChecksum(bytes.data(), (int)bytes.size()));
}

std::string LumpBytes(const std::string &file, int lump) {
	int entry[2];
	memcpy(entry, file.data() + 12 + 8 * lump, sizeof(entry));
	return file.substr((size_t)entry[0], (size_t)entry[1]);
}

std::string WorldLumpBytes(int lump) {
	int count;
	const char *data = (const char *)AAS_LumpData(lump, &count);
	return std::string(data, (size_t)count * AAS_LumpRecordSize(lump));
}

}  // namespace navtest
