// l_memory.h: the bot library's memory wrappers. Every block carries a 4-byte tag directly
// in front of the caller's address (at the end of a 16-byte header that keeps the block
// aligned), telling zone blocks (freed singly) from hunk blocks (released
// with the engine's hunk at a map change). The engine is reached only through botimport.
#pragma once

// Zone block; null when the engine gives none or the size cannot carry the tag.
void *GetMemory(unsigned int size);
void *GetClearedMemory(unsigned int size);
// Hunk block, for data of one map only; null as above.
void *GetHunkMemory(unsigned int size);
void *GetClearedHunkMemory(unsigned int size);
// Releases a zone block; a hunk block (any other tag) is left alone. Null is ignored.
void FreeMemory(void *ptr);
// Free zone bytes as the engine counts them.
int AvailableMemory(void);
// Report hooks the navigation frame calls on request; they print nothing.
void PrintUsedMemorySize(void);
void PrintMemoryLabels(void);
