/*
 * Stands in for the engine under the bot library: each import slot appends its name or its drawing
 * to the shared record rec, then answers from values a test has put there. File slots pass on to
 * the real file system, so StartEngine has to build its temporary roots before the library opens
 * anything through them. RecordingImport builds the table and empties the hunk arena, and
 * InstallImport makes that table the library's own. Memory and debug entries are counted as they
 * are taken and given back, which lets a test check what is still held.
 */
#include "botlib_fixture.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "botlib/be_interface.h"
#include "core/cvar.h"
#include "engine_fixture.h"
#include "query_host.h"
#include "temp_dir.h"

namespace bltest {

Recorder rec;

std::string Recorder::printed() const {
	std::string all;
	for (const auto &p : prints)
		all += p.second;
	return all;
}

std::string Recorder::printed(int type) const {
	std::string all;
	// Prints of other types are skipped, and the matching ones keep their order.
	for (const auto &p : prints)
		if (p.first == type)
			all += p.second;
	return all;
}

// Only the logs are emptied. Blocks and debug entries still held stay counted, and the answers and
// limits a test has set stay in force.
void Recorder::clear() {
	prints.clear();
	calls.clear();
	drawn.clear();
}

namespace {

void RecPrint(int type, const char *fmt, ...) {
	char text[2048];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);
	rec.prints.emplace_back(type, text);
	rec.calls.push_back("Print");
}

void *RecGetMemory(int size) {
	rec.calls.push_back("GetMemory");
	// A refused request is already in the call log but does not count as a held block.
	if (rec.refuseMemory)
		return nullptr;
	rec.zoneBlocks++;
	return malloc(size);
}

void RecFreeMemory(void *ptr) {
	rec.calls.push_back("FreeMemory");
	rec.zoneBlocks--;
	free(ptr);
}

int RecAvailableMemory() {
	rec.calls.push_back("AvailableMemory");
	return 123456;
}

// Hunk blocks come from one static arena and are never freed singly.
alignas(16) unsigned char hunkArena[4 << 20];
size_t hunkUsed;

void *RecHunkAlloc(int size) {
	rec.calls.push_back("HunkAlloc");
	// The unrounded size is enough for this check: the arena's length and hunkUsed are both
	// multiples of 16, so a block that fits still fits once rounded up.
	if (rec.refuseMemory || hunkUsed + size > sizeof(hunkArena))
		return nullptr;
	void *p = hunkArena + hunkUsed;
	// Rounding up to 16 keeps the next block aligned: a size of 20 moves the mark by 32, a size of
	// 32 by exactly 32.
	hunkUsed += (size + 15) & ~15;
	return p;
}

int RecMilliSeconds() {
	rec.calls.push_back("MilliSeconds");
	return 0;
}

int RecOpen(const char *qpath, fileHandle_t *f, fsMode_t mode) {
	rec.calls.push_back("FS_FOpenFile");
	return FS_FOpenFileByMode(qpath, f, mode);
}

void RecClose(fileHandle_t f) {
	rec.calls.push_back("FS_FCloseFile");
	FS_FCloseFile(f);
}

int RecRead(void *buffer, int len, fileHandle_t f) {
	rec.calls.push_back("FS_Read");
	return FS_Read(buffer, len, f);
}

// A disk that fills up after writeLimit bytes: the writes beyond it come up short.
int RecWrite(const void *buffer, int len, fileHandle_t f) {
	rec.calls.push_back("FS_Write");
	// With a limit of 10, two writes of 6 bytes give 6 and then 4, and a third gives 0 without
	// reaching the file system. The limit stops at 0 and cannot fall to -1, which would mean no
	// limit.
	if (rec.writeLimit >= 0 && len > rec.writeLimit)
		len = rec.writeLimit;
	if (rec.writeLimit >= 0)
		rec.writeLimit -= len;
	return len > 0 ? FS_Write(buffer, len, f) : 0;
}

int RecSeek(fileHandle_t f, long offset, fsOrigin_t origin) {
	rec.calls.push_back("FS_Seek");
	return FS_Seek(f, offset, origin);
}

char *RecEntityData() {
	rec.calls.push_back("BSPEntityData");
	// The library gets a pointer into rec's own string, so changing entityText can leave an
	// earlier pointer dangling.
	return rec.entityText.data();
}

void RecModelBounds(int, vec3_t, vec3_t mins, vec3_t maxs, vec3_t origin) {
	rec.calls.push_back("BSPModelMinsMaxsOrigin");
	if (mins)
		VectorCopy(rec.modelMins, mins);
	if (maxs)
		VectorCopy(rec.modelMaxs, maxs);
	if (origin)
		VectorClear(origin);
}

int RecPointContents(vec3_t) {
	rec.calls.push_back("PointContents");
	return rec.pointContents;
}

void RecTrace(bsp_trace_t *trace, vec3_t start, vec3_t, vec3_t, vec3_t end, int passent, int contentmask) {
	rec.calls.push_back("Trace");
	VectorCopy(start, rec.traceStart);
	VectorCopy(end, rec.traceEnd);
	rec.tracePassent = passent;
	rec.traceMask = contentmask;
	*trace = rec.traceResult;
	// An unobstructed trace ends where this call's line ends, which a preset result cannot know;
	// for any other fraction the test's endpos is handed out as set.
	if (trace->fraction == 1)
		VectorCopy(end, trace->endpos);
}

// Numbers count up from 1; with a limit the host refuses (0) once that many are held.
int RecTakeEntry() {
	// With a table of 2, the third create is refused until a delete lowers debugHeld. The next
	// number is then 3, as numbers are not reused.
	if (rec.debugEntries >= 0 && rec.debugHeld >= rec.debugEntries)
		return 0;
	rec.debugHeld++;
	return ++rec.debugNext;
}

int RecLineCreate() {
	const int id = RecTakeEntry();
	// A refused create is logged too, with number 0.
	rec.drawn.push_back({"create", id, 0, {}});
	return id;
}

void RecLineDelete(int line) {
	rec.debugHeld--;
	rec.drawn.push_back({"delete", line, 0, {}});
}

void RecLineShow(int line, vec3_t start, vec3_t end, int color) {
	rec.drawn.push_back({"show", line, color, {start[0], start[1], start[2], end[0], end[1], end[2]}});
}

int RecPolygonCreate(int color, int numPoints, vec3_t *points) {
	const int id = RecTakeEntry();
	// The points lie one after another in memory, so they are copied as one run of floats: 4
	// points give 12.
	rec.drawn.push_back({"polygon", id, color, std::vector<float>(&points[0][0], &points[0][0] + 3 * numPoints)});
	return id;
}

void RecPolygonDelete(int id) {
	rec.debugHeld--;
	rec.drawn.push_back({"unpolygon", id, 0, {}});
}

std::string TopFolder(const std::string &tag) {
	// The process number keeps test programs running side by side apart, while the same tag in one
	// process gives the same path, which is how BaseGameFolder finds what StartEngine made.
	return (std::filesystem::temp_directory_path() / ("lf_botlib_" + tag + "_" + std::to_string(getpid()))).string();
}

}  // namespace

botlib_import_t RecordingImport() {
	// Zeroed first, so a slot not assigned below is null.
	botlib_import_t imp{};
	hunkUsed = 0;  // a new table stands for a new map: the hunk starts empty
	imp.Print = RecPrint;
	imp.GetMemory = RecGetMemory;
	imp.FreeMemory = RecFreeMemory;
	imp.AvailableMemory = RecAvailableMemory;
	imp.HunkAlloc = RecHunkAlloc;
	imp.MilliSeconds = RecMilliSeconds;
	imp.BSPEntityData = RecEntityData;
	imp.BSPModelMinsMaxsOrigin = RecModelBounds;
	imp.FS_FOpenFile = RecOpen;
	imp.FS_FCloseFile = RecClose;
	imp.FS_Read = RecRead;
	imp.FS_Write = RecWrite;
	imp.FS_Seek = RecSeek;
	imp.PointContents = RecPointContents;
	imp.Trace = RecTrace;
	imp.DebugLineCreate = RecLineCreate;
	imp.DebugLineDelete = RecLineDelete;
	imp.DebugLineShow = RecLineShow;
	imp.DebugPolygonCreate = RecPolygonCreate;
	imp.DebugPolygonDelete = RecPolygonDelete;
	return imp;
}

void InstallImport() {
	botimport = RecordingImport();
}

std::string StartEngine(const std::string &tag) {
	lftest::InitCore();
	const std::string top = TopFolder(tag);
	std::filesystem::remove_all(top);
	lftest::RemoveAtExit(top);
	std::filesystem::create_directories(top + "/install/base");
	std::filesystem::create_directories(top + "/home");
	std::ofstream(top + "/install/base/default.cfg") << "// defaults\n";
	// The library's set-up reads a weapon configuration: one weapon with its projectile.
	std::filesystem::create_directories(top + "/install/base/botfiles");
	std::ofstream(top + "/install/base/botfiles/weapons.c") << kTestWeaponConfig;
	lftest::WriteItemConfig(top + "/install/base");
	// A file system left from an earlier start still uses the old roots, so it is shut down before
	// the new ones are set.
	if (FS_Initialized())
		FS_Shutdown(true);
	Cvar_Get("fs_basePath", "", CVAR_INIT);
	Cvar_Get("fs_homePath", "", CVAR_INIT);
	Cvar_Get("fs_game", "", CVAR_INIT);
	// The variables are marked CVAR_INIT, which refuses ordinary changes, so the sets are forced;
	// the restart below then reads them.
	Cvar_Set2("fs_basePath", (top + "/install").c_str(), true);
	Cvar_Set2("fs_homePath", (top + "/home").c_str(), true);
	Cvar_Set2("fs_game", "", true);
	FS_Restart(0);
	return top + "/home/base";
}

std::string BaseGameFolder(const std::string &tag) {
	return TopFolder(tag) + "/install/base";
}

}  // namespace bltest
