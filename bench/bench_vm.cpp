// bench_vm.cpp: the bytecode executors against native code. Each kernel of
// vm/kernels.asm (assembled at build time) runs in the interpreter, in translated code
// and as its C twin (vm/kernels_native.cpp, -O2) in the same benchmark; the reported time
// is the interpreter's, the counter "x_native" its ratio to the native kernel's time,
// "jit_x_native" the optimised translation's ratio and "plain_jit_x_native" the plain
// translation's (without the optimised forms), so that one run shows what they gain.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_core.h"
#include "core/common.h"
#include "filesystem/files.h"
#include "platform/sys.h"
#include "vm/kernels_native.h"
#include "vm/vm.h"
#include "vm/vm_local.h"

namespace {

vm_t *g_vm;
vm_t *g_jit;    // the same kernels translated, in the next slot
vm_t *g_plain;  // and translated without the optimised forms, in the third

intptr_t BenchSystemCalls(intptr_t *args) {
	return 0;
}

void StartEngine() {
	BenchStartCore(16 * 1024 * 1024, 64 * 1024 * 1024);
	Cvar_Get("vm_rtChecks", "15", CVAR_INIT | CVAR_PROTECTED);

	char templ[] = "/tmp/lf_bench_vm_XXXXXX";
	if (!mkdtemp(templ))
		abort();
	const std::string root = templ;
	std::filesystem::create_directories(root + "/base/vm");
	std::filesystem::copy_file(LF_BENCH_KERNELS, root + "/base/vm/ygame.yvm");
	std::filesystem::copy_file(LF_BENCH_KERNELS, root + "/base/vm/cgame.yvm");
	std::filesystem::copy_file(LF_BENCH_KERNELS, root + "/base/vm/ui.yvm");
	FILE *f = fopen((root + "/base/default.cfg").c_str(), "wb");
	fputs("// bench\n", f);
	fclose(f);
	Cvar_Get("fs_basePath", "", CVAR_INIT);
	Cvar_Get("fs_homePath", "", CVAR_INIT);
	Cvar_Set2("fs_basePath", root.c_str(), true);
	Cvar_Set2("fs_homePath", root.c_str(), true);
	com_recoveryPointSet = true;
	if (setjmp(abortframe)) {
		fprintf(stderr, "bench_vm: %s\n", Cvar_VariableString("com_errorMessage"));
		exit(1);
	}
	FS_InitFilesystem();
	VM_Init();
	g_vm = VM_Create(VM_GAME, BenchSystemCalls, nullptr, 1);
	if (!g_vm) {
		fprintf(stderr, "bench_vm: the kernels were refused\n");
		exit(1);
	}
	VM_Call(g_vm, 1, 0, 0);
	g_jit = VM_Create(VM_CGAME, BenchSystemCalls, nullptr, 2);
	if (!g_jit || !g_jit->compiled) {
		fprintf(stderr, "bench_vm: the kernels were not translated\n");
		exit(1);
	}
	VM_Call(g_jit, 1, 0, 0);
	vm_optimiseTranslation = false;
	g_plain = VM_Create(VM_UI, BenchSystemCalls, nullptr, 2);
	vm_optimiseTranslation = true;
	if (!g_plain || !g_plain->compiled) {
		fprintf(stderr, "bench_vm: the kernels were not translated\n");
		exit(1);
	}
	VM_Call(g_plain, 1, 0, 0);
	Native_Init(0);
	std::filesystem::remove_all(root);
}

void Kernel(benchmark::State &state, int kernel, int32_t (*native)(int32_t), int32_t n) {
	if (!g_vm)
		StartEngine();
	const int32_t expected = native(n);
	if ((int32_t)VM_Call(g_vm, 1, kernel, n) != expected) {
		state.SkipWithError("the interpreter's result differs from the native kernel's");
		return;
	}
	if ((int32_t)VM_Call(g_jit, 1, kernel, n) != expected || (int32_t)VM_Call(g_plain, 1, kernel, n) != expected) {
		state.SkipWithError("the translated code's result differs from the native kernel's");
		return;
	}
	using clock = std::chrono::steady_clock;
	double interpreted = 0, translated = 0, plain = 0, nativeTime = 0;
	for (auto _ : state) {
		const auto t0 = clock::now();
		benchmark::DoNotOptimize(VM_Call(g_vm, 1, kernel, n));
		const auto t1 = clock::now();
		benchmark::DoNotOptimize(native(n));
		const auto t2 = clock::now();
		benchmark::DoNotOptimize(VM_Call(g_jit, 1, kernel, n));
		const auto t3 = clock::now();
		benchmark::DoNotOptimize(VM_Call(g_plain, 1, kernel, n));
		const auto t4 = clock::now();
		plain += std::chrono::duration<double>(t4 - t3).count();
		const double i = std::chrono::duration<double>(t1 - t0).count();
		interpreted += i;
		nativeTime += std::chrono::duration<double>(t2 - t1).count();
		translated += std::chrono::duration<double>(t3 - t2).count();
		state.SetIterationTime(i);
	}
	state.counters["x_native"] = nativeTime > 0 ? interpreted / nativeTime : 0;
	state.counters["jit_x_native"] = nativeTime > 0 ? translated / nativeTime : 0;
	state.counters["plain_jit_x_native"] = nativeTime > 0 ? plain / nativeTime : 0;
}

}  // namespace

BENCHMARK_CAPTURE(Kernel, loop, 1, Native_Loop, 100000)->UseManualTime();
BENCHMARK_CAPTURE(Kernel, recursion, 2, Native_Fib, 20)->UseManualTime();
BENCHMARK_CAPTURE(Kernel, calls, 3, Native_Calls, 100000)->UseManualTime();
BENCHMARK_CAPTURE(Kernel, block_copy, 4, Native_Copy, 1000)->UseManualTime();
BENCHMARK_CAPTURE(Kernel, float, 5, Native_Float, 100000)->UseManualTime();
BENCHMARK_CAPTURE(Kernel, checksum, 6, Native_Sum, 20)->UseManualTime();
BENCHMARK_CAPTURE(Kernel, sieve, 7, Native_Sieve, 4)->UseManualTime();
BENCHMARK_CAPTURE(Kernel, matrix, 8, Native_Matrix, 20)->UseManualTime();

BENCHMARK_MAIN();
