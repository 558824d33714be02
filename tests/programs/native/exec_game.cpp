// exec_game.cpp: a native server game for the tests of "execute now" text (system call 14)
// that would stop the server from inside the module's own call. Its twin in YVM assembly
// is in test_exec_now_e2e.cpp; both behave and print alike. At init it registers its
// entities; a console command the engine does not know runs the path that the cvar
// exec_path names, then prints "Exec module: returning" and claims the command:
//   1  executes now a map change behind a control byte ("\x0bmap arena");
//   2  appends killServer to the command buffer, then executes now the empty text;
//   3  executes now game_restart.
#include <cstdint>

namespace {

typedef intptr_t (*syscall_t)(intptr_t arg, ...);
syscall_t engineSyscall;

intptr_t trap(intptr_t n, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0, intptr_t a4 = 0, intptr_t a5 = 0) {
	return engineSyscall(n, a1, a2, a3, a4, a5, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0,
	                     (intptr_t)0, (intptr_t)0, (intptr_t)0);
}

enum : int { G_PRINT = 0, G_CVAR_VARIABLE_INTEGER_VALUE = 6, G_SEND_CONSOLE_COMMAND = 14, G_LOCATE_GAME_DATA = 15 };

constexpr int NUM_ENTITIES = 66;
constexpr int ENTITY_SIZE = 516;
constexpr int CLIENT_SIZE = 468;
alignas(4) char g_entities[NUM_ENTITIES * ENTITY_SIZE];
alignas(4) char g_clients[64 * CLIENT_SIZE];

int ConsoleCommand(void) {
	switch (trap(G_CVAR_VARIABLE_INTEGER_VALUE, (intptr_t) "exec_path")) {
	case 1:
		trap(G_SEND_CONSOLE_COMMAND, 0, (intptr_t) "\x0bmap arena");
		break;
	case 2:
		trap(G_SEND_CONSOLE_COMMAND, 2, (intptr_t) "killServer\n");
		trap(G_SEND_CONSOLE_COMMAND, 0, (intptr_t) "");
		break;
	case 3:
		trap(G_SEND_CONSOLE_COMMAND, 0, (intptr_t) "game_restart");
		break;
	default:
		return 0;
	}
	trap(G_PRINT, (intptr_t) "Exec module: returning\n");
	return 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void dllEntry(syscall_t syscallptr) {
	engineSyscall = syscallptr;
}

extern "C" __attribute__((visibility("default"))) intptr_t vmMain(int command, int, int, int) {
	switch (command) {
	case 0:
		trap(G_LOCATE_GAME_DATA, (intptr_t)g_entities, NUM_ENTITIES, ENTITY_SIZE, (intptr_t)g_clients, CLIENT_SIZE);
		trap(G_PRINT, (intptr_t) "Exec module: init\n");
		return 0;
	case 9:
		return ConsoleCommand();
	default:
		return 0;
	}
}
