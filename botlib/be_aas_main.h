// be_aas_main.h: the navigation world's life cycle: set-up with the library, loading for
// each map, the per-frame step with the incremental completion of what the map's file
// lacked, and shutdown; and the small services every navigation file uses.
#pragma once

#include "botlib/be_aas_def.h"

int AAS_Setup(void);  // 0
void AAS_Shutdown(void);
int AAS_LoadMap(const char *mapname);  // a result code; a null name does nothing
int AAS_StartFrame(float time);        // 0
int AAS_Loaded(void);
int AAS_Initialized(void);
void AAS_SetInitialized(void);
float AAS_Time(void);
// Prints through the import with type 4 (at most 1023 characters); never stops anything.
void AAS_Error(const char *fmt, ...) LF_PRINTF(1, 2);
void AAS_ProjectPointOntoVector(const vec3_t point, const vec3_t vStart, const vec3_t vEnd, vec3_t vProj);
