// sys.h: the host services the engine calls by name (platform/windows/*, over POSIX).
// Every service reports failure by its result (null, false, an empty text, a zero count);
// only Sys_LoadLibrary's refusal of a data-file name is fatal.
#pragma once

#include <cstdio>

#include "shared/y_shared.h"

// Time and sleeping.
int Sys_Milliseconds(void);          // ms since the first call, monotonic; wraps as int32
int64_t Sys_Microseconds(void);      // µs since the first call of either clock
// >0 sleeps that long; 0 returns at once; <0 waits (boundedly) for typed input or traffic.
void Sys_Sleep(int msec);

// Process.
void Sys_Init(void);
[[noreturn]] void Sys_Error(const char *error, ...) LF_PRINTF(1, 2);
[[noreturn]] void Sys_Quit(void);
void Sys_SetAffinityMask(int mask);
// Turns processor faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) on this thread into drop errors,
// handled on an alternate signal stack; called again it only renews that stack.
void Sys_InstallFaultHandlers(void);
void Sys_SendKeyEvents(void);
// Fills the buffer from the system's cryptographic source; false when it fails.
bool Sys_RandomBytes(byte *string, int len);

// Paths.
const char *Sys_Pwd(void);           // the program's folder, computed once
const char *Sys_DefaultBasePath(void);
// $XDG_DATA_HOME/Lumenforge, else ~/.local/share/Lumenforge, created when missing; null
// when there is no such folder and it cannot be made.
const char *Sys_DefaultHomePath(void);
int Sys_Mkdir(const char *path);     // 0 on success, else the runtime's -1 (errno kept)
// fopen that refuses an empty path, one ending in '.' or ' ', and folders.
FILE *Sys_FOpen(const char *ospath, const char *mode);
// Makes a read-only file writable for its owner; false when it was not read-only or the
// change failed.
bool Sys_ResetReadOnlyAttribute(const char *ospath);
// Size, modification and change times (seconds); all 0 and false when it can't be stat'ed.
bool Sys_GetFileStats(const char *filename, unsigned *size, int64_t *mtime, int64_t *ctime);

// Directory listings: a zone array of zone strings ended by null, or null with *numfiles 0.
// Without a filter: the entries of one folder whose names end in extension ("/" lists
// folders only; wildcards match the part after the last '.'), sorted. With a filter: the
// whole tree, names relative to directory (top-level names begin with '/'), matched
// against the filter, in the order found. At most 20479 names.
constexpr int MAX_FOUND_FILES = 0x5000;
char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *numfiles, bool wantsubs);
void Sys_FreeFileList(char **list);
// The listings match names with the core's wildcard filters (Com_FilterExt, Com_FilterPath).

// Shared libraries. The name must carry a library, program, bytecode or archive extension
// (anything else is a fatal error); lookups that fail count in Sys_LoadFunctionErrors.
void *Sys_LoadLibrary(const char *name);
void *Sys_LoadFunction(void *handle, const char *name);
int Sys_LoadFunctionErrors(void);    // the failed lookups since the last call
void Sys_UnloadLibrary(void *handle);

// Installs of the family's other games. This host has no registry and no store clients:
// every lookup answers the empty text, and only the fs_*_path cvars the user sets count.
const char *Sys_Y1_Path(void);
const char *Sys_Y2_Path(void);
const char *Sys_Y3_Path(void);
const char *Sys_Y1_SteamPath(const char *appId, const char *folder);
const char *Sys_Y2_SteamPath(const char *appId, const char *folder);
const char *Sys_Y3_SteamPath(const char *appId, const char *folder);
const char *Sys_YL_SteamPath(const char *appId, const char *folder);
const char *Sys_Y1_GOGPath(void);
const char *Sys_Y2_GOGPath(void);
const char *Sys_Y3_GOGPath(void);
// Sets fs_gameDetect to the bits of the family's games installed in path.
void Sys_CheckForGame(const char *path);

// Renderer import slots 43 and 44. The bitmap clipboard has no meaning on this host and
// reports failure; low memory is a machine with at most 96 MiB of physical memory.
bool Sys_SetClipboardBitmap(const byte *bitmap, int size);
bool Sys_LowPhysicalMemory(void);
constexpr bool Sys_IsLowMemoryAmount(uint64_t totalBytes) {
	return totalBytes <= 96ull * 1024 * 1024;
}

// The terminal console (the system console window of this host).
void Sys_Print(const char *msg);
// The lines entered since the last call (a line feed after each), or one piped line, or null.
char *Sys_ConsoleInput(void);
void Sys_CreateConsole(const char *title, int xPos, int yPos, bool useXYpos);
// 0 hidden (the terminal edits its own lines), 1 shown (the console's input line), 2
// minimised (as hidden); any other level is a fatal error.
void Sys_ShowConsole(int level, bool quitOnClose);
void Sys_SetStatus(const char *format, ...) LF_PRINTF(1, 2);  // the terminal's title
void Sys_SetErrorText(const char *text);
void Sys_DestroyConsole(void);
int Sys_ConsoleInputFd(void);        // the descriptor to wait on for typed lines, or -1
