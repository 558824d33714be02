// l_log.h: the bot library's log "botlib.log" in the home path's game folder, written only
// when the library variable log is non-zero (and, at set-up, bot_developer).
#pragma once

#include <cstdio>

#include "shared/y_shared.h"

void Log_Open(const char *filename);
void Log_Close(void);
void Log_Shutdown(void);  // closes the log when one is open
// The formatted text unchanged (no line end added), flushed.
void Log_Write(const char *fmt, ...) LF_PRINTF(1, 2);
// One line stamped with the write count and the library's time, ended by "\r\n".
void Log_WriteTimeStamped(const char *fmt, ...) LF_PRINTF(1, 2);
// The open file or null, for callers that write dumps themselves.
FILE *Log_FilePointer(void);
void Log_Flush(void);
