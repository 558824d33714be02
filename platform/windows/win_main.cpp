// win_main.cpp: the start-up and main loop of both programs, here on Linux: copy the
// command line, start the engine, run frames forever. Also the fatal-error end, the quit
// and the processor affinity; the processor-fault handler is in win_fault.cpp.
// The process entry itself (win_entry.cpp) is compiled into each program and names it.

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include "client/client.h"
#include "core/common.h"
#include "network/net.h"
#include "platform/sys.h"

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
	Sys_Print(text);
	Sys_Print("\n");
	Sys_SetErrorText(text);
	sys_exitCode = 1;

	// Someone at a terminal gets to read the message before the program goes.
	if (isatty(STDIN_FILENO)) {
		Sys_Print("Press Enter to exit.\n");
		int c;
		while ((c = getchar()) != EOF && c != '\n') {
		}
	}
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

// Joins argv with spaces, as the system's command line would read; cut to 1023 characters.
static void Sys_CopyCommandLine(int argc, char **argv) {
	sys_cmdline[0] = '\0';
	for (int i = 1; i < argc; i++) {
		if (i > 1)
			Y_strcat(sys_cmdline, sizeof(sys_cmdline), " ");
		// An argument holding a space was one word on the command line: keep its quotes.
		const bool quote = strchr(argv[i], ' ') && argv[i][0] != '"';
		if (quote)
			Y_strcat(sys_cmdline, sizeof(sys_cmdline), "\"");
		Y_strcat(sys_cmdline, sizeof(sys_cmdline), argv[i]);
		if (quote)
			Y_strcat(sys_cmdline, sizeof(sys_cmdline), "\"");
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
	Sys_Milliseconds();

	Com_Init(sys_cmdline);
	NET_Init();
	Com_Printf("Working directory: %s\n", Sys_Pwd());
	if (!com_dedicatedProgram && !com_dedicated->integer && !com_viewlog->integer)
		Sys_ShowConsole(0, false);

	for (;;) {
		if (com_dedicatedProgram)
			Com_Frame(false);
		else
			Com_Frame(CL_NoDelay());
	}
}
