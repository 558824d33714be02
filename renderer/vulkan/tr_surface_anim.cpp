// tr_surface_anim.cpp: the skinning handlers of the surface table: a bone-model surface
// blends its bones between the entity's two frames (or uses the frame's own when both are
// the same) and appends each vertex as the weighted sum of its offsets carried by those
// bones. The loader checked every bone number and index, so nothing here is tested again.

#include "renderer/common/tr_model_mdr.h"
#include "renderer/vulkan/tr_tess.h"

void RB_MDRSurfaceAnim(void *surface) {
	const mdrSurface_t *surf = (const mdrSurface_t *)surface;
	const mdrHeader_t *header = (const mdrHeader_t *)((const byte *)surf + surf->ofsHeader);
	const sceneEntity_t *ent = backEnd.drawEntity;
	const int frame = ent ? ent->e.frame : 0, oldFrame = ent ? ent->e.oldframe : 0;
	const float backlerp = (ent && frame != oldFrame) ? ent->e.backlerp : 0.0f;
	const float frontlerp = 1.0f - backlerp;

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
