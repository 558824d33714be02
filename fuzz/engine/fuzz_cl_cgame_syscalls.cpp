// Fuzzes the client game's system-call dispatcher from a bytecode module's point of view,
// in the client program's engine started for real (the recording renderer, the sample
// arena's collision map). Each input is a run of calls, every call a number (most often
// one of the table's, else any) and 12 arguments, each taken raw, as an offset inside the
// module's data segment, near its end, or as a small integer. The module is a stand-in
// slot whose data segment is a heap block of exactly the segment (no guard bytes behind
// it), so that any access outside it is an AddressSanitizer report; its entry (for the
// shutdown an error calls) answers 0. The client holds a snapshot ring and server commands
// to hand out. The property is a result or a drop error. Calls that run module code again
// (the screen update), grow the engine's tables for good (cvars, global defines) or reach
// its files and command buffer are left out.
#include <csetjmp>
#include <cstring>
#include <string>

#include "client/cl_local.h"
#include "collision/cm_public.h"
#include "fuzz_support.h"

namespace {

constexpr uint32_t kDataSize = 0x10000;
vm_t g_vm;
byte *g_data;

const int kCalls[] = {0,  1,  2,  4,  6,  7,  8,  9,  15, 16, 19, 20, 22, 23, 24, 25, 26, 27, 28, 29,  30,  31,
                      32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50,  51,  52,
                      53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 65, 66, 67, 68, 69, 70, 71, 72,  73,  74,
                      75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 100, 101, 102, 103, 104, 105,
                      106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 700};

bool Excluded(intptr_t n) {
	return n == 3 || n == 5 || (n >= 10 && n <= 14) || n == 17 || n == 18 || n == 64 || n == 89;
}

// The sample arena's collision map, loaded again when a drop error cleared it.
void LoadMap() {
	if (CM_NumInlineModels())
		return;
	com_recoveryPointSet = true;
	if (setjmp(abortframe))
		abort();  // the sample map must load
	int checksum = 0;
	CM_LoadMap("maps/arena.bsp", false, &checksum, nullptr);
	com_recoveryPointSet = false;
}

// The connection's rings, the same for every input: eight valid snapshots with entities
// and a run of server commands of every kind the host reads.
void FillClient() {
	cl.parseEntitiesNum = 0;
	for (int n = 1; n <= 8; n++) {
		clSnapshot_t &s = cl.snapshots[n & PACKET_MASK];
		memset(&s, 0, sizeof(s));
		s.valid = 1;
		s.messageNum = n;
		s.serverTime = 100 * n;
		s.parseEntitiesNum = cl.parseEntitiesNum;
		s.numEntities = n * 40;  // the last ones past 256
		for (int i = 0; i < s.numEntities; i++)
			cl.parseEntities[cl.parseEntitiesNum++ & PARSE_ENTITIES_MASK].number = i;
		cl.snap = s;
	}
	static const char *const commands[] = {"print \"hi\"", "cs 5 \"five\"", "bcs0 6 \"ab", "bcs1 6 \"cd",
	                                       "bcs2 6 \"ef",  "map_restart",    "cs 1 \"\\sv_serverID\\3\"",
	                                       "clientLevelShot", "disconnect \"bye\""};
	int seq = 0;
	for (const char *c : commands) {
		seq++;
		Y_strncpyz(clc.serverCommands[seq & (MAX_RELIABLE_COMMANDS - 1)], c, MAX_STRING_CHARS);
		clc.serverCommandsIgnore[seq & (MAX_RELIABLE_COMMANDS - 1)] = 0;
	}
	clc.serverCommandSequence = seq;
	cl.cmdNumber = 70;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		LF_FuzzStartClient("clcgame");
		g_data = (byte *)malloc(kDataSize);
		ready = true;
	}
	LoadMap();
	// A fresh stand-in module for every input (an error's shutdown clears the slot): its
	// segment starts as the input's first bytes, so that strings and records come from the
	// fuzzer too.
	lftest::StandInModule(&g_vm, VM_CGAME, g_data, kDataSize, CL_CgameSystemCalls);
	memset(g_data, 0, kDataSize);
	memcpy(g_data, data, size < kDataSize ? size : kDataSize);
	FillClient();
	cgvm = &g_vm;

	LF_FuzzClientModuleCalls(data, size, kCalls, sizeof(kCalls) / sizeof(kCalls[0]), kDataSize, Excluded,
	                         CL_CgameSystemCalls);
	// What the calls left: the module's commands, the catcher, the user command value.
	if (cgvm)
		CL_ShutdownCGame();
	cgvm = nullptr;
	Key_SetCatcher(0);
	return 0;
}
