// cl_null.cpp: the dedicated server program has no client; these answer for it.

#include "client/client.h"

// Empty bodies that let code calling the client, UI, video and key functions link without them;
// they keep no state, so they can be called in any order, and those with a result give zero or
// false.
void CL_Init(void) {}
void CL_Frame(int msec, int realMsec) {}
bool CL_NoDelay(void) { return false; }
// Returns even when quit is true, so ending the process is left to the caller.
void CL_Shutdown(const char *finalmsg, bool quit) {}
void CL_StartHunkUsers(void) {}
void CL_ClearMemory(void) {}
void CL_FlushMemory(void) {}
void CL_ShutdownAll(void) {}
void CL_MapLoading(void) {}
int CL_Disconnect(bool showMainMenu) { return 0; }
bool CL_GameSwitch(void) { return false; }
void CL_SystemInfoChanged(bool onlyGame) {}
void CL_ConsolePrint(const char *text) {}
void CL_KeyEvent(int key, bool down, unsigned time) {}
void CL_CharEvent(int key) {}
void CL_MouseEvent(int dx, int dy, int time) {}
void CL_JoystickEvent(int axis, int value, int time) {}
bool CL_GameCommand(void) { return false; }
bool UI_GameCommand(void) { return false; }
void CL_ForwardCommandToServer(const char *string) {}
void CL_ShutdownCGame(void) {}
void CL_ShutdownUI(void) {}
void CIN_CloseAllVideos(void) {}
// Zero has no bit set, so a test for any catcher flag fails.
int Key_GetCatcher(void) { return 0; }
// The message is dropped unread, and its read position stays where the caller left it.
void CL_PacketEvent(const netadr_t *from, msg_t *msg) {}
