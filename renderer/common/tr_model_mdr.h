// tr_model_mdr.h: bone models as the renderer keeps them: the file's layout ("RDM5",
// version 2), rebuilt compactly in one hunk block with every frame plain. The loader and
// the entity pass are tr_model_mdr.cpp; the back end's skinning reads the same records.
#pragma once

#include "renderer/common/tr_local.h"

constexpr int MDR_IDENT = ('5' << 24) + ('M' << 16) + ('D' << 8) + 'R';  // "RDM5"
constexpr int MDR_VERSION = 2;
constexpr int MDR_MAX_BONES = 128;  // the skinning buffer's size
constexpr int MDR_MAX_VERTS = 999;
constexpr int MDR_MAX_TRIANGLES = 1999;

struct mdrWeight_t {
	int boneIndex;
	float boneWeight;
	float offset[3];
};
// Followed by numWeights weights.
struct mdrVertex_t {
	vec3_t normal;
	float texCoords[2];
	int numWeights;
};
struct mdrTriangle_t {
	int indexes[3];
};
// Offsets are from the surface's own start.
struct mdrSurface_t {
	int ident;  // SK_MDR once loaded
	char name[MAX_YPATH];
	char shader[MAX_YPATH];
	int shaderIndex;
	int ofsHeader;  // back to the model header: negative
	int numVerts;
	int ofsVerts;
	int numTriangles;
	int ofsTriangles;
	int numBoneReferences;
	int ofsBoneReferences;
	int ofsEnd;
};
struct mdrBone_t {
	float matrix[3][4];
};
// Followed by numBones bones: the triangle models' frame record (bounds, origin, radius,
// name), so that both cull through the same code.
using mdrFrame_t = md3Frame_t;
// A compressed frame in the file: no name, twelve 16-bit values per bone.
struct mdrCompFrame_t {
	vec3_t bounds[2];
	vec3_t localOrigin;
	float radius;
};
constexpr int MDR_COMP_BONE_SIZE = 24;
// Offsets from the level's start.
struct mdrLOD_t {
	int numSurfaces;
	int ofsSurfaces;
	int ofsEnd;
};
struct mdrTag_t {
	int boneIndex;
	char name[32];
};
struct mdrHeader_t {
	int ident;
	int version;
	char name[MAX_YPATH];
	int numFrames;
	int numBones;
	int ofsFrames;  // in a file: negative for compressed frames at its absolute value
	int numLODs;
	int ofsLODs;
	int numTags;
	int ofsTags;
	int ofsEnd;
};
static_assert(sizeof(mdrWeight_t) == 20 && sizeof(mdrVertex_t) == 24 && sizeof(mdrSurface_t) == 168);
static_assert(sizeof(mdrBone_t) == 48 && sizeof(mdrFrame_t) == 56 && sizeof(mdrCompFrame_t) == 40);
static_assert(sizeof(mdrLOD_t) == 12 && sizeof(mdrTag_t) == 36 && sizeof(mdrHeader_t) == 104);

inline int MDR_FrameSize(int numBones) {
	return (int)sizeof(mdrFrame_t) + numBones * (int)sizeof(mdrBone_t);
}
inline const mdrFrame_t *MDR_Frame(const mdrHeader_t *h, int frame) {
	return (const mdrFrame_t *)((const byte *)h + h->ofsFrames + frame * MDR_FrameSize(h->numBones));
}
inline const mdrBone_t *MDR_Bones(const mdrFrame_t *frame) {
	return (const mdrBone_t *)(frame + 1);
}

// One compressed bone (twelve unsigned 16-bit values) as a matrix: translations
// (v - 32768) / 64, rotation entries (v - 32768) / 32766.
void MC_UnCompress(float mat[3][4], const byte *comp);
qhandle_t R_RegisterMDR(const char *name, renderModel_t *mod);
void R_MDRAddAnimSurfaces(sceneEntity_t *ent);
int R_MDRComputeFogNum(const mdrHeader_t *header, const sceneEntity_t *ent);
// The tag's orientation in a frame (cut to the model's frames), or null when no tag has
// that name.
md3Tag_t *R_GetAnimTag(const mdrHeader_t *header, int frame, const char *tagName, md3Tag_t *out);
