// puff.cpp: raw deflate decoder.
//
// Canonical Huffman codes are described, as RFC 1951 builds them, by the count of codes of
// each length and the symbols in canonical order. Decoding walks those lengths one bit at
// a time; that alone is several times slower than zlib, so each code also gets a
// 1024-entry lookup table of its codes of up to 10 bits (nearly every code in practice),
// indexed by the next 10 input bits. Longer codes, and the unused space of incomplete
// codes, fall back to the bit-by-bit walk, which also decides every error case, so the
// results are those of the plain walk.
//
// Input is read through a 64-bit bit buffer refilled 8 bytes at a time while that many
// remain, byte by byte near the end. Past the end the buffer holds zeros and the count
// of valid bits goes negative once a read needs missing bits: every read checks that
// before its bits are used, so running out is reported (result 2) exactly where a
// bit-at-a-time reader would have stopped. No allocation: the tables of a dynamic block
// are on the stack (about 8 KB), the fixed code's tables are built by the compiler.
#include "shared/puff.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int MAXBITS = 15;     // longest code
constexpr int MAXLCODES = 286;  // literal/length codes a dynamic block may declare
constexpr int MAXDCODES = 30;   // distance codes a dynamic block may declare
constexpr int MAXCODES = MAXLCODES + MAXDCODES;
constexpr int FIXLCODES = 288;  // literal/length symbols of the fixed code
constexpr int FASTBITS = 10;    // bits looked up at once
constexpr int FASTSIZE = 1 << FASTBITS;

// Set when the input ran out: the caller returns 2 at once.
constexpr int PUFF_OUT_OF_INPUT = 2;

struct huffman_t {
	int16_t count[MAXBITS + 1];  // codes of each length (count[0]: unused symbols)
	int16_t symbol[FIXLCODES];   // symbols in canonical order
	uint16_t fast[FASTSIZE];     // symbol << 4 | length, 0 when the code is longer
};

struct state_t {
	unsigned char *out;
	unsigned long outlen;  // capacity (unused when out is null)
	unsigned long outcnt;

	const unsigned char *in;
	unsigned long inlen;
	unsigned long incnt;   // bytes moved into bitbuf

	uint64_t bitbuf;       // next bits, least significant first; zeros past the input
	int bitcnt;            // valid bits in bitbuf; below 0 once a read ran out
};

// Brings bitcnt up to at least 57 bits, or to all that is left of the input.
inline void refill(state_t *s) {
	if (s->inlen - s->incnt >= 8) {
		// Loads 8 bytes at once; the bits above the new count are those of the next bytes,
		// which the next refill ORs in again at the same positions.
		uint64_t v;
		memcpy(&v, s->in + s->incnt, 8);
		s->bitbuf |= v << s->bitcnt;
		s->incnt += (unsigned long)((63 - s->bitcnt) >> 3);
		s->bitcnt |= 56;
		return;
	}
	while (s->bitcnt <= 56 && s->incnt < s->inlen) {
		s->bitbuf |= (uint64_t)s->in[s->incnt++] << s->bitcnt;
		s->bitcnt += 8;
	}
}

// n bits (at most 32) as a number; the caller checks s->bitcnt < 0 before using it.
inline int bits(state_t *s, int n) {
	if (s->bitcnt < n)
		refill(s);
	int v = (int)(s->bitbuf & ((1ull << n) - 1));
	s->bitbuf >>= n;
	s->bitcnt -= n;
	return v;
}

// Canonical decoding one bit at a time: the reference for every case the table leaves
// out. Returns the symbol, -9 when no code of up to 15 bits matches, or PUFF_OUT_OF_INPUT.
int decode_slow(state_t *s, const huffman_t *h) {
	if (s->bitcnt < MAXBITS)
		refill(s);
	int code = 0, first = 0, index = 0;
	for (int len = 1; len <= MAXBITS; len++) {
		if (len > s->bitcnt)
			return -PUFF_OUT_OF_INPUT;
		code |= (int)((s->bitbuf >> (len - 1)) & 1);
		int count = h->count[len];
		if (code - count < first) {
			s->bitbuf >>= len;
			s->bitcnt -= len;
			return h->symbol[index + (code - first)];
		}
		index += count;
		first += count;
		first <<= 1;
		code <<= 1;
	}
	return -9;
}

// The next symbol of code h, -9, or -PUFF_OUT_OF_INPUT.
inline int decode(state_t *s, const huffman_t *h) {
	if (s->bitcnt < FASTBITS)
		refill(s);
	unsigned entry = h->fast[s->bitbuf & (FASTSIZE - 1)];
	if (entry) {
		int len = (int)(entry & 15);
		if (len <= s->bitcnt) {
			s->bitbuf >>= len;
			s->bitcnt -= len;
			return (int)(entry >> 4);
		}
		return -PUFF_OUT_OF_INPUT;
	}
	return decode_slow(s, h);
}

constexpr unsigned reverse_bits(unsigned code, int len) {
	unsigned r = 0;
	for (int i = 0; i < len; i++) {
		r = (r << 1) | (code & 1);
		code >>= 1;
	}
	return r;
}

// Builds h from the code lengths of n symbols. Returns 0 for a complete code (or one with
// no codes at all), a negative number for an over-subscribed one, and the number of
// unused codes for an incomplete one.
constexpr int construct(huffman_t *h, const int16_t *length, int n) {
	for (int len = 0; len <= MAXBITS; len++)
		h->count[len] = 0;
	for (int symbol = 0; symbol < n; symbol++)
		h->count[length[symbol]]++;
	for (int i = 0; i < FASTSIZE; i++)
		h->fast[i] = 0;
	if (h->count[0] == n)
		return 0;

	int left = 1;
	for (int len = 1; len <= MAXBITS; len++) {
		left <<= 1;
		left -= h->count[len];
		if (left < 0)
			return left;
	}

	int16_t offs[MAXBITS + 1] = {};
	for (int len = 1; len < MAXBITS; len++)
		offs[len + 1] = (int16_t)(offs[len] + h->count[len]);
	for (int symbol = 0; symbol < n; symbol++)
		if (length[symbol] != 0)
			h->symbol[offs[length[symbol]]++] = (int16_t)symbol;

	// The lookup table: every FASTBITS-bit pattern that starts with a code of up to
	// FASTBITS bits (codes are read first bit first, hence the reversal).
	unsigned code = 0;
	int index = 0;
	for (int len = 1; len <= FASTBITS; len++) {
		for (int i = 0; i < h->count[len]; i++) {
			unsigned rev = reverse_bits(code + (unsigned)i, len);
			uint16_t entry = (uint16_t)(h->symbol[index + i] << 4 | len);
			for (unsigned r = rev; r < (unsigned)FASTSIZE; r += 1u << len)
				h->fast[r] = entry;
		}
		index += h->count[len];
		code = (code + (unsigned)h->count[len]) << 1;
	}
	return left;
}

constexpr huffman_t fixed_lencode_build() {
	huffman_t h{};
	int16_t lengths[FIXLCODES] = {};
	for (int symbol = 0; symbol < FIXLCODES; symbol++)
		lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
	construct(&h, lengths, FIXLCODES);
	return h;
}

constexpr huffman_t fixed_distcode_build() {
	huffman_t h{};
	int16_t lengths[MAXDCODES] = {};
	for (int symbol = 0; symbol < MAXDCODES; symbol++)
		lengths[symbol] = 5;
	construct(&h, lengths, MAXDCODES);  // incomplete: codes 30 and 31 decode as errors
	return h;
}

constexpr huffman_t fixed_lencode = fixed_lencode_build();
constexpr huffman_t fixed_distcode = fixed_distcode_build();

constexpr int16_t lbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int16_t lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int16_t dbase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int16_t dext[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

int stored(state_t *s) {
	// Drop the rest of the current byte and give back the whole bytes still buffered.
	s->incnt -= (unsigned long)(s->bitcnt >> 3);
	s->bitbuf = 0;
	s->bitcnt = 0;

	if (s->inlen - s->incnt < 4)
		return 2;
	const unsigned char *p = s->in + s->incnt;
	unsigned len = (unsigned)p[0] | (unsigned)p[1] << 8;
	if (p[2] != (~len & 0xff) || p[3] != ((~len >> 8) & 0xff))
		return -2;
	s->incnt += 4;
	if (s->inlen - s->incnt < len)
		return 2;
	if (s->out) {
		if (s->outlen - s->outcnt < len)
			return 1;
		memcpy(s->out + s->outcnt, s->in + s->incnt, len);
	}
	s->outcnt += len;
	s->incnt += len;
	return 0;
}

int codes(state_t *s, const huffman_t *lencode, const huffman_t *distcode) {
	for (;;) {
		// One refill covers a whole length/distance pair (at most 48 bits).
		if (s->bitcnt < 48)
			refill(s);
		int symbol = decode(s, lencode);
		if (symbol < 0)
			return symbol == -PUFF_OUT_OF_INPUT ? PUFF_OUT_OF_INPUT : symbol;
		if (symbol < 256) {
			if (s->out) {
				if (s->outcnt == s->outlen)
					return 1;
				s->out[s->outcnt] = (unsigned char)symbol;
			}
			s->outcnt++;
			continue;
		}
		if (symbol == 256)
			return 0;

		symbol -= 257;
		if (symbol >= 29)
			return -9;
		unsigned len = (unsigned)(lbase[symbol] + bits(s, lext[symbol]));
		if (s->bitcnt < 0)
			return PUFF_OUT_OF_INPUT;

		symbol = decode(s, distcode);
		if (symbol < 0)
			return symbol == -PUFF_OUT_OF_INPUT ? PUFF_OUT_OF_INPUT : symbol;
		unsigned long dist = (unsigned long)(dbase[symbol] + bits(s, dext[symbol]));
		if (s->bitcnt < 0)
			return PUFF_OUT_OF_INPUT;
		if (dist > s->outcnt)
			return -10;

		if (s->out) {
			if (s->outlen - s->outcnt < len)
				return 1;
			unsigned char *to = s->out + s->outcnt;
			const unsigned char *from = to - dist;
			unsigned n = len;
			if (dist >= 8) {
				// Chunks of 8 never overlap their own source at this distance, and stay
				// within the len bytes checked above.
				while (n >= 8) {
					memcpy(to, from, 8);
					to += 8;
					from += 8;
					n -= 8;
				}
			}
			while (n--)
				*to++ = *from++;  // byte by byte: overlapping copies repeat the pattern
		}
		s->outcnt += len;
	}
}

int fixed(state_t *s) { return codes(s, &fixed_lencode, &fixed_distcode); }

int dynamic(state_t *s) {
	static constexpr int16_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
	int16_t lengths[MAXCODES];
	huffman_t lencode, distcode;

	int nlen = bits(s, 5) + 257;
	int ndist = bits(s, 5) + 1;
	int ncode = bits(s, 4) + 4;
	if (s->bitcnt < 0)
		return PUFF_OUT_OF_INPUT;
	if (nlen > MAXLCODES || ndist > MAXDCODES)
		return -3;

	int index;
	for (index = 0; index < ncode; index++)
		lengths[order[index]] = (int16_t)bits(s, 3);
	if (s->bitcnt < 0)
		return PUFF_OUT_OF_INPUT;
	for (; index < 19; index++)
		lengths[order[index]] = 0;
	if (construct(&lencode, lengths, 19) != 0)
		return -4;

	index = 0;
	while (index < nlen + ndist) {
		int symbol = decode(s, &lencode);
		if (symbol < 0)
			return symbol == -PUFF_OUT_OF_INPUT ? PUFF_OUT_OF_INPUT : symbol;
		if (symbol < 16) {
			lengths[index++] = (int16_t)symbol;
			continue;
		}
		int16_t len = 0;
		if (symbol == 16) {
			if (index == 0)
				return -5;
			len = lengths[index - 1];
			symbol = 3 + bits(s, 2);
		} else if (symbol == 17) {
			symbol = 3 + bits(s, 3);
		} else {
			symbol = 11 + bits(s, 7);
		}
		if (s->bitcnt < 0)
			return PUFF_OUT_OF_INPUT;
		if (index + symbol > nlen + ndist)
			return -6;
		while (symbol--)
			lengths[index++] = len;
	}

	// Incomplete codes are allowed only as a single code of length 1.
	int err = construct(&lencode, lengths, nlen);
	if (err && (err < 0 || nlen != lencode.count[0] + lencode.count[1]))
		return -7;
	err = construct(&distcode, lengths + nlen, ndist);
	if (err && (err < 0 || ndist != distcode.count[0] + distcode.count[1]))
		return -8;

	return codes(s, &lencode, &distcode);
}

}  // namespace

int puff(unsigned char *dest, unsigned long *destlen, const unsigned char *source, unsigned long *sourcelen) {
	state_t s;
	s.out = dest;
	s.outlen = *destlen;
	s.outcnt = 0;
	s.in = source;
	s.inlen = source ? *sourcelen : 0;
	s.incnt = 0;
	s.bitbuf = 0;
	s.bitcnt = 0;

	int err;
	int last;
	do {
		last = bits(&s, 1);
		int type = bits(&s, 2);
		if (s.bitcnt < 0) {
			err = PUFF_OUT_OF_INPUT;
			break;
		}
		err = type == 0 ? stored(&s) : type == 1 ? fixed(&s) : type == 2 ? dynamic(&s) : -1;
		if (err != 0)
			break;
	} while (!last);

	if (err <= 0) {
		*destlen = s.outcnt;
		*sourcelen = s.incnt - (unsigned long)(s.bitcnt >> 3);  // whole bytes not used
	}
	return err;
}
