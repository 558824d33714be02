// completion.cpp: tab completion of edit fields. A completion finds the word at the end of
// the field, collects every candidate that begins with it (commands, aliases, cvars, file
// or key names) while narrowing the longest common prefix, and replaces the word with
// that prefix: a unique match also gets a space, several are listed. Past the command
// word the command's own completion callback decides what its arguments are; callbacks
// come back here through Field_CompleteCommand, Field_CompleteFilename and friends, which
// all work on the one field being completed.
//
// The state is static: completion runs on the main thread, one field at a time. The
// match count lives on from one completion to the next, because a second completion of a
// uniquely completed cvar name shows the cvar's value.

#include "core/completion.h"

#include "core/common.h"
#include "core/keys.h"

static field_t *completionField;
static char completionString[MAX_STRING_CHARS];  // the word being completed
static char shortestMatch[MAX_STRING_CHARS];     // longest common prefix of the matches
static int matchCount;

void Field_Clear(field_t *edit) {
	memset(edit->buffer, 0, sizeof(edit->buffer));
	edit->cursor = 0;
	edit->scroll = 0;
}

static void FindMatches(const char *s) {
	if (Y_stricmpn(s, completionString, (int)strlen(completionString)))
		return;
	matchCount++;
	if (matchCount == 1) {
		Y_strncpyz(shortestMatch, s, sizeof(shortestMatch));
		return;
	}
	// Cut the common prefix where this candidate departs from it (or ends).
	for (int i = 0; shortestMatch[i]; i++) {
		if (Y_tolower((byte)shortestMatch[i]) != Y_tolower((byte)s[i])) {
			shortestMatch[i] = '\0';
			break;
		}
	}
}

static void PrintMatches(const char *s) {
	if (!Y_stricmpn(s, shortestMatch, (int)strlen(shortestMatch)))
		Com_Printf("^Y  %s\n", s);
}

static void PrintCvarMatches(const char *s) {
	if (Y_stricmpn(s, shortestMatch, (int)strlen(shortestMatch)))
		return;
	char value[64];
	const cvar_t *cv = Cvar_FindVar(s);
	Com_TruncateLongString(value, cv ? Cvar_Shown(cv, cv->string) : "");
	Com_Printf("^B  %s ^7%s\n", s, value);
}

void Field_AddSpace(void) {
	if (!completionField)
		return;
	char *buf = completionField->buffer;
	const int len = (int)strlen(buf);
	if (len < 1 || len > MAX_EDIT_LINE - 2 || buf[len - 1] == ' ')
		return;
	buf[len] = ' ';
	buf[len + 1] = '\0';
	completionField->cursor = len + 1;
}

/*
Field_Complete: replaces the word at the end of the field by the common prefix of the
matches. True when the match was unique (completion is done), else the field is printed
and the caller lists the candidates.
*/
static bool Field_Complete(void) {
	char *buf = completionField->buffer;
	int offset = (int)strlen(buf) - (int)strlen(completionString);
	if (offset < 0)
		offset = 0;
	Y_strncpyz(buf + offset, shortestMatch, MAX_EDIT_LINE - offset);
	completionField->cursor = (int)strlen(buf);
	if (matchCount == 1) {
		Field_AddSpace();
		return true;
	}
	Com_Printf("]%s\n", buf);
	return false;
}

// Appends text to the field when the result stays within the line, then a space.
static void Field_AppendValue(const char *value) {
	char quoted[MAX_STRING_CHARS * 2];
	if (strchr(value, ';'))
		Com_sprintf(quoted, sizeof(quoted), "\"%s\"", value);
	else
		Y_strncpyz(quoted, value, sizeof(quoted));
	char *buf = completionField->buffer;
	if (strlen(buf) + strlen(quoted) <= (size_t)MAX_EDIT_LINE - 1) {
		Y_strcat(buf, MAX_EDIT_LINE, quoted);
		completionField->cursor = (int)strlen(buf);
	}
	Field_AddSpace();
}

void Field_CompleteCommand(const char *cmd, bool doCommands, bool doCvars) {
	if (!completionField || !cmd)
		return;

	// Work on a copy: cmd usually points into the field, which is edited below.
	char text[MAX_STRING_CHARS];
	Y_strncpyz(text, cmd, sizeof(text));

restart:
	int skip = 0;
	while (text[skip] == ' ' || text[skip] == '"')
		skip++;
	memmove(text, text + skip, strlen(text + skip) + 1);

	Cmd_TokenizeStringIgnoreQuotes(text);
	const int argc = Cmd_Argc();
	int completionArgument = argc;
	const size_t textLen = strlen(text);
	if (textLen > 0 && text[textLen - 1] == ' ') {
		completionString[0] = '\0';
		completionArgument++;
	} else {
		Y_strncpyz(completionString, Cmd_Argv(argc - 1), sizeof(completionString));
	}

	// The console runs a line starting with a backslash as a command.
	char *buf = completionField->buffer;
	if (buf[0] == '/') {
		buf[0] = '\\';
	} else if (buf[0] && buf[0] != '\\') {
		const int len = (int)strlen(buf);
		if (len >= MAX_EDIT_LINE - 1)
			return;
		memmove(buf + 1, buf, (size_t)len + 1);
		buf[0] = '\\';
		completionField->cursor++;
	}

	if (completionArgument > 1) {
		if (char *semi = strchr(text, ';')) {
			// A later command of the same line: complete it as a line of its own.
			memmove(text, semi + 1, strlen(semi + 1) + 1);
			doCommands = doCvars = true;
			goto restart;
		}
		const char *base = Cmd_Argv(0);
		if (*base == '\\' || *base == '/')
			base++;
		char first[MAX_STRING_CHARS];
		Y_strncpyz(first, base, sizeof(first));
		const bool hasSecondToken = argc >= 2;

		// The callback tokenizes again: nothing of this line's tokens is read after it.
		const bool isCommand = Cmd_CompleteArgument(first, text, completionArgument);
		if (doCvars && (isCommand || matchCount == 1)) {
			const cvar_t *cv = Cvar_FindVar(first);
			if (cv && cv->string[0] && !hasSecondToken && !(cv->flags & CVAR_PRIVATE)) {
				const int len = (int)strlen(buf);
				if (len >= 2 && buf[len - 1] == '"' && buf[len - 2] == ' ')
					buf[len - 1] = '\0';
				Field_AppendValue(cv->string);
			}
		}
		return;
	}

	if (completionString[0] == '\\' || completionString[0] == '/')
		memmove(completionString, completionString + 1, strlen(completionString));
	if (!completionString[0])
		return;

	matchCount = 0;
	shortestMatch[0] = '\0';
	if (doCommands)
		Cmd_CommandCompletion(FindMatches);
	if (doCvars)
		Cvar_CommandCompletion(FindMatches);
	if (!matchCount || Field_Complete())
		return;
	if (doCommands)
		Cmd_CommandCompletion(PrintMatches);
	if (doCvars)
		Cvar_CommandCompletion(PrintCvarMatches);
}

void Field_AutoComplete(field_t *field) {
	completionField = field;
	Field_CompleteCommand(field->buffer, true, true);
}

// The file names of a listing, as completion candidates.
static void Field_ListFilenames(const char *dir, const char *ext, bool stripExt, int flags,
                                void (*callback)(const char *)) {
	if (!FS_Initialized())
		return;
	int count = 0;
	char **list = FS_ListFilteredFiles(dir, ext, nullptr, &count, flags);
	for (int i = 0; i < count; i++) {
		char name[MAX_OSPATH];
		if (stripExt)
			COM_StripExtension(list[i], name, sizeof(name));
		else
			Y_strncpyz(name, list[i], sizeof(name));
		callback(name);
	}
	FS_FreeFileList(list);
}

void Field_CompleteFilename(const char *dir, const char *ext, bool stripExt, int flags) {
	if (!completionField)
		return;
	matchCount = 0;
	shortestMatch[0] = '\0';
	Field_ListFilenames(dir, ext, stripExt, flags, FindMatches);
	if (!matchCount || Field_Complete())
		return;
	Field_ListFilenames(dir, ext, stripExt, flags, PrintMatches);
}

void Field_CompleteKeyname(void) {
	if (!completionField)
		return;
	matchCount = 0;
	shortestMatch[0] = '\0';
	Key_KeynameCompletion(FindMatches);
	if (!matchCount || Field_Complete())
		return;
	Key_KeynameCompletion(PrintMatches);
}

void Field_CompleteKeyBind(int key) {
	if (!completionField)
		return;
	const char *binding = Key_GetBinding(key);
	if (!binding || !binding[0])
		return;
	Field_AppendValue(binding);
}
