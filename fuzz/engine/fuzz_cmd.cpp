// Console text from outside (typed lines, script files, the command line) through the
// tokenizer, both quote modes, and the command buffer's line splitting and dispatch.
// Every command is removed first, so that lines reach only aliases-free dispatch and the
// cvar path (which prints or refuses the two cvars that exist) and nothing touches files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/common.h"

static const char *const kCommands[] = {
    "print", "toggle", "set", "sets", "setu", "seta", "reset", "unset", "cvar_restart", "listCmds",
    "exec",  "execq",  "vstr", "echo", "wait", "alias", "unAlias", "unAliasAll",
};

static void FuzzInit(void) {
	static bool done;
	if (done)
		return;
	done = true;
	com_dedicatedProgram = true;
	Z_InitSmallZoneMemory();
	Cvar_Init();
	Cbuf_Init();
	constexpr int zoneBytes = 4 * 1024 * 1024;
	Z_InitMemory((byte *)calloc(zoneBytes, 1), zoneBytes);
	Cmd_Init();
	for (const char *name : kCommands)
		Cmd_RemoveCommand(name);
	// Cvar prints would go to the terminal: capture them instead.
	static char sink[4096];
	Com_BeginRedirect(sink, sizeof(sink), [](const char *) {});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	FuzzInit();
	if (size > MAX_CMD_BUFFER - 1)
		size = MAX_CMD_BUFFER - 1;
	static char text[MAX_CMD_BUFFER];
	memcpy(text, data, size);
	text[size] = '\0';

	Cmd_TokenizeString(text);
	for (int i = 0; i <= Cmd_Argc(); i++)
		(void)strlen(Cmd_Argv(i));
	(void)strlen(Cmd_ArgsFrom(1));
	Cmd_TokenizeStringIgnoreQuotes(text);
	Cmd_Args_Sanitize(";\n\r");

	Cbuf_Init();
	Cbuf_AddText(text);
	Cbuf_Execute();
	return 0;
}
