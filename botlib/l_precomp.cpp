// l_precomp.cpp: precompiler sources, token reading and the directives other than #define
// and #undef. A source keeps a stack of scripts (the current include first), a list of
// pending tokens read before any script text (expansions and pushed-back tokens) and a
// stack of open conditional regions. Every pending token is a zone block of its own.
#include "botlib/l_precomp.h"

#include <cmath>
#include <cstdio>

#include "botlib/be_interface.h"
#include "botlib/l_memory.h"

// ---- Messages ---------------------------------------------------------------------------

static void SourceMessage(source_t *source, int type, const char *fmt, va_list ap) {
	// The message is formatted here in full before it goes to Print as a plain %s argument; text
	// beyond 1023 characters is cut.
	char text[1024];
	vsnprintf(text, sizeof(text), fmt, ap);
	const script_t *script = source->scriptStack;
	botimport.Print(type, "file %s, line %d: %s\n", script ? script->fileName : source->fileName,
	                script ? script->line : 0, text);
}

// Only reports: the stream is left as it is, and a caller that wants reading to end returns 0
// itself.
void SourceError(source_t *source, const char *fmt, ...) {
	va_list ap;
	va_start(ap, fmt);
	SourceMessage(source, PRT_ERROR, fmt, ap);
	va_end(ap);
}

void SourceWarning(source_t *source, const char *fmt, ...) {
	va_list ap;
	va_start(ap, fmt);
	SourceMessage(source, PRT_WARNING, fmt, ap);
	va_end(ap);
}

// ---- Tokens -----------------------------------------------------------------------------

void PC_InitTokenHeap(void) {
}

// The copy is detached from the list its original was in, so it can be linked elsewhere at once.
// The code after the null test relies on Com_Error not returning for a fatal error.
token_t *PC_CopyToken(token_t *token) {
	token_t *t = (token_t *)GetMemory(sizeof(token_t));
	if (!t)
		Com_Error(ERR_FATAL, "out of token space");
	memcpy(t, token, sizeof(token_t));
	t->next = nullptr;
	return t;
}

void PC_FreeToken(token_t *token) {
	FreeMemory(token);
}

void PC_FreeTokenList(token_t *list) {
	while (list) {
		// The link is read before the block that holds it is freed.
		token_t *next = list->next;
		PC_FreeToken(list);
		list = next;
	}
}

// ---- Scripts and conditional regions ----------------------------------------------------

static void PC_PushScript(source_t *source, script_t *script) {
	script->next = source->scriptStack;
	source->scriptStack = script;
}

// Regions are pushed even inside dropped text, so that each inner #endif closes its own region and
// not the outer one.
static void PC_PushIndent(source_t *source, int kind, int skip) {
	condentry_t *entry = (condentry_t *)GetMemory(sizeof(condentry_t));
	if (!entry)
		Com_Error(ERR_FATAL, "out of token space");
	entry->kind = kind;
	// Stored as 0 or 1 because source->skip is a count of dropped regions. An #if 0 inside an #if
	// 1 takes the count from 0 to 1, and closing it subtracts the same 1 again.
	entry->skip = skip != 0;
	entry->script = source->scriptStack;
	entry->next = source->conditions;
	source->conditions = entry;
	source->skip += entry->skip;
}

// Closes the innermost region when it belongs to the current script; *kind 0 otherwise.
static void PC_PopIndent(source_t *source, int *kind, int *skip) {
	*kind = 0;
	*skip = 0;
	condentry_t *entry = source->conditions;
	// A region opened by another script stays put, so an included file cannot close or flip a
	// region of the file that includes it. Kind 0 can stand for "no region" because the COND_
	// values start at 1.
	if (!entry || entry->script != source->scriptStack)
		return;
	*kind = entry->kind;
	*skip = entry->skip;
	source->conditions = entry->next;
	source->skip -= entry->skip;
	FreeMemory(entry);
}

// Drops the regions a script left open, reporting each one when asked.
static void PC_CloseScriptRegions(source_t *source, script_t *script, bool warn) {
	// The regions of the current script are the innermost ones, so it is enough to take entries
	// from the front until one belongs to another script.
	while (source->conditions && source->conditions->script == script) {
		if (warn)
			SourceWarning(source, "missing #endif");
		condentry_t *entry = source->conditions;
		source->conditions = entry->next;
		source->skip -= entry->skip;
		FreeMemory(entry);
	}
}

// ---- Raw tokens -------------------------------------------------------------------------

int PC_ReadSourceToken(source_t *source, token_t *token) {
	// Pending tokens come first. Without any, each turn either takes a token from the current
	// script or finishes that script and goes on with the one that included it, so the end of an
	// include is invisible to the caller.
	while (!source->tokens) {
		script_t *script = source->scriptStack;
		if (PS_ReadToken(script, token)) {
			// A token from script text starts a new count for the expansion limit that
			// PC_ExpandDefineIntoSource checks.
			source->expandedTokens = 0;
			return 1;
		}
		// At the end of its text a script's open regions are reported and closed; an
		// included script abandoned after an error takes its regions with it, since they
		// could never be closed.
		const bool atEnd = EndOfScript(script) != 0;
		if (atEnd)
			PC_CloseScriptRegions(source, script, true);
		// The outermost script stays on the stack, so messages still have a file and line, and a
		// further read can fail again in the same way.
		if (!script->next)
			return 0;
		if (!atEnd)
			PC_CloseScriptRegions(source, script, false);
		// Unlinked and freed only after its regions are closed: they are recognised by the
		// script's address, and the "missing #endif" message takes its file and line from the top
		// of the stack.
		source->scriptStack = script->next;
		FreeScript(script);
	}
	// The caller gets a copy in its own record, and the pending block is released here.
	token_t *t = source->tokens;
	memcpy(token, t, sizeof(token_t));
	token->next = nullptr;
	source->tokens = t->next;
	PC_FreeToken(t);
	return 1;
}

// Pending tokens are last in, first out: to put back two tokens, the later one must be pushed
// first. A copy is stored, so the caller keeps its own record.
void PC_UnreadSourceToken(source_t *source, token_t *token) {
	token_t *t = PC_CopyToken(token);
	t->next = source->tokens;
	source->tokens = t;
}

static bool PC_IsPunctuation(const token_t *token, const char *text) {
	return token->type == TOKEN_PUNCTUATION && !strcmp(token->text, text);
}

// Reads a raw token of the current line. A token that starts a new line is pushed back and 0 is
// returned, yet *token still holds that token's contents. A backslash is swallowed and lets the
// next token lie one line further: for "a \" followed by "b" on the next line, b has linesCrossed
// 1, which is not above crossline 1, so it is returned.
int PC_ReadLine(source_t *source, token_t *token) {
	int crossline = 0;
	for (;;) {
		if (!PC_ReadSourceToken(source, token))
			return 0;
		if (token->linesCrossed > crossline) {
			PC_UnreadSourceToken(source, token);
			return 0;
		}
		if (!PC_IsPunctuation(token, "\\"))
			return 1;
		// The allowance is local to this call; the next call starts again at 0.
		crossline = 1;
	}
}

// ---- Paths ------------------------------------------------------------------------------

// Runs of separators shrink to one; every separator becomes a backslash.
static void PC_ConvertPath(char *path) {
	// Converted in place, which works because the output never gets ahead of the input. For
	// example, maps//a/b becomes maps\a\b.
	char *out = path;
	for (const char *in = path; *in;) {
		if (*in == '/' || *in == '\\') {
			*out++ = '\\';
			while (*in == '/' || *in == '\\')
				in++;
		} else {
			*out++ = *in++;
		}
	}
	*out = 0;
}

// ---- Directives -------------------------------------------------------------------------

static int PC_Directive_include(source_t *source) {
	// Nothing needs reading here in a dropped region: the file name tokens that follow are
	// discarded by PC_ReadUnjoinedToken.
	if (source->skip > 0)
		return 1;
	token_t token;
	char path[MAX_SCRIPT_PATH];
	// Read raw, so a file name token is not replaced by a define.
	if (!PC_ReadSourceToken(source, &token)) {
		SourceError(source, "#include without file name");
		return 0;
	}
	// The token belongs to the next line and goes back, so the failed #include does not swallow
	// it.
	if (token.linesCrossed > 0) {
		PC_UnreadSourceToken(source, &token);
		SourceError(source, "#include without file name");
		return 0;
	}
	script_t *script = nullptr;
	bool tooLong = false;
	if (token.type == TOKEN_STRING) {
		StripDoubleQuotes(token.text);
		PC_ConvertPath(token.text);
		Y_strncpyz(path, "", sizeof(path));
		// Strictly less, to leave room for the terminating null.
		if (strlen(token.text) < sizeof(path)) {
			Y_strncpyz(path, token.text, sizeof(path));
			script = PS_LoadScriptFile(path, &tooLong);
		} else {
			tooLong = true;
		}
		// The second attempt puts the include path in front, and only runs if the name as written
		// gave no file and was not too long. snprintf returns the length it needed, so a result of
		// sizeof(path) or more means the text was cut. After this path holds the last name tried,
		// which the "not found" message prints.
		if (!script && !tooLong && source->includePath[0]) {
			if (snprintf(path, sizeof(path), "%s%s", source->includePath, token.text) >= (int)sizeof(path))
				tooLong = true;
			else
				script = PS_LoadScriptFile(path, &tooLong);
		}
		if (tooLong) {
			SourceError(source, "#include file name too long: %.*s...", MAX_SCRIPT_PATH, token.text);
			return 0;
		}
	} else if (token.type == TOKEN_PUNCTUATION && token.text[0] == '<') {
		char name[MAX_TOKEN];
		// The name starts with the include path, and prefix remembers its length, so that an empty
		// < > can be told by len not having grown.
		const int prefix = snprintf(name, sizeof(name), "%s", source->includePath);
		int len = prefix;
		bool closed = false;
		while (PC_ReadSourceToken(source, &token)) {
			if (token.linesCrossed > 0) {
				PC_UnreadSourceToken(source, &token);
				break;
			}
			if (token.type == TOKEN_PUNCTUATION && token.text[0] == '>') {
				closed = true;
				break;
			}
			const int add = (int)strlen(token.text);
			// The limit is the size of path, where the finished name is copied, with one byte kept
			// for the null.
			if (len + add >= (int)sizeof(path)) {
				SourceError(source, "#include file name too long: %s%s...", name, token.text);
				return 0;
			}
			// The pieces between < and > are joined without the white space that stood between
			// them; add + 1 brings the null along, so name can be printed at any moment.
			memcpy(name + len, token.text, add + 1);
			len += add;
		}
		// A missing > is only a warning: the name gathered up to the line end is still used.
		if (!closed)
			SourceWarning(source, "#include missing trailing >");
		if (len == prefix) {
			SourceError(source, "#include without file name between < >");
			return 0;
		}
		PC_ConvertPath(name);
		Y_strncpyz(path, name, sizeof(path));
		script = PS_LoadScriptFile(path, &tooLong);
		if (tooLong) {
			SourceError(source, "#include file name too long: %s", path);
			return 0;
		}
	} else {
		SourceError(source, "#include without file name");
		return 0;
	}
	if (!script) {
		SourceError(source, "file %s not found", path);
		return 0;
	}
	// A file already being read would include itself without end. The newly loaded script is freed
	// and 1 returned, so reading goes on past this #include, whereas the other errors here return
	// 0 and end the read.
	for (script_t *s = source->scriptStack; s; s = s->next) {
		if (!Y_stricmp(s->fileName, script->fileName)) {
			SourceError(source, "%s recursively included", script->fileName);
			FreeScript(script);
			return 1;
		}
	}
	// From here the included text is read first; the rest of the including script follows when it
	// is used up.
	PC_PushScript(source, script);
	return 1;
}

static int PC_Directive_if_def(source_t *source, int kind) {
	token_t token;
	const char *name = kind == COND_IFDEF ? "#ifdef" : "#ifndef";
	if (!PC_ReadLine(source, &token)) {
		SourceError(source, "%s without name", name);
		return 0;
	}
	// A raw read is needed here: expansion would replace the very name whose definition is being
	// tested.
	if (token.type != TOKEN_NAME) {
		PC_UnreadSourceToken(source, &token);
		SourceError(source, "expected name after %s, found %s", name, token.text);
		return 0;
	}
	const bool defined = PC_FindHashedDefine(source->defineHash, token.text) != nullptr;
	// #ifdef drops its text when the name is unknown, #ifndef when it is known.
	PC_PushIndent(source, kind, kind == COND_IFDEF ? !defined : defined);
	return 1;
}

static int PC_Directive_ifdef(source_t *source) {
	return PC_Directive_if_def(source, COND_IFDEF);
}

static int PC_Directive_ifndef(source_t *source) {
	return PC_Directive_if_def(source, COND_IFNDEF);
}

static int PC_Directive_else(source_t *source) {
	int kind, skip;
	PC_PopIndent(source, &kind, &skip);
	if (!kind) {
		SourceError(source, "misplaced #else");
		return 0;
	}
	if (kind == COND_ELSE) {
		SourceError(source, "#else after #else");
		return 0;
	}
	// The popped region is replaced by one with the opposite skip: after #if 1 the popped skip is
	// 0, so the #else text gets 1 and is dropped. Inside an outer dropped region source->skip
	// stays above 0 either way, so nothing leaks out.
	PC_PushIndent(source, COND_ELSE, !skip);
	return 1;
}

static int PC_Directive_endif(source_t *source) {
	int kind, skip;
	PC_PopIndent(source, &kind, &skip);
	if (!kind) {
		SourceError(source, "misplaced #endif");
		return 0;
	}
	return 1;
}

static int PC_Directive_if(source_t *source) {
	int value;
	if (!PC_Evaluate(source, &value, nullptr, 1))
		return 0;
	PC_PushIndent(source, COND_IF, value == 0);
	return 1;
}

static int PC_Directive_elif(source_t *source) {
	int kind, skip;
	PC_PopIndent(source, &kind, &skip);
	// An #elif after #else is refused just like one without an open region.
	if (!kind || kind == COND_ELSE) {
		SourceError(source, "misplaced #elif");
		return 0;
	}
	int value;
	if (!PC_Evaluate(source, &value, nullptr, 1))
		return 0;
	PC_PushIndent(source, COND_ELIF, value == 0);
	return 1;
}

static int PC_Directive_line(source_t *source) {
	SourceError(source, "#line directive not supported");
	return 0;
}

// Prints the first token of the rest of the line and returns 0, which ends the current read. In a
// dropped region it has no effect.
static int PC_Directive_error(source_t *source) {
	if (source->skip > 0)
		return 1;
	token_t token;
	token.text[0] = 0;
	// When the line holds nothing more, the failed read may have left the first token of the next
	// line in the record; it must not appear in the message.
	if (!PC_ReadLine(source, &token))
		token.text[0] = 0;
	SourceError(source, "#error directive: %s", token.text);
	return 0;
}

static int PC_Directive_pragma(source_t *source) {
	token_t token;
	SourceWarning(source, "#pragma directive not supported");
	// Uses up the rest of the line so that its tokens do not reach the caller; the first token of
	// the next line is pushed back by PC_ReadLine.
	while (PC_ReadLine(source, &token)) {
	}
	return 1;
}

// An evaluated value goes into the stream as a number token, preceded by a "-" token when
// it is negative, placed where the script's cursor stands.
static void UnreadSignToken(source_t *source) {
	token_t token;
	memset(&token, 0, sizeof(token));
	// The made-up token takes the script's present line and an empty white space range.
	// linesCrossed stays 0, so PC_ReadLine counts it to the current line.
	const script_t *script = source->scriptStack;
	token.line = script->line;
	token.whiteSpaceStart = script->cursor;
	token.whiteSpaceEnd = script->cursor;
	Y_strncpyz(token.text, "-", sizeof(token.text));
	token.type = TOKEN_PUNCTUATION;
	token.subtype = P_SUB;
	PC_UnreadSourceToken(source, &token);
}

static void PC_UnreadNumberToken(source_t *source, int integer, int intValue, float floatValue) {
	token_t token;
	memset(&token, 0, sizeof(token));
	const script_t *script = source->scriptStack;
	token.line = script->line;
	token.whiteSpaceStart = script->cursor;
	token.whiteSpaceEnd = script->cursor;
	token.type = TOKEN_NUMBER;
	bool negative;
	if (integer) {
		negative = intValue < 0;
		// The magnitude as unsigned, so that the smallest integer keeps its digits.
		const unsigned int magnitude = negative ? 0u - (unsigned int)intValue : (unsigned int)intValue;
		// For -2147483648 the text is 2147483648, and the sign is left to a token of its own.
		snprintf(token.text, sizeof(token.text), "%u", magnitude);
		token.subtype = NUMBER_DECIMAL | NUMBER_INTEGER | NUMBER_LONG;
		token.intValue = magnitude;
		token.floatValue = (float)magnitude;
	} else {
		negative = floatValue < 0;
		const float magnitude = std::fabs(floatValue);
		// Only the text is rounded to two decimals, so a third reads 0.33 while floatValue keeps
		// the full value.
		snprintf(token.text, sizeof(token.text), "%1.2f", magnitude);
		token.subtype = NUMBER_DECIMAL | NUMBER_FLOAT | NUMBER_LONG;
		token.intValue = PS_FloatToUnsigned(magnitude);
		token.floatValue = magnitude;
	}
	PC_UnreadSourceToken(source, &token);
	// The sign is pushed after the number because the last token pushed is the first one read: for
	// -5 the reader gets "-" and then "5".
	if (negative)
		UnreadSignToken(source);
}

// The result is pushed back as a token, so it is the next thing read, as if it had stood in the
// script in place of the directive.
static int PC_Directive_eval(source_t *source) {
	int value;
	if (!PC_Evaluate(source, &value, nullptr, 1))
		return 0;
	PC_UnreadNumberToken(source, 1, value, 0);
	return 1;
}

static int PC_Directive_evalfloat(source_t *source) {
	float value;
	if (!PC_Evaluate(source, nullptr, &value, 0))
		return 0;
	PC_UnreadNumberToken(source, 0, 0, value);
	return 1;
}

static int PC_DollarDirective_evalint(source_t *source) {
	int value;
	if (!PC_DollarEvaluate(source, &value, nullptr, 1))
		return 0;
	PC_UnreadNumberToken(source, 1, value, 0);
	return 1;
}

static int PC_DollarDirective_evalfloat(source_t *source) {
	float value;
	if (!PC_DollarEvaluate(source, nullptr, &value, 0))
		return 0;
	PC_UnreadNumberToken(source, 0, 0, value);
	return 1;
}

// A directive's name without its # or $, and its handler. The handler returns 1 to let reading go
// on and 0 to end it.
struct directive_t {
	const char *name;
	int (*func)(source_t *source);
};

// Names are compared whole, so "if" cannot catch "ifdef" and the order of the entries does not
// matter.
static const directive_t directives[] = {
	{"if", PC_Directive_if},
	{"ifdef", PC_Directive_ifdef},
	{"ifndef", PC_Directive_ifndef},
	{"elif", PC_Directive_elif},
	{"else", PC_Directive_else},
	{"endif", PC_Directive_endif},
	{"include", PC_Directive_include},
	{"define", PC_Directive_define},
	{"undef", PC_Directive_undef},
	{"line", PC_Directive_line},
	{"error", PC_Directive_error},
	{"pragma", PC_Directive_pragma},
	{"eval", PC_Directive_eval},
	{"evalfloat", PC_Directive_evalfloat},
};

// A table of its own, because evalfloat exists after both # and $ with different handlers.
static const directive_t dollardirectives[] = {
	{"evalint", PC_DollarDirective_evalint},
	{"evalfloat", PC_DollarDirective_evalfloat},
};

// Called after the # has been read. The name may be set off by blanks but must be on the same
// line; it is read raw, so a define of the same name does not replace it.
static int PC_ReadDirective(source_t *source) {
	token_t token;
	if (!PC_ReadSourceToken(source, &token)) {
		SourceError(source, "found # without name");
		return 0;
	}
	if (token.linesCrossed > 0) {
		PC_UnreadSourceToken(source, &token);
		SourceError(source, "found # at end of line");
		return 0;
	}
	if (token.type == TOKEN_NAME) {
		for (const directive_t &d : directives)
			if (!strcmp(d.name, token.text))
				return d.func(source);
	}
	SourceError(source, "unknown precompiler directive %s", token.text);
	return 0;
}

static int PC_ReadDollarDirective(source_t *source) {
	token_t token;
	if (!PC_ReadSourceToken(source, &token)) {
		SourceError(source, "found $ without name");
		return 0;
	}
	if (token.linesCrossed > 0) {
		PC_UnreadSourceToken(source, &token);
		SourceError(source, "found $ at end of line");
		return 0;
	}
	if (token.type == TOKEN_NAME) {
		for (const directive_t &d : dollardirectives)
			if (!strcmp(d.name, token.text))
				return d.func(source);
	}
	// Unlike an unknown # directive, the unknown name goes back into the stream here.
	PC_UnreadSourceToken(source, &token);
	SourceError(source, "unknown precompiler directive %s", token.text);
	return 0;
}

// ---- Finished tokens --------------------------------------------------------------------

// Directives carried out, dropped regions dropped, defines expanded; strings not joined.
static int PC_ReadUnjoinedToken(source_t *source, token_t *token) {
	for (;;) {
		if (!PC_ReadSourceToken(source, token))
			return 0;
		// Tested before anything is carried out. refusedDirective lets PC_Directive_define tell
		// this failure from the plain end of the text.
		if (token->type == TOKEN_PUNCTUATION && (token->text[0] == '#' || token->text[0] == '$') &&
		    source->readingDefineParms) {
			SourceError(source, "directive inside a #define parameter list");
			source->refusedDirective = 1;
			return 0;
		}
		// Directives come before the skip test: #else and #endif must work in dropped text, or
		// source->skip could never fall back to 0.
		if (token->type == TOKEN_PUNCTUATION && token->text[0] == '#') {
			if (!PC_ReadDirective(source))
				return 0;
			continue;
		}
		if (token->type == TOKEN_PUNCTUATION && token->text[0] == '$') {
			if (!PC_ReadDollarDirective(source))
				return 0;
			continue;
		}
		// Dropped before defines are looked up, so names in dropped regions are not expanded and
		// cannot cause expansion errors.
		if (source->skip > 0)
			continue;
		if (token->type == TOKEN_NAME) {
			define_t *define = PC_FindHashedDefine(source->defineHash, token->text);
			if (define) {
				if (!PC_ExpandDefineIntoSource(source, token, define))
					return 0;
				// The expansion now lies in the pending tokens and is read by this same loop, so
				// names within it are expanded in turn. An empty define simply leads on to the
				// token after it.
				continue;
			}
		}
		return 1;
	}
}

int PC_ReadToken(source_t *source, token_t *token) {
	if (!PC_ReadUnjoinedToken(source, token))
		return 0;
	if (token->type == TOKEN_STRING) {
		// Strings that follow (after directives, dropped regions and expansions) join this
		// one. Done in a loop rather than by reading recursively, so a long run of strings
		// cannot exhaust the stack.
		token_t next;
		// To see whether a string follows, the next finished token has to be read, so directives
		// behind a string are carried out before the string is returned.
		while (PC_ReadUnjoinedToken(source, &next)) {
			if (next.type != TOKEN_STRING) {
				PC_UnreadSourceToken(source, &next);
				break;
			}
			const int len = (int)strlen(token->text);
			const int add = (int)strlen(next.text);
			if (len < 1 || add < 1) {
				// A pushed-back string without its quotes: nothing to join it at.
				PC_UnreadSourceToken(source, &next);
				break;
			}
			// Both lengths include the quotes. For "ab" and "cd" they are 4 and 4, and 3 + 3 + 1 =
			// 7 bytes are needed: the six characters of "abcd" with its quotes, and the null.
			if (len - 1 + add - 1 + 1 > MAX_TOKEN - 1) {
				SourceError(source, "string longer than MAX_TOKEN %d", MAX_TOKEN);
				return 0;
			}
			// Starts on the closing quote of the first string and skips the opening quote of the
			// second; add bytes cover the rest of the second, its closing quote and the null. The
			// subtype is the new length with quotes, 4 + 4 - 2 = 6 in the example.
			memcpy(token->text + len - 1, next.text + 1, add);
			token->subtype = len + add - 2;
		}
	}
	// Kept for PC_UnreadLastToken. Raw reads and failed reads leave the former token here.
	memcpy(&source->token, token, sizeof(token_t));
	return 1;
}

// A token that does not match is used up, unlike in PC_CheckTokenString, which puts it back.
int PC_ExpectTokenString(source_t *source, const char *string) {
	token_t token;
	if (!PC_ReadToken(source, &token)) {
		SourceError(source, "couldn't find expected %s", string);
		return 0;
	}
	if (strcmp(token.text, string)) {
		SourceError(source, "expected %s, found %s", string, token.text);
		return 0;
	}
	return 1;
}

// The meaning of subtype depends on the type: for a number it is a set of flags that must all be
// present (0 accepts any number), for punctuation the exact id, and for other types it is ignored.
// A wrong token is not pushed back but remains in *token.
int PC_ExpectTokenType(source_t *source, int type, int subtype, token_t *token) {
	if (!PC_ReadToken(source, token)) {
		SourceError(source, "couldn't read expected token");
		return 0;
	}
	if (token->type != type) {
		const char *str = "";
		switch (type) {
		case TOKEN_STRING: str = "string"; break;
		case TOKEN_LITERAL: str = "literal"; break;
		case TOKEN_NUMBER: str = "number"; break;
		case TOKEN_NAME: str = "name"; break;
		case TOKEN_PUNCTUATION: str = "punctuation"; break;
		}
		SourceError(source, "expected a %s, found %s", str, token->text);
		return 0;
	}
	if (token->type == TOKEN_NUMBER) {
		if ((token->subtype & subtype) != subtype) {
			char str[MAX_TOKEN];
			PS_NumberDescription(subtype, str, sizeof(str));
			SourceError(source, "expected %s, found %s", str, token->text);
			return 0;
		}
	} else if (token->type == TOKEN_PUNCTUATION) {
		if (token->subtype != subtype) {
			SourceError(source, "found %s", token->text);
			return 0;
		}
	}
	return 1;
}

int PC_ExpectAnyToken(source_t *source, token_t *token) {
	if (!PC_ReadToken(source, token)) {
		SourceError(source, "couldn't read expected token");
		return 0;
	}
	return 1;
}

// Returns 1 and uses the token up on a match. Otherwise the token goes back and 0 is returned
// without a message, the same result as at the end of the source.
int PC_CheckTokenString(source_t *source, const char *string) {
	token_t tok;
	if (!PC_ReadToken(source, &tok))
		return 0;
	if (!strcmp(tok.text, string))
		return 1;
	PC_UnreadSourceToken(source, &tok);
	return 0;
}

int PC_CheckTokenType(source_t *source, int type, int subtype, token_t *token) {
	token_t tok;
	if (!PC_ReadToken(source, &tok))
		return 0;
	if (tok.type == type && (tok.subtype & subtype) == subtype) {
		// The caller's record is written on a match only.
		memcpy(token, &tok, sizeof(token_t));
		return 1;
	}
	PC_UnreadSourceToken(source, &tok);
	return 0;
}

// The matching token is used up as well, so the next read gives the one behind it.
int PC_SkipUntilString(source_t *source, const char *string) {
	token_t token;
	while (PC_ReadToken(source, &token))
		if (!strcmp(token.text, string))
			return 1;
	return 0;
}

// Only one token is remembered. If it has already been pushed back, for instance by a failed
// PC_CheckTokenString, this queues it a second time.
void PC_UnreadLastToken(source_t *source) {
	PC_UnreadSourceToken(source, &source->token);
}

void PC_UnreadToken(source_t *source, token_t *token) {
	PC_UnreadSourceToken(source, token);
}

// ---- Sources ----------------------------------------------------------------------------

void PC_SetBaseFolder(const char *path) {
	PS_SetBaseFolder(path);
}

void PC_SetIncludePath(source_t *source, const char *path) {
	// The copy is bounded one byte short of the buffer, so that even the longest path has room for
	// the added backslash and its null. #include joins path and file name without a separator,
	// which is why the path must end in one. An empty path stays empty and turns the second lookup
	// off.
	Y_strncpyz(source->includePath, path, sizeof(source->includePath) - 1);
	const size_t len = strlen(source->includePath);
	if (len && source->includePath[len - 1] != '\\' && source->includePath[len - 1] != '/') {
		source->includePath[len] = '\\';
		source->includePath[len + 1] = 0;
	}
}

// Takes over the script: it ends up owned by the source, or is freed when the source cannot be
// built. A null script gives a null source.
static source_t *PC_SourceOverScript(script_t *script, const char *name) {
	if (!script)
		return nullptr;
	source_t *source = (source_t *)GetClearedMemory(sizeof(source_t));
	// The table is only requested when the source exists, so the single test of hash covers both
	// failures. Both blocks are cleared, which makes the token list, the regions, the skip count
	// and all buckets start empty.
	define_t **hash = source ? (define_t **)GetClearedMemory(DEFINEHASHSIZE * sizeof(define_t *)) : nullptr;
	if (!hash) {
		if (source)
			FreeMemory(source);
		FreeScript(script);
		return nullptr;
	}
	Y_strncpyz(source->fileName, name, sizeof(source->fileName));
	script->next = nullptr;
	source->scriptStack = script;
	source->defineHash = hash;
	// Needs defineHash to be set already, as the copies go straight into it.
	PC_AddGlobalDefinesToSource(source);
	return source;
}

source_t *LoadSourceFile(const char *filename) {
	PC_InitTokenHeap();
	return PC_SourceOverScript(LoadScriptFile(filename), filename);
}

source_t *LoadSourceMemory(const char *ptr, int length, const char *name) {
	PC_InitTokenHeap();
	return PC_SourceOverScript(LoadScriptMemory(ptr, length, name), name);
}

// Releases all that the source owns: open scripts, pending tokens, its defines and regions. Global
// defines survive, because the source only holds copies of them.
void FreeSource(source_t *source) {
	if (!source)
		return;
	while (source->scriptStack) {
		script_t *script = source->scriptStack;
		source->scriptStack = script->next;
		FreeScript(script);
	}
	PC_FreeTokenList(source->tokens);
	source->tokens = nullptr;
	if (source->defineHash) {
		for (int i = 0; i < DEFINEHASHSIZE; i++) {
			while (source->defineHash[i]) {
				define_t *define = source->defineHash[i];
				// The bucket is moved on before the define is freed, since the link lies inside
				// the freed block.
				source->defineHash[i] = define->hashNext;
				PC_FreeDefine(define);
			}
		}
		FreeMemory(source->defineHash);
	}
	while (source->conditions) {
		condentry_t *entry = source->conditions;
		source->conditions = entry->next;
		FreeMemory(entry);
	}
	FreeMemory(source);
}
