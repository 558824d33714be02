// common_misc.cpp: small common services: wildcard filters for the list commands and the
// file system, sorting of string lists, substring search and replacement, Info-string
// printing, random bytes, calendar time and vector snapping.
//
// The filters are glob matchers with one backtracking point: a '*' first takes the
// earliest place where the text after it fits and, should the rest of the filter then
// fail, tries the next place. That keeps a match linear in the common case and never
// rejects a name that the filter describes (a first-place-only walk would refuse
// "*ab" for "abab" under whole-name matching).

#include "core/common_misc.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "core/common.h"
#include "platform/sys.h"

const char *Com_StringContains(const char *text, const char *part, int length) {
	const int last = (int)strlen(text) - length;
	for (int i = 0; i <= last; i++) {
		int j = 0;
		while (j < length && Y_toupper((byte)text[i + j]) == Y_toupper((byte)part[j]))
			j++;
		if (j == length)
			return text + i;
	}
	return nullptr;
}

bool Com_HasPatterns(const char *text) {
	return strchr(text, '*') || strchr(text, '?');
}

/*
Com_MatchSet: matches c against the set whose text starts just after its opening bracket.
Returns the filter characters the set used (through the closing bracket), or 0 when no
member matched or the set has no closing bracket.
*/
static int Com_MatchSet(const char *set, int c) {
	const char *p = set;
	while (*p == '[')
		p++;  // repeated opening brackets count as one
	const int folded = Y_toupper(c);
	bool found = false;
	for (;;) {
		if (!*p)
			return 0;
		int lo;
		if (p[0] == ']') {
			if (p[1] != ']')
				break;  // the end of the set
			lo = ']';   // "]]" stands for a closing bracket as a member
			p += 2;
		} else {
			lo = (byte)*p++;
		}
		// A range needs something after the '-' other than the set's closing bracket.
		if (p[0] == '-' && p[1] && !(p[1] == ']' && p[2] != ']')) {
			int hi;
			if (p[1] == ']') {
				hi = ']';
				p += 3;
			} else {
				hi = (byte)p[1];
				p += 2;
			}
			if (folded >= Y_toupper(lo) && folded <= Y_toupper(hi))
				found = true;
		} else if (folded == Y_toupper(lo)) {
			found = true;
		}
	}
	return found ? (int)(p + 1 - set) + 1 : 0;
}

// The glob walk of Com_Filter (sets, prefix match) and Com_FilterExt (no sets, whole name).
static bool Com_Glob(const char *filter, const char *name, bool sets, bool wholeName) {
	const char *starFilter = nullptr;  // the filter just after the last '*'
	const char *starName = nullptr;    // where that star's run currently ends
	// The text after a '*' up to the next '*' or '?' is literal: a '[' in it is no set.
	const char *literalEnd = filter;
	for (;;) {
		if (*filter == '*') {
			while (*filter == '*')
				filter++;
			if (!*filter)
				return true;  // a trailing star takes any rest
			starFilter = filter;
			starName = name;
			literalEnd = filter + strcspn(filter, "*?");
			continue;
		}
		if (!*filter) {
			if (!wholeName || !*name)
				return true;
		} else if (*name) {
			int used = 0;
			if (*filter == '?')
				used = 1;
			else if (sets && *filter == '[' && filter >= literalEnd)
				used = Com_MatchSet(filter + 1, (byte)*name);
			else if (Y_toupper((byte)*filter) == Y_toupper((byte)*name))
				used = 1;
			if (used) {
				filter += used;
				name++;
				continue;
			}
		}
		// A mismatch: let the last star take one more character, if there is one.
		if (!starFilter || !*starName)
			return false;
		filter = starFilter;
		name = ++starName;
	}
}

bool Com_Filter(const char *filter, const char *name) {
	return Com_Glob(filter, name, true, false);
}

bool Com_FilterExt(const char *filter, const char *name) {
	return Com_Glob(filter, name, false, true);
}

bool Com_FilterPath(const char *filter, const char *name) {
	char f[MAX_GAMEPATH], n[MAX_GAMEPATH];
	int i;
	for (i = 0; filter[i] && i < MAX_GAMEPATH - 1; i++)
		f[i] = (filter[i] == '\\' || filter[i] == ':') ? '/' : filter[i];
	f[i] = '\0';
	for (i = 0; name[i] && i < MAX_GAMEPATH - 1; i++)
		n[i] = (name[i] == '\\' || name[i] == ':') ? '/' : name[i];
	n[i] = '\0';
	return Com_Filter(f, n);
}

// ---- Sorting --------------------------------------------------------------------------------------

void Com_SortList(char **list, int last) {
	// Quicksort with the middle element as pivot; the smaller side recurses, the larger one
	// loops, so the stack stays logarithmic whatever the input.
	int first = 0;
	while (first < last) {
		const char *pivot = list[first + (last - first) / 2];
		int i = first, j = last;
		while (i <= j) {
			while (strcmp(list[i], pivot) < 0)
				i++;
			while (strcmp(list[j], pivot) > 0)
				j--;
			if (i <= j) {
				char *t = list[i];
				list[i] = list[j];
				list[j] = t;
				i++;
				j--;
			}
		}
		if (j - first < last - i) {
			if (first < j)
				Com_SortList(list + first, j - first);
			first = i;
		} else {
			if (i < last)
				Com_SortList(list + i, last - i);
			last = j;
		}
	}
}

void Com_SortFileList(char **list, int count, bool fast) {
	if (fast) {
		if (count > 1)
			Com_SortList(list, count - 1);
		return;
	}
	bool swapped;
	do {
		swapped = false;
		for (int i = 1; i < count; i++) {
			const char *a = list[i - 1], *b = list[i];
			int k = 0;
			while (a[k] && b[k] && a[k] == b[k])
				k++;
			if (a[k] && b[k] && (signed char)a[k] < (signed char)b[k]) {
				list[i - 1] = list[i];
				list[i] = (char *)a;
				swapped = true;
			}
		}
	} while (swapped);
}

// ---- Strings ---------------------------------------------------------------------------------------

char *Com_ReplaceSubString(const char *text, const char *pattern, const char *replacement) {
	const size_t patternLen = strlen(pattern);
	if (!patternLen)
		return CopyString(text);
	const size_t replacementLen = strlen(replacement);
	size_t count = 0;
	for (const char *p = strstr(text, pattern); p; p = strstr(p + patternLen, pattern))
		count++;
	const size_t size = strlen(text) - count * patternLen + count * replacementLen + 1;
	char *out = (char *)Z_Malloc((int)size);
	char *o = out;
	for (const char *p = text;;) {
		const char *hit = strstr(p, pattern);
		if (!hit) {
			memcpy(o, p, strlen(p) + 1);
			break;
		}
		memcpy(o, p, (size_t)(hit - p));
		o += hit - p;
		memcpy(o, replacement, replacementLen);
		o += replacementLen;
		p = hit + patternLen;
	}
	return out;
}

void Info_Print(const char *s) {
	char key[BIG_INFO_STRING], value[BIG_INFO_STRING];
	if (*s == '\\')
		s++;
	while (*s) {
		int n = 0;
		while (*s && *s != '\\') {
			if (n < (int)sizeof(key) - 1)
				key[n++] = *s;
			s++;
		}
		key[n] = '\0';
		if (n < 20) {
			memset(key + n, ' ', (size_t)(20 - n));
			key[20] = '\0';
		}
		Com_Printf("%s ", key);
		if (!*s) {
			Com_Printf("MISSING VALUE\n");
			return;
		}
		s++;
		n = 0;
		while (*s && *s != '\\') {
			if (n < (int)sizeof(value) - 1)
				value[n++] = *s;
			s++;
		}
		value[n] = '\0';
		if (*s)
			s++;
		Com_Printf("%s\n", value);
	}
}

// ---- System services ---------------------------------------------------------------------------------

void Com_RandomBytes(byte *string, int len) {
	if (Sys_RandomBytes(string, len))
		return;
	Com_Printf("^3Com_RandomBytes: Using weak randomization.\n");
	srand((unsigned)time(nullptr));
	for (int i = 0; i < len; i++)
		string[i] = (byte)(rand() % 256);
}

int Com_RealTime(qtime_t *qtime) {
	const time_t t = time(nullptr);
	if (!qtime)
		return (int)(uint32_t)t;
	struct tm local;
	if (!localtime_r(&t, &local)) {
		memset(qtime, 0, sizeof(*qtime));
		return (int)(uint32_t)t;
	}
	qtime->tm_sec = local.tm_sec;
	qtime->tm_min = local.tm_min;
	qtime->tm_hour = local.tm_hour;
	qtime->tm_mday = local.tm_mday;
	qtime->tm_mon = local.tm_mon;
	qtime->tm_year = local.tm_year;
	qtime->tm_wday = local.tm_wday;
	qtime->tm_yday = local.tm_yday;
	qtime->tm_isdst = local.tm_isdst;
	return (int)(uint32_t)t;
}

void Sys_SnapVector(float *v) {
	// rint in the default rounding mode: to nearest, halves to even.
	v[0] = rintf(v[0]);
	v[1] = rintf(v[1]);
	v[2] = rintf(v[2]);
}
