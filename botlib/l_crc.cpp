// l_crc.cpp: the table-driven CRC-16 of l_crc.h. The table is computed at compile time:
// entry i is the CRC of byte i shifted into a zero register.
#include "botlib/l_crc.h"

#include <array>

namespace {

constexpr unsigned short CRC_INIT_VALUE = 0xffff;

constexpr std::array<unsigned short, 256> MakeCrcTable() {
	std::array<unsigned short, 256> table{};
	for (int i = 0; i < 256; i++) {
		unsigned int crc = (unsigned int)i << 8;
		for (int bit = 0; bit < 8; bit++)
			crc = crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1;
		table[i] = (unsigned short)(crc & 0xffff);
	}
	return table;
}

constexpr std::array<unsigned short, 256> crctable = MakeCrcTable();
static_assert(crctable[1] == 0x1021 && crctable[2] == 0x2042 && crctable[3] == 0x3063);

// The table of a byte followed by n more zero bytes (n = 1, 2, 3), so that a string is taken
// four bytes a step: the checksum is linear, and a 16-bit state is shifted out after two.
constexpr std::array<unsigned short, 256> MakeShiftedTable(const std::array<unsigned short, 256> &t) {
	std::array<unsigned short, 256> out{};
	for (int i = 0; i < 256; i++)
		out[i] = (unsigned short)(((t[i] << 8) & 0xffff) ^ crctable[(t[i] >> 8) & 0xff]);
	return out;
}

constexpr std::array<unsigned short, 256> crctable1 = MakeShiftedTable(crctable);
constexpr std::array<unsigned short, 256> crctable2 = MakeShiftedTable(crctable1);
constexpr std::array<unsigned short, 256> crctable3 = MakeShiftedTable(crctable2);

unsigned short CRC_Step(unsigned short crc, unsigned char b) {
	return (unsigned short)(((crc << 8) & 0xffff) ^ crctable[((crc >> 8) ^ b) & 0xff]);
}

}  // namespace

void CRC_Init(unsigned short *crcvalue) {
	*crcvalue = CRC_INIT_VALUE;
}

void CRC_ProcessByte(unsigned short *crcvalue, byte data) {
	*crcvalue = CRC_Step(*crcvalue, data);
}

unsigned short CRC_Value(unsigned short crcvalue) {
	return crcvalue;
}

unsigned short CRC_ProcessString(const unsigned char *data, int length) {
	unsigned short crc = CRC_INIT_VALUE;
	int i = 0;
	for (; i + 4 <= length; i += 4)
		crc = (unsigned short)(crctable3[((crc >> 8) ^ data[i]) & 0xff] ^ crctable2[(crc ^ data[i + 1]) & 0xff] ^
		                       crctable1[data[i + 2]] ^ crctable[data[i + 3]]);
	for (; i < length; i++)
		crc = CRC_Step(crc, data[i]);
	return crc;
}

void CRC_ContinueProcessString(unsigned short *crc, const char *data, int length) {
	for (int i = 0; i < length; i++)
		*crc = CRC_Step(*crc, (unsigned char)data[i]);
}
