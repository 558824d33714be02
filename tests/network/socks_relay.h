// A small SOCKS5 relay for the tests, written from RFC 1928 and RFC 1929: it listens on
// 127.0.0.1, serves one connection on a thread by a script (the replies to send, or raw
// bytes in their place, and where to hang up), records every request it received, and
// keeps a UDP socket that plays the relay's datagram end.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <thread>
#include <vector>

#include "net_testutil.h"

namespace lfnet {

struct SocksScript {
	int method = 0x00;                          // the method chosen: 0 none, 2 user/password, 0xff none acceptable
	std::optional<std::vector<byte>> greeting;  // raw reply to the greeting instead
	bool authOk = true;                         // RFC 1929 status 0, else 1
	std::optional<std::vector<byte>> auth;      // raw reply to the user/password request
	std::optional<std::vector<byte>> associate; // raw reply to UDP ASSOCIATE instead of success
	bool hangUpAtOnce = false;                  // close right after accepting
};

class SocksRelay {
public:
	explicit SocksRelay(SocksScript script) : script_(std::move(script)), udp_(false) {
		if (pipe2(stop_, O_CLOEXEC) != 0)
			stop_[0] = stop_[1] = -1;
		listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_in a{};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		ok_ = stop_[0] >= 0 && listen_ >= 0 && bind(listen_, (sockaddr *)&a, sizeof(a)) == 0 &&
		      listen(listen_, 1) == 0 && udp_.ok();
		socklen_t len = sizeof(a);
		getsockname(listen_, (sockaddr *)&a, &len);
		port_ = ntohs(a.sin_port);
		if (ok_)
			thread_ = std::thread([this] { Serve(); });
	}
	~SocksRelay() {
		Join();
		for (int fd : {listen_, stop_[0], stop_[1]})
			if (fd >= 0)
				close(fd);
	}
	SocksRelay(const SocksRelay &) = delete;
	SocksRelay &operator=(const SocksRelay &) = delete;

	bool ok() const { return ok_; }
	uint16_t port() const { return port_; }
	const HostUdp &udp() const { return udp_; }
	// Call once the engine is done with the relay: a connection it made is then either
	// served to its end or waiting to be accepted, and every byte it sent has arrived, so
	// the relay stops waiting for more. Then the records are complete.
	void Join() {
		if (stop_[1] >= 0 && !stopped_) {
			stopped_ = true;
			const byte one = 1;
			(void)!write(stop_[1], &one, 1);
		}
		if (thread_.joinable())
			thread_.join();
	}

	std::vector<byte> greeting, authRequest, associateRequest;

private:
	// Waits until fd can be read (true) or the relay is stopped with nothing left to read.
	// The engine's start may be slow (its host-name look-up goes to DNS on a machine
	// whose name is not in /etc/hosts): the bound is only a guard against a lost test.
	bool WaitReadable(int fd) const {
		pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
		if (poll(p, 2, 2 * kWaitMs) <= 0)
			return false;
		return (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
	}
	// Reads exactly n bytes (false on the peer's close or when stopped).
	bool ReadN(int fd, std::vector<byte> *out, size_t n) const {
		while (n > 0) {
			if (!WaitReadable(fd))
				return false;
			byte buf[600];
			const ssize_t got = recv(fd, buf, std::min(n, sizeof(buf)), 0);
			if (got <= 0)
				return false;
			out->insert(out->end(), buf, buf + got);
			n -= (size_t)got;
		}
		return true;
	}
	static void Send(int fd, const std::vector<byte> &b) { send(fd, b.data(), b.size(), MSG_NOSIGNAL); }

	void Serve() {
		if (!WaitReadable(listen_))
			return;
		const int fd = accept(listen_, nullptr, nullptr);
		if (fd < 0)
			return;
		Converse(fd);
		close(fd);
	}

	void Converse(int fd) {
		if (script_.hangUpAtOnce)
			return;
		if (!ReadN(fd, &greeting, 2) || !ReadN(fd, &greeting, greeting[1]))
			return;
		if (script_.greeting) {
			Send(fd, *script_.greeting);
			if ((*script_.greeting).size() != 2)
				return;
		} else {
			Send(fd, {5, (byte)script_.method});
		}
		const int chosen = script_.greeting ? (*script_.greeting)[1] : script_.method;
		if (chosen == 0xff)
			return;

		if (chosen == 2) {
			if (!ReadN(fd, &authRequest, 2) || !ReadN(fd, &authRequest, authRequest[1] + 1u) ||
			    !ReadN(fd, &authRequest, authRequest.back()))
				return;
			Send(fd, script_.auth ? *script_.auth : std::vector<byte>{1, (byte)(script_.authOk ? 0 : 1)});
			if (script_.auth || !script_.authOk)
				return;
		}

		if (!ReadN(fd, &associateRequest, 10))
			return;
		if (script_.associate) {
			Send(fd, *script_.associate);
			return;
		}
		const uint16_t relayPort = htons(udp_.port());
		std::vector<byte> reply = {5, 0, 0, 1, 127, 0, 0, 1, 0, 0};
		memcpy(&reply[8], &relayPort, 2);
		Send(fd, reply);
		// The association lasts as long as this connection: wait until the engine closes it.
		std::vector<byte> rest;
		ReadN(fd, &rest, 1);
	}

	SocksScript script_;
	HostUdp udp_;
	int listen_ = -1;
	int stop_[2] = {-1, -1};  // a byte here ends every wait that has nothing to read
	bool stopped_ = false;
	bool ok_ = false;
	uint16_t port_ = 0;
	std::thread thread_;
};

}  // namespace lfnet
