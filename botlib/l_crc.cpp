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
	for (int i = 0; i < length; i++)
		crc = CRC_Step(crc, data[i]);
	return crc;
}

void CRC_ContinueProcessString(unsigned short *crc, const char *data, int length) {
	for (int i = 0; i < length; i++)
		*crc = CRC_Step(*crc, (unsigned char)data[i]);
}
