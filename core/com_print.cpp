// com_print.cpp: printing and errors. Com_Printf delivers one message to the capture
// buffer (while the server answers a remote-console command) or else to the client
// console, the terminal and the log file; Com_Error either ends the program or shuts the
// running game down and unwinds to the frame's recovery point.

#include <cstdio>
#include <ctime>

#include "client/client.h"
#include "core/common.h"
#include "filesystem/files.h"
#include "platform/sys.h"
#include "server/server.h"
#include "vm/vm.h"

bool com_errorEntered = false;

static bool com_fatalEndCalled;          // Sys_Error has been entered
static char com_errorMessage[MAX_PRINT_MSG];
int (*com_errorClock)(void) = Sys_Milliseconds;
static bool com_hadError;                // com_lastErrorTime holds an error's time
static int com_lastErrorTime;
static int com_errorCount;               // errors in a row, each < 100 ms after the one before

static char *rd_buffer;
static int rd_buffersize;
static void (*rd_flush)(const char *buffer);
static bool rd_flushing;

static fileHandle_t logfile;
static bool logfileOpening;
static bool logfileWriting;  // a write to the log is under way: what it prints stays out of the log
static int logfileFailedAt = -1;  // logFile's change count when its log failed: no reopening until it changes

static const char *Com_LogFileName(void) {
	return com_dedicatedProgram ? "sv/logs/console.log" : "logs/console.log";
}

void Com_BeginRedirect(char *buffer, int buffersize, void (*flush)(const char *)) {
	if (!buffer || !buffersize || !flush)
		return;
	rd_buffer = buffer;
	rd_buffersize = buffersize;
	rd_flush = flush;
	*rd_buffer = '\0';
}

void Com_EndRedirect(void) {
	if (rd_flush) {
		rd_flushing = true;
		rd_flush(rd_buffer);
		rd_flushing = false;
	}
	rd_buffer = nullptr;
	rd_buffersize = 0;
	rd_flush = nullptr;
}

// Opens the log on the first message after the file system is up while logFile is set.
static void Com_OpenLogFile(void) {
	logfileOpening = true;
	const time_t now = time(nullptr);
	const struct tm *local = localtime(&now);
	const int mode = com_logfile->integer - 1;
	if (mode & 2)
		logfile = FS_FOpenFileAppend(Com_LogFileName());
	else
		logfile = FS_FOpenFileWrite(Com_LogFileName());
	if (logfile) {
		// Unbuffered from the start: a stream's buffering is set before its first write.
		if (mode & 1)
			FS_ForceFlush(logfile);
		Com_Printf("Logfile console.log opened on %s\n", local ? asctime(local) : "\n");
	} else {
		Com_Printf("Opening %s failed!\n", Com_LogFileName());
		Cvar_Set("logFile", "0");
	}
	logfileOpening = false;
}

int Com_LogFileHandle(void) {
	return logfile;
}

/*
Com_LogFileFailed: a write or the final flush of the log failed (a full disk, a file-size
limit). The log is closed before the report is printed, so that the report reaches the
consoles and never the log: printing into a log that cannot be written would fail again,
and again, until the stack is used up. It stays closed until logFile changes.
*/
static void Com_LogFileFailed(void) {
	FS_FCloseFile(logfile);
	logfile = 0;
	logfileFailedAt = com_logfile ? com_logfile->modificationCount : -1;
	Com_Printf("^1Writing %s failed: the log is closed until logFile changes.\n", Com_LogFileName());
}

static void Com_WriteLogFile(const char *msg) {
	const int len = (int)strlen(msg);
	logfileWriting = true;
	const int written = FS_Write(msg, len, logfile);
	logfileWriting = false;
	if (written != len)
		Com_LogFileFailed();
}

void Com_CloseLogFile(void) {
	if (!logfile)
		return;
	// Buffered lines (logFile 1 and 3) reach the file only now: a failure is reported too.
	logfileWriting = true;
	const bool flushed = FS_Flush(logfile);
	logfileWriting = false;
	if (!flushed) {
		Com_LogFileFailed();
		return;
	}
	FS_FCloseFile(logfile);
	logfile = 0;
}

static void Com_DeliverMessage(const char *msg) {
	if (rd_buffer && !rd_flushing) {
		const int len = (int)strlen(msg);
		if (len + (int)strlen(rd_buffer) >= rd_buffersize) {
			rd_flushing = true;
			rd_flush(rd_buffer);
			rd_flushing = false;
			*rd_buffer = '\0';
		}
		Y_strcat(rd_buffer, rd_buffersize, msg);
		return;
	}

	if (!com_dedicatedProgram && (!com_dedicated || !com_dedicated->integer))
		CL_ConsolePrint(msg);
	Sys_Print(msg);

	if (com_logfile && com_logfile->integer && !logfileWriting) {
		if (!logfile && FS_Initialized() && !logfileOpening && com_logfile->modificationCount != logfileFailedAt)
			Com_OpenLogFile();
		if (logfile && FS_Initialized())
			Com_WriteLogFile(msg);
	}
}

// Formats the caller's arguments into a message buffer (cut at 8191 characters).
#define COM_FORMAT_MESSAGE(msg, fmt)                  \
	char msg[MAX_PRINT_MSG];                          \
	do {                                              \
		va_list argptr;                               \
		va_start(argptr, fmt);                        \
		Y_vsnprintf(msg, sizeof(msg), fmt, argptr);   \
		va_end(argptr);                               \
	} while (0)

void Com_Printf(const char *fmt, ...) {
	COM_FORMAT_MESSAGE(msg, fmt);
	Com_DeliverMessage(msg);
}

void Com_DPrintf(const char *fmt, ...) {
	if (!com_developer || !com_developer->integer)
		return;
	COM_FORMAT_MESSAGE(msg, fmt);
	Com_Printf(S_COLOR_CYAN "%s", msg);
}

void Com_WPrintf(const char *fmt, ...) {
	if (!com_developer || !com_developer->integer)
		return;
	COM_FORMAT_MESSAGE(msg, fmt);
	Com_Printf(S_COLOR_YELLOW "WARNING: ^D%s", msg);
}

void Com_WDPrintf(const char *fmt, ...) {
	COM_FORMAT_MESSAGE(msg, fmt);
	Com_Printf(S_COLOR_YELLOW "WARNING: ^D%s", msg);
}

void Com_LPrintf(int level, const char *fmt, ...) {
	if (level == 0 || !com_verbose)
		return;
	if (!(com_verbose->integer & (1 << ((level - 1) & 31))))
		return;
	COM_FORMAT_MESSAGE(msg, fmt);
	Com_Printf("%s", msg);
}

// ---- Errors --------------------------------------------------------------------------------

// Shuts the running game down, releases what it holds and unwinds to the recovery point.
[[noreturn]] static void Com_DropEnd(const char *serverReason) {
	VM_Forced_Unload_Start();
	SV_Shutdown(serverReason);
	Com_EndRedirect();
	if (!com_dedicatedProgram) {
		CL_Disconnect(false);
		CL_FlushMemory();
	}
	VM_Forced_Unload_Done();
	// The jump leaves every module call: what a surviving module had in use goes back.
	VM_CallsUnwound();
	// Both lists a server gave go with the game it belonged to.
	FS_PureServerSetLoadedPaks("", "");
	FS_PureServerSetReferencedPaks("", "");
	// Marks of work the unwind cuts short: left set, they would refuse that work forever
	// (a log that never opens, a game restart that is always skipped).
	logfileOpening = false;
	Com_ClearStateAfterError();
	com_errorEntered = false;
	longjmp(abortframe, 1);
}

[[noreturn]] static void Com_FatalEnd(void) {
	VM_Forced_Unload_Start();
	if (!com_dedicatedProgram)
		CL_Shutdown(va("Server fatal crashed: %s", com_errorMessage), true);
	SV_Shutdown(va("Server fatal crashed: %s", com_errorMessage));
	Com_EndRedirect();
	VM_Forced_Unload_Done();
	Com_Shutdown();
	com_fatalEndCalled = true;
	Sys_Error("%s", com_errorMessage);
}

void Com_Error(int level, const char *fmt, ...) {
	if (com_errorEntered && !com_fatalEndCalled) {
		com_fatalEndCalled = true;
		Sys_Error("recursive error after: %s", com_errorMessage);
	}

	// The message first, before anything else runs: the caller's arguments may point into
	// buffers (va's among them) that setting a cvar or formatting again would reuse.
	va_list argptr;
	va_start(argptr, fmt);
	Y_vsnprintf(com_errorMessage, sizeof(com_errorMessage), fmt, argptr);
	va_end(argptr);

	com_errorEntered = true;
	char code[16];
	Com_sprintf(code, sizeof(code), "%i", level);
	Cvar_Set("com_errorCode", code);

	if (com_buildScript && com_buildScript->integer)
		level = ERR_FATAL;

	const int now = com_errorClock();
	// The first error of a run has no predecessor to be close to.
	if (com_hadError && now - com_lastErrorTime < 100) {
		if (++com_errorCount > 3) {
			com_lastErrorTime = now;
			Cbuf_Init();
			Com_FatalEnd();
		}
	} else {
		com_errorCount = 0;
	}
	com_hadError = true;
	com_lastErrorTime = now;

	if (level != ERR_FATAL && level != ERR_DISCONNECT)
		Cvar_Set("com_errorMessage", com_errorMessage);

	Cbuf_Init();

	// Outside start-up and frames there is nothing to unwind to: such an error ends the
	// program rather than jumping into a frame that is gone.
	if (!com_recoveryPointSet)
		level = ERR_FATAL;

	if (level == ERR_SERVERDISCONNECT || level == ERR_DISCONNECT)
		Com_DropEnd("Server disconnected");
	if (level == ERR_DROP) {
		Com_Printf("********************\nERROR: %s\n********************\n", com_errorMessage);
		Com_DropEnd(va("Server crashed: %s", com_errorMessage));
	}
	Com_FatalEnd();
}
