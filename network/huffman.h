// huffman.h: the one-pass adaptive Huffman coder that compresses the tail of a message in
// place (the client's connect request). Encoder and decoder start from the same tree (a
// lone "not yet transmitted" leaf) and update it identically after every byte, so no
// table travels; the tree shape, the rank list order and every tie-break are therefore
// wire format. Unrelated to the fixed code of the message bit stream.
#pragma once

#include "network/msg.h"

constexpr int HUFF_NYT = 256;       // symbol of the "not yet transmitted" leaf
constexpr int HUFF_INTERNAL = 257;  // symbol of every internal node
constexpr int HUFF_HMAX = 256;      // byte symbols
constexpr int HUFF_NODES = 768;     // a full tree needs 257 leaves and 256 internal nodes

struct huffNode_t;

// A block cell: neighbours of equal weight in the rank list share one, which names the
// block's leader (the member furthest along next). Free cells form a list through nextFree.
union huffCell_t {
	huffNode_t *leader;
	huffCell_t *nextFree;
};

struct huffNode_t {
	huffNode_t *left, *right, *parent;  // the tree
	huffNode_t *next, *prev;            // the rank list, weights growing along next
	huffCell_t *head;                   // this node's block cell
	int weight;
	int symbol;                         // 0..255, HUFF_NYT or HUFF_INTERNAL
};

// About 50 KB: built on the stack for each call, never on the heap.
struct huff_t {
	int blocNode;                    // nodes taken from nodeList
	int blocPtrs;                    // cells ever taken from cellList
	huffNode_t *tree;                // the root
	huffNode_t *lhead;               // head of the rank list: always the NYT leaf
	huffNode_t *loc[HUFF_HMAX + 1];  // each symbol's leaf, or null
	huffCell_t *freelist;
	huffNode_t nodeList[HUFF_NODES];
	huffCell_t cellList[HUFF_NODES];
};

// A coder pair as the original interface hands it out; nothing keeps one between calls.
struct huffman_t {
	huff_t compressor;
	huff_t decompressor;
};

// Both coders in their initial state.
void Huff_Init(huffman_t *huff);
// One coder in its initial state.
void Huff_InitTree(huff_t *huff);
// The tree update after byte ch.
void Huff_addRef(huff_t *huff, byte ch);

// Sends byte ch into fout at *offset (bit position, least significant bit first), without
// updating the tree. Returns false, writing nothing, when the code would pass maxBits.
bool Huff_transmit(huff_t *huff, int ch, byte *fout, int *offset, int maxBits);
// Receives one byte from fin at *offset without updating the tree; bits at or beyond
// maxBits read as zero, so a short input can never be read past.
int Huff_Receive(huff_t *huff, const byte *fin, int *offset, int maxBits);

// Compresses msg->data[offset .. cursize) in place: a 16-bit big-endian length, then the
// codes. When the result would not fit in maxsize (or the tail is longer than the length
// field can say), the message is left as it was and its overflowed flag is set.
void Huff_Compress(msg_t *mbuf, int offset);
// Expands the tail in place; decoding never fails (a short input ends in a 0 byte).
void Huff_Decompress(msg_t *mbuf, int offset);
