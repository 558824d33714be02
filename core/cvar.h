// cvar.h: console variables: the 2048-entry table, lookup, creation, setting with its
// protection rules, validation, groups and restart (cvar.cpp); the cvar commands
// (cvar_cmds.cpp); Info strings, the configuration file's cvar lines and the game modules'
// mirrors (cvar_config.cpp).
#pragma once

#include "shared/y_shared.h"
#include "filesystem/files.h"

// Flags.
constexpr int CVAR_ARCHIVE = 0x1;
constexpr int CVAR_USERINFO = 0x2;
constexpr int CVAR_SERVERINFO = 0x4;
constexpr int CVAR_SYSTEMINFO = 0x8;
constexpr int CVAR_INIT = 0x10;
constexpr int CVAR_LATCH = 0x20;
constexpr int CVAR_ROM = 0x40;
constexpr int CVAR_USER_CREATED = 0x80;
constexpr int CVAR_TEMP = 0x100;
constexpr int CVAR_CHEAT = 0x200;
constexpr int CVAR_NORESTART = 0x400;
constexpr int CVAR_SERVER_CREATED = 0x800;
constexpr int CVAR_VM_CREATED = 0x1000;
constexpr int CVAR_PROTECTED = 0x2000;
constexpr int CVAR_NODEFAULT = 0x4000;
constexpr int CVAR_PRIVATE = 0x8000;
constexpr int CVAR_DEVELOPER = 0x10000;
constexpr int CVAR_MODIFIED = 0x40000000;
constexpr unsigned CVAR_NONEXISTENT = 0x80000000u;

// Validation types.
enum cvarValidator_t : int { CV_NONE = 0, CV_FLOAT = 1, CV_INTEGER = 2, CV_FSPATH = 3 };

// Change groups.
enum cvarGroup_t : int { CVG_NONE = 0, CVG_RENDERER = 1, CVG_SERVER = 2, CVG_MAX };

constexpr int MAX_CVARS = 2048;

struct cvar_t {
	char *name;
	char *string;
	char *resetString;     // the default
	char *latchedString;   // pending value, or null
	int flags;
	bool modified;         // set on every change, cleared by whoever consumes it
	int modificationCount; // +1 on every change or latch
	float value;
	int integer;
	cvarValidator_t validator;
	char *mins;
	char *maxs;
	char *description;
	cvar_t *next;
	cvar_t *prev;
	cvar_t *hashNext;
	cvar_t *hashPrev;
	int hashIndex;
	cvarGroup_t group;
};

extern int cvar_modifiedFlags;

// A game module's mirror of one cvar, in the module's memory (the layout is shared with
// the modules).
constexpr int MAX_CVAR_VALUE_STRING = 256;
struct vmCvar_t {
	int handle;             // the cvar's table index
	int modificationCount;  // -1 forces the next update
	float value;
	int integer;
	char string[MAX_CVAR_VALUE_STRING];
};
static_assert(sizeof(vmCvar_t) == 272, "vmCvar_t layout");

// Flags a module may not set through registration.
constexpr unsigned CVAR_VM_FORBIDDEN_FLAGS = 0xC000A880u;

cvar_t *Cvar_Get(const char *var_name, const char *value, int flags,
                 const char *mins = nullptr, const char *maxs = nullptr, cvarValidator_t validator = CV_NONE);
cvar_t *Cvar_Set2(const char *var_name, const char *value, bool force);
void Cvar_Set(const char *var_name, const char *value);
cvar_t *Cvar_SetLatched(const char *var_name, const char *value);
void Cvar_Reset(const char *var_name);
void Cvar_ForceReset(const char *var_name);
void Cvar_SetValue(const char *var_name, float value);
void Cvar_SetIntegerValue(const char *var_name, int value);
void Cvar_SetSafe(const char *var_name, const char *value);
void Cvar_SetValueSafe(const char *var_name, float value);

float Cvar_VariableValue(const char *var_name);
int Cvar_VariableIntegerValue(const char *var_name);
const char *Cvar_VariableString(const char *var_name);
void Cvar_VariableStringBuffer(const char *var_name, char *buffer, int bufsize);
void Cvar_VariableStringBufferSafe(const char *var_name, char *buffer, int bufsize, int flag);
unsigned Cvar_Flags(const char *var_name);
bool Cvar_SetModified(const char *var_name, bool modified);
cvar_t *Cvar_FindVar(const char *var_name);

void Cvar_CheckRange(cvar_t *var, const char *mins, const char *maxs, cvarValidator_t type);
void Cvar_SetDescription(cvar_t *var, const char *var_description);
void Cvar_SetGroup(cvar_t *var, cvarGroup_t group);
bool Cvar_CheckGroup(cvarGroup_t group);
void Cvar_ResetGroup(cvarGroup_t group, bool resetModifiedFlags);

bool Cvar_Command(void);
void Cvar_Print(const cvar_t *v);
// The value as printed: a private cvar's (a password's) never reaches the console or the log.
const char *Cvar_Shown(const cvar_t *cv, const char *value);
void Cvar_Restart(bool unsetVM);
void Cvar_SetCheatState(void);
cvar_t *Cvar_Unset(cvar_t *cv);
void Cvar_Init(void);
void Cvar_InitCommands(void);  // the cvar console commands (cvar_cmds.cpp), from Cvar_Init

// For the cvar commands, the configuration writer and the module mirrors.
void Cvar_Sort(void);             // relinks the list in name order when a cvar was created
cvar_t *Cvar_FirstVar(void);      // head of the list of live cvars
int Cvar_NumIndexes(void);        // one more than the highest index ever used
// The record of a module's handle, or null for a handle outside 0..Cvar_NumIndexes()-1;
// the record may be free (no name) when its cvar was removed.
cvar_t *Cvar_FromHandle(int handle);
int Cvar_HandleOf(const cvar_t *var);  // the record's table index
void Cvar_CommandCompletion(void (*callback)(const char *s));  // every cvar name

// The configuration file holds archived values between double quotes, unescaped: a value
// holding a double quote, CR or LF could not read back as itself (or would read back as
// further commands), so an archived cvar refuses such a value at set time.
bool Cvar_ArchiveSafeValue(const char *value);

// ---- Info strings, configuration and module mirrors (cvar_config.cpp) ----------------------------
const char *Cvar_InfoString(int bit, bool *truncated);      // 1024-character static buffer
const char *Cvar_InfoString_Big(int bit, bool *truncated);  // 8192-character static buffer
void Cvar_InfoStringBuffer(int bit, char *buff, int buffsize);
void Cvar_WriteVariables(fileHandle_t f);  // the "seta" lines of the configuration file
void Cvar_Register(vmCvar_t *vmCvar, const char *varName, const char *defaultValue, int flags);
void Cvar_Update(vmCvar_t *vmCvar);

// The completion callback of the cvar commands: the second argument as a cvar name.
void Cvar_CompleteCvarName(const char *args, int argNum);
