// The client program's engine inside a test, fuzz target or benchmark: started as the
// program starts it (the sample game folder of the runnable tree as base path, a home path
// of the caller's, no sockets, the recording renderer), and a stand-in module slot whose
// system calls come straight from the caller, as a bytecode module's would.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "core/common.h"
#include "vm/vm.h"

namespace lftest {

// Once per process; extra is more of the command line ("+set name value ...").
inline void StartClientProgramEngine(const std::string &home, const std::string &extra = "") {
	static char commandLine[2048];
	snprintf(commandLine, sizeof(commandLine),
	         "+set fs_basePath %s +set fs_homePath %s +set net_enabled 0 +set cl_renderer record +set "
	         "com_skipTaviLogo 1 %s",
	         LF_RUNTIME_DIR, home.c_str(), extra.c_str());
	com_dedicatedProgram = false;
	Com_Init(commandLine);
}

// A module in slot `slot` of size bytes of data at data (a power of two, exactly the
// segment: no guard bytes behind it), served by systemCalls; its entry (the shutdown an
// error calls) answers 0.
inline void StandInModule(vm_t *vm, vmSlot_t slot, byte *data, uint32_t size, vmSystemCall_t systemCalls) {
	memset(vm, 0, sizeof(*vm));
	vm->name = vmName[slot];
	vm->index = slot;
	vm->dataBase = data;
	vm->dataMask = size - 1;
	vm->dataLength = (int)size;
	vm->exactDataLength = (int)size;
	vm->dataAlloc = (int)size;
	vm->privateFlag = CVAR_PRIVATE;
	vm->entryPoint = [](int, int, int, int) -> intptr_t { return 0; };
	vm->systemCall = systemCalls;
}

}  // namespace lftest
