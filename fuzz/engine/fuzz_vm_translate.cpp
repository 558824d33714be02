// Fuzzes the translator against the interpreter. An input that starts with an image magic
// is an image as it stands; any other input is a list of 3-byte edits (offset low, offset
// high, value) applied to a valid built-in image, so that mutations stay mostly valid and
// reach deep into the code; the input's last four bytes (when there are at least four)
// also pick vmMain's command and arguments. Each image that loads runs in the interpreter,
// with a budget of executed instructions, and then translated (with vm_rtChecks 7: data
// addresses are masked, as the interpreter masks them). Property: both refuse the image or
// both load it, and then give identical results, system-call traces and data segments, or
// both end in a drop error. An image that uses up the budget is skipped, so that an
// endless loop is not a finding.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "vm/vm_local.h"

// tools/yvmasm.py output for a module with a bounded loop over a switch through four
// listed targets (a block copy, float arithmetic with a comparison, a system call, integer
// arithmetic and a store), a recursive procedure with two arguments, data and zero-filled
// data.
static const unsigned char kSeed[] = {
	0x45, 0x14, 0x72, 0x12, 0x7a, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00,
	0x6b, 0x01, 0x00, 0x00, 0x8f, 0x01, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
	0x03, 0x30, 0x00, 0x00, 0x00, 0x09, 0x28, 0x00, 0x00, 0x00, 0x08, 0x00,
	0x00, 0x00, 0x00, 0x20, 0x09, 0x28, 0x00, 0x00, 0x00, 0x1d, 0x09, 0x38,
	0x00, 0x00, 0x00, 0x1d, 0x08, 0x07, 0x00, 0x00, 0x00, 0x2e, 0x10, 0x56,
	0x00, 0x00, 0x00, 0x09, 0x28, 0x00, 0x00, 0x00, 0x1d, 0x21, 0x08, 0x09,
	0x3c, 0x00, 0x00, 0x00, 0x1d, 0x21, 0x0c, 0x08, 0x5e, 0x00, 0x00, 0x00,
	0x05, 0x07, 0x09, 0x24, 0x00, 0x00, 0x00, 0x09, 0x24, 0x00, 0x00, 0x00,
	0x1d, 0x08, 0x03, 0x00, 0x00, 0x00, 0x2c, 0x09, 0x28, 0x00, 0x00, 0x00,
	0x1d, 0x26, 0x20, 0x08, 0x10, 0x00, 0x00, 0x00, 0x09, 0x28, 0x00, 0x00,
	0x00, 0x1d, 0x08, 0x03, 0x00, 0x00, 0x00, 0x2e, 0x08, 0x02, 0x00, 0x00,
	0x00, 0x32, 0x26, 0x1d, 0x0a, 0x08, 0x20, 0x00, 0x00, 0x00, 0x08, 0x00,
	0x00, 0x00, 0x00, 0x22, 0x0d, 0x00, 0x00, 0x00, 0x08, 0x4e, 0x00, 0x00,
	0x00, 0x0a, 0x09, 0x24, 0x00, 0x00, 0x00, 0x1d, 0x3a, 0x08, 0x00, 0x00,
	0xc0, 0x3f, 0x39, 0x08, 0x00, 0x00, 0x40, 0x40, 0x17, 0x4e, 0x00, 0x00,
	0x00, 0x08, 0x04, 0x00, 0x00, 0x00, 0x08, 0x63, 0x00, 0x00, 0x00, 0x1f,
	0x08, 0x4e, 0x00, 0x00, 0x00, 0x0a, 0x09, 0x24, 0x00, 0x00, 0x00, 0x1d,
	0x21, 0x08, 0x08, 0x95, 0xff, 0xff, 0xff, 0x05, 0x3b, 0x07, 0x08, 0x4e,
	0x00, 0x00, 0x00, 0x0a, 0x08, 0x00, 0x00, 0x00, 0x00, 0x1d, 0x08, 0x05,
	0x00, 0x00, 0x00, 0x29, 0x08, 0x08, 0x00, 0x00, 0x00, 0x1b, 0x23, 0x33,
	0x08, 0x20, 0x00, 0x00, 0x00, 0x09, 0x24, 0x00, 0x00, 0x00, 0x1d, 0x20,
	0x07, 0x09, 0x28, 0x00, 0x00, 0x00, 0x09, 0x28, 0x00, 0x00, 0x00, 0x1d,
	0x08, 0x01, 0x00, 0x00, 0x00, 0x26, 0x20, 0x08, 0x04, 0x00, 0x00, 0x00,
	0x0a, 0x09, 0x24, 0x00, 0x00, 0x00, 0x1d, 0x08, 0x20, 0x00, 0x00, 0x00,
	0x1d, 0x30, 0x04, 0x30, 0x00, 0x00, 0x00, 0x06, 0x04, 0x30, 0x00, 0x00,
	0x00, 0x03, 0x10, 0x00, 0x00, 0x00, 0x09, 0x18, 0x00, 0x00, 0x00, 0x1d,
	0x09, 0x1c, 0x00, 0x00, 0x00, 0x1d, 0x30, 0x08, 0x00, 0x00, 0x00, 0x00,
	0x0e, 0x74, 0x00, 0x00, 0x00, 0x09, 0x18, 0x00, 0x00, 0x00, 0x1d, 0x08,
	0x01, 0x00, 0x00, 0x00, 0x27, 0x21, 0x08, 0x09, 0x1c, 0x00, 0x00, 0x00,
	0x1d, 0x21, 0x0c, 0x08, 0x5e, 0x00, 0x00, 0x00, 0x05, 0x09, 0x18, 0x00,
	0x00, 0x00, 0x1d, 0x26, 0x04, 0x10, 0x00, 0x00, 0x00, 0x09, 0x1c, 0x00,
	0x00, 0x00, 0x1d, 0x25, 0x04, 0x10, 0x00, 0x00, 0x00, 0x06, 0x04, 0x10,
	0x00, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12, 0x07, 0x00, 0x00, 0x00, 0x80,
	0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x27, 0x00, 0x00, 0x00, 0x2c,
	0x00, 0x00, 0x00, 0x38, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x27,
	0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x38, 0x00, 0x00, 0x00, 0x41,
	0x00, 0x00, 0x00,
};

static std::string g_image;
static std::vector<intptr_t> g_trace;

static intptr_t FuzzFloatResult(float f) {
	int32_t bits;
	memcpy(&bits, &f, sizeof(bits));
	return bits;
}

static float FuzzFloatArg(intptr_t arg) {
	const int32_t bits = (int32_t)arg;
	float f;
	memcpy(&f, &bits, sizeof(f));
	return f;
}

// The calls an optimised translation answers itself must get the same answers here. The
// string copy is inlined only in its usual pattern, sine and cosine only for moderate
// arguments: they are left out of both traces.
static bool FuzzInlinedCall(intptr_t n) {
	return (n >= 102 && n <= 104) || n == 106 || ((n == 110 || n == 111) && (CPU_Flags & CPU_SSE41));
}

static std::vector<intptr_t> FuzzWithoutInlined(const std::vector<intptr_t> &trace) {
	std::vector<intptr_t> out;
	for (size_t i = 0; i + 16 <= trace.size(); i += 16)
		if (!FuzzInlinedCall(trace[i]))
			out.insert(out.end(), trace.begin() + (long)i, trace.begin() + (long)i + 16);
	return out;
}

// The game module's string copy: the destination range checked, the source ending inside
// the segment, null pointers refused.
static intptr_t FuzzStringCopy(intptr_t *args) {
	vm_t *vm = &vmTable[VM_GAME];
	const uint32_t dest = (uint32_t)args[1], count = (uint32_t)args[3];
	VM_CheckBounds(vm, dest, count);
	if (!dest || !(uint32_t)args[2])
		Com_Error(ERR_DROP, "strncpy: null pointer");
	const char *src = VM_ArgString(vm, args[2]);
	const size_t n = strnlen(src, count);
	memmove(vm->dataBase + dest, src, n);
	memset(vm->dataBase + dest + n, 0, count - n);
	return args[1];
}

static intptr_t FuzzSystemCalls(intptr_t *args) {
	for (int i = 0; i < 16; i++)
		g_trace.push_back(args[i]);
	switch (args[0]) {
	case 102: return FuzzStringCopy(args);
	case 103: return FuzzFloatResult((float)sin((double)FuzzFloatArg(args[1])));
	case 104: return FuzzFloatResult((float)cos((double)FuzzFloatArg(args[1])));
	case 106: return FuzzFloatResult((float)sqrt((double)FuzzFloatArg(args[1])));
	case 110: return FuzzFloatResult((float)floor((double)FuzzFloatArg(args[1])));
	case 111: return FuzzFloatResult((float)ceil((double)FuzzFloatArg(args[1])));
	default: break;
	}
	uint32_t h = 2166136261u;
	for (int i = 0; i < 16; i++)
		h = (h ^ (uint32_t)args[i]) * 16777619u;
	return (intptr_t)(int32_t)h;
}

struct Run {
	bool loaded = false;
	bool dropped = false;
	bool exhausted = false;
	int32_t result = 0;
	uint32_t dataHash = 0;
	std::vector<intptr_t> trace;
};

static void FuzzQuiet(void) {
	static char sink[16384];  // a drop error ends the quiet redirect: start it again
	Com_BeginRedirect(sink, sizeof(sink), [](const char *) {});
}

static void FuzzUnload(void) {
	VM_Forced_Unload_Start();
	Hunk_Clear();
	VM_Forced_Unload_Done();
}

static Run FuzzRun(int mode, const int32_t *values) {
	static Run run;  // static: the run outlives the longjmp of a drop error
	run = Run();
	g_trace.clear();
	com_recoveryPointSet = true;
	if (setjmp(abortframe)) {
		com_recoveryPointSet = false;
		FuzzQuiet();
		run.dropped = true;
		run.exhausted = vm_instructionBudget == 0;
		run.trace = g_trace;
		FuzzUnload();
		return run;
	}
	Hunk_Clear();
	vm_instructionBudget = 200000;
	vm_t *vm = VM_Create(VM_GAME, FuzzSystemCalls, nullptr, mode);
	if (vm) {
		run.loaded = true;
		if (mode == 2 && !vm->compiled)
			abort();  // an image that validates must translate
		run.result = (int32_t)VM_CallV(vm, 4, values);
		uint32_t h = 2166136261u;
		for (uint32_t i = 0; i <= vm->dataMask; i++)
			h = (h ^ vm->dataBase[i]) * 16777619u;
		run.dataHash = h;
	}
	com_recoveryPointSet = false;
	run.trace = g_trace;
	vm_instructionBudget = -1;
	FuzzUnload();
	return run;
}

// A finding: both runs on standard error, then the crash libFuzzer records.
[[noreturn]] static void FuzzMismatch(const char *what, const Run &a, const Run &b) {
	fprintf(stderr, "%s\n", what);
	for (const Run *r : {&a, &b})
		fprintf(stderr, "  loaded %d dropped %d result %d data %08x system calls %zu\n", r->loaded, r->dropped,
		        r->result, r->dataHash, r->trace.size() / 16);
	abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		const std::string root = LF_FuzzStartFileSystem("vm_translate");
		Sys_Mkdir((root + "/base/vm").c_str());
		g_image = root + "/base/vm/ygame.yvm";
		VM_Init();
		Cvar_Get("vm_rtChecks", "7", CVAR_INIT | CVAR_PROTECTED);
		Cvar_Set2("vm_rtChecks", "7", true);
		Sys_InstallFaultHandlers();
		ready = true;
	}

	std::string image;
	int32_t values[4] = {5, 7, 3, 0};
	if (size >= 4 && (!memcmp(data, "\x44\x14\x72\x12", 4) || !memcmp(data, "\x45\x14\x72\x12", 4))) {
		image.assign((const char *)data, size);
	} else {
		image.assign((const char *)kSeed, sizeof(kSeed));
		for (size_t i = 0; i + 3 <= size; i += 3) {
			const size_t at = (size_t)(data[i] | (data[i + 1] << 8)) % (sizeof(kSeed) + 8);
			if (at >= image.size())
				image.resize(at + 1);
			image[at] = (char)data[i + 2];
		}
		if (size >= 4) {
			values[0] = data[size - 4] & 15;
			values[1] = (int8_t)data[size - 3];
			values[2] = (int8_t)data[size - 2];
			values[3] = (int8_t)data[size - 1];
		}
	}
	FILE *f = fopen(g_image.c_str(), "wb");
	if (!f)
		abort();
	fwrite(image.data(), 1, image.size(), f);
	fclose(f);

	const Run interp = FuzzRun(1, values);
	if (interp.exhausted)
		return 0;
	for (bool optimised : {false, true}) {
		vm_optimiseTranslation = optimised;
		Run trans = FuzzRun(2, values);
		vm_optimiseTranslation = true;
		// An optimised translation makes the inlined calls without the dispatcher.
		Run expected = interp;
		if (optimised) {
			expected.trace = FuzzWithoutInlined(interp.trace);
			trans.trace = FuzzWithoutInlined(trans.trace);
		}
		if (expected.loaded != trans.loaded && !expected.dropped && !trans.dropped)
			FuzzMismatch("one executor refused what the other accepted", expected, trans);
		if (expected.dropped != trans.dropped)
			FuzzMismatch("a drop error in one executor only", expected, trans);
		if (!expected.dropped && (expected.result != trans.result || expected.dataHash != trans.dataHash ||
		                          expected.trace != trans.trace))
			FuzzMismatch("different results", expected, trans);
	}
	return 0;
}
