// sv_filter.h: the client filters' rule tree and its text form (sv_filter.cpp), for the
// server, its tests and the fuzz target. The server itself reaches the filters through
// the entry points in server.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

// Node flags: the operator in bits 0-3, then the kind of value.
enum : uint8_t { FOP_DROP = 0, FOP_WILDCARD, FOP_EQ, FOP_NE, FOP_LT, FOP_LE, FOP_GT, FOP_GE };
constexpr uint8_t FF_OPMASK = 0x0f;
constexpr uint8_t FF_DATE = 0x10;    // the subject is the current date text
constexpr uint8_t FF_FNAME = 0x20;   // the subject is the cleaned player name
constexpr uint8_t FF_TEXT = 0x40;    // text holds the value (else value, an integer)
constexpr uint8_t FF_QUOTED = 0x80;  // the value was quoted: compared as text
// More flags.
constexpr uint8_t FM_CVAR = 0x1;    // the value names a cvar ("$name")
constexpr uint8_t FM_REMOVE = 0x2;  // expired: left out when the file is written

// A rule node: one zone block with its texts after it.
struct filterNode_t {
	filterNode_t *next;   // next sibling
	filterNode_t *child;  // the condition's continuation
	const char *key;      // a userinfo key in lower case; for a drop node the reason
	const char *text;     // the text value; null for an integer node
	int value;            // the integer value
	uint8_t flags;
	uint8_t more;
};

// Deeper nesting is a parse error: every walk over the tree recurses once per level.
constexpr int FILTER_MAX_DEPTH = 32;

// A local date and time to the minute (month 1..12, day 1..31).
struct filterTime_t {
	int year, month, day, hour, minute;
};

// The clock of dates (seconds since the epoch); null: time() (a test seam).
extern time_t (*sv_filterClock)(void);

// Adds minutes: they carry into hours, hours into days, days into months by the month
// lengths (leap years counted), months into years.
void Y_AddTime(filterTime_t *t, int64_t minutes);
// Adds calendar months: the day stays, but a month's last day stays the last day and a
// day past the new month's end becomes its last.
void Y_AddMonths(filterTime_t *t, int months);

// Parses rules as a whole file would be; null when the text is empty or on a parse error
// (*failed set, the error printed with source as the text's name).
filterNode_t *SV_ParseFilterText(const char *text, const char *source, bool *failed);
void SV_FreeFilterNodes(filterNode_t *tree);
// Writes the nodes not marked for removal in the file's format.
void SV_DumpFilterNodes(FILE *f, const filterNode_t *tree);
