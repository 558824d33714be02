// win_local.h: what the host layer's files (here on Linux) share among themselves and
// nobody else calls: the stop signals and the terminal of win_syscon.cpp, which win_main.cpp's
// entry, fault handler and fatal-error end use.
#pragma once

// The signal (SIGTERM, SIGINT or SIGHUP) that asked the program to stop, or 0.
int Sys_StopSignal(void);
// Installs the handlers of those three signals (they stand in for closing the console),
// and of SIGQUIT and SIGABRT, which end the process with the terminal put back.
void Sys_InstallStopHandlers(void);

// Pumps the terminal console: typed keys into the input line, a stop signal into a
// queued "quit" console event (as closing a console window queues it).
void HandleConsoleEvents(void);

// Puts the terminal back as the program found it. Async-signal-safe: the processor-fault
// and stop handlers call it before they end the process.
void Con_RestoreTerminalNow(void);

// The fatal-error display's wait: returns when Enter is pressed on the terminal, when
// standard input ends, or at a stop signal; at once when standard input is no terminal.
void Con_WaitForEnter(void);
