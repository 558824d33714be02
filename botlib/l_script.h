// l_script.h: the bot library's script lexer. A script is a text (a file read through the
// import table, or a copy of a buffer) cut into tokens: strings, literals, numbers, names
// and punctuation, each with its value, subtype bits and position. The token kinds, the
// number bits and the punctuation numbers reach the game modules through source handles,
// so their values are fixed.
#pragma once

#include "shared/y_shared.h"

constexpr int MAX_TOKEN = 1024;       // one token's text with its terminator
constexpr int MAX_SCRIPT_PATH = 64;   // base folder, '/' and file name with the terminator
constexpr int MAX_SCRIPT_NAME = 1024; // the name a script keeps, with the terminator

// Token kinds (0 is a primitive token).
enum : int {
	TOKEN_STRING = 1,
	TOKEN_LITERAL = 2,
	TOKEN_NUMBER = 3,
	TOKEN_NAME = 4,
	TOKEN_PUNCTUATION = 5,
};

// Number subtype bits.
enum : int {
	NUMBER_DECIMAL = 0x0008,
	NUMBER_HEX = 0x0100,
	NUMBER_OCTAL = 0x0200,
	NUMBER_BINARY = 0x0400,
	NUMBER_FLOAT = 0x0800,
	NUMBER_INTEGER = 0x1000,
	NUMBER_LONG = 0x2000,
	NUMBER_UNSIGNED = 0x4000,
};

// Lexer flags of a script.
enum : int {
	SCRIPT_NOERRORS = 0x01,
	SCRIPT_NOWARNINGS = 0x02,
	SCRIPT_NOSTRINGJOIN = 0x04,
	SCRIPT_NOESCAPES = 0x08,
	SCRIPT_PRIMITIVE = 0x10,
};

// Punctuation numbers of the default list (the subtype of a punctuation token).
enum : int {
	P_RSHIFT_ASSIGN = 1,
	P_LSHIFT_ASSIGN = 2,
	P_PARMS = 3,
	P_PRECOMPMERGE = 4,
	P_LOGIC_AND = 5,
	P_LOGIC_OR = 6,
	P_LOGIC_GEQ = 7,
	P_LOGIC_LEQ = 8,
	P_LOGIC_EQ = 9,
	P_LOGIC_UNEQ = 10,
	P_MUL_ASSIGN = 11,
	P_DIV_ASSIGN = 12,
	P_MOD_ASSIGN = 13,
	P_ADD_ASSIGN = 14,
	P_SUB_ASSIGN = 15,
	P_INC = 16,
	P_DEC = 17,
	P_BIN_AND_ASSIGN = 18,
	P_BIN_OR_ASSIGN = 19,
	P_BIN_XOR_ASSIGN = 20,
	P_RSHIFT = 21,
	P_LSHIFT = 22,
	P_POINTERREF = 23,
	P_CPP1 = 24,
	P_CPP2 = 25,
	P_MUL = 26,
	P_DIV = 27,
	P_MOD = 28,
	P_ADD = 29,
	P_SUB = 30,
	P_ASSIGN = 31,
	P_BIN_AND = 32,
	P_BIN_OR = 33,
	P_BIN_XOR = 34,
	P_BIN_NOT = 35,
	P_LOGIC_NOT = 36,
	P_LOGIC_GREATER = 37,
	P_LOGIC_LESS = 38,
	P_REF = 39,
	P_COMMA = 40,
	P_SEMICOLON = 41,
	P_COLON = 42,
	P_QUESTIONMARK = 43,
	P_PARENTHESESOPEN = 44,
	P_PARENTHESESCLOSE = 45,
	P_BRACEOPEN = 46,
	P_BRACECLOSE = 47,
	P_SQBRACKETOPEN = 48,
	P_SQBRACKETCLOSE = 49,
	P_BACKSLASH = 50,
	P_PRECOMP = 51,
	P_DOLLAR = 52,
};

struct punctuation_t {
	const char *text;     // null ends a list
	int number;
	punctuation_t *next;  // next punctuation with the same first character, longest first
};

struct token_t {
	char text[MAX_TOKEN];  // strings and literals keep their quotes
	int type;
	int subtype;           // string/literal/name: length; number: bits; punctuation: number
	unsigned int intValue;
	float floatValue;
	const char *whiteSpaceStart;  // the white space before the token, in the script text
	const char *whiteSpaceEnd;
	int line;
	int linesCrossed;
	// How many define expansions produced this token (0: read from a script); the
	// precompiler stops expansions that feed each other at a fixed depth.
	int expansionDepth;
	token_t *next;
};

struct script_t {
	char fileName[MAX_SCRIPT_NAME];
	char *buffer;  // the text, zero-terminated, stored behind the record
	const char *cursor;
	const char *end;  // buffer + length: the terminator
	const char *lastCursor;
	const char *whiteSpaceStart;
	const char *whiteSpaceEnd;
	int length;
	int line;
	int lastLine;
	int tokenAvailable;
	int flags;
	punctuation_t *punctuations;
	punctuation_t **punctuationTable;  // 256 chain heads, one block
	token_t token;                     // the last token read
	script_t *next;                    // the include stack of a precompiler source
};

// Loading. A file is looked up as "<base folder>/<name>" through the import table; no file
// gives null without a message. A name whose path does not fit is refused with an error
// message (never looked up cut).
script_t *LoadScriptFile(const char *filename);
script_t *LoadScriptMemory(const char *ptr, int length, const char *name);
void FreeScript(script_t *script);
void PS_SetBaseFolder(const char *path);
void ResetScript(script_t *script);
void SetScriptFlags(script_t *script, int flags);
int GetScriptFlags(script_t *script);
void SetScriptPunctuations(script_t *script, punctuation_t *p);  // null: the default list
int EndOfScript(script_t *script);
int NumLinesCrossed(script_t *script);
const char *PunctuationFromNum(script_t *script, int num);

// The path LoadScriptFile forms for a name; false (and an empty path) when it does not fit.
bool PS_ScriptPath(char *out, int size, const char *filename);
// As LoadScriptFile, silent: *tooLong tells a refused name from a missing file.
script_t *PS_LoadScriptFile(const char *filename, bool *tooLong);

// Reading: 1 on success, 0 at the end of the text or after an error.
int PS_ReadToken(script_t *script, token_t *token);
int PS_ExpectTokenString(script_t *script, const char *string);
int PS_ExpectTokenType(script_t *script, int type, int subtype, token_t *token);
int PS_ExpectAnyToken(script_t *script, token_t *token);
int PS_CheckTokenString(script_t *script, const char *string);
int PS_CheckTokenType(script_t *script, int type, int subtype, token_t *token);
int PS_SkipUntilString(script_t *script, const char *string);
void PS_UnreadLastToken(script_t *script);
void PS_UnreadToken(script_t *script, token_t *token);
char PS_NextWhiteSpaceChar(script_t *script);
int PS_ReadLiteral(script_t *script, token_t *token);
int ScriptSkipTo(script_t *script, const char *value);
int ReadSignedInt(script_t *script);
float ReadSignedFloat(script_t *script);
void StripDoubleQuotes(char *string);
void StripSingleQuotes(char *string);

// "file %s, line %d: %s\n" through the import's print, type 3 (error) or 2 (warning),
// unless the script's flags silence it.
void ScriptError(script_t *script, const char *fmt, ...) LF_PRINTF(2, 3);
void ScriptWarning(script_t *script, const char *fmt, ...) LF_PRINTF(2, 3);

// A float's value truncated toward zero, modulo 2^32 (0 when it is not finite).
unsigned int PS_FloatToUnsigned(double value);
// The description of number subtype bits used by the "expected %s, found %s" messages.
void PS_NumberDescription(int subtype, char *out, int size);
