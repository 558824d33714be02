// fs_main.cpp: the search path. A start registers the file-system cvars, locates the
// installs of the family's games, adds every game folder (its .pk3 archives and .pk3dir
// folders before its plain files), moves all archives ahead of the plain folders, writes
// the archive cache file and requires default.cfg. Also here: shutdown, the operating-
// system paths, the name rules that keep files inside the tree, the `path`, `which` and
// `fs_restart` commands, and the registration of all the file system's commands.
//
// Every element is pushed at the front while the folders are added, so the folder added
// last (the mod in the home path) is searched first and, inside a game folder, the name
// that sorts last wins. A restart rebuilds the list from scratch; the archive records
// themselves live on in the archive cache (fs_pack.cpp) so that a restart costs a few
// stats per archive.

#include <sys/resource.h>

#include "core/completion.h"
#include "filesystem/fs_local.h"
#include "platform/sys.h"

searchpath_t *fs_searchpaths;
char fs_gamedir[FS_GAMEDIR_SIZE];
int fs_checksumFeed;
int fs_packFiles, fs_packCount, fs_dirCount, fs_pk3dirCount;

cvar_t *fs_debug;
cvar_t *fs_homePath;
cvar_t *fs_basePath;
cvar_t *fs_baseGame;
cvar_t *fs_gameDirVar;
cvar_t *fs_y_path, *fs_y2_path, *fs_y3_path, *fs_yl_path;
static cvar_t *fs_copyfiles;
static cvar_t *fs_gameDetect;
cvar_t *fs_excludeReference;

char lastValidBase[FS_OSPATH_SIZE];
char lastValidGame[FS_GAMEDIR_SIZE];
static bool execConfig;

// The store products of the family's games (the store's own application numbers).
static const char *const Y1_STEAM_APPID = "2310";
static const char *const Y2_STEAM_APPID = "2320";
static const char *const Y3_STEAM_APPID = "2200";
static const char *const YL_STEAM_APPID = "282440";

// Checksums of the third game's demo archive and its nine stock archives: configuration
// data of the installs a build serves, to be filled in by a build that serves them. This
// build serves its own "base" folder, for which they are never read.
static const unsigned DEMO_PAK0_CHECKSUM = 0;
static const unsigned pak_checksums[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

bool FS_Initialized(void) {
	return fs_searchpaths != nullptr;
}

void FS_CheckInit(void) {
	if (!fs_searchpaths)
		Com_Error(ERR_FATAL, "Filesystem call made without initialization");
}

const char *FS_CacheFileName(void) {
	return com_dedicatedProgram ? "sv/logs/pk3cache.dat" : "logs/pk3cache.dat";
}

// ---- Names --------------------------------------------------------------------------------------

bool FS_CheckDirTraversal(const char *checkdir) {
	if (strstr(checkdir, "../") || strstr(checkdir, "..\\") || strstr(checkdir, "::"))
		return true;
	// A final "..", as in "..", "./.." or "maps\\..", climbs as far as one followed by a slash.
	const size_t len = strlen(checkdir);
	return len >= 2 && !strcmp(checkdir + len - 2, "..") &&
	       (len == 2 || checkdir[len - 3] == '/' || checkdir[len - 3] == '\\');
}

bool FS_SafeGamePath(const char *qpath) {
	return qpath && qpath[0] != '/' && qpath[0] != '\\' && !FS_CheckDirTraversal(qpath);
}

bool FS_InvalidGameDir(const char *gamedir) {
	return !strcmp(gamedir, ".") || !strcmp(gamedir, "..") || strchr(gamedir, '/') || strchr(gamedir, '\\');
}

static int FS_FoldChar(int c, bool upper) {
	c = upper ? Y_toupper(c) : Y_tolower(c);
	if (c == '\\' || c == ':')
		c = '/';
	return c;
}

int FS_FilenameCompare(const char *s1, const char *s2) {
	for (;;) {
		const int c1 = FS_FoldChar(*s1++, false);
		const int c2 = FS_FoldChar(*s2++, false);
		if (c1 != c2)
			return 1;
		if (!c1)
			return 0;
	}
}

int FS_PathCmp(const char *s1, const char *s2) {
	for (;;) {
		const int c1 = (signed char)FS_FoldChar((signed char)*s1++, true);
		const int c2 = (signed char)FS_FoldChar((signed char)*s2++, true);
		if (c1 < c2)
			return -1;
		if (c1 > c2)
			return 1;
		if (!c1)
			return 0;
	}
}

void FS_SortFileList(char **list, int lastIndex) {
	if (lastIndex <= 0)
		return;
	int i = 0, j = lastIndex;
	const char *pivot = list[lastIndex / 2];
	while (i <= j) {
		while (FS_PathCmp(list[i], pivot) < 0) i++;
		while (FS_PathCmp(list[j], pivot) > 0) j--;
		if (i <= j) {
			char *t = list[i];
			list[i] = list[j];
			list[j] = t;
			i++;
			j--;
		}
	}
	if (j > 0)
		FS_SortFileList(list, j);
	if (i < lastIndex)
		FS_SortFileList(list + i, lastIndex - i);
}

bool FS_IsExt(const char *filename, const char *ext, size_t namelen) {
	const size_t extlen = strlen(ext);
	if (extlen > namelen)
		return false;
	return !Y_stricmp(filename + namelen - extlen, ext);
}

bool FS_StripExt(char *filename, const char *ext) {
	const size_t len = strlen(filename);
	if (!FS_IsExt(filename, ext, len))
		return false;
	filename[len - strlen(ext)] = '\0';
	return true;
}

bool FS_AllowedExtension(const char *fileName, bool allowArchives, const char **ext) {
	static const char *const extlist[] = {"dll", "exe", "so", "dylib", "yvm", "pk3"};
	const char *dot = strrchr(fileName, '.');
	if (!dot)
		return true;
	const size_t len = strlen(fileName);
	// A versioned library: "name.so.1".
	if (dot - fileName >= 3 && len >= 5 && fileName[len - 1] >= '0' && fileName[len - 1] <= '9' &&
	    fileName[len - 2] == '.' && (fileName[len - 3] == 'o' || fileName[len - 3] == 'O') &&
	    (fileName[len - 4] == 's' || fileName[len - 4] == 'S') && fileName[len - 5] == '.') {
		if (ext)
			*ext = fileName + len - 4;
		return false;
	}
	const int n = allowArchives ? 5 : 6;
	for (int i = 0; i < n; i++) {
		if (!Y_stricmp(dot + 1, extlist[i])) {
			if (ext)
				*ext = dot + 1;
			return false;
		}
	}
	return true;
}

void FS_CheckFilenameIsNotAllowed(const char *filename, const char *function, bool allowArchives) {
	const char *ext = "";
	if (!FS_AllowedExtension(filename, allowArchives, &ext))
		Com_Error(ERR_FATAL, "%s: Not allowed to manipulate '%s' due to %s extension", function, filename, ext);
}

// ---- Operating-system paths ---------------------------------------------------------------------

// base, then '/' game and '/' qpath (the tail, at most FS_TAIL_SIZE - 1 characters), at
// most FS_OSPATH_SIZE - 1 characters in all. False when either limit cut the result. The
// formatting is quiet: callers with names from outside refuse a cut path themselves.
static bool FS_FormatOSPath(char *out, const char *base, const char *game, const char *qpath) {
	char temp[FS_TAIL_SIZE];
	if (!game || !game[0])
		game = fs_gamedir;
	const int tailLen =
	    qpath ? snprintf(temp, sizeof(temp), "/%s/%s", game, qpath) : snprintf(temp, sizeof(temp), "/%s", game);
	// The host's separator; names from outside may carry the other one.
	for (char *p = temp; *p; p++)
		if (*p == '\\')
			*p = '/';
	// Joined by hand: the same cut as snprintf, without its truncation warning at -O3.
	const size_t baseLen = strlen(base), restLen = strlen(temp);
	const size_t n = baseLen < FS_OSPATH_SIZE - 1 ? baseLen : FS_OSPATH_SIZE - 1;
	const size_t m = restLen < FS_OSPATH_SIZE - 1 - n ? restLen : FS_OSPATH_SIZE - 1 - n;
	memcpy(out, base, n);
	memcpy(out + n, temp, m);
	out[n + m] = '\0';
	return tailLen >= 0 && tailLen < (int)sizeof(temp) && baseLen + restLen < FS_OSPATH_SIZE;
}

static char *FS_NextOSPathBuffer(void) {
	static char ospath[2][FS_OSPATH_SIZE];
	static int toggle;
	toggle ^= 1;
	return ospath[toggle];
}

char *FS_BuildOSPath(const char *base, const char *game, const char *qpath) {
	char *out = FS_NextOSPathBuffer();
	FS_FormatOSPath(out, base, game, qpath);
	return out;
}

const char *FS_BuildWholeOSPath(const char *base, const char *game, const char *qpath) {
	// An empty root would put the file at the top of the host's tree.
	if (!base || !base[0])
		return nullptr;
	char *out = FS_NextOSPathBuffer();
	return FS_FormatOSPath(out, base, game, qpath) ? out : nullptr;
}

int FS_CreatePath(const char *OSPath) {
	if (FS_CheckDirTraversal(OSPath)) {
		Com_WPrintf("Refusing to create relative path: ^7\"%s\"\n", OSPath);
		return 1;
	}
	char path[FS_OSPATH_SIZE];
	Y_strncpyz(path, OSPath, sizeof(path));
	for (char *p = path; *p; p++)
		if (*p == '\\')
			*p = '/';
	// Every folder on the way; an existing one is no failure. The last part is the file.
	for (char *ofs = path + 1; *ofs; ofs++) {
		if (*ofs == '/') {
			*ofs = '\0';
			Sys_Mkdir(path);
			*ofs = '/';
		}
	}
	return 0;
}

// ---- Building the search path ---------------------------------------------------------------------

static void FS_PushFront(searchpath_t *sp) {
	sp->next = fs_searchpaths;
	fs_searchpaths = sp;
}

// A folder element and its strings in one zone block.
static searchpath_t *FS_NewDirElement(const char *path, const char *gamedir, memtag_t tag, int policy) {
	const int pathLen = (int)strlen(path) + 1;
	const int dirLen = (int)strlen(gamedir) + 1;
	byte *block = (byte *)Z_TagMalloc((int)(sizeof(searchpath_t) + sizeof(directory_t)) + pathLen + dirLen, tag);
	searchpath_t *sp = (searchpath_t *)block;
	directory_t *dir = (directory_t *)(block + sizeof(searchpath_t));
	char *strings = (char *)(block + sizeof(searchpath_t) + sizeof(directory_t));
	memset(sp, 0, sizeof(*sp));
	dir->path = strings;
	memcpy(dir->path, path, (size_t)pathLen);
	dir->gamedir = strings + pathLen;
	memcpy(dir->gamedir, gamedir, (size_t)dirLen);
	sp->dir = dir;
	sp->policy = policy;
	return sp;
}

static void FS_AddGameDirectory(const char *path, const char *dir) {
	for (searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
		if (sp->dir && sp->policy == DIR_STATIC && !Y_stricmp(sp->dir->path, path) &&
		    !Y_stricmp(sp->dir->gamedir, dir))
			return;  // already added
	}
	Y_strncpyz(fs_gamedir, dir, sizeof(fs_gamedir));

	searchpath_t *folder = FS_NewDirElement(path, dir, TAG_SEARCH_PATH, DIR_STATIC);
	FS_PushFront(folder);
	fs_dirCount++;

	char curpath[FS_OSPATH_SIZE];  // the whole root and folder, not only the tail
	Y_strncpyz(curpath, FS_BuildOSPath(path, dir, nullptr), sizeof(curpath));

	int numfiles = 0, numdirs = 0;
	char **pakfiles = Sys_ListFiles(curpath, ".pk3", nullptr, &numfiles, false);
	char **pakdirs = nullptr;
	if (fs_numServerPaks == 0)
		pakdirs = Sys_ListFiles(curpath, "/", nullptr, &numdirs, false);
	if (numfiles > 1)
		FS_SortFileList(pakfiles, numfiles - 1);
	if (numdirs > 1)
		FS_SortFileList(pakdirs, numdirs - 1);

	int fi = 0, di = 0;
	while (fi < numfiles || di < numdirs) {
		if (fi < numfiles && (di >= numdirs || FS_PathCmp(pakfiles[fi], pakdirs[di]) < 0)) {
			const char *name = pakfiles[fi++];
			if (!FS_IsExt(name, ".pk3", strlen(name)))
				continue;
			pack_t *pak = FS_LoadZipFile(FS_BuildOSPath(curpath, name, nullptr));
			if (!pak)
				continue;
			pak->referenced = 0;
			pak->exclude = false;
			pak->pakGamename = folder->dir->gamedir;
			pak->index = fs_packCount++;
			fs_packFiles += pak->numfiles;
			searchpath_t *sp = (searchpath_t *)Z_TagMalloc(sizeof(searchpath_t), TAG_SEARCH_PACK);
			memset(sp, 0, sizeof(*sp));
			sp->pack = pak;
			FS_PushFront(sp);
		} else {
			const char *name = pakdirs[di++];
			if (!FS_IsExt(name, ".pk3dir", strlen(name)))
				continue;
			FS_PushFront(FS_NewDirElement(curpath, name, TAG_SEARCH_DIR, DIR_ALLOW));
			fs_pk3dirCount++;
		}
	}
	Sys_FreeFileList(pakfiles);
	Sys_FreeFileList(pakdirs);
}

// Archives and .pk3dir folders, in their order, ahead of the plain game folders.
static void FS_MoveArchivesForward(void) {
	searchpath_t *front = nullptr, **frontTail = &front;
	searchpath_t *back = nullptr, **backTail = &back;
	for (searchpath_t *sp = fs_searchpaths, *next; sp; sp = next) {
		next = sp->next;
		sp->next = nullptr;
		if (sp->pack || sp->policy != DIR_STATIC) {
			*frontTail = sp;
			frontTail = &sp->next;
		} else {
			*backTail = sp;
			backTail = &sp->next;
		}
	}
	*frontTail = back;
	fs_searchpaths = front;
}

// ---- Installs of the family's games ---------------------------------------------------------------

static void FS_LocateInstall(const char *loadName, const char *pathName, int detectBit, const char *(*registry)(void),
                             const char *(*steam)(const char *, const char *), const char *appId,
                             const char *folder, const char *(*gog)(void)) {
	cvar_t *load = Cvar_Get(loadName, "1", CVAR_INIT | CVAR_PROTECTED | CVAR_PRIVATE, "0", "3", CV_INTEGER);
	cvar_t *path = Cvar_Get(pathName, "", CVAR_INIT | CVAR_PROTECTED | CVAR_PRIVATE);
	if (!load->integer || path->string[0])
		return;
	if (fs_gameDetect && (fs_gameDetect->integer & detectBit)) {
		Cvar_Set2(pathName, fs_basePath->string, true);
		return;
	}
	if (load->integer <= 1 && registry) {
		const char *p = registry();
		if (p && p[0]) {
			Cvar_Set2(pathName, p, true);
			return;
		}
	}
	if (load->integer <= 2 && steam) {
		const char *p = steam(appId, folder);
		if (p && p[0]) {
			Cvar_Set2(pathName, p, true);
			return;
		}
	}
	if (gog) {
		const char *p = gog();
		if (p)
			Cvar_Set2(pathName, p, true);
	}
}

static void FS_LocateInstalls(void) {
	FS_LocateInstall("fs_y_load", "fs_y_path", 2, Sys_Y1_Path, Sys_Y1_SteamPath, Y1_STEAM_APPID, "Yalvo",
	                 Sys_Y1_GOGPath);
	FS_LocateInstall("fs_y2_load", "fs_y2_path", 4, Sys_Y2_Path, Sys_Y2_SteamPath, Y2_STEAM_APPID, "Yalvo 2",
	                 Sys_Y2_GOGPath);
	FS_LocateInstall("fs_y3_load", "fs_y3_path", 8, Sys_Y3_Path, Sys_Y3_SteamPath, Y3_STEAM_APPID,
	                 "Yalvo 3 Tarsa", Sys_Y3_GOGPath);
	// The online game: the base path when detected there, else the store's answer, even empty.
	cvar_t *load = Cvar_Get("fs_yl_load", "1", CVAR_INIT | CVAR_PROTECTED | CVAR_PRIVATE, "0", "1", CV_INTEGER);
	cvar_t *path = Cvar_Get("fs_yl_path", "", CVAR_INIT | CVAR_PROTECTED | CVAR_PRIVATE);
	if (load->integer == 1 && !path->string[0]) {
		if (fs_gameDetect && (fs_gameDetect->integer & 0x20))
			Cvar_Set2("fs_yl_path", fs_basePath->string, true);
		else
			Cvar_Set2("fs_yl_path", Sys_YL_SteamPath(YL_STEAM_APPID, "Yalvo Lyre"), true);
	}
	fs_y_path = Cvar_FindVar("fs_y_path");
	fs_y2_path = Cvar_FindVar("fs_y2_path");
	fs_y3_path = Cvar_FindVar("fs_y3_path");
	fs_yl_path = Cvar_FindVar("fs_yl_path");
}

// ---- The stock-archive check ---------------------------------------------------------------------

static void FS_CheckStockPaks(void) {
	bool foundDemo = false;
	unsigned foundMask = 0;
	for (searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
		const pack_t *pak = sp->pack;
		if (!pak)
			continue;
		const char *base = pak->pakBasename;
		if (!Y_stricmp(pak->pakGamename, "demoy3") && !Y_stricmp(base, "pak0")) {
			foundDemo = true;
			if ((unsigned)pak->checksum == DEMO_PAK0_CHECKSUM)
				Com_Printf("\n\n**************************************************\nWARNING: It looks like you're "
				           "using pak0.pk3\nfrom the demo. This may work fine, but it is not\nguaranteed or "
				           "supported.\n**************************************************\n\n\n");
		}
		if (!Y_stricmp(pak->pakGamename, "basey3") && strlen(base) == 4 && !Y_stricmpn(base, "pak", 3) &&
		    base[3] >= '0' && base[3] <= '8') {
			const int d = base[3] - '0';
			if ((unsigned)pak->checksum != pak_checksums[d]) {
				if (d == 0)
					Com_Printf("\n\n**************************************************\nERROR: pak0.pk3 is present "
					           "but its checksum (%u)\nis not correct. Please re-copy pak0.pk3 from "
					           "your\nlegitimate Y3 CDROM.\n**************************************************\n\n\n",
					           (unsigned)pak->checksum);
				else
					Com_Printf("\n\n**************************************************\nERROR: pak%d.pk3 is present "
					           "but its checksum (%u)\nis not correct. Please re-install Yalvo 3 Tarsa \nPoint "
					           "Release v1.32 pk3 files\n**************************************************\n\n\n",
					           d, (unsigned)pak->checksum);
				Com_Error(ERR_FATAL, "\n* You need to install correct Yalvo III Tarsa files in order to play *");
			}
			foundMask |= 1u << d;
		}
	}
	if (foundDemo || foundMask == 0x1ff)
		return;
	if (!(foundMask & 1))
		Com_Printf("\n\npak0.pk3 is missing. Please copy it\nfrom your legitimate Y3 CDROM.\n");
	if ((foundMask & 0x1fe) != 0x1fe)
		Com_Printf("\n\nPoint Release files are missing. Please\nre-install the 1.32 point release.\n");
	Com_Printf("\n\nAlso check that your Y3 executable is in\nthe correct place and that every file\nin the %s "
	           "directory is present and readable.\n",
	           "basey3");
	const char *game = fs_gameDirVar->string;
	if (!game[0] || !Y_stricmp(game, "basey3") || !Y_stricmp(game, "missionpack"))
		Com_Error(ERR_FATAL, "\n*** you need to install Yalvo III Tarsa in order to play ***");
}

// ---- Commands ---------------------------------------------------------------------------------------

static void FS_Path_f(void) {
	Com_Printf("Current search path:\n");
	for (searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
		if (sp->pack) {
			Com_Printf("%s (%i files)\n", sp->pack->pakFilename, sp->pack->numfiles);
			if (fs_numServerPaks) {
				if (com_dedicatedProgram || FS_PakIsPure(sp->pack))
					Com_Printf("    on the pure list\n");
				else
					Com_Printf("^3    not on the pure list\n");
			}
		} else {
			Com_Printf("%s%c%s\n", sp->dir->path, '/', sp->dir->gamedir);
		}
	}
	Com_Printf("\n");
	for (int i = 1; i < MAX_FILE_HANDLES; i++)
		if (fsh[i].handleFiles.o)
			Com_Printf("handle %i: %s\n", i, fsh[i].name);
}

static void FS_Which_f(void) {
	if (Cmd_Argc() < 2) {
		Cmd_PrintUsage("which", "<file>", "Searches for a file and returns the path.");
		return;
	}
	const char *filename = Cmd_Argv(1);
	if (filename[0] == '/' || filename[0] == '\\')
		filename++;
	int found = 0;
	if (FS_SafeGamePath(filename) && filename[0]) {
		const unsigned fullHash = Com_GenerateHashValue(filename, 0);
		for (searchpath_t *sp = fs_searchpaths; sp && found < 32; sp = sp->next) {
			if (sp->pack) {
				const pack_t *pak = sp->pack;
				// Every entry of the bucket that matches: an archive may hold a name twice.
				for (const fileInPack_t *e = FS_FindInPak(pak, filename, fullHash); e && found < 32;
				     e = FS_FindInPak(pak, filename, fullHash, e)) {
					Com_Printf("File \"%s\" found in \"%s\"\n", filename, pak->pakFilename);
					found++;
				}
			} else {
				const char *ospath = FS_BuildWholeOSPath(sp->dir->path, sp->dir->gamedir, filename);
				FILE *f = ospath ? Sys_FOpen(ospath, "rb") : nullptr;
				if (f) {
					fclose(f);
					char where[FS_OSPATH_SIZE];
					Com_sprintf(where, sizeof(where), "%s/%s", sp->dir->path, sp->dir->gamedir);
					Com_Printf("File \"%s\" found at \"%s\"\n", filename, where);
					found++;
				}
			}
		}
	}
	if (!found)
		Com_Printf("File not found: \"%s\"\n", filename);
}

void FS_Reload(void) {
	FS_Restart(fs_checksumFeed);
}

static void FS_CompleteWhich(const char *args, int argNum) {
	if (argNum == 2)
		Field_CompleteFilename("", "", false, FS_MATCH_ANY);
}

static const char *const fs_commands[] = {"path", "dir", "fdir", "touchFile", "which", "lsof", "fs_restart"};

static void FS_AddCommands(void) {
	Cmd_AddCommand("path", FS_Path_f);
	Cmd_AddCommand("dir", FS_Dir_f);
	Cmd_AddCommand("fdir", FS_FDir_f);
	Cmd_AddCommand("touchFile", FS_TouchFile_f);
	Cmd_AddCommand("which", FS_Which_f);
	Cmd_SetCommandCompletionFunc("which", FS_CompleteWhich);
	Cmd_AddCommand("lsof", FS_ListOpenFiles_f);
	Cmd_AddCommand("fs_restart", FS_Reload);
}

// ---- Start, restart, shutdown --------------------------------------------------------------------

void FS_Shutdown(bool closeFiles) {
	if (closeFiles) {
		for (int i = 1; i < MAX_FILE_HANDLES; i++)
			if (fsh[i].handleFiles.o)
				FS_CloseHandleRecord(i);
	}
	if (fs_searchpaths)
		Com_WriteConfiguration();
	FS_ResetCacheReferences();
	for (searchpath_t *sp = fs_searchpaths, *next; sp; sp = next) {
		next = sp->next;
		// The archive stays in the cache, and its reader (if open) stays open.
		if (sp->pack)
			FS_ReleaseSearchPak(sp->pack);
		Z_Free(sp);
	}
	fs_searchpaths = nullptr;
	fs_packFiles = fs_packCount = fs_dirCount = fs_pk3dirCount = 0;
	for (const char *cmd : fs_commands)
		Cmd_RemoveCommand(cmd);
}

static void FS_Startup(void) {
	Com_Printf("----- FS_Startup -----\n");

	fs_debug = Cvar_Get("fs_debug", "0", 0, "0", "1", CV_INTEGER);
	fs_copyfiles = Cvar_Get("fs_copyFiles", "0", CVAR_INIT, "0", "1", CV_INTEGER);
	fs_basePath = Cvar_Get("fs_basePath", Sys_DefaultBasePath(), CVAR_INIT | CVAR_PROTECTED | CVAR_PRIVATE);
	fs_baseGame = Cvar_Get("fs_baseGame", "base", CVAR_INIT | CVAR_PROTECTED);
	fs_gameDetect = Cvar_Get("fs_gameDetect", "", CVAR_ROM | CVAR_PROTECTED);
	Sys_CheckForGame(fs_basePath->string);
	FS_LocateInstalls();

	if (!fs_baseGame->string[0])
		Com_Error(ERR_FATAL, "* fs_baseGame is not set *");

	const char *home = Sys_DefaultHomePath();
	if (!home || !home[0])
		home = fs_basePath->string;
	fs_homePath = Cvar_Get("fs_homePath", home, CVAR_INIT | CVAR_PROTECTED | CVAR_PRIVATE);
	Cvar_SetDescription(fs_homePath, "Directory to store user configuration and downloaded files.");
	fs_gameDirVar = Cvar_Get("fs_game", "", CVAR_INIT | CVAR_SYSTEMINFO, nullptr, nullptr, CV_FSPATH);
	if (!Y_stricmp(fs_gameDirVar->string, fs_baseGame->string))
		Cvar_ForceReset("fs_game");
	fs_excludeReference = Cvar_Get("fs_excludeReference", "", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT);
	Cvar_SetDescription(fs_excludeReference,
	                    "Exclude specified pak files from download list on client side.\n Format is "
	                    "<moddir>/<pakname> (without .pk3 suffix), you may list multiple entries separated by space.");

	const int start = Sys_Milliseconds();
	fs_paksReaded = 0;
	fs_paksReleased = 0;
	if (!fs_cacheLoaded) {
		fs_paksCached = 0;
		fs_paksSkipped = 0;
		FS_LoadCache();
	}

	const char *basePath = fs_basePath->string;
	const char *homePath = FS_GetHomePath();
	const char *baseGame = fs_baseGame->string;
	const bool separateHome = homePath[0] && Y_stricmp(homePath, basePath);
	if (fs_y_path->string[0])
		FS_AddGameDirectory(fs_y_path->string, "Tavi1");
	if (fs_y2_path->string[0])
		FS_AddGameDirectory(fs_y2_path->string, "basey2");
	if (fs_yl_path->string[0])
		FS_AddGameDirectory(fs_yl_path->string, "basey3");
	if (fs_y3_path->string[0])
		FS_AddGameDirectory(fs_y3_path->string, "basey3");
	if (basePath[0])
		FS_AddGameDirectory(basePath, baseGame);
	if (separateHome)
		FS_AddGameDirectory(homePath, baseGame);
	const char *game = fs_gameDirVar->string;
	if (game[0] && Y_stricmp(game, baseGame)) {
		if (fs_y3_path->string[0])
			FS_AddGameDirectory(fs_y3_path->string, game);
		if (basePath[0])
			FS_AddGameDirectory(basePath, game);
		if (separateHome)
			FS_AddGameDirectory(homePath, game);
	}

	FS_MoveArchivesForward();
	FS_ReorderPurePaks();
	FS_SetPureList();
	FS_AddCommands();

	Com_Printf("...loaded in %i milliseconds\n", Sys_Milliseconds() - start);
	Com_Printf("----------------------\n");
	Com_Printf("%d files in %d pk3 files\n", fs_packFiles, fs_packCount);
	fs_gameDirVar->modified = false;

	// Only the folders whose archives it knows: the default "base" starts on its own data.
	if (!Y_stricmp(baseGame, "basey3") || !Y_stricmp(baseGame, "demoy3"))
		FS_CheckStockPaks();

	FS_FreeUnusedCache();
	FS_SaveCache();
}

static bool FS_HasNonEmpty(const char *qpath) {
	return FS_ReadFile(qpath, nullptr) >= 1;
}

// default.cfg counts only when exec can run it: one that is too large (or holds a NUL
// byte) would leave the start without the game's defaults.
static bool FS_HasDefaultCfg(const char *qpath) {
	const int len = FS_ReadFile(qpath, nullptr);
	if (len < 1 || len >= MAX_CMD_BUFFER)
		return false;
	void *text;
	FS_ReadFile(qpath, &text);
	if (!text)
		return false;
	const bool runnable = Cmd_ScriptRunnable((const char *)text, len);
	FS_FreeFile(text);
	return runnable;
}

void FS_Restart(int checksumFeed) {
	FS_Shutdown(false);
	fs_checksumFeed = checksumFeed;
	FS_Startup();

	const char *sv = com_dedicatedProgram ? "sv/" : "";
	if (FS_HasDefaultCfg(va("%scfg/default.cfg", sv)) || FS_HasDefaultCfg("default.cfg")) {
		if (Y_stricmp(fs_gameDirVar->string, lastValidGame) && execConfig && !Com_SafeMode()) {
			if (FS_HasNonEmpty(va("%scfg/config.cfg", sv)))
				Cbuf_AddText(va("exec %scfg/config.cfg\n", sv));
			else
				Cbuf_AddText("exec config.cfg\n");
		}
		execConfig = false;
		Y_strncpyz(lastValidBase, fs_basePath->string, sizeof(lastValidBase));
		Y_strncpyz(lastValidGame, fs_gameDirVar->string, sizeof(lastValidGame));
		return;
	}
	if (!lastValidBase[0])
		Com_Error(ERR_FATAL, "Couldn't load default.cfg");

	// Back to the last game folder that worked. fs_restrict keeps what the user gave: the
	// fallback must not lift a restriction on native modules.
	FS_PureServerSetLoadedPaks("", "");
	Cvar_Set2("fs_basePath", lastValidBase, true);
	Cvar_Set2("fs_game", lastValidGame, true);
	lastValidBase[0] = '\0';
	lastValidGame[0] = '\0';
	execConfig = true;
	FS_Restart(checksumFeed);
	Com_Error(ERR_DROP, "Invalid game folder");
}

int FS_ConditionalRestart(int checksumFeed, bool clientRestart) {
	if (fs_gameDirVar->modified) {
		Com_GameRestart(checksumFeed, clientRestart);
		return 1;
	}
	if (checksumFeed == fs_checksumFeed) {
		if (fs_numServerPaks && !fs_reordered)
			FS_ReorderPurePaks();
		return 0;
	}
	FS_Restart(checksumFeed);
	return 1;
}

void FS_InitFilesystem(void) {
	Com_StartupVariable("fs_basePath");
	Com_StartupVariable("fs_homePath");
	Com_StartupVariable("fs_game");
	Com_StartupVariable("fs_baseGame");
	Com_StartupVariable("fs_copyFiles");
	Com_StartupVariable("fs_restrict");

	// Up to 384 idle archive readers stay open, besides the files being read.
	struct rlimit rl;
	if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < 2048) {
		rl.rlim_cur = rl.rlim_max < 2048 ? rl.rlim_max : 2048;
		setrlimit(RLIMIT_NOFILE, &rl);
	}
	FS_Restart(0);
}
