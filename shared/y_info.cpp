// y_info.cpp: reading, setting and removing Info string pairs, and the token tables.
//
// Every function walks the string once, pair by pair; nothing is cached between calls
// apart from the two rotating result buffers and the token tables, so a string may be
// changed freely between calls. Strings come from packets, so every copy is bounded by
// its destination, never by a length taken from the text.
#include <cstring>

#include "shared/y_shared.h"

// True when the run [k, kend) equals key, without regard to the case of A to Z.
static bool Info_KeyMatches(const char *k, const char *kend, const char *key) {
	for (; k < kend; k++, key++) {
		if (*key == '\0' || Y_tolower((unsigned char)*k) != Y_tolower((unsigned char)*key))
			return false;
	}
	return *key == '\0';
}

const char *Info_ValueForKey(const char *s, const char *key) {
	static char value[2][BIG_INFO_STRING];
	static int valueindex = 0;

	if (!s || !key || !*key)
		return "";
	if (*s == '\\')
		s++;
	for (;;) {
		const char *k = s;
		while (*s != '\\') {
			if (*s == '\0')
				return "";  // the string ends inside a key
			s++;
		}
		const char *kend = s++;
		const char *v = s;
		while (*s != '\\' && *s != '\0')
			s++;
		if (Info_KeyMatches(k, kend, key)) {
			size_t len = (size_t)(s - v);
			if (len >= BIG_INFO_STRING)
				Com_Error(ERR_DROP, "Info_ValueForKey: oversize infostring");
			valueindex ^= 1;
			memcpy(value[valueindex], v, len);
			value[valueindex][len] = '\0';
			return value[valueindex];
		}
		if (*s == '\0')
			return "";
		s++;
	}
}

int Info_RemoveKey(char *s, const char *key) {
	if (!s || !key || !*key || strchr(key, '\\'))
		return 0;
	char *p = s;
	for (;;) {
		char *start = p;
		if (*p == '\\')
			p++;
		const char *k = p;
		while (*p != '\\') {
			if (*p == '\0')
				return 0;
			p++;
		}
		const char *kend = p++;
		while (*p != '\\' && *p != '\0')
			p++;
		if (Info_KeyMatches(k, kend, key)) {
			int removed = (int)(p - start);
			memmove(start, p, strlen(p) + 1);
			return removed;
		}
		if (*p == '\0')
			return 0;
	}
}

// Copies the run at s up to the next '\' or the end into out (cut to the bound) and
// returns the end of the run.
static const char *Info_CopyRun(const char *s, char *out) {
	int n = 0;
	while (*s != '\\' && *s != '\0') {
		if (n < BIG_INFO_STRING - 1)
			out[n++] = *s;
		s++;
	}
	out[n] = '\0';
	return s;
}

const char *Info_NextPair(const char *s, char *key, char *value) {
	key[0] = '\0';
	value[0] = '\0';
	if (!s)
		return s;
	if (*s == '\\')
		s++;
	s = Info_CopyRun(s, key);
	if (*s == '\0')
		return s;  // the text ends inside a key (or at the end): no value
	return Info_CopyRun(s + 1, value);
}

bool Info_Validate(const char *s) {
	for (; *s; s++)
		if (*s == '"' || *s == ';')
			return false;
	return true;
}

bool Info_ValidateKeyValue(const char *s) {
	for (; *s; s++)
		if (*s == '"' || *s == ';' || *s == '\\')
			return false;
	return true;
}

// Every pair of the key, not only the first, and a dangling key at the end: a string
// from a client may carry a key twice or end without a value, and a value the engine
// sets (the address in a user info) must be the one that every reader finds. One pass
// that keeps the other pairs, so a string full of one key costs no more than reading it.
static void Info_RemoveAll(char *s, const char *key) {
	char *w = s;
	const char *p = s;
	while (*p) {
		const char *start = p;
		if (*p == '\\')
			p++;
		const char *k = p;
		while (*p != '\\' && *p != '\0')
			p++;
		if (*p == '\0')
			break;  // a key without a value would pair with what is appended next: drop it
		const char *kend = p++;
		while (*p != '\\' && *p != '\0')
			p++;
		if (!Info_KeyMatches(k, kend, key)) {
			memmove(w, start, (size_t)(p - start));
			w += p - start;
		}
	}
	*w = '\0';
}

bool Info_SetValueForKey_s(char *s, int slength, const char *key, const char *value) {
	// strnlen: a string that fills its whole buffer has no terminator to look for.
	if (slength < 1 || strnlen(s, (size_t)slength) >= (size_t)slength) {
		Com_Printf(S_COLOR_YELLOW "WARNING: ^DInfo_SetValueForKey(%s): oversize infostring\n", key ? key : "");
		return false;
	}
	if (!key || !*key || !Info_ValidateKeyValue(key)) {
		Com_Printf(S_COLOR_YELLOW "WARNING: ^DInvalid key name: '%s'\n", key ? key : "");
		return false;
	}
	if (!value) {
		Info_RemoveAll(s, key);
		return true;
	}
	if (!Info_ValidateKeyValue(value)) {
		Com_Printf(S_COLOR_YELLOW "Invalid value name: '%s'\n", value);
		return false;
	}

	Info_RemoveAll(s, key);
	if (!*value)
		return true;

	// Measured instead of formatted into a work buffer first: a pair too long for any
	// buffer is refused whole, never appended cut.
	size_t len = strlen(s);
	size_t keylen = strlen(key);
	size_t valuelen = strlen(value);
	if (len + 2 + keylen + valuelen >= (size_t)slength) {
		Com_Printf(S_COLOR_YELLOW "Info string length exceeded for key '%s'\n", key);
		return false;
	}
	char *p = s + len;
	*p++ = '\\';
	memcpy(p, key, keylen);
	p += keylen;
	*p++ = '\\';
	memcpy(p, value, valuelen + 1);
	return true;
}

// ---- Token tables ----------------------------------------------------------------------------
// A string of under MAX_INFO_STRING characters has at most 341 pairs; the tables have
// room to spare and every store is still checked.
static constexpr int INFO_MAX_TOKENS = MAX_INFO_STRING / 2;
static char info_tokenBuffer[MAX_INFO_STRING + 2];
static const char *info_keys[INFO_MAX_TOKENS];
static const char *info_values[INFO_MAX_TOKENS];
static int info_tokenCount;

// Copies the run at *s into the token buffer at *at; false when it does not fit.
static bool Info_StoreRun(const char **s, int *at, const char **out) {
	const char *p = *s;
	int start = *at;
	while (*p != '\\' && *p != '\0') {
		if (*at >= (int)sizeof(info_tokenBuffer) - 1)
			return false;
		info_tokenBuffer[(*at)++] = *p++;
	}
	if (*at >= (int)sizeof(info_tokenBuffer))
		return false;
	info_tokenBuffer[(*at)++] = '\0';
	*out = info_tokenBuffer + start;
	*s = p;
	return true;
}

void Info_Tokenize(const char *s) {
	info_tokenCount = 0;
	if (!s)
		return;
	// Only the first MAX_INFO_STRING - 1 characters count, as the buffer is sized for.
	size_t n = strnlen(s, MAX_INFO_STRING - 1);
	char text[MAX_INFO_STRING];
	memcpy(text, s, n);
	text[n] = '\0';

	const char *p = text;
	int at = 0;
	while (info_tokenCount < INFO_MAX_TOKENS) {
		while (*p == '\\')
			p++;  // several backslashes where a key starts: no empty keys
		if (*p == '\0')
			break;
		const char *key, *value;
		if (!Info_StoreRun(&p, &at, &key))
			break;
		if (*p == '\\')
			p++;
		if (!Info_StoreRun(&p, &at, &value))
			break;
		info_keys[info_tokenCount] = key;
		info_values[info_tokenCount] = value;
		info_tokenCount++;
	}
}

const char *Info_ValueForKeyToken(const char *key) {
	if (!key)
		return "";
	for (int i = 0; i < info_tokenCount; i++)
		if (!Y_stricmp(info_keys[i], key))
			return info_values[i];
	return "";
}
