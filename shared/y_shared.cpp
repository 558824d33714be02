// y_shared.cpp: the bounded string, character, colour-escape and path helpers, and the two
// text tokenizers every deliverable compiles in.
//
// Every size argument counts the terminator, and every helper that writes into a sized
// buffer cuts and terminates rather than overrunning. Misuse (NULL destinations, sizes
// below one, an already overflowed destination) is a fatal Com_Error. Nothing here touches
// the heap: va rotates two static buffers, Com_sprintf formats on the caller's stack.
//
// The tokenizers share one static parse state (com_token, com_lines, ...). COM_ParseExt
// reads words and quoted strings, treating every byte above 127 as whitespace (characters
// are signed there); COM_ParseComplex reads typed tokens (operators, parentheses, line ends,
// end of text) over a 256-entry class table and keeps such bytes inside words. Both stop
// at the terminating NUL and never look past it.
#include "shared/y_shared.h"

#include <array>
#include <cstdio>
#include <cstdlib>

// ---- Characters and numbers --------------------------------------------------------

bool Y_isprint(int c) { return c >= 0x20 && c <= 0x7E; }
bool Y_islower(int c) { return c >= 'a' && c <= 'z'; }
bool Y_isupper(int c) { return c >= 'A' && c <= 'Z'; }
bool Y_isalpha(int c) { return Y_islower(c) || Y_isupper(c); }

bool Y_isanumber(const char *s) {
	if (!s || !*s)
		return false;
	char *end;
	(void)strtod(s, &end);
	return *end == '\0';
}

bool Y_isintegral(float f) {
	// Converting a float outside the int range is undefined; no such value is integral
	// in the int sense anyway (-2^31 is the one exact fit at the edge).
	if (!(f >= -2147483648.0f && f < 2147483648.0f))
		return false;
	return static_cast<float>(static_cast<int>(f)) == f;
}

float Com_Clamp(float min, float max, float value) {
	if (min > value)
		return min;
	if (value < max)
		return value;
	return max;
}

// ---- Copying and formatting ---------------------------------------------------------

void Y_strncpyz(char *dest, const char *src, int destsize) {
	if (!dest)
		Com_Error(ERR_FATAL, "Y_strncpyz: NULL dest");
	if (!src)
		Com_Error(ERR_FATAL, "Y_strncpyz: NULL src");
	if (destsize < 1)
		Com_Error(ERR_FATAL, "Y_strncpyz: destsize < 1");
	// strnlen never reads past what will be copied; memmove tolerates callers that copy
	// a string onto itself or a part of it (the path helpers do).
	size_t n = strnlen(src, static_cast<size_t>(destsize) - 1);
	memmove(dest, src, n);
	dest[n] = '\0';
}

void Y_strcat(char *dest, int size, const char *src) {
	// Bounded by size so that an unterminated destination is reported, not overrun.
	size_t l1 = size > 0 ? strnlen(dest, static_cast<size_t>(size)) : 0;
	if (size < 1 || l1 >= static_cast<size_t>(size))
		Com_Error(ERR_FATAL, "Y_strcat: already overflowed");
	Y_strncpyz(dest + l1, src, size - static_cast<int>(l1));
}

char *Y_stradd(char *dest, const char *src) {
	size_t n = strlen(src);
	memcpy(dest, src, n + 1);
	return dest + n;
}

int Y_vsnprintf(char *dest, int size, const char *fmt, va_list argptr) {
	if (size < 1 || !dest)
		return 0;
	int len = vsnprintf(dest, static_cast<size_t>(size), fmt, argptr);
	if (len < 0 || len >= size) {
		// Cut (or failed): the C library leaves the contents unspecified on failure.
		dest[size - 1] = '\0';
		return size;
	}
	return len;
}

int Com_sprintf(char *dest, int size, const char *fmt, ...) {
	constexpr int kWorkSize = 32000;
	char bigbuffer[kWorkSize];

	if (!dest)
		Com_Error(ERR_FATAL, "Com_sprintf: NULL dest");

	va_list argptr;
	va_start(argptr, fmt);
	int len = vsnprintf(bigbuffer, sizeof(bigbuffer), fmt, argptr);
	va_end(argptr);
	if (len < 0 || len >= kWorkSize)
		Com_Error(ERR_FATAL, "Com_sprintf: overflowed bigbuffer");

	if (len >= size) {
		Com_Printf("^3WARNING: ^DCom_sprintf: overflow of %i in %i\n", len, size);
		if (size < 1)
			return 0;  // nowhere to store even the terminator
		len = size - 1;
	}
	memcpy(dest, bigbuffer, static_cast<size_t>(len));
	dest[len] = '\0';
	return len;
}

char *va(const char *format, ...) {
	constexpr int kBufSize = 32000;
	static char string[2][kBufSize];
	static int index;

	char *buf = string[index];
	index ^= 1;

	// A result that does not fit is cut and terminated; no caller produces one.
	va_list argptr;
	va_start(argptr, format);
	Y_vsnprintf(buf, kBufSize, format, argptr);
	va_end(argptr);
	return buf;
}

void Com_TruncateLongString(char *buffer, const char *s) {
	constexpr int kKeep = 64, kHead = 28, kTail = 29;
	static constexpr char kGap[] = " ... ";
	size_t len = strlen(s);
	if (len <= static_cast<size_t>(kKeep)) {
		Y_strncpyz(buffer, s, kKeep);
		return;
	}
	char *p = buffer;
	memcpy(p, s, kHead);
	p += kHead;
	memcpy(p, kGap, sizeof(kGap) - 1);
	p += sizeof(kGap) - 1;
	memcpy(p, s + len - kTail, kTail);
	p[kTail] = '\0';
}

// ---- Comparing and searching ---------------------------------------------------------

bool Y_streq(const char *s1, const char *s2) { return strcmp(s1, s2) == 0; }

int Y_strncmp(const char *s1, const char *s2, int n) {
	for (; n > 0; n--) {
		int c1 = static_cast<signed char>(*s1++);
		int c2 = static_cast<signed char>(*s2++);
		if (c1 != c2)
			return c1 < c2 ? -1 : 1;
		if (!c1)
			break;
	}
	return 0;
}

// Y_stricmp folds to lower case over unsigned bytes, Y_stricmpn to upper case over signed
// ones. The six characters between Z and a, and bytes above 127, therefore sort
// differently under the two; sorted lists built with either depend on its order.
int Y_stricmp(const char *s1, const char *s2) {
	if (!s1)
		return s2 ? -1 : 0;
	if (!s2)
		return 1;
	for (;;) {
		const int c1 = Y_tolower(static_cast<unsigned char>(*s1++));
		const int c2 = Y_tolower(static_cast<unsigned char>(*s2++));
		if (c1 != c2)
			return c1 < c2 ? -1 : 1;
		if (!c1)
			return 0;
	}
}

int Y_stricmpn(const char *s1, const char *s2, int n) {
	if (!s1)
		return s2 ? -1 : 0;
	if (!s2)
		return 1;
	for (; n > 0; n--) {
		const int c1 = Y_toupper(static_cast<signed char>(*s1++));
		const int c2 = Y_toupper(static_cast<signed char>(*s2++));
		if (c1 != c2)
			return c1 < c2 ? -1 : 1;
		if (!c1)
			break;
	}
	return 0;
}

const char *Y_stristr(const char *s, const char *find) {
	if (!*find)
		return s;
	// Plain quadratic scan: callers search short texts (names, command lines).
	for (; *s; s++) {
		const char *a = s, *b = find;
		while (*a && *b && Y_tolower(static_cast<unsigned char>(*a)) ==
		                       Y_tolower(static_cast<unsigned char>(*b))) {
			a++;
			b++;
		}
		if (!*b)
			return s;
		if (!*a)
			break;  // the rest of the text is shorter than find
	}
	return nullptr;
}

int Y_CountChar(const char *string, char tocount) {
	int count = 0;
	for (; *string; string++)
		if (*string == tocount)
			count++;
	return count;
}

// ---- Changing in place ---------------------------------------------------------------

char *Y_strlwr(char *s1) {
	for (char *s = s1; *s; s++)
		*s = static_cast<char>(Y_tolower(static_cast<unsigned char>(*s)));
	return s1;
}

char *Y_strupr(char *s1) {
	for (char *s = s1; *s; s++)
		*s = static_cast<char>(Y_toupper(static_cast<unsigned char>(*s)));
	return s1;
}

char *Y_CleanStr(char *string) {
	const char *s = string;
	char *d = string;
	while (*s) {
		if (Y_IsColorString(s)) {
			s += 2;
			continue;
		}
		if (Y_isprint(static_cast<unsigned char>(*s)))
			*d++ = *s;
		s++;
	}
	*d = '\0';
	return string;
}

int Y_replace(const char *str1, const char *str2, char *src, int max_len) {
	size_t len1 = strlen(str1);
	if (len1 == 0)
		return 0;  // an empty pattern occurs everywhere; replacing it would never end
	size_t len2 = strlen(str2);
	size_t total = strlen(src);
	int count = 0;

	char *s = strstr(src, str1);
	while (s) {
		if (len2 > len1) {
			// The grown string and its terminator must fit in max_len bytes.
			if (max_len < 1 || total - len1 + len2 + 1 > static_cast<size_t>(max_len))
				break;
		}
		size_t tail = total - static_cast<size_t>(s - src) - len1;  // after the match
		memmove(s + len2, s + len1, tail + 1);
		memcpy(s, str2, len2);
		total = total - len1 + len2;
		count++;
		s = strstr(s + len2, str1);  // the inserted text is never searched again
	}
	return count;
}

int Y_PrintStrlen(const char *string) {
	if (!string)
		return 0;
	int len = 0;
	for (const char *p = string; *p;) {
		if (Y_IsColorString(p)) {
			p += 2;
			continue;
		}
		p++;
		len++;
	}
	return len;
}

// ---- Splitting and skipping ------------------------------------------------------------

// Whitespace of the word splitters: control characters, space and bytes above 127.
static bool Y_IsSplitSpace(char c) {
	unsigned char u = static_cast<unsigned char>(c);
	return u != 0 && (u <= ' ' || u > 127);
}

int Com_Split(char *in, char **out, int outsz, int delim) {
	if (outsz < 1)
		return 0;
	const char sep = static_cast<char>(delim);
	char *p = in;
	int count = 0;
	while (count < outsz) {
		if (delim >= ' ')
			while (Y_IsSplitSpace(*p))
				p++;
		if (!*p)
			break;  // an empty final field is not counted
		out[count++] = p;
		while (*p && *p != sep)
			p++;
		if (!*p)
			break;
		*p++ = '\0';  // also cuts off whatever follows the last permitted field
	}
	// p rests on a terminator here whenever slots remain.
	for (int i = count; i < outsz; i++)
		out[i] = p;
	return count;
}

const char *Com_SkipCharset(const char *s, const char *sep) {
	if (!s)
		return nullptr;
	while (*s && strchr(sep, *s))
		s++;
	return s;
}

const char *Com_SkipTokens(const char *s, int numTokens, const char *sep) {
	if (numTokens <= 0)
		return s;
	const char *p = s;
	int runs = 0;
	while (*p) {
		if (!strchr(sep, *p)) {
			p++;
			continue;
		}
		while (*p && strchr(sep, *p))
			p++;
		if (++runs == numTokens)
			return p;
	}
	return s;
}

// ---- Paths (the only separator is '/') ----------------------------------------------------

const char *COM_SkipPath(const char *pathname) {
	const char *slash = strrchr(pathname, '/');
	return slash ? slash + 1 : pathname;
}

// The last '.' that lies after the last '/', or NULL.
static const char *COM_ExtensionDot(const char *name) {
	const char *dot = strrchr(name, '.');
	if (!dot)
		return nullptr;
	const char *slash = strrchr(name, '/');
	return (!slash || slash < dot) ? dot : nullptr;
}

const char *COM_GetExtension(const char *name) {
	const char *dot = COM_ExtensionDot(name);
	return dot ? dot + 1 : "";
}

bool COM_CompareExtension(const char *in, const char *ext) {
	size_t inlen = strlen(in), extlen = strlen(ext);
	if (inlen < extlen)
		return false;
	return Y_stricmp(in + inlen - extlen, ext) == 0;
}

void COM_StripExtension(const char *in, char *out, int destsize) {
	const char *dot = COM_ExtensionDot(in);
	size_t len = dot ? static_cast<size_t>(dot - in) : strlen(in);
	int size = destsize;  // below 1 stays so, and Y_strncpyz reports it
	if (destsize > 0 && len + 1 < static_cast<size_t>(destsize))
		size = static_cast<int>(len + 1);
	if (in == out && size > 1)
		out[size - 1] = '\0';
	else
		Y_strncpyz(out, in, size);
}

void COM_DefaultExtension(char *path, int maxSize, const char *extension) {
	if (COM_ExtensionDot(path))
		return;
	Y_strcat(path, maxSize, extension);
}

// ---- Parse state -------------------------------------------------------------------------

char com_token[MAX_TOKEN_CHARS];
char com_parsename[MAX_TOKEN_CHARS];
int com_lines;
int com_tokenline;
int com_tokentype;
bool com_tokenTruncated;

void COM_BeginParseSession(const char *name) {
	com_lines = 1;
	com_tokenline = 0;
	Y_strncpyz(com_parsename, name, sizeof(com_parsename));
}

int COM_GetCurrentParseLine(void) { return com_tokenline ? com_tokenline : com_lines; }

void COM_ParseError(const char *format, ...) {
	static char string[4096];
	va_list argptr;
	va_start(argptr, format);
	Y_vsnprintf(string, sizeof(string), format, argptr);
	va_end(argptr);
	Com_Printf("ERROR: %s, line %d: %s\n", com_parsename, COM_GetCurrentParseLine(), string);
}

void COM_ParseWarning(const char *format, ...) {
	static char string[4096];
	va_list argptr;
	va_start(argptr, format);
	Y_vsnprintf(string, sizeof(string), format, argptr);
	va_end(argptr);
	Com_Printf("^3WARNING: ^D%s, line %d: %s\n", com_parsename, COM_GetCurrentParseLine(),
	           string);
}

// ---- The simple tokenizer -----------------------------------------------------------------

const char *COM_Parse(const char **data_p) { return COM_ParseExt(data_p, true); }

const char *COM_ParseExt(const char **data_p, bool allowLineBreaks) {
	constexpr int kMaxLen = MAX_TOKEN_CHARS - 1;
	int len = 0;
	bool hasNewLines = false;

	com_token[0] = '\0';
	com_tokenline = 0;
	com_tokenTruncated = false;
	if (!data_p || !*data_p)
		return com_token;
	const char *data = *data_p;

	for (;;) {
		// Characters are signed here, so bytes above 127 count as whitespace.
		while (static_cast<signed char>(*data) <= ' ') {
			if (!*data) {
				*data_p = nullptr;
				return com_token;
			}
			if (*data == '\n') {
				com_lines++;
				hasNewLines = true;
			}
			data++;
		}
		if (hasNewLines && !allowLineBreaks) {
			*data_p = data;
			return com_token;
		}
		if (data[0] == '/' && data[1] == '/') {
			data += 2;
			while (*data && *data != '\n')
				data++;
		} else if (data[0] == '/' && data[1] == '*') {
			// Lines inside are counted but are no line break for the caller.
			data += 2;
			while (*data && !(data[0] == '*' && data[1] == '/')) {
				if (*data == '\n')
					com_lines++;
				data++;
			}
			if (*data)
				data += 2;
		} else {
			break;
		}
	}

	com_tokenline = com_lines;

	if (*data == '"') {
		data++;
		while (*data && *data != '"') {
			if (*data == '\n')
				com_lines++;
			if (len < kMaxLen)
				com_token[len++] = *data;
			else
				com_tokenTruncated = true;
			data++;
		}
		if (*data == '"')
			data++;
		com_token[len] = '\0';
		*data_p = data;
		return com_token;
	}

	// Over-long words are cut but consumed whole, so the next call starts on a new token.
	do {
		if (len < kMaxLen)
			com_token[len++] = *data;
		else
			com_tokenTruncated = true;
		data++;
	} while (static_cast<signed char>(*data) > ' ');
	com_token[len] = '\0';
	*data_p = data;
	return com_token;
}

// ---- The typed tokenizer ----------------------------------------------------------------

namespace {

// Character classes of COM_ParseComplex, one byte per character code.
enum : unsigned char {
	CC_WORD = 0,  // begins a word and continues it
	CC_SPACE,     // space, tab
	CC_EOL,       // line feed, carriage return
	CC_END,       // NUL
	CC_QUOTE,
	CC_PUNCT,     // a TOKEN_SINGLE character of its own
	CC_OPER,      // = ! > < | & * ( ) and / (comments or a TOKEN_SINGLE)
	CC_WORDSEP,   // may begin a word, but ends one under way: # $ ' @ and code 127
};

struct ParseClasses {
	unsigned char cls[256];
	bool sep[256];  // ends a word under way

	constexpr void Set(const char *chars, unsigned char value) {
		for (; *chars; chars++)
			cls[static_cast<unsigned char>(*chars)] = value;
	}
	constexpr void Separate(const char *chars) {
		for (; *chars; chars++)
			sep[static_cast<unsigned char>(*chars)] = true;
	}

	constexpr ParseClasses() : cls(), sep() {
		for (int c = 0; c < 256; c++) {
			cls[c] = CC_WORD;
			sep[c] = false;
		}
		cls[0] = CC_END;
		Set(" \t", CC_SPACE);
		Set("\n\r", CC_EOL);
		Set("\"", CC_QUOTE);
		Set("%+,:;?[]^`{}~", CC_PUNCT);
		Set("=!><|&*()/", CC_OPER);
		Set("#$'@\x7f", CC_WORDSEP);

		sep[0] = true;
		Separate("\t\n\r []^`{|}~\x7f");
		for (int c = 33; c <= 44; c++)
			sep[c] = true;
		for (int c = 58; c <= 64; c++)
			sep[c] = true;
	}
};

constexpr ParseClasses kParse;

}  // namespace

namespace {

constexpr int kComplexMaxLen = MAX_TOKEN_CHARS - 1;

// Skips a block comment from just after its "/*", counting lines; false when the text
// ends inside it (in then stands on the NUL).
bool ParseComplex_SkipBlockComment(const unsigned char *&in) {
	while (*in && !(in[0] == '*' && in[1] == '/')) {
		if (*in == '\r') {
			com_lines++;
			if (in[1] == '\n')
				in++;
		} else if (*in == '\n') {
			com_lines++;
		}
		in++;
	}
	if (!*in)
		return false;
	in += 2;
	return true;
}

// Skips white space and comments up to the next token. False when the call ends here
// instead: at a line end that breaks (TOKEN_NEWLINE) or inside an unclosed comment
// (TOKEN_END); com_tokentype is then set.
bool ParseComplex_SkipToToken(const unsigned char *&in, bool allowLineBreaks) {
	for (;;) {
		const unsigned char c = *in;
		const unsigned char cls = kParse.cls[c];
		if (cls == CC_SPACE) {
			in++;
		} else if (cls == CC_EOL) {
			in++;
			if (c == '\r' && *in == '\n')
				in++;  // CR LF is one line end
			com_lines++;
			if (!allowLineBreaks) {
				com_tokentype = TOKEN_NEWLINE;
				return false;
			}
		} else if (c == '/' && in[1] == '/') {
			in += 2;
			while (*in && *in != '\n' && *in != '\r')
				in++;  // the line end (or NUL) is then handled as such
		} else if (c == '/' && in[1] == '*') {
			in += 2;
			if (!ParseComplex_SkipBlockComment(in)) {
				com_tokentype = TOKEN_END;
				return false;
			}
		} else {
			return true;
		}
	}
}

// A quoted token, from its opening quote; the text is cut, the input consumed whole.
int ParseComplex_Quoted(const unsigned char *&in) {
	int len = 0;
	in++;
	while (*in && *in != '"') {
		if (*in == '\n' || *in == '\r')
			com_lines++;  // each counts here, so CR LF inside quotes is two lines
		if (len < kComplexMaxLen)
			com_token[len++] = static_cast<char>(*in);
		else
			com_tokenTruncated = true;
		in++;
	}
	if (*in == '"')
		in++;
	com_tokentype = TOKEN_QUOTED;
	return len;
}

// An operator of one or two characters.
int ParseComplex_Operator(const unsigned char *&in) {
	const unsigned char c = in[0], next = in[1];
	int type = TOKEN_SINGLE;
	bool pair = false;
	switch (c) {
	case '=': pair = next == '='; type = pair ? TOKEN_EQUAL : TOKEN_SINGLE; break;
	case '!': pair = next == '='; type = pair ? TOKEN_NOT_EQUAL : TOKEN_SINGLE; break;
	case '>': pair = next == '='; type = pair ? TOKEN_GREATER_EQUAL : TOKEN_GREATER; break;
	case '<': pair = next == '='; type = pair ? TOKEN_LESS_EQUAL : TOKEN_LESS; break;
	case '|': pair = next == '|'; type = pair ? TOKEN_OR : TOKEN_SINGLE; break;
	case '&': pair = next == '&'; type = pair ? TOKEN_AND : TOKEN_SINGLE; break;
	case '*': type = TOKEN_STAR; break;
	case '(': type = TOKEN_OPEN_PAREN; break;
	case ')': type = TOKEN_CLOSE_PAREN; break;
	default: type = TOKEN_SINGLE; break;  // a lone '/'
	}
	int len = 0;
	com_token[len++] = static_cast<char>(*in++);
	if (pair)
		com_token[len++] = static_cast<char>(*in++);
	com_tokentype = type;
	return len;
}

// A word: the first character is taken whatever it is, then up to a separator.
int ParseComplex_Word(const unsigned char *&in) {
	int len = 0;
	do {
		if (len < kComplexMaxLen)
			com_token[len++] = static_cast<char>(*in);
		else
			com_tokenTruncated = true;
		in++;
	} while (!kParse.sep[*in]);
	com_tokentype = TOKEN_WORD;
	return len;
}

}  // namespace

const char *COM_ParseComplex(const char **data_p, bool allowLineBreaks) {
	com_tokentype = TOKEN_SINGLE;
	com_token[0] = '\0';
	com_tokenTruncated = false;
	if (!data_p || !*data_p) {
		com_tokentype = TOKEN_END;
		com_tokenline = com_lines;
		return com_token;
	}
	const unsigned char *in = reinterpret_cast<const unsigned char *>(*data_p);

	const bool atToken = ParseComplex_SkipToToken(in, allowLineBreaks);
	com_tokenline = com_lines;
	int len = 0;
	if (atToken) {
		switch (kParse.cls[*in]) {
		case CC_END:
			// The pointer stays on the NUL, so every further call gives the end again.
			com_tokentype = TOKEN_END;
			break;
		case CC_QUOTE:
			len = ParseComplex_Quoted(in);
			break;
		case CC_PUNCT:
			com_token[len++] = static_cast<char>(*in++);
			com_tokentype = TOKEN_SINGLE;
			break;
		case CC_OPER:
			len = ParseComplex_Operator(in);
			break;
		default:  // CC_WORD, CC_WORDSEP
			len = ParseComplex_Word(in);
			break;
		}
	}
	com_token[len] = '\0';
	*data_p = reinterpret_cast<const char *>(in);
	return com_token;
}

// ---- Script compression ------------------------------------------------------------------

int COM_Compress(char *data_p) {
	if (!data_p)
		return 0;
	const char *in = data_p;
	char *out = data_p;
	bool newline = false, whitespace = false;

	// out never overtakes in: each separator written stands for at least one character
	// read, and comments write nothing.
	while (*in) {
		char c = *in;
		if (c == '/' && in[1] == '/') {
			while (*in && *in != '\n')
				in++;
		} else if (c == '/' && in[1] == '*') {
			in += 2;
			while (*in && !(in[0] == '*' && in[1] == '/'))
				in++;
			if (!*in)
				break;  // an unterminated comment ends the text
			in += 2;
		} else if (c == '\n' || c == '\r') {
			newline = true;
			in++;
		} else if (c == ' ' || c == '\t') {
			whitespace = true;
			in++;
		} else {
			if (newline)
				*out++ = '\n';
			else if (whitespace)
				*out++ = ' ';
			newline = whitespace = false;
			if (c == '"') {
				*out++ = *in++;
				while (*in && *in != '"')
					*out++ = *in++;
				if (*in == '"')
					*out++ = *in++;
			} else {
				*out++ = *in++;
			}
		}
	}
	*out = '\0';
	return static_cast<int>(out - data_p);
}

// ---- Token helpers -------------------------------------------------------------------------

void COM_MatchToken(const char **buf_p, const char *match) {
	const char *token = COM_Parse(buf_p);
	if (strcmp(token, match) != 0)
		Com_Error(ERR_DROP, "MatchToken: %s != %s", token, match);
}

bool SkipBracedSection(const char **program, int depth) {
	if (!program)
		return false;
	for (;;) {
		const char *token = COM_Parse(program);
		if (!*program)
			return false;  // the text ran out before a token was read
		if (token[0] == '{' && token[1] == '\0')
			depth++;
		else if (token[0] == '}' && token[1] == '\0')
			depth--;
		if (depth == 0)
			return true;
	}
}

void SkipRestOfLine(const char **data) {
	if (!data || !*data)
		return;
	const char *p = *data;
	while (*p) {
		if (*p++ == '\n') {
			com_lines++;
			break;
		}
	}
	*data = p;
}

void Parse1DMatrix(const char **buf_p, int x, float *m) {
	COM_MatchToken(buf_p, "(");
	for (int i = 0; i < x; i++)
		m[i] = Y_atof(COM_Parse(buf_p));
	COM_MatchToken(buf_p, ")");
}

void Parse2DMatrix(const char **buf_p, int y, int x, float *m) {
	COM_MatchToken(buf_p, "(");
	for (int i = 0; i < y; i++)
		Parse1DMatrix(buf_p, x, m + i * x);
	COM_MatchToken(buf_p, ")");
}

void Parse3DMatrix(const char **buf_p, int z, int y, int x, float *m) {
	COM_MatchToken(buf_p, "(");
	for (int i = 0; i < z; i++)
		Parse2DMatrix(buf_p, y, x, m + i * x * y);
	COM_MatchToken(buf_p, ")");
}

// ---- The case table ---------------------------------------------------------------------------------

namespace {
constexpr std::array<byte, 256> Y_MakeLocase() {
	std::array<byte, 256> table{};
	for (int i = 0; i < 256; i++)
		table[i] = static_cast<byte>(Y_tolower(i));
	return table;
}
constexpr std::array<byte, 256> y_locase = Y_MakeLocase();
}  // namespace

const byte *const locase = y_locase.data();
