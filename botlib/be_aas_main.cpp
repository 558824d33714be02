// be_aas_main.cpp: the navigation world's life cycle. The steps that belong to the file
// reader, the map's entities, the movement settings, the entity links, the reachability
// computation, clustering, optimisation and routing are called in their fixed order here.
#include "botlib/be_aas_main.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_cluster.h"
#include "botlib/be_aas_entity.h"
#include "botlib/be_aas_file.h"
#include "botlib/be_aas_lookup.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_optimize.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_aas_routealt.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"

aasworld_t aasworld;

namespace {

// Step of the completion that runs at every start of frame until the world is initialised.
void AAS_ContinueInit(float time) {
	if (!aasworld.loaded || aasworld.initialized)
		return;
	// The reachability computation bounds its own work per call; while work remains the
	// rest waits for a later frame.
	if (AAS_ContinueInitReachability(time))
		return;
	AAS_InitClustering();
	if (aasworld.savefile || (int)LibVarGetValue("forcewrite")) {
		if (LibVarValue("aasoptimize", "0"))
			AAS_Optimize();
		if (AAS_WriteAASFile(aasworld.filename))
			botimport.Print(PRT_MESSAGE, "%s written successfully\n", aasworld.filename);
		else
			botimport.Print(PRT_ERROR, "couldn't write %s\n", aasworld.filename);
	}
	AAS_InitRouting();
	AAS_SetInitialized();
}

int AAS_LoadFiles(const char *mapname) {
	Y_strncpyz(aasworld.mapname, mapname, sizeof(aasworld.mapname));
	AAS_ResetEntityLinks();
	AAS_LoadBSPFile();
	char aasfile[64];
	Com_sprintf(aasfile, sizeof(aasfile), "maps/%s.aas", mapname);
	const int errnum = AAS_LoadAASFile(aasfile);
	if (errnum != BLERR_NOERROR)
		return errnum;
	botimport.Print(PRT_MESSAGE, "loaded %s\n", aasfile);
	Y_strncpyz(aasworld.filename, aasfile, sizeof(aasworld.filename));
	return BLERR_NOERROR;
}

// Reads a library variable that the library turns back to "0" once acted upon.
bool AAS_TakeRequest(const char *name) {
	if (!LibVarGetValue(name))
		return false;
	LibVarSet(name, "0");
	return true;
}

}  // namespace

void AAS_Error(const char *fmt, ...) {
	char str[1024];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(str, sizeof(str), fmt, ap);
	va_end(ap);
	botimport.Print(PRT_FATAL, "%s", str);
}

int AAS_Loaded(void) {
	return aasworld.loaded;
}

int AAS_Initialized(void) {
	return aasworld.initialized;
}

void AAS_SetInitialized(void) {
	aasworld.initialized = 1;
	botimport.Print(PRT_MESSAGE, "AAS initialized.\n");
}

float AAS_Time(void) {
	return aasworld.time;
}

void AAS_ProjectPointOntoVector(const vec3_t point, const vec3_t vStart, const vec3_t vEnd, vec3_t vProj) {
	vec3_t pVec, vec;
	VectorSubtract(point, vStart, pVec);
	VectorSubtract(vEnd, vStart, vec);
	VectorNormalize(vec);
	VectorMA(vStart, DotProduct(pVec, vec), vec, vProj);
}

int AAS_Setup(void) {
	aasworld.maxentities = BotLibInt(LibVarValue("maxentities", "1024"));
	LibVar("saveroutingcache", "0");
	// The table is per-map memory: the library is set up again for every map.
	aasworld.entities = nullptr;
	const size_t bytes = (size_t)aasworld.maxentities * sizeof(aas_entity_t);
	if (aasworld.maxentities > 0 && bytes / sizeof(aas_entity_t) == (size_t)aasworld.maxentities && bytes <= 0x7fffffffu)
		aasworld.entities = (aas_entity_t *)GetClearedHunkMemory((unsigned int)bytes);
	if (!aasworld.entities) {
		if (aasworld.maxentities > 0)
			AAS_Error("AAS_Setup: no memory for %d entities\n", aasworld.maxentities);
		aasworld.maxentities = 0;
	}
	AAS_InvalidateEntities();
	aasworld.numframes = 0;
	return BLERR_NOERROR;
}

int AAS_LoadMap(const char *mapname) {
	if (!mapname)
		return 0;
	aasworld.initialized = 0;
	AAS_FreeRoutingCaches();
	// A computation the previous map left unfinished goes with that map.
	AAS_ShutDownReachability();
	const int errnum = AAS_LoadFiles(mapname);
	if (errnum != BLERR_NOERROR) {
		aasworld.loaded = 0;
		return errnum;
	}
	AAS_InitNodeLookup();
	AAS_InitSettings();
	AAS_InitAASLinkHeap();
	AAS_InitAASLinkedEntities();
	AAS_InitReachability();
	AAS_InitAlternativeRouting();
	return BLERR_NOERROR;
}

int AAS_StartFrame(float time) {
	aasworld.time = time;
	AAS_UnlinkInvalidEntities();
	AAS_InvalidateEntities();
	AAS_ContinueInit(time);
	if (botDeveloper) {
		if (AAS_TakeRequest("showcacheupdates"))
			AAS_RoutingInfo();
		if (AAS_TakeRequest("showmemoryusage"))
			PrintUsedMemorySize();
		if (AAS_TakeRequest("memorydump"))
			PrintMemoryLabels();
	}
	// The variable may have been freed and made again since set-up: look it up by name.
	if (LibVarGetValue("saveroutingcache")) {
		AAS_WriteRouteCache();
		LibVarSet("saveroutingcache", "0");
	}
	aasworld.numframes++;
	return BLERR_NOERROR;
}

void AAS_Shutdown(void) {
	AAS_ShutdownAlternativeRouting();
	AAS_DumpBSPData();
	AAS_FreeRoutingCaches();
	AAS_ShutDownReachability();
	AAS_FreeAASLinkHeap();
	AAS_FreeAASLinkedEntities();
	AAS_DumpAASData();
	// The entity table is a hunk block, released with the hunk.
	if (aasworld.entities)
		FreeMemory(aasworld.entities);
	memset(&aasworld, 0, sizeof(aasworld));
	botimport.Print(PRT_MESSAGE, "AAS shutdown.\n");
}
