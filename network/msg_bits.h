// msg_bits.h: the bit-mode store shared by msg.cpp and msg_delta.cpp, and a batch writer
// for the coders that write many small values in a row (the delta coders, runs of bytes).
//
// The batch writer produces exactly what the same sequence of MSG_WriteBits calls would:
// the same bits, the same bytes stored whole or ORed into, the same overflow point, the
// same bit position and current size afterwards. It only keeps the bits of several
// values in a 64-bit accumulator and stores them together, and checks the bounds with
// integers in registers, so a one-bit value costs a shift and an OR instead of a call.
// A message in byte mode is handed to MSG_WriteBits unchanged (with its errors).
#pragma once

#include <cstdint>
#include <cstring>

#include "network/msg.h"

// Stores the n low bits of v (n >= 1, pos % 8 + n <= 64) at bit position pos: a partial
// first byte is ORed into, every byte that begins inside the range is stored whole. This
// is exactly what writing the bits one by one does.
static inline void MSG_StoreBits(byte *data, int pos, uint64_t v, int n) {
	int idx = pos >> 3;
	const int last = (pos + n - 1) >> 3;
	uint64_t w = v << (pos & 7);
	if (pos & 7)
		data[idx] |= (byte)w;
	else
		data[idx] = (byte)w;
	while (idx < last) {
		w >>= 8;
		data[++idx] = (byte)w;
	}
}

// MSG_StoreBits with one 8-byte read-modify-write where the storage (size bytes) has the
// room: the bytes the plain store leaves alone are kept, the ones it stores whole are
// replaced, the partial first one is ORed into.
[[gnu::always_inline]] static inline void MSG_StoreBitsWide(byte *data, int size, int pos, uint64_t v, int n) {
	const int idx = pos >> 3;
	if (idx + 8 > size) {
		MSG_StoreBits(data, pos, v, n);
		return;
	}
	const int bytes = ((pos & 7) + n + 7) >> 3;  // 1..8 bytes touched
	const uint64_t touched = bytes == 8 ? ~0ull : (1ull << (8 * bytes)) - 1;
	const uint64_t replaced = (pos & 7) ? touched & ~0xFFull : touched;
	uint64_t word;
	memcpy(&word, data + idx, 8);
	word = (word & ~replaced) | (v << (pos & 7));
	memcpy(data + idx, &word, 8);
}

// The code of a bit-mode value of `bits` (1..32) bits: its (bits % 8) low bits raw, then
// a Huffman code for each further byte, lowest first. At most 7 + 4 * 11 = 51 bits.
[[gnu::always_inline]] static inline uint64_t MSG_BitCode(uint32_t value, int bits, int *length) {
	uint32_t v = bits == 32 ? value : value & ((1u << bits) - 1);
	const int raw = bits & 7;
	uint64_t acc = v & ((1u << raw) - 1);
	int n = raw;
	v >>= raw;
	for (int i = raw; i < bits; i += 8) {
		const unsigned entry = HuffmanEncoderTable[v & 255];
		acc |= (uint64_t)(entry >> 4) << n;
		n += (int)(entry & 15);
		v >>= 8;
	}
	*length = n;
	return acc;
}

struct msgBitWriter_t {
	msg_t *msg;
	uint64_t acc;  // bits not yet stored, the first at pos
	int n;         // how many
	int pos;       // bit position of acc's first bit
	int cap;       // bits acc may hold from pos: 64 - pos % 8, so that one store takes them
	int room;      // bits the storage still takes after acc; negative once stopped
	int start;     // the position at the beginning
	bool stopped;  // the message had overflowed, or a write was dropped
	bool oob;      // byte mode: every write goes to MSG_WriteBits
};

[[gnu::always_inline]] static inline void MSG_BitWriterBegin(msgBitWriter_t *w, msg_t *msg) {
	w->msg = msg;
	w->acc = 0;
	w->n = 0;
	w->pos = msg->bit;
	w->start = msg->bit;
	w->cap = 64 - (msg->bit & 7);
	w->stopped = msg->overflowed != 0;
	w->oob = msg->oob != 0;
	// A negative position takes no write at all, as MSG_WriteBits refuses it.
	w->room = w->stopped || msg->bit < 0 ? -1 : msg->maxbits - msg->bit;
}

[[gnu::always_inline]] static inline void MSG_BitWriterFlush(msgBitWriter_t *w) {
	if (w->n) {
		MSG_StoreBitsWide(w->msg->data, w->msg->maxsize, w->pos, w->acc, w->n);
		w->pos += w->n;
		w->cap = 64 - (w->pos & 7);
		w->acc = 0;
		w->n = 0;
	}
}

// A write that would end past the storage is dropped with every later one, and marks the
// message overflowed, as MSG_WriteBits does; a stopped writer drops everything.
[[gnu::always_inline]] static inline void MSG_BitWriterStop(msgBitWriter_t *w) {
	if (w->stopped)
		return;
	MSG_BitWriterFlush(w);
	w->msg->overflowed = 1;
	w->stopped = true;
	w->room = -1;
}

// Appends `length` (1..51) ready bits.
[[gnu::always_inline]] static inline void MSG_BitWriterPut(msgBitWriter_t *w, uint64_t code, int length) {
	if (length > w->room) {
		MSG_BitWriterStop(w);
		return;
	}
	if (w->n + length > w->cap)
		MSG_BitWriterFlush(w);
	w->acc |= code << w->n;
	w->n += length;
	w->room -= length;
}

// `count` one-bit writes of the low bits of `flags` (lowest first), then one write of a
// ready code of `length` bits (0 for none): a single append when everything fits, else
// write by write, so that an overflow falls exactly where the separate writes put it.
// plus + length must stay within 57 bits.
[[gnu::always_inline]] static inline void MSG_BitWriterFlagsThen(msgBitWriter_t *w, uint32_t flags, int count,
                                                                 uint64_t code, int length) {
	const int total = count + length;
	if (total <= w->room) {
		MSG_BitWriterPut(w, flags | (code << count), total);
		return;
	}
	for (int k = 0; k < count; k++)
		MSG_BitWriterPut(w, (flags >> k) & 1, 1);
	if (length)
		MSG_BitWriterPut(w, code, length);
}

// MSG_WriteBits(msg, value, bits), bits 1..32 or -1..-31 (the same width).
[[gnu::always_inline]] static inline void MSG_BitWriterBits(msgBitWriter_t *w, int value, int bits) {
	if (w->oob || bits == 0 || bits < -31 || bits > 32) {
		// Byte mode, or a width MSG_WriteBits refuses with its error.
		MSG_BitWriterFlush(w);
		MSG_WriteBits(w->msg, value, bits);
		return;
	}
	if (bits < 0)
		bits = -bits;
	if (bits < 8) {
		MSG_BitWriterPut(w, (uint32_t)value & ((1u << bits) - 1), bits);
		return;
	}
	int length;
	const uint64_t code = MSG_BitCode((uint32_t)value, bits, &length);
	MSG_BitWriterPut(w, code, length);
}

// Stores what is pending and leaves the message as the plain writes would have.
[[gnu::always_inline]] static inline void MSG_BitWriterEnd(msgBitWriter_t *w) {
	if (w->oob)
		return;
	MSG_BitWriterFlush(w);
	if (w->pos == w->start)
		return;  // no write was taken: the message is as it was
	msg_t *msg = w->msg;
	msg->bit = w->pos;
	msg->cursize = (w->pos >> 3) + 1;
	if (msg->cursize > msg->maxsize)
		msg->cursize = msg->maxsize;
}
