// tr_world.cpp: the world pass of a view. Marks the leaves the camera's visibility row and
// the view's area mask allow (and their parents), walks the tree front to back with
// frustum culling, and adds every visible world surface once per view. Dynamic lights
// ride the same walk: with r_dlightMode 0 as bits split at each node and stored on the
// surfaces, otherwise as a walk per light that fills the light's lit-surface list. Brush
// models use the same surface test in their own orientation. Also the point queries
// R_PointInLeaf and R_inPVS.

#include "renderer/common/tr_local.h"

// The bit of a light count that a view can carry on its surfaces.
constexpr int MAX_VIEW_LIGHT_BITS = 32;

// ---- Point queries ------------------------------------------------------------------------------

worldNode_t *R_PointInLeaf(const vec3_t p) {
	if (!tr.world)
		ri.Error(ERR_DROP, "R_PointInLeaf: bad model");
	// Contents of -1 mark a decision node; any other value ends the descent at a leaf. A point
	// exactly on a plane goes to children[1].
	worldNode_t *node = tr.world->nodes;
	while (node->contents == -1) {
		const plane_t *plane = node->plane;
		node = DotProduct(p, plane->normal) - plane->dist > 0 ? node->children[0] : node->children[1];
	}
	return node;
}

bool R_inPVS(const vec3_t p1, const vec3_t p2) {
	const int cluster1 = R_PointInLeaf(p1)->cluster;
	const int cluster2 = R_PointInLeaf(p2)->cluster;
	// A leaf outside every cluster has no bit in any row.
	if (cluster1 < 0 || cluster2 < 0)
		return false;
	const byte *row = ri.CM_ClusterPVS(cluster1);
	if (!row)
		return false;
	// Rows hold one bit per cluster, lowest bit first: cluster 19 is bit 3 of byte 2.
	return (row[cluster2 >> 3] & (1 << (cluster2 & 7))) != 0;
}

// ---- Leaf marking -------------------------------------------------------------------------------

static bool R_AreaHidden(int area) {
	// An area number the mask cannot hold counts as not hidden.
	if (area < 0 || area >= MAX_MAP_AREA_BYTES * 8)
		return false;
	return (tr.refdef.areamask[area >> 3] & (1 << (area & 7))) != 0;
}

// Stamps the nodes this view may enter with a new tr.visCount. Both tree walks stop at a node
// whose viewCount differs, so this has to run before them.
void R_MarkLeaves(void) {
	if (r_lockPVS->integer)
		return;
	worldData_t *w = tr.world;
	const worldNode_t *leaf = R_PointInLeaf(tr.viewParms.pvsOrigin);
	const int cluster = leaf->cluster;
	// With the same cluster and area mask, the stamps of the earlier call still hold and
	// tr.visCount must stay as it is.
	if (tr.viewCluster == cluster && !tr.refdef.areamaskModified && !r_showCluster->modified)
		return;
	if (r_showCluster->modified) {
		r_showCluster->modified = false;
		if (r_showCluster->integer)
			ri.Printf(PRINT_ALL, "cluster:%i  area:%i\n", cluster, leaf->area);
	}
	tr.viewCluster = cluster;
	// Raising the counter invalidates every older stamp at once, with no pass to clear them.
	tr.visCount++;

	// Solid leaves (contents 1) are never walked.
	if (r_noVis->integer || cluster == -1) {
		// Without usable visibility, all nodes but solid leaves are stamped directly; no parent
		// climb is needed, and the area mask is not consulted.
		for (int i = 0; i < w->numNodes; i++) {
			if (w->nodes[i].contents != 1)
				w->nodes[i].viewCount = tr.visCount;
		}
		return;
	}

	// The novis row stands in when the map has no visibility data or the cluster is out of range.
	const byte *row = w->novis;
	if (w->vis && cluster >= 0 && cluster < w->numClusters)
		row = w->vis + (size_t)cluster * w->clusterBytes;

	for (int i = 0; i < w->numNodes; i++) {
		worldNode_t *node = &w->nodes[i];
		// Decision nodes read as cluster 0, area 0.
		const int c = node->contents == -1 ? 0 : node->cluster;
		const int area = node->contents == -1 ? 0 : node->area;
		if (c < 0 || c >= w->numClusters)
			continue;
		if (!(row[c >> 3] & (1 << (c & 7))))
			continue;
		if (R_AreaHidden(area))
			continue;
		// Parents are stamped because the walks start at the root and would otherwise never reach
		// the leaf. The climb may stop at a stamped node, since whoever stamped it went on up to
		// the root.
		for (worldNode_t *parent = node; parent && parent->viewCount != tr.visCount; parent = parent->parent)
			parent->viewCount = tr.visCount;
	}
}

// ---- Surfaces -----------------------------------------------------------------------------------

// The light bits that survive a face's plane test, measured in the current orientation.
static int R_DlightFace(const surfaceFace_t *face, int dlightBits) {
	for (int i = 0; i < tr.viewParms.num_dlights; i++) {
		if (!(dlightBits & (1 << i)))
			continue;
		const dynLight_t *dl = &tr.viewParms.dlights[i];
		// The distance is signed and both sides count: with radius 200, a light at 150 or -150
		// keeps its bit, while one at 250 or -250 loses it.
		const float d = DotProduct(dl->transformed, face->plane.normal) - face->plane.dist;
		if (d < -dl->radius || d > dl->radius)
			dlightBits &= ~(1 << i);
	}
	return dlightBits;
}

// The light bits whose lights reach a grid's bounds (world origins).
static int R_DlightGrid(const surfaceGrid_t *grid, int dlightBits) {
	for (int i = 0; i < tr.viewParms.num_dlights; i++) {
		if (!(dlightBits & (1 << i)))
			continue;
		const dynLight_t *dl = &tr.viewParms.dlights[i];
		for (int j = 0; j < 3; j++) {
			// Separation on one axis is enough to drop the light, so the remaining axes are
			// skipped.
			if (dl->origin[j] - dl->radius > grid->meshBounds[1][j] ||
			    dl->origin[j] + dl->radius < grid->meshBounds[0][j]) {
				dlightBits &= ~(1 << i);
				break;
			}
		}
	}
	return dlightBits;
}

// True when the surface is culled for this view.
static bool R_CullSurface(const worldSurface_t *surf) {
	if (r_noCull->integer)
		return false;
	switch (*surf->data) {
	case SK_GRID: {
		if (r_noCurves->integer)
			return true;
		const surfaceGrid_t *grid = (const surfaceGrid_t *)surf->data;
		// World grids are already in world space, so their sphere needs no transform; those of
		// brush models go through the local variant.
		const bool world = tr.currentEntityNum == REFENTITYNUM_WORLD;
		const int sphere = world ? R_CullPointAndRadius(grid->localOrigin, grid->meshRadius)
		                         : R_CullLocalPointAndRadius(grid->localOrigin, grid->meshRadius);
		if (sphere == CULL_OUT) {
			tr.pc.c_sphere_cull_patch_out++;
			return true;
		}
		if (sphere == CULL_IN) {
			tr.pc.c_sphere_cull_patch_in++;
			return false;
		}
		tr.pc.c_sphere_cull_patch_clip++;
		// The box is tested only when the sphere straddles the frustum, as the sphere has settled
		// the other cases.
		const int box = R_CullLocalBox(grid->meshBounds);
		if (box == CULL_OUT) {
			tr.pc.c_box_cull_patch_out++;
			return true;
		}
		if (box == CULL_IN)
			tr.pc.c_box_cull_patch_in++;
		else
			tr.pc.c_box_cull_patch_clip++;
		return false;
	}
	case SK_TRIANGLES:
		return R_CullLocalBox(((const surfaceTriangles_t *)surf->data)->bounds) == CULL_OUT;
	case SK_FACE: {
		// A cull value of 2 exempts the face from the plane test, so it is kept from either side.
		if (surf->shader->cull == 2 || !r_facePlaneCull->integer)
			return false;
		const surfaceFace_t *face = (const surfaceFace_t *)surf->data;
		const float d = DotProduct(tr.ori.viewOrigin, face->plane.normal);
		// The eye must be more than 8 units on the wrong side before the face is dropped. With
		// plane distance 100 and cull 0, an eye at 95 keeps it and one at 91 culls it.
		if (surf->shader->cull == 0)
			return d < face->plane.dist - 8;
		return d > face->plane.dist + 8;
	}
	default:
		return false;
	}
}

static void R_AddWorldSurface(worldSurface_t *surf, int dlightBits) {
	// Several leaves can list the same surface. The stamp is set before the cull test, so a
	// rejected surface is not tested again in this view either.
	if (surf->viewCount == tr.viewCount)
		return;
	surf->viewCount = tr.viewCount;
	if (R_CullSurface(surf))
		return;

	if (r_dlightMode->integer) {
		// Only surfaces that survive culling get this second stamp. R_AddLitSurface requires it,
		// so the camera's pass must come before any light's pass.
		surf->visibleViewCount = tr.viewCount;
		R_AddDrawSurf((surfaceKind_t *)surf->data, surf->shader, surf->fogIndex, 0);
		return;
	}

	// The flag passed to R_AddDrawSurf says whether any light remains. With no incoming bits the
	// surface's stored dlightBits are not rewritten, so they mean nothing for this view.
	int lit = 0;
	if (dlightBits) {
		switch (*surf->data) {
		case SK_FACE: {
			surfaceFace_t *face = (surfaceFace_t *)surf->data;
			face->dlightBits = R_DlightFace(face, dlightBits);
			lit = face->dlightBits ? 1 : 0;
			if (!lit)
				tr.pc.c_dlightSurfacesCulled++;
			break;
		}
		case SK_GRID: {
			surfaceGrid_t *grid = (surfaceGrid_t *)surf->data;
			grid->dlightBits = R_DlightGrid(grid, dlightBits);
			lit = grid->dlightBits ? 1 : 0;
			if (!lit)
				tr.pc.c_dlightSurfacesCulled++;
			break;
		}
		// Triangle surfaces get no test of their own and take the incoming bits as they are.
		case SK_TRIANGLES:
			((surfaceTriangles_t *)surf->data)->dlightBits = dlightBits;
			lit = 1;
			break;
		default:
			break;
		}
		if (lit)
			tr.pc.c_dlightSurfaces++;
	}
	R_AddDrawSurf((surfaceKind_t *)surf->data, surf->shader, surf->fogIndex, lit);
}

// ---- Per-light lists ----------------------------------------------------------------------------

bool R_LightCullBounds(const dynLight_t *dl, const vec3_t mins, const vec3_t maxs) {
	const float r = dl->radius;
	if (!dl->linear) {
		for (int i = 0; i < 3; i++) {
			if (maxs[i] < dl->transformed[i] - r || mins[i] > dl->transformed[i] + r)
				return true;
		}
		return false;
	}
	// A linear light is culled only if both ends miss the box on the same side of one axis. With
	// radius 10 and ends at 0 and 100, a box from 120 to 130 is culled, but one from 40 to 50 is
	// kept because it lies between them.
	for (int i = 0; i < 3; i++) {
		const float a = dl->transformed[i], b = dl->transformed2[i];
		if ((maxs[i] < a - r && maxs[i] < b - r) || (mins[i] > a + r && mins[i] > b + r))
			return true;
	}
	return false;
}

// Offers a surface seen in this view to the current light.
static void R_AddLitSurface(worldSurface_t *surf) {
	const dynLight_t *dl = tr.light;
	// The light count changes for each light, so a surface shared by leaves is offered once per
	// light, while another light can still take it. The view stamp limits lights to what the
	// camera pass kept.
	if (surf->visibleViewCount != tr.viewCount || surf->shader->dlightStage < 0 || surf->lightCount == tr.lightCount)
		return;
	surf->lightCount = tr.lightCount;
	bool culled = false;
	switch (*surf->data) {
	case SK_GRID: {
		const surfaceGrid_t *grid = (const surfaceGrid_t *)surf->data;
		culled = R_LightCullBounds(dl, grid->meshBounds[0], grid->meshBounds[1]);
		break;
	}
	case SK_TRIANGLES: {
		const surfaceTriangles_t *tris = (const surfaceTriangles_t *)surf->data;
		culled = R_LightCullBounds(dl, tris->bounds[0], tris->bounds[1]);
		break;
	}
	case SK_FACE: {
		const surfaceFace_t *face = (const surfaceFace_t *)surf->data;
		const float r = dl->radius;
		const float d = DotProduct(dl->transformed, face->plane.normal) - face->plane.dist;
		if (dl->linear) {
			const float d2 = DotProduct(dl->transformed2, face->plane.normal) - face->plane.dist;
			// Both ends must be out of reach on the same side. Ends on opposite sides mean the
			// segment crosses the plane, so the face stays.
			culled = (d > r && d2 > r) || (d < -r && d2 < -r);
		} else {
			culled = d > r || d < -r;
		}
		break;
	}
	default:
		break;
	}
	if (culled) {
		tr.pc.c_dlightSurfacesCulled++;
		return;
	}
	R_AddLitSurf((surfaceKind_t *)surf->data, surf->shader, surf->fogIndex);
}

// Takes tr.light down the tree into each side its radius touches. It recurses for children[0] only
// when both sides are reached and otherwise loops, which keeps the stack shallow.
static void R_RecursiveLightNode(worldNode_t *node) {
	const dynLight_t *dl = tr.light;
	for (;;) {
		// Nodes R_MarkLeaves did not stamp are skipped, so the light's walk stays within the
		// camera's visible set.
		if (node->viewCount != tr.visCount)
			return;
		if (node->contents != -1)
			break;
		const plane_t *plane = node->plane;
		const float r = dl->radius;
		const float d1 = DotProduct(dl->origin, plane->normal) - plane->dist;
		bool front = d1 > -r, back = d1 < r;
		if (dl->linear) {
			const float d2 = DotProduct(dl->origin2, plane->normal) - plane->dist;
			// Either end may open a side, so a segment crossing the plane goes down both.
			front = front || d2 > -r;
			back = back || d2 < r;
		}
		if (front && back) {
			R_RecursiveLightNode(node->children[0]);
			node = node->children[1];
		} else if (front) {
			node = node->children[0];
		} else if (back) {
			node = node->children[1];
		} else {
			// Reached when neither side opens, as for a point light of radius 0 lying exactly on
			// the plane.
			return;
		}
	}
	tr.pc.c_leafs++;
	for (int i = 0; i < node->numMarkSurfaces; i++)
		R_AddLitSurface(node->firstMarkSurface[i]);
}

// ---- The tree walk ------------------------------------------------------------------------------

static void R_RecursiveWorldNode(worldNode_t *node, unsigned planeBits, unsigned dlightBits) {
	for (;;) {
		if (node->viewCount != tr.visCount)
			return;
		if (!r_noCull->integer) {
			for (int i = 0; i < 4; i++) {
				if (!(planeBits & (1u << i)))
					continue;
				// Side 2 is wholly behind the plane, so the entire subtree is out. Side 1 is
				// wholly in front, and as children lie inside their parent's box, the plane need
				// not be tested again below.
				const int side = BoxOnPlaneSide(node->mins, node->maxs, &tr.viewParms.frustum[i]);
				if (side == 2)
					return;
				if (side == 1)
					planeBits &= ~(1u << i);
			}
		}
		if (node->contents != -1)
			break;

		unsigned frontBits = 0, backBits = 0;
		if (!r_dlightMode->integer && dlightBits) {
			const plane_t *plane = node->plane;
			for (int i = 0; i < tr.viewParms.num_dlights; i++) {
				if (!(dlightBits & (1u << i)))
					continue;
				const dynLight_t *dl = &tr.viewParms.dlights[i];
				const float d = DotProduct(dl->origin, plane->normal) - plane->dist;
				// A light within its radius of the plane goes to both children. With radius 200, a
				// distance of 50 sets both bits, 300 only the front one and -300 only the back
				// one.
				if (d > -dl->radius)
					frontBits |= 1u << i;
				if (d < dl->radius)
					backBits |= 1u << i;
			}
		}
		// The first child recurses and the second reuses this loop, so planeBits must be passed by
		// value and dlightBits replaced only after the call.
		R_RecursiveWorldNode(node->children[0], planeBits, frontBits);
		node = node->children[1];
		dlightBits = backBits;
	}

	tr.pc.c_leafs++;
	// Leaves that pass the frustum test grow visBounds, which R_AddWorldSurfaces cleared before
	// the walk.
	AddPointToBounds(node->mins, tr.viewParms.visBounds[0], tr.viewParms.visBounds[1]);
	AddPointToBounds(node->maxs, tr.viewParms.visBounds[0], tr.viewParms.visBounds[1]);
	for (int i = 0; i < node->numMarkSurfaces; i++)
		R_AddWorldSurface(node->firstMarkSurface[i], (int)dlightBits);
}

void R_AddWorldSurfaces(void) {
	if (!r_drawWorld->integer || (tr.refdef.rdflags & RDF_NOWORLDMODEL) || !tr.world)
		return;
	// The surface code reads the current entity and orientation from tr, so both must describe the
	// world before the walk; R_CullSurface, for one, takes the eye position from tr.ori.
	tr.currentEntityNum = REFENTITYNUM_WORLD;
	tr.shiftedEntityNum = REFENTITYNUM_WORLD << QSORT_ENTITYNUM_SHIFT;
	tr.currentEntity = &tr.worldEntity;
	tr.ori = tr.viewParms.world;

	R_MarkLeaves();
	ClearBounds(tr.viewParms.visBounds[0], tr.viewParms.visBounds[1]);

	// World surfaces are lit in world space.
	R_TransformDlights(tr.viewParms.num_dlights, tr.viewParms.dlights, &tr.viewParms.world);
	// Surfaces carry one bit per light in 32 bits, so further lights are cut from the view in
	// either mode. Three lights give the mask 7; 32 is handled apart because shifting a 32-bit
	// value by 32 is undefined.
	if (tr.viewParms.num_dlights > MAX_VIEW_LIGHT_BITS)
		tr.viewParms.num_dlights = MAX_VIEW_LIGHT_BITS;
	const unsigned dlightBits =
	    tr.viewParms.num_dlights >= 32 ? 0xffffffffu : (1u << tr.viewParms.num_dlights) - 1;
	// The value 15 turns on all four frustum planes. In the per-light mode no bits travel with the
	// walk.
	R_RecursiveWorldNode(tr.world->nodes, 15, r_dlightMode->integer ? 0 : dlightBits);

	if (r_dlightMode->integer) {
		for (int i = 0; i < tr.viewParms.num_dlights; i++) {
			dynLight_t *dl = &tr.viewParms.dlights[i];
			// World surfaces are tested in world space, so the transformed ends are simply the
			// origins.
			VectorCopy(dl->origin, dl->transformed);
			VectorCopy(dl->origin2, dl->transformed2);
			// Cleared before the cull test, so a culled light is left with an empty list rather
			// than an old one.
			dl->head = dl->tail = nullptr;
			if (R_CullDlight(dl) == CULL_OUT) {
				tr.pc.c_dlightSurfacesCulled++;
				continue;
			}
			// The walk and R_AddLitSurface find their light through tr.light, and the new count
			// makes the surfaces eligible again.
			tr.light = dl;
			tr.lightCount++;
			R_RecursiveLightNode(tr.world->nodes);
		}
	}
}

// ---- Brush models ---------------------------------------------------------------------------------

int R_DlightBmodel(const brushModel_t *bmodel) {
	R_TransformDlights(tr.viewParms.num_dlights, tr.viewParms.dlights, &tr.ori);
	int mask = 0;
	for (int i = 0; i < tr.viewParms.num_dlights && i < MAX_VIEW_LIGHT_BITS; i++) {
		const dynLight_t *dl = &tr.viewParms.dlights[i];
		int j;
		for (j = 0; j < 3; j++) {
			if (dl->transformed[j] - bmodel->bounds[1][j] > dl->radius ||
			    bmodel->bounds[0][j] - dl->transformed[j] > dl->radius)
				break;
		}
		// A j of 3 means no axis separated the light from the box.
		if (j == 3)
			mask |= 1 << i;
	}
	tr.currentEntity->needDlights = mask != 0;
	// Every surface starts with the model's full mask; R_AddWorldSurface then narrows it for faces
	// and grids that are not culled.
	for (int i = 0; i < bmodel->numSurfaces; i++) {
		int *data = bmodel->firstSurface[i].data;
		switch (*data) {
		case SK_FACE:
			((surfaceFace_t *)data)->dlightBits = mask;
			break;
		case SK_GRID:
			((surfaceGrid_t *)data)->dlightBits = mask;
			break;
		case SK_TRIANGLES:
			((surfaceTriangles_t *)data)->dlightBits = mask;
			break;
		default:
			break;
		}
	}
	return mask;
}

void R_AddBrushModelSurfaces(sceneEntity_t *ent) {
	const brushModel_t *bmodel = tr.currentModel->bmodel;
	if (!bmodel || R_CullLocalBox(bmodel->bounds) == CULL_OUT)
		return;

	if (r_dlightMode->integer) {
		// Surfaces go through the camera test first, because the light loop accepts only those
		// stamped visible in this view.
		for (int i = 0; i < bmodel->numSurfaces; i++)
			R_AddWorldSurface(bmodel->firstSurface + i, 0);
		R_SetupEntityLighting(&tr.refdef, ent);
		// This replaces the world-space positions left by the world pass, so that bounds and face
		// planes are compared in model space.
		R_TransformDlights(tr.viewParms.num_dlights, tr.viewParms.dlights, &tr.ori);
		for (int l = 0; l < tr.viewParms.num_dlights; l++) {
			dynLight_t *dl = &tr.viewParms.dlights[l];
			if (R_LightCullBounds(dl, bmodel->bounds[0], bmodel->bounds[1]))
				continue;
			tr.light = dl;
			tr.lightCount++;
			for (int i = 0; i < bmodel->numSurfaces; i++)
				R_AddLitSurface(bmodel->firstSurface + i);
		}
		return;
	}

	R_SetupEntityLighting(&tr.refdef, ent);
	// The mask must be computed before the surfaces are added, since it also moves the lights into
	// the model space that R_DlightFace measures in.
	const int mask = R_DlightBmodel(bmodel);
	for (int i = 0; i < bmodel->numSurfaces; i++)
		R_AddWorldSurface(bmodel->firstSurface + i, mask);
}
