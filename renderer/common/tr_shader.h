// tr_shader.h: the shader records and the entries of the shader code: the script text
// (tr_shader_load.cpp: every ".shader" and ".shaderx" file of "scripts" read, repaired,
// checked, compressed and indexed once per registration), the parser of one shader's text
// (tr_shader_parse.cpp), FinishShader (tr_shader_finish.cpp: stage clean-up, sort, the
// multitexture merge, the pipeline choice through the seam, the permanent copy and its
// sorted insertion) and the registry (tr_shader.cpp). Included by tr_local.h after its limits.
#pragma once

#include "renderer/common/tr_image.h"
#include "renderer/common/tr_types.h"
#include "shared/y_math.h"

struct renderShader_t;

constexpr int MAX_SHADERS = 16384;
constexpr int MAX_SHADER_STAGES = 8;
constexpr int NUM_TEXTURE_BUNDLES = 3;
constexpr int MAX_IMAGE_ANIMATIONS = 8;       // frames of an animMap in a ".shader" script
constexpr int MAX_IMAGE_ANIMATIONS_EXT = 24;  // and in a ".shaderx" script
constexpr int TR_MAX_TEXMODS = 4;
constexpr int MAX_SHADER_DEFORMS = 3;
constexpr int MAX_SHADER_FILES = 16384;       // script files of each kind that are read
constexpr int SHADER_HASH_SIZE = 1024;        // the registry's name hash
constexpr int SHADER_TEXT_HASH_SIZE = 2048;   // the script text's name index
constexpr int MAX_CONDITION_OPERAND = 256;    // a condition operand's buffer, terminator included

// Sort classes: ascending keys draw in this order.
constexpr float SS_BAD = 0.0f;
constexpr float SS_PORTAL = 1.0f;       // a window into another view: walked first
constexpr float SS_ENVIRONMENT = 2.0f;  // the sky
constexpr float SS_OPAQUE = 3.0f;
constexpr float SS_DECAL = 4.0f;
constexpr float SS_SEE_THROUGH = 5.0f;
constexpr float SS_BANNER = 6.0f;
constexpr float SS_FOG = 7.0f;          // shaders without stages
constexpr float SS_UNDERWATER = 8.0f;
constexpr float SS_BLEND0 = 9.0f;
constexpr float SS_BLEND1 = 10.0f;
constexpr float SS_STENCIL_SHADOW = 14.0f;
constexpr float SS_NEAREST = 16.0f;
constexpr float SS_OPAQUE_BLENDED = 3.01f;  // an alpha-blended stage that writes depth

// State bits of a stage: the blend factors, depth and alpha test.
constexpr unsigned GLS_SRCBLEND_ZERO = 0x1;
constexpr unsigned GLS_SRCBLEND_ONE = 0x2;
constexpr unsigned GLS_SRCBLEND_DST_COLOR = 0x3;
constexpr unsigned GLS_SRCBLEND_ONE_MINUS_DST_COLOR = 0x4;
constexpr unsigned GLS_SRCBLEND_SRC_ALPHA = 0x5;
constexpr unsigned GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA = 0x6;
constexpr unsigned GLS_SRCBLEND_DST_ALPHA = 0x7;
constexpr unsigned GLS_SRCBLEND_ONE_MINUS_DST_ALPHA = 0x8;
constexpr unsigned GLS_SRCBLEND_ALPHA_SATURATE = 0x9;
constexpr unsigned GLS_SRCBLEND_BITS = 0xF;
constexpr unsigned GLS_DSTBLEND_ZERO = 0x10;
constexpr unsigned GLS_DSTBLEND_ONE = 0x20;
constexpr unsigned GLS_DSTBLEND_SRC_COLOR = 0x30;
constexpr unsigned GLS_DSTBLEND_ONE_MINUS_SRC_COLOR = 0x40;
constexpr unsigned GLS_DSTBLEND_SRC_ALPHA = 0x50;
constexpr unsigned GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA = 0x60;
constexpr unsigned GLS_DSTBLEND_DST_ALPHA = 0x70;
constexpr unsigned GLS_DSTBLEND_ONE_MINUS_DST_ALPHA = 0x80;
constexpr unsigned GLS_DSTBLEND_BITS = 0xF0;
constexpr unsigned GLS_BLEND_BITS = GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS;
constexpr unsigned GLS_DEPTHMASK_TRUE = 0x100;
constexpr unsigned GLS_DEPTHTEST_DISABLE = 0x400;
constexpr unsigned GLS_DEPTHFUNC_EQUAL = 0x800;
constexpr unsigned GLS_ATEST_GT_0 = 0x1000;
constexpr unsigned GLS_ATEST_LT_80 = 0x2000;
constexpr unsigned GLS_ATEST_GE_80 = 0x3000;
constexpr unsigned GLS_ATEST_BITS = 0x3000;

// Colour generators (rgbGen).
enum colorGen_t : int {
	CGEN_BAD = 0,  // not given
	CGEN_IDENTITY_LIGHTING = 1,
	CGEN_IDENTITY = 2,
	CGEN_ENTITY = 3,
	CGEN_ONE_MINUS_ENTITY = 4,
	CGEN_EXACT_VERTEX = 5,
	CGEN_VERTEX = 6,
	CGEN_ONE_MINUS_VERTEX = 7,
	CGEN_WAVEFORM = 8,
	CGEN_LIGHTING_DIFFUSE = 9,
	CGEN_CONST = 11,
};

// Alpha generators (alphaGen).
enum alphaGen_t : int {
	AGEN_IDENTITY = 0,  // also: not given
	AGEN_SKIP = 1,      // left as the colour generator made it
	AGEN_ENTITY = 2,
	AGEN_ONE_MINUS_ENTITY = 3,
	AGEN_VERTEX = 4,
	AGEN_ONE_MINUS_VERTEX = 5,
	AGEN_LIGHTING_SPECULAR = 6,
	AGEN_WAVEFORM = 7,
	AGEN_PORTAL = 8,
	AGEN_CONST = 9,
};

// Texture-coordinate generators (tcGen).
enum texCoordGen_t : int {
	TCGEN_BAD = 0,  // computed on the device (set only by FinishShader)
	TCGEN_LIGHTMAP = 2,
	TCGEN_TEXTURE = 3,
	TCGEN_ENVIRONMENT_MAPPED = 4,
	TCGEN_ENVIRONMENT_MAPPED_FP = 5,  // environment, firstPerson
	TCGEN_VECTOR = 7,
};

enum genFunc_t : int {
	GF_NONE = 0,
	GF_SIN = 1,
	GF_SQUARE = 2,
	GF_TRIANGLE = 3,
	GF_SAWTOOTH = 4,
	GF_INVERSE_SAWTOOTH = 5,
	GF_NOISE = 6,
};

enum texModType_t : int {
	TMOD_NONE = 0,
	TMOD_TRANSFORM = 1,
	TMOD_TURBULENT = 2,
	TMOD_SCROLL = 3,
	TMOD_SCALE = 4,
	TMOD_STRETCH = 5,
	TMOD_ROTATE = 6,
	TMOD_ENTITY_TRANSLATE = 7,
};

enum deform_type_t : int {
	DEFORM_NONE = 0,
	DEFORM_WAVE = 1,
	DEFORM_NORMALS = 2,
	DEFORM_BULGE = 3,
	DEFORM_MOVE = 4,
	DEFORM_PROJECTION_SHADOW = 5,
	DEFORM_AUTOSPRITE = 6,
	DEFORM_AUTOSPRITE2 = 7,
	DEFORM_TEXT0 = 8,  // to DEFORM_TEXT0 + 7
};

// How a stage's second and third textures combine with the first (collapseMode).
constexpr int COLLAPSE_NONE = 0;
constexpr int COLLAPSE_MODULATE = 6;
constexpr int COLLAPSE_ADD = 7;
constexpr int COLLAPSE_ADD_COLORED = 8;  // add, weighted by a colour other than identity

// How fog modulates a stage's colours (fogColorMode).
constexpr int FOGCOLOR_NONE = 0;
constexpr int FOGCOLOR_RGB = 1;
constexpr int FOGCOLOR_RGBA = 2;
constexpr int FOGCOLOR_ALPHA = 3;

// Per-stage work of the back end (vertexInputs); the shader's own field also has bit 0x1
// (positions) and 0x60 (normals and the eye position for coordinates made on the device).
constexpr unsigned VINPUT_POSITION = 0x1;
constexpr unsigned VINPUT_COLOR = 0x2;
constexpr unsigned VINPUT_TEXCOORD0 = 0x4;  // << t for texture t
constexpr unsigned VINPUT_NORMAL = 0x20;
constexpr unsigned VINPUT_EYE = 0x40;
constexpr unsigned VINPUT_NORMAL_EYE = VINPUT_NORMAL | VINPUT_EYE;
constexpr unsigned VINPUT_ENVIRO_ON_DEVICE = 0x80;

// Pipeline shader types a stage asks for.
constexpr int PIPE_SINGLE_TEXTURE = 0;
constexpr int PIPE_SINGLE_TEXTURE_DF = 1;      // the second pass of a depthFragment stage
constexpr int PIPE_SINGLE_TEXTURE_ENVIRO = 2;  // environment coordinates made on the device
constexpr int PIPE_DOUBLE_TEXTURE_MUL = 5;     // 6, 7: add, add coloured
constexpr int PIPE_TRIPLE_TEXTURE_MUL = 8;     // 9, 10: add, add coloured

struct waveform_t {
	float base;
	float amplitude;
	float phase;
	float frequency;
	int func;  // genFunc_t
};

struct texMod_t {
	int type;  // texModType_t
	waveform_t wave;  // turb and stretch
	float matrix[2][2];  // transform
	float translate[2];
	float scale[2];
	float scroll[2];
	float rotateSpeed;
};

struct deform_t {
	int type;  // deform_type_t
	vec3_t moveVector;
	waveform_t wave;
	float spread;  // 1 / div of the wave deform
	float bulgeWidth;
	float bulgeHeight;
	float bulgeSpeed;
};

// One texture of a stage: an image or the frames of an animation, and how its coordinates
// are made.
struct stageTexture_t {
	renderImage_t *images[MAX_IMAGE_ANIMATIONS_EXT];
	int numImages;
	double animSpeed;  // frames per second
	int tcGen;         // texCoordGen_t
	vec3_t tcGenVectors[2];
	int numTexMods;
	texMod_t *texMods;  // TR_MAX_TEXMODS of them
	int videoHandle;
	int isLightmap;
	int isVideoMap;
	int isScreenMap;
};

struct renderStage_t {
	int active;
	stageTexture_t bundle[NUM_TEXTURE_BUNDLES];  // 1 and 2 only after a merge
	waveform_t rgbWave;
	int rgbGen;    // colorGen_t
	waveform_t alphaWave;
	int alphaGen;  // alphaGen_t
	byte constantColor[4];
	unsigned stateBits;
	int collapseMode;   // how texture 1 combines with texture 0
	int collapseMode3;  // how texture 2 combines
	int fogColorMode;
	int isDetail;
	int depthFragment;
	unsigned vertexInputs;  // VINPUT_ bits of this stage
	int pipeline[2];        // the library's pipeline indexes: plain, fog inside the pass
	int mirrorPipeline[2];  // the same for mirrored views
	int depthFragmentPipeline;
	int mirrorDepthFragmentPipeline;
	// Byte offsets of this stage's colours and texture-coordinate sets in the static world
	// vertex buffer's block of the shader (a set the stage does not use is never read).
	int vboColorOffset;
	int vboTexOffset[NUM_TEXTURE_BUNDLES];
	// The OpenGL library's program slots of the stage drawn from that buffer (0: none):
	// vertex without fog, with fog and the eye inside (outside is the next slot); fragment
	// without fog, with fog.
	unsigned short vboVertexProgram[2];
	unsigned short vboFragmentProgram[2];
};

struct renderShader_t {
	char name[MAX_YPATH];
	int requestedLightmap;  // the lightmap index it was asked with (the lookup key)
	int lightmapIndex;      // in use: 0+ a world lightmap, -1 none, -2 white, -3 vertex, -4 2D
	int index;              // the handle: its place in tr.shaders
	int sortedPosition;     // its place in tr.sortedShaders: bits 18-31 of the sort keys
	float sort;             // SS_; 0 not yet set
	int defaulted;          // no script body or image could make it
	int scriptDefined;      // made from a script body with stages, sky or fog
	int surfaceFlags;
	int contentFlags;
	int entityMergable;
	int isSky;
	float cloudHeight;
	renderImage_t *outerBox[6];  // rt, bk, lf, ft, up, dn
	renderImage_t *innerBox[6];
	vec3_t fogColor;
	float fogOpaqueDepth;
	float portalRange;
	int collapsed;  // stages were merged into multitexture stages
	int cull;       // 0 back faces, 1 front faces, 2 none
	int polygonOffset;
	int mipFlags;   // 1 no mipmaps, 2 no picmip, 8 no vertex-light collapse
	int fogPass;    // 0 none, 1 depth-equal, 2 less-or-equal
	int needsNormals;
	int needsLightmapCoords;
	int numDeforms;
	deform_t deforms[MAX_SHADER_DEFORMS];
	int numPasses;
	renderStage_t *stages[MAX_SHADER_STAGES];
	int dlightStage;  // the stage the per-pixel dynamic-light pass samples, or -1
	int fogInPass;    // fog is applied in the single stage's own pass
	unsigned vertexInputs;
	// The static world vertex buffer (its build sets them; -1 offsets until laid out).
	int vboStatic;          // qualified: drawn from the buffer
	int vboStageBytes;      // per vertex: 4 for each stage's colour, 8 for each set it uses
	int vboIndexOffset;     // of the shader's block: its indexes, positions, normals
	int vboPositionOffset;
	int vboNormalOffset;
	int vboTotalIndexes;    // of all its surfaces, counted before anything is written
	int vboTotalVertexes;
	int vboPushedVertexes;  // written so far
	int vboPushedIndexes;
	int hasScreenMap;  // some stage samples the screen map
	float lightmapOffset[2];
	void (*stageIterator)(void);
	double clampTime;   // shader time never passes this when non-zero
	double timeOffset;  // seconds behind the scene time (set by a remap)
	renderShader_t *remap;  // drawn in its place, or null
	renderShader_t *next;   // the next shader of its hash bucket
};

// ---- The script text (tr_shader_load.cpp) ---------------------------------------------------

// Reads, repairs, checks, compresses and indexes every script of "scripts" (at most 16384
// of each kind), ".shaderx" text after ".shader" text. A file that cannot be read is the
// drop error "Couldn't load %s"; the text lives on the hunk until the next registration.
void ScanAndLoadShaderFiles(void);
// Reads, repairs, checks and compresses count files of "scripts" into buffers (one per
// file, null for a rejected one; freed through import slot 29) and returns the sum of
// their compressed lengths.
int loadShaderBuffers(char **names, int count, char **buffers);
// The script text of a shader by its name without extension: the text just after its name,
// or null; *extended tells whether it comes from a ".shaderx" file. The definition found
// is the first ".shaderx" one, else the first listed ".shader" file's, the last one within
// a file.
const char *FindShaderInShaderText(const char *name, bool *extended);
// Forgets the text (the hunk that held it is cleared at shutdown).
void R_ClearShaderText(void);

// ---- The parser (tr_shader_parse.cpp) ---------------------------------------------------------

// The working records InitShader resets and FinishShader finishes.
extern renderShader_t shader;
extern renderStage_t stages[MAX_SHADER_STAGES];
extern texMod_t texMods[MAX_SHADER_STAGES][TR_MAX_TEXMODS];

// Parses a shader body, from just after its name, into the working records (the script is
// extended: conditions, screenMap, depthFragment, 24 animation frames); false when the
// shader must be defaulted. A fifth tcMod of a stage is the drop error of the script's.
bool ParseShader(const char **text, bool extended);

// ---- Finishing (tr_shader_finish.cpp) ----------------------------------------------------------

// Finishes the working records into a permanent, registered shader and returns it (the
// default shader when the registry is full).
renderShader_t *FinishShader(void);
// The multitexture merge rule of the Vulkan library (and of the libraries that draw like it):
// stage b merged into stage a as its second texture (or its third, when it has a second)
// by the collapse table, with r_ext_multitexture on; stagesLeft counts a and the stages
// after it, which move down one place. 1 when merged.
int R_CollapseStagePair(renderStage_t *a, renderStage_t *b, int stagesLeft);

// ---- The registry (tr_shader.cpp) ---------------------------------------------------------------

void R_InitShaders(void);
// Clears the working records for a new shader of that name and lightmap index.
void InitShader(const char *name, int lightmapIndex);
// The stages that draw an image by the working shader's lightmap index.
void R_CreateDefaultShading(renderImage_t *image);
// The shader for a name and lightmap index (the default shader for an empty name): the
// registered one, else built from its script text, else the default shading of the image
// file of that name, else a defaulted shader. Never null.
renderShader_t *R_FindShader(const char *name, int lightmapIndex, bool mipRawImage);
renderShader_t *R_FindShaderByName(const char *name);
renderShader_t *R_GetShaderByHandle(qhandle_t hShader);
// Handles: 0 for a defaulted shader or a refused name.
qhandle_t RE_RegisterShaderLightMap(const char *name, int lightmapIndex);
qhandle_t RE_RegisterShader(const char *name);
qhandle_t RE_RegisterShaderNoMip(const char *name);
qhandle_t RE_RegisterShaderFromImage(const char *name, int lightmapIndex, renderImage_t *image);
void RE_RemapShader(const char *oldShader, const char *newShader, const char *timeOffset);
// Links a permanent shader into the name hash (FinishShader's last step).
void R_HashShader(renderShader_t *sh);
// listShaders and listDefShaders.
void R_ShaderList_f(void);
void R_DefShaderList_f(void);
