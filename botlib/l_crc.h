// l_crc.h: CRC-16/CCITT-FALSE (polynomial 0x1021, most significant bit first, start 0xFFFF,
// no final XOR), used to stamp and check the routing cache file.
#pragma once

#include "shared/y_shared.h"

void CRC_Init(unsigned short *crcvalue);
void CRC_ProcessByte(unsigned short *crcvalue, byte data);
unsigned short CRC_Value(unsigned short crcvalue);
// The CRC of length bytes from 0xFFFF; 0xFFFF when length is 0 or less.
unsigned short CRC_ProcessString(const unsigned char *data, int length);
// Folds length bytes into the accumulator; nothing when length is 0 or less.
void CRC_ContinueProcessString(unsigned short *crc, const char *data, int length);
