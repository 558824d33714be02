// win_main.cpp: the start-up and main loop of both programs, here on Linux: copy the
// command line, start the engine, run frames forever. Also the fatal-error end, the quit,
// the quit that a stop signal asked for when the command buffer holds it back, and the
// processor affinity; the processor-fault handler is in win_fault.cpp. The process entry
// itself (win_entry.cpp) is compiled into each program and names it.

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "client/client.h"
#include "core/common.h"
#include "network/net.h"
#include "platform/sys.h"
#include "platform/sys_input.h"
#include "platform/windows/win_local.h"

static char sys_cmdline[MAX_COMMAND_LINE];
static int sys_exitCode;  // what the process ends with: 0, or 1 after a fatal error

void Sys_Quit(void) {
	Sys_DestroyConsole();
	fflush(stdout);
	exit(sys_exitCode);
}

void Sys_Error(const char *error, ...) {
	char text[4096];
	va_list argptr;
	va_start(argptr, error);
	Y_vsnprintf(text, sizeof(text), error, argptr);
	va_end(argptr);

	if (!com_dedicatedProgram)
		CL_Shutdown(text, true);
	// The error display first, so that the message itself shows in its colours.
	Sys_SetErrorText(text);
	Sys_Print(text);
	Sys_Print("\n");
	Sys_ShowConsole(1, true);
	sys_exitCode = 1;

	// Someone at a terminal gets to read the message before the program goes.
	Con_WaitForEnter();
	Cmd_Clear();
	Com_Quit_f();
}

void Sys_Init(void) {
	Cvar_Set("arch", "linux");
}

// ---- Processor affinity -------------------------------------------------------------------------------
static bool sys_affinityRead;
static cpu_set_t sys_startAffinity;

void Sys_SetAffinityMask(int mask) {
	if (!sys_affinityRead) {
		sched_getaffinity(0, sizeof(sys_startAffinity), &sys_startAffinity);
		sys_affinityRead = true;
	}
	cpu_set_t set;
	if (mask == 0) {
		set = sys_startAffinity;
	} else {
		CPU_ZERO(&set);
		for (int i = 0; i < 32; i++)
			if ((unsigned)mask & (1u << i))
				CPU_SET(i, &set);
	}
	if (sched_setaffinity(0, sizeof(set), &set) != 0) {
		Com_WPrintf("Error setting CPU affinity mask %i\n", mask);
		return;
	}
	sched_yield();
	Com_Printf("setting CPU affinity mask to %i\n", mask);
}

// ---- Entry -------------------------------------------------------------------------------------------------

// The start of the command that a text ending at `end` would be in the middle of: just
// after the last separator outside quotes, as Com_ParseCommandLine will split it.
static int Sys_CommandStart(const char *text, int end) {
	int start = 0;
	bool inQuotes = false;
	for (int i = 0; i < end; i++) {
		if (text[i] == '"')
			inQuotes = !inQuotes;
		if ((text[i] == '+' && !inQuotes) || text[i] == '\n' || text[i] == '\r')
			start = i;
	}
	return start;
}

// The beginning of the first command that did not fit, for the message after start-up.
static char sys_droppedCommand[64];

/*
Sys_CopyCommandLine: joins argv with spaces, as the system's command line would read. An
argument that begins with '+' starts a command and is copied as it stands, so that a
launcher's single argument "+echo hi there" is that command and not a quoted word of the
one before it; any other argument holding a space keeps its quotes. The buffer holds 1023
characters: a command that does not fit is dropped whole together with every one after
it, since a cut command could apply a cut value.
*/
static void Sys_CopyCommandLine(int argc, char **argv) {
	static char joined[MAX_COMMAND_LINE * 2];
	sys_cmdline[0] = '\0';
	sys_droppedCommand[0] = '\0';
	int len = 0;
	for (int i = 1; i < argc; i++) {
		const bool quote = argv[i][0] != '+' && strchr(argv[i], ' ') && argv[i][0] != '"';
		Com_sprintf(joined, sizeof(joined), "%s%s%s%s", i > 1 ? " " : "", quote ? "\"" : "", argv[i],
		            quote ? "\"" : "");
		const int add = (int)strlen(joined);
		if (len + add <= MAX_COMMAND_LINE - 1 && add < (int)sizeof(joined) - 1) {
			memcpy(sys_cmdline + len, joined, (size_t)add + 1);
			len += add;
			continue;
		}
		// Drop the command this argument belongs to, from its separator on.
		const int start = argv[i][0] == '+' ? len : Sys_CommandStart(sys_cmdline, len);
		const char *dropped = sys_cmdline + start;
		while (*dropped == ' ')
			dropped++;
		Y_strncpyz(sys_droppedCommand, dropped, sizeof(sys_droppedCommand));
		for (int j = i; j < argc && strlen(sys_droppedCommand) < sizeof(sys_droppedCommand) - 1; j++) {
			if (sys_droppedCommand[0])
				Y_strcat(sys_droppedCommand, sizeof(sys_droppedCommand), " ");
			Y_strcat(sys_droppedCommand, sizeof(sys_droppedCommand), argv[j]);
		}
		sys_cmdline[start] = '\0';
		return;
	}
}

[[noreturn]] void Sys_Main(int argc, char **argv, bool dedicatedProgram);

void Sys_Main(int argc, char **argv, bool dedicatedProgram) {
	com_dedicatedProgram = dedicatedProgram;

	// A normal priority is raised by one step, as far as the system lets us.
	errno = 0;
	const int prio = getpriority(PRIO_PROCESS, 0);
	if (errno == 0 && prio == 0)
		setpriority(PRIO_PROCESS, 0, -1);

	Sys_CopyCommandLine(argc, argv);

	char title[MAX_STRING_CHARS / 4];
	int x = 0, y = 0;
	const bool useXY = Com_EarlyParseCmdLine(sys_cmdline, title, sizeof(title), &x, &y);
	Sys_CreateConsole(title, x, y, useXY);
	Sys_InstallFaultHandlers();
	Sys_InstallStopHandlers();
	Sys_Milliseconds();

	Com_Init(sys_cmdline);
	if (sys_droppedCommand[0])
		Com_Printf("The command line is longer than %i characters: dropped \"%s...\" and everything after it\n",
		           MAX_COMMAND_LINE - 1, sys_droppedCommand);
	NET_Init();
	Com_Printf("Working directory: %s\n", Sys_Pwd());
	if (!com_dedicatedProgram && !com_dedicated->integer && !com_viewlog->integer)
		Sys_ShowConsole(0, false);

	for (;;) {
		// A frame that began after a stop signal has taken its "quit" into the command
		// buffer; when the program still runs after it, the buffer holds the quit behind a
		// `wait` (or the frame was cut short by an error), so the quit runs here.
		const bool stopping = Sys_StopSignal() != 0;
		if (com_dedicatedProgram)
			Com_Frame(false);
		else {
			IN_Frame();
			Com_Frame(CL_NoDelay());
		}
		if (stopping) {
			Cmd_Clear();
			Com_Quit_f();
		}
	}
}
