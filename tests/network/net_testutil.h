// Helpers of the socket and channel tests: the engine's sockets opened on loopback
// addresses with ports the system picks, a collector for the datagrams the engine
// delivers, and plain host sockets to play the other end.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "network/net.h"
#include "engine_fixture.h"
#include "platform/sys.h"

namespace lfnet {

// The bound of a wait for something that comes at once on loopback. Waits end at the
// event; only a lost test reaches this, so it leaves room for a slow and loaded machine.
constexpr int kWaitMs = 30000;

// The core, the channel cvars and the socket layer, once; no socket is open afterwards.
inline void InitNet() {
	static bool done;
	lftest::InitCore();
	if (done)
		return;
	done = true;
	Netchan_Init(0x4242);
	// NET_Sleep also wakes for typed lines: a standard input at its end (as under CTest)
	// would end every wait at once until the console has read that end.
	while (Sys_ConsoleInput()) {
	}
	// Bound to loopback and to ports the system picks: a test never takes a real port.
	NET_Config(false);  // registers the cvars only
	Cvar_Set("net_enabled", "0");
	Cvar_Set("net_ip", "127.0.0.1");
	Cvar_Set("net_ip6", "::1");
	Cvar_Set("net_port", "-1");
	Cvar_Set("net_port6", "-1");
	NET_Init();
}

// Sets the cvars (others keep their values) and restarts the network with them.
inline void NetRestart(const std::map<std::string, std::string> &cvars) {
	InitNet();
	for (const auto &[name, value] : cvars)
		Cvar_Set(name.c_str(), value.c_str());
	NET_Config(true);
}

// IPv4 only, IPv6 only or both, on loopback, on fresh ports, without a relay.
inline void OpenLoopbackSockets(int enabled) {
	NetRestart({{"net_enabled", std::to_string(enabled)},
	            {"net_ip", "127.0.0.1"},
	            {"net_ip6", "::1"},
	            {"net_port", "-1"},
	            {"net_port6", "-1"},
	            {"net_socksEnabled", "0"},
	            {"net_dropSim", "0"},
	            {"net_mcast6addr", "ff04::5d17:20a4:9c3e:71b6"}});
}

inline void CloseSockets() {
	InitNet();
	NET_Config(false);
}

struct Received {
	netsrc_t side;
	netadr_t from;
	std::vector<byte> data;
};

// Installs itself as the delivery hook for its lifetime.
class Collector {
public:
	Collector() {
		packets().clear();
		net_packetHook = Hook;
	}
	~Collector() { net_packetHook = nullptr; }
	static std::vector<Received> &packets() {
		static std::vector<Received> p;
		return p;
	}
	// Calls NET_Sleep until count packets arrived or the time is up.
	size_t WaitFor(size_t count, int timeoutMs = kWaitMs) {
		const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
		while (packets().size() < count && std::chrono::steady_clock::now() < end)
			NET_Sleep(20000);
		return packets().size();
	}

private:
	static void Hook(netsrc_t side, const netadr_t *from, msg_t *msg) {
		Received r{side, *from, std::vector<byte>(msg->data, msg->data + msg->cursize)};
		packets().push_back(std::move(r));
	}
};

// A plain UDP socket of the host on a loopback address.
class HostUdp {
public:
	explicit HostUdp(bool v6, uint16_t port = 0) : v6_(v6) {
		fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		if (v6) {
			sockaddr_in6 a{};
			a.sin6_family = AF_INET6;
			a.sin6_addr = in6addr_loopback;
			a.sin6_port = htons(port);
			ok_ = fd_ >= 0 && bind(fd_, (sockaddr *)&a, sizeof(a)) == 0;
		} else {
			sockaddr_in a{};
			a.sin_family = AF_INET;
			a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			a.sin_port = htons(port);
			ok_ = fd_ >= 0 && bind(fd_, (sockaddr *)&a, sizeof(a)) == 0;
		}
		if (ok_) {
			sockaddr_storage s{};
			socklen_t len = sizeof(s);
			getsockname(fd_, (sockaddr *)&s, &len);
			port_ = v6 ? ntohs(((sockaddr_in6 *)&s)->sin6_port) : ntohs(((sockaddr_in *)&s)->sin_port);
		}
	}
	~HostUdp() {
		if (fd_ >= 0)
			close(fd_);
	}
	HostUdp(const HostUdp &) = delete;
	HostUdp &operator=(const HostUdp &) = delete;

	bool ok() const { return ok_; }
	uint16_t port() const { return port_; }
	int fd() const { return fd_; }

	// The engine's address of this socket.
	netadr_t adr() const {
		netadr_t a{};
		if (v6_) {
			a.type = NA_IP6;
			memcpy(a.ip6, &in6addr_loopback, 16);
		} else {
			a.type = NA_IP;
			a.ip[0] = 127;
			a.ip[3] = 1;
		}
		a.port = htons(port_);
		return a;
	}

	bool SendTo(uint16_t port, const void *data, size_t len) const {
		if (v6_) {
			sockaddr_in6 a{};
			a.sin6_family = AF_INET6;
			a.sin6_addr = in6addr_loopback;
			a.sin6_port = htons(port);
			return sendto(fd_, data, len, 0, (sockaddr *)&a, sizeof(a)) == (ssize_t)len;
		}
		sockaddr_in a{};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		a.sin_port = htons(port);
		return sendto(fd_, data, len, 0, (sockaddr *)&a, sizeof(a)) == (ssize_t)len;
	}

	// One datagram within the time, or false.
	bool Recv(std::vector<byte> *out, int timeoutMs = kWaitMs) const {
		pollfd p{fd_, POLLIN, 0};
		if (poll(&p, 1, timeoutMs) <= 0)
			return false;
		byte buf[65536];
		const ssize_t n = recv(fd_, buf, sizeof(buf), 0);
		if (n < 0)
			return false;
		out->assign(buf, buf + n);
		return true;
	}

private:
	bool v6_;
	int fd_ = -1;
	bool ok_ = false;
	uint16_t port_ = 0;
};

// The engine's bound ports.
inline uint16_t EnginePort() {
	return (uint16_t)Cvar_VariableIntegerValue("net_port");
}
inline uint16_t EnginePort6() {
	return (uint16_t)Cvar_VariableIntegerValue("net_port6");
}

}  // namespace lfnet
