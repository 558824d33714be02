// win_shared.cpp: the engine's system services, here over POSIX on Linux: the monotonic
// clock, sleeping, files and folders with wildcard and recursive listings, shared
// libraries through dlopen, cryptographic random bytes, the program and home folders,
// the (always empty) install lookups of the family's other games, and the renderer's two
// platform import slots.
//
// Listings collect into one fixed array of 20480 slots and allocate the zone result once,
// so a listing costs one zone block for the array plus one per name.

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "core/common.h"
#include "core/common_misc.h"
#include "filesystem/files.h"
#include "network/net.h"
#include "platform/sys.h"

// ---- Time and sleeping ----------------------------------------------------------------------

static bool sys_timeBaseSet;
static int64_t sys_timeBase;  // monotonic microseconds at the first call

static int64_t Sys_MonotonicMicroseconds(void) {
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

int Sys_Milliseconds(void) {
	if (!sys_timeBaseSet) {
		sys_timeBase = Sys_MonotonicMicroseconds();
		sys_timeBaseSet = true;
	}
	// The 32-bit difference read as signed: negative after about 24.8 days.
	return (int)(uint32_t)(uint64_t)((Sys_MonotonicMicroseconds() - sys_timeBase) / 1000);
}

int64_t Sys_Microseconds(void) {
	if (!sys_timeBaseSet)
		Sys_Milliseconds();
	return Sys_MonotonicMicroseconds() - sys_timeBase;
}

/*
Sys_Sleep: a negative value is the dedicated server's idle wait while no map runs. The
terminal stands in for the window's input queue: wait up to 300 ms for a typed line, then
give the network 10 ms. The caller loops, so returning after one round costs nothing and
keeps the wait bounded even when the network layer cannot say whether a packet came.
*/
void Sys_Sleep(int msec) {
	if (msec == 0)
		return;
	if (msec < 0) {
		const int fd = Sys_ConsoleInputFd();
		if (fd >= 0) {
			struct pollfd p = {fd, POLLIN, 0};
			if (poll(&p, 1, 300) > 0)
				return;
		}
		NET_Sleep(10000);
		return;
	}
	struct timespec ts = {msec / 1000, (long)(msec % 1000) * 1000000L};
	while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
	}
}

// ---- Random bytes ------------------------------------------------------------------------------

// All of len bytes, riding out interruptions and short reads; a source that gives nothing
// is a failure rather than a loop without end.
bool Sys_RandomBytes(byte *string, int len) {
	int done = 0;
	while (done < len) {
		const ssize_t n = getrandom(string + done, (size_t)(len - done), 0);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		if (n == 0)
			return false;
		done += (int)n;
	}
	return true;
}

// ---- Paths --------------------------------------------------------------------------------------

const char *Sys_Pwd(void) {
	static char pwd[PATH_MAX];
	if (pwd[0])
		return pwd;
	const ssize_t n = readlink("/proc/self/exe", pwd, sizeof(pwd) - 1);
	if (n > 0) {
		pwd[n] = '\0';
		char *slash = strrchr(pwd, '/');
		if (slash && slash != pwd) {
			*slash = '\0';
			return pwd;
		}
	}
	if (!getcwd(pwd, sizeof(pwd)))
		Y_strncpyz(pwd, ".", sizeof(pwd));
	return pwd;
}

const char *Sys_DefaultBasePath(void) {
	return Sys_Pwd();
}

int Sys_Mkdir(const char *path) {
	return mkdir(path, 0750);
}

// $XDG_DATA_HOME/Lumenforge, else ~/.local/share/Lumenforge; created when missing.
const char *Sys_DefaultHomePath(void) {
	static char home[MAX_OSPATH];
	const char *xdg = getenv("XDG_DATA_HOME");
	const char *variable = "XDG_DATA_HOME";
	int len;
	if (xdg && xdg[0] == '/') {
		len = snprintf(home, sizeof(home), "%s/%s", xdg, LF_PRODUCT_NAME);
	} else {
		const char *user = getenv("HOME");
		if (!user || user[0] != '/')
			return nullptr;
		variable = "HOME";
		len = snprintf(home, sizeof(home), "%s/.local/share/%s", user, LF_PRODUCT_NAME);
	}
	// A cut path would be some other folder, perhaps one the user never meant to write to.
	if (len < 0 || len >= (int)sizeof(home)) {
		Com_Printf("The home path from %s is too long (%i characters, at most %i): no home path\n", variable, len,
		           (int)sizeof(home) - 1);
		return nullptr;
	}
	// Every missing folder on the way is created, the data folder itself included.
	for (char *p = home + 1;; p++) {
		if (*p != '/' && *p != '\0')
			continue;
		const char saved = *p;
		*p = '\0';
		const bool failed = Sys_Mkdir(home) != 0 && errno != EEXIST;
		*p = saved;
		if (failed) {
			Com_Printf("Unable to create directory \"%s\"\n", home);
			return nullptr;
		}
		if (!saved)
			break;
	}
	return home;
}

// Refuses an empty path, one whose last character is a full stop or a space (names that
// other hosts' file systems would silently change) and a folder (which fopen would open
// for reading here and nowhere else), so that the same name means the same file anywhere.
FILE *Sys_FOpen(const char *ospath, const char *mode) {
	const size_t len = strlen(ospath);
	if (len == 0 || ospath[len - 1] == '.' || ospath[len - 1] == ' ')
		return nullptr;
	FILE *f = fopen(ospath, mode);
	if (!f)
		return nullptr;
	struct stat st;
	if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
		fclose(f);
		return nullptr;
	}
	return f;
}

// The read-only attribute of this host is a missing owner write permission.
bool Sys_ResetReadOnlyAttribute(const char *ospath) {
	struct stat st;
	if (stat(ospath, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR))
		return false;
	return chmod(ospath, (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool Sys_GetFileStats(const char *filename, unsigned *size, int64_t *mtime, int64_t *ctime) {
	struct stat st;
	if (!filename || stat(filename, &st) != 0) {
		*size = 0;
		*mtime = 0;
		*ctime = 0;
		return false;
	}
	*size = (unsigned)st.st_size;
	*mtime = (int64_t)st.st_mtime;
	*ctime = (int64_t)st.st_ctime;
	return true;
}



// ---- Listings --------------------------------------------------------------------------------------

static bool Sys_EntryIsDir(const char *folder, const struct dirent *d, bool followLinks) {
	if (d->d_type == DT_DIR)
		return true;
	if (d->d_type != DT_UNKNOWN && !(followLinks && d->d_type == DT_LNK))
		return false;
	char path[PATH_MAX];
	if (Com_sprintf(path, sizeof(path), "%s/%s", folder, d->d_name) >= (int)sizeof(path) - 1)
		return false;
	struct stat st;
	const int r = followLinks ? stat(path, &st) : lstat(path, &st);
	return r == 0 && S_ISDIR(st.st_mode);
}

static char **Sys_MakeFileList(char **found, int count, int *numfiles) {
	*numfiles = count;
	if (!count)
		return nullptr;
	char **list = (char **)Z_Malloc((count + 1) * (int)sizeof(char *));
	for (int i = 0; i < count; i++)
		list[i] = found[i];
	list[count] = nullptr;
	return list;
}

/*
Sys_ListFilteredDir: the depth-first walk of a filtered listing. Folders are entered
before they are matched themselves, names are '/'-separated and relative to the top,
where they begin with '/'. Symbolic links to folders are not entered, so a link loop
cannot make the walk endless; the path length bounds the depth.
*/
static void Sys_ListFilteredDir(const char *basedir, const char *subdirs, const char *filter, char **list,
                                int *numfiles) {
	if (*numfiles >= MAX_FOUND_FILES - 1)
		return;
	char search[PATH_MAX];
	if (subdirs[0])
		Com_sprintf(search, sizeof(search), "%s/%s", basedir, subdirs);
	else
		Y_strncpyz(search, basedir, sizeof(search));
	DIR *dir = opendir(search);
	if (!dir)
		return;
	while (struct dirent *d = readdir(dir)) {
		if (*numfiles >= MAX_FOUND_FILES - 1)
			break;
		// "." and ".." name no file of the tree: neither entered nor listed.
		if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, ".."))
			continue;
		if (Sys_EntryIsDir(search, d, false)) {
			char newsubdirs[PATH_MAX];
			const int n = subdirs[0] ? Com_sprintf(newsubdirs, sizeof(newsubdirs), "%s/%s", subdirs, d->d_name)
			                         : Com_sprintf(newsubdirs, sizeof(newsubdirs), "%s", d->d_name);
			if (n < (int)sizeof(newsubdirs) - 1)
				Sys_ListFilteredDir(basedir, newsubdirs, filter, list, numfiles);
		}
		if (*numfiles >= MAX_FOUND_FILES - 1)
			break;
		char filename[PATH_MAX];
		Com_sprintf(filename, sizeof(filename), "%s/%s", subdirs, d->d_name);
		if (!Com_FilterPath(filter, filename))
			continue;
		list[*numfiles] = CopyString(filename);
		(*numfiles)++;
	}
	closedir(dir);
}

char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *numfiles, bool wantsubs) {
	// 160 KB of pointers: static, as one listing runs at a time on the main thread.
	static char *list[MAX_FOUND_FILES];

	if (filter) {
		int n = 0;
		Sys_ListFilteredDir(directory, "", filter, list, &n);
		return Sys_MakeFileList(list, n, numfiles);
	}

	if (!extension)
		extension = "";
	bool dironly = wantsubs;
	if (extension[0] == '/' && extension[1] == '\0') {
		extension = "";
		dironly = true;
	}
	const bool patterns = Com_HasPatterns(extension);
	if (patterns && extension[0] == '.' && extension[1] != '\0')
		extension++;
	const int extLen = (int)strlen(extension);

	int nfiles = 0;
	DIR *dir = opendir(directory);
	if (!dir) {
		*numfiles = 0;
		return nullptr;
	}
	while (struct dirent *d = readdir(dir)) {
		if (Sys_EntryIsDir(directory, d, true) != dironly)
			continue;
		if (nfiles >= MAX_FOUND_FILES - 1)
			break;
		const char *name = d->d_name;
		if (extLen) {
			if (patterns) {
				const char *dot = strrchr(name, '.');
				if (!dot || !Com_FilterExt(extension, dot + 1))
					continue;
			} else {
				const int nameLen = (int)strlen(name);
				if (nameLen < extLen || Y_stricmp(name + nameLen - extLen, extension))
					continue;
			}
		}
		list[nfiles++] = CopyString(name);
	}
	closedir(dir);
	if (!nfiles) {
		*numfiles = 0;
		return nullptr;
	}
	Com_SortFileList(list, nfiles, extLen != 0);
	return Sys_MakeFileList(list, nfiles, numfiles);
}

void Sys_FreeFileList(char **list) {
	if (!list)
		return;
	for (int i = 0; list[i]; i++)
		Z_Free(list[i]);
	Z_Free(list);
}

// ---- Libraries ---------------------------------------------------------------------------------------

static int sys_loadFunctionErrors;

void *Sys_LoadLibrary(const char *name) {
	if (!name || !name[0])
		return nullptr;
	if (FS_AllowedExtension(name, false, nullptr)) {
		// The refused name's own extension: the text after the file name's last dot.
		const char *base = strrchr(name, '/');
		const char *dot = strrchr(base ? base : name, '.');
		Com_Error(ERR_FATAL, "Sys_LoadLibrary: Unable to load library with '%s' extension", dot ? dot + 1 : "");
	}
	return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void *Sys_LoadFunction(void *handle, const char *name) {
	void *sym = nullptr;
	if (handle && name && name[0])
		sym = dlsym(handle, name);
	if (!sym)
		sys_loadFunctionErrors++;
	return sym;
}

int Sys_LoadFunctionErrors(void) {
	const int n = sys_loadFunctionErrors;
	sys_loadFunctionErrors = 0;
	return n;
}

void Sys_UnloadLibrary(void *handle) {
	if (handle)
		dlclose(handle);
}

// ---- Installs of the family's games -----------------------------------------------------------------
// No registry and no store clients here: every lookup is "not installed".

const char *Sys_Y1_Path(void) { return ""; }
const char *Sys_Y2_Path(void) { return ""; }
const char *Sys_Y3_Path(void) { return ""; }
const char *Sys_Y1_SteamPath(const char *appId, const char *folder) { return ""; }
const char *Sys_Y2_SteamPath(const char *appId, const char *folder) { return ""; }
const char *Sys_Y3_SteamPath(const char *appId, const char *folder) { return ""; }
const char *Sys_YL_SteamPath(const char *appId, const char *folder) { return ""; }
const char *Sys_Y1_GOGPath(void) { return ""; }
const char *Sys_Y2_GOGPath(void) { return ""; }
const char *Sys_Y3_GOGPath(void) { return ""; }

static bool Sys_RegularFileExists(const char *path) {
	struct stat st;
	return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void Sys_CheckForGame(const char *path) {
	static const struct {
		int bit;
		const char *program;
		const char *folder;
		const char *archive;
	} games[] = {
	    {2, "glyalvo.exe", "Tavi1", "pak0.pak"},         {4, "yalvo2.exe", "basey2", "pak0.pak"},
	    {8, "yalvo3.exe", "basey3", "pak0.pk3"},         {16, "yalvo4.exe", "y4base", "pak001.pk4"},
	    {32, "yalvolyre_steam.exe", "basey3", "pak00.pk3"},
	};
	int mask = 0;
	if (path && path[0]) {
		for (const auto &g : games) {
			char program[PATH_MAX], archive[PATH_MAX];
			Com_sprintf(program, sizeof(program), "%s/%s", path, g.program);
			Com_sprintf(archive, sizeof(archive), "%s/%s/%s", path, g.folder, g.archive);
			if (Sys_RegularFileExists(program) && Sys_RegularFileExists(archive))
				mask |= g.bit;
		}
	}
	Cvar_Set2("fs_gameDetect", va("%i", mask), true);
}

// ---- Renderer import slots ----------------------------------------------------------------------------

bool Sys_SetClipboardBitmap(const byte *bitmap, int size) {
	return false;
}

bool Sys_LowPhysicalMemory(void) {
	struct sysinfo si;
	if (sysinfo(&si) != 0)
		return false;
	return Sys_IsLowMemoryAmount((uint64_t)si.totalram * si.mem_unit);
}
