// Fuzzes the server game's system-call dispatcher from a bytecode module's point of view:
// each input is a run of calls, every call a number (most often one of the listed ones) and
// 13 arguments, each taken raw, as an offset inside the module's data segment, near its
// end, or as a small integer. The module is a stand-in slot whose data segment is a heap
// block of exactly the segment and its guard bytes, on the sample arena map, so that any
// access outside the segment is an AddressSanitizer report; the property is a result or a
// drop error. Calls that run module code again (dropping a client, a bot's think) or change
// the engine's cvars, files and command buffer are left out.
#include <csetjmp>
#include <cstring>
#include <string>

#include "core/memory.h"
#include "fuzz_support.h"
#include "server/server.h"
#include "vm/vm_local.h"

namespace {

constexpr uint32_t kDataSize = 0x10000;
vm_t g_vm;
byte *g_data;
client_t *g_clients;

const int kCalls[] = {0,   1,   2,   4,   6,   7,   8,   9,   15,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,
                      27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  100,
                      101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 200, 201, 203, 209, 210, 311,
                      506, 519, 532, 570, 580, 700};
const char kEntities[] = "{\n\"classname\" \"worldspawn\"\n}\n{\n\"origin\" \"1 2 3\"\n}\n";

void Setup() {
	LF_FuzzEngineInit();
	static char sink[65536];
	Com_BeginRedirect(sink, sizeof(sink), [](const char *) {});
	const std::string homeFolder = lftest::MakeTempFolder("lf_fuzz_sv_");
	if (homeFolder.empty())
		abort();
	const char *home = homeFolder.c_str();
	Cvar_Get("fs_basePath", "", CVAR_INIT);
	Cvar_Get("fs_homePath", "", CVAR_INIT);
	Cvar_Set2("fs_basePath", LF_RUNTIME_DIR, true);
	Cvar_Set2("fs_homePath", home, true);
	FS_Restart(0);
	com_dedicated = Cvar_Get("dedicated", "1", 0);
	sv_maxclients = Cvar_Get("sv_maxClients", "2", 0);
	sv_fps = Cvar_Get("sv_fps", "20", 0);
	Hunk_Clear();
	CM_ClearMap();
	com_recoveryPointSet = true;
	if (setjmp(abortframe))
		abort();  // the sample map must load
	int checksum = 0;
	CM_LoadMap("maps/arena.bsp", false, &checksum, nullptr);
	com_recoveryPointSet = false;
	g_data = (byte *)malloc(kDataSize + VM_DATA_GUARD);
	g_vm.name = "ygame";
	g_vm.dataBase = g_data;
	g_vm.dataMask = kDataSize - 1;
	g_vm.dataLength = kDataSize;
	g_vm.exactDataLength = kDataSize - 0x100;
	g_vm.dataAlloc = kDataSize + VM_DATA_GUARD;
	g_vm.privateFlag = CVAR_PRIVATE;
	g_clients = (client_t *)calloc(2, sizeof(client_t));
}

// Calls that run module code again, or reach the engine's cvars, files and command buffer.
bool Excluded(int n) {
	return n == 3 || n == 5 || (n >= 10 && n <= 14) || n == 16 || n == 45 || n == 211;
}

int32_t Argument(const uint8_t *p) {
	int32_t v;
	memcpy(&v, p + 1, 4);
	switch (p[0] & 3) {
	case 0: return v;
	case 1: return v & (int32_t)(kDataSize - 4);
	case 2: return (int32_t)kDataSize - 4 * (v & 0x1FF);
	default: return (v & 0xFF) - 16;
	}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		Setup();
		ready = true;
	}
	// A fresh map state and module memory for every input: the segment starts as the
	// input's first bytes, so that strings and records come from the fuzzer too.
	for (int i = 0; i < MAX_CONFIGSTRINGS; i++)
		if (sv.configstrings[i])
			Z_Free(sv.configstrings[i]);
	if (sv.entityText)
		Z_Free(sv.entityText);
	memset(&sv, 0, sizeof(sv));
	sv.state = SS_GAME;
	sv.entityParsePoint = kEntities;
	memset(g_clients, 0, 2 * sizeof(client_t));
	svs.clients = g_clients;
	SV_ClearWorld();
	memset(g_data, 0, kDataSize + VM_DATA_GUARD);
	memcpy(g_data, data, size < kDataSize ? size : kDataSize);
	gvm = &g_vm;

	constexpr size_t kCallBytes = 2 + 13 * 5;
	for (size_t at = 0; at + kCallBytes <= size; at += kCallBytes) {
		const uint8_t *p = data + at;
		intptr_t args[16] = {};
		args[0] = p[0] < 250 ? kCalls[p[1] % (sizeof(kCalls) / sizeof(kCalls[0]))] : (int8_t)p[1] * 7;
		if (Excluded((int)args[0]))
			continue;
		for (int i = 0; i < 13; i++)
			args[i + 1] = Argument(p + 2 + 5 * i);
		com_recoveryPointSet = true;
		if (setjmp(abortframe)) {
			com_recoveryPointSet = false;
			break;  // a drop error ends the map, as it would for a real module
		}
		SV_GameSystemCalls(args);
		com_recoveryPointSet = false;
	}
	gvm = nullptr;
	return 0;
}
