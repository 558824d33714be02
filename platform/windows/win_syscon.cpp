// win_syscon.cpp: the system console, here a terminal on standard input and output. Output
// loses its colour escapes and the console's line-drawing characters become '-'; input is
// read without blocking and handed over one complete line at a time.

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "core/common.h"
#include "core/history.h"
#include "platform/sys.h"
#include "platform/sys_input.h"

static char con_input[MAX_CMD_LINE * 4];  // bytes read but not yet handed out as lines
static int con_inputLen;
static bool con_inputClosed;              // standard input reached its end
static bool con_overlong;                 // dropping the rest of an over-long line

void Sys_Print(const char *msg) {
	char out[MAX_PRINT_MSG];
	int n = 0;
	for (const char *p = msg; *p && n < (int)sizeof(out) - 1; p++) {
		if (Y_IsColorString(p)) {
			p++;
			continue;
		}
		const byte c = (byte)*p;
		out[n++] = (c >= 0x1d && c <= 0x1f) ? '-' : (char)c;
	}
	out[n] = '\0';
	fputs(out, stdout);
	fflush(stdout);
}

int Sys_ConsoleInputFd(void) {
	return con_inputClosed ? -1 : STDIN_FILENO;
}

// Returns the next complete typed line (without its line end), or null.
char *Sys_ConsoleInput(void) {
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
			static const bool typed = isatty(STDIN_FILENO);
			if (typed) {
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
		if (con_inputClosed)
			return nullptr;
		struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
		if (poll(&pfd, 1, 0) <= 0 || !(pfd.revents & (POLLIN | POLLHUP)))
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

// Pumps the pending events: the terminal's lines are read by the event loop itself, so
// only the client program's window (while it does not run as a dedicated server) has any.
void Sys_SendKeyEvents(void) {
	if (!com_dedicatedProgram && !(com_dedicated && com_dedicated->integer))
		HandleEvents();
}

void Sys_CreateConsole(const char *title, int xPos, int yPos, bool useXYpos) {
}

// A terminal is always shown; the levels only matter to a console window.
void Sys_ShowConsole(int level, bool quitOnClose) {
}

void Sys_SetErrorText(const char *text) {
}

void Sys_DestroyConsole(void) {
}
