// fs_pack.cpp: .pk3 archives. Reading an archive walks its zip central directory twice
// through minizip (once to count and size, once to fill one zone block with the record,
// its hash table, entries, names and checksum words). Every record read stays in the
// archive cache (512 buckets by path) for the whole run and is reused while the file's
// size and times are unchanged; the directories of the current search path are saved in
// the cache file "logs/pk3cache.dat" under the home path, so that the next run reads one
// file instead of every archive. At most 384 readers stay open while no handle uses them.
//
// The cache file is outside input like the archives: every size and count of a record is
// checked against the file's remaining length before anything is allocated, and a
// damaged record ends the reading (what came before it stays) and gets the file rewritten.

#include <sys/stat.h>

#include "filesystem/fs_local.h"
#include "platform/sys.h"
#include "shared/md4.h"
#include "shared/y_hash.h"

int fs_paksReaded, fs_paksCached, fs_paksSkipped, fs_paksReleased;
bool fs_cacheLoaded;
bool fs_cacheSynced = true;
int fs_hpaksCount;

static pack_t *pakHashTable[FS_PAK_HASH_SIZE];
static pack_t *hhead;  // the most recently idled archive of the ring

static int FS_HashPK3(const char *name) {
	uint32_t h = 0;
	for (const signed char *s = (const signed char *)name; *s; s++)
		h = h * 101u + (uint32_t)(int)*s;
	return (int)((h ^ (h >> 16)) & (FS_PAK_HASH_SIZE - 1));
}

// ---- Idle readers -----------------------------------------------------------------------------

void FS_RemoveFromHandleList(pack_t *pak) {
	if (!pak->next_h)
		return;
	if (pak->next_h == pak) {
		hhead = nullptr;
	} else {
		pak->prev_h->next_h = pak->next_h;
		pak->next_h->prev_h = pak->prev_h;
		if (hhead == pak)
			hhead = pak->next_h;
	}
	pak->next_h = pak->prev_h = nullptr;
	fs_hpaksCount--;
}

void FS_AddToHandleList(pack_t *pak) {
	if (pak->next_h || !pak->handle)
		return;
	while (fs_hpaksCount >= FS_MAX_IDLE_READERS && hhead) {
		pack_t *oldest = hhead->prev_h;
		FS_RemoveFromHandleList(oldest);
		unzClose(oldest->handle);
		oldest->handle = nullptr;
	}
	if (!hhead) {
		pak->next_h = pak->prev_h = pak;
	} else {
		pak->next_h = hhead;
		pak->prev_h = hhead->prev_h;
		hhead->prev_h->next_h = pak;
		hhead->prev_h = pak;
	}
	hhead = pak;
	fs_hpaksCount++;
}

// ---- The archive cache ----------------------------------------------------------------------------

static void FS_InsertWithStats(pack_t *pak, unsigned size, int64_t mtime, int64_t ctime) {
	pak->size = size;
	pak->mtime = mtime;
	pak->ctime = ctime;
	pak->namehash = FS_HashPK3(pak->pakFilename);
	pak->prev = nullptr;
	pak->next = pakHashTable[pak->namehash];
	if (pak->next)
		pak->next->prev = pak;
	pakHashTable[pak->namehash] = pak;
	pak->touched = true;
}

void FS_InsertPK3ToCache(pack_t *pak) {
	unsigned size;
	int64_t mtime, ctime;
	if (!Sys_GetFileStats(pak->pakFilename, &size, &mtime, &ctime))
		return;
	FS_InsertWithStats(pak, size, mtime, ctime);
}

void FS_RemoveFromCache(pack_t *pak) {
	if (!pak->next && !pak->prev && pakHashTable[pak->namehash] != pak)
		Com_Error(ERR_FATAL, "Invalid pak link");
	if (pak->prev)
		pak->prev->next = pak->next;
	else
		pakHashTable[pak->namehash] = pak->next;
	if (pak->next)
		pak->next->prev = pak->prev;
	pak->next = pak->prev = nullptr;
}

static bool FS_InCache(const pack_t *pak) {
	return pak->next || pak->prev || pakHashTable[pak->namehash] == pak;
}

void FS_FreePak(pack_t *pak) {
	if (pak->handle) {
		FS_RemoveFromHandleList(pak);
		unzClose(pak->handle);
		pak->handle = nullptr;
	}
	Z_Free(pak);
}

static bool FS_PakInSearchPath(const pack_t *pak) {
	for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
		if (sp->pack == pak)
			return true;
	return false;
}

// A record that left the cache is freed at once unless a handle or the current search
// path still points to it; then it goes when the last of them lets go.
static void FS_DiscardPak(pack_t *pak) {
	if (pak->handleUsed > 0 || FS_PakInSearchPath(pak)) {
		pak->orphaned = true;
		return;
	}
	FS_FreePak(pak);
}

void FS_ResetCacheReferences(void) {
	for (pack_t *bucket : pakHashTable) {
		for (pack_t *pak = bucket; pak; pak = pak->next) {
			pak->touched = false;
			pak->referenced = 0;
		}
	}
}

void FS_FreeUnusedCache(void) {
	for (pack_t *&bucket : pakHashTable) {
		for (pack_t *pak = bucket, *next; pak; pak = next) {
			next = pak->next;
			if (pak->touched || pak->handleUsed > 0)
				continue;
			FS_RemoveFromCache(pak);
			FS_FreePak(pak);
			fs_paksReleased++;
		}
	}
}

void FS_FreeAllPaks(void) {
	for (pack_t *&bucket : pakHashTable) {
		for (pack_t *pak = bucket, *next; pak; pak = next) {
			next = pak->next;
			FS_RemoveFromCache(pak);
			FS_DiscardPak(pak);
		}
	}
	fs_cacheLoaded = false;
	fs_cacheSynced = true;
}

// ---- Entries ------------------------------------------------------------------------------------

bool FS_BannedPakFile(const char *filename) {
	// Files that run commands at every start must come from the user, not from an archive.
	// An empty name is no file: no lookup could ask for it.
	static const char *const banned[] = {"", "autoexec.cfg", "config.cfg", "cfg/autoexec.cfg", "cfg/config.cfg"};
	for (const char *b : banned)
		if (!strcmp(filename, b))
			return true;
	if (com_dedicatedProgram && (!strcmp(filename, "sv/cfg/autoexec.cfg") || !strcmp(filename, "sv/cfg/config.cfg")))
		return true;
	return false;
}

/*
FS_UnsafeEntryName: a stored name (before normalisation) that could only be meant to
reach outside the game tree or to confuse what is printed: a traversal ("../", "..\\",
"::", a final ".."), a leading '/' or '\\', a drive letter, or a control character. No
lookup can ask for such a name, so the entry is left out like a banned one; its CRC-32
still counts, so the archive's checksums stay those every other build computes.
*/
static bool FS_UnsafeEntryName(const char *name) {
	if (name[0] == '/' || name[0] == '\\' || FS_CheckDirTraversal(name))
		return true;
	if (((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')) && name[1] == ':')
		return true;
	for (const char *p = name; *p; p++)
		if ((unsigned char)*p < 0x20 || *p == 0x7f)
			return true;
	return false;
}

static void FS_NormalizeEntryName(char *name) {
	for (char *p = name; *p; p++) {
		if (*p == '\\' || *p == ':')
			*p = '/';
		else
			*p = (char)Y_tolower((byte)*p);
	}
}

static int FS_HashSizeFor(int count) {
	int size = 2;
	while (size < count && size < FS_MAX_HASH_SIZE)
		size <<= 1;
	return size;
}

static const char *FS_SkipFolders(const char *path) {
	const char *slash = strrchr(path, '/');
	return slash ? slash + 1 : path;
}

static void FS_ComputeChecksums(pack_t *pak) {
	pak->headerLongs[0] = LittleLong(fs_checksumFeed);
	pak->checksum = (int)Com_BlockChecksum(pak->headerLongs + 1, 4 * (pak->numHeaderLongs - 1));
	pak->pure_checksum = (int)Com_BlockChecksum(pak->headerLongs, 4 * pak->numHeaderLongs);
	pak->checksumFeed = fs_checksumFeed;
}

/*
FS_AllocPak: the record in one zone block: the record, the hash table, count entries,
the names area, the path, the base name and count + 1 checksum words. Null, with a
warning, when the block could never be had (a directory claiming millions of entries
must not end the program).
*/
static pack_t *FS_AllocPak(const char *zipfile, int count, int64_t namesLen, int numHeaderLongs) {
	const int hashSize = FS_HashSizeFor(count);
	const char *base = FS_SkipFolders(zipfile);
	const int64_t pathLen = (int64_t)strlen(zipfile) + 1;
	const int64_t baseLen = (int64_t)strlen(base) + 1;
	const int64_t total = (int64_t)sizeof(pack_t) + (int64_t)hashSize * (int64_t)sizeof(fileInPack_t *) +
	                      (int64_t)count * (int64_t)sizeof(fileInPack_t) + namesLen + pathLen + baseLen +
	                      (int64_t)numHeaderLongs * 4 + 16;
	if (total > Z_AvailableMemory()) {
		Com_WPrintf("%s: directory too large (%lld bytes)\n", base, (long long)total);
		return nullptr;
	}
	byte *block = (byte *)Z_TagMalloc((int)total, TAG_PACK);
	memset(block, 0, (size_t)total);
	pack_t *pak = (pack_t *)block;
	byte *p = block + sizeof(pack_t);
	pak->hashTable = (fileInPack_t **)p;
	p += hashSize * sizeof(fileInPack_t *);
	pak->buildBuffer = (fileInPack_t *)p;
	p += count * sizeof(fileInPack_t);
	// The words first after the pointers' part keeps them 4-byte aligned.
	pak->headerLongs = (int *)p;
	p += numHeaderLongs * 4;
	pak->pakFilename = (char *)p;
	memcpy(pak->pakFilename, zipfile, (size_t)pathLen);
	p += pathLen;
	pak->pakBasename = (char *)p;
	memcpy(pak->pakBasename, base, (size_t)baseLen);
	FS_StripExt(pak->pakBasename, ".pk3");
	p += baseLen;
	pak->namesArea = (char *)p;  // filled by the caller
	pak->hashSize = hashSize;
	pak->numfiles = count;
	pak->numHeaderLongs = 1;
	pak->pakGamename = "";
	return pak;
}

static void FS_AddEntry(pack_t *pak, int index, char *name, unsigned long pos, int size) {
	fileInPack_t *e = &pak->buildBuffer[index];
	e->name = name;
	e->pos = pos;
	e->size = size;
	const unsigned hash = Com_GenerateHashValue(name, (unsigned)pak->hashSize);
	e->next = pak->hashTable[hash];
	pak->hashTable[hash] = e;
}

const fileInPack_t *FS_FindInPak(const pack_t *pak, const char *name, unsigned fullHash, const fileInPack_t *after) {
	const fileInPack_t *e = after ? after->next : pak->hashTable[fullHash & (unsigned)(pak->hashSize - 1)];
	while (e && FS_FilenameCompare(e->name, name))
		e = e->next;
	return e;
}

// The current entry's information with its name cut to 255 characters and terminated.
static int FS_ZipEntryInfo(unzFile uf, unz_file_info *info, char *name) {
	const int err = unzGetCurrentFileInfo(uf, info, name, FS_ZPATH_SIZE - 1, nullptr, 0, nullptr, 0);
	name[FS_ZPATH_SIZE - 1] = '\0';
	return err;
}

static bool FS_SupportedEntry(const unz_file_info &info) {
	return (info.compression_method == 0 || info.compression_method == 8) && info.uncompressed_size <= 0x7fffffffu;
}

static pack_t *FS_LoadZipFileFromDisk(const char *zipfile) {
	unzFile uf = unzOpen(zipfile);
	if (!uf)
		return nullptr;
	unz_global_info gi;
	if (unzGetGlobalInfo(uf, &gi) != UNZ_OK) {
		unzClose(uf);
		return nullptr;
	}

	char name[FS_ZPATH_SIZE];
	unz_file_info info;
	int count = 0;
	int64_t namesLen = 0;
	if (unzGoToFirstFile(uf) == UNZ_OK) {
		for (uLong i = 0; i < gi.number_entry; i++) {
			if (FS_ZipEntryInfo(uf, &info, name) != UNZ_OK)
				break;
			if (FS_SupportedEntry(info)) {
				count++;
				namesLen += (int64_t)strlen(name) + 1;
			} else if (info.compression_method != 0 && info.compression_method != 8) {
				Com_WPrintf("%s|%s: unsupported compression method %i\n", FS_SkipFolders(zipfile), name,
				            (int)info.compression_method);
			} else {
				Com_WPrintf("%s|%s: entry too large (%lu bytes)\n", FS_SkipFolders(zipfile), name,
				            (unsigned long)info.uncompressed_size);
			}
			if (unzGoToNextFile(uf) != UNZ_OK)
				break;
		}
	}
	if (!count) {
		unzClose(uf);
		return nullptr;
	}

	pack_t *pak = FS_AllocPak(zipfile, count, namesLen, count + 1);
	if (!pak) {
		unzClose(uf);
		return nullptr;
	}
	char *names = pak->namesArea;
	int64_t namesUsed = 0;
	int seen = 0, kept = 0;
	if (unzGoToFirstFile(uf) == UNZ_OK) {
		for (uLong i = 0; i < gi.number_entry && seen < count; i++) {
			if (FS_ZipEntryInfo(uf, &info, name) != UNZ_OK)
				break;
			if (FS_SupportedEntry(info)) {
				seen++;
				if (info.uncompressed_size)
					pak->headerLongs[pak->numHeaderLongs++] = LittleLong((int)info.crc);
				const bool unsafe = FS_UnsafeEntryName(name);
				if (unsafe) {
					char shown[FS_ZPATH_SIZE];
					Y_strncpyz(shown, name, sizeof(shown));
					for (char *c = shown; *c; c++)
						if ((unsigned char)*c < 0x20 || *c == 0x7f)
							*c = '?';  // the name is not for the terminal to interpret
					Com_WPrintf("%s|%s: refused entry name\n", FS_SkipFolders(zipfile), shown);
				}
				FS_NormalizeEntryName(name);
				const int64_t len = (int64_t)strlen(name) + 1;
				if (unsafe || FS_BannedPakFile(name) || namesUsed + len > namesLen) {
					pak->numfiles--;
					pak->numBanned++;
				} else {
					char *stored = names + namesUsed;
					memcpy(stored, name, (size_t)len);
					namesUsed += len;
					FS_AddEntry(pak, kept++, stored, unzGetOffset(uf), (int)info.uncompressed_size);
				}
			}
			if (unzGoToNextFile(uf) != UNZ_OK)
				break;
		}
	}
	// The second walk can only see fewer entries than the first if the file changed in between.
	pak->numfiles = kept;
	FS_ComputeChecksums(pak);

	pak->handle = uf;
	unsigned size;
	int64_t mtime, ctime;
	if (!Sys_GetFileStats(zipfile, &size, &mtime, &ctime)) {
		FS_FreePak(pak);  // vanished meanwhile: a record outside the cache would never be freed
		return nullptr;
	}
	FS_AddToHandleList(pak);
	FS_InsertWithStats(pak, size, mtime, ctime);
	fs_paksReaded++;
	return pak;
}

pack_t *FS_LoadZipFile(const char *zipfile) {
	const int hash = FS_HashPK3(zipfile);
	pack_t *pak = pakHashTable[hash];
	while (pak && strcmp(pak->pakFilename, zipfile))
		pak = pak->next;
	if (pak) {
		unsigned size;
		int64_t mtime, ctime;
		if (Sys_GetFileStats(zipfile, &size, &mtime, &ctime) && size == pak->size && mtime == pak->mtime &&
		    ctime == pak->ctime) {
			if (pak->checksumFeed != fs_checksumFeed)
				FS_ComputeChecksums(pak);
			pak->touched = true;
			// A reader left open by the last start counts toward the idle limit again.
			if (!pak->handleUsed)
				FS_AddToHandleList(pak);
			return pak;
		}
		FS_RemoveFromCache(pak);
		FS_DiscardPak(pak);
	}
	return FS_LoadZipFileFromDisk(zipfile);
}

unzFile FS_ZipReOpen(const char *zipfile) {
	return unzOpen(zipfile);
}

int FS_GetZipChecksum(const char *zipfile) {
	const pack_t *pak = FS_LoadZipFile(zipfile);
	return pak ? pak->checksum : -1;
}

bool FS_ZipHoldsFile(const char *zipfile, const char *name) {
	const pack_t *pak = FS_LoadZipFile(zipfile);
	return pak && FS_FindInPak(pak, name, Com_GenerateHashValue(name, 0));
}

// Called when a search-path element lets go of its archive (fs_main.cpp's shutdown).
void FS_ReleaseSearchPak(pack_t *pak) {
	FS_RemoveFromHandleList(pak);
	pak->pakGamename = "";
	if (pak->orphaned && !pak->handleUsed && !FS_InCache(pak))
		FS_FreePak(pak);
}

// Called when the last handle reading from the archive closes (fs_files.cpp).
void FS_PakHandleClosed(pack_t *pak) {
	if (pak->orphaned && !FS_InCache(pak) && !FS_PakInSearchPath(pak))
		FS_FreePak(pak);
	else
		FS_AddToHandleList(pak);
}

// ---- The cache file --------------------------------------------------------------------------------

struct cacheRecordHead_t {
	int32_t nameLen, contentLen, numFiles, numHeaderLongs, extra;
	int64_t ctime, mtime;
	uint32_t size;
};
constexpr int CACHE_HEAD_SIZE = 40;

static bool fs_cacheReadClean;  // the last FS_LoadPakFromFile ended at the end of the file

static int64_t FS_GetLE64(const byte *p) {
	return (int64_t)((uint64_t)LittleLoad32(p) | (uint64_t)LittleLoad32(p + 4) << 32);
}

static void FS_PutLE64(byte *p, int64_t v) {
	LittleStore32(p, (uint32_t)(uint64_t)v);
	LittleStore32(p + 4, (uint32_t)((uint64_t)v >> 32));
}

static int64_t FS_BytesLeft(FILE *f) {
	struct stat st;
	const long pos = ftell(f);
	if (pos < 0 || fstat(fileno(f), &st) != 0)
		return -1;
	return (int64_t)st.st_size - pos;
}

bool FS_LoadPakFromFile(FILE *f) {
	byte raw[CACHE_HEAD_SIZE];
	fs_cacheReadClean = false;
	const size_t got = fread(raw, 1, sizeof(raw), f);
	if (got != sizeof(raw)) {
		fs_cacheReadClean = got == 0 && feof(f);
		return false;
	}
	cacheRecordHead_t h;
	h.nameLen = (int32_t)LittleLoad32(raw + 0);
	h.contentLen = (int32_t)LittleLoad32(raw + 4);
	h.numFiles = (int32_t)LittleLoad32(raw + 8);
	h.numHeaderLongs = (int32_t)LittleLoad32(raw + 12);
	h.extra = (int32_t)LittleLoad32(raw + 16);
	h.ctime = FS_GetLE64(raw + 20);
	h.mtime = FS_GetLE64(raw + 28);
	h.size = LittleLoad32(raw + 36);

	if (h.nameLen < 4 || h.nameLen > FS_OSPATH_SIZE + 4 || (h.nameLen & 3))
		return false;
	if (h.numFiles < 0 || h.contentLen < h.numFiles || (h.contentLen & 3))
		return false;
	if (h.numHeaderLongs < 1 || h.numHeaderLongs > (int64_t)h.numFiles + 1)
		return false;
	if (h.extra < 0 || (h.extra & 3))
		return false;
	// Everything the record announces must be in the file: no allocation on a bare claim.
	const int64_t rest = (int64_t)h.contentLen + 12 * (int64_t)h.numFiles + 4 * ((int64_t)h.numHeaderLongs - 1) + h.extra;
	const int64_t left = FS_BytesLeft(f);
	if (left < 0 || (int64_t)h.nameLen + rest > left)
		return false;

	char path[FS_OSPATH_SIZE + 4];
	if (fread(path, 1, (size_t)h.nameLen, f) != (size_t)h.nameLen || path[h.nameLen - 1] != '\0')
		return false;

	unsigned size;
	int64_t mtime, ctime;
	bool current = Sys_GetFileStats(path, &size, &mtime, &ctime) && size == h.size && mtime == h.mtime &&
	               ctime == h.ctime;
	if (current) {
		// A record for an archive already in memory (read at a start before the file came
		// to exist) would otherwise stand twice in its bucket.
		for (const pack_t *p = pakHashTable[FS_HashPK3(path)]; p; p = p->next)
			if (!strcmp(p->pakFilename, path))
				current = false;
	}
	if (!current) {
		if (fseek(f, (long)rest, SEEK_CUR) != 0)
			return false;
		fs_paksSkipped++;
		return true;
	}

	pack_t *pak = FS_AllocPak(path, h.numFiles, h.contentLen, h.numHeaderLongs);
	if (!pak)
		return false;
	char *names = pak->namesArea;
	if (h.contentLen && (fread(names, 1, (size_t)h.contentLen, f) != (size_t)h.contentLen ||
	                     names[h.contentLen - 1] != '\0')) {
		Z_Free(pak);
		return false;
	}
	int kept = 0;
	for (int i = 0; i < h.numFiles; i++) {
		byte rec[12];
		if (fread(rec, 1, sizeof(rec), f) != sizeof(rec)) {
			Z_Free(pak);
			return false;
		}
		const int32_t ofs = (int32_t)LittleLoad32(rec);
		const int32_t entrySize = (int32_t)LittleLoad32(rec + 4);
		const uint32_t pos = LittleLoad32(rec + 8);
		if (ofs < 0 || ofs >= h.contentLen || entrySize < 0) {
			Z_Free(pak);
			return false;
		}
		char *name = names + ofs;
		const bool unsafe = FS_UnsafeEntryName(name);
		FS_NormalizeEntryName(name);
		if (unsafe || FS_BannedPakFile(name)) {
			pak->numBanned++;
			continue;
		}
		FS_AddEntry(pak, kept++, name, pos, entrySize);
	}
	pak->numfiles = kept;
	pak->numHeaderLongs = h.numHeaderLongs;
	if (h.numHeaderLongs > 1 &&
	    fread(pak->headerLongs + 1, 4, (size_t)(h.numHeaderLongs - 1), f) != (size_t)(h.numHeaderLongs - 1)) {
		Z_Free(pak);
		return false;
	}
	FS_ComputeChecksums(pak);
	if (h.extra > 0 && fseek(f, h.extra, SEEK_CUR) != 0) {
		Z_Free(pak);
		return false;
	}
	fs_paksCached++;
	FS_InsertWithStats(pak, size, mtime, ctime);
	return true;
}

void FS_WriteCacheHeader(FILE *f) {
	byte header[4];
	LittleStore32(header, FS_CACHE_HEADER);
	fwrite(header, 1, sizeof(header), f);
}

// Null without a home path: the cache lives nowhere else.
static const char *FS_CacheFilePath(void) {
	return FS_BuildWholeOSPath(FS_GetHomePath(), FS_CacheFileName(), nullptr);
}

void FS_LoadCache(void) {
	const char *path = FS_CacheFilePath();
	FILE *f = path ? Sys_FOpen(path, "rb") : nullptr;
	if (!f)
		return;
	byte header[4];
	if (fread(header, 1, sizeof(header), f) != sizeof(header) || LittleLoad32(header) != FS_CACHE_HEADER) {
		fclose(f);
		return;
	}
	while (FS_LoadPakFromFile(f)) {
	}
	// A record that ended the reading early leaves the file to be rewritten at this start.
	if (!fs_cacheReadClean)
		fs_cacheSynced = false;
	fclose(f);
	fs_cacheLoaded = true;
	Com_Printf("...found %i cached paks\n", fs_paksCached);
}

/*
FS_WriteCacheRecord: one record. A banned entry is written as an entry named
BANNED_PLACEHOLDER, which the reader drops again like the original; so the record counts
every entry whose CRC-32 it carries, and the reader's bound on the CRC words (at most one
per entry) holds for every archive.
*/
static const char BANNED_PLACEHOLDER[] = "config.cfg";

static bool FS_WriteCacheRecord(FILE *f, const pack_t *pak) {
	const int pathLen = (int)strlen(pak->pakFilename);
	const int nameLen = (pathLen + 4) & ~3;
	int64_t contentLen = 0;
	for (int i = 0; i < pak->numfiles; i++)
		contentLen += (int64_t)strlen(pak->buildBuffer[i].name) + 1;
	const int64_t placeholderOfs = contentLen;
	if (pak->numBanned)
		contentLen += sizeof(BANNED_PLACEHOLDER);
	contentLen = (contentLen + 3) & ~(int64_t)3;
	if (contentLen < 4)
		contentLen = 4;  // the area's last byte is always a 0
	// The reader wants a byte of names per entry record; banned entries share one name.
	const int64_t records = (int64_t)pak->numfiles + pak->numBanned;
	if (contentLen < records)
		contentLen = (records + 3) & ~(int64_t)3;
	if (nameLen > FS_OSPATH_SIZE + 4 || contentLen > 0x7fffffff)
		return true;  // cannot be stored: left out, it is read from the archive next time

	byte head[CACHE_HEAD_SIZE];
	LittleStore32(head + 0, (uint32_t)nameLen);
	LittleStore32(head + 4, (uint32_t)contentLen);
	LittleStore32(head + 8, (uint32_t)(pak->numfiles + pak->numBanned));
	LittleStore32(head + 12, (uint32_t)pak->numHeaderLongs);
	LittleStore32(head + 16, 0);
	FS_PutLE64(head + 20, pak->ctime);
	FS_PutLE64(head + 28, pak->mtime);
	LittleStore32(head + 36, pak->size);
	if (fwrite(head, 1, sizeof(head), f) != sizeof(head))
		return false;

	char pathField[FS_OSPATH_SIZE + 4] = {};
	memcpy(pathField, pak->pakFilename, (size_t)pathLen);
	if (fwrite(pathField, 1, (size_t)nameLen, f) != (size_t)nameLen)
		return false;

	int64_t written = 0;
	for (int i = 0; i < pak->numfiles; i++) {
		const char *name = pak->buildBuffer[i].name;
		const size_t len = strlen(name) + 1;
		if (fwrite(name, 1, len, f) != len)
			return false;
		written += (int64_t)len;
	}
	if (pak->numBanned) {
		if (fwrite(BANNED_PLACEHOLDER, 1, sizeof(BANNED_PLACEHOLDER), f) != sizeof(BANNED_PLACEHOLDER))
			return false;
		written += (int64_t)sizeof(BANNED_PLACEHOLDER);
	}
	static const byte zeros[256] = {};
	for (int64_t pad = contentLen - written; pad > 0;) {
		const size_t n = pad > (int64_t)sizeof(zeros) ? sizeof(zeros) : (size_t)pad;
		if (fwrite(zeros, 1, n, f) != n)
			return false;
		pad -= (int64_t)n;
	}

	int64_t ofs = 0;
	for (int i = 0; i < pak->numfiles; i++) {
		const fileInPack_t *e = &pak->buildBuffer[i];
		byte rec[12];
		LittleStore32(rec, (uint32_t)ofs);
		LittleStore32(rec + 4, (uint32_t)e->size);
		LittleStore32(rec + 8, (uint32_t)e->pos);
		if (fwrite(rec, 1, sizeof(rec), f) != sizeof(rec))
			return false;
		ofs += (int64_t)strlen(e->name) + 1;
	}
	for (int i = 0; i < pak->numBanned; i++) {
		byte rec[12] = {};
		LittleStore32(rec, (uint32_t)placeholderOfs);
		if (fwrite(rec, 1, sizeof(rec), f) != sizeof(rec))
			return false;
	}
	const size_t words = (size_t)(pak->numHeaderLongs - 1);
	return words == 0 || fwrite(pak->headerLongs + 1, 4, words, f) == words;
}

void FS_SaveCache(void) {
	if (!fs_searchpaths)
		return;
	if (!fs_cacheLoaded) {
		Com_DPrintf("synced FS cache on startup\n");
		fs_cacheLoaded = true;
	} else if (fs_paksReaded + fs_paksSkipped + fs_paksReleased > 7) {
		Com_DPrintf("synced FS cache on readed=%i, released=%i, skipped=%i\n", fs_paksReaded, fs_paksReleased,
		            fs_paksSkipped);
	} else if (fs_cacheSynced) {
		return;
	}
	fs_cacheSynced = false;
	const char *whole = FS_CacheFilePath();
	if (!whole)
		return;
	char path[FS_OSPATH_SIZE];
	Y_strncpyz(path, whole, sizeof(path));
	FS_CreatePath(path);
	FILE *f = Sys_FOpen(path, "wb");
	if (!f)
		return;
	FS_WriteCacheHeader(f);
	bool ok = !ferror(f);
	for (const searchpath_t *sp = fs_searchpaths; sp && ok; sp = sp->next)
		if (sp->pack)
			ok = FS_WriteCacheRecord(f, sp->pack);
	if (fclose(f) != 0)
		ok = false;
	if (!ok) {
		// A half-written file would cost a damaged record at every start: none is better.
		remove(path);
		return;
	}
	fs_paksReaded = 0;
	fs_paksSkipped = 0;
	fs_paksReleased = 0;
	fs_cacheSynced = true;
}
