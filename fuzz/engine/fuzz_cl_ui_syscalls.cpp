// Fuzzes the user interface's system-call dispatcher from a bytecode module's point of
// view, in the client program's engine started for real (the recording renderer). Each
// input is a run of calls, every call a number (most often one of the table's, else any)
// and 12 arguments, each taken raw, as an offset inside the module's data segment, near its
// end, or as a small integer. The module is a stand-in slot whose data segment is a heap
// block of exactly the segment (no guard bytes behind it), so that any access outside it
// is an AddressSanitizer report; its entry (for the shutdown an error calls) answers 0. The
// client holds a game state and a few entries in its server lists. The property is a
// result or a drop error. Calls that run module code again (the screen update), grow the
// engine's tables for good (cvars, global defines, sounds) or reach its files, clipboard
// and command buffer are left out.
#include <csetjmp>
#include <cstring>

#include "client/cl_local.h"
#include "fuzz_support.h"

namespace {

constexpr uint32_t kDataSize = 0x10000;
vm_t g_vm;
byte *g_data;

const int kCalls[] = {0,  1,  2,  4,  5,  9,  10, 11, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 29, 32, 33,
                      34, 35, 36, 37, 38, 39, 40, 41, 43, 44, 45, 46, 47, 48, 49, 51, 52, 55, 56, 58, 59,
                      60, 61, 62, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 82,
                      83, 84, 85, 87, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 700};

bool Excluded(intptr_t n) {
	return n == 3 || (n >= 6 && n <= 8) || (n >= 12 && n <= 17) || n == 28 || n == 31 || n == 42 || n == 50 ||
	       n == 57 || n == 63 || n == 86;
}

// The same game state and lists for every input: a few config strings, a server in each
// list.
void FillClient() {
	memset(&cl.gameState, 0, sizeof(cl.gameState));
	static const char text[] = "\0\\mapname\\arena\0\\sv_serverID\\3";
	memcpy(cl.gameState.stringData, text, sizeof(text));
	cl.gameState.stringOffsets[CS_SERVERINFO] = 1;
	cl.gameState.stringOffsets[CS_SYSTEMINFO] = 16;
	cl.gameState.dataCount = (int)sizeof(text);
	serverInfo_t *lists[] = {cls.localServers, cls.globalServers, cls.favoriteServers};
	for (serverInfo_t *list : lists) {
		memset(list, 0, 2 * sizeof(serverInfo_t));
		NET_StringToAdr("10.0.0.1:27960", &list[0].adr, NA_IP);
		Y_strncpyz(list[0].hostName, "one", sizeof(list[0].hostName));
		list[0].ping = 30;
	}
	cls.numlocalservers = cls.numglobalservers = cls.numfavoriteservers = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		LF_FuzzStartClient("clui");
		g_data = (byte *)malloc(kDataSize);
		ready = true;
	}
	// The sample interface the engine started gives way to a fresh stand-in for every input
	// (an error's shutdown clears the slot): its segment starts as the input's first bytes,
	// so that strings and records come from the fuzzer too.
	if (uivm)
		CL_ShutdownUI();
	lftest::StandInModule(&g_vm, VM_UI, g_data, kDataSize, CL_UISystemCalls);
	memset(g_data, 0, kDataSize);
	memcpy(g_data, data, size < kDataSize ? size : kDataSize);
	FillClient();
	uivm = &g_vm;

	LF_FuzzClientModuleCalls(data, size, kCalls, sizeof(kCalls) / sizeof(kCalls[0]), kDataSize, Excluded,
	                         CL_UISystemCalls);
	// What the calls left: the module's files and the catcher; bindings the module set.
	if (uivm)
		CL_ShutdownUI();
	uivm = nullptr;
	Key_SetCatcher(0);
	return 0;
}
