// l_precomp_handle.cpp: the source handles of the game modules. The modules cannot hold
// precompiler records, so they get an index into one table of sources (1 to 63; 0 means
// failure) and copy each finished token into a pc_token_t of their own. One table serves
// every module.
#include "botlib/l_precomp.h"

#include "botlib/be_interface.h"

static source_t *sourceFiles[MAX_SOURCEFILES];

static source_t *PC_SourceOfHandle(int handle) {
	if (handle < 1 || handle >= MAX_SOURCEFILES)
		return nullptr;
	return sourceFiles[handle];
}

int PC_LoadSourceHandle(const char *filename) {
	int i;
	for (i = 1; i < MAX_SOURCEFILES; i++)
		if (!sourceFiles[i])
			break;
	if (i >= MAX_SOURCEFILES)
		return 0;
	// A module's file name is looked up as it stands, whatever folder a bot loader set.
	PS_SetBaseFolder("");
	sourceFiles[i] = LoadSourceFile(filename);
	if (!sourceFiles[i])
		return 0;
	return i;
}

int PC_FreeSourceHandle(int handle) {
	source_t *source = PC_SourceOfHandle(handle);
	if (!source)
		return 0;
	FreeSource(source);
	sourceFiles[handle] = nullptr;
	return 1;
}

int PC_ReadTokenHandle(int handle, pc_token_t *pc_token) {
	source_t *source = PC_SourceOfHandle(handle);
	if (!source)
		return 0;
	token_t token;
	memset(&token, 0, sizeof(token));
	const int ret = PC_ReadToken(source, &token);
	if (!ret)
		memset(&token, 0, sizeof(token));
	Y_strncpyz(pc_token->text, token.text, sizeof(pc_token->text));
	pc_token->type = token.type;
	pc_token->subtype = token.subtype;
	pc_token->intValue = (int)token.intValue;
	pc_token->floatValue = token.floatValue;
	if (pc_token->type == TOKEN_STRING)
		StripDoubleQuotes(pc_token->text);
	return ret;
}

int PC_SourceFileAndLine(int handle, char *filename, int *line) {
	source_t *source = PC_SourceOfHandle(handle);
	if (!source)
		return 0;
	Y_strncpyz(filename, source->fileName, MAX_SOURCEFILENAME);
	*line = source->scriptStack ? source->scriptStack->line : 0;
	return 1;
}

void PC_CheckOpenSourceHandles(void) {
	for (int i = 1; i < MAX_SOURCEFILES; i++) {
		if (!sourceFiles[i])
			continue;
		const source_t *source = sourceFiles[i];
		botimport.Print(PRT_ERROR, "file %s still open in precompiler\n",
		                source->scriptStack ? source->scriptStack->fileName : source->fileName);
	}
}
