// common_misc.h: the engine's small common services (common_misc.cpp): wildcard filters,
// string-list sorting, substring search and replacement, printing an Info string,
// calendar time and vector snapping. Com_RandomBytes is declared in common.h.
#pragma once

#include "shared/y_shared.h"

// Calendar record of Com_RealTime (the renderer's import table carries the same layout).
struct qtime_t {
	int tm_sec;
	int tm_min;
	int tm_hour;
	int tm_mday;
	int tm_mon;    // 0..11
	int tm_year;   // years since 1900
	int tm_wday;
	int tm_yday;
	int tm_isdst;
};

// Wildcard match without regard to case: '*', '?' and bracketed sets ("[a-c]", "]]" for a
// closing bracket). The filter need only match a prefix of the name ("ab" matches "abc").
bool Com_Filter(const char *filter, const char *name);
// '*' and '?' only; the whole name must match.
bool Com_FilterExt(const char *filter, const char *name);
// Com_Filter on copies (cut at 63 characters) with ':' and '\' read as '/'.
bool Com_FilterPath(const char *filter, const char *name);
bool Com_HasPatterns(const char *text);
// The first place where the first `length` characters of part occur in text (any case).
const char *Com_StringContains(const char *text, const char *part, int length);

void Com_SortList(char **list, int last);              // indexes 0..last, ascending bytes
void Com_SortFileList(char **list, int count, bool fast);
// A new general-zone string with every occurrence of pattern replaced; the caller frees it.
char *Com_ReplaceSubString(const char *text, const char *pattern, const char *replacement);
void Info_Print(const char *s);

int Com_RealTime(qtime_t *qtime);  // calendar seconds; fills qtime (local time) when given
void Sys_SnapVector(float *v);     // each component to the nearest integer, halves to even
