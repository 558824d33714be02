// be_aas_optimize.cpp: the navigation data optimisation (see be_aas_optimize.h). A work
// record holds new lumps sized like the current ones and three maps from old to new
// numbers; every area's face list is rebuilt from the faces kept, each face copied once
// with its edges, each edge once with its vertexes, in order of first use. The loaded file
// was checked, so every number followed here indexes its lump; the rebuilt lists are still
// checked against their sizes, since a file may let areas or faces share index ranges.
// Costs one pass over the areas' faces and the reachabilities.
#include "botlib/be_aas_optimize.h"

#include <cstdlib>
#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_interface.h"
#include "botlib/l_memory.h"

namespace {

struct optimized_t {
	int numvertexes;
	aas_vertex_t *vertexes;
	int numedges;
	aas_edge_t *edges;
	int edgeindexsize;
	aas_edgeindex_t *edgeindex;
	int numfaces;
	aas_face_t *faces;
	int faceindexsize;
	aas_faceindex_t *faceindex;
	int numareas;
	aas_area_t *areas;
	// Old number -> new number; 0: not copied yet. The vertex map holds the new number + 1,
	// as new vertexes count from 0.
	int *vertexoptimizeindex;
	int *edgeoptimizeindex;
	int *faceoptimizeindex;
	bool overflow;  // a rebuilt list outgrew its lump
};

void *AAS_OptimizeBlock(int count, size_t size) {
	return GetClearedMemory((unsigned int)((count > 0 ? (size_t)count : 1) * size));
}

void AAS_OptimizeFree(optimized_t *optimized) {
	FreeMemory(optimized->vertexes);
	FreeMemory(optimized->edges);
	FreeMemory(optimized->edgeindex);
	FreeMemory(optimized->faces);
	FreeMemory(optimized->faceindex);
	FreeMemory(optimized->areas);
	FreeMemory(optimized->vertexoptimizeindex);
	FreeMemory(optimized->edgeoptimizeindex);
	FreeMemory(optimized->faceoptimizeindex);
	memset(optimized, 0, sizeof(*optimized));
}

bool AAS_OptimizeAlloc(optimized_t *optimized) {
	memset(optimized, 0, sizeof(*optimized));
	optimized->vertexes = (aas_vertex_t *)AAS_OptimizeBlock(aasworld.numvertexes, sizeof(aas_vertex_t));
	optimized->edges = (aas_edge_t *)AAS_OptimizeBlock(aasworld.numedges, sizeof(aas_edge_t));
	optimized->edgeindex = (aas_edgeindex_t *)AAS_OptimizeBlock(aasworld.edgeindexsize, sizeof(aas_edgeindex_t));
	optimized->faces = (aas_face_t *)AAS_OptimizeBlock(aasworld.numfaces, sizeof(aas_face_t));
	optimized->faceindex = (aas_faceindex_t *)AAS_OptimizeBlock(aasworld.faceindexsize, sizeof(aas_faceindex_t));
	optimized->areas = (aas_area_t *)AAS_OptimizeBlock(aasworld.numareas, sizeof(aas_area_t));
	optimized->vertexoptimizeindex = (int *)AAS_OptimizeBlock(aasworld.numvertexes, sizeof(int));
	optimized->edgeoptimizeindex = (int *)AAS_OptimizeBlock(aasworld.numedges, sizeof(int));
	optimized->faceoptimizeindex = (int *)AAS_OptimizeBlock(aasworld.numfaces, sizeof(int));
	if (!optimized->vertexes || !optimized->edges || !optimized->edgeindex || !optimized->faces ||
	    !optimized->faceindex || !optimized->areas || !optimized->vertexoptimizeindex ||
	    !optimized->edgeoptimizeindex || !optimized->faceoptimizeindex) {
		AAS_OptimizeFree(optimized);
		return false;
	}
	// Edge and face 0 stay zero placeholders.
	optimized->numedges = 1;
	optimized->numfaces = 1;
	return true;
}

int AAS_KeepEdge(aas_edge_t *edge) {
	return 1;
}

int AAS_KeepFace(aas_face_t *face) {
	return (face->faceflags & FACE_LADDER) ? 1 : 0;
}

int AAS_OptimizeEdge(optimized_t *optimized, int edgenum) {
	const int e = abs(edgenum);
	aas_edge_t *edge = &aasworld.edges[e];
	if (!AAS_KeepEdge(edge))
		return 0;
	int optedgenum = optimized->edgeoptimizeindex[e];
	if (!optedgenum) {
		// Each old edge is copied once, so the new ones never outnumber them.
		aas_edge_t *newedge = &optimized->edges[optimized->numedges];
		for (int i = 0; i < 2; i++) {
			const int v = edge->v[i];
			if (!optimized->vertexoptimizeindex[v]) {
				VectorCopy(aasworld.vertexes[v], optimized->vertexes[optimized->numvertexes]);
				optimized->vertexoptimizeindex[v] = ++optimized->numvertexes;
			}
			newedge->v[i] = optimized->vertexoptimizeindex[v] - 1;
		}
		optedgenum = optimized->edgeoptimizeindex[e] = optimized->numedges++;
	}
	return edgenum > 0 ? optedgenum : -optedgenum;
}

int AAS_OptimizeFace(optimized_t *optimized, int facenum) {
	const int f = abs(facenum);
	aas_face_t *face = &aasworld.faces[f];
	if (!AAS_KeepFace(face))
		return 0;
	int optfacenum = optimized->faceoptimizeindex[f];
	if (!optfacenum) {
		aas_face_t *newface = &optimized->faces[optimized->numfaces];
		*newface = *face;
		newface->numedges = 0;
		newface->firstedge = optimized->edgeindexsize;
		for (int i = 0; i < face->numedges; i++) {
			const int optedgenum = AAS_OptimizeEdge(optimized, aasworld.edgeindex[face->firstedge + i]);
			if (!optedgenum)
				continue;
			if (optimized->edgeindexsize >= aasworld.edgeindexsize) {
				optimized->overflow = true;
				break;
			}
			optimized->edgeindex[optimized->edgeindexsize++] = optedgenum;
			newface->numedges++;
		}
		optfacenum = optimized->faceoptimizeindex[f] = optimized->numfaces++;
	}
	return facenum > 0 ? optfacenum : -optfacenum;
}

void AAS_OptimizeArea(optimized_t *optimized, int areanum) {
	const aas_area_t *area = &aasworld.areas[areanum];
	aas_area_t *newarea = &optimized->areas[areanum];
	*newarea = *area;
	newarea->numfaces = 0;
	newarea->firstface = optimized->faceindexsize;
	for (int i = 0; i < area->numfaces && !optimized->overflow; i++) {
		const int optfacenum = AAS_OptimizeFace(optimized, aasworld.faceindex[area->firstface + i]);
		if (!optfacenum)
			continue;
		if (optimized->faceindexsize >= aasworld.faceindexsize) {
			optimized->overflow = true;
			break;
		}
		optimized->faceindex[optimized->faceindexsize++] = optfacenum;
		newarea->numfaces++;
	}
}

// The new number of a signed old number through the map, 0 when not copied (or when the
// field names nothing of the lump: such fields are not checked when a file loads).
int AAS_Renumber(int field, const int *optimizeindex, int count) {
	if (field <= -count || field >= count)
		return 0;
	return field < 0 ? -optimizeindex[-field] : optimizeindex[field];
}

void AAS_OptimizeStore(optimized_t *optimized) {
	FreeMemory(aasworld.vertexes);
	FreeMemory(aasworld.edges);
	FreeMemory(aasworld.edgeindex);
	FreeMemory(aasworld.faces);
	FreeMemory(aasworld.faceindex);
	FreeMemory(aasworld.areas);
	// The placeholder edge 0 names vertex 0: a world without ladder faces keeps one vertex,
	// so that the file it is written to reads back.
	aasworld.numvertexes = optimized->numvertexes > 0 ? optimized->numvertexes : 1;
	aasworld.vertexes = optimized->vertexes;
	aasworld.numedges = optimized->numedges;
	aasworld.edges = optimized->edges;
	aasworld.edgeindexsize = optimized->edgeindexsize;
	aasworld.edgeindex = optimized->edgeindex;
	aasworld.numfaces = optimized->numfaces;
	aasworld.faces = optimized->faces;
	aasworld.faceindexsize = optimized->faceindexsize;
	aasworld.faceindex = optimized->faceindex;
	aasworld.numareas = optimized->numareas;
	aasworld.areas = optimized->areas;
	FreeMemory(optimized->vertexoptimizeindex);
	FreeMemory(optimized->edgeoptimizeindex);
	FreeMemory(optimized->faceoptimizeindex);
	memset(optimized, 0, sizeof(*optimized));
}

}  // namespace

void AAS_Optimize(void) {
	optimized_t optimized;
	if (!AAS_OptimizeAlloc(&optimized)) {
		AAS_Error("AAS_Optimize: no memory\n");
		return;
	}
	optimized.numareas = aasworld.numareas;
	for (int i = 1; i < aasworld.numareas && !optimized.overflow; i++)
		AAS_OptimizeArea(&optimized, i);
	if (optimized.overflow) {
		AAS_Error("AAS_Optimize: faces or edges listed more often than their index holds; not optimized\n");
		AAS_OptimizeFree(&optimized);
		return;
	}
	for (int i = 0; i < aasworld.reachabilitysize; i++) {
		aas_reachability_t *reach = &aasworld.reachability[i];
		const int type = reach->traveltype & TRAVELTYPE_MASK;
		if (type == TRAVEL_ELEVATOR || type == TRAVEL_JUMPPAD || type == TRAVEL_FUNCBOB)
			continue;
		reach->facenum = AAS_Renumber(reach->facenum, optimized.faceoptimizeindex, aasworld.numfaces);
		reach->edgenum = AAS_Renumber(reach->edgenum, optimized.edgeoptimizeindex, aasworld.numedges);
	}
	AAS_OptimizeStore(&optimized);
	botimport.Print(PRT_MESSAGE, "AAS data optimized.\n");
}
