// image_host.h: the renderer front end linked straight into a test or fuzz program, with
// a library of the host's own behind the seam (it keeps every uploaded image's levels) and
// an import table of small stand-ins: files from a folder or from memory, memory blocks
// counted so that leaks show, cvars created on request, prints and errors recorded, and
// errors unwinding to the host (IMAGE_RAISES). Files under "scripts/" of the memory map are
// listed by slot 30 in the map's (name) order. Its library merges stages by the front end's
// collapse table and records every pipeline request, answering equal requests with one
// index. No engine is linked.
#pragma once

#include <csetjmp>
#include <map>
#include <string>
#include <vector>

#include "core/common_misc.h"
#include "renderer/common/tr_local.h"

namespace ihost {

struct Upload {
	std::string name;
	int width, height, levels, format, flags;
	std::vector<byte> pixels;  // every level, RGBA8
};

// A rectangle uploaded into an image.
struct SubUpload {
	std::string image;
	int x, y, width, height;
	std::vector<byte> pixels;  // RGBA8
};

// A pipeline shader finishing asked for, with the index the host answered.
struct PipelineRequest {
	shaderPipelineDef_t def;
	bool createNow;
	int index;
};

struct State {
	std::string folder;                          // files are read from here ...
	std::map<std::string, std::string> memory;   // ... or from these contents first
	std::vector<std::string> reads;              // every name asked of the file system
	std::vector<std::string> jpegReads;          // every name slot 40 was asked
	std::vector<std::pair<int, std::string>> prints;
	std::vector<Upload> uploads;
	std::vector<SubUpload> subUploads;           // R_UploadSubImage, in order
	int worldBuffers = 0, worldSurfaces = -1;    // R_BuildWorldVBO calls, the last one's count
	int errorLevel = -1;
	std::string errorText;
	int liveBlocks = 0;                          // slot 7 blocks not yet freed
	int liveFiles = 0;
	int largestBlock = 0;
	int mallocLimit = 0x7fffffff;                // larger slot 7 requests raise a drop error
	int deletes = 0, textureModes = 0, gammaPostProcess = 0, gammaRamps = 0;
	int liveLists = 0;                           // slot 30 lists not yet freed
	int cinematicHandle = -1;                    // what slot 35 answers
	std::vector<std::string> cinematics;         // every name slot 35 was asked
	std::vector<PipelineRequest> pipelines;      // every RB_FinishShader request
	int collapseOffers = 0;                      // CollapseMultitexture calls
	std::vector<std::string> args;               // slots 23 and 24: the command being run
	// Captures: what slots 32, 39, 43 and 37 received; slot 33 answers from files; slot
	// 45 reads clock; RB_ReadPixels answers ReadPattern rows with readPadding bytes after each.
	std::map<std::string, std::vector<byte>> files;
	bool writeFails = false;                     // slots 32, 38 and 39 report a failed write
	std::vector<std::pair<std::string, int>> jpegs;  // slot 39: name, quality
	std::vector<byte> clipboard;                 // slot 43
	bool clipboardWorks = true;
	std::vector<std::vector<byte>> videoFrames;  // slot 37
	qtime_t clock = {};
	int readPadding = 0;
	std::vector<std::pair<int, int>> reads2;     // RB_ReadPixels sizes
	bool minimized = false;                      // slot 41
	jmp_buf *errorJump = nullptr;
};
extern State state;

// Fills ri and the front end's cvars with their defaults and builds the colour tables, as
// R_Init would; clears the
// image state. The hunk stand-in keeps its blocks until the next call.
void Start(void);
// A cvar's value, as a latched value would take effect.
void Set(const char *name, const char *value);
// Empties the registry and starts it afresh (hash, colour tables, built-in images).
void StartImages(void);
// Temporary blocks freed out of order (the engine only takes back the last one).
int TempOrderFaults(void);
// The colour bytes (red, green, blue) RB_ReadPixels answers at column x of row r counted
// from the bottom.
void ReadPattern(int x, int r, byte rgb[3]);

// Everything printed, joined.
std::string Printed(void);

// A camera at origin looking along a yaw in degrees about +z, up +z; the visibility origin
// there too.
void SetYawView(viewParams_t *parms, const vec3_t origin, float yaw);
// One view's world pass (no entities, no sort) from a point looking along a yaw in
// degrees, 90 x 90 degrees wide, with an area mask (its modified flag: whether it differs
// from the last view's) and lights; the view's draw surfaces are in tr.refdef.
void WorldView(const vec3_t origin, float yaw, const byte areamask[MAX_MAP_AREA_BYTES], int numLights,
               dynLight_t *lights);

}  // namespace ihost

// Runs stmt; true when the front end raised an error through ri.Error (the level and text
// are in ihost::state).
#define IMAGE_RAISES(stmt)                    \
	([&]() -> bool {                          \
		jmp_buf ihost_jb;                     \
		ihost::state.errorJump = &ihost_jb;   \
		if (setjmp(ihost_jb)) {               \
			ihost::state.errorJump = nullptr; \
			return true;                      \
		}                                     \
		stmt;                                 \
		ihost::state.errorJump = nullptr;     \
		return false;                         \
	}())
