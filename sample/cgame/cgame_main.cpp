// cg_main.cpp: the sample client game as a native library (base/cgamex86_64.so), in its
// first form: every entry gives its least answer. It draws nothing, handles no console
// command, and knows no player under the crosshair and no attacker (-1). cgame.asm is the
// same module in YVM assembly.
#include <cstdint>

namespace {

typedef intptr_t (*syscall_t)(intptr_t arg, ...);
syscall_t engineSyscall;

enum : int {
	CG_INIT = 0, CG_SHUTDOWN = 1, CG_CONSOLE_COMMAND = 2, CG_DRAW_ACTIVE_FRAME = 3, CG_CROSSHAIR_PLAYER = 4,
	CG_LAST_ATTACKER = 5, CG_KEY_EVENT = 6, CG_MOUSE_EVENT = 7, CG_EVENT_HANDLING = 8
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void dllEntry(syscall_t syscallptr) {
	engineSyscall = syscallptr;
}

extern "C" __attribute__((visibility("default"))) intptr_t vmMain(int command, int arg0, int arg1, int arg2) {
	switch (command) {
	case CG_CROSSHAIR_PLAYER:
	case CG_LAST_ATTACKER:
		return -1;
	default:
		return 0;
	}
}
