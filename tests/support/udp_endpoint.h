// A UDP socket on the loopback address of one family, for the test client and the
// scripted server: bound to 127.0.0.lastByte (IPv4) or ::1 (IPv6), it sends to a port of
// the same loopback address and receives with a bounded wait.
#pragma once

#include <chrono>
#include <vector>

#include "shared/y_shared.h"

namespace lftest {

// The steady clock in ms, for the bounded waits of the socket's users.
inline long long NowMs() {
	return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
	    .count();
}

class UdpEndpoint {
public:
	// family AF_INET or AF_INET6; port 0 takes any free port, -1 opens no socket.
	explicit UdpEndpoint(int family = 2 /* AF_INET */, int lastByte = 1, int port = 0);
	~UdpEndpoint();
	UdpEndpoint(const UdpEndpoint &) = delete;
	UdpEndpoint &operator=(const UdpEndpoint &) = delete;

	bool ok() const { return fd_ >= 0; }
	int family() const { return family_; }
	int localPort() const { return localPort_; }
	void Open(int port);  // closes the socket it has first
	void Close();

	void SendTo(int port, const void *data, size_t len);
	// The next datagram (at most MAX_PACKETLEN + 100 bytes), in a buffer with room for a
	// reassembled message; false when none came within waitMs. fromPort, when given,
	// receives the sender's port.
	bool Receive(int waitMs, std::vector<byte> &out, int *fromPort = nullptr);

private:
	int family_;
	int lastByte_;
	int fd_ = -1;
	int localPort_ = 0;
};

}  // namespace lftest
