// tr_model_iqm.h: IQM models (version 2) as the renderer keeps them: one hunk block with
// the record below followed by its arrays. The loader and the entity pass are
// tr_model_iqm.cpp; the pose and joint matrices are shared with the back end's skinning.
#pragma once

#include "renderer/common/tr_local.h"

// The format's 16 bytes that open every file (tools/make_model.py reads this line).
#define IQM_MAGIC "INTERQUAKEMODEL"
constexpr int IQM_VERSION = 2;
constexpr int IQM_MAX_JOINTS = 128;
constexpr int IQM_MAX_FILE_SIZE = 16777216;
constexpr int IQM_MAX_VERTS = 999;
constexpr int IQM_MAX_TRIANGLES = 1999;

// Vertex array types and formats.
enum : int {
	IQM_POSITION = 0, IQM_TEXCOORD = 1, IQM_NORMAL = 2, IQM_TANGENT = 3, IQM_BLENDINDEXES = 4,
	IQM_BLENDWEIGHTS = 5, IQM_COLOR = 6,
};
enum : int { IQM_BYTE = 0, IQM_UBYTE = 1, IQM_INT = 4, IQM_UINT = 5, IQM_FLOAT = 7 };

struct iqmHeader_t {
	char magic[16];
	unsigned version, filesize, flags;
	unsigned num_text, ofs_text;
	unsigned num_meshes, ofs_meshes;
	unsigned num_vertexarrays, num_vertexes, ofs_vertexarrays;
	unsigned num_triangles, ofs_triangles, ofs_adjacency;
	unsigned num_joints, ofs_joints;
	unsigned num_poses, ofs_poses;
	unsigned num_anims, ofs_anims;
	unsigned num_frames, num_framechannels, ofs_frames, ofs_bounds;
	unsigned num_comment, ofs_comment;
	unsigned num_extensions, ofs_extensions;
};
struct iqmMesh_t {
	unsigned name, material, first_vertex, num_vertexes, first_triangle, num_triangles;
};
struct iqmVertexArray_t {
	unsigned type, flags, format, size, offset;
};
struct iqmJoint_t {
	unsigned name;
	int parent;
	float translate[3], rotate[4], scale[3];
};
struct iqmPoseRecord_t {
	int parent;
	unsigned mask;
	float channeloffset[10];
	float channelscale[10];
};
static_assert(sizeof(iqmHeader_t) == 124 && sizeof(iqmMesh_t) == 24 && sizeof(iqmVertexArray_t) == 20);
static_assert(sizeof(iqmJoint_t) == 48 && sizeof(iqmPoseRecord_t) == 88);

struct iqmPose_t {
	vec3_t translate;
	float rotate[4];  // a unit quaternion x, y, z, w
	vec3_t scale;
};

struct iqmModelData_t;
struct iqmSurface_t {
	int surfaceKind;  // SK_IQM
	char name[MAX_YPATH];
	renderShader_t *shader;
	iqmModelData_t *model;
	int firstVertex, numVertexes;
	int firstTriangle, numTriangles;
	int firstBlend, numBlends;
};

struct iqmModelData_t {
	int numVertexes;
	int numTriangles;
	int numFrames;
	int numSurfaces;
	int numJoints;
	int numPoses;
	iqmSurface_t *surfaces;
	int *triangles;
	float *positions;
	float *texCoords;
	float *normals;
	float *tangents;
	byte *colors;
	int *vertexBlend;
	byte *blendIndexes;
	void *blendWeights;  // floats or bytes, as blendWeightsFormat says
	int blendWeightsFormat;
	char *jointNames;
	int *jointParents;
	float *bindPose;
	float *inverseBindPose;
	iqmPose_t *poses;
	float *frameBounds;
};

qhandle_t R_RegisterIQM(const char *name, renderModel_t *mod);
bool R_LoadIQM(renderModel_t *mod, const void *buffer, int fileSize, const char *name);
void R_AddIQMSurfaces(sceneEntity_t *ent);
int R_ComputeIQMFogNum(const iqmModelData_t *data, const sceneEntity_t *ent);
int R_IQMLerpTag(orientation_t *tag, const iqmModelData_t *data, int startFrame, int endFrame, float frac,
                 const char *tagName);

void QuatNormalize2(const float in[4], float out[4]);
void JointToMatrix(const float rot[4], const float scale[3], const float trans[3], float mat[12]);
void Matrix34Multiply(const float *a, const float *b, float *out);
// The joints' matrices (12 floats each) of a frame blended towards the old frame by the
// back-lerp, relative to the bind pose.
void ComputePoseMats(const iqmModelData_t *data, int frame, int oldframe, float backlerp, float *mats);
