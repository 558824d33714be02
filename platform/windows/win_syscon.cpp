// win_syscon.cpp: the system console, here a terminal on standard input and output.
//
// Everything printed goes through the console's conversion (win_conbuf.cpp) to standard
// output: in colour when that is a terminal, plain otherwise; a print's final line break
// is held back only while the input line is shown, which takes the row below. When both
// standard input and output are terminals (and not "dumb" ones) and the console is shown,
// the terminal runs without its own line editing and echo, and the console keeps an input
// line on the bottom row: output is written over that row and the line is drawn again
// below it. Otherwise typed or piped input is read as plain lines. The terminal is put
// back as found at every exit (the normal one, a fatal error, the signal paths).
//
// "Hidden" (levels 0 and 2, the client program after start-up unless viewLog asks for the
// console) hands the terminal back to its own line editing; output still reaches it.
// The status text becomes the terminal's title. SIGTERM, SIGINT and SIGHUP stand in for
// closing the console: the first queues "quit", a second one ends the process at once.

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "core/common.h"
#include "core/events.h"
#include "core/history.h"
#include "platform/sys.h"
#include "platform/sys_input.h"
#include "platform/windows/win_conbuf.h"
#include "platform/windows/win_local.h"

struct conState_t {
	bool created;
	bool inTty, outTty;         // standard input / output are terminals
	bool capable;               // ... and the output one understands escape sequences
	int visLevel;               // 0 hidden, 1 shown, 2 minimised
	bool quitOnClose;
	bool errorShown;            // the fatal-error display: no more input line
	bool stopQueued;            // a stop signal's "quit" is queued
	bool lineShown;             // the input line is drawn on the cursor's row
	bool freshRow;              // ... on a row that a held line break opened
	bool rowDirty;              // the cursor's row holds output text
	char title[256];
};

static conState_t con;
static conbuf_t con_out;
static inputLine_t con_line;
// The terminal as found; written once before raw mode is first set, read by the
// async-signal-safe restore.
static struct termios con_savedModes;
static volatile sig_atomic_t con_rawMode;

static bool con_plainPrompt;  // the fatal display's own prompt is not error text

static char con_keys[1024];  // typed bytes the input line has not taken yet
static int con_keysLen;

// The plain line reader's state.
static char con_input[MAX_CMD_LINE * 4];  // bytes read but not yet handed out as lines
static int con_inputLen;
static bool con_inputClosed;              // standard input reached its end
static bool con_overlong;                 // dropping the rest of an over-long line

// ---- Terminal output ------------------------------------------------------------------------

static void Con_Write(const char *s, int len) {
	while (len > 0) {
		const ssize_t n = write(STDOUT_FILENO, s, (size_t)len);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return;  // nobody reads standard output any more: the text is lost, not the program
		s += n;
		len -= (int)n;
	}
}

static void Con_WriteText(const char *s) {
	Con_Write(s, (int)strlen(s));
}

static bool Con_EditorActive(void) {
	return con.created && con.inTty && con.capable && con.visLevel == 1 && !con.errorShown;
}

static int Con_Columns(void) {
	struct winsize ws;
	if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
		return ws.ws_col;
	return 80;
}

// Takes the input line off the screen; the cursor stays at the start of its row.
static void Con_HideLine(void) {
	if (!con.lineShown)
		return;
	Con_WriteText("\r\x1b[K");
	con.lineShown = false;
}

/*
Con_ShowLine: draws the input line below the output. A held line break of the output is
written here (and skipped when the next output brings it). Output that ended in the
middle of a row keeps the row until it goes on, unless a key asks for the line now.
*/
static void Con_ShowLine(bool forced) {
	if (!Con_EditorActive())
		return;
	if (!con.lineShown) {
		if (con_out.pendingBreak) {
			Con_WriteText("\n");
			con.freshRow = true;
		} else if (con.rowDirty) {
			if (!forced)
				return;
			Con_WriteText("\n");
			con.freshRow = false;
		} else {
			con.freshRow = false;
		}
		con.rowDirty = false;
	}
	static char out[2 * CON_INPUT_SIZE + 64];
	const int n = InputLine_Render(&con_line, Con_Columns(), out);
	Con_Write(out, n);
	con.lineShown = true;
}

// Every print of the engine (Sys_Print) arrives here.
static void Conbuf_AppendText(const char *msg) {
	static char out[CONBUF_OUT_SIZE];
	bool skipBreak = false;
	if (con.lineShown) {
		Con_HideLine();
		skipBreak = con.freshRow;
	}
	// The fatal error's text is the error display: red, its own colours dropped.
	const bool errorText = con.errorShown && con_out.colors && !con_plainPrompt;
	if (errorText)
		con_out.colors = false;
	int len = Conbuf_Convert(&con_out, msg, out);
	// Only the input line needs the held break. Anywhere else it is written at once: the
	// reader of a pipe or a file (a service manager's log, a script) waits for complete
	// lines, and a terminal without the input line echoes typed keys after the output.
	if (con_out.pendingBreak && !Con_EditorActive()) {
		con_out.pendingBreak = false;
		out[len++] = '\n';
		out[len] = '\0';
	}
	const char *p = out;
	if (skipBreak && len > 0 && p[0] == '\n') {
		p++;
		len--;
	}
	if (errorText) {
		con_out.colors = true;
		if (len > 0 && p[0] == '\n') {
			Con_Write(p, 1);
			p++;
			len--;
		}
		if (len > 0) {
			Con_WriteText("\x1b[1;31m");
			Con_Write(p, len);
			Con_WriteText("\x1b[0m");
		}
	} else {
		Con_Write(p, len);
	}
	if (len > 0)
		con.rowDirty = p[len - 1] != '\n';
	Con_ShowLine(false);
}

void Sys_Print(const char *msg) {
	Conbuf_AppendText(msg);
}

// Clearing the log: on a terminal, the screen.
static void ConClear(void) {
	Con_WriteText("\x1b[H\x1b[2J");
	con_out.pendingBreak = false;
	con.lineShown = false;
	con.rowDirty = false;
}

// ---- Terminal modes -------------------------------------------------------------------------

void Con_RestoreTerminalNow(void) {
	if (!con_rawMode)
		return;
	tcsetattr(STDIN_FILENO, TCSANOW, &con_savedModes);
	con_rawMode = 0;
}

// Keys one at a time and no echo; the terminal's signals (Ctrl+C) still work. TCSANOW
// keeps what was typed ahead.
static void Con_SetRawMode(void) {
	if (con_rawMode)
		return;
	struct termios raw = con_savedModes;
	raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | IEXTEN);
	raw.c_iflag &= ~(tcflag_t)(IXON | ICRNL);
	raw.c_cc[VMIN] = 1;
	raw.c_cc[VTIME] = 0;
	if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0)
		con_rawMode = 1;
}

static void Con_AtExit(void) {
	Con_HideLine();
	Con_RestoreTerminalNow();
}

// Switches between the input line (shown) and the terminal's own line editing (hidden).
static void Con_ApplyMode(void) {
	if (Con_EditorActive()) {
		Con_SetRawMode();
		Con_ShowLine(false);
	} else {
		// The row the input line leaves is the held break's new row; else write the break.
		if (con.lineShown && con.freshRow)
			con_out.pendingBreak = false;
		Con_HideLine();
		if (con_out.pendingBreak) {
			con_out.pendingBreak = false;
			Con_WriteText("\n");
		}
		Con_RestoreTerminalNow();
	}
}

// ---- Stop signals --------------------------------------------------------------------------------------
static volatile sig_atomic_t sys_stopSignal;

int Sys_StopSignal(void) {
	return sys_stopSignal;
}

// The first stop asks for the quit that closing the console would queue (the console
// picks it up, HandleConsoleEvents); a second one, while that quit is under way or held,
// ends the process at once, as that signal's default would.
static void Sys_StopHandler(int sig) {
	if (sys_stopSignal) {
		Con_RestoreTerminalNow();
		signal(sig, SIG_DFL);
		raise(sig);
		return;
	}
	sys_stopSignal = sig;
}

// Ctrl+\ and an abort end the process as they always do, with the terminal put back.
static void Sys_EndHandler(int sig) {
	Con_RestoreTerminalNow();
	signal(sig, SIG_DFL);
	raise(sig);
}

void Sys_InstallStopHandlers(void) {
	struct sigaction sa = {};
	sa.sa_handler = Sys_StopHandler;
	// Restarted calls: a stop must not fail a file write half-way. The waits that must
	// end at a stop (poll, sleeps) return early regardless.
	sa.sa_flags = SA_RESTART;
	sigemptyset(&sa.sa_mask);
	for (int sig : {SIGTERM, SIGINT, SIGHUP})
		sigaction(sig, &sa, nullptr);
	sa.sa_handler = Sys_EndHandler;
	for (int sig : {SIGQUIT, SIGABRT})
		sigaction(sig, &sa, nullptr);
}

// ---- The input line ----------------------------------------------------------------------------

static const inputLineHooks_t con_hooks = {
	Sys_Print, Con_SaveField, Con_HistoryGetPrev, Con_HistoryGetNext, Field_AutoComplete, ConClear,
};

// Reads what was typed and hands it to the input line.
static void Con_PumpKeys(void) {
	if (!Con_EditorActive())
		return;
	for (;;) {
		if (con_keysLen > 0) {
			// Taken out first: should a completion raise an error, its keys are not fed again.
			char keys[sizeof(con_keys)];
			const int len = con_keysLen;
			memcpy(keys, con_keys, (size_t)len);
			con_keysLen = 0;
			const int took = InputLine_Feed(&con_line, &con_hooks, keys, len);
			con_keysLen = len - took;
			memcpy(con_keys, keys + took, (size_t)con_keysLen);
			if (con_line.dirty && Con_EditorActive())
				Con_ShowLine(true);
			if (con_keysLen > 0)
				return;  // held until the engine takes the pending text
		}
		if (con_inputClosed)
			return;
		struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
		if (poll(&pfd, 1, 0) <= 0 || !(pfd.revents & (POLLIN | POLLHUP | POLLNVAL)))
			return;
		const ssize_t got = read(STDIN_FILENO, con_keys, sizeof(con_keys));
		if (got < 0 && (errno == EINTR || errno == EAGAIN))
			return;
		if (got <= 0) {
			con_inputClosed = true;
			return;
		}
		con_keysLen = (int)got;
	}
}

// ---- The plain line reader -------------------------------------------------------------------

// readMore false: only lines already read count.
static char *Con_ReadPlainLine(bool readMore) {
	static char line[MAX_CMD_LINE];
	for (;;) {
		// Hand out a line already read.
		for (int i = 0; i < con_inputLen; i++) {
			if (con_input[i] != '\n')
				continue;
			const bool drop = con_overlong || i >= (int)sizeof(line);
			int len = i;
			if (len > 0 && con_input[len - 1] == '\r')
				len--;
			if (!drop) {
				memcpy(line, con_input, (size_t)len);
				line[len] = '\0';
			}
			memmove(con_input, con_input + i + 1, (size_t)(con_inputLen - i - 1));
			con_inputLen -= i + 1;
			if (drop) {
				con_overlong = false;
				Com_Printf("Console input line too long, dropped\n");
				i = -1;
				continue;
			}
			// A line typed at a terminal enters the console history; piped input does not.
			if (con.inTty) {
				field_t entered = {};
				Y_strncpyz(entered.buffer, line, sizeof(entered.buffer));
				entered.cursor = (int)strlen(entered.buffer);
				Con_SaveField(&entered);
			}
			return line;
		}
		// A line that fills the whole buffer without an end is dropped whole.
		if (con_inputLen == (int)sizeof(con_input)) {
			con_overlong = true;
			con_inputLen = 0;
		}
		if (con_inputClosed || !readMore)
			return nullptr;
		struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
		if (poll(&pfd, 1, 0) <= 0)
			return nullptr;
		if (pfd.revents & POLLNVAL) {
			con_inputClosed = true;  // no standard input at all: nothing to wait for
			return nullptr;
		}
		if (!(pfd.revents & (POLLIN | POLLHUP)))
			return nullptr;
		const ssize_t got = read(STDIN_FILENO, con_input + con_inputLen, sizeof(con_input) - (size_t)con_inputLen);
		if (got < 0 && (errno == EINTR || errno == EAGAIN))
			return nullptr;
		if (got <= 0) {
			// End of input: a last line without its line feed still counts.
			con_inputClosed = true;
			if (con_inputLen > 0 && con_inputLen < (int)sizeof(con_input))
				con_input[con_inputLen++] = '\n';
			continue;
		}
		con_inputLen += (int)got;
	}
}

// ---- The console's interface ------------------------------------------------------------------

int Sys_ConsoleInputFd(void) {
	return con_inputClosed ? -1 : STDIN_FILENO;
}

static void Con_QueueLine(const char *line) {
	const int len = (int)strlen(line) + 1;
	char *text = (char *)Z_Malloc(len);
	memcpy(text, line, (size_t)len);
	Sys_QueEvent(0, SE_CONSOLE, 0, 0, len, text);
}

void HandleConsoleEvents(void) {
	Con_PumpKeys();
	if (Sys_StopSignal() && !con.stopQueued) {
		con.stopQueued = true;
		// What was entered before the stop runs before its quit: a line shown as entered
		// (or a piped line already read) is not dropped.
		if (Con_EditorActive()) {
			if (const char *entered = InputLine_Take(&con_line))
				Con_QueueLine(entered);
		} else {
			while (const char *line = Con_ReadPlainLine(false))
				Con_QueueLine(line);
		}
		Con_QueueLine("quit");
	}
}

// The submitted text (several lines, a line feed after each), or one plain line, or null.
char *Sys_ConsoleInput(void) {
	if (Con_EditorActive()) {
		Con_PumpKeys();
		char *text = InputLine_Take(&con_line);
		// What waited for room in the pending text goes in now.
		if (text && con_keysLen > 0)
			Con_PumpKeys();
		return text;
	}
	return Con_ReadPlainLine(true);
}

// Pumps the pending events: the console's (typed keys, a stop signal; the typed lines
// themselves reach the engine through Sys_ConsoleInput), and the client program's window
// while it does not run as a dedicated server.
void Sys_SendKeyEvents(void) {
	HandleConsoleEvents();
	if (!com_dedicatedProgram && !(com_dedicated && com_dedicated->integer))
		HandleEvents();
}

void Sys_SetStatus(const char *format, ...) {
	if (!con.created || !con.capable)
		return;
	char status[255];
	va_list argptr;
	va_start(argptr, format);
	Y_vsnprintf(status, sizeof(status), format, argptr);
	va_end(argptr);
	// The title sequence ends at the first control character: none may come from the text.
	char seq[sizeof(con.title) + sizeof(status) + 16];
	int n = snprintf(seq, sizeof(seq), "\x1b]0;%s - ", con.title);
	for (const char *p = status; *p && n < (int)sizeof(seq) - 2; p++)
		if ((byte)*p >= ' ' && (byte)*p != 0x7f)
			seq[n++] = *p;
	seq[n++] = '\a';
	Con_Write(seq, n);
}

void Sys_CreateConsole(const char *title, int xPos, int yPos, bool useXYpos) {
	// A terminal has no position of its own to set.
	(void)xPos;
	(void)yPos;
	(void)useXYpos;
	if (con.created)
		return;
	con = conState_t{};
	con.inTty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &con_savedModes) == 0;
	con.outTty = isatty(STDOUT_FILENO);
	const char *term = getenv("TERM");
	con_out = conbuf_t{};
	// A "dumb" terminal (an editor's shell window) shows text only: no colours, no input
	// line, no title.
	con.capable = con.outTty && !(term && !strcmp(term, "dumb"));
	con_out.terminal = con.outTty;
	con_out.colors = con.capable;
	InputLine_Clear(&con_line);
	Y_strncpyz(con.title, title && title[0] ? title : "Lumenforge Console", sizeof(con.title));
	for (char *p = con.title; *p; p++)
		if ((byte)*p < ' ' || (byte)*p == 0x7f)
			*p = ' ';
	con.created = true;
	atexit(Con_AtExit);
	if (con.capable)
		Con_WriteText("\x1b[22;0t");  // keep the terminal's own title for the end
	Sys_SetStatus("Server is not running");
	con.visLevel = 1;
	Con_ApplyMode();
}

void Sys_ShowConsole(int level, bool quitOnClose) {
	con.quitOnClose = quitOnClose;
	if (level == con.visLevel)
		return;
	if (level < 0 || level > 2)
		Sys_Error("Invalid visLevel %d sent to Sys_ShowConsole\n", level);
	con.visLevel = level;
	Con_ApplyMode();
}

void Sys_SetErrorText(const char *text) {
	(void)text;  // the message itself follows through Sys_Print, in the error colours
	if (con.errorShown)
		return;
	Con_HideLine();
	con.errorShown = true;
	Con_ApplyMode();
	Sys_SetStatus("Fatal error occured");
}

void Con_WaitForEnter(void) {
	if (!isatty(STDIN_FILENO) || con_inputClosed)
		return;
	con_plainPrompt = true;
	Sys_Print("Press Enter to exit.\n");
	con_plainPrompt = false;
	// poll, unlike a read, is never restarted after a signal: a stop ends the wait at once.
	while (!Sys_StopSignal()) {
		struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
		const int ready = poll(&pfd, 1, 1000);
		if (ready < 0 && errno != EINTR)
			return;
		if (ready <= 0)
			continue;
		char c;
		const ssize_t n = read(STDIN_FILENO, &c, 1);
		if (n < 0 && (errno == EINTR || errno == EAGAIN))
			continue;
		if (n <= 0 || c == '\n' || c == '\r')
			return;
	}
}

void Sys_DestroyConsole(void) {
	Con_HideLine();
	// The held line break of the last print: the shell's prompt starts on a row of its own.
	if (con_out.pendingBreak) {
		con_out.pendingBreak = false;
		Con_WriteText("\n");
	}
	if (!con.created)
		return;
	Con_RestoreTerminalNow();
	if (con.capable)
		Con_WriteText("\x1b[23;0t");
	con.created = false;
}
