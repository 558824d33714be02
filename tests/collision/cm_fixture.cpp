// The collision tests' shared fixture: see cm_fixture.h.
#include "cm_fixture.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "filesystem/files.h"
#include "program_runner.h"

// Builds throwaway maps for the collision tests and checks sweeps through them. A text description
// goes to the map script in a child process, the resulting file lands under a temporary game
// folder, and Load hands it to the collision code. Root sets up the engine and that folder on
// first use, so paths, map writing and loading all go through it. The loaded map is global state
// that the traces read.
extern char **environ;

namespace cmtest {

const char *const kRoom = R"(
brush -16 -16 -16 272 272 0
brush -16 -16 128 272 272 144
brush -16 -16 0 0 272 128
brush 256 -16 0 272 272 128
brush 0 -16 0 256 0 128
brush 0 256 0 256 272 128
region 0 0 0 256 256 128 cluster=0 area=0
)";

// Two 256-unit rooms, x 0 to 256 and 272 to 528, share a 16-unit wall. Its three brushes leave a
// doorway at y 96 to 160, z 0 to 96, which the portal fills exactly. Unlike kRoom, it has no
// region lines.
const char *const kTwoRoomsWalls = R"(
brush -16 -16 -16 544 272 0
brush -16 -16 128 544 272 144
brush -16 -16 0 0 272 128
brush 528 -16 0 544 272 128
brush 0 -16 0 528 0 128
brush 0 256 0 528 272 128
brush 256 0 0 272 96 128
brush 256 160 0 272 256 128
brush 256 96 96 272 160 128
portal 256 96 0 272 160 96
)";

const std::string &Root() {
	static std::string root;
	if (root.empty()) {
		com_dedicatedProgram = true;
		lftest::InitCore();
		root = lftest::MakeTempDir("collision");
		lftest::WriteFile(root + "/base/default.cfg", "// defaults\n");
		Cvar_Get("fs_basePath", "", CVAR_INIT);
		Cvar_Get("fs_homePath", "", CVAR_INIT);
		// Forced, because CVAR_INIT variables refuse an ordinary set; both paths must be in place
		// before FS_Restart reads them.
		Cvar_Set2("fs_basePath", root.c_str(), true);
		Cvar_Set2("fs_homePath", root.c_str(), true);
		FS_Restart(0);
	}
	return root;
}

std::string OsPath(const std::string &gamePath) {
	return Root() + "/base/" + gamePath;
}

// Runs a program and waits for it. args[0] must be a path, as posix_spawn does not search PATH.
// Death by a signal gives 128 plus its number, so signal 11 returns 139.
static int Spawn(std::vector<std::string> args) {
	std::vector<char *> argv;
	for (std::string &a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	pid_t pid;
	if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
		throw std::runtime_error("cannot start " + args[0]);
	int status = 0;
	while (waitpid(pid, &status, 0) < 0) {
	}
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string WriteMap(const std::string &name, const std::string &description, const std::vector<std::string> &damage) {
	const std::string gamePath = "maps/" + name + ".bsp";
	const std::string desc = Root() + "/" + name + ".txt";
	lftest::WriteFile(desc, description);
	lftest::WriteFile(OsPath(gamePath), "");
	std::vector<std::string> args{LF_PYTHON, LF_MAKE_MAP, OsPath(gamePath), desc};
	args.insert(args.end(), damage.begin(), damage.end());
	if (Spawn(args) != 0)
		throw std::runtime_error("make_map.py failed for " + name);
	return gamePath;
}

// One script run writes the undamaged map and then a variant per damage entry: two entries for "m"
// return maps/m_0.bsp and maps/m_1.bsp, in order, without maps/m.bsp.
std::vector<std::string> WriteDamagedMaps(const std::string &name, const std::string &description,
                                          const std::vector<std::vector<std::string>> &damage) {
	const std::string desc = Root() + "/" + name + ".txt";
	lftest::WriteFile(desc, description);
	lftest::WriteFile(OsPath("maps/" + name + ".bsp"), "");
	std::vector<std::string> args{LF_PYTHON, LF_MAKE_MAP, OsPath("maps/" + name + ".bsp"), desc};
	std::vector<std::string> paths;
	for (size_t i = 0; i < damage.size(); i++) {
		paths.push_back("maps/" + name + "_" + std::to_string(i) + ".bsp");
		args.push_back("--then");
		args.push_back(OsPath(paths.back()));
		args.insert(args.end(), damage[i].begin(), damage[i].end());
	}
	if (Spawn(args) != 0)
		throw std::runtime_error("make_map.py failed for " + name);
	return paths;
}

std::string Load(const std::string &gamePath, bool clientload, int *checksum, int *version) {
	Root();
	int sum = 0;
	// A client load keeps the map already loaded; any other starts from an empty hunk.
	if (!clientload) {
		Hunk_Clear();
		CM_ClearMap();
	}
	return CM_ERROR_OF(CM_LoadMap(gamePath.c_str(), clientload, checksum ? checksum : &sum, version));
}

// A failed ASSERT returns only from this function, so the caller runs on.
void MustLoad(const std::string &gamePath) {
	ASSERT_EQ(Load(gamePath), "");
}

trace_t Trace(const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs, clipHandle_t model, int mask,
              int capsule) {
	trace_t tr;
	CM_BoxTrace(&tr, start, end, mins, maxs, model, mask, capsule);
	return tr;
}

bool SamePlane(const plane_t &a, const plane_t &b) {
	return VectorCompare(a.normal, b.normal) && a.dist == b.dist;
}

RandomSweep RandomSweepCase(std::mt19937 &rng, int n) {
	std::uniform_real_distribution<float> coord(-20, 540), half(0, 24);
	RandomSweep c;
	for (int i = 0; i < 3; i++) {
		c.s[i] = coord(rng);
		c.e[i] = coord(rng);
	}
	// Every third case is a point. Points draw no half sizes, so later cases depend on n as well
	// as the seed. Case 6 is both point and capsule.
	const bool point = n % 3 == 0;
	for (int i = 0; i < 3; i++) {
		c.maxs[i] = point ? 0 : half(rng);
		c.mins[i] = -c.maxs[i];
	}
	c.capsule = n % 5 == 1;
	return c;
}

// Returns void because ASSERT macros need it; the trace is stored first, so the caller has it even
// after a failure.
static void CheckRandomSweepInto(const RandomSweep &c, trace_t *out) {
	const trace_t tr = Trace(c.s, c.e, c.mins, c.maxs, 0, -1, c.capsule);
	*out = tr;
	ASSERT_GE(tr.fraction, 0);
	ASSERT_LE(tr.fraction, 1);
	if (tr.allsolid)
		ASSERT_TRUE(tr.startsolid);
	for (int i = 0; i < 3; i++)
		ASSERT_NEAR(tr.endpos[i], c.s[i] + tr.fraction * (c.e[i] - c.s[i]), 1e-3);
	// The loaded map's model 1 must block exactly as model 0 does for these comparisons to hold.
	const trace_t all = Trace(c.s, c.e, c.mins, c.maxs, 1, -1, c.capsule);
	ASSERT_EQ(tr.fraction, all.fraction);
	ASSERT_EQ(tr.allsolid, all.allsolid);
	if (tr.fraction > 0)
		ASSERT_EQ(tr.startsolid, all.startsolid);
	if (tr.fraction < 1 && tr.fraction > 0)
		ASSERT_TRUE(SamePlane(tr.plane, all.plane));
}

trace_t CheckRandomSweep(const RandomSweep &c) {
	trace_t tr;
	CheckRandomSweepInto(c, &tr);
	return tr;
}

}  // namespace cmtest
