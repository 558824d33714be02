// cvar.cpp: console variables. A fixed table of 2048 records (a record's index is the
// handle modules keep), a list of the live ones (newest first, sorted by name on demand)
// and 256 hash buckets for case-insensitive lookup by name.
//
// Setting goes through Cvar_Set2: without force the protection flags (read-only, init,
// cheat, developer) can refuse, and a latch cvar keeps the new value pending until its
// next registration; with force everything applies. Values are validated against the
// cvar's type and range before they are compared or stored.
//
// Every string of a record is a zone copy; replacing one always copies the new text
// before freeing the old one, because the new text often points into the same record
// (its default, its bounds or its own value).

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "core/common.h"
#include "filesystem/files.h"

constexpr int FILE_HASH_SIZE = 256;
constexpr int MAX_CVAR_NAME = 1023;  // a valid name is shorter

static cvar_t cvar_indexes[MAX_CVARS];
static int cvar_numIndexes;
static int cvar_count;  // records in use
// Records that cvars created by commands can never take (see Cvar_FreeRecord): half the
// table, more than the engine, the renderer and the game modules register together.
constexpr int CVAR_CODE_RESERVE = MAX_CVARS / 2;
static cvar_t *cvar_vars;
static cvar_t *hashTable[FILE_HASH_SIZE];
static bool cvar_sort;
static bool cvar_group[CVG_MAX];

int cvar_modifiedFlags;

static cvar_t *cvar_cheats;     // sv_cheats
static cvar_t *cvar_developer;  // developer


// ---- Names and lookup --------------------------------------------------------------------------------

static int Cvar_HashValue(const char *name) {
	unsigned hash = 0;
	for (int i = 0; name[i]; i++) {
		const unsigned c = (unsigned)Y_tolower((byte)name[i]);
		hash += c * (unsigned)(i + 119);
	}
	return (int)(hash & (FILE_HASH_SIZE - 1));
}

static bool Cvar_ValidateName(const char *name) {
	if (!name || !name[0])
		return false;
	int len = 0;
	for (const char *s = name; *s; s++, len++) {
		const int c = (byte)*s;
		if (c < 0x21 || c > 0x7d || c == '"' || c == '%' || c == ';' || c == '\\')
			return false;
		if (len >= MAX_CVAR_NAME - 1)
			return false;
	}
	return true;
}

cvar_t *Cvar_FindVar(const char *var_name) {
	if (!var_name)
		return nullptr;
	for (cvar_t *var = hashTable[Cvar_HashValue(var_name)]; var; var = var->hashNext) {
		if (!Y_stricmp(var_name, var->name))
			return var;
	}
	return nullptr;
}

// The leading decimal integer, clamped to the int range; 0 when there is none.
static int Cvar_LeadingInt(const char *s) {
	const long v = strtol(s, nullptr, 10);
	if (v > 0x7fffffffL)
		return 0x7fffffff;
	if (v < -0x7fffffffL - 1)
		return -0x7fffffff - 1;
	return (int)v;
}

// ---- Reading -----------------------------------------------------------------------------------------

float Cvar_VariableValue(const char *var_name) {
	const cvar_t *var = Cvar_FindVar(var_name);
	return var ? var->value : 0.0f;
}

int Cvar_VariableIntegerValue(const char *var_name) {
	const cvar_t *var = Cvar_FindVar(var_name);
	return var ? var->integer : 0;
}

const char *Cvar_VariableString(const char *var_name) {
	const cvar_t *var = Cvar_FindVar(var_name);
	return var ? var->string : "";
}

void Cvar_VariableStringBuffer(const char *var_name, char *buffer, int bufsize) {
	const cvar_t *var = Cvar_FindVar(var_name);
	if (!var)
		*buffer = '\0';
	else
		Y_strncpyz(buffer, var->string, bufsize);
}

void Cvar_VariableStringBufferSafe(const char *var_name, char *buffer, int bufsize, int flag) {
	const cvar_t *var = Cvar_FindVar(var_name);
	if (!var || (var->flags & flag))
		*buffer = '\0';
	else
		Y_strncpyz(buffer, var->string, bufsize);
}

unsigned Cvar_Flags(const char *var_name) {
	const cvar_t *var = Cvar_FindVar(var_name);
	if (!var)
		return CVAR_NONEXISTENT;
	return var->modified ? ((unsigned)var->flags | CVAR_MODIFIED) : (unsigned)var->flags;
}

bool Cvar_SetModified(const char *var_name, bool modified) {
	cvar_t *var = Cvar_FindVar(var_name);
	if (!var)
		return false;
	var->modified = modified;
	return true;
}

// ---- Validation --------------------------------------------------------------------------------------

static bool Cvar_IsIntegralText(const char *s) {
	if (*s == '-')
		s++;
	if (!*s)
		return false;
	for (; *s; s++) {
		if (*s < '0' || *s > '9')
			return false;
	}
	return true;
}

// "inf", "nan" and numbers beyond the float range read as numbers, but no float holds
// them as typed: the value would differ from its own text (and reach the info strings so).
static bool Cvar_IsFloatText(const char *s) {
	const double d = strtod(s, nullptr);
	return std::isfinite(d) && fabs(d) <= (double)FLT_MAX;
}

/*
Cvar_Validate: the value the cvar may take for value: value itself, its default, one of
its bounds, its current value, or an integer printed back. The result is valid until the
next call or until the record's strings change. warn prints why a value was replaced:
type faults as developer warnings, a plain range fault always.
*/
static const char *Cvar_Validate(cvar_t *var, const char *value, bool warn) {
	static char intbuf[32];
	if (!value)
		return value;

	if (var->validator == CV_FLOAT || var->validator == CV_INTEGER) {
		if (!Y_isanumber(value) || (var->validator == CV_FLOAT && !Cvar_IsFloatText(value))) {
			if (warn)
				Com_WPrintf("Cvar '%s' must be numeric, setting to '%s'\n", var->name, var->resetString);
			return var->resetString;
		}
		char msg[MAX_STRING_CHARS * 2];
		msg[0] = '\0';
		bool converted = false;
		if (var->validator == CV_INTEGER) {
			if (!Cvar_IsIntegralText(value)) {
				Com_sprintf(intbuf, sizeof(intbuf), "%i", Cvar_LeadingInt(value));
				Com_sprintf(msg, sizeof(msg), "Cvar '%s' must be integral", var->name);
				value = intbuf;
				converted = true;
			}
		}
		const char *bound = nullptr;
		const char *boundName = nullptr;
		if (var->validator == CV_INTEGER) {
			const int v = Cvar_LeadingInt(value);
			if (var->mins && v < Cvar_LeadingInt(var->mins)) {
				bound = var->mins;
				boundName = "min";
			} else if (var->maxs && v > Cvar_LeadingInt(var->maxs)) {
				bound = var->maxs;
				boundName = "max";
			}
		} else {
			const float v = Y_atof(value);
			if (var->mins && v < Y_atof(var->mins)) {
				bound = var->mins;
				boundName = "min";
			} else if (var->maxs && v > Y_atof(var->maxs)) {
				bound = var->maxs;
				boundName = "max";
			}
		}
		if (bound) {
			value = bound;
			if (warn) {
				if (converted) {
					Com_WPrintf("%s and is out of range (%s '%s'), setting to '%s'\n", msg, boundName, bound,
					            value);
				} else {
					Com_Printf("WARNING: Cvar '%s' is out of range (%s '%s'), setting to '%s'\n", var->name,
					           boundName, bound, value);
				}
			}
		} else if (converted && warn) {
			Com_WPrintf("%s, setting to '%s'\n", msg, value);
		}
		return value;
	}

	if (var->validator == CV_FSPATH && FS_InvalidGameDir(value)) {
		if (!FS_InvalidGameDir(var->string)) {
			if (warn)
				Com_Printf("WARNING: Cvar '%s' contains invalid patterns\n", var->name);
			return var->string;
		}
		if (warn)
			Com_Printf("WARNING: Cvar '%s' contains invalid patterns, setting to '%s'\n", var->name,
			           var->resetString);
		return var->resetString;
	}
	return value;
}

// ---- Creation ------------------------------------------------------------------------------------------

static void Cvar_ReplaceString(char **field, const char *value) {
	char *old = *field;
	*field = CopyString(value);
	if (old)
		Z_Free(old);
}

static void Cvar_DropLatched(cvar_t *var) {
	if (var->latchedString) {
		Z_Free(var->latchedString);
		var->latchedString = nullptr;
	}
}

/*
Cvar_Reregister: a registration of a cvar that exists already. Code that registers a cvar
takes it over from the user (its default wins, and for a cvar the user may not set, its
value); the ownership marks say whether only modules, only the server or only commands
ever registered it. Flags are only ever added here.
*/
static cvar_t *Cvar_Reregister(cvar_t *var, const char *var_name, const char *var_value, int flags,
                               const char *mins, const char *maxs, cvarValidator_t validator) {
	var_value = Cvar_Validate(var, var_value, false);
	const bool wasUserCreated = (var->flags & CVAR_USER_CREATED) != 0;

	// A cvar stays module-created (or server-created) only while every registration
	// came from a module (or the server).
	if (var->flags & CVAR_VM_CREATED) {
		if (!(flags & CVAR_VM_CREATED))
			var->flags &= ~CVAR_VM_CREATED;
	} else if (!wasUserCreated) {
		flags &= ~CVAR_VM_CREATED;
	}

	if (wasUserCreated) {
		var->flags &= ~CVAR_USER_CREATED;
		// Code now owns the cvar: its default wins, and for a cvar the user may not
		// set at all, also its value (applied below through the latched string).
		if ((flags & CVAR_ROM) || ((flags & CVAR_DEVELOPER) && !cvar_developer->integer))
			Cvar_ReplaceString(&var->latchedString, var_value);
		// var_value may be the old default itself: keep reading the new copy.
		Cvar_ReplaceString(&var->resetString, var_value);
		var_value = var->resetString;
	}

	if (var->flags & CVAR_SERVER_CREATED) {
		if (!(flags & CVAR_SERVER_CREATED))
			var->flags &= ~CVAR_SERVER_CREATED;
	} else if (!wasUserCreated) {
		flags &= ~CVAR_SERVER_CREATED;
	}

	if ((flags & CVAR_ARCHIVE) && !(var->flags & CVAR_ARCHIVE) &&
	    !(Cvar_ArchiveSafeValue(var->string) && (!var->latchedString || Cvar_ArchiveSafeValue(var->latchedString)))) {
		Com_Printf("%s holds a double quote or a line break and is not archived.\n", var->name);
		flags &= ~CVAR_ARCHIVE;
	}
	var->flags |= flags;

	if (!var->resetString[0]) {
		Cvar_ReplaceString(&var->resetString, var_value);
		var_value = var->resetString;
	} else if (var_value[0] && strcmp(var->resetString, var_value)) {
		Com_DPrintf("Warning: cvar \"%s\" given initial values: \"%s\" and \"%s\"\n", var_name,
		            var->resetString, var_value);
	}

	if (var->latchedString) {
		char *s = var->latchedString;
		var->latchedString = nullptr;
		Cvar_Set2(var_name, s, true);
		Z_Free(s);
	}

	// A value the user gave before the code registered the cvar (a command-line set) is
	// held to the code's range, like every later set: callers rely on it.
	if (wasUserCreated && (mins || maxs || validator != CV_NONE))
		Cvar_CheckRange(var, mins, maxs, validator);

	cvar_modifiedFlags |= flags;
	return var;
}

/*
Cvar_FreeRecord: the lowest free record for a new cvar, or none. Cvars that commands create
(a configuration file may hold any number) may fill only part of the table, so that the
cvars the code registers later in start-up always find a record: a full table would
otherwise be fatal at every start until the file is edited by hand.
*/
static cvar_t *Cvar_FreeRecord(const char *var_name, int flags) {
	if ((flags & CVAR_USER_CREATED) && cvar_count >= MAX_CVARS - CVAR_CODE_RESERVE) {
		Com_Printf("Too many cvars: \"%s\" is not created (commands may create %i of the %i)\n", var_name,
		           MAX_CVARS - CVAR_CODE_RESERVE, MAX_CVARS);
		return nullptr;
	}
	int index = 0;
	while (index < MAX_CVARS && cvar_indexes[index].name)
		index++;
	if (index >= MAX_CVARS) {
		if (!com_errorEntered)
			Com_Error(ERR_FATAL, "Error: Too many cvars, cannot create a new one!");
		return nullptr;
	}
	if (index >= cvar_numIndexes)
		cvar_numIndexes = index + 1;
	cvar_count++;
	return &cvar_indexes[index];
}

// Links a new record at the head of the list and of its hash bucket.
static void Cvar_Link(cvar_t *var) {
	var->prev = nullptr;
	var->next = cvar_vars;
	if (cvar_vars)
		cvar_vars->prev = var;
	cvar_vars = var;

	const int hash = Cvar_HashValue(var->name);
	var->hashIndex = hash;
	var->hashPrev = nullptr;
	var->hashNext = hashTable[hash];
	if (hashTable[hash])
		hashTable[hash]->hashPrev = var;
	hashTable[hash] = var;
}

static cvar_t *Cvar_Create(const char *var_name, const char *var_value, int flags, const char *mins,
                           const char *maxs, cvarValidator_t validator) {
	if ((flags & CVAR_ARCHIVE) && !Cvar_ArchiveSafeValue(var_value)) {
		Com_Printf("%s holds a double quote or a line break and is not archived.\n", var_name);
		flags &= ~CVAR_ARCHIVE;
	}

	cvar_t *var = Cvar_FreeRecord(var_name, flags);
	if (!var)
		return nullptr;
	var->name = CopyString(var_name);
	var->string = CopyString(var_value);
	var->resetString = CopyString(var_value);
	var->latchedString = nullptr;
	var->modified = true;
	var->modificationCount = 1;
	var->value = Y_atof(var->string);
	var->integer = Cvar_LeadingInt(var->string);
	var->validator = CV_NONE;
	var->mins = nullptr;
	var->maxs = nullptr;
	var->description = nullptr;
	var->group = CVG_NONE;
	cvar_group[CVG_NONE] = true;
	Cvar_Link(var);

	var->flags = flags;
	cvar_modifiedFlags |= flags;
	cvar_sort = true;

	if (mins || maxs || validator != CV_NONE)
		Cvar_CheckRange(var, mins, maxs, validator);
	return var;
}

cvar_t *Cvar_Get(const char *var_name, const char *var_value, int flags, const char *mins, const char *maxs,
                 cvarValidator_t validator) {
	if (!var_name || !var_value)
		Com_Error(ERR_FATAL, "Cvar_Get: NULL parameter");
	if (!Cvar_ValidateName(var_name)) {
		Com_Printf("invalid cvar name string: %s\n", var_name);
		var_name = "BADNAME";
	}
	cvar_t *var = Cvar_FindVar(var_name);
	if (var)
		return Cvar_Reregister(var, var_name, var_value, flags, mins, maxs, validator);
	return Cvar_Create(var_name, var_value, flags, mins, maxs, validator);
}

// ---- Setting --------------------------------------------------------------------------------------------

static void Cvar_Apply(cvar_t *var, const char *value) {
	if (!strcmp(value, var->string))
		return;
	var->modificationCount++;
	var->modified = true;
	cvar_group[var->group] = true;
	Cvar_ReplaceString(&var->string, value);
	var->value = Y_atof(var->string);
	var->integer = Cvar_LeadingInt(var->string);
}

cvar_t *Cvar_Set2(const char *var_name, const char *value, bool force) {
	if (!Cvar_ValidateName(var_name)) {
		Com_Printf("invalid cvar name string: %s\n", var_name ? var_name : "");
		var_name = "BADNAME";
	}

	cvar_t *var = Cvar_FindVar(var_name);
	if (!var) {
		if (!value)
			return nullptr;
		return Cvar_Get(var_name, value, force ? 0 : CVAR_USER_CREATED);
	}

	if (!value)
		value = var->resetString;
	value = Cvar_Validate(var, value, true);

	// Forced sets too: modules and the server's system info set through them.
	if ((var->flags & CVAR_ARCHIVE) && !Cvar_ArchiveSafeValue(value)) {
		Com_Printf("%s is archived and may not hold a double quote or a line break.\n", var->name);
		return var;
	}

	if ((var->flags & CVAR_LATCH) && var->latchedString) {
		if (!strcmp(value, var->string)) {
			Cvar_DropLatched(var);
			return var;
		}
		if (!strcmp(value, var->latchedString))
			return var;
	} else if (!strcmp(value, var->string)) {
		return var;
	}
	cvar_modifiedFlags |= var->flags;

	if (force) {
		Cvar_DropLatched(var);
		Cvar_Apply(var, value);
		return var;
	}

	if (var->flags & CVAR_ROM) {
		Com_Printf("%s is read only.\n", var->name);
		return var;
	}
	if (var->flags & CVAR_INIT) {
		Com_Printf("%s is write protected.\n", var->name);
		return var;
	}
	if ((var->flags & CVAR_CHEAT) && !cvar_cheats->integer) {
		Com_Printf("%s is cheat protected.\n", var->name);
		return var;
	}
	if ((var->flags & CVAR_DEVELOPER) && !cvar_developer->integer) {
		Com_Printf("%s can be set only in developer mode.\n", var->name);
		return var;
	}

	if (var->flags & CVAR_LATCH) {
		if (var->latchedString) {
			if (!strcmp(value, var->latchedString))
				return var;
		} else if (!strcmp(value, var->string)) {
			return var;
		}
		Com_Printf("%s will be changed upon restarting.\n", var->name);
		Cvar_ReplaceString(&var->latchedString, value);
		var->modificationCount++;
		var->modified = true;
		cvar_group[var->group] = true;
		return var;
	}

	Cvar_Apply(var, value);
	return var;
}

void Cvar_Set(const char *var_name, const char *value) {
	Cvar_Set2(var_name, value, true);
}

cvar_t *Cvar_SetLatched(const char *var_name, const char *value) {
	return Cvar_Set2(var_name, value, false);
}

void Cvar_Reset(const char *var_name) {
	Cvar_Set2(var_name, nullptr, false);
}

void Cvar_ForceReset(const char *var_name) {
	Cvar_Set2(var_name, nullptr, true);
}

static const char *Cvar_FormatFloat(char *buf, int size, float value) {
	if (Y_isintegral(value))
		Com_sprintf(buf, size, "%i", (int)value);
	else
		Com_sprintf(buf, size, "%f", value);
	return buf;
}

void Cvar_SetValue(const char *var_name, float value) {
	char val[64];
	Cvar_Set(var_name, Cvar_FormatFloat(val, sizeof(val), value));
}

void Cvar_SetIntegerValue(const char *var_name, int value) {
	char val[32];
	Com_sprintf(val, sizeof(val), "%i", value);
	Cvar_Set(var_name, val);
}

void Cvar_SetSafe(const char *var_name, const char *value) {
	const unsigned flags = Cvar_Flags(var_name);
	if (flags != CVAR_NONEXISTENT && (flags & (CVAR_PROTECTED | CVAR_PRIVATE))) {
		if (value)
			Com_WPrintf("Restricted source tried to set \"%s\" to \"%s\"\n", var_name, value);
		else
			Com_WPrintf("Restricted source tried to modify \"%s\"\n", var_name);
		return;
	}
	Cvar_Set(var_name, value);
}

void Cvar_SetValueSafe(const char *var_name, float value) {
	char val[64];
	Cvar_SetSafe(var_name, Cvar_FormatFloat(val, sizeof(val), value));
}

// ---- Ranges, descriptions and groups -----------------------------------------------------------------

void Cvar_CheckRange(cvar_t *var, const char *mins, const char *maxs, cvarValidator_t type) {
	if ((unsigned)type > CV_FSPATH) {
		Com_WPrintf("Invalid validation type %i for %s.\n", (int)type, var->name);
		return;
	}
	if (var->mins) {
		Z_Free(var->mins);
		var->mins = nullptr;
	}
	if (var->maxs) {
		Z_Free(var->maxs);
		var->maxs = nullptr;
	}
	var->validator = type;
	if (type == CV_NONE)
		return;
	if (mins)
		var->mins = CopyString(mins);
	if (maxs)
		var->maxs = CopyString(maxs);
	// Check the current value against the new range at once.
	Cvar_Set2(var->name, var->string, true);
}

void Cvar_SetDescription(cvar_t *var, const char *var_description) {
	if (!var || !var_description || !var_description[0])
		return;
	Cvar_ReplaceString(&var->description, var_description);
}

void Cvar_SetGroup(cvar_t *var, cvarGroup_t group) {
	if ((unsigned)group >= CVG_MAX)
		Com_Error(ERR_DROP, "Bad group index %i for %s", (int)group, var->name);
	var->group = group;
}

bool Cvar_CheckGroup(cvarGroup_t group) {
	if ((unsigned)group >= CVG_MAX)
		return false;
	return cvar_group[group];
}

void Cvar_ResetGroup(cvarGroup_t group, bool resetModifiedFlags) {
	if ((unsigned)group >= CVG_MAX)
		return;
	cvar_group[group] = false;
	if (!resetModifiedFlags)
		return;
	for (cvar_t *var = cvar_vars; var; var = var->next) {
		if (var->group == group)
			var->modified = false;
	}
}

// ---- Commands, printing and restart -------------------------------------------------------------------

bool Cvar_Command(void) {
	cvar_t *v = Cvar_FindVar(Cmd_Argv(0));
	if (!v)
		return false;
	if (Cmd_Argc() == 1) {
		Cvar_Print(v);
		return true;
	}
	Cvar_Set2(v->name, Cmd_ArgsFrom(1), false);
	return true;
}

const char *Cvar_Shown(const cvar_t *cv, const char *value) {
	if (!value)
		return "";
	return ((cv->flags & CVAR_PRIVATE) && value[0]) ? "********" : value;
}

void Cvar_Print(const cvar_t *v) {
	Com_Printf("\n");
	Com_Printf("^B%s^Y is \"^7%s^Y\"", v->name, Cvar_Shown(v, v->string));
	if (!(v->flags & CVAR_ROM)) {
		Com_Printf("^Y (");
		if (v->mins && v->maxs)
			Com_Printf("^7%s ^Yto^7 %s, ", v->mins, v->maxs);
		else if (v->mins)
			Com_Printf("^Ymin: ^7%s, ", v->mins);
		else if (v->maxs)
			Com_Printf("^Ymax: ^7%s, ", v->maxs);
		if (!Y_stricmp(v->string, v->resetString))
			Com_Printf("^Ydefault");
		else
			Com_Printf("^Ydefault: \"^7%s^Y\"", Cvar_Shown(v, v->resetString));
		if (v->latchedString)
			Com_Printf("^Y, latched: ^7%s", Cvar_Shown(v, v->latchedString));
		Com_Printf("^Y)");
		if (v->validator == CV_INTEGER)
			Com_Printf("^N INT");
		else if (v->validator == CV_FLOAT)
			Com_Printf("^D FLOAT");
	}
	Com_Printf("\n");
	if (v->description)
		Com_Printf("^Y%s\n", v->description);
	Com_Printf("\n");
}

cvar_t *Cvar_Unset(cvar_t *cv) {
	cvar_modifiedFlags |= cv->flags;
	Z_Free(cv->name);
	Z_Free(cv->string);
	Z_Free(cv->resetString);
	if (cv->latchedString)
		Z_Free(cv->latchedString);
	if (cv->description)
		Z_Free(cv->description);
	if (cv->mins)
		Z_Free(cv->mins);
	if (cv->maxs)
		Z_Free(cv->maxs);

	if (cv->prev)
		cv->prev->next = cv->next;
	else
		cvar_vars = cv->next;
	if (cv->next)
		cv->next->prev = cv->prev;

	if (cv->hashPrev)
		cv->hashPrev->hashNext = cv->hashNext;
	else
		hashTable[cv->hashIndex] = cv->hashNext;
	if (cv->hashNext)
		cv->hashNext->hashPrev = cv->hashPrev;

	cvar_t *next = cv->next;
	memset(cv, 0, sizeof(*cv));
	cvar_count--;
	return next;
}

/*
Cvar_Restart: every cvar back to its default, through the ordinary unforced set so that
cheat, developer and latch rules still hold (a latch cvar gets its default as pending
value). User-created cvars, and module-created ones when asked, are removed.
*/
void Cvar_Restart(bool unsetVM) {
	for (cvar_t *var = cvar_vars; var;) {
		if ((var->flags & CVAR_USER_CREATED) || (unsetVM && (var->flags & CVAR_VM_CREATED))) {
			var = Cvar_Unset(var);
			continue;
		}
		if (!(var->flags & (CVAR_ROM | CVAR_INIT | CVAR_NORESTART)))
			Cvar_Set2(var->name, var->resetString, false);
		var = var->next;
	}
}

void Cvar_SetCheatState(void) {
	for (cvar_t *var = cvar_vars; var; var = var->next) {
		if (!(var->flags & CVAR_CHEAT))
			continue;
		Cvar_DropLatched(var);
		if (strcmp(var->resetString, var->string))
			Cvar_Set2(var->name, var->resetString, true);
	}
}

static int Cvar_CompareNames(const void *a, const void *b) {
	return strcmp((*(cvar_t *const *)a)->name, (*(cvar_t *const *)b)->name);
}

// Relinks the list in name order; the configuration writer and the Info strings want it.
void Cvar_Sort(void) {
	if (!cvar_sort)
		return;
	static cvar_t *list[MAX_CVARS];
	int count = 0;
	for (cvar_t *var = cvar_vars; var; var = var->next) {
		if (!var->name)
			Com_Error(ERR_FATAL, "%s: NULL cvar name", "Cvar_Sort");
		list[count++] = var;
	}
	qsort(list, (size_t)count, sizeof(list[0]), Cvar_CompareNames);
	cvar_vars = nullptr;
	for (int i = count - 1; i >= 0; i--) {
		list[i]->prev = nullptr;
		list[i]->next = cvar_vars;
		if (cvar_vars)
			cvar_vars->prev = list[i];
		cvar_vars = list[i];
	}
	cvar_sort = false;
}

cvar_t *Cvar_FirstVar(void) {
	return cvar_vars;
}

int Cvar_NumIndexes(void) {
	return cvar_numIndexes;
}

int Cvar_HandleOf(const cvar_t *var) {
	return (int)(var - cvar_indexes);
}

void Cvar_CommandCompletion(void (*callback)(const char *s)) {
	for (const cvar_t *var = cvar_vars; var; var = var->next) {
		if (var->name)
			callback(var->name);
	}
}

bool Cvar_ArchiveSafeValue(const char *value) {
	return !value || !strpbrk(value, "\"\r\n");
}

cvar_t *Cvar_FromHandle(int handle) {
	if (handle < 0 || handle >= cvar_numIndexes)
		return nullptr;
	return &cvar_indexes[handle];
}

void Cvar_Init(void) {
	memset(cvar_indexes, 0, sizeof(cvar_indexes));
	memset(hashTable, 0, sizeof(hashTable));
	memset(cvar_group, 0, sizeof(cvar_group));
	cvar_vars = nullptr;
	cvar_numIndexes = 0;
	cvar_count = 0;
	cvar_sort = false;

	// Set-time rules read these two before the rest of start-up registers anything.
	cvar_cheats = Cvar_Get("sv_cheats", "1", CVAR_ROM | CVAR_SYSTEMINFO);
	cvar_developer = Cvar_Get("developer", "0", CVAR_TEMP);

	Cvar_InitCommands();
}
