// Fuzz target: the channel's receiver on arbitrary packets. The first byte picks the side,
// legacy mode and the size of the receive buffer; the rest is a series of packets, each
// with a 2-byte length in front, fed in order to one fresh channel so that reassembly runs
// across them. Outside legacy mode the checksum word of each packet is set right, since a
// random one would stop nearly every packet at the first check. Each packet sits in heap
// storage of exactly the buffer's size, so any read or write past it is caught. The target
// traps when an accepted message breaks the channel's promises (its size within the
// buffer, its read position inside it, sequences that only grow) or a drop error escapes.

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "network/net.h"

namespace {

constexpr int kChallenge = 0x2468ace1;

void Init() {
	static bool done;
	if (done)
		return;
	done = true;
	LF_FuzzEngineInit();
	Netchan_Init(0x1234);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Init();
	if (size < 1)
		return 0;
	const uint8_t control = data[0];
	data++;
	size--;

	const netsrc_t side = (control & 1) ? NS_SERVER : NS_CLIENT;
	const bool legacy = (control & 2) != 0;
	// Mostly the full buffer, sometimes a small one to reach the oversize checks.
	static const int kSizes[4] = {MAX_MSGLEN, MAX_MSGLEN + 4, 2605, 64};
	const int maxsize = kSizes[(control >> 2) & 3];

	static netchan_t chan;
	netadr_t from{};
	from.type = NA_IP;
	from.ip[0] = 127;
	from.ip[3] = 1;
	Netchan_Setup(side, &chan, &from, 0x1234, kChallenge, legacy);

	com_recoveryPointSet = true;
	if (setjmp(abortframe))
		__builtin_trap();  // the receiver never raises an error

	// Plain heap memory of exactly maxsize bytes: the sanitizer sees every byte past it.
	byte *storage = (byte *)malloc(maxsize);
	int lastSequence = chan.incomingSequence;
	while (size >= 2) {
		int len = data[0] | (data[1] << 8);
		data += 2;
		size -= 2;
		if ((size_t)len > size)
			len = (int)size;
		if (len > maxsize)
			len = maxsize;
		memcpy(storage, data, len);
		data += len;
		size -= len;

		const int checksumAt = side == NS_SERVER ? 6 : 4;
		if (!legacy && len >= checksumAt + 4) {
			int32_t seq;
			memcpy(&seq, storage, 4);
			const uint32_t s = (uint32_t)seq & 0x7fffffffu;
			const uint32_t sum = (uint32_t)kChallenge ^ (s * (uint32_t)kChallenge);
			memcpy(storage + checksumAt, &sum, 4);
		}

		msg_t msg;
		MSG_Init(&msg, storage, maxsize);
		msg.cursize = len;
		if (Netchan_Process(&chan, &msg)) {
			if (msg.cursize < 0 || msg.cursize > maxsize || msg.readcount < 0 || msg.readcount > msg.cursize)
				__builtin_trap();
			if (chan.incomingSequence <= lastSequence)
				__builtin_trap();
			lastSequence = chan.incomingSequence;
		}
		if (chan.fragmentLength < 0 || chan.fragmentLength > MAX_MSGLEN)
			__builtin_trap();
	}
	com_recoveryPointSet = false;
	free(storage);
	return 0;
}
