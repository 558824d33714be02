// renderhost: a test host for the renderer libraries. It starts the engine core, the file
// system and the window layer, loads one renderer library through GetRefAPI with an
// import table filled from the engine's own services, and runs one command per line of
// standard input, so that tests and people can drive a renderer without the client.
//
//     renderhost [--renderer vulkan|opengl|null] [+set NAME VALUE]...
//
// The library is "Lumenforge_<name>_x86_64.so" beside the program (default vulkan). The
// base path is the program's folder unless fs_basePath is set; the home path a temporary
// folder, removed on exit, unless fs_homePath is set; r_fullscreen defaults to 0.
// Commands (answers on standard output):
//     register                      RE_BeginRegistration         -> "registered W H"
//     shutdown N                    RE_Shutdown(N), then the hunk is cleared as a map change does
//     frame                         RE_BeginFrame(0) and RE_EndFrame -> "frame FE BE" (milliseconds)
//     color R G B A                 RE_SetColor (no numbers: null, which is white)
//     pic SHADER X Y W H S1 T1 S2 T2
//                                   RE_StretchPic with the registered shader
//     entity TYPE X Y Z RADIUS [SHADER]
//                                   RE_AddRefEntityToScene: an entity of that type at that
//                                   origin, axes unit, colour white, drawn with the
//                                   registered shader (the default shader without one)
//     lineentity TYPE X Y Z OX OY OZ [SHADER]
//                                   the same for the shapes that run from the origin to
//                                   the old origin (beams, rail cores and rings, lightning),
//                                   in white
//     shader NAME                   RE_RegisterShader -> "shader NAME HANDLE"
//     world NAME                    RE_LoadWorldMap, then the collision model's CM_LoadMap
//                                   -> "world NAME" (a bad map: its drop error)
//     view X Y W H FOVX FOVY FLAGS [OX OY OZ YAW [HIDDEN_AREA...]]
//                                   RE_RenderScene from the client game: the camera at the
//                                   origin (or OX OY OZ) looking along +x (or turned YAW
//                                   degrees about +z), up +z, with the area mask's bits of
//                                   the hidden areas set; the views go into the list the
//                                   next "frame" executes
//     clock MS                      the time (milliseconds) of the views that follow (0
//                                   until set): the test's own clock -> "clock MS"
//     pvs X1 Y1 Z1 X2 Y2 Z2         the export inPVS between the two points -> "pvs 0|1"
//     marks X Y Z HALF PX PY PZ MAXPOINTS MAXFRAGMENTS
//                                   the export MarkFragments for a level square mark of
//                                   half-size HALF centred on X Y Z projected along PX PY PZ
//                                   (corners clockwise seen along the projection from behind,
//                                   as the mark's bounding planes face inwards) -> "marks N", then
//                                   per fragment "fragment FIRST NUM X Y Z X Y Z ..."
//     model NAME                    RE_RegisterModel -> "model NAME HANDLE"
//     skin NAME                     RE_RegisterSkin -> "skin NAME HANDLE"
//     modelentity MODEL SKIN X Y Z [FRAME OLDFRAME BACKLERP]
//                                   RE_AddRefEntityToScene: a model entity of those handles
//                                   at that origin, axes unit, at those frames (default 0)
//     light X Y Z RADIUS R G B [ADDITIVE]
//                                   RE_AddLightToScene (RE_AddAdditiveLightToScene with
//                                   ADDITIVE 1): a dynamic light of the next view
//     glyph SIZE CODE X Y W H       RE_RegisterFont("sample", SIZE), then the glyph of that
//                                   character code as a picture -> "glyph CODE HANDLE"
//     cmd TEXT                      runs a console command now (gfxInfo, set ...)
//     dumpcmds                      the null library's last executed list: "cmds N", then
//                                   one line per record "ID SIZE [fields]"; a view's line
//                                   ends with "keys" and its sort keys in hex, in order
//     raw X Y W H COLS ROWS R G B DIRTY
//                                   RE_StretchRaw (client 0): a cinematic frame of COLS x
//                                   ROWS pixels all of one colour (at most 1048576 pixels)
//     minimize 0|1                  what import slot 41 answers: the window is minimised
//     grab X Y                      the window's pixel read back from the X server -> "R G B"
//     frames N OX OY OZ YAW STEP [SYNC]
//                                   N frames of one view of the whole window (90 degrees
//                                   wide) from OX OY OZ, turned YAW degrees and STEP more
//                                   each frame -> "frames N USEC SCENE_USEC END_USEC
//                                   SYNC_USEC": the total, the scene's building, RE_EndFrame's
//                                   (recording, the device wait and the present) and, with
//                                   SYNC 1, the wait for the device after each frame
//                                   (RE_SyncRender), in microseconds
//     renderer NAME                 after "shutdown 2": loads another library in the same
//                                   process and binds it in place of the first -> "renderer NAME"
//     clearloop N R G B             with the Vulkan library: acquires, clears and presents
//                                   its swapchain images N times on its own device; with
//                                   the OpenGL library: clears the window and swaps N times
//                                   on its context; the bare frame cost -> "clearloop N
//                                   USEC" (microseconds)
//     glcalls                       with LF_GL_COUNT=1: the OpenGL calls since the last
//                                   "glcalls" (or the start) -> "glcalls CALLS DRAWS STATE
//                                   REDUNDANT", then "glcall NAME N" for each name called and
//                                   "glredundant NAME N" for each name that set what was set
//     finishbloom                   RE_FinishBloom: 2D pictures after it stay out of bloom
//     video W H MJPEG FILE          RE_TakeVideoFrame of W x H (raw, or motion JPEG with
//                                   MJPEG 1) for the next frame; what import slot 37 then
//                                   receives is written to FILE -> "videoframe SIZE"
// Import slots 38 and 39 encode JPEG with the client's libjpeg-turbo code; slot 43 takes
// the clipboard picture and answers "clipboard SIZE".
// With LF_GL_COUNT=1 in the environment the OpenGL library's calls go through a counting
// layer (gl_host.h).
// With LF_VK_VALIDATION=1 in the environment the Vulkan library's instance runs under the
// validation layer (when installed) and every report is printed as "validation error: ..."
// or "validation warning: ...".
// Import slot 40 decodes JPEG textures with libjpeg-turbo as the client does (host_jpeg.cpp).
// A malformed command answers "error <reason>" and the host goes on; so does a command
// the renderer refuses with a drop error (printed between rows of asterisks). A fatal
// error prints its message and ends the program with status 1. End of input ends it
// with status 0.
//
// Engine and renderer code run between a setjmp and the drop errors that unwind to it, so
// the command path keeps to plain arrays; only start-up uses the standard library.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "client/cl_local.h"
#include "client/cl_ref.h"
#include "collision/cm_public.h"
#include "core/common.h"
#include "engine_fixture.h"
#include "filesystem/files.h"
#include "gl_host.h"
#include "keep_drivers.h"
#include "host_jpeg.h"
#include "platform/sdl/sdl_public.h"
#include "platform/sys.h"
#include "ref_host.h"
#include "renderer/null/tr_null_public.h"
#include "temp_dir.h"
#include "vk_host.h"

namespace {

refimport_t g_ri;
refexport_t *g_re;
NullRef_Record_t g_nullRecord;
glconfig_t g_config;
jmp_buf g_commandFrame;
bool g_inCommand;
int g_viewTime;  // the views' clock ("clock")
bool g_openGL;   // the library loaded is the OpenGL one

[[noreturn]] void Fatal(const char *msg) {
	fflush(stdout);
	Sys_Print(msg);
	Sys_Print("\n");
	fflush(stdout);
	_exit(1);
}

// Import slot 1: a drop error ends the command, a fatal one the program.
[[noreturn]] void HostError(int level, const char *fmt, ...) LF_PRINTF(2, 3);
void HostError(int level, const char *fmt, ...) {
	char msg[MAX_PRINT_MSG];
	va_list argptr;
	va_start(argptr, fmt);
	Y_vsnprintf(msg, sizeof(msg), fmt, argptr);
	va_end(argptr);
	if (level == ERR_FATAL || !g_inCommand)
		Fatal(msg);
	Com_Printf("********************\nERROR: %s\n********************\n", msg);
	longjmp(g_commandFrame, 1);
}

void Answer(const char *fmt, ...) LF_PRINTF(1, 2);
void Answer(const char *fmt, ...) {
	va_list argptr;
	va_start(argptr, fmt);
	vprintf(fmt, argptr);
	va_end(argptr);
	putchar('\n');
	fflush(stdout);
}

// ---- Start-up ------------------------------------------------------------------------------------

std::string ProgramFolder() {
	std::error_code ec;
	const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
	return ec ? std::string(".") : self.parent_path().string();
}

void SetCvar(const char *name, const char *value) {
	if (!Cvar_FindVar(name))
		Cvar_Get(name, value, 0);
	Cvar_Set2(name, value, true);
}

void StartEngine(int argc, char **argv, const char **renderer) {
	lftest::InitCore(128);
	Cvar_Get("fs_basePath", "", CVAR_INIT);
	Cvar_Get("fs_homePath", "", CVAR_INIT);
	SetCvar("fs_basePath", ProgramFolder().c_str());
	SetCvar("r_fullscreen", "0");
	bool homeSet = false;
	for (int i = 1; i < argc; i++) {
		if (!strcmp(argv[i], "--renderer") && i + 1 < argc) {
			*renderer = argv[++i];
		} else if (!strcmp(argv[i], "+set") && i + 2 < argc) {
			homeSet |= !Y_stricmp(argv[i + 1], "fs_homePath");
			SetCvar(argv[i + 1], argv[i + 2]);
			i += 2;
		} else {
			fprintf(stderr, "usage: renderhost [--renderer vulkan|opengl|null] [+set NAME VALUE]...\n");
			exit(1);
		}
	}
	if (!homeSet) {
		const std::string home = lftest::MakeTempFolder("lf-renderhost-");
		SetCvar("fs_homePath", home.c_str());
	}
	com_recoveryPointSet = true;
	if (setjmp(abortframe))
		Fatal(Cvar_VariableString("com_errorMessage"));
	FS_Restart(0);
	com_recoveryPointSet = false;
	CL_InitVideoCvars();
}

void PrintValidation(bool error, const char *text) {
	Answer("validation %s: %s", error ? "error" : "warning", text);
}

// The video frame request's buffers and where slot 37 writes what reaches it.
byte *g_videoCapture, *g_videoEncode;
char g_videoFile[1024];

void HostVideoFrame(const byte *buffer, int size) {
	FILE *f = g_videoFile[0] ? fopen(g_videoFile, "wb") : nullptr;
	if (f) {
		fwrite(buffer, 1, (size_t)size, f);
		fclose(f);
	}
	Answer("videoframe %i", size);
}

bool HostClipboardBitmap(const byte *, int size) {
	Answer("clipboard %i", size);
	return true;
}

void LoadRenderer(const char *name) {
	rhost::FillImports(&g_ri);
	g_ri.Error = HostError;
	g_ri.CL_LoadJPG = rhost::HostLoadJPG;
	g_ri.CL_SaveJPGToBuffer = CL_SaveJPGToBuffer;
	g_ri.CL_SaveJPG = CL_SaveJPG;
	g_ri.CL_WriteAVIVideoFrame = HostVideoFrame;
	Sys_FillRendererImports(&g_ri);
	g_ri.Sys_SetClipboardBitmap = HostClipboardBitmap;
	const char *validate = getenv("LF_VK_VALIDATION");
	vkhost::Install(&g_ri, validate && atoi(validate) != 0);
	vkhost::onMessage = PrintValidation;
	const char *count = getenv("LF_GL_COUNT");
	glhost::Install(&g_ri, count && atoi(count) != 0);
	g_openGL = !strcmp(name, "opengl");
	char error[512];
	void *handle;
	GetRefAPI_t entry = rhost::LoadRenderer(ProgramFolder().c_str(), name, &handle, error, sizeof(error));
	if (!entry)
		Fatal(error);
	g_re = entry(REF_API_VERSION, &g_ri);
	if (!g_re)
		Fatal("GetRefAPI failed");
	g_nullRecord = (NullRef_Record_t)dlsym(handle, "NullRef_Record");
}

// ---- Commands ----------------------------------------------------------------------------------

constexpr int MAX_WORDS = 16;

struct line_t {
	int count;
	char *words[MAX_WORDS];
};

void Split(char *text, line_t *line) {
	line->count = 0;
	for (char *tok = strtok(text, " \t\r\n"); tok && line->count < MAX_WORDS; tok = strtok(nullptr, " \t\r\n"))
		line->words[line->count++] = tok;
}

bool ParseInts(const line_t *line, int count, int *out) {
	if (line->count != 1 + count)
		return false;
	for (int i = 0; i < count; i++) {
		char *end;
		const long v = strtol(line->words[1 + i], &end, 10);
		if (end == line->words[1 + i] || *end || v < -100000 || v > 100000)
			return false;
		out[i] = (int)v;
	}
	return true;
}

bool ParseFloats(const line_t *line, int first, int count, float *out) {
	if (line->count != first + count)
		return false;
	for (int i = 0; i < count; i++) {
		char *end;
		out[i] = strtof(line->words[first + i], &end);
		if (end == line->words[first + i] || *end)
			return false;
	}
	return true;
}

// The words after the command as numbers, one letter per word: 'i' an int, 'f' a float.
bool ParseWords(const line_t *line, const char *kinds, int *ints, float *floats) {
	if (line->count != 1 + (int)strlen(kinds))
		return false;
	for (int i = 0; kinds[i]; i++) {
		const char *word = line->words[1 + i];
		char *end;
		if (kinds[i] == 'i') {
			const long v = strtol(word, &end, 10);
			if (v < -100000 || v > 100000)
				return false;
			*ints++ = (int)v;
		} else {
			*floats++ = strtof(word, &end);
		}
		if (end == word || *end)
			return false;
	}
	return true;
}

void DumpCommands(void) {
	if (!g_nullRecord) {
		Answer("error dumpcmds needs the null renderer");
		return;
	}
	const nullRecord_t *rec = g_nullRecord();
	Answer("cmds %i", rec->numCommands);
	for (int i = 0; i < rec->numCommands; i++) {
		const nullCommand_t &c = rec->commands[i];
		switch (c.id) {
		case 1:
			Answer("%i %i color %g %g %g %g", c.id, c.size, c.color[0], c.color[1], c.color[2], c.color[3]);
			break;
		case 2:
			Answer("%i %i pic %g %g %g %g %g %g %g %g", c.id, c.size, c.rect[0], c.rect[1], c.rect[2], c.rect[3],
			       c.rect[4], c.rect[5], c.rect[6], c.rect[7]);
			break;
		case 3: {
			static char keys[16 * 1024];
			int used = 0;
			for (int k = 0; k < c.numKeys && used < (int)sizeof(keys) - 16; k++)
				used += snprintf(keys + used, sizeof(keys) - used, " %08x", rec->keys[c.firstKey + k]);
			keys[used] = '\0';
			Answer("%i %i view %i surfaces %i %i %i %i keys%s%s", c.id, c.size, c.numDrawSurfs, c.viewport[0],
			       c.viewport[1], c.viewport[2], c.viewport[3], keys, c.numKeys < c.numDrawSurfs ? " ..." : "");
			break;
		}
		case 4:
			Answer("%i %i buffer %i", c.id, c.size, c.buffer);
			break;
		default:
			Answer("%i %i", c.id, c.size);
			break;
		}
	}
	if (!rec->wellFormed)
		Answer("malformed %s", rec->problem);
}

int g_xError;
int NoteXError(Display *, XErrorEvent *event) {
	g_xError = event->error_code;
	return 0;
}

void Grab(int x, int y) {
	SDL_Window *window = GLimp_Window();
	SDL_SysWMinfo info;
	SDL_VERSION(&info.version);
	if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
		Answer("error no X11 window");
		return;
	}
	Display *display = info.info.x11.display;
	XSync(display, False);
	g_xError = 0;
	int (*previous)(Display *, XErrorEvent *) = XSetErrorHandler(NoteXError);
	XImage *image = XGetImage(display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
	XSync(display, False);
	XSetErrorHandler(previous);
	if (!image || g_xError) {
		if (image)
			XDestroyImage(image);
		Answer("error cannot read pixel %i %i", x, y);
		return;
	}
	const unsigned long pixel = XGetPixel(image, 0, 0);
	auto channel = [pixel](unsigned long mask) {
		if (!mask)
			return 0ul;
		int shift = 0;
		while (!((mask >> shift) & 1))
			shift++;
		const unsigned long max = mask >> shift;
		return ((pixel & mask) >> shift) * 255 / max;
	};
	Answer("%lu %lu %lu", channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask));
	XDestroyImage(image);
}

void Execute(line_t *line) {
	const char *cmd = line->words[0];
	if (!strcmp(cmd, "register") && line->count == 1) {
		g_re->BeginRegistration(&g_config);
		Answer("registered %i %i", g_config.vidWidth, g_config.vidHeight);
	} else if (!strcmp(cmd, "shutdown")) {
		int code;
		if (!ParseInts(line, 1, &code)) {
			Answer("error usage: shutdown CODE");
			return;
		}
		g_re->Shutdown(code);
		Hunk_Clear();
		Answer("shutdown %i", code);
	} else if (!strcmp(cmd, "frame") && line->count == 1) {
		int frontEnd = 0, backEnd = 0;
		g_re->BeginFrame(0);
		g_re->EndFrame(&frontEnd, &backEnd);
		Answer("frame %i %i", frontEnd, backEnd);
	} else if (!strcmp(cmd, "color")) {
		float rgba[4];
		if (line->count == 1)
			g_re->SetColor(nullptr);
		else if (ParseFloats(line, 1, 4, rgba))
			g_re->SetColor(rgba);
		else
			Answer("error usage: color [R G B A]");
	} else if (!strcmp(cmd, "pic")) {
		float v[8];
		if (line->count < 2 || !ParseFloats(line, 2, 8, v)) {
			Answer("error usage: pic SHADER X Y W H S1 T1 S2 T2");
			return;
		}
		const qhandle_t shader = g_re->RegisterShader(line->words[1]);
		g_re->DrawStretchPic(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], shader);
	} else if (!strcmp(cmd, "entity") || !strcmp(cmd, "lineentity")) {
		// The type, then the origin and the radius or the old origin, then an optional shader.
		const bool toOldOrigin = cmd[0] == 'l';
		const char *kinds = toOldOrigin ? "iffffff" : "iffff";
		int type;
		float v[6];
		line_t numbers = *line;
		const char *shaderName = nullptr;
		if (numbers.count == 2 + (int)strlen(kinds))
			shaderName = numbers.words[--numbers.count];
		if (!ParseWords(&numbers, kinds, &type, v)) {
			Answer(toOldOrigin ? "error usage: lineentity TYPE X Y Z OX OY OZ [SHADER]"
			             : "error usage: entity TYPE X Y Z RADIUS [SHADER]");
			return;
		}
		refEntity_t ent = {};
		if (shaderName)
			ent.customShader = g_re->RegisterShader(shaderName);
		ent.reType = (refEntityType_t)type;
		VectorSet(ent.origin, v[0], v[1], v[2]);
		ent.axis[0][0] = ent.axis[1][1] = ent.axis[2][2] = 1;
		memset(ent.shaderRGBA, 255, sizeof(ent.shaderRGBA));  // what vertex colours show
		if (toOldOrigin) {
			VectorSet(ent.oldorigin, v[3], v[4], v[5]);
		} else {
			VectorCopy(ent.origin, ent.oldorigin);
			ent.radius = v[3];
		}
		g_re->AddRefEntityToScene(&ent, false);
	} else if (!strcmp(cmd, "model") || !strcmp(cmd, "skin")) {
		if (line->count != 2) {
			Answer("error usage: %s NAME", cmd);
			return;
		}
		const bool model = cmd[0] == 'm';
		Answer("%s %s %i", cmd, line->words[1],
		       model ? g_re->RegisterModel(line->words[1]) : g_re->RegisterSkin(line->words[1]));
	} else if (!strcmp(cmd, "modelentity")) {
		int handles[4] = {0, 0, 0, 0};
		float v[4] = {0, 0, 0, 0};
		if (!ParseWords(line, "iifff", handles, v) && !ParseWords(line, "iifffiif", handles, v)) {
			Answer("error usage: modelentity MODEL SKIN X Y Z [FRAME OLDFRAME BACKLERP]");
			return;
		}
		refEntity_t ent = {};
		ent.reType = RT_MODEL;
		ent.hModel = handles[0];
		ent.customSkin = handles[1];
		ent.frame = handles[2];
		ent.oldframe = handles[3];
		ent.backlerp = v[3];
		VectorSet(ent.origin, v[0], v[1], v[2]);
		VectorCopy(ent.origin, ent.oldorigin);
		VectorCopy(ent.origin, ent.lightingOrigin);
		ent.axis[0][0] = ent.axis[1][1] = ent.axis[2][2] = 1;
		g_re->AddRefEntityToScene(&ent, false);
	} else if (!strcmp(cmd, "light")) {
		// A dynamic light of the next view; ADDITIVE 1 adds it instead of modulating.
		int additive = 0;
		float v[7];
		if (!ParseWords(line, "fffffff", &additive, v) && !ParseWords(line, "fffffffi", &additive, v)) {
			Answer("error usage: light X Y Z RADIUS R G B [ADDITIVE]");
			return;
		}
		const vec3_t origin = {v[0], v[1], v[2]};
		(additive ? g_re->AddAdditiveLightToScene : g_re->AddLightToScene)(origin, v[3], v[4], v[5], v[6]);
	} else if (!strcmp(cmd, "glyph")) {
		int ints[2];
		float v[4];
		if (!ParseWords(line, "iiffff", ints, v) || ints[1] < 0 || ints[1] >= GLYPHS_PER_FONT) {
			Answer("error usage: glyph SIZE CODE X Y W H");
			return;
		}
		static fontInfo_t font;
		memset(&font, 0, sizeof(font));
		g_re->RegisterFont("sample", ints[0], &font);
		const glyphInfo_t &g = font.glyphs[ints[1]];
		g_re->DrawStretchPic(v[0], v[1], v[2], v[3], g.s, g.t, g.s2, g.t2, g.glyph);
		Answer("glyph %i %i", ints[1], g.glyph);
	} else if (!strcmp(cmd, "view")) {
		int ints[5];
		float fov[2];
		// Optional camera (origin and yaw in degrees) and areas to hide after the numbers.
		line_t numbers = *line;
		float camera[4] = {0, 0, 0, 0};
		int hidden[32], numHidden = 0;
		bool cameraOk = true;
		if (numbers.count > 8) {
			line_t extra = {};
			extra.count = 5;
			extra.words[0] = numbers.words[0];
			for (int i = 1; i < 5 && 7 + i < numbers.count; i++)
				extra.words[i] = numbers.words[7 + i];
			cameraOk = numbers.count >= 12 && numbers.count - 12 <= 32 && ParseFloats(&extra, 1, 4, camera);
			for (int i = 12; cameraOk && i < numbers.count; i++) {
				char *end;
				const long area = strtol(numbers.words[i], &end, 10);
				cameraOk = end != numbers.words[i] && !*end && area >= 0 && area < MAX_MAP_AREA_BYTES * 8;
				hidden[numHidden++] = (int)area;
			}
			numbers.count = 8;
		}
		if (!cameraOk || !ParseWords(&numbers, "iiiiffi", ints, fov)) {
			Answer("error usage: view X Y W H FOVX FOVY FLAGS");
			return;
		}
		refdef_t fd = {};
		VectorSet(fd.vieworg, camera[0], camera[1], camera[2]);
		for (int i = 0; i < numHidden; i++)
			fd.areamask[hidden[i] >> 3] |= (byte)(1 << (hidden[i] & 7));
		fd.x = ints[0];
		fd.y = ints[1];
		fd.width = ints[2];
		fd.height = ints[3];
		fd.fov_x = fov[0];
		fd.fov_y = fov[1];
		const float yaw = DEG2RAD(camera[3]);
		VectorSet(fd.viewaxis[0], cosf(yaw), sinf(yaw), 0);
		VectorSet(fd.viewaxis[1], -sinf(yaw), cosf(yaw), 0);
		VectorSet(fd.viewaxis[2], 0, 0, 1);
		fd.rdflags = ints[4];
		fd.time = g_viewTime;
		g_re->RenderScene(&fd, 1);
	} else if (!strcmp(cmd, "shader")) {
		if (line->count != 2) {
			Answer("error usage: shader NAME");
			return;
		}
		Answer("shader %s %i", line->words[1], g_re->RegisterShader(line->words[1]));
	} else if (!strcmp(cmd, "raw")) {
		int ints[7];
		float rgb[3];
		static byte pixels[4 * 1024 * 1024];
		if (!ParseWords(line, "iiiiiifffi", ints, rgb) || ints[4] < 0 || ints[5] < 0 ||
		    (int64_t)ints[4] * ints[5] > (int64_t)sizeof(pixels) / 4) {
			Answer("error usage: raw X Y W H COLS ROWS R G B DIRTY");
			return;
		}
		const int count = ints[4] * ints[5];
		const byte color[4] = {(byte)(rgb[0] * 255), (byte)(rgb[1] * 255), (byte)(rgb[2] * 255), 255};
		for (int i = 0; i < count; i++)
			memcpy(pixels + i * 4, color, 4);
		g_re->DrawStretchRaw(ints[0], ints[1], ints[2], ints[3], ints[4], ints[5], pixels, 0, ints[6] != 0);
	} else if (!strcmp(cmd, "clock")) {
		if (!ParseInts(line, 1, &g_viewTime)) {
			Answer("error usage: clock MS");
			return;
		}
		Answer("clock %i", g_viewTime);
	} else if (!strcmp(cmd, "minimize")) {
		int minimized;
		if (!ParseInts(line, 1, &minimized)) {
			Answer("error usage: minimize 0|1");
			return;
		}
		rhost::host.minimized = minimized != 0;
		Answer("minimized %i", minimized != 0);
	} else if (!strcmp(cmd, "world")) {
		if (line->count != 2) {
			Answer("error usage: world NAME");
			return;
		}
		// The collision model then holds the same map, as in the client: R_inPVS asks it.
		g_re->LoadWorld(line->words[1]);
		int checksum, version;
		CM_LoadMap(line->words[1], true, &checksum, &version);
		Answer("world %s", line->words[1]);
	} else if (!strcmp(cmd, "pvs")) {
		float p[6];
		if (!ParseFloats(line, 1, 6, p)) {
			Answer("error usage: pvs X1 Y1 Z1 X2 Y2 Z2");
			return;
		}
		Answer("pvs %i", g_re->inPVS(p, p + 3) ? 1 : 0);
	} else if (!strcmp(cmd, "marks")) {
		int limits[2];
		float v[7];
		line_t numbers = *line;
		numbers.count = line->count == 10 ? 8 : 0;
		line_t counts = {};
		if (line->count == 10) {
			counts.count = 3;
			counts.words[1] = line->words[8];
			counts.words[2] = line->words[9];
		}
		if (!ParseFloats(&numbers, 1, 7, v) || !ParseInts(&counts, 2, limits) || limits[0] < 0 || limits[0] > 1024 ||
		    limits[1] < 0 || limits[1] > 256) {
			Answer("error usage: marks X Y Z HALF PX PY PZ MAXPOINTS MAXFRAGMENTS (at most 1024 and 256)");
			return;
		}
		const float x = v[0], y = v[1], z = v[2], h = v[3];
		// Clockwise from above for a projection downwards, from below for one upwards.
		const float s = v[6] > 0 ? -h : h;
		const vec3_t corners[4] = {{x - h, y - s, z}, {x - h, y + s, z}, {x + h, y + s, z}, {x + h, y - s, z}};
		static vec3_t points[1024];
		static markFragment_t fragments[256];
		const int n = g_re->MarkFragments(4, corners, v + 4, limits[0], points[0], limits[1], fragments);
		Answer("marks %i", n);
		for (int i = 0; i < n; i++) {
			char text[4096];
			int used = snprintf(text, sizeof(text), "fragment %i %i", fragments[i].firstPoint, fragments[i].numPoints);
			for (int k = 0; k < fragments[i].numPoints && used < (int)sizeof(text) - 64; k++) {
				const float *p = points[fragments[i].firstPoint + k];
				used += snprintf(text + used, sizeof(text) - (size_t)used, " %g %g %g", p[0], p[1], p[2]);
			}
			Answer("%s", text);
		}
	} else if (!strcmp(cmd, "dumpcmds") && line->count == 1) {
		DumpCommands();
	} else if (!strcmp(cmd, "frames")) {
		float path[5];
		char *end;
		// The numbers without the optional last word.
		line_t numbers = *line;
		const bool sync = line->count == 8 && !strcmp(line->words[7], "1");
		if (line->count == 8 && (sync || !strcmp(line->words[7], "0")))
			numbers.count = 7;
		const long frames = numbers.count == 7 ? strtol(line->words[1], &end, 10) : 0;
		if (numbers.count != 7 || *end || frames < 1 || frames > 100000 || !ParseFloats(&numbers, 2, 5, path)) {
			Answer("error usage: frames N OX OY OZ YAW STEP [SYNC]");
			return;
		}
		refdef_t fd = {};
		VectorSet(fd.vieworg, path[0], path[1], path[2]);
		fd.width = g_config.vidWidth;
		fd.height = g_config.vidHeight;
		fd.fov_x = 90;
		fd.fov_y = 2 * RAD2DEG(atanf((float)fd.height / (float)(fd.width > 0 ? fd.width : 1)));
		int64_t scene = 0, endFrame = 0, wait = 0;
		const int64_t start = Sys_Microseconds();
		for (long i = 0; i < frames; i++) {
			const float yaw = DEG2RAD(path[3] + path[4] * (float)i);
			VectorSet(fd.viewaxis[0], cosf(yaw), sinf(yaw), 0);
			VectorSet(fd.viewaxis[1], -sinf(yaw), cosf(yaw), 0);
			VectorSet(fd.viewaxis[2], 0, 0, 1);
			fd.time = (int)(i * 16);
			const int64_t t0 = Sys_Microseconds();
			g_re->BeginFrame(0);
			g_re->ClearScene();
			g_re->RenderScene(&fd, 1);
			const int64_t t1 = Sys_Microseconds();
			int frontEnd = 0, backEnd = 0;
			g_re->EndFrame(&frontEnd, &backEnd);
			const int64_t t2 = Sys_Microseconds();
			scene += t1 - t0;
			endFrame += t2 - t1;
			if (sync) {
				g_re->SyncRender();
				wait += Sys_Microseconds() - t2;
			}
		}
		Answer("frames %li %lli %lli %lli %lli", frames, (long long)(Sys_Microseconds() - start), (long long)scene,
		       (long long)endFrame, (long long)wait);
	} else if (!strcmp(cmd, "clearloop")) {
		float rgb[3];
		char *end;
		const long frames = line->count == 5 ? strtol(line->words[1], &end, 10) : 0;
		if (line->count != 5 || *end || frames < 1 || frames > 100000 || !ParseFloats(line, 2, 3, rgb)) {
			Answer("error usage: clearloop N R G B");
			return;
		}
		const float rgba[4] = {rgb[0], rgb[1], rgb[2], 1.0f};
		char error[256];
		const int64_t start = Sys_Microseconds();
		int width = 0, height = 0;
		if (g_openGL && GLimp_Window())
			SDL_GL_GetDrawableSize(GLimp_Window(), &width, &height);
		if (g_openGL ? glhost::ClearLoop((int)frames, rgba, width, height, g_ri.GLimp_EndFrame, error, sizeof(error))
		             : vkhost::ClearLoop((int)frames, rgba, error, sizeof(error)))
			Answer("clearloop %li %lli", frames, (long long)(Sys_Microseconds() - start));
		else
			Answer("error clearloop: %s", error);
	} else if (!strcmp(cmd, "glcalls") && line->count == 1) {
		const glhost::Counts c = glhost::Take();
		Answer("glcalls %lld %lld %lld %lld", c.calls, c.draws, c.stateCalls, c.redundant);
		for (const auto &[name, n] : c.byName)
			Answer("glcall %s %lld", name.c_str(), n);
		for (const auto &[name, n] : c.redundantByName)
			Answer("glredundant %s %lld", name.c_str(), n);
	} else if (!strcmp(cmd, "finishbloom") && line->count == 1) {
		g_re->FinishBloom();
	} else if (!strcmp(cmd, "video")) {
		int whm[3] = {0, 0, 0};
		for (int i = 0; i < 3 && line->count == 5; i++)
			whm[i] = atoi(line->words[1 + i]);
		if (line->count != 5 || whm[0] < 1 || whm[1] < 1 || whm[0] > 4096 || whm[1] > 4096) {
			Answer("error usage: video W H MJPEG FILE");
			return;
		}
		// Room for raw rows padded to 4 bytes, and for the read-back's 4 bytes a pixel.
		const size_t size = (size_t)(whm[0] * 4 + 4) * (size_t)whm[1];
		free(g_videoCapture);
		free(g_videoEncode);
		g_videoCapture = (byte *)malloc(size);
		g_videoEncode = (byte *)malloc(size);
		Y_strncpyz(g_videoFile, line->words[4], sizeof(g_videoFile));
		g_re->TakeVideoFrame(whm[0], whm[1], g_videoCapture, g_videoEncode, whm[2] != 0);
	} else if (!strcmp(cmd, "renderer")) {
		if (line->count != 2) {
			Answer("error usage: renderer NAME");
			return;
		}
		LoadRenderer(line->words[1]);
		Answer("renderer %s", line->words[1]);
	} else if (!strcmp(cmd, "grab")) {
		int xy[2];
		if (ParseInts(line, 2, xy)) {
			// What the device was given to show first (presents reach the window with it).
			g_re->SyncRender();
			Grab(xy[0], xy[1]);
		}
		else
			Answer("error usage: grab X Y");
	} else {
		Answer("error unknown command '%s'", cmd);
	}
}

// One command under the recovery points of the renderer's errors and the engine's.
void RunCommand(line_t *line, const char *consoleText) {
	g_inCommand = true;
	com_recoveryPointSet = true;
	if (setjmp(g_commandFrame) == 0) {
		if (setjmp(abortframe) == 0) {
			if (line)
				Execute(line);
			else
				Cmd_ExecuteString(consoleText);
		}
	}
	g_inCommand = false;
	com_recoveryPointSet = false;
	fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
	const char *renderer = "vulkan";
	StartEngine(argc, argv, &renderer);
	lftest::KeepDriversMapped();
	LoadRenderer(renderer);

	static char text[4096];
	while (fgets(text, sizeof(text), stdin)) {
		// "cmd" keeps the rest of its line whole.
		char *p = text + strspn(text, " \t");
		if (!strncmp(p, "cmd ", 4) || !strncmp(p, "cmd\t", 4)) {
			p[strcspn(p, "\r\n")] = '\0';
			RunCommand(nullptr, p + 4);
			continue;
		}
		line_t line;
		Split(text, &line);
		if (line.count && line.words[0][0] != '#')
			RunCommand(&line, nullptr);
	}
	return 0;
}
