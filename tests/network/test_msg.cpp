// The message bit stream: the fixed Huffman code, both coding modes, the typed readers and
// writers, the string rules, overflow and reading past the end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "network/msg.h"
#include "engine_fixture.h"

namespace {

int CodeLength(int sym) {
	return HuffmanEncoderTable[sym] & 15;
}

TEST(HuffmanTable, PrefixFreeCompleteAndMatchesTheDecoder) {
	int lengthCount[12] = {};
	for (int sym = 0; sym < 256; sym++)
		lengthCount[CodeLength(sym)]++;
	const int expected[12] = {0, 0, 1, 0, 0, 2, 7, 24, 43, 49, 129, 1};
	for (int len = 0; len < 12; len++)
		EXPECT_EQ(lengthCount[len], expected[len]) << "codes of length " << len;

	// Every 11-bit pattern starts with exactly one code, except pattern 256 which starts
	// with none: the code is prefix-free and leaves one pattern unused.
	for (int index = 0; index < 2048; index++) {
		int matches = 0, match = -1;
		for (int sym = 0; sym < 256; sym++) {
			const int len = CodeLength(sym);
			const int code = HuffmanEncoderTable[sym] >> 4;
			if ((index & ((1 << len) - 1)) == code) {
				matches++;
				match = sym;
			}
		}
		if (index == 256) {
			EXPECT_EQ(matches, 0);
			EXPECT_EQ(HuffmanDecoderTable[index], 11 << 8);
		} else {
			ASSERT_EQ(matches, 1) << "index " << index;
			EXPECT_EQ(HuffmanDecoderTable[index], (CodeLength(match) << 8) | match) << "index " << index;
		}
	}
}

TEST(HuffmanTable, SymbolsRoundTripAtEveryBitOffset) {
	for (int offset = 0; offset < 8; offset++) {
		for (int sym = 0; sym < 256; sym++) {
			byte buf[8];
			memset(buf, 0xA5, sizeof(buf));
			for (int i = 0; i < offset; i++)
				HuffmanPutBit(buf, i, 1);
			const int len = HuffmanPutSymbol(buf, offset, sym);
			EXPECT_EQ(len, CodeLength(sym));
			unsigned got = 999;
			EXPECT_EQ(HuffmanGetSymbol(&got, buf, offset), len);
			EXPECT_EQ(got, (unsigned)sym);
			for (int i = 0; i < offset; i++)
				EXPECT_EQ(HuffmanGetBit(buf, i), 1);
		}
	}
}

struct Buffer {
	std::vector<byte> storage;
	msg_t msg;
	explicit Buffer(int size, bool oob = false, byte fill = 0xA5) : storage(size, fill) {
		if (oob)
			MSG_InitOOB(&msg, storage.data(), size);
		else
			MSG_Init(&msg, storage.data(), size);
	}
};

TEST(BitStream, LayoutOfRawBitsAndSymbols) {
	// Byte 0 is the code 2 of length 2, lowest bit first; the first bit stores the whole byte.
	Buffer a(16);
	MSG_WriteByte(&a.msg, 0);
	EXPECT_EQ(a.storage[0], 0x02);
	EXPECT_EQ(a.msg.bit, 2);
	EXPECT_EQ(a.msg.cursize, 1);
	// Then byte 1 (code 11011 of length 5) is ORed in behind it.
	MSG_WriteByte(&a.msg, 1);
	EXPECT_EQ(a.storage[0], 0x6E);
	EXPECT_EQ(a.msg.bit, 7);

	Buffer b(16);
	MSG_WriteBits(&b.msg, 5, 3);  // raw bits only
	EXPECT_EQ(b.msg.bit, 3);
	EXPECT_EQ(b.storage[0], 0x05);
	MSG_WriteBits(&b.msg, 0x1A3, 12);  // 4 raw bits (3), then byte 0x1A as a symbol
	EXPECT_EQ(b.msg.bit, 3 + 4 + CodeLength(0x1A));

	// Reading back: raw bits 1, 0, 1 are 5 unsigned and -3 sign-extended.
	Buffer c(16);
	c.storage[0] = 0x05;
	MSG_BeginReading(&c.msg);
	EXPECT_EQ(MSG_ReadBits(&c.msg, 3), 5);
	MSG_BeginReading(&c.msg);
	EXPECT_EQ(MSG_ReadBits(&c.msg, -3), -3);
	EXPECT_EQ(c.msg.readcount, 1);
}

TEST(BitStream, ByteModeIsLittleEndianAndSignExtendsShorts) {
	Buffer a(16, true);
	MSG_WriteByte(&a.msg, 0x1FF);
	MSG_WriteShort(&a.msg, 0x12345678);
	MSG_WriteLong(&a.msg, (int)0x89ABCDEF);
	const byte expected[] = {0xFF, 0x78, 0x56, 0xEF, 0xCD, 0xAB, 0x89};
	ASSERT_EQ(a.msg.cursize, 7);
	EXPECT_EQ(memcmp(a.storage.data(), expected, 7), 0);
	EXPECT_EQ(a.msg.bit, 56);

	Buffer b(4, true);
	b.storage[0] = 0x00;
	b.storage[1] = 0x80;
	b.storage[2] = 0x80;
	b.msg.cursize = 3;
	EXPECT_EQ(MSG_ReadBits(&b.msg, 16), -32768);
	EXPECT_EQ(MSG_ReadBits(&b.msg, 8), 0x80);
	MSG_BeginReadingOOB(&b.msg);
	MSG_ReadBits(&b.msg, 16);
	EXPECT_EQ(MSG_ReadBits(&b.msg, -8), -128);
	EXPECT_EQ(b.msg.readcount, 3);
}

// A random mix of every writer, read back by the matching readers, in both modes.
TEST(BitStream, TypedValuesRoundTrip) {
	std::mt19937 rng(1234);
	for (int mode = 0; mode < 2; mode++) {
		for (int round = 0; round < 200; round++) {
			Buffer buf(16384, mode == 1);
			struct Op {
				int kind;
				int bits;
				int value;
				std::string text;
			};
			std::vector<Op> ops;
			for (int i = 0; i < 60; i++) {
				Op op{(int)(rng() % 7), 0, (int)rng(), {}};
				if (mode == 1 && op.kind == 6)
					op.kind = 0;  // byte mode has no arbitrary widths
				switch (op.kind) {
				case 0: MSG_WriteByte(&buf.msg, op.value); break;
				case 1: MSG_WriteShort(&buf.msg, op.value); break;
				case 2: MSG_WriteLong(&buf.msg, op.value); break;
				case 3: MSG_WriteFloat(&buf.msg, std::bit_cast<float>(op.value)); break;
				case 4: MSG_WriteChar(&buf.msg, op.value); break;
				case 5:
					for (int n = rng() % 40; n > 0; n--)
						op.text += (char)(1 + rng() % 126);
					for (char &ch : op.text) {
						if (ch == '%')
							ch = '.';
					}
					MSG_WriteString(&buf.msg, op.text.c_str());
					break;
				case 6:
					op.bits = 1 + (int)(rng() % 32);
					if (op.bits < 32 && (rng() & 1))
						op.bits = -op.bits;
					MSG_WriteBits(&buf.msg, op.value, op.bits);
					break;
				}
				ops.push_back(op);
			}
			ASSERT_FALSE(buf.msg.overflowed);
			if (mode == 0)
				MSG_BeginReading(&buf.msg);
			else
				MSG_BeginReadingOOB(&buf.msg);
			for (const Op &op : ops) {
				switch (op.kind) {
				case 0: ASSERT_EQ(MSG_ReadByte(&buf.msg), op.value & 255); break;
				case 1: ASSERT_EQ(MSG_ReadShort(&buf.msg), (short)op.value); break;
				case 2: ASSERT_EQ(MSG_ReadLong(&buf.msg), op.value); break;
				case 3: ASSERT_EQ(std::bit_cast<int>(MSG_ReadFloat(&buf.msg)), op.value); break;
				case 4: ASSERT_EQ(MSG_ReadChar(&buf.msg), (signed char)op.value); break;
				case 5: ASSERT_EQ(MSG_ReadString(&buf.msg), op.text); break;
				case 6: {
					const int width = op.bits < 0 ? -op.bits : op.bits;
					int expected = width == 32 ? op.value : (int)((unsigned)op.value & ((1u << width) - 1));
					if (op.bits < 0 && (expected & (1 << (width - 1))))
						expected |= (int)~((1u << width) - 1);
					ASSERT_EQ(MSG_ReadBits(&buf.msg, op.bits), expected) << "width " << op.bits;
					break;
				}
				}
			}
			EXPECT_EQ(buf.msg.readcount, buf.msg.cursize);
		}
	}
}

TEST(BitStream, AnglesAndFloats) {
	Buffer buf(64);
	MSG_WriteAngle16(&buf.msg, -90.0f);
	MSG_WriteAngle16(&buf.msg, 1e30f);  // outside the int range: low bits of INT_MIN
	MSG_WriteAngle(&buf.msg, 90.0f);
	MSG_WriteAngle(&buf.msg, -1.0f);
	MSG_WriteShort(&buf.msg, 16384);
	MSG_WriteShort(&buf.msg, -32768);
	MSG_BeginReading(&buf.msg);
	EXPECT_EQ(MSG_ReadBits(&buf.msg, 16), 49152);
	EXPECT_EQ(MSG_ReadBits(&buf.msg, 16), 0);
	EXPECT_EQ(MSG_ReadByte(&buf.msg), 64);
	EXPECT_EQ(MSG_ReadByte(&buf.msg), 0);  // truncation toward zero: -0.71 -> 0
	EXPECT_EQ(MSG_ReadAngle16(&buf.msg), 90.0f);
	EXPECT_EQ(MSG_ReadAngle16(&buf.msg), -180.0f);
}

TEST(BitStream, ReadingPastTheEnd) {
	for (int mode = 0; mode < 2; mode++) {
		Buffer buf(32, mode == 1);
		MSG_WriteByte(&buf.msg, 7);
		MSG_WriteShort(&buf.msg, 300);
		if (mode == 0)
			MSG_BeginReading(&buf.msg);
		else
			MSG_BeginReadingOOB(&buf.msg);
		EXPECT_EQ(MSG_ReadByte(&buf.msg), 7);
		EXPECT_EQ(MSG_ReadShort(&buf.msg), 300);
		EXPECT_EQ(MSG_ReadByte(&buf.msg), -1);
		EXPECT_EQ(MSG_ReadChar(&buf.msg), -1);
		EXPECT_EQ(MSG_ReadShort(&buf.msg), -1);
		EXPECT_EQ(MSG_ReadLong(&buf.msg), -1);
		EXPECT_EQ(MSG_ReadFloat(&buf.msg), -1.0f);
		EXPECT_EQ(MSG_ReadAngle16(&buf.msg), (float)(-360.0 / 65536));
		byte data[5];
		MSG_ReadData(&buf.msg, data, sizeof(data));
		for (byte b : data)
			EXPECT_EQ(b, 255);
		EXPECT_STREQ(MSG_ReadString(&buf.msg), "");
		EXPECT_GT(buf.msg.readcount, buf.msg.cursize);
	}
}

// Storage of exactly maxsize bytes on the heap, so that the address sanitizer sees any
// access beyond it: no content, however read, may make a reader step outside.
TEST(BitStream, ReadersStayInsideTheStorage) {
	std::mt19937 rng(99);
	for (int size = 1; size <= 24; size++) {
		for (int round = 0; round < 50; round++) {
			std::unique_ptr<byte[]> storage(new byte[size]);
			for (int i = 0; i < size; i++)
				storage[i] = (byte)rng();
			msg_t msg;
			MSG_Init(&msg, storage.get(), size);
			msg.cursize = size;
			MSG_BeginReading(&msg);
			for (int i = 0; i < 3 * size; i++) {
				const int width = 1 + (int)(rng() % 32);
				MSG_ReadBits(&msg, (rng() & 1) && width < 32 ? -width : width);
			}
			MSG_BeginReadingOOB(&msg);
			for (int i = 0; i < size; i++)
				MSG_ReadBits(&msg, 8 << (rng() % 3));
			MSG_BeginReading(&msg);
			MSG_ReadBigString(&msg);
		}
	}
}

// Writing past the end sets the flag, stores nothing beyond maxsize and ignores every later
// write; cursize never counts a byte the storage does not have.
TEST(BitStream, OverflowStopsAtTheEnd) {
	std::mt19937 rng(5);
	for (int mode = 0; mode < 2; mode++) {
		for (int size = 1; size <= 40; size++) {
			std::vector<byte> storage(size + 16, 0xCC);
			msg_t msg;
			if (mode == 0)
				MSG_Init(&msg, storage.data(), size);
			else
				MSG_InitOOB(&msg, storage.data(), size);
			while (!msg.overflowed) {
				const int widths[] = {8, 16, 32};
				const int width = mode == 1 ? widths[rng() % 3] : 1 + (int)(rng() % 32);
				const int bitBefore = msg.bit;
				MSG_WriteBits(&msg, (int)rng(), width);
				if (msg.overflowed) {
					EXPECT_EQ(msg.bit, bitBefore);
				}
				EXPECT_LE(msg.bit, msg.maxbits);
				EXPECT_LE(msg.cursize, size);
			}
			const msg_t after = msg;
			MSG_WriteLong(&msg, -1);
			MSG_WriteString(&msg, "more");
			EXPECT_EQ(msg.bit, after.bit);
			EXPECT_EQ(msg.cursize, after.cursize);
			for (int i = size; i < size + 16; i++)
				ASSERT_EQ(storage[i], 0xCC) << "byte " << i << " of a " << size << "-byte message";
		}
	}
}

TEST(BitStream, ExactlyFullMessageCountsOnlyItsBytes) {
	// Eight raw bits at a time can fill a message to the last bit.
	Buffer buf(2);
	MSG_WriteBits(&buf.msg, 0, 7);
	MSG_WriteBits(&buf.msg, 0, 7);
	MSG_WriteBits(&buf.msg, 3, 2);
	EXPECT_FALSE(buf.msg.overflowed);
	EXPECT_EQ(buf.msg.bit, 16);
	EXPECT_EQ(buf.msg.cursize, 2);
	MSG_WriteBits(&buf.msg, 1, 1);
	EXPECT_TRUE(buf.msg.overflowed);
}

TEST(BitStream, Strings) {
	struct Case {
		std::string written;
		bool big;
		std::string read;
		bool warns;
	} cases[] = {
	    {std::string(1023, 'x'), false, std::string(1023, 'x'), false},
	    {std::string(1024, 'x'), false, "", true},
	    {std::string(8191, 'y'), true, std::string(8191, 'y'), false},
	    {std::string(8192, 'y'), true, "", true},
	    {"100% \x80\xff ok", false, "100. .. ok", false},
	    {"big 100% \x80\xff ok", true, "big 100. .. ok", false},
	};
	// The bytes on the wire up to the terminator, read one by one: the string readers
	// filter the same characters as the writers and so cannot tell what was sent.
	auto wire = [](msg_t *msg) {
		std::string out;
		for (int c; (c = MSG_ReadByte(msg)) > 0;)
			out += (char)c;
		return out;
	};
	for (const Case &c : cases) {
		Buffer buf(16384);
		lftest::PrintCapture capture;
		if (c.big)
			MSG_WriteBigString(&buf.msg, c.written.c_str());
		else
			MSG_WriteString(&buf.msg, c.written.c_str());
		MSG_WriteByte(&buf.msg, 42);
		const std::string warning = c.big ? "MSG_WriteBigString: BIG_INFO_STRING\n" : "MSG_WriteString: MAX_STRING_CHARS\n";
		EXPECT_EQ(capture.text() == warning, c.warns) << capture.text();
		MSG_BeginReading(&buf.msg);
		EXPECT_EQ(c.big ? MSG_ReadBigString(&buf.msg) : MSG_ReadString(&buf.msg), c.read);
		EXPECT_EQ(MSG_ReadByte(&buf.msg), 42);
		MSG_BeginReading(&buf.msg);
		EXPECT_EQ(wire(&buf.msg), c.read);
		EXPECT_EQ(MSG_ReadByte(&buf.msg), 42);
	}
	// Every byte value: only '%' and the bytes above 127 are changed, to '.'.
	std::string every, sent;
	for (int b = 1; b < 256; b++) {
		every += (char)b;
		sent += b > 127 || b == '%' ? '.' : (char)b;
	}
	for (const bool big : {false, true}) {
		Buffer buf(16384);
		big ? MSG_WriteBigString(&buf.msg, every.c_str()) : MSG_WriteString(&buf.msg, every.c_str());
		MSG_BeginReading(&buf.msg);
		EXPECT_EQ(wire(&buf.msg), sent) << big;
	}

	Buffer nul(16);
	MSG_WriteString(&nul.msg, nullptr);
	EXPECT_EQ(nul.msg.bit, 2);  // only the 0 byte
}

TEST(BitStream, LongStringsAreReadInPieces) {
	// The readers store 1023 (big: 8191) characters and drop the next one, so that a string
	// of the longest length that may be written is read whole with its terminator.
	Buffer buf(16384, true);
	std::string text;
	for (int i = 0; i < 2000; i++)
		text += (char)('a' + i % 26);
	MSG_WriteData(&buf.msg, text.data(), (int)text.size());
	MSG_WriteByte(&buf.msg, 0);
	MSG_BeginReadingOOB(&buf.msg);
	EXPECT_EQ(MSG_ReadString(&buf.msg), text.substr(0, 1023));
	EXPECT_EQ(MSG_ReadString(&buf.msg), text.substr(1024));

	Buffer big(16384, true);
	const std::string longer(9000, 'z');
	MSG_WriteData(&big.msg, longer.data(), (int)longer.size());
	MSG_BeginReadingOOB(&big.msg);
	EXPECT_EQ(std::string(MSG_ReadBigString(&big.msg)).size(), 8191u);
	EXPECT_EQ(std::string(MSG_ReadBigString(&big.msg)).size(), 9000u - 8192u);

	Buffer lines(64, true);
	MSG_WriteData(&lines.msg, "first\nsecond", 12);
	MSG_WriteByte(&lines.msg, 0);
	MSG_BeginReadingOOB(&lines.msg);
	EXPECT_STREQ(MSG_ReadStringLine(&lines.msg), "first");
	EXPECT_STREQ(MSG_ReadStringLine(&lines.msg), "second");
}

TEST(BitStream, CopyKeepsContentAndNeverExceedsTheNewStorage) {
	Buffer src(64);
	MSG_WriteString(&src.msg, "hello");
	std::vector<byte> small(src.msg.cursize + 2, 0);
	msg_t copy;
	MSG_Copy(&copy, small.data(), (int)small.size(), &src.msg);
	EXPECT_EQ(copy.cursize, src.msg.cursize);
	EXPECT_EQ(copy.bit, src.msg.bit);
	EXPECT_EQ(copy.maxsize, (int)small.size());
	MSG_BeginReading(&copy);
	EXPECT_STREQ(MSG_ReadString(&copy), "hello");
	// Writing on into the copy stops at its own storage.
	copy.bit = src.msg.bit;
	for (int i = 0; i < 20; i++)
		MSG_WriteLong(&copy, -1);
	EXPECT_TRUE(copy.overflowed);
	EXPECT_LE(copy.cursize, (int)small.size());
}

TEST(BitStream, MisusedWidthsAreDropErrors) {
	struct Case {
		bool oob;
		bool write;
		int bits;
		const char *message;
	} cases[] = {
	    {false, true, 0, "MSG_WriteBits: bad bits 0"},
	    {false, true, 33, "MSG_WriteBits: bad bits 33"},
	    {false, true, -32, "MSG_WriteBits: bad bits -32"},
	    {true, true, 12, "can't write 12 bits"},
	    {true, false, 12, "can't read 12 bits"},
	    {false, false, 40, "MSG_ReadBits: bad bits 40"},
	};
	for (const Case &c : cases) {
		Buffer buf(16, c.oob);
		buf.msg.cursize = 16;
		EXPECT_TRUE(LF_RAISES_ERROR(c.write ? MSG_WriteBits(&buf.msg, 1, c.bits) : (void)MSG_ReadBits(&buf.msg, c.bits)));
		EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), c.message);
	}

	Buffer src(64);
	MSG_WriteString(&src.msg, "longer than two bytes");
	byte tiny[2];
	msg_t copy;
	EXPECT_TRUE(LF_RAISES_ERROR(MSG_Copy(&copy, tiny, sizeof(tiny), &src.msg)));
	EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "MSG_Copy: can't copy into a smaller msg_t buffer");
}

}  // namespace
