// l_memory.cpp: the tagged zone and hunk wrappers of the bot library (see l_memory.h).
#include "botlib/l_memory.h"

#include <climits>
#include <cstring>

#include "botlib/be_interface.h"

namespace {

constexpr unsigned int MEM_ID = 0x12345678u;   // zone block
constexpr unsigned int HUNK_ID = 0x87654321u;  // hunk block
constexpr unsigned int TAG_SIZE = sizeof(unsigned int);
// The tag sits in the last 4 bytes of a 16-byte header, so that the caller's block keeps
// the alignment the engine's allocators give (records of pointers and doubles need it).
constexpr unsigned int HEADER_SIZE = 16;

// The engine's allocators take a signed size: a request that would not fit with the tag
// is refused here rather than wrapped into a small block.
bool SizeFits(unsigned int size) {
	return size <= (unsigned int)INT_MAX - HEADER_SIZE;
}

void *Tag(void *block, unsigned int id) {
	if (!block)
		return nullptr;
	byte *data = (byte *)block + HEADER_SIZE;
	memcpy(data - TAG_SIZE, &id, TAG_SIZE);
	return data;
}

}  // namespace

void *GetMemory(unsigned int size) {
	if (!SizeFits(size) || !botimport.GetMemory)
		return nullptr;
	return Tag(botimport.GetMemory((int)(size + HEADER_SIZE)), MEM_ID);
}

void *GetClearedMemory(unsigned int size) {
	void *ptr = GetMemory(size);
	if (ptr)
		memset(ptr, 0, size);
	return ptr;
}

void *GetHunkMemory(unsigned int size) {
	if (!SizeFits(size) || !botimport.HunkAlloc)
		return nullptr;
	return Tag(botimport.HunkAlloc((int)(size + HEADER_SIZE)), HUNK_ID);
}

void *GetClearedHunkMemory(unsigned int size) {
	void *ptr = GetHunkMemory(size);
	if (ptr)
		memset(ptr, 0, size);
	return ptr;
}

void FreeMemory(void *ptr) {
	if (!ptr)
		return;
	unsigned int id;
	memcpy(&id, (byte *)ptr - TAG_SIZE, TAG_SIZE);
	if (id == MEM_ID)
		botimport.FreeMemory((byte *)ptr - HEADER_SIZE);
}

int AvailableMemory(void) {
	return botimport.AvailableMemory ? botimport.AvailableMemory() : 0;
}

void PrintUsedMemorySize(void) {}

void PrintMemoryLabels(void) {}
