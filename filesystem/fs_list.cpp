// fs_list.cpp: listings of a folder of the game tree, gathered from every element of the
// search path in order (archives from their entry tables in memory, folders from the
// disk) and merged without duplicates, so the first element that has a name wins; and
// the `dir` command over them.
//
// Duplicate removal compares each new name with every kept one: lists stay below 20480
// names, and the common lists (a folder of maps or scripts) are a few hundred.

#include "filesystem/fs_local.h"
#include "platform/sys.h"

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
	const bool patterns = Sys_HasPatterns(extension);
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
					if (Sys_ListFilterPath(filter, name))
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
				const int length = (int)strlen(name);
				if (length < extLen)
					continue;
				if (extension[0]) {
					if (patterns) {
						const char *dot = strrchr(name, '.');
						if (!dot || !Sys_ListFilterExt(extension, dot + 1))
							continue;
					} else if (Y_stricmp(name + length - extLen, extension)) {
						continue;
					}
				}
				nfiles = FS_AddFileToList(pathLength ? name + pathLength + 1 : name, list, nfiles);
			}
		} else if ((flags & FS_MATCH_EXTERN) && sp->policy != DIR_DENY) {
			if (!FS_SafeGamePath(path))
				continue;
			int numSysFiles;
			char **sysFiles = Sys_ListFiles(FS_BuildOSPath(sp->dir->path, sp->dir->gamedir, path), extension, filter,
			                                &numSysFiles, false);
			for (int i = 0; i < numSysFiles; i++)
				nfiles = FS_AddFileToList(sysFiles[i], list, nfiles);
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
