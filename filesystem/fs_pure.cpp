// fs_pure.cpp: what the search path needs of the pure-server rules: the server's list of
// loaded archives (which hides every other archive and the .pk3dir folders from lookups),
// the reordering that puts the server's archives first, the local list of pure checksums
// built at every start, and the reference bits that opening an archive entry sets.
// The referenced-archive lists, the download comparison and the client's "cp" answer
// build on these.

#include <cstdlib>

#include "filesystem/fs_local.h"

int fs_numServerPaks;
int fs_serverPaks[FS_MAX_SERVER_PAKS];
static char *fs_serverPakNames[FS_MAX_SERVER_PAKS];
static int fs_numServerPakNames;
bool fs_reordered;
static int fs_savedNumServerPaks;  // FS_BypassPure's copy

static int fs_pureChecksum[FS_MAX_PURE_CHECKSUMS];
static int fs_numPureChecksums;

bool FS_PakIsPure(const pack_t *pack) {
	if (!fs_numServerPaks)
		return true;
	for (int i = 0; i < fs_numServerPaks; i++)
		if (pack->checksum == fs_serverPaks[i])
			return true;
	return false;
}

bool FS_GeneralRef(const char *filename) {
	static const char *const noRef[] = {"config", "shader", "shaderx", "mtr", "arena", "menu", "bot", "cfg", "txt"};
	const char *dot = strrchr(filename, '.');
	if (dot)
		for (const char *ext : noRef)
			if (!Y_stricmp(dot + 1, ext))
				return false;
	if (!Y_stricmp(filename, "vm/ygame.yvm") || strstr(filename, "levelshots"))
		return false;
	return true;
}

void FS_PureServerSetLoadedPaks(const char *pakSums, const char *pakNames) {
	Cmd_TokenizeString(pakSums);
	int c = Cmd_Argc();
	if (c > FS_MAX_SERVER_PAKS)
		c = FS_MAX_SERVER_PAKS;
	fs_numServerPaks = c;
	for (searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
		if (sp->dir && sp->policy != DIR_STATIC)
			sp->policy = c ? DIR_DENY : DIR_ALLOW;
	for (int i = 0; i < c; i++)
		fs_serverPaks[i] = atoi(Cmd_Argv(i));
	if (c) {
		Com_DPrintf("Connected to a pure server.\n");
	} else if (fs_reordered) {
		Com_DPrintf("FS search reorder is required\n");
		FS_Restart(fs_checksumFeed);
		return;
	}
	for (int i = 0; i < fs_numServerPakNames; i++)
		Z_Free(fs_serverPakNames[i]);
	fs_numServerPakNames = 0;
	if (pakNames && pakNames[0]) {
		Cmd_TokenizeString(pakNames);
		int d = Cmd_Argc();
		if (d > FS_MAX_SERVER_PAKS)
			d = FS_MAX_SERVER_PAKS;
		for (int i = 0; i < d; i++)
			fs_serverPakNames[i] = CopyString(Cmd_Argv(i));
		fs_numServerPakNames = d;
	}
}

void FS_ReorderPurePaks(void) {
	fs_reordered = false;
	searchpath_t **insert = &fs_searchpaths;
	for (int i = 0; i < fs_numServerPaks; i++) {
		for (searchpath_t **link = insert; *link; link = &(*link)->next) {
			searchpath_t *sp = *link;
			if (!sp->pack || sp->pack->checksum != fs_serverPaks[i])
				continue;
			*link = sp->next;  // unlink, then insert at the insertion point
			sp->next = *insert;
			*insert = sp;
			insert = &sp->next;
			fs_reordered = true;
			break;
		}
	}
}

void FS_SetPureList(void) {
	fs_numPureChecksums = 0;
	for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
		if (!sp->pack)
			continue;
		if (fs_numPureChecksums >= FS_MAX_PURE_CHECKSUMS) {
			Com_WDPrintf("Pure checksums overflowed.\n");
			fs_numPureChecksums = 0;
			return;
		}
		fs_pureChecksum[fs_numPureChecksums++] = sp->pack->pure_checksum;
	}
}

bool FS_IsPureChecksum(int sum) {
	if (!fs_numPureChecksums)
		return true;
	for (int i = 0; i < fs_numPureChecksums; i++)
		if (fs_pureChecksum[i] == sum)
			return true;
	return false;
}

void FS_BypassPure(void) {
	fs_savedNumServerPaks = fs_numServerPaks;
	fs_numServerPaks = 0;
}

void FS_RestorePure(void) {
	fs_numServerPaks = fs_savedNumServerPaks;
}
