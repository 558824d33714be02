// Fuzzes the bot library's map loading: the input is a map's entity text, a zero byte, and a
// navigation file. The set-up library loads them through the file system as the map "fuzz"
// (the entity text parsed with the lexer, the navigation file read and checked; the
// library variable sv_mapChecksum is given the file's own checksum so that the lumps are
// reached), then reads every entity's keys back. A file that loads is written back as
// version 5 and loaded again: it must load, with every lump unchanged. The library is shut
// down after each input and all its memory must have been returned. The seeds
// (tools/test.sh) are the box-world tool's worlds and damaged copies behind a small text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_file.h"
#include "botlib/be_interface.h"
#include "fuzz_support.h"

namespace {

std::string g_entities;
std::vector<void *> g_hunk;  // per-map blocks, released after each input
int g_zoneBlocks;

void Print(int, const char *, ...) {}

void *GetMem(int size) {
	g_zoneBlocks++;
	return malloc((size_t)size);
}

void FreeMem(void *p) {
	g_zoneBlocks--;
	free(p);
}

int Available() {
	return 1 << 30;
}

void *HunkAlloc(int size) {
	void *p = calloc(1, (size_t)size);
	g_hunk.push_back(p);
	return p;
}

char *EntityData() {
	return g_entities.data();
}

int MilliSeconds() {
	return 0;
}

botlib_export_t *Bind() {
	botlib_import_t imp{};
	imp.Print = Print;
	imp.GetMemory = GetMem;
	imp.FreeMemory = FreeMem;
	imp.AvailableMemory = Available;
	imp.HunkAlloc = HunkAlloc;
	imp.BSPEntityData = EntityData;
	imp.FS_FOpenFile = FS_FOpenFileByMode;
	imp.FS_Read = FS_Read;
	imp.FS_Write = FS_Write;
	imp.FS_FCloseFile = FS_FCloseFile;
	imp.FS_Seek = FS_Seek;
	imp.MilliSeconds = MilliSeconds;
	return GetBotLibAPI(BOTLIB_API_VERSION, &imp);
}

// The checksum the file claims, as sv_mapChecksum would carry it.
std::string ClaimedChecksum(const uint8_t *data, size_t size) {
	if (size < sizeof(aas_header_t))
		return "0";
	aas_header_t header;
	memcpy(&header, data, sizeof(header));
	if (header.version == AASVERSION)
		AAS_DData((unsigned char *)&header + 8, sizeof(header) - 8);
	return std::to_string(header.bspchecksum);
}

std::vector<std::string> Lumps() {
	std::vector<std::string> lumps;
	for (int lump = 0; lump < AAS_LUMPS; lump++) {
		int count;
		const char *data = (const char *)AAS_LumpData(lump, &count);
		lumps.emplace_back(data, (size_t)count * AAS_LumpRecordSize(lump));
	}
	return lumps;
}

void ReadEntities() {
	char value[64];
	vec3_t v;
	float f;
	int i;
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
		AAS_ValueForBSPEpairKey(ent, "classname", value, sizeof(value));
		AAS_VectorForBSPEpairKey(ent, "origin", v);
		AAS_FloatForBSPEpairKey(ent, "angle", &f);
		AAS_IntForBSPEpairKey(ent, "spawnflags", &i);
	}
	AAS_ValueForBSPEpairKey(AAS_NextBSPEntity(0) + 4000, "x", value, sizeof(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static std::string root;
	static botlib_export_t *be;
	if (root.empty()) {
		root = LF_FuzzStartFileSystem("aas");
		Sys_Mkdir((root + "/base/maps").c_str());
		be = Bind();
		if (!be)
			abort();
	}
	const uint8_t *zero = (const uint8_t *)memchr(data, 0, size);
	const size_t textLength = zero ? (size_t)(zero - data) : size;
	g_entities.assign((const char *)data, textLength);
	const uint8_t *file = zero ? zero + 1 : data + size;
	const size_t fileSize = (size_t)(data + size - file);
	FILE *f = fopen((root + "/base/maps/fuzz.aas").c_str(), "wb");
	fwrite(file, 1, fileSize, f);
	fclose(f);
	remove((root + "/base/maps/fuzz2.aas").c_str());

	if (be->Export_BotLibSetup() != BLERR_NOERROR)
		abort();
	be->Export_BotLibVarSet("sv_mapChecksum", ClaimedChecksum(file, fileSize).c_str());
	const int code = be->Export_BotLibLoadMap("fuzz");
	ReadEntities();
	if (code == BLERR_NOERROR) {
		if (!aasworld.loaded)
			abort();
		const std::vector<std::string> before = Lumps();
		if (!AAS_WriteAASFile("maps/fuzz2.aas"))
			abort();
		if (be->Export_BotLibLoadMap("fuzz2") != BLERR_NOERROR || Lumps() != before)
			abort();
		be->Export_BotLibStartFrame(0.1f);
	} else if (aasworld.loaded || aasworld.numareas || aasworld.numnodes) {
		abort();  // a refused file leaves nothing behind
	}
	be->Export_BotLibShutdown();
	if (g_zoneBlocks != 0)
		abort();
	for (void *p : g_hunk)
		free(p);
	g_hunk.clear();
	return 0;
}
