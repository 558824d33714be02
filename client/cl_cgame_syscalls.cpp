// cl_cgame_syscalls.cpp: the client game module's system calls, one dispatcher for
// bytecode and native modules alike (a native module comes in through CL_DllSyscall, which
// packs its arguments into the same slots). Each number reaches its owner: the engine core,
// the file system, the collision model, the sound system, the renderer's export table, the
// key state, the bot library's script precompiler, the module host of cl_cgame.cpp.
//
// Every call of a bytecode module is outside input: each pointer it passes is tested
// against its data segment by the readers of cl_vmcalls.h, to the full extent the engine
// (or the owner it hands the pointer to) reads or writes.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "botlib/botlib.h"
#include "client/cl_local.h"
#include "client/cl_vmcalls.h"
#include "collision/cm_public.h"
#include "core/common_misc.h"
#include "core/keys.h"
#include "platform/sys.h"
#include "sound/snd_public.h"

namespace {

using namespace clvm;

// P, W and the macros built on them use the global cgvm and a variable called args, so they work
// only inside a function that has its slots under that name. P serves byte data and plain copies;
// W serves records and vectors that are accessed through their own type.
#define P(i, len) Pointer(cgvm, args, i, len, true, false)
#define W(i, len) Pointer(cgvm, args, i, len, true, true)
#define OPTW(i, len) Pointer(cgvm, args, i, len, false, true)
#define S(i) String(cgvm, args, i)
#define V(i) ((float *)W(i, sizeof(vec3_t)))
#define OPTV(i) ((float *)OPTW(i, sizeof(vec3_t)))

// Call 700's names; the linear lights only where the renderer draws them.
intptr_t ValueQuery(const intptr_t *args) {
	// Built anew on each query, because the renderer's entry is read at that moment: without
	// linear lights the name is still listed, but with number 0 instead of 114.
	const extension_t extensions[] = {
	    {"trap_R_AddRefEntityToScene2", 112},
	    {"trap_R_ForceFixedDLights", 113},
	    {"trap_R_AddLinearLightToScene_Y3E", re.AddLinearLightToScene ? 114 : 0},
	    {"trap_IsRecordingDemo", 115},
	};
	// The 4 is the number of rows above and has to grow with the table. The qualifier picks the
	// shared helper over this function of the same name.
	return clvm::ValueQuery(cgvm, args, extensions, 4);
}

// Serves calls 25, 26, 83 and 84. Slots 8 and 9 are tested only for a transformed trace, since the
// plain calls pass nothing there. The outcome goes into the record of slot 1, so the return value
// is always 0.
intptr_t BoxTrace(const intptr_t *args, bool transformed, int capsule) {
	trace_t *results = (trace_t *)W(1, sizeof(trace_t));
	if (transformed)
		CM_TransformedBoxTrace(results, V(2), V(3), OPTV(4), OPTV(5), A(args, 6), A(args, 7), V(8), V(9), capsule);
	else
		CM_BoxTrace(results, V(2), V(3), OPTV(4), OPTV(5), A(args, 6), A(args, 7), capsule);
	return 0;
}

}  // namespace

intptr_t CL_CgameSystemCalls(intptr_t *args) {
	const int n = A(args, 0);
	// The number was narrowed to an int for the switch. A slot holding 0x100000005 would narrow to
	// 5 and set a cvar; comparing it with the full slot refuses it.
	if (args[0] != (intptr_t)n)
		Com_Error(ERR_DROP, "Bad cgame system trap: %ld", (long)args[0]);
	switch (n) {
	case 0:
		// Printed through "%s", so a percent sign in the module's text is not taken for a
		// conversion.
		Com_Printf("%s", S(1));
		return 0;
	case 1:
		Com_Error(ERR_DROP, "%s", S(1));
	case 2:
		return Sys_Milliseconds();
	case 3:
		Cvar_Register((vmCvar_t *)OPTW(1, sizeof(vmCvar_t)), S(2), S(3), A(args, 4));
		return 0;
	case 4:
		Cvar_Update((vmCvar_t *)W(1, sizeof(vmCvar_t)));
		return 0;
	case 5:
		Cvar_SetSafe(S(1), S(2));
		return 0;
	case 6: {
		// TextBuffer takes slot numbers, not values: the pointer is in slot 2 and its size in slot
		// 3, the same size the cvar call is then given.
		char *buffer = TextBuffer(cgvm, args, 2, 3);
		Cvar_VariableStringBufferSafe(S(1), buffer, A(args, 3), CVAR_PRIVATE);
		return 0;
	}
	case 7:
		return Cmd_Argc();
	case 8:
		Cmd_ArgvBuffer(A(args, 1), TextBuffer(cgvm, args, 2, 3), A(args, 3));
		return 0;
	case 9:
		Cmd_ArgsBuffer(TextBuffer(cgvm, args, 1, 2), A(args, 2));
		return 0;
	case 10:
		// The owner tag goes with each file call, and CL_ShutdownCGame closes by it whatever the
		// module left open.
		return FS_VM_OpenFile(S(1), (fileHandle_t *)OPTW(2, sizeof(fileHandle_t)), (fsMode_t)A(args, 3),
		                      CG_FILE_OWNER);
	case 11:
		// A negative length becomes a huge extent for the test: -1 is tested as 4294967295 bytes.
		return FS_VM_ReadFile(P(1, (uint32_t)A(args, 2)), A(args, 2), A(args, 3), CG_FILE_OWNER);
	case 12:
		FS_VM_WriteFile(P(1, (uint32_t)A(args, 2)), A(args, 2), A(args, 3), CG_FILE_OWNER);
		return 0;
	case 13:
		FS_VM_CloseFile(A(args, 1), CG_FILE_OWNER);
		return 0;
	case 14:
		Cbuf_AddText(S(1));
		return 0;
	case 15:
		CL_AddCgameCommand(S(1));
		return 0;
	case 16:
		CL_AddReliableCommand(S(1), false);
		return 0;
	case 17:
		SCR_UpdateScreen();
		return 0;
	case 18: {
		int checksum;
		// CM_LoadMap wants a place for the map's checksum; the module is not told it.
		CM_LoadMap(S(1), true, &checksum, nullptr);
		return 0;
	}
	case 19:
		return CM_NumInlineModels();
	case 20:
		return CM_InlineModel(A(args, 1));
	case 22:
		return CM_TempBoxModel(V(1), V(2), 0);
	case 23:
		return CM_PointContents(V(1), A(args, 2));
	case 24:
		return CM_TransformedPointContents(V(1), A(args, 2), V(3), V(4));
	case 25:
		return BoxTrace(args, false, 0);
	case 26:
		return BoxTrace(args, true, 0);
	case 27: {
		// Each count is read once and used both for the extent tested and for the renderer's
		// limit, so the two agree. Three points make 36 bytes at slot 2.
		const int numPoints = A(args, 1), maxPoints = A(args, 4), maxFragments = A(args, 6);
		return re.MarkFragments(numPoints, (const vec3_t *)W(2, Records(numPoints, sizeof(vec3_t))), V(3), maxPoints,
		                        (float *)W(5, Records(maxPoints, sizeof(vec3_t))), maxFragments,
		                        (markFragment_t *)W(7, Records(maxFragments, sizeof(markFragment_t))));
	}
	case 28:
		S_StartSound(OPTV(1), A(args, 2), A(args, 3), A(args, 4));
		return 0;
	case 29:
		S_StartLocalSound(A(args, 1), A(args, 2));
		return 0;
	case 30:
		S_ClearLoopingSounds(A(args, 1) != 0);
		return 0;
	case 31:
		S_AddLoopingSound(A(args, 1), V(2), V(3), A(args, 4));
		return 0;
	case 32:
		S_UpdateEntityPosition(A(args, 1), V(2));
		return 0;
	case 33:
		// The axis is three vectors, nine floats in all; testing one vector would leave the other
		// two unchecked.
		S_Respatialize(A(args, 1), V(2), (vec3_t *)W(3, sizeof(vec3_t[3])), A(args, 4));
		return 0;
	case 34:
		return S_RegisterSound(S(1), A(args, 2) != 0);
	case 35: {
		// No name is no music (the intro, or the loop: then the intro loops).
		const char *intro = String(cgvm, args, 1, false), *loop = String(cgvm, args, 2, false);
		S_StartBackgroundTrack(intro ? intro : "", loop ? loop : "");
		return 0;
	}
	case 36:
		re.LoadWorld(S(1));
		return 0;
	case 37:
		return re.RegisterModel(S(1));
	case 38:
		return re.RegisterSkin(S(1));
	case 39:
		return re.RegisterShader(S(1));
	case 40:
		re.ClearScene();
		return 0;
	case 41:
		re.AddRefEntityToScene((const refEntity_t *)W(1, sizeof(refEntity_t)), false);
		return 0;
	case 42:
		re.AddPolyToScene(A(args, 1), A(args, 2), (const polyVert_t *)W(3, Records(A(args, 2), sizeof(polyVert_t))), 1);
		return 0;
	case 43:
		re.AddLightToScene(V(1), F(args, 2), F(args, 3), F(args, 4), F(args, 5));
		return 0;
	case 44:
		re.RenderScene((const refdef_t *)W(1, sizeof(refdef_t)), 1);
		return 0;
	case 45:
		re.SetColor((const float *)OPTW(1, 4 * sizeof(float)));
		return 0;
	case 46:
		re.DrawStretchAspectPic(F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
		                        F(args, 8), A(args, 9), 1);
		return 0;
	case 47:
		re.ModelBounds(A(args, 1), V(2), V(3));
		return 0;
	case 48:
		return re.LerpTag((orientation_t *)W(1, sizeof(orientation_t)), A(args, 2), A(args, 3), A(args, 4), F(args, 5),
		                  S(6));
	case 49:
		memcpy(P(1, sizeof(glconfig_t)), &cls.glconfig, sizeof(glconfig_t));
		return 0;
	case 50:
		// The module gets a copy, which goes stale with each changed config string:
		// CL_ConfigstringModified packs the text again, so a string growing from 3 to 10
		// characters moves all non-empty ones after it by 7. The module has to fetch the state
		// again after a "cs" command.
		memcpy(P(1, sizeof(gameState_t)), &cl.gameState, sizeof(gameState_t));
		return 0;
	case 51: {
		// Both pointers are tested before either is written. The number given here is the highest
		// that call 52 accepts; a higher one is a drop error.
		int *number = (int *)W(1, sizeof(int));
		int *serverTime = (int *)W(2, sizeof(int));
		*number = cl.snap.messageNum;
		*serverTime = cl.snap.serverTime;
		return 0;
	}
	case 52:
		// When the answer is false, the module's record is left as it was, since CL_GetSnapshot
		// writes only after its last refusal.
		return CL_GetSnapshot(A(args, 1), (snapshot_t *)W(2, sizeof(snapshot_t)));
	case 53:
		// A true answer leaves the command tokenized for calls 7 to 9. The module has to read it
		// before asking for the next, which is tokenized over it.
		return CL_GetServerCommand(A(args, 1));
	case 54:
		return cl.cmdNumber;
	case 55:
		return CL_GetUserCmd(A(args, 1), (usercmd_t *)W(2, sizeof(usercmd_t)));
	case 56:
		cl.cgameUserCmdValue = A(args, 1);
		cl.cgameSensitivity = F(args, 2);
		return 0;
	case 57:
		return re.RegisterShaderNoMip(S(1));
	case 58:
		return Hunk_MemoryRemaining();
	case 59:
		re.RegisterFont(S(1), A(args, 2), (fontInfo_t *)W(3, sizeof(fontInfo_t)));
		return 0;
	case 60:
		return Key_IsDown(A(args, 1));
	case 61:
		return Key_GetCatcher();
	case 62:
		// The console stays open whatever the module asks.
		Key_SetCatcher(A(args, 1) | (Key_GetCatcher() & KEYCATCH_CONSOLE));
		return 0;
	case 63:
		return Key_GetKey(S(1));
	case 64:
		// The library's export table may be absent; calls 64 to 68 then answer 0.
		return botlib_export ? botlib_export->PC_AddGlobalDefine((char *)S(1)) : 0;
	case 65:
		return botlib_export ? botlib_export->PC_LoadSourceHandle(S(1)) : 0;
	case 66:
		return botlib_export ? botlib_export->PC_FreeSourceHandle(A(args, 1)) : 0;
	case 67: {
		constexpr unsigned PC_TOKEN_SIZE = 1040;  // the module's token record
		pc_token_t *token = (pc_token_t *)W(2, PC_TOKEN_SIZE);
		return botlib_export ? botlib_export->PC_ReadTokenHandle(A(args, 1), token) : 0;
	}
	case 68: {
		char *filename = (char *)P(2, MAX_SOURCEFILENAME);
		int *line = (int *)W(3, sizeof(int));
		return botlib_export ? botlib_export->PC_SourceFileAndLine(A(args, 1), filename, line) : 0;
	}
	case 69:
		S_StopBackgroundTrack();
		return 0;
	case 70:
		return Com_RealTime((qtime_t *)OPTW(1, sizeof(qtime_t)));
	case 71:
		Sys_SnapVector(V(1));
		return 0;
	case 72:
		CL_RemoveCgameCommand(S(1));
		return 0;
	case 73:
		return re.LightForPoint(V(1), V(2), V(3), V(4));
	case 74:
		return CIN_PlayCinematic(S(1), A(args, 2), A(args, 3), A(args, 4), A(args, 5), A(args, 6));
	case 75:
		return CIN_StopCinematic(A(args, 1));
	case 76:
		return CIN_RunCinematic(A(args, 1));
	case 77:
		CIN_DrawCinematic(A(args, 1));
		return 0;
	case 78:
		CIN_SetExtents(A(args, 1), A(args, 2), A(args, 3), A(args, 4), A(args, 5));
		return 0;
	case 79:
		re.RemapShader(S(1), S(2), S(3));
		return 0;
	case 80:
		S_AddRealLoopingSound(A(args, 1), V(2), V(3), A(args, 4));
		return 0;
	case 81:
		S_StopLoopingSound(A(args, 1));
		return 0;
	case 82:
		return CM_TempBoxModel(V(1), V(2), 1);
	case 83:
		return BoxTrace(args, false, 1);
	case 84:
		return BoxTrace(args, true, 1);
	case 85:
		re.AddAdditiveLightToScene(V(1), F(args, 2), F(args, 3), F(args, 4), F(args, 5));
		return 0;
	case 86:
		return re.GetEntityToken(TextBuffer(cgvm, args, 1, 2), A(args, 2));
	case 87: {
		const int numVerts = A(args, 2), numPolys = A(args, 4);
		// Multiplied in 64 bits: 65536 vertices times 65536 polygons would wrap to 0 in 32.
		// Negative counts become -1 first, because -2 times -3 would pass for 6.
		const int64_t count = numVerts < 0 || numPolys < 0 ? -1 : (int64_t)numVerts * numPolys;
		re.AddPolyToScene(A(args, 1), numVerts, (const polyVert_t *)W(3, Records(count, sizeof(polyVert_t))),
		                  numPolys);
		return 0;
	}
	case 88:
		return re.inPVS(V(1), V(2));
	case 89:
		return FS_VM_SeekFile(A(args, 1), A(args, 2), (fsOrigin_t)A(args, 3), CG_FILE_OWNER);

	case 109: {
		// The longest int, "-2147483648", takes 12 bytes with its terminator, so snprintf's return
		// value is the length really written.
		char text[16];
		return WriteText(cgvm, args, text, snprintf(text, sizeof(text), "%i", A(args, 2)));
	}
	case 110: {
		char text[64];  // "%f" of the largest float is 46 characters
		return WriteText(cgvm, args, text, snprintf(text, sizeof(text), "%f", (double)F(args, 2)));
	}
	case 111:
		// Returning the float itself would convert it to an integer, turning 1.57 into 1.
		return FloatResult(Y_acos(F(args, 1)));
	case 112:
		// Numbers 112 to 115 are the ones ValueQuery gives out by name, so a case and its table
		// row change together.
		re.AddRefEntityToScene((const refEntity_t *)W(1, sizeof(refEntity_t)), true);
		return 0;
	case 113: {
		cvar_t *mode = Cvar_Get("r_dlightMode", "1", 0);
		Cvar_CheckRange(mode, "1", "2", CV_INTEGER);
		return 0;
	}
	case 114:
		// A module may call this without having asked for the name first; with no such renderer
		// entry the call does nothing.
		if (re.AddLinearLightToScene)
			re.AddLinearLightToScene(V(1), V(2), F(args, 3), F(args, 4), F(args, 5), F(args, 6));
		return 0;
	case 115:
		return clc.demorecording;
	case 700:
		return ValueQuery(args);
	default: {
		intptr_t result;
		// The result is returned only when CommonCall reports that it handled the number;
		// otherwise it was never set.
		if (CommonCall(cgvm, args, &result))
			return result;
		Com_Error(ERR_DROP, "Bad cgame system trap: %ld", (long)args[0]);
	}
	}
}

intptr_t CL_DllSyscall(intptr_t arg, ...) {
	// The number and nine arguments. Calls 26, 46 and 84 reach slot 9, so a longer call needs both
	// this array and the loop bound raised.
	intptr_t args[10];
	args[0] = arg;
	va_list ap;
	va_start(ap, arg);
	for (int i = 1; i < 10; i++)
		args[i] = va_arg(ap, intptr_t);
	va_end(ap);
	return CL_CgameSystemCalls(args);
}
