// vm.cpp: the game-module host in its least form: no module is ever loaded, so there is
// nothing to unload when an error or the quit ends the game.

#include "vm/vm.h"

void VM_Init(void) {
}

void VM_Forced_Unload_Start(void) {
}

void VM_Forced_Unload_Done(void) {
}

void VM_Clear(void) {
}
