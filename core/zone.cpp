// zone.cpp: the zone, the engine's general heap of tagged blocks. Two zones exist: the
// main zone (com_zoneMegs) and the small zone (512 KB, for short strings and records).
//
// Every block carries a 32-byte header (list links, size, tag, id) and a 4-byte end
// marker. All blocks of a zone form one list in address order; free blocks are also kept
// in three size-class lists (up to 64 bytes, up to 128, larger), newest first, so that a
// small request walks a short list of small blocks instead of the whole heap. Freeing
// merges with free neighbours at once, so two free blocks are never adjacent. When nothing
// fits, a zone grows by a segment of whole 2 MB units from the system; a segment starts
// with a header that looks like an allocated empty block, so nothing merges across it.

#include <cstdlib>

#include "core/common.h"
#include "core/memory.h"
#include "filesystem/files.h"
#include "platform/sys.h"

constexpr int ZONEID = 0x1d4a11;
constexpr int SEGMENT_UNIT = 2 * 1024 * 1024;
constexpr int SMALL_ZONE_SIZE = 512 * 1024;

struct memblock_t {
	memblock_t *next; // next block in address order
	memblock_t *prev;
	int size;         // whole block: header, data and end marker
	int tag;          // TAG_FREE for a free block
	int id;           // ZONEID, or -ZONEID for the sentinel and segment headers
};
static_assert(sizeof(memblock_t) == 32, "the block header is 32 bytes in the 64-bit build");

// A free block keeps its size-class list links in its first data bytes.
struct freeblock_t {
	freeblock_t *prev;
	freeblock_t *next;
};

// A size-class list head. The zeroed header in front of it lets the head be read as a
// block of size 0, which no request ever fits, so the list walk needs no end test.
struct freelist_t {
	memblock_t header;
	freeblock_t head;
};

struct memzone_t {
	int size;               // total bytes, segments included
	int used;               // allocated blocks plus one header per segment
	memblock_t blocklist;   // sentinel of the address-ordered block list
	freelist_t freelists[3];
	const char *name;       // "main" or "small", for messages
};
static_assert(sizeof(memzone_t) % 8 == 0, "blocks after the zone record stay 8-byte aligned");

constexpr int ZONE_HEADER = (int)sizeof(memblock_t);
constexpr int ZONE_MARKER = 4;
// Smallest block: header, the two free-list links and the end marker, rounded to 8.
constexpr int ZONE_MIN_BLOCK = (ZONE_HEADER + (int)sizeof(freeblock_t) + ZONE_MARKER + 7) & ~7;
static_assert(ZONE_MIN_BLOCK == 56);

static memzone_t *mainzone;
static memzone_t *smallzone;
static int minfragment = 64;

alignas(64) static byte s_smallZoneData[SMALL_ZONE_SIZE];

// ---- Constant strings ----------------------------------------------------------------------------
// The empty string and "0" to "9" live in static blocks, so CopyString hands them out
// without allocating and Z_Free recognises and ignores them.
struct memstatic_t {
	memblock_t b;
	char mem[8];
};

#define LF_STATIC_BLOCK(text) \
	{ {nullptr, nullptr, (int)sizeof(memstatic_t), TAG_STATIC, ZONEID}, text }
static memstatic_t emptystring = LF_STATIC_BLOCK("");
static memstatic_t numberstring[10] = {
    LF_STATIC_BLOCK("0"), LF_STATIC_BLOCK("1"), LF_STATIC_BLOCK("2"), LF_STATIC_BLOCK("3"), LF_STATIC_BLOCK("4"),
    LF_STATIC_BLOCK("5"), LF_STATIC_BLOCK("6"), LF_STATIC_BLOCK("7"), LF_STATIC_BLOCK("8"), LF_STATIC_BLOCK("9"),
};
#undef LF_STATIC_BLOCK

// ---- Helpers ----------------------------------------------------------------------------------------

static const char *const tagNames[TAG_COUNT] = {
    "FREE", "GENERAL", "PACK", "SEARCH-PATH", "SEARCH-PACK", "SEARCH-DIR",
    "BOTLIB", "RENDERER", "CLIENTS", "SMALL", "STATIC",
};

static const char *Z_TagName(int tag) {
	if (tag >= 0 && tag < TAG_COUNT)
		return tagNames[tag];
	return va("%i", tag);
}

static inline bool Z_IsSegmentHeader(const memblock_t *b) {
	return b->size == 0 && b->id == -ZONEID && b->tag == TAG_GENERAL;
}

static inline freeblock_t *Z_FreeLinks(memblock_t *b) {
	return (freeblock_t *)(b + 1);
}

static inline memblock_t *Z_BlockOfLinks(freeblock_t *fb) {
	return (memblock_t *)fb - 1;
}

static inline int *Z_EndMarker(memblock_t *b) {
	return (int *)((byte *)b + b->size - ZONE_MARKER);
}

static int Z_SizeClass(int blockSize) {
	if (blockSize <= 64)
		return 0;
	if (blockSize <= 128)
		return 1;
	return 2;
}

// Header plus data plus end marker, rounded up to 8; the minimum block below 16 bytes.
static int Z_BlockSize(int size) {
	if (size < 16)
		return ZONE_MIN_BLOCK;
	return (size + ZONE_HEADER + ZONE_MARKER + 7) & ~7;
}

static memzone_t *Z_ZoneOfTag(int tag) {
	return tag == TAG_SMALL ? smallzone : mainzone;
}

// Puts a free block at the recent end of its class list.
static void Z_InsertFree(memzone_t *zone, memblock_t *block) {
	freeblock_t *head = &zone->freelists[Z_SizeClass(block->size)].head;
	freeblock_t *fb = Z_FreeLinks(block);
	fb->prev = head;
	fb->next = head->next;
	head->next->prev = fb;
	head->next = fb;
}

static void Z_RemoveFree(memblock_t *block) {
	freeblock_t *fb = Z_FreeLinks(block);
	fb->prev->next = fb->next;
	fb->next->prev = fb->prev;
}

static void Z_ClearZone(memzone_t *zone, byte *buf, int size, const char *name) {
	if (minfragment < 48) {
		minfragment = 48;
		Com_DPrintf("zone.minfragment adjusted to %i bytes\n", minfragment);
	}
	zone->size = size;
	zone->used = 0;
	zone->name = name;
	for (freelist_t &fl : zone->freelists) {
		memset(&fl.header, 0, sizeof(fl.header));
		fl.head.prev = fl.head.next = &fl.head;
	}
	zone->blocklist.size = 0;
	zone->blocklist.tag = TAG_GENERAL;
	zone->blocklist.id = -ZONEID;

	memblock_t *block = (memblock_t *)(buf + sizeof(memzone_t));
	zone->blocklist.next = zone->blocklist.prev = block;
	block->next = block->prev = &zone->blocklist;
	block->size = (size - (int)sizeof(memzone_t)) & ~7;
	block->tag = TAG_FREE;
	block->id = ZONEID;
	Z_InsertFree(zone, block);
}

void Z_InitSmallZoneMemory(void) {
	memset(s_smallZoneData, 0, sizeof(s_smallZoneData));
	smallzone = (memzone_t *)s_smallZoneData;
	Z_ClearZone(smallzone, s_smallZoneData, SMALL_ZONE_SIZE, "small");
}

void Z_InitMemory(byte *buf, int size) {
	// The zone record and its first block live inside the block: a smaller one (a zone
	// size of 0 MB from the command line) would be written past its end.
	if (size < (int)sizeof(memzone_t) + ZONE_MIN_BLOCK)
		Com_Error(ERR_FATAL, "Z_InitMemory: a zone of %i bytes is too small", size);
	mainzone = (memzone_t *)buf;
	Z_ClearZone(mainzone, buf, size, "main");
}

// Adds a segment big enough for one block of blockSize and returns its free block. The
// system memory is never returned: segments live for the whole run.
static memblock_t *Z_AddSegment(memzone_t *zone, int blockSize) {
	const int64_t rounded = ((int64_t)blockSize + SEGMENT_UNIT - 1) / SEGMENT_UNIT * SEGMENT_UNIT;
	if (rounded + ZONE_HEADER + (int64_t)zone->size > 0x7fffffff)
		Com_Error(ERR_FATAL, "Z_Malloc: failed on allocation of %i bytes from the %s zone", blockSize, zone->name);
	byte *mem = (byte *)calloc((size_t)rounded + ZONE_HEADER, 1);
	if (!mem)
		Com_Error(ERR_FATAL, "Z_Malloc: failed on allocation of %i bytes from the %s zone", (int)rounded,
		          zone->name);

	memblock_t *seg = (memblock_t *)mem;
	seg->size = 0;
	seg->tag = TAG_GENERAL;
	seg->id = -ZONEID;
	memblock_t *last = zone->blocklist.prev;
	seg->prev = last;
	seg->next = &zone->blocklist;
	last->next = seg;
	zone->blocklist.prev = seg;

	memblock_t *block = seg + 1;
	block->size = (int)rounded;
	block->tag = TAG_FREE;
	block->id = ZONEID;
	block->prev = seg;
	block->next = &zone->blocklist;
	seg->next = block;
	zone->blocklist.prev = block;

	zone->size += (int)rounded + ZONE_HEADER;
	zone->used += ZONE_HEADER;
	Z_InsertFree(zone, block);
	return block;
}

void *Z_TagMalloc(int size, memtag_t tag) {
	if (tag == TAG_FREE)
		Com_Error(ERR_FATAL, "Z_TagMalloc: tried to use with TAG_FREE");
	memzone_t *zone = Z_ZoneOfTag(tag);
	// No request this large can be met: the system would refuse it too.
	if (size < 0 || size > 0x7fffffff - ZONE_HEADER - ZONE_MARKER - 7 - SEGMENT_UNIT)
		Com_Error(ERR_FATAL, "Z_Malloc: failed on allocation of %i bytes from the %s zone", size, zone->name);
	const int blockSize = Z_BlockSize(size);

	memblock_t *base = nullptr;
	for (int cls = Z_SizeClass(blockSize); cls < 3 && !base; cls++) {
		freeblock_t *head = &zone->freelists[cls].head;
		for (freeblock_t *fb = head->next; fb != head; fb = fb->next) {
			memblock_t *b = Z_BlockOfLinks(fb);
			if (b->size >= blockSize) {
				base = b;
				break;
			}
		}
	}
	if (!base)
		base = Z_AddSegment(zone, blockSize);

	Z_RemoveFree(base);
	const int extra = base->size - blockSize;
	if (extra >= minfragment) {
		memblock_t *rest = (memblock_t *)((byte *)base + blockSize);
		rest->size = extra;
		rest->tag = TAG_FREE;
		rest->id = ZONEID;
		rest->prev = base;
		rest->next = base->next;
		rest->next->prev = rest;
		base->next = rest;
		base->size = blockSize;
		Z_InsertFree(zone, rest);
	}

	zone->used += base->size;
	base->tag = tag;
	base->id = ZONEID;
	*Z_EndMarker(base) = ZONEID;
	return base + 1;
}

void *Z_Malloc(int size) {
	void *buf = Z_TagMalloc(size, TAG_GENERAL);
	memset(buf, 0, (size_t)size);
	return buf;
}

void *S_Malloc(int size) {
	return Z_TagMalloc(size, TAG_SMALL);
}

void Z_Free(void *ptr) {
	if (!ptr)
		Com_Error(ERR_DROP, "Z_Free: NULL pointer");
	memblock_t *block = (memblock_t *)ptr - 1;
	if (block->id != ZONEID)
		Com_Error(ERR_FATAL, "Z_Free: freed a pointer without ZONEID");
	if (block->tag == TAG_FREE)
		Com_Error(ERR_FATAL, "Z_Free: freed a freed pointer");
	if (block->tag == TAG_STATIC)
		return;
	if (*Z_EndMarker(block) != ZONEID)
		Com_Error(ERR_FATAL, "Z_Free: memory block wrote past end");

	memzone_t *zone = Z_ZoneOfTag(block->tag);
	zone->used -= block->size;
	// Poison the data so that a use after free shows itself.
	memset(block + 1, 0xaa, (size_t)(block->size - ZONE_HEADER));
	block->tag = TAG_FREE;
	block->id = ZONEID;

	memblock_t *other = block->prev;
	if (other->tag == TAG_FREE) {
		Z_RemoveFree(other);
		other->size += block->size;
		other->next = block->next;
		other->next->prev = other;
		block = other;
	}
	other = block->next;
	if (other->tag == TAG_FREE) {
		Z_RemoveFree(other);
		block->size += other->size;
		block->next = other->next;
		block->next->prev = block;
	}
	Z_InsertFree(zone, block);
}

int Z_FreeTags(memtag_t tag) {
	if (tag == TAG_STATIC)
		Com_Error(ERR_FATAL, "Z_FreeTags( TAG_STATIC )");
	memzone_t *zone = Z_ZoneOfTag(tag);
	int count = 0;
	for (memblock_t *block = zone->blocklist.next; block != &zone->blocklist;) {
		if (block->tag == tag && block->id == ZONEID) {
			memblock_t *before = block->prev;
			const bool merges = before->tag == TAG_FREE;
			Z_Free(block + 1);
			count++;
			// A freed block that merged backwards no longer exists; its data is part of
			// the free block before it, so the walk goes on from there.
			block = merges ? before : block;
		}
		block = block->next;
	}
	return count;
}

char *CopyString(const char *in) {
	if (!in[0])
		return emptystring.mem;
	if (!in[1] && in[0] >= '0' && in[0] <= '9')
		return numberstring[in[0] - '0'].mem;
	const size_t len = strlen(in) + 1;
	char *out = (char *)S_Malloc((int)len);
	memcpy(out, in, len);
	return out;
}

int Z_AvailableMemory(void) {
	return 0x40000000;
}

// ---- Checking and statistics -------------------------------------------------------------------------

static void Z_CheckHeap(void) {
	for (memblock_t *block = mainzone->blocklist.next;;) {
		memblock_t *next = block->next;
		if (next == &mainzone->blocklist)
			break;
		if ((byte *)block + block->size != (byte *)next) {
			if (!Z_IsSegmentHeader(next))
				Com_Error(ERR_FATAL, "Z_CheckHeap: block size does not touch the next block");
			// A new segment: its header points back at the last block of the previous one.
			if (next->prev != block)
				Com_Error(ERR_FATAL, "Z_CheckHeap: next block doesn't have proper back link");
			block = next;
			next = block->next;
			if (next == &mainzone->blocklist)
				break;
		}
		if (next->prev != block)
			Com_Error(ERR_FATAL, "Z_CheckHeap: next block doesn't have proper back link");
		if (block->tag == TAG_FREE && next->tag == TAG_FREE)
			Com_Error(ERR_FATAL, "Z_CheckHeap: two consecutive free blocks");
		block = next;
	}
}

void Com_TouchMemory(void) {
	Z_CheckHeap();
	const int start = Sys_Milliseconds();
	// Read every word once so that the pages are resident before play starts.
	volatile unsigned sum = 0;
	for (memblock_t *block = mainzone->blocklist.next; block != &mainzone->blocklist; block = block->next) {
		const int words = block->size / 4;
		const unsigned *p = (const unsigned *)block;
		for (int i = 0; i < words; i += 64)
			sum = sum + p[i];
	}
	Com_Printf("Com_TouchMemory: %i msec\n", Sys_Milliseconds() - start);
}

struct zone_stats_t {
	int zoneSegments;
	int zoneBlocks;
	int zoneBytes;
	int botlibBytes;
	int rendererBytes;
	int freeBytes;
	int freeBlocks;
	int freeSmallest;
	int freeLargest;
};

static void Z_Stats(const memzone_t *zone, bool printDetails, zone_stats_t *st) {
	*st = {};
	st->zoneSegments = 1;
	st->freeSmallest = 0x7fffffff;
	for (const memblock_t *block = zone->blocklist.next; block != &zone->blocklist; block = block->next) {
		if (Z_IsSegmentHeader(block)) {
			if (printDetails)
				Com_Printf("---------- %s zone segment #%i ----------\n", zone->name, st->zoneSegments);
			st->zoneSegments++;
			continue;
		}
		if (printDetails)
			Com_Printf("block:%p  size:%8i  tag: %s\n", (const void *)block, block->size, Z_TagName(block->tag));
		if (block->tag != TAG_FREE) {
			st->zoneBytes += block->size;
			st->zoneBlocks++;
			if (block->tag == TAG_BOTLIB)
				st->botlibBytes += block->size;
			else if (block->tag == TAG_RENDERER)
				st->rendererBytes += block->size;
		} else {
			st->freeBytes += block->size;
			st->freeBlocks++;
			if (block->size > st->freeLargest)
				st->freeLargest = block->size;
			if (block->size < st->freeSmallest)
				st->freeSmallest = block->size;
		}
		const memblock_t *next = block->next;
		if (next == &zone->blocklist)
			break;
		if ((const byte *)block + block->size != (const byte *)next && !Z_IsSegmentHeader(next))
			Com_Printf("ERROR: block size does not touch the next block\n");
		if (next->prev != block)
			Com_Printf("ERROR: next block doesn't have proper back link\n");
		if (block->tag == TAG_FREE && next->tag == TAG_FREE)
			Com_Printf("ERROR: two consecutive free blocks\n");
	}
}

// The zone half of memInfo; details lists every block of the zones asked for.
void Z_Meminfo(const char *details) {
	const bool mainDetails = !Y_stricmp(details, "main") || !Y_stricmp(details, "all");
	const bool smallDetails = !Y_stricmp(details, "small") || !Y_stricmp(details, "all");
	zone_stats_t st;

	Z_Stats(mainzone, mainDetails, &st);
	Com_Printf("%8i bytes total main zone\n\n", mainzone->size);
	Com_Printf("%8i bytes in %i main zone blocks%s\n", st.zoneBytes, st.zoneBlocks,
	           st.zoneSegments > 1 ? va(" and %i segments", st.zoneSegments) : "");
	Com_Printf("        %8i bytes in botlib\n", st.botlibBytes);
	Com_Printf("        %8i bytes in renderer\n", st.rendererBytes);
	Com_Printf("        %8i bytes in other\n", st.zoneBytes - (st.botlibBytes + st.rendererBytes));
	Com_Printf("        %8i bytes in %i free blocks\n", st.freeBytes, st.freeBlocks);
	if (st.freeBlocks > 1)
		Com_Printf("        (largest: %i bytes, smallest: %i bytes)\n\n", st.freeLargest, st.freeSmallest);

	Z_Stats(smallzone, smallDetails, &st);
	Com_Printf("%8i bytes total small zone\n\n", smallzone->size);
	Com_Printf("%8i bytes in %i small zone blocks%s\n", st.zoneBytes, st.zoneBlocks,
	           st.zoneSegments > 1 ? va(" and %i segments", st.zoneSegments) : "");
	Com_Printf("        %8i bytes in %i free blocks\n", st.freeBytes, st.freeBlocks);
	if (st.freeBlocks > 1)
		Com_Printf("        (largest: %i bytes, smallest: %i bytes)\n\n", st.freeLargest, st.freeSmallest);
}

void Com_Meminfo_f(void) {
	Hunk_Meminfo();
	Z_Meminfo(Cmd_Argv(1));
}

static void Z_LogZoneHeap(fileHandle_t f, const memzone_t *zone, const char *name) {
	int size = 0, numBlocks = 0;
	for (const memblock_t *block = zone->blocklist.next; block != &zone->blocklist; block = block->next) {
		if (block->tag != TAG_FREE && !Z_IsSegmentHeader(block)) {
			size += block->size;
			numBlocks++;
		}
	}
	FS_Printf(f, "\r\n================\r\n%s log\r\n================\r\n", name);
	FS_Printf(f, "%d %s memory in %d blocks\r\n", size, name, numBlocks);
	FS_Printf(f, "%d %s memory overhead\r\n", size - numBlocks * ZONE_HEADER, name);
}

void Z_LogHeap(void) {
	const fileHandle_t f = Com_LogFileHandle();
	if (!f || !FS_Initialized())
		return;
	Z_LogZoneHeap(f, mainzone, "MAIN");
	Z_LogZoneHeap(f, smallzone, "SMALL");
	FS_Flush(f);
}
