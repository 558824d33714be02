// md4.cpp: MD4 (RFC 1320) and Com_BlockChecksum, its digest folded to 32 bits.
//
// The state is passed explicitly instead of through a file-level pointer, so calls from
// different threads cannot mix their states; the steps are otherwise the classic ones:
// begin, 64-byte compressions while at least 64 bytes remain, then the tail.
//
// Two quirks are kept on purpose because peers compute the same numbers: the bit count
// is only 32 bits wide (blocks of 512 MB and more differ from RFC 1320), and an empty
// block runs the tail twice, so its checksum is not the folded digest of "".
#include "shared/md4.h"

#include <cstdint>
#include <cstring>

#include "shared/y_hash.h"

namespace {

struct mdfour_t {
	uint32_t A, B, C, D;
	uint32_t totalN;  // bytes processed
};

inline uint32_t lshift(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }
inline uint32_t F(uint32_t X, uint32_t Y, uint32_t Z) { return (X & Y) | (~X & Z); }
inline uint32_t G(uint32_t X, uint32_t Y, uint32_t Z) { return (X & Y) | (X & Z) | (Y & Z); }
inline uint32_t H(uint32_t X, uint32_t Y, uint32_t Z) { return X ^ Y ^ Z; }

void mdfour_begin(mdfour_t *md) {
	md->A = 0x67452301u;
	md->B = 0xefcdab89u;
	md->C = 0x98badcfeu;
	md->D = 0x10325476u;
	md->totalN = 0;
}

// Byte by byte, so the caller's buffer needs no alignment and the host's order does not
// matter.
void copy64(uint32_t M[16], const unsigned char *in) {
	for (int i = 0; i < 16; i++)
		M[i] = LittleLoad32(in + i * 4);
}

void mdfour64(mdfour_t *md, const uint32_t X[16]) {
	uint32_t A = md->A, B = md->B, C = md->C, D = md->D;
	uint32_t AA = A, BB = B, CC = C, DD = D;

#define ROUND1(a, b, c, d, k, s) a = lshift(a + F(b, c, d) + X[k], s)
#define ROUND2(a, b, c, d, k, s) a = lshift(a + G(b, c, d) + X[k] + 0x5A827999u, s)
#define ROUND3(a, b, c, d, k, s) a = lshift(a + H(b, c, d) + X[k] + 0x6ED9EBA1u, s)
	ROUND1(A, B, C, D, 0, 3);  ROUND1(D, A, B, C, 1, 7);  ROUND1(C, D, A, B, 2, 11);  ROUND1(B, C, D, A, 3, 19);
	ROUND1(A, B, C, D, 4, 3);  ROUND1(D, A, B, C, 5, 7);  ROUND1(C, D, A, B, 6, 11);  ROUND1(B, C, D, A, 7, 19);
	ROUND1(A, B, C, D, 8, 3);  ROUND1(D, A, B, C, 9, 7);  ROUND1(C, D, A, B, 10, 11); ROUND1(B, C, D, A, 11, 19);
	ROUND1(A, B, C, D, 12, 3); ROUND1(D, A, B, C, 13, 7); ROUND1(C, D, A, B, 14, 11); ROUND1(B, C, D, A, 15, 19);

	ROUND2(A, B, C, D, 0, 3);  ROUND2(D, A, B, C, 4, 5);  ROUND2(C, D, A, B, 8, 9);   ROUND2(B, C, D, A, 12, 13);
	ROUND2(A, B, C, D, 1, 3);  ROUND2(D, A, B, C, 5, 5);  ROUND2(C, D, A, B, 9, 9);   ROUND2(B, C, D, A, 13, 13);
	ROUND2(A, B, C, D, 2, 3);  ROUND2(D, A, B, C, 6, 5);  ROUND2(C, D, A, B, 10, 9);  ROUND2(B, C, D, A, 14, 13);
	ROUND2(A, B, C, D, 3, 3);  ROUND2(D, A, B, C, 7, 5);  ROUND2(C, D, A, B, 11, 9);  ROUND2(B, C, D, A, 15, 13);

	ROUND3(A, B, C, D, 0, 3);  ROUND3(D, A, B, C, 8, 9);  ROUND3(C, D, A, B, 4, 11);  ROUND3(B, C, D, A, 12, 15);
	ROUND3(A, B, C, D, 2, 3);  ROUND3(D, A, B, C, 10, 9); ROUND3(C, D, A, B, 6, 11);  ROUND3(B, C, D, A, 14, 15);
	ROUND3(A, B, C, D, 1, 3);  ROUND3(D, A, B, C, 9, 9);  ROUND3(C, D, A, B, 5, 11);  ROUND3(B, C, D, A, 13, 15);
	ROUND3(A, B, C, D, 3, 3);  ROUND3(D, A, B, C, 11, 9); ROUND3(C, D, A, B, 7, 11);  ROUND3(B, C, D, A, 15, 15);
#undef ROUND1
#undef ROUND2
#undef ROUND3

	md->A = A + AA;
	md->B = B + BB;
	md->C = C + CC;
	md->D = D + DD;
}

void mdfour_tail(mdfour_t *md, const unsigned char *in, int n) {
	unsigned char buf[128] = {};
	uint32_t M[16];

	md->totalN += (uint32_t)n;
	uint32_t b = md->totalN * 8u;  // the 32-bit bit count
	if (n)
		memcpy(buf, in, (size_t)n);
	buf[n] = 0x80;

	int at = n <= 55 ? 56 : 120;
	LittleStore32(buf + at, b);

	copy64(M, buf);
	mdfour64(md, M);
	if (n > 55) {
		copy64(M, buf + 64);
		mdfour64(md, M);
	}
}

}  // namespace

unsigned Com_BlockChecksum(const void *buffer, int length) {
	mdfour_t md;
	const unsigned char *in = (const unsigned char *)buffer;
	int n = length > 0 && buffer ? length : 0;

	mdfour_begin(&md);
	if (n == 0)
		mdfour_tail(&md, in, 0);  // the empty block's extra padding block (see above)
	while (n >= 64) {
		uint32_t M[16];
		copy64(M, in);
		mdfour64(&md, M);
		in += 64;
		n -= 64;
		md.totalN += 64;
	}
	mdfour_tail(&md, in, n);
	return md.A ^ md.B ^ md.C ^ md.D;
}
