// hunk.cpp: the hunk, one large block used from both ends for per-map data that is never
// freed piece by piece. Permanent blocks come from one end ("permanent" role), temporary
// stack-wise blocks from the other ("temp" role); each end keeps its own counts measured
// from that end. The roles swap when the temp end has grown further with temporary blocks
// than the permanent end did, so that the bigger temporary use gets the end with room.
// Marks let the server keep its map data while the client drops what came after it.
//
// Allocation is a bounds check and an add; nothing is ever searched.

#include "client/client.h"
#include "core/common.h"
#include "core/memory.h"
#include "filesystem/files.h"
#include "server/server.h"
#include "vm/vm.h"

constexpr unsigned HUNK_MAGIC = 0x89537892u;
constexpr unsigned HUNK_FREE_MAGIC = 0x89537893u;

struct hunkHeader_t {
	unsigned magic;
	int size;  // including this header
};
static_assert(sizeof(hunkHeader_t) == 8);

// Counts in bytes from this end of the hunk.
struct hunkUsed_t {
	int mark;           // permanent use to return to
	int permanent;
	int temp;           // permanent plus temporary; equals permanent with no temporary block out
	int tempHighwater;
};

static hunkUsed_t hunk_low, hunk_high;
static hunkUsed_t *hunk_permanent = &hunk_low;
static hunkUsed_t *hunk_temp = &hunk_high;

static byte *s_hunkData;
static int s_hunkTotal;

void Hunk_InitMemory(byte *buf, int size) {
	s_hunkData = buf;
	s_hunkTotal = size;
}

void Hunk_Clear(void) {
	if (!com_dedicatedProgram) {
		CL_ShutdownCGame();
		CL_ShutdownUI();
	}
	SV_ShutdownGameProgs();
	if (!com_dedicatedProgram)
		CIN_CloseAllVideos();

	hunk_low = {};
	hunk_high = {};
	hunk_permanent = &hunk_low;
	hunk_temp = &hunk_high;
	Com_Printf("Hunk_Clear: reset the hunk ok\n");
	VM_Clear();
}

// Gives the permanent role to the other end when the temp end's temporary use grew past
// what the permanent end ever used temporarily.
static void Hunk_SwapBanks(void) {
	if (hunk_temp->tempHighwater - hunk_temp->temp > hunk_permanent->tempHighwater - hunk_permanent->permanent) {
		hunkUsed_t *swap = hunk_temp;
		hunk_temp = hunk_permanent;
		hunk_permanent = swap;
	}
}

static inline bool Hunk_TempOut(void) {
	return hunk_temp->temp != hunk_temp->permanent;
}

void *Hunk_Alloc(int size, ha_pref preference) {
	if (!s_hunkData)
		Com_Error(ERR_FATAL, "Hunk_Alloc: Hunk memory system not initialized");

	if (!Hunk_TempOut()) {
		if (preference == h_high) {
			if (hunk_permanent != &hunk_high)
				Hunk_SwapBanks();
		} else if (preference == h_low) {
			if (hunk_permanent != &hunk_low)
				Hunk_SwapBanks();
		} else {
			Hunk_SwapBanks();
		}
	}

	// Sizes are checked in 64 bits so that a huge or negative request fails cleanly.
	const int64_t rounded = ((int64_t)size + 63) & ~(int64_t)63;
	if (size < 0 || (int64_t)hunk_low.temp + hunk_high.temp + rounded > s_hunkTotal)
		Com_Error(ERR_DROP, "Hunk_Alloc failed on %i", (int)rounded);

	byte *buf;
	if (hunk_permanent == &hunk_low) {
		buf = s_hunkData + hunk_permanent->permanent;
		hunk_permanent->permanent += (int)rounded;
	} else {
		hunk_permanent->permanent += (int)rounded;
		buf = s_hunkData + s_hunkTotal - hunk_permanent->permanent;
	}
	hunk_permanent->temp = hunk_permanent->permanent;
	memset(buf, 0, (size_t)rounded);
	return buf;
}

void *Hunk_AllocateTempMemory(int size) {
	// Before the hunk exists (start-up reads files whole) temporary blocks come from the zone.
	if (!s_hunkData)
		return Z_Malloc(size);

	if (!Hunk_TempOut())
		Hunk_SwapBanks();

	const int64_t blockSize = (((int64_t)size + 7) & ~(int64_t)7) + (int64_t)sizeof(hunkHeader_t);
	if (size < 0 || (int64_t)hunk_permanent->permanent + hunk_temp->temp + blockSize > s_hunkTotal)
		Com_Error(ERR_DROP, "Hunk_AllocateTempMemory: failed on %i", (int)blockSize);

	hunkHeader_t *hdr;
	if (hunk_temp == &hunk_low) {
		hdr = (hunkHeader_t *)(s_hunkData + hunk_temp->temp);
		hunk_temp->temp += (int)blockSize;
	} else {
		hunk_temp->temp += (int)blockSize;
		hdr = (hunkHeader_t *)(s_hunkData + s_hunkTotal - hunk_temp->temp);
	}
	if (hunk_temp->temp > hunk_temp->tempHighwater)
		hunk_temp->tempHighwater = hunk_temp->temp;

	hdr->magic = HUNK_MAGIC;
	hdr->size = (int)blockSize;
	return hdr + 1;
}

void Hunk_FreeTempMemory(void *buf) {
	if (!s_hunkData) {
		Z_Free(buf);
		return;
	}
	// A pointer that is not inside the hunk has no header to read; it fails like a bad one.
	byte *p = (byte *)buf;
	if (p < s_hunkData + sizeof(hunkHeader_t) || p > s_hunkData + s_hunkTotal)
		Com_Error(ERR_FATAL, "Hunk_FreeTempMemory: bad magic");
	hunkHeader_t *hdr = (hunkHeader_t *)buf - 1;
	if (hdr->magic != HUNK_MAGIC)
		Com_Error(ERR_FATAL, "Hunk_FreeTempMemory: bad magic");
	hdr->magic = HUNK_FREE_MAGIC;

	// Only the most recent block gives its space back; an earlier one stays counted until
	// the temporary memory is cleared.
	bool last;
	if (hunk_temp == &hunk_low)
		last = (byte *)hdr == s_hunkData + hunk_temp->temp - hdr->size;
	else
		last = (byte *)hdr == s_hunkData + s_hunkTotal - hunk_temp->temp;
	if (last)
		hunk_temp->temp -= hdr->size;
	else
		Com_Printf("Hunk_FreeTempMemory: not the final block\n");
}

void Hunk_ClearTempMemory(void) {
	if (s_hunkData)
		hunk_temp->temp = hunk_temp->permanent;
}

void Hunk_SetMark(void) {
	hunk_low.mark = hunk_low.permanent;
	hunk_high.mark = hunk_high.permanent;
}

void Hunk_ClearToMark(void) {
	hunk_low.permanent = hunk_low.temp = hunk_low.mark;
	hunk_high.permanent = hunk_high.temp = hunk_high.mark;
}

bool Hunk_CheckMark(void) {
	return hunk_low.mark || hunk_high.mark;
}

static inline int Hunk_EndUse(const hunkUsed_t &h) {
	return h.permanent > h.temp ? h.permanent : h.temp;
}

int Hunk_MemoryRemaining(void) {
	return s_hunkTotal - Hunk_EndUse(hunk_low) - Hunk_EndUse(hunk_high);
}

void Hunk_Meminfo(void) {
	Com_Printf("%8i bytes total hunk\n", s_hunkTotal);
	Com_Printf("\n");
	Com_Printf("%8i low mark\n", hunk_low.mark);
	Com_Printf("%8i low permanent\n", hunk_low.permanent);
	if (hunk_low.temp != hunk_low.permanent)
		Com_Printf("%8i low temp\n", hunk_low.temp);
	Com_Printf("%8i low tempHighwater\n", hunk_low.tempHighwater);
	Com_Printf("\n");
	Com_Printf("%8i high mark\n", hunk_high.mark);
	Com_Printf("%8i high permanent\n", hunk_high.permanent);
	if (hunk_high.temp != hunk_high.permanent)
		Com_Printf("%8i high temp\n", hunk_high.temp);
	Com_Printf("%8i high tempHighwater\n", hunk_high.tempHighwater);
	Com_Printf("\n");
	Com_Printf("%8i total hunk in use\n", hunk_low.permanent + hunk_high.permanent);
	int unused = 0;
	if (hunk_low.tempHighwater > hunk_low.permanent)
		unused += hunk_low.tempHighwater - hunk_low.permanent;
	if (hunk_high.tempHighwater > hunk_high.permanent)
		unused += hunk_high.tempHighwater - hunk_high.permanent;
	Com_Printf("%8i unused highwater\n", unused);
	Com_Printf("\n");
}

// Single hunk allocations are not recorded, so both logs report zero.
static void Hunk_WriteLog(const char *title) {
	const fileHandle_t f = Com_LogFileHandle();
	if (!f || !FS_Initialized())
		return;
	FS_Printf(f, "\r\n================\r\n%s log\r\n================\r\n", title);
	FS_Printf(f, "%d Hunk memory\r\n", 0);
	FS_Printf(f, "%d hunk blocks\r\n", 0);
}

void Hunk_Log(void) {
	Hunk_WriteLog("Hunk");
}

void Hunk_SmallLog(void) {
	Hunk_WriteLog("Hunk Small");
}
