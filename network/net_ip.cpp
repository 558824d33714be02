// net_ip.cpp: the network's socket side in its least form: no sockets are opened yet, so
// NET_Sleep only waits, on the terminal's input, so that typed lines are handled at once.

#include <poll.h>

#include "core/common.h"
#include "network/net.h"
#include "platform/sys.h"

void NET_Init(void) {
}

void NET_Shutdown(void) {
}

void NET_Sleep(int usec) {
	const int fd = Sys_ConsoleInputFd();
	const int msec = usec > 0 ? (usec + 999) / 1000 : 0;
	if (fd < 0) {
		Sys_Sleep(msec);
		return;
	}
	struct pollfd pfd = {fd, POLLIN, 0};
	poll(&pfd, 1, msec);
}
