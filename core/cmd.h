// cmd.h: the command buffer, the line tokenizer and the command and alias tables (cmd.cpp).
#pragma once

#include "shared/y_shared.h"
#include "filesystem/files.h"

enum cbufExec_t : int {
	EXEC_NOW = 0,    // run at once, the buffer untouched
	EXEC_INSERT = 1, // in front of the buffered text
	EXEC_APPEND = 2, // behind it
};

constexpr int MAX_CMD_BUFFER = 65536;
constexpr int MAX_CMD_LINE = 1024;

typedef void (*xcommand_t)(void);
typedef void (*completionFunc_t)(const char *args, int argNum);

void Cbuf_Init(void);
void Cbuf_AddText(const char *text);
void Cbuf_InsertText(const char *text);
// Appends one line typed or piped into a console, and its line end. A "/*" comment the
// line leaves open ends with the line: it would otherwise swallow every line queued
// behind it. Scripts keep comments that span lines.
void Cbuf_AddConsoleLine(const char *line);
void Cbuf_ExecuteText(int exec_when, const char *text);
void Cbuf_Execute(void);
// The game restart runs the configuration files through the buffer while the commands
// queued behind the restart wait: Cbuf_Hold moves the buffered text aside (the buffer is
// then empty) and Cbuf_Release puts it back behind whatever the buffer holds by then.
// Cbuf_Init, which every error calls, drops held text too.
void Cbuf_Hold(void);
void Cbuf_Release(void);

void Cmd_TokenizeString(const char *text);
void Cmd_TokenizeStringIgnoreQuotes(const char *text_in);
// The first token of text as Cmd_ExecuteString would read it (the command it would run),
// or "" when it has none. The tokens of the line being executed stay as they are.
const char *Cmd_CommandName(const char *text);
int Cmd_Argc(void);
const char *Cmd_Argv(int arg);
void Cmd_ArgvBuffer(int arg, char *buffer, int bufferLength);
const char *Cmd_ArgsFrom(int arg);
void Cmd_ArgsBuffer(char *buffer, int bufferLength);
const char *Cmd_Cmd(void);
void Cmd_Clear(void);
void Cmd_Args_Sanitize(const char *separators);

void Cmd_AddCommand(const char *cmd_name, xcommand_t function);
void Cmd_SetCommandCompletionFunc(const char *command, completionFunc_t complete);
void Cmd_RemoveCommand(const char *cmd_name);
void Cmd_RemoveCommandSafe(const char *cmd_name);
void Cmd_RemoveCgameCommands(void);
// Removes a command that a game module registered (one without a handler); an engine
// command of the same name stays, and so does a name that is no command.
void Cmd_RemoveModuleCommand(const char *cmd_name);
void Cmd_CommandCompletion(void (*callback)(const char *s));
bool Cmd_CompleteArgument(const char *command, const char *args, int argNum);
void Cmd_ExecuteString(const char *text);
// True when exec can run a script of this text read whole (length bytes) from an empty
// buffer: no NUL byte inside and room for all of it.
bool Cmd_ScriptRunnable(const char *text, int length);
void Cmd_WriteAlias(fileHandle_t f);  // "unaliasall" and one "alias" line per alias
void Cmd_Init(void);

// Prints a command's usage line: the command, its arguments and a help text.
void Cmd_PrintUsage(const char *cmd, const char *args, const char *help);
