// tr_tess.h: the batch both renderer libraries draw from, and the shading steps they share
// (tr_tess.cpp, built once into the shared back-end library). A batch collects the
// geometry of consecutive surfaces that share a shader, a fog volume and a light state in
// the one global record `tess`; the surface handlers append to it through
// RB_CheckOverflow, and the library's RB_EndSurface draws it with the shader's stage
// iterator, which fills the stage arrays with R_ComputeColors and R_ComputeTexCoords.
#pragma once

#include "renderer/common/tr_local.h"

constexpr int SHADER_MAX_VERTEXES = 1000;
constexpr int SHADER_MAX_INDEXES = 6000;

struct shaderCommands_t {
	alignas(16) uint32_t indexes[SHADER_MAX_INDEXES];
	// Twice the vertex limit: debug normals and shadow volumes append a copy of each vertex.
	alignas(16) vec4_t xyz[SHADER_MAX_VERTEXES * 2];
	alignas(16) vec4_t normal[SHADER_MAX_VERTEXES];
	float texCoords[SHADER_MAX_VERTEXES][2];
	float lightmapCoords[SHADER_MAX_VERTEXES][2];
	byte vertexColors[SHADER_MAX_VERTEXES][4];  // the surfaces' own colours
	int vertexDlightBits[SHADER_MAX_VERTEXES];
	byte colors[SHADER_MAX_VERTEXES * 2][4];    // the current stage's computed colours
	float stageTexCoords[NUM_TEXTURE_BUNDLES][SHADER_MAX_VERTEXES][2];
	float (*texCoordPtr[NUM_TEXTURE_BUNDLES])[2];  // what each texture's coordinates are read from

	int vboIndex;          // drawn from the static world vertex buffer
	int vboStage;
	int allowVBO;

	renderShader_t *shader;  // after its remap
	double shaderTime;       // seconds, for waveforms and animations
	int fogNum;              // 0 none
	int dlightBits;
	int numIndexes;
	int numVertexes;

	dynLight_t *light;       // the light of a per-pixel lighting batch
	int lightPass;
	int dlightUpdate;        // the lighting uniform must be built again
	int depthRange;          // DEPTH_RANGE_ of the draws
	int numPasses;
	renderStage_t **stages;
};
extern shaderCommands_t tess;

// Depth-range types of a batch's draws.
constexpr int DEPTH_RANGE_NORMAL = 0;
constexpr int DEPTH_RANGE_NEAREST = 1;   // in front of everything (depth is reversed)
constexpr int DEPTH_RANGE_FARTHEST = 2;  // behind everything
constexpr int DEPTH_RANGE_WEAPON = 3;
constexpr int DEPTH_RANGE_UNSET = 4;     // forces the next draw to set viewport and scissor

// The surface handlers by surface kind; a kind without one draws nothing. Each appends one
// surface record (its first field is its kind) to tess.
typedef void (*surfaceHandler_t)(void *surface);
extern surfaceHandler_t rb_surfaceTable[SK_NUM_SURFACE_KINDS];
// Bone-model and IQM skinning (tr_surface_anim.cpp).
void RB_MDRSurfaceAnim(void *surface);
void RB_IQMSurfaceAnim(void *surface);

// Makes room for that many more vertexes and indexes: the batch is drawn and a new one of
// the same shader and fog opened when they would not fit below the limits. A request of
// 1000 or more vertexes or 6000 or more indexes is a drop error.
void RB_CheckOverflow(int verts, int indexes);

// Appends a stretched picture's quad (two triangles, the picture's colour, depth 0) to the
// batch, which holds the picture's shader.
void RB_AddPictureQuad(const stretchPicCommand_t *cmd);

// The scratch image of a cinematic client (below MAX_CINEMATIC_SCRATCH) for a frame of
// columns x rows, made from the frame when it does not exist yet (*created then true). A bad
// client or a frame larger than the maximum texture size is a drop error.
renderImage_t *R_CinematicScratchImage(int columns, int rows, byte *pixels, int client, bool *created);

struct surfaceGrid_t;
// The vertexes and indexes a grid adds at full detail (r_lodCurveError, no distance),
// counted from the batch's present counts as its handler would split it; the batch's counts
// are then set to 0. For the static world buffer's build.
void RB_SurfaceGridEstimate(const surfaceGrid_t *grid, int *numVertexes, int *numIndexes);
// One textured strip from start to end, spanWidth either side of up (rail cores, lightning).
void DoRailCore(const vec3_t start, const vec3_t end, const vec3_t up, float len, float spanWidth);

// ---- What the library supplies to the surface handlers --------------------------------------

// Entity shapes drawn at once, outside the stage iterator, with the library's fixed
// pipelines: the beam's triangle strip and the axis marker's three lines.
enum fixedShape_t { FIXED_SHAPE_BEAM, FIXED_SHAPE_AXIS };
// Draws the batch's tess.numVertexes positions with their tess.colors, not indexed, with the
// white image, at the normal depth range.
void RB_DrawFixedShape(fixedShape_t shape);
// Hands a world flare to the library's flare pool for this frame (fog number of the batch).
void RB_AddFlare(void *surface, int fogNum, const vec3_t point, const vec3_t color, const vec3_t normal);
// Appends the batch's geometry to the static world buffer's build of that item (only while
// a map loads; a grid larger than one batch is pushed in several parts).
void VBO_PushData(int itemIndex, shaderCommands_t *input);

// The batch's triangles (in order) whose three vertexes share no bit of their clip words,
// into kept (room for SHADER_MAX_INDEXES); returns their index count. Triangles with an
// index past the vertexes are left out.
int RB_KeepUnclippedTriangles(const byte *clipBits, uint32_t *kept);
// One vertex-projected light over the batch: its texture coordinates into
// tess.stageTexCoords[0] (tess.texCoordPtr[0] pointing there), its colour by each vertex's
// distance into tess.colors, and the batch's triangles not wholly outside the light's box
// (nor, without r_dlightBacks, wholly facing away) into hitIndexes (room for
// SHADER_MAX_INDEXES); returns their index count (0 for a light without a radius).
int RB_ProjectDlight(const dynLight_t *dl, uint32_t *hitIndexes);
// ---- The walk of a view's surfaces, shared by the libraries' own walks ------------------

// A bundle's image for the batch's shader time (an animation's frame by whole steps of its
// speed, the first one for a negative time).
renderImage_t *R_BundleImage(const stageTexture_t *bundle);
// Appends one surface through its kind's handler (nothing for a null or unknown kind).
void RB_AddSurface(surfaceKind_t *surface);
// Whether a key opens a new batch after oldSort: any field but the entity's differs, or
// the shader does not let entities share a draw (always for the first key).
bool RB_SortStartsBatch(bool first, unsigned sort, unsigned oldSort, const renderShader_t *shader);
// The entity of a key becomes the one drawn: backEnd's draw entity, scene time (the view's
// less the entity's shader time), orientation and the batch's shader time. Returns its scene
// record, null for the world or a number the scene does not have (drawn as the world).
sceneEntity_t *RB_SetDrawEntity(int entityNum, double viewFloatTime);

// Draws one light's lit surfaces (tess.light set, the light pass on): batches as the view's
// walk makes them, keys with an entity that drawn refuses left out (null: none), and at each
// entity change enterEntity(entityNum) (the library's RB_SetDrawEntity with its matrix and
// depth range) followed by the light's transform into the entity's space.
void RB_RenderLitSurfList(dynLight_t *dl, bool (*drawn)(int entityNum), void (*enterEntity)(int entityNum));

// The current stage's colours of every vertex into tess.colors.
void R_ComputeColors(const renderStage_t *pStage);
// Texture t's coordinates into tess.stageTexCoords[t] (or none to compute), and
// tess.texCoordPtr[t] at the array the draw reads. An unknown modifier is a drop error.
void R_ComputeTexCoords(int t, const stageTexture_t *bundle);

// The fog terms of the batch's fog volume for the uniform block.
struct fogProgramParms_t {
	float eyeT;
	int eyeOutside;
	vec4_t fogDistanceVector;
	vec4_t fogDepthVector;
	const float *fogColor;  // 4 floats
};
const fogProgramParms_t *RB_CalcFogProgramParms(void);
// Applies the batch shader's vertex deformations to tess's positions and normals.
void RB_DeformTessGeometry(void);
