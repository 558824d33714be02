// sv_world.cpp: the world sectors: a fixed tree of 31 nodes over the world model's bounds,
// split on the longer of x and y, into which each linked entity goes at the deepest node
// that wholly holds it. Linking also computes the packed size code, the absolute bounds
// and the clusters and areas an entity touches. On top: area queries, traces through the
// world and the entities, traces against one entity, and point contents.
#include <cstring>

#include "core/common.h"
#include "server/server.h"
#include "shared/y_math.h"

worldSector_t sv_worldSectors[AREA_NODES];
int sv_numworldSectors;

static worldSector_t *SV_CreateworldSector(int depth, const vec3_t mins, const vec3_t maxs) {
	worldSector_t *anode = &sv_worldSectors[sv_numworldSectors++];
	if (depth == AREA_DEPTH) {
		anode->axis = -1;
		anode->children[0] = anode->children[1] = nullptr;
		return anode;
	}
	vec3_t size;
	VectorSubtract(maxs, mins, size);
	anode->axis = size[0] > size[1] ? 0 : 1;
	anode->dist = 0.5f * (maxs[anode->axis] + mins[anode->axis]);
	vec3_t mins1, maxs1, mins2, maxs2;
	VectorCopy(mins, mins1);
	VectorCopy(mins, mins2);
	VectorCopy(maxs, maxs1);
	VectorCopy(maxs, maxs2);
	maxs1[anode->axis] = mins2[anode->axis] = anode->dist;
	anode->children[0] = SV_CreateworldSector(depth + 1, mins2, maxs2);
	anode->children[1] = SV_CreateworldSector(depth + 1, mins1, maxs1);
	return anode;
}

void SV_ClearWorld(void) {
	memset(sv_worldSectors, 0, sizeof(sv_worldSectors));
	sv_numworldSectors = 0;
	vec3_t mins, maxs;
	CM_ModelBounds(CM_InlineModel(0), mins, maxs);
	SV_CreateworldSector(0, mins, maxs);
}

void SV_SectorList_f(void) {
	for (int i = 0; i < AREA_NODES; i++) {
		int c = 0;
		for (const svEntity_t *ent = sv_worldSectors[i].entities; ent; ent = ent->nextEntityInWorldSector)
			c++;
		Com_Printf("sector %i: %i entities\n", i, c);
	}
}

void SV_UnlinkEntity(sharedEntity_t *gEnt) {
	svEntity_t *ent = SV_SvEntityForGentity(gEnt);
	gEnt->r.linked = 0;
	worldSector_t *ws = ent->worldSector;
	if (!ws)
		return;
	ent->worldSector = nullptr;
	if (ws->entities == ent) {
		ws->entities = ent->nextEntityInWorldSector;
		return;
	}
	for (svEntity_t *scan = ws->entities; scan; scan = scan->nextEntityInWorldSector) {
		if (scan->nextEntityInWorldSector == ent) {
			scan->nextEntityInWorldSector = ent->nextEntityInWorldSector;
			return;
		}
	}
	Com_WDPrintf("SV_UnlinkEntity: Not found in worldSector.\n");
}

static int SV_Clamp255(float v) {
	int i = (int)v;
	return i < 1 ? 1 : (i > 255 ? 255 : i);
}

int SV_SolidSize(const sharedEntity_t *ent) {
	if (ent->r.bmodel)
		return 0xFFFFFF;
	if (ent->r.contents & (CONTENTS_SOLID | CONTENTS_BODY)) {
		const int x = SV_Clamp255(ent->r.maxs[0]);
		const int zd = SV_Clamp255(-ent->r.mins[2]);
		const int zu = SV_Clamp255(ent->r.maxs[2] + 32);
		return (zu << 16) | (zd << 8) | x;
	}
	return 0;
}

constexpr int MAX_TOTAL_ENT_LEAFS = 128;

void SV_LinkEntity(sharedEntity_t *gEnt) {
	svEntity_t *ent = SV_SvEntityForGentity(gEnt);
	if (ent->worldSector)
		SV_UnlinkEntity(gEnt);
	gEnt->s.solid = SV_SolidSize(gEnt);

	const float *origin = gEnt->r.currentOrigin;
	const float *angles = gEnt->r.currentAngles;
	if (gEnt->r.bmodel && (angles[0] || angles[1] || angles[2])) {
		const float max = RadiusFromBounds(gEnt->r.mins, gEnt->r.maxs);
		for (int i = 0; i < 3; i++) {
			gEnt->r.absmin[i] = origin[i] - max;
			gEnt->r.absmax[i] = origin[i] + max;
		}
	} else {
		VectorAdd(origin, gEnt->r.mins, gEnt->r.absmin);
		VectorAdd(origin, gEnt->r.maxs, gEnt->r.absmax);
	}
	for (int i = 0; i < 3; i++) {
		gEnt->r.absmin[i] -= 1;
		gEnt->r.absmax[i] += 1;
	}

	ent->numClusters = 0;
	ent->lastCluster = 0;
	ent->areanum = -1;
	ent->areanum2 = -1;

	int leafs[MAX_TOTAL_ENT_LEAFS];
	int lastLeaf = 0;
	const int num_leafs = CM_BoxLeafnums(gEnt->r.absmin, gEnt->r.absmax, leafs, MAX_TOTAL_ENT_LEAFS, &lastLeaf);
	if (!num_leafs)
		return;  // outside the map

	for (int i = 0; i < num_leafs; i++) {
		const int area = CM_LeafArea(leafs[i]);
		if (area == -1)
			continue;
		if (ent->areanum != -1 && ent->areanum != area) {
			if (ent->areanum2 != -1 && ent->areanum2 != area && sv.state == SS_LOADING)
				Com_DPrintf("Object %i touching 3 areas at %f %f %f\n", gEnt->s.number, gEnt->r.absmin[0],
				            gEnt->r.absmin[1], gEnt->r.absmin[2]);
			ent->areanum2 = area;
		} else {
			ent->areanum = area;
		}
	}
	for (int i = 0; i < num_leafs; i++) {
		const int cluster = CM_LeafCluster(leafs[i]);
		if (cluster == -1)
			continue;
		ent->clusternums[ent->numClusters++] = cluster;
		if (ent->numClusters == MAX_ENT_CLUSTERS) {
			ent->lastCluster = CM_LeafCluster(lastLeaf);
			break;
		}
	}

	gEnt->r.linkcount++;

	worldSector_t *node = sv_worldSectors;
	while (node->axis != -1) {
		if (gEnt->r.absmin[node->axis] > node->dist)
			node = node->children[0];
		else if (gEnt->r.absmax[node->axis] < node->dist)
			node = node->children[1];
		else
			break;
	}
	ent->worldSector = node;
	ent->nextEntityInWorldSector = node->entities;
	node->entities = ent;
	gEnt->r.linked = 1;
}

// ---- Area queries --------------------------------------------------------------------------------

struct areaParms_t {
	const float *mins, *maxs;
	int *list;
	int count, maxcount;
};

static void SV_AreaEntities_r(const worldSector_t *node, areaParms_t *ap) {
	for (const svEntity_t *check = node->entities; check; check = check->nextEntityInWorldSector) {
		const sharedEntity_t *gcheck = SV_GEntityForSvEntity(check);
		if (gcheck->r.absmin[0] > ap->maxs[0] || gcheck->r.absmin[1] > ap->maxs[1] ||
		    gcheck->r.absmin[2] > ap->maxs[2] || gcheck->r.absmax[0] < ap->mins[0] ||
		    gcheck->r.absmax[1] < ap->mins[1] || gcheck->r.absmax[2] < ap->mins[2])
			continue;
		// At or past: a native module's negative maximum lists nothing.
		if (ap->count >= ap->maxcount) {
			Com_Printf("SV_AreaEntities: MAXCOUNT\n");
			return;
		}
		ap->list[ap->count++] = (int)(check - sv.svEntities);
	}
	if (node->axis == -1)
		return;
	if (ap->maxs[node->axis] > node->dist)
		SV_AreaEntities_r(node->children[0], ap);
	if (ap->mins[node->axis] < node->dist)
		SV_AreaEntities_r(node->children[1], ap);
}

int SV_AreaEntities(const vec3_t mins, const vec3_t maxs, int *entityList, int maxcount) {
	areaParms_t ap = {mins, maxs, entityList, 0, maxcount};
	SV_AreaEntities_r(sv_worldSectors, &ap);
	return ap.count;
}

// ---- Traces -------------------------------------------------------------------------------------

clipHandle_t SV_ClipHandleForEntity(const sharedEntity_t *ent) {
	if (ent->r.bmodel)
		return CM_InlineModel(ent->s.modelindex);
	return CM_TempBoxModel(ent->r.mins, ent->r.maxs, (ent->r.svFlags & SVF_CAPSULE) ? 1 : 0);
}

void SV_ClipToEntity(trace_t *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                     int entityNum, int contentmask, int capsule) {
	const sharedEntity_t *touch = SV_GentityNum(entityNum);
	memset(trace, 0, sizeof(trace_t));
	if (!(contentmask & touch->r.contents)) {
		trace->fraction = 1.0f;
		return;
	}
	const clipHandle_t clipHandle = SV_ClipHandleForEntity(touch);
	const vec3_t zero = {0, 0, 0};
	const float *angles = touch->r.bmodel ? touch->r.currentAngles : zero;
	CM_TransformedBoxTrace(trace, start, end, mins, maxs, clipHandle, contentmask, touch->r.currentOrigin, angles,
	                       capsule);
	if (trace->fraction < 1.0f)
		trace->entityNum = touch->s.number;
}

struct moveclip_t {
	vec3_t boxmins, boxmaxs;
	const float *mins, *maxs;
	const float *start;
	vec3_t end;
	trace_t trace;
	int passEntityNum;
	int contentmask;
	int capsule;
};

static void SV_ClipMoveToEntities(moveclip_t *clip) {
	int touchlist[MAX_GENTITIES];
	const int num = SV_AreaEntities(clip->boxmins, clip->boxmaxs, touchlist, MAX_GENTITIES);
	int passOwnerNum = -1;
	// A pass entity the module never registered (the world, say) owns nothing.
	if (clip->passEntityNum != ENTITYNUM_NONE && clip->passEntityNum >= 0 && clip->passEntityNum < sv.num_entities) {
		passOwnerNum = SV_GentityNum(clip->passEntityNum)->r.ownerNum;
		if (passOwnerNum == ENTITYNUM_NONE)
			passOwnerNum = -1;
	}
	const vec3_t zero = {0, 0, 0};
	for (int i = 0; i < num; i++) {
		if (clip->trace.allsolid)
			return;
		const sharedEntity_t *touch = SV_GentityNum(touchlist[i]);
		if (clip->passEntityNum != ENTITYNUM_NONE) {
			if (touchlist[i] == clip->passEntityNum)
				continue;
			if (touch->r.ownerNum == clip->passEntityNum)
				continue;
			if (touch->r.ownerNum == passOwnerNum)
				continue;
		}
		if (!(clip->contentmask & touch->r.contents))
			continue;
		const clipHandle_t clipHandle = SV_ClipHandleForEntity(touch);
		const float *angles = touch->r.bmodel ? touch->r.currentAngles : zero;
		trace_t trace;
		CM_TransformedBoxTrace(&trace, clip->start, clip->end, clip->mins, clip->maxs, clipHandle, clip->contentmask,
		                       touch->r.currentOrigin, angles, clip->capsule);
		if (trace.allsolid) {
			clip->trace.allsolid = 1;
			trace.entityNum = touch->s.number;
		} else if (trace.startsolid) {
			clip->trace.startsolid = 1;
			trace.entityNum = touch->s.number;
		}
		if (trace.fraction < clip->trace.fraction) {
			const int oldStart = clip->trace.startsolid;
			trace.entityNum = touch->s.number;
			clip->trace = trace;
			clip->trace.startsolid |= oldStart;
		}
	}
}

void SV_Trace(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
              int passEntityNum, int contentmask, int capsule) {
	static const vec3_t zero = {0, 0, 0};
	if (!mins)
		mins = zero;
	if (!maxs)
		maxs = zero;
	moveclip_t clip;
	memset(&clip, 0, sizeof(clip));
	CM_BoxTrace(&clip.trace, start, end, mins, maxs, 0, contentmask, capsule);
	clip.trace.entityNum = clip.trace.fraction != 1.0f ? ENTITYNUM_WORLD : ENTITYNUM_NONE;
	if (clip.trace.fraction == 0) {
		*results = clip.trace;
		return;
	}
	clip.contentmask = contentmask;
	clip.start = start;
	VectorCopy(end, clip.end);
	clip.mins = mins;
	clip.maxs = maxs;
	clip.passEntityNum = passEntityNum;
	clip.capsule = capsule;
	for (int i = 0; i < 3; i++) {
		if (end[i] > start[i]) {
			clip.boxmins[i] = clip.start[i] + clip.mins[i] - 1;
			clip.boxmaxs[i] = clip.end[i] + clip.maxs[i] + 1;
		} else {
			clip.boxmins[i] = clip.end[i] + clip.mins[i] - 1;
			clip.boxmaxs[i] = clip.start[i] + clip.maxs[i] + 1;
		}
	}
	SV_ClipMoveToEntities(&clip);
	*results = clip.trace;
}

int SV_PointContents(const vec3_t p, int passEntityNum) {
	int contents = CM_PointContents(p, 0);
	int touch[MAX_GENTITIES];
	const int num = SV_AreaEntities(p, p, touch, MAX_GENTITIES);
	const vec3_t zero = {0, 0, 0};
	for (int i = 0; i < num; i++) {
		if (touch[i] == passEntityNum)
			continue;
		const sharedEntity_t *hit = SV_GentityNum(touch[i]);
		const clipHandle_t clipHandle = SV_ClipHandleForEntity(hit);
		const float *angles = hit->r.bmodel ? hit->r.currentAngles : zero;
		contents |= CM_TransformedPointContents(p, clipHandle, hit->r.currentOrigin, angles);
	}
	return contents;
}
