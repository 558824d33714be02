// l_log.cpp: the bot library log. One file at a time; every failure is only printed, and
// writing while no log is open does nothing.
#include "botlib/l_log.h"

#include <cstdarg>

#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "core/cvar.h"
#include "filesystem/files.h"
#include "platform/sys.h"

namespace {

constexpr int MAX_LOGFILENAMESIZE = 1024;

struct logfile_t {
	char filename[MAX_LOGFILENAMESIZE];
	FILE *fp;
	int numwrites;
};

logfile_t logfile;

}  // namespace

void Log_Open(const char *filename) {
	if (!LibVarValue("log", "0"))
		return;
	if (!filename || !filename[0]) {
		botimport.Print(PRT_MESSAGE, "openlog <filename>\n");
		return;
	}
	if (logfile.fp) {
		botimport.Print(PRT_ERROR, "log file %s is already opened\n", logfile.filename);
		return;
	}
	// An empty game folder stands for the current one; a path that does not fit is refused
	// rather than cut to some other file.
	const char *ospath = FS_BuildWholeOSPath(Cvar_VariableString("fs_homePath"), "", filename);
	if (ospath && !FS_CreatePath(ospath))
		logfile.fp = Sys_FOpen(ospath, "wb");
	if (!logfile.fp) {
		botimport.Print(PRT_ERROR, "can't open the log file %s\n", filename);
		return;
	}
	Y_strncpyz(logfile.filename, filename, MAX_LOGFILENAMESIZE);
	botimport.Print(PRT_MESSAGE, "Opened log %s\n", logfile.filename);
}

void Log_Close(void) {
	if (!logfile.fp)
		return;
	if (fclose(logfile.fp)) {
		botimport.Print(PRT_ERROR, "can't close log file %s\n", logfile.filename);
		return;
	}
	logfile.fp = nullptr;
	botimport.Print(PRT_MESSAGE, "Closed log %s\n", logfile.filename);
}

void Log_Shutdown(void) {
	if (logfile.fp)
		Log_Close();
}

void Log_Write(const char *fmt, ...) {
	if (!logfile.fp)
		return;
	va_list ap;
	va_start(ap, fmt);
	vfprintf(logfile.fp, fmt, ap);
	va_end(ap);
	fflush(logfile.fp);
}

void Log_WriteTimeStamped(const char *fmt, ...) {
	if (!logfile.fp)
		return;
	const float t = botlibglobals.time;
	fprintf(logfile.fp, "%d   %02d:%02d:%02d:%02d   ", logfile.numwrites, (int)(t / 3600), (int)(t / 60) % 60,
	        (int)t % 60, (int)(t * 100) - (int)t * 100);
	va_list ap;
	va_start(ap, fmt);
	vfprintf(logfile.fp, fmt, ap);
	va_end(ap);
	fprintf(logfile.fp, "\r\n");
	logfile.numwrites++;
	fflush(logfile.fp);
}

FILE *Log_FilePointer(void) {
	return logfile.fp;
}

void Log_Flush(void) {
	if (logfile.fp)
		fflush(logfile.fp);
}
