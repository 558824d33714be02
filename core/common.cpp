// common.cpp: the engine's life: Com_Init brings every subsystem up in one fixed order,
// Com_Frame runs one frame (wait, events, commands, server, client, delayed packets),
// and the quit and game-restart paths take it down again.
//
// Both programs run this code; com_dedicatedProgram tells the dedicated server program
// apart, which has no client cvars, no client frame and its own configuration names.

#include "core/common.h"

#include <cpuid.h>
#include <cstdio>
#include <cstdlib>

#include "client/client.h"
#include "filesystem/files.h"
#include "network/net.h"
#include "platform/sys.h"
#include "server/server.h"
#include "vm/vm.h"

// The delta statistics report lives with the message coder.
void MSG_ReportChangeVectors_f(void);

bool com_dedicatedProgram = false;

bool com_fullyInitialized = false;
int com_frameTime = 0;
int com_frameNumber = 0;
bool gw_active = true;
bool gw_minimized = false;
int CPU_Flags = 0;

int time_game, time_frontend, time_backend;
int c_traces, c_brush_traces, c_patch_traces, c_pointcontents;

cvar_t *com_developer;
cvar_t *com_verbose;
cvar_t *com_dedicated;
cvar_t *com_timescale;
cvar_t *com_fixedtime;
cvar_t *com_maxfps;
cvar_t *com_maxfpsUnfocused;
cvar_t *com_yieldCPU;
cvar_t *com_logfile;
cvar_t *com_viewlog;
cvar_t *com_speeds;
cvar_t *com_showtrace;
cvar_t *com_cameraMode;
cvar_t *com_timedemo;
cvar_t *com_affinityMask;
cvar_t *com_buildScript;
cvar_t *com_journal;
cvar_t *com_cl_running;
cvar_t *com_sv_running;
cvar_t *cl_paused;
cvar_t *sv_paused;
cvar_t *cl_packetdelay;
cvar_t *sv_packetdelay;

static cvar_t *com_zoneMegs;
static cvar_t *com_hunkMegs;
static cvar_t *vm_rtChecks;
static cvar_t *com_introPlayed;
static cvar_t *com_skipTaviLogo;
static cvar_t *com_blood;

fileHandle_t com_journalFile;
fileHandle_t com_journalDataFile;
bool com_recoveryPointSet;
jmp_buf abortframe;

static int lastTime;      // the previous frame's com_frameTime
static int frameBias;     // carried overshoot of the client frame-rate limit, in ms
static bool gameRestarting;

static const char *Com_ConfigName(const char *name) {
	return com_dedicatedProgram ? va("sv/%s", name) : name;
}

/*
Com_ExecuteCfg: default.cfg, then the user's configuration unless the command line asked
for safe mode. Each runs at once, so later start-up steps see its settings.
*/
void Com_ExecuteCfg(void) {
	Cbuf_ExecuteText(EXEC_NOW, "exec default.cfg\n");
	Cbuf_Execute();
	if (Com_SafeMode())
		return;
	Cbuf_ExecuteText(EXEC_NOW, va("exec %s\n", Com_ConfigName("cfg/config.cfg")));
	Cbuf_Execute();
	Cbuf_ExecuteText(EXEC_NOW, va("exec %s\n", Com_ConfigName("cfg/autoexec.cfg")));
	Cbuf_Execute();
}

static char com_configRefusal[MAX_STRING_CHARS];  // why the configuration could not run

void Com_ConfigFileRead(const char *filename, const char *refusal) {
	if (Y_stricmp(filename, Com_ConfigName("cfg/config.cfg")))
		return;
	Y_strncpyz(com_configRefusal, refusal ? refusal : "", sizeof(com_configRefusal));
}

void Com_WriteConfiguration(void) {
	if (!com_fullyInitialized)
		return;
	if (!(cvar_modifiedFlags & CVAR_ARCHIVE))
		return;
	if (com_configRefusal[0]) {
		Com_Printf("Not writing %s: it could not be read whole (%s), and writing it would lose the settings it "
		           "holds. Fix or remove the file to have settings saved again.\n",
		           Com_ConfigName("cfg/config.cfg"), com_configRefusal);
		return;
	}
	cvar_modifiedFlags &= ~CVAR_ARCHIVE;
	Com_WriteConfigToFile(Com_ConfigName("cfg/config.cfg"));
}

/*
Com_GameRestart: the commands queued behind the restart (game_restart; quit) wait until the
user's configuration has been read again; run earlier, a quit would write a configuration
of defaults over the user's file. An error unwinds past the end of this function: the
drop end clears the running mark (Com_ClearStateAfterError).
*/
void Com_GameRestart(int checksumFeed, bool disconnect) {
	if (gameRestarting || !com_fullyInitialized)
		return;
	gameRestarting = true;
	Cbuf_Hold();
	if (!com_dedicatedProgram && disconnect) {
		CL_Disconnect(false);
		CL_ShutdownAll();
		CL_ClearMemory();
	}
	if (com_sv_running && com_sv_running->integer)
		SV_Shutdown("Game directory changed");
	Con_ResetHistory();
	FS_Shutdown(false);
	Cvar_Restart(true);
	if (!com_dedicatedProgram && CL_GameSwitch())
		CL_SystemInfoChanged(false);
	FS_Restart(checksumFeed);
	Com_ExecuteCfg();
	if (!com_dedicatedProgram && disconnect)
		CL_StartHunkUsers();
	gameRestarting = false;
	Cbuf_Release();
}

void Com_ClearStateAfterError(void) {
	gameRestarting = false;
}

static void Com_GameRestart_f(void) {
	Cvar_Set("fs_game", Cmd_Argv(1));
	Com_GameRestart(0, true);
}

void Com_Shutdown(void) {
	Com_CloseLogFile();
	if (com_journalFile) {
		FS_FCloseFile(com_journalFile);
		com_journalFile = 0;
	}
	if (com_journalDataFile) {
		FS_FCloseFile(com_journalDataFile);
		com_journalDataFile = 0;
	}
}

void Com_Quit_f(void) {
	const char *reason = Cmd_ArgsFrom(1);
	if (!com_errorEntered) {
		// Copy the reason: the shutdown paths below tokenize and format again.
		char why[MAX_STRING_CHARS];
		Y_strncpyz(why, reason, sizeof(why));
		VM_Forced_Unload_Start();
		SV_Shutdown(why[0] ? why : "Server quit");
		if (!com_dedicatedProgram)
			CL_Shutdown(why[0] ? why : "Client quit", true);
		VM_Forced_Unload_Done();
		Com_Shutdown();
		FS_Shutdown(true);
	}
	Sys_Quit();
}

static void Com_Error_f(void) {
	if (Cmd_Argc() > 1)
		Com_Error(ERR_DROP, "Testing drop error");
	Com_Error(ERR_FATAL, "Testing fatal error");
}

// A real fault, so that the platform's fault handler is exercised end to end; the
// sanitizers are told that this null write is meant.
__attribute__((no_sanitize("undefined"))) static void Com_Crash_f(void) {
	*(volatile int *)nullptr = 0x12345678;
}

static void Com_Freeze_f(void) {
	if (Cmd_Argc() != 2) {
		Com_Printf("freeze <seconds>\n");
		return;
	}
	const int ms = (int)(Y_atof(Cmd_Argv(1)) * 1000);
	const int start = Com_Milliseconds();
	while (Com_Milliseconds() - start <= ms) {
	}
}

// ---- Frame clock arithmetic ---------------------------------------------------------------------

int Com_FrameWait(int frameTime, int lastFrameTime, int minMsec, int *bias) {
	const int over = (frameTime - lastFrameTime) - minMsec + *bias;
	if (over > minMsec) {
		*bias = minMsec;
		return 0;
	}
	*bias = over;
	return minMsec - over;
}

int Com_FrameMsec(int realMsec, int fixedTime, float timeScale, bool cameraMode) {
	int msec;
	if (fixedTime)
		msec = fixedTime;
	else if (timeScale != 0.0f)
		msec = (int)(timeScale * (float)realMsec);
	else
		msec = cameraMode ? 0 : realMsec;
	if (msec < 1 && timeScale != 0.0f)
		msec = 1;
	return msec;
}

int Com_ClampFrameMsec(int msec, bool dedicated, bool serverRunning) {
	int clampTime;
	if (!dedicated && serverRunning) {
		clampTime = 200;
	} else {
		if (dedicated && serverRunning && msec > 500)
			Com_Printf("Hitch warning: %i msec frame time\n", msec);
		clampTime = 5000;
	}
	return msec > clampTime ? clampTime : msec;
}

// ---- Processor description --------------------------------------------------------------------

static void Com_DetectCPU(char *vendorOut) {
	unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
	// Conditional moves, SSE and SSE2 are part of every x86-64 processor.
	CPU_Flags = CPU_FCOM | CPU_SSE | CPU_SSE2;
	vendorOut[0] = '\0';
	if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx))
		return;
	memcpy(vendorOut + 0, &ebx, 4);
	memcpy(vendorOut + 4, &edx, 4);
	memcpy(vendorOut + 8, &ecx, 4);
	vendorOut[12] = '\0';
	if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
		if (edx & (1u << 15)) CPU_Flags |= CPU_FCOM;
		if (edx & (1u << 23)) CPU_Flags |= CPU_MMX;
		if (edx & (1u << 25)) CPU_Flags |= CPU_SSE;
		if (edx & (1u << 26)) CPU_Flags |= CPU_SSE2;
		if (ecx & (1u << 19)) CPU_Flags |= CPU_SSE41;
	}
}

// ---- Start-up ----------------------------------------------------------------------------------------

static void Com_InitJournaling(void) {
	if (!com_journal->integer)
		return;
	if (com_journal->integer == 1) {
		Com_Printf("Journaling events\n");
		com_journalFile = FS_FOpenFileWrite("journal.dat");
		com_journalDataFile = FS_FOpenFileWrite("journaldata.dat");
	} else if (com_journal->integer == 2) {
		Com_Printf("Replaying journaled events\n");
		FS_FOpenFileRead("journal.dat", &com_journalFile, true);
		FS_FOpenFileRead("journaldata.dat", &com_journalDataFile, true);
	}
	if (!com_journalFile || !com_journalDataFile) {
		Cvar_Set("journal", "0");
		if (com_journalFile)
			FS_FCloseFile(com_journalFile);
		if (com_journalDataFile)
			FS_FCloseFile(com_journalDataFile);
		com_journalFile = 0;
		com_journalDataFile = 0;
		Com_Printf("Couldn't open journal files\n");
	}
}

// The zone and the hunk count their bytes in 32-bit signed integers, so a size from the
// configuration that does not fit one fails like an allocation the system refused.
constexpr int MAX_MEMORY_MEGS = 0x7fffffff / (1024 * 1024);

static byte *Com_AllocateZeroed(int megs, int extra) {
	if (megs < 1 || megs > MAX_MEMORY_MEGS)
		return nullptr;
	return (byte *)calloc((size_t)megs * 1024 * 1024 + (size_t)extra, 1);
}

static void Com_InitZoneMemory(void) {
	com_zoneMegs = Cvar_Get("com_zoneMegs", "12", CVAR_ARCHIVE | CVAR_LATCH, "1", nullptr, CV_INTEGER);
	const int megs = com_zoneMegs->integer;
	byte *buf = Com_AllocateZeroed(megs, 0);
	if (!buf)
		Com_Error(ERR_FATAL, "Zone data failed to allocate %i megs", megs);
	Z_InitMemory(buf, megs * 1024 * 1024);
}

static void Com_InitHunkMemory(void) {
	if (FS_LoadStack() != 0)
		Com_Error(ERR_FATAL, "Hunk initialization failed. File system load stack not zero");
	if (com_dedicatedProgram)
		com_hunkMegs = Cvar_Get("com_hunkMegs", "56", CVAR_ARCHIVE | CVAR_LATCH, "48", nullptr, CV_INTEGER);
	else
		com_hunkMegs = Cvar_Get("com_hunkMegs", "128", CVAR_ARCHIVE | CVAR_LATCH, "64", nullptr, CV_INTEGER);
	const int megs = com_hunkMegs->integer;
	byte *raw = Com_AllocateZeroed(megs, 63);
	if (!raw)
		Com_Error(ERR_FATAL, "Hunk data failed to allocate %i megs", megs);
	byte *aligned = (byte *)(((uintptr_t)raw + 63) & ~(uintptr_t)63);
	Hunk_InitMemory(aligned, megs * 1024 * 1024);
	Hunk_Clear();
}

static cvar_t *Com_DescribedCvar(const char *name, const char *value, int flags, const char *mins,
                                 const char *maxs, cvarValidator_t type, const char *description) {
	cvar_t *cv = Cvar_Get(name, value, flags, mins, maxs, type);
	Cvar_SetDescription(cv, description);
	return cv;
}

// The engine's own cvars, in the order of their table.
static void Com_RegisterEngineCvars(void) {
	if (!com_dedicatedProgram) {
		com_maxfps = Com_DescribedCvar("com_maxFPS", "125", CVAR_ARCHIVE | CVAR_NODEFAULT, "1", "1000",
		                               CV_INTEGER, "Sets maximum renderer frames per second.");
		com_maxfpsUnfocused = Com_DescribedCvar("com_maxFPSUnfocused", "60", CVAR_ARCHIVE | CVAR_NODEFAULT, "1",
		                                        "1000", CV_INTEGER,
		                                        "Sets maximum renderer frames per second in unfocused game window.");
		com_yieldCPU = Com_DescribedCvar(
		    "com_yieldCPU", "1", CVAR_ARCHIVE | CVAR_NODEFAULT, "0", "16", CV_INTEGER,
		    "Attempt to sleep specified amout of time between rendered frames when game is active, this will "
		    "greatly reduce CPU load. Use 0 only if you're experiencing some lag.");
	}
	com_affinityMask = Cvar_Get("com_affinityMask", "0", CVAR_ARCHIVE | CVAR_NODEFAULT);
	com_affinityMask->modified = false;
	com_blood = Com_DescribedCvar("com_blood", "1", CVAR_ARCHIVE | CVAR_NODEFAULT, "0", "1", CV_INTEGER,
	                              "Tells the client game module to enable blood and gore effects.");
	com_logfile = Cvar_Get("logFile", "0", CVAR_TEMP, "0", "4", CV_INTEGER);
	com_timescale = Com_DescribedCvar("timeScale", "1", CVAR_CHEAT | CVAR_SYSTEMINFO, "0", "100", CV_FLOAT,
	                                  "System timing factor:\n <1: Slows the game down\n =1: Regular speed\n >1: "
	                                  "Speeds the game up");
	com_fixedtime = Cvar_Get("fixedTime", "0", CVAR_CHEAT, "0", nullptr, CV_INTEGER);
	com_showtrace = Cvar_Get("com_showTrace", "0", CVAR_CHEAT, "0", "1", CV_INTEGER);
	com_viewlog = Cvar_Get("viewLog", "0", 0, "0", "2", CV_INTEGER);
	com_speeds = Cvar_Get("com_speeds", "0", 0, "0", "3", CV_INTEGER);
	com_cameraMode = Cvar_Get("com_cameraMode", "0", CVAR_CHEAT, "0", "1", CV_INTEGER);
	if (!com_dedicatedProgram) {
		com_timedemo = Cvar_Get("timeDemo", "0", 0, "0", "1", CV_INTEGER);
		cl_paused = Cvar_Get("cl_paused", "0", CVAR_ROM);
		cl_packetdelay = Cvar_Get("cl_packetDelay", "0", CVAR_CHEAT);
		com_cl_running = Cvar_Get("cl_running", "0", CVAR_ROM);
	}
	sv_paused = Com_DescribedCvar("sv_paused", "0", CVAR_ROM, nullptr, nullptr, CV_NONE,
	                              "Game is paused in single player.");
	sv_packetdelay = Cvar_Get("sv_packetDelay", "0", CVAR_CHEAT);
	com_sv_running = Com_DescribedCvar("sv_running", "0", CVAR_ROM, nullptr, nullptr, CV_NONE,
	                                   "Communicates to game modules if there is a server currently running.");
	com_buildScript = Com_DescribedCvar("com_buildScript", "0", 0, "0", "1", CV_INTEGER,
	                                    "Loads all game assets, regardless whether they are required or not.");
	Cvar_Get("com_errorMessage", "", CVAR_ROM | CVAR_NORESTART);
	Com_DescribedCvar("com_bspVersion", "", CVAR_ROM | CVAR_NORESTART, nullptr, nullptr, CV_NONE,
	                  "Communicates the current BSP header version across game modules.");
	if (!com_dedicatedProgram) {
		com_introPlayed = Com_DescribedCvar("com_introPlayed", "0", CVAR_ARCHIVE, "0", "1", CV_INTEGER,
		                                    "Skips the introduction cinematic.");
		com_skipTaviLogo = Com_DescribedCvar("com_skipTaviLogo", "0", CVAR_ARCHIVE, "0", "1", CV_INTEGER,
		                                     "Skip playing Tavi Software logo cinematic at startup.");
	}
}

static void Com_PrintBanner(void) {
	Com_Printf("^B%s ^7%s ^Z%s\n", LF_VERSION_TEXT, LF_PLATFORM_STRING, __DATE__);
	char rule[38];
	rule[0] = '\x1d';
	memset(rule + 1, '\x1e', 35);
	rule[36] = '\x1f';
	rule[37] = '\0';
	Com_Printf("^Z\n%s\n\n", rule);
}

// The small zone, the cvars, the command line's console lines and set lines, the command
// buffer, the main zone and the command table.
static void Com_InitCoreServices(char *commandLine) {
	Com_InitPushEvents();
	Z_InitSmallZoneMemory();
	Cvar_Init();
	Com_ParseCommandLine(commandLine);
	Cbuf_Init();
	Com_StartupVariable(nullptr);

	Com_InitZoneMemory();
	Cmd_Init();
}

// The cvars that the file system's start and the configuration already read, each after
// its command-line values.
static void Com_RegisterEarlyCvars(void) {
	Com_StartupVariable("developer");
	com_developer = Cvar_Get("developer", "0", CVAR_TEMP, "0", "1", CV_INTEGER);
	// Cvar_Init made it before ranges could be given, and a registration of an existing cvar
	// keeps its range: this one gets its range here.
	Cvar_CheckRange(com_developer, "0", "1", CV_INTEGER);
	Com_StartupVariable("verbose");
	com_verbose = Cvar_Get("verbose", "0", CVAR_TEMP, "0", "15", CV_INTEGER);
	Com_StartupVariable("vm_rtChecks");
	vm_rtChecks = Cvar_Get("vm_rtChecks", "15", CVAR_INIT | CVAR_PROTECTED, "0", "15", CV_INTEGER);
	Cvar_SetDescription(vm_rtChecks, "Runtime checks in compiled vm code, bitmask:\n 1: Program stack overflow\n"
	                                 " 2: Opcode stack overflow\n 4: Jump target range\n 8: Data read/write range");
	Com_StartupVariable("journal");
	com_journal = Cvar_Get("journal", "0", CVAR_INIT | CVAR_PROTECTED, "0", "2", CV_INTEGER);
	// The log opens at the first message once this exists: registered before the file
	// system starts, the log holds everything from there on (the configuration's lines
	// too), not only what follows the rest of the engine cvars.
	Com_StartupVariable("logFile");
	com_logfile = Cvar_Get("logFile", "0", CVAR_TEMP, "0", "4", CV_INTEGER);
}

static void Com_RegisterDedicated(void) {
	if (com_dedicatedProgram)
		com_dedicated = Cvar_Get("dedicated", "1", CVAR_INIT, "1", "2", CV_INTEGER);
	else
		com_dedicated = Cvar_Get("dedicated", "0", CVAR_LATCH, "0", "2", CV_INTEGER);
	Cvar_SetDescription(com_dedicated, "Enables dedicated server mode.\n 0: Listen server\n 1: Unlisted dedicated "
	                                   "server \n 2: Listed dedicated server");
}

// The engine's commands and the version cvars.
static void Com_AddEngineCommands(void) {
	if (com_developer->integer) {
		Cmd_AddCommand("error", Com_Error_f);
		Cmd_AddCommand("crash", Com_Crash_f);
		Cmd_AddCommand("freeze", Com_Freeze_f);
	}
	Cmd_AddCommand("quit", Com_Quit_f);
	Cmd_AddCommand("changeVectors", MSG_ReportChangeVectors_f);
	Cmd_AddCommand("writeConfig", Com_WriteConfig_f);
	Cmd_SetCommandCompletionFunc("writeConfig", Cmd_CompleteWriteCfgName);
	Cmd_AddCommand("game_restart", Com_GameRestart_f);

	Cvar_Get("version", va("%s %s %s", LF_VERSION_TEXT, LF_PLATFORM_STRING, __DATE__),
	         CVAR_SERVERINFO | CVAR_ROM | CVAR_PROTECTED);
	Cvar_Get("//trap_GetValue", "700", CVAR_ROM | CVAR_PROTECTED);
}

// The platform services, the processor description and the affinity.
static void Com_InitPlatform(void) {
	Sys_Init();

	cvar_t *cpuString = Cvar_Get("sys_cpuString", "detect", CVAR_ROM | CVAR_NORESTART | CVAR_PROTECTED);
	if (!Y_stricmp(cpuString->string, "detect")) {
		char vendor[16];
		Com_LPrintf(1, "...detecting CPU, found ");
		Com_DetectCPU(vendor);
		Cvar_Set("sys_cpuString", va("64-bit %s%s", vendor, (CPU_Flags & CPU_SSE41) ? " w/ SSE4.1" : ""));
	}
	Com_LPrintf(1, "%s\n", cpuString->string);

	if (com_affinityMask->integer)
		Sys_SetAffinityMask(com_affinityMask->integer);
}

// The network channel, the modules' host, the server and (unless dedicated) the client.
static void Com_InitSubsystems(void) {
	byte port[4];
	Com_RandomBytes(port, sizeof(port));
	Netchan_Init((port[0] | (port[1] << 8)) & 0xffff);

	VM_Init();
	SV_Init();

	com_dedicated->modified = false;
	if (!com_dedicated->integer)
		CL_Init();
}

// The command line's remaining lines run as commands once start-up is over; without any,
// the client plays its logo and introduction.
static void Com_QueueCommandLine(void) {
	bool added = false;
	for (int i = 0; i < com_numConsoleLines; i++) {
		char *line = com_consoleLines[i];
		if (!line[0] || !Y_stricmpn(line, "set ", 4))
			continue;
		// A line of nothing but white space is blank too.
		const char *p = line;
		while (*p && (byte)*p <= ' ')
			p++;
		if (!*p)
			continue;
		Cbuf_AddText(line);
		Cbuf_AddText("\n");
		added = true;
	}
	if (!added && !com_dedicatedProgram && !com_dedicated->integer) {
		if (!com_skipTaviLogo->integer)
			Cbuf_AddText("cinematic tavilogo.RoQ\n");
		if (!com_introPlayed->integer) {
			Cvar_Set(com_introPlayed->name, "1");
			Cvar_Set("nextmap", "cinematic intro.RoQ");
		}
	}
}

/*
Com_Init: the start-up sequence. Every step may rely on the ones before it; the order is
part of the contract (command-line values must land before the configuration runs and
again after it, the file system before the configuration, the hunk after it, and so on).
*/
void Com_Init(char *commandLine) {
	Com_PrintBanner();

	// Recovery point of start-up: errors unwind here with longjmp (see abortframe in
	// common.h for the rule this puts on every frame in between). Nothing of this function's
	// own locals is used after an unwind, so none needs to be volatile.
	com_recoveryPointSet = true;
	if (setjmp(abortframe))
		Sys_Error("Error during initialization");

	Com_InitCoreServices(commandLine);
	Com_RegisterEarlyCvars();

	Com_InitKeyCommands();
	FS_InitFilesystem();
	Com_InitJournaling();

	Com_ExecuteCfg();
	Com_StartupVariable(nullptr);

	Com_RegisterDedicated();
	Com_InitHunkMemory();
	Cmd_AddCommand("memInfo", Com_Meminfo_f);
	cvar_modifiedFlags &= ~CVAR_ARCHIVE;  // nothing read so far is a change to write back

	Com_RegisterEngineCvars();
	if (com_dedicated->integer) {
		if (!com_viewlog->integer)
			Cvar_Set("viewLog", "1");
		gw_minimized = true;
	} else {
		gw_minimized = false;
	}
	Com_AddEngineCommands();

	Com_InitPlatform();
	Com_InitSubsystems();
	Com_QueueCommandLine();

	if (!com_dedicatedProgram)
		CL_StartHunkUsers();

	com_frameTime = lastTime = Com_Milliseconds();

	if (!com_errorEntered)
		Sys_ShowConsole(com_viewlog->integer, false);

	if (!com_dedicatedProgram)
		Cvar_Set("ui_singlePlayerActive", "0");
	com_fullyInitialized = true;
	Com_Printf("--- Common Initialization Complete ---\n");
	com_recoveryPointSet = false;
}

// ---- The frame -------------------------------------------------------------------------------------------

// Switches the client program between listen and dedicated mode when `dedicated` changed.
static void Com_DedicatedSwitch(void) {
	if (!com_dedicated->modified)
		return;
	com_dedicated = Cvar_Get("dedicated", "0", 0);
	com_dedicated->modified = false;
	if (com_dedicatedProgram)
		return;
	if (!com_dedicated->integer) {
		SV_Shutdown("dedicated set to 0");
		SV_RemoveDedicatedCommands();
		CL_Init();
		Sys_ShowConsole(com_viewlog->integer, false);
		gw_minimized = false;
		CL_StartHunkUsers();
	} else {
		CL_Shutdown("", false);
		CL_ClearMemory();
		Sys_ShowConsole(1, true);
		SV_AddDedicatedCommands();
		gw_minimized = true;
	}
}

void Com_Frame(bool noDelay) {
	// The frame's recovery point: an error anywhere in the frame unwinds here and the frame
	// ends at once. The statics below keep every value that must survive an unwind.
	com_recoveryPointSet = true;
	if (setjmp(abortframe)) {
		com_recoveryPointSet = false;
		return;
	}

	int timeBeforeFirstEvents = 0, timeBeforeServer = 0, timeBeforeEvents = 0;
	int timeBeforeClient = 0, timeAfter = 0;

	if (com_viewlog->modified) {
		if (!com_dedicated->integer)
			Sys_ShowConsole(com_viewlog->integer, false);
		com_viewlog->modified = false;
	}
	if (com_affinityMask->modified) {
		com_affinityMask->modified = false;
		Sys_SetAffinityMask(com_affinityMask->integer);
	}

	if (com_speeds->integer)
		timeBeforeFirstEvents = Sys_Milliseconds();

	int waitMsec = 0;
	if (com_dedicated->integer) {
		waitMsec = SV_FrameMsec();
		frameBias = 0;
	} else if (noDelay) {
		frameBias = 0;
	} else {
		int fps = (!gw_active && com_maxfpsUnfocused->integer > 0) ? com_maxfpsUnfocused->integer
		                                                          : com_maxfps->integer;
		const int minMsec = fps > 0 ? 1000 / fps : 1;
		waitMsec = Com_FrameWait(com_frameTime, lastTime, minMsec, &frameBias);
	}

	if (!noDelay) {
		for (;;) {
			const int passed = Com_Milliseconds() - com_frameTime;
			if (passed >= waitMsec || Com_PushedEventsFull())
				break;
			const int remaining = waitMsec - passed;
			int sleepMsec = remaining;
			if (com_sv_running->integer) {
				const int queued = SV_SendQueuedPackets();
				if (queued < sleepMsec)
					sleepMsec = queued;
			}
			if (!gw_minimized && com_yieldCPU && com_yieldCPU->integer < sleepMsec) {
				Com_EventLoop();
				sleepMsec = com_yieldCPU->integer;
			}
			NET_Sleep(sleepMsec * 1000 - 500);
		}
	}

	lastTime = com_frameTime;
	com_frameTime = Com_EventLoop();
	const int realMsec = com_frameTime - lastTime;

	Cbuf_Execute();

	int msec = Com_FrameMsec(realMsec, com_fixedtime->integer, com_timescale->value, com_cameraMode->integer != 0);
	msec = Com_ClampFrameMsec(msec, com_dedicated->integer != 0, com_sv_running->integer != 0);

	if (com_speeds->integer)
		timeBeforeServer = Sys_Milliseconds();
	SV_Frame(msec);

	Com_DedicatedSwitch();

	bool clientRan = false;
	if (!com_dedicated->integer) {
		// The stamps serve only com_speeds' figures: the clock is read for them alone.
		if (com_speeds->integer)
			timeBeforeEvents = Sys_Milliseconds();
		Com_EventLoop();
		Cbuf_Execute();
		if (com_speeds->integer)
			timeBeforeClient = Sys_Milliseconds();
		CL_Frame(msec, realMsec);
		if (com_speeds->integer)
			timeAfter = Sys_Milliseconds();
		clientRan = true;
	}

	NET_FlushPacketQueue();

	if (com_speeds->integer) {
		// Without a client frame its stamps all stand right after the server frame, so the
		// client parts count as zero and the totals still measure the server.
		if (!clientRan)
			timeBeforeEvents = timeBeforeClient = timeAfter = Sys_Milliseconds();
		const int all = timeAfter - timeBeforeServer;
		const int sv = timeBeforeEvents - timeBeforeServer - time_game;
		const int ev = (timeBeforeServer - timeBeforeFirstEvents) + (timeBeforeClient - timeBeforeEvents);
		const int cl = timeAfter - timeBeforeClient - (time_frontend + time_backend);
		Com_Printf("frame:%i all:%3i sv:%3i ev:%3i cl:%3i gm:%3i rf:%3i bk:%3i\n", com_frameNumber, all, sv, ev, cl,
		           time_game, time_frontend, time_backend);
	}

	if (com_showtrace->integer) {
		Com_Printf("%4i traces  (%ib %ip) %4i points\n", c_traces, c_brush_traces, c_patch_traces, c_pointcontents);
		c_traces = 0;
		c_brush_traces = 0;
		c_patch_traces = 0;
		c_pointcontents = 0;
	}

	com_frameNumber++;
	com_recoveryPointSet = false;
}
