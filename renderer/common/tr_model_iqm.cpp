// tr_model_iqm.cpp: IQM models. The loader checks every count and offset of the file
// against its size (and the text block, the frame data, blend indexes, the meshes'
// triangles and the joints' order against what reads them) before it builds one compact
// record in the hunk: meshes as surfaces, the vertex arrays, blend records shared by a
// mesh's equal vertexes, joints with their bind and inverse-bind matrices, and every pose
// decoded. Per frame the entity pass culls by the frames' boxes and adds one draw surface
// per mesh; the pose matrices are shared with the back end's skinning and the tags.

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "renderer/common/tr_model_iqm.h"

// ---- Matrices -------------------------------------------------------------------------------------

void QuatNormalize2(const float in[4], float out[4]) {
	const float len2 = in[0] * in[0] + in[1] * in[1] + in[2] * in[2] + in[3] * in[3];
	// A zero quaternion has no direction and would divide by zero. The value set here means no
	// rotation: in JointToMatrix w enters only in products with x, y or z, which are 0.
	if (len2 == 0.0f) {
		out[0] = out[1] = out[2] = 0.0f;
		out[3] = -1.0f;
		return;
	}
	const float s = 1.0f / sqrtf(len2);
	for (int i = 0; i < 4; i++)
		out[i] = in[i] * s;
}

// Row-major 3x4: elements 3, 7 and 11 are the translation, the others the rotation with each row
// multiplied by its scale. The quaternion must have length 1. For (0, 0, 0.7071, 0.7071), a
// quarter turn about z, zz and wz are both 1, and the rows become (0, -1, 0), (1, 0, 0) and (0, 0,
// 1).
void JointToMatrix(const float rot[4], const float scale[3], const float trans[3], float mat[12]) {
	const float x = rot[0], y = rot[1], z = rot[2], w = rot[3];
	const float xx = 2 * x * x, yy = 2 * y * y, zz = 2 * z * z;
	const float xy = 2 * x * y, xz = 2 * x * z, yz = 2 * y * z;
	const float wx = 2 * w * x, wy = 2 * w * y, wz = 2 * w * z;
	mat[0] = scale[0] * (1 - (yy + zz));
	mat[1] = scale[0] * (xy - wz);
	mat[2] = scale[0] * (xz + wy);
	mat[3] = trans[0];
	mat[4] = scale[1] * (xy + wz);
	mat[5] = scale[1] * (1 - (xx + zz));
	mat[6] = scale[1] * (yz - wx);
	mat[7] = trans[1];
	mat[8] = scale[2] * (xz - wy);
	mat[9] = scale[2] * (yz + wx);
	mat[10] = scale[2] * (1 - (xx + yy));
	mat[11] = trans[2];
}

// Gives a times b, both taken as 4x4 with a last row of 0 0 0 1, so b acts first. The product is
// gathered in r, so out may be the same memory as a or b; ComputePoseMats depends on that with its
// t.
void Matrix34Multiply(const float *a, const float *b, float *out) {
	float r[12];
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 4; j++)
			r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j];
		// The implied 1 below b's translation brings in a's translation.
		r[i * 4 + 3] += a[i * 4 + 3];
	}
	memcpy(out, r, sizeof(r));
}

// The inverse of a joint matrix: rows are its columns each divided by their squared
// length, the translation the negated product of those rows with its translation.
static void InverseJointMatrix(const float *m, float *inv) {
	for (int j = 0; j < 3; j++) {
		// For a rotation scaled by 2 on all axes the squared length is 4, so a row is its column
		// times 0.25: half a unit long, which undoes the scale.
		const float len2 = m[j] * m[j] + m[4 + j] * m[4 + j] + m[8 + j] * m[8 + j];
		// A column of length zero gives a zero row instead of a division by zero.
		const float s = len2 != 0.0f ? 1.0f / len2 : 0.0f;
		inv[j * 4] = m[j] * s;
		inv[j * 4 + 1] = m[4 + j] * s;
		inv[j * 4 + 2] = m[8 + j] * s;
		inv[j * 4 + 3] = -(inv[j * 4] * m[3] + inv[j * 4 + 1] * m[7] + inv[j * 4 + 2] * m[11]);
	}
}

// Fills mats with one 3x4 matrix per joint that moves a vertex from the bind pose to the blended
// pose; it needs room for numJoints * 12 floats. The weight of oldframe is backlerp: 0 gives frame
// alone, 1 gives oldframe alone. Both frames must be in range and the model must have poses, as
// poses are read by joint number.
void ComputePoseMats(const iqmModelData_t *data, int frame, int oldframe, float backlerp, float *mats) {
	const iqmPose_t *now = data->poses + frame * data->numPoses;
	const iqmPose_t *old = data->poses + oldframe * data->numPoses;
	const float lerp = 1.0f - backlerp;
	for (int j = 0; j < data->numJoints; j++) {
		iqmPose_t p = now[j];
		if (frame != oldframe) {
			float q[4];
			memcpy(q, now[j].rotate, sizeof(q));
			// The cosine of the angle between two unit quaternions. Since q and -q are the same
			// rotation, a negative value means that the other sign is nearer; flipping it makes
			// the blend turn the short way.
			float c = q[0] * old[j].rotate[0] + q[1] * old[j].rotate[1] + q[2] * old[j].rotate[2] +
			          q[3] * old[j].rotate[3];
			if (c < 0) {
				for (float &v : q)
					v = -v;
				c = -c;
			}
			float wOld = backlerp, wNew = lerp;
			// Spherical weights keep the result at length 1: for quaternions 45 degrees apart,
			// halfway, each weight is sin(22.5) / sin(45) = 0.541. Nearly equal quaternions keep
			// the linear weights, because the divisor sin(a) goes to zero there.
			if (c < 0.999999f) {
				const float a = acosf(c), s = sinf(a);
				wOld = sinf(backlerp * a) / s;
				wNew = sinf(lerp * a) / s;
			}
			for (int k = 0; k < 4; k++)
				p.rotate[k] = old[j].rotate[k] * wOld + q[k] * wNew;
			for (int k = 0; k < 3; k++) {
				p.translate[k] = old[j].translate[k] * backlerp + now[j].translate[k] * lerp;
				p.scale[k] = old[j].scale[k] * backlerp + now[j].scale[k] * lerp;
			}
		}
		float m[12];
		JointToMatrix(p.rotate, p.scale, p.translate, m);
		const int parent = data->jointParents[j];
		float *out = mats + j * 12;
		// A root's pose is already in model space, so only the bind pose has to be taken out.
		if (parent < 0) {
			Matrix34Multiply(m, data->inverseBindPose + j * 12, out);
		} else {
			// The parent's finished matrix expects bind-pose input. So the local pose is first
			// placed with the parent's bind matrix, the joint's own bind pose is taken out, and
			// only then is the parent's movement applied.
			float t[12];
			Matrix34Multiply(data->bindPose + parent * 12, m, t);
			Matrix34Multiply(t, data->inverseBindPose + j * 12, t);
			// The parent's entry is complete by now, because the loader refuses a parent numbered
			// at or above its child.
			Matrix34Multiply(mats + parent * 12, t, out);
		}
	}
}

// ---- Loading ------------------------------------------------------------------------------------

namespace {

// Points at records inside the file buffer, so it is of use only while that buffer exists.
struct iqmArrays_t {
	const iqmVertexArray_t *array[7];  // by type, null when the file has none
};

// Whether count items of size bytes from ofs end by end. The 64-bit arithmetic keeps a 32-bit
// count times a small size from wrapping, and ofs <= end is tested before the subtraction. With
// ofs 100, 3 items of 12 bytes fit an end of 136 but not 135.
bool Within(int64_t ofs, int64_t count, int64_t size, int64_t end) {
	return ofs >= 0 && count >= 0 && ofs <= end && count * size <= end - ofs;
}

// Bytes per component; 0 marks a format that the loader refuses.
int ComponentSize(unsigned format) {
	if (format == IQM_INT || format == IQM_UINT || format == IQM_FLOAT)
		return 4;
	if (format == IQM_BYTE || format == IQM_UBYTE)
		return 1;
	return 0;
}

// The four blend indexes of vertex v (bytes, or 32-bit integers) and whether each is a
// joint of the model.
bool BlendIndexes(const byte *file, const iqmVertexArray_t *a, int v, int numJoints, byte out[4]) {
	for (int k = 0; k < 4; k++) {
		int64_t index;
		if (a->format == IQM_UBYTE) {
			index = file[a->offset + v * 4 + k];
		} else {
			int32_t i;
			// Copied bytewise because the array's offset need not be a multiple of 4.
			memcpy(&i, file + a->offset + (v * 4 + k) * 4, 4);
			index = i;
		}
		// An index beyond the joints would later pick a matrix that does not exist. On failure out
		// may be partly written.
		if (index < 0 || index >= numJoints)
			return false;
		out[k] = (byte)index;
	}
	return true;
}

// Whether vertexes a and b of the file have equal blend indexes and weights.
bool SameBlend(const byte *file, const iqmArrays_t &arr, int a, int b) {
	const iqmVertexArray_t *ix = arr.array[IQM_BLENDINDEXES], *w = arr.array[IQM_BLENDWEIGHTS];
	const int ixSize = ComponentSize(ix->format) * 4;
	if (memcmp(file + ix->offset + a * ixSize, file + ix->offset + b * ixSize, ixSize))
		return false;
	if (w->format == IQM_UBYTE)
		return !memcmp(file + w->offset + a * 4, file + w->offset + b * 4, 4);
	// Floats are compared as numbers, not as bytes: 0 and -0 match, while a NaN does not even
	// match itself and so gets a record of its own.
	float wa[4], wb[4];
	memcpy(wa, file + w->offset + a * 16, 16);
	memcpy(wb, file + w->offset + b * 16, 16);
	return wa[0] == wb[0] && wa[1] == wb[1] && wa[2] == wb[2] && wa[3] == wb[3];
}

// The blend records of one mesh: for each vertex the record it uses (relative to the
// mesh's first), in first, the vertex that made each record; the record count.
int MeshBlends(const byte *file, const iqmArrays_t &arr, const iqmMesh_t &mesh, int *recordOf, int *first) {
	// The loader runs this twice, first with a null recordOf to size the block, then to fill it.
	// Both runs must see the same data, or the records would not fit the count. The array first
	// needs room for as many entries as the mesh has vertexes.
	int n = 0;
	for (unsigned i = 0; i < mesh.num_vertexes; i++) {
		const int v = (int)(mesh.first_vertex + i);
		int r = 0;
		while (r < n && !SameBlend(file, arr, first[r], v))
			r++;
		// No earlier record matched, so this vertex makes one. Vertexes 10 to 13 with blends A, B,
		// A, C get records 0, 1, 0, 2, and first holds 10, 11, 13.
		if (r == n)
			first[n++] = v;
		if (recordOf)
			recordOf[i] = r;
	}
	return n;
}

// A text string at ofs (below the text's size), at most what is left of the text block.
const char *Text(const byte *file, const iqmHeader_t &h, unsigned ofs, size_t *len) {
	// The block need not end in a zero byte, so callers must go by len and not count on a
	// terminator.
	const char *s = (const char *)file + h.ofs_text + ofs;
	*len = strnlen(s, h.num_text - ofs);
	return s;
}

// The text string at ofs into out, cut to its size.
void CopyText(char *out, size_t size, const byte *file, const iqmHeader_t &h, unsigned ofs) {
	size_t len;
	const char *s = Text(file, h, ofs, &len);
	if (len >= size)
		len = size - 1;
	memcpy(out, s, len);
	out[len] = '\0';
}

// Rounds up to a multiple of 16: 0 stays 0, 1 becomes 16 and 17 becomes 32.
size_t Align(size_t n) {
	return (n + 15) & ~(size_t)15;
}

}  // namespace

// Checks first and builds afterwards: each return of false comes before the block is allocated, so
// a refused file leaves mod as it was. Nothing in the finished record points into buffer, which
// the caller may free.
bool R_LoadIQM(renderModel_t *mod, const void *buffer, int fileSize, const char *name) {
	const byte *file = (const byte *)buffer;
	if (fileSize <= 123 || memcmp(file, IQM_MAGIC, sizeof(IQM_MAGIC)))
		return false;
	iqmHeader_t h;
	memcpy(&h, file, sizeof(h));
	if (h.version != IQM_VERSION) {
		ri.Printf(PRINT_WARNING, "R_LoadIQM: %s is a unsupported IQM version (%d), only version %d is supported.\n",
		          name, (int)h.version, IQM_VERSION);
		return false;
	}
	// The ranges below are measured against the size the header states, which may be less than
	// what was read but not more.
	if (h.filesize > (unsigned)fileSize || h.filesize > (unsigned)IQM_MAX_FILE_SIZE)
		return false;
	const int64_t end = h.filesize;
	// R_IQMLerpTag holds one matrix per joint in a stack array of IQM_MAX_JOINTS, so this limit
	// has to be enforced here.
	if (h.num_joints > (unsigned)IQM_MAX_JOINTS) {
		ri.Printf(PRINT_WARNING, "R_LoadIQM: %s has more than %d joints (%d).\n", name, IQM_MAX_JOINTS,
		          (int)h.num_joints);
		return false;
	}
	if (!Within(h.ofs_text, h.num_text, 1, end))
		return false;
	const int numJoints = (int)h.num_joints;

	iqmArrays_t arr = {};
	int numBlends = 0;
	const iqmMesh_t *meshes = (const iqmMesh_t *)(file + h.ofs_meshes);
	if (h.num_meshes > 0) {
		// The table is read in place as structs, hence the test for an offset that is a multiple
		// of 4.
		if (!Within(h.ofs_vertexarrays, h.num_vertexarrays, sizeof(iqmVertexArray_t), end) ||
		    (h.ofs_vertexarrays & 3) || h.num_vertexes < 1 ||
		    h.num_vertexes > (unsigned)IQM_MAX_FILE_SIZE)
			return false;
		for (unsigned i = 0; i < h.num_vertexarrays; i++) {
			const iqmVertexArray_t *a = (const iqmVertexArray_t *)(file + h.ofs_vertexarrays) + i;
			const int cs = ComponentSize(a->format);
			// This also covers array types that the switch skips, so a broken array of an unused
			// type still refuses the file.
			if (a->size < 1 || a->size > 4 || a->format > IQM_FLOAT || !cs ||
			    !Within(a->offset, (int64_t)h.num_vertexes * a->size, cs, end))
				return false;
			bool ok = true;
			switch (a->type) {
			case IQM_POSITION:
			case IQM_NORMAL:
				ok = a->format == IQM_FLOAT && a->size == 3;
				break;
			case IQM_TEXCOORD:
				ok = a->format == IQM_FLOAT && a->size == 2;
				break;
			case IQM_TANGENT:
				ok = a->format == IQM_FLOAT && a->size == 4;
				break;
			case IQM_BLENDINDEXES:
				ok = (a->format == IQM_UBYTE || a->format == IQM_INT) && a->size == 4;
				break;
			case IQM_BLENDWEIGHTS:
				ok = (a->format == IQM_FLOAT || a->format == IQM_UBYTE) && a->size == 4;
				break;
			case IQM_COLOR:
				ok = a->format == IQM_UBYTE && a->size == 4;
				break;
			default:
				continue;
			}
			if (!ok)
				return false;
			// When a type appears twice, the last one counts.
			arr.array[a->type] = a;
		}
		if (!arr.array[IQM_POSITION] || !arr.array[IQM_NORMAL] || !arr.array[IQM_TEXCOORD]) {
			ri.Printf(PRINT_WARNING, "R_LoadIQM: %s is missing IQM_POSITION, IQM_NORMAL, and/or IQM_TEXCOORD array.\n",
			          name);
			return false;
		}
		// Without joints there are no matrices to blend, so blend arrays are dropped even if the
		// file has them.
		if (numJoints == 0) {
			arr.array[IQM_BLENDINDEXES] = arr.array[IQM_BLENDWEIGHTS] = nullptr;
		} else if (!arr.array[IQM_BLENDINDEXES] || !arr.array[IQM_BLENDWEIGHTS]) {
			ri.Printf(PRINT_WARNING, "R_LoadIQM: %s is missing IQM_BLENDINDEXES and/or IQM_BLENDWEIGHTS array.\n",
			          name);
			return false;
		}
		if (numJoints) {
			byte ix[4];
			// Covers vertexes that no mesh uses as well. The later call that fills the records can
			// therefore ignore the result.
			for (unsigned v = 0; v < h.num_vertexes; v++)
				if (!BlendIndexes(file, arr.array[IQM_BLENDINDEXES], (int)v, numJoints, ix))
					return false;
		}

		if (h.num_triangles < 1 || !Within(h.ofs_triangles, h.num_triangles, 12, end) || (h.ofs_triangles & 3))
			return false;
		const unsigned *tris = (const unsigned *)(file + h.ofs_triangles);
		// The range test above keeps num_triangles * 12 within the file, so num_triangles * 3
		// cannot wrap.
		for (unsigned i = 0; i < h.num_triangles * 3; i++)
			if (tris[i] >= h.num_vertexes)
				return false;

		if (!Within(h.ofs_meshes, h.num_meshes, sizeof(iqmMesh_t), end) || (h.ofs_meshes & 3))
			return false;
		// Holds one mesh's list of records. A mesh with more than IQM_MAX_VERTS vertexes is
		// refused before MeshBlends writes here.
		int *first = (int *)ri.Hunk_AllocateTempMemory(IQM_MAX_VERTS * (int)sizeof(int));
		for (unsigned m = 0; m < h.num_meshes; m++) {
			const iqmMesh_t &mesh = meshes[m];
			char meshName[MAX_YPATH] = "";
			// Read early for the sake of the messages; a name out of range stays empty here and
			// refuses the file further down.
			if (mesh.name < h.num_text)
				CopyText(meshName, sizeof(meshName), file, h, mesh.name);
			const char *label = meshName[0] ? meshName : "a surface";
			bool ok = true;
			if (mesh.num_vertexes > (unsigned)IQM_MAX_VERTS) {
				ri.Printf(PRINT_WARNING, "R_LoadIQM: %s has more than %i verts on %s (%i).\n", name, IQM_MAX_VERTS,
				          label, (int)mesh.num_vertexes);
				ok = false;
			} else if ((int64_t)mesh.num_triangles * 3 > IQM_MAX_TRIANGLES * 3) {
				ri.Printf(PRINT_WARNING, "R_LoadIQM: %s has more than %i triangles on %s (%i).\n", name,
				          IQM_MAX_TRIANGLES, label, (int)mesh.num_triangles);
				ok = false;
			} else if (mesh.first_vertex >= h.num_vertexes || mesh.num_vertexes > h.num_vertexes - mesh.first_vertex ||
			           mesh.first_triangle >= h.num_triangles ||
			           mesh.num_triangles > h.num_triangles - mesh.first_triangle || mesh.name >= h.num_text ||
			           mesh.material >= h.num_text) {
				ok = false;
			} else {
				// A triangle drawn with its mesh must stay inside that mesh's vertexes.
				for (unsigned i = mesh.first_triangle * 3; ok && i < (mesh.first_triangle + mesh.num_triangles) * 3; i++)
					ok = tris[i] >= mesh.first_vertex && tris[i] - mesh.first_vertex < mesh.num_vertexes;
			}
			if (!ok) {
				ri.Hunk_FreeTempMemory(first);
				return false;
			}
			if (numJoints)
				numBlends += MeshBlends(file, arr, mesh, nullptr, first);
		}
		ri.Hunk_FreeTempMemory(first);
	}

	if (h.num_poses != h.num_joints && h.num_poses != 0) {
		ri.Printf(PRINT_WARNING,
		          "R_LoadIQM: %s has %d poses and %d joints, must have the same number or 0 poses\n", name,
		          (int)h.num_poses, (int)h.num_joints);
		return false;
	}
	const iqmJoint_t *joints = (const iqmJoint_t *)(file + h.ofs_joints);
	size_t namesSize = 0;
	if (numJoints) {
		if (!Within(h.ofs_joints, h.num_joints, sizeof(iqmJoint_t), end) || (h.ofs_joints & 3))
			return false;
		for (int j = 0; j < numJoints; j++) {
			// Parents come before their children: the matrices are built in this order.
			if (joints[j].parent < -1 || joints[j].parent >= j || joints[j].name >= h.num_text)
				return false;
			size_t len;
			Text(file, h, joints[j].name, &len);
			// One byte more for the terminator that each stored name gets.
			namesSize += len + 1;
		}
	}
	const iqmPoseRecord_t *poseRecords = (const iqmPoseRecord_t *)(file + h.ofs_poses);
	int numFrames = (int)h.num_frames;
	if (h.num_poses) {
		if (!Within(h.ofs_poses, h.num_poses, sizeof(iqmPoseRecord_t), end) || (h.ofs_poses & 3))
			return false;
		// The frame data must hold every value the masks ask for, in every frame.
		int64_t perFrame = 0;
		// Ten channels a pose: three of translation, four of rotation, three of scale. A mask with
		// 4 bits set adds 4 values to each frame.
		for (unsigned p = 0; p < h.num_poses; p++)
			for (int c = 0; c < 10; c++)
				perFrame += (poseRecords[p].mask >> c) & 1;
		// The length of a frame is num_framechannels 16-bit values; it may exceed what the masks
		// use but not fall short of it.
		if (h.num_frames > (unsigned)IQM_MAX_FILE_SIZE || perFrame > h.num_framechannels ||
		    !Within(h.ofs_frames, (int64_t)h.num_frames * h.num_framechannels, 2, end) || (h.ofs_frames & 1))
			return false;
	} else {
		// With no poses there is no frame data to check, and a count too large to keep becomes 0.
		numFrames = h.num_frames > (unsigned)IQM_MAX_FILE_SIZE ? 0 : (int)h.num_frames;
	}
	if (h.ofs_bounds && (h.num_frames < 1 || !Within(h.ofs_bounds, h.num_frames, 32, end) || (h.ofs_bounds & 3)))
		return false;

	// The block: the record, then its arrays.
	const int nv = h.num_meshes ? (int)h.num_vertexes : 0, nt = h.num_meshes ? (int)h.num_triangles : 0;
	const int numPoses = (int)h.num_poses;
	const bool hasBounds = h.ofs_bounds != 0;
	// A model without frames gets a single box around its positions. One with frames but no boxes
	// gets none, and R_AddIQMSurfaces then draws it without culling.
	const bool boxFromPositions = !hasBounds && h.num_meshes && !h.num_frames;
	const bool floatWeights = numJoints && nv && arr.array[IQM_BLENDWEIGHTS]->format == IQM_FLOAT;
	size_t size = Align(sizeof(iqmModelData_t));
	// Reserves room at the end of the layout and returns where it starts: 20 bytes asked for at
	// 160 give 160 and move the size on to 192. The layout is complete before memory is taken, so
	// one allocation is enough.
	const auto place = [&size](size_t bytes) {
		const size_t at = size;
		size += Align(bytes);
		return at;
	};
	const size_t ofsSurfaces = place(h.num_meshes * sizeof(iqmSurface_t));
	const size_t ofsTris = place((size_t)nt * 12);
	const size_t ofsPos = place((size_t)nv * 12);
	const size_t ofsSt = place((size_t)nv * 8);
	const size_t ofsNormals = place((size_t)nv * 12);
	const size_t ofsTangents = place(arr.array[IQM_TANGENT] ? (size_t)nv * 16 : 0);
	const size_t ofsColors = place(arr.array[IQM_COLOR] ? (size_t)nv * 4 : 0);
	const size_t ofsBlend = place(numJoints ? (size_t)nv * 4 : 0);
	const size_t ofsIndexes = place((size_t)numBlends * 4);
	const size_t ofsWeights = place((size_t)numBlends * (floatWeights ? 16 : 4));
	const size_t ofsNames = place(namesSize);
	const size_t ofsParents = place((size_t)numJoints * 4);
	const size_t ofsBind = place((size_t)numJoints * 48);
	const size_t ofsInvBind = place((size_t)numJoints * 48);
	const size_t ofsPoses = place((size_t)numFrames * numPoses * sizeof(iqmPose_t));
	const size_t ofsBounds = place(hasBounds ? (size_t)h.num_frames * 24 : boxFromPositions ? 24 : 0);
	// The size is passed on as an int and must fit one.
	if (size > (size_t)INT32_MAX)
		return false;

	byte *block = (byte *)ri.Hunk_Alloc((int)size, h_low);
	iqmModelData_t *data = (iqmModelData_t *)block;
	data->numVertexes = nv;
	data->numTriangles = nt;
	data->numFrames = numFrames;
	data->numSurfaces = (int)h.num_meshes;
	data->numJoints = numJoints;
	data->numPoses = numPoses;
	data->surfaces = (iqmSurface_t *)(block + ofsSurfaces);
	data->triangles = (int *)(block + ofsTris);
	data->positions = (float *)(block + ofsPos);
	data->texCoords = (float *)(block + ofsSt);
	data->normals = (float *)(block + ofsNormals);
	data->tangents = arr.array[IQM_TANGENT] ? (float *)(block + ofsTangents) : nullptr;
	data->colors = arr.array[IQM_COLOR] ? block + ofsColors : nullptr;
	// Null tells that the model has no joints; the two record arrays are then empty.
	data->vertexBlend = numJoints ? (int *)(block + ofsBlend) : nullptr;
	data->blendIndexes = block + ofsIndexes;
	data->blendWeights = block + ofsWeights;
	data->blendWeightsFormat = floatWeights ? IQM_FLOAT : IQM_UBYTE;
	data->jointNames = (char *)(block + ofsNames);
	data->jointParents = (int *)(block + ofsParents);
	data->bindPose = (float *)(block + ofsBind);
	data->inverseBindPose = (float *)(block + ofsInvBind);
	data->poses = (iqmPose_t *)(block + ofsPoses);
	data->frameBounds = hasBounds || boxFromPositions ? (float *)(block + ofsBounds) : nullptr;

	if (nv) {
		// The indexes stay counted from the model's first vertex, not from the mesh's.
		memcpy(data->triangles, file + h.ofs_triangles, (size_t)nt * 12);
		memcpy(data->positions, file + arr.array[IQM_POSITION]->offset, (size_t)nv * 12);
		memcpy(data->texCoords, file + arr.array[IQM_TEXCOORD]->offset, (size_t)nv * 8);
		memcpy(data->normals, file + arr.array[IQM_NORMAL]->offset, (size_t)nv * 12);
		if (data->tangents)
			memcpy(data->tangents, file + arr.array[IQM_TANGENT]->offset, (size_t)nv * 16);
		if (data->colors)
			memcpy(data->colors, file + arr.array[IQM_COLOR]->offset, (size_t)nv * 4);
	}
	// Two arrays in one piece, each with room for the largest mesh allowed: the record of each
	// vertex, then the vertex that made each record.
	int *recordOf = (int *)ri.Hunk_AllocateTempMemory(IQM_MAX_VERTS * 2 * (int)sizeof(int));
	int *firstOf = recordOf + IQM_MAX_VERTS;
	int blends = 0;
	for (int m = 0; m < data->numSurfaces; m++) {
		const iqmMesh_t &mesh = meshes[m];
		iqmSurface_t *surf = &data->surfaces[m];
		surf->surfaceKind = SK_IQM;
		CopyText(surf->name, sizeof(surf->name), file, h, mesh.name);
		// R_AddIQMSurfaces hands this lower-case name to the skin lookup.
		for (char *c = surf->name; *c; c++)
			*c = (char)tolower((unsigned char)*c);
		char material[MAX_YPATH];
		CopyText(material, sizeof(material), file, h, mesh.material);
		renderShader_t *sh = R_FindShader(material, -1, true);
		surf->shader = sh->defaulted ? tr.defaultShader : sh;
		surf->model = data;
		surf->firstVertex = (int)mesh.first_vertex;
		surf->numVertexes = (int)mesh.num_vertexes;
		surf->firstTriangle = (int)mesh.first_triangle;
		surf->numTriangles = (int)mesh.num_triangles;
		surf->firstBlend = blends;
		surf->numBlends = 0;
		if (!numJoints)
			continue;
		const int n = MeshBlends(file, arr, mesh, recordOf, firstOf);
		for (int r = 0; r < n; r++) {
			BlendIndexes(file, arr.array[IQM_BLENDINDEXES], firstOf[r], numJoints, data->blendIndexes + (blends + r) * 4);
			const iqmVertexArray_t *w = arr.array[IQM_BLENDWEIGHTS];
			const int ws = floatWeights ? 16 : 4;
			memcpy((byte *)data->blendWeights + (blends + r) * ws, file + w->offset + firstOf[r] * ws, ws);
		}
		// Record numbers run on across meshes: if earlier meshes made 5 records, this mesh's
		// record 1 is stored as 6.
		for (unsigned i = 0; i < mesh.num_vertexes; i++)
			data->vertexBlend[mesh.first_vertex + i] = blends + recordOf[i];
		surf->numBlends = n;
		blends += n;
	}
	ri.Hunk_FreeTempMemory(recordOf);

	char *names = data->jointNames;
	// Names are packed one after another in joint order, so R_IQMLerpTag gets a joint's number by
	// counting the names it passes.
	for (int j = 0; j < numJoints; j++) {
		const iqmJoint_t &joint = joints[j];
		size_t len;
		const char *s = Text(file, h, joint.name, &len);
		memcpy(names, s, len);
		names[len] = '\0';
		names += len + 1;
		data->jointParents[j] = joint.parent;
		float rot[4], m[12], inv[12];
		QuatNormalize2(joint.rotate, rot);
		JointToMatrix(rot, joint.scale, joint.translate, m);
		InverseJointMatrix(m, inv);
		if (joint.parent < 0) {
			memcpy(data->bindPose + j * 12, m, sizeof(m));
			memcpy(data->inverseBindPose + j * 12, inv, sizeof(inv));
		} else {
			// The parent's matrix already leads to model space, so one product is enough at any
			// depth. The inverse of P * M is inverse(M) * inverse(P), hence the swapped order in
			// the second product.
			Matrix34Multiply(data->bindPose + joint.parent * 12, m, data->bindPose + j * 12);
			Matrix34Multiply(inv, data->inverseBindPose + joint.parent * 12, data->inverseBindPose + j * 12);
		}
	}

	const byte *frameData = file + h.ofs_frames;
	iqmPose_t *pose = data->poses;
	// Without poses nothing is decoded, and ofs_frames, which was not checked in that case, is not
	// read from.
	for (int f = 0; f < numFrames && numPoses; f++) {
		for (int p = 0; p < numPoses; p++, pose++) {
			const iqmPoseRecord_t &rec = poseRecords[p];
			float ch[10];
			for (int c = 0; c < 10; c++) {
				// A channel whose bit is clear keeps its offset in each frame and takes no value
				// from the data. With an offset of -1 and a scale of 0.5, a stored 4 gives 1.
				ch[c] = rec.channeloffset[c];
				if ((rec.mask >> c) & 1) {
					// Low byte first, put together by hand so that the host's byte order does not
					// matter.
					const unsigned v = frameData[0] | (frameData[1] << 8);
					frameData += 2;
					ch[c] += (float)v * rec.channelscale[c];
				}
			}
			VectorCopy(ch, pose->translate);
			// Rotations rebuilt from 16-bit values are only roughly of length 1, but the cosine in
			// ComputePoseMats and JointToMatrix need unit quaternions.
			QuatNormalize2(ch + 3, pose->rotate);
			VectorCopy(ch + 7, pose->scale);
		}
		// Channels the masks do not ask for end each frame's values.
		frameData = file + h.ofs_frames + (size_t)(f + 1) * h.num_framechannels * 2;
	}

	if (hasBounds) {
		// Only the two corners, the first 24 bytes of each 32-byte record, are kept, so the box of
		// frame f starts at float f * 6.
		for (unsigned f = 0; f < h.num_frames; f++)
			memcpy(data->frameBounds + f * 6, file + h.ofs_bounds + f * 32, 24);
	} else if (boxFromPositions) {
		float *b = data->frameBounds;
		ClearBounds(b, b + 3);
		for (int v = 0; v < nv; v++)
			AddPointToBounds(data->positions + v * 3, b, b + 3);
	}

	mod->type = MOD_IQM;
	mod->modelData = data;
	mod->dataSize += (int)size;
	return true;
}

// A file that cannot be read gives 0 without a message, since RE_RegisterModel tries several names
// in turn; one that is read but refused gives a warning. The buffer is freed in both outcomes of
// the load.
qhandle_t R_RegisterIQM(const char *name, renderModel_t *mod) {
	void *buf = nullptr;
	const int size = ri.FS_ReadFile(name, &buf);
	if (!buf)
		return 0;
	const bool loaded = R_LoadIQM(mod, buf, size, name);
	ri.FS_FreeFile(buf);
	if (!loaded) {
		ri.Printf(PRINT_WARNING, "%s: couldn't load %s\n", "R_RegisterIQM", name);
		mod->type = MOD_BAD;
		return 0;
	}
	return mod->index;
}

// ---- Per frame ------------------------------------------------------------------------------------

int R_ComputeIQMFogNum(const iqmModelData_t *data, const sceneEntity_t *ent) {
	// Stands in for a model without boxes; half its diagonal gives a radius of 13.86.
	static const float defaultBox[6] = {-8, -8, -8, 8, 8, 8};
	// The frame is used unchecked, so it must be in range; R_AddIQMSurfaces corrects it before
	// this call.
	const float *box = data->frameBounds ? data->frameBounds + 6 * ent->e.frame : defaultBox;
	vec3_t diag, centre;
	VectorSubtract(box + 3, box, diag);
	VectorMA(box, 0.5f, diag, centre);
	VectorAdd(centre, ent->e.origin, centre);
	return R_ModelFogNum(centre, 0.5f * VectorLength(diag));
}

// The order matters: frames are brought into range before they index the boxes, and culling comes
// before the work of lighting and fog. Corrected frame numbers are written back to the entity, so
// whoever reads it afterwards gets valid ones.
void R_AddIQMSurfaces(sceneEntity_t *ent) {
	const renderModel_t *model = tr.currentModel;
	iqmModelData_t *data = (iqmModelData_t *)model->modelData;
	const bool personalModel = (ent->e.renderfx & RF_THIRD_PERSON) && !tr.viewParms.portalView;

	// The numFrames test prevents a division by zero. A negative frame stays negative or becomes 0
	// under %, so the range test below is still needed.
	if ((ent->e.renderfx & RF_WRAP_FRAMES) && data->numFrames) {
		ent->e.frame %= data->numFrames;
		ent->e.oldframe %= data->numFrames;
	}
	// A model without frames takes this path on each call and ends at frame 0, where its single
	// box lies.
	if (ent->e.frame < 0 || ent->e.frame >= data->numFrames || ent->e.oldframe < 0 ||
	    ent->e.oldframe >= data->numFrames) {
		ri.Printf(PRINT_DEVELOPER, "R_AddIQMSurfaces: no such frame %d to %d for '%s'\n", ent->e.oldframe,
		          ent->e.frame, model->name);
		ent->e.frame = 0;
		ent->e.oldframe = 0;
	}

	if (data->frameBounds) {
		// The drawn pose lies between two frames, so the box has to cover both: lows of -4 and -6
		// give -6.
		const float *a = data->frameBounds + 6 * ent->e.frame, *b = data->frameBounds + 6 * ent->e.oldframe;
		vec3_t bounds[2];
		for (int i = 0; i < 3; i++) {
			bounds[0][i] = a[i] < b[i] ? a[i] : b[i];
			bounds[1][i] = a[3 + i] > b[3 + i] ? a[3 + i] : b[3 + i];
		}
		const int cull = R_CullLocalBox(bounds);
		if (cull == CULL_IN) {
			tr.pc.c_box_cull_md3_in++;
		} else if (cull == CULL_CLIP) {
			tr.pc.c_box_cull_md3_clip++;
		} else {
			tr.pc.c_box_cull_md3_out++;
			return;
		}
	}

	const int shadows = cg_shadows ? cg_shadows->integer : 0;
	// A third-person entity outside a portal view is lit only when cg_shadows is above 1; a
	// missing cvar counts as 0.
	if (!personalModel || shadows > 1)
		R_SetupEntityLighting(&tr.refdef, ent);
	const int fogNum = R_ComputeIQMFogNum(data, ent);

	for (int i = 0; i < data->numSurfaces; i++) {
		iqmSurface_t *surf = &data->surfaces[i];
		renderShader_t *shader = surf->shader;
		// An entity's own shader wins over its skin. Skin 0 or one out of range leaves the mesh's
		// shader in place.
		if (ent->e.customShader) {
			shader = R_GetShaderByHandle(ent->e.customShader);
		} else if (ent->e.customSkin > 0 && ent->e.customSkin < tr.numSkins) {
			shader = R_SkinShaderForSurface(ent->e.customSkin, surf->name);
		}
		R_AddModelSurface((surfaceKind_t *)surf, shader, fogNum, personalModel, ent);
	}
}

int R_IQMLerpTag(orientation_t *tag, const iqmModelData_t *data, int startFrame, int endFrame, float frac,
                 const char *tagName) {
	int joint = 0;
	const char *names = data->jointNames;
	// The joint count is tested first, so strcmp does not read past the last name. Case matters in
	// the match.
	while (joint < data->numJoints && strcmp(names, tagName)) {
		names += strlen(names) + 1;
		joint++;
	}
	if (joint == data->numJoints) {
		AxisClear(tag->axis);
		VectorClear(tag->origin);
		return 0;
	}
	float m[12];
	if (data->numPoses && data->numFrames) {
		// The whole skeleton is computed for one tag, since a joint's matrix builds on its
		// parents'. Passing endFrame as oldframe and frac as backlerp makes frac the weight of
		// endFrame, as R_LerpTag has it for the other formats.
		float mats[IQM_MAX_JOINTS * 12];
		ComputePoseMats(data, R_ClampFrame(startFrame, data->numFrames), R_ClampFrame(endFrame, data->numFrames),
		                frac, mats);
		// The pose matrix begins by taking the bind pose out; multiplying by the bind pose cancels
		// that and leaves the joint's own place in model space.
		Matrix34Multiply(mats + joint * 12, data->bindPose + joint * 12, m);
	} else {
		// With nothing animated, the tag sits at the joint's bind pose.
		memcpy(m, data->bindPose + joint * 12, sizeof(m));
	}
	// The axes of the tag are the columns of the matrix, so rows and columns change places here.
	for (int j = 0; j < 3; j++) {
		tag->axis[j][0] = m[j];
		tag->axis[j][1] = m[4 + j];
		tag->axis[j][2] = m[8 + j];
	}
	tag->origin[0] = m[3];
	tag->origin[1] = m[7];
	tag->origin[2] = m[11];
	return 1;
}
