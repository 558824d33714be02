// ui_main.cpp: the sample user interface as a native library (base/uix86_64.so), in its
// first form: it reports interface version 6 and gives every other entry its least
// answer: no menu is drawn, none is full-screen, no console command is handled. ui.asm is
// the same module in YVM assembly.
#include <cstdint>

namespace {

typedef intptr_t (*syscall_t)(intptr_t arg, ...);
syscall_t engineSyscall;

constexpr int UI_API_VERSION = 6;
enum : int {
	UI_GETAPIVERSION = 0, UI_INIT = 1, UI_SHUTDOWN = 2, UI_KEY_EVENT = 3, UI_MOUSE_EVENT = 4, UI_REFRESH = 5,
	UI_IS_FULLSCREEN = 6, UI_SET_ACTIVE_MENU = 7, UI_CONSOLE_COMMAND = 8, UI_DRAW_CONNECT_SCREEN = 9
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void dllEntry(syscall_t syscallptr) {
	engineSyscall = syscallptr;
}

extern "C" __attribute__((visibility("default"))) intptr_t vmMain(int command, int arg0, int arg1, int arg2) {
	switch (command) {
	case UI_GETAPIVERSION:
		return UI_API_VERSION;
	default:
		return 0;
	}
}
