// cl_main.cpp: the client of the client program in its least form: it starts and shuts
// down with its messages and its running flag, is never connected, and so sends no
// command to a server and has no modules, renderer or sound to start or stop.

#include "client/client.h"
#include "core/common.h"

static bool cl_shuttingDown;

void CL_Init(void) {
	Com_Printf("----- Client Initialization -----\n");
	Cvar_Set("cl_running", "1");
	Com_Printf("----- Client Initialization Complete -----\n");
}

void CL_Shutdown(const char *finalmsg, bool quit) {
	if (!com_cl_running || !com_cl_running->integer)
		return;
	Com_Printf("----- Client Shutdown (%s) -----\n", finalmsg);
	if (cl_shuttingDown) {
		Com_WPrintf("Recursive CL_Shutdown()\n");
		return;
	}
	cl_shuttingDown = true;
	CL_Disconnect(false);
	Cvar_Set("cl_running", "0");
	cl_shuttingDown = false;
	Com_Printf("-----------------------\n");
}

void CL_Frame(int msec, int realMsec) {
}

bool CL_NoDelay(void) {
	return false;
}

void CL_StartHunkUsers(void) {
}

void CL_ClearMemory(void) {
	if (com_sv_running && com_sv_running->integer)
		Hunk_ClearToMark();
	else
		Hunk_Clear();
}

void CL_ShutdownAll(void) {
}

void CL_FlushMemory(void) {
	CL_ShutdownAll();
	CL_ClearMemory();
	CL_StartHunkUsers();
}

void CL_MapLoading(void) {
}

void CL_Disconnect(bool showMainMenu) {
}

bool CL_GameSwitch(void) {
	return false;
}

void CL_SystemInfoChanged(bool onlyGame) {
}

void CL_ConsolePrint(const char *text) {
}

void CL_KeyEvent(int key, bool down, unsigned time) {
}

void CL_CharEvent(int key) {
}

void CL_MouseEvent(int dx, int dy, int time) {
}

void CL_JoystickEvent(int axis, int value, int time) {
}

bool CL_GameCommand(void) {
	return false;
}

bool UI_GameCommand(void) {
	return false;
}

// Never connected: every command that reaches here is unknown.
void CL_ForwardCommandToServer(const char *string) {
	const char *cmd = Cmd_Argv(0);
	if (cmd[0] == '-' || !Y_stricmp(cmd, "userinfo"))
		return;
	Com_Printf("Unknown command \"%s" S_COLOR_WHITE "\"\n", cmd);
}

void CL_ShutdownCGame(void) {
}

void CL_ShutdownUI(void) {
}

void CIN_CloseAllVideos(void) {
}

// Nothing here opens the console or a menu yet; the key catchers are only ever set by
// their owners (and by tests that stand in for them).
static int cl_keyCatchers;

int Key_GetCatcher(void) {
	return cl_keyCatchers;
}

void Key_SetCatcher(int catcher) {
	cl_keyCatchers = catcher;
}

// Never connected: a packet has nothing to belong to.
void CL_PacketEvent(const netadr_t *from, msg_t *msg) {
}
