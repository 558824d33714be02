// Fuzzes the map download's libcurl callbacks as libcurl feeds them, and the end of the
// transfer: a download record begun as the template download begins one (its name, game
// folder, temporary name and the map it must hold), then a run of calls, each a kind byte
// and a 16-bit length with that many bytes:
//   kind % 3 == 0   a header line (Com_DL_HeaderCallback);
//   kind % 3 == 1   a piece of the body (Com_DL_CallbackWrite);
//   kind % 3 == 2   the end: the transfer done (kind & 4: failed instead), judged and kept
//                   or removed (Com_DL_Finish).
// A callback that refuses its bytes ends the transfer as libcurl would, as a failure. The
// first input byte chooses the map check (bit 0) and the download's folder (bit 1: the
// base game's). Every file must stay inside the home path's game folders and every
// temporary file must be gone after the end; anything else, a crash, an overrun or a hang
// is a finding.
#include <dirent.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "client/cl_local.h"
#include "fuzz_support.h"

namespace {

std::string g_home;

// Nothing but archives may be left in the game folder, and nothing with ".tmp".
void CheckAndClearGameFolder(void) {
	const std::string dir = g_home + "/base";
	DIR *d = opendir(dir.c_str());
	if (!d)
		return;
	bool removed = false;
	while (const dirent *e = readdir(d)) {
		const std::string name = e->d_name;
		if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
			__builtin_trap();  // a temporary file outlived its transfer
		if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pk3") == 0) {
			remove((dir + "/" + name).c_str());
			removed = true;
		}
	}
	closedir(d);
	if (removed)
		FS_Reload();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		g_home = LF_FuzzStartClient("cldlcallbacks");
		ready = true;
	}
	if (size < 1)
		return 0;
	download_t *dl = &download;
	Com_DL_Cleanup(dl);
	Y_strncpyz(dl->URL, "http://127.0.0.1/x", sizeof(dl->URL));
	Y_strncpyz(dl->Name, "fz", sizeof(dl->Name));
	Y_strncpyz(dl->gameDir, (data[0] & 2) ? FS_GetBaseGameDir() : FS_GetCurrentGameDir(), sizeof(dl->gameDir));
	Y_strncpyz(dl->mapName, (data[0] & 1) ? "fz" : "", sizeof(dl->mapName));
	Com_sprintf(dl->TempName, sizeof(dl->TempName), "%s/%s.%08x.tmp", dl->gameDir, dl->Name, 0x1234abcdu);
	dl->headerCheck = true;

	com_recoveryPointSet = true;
	if (setjmp(abortframe)) {
		com_recoveryPointSet = false;
		LF_FuzzSilence();
		Com_DL_Cleanup(dl);
		CheckAndClearGameFolder();
		return 0;
	}
	size_t at = 1;
	bool ended = false;
	while (!ended && at + 3 <= size) {
		const int kind = data[at];
		size_t length = (size_t)(data[at + 1] | data[at + 2] << 8);
		at += 3;
		if (length > size - at)
			length = size - at;
		static char piece[65536];
		memcpy(piece, data + at, length);
		at += length;
		switch (kind % 3) {
		case 0:
			if (Com_DL_HeaderCallback(piece, 1, length, dl) != length) {
				Com_DL_Finish(dl, false, "header refused", 0);
				ended = true;
			}
			// The name a header gave never leaves the game folder.
			if (strpbrk(dl->Name, "/\\:"))
				__builtin_trap();
			break;
		case 1:
			if (Com_DL_CallbackWrite(piece, 1, length, dl) != length) {
				Com_DL_Finish(dl, false, "write refused", 0);
				ended = true;
			}
			break;
		default:
			Com_DL_Finish(dl, !(kind & 4), "done", 200);
			ended = true;
			break;
		}
	}
	if (!ended)
		Com_DL_Finish(dl, false, "input ended", 0);
	com_recoveryPointSet = false;
	Com_DL_Cleanup(dl);
	CheckAndClearGameFolder();
	return 0;
}
