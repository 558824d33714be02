// vm_x86.cpp: the x86-64 translator's entry points. This build has no translator yet:
// VM_Compile declines every image, so a module asked to run translated falls back to
// the interpreter, as a failed translation does.

#include "core/common.h"
#include "vm/vm_local.h"

bool VM_Compile(vm_t *vm, vmHeader_t *header) {
	return false;
}

int VM_CallCompiled(vm_t *vm, int nargs, int32_t *args) {
	Com_Error(ERR_FATAL, "VM_CallCompiled: %s has no translated code", vm->name);
}
