// cl_vmcalls.cpp: the argument readers and range tests of the client's module dispatchers,
// and the calls both modules number alike (cl_vmcalls.h says what each one checks).

#include "client/cl_vmcalls.h"

#include <cmath>
#include <cstring>

#include "core/common.h"

namespace clvm {

namespace {

// The start of a dispatcher's own drop errors.
const char *Who(const vm_t *vm) {
	return vm->index == VM_UI ? "UI" : "Cgame";
}

// strncpy into count bytes: the source is read only as far as it is copied, and that much
// of it must lie inside the segment. The two may overlap.
intptr_t StringCopy(const vm_t *vm, const intptr_t *args) {
	// The size is read as unsigned, so -1 becomes 4294967295 and the range test sees a huge length
	// rather than a negative one.
	const size_t count = (uint32_t)A(args, 3);
	char *dest = (char *)Pointer(vm, args, 1, count, true, false);
	const char *src = (const char *)Pointer(vm, args, 2, 0, true, false);
	size_t room = count;
	if (vm->dataBase) {
		// Bytes from the source to the segment's end: with a mask of 0xFFFF and an offset of
		// 0xFFF0, 16 are left, so a count of 64 scans only 16.
		const size_t left = vm->dataMask + 1u - (uint32_t)args[2];
		room = count < left ? count : left;
	}
	const size_t len = strnlen(src, room);
	// No terminator before the segment's end while more bytes were wanted. With room equal to
	// count, an unterminated source is legal, as in strncpy.
	if (len == room && room < count)
		Com_Error(ERR_DROP, "program tried to bypass data segment bounds");
	memmove(dest, src, len);
	// Zero the rest only after the move: where the two overlap, filling first could wipe source
	// bytes not yet copied.
	memset(dest + len, 0, count - len);
	return args[1];
}

}  // namespace

float F(const intptr_t *args, int i) {
	const int32_t bits = (int32_t)args[i];
	float f;
	memcpy(&f, &bits, sizeof(f));
	return f;
}

intptr_t FloatResult(float f) {
	int32_t bits;
	memcpy(&bits, &f, sizeof(bits));
	// -1.0f is 0xBF800000, a negative integer, so the upper half fills with ones; F reads only the
	// low half and gets the same float back.
	return bits;
}

uint64_t Records(int64_t count, uint64_t size) {
	uint64_t bytes;
	if (count < 0 || __builtin_mul_overflow((uint64_t)count, size, &bytes))
		return UINT64_MAX;
	return bytes;
}

void *Pointer(const vm_t *vm, const intptr_t *args, int i, uint64_t len, bool required, bool word) {
	// Tested before the segment, so a required argument must be nonzero for native modules too;
	// offset 0 counts as null for bytecode.
	if (!args[i]) {
		if (required)
			Com_Error(ERR_DROP, "%s system call %i: null pointer argument %i", Who(vm), A(args, 0), i);
		return nullptr;
	}
	if (vm->dataBase) {
		// Clamped, not cut to 32 bits: a length of 0x100000010 would otherwise shrink to 16 and be
		// tested as that.
		VM_CheckBounds(vm, (uint32_t)args[i], len > UINT32_MAX ? UINT32_MAX : (unsigned)len);
		if (word && (args[i] & 3))
			Com_Error(ERR_DROP, "%s system call %i: argument %i not on a word boundary", Who(vm), A(args, 0), i);
	}
	return VM_ArgPtr(vm, args[i]);
}

const char *String(const vm_t *vm, const intptr_t *args, int i, bool required) {
	if (!Pointer(vm, args, i, 0, required, false))
		return nullptr;
	return VM_ArgString(vm, args[i]);
}

char *TextBuffer(const vm_t *vm, const intptr_t *args, int buffer, int size) {
	// Tested while still signed, since Pointer takes an unsigned length.
	if (A(args, size) < 1)
		Com_Error(ERR_DROP, "%s system call %i: bad buffer size %i", Who(vm), A(args, 0), A(args, size));
	return (char *)Pointer(vm, args, buffer, (uint64_t)A(args, size), true, false);
}

intptr_t WriteText(const vm_t *vm, const intptr_t *args, const char *text, int len) {
	// len leaves out the terminator, so text[len] must be the zero byte that the extra one copies.
	memcpy(Pointer(vm, args, 1, (uint64_t)len + 1, true, false), text, (size_t)len + 1);
	return len;
}

bool CommonCall(const vm_t *vm, const intptr_t *args, intptr_t *result) {
	switch (args[0]) {
	case 100: {
		const size_t count = (uint32_t)A(args, 3);
		// The result is the module's own address from slot 1, not the engine's translated pointer,
		// which bytecode could not use.
		memset(Pointer(vm, args, 1, count, true, false), A(args, 2), count);
		*result = args[1];
		return true;
	}
	case 101: {
		const size_t count = (uint32_t)A(args, 3);
		memmove(Pointer(vm, args, 1, count, true, false), Pointer(vm, args, 2, count, true, false), count);
		*result = args[1];
		return true;
	}
	case 102:
		*result = StringCopy(vm, args);
		return true;
	case 103:
		*result = FloatResult((float)sin((double)F(args, 1)));
		return true;
	case 104:
		*result = FloatResult((float)cos((double)F(args, 1)));
		return true;
	case 105:
		*result = FloatResult((float)atan2((double)F(args, 1), (double)F(args, 2)));
		return true;
	case 106:
		*result = FloatResult((float)sqrt((double)F(args, 1)));
		return true;
	case 107:
		*result = FloatResult((float)floor((double)F(args, 1)));
		return true;
	case 108:
		*result = FloatResult((float)ceil((double)F(args, 1)));
		return true;
	default:
		return false;
	}
}

intptr_t ValueQuery(const vm_t *vm, const intptr_t *args, const extension_t *table, int count) {
	const int size = A(args, 2);
	char *buffer = (char *)Pointer(vm, args, 1, (uint32_t)size, true, false);
	const char *name = String(vm, args, 3);
	for (int i = 0; i < count; i++) {
		if (Y_stricmp(name, table[i].name))
			continue;
		// A listed name with number 0 answers like an unknown one, and the buffer stays unwritten.
		if (!table[i].number)
			return 0;
		Com_sprintf(buffer, size, "%i", table[i].number);
		return 1;
	}
	return 0;
}

}  // namespace clvm
