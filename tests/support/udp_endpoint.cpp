/*
 * Wraps one unconnected UDP socket on the loopback address. Open first closes any socket held,
 * then binds and records the port, and a failure shows only as fd_ staying -1, which SendTo and
 * Receive check before doing anything. The family and last address byte are fixed at construction,
 * so reopening changes at most the port.
 */
#include "udp_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "network/net.h"

namespace lftest {

UdpEndpoint::UdpEndpoint(int family, int lastByte, int port) : family_(family), lastByte_(lastByte) {
	Open(port);
}

UdpEndpoint::~UdpEndpoint() {
	Close();
}

void UdpEndpoint::Open(int port) {
	Close();
	if (port < 0)
		return;  // no socket wanted
	fd_ = socket(family_, SOCK_DGRAM, 0);
	if (fd_ < 0)
		return;
	int rc;
	if (family_ == AF_INET6) {
		sockaddr_in6 a{};
		a.sin6_family = AF_INET6;
		a.sin6_addr = in6addr_loopback;
		a.sin6_port = htons((uint16_t)port);
		rc = bind(fd_, (sockaddr *)&a, sizeof(a));
		// With port 0 the system picks one, so the bound port is read back for localPort_.
		socklen_t len = sizeof(a);
		getsockname(fd_, (sockaddr *)&a, &len);
		localPort_ = ntohs(a.sin6_port);
	} else {
		sockaddr_in a{};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(0x7f000000u | (unsigned)lastByte_);
		a.sin_port = htons((uint16_t)port);
		rc = bind(fd_, (sockaddr *)&a, sizeof(a));
		socklen_t len = sizeof(a);
		getsockname(fd_, (sockaddr *)&a, &len);
		localPort_ = ntohs(a.sin_port);
	}
	if (rc != 0) {
		close(fd_);
		fd_ = -1;
	}
}

void UdpEndpoint::Close() {
	if (fd_ >= 0)
		close(fd_);
	// localPort_ is left as it was, so a caller can reopen the same port.
	fd_ = -1;
}

void UdpEndpoint::SendTo(int port, const void *data, size_t len) {
	if (fd_ < 0)
		return;
	if (family_ == AF_INET6) {
		sockaddr_in6 to{};
		to.sin6_family = AF_INET6;
		to.sin6_addr = in6addr_loopback;
		to.sin6_port = htons((uint16_t)port);
		sendto(fd_, data, len, 0, (sockaddr *)&to, sizeof(to));
	} else {
		sockaddr_in to{};
		to.sin_family = AF_INET;
		to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		to.sin_port = htons((uint16_t)port);
		sendto(fd_, data, len, 0, (sockaddr *)&to, sizeof(to));
	}
}

bool UdpEndpoint::Receive(int waitMs, std::vector<byte> &out, int *fromPort) {
	if (fd_ < 0)
		return false;
	pollfd p{fd_, POLLIN, 0};
	// poll takes a negative time as endless, so it is raised to 0.
	if (poll(&p, 1, waitMs < 0 ? 0 : waitMs) <= 0)
		return false;
	out.assign(MAX_MSGLEN_BUF, 0);
	sockaddr_storage from{};
	socklen_t fromLen = sizeof(from);
	const ssize_t n = recvfrom(fd_, out.data(), MAX_PACKETLEN + 100, 0, (sockaddr *)&from, &fromLen);
	if (n < 0)
		return false;
	out.resize((size_t)n);
	if (fromPort)
		*fromPort = from.ss_family == AF_INET6 ? ntohs(((sockaddr_in6 *)&from)->sin6_port)
		                                       : ntohs(((sockaddr_in *)&from)->sin_port);
	return true;
}

}  // namespace lftest
