// md5.h: the MD5 digest (RFC 1321) and its uses (md5.cpp, md5_file.cpp): hexadecimal
// digests of buffers and files, and the keyed 32-bit address hash of the server's
// connection challenges.
#pragma once

#include <cstdint>

#include "shared/y_netadr.h"

struct MD5Context {
	uint32_t buf[4];      // state words
	uint64_t bits;        // message length in bits
	unsigned char in[64]; // the block being filled
};

void MD5Init(MD5Context *ctx);
void MD5Update(MD5Context *ctx, const void *data, unsigned len);
void MD5Final(MD5Context *ctx, unsigned char digest[16]);  // clears the context
void MD5Transform(uint32_t buf[4], const unsigned char block[64]);

// 32 upper-case hexadecimal digits of MD5(data1 followed by data2); a null part or a
// length of 0 or below is left out. Static buffer, overwritten by the next call.
const char *Com_MD5Buf(const void *data1, int length1, const void *data2, int length2);

// The same for the first length bytes of a file outside the game folders (0, or more than
// the file holds, means all of it), after prefix when prefix_len is not 0 and it is not
// empty. The empty text when the file cannot be opened or is empty. Its own static buffer.
const char *Com_MD5File(const char *filename, int length, const char *prefix, int prefix_len);

// Draws a new secret key for Com_MD5Addr from the system's cryptographic random source.
// There is no weak fallback: without that source it is a fatal error.
void Com_MD5Init(void);

// Keyed hash of an address (its bytes and port) and a number. The key never leaves the
// process and changes at every Com_MD5Init.
unsigned Com_MD5Addr(const netadr_t *addr, unsigned number);
