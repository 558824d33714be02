// record_renderer.cpp: a renderer library for tests, Lumenforge_record_x86_64.so
// (cl_renderer record). It answers GetRefAPI version 8 with every export, hands out
// handles for registered names (the same name the same handle, numbers from 1 per kind),
// and writes each call with its arguments as one line to the file that the cvar
// record_file names (appending, flushed at every line, so that a test can read it while
// the client runs and across library reloads). It draws nothing and needs no device;
// MarkFragments answers one fragment, the mark's own points, when they fit.
//
// Test switches, read at GetRefAPI: record_refuse 1 answers null; record_omit N leaves
// export slot N empty; record_width and record_height give the display size (640x480).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "core/cvar.h"
#include "renderer/common/tr_public.h"

namespace {

refimport_t ri;
refexport_t rexp;
glconfig_t glconfig;
bool registered;
// One table per kind, so a model and a skin may both have handle 1. Both shader registrations use
// the shaders table: a name keeps its handle whether it is asked for with or without mipmaps.
std::map<std::string, qhandle_t> models, skins, shaders;

// The cvar naming the log, taken once per binding: a frame's calls each ask for it.
cvar_t *recordFile;

void Log(const char *fmt, ...) LF_PRINTF(1, 2);
void Log(const char *fmt, ...) {
	// The cvar's string is read at every call, so a test can change or clear the file name while
	// the library is bound. Before GetRefAPI has fetched the cvar nothing is logged.
	const char *path = recordFile ? recordFile->string : "";
	if (!path || !path[0])
		return;
	FILE *f = fopen(path, "a");
	if (!f)
		return;
	va_list ap;
	va_start(ap, fmt);
	vfprintf(f, fmt, ap);
	va_end(ap);
	fputc('\n', f);
	fclose(f);
}

// Passing a null pointer to %s is undefined, so names that a caller may leave null go through here
// on their way to the log.
const char *Str(const char *s) {
	return s ? s : "(null)";
}

// The next number is the table's size plus one, which cannot repeat because entries go only when
// the whole table is cleared. Registering "a", "b" and "a" again gives 1, 2 and 1. Names are
// compared exactly, case included, and 0 is not handed out.
qhandle_t Handle(std::map<std::string, qhandle_t> &table, const char *name) {
	const std::string key = Str(name);
	const auto it = table.find(key);
	if (it != table.end())
		return it->second;
	const qhandle_t h = (qhandle_t)table.size() + 1;
	table[key] = h;
	return h;
}

// Clearing the tables starts the numbering at 1 again, so handles from before a shutdown mean
// nothing after it. With code 0 the display record is kept and RE_GetConfig goes on giving the
// last size; any other code zeroes it.
void RE_Shutdown(int code) {
	Log("Shutdown %d", code);
	registered = false;
	models.clear();
	skins.clear();
	shaders.clear();
	if (code != 0)
		memset(&glconfig, 0, sizeof(glconfig));
	ri.FreeAll();
}

void RE_BeginRegistration(glconfig_t *config) {
	const int w = ri.Cvar_VariableIntegerValue("record_width");
	const int h = ri.Cvar_VariableIntegerValue("record_height");
	// Zeroed first, so that fields not set below are 0 and nothing is left from an earlier
	// registration.
	memset(&glconfig, 0, sizeof(glconfig));
	strcpy(glconfig.renderer_string, "record");
	strcpy(glconfig.vendor_string, "Lumenforge tests");
	strcpy(glconfig.version_string, "1");
	const int maxTexture = ri.Cvar_VariableIntegerValue("record_maxTextureSize");
	glconfig.maxTextureSize = maxTexture > 0 ? maxTexture : 2048;
	glconfig.numTextureUnits = 2;
	glconfig.colorBits = 32;
	glconfig.depthBits = 24;
	glconfig.stencilBits = 8;
	// A size that is unset, zero or negative falls back to its default, each side by itself:
	// record_width 800 alone gives 800x480.
	glconfig.vidWidth = w > 0 ? w : 640;
	glconfig.vidHeight = h > 0 ? h : 480;
	// The casts keep the division from truncating: 640x480 gives 1.333, not 1.
	glconfig.windowAspect = (float)glconfig.vidWidth / (float)glconfig.vidHeight;
	*config = glconfig;  // the client's record is current before it hears of the scale
	ri.CL_SetScaling(1.0f, glconfig.vidWidth, glconfig.vidHeight);
	registered = true;
	Log("BeginRegistration %dx%d", glconfig.vidWidth, glconfig.vidHeight);
}

qhandle_t RE_RegisterModel(const char *name) {
	const qhandle_t h = Handle(models, name);
	Log("RegisterModel %s %d", Str(name), h);
	return h;
}

qhandle_t RE_RegisterSkin(const char *name) {
	const qhandle_t h = Handle(skins, name);
	Log("RegisterSkin %s %d", Str(name), h);
	return h;
}

qhandle_t RE_RegisterShader(const char *name) {
	const qhandle_t h = Handle(shaders, name);
	Log("RegisterShader %s %d", Str(name), h);
	return h;
}

qhandle_t RE_RegisterShaderNoMip(const char *name) {
	const qhandle_t h = Handle(shaders, name);
	Log("RegisterShaderNoMip %s %d", Str(name), h);
	return h;
}

void RE_LoadWorld(const char *name) {
	Log("LoadWorld %s", Str(name));
}

void RE_SetWorldVisData(const byte *vis) {
	Log("SetWorldVisData");
}

void RE_EndRegistration(void) {
	Log("EndRegistration");
}

void RE_ClearScene(void) {
	Log("ClearScene");
}

void RE_AddRefEntityToScene(const refEntity_t *ent, bool intShaderTime) {
	Log("AddRefEntityToScene type=%d model=%d origin=%g,%g,%g int=%d", ent->reType, ent->hModel, ent->origin[0],
	    ent->origin[1], ent->origin[2], intShaderTime ? 1 : 0);
}

void RE_AddPolyToScene(qhandle_t hShader, int numVerts, const polyVert_t *verts, int numPolys) {
	Log("AddPolyToScene shader=%d verts=%d polys=%d", hShader, numVerts, numPolys);
}

// Answers 0 and leaves the three light vectors as the caller had them.
int RE_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir) {
	Log("LightForPoint %g,%g,%g", point[0], point[1], point[2]);
	return 0;
}

void RE_AddLightToScene(const vec3_t org, float intensity, float r, float g, float b) {
	Log("AddLightToScene %g,%g,%g %g %g %g %g", org[0], org[1], org[2], intensity, r, g, b);
}

void RE_AddAdditiveLightToScene(const vec3_t org, float intensity, float r, float g, float b) {
	Log("AddAdditiveLightToScene %g,%g,%g %g %g %g %g", org[0], org[1], org[2], intensity, r, g, b);
}

void RE_AddLinearLightToScene(const vec3_t start, const vec3_t end, float intensity, float r, float g, float b) {
	Log("AddLinearLightToScene %g %g %g %g", intensity, r, g, b);
}

void RE_RenderScene(const refdef_t *fd, int fromCGame) {
	// Of the area mask only the first two bytes are logged, as four hex digits.
	Log("RenderScene %d,%d %dx%d time=%d cgame=%d origin=%g,%g,%g fov=%g areamask=%02x%02x", fd->x, fd->y, fd->width,
	    fd->height, fd->time, fromCGame, fd->vieworg[0], fd->vieworg[1], fd->vieworg[2], fd->fov_x, fd->areamask[0],
	    fd->areamask[1]);
}

// A null colour gets a line of its own, so that a test can tell it from an explicit white.
void RE_SetColor(const float *rgba) {
	if (rgba)
		Log("SetColor %g %g %g %g", rgba[0], rgba[1], rgba[2], rgba[3]);
	else
		Log("SetColor none");
}

void RE_DrawStretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t hShader) {
	Log("DrawStretchPic %g %g %g %g %g %g %g %g %d", x, y, w, h, s1, t1, s2, t2, hShader);
}

void RE_DrawStretchAspectPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                             qhandle_t hShader, int fromCGame) {
	Log("DrawStretchAspectPic %g %g %g %g %g %g %g %g %d %d", x, y, w, h, s1, t1, s2, t2, hShader, fromCGame);
}

// FNV-1a of a cols x rows RGBA picture (0 without one).
unsigned PixelHash(const byte *data, int cols, int rows) {
	// Each byte is mixed in by xor and then multiplied, with the unsigned product wrapping at 32
	// bits. The result therefore depends on the order of the bytes, and two pictures with swapped
	// pixels normally differ.
	unsigned hash = 2166136261u;
	if (!data || cols < 1 || rows < 1)
		return 0;
	// The size is computed in size_t, since the int product of large sides could overflow. data
	// must hold four bytes for each pixel.
	for (size_t i = 0; i < (size_t)cols * (size_t)rows * 4; i++)
		hash = (hash ^ data[i]) * 16777619u;
	return hash;
}

void RE_DrawStretchRaw(int x, int y, int w, int h, int cols, int rows, byte *data, int client, bool dirty) {
	// The picture is hashed whether or not it is marked dirty, unlike in RE_UploadCinematic.
	Log("DrawStretchRaw %d %d %d %d %dx%d %d %d fnv=%08x", x, y, w, h, cols, rows, client, dirty ? 1 : 0,
	    PixelHash(data, cols, rows));
}

void RE_UploadCinematic(int w, int h, int cols, int rows, byte *data, int client, bool dirty) {
	// Without the dirty flag the hash is logged as 0 and data is not read. The size logged is that
	// of the picture, cols by rows; w and h are left out.
	Log("UploadCinematic %dx%d %d %d fnv=%08x", cols, rows, client, dirty ? 1 : 0,
	    dirty ? PixelHash(data, cols, rows) : 0);
}

void RE_BeginFrame(int stereoFrame) {
	Log("BeginFrame %d", stereoFrame);
}

void RE_EndFrame(int *frontEndMsec, int *backEndMsec) {
	// Either pointer may be null when the caller wants no timings.
	if (frontEndMsec)
		*frontEndMsec = 0;
	if (backEndMsec)
		*backEndMsec = 0;
	Log("EndFrame");
}

int RE_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
                     int maxFragments, markFragment_t *fragmentBuffer) {
	Log("MarkFragments %d %d %d", numPoints, maxPoints, maxFragments);
	// One fragment, the mark itself, when it fits: enough for a client game to draw.
	if (numPoints < 3 || numPoints > maxPoints || maxFragments < 1)
		return 0;
	// pointBuffer is a flat run of floats, three to a point: a mark of four points copies 48
	// bytes. The test above has made sure that they fit in maxPoints.
	memcpy(pointBuffer, points, sizeof(vec3_t) * (size_t)numPoints);
	fragmentBuffer[0].firstPoint = 0;
	fragmentBuffer[0].numPoints = numPoints;
	return 1;
}

int RE_LerpTag(orientation_t *tag, qhandle_t model, int startFrame, int endFrame, float frac, const char *tagName) {
	Log("LerpTag %d %d %d %g %s", model, startFrame, endFrame, frac, Str(tagName));
	// The tag gets an identity axis and a zero origin, so whatever is attached by it sits
	// unrotated at its parent's origin, even though the answer is 0.
	memset(tag, 0, sizeof(*tag));
	tag->axis[0][0] = tag->axis[1][1] = tag->axis[2][2] = 1;
	return 0;
}

void RE_ModelBounds(qhandle_t model, vec3_t mins, vec3_t maxs) {
	Log("ModelBounds %d", model);
	for (int i = 0; i < 3; i++)
		mins[i] = maxs[i] = 0;
}

void RE_RegisterFont(const char *fontName, int pointSize, fontInfo_t *font) {
	Log("RegisterFont %s %d", Str(fontName), pointSize);
	memset(font, 0, sizeof(*font));
}

void RE_RemapShader(const char *oldShader, const char *newShader, const char *offsetTime) {
	Log("RemapShader %s %s %s", Str(oldShader), Str(newShader), Str(offsetTime));
}

bool RE_GetEntityToken(char *buffer, int size) {
	Log("GetEntityToken");
	// An empty token and false tell the caller that the entity text has ended, so a loop over the
	// tokens stops at its first call.
	if (size > 0)
		buffer[0] = '\0';
	return false;
}

// Every pair of points counts as visible to each other, so nothing is culled on this answer.
bool RE_inPVS(const vec3_t p1, const vec3_t p2) {
	Log("inPVS");
	return true;
}

int videoFrames;  // frames handed to the capture since the library was bound

// Frame n: every pixel (n * 7, 255 - n * 3, 128) in RGB, so that each frame tells its number.
void RE_TakeVideoFrame(int width, int height, byte *captureBuffer, byte *encodeBuffer, bool motionJpeg) {
	// Counted before the arguments are checked, so a call that delivers no picture still uses up a
	// number and appears in the log.
	const int n = videoFrames++;
	Log("TakeVideoFrame %dx%d %d n=%d", width, height, motionJpeg ? 1 : 0, n);
	if (width < 1 || height < 1 || !captureBuffer || !encodeBuffer || !ri.CL_WriteAVIVideoFrame)
		return;
	// Frame 1 is (7, 252, 128). The casts wrap at 256, so frame 37 has red 259 - 256 = 3; the
	// colours repeat only after 256 frames.
	const byte rgb[3] = {(byte)(n * 7), (byte)(255 - n * 3), 128};
	for (int i = 0; i < width * height; i++)
		memcpy(captureBuffer + i * 3, rgb, 3);
	if (motionJpeg) {
		// The raw picture's size, three bytes per pixel, is given as the room in encodeBuffer. The
		// last argument is 0 because the rows in captureBuffer follow each other without padding.
		// Only the bytes that the encoder reports are written on.
		const size_t size = ri.CL_SaveJPGToBuffer(encodeBuffer, (size_t)width * height * 3, 90, width, height,
		                                          captureBuffer, 0);
		ri.CL_WriteAVIVideoFrame(encodeBuffer, (int)size);
		return;
	}
	// Rows of BGR bytes padded to four, as the capture's raw frames are.
	const int row = (width * 3 + 3) & ~3;
	// Clears the padding too, so the frame's bytes are the same on each run. A width of 5 needs 15
	// bytes, rounded up to a row of 16 with one zero at its end; a width of 640 needs 1920 and no
	// padding.
	memset(encodeBuffer, 0, (size_t)row * height);
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++) {
			byte *p = encodeBuffer + (size_t)y * row + (size_t)x * 3;
			p[0] = rgb[2];
			p[1] = rgb[1];
			p[2] = rgb[0];
		}
	ri.CL_WriteAVIVideoFrame(encodeBuffer, row * height);
}

void RE_ThrottleBackend(void) {
	Log("ThrottleBackend");
}

void RE_FinishBloom(void) {
	Log("FinishBloom");
}

void RE_SetColorMappings(void) {
	Log("SetColorMappings");
}

// Answers without a log line, as RE_GetConfig does, so a test cannot count these two calls.
bool RE_CanMinimize(void) {
	return false;
}

// Points at the library's own record, not a copy: it follows later registrations and shutdowns,
// and is good only while the library stays loaded.
const glconfig_t *RE_GetConfig(void) {
	return &glconfig;
}

void RE_VertexLighting(bool allowed) {
	Log("VertexLighting %d", allowed ? 1 : 0);
}

void RE_SyncRender(void) {
	Log("SyncRender");
}

}  // namespace

extern "C" LF_EXPORT refexport_t *GetRefAPI(int apiVersion, refimport_t *rimp) {
	if (!rimp)
		return nullptr;
	// The imports are copied before anything else, because logging and the switches are read
	// through them. The caller's table need not outlive this call.
	ri = *rimp;
	recordFile = ri.Cvar_Get("record_file", "", 0, nullptr, nullptr, CV_NONE);
	memset(&rexp, 0, sizeof(rexp));
	// A mismatch is printed through the engine but leaves no line in the record file, as the
	// return comes before the first Log.
	if (apiVersion != REF_API_VERSION) {
		ri.Printf(6, "Mismatched REF_API_VERSION: expected %i, got %i\n", REF_API_VERSION, apiVersion);
		return nullptr;
	}
	// Logged before the refusal is looked at, so a test that sets record_refuse can still see that
	// the library was asked.
	Log("GetRefAPI %d", apiVersion);
	if (ri.Cvar_VariableIntegerValue("record_refuse"))
		return nullptr;
	rexp.Shutdown = RE_Shutdown;
	rexp.BeginRegistration = RE_BeginRegistration;
	rexp.RegisterModel = RE_RegisterModel;
	rexp.RegisterSkin = RE_RegisterSkin;
	rexp.RegisterShader = RE_RegisterShader;
	rexp.RegisterShaderNoMip = RE_RegisterShaderNoMip;
	rexp.LoadWorld = RE_LoadWorld;
	rexp.SetWorldVisData = RE_SetWorldVisData;
	rexp.EndRegistration = RE_EndRegistration;
	rexp.ClearScene = RE_ClearScene;
	rexp.AddRefEntityToScene = RE_AddRefEntityToScene;
	rexp.AddPolyToScene = RE_AddPolyToScene;
	rexp.LightForPoint = RE_LightForPoint;
	rexp.AddLightToScene = RE_AddLightToScene;
	rexp.AddAdditiveLightToScene = RE_AddAdditiveLightToScene;
	rexp.AddLinearLightToScene = RE_AddLinearLightToScene;
	rexp.RenderScene = RE_RenderScene;
	rexp.SetColor = RE_SetColor;
	rexp.DrawStretchPic = RE_DrawStretchPic;
	rexp.DrawStretchAspectPic = RE_DrawStretchAspectPic;
	rexp.DrawStretchRaw = RE_DrawStretchRaw;
	rexp.UploadCinematic = RE_UploadCinematic;
	rexp.BeginFrame = RE_BeginFrame;
	rexp.EndFrame = RE_EndFrame;
	rexp.MarkFragments = RE_MarkFragments;
	rexp.LerpTag = RE_LerpTag;
	rexp.ModelBounds = RE_ModelBounds;
	rexp.RegisterFont = RE_RegisterFont;
	rexp.RemapShader = RE_RemapShader;
	rexp.GetEntityToken = RE_GetEntityToken;
	rexp.inPVS = RE_inPVS;
	rexp.TakeVideoFrame = RE_TakeVideoFrame;
	rexp.ThrottleBackend = RE_ThrottleBackend;
	rexp.FinishBloom = RE_FinishBloom;
	rexp.SetColorMappings = RE_SetColorMappings;
	rexp.CanMinimize = RE_CanMinimize;
	rexp.GetConfig = RE_GetConfig;
	rexp.VertexLighting = RE_VertexLighting;
	rexp.SyncRender = RE_SyncRender;
	const char *omit = ri.Cvar_VariableString("record_omit");
	// The empty string is tested apart from the number, because atoi would turn it into 0 and 0 is
	// a slot like the others. Numbers outside the table change nothing.
	if (omit && omit[0]) {
		// The export table is treated as an array of pointers, so a slot is a position in
		// refexport_t. This has to follow the assignments above, which would fill the slot again.
		const int slot = atoi(omit);
		if (slot >= 0 && slot < REF_EXPORT_SLOTS)
			((void **)&rexp)[slot] = nullptr;
	}
	// The table is static in the library, so the pointer is valid until the library is unloaded,
	// and a second call rewrites the same table.
	return &rexp;
}
