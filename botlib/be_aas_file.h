// be_aas_file.h: the navigation file "maps/<map>.aas": a 124-byte header (ident "EAAS",
// version, the map's checksum, 14 lump entries of offset and length) followed by the lumps.
// Versions 4 and 5 are read, 5 is written; a version-5 header is scrambled from its
// checksum on. The reader checks everything a later step follows before the file counts
// as loaded.
#pragma once

#include "botlib/be_aas_def.h"

constexpr int AASID = ('S' << 24) + ('A' << 16) + ('A' << 8) + 'E';  // "EAAS" read as an int
constexpr int AASVERSION_OLD = 4;
constexpr int AASVERSION = 5;
// The key of the version-5 header scramble: byte i (from offset 8) is combined with the low
// 8 bits of i * AAS_SCRAMBLE_MULTIPLIER. tools/make_nav.py holds the same value; odd, so
// that the key bytes of the 116 header bytes all differ.
constexpr int AAS_SCRAMBLE_MULTIPLIER = 119;

enum : int {
	AASLUMP_BBOXES,
	AASLUMP_VERTEXES,
	AASLUMP_PLANES,
	AASLUMP_EDGES,
	AASLUMP_EDGEINDEX,
	AASLUMP_FACES,
	AASLUMP_FACEINDEX,
	AASLUMP_AREAS,
	AASLUMP_AREASETTINGS,
	AASLUMP_REACHABILITY,
	AASLUMP_NODES,
	AASLUMP_PORTALS,
	AASLUMP_PORTALINDEX,
	AASLUMP_CLUSTERS,
	AAS_LUMPS
};

struct aas_lump_t {
	int fileofs;
	int filelen;
};
struct aas_header_t {
	int ident;
	int version;
	int bspchecksum;
	aas_lump_t lumps[AAS_LUMPS];
};
static_assert(sizeof(aas_header_t) == 124);

// Reads the file into the navigation world (releasing what it held): BLERR_NOERROR, or
// BLERR_CANNOTOPENAASFILE, BLERR_WRONGAASFILEID, BLERR_WRONGAASFILEVERSION (another version,
// or a map checksum other than the library variable sv_mapChecksum), BLERR_CANNOTREADAASLUMP
// (a lump outside the file or cut short, or a number that indexes past its lump; the
// message names the lump). A refused file leaves the world holding nothing.
int AAS_LoadAASFile(const char *filename);
// Writes the world's lumps as a version-5 file; false when it cannot be opened or a write
// comes up short.
bool AAS_WriteAASFile(const char *filename);
// Releases all lumps, sets every count to 0, clears the loaded, initialised and save-file flags.
void AAS_DumpAASData(void);
// The version-5 header scramble over size bytes of the header from its checksum on; its
// own inverse.
void AAS_DData(unsigned char *data, int size);
// The record size and name of a lump, and the world's array and record count of it.
int AAS_LumpRecordSize(int lump);
const char *AAS_LumpName(int lump);
const void *AAS_LumpData(int lump, int *count);
