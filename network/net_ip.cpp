// net_ip.cpp: the engine's only contact with the network, over the host's BSD sockets:
// conversion between netadr_t, texts and socket addresses; the UDP sockets for IPv4,
// IPv6 and the IPv6 multicast group; the optional SOCKS5 relay (RFC 1928, with the user
// name and password method of RFC 1929) that carries IPv4 traffic; the frame's wait on
// the sockets; and the delivery of every datagram to the server or the client.
//
// Every socket is non-blocking, so reading and sending never wait; the one wait is the
// poll in NET_Sleep. The relay's TCP handshake is the exception: it runs at network start
// and blocks, bounded by a send and receive timeout. No failure here stops the program:
// without sockets the engine runs without network and NET_Sleep becomes a plain sleep.

#include "network/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "client/client.h"
#include "core/common.h"
#include "core/events.h"
#include "platform/sys.h"

void (*net_packetHook)(netsrc_t side, const netadr_t *from, msg_t *msg);

static cvar_t *net_enabled;
static cvar_t *net_socksEnabled;
static cvar_t *net_socksServer;
static cvar_t *net_socksPort;
static cvar_t *net_socksUsername;
static cvar_t *net_socksPassword;
static cvar_t *net_ip;
static cvar_t *net_ip6;
static cvar_t *net_port;
static cvar_t *net_port6;
static cvar_t *net_mcast6addr;
static cvar_t *net_mcast6iface;
static cvar_t *net_dropsim;

constexpr int NET_NO_SOCKET = -1;

static bool netInitialized;     // the socket library is "started" (NET_Init ran)
static bool networkingEnabled;  // the sockets are open as net_enabled asks

static int ip_socket = NET_NO_SOCKET;
static int ip6_socket = NET_NO_SOCKET;
static int multicast6_socket = NET_NO_SOCKET;  // may be ip6_socket itself
static int socks_socket = NET_NO_SOCKET;

static struct sockaddr_in6 boundto;  // the IPv6 socket's address, for the multicast join
static struct ipv6_mreq curgroup;    // the multicast group and its interface

static bool usingSocks;
static struct sockaddr_in socksRelayAddr;

struct nip_localaddr_t {
	char ifname[IF_NAMESIZE];  // always empty: the table comes from the host name
	netadrtype_t type;
	sa_family_t family;
	struct sockaddr_storage addr;
	struct sockaddr_storage netmask;
};
static nip_localaddr_t localIP[NET_MAX_LOCAL_ADDRESSES];
static int numIP;

// ---- Errors ------------------------------------------------------------------------------------------

// The host's own symbolic names stand in for the socket library's codes (EWOULDBLOCK's
// value prints as its glibc name EAGAIN, and so on).
const char *NET_ErrorString(void) {
	const int code = errno;
	if (code == 0)
		return "NO ERROR";
	const char *name = strerrorname_np(code);
	return name ? name : "NO ERROR";
}

static void NET_CloseSocket(int *sock) {
	if (*sock != NET_NO_SOCKET) {
		close(*sock);
		*sock = NET_NO_SOCKET;
	}
}

// ---- Address conversion ------------------------------------------------------------------------------

static void NetadrToSockadr(const netadr_t *a, struct sockaddr_storage *s) {
	memset(s, 0, sizeof(*s));
	if (a->type == NA_BROADCAST) {
		struct sockaddr_in *s4 = (struct sockaddr_in *)s;
		s4->sin_family = AF_INET;
		s4->sin_port = a->port;
		s4->sin_addr.s_addr = INADDR_BROADCAST;
	} else if (a->type == NA_IP) {
		struct sockaddr_in *s4 = (struct sockaddr_in *)s;
		s4->sin_family = AF_INET;
		memcpy(&s4->sin_addr, a->ip, 4);
		s4->sin_port = a->port;
	} else if (a->type == NA_IP6) {
		struct sockaddr_in6 *s6 = (struct sockaddr_in6 *)s;
		s6->sin6_family = AF_INET6;
		memcpy(&s6->sin6_addr, a->ip6, 16);
		s6->sin6_port = a->port;
		s6->sin6_scope_id = a->scope_id;
	} else if (a->type == NA_MULTICAST6) {
		struct sockaddr_in6 *s6 = (struct sockaddr_in6 *)s;
		s6->sin6_family = AF_INET6;
		s6->sin6_addr = curgroup.ipv6mr_multiaddr;
		s6->sin6_port = a->port;
	}
}

static void SockadrToNetadr(const struct sockaddr *s, netadr_t *a) {
	memset(a, 0, sizeof(*a));
	if (s->sa_family == AF_INET) {
		const struct sockaddr_in *s4 = (const struct sockaddr_in *)s;
		a->type = NA_IP;
		memcpy(a->ip, &s4->sin_addr, 4);
		a->port = s4->sin_port;
	} else if (s->sa_family == AF_INET6) {
		const struct sockaddr_in6 *s6 = (const struct sockaddr_in6 *)s;
		a->type = NA_IP6;
		memcpy(a->ip6, &s6->sin6_addr, 16);
		a->port = s6->sin6_port;
		a->scope_id = s6->sin6_scope_id;
	} else {
		a->type = NA_BAD;
	}
}

static int NET_EnabledBits(void) {
	return net_enabled ? net_enabled->integer : (NET_ENABLEV4 | NET_ENABLEV6);
}

static const struct addrinfo *SearchAddrInfo(const struct addrinfo *hints, int family) {
	for (; hints; hints = hints->ai_next)
		if (hints->ai_family == family)
			return hints;
	return nullptr;
}

bool Sys_StringToSockaddr(const char *s, struct sockaddr *sadr, int sadr_len, int family) {
	memset(sadr, 0, sadr_len);

	struct addrinfo hints;
	memset(&hints, 0, sizeof(hints));
	hints.ai_family = family;
	hints.ai_socktype = SOCK_DGRAM;

	struct addrinfo *res = nullptr;
	const int err = getaddrinfo(s, nullptr, &hints, &res);
	if (err) {
		Com_Printf("%s: Error resolving %s: %s\n", "Sys_StringToSockaddr", s,
		           err == EAI_NONAME ? "Unknown host." : gai_strerror(err));
		return false;
	}

	const struct addrinfo *search = nullptr;
	if (family == AF_UNSPEC) {
		const int bits = NET_EnabledBits();
		if (bits & NET_PRIOV6) {
			if (bits & NET_ENABLEV6)
				search = SearchAddrInfo(res, AF_INET6);
			if (!search && (bits & NET_ENABLEV4))
				search = SearchAddrInfo(res, AF_INET);
		} else {
			if (bits & NET_ENABLEV4)
				search = SearchAddrInfo(res, AF_INET);
			if (!search && (bits & NET_ENABLEV6))
				search = SearchAddrInfo(res, AF_INET6);
		}
	} else {
		search = SearchAddrInfo(res, family);
	}

	if (!search) {
		Com_Printf("%s: Error resolving %s: No address of required type found.\n", "Sys_StringToSockaddr", s);
		freeaddrinfo(res);
		return false;
	}
	const int len = (int)search->ai_addrlen < sadr_len ? (int)search->ai_addrlen : sadr_len;
	memcpy(sadr, search->ai_addr, len);
	freeaddrinfo(res);
	return true;
}

bool Sys_StringToAdr(const char *s, netadr_t *a, netadrtype_t family) {
	int fam = AF_UNSPEC;
	if (family == NA_IP)
		fam = AF_INET;
	else if (family == NA_IP6)
		fam = AF_INET6;

	struct sockaddr_storage sadr;
	if (!Sys_StringToSockaddr(s, (struct sockaddr *)&sadr, sizeof(sadr), fam))
		return false;
	SockadrToNetadr((struct sockaddr *)&sadr, a);
	return a->type != NA_BAD;
}

constexpr int NET_ADDRSTRMAXLEN = 48;

static void Sys_SockaddrToString(char *dest, int destlen, const struct sockaddr *input) {
	const socklen_t inputlen = input->sa_family == AF_INET6 ? sizeof(struct sockaddr_in6) : sizeof(struct sockaddr_in);
	if (getnameinfo(input, inputlen, dest, destlen, nullptr, 0, NI_NUMERICHOST) && destlen > 0)
		*dest = '\0';
}

const char *NET_AdrToString(const netadr_t *a) {
	static char s[NET_ADDRSTRMAXLEN];
	switch (a->type) {
	case NA_LOOPBACK:
		Y_strncpyz(s, "loopback", sizeof(s));
		break;
	case NA_BOT:
		Y_strncpyz(s, "bot", sizeof(s));
		break;
	case NA_IP:
	case NA_IP6:
	case NA_BROADCAST:
	case NA_MULTICAST6: {
		struct sockaddr_storage sadr;
		NetadrToSockadr(a, &sadr);
		Sys_SockaddrToString(s, sizeof(s), (struct sockaddr *)&sadr);
		break;
	}
	case NA_UNSPEC:
		Y_strncpyz(s, "unspecified", sizeof(s));
		break;
	default:
		Y_strncpyz(s, "bad address", sizeof(s));
		break;
	}
	return s;
}

const char *NET_AdrToStringwPort(const netadr_t *a) {
	static char s[NET_ADDRSTRMAXLEN];
	switch (a->type) {
	case NA_LOOPBACK:
	case NA_BOT:
	case NA_UNSPEC:
		Y_strncpyz(s, NET_AdrToString(a), sizeof(s));
		break;
	case NA_IP:
	case NA_BROADCAST:
		Com_sprintf(s, sizeof(s), "%s:%hu", NET_AdrToString(a), (unsigned short)ntohs(a->port));
		break;
	case NA_IP6:
	case NA_MULTICAST6:
		Com_sprintf(s, sizeof(s), "[%s]:%hu", NET_AdrToString(a), (unsigned short)ntohs(a->port));
		break;
	default:
		Y_strncpyz(s, NET_AdrToString(a), sizeof(s));
		break;
	}
	return s;
}

// ---- Comparison and the local network ------------------------------------------------------------

bool NET_CompareBaseAdrMask(const netadr_t *a, const netadr_t *b, unsigned netmask) {
	if (a->type != b->type)
		return false;
	if (a->type == NA_LOOPBACK)
		return true;

	const byte *addra, *addrb;
	if (a->type == NA_IP) {
		addra = a->ip;
		addrb = b->ip;
		if (netmask > 32)
			netmask = 32;
	} else if (a->type == NA_IP6) {
		addra = a->ip6;
		addrb = b->ip6;
		if (netmask > 128)
			netmask = 128;
	} else {
		Com_Printf("%s: bad address type\n", "NET_CompareBaseAdrMask");
		return false;
	}

	const unsigned curbyte = netmask >> 3;
	if (curbyte && memcmp(addra, addrb, curbyte))
		return false;
	netmask &= 7;
	if (!netmask)
		return true;
	const unsigned cmpmask = ((1u << netmask) - 1) << (8 - netmask);
	return (addra[curbyte] & cmpmask) == (addrb[curbyte] & cmpmask);
}

bool NET_CompareBaseAdr(const netadr_t *a, const netadr_t *b) {
	return NET_CompareBaseAdrMask(a, b, ~0u);
}

bool NET_CompareAdr(const netadr_t *a, const netadr_t *b) {
	if (!NET_CompareBaseAdr(a, b))
		return false;
	if (a->type == NA_IP || a->type == NA_IP6)
		return a->port == b->port;
	return true;
}

bool NET_IsLocalAddress(const netadr_t *adr) {
	return adr->type == NA_LOOPBACK;
}

bool Sys_IsLANAddress(const netadr_t *adr) {
	if (adr->type == NA_LOOPBACK)
		return true;

	if (adr->type == NA_IP) {
		if (adr->ip[0] == 10 || adr->ip[0] == 127)
			return true;
		if (adr->ip[0] == 172 && (adr->ip[1] & 0xf0) == 16)
			return true;
		if (adr->ip[0] == 192 && adr->ip[1] == 168)
			return true;
	} else if (adr->type == NA_IP6) {
		if (adr->ip6[0] == 0xfe && (adr->ip6[1] & 0xc0) == 0x80)
			return true;  // link-local
		if ((adr->ip6[0] & 0xfe) == 0xfc)
			return true;  // unique local
	} else {
		return false;
	}

	// An address of this host itself, under each entry's netmask.
	for (int i = 0; i < numIP; i++) {
		if (localIP[i].type != adr->type)
			continue;
		const byte *addr, *mask;
		int len;
		if (adr->type == NA_IP) {
			addr = (const byte *)&((const struct sockaddr_in *)&localIP[i].addr)->sin_addr;
			mask = (const byte *)&((const struct sockaddr_in *)&localIP[i].netmask)->sin_addr;
			len = 4;
		} else {
			addr = (const byte *)&((const struct sockaddr_in6 *)&localIP[i].addr)->sin6_addr;
			mask = (const byte *)&((const struct sockaddr_in6 *)&localIP[i].netmask)->sin6_addr;
			len = 16;
		}
		const byte *cmp = adr->type == NA_IP ? adr->ip : adr->ip6;
		bool differed = false;
		for (int k = 0; k < len; k++) {
			if ((cmp[k] & mask[k]) != (addr[k] & mask[k])) {
				differed = true;
				break;
			}
		}
		if (!differed)
			return true;
	}
	return false;
}

void Sys_ShowIP(void) {
	char addrbuf[NET_ADDRSTRMAXLEN];
	for (int i = 0; i < numIP; i++) {
		Sys_SockaddrToString(addrbuf, sizeof(addrbuf), (struct sockaddr *)&localIP[i].addr);
		if (localIP[i].type == NA_IP)
			Com_Printf("IP: %s\n", addrbuf);
		else if (localIP[i].type == NA_IP6)
			Com_Printf("IP6: %s\n", addrbuf);
	}
}

static void NET_AddLocalAddress(const struct sockaddr *addr, socklen_t addrlen) {
	if (numIP >= NET_MAX_LOCAL_ADDRESSES)
		return;
	nip_localaddr_t *entry = &localIP[numIP];
	memset(entry, 0, sizeof(*entry));
	entry->family = addr->sa_family;
	entry->type = addr->sa_family == AF_INET ? NA_IP : NA_IP6;
	const size_t len = addrlen < sizeof(entry->addr) ? addrlen : sizeof(entry->addr);
	memcpy(&entry->addr, addr, len);
	// All ones: an entry matches the host's own address only.
	if (addr->sa_family == AF_INET) {
		struct sockaddr_in *m = (struct sockaddr_in *)&entry->netmask;
		m->sin_family = AF_INET;
		memset(&m->sin_addr, 0xff, sizeof(m->sin_addr));
	} else {
		struct sockaddr_in6 *m = (struct sockaddr_in6 *)&entry->netmask;
		m->sin6_family = AF_INET6;
		memset(&m->sin6_addr, 0xff, sizeof(m->sin6_addr));
	}
	numIP++;
}

void NET_GetLocalAddress(void) {
	numIP = 0;
	char hostname[256];
	if (gethostname(hostname, sizeof(hostname)) != 0)
		return;
	hostname[sizeof(hostname) - 1] = '\0';
	Com_LPrintf(1, "Hostname: %s\n", hostname);

	struct addrinfo hints;
	memset(&hints, 0, sizeof(hints));
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_DGRAM;
	struct addrinfo *res = nullptr;
	if (getaddrinfo(hostname, nullptr, &hints, &res) == 0) {
		for (const struct addrinfo *search = res; search; search = search->ai_next)
			if (search->ai_family == AF_INET || search->ai_family == AF_INET6)
				NET_AddLocalAddress(search->ai_addr, search->ai_addrlen);
		freeaddrinfo(res);
	}
	Sys_ShowIP();
}

// ---- Sending -------------------------------------------------------------------------------------------

void Sys_SendPacket(int length, const void *data, const netadr_t *to) {
	if (to->type != NA_BROADCAST && to->type != NA_IP && to->type != NA_IP6 && to->type != NA_MULTICAST6)
		Com_Error(ERR_FATAL, "Sys_SendPacket: bad address type %i", (int)to->type);

	const bool v4 = to->type == NA_BROADCAST || to->type == NA_IP;
	if (v4 && ip_socket == NET_NO_SOCKET)
		return;
	if (!v4 && ip6_socket == NET_NO_SOCKET)
		return;
	if (to->type == NA_MULTICAST6 && (NET_EnabledBits() & NET_DISABLEMCAST))
		return;

	struct sockaddr_storage addr;
	NetadrToSockadr(to, &addr);

	ssize_t ret;
	if (usingSocks && to->type == NA_IP) {
		byte socksBuf[4096];
		constexpr int header = 10;
		if (length > (int)sizeof(socksBuf) - header) {
			Com_Printf("Sys_SendPacket: packet of %i bytes is too long for the SOCKS relay\n", length);
			return;
		}
		const struct sockaddr_in *s4 = (const struct sockaddr_in *)&addr;
		socksBuf[0] = 0;  // reserved
		socksBuf[1] = 0;
		socksBuf[2] = 0;  // fragment
		socksBuf[3] = 1;  // address type: IPv4
		memcpy(socksBuf + 4, &s4->sin_addr, 4);
		memcpy(socksBuf + 8, &s4->sin_port, 2);
		memcpy(socksBuf + header, data, length);
		ret = sendto(ip_socket, socksBuf, length + header, 0, (const struct sockaddr *)&socksRelayAddr,
		             sizeof(socksRelayAddr));
	} else if (v4) {
		ret = sendto(ip_socket, data, length, 0, (const struct sockaddr *)&addr, sizeof(struct sockaddr_in));
	} else {
		ret = sendto(ip6_socket, data, length, 0, (const struct sockaddr *)&addr, sizeof(struct sockaddr_in6));
	}

	if (ret < 0) {
		const int err = errno;
		if (err == EWOULDBLOCK || err == EAGAIN)
			return;
		// Broadcasts may fail on hosts without a broadcast route; that is no news.
		if (err == EADDRNOTAVAIL && to->type == NA_BROADCAST)
			return;
		Com_Printf("Sys_SendPacket: %s\n", NET_ErrorString());
	}
}

// ---- Receiving -----------------------------------------------------------------------------------------

static byte net_messageData[MAX_MSGLEN_BUF];

enum class netRead_t { NONE, PACKET, SKIP, STOP };

// At most one "Oversize packet" line per this many milliseconds: a flood of them must
// neither fill the log nor cost more than reading them.
constexpr int NET_OVERSIZE_REPORT_MS = 1000;

static void NET_ReportOversize(const netadr_t *from) {
	static bool reported;
	static int lastReport, suppressed;
	const int now = Sys_Milliseconds();
	if (reported && (int)((unsigned)now - (unsigned)lastReport) < NET_OVERSIZE_REPORT_MS) {
		suppressed++;
		return;
	}
	Com_Printf("Oversize packet from %s\n", NET_AdrToString(from));
	if (suppressed)
		Com_Printf("(%i more oversize packets since the last report)\n", suppressed);
	reported = true;
	lastReport = now;
	suppressed = 0;
}

// One datagram of sock into msg, with its sender. SKIP: a datagram was read and dropped
// (oversize); STOP ends the current reading pass (a malformed relay datagram); NONE means
// this socket has nothing more.
static netRead_t NET_GetPacket(int sock, netadr_t *net_from, msg_t *net_message) {
	struct sockaddr_storage from;
	socklen_t fromlen = sizeof(from);
	memset(&from, 0, sizeof(from));
	const ssize_t ret =
	    recvfrom(sock, net_message->data, net_message->maxsize, 0, (struct sockaddr *)&from, &fromlen);
	if (ret < 0) {
		const int err = errno;
		if (err != EWOULDBLOCK && err != EAGAIN && err != ECONNRESET && err != ECONNREFUSED && err != EINTR)
			Com_Printf("NET_GetPacket: %s\n", NET_ErrorString());
		return netRead_t::NONE;
	}
	int size = (int)ret;

	const struct sockaddr_in *from4 = (const struct sockaddr_in *)&from;
	if (sock == ip_socket && usingSocks && from.ss_family == AF_INET &&
	    from4->sin_addr.s_addr == socksRelayAddr.sin_addr.s_addr && from4->sin_port == socksRelayAddr.sin_port) {
		const byte *d = net_message->data;
		if (size < 10 || d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 1)
			return netRead_t::STOP;
		memset(net_from, 0, sizeof(*net_from));
		net_from->type = NA_IP;
		memcpy(net_from->ip, d + 4, 4);
		memcpy(&net_from->port, d + 8, 2);
		if (size >= MAX_MSGLEN) {
			NET_ReportOversize(net_from);
			return netRead_t::SKIP;
		}
		// The receivers read a packet from its first byte, so the relay's header is taken
		// off rather than skipped by the read count.
		size -= 10;
		memmove(net_message->data, net_message->data + 10, size);
	} else {
		SockadrToNetadr((const struct sockaddr *)&from, net_from);
		// The buffer has room beyond MAX_MSGLEN, so a longer datagram is seen as such
		// (recvfrom cuts it to the buffer) rather than taken for one that fits.
		if (size >= MAX_MSGLEN) {
			NET_ReportOversize(net_from);
			return netRead_t::SKIP;
		}
	}
	net_message->readcount = 0;
	net_message->cursize = size;
	return netRead_t::PACKET;
}

// True when a datagram is discarded to simulate loss: the random number (0..32767) below
// net_dropSim * 327.67, cut to an integer.
static bool NET_DropSimulated(void) {
	if (!net_dropsim || net_dropsim->value <= 0.0f || net_dropsim->value > 100.0f)
		return false;
	const int threshold = (int)((double)net_dropsim->value * 327.67);
	return (rand() & 0x7fff) < threshold;
}

static void NET_DeliverPacket(const netadr_t *from, msg_t *msg) {
	const bool toServer = com_dedicatedProgram || (com_sv_running && com_sv_running->integer) ||
	                      (com_dedicated && com_dedicated->integer);
	if (net_packetHook)
		net_packetHook(toServer ? NS_SERVER : NS_CLIENT, from, msg);
	else if (toServer)
		Com_RunAndTimeServerPacket(from, msg);
	else
		CL_PacketEvent(from, msg);
}

// Reads the ready sockets in turn (IPv4, IPv6, separate multicast socket), one datagram
// each per round, until none has more or NET_MAX_PACKETS_PER_WAIT were read.
static void NET_Event(const int *ready, int count) {
	int sockets[3];
	int live = 0;
	for (int i = 0; i < count; i++)
		sockets[live++] = ready[i];

	int read = 0;
	while (live > 0) {
		for (int i = 0; i < live;) {
			if (read >= NET_MAX_PACKETS_PER_WAIT)
				return;
			msg_t netmsg;
			netadr_t from;
			MSG_Init(&netmsg, net_messageData, sizeof(net_messageData));
			const netRead_t got = NET_GetPacket(sockets[i], &from, &netmsg);
			if (got == netRead_t::STOP)
				return;
			if (got == netRead_t::NONE) {
				sockets[i] = sockets[--live];
				continue;
			}
			read++;
			i++;
			if (got == netRead_t::SKIP)
				continue;  // dropped; the datagrams behind it are read on
			if (NET_DropSimulated())
				continue;
			NET_DeliverPacket(&from, &netmsg);
		}
	}
}

int NET_Sleep(int usec) {
	if (usec < 0)
		usec = 0;

	struct pollfd fds[4];
	int sockets[3];
	int nsock = 0;
	if (ip_socket != NET_NO_SOCKET)
		sockets[nsock++] = ip_socket;
	if (ip6_socket != NET_NO_SOCKET)
		sockets[nsock++] = ip6_socket;
	if (multicast6_socket != NET_NO_SOCKET && multicast6_socket != ip6_socket)
		sockets[nsock++] = multicast6_socket;

	int nfds = 0;
	for (int i = 0; i < nsock; i++)
		fds[nfds++] = {sockets[i], POLLIN, 0};
	// Typed console lines end the wait too, so that they are handled at once.
	const int con = Sys_ConsoleInputFd();
	if (con >= 0)
		fds[nfds++] = {con, POLLIN, 0};

	if (!nfds) {
		Sys_Sleep(usec / 1000);
		return 1;
	}

	// poll rather than select: a descriptor number past FD_SETSIZE cannot overrun a set.
	// Its millisecond timeout rounds the wait up, never down to a busy loop.
	const int ret = poll(fds, nfds, (usec + 999) / 1000);
	if (ret < 0) {
		if (errno != EINTR)
			Com_WPrintf("Warning: select() syscall failed: %s\n", NET_ErrorString());
		return 1;
	}
	if (ret == 0)
		return 1;

	int ready[3];
	int nready = 0;
	for (int i = 0; i < nsock; i++)
		if (fds[i].revents & (POLLIN | POLLERR))
			ready[nready++] = sockets[i];
	if (!nready)
		return 1;
	NET_Event(ready, nready);
	return 0;
}

// ---- Opening sockets --------------------------------------------------------------------------------------

static int NET_BoundPort(int sock) {
	struct sockaddr_storage addr;
	socklen_t len = sizeof(addr);
	if (getsockname(sock, (struct sockaddr *)&addr, &len) != 0)
		return -1;
	if (addr.ss_family == AF_INET)
		return ntohs(((struct sockaddr_in *)&addr)->sin_port);
	return ntohs(((struct sockaddr_in6 *)&addr)->sin6_port);
}

static bool NET_SetNonBlocking(int sock) {
	const int flags = fcntl(sock, F_GETFL, 0);
	return flags != -1 && fcntl(sock, F_SETFL, flags | O_NONBLOCK) != -1;
}

// A non-blocking UDP socket of the family, or NET_NO_SOCKET with the reason printed in
// the caller's name.
static int NET_NewUdpSocket(int family, const char *who, int *err) {
	const int newsocket = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
	if (newsocket == -1) {
		*err = errno;
		Com_WPrintf("%s: socket:^7%s\n", who, NET_ErrorString());
		return NET_NO_SOCKET;
	}
	if (!NET_SetNonBlocking(newsocket)) {
		*err = errno;
		Com_WPrintf("%s: ioctl FIONBIO:^7%s\n", who, NET_ErrorString());
		close(newsocket);
		return NET_NO_SOCKET;
	}
	return newsocket;
}

static int NET_IPSocket(const char *net_interface, int port, int *err) {
	*err = 0;
	Com_Printf("Opening IP socket: %s:%i\n", net_interface, port);

	const int newsocket = NET_NewUdpSocket(AF_INET, "NET_IPSocket", err);
	if (newsocket == NET_NO_SOCKET)
		return NET_NO_SOCKET;
	const int on = 1;
	if (setsockopt(newsocket, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == -1)
		Com_WPrintf("NET_IPSocket: setsockopt SO_BROADCAST:^7%s\n", NET_ErrorString());

	struct sockaddr_in address;
	if (!net_interface[0]) {
		memset(&address, 0, sizeof(address));
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = INADDR_ANY;
	} else if (!Sys_StringToSockaddr(net_interface, (struct sockaddr *)&address, sizeof(address), AF_INET)) {
		close(newsocket);
		return NET_NO_SOCKET;
	}
	address.sin_port = port == -1 ? 0 : htons((uint16_t)port);

	if (bind(newsocket, (const struct sockaddr *)&address, sizeof(address)) == -1) {
		*err = errno;
		Com_WPrintf("NET_IPSocket: bind:^7%s\n", NET_ErrorString());
		close(newsocket);
		return NET_NO_SOCKET;
	}
	return newsocket;
}

static int NET_IP6Socket(const char *net_interface, int port, struct sockaddr_in6 *bindto, int *err) {
	*err = 0;
	if (net_interface && net_interface[0]) {
		if (strchr(net_interface, ':'))
			Com_Printf("Opening IP6 socket: [%s]:%i\n", net_interface, port);
		else
			Com_Printf("Opening IP6 socket: %s:%i\n", net_interface, port);
	} else {
		Com_Printf("Opening IP6 socket: [::]:%i\n", port);
	}

	const int newsocket = NET_NewUdpSocket(AF_INET6, "NET_IP6Socket", err);
	if (newsocket == NET_NO_SOCKET)
		return NET_NO_SOCKET;
	// Only IPv6 on this socket: IPv4 has its own, and a mapped address would make one
	// peer appear under two addresses.
	const int on = 1;
	if (setsockopt(newsocket, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on)) == -1)
		Com_WDPrintf("NET_IP6Socket: Setsockopt IPV6_V6ONLY: %s\n", NET_ErrorString());

	struct sockaddr_in6 address;
	if (!net_interface || !net_interface[0]) {
		memset(&address, 0, sizeof(address));
		address.sin6_family = AF_INET6;
		address.sin6_addr = in6addr_any;
	} else if (!Sys_StringToSockaddr(net_interface, (struct sockaddr *)&address, sizeof(address), AF_INET6)) {
		close(newsocket);
		return NET_NO_SOCKET;
	}
	address.sin6_port = port == -1 ? 0 : htons((uint16_t)port);

	if (bind(newsocket, (const struct sockaddr *)&address, sizeof(address)) == -1) {
		*err = errno;
		Com_WPrintf("NET_IP6Socket: bind:^7%s\n", NET_ErrorString());
		close(newsocket);
		return NET_NO_SOCKET;
	}
	if (bindto)
		*bindto = address;
	return newsocket;
}

// ---- The SOCKS5 relay ----------------------------------------------------------------------------------------

// The handshake blocks; these bound it so that a relay that never answers cannot hang
// the engine's start (connect honours the send timeout on this host).
constexpr int SOCKS_TIMEOUT_SEC = 5;
constexpr int SOCKS_MAX_CREDENTIAL = 255;  // one length byte each (RFC 1929)

static bool NET_SocksSend(const byte *buf, int len) {
	if (send(socks_socket, buf, len, MSG_NOSIGNAL) == -1) {
		Com_Printf("NET_OpenSocks: send: %s\n", NET_ErrorString());
		return false;
	}
	return true;
}

static int NET_SocksRecv(byte *buf, int size) {
	const ssize_t len = recv(socks_socket, buf, size, 0);
	if (len == -1)
		Com_Printf("NET_OpenSocks: recv: %s\n", NET_ErrorString());
	return (int)len;
}

// The steps of the handshake. Each prints why it failed and returns false; the caller
// then closes the connection.

// Resolves the server as IPv4 and connects to it.
static bool NET_SocksConnect(void) {
	struct addrinfo hints;
	memset(&hints, 0, sizeof(hints));
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	struct addrinfo *res = nullptr;
	const int gai = getaddrinfo(net_socksServer->string, nullptr, &hints, &res);
	if (gai) {
		Com_WPrintf("NET_OpenSocks: gethostbyname:^7%s\n", gai_strerror(gai));
		return false;
	}
	const struct addrinfo *h = SearchAddrInfo(res, AF_INET);
	if (!h) {
		freeaddrinfo(res);
		Com_WPrintf("NET_OpenSocks: gethostbyname: Address type was not AF_INET.\n");
		return false;
	}
	struct sockaddr_in address;
	memcpy(&address, h->ai_addr, sizeof(address));
	freeaddrinfo(res);
	address.sin_port = htons((uint16_t)net_socksPort->integer);

	struct timeval tv = {SOCKS_TIMEOUT_SEC, 0};
	setsockopt(socks_socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
	setsockopt(socks_socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));

	if (connect(socks_socket, (const struct sockaddr *)&address, sizeof(address)) == -1) {
		Com_Printf("NET_OpenSocks: connect: %s\n", NET_ErrorString());
		return false;
	}
	return true;
}

// Offers user name and password only when there are any; *authUserPass tells whether
// the server chose them.
static bool NET_SocksGreet(bool *authUserPass) {
	const bool rfc1929 = net_socksUsername->string[0] || net_socksPassword->string[0];
	byte buf[64];
	int len;
	buf[0] = 5;  // version
	if (rfc1929) {
		buf[1] = 2;  // two methods
		buf[2] = 2;  // user name and password
		buf[3] = 0;  // no authentication
		len = 4;
	} else {
		buf[1] = 1;
		buf[2] = 0;
		len = 3;
	}
	if (!NET_SocksSend(buf, len))
		return false;

	len = NET_SocksRecv(buf, sizeof(buf));
	if (len == -1)
		return false;
	if (len != 2 || buf[0] != 5) {
		Com_Printf("NET_OpenSocks: bad response\n");
		return false;
	}
	if (buf[1] != 0 && buf[1] != 2) {
		Com_Printf("NET_OpenSocks: request denied\n");
		return false;
	}
	*authUserPass = buf[1] == 2;
	return true;
}

static bool NET_SocksLogin(void) {
	const int ulen = (int)strlen(net_socksUsername->string);
	const int plen = (int)strlen(net_socksPassword->string);
	// Each length travels in one byte: longer credentials cannot be sent as they are,
	// and sending them cut would only fail at the server or log in as someone else.
	if (ulen > SOCKS_MAX_CREDENTIAL || plen > SOCKS_MAX_CREDENTIAL) {
		Com_Printf("NET_OpenSocks: user name or password longer than %i characters\n", SOCKS_MAX_CREDENTIAL);
		return false;
	}
	byte buf[3 + 2 * SOCKS_MAX_CREDENTIAL];
	buf[0] = 1;  // version of the method
	buf[1] = (byte)ulen;
	if (ulen)
		memcpy(&buf[2], net_socksUsername->string, ulen);
	buf[2 + ulen] = (byte)plen;
	if (plen)
		memcpy(&buf[3 + ulen], net_socksPassword->string, plen);
	const bool sent = NET_SocksSend(buf, 3 + ulen + plen);
	memset(buf, 0, sizeof(buf));  // the password does not stay on the stack
	if (!sent)
		return false;

	const int len = NET_SocksRecv(buf, 64);
	if (len == -1)
		return false;
	if (len != 2 || buf[0] != 1) {
		Com_Printf("NET_OpenSocks: bad response\n");
		return false;
	}
	if (buf[1] != 0) {
		Com_Printf("NET_OpenSocks: authentication failed\n");
		return false;
	}
	return true;
}

// Asks for a UDP association for the local port; the relay's address comes back.
static bool NET_SocksAssociate(int port) {
	byte buf[64];
	buf[0] = 5;  // version
	buf[1] = 3;  // command: UDP associate
	buf[2] = 0;  // reserved
	buf[3] = 1;  // address type: IPv4
	memset(&buf[4], 0, 4);
	const uint16_t nport = htons((uint16_t)port);
	memcpy(&buf[8], &nport, 2);
	if (!NET_SocksSend(buf, 10))
		return false;

	const int len = NET_SocksRecv(buf, sizeof(buf));
	if (len == -1)
		return false;
	if (len < 2 || buf[0] != 5) {
		Com_Printf("NET_OpenSocks: bad response\n");
		return false;
	}
	if (buf[1] != 0) {
		Com_Printf("NET_OpenSocks: request denied: %i\n", buf[1]);
		return false;
	}
	// The address type and the relay's address must have arrived before they are read.
	if (len < 4) {
		Com_Printf("NET_OpenSocks: bad response\n");
		return false;
	}
	if (buf[3] != 1) {
		Com_Printf("NET_OpenSocks: relay address is not IPV4: %i\n", buf[3]);
		return false;
	}
	if (len < 10) {
		Com_Printf("NET_OpenSocks: bad response\n");
		return false;
	}
	memset(&socksRelayAddr, 0, sizeof(socksRelayAddr));
	socksRelayAddr.sin_family = AF_INET;
	memcpy(&socksRelayAddr.sin_addr, &buf[4], 4);
	memcpy(&socksRelayAddr.sin_port, &buf[8], 2);
	return true;
}

// Every failure leaves the relay off and its connection closed.
static void NET_OpenSocks(int port) {
	usingSocks = false;
	Com_Printf("Opening connection to SOCKS server.\n");

	socks_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
	if (socks_socket == -1) {
		Com_WPrintf("NET_OpenSocks: socket:^7%s\n", NET_ErrorString());
		return;
	}
	bool authUserPass = false;
	if (NET_SocksConnect() && NET_SocksGreet(&authUserPass) && (!authUserPass || NET_SocksLogin()) &&
	    NET_SocksAssociate(port))
		usingSocks = true;
	else
		NET_CloseSocket(&socks_socket);
}

// ---- Multicast ------------------------------------------------------------------------------------------------

static void NET_SetMulticast6(void) {
	struct sockaddr_in6 addr;
	if (!net_mcast6addr->string[0] ||
	    !Sys_StringToSockaddr(net_mcast6addr->string, (struct sockaddr *)&addr, sizeof(addr), AF_INET6)) {
		Com_WPrintf("NET_JoinMulticast6: Incorrect multicast address given, please set cvar %s to a sane "
		            "value.\n",
		            net_mcast6addr->name);
		Cvar_SetIntegerValue(net_enabled->name, net_enabled->integer | NET_DISABLEMCAST);
		return;
	}
	memcpy(&curgroup.ipv6mr_multiaddr, &addr.sin6_addr, sizeof(curgroup.ipv6mr_multiaddr));
	curgroup.ipv6mr_interface = net_mcast6iface->string[0] ? (unsigned)net_mcast6iface->integer : 0;
}

void NET_JoinMulticast6(void) {
	if (ip6_socket == NET_NO_SOCKET || multicast6_socket != NET_NO_SOCKET ||
	    (NET_EnabledBits() & NET_DISABLEMCAST))
		return;

	if (IN6_IS_ADDR_MULTICAST(&boundto.sin6_addr) || IN6_IS_ADDR_UNSPECIFIED(&boundto.sin6_addr)) {
		// The IPv6 socket already receives what comes to the group's port.
		multicast6_socket = ip6_socket;
	} else {
		int err;
		multicast6_socket = NET_IP6Socket(net_mcast6addr->string, ntohs(boundto.sin6_port), nullptr, &err);
		if (multicast6_socket == NET_NO_SOCKET)
			multicast6_socket = ip6_socket;
	}

	if (curgroup.ipv6mr_interface) {
		if (setsockopt(multicast6_socket, IPPROTO_IPV6, IPV6_MULTICAST_IF, &curgroup.ipv6mr_interface,
		               sizeof(curgroup.ipv6mr_interface)) == -1) {
			Com_Printf("NET_JoinMulticast6: Couldn't set scope on multicast socket: %s\n", NET_ErrorString());
			if (multicast6_socket != ip6_socket) {
				NET_CloseSocket(&multicast6_socket);
				return;
			}
		}
	}

	if (setsockopt(multicast6_socket, IPPROTO_IPV6, IPV6_JOIN_GROUP, &curgroup, sizeof(curgroup)) == -1) {
		Com_Printf("NET_JoinMulticast6: Couldn't join multicast group: %s\n", NET_ErrorString());
		if (multicast6_socket != ip6_socket)
			NET_CloseSocket(&multicast6_socket);
	}
}

void NET_LeaveMulticast6(void) {
	if (multicast6_socket == NET_NO_SOCKET)
		return;
	if (multicast6_socket != ip6_socket)
		close(multicast6_socket);
	else
		setsockopt(multicast6_socket, IPPROTO_IPV6, IPV6_LEAVE_GROUP, &curgroup, sizeof(curgroup));
	multicast6_socket = NET_NO_SOCKET;
}

// ---- Start and restart ---------------------------------------------------------------------------------------

static void NET_OpenIP(void) {
	NET_GetLocalAddress();

	const int port = net_port->integer;
	const int port6 = net_port6->integer;
	int err;

	if (net_enabled->integer & NET_ENABLEV6) {
		for (int i = 0; i < 10; i++) {
			ip6_socket = NET_IP6Socket(net_ip6->string, port6 + i, &boundto, &err);
			if (ip6_socket != NET_NO_SOCKET) {
				Cvar_SetIntegerValue("net_port6", NET_BoundPort(ip6_socket));
				break;
			}
			if (err == EAFNOSUPPORT)
				break;
		}
		if (ip6_socket == NET_NO_SOCKET)
			Com_WPrintf("Couldn't bind to a v6 IP Address.\n");
	}

	if (net_enabled->integer & NET_ENABLEV4) {
		for (int i = 0; i < 10; i++) {
			ip_socket = NET_IPSocket(net_ip->string, port + i, &err);
			if (ip_socket != NET_NO_SOCKET) {
				const int bound = NET_BoundPort(ip_socket);
				Cvar_SetIntegerValue("net_port", bound);
				if (net_socksEnabled->integer)
					NET_OpenSocks(bound);
				break;
			}
			if (err == EAFNOSUPPORT)
				break;
		}
		if (ip_socket == NET_NO_SOCKET)
			Com_WPrintf("Couldn't bind to a v4 IP Address.\n");
	}

	// The dedicated program is IPv4 only; its net_enabled has no room for the multicast bit.
	if (!com_dedicatedProgram)
		NET_SetMulticast6();
}

static cvar_t *NET_DescribedCvar(const char *name, const char *value, int flags, const char *description) {
	cvar_t *cv = Cvar_Get(name, value, flags);
	if (description)
		Cvar_SetDescription(cv, description);
	return cv;
}

// Registers (or re-reads, applying latched values) every network cvar; the count of those
// changed since the last call, whose flags it clears.
static int NET_GetCvars(void) {
	int modified = 0;
	auto take = [&modified](cvar_t *cv) {
		modified += cv->modified ? 1 : 0;
		cv->modified = false;
		return cv;
	};

	if (com_dedicatedProgram)
		net_enabled = Cvar_Get("net_enabled", "1", CVAR_LATCH | CVAR_ARCHIVE | CVAR_NORESTART | CVAR_NODEFAULT, "0",
		                       "1", CV_INTEGER);
	else
		net_enabled = Cvar_Get("net_enabled", "3", CVAR_LATCH | CVAR_ARCHIVE | CVAR_NORESTART | CVAR_NODEFAULT, "0",
		                       "15", CV_INTEGER);
	Cvar_SetDescription(net_enabled, "Networking options, bitmask:\n 1: Enable IPv4\n 2: Enable IPv6\n 4: "
	                                 "Prioritize IPv6 connections over IPv4\n 8: Disable IPv6 multicast");
	take(net_enabled);

	net_ip = take(NET_DescribedCvar("net_ip", "0.0.0.0", CVAR_LATCH, nullptr));
	net_ip6 = take(NET_DescribedCvar("net_ip6", "::", CVAR_LATCH, nullptr));
	net_port = take(NET_DescribedCvar("net_port", va("%i", PORT_SERVER), CVAR_LATCH | CVAR_NORESTART, nullptr));
	net_port6 = take(NET_DescribedCvar("net_port6", va("%i", PORT_SERVER), CVAR_LATCH | CVAR_NORESTART, nullptr));

	constexpr int archived = CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT;
	net_mcast6addr = take(NET_DescribedCvar("net_mcast6addr", "ff04::5d17:20a4:9c3e:71b6", archived, nullptr));
	net_mcast6iface = take(NET_DescribedCvar("net_mcast6iface", "0", archived, nullptr));

	net_socksEnabled = take(NET_DescribedCvar("net_socksEnabled", "0", archived, nullptr));
	net_socksServer = take(NET_DescribedCvar("net_socksServer", "", archived, nullptr));
	net_socksPort = take(NET_DescribedCvar("net_socksPort", "1080", archived, nullptr));
	// The credentials are secrets: private (never shown to modules) and protected (modules
	// cannot set them); the password is never written to the configuration.
	net_socksUsername =
	    take(NET_DescribedCvar("net_socksUsername", "", archived | CVAR_PRIVATE | CVAR_PROTECTED, nullptr));
	net_socksPassword =
	    take(NET_DescribedCvar("net_socksPassword", "", CVAR_LATCH | CVAR_PRIVATE | CVAR_PROTECTED, nullptr));

	net_dropsim = Cvar_Get("net_dropSim", "0", CVAR_TEMP, "0", "100", CV_FLOAT);
	return modified;
}

void NET_Config(bool enableNetworking) {
	const int modified = NET_GetCvars();
	if (!net_enabled->integer)
		enableNetworking = false;

	bool stop = false, start = false;
	if (enableNetworking == networkingEnabled) {
		if (enableNetworking && modified)
			stop = start = true;
	} else {
		stop = !enableNetworking;
		start = enableNetworking;
		networkingEnabled = enableNetworking;
	}

	if (stop) {
		NET_CloseSocket(&ip_socket);
		if (multicast6_socket != ip6_socket)
			NET_CloseSocket(&multicast6_socket);
		else
			multicast6_socket = NET_NO_SOCKET;
		NET_CloseSocket(&ip6_socket);
		NET_CloseSocket(&socks_socket);
		usingSocks = false;
	}

	if (start && net_enabled->integer)
		NET_OpenIP();
}

void NET_Restart_f(void) {
	NET_Config(true);
}

void NET_Init(void) {
	// BSD sockets need no library start; the message stays for the logs that look for it.
	netInitialized = true;
	Com_DPrintf("Winsock Initialized\n");
	NET_Config(true);
	Cmd_AddCommand("net_restart", NET_Restart_f);
}

void NET_Shutdown(void) {
	if (!netInitialized)
		return;
	NET_Config(false);
	netInitialized = false;
}
