// tr_main.cpp: views. For each view of a scene the front end sets up the camera, the
// projection and the frustum, collects the view's surfaces (world, scene polygons,
// entities) as draw surfaces tagged with a 32-bit key (bit 0 dynamic light, 1-5 fog, 6-17
// entity, 18-31 the shader's sorted position), sorts them with a four-pass byte radix
// sort, walks the portal surfaces that sort first, sorts each light's lit surfaces, and
// appends the view's draw-view command. Also the culls, the orientation transforms and
// the small matrix helpers other parts call.
//
// The draw-surface and lit-surface arrays are per frame and never wrap: a surface past
// their end is dropped and counted, so the entries of views already queued stay theirs.

#include <cmath>

#include "renderer/common/tr_local.h"
#include "renderer/common/tr_model_iqm.h"
#include "renderer/common/tr_model_mdr.h"

// Models without geometry, sprites, beams, rails and lightning share this one record.
static surfaceKind_t entitySurface = SK_ENTITY;

// The matrix that turns the camera's forward into -z, left into -x and up into y.
static const float s_flipMatrix[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

// ---- Transforms ----------------------------------------------------------------------------------

void myGlMultMatrix(const float *a, const float *b, float *out) {
	for (int i = 0; i < 4; i++) {
		for (int j = 0; j < 4; j++) {
			out[i * 4 + j] =
			    a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
			    a[i * 4 + 3] * b[3 * 4 + j];
		}
	}
}

void R_LocalNormalToWorld(const vec3_t local, vec3_t world) {
	for (int i = 0; i < 3; i++)
		world[i] = local[0] * tr.ori.axis[0][i] + local[1] * tr.ori.axis[1][i] + local[2] * tr.ori.axis[2][i];
}

void R_LocalPointToWorld(const vec3_t local, vec3_t world) {
	R_LocalNormalToWorld(local, world);
	VectorAdd(world, tr.ori.origin, world);
}

void R_WorldToLocal(const vec3_t world, vec3_t local) {
	for (int i = 0; i < 3; i++)
		local[i] = DotProduct(world, tr.ori.axis[i]);
}

void R_TransformModelToClip(const vec3_t src, const float *modelMatrix, const float *projectionMatrix, vec4_t eye,
                            vec4_t dst) {
	for (int i = 0; i < 4; i++) {
		eye[i] = src[0] * modelMatrix[i + 0 * 4] + src[1] * modelMatrix[i + 1 * 4] + src[2] * modelMatrix[i + 2 * 4] +
		         modelMatrix[i + 3 * 4];
	}
	for (int i = 0; i < 4; i++) {
		dst[i] = eye[0] * projectionMatrix[i + 0 * 4] + eye[1] * projectionMatrix[i + 1 * 4] +
		         eye[2] * projectionMatrix[i + 2 * 4] + eye[3] * projectionMatrix[i + 3 * 4];
	}
}

// A float rounded toward zero as an int, whatever its value (NaN gives 0).
static float R_Truncate(float v) {
	if (!(v > -2147483648.0f && v < 2147483648.0f))
		return v > 0 ? 2147483647.0f : v < 0 ? -2147483648.0f : 0.0f;
	return (float)(int)v;
}

void R_TransformClipToWindow(const vec4_t clip, const viewParams_t *view, vec4_t normalized, vec4_t window) {
	normalized[0] = clip[0] / clip[3];
	normalized[1] = clip[1] / clip[3];
	normalized[2] = (clip[2] + clip[3]) / (2 * clip[3]);
	window[0] = R_Truncate(0.5f * (1.0f + normalized[0]) * view->viewportWidth + 0.5f);
	window[1] = R_Truncate(0.5f * (1.0f + normalized[1]) * view->viewportHeight + 0.5f);
	window[2] = normalized[2];
}

// ---- Culls --------------------------------------------------------------------------------------

int R_CullPointAndRadius(const vec3_t pt, float radius) {
	if (r_noCull->integer)
		return CULL_CLIP;
	bool clipped = false;
	for (int i = 0; i < 4; i++) {
		const plane_t *frust = &tr.viewParms.frustum[i];
		const float dist = DotProduct(pt, frust->normal) - frust->dist;
		if (dist < -radius)
			return CULL_OUT;
		if (dist <= radius)
			clipped = true;
	}
	return clipped ? CULL_CLIP : CULL_IN;
}

int R_CullLocalPointAndRadius(const vec3_t pt, float radius) {
	vec3_t transformed;
	R_LocalPointToWorld(pt, transformed);
	return R_CullPointAndRadius(transformed, radius);
}

int R_CullLocalBox(const vec3_t bounds[2]) {
	if (r_noCull->integer)
		return CULL_CLIP;
	vec3_t corners[8];
	for (int i = 0; i < 8; i++) {
		const vec3_t local = {bounds[i & 1][0], bounds[(i >> 1) & 1][1], bounds[(i >> 2) & 1][2]};
		R_LocalPointToWorld(local, corners[i]);
	}
	bool anyBack = false;
	for (int i = 0; i < 4; i++) {
		const plane_t *frust = &tr.viewParms.frustum[i];
		bool front = false, back = false;
		for (const vec3_t &corner : corners) {
			if (DotProduct(corner, frust->normal) > frust->dist)
				front = true;
			else
				back = true;
		}
		if (!front)
			return CULL_OUT;
		anyBack |= back;
	}
	return anyBack ? CULL_CLIP : CULL_IN;
}

int R_CullDlight(const dynLight_t *dl) {
	if (r_noCull->integer)
		return CULL_CLIP;
	if (!dl->linear)
		return R_CullLocalPointAndRadius(dl->transformed, dl->radius);
	vec3_t start, end;
	R_LocalPointToWorld(dl->transformed, start);
	R_LocalPointToWorld(dl->transformed2, end);
	bool clipped = false;
	for (int i = 0; i < 4; i++) {
		const plane_t *frust = &tr.viewParms.frustum[i];
		const float d1 = DotProduct(start, frust->normal) - frust->dist;
		const float d2 = DotProduct(end, frust->normal) - frust->dist;
		if (d1 < -dl->radius && d2 < -dl->radius)
			return CULL_OUT;
		if (d1 <= dl->radius || d2 <= dl->radius)
			clipped = true;
	}
	return clipped ? CULL_CLIP : CULL_IN;
}

// ---- Orientation and projection ----------------------------------------------------------------

void R_RotateForEntity(const sceneEntity_t *ent, const viewParams_t *viewParms, viewOrientation_t *ori) {
	if (ent->e.reType != RT_MODEL) {
		*ori = viewParms->world;
		return;
	}
	VectorCopy(ent->e.origin, ori->origin);
	for (int i = 0; i < 3; i++)
		VectorCopy(ent->e.axis[i], ori->axis[i]);

	float glMatrix[16];
	for (int i = 0; i < 3; i++) {
		glMatrix[i * 4 + 0] = ori->axis[i][0];
		glMatrix[i * 4 + 1] = ori->axis[i][1];
		glMatrix[i * 4 + 2] = ori->axis[i][2];
		glMatrix[i * 4 + 3] = 0;
	}
	glMatrix[12] = ori->origin[0];
	glMatrix[13] = ori->origin[1];
	glMatrix[14] = ori->origin[2];
	glMatrix[15] = 1;
	myGlMultMatrix(glMatrix, viewParms->world.modelMatrix, ori->modelMatrix);

	// The camera in the entity's space, undoing the scale of scaled axes.
	vec3_t delta;
	VectorSubtract(viewParms->orientation.origin, ori->origin, delta);
	float axisLength = 1.0f;
	if (ent->e.nonNormalizedAxes) {
		const float length = sqrtf(VectorLengthSquared(ent->e.axis[0]));
		axisLength = length == 0.0f ? 0.0f : 1.0f / length;
	}
	for (int i = 0; i < 3; i++)
		ori->viewOrigin[i] = DotProduct(delta, ori->axis[i]) * axisLength;
}

void R_RotateForViewer(void) {
	viewOrientation_t &ori = tr.ori;
	memset(&ori, 0, sizeof(ori));
	ori.axis[0][0] = ori.axis[1][1] = ori.axis[2][2] = 1;
	VectorCopy(tr.viewParms.orientation.origin, ori.viewOrigin);

	const vec3_t &origin = tr.viewParms.orientation.origin;
	const vec3_t *axis = tr.viewParms.orientation.axis;
	float viewerMatrix[16];
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++)
			viewerMatrix[4 * j + i] = axis[i][j];
		viewerMatrix[12 + i] = -DotProduct(origin, axis[i]);
	}
	viewerMatrix[3] = viewerMatrix[7] = viewerMatrix[11] = 0;
	viewerMatrix[15] = 1;
	myGlMultMatrix(viewerMatrix, s_flipMatrix, ori.modelMatrix);
	tr.viewParms.world = ori;
}

static void R_SetFrustumPlane(plane_t *plane, const vec3_t a, float sa, const vec3_t b, float sb, const vec3_t tip) {
	for (int i = 0; i < 3; i++)
		plane->normal[i] = a[i] * sa + b[i] * sb;
	plane->dist = DotProduct(tip, plane->normal);
	plane->type = PLANE_NON_AXIAL;
	SetPlaneSignbits(plane);
}

void R_SetupProjection(viewParams_t *dest, float zProj, bool computeFrustum) {
	// The eyes of a stereo pair sit apart along the camera's left axis.
	const float stereoSep = r_stereoSeparation->value;
	float d = 0;
	if (stereoSep != 0) {
		if (dest->stereoFrame == 1)
			d = zProj / stereoSep;
		else if (dest->stereoFrame == 2)
			d = -zProj / stereoSep;
	}
	const float ymax = zProj * tanf(DEG2RAD(dest->fovY) * 0.5f);
	const float xmax = zProj * tanf(DEG2RAD(dest->fovX) * 0.5f);

	float *m = dest->projectionMatrix;
	memset(m, 0, sizeof(dest->projectionMatrix));
	m[0] = zProj / xmax;
	m[5] = zProj / ymax;
	m[8] = d / xmax;
	m[11] = -1;
	m[12] = d * zProj / xmax;
	if (!computeFrustum)
		return;

	const vec3_t *axis = dest->orientation.axis;
	vec3_t tip;
	VectorMA(dest->orientation.origin, d, axis[1], tip);
	const float l1 = sqrtf((xmax + d) * (xmax + d) + zProj * zProj);
	const float l2 = sqrtf((d - xmax) * (d - xmax) + zProj * zProj);
	R_SetFrustumPlane(&dest->frustum[0], axis[0], (xmax + d) / l1, axis[1], zProj / l1, tip);
	R_SetFrustumPlane(&dest->frustum[1], axis[0], (xmax - d) / l2, axis[1], -zProj / l2, tip);
	const float l3 = sqrtf(ymax * ymax + zProj * zProj);
	R_SetFrustumPlane(&dest->frustum[2], axis[0], ymax / l3, axis[2], zProj / l3, tip);
	R_SetFrustumPlane(&dest->frustum[3], axis[0], ymax / l3, axis[2], -zProj / l3, tip);

	plane_t *nearPlane = &dest->frustum[4];
	VectorCopy(axis[0], nearPlane->normal);
	nearPlane->dist = DotProduct(tip, nearPlane->normal) + r_zNear->value;
	nearPlane->type = PLANE_NON_AXIAL;
	SetPlaneSignbits(nearPlane);
}

void R_SetFarClip(viewParams_t *dest) {
	if (tr.refdef.rdflags & RDF_NOWORLDMODEL) {
		dest->zFar = 2048.0f;
	} else {
		float farthest = 0;
		for (int i = 0; i < 8; i++) {
			const vec3_t corner = {dest->visBounds[i & 1][0], dest->visBounds[(i >> 1) & 1][1],
			                       dest->visBounds[(i >> 2) & 1][2]};
			vec3_t delta;
			VectorSubtract(corner, dest->orientation.origin, delta);
			const float distance = VectorLengthSquared(delta);
			if (distance > farthest)
				farthest = distance;
		}
		dest->zFar = sqrtf(farthest);
	}
	R_SetupProjectionZ(dest);
}

void R_PortalPlaneInEye(const viewParams_t *view, float plane[4]) {
	const vec3_t *axis = view->orientation.axis;
	const vec_t *normal = view->portalPlane.normal;
	plane[0] = -DotProduct(axis[1], normal);
	plane[1] = DotProduct(axis[2], normal);
	plane[2] = -DotProduct(axis[0], normal);
	plane[3] = DotProduct(normal, view->orientation.origin) - view->portalPlane.dist;
}

static float R_Sign(float v) {
	return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f;
}

void R_SetupProjectionZReversed(viewParams_t *dest) {
	const float zNear = r_zNear->value, zFar = dest->zFar;
	const float depth = zFar - zNear;
	float *m = dest->projectionMatrix;
	m[2] = 0;
	m[6] = 0;
	m[10] = zNear / depth;
	m[14] = zNear * zFar / depth;
	if (!dest->portalView)
		return;

	// The portal's plane becomes the near plane.
	float p[4];
	R_PortalPlaneInEye(dest, p);
	const float q[4] = {(R_Sign(p[0]) + m[8]) / m[0], (R_Sign(p[1]) + m[9]) / m[5], -1.0f, -1.0f / zNear};
	const float scale = 2.0f / (p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3]);
	m[2] = -p[0] * scale;
	m[6] = -p[1] * scale;
	m[10] = -p[2] * scale - 1.0f;
	m[14] = -p[3] * scale;
}

// ---- Draw and lit surfaces ---------------------------------------------------------------------

static unsigned R_SortKey(const renderShader_t *shader, int fogIndex) {
	return ((unsigned)shader->sortedPosition & QSORT_SHADERNUM_MASK) << QSORT_SHADERNUM_SHIFT |
	       (unsigned)tr.shiftedEntityNum |
	       ((unsigned)fogIndex & QSORT_FOGNUM_MASK) << QSORT_FOGNUM_SHIFT;
}

void R_AddDrawSurf(surfaceKind_t *surface, renderShader_t *shader, int fogIndex, int dlightMap) {
	if (tr.refdef.numDrawSurfs >= MAX_DRAWSURFS) {
		tr.droppedDrawSurfs++;
		return;
	}
	drawSurfEntry_t *entry = &tr.refdef.drawSurfs[tr.refdef.numDrawSurfs++];
	entry->sort = R_SortKey(shader, fogIndex) | ((unsigned)dlightMap & 1);
	entry->surface = surface;
}

void R_AddLitSurf(surfaceKind_t *surface, renderShader_t *shader, int fogIndex) {
	if (tr.refdef.numLitSurfs >= MAX_LITSURFS) {
		tr.droppedLitSurfs++;
		return;
	}
	tr.pc.c_dlightSurfaces++;
	litSurfEntry_t *entry = &tr.refdef.litSurfs[tr.refdef.numLitSurfs++];
	entry->sort = R_SortKey(shader, fogIndex);
	entry->surface = surface;
	entry->next = nullptr;
	dynLight_t *light = tr.light;
	if (light->tail)
		light->tail->next = entry;
	else
		light->head = entry;
	light->tail = entry;
}

void R_DecomposeLitSort(unsigned sort, int *entityNum, renderShader_t **shader, int *fogNum) {
	*fogNum = (int)((sort >> QSORT_FOGNUM_SHIFT) & QSORT_FOGNUM_MASK);
	*shader = tr.sortedShaders[(sort >> QSORT_SHADERNUM_SHIFT) & QSORT_SHADERNUM_MASK];
	*entityNum = (int)((sort >> QSORT_ENTITYNUM_SHIFT) & QSORT_ENTITYNUM_MASK);
}

void R_DecomposeSort(unsigned sort, int *entityNum, renderShader_t **shader, int *fogNum, int *dlightMap) {
	R_DecomposeLitSort(sort, entityNum, shader, fogNum);
	*dlightMap = (int)(sort & 1);
}

// ---- Sorting -------------------------------------------------------------------------------------

// The scratch array of the radix sort: one frame's worth of entries.
static drawSurfEntry_t r_radixScratch[MAX_DRAWSURFS];

// One stable counting pass on one byte of the key.
static void R_RadixPass(int byte, int size, const drawSurfEntry_t *source, drawSurfEntry_t *dest) {
	const int shift = byte * 8;
	int count[256] = {};
	for (int i = 0; i < size; i++)
		count[(source[i].sort >> shift) & 0xff]++;
	int index[256];
	index[0] = 0;
	for (int i = 1; i < 256; i++)
		index[i] = index[i - 1] + count[i - 1];
	for (int i = 0; i < size; i++)
		dest[index[(source[i].sort >> shift) & 0xff]++] = source[i];
}

void R_RadixSort(drawSurfEntry_t *source, int size) {
	if (size <= 0)
		return;
	if (size > MAX_DRAWSURFS)
		size = MAX_DRAWSURFS;
	R_RadixPass(0, size, source, r_radixScratch);
	R_RadixPass(1, size, r_radixScratch, source);
	R_RadixPass(2, size, source, r_radixScratch);
	R_RadixPass(3, size, r_radixScratch, source);
}

// Bottom-up merge sort on the list itself: passes merge neighbouring runs of 1, 2, 4, ...
// entries until one pass merges once. Equal keys keep their order.
litSurfEntry_t *R_SortLitSurfs(litSurfEntry_t *list, litSurfEntry_t **tail) {
	*tail = nullptr;
	if (!list)
		return nullptr;
	for (int run = 1;; run *= 2) {
		litSurfEntry_t *p = list, *head = nullptr, *last = nullptr;
		int merges = 0;
		while (p) {
			merges++;
			litSurfEntry_t *q = p;
			int psize = 0;
			for (int i = 0; i < run && q; i++, psize++)
				q = q->next;
			int qsize = run;
			while (psize > 0 || (qsize > 0 && q)) {
				litSurfEntry_t *e;
				if (psize == 0 || (qsize > 0 && q && q->sort < p->sort)) {
					e = q;
					q = q->next;
					qsize--;
				} else {
					e = p;
					p = p->next;
					psize--;
				}
				if (last)
					last->next = e;
				else
					head = e;
				last = e;
			}
			p = q;
		}
		last->next = nullptr;
		list = head;
		if (merges <= 1) {
			*tail = last;
			return list;
		}
	}
}

// ---- Views ----------------------------------------------------------------------------------------

// Sorts the view's entries, opens the portal views its first surfaces ask for
// (tr_portal.cpp), sorts the lights' lists and appends the draw-view command.
static void R_SortDrawSurfs(drawSurfEntry_t *drawSurfs, int numDrawSurfs) {
	R_RadixSort(drawSurfs, numDrawSurfs);

	// Portal surfaces sort first.
	for (int i = 0; i < numDrawSurfs; i++) {
		renderShader_t *shader;
		int entityNum, fogNum, dlightMap;
		R_DecomposeSort(drawSurfs[i].sort, &entityNum, &shader, &fogNum, &dlightMap);
		if (shader->sort > SS_PORTAL)
			break;
		if (shader->sort == SS_BAD)
			ri.Error(ERR_DROP, "Shader '%s'with sort == SS_BAD", shader->name);
		if (R_MirrorViewBySurface(&drawSurfs[i], entityNum)) {
			if (r_portalOnly->integer)
				return;
			// With the sky cleared to a colour the view may show more than one portal.
			if (!(r_fastSky->integer && rb_facts.canClearColor))
				break;
		}
	}

	if (r_dlightMode->integer && tr.viewParms.num_dlights) {
		for (int i = 0; i < tr.viewParms.num_dlights; i++) {
			dynLight_t *dl = &tr.viewParms.dlights[i];
			dl->head = R_SortLitSurfs(dl->head, &dl->tail);
		}
	}

	R_AddDrawSurfCmd(drawSurfs, numDrawSurfs);
}

// The fog volume of an entity: the first whose box the cube of the entity's radius
// around its origin overlaps, else 0.
static int R_EntityFogNum(const sceneEntity_t *ent) {
	return (ent->e.renderfx & RF_NOFOG) ? 0 : R_ModelFogNum(ent->e.origin, ent->e.radius);
}

void R_AddEntitySurfaces(void) {
	if (!r_drawEntities->integer)
		return;
	const bool portalView = tr.viewParms.portalView != 0;
	for (int i = 0; i < tr.refdef.num_entities; i++) {
		sceneEntity_t *ent = tr.currentEntity = &tr.refdef.entities[i];
		ent->needDlights = 0;
		tr.currentEntityNum = i;
		tr.shiftedEntityNum = i << QSORT_ENTITYNUM_SHIFT;

		if ((ent->e.renderfx & RF_FIRST_PERSON) && portalView)
			continue;

		switch (ent->e.reType) {
		case RT_PORTALSURFACE:
			break;  // marks a portal's camera; never drawn
		case RT_SPRITE:
		case RT_BEAM:
		case RT_LIGHTNING:
		case RT_RAIL_CORE:
		case RT_RAIL_RINGS:
			if ((ent->e.renderfx & RF_THIRD_PERSON) && !portalView)
				continue;
			// A sprite is a square facing the camera: its corners reach radius x sqrt(2).
			if (ent->e.reType == RT_SPRITE && R_CullPointAndRadius(ent->e.origin, ent->e.radius * 1.41421356f) == CULL_OUT)
				continue;
			R_AddDrawSurf(&entitySurface, R_GetShaderByHandle(ent->e.customShader), R_EntityFogNum(ent), 0);
			break;
		case RT_MODEL:
			R_RotateForEntity(ent, &tr.viewParms, &tr.ori);
			tr.currentModel = R_GetModelByHandle(ent->e.hModel);
			if (!tr.currentModel) {
				R_AddDrawSurf(&entitySurface, tr.defaultShader, 0, 0);
				break;
			}
			switch (tr.currentModel->type) {
			case MOD_BAD:
				// Shown as its axes, except a third-person model in the main view.
				if ((ent->e.renderfx & RF_THIRD_PERSON) && !portalView)
					break;
				R_AddDrawSurf(&entitySurface, tr.defaultShader, 0, 0);
				break;
			case MOD_BRUSH:
				R_AddBrushModelSurfaces(ent);
				break;
			case MOD_MESH:
				R_AddMD3Surfaces(ent);
				break;
			case MOD_MDR:
				R_MDRAddAnimSurfaces(ent);
				break;
			case MOD_IQM:
				R_AddIQMSurfaces(ent);
				break;
			default:
				ri.Error(ERR_DROP, "R_AddEntitySurfaces: Bad modeltype");
			}
			break;
		default:
			ri.Error(ERR_DROP, "R_AddEntitySurfaces: Bad reType");
		}
	}
}

// The view's surfaces: the world's, the scene polygons, then, with the projection
// finished, the entities.
static void R_GenerateDrawSurfs(void) {
	R_AddWorldSurfaces();
	R_AddPolygonSurfaces();
	R_SetFarClip(&tr.viewParms);
	R_AddEntitySurfaces();
}

void R_RenderView(const viewParams_t *parms) {
	if (parms->viewportWidth <= 0 || parms->viewportHeight <= 0)
		return;
	tr.viewCount++;
	tr.viewParms = *parms;
	tr.viewParms.frameSceneNum = tr.frameSceneNum;
	tr.viewParms.frameCount = tr.frameCount;
	const int firstDrawSurf = tr.refdef.numDrawSurfs;

	R_RotateForViewer();
	R_SetupProjection(&tr.viewParms, r_zProj->value, true);
	R_GenerateDrawSurfs();

	R_SortDrawSurfs(tr.refdef.drawSurfs + firstDrawSurf, tr.refdef.numDrawSurfs - firstDrawSurf);
}
