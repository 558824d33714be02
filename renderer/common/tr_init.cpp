// tr_init.cpp: the renderer library's entry. GetRefAPI keeps the engine's import table and
// answers with the export table; the library prints and fails only through the imports.
// Until the renderer is built every export does nothing.

#include "renderer/common/tr_public.h"

static refimport_t ri;
static refexport_t re;

static void RE_Nothing(void) {
}

static void RE_Shutdown(int code) {
}

void Com_Printf(const char *fmt, ...) {
	char msg[MAX_PRINT_MSG];
	va_list argptr;
	va_start(argptr, fmt);
	Y_vsnprintf(msg, sizeof(msg), fmt, argptr);
	va_end(argptr);
	if (ri.Printf)
		ri.Printf(0, "%s", msg);
}

void Com_Error(int level, const char *fmt, ...) {
	char msg[MAX_PRINT_MSG];
	va_list argptr;
	va_start(argptr, fmt);
	Y_vsnprintf(msg, sizeof(msg), fmt, argptr);
	va_end(argptr);
	if (ri.Error)
		ri.Error(level, "%s", msg);
	__builtin_trap();  // no engine to unwind to
}

extern "C" LF_EXPORT refexport_t *GetRefAPI(int apiVersion, refimport_t *rimp) {
	if (!rimp)
		return nullptr;
	ri = *rimp;
	if (apiVersion != REF_API_VERSION) {
		ri.Printf(0, "Mismatched REF_API_VERSION: expected %i, got %i\n", REF_API_VERSION, apiVersion);
		return nullptr;
	}
	re = {};
	re.Shutdown = RE_Shutdown;
	re.SyncRender = RE_Nothing;
	return &re;
}
