// l_script.cpp: the script lexer. A script owns one block holding its record and a
// zero-terminated copy of the text, so every look-ahead stops at that terminator: the
// readers only look one character further after seeing a non-zero one. Errors and warnings
// go out through the import's print as "file %s, line %d: %s\n".
#include "botlib/l_script.h"

#include <cmath>
#include <cstdio>

#include "botlib/be_interface.h"
#include "botlib/l_memory.h"

// The list every script gets. The chain links are rebuilt (to the same result) whenever a
// script builds its table.
static punctuation_t default_punctuations[] = {
	{">>=", P_RSHIFT_ASSIGN, nullptr},
	{"<<=", P_LSHIFT_ASSIGN, nullptr},
	{"...", P_PARMS, nullptr},
	{"##", P_PRECOMPMERGE, nullptr},
	{"&&", P_LOGIC_AND, nullptr},
	{"||", P_LOGIC_OR, nullptr},
	{">=", P_LOGIC_GEQ, nullptr},
	{"<=", P_LOGIC_LEQ, nullptr},
	{"==", P_LOGIC_EQ, nullptr},
	{"!=", P_LOGIC_UNEQ, nullptr},
	{"*=", P_MUL_ASSIGN, nullptr},
	{"/=", P_DIV_ASSIGN, nullptr},
	{"%=", P_MOD_ASSIGN, nullptr},
	{"+=", P_ADD_ASSIGN, nullptr},
	{"-=", P_SUB_ASSIGN, nullptr},
	{"++", P_INC, nullptr},
	{"--", P_DEC, nullptr},
	{"&=", P_BIN_AND_ASSIGN, nullptr},
	{"|=", P_BIN_OR_ASSIGN, nullptr},
	{"^=", P_BIN_XOR_ASSIGN, nullptr},
	{">>", P_RSHIFT, nullptr},
	{"<<", P_LSHIFT, nullptr},
	{"->", P_POINTERREF, nullptr},
	{"::", P_CPP1, nullptr},
	{".*", P_CPP2, nullptr},
	{"*", P_MUL, nullptr},
	{"/", P_DIV, nullptr},
	{"%", P_MOD, nullptr},
	{"+", P_ADD, nullptr},
	{"-", P_SUB, nullptr},
	{"=", P_ASSIGN, nullptr},
	{"&", P_BIN_AND, nullptr},
	{"|", P_BIN_OR, nullptr},
	{"^", P_BIN_XOR, nullptr},
	{"~", P_BIN_NOT, nullptr},
	{"!", P_LOGIC_NOT, nullptr},
	{">", P_LOGIC_GREATER, nullptr},
	{"<", P_LOGIC_LESS, nullptr},
	{".", P_REF, nullptr},
	{",", P_COMMA, nullptr},
	{";", P_SEMICOLON, nullptr},
	{":", P_COLON, nullptr},
	{"?", P_QUESTIONMARK, nullptr},
	{"(", P_PARENTHESESOPEN, nullptr},
	{")", P_PARENTHESESCLOSE, nullptr},
	{"{", P_BRACEOPEN, nullptr},
	{"}", P_BRACECLOSE, nullptr},
	{"[", P_SQBRACKETOPEN, nullptr},
	{"]", P_SQBRACKETCLOSE, nullptr},
	{"\\", P_BACKSLASH, nullptr},
	{"#", P_PRECOMP, nullptr},
	{"$", P_DOLLAR, nullptr},
	{nullptr, 0, nullptr},
};
// The 52 punctuations plus the null entry; P_DOLLAR, the highest number, is 52 as well. The null
// text ends the loops over a list, so it has to stay last.
static_assert(sizeof(default_punctuations) / sizeof(default_punctuations[0]) == 53);

// Shared by all scripts and read when a path is formed; while it is empty, PS_ScriptPath uses the
// file name alone.
static char basefolder[MAX_SCRIPT_PATH];

// ---- Messages --------------------------------------------------------------------------

void ScriptError(script_t *script, const char *fmt, ...) {
	// The flag silences the message and nothing more: a reader that reports here still returns its
	// 0.
	if (script->flags & SCRIPT_NOERRORS)
		return;
	// Longer messages are cut to 1023 characters, which can happen when a message quotes a token,
	// since a token's text may be nearly as long as this buffer.
	char text[1024];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);
	botimport.Print(PRT_ERROR, "file %s, line %d: %s\n", script->fileName, script->line, text);
}

void ScriptWarning(script_t *script, const char *fmt, ...) {
	if (script->flags & SCRIPT_NOWARNINGS)
		return;
	char text[1024];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);
	botimport.Print(PRT_WARNING, "file %s, line %d: %s\n", script->fileName, script->line, text);
}

// ---- Punctuation ------------------------------------------------------------------------

static void PS_CreatePunctuationTable(script_t *script, punctuation_t *punctuations) {
	// The table is allocated once per script and reused when another list is set. If the
	// allocation fails it stays null, and PS_ReadPunctuation then matches nothing.
	if (!script->punctuationTable) {
		script->punctuationTable = (punctuation_t **)GetMemory(256 * sizeof(punctuation_t *));
		if (!script->punctuationTable)
			return;
	}
	// Old chain heads have to go before a rebuild, or entries of the previous list would still
	// match. Stale next links do no harm, because an entry's link is rewritten before the entry is
	// reachable.
	memset(script->punctuationTable, 0, 256 * sizeof(punctuation_t *));
	// Each chain runs longest first, equal lengths in list order: the first entry that
	// matches is the longest match.
	for (int i = 0; punctuations[i].text; i++) {
		// The chain runs through the list's own entries, so a caller's list must be writable and
		// stay alive as long as the script uses it.
		punctuation_t *newp = &punctuations[i];
		const size_t len = strlen(newp->text);
		punctuation_t **link = &script->punctuationTable[(unsigned char)newp->text[0]];
		// For '>' the default list gives the chain ">>=", ">=", ">>", ">": each new entry passes
		// those at least as long as itself and goes in before the first shorter one.
		while (*link && strlen((*link)->text) >= len)
			link = &(*link)->next;
		newp->next = *link;
		*link = newp;
	}
}

// Searches the list the script has now, so the same number can give another text after
// SetScriptPunctuations. A linear scan is enough for its use in error messages.
const char *PunctuationFromNum(script_t *script, int num) {
	for (int i = 0; script->punctuations[i].text; i++)
		if (script->punctuations[i].number == num)
			return script->punctuations[i].text;
	return "unknown punctuation";
}

void SetScriptPunctuations(script_t *script, punctuation_t *p) {
	if (!p)
		p = default_punctuations;
	// Table and list are set together: the lexer matches through the table while
	// PunctuationFromNum reads the list, and both must speak of the same numbers.
	PS_CreatePunctuationTable(script, p);
	script->punctuations = p;
}

// ---- White space ------------------------------------------------------------------------

// Skips blanks (every byte that is at most 32 as a signed character, so also 0x80-0xFF)
// and comments; 0 at the end of the text (a zero byte), also inside a comment.
static int PS_ReadWhiteSpace(script_t *script) {
	// Goes round again after each comment, since more blanks or another comment may follow it.
	for (;;) {
		while ((signed char)*script->cursor <= ' ') {
			// The cursor stays on the terminator, so another read at the end of the text gives 0
			// again and doesn't run past the buffer.
			if (!*script->cursor)
				return 0;
			if (*script->cursor == '\n')
				script->line++;
			script->cursor++;
		}
		if (script->cursor[0] != '/')
			return 1;
		if (script->cursor[1] == '/') {
			// One step here and one at the top of the loop pass both slashes before the first
			// test, so an empty comment ends at its own newline.
			script->cursor++;
			do {
				script->cursor++;
				if (!*script->cursor)
					return 0;
			} while (*script->cursor != '\n');
			// This newline is consumed here and not by the blank loop, so it has to be counted
			// here.
			script->line++;
			script->cursor++;
			if (!*script->cursor)
				return 0;
			continue;
		}
		if (script->cursor[1] == '*') {
			script->cursor++;
			do {
				script->cursor++;
				if (!*script->cursor)
					return 0;
				if (*script->cursor == '\n')
					script->line++;
			} while (!(script->cursor[0] == '*' && script->cursor[1] == '/'));
			script->cursor += 2;
			if (!*script->cursor)
				return 0;
			continue;
		}
		// A slash with neither '/' nor '*' behind it belongs to a token, such as "/" or "/=".
		return 1;
	}
}

// ---- Strings and literals ---------------------------------------------------------------

static int PS_DigitValue(int c) {
	// Letters go on past F up to 35 for Z; a caller that wants hexadecimal digits alone has to
	// test with PS_IsHexDigit first. The terminator gives -1, which ends a digit loop.
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'A' && c <= 'Z')
		return c - 'A' + 10;
	if (c >= 'a' && c <= 'z')
		return c - 'a' + 10;
	return -1;
}

// Reads the escape at the cursor (on the backslash) into *ch and leaves the cursor on the
// last character of the escape. 0 after an error that stops reading; an unknown escape
// stores a zero character and leaves its character to be read as ordinary text.
static int PS_ReadEscapeCharacter(script_t *script, char *ch) {
	script->cursor++;  // the backslash
	unsigned int val = 0;
	switch (*script->cursor) {
	case '\\': val = '\\'; break;
	case 'n': val = '\n'; break;
	case 'r': val = '\r'; break;
	case 't': val = '\t'; break;
	case 'v': val = '\v'; break;
	case 'b': val = '\b'; break;
	case 'f': val = '\f'; break;
	case 'a': val = '\a'; break;
	case '\'': val = '\''; break;
	case '"': val = '"'; break;
	case '?': val = '?'; break;
	case 'x': {
		// Every letter counts as a digit here (A to Z as 10 to 35), as the format always had.
		for (;;) {
			// Looks at the character after the cursor, so the loop ends with the cursor on the
			// last digit, where the caller expects it.
			const int d = PS_DigitValue(script->cursor[1]);
			if (d < 0)
				break;
			script->cursor++;
			// Once the value is over 255 it stops growing but the digits are still consumed, so a
			// long run can't overflow. "\x1234" goes 1, 18, 291, skips the 4, and ends as 255 with
			// a warning.
			if (val <= 255)
				val = val * 16 + (unsigned)d;
		}
		break;
	}
	default:
		if (*script->cursor >= '0' && *script->cursor <= '9') {
			// Decimal, not octal.
			val = (unsigned)(*script->cursor - '0');
			// "\065" is therefore 65, the letter A, and not the 53 that C would give.
			while (script->cursor[1] >= '0' && script->cursor[1] <= '9') {
				script->cursor++;
				if (val <= 255)
					val = val * 10 + (unsigned)(*script->cursor - '0');
			}
			break;
		}
		ScriptError(script, "unknown escape char");
		*ch = 0;
		// The caller always steps one character on after an escape. Without this step back, a
		// backslash at the very end of the text would carry the cursor past the terminator.
		script->cursor--;  // the escaped character is read again as ordinary text
		return 1;
	}
	if (val > 255) {
		ScriptWarning(script, "too large value in escape character");
		val = 255;
	}
	*ch = (char)val;
	return 1;
}

// A string (quote '"') or literal (quote '\''): at most MAX_TOKEN - 4 characters between
// the quotes; adjacent quoted texts are joined unless SCRIPT_NOSTRINGJOIN is set.
static int PS_ReadString(script_t *script, token_t *token, int quote) {
	token->type = quote == '"' ? TOKEN_STRING : TOKEN_LITERAL;
	int len = 0;
	// The opening quote is stored too, so len counts it from here on.
	token->text[len++] = *script->cursor++;
	for (;;) {
		if (!*script->cursor) {
			token->text[len] = 0;
			ScriptError(script, "missing trailing quote");
			return 0;
		}
		if (*script->cursor == '\n') {
			token->text[len] = 0;
			ScriptError(script, "newline inside string %s", token->text);
			return 0;
		}
		if (*script->cursor == quote) {
			script->cursor++;
			if (script->flags & SCRIPT_NOSTRINGJOIN)
				break;
			// Joining needs a look past white space and comments. If no quote of the same kind
			// follows, both cursor and line go back, so that the next token gets its own white
			// space and line count. With one, "ab" "cd" becomes the single token "abcd", quotes
			// included.
			const char *afterQuote = script->cursor;
			const int lineAfterQuote = script->line;
			if (!PS_ReadWhiteSpace(script) || *script->cursor != quote) {
				script->cursor = afterQuote;
				script->line = lineAfterQuote;
				break;
			}
			script->cursor++;
			continue;
		}
		// At the limit the last character goes to index 1020, the closing quote to 1021 and the
		// terminator to 1022, all inside the 1024 bytes.
		if (len > MAX_TOKEN - 4) {
			token->text[len] = 0;
			ScriptError(script, "string longer than MAX_TOKEN = %d", MAX_TOKEN);
			return 0;
		}
		char c = *script->cursor;
		if (c == '\\' && !(script->flags & SCRIPT_NOESCAPES)) {
			if (!PS_ReadEscapeCharacter(script, &c))
				return 0;
		}
		token->text[len++] = c;
		// An escape leaves the cursor on its last character, so one step serves plain and escaped
		// characters alike.
		script->cursor++;
	}
	token->text[len++] = (char)quote;
	token->text[len] = 0;
	// The length includes both quotes: 6 for "abcd".
	token->subtype = len;
	return 1;
}

// Reads a single character in quotes with the cursor on the opening quote. PS_ReadToken doesn't
// come here but reads single-quoted text with PS_ReadString, so there the subtype is a length and
// here it is the character's code. The token's position fields are left as they were.
int PS_ReadLiteral(script_t *script, token_t *token) {
	token->type = TOKEN_LITERAL;
	token->text[0] = *script->cursor++;
	if (!*script->cursor) {
		ScriptError(script, "end of file before trailing '");
		return 0;
	}
	char c = *script->cursor;
	if (c == '\\' && !(script->flags & SCRIPT_NOESCAPES)) {
		if (!PS_ReadEscapeCharacter(script, &c))
			return 0;
	}
	script->cursor++;
	if (*script->cursor != '\'') {
		ScriptWarning(script, "too many characters in literal, ignored");
		// Drops the rest of an overlong literal: 'abc' gives 'a' and a warning, and still returns
		// 1. A newline stops the skip and is not consumed, so the line count stays right.
		while (*script->cursor && *script->cursor != '\'' && *script->cursor != '\n')
			script->cursor++;
		if (*script->cursor == '\'')
			script->cursor++;
	} else {
		script->cursor++;
	}
	token->text[1] = c;
	token->text[2] = '\'';
	token->text[3] = 0;
	// The cast keeps codes above 127 positive where char is signed.
	token->subtype = (unsigned char)c;
	return 1;
}

// ---- Numbers ----------------------------------------------------------------------------

unsigned int PS_FloatToUnsigned(double value) {
	// C++ leaves the conversion of an out-of-range floating value to unsigned undefined, so
	// infinities and NaN are turned away here and the rest is brought into range first.
	if (!std::isfinite(value))
		return 0;
	double t = std::trunc(value);
	// fmod keeps the sign of its first argument, hence the correction after it: -1.5 truncates to
	// -1 and ends as 4294967295.
	t = std::fmod(t, 4294967296.0);
	if (t < 0)
		t += 4294967296.0;
	return (unsigned int)t;
}

// Adds one decimal digit to a float accumulator, the step formed in double precision.
static float PS_FloatDigit(float value, int digit) {
	const double d = (double)value * 10.0 + digit;
	// The bound is the largest float; anything above becomes infinity instead of going through an
	// out-of-range conversion. Infinity then stays infinity for all further digits.
	return d > 3.4028234663852886e38 ? INFINITY : (float)d;
}

// Turns the token's text into both values. It relies on PS_ReadNumber having left the suffix out
// of the text and set the base bits; a stray letter would be computed as if it were a digit.
static void PS_NumberValue(token_t *token) {
	const char *s = token->text;
	const int subtype = token->subtype;
	token->intValue = 0;
	token->floatValue = 0;
	// Tested before the bases, because a float may carry the octal bit too: "0.5" does, yet its
	// digits are decimal.
	if (subtype & NUMBER_FLOAT) {
		float value = 0;
		while (*s && *s != '.')
			value = PS_FloatDigit(value, *s++ - '0');
		if (*s == '.') {
			s++;
			// Divisor of the next decimal place. "12.5" reads 1, then 12, then adds 5 / 10 for
			// 12.5, with 12 as the integer value.
			float frac = 10;
			while (*s && *s != '.') {
				value += (float)(*s - '0') / frac;
				frac *= 10;
				s++;
			}
		}
		token->floatValue = value;
		// A second dot stops the conversion: the value read so far, no integer value.
		token->intValue = *s == '.' ? 0 : PS_FloatToUnsigned(value);
		return;
	}
	// Unsigned arithmetic wraps modulo 2^32, so an integer that is too large gives no error:
	// 4294967296 becomes 0.
	unsigned int value = 0;
	if (subtype & NUMBER_DECIMAL) {
		for (; *s; s++)
			value = value * 10 + (unsigned)(*s - '0');
	} else if (subtype & NUMBER_HEX) {
		for (s += 2; *s; s++)
			value = value * 16 + (unsigned)PS_DigitValue(*s);
	} else if (subtype & NUMBER_OCTAL) {
		// Skips the leading zero: "017" goes 1, then 1 * 8 + 7 = 15. A plain "0" leaves the loop
		// nothing to do and stays 0.
		for (s += 1; *s; s++)
			value = value * 8 + (unsigned)(*s - '0');
	} else if (subtype & NUMBER_BINARY) {
		for (s += 2; *s; s++)
			value = value * 2 + (unsigned)(*s - '0');
	}
	token->intValue = value;
	token->floatValue = (float)value;
}

static int PS_IsHexDigit(int c) {
	return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

static int PS_ReadNumber(script_t *script, token_t *token) {
	token->type = TOKEN_NUMBER;
	int len = 0;
	const char *c = script->cursor;
	// A prefix with no digits behind it is accepted: "0x" is a number token of value 0.
	if (c[0] == '0' && (c[1] == 'x' || c[1] == 'X')) {
		token->text[len++] = *c++;
		token->text[len++] = *c++;
		while (PS_IsHexDigit(*c)) {
			if (len >= MAX_TOKEN - 1) {
				token->text[len] = 0;
				script->cursor = c;
				ScriptError(script, "hexadecimal number longer than MAX_TOKEN = %d", MAX_TOKEN);
				return 0;
			}
			token->text[len++] = *c++;
		}
		token->subtype = NUMBER_HEX;
	} else if (c[0] == '0' && (c[1] == 'b' || c[1] == 'B')) {
		token->text[len++] = *c++;
		token->text[len++] = *c++;
		while (*c == '0' || *c == '1') {
			if (len >= MAX_TOKEN - 1) {
				token->text[len] = 0;
				script->cursor = c;
				ScriptError(script, "binary number longer than MAX_TOKEN = %d", MAX_TOKEN);
				return 0;
			}
			token->text[len++] = *c++;
		}
		token->subtype = NUMBER_BINARY;
	} else {
		// A leading zero makes the number octal unless an 8 or 9 turns up: "08" is decimal 8. A
		// lone "0" carries the octal bit as well, which matters to callers that ask for
		// NUMBER_DECIMAL.
		const bool octal = c[0] == '0';
		bool dot = false, eightOrNine = false;
		// Every dot is taken, so "1.2.3" is one token; PS_NumberValue gives it the float 1.2 and
		// the integer 0. There is no exponent form: "1e5" is the number 1 followed by the name e5.
		while ((*c >= '0' && *c <= '9') || *c == '.') {
			if (*c == '.')
				dot = true;
			if (*c == '8' || *c == '9')
				eightOrNine = true;
			if (len >= MAX_TOKEN - 2) {
				token->text[len] = 0;
				script->cursor = c;
				ScriptError(script, "number longer than MAX_TOKEN = %d", MAX_TOKEN);
				return 0;
			}
			token->text[len++] = *c++;
		}
		token->subtype = octal && !eightOrNine ? NUMBER_OCTAL : NUMBER_DECIMAL;
		if (dot)
			token->subtype |= NUMBER_FLOAT;
	}
	// Suffixes are consumed, not kept in the text.
	for (int i = 0; i < 2; i++) {
		// At most one 'l' and one 'u', in either order. In "10ll" the second l is left to start
		// the next token, as is the u of "1.5u".
		if ((*c == 'l' || *c == 'L') && !(token->subtype & NUMBER_LONG)) {
			token->subtype |= NUMBER_LONG;
		} else if ((*c == 'u' || *c == 'U') && !(token->subtype & (NUMBER_UNSIGNED | NUMBER_FLOAT))) {
			token->subtype |= NUMBER_UNSIGNED;
		} else {
			break;
		}
		c++;
	}
	token->text[len] = 0;
	script->cursor = c;
	// Needs the terminated text and the base and float bits, so it comes after both are settled.
	PS_NumberValue(token);
	if (!(token->subtype & NUMBER_FLOAT))
		token->subtype |= NUMBER_INTEGER;
	return 1;
}

// ---- Names, punctuation, primitives -----------------------------------------------------

static int PS_ReadName(script_t *script, token_t *token) {
	// The first character isn't checked for being a digit; PS_ReadToken has sent numbers elsewhere
	// by then.
	token->type = TOKEN_NAME;
	int len = 0;
	for (;;) {
		const char c = *script->cursor;
		if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
			break;
		if (len >= MAX_TOKEN - 1) {
			token->text[len] = 0;
			ScriptError(script, "name longer than MAX_TOKEN = %d", MAX_TOKEN);
			return 0;
		}
		token->text[len++] = c;
		script->cursor++;
	}
	token->text[len] = 0;
	token->subtype = len;
	return 1;
}

static int PS_ReadPunctuation(script_t *script, token_t *token) {
	if (!script->punctuationTable)
		return 0;
	// The chain is sorted longest first, so the first hit is the right one: ">>=" is tried before
	// ">>" and ">". With no hit the cursor stays where it is.
	for (punctuation_t *p = script->punctuationTable[(unsigned char)*script->cursor]; p; p = p->next) {
		const int len = (int)strlen(p->text);
		if (script->cursor + len > script->end || strncmp(script->cursor, p->text, len))
			continue;
		Y_strncpyz(token->text, p->text, MAX_TOKEN);
		script->cursor += len;
		token->type = TOKEN_PUNCTUATION;
		token->subtype = p->number;
		return 1;
	}
	return 0;
}

static int PS_ReadPrimitive(script_t *script, token_t *token) {
	int len = 0;
	// Runs to the next blank or ';', whatever lies between: "foo(1);" gives "foo(1)" and then ";".
	while ((signed char)*script->cursor > ' ' && *script->cursor != ';') {
		if (len >= MAX_TOKEN - 1) {
			token->text[len] = 0;
			ScriptError(script, "primitive token longer than MAX_TOKEN = %d", MAX_TOKEN);
			return 0;
		}
		token->text[len++] = *script->cursor++;
	}
	// A ';' at the start is a token of its own, so that reading always moves on.
	if (!len)
		token->text[len++] = *script->cursor++;
	token->text[len] = 0;
	token->type = 0;
	token->subtype = 0;
	return 1;
}

// ---- Tokens -----------------------------------------------------------------------------

int PS_ReadToken(script_t *script, token_t *token) {
	// A token handed back is returned before any text is read. The cursor and the last position
	// stay as they are, still describing the read that produced it.
	if (script->tokenAvailable) {
		script->tokenAvailable = 0;
		memcpy(token, &script->token, sizeof(token_t));
		return 1;
	}
	// Saved before the white space is skipped, so that the PS_Check functions can go back and the
	// next read finds the same white space and line count again.
	script->lastCursor = script->cursor;
	script->lastLine = script->line;
	// Also clears the fields the lexer doesn't fill, such as next and expansionDepth, where 0
	// means the token was read from a script.
	memset(token, 0, sizeof(token_t));
	script->whiteSpaceStart = script->cursor;
	token->whiteSpaceStart = script->cursor;
	if (!PS_ReadWhiteSpace(script))
		return 0;
	script->whiteSpaceEnd = script->cursor;
	token->whiteSpaceEnd = script->cursor;
	token->line = script->line;
	// Taken before the token itself is read: it counts the newlines in front of the token, not
	// those between joined strings.
	token->linesCrossed = script->line - script->lastLine;

	const char c = *script->cursor;
	int ok;
	// The order of the tests matters. Quoted texts and numbers are recognized even with
	// SCRIPT_PRIMITIVE set, and ".5" has to be taken as a number before '.' can match as
	// punctuation. A minus sign is a token of its own.
	if (c == '"') {
		ok = PS_ReadString(script, token, '"');
	} else if (c == '\'') {
		ok = PS_ReadString(script, token, '\'');
	} else if ((c >= '0' && c <= '9') || (c == '.' && script->cursor[1] >= '0' && script->cursor[1] <= '9')) {
		ok = PS_ReadNumber(script, token);
	} else if (script->flags & SCRIPT_PRIMITIVE) {
		ok = PS_ReadPrimitive(script, token);
	} else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
		ok = PS_ReadName(script, token);
	} else {
		ok = PS_ReadPunctuation(script, token);
		if (!ok)
			ScriptError(script, "can't read token");
	}
	if (!ok)
		return 0;
	// This copy is what PS_UnreadLastToken gives back; a failed read leaves the previous one in
	// place.
	memcpy(&script->token, token, sizeof(token_t));
	return 1;
}

int PS_ExpectTokenString(script_t *script, const char *string) {
	token_t token;
	if (!PS_ReadToken(script, &token)) {
		ScriptError(script, "couldn't find expected %s", string);
		return 0;
	}
	// Compares the stored text, so a string token matches only with its quotes. The token is
	// consumed even when it doesn't match.
	if (strcmp(token.text, string)) {
		ScriptError(script, "expected %s, found %s", string, token.text);
		return 0;
	}
	return 1;
}

static const char *PS_TypeName(int type) {
	switch (type) {
	case TOKEN_STRING: return "string";
	case TOKEN_LITERAL: return "literal";
	case TOKEN_NUMBER: return "number";
	case TOKEN_NAME: return "name";
	case TOKEN_PUNCTUATION: return "punctuation";
	default: return "";
	}
}

// The base words overwrite and the others append: 0x1008 gives "decimal integer". With no base bit
// the text begins with a space.
void PS_NumberDescription(int subtype, char *out, int size) {
	out[0] = 0;
	if (subtype & NUMBER_DECIMAL)
		Y_strncpyz(out, "decimal", size);
	if (subtype & NUMBER_HEX)
		Y_strncpyz(out, "hex", size);
	if (subtype & NUMBER_OCTAL)
		Y_strncpyz(out, "octal", size);
	if (subtype & NUMBER_BINARY)
		Y_strncpyz(out, "binary", size);
	if (subtype & NUMBER_LONG)
		Y_strcat(out, size, " long");
	if (subtype & NUMBER_UNSIGNED)
		Y_strcat(out, size, " unsigned");
	if (subtype & NUMBER_FLOAT)
		Y_strcat(out, size, " float");
	if (subtype & NUMBER_INTEGER)
		Y_strcat(out, size, " integer");
}

int PS_ExpectTokenType(script_t *script, int type, int subtype, token_t *token) {
	if (!PS_ReadToken(script, token)) {
		ScriptError(script, "couldn't read expected token");
		return 0;
	}
	if (token->type != type) {
		ScriptError(script, "expected a %s, found %s", PS_TypeName(type), token->text);
		return 0;
	}
	if (token->type == TOKEN_NUMBER) {
		// All the requested bits must be present and extra ones are allowed: NUMBER_INTEGER
		// accepts "10UL", and 0 accepts any number. For strings, literals and names the subtype
		// isn't looked at.
		if ((token->subtype & subtype) != subtype) {
			char str[MAX_TOKEN];
			PS_NumberDescription(subtype, str, sizeof(str));
			ScriptError(script, "expected %s, found %s", str, token->text);
			return 0;
		}
	} else if (token->type == TOKEN_PUNCTUATION) {
		if (subtype < 0) {
			ScriptError(script, "BUG: wrong punctuation subtype");
			return 0;
		}
		if (token->subtype != subtype) {
			ScriptError(script, "expected %s, found %s", PunctuationFromNum(script, subtype), token->text);
			return 0;
		}
	}
	return 1;
}

int PS_ExpectAnyToken(script_t *script, token_t *token) {
	if (!PS_ReadToken(script, token)) {
		ScriptError(script, "couldn't read expected token");
		return 0;
	}
	return 1;
}

int PS_CheckTokenString(script_t *script, const char *string) {
	token_t tok;
	if (!PS_ReadToken(script, &tok))
		return 0;
	if (!strcmp(tok.text, string))
		return 1;
	// Going back to the saved position makes the next read produce this token again. This also
	// holds for one returned by PS_UnreadLastToken, because that path leaves lastCursor in front
	// of it.
	script->cursor = script->lastCursor;
	script->line = script->lastLine;
	return 0;
}

int PS_CheckTokenType(script_t *script, int type, int subtype, token_t *token) {
	token_t tok;
	if (!PS_ReadToken(script, &tok))
		return 0;
	if (tok.type == type && (tok.subtype & subtype) == subtype) {
		// The caller's token is written on a match alone.
		memcpy(token, &tok, sizeof(token_t));
		return 1;
	}
	script->cursor = script->lastCursor;
	script->line = script->lastLine;
	return 0;
}

// Consumes everything up to and including the match. A lexer error ends the search with 0 just as
// the end of the text does.
int PS_SkipUntilString(script_t *script, const char *string) {
	token_t token;
	while (PS_ReadToken(script, &token))
		if (!strcmp(token.text, string))
			return 1;
	return 0;
}

void PS_UnreadLastToken(script_t *script) {
	// There is one slot: unreading twice still gives the token back once.
	script->tokenAvailable = 1;
}

void PS_UnreadToken(script_t *script, token_t *token) {
	memcpy(&script->token, token, sizeof(token_t));
	script->tokenAvailable = 1;
}

char PS_NextWhiteSpaceChar(script_t *script) {
	// Hands out the white space before the last token one character per call, comments included,
	// by moving the script's own start pointer. The token's copy of the pointers is untouched, and
	// the next token read from the text sets new ones.
	if (script->whiteSpaceStart < script->whiteSpaceEnd)
		return *script->whiteSpaceStart++;
	return 0;
}

int ScriptSkipTo(script_t *script, const char *value) {
	const size_t len = strlen(value);
	for (;;) {
		if (!PS_ReadWhiteSpace(script))
			return 0;
		// Compares raw text, not tokens, so a match may lie inside a longer word. The cursor ends
		// on the first character of the value, and a value that starts with a blank can't match,
		// since blanks are skipped first.
		if (!strncmp(script->cursor, value, len))
			return 1;
		script->cursor++;
	}
}

// An error also returns 0, so the message is the sole sign that sets it apart from a real 0.
int ReadSignedInt(script_t *script) {
	token_t token;
	if (!PS_ExpectAnyToken(script, &token))
		return 0;
	int sign = 1;
	if (token.type == TOKEN_PUNCTUATION && !strcmp(token.text, "-")) {
		if (!PS_ReadToken(script, &token)) {
			ScriptError(script, "Missing integer value");
			return 0;
		}
		sign = -1;
	}
	if (token.type != TOKEN_NUMBER || (token.subtype & NUMBER_FLOAT)) {
		ScriptError(script, "expected integer value, found %s", token.text);
		return 0;
	}
	// Negating as unsigned avoids signed overflow: 2147483648 after a minus gives the lowest int.
	return sign < 0 ? (int)(0u - token.intValue) : (int)token.intValue;
}

float ReadSignedFloat(script_t *script) {
	token_t token;
	if (!PS_ExpectAnyToken(script, &token))
		return 0;
	float sign = 1;
	if (token.type == TOKEN_PUNCTUATION && !strcmp(token.text, "-")) {
		if (!PS_ReadToken(script, &token)) {
			ScriptError(script, "Missing float value");
			return 0;
		}
		sign = -1;
	}
	// Integers pass as well, since PS_NumberValue fills in both values: "-3" gives -3.0.
	if (token.type != TOKEN_NUMBER) {
		ScriptError(script, "expected float value, found %s", token.text);
		return 0;
	}
	return sign * token.floatValue;
}

void StripDoubleQuotes(char *string) {
	// The length of the whole string is exactly the remaining characters plus the terminator. The
	// ranges overlap, hence memmove.
	if (*string == '"')
		memmove(string, string + 1, strlen(string));
	const size_t len = strlen(string);
	// A string that was a lone quote is empty by now, and the length test keeps the index from
	// going below zero.
	if (len && string[len - 1] == '"')
		string[len - 1] = 0;
}

void StripSingleQuotes(char *string) {
	if (*string == '\'')
		memmove(string, string + 1, strlen(string));
	const size_t len = strlen(string);
	if (len && string[len - 1] == '\'')
		string[len - 1] = 0;
}

// ---- Scripts ----------------------------------------------------------------------------

int EndOfScript(script_t *script) {
	// White space or a comment left at the end makes this false although the next read will find
	// no token.
	return script->cursor >= script->end;
}

int NumLinesCrossed(script_t *script) {
	// Covers the whole last read, so unlike the token's linesCrossed it includes newlines between
	// joined strings.
	return script->line - script->lastLine;
}

void ResetScript(script_t *script) {
	// Back to the start of the same text; flags and punctuation are kept.
	script->cursor = script->buffer;
	script->lastCursor = script->buffer;
	script->whiteSpaceStart = nullptr;
	script->whiteSpaceEnd = nullptr;
	script->line = 1;
	script->lastLine = 1;
	script->tokenAvailable = 0;
	memset(&script->token, 0, sizeof(token_t));
}

void SetScriptFlags(script_t *script, int flags) {
	// Replaces the whole set; to add one flag, combine it with GetScriptFlags.
	script->flags = flags;
}

int GetScriptFlags(script_t *script) {
	return script->flags;
}

void PS_SetBaseFolder(const char *path) {
	Y_strncpyz(basefolder, path ? path : "", sizeof(basefolder));
}

bool PS_ScriptPath(char *out, int size, const char *filename) {
	const int len = basefolder[0] ? snprintf(out, size, "%s/%s", basefolder, filename)
	                              : snprintf(out, size, "%s", filename);
	// snprintf returns the length the full path would have, so a cut shows as len >= size: with 64
	// bytes, 63 characters fit and 64 are refused.
	if (len < 0 || len >= size) {
		out[0] = 0;
		return false;
	}
	return true;
}

// One zeroed block: the record, then the text and its terminator.
static script_t *PS_AllocScript(const char *name, int length) {
	// Keeps record, text and terminator together within 0x7fffffff bytes, so the sum can't wrap.
	if (length < 0 || (unsigned)length > 0x7fffffffu - sizeof(script_t) - 1)
		return nullptr;
	script_t *script = (script_t *)GetClearedMemory((unsigned)(sizeof(script_t) + length + 1));
	if (!script)
		return nullptr;
	Y_strncpyz(script->fileName, name, sizeof(script->fileName));
	// The text lies in the record's own block, so it must not be freed or replaced separately.
	script->buffer = (char *)script + sizeof(script_t);
	script->length = length;
	return script;
}

static void PS_StartScript(script_t *script) {
	// The terminator every reader relies on; it has to be in place before the first read.
	script->buffer[script->length] = 0;
	script->cursor = script->buffer;
	script->lastCursor = script->buffer;
	script->end = script->buffer + script->length;
	script->line = 1;
	script->lastLine = 1;
	SetScriptPunctuations(script, nullptr);
}

script_t *PS_LoadScriptFile(const char *filename, bool *tooLong) {
	char pathname[MAX_SCRIPT_PATH];
	*tooLong = false;
	if (strlen(filename) >= MAX_SCRIPT_NAME || !PS_ScriptPath(pathname, sizeof(pathname), filename)) {
		*tooLong = true;
		return nullptr;
	}
	fileHandle_t fp = 0;
	const int length = botimport.FS_FOpenFile(pathname, &fp, FS_READ);
	if (!fp)
		return nullptr;
	// A negative length and a failed allocation share one way out, which still closes the open
	// handle.
	script_t *script = length >= 0 ? PS_AllocScript(filename, length) : nullptr;
	if (!script) {
		botimport.FS_FCloseFile(fp);
		return nullptr;
	}
	// A short read leaves zeros behind the text, which end reading there.
	botimport.FS_Read(script->buffer, length, fp);
	botimport.FS_FCloseFile(fp);
	PS_StartScript(script);
	return script;
}

script_t *LoadScriptFile(const char *filename) {
	bool tooLong;
	script_t *script = PS_LoadScriptFile(filename, &tooLong);
	if (tooLong)
		botimport.Print(PRT_ERROR, "script file name too long: %.*s...\n", 64, filename);
	return script;
}

script_t *LoadScriptMemory(const char *ptr, int length, const char *name) {
	if (strlen(name) >= MAX_SCRIPT_NAME) {
		botimport.Print(PRT_ERROR, "script name too long: %.*s...\n", 64, name);
		return nullptr;
	}
	script_t *script = PS_AllocScript(name, length);
	if (!script)
		return nullptr;
	// The text is copied, so the caller's buffer may go away afterwards. With a length of 0 the
	// pointer isn't touched.
	if (length)
		memcpy(script->buffer, ptr, length);
	PS_StartScript(script);
	return script;
}

void FreeScript(script_t *script) {
	if (!script)
		return;
	// The table is a block of its own whose address is kept in the record, so it goes first.
	// Scripts linked through next are not followed; each needs its own call.
	if (script->punctuationTable)
		FreeMemory(script->punctuationTable);
	FreeMemory(script);
}
