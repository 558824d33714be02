// msg.cpp: message buffers, the two coding modes and the typed readers and writers.
//
// Byte mode stores 8/16/32-bit values as little-endian bytes at cursize. Bit mode splits a
// value of w bits into w % 8 raw bits followed by its whole bytes, each sent as a symbol of
// the fixed Huffman code (huffman_static.cpp); everything is LSB first.
//
// Speed: a bit-mode value is gathered into one 64-bit accumulator (at most 7 raw bits and
// four 11-bit codes) and stored with one short byte loop; reading takes one 64-bit window
// and decodes every symbol from it with table lookups. Both check the bounds once per
// value, not per bit: a write that would end past maxbits is dropped whole and sets the
// overflowed flag, and the read window treats every byte at or beyond maxsize as zero, so
// no packet can make a reader touch memory outside the buffer. Runs of bytes (data and
// strings) go through the batch writer of msg_bits.h, which stores several codes at once;
// a byte-mode copy that fits is one memcpy.

#include <bit>
#include <climits>

#include "network/msg.h"
#include "network/msg_bits.h"

static_assert(std::endian::native == std::endian::little, "the bit windows load little-endian words");

// ---- Set-up -------------------------------------------------------------------------------

void MSG_Init(msg_t *buf, byte *data, int length) {
	memset(buf, 0, sizeof(*buf));
	buf->data = data;
	buf->maxsize = length;
	buf->maxbits = length * 8;
}

void MSG_InitOOB(msg_t *buf, byte *data, int length) {
	MSG_Init(buf, data, length);
	buf->oob = 1;
}

void MSG_Clear(msg_t *buf) {
	buf->cursize = 0;
	buf->overflowed = 0;
	buf->bit = 0;
}

void MSG_Bitstream(msg_t *buf) {
	buf->oob = 0;
}

void MSG_BeginReading(msg_t *msg) {
	msg->readcount = 0;
	msg->bit = 0;
	msg->oob = 0;
}

void MSG_BeginReadingOOB(msg_t *msg) {
	msg->readcount = 0;
	msg->bit = 0;
	msg->oob = 1;
}

void MSG_Copy(msg_t *buf, byte *data, int length, const msg_t *src) {
	if (length < src->cursize)
		Com_Error(ERR_DROP, "MSG_Copy: can't copy into a smaller msg_t buffer");
	*buf = *src;
	buf->data = data;
	// The copy keeps the source's capacity only where the new storage really has it: a
	// larger maxsize would let later writes run past the end of `data`.
	if (buf->maxsize > length) {
		buf->maxsize = length;
		buf->maxbits = length * 8;
	}
	memcpy(buf->data, src->data, src->cursize);
}

// ---- Bit access -----------------------------------------------------------------------------

// The 64 bits from byte pos / 8 on, shifted so that bit 0 is the bit at pos: at least 57
// valid bits. Bytes at or beyond maxsize read as zero.
static inline uint64_t MSG_PeekBits(const msg_t *msg, int pos) {
	const int idx = pos >> 3;
	uint64_t w = 0;
	if (idx + 8 <= msg->maxsize) {
		memcpy(&w, msg->data + idx, 8);
	} else {
		for (int k = 0; k < 8 && idx + k < msg->maxsize; k++)
			w |= (uint64_t)msg->data[idx + k] << (8 * k);
	}
	return w >> (pos & 7);
}

// A byte-mode byte at `index`, zero outside the storage.
static inline unsigned MSG_ByteAt(const msg_t *msg, int index) {
	return index >= 0 && index < msg->maxsize ? msg->data[index] : 0u;
}

void MSG_WriteBits(msg_t *msg, int value, int bits) {
	// Fast path for what the delta coders and the byte writers send most: one bit, a few
	// raw bits, or one byte as one symbol (at most 11 bits, so three bytes touched).
	if ((unsigned)(bits - 1) < 8u && !msg->oob && !msg->overflowed) {
		uint32_t code, n;
		if (bits == 8) {
			const unsigned entry = HuffmanEncoderTable[value & 255];
			code = entry >> 4;
			n = entry & 15;
		} else {
			code = (uint32_t)value & ((1u << bits) - 1);
			n = (uint32_t)bits;
		}
		if (msg->bit < 0 || msg->bit + (int)n > msg->maxbits) {
			msg->overflowed = 1;
			return;
		}
		MSG_StoreBits(msg->data, msg->bit, code, (int)n);
		msg->bit += (int)n;
		msg->cursize = (msg->bit >> 3) + 1;
		if (msg->cursize > msg->maxsize)
			msg->cursize = msg->maxsize;
		return;
	}
	if (bits == 0 || bits < -31 || bits > 32)
		Com_Error(ERR_DROP, "MSG_WriteBits: bad bits %i", bits);
	if (msg->overflowed)
		return;
	if (bits < 0)
		bits = -bits;

	if (msg->oob) {
		if (bits != 8 && bits != 16 && bits != 32)
			Com_Error(ERR_DROP, "can't write %d bits", bits);
		const int n = bits >> 3;
		if (msg->cursize < 0 || msg->cursize + n > msg->maxsize) {
			msg->overflowed = 1;
			return;
		}
		byte le[4];
		LittleStore32(le, (uint32_t)value);
		memcpy(msg->data + msg->cursize, le, (size_t)n);
		msg->cursize += n;
		msg->bit += bits;
		if (msg->bit > msg->maxbits)
			msg->overflowed = 1;
		return;
	}

	uint32_t v = bits == 32 ? (uint32_t)value : (uint32_t)value & ((1u << bits) - 1);
	const int raw = bits & 7;
	uint64_t acc = v & ((1u << raw) - 1);
	int n = raw;
	v >>= raw;
	for (int i = raw; i < bits; i += 8) {
		const unsigned entry = HuffmanEncoderTable[v & 255];
		acc |= (uint64_t)(entry >> 4) << n;
		n += entry & 15;
		v >>= 8;
	}
	if (msg->bit < 0 || msg->bit + n > msg->maxbits) {
		msg->overflowed = 1;
		return;
	}
	MSG_StoreBits(msg->data, msg->bit, acc, n);
	msg->bit += n;
	// One byte more than the completed ones, except when the storage is exactly full:
	// then there is no further byte to count.
	msg->cursize = msg->bit / 8 + 1;
	if (msg->cursize > msg->maxsize)
		msg->cursize = msg->maxsize;
}

int MSG_ReadBits(msg_t *msg, int bits) {
	// Fast path: one bit, a few raw bits, or one symbol, from a 32-bit window.
	if ((unsigned)(bits - 1) < 8u && !msg->oob && msg->bit >= 0 && msg->bit < msg->maxbits) {
		const int idx = msg->bit >> 3;
		uint32_t w;
		if (idx + 4 <= msg->maxsize) {
			memcpy(&w, msg->data + idx, 4);
		} else {
			w = 0;
			for (int k = 0; idx + k < msg->maxsize; k++)
				w |= (uint32_t)msg->data[idx + k] << (8 * k);
		}
		w >>= msg->bit & 7;
		uint32_t value;
		if (bits == 8) {
			const unsigned entry = HuffmanDecoderTable[w & 2047];
			value = entry & 255;
			msg->bit += (int)(entry >> 8);
		} else {
			value = w & ((1u << bits) - 1);
			msg->bit += bits;
		}
		msg->readcount = (msg->bit >> 3) + 1;
		return (int)value;
	}
	if (bits < -32 || bits > 32)
		Com_Error(ERR_DROP, "MSG_ReadBits: bad bits %i", bits);
	if (msg->bit >= msg->maxbits)
		return 0;
	const bool sgn = bits < 0;
	if (sgn)
		bits = -bits;

	uint32_t value;
	if (msg->oob) {
		if (bits != 8 && bits != 16 && bits != 32)
			Com_Error(ERR_DROP, "can't read %d bits", bits);
		// The field's bytes, those past the storage as zero, read as one little-endian value.
		byte le[4] = {0, 0, 0, 0};
		for (int k = 0; k < bits >> 3; k++)
			le[k] = (byte)MSG_ByteAt(msg, msg->readcount + k);
		value = LittleLoad32(le);
		if (bits == 16)
			value = (uint32_t)(int32_t)(int16_t)value;
		msg->readcount += bits >> 3;
		msg->bit += bits;
	} else {
		// At most 7 raw bits and four 11-bit codes: 51 bits, inside the 57-bit window.
		uint64_t w = MSG_PeekBits(msg, msg->bit);
		const int raw = bits & 7;
		value = (uint32_t)w & ((1u << raw) - 1);
		w >>= raw;
		int n = raw;
		for (int i = raw; i < bits; i += 8) {
			const unsigned entry = HuffmanDecoderTable[w & 2047];
			value |= (entry & 255u) << i;
			w >>= entry >> 8;
			n += entry >> 8;
		}
		msg->bit += n;
		msg->readcount = msg->bit / 8 + 1;
	}

	if (sgn && bits < 32 && (value & (1u << (bits - 1))))
		value |= ~((1u << bits) - 1);
	return (int)value;
}

// ---- Raw bit strings ----------------------------------------------------------------------------

void MSG_CopyBits(byte *out, const msg_t *msg, int start, int count) {
	if (count <= 0)
		return;
	memset(out, 0, (size_t)(count + 7) / 8);
	if (start < 0)
		return;
	// 56 bits at a time from the 57-bit window, stored at byte-aligned places of out.
	for (int k = 0; k < count; k += 56) {
		const int n = count - k < 56 ? count - k : 56;
		const uint64_t bits = MSG_PeekBits(msg, start + k) & ((1ull << n) - 1);
		for (int b = 0; b < (n + 7) / 8; b++)
			out[k / 8 + b] = (byte)(bits >> (8 * b));
	}
}

bool MSG_WriteBitString(msg_t *msg, const byte *bits, int count) {
	if (msg->oob || msg->overflowed || msg->bit < 0 || count < 0 || count > msg->maxbits - msg->bit)
		return false;
	if (count == 0)
		return true;
	// Chunks of 56 bits (seven whole bytes of the string), each stored as one write of
	// those bits would store them; a chunk is one 8-byte load where the string has them.
	const int bytes = (count + 7) / 8;
	int pos = msg->bit;
	for (int k = 0; k < count; k += 56) {
		const int n = count - k < 56 ? count - k : 56;
		const int at = k / 8;
		uint64_t chunk = 0;
		if (at + 8 <= bytes) {
			memcpy(&chunk, bits + at, 8);
		} else {
			for (int b = 0; at + b < bytes; b++)
				chunk |= (uint64_t)bits[at + b] << (8 * b);
		}
		MSG_StoreBitsWide(msg->data, msg->maxsize, pos, chunk & ((1ull << n) - 1), n);
		pos += n;
	}
	msg->bit = pos;
	msg->cursize = (pos >> 3) + 1;
	if (msg->cursize > msg->maxsize)
		msg->cursize = msg->maxsize;
	return true;
}

// ---- Writers ----------------------------------------------------------------------------------

void MSG_WriteChar(msg_t *sb, int c) {
	MSG_WriteBits(sb, c, 8);
}

void MSG_WriteByte(msg_t *sb, int c) {
	MSG_WriteBits(sb, c, 8);
}

void MSG_WriteShort(msg_t *sb, int c) {
	MSG_WriteBits(sb, c, 16);
}

void MSG_WriteLong(msg_t *sb, int c) {
	MSG_WriteBits(sb, c, 32);
}

void MSG_WriteFloat(msg_t *sb, float f) {
	MSG_WriteBits(sb, std::bit_cast<int>(f), 32);
}

void MSG_WriteData(msg_t *buf, const void *data, int length) {
	const byte *p = (const byte *)data;
	if (length <= 0)
		return;
	if (buf->oob) {
		// Byte mode: one copy when every byte fits, which is what byte-by-byte writing
		// then does; anything else goes byte by byte to the same overflow point.
		if (!buf->overflowed && buf->cursize >= 0 && length <= buf->maxsize - buf->cursize &&
		    buf->bit <= buf->maxbits - 8 * length) {
			memcpy(buf->data + buf->cursize, p, (size_t)length);
			buf->cursize += length;
			buf->bit += 8 * length;
			return;
		}
		for (int i = 0; i < length; i++)
			MSG_WriteBits(buf, p[i], 8);
		return;
	}
	msgBitWriter_t w;
	MSG_BitWriterBegin(&w, buf);
	for (int i = 0; i < length && !w.stopped; i++) {
		const unsigned entry = HuffmanEncoderTable[p[i]];
		MSG_BitWriterPut(&w, entry >> 4, (int)(entry & 15));
	}
	MSG_BitWriterEnd(&w);
}

// Truncation toward zero as the processor does it: a value outside the int range (or not
// a number) gives INT_MIN instead of undefined behaviour, whose low bits are 0.
static int MSG_TruncateFloat(float f) {
	if (f >= -2147483648.0f && f < 2147483648.0f)
		return (int)f;
	return INT_MIN;
}

void MSG_WriteAngle(msg_t *sb, float f) {
	MSG_WriteBits(sb, MSG_TruncateFloat(f * 0.7111111f) & 255, 8);
}

void MSG_WriteAngle16(msg_t *sb, float f) {
	MSG_WriteBits(sb, MSG_TruncateFloat(f * 182.04445f) & 65535, 16);
}

// Text goes out byte by byte; bytes above 127 and '%' travel as '.', so that no peer
// can hand a format directive or a high byte to the other side's printing.
static void MSG_WriteText(msg_t *sb, const char *s, size_t limit, const char *warning) {
	if (s) {
		const size_t len = strlen(s);
		if (len > limit) {
			Com_Printf("%s", warning);
		} else {
			msgBitWriter_t w;
			MSG_BitWriterBegin(&w, sb);
			for (size_t i = 0; i < len; i++) {
				int c = (byte)s[i];
				if (c > 127 || c == '%')
					c = '.';
				MSG_BitWriterBits(&w, c, 8);
			}
			MSG_BitWriterEnd(&w);
		}
	}
	MSG_WriteBits(sb, 0, 8);
}

void MSG_WriteString(msg_t *sb, const char *s) {
	MSG_WriteText(sb, s, MAX_STRING_CHARS - 1, "MSG_WriteString: MAX_STRING_CHARS\n");
}

void MSG_WriteBigString(msg_t *sb, const char *s) {
	MSG_WriteText(sb, s, BIG_INFO_STRING - 1, "MSG_WriteBigString: BIG_INFO_STRING\n");
}

// ---- Readers -----------------------------------------------------------------------------------

int MSG_ReadChar(msg_t *msg) {
	const int c = (signed char)MSG_ReadBits(msg, 8);
	return msg->readcount > msg->cursize ? -1 : c;
}

int MSG_ReadByte(msg_t *msg) {
	const int c = (byte)MSG_ReadBits(msg, 8);
	return msg->readcount > msg->cursize ? -1 : c;
}

int MSG_ReadShort(msg_t *msg) {
	const int c = (short)MSG_ReadBits(msg, 16);
	return msg->readcount > msg->cursize ? -1 : c;
}

int MSG_ReadLong(msg_t *msg) {
	const int c = MSG_ReadBits(msg, 32);
	return msg->readcount > msg->cursize ? -1 : c;
}

float MSG_ReadFloat(msg_t *msg) {
	const float f = std::bit_cast<float>(MSG_ReadBits(msg, 32));
	return msg->readcount > msg->cursize ? -1.0f : f;
}

float MSG_ReadAngle16(msg_t *msg) {
	return (float)(MSG_ReadShort(msg) * 360.0 / 65536);
}

void MSG_ReadData(msg_t *msg, void *data, int len) {
	byte *p = (byte *)data;
	for (int i = 0; i < len; i++)
		p[i] = (byte)MSG_ReadByte(msg);
}

// Reads bytes into buf (size bytes with the terminator) until a 0, the end of the message
// or a full buffer. The byte that finds the buffer full is read and dropped: for a string
// of the longest length a writer sends, that byte is its terminator, which must not be
// left behind for the next reader. With stopAtLine a line feed ends the text too.
static const char *MSG_ReadText(msg_t *msg, char *buf, int size, bool stopAtLine) {
	int l = 0;
	for (;;) {
		int c = MSG_ReadByte(msg);
		if (c == -1 || c == 0 || (stopAtLine && c == '\n'))
			break;
		if (l >= size - 1)
			break;
		if (c > 127 || c == '%')
			c = '.';
		buf[l++] = (char)c;
	}
	buf[l] = '\0';
	return buf;
}

const char *MSG_ReadString(msg_t *msg) {
	static char string[MAX_STRING_CHARS];
	return MSG_ReadText(msg, string, sizeof(string), false);
}

const char *MSG_ReadBigString(msg_t *msg) {
	static char string[BIG_INFO_STRING];
	return MSG_ReadText(msg, string, sizeof(string), false);
}

const char *MSG_ReadStringLine(msg_t *msg) {
	static char string[MAX_STRING_CHARS];
	return MSG_ReadText(msg, string, sizeof(string), true);
}
