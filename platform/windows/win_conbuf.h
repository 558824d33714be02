// win_conbuf.h: the terminal console's two pieces of pure logic (win_conbuf.cpp): the
// conversion of printed text into what standard output receives, and the input line with
// its editing keys, history, completion and the pending text of submitted lines. Neither
// touches a file descriptor: win_syscon.cpp feeds them bytes and writes what they give.
#pragma once

#include "core/completion.h"

// ---- Output ---------------------------------------------------------------------------------

constexpr int CONBUF_MAX_TEXT = 8191;  // a longer print keeps its last 8191 characters
// Room for the conversion of one print: every character may grow into a colour sequence.
constexpr int CONBUF_OUT_SIZE = CONBUF_MAX_TEXT * 12 + 64;

struct conbuf_t {
	bool pendingBreak;  // the last print ended with a line break that is not written yet
	bool colors;        // colour escapes become terminal colours (else they are dropped)
	bool terminal;      // control characters are dropped (a printed text cannot drive the terminal)
	bool colorActive;   // a colour sequence was written and not yet reset
};

// Converts one printed text into out (at least CONBUF_OUT_SIZE bytes) and returns its
// length. Line feeds, carriage returns and carriage return + line feed each become one
// "\n"; a final line break is held back and written in front of the next text, so the
// output never ends with an empty line while the program runs.
int Conbuf_Convert(conbuf_t *c, const char *text, char *out);

// The terminal colour sequence of a colour escape's character (ESC [ ... m), "" for the
// default colour.
const char *Conbuf_ColorSequence(char code);

// ---- Input line ------------------------------------------------------------------------------

constexpr int CON_INPUT_SIZE = 512;         // the pending and the returned text
// The line holds at most this many characters, so that any line fits the empty pending
// text together with its line feed and terminator: a submitted line is never cut.
constexpr int CON_LINE_MAX = CON_INPUT_SIZE - 2;

// What the line editor calls on the engine; the terminal passes the real services, tests
// pass fakes.
struct inputLineHooks_t {
	void (*print)(const char *text);        // the echo of a submitted line (Sys_Print)
	void (*saveField)(const field_t *f);    // enter a submitted line into the history
	bool (*historyPrev)(field_t *f);        // Up
	bool (*historyNext)(field_t *f);        // Down
	void (*complete)(field_t *f);           // Tab
	void (*clearScreen)(void);              // Ctrl+L
};

struct inputLine_t {
	field_t field;                  // the console edit field: text, cursor and scroll
	char pending[CON_INPUT_SIZE];   // submitted lines, each ended by a line feed
	int pendingLen;
	char returned[CON_INPUT_SIZE];  // what the engine took last
	char esc[16];                   // an escape sequence read so far
	int escLen;
	int utf8Left;                   // continuation bytes of a swallowed character still to come
	bool lastWasCR;                 // a line feed right after a carriage return is no second Enter
	bool dirty;                     // the line must be drawn again
};

void InputLine_Clear(inputLine_t *l);
// Handles typed bytes and returns how many it took: fewer than len only when an Enter
// meets a pending text without room for its line; the rest waits until the engine has
// taken the pending text.
int InputLine_Feed(inputLine_t *l, const inputLineHooks_t *h, const char *bytes, int len);
// The pending text (one line feed after each line), moved to the returned text; null
// when nothing was submitted.
char *InputLine_Take(inputLine_t *l);
// The escape sequences that draw the line on the current terminal row, "]" in front, with
// the cursor at the field's cursor; a line wider than the terminal scrolls sideways.
// Returns the length written to out (at least 2 * CON_INPUT_SIZE + 64 bytes).
int InputLine_Render(inputLine_t *l, int columns, char *out);
