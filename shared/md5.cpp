// md5.cpp: MD5 (RFC 1321), hexadecimal digests of buffers, and the keyed address hash.
//
// The keyed hash is HMAC-shaped: an inner and an outer context are each primed with one
// 64-byte block of random key material, and every call works on copies of them, so the
// key itself is never stored in clear after Com_MD5Init. The key comes from the platform's
// cryptographic source only; a predictable key would let anyone forge connection
// challenges, so there is no weak fallback.
#include "shared/md5.h"

#include <cerrno>
#include <cstring>

#include "platform/sys.h"
#include "shared/y_shared.h"

// ---- MD5 ---------------------------------------------------------------------------------

void MD5Init(MD5Context *ctx) {
	ctx->buf[0] = 0x67452301u;
	ctx->buf[1] = 0xefcdab89u;
	ctx->buf[2] = 0x98badcfeu;
	ctx->buf[3] = 0x10325476u;
	ctx->bits = 0;
	memset(ctx->in, 0, sizeof(ctx->in));
}

#define MD5_F1(x, y, z) (z ^ (x & (y ^ z)))
#define MD5_F2(x, y, z) MD5_F1(z, x, y)
#define MD5_F3(x, y, z) (x ^ y ^ z)
#define MD5_F4(x, y, z) (y ^ (x | ~z))
#define MD5STEP(f, w, x, y, z, data, s) \
	(w += f(x, y, z) + (data), w = (w << (s)) | (w >> (32 - (s))), w += x)

void MD5Transform(uint32_t buf[4], const unsigned char block[64]) {
	uint32_t in[16];
	for (int i = 0; i < 16; i++)
		in[i] = LittleLoad32(block + i * 4);
	uint32_t a = buf[0], b = buf[1], c = buf[2], d = buf[3];

	MD5STEP(MD5_F1, a, b, c, d, in[0] + 0xd76aa478u, 7);
	MD5STEP(MD5_F1, d, a, b, c, in[1] + 0xe8c7b756u, 12);
	MD5STEP(MD5_F1, c, d, a, b, in[2] + 0x242070dbu, 17);
	MD5STEP(MD5_F1, b, c, d, a, in[3] + 0xc1bdceeeu, 22);
	MD5STEP(MD5_F1, a, b, c, d, in[4] + 0xf57c0fafu, 7);
	MD5STEP(MD5_F1, d, a, b, c, in[5] + 0x4787c62au, 12);
	MD5STEP(MD5_F1, c, d, a, b, in[6] + 0xa8304613u, 17);
	MD5STEP(MD5_F1, b, c, d, a, in[7] + 0xfd469501u, 22);
	MD5STEP(MD5_F1, a, b, c, d, in[8] + 0x698098d8u, 7);
	MD5STEP(MD5_F1, d, a, b, c, in[9] + 0x8b44f7afu, 12);
	MD5STEP(MD5_F1, c, d, a, b, in[10] + 0xffff5bb1u, 17);
	MD5STEP(MD5_F1, b, c, d, a, in[11] + 0x895cd7beu, 22);
	MD5STEP(MD5_F1, a, b, c, d, in[12] + 0x6b901122u, 7);
	MD5STEP(MD5_F1, d, a, b, c, in[13] + 0xfd987193u, 12);
	MD5STEP(MD5_F1, c, d, a, b, in[14] + 0xa679438eu, 17);
	MD5STEP(MD5_F1, b, c, d, a, in[15] + 0x49b40821u, 22);

	MD5STEP(MD5_F2, a, b, c, d, in[1] + 0xf61e2562u, 5);
	MD5STEP(MD5_F2, d, a, b, c, in[6] + 0xc040b340u, 9);
	MD5STEP(MD5_F2, c, d, a, b, in[11] + 0x265e5a51u, 14);
	MD5STEP(MD5_F2, b, c, d, a, in[0] + 0xe9b6c7aau, 20);
	MD5STEP(MD5_F2, a, b, c, d, in[5] + 0xd62f105du, 5);
	MD5STEP(MD5_F2, d, a, b, c, in[10] + 0x02441453u, 9);
	MD5STEP(MD5_F2, c, d, a, b, in[15] + 0xd8a1e681u, 14);
	MD5STEP(MD5_F2, b, c, d, a, in[4] + 0xe7d3fbc8u, 20);
	MD5STEP(MD5_F2, a, b, c, d, in[9] + 0x21e1cde6u, 5);
	MD5STEP(MD5_F2, d, a, b, c, in[14] + 0xc33707d6u, 9);
	MD5STEP(MD5_F2, c, d, a, b, in[3] + 0xf4d50d87u, 14);
	MD5STEP(MD5_F2, b, c, d, a, in[8] + 0x455a14edu, 20);
	MD5STEP(MD5_F2, a, b, c, d, in[13] + 0xa9e3e905u, 5);
	MD5STEP(MD5_F2, d, a, b, c, in[2] + 0xfcefa3f8u, 9);
	MD5STEP(MD5_F2, c, d, a, b, in[7] + 0x676f02d9u, 14);
	MD5STEP(MD5_F2, b, c, d, a, in[12] + 0x8d2a4c8au, 20);

	MD5STEP(MD5_F3, a, b, c, d, in[5] + 0xfffa3942u, 4);
	MD5STEP(MD5_F3, d, a, b, c, in[8] + 0x8771f681u, 11);
	MD5STEP(MD5_F3, c, d, a, b, in[11] + 0x6d9d6122u, 16);
	MD5STEP(MD5_F3, b, c, d, a, in[14] + 0xfde5380cu, 23);
	MD5STEP(MD5_F3, a, b, c, d, in[1] + 0xa4beea44u, 4);
	MD5STEP(MD5_F3, d, a, b, c, in[4] + 0x4bdecfa9u, 11);
	MD5STEP(MD5_F3, c, d, a, b, in[7] + 0xf6bb4b60u, 16);
	MD5STEP(MD5_F3, b, c, d, a, in[10] + 0xbebfbc70u, 23);
	MD5STEP(MD5_F3, a, b, c, d, in[13] + 0x289b7ec6u, 4);
	MD5STEP(MD5_F3, d, a, b, c, in[0] + 0xeaa127fau, 11);
	MD5STEP(MD5_F3, c, d, a, b, in[3] + 0xd4ef3085u, 16);
	MD5STEP(MD5_F3, b, c, d, a, in[6] + 0x04881d05u, 23);
	MD5STEP(MD5_F3, a, b, c, d, in[9] + 0xd9d4d039u, 4);
	MD5STEP(MD5_F3, d, a, b, c, in[12] + 0xe6db99e5u, 11);
	MD5STEP(MD5_F3, c, d, a, b, in[15] + 0x1fa27cf8u, 16);
	MD5STEP(MD5_F3, b, c, d, a, in[2] + 0xc4ac5665u, 23);

	MD5STEP(MD5_F4, a, b, c, d, in[0] + 0xf4292244u, 6);
	MD5STEP(MD5_F4, d, a, b, c, in[7] + 0x432aff97u, 10);
	MD5STEP(MD5_F4, c, d, a, b, in[14] + 0xab9423a7u, 15);
	MD5STEP(MD5_F4, b, c, d, a, in[5] + 0xfc93a039u, 21);
	MD5STEP(MD5_F4, a, b, c, d, in[12] + 0x655b59c3u, 6);
	MD5STEP(MD5_F4, d, a, b, c, in[3] + 0x8f0ccc92u, 10);
	MD5STEP(MD5_F4, c, d, a, b, in[10] + 0xffeff47du, 15);
	MD5STEP(MD5_F4, b, c, d, a, in[1] + 0x85845dd1u, 21);
	MD5STEP(MD5_F4, a, b, c, d, in[8] + 0x6fa87e4fu, 6);
	MD5STEP(MD5_F4, d, a, b, c, in[15] + 0xfe2ce6e0u, 10);
	MD5STEP(MD5_F4, c, d, a, b, in[6] + 0xa3014314u, 15);
	MD5STEP(MD5_F4, b, c, d, a, in[13] + 0x4e0811a1u, 21);
	MD5STEP(MD5_F4, a, b, c, d, in[4] + 0xf7537e82u, 6);
	MD5STEP(MD5_F4, d, a, b, c, in[11] + 0xbd3af235u, 10);
	MD5STEP(MD5_F4, c, d, a, b, in[2] + 0x2ad7d2bbu, 15);
	MD5STEP(MD5_F4, b, c, d, a, in[9] + 0xeb86d391u, 21);

	buf[0] += a;
	buf[1] += b;
	buf[2] += c;
	buf[3] += d;
}

void MD5Update(MD5Context *ctx, const void *data, unsigned len) {
	const unsigned char *p = (const unsigned char *)data;
	unsigned used = (unsigned)((ctx->bits >> 3) & 0x3f);  // bytes already in ctx->in
	ctx->bits += (uint64_t)len << 3;

	if (used) {
		unsigned room = 64 - used;
		if (len < room) {
			memcpy(ctx->in + used, p, len);
			return;
		}
		memcpy(ctx->in + used, p, room);
		MD5Transform(ctx->buf, ctx->in);
		p += room;
		len -= room;
	}
	while (len >= 64) {
		MD5Transform(ctx->buf, p);
		p += 64;
		len -= 64;
	}
	if (len)
		memcpy(ctx->in, p, len);
}

void MD5Final(MD5Context *ctx, unsigned char digest[16]) {
	unsigned used = (unsigned)((ctx->bits >> 3) & 0x3f);
	uint64_t bits = ctx->bits;

	ctx->in[used++] = 0x80;
	if (used > 56) {
		memset(ctx->in + used, 0, 64 - used);
		MD5Transform(ctx->buf, ctx->in);
		used = 0;
	}
	memset(ctx->in + used, 0, 56 - used);
	LittleStore32(ctx->in + 56, (uint32_t)bits);
	LittleStore32(ctx->in + 60, (uint32_t)(bits >> 32));
	MD5Transform(ctx->buf, ctx->in);

	for (int i = 0; i < 4; i++)
		LittleStore32(digest + i * 4, ctx->buf[i]);
	memset(ctx, 0, sizeof(*ctx));
}

// ---- Hexadecimal digests -------------------------------------------------------------------

static void MD5_Hex(const unsigned char digest[16], char out[33]) {
	static const char hex[] = "0123456789ABCDEF";
	for (int i = 0; i < 16; i++) {
		out[i * 2] = hex[digest[i] >> 4];
		out[i * 2 + 1] = hex[digest[i] & 15];
	}
	out[32] = '\0';
}

const char *Com_MD5Buf(const void *data1, int length1, const void *data2, int length2) {
	static char final[33];
	MD5Context md5;
	unsigned char digest[16];

	MD5Init(&md5);
	if (data1 && length1 > 0)
		MD5Update(&md5, data1, (unsigned)length1);
	if (data2 && length2 > 0)
		MD5Update(&md5, data2, (unsigned)length2);
	MD5Final(&md5, digest);
	MD5_Hex(digest, final);
	return final;
}

// ---- Keyed address hash -------------------------------------------------------------------

static MD5Context md5_inner, md5_outer;
static bool md5_keyed;

void Com_MD5Init(void) {
	unsigned char key[128];
	errno = 0;
	if (!Sys_RandomBytes(key, (int)sizeof(key))) {
		memset(key, 0, sizeof(key));
		md5_keyed = false;
		Com_Error(ERR_FATAL, "Com_MD5Init: the system's random source failed (%s); "
		          "refusing to make connection challenges with a predictable key", strerror(errno));
	}
	MD5Init(&md5_inner);
	MD5Update(&md5_inner, key, 64);
	MD5Init(&md5_outer);
	MD5Update(&md5_outer, key + 64, 64);
	memset(key, 0, sizeof(key));
	md5_keyed = true;
}

unsigned Com_MD5Addr(const netadr_t *addr, unsigned number) {
	// A hash under the all-zero key would be forgeable: key on first use when the caller
	// has not done it yet.
	if (!md5_keyed)
		Com_MD5Init();

	MD5Context ctx = md5_inner;
	unsigned char digest[16];

	switch (addr->type) {
	case NA_BROADCAST:
	case NA_IP:
		MD5Update(&ctx, addr->ip, 4);
		break;
	case NA_IP6:
	case NA_MULTICAST6:
		MD5Update(&ctx, addr->ip6, 16);
		break;
	default:
		break;
	}
	MD5Update(&ctx, &addr->port, 2);  // as stored, in network order
	unsigned char num[4];
	LittleStore32(num, number);
	MD5Update(&ctx, num, 4);
	MD5Final(&ctx, digest);

	ctx = md5_outer;
	MD5Update(&ctx, digest, 16);
	MD5Final(&ctx, digest);
	return LittleLoad32(digest);
}
