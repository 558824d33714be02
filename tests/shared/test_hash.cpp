// Tests of the digests and checksums: CRC-32, MD5 and MD4 against their published test
// suites, the folded block checksum (including its empty-block rule), the keyed address
// hash and its random key, the table hash, byte order and the colour parsers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "shared/md4.h"
#include "shared/md5.h"
#include "shared/y_shared.h"
#include "shared_stubs.h"

// ---- A controllable random source -----------------------------------------------------------
namespace {
bool PatternBytes(unsigned char *out, int len) {
	for (int i = 0; i < len; i++)
		out[i] = (unsigned char)i;
	return true;
}
bool FailingBytes(unsigned char *, int) {
	errno = ENOSYS;
	return false;
}
bool (*const systemBytes)(unsigned char *, int) = lftest::randomBytes;
}  // namespace

namespace {

std::string Lower(std::string s) {
	for (char &c : s)
		c = (char)tolower((unsigned char)c);
	return s;
}

TEST(Crc32, MatchesTheStandard) {
	EXPECT_EQ(crc32_buffer((const byte *)"123456789", 9), 0xCBF43926u);
	EXPECT_EQ(crc32_buffer((const byte *)"x", 0), 0u);
	std::mt19937 rng(7);
	for (unsigned len : {1u, 3u, 255u, 4096u, 100001u}) {
		std::vector<byte> data(len);
		for (auto &b : data)
			b = (byte)rng();
		EXPECT_EQ(crc32_buffer(data.data(), len), (uint32_t)crc32(0, data.data(), len)) << len;
	}
}

struct DigestCase {
	const char *text;
	const char *md5;
	const char *md4;
};

// RFC 1321 and RFC 1320, appendix A.5 of each.
const DigestCase rfcSuite[] = {
	{"", "d41d8cd98f00b204e9800998ecf8427e", "31d6cfe0d16ae931b73c59d7e0c089c0"},
	{"a", "0cc175b9c0f1b6a831c399e269772661", "bde52cb31de33e46245e05fbdbd6fb24"},
	{"abc", "900150983cd24fb0d6963f7d28e17f72", "a448017aaf21d8525fc10ae87aa6729d"},
	{"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "d9130a8164549fe818874806e1c7014b"},
	{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b", "d79e1c308aa5bbcdeea8ed63df412da9"},
	{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f",
	 "043f8582f241db351ce627e153e7f0e4"},
	{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
	 "57edf4a22be3c955ac49da2e2107b67a", "e33b4ddc9c38f2199c3e7b164fcc0536"},
};

// The XOR of a hexadecimal digest's four little-endian words.
unsigned FoldDigest(const char *hex) {
	unsigned out = 0;
	for (int w = 0; w < 4; w++) {
		unsigned word = 0;
		for (int b = 3; b >= 0; b--) {
			unsigned byteValue;
			sscanf(hex + (w * 4 + b) * 2, "%2x", &byteValue);
			word = word << 8 | byteValue;
		}
		out ^= word;
	}
	return out;
}

TEST(Md5, RfcSuiteInAnySplit) {
	for (const DigestCase &c : rfcSuite) {
		const int len = (int)strlen(c.text);
		for (int split = 0; split <= len; split++) {
			std::string hex = Com_MD5Buf(c.text, split, c.text + split, len - split);
			ASSERT_EQ(hex.find_first_of("abcdef"), std::string::npos) << hex;  // upper case
			ASSERT_EQ(Lower(hex), c.md5) << c.text << " split " << split;
		}
	}
	EXPECT_STREQ(Com_MD5Buf("abc", 3, nullptr, 0), "900150983CD24FB0D6963F7D28E17F72");
	EXPECT_STREQ(Com_MD5Buf(nullptr, 5, "abc", 3), "900150983CD24FB0D6963F7D28E17F72");
	EXPECT_STREQ(Com_MD5Buf("abc", 3, "zzz", -1), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(Md5, KnownDigestsAtThePaddingEdges) {
	// MD5 of the first n bytes of (i * 31 + 5) mod 256, from an independent MD5: 55/56 and
	// 119/120 are where the length still fits the last block or needs one more, 63/64 and
	// 127/128 where the data ends a block.
	const std::pair<size_t, const char *> table[] = {
	    {1, "8bb6c17838643f9691cc6a4de6c51709"},   {55, "ffc6df497bc2e68e149d2cfd66311612"},
	    {56, "5a08dbb0a2d9afc15b712f571e97c74a"},  {57, "6c086e165407265525c2420d5408f59b"},
	    {63, "da364529d8a61119d24a0897e62a3c0b"},  {64, "72133559065c390aca31d748f1004ef6"},
	    {65, "2312d92b5f02157c3645bd6a62b9345b"},  {119, "dd9ed649d3e126c975cb17f62ff387f4"},
	    {120, "5f4c1341689cb98fd11d83501cfe3f60"}, {121, "8c2beb35da057e91c56fc85c405c41b6"},
	    {127, "ecfe79b3dd410767272c24144e19ea04"}, {128, "face101d156c2a036577f5e0cab34d15"},
	    {300, "beeca300295ddd6979a8e94c7b8776b9"},
	};
	std::vector<unsigned char> msg(300);
	for (size_t i = 0; i < msg.size(); i++)
		msg[i] = (unsigned char)(i * 31 + 5);
	for (auto [n, expect] : table)
		EXPECT_EQ(Lower(Com_MD5Buf(msg.data(), (int)n, nullptr, 0)), expect) << n;
}

TEST(Md5, UpdatesOfEverySizeAgree) {
	// Feeding a message in pieces across the 56- and 64-byte edges of the block gives the
	// digest of the whole.
	std::vector<unsigned char> msg(300);
	for (size_t i = 0; i < msg.size(); i++)
		msg[i] = (unsigned char)(i * 31 + 5);
	for (size_t total : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 300u}) {
		unsigned char whole[16];
		MD5Context ctx;
		MD5Init(&ctx);
		MD5Update(&ctx, msg.data(), (unsigned)total);
		MD5Final(&ctx, whole);
		for (unsigned piece = 1; piece <= 70; piece += 3) {
			unsigned char parts[16];
			MD5Init(&ctx);
			for (size_t at = 0; at < total; at += piece)
				MD5Update(&ctx, msg.data() + at, (unsigned)std::min<size_t>(piece, total - at));
			MD5Final(&ctx, parts);
			ASSERT_EQ(0, memcmp(whole, parts, 16)) << total << " in pieces of " << piece;
		}
	}
}

TEST(BlockChecksum, FoldsTheRfcDigests) {
	for (const DigestCase &c : rfcSuite) {
		if (!*c.text)
			continue;  // the empty block has its own rule, below
		EXPECT_EQ(Com_BlockChecksum(c.text, (int)strlen(c.text)), FoldDigest(c.md4)) << c.text;
	}
}

TEST(BlockChecksum, TailLengthsAndAlignment) {
	// Folded MD4 of the first n bytes of (i * 37 + 11) mod 256, from an independent MD4;
	// 55/56 and 63/64/65 are the one- and two-block edges of the final step.
	const std::pair<int, unsigned> table[] = {
		{1, 0x94BF0F8E},  {3, 0x2BDE8838},   {14, 0xB5B410DE},  {26, 0xBA5D27B1},  {55, 0x615A1730},
		{56, 0x2E4C53F7}, {62, 0xABC4E8EC},  {63, 0xAA52EA99},  {64, 0xDAB2FF46},  {65, 0xDF6AA758},
		{80, 0xD0466785}, {127, 0x66A67074}, {128, 0x1839ADD0}, {129, 0xF083192C}, {200, 0x909EB25A},
	};
	std::vector<unsigned char> store(200 + 8);
	for (int offset = 0; offset < 8; offset++) {
		unsigned char *data = store.data() + offset;
		for (int i = 0; i < 200; i++)
			data[i] = (unsigned char)(i * 37 + 11);
		for (auto [n, expect] : table)
			EXPECT_EQ(Com_BlockChecksum(data, n), expect) << n << " at offset " << offset;
	}
}

TEST(BlockChecksum, EmptyBlockCompressesTwoPaddingBlocks) {
	// Archives without entry data depend on this value: it is not the fold of MD4("").
	EXPECT_EQ(Com_BlockChecksum(nullptr, 0), 0x9868A6BFu);
	EXPECT_EQ(Com_BlockChecksum("abc", 0), 0x9868A6BFu);
	EXPECT_NE(Com_BlockChecksum("", 0), FoldDigest("31d6cfe0d16ae931b73c59d7e0c089c0"));
}

netadr_t Ip4(unsigned char a, unsigned char b, unsigned char c, unsigned char d, uint16_t port,
             netadrtype_t type = NA_IP) {
	netadr_t adr;
	memset(&adr, 0, sizeof(adr));
	adr.type = type;
	adr.ip[0] = a;
	adr.ip[1] = b;
	adr.ip[2] = c;
	adr.ip[3] = d;
	adr.port = ShortSwap((short)port);
	return adr;
}

TEST(Md5Addr, KeyedHashOfAddressPortAndNumber) {
	lftest::randomBytes = systemBytes;
	Com_MD5Init();
	netadr_t a = Ip4(192, 168, 1, 20, 27960);
	netadr_t otherPort = Ip4(192, 168, 1, 20, 27961);
	netadr_t broadcast = Ip4(192, 168, 1, 20, 27960, NA_BROADCAST);
	netadr_t noise = a;
	noise.ip6[10] = 0x55;  // beyond the 4 bytes an IPv4 address hashes
	noise.scope_id = 9;

	unsigned h = Com_MD5Addr(&a, 1000);
	EXPECT_EQ(Com_MD5Addr(&a, 1000), h);
	EXPECT_NE(Com_MD5Addr(&otherPort, 1000), h);
	EXPECT_NE(Com_MD5Addr(&a, 1001), h);
	EXPECT_EQ(Com_MD5Addr(&broadcast, 1000), h);
	EXPECT_EQ(Com_MD5Addr(&noise, 1000), h);

	netadr_t v6;
	memset(&v6, 0, sizeof(v6));
	v6.type = NA_IP6;
	v6.ip6[0] = 0xfe;
	v6.ip6[1] = 0x80;
	v6.port = a.port;
	unsigned h6 = Com_MD5Addr(&v6, 1000);
	v6.ip6[15] = 1;  // the last byte counts for IPv6
	unsigned h6b = Com_MD5Addr(&v6, 1000);
	EXPECT_NE(h6b, h6);
	v6.type = NA_MULTICAST6;
	EXPECT_EQ(Com_MD5Addr(&v6, 1000), h6b);

	// A new key gives new values.
	Com_MD5Init();
	EXPECT_NE(Com_MD5Addr(&a, 1000), h);
}

TEST(Md5Addr, KeyComesFromTheRandomSourceInTwoHalves) {
	// With known random bytes, the hash is MD5(key[64..127] || MD5(key[0..63] || address
	// bytes || port as stored || number little-endian)), first 4 bytes little-endian.
	lftest::randomBytes = PatternBytes;
	Com_MD5Init();
	lftest::randomBytes = systemBytes;

	netadr_t a = Ip4(10, 0, 0, 1, 500);
	unsigned char key[128];
	for (int i = 0; i < 128; i++)
		key[i] = (unsigned char)i;
	unsigned char tail[6 + 4] = {10, 0, 0, 1};
	memcpy(tail + 4, &a.port, 2);
	const unsigned number = 0x01020304;
	tail[6] = 0x04, tail[7] = 0x03, tail[8] = 0x02, tail[9] = 0x01;

	MD5Context ctx;
	unsigned char inner[16], outer[16];
	MD5Init(&ctx);
	MD5Update(&ctx, key, 64);
	MD5Update(&ctx, tail, 10);
	MD5Final(&ctx, inner);
	MD5Init(&ctx);
	MD5Update(&ctx, key + 64, 64);
	MD5Update(&ctx, inner, 16);
	MD5Final(&ctx, outer);
	unsigned expect = outer[0] | outer[1] << 8 | outer[2] << 16 | (unsigned)outer[3] << 24;
	EXPECT_EQ(Com_MD5Addr(&a, number), expect);
	Com_MD5Init();  // leave a secret key behind
}

TEST(Md5Addr, NoRandomSourceIsFatalNotAWeakKey) {
	lftest::randomBytes = FailingBytes;
	const std::string message = std::string("Com_MD5Init: the system's random source failed (") + strerror(ENOSYS) +
	                            "); refusing to make connection challenges with a predictable key";
	EXPECT_COM_ERROR(Com_MD5Init(), ERR_FATAL, message);
	// Nor does a hash after the failure fall back to an empty key.
	netadr_t a = Ip4(127, 0, 0, 1, 1);
	EXPECT_COM_ERROR(Com_MD5Addr(&a, 1), ERR_FATAL, message);
	lftest::randomBytes = systemBytes;
	Com_MD5Init();
}

TEST(GenerateHashValue, FoldsCaseSlashesAndExtension) {
	for (unsigned size = 1; size <= 65536; size <<= 1) {
		EXPECT_EQ(Com_GenerateHashValue("Maps\\Q.bsp", size), Com_GenerateHashValue("maps/q.aas", size));
		EXPECT_LT(Com_GenerateHashValue("textures/base/wall", size), size);
	}
	// h = h * 101 + c, then h ^ h >> 10 ^ h >> 20; size 0 leaves it unmasked.
	EXPECT_EQ(Com_GenerateHashValue("abc", 0), 1000342u);
	EXPECT_EQ(Com_GenerateHashValue("abc", 1024), 1000342u & 1023);
	EXPECT_EQ(Com_GenerateHashValue("", 1024), 0u);
	EXPECT_EQ(Com_GenerateHashValue(".abc", 0), 0u);
	EXPECT_NE(Com_GenerateHashValue("abc", 0), Com_GenerateHashValue("abd", 0));
}

TEST(ByteOrder, SwapsAndCopies) {
	EXPECT_EQ(ShortSwap(0x1234), 0x3412);
	EXPECT_EQ(ShortSwap((short)0x80ff), (short)0xff80);
	EXPECT_EQ(LongSwap(0x12345678), 0x78563412);
	EXPECT_EQ(Long64Swap(0x0102030405060708LL), 0x0807060504030201LL);
	EXPECT_EQ(ShortNoSwap(0x1234), 0x1234);
	EXPECT_EQ(LongNoSwap(-5), -5);
	EXPECT_EQ(Long64NoSwap(-5), -5);
	const unsigned char bigOne[4] = {0x3f, 0x80, 0x00, 0x00};  // 1.0f big-endian
	float f;
	memcpy(&f, bigOne, 4);
	EXPECT_EQ(FloatSwap(&f), 1.0f);
	EXPECT_EQ(FloatNoSwap(&f), f);
	unsigned char out[4];
	CopyLongSwap(out, bigOne);
	EXPECT_EQ(out[0], 0x00);
	EXPECT_EQ(out[3], 0x3f);
	CopyShortSwap(out, bigOne);
	EXPECT_EQ(out[0], 0x80);
	EXPECT_EQ(out[1], 0x3f);
}

TEST(HexValues, NumbersAndChannels) {
	const std::pair<const char *, int> hexStr[] = {
		{"0x1F", 31}, {"0x1f", 31}, {"0X1F", -1}, {"0x", -1}, {"0x1G", -1}, {"1F", -1},
		{"0xffffffff", -1}, {"0x100000001", 1}, {"0xff", 255},
	};
	for (auto [text, value] : hexStr)
		EXPECT_EQ(Com_HexStrToInt(text), value) << text;
	EXPECT_EQ(Com_HexStrToInt(nullptr), -1);

	EXPECT_EQ(Com_ParseHex("1z"), 16);
	EXPECT_EQ(Com_ParseHex("fF"), 255);
	EXPECT_EQ(Com_ParseHex(""), 0);

	EXPECT_EQ(hexToRed("0x80a0c0"), 0x80);
	EXPECT_EQ(hexToGreen("0x80a0c0"), 0xa0);
	EXPECT_EQ(hexToBlue("0x80A0C0"), 0xc0);
	EXPECT_EQ(hexToAlpha("0x80a0c0"), 255);
	EXPECT_EQ(hexToAlpha("0x80a0c07f"), 0x7f);
	EXPECT_EQ(hexToAlpha("0x8"), 255);   // short texts are never read past their end
	EXPECT_EQ(hexToBlue("0x8"), 0);
	EXPECT_EQ(hexToRed(nullptr), 0);
}

TEST(HexValues, NamedAndHexColours) {
	struct Case {
		const char *text;
		bool opaque;
		byte rgba[4];
	};
	const Case cases[] = {
		{"0x8000FF", false, {128, 0, 255, 255}},
		{"0x80808040", false, {128, 128, 128, 0x40}},
		{"0x80808040", true, {128, 128, 128, 255}},
		{"Yellow", false, {255, 255, 0, 255}},
		{"LTGREY", false, {192, 192, 192, 255}},
		{"mdgrey", false, {128, 128, 128, 255}},
		{"dkgrey", false, {64, 64, 64, 255}},
		{"black", false, {0, 0, 0, 255}},
		{"magenta", false, {255, 0, 255, 255}},
		{"cyan", false, {0, 255, 255, 255}},
	};
	for (const Case &c : cases) {
		byte out[4] = {1, 2, 3, 4};
		hexToRGBA(out, c.text, c.opaque);
		EXPECT_EQ(0, memcmp(out, c.rgba, 4)) << c.text;
	}

	byte rgb[3];
	EXPECT_TRUE(Com_GetHashColor("#f80", rgb));
	EXPECT_EQ(rgb[0], 255); EXPECT_EQ(rgb[1], 136); EXPECT_EQ(rgb[2], 0);
	EXPECT_TRUE(Com_GetHashColor("#FF8800", rgb));
	EXPECT_EQ(rgb[0], 255); EXPECT_EQ(rgb[1], 136); EXPECT_EQ(rgb[2], 0);
	for (const char *bad : {"#ff88", "#ff88001", "f80", "#f8g", "#", ""}) {
		rgb[0] = 9;
		EXPECT_FALSE(Com_GetHashColor(bad, rgb)) << bad;
		EXPECT_EQ(rgb[0], 0) << bad;  // cleared first
	}
}

}  // namespace
