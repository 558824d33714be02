// yvmrun.cpp: a host for one game module outside the game, for tests and benchmarks.
//   yvmrun [--mode N] [--set NAME VALUE]... IMAGE [ARG...]
// Lays IMAGE out as the server game of a throw-away game folder ("vm/ygame.yvm", with a
// ".jts" and a ".map" of the same stem beside it; or "ygamex86_64.so" with --mode 0),
// loads it into the server-game slot, calls vmMain with up to 13 integers and prints the
// result on the last line. It serves the server game's system calls 0 to 2 (print, error,
// milliseconds) and 100 to 113 (memory, math, number formatting); any other number is a
// drop error. Exit status: 0 after the call, 2 when the module was refused, 3 after a drop
// error during the call, 1 after a fatal error or a bad command line.

#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/common.h"
#include "filesystem/files.h"
#include "platform/sys.h"
#include "shared/y_math.h"
#include "vm/vm.h"

static std::string yr_root;  // the throw-away folder, removed at exit

static void YR_Cleanup(void) {
	if (!yr_root.empty()) {
		std::error_code ec;
		std::filesystem::remove_all(yr_root, ec);
		yr_root.clear();
	}
}

[[noreturn]] static void YR_Exit(int code) {
	fflush(stdout);
	YR_Cleanup();
	exit(code);
}

// The core's fatal end: print and leave (the engine's full shutdown is not running here).
void Sys_Error(const char *error, ...) {
	char text[4096];
	va_list ap;
	va_start(ap, error);
	Y_vsnprintf(text, sizeof(text), error, ap);
	va_end(ap);
	Sys_Print(text);
	Sys_Print("\n");
	YR_Exit(1);
}
void Sys_Quit(void) {
	YR_Exit(0);
}
void Sys_Init(void) {
}
void Sys_SetAffinityMask(int) {
}

// ---- System calls ------------------------------------------------------------------------------

static float YR_Float(intptr_t arg) {
	const int32_t bits = (int32_t)arg;
	float f;
	memcpy(&f, &bits, 4);
	return f;
}

static intptr_t YR_FloatResult(double value) {
	const float f = (float)value;
	int32_t bits;
	memcpy(&bits, &f, 4);
	return bits;
}

// A range the engine reads or writes as a whole: tested, then turned into a pointer. A
// null pointer with a length would crash the engine, so it is refused as well.
static byte *YR_Range(const vm_t *vm, intptr_t arg, int length) {
	VM_CheckBounds(vm, (unsigned)arg, (unsigned)length);
	byte *p = (byte *)VM_ArgPtr(vm, arg);
	if (!p && length > 0)
		Com_Error(ERR_DROP, "program tried to bypass data segment bounds");
	return p;
}

static intptr_t YR_SystemCalls(intptr_t *args) {
	const vm_t *vm = &vmTable[VM_GAME];
	switch (args[0]) {
	case 0: {
		const char *text = VM_ArgString(vm, args[1]);
		if (text)
			Com_Printf("%s", text);
		return 0;
	}
	case 1: {
		const char *text = VM_ArgString(vm, args[1]);
		Com_Error(ERR_DROP, "%s", text ? text : "");
	}
	case 2:
		return Sys_Milliseconds();

	case 100: {
		const int count = (int)args[3];
		byte *dest = YR_Range(vm, args[1], count);
		if (count > 0)
			memset(dest, (int)args[2], (size_t)count);
		return args[1];
	}
	case 101: {
		const int count = (int)args[3];
		VM_CheckBounds2(vm, (unsigned)args[1], (unsigned)args[2], (unsigned)count);
		byte *dest = (byte *)VM_ArgPtr(vm, args[1]);
		const byte *src = (const byte *)VM_ArgPtr(vm, args[2]);
		if (count > 0) {
			if (!dest || !src)
				Com_Error(ERR_DROP, "program tried to bypass data segment bounds");
			memmove(dest, src, (size_t)count);
		}
		return args[1];
	}
	case 102: {
		const int count = (int)args[3];
		char *dest = (char *)YR_Range(vm, args[1], count);
		if (count <= 0)
			return args[1];
		const char *src = (const char *)VM_ArgPtr(vm, args[2]);
		if (!src)
			Com_Error(ERR_DROP, "program tried to bypass data segment bounds");
		// The source is read only as far as its terminator or count, and never past the
		// data segment.
		size_t limit = (size_t)count;
		if (vm->dataBase) {
			const size_t avail = (size_t)vm->dataMask + 1 - ((uint32_t)args[2] & vm->dataMask);
			if (avail < limit && !memchr(src, 0, avail))
				Com_Error(ERR_DROP, "program tried to bypass data segment bounds");
		}
		const size_t n = strnlen(src, limit);
		memmove(dest, src, n);
		memset(dest + n, 0, (size_t)count - n);
		return args[1];
	}
	case 103:
		return YR_FloatResult(sin((double)YR_Float(args[1])));
	case 104:
		return YR_FloatResult(cos((double)YR_Float(args[1])));
	case 105:
		return YR_FloatResult(atan2((double)YR_Float(args[1]), (double)YR_Float(args[2])));
	case 106:
		return YR_FloatResult(sqrt((double)YR_Float(args[1])));
	case 107: {
		// Copies in and out: module memory need not be aligned for floats.
		float in1[3][3], in2[3][3], out[3][3];
		memcpy(in1, YR_Range(vm, args[1], sizeof(in1)), sizeof(in1));
		memcpy(in2, YR_Range(vm, args[2], sizeof(in2)), sizeof(in2));
		byte *dest = YR_Range(vm, args[3], sizeof(out));
		MatrixMultiply(in1, in2, out);
		memcpy(dest, out, sizeof(out));
		return 0;
	}
	case 108: {
		vec3_t angles, forward, right, up;
		memcpy(angles, YR_Range(vm, args[1], sizeof(angles)), sizeof(angles));
		AngleVectors(angles, forward, right, up);
		const vec3_t *outs[3] = {&forward, &right, &up};
		for (int i = 0; i < 3; i++) {
			if (args[2 + i])
				memcpy(YR_Range(vm, args[2 + i], sizeof(vec3_t)), outs[i], sizeof(vec3_t));
		}
		return 0;
	}
	case 109: {
		vec3_t src, dst;
		memcpy(src, YR_Range(vm, args[2], sizeof(src)), sizeof(src));
		byte *dest = YR_Range(vm, args[1], sizeof(dst));
		PerpendicularVector(dst, src);
		memcpy(dest, dst, sizeof(dst));
		return 0;
	}
	case 110:
		return YR_FloatResult(floor((double)YR_Float(args[1])));
	case 111:
		return YR_FloatResult(ceil((double)YR_Float(args[1])));
	case 112: {
		char text[12];
		const int n = Com_sprintf(text, sizeof(text), "%i", (int)args[2]);
		memcpy(YR_Range(vm, args[1], n + 1), text, (size_t)n + 1);
		return n;
	}
	case 113: {
		char text[48];
		const int n = Com_sprintf(text, sizeof(text), "%f", (double)YR_Float(args[2]));
		memcpy(YR_Range(vm, args[1], n + 1), text, (size_t)n + 1);
		return n;
	}
	default:
		Com_Error(ERR_DROP, "Bad game system trap: %ld", (long)args[0]);
	}
}

// A native module's calls: the number and 13 arguments, packed as a bytecode module's.
static intptr_t YR_DllSyscall(intptr_t arg, ...) {
	intptr_t args[16] = {arg};
	va_list ap;
	va_start(ap, arg);
	for (int i = 1; i <= 13; i++)
		args[i] = va_arg(ap, intptr_t);
	va_end(ap);
	return YR_SystemCalls(args);
}

// ---- Start-up -------------------------------------------------------------------------------------

static void YR_Usage(void) {
	fprintf(stderr, "usage: yvmrun [--mode N] [--set NAME VALUE]... IMAGE [ARG...]\n");
	YR_Exit(1);
}

static bool YR_Copy(const std::string &from, const std::string &to) {
	std::error_code ec;
	std::filesystem::create_directories(std::filesystem::path(to).parent_path(), ec);
	return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
}

static void YR_InitCore(void) {
	com_dedicatedProgram = true;
	Sys_Milliseconds();
	Z_InitSmallZoneMemory();
	Cvar_Init();
	Cbuf_Init();
	constexpr int zoneBytes = 16 * 1024 * 1024;
	Z_InitMemory((byte *)calloc(zoneBytes, 1), zoneBytes);
	Cmd_Init();
	com_developer = Cvar_Get("developer", "0", CVAR_TEMP);
	com_verbose = Cvar_Get("verbose", "0", CVAR_TEMP);
	com_buildScript = Cvar_Get("com_buildScript", "0", 0);
	com_journal = Cvar_Get("journal", "0", CVAR_INIT);
	Cvar_Get("com_errorMessage", "", CVAR_ROM | CVAR_NORESTART);
	Cvar_Get("vm_rtChecks", "15", CVAR_INIT | CVAR_PROTECTED, "0", "15", CV_INTEGER);
}

int main(int argc, char **argv) {
	static int mode = 1;
	std::vector<std::pair<std::string, std::string>> sets;
	int i = 1;
	for (; i < argc; i++) {
		const std::string a = argv[i];
		if (a == "--mode" && i + 1 < argc) {
			mode = atoi(argv[++i]);
		} else if (a == "--set" && i + 2 < argc) {
			sets.emplace_back(argv[i + 1], argv[i + 2]);
			i += 2;
		} else if (a.rfind("--", 0) == 0) {
			YR_Usage();
		} else {
			break;
		}
	}
	if (i >= argc)
		YR_Usage();
	const std::string image = argv[i++];
	std::vector<int32_t> values;
	for (; i < argc; i++) {
		char *end = nullptr;
		const long long v = strtoll(argv[i], &end, 0);
		if (!*argv[i] || *end || values.size() >= VM_MAX_CALL_ARGS)
			YR_Usage();
		values.push_back((int32_t)v);
	}
	while (values.size() < 4)
		values.push_back(0);

	char templ[] = "/tmp/yvmrun_XXXXXX";
	if (!mkdtemp(templ)) {
		perror("yvmrun: mkdtemp");
		return 1;
	}
	yr_root = templ;
	const std::string game = yr_root + "/base";
	{
		std::error_code ec;
		std::filesystem::create_directories(game + "/vm", ec);
		FILE *f = fopen((game + "/default.cfg").c_str(), "wb");
		if (f) {
			fputs("// module runner\n", f);
			fclose(f);
		}
	}
	if (mode == 0) {
		if (!YR_Copy(image, game + "/ygamex86_64.so")) {
			fprintf(stderr, "yvmrun: cannot read %s\n", image.c_str());
			YR_Exit(2);
		}
	} else {
		if (!YR_Copy(image, game + "/vm/ygame.yvm")) {
			fprintf(stderr, "yvmrun: cannot read %s\n", image.c_str());
			YR_Exit(2);
		}
		const std::string stem = std::filesystem::path(image).replace_extension().string();
		// Either may be missing: then nothing is copied.
		YR_Copy(stem + ".jts", game + "/vm/ygame.jts");
		YR_Copy(stem + ".map", game + "/vm/ygame.map");
	}

	YR_InitCore();
	Sys_InstallFaultHandlers();  // a fault in translated code is a drop error (status 3)
	for (const auto &[name, value] : sets) {
		Cvar_Get(name.c_str(), value.c_str(), 0);
		Cvar_Set2(name.c_str(), value.c_str(), true);
	}
	constexpr int hunkBytes = 192 * 1024 * 1024;
	Hunk_InitMemory((byte *)calloc(hunkBytes, 1), hunkBytes);
	Hunk_Clear();

	Cvar_Get("fs_basePath", "", CVAR_INIT);
	Cvar_Get("fs_homePath", "", CVAR_INIT);
	Cvar_Set2("fs_basePath", yr_root.c_str(), true);
	Cvar_Set2("fs_homePath", yr_root.c_str(), true);

	vm_t *vm = nullptr;
	com_recoveryPointSet = true;
	if (setjmp(abortframe))
		YR_Exit(2);  // a drop error while the module loads: refused
	FS_InitFilesystem();
	VM_Init();
	vm = VM_Create(VM_GAME, YR_SystemCalls, YR_DllSyscall, mode);
	if (!vm)
		YR_Exit(2);

	if (setjmp(abortframe))
		YR_Exit(3);
	const intptr_t result = VM_CallV(vm, (int)values.size(), values.data());
	com_recoveryPointSet = false;
	fflush(stdout);
	printf("%lld\n", vm->dllHandle ? (long long)result : (long long)(int32_t)result);
	YR_Exit(0);
}
