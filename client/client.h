// client.h: what the engine core, the file system and the server call of the client
// program's client (client/cl_*.cpp; cl_local.h has its own records). The dedicated
// program links the null client (client/null), whose functions do nothing and answer false.
#pragma once

#include "shared/y_shared.h"
#include "shared/y_netadr.h"

struct msg_t;

void CL_Init(void);
void CL_Frame(int msec, int realMsec);
bool CL_NoDelay(void);
void CL_Shutdown(const char *finalmsg, bool quit);
void CL_StartHunkUsers(void);
void CL_ClearMemory(void);
void CL_FlushMemory(void);
void CL_ShutdownAll(void);
void CL_MapLoading(void);
// 1 when it restarted the file system to go back to the former game folder (the caller
// must then not flush memory again).
int CL_Disconnect(bool showMainMenu);
bool CL_GameSwitch(void);
void CL_SystemInfoChanged(bool onlyGame);
void CL_ConsolePrint(const char *text);
void CL_KeyEvent(int key, bool down, unsigned time);
void CL_CharEvent(int key);
void CL_MouseEvent(int dx, int dy, int time);
void CL_JoystickEvent(int axis, int value, int time);
bool CL_GameCommand(void);
bool UI_GameCommand(void);
void CL_ForwardCommandToServer(const char *string);
void CL_ShutdownCGame(void);
void CL_ShutdownUI(void);
void CIN_CloseAllVideos(void);
int Key_GetCatcher(void);
void CL_PacketEvent(const netadr_t *from, msg_t *msg);  // one packet addressed to the client
