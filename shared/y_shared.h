// y_shared.h: the definitions every deliverable shares (the two programs, both renderer
// libraries and the native game modules): basic types and limits, the error levels, the
// printing and error entry points each deliverable provides, and the bounded string,
// character, colour-escape and text-parsing helpers of y_shared.cpp.
//
// Strings are NUL-terminated bytes and every size argument counts the terminator.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#define LF_PRODUCT_NAME "Lumenforge"
#define LF_VERSION_TEXT "Lumenforge 0.5.0"

#if defined(__GNUC__)
#define LF_PRINTF(fmtIndex, argIndex) __attribute__((format(printf, fmtIndex, argIndex)))
#define LF_EXPORT __attribute__((visibility("default")))
#else
#define LF_PRINTF(fmtIndex, argIndex)
#define LF_EXPORT
#endif

typedef unsigned char byte;

constexpr int MAX_STRING_CHARS = 1024;   // one console line or one token list
constexpr int MAX_STRING_TOKENS = 1024;  // tokens of one console line
constexpr int MAX_TOKEN_CHARS = 1024;    // one token of the text parsers
constexpr int MAX_INFO_STRING = 1024;
constexpr int BIG_INFO_STRING = 8192;
constexpr int MAX_GAMEPATH = 64;         // a game file name with its terminator
constexpr int MAX_OSPATH = 256;          // a path on the host's disk
constexpr int MAX_PRINT_MSG = 8192;      // one printed message with its terminator

// Error levels of Com_Error.
enum errorParm_t : int {
	ERR_FATAL = 0,             // ends the program
	ERR_DROP = 1,              // ends the game, prints the banner, keeps the program running
	ERR_SERVERDISCONNECT = 2,  // the server went away: like a drop, without the banner
	ERR_DISCONNECT = 3,        // the client disconnected: like a drop, leaves com_errorMessage alone
};

// Supplied by every deliverable: the programs' own in core/common.cpp, a renderer
// library's forwarding through its import table.
[[noreturn]] void Com_Error(int level, const char *fmt, ...) LF_PRINTF(2, 3);
void Com_Printf(const char *fmt, ...) LF_PRINTF(1, 2);

// ---- Colour escapes ----------------------------------------------------------------
// '^' followed by any character other than NUL and '^' is one two-character escape.
constexpr char Y_COLOR_ESCAPE = '^';
inline bool Y_IsColorString(const char *p) {
	return p && p[0] == Y_COLOR_ESCAPE && p[1] != '\0' && p[1] != Y_COLOR_ESCAPE;
}

#define S_COLOR_BLACK "^0"
#define S_COLOR_RED "^1"
#define S_COLOR_GREEN "^2"
#define S_COLOR_YELLOW "^3"
#define S_COLOR_BLUE "^4"
#define S_COLOR_CYAN "^5"
#define S_COLOR_MAGENTA "^6"
#define S_COLOR_WHITE "^7"

// ---- Characters and numbers --------------------------------------------------------
bool Y_isprint(int c);
bool Y_islower(int c);
bool Y_isupper(int c);
bool Y_isalpha(int c);
// The one case fold of the engine: only A to Z and a to z change, whatever the locale, so
// names compare and hash alike everywhere. constexpr so tables can be built from them.
constexpr int Y_tolower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
constexpr int Y_toupper(int c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }
// The same fold as a 256-byte table (every byte to itself, A to Z to a to z), for compares
// that look both characters up.
extern const byte *const locase;
bool Y_isanumber(const char *s);
bool Y_isintegral(float f);
float Com_Clamp(float min, float max, float value);

// ---- Copying and formatting ---------------------------------------------------------
void Y_strncpyz(char *dest, const char *src, int destsize);
void Y_strcat(char *dest, int size, const char *src);
char *Y_stradd(char *dest, const char *src);
int Y_vsnprintf(char *dest, int size, const char *fmt, va_list argptr);
int Com_sprintf(char *dest, int size, const char *fmt, ...) LF_PRINTF(3, 4);
char *va(const char *format, ...) LF_PRINTF(1, 2);
void Com_TruncateLongString(char *buffer, const char *s);

// ---- Comparing and searching ---------------------------------------------------------
bool Y_streq(const char *s1, const char *s2);
int Y_strncmp(const char *s1, const char *s2, int n);
int Y_stricmp(const char *s1, const char *s2);
int Y_stricmpn(const char *s1, const char *s2, int n);
const char *Y_stristr(const char *s, const char *find);
int Y_CountChar(const char *string, char tocount);

// ---- Changing in place ---------------------------------------------------------------
char *Y_strlwr(char *s1);
char *Y_strupr(char *s1);
char *Y_CleanStr(char *string);
int Y_replace(const char *str1, const char *str2, char *src, int max_len);
int Y_PrintStrlen(const char *string);

// ---- Splitting and skipping ------------------------------------------------------------
int Com_Split(char *in, char **out, int outsz, int delim);
const char *Com_SkipCharset(const char *s, const char *sep);
const char *Com_SkipTokens(const char *s, int numTokens, const char *sep);

// ---- Paths (the only separator is '/') ----------------------------------------------------
const char *COM_SkipPath(const char *pathname);
const char *COM_GetExtension(const char *name);
bool COM_CompareExtension(const char *in, const char *ext);
void COM_StripExtension(const char *in, char *out, int destsize);
void COM_DefaultExtension(char *path, int maxSize, const char *extension);

// ---- Text parsing ----------------------------------------------------------------------------
enum tokenType_t : int {
	TOKEN_SINGLE = 0,
	TOKEN_WORD,
	TOKEN_QUOTED,
	TOKEN_EQUAL,
	TOKEN_NOT_EQUAL,
	TOKEN_GREATER,
	TOKEN_GREATER_EQUAL,
	TOKEN_LESS,
	TOKEN_LESS_EQUAL,
	TOKEN_STAR,
	TOKEN_OR,
	TOKEN_AND,
	TOKEN_OPEN_PAREN,
	TOKEN_CLOSE_PAREN,
	TOKEN_NEWLINE,
	TOKEN_END,
};

// The parse state shared by both tokenizers; static storage, overwritten by every call.
extern char com_token[MAX_TOKEN_CHARS];      // the last token, at most 1023 characters
extern char com_parsename[MAX_TOKEN_CHARS];  // name of the text being parsed, for messages
extern int com_lines;                        // current line, counted as line ends are passed
extern int com_tokenline;                    // line where the last token began, or 0
extern int com_tokentype;                    // type of the last COM_ParseComplex token
extern bool com_tokenTruncated;              // the last token was longer than 1023 characters and cut

void COM_BeginParseSession(const char *name);
int COM_GetCurrentParseLine(void);
void COM_ParseError(const char *format, ...) LF_PRINTF(1, 2);
void COM_ParseWarning(const char *format, ...) LF_PRINTF(1, 2);
const char *COM_Parse(const char **data_p);
const char *COM_ParseExt(const char **data_p, bool allowLineBreaks);
const char *COM_ParseComplex(const char **data_p, bool allowLineBreaks);
int COM_Compress(char *data_p);
void COM_MatchToken(const char **buf_p, const char *match);
bool SkipBracedSection(const char **program, int depth);
void SkipRestOfLine(const char **data);
void Parse1DMatrix(const char **buf_p, int x, float *m);
void Parse2DMatrix(const char **buf_p, int y, int x, float *m);
void Parse3DMatrix(const char **buf_p, int z, int y, int x, float *m);

#include "shared/y_math.h"
#include "shared/y_info.h"
#include "shared/y_hash.h"
