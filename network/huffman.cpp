// huffman.cpp: the adaptive Huffman coder (a sibling-list coder in the FGK style).
//
// Every node sits in a rank list that starts at the NYT leaf and in which weights grow
// along next; runs of equal weight form blocks that share a cell naming their leader.
// Incrementing a node first exchanges it with its block's leader, so the list stays
// sorted, then walks up to the root. The exact exchange rules below, including the one
// that leaves two siblings in place when the leader is the left child, are what every
// peer does: they decide the codes, so they must not be "fixed".
//
// Bits: position p is bit p % 8 of byte p / 8; the first bit written into a byte clears
// it. Every bit the decoder reads is bounded by the input length (bits beyond read as 0)
// and every bit the encoder writes by the output capacity.
//
// Output bound of the one user, the connect request (at most 1023 bytes, compressed in a
// 2056-byte buffer from byte 12 on, so 2044 bytes of room): a known byte costs its leaf's
// depth and a new one the NYT leaf's depth plus 8 bits, at most 256 times. No closed
// bound is claimed here; the tests' greedy search, which always sends the byte whose code
// is longest at that moment, reaches 1376 bytes for 1023 input bytes, and the fuzz target
// fuzz_huff checks every input it tries. Should any input still not fit, Huff_Compress
// refuses it with the overflowed flag rather than writing past the buffer.

#include "network/huffman.h"

// ---- Tree maintenance -----------------------------------------------------------------------------

static huffCell_t *Huff_GetCell(huff_t *huff) {
	if (huff->freelist) {
		huffCell_t *cell = huff->freelist;
		huff->freelist = cell->nextFree;
		return cell;
	}
	// At most one cell per node is ever live, so the pool cannot run dry.
	return &huff->cellList[huff->blocPtrs++];
}

static void Huff_FreeCell(huff_t *huff, huffCell_t *cell) {
	cell->nextFree = huff->freelist;
	huff->freelist = cell;
}

// Exchanges the tree positions of m (the leader) and n, in this order, so that two
// siblings swap only when m is the right child.
static void Huff_SwapTree(huff_t *huff, huffNode_t *m, huffNode_t *n) {
	huffNode_t *mParent = m->parent;
	huffNode_t *nParent = n->parent;
	if (mParent) {
		if (mParent->left == m)
			mParent->left = n;
		else
			mParent->right = n;
	} else {
		huff->tree = n;
	}
	if (nParent) {
		if (nParent->left == n)
			nParent->left = m;
		else
			nParent->right = m;
	} else {
		huff->tree = m;
	}
	m->parent = nParent;
	n->parent = mParent;
}

// Exchanges two nodes' places in the rank list, neighbours included.
static void Huff_SwapList(huffNode_t *a, huffNode_t *b) {
	huffNode_t *t = a->next;
	a->next = b->next;
	b->next = t;
	t = a->prev;
	a->prev = b->prev;
	b->prev = t;
	if (a->next == a)
		a->next = b;
	if (b->next == b)
		b->next = a;
	if (a->next)
		a->next->prev = a;
	if (b->next)
		b->next->prev = b;
	if (a->prev)
		a->prev->next = a;
	if (b->prev)
		b->prev->next = b;
}

// Adds 1 to node's weight and to every ancestor's. Written as a loop over the ancestors
// with the post-step kept on a small stack: the recursion is as deep as the tree.
static void Huff_Increment(huff_t *huff, huffNode_t *node) {
	huffNode_t *stack[HUFF_NODES];
	int depth = 0;
	while (node) {
		if (node->next && node->next->weight == node->weight) {
			huffNode_t *leader = node->head->leader;
			if (leader != node->parent)
				Huff_SwapTree(huff, leader, node);
			Huff_SwapList(leader, node);
		}
		if (node->prev && node->prev->weight == node->weight) {
			node->head->leader = node->prev;
		} else {
			node->head->leader = nullptr;
			Huff_FreeCell(huff, node->head);
		}
		node->weight++;
		if (node->next && node->next->weight == node->weight) {
			node->head = node->next->head;
		} else {
			node->head = Huff_GetCell(huff);
			node->head->leader = node;
		}
		if (!node->parent)
			break;
		stack[depth++] = node;
		node = node->parent;
	}
	// The step that follows the parent's increment, innermost first.
	while (depth > 0) {
		node = stack[--depth];
		if (node->prev == node->parent) {
			Huff_SwapList(node, node->parent);
			if (node->head->leader == node)
				node->head->leader = node->parent;
		}
	}
}

void Huff_InitTree(huff_t *huff) {
	memset(huff, 0, sizeof(*huff));
	huffNode_t *nyt = &huff->nodeList[huff->blocNode++];
	nyt->symbol = HUFF_NYT;
	nyt->weight = 0;
	huff->tree = huff->lhead = huff->loc[HUFF_NYT] = nyt;
}

void Huff_Init(huffman_t *huff) {
	Huff_InitTree(&huff->compressor);
	Huff_InitTree(&huff->decompressor);
}

void Huff_addRef(huff_t *huff, byte ch) {
	if (huff->loc[ch]) {
		Huff_Increment(huff, huff->loc[ch]);
		return;
	}
	huffNode_t *nyt = huff->lhead;
	huffNode_t *internal = &huff->nodeList[huff->blocNode++];
	huffNode_t *leaf = &huff->nodeList[huff->blocNode++];

	internal->symbol = HUFF_INTERNAL;
	internal->weight = 1;
	internal->next = nyt->next;
	if (nyt->next) {
		nyt->next->prev = internal;
		if (nyt->next->weight == 1) {
			internal->head = nyt->next->head;
		} else {
			internal->head = Huff_GetCell(huff);
			internal->head->leader = internal;
		}
	} else {
		internal->head = Huff_GetCell(huff);
		internal->head->leader = internal;
	}
	nyt->next = internal;
	internal->prev = nyt;

	leaf->symbol = ch;
	leaf->weight = 1;
	leaf->next = nyt->next;
	nyt->next->prev = leaf;
	nyt->next = leaf;
	leaf->prev = nyt;
	leaf->head = internal->head;

	// The new internal node takes the NYT leaf's place in the tree.
	if (nyt->parent) {
		if (nyt->parent->left == nyt)
			nyt->parent->left = internal;
		else
			nyt->parent->right = internal;
	} else {
		huff->tree = internal;
	}
	internal->right = leaf;
	internal->left = nyt;
	internal->parent = nyt->parent;
	nyt->parent = internal;
	leaf->parent = internal;

	huff->loc[ch] = leaf;
	Huff_Increment(huff, internal->parent);
}

// ---- Bits -------------------------------------------------------------------------------------------

static inline void Huff_PutBit(byte *out, int pos, int bit) {
	if ((pos & 7) == 0)
		out[pos >> 3] = (byte)bit;
	else
		out[pos >> 3] |= (byte)(bit << (pos & 7));
}

static inline int Huff_GetBit(const byte *in, int pos, int maxBits) {
	if (pos >= maxBits)
		return 0;
	return (in[pos >> 3] >> (pos & 7)) & 1;
}

bool Huff_transmit(huff_t *huff, int ch, byte *fout, int *offset, int maxBits) {
	huffNode_t *node = huff->loc[ch] ? huff->loc[ch] : huff->loc[HUFF_NYT];
	const bool literal = huff->loc[ch] == nullptr;

	// The path is found leaf to root and sent root to leaf.
	byte path[HUFF_NODES];
	int len = 0;
	for (; node->parent; node = node->parent)
		path[len++] = node->parent->right == node ? 1 : 0;

	int pos = *offset;
	if (pos + len + (literal ? 8 : 0) > maxBits)
		return false;
	while (len > 0)
		Huff_PutBit(fout, pos++, path[--len]);
	if (literal) {
		for (int i = 7; i >= 0; i--)
			Huff_PutBit(fout, pos++, (ch >> i) & 1);
	}
	*offset = pos;
	return true;
}

int Huff_Receive(huff_t *huff, const byte *fin, int *offset, int maxBits) {
	huffNode_t *node = huff->tree;
	int pos = *offset;
	while (node->symbol == HUFF_INTERNAL)
		node = Huff_GetBit(fin, pos++, maxBits) ? node->right : node->left;
	int ch = node->symbol;
	if (ch == HUFF_NYT) {
		ch = 0;
		for (int i = 0; i < 8; i++)
			ch = (ch << 1) | Huff_GetBit(fin, pos++, maxBits);
	}
	*offset = pos;
	return ch;
}

// ---- Message tails ----------------------------------------------------------------------------------

// The length field holds 16 bits, and a message tail is never longer than that in use.
constexpr int HUFF_MAX_TAIL = 65535;

void Huff_Compress(msg_t *mbuf, int offset) {
	const int size = mbuf->cursize - offset;
	if (size <= 0 || offset < 0)
		return;
	const int capacity = mbuf->maxsize - offset;  // bytes the output may take
	if (size > HUFF_MAX_TAIL || capacity < 3) {
		mbuf->overflowed = 1;
		return;
	}

	huff_t huff;
	byte seq[HUFF_MAX_TAIL + 1];
	// The output is built apart from the input and copied back only when it fits, so a
	// refused tail stays as it was. The length formula counts bit position / 8 + 1 bytes,
	// so the last bit position that fits is one short of the capacity's bits: a last byte
	// that is partly used fills the buffer exactly, and only a wholly empty one is refused.
	const int outBytes = capacity < (int)sizeof(seq) ? capacity : (int)sizeof(seq);
	const int maxBits = outBytes * 8 - 1;
	const byte *input = mbuf->data + offset;

	Huff_InitTree(&huff);
	seq[0] = (byte)(size >> 8);
	seq[1] = (byte)size;
	int bloc = 16;
	for (int i = 0; i < size; i++) {
		if (!Huff_transmit(&huff, input[i], seq, &bloc, maxBits)) {
			mbuf->overflowed = 1;
			return;
		}
		Huff_addRef(&huff, input[i]);
	}

	const int outLen = (bloc + 8) >> 3;
	// The last byte may hold no bit at all; it still counts and must not carry stale data.
	if ((bloc & 7) == 0)
		seq[bloc >> 3] = 0;
	mbuf->cursize = offset + outLen;
	memcpy(mbuf->data + offset, seq, outLen);
}

void Huff_Decompress(msg_t *mbuf, int offset) {
	const int size = mbuf->cursize - offset;
	if (size <= 0 || offset < 0)
		return;
	const byte *input = mbuf->data + offset;
	const int inBits = size * 8;

	int cch = (input[0] << 8) | (size > 1 ? input[1] : 0);
	if (cch > mbuf->maxsize - offset)
		cch = mbuf->maxsize - offset;

	huff_t huff;
	byte seq[HUFF_MAX_TAIL + 1];
	Huff_InitTree(&huff);
	int bloc = 16;
	int j = 0;
	for (; j < cch; j++) {
		// The check is per byte; the bits of one byte past the input read as zero.
		if ((bloc >> 3) > size) {
			seq[j++] = 0;
			break;
		}
		const int ch = Huff_Receive(&huff, input, &bloc, inBits);
		seq[j] = (byte)ch;
		Huff_addRef(&huff, (byte)ch);
	}
	// What follows the 0 byte that ends a short input is zero too, never stale data.
	if (j < cch)
		memset(seq + j, 0, cch - j);
	mbuf->cursize = offset + cch;
	memcpy(mbuf->data + offset, seq, cch);
}
