/*
 * Lets the renderer front end run inside a test program by answering both sides of it: the import
 * table ri that an engine would fill, and the RB_ functions a graphics library would supply. Many
 * calls leave a record in the shared state, and fields a test sets there steer the answers. Start
 * comes first: it releases leftovers, fills ri, then has the front end register its cvars and
 * build its tables; StartImages and WorldView rely on that. Blocks handed out are also kept in
 * containers here, so what an error jump leaves behind is released by the next Start.
 */
#include "image_host.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "renderer/vulkan/tr_tess.h"

#include <strings.h>

namespace ihost {

State state;

namespace {

// Never destroyed: what they hold stays reachable until the program ends.
std::map<std::string, cvar_t *> &g_cvars = *new std::map<std::string, cvar_t *>;
// The import table gets no call to free a single hunk block, so these live until Start.
std::vector<void *> &g_hunk = *new std::vector<void *>;
std::vector<void *> &g_temp = *new std::vector<void *>;  // temporary blocks in allocation order
// Zone blocks and file buffers not yet given back (a drop error can leave some behind;
// Start takes them back).
std::set<void *> &g_zone = *new std::set<void *>;
std::set<void *> &g_files = *new std::set<void *>;
int g_tempOrderFaults;

void HostPrintf(int level, const char *fmt, ...) {
	char msg[8192];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(msg, sizeof(msg), fmt, ap);
	va_end(ap);
	state.prints.push_back({level, msg});
}

// Must not return. The level and text are stored before the jump, because the jump discards this
// frame and msg with it. With no jump set, the error was not expected and the program aborts.
[[noreturn]] void HostError(int level, const char *fmt, ...) {
	char msg[8192];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(msg, sizeof(msg), fmt, ap);
	va_end(ap);
	state.errorLevel = level;
	state.errorText = msg;
	if (state.errorJump)
		longjmp(*state.errorJump, 1);
	fprintf(stderr, "unexpected renderer error %i: %s\n", level, msg);
	abort();
}

void *HunkAlloc(int size, ha_pref) {
	void *p = calloc(1, (size_t)size);
	g_hunk.push_back(p);
	return p;
}

// The extra byte makes a request for 0 bytes still a real block with its own address, which
// TempFree can tell from the others. The contents are not cleared.
void *TempAlloc(int size) {
	if (size < 0)
		HostError(ERR_DROP, "Hunk_AllocateTempMemory: failed on %i", size);
	void *p = malloc((size_t)size + 1);
	g_temp.push_back(p);
	return p;
}

// The engine gives space back only for the last block: anything else is a fault here.
void TempFree(void *p) {
	// With A then B allocated, freeing A first counts one fault. A is still removed, so freeing B
	// afterwards counts none.
	if (g_temp.empty() || g_temp.back() != p)
		g_tempOrderFaults++;
	for (size_t i = g_temp.size(); i-- > 0;) {
		if (g_temp[i] == p) {
			// Taken out of the list before it is freed, or Start would free it a second time.
			g_temp.erase(g_temp.begin() + (long)i);
			break;
		}
	}
	free(p);
}

// The limit is tested before anything is counted, so a refused request changes neither liveBlocks
// nor largestBlock. Blocks come back zeroed.
void *Malloc(int bytes) {
	if (bytes > state.mallocLimit)
		HostError(ERR_DROP, "Z_Malloc: %i bytes is more than this host gives", bytes);
	state.liveBlocks++;
	if (bytes > state.largestBlock)
		state.largestBlock = bytes;
	void *p = calloc(1, (size_t)bytes + 1);
	g_zone.insert(p);
	return p;
}

void Free(void *p) {
	state.liveBlocks--;
	g_zone.erase(p);
	free(p);
}

void FreeAll(void) {
}

// The first call for a name fixes its value, default and flags; later calls return the same cvar
// and ignore their arguments. Cvars are never removed, so a pointer to one stays valid across
// Start.
cvar_t *CvarGet(const char *name, const char *value, int flags, const char *, const char *, cvarValidator_t) {
	auto it = g_cvars.find(name);
	if (it != g_cvars.end())
		return it->second;
	cvar_t *cv = (cvar_t *)calloc(1, sizeof(cvar_t));
	cv->name = strdup(name);
	cv->string = strdup(value ? value : "");
	cv->resetString = strdup(cv->string);
	// The two numbers are parsed separately from the text: "0.5" gives value 0.5 and integer 0.
	cv->value = (float)atof(cv->string);
	cv->integer = atoi(cv->string);
	cv->flags = flags;
	g_cvars[name] = cv;
	return cv;
}

void CvarNoDescription(cvar_t *, const char *) {
}

void CvarNoGroup(cvar_t *, cvarGroup_t) {
}

const char *CvarString(const char *name) {
	auto it = g_cvars.find(name);
	return it == g_cvars.end() ? "" : it->second->string;
}

int CvarInteger(const char *name) {
	auto it = g_cvars.find(name);
	return it == g_cvars.end() ? 0 : it->second->integer;
}

// Returns the length, or -1 when the name is in neither place. The name is recorded before the
// search, so failed reads show up too. A null buffer asks only for the length and leaves no file
// to free.
int ReadFile(const char *name, void **buffer) {
	state.reads.push_back(name);
	std::string data;
	auto it = state.memory.find(name);
	if (it != state.memory.end()) {
		data = it->second;
	} else {
		if (state.folder.empty())
			return -1;
		std::ifstream in(state.folder + "/" + name, std::ios::binary);
		if (!in)
			return -1;
		std::ostringstream s;
		s << in.rdbuf();
		data = s.str();
	}
	if (!buffer)
		return (int)data.size();
	// One byte more than the data, for a closing zero that lets text be read as a C string. It is
	// not part of the returned length.
	byte *buf = (byte *)malloc(data.size() + 1);
	memcpy(buf, data.data(), data.size());
	buf[data.size()] = 0;
	*buffer = buf;
	g_files.insert(buf);
	state.liveFiles++;
	return (int)data.size();
}

void FreeFile(void *buf) {
	state.liveFiles--;
	g_files.erase(buf);
	free(buf);
}

// Slot 30: the memory map's files directly under the folder (or in its subfolders) that end
// with the extension, in the map's order, as names relative to the folder.
char **ListFiles(const char *folder, const char *extension, int *count) {
	std::vector<std::string> names;
	const std::string prefix = std::string(folder) + "/";
	const size_t extLen = strlen(extension);
	for (const auto &entry : state.memory) {
		const std::string &name = entry.first;
		// The length test keeps the extension from overlapping the folder part and the pointer
		// from starting before the name. For "scripts" and ".shader" a name needs at least 8 + 7 =
		// 15 characters; "scripts/a.shader" has 16 and is listed as "a.shader". Case matters in
		// the folder but not in the extension.
		if (name.compare(0, prefix.size(), prefix) || name.size() < prefix.size() + extLen ||
		    strcasecmp(name.c_str() + name.size() - extLen, extension))
			continue;
		names.push_back(name.substr(prefix.size()));
	}
	*count = (int)names.size();
	// No match gives a null list that is not counted as live; FreeFileList ignores null in the
	// same way, so the count stays balanced.
	if (names.empty())
		return nullptr;
	// The extra zeroed entry is the null that FreeFileList stops at.
	char **list = (char **)calloc(names.size() + 1, sizeof(char *));
	for (size_t i = 0; i < names.size(); i++)
		list[i] = strdup(names[i].c_str());
	state.liveLists++;
	return list;
}

void FreeFileList(char **list) {
	if (!list)
		return;
	for (int i = 0; list[i]; i++)
		free(list[i]);
	free(list);
	state.liveLists--;
}

void CvarStringBuffer(const char *name, char *buffer, int size) {
	snprintf(buffer, (size_t)size, "%s", CvarString(name));
}

int PlayCinematic(const char *name, int, int, int, int, int) {
	state.cinematics.push_back(name);
	return state.cinematicHandle;
}

int CmdArgc(void) {
	return (int)state.args.size();
}

const char *CmdArgv(int i) {
	return i >= 0 && i < (int)state.args.size() ? state.args[(size_t)i].c_str() : "";
}

// Only notes the name. The output pointers are left as the caller set them, so the caller must
// have initialised them.
void LoadJPG(const char *name, unsigned char **, int *, int *) {
	state.jpegReads.push_back(name);
}

void SetGamma(const unsigned char *, const unsigned char *, const unsigned char *) {
	state.gammaRamps++;
}

// A second write to a name replaces the first contents; a failing write leaves them as they were.
bool WriteFile(const char *name, const void *buffer, int size) {
	if (state.writeFails)
		return false;
	state.files[name].assign((const byte *)buffer, (const byte *)buffer + size);
	return true;
}

// Looks only at what WriteFile captured. A file that ReadFile would find in memory or the folder
// does not count.
bool FileExists(const char *name) {
	return state.files.count(name) != 0;
}

int RealTime(qtime_t *t) {
	if (t)
		*t = state.clock;
	return 0;
}

// The attempt is recorded even when writeFails makes it report failure.
bool SaveJPG(const char *name, int quality, int, int, byte *, int) {
	state.jpegs.emplace_back(name, quality);
	return !state.writeFails;
}

// The picture is replaced by up to four bytes holding the quality, so a test can see which quality
// arrived: quality 90 with room for 100 bytes gives four bytes of 90 and returns 4.
size_t SaveJPGToBuffer(byte *buffer, size_t size, int quality, int, int, byte *, int) {
	if (state.writeFails)
		return 0;
	const size_t n = size < 4 ? size : 4;
	memset(buffer, quality, n);
	return n;
}

void VideoFrame(const byte *buffer, int size) {
	state.videoFrames.emplace_back(buffer, buffer + size);
}

bool SetClipboardBitmap(const byte *bitmap, int size) {
	if (!state.clipboardWorks)
		return false;
	state.clipboard.assign(bitmap, bitmap + size);
	return true;
}

bool IsMinimized(void) {
	return state.minimized;
}

}  // namespace

void Start(void) {
	for (void *p : g_hunk)
		free(p);
	g_hunk.clear();
	for (void *p : g_temp)
		free(p);
	g_temp.clear();
	for (void *p : g_zone)
		free(p);
	g_zone.clear();
	for (void *p : g_files)
		free(p);
	g_files.clear();
	g_tempOrderFaults = 0;
	// The folder and memory files are a test's input and may be set before Start, so they outlive
	// the reset. Everything else returns to its default, errorJump included: an error raised
	// during Start itself aborts.
	const std::string folder = state.folder;
	const std::map<std::string, std::string> memory = state.memory;
	state = State();
	state.folder = folder;
	state.memory = memory;

	// Entries not assigned below stay null, so an import the front end newly calls must be added
	// here first.
	memset(&ri, 0, sizeof(ri));
	ri.Printf = HostPrintf;
	ri.Error = HostError;
	ri.Hunk_Alloc = HunkAlloc;
	ri.Hunk_AllocateTempMemory = TempAlloc;
	ri.Hunk_FreeTempMemory = TempFree;
	ri.Malloc = Malloc;
	ri.Free = Free;
	ri.FreeAll = FreeAll;
	ri.Cvar_Get = CvarGet;
	ri.Cvar_SetDescription = CvarNoDescription;
	ri.Cvar_SetGroup = CvarNoGroup;
	ri.Cvar_VariableString = CvarString;
	ri.Cvar_VariableIntegerValue = CvarInteger;
	ri.FS_ReadFile = ReadFile;
	ri.FS_FreeFile = FreeFile;
	ri.FS_ListFiles = ListFiles;
	ri.FS_FreeFileList = FreeFileList;
	ri.Cvar_VariableStringBuffer = CvarStringBuffer;
	ri.CIN_PlayCinematic = PlayCinematic;
	ri.Cmd_Argc = CmdArgc;
	ri.Cmd_Argv = CmdArgv;
	ri.CL_LoadJPG = LoadJPG;
	ri.GLimp_SetGamma = SetGamma;
	ri.FS_WriteFile = WriteFile;
	ri.FS_FileExists = FileExists;
	ri.Com_RealTime = RealTime;
	ri.CL_SaveJPG = SaveJPG;
	ri.CL_SaveJPGToBuffer = SaveJPGToBuffer;
	ri.CL_WriteAVIVideoFrame = VideoFrame;
	ri.Sys_SetClipboardBitmap = SetClipboardBitmap;
	ri.CL_IsMinimized = IsMinimized;

	memset(&tr, 0, sizeof(tr));
	memset(&glConfig, 0, sizeof(glConfig));
	memset(&rb_facts, 0, sizeof(rb_facts));
	glConfig.maxTextureSize = 2048;
	glConfig.colorBits = 24;
	glConfig.deviceSupportsGamma = 1;
	R_RegisterCvars(true);
	// On a later Start, CvarGet hands back the old cvars with whatever values a test gave them, so
	// each is put back to its default. A cvar first created by Set has that first value as its
	// default.
	for (auto &entry : g_cvars) {
		cvar_t *cv = entry.second;
		Set(cv->name, cv->resetString);
	}
	R_InitFogTable();
	R_SetColorMappings();
	// Cleared last, so that a test counts only the ramps set after Start.
	state.gammaRamps = 0;
}

// Creates the cvar if needed and leaves resetString alone, which is what lets Start undo the
// change. The value must not point into the cvar's own string, which is freed before the copy is
// made.
void Set(const char *name, const char *value) {
	cvar_t *cv = CvarGet(name, value, 0, nullptr, nullptr, CV_NONE);
	free(cv->string);
	cv->string = strdup(value);
	cv->value = (float)atof(value);
	cv->integer = atoi(value);
	cv->modified = true;
}

void StartImages(void) {
	memset(tr.images, 0, sizeof(tr.images));
	tr.numImages = 0;
	R_InitImages();
}

// At yaw 0 the axes are the unit axes; at yaw 90 forward is +y and the second axis, left, is -x.
// Other fields of parms are not touched.
void SetYawView(viewParams_t *parms, const vec3_t origin, float yaw) {
	const float r = DEG2RAD(yaw);
	VectorCopy(origin, parms->orientation.origin);
	VectorSet(parms->orientation.axis[0], cosf(r), sinf(r), 0);
	VectorSet(parms->orientation.axis[1], -sinf(r), cosf(r), 0);
	VectorSet(parms->orientation.axis[2], 0, 0, 1);
	VectorCopy(origin, parms->pvsOrigin);
}

void WorldView(const vec3_t origin, float yaw, const byte areamask[MAX_MAP_AREA_BYTES], int numLights,
               dynLight_t *lights) {
	// Static because tr.refdef still points at these arrays after the return; the next call reuses
	// them. lastMask also survives Start, and for the first view it is all zeros.
	static drawSurfEntry_t drawSurfs[MAX_DRAWSURFS];
	static litSurfEntry_t litSurfs[MAX_LITSURFS];
	static byte lastMask[MAX_MAP_AREA_BYTES];
	memset(&tr.refdef, 0, sizeof(tr.refdef));
	// Compared before the copy below, which would make the two masks equal.
	tr.refdef.areamaskModified = memcmp(areamask, lastMask, sizeof(lastMask)) != 0;
	memcpy(lastMask, areamask, sizeof(lastMask));
	memcpy(tr.refdef.areamask, areamask, sizeof(lastMask));
	tr.refdef.drawSurfs = drawSurfs;
	tr.refdef.litSurfs = litSurfs;
	tr.refdef.num_dlights = numLights;
	tr.refdef.dlights = lights;

	viewParams_t parms = {};
	SetYawView(&parms, origin, yaw);
	parms.viewportWidth = parms.viewportHeight = 256;
	parms.fovX = parms.fovY = 90;
	parms.num_dlights = numLights;
	parms.dlights = lights;
	tr.viewCount++;
	tr.viewParms = parms;
	R_RotateForViewer();
	R_SetupProjection(&tr.viewParms, r_zProj->value, true);
	R_AddWorldSurfaces();
}

std::string Printed(void) {
	std::string text;
	for (const auto &p : state.prints)
		text += p.second;
	return text;
}

// Sums wrap at 256, so different pixels may share a red value. Column 2 of row 1 gives 33, 46 and
// 197.
void ReadPattern(int x, int r, byte rgb[3]) {
	rgb[0] = (byte)(x * 16 + r);
	rgb[1] = (byte)(x * 3 + r * 40);
	rgb[2] = (byte)(200 - x - r);
}

int TempOrderFaults(void) {
	return g_tempOrderFaults;
}

}  // namespace ihost

// ---- The host's library behind the seam -------------------------------------------------------

const rbLibrary_t rb_library = {"test", PRINT_WARNING, nullptr, 0, nullptr, 0, false, true, false, true};
rbFacts_t rb_facts;

// On entry offset is the room the caller wants in front of the pixels; on return it is where they
// start in the block. The block is temporary memory, so the caller frees it, before any older
// temporary block. Its size covers the padded rows, one more byte per pixel and 15 bytes for
// alignment: 5 x 2 pixels with padding 1 and 18 in front take 18 + 32 + 10 + 15 = 75.
byte *RB_ReadPixels(int, int, int width, int height, size_t *offset, int *padding, int) {
	using ihost::state;
	state.reads2.emplace_back(width, height);
	const size_t front = *offset;
	const int pad = state.readPadding;
	byte *buffer = (byte *)ri.Hunk_AllocateTempMemory(
	    (int)(front + (size_t)(width * 3 + pad) * (size_t)height + (size_t)width * height + 15));
	// Rounds up to a multiple of 16: an address ending in 0x12 moves to 0x20. At most 15 bytes are
	// skipped, which the size allows for.
	byte *pixels = (byte *)(((uintptr_t)(buffer + front) + 15) & ~(uintptr_t)15);
	byte *p = pixels;
	for (int r = 0; r < height; r++) {
		for (int x = 0; x < width; x++, p += 3)
			ihost::ReadPattern(x, r, p);
		// A filler other than zero makes it show when a caller takes padding for pixels.
		memset(p, 0xEE, (size_t)pad);
		p += pad;
	}
	*offset = (size_t)(pixels - buffer);
	*padding = pad;
	return buffer;
}

void RB_ClearState(void) {
}
void RB_RegisterCvars(void) {
}
void RB_CreateWindow(void) {
}
void RB_InitDevice(void) {
}
void RB_InitRegistration(void) {
}
void RB_ReleaseRegistration(void) {
}
void RB_ShutdownDevice(int) {
}
void RB_EndRegistration(void) {
}
void RB_SyncRender(void) {
}
void GfxInfo(bool) {
}
void VarInfo(bool) {
}
void RB_ExecuteRenderCommands(const void *) {
}
void R_SetupProjectionZ(viewParams_t *dest) {
	R_SetupProjectionZReversed(dest);
}

void RB_UploadImage(renderImage_t *image, byte *pixels, int numLevels) {
	ihost::Upload u;
	u.name = image->name;
	u.width = image->uploadWidth;
	u.height = image->uploadHeight;
	u.levels = numLevels;
	u.format = image->format;
	u.flags = image->flags;
	size_t bytes = 0;
	int w = u.width, h = u.height;
	// The levels lie one after the other at four bytes a pixel, each side halving down to 1. A 4 x
	// 2 image with three levels takes 32 + 8 + 4 = 44 bytes.
	for (int i = 0; i < numLevels; i++) {
		bytes += (size_t)w * h * 4;
		w = w > 1 ? w >> 1 : 1;
		h = h > 1 ? h >> 1 : 1;
	}
	u.pixels.assign(pixels, pixels + bytes);
	ihost::state.uploads.push_back(std::move(u));
}

void R_UploadSubImage(const byte *pic, int x, int y, int width, int height, renderImage_t *image) {
	if (!image)
		return;
	ihost::SubUpload u{image->name, x, y, width, height, {}};
	u.pixels.assign(pic, pic + (size_t)width * height * 4);
	ihost::state.subUploads.push_back(std::move(u));
}

void R_BuildWorldVBO(worldSurface_t *, int numSurfaces) {
	ihost::state.worldBuffers++;
	ihost::state.worldSurfaces = numSurfaces;
}

void RB_DeleteImages(void) {
	ihost::state.deletes++;
}

void RB_ApplyTextureMode(void) {
	ihost::state.textureModes++;
}

void RB_ApplyGammaPostProcess(void) {
	ihost::state.gammaPostProcess++;
}

// Shaders: the front end's merge rule, and pipeline indexes by equal requests.
int CollapseMultitexture(renderStage_t *a, renderStage_t *b, int stagesLeft) {
	ihost::state.collapseOffers++;
	return R_CollapseStagePair(a, b, stagesLeft);
}

// Requests A, B, A, C are answered 0, 1, 0, 2. The definitions are compared as raw bytes, so any
// padding in them counts too and should be cleared by whoever fills them. createNow is recorded
// but plays no part in the match.
int RB_FinishShader(const shaderPipelineDef_t *def, bool createNow) {
	int index = 0;
	for (const ihost::PipelineRequest &r : ihost::state.pipelines) {
		if (!memcmp(&r.def, def, sizeof(*def))) {
			index = r.index;
			break;
		}
		// Until a match is found, index holds one more than the highest index seen, which becomes
		// the answer for a new definition.
		index = std::max(index, r.index + 1);
	}
	ihost::state.pipelines.push_back({*def, createNow, index});
	return index;
}

void RB_StageIteratorGeneric(void) {
}

void RB_StageIteratorSky(void) {
}

// The batch, for hosts that do not link the recording one (batch_recorder.cpp): the front
// end tessellates portal surfaces into it to test whether they are seen.
__attribute__((weak)) void RB_BeginSurface(renderShader_t *shader, int fogNum) {
	tess.shader = shader;
	tess.fogNum = fogNum;
	tess.allowVBO = 0;
	tess.numVertexes = tess.numIndexes = 0;
}
// Nothing is drawn; the batch is just emptied, so its contents must be read before this call.
__attribute__((weak)) void RB_EndSurface(void) {
	tess.numVertexes = tess.numIndexes = 0;
}
__attribute__((weak)) void RB_DrawFixedShape(fixedShape_t) {
}
__attribute__((weak)) void RB_AddFlare(void *, int, const vec3_t, const vec3_t, const vec3_t) {
}
__attribute__((weak)) void VBO_PushData(int, shaderCommands_t *) {
}

void RE_UploadCinematic(int, int, int, int, byte *, int, bool) {
}

void RE_StretchRaw(int, int, int, int, int, int, byte *, int, bool) {
}
