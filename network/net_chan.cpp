// net_chan.cpp: the sequenced channel and the packet dispatcher above the sockets.
//
// A channel packet is a little-endian header (sequence with bit 31 marking a fragment, the
// client's yport, a checksum that ties the packet to the connection's challenge, and for
// fragments their start and length) followed by message bytes. Messages of FRAGMENT_SIZE
// bytes or more travel as fragments of FRAGMENT_SIZE; a fragment shorter than that ends
// the message, so a message whose length is a multiple of it ends with an empty one.
// Anything stale, forged or out of place in a received packet drops just that packet.
//
// NET_SendPacket chooses between the loopback queues (the client and server halves of one
// process, 16 packets each), the delayed-packet queue (cl_packetDelay / sv_packetDelay)
// and the sockets of net_ip.cpp. Address texts are parsed here too (NET_StringToAdr).

#include "network/net.h"

#include <cstdarg>

#include "core/common.h"
#include "network/huffman.h"
#include "platform/sys.h"
#include "shared/y_hash.h"

const char *const netsrcString[2] = {"client", "server"};

static cvar_t *showpackets;
static cvar_t *showdrop;
static cvar_t *net_yport;

constexpr int FRAGMENT_BIT = 1 << 31;

void Netchan_Init(int yport) {
	yport &= 0xffff;
	showpackets = Cvar_Get("net_showPackets", "0", CVAR_TEMP, "0", "1", CV_INTEGER);
	showdrop = Cvar_Get("net_showDrop", "0", CVAR_TEMP, "0", "1", CV_INTEGER);
	net_yport = Cvar_Get("net_yPort", va("%i", yport), CVAR_INIT, nullptr, nullptr, CV_INTEGER);
}

static bool Netchan_ShowPackets(void) {
	return showpackets && showpackets->integer;
}

static bool Netchan_ShowDrop(void) {
	return (showdrop && showdrop->integer) || Netchan_ShowPackets();
}

void Netchan_Setup(netsrc_t sock, netchan_t *chan, const netadr_t *adr, int yport, int challenge, bool legacy) {
	memset(chan, 0, sizeof(*chan));
	chan->sock = sock;
	chan->remoteAddress = *adr;
	chan->yport = yport;
	chan->incomingSequence = 0;
	chan->outgoingSequence = 1;
	chan->challenge = challenge;
	chan->legacy = legacy;
	chan->isLANAddress = Sys_IsLANAddress(adr);
}

// The checksum word: challenge XOR (sequence * challenge), wrapping in 32 bits.
static int Netchan_Checksum(int challenge, int sequence) {
	const uint32_t c = (uint32_t)challenge;
	return (int)(c ^ ((uint32_t)sequence * c));
}

// The header every channel packet starts with; fragments add start and length after it.
static void Netchan_WriteHeader(const netchan_t *chan, msg_t *send, int sequence) {
	MSG_WriteLong(send, sequence);
	if (chan->sock == NS_CLIENT)
		MSG_WriteShort(send, net_yport ? net_yport->integer : chan->yport);
	if (!chan->legacy)
		MSG_WriteLong(send, Netchan_Checksum(chan->challenge, sequence & ~FRAGMENT_BIT));
}

void Netchan_TransmitNextFragment(netchan_t *chan) {
	byte send_buf[MAX_PACKETLEN];
	msg_t send;
	MSG_InitOOB(&send, send_buf, sizeof(send_buf));

	Netchan_WriteHeader(chan, &send, chan->outgoingSequence | FRAGMENT_BIT);
	int fragmentLength = FRAGMENT_SIZE;
	if (chan->unsentFragmentStart + fragmentLength > chan->unsentLength)
		fragmentLength = chan->unsentLength - chan->unsentFragmentStart;
	MSG_WriteShort(&send, chan->unsentFragmentStart);
	MSG_WriteShort(&send, fragmentLength);
	MSG_WriteData(&send, chan->unsentBuffer + chan->unsentFragmentStart, fragmentLength);

	NET_SendPacket(chan->sock, send.cursize, send.data, &chan->remoteAddress);
	chan->lastSentTime = Sys_Milliseconds();
	chan->lastSentSize = send.cursize;

	if (Netchan_ShowPackets())
		Com_Printf("%s send %4i : s=%i fragment=%i,%i\n", netsrcString[chan->sock], send.cursize,
		           chan->outgoingSequence, chan->unsentFragmentStart, fragmentLength);

	chan->unsentFragmentStart += fragmentLength;
	// A fragment shorter than FRAGMENT_SIZE tells the receiver the message is complete, so
	// a message of an exact multiple still owes one empty fragment.
	if (chan->unsentFragmentStart == chan->unsentLength && fragmentLength != FRAGMENT_SIZE) {
		chan->outgoingSequence++;
		chan->unsentFragments = false;
	}
}

void Netchan_Transmit(netchan_t *chan, int length, const byte *data) {
	if (length < 0 || length > MAX_MSGLEN)
		Com_Error(ERR_DROP, "Netchan_Transmit: length = %i", length);
	chan->unsentFragmentStart = 0;

	if (length >= FRAGMENT_SIZE) {
		chan->unsentFragments = true;
		chan->unsentLength = length;
		memcpy(chan->unsentBuffer, data, length);
		Netchan_TransmitNextFragment(chan);
		return;
	}

	byte send_buf[MAX_PACKETLEN];
	msg_t send;
	MSG_InitOOB(&send, send_buf, sizeof(send_buf));
	Netchan_WriteHeader(chan, &send, chan->outgoingSequence);
	chan->outgoingSequence++;
	MSG_WriteData(&send, data, length);

	NET_SendPacket(chan->sock, send.cursize, send.data, &chan->remoteAddress);
	chan->lastSentTime = Sys_Milliseconds();
	chan->lastSentSize = send.cursize;

	if (Netchan_ShowPackets())
		Com_Printf("%s send %4i : s=%i ack=%i\n", netsrcString[chan->sock], send.cursize,
		           chan->outgoingSequence - 1, chan->incomingSequence);
}

bool Netchan_Process(netchan_t *chan, msg_t *msg) {
	MSG_BeginReadingOOB(msg);
	int sequence = MSG_ReadLong(msg);
	if (chan->sock == NS_SERVER)
		MSG_ReadShort(msg);  // the yport: the server found this channel by it already
	const bool fragmented = (sequence & FRAGMENT_BIT) != 0;
	sequence &= ~FRAGMENT_BIT;

	if (!chan->legacy) {
		const int checksum = MSG_ReadLong(msg);
		if (checksum != Netchan_Checksum(chan->challenge, sequence))
			return false;
	}

	int fragmentStart = 0, fragmentLength = 0;
	if (fragmented) {
		fragmentStart = MSG_ReadShort(msg);
		fragmentLength = MSG_ReadShort(msg);
	}
	// A packet shorter than its own header read its fields past the end; in legacy mode,
	// where no checksum guards it, such a runt would otherwise advance the sequence.
	if (msg->readcount > msg->cursize)
		return false;

	if (Netchan_ShowPackets()) {
		if (fragmented)
			Com_Printf("%s recv %4i : s=%i fragment=%i,%i\n", netsrcString[chan->sock], msg->cursize, sequence,
			           fragmentStart, fragmentLength);
		else
			Com_Printf("%s recv %4i : s=%i\n", netsrcString[chan->sock], msg->cursize, sequence);
	}

	if (sequence <= chan->incomingSequence) {
		if (Netchan_ShowDrop())
			Com_Printf("%s:Out of order packet %i at %i\n", NET_AdrToString(&chan->remoteAddress), sequence,
			           chan->incomingSequence);
		return false;
	}

	chan->dropped = sequence - (chan->incomingSequence + 1);
	if (chan->dropped > 0 && Netchan_ShowDrop())
		Com_Printf("%s:Dropped %i packets at %i\n", NET_AdrToString(&chan->remoteAddress), chan->dropped, sequence);

	if (!fragmented) {
		chan->incomingSequence = sequence;
		return true;
	}

	if (sequence != chan->fragmentSequence) {
		chan->fragmentSequence = sequence;
		chan->fragmentLength = 0;
	}
	if (fragmentStart != chan->fragmentLength) {
		if (Netchan_ShowDrop())
			Com_Printf("%s:Dropped a message fragment\n", NET_AdrToString(&chan->remoteAddress));
		return false;
	}
	if (fragmentLength < 0 || msg->readcount + fragmentLength > msg->cursize ||
	    chan->fragmentLength + fragmentLength > (int)sizeof(chan->fragmentBuffer)) {
		if (Netchan_ShowDrop())
			Com_Printf("%s:illegal fragment length\n", NET_AdrToString(&chan->remoteAddress));
		return false;
	}

	memcpy(chan->fragmentBuffer + chan->fragmentLength, msg->data + msg->readcount, fragmentLength);
	chan->fragmentLength += fragmentLength;
	if (fragmentLength == FRAGMENT_SIZE)
		return false;  // more to come

	// The rebuilt message puts the 4-byte sequence in front of the reassembled bytes, so
	// it needs that much more room than the bytes alone.
	if (chan->fragmentLength + 4 > msg->maxsize) {
		Com_Printf("%s:fragmentLength %i > msg->maxsize\n", NET_AdrToString(&chan->remoteAddress),
		           chan->fragmentLength);
		return false;
	}

	const int le = LittleLong(sequence);
	memcpy(msg->data, &le, 4);
	memcpy(msg->data + 4, chan->fragmentBuffer, chan->fragmentLength);
	msg->cursize = chan->fragmentLength + 4;
	chan->fragmentLength = 0;
	msg->readcount = 4;
	msg->bit = 32;
	chan->incomingSequence = sequence;
	return true;
}

// ---- Loopback ------------------------------------------------------------------------------------

constexpr int MAX_LOOPBACK = 16;

struct loopmsg_t {
	byte data[MAX_PACKETLEN];
	int datalen;
};

// The counters only grow; the slot is the counter modulo MAX_LOOPBACK.
struct loopback_t {
	loopmsg_t msgs[MAX_LOOPBACK];
	int get, send;
};

static loopback_t loopbacks[2];

bool NET_GetLoopPacket(netsrc_t sock, netadr_t *net_from, msg_t *net_message) {
	loopback_t *loop = &loopbacks[sock];
	// A reader more than a queue behind has lost the oldest packets.
	if (loop->send - loop->get > MAX_LOOPBACK)
		loop->get = loop->send - MAX_LOOPBACK;
	if (loop->get >= loop->send)
		return false;

	const int i = loop->get & (MAX_LOOPBACK - 1);
	loop->get++;
	int len = loop->msgs[i].datalen;
	if (len > net_message->maxsize)
		len = net_message->maxsize;
	memcpy(net_message->data, loop->msgs[i].data, len);
	net_message->cursize = len;
	memset(net_from, 0, sizeof(*net_from));
	net_from->type = NA_LOOPBACK;
	return true;
}

static void NET_SendLoopPacket(netsrc_t sock, int length, const void *data) {
	// The channel and the connectionless senders never build more than a slot holds;
	// anything longer is refused whole rather than delivered cut.
	if (length < 0 || length > MAX_PACKETLEN) {
		Com_WPrintf("NET_SendLoopPacket: packet of %i bytes dropped\n", length);
		return;
	}
	loopback_t *loop = &loopbacks[sock ^ 1];
	const int i = loop->send & (MAX_LOOPBACK - 1);
	loop->send++;
	memcpy(loop->msgs[i].data, data, length);
	loop->msgs[i].datalen = length;
}

// ---- Delayed packets -------------------------------------------------------------------------------

struct packetQueue_t {
	packetQueue_t *next;
	int length;
	byte *data;
	netadr_t to;
	int release;
};

static packetQueue_t *packetQueue;

void NET_QueuePacket(int length, const void *data, const netadr_t *to, int delay) {
	if (length < 0)
		return;
	if (delay > 999)
		delay = 999;
	// A timeScale of 0 (a paused clock) leaves the delay as it is rather than dividing by it.
	float scale = com_timescale ? com_timescale->value : 1.0f;
	if (scale <= 0.0f)
		scale = 1.0f;

	// A tiny timeScale scales the delay past the int range, whose conversion would be
	// undefined (in practice a release time in the past: the packet left at once). No
	// delay is held longer than a day, well inside the wrapped comparison of the flush.
	float wait = (float)delay / scale;
	if (!(wait >= 0.0f))
		wait = 0.0f;
	else if (wait > 86400000.0f)
		wait = 86400000.0f;

	packetQueue_t *node = (packetQueue_t *)S_Malloc(sizeof(packetQueue_t));
	node->data = (byte *)S_Malloc(length > 0 ? length : 1);
	memcpy(node->data, data, length);
	node->length = length;
	node->to = *to;
	node->release = (int)((uint32_t)Sys_Milliseconds() + (uint32_t)wait);
	node->next = nullptr;

	if (!packetQueue) {
		packetQueue = node;
		return;
	}
	packetQueue_t *tail = packetQueue;
	while (tail->next)
		tail = tail->next;
	tail->next = node;
}

void NET_FlushPacketQueue(void) {
	if (!packetQueue)
		return;  // the clock is read only for packets that wait
	const int now = Sys_Milliseconds();
	while (packetQueue) {
		// Compared as a difference so that the clock's wrap does not hold packets forever.
		if ((int)((uint32_t)packetQueue->release - (uint32_t)now) >= 0)
			break;
		packetQueue_t *node = packetQueue;
		packetQueue = node->next;
		Sys_SendPacket(node->length, node->data, &node->to);
		Z_Free(node->data);
		Z_Free(node);
	}
}

// ---- Dispatch ---------------------------------------------------------------------------------------

void NET_SendPacket(netsrc_t sock, int length, const void *data, const netadr_t *to) {
	if (Netchan_ShowPackets() && length >= 4) {
		int first;
		memcpy(&first, data, 4);
		if (first == -1)
			Com_Printf("send packet %4i\n", length);
	}

	if (to->type == NA_LOOPBACK) {
		NET_SendLoopPacket(sock, length, data);
		return;
	}
	if (to->type == NA_BOT || to->type == NA_BAD)
		return;

	if (sock == NS_CLIENT && cl_packetdelay && cl_packetdelay->integer > 0)
		NET_QueuePacket(length, data, to, cl_packetdelay->integer);
	else if (sock == NS_SERVER && sv_packetdelay && sv_packetdelay->integer > 0)
		NET_QueuePacket(length, data, to, sv_packetdelay->integer);
	else
		Sys_SendPacket(length, data, to);
}

// ---- Connectionless packets ---------------------------------------------------------------------------

void NET_OutOfBandPrint(netsrc_t sock, const netadr_t *adr, const char *format, ...) {
	char string[MAX_PACKETLEN];
	string[0] = string[1] = string[2] = string[3] = (char)0xff;

	va_list argptr;
	va_start(argptr, format);
	const int len = Y_vsnprintf(string + 4, sizeof(string) - 4, format, argptr);
	va_end(argptr);

	NET_SendPacket(sock, len + 4, string, adr);
}

void NET_OutOfBandCompress(netsrc_t sock, const netadr_t *adr, const byte *data, int len) {
	byte string[2056];
	if (len < 0 || len > (int)sizeof(string) - 4) {
		Com_Printf("NET_OutOfBandCompress: packet of %i bytes is too long\n", len);
		return;
	}
	msg_t mbuf;
	MSG_InitOOB(&mbuf, string, sizeof(string));
	string[0] = string[1] = string[2] = string[3] = 0xff;
	memcpy(string + 4, data, len);
	mbuf.cursize = len + 4;
	// The four 0xFF bytes and "connect " stay plain: the receiver reads the command's
	// name before it knows the rest is compressed.
	Huff_Compress(&mbuf, 12);
	if (mbuf.overflowed) {
		Com_Printf("NET_OutOfBandCompress: packet of %i bytes does not fit compressed\n", len);
		return;
	}
	NET_SendPacket(sock, mbuf.cursize, mbuf.data, adr);
}

// ---- Address texts --------------------------------------------------------------------------------------

// The port text read as a decimal integer (white space and a sign first, digits up to the
// first other character, none giving 0), cut to 16 bits.
static uint16_t NET_ParsePort(const char *s) {
	while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
		s++;
	bool negative = false;
	if (*s == '+' || *s == '-')
		negative = *s++ == '-';
	uint32_t value = 0;
	while (*s >= '0' && *s <= '9')
		value = value * 10 + (uint32_t)(*s++ - '0');  // wraps; only the low 16 bits count
	if (negative)
		value = 0u - value;
	return (uint16_t)value;
}

int NET_StringToAdr(const char *s, netadr_t *a, netadrtype_t family) {
	if (!strcmp(s, "localhost")) {
		memset(a, 0, sizeof(*a));
		a->type = NA_LOOPBACK;
		return 1;
	}

	char base[MAX_STRING_CHARS];
	Y_strncpyz(base, s, sizeof(base));
	char *search = base;
	const char *port = nullptr;

	if (*base == '[') {
		search = base + 1;
		char *end = strchr(search, ']');
		if (end) {
			*end = '\0';
			if (end[1] == ':')
				port = end + 2;
		}
	} else {
		char *first = strchr(base, ':');
		if (!first || !strchr(first + 1, ':')) {
			if (first) {
				*first = '\0';
				port = first + 1;
			}
		} else {
			// A bare IPv6 address; a ']' in it still ends the host and may bring a port.
			char *end = strchr(base, ']');
			if (end) {
				*end = '\0';
				if (end[1] == ':')
					port = end + 2;
			}
		}
	}

	if (!Sys_StringToAdr(search, a, family)) {
		a->type = NA_BAD;
		return 0;
	}
	if (port) {
		a->port = BigShort((short)NET_ParsePort(port));
		return 1;
	}
	a->port = BigShort((short)PORT_SERVER);
	return 2;
}
