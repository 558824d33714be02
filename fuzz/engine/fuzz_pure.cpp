// Fuzzes the parsers of the pure server's lists as a client receives them in the server's
// system info: the input is "checksums\nnames\nrest". The referenced list is stored and
// compared with the local archives (download list and message forms, a buffer size taken
// from the input); the loaded list is stored and reorders a search path of eight archive
// records whose checksums are 0 to 7 and whose reference bits come from the input; the
// client's "cp" text and the server's lists are built over it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "filesystem/fs_local.h"
#include "fuzz_support.h"
#include "platform/sys.h"

static void FuzzInit(void) {
	LF_FuzzStartFileSystem("pure");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		FuzzInit();
		ready = true;
	}
	const std::string input((const char *)data, size);
	const size_t a = input.find('\n');
	const size_t b = a == std::string::npos ? std::string::npos : input.find('\n', a + 1);
	const std::string sums = input.substr(0, a);
	const std::string names = a == std::string::npos ? "" : input.substr(a + 1, b == std::string::npos ? b : b - a - 1);
	const std::string rest = b == std::string::npos ? "" : input.substr(b + 1);
	const unsigned knob = rest.size() >= 2 ? (byte)rest[0] | (byte)rest[1] << 8 : 0x4000;

	// Only the referenced list raises errors (an over-long name); it runs on the real
	// search path, before the archive records below are linked in.
	com_recoveryPointSet = true;
	if (setjmp(abortframe)) {
		com_recoveryPointSet = false;
		FS_PureServerSetReferencedPaks("", "");
		return 0;
	}
	FS_PureServerSetReferencedPaks(sums.c_str(), names.c_str());
	static char need[8192];
	const int needSize = 1 + (int)(knob % sizeof(need));
	need[0] = '\0';  // left untouched when nothing is referenced
	FS_ComparePaks(need, needSize, knob & 1);
	if (strlen(need) >= (size_t)needSize)
		abort();
	FS_PureServerSetReferencedPaks("", "");
	com_recoveryPointSet = false;

	static pack_t paks[8];
	static searchpath_t chain[8];
	static const char *const folders[] = {"base", "mod"};
	for (int i = 0; i < 8; i++) {
		paks[i] = pack_t{};
		paks[i].checksum = i;
		paks[i].pure_checksum = 1000 + i;
		paks[i].referenced = rest.size() > 2 + (size_t)i ? rest[2 + i] & 7 : 0;
		paks[i].pakBasename = (char *)"pak";
		paks[i].pakGamename = folders[i & 1];
		chain[i] = searchpath_t{};
		chain[i].pack = &paks[i];
		chain[i].next = i < 7 ? &chain[i + 1] : fs_searchpaths;
	}
	searchpath_t *saved = fs_searchpaths;
	fs_searchpaths = &chain[0];
	FS_PureServerSetLoadedPaks(sums.c_str(), names.c_str());
	FS_ReorderPurePaks();
	int count = 0;
	for (searchpath_t *sp = fs_searchpaths; sp && count < 100; sp = sp->next)
		count++;
	if (count >= 100)
		abort();  // the reordering made a loop
	const int maxLength = (int)(knob % 1100);
	if ((int)strlen(FS_ReferencedPakPureChecksums(maxLength)) > maxLength)
		abort();
	bool overflowed;
	FS_LoadedPakChecksums(&overflowed);
	FS_ReferencedPakChecksums();
	FS_ReferencedPakNames();
	// Back to the real search path; an empty list must not restart over these records.
	fs_searchpaths = saved;
	fs_reordered = false;
	FS_PureServerSetLoadedPaks("", "");
	return 0;
}
