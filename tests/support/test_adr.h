// Addresses for tests: an IPv4 address from its four numbers.
#pragma once

#include <cstdint>

#include "shared/y_netadr.h"

namespace lftest {

inline netadr_t Ip4(int a, int b, int c, int d) {
	netadr_t adr{};
	adr.type = NA_IP;
	adr.ip[0] = (uint8_t)a;
	adr.ip[1] = (uint8_t)b;
	adr.ip[2] = (uint8_t)c;
	adr.ip[3] = (uint8_t)d;
	return adr;
}

}  // namespace lftest
