// com_cmdline.cpp: the program's command line, a series of console commands separated by
// '+'. It is split once into console lines inside the platform's buffer; a few settings
// are read before anything else exists, `set` lines are applied at the moments start-up
// asks for, and the rest is queued as commands when start-up is over.

#include <cstdlib>

#include "core/common.h"

int com_numConsoleLines;
char *com_consoleLines[MAX_CONSOLE_LINES];
char cl_title[MAX_STRING_CHARS / 4] = LF_PRODUCT_NAME;
char rconPassword2[MAX_STRING_CHARS / 4];

static bool com_commandLineSplit;

void Com_ParseCommandLine(char *commandLine) {
	if (com_commandLineSplit)
		return;
	com_commandLineSplit = true;
	com_numConsoleLines = 0;

	bool inQuotes = false;
	for (char *p = commandLine; *p; p++) {
		if (*p == '"')
			inQuotes = !inQuotes;
		const bool separator = (*p == '+' && !inQuotes) || *p == '\n' || *p == '\r';
		if (!separator)
			continue;
		// With every line taken, the rest of the text stays part of the last one.
		if (com_numConsoleLines == MAX_CONSOLE_LINES)
			break;
		*p = '\0';
		com_consoleLines[com_numConsoleLines++] = p + 1;
	}
}

// Copies tokens from `first` on, joined by single spaces, into dest (cut to size - 1).
static void Com_JoinTokens(int first, char *dest, int size) {
	dest[0] = '\0';
	for (int i = first; i < Cmd_Argc(); i++) {
		if (i > first)
			Y_strcat(dest, size, " ");
		Y_strcat(dest, size, Cmd_Argv(i));
	}
}

// The leading decimal integer of a word: optional white space and sign, then digits.
static int Com_LeadingInteger(const char *s) {
	return atoi(s);
}

bool Com_EarlyParseCmdLine(char *commandLine, char *con_title, int title_size, int *vid_xpos, int *vid_ypos) {
	bool gotX = false, gotY = false;

	Com_ParseCommandLine(commandLine);
	con_title[0] = '\0';

	for (int i = 0; i < com_numConsoleLines; i++) {
		char *line = com_consoleLines[i];
		if (!line[0])
			continue;
		Cmd_TokenizeString(line);
		const bool isSet = !Y_stricmpn(Cmd_Argv(0), "set", 3);
		const char *name = isSet ? Cmd_Argv(1) : Cmd_Argv(0);
		const int valueArg = isSet ? 2 : 1;

		if (!Y_stricmp(name, "cl_title")) {
			Com_JoinTokens(valueArg, cl_title, sizeof(cl_title));
			line[0] = '\0';
		} else if (!Y_stricmp(name, "con_title")) {
			Com_JoinTokens(valueArg, con_title, title_size);
			line[0] = '\0';
		} else if (!Y_stricmp(name, "r_window_xPos")) {
			*vid_xpos = Com_LeadingInteger(Cmd_Argv(valueArg));
			gotX = true;
		} else if (!Y_stricmp(name, "r_window_yPos")) {
			*vid_ypos = Com_LeadingInteger(Cmd_Argv(valueArg));
			gotY = true;
		} else if (isSet && !Y_stricmp(name, "rconPassword2")) {
			Y_strncpyz(rconPassword2, Cmd_Argv(2), sizeof(rconPassword2));
			line[0] = '\0';
		}
	}
	Cmd_Clear();
	return gotX && gotY;
}

void Com_StartupVariable(const char *match) {
	for (int i = 0; i < com_numConsoleLines; i++) {
		Cmd_TokenizeString(com_consoleLines[i]);
		if (strcmp(Cmd_Argv(0), "set"))
			continue;
		const char *name = Cmd_Argv(1);
		if (match && strcmp(name, match))
			continue;
		if (!Cvar_FindVar(name))
			Cvar_Get(name, Cmd_ArgsFrom(2), CVAR_USER_CREATED);
		else
			Cvar_Set2(name, Cmd_ArgsFrom(2), false);
	}
}

bool Com_SafeMode(void) {
	for (int i = 0; i < com_numConsoleLines; i++) {
		Cmd_TokenizeString(com_consoleLines[i]);
		if (!Y_stricmp(Cmd_Argv(0), "safe") || !Y_stricmp(Cmd_Argv(0), "cvar_restart")) {
			com_consoleLines[i][0] = '\0';
			return true;
		}
	}
	return false;
}
