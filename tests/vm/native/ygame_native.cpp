// ygame_native.cpp: a native server-game module for the module tests: vmMain answers a
// few commands, one of them through the engine's system calls. Built once with dllEntry
// and once without it (a library the engine must refuse).
#include <cstdint>

typedef intptr_t (*syscall_t)(intptr_t arg, ...);
static syscall_t g_syscall;

#ifndef LF_TEST_WITHOUT_DLLENTRY
extern "C" __attribute__((visibility("default"))) void dllEntry(syscall_t syscallptr) {
	g_syscall = syscallptr;
}
#endif

static char g_buffer[16];

extern "C" __attribute__((visibility("default"))) intptr_t vmMain(int command, int arg0, int arg1, int arg2) {
	switch (command) {
	case 0:
		return 1000 + arg0 + arg1 + arg2;
	case 1:  // print through the engine
		g_syscall(0, (intptr_t) "native module says hi\n");
		return 7;
	case 2:  // fill a buffer through system call 100 and read it back
		g_syscall(100, (intptr_t)g_buffer, (intptr_t)'x', (intptr_t)sizeof(g_buffer));
		return g_buffer[0] == 'x' && g_buffer[15] == 'x' ? 1 : 0;
	default:
		return g_syscall ? g_syscall(command - 1000) : -1;  // any other call: as the number
	}
}
