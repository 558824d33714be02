// cl_browser.cpp: the server browser and pings, not built yet. The answers of servers to
// queries nobody sent are dropped here; the user interface's questions about pings and
// status queries find none (its server lists live in cls and stay empty).

#include "client/cl_local.h"

void CL_LocalServers_f(void) {
	CL_NotBuilt("The server browser");
}

void CL_GlobalServers_f(void) {
	CL_NotBuilt("The server browser");
}

void CL_Ping_f(void) {
	CL_NotBuilt("Pinging servers");
}

void CL_ServerStatus_f(void) {
	CL_NotBuilt("Server status queries");
}

void CL_ServerInfoPacket(const netadr_t *from, msg_t *msg) {
}

void CL_ServerStatusResponse(const netadr_t *from, msg_t *msg) {
}

void CL_ServersResponsePacket(const netadr_t *from, msg_t *msg, bool extended) {
}

// What the user interface asks of pings and status queries: nothing is ever queued.
int CL_GetPingQueueCount(void) {
	return 0;
}

void CL_ClearPing(int n) {
}

void CL_GetPing(int n, char *buf, int buflen, int *pingtime) {
	buf[0] = '\0';
	*pingtime = 0;
}

void CL_GetPingInfo(int n, char *buf, int buflen) {
	buf[0] = '\0';
}

bool CL_UpdateVisiblePings_f(int source) {
	return false;
}

bool CL_ServerStatus(const char *serverAddress, char *serverStatusString, int maxLen) {
	serverStatusString[0] = '\0';
	return false;
}

void LAN_LoadCachedServers(void) {
}

void LAN_SaveServersToCache(void) {
}
