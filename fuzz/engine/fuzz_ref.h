// What the renderer fuzz targets share: the null renderer library loaded as the client
// loads a renderer, with the renderer tests' import table and fake window slots (no
// window, so the library paints nothing), a reader of the input's bytes, and the check
// that a list the back end executed was whole.
#pragma once

#include <dlfcn.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "fuzz_support.h"
#include "ref_host.h"
#include "renderer/null/tr_null_public.h"

namespace rfuzz {

inline bool stereoWindow;  // what the fake window reports

inline void FakeWindow(glconfig_t *config) {
	config->vidWidth = 1280;
	config->vidHeight = 720;
	config->colorBits = 24;
	config->stereoEnabled = stereoWindow;
}

inline void FakeShutdown(bool) {
}

inline void FakeGamma(glconfig_t *) {
}

struct reader_t {
	const uint8_t *data;
	size_t size, pos;
	uint8_t Byte() {
		return pos < size ? data[pos++] : 0;
	}
	uint32_t Word() {
		uint32_t bits = 0;
		for (int i = 0; i < 4; i++)
			bits |= (uint32_t)Byte() << (8 * i);
		return bits;
	}
	float Float() {
		const uint32_t bits = Word();
		float f;
		memcpy(&f, &bits, sizeof(f));
		return f;
	}
	int Int() {
		return (int)(Byte() | (Byte() << 8)) - 32768;
	}
};

// The error slot of targets whose inputs may raise drop errors: a drop error unwinds to
// inputFrame (set by the target around each call), a fatal one is a finding.
inline jmp_buf inputFrame;
[[noreturn]] inline void InputError(int level, const char *fmt, ...) {
	if (level == ERR_FATAL) {
		char msg[1024];
		va_list argptr;
		va_start(argptr, fmt);
		vsnprintf(msg, sizeof(msg), fmt, argptr);
		va_end(argptr);
		fprintf(stderr, "fatal error from the renderer: %s\n", msg);
		abort();
	}
	longjmp(inputFrame, 1);
}

// Brings the engine core up (hunk of hunkMegs) and binds the null library with the error
// slot given; *record is its record, *handle the library. Aborts when it cannot.
inline refexport_t *LoadNull(int hunkMegs, refimport_t *ri, void (*error)(int, const char *, ...),
                             NullRef_Record_t *record, void **handle) {
	lftest::InitCore(hunkMegs);
	LF_FuzzEngineInit();
	// Every registration lists the shader scripts: an empty game folder.
	LF_FuzzStartFileSystem("ref");
	static char sink[65536];
	Com_BeginRedirect(sink, sizeof(sink), [](const char *) {});
	rhost::FillImports(ri);
	ri->Error = error;
	ri->GLimp_Init = FakeWindow;
	ri->GLimp_Shutdown = FakeShutdown;
	ri->GLimp_InitGamma = FakeGamma;
	char message[512];
	GetRefAPI_t entry = rhost::LoadRenderer(LF_RUNTIME_DIR, "null", handle, message, sizeof(message));
	if (!entry) {
		fprintf(stderr, "%s\n", message);
		abort();
	}
	refexport_t *re = entry(REF_API_VERSION, ri);
	*record = (NullRef_Record_t)dlsym(*handle, "NullRef_Record");
	if (!re || !*record)
		abort();
	Cvar_Get("fs_game", "", 0);
	return re;
}

// The list the back end received last, when it received one since framesBefore, must be
// whole: known records, then the present record and the end mark.
inline void CheckWhole(const nullRecord_t *rec, int framesBefore) {
	if (rec->frames == framesBefore)
		return;
	if (!rec->wellFormed) {
		fprintf(stderr, "malformed list: %s\n", rec->problem);
		abort();
	}
	const int n = rec->numCommands;
	if (n < 2 || rec->commands[n - 1].id != 0 || rec->commands[n - 2].id != 5) {
		fprintf(stderr, "list of %i records does not end with present and end\n", n);
		abort();
	}
}

}  // namespace rfuzz
