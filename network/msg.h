// msg.h: message buffers. A msg_t is written and read either as plain little-endian
// bytes (out-of-band mode: channel headers, connectionless packets) or as one bit stream
// in which every whole byte of a value is a symbol of a fixed Huffman code (bit mode: the
// bodies of sequenced messages). On top of the two primitives MSG_WriteBits/MSG_ReadBits
// sit the typed writers and readers (msg.cpp) and the delta coders of the user command,
// entity and player states (msg_delta.cpp).
//
// Writing never runs past the storage: a write that would end beyond it sets the
// overflowed flag and is dropped, as is every later write. Reading never fails and never
// touches memory beyond maxsize: values past the end come back as the readers document,
// and callers compare readcount with cursize where it matters.
#pragma once

#include <array>

#include "shared/y_shared.h"
#include "shared/y_netstates.h"

struct msg_t {
	int allowoverflow;  // cleared by MSG_Init; the coders themselves never look at it
	int overflowed;     // a write went past the end; later writes are ignored
	int oob;            // 1 byte mode, 0 bit mode
	byte *data;         // owned by the caller
	int maxsize;        // capacity of data in bytes
	int maxbits;        // maxsize * 8
	int cursize;        // bytes in use
	int readcount;      // bytes consumed by reading
	int bit;            // absolute bit position of writing or of reading
};

// ---- Set-up -------------------------------------------------------------------------------
void MSG_Init(msg_t *buf, byte *data, int length);
void MSG_InitOOB(msg_t *buf, byte *data, int length);
void MSG_Clear(msg_t *buf);
void MSG_Bitstream(msg_t *buf);
void MSG_BeginReading(msg_t *msg);
void MSG_BeginReadingOOB(msg_t *msg);
// Copies src into a new storage of `length` bytes (a drop error when src does not fit).
void MSG_Copy(msg_t *buf, byte *data, int length, const msg_t *src);

// ---- Primitives -----------------------------------------------------------------------------
// bits: 1..32, or -1..-31 (the same width; a reader sign-extends). Byte mode takes 8, 16, 32.
void MSG_WriteBits(msg_t *msg, int value, int bits);
int MSG_ReadBits(msg_t *msg, int bits);

// ---- The fixed Huffman code of the bit stream (huffman_static.cpp) ----------------------------
// Encoder entry: bits 0..3 the code length (2..11), bits 4..14 the code, sent lowest bit first.
extern const unsigned short HuffmanEncoderTable[256];
// Decoder entry, indexed by the next 11 bits of the stream: low byte the symbol, high byte
// the code length. Index 256 starts no code and decodes as symbol 0 of length 11.
extern const std::array<unsigned short, 2048> HuffmanDecoderTable;

// Unbounded single-bit and single-symbol access at an absolute bit position. The caller
// guarantees the storage: HuffmanPutSymbol writes up to 11 bits, HuffmanGetSymbol looks at
// the 11 bits from position on (two bytes beyond position / 8). The message coders use
// their own bounded versions.
void HuffmanPutBit(byte *fout, int bitIndex, int bit);
int HuffmanGetBit(const byte *fin, int bitIndex);
int HuffmanPutSymbol(byte *fout, int offset, int symbol);
int HuffmanGetSymbol(unsigned int *symbol, const byte *fin, int offset);

// ---- Raw bit strings (no coding) ----------------------------------------------------------------
// Copies `count` bits of the storage from bit position `start` into out, lowest first;
// bits beyond maxsize read as 0. out holds (count + 7) / 8 bytes; its unused high bits are 0.
void MSG_CopyBits(byte *out, const msg_t *msg, int start, int count);
// Appends count bits as MSG_CopyBits took them, leaving the message exactly as the writes
// that first produced those bits did. False, writing nothing, when the message is in byte
// mode, has overflowed or lacks the room: the caller then makes those writes itself.
bool MSG_WriteBitString(msg_t *msg, const byte *bits, int count);

// ---- Writers -------------------------------------------------------------------------------------
void MSG_WriteChar(msg_t *sb, int c);
void MSG_WriteByte(msg_t *sb, int c);
void MSG_WriteShort(msg_t *sb, int c);
void MSG_WriteLong(msg_t *sb, int c);
void MSG_WriteFloat(msg_t *sb, float f);
void MSG_WriteData(msg_t *buf, const void *data, int length);
void MSG_WriteAngle(msg_t *sb, float f);
void MSG_WriteAngle16(msg_t *sb, float f);
void MSG_WriteString(msg_t *sb, const char *s);
void MSG_WriteBigString(msg_t *sb, const char *s);

// ---- Readers (past the end: -1, -1.0, bytes of 255, or the text read so far) --------------------
int MSG_ReadChar(msg_t *msg);
int MSG_ReadByte(msg_t *msg);
int MSG_ReadShort(msg_t *msg);
int MSG_ReadLong(msg_t *msg);
float MSG_ReadFloat(msg_t *msg);
float MSG_ReadAngle16(msg_t *msg);
void MSG_ReadData(msg_t *msg, void *data, int len);
// The string readers return a static buffer that the next call of the same reader reuses.
const char *MSG_ReadString(msg_t *msg);
const char *MSG_ReadBigString(msg_t *msg);
const char *MSG_ReadStringLine(msg_t *msg);

// ---- Delta compression (msg_delta.cpp) ------------------------------------------------------------
int MSG_HashKey(const char *string, int maxlen);

void MSG_WriteDeltaKey(msg_t *msg, int key, int oldV, int newV, int bits);
int MSG_ReadDeltaKey(msg_t *msg, int key, int oldV, int bits);

void MSG_WriteDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, const usercmd_t *to);
void MSG_ReadDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, usercmd_t *to);

// from may be null (a state of zeros); a null to writes a removal of from's entity.
void MSG_WriteDeltaEntity(msg_t *msg, const entityState_t *from, const entityState_t *to, bool force);
// Called after the caller has read the 10-bit entity number. A removed entity comes back
// as zeros with number ENTITYNUM_NONE. from may be null (a state of zeros).
void MSG_ReadDeltaEntity(msg_t *msg, const entityState_t *from, entityState_t *to, int number);

// from may be null (a state of zeros).
void MSG_WriteDeltaPlayerstate(msg_t *msg, const playerState_t *from, const playerState_t *to);
void MSG_ReadDeltaPlayerstate(msg_t *msg, const playerState_t *from, playerState_t *to);

// The console command changeVectors.
void MSG_ReportChangeVectors_f(void);

// ---- Field tables, for tests and tools --------------------------------------------------------------
// bits: the width passed to MSG_WriteBits/MSG_ReadBits (negative: sign-extended when read);
// 0 marks a float member with the float coding.
struct netField_t {
	const char *name;
	int offset;
	int bits;
};
constexpr int MSG_ENTITY_FIELDS = 51;
constexpr int MSG_PLAYER_FIELDS = 48;
extern const netField_t entityStateFields[MSG_ENTITY_FIELDS];
extern const netField_t playerStateFields[MSG_PLAYER_FIELDS];
