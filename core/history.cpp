// history.cpp: the console history. A ring of 32 edit fields, each a full copy of the
// field as it was when its line was entered (cursor and scroll position included), and a
// browsing position for Up and Down. It is loaded from the home path's game folder on
// first use and the whole file is written again after every new line.
//
// The file is one record per entry, newest first: "%d %d %d %s " with the cursor, the
// scroll position, the text's length and the text. The length says where the text ends,
// so a text may hold spaces. The file is outside input: a record is read only while its
// length fits both the field and the bytes left, and the numbers are repaired into the
// field's range before a field is built from them.
//
// A line that sets a private cvar or a password is entered with the value masked: secrets
// stay out of the file and out of the ring it is written from.

#include "core/history.h"

#include <cstdlib>

#include "core/common.h"
#include "filesystem/files.h"

constexpr int MAX_HISTORY_FILE = 16800;  // a history file holds fewer bytes

static field_t historyEditLines[COMMAND_HISTORY];
static int nextHistoryLine;  // entries stored so far; the next goes to this slot mod 32
static int historyLine;      // the browsing position; nextHistoryLine is past the newest
static bool historyLoaded;

static const char *Con_HistoryFileName(void) {
	return com_dedicatedProgram ? "sv/logs/console_history.log" : "logs/console_history.log";
}

static field_t *Con_Slot(int line) {
	return &historyEditLines[(unsigned)line % COMMAND_HISTORY];
}

// ---- Private cvars ------------------------------------------------------------------------------------

// The next word of a command (quotes group), copied into word; the text after it.
static const char *Con_NextWord(const char *s, const char *end, char *word, int size) {
	int n = 0;
	while (s < end && (byte)*s <= ' ')
		s++;
	if (s < end && *s == '"') {
		for (s++; s < end && *s != '"'; s++)
			if (n < size - 1)
				word[n++] = *s;
		if (s < end)
			s++;
	} else {
		for (; s < end && (byte)*s > ' ' && *s != '"'; s++)
			if (n < size - 1)
				word[n++] = *s;
	}
	word[n] = '\0';
	return s;
}

// One command of a line: "set name value" and its kin, or "name value". *valueAt gets
// where the cvar's name ends.
static bool Con_CommandSetsPrivate(const char *s, const char *end, const char **valueAt) {
	static const char *const setters[] = {"set", "seta", "sets", "setu", "cvarAdd", "cvarMulti", "toggle"};
	while (s < end && ((byte)*s <= ' ' || *s == '/' || *s == '\\'))
		s++;
	char word[MAX_EDIT_LINE], name[MAX_EDIT_LINE];
	s = Con_NextWord(s, end, word, sizeof(word));
	if (!word[0])
		return false;
	const char *cvarName = word;
	for (const char *setter : setters) {
		if (!Y_stricmp(word, setter)) {
			s = Con_NextWord(s, end, name, sizeof(name));
			cvarName = name;
			break;
		}
	}
	*valueAt = s;
	// The join password is a user-info cvar, not a private one, but a secret all the same.
	if (!Y_stricmp(cvarName, "password") || !Y_stricmp(cvarName, "rconPassword"))
		return true;
	const unsigned flags = Cvar_Flags(cvarName);
	return flags != CVAR_NONEXISTENT && (flags & CVAR_PRIVATE);
}

// The commands of a line are split as the command buffer splits them: at ';' and line
// ends outside quotes. With out, the line is copied there with the value of every command
// that sets a private cvar replaced by "********".
static bool Con_ScanPrivate(const char *text, char *out, int size) {
	const char *start = text;
	bool quoted = false, found = false;
	int n = 0;
	auto put = [&](const char *from, const char *to) {
		for (; from < to && n < size - 1; from++)
			out[n++] = *from;
	};
	for (const char *p = text;; p++) {
		if (*p == '"')
			quoted = !quoted;
		if (*p && (quoted || (*p != ';' && *p != '\n' && *p != '\r')))
			continue;
		const char *valueAt;
		const bool secret = Con_CommandSetsPrivate(start, p, &valueAt);
		found |= secret;
		if (found && !out)
			return true;
		if (out) {
			static const char mask[] = " ********";
			put(start, secret ? valueAt : p);
			if (secret)
				put(mask, mask + sizeof(mask) - 1);
			put(p, *p ? p + 1 : p);
		}
		if (!*p)
			break;
		start = p + 1;
	}
	if (out)
		out[n] = '\0';
	return found;
}

static bool Con_LineSetsPrivateCvar(const char *text) {
	return Con_ScanPrivate(text, nullptr, 0);
}

bool Con_MaskPrivateValues(const char *text, char *out, int size) {
	return Con_ScanPrivate(text, out, size);
}

// ---- The file -------------------------------------------------------------------------------------------

void Con_LoadHistory(void) {
	memset(historyEditLines, 0, sizeof(historyEditLines));
	nextHistoryLine = historyLine = 0;
	const char *name = Con_HistoryFileName();
	fileHandle_t f;
	const int len = FS_Home_FOpenFileRead(name, &f);
	if (!f) {
		Com_Printf("Couldn't read %s.\n", name);
		return;
	}
	// Static: the file is read on the main thread, once per game folder.
	static char text[MAX_HISTORY_FILE];
	if (len < 0 || len >= MAX_HISTORY_FILE || FS_Read(text, len, f) != len) {
		FS_FCloseFile(f);
		Com_Printf("Couldn't read %s.\n", name);
		return;
	}
	FS_FCloseFile(f);
	text[len] = '\0';
	const char *const end = text + len;

	int numLines = 0;
	const char *p = text;
	COM_BeginParseSession(name);
	while (numLines < COMMAND_HISTORY) {
		int values[3];
		int got = 0;
		for (; got < 3; got++) {
			const char *token = COM_Parse(&p);
			if (!p || !token[0])
				break;
			values[got] = atoi(token);
		}
		if (got < 3)
			break;  // a record cut short ends the file
		if (p < end)
			p++;    // the one separator before the text
		const int textLen = values[2];
		if (textLen < 0 || textLen > MAX_EDIT_LINE - 1 || textLen > end - p) {
			Com_DPrintf("^3WARNING: probable corrupt history\n");
			break;
		}
		field_t *edit = &historyEditLines[COMMAND_HISTORY - 1 - numLines];
		memcpy(edit->buffer, p, (size_t)textLen);
		edit->buffer[textLen] = '\0';
		p += textLen;
		// A cursor past the text would have the editor work beyond its end.
		const int shown = (int)strlen(edit->buffer);
		int cursor = values[0];
		if (cursor < 0 || cursor > MAX_EDIT_LINE - 1)
			cursor = MAX_EDIT_LINE - 1;
		if (cursor > shown)
			cursor = shown;
		int scroll = values[1];
		if (scroll > cursor)
			scroll = cursor;
		if (scroll < 0)
			scroll = 0;
		edit->cursor = cursor;
		edit->scroll = scroll;
		numLines++;
	}
	// The records read, oldest first, to the bottom of the ring.
	if (numLines < COMMAND_HISTORY) {
		memmove(historyEditLines, historyEditLines + COMMAND_HISTORY - numLines, (size_t)numLines * sizeof(field_t));
		memset(historyEditLines + numLines, 0, (size_t)(COMMAND_HISTORY - numLines) * sizeof(field_t));
	}
	nextHistoryLine = historyLine = numLines;
}

void Con_SaveHistory(void) {
	static char text[MAX_HISTORY_FILE];
	int len = 0;
	for (int i = 0; i < COMMAND_HISTORY; i++) {
		const field_t *edit = Con_Slot(nextHistoryLine - 1 - i);
		const int textLen = (int)strlen(edit->buffer);
		if (!textLen || Con_LineSetsPrivateCvar(edit->buffer))
			continue;
		if (len + textLen + 13 > MAX_HISTORY_FILE - 1)
			break;
		Com_sprintf(text + len, MAX_HISTORY_FILE - len, "%d %d %d %s ", edit->cursor, edit->scroll, textLen,
		            edit->buffer);
		len += (int)strlen(text + len);
	}
	const char *name = Con_HistoryFileName();
	const fileHandle_t f = FS_FOpenFileWrite(name);
	if (!f) {
		Com_Printf("Couldn't write %s.\n", name);
		return;
	}
	if (FS_Write(text, len, f) < len)
		Com_Printf("Couldn't write %s.\n", name);
	FS_FCloseFile(f);
}

// Loads the file on the first use in a game folder. Before the file system is up the
// history lives in memory only, and is loaded on the first use afterwards.
static void Con_CheckLoaded(void) {
	if (historyLoaded || !FS_Initialized())
		return;
	Con_LoadHistory();
	historyLoaded = true;
}

// ---- Entering and browsing ------------------------------------------------------------------------------

void Con_SaveField(const field_t *field) {
	if (!field || !field->buffer[0])
		return;
	Con_CheckLoaded();
	field_t masked;
	if (Con_LineSetsPrivateCvar(field->buffer)) {
		masked = *field;
		Con_MaskPrivateValues(field->buffer, masked.buffer, sizeof(masked.buffer));
		masked.cursor = (int)strlen(masked.buffer);
		masked.scroll = 0;
		field = &masked;
	}
	if (nextHistoryLine > 0) {
		const field_t *newest = Con_Slot(nextHistoryLine - 1);
		if (newest->cursor == field->cursor && newest->scroll == field->scroll &&
		    !strcmp(newest->buffer, field->buffer)) {
			historyLine = nextHistoryLine;
			return;
		}
	}
	*Con_Slot(nextHistoryLine) = *field;
	nextHistoryLine++;
	historyLine = nextHistoryLine;
	if (FS_Initialized())
		Con_SaveHistory();
}

bool Con_HistoryGetPrev(field_t *field) {
	Con_CheckLoaded();
	bool moved = false;
	if (nextHistoryLine - historyLine < COMMAND_HISTORY && historyLine > 0) {
		historyLine--;
		moved = true;
	}
	*field = *Con_Slot(historyLine);
	return moved;
}

bool Con_HistoryGetNext(field_t *field) {
	Con_CheckLoaded();
	historyLine++;
	if (historyLine >= nextHistoryLine) {
		const bool moved = historyLine == nextHistoryLine;
		historyLine = nextHistoryLine;
		Field_Clear(field);
		return moved;
	}
	*field = *Con_Slot(historyLine);
	return true;
}

void Con_ResetHistory(void) {
	historyLoaded = false;
	nextHistoryLine = 0;
	historyLine = 0;
}
