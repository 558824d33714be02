// cvar_cmds.cpp: the console commands that inspect and change cvars: print, the four set
// commands, toggle, reset, unset and cvar_restart. Every set made here is unforced, so
// the protections of the cvar table apply to whatever a user or a script types.

#include "core/common.h"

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
	cvar_t *v = Cvar_Set2(Cmd_Argv(1), Cmd_ArgsFrom(2), false);
	if (!v)
		return;
	int flag = 0;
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
	if (flag && !(v->flags & flag)) {
		v->flags |= flag;
		cvar_modifiedFlags |= flag;
	}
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
		Cvar_Set2(name, va("%d", Cvar_VariableValue(name) == 0.0f ? 1 : 0), false);
		return;
	}
	if (c == 3) {
		Com_Printf("toggle: nothing to toggle to\n");
		return;
	}
	const char *current = Cvar_VariableString(name);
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

void Cvar_InitCommands(void) {
	Cmd_AddCommand("print", Cvar_Print_f);
	Cmd_AddCommand("toggle", Cvar_Toggle_f);
	Cmd_AddCommand("set", Cvar_Set_f);
	Cmd_AddCommand("sets", Cvar_Set_f);
	Cmd_AddCommand("setu", Cvar_Set_f);
	Cmd_AddCommand("seta", Cvar_Set_f);
	Cmd_AddCommand("reset", Cvar_Reset_f);
	Cmd_AddCommand("unset", Cvar_Unset_f);
	Cmd_AddCommand("cvar_restart", Cvar_Restart_f);
}
