// The bot chat host of the chat fuzz targets and the chat benchmark: an import table whose
// files come from an in-memory set (each an exact-size copy, so a read past one is caught),
// with counted zone blocks, per-map blocks kept until FreeHunks, and the client commands
// dropped.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "botlib/be_ai_chat.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_script.h"

namespace chathost {

struct File {
	std::string name;
	std::vector<char> text;
};
inline std::vector<File> files;
inline int liveBlocks;
inline std::vector<void *> hunks;

struct Open {
	const File *file = nullptr;
	size_t pos = 0;
};
inline Open handles[8];

inline void Print(int, const char *, ...) {}
inline void *GetMem(int size) {
	liveBlocks++;
	return malloc((size_t)size);
}
inline void FreeMem(void *p) {
	liveBlocks--;
	free(p);
}
inline void *Hunk(int size) {
	void *p = calloc(1, (size_t)size);
	hunks.push_back(p);
	return p;
}
inline void Command(int, const char *) {}
inline int FOpen(const char *name, fileHandle_t *f, fsMode_t mode) {
	*f = 0;
	if (mode != FS_READ)
		return -1;
	for (const File &file : files) {
		if (file.name != name)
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
inline int FRead(void *buffer, int len, fileHandle_t f) {
	Open &h = handles[f];
	const size_t n = std::min((size_t)len, h.file->text.size() - h.pos);
	if (n)
		memcpy(buffer, h.file->text.data() + h.pos, n);
	h.pos += n;
	return (int)n;
}
inline void FClose(fileHandle_t f) {
	handles[f] = Open{};
}

inline void Install() {
	botlib_import_t imp{};
	imp.Print = Print;
	imp.GetMemory = GetMem;
	imp.FreeMemory = FreeMem;
	imp.HunkAlloc = Hunk;
	imp.BotClientCommand = Command;
	imp.FS_FOpenFile = FOpen;
	imp.FS_Read = FRead;
	imp.FS_FCloseFile = FClose;
	botimport = imp;
}

inline void AddFile(const std::string &name, const char *text, size_t size) {
	files.push_back(File{"botfiles/" + name, std::vector<char>(text, text + size)});
}

inline void FreeHunks() {
	for (void *p : hunks)
		free(p);
	hunks.clear();
}

}  // namespace chathost
