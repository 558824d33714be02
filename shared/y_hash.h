// y_hash.h: the name hash of every name-keyed table, CRC-32, byte-order helpers and the
// parsers of hexadecimal and named colours (y_hash.cpp).
#pragma once

#include <cstdint>
#include <cstring>

typedef unsigned char byte;

// Bucket of a name in a table of size buckets (a power of two; 0 leaves the hash
// unmasked). Case, '\' against '/' and everything from the first '.' do not count, so
// the tables still compare full names within a bucket.
unsigned Com_GenerateHashValue(const char *fname, unsigned size);

// CRC-32 of IEEE 802.3 (zlib's and PNG's); a length of 0 gives 0.
uint32_t crc32_buffer(const byte *buf, unsigned len);

// ---- Byte order -------------------------------------------------------------------------
// The host is little-endian: little-endian file fields use the NoSwap forms, big-endian
// ones (and ports in network order) the Swap forms.
inline short ShortSwap(short l) {
	uint16_t u = (uint16_t)l;
	return (short)(uint16_t)((u >> 8) | (u << 8));
}
inline short ShortNoSwap(short l) { return l; }
inline int LongSwap(int l) { return (int)__builtin_bswap32((uint32_t)l); }
inline int LongNoSwap(int l) { return l; }
inline int64_t Long64Swap(int64_t l) { return (int64_t)__builtin_bswap64((uint64_t)l); }
inline int64_t Long64NoSwap(int64_t l) { return l; }
inline float FloatSwap(const float *f) {
	uint32_t u;
	memcpy(&u, f, 4);
	u = __builtin_bswap32(u);
	float out;
	memcpy(&out, &u, 4);
	return out;
}
inline float FloatNoSwap(const float *f) { return *f; }
inline void CopyShortSwap(void *dest, const void *src) {
	const byte *s = (const byte *)src;
	byte *d = (byte *)dest;
	d[0] = s[1];
	d[1] = s[0];
}
inline void CopyLongSwap(void *dest, const void *src) {
	const byte *s = (const byte *)src;
	byte *d = (byte *)dest;
	d[0] = s[3];
	d[1] = s[2];
	d[2] = s[1];
	d[3] = s[0];
}

// Little-endian 32-bit fields of files, packets and digests, byte by byte: no alignment
// needed and the same on any host. The one load/store pair for such fields.
inline uint32_t LittleLoad32(const void *p) {
	const byte *b = (const byte *)p;
	return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}
inline void LittleStore32(void *p, uint32_t v) {
	byte *b = (byte *)p;
	b[0] = (byte)v;
	b[1] = (byte)(v >> 8);
	b[2] = (byte)(v >> 16);
	b[3] = (byte)(v >> 24);
}

// The usual spellings for file readers.
inline short LittleShort(short l) { return ShortNoSwap(l); }
inline int LittleLong(int l) { return LongNoSwap(l); }
inline float LittleFloat(float f) { return FloatNoSwap(&f); }
inline short BigShort(short l) { return ShortSwap(l); }
inline int BigLong(int l) { return LongSwap(l); }
inline float BigFloat(float f) { return FloatSwap(&f); }

// ---- Hexadecimal numbers and colours ----------------------------------------------------------
int Com_HexStrToInt(const char *str);  // "0x" and at least one hex digit, else -1
int Com_ParseHex(const char *text);    // non-digits count as 0
// Channels of a "0xRRGGBB[AA]" text (the first two characters are not looked at); a text
// that ends early gives 0 for a missing channel (255 for a missing alpha).
int hexToRed(const char *text);
int hexToGreen(const char *text);
int hexToBlue(const char *text);
int hexToAlpha(const char *text);
void hexToRGBA(byte *rgba, const char *text, bool opaque);  // colour names or 0xRRGGBBAA
bool Com_GetHashColor(const char *str, byte *rgb);          // "#rgb" or "#rrggbb"
