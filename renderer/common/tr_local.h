// tr_local.h: the front end's own state and records, shared by its sources and read by
// the library code that carries it: the import table copy `ri`, `glConfig`, the front-end
// state `tr`, the back-end state `backEnd` the front end sets, the per-frame block with the
// render command list and its record layouts, and the cvars.
#pragma once

#include <cstddef>

#include "renderer/common/tr_image.h"
#include "renderer/common/tr_library.h"
#include "renderer/common/tr_public.h"
#include "shared/y_math.h"
#include "shared/y_shared.h"

// Import slot 10's cvar record: the renderer reads it and clears `modified` itself.
#include "core/cvar.h"
#include "core/memory.h"  // ha_pref of import slot 4

extern refimport_t ri;
extern glconfig_t glConfig;

// Print levels of import slot 0.
constexpr int PRINT_ALL = 0;
constexpr int PRINT_VERBOSE = 4;    // only with verbose bit 3: start-up reports, shutdown
constexpr int PRINT_DEVELOPER = 5;  // only with developer
constexpr int PRINT_WARNING = 6;
constexpr int PRINT_ERROR = 7;

// ---- Limits ---------------------------------------------------------------------------------------
constexpr int MAX_RENDER_COMMANDS = 0x80000;  // bytes of the command list
constexpr int MAX_DRAWSURFS = 0x20000;
constexpr int MAX_LITSURFS = 0x20000;
constexpr int MAX_REFENTITIES = 4095;         // 4095 itself is the world in sort keys
constexpr int REFENTITYNUM_WORLD = 4095;
constexpr int MAX_DLIGHTS = 64;
constexpr int MAX_YPATH = 64;
constexpr int FUNCTABLE_SIZE = 1024;
constexpr int FUNCTABLE_MASK = FUNCTABLE_SIZE - 1;
constexpr int FOG_TABLE_SIZE = 256;

// The shader records and the shader code's entries.
#include "renderer/common/tr_shader.h"

// ---- Scene and view records -------------------------------------------------------------------

// What a surface record is (its first field): the index of the back end's surface handlers.
enum surfaceKind_t : int {
	SK_BAD = 0,
	SK_SKIP = 1,
	SK_FACE = 2,
	SK_GRID = 3,
	SK_TRIANGLES = 4,
	SK_POLY = 5,
	SK_MD3 = 6,
	SK_MDR = 7,
	SK_IQM = 8,
	SK_FLARE = 9,
	SK_ENTITY = 10,  // sprites, beams, rails, lightning and models without geometry
	SK_NUM_SURFACE_KINDS
};

// The sort key of a draw surface, bit 0 lowest.
constexpr int QSORT_FOGNUM_SHIFT = 1;       // 5 bits, 0 no fog
constexpr int QSORT_ENTITYNUM_SHIFT = 6;    // 12 bits, REFENTITYNUM_WORLD the world
constexpr int QSORT_SHADERNUM_SHIFT = 18;   // 14 bits, the shader's sorted position
constexpr unsigned QSORT_FOGNUM_MASK = 31;
constexpr unsigned QSORT_ENTITYNUM_MASK = 4095;
constexpr unsigned QSORT_SHADERNUM_MASK = 16383;

// A sorted draw surface: the key (bit 0 dynamic light, 1-5 fog, 6-17 entity, 18-31 sorted
// shader index) and the surface, a record whose first field is its kind.
struct drawSurfEntry_t {
	unsigned sort;
	surfaceKind_t *surface;
};

struct litSurfEntry_t {
	unsigned sort;
	surfaceKind_t *surface;
	litSurfEntry_t *next;  // the next surface of the same light
};

struct dynLight_t {
	vec3_t origin;
	vec3_t origin2;        // end point of a linear light
	vec3_t color;
	float radius;
	vec3_t transformed;    // origin and end point in the space of the entity being lit
	vec3_t transformed2;
	int additive;
	int linear;
	litSurfEntry_t *head;  // the light's lit surfaces
	litSurfEntry_t *tail;
};

struct sceneEntity_t {
	refEntity_t e;
	int needDlights;
	int lightingCalculated;
	vec3_t lightDir;       // towards the light, in the entity's space
	vec3_t ambientLight;   // 0..255
	byte ambientLightInt[4];
	vec3_t directedLight;
	vec3_t shadowLightDir;
	bool intShaderTime;
};

struct scenePoly_t {
	surfaceKind_t surfaceType;  // always SK_POLY
	qhandle_t hShader;
	int fogIndex;
	int numVerts;
	polyVert_t *verts;
};

struct viewOrientation_t {
	vec3_t origin;
	vec3_t axis[3];        // forward, left, up
	vec3_t viewOrigin;     // the camera in this orientation's space
	float modelMatrix[16]; // column-major
};

// One view: the camera, its projection and what culling found.
struct viewParams_t {
	viewOrientation_t orientation;
	viewOrientation_t world;
	vec3_t pvsOrigin;
	int portalView;
	int frameSceneNum;
	int frameCount;
	plane_t portalPlane;
	int viewportX, viewportY, viewportWidth, viewportHeight;  // pixels, y from the bottom
	int scissorX, scissorY, scissorWidth, scissorHeight;
	float fovX, fovY;
	float projectionMatrix[16];
	plane_t frustum[5];
	vec3_t visBounds[2];
	float zFar;
	int stereoFrame;
	int num_dlights;
	dynLight_t *dlights;
};
static_assert(sizeof(viewParams_t) == 544);

// The view definition of the scene being drawn.
struct sceneRefdef_t {
	int x, y, width, height;
	float fov_x, fov_y;
	vec3_t vieworg;
	vec3_t viewaxis[3];
	int stereoFrame;
	int time;              // milliseconds
	int rdflags;
	byte areamask[MAX_MAP_AREA_BYTES];
	int areamaskModified;
	double floatTime;      // seconds
	char text[MAX_RENDER_STRINGS][MAX_RENDER_STRING_LENGTH];
	int num_entities;
	sceneEntity_t *entities;
	int num_dlights;
	dynLight_t *dlights;
	int numPolys;
	scenePoly_t *polys;
	int numDrawSurfs;
	drawSurfEntry_t *drawSurfs;
	int numLitSurfs;
	litSurfEntry_t *litSurfs;
	int switchRenderPass;  // the screen-map pass ends after this view
	int needScreenMap;     // the frame begins in the screen-map pass
};
static_assert(sizeof(sceneRefdef_t) == 472);

// ---- The render command list ------------------------------------------------------------------

enum renderCommandId_t : int {
	CMD_END = 0,
	CMD_SET_COLOR = 1,
	CMD_STRETCH_PIC = 2,
	CMD_DRAW_VIEW = 3,
	CMD_SELECT_BUFFER = 4,
	CMD_PRESENT = 5,
	CMD_FINISH_BLOOM = 6,
	CMD_COLOR_MASK = 7,   // never issued by the front end
	CMD_CLEAR_DEPTH = 8,  // never issued by the front end
	CMD_CLEAR_COLOR = 9,
	CMD_COUNT
};

// Buffers of CMD_SELECT_BUFFER.
constexpr int CMD_BUFFER_MONO = 0;
constexpr int CMD_BUFFER_LEFT = 10;
constexpr int CMD_BUFFER_RIGHT = 11;

struct setColorCommand_t {
	int commandId;
	float color[4];
};

struct stretchPicCommand_t {
	int commandId;
	renderShader_t *shader;
	float x, y, w, h;      // screen pixels
	float s1, t1, s2, t2;
};

struct drawViewCommand_t {
	int commandId;
	sceneRefdef_t refdef;
	viewParams_t viewParms;
	drawSurfEntry_t *drawSurfs;
	int numDrawSurfs;
};

struct selectBufferCommand_t {
	int commandId;
	int buffer;
};

struct presentCommand_t {
	int commandId;
	int pad;
};

struct finishBloomCommand_t {
	int commandId;
};

struct clearColorCommand_t {
	int commandId;
};

// The space each record takes in the list: its size rounded up to 8.
constexpr int R_CommandSize(size_t bytes) {
	return (int)((bytes + 7) & ~(size_t)7);
}
static_assert(R_CommandSize(sizeof(setColorCommand_t)) == 24);
static_assert(R_CommandSize(sizeof(stretchPicCommand_t)) == 48);
static_assert(R_CommandSize(sizeof(drawViewCommand_t)) == 1040);
static_assert(R_CommandSize(sizeof(selectBufferCommand_t)) == 8);
static_assert(R_CommandSize(sizeof(presentCommand_t)) == 8);
static_assert(R_CommandSize(sizeof(finishBloomCommand_t)) == 8);
static_assert(R_CommandSize(sizeof(clearColorCommand_t)) == 8);
// The space a record of the front end's takes in the list (CMD_END: its 4 bytes); 0 for
// an identifier the front end never issues; the library's own size for a record of its
// own layout (rbLibrary_t::commandSize).
int R_RenderCommandSize(int id);
// Room that every reservation leaves for the frame's CMD_PRESENT and CMD_END.
constexpr int R_COMMAND_RESERVE = 12;

struct renderCommandList_t {
	alignas(8) byte cmds[MAX_RENDER_COMMANDS];
	int used;
};

// The per-frame block: one low-end hunk allocation per registration, with the polygon and
// vertex arrays carved from the same allocation behind it.
struct frameData_t {
	drawSurfEntry_t drawSurfs[MAX_DRAWSURFS];
	litSurfEntry_t litSurfs[MAX_LITSURFS];
	dynLight_t dlights[MAX_DLIGHTS];
	sceneEntity_t entities[MAX_REFENTITIES];
	scenePoly_t *polys;
	polyVert_t *polyVerts;
	renderCommandList_t commands;
};
extern frameData_t *backEndData;
extern int max_polys;
extern int max_polyverts;

// ---- Front-end state ----------------------------------------------------------------------------

// The model record, as far as the view code reads it (the registry keeps its data).
enum modelKind_t : int {
	MOD_BAD = 0,    // the empty kind: model 0, and names that did not load
	MOD_BRUSH = 1,
	MOD_MESH = 2,
	MOD_MDR = 3,
	MOD_IQM = 4,
};

constexpr int MAX_MOD_KNOWN = 1024;

// The triangle-model file, little-endian, used in place after one copy into the hunk.
constexpr int MD3_IDENT = ('3' << 24) + ('P' << 16) + ('V' << 8) + 'T';  // "TVP3"
constexpr int MD3_VERSION = 15;
constexpr int MD3_MAX_LODS = 3;
constexpr int MD3_MAX_VERTS = 999;
constexpr int MD3_MAX_TRIANGLES = 1999;

struct md3Frame_t {
	vec3_t bounds[2];
	vec3_t localOrigin;
	float radius;
	char name[16];
};
struct md3Tag_t {
	char name[MAX_YPATH];
	vec3_t origin;
	vec3_t axis[3];
};
struct md3Shader_t {
	char name[MAX_YPATH];
	int shaderIndex;  // the registered shader's handle, 0 for a default one
};
struct md3Triangle_t {
	int indexes[3];
};
struct md3St_t {
	float st[2];
};
struct md3XyzNormal_t {
	short xyz[3];   // 1/64 units
	short normal;   // latitude in the high byte, longitude in the low one
};
// Offsets are from the surface's own start; ofsEnd leads to the next surface.
struct md3Surface_t {
	int ident;      // SK_MD3 once loaded
	char name[MAX_YPATH];
	int flags;
	int numFrames;
	int numShaders;
	int numVerts;
	int numTriangles;
	int ofsTriangles;
	int ofsShaders;
	int ofsSt;
	int ofsXyzNormals;
	int ofsEnd;
};
struct md3Header_t {
	int ident;
	int version;
	char name[MAX_YPATH];
	int flags;
	int numFrames;
	int numTags;     // per frame
	int numSurfaces;
	int numSkins;
	int ofsFrames;
	int ofsTags;
	int ofsSurfaces;
	int ofsEnd;
};
static_assert(sizeof(md3Frame_t) == 56 && sizeof(md3Tag_t) == 112 && sizeof(md3Shader_t) == 68);
static_assert(sizeof(md3Surface_t) == 108 && sizeof(md3Header_t) == 108 && sizeof(md3XyzNormal_t) == 8);

// A frame number from a module, inside 0..numFrames-1.
inline int R_ClampFrame(int frame, int numFrames) {
	if (frame >= numFrames)
		frame = numFrames - 1;
	return frame < 0 ? 0 : frame;
}

struct brushModel_t;
struct renderModel_t {
	char name[MAX_YPATH];
	modelKind_t type;
	int index;
	int dataSize;          // bytes of model data loaded (every level of detail)
	brushModel_t *bmodel;  // MOD_BRUSH: the world's submodel
	md3Header_t *md3[MD3_MAX_LODS];  // MOD_MESH: by level of detail, 0 the most detailed
	void *modelData;       // MOD_MDR, MOD_IQM
	int numLods;
};

// Skins: surface names of a model mapped to shaders.
constexpr int MAX_SKINS = 1024;
constexpr int MAX_SKIN_SURFACES = 256;
struct skinSurfaceEntry_t {
	char name[MAX_YPATH];  // lower case
	renderShader_t *shader;
};
struct modelSkin_t {
	char name[MAX_YPATH];
	int numSurfaces;
	skinSurfaceEntry_t *surfaces;
};
// A new zero-filled model with the next handle, or null when the table is full.
renderModel_t *R_AllocModel(void);
// Model 0, the empty kind every unknown handle stands for (at each registration).
void R_ModelInit(void);

// The loaded world and its records.
#include "renderer/common/tr_bsp.h"

struct frontEndCounters_t {
	int c_sphere_cull_patch_in, c_sphere_cull_patch_clip, c_sphere_cull_patch_out;
	int c_box_cull_patch_in, c_box_cull_patch_clip, c_box_cull_patch_out;
	int c_sphere_cull_md3_in, c_sphere_cull_md3_clip, c_sphere_cull_md3_out;
	int c_box_cull_md3_in, c_box_cull_md3_clip, c_box_cull_md3_out;
	int c_leafs;
	int c_dlightSurfaces;
	int c_dlightSurfacesCulled;
};

struct trGlobals_t {
	bool registered;
	int frameCount;        // incremented by every RE_BeginFrame
	int frameSceneNum;     // scenes rendered in this frame
	int stereoFrame;       // the eye of this frame's views
	int viewCluster;
	int visCount;          // raised whenever the leaves are marked anew
	int lightCount;        // raised for every light pass of the per-light lists
	bool vertexLightingAllowed;

	// Colour mappings (R_SetColorMappings).
	int overbrightBits;
	float identityLight;
	int identityLightByte;

	// The image registry (tr_image.cpp).
	bool mapLoading;           // a world map is being loaded: picmip applies, r_mapGreyScale too
	renderImage_t *images[MAX_DRAWIMAGES];
	int numImages;
	renderImage_t *defaultImage, *blackImage, *whiteImage, *identityLightImage, *dlightImage, *fogImage;
	renderImage_t *scratchImage[MAX_CINEMATIC_SCRATCH];

	// The frame's command-list bookkeeping: the last record queued through the reserving
	// allocator (0 after any other reservation), and the draw-view records of the scene.
	int lastRenderCommand;
	int numDrawViewCmds;
	drawViewCommand_t *firstDrawViewCmd;

	sceneRefdef_t refdef;      // the scene being drawn
	viewParams_t viewParms;    // the view being drawn

	renderShader_t *shaders[MAX_SHADERS];        // by handle
	renderShader_t *sortedShaders[MAX_SHADERS];  // by sort class: the key's shader field
	int numShaders;
	renderShader_t *defaultShader;
	renderShader_t *shadowShader;            // "<stencil shadow>"
	renderShader_t *cinematicShader;         // "<cinematic>"
	renderShader_t *projectionShadowShader;  // the scripts' (or defaulted) shaders of these names
	renderShader_t *flareShader;
	renderShader_t *sunShader;
	vec3_t sunLight;       // the sun's colour and direction, from the last shader parsed with a sun
	vec3_t sunDirection;

	// The world's lightmaps (set by the world loader; shaders ask for them by index), and
	// the factor from a lightmap's own coordinates to its atlas's.
	renderImage_t **lightmaps;
	int numLightmaps;
	float lightmapScale[2];
	// The world load: once per registration; the collision model's visibility rows when lent.
	bool worldMapLoaded;
	const byte *externalVisData;

	renderModel_t *models[MAX_MOD_KNOWN];
	int numModels;
	modelSkin_t *skins[MAX_SKINS];
	int numSkins;
	worldData_t *world;        // null while no map is loaded
	sceneEntity_t worldEntity; // what the back end draws world surfaces as

	// Views (tr_main.cpp): counters, the entity whose surfaces are being added with its
	// number as the key field holds it, and the orientation surfaces are culled in.
	int viewCount;
	int sceneCount;
	int currentEntityNum;
	int shiftedEntityNum;      // currentEntityNum << QSORT_ENTITYNUM_SHIFT
	sceneEntity_t *currentEntity;
	renderModel_t *currentModel;
	dynLight_t *light;         // the light whose lit surfaces are being added
	viewOrientation_t ori;
	int needScreenMap;         // a surface of this scene samples the screen map (where models ask
	                           // for the pass; elsewhere: a loaded shader samples it)
	// Surfaces past the frame's arrays, reported once when the frame ends.
	int droppedDrawSurfs;
	int droppedLitSurfs;

	frontEndCounters_t pc;
	int frontEndMsec;          // RE_RenderScene's time since the last frame end

	float sinTable[FUNCTABLE_SIZE];
	float squareTable[FUNCTABLE_SIZE];
	float triangleTable[FUNCTABLE_SIZE];
	float sawToothTable[FUNCTABLE_SIZE];
	float inverseSawToothTable[FUNCTABLE_SIZE];
};
extern trGlobals_t tr;

// The size screenshots and video frames are read at: the video size when the window is
// made, or the library's render size. Lives as long as the window.
extern int captureWidth;
extern int captureHeight;

// The scene counters of the frame (tr_scene.cpp): what was added, and where the current
// scene's entities, lights, polygons and surfaces begin.
extern int r_numentities, r_numdlights, r_numpolys, r_numpolyverts;
extern int r_firstSceneEntity, r_firstSceneDlight, r_firstScenePoly, r_firstSceneDrawSurf, r_firstSceneLitSurf;

// Capture request bits of backEnd.captureRequest.
constexpr int CAPTURE_TGA = 0x1;
constexpr int CAPTURE_JPEG = 0x4;
constexpr int CAPTURE_BMP = 0x8;
constexpr int CAPTURE_CLIPBOARD = 0x10;
constexpr int CAPTURE_VIDEO = 0x20;

struct videoFrameRequest_t {
	int width, height;
	byte *captureBuffer;
	byte *encodeBuffer;
	bool motionJpeg;
};

// A screenshot waiting for the frame end (one per file type, by CAPTURE_SHOT_ index).
constexpr int CAPTURE_SHOT_TGA = 0;
constexpr int CAPTURE_SHOT_JPEG = 1;
constexpr int CAPTURE_SHOT_BMP = 2;
struct screenshotRequest_t {
	char name[260];  // empty: nothing is written to a file
	bool silent;
};

struct backEndCounters_t {
	int c_shaders;
	int c_surfaces;
	int c_vertexes;
	int c_indexes;
	int c_totalIndexes;
	int c_overDraw;
	int c_dlightVertexes;
	int c_dlightIndexes;
	int c_flareAdds;
	int c_flareTests;
	int c_flareRenders;
};

struct backEndState_t {
	sceneRefdef_t sceneRefdef; // the view being executed
	viewParams_t viewParams;
	viewOrientation_t entityOrientation;  // of the entity being drawn (or the world)
	sceneEntity_t *drawEntity;            // tr.worldEntity, a scene entity or pictureEntity
	sceneEntity_t pictureEntity;          // the blank entity of 2D pictures
	bool mode2D;               // pictures: the orthographic matrix, the whole render area
	byte pictureColor[4];      // the current 2D colour
	bool viewHasSky;           // the sky was drawn in the current view
	int frameStartTime;        // import slot 2 when the list's execution began
	bool flashShown;           // the teleporter flash was drawn for the last view
	bool viewDrawn;
	bool bloomFinished;
	bool bloomApplied;
	bool screenMapReady;
	int captureRequest;        // CAPTURE_ bits
	videoFrameRequest_t video;
	screenshotRequest_t shots[3];  // by CAPTURE_SHOT_
	bool throttle;             // discard the next command list
	backEndCounters_t pc;      // statistics since the last frame end
	int msec;                  // time spent executing since the last frame end
};
extern backEndState_t backEnd;

// ---- Cvars ------------------------------------------------------------------------------------------
// The front end keeps a pointer for every cvar of its table (null for a name the library
// removed); the library's own rows are looked up by the library.
extern cvar_t *r_fullbright, *r_overBrightBits, *r_mapOverBrightBits, *r_intensity, *r_singleShader,
    *r_defaultImage, *r_simpleMipMaps, *r_vertexLight, *r_picMip, *r_noMip, *r_neatSky, *r_roundImagesDown,
    *r_colorMipLevels, *r_detailTextures, *r_textureBits, *r_mergeLightmaps, *r_vbo, *r_mapGreyScale,
    *r_subdivisions, *r_maxPolys, *r_maxPolyVerts, *r_lodCurveError, *r_lodBias, *r_flares, *r_zNear, *r_zProj,
    *r_stereoSeparation, *r_ignoreGLErrors, *r_fastSky, *r_drawSun, *r_dynamicLight, *r_dlightMode, *r_dlightScale,
    *r_dlightIntensity, *r_dlightBacks, *r_finish, *r_textureMode, *r_gamma, *r_facePlaneCull, *r_railWidth,
    *r_railCoreWidth, *r_railSegmentLength, *r_ambientScale, *r_directedScale, *r_greyScale, *r_showImages,
    *r_debugLight, *r_debugSort, *r_printShaders, *r_saveFontData, *r_noCurves, *r_drawWorld, *r_lightmap,
    *r_portalOnly, *r_flareSize, *r_flareFade, *r_flareCoeff, *r_skipBackEnd, *r_lodScale, *r_noRefresh,
    *r_drawEntities, *r_noCull, *r_noVis, *r_showCluster, *r_speeds, *r_debugSurface, *r_noBind, *r_showTris,
    *r_showSky, *r_showNormals, *r_clear, *r_offsetFactor, *r_offsetUnits, *r_drawBuffer, *r_lockPVS, *r_noPortals,
    *cg_shadows, *r_marksOnTriangleMeshes, *r_arc_fov, *r_arc_uiMode, *r_arc_crosshairs, *r_arc_tidewave_menu_fix,
    *r_teleporterFlash, *r_clearColor, *r_defaultImageStyle, *r_defaultImageSize, *r_drawSkyFloor,
    *r_screenshotNameFormat, *r_dlightDesaturate, *r_fogGreyScale, *r_aviMotionJpegQuality,
    *r_screenshotJpegQuality;
extern cvar_t *r_allowExtensions, *r_ext_compressed_textures, *r_ext_multitexture, *r_ext_compiled_vertex_array,
    *r_ext_texture_env_add, *r_ext_texture_filter_anisotropic, *r_ext_max_anisotropy, *r_stencilBits,
    *r_ignoreHWGamma, *r_fbo, *r_hdr, *r_renderWidth, *r_renderHeight, *r_renderScale, *r_ext_multisample,
    *r_ext_supersample, *r_ext_alpha_to_coverage, *r_bloom, *r_bloom_threshold, *r_bloom_intensity, *r_device;

// Help texts the OpenGL library registers with a line break more.
#define R_HELP_NEATSKY "Makes the sky textures ignore picmip, so the sky keeps its full detail"
#define R_HELP_RENDERSCALE                                                                                   \
	"Scaling mode to be used with custom render resolution:\n 0: Disabled\n 1: Nearest filtering, stretch to " \
	"full size\n 2: Nearest filtering, preserve aspect ratio (black bars on sides)\n 3: Linear filtering, "     \
	"stretch to full size\n 4: Linear filtering, preserve aspect ratio (black bars on sides)"

// Registers the front end's cvar table (tr_cvars.cpp) in its order with the library's
// variants: the device rows only when withDevice is set; then RB_RegisterCvars.
void R_RegisterCvars(bool withDevice);
// Registers one cvar with its help text and group (for the libraries' own rows too).
cvar_t *R_RegisterCvarDef(const rCvarDef_t *def);

// ---- Front-end functions -------------------------------------------------------------------------

void R_Init(void);
void R_InitNextFrame(void);

// The model registry (tr_model.cpp): the model of a handle, model 0 for a handle outside
// 1..numModels-1 (null while no model is registered).
renderModel_t *R_GetModelByHandle(qhandle_t index);
qhandle_t RE_RegisterModel(const char *name);
int R_LerpTag(orientation_t *tag, qhandle_t handle, int startFrame, int endFrame, float frac, const char *tagName);
void R_ModelBounds(qhandle_t handle, vec3_t mins, vec3_t maxs);
void R_Modellist_f(void);

// Triangle models (tr_model_md3.cpp): the loader of the registry's table, and the entity
// pass's level of detail, fog volume and surfaces (tr.currentModel is the entity's model).
qhandle_t R_RegisterMD3(const char *name, renderModel_t *mod);
int R_ComputeLOD(sceneEntity_t *ent);
int R_ComputeFogNum(const md3Header_t *header, const sceneEntity_t *ent);
void R_AddMD3Surfaces(sceneEntity_t *ent);
// What the model kinds share: the world fog volume a sphere touches (0 for none or
// without a world); the cull answer of an entity's two frames (their spheres when the axes
// carry no scale, then the union of their boxes), counted; the shader a custom skin gives
// a surface name (the default shader when it has none); and queuing one surface with the
// shadow requests of cg_shadows 2 and 3.
int R_ModelFogNum(const vec3_t centre, float radius);
int R_CullModelFrames(const md3Frame_t *newFrame, const md3Frame_t *oldFrame, const sceneEntity_t *ent);
renderShader_t *R_SkinShaderForSurface(qhandle_t skin, const char *surfaceName);
void R_AddModelSurface(surfaceKind_t *surface, renderShader_t *shader, int fogNum, bool personalModel,
                       const sceneEntity_t *ent);

// Skins (tr_skin.cpp).
void R_InitSkins(void);
qhandle_t RE_RegisterSkin(const char *name);
modelSkin_t *R_GetSkinByHandle(qhandle_t handle);
void R_SkinList_f(void);
// The next token of a skin file: white space, comments and commas end it; quotes hold it.
// At the end of the text an empty token, the cursor left; no cursor clears it.
const char *CommaParse(const char **data);

// Fonts (tr_font.cpp).
void R_InitFreeType(void);
void R_DoneFreeType(void);
void RE_RegisterFont(const char *fontName, int pointSize, fontInfo_t *font);

// ---- Scenes (tr_scene.cpp) ----------------------------------------------------------------------
// The exports modules build scenes with; each does nothing until a registration.
void RE_ClearScene(void);
void RE_AddRefEntityToScene(const refEntity_t *ent, bool intShaderTime);
void RE_AddPolyToScene(qhandle_t hShader, int numVerts, const polyVert_t *verts, int numPolys);
void RE_AddLightToScene(const vec3_t org, float intensity, float r, float g, float b);
void RE_AddAdditiveLightToScene(const vec3_t org, float intensity, float r, float g, float b);
void RE_AddLinearLightToScene(const vec3_t start, const vec3_t end, float intensity, float r, float g, float b);
void RE_RenderScene(const refdef_t *fd, int fromCGame);
// Adds the view's scene polygons as draw surfaces of the world entity.
void R_AddPolygonSurfaces(void);

// ---- Views (tr_main.cpp) ------------------------------------------------------------------------

// Cull answers.
constexpr int CULL_IN = 0;    // wholly inside the four side planes
constexpr int CULL_CLIP = 1;  // crossing one of them (always, with r_noCull)
constexpr int CULL_OUT = 2;   // wholly behind one of them

// Renders one view of the current scene (tr.refdef): camera, projection, the view's
// surfaces sorted by key, then its draw-view command. A view without area does nothing.
void R_RenderView(const viewParams_t *parms);
// Queues a surface of the current entity for the view being built. Past the frame's
// MAX_DRAWSURFS entries it is dropped and counted (reported when the frame ends).
void R_AddDrawSurf(surfaceKind_t *surface, renderShader_t *shader, int fogIndex, int dlightMap);
// Appends a surface to the lit-surface list of tr.light; the same limit and report.
void R_AddLitSurf(surfaceKind_t *surface, renderShader_t *shader, int fogIndex);
void R_DecomposeSort(unsigned sort, int *entityNum, renderShader_t **shader, int *fogNum, int *dlightMap);
void R_DecomposeLitSort(unsigned sort, int *entityNum, renderShader_t **shader, int *fogNum);
// Sorts entries by ascending key, equal keys in their order (a stable byte-wise radix sort,
// linear in size; at most MAX_DRAWSURFS entries).
void R_RadixSort(drawSurfEntry_t *source, int size);
// Sorts a light's lit-surface list by ascending key and returns its new head; *tail gets
// the last entry (null for an empty list).
litSurfEntry_t *R_SortLitSurfs(litSurfEntry_t *head, litSurfEntry_t **tail);

// The camera's orientation (tr.ori and the view's world orientation) from the view.
void R_RotateForViewer(void);
// A model entity's orientation in a view; other kinds get the view's world orientation.
void R_RotateForEntity(const sceneEntity_t *ent, const viewParams_t *viewParms, viewOrientation_t *ori);
// The projection's field-of-view terms at distance zProj, and the frustum when asked.
void R_SetupProjection(viewParams_t *dest, float zProj, bool computeFrustum);
// The far distance from the view's visible bounds (2048 without a world), then the
// library's depth terms (R_SetupProjectionZ).
void R_SetFarClip(viewParams_t *dest);
// A portal view's plane in the camera's eye space (x right, y up, z backwards), for the
// oblique near plane of the depth terms.
void R_PortalPlaneInEye(const viewParams_t *view, float plane[4]);
// The depth terms of a reversed-depth library (near 1, far 0) with the oblique near plane
// of portal views: what R_SetupProjectionZ does in the libraries that clear depth to 0.
void R_SetupProjectionZReversed(viewParams_t *dest);

// ---- Portals and mirrors (tr_portal.cpp) --------------------------------------------------------

// A portal surface of the view being sorted (its draw-surface entry and entity number):
// when it is seen and a portal-surface entity near its plane names a mirror or a remote
// camera, builds that view, renders it (its draw-view command goes before the current
// view's) and restores the current view. True when a view was set up.
bool R_MirrorViewBySurface(const drawSurfEntry_t *drawSurf, int entityNum);
// The plane of a surface record: a face's own, a soup's first triangle's, a scene
// polygon's first three points'; anything else (and null) the plane x = 0.
void R_PlaneForSurface(const surfaceKind_t *surface, plane_t *plane);
// out = sum over i of (in . surface axis i) x camera axis i.
void R_MirrorVector(const vec3_t in, const viewOrientation_t *surface, const viewOrientation_t *camera, vec3_t out);

// ---- Mark fragments (tr_marks.cpp) ---------------------------------------------------------------

// The pieces of world faces, grids and (with r_marksOnTriangleMeshes) soups under a
// polygon swept along projection, clipped to the swept volume: fragments of at most
// maxFragments records and maxPoints points in all. Returns the fragment count.
int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
                    int maxFragments, markFragment_t *fragmentBuffer);
// The part of a polygon in front of a plane, points within 0.5 units of it counting as on
// it, into outPoints (room for MAX_VERTS_ON_POLY points); an input of 62 points or more
// gives nothing.
constexpr int MAX_VERTS_ON_POLY = 64;
void R_ChopPolyBehindPlane(int numInPoints, const vec3_t *inPoints, int *numOutPoints, vec3_t *outPoints,
                           const vec3_t normal, float dist);

// Culls against the view's four side planes; the local forms first move their input to
// world space with tr.ori.
int R_CullPointAndRadius(const vec3_t pt, float radius);
int R_CullLocalPointAndRadius(const vec3_t pt, float radius);
int R_CullLocalBox(const vec3_t bounds[2]);
int R_CullDlight(const dynLight_t *dl);

void R_LocalPointToWorld(const vec3_t local, vec3_t world);
void R_LocalNormalToWorld(const vec3_t local, vec3_t world);
void R_WorldToLocal(const vec3_t world, vec3_t local);
void R_TransformModelToClip(const vec3_t src, const float *modelMatrix, const float *projectionMatrix, vec4_t eye,
                            vec4_t dst);
void R_TransformClipToWindow(const vec4_t clip, const viewParams_t *view, vec4_t normalized, vec4_t window);
// out = a x b, four floats per row of a and b.
void myGlMultMatrix(const float *a, const float *b, float *out);

// Adds the view's entities by kind.
void R_AddEntitySurfaces(void);
// Moves count dynamic lights into an orientation's space (their transformed points).
void R_TransformDlights(int count, dynLight_t *dl, const viewOrientation_t *ori);

// Entity lighting (tr_light.cpp): once per entity and frame; the grid alone; the export.
void R_SetupEntityLighting(const sceneRefdef_t *refdef, sceneEntity_t *ent);
void R_SetupEntityLightingGrid(sceneEntity_t *ent);
int R_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir);

// The world pass (tr_world.cpp).
worldNode_t *R_PointInLeaf(const vec3_t p);
bool R_inPVS(const vec3_t p1, const vec3_t p2);
void R_MarkLeaves(void);
void R_AddWorldSurfaces(void);
void R_AddBrushModelSurfaces(sceneEntity_t *ent);
// The mask of the view's lights (at most 32) that reach a brush model, stored on its surfaces.
int R_DlightBmodel(const brushModel_t *bmodel);
// True when a light's cube (in the current orientation) misses the box.
bool R_LightCullBounds(const dynLight_t *dl, const vec3_t mins, const vec3_t maxs);

void R_InitFogTable(void);
float R_FogFactor(float s, float t);
// The five waveform tables of tr (R_Init builds them).
void R_InitWaveTables(void);
// The sum of upload width x height of the images used in the current frame.
int R_SumOfUsedImages(void);

// Prints a long text at a level in pieces of at most 1023 characters.
void R_PrintLongString(int level, const char *string);
// The mode number the mode line of the device report shows.
int R_DisplayModeNumber(void);
// The mode line of the device report, "MODE: ..." through the refresh rate, with an
// optional "RENDER: %d x %d, " before it when the render size is not the window's.
void R_PrintModeLine(int level, int renderWidth, int renderHeight);
// The settings report lines both libraries print (gamma, texture mode and bits, picmip,
// the vertex-light hack).
void R_PrintSettings(int level);

// The render command list.
void *R_GetCommandBuffer(int bytes);
void R_IssueRenderCommands(void);
void R_AddDrawSurfCmd(drawSurfEntry_t *drawSurfs, int numDrawSurfs);
void RE_SetColor(const float *rgba);
void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t hShader);
void RE_StretchAspectPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                         qhandle_t hShader, int fromCGame);
void RE_BeginFrame(int stereoFrame);
void RE_EndFrame(int *frontEndMsec, int *backEndMsec);
void RE_TakeVideoFrame(int width, int height, byte *captureBuffer, byte *encodeBuffer, bool motionJpeg);
void RE_ThrottleBackend(void);
void RE_FinishBloom(void);
bool RE_CanMinimize(void);
void RE_VertexLighting(bool allowed);

// ---- Screenshots, level shots and video frames (tr_screenshot.cpp) ----------------------------------

// The screenshot, screenshotTGA, screenshotJPEG and screenshotBMP commands.
void R_ScreenShot_f(void);
// A new zone text (import slot 7) with every occurrence of find, scanned left to right
// without overlapping, replaced.
char *R_ReplaceSubString(const char *text, const char *find, const char *replacement);
// The base name r_screenshotNameFormat gives now (the local time of import slot 45, the
// world's base name, sv_gametype), cut to size.
void R_ScreenShotBaseName(const char *format, char *out, int size);
// The writers at the capture size; true once the file (or the clipboard) has the picture.
bool RB_TakeScreenshot(int x, int y, int width, int height, const char *fileName);
bool RB_TakeScreenshotJPEG(int x, int y, int width, int height, const char *fileName);
bool RB_TakeScreenshotBMP(int x, int y, int width, int height, const char *fileName, bool clipboard);
// The block an RB_ReadPixels answers with (import slot 5): *offset bytes kept free, then the
// pixels at the next 16-byte boundary, room for width x height x 4 bytes; *offset becomes
// the pixels' distance from the block's start. A size past what a block holds is a drop error.
byte *R_ReadPixelsBlock(int width, int height, size_t *offset);
// Reads one video frame and hands it to the client, raw or as motion JPEG.
void RB_TakeVideoFrameCmd(const videoFrameRequest_t *request);
// The back end's present, after the frame was submitted: every waiting capture is written
// (each reported), then the requests are cleared.
void RB_TakeCaptures(void);

// ---- Aspect corrections (tr_arc.cpp) ----------------------------------------------------------------

// What the aspect rules read: the video size, the r_arc_ cvars, the game folder, and
// whether corrections are suspended (a hyperspace view or the teleporter flash).
struct arcSettings_t {
	int width, height;
	int uiMode;            // r_arc_uiMode
	int crosshairs;        // r_arc_crosshairs
	int tidewaveFix;       // r_arc_tidewave_menu_fix
	const char *game;      // fs_game
	bool suspended;
};
// The user-interface correction of a rectangle in mode 1 (into the centred 4:3 area) or
// 2 and above (shrunk about its centre to a 4:3 pixel aspect); mode 0 or suspended
// corrections leave it alone. Returns the mode.
int R_ScaleCorrectionRect(float *x, float *y, float *w, float *h, int mode, const arcSettings_t *s);
// The rectangle RE_StretchAspectPic queues for a picture of the named shader.
void R_AspectPicRect(float *x, float *y, float *w, float *h, const char *shaderName, int fromCGame,
                     const arcSettings_t *s);
// The settings as they stand (glConfig, the cvars, the back end's last view).
void R_CurrentArcSettings(arcSettings_t *s);
// RE_ScaleCorrection: the correction with the current settings; a negative mode means
// r_arc_uiMode's value.
int RE_ScaleCorrection(float *x, float *y, float *w, float *h, int mode);
// The field of view of a client-game scene on a wide or tall window: a view at least 4:3
// wide keeps the vertical angle its horizontal one gives on 4:3, narrower ones keep their
// vertical angle; the horizontal angle then fills the window. Degrees; a window without
// area leaves them alone.
void R_WidescreenFov(float *fovX, float *fovY, int width, int height);
