// fs_local.h: the file system's records and the state its files share: the search path,
// the archive records of the archive cache, the handle table. Not for the rest of the
// engine (files.h is its interface); the tests and fuzz targets of the file system use it.
#pragma once

#include <unzip.h>

#include "core/common.h"
#include "filesystem/files.h"

// Path limits: an operating-system path, its folder-and-file tail, a game folder name,
// a name inside an archive or a handle (each with its terminator).
constexpr int FS_OSPATH_SIZE = 780;
constexpr int FS_TAIL_SIZE = 520;
constexpr int FS_GAMEDIR_SIZE = 260;
constexpr int FS_ZPATH_SIZE = 256;

constexpr int FS_MAX_HASH_SIZE = 4096;
constexpr int FS_PAK_HASH_SIZE = 512;       // buckets of the archive cache
constexpr int FS_MAX_IDLE_READERS = 384;    // idle open zip readers
constexpr int FS_MAX_PURE_CHECKSUMS = 0x5000;
constexpr int FS_MAX_SERVER_PAKS = 1024;
constexpr unsigned FS_CACHE_HEADER = 0x375C0000u;

// Search-path element policies.
constexpr int DIR_STATIC = 0;  // a plain game folder
constexpr int DIR_ALLOW = 1;   // a .pk3dir while no pure server is set
constexpr int DIR_DENY = 2;    // a .pk3dir while a pure server is set: skipped

struct fileInPack_t {
	char *name;          // lower case, '/' separators
	unsigned long pos;   // central-directory position of the entry
	int size;            // uncompressed bytes
	fileInPack_t *next;  // hash chain
};

struct pack_t {
	char *pakFilename;        // operating-system path
	char *pakBasename;        // file name without folder and ".pk3"
	const char *pakGamename;  // the game folder element's name, while in a search path
	unzFile handle;           // the shared reader, or null when closed
	int checksum;
	int pure_checksum;
	int numfiles;
	int numBanned;            // entries left out as banned or unsafe (their CRCs still count)
	int referenced;
	bool exclude;
	int hashSize;
	fileInPack_t **hashTable;
	fileInPack_t *buildBuffer;  // entries in directory order
	char *namesArea;            // the entries' names, one after another
	int index;
	int handleUsed;             // file handles reading from this archive
	pack_t *next_h, *prev_h;    // the idle-reader ring; null when not in it
	int namehash;
	unsigned size;
	int64_t mtime, ctime;
	bool touched;
	bool orphaned;              // left the cache while handles still read from it
	pack_t *next, *prev;        // cache bucket links
	int checksumFeed;
	int *headerLongs;           // word 0 the feed, then one CRC-32 per non-empty entry
	int numHeaderLongs;
};

struct directory_t {
	char *path;     // the root; for a .pk3dir the game folder's operating-system path
	char *gamedir;  // the game folder name; for a .pk3dir its own name
};

struct searchpath_t {
	searchpath_t *next;
	pack_t *pack;
	directory_t *dir;
	int policy;
};

struct fileHandleData_t {
	union {
		FILE *o;
		unzFile z;
	} handleFiles;
	bool unique;
	bool handleSync;
	bool zipFile;
	unsigned long zipFilePos;
	int zipFileLen;
	char name[FS_ZPATH_SIZE];
	int owner;              // H_SYSTEM or the module's tag
	int pipePid;            // the program of a pipe handle, 0 for a file
	int pakIndex;
	pack_t *pak;
};

// ---- fs_main.cpp ----
extern searchpath_t *fs_searchpaths;
extern char fs_gamedir[FS_GAMEDIR_SIZE];
extern int fs_checksumFeed;
extern int fs_packFiles, fs_packCount, fs_dirCount, fs_pk3dirCount;
extern cvar_t *fs_debug;
extern cvar_t *fs_homePath;
extern cvar_t *fs_basePath;
extern cvar_t *fs_baseGame;
extern cvar_t *fs_gameDirVar;
extern cvar_t *fs_y_path, *fs_y2_path, *fs_y3_path, *fs_yl_path;
extern cvar_t *fs_excludeReference;
// The base path and fs_game of the last start that found default.cfg.
extern char lastValidBase[FS_OSPATH_SIZE];
extern char lastValidGame[FS_GAMEDIR_SIZE];
void FS_CheckInit(void);  // the fatal error before the first start
// A name that may reach the disk as a game path: no traversal, no leading separator.
bool FS_SafeGamePath(const char *qpath);
const char *FS_CacheFileName(void);  // "logs/pk3cache.dat" or the dedicated "sv/" form

// ---- fs_pack.cpp ----
extern int fs_paksReaded, fs_paksCached, fs_paksSkipped, fs_paksReleased;
extern bool fs_cacheLoaded, fs_cacheSynced;
extern int fs_hpaksCount;
pack_t *FS_LoadZipFile(const char *zipfile);
bool FS_BannedPakFile(const char *filename);
// The archive's entry named name (fullHash is Com_GenerateHashValue (name, 0), taken once
// for a walk over many archives), or null; with after, the next such entry of its bucket.
const fileInPack_t *FS_FindInPak(const pack_t *pak, const char *name, unsigned fullHash,
                                 const fileInPack_t *after = nullptr);
void FS_AddToHandleList(pack_t *pak);
void FS_RemoveFromHandleList(pack_t *pak);
void FS_InsertPK3ToCache(pack_t *pak);
void FS_RemoveFromCache(pack_t *pak);
void FS_FreePak(pack_t *pak);
void FS_ResetCacheReferences(void);  // clears touched and the reference bits of all
void FS_FreeUnusedCache(void);       // frees the records no start used
void FS_LoadCache(void);             // reads the cache file (first start of a run)
void FS_SaveCache(void);             // writes it when needed
bool FS_LoadPakFromFile(FILE *f);
void FS_WriteCacheHeader(FILE *f);
void FS_FreeAllPaks(void);           // every record, for the tests' fresh runs
// minizip has no call for a second reader; this opens the file again.
unzFile FS_ZipReOpen(const char *zipfile);
void FS_ReleaseSearchPak(pack_t *pak);  // a search-path element lets go of its archive
void FS_PakHandleClosed(pack_t *pak);   // the last handle reading from it closed

// ---- fs_files.cpp ----
extern fileHandleData_t fsh[MAX_FILE_HANDLES];
int FS_HandleForFile(void);  // a free record, else the drop error "FS_HandleForFile: none free"
bool FS_HandleAvailable(void);  // whether FS_HandleForFile would find one
void FS_CloseHandleRecord(fileHandle_t f);  // FS_FCloseFile without the start check
void FS_MarkReference(pack_t *pak, const char *name);  // the reference bits a read of name sets

// ---- fs_pure.cpp ----
extern int fs_numServerPaks;
extern int fs_serverPaks[FS_MAX_SERVER_PAKS];
extern bool fs_reordered;
extern int fs_numServerReferencedPaks;
bool FS_PakIsPure(const pack_t *pack);
void FS_SetPureList(void);  // the local pure checksums, after a start

// ---- fs_module.cpp ----
const char *FS_OwnerName(int owner);  // "SY", "GK", "CG", "UI" or "??"
void FS_PipeReap(int pid);            // waits for a pipe's program to end
void FS_ListOpenFiles_f(void);

// ---- fs_list.cpp ----
void FS_Dir_f(void);
void FS_FDir_f(void);
void FS_TouchFile_f(void);
int FS_ReturnPath(const char *zname, char *zpath, int zpathSize, int *depth);
int FS_AddFileToList(const char *name, char **list, int nfiles);
