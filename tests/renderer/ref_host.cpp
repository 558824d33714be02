#include "ref_host.h"

#include <dlfcn.h>

#include <cstdio>

#include "collision/cm_public.h"
#include "core/common.h"
#include "core/common_misc.h"
#include "filesystem/files.h"
#include "platform/sys.h"

namespace rhost {

// A test sets minimized for the renderer to read; the renderer's scaling calls fill in the rest.
hostState_t host;

namespace {

void RefPrintf(int level, const char *fmt, ...) LF_PRINTF(2, 3);
// The message is formatted once and then passed on through "%s", so a percent sign in the finished
// text is not taken for a format again. Levels 2 to 4 keep their number, 5 goes to the developer
// print, and 6 and 7 get a colour prefix.
void RefPrintf(int level, const char *fmt, ...) {
	char msg[MAX_PRINT_MSG];
	va_list argptr;
	va_start(argptr, fmt);
	Y_vsnprintf(msg, sizeof(msg), fmt, argptr);
	va_end(argptr);
	switch (level) {
	case 2:
	case 3:
	case 4:
		Com_LPrintf(level, "%s", msg);
		break;
	case 5:
		Com_DPrintf("%s", msg);
		break;
	case 6:
		Com_Printf("^3WARNING: ^D%s", msg);
		break;
	case 7:
		Com_Printf("^1%s", msg);
		break;
	default:
		Com_Printf("%s", msg);
		break;
	}
}

// Despite its name it applies no time scale.
int ScaledMilliseconds(void) {
	return Sys_Milliseconds();
}

// The tag is what lets RefFreeAll release all of the renderer's blocks at once without touching
// the engine's.
void *RefMalloc(int bytes) {
	return Z_TagMalloc(bytes, TAG_RENDERER);
}

void RefFreeAll(void) {
	Z_FreeTags(TAG_RENDERER);
}

void NoDebugSurface(void (*)(int, int, float *)) {
}

void NoCinematicUpload(int) {
}

int NoCinematic(const char *, int, int, int, int, int) {
	return -1;
}

int StoppedCinematic(int) {
	return 2;  // a stopped cinematic
}

void NoVideoFrame(const byte *, int) {
}

size_t NoJPGBuffer(byte *, size_t, int, int, int, byte *, int) {
	return 0;
}

bool NoJPGFile(const char *, int, int, int, byte *, int) {
	return false;
}

void NoJPGLoad(const char *, unsigned char **, int *, int *) {
}

bool IsMinimized(void) {
	return host.minimized;
}

// Keeps only the latest values; the call count shows whether they were set at all.
void SetScaling(float factor, int width, int height) {
	host.scalingFactor = factor;
	host.scalingWidth = width;
	host.scalingHeight = height;
	host.scalingCalls++;
}

}  // namespace

// Does not clear the table first: entries not assigned here, Error among them, keep what the
// caller put there.
void FillImports(refimport_t *ri) {
	ri->Printf = RefPrintf;
	ri->Milliseconds = ScaledMilliseconds;
	ri->Microseconds = Sys_Microseconds;
	ri->Hunk_Alloc = Hunk_Alloc;
	ri->Hunk_AllocateTempMemory = Hunk_AllocateTempMemory;
	ri->Hunk_FreeTempMemory = Hunk_FreeTempMemory;
	ri->Malloc = RefMalloc;
	ri->Free = Z_Free;
	ri->FreeAll = RefFreeAll;
	ri->Cvar_Get = Cvar_Get;
	ri->Cvar_Set = Cvar_Set;
	ri->Cvar_SetValue = Cvar_SetValue;
	ri->Cvar_CheckRange = Cvar_CheckRange;
	ri->Cvar_SetDescription = Cvar_SetDescription;
	ri->Cvar_SetGroup = Cvar_SetGroup;
	ri->Cvar_CheckGroup = Cvar_CheckGroup;
	ri->Cvar_ResetGroup = Cvar_ResetGroup;
	ri->Cvar_VariableStringBuffer = Cvar_VariableStringBuffer;
	ri->Cvar_VariableString = Cvar_VariableString;
	ri->Cvar_VariableIntegerValue = Cvar_VariableIntegerValue;
	ri->Cmd_AddCommand = Cmd_AddCommand;
	ri->Cmd_RemoveCommand = Cmd_RemoveCommand;
	ri->Cmd_Argc = Cmd_Argc;
	ri->Cmd_Argv = Cmd_Argv;
	ri->Cbuf_ExecuteText = Cbuf_ExecuteText;
	ri->CM_ClusterPVS = CM_ClusterPVS;
	ri->CM_DrawDebugSurface = NoDebugSurface;
	ri->FS_ReadFile = FS_ReadFile;
	ri->FS_FreeFile = FS_FreeFile;
	ri->FS_ListFiles = FS_ListFiles;
	ri->FS_FreeFileList = FS_FreeFileList;
	ri->FS_WriteFile = FS_WriteFile;
	ri->FS_FileExists = FS_FileExists;
	ri->CIN_UploadCinematic = NoCinematicUpload;
	ri->CIN_PlayCinematic = NoCinematic;
	ri->CIN_RunCinematic = StoppedCinematic;
	ri->CL_WriteAVIVideoFrame = NoVideoFrame;
	ri->CL_SaveJPGToBuffer = NoJPGBuffer;
	ri->CL_SaveJPG = NoJPGFile;
	ri->CL_LoadJPG = NoJPGLoad;
	ri->CL_IsMinimized = IsMinimized;
	ri->CL_SetScaling = SetScaling;
	ri->Com_RealTime = Com_RealTime;
}

// Symbols are resolved at load time, so a missing one is reported here and not in the middle of a
// test, and they stay local to the library. On failure the result is null and error holds the
// reason. The caller owns the handle, which remains open even when the library loads but lacks the
// entry point.
GetRefAPI_t LoadRenderer(const char *folder, const char *name, void **handle, char *error, int errorSize) {
	char path[MAX_OSPATH];
	snprintf(path, sizeof(path), "%s/Lumenforge_%s_x86_64.so", folder, name);
	*handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
	if (!*handle) {
		// dlerror describes the latest failure, so it is read before any other dl call.
		snprintf(error, errorSize, "cannot load %s: %s", path, dlerror());
		return nullptr;
	}
	GetRefAPI_t entry = (GetRefAPI_t)dlsym(*handle, "GetRefAPI");
	if (!entry)
		snprintf(error, errorSize, "%s has no GetRefAPI", path);
	return entry;
}

}  // namespace rhost
