// net.h: sockets and the network channel as the core calls them. Until they are built,
// net_ip.cpp has no sockets: NET_Sleep only waits (on the terminal, so that typed lines
// are handled at once) and net_chan.cpp keeps the channel's yport.
#pragma once

void NET_Init(void);
void NET_Shutdown(void);
void NET_Sleep(int usec);
void NET_FlushPacketQueue(void);
void Netchan_Init(int qport);
