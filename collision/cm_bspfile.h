// cm_bspfile.h: the map file format, versions 46 and 47, as it lies on disk. Every
// number is a 32-bit little-endian integer or IEEE float; offsets count from the start of
// the file. The collision model reads these records (cm_load.cpp); the renderer reads the
// same file with its own loader, so the layouts here are fixed by the format.
#pragma once

#include <cstdint>

constexpr int BSP_VERSION_OLD = 46;  // 17 lumps
constexpr int BSP_VERSION = 47;      // 18 lumps: adds the advertisements

enum bspLumpNum : int {
	LUMP_ENTITIES = 0,
	LUMP_SHADERS = 1,
	LUMP_PLANES = 2,
	LUMP_NODES = 3,
	LUMP_LEAFS = 4,
	LUMP_LEAFSURFACES = 5,
	LUMP_LEAFBRUSHES = 6,
	LUMP_MODELS = 7,
	LUMP_BRUSHES = 8,
	LUMP_BRUSHSIDES = 9,
	LUMP_DRAWVERTS = 10,
	LUMP_DRAWINDEXES = 11,
	LUMP_FOGS = 12,
	LUMP_SURFACES = 13,
	LUMP_LIGHTMAPS = 14,
	LUMP_LIGHTGRID = 15,
	LUMP_VISIBILITY = 16,
	LUMP_ADVERTISEMENTS = 17,
};
constexpr int HEADER_LUMPS_OLD = 17;
constexpr int HEADER_LUMPS = 18;

struct bspLump_t {
	int32_t fileofs;
	int32_t filelen;
};

struct bspHeader_t {
	char ident[4];  // "TBSP", never compared
	int32_t version;
	bspLump_t lumps[HEADER_LUMPS];
};
static_assert(sizeof(bspHeader_t) == 152, "the loader copies 18 lump entries");

struct bspShader_t {
	char shader[64];
	int32_t surfaceFlags;
	int32_t contentFlags;
};
static_assert(sizeof(bspShader_t) == 72, "bspShader_t layout");

struct bspPlane_t {
	float normal[3];
	float dist;
};
static_assert(sizeof(bspPlane_t) == 16, "bspPlane_t layout");

// children: >= 0 a node number, negative v stands for leaf -1 - v; child 0 is in front.
struct bspNode_t {
	int32_t planeNum;
	int32_t children[2];
	int32_t mins[3];
	int32_t maxs[3];
};
static_assert(sizeof(bspNode_t) == 36, "bspNode_t layout");

struct bspLeaf_t {
	int32_t cluster;  // -1: outside the visible world
	int32_t area;
	int32_t mins[3];
	int32_t maxs[3];
	int32_t firstLeafSurface;
	int32_t numLeafSurfaces;
	int32_t firstLeafBrush;
	int32_t numLeafBrushes;
};
static_assert(sizeof(bspLeaf_t) == 48, "bspLeaf_t layout");

struct bspModel_t {
	float mins[3];
	float maxs[3];
	int32_t firstSurface;
	int32_t numSurfaces;
	int32_t firstBrush;
	int32_t numBrushes;
};
static_assert(sizeof(bspModel_t) == 40, "bspModel_t layout");

// The first six sides are the axial ones in the order -X, +X, -Y, +Y, -Z, +Z.
struct bspBrush_t {
	int32_t firstSide;
	int32_t numSides;
	int32_t shaderNum;
};
static_assert(sizeof(bspBrush_t) == 12, "bspBrush_t layout");

struct bspBrushSide_t {
	int32_t planeNum;
	int32_t shaderNum;
};
static_assert(sizeof(bspBrushSide_t) == 8, "bspBrushSide_t layout");

struct bspDrawVert_t {
	float xyz[3];
	float st[2];
	float lightmap[2];
	float normal[3];
	uint8_t color[4];
};
static_assert(sizeof(bspDrawVert_t) == 44, "bspDrawVert_t layout");

struct bspFog_t {
	char shader[64];
	int32_t brushNum;
	int32_t visibleSide;  // -1: none
};
static_assert(sizeof(bspFog_t) == 72, "bspFog_t layout");

enum bspSurfaceType : int { MST_BAD = 0, MST_PLANAR = 1, MST_PATCH = 2, MST_TRIANGLE_SOUP = 3, MST_FLARE = 4 };

struct bspSurface_t {
	int32_t shaderNum;
	int32_t fogNum;
	int32_t surfaceType;
	int32_t firstVert;
	int32_t numVerts;
	int32_t firstIndex;
	int32_t numIndexes;
	int32_t lightmapNum;
	int32_t lightmapX, lightmapY;
	int32_t lightmapWidth, lightmapHeight;
	float lightmapOrigin[3];
	float lightmapVecs[3][3];
	int32_t patchWidth;
	int32_t patchHeight;
};
static_assert(sizeof(bspSurface_t) == 104, "bspSurface_t layout");

struct bspAdvertisement_t {
	int32_t cellId;
	float normal[3];
	float rect[4][3];
	char model[64];
};
static_assert(sizeof(bspAdvertisement_t) == 128, "bspAdvertisement_t layout");

constexpr int LIGHTMAP_BYTES = 128 * 128 * 3;
constexpr int LIGHTGRID_POINT_BYTES = 8;
constexpr int MAX_MAP_ADVERTISEMENTS = 32;
