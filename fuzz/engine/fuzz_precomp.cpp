// Script text from outside through the bot library's precompiler: a source read from memory
// to its end (going on after errors a few times), with every #include answered from a
// small in-memory set of files. The input is cut at its first zero bytes into the main
// text and up to three included files ("a.h", "b.h", "dir\c.h"); "defs.h" is always there.
// The property: a token stream or an error, never a crash, a hang, a leak or a read past
// the text. A second pass reads the main text as a structure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "botlib/be_interface.h"
#include "botlib/l_precomp.h"
#include "botlib/l_struct.h"

namespace {

struct File {
	const char *name;
	std::vector<char> text;  // an exact-size copy, so a read past it is caught
};
std::vector<File> files;
int liveBlocks;

struct Open {
	const File *file = nullptr;
	size_t pos = 0;
};
Open handles[8];

void Print(int, const char *, ...) {}

void *GetMem(int size) {
	liveBlocks++;
	return malloc(size);
}

void FreeMem(void *p) {
	liveBlocks--;
	free(p);
}

int FOpen(const char *name, fileHandle_t *f, fsMode_t mode) {
	*f = 0;
	if (mode != FS_READ)
		return -1;
	for (const File &file : files) {
		if (strcmp(file.name, name))
			continue;
		for (int i = 1; i < 8; i++) {
			if (!handles[i].file) {
				handles[i] = Open{&file, 0};
				*f = i;
				return (int)file.text.size();
			}
		}
	}
	return -1;
}

int FRead(void *buffer, int len, fileHandle_t f) {
	Open &h = handles[f];
	const size_t n = std::min((size_t)len, h.file->text.size() - h.pos);
	if (n)
		memcpy(buffer, h.file->text.data() + h.pos, n);
	h.pos += n;
	return (int)n;
}

void FClose(fileHandle_t f) {
	handles[f] = Open{};
}

struct Rec {
	int i;
	float f;
	char s[MAX_STRINGFIELD];
	int a[3];
	char c;
};
fielddef_t recFields[] = {
    {"i", offsetof(Rec, i), FIELD_INT, 0, 0, 0, nullptr},
    {"u", offsetof(Rec, i), FIELD_INT | FIELD_UNSIGNED, 0, 0, 0, nullptr},
    {"f", offsetof(Rec, f), FIELD_FLOAT | FIELD_BOUNDED, 0, -10, 10, nullptr},
    {"s", offsetof(Rec, s), FIELD_STRING, 0, 0, 0, nullptr},
    {"a", offsetof(Rec, a), FIELD_INT | FIELD_ARRAY, 3, 0, 0, nullptr},
    {"c", offsetof(Rec, c), FIELD_CHAR, 0, 0, 0, nullptr},
    {nullptr, 0, 0, 0, 0, 0, nullptr},
};
structdef_t recDef = {sizeof(Rec), recFields};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	botlib_import_t imp{};
	imp.Print = Print;
	imp.GetMemory = GetMem;
	imp.FreeMemory = FreeMem;
	imp.FS_FOpenFile = FOpen;
	imp.FS_Read = FRead;
	imp.FS_FCloseFile = FClose;
	botimport = imp;
	PS_SetBaseFolder("");

	static const char *const names[] = {"a.h", "b.h", "dir\\c.h"};
	files.clear();
	const char *defs = "#define ONE 1\n#define CAT(a,b) a##b\n#define STR(x) #x\n#ifndef DEFS\n#define DEFS\n#endif\n";
	files.push_back(File{"defs.h", std::vector<char>(defs, defs + strlen(defs))});
	const char *text = (const char *)data;
	size_t at = 0;
	size_t mainEnd = size;
	for (int part = -1; part < 3 && at <= size; part++) {
		const void *zero = memchr(text + at, 0, size - at);
		const size_t end = zero ? (const char *)zero - text : size;
		if (part < 0)
			mainEnd = end;
		else
			files.push_back(File{names[part], std::vector<char>(text + at, text + end)});
		at = end + 1;
	}
	// The main text in a block of its own size.
	char *main = (char *)malloc(mainEnd ? mainEnd : 1);
	if (mainEnd)
		memcpy(main, text, mainEnd);

	source_t *source = LoadSourceMemory(main, (int)mainEnd, "main");
	if (source) {
		if (mainEnd && (main[0] & 1))
			PC_AddBuiltinDefines(source);
		PC_SetIncludePath(source, "dir");
		token_t token;
		for (int failures = 0; failures < 4;) {
			if (!PC_ReadToken(source, &token))
				failures++;
		}
		FreeSource(source);
	}
	source = LoadSourceMemory(main, (int)mainEnd, "main");
	if (source) {
		Rec rec{};
		ReadStructure(source, &recDef, (char *)&rec);
		FreeSource(source);
	}
	free(main);
	if (liveBlocks)
		abort();  // a block the precompiler lost
	return 0;
}
