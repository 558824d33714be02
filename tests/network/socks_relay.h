// A small SOCKS5 relay for the tests, written from RFC 1928 and RFC 1929: it listens on
// 127.0.0.1, serves one connection on a thread by a script (the replies to send, or raw
// bytes in their place, and where to hang up), records every request it received, and
// keeps a UDP socket that plays the relay's datagram end.
#pragma once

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
		listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_in a{};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		ok_ = listen_ >= 0 && bind(listen_, (sockaddr *)&a, sizeof(a)) == 0 && listen(listen_, 1) == 0 && udp_.ok();
		socklen_t len = sizeof(a);
		getsockname(listen_, (sockaddr *)&a, &len);
		port_ = ntohs(a.sin_port);
		if (ok_)
			thread_ = std::thread([this] { Serve(); });
	}
	~SocksRelay() {
		if (thread_.joinable())
			thread_.join();
		if (listen_ >= 0)
			close(listen_);
	}
	SocksRelay(const SocksRelay &) = delete;
	SocksRelay &operator=(const SocksRelay &) = delete;

	bool ok() const { return ok_; }
	uint16_t port() const { return port_; }
	const HostUdp &udp() const { return udp_; }
	// Waits for the connection to end; then the records are complete.
	void Join() {
		if (thread_.joinable())
			thread_.join();
	}

	std::vector<byte> greeting, authRequest, associateRequest;

private:
	// Reads exactly n bytes (false on the peer's close or after 5 s).
	static bool ReadN(int fd, std::vector<byte> *out, size_t n) {
		while (n > 0) {
			pollfd p{fd, POLLIN, 0};
			if (poll(&p, 1, 5000) <= 0)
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
		pollfd p{listen_, POLLIN, 0};
		if (poll(&p, 1, 5000) <= 0)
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
	bool ok_ = false;
	uint16_t port_ = 0;
	std::thread thread_;
};

}  // namespace lfnet
