// vm.h: the game-module host's interface as the core calls it. Until the module loader
// is built, vm.cpp has no modules to load or unload.
#pragma once

void VM_Init(void);
void VM_Forced_Unload_Start(void);
void VM_Forced_Unload_Done(void);
void VM_Clear(void);  // forgets every module slot when the hunk is cleared
