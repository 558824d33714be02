// server.h: what the engine core calls of the server. Until the server is built,
// sv_main.cpp answers as a server that never runs a map.
#pragma once

#include "shared/y_shared.h"
#include "shared/y_netadr.h"

struct msg_t;

void SV_Init(void);
void SV_Shutdown(const char *finalmsg);
void SV_Frame(int msec);
int SV_FrameMsec(void);          // ms until the next server frame is due
int SV_SendQueuedPackets(void);  // sends what is due; ms until the next queued packet
bool SV_GameCommand(void);
void SV_ShutdownGameProgs(void);
void SV_AddDedicatedCommands(void);
void SV_RemoveDedicatedCommands(void);
void SV_PacketEvent(const netadr_t *from, msg_t *msg);  // one packet addressed to the server
