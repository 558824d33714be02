// history.h: the console history (history.cpp): the last 32 lines entered in a console,
// for Up and Down, kept in "logs/console_history.log" of the home path's game folder.
// Con_ResetHistory is declared in common.h.
#pragma once

#include "core/completion.h"

constexpr int COMMAND_HISTORY = 32;

void Con_SaveField(const field_t *field);   // enters a line (a repeat of the newest is not)
bool Con_HistoryGetPrev(field_t *field);    // true when the position moved back
bool Con_HistoryGetNext(field_t *field);    // false only when already past the newest
void Con_LoadHistory(void);
void Con_SaveHistory(void);
// Copies text into out with the value of every command that sets a private cvar (a
// password) replaced by "********"; true when something was masked.
bool Con_MaskPrivateValues(const char *text, char *out, int size);
