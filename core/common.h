// common.h: the engine core's life cycle (start-up, frames, quit), printing and errors,
// the command line, and the engine-wide state that every subsystem reads.
#pragma once

#include <csetjmp>

#include "shared/y_shared.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/memory.h"

#define LF_PLATFORM_STRING "linux-x86_64"
#define LF_CONSOLE_PROMPT "]"

// True in the dedicated server program: set by its entry before anything else runs. The
// two programs share every library; this is how the core tells them apart at run time.
extern bool com_dedicatedProgram;

// ---- Engine state --------------------------------------------------------------------------
extern bool com_fullyInitialized;
extern bool com_errorEntered;
extern int com_frameTime;    // event-clock time at which this frame drained its events
extern int com_frameNumber;
extern bool gw_active;       // the game window has the focus
extern bool gw_minimized;    // the window is minimised, or the program runs dedicated
extern int CPU_Flags;        // processor features found at start-up

constexpr int CPU_FCOM = 0x01;
constexpr int CPU_MMX = 0x02;
constexpr int CPU_SSE = 0x04;
constexpr int CPU_SSE2 = 0x08;
constexpr int CPU_SSE41 = 0x20;

// Timing counters that a frame prints with com_speeds / com_showTrace and resets.
extern int time_game, time_frontend, time_backend;
extern int c_traces, c_brush_traces, c_patch_traces, c_pointcontents;

extern cvar_t *com_developer;
extern cvar_t *com_verbose;
extern cvar_t *com_dedicated;
extern cvar_t *com_timescale;
extern cvar_t *com_fixedtime;
extern cvar_t *com_maxfps;
extern cvar_t *com_maxfpsUnfocused;
extern cvar_t *com_yieldCPU;
extern cvar_t *com_logfile;
extern cvar_t *com_viewlog;
extern cvar_t *com_speeds;
extern cvar_t *com_showtrace;
extern cvar_t *com_cameraMode;
extern cvar_t *com_timedemo;
extern cvar_t *com_affinityMask;
extern cvar_t *com_buildScript;
extern cvar_t *com_journal;
extern cvar_t *com_cl_running;
extern cvar_t *com_sv_running;
extern cvar_t *cl_paused;
extern cvar_t *sv_paused;
extern cvar_t *cl_packetdelay;
extern cvar_t *sv_packetdelay;

// ---- Life cycle -----------------------------------------------------------------------------
void Com_Init(char *commandLine);
void Com_Frame(bool noDelay);
void Com_Shutdown(void);
[[noreturn]] void Com_Quit_f(void);
void Com_ExecuteCfg(void);
void Com_GameRestart(int checksumFeed, bool disconnect);
void Com_WriteConfiguration(void);
// exec reports every script it read: refusal says why it could not run whole, or is null.
// A configuration file that could not run whole is never written over (its settings
// would be lost for good) until it runs whole again.
void Com_ConfigFileRead(const char *filename, const char *refusal);
// Clears the in-progress marks of the life cycle (the game restart's) that an error
// unwinding past their end would leave set; the drop end calls it before it unwinds.
void Com_ClearStateAfterError(void);

// The frame clock's arithmetic, kept apart from the clock so that it can be checked alone.
// Com_FrameWait: the wait before a client frame at the given rate limit, carrying bias.
int Com_FrameWait(int frameTime, int lastTime, int minMsec, int *bias);
// Com_FrameMsec: the frame time handed to the server and client from the real elapsed time.
int Com_FrameMsec(int realMsec, int fixedTime, float timeScale, bool cameraMode);
// Com_ClampFrameMsec: the 200 ms / 5000 ms cut and the dedicated hitch warning.
int Com_ClampFrameMsec(int msec, bool dedicated, bool serverRunning);

// ---- Printing and errors ----------------------------------------------------------------------
void Com_DPrintf(const char *fmt, ...) LF_PRINTF(1, 2);
void Com_WPrintf(const char *fmt, ...) LF_PRINTF(1, 2);
void Com_WDPrintf(const char *fmt, ...) LF_PRINTF(1, 2);
void Com_LPrintf(int level, const char *fmt, ...) LF_PRINTF(2, 3);
void Com_BeginRedirect(char *buffer, int buffersize, void (*flush)(const char *));
void Com_EndRedirect(void);

// The recovery point of every non-fatal error. Com_Error unwinds to it with longjmp
// through engine code, system calls and translated bytecode alike, so no frame between
// here and a Com_Error may own an object with a non-trivial destructor.
extern jmp_buf abortframe;
// True while abortframe belongs to a live frame (start-up, a frame, or a test's own
// setjmp). A drop error with no live recovery point is handled as fatal.
extern bool com_recoveryPointSet;
// The clock of the error-burst rule (more than three errors within 100 ms are fatal): the
// system clock, which fuzz targets and tests that raise errors back to back may replace.
extern int (*com_errorClock)(void);

// ---- Command line -----------------------------------------------------------------------------
constexpr int MAX_CONSOLE_LINES = 32;
constexpr int MAX_COMMAND_LINE = 1024;  // the platform's command-line buffer
extern int com_numConsoleLines;
extern char *com_consoleLines[MAX_CONSOLE_LINES];
extern char cl_title[MAX_STRING_CHARS / 4];
extern char rconPassword2[MAX_STRING_CHARS / 4];

bool Com_EarlyParseCmdLine(char *commandLine, char *con_title, int title_size, int *vid_xpos, int *vid_ypos);
void Com_ParseCommandLine(char *commandLine);
void Com_StartupVariable(const char *match);
bool Com_SafeMode(void);

// ---- Log file --------------------------------------------------------------------------------------
void Com_CloseLogFile(void);
int Com_LogFileHandle(void);  // the open log's file handle, 0 when closed

// ---- Events (core/events.h has the queue and the journal) ------------------------------------
extern int com_journalFile;      // file handles of the journal, 0 when closed
extern int com_journalDataFile;
void Com_InitPushEvents(void);
int Com_Milliseconds(void);
bool Com_PushedEventsFull(void);  // the event clock keeps no more: the frame stops waiting
int Com_EventLoop(void);
void Com_RandomBytes(byte *string, int len);

// ---- Key bindings ---------------------------------------------------------------------------------
void Com_InitKeyCommands(void);

// ---- Console history (core/history.h has the rest) -------------------------------------------------
void Con_ResetHistory(void);  // forgets the history in memory; the next use loads the file

// ---- Configuration writing ---------------------------------------------------------------------------
void Com_WriteConfigToFile(const char *filename);
void Com_WriteConfig_f(void);
void Cmd_CompleteWriteCfgName(const char *args, int argNum);
