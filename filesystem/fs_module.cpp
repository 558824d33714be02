// fs_module.cpp: what the file system offers the game modules and the client beyond plain
// files: handles owned by a module slot (a module reaches only its own open handles, and
// whatever it leaves open is closed and reported when it shuts down), the `lsof` command
// that shows the owners, a pipe into an external program (the client's video encoder),
// native libraries looked up in the game folders' roots, and the getters of the roots and
// game folders.
//
// The pipe's program is started directly from an argument vector (posix_spawnp), never
// through a shell: the command line is split into words by the engine's own command
// tokenizer, so quotes group words and nothing else in the text (';', '|', '$(', '`',
// '<', '>') means anything but itself.

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "filesystem/fs_local.h"
#include "platform/sys.h"

extern char **environ;

// ---- Module handles ---------------------------------------------------------------------------------

const char *FS_OwnerName(int owner) {
	static const char *const names[] = {"SY", "GK", "CG", "UI"};
	return owner >= 0 && owner < 4 ? names[owner] : "??";
}

static bool FS_IsOpen(fileHandle_t f) {
	return f > 0 && f < MAX_FILE_HANDLES && fsh[f].handleFiles.o;
}

// The handle is open and the caller's: a module never reaches the engine's handles or
// another module's, and a refusal is silent.
static bool FS_OwnsHandle(fileHandle_t f, int owner) {
	return FS_IsOpen(f) && fsh[f].owner == owner;
}

int FS_VM_OpenFile(const char *qpath, fileHandle_t *f, fsMode_t mode, int owner) {
	FS_CheckInit();
	// A bad mode from a module is its error: no handle, not the opener's fatal error.
	if (mode != FS_READ && mode != FS_WRITE && mode != FS_APPEND && mode != FS_APPEND_SYNC) {
		if (f)
			*f = 0;
		return -1;
	}
	const int r = FS_FOpenFileByMode(qpath, f, mode);
	if (f && *f)
		fsh[*f].owner = owner;
	return r;
}

int FS_VM_ReadFile(void *buffer, int len, fileHandle_t f, int owner) {
	FS_CheckInit();
	if (!FS_OwnsHandle(f, owner))
		return 0;
	return FS_Read(buffer, len, f);
}

void FS_VM_WriteFile(const void *buffer, int len, fileHandle_t f, int owner) {
	FS_CheckInit();
	if (!FS_OwnsHandle(f, owner))
		return;
	FS_Write(buffer, len, f);
}

int FS_VM_SeekFile(fileHandle_t f, long offset, fsOrigin_t origin, int owner) {
	FS_CheckInit();
	if (!FS_OwnsHandle(f, owner))
		return -1;
	// A bad origin from a module is its error, not the engine's fatal one.
	if (origin != FS_SEEK_CUR && origin != FS_SEEK_END && origin != FS_SEEK_SET)
		return -1;
	return FS_Seek(f, offset, origin);
}

void FS_VM_CloseFile(fileHandle_t f, int owner) {
	FS_CheckInit();
	if (!FS_OwnsHandle(f, owner))
		return;
	FS_FCloseFile(f);
}

void FS_VM_CloseFiles(int owner) {
	for (int i = 1; i < MAX_FILE_HANDLES; i++) {
		if (!FS_OwnsHandle(i, owner))
			continue;
		Com_WPrintf("%s:%i:%s leaked filehandle\n", FS_OwnerName(owner), i, fsh[i].name);
		FS_CloseHandleRecord(i);
	}
}

void FS_ListOpenFiles_f(void) {
	for (int i = 0; i < MAX_FILE_HANDLES; i++)
		if (fsh[i].handleFiles.o)
			Com_Printf("%2i %2s %s\n", i, FS_OwnerName(fsh[i].owner), fsh[i].name);
}

// ---- Pipes -----------------------------------------------------------------------------------------------

void FS_PipeReap(int pid) {
	while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
	}
}

/*
FS_PipeSplitCommand: the words of the command line, copied out of the command tokenizer
into args (argv pointing into it). The tokenizer's state belongs to the command being
executed, which may be the caller; it is put back by tokenizing the same line again.
Returns the number of words.
*/
static int FS_PipeSplitCommand(const char *cmd, char *args, int argsSize, char **argv, int maxArgs) {
	static char current[BIG_INFO_STRING];
	Y_strncpyz(current, Cmd_Cmd(), sizeof(current));
	Cmd_TokenizeString(cmd);
	int argc = 0, used = 0;
	for (int i = 0; i < Cmd_Argc() && argc < maxArgs; i++) {
		const int len = (int)strlen(Cmd_Argv(i));
		if (used + len + 1 > argsSize)
			break;
		memcpy(args + used, Cmd_Argv(i), (size_t)len + 1);
		argv[argc++] = args + used;
		used += len + 1;
	}
	argv[argc] = nullptr;
	Cmd_TokenizeString(current);
	return argc;
}

// Starts argv with the read end of a pipe as its standard input (and errorFd, unless -1,
// as its error output); the write end, or -1.
static int FS_PipeSpawn(char *const *argv, int errorFd, int *pid) {
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0)
		return -1;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
	if (errorFd >= 0)
		posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
	// The program gets none of the engine's files and sockets (fopen and socket leave
	// them inheritable), only its standard streams.
	posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
	// The engine ignores SIGPIPE (below); the program gets the ordinary disposition back.
	posix_spawnattr_t attr;
	posix_spawnattr_init(&attr);
	sigset_t defaults;
	sigemptyset(&defaults);
	sigaddset(&defaults, SIGPIPE);
	posix_spawnattr_setsigdefault(&attr, &defaults);
	posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
	pid_t child;
	const int rc = posix_spawnp(&child, argv[0], &actions, &attr, argv, environ);
	posix_spawnattr_destroy(&attr);
	posix_spawn_file_actions_destroy(&actions);
	close(fds[0]);
	if (rc != 0) {
		close(fds[1]);
		return -1;
	}
	*pid = (int)child;
	return fds[1];
}

fileHandle_t FS_PipeOpenWrite(const char *cmd, const char *filename) {
	FS_CheckInit();
	if (!cmd || !filename || !filename[0])
		return 0;
	static char args[BIG_INFO_STRING + MAX_STRING_TOKENS];
	static char *argv[MAX_STRING_TOKENS + 1];
	if (!FS_PipeSplitCommand(cmd, args, sizeof(args), argv, MAX_STRING_TOKENS))
		return 0;
	return FS_PipeOpenWriteArgv(argv, filename, nullptr);
}

// The checked OS path of a name to create under the home path's game folder, its folders
// made; false when the name is refused.
static bool FS_PipeTarget(const char *qpath, char *ospath, int size) {
	if (!FS_SafeGamePath(qpath)) {
		Com_WPrintf("FS_PipeOpenWrite: refused file name \"%s\"\n", qpath);
		return false;
	}
	const char *whole = FS_BuildWholeOSPath(FS_GetHomePath(), fs_gamedir, qpath);
	if (!whole)
		return false;
	Y_strncpyz(ospath, whole, size);
	if (fs_debug->integer)
		Com_Printf("FS_PipeOpenWrite: %s\n", ospath);
	FS_CheckFilenameIsNotAllowed(ospath, "FS_PipeOpenWrite", false);
	return !FS_CreatePath(ospath);
}

fileHandle_t FS_PipeOpenWriteArgv(char *const *argv, const char *filename, const char *errorLog) {
	FS_CheckInit();
	if (!argv || !argv[0] || !argv[0][0] || !filename || !filename[0])
		return 0;
	char ospath[FS_OSPATH_SIZE];
	if (!FS_PipeTarget(filename, ospath, sizeof(ospath)))
		return 0;
	const fileHandle_t h = FS_HandleForFile();  // before the log is opened: none free is an error
	int errorFd = -1;
	if (errorLog) {
		char logpath[FS_OSPATH_SIZE];
		if (!FS_PipeTarget(errorLog, logpath, sizeof(logpath)))
			return 0;
		errorFd = open(logpath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		if (errorFd < 0)
			return 0;
	}

	// A program that ends early must make the next write fail, not end the engine.
	static bool sigpipeIgnored;
	if (!sigpipeIgnored) {
		signal(SIGPIPE, SIG_IGN);
		sigpipeIgnored = true;
	}
	int pid = 0;
	const int fd = FS_PipeSpawn(argv, errorFd, &pid);
	if (errorFd >= 0)
		close(errorFd);
	if (fd < 0)
		return 0;
	FILE *f = fdopen(fd, "wb");
	if (!f) {
		close(fd);
		FS_PipeReap(pid);
		return 0;
	}
	fsh[h].handleFiles.o = f;
	fsh[h].pipePid = pid;
	Y_strncpyz(fsh[h].name, filename, sizeof(fsh[h].name));
	fsh[h].handleSync = false;
	fsh[h].zipFile = false;
	return h;
}

void FS_PipeClose(fileHandle_t f) {
	FS_CheckInit();
	if (!FS_IsOpen(f) || fsh[f].zipFile)
		return;
	FS_CloseHandleRecord(f);  // closes the pipe and waits for the program
}

// ---- Libraries -------------------------------------------------------------------------------------------

void *FS_LoadLibrary(const char *name) {
	FS_CheckInit();
	if (!name || !name[0] || FS_CheckDirTraversal(name))
		return nullptr;
	for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
		if (!sp->dir || sp->policy != DIR_STATIC)
			continue;
		const char *fn = FS_BuildWholeOSPath(sp->dir->path, name, nullptr);
		void *lib = fn ? Sys_LoadLibrary(fn) : nullptr;
		if (lib) {
			if (fs_debug->integer)
				Com_Printf("FS_LoadLibrary: loaded %s\n", fn);
			return lib;
		}
	}
	return nullptr;
}

// ---- Paths -------------------------------------------------------------------------------------------------

const char *FS_GetCurrentGameDir(void) {
	if (fs_gameDirVar && fs_gameDirVar->string[0])
		return fs_gameDirVar->string;
	return fs_baseGame ? fs_baseGame->string : "";
}

const char *FS_GetBaseGameDir(void) {
	return fs_baseGame ? fs_baseGame->string : "";
}

const char *FS_GetBasePath(void) {
	return fs_basePath && fs_basePath->string[0] ? fs_basePath->string : "";
}

const char *FS_GetHomePath(void) {
	return fs_homePath && fs_homePath->string[0] ? fs_homePath->string : FS_GetBasePath();
}

const char *FS_GetGamePath(void) {
	static char buffer[517];
	if (fs_gameDirVar && fs_gameDirVar->string[0]) {
		Com_sprintf(buffer, sizeof(buffer), "%s%c%s", FS_GetHomePath(), '/', fs_gameDirVar->string);
		return buffer;
	}
	return "";
}
