// cl_browser.cpp: the server browser and pings, not built yet. The answers of servers to
// queries nobody sent are dropped here.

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
