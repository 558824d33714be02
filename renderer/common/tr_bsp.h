// tr_bsp.h: the loaded world as the renderer keeps it: the surface kinds the world loader
// makes (planar faces, curved grids, triangle soups, flares), the tree of nodes and leaves,
// fog volumes, brush models and the world record itself. The loader (tr_bsp.cpp) builds
// every record on the low end of the hunk; curved grids are built in zone memory first and
// moved onto the hunk at the end of the load (tr_curve.cpp).
#pragma once

#include "shared/y_math.h"

struct renderShader_t;

// One vertex of grids and triangle soups: the map file's vertex layout.
struct worldVertex_t {
	vec3_t xyz;
	float st[2];
	float lightmap[2];
	vec3_t normal;
	byte color[4];
};
static_assert(sizeof(worldVertex_t) == 44, "the map file's vertex layout");

// SK_FACE: one block holding the header, the points and then the indexes.
struct surfaceFace_t {
	int surfaceKind;       // SK_FACE
	plane_t plane;
	int dlightBits;
	int vboItemIndex;
	float *normals;        // numPoints vectors of 4 floats, or null: the plane normal
	int numPoints;
	int numIndices;
	int ofsIndices;        // bytes from the start of the record to the index array
	float points[1][8];    // x y z s t lightmap-s lightmap-t, colour bytes in the eighth
};
constexpr int MAX_FACE_POINTS = 64;
constexpr int VERTEXSIZE = 8;

inline int *R_FaceIndexes(surfaceFace_t *face) {
	return (int *)((byte *)face + face->ofsIndices);
}

// SK_GRID: a subdivided patch; its vertexes follow in the same block.
constexpr int MAX_GRID_SIZE = 65;
struct surfaceGrid_t {
	int surfaceKind;       // SK_GRID
	int dlightBits;
	vec3_t meshBounds[2];
	vec3_t localOrigin;
	float meshRadius;
	vec3_t lodOrigin;      // the level-of-detail group's sphere
	float lodRadius;
	int lodFixed;          // 2 once the shared-vertex error fix visited it
	int lodStitched;       // 1 once tried as a stitching source; 0 again after an insertion
	int vboItemIndex;
	int vboExpectedVertexes, vboExpectedIndexes;
	int width, height;
	float *widthLodError;  // width entries: 1 / deviation of each column, 0 at the edges
	float *heightLodError; // height entries, the same for rows
	worldVertex_t verts[1];  // width x height, row after row
};

// SK_TRIANGLES: vertexes and indexes follow the header in the same block.
struct surfaceTriangles_t {
	int surfaceKind;       // SK_TRIANGLES
	int dlightBits;
	int vboItemIndex;
	vec3_t bounds[2];
	int numIndexes;
	int *indexes;
	int numVerts;
	worldVertex_t *verts;
};

struct surfaceFlare_t {
	int surfaceKind;       // SK_FLARE
	vec3_t origin;
	vec3_t normal;
	vec3_t color;
};

struct worldSurface_t {
	int viewCount;         // the last view that added it
	renderShader_t *shader;
	int fogIndex;          // map fog number + 1, 0 none
	int visibleViewCount;  // stamped when it passed face culling
	int lightCount;        // stamped when added to a light's list
	int *data;             // the kind record: its first field is a surfaceKind_t
};

// Decision nodes (contents -1) come first, then the leaves (contents 0).
struct worldNode_t {
	int contents;
	int viewCount;
	vec3_t mins, maxs;
	worldNode_t *parent;   // null for the root
	// Decision nodes:
	plane_t *plane;
	worldNode_t *children[2];
	// Leaves:
	int cluster;
	int area;
	worldSurface_t **firstMarkSurface;
	int numMarkSurfaces;
};

struct worldFog_t {
	int originalBrushNumber;
	vec3_t bounds[2];
	unsigned colorInt;     // RGBA bytes
	float color[4];
	float tcScale;         // 0.125 / max(opaque distance, 1)
	float parms[4];        // the fog shader's colour and opaque distance
	int hasSurface;
	float surface[4];      // the visible plane facing into the fog: -normal, -dist
};

struct brushModel_t {
	vec3_t bounds[2];
	worldSurface_t *firstSurface;
	int numSurfaces;
};

// Read verbatim from version 47 maps.
struct advertisement_t {
	int cellId;
	vec3_t normal;
	vec3_t rect[4];
	char model[64];
};
static_assert(sizeof(advertisement_t) == 128, "the map file's advertisement record");
constexpr int MAX_WORLD_ADVERTISEMENTS = 32;

// The map's shader record (72 bytes).
struct worldShader_t {
	char shader[64];
	int surfaceFlags;
	int contentFlags;
};
static_assert(sizeof(worldShader_t) == 72, "the map file's shader record");
constexpr int SURF_NODRAW = 0x80;

struct worldData_t {
	char name[64];
	char baseName[64];
	int dataSize;          // bytes the load took from the hunk
	int numShaders;
	worldShader_t *shaders;  // the map's shader records, verbatim
	brushModel_t *bmodels;
	int numPlanes;
	plane_t *planes;
	int numNodes;          // decision nodes and leaves
	int numDecisionNodes;
	worldNode_t *nodes;
	int numSurfaces;
	worldSurface_t *surfaces;
	int numMarkSurfaces;
	worldSurface_t **markSurfaces;
	int numFogs;           // map fogs + 1: entry 0 is "no fog"
	worldFog_t *fogs;
	vec3_t lightGridOrigin;
	vec3_t lightGridSize;
	vec3_t lightGridInverseSize;
	int lightGridBounds[3];
	byte *lightGridData;   // 8 bytes a point, or null
	int numClusters;
	int clusterBytes;
	const byte *vis;       // clusterBytes a cluster, or null
	byte *novis;           // an all-ones row, at least clusterBytes long
	char *entityString;
	const char *entityParsePoint;
	int numAdvertisements;
	advertisement_t advertisements[MAX_WORLD_ADVERTISEMENTS];
	int advertisementLightmap[MAX_WORLD_ADVERTISEMENTS];
	char advertisementShader[MAX_WORLD_ADVERTISEMENTS][64];
};


extern worldData_t s_worldData;
// The one record of every surface that is not drawn (its kind SK_SKIP).
extern int skipData;
constexpr int MAX_PATCH_VERTS = 1024;  // control points of one patch
// The atlas geometry of the last load (tr_bsp.cpp): image size, tiles per row and column,
// tiles per atlas.
extern int lightmapWidth, lightmapHeight, lightmapCountX, lightmapCountY, lightmapMod;

// ---- The loader (tr_bsp.cpp) -------------------------------------------------------------------

void RE_LoadWorldMap(const char *name);
void RE_SetWorldVisData(const byte *vis);
bool RE_GetEntityToken(char *buffer, int size);
// Lump 14 into lightmap images or atlases (sets the atlas geometry and tr.lightmaps).
void R_Y3_LoadLightmaps(const byte *data, int length);
// One 128 x 128 lightmap of the lump into RGBA: a 128 x 128 picture, or with merge a
// 132 x 132 tile with its border. available: the lump's bytes from in onwards (the alpha
// of a texel is the byte after its colour, 255 where that lies past the lump).
void R_ProcessLightmap(byte *out, const byte *in, int available, bool merge);
// The shader of a surface by its map shader number and lightmap number, with r_singleShader.
renderShader_t *ShaderForShaderNum(int shaderNum, int lightmapNum);
// The atlas tile offsets of a lightmap number, which becomes its atlas number; (0, 0)
// and unchanged without merging or for negative numbers.
void R_LightmapAtlasOffsets(int *lightmapNum, float offset[2]);
// Sorts a face's triangles by the sums of their indexes (last: whole triangles - 1).
void qsort_idx(int *triangles, int last);

// ---- Curved surfaces (tr_curve.cpp) -------------------------------------------------------------

struct bspSurface_t;
struct bspDrawVert_t;
// A patch record into its world surface (the record's ranges and sizes are checked).
void ParseMesh(const bspSurface_t *ds, const bspDrawVert_t *verts, int numVerts, worldSurface_t *surf);
surfaceGrid_t *R_SubdividePatchToGrid(int width, int height, const worldVertex_t *points);
surfaceGrid_t *R_CreateSurfaceGridMesh(int width, int height, worldVertex_t ctrl[MAX_GRID_SIZE][MAX_GRID_SIZE],
                                       float errorTable[2][MAX_GRID_SIZE]);
void R_FreeSurfaceGridMesh(surfaceGrid_t *grid);
surfaceGrid_t *R_GridInsertColumn(surfaceGrid_t *grid, int column, int row, const vec3_t point, float loderror);
surfaceGrid_t *R_GridInsertRow(surfaceGrid_t *grid, int row, int column, const vec3_t point, float loderror);
int R_MergedWidthPoints(const surfaceGrid_t *grid, int offset);
int R_MergedHeightPoints(const surfaceGrid_t *grid, int offset);
// The patch seam steps of the load, in order: stitching (returns the insertions), the
// shared-vertex error fix, and the move onto the hunk.
int R_StitchAllPatches(void);
void R_FixSharedVertexLodError(void);
void R_FixSharedVertexLodError_r(int start, surfaceGrid_t *grid);
void R_MovePatchSurfacesToHunk(void);
