// Fuzz target: the adaptive Huffman coder. Every input is expanded as a compressed tail
// (in a server-sized buffer and in storage of exactly its own size, where any read past
// the input is caught), and its first 1023 bytes are compressed as the connect request
// is (a 2056-byte buffer, from byte 12 on): the result must fit and must expand back.

#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "network/huffman.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	LF_FuzzEngineInit();
	if (size == 0)
		return 0;

	// Expansion in a 16384-byte buffer, at the offset the server uses.
	{
		static byte storage[16384];
		constexpr int offset = 12;
		const int len = size > sizeof(storage) - offset ? (int)sizeof(storage) - offset : (int)size;
		memcpy(storage + offset, data, len);
		msg_t msg;
		MSG_Init(&msg, storage, sizeof(storage));
		msg.cursize = offset + len;
		Huff_Decompress(&msg, offset);
		if (msg.cursize > msg.maxsize)
			__builtin_trap();
	}

	// Expansion in storage of exactly the input's size.
	{
		byte *storage = (byte *)malloc(size);
		memcpy(storage, data, size);
		msg_t msg;
		MSG_Init(&msg, storage, (int)size);
		msg.cursize = (int)size;
		Huff_Decompress(&msg, 0);
		if (msg.cursize > (int)size)
			__builtin_trap();
		free(storage);
	}

	// Compression of up to 1023 bytes as the connect request does it.
	{
		static byte storage[2056];
		static byte copy[1023];
		constexpr int offset = 12;
		const int len = size > sizeof(copy) ? (int)sizeof(copy) : (int)size;
		memcpy(copy, data, len);
		memcpy(storage + offset, data, len);
		msg_t msg;
		MSG_Init(&msg, storage, sizeof(storage));
		msg.cursize = offset + len;
		Huff_Compress(&msg, offset);
		if (msg.overflowed)
			__builtin_trap();  // 1023 bytes must always fit
		Huff_Decompress(&msg, offset);
		if (msg.cursize != offset + len || memcmp(storage + offset, copy, len) != 0)
			__builtin_trap();
	}
	return 0;
}
