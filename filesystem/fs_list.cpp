// fs_list.cpp: listings of a folder of the game tree, gathered from every element of the
// search path in order (archives from their entry tables in memory, folders from the
// disk) and merged without duplicates, so the first element that has a name wins; the
// text forms handed to game modules (the names, or the mod folders with their
// descriptions); file-name completion; and the `dir`, `fdir` and `touchFile` commands.
//
// Duplicate removal compares each new name with every kept one: lists stay below 20480
// names, and the common lists (a folder of maps or scripts) are a few hundred.

#include "core/common_misc.h"
#include "filesystem/fs_local.h"
#include "platform/sys.h"

static fsFilenameCallback_t fs_filenameCallback;

void FS_SetFilenameCallback(fsFilenameCallback_t func) {
	fs_filenameCallback = func;
}

int FS_ReturnPath(const char *zname, char *zpath, int zpathSize, int *depth) {
	int len = 0, newdep = 0;
	for (int at = 0; zname[at]; at++) {
		if (zname[at] == '/' || zname[at] == '\\') {
			len = at;
			newdep++;
		}
	}
	Y_strncpyz(zpath, zname, zpathSize);
	if (len < zpathSize)
		zpath[len] = '\0';
	*depth = newdep;
	return len;
}

int FS_AddFileToList(const char *name, char **list, int nfiles) {
	if (nfiles >= MAX_FOUND_FILES - 1)
		return nfiles;
	for (int i = 0; i < nfiles; i++)
		if (!Y_stricmp(name, list[i]))
			return nfiles;
	list[nfiles] = CopyString(name);
	return nfiles + 1;
}

// Whether an archive entry under the listed folder belongs in the list: the filename
// callback decides when one is set, else the extension.
static bool FS_EntryMatches(const char *name, const char *extension, int extLen, bool patterns) {
	const int length = (int)strlen(name);
	if (fs_filenameCallback)
		return fs_filenameCallback(name, length);
	if (length < extLen)
		return false;
	if (!extension[0])
		return true;
	if (patterns) {
		const char *dot = strrchr(name, '.');
		return dot && Com_FilterExt(extension, dot + 1);
	}
	return !Y_stricmp(name + length - extLen, extension);
}

char **FS_ListFilteredFiles(const char *path, const char *extension, const char *filter, int *numfiles, int flags) {
	FS_CheckInit();
	*numfiles = 0;
	if (fs_numServerPaks && !(flags & FS_MATCH_STICK)) {
		if (!extension || !Y_stricmp(extension, ".shader") || !Y_stricmp(extension, ".shaderx") ||
		    !Y_stricmp(extension, ".mtr")) {
			flags &= ~(FS_MATCH_EXTERN | FS_MATCH_UNPURE);
		} else {
			flags &= ~FS_MATCH_UNPURE;
			if (!path)
				return nullptr;
		}
	}
	if (!path)
		return nullptr;
	if (!extension)
		extension = "";
	const int extLen = (int)strlen(extension);
	const bool patterns = Com_HasPatterns(extension);
	if (patterns && extension[0] == '.' && extension[1] != '\0')
		extension++;

	int pathLength = (int)strlen(path);
	if (pathLength && (path[pathLength - 1] == '/' || path[pathLength - 1] == '\\'))
		pathLength--;
	char zpath[FS_OSPATH_SIZE];
	int pathDepth;
	FS_ReturnPath(path, zpath, sizeof(zpath), &pathDepth);

	// Static: 160 KB of pointers, one listing at a time on the main thread.
	static char *list[MAX_FOUND_FILES];
	int nfiles = 0;
	for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
		if (sp->pack) {
			if (!(flags & (FS_MATCH_PURE | FS_MATCH_UNPURE)))
				continue;
			const pack_t *pak = sp->pack;
			if (fs_numServerPaks && !com_dedicatedProgram && !FS_PakIsPure(pak) && !(flags & FS_MATCH_UNPURE))
				continue;
			for (int i = 0; i < pak->numfiles; i++) {
				const char *name = pak->buildBuffer[i].name;
				if (filter) {
					if (Com_FilterPath(filter, name))
						nfiles = FS_AddFileToList(name, list, nfiles);
					continue;
				}
				int depth;
				const int zpathLen = FS_ReturnPath(name, zpath, sizeof(zpath), &depth);
				if (depth - pathDepth > 2 || pathLength > zpathLen || Y_stricmpn(name, path, pathLength))
					continue;
				// "maps" must not list the entries of "mapsx".
				if (pathLength && name[pathLength] != '/')
					continue;
				if (!FS_EntryMatches(name, extension, extLen, patterns))
					continue;
				nfiles = FS_AddFileToList(pathLength ? name + pathLength + 1 : name, list, nfiles);
			}
		} else if ((flags & FS_MATCH_EXTERN) && sp->policy != DIR_DENY) {
			if (!FS_SafeGamePath(path))
				continue;
			const char *folder = FS_BuildWholeOSPath(sp->dir->path, sp->dir->gamedir, path);
			if (!folder)
				continue;
			int numSysFiles;
			char **sysFiles = Sys_ListFiles(folder, extension, filter, &numSysFiles, false);
			for (int i = 0; i < numSysFiles; i++) {
				if (fs_filenameCallback && !fs_filenameCallback(sysFiles[i], (int)strlen(sysFiles[i])))
					continue;
				nfiles = FS_AddFileToList(sysFiles[i], list, nfiles);
			}
			Sys_FreeFileList(sysFiles);
		}
	}
	*numfiles = nfiles;
	if (!nfiles)
		return nullptr;
	char **result = (char **)Z_Malloc((nfiles + 1) * (int)sizeof(char *));
	for (int i = 0; i < nfiles; i++)
		result[i] = list[i];
	result[nfiles] = nullptr;
	return result;
}

char **FS_ListFiles(const char *path, const char *extension, int *numfiles) {
	return FS_ListFilteredFiles(path, extension, nullptr, numfiles, FS_MATCH_ANY);
}

void FS_FreeFileList(char **list) {
	FS_CheckInit();
	if (!list)
		return;
	for (int i = 0; list[i]; i++)
		Z_Free(list[i]);
	Z_Free(list);
}

// ---- Text lists for modules ---------------------------------------------------------------------

int FS_GetFileList(const char *path, const char *extension, char *listbuf, int bufsize) {
	FS_CheckInit();
	if (!listbuf || bufsize <= 0)
		return 0;
	listbuf[0] = '\0';
	if (path && !Y_stricmp(path, "$modlist"))
		return FS_GetModList(listbuf, bufsize);
	int count;
	char **list = FS_ListFilteredFiles(path, extension, nullptr, &count, FS_MATCH_ANY);
	int used = 0, copied = 0;
	for (int i = 0; i < count; i++) {
		const int len = (int)strlen(list[i]);
		if (used + len + 2 >= bufsize)
			break;  // the list ends at the last whole name
		memcpy(listbuf + used, list[i], (size_t)len + 1);
		used += len + 1;
		copied++;
	}
	FS_FreeFileList(list);
	return copied;
}

// Whether the folder under a root holds a .pk3 file or a .pk3dir folder.
static bool FS_FolderHoldsArchives(const char *root, const char *name) {
	const char *folder = FS_BuildOSPath(root, name, nullptr);
	int n;
	char **paks = Sys_ListFiles(folder, ".pk3", nullptr, &n, false);
	Sys_FreeFileList(paks);
	if (n > 0)
		return true;
	int ndirs;
	char **dirs = Sys_ListFiles(folder, "/", nullptr, &ndirs, false);
	int found = 0;
	for (int i = 0; i < ndirs; i++)
		if (FS_IsExt(dirs[i], ".pk3dir", strlen(dirs[i])))
			found++;
	Sys_FreeFileList(dirs);
	return found > 0;
}

// The first 259 bytes of the mod's description.txt, or the folder name.
static void FS_ModDescription(const char *name, char *desc, int descSize) {
	char descPath[64];
	const int pathLen = snprintf(descPath, sizeof(descPath), "%s%cdescription.txt", name, '/');
	// A cut path would name some other file: such a folder is described by its name.
	if (pathLen < 0 || pathLen >= (int)sizeof(descPath)) {
		Y_strncpyz(desc, name, descSize);
		return;
	}
	fileHandle_t f;
	const int len = FS_SV_FOpenFileRead(descPath, &f);
	if (f && len > 0) {
		const int want = len < descSize - 1 ? len : descSize - 1;
		const int got = FS_Read(desc, want, f);
		desc[got > 0 ? got : 0] = '\0';
	} else {
		Y_strncpyz(desc, name, descSize);
	}
	if (f)
		FS_FCloseFile(f);
}

int FS_GetModList(char *listbuf, int bufsize) {
	FS_CheckInit();
	if (!listbuf || bufsize <= 0)
		return 0;
	listbuf[0] = '\0';
	const char *roots[] = {fs_basePath->string, FS_GetHomePath(), fs_y3_path ? fs_y3_path->string : ""};

	// Every root's subfolders in one list, the base path's first.
	static char *names[MAX_FOUND_FILES];
	int numNames = 0;
	for (const char *root : roots) {
		if (!root[0])
			continue;
		int n;
		char **dirs = Sys_ListFiles(root, "/", nullptr, &n, true);
		for (int i = 0; i < n && numNames < MAX_FOUND_FILES - 1; i++)
			names[numNames++] = CopyString(dirs[i]);
		Sys_FreeFileList(dirs);
	}

	int used = 0, count = 0;
	for (int i = 0; i < numNames; i++) {
		const char *name = names[i];
		bool seen = false;
		for (int j = 0; j < i && !seen; j++)
			seen = !Y_stricmp(names[j], name);
		if (seen || !Y_stricmp(name, fs_baseGame->string) || !strcmp(name, ".") || !strcmp(name, ".."))
			continue;
		bool isMod = false;
		if (roots[0][0]) {
			for (const char *root : roots) {
				if (!root[0])
					break;
				if ((isMod = FS_FolderHoldsArchives(root, name)))
					break;
			}
		}
		if (!isMod)
			continue;
		// The description's read takes a handle, and a full table is a drop error: the
		// copies go first, as nothing frees them once the frame is abandoned.
		if (!FS_HandleAvailable()) {
			for (int j = 0; j < numNames; j++)
				Z_Free(names[j]);
			Com_Error(ERR_DROP, "FS_HandleForFile: none free");
		}
		char desc[260];
		FS_ModDescription(name, desc, sizeof(desc));
		const int nameLen = (int)strlen(name), descLen = (int)strlen(desc);
		if (used + nameLen + 1 + descLen + 1 + 2 >= bufsize)
			break;  // the list ends at the last whole pair
		memcpy(listbuf + used, name, (size_t)nameLen + 1);
		used += nameLen + 1;
		memcpy(listbuf + used, desc, (size_t)descLen + 1);
		used += descLen + 1;
		count++;
	}
	for (int i = 0; i < numNames; i++)
		Z_Free(names[i]);
	return count;
}

// ---- Completion ----------------------------------------------------------------------------------

static void FS_ConvertPath(char *s) {
	for (; *s; s++)
		if (*s == '\\' || *s == ':')
			*s = '/';
}

void FS_FilenameCompletion(const char *dir, const char *ext, bool stripExt, void (*callback)(const char *s),
                           int flags) {
	int nfiles;
	char **filenames = FS_ListFilteredFiles(dir, ext, nullptr, &nfiles, flags);
	FS_SortFileList(filenames, nfiles - 1);
	for (int i = 0; i < nfiles; i++) {
		char filename[MAX_STRING_CHARS];
		Y_strncpyz(filename, filenames[i], sizeof(filename));
		FS_ConvertPath(filename);
		if (stripExt)
			COM_StripExtension(filename, filename, sizeof(filename));
		callback(filename);
	}
	FS_FreeFileList(filenames);
}

// ---- Commands ----------------------------------------------------------------------------------------

void FS_Dir_f(void) {
	if (Cmd_Argc() < 2 || Cmd_Argc() > 3) {
		Cmd_PrintUsage("dir", "<directory> [extension]", "Lists files within a directory.");
		return;
	}
	const char *path = Cmd_Argv(1);
	const char *extension = Cmd_Argc() == 3 ? Cmd_Argv(2) : "";
	Com_Printf("Directory of %s %s\n", path, extension);
	Com_Printf("---------------\n");
	int n;
	char **list = FS_ListFilteredFiles(path, extension, nullptr, &n, FS_MATCH_ANY);
	for (int i = 0; i < n; i++)
		Com_Printf("%s\n", list[i]);
	FS_FreeFileList(list);
}

void FS_FDir_f(void) {
	if (Cmd_Argc() < 2) {
		Cmd_PrintUsage("fdir", "<filter>", "Returns a list of files matching filters.\n");
		Com_Printf("^YExample: ^Bfdir ^7*y3dm*.bsp\n\n");
		return;
	}
	const char *filter = Cmd_Argv(1);
	Com_Printf("---------------\n");
	int n;
	char **list = FS_ListFilteredFiles("", "", filter, &n, FS_MATCH_ANY);
	FS_SortFileList(list, n - 1);
	for (int i = 0; i < n; i++) {
		FS_ConvertPath(list[i]);
		Com_Printf("%s\n", list[i]);
	}
	Com_Printf("%d files listed\n", n);
	FS_FreeFileList(list);
}

void FS_TouchFile_f(void) {
	if (Cmd_Argc() != 2) {
		Cmd_PrintUsage("touchFile", "<file>",
		               "The only purpose of this function is to allow game script files to copy arbitrary files "
		               "during an \"fs_copyFiles 1\" run.");
		return;
	}
	fileHandle_t f;
	FS_FOpenFileRead(Cmd_Argv(1), &f, false);
	if (f)
		FS_FCloseFile(f);
}
