// l_precomp_define.cpp: the precompiler's defines: the hashed define table of a source,
// #define and #undef, expansion of a use (arguments, # and ##, the four built-ins) into the
// source's pending tokens, and the global defines every later source starts with.
// Expansions that feed each other are stopped: each expanded token remembers how many
// expansions made it, and the tokens grown from one script token are counted.
#include "botlib/l_precomp.h"

#include <cstdio>
#include <ctime>

#include "botlib/be_interface.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"

// Linked through next, newest first, and shared by all sources. Each source gets copies when it is
// created, so later changes to this list do not reach sources already loaded.
static define_t *globaldefines;

// ---- The table --------------------------------------------------------------------------

int PC_NameHash(const char *name) {
	// Each character is weighted by its position, so the order of letters counts. "ab" gives 97 *
	// 119 + 98 * 120 = 23303, then 23303 ^ 22 ^ 0 masked to ten bits is bucket 785, while "ba"
	// lands in 784. The cast to signed char gives the same buckets on platforms where plain char
	// is unsigned.
	unsigned int hash = 0;
	for (int i = 0; name[i]; i++)
		hash += (unsigned int)(int)(signed char)name[i] * (unsigned int)(i + 119);
	const int h = (int)hash;
	// Higher bits are folded into the low ones before masking. The mask works as a range limit
	// only while DEFINEHASHSIZE is a power of two, and it also keeps a negative h inside the
	// table.
	return (h ^ (h >> 10) ^ (h >> 20)) & (DEFINEHASHSIZE - 1);
}

// Goes to the front of its bucket without looking for the same name, so a later define hides an
// earlier one of that name.
void PC_AddDefineToHash(define_t *define, define_t **definehash) {
	const int hash = PC_NameHash(define->name);
	define->hashNext = definehash[hash];
	definehash[hash] = define;
}

define_t *PC_FindHashedDefine(define_t **definehash, const char *name) {
	for (define_t *d = definehash[PC_NameHash(name)]; d; d = d->hashNext)
		if (!strcmp(d->name, name))
			return d;
	return nullptr;
}

// Walks the next links, so it suits the global list; the buckets of a source are linked through
// hashNext.
define_t *PC_FindDefine(define_t *defines, const char *name) {
	for (define_t *d = defines; d; d = d->next)
		if (!strcmp(d->name, name))
			return d;
	return nullptr;
}

// The result is the position in the parameter list, which is also the index into the argument
// array filled by PC_ReadDefineParms; -1 means the name is no parameter.
int PC_FindDefineParm(define_t *define, const char *name) {
	int i = 0;
	for (token_t *p = define->parms; p; p = p->next, i++)
		if (!strcmp(p->text, name))
			return i;
	return -1;
}

static void PC_UnlinkHashedDefine(define_t **definehash, define_t *define) {
	// Walking the address of each link treats the bucket head and later entries alike. The define
	// is matched by address, since two of one name can share a bucket, and its name must still be
	// intact to find the bucket.
	for (define_t **link = &definehash[PC_NameHash(define->name)]; *link; link = &(*link)->hashNext) {
		if (*link == define) {
			*link = define->hashNext;
			define->hashNext = nullptr;
			return;
		}
	}
}

// Does not unlink anything: the define must be off its table or list before this is called.
void PC_FreeDefine(define_t *define) {
	PC_FreeTokenList(define->parms);
	PC_FreeTokenList(define->tokens);
	if (define->name)
		FreeMemory(define->name);
	FreeMemory(define);
}

static define_t *PC_AllocDefine(const char *name) {
	// Cleared memory leaves flags, builtin and both token lists at zero, which means an ordinary,
	// unlocked define with no parameters and an empty body.
	define_t *define = (define_t *)GetClearedMemory(sizeof(define_t));
	// The name is only allocated when the record exists, so the one test of copy covers both
	// failures.
	char *copy = define ? (char *)GetMemory((unsigned)strlen(name) + 1) : nullptr;
	if (!copy)
		Com_Error(ERR_FATAL, "out of token space");
	strcpy(copy, name);
	define->name = copy;
	return define;
}

static token_t *PC_CopyTokenList(const token_t *list) {
	token_t *first = nullptr, *last = nullptr;
	for (const token_t *t = list; t; t = t->next) {
		token_t *copy = PC_CopyToken(const_cast<token_t *>(t));
		if (last)
			last->next = copy;
		else
			first = copy;
		// Appending at the end keeps the order, and PC_CopyToken has already cleared the link of
		// the new last token.
		last = copy;
	}
	return first;
}

define_t *PC_CopyDefine(source_t *source, define_t *define) {
	// Both links, next and hashNext, stay null in the copy, so it can enter a table without
	// dragging the original's neighbours along.
	define_t *newdefine = PC_AllocDefine(define->name);
	newdefine->flags = define->flags;
	newdefine->builtin = define->builtin;
	newdefine->numParms = define->numParms;
	newdefine->tokens = PC_CopyTokenList(define->tokens);
	newdefine->parms = PC_CopyTokenList(define->parms);
	return newdefine;
}

// Tells "NAME(" from "NAME (": only the first opens a parameter list in #define.
int PC_WhiteSpaceBeforeToken(token_t *token) {
	return token->whiteSpaceEnd > token->whiteSpaceStart;
}

// The pointers refer to script text that may be freed while a define lives on. linesCrossed must
// be 0 too, or a body token would look to PC_ReadLine like the start of a new line.
void PC_ClearTokenWhiteSpace(token_t *token) {
	token->whiteSpaceStart = nullptr;
	token->whiteSpaceEnd = nullptr;
	token->linesCrossed = 0;
}

// ---- #define and #undef -----------------------------------------------------------------

int PC_Directive_undef(source_t *source) {
	if (source->skip > 0)
		return 1;
	token_t token;
	if (!PC_ReadLine(source, &token)) {
		SourceError(source, "undef without name");
		return 0;
	}
	if (token.type != TOKEN_NAME) {
		PC_UnreadSourceToken(source, &token);
		SourceError(source, "expected name, found %s", token.text);
		return 0;
	}
	// An unknown name is no error, and a locked define only brings a warning here, whereas #define
	// treats a locked name as an error.
	define_t *define = PC_FindHashedDefine(source->defineHash, token.text);
	if (!define)
		return 1;
	if (define->flags & DEFINE_LOCKED) {
		SourceWarning(source, "can't undef %s", token.text);
		return 1;
	}
	// Taken out of the table first, as freeing it destroys the name its bucket is found by.
	PC_UnlinkHashedDefine(source->defineHash, define);
	PC_FreeDefine(define);
	return 1;
}

// With *last null the list is empty and t becomes its first token; both pointers belong to the
// caller and must start as null.
static void PC_AppendToken(token_t **first, token_t **last, token_t *t) {
	t->next = nullptr;
	if (*last)
		(*last)->next = t;
	else
		*first = t;
	*last = t;
}

// Reads name, optional parameters and body from the current line, with the name and body taken
// raw. Names in the body are therefore looked up when the define is used, not when it is written.
int PC_Directive_define(source_t *source) {
	if (source->skip > 0)
		return 1;
	token_t token;
	if (!PC_ReadLine(source, &token)) {
		SourceError(source, "#define without name");
		return 0;
	}
	if (token.type != TOKEN_NAME) {
		PC_UnreadSourceToken(source, &token);
		SourceError(source, "expected name after #define, found %s", token.text);
		return 0;
	}
	define_t *define = PC_FindHashedDefine(source->defineHash, token.text);
	if (define) {
		if (define->flags & DEFINE_LOCKED) {
			SourceError(source, "can't redefine %s", token.text);
			return 0;
		}
		// A redefinition replaces the old define completely, after a warning.
		SourceWarning(source, "redefinition of %s", token.text);
		PC_UnlinkHashedDefine(source->defineHash, define);
		PC_FreeDefine(define);
	}
	define = PC_AllocDefine(token.text);
	// Entered before the rest of the line is read, so the table owns it from here on: the error
	// returns below need not free it, and what was built so far goes with the source.
	// PC_DefineFromString has to allow for such a half-built define.
	PC_AddDefineToHash(define, source->defineHash);

	// Nothing after the name makes a define that expands to no tokens.
	if (!PC_ReadLine(source, &token))
		return 1;
	if (!PC_WhiteSpaceBeforeToken(&token) && !strcmp(token.text, "(")) {
		token_t *lastparm = nullptr;
		// The one finished read of a #define: a first parameter that is itself a define
		// arrives expanded.
		token_t next;
		source->readingDefineParms++;
		const int got = PC_ReadToken(source, &next);
		source->readingDefineParms--;
		// Fetched and cleared at once, so one refusal does not affect the next #define.
		const int refused = source->refusedDirective;
		source->refusedDirective = 0;
		if (refused)
			return 0;
		// A ")" right away means an empty list, and numParms stays 0. Any other token is put back
		// so the loop below can read it as the first parameter.
		if (got && strcmp(next.text, ")"))
			PC_UnreadSourceToken(source, &next);
		if (!got || strcmp(next.text, ")")) {
			for (;;) {
				if (!PC_ReadLine(source, &token)) {
					SourceError(source, "expected define parameter");
					return 0;
				}
				if (token.type != TOKEN_NAME) {
					SourceError(source, "invalid define parameter");
					return 0;
				}
				// Parameters are found by name, so a second one of the same name could never be
				// reached.
				if (PC_FindDefineParm(define, token.text) >= 0) {
					SourceError(source, "two the same define parameters");
					return 0;
				}
				token_t *t = PC_CopyToken(&token);
				PC_ClearTokenWhiteSpace(t);
				PC_AppendToken(&define->parms, &lastparm, t);
				// Counted along with the list: for "(a, b)" numParms ends at 2, with a at index 0
				// and b at index 1.
				define->numParms++;
				if (!PC_ReadLine(source, &token)) {
					SourceError(source, "define parameters not terminated");
					return 0;
				}
				if (!strcmp(token.text, ")"))
					break;
				if (strcmp(token.text, ",")) {
					SourceError(source, "define not terminated");
					return 0;
				}
			}
		}
		if (!PC_ReadLine(source, &token))
			return 1;
	}
	token_t *last = nullptr;
	// The body's first token is already in hand, hence the test at the end.
	do {
		if (token.type == TOKEN_NAME && !strcmp(token.text, define->name)) {
			SourceError(source, "recursive define (removed recursion)");
			// In a do loop this goes to the condition, which reads the next token. Only the
			// define's own name is left out: "A A + 1" gets the body "+ 1".
			continue;
		}
		token_t *t = PC_CopyToken(&token);
		PC_ClearTokenWhiteSpace(t);
		// A token kept in a body has no nesting of its own; the depth is set when the define is
		// used.
		t->expansionDepth = 0;
		PC_AppendToken(&define->tokens, &last, t);
	} while (PC_ReadLine(source, &token));
	if (define->tokens) {
		// The ## operator needs a token on either side, so it may not begin or end the body.
		if (!strcmp(define->tokens->text, "##") || !strcmp(last->text, "##")) {
			SourceError(source, "define with misplaced ##");
			return 0;
		}
	}
	return 1;
}

// ---- Expansion --------------------------------------------------------------------------

static void PC_FreeParms(token_t **parms, int count) {
	for (int i = 0; i < count; i++) {
		PC_FreeTokenList(parms[i]);
		// Cleared after freeing, so a list cannot be freed twice through the same array.
		parms[i] = nullptr;
	}
}

// Reads the arguments of a use as raw tokens across line ends. On failure the argument
// lists read so far are freed.
static int PC_ReadDefineParms(source_t *source, define_t *define, token_t **parms, int maxparms) {
	token_t token;
	if (!PC_ReadSourceToken(source, &token)) {
		SourceError(source, "define %s missing parms", define->name);
		return 0;
	}
	// Checked before the array is cleared below, because parms has room for maxparms entries only.
	if (define->numParms > maxparms) {
		SourceError(source, "define with more than %d parameters", maxparms);
		return 0;
	}
	for (int i = 0; i < define->numParms; i++)
		parms[i] = nullptr;
	if (strcmp(token.text, "(")) {
		PC_UnreadSourceToken(source, &token);
		SourceError(source, "define %s missing parms", define->name);
		return 0;
	}
	int numparms = 0;
	// Open parentheses, counting the one just read. A comma separates arguments only at depth 1,
	// so F((a,b),c) has two arguments, "(a,b)" and "c".
	int depth = 1;
	for (bool done = false; !done;) {
		if (numparms >= maxparms) {
			SourceError(source, "define %s with too many parms", define->name);
			PC_FreeParms(parms, define->numParms);
			return 0;
		}
		// Reached after a comma behind the last parameter: F(a,b) with a single parameter has
		// numparms 1 when it comes back here. Though worded as a warning, the expansion fails.
		if (numparms >= define->numParms) {
			SourceWarning(source, "define %s has too many parms", define->name);
			PC_FreeParms(parms, define->numParms);
			return 0;
		}
		token_t *last = nullptr;
		bool first = true;
		for (;;) {
			if (!PC_ReadSourceToken(source, &token)) {
				SourceError(source, "define %s incomplete", define->name);
				PC_FreeParms(parms, define->numParms);
				return 0;
			}
			if (!strcmp(token.text, ",") && depth == 1) {
				// An empty argument is reported but accepted; its list stays null and expands to
				// nothing.
				if (first)
					SourceWarning(source, "too many comma's");
				break;
			}
			if (!strcmp(token.text, "(")) {
				depth++;
			} else if (!strcmp(token.text, ")")) {
				if (--depth <= 0) {
					// Arguments that are missing stay null, and the expansion still goes ahead
					// after this warning.
					if (!parms[define->numParms - 1])
						SourceWarning(source, "too few define parms");
					done = true;
					break;
				}
			}
			first = false;
			// Stored unexpanded. Names among the arguments are expanded later, when the finished
			// expansion is read back from the pending tokens.
			PC_AppendToken(&parms[numparms], &last, PC_CopyToken(&token));
		}
		numparms++;
	}
	return 1;
}

// A string token of the argument's texts joined without spaces.
static int PC_StringizeTokens(token_t *tokens, token_t *token) {
	memset(token, 0, sizeof(token_t));
	token->type = TOKEN_STRING;
	int len = 0;
	token->text[len++] = '"';
	for (token_t *t = tokens; t; t = t->next) {
		const int add = (int)strlen(t->text);
		// Keeps two bytes free for the closing quote and the null.
		if (len + add > MAX_TOKEN - 2)
			return 0;
		memcpy(token->text + len, t->text, add);
		len += add;
	}
	token->text[len++] = '"';
	token->text[len] = 0;
	return 1;
}

// Appends t2's text to t1 and leaves freeing t2 to the caller. A name takes a name or number, so
// item ## 2 gives item2, still a name, and two strings become one; other pairs are refused.
static int PC_MergeTokens(token_t *t1, token_t *t2) {
	if (t1->type == TOKEN_NAME && (t2->type == TOKEN_NAME || t2->type == TOKEN_NUMBER)) {
		const size_t l1 = strlen(t1->text), l2 = strlen(t2->text);
		if (l1 + l2 >= MAX_TOKEN)
			return 0;
		memcpy(t1->text + l1, t2->text, l2 + 1);
		return 1;
	}
	if (t1->type == TOKEN_STRING && t2->type == TOKEN_STRING) {
		const size_t l1 = strlen(t1->text), l2 = strlen(t2->text);
		// Empty texts must be caught first, since subtracting 1 from an unsigned length of 0 would
		// wrap around.
		if (!l1 || !l2 || l1 - 1 + l2 - 1 > MAX_TOKEN - 1)
			return 0;
		memcpy(t1->text + l1 - 1, t2->text + 1, l2);
		t1->subtype = (int)(l1 + l2 - 2);
		return 1;
	}
	return 0;
}

static const char *const monthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

static int PC_ExpandBuiltinDefine(source_t *source, token_t *deftoken, define_t *define, token_t **firsttoken,
                                  token_t **lasttoken) {
	// Starting from a copy of the use keeps its line, white space and linesCrossed; the cases
	// below replace only text, type and values.
	token_t *token = PC_CopyToken(deftoken);
	time_t t = time(nullptr);
	struct tm tm;
	// If the local time cannot be had, the zeroed record still formats, giving 00:00:00 and day 0
	// of January 1900.
	if (!localtime_r(&t, &tm))
		memset(&tm, 0, sizeof(tm));
	switch (define->builtin) {
	case BUILTIN_LINE:
		snprintf(token->text, sizeof(token->text), "%d", deftoken->line);
		token->intValue = (unsigned int)deftoken->line;
		token->floatValue = (float)deftoken->line;
		token->type = TOKEN_NUMBER;
		token->subtype = NUMBER_DECIMAL | NUMBER_INTEGER;
		break;
	case BUILTIN_FILE:
		// The script being read at the moment of expansion, so within an include it is the
		// included file. The text is a name token without quotes and hence is not joined with
		// neighbouring strings.
		Y_strncpyz(token->text, source->scriptStack->fileName, sizeof(token->text));
		token->type = TOKEN_NAME;
		token->subtype = (int)strlen(token->text);
		break;
	case BUILTIN_DATE:
		// As the runtime's time text has it: month, blank, day padded to two, blank, year.
		snprintf(token->text, sizeof(token->text), "\"%s %2d %04d\"", monthNames[tm.tm_mon % 12], tm.tm_mday,
		         (tm.tm_year + 1900) % 10000);
		token->type = TOKEN_STRING;
		token->subtype = (int)strlen(token->text);
		break;
	case BUILTIN_TIME:
		snprintf(token->text, sizeof(token->text), "\"%02d:%02d:%02d\"", tm.tm_hour, tm.tm_min, tm.tm_sec);
		token->type = TOKEN_STRING;
		token->subtype = (int)strlen(token->text);
		break;
	default:
		PC_FreeToken(token);
		*firsttoken = nullptr;
		*lasttoken = nullptr;
		return 0;
	}
	*firsttoken = token;
	*lasttoken = token;
	return 1;
}

// Builds the expansion as a separate list in two passes: first arguments and # are put in, then ##
// pairs are merged. On failure the list and arguments are freed and both results stay null.
static int PC_ExpandDefine(source_t *source, token_t *deftoken, define_t *define, token_t **firsttoken,
                           token_t **lasttoken) {
	*firsttoken = nullptr;
	*lasttoken = nullptr;
	if (define->builtin)
		return PC_ExpandBuiltinDefine(source, deftoken, define, firsttoken, lasttoken);
	// Left unset when the define has no parameters; that is harmless because PC_FindDefineParm
	// then finds none and PC_FreeParms is given a count of 0.
	token_t *parms[MAX_DEFINEPARMS];
	if (define->numParms) {
		if (!PC_ReadDefineParms(source, define, parms, MAX_DEFINEPARMS))
			return 0;
	}
	token_t *first = nullptr, *last = nullptr;
	for (token_t *dt = define->tokens; dt; dt = dt->next) {
		int parmnum = dt->type == TOKEN_NAME ? PC_FindDefineParm(define, dt->text) : -1;
		if (parmnum >= 0) {
			// Copied at each use, as a parameter may occur several times in the body and the
			// argument lists are freed at the end.
			for (token_t *pt = parms[parmnum]; pt; pt = pt->next)
				PC_AppendToken(&first, &last, PC_CopyToken(pt));
			continue;
		}
		if (!strcmp(dt->text, "#")) {
			parmnum = dt->next && dt->next->type == TOKEN_NAME ? PC_FindDefineParm(define, dt->next->text) : -1;
			if (parmnum < 0) {
				// The lone # is left out of the result, and the body token after it is treated in
				// the normal way.
				SourceWarning(source, "stringizing operator without define parameter");
				continue;
			}
			// Steps onto the parameter name, so that the operator and its operand are consumed
			// together.
			dt = dt->next;
			token_t token;
			if (!PC_StringizeTokens(parms[parmnum], &token)) {
				SourceError(source, "can't stringize tokens");
				PC_FreeTokenList(first);
				PC_FreeParms(parms, define->numParms);
				return 0;
			}
			PC_AppendToken(&first, &last, PC_CopyToken(&token));
			continue;
		}
		PC_AppendToken(&first, &last, PC_CopyToken(dt));
	}
	// Merging: a token followed by "##" and another grows by that one and is tried again.
	for (token_t *t = first; t;) {
		// For a ## b ## c the token a first becomes ab and, as t does not move on after a merge,
		// then abc.
		token_t *op = t->next;
		if (op && !strcmp(op->text, "##") && op->next) {
			token_t *t2 = op->next;
			if (!PC_MergeTokens(t, t2)) {
				SourceError(source, "can't merge %s with %s", t->text, t2->text);
				PC_FreeTokenList(first);
				PC_FreeParms(parms, define->numParms);
				return 0;
			}
			t->next = t2->next;
			// The caller hangs the remaining pending tokens on last, so it must not point at the
			// token about to be freed.
			if (last == t2)
				last = t;
			PC_FreeToken(op);
			PC_FreeToken(t2);
			continue;
		}
		t = t->next;
	}
	PC_FreeParms(parms, define->numParms);
	*firsttoken = first;
	*lasttoken = last;
	return 1;
}

// Two limits stop defines that feed each other. Tokens get a depth one above the name they
// replace, so with A defined as B and B as A the depth climbs by one each time until 65 is
// refused.
int PC_ExpandDefineIntoSource(source_t *source, token_t *deftoken, define_t *define) {
	const int depth = deftoken->expansionDepth + 1;
	if (depth > MAX_DEFINE_EXPANSION_DEPTH) {
		SourceError(source, "define %s nested too deeply", define->name);
		return 0;
	}
	token_t *first, *last;
	if (!PC_ExpandDefine(source, deftoken, define, &first, &last))
		return 0;
	int count = 0;
	for (token_t *t = first; t; t = t->next) {
		t->expansionDepth = depth;
		count++;
	}
	// The depth limit alone would not do: a define that doubles at each level could make 2 to the
	// power of 64 tokens within 64 levels. This total runs until a token is next read from script
	// text.
	source->expandedTokens += count;
	if (source->expandedTokens > MAX_DEFINE_EXPANSION_TOKENS) {
		SourceError(source, "define %s expands into too many tokens", define->name);
		PC_FreeTokenList(first);
		return 0;
	}
	if (first) {
		// The expansion goes in front of the other pending tokens, so it is read exactly where the
		// name stood.
		last->next = source->tokens;
		source->tokens = first;
	}
	return 1;
}

// ---- Defines from text and global defines -----------------------------------------------

define_t *PC_DefineFromString(const char *string) {
	script_t *script = LoadScriptMemory(string, (int)strlen(string), "*extern");
	if (!script)
		return nullptr;
	source_t *src = (source_t *)GetClearedMemory(sizeof(source_t));
	define_t **hash = src ? (define_t **)GetClearedMemory(DEFINEHASHSIZE * sizeof(define_t *)) : nullptr;
	if (!hash) {
		if (src)
			FreeMemory(src);
		FreeScript(script);
		return nullptr;
	}
	Y_strncpyz(src->fileName, "*extern", sizeof(src->fileName));
	src->scriptStack = script;
	src->defineHash = hash;
	const int res = PC_Directive_define(src);
	define_t *define = nullptr;
	for (int i = 0; i < DEFINEHASHSIZE && !define; i++)
		define = hash[i];
	if (define)
		PC_UnlinkHashedDefine(hash, define);
	// Whatever else the text left (pending tokens, other defines, scripts) goes with it.
	FreeSource(src);
	// A failed #define may have left a half-built define in the table, which is dropped here so
	// the caller gets null.
	if (!res && define) {
		PC_FreeDefine(define);
		define = nullptr;
	}
	return define;
}

// An existing define of the same name is hidden rather than replaced, and no warning is given.
int PC_AddDefine(source_t *source, const char *string) {
	define_t *define = PC_DefineFromString(string);
	if (!define)
		return 0;
	PC_AddDefineToHash(define, source->defineHash);
	return 1;
}

int PC_AddGlobalDefine(char *string) {
	define_t *define = PC_DefineFromString(string);
	if (!define)
		return 0;
	define->next = globaldefines;
	globaldefines = define;
	return 1;
}

// Removes one define per call, the most recently added of that name, and returns 0 when there is
// none.
int PC_RemoveGlobalDefine(const char *name) {
	for (define_t **link = &globaldefines; *link; link = &(*link)->next) {
		if (!strcmp((*link)->name, name)) {
			define_t *define = *link;
			*link = define->next;
			PC_FreeDefine(define);
			return 1;
		}
	}
	return 0;
}

void PC_RemoveAllGlobalDefines(void) {
	while (globaldefines) {
		define_t *define = globaldefines;
		globaldefines = define->next;
		PC_FreeDefine(define);
	}
}

void PC_AddGlobalDefinesToSource(source_t *source) {
	// Copies are needed because a source frees its defines, and its #undef must not touch the
	// global ones.
	for (define_t *d = globaldefines; d; d = d->next)
		PC_AddDefineToHash(PC_CopyDefine(source, d), source->defineHash);
}

void PC_AddBuiltinDefines(source_t *source) {
	static const struct {
		const char *name;
		int builtin;
	} builtins[] = {
		{"__LINE__", BUILTIN_LINE},
		{"__FILE__", BUILTIN_FILE},
		{"__DATE__", BUILTIN_DATE},
		{"__TIME__", BUILTIN_TIME},
	};
	for (const auto &b : builtins) {
		// The name is copied to the zone even though it is a literal here, as PC_FreeDefine frees
		// every define's name.
		define_t *define = PC_AllocDefine(b.name);
		// Locked, so scripts can neither redefine nor remove the built-ins.
		define->flags = DEFINE_LOCKED;
		define->builtin = b.builtin;
		PC_AddDefineToHash(define, source->defineHash);
	}
}

void PC_PrintDefineHashTable(define_t **definehash) {
	for (int i = 0; i < DEFINEHASHSIZE; i++) {
		// Empty buckets are listed too, so the log shows how evenly the names are spread.
		Log_Write("%4d:", i);
		for (define_t *d = definehash[i]; d; d = d->hashNext)
			Log_Write(" %s", d->name);
		Log_Write("\n");
	}
}
