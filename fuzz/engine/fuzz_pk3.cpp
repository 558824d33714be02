// Fuzzes the archive reader: the input is written as a .pk3 file and read through
// FS_LoadZipFile (the central-directory walk, names, methods, sizes, the entry hash);
// up to 16 of its entries are then read whole through the search path.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "filesystem/fs_local.h"
#include "fuzz_support.h"
#include "platform/sys.h"


static std::string g_archive;

static void FuzzInit(void) {
	const std::string root = LF_FuzzStartFileSystem("pk3");
	g_archive = root + "/fuzz.pk3";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		FuzzInit();
		ready = true;
	}
	FILE *f = fopen(g_archive.c_str(), "wb");
	fwrite(data, 1, size, f);
	fclose(f);

	static searchpath_t element;
	static searchpath_t *saved;
	saved = fs_searchpaths;
	com_recoveryPointSet = true;
	if (setjmp(abortframe)) {
		com_recoveryPointSet = false;
		fs_searchpaths = saved;
		for (int i = 1; i < MAX_FILE_HANDLES; i++)
			FS_CloseHandleRecord(i);
		FS_FreeAllPaks();
		return 0;
	}
	pack_t *pak = FS_LoadZipFile(g_archive.c_str());
	if (pak) {
		element = {};
		element.pack = pak;
		element.next = fs_searchpaths;
		fs_searchpaths = &element;
		for (int i = 0; i < pak->numfiles && i < 16; i++) {
			void *buf;
			if (FS_ReadFile(pak->buildBuffer[i].name, &buf) >= 0)
				FS_FreeFile(buf);
		}
		fs_searchpaths = saved;
		// The next input may have the same size and time stamp: never reuse this record.
		FS_RemoveFromCache(pak);
		FS_FreePak(pak);
	}
	com_recoveryPointSet = false;
	return 0;
}
