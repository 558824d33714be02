// md4.h: the engine's 32-bit block checksum (md4.cpp), the MD4 digest of a block folded
// to one word. Archive checksums and map checksums are compared with other builds, so
// the value is part of the protocol.
#pragma once

// The XOR of the four little-endian words of the MD4 digest of length bytes. An empty
// block is the documented exception: it compresses two padding blocks (see md4.cpp).
unsigned Com_BlockChecksum(const void *buffer, int length);
