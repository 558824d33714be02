// y_hash.cpp: the table hash, CRC-32 and the hexadecimal colour parsers.
//
// The CRC table is built by the compiler (a constexpr loop), so there is no first-call
// race and no start-up cost; it is the classic byte-at-a-time table, which is fast
// enough for the bytecode images and maps it guards.
#include "shared/y_hash.h"

#include <array>

#include "shared/y_shared.h"

// Folds case, turns '\' into '/' and '.' into the terminator: the hash stops at the
// first dot.
static constexpr std::array<byte, 256> MakeHashLocase() {
	std::array<byte, 256> t{};
	for (int i = 0; i < 256; i++)
		t[i] = (byte)Y_tolower(i);
	t['\\'] = '/';
	t['.'] = 0;
	return t;
}
static constexpr std::array<byte, 256> hash_locase = MakeHashLocase();

unsigned Com_GenerateHashValue(const char *fname, unsigned size) {
	if (!fname)
		return 0;
	uint32_t hash = 0;
	for (const byte *s = (const byte *)fname;; s++) {
		byte c = hash_locase[*s];
		if (c == 0)
			break;
		hash = hash * 101u + c;
	}
	hash = hash ^ (hash >> 10) ^ (hash >> 20);
	return hash & (size - 1u);
}

static constexpr std::array<uint32_t, 256> MakeCrcTable() {
	std::array<uint32_t, 256> t{};
	for (uint32_t i = 0; i < 256; i++) {
		uint32_t c = i;
		for (int k = 0; k < 8; k++)
			c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
		t[i] = c;
	}
	return t;
}
static constexpr std::array<uint32_t, 256> crc_table = MakeCrcTable();

uint32_t crc32_buffer(const byte *buf, unsigned len) {
	if (!buf || len == 0)
		return 0;
	uint32_t crc = 0xFFFFFFFFu;
	for (unsigned i = 0; i < len; i++)
		crc = crc_table[(crc ^ buf[i]) & 0xff] ^ (crc >> 8);
	return crc ^ 0xFFFFFFFFu;
}

static int HexDigit(int c) {
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

int Com_HexStrToInt(const char *str) {
	if (!str || str[0] != '0' || str[1] != 'x' || str[2] == '\0')
		return -1;
	uint32_t n = 0;
	for (const char *s = str + 2; *s; s++) {
		int d = HexDigit((unsigned char)*s);
		if (d < 0)
			return -1;
		n = n * 16u + (uint32_t)d;
	}
	return (int)n;
}

int Com_ParseHex(const char *text) {
	uint32_t value = 0;
	if (!text)
		return 0;
	for (const char *s = text; *s; s++) {
		int d = HexDigit((unsigned char)*s);
		value = value * 16u + (uint32_t)(d < 0 ? 0 : d);
	}
	return (int)value;
}

// The two characters at pos and pos + 1 as a hexadecimal byte; a text that ends before
// them gives missing (it is never read past its terminator).
static int HexPairAt(const char *text, int pos, int missing) {
	if (!text)
		return missing;
	for (int i = 0; i < pos; i++)
		if (text[i] == '\0')
			return missing;
	if (text[pos] == '\0')
		return missing;
	char pair[3] = {text[pos], text[pos + 1], '\0'};
	int v = Com_ParseHex(pair);
	return v < 0 ? 0 : v > 255 ? 255 : v;
}

int hexToRed(const char *text) { return HexPairAt(text, 2, 0); }
int hexToGreen(const char *text) { return HexPairAt(text, 4, 0); }
int hexToBlue(const char *text) { return HexPairAt(text, 6, 0); }
int hexToAlpha(const char *text) { return HexPairAt(text, 8, 255); }

struct namedColor_t {
	const char *name;
	byte rgb[3];
};

static const namedColor_t namedColors[] = {
	{"red", {255, 0, 0}},       {"green", {0, 255, 0}},     {"yellow", {255, 255, 0}},
	{"blue", {0, 0, 255}},      {"cyan", {0, 255, 255}},    {"magenta", {255, 0, 255}},
	{"white", {255, 255, 255}}, {"ltgrey", {192, 192, 192}}, {"mdgrey", {128, 128, 128}},
	{"dkgrey", {64, 64, 64}},   {"black", {0, 0, 0}},
};

void hexToRGBA(byte *rgba, const char *text, bool opaque) {
	if (!text) {
		rgba[0] = rgba[1] = rgba[2] = 0;
		rgba[3] = 255;
		return;
	}
	for (const namedColor_t &c : namedColors) {
		if (!Y_stricmp(text, c.name)) {
			rgba[0] = c.rgb[0];
			rgba[1] = c.rgb[1];
			rgba[2] = c.rgb[2];
			rgba[3] = 255;
			return;
		}
	}
	rgba[0] = (byte)hexToRed(text);
	rgba[1] = (byte)hexToGreen(text);
	rgba[2] = (byte)hexToBlue(text);
	rgba[3] = opaque ? 255 : (byte)hexToAlpha(text);
}

bool Com_GetHashColor(const char *str, byte *rgb) {
	rgb[0] = rgb[1] = rgb[2] = 0;
	if (!str || str[0] != '#')
		return false;
	int digits[6];
	int n = 0;
	for (const char *s = str + 1; *s; s++) {
		int d = HexDigit((unsigned char)*s);
		if (d < 0 || n == 6)
			return false;
		digits[n++] = d;
	}
	if (n == 3) {
		for (int i = 0; i < 3; i++)
			rgb[i] = (byte)(digits[i] * 17);
		return true;
	}
	if (n == 6) {
		for (int i = 0; i < 3; i++)
			rgb[i] = (byte)(digits[i * 2] * 16 + digits[i * 2 + 1]);
		return true;
	}
	return false;
}
