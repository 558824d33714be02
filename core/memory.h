// memory.h: zone memory (tagged blocks in a main and a small zone, zone.cpp) and hunk
// memory (one block used from both ends, with marks and temporary blocks, hunk.cpp).
#pragma once

#include "shared/y_shared.h"

enum memtag_t : int {
	TAG_FREE = 0,
	TAG_GENERAL = 1,
	TAG_PACK = 2,
	TAG_SEARCH_PATH = 3,
	TAG_SEARCH_PACK = 4,
	TAG_SEARCH_DIR = 5,
	TAG_BOTLIB = 6,
	TAG_RENDERER = 7,
	TAG_CLIENTS = 8,
	TAG_SMALL = 9,
	TAG_STATIC = 10,
	TAG_COUNT
};

// Where a permanent hunk block may come from.
enum ha_pref : int { h_high = 0, h_low = 1, h_dontcare = 2 };

// Start-up (Com_Init) creates the small zone first, then hands the main zone and the hunk
// the zero-filled blocks it allocated.
void Z_InitSmallZoneMemory(void);
void Z_InitMemory(byte *buf, int size);
void *Z_TagMalloc(int size, memtag_t tag);
void *Z_Malloc(int size);
void *S_Malloc(int size);
void Z_Free(void *ptr);
int Z_FreeTags(memtag_t tag);
char *CopyString(const char *in);
int Z_AvailableMemory(void);
void Com_TouchMemory(void);
void Z_LogHeap(void);

void Hunk_InitMemory(byte *buf, int size);  // over the block Com_Init allocated
void *Hunk_Alloc(int size, ha_pref preference);
void *Hunk_AllocateTempMemory(int size);
void Hunk_FreeTempMemory(void *buf);
void Hunk_ClearTempMemory(void);
void Hunk_SetMark(void);
void Hunk_ClearToMark(void);
bool Hunk_CheckMark(void);
void Hunk_Clear(void);
int Hunk_MemoryRemaining(void);
void Hunk_Log(void);
void Hunk_SmallLog(void);

// The memInfo command: the hunk's counts, then the zones' (Cmd_Argv(1) "main", "small" or
// "all" also lists every block of those zones).
void Com_Meminfo_f(void);
void Hunk_Meminfo(void);
void Z_Meminfo(const char *details);
