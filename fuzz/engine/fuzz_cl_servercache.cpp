// Fuzzes the loading of servercache.dat: the input is written as the file in the home
// path's game folder of the client program's engine (no sockets), then loaded; every entry
// of both lists is then read back as the user interface reads it (address, info string),
// and the global list's visible entries are pinged. Only a result or a refusal (empty
// lists) may come of it: a crash, an overrun or a hang is a finding.
#include <csetjmp>
#include <cstring>

#include "client/cl_local.h"
#include "filesystem/files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		LF_FuzzStartClient("clservercache");
		ready = true;
	}
	com_recoveryPointSet = true;
	if (setjmp(abortframe)) {
		com_recoveryPointSet = false;
		LF_FuzzSilence();
		return 0;
	}
	// A short input stands for the header of a full-size file: the arrays follow as zeros
	// or as the input repeated, by its first byte.
	static uint8_t file[12 + 709632];
	size_t length = size;
	if (size >= 12 && size < sizeof(file) && (data[0] & 1)) {
		for (size_t i = 0; i < sizeof(file); i++)
			file[i] = data[i % size];
		memcpy(file, data, 12);
		length = sizeof(file);
	} else {
		length = size < sizeof(file) ? size : sizeof(file);
		memcpy(file, data, length);
	}
	FS_WriteFile(SERVERCACHE_FILE, file, (int)length);
	memset(cl_pinglist, 0, sizeof(cl_pinglist));
	LAN_LoadCachedServers();
	char text[MAX_INFO_STRING];
	for (int source = 0; source <= 3; source++) {
		const int count = LAN_GetServerCount(source);
		for (int i = 0; i < count; i++) {
			LAN_GetServerAddressString(source, i, text, sizeof(text));
			LAN_ServerInfoString(source, i, text, sizeof(text));
		}
	}
	CL_UpdateVisiblePings_f(AS_GLOBAL);
	CL_UpdateVisiblePings_f(AS_FAVORITES);
	com_recoveryPointSet = false;
	return 0;
}
