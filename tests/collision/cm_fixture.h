// Shared by the collision tests: the core and the file system over a temporary folder,
// maps written there by tools/make_map.py, and loads that report a drop error's message.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "collision/cm_local.h"
#include "engine_fixture.h"
#include "core/common.h"

namespace cmtest {

// The temporary base and home folder (started on first use).
const std::string &Root();

// Writes base/maps/<name>.bsp from a map description, then applies the writer's damage
// options. Returns the game path ("maps/<name>.bsp").
std::string WriteMap(const std::string &name, const std::string &description,
                     const std::vector<std::string> &damage = {});
// One writer run for many damaged copies: <name>_<i>.bsp with damage[i] each.
std::vector<std::string> WriteDamagedMaps(const std::string &name, const std::string &description,
                                          const std::vector<std::vector<std::string>> &damage);
std::string OsPath(const std::string &gamePath);

// Clears the hunk and the clip map as a server does, then loads: "" on success, else the
// drop error's message.
std::string Load(const std::string &gamePath, bool clientload = false, int *checksum = nullptr,
                 int *version = nullptr);
// Load that must succeed (fails the test otherwise).
void MustLoad(const std::string &gamePath);

// Runs stmt; "" when it returned, else the drop error's message.
#define CM_ERROR_OF(stmt) (LF_RAISES_ERROR(stmt) ? std::string(Cvar_VariableString("com_errorMessage")) : std::string())

trace_t Trace(const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs, clipHandle_t model = 0,
              int mask = -1, int capsule = 0);

bool SamePlane(const plane_t &a, const plane_t &b);

// One trace of a random series over x, y, z -20..540: a point every third, a capsule every
// fifth from the second, otherwise a box of half-size up to 24.
struct RandomSweep {
	vec3_t s, e, mins, maxs;
	int capsule;
};
RandomSweep RandomSweepCase(std::mt19937 &rng, int n);
// Checks what every trace must give (fraction in 0..1, all-solid only when start-solid,
// the end on the segment) and that the tree finds what the sweep of every brush and patch
// (model 1) finds. Returns the tree's trace; check HasFatalFailure() after it.
trace_t CheckRandomSweep(const RandomSweep &c);

// A closed room: floor z -16..0, ceiling 128..144, walls around x, y 0..256; the inside is
// cluster 0, area 0.
extern const char *const kRoom;

// Two rooms side by side, x 0..256 and 272..528 (floor, ceiling and walls as kRoom's),
// joined by a doorway in the wall between them that an area-portal brush fills. The
// regions (clusters, areas) are the test's own.
extern const char *const kTwoRoomsWalls;

}  // namespace cmtest
