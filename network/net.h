// net.h: the network below the messages: addresses and UDP sockets (net_ip.cpp: IPv4,
// IPv6, IPv6 multicast, the SOCKS5 relay, the frame's wait on the sockets and the
// delivery of every datagram) and the sequenced channel above them (net_chan.cpp: the
// channel header, fragments and their reassembly, connectionless packets, the loopback
// queues between the two halves of one process and the delayed-packet queue).
//
// Everything here runs on the main thread. Sockets are non-blocking; the only wait is
// NET_Sleep's select, whose length the frame loop chooses.
#pragma once

#include "network/msg.h"
#include "shared/y_netadr.h"

struct sockaddr;

// ---- Limits --------------------------------------------------------------------------------------
constexpr int MAX_MSGLEN = 16384;                   // one message, reassembled or received
// A buffer that receives messages: a reassembled one is rebuilt with its 4-byte sequence in
// front, so the largest message the channel sends needs this much.
constexpr int MAX_MSGLEN_BUF = MAX_MSGLEN + 4;
constexpr int MAX_PACKETLEN = 1400;                 // one channel packet, one loopback slot
constexpr int FRAGMENT_SIZE = MAX_PACKETLEN - 100;  // bytes of message in one fragment
constexpr int PORT_SERVER = 27960;                  // the default port of an address text
constexpr int NET_MAX_LOCAL_ADDRESSES = 32;

// Bits of net_enabled.
constexpr int NET_ENABLEV4 = 0x01;
constexpr int NET_ENABLEV6 = 0x02;
constexpr int NET_PRIOV6 = 0x04;        // resolve to IPv6 first
constexpr int NET_DISABLEMCAST = 0x08;  // no IPv6 multicast

// The side a packet is sent from or read for: the two ends of the loopback between the
// local client and server.
enum netsrc_t : int { NS_CLIENT = 0, NS_SERVER = 1 };
extern const char *const netsrcString[2];  // "client", "server"

// ---- Sockets and addresses (net_ip.cpp) ------------------------------------------------------------
void NET_Init(void);
void NET_Shutdown(void);
// Registers and reads the network cvars, then opens or closes the sockets; reopens them
// when a network cvar changed and networking stays on.
void NET_Config(bool enableNetworking);
void NET_Restart_f(void);
// Waits at most usec microseconds for a datagram (or a typed console line); handles a
// bounded batch of waiting datagrams. 0 when it handled packets, 1 otherwise.
int NET_Sleep(int usec);

// Sends one datagram to a broadcast, IPv4, IPv6 or IPv6 multicast address (any other
// type is a fatal programming error). Failures of the socket layer are only printed.
void Sys_SendPacket(int length, const void *data, const netadr_t *to);

// Resolves a host name or numeric address: family NA_IP asks for IPv4, NA_IP6 for IPv6,
// anything else for either (in the order net_enabled prefers). The port is left 0.
bool Sys_StringToAdr(const char *s, netadr_t *a, netadrtype_t family);
// The resolver behind it: family is AF_INET, AF_INET6 or AF_UNSPEC; sadr is cleared and
// receives the chosen address, cut to sadr_len bytes.
bool Sys_StringToSockaddr(const char *s, struct sockaddr *sadr, int sadr_len, int family);

// Texts in static buffers, overwritten by the next call of the same function.
const char *NET_AdrToString(const netadr_t *a);       // without the port
const char *NET_AdrToStringwPort(const netadr_t *a);  // "a.b.c.d:port", "[v6]:port"

// Same type and the first netmask bits equal (a count past the address length, such as
// -1 taken as unsigned, compares the whole address). Loopbacks always match.
bool NET_CompareBaseAdrMask(const netadr_t *a, const netadr_t *b, unsigned netmask);
bool NET_CompareBaseAdr(const netadr_t *a, const netadr_t *b);  // without the port
bool NET_CompareAdr(const netadr_t *a, const netadr_t *b);      // with the port
bool NET_IsLocalAddress(const netadr_t *adr);                   // the loopback type
bool Sys_IsLANAddress(const netadr_t *adr);

void NET_GetLocalAddress(void);  // rebuilds the local address table from the host name
void Sys_ShowIP(void);           // prints it

void NET_JoinMulticast6(void);
void NET_LeaveMulticast6(void);

// The host's symbolic name of the last socket error (errno), "NO ERROR" for none.
const char *NET_ErrorString(void);

// Test seam: when set, every received datagram goes here with the side the engine would
// have given it to, instead of to the server or the client. Null in the programs.
extern void (*net_packetHook)(netsrc_t side, const netadr_t *from, msg_t *msg);
// At most this many datagrams are read per NET_Sleep, so that a flood of packets cannot
// keep the frame from running; the rest wait for the next call.
constexpr int NET_MAX_PACKETS_PER_WAIT = 128;

// ---- The sequenced channel (net_chan.cpp) --------------------------------------------------------
struct netchan_t {
	netsrc_t sock;            // the side that sends
	int dropped;              // packets missed before the last one accepted
	netadr_t remoteAddress;
	int yport;                // the client's port number in its packet headers (16 bits)
	int incomingSequence;     // last accepted sequence
	int outgoingSequence;     // next sequence to send; starts at 1

	int fragmentSequence;     // the message being reassembled
	int fragmentLength;
	byte fragmentBuffer[MAX_MSGLEN];

	bool unsentFragments;     // a fragmented message is still being sent
	int unsentFragmentStart;
	int unsentLength;
	byte unsentBuffer[MAX_MSGLEN];

	int challenge;
	int lastSentTime;
	int lastSentSize;

	bool legacy;              // the older protocol 68: no checksum word
	bool isLANAddress;
};

// Registers net_showPackets, net_showDrop and net_yPort (the random yport of start-up).
void Netchan_Init(int yport);
void Netchan_Setup(netsrc_t sock, netchan_t *chan, const netadr_t *adr, int yport, int challenge, bool legacy);
// A message of up to MAX_MSGLEN bytes (more is a drop error): one packet below
// FRAGMENT_SIZE, else the first fragment now and the rest by Netchan_TransmitNextFragment
// while chan->unsentFragments is set.
void Netchan_Transmit(netchan_t *chan, int length, const byte *data);
void Netchan_TransmitNextFragment(netchan_t *chan);
// True when msg now holds a complete, in-order message; its read position is then past
// the channel header (byte mode). False for a refused packet or an incomplete fragment.
bool Netchan_Process(netchan_t *chan, msg_t *msg);

// Loopback, delayed queue or socket, by the address and the packet-delay cvars.
void NET_SendPacket(netsrc_t sock, int length, const void *data, const netadr_t *to);
// The oldest loopback packet waiting for that side, read into net_message (whose storage
// the caller provides); false when none waits. The event loop drains both ends every frame.
bool NET_GetLoopPacket(netsrc_t sock, netadr_t *net_from, msg_t *net_message);
// Holds a packet back for delay ms (at most 999, divided by timeScale).
void NET_QueuePacket(int length, const void *data, const netadr_t *to, int delay);
void NET_FlushPacketQueue(void);

void NET_OutOfBandPrint(netsrc_t sock, const netadr_t *adr, const char *format, ...) LF_PRINTF(3, 4);
// Sends four 0xFF bytes and data (at most 2052 bytes), everything past the packet's
// first 12 bytes compressed: the client's connect request, whose "connect " stays plain.
void NET_OutOfBandCompress(netsrc_t sock, const netadr_t *adr, const byte *data, int len);

// 0 when the text does not parse or resolve, 1 for an address with a port, 2 for one
// that took the default port.
int NET_StringToAdr(const char *s, netadr_t *a, netadrtype_t family);
