// tr_library.h: the seam between the front end and the renderer library that carries it.
// The front end (renderer/common, one static library) is linked unchanged into every
// renderer library; each library supplies what is declared here, and nothing else passes
// between the two. The Vulkan library implements it over its vk_ functions, the OpenGL
// library over its GL code, and the recording null library (tests only) over SDL's
// window surface. Every library also links the back-end code they share (the noise table
// below, later the shading calculations, sky and surface handlers): one static library,
// built once from one set of sources.
//
// Each entry states its contract. All run on the main thread, inside an export call; a
// failure is raised through the import table's Error slot and does not return.
#pragma once

#include <cstddef>

#include "renderer/common/tr_public.h"

// ---- What the library is ------------------------------------------------------------------

// A console command of the library's own, added at each registration after the front
// end's and removed by every shutdown.
struct rbCommand_t {
	const char *name;
	void (*handler)(void);
};

// One cvar as registered: name, default, flags, range (null for none) with its validation
// type, change group and help text (null for none).
struct rCvarDef_t {
	const char *name;
	const char *value;
	int flags;
	const char *mins;
	const char *maxs;
	cvarValidator_t type;
	cvarGroup_t group;
	const char *description;
	bool device;  // registered only while no window exists (unless the library says always)
};

// A library's changes to the front end's cvar table (cvarVariants): a row replaces the
// table's row of the same name in its place, or removes it when its value is null (the
// front end's pointer for that name then stays null). Cvars of the library's own are
// registered by RB_RegisterCvars.
struct rbLibrary_t {
	const char *name;                 // "vulkan", "opengl", "null"
	int mismatchLevel;                // print level of GetRefAPI's version mismatch message
	const rbCommand_t *commands;
	int numCommands;
	const rCvarDef_t *cvarVariants;
	int numCvarVariants;
	bool deviceCvarsAlways;           // the device cvars are registered at every registration
	bool sortFaceTriangles;           // the world loader orders planar faces' triangles by index sum
	bool y2MapMessage;                // version 38 maps get their own refusal
	bool modelsUseScreenMap;          // a triangle model's shader can ask for the screen-map pass
	// GetRefAPI's last step, where set: puts the library's own variants of export entries
	// (its frame functions, say) into the table the front end filled.
	void (*patchExports)(refexport_t *re);
	// Where set: the space a record of the library's own layout takes in the list (its
	// frame functions write them), or -1 for an identifier whose record is the front
	// end's; R_RenderCommandSize answers by it.
	int (*commandSize)(int id);
	// Where set: the type listImages shows for an image and the bytes a texel takes, in
	// halves (the compressed formats take half a byte).
	void (*imageFormat)(const renderImage_t *image, const char **label, int *halfBytes);
	// Where set: R_Init's last step before its closing line, once the registries exist
	// (the library reports what the device says of them).
	void (*initDone)(void);
	// Where set: called after each merged lightmap atlas has all its tiles (its number in
	// tr.lightmaps and its image).
	void (*lightmapAtlasDone)(int atlas, const renderImage_t *image);
};
extern const rbLibrary_t rb_library;

// What the front end reads of the device, kept current by the library (all zero while no
// device exists).
struct rbFacts_t {
	int maxTextureSize;          // the largest image side the device takes (also in glConfig)
	int maxBoundDescriptorSets;  // descriptor sets a draw may bind; 0 where the API has none
	bool offscreen;              // frames are drawn into off-screen images (r_fbo at work)
	bool drawsMinimized;         // frames and captures still work while the window is minimised
	bool canClearColor;          // a CMD_CLEAR_COLOR record can clear the colour target (fast sky)
	bool captureGamma;           // captured frames come with gamma applied (R_GammaCorrect leaves them)
};
extern rbFacts_t rb_facts;

// ---- Start-up and shutdown ------------------------------------------------------------------
// R_Init and RE_Shutdown call these in their order; each runs once per call of theirs.

// R_Init, after the front end cleared its own state: clears the library's per-registration
// state (its state cache, its record of bound textures). Never touches the device.
void RB_ClearState(void);
// R_Init, right after the front end's cvars: registers the library's own cvars.
void RB_RegisterCvars(void);
// R_Init, only while no window exists (glConfig.vidWidth is 0): creates the window through
// the library's import slot and lets it fill the window fields of glConfig. Fatal when the
// slot is missing or no window can be made.
void RB_CreateWindow(void);
// R_Init, right after RB_CreateWindow and the capture size: creates the device and
// everything that lives as long (entry points, limits, glConfig's strings, rb_facts).
// Fatal when no usable device exists.
void RB_InitDevice(void);
// R_Init, at every registration after the settings report: the library's per-registration
// device state (descriptor sets, the default face culling and GL default state).
void RB_InitRegistration(void);
// RE_Shutdown, only while registered: releases what RB_InitRegistration and the
// registration's images made. The device and window stay.
void RB_ReleaseRegistration(void);
// RE_Shutdown with code 1 or 2: destroys the device and the window through the library's
// import slot (also shutting SDL's video down for code 2, or where the library decides a
// restart needs it) and clears all device state and rb_facts, so that the next R_Init
// creates both again. The front end clears glConfig afterwards.
void RB_ShutdownDevice(int code);
// RE_EndRegistration: returns once the device has finished all submitted work.
void RB_EndRegistration(void);
// RE_SyncRender: the same wait, where a device exists.
void RB_SyncRender(void);
// The device report of gfxInfo (level 0 from the command, 4 at start-up); the front end
// prints it once after RB_InitDevice.
void GfxInfo(bool fromCommand);
// The settings report of gfxInfo, same levels; printed at every registration.
void VarInfo(bool fromCommand);

// ---- Frames -----------------------------------------------------------------------------------

// Executes one render command list: records from data until CMD_END (the front end
// always writes one), each at an 8-byte aligned offset with the sizes of tr_local.h.
// Unknown identifiers end the walk.
void RB_ExecuteRenderCommands(const void *data);
// Export slot 21: uploads a cinematic frame of columns x rows RGBA pixels into the client
// slot's scratch image (made on first use, made again at a new size; an unchanged size is
// uploaded only when dirty). Sizes above the device's limit are a drop error.
void RE_UploadCinematic(int width, int height, int columns, int rows, byte *pixels, int client, bool dirty);
// Export slot 20: uploads the frame as RE_UploadCinematic does and queues a picture of it
// in the rectangle; nothing before a registration; sizes that are not powers of two are a
// drop error.
void RE_StretchRaw(int x, int y, int width, int height, int columns, int rows, byte *pixels, int client, bool dirty);

// ---- Images ----------------------------------------------------------------------------------------
// The front end's registry (tr_image.h) finds, decodes and prepares every image on the
// processor, builds the colour tables and chooses the filter mode; the library makes and
// fills the device's objects.

// R_CreateImage's last step: makes the device image of a prepared record (uploadWidth x
// uploadHeight, format, wrapMode and flags set; its index in tr.images) and uploads
// numLevels levels of RGBA8 rows, level 0 first and each level after it half the one before
// (each side at least 1), one after another in pixels; resample_image_data converts them to
// the record's format. The pixels stay the caller's.
void RB_UploadImage(renderImage_t *image, byte *pixels, int numLevels);
// R_DeleteTextures: waits until the device is idle, destroys the device objects of every
// image in tr.images (clearing their fields) and forgets the bound textures. The front end
// empties the table afterwards.
void RB_DeleteImages(void);
// GL_TextureMode, after gl_filter_min and gl_filter_max changed: waits until the device is
// idle and applies the filters to every mipmapped image.
void RB_ApplyTextureMode(void);
// R_SetColorMappings, while frames are drawn off-screen (rb_facts.offscreen): rebuilds the
// post-processing that applies s_gammatable (the display's ramp is then left alone).
void RB_ApplyGammaPostProcess(void);

// ---- Entries of the image, shader, view, world and batch code ----------------------------
// Declared with the contracts the front end relies on; a library defines each one together
// with the front-end code that calls it (until then nothing calls it, and a caller without
// a definition fails the link rather than reaching an empty body).

struct renderImage_t;
struct renderShader_t;
struct renderStage_t;
struct viewParams_t;
struct worldSurface_t;

// Reads the finished frame back for screenshots and video frames: a temporary hunk block
// (import slot 5; the caller frees it through slot 6) with *offset bytes kept free in
// front of the pixels, which start at a 16-byte boundary; rows of 3 bytes a pixel (red,
// green, blue), bottom row first, each followed by *padding bytes (0 unless the API pads
// to lineAlign or its own alignment). *offset is set to the pixels' distance from the
// block's start.
byte *RB_ReadPixels(int x, int y, int width, int height, size_t *offset, int *padding, int lineAlign);
// Replaces a rectangle of level 0 of an image (and the levels below it for a mipmapped
// one). A null image does nothing.
void R_UploadSubImage(const byte *pic, int x, int y, int width, int height, renderImage_t *image);
// The depth terms of a view's projection (elements 2, 6, 10 and 14, and the oblique near
// plane of portal views) once its far distance is known; the API's depth convention.
void R_SetupProjectionZ(viewParams_t *view);
// Builds the static world vertex buffer from the loaded world's surfaces; on failure the
// world draws without it.
void R_BuildWorldVBO(worldSurface_t *surfaces, int numSurfaces);
// Opens a batch for a shader and fog volume; RB_EndSurface draws and closes it (nothing
// when it holds no indexes).
void RB_BeginSurface(renderShader_t *shader, int fogNum);
void RB_EndSurface(void);

// ---- Shaders ------------------------------------------------------------------------------------
// The front end parses and finishes every shader (tr_shader.h); the library says how stages
// merge into multitexture stages and names its pipelines and stage iterators.

// FinishShader's multitexture merge, unless the vertex-light fall-back took the shader: for
// each stage i from the first while i is below the stage count - 1, stage i + 1 is offered
// to stage i with stagesLeft = count - i. On a merge (answer 1) the library has made b part
// of a (a second texture with its collapseMode, or a third with collapseMode3, and a's new
// blend), moved the stages after b down one place and cleared the last of the stagesLeft;
// the front end marks the shader collapsed and lowers the count. Answer 0 leaves both
// stages as they were. Where rb_facts.maxBoundDescriptorSets is 6 or more, a stage that had
// no blend and merged once is offered the next stage again (its third texture). Libraries
// that merge by the front end's table answer with R_CollapseStagePair (tr_shader.h).
int CollapseMultitexture(renderStage_t *a, renderStage_t *b, int stagesLeft);

// What FinishShader decides of one pipeline of a stage: the fields of the library's
// pipeline key that come from the shader (every other field of the key is zero).
struct shaderPipelineDef_t {
	int shaderType;      // PIPE_ (tr_shader.h): 0 one texture, 1 the depth-fragment pass,
	                     // 2 environment on the device, 5-7 two textures, 8-10 three
	unsigned stateBits;  // the stage's GLS_ bits
	int faceCulling;     // the shader's cull: 0 back faces, 1 front faces, 2 none
	int polygonOffset;
	int mirror;          // for mirrored views
	int fogStage;        // fog applied inside the stage's own pass
	int allowDiscard;    // stage 0 writes no depth
};
// FinishShader's pipeline choice, once for every pipeline of every stage: the library's
// index of the pipeline described by def (an equal def answers the same index during a
// registration), made on the device at once with createNow, else when first drawn. The
// index is kept in the stage and handed back to the library when the stage is drawn.
int RB_FinishShader(const shaderPipelineDef_t *def, bool createNow);

// The library's stage iterators, which FinishShader stores in a shader's stageIterator and
// the back end calls to draw a batch: the sky's for sky shaders, the generic one for the rest.
void RB_StageIteratorGeneric(void);
void RB_StageIteratorSky(void);

// ---- The shared back-end set ------------------------------------------------------------------

// Fills the noise tables of the shading calculations (the same values at every call).
void R_NoiseInit(void);
// The sky's box and cloud-layer texture coordinates for a cloud height (every sky shader
// parsed calls it; the last one's stand).
void R_InitSkyTexCoords(float cloudHeight);
