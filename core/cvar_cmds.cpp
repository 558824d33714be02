// cvar_cmds.cpp: the console commands that inspect and change cvars: print, the four set
// commands, toggle, reset, unset, varfunc, cvarAdd, cvarMulti, the two list commands,
// cvar_restart and cvar_trim. Every set made here is unforced, so the protections of the
// cvar table apply to whatever a user or a script types.

#include <cmath>
#include <cstdlib>

#include "core/common.h"
#include "core/common_misc.h"
#include "core/completion.h"

// Implements the cvar console commands as parameterless callbacks that take their words from
// Cmd_Argc and Cmd_Argv. The commands that change a value work it out as text and pass it to
// Cvar_Set2, which may refuse it; reset, unset, restart and trim call the matching table functions
// instead. The list commands and trim walk the linked list from Cvar_FirstVar. Cvar_InitCommands
// binds the callbacks to their names, so it must run before a command can be typed. The callbacks
// keep no state of their own between calls.
static void Cvar_PrintNamed(const char *name) {
	const cvar_t *cv = Cvar_FindVar(name);
	if (cv)
		Cvar_Print(cv);
	else
		Com_Printf("^YCvar ^7%s ^Ydoes not exist.\n", name);
}

static void Cvar_Print_f(void) {
	if (Cmd_Argc() != 2) {
		Cmd_PrintUsage("print", "<variable>", "Prints the current value of a cvar.");
		return;
	}
	Cvar_PrintNamed(Cmd_Argv(1));
}

// set, seta, sets and setu: the last letter names the flag the cvar also gets.
static void Cvar_Set_f(void) {
	const int c = Cmd_Argc();
	const char *cmd = Cmd_Argv(0);
	if (c < 2) {
		Cmd_PrintUsage(cmd, "<variable> <value>", "Sets a cvar value.");
		return;
	}
	if (c == 2) {
		Cvar_PrintNamed(Cmd_Argv(1));
		return;
	}
	int flag = 0;
	// Or-ing 0x20 folds the letter to lower case, so "setA" and "seta" pick the same flag. For
	// plain "set" the fourth character is the terminating zero, which becomes a space and falls to
	// the default.
	switch (cmd[3] | 0x20) {
	case 'a':
		flag = CVAR_ARCHIVE;
		break;
	case 'u':
		flag = CVAR_USERINFO;
		break;
	case 's':
		flag = CVAR_SERVERINFO;
		break;
	default:
		break;
	}
	const char *value = Cmd_ArgsFrom(2);
	// Checked before the set because the cvar may not be archived yet, in which case Cvar_Set2
	// would have no reason to refuse the value, and the flag added below would then carry it into
	// the configuration file.
	if (flag == CVAR_ARCHIVE && !Cvar_ArchiveSafeValue(value)) {
		Com_Printf("%s: an archived value may not hold a double quote or a line break.\n", Cmd_Argv(1));
		return;
	}
	cvar_t *v = Cvar_Set2(Cmd_Argv(1), value, false);
	// Nothing is left to do when there is no cvar, when plain "set" was used, or when the flag is
	// already there.
	if (!v || !flag || (v->flags & flag))
		return;
	// A refused set may have left an older value that must not reach the file.
	if (flag == CVAR_ARCHIVE &&
	    !(Cvar_ArchiveSafeValue(v->string) && Cvar_ArchiveSafeValue(v->latchedString))) {
		Com_Printf("%s holds a double quote or a line break and is not archived.\n", v->name);
		return;
	}
	v->flags |= flag;
	// Cvar_Set2 was not told about the new flag, so the global change mask is raised here for
	// whoever watches cvars of that kind.
	cvar_modifiedFlags |= flag;
}

static void Cvar_Toggle_f(void) {
	const int c = Cmd_Argc();
	if (c < 2) {
		Cmd_PrintUsage("toggle", "<variable> [value1, value2, ...]",
		               "Cycles through values to set a cvar to. Leave blank to toggle between 0 and 1.");
		return;
	}
	const char *name = Cmd_Argv(1);
	if (c == 2) {
		// Any non-zero value counts as on: 0.5 goes to 0, and 0 goes to 1.
		Cvar_Set2(name, va("%d", Cvar_VariableValue(name) == 0.0f ? 1 : 0), false);
		return;
	}
	if (c == 3) {
		Com_Printf("toggle: nothing to toggle to\n");
		return;
	}
	const char *current = Cvar_VariableString(name);
	// Stops one short of the last value, since that one has no successor: with values a b c, a
	// gives b and b gives c, while c matches nothing here and falls through to a. An unlisted
	// current value also restarts at a. The first match wins, so in a b a c the value c is never
	// reached. The comparison is textual: "1" does not match "1.0".
	for (int i = 2; i + 1 < c; i++) {
		if (!strcmp(current, Cmd_Argv(i))) {
			Cvar_Set2(name, Cmd_Argv(i + 1), false);
			return;
		}
	}
	Cvar_Set2(name, Cmd_Argv(2), false);
}

static void Cvar_Reset_f(void) {
	if (Cmd_Argc() != 2) {
		Cmd_PrintUsage("reset", "<variable>", "Resets a cvar to default.");
		return;
	}
	Cvar_Reset(Cmd_Argv(1));
}

static void Cvar_Unset_f(void) {
	if (Cmd_Argc() != 2) {
		Cmd_PrintUsage(Cmd_Argv(0), "<varname>", "Unsets a user-defined cvar.");
		return;
	}
	cvar_t *cv = Cvar_FindVar(Cmd_Argv(1));
	if (!cv)
		return;
	if (cv->flags & CVAR_USER_CREATED)
		Cvar_Unset(cv);
	else
		Com_Printf("Error: %s: Variable %s is not user created.\n", Cmd_Argv(0), cv->name);
}

static void Cvar_Restart_f(void) {
	Cvar_Restart(false);
}

// ---- Arithmetic ------------------------------------------------------------------------------------

// The "%i" text of an integral float; "%f" for anything else, including integral values
// beyond the int range, which "%i" cannot represent.
static const char *Cvar_FloatText(float value) {
	// The cast to int is defined only inside the range, hence the test. 3.0 gives "3", 0.5 gives
	// "0.500000" and 3e9 keeps the "%f" form. The bound is strict, so -2147483648 also takes "%f".
	if (Y_isintegral(value) && fabsf(value) < 2147483648.0f)
		return va("%i", (int)value);
	return va("%f", value);
}

static int Cvar_ClampToInt(double v) {
	// NaN is the one value unequal to itself. It must be caught here because it would pass both
	// range tests below and reach a cast that is undefined for it.
	if (!(v == v))
		return 0;
	if (v >= 2147483647.0)
		return 2147483647;
	if (v <= -2147483648.0)
		return -2147483647 - 1;
	return (int)v;
}

// cvarAdd and cvarMulti: the arithmetic, the optional limits and the format differ.
static void Cvar_AddOrMultiply(bool multiply) {
	const int c = Cmd_Argc();
	if (c < 3 || c > 5) {
		if (multiply)
			Cmd_PrintUsage("cvarMulti", "<variable> <factor> <min. limit> <max. limit>", "Factors a cvar value.");
		else
			Cmd_PrintUsage("cvarAdd", "<variable> <amount> <min. limit> <max. limit>",
			               "Add or subtract to or from a cvar value.");
		return;
	}
	const char *name = Cmd_Argv(1);
	const float operand = Y_atof(Cmd_Argv(2));
	float value = multiply ? Cvar_VariableValue(name) * operand : Cvar_VariableValue(name) + operand;
	if (c > 3) {
		const float min = Y_atof(Cmd_Argv(3));
		// Written as a negation so that a NaN result also becomes the minimum; value < min would
		// let it through.
		if (!(value > min))
			value = min;
	}
	// Applied after the minimum, so the maximum wins when the two cross: a value of 5 with limits
	// 10 and 3 becomes 10, then 3.
	if (c > 4) {
		const float max = Y_atof(Cmd_Argv(4));
		if (value > max)
			value = max;
	}
	// cvarAdd keeps four significant digits and cvarMulti the default six: 1.23456 is stored as
	// "1.235" by the first and as "1.23456" by the second.
	Cvar_Set2(name, va(multiply ? "%g" : "%.4g", value), false);
}

static void Cvar_Add_f(void) {
	Cvar_AddOrMultiply(false);
}

static void Cvar_Multi_f(void) {
	Cvar_AddOrMultiply(true);
}

// An operand of varfunc: a cvar's values when it names one, else the number it spells.
// False when it is absent (missing, empty or a lone "-").
static bool Cvar_FuncOperand(int arg, int *ival, float *fval) {
	*ival = 0;
	*fval = 0.0f;
	const char *s = Cmd_Argv(arg);
	if (!s[0] || !strcmp(s, "-"))
		return false;
	// A cvar name takes precedence over a number. A spelled number fills both outputs separately:
	// "2.7" gives 2 and 2.7, and "1e10" clamps the integer to 2147483647 while the float keeps its
	// size.
	if (const cvar_t *cv = Cvar_FindVar(s)) {
		*ival = cv->integer;
		*fval = cv->value;
	} else {
		*ival = Cvar_ClampToInt(strtod(s, nullptr));
		*fval = Y_atof(s);
	}
	return true;
}

// The order must match the names table in Cvar_Func_f, whose index is used as this value.
// Functions that need an existing cvar must stay at or before CF_MOD, because that is how they are
// told apart.
enum cvarFunc_t : int { CF_ADD, CF_SUB, CF_MUL, CF_DIV, CF_MOD, CF_SIN, CF_COS, CF_RAND };

// Carries an integer and a float result side by side through the operation and the caps, and picks
// one only at the end by the cvar's validator.
static void Cvar_Func_f(void) {
	if (Cmd_Argc() < 3) {
		Com_Printf("usage: \n  \\varfunc <add|sub|mul|div|mod|sin|cos> <cvar> <value> [lo.cap] [hi.cap]\n"
		           "  \\varfunc rand <cvar> [base] [modulus]\n");
		return;
	}
	static const char *const names[] = {"add", "sub", "mul", "div", "mod", "sin", "cos", "rand"};
	int fn = -1;
	for (int i = 0; i < (int)(sizeof(names) / sizeof(names[0])); i++) {
		if (!Y_stricmp(Cmd_Argv(1), names[i]))
			fn = i;
	}
	if (fn < 0) {
		Com_Printf("%s: unknown function %s\n", Cmd_Argv(0), Cmd_Argv(1));
		return;
	}

	const char *name = Cmd_Argv(2);
	const cvar_t *cv = Cvar_FindVar(name);
	// add to mod start from the old value, so they need the cvar. sin, cos and rand overwrite it
	// and go on without one.
	if (!cv && fn <= CF_MOD) {
		Com_Printf("Cvar '%s' does not exist.\n", name);
		return;
	}
	if (cv && (cv->flags & (CVAR_ROM | CVAR_INIT | CVAR_PROTECTED))) {
		Com_Printf("Cvar '%s' is write-protected.\n", name);
		return;
	}

	// The integer runs in 64 bits so that overflow and INT_MIN / -1 stay defined; the
	// result is cut back to 32 bits as the cvar would hold it.
	int64_t ival = cv ? cv->integer : 0;
	float fval = cv ? cv->value : 0.0f;
	int oi;
	float of;

	// The base is added before the modulus is taken: a rand() of 7 with base 10 and modulus 6
	// gives 17 % 6 = 5. A zero or absent modulus is skipped, and the caps below do not apply to
	// rand.
	if (fn == CF_RAND) {
		ival = rand();
		if (Cvar_FuncOperand(3, &oi, &of))
			ival += oi;
		if (Cvar_FuncOperand(4, &oi, &of) && oi != 0)
			ival %= oi;
		fval = (float)ival;
	} else {
		// The return value can be ignored because an absent operand leaves both outputs at zero:
		// add, sub, div and mod then change nothing, and mul gives zero.
		Cvar_FuncOperand(3, &oi, &of);
		switch (fn) {
		case CF_ADD:
			ival += oi;
			fval += of;
			break;
		case CF_SUB:
			ival -= oi;
			fval -= of;
			break;
		case CF_MUL:
			ival *= oi;
			fval *= of;
			break;
		case CF_DIV:
			// The two sides test for zero separately, as an operand of 0.5 is 0 as an integer: a
			// cvar of 3 then keeps 3 on the integer side and gets 6 on the float side.
			if (oi != 0)
				ival /= oi;
			if (of != 0.0f)
				fval /= of;
			break;
		case CF_MOD:
			if (oi != 0) {
				ival %= oi;
				// The float side uses an integer remainder too: 7.9 mod 4 is 7 % 4 = 3. The 64-bit
				// operand keeps INT_MIN % -1 defined.
				fval = (float)(Cvar_ClampToInt(fval) % (int64_t)oi);
			}
			break;
		case CF_SIN:
			fval = sinf(of);
			// Truncates toward zero, so the integer side is 0 unless the sine is exactly 1 or -1.
			// The operand is in radians.
			ival = (int64_t)fval;
			break;
		case CF_COS:
			fval = cosf(of);
			ival = (int64_t)fval;
			break;
		default:
			break;
		}
		// Wraps before the caps so that they compare what the cvar would hold: 2147483647 plus 1
		// is already -2147483648 when the low cap sees it.
		ival = (int32_t)(uint32_t)(uint64_t)ival;
		// A lone "-" skips a cap, so "varfunc add x 1 - 10" sets only the upper one.
		if (Cvar_FuncOperand(4, &oi, &of)) {
			if (ival < oi)
				ival = oi;
			if (fval < of)
				fval = of;
		}
		if (Cvar_FuncOperand(5, &oi, &of)) {
			if (ival > oi)
				ival = oi;
			if (fval > of)
				fval = of;
		}
	}

	// Needed for rand, whose sum with the base can pass 32 bits without having been cut back; for
	// the others it changes nothing.
	const int result = (int32_t)(uint32_t)(uint64_t)ival;
	const char *text = (cv && cv->validator == CV_INTEGER) ? va("%i", result) : Cvar_FloatText(fval);
	Cvar_Set2(name, text, false);
}

// ---- Listing -------------------------------------------------------------------------------------------

// One line of listCvars / listModCvars without its end: flag columns, name and value.
static void Cvar_PrintListLine(const cvar_t *var, const char *value) {
	const int f = var->flags;
	// An absent flag prints a space so that the names line up. The two escape pairs colour
	// read-only names and values that differ from the default. The value goes through Cvar_Shown,
	// which keeps private ones off the console.
	Com_Printf("^Z%c%c%c%c%c%c%c%c%c%c %c%c%s ^Y\"^7%c%c%s^Y\"", (f & CVAR_ARCHIVE) ? 'A' : ' ',
	           (f & CVAR_USERINFO) ? 'U' : ' ', (f & CVAR_SERVERINFO) ? 'S' : ' ', (f & CVAR_SYSTEMINFO) ? 's' : ' ',
	           (f & CVAR_INIT) ? 'I' : ' ', (f & CVAR_LATCH) ? 'L' : ' ', (f & CVAR_ROM) ? 'R' : ' ',
	           (f & CVAR_USER_CREATED) ? '?' : ' ', (f & CVAR_CHEAT) ? 'C' : ' ', (f & CVAR_DEVELOPER) ? 'D' : ' ',
	           Y_COLOR_ESCAPE, (f & CVAR_ROM) ? '1' : 'B', var->name, Y_COLOR_ESCAPE,
	           Y_stricmp(value, var->resetString) ? '7' : 'Z', Cvar_Shown(var, value));
}

static void Cvar_List_f(void) {
	const char *match = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
	int total = 0;
	for (const cvar_t *var = Cvar_FirstVar(); var; var = var->next) {
		if (!var->name)
			continue;
		// Counted before the filter, so the total covers all named cvars and not just the lines
		// printed.
		total++;
		if (match && !Com_Filter(match, var->name))
			continue;
		Cvar_PrintListLine(var, var->string);
		Com_Printf("\n");
	}
	Com_Printf("\n^7%i ^Ytotal cvars\n", total);
	Com_Printf("^7%i^Y cvar indexes\n", Cvar_NumIndexes());
}

static void Cvar_ListModified_f(void) {
	const char *match = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
	int total = 0;
	for (const cvar_t *var = Cvar_FirstVar(); var; var = var->next) {
		if (!var->name || (var->flags & CVAR_ROM))
			continue;
		// A pending value stands in for the current one: a cvar at 1 with 0 latched and a default
		// of 0 is not listed as modified.
		const char *value = var->latchedString ? var->latchedString : var->string;
		if (!strcmp(value, var->resetString))
			continue;
		total++;
		if (match && !Com_Filter(match, var->name))
			continue;
		Cvar_PrintListLine(var, value);
		Com_Printf("^Y, default: ^7%s^Y\"\n", Cvar_Shown(var, var->resetString));
	}
	Com_Printf("\n^7%i ^Ytotal modified cvars\n", total);
	Com_Printf("^7%i ^Ycvar indexes\n", Cvar_NumIndexes());
}

// ---- Removing user-created cvars --------------------------------------------------------------------

static void Cvar_Trim_f(void) {
	bool force = false, silent = false;
	// The letters count anywhere in an argument, with or without a dash, so "-fs" sets both.
	for (int i = 1; i < Cmd_Argc(); i++) {
		if (strchr(Cmd_Argv(i), 'f'))
			force = true;
		if (strchr(Cmd_Argv(i), 's'))
			silent = true;
	}
	if (!force) {
		// Only with every module loaded are all the cvars worth keeping registered.
		const bool serverRunning = com_sv_running && com_sv_running->integer;
		const bool clientRunning = com_cl_running && com_cl_running->integer;
		// A dedicated program needs only its server running; any other needs its client running as
		// well.
		if (!(serverRunning && (com_dedicatedProgram || clientRunning))) {
			Com_Printf("^3 You're not running a listen server, so not all subsystems/VMs are loaded.\n");
			Com_Printf("^3 This means you'd remove cvars that are probably best kept around.\n");
			Com_Printf("^3 If you don't care, you can force the call by running '\\%s -f'.\n", Cmd_Argv(0));
			Com_Printf("^3 You've been warned.\n");
			return;
		}
	}
	for (cvar_t *var = Cvar_FirstVar(); var;) {
		if (!(var->flags & CVAR_USER_CREATED)) {
			var = var->next;
			continue;
		}
		if (!silent)
			Com_Printf("unset cvar^3 %s\n", var->name);
		// The walk continues from the cvar that Cvar_Unset returns, because the removed record's
		// own link and name can no longer be relied on. That is also why the name is printed
		// first.
		var = Cvar_Unset(var);
	}
}

// ---- Completion --------------------------------------------------------------------------------------

void Cvar_CompleteCvarName(const char *args, int argNum) {
	// Completes only the word right after the command, so the values that follow a cvar name are
	// left alone.
	if (argNum != 2)
		return;
	const char *p = Com_SkipTokens(args, 1, " ");
	if (p > args)
		Field_CompleteCommand(p, false, true);
}

void Cvar_InitCommands(void) {
	// The four set names share one function, which tells them apart by Cmd_Argv(0); a new variant
	// needs its letter in that switch as well as a row here.
	static const struct {
		const char *name;
		xcommand_t function;
		bool completesCvar;
	} commands[] = {
	    {"print", Cvar_Print_f, false},     {"toggle", Cvar_Toggle_f, true},
	    {"set", Cvar_Set_f, true},          {"sets", Cvar_Set_f, true},
	    {"setu", Cvar_Set_f, true},         {"seta", Cvar_Set_f, true},
	    {"reset", Cvar_Reset_f, true},      {"unset", Cvar_Unset_f, true},
	    {"varfunc", Cvar_Func_f, false},    {"listCvars", Cvar_List_f, false},
	    {"listModCvars", Cvar_ListModified_f, false}, {"cvar_restart", Cvar_Restart_f, false},
	    {"cvar_trim", Cvar_Trim_f, false},  {"cvarAdd", Cvar_Add_f, true},
	    {"cvarMulti", Cvar_Multi_f, true},
	};
	for (const auto &c : commands) {
		Cmd_AddCommand(c.name, c.function);
		if (c.completesCvar)
			Cmd_SetCommandCompletionFunc(c.name, Cvar_CompleteCvarName);
	}
}
