// cm_trace.cpp: sweeps of a box, a point or a vertical capsule through the clip map's
// tree, brushes and patches, position tests (a sweep of no length), and the transformed
// form against a model placed at an origin with angles.
//
// The tree walk splits the segment at each node plane it crosses and descends only where
// the swept box can reach, and a branch ends as soon as a nearer hit is known or when no
// brush below it meets the box around the whole sweep (the node's bounds); brushes
// and patches carry the query's check count so that one reached through several leaves
// is swept once. Plane distances are taken in double precision from the single-precision
// inputs, and every fraction is rounded to single precision before it is compared or
// stored, so that the answers do not depend on how the compiler keeps intermediates. The
// patch tests themselves (cm_patch.cpp) work in single precision.
#include <cmath>
#include <cstring>

#include "collision/cm_local.h"
#include "collision/cm_patch.h"
#include "core/common.h"

static inline double CM_DotD(const vec3_t a, const vec3_t b) {
	return (double)a[0] * b[0] + (double)a[1] * b[1] + (double)a[2] * b[2];
}

static void CM_RotatePoint(vec3_t point, const vec3_t matrix[3]) {
	const vec3_t tvec = {point[0], point[1], point[2]};
	point[0] = DotProduct(matrix[0], tvec);
	point[1] = DotProduct(matrix[1], tvec);
	point[2] = DotProduct(matrix[2], tvec);
}

static void CM_TransposeMatrix(const vec3_t matrix[3], vec3_t transpose[3]) {
	for (int i = 0; i < 3; i++)
		for (int j = 0; j < 3; j++)
			transpose[i][j] = matrix[j][i];
}

// ---- Position tests ----------------------------------------------------------------------

// The point of the capsule's surface that lies furthest along a plane's normal is reached
// from its upper or lower sphere centre.
static void CM_CapsulePoint(const traceWork_t *tw, const vec3_t normal, const vec3_t p, vec3_t out) {
	if (DotProduct(normal, tw->sphere.offset) > 0)
		VectorSubtract(p, tw->sphere.offset, out);
	else
		VectorAdd(p, tw->sphere.offset, out);
}

void CM_TestInLeaf(traceWork_t *tw, const clipLeaf_t *leaf) {
	for (int k = 0; k < leaf->numLeafBrushes; k++) {
		clipBrush_t *b = &cm.brushes[cm.leafbrushes[leaf->firstLeafBrush + k]];
		if (b->checkcount == cm.checkcount)
			continue;
		b->checkcount = cm.checkcount;
		if (!(b->contents & tw->contents) || !b->numsides)
			continue;
		bool overlap = true;
		for (int i = 0; i < 3; i++)
			if (tw->bounds[0][i] > b->bounds[1][i] || b->bounds[0][i] > tw->bounds[1][i])
				overlap = false;
		if (!overlap)
			continue;
		// The six axial sides are covered by the bounds test.
		int i;
		for (i = 6; i < b->numsides; i++) {
			const plane_t *plane = b->sides[i].plane;
			double d1;
			if (tw->sphere.use) {
				vec3_t startp;
				CM_CapsulePoint(tw, plane->normal, tw->start, startp);
				d1 = CM_DotD(startp, plane->normal) - ((double)plane->dist + tw->sphere.radius);
			} else {
				const double dist = (double)plane->dist - CM_DotD(tw->offsets[plane->signbits], plane->normal);
				d1 = CM_DotD(tw->start, plane->normal) - dist;
			}
			if (d1 > 0)
				break;
		}
		if (i < b->numsides)
			continue;
		tw->trace.startsolid = tw->trace.allsolid = true;
		tw->trace.fraction = 0;
		tw->trace.contents = b->contents;
		return;
	}
	if (cm_noCurves->integer)
		return;
	for (int k = 0; k < leaf->numLeafSurfaces; k++) {
		clipPatch_t *patch = cm.surfaces[cm.leafsurfaces[leaf->firstLeafSurface + k]];
		if (!patch || patch->checkcount == cm.checkcount)
			continue;
		patch->checkcount = cm.checkcount;
		if (!(patch->contents & tw->contents))
			continue;
		if (CM_PositionTestInPatchCollide(tw, patch->pc)) {
			tw->trace.startsolid = tw->trace.allsolid = true;
			tw->trace.fraction = 0;
			tw->trace.contents = patch->contents;
			return;
		}
	}
}

// Every leaf the box touches, gathered first so that each brush is marked once.
static void CM_PositionTest(traceWork_t *tw) {
	int leafs[MAX_POSITION_LEAFS];
	leafList_t ll = {};
	for (int i = 0; i < 3; i++) {
		ll.bounds[0][i] = tw->start[i] + tw->size[0][i] - 1;
		ll.bounds[1][i] = tw->start[i] + tw->size[1][i] + 1;
	}
	if (tw->sphere.use) {
		// A capsule's radius comes from X and Z: on Y it may reach beyond the box.
		for (int i = 0; i < 3; i++) {
			const float reach = std::fabs(tw->sphere.offset[i]) + tw->sphere.radius;
			if (tw->start[i] - reach - 1 < ll.bounds[0][i])
				ll.bounds[0][i] = tw->start[i] - reach - 1;
			if (tw->start[i] + reach + 1 > ll.bounds[1][i])
				ll.bounds[1][i] = tw->start[i] + reach + 1;
		}
	}
	ll.maxcount = MAX_POSITION_LEAFS;
	ll.list = leafs;
	ll.storeLeafs = CM_StoreLeafs;

	cm.checkcount++;
	CM_BoxLeafnums_r(&ll, 0);
	cm.checkcount++;
	for (int i = 0; i < ll.count; i++) {
		CM_TestInLeaf(tw, &cm.leafs[leafs[i]]);
		if (tw->trace.allsolid)
			break;
	}
}

// ---- Sweeps ------------------------------------------------------------------------------

static void CM_TraceThroughBrush(traceWork_t *tw, const clipBrush_t *brush) {
	float enterFrac = -1.0f;
	float leaveFrac = 1.0f;
	const plane_t *clipplane = nullptr;
	const clipBrushSide_t *leadside = nullptr;
	bool getout = false;
	bool startout = false;

	for (int i = 0; i < brush->numsides; i++) {
		const clipBrushSide_t *side = brush->sides + i;
		const plane_t *plane = side->plane;
		double d1, d2;
		if (tw->sphere.use) {
			const double dist = (double)plane->dist + tw->sphere.radius;
			vec3_t startp, endp;
			CM_CapsulePoint(tw, plane->normal, tw->start, startp);
			CM_CapsulePoint(tw, plane->normal, tw->end, endp);
			d1 = CM_DotD(startp, plane->normal) - dist;
			d2 = CM_DotD(endp, plane->normal) - dist;
		} else {
			const double dist = (double)plane->dist - CM_DotD(tw->offsets[plane->signbits], plane->normal);
			d1 = CM_DotD(tw->start, plane->normal) - dist;
			d2 = CM_DotD(tw->end, plane->normal) - dist;
		}
		if (d2 > 0)
			getout = true;  // the end is outside this side
		if (d1 > 0)
			startout = true;

		// Completely in front of this side: the sweep misses the brush.
		if (d1 > 0 && (d2 >= SURFACE_CLIP_EPSILON || d2 >= d1))
			return;
		// Completely behind: this side does not clip.
		if (d1 <= 0 && d2 <= 0)
			continue;

		if (d1 > d2) {  // entering
			float f = (float)((d1 - SURFACE_CLIP_EPSILON) / (d1 - d2));
			if (f < 0)
				f = 0;
			if (f > enterFrac) {
				enterFrac = f;
				clipplane = plane;
				leadside = side;
			}
		} else {  // leaving
			float f = (float)((d1 + SURFACE_CLIP_EPSILON) / (d1 - d2));
			if (f > 1)
				f = 1;
			if (f < leaveFrac)
				leaveFrac = f;
		}
	}

	if (!startout) {
		tw->trace.startsolid = true;
		if (!getout) {
			tw->trace.allsolid = true;
			tw->trace.fraction = 0;
			tw->trace.contents = brush->contents;
		}
		return;
	}
	if (enterFrac < leaveFrac && enterFrac > -1 && enterFrac < tw->trace.fraction) {
		tw->trace.fraction = enterFrac < 0 ? 0 : enterFrac;
		if (clipplane)
			tw->trace.plane = *clipplane;
		if (leadside)
			tw->trace.surfaceFlags = leadside->surfaceFlags;
		tw->trace.contents = brush->contents;
	}
}

void CM_TraceThroughLeaf(traceWork_t *tw, const clipLeaf_t *leaf) {
	for (int k = 0; k < leaf->numLeafBrushes; k++) {
		clipBrush_t *b = &cm.brushes[cm.leafbrushes[leaf->firstLeafBrush + k]];
		if (b->checkcount == cm.checkcount)
			continue;  // already swept through another leaf
		b->checkcount = cm.checkcount;
		if (!(b->contents & tw->contents))
			continue;
		if (!CM_BoundsIntersect(tw->bounds[0], tw->bounds[1], b->bounds[0], b->bounds[1]))
			continue;
		if (!b->numsides)
			continue;
		c_brush_traces++;
		CM_TraceThroughBrush(tw, b);
		if (!tw->trace.fraction)
			return;
	}
	if (cm_noCurves->integer)
		return;
	for (int k = 0; k < leaf->numLeafSurfaces; k++) {
		clipPatch_t *patch = cm.surfaces[cm.leafsurfaces[leaf->firstLeafSurface + k]];
		if (!patch || patch->checkcount == cm.checkcount)
			continue;  // not a patch, or already swept through another leaf
		patch->checkcount = cm.checkcount;
		if (!(patch->contents & tw->contents))
			continue;
		c_patch_traces++;
		const float oldFrac = tw->trace.fraction;
		CM_TraceThroughPatchCollide(tw, patch->pc);
		if (tw->trace.fraction < oldFrac) {
			tw->trace.surfaceFlags = patch->surfaceFlags;
			tw->trace.contents = patch->contents;
		}
		if (!tw->trace.fraction)
			return;
	}
}

// Recursion: once per node where the segment is split, at most MAX_NODE_DEPTH deep in a
// loaded map. Most nodes see the whole segment on one side and most splits send it on
// into the far child, so both of those go round the loop instead of recursing: the
// arguments such a call would pass are the ones the loop goes on with, so the nodes are
// visited in the same order with the same segments.
static void CM_TraceThroughTree(traceWork_t *tw, int num, float p1f, float p2f, const vec3_t p1, const vec3_t p2) {
	vec3_t farStart;  // the far side's start once the loop has gone on past a split
	// The fraction only falls in a leaf, and p1f only changes past a split: the test that
	// ends the branch is needed on entry and after the near side, not at every node.
	if (tw->trace.fraction <= p1f)
		return;  // something nearer was hit already
	for (;;) {
		if (num < 0) {
			CM_TraceThroughLeaf(tw, &cm.leafs[-1 - num]);
			return;
		}

		const clipNode_t *node = cm.nodes + num;
		// No brush below meets the trace's bounds, so every leaf below would pass over all
		// of its brushes on the test it makes itself (marking one it then passes over
		// changes nothing either): the branch is left out, with the same answer.
		// (CM_BoundsIntersect's test, with the node's bounds widened once at load.)
		if (tw->bounds[1][0] < node->bounds[0][0] || tw->bounds[0][0] > node->bounds[1][0] ||
		    tw->bounds[1][1] < node->bounds[0][1] || tw->bounds[0][1] > node->bounds[1][1] ||
		    tw->bounds[1][2] < node->bounds[0][2] || tw->bounds[0][2] > node->bounds[1][2])
			return;
		// The next node is not known until this one's distances are, and on a large map
		// it is often not in the cache: both children start coming while they are worked out.
		if (node->children[0] >= 0)
			__builtin_prefetch(cm.nodes + node->children[0]);
		if (node->children[1] >= 0)
			__builtin_prefetch(cm.nodes + node->children[1]);
		const plane_t *plane = &node->plane;
		double t1, t2;
		double offset;
		if (plane->type < 3) {
			t1 = (double)p1[plane->type] - plane->dist;
			t2 = (double)p2[plane->type] - plane->dist;
			offset = tw->extents[plane->type];
		} else {
			t1 = CM_DotD(plane->normal, p1) - plane->dist;
			t2 = CM_DotD(plane->normal, p2) - plane->dist;
			offset = tw->isPoint ? 0 : NODE_OFFSET;
		}

		// A leaf with nothing in it would change nothing: it is not fetched at all.
		if (t1 >= offset + 1 && t2 >= offset + 1) {
			if (node->emptyLeafs & 1)
				return;
			num = node->children[0];
			continue;
		}
		if (t1 < -offset - 1 && t2 < -offset - 1) {
			if (node->emptyLeafs & 2)
				return;
			num = node->children[1];
			continue;
		}

		// The segment crosses the plane: split it where the box touches the plane.
		int side;
		float frac, frac2;
		if (t1 < t2) {
			const float idist = (float)(1.0 / (t1 - t2));
			side = 1;
			frac2 = (float)((t1 + offset + SURFACE_CLIP_EPSILON) * idist);
			frac = (float)((t1 - offset + SURFACE_CLIP_EPSILON) * idist);
		} else if (t1 > t2) {
			const float idist = (float)(1.0 / (t1 - t2));
			side = 0;
			frac2 = (float)((t1 - offset - SURFACE_CLIP_EPSILON) * idist);
			frac = (float)((t1 + offset + SURFACE_CLIP_EPSILON) * idist);
		} else {
			side = 0;
			frac = 1;
			frac2 = 0;
		}

		// The near side, from p1 to the plane.
		if (frac < 0)
			frac = 0;
		if (frac > 1)
			frac = 1;
		float midf = p1f + (p2f - p1f) * frac;
		vec3_t mid;
		for (int i = 0; i < 3; i++)
			mid[i] = p1[i] + frac * (p2[i] - p1[i]);
		if (!(node->emptyLeafs & (1 << side)))
			CM_TraceThroughTree(tw, node->children[side], p1f, midf, p1, mid);

		// The far side, from the plane to p2: each component of the new start reads only
		// its own component of p1, so p1 may already be farStart.
		if (node->emptyLeafs & (1 << (side ^ 1)))
			return;
		if (frac2 < 0)
			frac2 = 0;
		if (frac2 > 1)
			frac2 = 1;
		midf = p1f + (p2f - p1f) * frac2;
		if (tw->trace.fraction <= midf)
			return;
		for (int i = 0; i < 3; i++)
			farStart[i] = p1[i] + frac2 * (p2[i] - p1[i]);
		num = node->children[side ^ 1];
		p1f = midf;
		p1 = farStart;
	}
}

// The sweep itself; sphere, when given, describes the capsule in place of the box's own.
static void CM_Trace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
                     clipHandle_t model, const vec3_t origin, int brushmask, int capsule, const traceSphere_t *sphere) {
	const clipModel_t *cmod = CM_ClipHandleToModel(model);
	cm.checkcount++;
	c_traces++;

	traceWork_t tw;
	memset(&tw, 0, sizeof(tw));
	tw.trace.fraction = 1;
	VectorCopy(origin, tw.modelOrigin);

	if (!cm.numNodes) {
		*results = tw.trace;
		return;
	}

	if (!mins)
		mins = vec3_origin;
	if (!maxs)
		maxs = vec3_origin;
	tw.contents = brushmask;

	// The box is always swept as a box centred on the path.
	for (int i = 0; i < 3; i++) {
		const float m = (mins[i] + maxs[i]) * 0.5f;
		tw.size[0][i] = mins[i] - m;
		tw.size[1][i] = maxs[i] - m;
		tw.start[i] = start[i] + m;
		tw.end[i] = end[i] + m;
	}

	if (sphere) {
		tw.sphere = *sphere;
	} else {
		tw.sphere.use = capsule;
		tw.sphere.radius = tw.size[1][0] > tw.size[1][2] ? tw.size[1][2] : tw.size[1][0];
		tw.sphere.halfheight = tw.size[1][2];
		VectorSet(tw.sphere.offset, 0, 0, tw.size[1][2] - tw.sphere.radius);
	}

	for (int s = 0; s < 8; s++)
		for (int j = 0; j < 3; j++)
			tw.offsets[s][j] = tw.size[(s >> j) & 1][j];

	for (int i = 0; i < 3; i++) {
		const float lo = tw.start[i] < tw.end[i] ? tw.start[i] : tw.end[i];
		const float hi = tw.start[i] < tw.end[i] ? tw.end[i] : tw.start[i];
		if (tw.sphere.use) {
			const float reach = std::fabs(tw.sphere.offset[i]) + tw.sphere.radius;
			tw.bounds[0][i] = lo - reach;
			tw.bounds[1][i] = hi + reach;
		} else {
			tw.bounds[0][i] = lo + tw.size[0][i];
			tw.bounds[1][i] = hi + tw.size[1][i];
		}
	}

	if (VectorCompare(start, end)) {
		if (model == 0) {
			CM_PositionTest(&tw);
		} else if (model == CAPSULE_MODEL_HANDLE && cmod == &y3_box_model) {
			if (tw.sphere.use)
				CM_TestCapsuleInCapsule(&tw, model);
			else
				CM_TestBoundingBoxInCapsule(&tw, model);
		} else {
			CM_TestInLeaf(&tw, &cmod->leaf);
		}
	} else {
		tw.isPoint = tw.size[0][0] == 0 && tw.size[0][1] == 0 && tw.size[0][2] == 0;
		if (tw.isPoint)
			VectorClear(tw.extents);
		else
			VectorCopy(tw.size[1], tw.extents);
		if (tw.sphere.use) {
			// The tree walk must reach every leaf the capsule does: its radius comes from X
			// and Z, so on Y (or turned, on any axis) it may reach beyond the box.
			for (int i = 0; i < 3; i++) {
				const float reach = std::fabs(tw.sphere.offset[i]) + tw.sphere.radius;
				if (reach > tw.extents[i])
					tw.extents[i] = reach;
			}
		}
		if (model == 0) {
			CM_TraceThroughTree(&tw, 0, 0, 1, tw.start, tw.end);
		} else if (model == CAPSULE_MODEL_HANDLE && cmod == &y3_box_model) {
			if (tw.sphere.use)
				CM_TraceCapsuleThroughCapsule(&tw, model);
			else
				CM_TraceBoundingBoxThroughCapsule(&tw, model);
		} else {
			CM_TraceThroughLeaf(&tw, &cmod->leaf);
		}
	}

	// The caller's own points, not the centred ones.
	if (tw.trace.fraction == 1) {
		VectorCopy(end, tw.trace.endpos);
	} else {
		for (int i = 0; i < 3; i++)
			tw.trace.endpos[i] = start[i] + tw.trace.fraction * (end[i] - start[i]);
	}
	*results = tw.trace;
}

void CM_BoxTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
                 clipHandle_t model, int brushmask, int capsule) {
	CM_Trace(results, start, end, mins, maxs, model, vec3_origin, brushmask, capsule, nullptr);
}

void CM_TransformedBoxTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins,
                            const vec3_t maxs, clipHandle_t model, int brushmask, const vec3_t origin,
                            const vec3_t angles, int capsule) {
	if (!mins)
		mins = vec3_origin;
	if (!maxs)
		maxs = vec3_origin;

	// The trace runs in the model's frame: centre the box and move the points there.
	vec3_t offset, symmetricSize[2], startL, endL;
	for (int i = 0; i < 3; i++) {
		offset[i] = (mins[i] + maxs[i]) * 0.5f;
		symmetricSize[0][i] = mins[i] - offset[i];
		symmetricSize[1][i] = maxs[i] - offset[i];
		startL[i] = start[i] + offset[i] - origin[i];
		endL[i] = end[i] + offset[i] - origin[i];
	}

	const bool rotated = model != BOX_MODEL_HANDLE && (angles[0] || angles[1] || angles[2]);

	traceSphere_t sphere;
	const float halfwidth = symmetricSize[1][0];
	const float halfheight = symmetricSize[1][2];
	sphere.use = capsule;
	sphere.radius = halfwidth > halfheight ? halfheight : halfwidth;
	sphere.halfheight = halfheight;
	const float t = halfheight - sphere.radius;

	vec3_t matrix[3];
	if (rotated) {
		// Rows forward, -right, up: world to model space.
		vec3_t right;
		AngleVectors(angles, matrix[0], right, matrix[2]);
		VectorNegate(right, matrix[1]);
		CM_RotatePoint(startL, matrix);
		CM_RotatePoint(endL, matrix);
		VectorSet(sphere.offset, matrix[0][2] * t, -matrix[1][2] * t, matrix[2][2] * t);
	} else {
		VectorSet(sphere.offset, 0, 0, t);
	}

	trace_t trace;
	CM_Trace(&trace, startL, endL, symmetricSize[0], symmetricSize[1], model, origin, brushmask, capsule, &sphere);

	if (rotated && trace.fraction != 1.0f) {
		vec3_t transpose[3];
		CM_TransposeMatrix(matrix, transpose);
		CM_RotatePoint(trace.plane.normal, transpose);
	}

	for (int i = 0; i < 3; i++)
		trace.endpos[i] = start[i] + trace.fraction * (end[i] - start[i]);
	*results = trace;
}
