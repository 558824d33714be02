// The file-system tests' fixture: a core brought up far enough for the file system (zone,
// hunk, cvars, commands), temporary base and home paths with real files and real archives
// (written by tools/make_pk3.py), starting and stopping the file system on them, catching
// drop and fatal errors, and capturing what is printed.
#pragma once

#include <csetjmp>
#include <string>
#include <vector>

#include "filesystem/fs_local.h"
#include "platform/sys.h"

namespace fstest {

void InitEngine();  // idempotent

std::string TempDir(const std::string &tag);
void WriteFile(const std::string &path, const std::string &text);
std::string ReadFile(const std::string &path);
bool Exists(const std::string &path);
// tools/make_pk3.py OUT ARGS...
void MakePk3(const std::string &out, const std::vector<std::string> &args);
void MakeBulkPk3s(const std::string &folder, int count, int entries);

// A base path and a home path in fresh temporary folders; base/<game>/default.cfg exists.
struct Roots {
	std::string base, home;
	std::string baseGame() const { return base + "/base"; }
	std::string homeGame() const { return home + "/base"; }
};
Roots MakeRoots(const std::string &tag);

// Starts (or restarts) the file system on these roots: fs_basePath, fs_homePath and
// fs_game are forced to the given values first. Every earlier archive record is dropped
// with the cache unless keepCache, so each start behaves as the first of a run.
void StartFS(const Roots &roots, const std::string &game = "", bool keepCache = false);
void StopFS();

// What a file read through the search path holds, or "<missing>".
std::string ReadGameFile(const std::string &qpath);

// The archive of the search path with this base name (null when none), and the base names
// of the archives in search order.
pack_t *FindPak(const std::string &basename);
std::vector<std::string> PakOrder();
// The words of a text split at single spaces (a trailing space adds no word).
std::vector<std::string> Words(const std::string &text);
// Runs one command line and returns what it printed.
std::string Exec(const std::string &line);

// Captures everything printed while it lives.
class Capture {
public:
	Capture();
	~Capture();
	std::string text();

private:
	char buffer_[32768];
};

extern std::string lastFatal;  // the message of the last fatal error caught

}  // namespace fstest

// Runs stmt under a recovery point: 0 when it returned, 1 after a drop error, 2 after a
// fatal error (its message in fstest::lastFatal).
// Errors closer than 100 ms count toward the core's error flood limit: keep them apart.
#define FS_ERROR_LEVEL(stmt)                   \
	([&]() -> int {                            \
		Sys_Sleep(110);                        \
		com_recoveryPointSet = true;           \
		const int r_ = setjmp(abortframe);     \
		if (r_) {                              \
			com_recoveryPointSet = false;      \
			com_errorEntered = false;          \
			return r_;                         \
		}                                      \
		stmt;                                  \
		com_recoveryPointSet = false;          \
		return 0;                              \
	}())
