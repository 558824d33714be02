// be_aas_sample.cpp: point location, presence types, box traces, line area lists, face tests
// and the area description over the loaded navigation file, and the links of entities into
// areas. Every walk follows the node tree from node 1 (points and lines from the node the
// lookup grid gives, which the walk from node 1 would reach), which the reader has checked
// (every number indexes its lump and no node is reached twice), so a walk ends; traces and
// links keep explicit stacks of fixed size instead of recursing, and end early with their
// partial result when the stack is full. Point location costs the levels below its start; a
// trace costs the nodes its line passes plus, per area, the entities linked there.
#include "botlib/be_aas_sample.h"

#include <climits>
#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_lookup.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"

namespace {

// Entities block a box where they are solid or player clip.
constexpr int AAS_ENTITY_CONTENTS = 0x1 | 0x10000;
// How far short of a blocking plane a box trace stops, and how far past a plane it cuts.
constexpr float TRACEPLANE_EPSILON = 0.125f;
// Nodes a link of a box keeps waiting.
constexpr int AAS_LINKSTACK = 128;

struct aas_tracestack_t {
	vec3_t start;  // where this piece of the line begins
	vec3_t end;
	int planenum;  // the plane that last cut it
	int nodenum;   // the node (or minus the area) it is to be tested against
};

// Cuts the piece *top (just taken off the stack) at frac of its length: the far part, beyond
// the node's plane, takes its place with that plane and the child on the far side, and the
// near part goes on top of it with the child on the start's side (side), to be examined
// first. Leaves *top past the near part; false when the stack has filled up.
bool AAS_SplitPiece(aas_tracestack_t *stack, aas_tracestack_t **top, const aas_node_t *node, float frac, int side) {
	aas_tracestack_t *piece = *top;
	const aas_tracestack_t whole = *piece;
	vec3_t mid;
	for (int i = 0; i < 3; i++)
		mid[i] = whole.start[i] + (whole.end[i] - whole.start[i]) * frac;
	VectorCopy(mid, piece->start);
	piece->planenum = node->planenum;
	piece->nodenum = node->children[!side];
	aas_tracestack_t *nearpart = piece + 1;  // inside: the stack held fewer than AAS_TRACESTACK
	VectorCopy(whole.start, nearpart->start);
	VectorCopy(mid, nearpart->end);
	nearpart->planenum = whole.planenum;
	nearpart->nodenum = node->children[side];
	*top = nearpart + 1;
	return *top < &stack[AAS_TRACESTACK];
}

// The tree's root, or 0 (solid) for a file without nodes.
// Whether walks from these points may read the walk nodes.
inline bool UseWalkNodes(const vec3_t a, const vec3_t b) {
	return aas_walknodes && AAS_WalkablePoint(a) && AAS_WalkablePoint(b);
}

// The point's distance in front of the node's plane: from the walk nodes when the walk may
// use them, else by the plain dot product.
inline float NodeDistance(bool walk, int nodenum, const vec3_t p) {
	if (walk)
		return AAS_WalkNodeDistance(nodenum, p);
	const aas_plane_t &plane = aasworld.planes[aasworld.nodes[nodenum].planenum];
	return DotProduct(p, plane.normal) - plane.dist;
}

inline const int *NodeChildren(bool walk, int nodenum) {
	return walk ? aas_walknodes[nodenum].children : aasworld.nodes[nodenum].children;
}

int AAS_RootNode() {
	return aasworld.numnodes > 1 ? 1 : 0;
}

}  // namespace

// ---- Points and presence types ------------------------------------------------------------------

int AAS_PointAreaNum(vec3_t point) {
	if (!aasworld.loaded) {
		botimport.Print(PRT_ERROR, "AAS_PointAreaNum: aas not loaded\n");
		return 0;
	}
	if (!point)
		return 0;
	// The grid skips the levels above the point's cell (about 10 of the 14 of a 5,000-area
	// map, bench_aas_query).
	int nodenum = AAS_LookupPointNode(point);
	const bool walk = UseWalkNodes(point, point);
	// On the plane counts as behind it.
	while (nodenum > 0)
		nodenum = NodeChildren(walk, nodenum)[!(NodeDistance(walk, nodenum, point) > 0)];
	return -nodenum;
}

int AAS_PointPresenceType(vec3_t point) {
	if (!aasworld.loaded)
		return 0;
	const int areanum = AAS_PointAreaNum(point);
	if (!areanum)
		return PRESENCE_NONE;
	return aasworld.areasettings[areanum].presencetype;
}

int AAS_AreaPresenceType(int areanum) {
	if (!aasworld.loaded)
		return 0;
	if (areanum <= 0 || areanum >= aasworld.numareas) {
		botimport.Print(PRT_ERROR, "AAS_AreaPresenceType: invalid area number\n");
		return 0;
	}
	return aasworld.areasettings[areanum].presencetype;
}

int AAS_AreaCluster(int areanum) {
	if (areanum <= 0 || areanum >= aasworld.numareas) {
		botimport.Print(PRT_ERROR, "AAS_AreaCluster: invalid area number\n");
		return 0;
	}
	return aasworld.areasettings[areanum].cluster;
}

void AAS_PresenceTypeBoundingBox(int presencetype, vec3_t mins, vec3_t maxs) {
	static const vec3_t boxmins = {-15, -15, -24};
	static const vec3_t normalmaxs = {15, 15, 32};
	static const vec3_t crouchmaxs = {15, 15, 8};
	const float *boxmaxs = crouchmaxs;
	if (presencetype == PRESENCE_NORMAL)
		boxmaxs = normalmaxs;
	else if (presencetype != PRESENCE_CROUCH)
		botimport.Print(PRT_FATAL, "AAS_PresenceTypeBoundingBox: unknown presence type\n");
	if (mins)
		VectorCopy(boxmins, mins);
	if (maxs)
		VectorCopy(boxmaxs, maxs);
}

int AAS_PointReachabilityAreaIndex(vec3_t origin) {
	if (!aasworld.initialized)
		return 0;
	int index = 0;
	if (!origin) {
		for (int i = 0; i < aasworld.numclusters; i++)
			index += aasworld.clusters[i].numreachabilityareas;
		return index;
	}
	const int areanum = AAS_PointAreaNum(origin);
	if (!areanum || !AAS_AreaReachability(areanum))
		return 0;
	int cluster = aasworld.areasettings[areanum].cluster;
	int clusterareanum = aasworld.areasettings[areanum].clusterareanum;
	if (cluster < 0) {
		// A portal counts in its front cluster, at its place there.
		const aas_portal_t *portal = &aasworld.portals[-cluster];
		cluster = portal->frontcluster;
		clusterareanum = portal->clusterareanum[0];
	}
	for (int i = 0; i < cluster && i < aasworld.numclusters; i++)
		index += aasworld.clusters[i].numreachabilityareas;
	return index + clusterareanum;
}

// ---- Box traces and line area lists ------------------------------------------------------------

int AAS_AreaEntityCollision(int areanum, vec3_t start, vec3_t end, int presencetype, int passent,
                            aas_trace_t *trace) {
	vec3_t boxmins, boxmaxs;
	AAS_PresenceTypeBoundingBox(presencetype, boxmins, boxmaxs);
	bsp_trace_t bsptrace;
	memset(&bsptrace, 0, sizeof(bsptrace));
	bsptrace.fraction = 1;
	bool collision = false;
	for (const aas_link_t *link = aasworld.arealinkedentities[areanum]; link; link = link->next_ent) {
		if (link->entnum == passent)
			continue;
		// Keeps the nearest hit of all.
		if (AAS_EntityCollision(link->entnum, start, boxmins, boxmaxs, end, AAS_ENTITY_CONTENTS, &bsptrace))
			collision = true;
	}
	if (!collision)
		return 0;
	trace->startsolid = bsptrace.startsolid;
	trace->ent = bsptrace.ent;
	VectorCopy(bsptrace.endpos, trace->endpos);
	trace->area = 0;
	trace->planenum = 0;
	return 1;
}

aas_trace_t AAS_TraceClientBBox(vec3_t start, vec3_t end, int presencetype, int passent) {
	aas_trace_t trace;
	memset(&trace, 0, sizeof(trace));
	if (!aasworld.loaded)
		return trace;
	aas_tracestack_t tracestack[AAS_TRACESTACK];
	aas_tracestack_t *tstack_p = tracestack;
	VectorCopy(start, tstack_p->start);
	VectorCopy(end, tstack_p->end);
	tstack_p->planenum = 0;
	tstack_p->nodenum = AAS_LookupLineNode(start, end);
	tstack_p++;
	const bool walk = UseWalkNodes(start, end);
	vec3_t line;
	VectorSubtract(end, start, line);
	for (;;) {
		tstack_p--;
		if (tstack_p < tracestack) {
			// Nothing stopped the box.
			trace.startsolid = 0;
			trace.fraction = 1;
			VectorCopy(end, trace.endpos);
			trace.ent = 0;
			trace.area = 0;
			trace.planenum = 0;
			return trace;
		}
		const int nodenum = tstack_p->nodenum;
		int blockedarea = 0;
		if (nodenum < 0) {
			const int areanum = -nodenum;
			if (aasworld.areasettings[areanum].presencetype & presencetype) {
				if (passent >= 0 && AAS_AreaEntityCollision(areanum, tstack_p->start, tstack_p->end, presencetype,
				                                            passent, &trace)) {
					if (!trace.startsolid) {
						vec3_t v;
						VectorSubtract(trace.endpos, start, v);
						const float length = VectorLength(line);
						trace.fraction = length > 0 ? VectorLength(v) / length : 0;
					}
					return trace;
				}
				trace.lastarea = areanum;
				continue;
			}
			blockedarea = areanum;
		}
		if (nodenum <= 0) {
			// Solid, or an area the presence type does not fit: the box stops here.
			if (VectorCompare(tstack_p->start, start)) {
				trace.startsolid = 1;
				trace.fraction = 0;
				VectorCopy(start, trace.endpos);
				trace.planenum = tstack_p->planenum;
			} else {
				trace.startsolid = 0;
				vec3_t dir, done;
				VectorCopy(line, dir);
				VectorNormalize(dir);
				VectorSubtract(tstack_p->start, start, done);
				const float length = VectorLength(line);
				trace.fraction = length > 0 ? VectorLength(done) / length : 0;
				VectorMA(tstack_p->start, -TRACEPLANE_EPSILON, dir, trace.endpos);
				trace.planenum = tstack_p->planenum;
				// Of the plane's pair, the one that faces the start.
				if (DotProduct(dir, aasworld.planes[trace.planenum].normal) > 0)
					trace.planenum ^= 1;
			}
			trace.area = blockedarea;
			trace.ent = 0;
			return trace;
		}
		const float front = NodeDistance(walk, nodenum, tstack_p->start);
		const float back = NodeDistance(walk, nodenum, tstack_p->end);
		if ((front >= 0 && back >= 0) || (front < 0 && back < 0)) {
			// The piece goes on to the child: the stack holds as many pieces as before.
			tstack_p->nodenum = NodeChildren(walk, nodenum)[front < 0];
			tstack_p++;
			continue;
		}
		// The line crosses the plane: cut it a little past the plane on the start's side.
		const int side = front < 0;
		float frac = side ? (front + TRACEPLANE_EPSILON) / (front - back) : (front - TRACEPLANE_EPSILON) / (front - back);
		if (frac < 0)
			frac = 0.001f;
		else if (frac > 1)
			frac = 0.999f;
		if (!AAS_SplitPiece(tracestack, &tstack_p, &aasworld.nodes[nodenum], frac, side)) {
			botimport.Print(PRT_ERROR, "AAS_TraceBoundingBox: stack overflow\n");
			return trace;
		}
	}
}

int AAS_TraceAreas(vec3_t start, vec3_t end, int *areas, vec3_t *points, int maxareas) {
	if (maxareas < 1 || !areas)
		return 0;
	areas[0] = 0;
	int numareas = 0;
	if (!aasworld.loaded || !start || !end)
		return 0;
	aas_tracestack_t tracestack[AAS_TRACESTACK];
	aas_tracestack_t *tstack_p = tracestack;
	VectorCopy(start, tstack_p->start);
	VectorCopy(end, tstack_p->end);
	tstack_p->planenum = 0;
	tstack_p->nodenum = AAS_LookupLineNode(start, end);
	tstack_p++;
	const bool walk = UseWalkNodes(start, end);
	for (;;) {
		tstack_p--;
		if (tstack_p < tracestack)
			return numareas;
		const int nodenum = tstack_p->nodenum;
		if (nodenum < 0) {
			areas[numareas] = -nodenum;
			if (points)
				VectorCopy(tstack_p->start, points[numareas]);
			numareas++;
			if (numareas >= maxareas)
				return numareas;
			continue;
		}
		if (!nodenum)
			continue;
		const float front = NodeDistance(walk, nodenum, tstack_p->start);
		const float back = NodeDistance(walk, nodenum, tstack_p->end);
		if ((front > 0 && back > 0) || (front <= 0 && back <= 0)) {
			// The piece goes on to the child: the stack holds as many pieces as before.
			tstack_p->nodenum = NodeChildren(walk, nodenum)[front <= 0];
			tstack_p++;
			continue;
		}
		// The start's side is the back for a start on the plane, as for a point: the rest of
		// the line then goes to the front child.
		const int side = front <= 0;
		float frac = front / (front - back);
		if (frac < 0)
			frac = 0;
		else if (frac > 1)
			frac = 1;
		if (!AAS_SplitPiece(tracestack, &tstack_p, &aasworld.nodes[nodenum], frac, side)) {
			botimport.Print(PRT_ERROR, "AAS_TraceAreas: stack overflow\n");
			return numareas;
		}
	}
}

// ---- Faces, planes and areas --------------------------------------------------------------------

int AAS_InsideFace(aas_face_t *face, vec3_t pnormal, vec3_t point, float epsilon) {
	if (!aasworld.loaded)
		return 0;
	for (int i = 0; i < face->numedges; i++) {
		const int edgenum = aasworld.edgeindex[face->firstedge + i];
		const aas_edge_t *edge = &aasworld.edges[edgenum < 0 ? -edgenum : edgenum];
		const int first = edgenum < 0;
		const float *v0 = aasworld.vertexes[edge->v[first]];
		const float *v1 = aasworld.vertexes[edge->v[!first]];
		vec3_t edgevec, sepnormal, pointvec;
		VectorSubtract(v1, v0, edgevec);
		CrossProduct(edgevec, pnormal, sepnormal);
		VectorSubtract(point, v0, pointvec);
		if (DotProduct(pointvec, sepnormal) < -epsilon)
			return 0;
	}
	return 1;
}

int AAS_PointInsideFace(int facenum, vec3_t point, float epsilon) {
	if (!aasworld.loaded)
		return 0;
	aas_face_t *face = &aasworld.faces[facenum];
	return AAS_InsideFace(face, aasworld.planes[face->planenum].normal, point, epsilon);
}

aas_face_t *AAS_AreaGroundFace(int areanum, vec3_t point) {
	if (!aasworld.loaded)
		return nullptr;
	static vec3_t up = {0, 0, 1};
	static vec3_t down = {0, 0, -1};
	const aas_area_t *area = &aasworld.areas[areanum];
	for (int i = 0; i < area->numfaces; i++) {
		const int facenum = aasworld.faceindex[area->firstface + i];
		aas_face_t *face = &aasworld.faces[facenum < 0 ? -facenum : facenum];
		if (!(face->faceflags & FACE_GROUND))
			continue;
		float *normal = aasworld.planes[face->planenum].normal[2] < 0 ? down : up;
		if (AAS_InsideFace(face, normal, point, 0.01f))
			return face;
	}
	return nullptr;
}

aas_face_t *AAS_TraceEndFace(aas_trace_t *trace) {
	if (!aasworld.loaded || trace->startsolid)
		return nullptr;
	const aas_area_t *area = &aasworld.areas[trace->lastarea];
	for (int i = 0; i < area->numfaces; i++) {
		const int facenum = aasworld.faceindex[area->firstface + i];
		aas_face_t *face = &aasworld.faces[facenum < 0 ? -facenum : facenum];
		if ((face->planenum >> 1) != (trace->planenum >> 1))
			continue;
		if (AAS_InsideFace(face, aasworld.planes[face->planenum].normal, trace->endpos, 0.01f))
			return face;
	}
	return nullptr;
}

void AAS_FacePlane(int facenum, vec3_t normal, float *dist) {
	if (!aasworld.loaded)
		return;
	const aas_plane_t *plane = &aasworld.planes[aasworld.faces[facenum].planenum];
	VectorCopy(plane->normal, normal);
	*dist = plane->dist;
}

aas_plane_t *AAS_PlaneFromNum(int planenum) {
	if (!aasworld.loaded)
		return nullptr;
	return &aasworld.planes[planenum];
}

float AAS_BoxOriginDistanceFromPlane(vec3_t normal, vec3_t mins, vec3_t maxs, int side) {
	vec3_t v;
	for (int i = 0; i < 3; i++) {
		const float *first = side ? maxs : mins;
		const float *last = side ? mins : maxs;
		if (normal[i] > 0.001f)
			v[i] = first[i];
		else if (normal[i] < -0.001f)
			v[i] = last[i];
		else
			v[i] = 0;
	}
	return -DotProduct(v, normal);
}

int AAS_AreaInfo(int areanum, aas_areainfo_t *info) {
	if (!info)
		return 0;
	if (areanum <= 0 || areanum >= aasworld.numareas) {
		botimport.Print(PRT_ERROR, "AAS_AreaInfo: areanum %d out of range\n", areanum);
		return 0;
	}
	const aas_areasettings_t *settings = &aasworld.areasettings[areanum];
	const aas_area_t *area = &aasworld.areas[areanum];
	info->cluster = settings->cluster;
	info->contents = settings->contents;
	info->flags = settings->areaflags;
	info->presencetype = settings->presencetype;
	VectorCopy(area->mins, info->mins);
	VectorCopy(area->maxs, info->maxs);
	VectorCopy(area->center, info->center);
	return (int)sizeof(aas_areainfo_t);
}

// ---- Links of entities into areas ---------------------------------------------------------------

void AAS_InitAASLinkHeap(void) {
	if (!aasworld.linkheap) {
		int max = BotLibInt(LibVarValue("max_aaslinks", "6144"));
		// The free chain needs one link at least.
		if (max < 1)
			max = 1;
		const size_t bytes = (size_t)max * sizeof(aas_link_t);
		if (bytes <= INT_MAX)
			aasworld.linkheap = (aas_link_t *)GetHunkMemory((unsigned int)bytes);
		if (!aasworld.linkheap) {
			AAS_Error("AAS_InitAASLinkHeap: no memory for %d links\n", max);
			max = 0;
		}
		aasworld.linkheapsize = max;
	}
	const int size = aasworld.linkheapsize;
	for (int i = 0; i < size; i++) {
		aas_link_t *link = &aasworld.linkheap[i];
		link->entnum = 0;
		link->areanum = 0;
		link->prev_ent = i > 0 ? &aasworld.linkheap[i - 1] : nullptr;
		link->next_ent = i < size - 1 ? &aasworld.linkheap[i + 1] : nullptr;
		link->prev_area = link->next_area = nullptr;
	}
	aasworld.freelinks = size > 0 ? aasworld.linkheap : nullptr;
	aasworld.numaaslinks = size;
}

void AAS_FreeAASLinkHeap(void) {
	FreeMemory(aasworld.linkheap);
	aasworld.linkheap = nullptr;
	aasworld.linkheapsize = 0;
	aasworld.freelinks = nullptr;
	aasworld.numaaslinks = 0;
}

void AAS_InitAASLinkedEntities(void) {
	if (!aasworld.loaded)
		return;
	AAS_FreeAASLinkedEntities();
	aasworld.arealinkedentities =
	    (aas_link_t **)GetClearedHunkMemory((unsigned int)aasworld.numareas * sizeof(aas_link_t *));
	// Without the lists nothing is linked: the world stays without entities.
	if (!aasworld.arealinkedentities)
		AAS_Error("AAS_InitAASLinkedEntities: no memory for %d areas\n", aasworld.numareas);
}

void AAS_FreeAASLinkedEntities(void) {
	FreeMemory(aasworld.arealinkedentities);
	aasworld.arealinkedentities = nullptr;
}

aas_link_t *AAS_AllocAASLink(void) {
	aas_link_t *link = aasworld.freelinks;
	if (!link) {
		if (botDeveloper)
			botimport.Print(PRT_FATAL, "empty aas link heap\n");
		return nullptr;
	}
	aasworld.freelinks = link->next_ent;
	if (aasworld.freelinks)
		aasworld.freelinks->prev_ent = nullptr;
	aasworld.numaaslinks--;
	return link;
}

void AAS_DeAllocAASLink(aas_link_t *link) {
	if (aasworld.freelinks)
		aasworld.freelinks->prev_ent = link;
	link->prev_ent = nullptr;
	link->next_ent = aasworld.freelinks;
	link->prev_area = nullptr;
	link->next_area = nullptr;
	aasworld.freelinks = link;
	aasworld.numaaslinks++;
}

void AAS_UnlinkFromAreas(aas_link_t *areas) {
	aas_link_t *next;
	for (aas_link_t *link = areas; link; link = next) {
		next = link->next_area;
		if (link->prev_ent)
			link->prev_ent->next_ent = link->next_ent;
		else
			aasworld.arealinkedentities[link->areanum] = link->next_ent;
		if (link->next_ent)
			link->next_ent->prev_ent = link->prev_ent;
		AAS_DeAllocAASLink(link);
	}
}

int AAS_BoxOnPlaneSide2(vec3_t absmins, vec3_t absmaxs, aas_plane_t *p) {
	vec3_t corners[2];
	for (int i = 0; i < 3; i++) {
		if (p->normal[i] < 0) {
			corners[0][i] = absmins[i];
			corners[1][i] = absmaxs[i];
		} else {
			corners[1][i] = absmins[i];
			corners[0][i] = absmaxs[i];
		}
	}
	int sides = 0;
	if (DotProduct(p->normal, corners[0]) - p->dist >= 0)
		sides = 1;
	if (DotProduct(p->normal, corners[1]) - p->dist < 0)
		sides |= 2;
	return sides;
}

aas_link_t *AAS_AASLinkEntity(vec3_t absmins, vec3_t absmaxs, int entnum) {
	if (!aasworld.loaded) {
		botimport.Print(PRT_ERROR, "AAS_LinkEntity: aas not loaded\n");
		return nullptr;
	}
	aas_link_t *areas = nullptr;
	if (!aasworld.arealinkedentities)
		return nullptr;
	int lstack[AAS_LINKSTACK];
	int top = 0;
	lstack[top++] = AAS_RootNode();
	while (top > 0) {
		const int nodenum = lstack[--top];
		if (nodenum < 0) {
			const int areanum = -nodenum;
			// Several leaves of the tree may name one area.
			const aas_link_t *held = aasworld.arealinkedentities[areanum];
			while (held && held->entnum != entnum)
				held = held->next_ent;
			if (held)
				continue;
			aas_link_t *link = AAS_AllocAASLink();
			if (!link)
				return areas;
			link->entnum = entnum;
			link->areanum = areanum;
			link->prev_ent = nullptr;
			link->next_ent = aasworld.arealinkedentities[areanum];
			if (link->next_ent)
				link->next_ent->prev_ent = link;
			aasworld.arealinkedentities[areanum] = link;
			link->prev_area = nullptr;
			link->next_area = areas;
			if (areas)
				areas->prev_area = link;
			areas = link;
			continue;
		}
		if (!nodenum)
			continue;
		const aas_node_t *node = &aasworld.nodes[nodenum];
		const int sides = AAS_BoxOnPlaneSide2(absmins, absmaxs, &aasworld.planes[node->planenum]);
		for (int child = 0; child < 2; child++) {
			if (!(sides & (1 << child)))
				continue;
			lstack[top++] = node->children[child];
			if (top >= AAS_LINKSTACK - 1) {
				botimport.Print(PRT_ERROR, "AAS_LinkEntity: stack overflow\n");
				return areas;
			}
		}
	}
	return areas;
}

aas_link_t *AAS_LinkEntityClientBBox(vec3_t absmins, vec3_t absmaxs, int entnum, int presencetype) {
	vec3_t mins, maxs, newabsmins, newabsmaxs;
	AAS_PresenceTypeBoundingBox(presencetype, mins, maxs);
	VectorSubtract(absmins, maxs, newabsmins);
	VectorSubtract(absmaxs, mins, newabsmaxs);
	return AAS_AASLinkEntity(newabsmins, newabsmaxs, entnum);
}

int AAS_BBoxAreas(vec3_t absmins, vec3_t absmaxs, int *areas, int maxareas) {
	if (maxareas < 1 || !areas || !absmins || !absmaxs)
		return 0;
	aas_link_t *linkedareas = AAS_AASLinkEntity(absmins, absmaxs, -1);
	int num = 0;
	for (const aas_link_t *link = linkedareas; link && num < maxareas; link = link->next_area)
		areas[num++] = link->areanum;
	AAS_UnlinkFromAreas(linkedareas);
	return num;
}
