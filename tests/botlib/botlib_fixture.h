// The bot library tests' fixture: an import table that records what the library asks of
// the engine (prints with their types, zone and hunk blocks, every call in order, the debug
// lines and polygons drawn against a host table of a chosen size) and answers world traces
// and contents as a test sets them, a core and file system on temporary roots for the log,
// and helpers over the records.
#pragma once

#include <string>
#include <vector>

#include "botlib/botlib.h"

namespace bltest {

// One thing drawn through the debug slots: "create", "show", "delete", "polygon" or
// "unpolygon", the host's number, the colour and the points (three floats each).
struct DebugDraw {
	std::string what;
	int id;
	int color;
	std::vector<float> points;
};

struct Recorder {
	std::vector<std::pair<int, std::string>> prints;  // (type, text)
	std::vector<std::string> calls;                   // import slot names in call order
	int zoneBlocks = 0;                               // zone blocks currently held
	bool refuseMemory = false;                        // GetMemory and HunkAlloc give null
	std::string entityText;                           // what BSPEntityData hands out
	int writeLimit = -1;                              // FS_Write stops after this many bytes (-1: none)
	float modelMins[3] = {-16, -16, -16};             // what BSPModelMinsMaxsOrigin gives
	float modelMaxs[3] = {16, 16, 16};
	int pointContents = 0;                            // what PointContents answers
	bsp_trace_t traceResult = [] {                    // what Trace answers (fraction 1: its end)
		bsp_trace_t t{};
		t.fraction = 1;
		return t;
	}();
	float traceStart[3], traceEnd[3];                 // the last Trace's line
	int tracePassent = 0, traceMask = 0;
	std::vector<DebugDraw> drawn;                     // the debug slots' calls in order
	int debugEntries = -1;                            // the host's table: lines and polygons held (-1: no limit)
	int debugHeld = 0;                                // entries in use
	int debugNext = 0;                                // the last number handed out

	std::string printed() const;        // every printed text, joined
	std::string printed(int type) const;
	void clear();
};

extern Recorder rec;

// The import table whose slots record into rec (memory from the C allocator).
botlib_import_t RecordingImport();
// Installs RecordingImport as the library's botimport without binding the exports.
void InstallImport();

// The weapon configuration StartEngine puts in the base game folder (botfiles/weapons.c).
constexpr const char *kTestWeaponConfig =
    "weaponinfo { number 1 name \"gun\" projectile \"pellet\" }\nprojectileinfo { name \"pellet\" }\n";

// The core and the file system on fresh temporary roots; returns the home path's game
// folder (where the log goes). The base path's game folder is BaseGameFolder(tag).
std::string StartEngine(const std::string &tag);
std::string BaseGameFolder(const std::string &tag);

}  // namespace bltest
