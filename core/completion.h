// completion.h: edit fields and their tab completion (completion.cpp): command, alias and
// cvar names, command arguments through each command's completion callback, file names,
// key names and key bindings.
#pragma once

#include "shared/y_shared.h"

constexpr int MAX_EDIT_LINE = 512;

struct field_t {
	int cursor;
	int scroll;
	int widthInChars;
	char buffer[MAX_EDIT_LINE];
};

void Field_Clear(field_t *edit);

// Completes the whole field (commands and cvars), printing the candidates when several
// match. The functions below work on the field being completed; completion callbacks of
// commands (Cmd_SetCommandCompletionFunc) call them.
void Field_AutoComplete(field_t *field);
void Field_CompleteCommand(const char *cmd, bool doCommands, bool doCvars);
// Names of the files in dir with the extension (listing flags of FS_ListFilteredFiles).
void Field_CompleteFilename(const char *dir, const char *ext, bool stripExt, int flags);
void Field_CompleteKeyname(void);
void Field_CompleteKeyBind(int key);  // appends the key's binding
void Field_AddSpace(void);
