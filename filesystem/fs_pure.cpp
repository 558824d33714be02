// fs_pure.cpp: the pure-server rules. A pure server publishes the archives it loaded (a
// client then reads only from those and from plain game folders, with those archives moved
// to the front of its search path) and the archives its game read (a client must have
// them, and downloads what it lacks). The client answers with the pure checksums of the
// archives it read its modules and other files from ("cp"). Also here: the reference bits
// that reads set, the local list of pure checksums built at every start, and the lookups
// that must see past the server's list.
//
// The server's lists are outside text to a client: they are split by the command
// tokenizer, cut to 1024 entries, and their names are checked before they become part of
// a download list. The lists this side builds are made of whole entries only, so that a
// cut list still pairs every checksum with its name.

#include <cstdlib>
#include <initializer_list>

#include "filesystem/fs_local.h"
#include "shared/y_hash.h"

int fs_numServerPaks;
int fs_serverPaks[FS_MAX_SERVER_PAKS];
static char *fs_serverPakNames[FS_MAX_SERVER_PAKS];
static int fs_numServerPakNames;
bool fs_reordered;
static int fs_savedNumServerPaks;  // FS_BypassPure's copy

static int fs_serverReferencedPaks[FS_MAX_SERVER_PAKS];
static int fs_numServerReferencedSums;
static char *fs_serverReferencedPakNames[FS_MAX_SERVER_PAKS];
int fs_numServerReferencedPaks;  // the names kept

static int fs_pureChecksum[FS_MAX_PURE_CHECKSUMS];
static int fs_numPureChecksums;
static bool fs_pureOverflowed;

constexpr int FS_PURE_LIST_SIZE = 8192;     // the server's lists
constexpr int FS_CP_SIZE = 2048;            // the client's answer
constexpr int FS_MAX_REFERENCED_NAME = 246;

bool FS_PakIsPure(const pack_t *pack) {
	if (!fs_numServerPaks)
		return true;
	for (int i = 0; i < fs_numServerPaks; i++)
		if (pack->checksum == fs_serverPaks[i])
			return true;
	return false;
}

// ---- Reference marking ------------------------------------------------------------------------------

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

void FS_TouchFileInPak(const char *filename) {
	FS_CheckInit();
	if (!filename || !filename[0])
		return;
	const unsigned fullHash = Com_GenerateHashValue(filename, 0);
	for (searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
		pack_t *pak = sp->pack;
		if (pak && !pak->exclude && FS_FindInPak(pak, filename, fullHash)) {
			FS_MarkReference(pak, filename);
			return;
		}
	}
}

void FS_ClearPakReferences(int flags) {
	for (searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
		if (sp->pack)
			sp->pack->referenced = flags ? sp->pack->referenced & ~flags : 0;
}

bool FS_ExcludeReference(void) {
	if (!fs_excludeReference || !fs_excludeReference->string[0])
		return false;
	Cmd_TokenizeStringIgnoreQuotes(fs_excludeReference->string);
	bool excluded = false;
	for (searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
		pack_t *pak = sp->pack;
		if (!pak || !pak->referenced)
			continue;
		char name[FS_OSPATH_SIZE];
		Com_sprintf(name, sizeof(name), "%s/%s", pak->pakGamename, pak->pakBasename);
		for (int i = 0; i < Cmd_Argc(); i++) {
			if (!Y_stricmp(Cmd_Argv(i), name)) {
				pak->exclude = true;
				excluded = true;
				break;
			}
		}
	}
	return excluded;
}

// ---- The server's lists -------------------------------------------------------------------------------

// Appends one whole entry (a space first unless the list is empty); false, and the list
// untouched, when it would grow past the buffer.
static bool FS_AppendEntry(char *list, int size, int *len, const char *entry, bool separate) {
	const int entryLen = (int)strlen(entry);
	const int sep = separate && *len ? 1 : 0;
	if (*len + sep + entryLen > size - 1)
		return false;
	if (sep)
		list[(*len)++] = ' ';
	memcpy(list + *len, entry, (size_t)entryLen + 1);
	*len += entryLen;
	return true;
}

/*
FS_PakList: one of the server's lists in info: an entry for every archive of the search
path that `wanted` takes, in search order, each written by `entry`. An entry is whole or
left out with every one after it (overflowed then says so), so that the checksum and name
lists of the same archives stay pairwise aligned.
*/
static const char *FS_PakList(char *info, int size, bool (*wanted)(const pack_t *),
                              void (*entry)(const pack_t *, char *, int), bool separate, bool *overflowed) {
	FS_CheckInit();
	info[0] = '\0';
	int len = 0;
	if (overflowed)
		*overflowed = false;
	for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
		if (!sp->pack || !wanted(sp->pack))
			continue;
		char text[FS_OSPATH_SIZE];
		entry(sp->pack, text, sizeof(text));
		if (!FS_AppendEntry(info, size, &len, text, separate)) {
			if (overflowed)
				*overflowed = true;
			break;
		}
	}
	return info;
}

static bool FS_IsLoadedPak(const pack_t *pak) {
	return !pak->exclude;
}

// The archives a client must have: the ones the game read, and every archive of a mod.
static bool FS_IsReferencedPak(const pack_t *pak) {
	return !pak->exclude && (pak->referenced || Y_stricmp(pak->pakGamename, fs_baseGame->string));
}

static void FS_ChecksumEntry(const pack_t *pak, char *out, int size) {
	Com_sprintf(out, size, "%i", pak->checksum);
}

// The referenced list ends every checksum with its own space.
static void FS_SpacedChecksumEntry(const pack_t *pak, char *out, int size) {
	Com_sprintf(out, size, "%i ", pak->checksum);
}

static void FS_BaseNameEntry(const pack_t *pak, char *out, int size) {
	Y_strncpyz(out, pak->pakBasename, size);
}

static void FS_FolderAndBaseNameEntry(const pack_t *pak, char *out, int size) {
	Com_sprintf(out, size, "%s/%s", pak->pakGamename, pak->pakBasename);
}

const char *FS_LoadedPakChecksums(bool *overflowed) {
	static char info[FS_PURE_LIST_SIZE];
	return FS_PakList(info, sizeof(info), FS_IsLoadedPak, FS_ChecksumEntry, true, overflowed);
}

const char *FS_LoadedPakNames(void) {
	static char info[FS_PURE_LIST_SIZE];
	return FS_PakList(info, sizeof(info), FS_IsLoadedPak, FS_BaseNameEntry, true, nullptr);
}

const char *FS_ReferencedPakChecksums(void) {
	static char info[FS_PURE_LIST_SIZE];
	return FS_PakList(info, sizeof(info), FS_IsReferencedPak, FS_SpacedChecksumEntry, false, nullptr);
}

const char *FS_ReferencedPakNames(void) {
	static char info[FS_PURE_LIST_SIZE];
	return FS_PakList(info, sizeof(info), FS_IsReferencedPak, FS_FolderAndBaseNameEntry, true, nullptr);
}

// ---- The client's copies of the server's lists ------------------------------------------------------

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

void FS_PureServerSetReferencedPaks(const char *pakSums, const char *pakNames) {
	Cmd_TokenizeString(pakSums);
	int c = Cmd_Argc();
	if (c > FS_MAX_SERVER_PAKS)
		c = FS_MAX_SERVER_PAKS;
	for (int i = 0; i < c; i++)
		fs_serverReferencedPaks[i] = atoi(Cmd_Argv(i));
	fs_numServerReferencedSums = c;

	for (int i = 0; i < fs_numServerReferencedPaks; i++)
		Z_Free(fs_serverReferencedPakNames[i]);
	fs_numServerReferencedPaks = 0;
	if (!pakNames || !pakNames[0])
		return;
	Cmd_TokenizeString(pakNames);
	int d = Cmd_Argc();
	if (d > c)
		d = c;
	for (int i = 0; i < d; i++) {
		// The count follows every copy, so that the drop error's own clearing frees them.
		if (strlen(Cmd_Argv(i)) > (size_t)FS_MAX_REFERENCED_NAME)
			Com_Error(ERR_DROP, "Referenced pak name is too long: %s", Cmd_Argv(i));
		fs_serverReferencedPakNames[i] = CopyString(Cmd_Argv(i));
		fs_numServerReferencedPaks = i + 1;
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

bool FS_TaviPak(const char *pak, const char *base, int numPaks) {
	for (int i = 0; i < 9; i++) {
		if (!FS_FilenameCompare(pak, va("%s/pak%d", base, i)))
			return i < numPaks;
	}
	return false;
}

static bool FS_HaveChecksum(int checksum) {
	for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
		if (sp->pack && sp->pack->checksum == checksum)
			return true;
	return false;
}

/*
FS_ComparePaks: the names come from the server. One that could climb out of the tree, or
that starts at a root, is skipped with a warning; so is one holding '@', which would shift
the pairs of the download list and let the server choose a local name the list does not
show.
*/
bool FS_ComparePaks(char *neededpaks, int len, bool dlstring) {
	FS_CheckInit();
	if (!fs_numServerReferencedPaks || !neededpaks || len <= 0)
		return false;
	neededpaks[0] = '\0';
	for (int i = 0; i < fs_numServerReferencedPaks; i++) {
		const char *name = fs_serverReferencedPakNames[i];
		if (FS_TaviPak(name, "basey3", 9) || FS_TaviPak(name, "missionpack", 4))
			continue;
		if (FS_CheckDirTraversal(name) || !FS_SafeGamePath(name) || strchr(name, '@')) {
			Com_WPrintf("Invalid download name:^7 %s\n", name);
			continue;
		}
		if (FS_HaveChecksum(fs_serverReferencedPaks[i]) || !name[0])
			continue;
		const bool exists = FS_SV_FileExists(va("%s.pk3", name));
		if (!dlstring) {
			Y_strcat(neededpaks, len, name);
			Y_strcat(neededpaks, len, ".pk3");
			if (exists)
				Y_strcat(neededpaks, len, " (local file exists with wrong checksum)");
			Y_strcat(neededpaks, len, "\n");
			continue;
		}
		const size_t before = strlen(neededpaks);
		Y_strcat(neededpaks, len, "@");
		Y_strcat(neededpaks, len, name);
		Y_strcat(neededpaks, len, ".pk3");
		Y_strcat(neededpaks, len, "@");
		if (exists)
			Y_strcat(neededpaks, len, va("%s.%08x.pk3", name, (unsigned)fs_serverReferencedPaks[i]));
		else
			Y_strcat(neededpaks, len, va("%s.pk3", name));
		if ((int)strlen(neededpaks) >= len - 1) {
			neededpaks[before] = '\0';  // a pair is whole or not at all
			break;
		}
	}
	return neededpaks[0] != '\0';
}

bool FS_CompareZipChecksum(const char *zipfile) {
	const int checksum = FS_GetZipChecksum(zipfile);
	if (checksum == -1)
		return false;  // unreadable: no list entry may vouch for it
	for (int i = 0; i < fs_numServerReferencedSums; i++)
		if (fs_serverReferencedPaks[i] == checksum)
			return true;
	return false;
}

// ---- The client's answer -----------------------------------------------------------------------------

// The first archive whose reference bits hold the flag, or null.
static const pack_t *FS_FirstReferenced(int flag) {
	for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
		if (sp->pack && (sp->pack->referenced & flag))
			return sp->pack;
	return nullptr;
}

const char *FS_ReferencedPakPureChecksums(int maxlen) {
	static char info[FS_CP_SIZE];
	FS_CheckInit();
	// Room behind the limit for what is appended past it: the two module entries, "@ ",
	// the general entry that crosses it and the check value.
	if (maxlen > FS_CP_SIZE - 64)
		maxlen = FS_CP_SIZE - 64;
	if (maxlen < 0)
		maxlen = 0;
	info[0] = '\0';
	for (int flag : {FS_CGAME_REF, FS_UI_REF}) {
		const pack_t *pak = FS_FirstReferenced(flag);
		if (pak)
			Y_strcat(info, sizeof(info), va("%i ", pak->pure_checksum));
	}
	Y_strcat(info, sizeof(info), "@ ");
	int check = fs_checksumFeed;
	int count = 0;
	if ((int)strlen(info) <= maxlen) {
		for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
			if (!sp->pack || !(sp->pack->referenced & FS_GENERAL_REF))
				continue;
			Y_strcat(info, sizeof(info), va("%i ", sp->pack->pure_checksum));
			if ((int)strlen(info) > maxlen)
				break;  // shown, but not counted: the check covers the ones before
			check ^= sp->pack->pure_checksum;
			count++;
		}
	}
	Y_strcat(info, sizeof(info), va("%i ", check ^ count));
	const int len = (int)strlen(info);
	if (len > maxlen) {
		Com_WPrintf("Pure checksum list is too long (%i), you might be not able to play on remote server!\n", len);
		info[maxlen] = '\0';
	}
	return info;
}

// ---- The local list of pure checksums ----------------------------------------------------------------

void FS_SetPureList(void) {
	fs_numPureChecksums = 0;
	fs_pureOverflowed = false;
	for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
		if (!sp->pack)
			continue;
		if (fs_numPureChecksums >= FS_MAX_PURE_CHECKSUMS) {
			Com_WDPrintf("Pure checksums overflowed.\n");
			fs_numPureChecksums = 0;
			fs_pureOverflowed = true;
			return;
		}
		fs_pureChecksum[fs_numPureChecksums++] = sp->pack->pure_checksum;
	}
}

/*
FS_IsPureChecksum: a list that overflowed is not known, so it vouches for nothing; taking
it as empty would accept any checksum a client sends.
*/
bool FS_IsPureChecksum(int sum) {
	if (fs_pureOverflowed)
		return false;
	if (!fs_numPureChecksums)
		return true;
	for (int i = 0; i < fs_numPureChecksums; i++)
		if (fs_pureChecksum[i] == sum)
			return true;
	return false;
}

bool FS_FileIsInPAK(const char *filename, int *pChecksum, char *pakName) {
	FS_CheckInit();
	if (!filename)
		Com_Error(ERR_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed");
	while (filename[0] == '/' || filename[0] == '\\')
		filename++;
	if (FS_CheckDirTraversal(filename))
		return false;
	const unsigned fullHash = Com_GenerateHashValue(filename, 0);
	for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
		const pack_t *pak = sp->pack;
		if (!pak || pak->exclude || !FS_FindInPak(pak, filename, fullHash))
			continue;
		if (pChecksum)
			*pChecksum = pak->pure_checksum;
		if (pakName)
			Com_sprintf(pakName, FS_GAMEDIR_SIZE, "%s/%s", pak->pakGamename, pak->pakBasename);
		return true;
	}
	return false;
}

void FS_BypassPure(void) {
	fs_savedNumServerPaks = fs_numServerPaks;
	fs_numServerPaks = 0;
}

void FS_RestorePure(void) {
	fs_numServerPaks = fs_savedNumServerPaks;
}
