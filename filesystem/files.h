// files.h: the virtual file system's interface. One tree of game files, named by relative
// '/'-separated paths, built from game folders under the base path, the home path and
// the installs of the family's other games: inside each game folder its .pk3 archives and
// .pk3dir folders come before its plain files (fs_main.cpp: search path and start-up;
// fs_pack.cpp: archives and their cache file; fs_files.cpp: handles, reading, writing;
// fs_pure.cpp: pure-server lists and references; fs_list.cpp: listings and their commands;
// fs_module.cpp: module file access, pipes, libraries and the path getters).
//
// Every public operation that needs the search path raises the fatal error "Filesystem
// call made without initialization" before the first start and between a shutdown and
// the next start. Names that climb out of the tree ("../", "..\\", "::", a leading '/' or
// '\') never reach the disk; files are written only under the home path.
#pragma once

#include <cstdio>

#include "shared/y_shared.h"

typedef int fileHandle_t;

enum fsMode_t : int { FS_READ = 0, FS_WRITE = 1, FS_APPEND = 2, FS_APPEND_SYNC = 3 };
enum fsOrigin_t : int { FS_SEEK_CUR = 0, FS_SEEK_END = 1, FS_SEEK_SET = 2 };

constexpr int MAX_FILE_HANDLES = 64;

// ---- Start-up, restarts, shutdown ----------------------------------------------------------
void FS_InitFilesystem(void);           // the first start, from Com_Init
void FS_Restart(int checksumFeed);      // rebuilds the search path; open files stay open
void FS_Reload(void);                   // the same with the current feed (fs_restart)
// Com_GameRestart when fs_game changed (1), else a restart for a new feed (1), else the
// pure reordering only (0).
int FS_ConditionalRestart(int checksumFeed, bool clientRestart);
void FS_Shutdown(bool closeFiles);      // writes the configuration when a search path exists
bool FS_Initialized(void);
int FS_LoadStack(void);                 // FS_ReadFile buffers not yet freed

// ---- Names ----------------------------------------------------------------------------------
bool FS_InvalidGameDir(const char *gamedir);  // ".", ".." or any name with '/' or '\'
bool FS_CheckDirTraversal(const char *checkdir);
// base/game/qpath in one of two rotating static buffers ('\' in the tail becomes '/');
// an empty game means the current game folder. A tail past 519 characters or a path past
// 779 is cut, quietly.
char *FS_BuildOSPath(const char *base, const char *game, const char *qpath);
// The same, or null when the path would have to be cut: for names from outside, which
// must never open a file other than the one they name.
const char *FS_BuildWholeOSPath(const char *base, const char *game, const char *qpath);
int FS_CreatePath(const char *OSPath);        // 0, or 1 when refused
// True when the name may be written or removed; else false with its extension.
bool FS_AllowedExtension(const char *fileName, bool allowArchives, const char **ext);
void FS_CheckFilenameIsNotAllowed(const char *filename, const char *function, bool allowArchives);
int FS_FilenameCompare(const char *s1, const char *s2);  // 0 when equal ('\' ':' '/' alike)
int FS_PathCmp(const char *s1, const char *s2);          // -1, 0, 1 for sorting
void FS_SortFileList(char **list, int lastIndex);
bool FS_IsExt(const char *filename, const char *ext, size_t namelen);
bool FS_StripExt(char *filename, const char *ext);

// ---- Archives ---------------------------------------------------------------------------------
int FS_GetZipChecksum(const char *zipfile);   // -1 when it cannot be read
// True when the zip file at that operating-system path can be read and holds the entry.
bool FS_ZipHoldsFile(const char *zipfile, const char *name);

// ---- Handles: reading -----------------------------------------------------------------------
// The length, or -1 when not found (handle 0). uniqueFILE gives an archive entry a reader
// of its own, so that two entries of one archive can be read at once.
int FS_FOpenFileRead(const char *filename, fileHandle_t *file, bool uniqueFILE);
int FS_Read(void *buffer, int len, fileHandle_t f);
// The whole file in temporary hunk memory with a terminating 0, or -1 (buffer null).
int FS_ReadFile(const char *qpath, void **buffer);
void FS_FreeFile(void *buffer);
int FS_Home_FOpenFileRead(const char *filename, fileHandle_t *file);
int FS_SV_FOpenFileRead(const char *filename, fileHandle_t *fp);

// ---- Handles: writing (under the home path only) ----------------------------------------------
fileHandle_t FS_FOpenFileWrite(const char *qpath);
fileHandle_t FS_FOpenFileAppend(const char *qpath);
fileHandle_t FS_SV_FOpenFileWrite(const char *filename);
// The generic opener of the module and bot-library interfaces: a refused name or extension
// is a printed refusal and -1 here, never a fatal error.
int FS_FOpenFileByMode(const char *qpath, fileHandle_t *f, fsMode_t mode);
int FS_Write(const void *buffer, int len, fileHandle_t f);
void FS_Printf(fileHandle_t f, const char *fmt, ...) LF_PRINTF(2, 3);
// A whole file under the home path; false (with a message) when it could not be written whole.
bool FS_WriteFile(const char *qpath, const void *buffer, int size);

// ---- Positioning and closing -----------------------------------------------------------------
int FS_Seek(fileHandle_t f, long offset, fsOrigin_t origin);
int FS_FTell(fileHandle_t f);
bool FS_Flush(fileHandle_t f);  // false when buffered data could not be written
void FS_ForceFlush(fileHandle_t f);
void FS_FCloseFile(fileHandle_t f);
FILE *FS_FileForHandle(fileHandle_t f);
int FS_PakIndexForHandle(fileHandle_t f);
int FS_FileLength(FILE *h);
extern int fs_lastPakIndex;             // archive index of the latest open, -1 for none

// ---- Files in the home path ---------------------------------------------------------------------
bool FS_FileExists(const char *file);
bool FS_FileExistsInPath(const char *file, const char *base);
bool FS_SV_FileExists(const char *file);
void FS_Rename(const char *from, const char *to);
void FS_SV_Rename(const char *from, const char *to);
// Renames from over to (both in the home path's current game folder) in one step, so that
// the name holds the old file or the new one at every moment; false when that failed.
bool FS_ReplaceFile(const char *from, const char *to);
void FS_Remove(const char *osPath);
void FS_HomeRemove(const char *homePath);
bool FS_CopyFile(const char *fromOSPath, const char *toOSPath);  // false when nothing was copied
bool FS_ResetReadOnlyAttribute(const char *filename);

// ---- Pure-server lists and archive references (fs_pure.cpp) --------------------------------------
// Reference bits of an archive: some file other than configuration, scripts and texts (1),
// "vm/ui.yvm" (2), "vm/cgame.yvm" (4) was read from it.
constexpr int FS_GENERAL_REF = 1;
constexpr int FS_UI_REF = 2;
constexpr int FS_CGAME_REF = 4;
bool FS_GeneralRef(const char *filename);
void FS_TouchFileInPak(const char *filename);  // marks the first archive that holds it
void FS_ClearPakReferences(int flags);         // 0 clears every bit
bool FS_ExcludeReference(void);                // applies fs_excludeReference; true when any
// The server's lists for its system info, in search order, in static buffers that each call
// overwrites. An entry is whole or left out together with every one after it, so the
// checksum and name lists stay pairwise aligned.
const char *FS_LoadedPakChecksums(bool *overflowed);
const char *FS_LoadedPakNames(void);
const char *FS_ReferencedPakChecksums(void);
const char *FS_ReferencedPakNames(void);
// The client side: the server's lists (outside text) and what is made of them.
void FS_PureServerSetLoadedPaks(const char *pakSums, const char *pakNames);
// Set while the search order follows a pure server's archive list; the client clears it
// to retry loading a module on plain paths.
extern bool fs_reordered;
void FS_PureServerSetReferencedPaks(const char *pakSums, const char *pakNames);
void FS_ReorderPurePaks(void);
// The referenced archives the client lacks: a message for the user, or (downloadList) the
// pairs "@remote@local". False when nothing is missing.
bool FS_ComparePaks(char *neededpaks, int len, bool dlstring);
const char *FS_ReferencedPakPureChecksums(int maxlen);  // the "cp" text after the server id
bool FS_CompareZipChecksum(const char *zipfile);        // a download is on the referenced list
void FS_BypassPure(void);
void FS_RestorePure(void);
// True when the local list holds sum, or when there is no archive at all; an overflowed
// local list holds nothing.
bool FS_IsPureChecksum(int sum);
// True when an archive that is not excluded holds the name; its pure checksum and
// "folder/base name" (260 bytes) when asked for.
bool FS_FileIsInPAK(const char *filename, int *pChecksum, char *pakName);
bool FS_TaviPak(const char *pak, const char *base, int numPaks);  // a stock archive "base/pakN"

// ---- Listings ---------------------------------------------------------------------------------------
// Flags of FS_ListFilteredFiles: 1 folders, 2 archives, 4 archives off the pure list too,
// 8 ignore the pure restrictions.
constexpr int FS_MATCH_EXTERN = 1;
constexpr int FS_MATCH_PURE = 2;
constexpr int FS_MATCH_UNPURE = 4;
constexpr int FS_MATCH_STICK = 8;
constexpr int FS_MATCH_ANY = FS_MATCH_EXTERN | FS_MATCH_PURE | FS_MATCH_UNPURE;
char **FS_ListFilteredFiles(const char *path, const char *extension, const char *filter, int *numfiles, int flags);
char **FS_ListFiles(const char *path, const char *extension, int *numfiles);
void FS_FreeFileList(char **list);
// While set, decides which names a listing takes in place of the extension test.
typedef bool (*fsFilenameCallback_t)(const char *filename, int length);
void FS_SetFilenameCallback(fsFilenameCallback_t func);
// The names one after another, each with its terminator; the count. "$modlist" (any case)
// gives FS_GetModList's pairs of mod folder and description instead.
int FS_GetFileList(const char *path, const char *extension, char *listbuf, int bufsize);
int FS_GetModList(char *listbuf, int bufsize);
// Hands every name of the listing, sorted, with '/' separators, to callback (console
// file-name completion).
void FS_FilenameCompletion(const char *dir, const char *ext, bool stripExt, void (*callback)(const char *s),
                           int flags);

// ---- Module file access, pipes and libraries (fs_module.cpp) ------------------------------------
// Owner tags of a handle: the engine, the server game, the client game, the user interface.
constexpr int H_SYSTEM = 0;
constexpr int H_YGAME = 1;
constexpr int H_CGAME = 2;
constexpr int H_UI = 3;
// A module reaches only the open handles it owns; any other handle answers 0, nothing or -1.
int FS_VM_OpenFile(const char *qpath, fileHandle_t *f, fsMode_t mode, int owner);
int FS_VM_ReadFile(void *buffer, int len, fileHandle_t f, int owner);
void FS_VM_WriteFile(const void *buffer, int len, fileHandle_t f, int owner);
int FS_VM_SeekFile(fileHandle_t f, long offset, fsOrigin_t origin, int owner);
void FS_VM_CloseFile(fileHandle_t f, int owner);
void FS_VM_CloseFiles(int owner);  // what the module left open, each reported
// Starts the program of a command line (split into words by the command tokenizer and run
// directly, never by a shell) with a pipe to its standard input; qpath names the handle and
// decides the folders created under the home game folder. 0 on failure.
fileHandle_t FS_PipeOpenWrite(const char *cmd, const char *filename);
// The same with the argument vector as it stands (argv[0] found on PATH, no word taken
// apart or expanded); errorLog, unless null, names a file created beside filename's that
// becomes the program's error output.
fileHandle_t FS_PipeOpenWriteArgv(char *const *argv, const char *filename, const char *errorLog);
void FS_PipeClose(fileHandle_t f);  // waits for the program to end
void *FS_LoadLibrary(const char *name);  // from the first plain game folder's root that has it

// The game folder and the roots, for messages, modules and the platform layer.
const char *FS_GetCurrentGameDir(void);  // fs_game, else fs_baseGame
const char *FS_GetBaseGameDir(void);
const char *FS_GetBasePath(void);
const char *FS_GetHomePath(void);        // the base path when no home path is set
const char *FS_GetGamePath(void);        // home path/fs_game, or "" without a mod
