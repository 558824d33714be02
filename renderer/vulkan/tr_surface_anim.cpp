// tr_surface_anim.cpp: the skinning handlers of the surface table: a bone-model surface
// blends its bones between the entity's two frames (or uses the frame's own when both are
// the same) and appends each vertex as the weighted sum of its offsets carried by those
// bones; an IQM mesh interpolates its joints' poses and blends up to four joint matrices
// per vertex. The loaders checked every bone and joint number and index, so nothing here
// is tested again.

#include <cstring>

#include "renderer/common/tr_model_iqm.h"
#include "renderer/common/tr_model_mdr.h"
#include "renderer/vulkan/tr_tess.h"

void RB_MDRSurfaceAnim(void *surface) {
	const mdrSurface_t *surf = (const mdrSurface_t *)surface;
	const mdrHeader_t *header = (const mdrHeader_t *)((const byte *)surf + surf->ofsHeader);
	const sceneEntity_t *ent = backEnd.drawEntity;
	const int frame = ent ? ent->e.frame : 0, oldFrame = ent ? ent->e.oldframe : 0;
	const float backlerp = (ent && frame != oldFrame) ? ent->e.backlerp : 0.0f;
	const float frontlerp = 1.0f - backlerp;

	// Also ends a pending static-buffer batch before anything is appended.
	RB_CheckOverflow(surf->numVerts, surf->numTriangles * 3);

	const int first = tess.numVertexes;
	const int *tri = (const int *)((const byte *)surf + surf->ofsTriangles);
	uint32_t *out = tess.indexes + tess.numIndexes;
	for (int i = 0; i < surf->numTriangles * 3; i++)
		out[i] = (uint32_t)(first + tri[i]);
	tess.numIndexes += surf->numTriangles * 3;

	const mdrBone_t *bones = MDR_Bones(MDR_Frame(header, frame));
	mdrBone_t blended[MDR_MAX_BONES];
	if (backlerp != 0.0f) {
		const mdrBone_t *old = MDR_Bones(MDR_Frame(header, oldFrame));
		for (int b = 0; b < header->numBones; b++) {
			const float *n = &bones[b].matrix[0][0], *o = &old[b].matrix[0][0];
			float *m = &blended[b].matrix[0][0];
			for (int k = 0; k < 12; k++)
				m[k] = frontlerp * n[k] + backlerp * o[k];
		}
		bones = blended;
	}

	const mdrVertex_t *v = (const mdrVertex_t *)((const byte *)surf + surf->ofsVerts);
	for (int j = 0; j < surf->numVerts; j++) {
		const mdrWeight_t *w = (const mdrWeight_t *)(v + 1);
		vec3_t pos = {0, 0, 0}, normal = {0, 0, 0};
		for (int k = 0; k < v->numWeights; k++, w++) {
			const mdrBone_t *bone = &bones[w->boneIndex];
			for (int r = 0; r < 3; r++) {
				const float *row = bone->matrix[r];
				pos[r] += w->boneWeight * (DotProduct(row, w->offset) + row[3]);
				normal[r] += w->boneWeight * DotProduct(row, v->normal);
			}
		}
		const int n = first + j;
		VectorCopy(pos, tess.xyz[n]);
		VectorCopy(normal, tess.normal[n]);
		tess.texCoords[n][0] = v->texCoords[0];
		tess.texCoords[n][1] = v->texCoords[1];
		v = (const mdrVertex_t *)w;
	}
	tess.numVertexes += surf->numVerts;
}

// An IQM mesh: each of its blend records' matrix is the weighted sum of its joints' pose
// matrices (the identity without weights), and its vertexes go through their record's
// matrix, normals through that matrix's transposed adjoint. Without poses, or without
// frames to take them from, the mesh is drawn as stored (its bind pose).
void RB_IQMSurfaceAnim(void *surface) {
	const iqmSurface_t *surf = (const iqmSurface_t *)surface;
	const iqmModelData_t *data = surf->model;
	const sceneEntity_t *ent = backEnd.drawEntity;
	const int frame = data->numFrames && ent ? ent->e.frame % data->numFrames : 0;
	const int oldFrame = data->numFrames && ent ? ent->e.oldframe % data->numFrames : 0;
	const float backlerp = ent ? ent->e.backlerp : 0.0f;

	RB_CheckOverflow(surf->numVertexes, surf->numTriangles * 3);

	const int first = tess.numVertexes;
	if (data->numPoses && data->numFrames) {
		float poseMats[IQM_MAX_JOINTS * 12];
		ComputePoseMats(data, frame, oldFrame, backlerp, poseMats);
		float vertexMats[IQM_MAX_VERTS][12], normalMats[IQM_MAX_VERTS][9];
		for (int b = 0; b < surf->numBlends; b++) {
			const int record = surf->firstBlend + b;
			const byte *index = data->blendIndexes + record * 4;
			float weights[4];
			for (int k = 0; k < 4; k++)
				weights[k] = data->blendWeightsFormat == IQM_FLOAT ? ((const float *)data->blendWeights)[record * 4 + k]
				                                                   : ((const byte *)data->blendWeights)[record * 4 + k] / 255.0f;
			float *m = vertexMats[b];
			memset(m, 0, 12 * sizeof(float));
			int k = 0;
			for (; k < 4 && weights[k] > 0.0f; k++)
				for (int e = 0; e < 12; e++)
					m[e] += weights[k] * poseMats[index[k] * 12 + e];
			if (!k) {
				m[0] = m[5] = m[10] = 1.0f;
			}
			float *n = normalMats[b];
			n[0] = m[5] * m[10] - m[6] * m[9];
			n[1] = m[6] * m[8] - m[4] * m[10];
			n[2] = m[4] * m[9] - m[5] * m[8];
			n[3] = m[2] * m[9] - m[1] * m[10];
			n[4] = m[0] * m[10] - m[2] * m[8];
			n[5] = m[1] * m[8] - m[0] * m[9];
			n[6] = m[1] * m[6] - m[2] * m[5];
			n[7] = m[2] * m[4] - m[0] * m[6];
			n[8] = m[0] * m[5] - m[1] * m[4];
		}
		for (int i = 0; i < surf->numVertexes; i++) {
			const int v = surf->firstVertex + i, out = first + i;
			const int b = data->vertexBlend[v] - surf->firstBlend;
			const float *m = vertexMats[b], *n = normalMats[b];
			const float *p = data->positions + v * 3, *nv = data->normals + v * 3;
			for (int r = 0; r < 3; r++) {
				tess.xyz[out][r] = m[r * 4] * p[0] + m[r * 4 + 1] * p[1] + m[r * 4 + 2] * p[2] + m[r * 4 + 3];
				tess.normal[out][r] = n[r * 3] * nv[0] + n[r * 3 + 1] * nv[1] + n[r * 3 + 2] * nv[2];
			}
			tess.texCoords[out][0] = data->texCoords[v * 2];
			tess.texCoords[out][1] = data->texCoords[v * 2 + 1];
		}
	} else {
		for (int i = 0; i < surf->numVertexes; i++) {
			const int v = surf->firstVertex + i, out = first + i;
			VectorCopy(data->positions + v * 3, tess.xyz[out]);
			VectorCopy(data->normals + v * 3, tess.normal[out]);
			tess.texCoords[out][0] = data->texCoords[v * 2];
			tess.texCoords[out][1] = data->texCoords[v * 2 + 1];
		}
	}
	for (int i = 0; i < surf->numVertexes; i++) {
		if (data->colors)
			memcpy(tess.vertexColors[first + i], data->colors + (surf->firstVertex + i) * 4, 4);
		else
			memset(tess.vertexColors[first + i], 0, 4);
	}

	const int *tri = data->triangles + surf->firstTriangle * 3;
	uint32_t *out = tess.indexes + tess.numIndexes;
	for (int i = 0; i < surf->numTriangles * 3; i++)
		out[i] = (uint32_t)(first + tri[i] - surf->firstVertex);
	tess.numIndexes += surf->numTriangles * 3;
	tess.numVertexes += surf->numVertexes;
}
