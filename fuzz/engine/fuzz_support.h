// Brings up the least of the engine that a fuzz target needs (zones, cvars, commands), once,
// and gives each iteration a recovery point for the drop errors that bad input raises.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_engine.h"
#include "core/common.h"
#include "engine_fixture.h"
#include "temp_dir.h"
#include "filesystem/files.h"
#include "platform/sys.h"

// The test programs' core bring-up (tests/support), with errors timed a second apart so
// that inputs raising drop errors back to back never meet the burst rule.
inline void LF_FuzzEngineInit(void) {
	com_dedicatedProgram = true;
	lftest::InitCore();
}

// Each iteration sets its recovery point before calling code that may raise a drop error:
//     com_recoveryPointSet = true;
//     if (setjmp(abortframe)) return 0;   // a drop error unwound here

// Starts the file system over a fresh temporary folder that is both base and home path,
// with its base/default.cfg, and sends what it prints to nowhere. Returns the folder,
// removed when the target ends.
inline std::string LF_FuzzStartFileSystem(const char *tag) {
	LF_FuzzEngineInit();
	const std::string root = lftest::MakeTempFolder(std::string("lf_fuzz_") + tag + "_");
	if (root.empty())
		abort();
	Sys_Mkdir((root + "/base").c_str());
	FILE *f = fopen((root + "/base/default.cfg").c_str(), "wb");
	if (!f)
		abort();
	fputs("// defaults\n", f);
	fclose(f);
	Cvar_Get("fs_basePath", "", CVAR_INIT);
	Cvar_Get("fs_homePath", "", CVAR_INIT);
	Cvar_Set2("fs_basePath", root.c_str(), true);
	Cvar_Set2("fs_homePath", root.c_str(), true);
	static char sink[65536];  // static: an error ends the redirect, and the block must not leak
	Com_BeginRedirect(sink, sizeof(sink), [](const char *) {});
	FS_Restart(0);
	return root;
}

// What the engine prints goes nowhere, unless LF_FUZZ_VERBOSE is set (to see one input's
// story). Again after every drop error, which ends the redirect.
inline void LF_FuzzSilence(void) {
	static char sink[65536];
	if (!getenv("LF_FUZZ_VERBOSE"))
		Com_BeginRedirect(sink, sizeof(sink), [](const char *) {});
}

// Starts the engine for real as the client program starts it, once: the sample game folder
// of the runnable tree, a fresh home path (removed when the target ends), no sockets, the
// recording renderer. Returns the home path.
inline std::string LF_FuzzStartClient(const char *tag) {
	static std::string home = lftest::MakeTempFolder(std::string("lf_fuzz_") + tag + "_");
	if (home.empty())
		abort();
	setenv("XDG_DATA_HOME", home.c_str(), 1);
	lftest::StartClientProgramEngine(home);
	com_errorClock = lftest::SteppingErrorClock;
	LF_FuzzSilence();
	return home;
}

// Runs the calls one input holds against a client module's dispatcher (the client game's
// or the user interface's), for a module whose data segment is dataSize bytes. Each call is
// 2 bytes choosing its number (most often one of calls[], else any; excluded numbers are
// skipped) and 12 arguments of 5 bytes, each taken raw, as an offset inside the segment,
// near its end, or as a small integer. A drop error ends the run, as the client lets a
// real module go.
inline void LF_FuzzClientModuleCalls(const uint8_t *data, size_t size, const int *calls, size_t numCalls,
                                     uint32_t dataSize, bool (*excluded)(intptr_t),
                                     intptr_t (*dispatch)(intptr_t *)) {
	constexpr size_t kCallBytes = 2 + 12 * 5;
	for (size_t at = 0; at + kCallBytes <= size; at += kCallBytes) {
		const uint8_t *p = data + at;
		intptr_t args[16] = {};
		args[0] = p[0] < 240 ? calls[p[1] % numCalls] : (int8_t)p[1] * 7;
		if (excluded(args[0]))
			continue;
		for (int i = 0; i < 12; i++) {
			const uint8_t *a = p + 2 + 5 * i;
			int32_t v;
			memcpy(&v, a + 1, 4);
			switch (a[0] & 3) {
			case 0: args[i + 1] = v; break;
			case 1: args[i + 1] = v & (int32_t)(dataSize - 4); break;
			case 2: args[i + 1] = (int32_t)dataSize - 4 * (v & 0x3FFF); break;
			default: args[i + 1] = (v & 0xFF) - 16; break;
			}
		}
		com_recoveryPointSet = true;
		if (setjmp(abortframe)) {
			com_recoveryPointSet = false;
			LF_FuzzSilence();
			return;
		}
		dispatch(args);
		com_recoveryPointSet = false;
	}
}
