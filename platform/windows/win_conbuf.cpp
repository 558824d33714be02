// win_conbuf.cpp: the terminal console's pure logic (the host here is a Linux terminal).
//
// Output: a print is cut to its last 8191 characters, its line breaks are unified, a
// final break is held back until the next print, and colour escapes are turned into
// 256-colour terminal sequences (nearest cube colour of the engine's table) or dropped.
//
// Input: typed bytes are decoded into keys (printable ASCII, control keys, the ANSI
// cursor sequences of common terminals) and applied to the console edit field. Enter
// moves the line, without its leading slashes, into the pending text that the engine
// takes once per poll, so two lines entered between polls come back together.

#include "platform/windows/win_conbuf.h"

#include <cstdio>
#include <cstdlib>

#include "shared/y_math.h"
#include "shared/y_shared.h"

// ---- Output ---------------------------------------------------------------------------------

const char *Conbuf_ColorSequence(char code) {
	static char sequences[COLOR_TABLE_SIZE][24];
	static bool built;
	if (!built) {
		for (int i = 0; i < COLOR_TABLE_SIZE; i++) {
			const auto level = [](float v) { return (int)(v * 5.0f + 0.5f); };
			const int cube = 16 + 36 * level(g_color_table[i][0]) + 6 * level(g_color_table[i][1]) +
			                 level(g_color_table[i][2]);
			snprintf(sequences[i], sizeof(sequences[i]), "\x1b[38;5;%dm", cube);
		}
		// White is the text's own colour: keep the terminal's default for it.
		sequences[ColorIndexFromChar('7')][0] = '\0';
		built = true;
	}
	return sequences[ColorIndexFromChar(code)];
}

static const char conbuf_reset[] = "\x1b[0m";

static int Conbuf_Put(char *out, int n, const char *s) {
	while (*s)
		out[n++] = *s++;
	return n;
}

static int Conbuf_Break(conbuf_t *c, char *out, int n) {
	if (c->colorActive) {
		n = Conbuf_Put(out, n, conbuf_reset);
		c->colorActive = false;
	}
	out[n++] = '\n';
	return n;
}

int Conbuf_Convert(conbuf_t *c, const char *text, char *out) {
	const size_t len = strlen(text);
	if (len > (size_t)CONBUF_MAX_TEXT)
		text += len - CONBUF_MAX_TEXT;

	int n = 0;
	if (c->pendingBreak) {
		c->pendingBreak = false;
		out[n++] = '\n';
	}
	for (const char *p = text; *p; p++) {
		const byte ch = (byte)*p;
		if (ch == '\n') {
			n = Conbuf_Break(c, out, n);
		} else if (ch == '\r') {
			if (p[1] == '\n')
				p++;
			n = Conbuf_Break(c, out, n);
		} else if (Y_IsColorString(p)) {
			p++;
			if (c->colors) {
				const char *seq = Conbuf_ColorSequence(*p);
				n = Conbuf_Put(out, n, seq[0] ? seq : conbuf_reset);
				c->colorActive = seq[0] != '\0';
			}
		} else if (ch >= 0x1d && ch <= 0x1f) {
			out[n++] = '-';  // the console font's line-drawing characters
		} else if (c->terminal && ((ch < ' ' && ch != '\t') || ch == 0x7f)) {
			// An escape or other control character from a printed text (a player name, a
			// file) would reach the terminal as a command of its own.
		} else {
			out[n++] = (char)ch;
		}
	}
	if (n > 0 && out[n - 1] == '\n') {
		n--;
		c->pendingBreak = true;
	}
	if (c->colorActive) {
		n = Conbuf_Put(out, n, conbuf_reset);
		c->colorActive = false;
	}
	out[n] = '\0';
	return n;
}

// ---- Input line ------------------------------------------------------------------------------

void InputLine_Clear(inputLine_t *l) {
	*l = inputLine_t{};
}

static void InputLine_SetField(inputLine_t *l, const field_t *from) {
	l->field = *from;
	l->field.buffer[MAX_EDIT_LINE - 1] = '\0';
	int len = (int)strlen(l->field.buffer);
	if (len > CON_LINE_MAX) {
		l->field.buffer[CON_LINE_MAX] = '\0';
		len = CON_LINE_MAX;
	}
	if (l->field.cursor < 0 || l->field.cursor > len)
		l->field.cursor = len;
	l->dirty = true;
}

// Enter: false when the pending text has no room for the line yet.
static bool InputLine_Submit(inputLine_t *l, const inputLineHooks_t *h) {
	const char *line = l->field.buffer;
	const char *cmd = line;
	while (*cmd == '\\' || *cmd == '/')
		cmd++;
	const int cmdLen = (int)strlen(cmd);
	if (l->pendingLen + cmdLen + 1 > CON_INPUT_SIZE - 1)
		return false;

	h->saveField(&l->field);
	memcpy(l->pending + l->pendingLen, cmd, (size_t)cmdLen);
	l->pendingLen += cmdLen;
	l->pending[l->pendingLen++] = '\n';
	l->pending[l->pendingLen] = '\0';

	char echo[MAX_EDIT_LINE + 4];
	Com_sprintf(echo, sizeof(echo), "]%s\n", line);
	Field_Clear(&l->field);
	l->dirty = true;
	h->print(echo);
	return true;
}

static void InputLine_Insert(inputLine_t *l, char ch) {
	field_t *f = &l->field;
	const int len = (int)strlen(f->buffer);
	if (len >= CON_LINE_MAX)
		return;
	memmove(f->buffer + f->cursor + 1, f->buffer + f->cursor, (size_t)(len - f->cursor + 1));
	f->buffer[f->cursor++] = ch;
	l->dirty = true;
}

static void InputLine_Erase(inputLine_t *l, int from, int to) {
	field_t *f = &l->field;
	if (from >= to)
		return;
	memmove(f->buffer + from, f->buffer + to, strlen(f->buffer + to) + 1);
	f->cursor = from;
	l->dirty = true;
}

enum conKey_t {
	CK_NONE = 0,
	CK_UP = 256, CK_DOWN, CK_LEFT, CK_RIGHT, CK_HOME, CK_END, CK_DELETE,
};

// The key of a complete escape sequence (after ESC): CSI "[" params final, or SS3 "O" final.
static int InputLine_EscapeKey(const char *seq, int len) {
	const char final = seq[len - 1];
	if (seq[0] == 'O' || (seq[0] == '[' && len == 2) || (seq[0] == '[' && len > 2 && final != '~')) {
		switch (final) {
		case 'A': return CK_UP;
		case 'B': return CK_DOWN;
		case 'C': return CK_RIGHT;
		case 'D': return CK_LEFT;
		case 'H': return CK_HOME;
		case 'F': return CK_END;
		default: return CK_NONE;
		}
	}
	if (seq[0] == '[' && final == '~') {
		switch (atoi(seq + 1)) {
		case 1: case 7: return CK_HOME;
		case 4: case 8: return CK_END;
		case 3: return CK_DELETE;
		default: return CK_NONE;
		}
	}
	return CK_NONE;
}

// Feeds one byte to the escape decoder: the key it completes, CK_NONE while a sequence
// is still open (or was not one of ours), or -1 when the byte is no part of a sequence.
static int InputLine_Escape(inputLine_t *l, byte ch) {
	if (l->escLen == 0)
		return -1;
	if (l->escLen == 1) {
		if (ch == '[' || ch == 'O') {
			l->esc[0] = (char)ch;
			l->escLen = 2;  // counts the ESC
			return CK_NONE;
		}
		l->escLen = 0;  // ESC and another key (Alt+key, a lone Escape): the key counts alone
		return -1;
	}
	if (ch < ' ' || ch == 0x7f) {
		l->escLen = 0;  // a control key cuts a sequence short and counts on its own
		return -1;
	}
	const int at = l->escLen - 1;
	if (at >= (int)sizeof(l->esc) - 1) {
		l->escLen = 0;  // not a sequence any terminal sends for a key
		return CK_NONE;
	}
	l->esc[at] = (char)ch;
	l->escLen++;
	const bool ends = (l->esc[0] == 'O') ? true : (ch >= 0x40 && ch <= 0x7e);
	if (!ends)
		return CK_NONE;
	const int key = InputLine_EscapeKey(l->esc, at + 1);
	l->escLen = 0;
	return key;
}

static void InputLine_Key(inputLine_t *l, const inputLineHooks_t *h, int key) {
	field_t *f = &l->field;
	const int len = (int)strlen(f->buffer);
	switch (key) {
	case CK_LEFT: case 'B' - 64:
		if (f->cursor > 0)
			f->cursor--;
		break;
	case CK_RIGHT: case 'F' - 64:
		if (f->cursor < len)
			f->cursor++;
		break;
	case CK_HOME: case 'A' - 64:
		f->cursor = 0;
		break;
	case CK_END: case 'E' - 64:
		f->cursor = len;
		break;
	case CK_UP: case 'P' - 64: {
		field_t got = *f;
		h->historyPrev(&got);
		InputLine_SetField(l, &got);
		break;
	}
	case CK_DOWN: case 'N' - 64: {
		field_t got = *f;
		h->historyNext(&got);
		InputLine_SetField(l, &got);
		break;
	}
	case '\t': {
		field_t work = *f;
		h->complete(&work);
		InputLine_SetField(l, &work);
		break;
	}
	case 'L' - 64:
		h->clearScreen();
		break;
	case 0x7f: case 'H' - 64:
		if (f->cursor > 0)
			InputLine_Erase(l, f->cursor - 1, f->cursor);
		break;
	case CK_DELETE: case 'D' - 64:
		if (f->cursor < len)
			InputLine_Erase(l, f->cursor, f->cursor + 1);
		break;
	case 'K' - 64:
		InputLine_Erase(l, f->cursor, len);
		break;
	case 'U' - 64:
		InputLine_Erase(l, 0, f->cursor);
		break;
	case 'W' - 64: {
		int from = f->cursor;
		while (from > 0 && f->buffer[from - 1] == ' ')
			from--;
		while (from > 0 && f->buffer[from - 1] != ' ')
			from--;
		InputLine_Erase(l, from, f->cursor);
		break;
	}
	default:
		if (key >= ' ' && key < 0x7f)
			InputLine_Insert(l, (char)key);
		return;
	}
	l->dirty = true;
}

int InputLine_Feed(inputLine_t *l, const inputLineHooks_t *h, const char *bytes, int len) {
	for (int i = 0; i < len; i++) {
		const byte ch = (byte)bytes[i];
		const bool afterCR = l->lastWasCR;
		l->lastWasCR = false;

		// The rest of a multi-byte character: the engine's text is single bytes, and the
		// command parser takes every byte above 127 for white space, so it is swallowed.
		if (l->utf8Left > 0 && (ch & 0xc0) == 0x80) {
			l->utf8Left--;
			continue;
		}
		l->utf8Left = 0;

		const int key = InputLine_Escape(l, ch);
		if (key >= 0) {
			if (key != CK_NONE)
				InputLine_Key(l, h, key);
			continue;
		}
		if (ch == 0x1b) {
			l->escLen = 1;
			continue;
		}
		if (ch >= 0x80) {
			l->utf8Left = ch >= 0xf0 ? 3 : ch >= 0xe0 ? 2 : ch >= 0xc0 ? 1 : 0;
			continue;
		}
		if (ch == '\r' || ch == '\n') {
			if (ch == '\n' && afterCR)
				continue;
			if (!InputLine_Submit(l, h)) {
				l->lastWasCR = afterCR;
				return i;
			}
			l->lastWasCR = ch == '\r';
			continue;
		}
		InputLine_Key(l, h, ch);
	}
	return len;
}

char *InputLine_Take(inputLine_t *l) {
	if (!l->pendingLen)
		return nullptr;
	memcpy(l->returned, l->pending, (size_t)l->pendingLen + 1);
	l->pendingLen = 0;
	l->pending[0] = '\0';
	return l->returned;
}

int InputLine_Render(inputLine_t *l, int columns, char *out) {
	field_t *f = &l->field;
	const int len = (int)strlen(f->buffer);
	// One column for the "]", one kept free so the cursor never sits past the edge.
	const int width = columns > 4 ? columns - 2 : 2;
	if (f->cursor < f->scroll)
		f->scroll = f->cursor;
	if (f->cursor - f->scroll > width - 1)
		f->scroll = f->cursor - (width - 1);
	if (f->scroll > len)
		f->scroll = len;
	if (f->scroll < 0)
		f->scroll = 0;
	int shown = len - f->scroll;
	if (shown > width)
		shown = width;

	int n = 0;
	out[n++] = '\r';
	out[n++] = ']';
	memcpy(out + n, f->buffer + f->scroll, (size_t)shown);
	n += shown;
	n += sprintf(out + n, "\x1b[K\r\x1b[%dC", 1 + f->cursor - f->scroll);
	l->dirty = false;
	return n;
}
