// y_netadr.h: the network address record. It is shared by the network layer, the
// server and the client, and by the keyed address hash of md5.cpp, which is why it lives
// with the shared helpers rather than with the sockets.
#pragma once

#include <cstddef>
#include <cstdint>

enum netadrtype_t : int32_t {
	NA_BAD = 0,
	NA_BOT = 1,
	NA_LOOPBACK = 2,
	NA_BROADCAST = 3,
	NA_IP = 4,
	NA_IP6 = 5,
	NA_MULTICAST6 = 6,
	NA_UNSPEC = 7,
};

struct netadr_t {
	netadrtype_t type;
	union {
		uint8_t ip[4];    // IPv4 and broadcast
		uint8_t ip6[16];  // IPv6 and IPv6 multicast
	};
	uint16_t port;        // network byte order
	uint32_t scope_id;    // IPv6 interface
};
static_assert(sizeof(netadr_t) == 28, "netadr_t layout");
static_assert(offsetof(netadr_t, ip) == 4 && offsetof(netadr_t, port) == 20 &&
              offsetof(netadr_t, scope_id) == 24, "netadr_t layout");
