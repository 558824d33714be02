// tr_portal.cpp: portal and mirror views. While a view's sorted surfaces are walked, each
// surface whose shader sorts as a portal is offered here: it is tessellated into the batch
// to see whether any of it is on screen and facing the camera, the scene's portal-surface
// entity near its plane says whether it is a mirror (origin equal to old origin) or a
// window onto a remote camera, and the new view is built from the two orientations (the
// surface's and the camera's), given copies of the lights when the frame has room, a
// scissor around the surface when the sky is cleared, and rendered before the current
// view's own command. A view opened this way never opens another.

#include <cmath>

#include "renderer/common/tr_local.h"
#include "renderer/common/tr_bsp.h"
#include "renderer/vulkan/tr_tess.h"

// Portal-surface entities farther than this from a surface's plane do not belong to it.
constexpr float PORTAL_ENTITY_RANGE = 64.0f;

void R_PlaneForSurface(const surfaceKind_t *surface, plane_t *plane) {
	memset(plane, 0, sizeof(*plane));
	plane->normal[0] = 1;
	if (!surface)
		return;
	switch (*surface) {
	case SK_FACE:
		*plane = ((const surfaceFace_t *)surface)->plane;
		return;
	case SK_TRIANGLES: {
		const surfaceTriangles_t *tri = (const surfaceTriangles_t *)surface;
		if (tri->numIndexes < 3)
			return;
		const worldVertex_t *v = tri->verts;
		PlaneFromPoints(plane, v[tri->indexes[0]].xyz, v[tri->indexes[1]].xyz, v[tri->indexes[2]].xyz);
		return;
	}
	case SK_POLY: {
		const scenePoly_t *poly = (const scenePoly_t *)surface;
		if (poly->numVerts < 3)
			return;
		PlaneFromPoints(plane, poly->verts[0].xyz, poly->verts[1].xyz, poly->verts[2].xyz);
		return;
	}
	default:
		return;
	}
}

void R_MirrorVector(const vec3_t in, const viewOrientation_t *surface, const viewOrientation_t *camera, vec3_t out) {
	VectorClear(out);
	for (int i = 0; i < 3; i++)
		VectorMA(out, DotProduct(in, surface->axis[i]), camera->axis[i], out);
}

static void R_MirrorPoint(const vec3_t in, const viewOrientation_t *surface, const viewOrientation_t *camera,
                          vec3_t out) {
	vec3_t local;
	VectorSubtract(in, surface->origin, local);
	R_MirrorVector(local, surface, camera, out);
	VectorAdd(out, camera->origin, out);
}

// The first portal-surface entity of the scene within range of the plane, or null.
static const sceneEntity_t *R_PortalEntityForPlane(const plane_t *plane) {
	for (int i = 0; i < tr.refdef.num_entities; i++) {
		const sceneEntity_t *e = &tr.refdef.entities[i];
		if (e->e.reType != RT_PORTALSURFACE)
			continue;
		const float d = DotProduct(e->e.origin, plane->normal) - plane->dist;
		if (d >= -PORTAL_ENTITY_RANGE && d <= PORTAL_ENTITY_RANGE)
			return e;
	}
	return nullptr;
}

static bool R_IsMirrorEntity(const sceneEntity_t *e) {
	return VectorCompare(e->e.origin, e->e.oldorigin);
}

// The turn of a remote camera about its forward axis, in degrees: continuous (frame degrees
// a second) or a swing about the skin number while the old frame is set; else the skin number.
static float R_PortalCameraTurn(const refEntity_t *e) {
	if (e->oldframe) {
		if (e->frame)
			return (float)tr.refdef.time * 0.001f * (float)e->frame;
		return (float)e->skinNum + sinf((float)tr.refdef.time * 0.003f) * 4.0f;
	}
	return (float)e->skinNum;
}

// The surface and camera orientations of a portal surface with the given (rotated) plane,
// the new view's visibility origin and its portal kind; false without a portal entity.
static bool R_GetPortalOrientations(const sceneEntity_t *e, const plane_t *plane, viewOrientation_t *surface,
                                    viewOrientation_t *camera, vec3_t pvsOrigin, int *portalView) {
	VectorCopy(plane->normal, surface->axis[0]);
	PerpendicularVector(surface->axis[1], surface->axis[0]);
	CrossProduct(surface->axis[0], surface->axis[1], surface->axis[2]);
	VectorCopy(e->e.oldorigin, pvsOrigin);

	if (R_IsMirrorEntity(e)) {
		VectorScale(plane->normal, plane->dist, surface->origin);
		VectorCopy(surface->origin, camera->origin);
		VectorSubtract(vec3_origin, surface->axis[0], camera->axis[0]);
		VectorCopy(surface->axis[1], camera->axis[1]);
		VectorCopy(surface->axis[2], camera->axis[2]);
		*portalView = 2;
		return true;
	}

	const float d = DotProduct(e->e.origin, plane->normal) - plane->dist;
	VectorMA(e->e.origin, -d, plane->normal, surface->origin);
	VectorCopy(e->e.oldorigin, camera->origin);
	VectorSubtract(vec3_origin, e->e.axis[0], camera->axis[0]);
	VectorSubtract(vec3_origin, e->e.axis[1], camera->axis[1]);
	VectorCopy(e->e.axis[2], camera->axis[2]);
	if (e->e.oldframe || e->e.skinNum) {
		vec3_t turned;
		RotatePointAroundVector(turned, camera->axis[0], camera->axis[1], R_PortalCameraTurn(&e->e));
		VectorCopy(turned, camera->axis[1]);
		CrossProduct(camera->axis[0], camera->axis[1], camera->axis[2]);
	}
	*portalView = 1;
	return true;
}

// What the visibility test learnt of the surface.
struct portalBatch_t {
	int numVertexes;       // left in tess.xyz for the scissor
	float shortest;        // the smallest squared distance from the camera to a triangle
};

// Clip-space outcodes of a point against the six bounds.
static unsigned R_ClipBits(const vec4_t clip) {
	unsigned bits = 0;
	for (int j = 0; j < 3; j++) {
		if (clip[j] >= clip[3])
			bits |= 1u << j;
		else if (clip[j] <= -clip[3])
			bits |= 8u << j;
	}
	return bits;
}

// Tessellates the surface into the batch and tells whether it is on screen with a
// triangle facing the camera. The batch is left empty, its positions kept.
static bool R_PortalSurfaceSeen(const drawSurfEntry_t *drawSurf, renderShader_t *shader, int fogNum, int entityNum,
                                portalBatch_t *out) {
	R_RotateForViewer();
	const surfaceKind_t kind = *drawSurf->surface;
	if ((unsigned)kind >= (unsigned)SK_NUM_SURFACE_KINDS)
		return false;
	// The batch must not be drawn here: a grid that would not fit in one batch is not
	// offered to it (a face or soup that large is refused by the batch itself).
	if (kind == SK_GRID) {
		int verts = 0, indexes = 0;
		tess.numVertexes = tess.numIndexes = 0;
		RB_SurfaceGridEstimate((const surfaceGrid_t *)drawSurf->surface, &verts, &indexes);
		if (verts >= SHADER_MAX_VERTEXES || indexes >= SHADER_MAX_INDEXES)
			return false;
	}
	// The surface handlers read the back end's entity and view, which are idle until the
	// frame's commands run.
	backEnd.drawEntity = entityNum == REFENTITYNUM_WORLD ? &tr.worldEntity : &tr.refdef.entities[entityNum];
	backEnd.viewParams = tr.viewParms;
	backEnd.entityOrientation = tr.ori;
	RB_BeginSurface(shader, fogNum);
	tess.allowVBO = 0;  // the positions are needed, not the static buffer's item
	tess.vboIndex = 0;
	rb_surfaceTable[kind]((void *)drawSurf->surface);
	const int numVertexes = tess.numVertexes, numIndexes = tess.numIndexes;
	tess.numVertexes = tess.numIndexes = 0;

	unsigned andBits = ~0u;
	for (int i = 0; i < numVertexes; i++) {
		vec4_t eye, clip;
		R_TransformModelToClip(tess.xyz[i], tr.ori.modelMatrix, tr.viewParms.projectionMatrix, eye, clip);
		andBits &= R_ClipBits(clip);
	}
	if (numVertexes > 0 && andBits)
		return false;

	int facing = numIndexes / 3;
	float shortest = 100000000.0f;
	for (int i = 0; i + 2 < numIndexes; i += 3) {
		const uint32_t v = tess.indexes[i];
		if (v >= (uint32_t)numVertexes) {
			facing--;
			continue;
		}
		vec3_t toVertex;
		VectorSubtract(tess.xyz[v], tr.viewParms.orientation.origin, toVertex);
		const float len = VectorLengthSquared(toVertex);
		if (len < shortest)
			shortest = len;
		if (DotProduct(toVertex, tess.normal[v]) >= 0)
			facing--;
	}
	if (facing <= 0)
		return false;
	out->numVertexes = numVertexes;
	out->shortest = shortest;
	return true;
}

static float R_ClampUnit(float v) {
	return v < -1 ? -1 : v > 1 ? 1 : v;
}

// The portal view's scissor: the surface's screen rectangle within the current viewport.
static void R_PortalScissor(int numVertexes, viewParams_t *newParms) {
	float mvp[16];
	myGlMultMatrix(tr.ori.modelMatrix, tr.viewParms.projectionMatrix, mvp);
	float x0 = 1, x1 = -1, y0 = 1, y1 = -1;  // empty
	for (int i = 0; i < numVertexes; i++) {
		const float *p = tess.xyz[i];
		float clip[4];
		for (int k = 0; k < 4; k++)
			clip[k] = mvp[k] * p[0] + mvp[4 + k] * p[1] + mvp[8 + k] * p[2] + mvp[12 + k];
		const float w = clip[3];
		if (w > 0) {
			const float x = R_ClampUnit(clip[0] / w), y = R_ClampUnit(clip[1] / w);
			x0 = x < x0 ? x : x0;
			x1 = x > x1 ? x : x1;
			y0 = y < y0 ? y : y0;
			y1 = y > y1 ? y : y1;
			continue;
		}
		vec3_t world;
		R_LocalPointToWorld(tess.xyz[i], world);
		float d[4];
		for (int k = 0; k < 4; k++)
			d[k] = DotProduct(world, tr.viewParms.frustum[k].normal) - tr.viewParms.frustum[k].dist;
		if (d[0] < 0 && d[1] < 0) {
			if (d[0] < d[1])
				x1 = 1;
			else
				x0 = -1;
		} else if (d[0] < 0) {
			x1 = 1;
		} else if (d[1] < 0) {
			x0 = -1;
		}
		if (d[2] < 0 && d[3] < 0) {
			if (d[2] < d[3])
				y0 = -1;
			else
				y1 = 1;
		} else if (d[2] < 0) {
			y0 = -1;
		} else if (d[3] < 0) {
			y1 = 1;
		}
	}
	const float vw = (float)tr.viewParms.viewportWidth, vh = (float)tr.viewParms.viewportHeight;
	const int left = (int)(((x0 + 1) * vw - 1) * 0.5f), right = (int)(((x1 + 1) * vw + 1) * 0.5f);
	const int bottom = (int)(((y0 + 1) * vh - 1) * 0.5f), top = (int)(((y1 + 1) * vh + 1) * 0.5f);
	newParms->scissorX = tr.viewParms.viewportX + left;
	newParms->scissorY = tr.viewParms.viewportY + bottom;
	newParms->scissorWidth = right - left;
	newParms->scissorHeight = top - bottom;
}

// The new view shares the current view's lights unless the frame has room for copies,
// which keep the portal view's lit-surface lists apart from the current view's.
static void R_PortalLights(viewParams_t *newParms) {
	const int count = tr.viewParms.num_dlights;
	if (r_numdlights + count > MAX_DLIGHTS || count <= 0)
		return;
	dynLight_t *copies = &backEndData->dlights[r_numdlights];
	memcpy(copies, tr.viewParms.dlights, sizeof(dynLight_t) * (size_t)count);
	for (int i = 0; i < count; i++)
		copies[i].head = copies[i].tail = nullptr;
	r_numdlights += count;
	newParms->dlights = copies;
}

bool R_MirrorViewBySurface(const drawSurfEntry_t *drawSurf, int entityNum) {
	if (tr.viewParms.portalView) {
		ri.Printf(PRINT_DEVELOPER, "WARNING: recursive mirror/portal found\n");
		return false;
	}
	if (r_noPortals->integer >= 2)
		return false;

	renderShader_t *shader;
	int sortEntity, fogNum, dlightMap;
	R_DecomposeSort(drawSurf->sort, &sortEntity, &shader, &fogNum, &dlightMap);
	portalBatch_t batch;
	if (!R_PortalSurfaceSeen(drawSurf, shader, fogNum, entityNum, &batch))
		return false;

	plane_t originalPlane, plane;
	R_PlaneForSurface(drawSurf->surface, &originalPlane);
	if (entityNum != REFENTITYNUM_WORLD) {
		tr.currentEntityNum = entityNum;
		tr.currentEntity = &tr.refdef.entities[entityNum];
		R_RotateForEntity(tr.currentEntity, &tr.viewParms, &tr.ori);
		const float *origin = tr.currentEntity->e.origin;
		R_LocalNormalToWorld(originalPlane.normal, plane.normal);
		plane.dist = originalPlane.dist + DotProduct(plane.normal, origin);
		originalPlane.dist += DotProduct(originalPlane.normal, origin);
	} else {
		plane = originalPlane;
	}

	const sceneEntity_t *portalEntity = R_PortalEntityForPlane(&originalPlane);
	if (!portalEntity || !R_IsMirrorEntity(portalEntity)) {
		if (batch.shortest > shader->portalRange * shader->portalRange)
			return false;
		if (r_noPortals->integer)
			return false;
	}
	if (!portalEntity)
		return false;

	viewParams_t newParms = tr.viewParms;
	newParms.portalView = 0;
	const viewParams_t oldParms = tr.viewParms;

	viewOrientation_t surface, camera;
	memset(&surface, 0, sizeof(surface));
	memset(&camera, 0, sizeof(camera));
	R_GetPortalOrientations(portalEntity, &plane, &surface, &camera, newParms.pvsOrigin, &newParms.portalView);

	R_PortalLights(&newParms);
	if (batch.numVertexes > 2 && r_fastSky->integer && rb_facts.canClearColor)
		R_PortalScissor(batch.numVertexes, &newParms);

	R_MirrorPoint(oldParms.orientation.origin, &surface, &camera, newParms.orientation.origin);
	for (int i = 0; i < 3; i++)
		R_MirrorVector(oldParms.orientation.axis[i], &surface, &camera, newParms.orientation.axis[i]);
	VectorSubtract(vec3_origin, camera.axis[0], newParms.portalPlane.normal);
	newParms.portalPlane.dist = DotProduct(camera.origin, newParms.portalPlane.normal);

	if (newParms.viewportWidth > 0 && newParms.viewportHeight > 0)
		R_RenderView(&newParms);

	tr.viewParms = oldParms;
	return true;
}
