// Fuzzes the reader of the console history file: the input becomes the history file of the
// home game folder and is loaded as on the first Up; every entry brought back must be a
// field the editor can use (a terminated text, the cursor inside it, the scroll position
// at most the cursor). A line is then entered, which writes the file again.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/history.h"
#include "filesystem/files.h"
#include "fuzz_support.h"
#include "platform/sys.h"

static std::string g_history;

static void FuzzInit(void) {
	const std::string root = LF_FuzzStartFileSystem("history");
	const std::string logs = root + "/base/" + (com_dedicatedProgram ? "sv/" : "") + "logs";
	Sys_Mkdir((root + "/base/sv").c_str());
	Sys_Mkdir(logs.c_str());
	g_history = logs + "/console_history.log";
}

static void CheckField(const field_t &f) {
	const void *end = memchr(f.buffer, 0, sizeof(f.buffer));
	if (!end)
		abort();
	const int len = (int)((const char *)end - f.buffer);
	if (f.cursor < 0 || f.cursor > len || f.scroll < 0 || f.scroll > f.cursor)
		abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		FuzzInit();
		ready = true;
	}
	FILE *f = fopen(g_history.c_str(), "wb");
	fwrite(data, 1, size, f);
	fclose(f);

	com_recoveryPointSet = true;
	if (setjmp(abortframe)) {
		com_recoveryPointSet = false;
		return 0;
	}
	Con_ResetHistory();
	field_t field = {};
	int moves = 0;
	while (Con_HistoryGetPrev(&field)) {
		CheckField(field);
		if (++moves > COMMAND_HISTORY)
			abort();
	}
	CheckField(field);
	while (Con_HistoryGetNext(&field))
		CheckField(field);
	field_t line = {};
	strcpy(line.buffer, "fuzz line");
	line.cursor = 9;
	Con_SaveField(&line);
	com_recoveryPointSet = false;
	return 0;
}
