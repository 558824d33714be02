// fs_files.cpp: the 64-entry handle table and everything that opens, reads, writes, seeks
// and closes through it: lookups along the search path (archive entries by their hash
// bucket, folders by trying the file), whole-file reads into temporary hunk memory, the
// writers (always under the home path), the FS_SV_ variants directly under a root, the
// FS_Home_ variant in the home game folder, rename, remove and copy.
//
// A name that could leave the tree is refused before any path is built from it, at every
// entry point here, so no caller has to remember the rule.

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "filesystem/fs_local.h"
#include "platform/sys.h"
#include "shared/y_hash.h"

// A slot is free exactly while its handleFiles.o is null. Slot 0 is not handed out by the searches
// below, so handle 0 can stand for no file. The same test is made on archive entries, which store
// handleFiles.z, so it rests on the two members sharing storage.
fileHandleData_t fsh[MAX_FILE_HANDLES];
// FS_HandleForFile puts this back to -1 and FS_OpenInPak sets it. A lookup that finds nothing
// takes no handle and so leaves the earlier value standing.
int fs_lastPakIndex = -1;
// Counts the FS_ReadFile buffers not yet given back through FS_FreeFile. Every successful read
// adds one, and the temporary hunk memory is cleared when the count returns to zero.
static int fs_loadStack;

int FS_LoadStack(void) {
	return fs_loadStack;
}

// Lets a caller that holds an open resource ask first, because FS_HandleForFile answers a full
// table with a drop error instead of a return value.
bool FS_HandleAvailable(void) {
	for (int i = 1; i < MAX_FILE_HANDLES; i++)
		if (!fsh[i].handleFiles.o)
			return true;
	return false;
}

// Picks the lowest free slot but does not reserve it: the slot counts as taken only once the
// caller stores an open file in it. A failed open therefore has nothing to release, and two calls
// without a store between them return the same number.
int FS_HandleForFile(void) {
	for (int i = 1; i < MAX_FILE_HANDLES; i++) {
		if (!fsh[i].handleFiles.o) {
			fsh[i].pak = nullptr;
			fsh[i].pakIndex = -1;
			fs_lastPakIndex = -1;
			return i;
		}
	}
	Com_Error(ERR_DROP, "FS_HandleForFile: none free");
}

static bool FS_ValidHandle(fileHandle_t f) {
	return f > 0 && f < MAX_FILE_HANDLES;
}

// Returns a usable stream or raises a drop error, so callers need no null test. The archive test
// comes before the null test and keeps an archive reader from being passed off as a FILE.
FILE *FS_FileForHandle(fileHandle_t f) {
	if (!FS_ValidHandle(f))
		Com_Error(ERR_DROP, "FS_FileForHandle: out of range");
	if (fsh[f].zipFile)
		Com_Error(ERR_DROP, "FS_FileForHandle: can't get FILE on zip file");
	if (!fsh[f].handleFiles.o)
		Com_Error(ERR_DROP, "FS_FileForHandle: NULL");
	return fsh[f].handleFiles.o;
}

// An out-of-range handle gives -1, the same value FS_HandleForFile leaves in a slot until an
// archive open replaces it.
int FS_PakIndexForHandle(fileHandle_t f) {
	return FS_ValidHandle(f) ? fsh[f].pakIndex : -1;
}

// Measures by seeking to the end and then restores the old position, so a caller can read on from
// where the stream stood. A failed measurement gives 0, and lengths beyond an int are held at
// 0x7fffffff.
int FS_FileLength(FILE *h) {
	const long pos = ftell(h);
	fseek(h, 0, SEEK_END);
	const long end = ftell(h);
	fseek(h, pos, SEEK_SET);
	if (end < 0)
		return 0;
	return end > 0x7fffffff ? 0x7fffffff : (int)end;
}

static void FS_RefuseName(const char *function, const char *name) {
	Com_WPrintf("%s: refused file name \"%s\"\n", function, name);
}

// ---- Reading ------------------------------------------------------------------------------------

void FS_MarkReference(pack_t *pak, const char *name) {
	// The bits only accumulate here. Testing each bit first skips the name comparison once the
	// archive is already marked.
	if (!(pak->referenced & FS_GENERAL_REF) && FS_GeneralRef(name))
		pak->referenced |= FS_GENERAL_REF;
	if (!(pak->referenced & FS_CGAME_REF) && !strcmp(name, "vm/cgame.yvm"))
		pak->referenced |= FS_CGAME_REF;
	if (!(pak->referenced & FS_UI_REF) && !strcmp(name, "vm/ui.yvm"))
		pak->referenced |= FS_UI_REF;
}

static int FS_OpenInPak(pack_t *pak, const fileInPack_t *entry, fileHandle_t *file, bool uniqueFILE) {
	FS_MarkReference(pak, entry->name);
	// The handle first: a full table is a drop error, and no reader may be left open by it.
	const fileHandle_t h = FS_HandleForFile();
	// The archive is opened on first use and the reader kept in the pack for later opens. It goes
	// on the handle list while no entry of it is in use, so if the entry fails to open below, the
	// archive is still listed.
	if (!pak->handle) {
		pak->handle = unzOpen(pak->pakFilename);
		if (!pak->handle) {
			Com_Printf("^1Error opening %s@%s\n", pak->pakBasename, entry->name);
			*file = 0;
			return -1;
		}
		if (!pak->handleUsed)
			FS_AddToHandleList(pak);
	}
	unzFile reader = pak->handle;
	// A reader has one current entry and one position, so opening another entry through the shared
	// reader would disturb a file still being read. A unique handle gets a reader of its own,
	// which every failure path from here on must close.
	if (uniqueFILE) {
		reader = FS_ZipReOpen(pak->pakFilename);
		if (!reader) {
			Com_Printf("^1Couldn't reopen %s", pak->pakFilename);
			*file = 0;
			return -1;
		}
	}
	// A damaged local header is found only here; it fails the open like a missing archive.
	unz_file_info info;
	// The stored position leads straight to the entry's record, so the archive is not searched by
	// name again.
	if (unzSetOffset(reader, entry->pos) != UNZ_OK || unzOpenCurrentFile(reader) != UNZ_OK ||
	    unzGetCurrentFileInfo(reader, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
		Com_Printf("^1Error opening %s@%s\n", pak->pakBasename, entry->name);
		if (uniqueFILE)
			unzClose(reader);
		*file = 0;
		return -1;
	}
	// The slot is filled only after every step that can fail, so the error returns above leave it
	// free.
	fileHandleData_t *fh = &fsh[h];
	fh->handleFiles.z = reader;
	fh->zipFile = true;
	fh->unique = uniqueFILE;
	Y_strncpyz(fh->name, entry->name, sizeof(fh->name));
	fh->zipFilePos = entry->pos;
	fh->zipFileLen = entry->size;
	fh->pakIndex = pak->index;
	// Has to follow FS_HandleForFile, which resets the value to -1.
	fs_lastPakIndex = pak->index;
	fh->pak = pak;
	// An archive with an entry in use leaves the list. The count raised next is lowered again in
	// FS_CloseHandleRecord, for shared and unique readers alike.
	FS_RemoveFromHandleList(pak);
	pak->handleUsed++;
	if (fs_debug->integer)
		Com_Printf("FS_FOpenFileRead: %s (found in '%s')\n", entry->name, pak->pakFilename);
	*file = h;
	// The size is unsigned and may exceed an int: 3000000000 is returned as 2147483647 rather than
	// as a negative number that would look like a failure.
	return info.uncompressed_size > 0x7fffffffu ? 0x7fffffff : (int)info.uncompressed_size;
}

// Walks the search path and stops at the first element that has the name. Returns the length, or
// -1 with a zero handle. With a null file it only answers the length and takes no handle.
int FS_FOpenFileRead(const char *filename, fileHandle_t *file, bool uniqueFILE) {
	FS_CheckInit();
	if (!filename)
		Com_Error(ERR_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed\n");
	// One leading slash is dropped before the name is checked, so "/maps/a.bsp" is looked up as
	// "maps/a.bsp".
	if (filename[0] == '/' || filename[0] == '\\')
		filename++;
	if (!filename[0] || !FS_SafeGamePath(filename)) {
		if (file)
			*file = 0;
		return -1;
	}

	// Computed once here and passed to the lookup in each archive.
	const unsigned fullHash = Com_GenerateHashValue(filename, 0);
	// With a server's archive list in force, archives that are not pure are passed over, except
	// when com_dedicatedProgram is set.
	const bool pureFilter = fs_numServerPaks && !com_dedicatedProgram;
	for (searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
		if (sp->pack) {
			pack_t *pak = sp->pack;
			if (pureFilter && !FS_PakIsPure(pak))
				continue;
			const fileInPack_t *e = FS_FindInPak(pak, filename, fullHash);
			if (!e)
				continue;
			if (!file)
				return e->size;
			// The search ends here even if the open fails: a damaged entry gives -1 and does not
			// fall through to a later element with the same name.
			return FS_OpenInPak(pak, e, file, uniqueFILE);
		}
		if (sp->policy == DIR_DENY)
			continue;
		const char *ospath = FS_BuildWholeOSPath(sp->dir->path, sp->dir->gamedir, filename);
		FILE *f = ospath ? Sys_FOpen(ospath, "rb") : nullptr;
		if (!f)
			continue;
		const int len = FS_FileLength(f);
		if (!file) {
			fclose(f);
			return len;
		}
		if (!FS_HandleAvailable())
			fclose(f);  // the drop error below must not leave the file open
		const fileHandle_t h = FS_HandleForFile();
		fsh[h].handleFiles.o = f;
		fsh[h].zipFile = false;
		Y_strncpyz(fsh[h].name, filename, sizeof(fsh[h].name));
		if (fs_debug->integer)
			Com_Printf("FS_FOpenFileRead: %s (found in '%s/%s')\n", filename, sp->dir->path, sp->dir->gamedir);
		*file = h;
		return len;
	}
	if (file)
		*file = 0;
	return -1;
}

// Returns the number of bytes delivered, which is short at the end of the file. Unlike FS_Write, a
// bad or closed handle yields 0 instead of an error.
int FS_Read(void *buffer, int len, fileHandle_t f) {
	FS_CheckInit();
	if (!FS_ValidHandle(f) || !fsh[f].handleFiles.o || len <= 0)
		return 0;
	if (fsh[f].zipFile) {
		const int r = unzReadCurrentFile(fsh[f].handleFiles.z, buffer, (unsigned)len);
		return r < 0 ? 0 : r;  // a damaged entry reads as its end
	}
	byte *buf = (byte *)buffer;
	int remaining = len;
	bool triedOnce = false;
	// An empty read is retried once after clearing the stream's state, and two in a row end the
	// loop. With 100 bytes asked and 60 left, the first pass takes 60, the next two get nothing,
	// and 60 is returned.
	while (remaining) {
		const size_t got = fread(buf, 1, (size_t)remaining, fsh[f].handleFiles.o);
		if (got == 0) {
			if (triedOnce)
				return len - remaining;
			triedOnce = true;
			clearerr(fsh[f].handleFiles.o);
			continue;
		}
		triedOnce = false;
		remaining -= (int)got;
		buf += got;
	}
	return len;
}

// Hands out the whole file with a zero byte after it, to be given back through FS_FreeFile.
// Returns the length, or -1 with a null buffer; a null buffer argument asks for the length alone.
// Names containing ".cfg" also pass through the journal when one is open.
int FS_ReadFile(const char *qpath, void **buffer) {
	FS_CheckInit();
	if (!qpath || !qpath[0])
		Com_Error(ERR_FATAL, "FS_ReadFile with empty name");

	const bool isConfig = strstr(qpath, ".cfg") != nullptr;
	const bool journalOpen = com_journal && com_journalDataFile && isConfig;
	// Replay: the disk is not consulted. Each record is a 4-byte little-endian length, followed by
	// the contents if they were read, and carries no name, so requests must come in the order in
	// which they were recorded.
	if (journalOpen && com_journal->integer == 2) {
		Com_DPrintf("Loading %s from journal file.\n", qpath);
		int len = 0;
		if (FS_Read(&len, 4, com_journalDataFile) != 4) {
			if (buffer)
				*buffer = nullptr;
			return -1;
		}
		len = LittleLong(len);
		if (!len) {
			if (!buffer)
				return 1;  // length queries of older journals
			*buffer = nullptr;
			return -1;
		}
		if (!buffer)
			return len;
		// The length comes from the journal file: it may be damaged.
		if (len < 0 || len >= 0x7fffffff)
			Com_Error(ERR_FATAL, "Error reading from journal file: bad length %i for %s", len, qpath);
		// The extra byte holds the terminator, which is not part of the returned length.
		byte *buf = (byte *)Hunk_AllocateTempMemory(len + 1);
		if (FS_Read(buf, len, com_journalDataFile) != len)
			Com_Error(ERR_FATAL, "Read from journalDataFile failed");
		buf[len] = 0;
		fs_loadStack++;
		*buffer = buf;
		return len;
	}
	const bool recording = journalOpen && com_journal->integer == 1;

	fileHandle_t h;
	const int len = FS_FOpenFileRead(qpath, &h, false);
	// The handle decides, not the length, because an empty file is found with length 0.
	if (!h) {
		if (buffer)
			*buffer = nullptr;
		// A missing file is recorded too. Without its zero, replay would take the next file's
		// record for this one.
		if (recording) {
			Com_DPrintf("Writing zero for %s to journal file.\n", qpath);
			const int zero = 0;
			FS_Write(&zero, 4, com_journalDataFile);
			FS_Flush(com_journalDataFile);
		}
		return -1;
	}
	// A length query records no contents, matching the replay branch that returns right after the
	// length when no buffer is given.
	if (!buffer) {
		if (recording) {
			Com_DPrintf("Writing len for %s to journal file.\n", qpath);
			const int le = LittleLong(len);
			FS_Write(&le, 4, com_journalDataFile);
			FS_Flush(com_journalDataFile);
		}
		FS_FCloseFile(h);
		return len;
	}

	// What the hunk cannot give is refused here rather than ending the frame in the allocator.
	const int room = Hunk_MemoryRemaining() > 0 ? Hunk_MemoryRemaining() : Z_AvailableMemory();
	// Keeps a margin of 64 bytes, which also covers the terminator. With 1000 bytes of room, 935
	// is the longest file accepted.
	if (len < 0 || len >= room - 64) {
		Com_WPrintf("FS_ReadFile: %s is too large (%i bytes)\n", qpath, len);
		FS_FCloseFile(h);
		*buffer = nullptr;
		return -1;
	}
	byte *buf = (byte *)Hunk_AllocateTempMemory(len + 1);
	if (FS_Read(buf, len, h) != len) {
		Com_WPrintf("FS_ReadFile: short read of %s\n", qpath);
		Hunk_FreeTempMemory(buf);
		FS_FCloseFile(h);
		*buffer = nullptr;
		return -1;
	}
	buf[len] = 0;
	fs_loadStack++;
	FS_FCloseFile(h);
	// Written only after a complete read, length first and then the bytes, which is the order
	// replay reads them in.
	if (recording) {
		Com_DPrintf("Writing %s to journal file.\n", qpath);
		const int le = LittleLong(len);
		FS_Write(&le, 4, com_journalDataFile);
		FS_Write(buf, len, com_journalDataFile);
		FS_Flush(com_journalDataFile);
	}
	*buffer = buf;
	return len;
}

// Takes only buffers from FS_ReadFile, since each call lowers the shared count. The last one out
// clears the temporary hunk memory as a whole.
void FS_FreeFile(void *buffer) {
	FS_CheckInit();
	if (!buffer)
		Com_Error(ERR_FATAL, "FS_FreeFile( NULL )");
	fs_loadStack--;
	Hunk_FreeTempMemory(buffer);
	if (fs_loadStack == 0)
		Hunk_ClearTempMemory();
}

// Fills the slot the caller picked only if the file opens. On failure the slot is still free, so
// the caller can try the same number with another path.
static int FS_OpenDiskFile(fileHandle_t h, const char *ospath, const char *name, fileHandle_t *file) {
	FILE *f = Sys_FOpen(ospath, "rb");
	if (!f) {
		*file = 0;
		return -1;
	}
	fsh[h].handleFiles.o = f;
	fsh[h].zipFile = false;
	Y_strncpyz(fsh[h].name, name, sizeof(fsh[h].name));
	*file = h;
	return FS_FileLength(f);
}

// Tries the name directly under each root, with no game folder between and no archives consulted.
// The home path comes first and the first file that opens wins.
int FS_SV_FOpenFileRead(const char *filename, fileHandle_t *fp) {
	FS_CheckInit();
	if (!fp)
		return -1;
	const fileHandle_t h = FS_HandleForFile();
	*fp = 0;
	if (!filename || !filename[0] || !FS_SafeGamePath(filename))
		return -1;
	// An unset root becomes an empty string and is skipped by the loop. The base path is blanked
	// when it equals the home path, so the same folder is not tried twice.
	struct {
		const char *root;
		const char *label;
	} roots[] = {
	    {FS_GetHomePath(), "fs_homePath"},
	    {Y_stricmp(FS_GetHomePath(), fs_basePath->string) ? fs_basePath->string : "", "fs_basePath"},
	    {fs_y3_path ? fs_y3_path->string : "", "fs_y3_path"},
	    {fs_yl_path ? fs_yl_path->string : "", "fs_yl_path"},
	    {fs_y2_path ? fs_y2_path->string : "", "fs_y2_path"},
	    {fs_y_path ? fs_y_path->string : "", "fs_y_path"},
	};
	for (const auto &r : roots) {
		if (!r.root[0])
			continue;
		const char *ospath = FS_BuildWholeOSPath(r.root, filename, nullptr);
		if (!ospath)
			continue;
		if (fs_debug->integer)
			Com_Printf("FS_SV_FOpenFileRead (%s): %s\n", r.label, ospath);
		// Only -1 moves on to the next root; an empty file has length 0 and counts as found.
		const int len = FS_OpenDiskFile(h, ospath, filename, fp);
		if (len >= 0)
			return len;
	}
	return -1;
}

// Looks in one place only, the current game folder under the home path, so archives and the other
// roots cannot supply the file.
int FS_Home_FOpenFileRead(const char *filename, fileHandle_t *file) {
	FS_CheckInit();
	if (!file)
		return -1;
	const fileHandle_t h = FS_HandleForFile();
	*file = 0;
	if (!filename || !filename[0] || !FS_SafeGamePath(filename))
		return -1;
	const char *path = FS_BuildWholeOSPath(FS_GetHomePath(), fs_gamedir, filename);
	if (!path)
		return -1;
	if (fs_debug->integer)
		Com_Printf("%s: %s\n", "FS_Home_FOpenFileRead", path);
	return FS_OpenDiskFile(h, path, filename, file);
}

// ---- Writing --------------------------------------------------------------------------------------

/*
FS_OpenForWrite: the writers. A refused extension is the fatal error of
FS_CheckFilenameIsNotAllowed for the engine's own calls; for calls on behalf of a game
module (refusalIsFatal false) it is a printed refusal and no handle.
*/
static fileHandle_t FS_OpenForWrite(const char *qpath, const char *mode, const char *function, bool svPath,
                                    bool refusalIsFatal) {
	FS_CheckInit();
	if (!qpath || !qpath[0])
		return 0;
	if (!FS_SafeGamePath(qpath)) {
		FS_RefuseName(function, qpath);
		return 0;
	}
	// A name too long for a whole path is refused, quietly (a module may pass any length),
	// rather than written under a cut name.
	const char *whole = svPath ? FS_BuildWholeOSPath(FS_GetHomePath(), qpath, nullptr)
	                           : FS_BuildWholeOSPath(FS_GetHomePath(), fs_gamedir, qpath);
	if (!whole)
		return 0;
	// The path is needed across several further calls, so it is kept in a local copy.
	char ospath[FS_OSPATH_SIZE];
	Y_strncpyz(ospath, whole, sizeof(ospath));
	if (fs_debug->integer)
		Com_Printf("%s: %s\n", function, ospath);
	const char *ext = "";
	// Checked before the file is opened, because opening with "wb" would already have emptied an
	// existing file.
	if (!FS_AllowedExtension(ospath, svPath, &ext)) {
		if (refusalIsFatal)
			FS_CheckFilenameIsNotAllowed(ospath, function, svPath);
		Com_Printf("%s: Not allowed to manipulate '%s' due to %s extension\n", function, qpath, ext);
		return 0;
	}
	const fileHandle_t h = FS_HandleForFile();
	if (svPath && fs_debug->integer)
		Com_Printf("writing to: %s\n", ospath);
	FILE *f = Sys_FOpen(ospath, mode);
	// Opening for writing creates a file but not its folders. The first failure therefore builds
	// the path, where a true result means it could not, and the open is tried once more.
	if (!f) {
		if (FS_CreatePath(ospath))
			return 0;
		f = Sys_FOpen(ospath, mode);
		if (!f)
			return 0;
	}
	fsh[h].handleFiles.o = f;
	Y_strncpyz(fsh[h].name, qpath, sizeof(fsh[h].name));
	fsh[h].handleSync = false;
	fsh[h].zipFile = false;
	return h;
}

fileHandle_t FS_FOpenFileWrite(const char *qpath) {
	return FS_OpenForWrite(qpath, "wb", "FS_FOpenFileWrite", false, true);
}

fileHandle_t FS_FOpenFileAppend(const char *qpath) {
	return FS_OpenForWrite(qpath, "ab", "FS_FOpenFileAppend", false, true);
}

// Writes directly under the home path, without the game folder.
fileHandle_t FS_SV_FOpenFileWrite(const char *filename) {
	return FS_OpenForWrite(filename, "wb", "FS_SV_FOpenFileWrite", true, true);
}

// Reading returns the file's length, the writing modes return 0, and -1 means no handle. With a
// null handle pointer only reading is possible, as a length query.
int FS_FOpenFileByMode(const char *qpath, fileHandle_t *f, fsMode_t mode) {
	if (!qpath || !qpath[0]) {
		if (f)
			*f = 0;
		return -1;
	}
	int r = 0;
	switch (mode) {
	case FS_READ:
		// Asks for a unique reader, so the file keeps its place while other entries of the same
		// archive are opened.
		r = FS_FOpenFileRead(qpath, f, true);
		if (!f)
			return r;
		break;
	case FS_WRITE:
		if (!f)
			return -1;
		*f = FS_OpenForWrite(qpath, "wb", "FS_FOpenFileWrite", false, false);
		break;
	case FS_APPEND:
	case FS_APPEND_SYNC:
		if (!f)
			return -1;
		*f = FS_OpenForWrite(qpath, "ab", "FS_FOpenFileAppend", false, false);
		break;
	default:
		Com_Error(ERR_FATAL, "FSH_FOpenFile: bad mode %i", (int)mode);
	}
	if (!*f)
		return -1;
	// FS_APPEND_SYNC opens exactly like FS_APPEND; this flag is the whole difference and makes
	// FS_Write flush after each call.
	fsh[*f].handleSync = mode == FS_APPEND_SYNC;
	return mode == FS_READ ? r : 0;
}

// Returns len or 0, never a partial count: after a failure 0 is returned even if some bytes went
// out. A bad handle or an archive entry is a drop error from FS_FileForHandle.
int FS_Write(const void *buffer, int len, fileHandle_t h) {
	FS_CheckInit();
	FILE *f = FS_FileForHandle(h);
	const byte *buf = (const byte *)buffer;
	int remaining = len;
	bool triedOnce = false;
	while (remaining > 0) {
		const size_t written = fwrite(buf, 1, (size_t)remaining, f);
		if (written == 0) {
			// A stream error ends the write at once. A write of nothing without an error is tried
			// once more before giving up.
			if (ferror(f)) {
				Com_Printf("FS_Write: -1 bytes written\n");
				return 0;
			}
			if (triedOnce) {
				Com_Printf("FS_Write: 0 bytes written\n");
				return 0;
			}
			triedOnce = true;
			continue;
		}
		triedOnce = false;
		remaining -= (int)written;
		buf += written;
	}
	if (fsh[h].handleSync)
		fflush(f);
	return len;
}

void FS_Printf(fileHandle_t h, const char *fmt, ...) {
	char msg[MAX_PRINT_MSG];
	va_list argptr;
	va_start(argptr, fmt);
	Y_vsnprintf(msg, sizeof(msg), fmt, argptr);
	va_end(argptr);
	// The length is taken from the finished text, so the terminating zero is not written to the
	// file.
	FS_Write(msg, (int)strlen(msg), h);
}

bool FS_WriteFile(const char *qpath, const void *buffer, int size) {
	FS_CheckInit();
	if (!qpath || !buffer)
		Com_Error(ERR_FATAL, "FS_WriteFile: NULL parameter");
	const fileHandle_t f = FS_FOpenFileWrite(qpath);
	if (!f) {
		Com_Printf("Failed to open %s\n", qpath);
		return false;
	}
	// A full disk shows in the write or in the flush of what stayed buffered.
	bool written = FS_Write(buffer, size, f) == size;
	// The flush stands on the left so that it runs even after a failed write.
	written = FS_Flush(f) && written;
	FS_FCloseFile(f);
	if (!written)
		Com_Printf("Failed to write %s\n", qpath);
	return written;
}

// ---- Positioning and closing ---------------------------------------------------------------------

// Reads and drops count bytes of an archive entry; stops early at the entry's end.
static void FS_SkipInEntry(fileHandle_t f, int64_t count) {
	// Static to keep 64 KB off the stack; the bytes are never looked at. Skipping 150000 takes
	// reads of 65536, 65536 and 18928.
	static byte scratch[65536];
	while (count > 0) {
		const int chunk = count > (int64_t)sizeof(scratch) ? (int)sizeof(scratch) : (int)count;
		const int r = FS_Read(scratch, chunk, f);
		if (r <= 0)
			return;
		count -= r;
	}
}

// A compressed entry can only be read forward, so archive seeks either read and drop bytes or
// reopen the entry and skip from its start. They return the offset given, while disk files return
// fseek's result, where 0 is success.
int FS_Seek(fileHandle_t f, long offset, fsOrigin_t origin) {
	FS_CheckInit();
	if (FS_ValidHandle(f) && fsh[f].zipFile && fsh[f].handleFiles.z) {
		fileHandleData_t *fh = &fsh[f];
		const int64_t cur = FS_FTell(f);
		const int64_t len = fh->zipFileLen;
		int64_t target;
		// Backward moves become an absolute target, held at 0 or above: at position 500, an offset
		// of -200 from the current place gives 300.
		if (offset < 0) {
			if (origin == FS_SEEK_CUR)
				target = cur + offset;
			else if (origin == FS_SEEK_END)
				target = len + offset;
			else
				target = 0;
			if (target < 0)
				target = 0;
		} else if (origin == FS_SEEK_CUR) {
			FS_SkipInEntry(f, offset);
			return (int)offset;
		} else if (origin == FS_SEEK_END) {
			// The distance still to go: in an entry of 1000 bytes at position 400, offset 0 from
			// the end skips 600. Anything past the end stops there.
			FS_SkipInEntry(f, len - cur + offset);
			return (int)offset;
		} else if (origin == FS_SEEK_SET) {
			target = offset;
		} else {
			Com_Error(ERR_FATAL, "Bad origin in FS_Seek");
		}
		// Reopening puts the entry back at its first byte, so the target is also the number of
		// bytes to skip, and the cost grows with it. A target equal to the current position is
		// left alone.
		if (target != cur) {
			unzSetOffset(fh->handleFiles.z, fh->zipFilePos);
			unzOpenCurrentFile(fh->handleFiles.z);
			FS_SkipInEntry(f, target);
		}
		return (int)offset;
	}
	FILE *file = FS_FileForHandle(f);
	int whence;
	switch (origin) {
	case FS_SEEK_CUR: whence = SEEK_CUR; break;
	case FS_SEEK_END: whence = SEEK_END; break;
	case FS_SEEK_SET: whence = SEEK_SET; break;
	default: Com_Error(ERR_FATAL, "Bad origin in FS_Seek");
	}
	return fseek(file, offset, whence);
}

// For an archive entry this is the position in the uncompressed data, the same measure FS_Seek
// works in.
int FS_FTell(fileHandle_t f) {
	if (FS_ValidHandle(f) && fsh[f].zipFile && fsh[f].handleFiles.z)
		return (int)unztell(fsh[f].handleFiles.z);
	return (int)ftell(FS_FileForHandle(f));
}

bool FS_Flush(fileHandle_t f) {
	return fflush(FS_FileForHandle(f)) == 0;
}

// Turns the stream's buffering off for good instead of flushing once. The C standard allows
// setvbuf only before other operations on the stream, so it belongs right after the open.
void FS_ForceFlush(fileHandle_t f) {
	setvbuf(FS_FileForHandle(f), nullptr, _IONBF, 0);
}

void FS_CloseHandleRecord(fileHandle_t f) {
	if (!FS_ValidHandle(f))
		return;
	fileHandleData_t *fh = &fsh[f];
	if (fh->zipFile && fh->handleFiles.z) {
		unzCloseCurrentFile(fh->handleFiles.z);
		// Only a unique reader belongs to the handle. A shared one stays open in the pack for
		// other entries.
		if (fh->unique)
			unzClose(fh->handleFiles.z);
		// Undoes the count taken in FS_OpenInPak; the last handle to close passes the archive to
		// FS_PakHandleClosed.
		if (fh->pak && --fh->pak->handleUsed == 0)
			FS_PakHandleClosed(fh->pak);
	} else if (fh->handleFiles.o) {
		// The stream goes first, so a child blocked on the pipe sees its other end close before it
		// is reaped.
		fclose(fh->handleFiles.o);
		if (fh->pipePid)
			FS_PipeReap(fh->pipePid);  // however the pipe is closed, no child is left behind
	}
	// Zeroing frees the slot and also clears unique, pipePid and handleSync. FS_HandleForFile
	// resets only the pack fields, so a leftover value would pass to the next file in this slot.
	memset(fh, 0, sizeof(*fh));
}

void FS_FCloseFile(fileHandle_t f) {
	FS_CheckInit();
	FS_CloseHandleRecord(f);
}

// ---- Files in the home path -------------------------------------------------------------------------

static bool FS_OSFileExists(const char *ospath) {
	// Existence is tested by opening, so a file that cannot be read counts as missing.
	FILE *f = Sys_FOpen(ospath, "rb");
	if (!f)
		return false;
	fclose(f);
	return true;
}

static bool FS_FileExistsUnder(const char *base, const char *game, const char *qpath) {
	const char *ospath = FS_BuildWholeOSPath(base, game, qpath);
	return ospath && FS_OSFileExists(ospath);
}

// Looks only in the game folder under the home path; a file present just in an archive or under
// the base path gives false.
bool FS_FileExists(const char *file) {
	return FS_FileExistsInPath(file, FS_GetHomePath());
}

bool FS_FileExistsInPath(const char *file, const char *base) {
	if (!base || !base[0] || !file || !file[0] || !FS_SafeGamePath(file))
		return false;
	return FS_FileExistsUnder(base, fs_gamedir, file);
}

bool FS_SV_FileExists(const char *file) {
	if (!file || !file[0] || !FS_SafeGamePath(file))
		return false;
	if (FS_FileExistsUnder(FS_GetHomePath(), file, nullptr))
		return true;
	return Y_stricmp(FS_GetHomePath(), fs_basePath->string) && FS_FileExistsUnder(fs_basePath->string, file, nullptr);
}

// Takes a finished operating-system path rather than a game name, hence the traversal test here in
// place of FS_SafeGamePath.
void FS_Remove(const char *osPath) {
	FS_CheckFilenameIsNotAllowed(osPath, "FS_Remove", true);
	if (FS_CheckDirTraversal(osPath)) {
		FS_RefuseName("FS_Remove", osPath);
		return;
	}
	remove(osPath);
}

void FS_HomeRemove(const char *homePath) {
	if (!homePath || !homePath[0] || !FS_SafeGamePath(homePath)) {
		FS_RefuseName("FS_HomeRemove", homePath ? homePath : "");
		return;
	}
	FS_CheckFilenameIsNotAllowed(homePath, "FS_HomeRemove", false);
	const char *ospath = FS_BuildWholeOSPath(FS_GetHomePath(), fs_gamedir, homePath);
	if (ospath)
		remove(ospath);
}

// Copies through one buffer holding the whole file. Refusals and files that cannot be opened
// return false, but a short read or write is fatal.
bool FS_CopyFile(const char *fromOSPath, const char *toOSPath) {
	Com_Printf("copy %s to %s\n", fromOSPath, toOSPath);
	if (strstr(fromOSPath, "journal.dat") || strstr(fromOSPath, "journaldata.dat")) {
		Com_Printf("Ignoring journal files\n");
		return false;
	}
	if (FS_CheckDirTraversal(fromOSPath) || FS_CheckDirTraversal(toOSPath)) {
		FS_RefuseName("FS_CopyFile", FS_CheckDirTraversal(fromOSPath) ? fromOSPath : toOSPath);
		return false;
	}
	FILE *f = Sys_FOpen(fromOSPath, "rb");
	if (!f)
		return false;
	// A file too long for the copy's length would be copied short, and a move would then
	// remove the rest of it with the source: refuse it whole.
	struct stat st;
	// Has to use fstat, since FS_FileLength caps its answer: a 5 GB file would be reported as
	// 2147483647 bytes.
	if (fstat(fileno(f), &st) != 0 || st.st_size >= 0x7fffffff) {
		fclose(f);
		Com_Printf("FS_CopyFile: %s is too large to copy\n", fromOSPath);
		return false;
	}
	const int len = FS_FileLength(f);
	// Plain heap memory: the file may be far larger than the zone, and the only error that
	// can cross this frame is fatal.
	byte *buf = (byte *)malloc(len > 0 ? (size_t)len : 1);
	// An empty file asks for 1 byte above, because malloc(0) may return null and would be taken
	// for a lack of memory here.
	if (!buf) {
		fclose(f);
		Com_Error(ERR_FATAL, "Memory alloc error in FS_Copyfiles()\n");
	}
	if (fread(buf, 1, (size_t)len, f) != (size_t)len) {
		fclose(f);
		free(buf);
		Com_Error(ERR_FATAL, "Short read in FS_Copyfiles()\n");
	}
	fclose(f);
	FILE *out = Sys_FOpen(toOSPath, "wb");
	if (!out) {
		if (FS_CreatePath(toOSPath) || !(out = Sys_FOpen(toOSPath, "wb"))) {
			free(buf);
			return false;
		}
	}
	const bool complete = fwrite(buf, 1, (size_t)len, out) == (size_t)len;
	free(buf);
	// Closing writes out what is still buffered, so it can fail after a full fwrite. It is tested
	// first so that the stream is closed in either case.
	if (fclose(out) != 0 || !complete)
		Com_Error(ERR_FATAL, "Short write in FS_Copyfiles()\n");
	return true;
}

// Renames, or copies and then removes the source; the source goes only after a complete copy.
static void FS_MoveFile(const char *function, const char *from, const char *to) {
	// A rename cannot cross file systems, which is what the copy below makes up for.
	if (rename(from, to) == 0)
		return;
	if (FS_CopyFile(from, to))
		FS_Remove(from);
	else
		Com_Printf("%s: could not move %s to %s\n", function, from, to);
}

// The whole operating-system paths of a move under the home path (game null: directly
// under it). False when a name may not be used (the refusal printed) or is too long for a
// whole path (quietly, as everywhere).
static bool FS_MovePaths(const char *function, const char *game, const char *from, const char *to, char *fromPath,
                         char *toPath) {
	if (!FS_SafeGamePath(from) || !FS_SafeGamePath(to)) {
		FS_RefuseName(function, !FS_SafeGamePath(from) ? (from ? from : "") : to);
		return false;
	}
	// With a game folder the path is home, game, name; without one the name moves into the second
	// place and the third is null.
	const char *f = FS_BuildWholeOSPath(FS_GetHomePath(), game ? game : from, game ? from : nullptr);
	if (!f)
		return false;
	// Copied out before the second path is built by the same function.
	Y_strncpyz(fromPath, f, FS_OSPATH_SIZE);
	const char *t = FS_BuildWholeOSPath(FS_GetHomePath(), game ? game : to, game ? to : nullptr);
	if (!t)
		return false;
	Y_strncpyz(toPath, t, FS_OSPATH_SIZE);
	return true;
}

void FS_Rename(const char *from, const char *to) {
	FS_CheckInit();
	char fromPath[FS_OSPATH_SIZE], toPath[FS_OSPATH_SIZE];
	if (!FS_MovePaths("FS_Rename", fs_gamedir, from, to, fromPath, toPath))
		return;
	if (fs_debug->integer)
		Com_Printf("FS_Rename: %s --> %s\n", fromPath, toPath);
	// The target is removed only when the source exists, so renaming a missing file does not cost
	// the old target.
	if (access(fromPath, F_OK) == 0)
		FS_Remove(toPath);
	FS_MoveFile("FS_Rename", fromPath, toPath);
}

// Relies on a single rename, which on POSIX systems swaps the target in one step, so a reader
// finds either the old file or the new one. There is no removal beforehand and no fallback to
// copying; a failure returns false.
bool FS_ReplaceFile(const char *from, const char *to) {
	FS_CheckInit();
	if (!FS_SafeGamePath(from) || !FS_SafeGamePath(to)) {
		FS_RefuseName("FS_ReplaceFile", !FS_SafeGamePath(from) ? (from ? from : "") : to);
		return false;
	}
	const char *ext = "";
	if (!FS_AllowedExtension(to, false, &ext)) {
		Com_Printf("FS_ReplaceFile: Not allowed to manipulate '%s' due to %s extension\n", to, ext);
		return false;
	}
	char fromPath[FS_OSPATH_SIZE], toPath[FS_OSPATH_SIZE];
	Y_strncpyz(fromPath, FS_BuildOSPath(fs_homePath->string, fs_gamedir, from), sizeof(fromPath));
	Y_strncpyz(toPath, FS_BuildOSPath(fs_homePath->string, fs_gamedir, to), sizeof(toPath));
	if (fs_debug->integer)
		Com_Printf("FS_ReplaceFile: %s --> %s\n", fromPath, toPath);
	return rename(fromPath, toPath) == 0;
}

// Works directly under the home path and, unlike FS_Rename, leaves replacing an existing target to
// the move itself.
void FS_SV_Rename(const char *from, const char *to) {
	FS_CheckInit();
	char fromPath[FS_OSPATH_SIZE], toPath[FS_OSPATH_SIZE];
	if (!FS_MovePaths("FS_SV_Rename", nullptr, from, to, fromPath, toPath))
		return;
	if (fs_debug->integer)
		Com_Printf("FS_SV_Rename: %s --> %s\n", fromPath, toPath);
	FS_MoveFile("FS_SV_Rename", fromPath, toPath);
}

bool FS_ResetReadOnlyAttribute(const char *filename) {
	if (!filename || !filename[0] || !FS_SafeGamePath(filename))
		return false;
	const char *ospath = FS_BuildWholeOSPath(FS_GetHomePath(), fs_gamedir, filename);
	return ospath && Sys_ResetReadOnlyAttribute(ospath);
}
