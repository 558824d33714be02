// cmd.cpp: console command text. The command buffer queues text and cuts it into lines
// (semicolons and line ends, with quotes and comments taken into account); the tokenizer
// splits one line into at most 1024 tokens; the dispatcher hands the first token to a
// command handler, an alias, a cvar, the game modules or, when nothing claims it, to the
// server the client is connected to. Script commands (exec, vstr, echo, wait, aliases)
// live here too.
//
// The command and alias lists are kept in most-recently-used order, so that the commands
// a frame runs again and again are found after a few comparisons.

#include <cstdlib>

#include "client/client.h"
#include "core/common.h"
#include "core/common_misc.h"
#include "core/completion.h"
#include "filesystem/files.h"
#include "server/server.h"

constexpr int MAX_CMD_TEXT = 8192;     // one tokenized line, with its terminator
constexpr int MAX_ALIAS_NAME = 64;     // with the terminator
constexpr int ALIAS_LOOP_COUNT = 16;   // expansions per buffer run that count as a loop
// vstr and exec insert text in front of the buffer just as aliases do, so a variable or a
// script that names itself would run forever within one buffer run. Real scripts nest a
// handful of levels; this many insertions in one run can only be a loop.
constexpr int INSERT_LOOP_COUNT = 256;

// ---- Command buffer -------------------------------------------------------------------------------------

struct cmd_t {
	byte *data;
	int maxsize;
	int cursize;  // stored without a terminator
};

static cmd_t cmd_text;
static byte cmd_text_buf[MAX_CMD_BUFFER];
static byte cmd_held_buf[MAX_CMD_BUFFER];
static int cmd_heldSize;
static bool cmd_holding;
static int cmd_wait;
static int alias_count;
static int insert_count;  // vstr and exec insertions during the current buffer run

void Cbuf_Init(void) {
	cmd_text.data = cmd_text_buf;
	cmd_text.maxsize = MAX_CMD_BUFFER;
	cmd_text.cursize = 0;
	cmd_heldSize = 0;
	cmd_holding = false;
}

void Cbuf_Hold(void) {
	if (cmd_holding)
		return;
	memcpy(cmd_held_buf, cmd_text.data, (size_t)cmd_text.cursize);
	cmd_heldSize = cmd_text.cursize;
	cmd_text.cursize = 0;
	cmd_holding = true;
}

void Cbuf_Release(void) {
	if (!cmd_holding)
		return;
	cmd_holding = false;
	if (cmd_text.cursize + cmd_heldSize > cmd_text.maxsize) {
		Com_Printf("Cbuf_Release: overflow, %i characters of waiting commands dropped\n", cmd_heldSize);
	} else {
		memcpy(cmd_text.data + cmd_text.cursize, cmd_held_buf, (size_t)cmd_heldSize);
		cmd_text.cursize += cmd_heldSize;
	}
	cmd_heldSize = 0;
}

void Cbuf_AddText(const char *text) {
	const int l = (int)strlen(text);
	if (cmd_text.cursize + l >= cmd_text.maxsize) {
		Com_Printf("Cbuf_AddText: overflow\n");
		return;
	}
	memcpy(cmd_text.data + cmd_text.cursize, text, (size_t)l);
	cmd_text.cursize += l;
}

void Cbuf_InsertText(const char *text) {
	const int len = (int)strlen(text) + 1;
	if (len + cmd_text.cursize > cmd_text.maxsize) {
		Com_Printf("Cbuf_InsertText overflowed\n");
		return;
	}
	memmove(cmd_text.data + len, cmd_text.data, (size_t)cmd_text.cursize);
	memcpy(cmd_text.data, text, (size_t)len - 1);
	cmd_text.data[len - 1] = '\n';
	cmd_text.cursize += len;
}

void Cbuf_ExecuteText(int exec_when, const char *text) {
	switch (exec_when) {
	case EXEC_NOW:
		if (text && text[0]) {
			Com_DPrintf(S_COLOR_YELLOW "EXEC_NOW %s\n", text);
			Cmd_ExecuteString(text);
		} else {
			Cbuf_Execute();
		}
		break;
	case EXEC_INSERT:
		Cbuf_InsertText(text);
		break;
	case EXEC_APPEND:
		Cbuf_AddText(text);
		break;
	default:
		Com_Error(ERR_FATAL, "Cbuf_ExecuteText: bad exec_when");
	}
}

/*
Cbuf_FindLineEnd: the length of the next line of text. A semicolon ends a line unless it
is inside double quotes or a "//" comment; a line end always ends it, except inside a
"/ *" comment, which may span lines and ends the line right after its closing "*" (the
"/" then counts as the separator). Returns size when the line is the whole text.
*/
static int Cbuf_FindLineEnd(const char *text, int size, bool *openComment = nullptr) {
	int quotes = 0;
	bool inStarComment = false;
	bool inSlashComment = false;
	for (int i = 0; i < size; i++) {
		const char c = text[i];
		if (c == '"')
			quotes++;
		if (quotes & 1) {
			if (!inStarComment && (c == '\n' || c == '\r'))
				return i;
			continue;
		}
		if (i < size - 1) {
			if (inStarComment) {
				if (c == '*' && text[i + 1] == '/')
					return i + 1;
				continue;
			}
			if (c == '/' && text[i + 1] == '/') {
				inSlashComment = true;
			} else if (!inSlashComment && c == '/' && text[i + 1] == '*') {
				inStarComment = true;
				i++;  // so that "/*/" does not close itself
				continue;
			}
		}
		if (!inSlashComment && c == ';')
			return i;
		if (c == '\n' || c == '\r')
			return i;
	}
	if (openComment)
		*openComment = inStarComment;
	return size;
}

void Cbuf_AddConsoleLine(const char *line) {
	// Walk the line as the buffer will cut it; only its last command can leave a comment open.
	const int size = (int)strlen(line);
	bool open = false;
	for (int start = 0; start < size;) {
		const int len = Cbuf_FindLineEnd(line + start, size - start, &open);
		start += len + 1;
	}
	const char *end = open ? "*/\n" : "\n";
	// Whole or not at all: half of it would join the next line.
	if (cmd_text.cursize + size + (int)strlen(end) >= cmd_text.maxsize) {
		Com_Printf("Cbuf_AddText: overflow\n");
		return;
	}
	Cbuf_AddText(line);
	Cbuf_AddText(end);
}

void Cbuf_Execute(void) {
	char line[MAX_CMD_LINE];

	alias_count = 0;
	insert_count = 0;
	while (cmd_text.cursize > 0) {
		if (cmd_wait > 0) {
			// Skip out while text still remains in the buffer, leaving it for next frame.
			cmd_wait--;
			break;
		}

		const char *text = (const char *)cmd_text.data;
		const int len = Cbuf_FindLineEnd(text, cmd_text.cursize);
		// A line too long for a command is dropped whole: running a cut command, or its
		// remainder as a command of its own, could do something nobody wrote.
		const bool tooLong = len > MAX_CMD_LINE - 1;
		if (!tooLong) {
			memcpy(line, text, (size_t)len);
			line[len] = '\0';
		}

		int consumed = len;
		if (consumed < cmd_text.cursize) {
			consumed++;  // the separator
			while (consumed < cmd_text.cursize &&
			       (text[consumed] == '\n' || text[consumed] == '\r' || text[consumed] == ';'))
				consumed++;
		}
		cmd_text.cursize -= consumed;
		memmove(cmd_text.data, cmd_text.data + consumed, (size_t)cmd_text.cursize);

		if (tooLong) {
			Com_Printf("Cbuf_Execute: dropped a command line of %i characters (at most %i)\n", len,
			           MAX_CMD_LINE - 1);
			continue;
		}

		Cmd_ExecuteString(line);

		if (cmd_text.cursize > 0 && cmd_wait > 0) {
			cmd_wait--;
			break;
		}
	}
}

// ---- Tokenizer -------------------------------------------------------------------------------------------

static int cmd_argc;
static char *cmd_argv[MAX_STRING_TOKENS];
static char cmd_tokenized[MAX_CMD_TEXT + MAX_STRING_TOKENS];  // every token terminated
static char cmd_cmd[MAX_CMD_TEXT];                            // the raw line
static char cmd_args[MAX_CMD_TEXT];                           // Cmd_ArgsFrom's result

static inline bool Cmd_IsSpace(char c) {
	return (byte)c <= ' ' || (byte)c >= 128;
}

// A "//" inside a web address ("x://...") is no comment when it is not at the very start.
static inline bool Cmd_IsUrlSlashes(const char *text, const char *line) {
	return text - line >= 3 && text[-1] == ':' && text[-2] >= 'a' && text[-2] <= 'z';
}

// Splits line into at most maxTokens tokens written, each terminated, from out on;
// returns the count. out must hold the line's length plus a terminator per token.
static int Cmd_Split(const char *line, bool ignoreQuotes, char **argv, int maxTokens, char *out) {
	const char *text = line;
	int argc = 0;
	while (argc < maxTokens) {
		for (;;) {
			while (*text && Cmd_IsSpace(*text))
				text++;
			if (!*text)
				return argc;
			if (text[0] == '/' && text[1] == '/' && !Cmd_IsUrlSlashes(text, line))
				return argc;
			if (text[0] == '/' && text[1] == '*') {
				const char *end = strstr(text + 2, "*/");
				if (!end)
					return argc;
				text = end + 2;
				continue;
			}
			break;
		}

		if (!ignoreQuotes && *text == '"') {
			argv[argc++] = out;
			text++;
			while (*text && *text != '"')
				*out++ = *text++;
			*out++ = '\0';
			if (!*text)
				return argc;
			text++;
			continue;
		}

		argv[argc++] = out;
		while (*text && !Cmd_IsSpace(*text)) {
			if (!ignoreQuotes && *text == '"')
				break;
			if (text[0] == '/' && text[1] == '/' && !Cmd_IsUrlSlashes(text, line))
				break;
			if (text[0] == '/' && text[1] == '*')
				break;
			*out++ = *text++;
		}
		*out++ = '\0';
		if (!*text)
			return argc;
	}
	return argc;
}

static void Cmd_TokenizeString2(const char *text_in, bool ignoreQuotes) {
	cmd_argc = 0;
	cmd_cmd[0] = '\0';
	if (!text_in)
		return;
	if (text_in != cmd_cmd)
		Y_strncpyz(cmd_cmd, text_in, sizeof(cmd_cmd));
	cmd_argc = Cmd_Split(cmd_cmd, ignoreQuotes, cmd_argv, MAX_STRING_TOKENS, cmd_tokenized);
}

const char *Cmd_CommandName(const char *text) {
	// Its own buffers: the line being executed keeps its tokens.
	static char line[MAX_CMD_TEXT];
	static char token[MAX_CMD_TEXT + 1];
	char *argv[1];
	if (!text)
		return "";
	Y_strncpyz(line, text, sizeof(line));
	return Cmd_Split(line, false, argv, 1, token) ? argv[0] : "";
}

void Cmd_TokenizeString(const char *text) {
	Cmd_TokenizeString2(text, false);
}

void Cmd_TokenizeStringIgnoreQuotes(const char *text_in) {
	Cmd_TokenizeString2(text_in, true);
}

int Cmd_Argc(void) {
	return cmd_argc;
}

const char *Cmd_Argv(int arg) {
	if (arg < 0 || arg >= cmd_argc)
		return "";
	return cmd_argv[arg];
}

void Cmd_ArgvBuffer(int arg, char *buffer, int bufferLength) {
	Y_strncpyz(buffer, Cmd_Argv(arg), bufferLength);
}

const char *Cmd_ArgsFrom(int arg) {
	cmd_args[0] = '\0';
	if (arg < 0)
		arg = 0;
	for (int i = arg; i < cmd_argc; i++) {
		Y_strcat(cmd_args, sizeof(cmd_args), cmd_argv[i]);
		if (i != cmd_argc - 1)
			Y_strcat(cmd_args, sizeof(cmd_args), " ");
	}
	return cmd_args;
}

void Cmd_ArgsBuffer(char *buffer, int bufferLength) {
	Y_strncpyz(buffer, Cmd_ArgsFrom(1), bufferLength);
}

const char *Cmd_Cmd(void) {
	return cmd_cmd;
}

void Cmd_Clear(void) {
	cmd_cmd[0] = '\0';
	cmd_argc = 0;
}

void Cmd_Args_Sanitize(const char *separators) {
	for (int i = 1; i < cmd_argc; i++) {
		for (char *c = cmd_argv[i]; *c; c++) {
			if (strchr(separators, *c))
				*c = ' ';
		}
	}
}

// ---- Command table -----------------------------------------------------------------------------------------

struct cmd_function_t {
	cmd_function_t *next;
	char *name;
	xcommand_t function;        // null for a command a game module registered
	completionFunc_t complete;
};

static cmd_function_t *cmd_functions;

static cmd_function_t *Cmd_FindCommand(const char *cmd_name) {
	for (cmd_function_t *cmd = cmd_functions; cmd; cmd = cmd->next) {
		if (!Y_stricmp(cmd_name, cmd->name))
			return cmd;
	}
	return nullptr;
}

void Cmd_AddCommand(const char *cmd_name, xcommand_t function) {
	if (Cmd_FindCommand(cmd_name)) {
		if (function)
			Com_Printf("Cmd_AddCommand: %s already defined\n", cmd_name);
		return;
	}
	cmd_function_t *cmd = (cmd_function_t *)S_Malloc((int)sizeof(cmd_function_t));
	cmd->name = CopyString(cmd_name);
	cmd->function = function;
	cmd->complete = nullptr;
	cmd->next = cmd_functions;
	cmd_functions = cmd;
}

void Cmd_SetCommandCompletionFunc(const char *command, completionFunc_t complete) {
	cmd_function_t *cmd = Cmd_FindCommand(command);
	if (cmd)
		cmd->complete = complete;
}

static bool Cmd_RemoveIf(const char *cmd_name, bool onlyModuleCommands) {
	for (cmd_function_t **back = &cmd_functions; *back; back = &(*back)->next) {
		cmd_function_t *cmd = *back;
		if (Y_stricmp(cmd_name, cmd->name))
			continue;
		if (onlyModuleCommands && cmd->function)
			return false;
		*back = cmd->next;
		Z_Free(cmd->name);
		Z_Free(cmd);
		return true;
	}
	return true;
}

void Cmd_RemoveCommand(const char *cmd_name) {
	Cmd_RemoveIf(cmd_name, false);
}

void Cmd_RemoveCommandSafe(const char *cmd_name) {
	if (!Cmd_RemoveIf(cmd_name, true))
		Com_Error(ERR_DROP, "Restricted source tried to remove system command \"%s\"", cmd_name);
}

void Cmd_RemoveModuleCommand(const char *cmd_name) {
	Cmd_RemoveIf(cmd_name, true);
}

void Cmd_RemoveCgameCommands(void) {
	for (cmd_function_t **back = &cmd_functions; *back;) {
		cmd_function_t *cmd = *back;
		if (cmd->function) {
			back = &cmd->next;
			continue;
		}
		*back = cmd->next;
		Z_Free(cmd->name);
		Z_Free(cmd);
	}
}

// ---- Aliases ------------------------------------------------------------------------------------------------

struct cmdAlias_t {
	cmdAlias_t *next;
	char name[MAX_ALIAS_NAME];
	char *exec;
};

static cmdAlias_t *cmd_alias;

void Cmd_CommandCompletion(void (*callback)(const char *s)) {
	for (const cmd_function_t *cmd = cmd_functions; cmd; cmd = cmd->next)
		callback(cmd->name);
	for (const cmdAlias_t *a = cmd_alias; a; a = a->next)
		callback(a->name);
}

bool Cmd_CompleteArgument(const char *command, const char *args, int argNum) {
	const cmd_function_t *cmd = Cmd_FindCommand(command);
	if (!cmd)
		return false;
	if (cmd->complete)
		cmd->complete(args, argNum);
	return true;
}

static void Cmd_FreeAlias(cmdAlias_t *a) {
	Z_Free(a->exec);
	Z_Free(a);
}

void Cmd_WriteAlias(fileHandle_t f) {
	FS_Printf(f, "unaliasall\n");
	for (const cmdAlias_t *a = cmd_alias; a; a = a->next)
		FS_Printf(f, "alias %s \"%s\"\n", a->name, a->exec);
}

// ---- Dispatch -------------------------------------------------------------------------------------------------

void Cmd_ExecuteString(const char *text) {
	Cmd_TokenizeString(text);
	if (!Cmd_Argc())
		return;

	for (cmd_function_t **back = &cmd_functions; *back; back = &(*back)->next) {
		cmd_function_t *cmd = *back;
		if (Y_stricmp(cmd_argv[0], cmd->name))
			continue;
		*back = cmd->next;
		cmd->next = cmd_functions;
		cmd_functions = cmd;
		if (cmd->function) {
			cmd->function();
			return;
		}
		break;  // a module's command: the modules below get it
	}

	for (cmdAlias_t **back = &cmd_alias; *back; back = &(*back)->next) {
		cmdAlias_t *a = *back;
		if (Y_stricmp(cmd_argv[0], a->name))
			continue;
		*back = a->next;
		a->next = cmd_alias;
		cmd_alias = a;
		if (++alias_count >= ALIAS_LOOP_COUNT) {
			Com_Printf("ALIAS_LOOP_COUNT\n");
			return;
		}
		Cbuf_InsertText(a->exec);
		return;
	}

	if (Cvar_Command())
		return;

	if (com_dedicatedProgram) {
		// Nothing but the server game may claim a line; the rest is dropped quietly.
		if (com_sv_running && com_sv_running->integer)
			SV_GameCommand();
		return;
	}

	const bool clientRunning = com_cl_running && com_cl_running->integer;
	if (clientRunning && CL_GameCommand())
		return;
	if (com_sv_running && com_sv_running->integer && SV_GameCommand())
		return;
	if (clientRunning && UI_GameCommand())
		return;
	CL_ForwardCommandToServer(text);
}

// ---- Script commands -------------------------------------------------------------------------------------------

void Cmd_PrintUsage(const char *cmd, const char *args, const char *help) {
	Com_Printf("^YUsage: ^B%s ^7%s\n\n^Y%s", cmd, args, help);
	Com_Printf("\n");
}

static void Cmd_List_f(void) {
	const char *match = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
	int count = 0;
	for (const cmd_function_t *cmd = cmd_functions; cmd; cmd = cmd->next) {
		if (match && !Com_Filter(match, cmd->name))
			continue;
		Com_Printf("^Y  %s\n", cmd->name);
		count++;
	}
	Com_Printf("^7%i^Y commands\n", count);
}

/*
Cmd_CountInsertion: counts one vstr or exec insertion of this buffer run. Past the limit
the run is a loop: the message is printed, the buffered text is dropped (so the loop
ends) and false tells the caller to insert nothing.
*/
static bool Cmd_CountInsertion(const char *what) {
	if (++insert_count <= INSERT_LOOP_COUNT)
		return true;
	Com_Printf("%s: more than %i vstr/exec expansions in one run, the rest of the command buffer is dropped\n",
	           what, INSERT_LOOP_COUNT);
	cmd_text.cursize = 0;
	return false;
}

static void Cmd_CompleteCfgName(const char *args, int argNum) {
	if (argNum == 2)
		Field_CompleteFilename("", "cfg", false, FS_MATCH_ANY | FS_MATCH_STICK);
}

bool Cmd_ScriptRunnable(const char *text, int length) {
	return length >= 0 && length + 1 <= MAX_CMD_BUFFER && (int)strlen(text) == length;
}

// Why a script read whole cannot run whole (into why), or null when it can: the buffer
// takes the text up to its first NUL byte, and only as much as it has room for.
static const char *Cmd_ScriptRefusal(const char *text, int length, char *why, int size) {
	const int textLength = (int)strlen(text);
	if (textLength != length)
		Com_sprintf(why, size, "it holds a NUL byte at offset %i", textLength);
	else if (length + 1 + cmd_text.cursize > cmd_text.maxsize)
		Com_sprintf(why, size, "its %i bytes do not fit the command buffer (%i bytes free)", length,
		            cmd_text.maxsize - cmd_text.cursize - 1);
	else
		return nullptr;
	return why;
}

static void Cmd_Exec_f(void) {
	const bool quiet = !Y_stricmp(Cmd_Argv(0), "execq");
	if (Cmd_Argc() != 2) {
		Cmd_PrintUsage(quiet ? "execq" : "exec", "<filename>",
		               va("Execute a script file%s", quiet ? " without notification." : "."));
		return;
	}

	char filename[MAX_GAMEPATH];
	Y_strncpyz(filename, Cmd_Argv(1), sizeof(filename));
	COM_DefaultExtension(filename, sizeof(filename), ".cfg");

	union {
		char *c;
		void *v;
	} f;
	FS_BypassPure();
	const int length = FS_ReadFile(filename, &f.v);
	FS_RestorePure();
	if (!f.v) {
		Com_Printf("Couldn't exec %s\n", filename);
		return;
	}
	// Run in part, a script would leave out settings without a word (and a configuration
	// file written back afterwards would lose them for good): it runs whole or not at all.
	char why[128];
	const char *refusal = Cmd_ScriptRefusal(f.c, length, why, sizeof(why));
	Com_ConfigFileRead(filename, refusal);
	if (refusal) {
		Com_Printf("Couldn't exec %s: %s\n", filename, refusal);
		FS_FreeFile(f.v);
		return;
	}
	if (!Cmd_CountInsertion("exec")) {
		FS_FreeFile(f.v);
		return;
	}
	if (!quiet)
		Com_Printf("execing %s\n", filename);

	Cbuf_InsertText(f.c);
	if (!Y_stricmp(filename, "config.cfg"))
		Com_WriteConfiguration();
	FS_FreeFile(f.v);
}

static void Cmd_Vstr_f(void) {
	if (Cmd_Argc() != 2) {
		Cmd_PrintUsage("vstr", "<variableName>", "Executes a variable command string");
		return;
	}
	if (Cmd_CountInsertion("vstr"))
		Cbuf_InsertText(Cvar_VariableString(Cmd_Argv(1)));
}

static void Cmd_Echo_f(void) {
	Com_Printf("%s\n", Cmd_ArgsFrom(1));
}

static void Cmd_Wait_f(void) {
	if (Cmd_Argc() == 2) {
		cmd_wait = atoi(Cmd_Argv(1));
		if (cmd_wait < 0)
			cmd_wait = 1;
	} else {
		cmd_wait = 1;
	}
}

static void Cmd_Alias_f(void) {
	if (Cmd_Argc() < 2) {
		Cmd_PrintUsage("alias", "[name] \"command\"", "Create or set an alias.");
		Com_Printf("Alias List:\n");
		int count = 0;
		for (const cmdAlias_t *a = cmd_alias; a; a = a->next, count++)
			Com_Printf("  %s \"%s\"\n", a->name, a->exec);
		Com_Printf("\n--------------------------------\n");
		Com_Printf("%i alias%s listed\n\n", count, count == 1 ? "" : "es");
		return;
	}

	const char *name = Cmd_Argv(1);
	if (strlen(name) >= MAX_ALIAS_NAME) {
		Com_WPrintf("Alias name is too long.\n");
		return;
	}

	// The text is built in a buffer of one command line; a longer one is refused whole,
	// so that a cut alias never runs half a command.
	char command[MAX_STRING_CHARS];
	command[0] = '\0';
	int len = 0;
	for (int i = 2; i < Cmd_Argc(); i++) {
		len += (int)strlen(Cmd_Argv(i)) + (i > 2 ? 1 : 0);
		if (len >= (int)sizeof(command)) {
			Com_Printf("Alias %s: command text too long (at most %i characters)\n", name,
			           (int)sizeof(command) - 1);
			return;
		}
		if (i > 2)
			Y_strcat(command, sizeof(command), " ");
		Y_strcat(command, sizeof(command), Cmd_Argv(i));
	}

	cmdAlias_t *a = cmd_alias;
	while (a && strcmp(a->name, name))
		a = a->next;
	if (!a) {
		a = (cmdAlias_t *)Z_Malloc((int)sizeof(cmdAlias_t));
		Y_strncpyz(a->name, name, sizeof(a->name));
		a->exec = nullptr;
		a->next = cmd_alias;
		cmd_alias = a;
	}
	char *old = a->exec;
	a->exec = CopyString(command);
	if (old)
		Z_Free(old);
}

static void Cmd_UnAlias_f(void) {
	if (Cmd_Argc() != 2) {
		Cmd_PrintUsage("unAlias", "\"command\"", "Removes an alias.");
		return;
	}
	const char *name = Cmd_Argv(1);
	for (cmdAlias_t **back = &cmd_alias; *back; back = &(*back)->next) {
		cmdAlias_t *a = *back;
		if (!strcmp(a->name, name)) {
			*back = a->next;
			Cmd_FreeAlias(a);
			return;
		}
	}
}

static void Cmd_UnAliasAll_f(void) {
	while (cmd_alias) {
		cmdAlias_t *a = cmd_alias;
		cmd_alias = a->next;
		Cmd_FreeAlias(a);
	}
}

void Cmd_Init(void) {
	Cmd_AddCommand("listCmds", Cmd_List_f);
	Cmd_AddCommand("exec", Cmd_Exec_f);
	Cmd_SetCommandCompletionFunc("exec", Cmd_CompleteCfgName);
	Cmd_AddCommand("execq", Cmd_Exec_f);
	Cmd_SetCommandCompletionFunc("execq", Cmd_CompleteCfgName);
	Cmd_AddCommand("vstr", Cmd_Vstr_f);
	Cmd_SetCommandCompletionFunc("vstr", Cvar_CompleteCvarName);
	Cmd_AddCommand("echo", Cmd_Echo_f);
	Cmd_AddCommand("wait", Cmd_Wait_f);
	Cmd_AddCommand("alias", Cmd_Alias_f);
	Cmd_AddCommand("unAlias", Cmd_UnAlias_f);
	Cmd_AddCommand("unAliasAll", Cmd_UnAliasAll_f);
}
