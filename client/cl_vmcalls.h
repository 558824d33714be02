// cl_vmcalls.h: what the client's two module dispatchers (the client game's in
// cl_cgame_syscalls.cpp and the user interface's in cl_ui_syscalls.cpp) share: reading the
// argument slots, testing the pointers a module passes against its own data segment, and
// the memory, string and math calls 100 to 108, which both number alike.
//
// Every call of a bytecode module is outside input, and its data segment the only memory
// it may name: each pointer is tested to the full extent the engine (or the owner it hands
// the pointer to) reads or writes, records by their size, arrays by count times record
// size, and every string must end inside the segment. Records read or written as C
// structures must lie on word boundaries. A failed test is the drop error "program tried
// to bypass data segment bounds". A native module's pointers are its own and pass
// unchanged.
#pragma once

#include <cstdint>

#include "vm/vm.h"

namespace clvm {

// Slot i as the module's 32-bit integer.
inline int A(const intptr_t *args, int i) {
	return (int)(int32_t)args[i];
}

// Slot i as a float: its 32-bit pattern in the low half.
float F(const intptr_t *args, int i);

// A float result travels as its 32-bit pattern, sign-extended.
intptr_t FloatResult(float f);

// Bytes of count records of size bytes each; a negative count or a product past 64 bits
// saturates, which every range test refuses.
uint64_t Records(int64_t count, uint64_t size);

// Pointer argument i naming len bytes. Null stays null (a drop error when the call needs
// the memory); a bytecode pointer must lie with all its bytes inside the data segment, and
// a word record on a word boundary.
void *Pointer(const vm_t *vm, const intptr_t *args, int i, uint64_t len, bool required, bool word);

// A string argument: it must end inside the data segment.
const char *String(const vm_t *vm, const intptr_t *args, int i, bool required = true);

// A text buffer (slot buffer) and its size (slot size): inside the segment, with room for
// at least the terminator (the engine's string copies treat less as a fault of the engine
// itself).
char *TextBuffer(const vm_t *vm, const intptr_t *args, int buffer, int size);

// Text copied whole into the buffer of slot 1 (no size given): tested with its terminator
// first. The text's length.
intptr_t WriteText(const vm_t *vm, const intptr_t *args, const char *text, int len);

// Calls 100 to 108 (memset, memmove, strncpy, sine, cosine, atan2, square root, floor,
// ceiling): true with *result set when args[0] is one of them.
bool CommonCall(const vm_t *vm, const intptr_t *args, intptr_t *result);

// Call 700: the number of an extension call by name (ignoring case), written into the
// buffer of slot 1 (size in slot 2); the name in slot 3. A number of 0 in the table marks
// an extension the renderer does not offer. 1 when known, else 0.
struct extension_t {
	const char *name;
	int number;
};
intptr_t ValueQuery(const vm_t *vm, const intptr_t *args, const extension_t *table, int count);

}  // namespace clvm
