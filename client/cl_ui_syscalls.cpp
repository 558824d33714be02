// cl_ui_syscalls.cpp: the user-interface module's system calls, one dispatcher for
// bytecode and native modules alike (a native module comes in through UI_DllSyscall, which
// packs its arguments into the same slots as the client game's). Each number reaches its
// owner: the engine core, the file system, the renderer's export table, the sound system,
// the key state, the script precompiler, the server lists and the module host of
// cl_ui.cpp.
//
// Every call of a bytecode module is outside input: each pointer it passes is tested
// against its data segment by the readers of cl_vmcalls.h, to the full extent the engine
// (or the owner it hands the pointer to) reads or writes; every list index is tested
// against the list's capacity.

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "botlib/botlib.h"
#include "client/cl_local.h"
#include "client/cl_vmcalls.h"
#include "core/common_misc.h"
#include "core/keys.h"
#include "platform/sdl/sdl_public.h"
#include "platform/sys.h"
#include "sound/snd_public.h"

namespace {

using namespace clvm;

#define P(i, len) Pointer(uivm, args, i, len, true, false)
#define W(i, len) Pointer(uivm, args, i, len, true, true)
#define OPTW(i, len) Pointer(uivm, args, i, len, false, true)
#define S(i) String(uivm, args, i)
#define V(i) ((float *)W(i, sizeof(vec3_t)))
#define BUF(buffer, size) TextBuffer(uivm, args, buffer, size)

// Call 12. Text run at once whose command would restart the video or sound, disconnect or
// quit would unload the module under its own call: it runs first thing after the call
// instead. Any other "when" is the module's error (the command buffer treats it as the
// engine's own fault).
void ExecuteText(int when, const char *text) {
	if (when < EXEC_NOW || when > EXEC_APPEND)
		Com_Error(ERR_DROP, "UI system call 12: bad exec_when %i", when);
	if (when == EXEC_NOW && (!strncmp(text, "snd_restart", 11) || !strncmp(text, "vid_restart", 11) ||
	                         !strncmp(text, "disconnect", 10) || !strcmp(text, "quit"))) {
		Com_Printf(S_COLOR_YELLOW "turning EXEC_NOW '%.11s' into EXEC_INSERT\n", text);
		when = EXEC_INSERT;
	}
	Cbuf_ExecuteText(when, text);
}

// Call 45: 1 when the config string was copied; an index outside the table leaves the
// buffer as it was.
intptr_t ConfigString(const intptr_t *args) {
	const int index = A(args, 1), size = A(args, 3);
	if (size < 0)
		Com_Error(ERR_DROP, "UI system call 45: bad buffer size %i", size);
	char *buffer = (char *)P(2, (uint32_t)size);
	if (index < 0 || index >= MAX_CONFIGSTRINGS)
		return 0;
	const char *text = CL_ConfigString(index);
	if (!text[0]) {
		if (size)
			buffer[0] = '\0';
		return 0;
	}
	if (!size)
		return 0;
	Y_strncpyz(buffer, text, size);
	return 1;
}

// Call 42: the clipboard's text, or an empty buffer.
void Clipboard(const intptr_t *args) {
	char *buffer = BUF(1, 2);
	char *text = Sys_GetClipboardData();
	Y_strncpyz(buffer, text ? text : "", A(args, 2));
	if (text)
		Z_Free(text);
}

// Call 700's names; the linear lights only where the renderer draws them.
intptr_t ValueQuery(const intptr_t *args) {
	const extension_t extensions[] = {
	    {"trap_R_AddRefEntityToScene2", 109},
	    {"trap_R_AddLinearLightToScene_Y3E", re.AddLinearLightToScene ? 110 : 0},
	};
	return clvm::ValueQuery(uivm, args, extensions, 2);
}

}  // namespace

intptr_t CL_UISystemCalls(intptr_t *args) {
	const int n = A(args, 0);
	if (args[0] != (intptr_t)n)
		Com_Error(ERR_DROP, "Bad UI system trap: %ld", (long)args[0]);
	switch (n) {
	case 0:
		Com_Error(ERR_DROP, "%s", S(1));
	case 1:
		Com_Printf("%s", S(1));
		return 0;
	case 2:
		return Sys_Milliseconds();
	case 3:
		Cvar_SetSafe(S(1), S(2));
		return 0;
	case 4:
		return FloatResult(Cvar_VariableValue(S(1)));
	case 5: {
		char *buffer = BUF(2, 3);
		Cvar_VariableStringBufferSafe(S(1), buffer, A(args, 3), CVAR_PRIVATE);
		return 0;
	}
	case 6:
		Cvar_SetValueSafe(S(1), F(args, 2));
		return 0;
	case 7:
		Cvar_Reset(S(1));
		return 0;
	case 8:
		Cvar_Register(nullptr, S(1), S(2), A(args, 3));
		return 0;
	case 9:
		Cvar_InfoStringBuffer(A(args, 1), BUF(2, 3), A(args, 3));
		return 0;
	case 10:
		return Cmd_Argc();
	case 11:
		Cmd_ArgvBuffer(A(args, 1), BUF(2, 3), A(args, 3));
		return 0;
	case 12:
		ExecuteText(A(args, 1), S(2));
		return 0;
	case 13:
		return FS_VM_OpenFile(S(1), (fileHandle_t *)OPTW(2, sizeof(fileHandle_t)), (fsMode_t)A(args, 3),
		                      UI_FILE_OWNER);
	case 14:
		return FS_VM_ReadFile(P(1, (uint32_t)A(args, 2)), A(args, 2), A(args, 3), UI_FILE_OWNER);
	case 15:
		FS_VM_WriteFile(P(1, (uint32_t)A(args, 2)), A(args, 2), A(args, 3), UI_FILE_OWNER);
		return 0;
	case 16:
		FS_VM_CloseFile(A(args, 1), UI_FILE_OWNER);
		return 0;
	case 17: {
		const char *path = S(1), *extension = S(2);
		return FS_GetFileList(path, extension, BUF(3, 4), A(args, 4));
	}
	case 18:
		return re.RegisterModel(S(1));
	case 19:
		return re.RegisterSkin(S(1));
	case 20:
		return re.RegisterShaderNoMip(S(1));
	case 21:
		re.ClearScene();
		return 0;
	case 22:
		re.AddRefEntityToScene((const refEntity_t *)W(1, sizeof(refEntity_t)), false);
		return 0;
	case 23:
		re.AddPolyToScene(A(args, 1), A(args, 2), (const polyVert_t *)W(3, Records(A(args, 2), sizeof(polyVert_t))), 1);
		return 0;
	case 24:
		re.AddLightToScene(V(1), F(args, 2), F(args, 3), F(args, 4), F(args, 5));
		return 0;
	case 25:
		re.RenderScene((const refdef_t *)W(1, sizeof(refdef_t)), 0);
		return 0;
	case 26:
		re.SetColor((const float *)OPTW(1, 4 * sizeof(float)));
		return 0;
	case 27:
		re.DrawStretchAspectPic(F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
		                        F(args, 8), A(args, 9), 0);
		return 0;
	case 28:
		SCR_UpdateScreen();
		return 0;
	case 29:
		re.LerpTag((orientation_t *)W(1, sizeof(orientation_t)), A(args, 2), A(args, 3), A(args, 4), F(args, 5), S(6));
		return 0;
	case 31:
		return S_RegisterSound(S(1), A(args, 2) != 0);
	case 32:
		S_StartLocalSound(A(args, 1), A(args, 2));
		return 0;
	case 33: {
		// A number outside the key table has no name.
		const int key = A(args, 1);
		Y_strncpyz(BUF(2, 3), key >= 0 && key < MAX_KEYS ? Key_KeynumToString(key) : "", A(args, 3));
		return 0;
	}
	case 34: {
		char *buffer = BUF(2, 3);
		const char *binding = Key_GetBinding(A(args, 1));
		Y_strncpyz(buffer, binding ? binding : "", A(args, 3));
		return 0;
	}
	case 35:
		Key_SetBinding(A(args, 1), S(2));
		return 0;
	case 36:
		return Key_IsDown(A(args, 1));
	case 37:
		return Key_GetOverstrikeMode();
	case 38:
		Key_SetOverstrikeMode(A(args, 1) != 0);
		return 0;
	case 39:
		Key_ClearStates();
		return 0;
	case 40:
		return Key_GetCatcher();
	case 41:
		// The console stays open whatever the module asks.
		Key_SetCatcher(A(args, 1) | (Key_GetCatcher() & KEYCATCH_CONSOLE));
		return 0;
	case 42:
		Clipboard(args);
		return 0;
	case 43:
		memcpy(P(1, sizeof(glconfig_t)), re.GetConfig(), sizeof(glconfig_t));
		return 0;
	case 44:
		CL_GetUIClientState((uiClientState_t *)W(1, sizeof(uiClientState_t)));
		return 0;
	case 45:
		return ConfigString(args);
	case 46:
		return CL_GetPingQueueCount();
	case 47:
		CL_ClearPing(A(args, 1));
		return 0;
	case 48: {
		char *buffer = BUF(2, 3);
		CL_GetPing(A(args, 1), buffer, A(args, 3), (int *)W(4, sizeof(int)));
		return 0;
	}
	case 49:
		CL_GetPingInfo(A(args, 1), BUF(2, 3), A(args, 3));
		return 0;
	case 50:
		Cvar_Register((vmCvar_t *)OPTW(1, sizeof(vmCvar_t)), S(2), S(3), A(args, 4));
		return 0;
	case 51:
		Cvar_Update((vmCvar_t *)W(1, sizeof(vmCvar_t)));
		return 0;
	case 52:
		return Hunk_MemoryRemaining();
	case 55:
		re.RegisterFont(S(1), A(args, 2), (fontInfo_t *)W(3, sizeof(fontInfo_t)));
		return 0;
	case 56:
		re.ModelBounds(A(args, 1), V(2), V(3));
		return 0;
	case 57:
		return botlib_export ? botlib_export->PC_AddGlobalDefine((char *)S(1)) : 0;
	case 58:
		return botlib_export ? botlib_export->PC_LoadSourceHandle(S(1)) : 0;
	case 59:
		return botlib_export ? botlib_export->PC_FreeSourceHandle(A(args, 1)) : 0;
	case 60: {
		constexpr unsigned PC_TOKEN_SIZE = 1040;  // the module's token record
		pc_token_t *token = (pc_token_t *)W(2, PC_TOKEN_SIZE);
		return botlib_export ? botlib_export->PC_ReadTokenHandle(A(args, 1), token) : 0;
	}
	case 61: {
		char *filename = (char *)P(2, MAX_SOURCEFILENAME);
		int *line = (int *)W(3, sizeof(int));
		return botlib_export ? botlib_export->PC_SourceFileAndLine(A(args, 1), filename, line) : 0;
	}
	case 62:
		S_StopBackgroundTrack();
		return 0;
	case 63: {
		// No name is no music (the intro, or the loop: then the intro loops).
		const char *intro = String(uivm, args, 1, false), *loop = String(uivm, args, 2, false);
		S_StartBackgroundTrack(intro ? intro : "", loop ? loop : "");
		return 0;
	}
	case 64:
		return Com_RealTime((qtime_t *)OPTW(1, sizeof(qtime_t)));
	case 65:
		return LAN_GetServerCount(A(args, 1));
	case 66:
		LAN_GetServerAddressString(A(args, 1), A(args, 2), BUF(3, 4), A(args, 4));
		return 0;
	case 67:
		LAN_ServerInfoString(A(args, 1), A(args, 2), BUF(3, 4), A(args, 4));
		return 0;
	case 68:
		LAN_MarkServerVisible(A(args, 1), A(args, 2), A(args, 3) != 0);
		return 0;
	case 69:
		return CL_UpdateVisiblePings_f(A(args, 1));
	case 70:
		LAN_ResetPings(A(args, 1));
		return 0;
	case 71:
		LAN_LoadCachedServers();
		return 0;
	case 72:
		LAN_SaveServersToCache();
		return 0;
	case 73: {
		const char *name = S(2), *address = S(3);
		return LAN_AddServer(A(args, 1), name, address);
	}
	case 74:
		LAN_RemoveServer(A(args, 1), S(2));
		return 0;
	case 75: {
		const char *name = S(1);
		Com_DPrintf("UI_CIN_PlayCinematic\n");
		return CIN_PlayCinematic(name, A(args, 2), A(args, 3), A(args, 4), A(args, 5), A(args, 6));
	}
	case 76:
		return CIN_StopCinematic(A(args, 1));
	case 77:
		return CIN_RunCinematic(A(args, 1));
	case 78:
		CIN_DrawCinematic(A(args, 1));
		return 0;
	case 79:
		CIN_SetExtents(A(args, 1), A(args, 2), A(args, 3), A(args, 4), A(args, 5));
		return 0;
	case 80:
		re.RemapShader(S(1), S(2), S(3));
		return 0;
	case 82: {
		const char *address = S(1);
		return CL_ServerStatus(address, BUF(2, 3), A(args, 3));
	}
	case 83:
		return LAN_GetServerPing(A(args, 1), A(args, 2));
	case 84:
		return LAN_ServerIsVisible(A(args, 1), A(args, 2));
	case 85:
		return LAN_CompareServers(A(args, 1), A(args, 2), A(args, 3), A(args, 4), A(args, 5));
	case 86:
		return FS_VM_SeekFile(A(args, 1), A(args, 2), (fsOrigin_t)A(args, 3), UI_FILE_OWNER);
	case 87:
		return 0;
	case 109:
		re.AddRefEntityToScene((const refEntity_t *)W(1, sizeof(refEntity_t)), true);
		return 0;
	case 110:
		if (re.AddLinearLightToScene)
			re.AddLinearLightToScene(V(1), V(2), F(args, 3), F(args, 4), F(args, 5), F(args, 6));
		return 0;
	case 700:
		return ValueQuery(args);
	default: {
		intptr_t result;
		if (CommonCall(uivm, args, &result))
			return result;
		Com_Error(ERR_DROP, "Bad UI system trap: %ld", (long)args[0]);
	}
	}
}

intptr_t UI_DllSyscall(intptr_t arg, ...) {
	intptr_t args[10];
	args[0] = arg;
	va_list ap;
	va_start(ap, arg);
	for (int i = 1; i < 10; i++)
		args[i] = va_arg(ap, intptr_t);
	va_end(ap);
	return CL_UISystemCalls(args);
}
