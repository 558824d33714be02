// l_precomp.h: the bot library's precompiler. A source reads a script with C-like
// preprocessing (includes, conditional regions, defines with parameters, the # and ##
// operators, expressions) and hands out finished tokens. The game modules reach sources
// through small integer handles and copy each token into a pc_token_t of their own.
#pragma once

#include "botlib/l_script.h"

constexpr int DEFINEHASHSIZE = 1024;
constexpr int MAX_DEFINEPARMS = 128;
constexpr int MAX_SOURCEFILES = 64;  // handles 1 to 63; 0 means failure
// Define expansions that feed each other end at this depth of nested expansions, or when
// one token read from a script has grown into this many expanded tokens.
constexpr int MAX_DEFINE_EXPANSION_DEPTH = 64;
constexpr int MAX_DEFINE_EXPANSION_TOKENS = 4096;

// define_t flags and built-ins.
enum : int { DEFINE_LOCKED = 1 };
enum : int { BUILTIN_LINE = 1, BUILTIN_FILE = 2, BUILTIN_DATE = 3, BUILTIN_TIME = 4 };

// Kinds of conditional regions.
enum : int { COND_IF = 1, COND_ELSE = 2, COND_ELIF = 4, COND_IFDEF = 8, COND_IFNDEF = 16 };

struct define_t {
	char *name;  // compared case-sensitively
	int flags;
	int builtin;
	int numParms;
	token_t *parms;   // parameter names in order
	token_t *tokens;  // the body, unexpanded
	define_t *next;   // the global define list
	define_t *hashNext;
};

struct condentry_t {
	int kind;
	int skip;  // 1 when the region's text is dropped
	script_t *script;
	condentry_t *next;
};

struct source_t {
	char fileName[MAX_SCRIPT_NAME];
	char includePath[MAX_SCRIPT_NAME];
	script_t *scriptStack;  // the current script first
	token_t *tokens;        // pending tokens, read before any script text
	define_t **defineHash;  // DEFINEHASHSIZE buckets
	condentry_t *conditions;
	int skip;  // open regions whose text is dropped; tokens go out only at 0
	token_t token;  // the last token handed out
	// Tokens expanded since a token was last read from a script text.
	int expandedTokens;
	// Set while a #define reads the finished token that opens its parameter list: a
	// directive there could redefine or remove the define being built, so it is refused.
	int readingDefineParms;
	int refusedDirective;
};

// The token record of a source handle. It crosses into the game modules' memory, so the
// layout is fixed: 1040 bytes.
struct pc_token_t {
	int type;
	int subtype;
	int intValue;
	float floatValue;
	char text[MAX_TOKEN];
};
static_assert(sizeof(pc_token_t) == 1040);
static_assert(offsetof(pc_token_t, text) == 16);

// ---- Sources and reading (l_precomp.cpp) ------------------------------------------------
source_t *LoadSourceFile(const char *filename);
source_t *LoadSourceMemory(const char *ptr, int length, const char *name);
void FreeSource(source_t *source);
void PC_SetBaseFolder(const char *path);
void PC_SetIncludePath(source_t *source, const char *path);
// 1 with the next finished token; 0 at the end of the source or after an error.
int PC_ReadToken(source_t *source, token_t *token);
int PC_ExpectTokenString(source_t *source, const char *string);
int PC_ExpectTokenType(source_t *source, int type, int subtype, token_t *token);
int PC_ExpectAnyToken(source_t *source, token_t *token);
int PC_CheckTokenString(source_t *source, const char *string);
int PC_CheckTokenType(source_t *source, int type, int subtype, token_t *token);
int PC_SkipUntilString(source_t *source, const char *string);
void PC_UnreadLastToken(source_t *source);
void PC_UnreadToken(source_t *source, token_t *token);
// "file %s, line %d: %s\n" with the current script's name and line, type 3 or 2.
void SourceError(source_t *source, const char *fmt, ...) LF_PRINTF(2, 3);
void SourceWarning(source_t *source, const char *fmt, ...) LF_PRINTF(2, 3);

// Steps shared by the precompiler's files.
int PC_ReadSourceToken(source_t *source, token_t *token);
void PC_UnreadSourceToken(source_t *source, token_t *token);
int PC_ReadLine(source_t *source, token_t *token);
token_t *PC_CopyToken(token_t *token);  // a zone block; none left is a fatal error
void PC_FreeToken(token_t *token);
void PC_FreeTokenList(token_t *list);
void PC_InitTokenHeap(void);

// ---- Expressions (l_precomp_eval.cpp) ---------------------------------------------------
int PC_OperatorPriority(int op);
int PC_EvaluateTokens(source_t *source, token_t *tokens, int *intvalue, float *floatvalue, int integer);
int PC_Evaluate(source_t *source, int *intvalue, float *floatvalue, int integer);
int PC_DollarEvaluate(source_t *source, int *intvalue, float *floatvalue, int integer);

// ---- Defines (l_precomp_define.cpp) -----------------------------------------------------
int PC_NameHash(const char *name);
void PC_AddDefineToHash(define_t *define, define_t **definehash);
define_t *PC_FindHashedDefine(define_t **definehash, const char *name);
define_t *PC_FindDefine(define_t *defines, const char *name);
int PC_FindDefineParm(define_t *define, const char *name);
void PC_FreeDefine(define_t *define);
define_t *PC_CopyDefine(source_t *source, define_t *define);
define_t *PC_DefineFromString(const char *string);
int PC_AddDefine(source_t *source, const char *string);
int PC_AddGlobalDefine(char *string);
int PC_RemoveGlobalDefine(const char *name);
void PC_RemoveAllGlobalDefines(void);
void PC_AddGlobalDefinesToSource(source_t *source);
void PC_AddBuiltinDefines(source_t *source);
int PC_ExpandDefineIntoSource(source_t *source, token_t *deftoken, define_t *define);
void PC_PrintDefineHashTable(define_t **definehash);
int PC_Directive_define(source_t *source);
int PC_Directive_undef(source_t *source);
int PC_WhiteSpaceBeforeToken(token_t *token);
void PC_ClearTokenWhiteSpace(token_t *token);

// ---- Source handles (l_precomp_handle.cpp), export slots 125 to 129 ---------------------
int PC_LoadSourceHandle(const char *filename);
int PC_FreeSourceHandle(int handle);
int PC_ReadTokenHandle(int handle, pc_token_t *pc_token);
int PC_SourceFileAndLine(int handle, char *filename, int *line);
void PC_CheckOpenSourceHandles(void);
