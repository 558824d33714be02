// tr_public.h: the two function tables between the client and a renderer library, handed
// over by the library's only entry GetRefAPI, and the display description glconfig_t that
// the platform's window code fills. Each slot's comment is its contract; the slot numbers
// are fixed (both libraries and every engine fill and read the tables by position).
#pragma once

#include <cstddef>

#include <vulkan/vulkan_core.h>

#include "shared/y_shared.h"
#include "renderer/common/tr_types.h"

struct cvar_t;
struct qtime_t;
enum cvarValidator_t : int;
enum cvarGroup_t : int;
enum ha_pref : int;

constexpr int REF_API_VERSION = 8;
constexpr int REF_IMPORT_SLOTS = 56;
constexpr int REF_EXPORT_SLOTS = 39;

// The display and device description. Its layout is fixed: the client copies it whole to
// the game modules.
struct glconfig_t {
	char renderer_string[1024];
	char vendor_string[1024];
	char version_string[1024];
	char extensions_string[8192];
	int maxTextureSize;
	int numTextureUnits;
	int colorBits;            // the window code: what the pixel format has
	int depthBits;
	int stencilBits;
	int driverType;           // always 0
	int hardwareType;         // always 0
	int deviceSupportsGamma;  // GLimp_InitGamma: the window's ramps can be set
	int textureCompression;
	int textureEnvAddAvailable;
	int vidWidth;             // the window's drawable size
	int vidHeight;
	float windowAspect;       // width / (height * pixel aspect)
	int displayFrequency;     // fullscreen refresh rate in Hz, 0 when unknown
	int isFullscreen;
	int stereoEnabled;
	int unused;
};
static_assert(sizeof(glconfig_t) == 11332, "glconfig_t is copied whole to the game modules");
static_assert(offsetof(glconfig_t, colorBits) == 11272 && offsetof(glconfig_t, windowAspect) == 11312);

struct refimport_t {
	// 0: prints a formatted message; levels 0 and 1 plain, 2 to 4 only when the matching
	// `verbose` bit is set, 5 only with `developer`, 6 as a warning, 7 in error colour.
	void (*Printf)(int printLevel, const char *fmt, ...) LF_PRINTF(2, 3);
	// 1: raises an error and never returns; the renderer uses 0 (fatal) and 1 (drop).
	void (*Error)(int errorLevel, const char *fmt, ...) LF_PRINTF(2, 3);
	int (*Milliseconds)(void);          // 2: the scaled clock (timing, the 2D clock, shader time)
	int64_t (*Microseconds)(void);      // 3: not called by the renderers
	// 4: zero-filled memory that lives until the next map change (h_low for the frame block).
	void *(*Hunk_Alloc)(int size, ha_pref preference);
	void *(*Hunk_AllocateTempMemory)(int size);  // 5: a temporary buffer
	void (*Hunk_FreeTempMemory)(void *buf);      // 6: frees one, last allocated first
	void *(*Malloc)(int bytes);                  // 7: zone memory under the renderer's tag
	void (*Free)(void *buf);                     // 8: frees one zone block
	void (*FreeAll)(void);                       // 9: frees every renderer block (each shutdown)
	// 10: the cvar, created when missing; the renderer keeps the pointer and clears the
	// modified flag itself.
	cvar_t *(*Cvar_Get)(const char *name, const char *value, int flags, const char *mins, const char *maxs,
	                    cvarValidator_t type);
	void (*Cvar_Set)(const char *name, const char *value);                                     // 11
	void (*Cvar_SetValue)(const char *name, float value);                                      // 12
	void (*Cvar_CheckRange)(cvar_t *cv, const char *mins, const char *maxs, cvarValidator_t type);  // 13
	void (*Cvar_SetDescription)(cvar_t *cv, const char *description);                         // 14
	void (*Cvar_SetGroup)(cvar_t *cv, cvarGroup_t group);                                      // 15
	bool (*Cvar_CheckGroup)(cvarGroup_t group);                                                // 16
	void (*Cvar_ResetGroup)(cvarGroup_t group, bool resetModifiedFlags);                       // 17
	void (*Cvar_VariableStringBuffer)(const char *name, char *buffer, int bufsize);            // 18
	const char *(*Cvar_VariableString)(const char *name);                // 19: "" when absent
	int (*Cvar_VariableIntegerValue)(const char *name);                  // 20: 0 when absent
	void (*Cmd_AddCommand)(const char *name, void (*cmd)(void));         // 21
	void (*Cmd_RemoveCommand)(const char *name);                         // 22
	int (*Cmd_Argc)(void);                                               // 23
	const char *(*Cmd_Argv)(int arg);                                    // 24: "" past the end
	void (*Cbuf_ExecuteText)(int exec_when, const char *text);           // 25: not called
	const byte *(*CM_ClusterPVS)(int cluster);  // 26: one bit per cluster
	// 27: the collision model's debug view of the patch facets last hit by a trace, drawn
	// through drawPoly (colour bits 1 red, 2 green, 4 blue; numPoints points of 3 floats).
	// The back end calls it while r_debugSurface is non-zero.
	void (*CM_DrawDebugSurface)(void (*drawPoly)(int color, int numPoints, float *points));
	// 28: a whole file of the search path; its length, or a negative value when missing.
	int (*FS_ReadFile)(const char *name, void **buf);
	void (*FS_FreeFile)(void *buf);                                                   // 29
	char **(*FS_ListFiles)(const char *name, const char *extension, int *numfilesfound);  // 30
	void (*FS_FreeFileList)(char **filelist);                                         // 31
	// 32: a whole file in the home game folder; false when it could not be written whole.
	bool (*FS_WriteFile)(const char *qpath, const void *buffer, int size);
	bool (*FS_FileExists)(const char *file);                                // 33: home game folder
	// 34: uploads the cinematic's current frame into the renderer's scratch image.
	void (*CIN_UploadCinematic)(int handle);
	// 35: opens a cinematic as a video texture; a handle or -1.
	int (*CIN_PlayCinematic)(const char *arg0, int xpos, int ypos, int width, int height, int bits);
	int (*CIN_RunCinematic)(int handle);  // 36: advances it to the current time; its status
	void (*CL_WriteAVIVideoFrame)(const byte *buffer, int size);  // 37: appends one video frame
	// 38: JPEG into memory; the bytes written, 0 after a library error. Rows are 3 bytes a
	// pixel plus padding, bottom row first.
	size_t (*CL_SaveJPGToBuffer)(byte *buffer, size_t bufSize, int quality, int image_width, int image_height,
	                             byte *image_buffer, int padding);
	// 39: a JPEG file in the home game folder; false when it could not be encoded or written.
	bool (*CL_SaveJPG)(const char *filename, int quality, int image_width, int image_height, byte *image_buffer,
	                   int padding);
	// 40: decodes a JPEG file into new RGBA rows (freed through slot 8); outputs untouched on failure.
	void (*CL_LoadJPG)(const char *filename, unsigned char **pic, int *width, int *height);
	bool (*CL_IsMinimized)(void);  // 41: the window is minimised
	// 42: the size the renderer draws to and its scale (character cells, capture size).
	void (*CL_SetScaling)(float factor, int captureWidth, int captureHeight);
	// 43: puts a device-independent bitmap (info header, then the rows) on the clipboard;
	// false when it cannot.
	bool (*Sys_SetClipboardBitmap)(const byte *bitmap, int size);
	bool (*Sys_LowPhysicalMemory)(void);  // 44: at most 96 MiB of physical memory
	int (*Com_RealTime)(qtime_t *qtime);  // 45: calendar seconds; fills the local time when given
	// 46: creates the window with an OpenGL context in the configured mode (mode 3 as the
	// one fallback) and fills the window fields; a fatal error when it cannot. Starts input.
	void (*GLimp_Init)(glconfig_t *config);
	// 47: stops input and destroys the window; with unloadDLL also stops SDL's video.
	void (*GLimp_Shutdown)(bool unloadDLL);
	void (*GLimp_EndFrame)(void);  // 48: presents (nothing while r_drawBuffer is GL_FRONT)
	void (*GLimp_InitGamma)(glconfig_t *config);  // 49: sets deviceSupportsGamma
	// 50: applies three 256-entry tables as the window's gamma ramps; failure only prints.
	void (*GLimp_SetGamma)(const unsigned char red[256], const unsigned char green[256],
	                       const unsigned char blue[256]);
	void *(*GL_GetProcAddress)(const char *name);  // 51: an OpenGL entry, null when none
	// 52: creates the window for Vulkan and fetches the loader's entry; fatal when it cannot.
	// Null in an engine without Vulkan.
	void (*VKimp_Init)(glconfig_t *config);
	void (*VKimp_Shutdown)(bool unloadDLL);  // 53: as slot 47
	// 54: the loader's vkGetInstanceProcAddr (instance null for the global functions).
	PFN_vkVoidFunction (*VK_GetInstanceProcAddr)(VkInstance instance, const char *name);
	// 55: the game window's surface; true on success.
	bool (*VK_CreateSurface)(VkInstance instance, VkSurfaceKHR *surface);
};
static_assert(sizeof(refimport_t) == REF_IMPORT_SLOTS * sizeof(void *));
static_assert(offsetof(refimport_t, CM_ClusterPVS) == 26 * sizeof(void *));
static_assert(offsetof(refimport_t, CM_DrawDebugSurface) == 27 * sizeof(void *));
static_assert(offsetof(refimport_t, CL_LoadJPG) == 40 * sizeof(void *));
static_assert(offsetof(refimport_t, Sys_SetClipboardBitmap) == 43 * sizeof(void *));
static_assert(offsetof(refimport_t, GLimp_Init) == 46 * sizeof(void *));
static_assert(offsetof(refimport_t, VK_CreateSurface) == 55 * sizeof(void *));

// The renderer's functions. Every export that queues work (frames, scenes, 2D pictures,
// captures) does nothing until BeginRegistration has run and after Shutdown.
struct refexport_t {
	void (*Shutdown)(int code);                   // 0: 0 map change, 1 video restart, 2 quit
	// 1: starts the renderer (the window and device the first time) and copies its
	// glconfig_t into the caller's record.
	void (*BeginRegistration)(glconfig_t *config);
	qhandle_t (*RegisterModel)(const char *name);      // 2: 0 on failure
	qhandle_t (*RegisterSkin)(const char *name);       // 3: 0 on failure
	qhandle_t (*RegisterShader)(const char *name);     // 4: the default shader on failure
	qhandle_t (*RegisterShaderNoMip)(const char *name);  // 5
	void (*LoadWorld)(const char *name);               // 6: a drop error for a bad map
	void (*SetWorldVisData)(const byte *vis);          // 7: the collision model's visibility
	void (*EndRegistration)(void);                     // 8: waits until the device is idle
	void (*ClearScene)(void);                          // 9
	void (*AddRefEntityToScene)(const refEntity_t *re, bool intShaderTime);  // 10
	// 11: numPolys polygons of numVerts vertexes each, one after another in verts.
	void (*AddPolyToScene)(qhandle_t hShader, int numVerts, const polyVert_t *verts, int numPolys);
	// 12: 1 with the world's light at a point, 0 when the world has no light grid.
	int (*LightForPoint)(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir);
	void (*AddLightToScene)(const vec3_t org, float intensity, float r, float g, float b);          // 13
	void (*AddAdditiveLightToScene)(const vec3_t org, float intensity, float r, float g, float b);  // 14
	void (*AddLinearLightToScene)(const vec3_t start, const vec3_t end, float intensity, float r, float g,
	                              float b);  // 15
	void (*RenderScene)(const refdef_t *fd, int fromCGame);  // 16: 1 from the client game, 0 the UI
	void (*SetColor)(const float *rgba);                     // 17: null is white
	void (*DrawStretchPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
	                       qhandle_t hShader);  // 18
	void (*DrawStretchAspectPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
	                             qhandle_t hShader, int fromCGame);  // 19
	// 20: a cinematic frame of cols x rows RGBA pixels drawn into the rectangle.
	void (*DrawStretchRaw)(int x, int y, int w, int h, int cols, int rows, byte *data, int client, bool dirty);
	void (*UploadCinematic)(int w, int h, int cols, int rows, byte *data, int client, bool dirty);  // 21
	void (*BeginFrame)(int stereoFrame);                        // 22: 0 mono, 1 left, 2 right
	void (*EndFrame)(int *frontEndMsec, int *backEndMsec);     // 23: executes and presents
	// 24: the world fragments under a polygon swept along the projection; their count.
	int (*MarkFragments)(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints,
	                     vec3_t pointBuffer, int maxFragments, markFragment_t *fragmentBuffer);
	// 25: 1 with the tag interpolated between two frames, 0 with the identity when missing.
	int (*LerpTag)(orientation_t *tag, qhandle_t model, int startFrame, int endFrame, float frac,
	               const char *tagName);
	void (*ModelBounds)(qhandle_t model, vec3_t mins, vec3_t maxs);  // 26
	void (*RegisterFont)(const char *fontName, int pointSize, fontInfo_t *font);  // 27
	void (*RemapShader)(const char *oldShader, const char *newShader, const char *offsetTime);  // 28
	bool (*GetEntityToken)(char *buffer, int size);  // 29: true while tokens remain
	bool (*inPVS)(const vec3_t p1, const vec3_t p2);  // 30
	void (*TakeVideoFrame)(int width, int height, byte *captureBuffer, byte *encodeBuffer, bool motionJpeg);  // 31
	void (*ThrottleBackend)(void);  // 32
	void (*FinishBloom)(void);      // 33
	void (*SetColorMappings)(void);  // 34: gamma, overbright and intensity tables again
	bool (*CanMinimize)(void);       // 35: frames still render while minimised
	const glconfig_t *(*GetConfig)(void);  // 36: the renderer's own description
	void (*VertexLighting)(bool allowed);  // 37
	void (*SyncRender)(void);    // 38: waits until the device has finished its work
};
static_assert(sizeof(refexport_t) == REF_EXPORT_SLOTS * sizeof(void *));
static_assert(offsetof(refexport_t, RenderScene) == 16 * sizeof(void *));
static_assert(offsetof(refexport_t, MarkFragments) == 24 * sizeof(void *));
static_assert(offsetof(refexport_t, SyncRender) == 38 * sizeof(void *));

typedef refexport_t *(*GetRefAPI_t)(int apiVersion, refimport_t *rimp);
