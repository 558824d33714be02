// vm_load.cpp: YVM images. Reads "vm/<name>.yvm" through the file system, checks its
// header and sizes the module's data segment (a power of two plus 1024 spare bytes) on the
// hunk, reads the jump-target list (the version-2 segment, or a ".jts" file from the same
// archive for version 1), decodes the code into fixed instruction records, validates them
// in one pass (operand-stack depths, procedure frames, jump and call targets, constant and
// local addresses), rewrites a few compiler idioms and applies patches for known images.
// Every size read from the image is checked in 64 bits before anything is allocated.

#include <cstring>

#include "core/common.h"
#include "filesystem/files.h"
#include "shared/y_hash.h"
#include "vm/vm_local.h"

// ---- The opcode set ---------------------------------------------------------------------------

const vmOpInfo_t ops[OP_MAX] = {
	{0, 0, 0},                                          // OP_UNDEF
	{0, 0, 0},                                          // OP_IGNORE
	{0, 0, 0},                                          // OP_BREAK
	{4, 0, 0},                                          // OP_ENTER
	{4, -4, 0},                                         // OP_LEAVE
	{0, 0, 0},                                          // OP_CALL
	{0, 4, 0},                                          // OP_PUSH
	{0, -4, 0},                                         // OP_POP
	{4, 4, 0},                                          // OP_CONST
	{4, 4, 0},                                          // OP_LOCAL
	{0, -4, 0},                                         // OP_JUMP
	{4, -8, OPF_JUMP}, {4, -8, OPF_JUMP}, {4, -8, OPF_JUMP}, {4, -8, OPF_JUMP}, {4, -8, OPF_JUMP},
	{4, -8, OPF_JUMP}, {4, -8, OPF_JUMP}, {4, -8, OPF_JUMP}, {4, -8, OPF_JUMP}, {4, -8, OPF_JUMP},
	{4, -8, OPF_JUMP | OPF_FLOAT}, {4, -8, OPF_JUMP | OPF_FLOAT}, {4, -8, OPF_JUMP | OPF_FLOAT},
	{4, -8, OPF_JUMP | OPF_FLOAT}, {4, -8, OPF_JUMP | OPF_FLOAT}, {4, -8, OPF_JUMP | OPF_FLOAT},
	{0, 0, 0}, {0, 0, 0}, {0, 0, 0},                    // OP_LOAD1 .. OP_LOAD4
	{0, -8, 0}, {0, -8, 0}, {0, -8, 0},                 // OP_STORE1 .. OP_STORE4
	{1, -4, 0},                                         // OP_ARG
	{4, -8, 0},                                         // OP_BLOCK_COPY
	{0, 0, 0}, {0, 0, 0}, {0, 0, 0},                    // OP_SEX8, OP_SEX16, OP_NEGI
	{0, -4, 0}, {0, -4, 0}, {0, -4, 0}, {0, -4, 0}, {0, -4, 0}, {0, -4, 0},  // OP_ADD .. OP_MODU
	{0, -4, 0}, {0, -4, 0}, {0, -4, 0}, {0, -4, 0}, {0, -4, 0},              // OP_MULI .. OP_BXOR
	{0, 0, 0},                                          // OP_BCOM
	{0, -4, 0}, {0, -4, 0}, {0, -4, 0},                 // OP_LSH, OP_RSHI, OP_RSHU
	{0, 0, OPF_FLOAT},                                  // OP_NEGF
	{0, -4, OPF_FLOAT}, {0, -4, OPF_FLOAT}, {0, -4, OPF_FLOAT}, {0, -4, OPF_FLOAT},  // OP_ADDF .. OP_MULF
	{0, 0, 0},                                          // OP_CVIF
	{0, 0, OPF_FLOAT},                                  // OP_CVFI
};

const char *const opname[OP_MAX] = {
	"OP_UNDEF", "OP_IGNORE", "OP_BREAK", "OP_ENTER", "OP_LEAVE", "OP_CALL", "OP_PUSH", "OP_POP", "OP_CONST",
	"OP_LOCAL", "OP_JUMP", "OP_EQ", "OP_NE", "OP_LTI", "OP_LEI", "OP_GTI", "OP_GEI", "OP_LTU", "OP_LEU",
	"OP_GTU", "OP_GEU", "OP_EQF", "OP_NEF", "OP_LTF", "OP_LEF", "OP_GTF", "OP_GEF", "OP_LOAD1", "OP_LOAD2",
	"OP_LOAD4", "OP_STORE1", "OP_STORE2", "OP_STORE4", "OP_ARG", "OP_BLOCK_COPY", "OP_SEX8", "OP_SEX16",
	"OP_NEGI", "OP_ADD", "OP_SUB", "OP_DIVI", "OP_DIVU", "OP_MODI", "OP_MODU", "OP_MULI", "OP_MULU",
	"OP_BAND", "OP_BOR", "OP_BXOR", "OP_BCOM", "OP_LSH", "OP_RSHI", "OP_RSHU", "OP_NEGF", "OP_ADDF",
	"OP_SUBF", "OP_DIVF", "OP_MULF", "OP_CVIF", "OP_CVFI",
};

const char *VM_OpName(int op) {
	return op >= 0 && op < OP_MAX ? opname[op] : "OP_???";
}

static char vm_errorText[256];

static const char *VM_ErrorText(const char *fmt, ...) LF_PRINTF(1, 2);
static const char *VM_ErrorText(const char *fmt, ...) {
	va_list ap;
	va_start(ap, fmt);
	Y_vsnprintf(vm_errorText, sizeof(vm_errorText), fmt, ap);
	va_end(ap);
	return vm_errorText;
}

// Drops every trace of a module whose image was refused: the slot becomes free. A
// failed restart may find translated code, which only its destroy hook can release.
static void VM_DropSlot(vm_t *vm) {
	if (vm->destroy)
		vm->destroy(vm);
	memset(vm, 0, sizeof(*vm));
}

// ---- Jump-target file -------------------------------------------------------------------------

struct vmJtsHeader_t {
	uint32_t crc;
	int32_t length;
};

// Reads "vm/<name>.jts" into vm->jumpTableTargets. probe: only say whether it fits (no
// printing, no allocation); the payload length in *length. Returns true when it fits.
static bool VM_ReadJTS(vm_t *vm, int pakIndex, bool probe, int *length) {
	char name[64];
	Com_sprintf(name, sizeof(name), "vm/%s.jts", vm->name);
	if (!probe)
		Com_Printf("Loading jts file %s...\n", name);
	fileHandle_t f;
	const int size = FS_FOpenFileRead(name, &f, false);
	if (size < 0 || !f) {
		if (!probe)
			Com_Printf(" not found.\n");
		return false;
	}
	const int found = fs_lastPakIndex;
	bool ok = false;
	vmJtsHeader_t header;
	if (found != pakIndex) {
		if (probe)
			Com_DPrintf(" invalid pak index %i (expecting %i) for %s.\n", found, pakIndex, name);
		else
			Com_Printf(" invalid pak index %i (expecting %i) for %s.\n", found, pakIndex, name);
	} else if (size < (int)sizeof(header)) {
		if (!probe)
			Com_Printf(" bad filesize %i for %s.\n", size, name);
	} else if (FS_Read(&header, sizeof(header), f) != (int)sizeof(header)) {
		if (!probe)
			Com_Printf(" error reading header of %s.\n", name);
	} else if (LittleLong((int)header.crc) != (int)vm->crc32sum) {
		if (!probe)
			Com_Printf(" crc32 mismatch: %08X <-> %08X.\n", (unsigned)LittleLong((int)header.crc), vm->crc32sum);
	} else if (LittleLong(header.length) < 0 || (int64_t)LittleLong(header.length) + 8 != size) {
		if (!probe)
			Com_Printf(" bad file header.\n");
	} else {
		*length = LittleLong(header.length);
		ok = true;
		if (!probe) {
			const int count = *length / 4;
			// The buffer was sized by the probe: a file that changed on disk since then
			// must not read past it.
			if (count != vm->numJumpTableTargets) {
				Com_Printf(" bad file header.\n");
				ok = false;
			} else if (FS_Read(vm->jumpTableTargets, count * 4, f) != count * 4) {
				Com_Printf(" error reading %s.\n", name);
				ok = false;
			} else {
				for (int i = 0; i < count; i++)
					vm->jumpTableTargets[i] = LittleLong(vm->jumpTableTargets[i]);
			}
		}
	}
	FS_FCloseFile(f);
	return ok;
}

// A version-1 image: takes the companion jump-target file when it belongs to this image.
static void VM_LoadJumpTargetFile(vm_t *vm, int pakIndex, bool alloc) {
	int length = 0;
	if (!VM_ReadJTS(vm, pakIndex, true, &length)) {
		vm->jumpTableTargets = nullptr;  // no list: the loader marks the targets itself
		vm->numJumpTableTargets = 0;
		return;
	}
	const int count = length / 4;
	if (vm->jumpTableTargets && vm->numJumpTableTargets != count) {
		Com_WPrintf("Reload jts file.\n");
		vm->jumpTableTargets = nullptr;
		vm->numJumpTableTargets = 0;
	}
	Com_WPrintf("Loading %d external jump table targets.\n", count);
	if (alloc || !vm->jumpTableTargets)
		vm->jumpTableTargets = (int32_t *)Hunk_Alloc(count * 4 + 4, h_high);
	else
		memset(vm->jumpTableTargets, 0, (size_t)count * 4);
	vm->numJumpTableTargets = count;
	if (!VM_ReadJTS(vm, pakIndex, false, &length)) {
		vm->jumpTableTargets = nullptr;
		vm->numJumpTableTargets = 0;
	}
}

// ---- The image ----------------------------------------------------------------------------------

int VM_StackBottom(const vm_t *vm) {
	const int64_t top = (int64_t)vm->dataMask + 1;
	const int64_t dataEnd = ((int64_t)vm->exactDataLength + 3) & ~(int64_t)3;
	const int64_t bottom = top - VM_STACK_SIZE;
	return (int)(bottom > dataEnd ? bottom : dataEnd);
}

vmHeader_t *VM_LoadYVM(vm_t *vm, bool alloc) {
	char filename[64];
	Com_sprintf(filename, sizeof(filename), "vm/%s.yvm", vm->name);
	Com_Printf("Loading vm file %s...\n", filename);

	void *file = nullptr;
	const int size = FS_ReadFile(filename, &file);
	if (!file) {
		Com_Printf("Failed.\n");
		VM_DropSlot(vm);
		return nullptr;
	}
	const int pakIndex = fs_lastPakIndex;
	const byte *bytes = (const byte *)file;
	const uint32_t crc = crc32_buffer(bytes, (unsigned)size);

	vmHeader_t h = {};
	memcpy(&h, bytes, size < (int)sizeof(h) ? (size_t)(size > 0 ? size : 0) : sizeof(h));
	for (int i = 0; i < 9; i++)
		(&h.vmMagic)[i] = LittleLong((&h.vmMagic)[i]);
	const bool v2 = h.vmMagic == VM_MAGIC_VER2;
	if (!v2)
		h.jtrgLength = 0;

	// Sums are formed in 64 bits: no header value can wrap a test into passing.
	const int64_t codeEnd = (int64_t)h.codeOffset + h.codeLength;
	const int64_t dataEnd = (int64_t)h.dataOffset + h.dataLength;
	const char *error = nullptr;
	if (size < VM_HEADER_V1_SIZE || (v2 && size < (int)sizeof(vmHeader_t)))
		error = VM_ErrorText("truncated image header (%i bytes long)", size);
	else if (h.vmMagic != VM_MAGIC && !v2)
		error = VM_ErrorText("bad file magic %08x", (unsigned)h.vmMagic);
	else if (h.codeOffset < 0 || h.codeOffset >= size)
		error = VM_ErrorText("bad code segment offset %i", h.codeOffset);
	else if (h.codeLength <= 0 || codeEnd > size)
		error = VM_ErrorText("bad code segment length %i", h.codeLength);
	else if (h.instructionCount < 1 || h.instructionCount > h.codeLength)
		error = VM_ErrorText("bad instruction count %i", h.instructionCount);
	else if (h.dataOffset != codeEnd || h.dataOffset >= size)
		error = VM_ErrorText("bad data segment offset %i", h.dataOffset);
	else if (h.dataLength < 0 || dataEnd > size)
		error = VM_ErrorText("bad data segment length %i", h.dataLength);
	else if (!v2 && (h.litLength < 0 || size != dataEnd + h.litLength))
		error = VM_ErrorText("bad lit segment length %i", h.litLength);
	else if (v2 && (h.litLength < 0 || h.jtrgLength < 0 || size != dataEnd + h.litLength + h.jtrgLength))
		error = VM_ErrorText("bad lit/jtrg segment length");
	else if (h.bssLength < 0)
		error = VM_ErrorText("bad bss segment length %i", h.bssLength);
	if (error) {
		VM_DropSlot(vm);
		FS_FreeFile(file);
		Com_Printf("^1%s\n", error);
		return nullptr;
	}

	vm->crc32sum = crc;
	if (v2)
		Com_Printf("...which has vmMagic VM_MAGIC_VER2\n");

	// The data area: the image's data with at least 32 KB and at least 96 KB in all
	// above it, rounded up to a power of two.
	const int64_t exact = (int64_t)h.dataLength + h.litLength + h.bssLength;
	int64_t wanted = exact + 0x8000;
	if (wanted < VM_STACK_SIZE)
		wanted = VM_STACK_SIZE;
	int64_t power = 1;
	while (power < wanted)
		power <<= 1;
	if (power >= ((int64_t)1 << 31) || power + VM_DATA_GUARD > INT32_MAX) {
		VM_DropSlot(vm);
		FS_FreeFile(file);
		Com_Printf("^1%s: data segment is too large\n", "VM_LoadYVM");
		return nullptr;
	}
	vm->exactDataLength = (int)exact;
	vm->dataLength = (int)wanted;
	const int alloc_size = (int)power + VM_DATA_GUARD;
	if (alloc) {
		vm->dataBase = (byte *)Hunk_Alloc(alloc_size, h_high);
		vm->dataMask = (uint32_t)power - 1;
		vm->dataAlloc = alloc_size;
	} else {
		if (vm->dataAlloc != alloc_size) {
			VM_DropSlot(vm);
			FS_FreeFile(file);
			Com_WPrintf("Data region size of %s not matching after VM_Restart().\n", filename);
			return nullptr;
		}
		memset(vm->dataBase, 0, (size_t)vm->dataAlloc);
	}
	memcpy(vm->dataBase, bytes + h.dataOffset, (size_t)h.dataLength + (size_t)h.litLength);

	if (v2) {
		const int count = (h.jtrgLength & ~3) / 4;
		Com_Printf("Loading %d jump table targets\n", count);
		if (alloc) {
			// A list of no entries is still a list: never null, so it adds no targets.
			vm->jumpTableTargets = (int32_t *)Hunk_Alloc(count * 4 + 4, h_high);
			vm->numJumpTableTargets = count;
		} else {
			if (vm->numJumpTableTargets != count || !vm->jumpTableTargets) {
				VM_DropSlot(vm);
				FS_FreeFile(file);
				Com_WPrintf("Jump table size of %s not matching after VM_Restart().\n", filename);
				return nullptr;
			}
			memset(vm->jumpTableTargets, 0, (size_t)count * 4);
		}
		memcpy(vm->jumpTableTargets, bytes + dataEnd + h.litLength, (size_t)count * 4);
		for (int i = 0; i < count; i++)
			vm->jumpTableTargets[i] = LittleLong(vm->jumpTableTargets[i]);
	} else {
		VM_LoadJumpTargetFile(vm, pakIndex, alloc);
	}

	// The header in the returned file is in host order for the preparing code.
	memcpy(file, &h, v2 ? sizeof(h) : (size_t)VM_HEADER_V1_SIZE);
	return (vmHeader_t *)file;
}

// ---- Decoding -------------------------------------------------------------------------------------

const char *VM_LoadInstructions(const byte *code, int codeLength, int instructionCount, vmInstruction_t *buf) {
	int pos = 0;
	int64_t depth = 0;
	for (int i = 0; i < instructionCount; i++) {
		if (pos >= codeLength)
			return VM_ErrorText("code_pos > code_end");
		const int op = code[pos];
		if (op >= OP_MAX)
			return VM_ErrorText("bad opcode %02X at offset %d", op, pos);
		const int operand = ops[op].size;
		if ((int64_t)pos + 1 + operand > codeLength)
			return VM_ErrorText("code_pos > code_end");
		vmInstruction_t *ins = &buf[i];
		*ins = {};
		if (operand == 4) {
			int32_t v;
			memcpy(&v, code + pos + 1, 4);
			ins->value = LittleLong(v);
		} else if (operand == 1) {
			ins->value = code[pos + 1];
		} else {
			ins->value = 0;
		}
		pos += 1 + operand;
		ins->op = (uint8_t)op;
		// The validator checks the depth; out-of-range values never pass it.
		ins->opStack = (uint8_t)(depth >= 0 && depth <= 255 ? depth : 255);
		if (op == OP_JUMP && i > 0 && buf[i - 1].op == OP_CONST)
			ins->value = buf[i - 1].value;
		depth += ops[op].stack;
	}
	return nullptr;
}

// ---- Validation -----------------------------------------------------------------------------------

static bool VM_IsLoad(int op) {
	return op == OP_LOAD1 || op == OP_LOAD2 || op == OP_LOAD4;
}

// Instructions whose result replaces the top of the stack although they shrink it: they
// too become the producer of that slot, so that a computed address is never taken for the
// constant that started it.
static bool VM_ReplacesTop(int op) {
	return (op >= OP_ADD && op <= OP_BXOR) || (op >= OP_LSH && op <= OP_RSHU) || (op >= OP_ADDF && op <= OP_MULF);
}

const char *VM_CheckInstructions(vmInstruction_t *buf, int instructionCount, const int32_t *jumpTableTargets,
                                 int numJumpTableTargets, int dataLength) {
	constexpr int kSlots = 30;
	int producer[kSlots];
	for (int &p : producer)
		p = -1;
	int depth = 0;
	int proc = -1;          // the open procedure's ENTER
	int procPush = -1;      // its closing OP_PUSH
	int frame = 0;
	bool anyProc = false;
	int safeStores = 0, stores = 0;

	auto safeLocal = [&](int offset) { return offset >= 8 && (int64_t)offset <= (int64_t)frame + 255; };
	auto inRange = [&](int target) {
		if (proc < 0)
			return target >= 0 && target < instructionCount;
		return target > proc && target <= procPush;
	};

	for (int i = 0; i < instructionCount; i++) {
		vmInstruction_t *ins = &buf[i];
		const int op = ins->op;
		const int before = depth;
		ins->opStack = (uint8_t)before;
		depth += ops[op].stack;
		if (depth < 0)
			return VM_ErrorText("opStack underflow at %i", i);
		if (depth > VM_MAX_OPSTACK_DEPTH)
			return VM_ErrorText("opStack overflow at %i", i);
		if (depth > 0 && (ops[op].stack >= 0 || VM_ReplacesTop(op)))
			producer[(depth - 4) / 4] = i;
		if (proc >= 0 && before > buf[proc].opStack)
			buf[proc].opStack = (uint8_t)before;
		const vmInstruction_t *prev = i > 0 ? &buf[i - 1] : nullptr;

		switch (op) {
		case OP_ENTER: {
			if (proc >= 0 || (anyProc && (!prev || prev->op != OP_LEAVE)))
				return VM_ErrorText("missing proc end before %i", i);
			if (before != 0)
				return VM_ErrorText("bad entry opstack %i at %i", before, i);
			if (ins->value < 0 || ins->value > 0xFFFF || (ins->value & 3))
				return VM_ErrorText("bad entry programStack %i at %i", ins->value, i);
			// The end is the first OP_PUSH, OP_LEAVE pair. A nested ENTER before it is
			// reported there, so the scans of all procedures together stay linear.
			int end = -1;
			for (int j = i + 1; j + 1 < instructionCount; j++) {
				if (buf[j].op == OP_PUSH && buf[j + 1].op == OP_LEAVE) {
					end = j;
					break;
				}
			}
			if (end < 0)
				return VM_ErrorText("missing end proc for %i", i);
			buf[end + 1].endp = 1;
			ins->jused = 1;
			ins->swtch = 0;
			proc = i;
			procPush = end;
			frame = ins->value;
			anyProc = true;
			break;
		}
		case OP_LEAVE:
			if (proc < 0)
				return VM_ErrorText("unexpected proc end at %i", i);
			if (ins->value != frame)
				return VM_ErrorText("bad programStack %i at %i", ins->value, i);
			if (before != 4)
				return VM_ErrorText("bad opStack %i at %i", before, i);
			if (ins->value & 3)
				return VM_ErrorText("bad return programStack %i at %i", ins->value, i);
			if (prev && prev->op == OP_PUSH && i - 1 == procPush) {
				proc = -1;
				procPush = -1;
			} else {
				ins->endp = 0;
			}
			break;

		case OP_JUMP:
			if (before != 4)
				return VM_ErrorText("bad jump opStack %i at %i", before, i);
			if (prev && prev->op == OP_CONST) {
				const int target = prev->value;
				if (!inRange(target))
					return VM_ErrorText("jump target %i at %i is out of range (%i,%i)", target, i - 1,
					                    proc >= 0 ? proc + 1 : 0, proc >= 0 ? procPush : instructionCount - 1);
				if (buf[target].opStack != 0)
					return VM_ErrorText("jump target %i has bad opStack %i", target, buf[target].opStack);
				if (buf[target].op == OP_ENTER)
					return VM_ErrorText("jump target %i has bad opcode %s", target, "OP_ENTER");
				if (target == i - 1)
					return VM_ErrorText("self loop at %i", i - 1);
				buf[target].jused = 1;
			} else if (proc >= 0) {
				buf[proc].swtch = 1;
			} else {
				ins->swtch = 1;
			}
			break;

		case OP_CALL:
			if (before < 4)
				return VM_ErrorText("bad call opStack at %i", i);
			if (prev && prev->op == OP_CONST && prev->value >= 0) {
				const int target = prev->value;
				if (target >= instructionCount)
					return VM_ErrorText("call target %i is out of range", target);
				if (buf[target].op != OP_ENTER)
					return VM_ErrorText("call target %i has bad opcode %s", target, VM_OpName(buf[target].op));
				if (target == 0)
					return VM_ErrorText("explicit vmMain call inside VM at %i", i);
				buf[target].jused = 1;
			}
			break;

		case OP_ARG:
			if (proc < 0)
				return VM_ErrorText("missing proc frame for %s %i at %i", "OP_ARG", ins->value, i);
			if (ins->value < 8 || (ins->value & 3) || ins->value + 4 > frame)
				return VM_ErrorText("bad argument address %i at %i", ins->value, i);
			break;

		case OP_LOCAL:
			if (proc < 0)
				return VM_ErrorText("missing proc frame for %s %i at %i", "OP_LOCAL", ins->value, i);
			if (i + 1 < instructionCount && VM_IsLoad(buf[i + 1].op) && !safeLocal(ins->value))
				return VM_ErrorText("bad %s address %i at %i", "OP_LOCAL", ins->value, i);
			break;

		case OP_LOAD1:
		case OP_LOAD2:
		case OP_LOAD4:
			if (prev && prev->op == OP_CONST) {
				const int64_t room = op == OP_LOAD1 ? 1 : op == OP_LOAD2 ? 2 : 4;
				const int64_t address = prev->value;
				if (address < 0 || address + room > dataLength)
					return VM_ErrorText("bad %s address %i at %i", opname[op], prev->value, i - 1);
			}
			break;

		case OP_STORE1:
		case OP_STORE2:
		case OP_STORE4: {
			stores++;
			const int p = producer[(before - 8) / 4];
			if (p >= 0 && buf[p].op == OP_CONST) {
				if (buf[p].value < 0 || buf[p].value >= dataLength)
					return VM_ErrorText("bad %s address %i at %i", opname[op], buf[p].value, p);
				ins->safe = 1;
			} else if (p >= 0 && buf[p].op == OP_LOCAL) {
				if (!safeLocal(buf[p].value))
					return VM_ErrorText("bad %s address %i at %i", opname[op], buf[p].value, p);
				ins->safe = 1;
			} else {
				ins->safe = 0;
			}
			if (ins->safe)
				safeStores++;
			break;
		}

		case OP_BLOCK_COPY: {
			if (ins->value < 0 || ins->value >= dataLength)
				return VM_ErrorText("bad count %i for block copy at %i", ins->value, i - 1);
			const int src = producer[(before - 4) / 4];
			const int dst = producer[(before - 8) / 4];
			auto badAddress = [&](int p) {
				if (p < 0)
					return false;
				if (buf[p].op == OP_CONST)
					return buf[p].value < 0 || buf[p].value >= dataLength;
				if (buf[p].op == OP_LOCAL)
					return !safeLocal(buf[p].value);
				return false;
			};
			if (badAddress(src))
				return VM_ErrorText("bad src for block copy at %i", dst);
			if (badAddress(dst))
				return VM_ErrorText("bad dst for block copy at %i", dst);
			break;
		}

		default:
			if (ops[op].flags & OPF_JUMP) {
				if (before != 8)
					return VM_ErrorText("bad jump opStack %i at %i", before, i);
				const int target = ins->value;
				if (!inRange(target))
					return VM_ErrorText("jump target %i at %i is out of range (%i,%i)", target, i - 1,
					                    proc >= 0 ? proc + 1 : 0, proc >= 0 ? procPush : instructionCount - 1);
				if (buf[target].opStack != 0)
					return VM_ErrorText("jump target %i has bad opStack %i", target, buf[target].opStack);
				buf[target].jused = 1;
			}
			break;
		}
	}

	if (stores)
		Com_DPrintf("%s: safe stores - %i (%i%%)\n", "VM_CheckInstructions", safeStores, safeStores * 100 / stores);
	const int last = buf[instructionCount - 1].op;
	if (last != OP_LEAVE && last != OP_UNDEF)
		return VM_ErrorText("missing return instruction at the end of the image");

	// Targets of computed jumps: the listed ones when every entry passes, else every
	// instruction at depth 0 in each procedure that holds a computed jump.
	bool listed = false;
	if (jumpTableTargets && numJumpTableTargets > 0) {
		listed = true;
		for (int n = 0; n < numJumpTableTargets; n++) {
			const int t = jumpTableTargets[n];
			if (t < 0 || t >= instructionCount) {
				Com_WPrintf("Jump target %i set on instruction %i that is out of range [0..%i]\n", n, t,
				            instructionCount - 1);
				listed = false;
				break;
			}
			if (buf[t].opStack != 0) {
				Com_WPrintf("Jump target %i set on instruction %i (%s) with bad opStack %i\n", n, t,
				            VM_OpName(buf[t].op), buf[t].opStack);
				listed = false;
				break;
			}
		}
		if (listed) {
			for (int n = 0; n < numJumpTableTargets; n++)
				buf[jumpTableTargets[n]].jused = 1;
		}
	}
	if (!listed && !(jumpTableTargets && numJumpTableTargets == 0)) {
		for (int i = 0; i < instructionCount; i++) {
			if (buf[i].op != OP_ENTER || !buf[i].swtch)
				continue;
			int j = i + 1;
			for (; j < instructionCount && !(buf[j].op == OP_LEAVE && buf[j].endp); j++) {
				if (buf[j].opStack == 0)
					buf[j].jused = 1;
				else
					buf[j].jused = 0;
			}
			i = j;
		}
	}

	// ---- Rewrites of compiler idioms, in one pass.
	// Per procedure, the last LOCAL of each offset: rewrite 2 needs "not addressed again",
	// and answering that by a scan per candidate would be quadratic.
	static uint32_t seen[(0x10000 + 256 + 31) / 32];
	constexpr int kSeenLimit = 0x10000 + 256;
	int procStart = 0;
	while (procStart < instructionCount) {
		// One procedure (or the code before the first): up to and including its closing LEAVE.
		int procEnd = procStart;
		while (procEnd < instructionCount - 1 && !(buf[procEnd].op == OP_LEAVE && buf[procEnd].endp))
			procEnd++;
		// Backward pass: the last LOCAL of each offset is noted in its swtch bit, which only
		// an ENTER uses; the notes are cleared again behind the rewrites.
		for (int i = procEnd; i >= procStart; i--) {
			vmInstruction_t *ins = &buf[i];
			ins->swtch = ins->op == OP_ENTER ? ins->swtch : 0;
			if (ins->op != OP_LOCAL || ins->value < 0 || ins->value >= kSeenLimit)
				continue;
			const uint32_t bit = 1u << (ins->value & 31);
			uint32_t &word = seen[ins->value >> 5];
			ins->swtch = (word & bit) ? 0 : 1;
			word |= bit;
		}
		for (int i = procStart; i <= procEnd; i++) {
			if (buf[i].op == OP_LOCAL && buf[i].value >= 0 && buf[i].value < kSeenLimit)
				seen[buf[i].value >> 5] = 0;
		}

		for (int i = procStart; i <= procEnd; i++) {
			vmInstruction_t *in = &buf[i];
			// 1: a local assigned to itself.
			if (in[0].op == OP_LOCAL && in[1].op == OP_LOCAL && in[0].value == in[1].value && in[2].op == OP_LOAD4 &&
			    in[3].op == OP_STORE4 && i + 3 <= procEnd) {
				VM_IgnoreInstructions(in, 4);
				i += 3;
				continue;
			}
			// 2: a call's result stored in a temporary, then copied: store it straight.
			if (i + 7 <= procEnd && in[0].op == OP_LOCAL && in[1].op == OP_CONST && in[2].op == OP_CALL &&
			    in[3].op == OP_STORE4 && (in[4].op == OP_CONST || in[4].op == OP_LOCAL) && !in[4].jused &&
			    in[5].op == OP_LOCAL && in[5].value == in[0].value && in[6].op == OP_LOAD4 && in[7].op == OP_STORE4 &&
			    in[5].swtch) {
				const uint8_t opStack0 = in[0].opStack;
				const uint8_t jused0 = in[0].jused;
				in[0] = in[4];
				in[0].opStack = opStack0;
				in[0].jused = jused0;
				in[0].swtch = 0;
				VM_IgnoreInstructions(&in[4], 4);
				i += 7;
				continue;
			}
			// 3: a return followed by a jump to the procedure's own end.
			if (in[0].op == OP_LEAVE && !in[0].endp && in[1].op == OP_CONST && !in[1].jused && in[2].op == OP_JUMP &&
			    i + 2 <= procEnd) {
				const int t = in[1].value;
				if (t >= 0 && t + 1 < instructionCount && buf[t].op == OP_PUSH && buf[t + 1].op == OP_LEAVE &&
				    buf[t + 1].endp) {
					VM_IgnoreInstructions(&in[1], 2);
					i += 2;
					continue;
				}
			}
		}
		for (int i = procStart; i <= procEnd; i++) {
			if (buf[i].op != OP_ENTER)
				buf[i].swtch = 0;
		}
		procStart = procEnd + 1;
	}
	return nullptr;
}

void VM_IgnoreInstructions(vmInstruction_t *i, int count) {
	for (int n = 0; n < count; n++) {
		i[n].op = OP_IGNORE;
		i[n].value = 0;
	}
	i[0].value = count - 1;
}

// ---- Patches for known images ---------------------------------------------------------------------

// No image of this engine's games needs one yet; the mechanism stays so that a faulty
// release can be mended without a new build of it.
static const vmPatch_t *vm_patches;
static int vm_numPatches;

void VM_SetPatchTable(const vmPatch_t *table, int count) {
	vm_patches = table;
	vm_numPatches = count;
}

void VM_ReplaceInstructions(vm_t *vm, vmInstruction_t *buf) {
	if (vm->index == VM_GAME)
		vm->forceDataMask = 0;
	for (int n = 0; n < vm_numPatches; n++) {
		const vmPatch_t &p = vm_patches[n];
		if (p.slot != vm->index || p.crc32sum != vm->crc32sum || p.instructionCount != vm->instructionCount ||
		    p.exactDataLength != vm->exactDataLength)
			continue;
		if (p.setForceDataMask)
			vm->forceDataMask = 1;
		if (p.index < 0 || p.index >= vm->instructionCount)
			continue;
		if (p.ignoreCount > 0) {
			if (p.ignoreCount <= vm->instructionCount - p.index)
				VM_IgnoreInstructions(&buf[p.index], p.ignoreCount);
			continue;
		}
		if (p.expectOp == OP_UNDEF && p.newOp == OP_UNDEF)
			continue;
		if (buf[p.index].op == p.expectOp && buf[p.index].value == p.expectValue) {
			buf[p.index].op = p.newOp;
			buf[p.index].value = p.newValue;
		}
	}
}
