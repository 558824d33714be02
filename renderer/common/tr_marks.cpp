// tr_marks.cpp: mark fragments for the client game's decals. The mark polygon swept along
// its projection bounds a volume of side planes (one per edge, at most 64), a near and a
// far plane; the world tree gives the faces, grids and soups whose boxes the sweep's box
// touches, and each of their triangles facing against the projection is clipped by every
// plane in turn. What is left of a triangle is one fragment. Everything works on the
// stack; the only state touched is the view counter, which stamps each surface once.

#include "renderer/common/tr_local.h"
#include "renderer/common/tr_bsp.h"

constexpr int MAX_MARK_SURFACES = 64;
constexpr int MAX_MARK_PLANES = MAX_VERTS_ON_POLY + 2;
constexpr float ON_EPSILON = 0.5f;

// Surface and content flags that keep marks off a surface.
constexpr int SURF_NOIMPACT = 0x10;
constexpr int SURF_NOMARKS = 0x20;
constexpr int CONTENTS_FOG = 0x40;

void R_ChopPolyBehindPlane(int numInPoints, const vec3_t *inPoints, int *numOutPoints, vec3_t *outPoints,
                           const vec3_t normal, float dist) {
	*numOutPoints = 0;
	// Each clip of a convex polygon adds one point at most; this keeps the buffers' room.
	if (numInPoints >= MAX_VERTS_ON_POLY - 2)
		return;

	enum { SIDE_FRONT, SIDE_BACK, SIDE_ON };
	float dists[MAX_VERTS_ON_POLY + 4];
	int sides[MAX_VERTS_ON_POLY + 4];
	int counts[3] = {0, 0, 0};
	for (int i = 0; i < numInPoints; i++) {
		const float d = DotProduct(inPoints[i], normal) - dist;
		dists[i] = d;
		sides[i] = d > ON_EPSILON ? SIDE_FRONT : d < -ON_EPSILON ? SIDE_BACK : SIDE_ON;
		counts[sides[i]]++;
	}
	sides[numInPoints] = sides[0];
	dists[numInPoints] = dists[0];

	if (!counts[SIDE_FRONT])
		return;
	if (!counts[SIDE_BACK]) {
		*numOutPoints = numInPoints;
		memcpy(outPoints, inPoints, (size_t)numInPoints * sizeof(vec3_t));
		return;
	}

	int n = 0;
	for (int i = 0; i < numInPoints; i++) {
		const float *p1 = inPoints[i];
		// A polygon that is not quite convex could split more often than once per side:
		// the output never grows past its buffer.
		if (n >= MAX_VERTS_ON_POLY)
			break;
		if (sides[i] == SIDE_ON) {
			VectorCopy(p1, outPoints[n++]);
			continue;
		}
		if (sides[i] == SIDE_FRONT)
			VectorCopy(p1, outPoints[n++]);
		if (sides[i + 1] == SIDE_ON || sides[i + 1] == sides[i])
			continue;
		if (n >= MAX_VERTS_ON_POLY)
			break;
		const float *p2 = inPoints[(i + 1) % numInPoints];
		const float d = dists[i] - dists[i + 1];
		const float t = d == 0 ? 0 : dists[i] / d;
		for (int j = 0; j < 3; j++)
			outPoints[n][j] = p1[j] + t * (p2[j] - p1[j]);
		n++;
	}
	*numOutPoints = n;
}

// Gathers the candidate surfaces of the tree under the box: each once (stamped with the
// view counter), faces only when the box crosses their plane and they face against dir.
static void R_BoxSurfaces_r(worldNode_t *node, const vec3_t mins, const vec3_t maxs, worldSurface_t **list,
                            int listSize, int *listLength, const vec3_t dir) {
	// Down the tree: one side in a loop, both sides by recursion.
	while (node->contents == -1) {
		const int s = BoxOnPlaneSide(mins, maxs, node->plane);
		if (s == 1) {
			node = node->children[0];
		} else if (s == 2) {
			node = node->children[1];
		} else {
			R_BoxSurfaces_r(node->children[0], mins, maxs, list, listSize, listLength, dir);
			node = node->children[1];
		}
	}

	for (int i = 0; i < node->numMarkSurfaces && *listLength < listSize; i++) {
		worldSurface_t *surf = node->firstMarkSurface[i];
		const renderShader_t *shader = surf->shader;
		const int kind = *surf->data;
		if ((shader->surfaceFlags & (SURF_NOIMPACT | SURF_NOMARKS)) || (shader->contentFlags & CONTENTS_FOG)) {
			surf->viewCount = tr.viewCount;
		} else if (kind == SK_FACE) {
			const plane_t *plane = &((const surfaceFace_t *)surf->data)->plane;
			const int s = BoxOnPlaneSide(mins, maxs, plane);
			if (s == 1 || s == 2 || DotProduct(plane->normal, dir) > -0.5f)
				surf->viewCount = tr.viewCount;
		} else if (kind != SK_GRID && kind != SK_TRIANGLES) {
			surf->viewCount = tr.viewCount;
		}
		if (surf->viewCount != tr.viewCount) {
			surf->viewCount = tr.viewCount;
			list[(*listLength)++] = surf;
		}
	}
}

// Clips one triangle (or polygon) by every plane and stores what is left as a fragment.
static void R_AddMarkFragments(int numClipPoints, vec3_t clipPoints[2][MAX_VERTS_ON_POLY], int numPlanes,
                               const vec3_t *normals, const float *dists, int maxPoints, vec3_t pointBuffer,
                               int maxFragments, markFragment_t *fragmentBuffer, int *returnedPoints,
                               int *returnedFragments) {
	int pingPong = 0;
	for (int i = 0; i < numPlanes; i++) {
		R_ChopPolyBehindPlane(numClipPoints, clipPoints[pingPong], &numClipPoints, clipPoints[!pingPong], normals[i],
		                      dists[i]);
		pingPong ^= 1;
		if (numClipPoints == 0)
			return;
	}
	if (numClipPoints + *returnedPoints > maxPoints)
		return;  // not enough room for this one; a smaller one may still fit
	markFragment_t *mf = fragmentBuffer + *returnedFragments;
	mf->firstPoint = *returnedPoints;
	mf->numPoints = numClipPoints;
	memcpy(pointBuffer + (size_t)*returnedPoints * 3, clipPoints[pingPong], (size_t)numClipPoints * sizeof(vec3_t));
	*returnedPoints += numClipPoints;
	(*returnedFragments)++;
}

int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
                    int maxFragments, markFragment_t *fragmentBuffer) {
	// Room for no point or no fragment gives nothing (the first fragment would be stored
	// before the count is compared with the maximum).
	if (numPoints <= 0 || maxPoints <= 0 || maxFragments <= 0 || !tr.world)
		return 0;
	tr.viewCount++;

	vec3_t projectionDir;
	VectorNormalize2(projection, projectionDir);
	vec3_t mins, maxs;
	ClearBounds(mins, maxs);
	for (int i = 0; i < numPoints; i++) {
		vec3_t temp;
		AddPointToBounds(points[i], mins, maxs);
		VectorAdd(points[i], projection, temp);
		AddPointToBounds(temp, mins, maxs);
		// The box reaches a little behind the surface.
		VectorMA(points[i], -20, projectionDir, temp);
		AddPointToBounds(temp, mins, maxs);
	}

	if (numPoints > MAX_VERTS_ON_POLY)
		numPoints = MAX_VERTS_ON_POLY;
	vec3_t normals[MAX_MARK_PLANES];
	float dists[MAX_MARK_PLANES];
	for (int i = 0; i < numPoints; i++) {
		vec3_t edge;
		VectorSubtract(points[i], points[(i + 1) % numPoints], edge);
		CrossProduct(edge, projection, normals[i]);
		const float scale = Y_rsqrt(DotProduct(normals[i], normals[i]));
		VectorScale(normals[i], scale, normals[i]);
		dists[i] = DotProduct(normals[i], points[i]);
	}
	VectorCopy(projectionDir, normals[numPoints]);
	dists[numPoints] = DotProduct(normals[numPoints], points[0]) - 32;
	VectorSubtract(vec3_origin, projectionDir, normals[numPoints + 1]);
	dists[numPoints + 1] = DotProduct(normals[numPoints + 1], points[0]) - 20;
	const int numPlanes = numPoints + 2;

	worldSurface_t *surfaces[MAX_MARK_SURFACES];
	int numSurfaces = 0;
	R_BoxSurfaces_r(tr.world->nodes, mins, maxs, surfaces, MAX_MARK_SURFACES, &numSurfaces, projectionDir);

	int returnedPoints = 0, returnedFragments = 0;
	vec3_t clipPoints[2][MAX_VERTS_ON_POLY];
	for (int i = 0; i < numSurfaces; i++) {
		const int kind = *surfaces[i]->data;
		if (kind == SK_GRID) {
			const surfaceGrid_t *grid = (const surfaceGrid_t *)surfaces[i]->data;
			for (int m = 0; m < grid->height - 1; m++) {
				for (int n = 0; n < grid->width - 1; n++) {
					const worldVertex_t *dv = grid->verts + m * grid->width + n;
					// Two triangles a cell; the second takes a slightly wider angle.
					const worldVertex_t *tri[2][3] = {{dv, dv + grid->width, dv + 1},
					                                  {dv + 1, dv + grid->width, dv + grid->width + 1}};
					const float limit[2] = {-0.1f, -0.05f};
					for (int k = 0; k < 2; k++) {
						for (int c = 0; c < 3; c++)
							VectorCopy(tri[k][c]->xyz, clipPoints[0][c]);
						vec3_t a, b, normal;
						VectorSubtract(clipPoints[0][0], clipPoints[0][1], a);
						VectorSubtract(clipPoints[0][2], clipPoints[0][1], b);
						CrossProduct(a, b, normal);
						VectorNormalize(normal);
						if (DotProduct(normal, projectionDir) >= limit[k])
							continue;
						R_AddMarkFragments(3, clipPoints, numPlanes, normals, dists, maxPoints, pointBuffer,
						                   maxFragments, fragmentBuffer, &returnedPoints, &returnedFragments);
						if (returnedFragments >= maxFragments)
							return returnedFragments;
					}
				}
			}
		} else if (kind == SK_FACE) {
			surfaceFace_t *face = (surfaceFace_t *)surfaces[i]->data;
			if (DotProduct(face->plane.normal, projectionDir) > -0.5f)
				continue;
			const int *indexes = R_FaceIndexes(face);
			for (int k = 0; k + 2 < face->numIndices; k += 3) {
				for (int c = 0; c < 3; c++)
					VectorCopy(face->points[indexes[k + c]], clipPoints[0][c]);
				R_AddMarkFragments(3, clipPoints, numPlanes, normals, dists, maxPoints, pointBuffer, maxFragments,
				                   fragmentBuffer, &returnedPoints, &returnedFragments);
				if (returnedFragments >= maxFragments)
					return returnedFragments;
			}
		} else if (kind == SK_TRIANGLES && r_marksOnTriangleMeshes->integer) {
			const surfaceTriangles_t *tri = (const surfaceTriangles_t *)surfaces[i]->data;
			for (int k = 0; k + 2 < tri->numIndexes; k += 3) {
				for (int c = 0; c < 3; c++)
					VectorCopy(tri->verts[tri->indexes[k + c]].xyz, clipPoints[0][c]);
				R_AddMarkFragments(3, clipPoints, numPlanes, normals, dists, maxPoints, pointBuffer, maxFragments,
				                   fragmentBuffer, &returnedPoints, &returnedFragments);
				if (returnedFragments >= maxFragments)
					return returnedFragments;
			}
		}
	}
	return returnedFragments;
}
