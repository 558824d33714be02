// vm.cpp: the three game-module slots. Creation tries a native library first (never while
// fs_restrict is set), then the YVM image, translated where a translator exists and
// interpreted otherwise; calls go to vmMain or into the bytecode executor; the range tests
// for the pointers a module hands to its system calls; the optional ".map" symbol file;
// and the vmInfo / vmProfile commands. The hosts own the entry and system-call numbers.

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "filesystem/files.h"
#include "platform/sys.h"
#include "vm/vm_local.h"

// Keeps one slot per game module and takes it through creation, calls, restart and release. A
// non-null name marks a slot as used, and the null or set fields of a slot decide the path of
// every later step: dllHandle and entryPoint lead to native code, compiled to translated code, and
// neither to the interpreter. VM_Init must run before the first VM_Create, since it wipes the
// table. Bytecode addresses are offsets into dataBase limited by dataMask, while a native module
// has no dataBase and passes real pointers. An error that unwinds a call skips its cleanup, so
// VM_CallsUnwound has to bring the counters back to rest.
vm_t vmTable[VM_COUNT];
const char *const vmName[VM_COUNT] = {"ygame", "cgame", "ui"};

// While set, VM_Free accepts a slot whose callLevel is not zero instead of raising a fatal error,
// so the start and done calls must be paired.
static bool forced_unload;
static cvar_t *vm_game;
static cvar_t *vm_cgame;
static cvar_t *vm_ui;

// ---- Symbols ---------------------------------------------------------------------------------------

// Unsigned arithmetic: a value of more than eight digits in a ".map" file keeps its low 32
// bits instead of overflowing.
int ParseHex(const char *text) {
	uint32_t value = 0;
	// Characters that are not hex digits are skipped rather than ending the number: "0x1F" gives
	// 0, ignores the x, then reaches 31. Eight digits with the top bit set come back negative,
	// "ffffffff" as -1.
	for (; *text; text++) {
		const char c = *text;
		if (c >= '0' && c <= '9')
			value = value * 16 + (uint32_t)(c - '0');
		else if (c >= 'a' && c <= 'f')
			value = value * 16 + 10 + (uint32_t)(c - 'a');
		else if (c >= 'A' && c <= 'F')
			value = value * 16 + 10 + (uint32_t)(c - 'A');
	}
	return (int)value;
}

void VM_LoadSymbols(vm_t *vm) {
	if (!com_developer || !com_developer->integer)
		return;
	char name[64];
	Y_strncpyz(name, vm->name, sizeof(name));
	char *dot = strrchr(name, '.');
	if (dot)
		*dot = '\0';
	char symbols[64];
	Com_sprintf(symbols, sizeof(symbols), "vm/%s.map", name);
	void *file = nullptr;
	FS_ReadFile(symbols, &file);
	if (!file) {
		Com_Printf("Couldn't load symbol file: %s\n", symbols);
		return;
	}

	// prev points at the link to fill next, so records are appended in file order. VM_FindSymbol
	// relies on that order and on the file being sorted by value.
	vmSymbol_t **prev = &vm->symbols;
	int count = 0;
	const char *text = (const char *)file;
	for (;;) {
		const char *token = COM_Parse(&text);
		if (!token[0])
			break;
		const int segment = ParseHex(token);
		token = COM_Parse(&text);
		// A file that ends inside a triple keeps the symbols read so far, because the loop is left
		// normally and the count is stored behind it.
		if (!token[0]) {
			Com_Printf("Incomplete line at end of file.\n");
			break;
		}
		const int value = ParseHex(token);
		token = COM_Parse(&text);
		if (!token[0]) {
			Com_Printf("Incomplete line at end of file.\n");
			break;
		}
		// Tested only after all three tokens are consumed, so that skipping a symbol leaves the
		// parser at the start of the next triple.
		if (segment != 0)
			continue;  // only code symbols name functions
		const int len = (int)strlen(token);
		// name[1] in the record already holds room for the terminator, so adding len is enough:
		// "main" adds 4 bytes and copies 5.
		vmSymbol_t *sym = (vmSymbol_t *)Hunk_Alloc((int)sizeof(vmSymbol_t) + len, h_high);
		*prev = sym;
		prev = &sym->next;
		sym->next = nullptr;
		sym->value = value;
		memcpy(sym->name, token, (size_t)len + 1);
		count++;
	}
	vm->numSymbols = count;
	Com_Printf("%i symbols parsed from %s\n", count, symbols);
	FS_FreeFile(file);
}

// The last symbol whose value is not above `value` (the list is in ascending order).
static vmSymbol_t *VM_FindSymbol(vm_t *vm, int value) {
	// With symbols at 0, 10 and 25, the value 12 stops at 10. A value below the first symbol still
	// returns that first symbol; only an empty list gives null.
	vmSymbol_t *sym = vm->symbols;
	if (!sym)
		return nullptr;
	while (sym->next && sym->next->value <= value)
		sym = sym->next;
	return sym;
}

const char *VM_ValueToSymbol(vm_t *vm, int value) {
	// Shared by all calls: an inexact match is valid only until the next one overwrites it. An
	// exact match returns the symbol's own name instead.
	static char text[1024];
	const vmSymbol_t *sym = VM_FindSymbol(vm, value);
	if (!sym)
		return "NO SYMBOLS";
	if (value == sym->value)
		return sym->name;
	// Symbol values come from the file: the distance wraps rather than overflows.
	Com_sprintf(text, sizeof(text), "%s+%i", sym->name, (int)((uint32_t)value - (uint32_t)sym->value));
	return text;
}

vmSymbol_t *VM_ValueToFunctionSymbol(vm_t *vm, int value) {
	// Stands in when no symbols are loaded, so callers never get null. It is one shared record,
	// and a count written to it belongs to no function.
	static vmSymbol_t empty;
	vmSymbol_t *sym = VM_FindSymbol(vm, value);
	return sym ? sym : &empty;
}

int VM_SymbolToValue(vm_t *vm, const char *symbol) {
	for (const vmSymbol_t *sym = vm->symbols; sym; sym = sym->next) {
		if (!strcmp(symbol, sym->name))
			return sym->value;
	}
	// An unknown name gives the same result as a symbol at instruction 0.
	return 0;
}

void VM_LogSyscalls(intptr_t *args) {
}

// ---- Commands -------------------------------------------------------------------------------------

static int VM_ProfileSort(const void *a, const void *b) {
	// qsort passes pointers to the array's elements, which are themselves pointers, hence the
	// double indirection. The order is ascending, so the busiest function is printed last.
	const vmSymbol_t *sa = *(const vmSymbol_t *const *)a;
	const vmSymbol_t *sb = *(const vmSymbol_t *const *)b;
	return sa->profileCount < sb->profileCount ? -1 : sa->profileCount > sb->profileCount ? 1 : 0;
}

static void VM_VmProfile_f(void) {
	if (Cmd_Argc() < 2) {
		Cmd_PrintUsage(Cmd_Argv(0), "<game|cgame|ui>", "Returns profile of a game VM module.");
		return;
	}
	const char *which = Cmd_Argv(1);
	int index;
	if (!Y_stricmp(which, "game"))
		index = VM_GAME;
	else if (!Y_stricmp(which, "cgame"))
		index = VM_CGAME;
	else if (!Y_stricmp(which, "ui"))
		index = VM_UI;
	else {
		Com_Printf(" unknown VM name '%s'\n", which);
		return;
	}
	vm_t *vm = &vmTable[index];
	if (!vm->name) {
		Com_Printf(" %s is not running.\n", which);
		return;
	}
	if (!vm->numSymbols)
		return;
	// Sorts an array of pointers, since relinking the list itself would break the ascending order
	// that symbol lookup needs.
	vmSymbol_t **sorted = (vmSymbol_t **)Z_Malloc(vm->numSymbols * (int)sizeof(*sorted));
	double total = 0;
	int n = 0;
	for (vmSymbol_t *sym = vm->symbols; sym && n < vm->numSymbols; sym = sym->next) {
		sorted[n++] = sym;
		total += sym->profileCount;
	}
	qsort(sorted, (size_t)n, sizeof(*sorted), VM_ProfileSort);
	for (int i = 0; i < n; i++) {
		vmSymbol_t *sym = sorted[i];
		// Computed in double so that the product cannot overflow: 30 counts of 120 give 25. The
		// test avoids dividing by zero when nothing was counted.
		const int perc = total > 0 ? (int)(100.0 * sym->profileCount / total) : 0;
		Com_Printf("%2i%% %9i %s\n", perc, sym->profileCount, sym->name);
		// Each report therefore covers only the counts gathered since the previous one.
		sym->profileCount = 0;
	}
	Com_Printf("    %9.0f total\n", total);
	Z_Free(sorted);
}

static void VM_VmInfo_f(void) {
	Com_Printf("Registered virtual machines:\n");
	for (const vm_t &vm : vmTable) {
		if (!vm.name)
			continue;
		Com_Printf("%s : ", vm.name);
		if (vm.dllHandle) {
			Com_Printf("native\n");
			continue;
		}
		Com_Printf(vm.compiled ? "compiled on load\n" : "interpreted\n");
		Com_Printf("    code length : %7i\n", vm.codeLength);
		Com_Printf("    table length: %7i\n", vm.instructionCount * 4);
		Com_Printf("    data length : %7i\n", (int)(vm.dataMask + 1));
	}
}

// ---- Life cycle ------------------------------------------------------------------------------------

void VM_Init(void) {
	vm_game = Cvar_Get("vm_game", "2", CVAR_ARCHIVE | CVAR_PROTECTED);
	if (!com_dedicatedProgram) {
		vm_cgame = Cvar_Get("vm_cgame", "2", CVAR_ARCHIVE | CVAR_PROTECTED);
		vm_ui = Cvar_Get("vm_ui", "2", CVAR_ARCHIVE | CVAR_PROTECTED);
	}
	Cmd_AddCommand("vmProfile", VM_VmProfile_f);
	Cmd_AddCommand("vmInfo", VM_VmInfo_f);
	memset(vmTable, 0, sizeof(vmTable));
}

// The native library "<game folder>/<name>x86_64.so" with its two exports; false when it
// is missing or incomplete (the caller falls back to bytecode).
static bool VM_LoadDll(vm_t *vm) {
	Com_Printf("Loading dll file %s.\n", vm->name);
	char filename[64];
	Com_sprintf(filename, sizeof(filename), "%s%c%sx86_64.so", FS_GetCurrentGameDir(), '/', vm->name);
	void *handle = FS_LoadLibrary(filename);
	if (!handle) {
		Com_Printf("VM_LoadDLL '%s' failed\n", filename);
		return false;
	}
	Com_Printf("VM_LoadDLL '%s' ok\n", filename);
	vmDllEntry_t dllEntry = (vmDllEntry_t)Sys_LoadFunction(handle, "dllEntry");
	vmMainFunc_t entry = (vmMainFunc_t)Sys_LoadFunction(handle, "vmMain");
	// The slot is still untouched here, so after a failure VM_Create can go on to bytecode with
	// the values it has set, the private cvar flag included.
	if (!dllEntry || !entry) {
		Sys_UnloadLibrary(handle);
		return false;
	}
	Com_Printf("VM_LoadDll(%s) found **vmMain** at %p\n", vm->name, (void *)entry);
	// The module receives its system-call function before anything can call its vmMain.
	dllEntry(vm->dllSyscall);
	Com_Printf("VM_LoadDll(%s) succeeded!\n", vm->name);
	vm->dllHandle = handle;
	vm->entryPoint = entry;
	vm->privateFlag = 0;
	// With all bits set, no 32-bit address or length exceeds the mask, so VM_CheckBounds passes;
	// the null dataBase below makes VM_ArgPtr return pointers unchanged.
	vm->dataMask = ~0u;
	vm->dataAlloc = -1;
	vm->dataBase = nullptr;
	return true;
}

vm_t *VM_Create(vmSlot_t index, vmSystemCall_t systemCalls, vmDllSyscall_t dllSyscalls, int interpret) {
	if (!systemCalls)
		Com_Error(ERR_FATAL, "VM_Create: bad parms");
	if ((unsigned)index >= VM_COUNT)
		Com_Error(ERR_DROP, "VM_Create: bad vm index %i", (int)index);

	const int remaining = Hunk_MemoryRemaining();
	vm_t *vm = &vmTable[index];
	// A slot in use is returned as it is: the system calls and the interpret value passed this
	// time are ignored. Free the module first to change them.
	if (vm->name) {
		if (vm->index != index)
			Com_Error(ERR_DROP, "VM_Create: bad allocated vm index %i", vm->index);
		return vm;
	}
	vm->index = index;
	vm->name = vmName[index];
	vm->systemCall = systemCalls;
	vm->dllSyscall = dllSyscalls;
	vm->privateFlag = CVAR_PRIVATE;

	if (interpret == 0) {
		// A restricted file system never runs native code: bytecode only, silently.
		if (Cvar_VariableIntegerValue("fs_restrict"))
			interpret = 2;
		else if (VM_LoadDll(vm))
			return vm;
		else {
			Com_Printf("Failed to load dll, looking for yvm.\n");
			interpret = 2;
		}
	}

	vmHeader_t *header = VM_LoadYVM(vm, true);
	if (!header)
		return nullptr;
	vm->instructionCount = header->instructionCount;
	vm->codeLength = header->codeLength;
	vm->compiled = 0;
	// The program stack starts at the end of the data segment and grows down towards stackBottom.
	// A mask of 0xFFFFF puts the start at 1048576.
	vm->programStack = (int)(vm->dataMask + 1);
	vm->stackBottom = VM_StackBottom(vm);
	// Sizing leaves at least 32 KB above the data; refuse anything that would not.
	if (vm->programStack - vm->stackBottom < 0x8000) {
		Com_Printf("^1%s: no room for the program stack\n", vm->name);
		FS_FreeFile(header);
		memset(vm, 0, sizeof(*vm));
		return nullptr;
	}

	// A translator that declines is no failure, as the interpreter is then prepared from the same
	// header. With interpret at 1 the translator is not tried.
	if (interpret >= 2 && VM_Compile(vm, header))
		vm->compiled = 1;
	if (!vm->compiled && !VM_PrepareInterpreter2(vm, header)) {
		FS_FreeFile(header);
		// Clearing the name as well frees the slot, so a later VM_Create starts afresh instead of
		// returning a half-built module.
		memset(vm, 0, sizeof(*vm));
		return nullptr;
	}
	FS_FreeFile(header);
	VM_LoadSymbols(vm);
	Com_Printf("%s loaded in %d bytes on the hunk\n", vm->name, remaining - Hunk_MemoryRemaining());
	return vm;
}

vm_t *VM_Restart(vm_t *vm) {
	if (vm->dllHandle) {
		// Copied out first because VM_Free zeroes the slot that holds them.
		const vmSlot_t index = (vmSlot_t)vm->index;
		const vmSystemCall_t systemCalls = vm->systemCall;
		const vmDllSyscall_t dllSyscalls = vm->dllSyscall;
		VM_Free(vm);
		return VM_Create(index, systemCalls, dllSyscalls, 0);
	}
	// Bytecode restarts in place: the image is read again, while the prepared code and the symbols
	// stay, so the header can be released at once.
	vmHeader_t *header = VM_LoadYVM(vm, false);
	if (!header) {
		Com_Printf("^1VM_Restart() failed\n");
		return nullptr;
	}
	FS_FreeFile(header);
	vm->programStack = (int)(vm->dataMask + 1);
	// The image may now hold more data in the same area: the floor follows it.
	vm->stackBottom = VM_StackBottom(vm);
	vm->returnDepth = 0;
	Com_Printf("VM_Restart()\n");
	return vm;
}

void VM_Free(vm_t *vm) {
	if (!vm)
		return;
	if (vm->callLevel) {
		if (!forced_unload)
			Com_Error(ERR_FATAL, "VM_Free(%s) on running vm", vm->name);
		Com_Printf("forcefully unloading %s vm\n", vm->name);
	}
	// Must come before the memset, which would lose both this pointer and what it has to release.
	if (vm->destroy)
		vm->destroy(vm);
	if (vm->dllHandle)
		Sys_UnloadLibrary(vm->dllHandle);
	memset(vm, 0, sizeof(*vm));
}

void VM_Clear(void) {
	for (vm_t &vm : vmTable) {
		if (vm.name)
			VM_Free(&vm);
	}
}

void VM_Forced_Unload_Start(void) {
	forced_unload = true;
}

void VM_Forced_Unload_Done(void) {
	forced_unload = false;
}

void VM_CallsUnwound(void) {
	for (vm_t &vm : vmTable) {
		if (!vm.name)
			continue;
		vm.callLevel = 0;
		vm.returnDepth = 0;
		// A native module has no program stack, and its all-ones mask plus one would wrap to 0.
		if (vm.dataBase)
			vm.programStack = (int)(vm.dataMask + 1);
	}
}

// ---- Calls -----------------------------------------------------------------------------------------

intptr_t VM_CallV(vm_t *vm, int count, const int32_t *values) {
	if (!vm || !vm->name)
		Com_Error(ERR_FATAL, "VM_Call with NULL vm");
	// Zero-filled because a native vmMain is handed four values whatever the count. A count below
	// 1 is raised to 1, so values must hold at least the command.
	int32_t args[VM_MAX_CALL_ARGS] = {};
	if (count > VM_MAX_CALL_ARGS)
		count = VM_MAX_CALL_ARGS;
	if (count < 1)
		count = 1;
	for (int i = 0; i < count; i++)
		args[i] = values[i];

	// Stays raised if an error unwinds the call, until VM_CallsUnwound resets it; VM_Free would
	// otherwise take the module for running.
	vm->callLevel++;
	intptr_t result;
	if (vm->entryPoint)
		result = vm->entryPoint(args[0], args[1], args[2], args[3]);
	else if (vm->compiled)
		result = VM_CallCompiled(vm, count, args);
	else
		result = VM_CallInterpreted2(vm, count, args);
	vm->callLevel--;
	return result;
}

intptr_t VM_Call(vm_t *vm, int nargs, int callnum, ...) {
	int32_t args[4] = {callnum, 0, 0, 0};
	// args has room for the command and three more. The caller must pass at least nargs further
	// values, each read as an int.
	if (nargs > 3)
		nargs = 3;
	if (nargs < 0)
		nargs = 0;
	va_list ap;
	va_start(ap, callnum);
	for (int i = 0; i < nargs; i++)
		args[i + 1] = va_arg(ap, int);
	va_end(ap);
	return VM_CallV(vm, nargs + 1, args);
}

// ---- Pointer arguments -----------------------------------------------------------------------------

void VM_CheckBounds(const vm_t *vm, unsigned int address, unsigned int length) {
	const uint32_t mask = vm->dataMask;
	// The mask is a power of two minus one, so the OR exceeds it exactly when one operand does.
	// For bytecode, both then being small, the sum cannot wrap. With mask 0xFFFF and address
	// 0xFFF0, length 0x0F passes and 0x10 is refused.
	if ((address | length) > mask || address + length > mask)
		Com_Error(ERR_DROP, "program tried to bypass data segment bounds");
}

void VM_CheckBounds2(const vm_t *vm, unsigned int dest, unsigned int src, unsigned int length) {
	const uint32_t mask = vm->dataMask;
	if ((dest | src | length) > mask || dest + length > mask || src + length > mask)
		Com_Error(ERR_DROP, "program tried to bypass data segment bounds");
}

void VM_CheckArrayBounds(const vm_t *vm, unsigned int address, int count, unsigned int size) {
	// A count of 0x40000001 with size 4 gives 0x100000004 here and is refused for bytecode; in 32
	// bits it would have wrapped to 4 and passed.
	const uint64_t length = (uint64_t)(uint32_t)count * size;
	if (length > vm->dataMask)
		Com_Error(ERR_DROP, "program tried to bypass data segment bounds");
	VM_CheckBounds(vm, address, (unsigned int)length);
}

void *VM_ArgPtr(const vm_t *vm, intptr_t arg) {
	if (!arg)
		return nullptr;
	if (!vm->dataBase)
		return (void *)arg;
	// An offset past the segment wraps instead of failing: with mask 0xFFFF, 0x12345 becomes
	// 0x2345. Only the start is confined, so a caller that knows the length must test the range
	// itself.
	return vm->dataBase + ((uint32_t)arg & vm->dataMask);
}

const char *VM_ArgString(const vm_t *vm, intptr_t arg) {
	if (!arg)
		return nullptr;
	if (!vm->dataBase)
		return (const char *)arg;
	const uint32_t offset = (uint32_t)arg & vm->dataMask;
	const char *text = (const char *)vm->dataBase + offset;
	// The search covers the bytes from the offset to the segment's last one, so a terminator in
	// that last byte is still accepted.
	if (!memchr(text, 0, (size_t)vm->dataMask + 1 - offset))
		Com_Error(ERR_DROP, "program tried to bypass data segment bounds");
	return text;
}
