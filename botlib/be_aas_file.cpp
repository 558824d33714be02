// be_aas_file.cpp: reading and writing the navigation file. The reader takes the header
// (unscrambling a version-5 one), refuses a file of another map, checks the lump table
// against the file's length, reads the 14 lumps into per-map memory in header order
// (seeking where a lump is not where the previous one ended) and then checks the records
// (be_aas_filecheck.cpp) before the world counts as loaded. The writer puts the lumps one
// after the other behind the header.
#include "botlib/be_aas_file.h"

#include <cstdlib>
#include <cstring>

#include "botlib/be_aas_filecheck.h"
#include "botlib/be_aas_lookup.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"

namespace {

struct aas_lumpdef_t {
	const char *name;
	int recordsize;
};
constexpr aas_lumpdef_t aas_lumpdefs[AAS_LUMPS] = {
    {"bounding boxes", sizeof(aas_bbox_t)},
    {"vertexes", sizeof(aas_vertex_t)},
    {"planes", sizeof(aas_plane_t)},
    {"edges", sizeof(aas_edge_t)},
    {"edge index", sizeof(aas_edgeindex_t)},
    {"faces", sizeof(aas_face_t)},
    {"face index", sizeof(aas_faceindex_t)},
    {"areas", sizeof(aas_area_t)},
    {"area settings", sizeof(aas_areasettings_t)},
    {"reachabilities", sizeof(aas_reachability_t)},
    {"nodes", sizeof(aas_node_t)},
    {"portals", sizeof(aas_portal_t)},
    {"portal index", sizeof(aas_portalindex_t)},
    {"clusters", sizeof(aas_cluster_t)},
};

// The world's count of a lump and the place of its array (a pointer of the lump's record
// type), so that one table serves reading, writing and releasing.
struct aas_lumpref_t {
	int *count;
	void *array;  // the address of the world's pointer to the lump's records
};

aas_lumpref_t AAS_LumpRef(int lump) {
	aasworld_t &w = aasworld;
	switch (lump) {
	case AASLUMP_BBOXES: return {&w.numbboxes, &w.bboxes};
	case AASLUMP_VERTEXES: return {&w.numvertexes, &w.vertexes};
	case AASLUMP_PLANES: return {&w.numplanes, &w.planes};
	case AASLUMP_EDGES: return {&w.numedges, &w.edges};
	case AASLUMP_EDGEINDEX: return {&w.edgeindexsize, &w.edgeindex};
	case AASLUMP_FACES: return {&w.numfaces, &w.faces};
	case AASLUMP_FACEINDEX: return {&w.faceindexsize, &w.faceindex};
	case AASLUMP_AREAS: return {&w.numareas, &w.areas};
	case AASLUMP_AREASETTINGS: return {&w.numareasettings, &w.areasettings};
	case AASLUMP_REACHABILITY: return {&w.reachabilitysize, &w.reachability};
	case AASLUMP_NODES: return {&w.numnodes, &w.nodes};
	case AASLUMP_PORTALS: return {&w.numportals, &w.portals};
	case AASLUMP_PORTALINDEX: return {&w.portalindexsize, &w.portalindex};
	default: return {&w.numclusters, &w.clusters};
	}
}

// Object pointers share one representation here; the copy keeps the record types apart.
void *AAS_LumpArray(int lump) {
	void *data;
	memcpy(&data, AAS_LumpRef(lump).array, sizeof(data));
	return data;
}

void AAS_SetLump(int lump, int count, void *data) {
	const aas_lumpref_t ref = AAS_LumpRef(lump);
	memcpy(ref.array, &data, sizeof(data));
	*ref.count = count;
}

// The library variable as the integer the server formatted ("%i"); unset gives 0. Text
// beyond the int range saturates instead of being converted out of range.
int AAS_MapChecksumVariable(void) {
	const long long v = strtoll(LibVarGetString("sv_mapChecksum"), nullptr, 10);
	return v > 0x7fffffffLL ? 0x7fffffff : v < -0x7fffffffLL - 1 ? (int)(-0x7fffffffLL - 1) : (int)v;
}

// A failed read: the world keeps nothing and the file is closed.
int AAS_RefuseFile(fileHandle_t fp, int code) {
	AAS_DumpAASData();
	botimport.FS_FCloseFile(fp);
	return code;
}

// One lump into a per-map block of length + 1 bytes, zero behind the lump (a zeroed block of
// the record size + 1 for an empty lump, so that an empty lump still has an array). The
// running position follows the reads. False when the lump cannot be read; everything is
// then released and the file closed.
bool AAS_LoadAASLump(fileHandle_t fp, const char *filename, int lump, int offset, int length, int *lastoffset,
                     void **out) {
	const aas_lumpdef_t &def = aas_lumpdefs[lump];
	*out = nullptr;
	if (!length) {
		*out = GetClearedHunkMemory((unsigned int)def.recordsize + 1);
	} else {
		if (offset != *lastoffset) {
			botimport.Print(PRT_WARNING, "AAS file not sequentially read\n");
			if (botimport.FS_Seek(fp, offset, FS_SEEK_SET) < 0) {
				AAS_Error("can't seek to aas lump\n");
				AAS_RefuseFile(fp, 0);
				return false;
			}
			*lastoffset = offset;
		}
		// The read fills the block but its last byte, and a short read refuses the file: only
		// that byte needs clearing (the block is as good as a zeroed one, at one pass less).
		byte *buf = (byte *)GetHunkMemory((unsigned int)length + 1);
		if (buf) {
			buf[length] = 0;
			const int got = botimport.FS_Read(buf, length, fp);
			*lastoffset += got > 0 ? got : 0;
			if (got != length) {
				AAS_Error("aas file %s: %s lump: cut short at %d of %d bytes\n", filename, def.name, got > 0 ? got : 0,
				          length);
				AAS_RefuseFile(fp, 0);
				return false;
			}
		}
		*out = buf;
	}
	if (!*out) {
		AAS_Error("aas file %s: %s lump: no memory for %d bytes\n", filename, def.name, length);
		AAS_RefuseFile(fp, 0);
		return false;
	}
	return true;
}

}  // namespace

int AAS_LumpRecordSize(int lump) {
	return aas_lumpdefs[lump].recordsize;
}

const char *AAS_LumpName(int lump) {
	return aas_lumpdefs[lump].name;
}

const void *AAS_LumpData(int lump, int *count) {
	*count = *AAS_LumpRef(lump).count;
	return AAS_LumpArray(lump);
}

void AAS_DData(unsigned char *data, int size) {
	for (int i = 0; i < size; i++)
		data[i] ^= (unsigned char)(i * AAS_SCRAMBLE_MULTIPLIER);
}

void AAS_DumpAASData(void) {
	for (int lump = 0; lump < AAS_LUMPS; lump++) {
		FreeMemory(AAS_LumpArray(lump));  // hunk blocks stay until the hunk goes
		AAS_SetLump(lump, 0, nullptr);
	}
	AAS_FreeNodeLookup();
	aasworld.loaded = 0;
	aasworld.initialized = 0;
	aasworld.savefile = 0;
}

int AAS_LoadAASFile(const char *filename) {
	botimport.Print(PRT_MESSAGE, "trying to load %s\n", filename);
	AAS_DumpAASData();
	fileHandle_t fp = 0;
	const int filelength = botimport.FS_FOpenFile(filename, &fp, FS_READ);
	if (!fp) {
		AAS_Error("can't open %s\n", filename);
		return BLERR_CANNOTOPENAASFILE;
	}
	aas_header_t header;
	memset(&header, 0, sizeof(header));
	const int got = botimport.FS_Read(&header, sizeof(header), fp);
	if (LittleLong(header.ident) != AASID) {
		AAS_Error("%s is not an AAS file\n", filename);
		botimport.FS_FCloseFile(fp);
		return BLERR_WRONGAASFILEID;
	}
	header.version = LittleLong(header.version);
	if (header.version != AASVERSION_OLD && header.version != AASVERSION) {
		AAS_Error("aas file %s is version %i, not %i\n", filename, header.version, AASVERSION);
		botimport.FS_FCloseFile(fp);
		return BLERR_WRONGAASFILEVERSION;
	}
	if (got != (int)sizeof(header)) {
		AAS_Error("aas file %s: header: cut short at %d of %d bytes\n", filename, got > 0 ? got : 0,
		          (int)sizeof(header));
		return AAS_RefuseFile(fp, BLERR_CANNOTREADAASLUMP);
	}
	if (header.version == AASVERSION)
		AAS_DData((unsigned char *)&header + 8, sizeof(header) - 8);
	aasworld.bspchecksum = AAS_MapChecksumVariable();
	if (LittleLong(header.bspchecksum) != aasworld.bspchecksum) {
		AAS_Error("aas file %s is out of date\n", filename);
		botimport.FS_FCloseFile(fp);
		return BLERR_WRONGAASFILEVERSION;
	}
	// Every lump inside the file before anything is allocated: a length in the header can
	// then never ask for more memory than the file holds.
	for (int lump = 0; lump < AAS_LUMPS; lump++) {
		const long long ofs = LittleLong(header.lumps[lump].fileofs), len = LittleLong(header.lumps[lump].filelen);
		if (len < 0 || (len && (ofs < 0 || ofs + len > filelength))) {
			AAS_Error("aas file %s: %s lump: %lld bytes at %lld lie outside the file of %d bytes\n", filename,
			          aas_lumpdefs[lump].name, len, ofs, filelength);
			return AAS_RefuseFile(fp, BLERR_CANNOTREADAASLUMP);
		}
	}
	int lastoffset = (int)sizeof(header);
	for (int lump = 0; lump < AAS_LUMPS; lump++) {
		const int ofs = LittleLong(header.lumps[lump].fileofs), len = LittleLong(header.lumps[lump].filelen);
		void *data;
		if (!AAS_LoadAASLump(fp, filename, lump, ofs, len, &lastoffset, &data))
			return BLERR_CANNOTREADAASLUMP;
		AAS_SetLump(lump, len / aas_lumpdefs[lump].recordsize, data);
	}
	if (!AAS_CheckAASData(filename))
		return AAS_RefuseFile(fp, BLERR_CANNOTREADAASLUMP);
	aasworld.loaded = 1;
	botimport.FS_FCloseFile(fp);
	return BLERR_NOERROR;
}

bool AAS_WriteAASFile(const char *filename) {
	botimport.Print(PRT_MESSAGE, "writing %s\n", filename);
	aas_header_t header;
	memset(&header, 0, sizeof(header));
	header.ident = LittleLong(AASID);
	header.version = LittleLong(AASVERSION);
	header.bspchecksum = LittleLong(aasworld.bspchecksum);
	// The lumps lie one after the other behind the header, so the whole header is known
	// before anything is written: it goes first, complete, and a file cut short anywhere
	// claims lumps past its end (its next load refuses it).
	long long offset = sizeof(header);
	for (int lump = 0; lump < AAS_LUMPS; lump++) {
		const long long length = (long long)*AAS_LumpRef(lump).count * aas_lumpdefs[lump].recordsize;
		if (length < 0 || offset + length > 0x7fffffffLL) {
			botimport.Print(PRT_ERROR, "%s: the %s lump is too large\n", filename, aas_lumpdefs[lump].name);
			return false;
		}
		header.lumps[lump].fileofs = LittleLong((int)offset);
		header.lumps[lump].filelen = LittleLong((int)length);
		offset += length;
	}
	AAS_DData((unsigned char *)&header + 8, sizeof(header) - 8);
	fileHandle_t fp = 0;
	botimport.FS_FOpenFile(filename, &fp, FS_WRITE);
	if (!fp) {
		botimport.Print(PRT_ERROR, "error opening %s\n", filename);
		return false;
	}
	// Every write is counted: a full disk must not be reported as a written file.
	bool complete = botimport.FS_Write(&header, sizeof(header), fp) == (int)sizeof(header);
	for (int lump = 0; lump < AAS_LUMPS && complete; lump++) {
		const int length = *AAS_LumpRef(lump).count * aas_lumpdefs[lump].recordsize;
		if (length > 0 && botimport.FS_Write(AAS_LumpArray(lump), length, fp) != length)
			complete = false;
	}
	botimport.FS_FCloseFile(fp);
	return complete;
}
