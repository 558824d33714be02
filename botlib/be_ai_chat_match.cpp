// be_ai_chat_match.cpp: the text operations of bot chat: white-space clean-up, substring and
// word search, word replacement, the three synonym passes, random strings and the matching
// of a line against the match templates. Strings are changed in place and never grow past
// 255 characters: a replacement that would is not made.
#include <cstring>

#include "botlib/be_ai_chat.h"
#include "botlib/be_interface.h"

// Whatever is not a letter, a digit or one of the listed marks counts as white space, so '!' and
// bytes of 128 and above do too.
static bool IsWhiteSpace(char c) {
	if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
		return false;
	// strchr also finds the terminating zero of its list, so a zero character needs its own test.
	return !c || !strchr("'()+,-./:=?[]_", c);
}

// Works in place, as the write position never overtakes the read position: a space is written only
// after at least one character was skipped. "  hi!! you " becomes "hi you".
void UnifyWhiteSpaces(char *string) {
	char *out = string;
	bool pending = false;
	for (const char *p = string; *p; p++) {
		if (IsWhiteSpace(*p)) {
			// Nothing written yet means a leading gap, which is dropped; a trailing gap is dropped
			// because no kept character follows it.
			pending = out != string;
			continue;
		}
		if (pending)
			*out++ = ' ';
		pending = false;
		*out++ = *p;
	}
	*out = '\0';
}

void BotRemoveTildes(char *message) {
	char *out = message;
	for (const char *p = message; *p; p++)
		if (*p != '~')
			*out++ = *p;
	*out = '\0';
}

// Returns the index of the leftmost occurrence, or -1. An empty str2 is found at index 0.
int StringContains(const char *str1, const char *str2, int casesensitive) {
	if (!str1 || !str2)
		return -1;
	const int len1 = (int)strlen(str1), len2 = (int)strlen(str2);
	// The lengths are signed so that a str2 longer than str1 gives a negative limit and no pass.
	for (int i = 0; i <= len1 - len2; i++) {
		int j = 0;
		if (casesensitive) {
			while (j < len2 && str1[i + j] == str2[j])
				j++;
		} else {
			while (j < len2 && locase[(byte)str1[i + j]] == locase[(byte)str2[j]])
				j++;
		}
		if (j == len2)
			return i;
	}
	return -1;
}

static bool IsWordSeparator(char c) {
	return c == ' ' || c == '!' || c == ',' || c == '.';
}

// str2 at the start of str1, followed by the end or a word separator.
static bool WordAt(const char *str1, const char *str2, int casesensitive) {
	int j = 0;
	for (; str2[j]; j++) {
		if (!str1[j])
			return false;
		if (casesensitive ? str1[j] != str2[j] : locase[(byte)str1[j]] != locase[(byte)str2[j]])
			return false;
	}
	// An apostrophe is no separator, so "you" does not match at the start of "you're". The
	// character before str1 is left to the caller.
	return !str1[j] || IsWordSeparator(str1[j]);
}

const char *StringContainsWord(const char *str1, const char *str2, int casesensitive) {
	if (!str1 || !str2)
		return nullptr;
	const int tries = (int)strlen(str1) - (int)strlen(str2) + 1;
	for (int i = 0; i < tries; i++) {
		if (WordAt(str1, str2, casesensitive))
			return str1;
		if (!*str1)
			return nullptr;
		str1++;
		while (*str1 && !IsWordSeparator(*str1))
			str1++;
		if (!*str1)
			return nullptr;
		str1++;
	}
	return nullptr;
}

// Puts replacement in place of the len characters at pos, unless the string would pass
// 255 characters.
static bool ReplaceAt(char *string, char *pos, int len, const char *replacement) {
	const size_t total = strlen(string), rlen = strlen(replacement);
	if (total - (size_t)len + rlen > MAX_MESSAGE_SIZE - 1)
		return false;
	// The tail moves first, with its terminator, since a longer replacement would overwrite it;
	// the ranges may overlap, hence memmove.
	memmove(pos + rlen, pos + len, strlen(pos + len) + 1);
	memcpy(pos, replacement, rlen);
	return true;
}

void StringReplaceWords(char *string, const char *synonym, const char *replacement) {
	const int slen = (int)strlen(synonym), rlen = (int)strlen(replacement);
	// An empty synonym could match without using up a character, and the search would then find
	// the same spot again without end.
	if (!slen)
		return;
	const char *found = StringContainsWord(string, synonym, false);
	while (found) {
		char *str = string + (found - string);
		// Not inside a word occurrence of the replacement: "you" stays when "u" becomes "you".
		bool inside = false;
		for (const char *r = StringContainsWord(string, replacement, false); r && r <= str && rlen;
		     r = StringContainsWord(r + 1, replacement, false)) {
			// With "launcher" to become "rocket launcher", the text "rocket launcher" has r at 0,
			// rlen 15 and str at 7, so it stays as it is.
			if (str < r + rlen) {
				inside = true;
				break;
			}
		}
		const bool replaced = !inside && ReplaceAt(string, str, slen, replacement);
		// Past what now stands there; never past the end of the string.
		found = StringContainsWord(str + (replaced ? rlen : slen), synonym, false);
	}
}

void BotReplaceSynonyms(char *string, int context) {
	for (bot_synonymlist_t *syn = synonyms; syn; syn = syn->next) {
		if (!(syn->context & (unsigned int)context))
			continue;
		// The first synonym is the replacement, so the walk starts at the second. Later lists work
		// on text that earlier ones have changed.
		for (bot_synonym_t *s = syn->firstsynonym->next; s; s = s->next)
			StringReplaceWords(string, s->string, syn->firstsynonym->string);
	}
}

void BotReplaceWeightedSynonyms(char *string, unsigned int context) {
	for (bot_synonymlist_t *syn = synonyms; syn; syn = syn->next) {
		if (!(syn->context & context))
			continue;
		const float w = BotRandom() * syn->totalweight;
		if (w == 0)
			continue;
		float sum = 0;
		bot_synonym_t *chosen = nullptr;
		for (bot_synonym_t *s = syn->firstsynonym; s; s = s->next) {
			sum += s->weight;
			// With weights 1 and 3 and w at 2.5, the sums are 1 and 4, so the second synonym is
			// chosen.
			if (sum > w) {
				chosen = s;
				break;
			}
		}
		// The sum may never pass w, for instance when w equals the total; the list then changes
		// nothing.
		if (!chosen)
			continue;
		for (bot_synonym_t *s = syn->firstsynonym; s; s = s->next)
			if (s != chosen)
				StringReplaceWords(string, s->string, chosen->string);
	}
}

void BotReplaceReplySynonyms(char *string, unsigned int context) {
	char *p = string;
	for (;;) {
		// Bytes of 128 and above are negative here and count as gaps. If this loop alone stopped
		// on them, the one at the end would not step over them and the walk would never finish.
		while (*p && (signed char)*p <= ' ')
			p++;
		if (!*p)
			return;
		bool done = false;
		for (bot_synonymlist_t *syn = synonyms; syn && !done; syn = syn->next) {
			if (!(syn->context & context))
				continue;
			const char *first = syn->firstsynonym->string;
			for (bot_synonym_t *s = syn->firstsynonym->next; s; s = s->next) {
				// Text that already begins with the first synonym is left alone, which matters
				// when that synonym itself starts with s.
				if (WordAt(p, s->string, false) && !WordAt(p, first, false)) {
					ReplaceAt(string, p, (int)strlen(s->string), first);
					done = true;
					break;
				}
			}
		}
		// Later words of a replacement with several words are visited in turn like any others.
		while ((signed char)*p > ' ')
			p++;
	}
}

// The first list of that name decides. The result points into the list and is not a copy; it is
// null for an unknown name or an empty list.
const char *RandomString(const char *name) {
	for (bot_randomlist_t *list = randomstrings; list; list = list->next) {
		if (strcmp(list->string, name))
			continue;
		int n = BotRandomInt(list->numstrings);
		bot_randomstring_t *rs = list->firstrandomstring;
		while (rs && n-- > 0)
			rs = rs->next;
		return rs ? rs->string : nullptr;
	}
	return nullptr;
}

// Matches the pieces against the match's text; fills the variables' offsets and lengths.
// Positions are kept as integers here: a stored offset of 128 or more reads as unset.
int StringsMatch(bot_matchpiece_t *pieces, bot_match_t *match) {
	const char *text = match->string;
	const char *strptr = text;
	int lastvariable = -1, varstart = 0;
	for (bot_matchpiece_t *mp = pieces; mp; mp = mp->next) {
		// A variable's length stays open until a later string is found. For variable 0, " is ",
		// variable 1 and the text "bob is here", variable 0 gets offset 0 and length 3, variable 1
		// offset 7 and length 4.
		if (mp->type == MT_VARIABLE) {
			varstart = (int)(strptr - text);
			match->variables[mp->variable].offset = (signed char)varstart;
			match->variables[mp->variable].length = 0;
			lastvariable = mp->variable;
			continue;
		}
		const char *newstrptr = nullptr;
		bot_matchstring_t *ms;
		for (ms = mp->firststring; ms; ms = ms->next) {
			// An empty alternative matches without using up text and leaves an open variable open.
			// Alternatives after it are not tried.
			if (!ms->string[0]) {
				newstrptr = strptr;
				break;
			}
			const int index = StringContains(strptr, ms->string, false);
			if (index < 0)
				continue;
			// After a variable the string may lie anywhere ahead, and the text before it becomes
			// the variable's. Without one it must stand exactly at strptr.
			if (lastvariable >= 0) {
				newstrptr = strptr + index;
				match->variables[lastvariable].length = (int)(newstrptr - text) - varstart;
				lastvariable = -1;
				break;
			}
			if (index == 0) {
				newstrptr = strptr;
				break;
			}
		}
		if (!newstrptr)
			return 0;
		// ms is still the alternative that matched, because newstrptr is set only just before a
		// break.
		strptr = newstrptr + strlen(ms->string);
	}
	if (lastvariable >= 0) {
		match->variables[lastvariable].length = (int)strlen(text + varstart);
		return 1;
	}
	// With no variable left to take the rest, the text must be used up completely.
	return *strptr ? 0 : 1;
}

int BotFindMatch(const char *str, bot_match_t *match, int context) {
	if (!match)
		return 0;
	Y_strncpyz(match->string, str ? str : "", MAX_MESSAGE_SIZE);
	int len = (int)strlen(match->string);
	// A trailing newline would count as unmatched text for a template that ends in a string.
	while (len > 0 && match->string[len - 1] == '\n')
		match->string[--len] = '\0';
	// The first template that fits wins, so list order is priority. On failure type and subtype
	// keep their old values.
	for (bot_matchtemplate_t *mt = matchtemplates; mt; mt = mt->next) {
		if (!(mt->context & (unsigned int)context))
			continue;
		// A failed attempt may leave variables filled in, so they are reset for each template.
		for (int i = 0; i < MAX_MATCHVARIABLES; i++) {
			match->variables[i].offset = -1;
			match->variables[i].length = 0;
		}
		if (StringsMatch(mt->first, match)) {
			match->type = mt->type;
			match->subtype = mt->subtype;
			return 1;
		}
	}
	return 0;
}

// The variable's characters, clamped to the match text: the record may come from the game
// module with any offset and length.
static int VariableText(const bot_match_t *match, int variable, const char **start) {
	const int offset = match->variables[variable].offset;
	if (offset < 0)
		return -1;
	// The bounded length keeps the scan inside the buffer even when the text has no terminator.
	const int textlen = (int)strnlen(match->string, MAX_MESSAGE_SIZE - 1);
	if (offset > textlen)
		return -1;
	int length = match->variables[variable].length;
	if (length < 0)
		length = 0;
	// Comparing with the remaining room avoids adding offset and length, which could overflow.
	// With 11 characters, offset 7 and length 50, the result is 4.
	if (length > textlen - offset)
		length = textlen - offset;
	*start = match->string + offset;
	return length;
}

// Returns 1 when the variable is set, even if its text is empty or cut to fit. Otherwise it
// returns 0 and empties buf, which must not be null when size is positive.
int BotMatchVariableText(const bot_match_t *match, int variable, char *buf, int size) {
	if (size <= 0)
		return 0;
	const char *start = nullptr;
	int length = variable >= 0 && variable < MAX_MATCHVARIABLES ? VariableText(match, variable, &start) : -1;
	if (length < 0) {
		buf[0] = '\0';
		return 0;
	}
	if (length > size - 1)
		length = size - 1;
	memcpy(buf, start, (size_t)length);
	buf[length] = '\0';
	return 1;
}

// The result of the copy is dropped, so an unset variable and an empty one both leave an empty
// string.
void BotMatchVariable(bot_match_t *match, int variable, char *buf, int size) {
	if (variable < 0 || variable >= MAX_MATCHVARIABLES) {
		botimport.Print(PRT_FATAL, "BotMatchVariable: variable out of range\n");
		if (buf && size > 0)
			buf[0] = '\0';
		return;
	}
	if (!buf)
		return;
	if (!match) {
		if (size > 0)
			buf[0] = '\0';
		return;
	}
	BotMatchVariableText(match, variable, buf, size);
}
